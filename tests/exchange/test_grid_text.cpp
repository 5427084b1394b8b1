// Delimited text files of the grid: splitting, encodings, quoting, writing.

#include "test_grid_support.h"
#include "Utf8Text.h"

#include "common/Security.h"
#include "common/TextCodec.h"
#include "support/ReadOnlyFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Checks the delimited-text side of TGridData in both directions. The reading tests write raw
// bytes into a temporary folder, load them and compare the grid's contents. The writing tests save
// a grid and then compare the bytes, load the file into a second grid or let Python's csv module
// read it. The boolean argument differs by direction: for LoadFromText it says that the lines are
// enciphered, for SaveToText that just the columns marked for export are written.
class GridText : public ::testing::Test {
protected:
    QString File(const QString &name) const { return dir.path() + u'/' + name; }

    // Loads UTF-8 text (written without mark) with the separator ";".
    gridtest::TGridContents Load(const QString &text, QChar separator = QLatin1Char(';')) {
        const QString path = File(QStringLiteral("in.csv"));
        // The checks are the nonfatal kind, since this function returns a value. Each call uses a
        // new grid, because LoadFromText adds to what a grid already holds; the file of the call
        // before is overwritten.
        EXPECT_TRUE(gridtest::WriteBytes(path, text.toUtf8()));
        TGridData grid;
        EXPECT_TRUE(grid.LoadFromText(path, false, separator)) << grid.LastError().toStdString();
        return gridtest::ContentsOf(grid);
    }

    QTemporaryDir dir;
};

struct SplitCase {
    const char *name;
    const char *text;
    QStringList columns;
    std::vector<QStringList> records;
};

} // namespace

// The header decides the columns, and the tokens of later lines fill them by position. For A;A;B
// the second A adds no column, so first and second go to A and B and third has no place. A quote
// encloses a value just when it starts the token: 5" tyres keeps its quote.
TEST_F(GridText, SplittingLinesIntoColumnsAndRecords) {
    // A separator at the end of the header makes no column, while an empty token between two
    // separators makes one with an empty name. In A;;B;; the fourth token is empty again, repeats
    // a name already present and adds nothing, so three columns remain. Blanks inside quotes are
    // kept, and those after the closing quote are dropped.
    const SplitCase cases[] = {
        {"trailing separator adds no column; surplus tokens ignored",
         "Name;Vorname;\r\nMeier;Hans;extra\r\n",
         {S("Name"), S("Vorname")},
         {{S("Meier"), S("Hans")}}},
        {"short line gets empty texts", "A;B;C\r\nx\r\n", {S("A"), S("B"), S("C")}, {{S("x"), S(""), S("")}}},
        {"repeated header name gives one column", "A;A;B\nfirst;second;third\n", {S("A"), S("B")},
         {{S("first"), S("second")}}},
        {"empty token between separators is a column with an empty name, once", "A;;B;;\nx;y;z\n",
         {S("A"), S(""), S("B")},
         {{S("x"), S("y"), S("z")}}},
        {"header quotes removed", "\"Name\";\"Ort\"\nA;B\n", {S("Name"), S("Ort")}, {{S("A"), S("B")}}},
        {"empty lines anywhere are skipped", "\r\n\r\nA;B\r\n\r\n1;2\n\n\r3;4\r\n\r\n",
         {S("A"), S("B")},
         {{S("1"), S("2")}, {S("3"), S("4")}}},
        {"blanks and tabs around bare tokens are trimmed", "  A ;\tB\t\n 1 ; 2 \n", {S("A"), S("B")},
         {{S("1"), S("2")}}},
        {"lines end at CR LF, LF or CR", "A;B\r1;2\n3;4\r\n5;6", {S("A"), S("B")},
         {{S("1"), S("2")}, {S("3"), S("4")}, {S("5"), S("6")}}},
        {"separator inside quotes stays in the value", "A;B;C\n\"Meier; Hans\";x;y\n",
         {S("A"), S("B"), S("C")},
         {{S("Meier; Hans"), S("x"), S("y")}}},
        {"doubled quote inside quotes is one quote", "A;B\n\"say \"\"hi\"\" now\";2\n", {S("A"), S("B")},
         {{S("say \"hi\" now"), S("2")}}},
        {"quoted value keeps its blanks", "A;B\n\"  padded \" ;2\n", {S("A"), S("B")},
         {{S("  padded "), S("2")}}},
        {"line break inside quotes belongs to the value", "A;B;C\n\"one\ntwo\";x;y\nnext;1;2\n",
         {S("A"), S("B"), S("C")},
         {{S("one\ntwo"), S("x"), S("y")}, {S("next"), S("1"), S("2")}}},
        {"quote inside a bare value stays", "A;B\n5\" tyres;x\n", {S("A"), S("B")}, {{S("5\" tyres"), S("x")}}},
        {"a quote never closed is plain text", "A;B\n\"open;x\nnext;y\n", {S("A"), S("B")},
         {{S("\"open"), S("x")}, {S("next"), S("y")}}},
        {"empty quoted value", "A;B;C\n\"\";\"x\";\n", {S("A"), S("B"), S("C")}, {{S(""), S("x"), S("")}}},
        {"only a header", "A;B;\n", {S("A"), S("B")}, {}},
        {"empty file", "", {}, {}},
    };
    for (const SplitCase &c : cases) {
        const gridtest::TGridContents expected{c.columns, c.records};
        const gridtest::TGridContents read = Load(S(c.text));
        EXPECT_EQ(read, expected) << c.name << "\n got " << gridtest::Describe(read) << "\n want "
                                  << gridtest::Describe(expected);
    }
}

TEST_F(GridText, OtherSeparatorsAndSplitLine) {
    EXPECT_EQ(Load(S("A,B\n\"x,y\",z\n"), QLatin1Char(',')),
              (gridtest::TGridContents{{S("A"), S("B")}, {{S("x,y"), S("z")}}}));
    // A tab works as the separator although tabs around bare tokens are trimmed when another
    // separator is used. The header's last tab adds no column, the two tabs after x enclose an
    // empty cell, and y is surplus for a header of two columns.
    EXPECT_EQ(Load(S("A\tB\t\nx\t\ty\n"), QLatin1Char('\t')),
              (gridtest::TGridContents{{S("A"), S("B")}, {{S("x"), S("")}}}));
    EXPECT_EQ(TGridData::SplitLine(S(" a ;\"b;c\"; d"), QLatin1Char(';')), (QStringList{S("a"), S("b;c"), S("d")}));
    EXPECT_EQ(TGridData::SplitLine(S("a;"), QLatin1Char(';')), QStringList{S("a")});
}

TEST_F(GridText, AsStringStripsEnclosingQuotesOfBareValues) {
    // Values a writer left unquoted keep their quotes in the grid; the
    // getter takes off one enclosing pair. A quote at one end only is part
    // of the value (a comment ending in a quoted word survives a round trip).
    const QString path = File(QStringLiteral("q.csv"));
    ASSERT_TRUE(gridtest::WriteBytes(path, QByteArray("A;B;C\n x\"y\"z ;\"\"\"both\"\"\";\"mit \"\"Zitat\"\"\"\n")));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(grid.GetRecordCount(), 1);
    // The first token is bare, so it is trimmed and its inner quotes stay. The second loses its
    // outer quotes and has the doubled ones halved, which leaves "both" with quotes in Value;
    // AsString then takes that pair off. The third becomes mit "Zitat", with a quote at the end
    // but none at the start, so AsString leaves it alone.
    EXPECT_EQ(grid.GetRecord(0)->GetField(0)->AsString(), S("x\"y\"z"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->Value.toString(), S("\"both\""));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->AsString(), S("both"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(2)->AsString(), S("mit \"Zitat\""));
}

TEST_F(GridText, EveryEncodingGivesTheSameTable) {
    // The text has umlauts, ß and €. Windows-1252 can hold them all, while Latin-1 has no €. The
    // forms without a mark have to be told apart by their bytes, since LoadFromText is given no
    // encoding.
    const QString text = S("Name;Ort;Bemerkung\r\nMüller;Köln;Straße ÄÖÜ äöü ß €\r\n");
    const gridtest::TGridContents expected{{S("Name"), S("Ort"), S("Bemerkung")},
                                           {{S("Müller"), S("Köln"), S("Straße ÄÖÜ äöü ß €")}}};
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE with mark", gridtest::Utf16Le(text, true)},
        {"UTF-16 LE without mark", gridtest::Utf16Le(text, false)},
        {"UTF-16 BE with mark", gridtest::Utf16Be(text, true)},
        {"UTF-16 BE without mark", gridtest::Utf16Be(text, false)},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
        {"Windows-1252", TextCodec::ToCp1252(text)},
    };
    for (const auto &c : cases) {
        const QString path = File(QStringLiteral("enc.csv"));
        ASSERT_TRUE(gridtest::WriteBytes(path, c.bytes));
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';'))) << c.name;
        const gridtest::TGridContents read = gridtest::ContentsOf(grid);
        EXPECT_EQ(read, expected) << c.name << ": " << gridtest::Describe(read);
    }
}

TEST_F(GridText, DecipheredLinesLoseTheirQuotes) {
    TSecurity cipher;
    const QString path = File(QStringLiteral("secret.txt"));
    // Each line is enciphered by itself and the line breaks between them stay plain, so the file
    // can be split before it is deciphered. The blank line in the middle must give no record.
    const QString text = cipher.Encrypt(S("\"Name\";\"Ort\"")) + QStringLiteral("\r\n\r\n") +
                         cipher.Encrypt(S("\"Meier\";\"Köln\"")) + QStringLiteral("\r\n");
    ASSERT_TRUE(gridtest::WriteBytes(path, text.toLatin1()));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, true, QLatin1Char(';')));
    EXPECT_EQ(gridtest::ContentsOf(grid),
              (gridtest::TGridContents{{S("Name"), S("Ort")}, {{S("Meier"), S("Köln")}}}));
}

TEST_F(GridText, ReadersAddToWhatTheGridHoldsAndAMissingFileChangesNothing) {
    const QString path = File(QStringLiteral("a.csv"));
    ASSERT_TRUE(gridtest::WriteBytes(path, QByteArray("A;B\n1;2\n")));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_TRUE(gridtest::WriteBytes(path, QByteArray("B;C\n3;4\n")));
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    // Columns are matched by name: A, B and then B, C give three columns, with B shared. The
    // second file adds its record to the first one's, so there are two.
    EXPECT_EQ(grid.GetFieldCount(), 3);
    EXPECT_EQ(grid.GetRecordCount(), 2);

    EXPECT_FALSE(grid.LoadFromText(File(QStringLiteral("missing.csv")), false, QLatin1Char(';')));
    EXPECT_TRUE(grid.LastError().contains(QStringLiteral("missing.csv"))) << grid.LastError().toStdString();
    EXPECT_EQ(grid.GetFieldCount(), 3);
    EXPECT_EQ(grid.GetRecordCount(), 2);
}

TEST_F(GridText, AQuoteNeverClosedDoesNotSwallowTheFile) {
    // One field opens a quote that no later quote closes: it is read as
    // plain text and every later line is still a record of its own.
    QByteArray bytes("A;B\n\"open;x\n");
    for (int i = 0; i < 40000; ++i)
        bytes += "v" + QByteArray::number(i) + ";x\n";
    const QString path = File(QStringLiteral("big.csv"));
    ASSERT_TRUE(gridtest::WriteBytes(path, bytes));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(grid.GetRecordCount(), 40001);
    EXPECT_EQ(grid.GetRecord(0)->GetField(0)->Value.toString(), S("\"open"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->AsString(), S("x"));
    EXPECT_EQ(grid.GetRecord(40000)->GetField(0)->AsString(), S("v39999"));
}

// --- Writing ------------------------------------------------------------------

namespace {

// Adds the columns, then one record per list, with the values placed by their index. It returns
// the grid it was given, and a later call with an empty column list just appends records, as the
// test of marked files does in a loop.
TGridData &Fill(TGridData &grid, const QStringList &columns, const std::vector<QStringList> &records) {
    for (const QString &column : columns)
        grid.AddField(column);
    for (const QStringList &values : records) {
        TGridRecord *record = grid.AddRecord();
        for (int i = 0; i < values.size(); ++i)
            record->InsertText(i, values.at(i));
    }
    return grid;
}

} // namespace

// Every cell, the last one included, is followed by the separator, lines end in CR LF, and the
// file is UTF-16 LE with its mark. In the line break case the CR LF pair vanishes without a blank
// while the lone LF and CR become blanks, so the four words join as one two threefour.
TEST_F(GridText, WrittenBytesOfOrdinaryTables) {
    struct Case {
        const char *name;
        QStringList columns;
        std::vector<QStringList> records;
        const char *text;
    };
    const Case cases[] = {
        {"header only", {S("A"), S("B")}, {}, "A;B;\r\n"},
        {"one column, one value", {S("A")}, {{S("x")}}, "A;\r\nx;\r\n"},
        {"ordinary values stay bare", {S("Name"), S("Ort")}, {{S("Müller"), S("Köln")}, {S("a b"), S("")}},
         "Name;Ort;\r\nMüller;Köln;\r\na b;;\r\n"},
        {"separator or quote gets quotes", {S("A"), S("B")}, {{S("x;y"), S("5\" wheel")}},
         "A;B;\r\n\"x;y\";\"5\"\" wheel\";\r\n"},
        {"lone line breaks become blanks; CR LF pairs are dropped on insert", {S("A")},
         {{S("one\ntwo\rthree\r\nfour")}}, "A;\r\none two threefour;\r\n"},
        {"header names are quoted by the same rule", {S("a;b")}, {}, "\"a;b\";\r\n"},
    };
    for (const Case &c : cases) {
        TGridData grid;
        Fill(grid, c.columns, c.records);
        const QString path = File(QStringLiteral("out.csv"));
        ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';'))) << c.name;
        EXPECT_EQ(gridtest::ReadBytes(path), gridtest::Utf16Le(S(c.text), true)) << c.name;
    }
}

TEST_F(GridText, MarkedOnlyAndTypedValues) {
    TGridData grid;
    grid.AddField(QStringLiteral("Number"));
    grid.AddField(QStringLiteral("Hidden"))->Export = false;
    grid.AddField(QStringLiteral("Flag"));
    grid.AddField(QStringLiteral("Count"));
    TGridRecord *record = grid.AddRecord();
    // 4000000000 lies above 2147483647, the largest signed 32-bit number, so a value that passed
    // through such a type would come out wrong.
    record->InsertCardinal(0, 4000000000u);
    record->InsertText(1, QStringLiteral("secret"));
    record->InsertBoolean(2, true);
    record->InsertInteger(3, -7);
    TGridRecord *second = grid.AddRecord();
    second->InsertWord(0, 65535);
    second->InsertText(1, QString());
    second->InsertBoolean(2, false);
    // The last value is missing: an empty cell.
    const QString path = File(QStringLiteral("typed.csv"));
    // With true the Hidden column is missing from the header and from both records. The second
    // record's missing Count still gets its separator, which makes Nein;; at the end of the line.
    // The later save, with false and a comma, replaces the same file and shows all four columns.
    ASSERT_TRUE(grid.SaveToText(path, true, QLatin1Char(';')));
    EXPECT_EQ(gridtest::ReadBytes(path),
              gridtest::Utf16Le(S("Number;Flag;Count;\r\n4000000000;Ja;-7;\r\n65535;Nein;;\r\n"), true));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(',')));
    EXPECT_EQ(gridtest::ReadBytes(path),
              gridtest::Utf16Le(S("Number,Hidden,Flag,Count,\r\n4000000000,secret,Ja,-7,\r\n65535,,Nein,,\r\n"), true));
}

TEST_F(GridText, QuotedValuesComeBackAsOneCell) {
    // This one value holds a separator, quotes, a line feed and a comma. The writer turns the line
    // feed into a blank, so the text read back differs from the original in that one character.
    const QString comment = S("Fast; \"very\" fast\nnew line, and more");
    TGridData grid;
    Fill(grid, {S("Name"), S("Bemerkung"), S("Ort")}, {{S("Meier"), comment, S("Köln")}, {S("\"Q\""), S(""), S("x")}});
    const QString path = File(QStringLiteral("round.csv"));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';')));

    TGridData back;
    ASSERT_TRUE(back.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(back.GetFieldCount(), 3);
    ASSERT_EQ(back.GetRecordCount(), 2);
    EXPECT_EQ(back.GetRecord(0)->GetField(1)->AsString(), S("Fast; \"very\" fast new line, and more"));
    EXPECT_EQ(back.GetRecord(0)->GetField(2)->AsString(), S("Köln"));
    // A value made of quotes keeps them in the file and in the grid.
    EXPECT_EQ(back.GetRecord(1)->GetField(0)->Value.toString(), S("\"Q\""));
    EXPECT_EQ(back.GetRecord(1)->GetField(2)->AsString(), S("x"));
}

// Whatever values the program writes, it reads back: control characters
// and non-characters inside a value and at its ends, in a file that says
// by its byte-order mark that it is text. Without the mark, or where the
// bytes are not what the mark names, such characters still mark a file
// that is no text.
TEST_F(GridText, AMarkedTextFileHoldsAnyCharacterAndAnUnmarkedOneNoControl) {
    // The values put such characters in the middle, first and last place. The ones with blanks or
    // a tab at an end would lose them if they were written bare, because the reader trims bare
    // tokens. NUL is included so that code which treats a text as ended there is noticed.
    const QStringList values = {
        S("Ctrl") + QChar(0x0001) + S("Zeichen") + QChar(0x0008) + S("!"),
        QString(QChar(0x0001)) + S("Anfang"),
        S("Ende") + QChar(0x0008),
        S("Nicht") + QChar(0xFFFE) + S("zeichen") + QChar(0xFFFF),
        S(" blanks at both ends "),
        S("\tTab"),
        S("NUL") + QChar(0x0000) + S("inside"),
    };
    TGridData grid;
    Fill(grid, {S("Name"), S("Ort")}, {});
    for (const QString &value : values)
        Fill(grid, {}, {{value, S("Köln")}});
    const QString path = File(QStringLiteral("own.csv"));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';')));
    TGridData back;
    ASSERT_TRUE(back.LoadFromText(path, false, QLatin1Char(';'))) << back.LastError().toStdString();
    ASSERT_EQ(back.GetRecordCount(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(back.GetRecord(i)->GetField(0)->AsString() == values[i]) << i;
        EXPECT_EQ(back.GetRecord(i)->GetField(1)->AsString(), S("Köln")) << i;
    }

    // The same text in other marked forms reads the same; unmarked, or not
    // well-formed behind its mark, it is refused.
    const QString text = S("Name;Ort\r\nCtrl") + QChar(0x0001) + S("Zeichen") + QChar(0xFFFE) + S(";Köln\r\n");
    const gridtest::TGridContents expected{
        {S("Name"), S("Ort")}, {{S("Ctrl") + QChar(0x0001) + S("Zeichen") + QChar(0xFFFE), S("Köln")}}};
    // Builds a marked UTF-16 LE file in which the unit 0xD800, the first half of a surrogate pair,
    // is followed by the separator and not by a second half. The byte count 2 is required, because
    // the literal starts with a zero byte and would otherwise end there. The last part goes
    // without a mark, so that the mark stands just once, at the head.
    const QByteArray halfPair = gridtest::Utf16Le(S("Name;Ort\r\nA"), true) + QByteArray("\x00\xD8", 2) +
                                gridtest::Utf16Le(S(";B\r\n"), false);
    const struct {
        const char *name;
        QByteArray bytes;
        bool read;
    } cases[] = {
        {"UTF-16 LE with mark", gridtest::Utf16Le(text, true), true},
        {"UTF-16 BE with mark", gridtest::Utf16Be(text, true), true},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), true},
        {"UTF-8 without mark", text.toUtf8(), false},
        {"UTF-16 LE without mark", gridtest::Utf16Le(text, false), false},
        {"UTF-16 mark before half a surrogate pair", halfPair, false},
        {"UTF-8 mark before bytes that are no UTF-8",
         QByteArray("\xEF\xBB\xBFName;Ort\r\nA\xFF\x01;B\r\n"), false},
    };
    for (const auto &c : cases) {
        const QString file = File(QStringLiteral("marked.csv"));
        ASSERT_TRUE(gridtest::WriteBytes(file, c.bytes));
        TGridData read;
        EXPECT_EQ(read.LoadFromText(file, false, QLatin1Char(';')), c.read) << c.name;
        if (c.read)
            EXPECT_EQ(gridtest::ContentsOf(read), expected) << c.name;
        else
            EXPECT_TRUE(read.LastError().contains(S("no text file"))) << c.name << ": "
                                                                      << read.LastError().toStdString();
    }
}

TEST_F(GridText, PythonCsvReadsTheSameCells) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const std::vector<QStringList> records = {
        {S("Meier"), S("Fast; \"very\" fast\nsecond line"), S("Köln")},
        {S("Ünal"), S(""), S("a,b")},
        {S("\"quoted\""), S("x\"y"), S("Straße €")},
    };
    TGridData grid;
    Fill(grid, {S("Name"), S("Bemerkung;Notiz"), S("Ort")}, records);
    const QString path = File(QStringLiteral("python.csv"));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';')));

    // Python prints every cell as its code points in hex, so that no output
    // encoding stands between the two; the trailing separator gives one
    // empty cell at the end of every row.
    const QString script = QStringLiteral(
        "import csv,sys\n"
        "with open(sys.argv[1], encoding='utf-16', newline='') as f:\n"
        "    for row in csv.reader(f, delimiter=';'):\n"
        "        print('|'.join(' '.join('%x' % ord(ch) for ch in cell) for cell in row))\n");
    // Python's utf-16 codec takes the byte order from the mark and drops it, and newline='' leaves
    // the line breaks to the csv module.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

    // Reverses the script's output for one row: 4b f6 6c 6e becomes Köln. Splitting at the bars
    // keeps empty parts, since an empty cell must stay a cell, while the split at blanks drops
    // them. toUShort holds one UTF-16 unit, which is enough because the characters used here lie
    // below U+10000.
    auto decode = [](const QString &line) {
        QStringList cells;
        for (const QString &cell : line.split(u'|')) {
            QString text;
            for (const QString &code : cell.split(u' ', Qt::SkipEmptyParts))
                text += QChar(code.toUShort(nullptr, 16));
            cells << text;
        }
        return cells;
    };
    ASSERT_EQ(lines.size(), 1 + static_cast<int>(records.size()));
    EXPECT_EQ(decode(lines[0]), (QStringList{S("Name"), S("Bemerkung;Notiz"), S("Ort"), S("")}));
    for (size_t i = 0; i < records.size(); ++i) {
        QStringList expected = records[i];
        expected[1].replace(u'\n', u' ');
        expected << QString();
        EXPECT_EQ(decode(lines[static_cast<int>(i) + 1]), expected) << i;
    }
}

TEST_F(GridText, AFailedWriteLeavesTheOlderFile) {
    TGridData grid;
    Fill(grid, {S("A")}, {{S("new")}});
    // A folder that does not exist: false with the cause, nothing created.
    const QString nowhere = File(QStringLiteral("no/such/folder/out.csv"));
    EXPECT_FALSE(grid.SaveToText(nowhere, false, QLatin1Char(';')));
    EXPECT_TRUE(grid.LastError().contains(QStringLiteral("out.csv"))) << grid.LastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A folder that refuses writes: the older file stays as it was.
    const QString folder = File(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/out.csv");
    ASSERT_TRUE(gridtest::WriteBytes(path, QByteArray("old export")));
    TReadOnlyFolder readOnly;
    // When the folder cannot be made read-only the test ends here as skipped, with the reason; the
    // checks of the missing folder have already run by then.
    if (!readOnly.Set(folder))
        GTEST_SKIP() << readOnly.Why().toStdString();
    EXPECT_FALSE(grid.SaveToText(path, false, QLatin1Char(';')));
    EXPECT_FALSE(grid.LastError().isEmpty());
    // Released before the last check and before the fixture goes, because QTemporaryDir has to
    // delete the folder and what it holds.
    readOnly.Release();
    EXPECT_EQ(gridtest::ReadBytes(path), QByteArray("old export"));
}
