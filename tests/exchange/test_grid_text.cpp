// Delimited text files of the grid: splitting, encodings, quoting, writing.

#include "test_grid_support.h"

#include "common/Security.h"
#include "common/TextCodec.h"
#include "support/ReadOnlyFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace gridtest;

namespace {

QString Q(const char *text) {
    return QString::fromUtf8(text);
}

class GridText : public ::testing::Test {
protected:
    QString File(const QString &name) const { return dir.path() + u'/' + name; }

    // Loads UTF-8 text (written without mark) with the separator ";".
    TGridContents Load(const QString &text, QChar separator = QLatin1Char(';')) {
        const QString path = File(QStringLiteral("in.csv"));
        EXPECT_TRUE(WriteBytes(path, text.toUtf8()));
        TGridData grid;
        EXPECT_TRUE(grid.LoadFromText(path, false, separator)) << grid.LastError().toStdString();
        return ContentsOf(grid);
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

TEST_F(GridText, SplittingLinesIntoColumnsAndRecords) {
    const SplitCase cases[] = {
        {"trailing separator adds no column; surplus tokens ignored",
         "Name;Vorname;\r\nMeier;Hans;extra\r\n",
         {Q("Name"), Q("Vorname")},
         {{Q("Meier"), Q("Hans")}}},
        {"short line gets empty texts", "A;B;C\r\nx\r\n", {Q("A"), Q("B"), Q("C")}, {{Q("x"), Q(""), Q("")}}},
        {"repeated header name gives one column", "A;A;B\nfirst;second;third\n", {Q("A"), Q("B")},
         {{Q("first"), Q("second")}}},
        {"empty token between separators is a column with an empty name, once", "A;;B;;\nx;y;z\n",
         {Q("A"), Q(""), Q("B")},
         {{Q("x"), Q("y"), Q("z")}}},
        {"header quotes removed", "\"Name\";\"Ort\"\nA;B\n", {Q("Name"), Q("Ort")}, {{Q("A"), Q("B")}}},
        {"empty lines anywhere are skipped", "\r\n\r\nA;B\r\n\r\n1;2\n\n\r3;4\r\n\r\n",
         {Q("A"), Q("B")},
         {{Q("1"), Q("2")}, {Q("3"), Q("4")}}},
        {"blanks and tabs around bare tokens are trimmed", "  A ;\tB\t\n 1 ; 2 \n", {Q("A"), Q("B")},
         {{Q("1"), Q("2")}}},
        {"lines end at CR LF, LF or CR", "A;B\r1;2\n3;4\r\n5;6", {Q("A"), Q("B")},
         {{Q("1"), Q("2")}, {Q("3"), Q("4")}, {Q("5"), Q("6")}}},
        {"separator inside quotes stays in the value", "A;B;C\n\"Meier; Hans\";x;y\n",
         {Q("A"), Q("B"), Q("C")},
         {{Q("Meier; Hans"), Q("x"), Q("y")}}},
        {"doubled quote inside quotes is one quote", "A;B\n\"say \"\"hi\"\" now\";2\n", {Q("A"), Q("B")},
         {{Q("say \"hi\" now"), Q("2")}}},
        {"quoted value keeps its blanks", "A;B\n\"  padded \" ;2\n", {Q("A"), Q("B")},
         {{Q("  padded "), Q("2")}}},
        {"line break inside quotes belongs to the value", "A;B;C\n\"one\ntwo\";x;y\nnext;1;2\n",
         {Q("A"), Q("B"), Q("C")},
         {{Q("one\ntwo"), Q("x"), Q("y")}, {Q("next"), Q("1"), Q("2")}}},
        {"quote inside a bare value stays", "A;B\n5\" tyres;x\n", {Q("A"), Q("B")}, {{Q("5\" tyres"), Q("x")}}},
        {"a quote never closed is plain text", "A;B\n\"open;x\nnext;y\n", {Q("A"), Q("B")},
         {{Q("\"open"), Q("x")}, {Q("next"), Q("y")}}},
        {"empty quoted value", "A;B;C\n\"\";\"x\";\n", {Q("A"), Q("B"), Q("C")}, {{Q(""), Q("x"), Q("")}}},
        {"only a header", "A;B;\n", {Q("A"), Q("B")}, {}},
        {"empty file", "", {}, {}},
    };
    for (const SplitCase &c : cases) {
        const TGridContents expected{c.columns, c.records};
        const TGridContents read = Load(Q(c.text));
        EXPECT_EQ(read, expected) << c.name << "\n got " << Describe(read) << "\n want " << Describe(expected);
    }
}

TEST_F(GridText, OtherSeparatorsAndSplitLine) {
    EXPECT_EQ(Load(Q("A,B\n\"x,y\",z\n"), QLatin1Char(',')),
              (TGridContents{{Q("A"), Q("B")}, {{Q("x,y"), Q("z")}}}));
    EXPECT_EQ(Load(Q("A\tB\t\nx\t\ty\n"), QLatin1Char('\t')),
              (TGridContents{{Q("A"), Q("B")}, {{Q("x"), Q("")}}}));
    EXPECT_EQ(TGridData::SplitLine(Q(" a ;\"b;c\"; d"), QLatin1Char(';')), (QStringList{Q("a"), Q("b;c"), Q("d")}));
    EXPECT_EQ(TGridData::SplitLine(Q("a;"), QLatin1Char(';')), QStringList{Q("a")});
}

TEST_F(GridText, AsStringStripsEnclosingQuotesOfBareValues) {
    // Values a writer left unquoted keep their quotes in the grid; the
    // getter takes off one enclosing pair. A quote at one end only is part
    // of the value (a comment ending in a quoted word survives a round trip).
    const QString path = File(QStringLiteral("q.csv"));
    ASSERT_TRUE(WriteBytes(path, QByteArray("A;B;C\n x\"y\"z ;\"\"\"both\"\"\";\"mit \"\"Zitat\"\"\"\n")));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(grid.GetRecordCount(), 1);
    EXPECT_EQ(grid.GetRecord(0)->GetField(0)->AsString(), Q("x\"y\"z"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->Value.toString(), Q("\"both\""));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->AsString(), Q("both"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(2)->AsString(), Q("mit \"Zitat\""));
}

TEST_F(GridText, EveryEncodingGivesTheSameTable) {
    const QString text = Q("Name;Ort;Bemerkung\r\nMüller;Köln;Straße ÄÖÜ äöü ß €\r\n");
    const TGridContents expected{{Q("Name"), Q("Ort"), Q("Bemerkung")},
                                 {{Q("Müller"), Q("Köln"), Q("Straße ÄÖÜ äöü ß €")}}};
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE with mark", Utf16Le(text, true)},
        {"UTF-16 LE without mark", Utf16Le(text, false)},
        {"UTF-16 BE with mark", Utf16Be(text, true)},
        {"UTF-16 BE without mark", Utf16Be(text, false)},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-8 without mark", text.toUtf8()},
        {"Windows-1252", TextCodec::ToCp1252(text)},
    };
    for (const auto &c : cases) {
        const QString path = File(QStringLiteral("enc.csv"));
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        TGridData grid;
        ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';'))) << c.name;
        const TGridContents read = ContentsOf(grid);
        EXPECT_EQ(read, expected) << c.name << ": " << Describe(read);
    }
}

TEST_F(GridText, DecipheredLinesLoseTheirQuotes) {
    TSecurity cipher;
    const QString path = File(QStringLiteral("secret.txt"));
    const QString text = cipher.Encrypt(Q("\"Name\";\"Ort\"")) + QStringLiteral("\r\n\r\n") +
                         cipher.Encrypt(Q("\"Meier\";\"Köln\"")) + QStringLiteral("\r\n");
    ASSERT_TRUE(WriteBytes(path, text.toLatin1()));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, true, QLatin1Char(';')));
    EXPECT_EQ(ContentsOf(grid), (TGridContents{{Q("Name"), Q("Ort")}, {{Q("Meier"), Q("Köln")}}}));
}

TEST_F(GridText, ReadersAddToWhatTheGridHoldsAndAMissingFileChangesNothing) {
    const QString path = File(QStringLiteral("a.csv"));
    ASSERT_TRUE(WriteBytes(path, QByteArray("A;B\n1;2\n")));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_TRUE(WriteBytes(path, QByteArray("B;C\n3;4\n")));
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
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
    ASSERT_TRUE(WriteBytes(path, bytes));
    TGridData grid;
    ASSERT_TRUE(grid.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(grid.GetRecordCount(), 40001);
    EXPECT_EQ(grid.GetRecord(0)->GetField(0)->Value.toString(), Q("\"open"));
    EXPECT_EQ(grid.GetRecord(0)->GetField(1)->AsString(), Q("x"));
    EXPECT_EQ(grid.GetRecord(40000)->GetField(0)->AsString(), Q("v39999"));
}

// --- Writing ------------------------------------------------------------------

namespace {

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

TEST_F(GridText, WrittenBytesOfOrdinaryTables) {
    struct Case {
        const char *name;
        QStringList columns;
        std::vector<QStringList> records;
        const char *text;
    };
    const Case cases[] = {
        {"header only", {Q("A"), Q("B")}, {}, "A;B;\r\n"},
        {"one column, one value", {Q("A")}, {{Q("x")}}, "A;\r\nx;\r\n"},
        {"ordinary values stay bare", {Q("Name"), Q("Ort")}, {{Q("Müller"), Q("Köln")}, {Q("a b"), Q("")}},
         "Name;Ort;\r\nMüller;Köln;\r\na b;;\r\n"},
        {"separator or quote gets quotes", {Q("A"), Q("B")}, {{Q("x;y"), Q("5\" wheel")}},
         "A;B;\r\n\"x;y\";\"5\"\" wheel\";\r\n"},
        {"lone line breaks become blanks; CR LF pairs are dropped on insert", {Q("A")},
         {{Q("one\ntwo\rthree\r\nfour")}}, "A;\r\none two threefour;\r\n"},
        {"header names are quoted by the same rule", {Q("a;b")}, {}, "\"a;b\";\r\n"},
    };
    for (const Case &c : cases) {
        TGridData grid;
        Fill(grid, c.columns, c.records);
        const QString path = File(QStringLiteral("out.csv"));
        ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';'))) << c.name;
        EXPECT_EQ(ReadBytes(path), Utf16Le(Q(c.text), true)) << c.name;
    }
}

TEST_F(GridText, MarkedOnlyAndTypedValues) {
    TGridData grid;
    grid.AddField(QStringLiteral("Number"));
    grid.AddField(QStringLiteral("Hidden"))->Export = false;
    grid.AddField(QStringLiteral("Flag"));
    grid.AddField(QStringLiteral("Count"));
    TGridRecord *record = grid.AddRecord();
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
    ASSERT_TRUE(grid.SaveToText(path, true, QLatin1Char(';')));
    EXPECT_EQ(ReadBytes(path), Utf16Le(Q("Number;Flag;Count;\r\n4000000000;Ja;-7;\r\n65535;Nein;;\r\n"), true));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(',')));
    EXPECT_EQ(ReadBytes(path),
              Utf16Le(Q("Number,Hidden,Flag,Count,\r\n4000000000,secret,Ja,-7,\r\n65535,,Nein,,\r\n"), true));
}

TEST_F(GridText, QuotedValuesComeBackAsOneCell) {
    const QString comment = Q("Fast; \"very\" fast\nnew line, and more");
    TGridData grid;
    Fill(grid, {Q("Name"), Q("Bemerkung"), Q("Ort")}, {{Q("Meier"), comment, Q("Köln")}, {Q("\"Q\""), Q(""), Q("x")}});
    const QString path = File(QStringLiteral("round.csv"));
    ASSERT_TRUE(grid.SaveToText(path, false, QLatin1Char(';')));

    TGridData back;
    ASSERT_TRUE(back.LoadFromText(path, false, QLatin1Char(';')));
    ASSERT_EQ(back.GetFieldCount(), 3);
    ASSERT_EQ(back.GetRecordCount(), 2);
    EXPECT_EQ(back.GetRecord(0)->GetField(1)->AsString(), Q("Fast; \"very\" fast new line, and more"));
    EXPECT_EQ(back.GetRecord(0)->GetField(2)->AsString(), Q("Köln"));
    // A value made of quotes keeps them in the file and in the grid.
    EXPECT_EQ(back.GetRecord(1)->GetField(0)->Value.toString(), Q("\"Q\""));
    EXPECT_EQ(back.GetRecord(1)->GetField(2)->AsString(), Q("x"));
}

TEST_F(GridText, PythonCsvReadsTheSameCells) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    const std::vector<QStringList> records = {
        {Q("Meier"), Q("Fast; \"very\" fast\nsecond line"), Q("Köln")},
        {Q("Ünal"), Q(""), Q("a,b")},
        {Q("\"quoted\""), Q("x\"y"), Q("Straße €")},
    };
    TGridData grid;
    Fill(grid, {Q("Name"), Q("Bemerkung;Notiz"), Q("Ort")}, records);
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
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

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
    EXPECT_EQ(decode(lines[0]), (QStringList{Q("Name"), Q("Bemerkung;Notiz"), Q("Ort"), Q("")}));
    for (size_t i = 0; i < records.size(); ++i) {
        QStringList expected = records[i];
        expected[1].replace(u'\n', u' ');
        expected << QString();
        EXPECT_EQ(decode(lines[static_cast<int>(i) + 1]), expected) << i;
    }
}

TEST_F(GridText, AFailedWriteLeavesTheOlderFile) {
    TGridData grid;
    Fill(grid, {Q("A")}, {{Q("new")}});
    // A folder that does not exist: false with the cause, nothing created.
    const QString nowhere = File(QStringLiteral("no/such/folder/out.csv"));
    EXPECT_FALSE(grid.SaveToText(nowhere, false, QLatin1Char(';')));
    EXPECT_TRUE(grid.LastError().contains(QStringLiteral("out.csv"))) << grid.LastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    // A folder that refuses writes: the older file stays as it was.
    const QString folder = File(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/out.csv");
    ASSERT_TRUE(WriteBytes(path, QByteArray("old export")));
    TReadOnlyFolder readOnly;
    if (!readOnly.Set(folder))
        GTEST_SKIP() << readOnly.Why().toStdString();
    EXPECT_FALSE(grid.SaveToText(path, false, QLatin1Char(';')));
    EXPECT_FALSE(grid.LastError().isEmpty());
    readOnly.Release();
    EXPECT_EQ(ReadBytes(path), QByteArray("old export"));
}
