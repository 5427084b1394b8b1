// Excel 97-2003 workbooks of the grid: reading the first sheet, writing a new
// workbook, and the limits of the format.

#include "test_grid_support.h"
#include "Utf8Text.h"

#include "exchange/XlsFile.h"
#include "support/MapTexts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

// Builds small .xls workbooks in a temporary folder, loads them into TGridData and compares
// columns, records and error texts with literal expectations. The input sheets come from
// WriteSheet, which drives TXlsWriter directly and not through SaveToExcel; wrong or oversized
// files are made from raw bytes or by changing such a sheet. The saving tests go through
// SaveToExcel and load the result into a second grid, or check that a refused save leaves the
// folder as it was.
class GridExcel : public ::testing::Test {
protected:
    QString File(const QString &name) const { return dir.path() + u'/' + name; }

    // Writes a sheet of the given rows (empty texts leave cells empty).
    QString WriteSheet(const QString &name, const std::vector<QStringList> &rows) {
        // SetCell takes a zero-based row and column, so rows[0] becomes the header in spreadsheet
        // row 1. An empty list or text makes no SetCell call: the row 1, empty, 3 writes columns 0
        // and 2 and leaves column 1 without a cell. Blank rows at the end of the list therefore
        // leave nothing behind in the sheet.
        TXlsWriter writer(QStringLiteral("Data"));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < rows[static_cast<size_t>(r)].size(); ++c) {
                const QString &text = rows[static_cast<size_t>(r)].at(c);
                if (!text.isEmpty()) {
                    // EXPECT rather than ASSERT, since the fatal macros return without a value and
                    // cannot stand in a function that returns a QString. A failed step is
                    // reported, and the caller still gets the path.
                    EXPECT_TRUE(writer.SetCell(r, c, text));
                }
            }
        }
        const QString path = File(name);
        QString error;
        EXPECT_TRUE(writer.SaveToFile(path, &error)) << error.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

// The header's column count decides which later cells matter. With the header A, B a row holding
// just a value in column 2 has nothing under A or B, so it ends the records as a blank row does,
// and the row 3, 4 below it is not read. An empty first cell alone ends nothing: the row with an
// empty column 0 and "gap" in column 1 stays a record.
TEST_F(GridExcel, TheRecordsEndAtTheFirstRowWithoutAValueAndTheHeaderAtItsFirstEmptyCell) {
    struct Case {
        const char *name;
        std::vector<QStringList> rows;
        gridtest::TGridContents expected;
    };
    // Values go to the columns by position after repeated names are merged: the header Name, Name,
    // Ort gives two columns, and of the row a, b, c the first two values fill them, so b stands
    // under Ort. The text of 32,767 characters is at the limit; one character more is refused by
    // SaveToExcel in the limits test below.
    const Case cases[] = {
        {"cell (3, 0) empty: the rows below it are records all the same",
         {{S("A"), S("B")}, {S("1"), S("2")}, {S("3"), S("4")}, {S(""), S("gap")}, {S("5"), S("6")}},
         {{S("A"), S("B")}, {{S("1"), S("2")}, {S("3"), S("4")}, {S(""), S("gap")}, {S("5"), S("6")}}}},
        {"no value in column 0 at all (an optional first column)",
         {{S("Initial"), S("Name")}, {S(""), S("MSC Ostsee")}, {S("RCB"), S("RC Bergland")}, {S(""), S("Nord")}},
         {{S("Initial"), S("Name")}, {{S(""), S("MSC Ostsee")}, {S("RCB"), S("RC Bergland")}, {S(""), S("Nord")}}}},
        {"a blank row ends the records: what stands below it is no record",
         {{S("A"), S("B")}, {S("1"), S("2")}, {}, {S("3"), S("")}, {}, {}},
         {{S("A"), S("B")}, {{S("1"), S("2")}}}},
        {"a row with values beyond the header's columns only ends the records too",
         {{S("A"), S("B")}, {S("1"), S("2")}, {S(""), S(""), S("beyond")}, {S("3"), S("4")}},
         {{S("A"), S("B")}, {{S("1"), S("2")}}}},
        {"a club's member list with notes below a blank row: the members only",
         {{S("Name"), S("Vorname"), S("Ort")},
          {S("Berger"), S("Anna"), S("Kiel")},
          {S(""), S("Jan"), S("Lübeck")},
          {S("Christ"), S(""), S("")},
          {},
          {S("Stand: 01.12.2026")},
          {S("Seite 1 von 1")}},
         {{S("Name"), S("Vorname"), S("Ort")},
          {{S("Berger"), S("Anna"), S("Kiel")}, {S(""), S("Jan"), S("Lübeck")}, {S("Christ"), S(""), S("")}}}},
        {"a header without records",
         {{S("A"), S("B")}, {}, {S("1"), S("2")}},
         {{S("A"), S("B")}, {}}},
        {"a header without a first name holds no table",
         {{S(""), S("B")}, {S("1"), S("2")}},
         {{}, {}}},
        {"header gap at column 2: two columns",
         {{S("A"), S("B"), S(""), S("D")}, {S("1"), S("2"), S("x"), S("4")}},
         {{S("A"), S("B")}, {{S("1"), S("2")}}}},
        {"empty cells inside a record are empty texts",
         {{S("A"), S("B"), S("C")}, {S("1"), S(""), S("3")}},
         {{S("A"), S("B"), S("C")}, {{S("1"), S(""), S("3")}}}},
        {"repeated header names give one column; quotes stripped",
         {{S("\"Name\""), S("Name"), S("Ort")}, {S("a"), S("b"), S("c")}},
         {{S("Name"), S("Ort")}, {{S("a"), S("b")}}}},
        {"umlauts and long texts",
         {{S("Straße"), S("Bemerkung")}, {S("Äußere Ö-Gasse €"), QString(32767, QChar(u'ü'))}},
         {{S("Straße"), S("Bemerkung")}, {{S("Äußere Ö-Gasse €"), QString(32767, QChar(u'ü'))}}}},
    };
    for (const Case &c : cases) {
        const QString path = WriteSheet(QStringLiteral("sheet.xls"), c.rows);
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromExcel(path)) << c.name << ": " << grid.LastError().toStdString();
        const gridtest::TGridContents read = gridtest::ContentsOf(grid);
        // The message carries at most 300 characters of what was read, since the long-text case
        // alone holds 32,767.
        EXPECT_TRUE(read == c.expected) << c.name << "\n got " << gridtest::Describe(read).substr(0, 300);
    }
}

// The rule stays (the records end at the first row without a value under
// the column names); what it leaves out below that row is counted, rows
// numbered from 1 as the spreadsheet shows them.
TEST_F(GridExcel, TheRowsLeftOutBelowTheEndOfTheRecordsAreCountedFromTheFirstOneWithAValue) {
    struct Case {
        const char *name;
        std::vector<QStringList> rows;
        int records;
        // The rows not read: the row that ended the records, the first row
        // left out and their count (0: none).
        uint32_t endRow;
        uint32_t firstRow;
        int count;
    };
    // In the case with more blank rows, list index 3 is the first blank one, so the records end at
    // spreadsheet row 4. Indexes 5 and 7 hold values, so the first row left out is 6 and the count
    // is 2, while the blank indexes 4 and 6 are passed over. The row numbers are not compared
    // where the count is 0.
    const Case cases[] = {
        {"no blank row", {{S("A"), S("B")}, {S("1"), S("2")}, {S("3"), S("4")}}, 2, 0, 0, 0},
        {"blank rows at the end only", {{S("A"), S("B")}, {S("1"), S("2")}, {}, {}}, 1, 0, 0, 0},
        {"one blank row in the middle",
         {{S("A"), S("B")}, {S("1"), S("2")}, {}, {S("3"), S("4")}, {S("5"), S("6")}}, 1, 3, 4, 2},
        {"more blank rows below it are not counted",
         {{S("A"), S("B")}, {S("1"), S("2")}, {S("3"), S("4")}, {}, {}, {S("5"), S("")}, {}, {S(""), S("6")}},
         2, 4, 6, 2},
        {"a value beyond the header's columns counts as a row left out",
         {{S("A"), S("B")}, {S("1"), S("2")}, {}, {S(""), S(""), S("note")}}, 1, 3, 4, 1},
        {"a blank row right below the header",
         {{S("A"), S("B")}, {}, {S("1"), S("2")}}, 0, 2, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteSheet(QStringLiteral("sheet.xls"), c.rows);
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromExcel(path)) << grid.LastError().toStdString();
        EXPECT_EQ(grid.GetRecordCount(), c.records);
        const TGridData::TRowsNotRead &notRead = grid.RowsNotRead();
        EXPECT_EQ(notRead.Count, c.count);
        const QString text = grid.RowsNotReadText();
        if (c.count == 0) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            continue;
        }
        EXPECT_EQ(notRead.EndRow, c.endRow);
        EXPECT_EQ(notRead.FirstRow, c.firstRow);
        // One row left out is told as one.
        const QString expected =
            c.count == 1
                ? QStringLiteral("Row %1 of the sheet in \"%2\" holds no value under the column names and ends the "
                                 "records: the one row with values below it, row %3, was not read.")
                      .arg(c.endRow)
                      .arg(QDir::toNativeSeparators(path))
                      .arg(c.firstRow)
                : QStringLiteral("Row %1 of the sheet in \"%2\" holds no value under the column names and ends the "
                                 "records: the %3 rows with values below it, from row %4 on, were not read.")
                      .arg(c.endRow)
                      .arg(QDir::toNativeSeparators(path))
                      .arg(c.count)
                      .arg(c.firstRow);
        // The whole sentence is compared, so a change of wording, of the singular and plural forms
        // or of the path's separators shows here.
        EXPECT_EQ(text, expected);
        // A clear forgets them.
        grid.Clear();
        EXPECT_EQ(grid.RowsNotRead().Count, 0);
    }
}

TEST_F(GridExcel, WrongFilesAreRefusedAndTheGridStaysAsItWas) {
    // A BIFF5 workbook: our own file with the version of its BOF record
    // turned to Excel 5.
    const QString good = WriteSheet(QStringLiteral("good.xls"), {{S("A")}, {S("1")}});
    QByteArray biff5 = gridtest::ReadBytes(good);
    // The pattern is the record id 0x0809, the length 0x0010 and the version 0x0600, low bytes
    // first. Offset 5 is the high byte of the version, so 0x05 there gives 0x0500 and leaves the
    // rest of the workbook intact.
    const QByteArray bof("\x09\x08\x10\x00\x00\x06", 6);
    const qsizetype at = biff5.indexOf(bof);
    // indexOf returns -1 when the pattern is absent; at + 5 would then be 4, and the change would
    // hit an unrelated byte near the start of the file.
    ASSERT_GE(at, 0);
    biff5[at + 5] = 0x05;

    const struct {
        const char *name;
        const char *file;
        QByteArray bytes;
        // A part of the error text that must be present, so that a file refused for another reason
        // does not pass.
        const char *cause;
    } cases[] = {
        {"an .xlsx workbook", "book.xlsx", QByteArray("PK\x03\x04\x14\x00\x06\x00", 8) + QByteArray(200, '\0'),
         "xlsx"},
        {"an Excel 5 workbook", "book5.xls", biff5, "Excel 5"},
        {"a bare BIFF stream", "old.xls", QByteArray("\x09\x08\x08\x00\x00\x05\x05\x00", 8) + QByteArray(64, '\0'),
         "Excel 5"},
        {"a text file", "text.xls", QByteArray("Name;Ort\r\n"), "Excel 97-2003"},
    };
    for (const auto &c : cases) {
        const QString path = File(QString::fromLatin1(c.file));
        ASSERT_TRUE(gridtest::WriteBytes(path, c.bytes));
        // The grid holds one column and one record before the load. A reader that clears or fills
        // the grid before it has checked the file fails the comparison below.
        TGridData grid;
        grid.AddField(QStringLiteral("kept"));
        grid.AddRecord()->InsertText(0, QStringLiteral("value"));
        EXPECT_FALSE(grid.LoadFromExcel(path)) << c.name;
        EXPECT_TRUE(grid.LastError().contains(QString::fromLatin1(c.cause))) << c.name << ": "
                                                                             << grid.LastError().toStdString();
        EXPECT_EQ(gridtest::ContentsOf(grid), (gridtest::TGridContents{{S("kept")}, {{S("value")}}})) << c.name;
    }
    TGridData grid;
    EXPECT_FALSE(grid.LoadFromExcel(File(QStringLiteral("missing.xls"))));
    EXPECT_FALSE(grid.LastError().isEmpty());
}

// The limits of a table file hold for a workbook too: a sheet of more values
// than a table file may hold (a few MB of number cells) is refused while
// it is read, and a file larger than a table file before it is read. The
// grid keeps what it held.
TEST_F(GridExcel, AWorkbookBeyondTheLimitsOfATableFileIsRefused) {
    constexpr int kColumns = 100;
    // One row is the header and the others are filled completely, so there are kMaxTextCells / 100
    // + 1 data rows, which exceed the limit even when the division rounds down. A limit of 1,050,
    // for example, would give 12 rows: 11 data rows with 1,100 numbers.
    const int rows = static_cast<int>(TGridData::kMaxTextCells / kColumns) + 2;
    // The sheet must still fit the writer's own row limit, or the writer would refuse it and the
    // reader's cell limit would go untested.
    ASSERT_LT(rows, TXlsWriter::kMaxRows);
    QString many;
    {
        TXlsWriter writer(QStringLiteral("Data"));
        for (int c = 0; c < kColumns; ++c)
            ASSERT_TRUE(writer.SetCell(0, c, QStringLiteral("C%1").arg(c)));
        for (int r = 1; r < rows; ++r) {
            for (int c = 0; c < kColumns; ++c)
                ASSERT_TRUE(writer.SetNumber(r, c, r, TXlsWriter::TNumberFormat::Integer));
        }
        many = File(QStringLiteral("many.xls"));
        QString error;
        ASSERT_TRUE(writer.SaveToFile(many, &error)) << error.toStdString();
    }
    const QString large = WriteSheet(QStringLiteral("large.xls"), {{S("A")}, {S("1")}});
    // QFile::resize lengthens the small workbook to one byte beyond the limit. Its sheet has two
    // rows, so the length and not the number of cells has to be the cause.
    ASSERT_TRUE(QFile::resize(large, TGridData::kMaxExcelFileBytes + 1));

    const struct {
        QString file;
        QString cause;
    } cases[] = {
        {many, QString::number(TGridData::kMaxTextCells)},
        {large, QString::number(TGridData::kMaxExcelFileBytes >> 20) + QStringLiteral(" MB")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TGridData grid;
        grid.AddField(QStringLiteral("kept"));
        grid.AddRecord()->InsertText(0, QStringLiteral("value"));
        EXPECT_FALSE(grid.LoadFromExcel(c.file));
        EXPECT_TRUE(grid.LastError().contains(c.cause)) << grid.LastError().toStdString();
        EXPECT_EQ(gridtest::ContentsOf(grid), (gridtest::TGridContents{{S("kept")}, {{S("value")}}}));
    }
}

// The second column has Export set to false, so it is absent from the file and the columns after
// it move up: Synthesizer stands at index 1 in back. Values go out as display texts, true as Ja,
// false as Nein and 0 as a digit rather than an empty cell. The line break inside a text survives
// here, whereas the text export turns it into a blank.
TEST_F(GridExcel, WrittenWorkbookReadsBackWithMarkedColumnsAndDisplayTexts) {
    TGridData grid;
    grid.AddField(QStringLiteral("Name"));
    grid.AddField(QStringLiteral("Hidden"))->Export = false;
    grid.AddField(QStringLiteral("Synthesizer"));
    grid.AddField(QStringLiteral("Frequency 1"));
    grid.AddField(QStringLiteral("Bemerkung"));
    TGridRecord *record = grid.AddRecord();
    record->InsertText(0, S("Müller"));
    record->InsertText(1, QStringLiteral("secret"));
    record->InsertBoolean(2, true);
    record->InsertCardinal(3, 27145);
    record->InsertText(4, S("a; \"b\"\nc"));
    TGridRecord *second = grid.AddRecord();
    second->InsertText(0, S("Ünal"));
    second->InsertText(1, QString());
    second->InsertBoolean(2, false);
    second->InsertCardinal(3, 0);
    second->InsertText(4, QString());

    const QString path = File(QStringLiteral("out.xls"));
    ASSERT_TRUE(grid.SaveToExcel(path, QStringLiteral("Userdata"))) << grid.LastError().toStdString();
    TGridData back;
    ASSERT_TRUE(back.LoadFromExcel(path)) << back.LastError().toStdString();
    const gridtest::TGridContents expected{{S("Name"), S("Synthesizer"), S("Frequency 1"), S("Bemerkung")},
                                           {{S("Müller"), S("Ja"), S("27145"), S("a; \"b\"\nc")},
                                            {S("Ünal"), S("Nein"), S("0"), S("")}}};
    const gridtest::TGridContents read = gridtest::ContentsOf(back);
    EXPECT_EQ(read, expected) << gridtest::Describe(read);
}

TEST_F(GridExcel, LimitsAreRefusedBeforeAnythingIsWritten) {
    // The map is empty, and the check below expects the text id to come back in angle brackets:
    // 0x31A0 is 12704, so the message must be <12704>. With no source at all the message is the
    // English text, which also names the file.
    const TMapTexts texts({});
    struct Case {
        const char *name;
        int records;
        int columns;
        int textLength;
        int textId;
        const char *english;
    };
    // Each case is one step beyond one limit and small in the other two measures, so just one
    // check can answer. The header takes a row too: 65,536 records would need 65,537 rows, while
    // the format has 65,536.
    const Case cases[] = {
        {"65,536 records", 65536, 1, 1, 0x31A0, "65,535"},
        {"257 columns", 1, 257, 1, 0x31A1, "256"},
        {"a text of 32,768 characters", 1, 1, 32768, 0x31A2, "32,767"},
    };
    for (const Case &c : cases) {
        for (const ITextSource *source : {static_cast<const ITextSource *>(&texts), static_cast<const ITextSource *>(nullptr)}) {
            TGridData grid(source);
            for (int i = 0; i < c.columns; ++i)
                grid.AddField(QStringLiteral("C%1").arg(i));
            for (int r = 0; r < c.records; ++r)
                grid.AddRecord()->InsertText(0, QString(c.textLength, QLatin1Char('x')));
            const QString path = File(QStringLiteral("limit.xls"));
            EXPECT_FALSE(grid.SaveToExcel(path)) << c.name;
            EXPECT_FALSE(QFileInfo::exists(path)) << c.name;
            if (source != nullptr) {
                // The language's text of the limit.
                EXPECT_EQ(grid.LastError(), QStringLiteral("<%1>").arg(c.textId)) << c.name;
            } else {
                EXPECT_TRUE(grid.LastError().contains(QString::fromLatin1(c.english))) << c.name;
                EXPECT_TRUE(grid.LastError().contains(QStringLiteral("limit.xls"))) << c.name;
            }
        }
    }
    // The largest table the format holds is written.
    TGridData largest;
    largest.AddField(QStringLiteral("Nr"));
    // 65,535 records and the header fill all 65,536 rows. Record r holds the number r, so the last
    // one, index 65534, must read back as 65534; a lost or shifted row would show there.
    for (int r = 0; r < 65535; ++r)
        largest.AddRecord()->InsertCardinal(0, static_cast<uint32_t>(r));
    const QString path = File(QStringLiteral("largest.xls"));
    ASSERT_TRUE(largest.SaveToExcel(path)) << largest.LastError().toStdString();
    TGridData back;
    ASSERT_TRUE(back.LoadFromExcel(path)) << back.LastError().toStdString();
    ASSERT_EQ(back.GetRecordCount(), 65535);
    EXPECT_EQ(back.GetRecord(65534)->GetField(0)->AsCardinal(), 65534u);
}

TEST_F(GridExcel, AFailedSaveKeepsTheOlderWorkbook) {
    const QString path = File(QStringLiteral("older.xls"));
    ASSERT_TRUE(gridtest::WriteBytes(path, QByteArray("older workbook")));
    TGridData grid;
    // 300 columns exceed the 256 the format holds, so the save must fail before the older file is
    // replaced or cut off. The second grid below is within the limits, which leaves the absent
    // folder as the cause of its failure.
    for (int i = 0; i < 300; ++i)
        grid.AddField(QStringLiteral("C%1").arg(i));
    EXPECT_FALSE(grid.SaveToExcel(path));
    EXPECT_EQ(gridtest::ReadBytes(path), QByteArray("older workbook"));

    TGridData small;
    small.AddField(QStringLiteral("A"));
    const QString nowhere = File(QStringLiteral("no/such/folder/out.xls"));
    EXPECT_FALSE(small.SaveToExcel(nowhere));
    EXPECT_TRUE(small.LastError().contains(QStringLiteral("out.xls"))) << small.LastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}
