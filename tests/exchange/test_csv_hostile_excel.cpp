// Excel files as they come: a workbook LibreOffice writes from an
// association's sheet (formulas, date cells, empty cells), and files that
// only carry the name of one: an .xlsx workbook and a text file named .xls.
// Those are refused with their cause; nothing is imported and nothing that
// was stored is lost.

#include "CsvImportFixture.h"

#include "common/ZipArchive.h"

#include <QDate>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <unistd.h>

namespace {

// The flat OpenDocument sheet checked in beside the tests.
QString FodsSheet()
{
    return QStringLiteral(QOR_SOURCE_DIR "/../tests/exchange/data/persons_with_entries.fods");
}

// Converts the sheet to an Excel 97-2003 workbook with LibreOffice, with a
// private profile, in its own process group (killed whole on a hang). The
// workbook's path, or empty with the reason in `why`.
QString ConvertToXls(const QString &sheet, const QString &folder, QString &why)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        why = QStringLiteral("LibreOffice (soffice) is not installed");
        return QString();
    }
    QProcess process;
    process.setChildProcessModifier([] { ::setsid(); });
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(soffice, {QStringLiteral("-env:UserInstallation=")
                                + QUrl::fromLocalFile(folder + QStringLiteral("/profile")).toString(),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"),
                            QStringLiteral("--convert-to"), QStringLiteral("xls"), QStringLiteral("--outdir"), folder,
                            sheet});
    if (!process.waitForStarted(30000)) {
        why = QStringLiteral("soffice did not start");
        return QString();
    }
    if (!process.waitForFinished(120000)) {
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished(30000);
        why = QStringLiteral("soffice did not finish within two minutes");
        return QString();
    }
    const QString xls = folder + u'/' + QFileInfo(sheet).completeBaseName() + QStringLiteral(".xls");
    if (!QFileInfo::exists(xls)) {
        why = QStringLiteral("soffice wrote no workbook: ") + QString::fromUtf8(process.readAll());
        return QString();
    }
    return xls;
}

class CsvExcelSources : public TCsvImportFixture {
protected:
    // LibreOffice runs once for the whole suite.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        s_xls = ConvertToXls(FodsSheet(), s_folder->path(), s_why);
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        program.AddSection(QStringLiteral("Elektro 1:10"), QStringLiteral("EL10"));
        program.AddSection(QStringLiteral("Verbrenner 1:8"), QStringLiteral("VB8"));
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.ReloadServices();
    }

    // What must stay as it was after a refused file: the one person too.
    void ExpectNothingChanged()
    {
        EXPECT_EQ(program.Persons(), 1);
        EXPECT_EQ(program.Registrations(), 0);
        TCsvImportFixture::ExpectNothingChanged();
    }

    static std::unique_ptr<QTemporaryDir> s_folder;
    static QString s_xls;
    static QString s_why;
};

std::unique_ptr<QTemporaryDir> CsvExcelSources::s_folder;
QString CsvExcelSources::s_xls;
QString CsvExcelSources::s_why;

TEST_F(CsvExcelSources, WorkbookWithFormulasDatesAndEmptyCells)
{
    if (s_xls.isEmpty())
        GTEST_SKIP() << s_why.toStdString();
    TDataImport job = TableJob(s_xls, ImportKind::kExcel, CsvDataKind::kPersonsWithRegistrations);
    int paired = 0;
    ASSERT_TRUE(program.Import(job, &paired));
    EXPECT_EQ(program.Grid().GetFieldCount(), 8);
    EXPECT_EQ(program.Grid().GetRecordCount(), 3);
    EXPECT_EQ(paired, 8);

    // The date cells give the birthdays whatever the sheet shows, the
    // formulas their results, numbers no ".0", empty cells the defaults.
    const QStringList persons = program.SortedRows(QStringLiteral(
        "SELECT last_name, first_name, ifnull(email, ''), ifnull(birthday, 0) FROM users WHERE last_name <> 'Stamm'"));
    const auto day = [](int y, int m, int d) { return QString::number(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); };
    const QStringList expectedPersons = {
        QStringLiteral("Müller|Jürgen|juergen@example.org|") + day(1985, 4, 12),
        QStringLiteral("Weiß|Anna||0"),
        QStringLiteral("Özdemir|Can||") + day(2001, 12, 31),
    };
    // The stored birthday is a day number; compare it as a whole number.
    QStringList normalised;
    for (const QString &row : persons) {
        QStringList cells = row.split(u'|');
        cells.last() = QString::number(qRound(cells.last().toDouble()));
        normalised << cells.join(u'|');
    }
    EXPECT_EQ(ShowRows(normalised), ShowRows(expectedPersons));

    const QStringList entries = program.SortedRows(QStringLiteral(
        "SELECT u.last_name, s.section_code, r.pilot_nr, ifnull(r.transponder_id1, ''), ifnull(r.model, '') "
        "FROM user_adds r JOIN users u ON u.\"key\" = r.user_id JOIN sections s ON s.\"key\" = r.section_id"));
    EXPECT_EQ(ShowRows(entries), ShowRows({QStringLiteral("Müller|EL10|12|4711001|Mugen MBX8"),
                                           QStringLiteral("Weiß|EL10|7||"),
                                           QStringLiteral("Özdemir|VB8|36|4711003|Kyosho MP10")}));
}

// A file that is no Excel 97-2003 workbook: the prepare reports it as the
// Data Manager ("the cause added") and leaves no columns and no rows, the
// run brings nothing.
struct TNotAWorkbook {
    const char *name;
    const char *fileName;
    QByteArray (*bytes)();
};

QByteArray XlsxBytes()
{
    // The parts of a minimal Office Open XML workbook, zipped.
    TZipArchive zip;
    zip.AddStream(QStringLiteral("[Content_Types].xml"),
                  QByteArray("<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "content-types\"><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"));
    zip.AddStream(QStringLiteral("xl/workbook.xml"),
                  QByteArray("<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"Sheet1\" sheetId=\"1\"/>"
                             "</sheets></workbook>"));
    zip.AddStream(QStringLiteral("xl/worksheets/sheet1.xml"),
                  QByteArray("<?xml version=\"1.0\"?><worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                             "<is><t>last_name</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Xlsx"
                             "</t></is></c></row></sheetData></worksheet>"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("book.xlsx"));
    if (!zip.SaveToFile(path))
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray TextBytes()
{
    return QByteArray("last_name;first_name\r\nText;Tina\r\nText;Theo\r\n");
}

class CsvNotAWorkbook : public CsvExcelSources, public ::testing::WithParamInterface<TNotAWorkbook> {};

TEST_P(CsvNotAWorkbook, IsRefusedWithItsCauseAndNothingComesIn)
{
    const QByteArray bytes = GetParam().bytes();
    ASSERT_FALSE(bytes.isEmpty());
    const QString file = program.WriteSource(QString::fromLatin1(GetParam().fileName), bytes);
    Snapshot();
    program.messages.posted.clear();

    TDataImport job = TableJob(file, ImportKind::kExcel, CsvDataKind::kPersons);
    // The prepare answers true (the wizard shows the empty file and the
    // fields), but reads nothing and says why.
    EXPECT_TRUE(program.Manager().PrepareImport(&job));
    EXPECT_EQ(program.Grid().GetFieldCount(), 0);
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    EXPECT_GT(program.Grid().Matches().GetCount(), 0) << "the fields are still offered";
    EXPECT_FALSE(program.Chain().PrepareError().isEmpty());
    ASSERT_EQ(program.messages.posted.size(), 1) << ShowRows(program.messages.posted);
    EXPECT_TRUE(program.messages.posted.first().startsWith(QStringLiteral("Data Manager: ")))
        << program.messages.posted.first().toStdString();
    EXPECT_GT(program.messages.posted.first().size(), QStringLiteral("Data Manager: ").size() + 10)
        << "the message names the cause";

    MatchAllColumns(program.Grid());
    program.Manager().RunImport(&job);
    ExpectNothingChanged();
}

INSTANTIATE_TEST_SUITE_P(Files, CsvNotAWorkbook,
                         ::testing::Values(TNotAWorkbook{"Xlsx", "book.xlsx", &XlsxBytes},
                                           TNotAWorkbook{"XlsxNamedXls", "book.xls", &XlsxBytes},
                                           TNotAWorkbook{"TextNamedXls", "persons.xls", &TextBytes}),
                         [](const ::testing::TestParamInfo<TNotAWorkbook> &info) {
                             return std::string(info.param.name);
                         });

// A workbook read after a refused file holds its own rows only, and a
// refused file read after a good workbook leaves none of the workbook's
// rows behind: the run then imports nothing.
TEST_F(CsvExcelSources, RefusedFileLeavesNoRowsOfTheFileBefore)
{
    if (s_xls.isEmpty())
        GTEST_SKIP() << s_why.toStdString();
    TDataImport good = TableJob(s_xls, ImportKind::kExcel, CsvDataKind::kPersonsWithRegistrations);
    ASSERT_TRUE(program.Manager().PrepareImport(&good));
    ASSERT_EQ(program.Grid().GetRecordCount(), 3);
    MatchAllColumns(program.Grid());

    const QString text = program.WriteSource(QStringLiteral("persons.xls"), TextBytes());
    Snapshot();
    TDataImport refused = TableJob(text, ImportKind::kExcel, CsvDataKind::kPersonsWithRegistrations);
    program.Manager().PrepareImport(&refused);
    EXPECT_EQ(program.Grid().GetRecordCount(), 0);
    EXPECT_EQ(program.Grid().GetFieldCount(), 0);
    program.Manager().RunImport(&refused);
    ExpectNothingChanged();
}

} // namespace
