// Values that table files must carry unchanged: texts holding the
// characters of XML markup in an XML table file (read by any XML reader
// and by the program's own import, while older files keep reading as
// before), and a track's lock time in a CSV or Excel file, which is shown
// in seconds.

#include "CsvImportFixture.h"
#include "ExportFixture.h"

#include "model/Host.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"
#include "model/User.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>

#include <gtest/gtest.h>

namespace exportvalues {

// Texts with every character XML gives a meaning to, and the program's own
// older escape codes as plain text.
const QStringList &MarkupTexts()
{
    static const QStringList texts{
        QStringLiteral("Fish & Chips"),
        QStringLiteral("a<b>c \"quoted\" 'single'"),
        QStringLiteral("R&amp;D &lt;x&gt;"),
        QStringLiteral("@3C @40 @22 @3E mail@3Cexample.org"),
        QStringLiteral("&#65; ]]> <![CDATA[x]]>"),
        QStringLiteral("a@b.de & <c@d.de>"),
        // A tab first and a blank last, which a reader trims from the text
        // as it stands in the file.
        QStringLiteral("\tTab first, blank last "),
    };
    return texts;
}

// Python's own XML reader: whether the file is well-formed, and the texts
// of the element of that name in every record, one line each (as JSON
// strings, so that any character shows).
::testing::AssertionResult PythonReads(const QString &file, const QString &element, QStringList &values)
{
    const QString script = QStringLiteral(
        "import sys, json, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "for record in root:\n"
        "    e = record.find(sys.argv[2])\n"
        "    text = e.text if e is not None and e.text is not None else ''\n"
        "    sys.stdout.buffer.write(json.dumps(text, ensure_ascii=False).encode('utf-8') + b'\\n')\n");
    QByteArray output;
    const int code = RunTool(SystemPython(), {QStringLiteral("-c"), script, file, element}, &output);
    if (code != 0)
        return ::testing::AssertionFailure() << "python3 cannot read " << file.toStdString() << ":\n"
                                             << output.toStdString();
    values.clear();
    for (const QByteArray &line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // One JSON string per line.
        const QJsonDocument json = QJsonDocument::fromJson("[" + line.trimmed() + "]");
        if (!json.isArray() || json.array().size() != 1 || !json.array().at(0).isString())
            return ::testing::AssertionFailure() << "not a JSON string: " << line.toStdString();
        values << json.array().at(0).toString();
    }
    return ::testing::AssertionSuccess();
}

QStringList StoredLastNames(TImportProgram &program)
{
    QStringList names = QueryRowLines(program.Engine(), QStringLiteral("SELECT last_name FROM users WHERE visible = 1"));
    names.sort();
    return names;
}

TEST_F(TExportFixture, XmlTableFileHoldsMarkupCharactersForAnyReaderAndTheImport)
{
    // The last names of the visible persons become the texts.
    int given = 0;
    TQOR_UserList &users = program.MasterData().Users();
    for (int i = 0; i < users.Count() && given < int(MarkupTexts().size()); ++i) {
        TQOR_User &person = *users.Item(i);
        if (!person.GetVisible())
            continue;
        person.SetLastName(MarkupTexts()[given++]);
        person.Update();
    }
    ASSERT_EQ(given, int(MarkupTexts().size()));
    program.ReloadMasterData();
    const QStringList expected = StoredLastNames(program);

    ASSERT_TRUE(program.RunTableExport(ExportFormat::kXml, ExportKind::kPersons)) << program.LastError().toStdString();
    const QString file = FindResultFile(program.ExportFolder(), QStringLiteral("XML Export"));
    ASSERT_FALSE(file.isEmpty());

    // Any XML reader reads the file, value for value.
    QStringList read;
    ASSERT_TRUE(PythonReads(file, QStringLiteral("last_name"), read));
    read.sort();
    EXPECT_EQ(read, expected) << Joined(read) << "\n" << Joined(expected);

    // So does the program's own import, into a fresh program folder.
    TExportProgram fresh;
    fresh.AddNamesOf(program.MasterData(), false);
    fresh.ReloadMasterData();
    ASSERT_TRUE(fresh.ImportFile(file, ImportKind::kXml));
    EXPECT_EQ(StoredLastNames(fresh), expected) << Joined(StoredLastNames(fresh));
}

TEST(ExportRoundTripValues, OlderXmlTableFilesReadAsBefore)
{
    // The program's older writer: "<" as "@3C", an "@" before a code as
    // "@40", "&" and ">" as they are, and a declaration naming UTF-8.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<users>\r\n"
        "  <DataRecord>\r\n    <key>1</key>\r\n    <last_name>a@3Cb > c</last_name>\r\n"
        "    <first_name>R&D</first_name>\r\n  </DataRecord>\r\n"
        "  <DataRecord>\r\n    <key>2</key>\r\n    <last_name>x@403Cy</last_name>\r\n"
        "    <first_name>Tom &amp; Jerry</first_name>\r\n  </DataRecord>\r\n</users>\r\n");
    TExportProgram program;
    const QString file = program.Root() + QStringLiteral("Import/older.xml");
    QDir().mkpath(QFileInfo(file).path());
    WriteTestFile(file, TextCodec::ToUtf16Le(text, true));
    ASSERT_TRUE(program.ImportFile(file, ImportKind::kXml));
    QStringList rows = QueryRowLines(program.Engine(), QStringLiteral("SELECT last_name, first_name FROM users"));
    rows.sort();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("a<b > c|R&D"), QStringLiteral("x@3Cy|Tom & Jerry")}));
}

TEST_F(TExportFixture, ArchiveGivesBackTextsThatLookLikeEntities)
{
    // The archive's documents are written in the program's own form, where
    // "&" is an ordinary character: such a text is what was stored, with the
    // blanks and control characters at its ends.
    const QStringList texts{QStringLiteral("Tom &amp; Jerry"), QStringLiteral("&lt;x&gt;"),
                            QStringLiteral("&#65;&#x42; &quot;q&quot; &apos;"), QStringLiteral("R&D <x> & @3C")};
    // Blanks and control characters at either end of a text, and the codes
    // that stand for them in the document as plain text.
    const std::pair<QString, QString> ends[] = {
        {QStringLiteral("\t"), QString()},
        {QString(), QStringLiteral("\t")},
        {QStringLiteral("\x01"), QStringLiteral(" \x01")},
        {QStringLiteral("@09 "), QStringLiteral(" @20")},
    };
    TCore_MasterData &data = program.MasterData();
    ASSERT_GE(data.Clubs().Count(), 1);
    ASSERT_GE(data.Users().Count(), int(texts.size()));
    for (int i = 0; i < int(texts.size()); ++i)
        ASSERT_TRUE(PopulatedPersons()[size_t(i)].visible && !PopulatedPersons()[size_t(i)].sections.empty());
    data.Clubs().Item(0)->SetName(texts[0] + QStringLiteral(" \x02"));
    data.Clubs().Item(0)->Update();
    for (int i = 0; i < int(texts.size()); ++i) {
        data.Users().Item(i)->SetStreet(ends[i].first + texts[i] + ends[i].second);
        data.Users().Item(i)->SetLastName(texts[i] + QStringLiteral(" %1").arg(i));
        data.Users().Item(i)->Update();
    }
    program.ReloadMasterData();
    const QString clubs = QStringLiteral("SELECT clubname FROM clubs");
    // The persons that got the texts (each registered in a section).
    const QString persons =
        QStringLiteral("SELECT last_name, address_street_nr FROM users WHERE address_street_nr NOT LIKE 'Haupt%'");
    QStringList expectedClubs = QueryRowLines(program.Engine(), clubs);
    QStringList expectedPersons = QueryRowLines(program.Engine(), persons);
    expectedClubs.sort();
    expectedPersons.sort();
    ASSERT_EQ(expectedPersons.size(), texts.size());

    auto job = program.MasterDataJob();
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    const QString archive = FindResultFile(program.ExportFolder(), QStringLiteral("QOR MasterData Export"));
    ASSERT_FALSE(archive.isEmpty());

    TExportProgram fresh;
    ASSERT_TRUE(fresh.ImportFile(archive));
    QStringList gotClubs = QueryRowLines(fresh.Engine(), clubs);
    QStringList gotPersons = QueryRowLines(fresh.Engine(), persons);
    gotClubs.sort();
    gotPersons.sort();
    EXPECT_EQ(gotClubs, expectedClubs) << Joined(gotClubs);
    EXPECT_EQ(gotPersons, expectedPersons) << Joined(gotPersons);
}

// ---- Times of an event ------------------------------------------------------------------

// The times a heat and its passings carry: the decoder's time at the heat
// start (64 bits) and the time stamps with their fractions of a second. An
// event exported and imported into a fresh program folder gives back each
// value as it was stored. The values are the test's own, set on the stored
// rows; rows come back in the order they were exported (table order).
TEST_F(TExportFixture, EventArchiveGivesBackDecoderTimesAndFractionsOfASecond)
{
    program.StoreEvent();
    TSqliteDb &db = program.Engine().GetDatabase();
    const QDateTime day(QDate(2026, 5, 16), QTime(9, 0));
    // Per table: the column and the values set, in key order.
    QStringList heatTimes, heatStarts, lapStamps;
    {
        QList<int64_t> keys;
        TSqliteStatement rows = db.Prepare(QStringLiteral("SELECT \"key\" FROM heat_data ORDER BY \"key\""));
        while (rows.Step())
            keys << rows.ColumnInt(0);
        ASSERT_GE(keys.size(), 4);
        for (int i = 0; i < int(keys.size()); ++i) {
            // Whole and odd values, one past 32 bits, one of 0.
            const int64_t decoderTime = i == 0 ? 0 : (i % 2 ? int64_t(5000000123) + i : int64_t(86399999) - i);
            // With and without a fraction of a second.
            const QDateTime start = day.addMSecs(i * 601001 + (i % 3 == 0 ? 0 : 7 * i));
            TSqliteStatement set = db.Prepare(
                QStringLiteral("UPDATE heat_data SET decodertime = ?1, starttime = ?2 WHERE \"key\" = ?3"));
            set.BindInt(1, decoderTime).BindDateTime(2, start).BindInt(3, keys[i]);
            set.Execute();
            heatTimes << QString::number(decoderTime);
            heatStarts << start.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
        }
    }
    {
        QList<int64_t> keys;
        TSqliteStatement rows = db.Prepare(QStringLiteral("SELECT \"key\" FROM laps ORDER BY \"key\""));
        while (rows.Step())
            keys << rows.ColumnInt(0);
        ASSERT_GE(keys.size(), 10);
        for (int i = 0; i < int(keys.size()); ++i) {
            const QDateTime stamp = day.addMSecs(int64_t(i) * 20357 + (i % 4 == 0 ? 0 : 1 + (i * 37) % 999));
            TSqliteStatement set = db.Prepare(QStringLiteral("UPDATE laps SET receiving_time = ?1 WHERE \"key\" = ?2"));
            set.BindDateTime(1, stamp).BindInt(2, keys[i]);
            set.Execute();
            lapStamps << stamp.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
        }
    }

    auto job = program.EventJob(false);
    ASSERT_TRUE(program.RunExport(*job)) << program.LastError().toStdString();
    const QString archive = FindResultFile(program.ExportFolder(), QStringLiteral("QOR Event Export"));
    ASSERT_FALSE(archive.isEmpty());

    TExportProgram fresh;
    ASSERT_TRUE(fresh.ImportFile(archive));
    TSqliteDb &imported = fresh.Engine().GetDatabase();
    const auto column = [&imported](const QString &sql, bool dateTime) {
        QStringList values;
        TSqliteStatement rows = imported.Prepare(sql);
        while (rows.Step()) {
            values << (dateTime ? rows.ColumnDateTime(0).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"))
                                : QString::number(rows.ColumnInt(0)));
        }
        return values;
    };
    EXPECT_EQ(column(QStringLiteral("SELECT decodertime FROM heat_data ORDER BY \"key\""), false), heatTimes);
    EXPECT_EQ(column(QStringLiteral("SELECT starttime FROM heat_data ORDER BY \"key\""), true), heatStarts);
    EXPECT_EQ(column(QStringLiteral("SELECT receiving_time FROM laps ORDER BY \"key\""), true), lapStamps);
}

// ---- Lock time --------------------------------------------------------------------------

struct TLockTimeCase {
    const char *name;
    int format;
};

class LockTimeRoundTrip : public ::testing::TestWithParam<TLockTimeCase> {};

// Lock times in milliseconds: whole seconds, fractions, and whole seconds
// of 50 and more (which a bare whole number would name in milliseconds).
const std::vector<uint16_t> &LockTimes()
{
    static const std::vector<uint16_t> times{30000, 2500, 10000, 12250, 55000, 65535, 500};
    return times;
}

QStringList StoredLockTimes(TImportProgram &program)
{
    return QueryRowLines(program.Engine(), QStringLiteral("SELECT t.track_name, g.off_time FROM g_scheme g "
                                                      "JOIN track t ON t.\"key\" = g.track_id ORDER BY 1"));
}

TEST_P(LockTimeRoundTrip, TrackFileShowsSecondsAndTheImportReadsThemBack)
{
    const TLockTimeCase &kind = GetParam();
    TExportProgram program;
    const uint32_t host = program.Add<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("RC Nord")); });
    for (size_t i = 0; i < LockTimes().size(); ++i) {
        const uint32_t track = program.Add<TQOR_Track>([&](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(QStringLiteral("Track %1").arg(i));
        });
        program.Add<TQOR_G_Scheme>([&](TQOR_G_Scheme &s) {
            s.SetTrackId(track);
            s.SetOffTime(LockTimes()[i]);
        });
    }
    program.ReloadMasterData();
    const QStringList stored = StoredLockTimes(program);
    ASSERT_EQ(stored.size(), qsizetype(LockTimes().size()));

    ASSERT_TRUE(program.RunTableExport(kind.format, ExportKind::kTracks)) << program.LastError().toStdString();
    const QString file = program.Manager().ExportFactory().ResultFile;
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // The column under "Lock time (s)" holds seconds.
    TGridData read(&program.texts);
    ASSERT_TRUE(kind.format == ExportFormat::kCsv ? read.LoadFromText(file, false, u';') : read.LoadFromExcel(file));
    int column = -1;
    for (int c = 0; c < read.GetFieldCount(); ++c) {
        if (read.GetFieldName(c) == QStringLiteral("Lock time (s)"))
            column = c;
    }
    ASSERT_GE(column, 0);
    QStringList shown;
    for (int r = 0; r < read.GetRecordCount(); ++r)
        shown << read.GetRecord(r)->GetField(column)->AsString();
    shown.sort();
    // A text file marks whole seconds of 50 and more with ".0"; a sheet
    // holds numbers, which show no decimals when they have none.
    const QString fiftyFive = kind.format == ExportFormat::kCsv ? QStringLiteral("55.0") : QStringLiteral("55");
    QStringList expectedShown{QStringLiteral("0.5"), QStringLiteral("10"), QStringLiteral("12.25"),
                              QStringLiteral("2.5"), QStringLiteral("30"), fiftyFive,
                              QStringLiteral("65.535")};
    expectedShown.sort();
    EXPECT_EQ(shown, expectedShown) << Joined(shown);
    if (kind.format == ExportFormat::kExcel) {
        // Every cell of the column is a number cell, as a spreadsheet
        // program reads it (xlrd: cell type 2 is a number).
        const QString script = QStringLiteral(
            "import sys, xlrd\n"
            "sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)\n"
            "column = int(sys.argv[2])\n"
            "for r in range(1, sheet.nrows):\n"
            "    cell = sheet.cell(r, column)\n"
            "    print(cell.ctype, repr(cell.value))\n");
        QByteArray output;
        ASSERT_EQ(RunTool(SystemPython(), {QStringLiteral("-c"), script, file, QString::number(column)}, &output), 0)
            << output.toStdString();
        const QList<QByteArray> lines = output.trimmed().split('\n');
        EXPECT_EQ(lines.size(), qsizetype(LockTimes().size())) << output.toStdString();
        for (const QByteArray &line : lines)
            EXPECT_TRUE(line.startsWith("2 ")) << "not a number cell: " << line.toStdString();
    }

    // Imported into a fresh program, every lock time is what it was.
    TExportProgram fresh;
    fresh.Add<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("RC Nord")); });
    fresh.ReloadMasterData();
    TDataImport job = TableJob(file, kind.format == ExportFormat::kCsv ? ImportKind::kCsv : ImportKind::kExcel,
                               CsvDataKind::kTracks);
    ASSERT_TRUE(fresh.Manager().PrepareImport(&job)) << fresh.Manager().Factory().PrepareError().toStdString();
    FieldMatching::AutoMatch(fresh.Manager().Factory().Grid().Columns(), fresh.Manager().Factory().Grid().Matches());
    ASSERT_TRUE(fresh.Manager().RunImport(&job)) << fresh.Manager().LastError().toStdString();
    EXPECT_EQ(StoredLockTimes(fresh), stored) << Joined(StoredLockTimes(fresh));
}

INSTANTIATE_TEST_SUITE_P(Formats, LockTimeRoundTrip,
                         ::testing::Values(TLockTimeCase{"Csv", ExportFormat::kCsv},
                                           TLockTimeCase{"Excel", ExportFormat::kExcel}),
                         [](const ::testing::TestParamInfo<TLockTimeCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace exportvalues
