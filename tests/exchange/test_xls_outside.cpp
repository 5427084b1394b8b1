// Workbooks the writer makes must read back with the same cells in other
// programs: freexl (the C library, loaded at run time), Python's xlrd and
// LibreOffice (converted to CSV headless; skipped where it is not
// installed), as well as in our own reader.

#include "exchange/GridData.h"
#include "exchange/XlsFile.h"

#include "HangGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace {

using TGrid = std::vector<QStringList>;

// A workbook to be written and what it must read back as. The cells are kept sparse, under a
// zero-based (row, column) pair, so a gap is simply a key that is absent.
struct TSample {
    QString File;
    QString Sheet;
    // The map sorts by row, then by column, so the fixture hands the cells to the writer row by
    // row from left to right, whatever order Samples() filled them in.
    std::map<std::pair<int, int>, QString> Cells;

    // Turns the sparse cells into a full rectangle, as the readers return it. The first pass finds
    // the extent, the second fills in the texts. In sparse.xls the cell at (3, 5) gives 4 rows of
    // 6 columns, and row 2, which has no cells, becomes six empty strings. Without cells the grid
    // has no rows at all.
    TGrid Expected() const {
        int rows = 0;
        int columns = 0;
        for (const auto &[at, text] : Cells) {
            rows = std::max(rows, at.first + 1);
            columns = std::max(columns, at.second + 1);
        }
        TGrid grid(rows, QStringList(columns, QString()));
        for (const auto &[at, text] : Cells)
            grid[at.first][at.second] = text;
        return grid;
    }
};

std::vector<TSample> Samples() {
    std::vector<TSample> samples;

    // Texts that are easily damaged on the way: umlauts, scripts beyond Latin-1, an emoji that
    // takes two UTF-16 units, blanks at both ends that must not be trimmed, "0042" which must stay
    // a text, and a semicolon, comma and quotes that the CSV route must quote properly.
    TSample umlauts{QStringLiteral("umlauts.xls"), QStringLiteral("Persons"), {}};
    const QStringList lines[] = {
        {QStringLiteral("Name"), QStringLiteral("Ort"), QStringLiteral("Notiz")},
        {QStringLiteral("Müller"), QStringLiteral("Łódź"), QStringLiteral("€ 12,50")},
        {QStringLiteral("Grüße"), QStringLiteral("Straße"), QStringLiteral("ÄÖÜ äöü ß")},
        {QStringLiteral("日本語"), QStringLiteral("Ελληνικά"), QStringLiteral("🏁 Ziel")},
        {QStringLiteral("  Leer  "), QStringLiteral("0042"), QStringLiteral("a;b,\"c\"")},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            umlauts.Cells[{r, c}] = lines[r][c];
    samples.push_back(umlauts);

    TSample longCell{QStringLiteral("long.xls"), QStringLiteral("Long"), {}};
    longCell.Cells[{0, 0}] = QStringLiteral("Text");
    // 32,767 characters is the most an Excel cell holds. The first text fits one byte per
    // character, while the euro sign is outside Latin-1 and needs two, so the second text has
    // 65,534 bytes and spreads over several records.
    longCell.Cells[{1, 0}] = QString(32767, QLatin1Char('x'));
    longCell.Cells[{2, 0}] = QString(32767, QChar(0x20AC));
    // One- and two-byte characters mixed in a single text. The loop adds four characters at a time
    // and stops at 32,768; left() then drops the final Ł, so the text ends with a euro sign at
    // exactly 32,767.
    QString mixed;
    while (mixed.size() < 32767)
        mixed += QStringLiteral("aé€Ł");
    longCell.Cells[{3, 0}] = mixed.left(32767);
    // A short text behind the long ones shows whether a reader finds its place again after strings
    // that were split over records.
    longCell.Cells[{4, 0}] = QStringLiteral("after the long ones");
    samples.push_back(longCell);

    // More shared-string data than one record takes: latin texts of 100
    // characters (the 80th passes the end of the SST record), then wide ones,
    // so that strings of both kinds go on in CONTINUE records.
    TSample continued{QStringLiteral("continue.xls"), QStringLiteral("Continue"), {}};
    // The running number at the end makes each text different, so none can be folded into one
    // shared string. For i = 27 the first column holds 100 times "b" and then "27".
    for (int i = 0; i < 400; ++i) {
        continued.Cells[{i, 0}] = QString(100, QChar(u'a' + i % 26)) + QString::number(i);
        // The letters start at U+0141, beyond Latin-1, so even the digits at the end of these
        // strings are stored with two bytes each.
        continued.Cells[{i, 1}] = QString(99, QChar(0x0141 + i % 5)) + QString::number(i);
    }
    samples.push_back(continued);

    // Empty cells: a header with a gap, an empty row, a lone cell far right.
    TSample sparse{QStringLiteral("sparse.xls"), QStringLiteral("Sparse/List"), {}};
    // Row 0 leaves out column 1, row 2 has no cell at all, and the last cell stands in column 5,
    // so a reader that closes gaps puts texts in the wrong place.
    sparse.Cells[{0, 0}] = QStringLiteral("A");
    sparse.Cells[{0, 2}] = QStringLiteral("C");
    sparse.Cells[{1, 1}] = QStringLiteral("b1");
    sparse.Cells[{3, 0}] = QStringLiteral("a3");
    sparse.Cells[{3, 5}] = QStringLiteral("f3");
    samples.push_back(sparse);

    // The header and 65,535 records, eight columns: the most rows a sheet
    // holds, and a file large enough to need DIFAT sectors.
    TSample many{QStringLiteral("many.xls"), QStringLiteral("Many"), {}};
    // Row 0 holds the captions; below it each text names its own place, such as "r3c2", so a cell
    // that moved can be recognised from the failure message. That makes 524,288 cells, the data
    // rows without any repeated text.
    for (int r = 0; r < 65536; ++r)
        for (int c = 0; c < 8; ++c)
            many.Cells[{r, c}] = r == 0 ? QStringLiteral("Column %1").arg(c) : QStringLiteral("r%1c%2").arg(r).arg(c);
    samples.push_back(many);
    return samples;
}

// Runs a program in its own process group; on a hang the whole group is
// killed, so that no child (soffice.bin) stays behind.
bool RunTool(const QString &program, const QStringList &arguments, int limitMs, QString *output) {
    QProcess process;
    // This runs in the child between fork and exec. The child becomes leader of a new session and
    // process group, so its process id is also the group id, which the kill after a time-out
    // depends on.
    process.setChildProcessModifier([] { ::setsid(); });
    // Error messages land in the same text as normal output, so the caller's failure message shows
    // both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that is not there or cannot be executed ends here, with the reason in output,
    // instead of looking like a failed run.
    if (!process.waitForStarted(HangGuardMs)) {
        *output = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    // Waits for at most limitMs. What the program printed until then is kept in output even when
    // the time is up.
    const bool finished = process.waitForFinished(limitMs);
    *output = QString::fromUtf8(process.readAll());
    // The minus sign before the process id addresses the whole group made by setsid(), not just
    // the program that was started. SIGKILL cannot be ignored.
    if (!finished) {
        ::kill(-static_cast<pid_t>(process.processId()), SIGKILL);
        // Collects the killed child before the QProcess is destroyed.
        process.waitForFinished(HangGuardMs);
        *output += QStringLiteral("\n%1 did not finish in time").arg(program);
        return false;
    }
    // An exit code counts only after a normal end, so a crash is a failure whatever code comes
    // with it.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Has LibreOffice save a spreadsheet as .xls beside it, in the folder's
// own profile, so that no running or earlier LibreOffice is used.
bool SaveAsXls(const QString &soffice, const QTemporaryDir &work, const QString &source, QString *output) {
    // The result takes the source's base name: typed.fods becomes typed.xls in the work folder.
    // The profile has to be given as a file URL, not as a plain path. Two minutes are allowed,
    // because a fresh profile is set up on the first start. True means only that the program ended
    // with code 0; the callers find out about the file by opening it.
    return RunTool(soffice,
                   {QStringLiteral("-env:UserInstallation=") +
                        QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--convert-to"),
                    QStringLiteral("xls"), QStringLiteral("--outdir"), work.path(), source},
                   120000, output);
}

// Turns an array of rows into a grid. A JSON value that is not a string gives an empty text, so a
// cell that a program reads as a number instead of a text shows up as a difference and is not
// silently converted.
TGrid GridOf(const QJsonArray &rows) {
    TGrid grid;
    for (const QJsonValue &row : rows) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells.append(cell.toString());
        grid.push_back(cells);
    }
    return grid;
}

// Compares cell by cell; missing rows and cells count as empty. Reports the
// first few differences only.
void ExpectSameCells(const TGrid &expected, const TGrid &actual, const std::string &what) {
    // Both loops stop at five differences; otherwise one shift in many.xls could print hundreds of
    // thousands of failures.
    int differences = 0;
    // The larger extent of the two sides is walked, so surplus text in the actual grid is noticed
    // as well as missing text. Surplus empty cells are not; a test that cares about the size has
    // to compare it itself.
    const size_t rows = std::max(expected.size(), actual.size());
    for (size_t r = 0; r < rows && differences < 5; ++r) {
        // Stands in for a missing row. It has to outlive the two references below, which may be
        // bound to it.
        const QStringList none;
        const QStringList &want = r < expected.size() ? expected[r] : none;
        const QStringList &got = r < actual.size() ? actual[r] : none;
        const qsizetype columns = std::max(want.size(), got.size());
        for (qsizetype c = 0; c < columns && differences < 5; ++c) {
            const QString a = c < want.size() ? want[c] : QString();
            const QString b = c < got.size() ? got[c] : QString();
            // For QString a null and an empty text are equal, so it makes no difference whether a
            // cell is absent or holds "".
            if (a != b) {
                ++differences;
                // Only the first 40 characters are printed, because a cell may hold 32,767. The
                // lengths tell apart long texts that start alike but were cut or merged further
                // on.
                ADD_FAILURE() << what << ": cell (" << r << "," << c << ") is \"" << b.left(40).toStdString()
                              << "\" (length " << b.size() << "), expected \"" << a.left(40).toStdString()
                              << "\" (length " << a.size() << ")";
            }
        }
    }
}

// Writes the sample workbooks once for the whole suite, since many.xls is costly to make, and lets
// each test read the same files. The tests must therefore leave the samples and the files
// unchanged.
class XlsOutsideTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        s_samples = new std::vector<TSample>(Samples());
        for (const TSample &sample : *s_samples) {
            TXlsWriter writer(sample.Sheet);
            // The writer has to accept each sample cell, the longest texts and the last row,
            // 65535, included. A refusal ends the preparation at once.
            for (const auto &[at, text] : sample.Cells)
                ASSERT_TRUE(writer.SetCell(at.first, at.second, text));
            QString error;
            ASSERT_TRUE(writer.SaveToFile(s_dir->filePath(sample.File), &error)) << error.toStdString();
        }
    }
    // Deleting the folder object also removes the workbooks from disk. The pointers are set back
    // to null so that nothing can use them after the suite.
    static void TearDownTestSuite() {
        delete s_samples;
        delete s_dir;
        s_samples = nullptr;
        s_dir = nullptr;
    }

    // The full path of a sample's workbook. It is handed to the programs and serves as the key
    // under which the xlrd script files its result, so both places must build it in the same way.
    static QString PathOf(const TSample &sample) { return s_dir->filePath(sample.File); }

    // Static, because gtest makes a new fixture object for each test while the files must last for
    // all of them.
    static QTemporaryDir *s_dir;
    static std::vector<TSample> *s_samples;
};

QTemporaryDir *XlsOutsideTest::s_dir = nullptr;
std::vector<TSample> *XlsOutsideTest::s_samples = nullptr;

TEST_F(XlsOutsideTest, OwnReaderGivesTheSameCells) {
    for (const TSample &sample : *s_samples) {
        TXlsReader reader;
        ASSERT_TRUE(reader.Open(PathOf(sample))) << reader.Error().toStdString();
        const TGrid expected = sample.Expected();
        // The extent is compared separately, since ExpectSameCells takes missing rows and columns
        // as empty. For sparse.xls the reader has to report 4 rows and 6 columns.
        ASSERT_EQ(reader.RowCount(), expected.size()) << sample.File.toStdString();
        // front() needs at least one row; each sample has cells, so there is one.
        ASSERT_EQ(reader.ColumnCount(), expected.front().size()) << sample.File.toStdString();
        TGrid actual;
        // The row counter needs 32 bits: many.xls has 65,536 rows, a number that 16 bits cannot
        // hold, so a shorter counter would wrap to 0 and never reach the end.
        for (uint32_t r = 0; r < reader.RowCount(); ++r) {
            QStringList cells;
            for (uint16_t c = 0; c < reader.ColumnCount(); ++c)
                cells.append(reader.CellText(r, c));
            actual.push_back(cells);
        }
        ExpectSameCells(expected, actual, "own reader, " + sample.File.toStdString());
    }
}

TEST_F(XlsOutsideTest, XlrdGivesTheSameCells) {
    // A fixed path, so that the system's Python with its xlrd package runs and not another one
    // that happens to come first in PATH.
    const QString python = QStringLiteral("/usr/bin/python3");
    ASSERT_TRUE(QFileInfo::exists(python)) << "Debian's python3 with python3-xlrd is needed (./qor setup)";
    const QString json = s_dir->filePath(QStringLiteral("xlrd.json"));
    // With -c the arguments start at argv[1], which is the JSON file to write; the workbooks
    // follow from argv[2] on. The result goes through a file because RunTool merges both output
    // channels, and a warning printed there would spoil the JSON.
    const QString script = QStringLiteral(
        "import json, sys, xlrd\n"
        "out = {}\n"
        "for path in sys.argv[2:]:\n"
        "    book = xlrd.open_workbook(path)\n"
        "    sheet = book.sheet_by_index(0)\n"
        "    out[path] = {'sheet': sheet.name, 'cells': [[sheet.cell_value(r, c) for c in range(sheet.ncols)]\n"
        "                                               for r in range(sheet.nrows)]}\n"
        "json.dump(out, open(sys.argv[1], 'w'))\n");
    QStringList arguments{QStringLiteral("-c"), script, json};
    for (const TSample &sample : *s_samples)
        arguments.append(PathOf(sample));
    QString output;
    // One Python run reads all of the workbooks, which saves starting the interpreter for each;
    // the time limit is five times the usual guard for that reason.
    ASSERT_TRUE(RunTool(python, arguments, 5 * HangGuardMs, &output)) << output.toStdString();
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    for (const TSample &sample : *s_samples) {
        // A path missing from the result gives an empty object, and then the name and the cells
        // below fail to match.
        const QJsonObject one = all.value(PathOf(sample)).toObject();
        // Excel does not allow a slash in a sheet name, so the writer is expected to put an
        // underscore there: "Sparse/List" must come back as "Sparse_List". The other names contain
        // no slash and stay as they are.
        EXPECT_EQ(one.value(QStringLiteral("sheet")).toString(), QString(sample.Sheet).replace(QLatin1Char('/'), QLatin1Char('_')));
        ExpectSameCells(sample.Expected(), GridOf(one.value(QStringLiteral("cells")).toArray()),
                        "xlrd, " + sample.File.toStdString());
    }
}

TEST_F(XlsOutsideTest, LibreOfficeGivesTheSameCells) {
    // LibreOffice is optional, so its absence skips the test, while a missing xlrd or freexl makes
    // theirs fail.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice, package libreoffice-calc-nogui) is not installed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // A private profile, so that no running or earlier LibreOffice is used.
    QStringList arguments{QStringLiteral("-env:UserInstallation=") +
                              QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                          QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("--convert-to"),
                          // comma, double quote, UTF-8, from the first line
                          QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"), QStringLiteral("--outdir"),
                          work.path()};
    for (const TSample &sample : *s_samples)
        arguments.append(PathOf(sample));
    QString output;
    ASSERT_TRUE(RunTool(soffice, arguments, 120000, &output)) << output.toStdString();

    const QString json = work.filePath(QStringLiteral("csv.json"));
    // Python's csv module undoes the quoting, so a text like a;b,"c" comes back whole. newline=''
    // leaves line ends to that module, as its documentation asks for.
    const QString script = QStringLiteral(
        "import csv, json, sys\n"
        "out = {}\n"
        "for path in sys.argv[2:]:\n"
        "    with open(path, newline='', encoding='utf-8') as f:\n"
        "        out[path] = list(csv.reader(f))\n"
        "json.dump(out, open(sys.argv[1], 'w'))\n");
    QStringList csvArguments{QStringLiteral("-c"), script, json};
    for (const TSample &sample : *s_samples) {
        // LibreOffice names its output after the workbook, so umlauts.xls gives umlauts.csv. The
        // same expression is used again below to find the result in the JSON.
        const QString csv = work.filePath(QFileInfo(sample.File).completeBaseName() + QStringLiteral(".csv"));
        // RunTool looks at the exit code only, so each file is checked here. The program's
        // messages are added, as they are the only hint why a file was not written.
        ASSERT_TRUE(QFileInfo::exists(csv)) << "LibreOffice wrote no " << csv.toStdString() << "\n"
                                            << output.toStdString();
        csvArguments.append(csv);
    }
    ASSERT_TRUE(RunTool(QStringLiteral("/usr/bin/python3"), csvArguments, 5 * HangGuardMs, &output))
        << output.toStdString();
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
    for (const TSample &sample : *s_samples) {
        const QString csv = work.filePath(QFileInfo(sample.File).completeBaseName() + QStringLiteral(".csv"));
        ExpectSameCells(sample.Expected(), GridOf(all.value(csv).toArray()),
                        "LibreOffice, " + sample.File.toStdString());
    }
}

// A workbook LibreOffice writes (from a flat OpenDocument sheet with typed
// cells): our reader gives texts, numbers, dates and times in the display
// patterns, booleans and a formula's stored result.
TEST_F(XlsOutsideTest, OwnReaderReadsWhatLibreOfficeWrites) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice, package libreoffice-calc-nogui) is not installed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile source(work.filePath(QStringLiteral("typed.fods")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // The reader must go by the typed values and not by the texts shown beside them: two cells
    // carry a plain "x" as text, the date with time and the negative number. The formula doubles
    // B1, which holds 42, so its stored result is 84.
    source.write(R"FODS(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="D"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
<number:time-style style:name="T"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
<number:date-style style:name="DT"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<style:style style:name="cD" style:family="table-cell" style:data-style-name="D"/>
<style:style style:name="cT" style:family="table-cell" style:data-style-name="T"/>
<style:style style:name="cDT" style:family="table-cell" style:data-style-name="DT"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Daten">
<table:table-row>
<table:table-cell office:value-type="string"><text:p>Grüße aus Łódź</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="2.5"><text:p>2.5</text:p></table:table-cell>
<table:table-cell table:style-name="cD" office:value-type="date" office:date-value="2023-03-15"><text:p>15.03.2023</text:p></table:table-cell>
<table:table-cell table:style-name="cT" office:value-type="time" office:time-value="PT12H30M00S"><text:p>12:30:00</text:p></table:table-cell>
<table:table-cell table:style-name="cDT" office:value-type="date" office:date-value="2023-03-15T18:45:10"><text:p>x</text:p></table:table-cell>
<table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
<table:table-cell table:formula="of:=[.B1]*2" office:value-type="float" office:value="84"><text:p>84</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="0.1"><text:p>0.1</text:p></table:table-cell>
<table:table-cell office:value-type="float" office:value="-1234567.125"><text:p>x</text:p></table:table-cell>
</table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)FODS");
    // Closing writes out what is still buffered, so LibreOffice finds the complete file.
    source.close();
    QString output;
    ASSERT_TRUE(SaveAsXls(soffice, work, source.fileName(), &output)) << output.toStdString();
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(work.filePath(QStringLiteral("typed.xls")))) << reader.Error().toStdString();
    // Dates and times come in the reader's own display pattern, not in the cell's format: the time
    // cell is styled with hours and minutes only but gives 12:30:00, and the year-first date gives
    // 15.03.2023 18:45:10. A true boolean gives "1".
    const QStringList expected = {QStringLiteral("Grüße aus Łódź"), QStringLiteral("42"), QStringLiteral("2.5"),
                                  QStringLiteral("15.03.2023"), QStringLiteral("12:30:00"),
                                  QStringLiteral("15.03.2023 18:45:10"), QStringLiteral("1"), QStringLiteral("84"),
                                  QStringLiteral("0.1"), QStringLiteral("-1234567.125")};
    ASSERT_EQ(reader.RowCount(), 1u);
    // The size is asserted first, so that the loop asks for no cell outside the sheet.
    ASSERT_EQ(reader.ColumnCount(), expected.size());
    for (int c = 0; c < expected.size(); ++c)
        EXPECT_EQ(reader.CellText(0, static_cast<uint16_t>(c)), expected[c]) << "column " << c;
}

// A club's member list as LibreOffice saves it, with a blank row and the
// notes a printed list carries below it: the import takes the members only,
// also one without a last name.
TEST_F(XlsOutsideTest, MemberListSavedByLibreOfficeGivesTheMembersOnly) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice, package libreoffice-calc-nogui) is not installed";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile source(work.filePath(QStringLiteral("members.fods")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // Builds the XML of one table row. The texts go in without escaping, so they must not contain
    // characters such as & or <. An empty text becomes a cell without a value, which is how a
    // really blank cell looks, and not a cell with an empty string.
    const auto row = [](const QStringList &cells) {
        QByteArray xml("<table:table-row>");
        for (const QString &cell : cells) {
            if (cell.isEmpty())
                xml += "<table:table-cell/>";
            else
                xml += "<table:table-cell office:value-type=\"string\"><text:p>" + cell.toUtf8() +
                       "</text:p></table:table-cell>";
        }
        return xml + "</table:table-row>\n";
    };
    source.write(R"FODS(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Mitglieder">
)FODS");
    // The header row gives the three fields; it must not turn up among the records.
    source.write(row({QStringLiteral("Name"), QStringLiteral("Vorname"), QStringLiteral("Ort")}));
    source.write(row({QStringLiteral("Berger"), QStringLiteral("Anna"), QStringLiteral("Kiel")}));
    source.write(row({QString(), QStringLiteral("Jan"), QStringLiteral("Lübeck")}));
    source.write(row({QStringLiteral("Christ"), QStringLiteral("Paul"), QString()}));
    // Three blank cells part the members from the notes. The row with "Jan" above lacks only the
    // last name and has to be kept, so an empty first column alone must not end the list.
    source.write(row({QString(), QString(), QString()}));
    source.write(row({QStringLiteral("Stand: 01.12.2026")}));
    source.write(row({QStringLiteral("Seite 1 von 1")}));
    source.write("</table:table></office:spreadsheet></office:body></office:document>\n");
    source.close();
    QString output;
    ASSERT_TRUE(SaveAsXls(soffice, work, source.fileName(), &output)) << output.toStdString();
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromExcel(work.filePath(QStringLiteral("members.xls")))) << grid.LastError().toStdString();
    // The notes below fill one cell each and must not change the number of fields taken from the
    // header.
    ASSERT_EQ(grid.GetFieldCount(), 3);
    const TGrid expected = {{QStringLiteral("Berger"), QStringLiteral("Anna"), QStringLiteral("Kiel")},
                            {QString(), QStringLiteral("Jan"), QStringLiteral("Lübeck")},
                            {QStringLiteral("Christ"), QStringLiteral("Paul"), QString()}};
    TGrid records;
    for (int r = 0; r < grid.GetRecordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.GetFieldCount(); ++c)
            cells << grid.GetRecord(r)->GetField(c)->AsString();
        records.push_back(cells);
    }
    // The count is compared as well, because ExpectSameCells would let a surplus blank record
    // pass.
    EXPECT_EQ(records.size(), expected.size());
    ExpectSameCells(expected, records, "LibreOffice member list");
}

// freexl's C interface, loaded at run time.
struct TFreexlCell {
    // The library writes straight into this struct, so the order, types and sizes of its members
    // must match freexl's own cell value.
    unsigned char type;
    // The type says which member is valid; reading text_value of a number cell would take the
    // number's bits as a pointer.
    union {
        int int_value;
        double double_value;
        const char *text_value;
    } value;
};

// Holds the library and the five functions the test uses. Load() has to succeed before Read() is
// called, since Read() does not check the pointers.
struct TFreexl {
    void *Library = nullptr;
    int (*Open)(const char *, const void **) = nullptr;
    int (*Close)(const void *) = nullptr;
    int (*Select)(const void *, unsigned short) = nullptr;
    int (*Dimensions)(const void *, unsigned int *, unsigned short *) = nullptr;
    int (*Cell)(const void *, unsigned int, unsigned short, TFreexlCell *) = nullptr;

    bool Load() {
        // The name with its version number belongs to the runtime library, so no freexl header or
        // link option is needed for the build. RTLD_NOW reports unresolved symbols here and not in
        // the middle of a call, and RTLD_LOCAL keeps the library's symbols from other libraries.
        Library = ::dlopen("libfreexl.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!Library)
            return false;
        // dlsym gives a bare address; decltype makes the cast follow the declared pointer type, so
        // the two cannot drift apart.
        Open = reinterpret_cast<decltype(Open)>(::dlsym(Library, "freexl_open"));
        Close = reinterpret_cast<decltype(Close)>(::dlsym(Library, "freexl_close"));
        Select = reinterpret_cast<decltype(Select)>(::dlsym(Library, "freexl_select_active_worksheet"));
        Dimensions = reinterpret_cast<decltype(Dimensions)>(::dlsym(Library, "freexl_worksheet_dimensions"));
        Cell = reinterpret_cast<decltype(Cell)>(::dlsym(Library, "freexl_get_cell_value"));
        // One missing function is enough to refuse the library, so a null pointer is never called
        // later.
        return Open && Close && Select && Dimensions && Cell;
    }
    ~TFreexl() {
        if (Library)
            ::dlclose(Library);
    }

    // The sheet's texts; false when freexl does not open the file.
    bool Read(const QString &path, TGrid &grid, QString &failure) {
        const void *handle = nullptr;
        const int rc = Open(QFile::encodeName(path).constData(), &handle);
        // Both have to be right, the code and the handle. A handle that came with an error code
        // still has to be closed.
        if (rc != 0 || !handle) {
            failure = QStringLiteral("freexl_open answered %1").arg(rc);
            if (handle)
                Close(handle);
            return false;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        // The order matters: a sheet must be selected before its dimensions can be asked for, and
        // && skips the second call when the first fails.
        bool ok = Select(handle, 0) == 0 && Dimensions(handle, &rows, &columns) == 0;
        for (unsigned int r = 0; ok && r < rows; ++r) {
            QStringList cells;
            for (unsigned short c = 0; ok && c < columns; ++c) {
                TFreexlCell cell{};
                // The first cell that fails ends both loops through ok. The grid then holds only
                // part of the sheet, so a caller may use it only when Read() returns true.
                ok = Cell(handle, r, c, &cell) == 0;
                const bool text = cell.type == 104 || cell.type == 105; // text, shared text
                // text_value is touched only for the two text types and after a successful call.
                // fromUtf8 copies the text, so the grid remains usable after the handle is closed.
                // A number cell becomes an empty text and is reported as a difference.
                cells.append(ok && text ? QString::fromUtf8(cell.value.text_value) : QString());
            }
            grid.push_back(cells);
        }
        // The only way out once the file is open, so the handle is released after a failure too.
        Close(handle);
        if (!ok)
            failure = QStringLiteral("freexl could not read the cells");
        return ok;
    }
};

TEST_F(XlsOutsideTest, FreexlGivesTheSameCells) {
    TFreexl freexl;
    ASSERT_TRUE(freexl.Load()) << "libfreexl.so.1 is needed (libfreexl-dev, ./qor setup)";
    for (const TSample &sample : *s_samples) {
        TGrid grid;
        QString failure;
        const bool read = freexl.Read(PathOf(sample), grid, failure);
        // The exception is bound to this one file; a failure to read another sample ends the test.
        if (sample.File == QLatin1String("long.xls")) {
            // freexl 1.0 takes the rest of a shared string from the next
            // record only, so it refuses texts spread over three or more
            // records (some 16,000 characters and more) as Excel writes
            // them too; where it reads them, it must read them right.
            if (!read)
                continue;
        }
        ASSERT_TRUE(read) << sample.File.toStdString() << ": " << failure.toStdString();
        ExpectSameCells(sample.Expected(), grid, "freexl, " + sample.File.toStdString());
    }
}

} // namespace
