// Table files that give nothing to import must say so: an empty file, a
// byte-order mark alone, blank lines, a binary file, a header without
// rows, and a file none of whose columns is paired with a field. A person
// row without any name is refused and never stored, whatever the rest of
// the file holds.

#include "CsvImportFixture.h"

#include "common/ZipArchive.h"
#include "exchange/XlsFile.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

class CsvSilentFiles : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.ReloadServices();
    }
};

struct TNoTextCase {
    const char *label;
    QByteArray bytes;
    // A word of the cause that tells this case from the others.
    const char *cause;
};

TEST_F(CsvSilentFiles, AFileWithoutTextIsRefusedWithItsCause)
{
    // The start of a picture, then bytes of every value.
    QByteArray binary("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
    for (int i = 0; i < 4096; ++i)
        binary += char((i * 37 + i / 256) & 0xFF);
    // Two NUL bytes side by side: no UTF-16 text, 8-bit text with a NUL.
    const QByteArray withNul = QByteArray("last_name;first_name\r\nA") + QByteArray("\x00\x00\x01", 3) + ";B\r\n";
    // Files of other kinds renamed to .csv: a workbook, a ZIP archive.
    QByteArray workbook;
    {
        TXlsWriter writer(QStringLiteral("Data"));
        writer.SetCell(0, 0, QStringLiteral("last_name"));
        writer.SetCell(1, 0, QStringLiteral("Berger"));
        const QString path = program.WriteSource(QStringLiteral("book.xls"), QByteArray());
        ASSERT_TRUE(writer.SaveToFile(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        workbook = file.readAll();
    }
    QByteArray zip;
    {
        TZipArchive archive;
        ASSERT_TRUE(archive.AddStream(QStringLiteral("persons.csv"), QByteArray("last_name;first_name\r\nBerger;Anna\r\n")));
        const QString path = program.WriteSource(QStringLiteral("persons.zip"), QByteArray());
        ASSERT_TRUE(archive.SaveToFile(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        zip = file.readAll();
    }
    const std::vector<TNoTextCase> cases = {
        {"empty", QByteArray(), "holds no text"},
        {"UTF-8 mark only", QByteArray("\xEF\xBB\xBF"), "holds no text"},
        {"UTF-16 mark only", QByteArray("\xFF\xFE"), "holds no text"},
        {"blank lines only", QByteArray("\r\n\r\n\n\r"), "holds no text"},
        {"binary", binary, "no text file"},
        {"text with NUL bytes", withNul, "no text file"},
        {"Excel workbook", workbook, "no text file"},
        {"ZIP archive", zip, "no text file"},
    };
    Snapshot();
    for (const TNoTextCase &c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = program.WriteSource(QStringLiteral("source.csv"), c.bytes);
        TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
        EXPECT_FALSE(program.Manager().PrepareImport(&job));
        const QString cause = program.Chain().PrepareError();
        EXPECT_TRUE(cause.contains(QString::fromLatin1(c.cause))) << cause.toStdString();
        EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(file))) << cause.toStdString();
        EXPECT_EQ(program.Grid().GetFieldCount(), 0);
        EXPECT_EQ(program.Grid().GetRecordCount(), 0);
        program.Manager().RunImport(&job);
        ExpectNothingChanged();
    }
}

TEST_F(CsvSilentFiles, AHeaderWithoutRowsSucceedsButSaysNothingWasImported)
{
    const QString file =
        program.WriteCsv(QStringLiteral("header.csv"), {QStringLiteral("last_name;first_name;email")});
    Snapshot();
    program.messages.posted.clear();
    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kPersons));
    ASSERT_EQ(program.messages.posted.size(), 1) << ShowRows(program.messages.posted);
    const QString message = program.messages.posted.first();
    EXPECT_TRUE(message.startsWith(kImportMessageTitle + QStringLiteral(": "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("no rows"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
    EXPECT_TRUE(program.ReadImportLog().contains(QStringLiteral("no rows")));
    ExpectNothingChanged();
}

// A blank row in the middle of a sheet ends the records; the persons below
// it are not imported, and the organiser is told how many rows were left out
// and from which row, when the file is read and in the import log.
TEST_F(CsvSilentFiles, ABlankRowInASheetEndsTheRecordsAndTheRowsLeftOutAreNamed)
{
    TXlsWriter writer(QStringLiteral("Data"));
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("last_name"), QStringLiteral("first_name")},
        {QStringLiteral("Berger"), QStringLiteral("Anna")},
        {QStringLiteral("Christ"), QStringLiteral("Jan")},
        {QString(), QString()},
        {QStringLiteral("Dorn"), QStringLiteral("Eva")},
        {QStringLiteral("Ernst"), QStringLiteral("Tom")},
        {QString(), QString()},
        {QStringLiteral("Falk"), QStringLiteral("Ida")},
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        if (!rows[size_t(r)].first.isEmpty())
            ASSERT_TRUE(writer.SetCell(r, 0, rows[size_t(r)].first));
        if (!rows[size_t(r)].second.isEmpty())
            ASSERT_TRUE(writer.SetCell(r, 1, rows[size_t(r)].second));
    }
    const QString file = program.WriteSource(QStringLiteral("persons.xls"), QByteArray());
    ASSERT_TRUE(writer.SaveToFile(file));

    program.messages.posted.clear();
    ASSERT_TRUE(program.ImportExcel(file, CsvDataKind::kPersons));
    // The records end at the blank row: the two persons above it only.
    EXPECT_EQ(program.Persons(), 3) << ShowRows(program.PersonNames());
    for (const char *name : {"Berger|Anna|1", "Christ|Jan|1"})
        EXPECT_TRUE(program.PersonNames().contains(QString::fromUtf8(name))) << ShowRows(program.PersonNames());
    // Row 4 is blank; rows 5, 6 and 8 hold persons that were not read.
    const QString told = QStringLiteral("Row 4 of the sheet in \"") + QDir::toNativeSeparators(file) +
                         QStringLiteral("\" holds no value under the column names and ends the records: the 3 rows "
                                        "with values below it, from row 5 on, were not read.");
    EXPECT_TRUE(program.messages.posted.contains(kImportMessageTitle + QStringLiteral(": ") + told))
        << ShowRows(program.messages.posted);
    EXPECT_TRUE(program.ReadImportLog().contains(told)) << program.ReadImportLog().toStdString();
}

TEST_F(CsvSilentFiles, ColumnsPairedWithNoFieldFailTheRunAndStoreNothing)
{
    const QString file = program.WriteCsv(QStringLiteral("other.csv"),
                                          {QStringLiteral("Spalte A;Spalte B"), QStringLiteral("Wert 1;Wert 2"),
                                           QStringLiteral("Wert 3;Wert 4")});
    Snapshot();
    for (int kind : {CsvDataKind::kPersons, CsvDataKind::kPersonsWithRegistrations, CsvDataKind::kClubs}) {
        SCOPED_TRACE(kind);
        TDataImport job = TableJob(file, ImportKind::kCsv, kind);
        ASSERT_TRUE(program.Manager().PrepareImport(&job)) << program.Chain().PrepareError().toStdString();
        ASSERT_EQ(MatchAllColumns(program.Grid()), 0);
        EXPECT_FALSE(program.Manager().RunImport(&job));
        const QString error = program.Manager().LastError();
        EXPECT_TRUE(error.contains(QStringLiteral("None of the columns"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file))) << error.toStdString();
        ExpectNothingChanged();
    }
}

// Rows whose name cells are empty, or hold blanks only, are refused (one
// import error each, a line in the import log); the named rows around them
// come in.
TEST_F(CsvSilentFiles, APersonRowWithoutAnyNameIsRefusedNeverStored)
{
    program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
    program.ReloadServices();
    struct TKindCase {
        int kind;
        QStringList lines;
    };
    const std::vector<TKindCase> cases = {
        {CsvDataKind::kPersons,
         {QStringLiteral("last_name;first_name;email"), QStringLiteral(";;nobody@example.org"),
          QStringLiteral("Neu;Nina;nina@example.org"), QStringLiteral("  ;  ;blank@example.org"),
          QStringLiteral("Nurname;;")}},
        {CsvDataKind::kPersonsWithRegistrations,
         {QStringLiteral("section_id;last_name;first_name;pilot_nr"), QStringLiteral("EL10;;;7"),
          QStringLiteral("EL10;Neu;Nina;8"), QStringLiteral("EL10; ; ;9"), QStringLiteral("EL10;;Vorname;10")}},
    };
    for (const TKindCase &c : cases) {
        SCOPED_TRACE(c.kind);
        const QString file = program.WriteCsv(QStringLiteral("persons.csv"), c.lines);
        TDataImport job = TableJob(file, ImportKind::kCsv, c.kind);
        ASSERT_TRUE(program.Import(job));
        EXPECT_EQ(program.Chain().SkippedNew, 2);
        const QStringList names = program.PersonNames();
        for (const QString &name : names)
            EXPECT_FALSE(name.startsWith(QStringLiteral("||"))) << ShowRows(names);
        EXPECT_TRUE(names.contains(QStringLiteral("Neu|Nina|1"))) << ShowRows(names);
        const QString log = program.ReadImportLog();
        EXPECT_TRUE(log.contains(QStringLiteral("[Row: 1]"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[Row: 3]"))) << log.toStdString();
    }
    // A name alone, last or first, is a name.
    EXPECT_TRUE(program.PersonNames().contains(QStringLiteral("Nurname||1"))) << ShowRows(program.PersonNames());
    EXPECT_TRUE(program.PersonNames().contains(QStringLiteral("|Vorname|1"))) << ShowRows(program.PersonNames());
    EXPECT_EQ(program.Registrations(), 2);
}

} // namespace
