// Files built to exhaust memory: a CSV of one endless line, a quote that
// never closes, thousands of columns, millions of empty cells, a file far
// too large; XML nested thousands of levels deep, a tag without end, and
// millions of empty elements. Each is refused before its rows are kept,
// naming the file and the limit, and nothing is stored. A file just within
// the limits still comes in.

#include "CsvImportFixture.h"

#include "exchange/ImportXml.h"
#include "exchange/XlsFile.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class HostileImportLimits : public TCsvImportFixture {
protected:
    void SetUp() override
    {
        program.AddUser(QStringLiteral("Stamm"), QStringLiteral("Stefan"));
        program.ReloadServices();
        Snapshot();
    }
    // Prepares the CSV: refused, with a cause that names the file and holds
    // the word; the grid keeps nothing and a run stores nothing.
    void ExpectCsvRefused(const QString &file, const QString &word)
    {
        TDataImport job = TableJob(file, ImportKind::kCsv, CsvDataKind::kPersons);
        EXPECT_FALSE(program.Manager().PrepareImport(&job));
        const QString cause = program.Chain().PrepareError();
        EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(file))) << cause.toStdString();
        EXPECT_TRUE(cause.contains(word)) << cause.toStdString();
        EXPECT_EQ(program.Grid().GetFieldCount(), 0);
        EXPECT_EQ(program.Grid().GetRecordCount(), 0);
        program.Manager().RunImport(&job);
        ExpectNothingChanged();
    }
    // Runs the XML file import: it is refused as a CSV file is, naming the
    // file and holding the word, not as a run that failed and was undone,
    // and stores nothing.
    void ExpectXmlRefused(const QString &file, const QString &word)
    {
        TDataImport job = TableJob(file, ImportKind::kXml, 0);
        EXPECT_FALSE(program.Manager().RunImport(&job));
        const QString error = program.Manager().LastError();
        EXPECT_TRUE(error.contains(QDir::toNativeSeparators(file)) || error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(word)) << error.toStdString();
        const QString undone = program.texts.GetText(0x319A).section(u'%', 0, 0);
        ASSERT_FALSE(undone.isEmpty());
        EXPECT_FALSE(error.contains(undone)) << error.toStdString();
        EXPECT_TRUE(error.endsWith(QStringLiteral("Nothing was imported."))) << error.toStdString();
        ExpectNothingChanged();
    }
};

const QByteArray kHeader = "last_name;first_name;email\r\n";

TEST_F(HostileImportLimits, ACsvRecordLongerThanTheLimitIsRefused)
{
    // 20 MB on one line, without and with separators.
    const QByteArray bare = kHeader + "Lang;" + QByteArray(20 << 20, 'x') + "\r\nKurz;Karl\r\n";
    ExpectCsvRefused(program.WriteSource(QStringLiteral("bare.csv"), bare), QStringLiteral("Line 2"));
    QByteArray fields = kHeader;
    fields.reserve(20 << 20);
    while (fields.size() < (20 << 20))
        fields += "a;";
    ExpectCsvRefused(program.WriteSource(QStringLiteral("fields.csv"), fields), QStringLiteral("Line 2"));
    // A header line beyond the limit.
    ExpectCsvRefused(program.WriteSource(QStringLiteral("header.csv"), QByteArray(2 << 20, 'h')),
                     QStringLiteral("Line 1"));
    // A quote opened on line 3 and closed 2 MB of lines later joins them
    // into one record.
    QByteArray joined = kHeader + "Gut;Gerd\r\n\"Offen;Otto\r\n";
    while (joined.size() < (2 << 20))
        joined += "Zeile;Zweite\r\n";
    joined += "Ende\";Emil\r\n";
    ExpectCsvRefused(program.WriteSource(QStringLiteral("joined.csv"), joined), QStringLiteral("Line 3"));
}

TEST_F(HostileImportLimits, ACsvBeyondTheColumnCellOrSizeLimitIsRefused)
{
    QByteArray columns;
    for (int i = 0; i <= TGridData::kMaxTextColumns; ++i)
        columns += "c" + QByteArray::number(i) + ";";
    ExpectCsvRefused(program.WriteSource(QStringLiteral("columns.csv"), columns + "\r\nA;B\r\n"),
                     QString::number(TGridData::kMaxTextColumns));

    // 1,000 columns, then short lines that each fill a row of 1,000 cells.
    QByteArray cells;
    for (int i = 0; i < 1000; ++i)
        cells += "c" + QByteArray::number(i) + ";";
    cells += "\r\n";
    const qint64 rows = TGridData::kMaxTextCells / 1000 + 1;
    for (qint64 i = 0; i < rows; ++i)
        cells += "x\n";
    ExpectCsvRefused(program.WriteSource(QStringLiteral("cells.csv"), cells),
                     QString::number(TGridData::kMaxTextCells));

    // A file beyond the size limit is refused unread (a sparse file).
    const QString large = program.WriteSource(QStringLiteral("large.csv"), kHeader);
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(TGridData::kMaxTextFileBytes + 1));
    }
    ExpectCsvRefused(large, QString::number(TGridData::kMaxTextFileBytes >> 20) + QStringLiteral(" MB"));
}

// An Excel workbook beyond a limit of a table file is refused with that
// limit alone: it is a workbook, so nothing calls it none, and a run asked
// for all the same says the limit again, not that the file has no rows.
TEST_F(HostileImportLimits, AnExcelFileBeyondALimitIsRefusedWithTheLimitAlone)
{
    // 100 columns of numbers, two rows more than the values a table file may
    // hold: wide enough that the rows stay within a sheet's.
    constexpr int kColumns = 100;
    const int rows = int(TGridData::kMaxTextCells / kColumns) + 2;
    const QString many = program.WriteSource(QStringLiteral("many.xls"), QByteArray());
    {
        TXlsWriter writer(QStringLiteral("Data"));
        for (int c = 0; c < kColumns; ++c)
            ASSERT_TRUE(writer.SetCell(0, c, c == 0 ? QStringLiteral("last_name") : QStringLiteral("C%1").arg(c)));
        for (int r = 1; r < rows; ++r) {
            for (int c = 0; c < kColumns; ++c)
                ASSERT_TRUE(writer.SetNumber(r, c, r, TXlsWriter::TNumberFormat::Integer));
        }
        QString error;
        ASSERT_TRUE(writer.SaveToFile(many, &error)) << error.toStdString();
    }
    // A file beyond the size limit (a sparse file).
    const QString large = program.WriteSource(QStringLiteral("large.xls"), QByteArray());
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(TGridData::kMaxExcelFileBytes + 1));
    }
    const QString notAWorkbook = program.texts.GetText(8000);
    const QString noRows = program.texts.GetText(0x3148).section(u'"', 2);
    ASSERT_FALSE(notAWorkbook.isEmpty());
    ASSERT_FALSE(noRows.isEmpty());
    const struct {
        QString file;
        QString limit;
    } cases[] = {
        {many, QString::number(TGridData::kMaxTextCells)},
        {large, QString::number(TGridData::kMaxExcelFileBytes >> 20) + QStringLiteral(" MB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        program.messages.posted.clear();
        TDataImport job = TableJob(c.file, ImportKind::kExcel, CsvDataKind::kPersons);
        EXPECT_FALSE(program.Manager().PrepareImport(&job));
        const QString cause = program.Chain().PrepareError();
        EXPECT_TRUE(cause.contains(QDir::toNativeSeparators(c.file))) << cause.toStdString();
        EXPECT_TRUE(cause.contains(c.limit)) << cause.toStdString();
        EXPECT_FALSE(cause.contains(notAWorkbook)) << cause.toStdString();
        EXPECT_EQ(program.Grid().GetFieldCount(), 0);
        EXPECT_EQ(program.Grid().GetRecordCount(), 0);

        EXPECT_FALSE(program.Manager().RunImport(&job));
        const QString error = program.Manager().LastError();
        EXPECT_TRUE(error.contains(c.limit)) << error.toStdString();
        EXPECT_FALSE(error.contains(noRows)) << error.toStdString();
        for (const QString &posted : program.messages.posted) {
            EXPECT_FALSE(posted.contains(notAWorkbook)) << posted.toStdString();
            EXPECT_FALSE(posted.contains(noRows)) << posted.toStdString();
        }
        ExpectNothingChanged();
    }
}

TEST_F(HostileImportLimits, ACsvWithinTheLimitsComesIn)
{
    // A value just short of the record limit, a quoted value over two
    // lines, a quote never closed (read as written).
    const QByteArray text = kHeader + "Lang;Lena;" + QByteArray(TGridData::kMaxTextRecordChars - 100, 'm')
                            + "\r\nZwei;\"Zeilen\r\nfolgen\";z@example.org\r\n\"Offen;Otto;o@example.org\r\n";
    const QString file = program.WriteSource(QStringLiteral("near.csv"), text);
    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kPersons));
    const QStringList names = program.PersonNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Lang|Lena|1"))) << ShowRows(names);
    EXPECT_TRUE(names.contains(QStringLiteral("\"Offen|Otto|1"))) << ShowRows(names);
    EXPECT_TRUE(names.contains(QStringLiteral("Zwei|Zeilenfolgen|1"))) << ShowRows(names);
}

TEST_F(HostileImportLimits, XmlBeyondTheNestingTagOrElementLimitIsRefused)
{
    const QByteArray declaration = "<?xml version=\"1.0\"?>\r\n";
    // Nesting: 100,000 levels, and one level past the limit.
    QByteArray deep = declaration + "<users>";
    for (int i = 0; i < 100000; ++i)
        deep += "<DataRecord>";
    ExpectXmlRefused(program.WriteSource(QStringLiteral("deep.xml"), deep), QStringLiteral("levels"));
    QByteArray justTooDeep = declaration;
    for (int i = 0; i <= TImportXMLFile::kMaxXmlDepth; ++i)
        justTooDeep += "<users>";
    for (int i = 0; i <= TImportXMLFile::kMaxXmlDepth; ++i)
        justTooDeep += "</users>";
    ExpectXmlRefused(program.WriteSource(QStringLiteral("deep2.xml"), justTooDeep),
                     QString::number(TImportXMLFile::kMaxXmlDepth));

    // A tag that never ends.
    const QByteArray tag = declaration + "<users><DataRecord a=\"" + QByteArray(4 << 20, 'a');
    ExpectXmlRefused(program.WriteSource(QStringLiteral("tag.xml"), tag),
                     QString::number(TImportXMLFile::kMaxXmlTagChars));

    // Flat: more empty elements than the limit.
    QByteArray flat = declaration + "<users><DataRecord>";
    flat.reserve(qsizetype(TImportXMLFile::kMaxXmlElements) * 5 + 100);
    for (qint64 i = 0; i < TImportXMLFile::kMaxXmlElements; ++i)
        flat += "<a/>";
    flat += "</DataRecord></users>";
    ExpectXmlRefused(program.WriteSource(QStringLiteral("flat.xml"), flat),
                     QString::number(TImportXMLFile::kMaxXmlElements));
}

// A file larger than the limit is refused by its size, before a byte is
// read; a document valid in every other way (padded with blanks) shows it.
TEST_F(HostileImportLimits, AnXmlFileLargerThanTheLimitIsRefusedUnread)
{
    QByteArray document = "<?xml version=\"1.0\"?>\r\n<users><DataRecord><key>1</key>"
                          "<last_name>Gross</last_name><first_name>Gustav</first_name><visible>1</visible>"
                          "</DataRecord>";
    document += QByteArray(TImportXMLFile::kMaxXmlFileBytes, ' ');
    document += "</users>\r\n";
    ExpectXmlRefused(program.WriteSource(QStringLiteral("large.xml"), document),
                     QString::number(TImportXMLFile::kMaxXmlFileBytes >> 20));
}

} // namespace
