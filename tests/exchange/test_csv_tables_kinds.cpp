// CSV imports of the small master-data tables (clubs, teams, organisers,
// associations, sections, tracks, countries, frequencies), run the way the
// import wizard runs them: the data manager prepares the file, every column
// is paired with its field, RunImport merges the rows in one transaction.

#include "CsvImportFixture.h"

#include "model/Block.h"
#include "model/Club.h"
#include "model/Frequency.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"

#include <QString>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The merge modes of the wizard.
namespace Mode {
// As the outcomes below show, kInsert adds new rows and leaves stored ones alone, kUpdate changes
// stored rows and skips new ones, kBoth does the two together, and kDelete removes the stored rows
// the file names and adds nothing.
constexpr int kInsert = 0;
constexpr int kUpdate = 1;
constexpr int kBoth = 2;
constexpr int kDelete = 3;
} // namespace Mode

// The expected values in the tests are filled in by position, so the order of these fields
// matters: {1, 0, 0, 0, 1} means one row inserted and one existing row skipped.
struct TTableCounters {
    int inserted = 0;
    int updated = 0;
    int deleted = 0;
    int skippedNew = 0;
    int skippedExisting = 0;
};

// The status texts from the first one of the row routine on (the factory
// shows its own before), that many.
QStringList RoutineStatuses(const QStringList &statuses, const QString &first, int count)
{
    // A missing first text gives an empty list, and mid() returns fewer texts when the list ends
    // early. Either way the comparison in the test fails with readable output.
    const qsizetype at = statuses.indexOf(first);
    return at < 0 ? QStringList() : statuses.mid(at, count);
}

// Names each counter for the failure message, as the comparisons are made with EXPECT_TRUE, which
// by itself would print just "false".
std::string Show(const TTableCounters &c)
{
    return QStringLiteral("inserted %1, updated %2, deleted %3, skipped new %4, skipped existing %5")
        .arg(c.inserted)
        .arg(c.updated)
        .arg(c.deleted)
        .arg(c.skippedNew)
        .arg(c.skippedExisting)
        .toStdString();
}

TTableCounters TableCountersOf(TImportFactory &chain)
{
    // Listed in the field order of TTableCounters; two swapped entries would still compile.
    return {chain.Inserted, chain.Updated, chain.Deleted, chain.SkippedNew, chain.SkippedExisting};
}

bool operator==(const TTableCounters &a, const TTableCounters &b)
{
    return a.inserted == b.inserted && a.updated == b.updated && a.deleted == b.deleted &&
           a.skippedNew == b.skippedNew && a.skippedExisting == b.skippedExisting;
}

// One table kind: a stored row, a file with that row changed and a new
// one, and how the table reads (one line per row, in key order).
struct TKindCase {
    // Becomes the last part of the test name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char *name;
    int dataKind;
    // Must leave exactly one row in the table: the test sets a sync key right after it and expects
    // one affected row.
    std::function<void(TCsvImportProgram &)> store;
    // The header first, then the line for the stored row, then the new one. Two data lines are
    // what the expected Processed count of 2 rests on.
    QStringList lines;
    // Ordered by key, so the stored row reads before the row the import adds.
    const char *sql;
    const char *stored;  // the stored row as it was
    const char *changed; // the stored row after an update
    const char *added;   // the new row
    // Put into the SQL text as it stands, so it must be a plain table name.
    const char *table;   // whose sync keys the run resets
    // In the order the run reports them. The first one also marks where the comparison of status
    // texts begins.
    QStringList resets;  // the status texts of those resets
};

// The outcome of each merge mode over the same file.
struct TModeOutcome {
    int mode;
    // Only the expected rows differ from table to table, so they are built from the case. The
    // lambdas in kModes capture nothing, which is what lets them convert to this function pointer.
    QStringList (*rows)(const TKindCase &);
    // The same for each table kind, because every file has one stored and one new row.
    TTableCounters counters;
};

// The two data rows are accounted for in each mode. With kUpdate, for example, the stored row
// counts as updated and the new one as skipped new, which makes {0, 1, 0, 1, 0}.
const TModeOutcome kModes[] = {
    {Mode::kInsert, [](const TKindCase &k) { return QStringList{k.stored, k.added}; }, {1, 0, 0, 0, 1}},
    {Mode::kUpdate, [](const TKindCase &k) { return QStringList{k.changed}; }, {0, 1, 0, 1, 0}},
    {Mode::kBoth, [](const TKindCase &k) { return QStringList{k.changed, k.added}; }, {1, 1, 0, 0, 0}},
    {Mode::kDelete, [](const TKindCase &) { return QStringList{}; }, {0, 0, 1, 1, 0}},
};

class CsvTableKinds : public ::testing::TestWithParam<TKindCase> {};

// Each mode gets a program of its own, so the rows one mode adds or deletes cannot affect the
// next.
TEST_P(CsvTableKinds, EachMergeModeOverAStoredAndANewRow)
{
    const TKindCase &kind = GetParam();
    for (const TModeOutcome &outcome : kModes) {
        SCOPED_TRACE("merge mode " + std::to_string(outcome.mode));
        TCsvImportProgram program;
        kind.store(program);
        {
            // A sync key left by an earlier import: the run starts by resetting it.
            TQueryGuard query(program.Engine());
            query->SetSQL(QStringLiteral("UPDATE ") + QString::fromLatin1(kind.table) +
                          QStringLiteral(" SET sync_key = 7"));
            // One affected row also confirms that the store function wrote a single row.
            ASSERT_EQ(query->ExecSQL(), 1);
        }
        // The row went into the database behind the loaded services, so these are reloaded and the
        // manager is dropped before the chain is used. The status callback is set after that, on
        // the chain the import then runs with.
        program.ReloadServices();
        program.DropManager();
        QStringList statuses;
        program.Chain().OnStatus = [&statuses](const QString &text) { statuses << text; };
        const QString sql = QString::fromLatin1(kind.sql);
        // Fixes the starting point, so that a difference found later is due to the import.
        ASSERT_EQ(ShowRows(program.Rows(sql)), kind.stored);
        const QString file = program.WriteCsv(QStringLiteral("table.csv"), kind.lines);

        TDataImport job = TableJob(file, ImportKind::kCsv, kind.dataKind, outcome.mode);
        int paired = 0;
        ASSERT_TRUE(program.Import(job, &paired));
        // A column without a field would not be imported. Checking the pairing separately tells
        // this apart from a fault in the merge.
        EXPECT_EQ(paired, program.Grid().GetFieldCount()) << "a column of the file found no field";

        QStringList expected;
        for (const QString &row : outcome.rows(kind))
            expected << row;
        EXPECT_EQ(ShowRows(program.Rows(sql)), ShowRows(expected));
        const TTableCounters counters = TableCountersOf(program.Chain());
        EXPECT_TRUE(counters == outcome.counters) << Show(counters);
        EXPECT_EQ(program.Chain().Processed, 2);
        // Takes one text more than there are resets: the import message must follow directly after
        // the last reset, with nothing in between.
        EXPECT_EQ(ShowRows(RoutineStatuses(statuses, kind.resets.value(0), int(kind.resets.size()) + 1)),
                  ShowRows(QStringList(kind.resets) << QStringLiteral("Importing CSV Data...")));
        // In this mode the stored row is skipped, so only the reset at the start can have turned
        // its sync key from 7 into 0. DISTINCT gives a single "0" only if the stored and the added
        // row both have it.
        if (outcome.mode == Mode::kInsert) {
            EXPECT_EQ(ShowRows(program.Rows(QStringLiteral("SELECT DISTINCT sync_key FROM ") +
                                            QString::fromLatin1(kind.table))),
                      "0");
        }
    }
}

// The initial "RCM" is the one cell the changed line of the file shares with this row. Name,
// location and flag all differ, and the update is expected to replace all three.
void StoreClub(TCsvImportProgram &program)
{
    program.Add<TQOR_Club>([](TQOR_Club &club) {
        club.SetInitial(QStringLiteral("RCM"));
        club.SetName(QStringLiteral("RC Muenchen"));
        club.SetLocation(QStringLiteral("Muenchen"));
        club.SetZovov(true);
    });
}

// The file leaves the number of this team empty. The update moves the team to Kiel and keeps the
// 4, so an empty cell does not erase the stored number.
void StoreTeam(TCsvImportProgram &program)
{
    program.Add<TQOR_Team>([](TQOR_Team &team) {
        team.SetName(QStringLiteral("Blue Racing"));
        team.SetLocation(QStringLiteral("Hamburg"));
        team.SetNumber(4);
    });
}

// No contact is set, so the stored row ends in an empty value that the update fills with "Hans".
void StoreHost(TCsvImportProgram &program)
{
    program.Add<TQOR_Host>([](TQOR_Host &host) {
        host.SetName(QStringLiteral("RC Arena"));
        host.SetLocation(QStringLiteral("Bremen"));
    });
}

// Initial and name are the same in the file; the location alone changes, from Kassel to Fulda.
void StoreAssociation(TCsvImportProgram &program)
{
    program.Add<TQOR_Block>([](TQOR_Block &block) {
        block.SetInitial(QStringLiteral("DMC"));
        block.SetName(QStringLiteral("Deutscher Modellclub"));
        block.SetLocation(QStringLiteral("Kassel"));
    });
}

// The file repeats the code "E10" with another name. The licence flag is not set here and reads 0
// until the "Ja" of the file makes it 1.
void StoreSection(TCsvImportProgram &program)
{
    program.Add<TQOR_Section>([](TQOR_Section &section) {
        section.SetName(QStringLiteral("Elektro Touring"));
        section.SetCode(QStringLiteral("E10"));
    });
}

// The file has the same name with "AU" and an empty second code: code1 changes from "AT" to "AU",
// while "AUT" stays.
void StoreCountry(TCsvImportProgram &program)
{
    program.Add<TQOR_Country>([](TQOR_Country &country) {
        country.SetName(QStringLiteral("Austria"));
        country.SetCode1(QStringLiteral("AT"));
        country.SetCode2(QStringLiteral("AUT"));
    });
}

// The file repeats the frequency 40665 with another channel, and the update turns channel 61 into
// 62 on the same row instead of adding a second one.
void StoreFrequency(TCsvImportProgram &program)
{
    program.Add<TQOR_Frequency>([](TQOR_Frequency &frequency) {
        frequency.SetChannel(61);
        frequency.SetFrequency(40665);
    });
}

// The cells cover several spellings: "-" is read as 0, "1" and "Ja" as 1, and the unreadable
// mirror frequency "x" as 0. The umlauts check that the text of the file arrives unchanged in the
// table.
INSTANTIATE_TEST_SUITE_P(
    CsvTables, CsvTableKinds,
    ::testing::Values(
        TKindCase{"Clubs", CsvDataKind::kClubs, StoreClub,
                  {"clubinitial;clubname;clubort;zovov", "RCM;RC München;Muenchen-Ost;-", "MSC;MSC Berlin;Berlin;1"},
                  "SELECT clubinitial, clubname, clubort, zovov FROM clubs ORDER BY key",
                  "RCM|RC Muenchen|Muenchen|1", "RCM|RC München|Muenchen-Ost|0", "MSC|MSC Berlin|Berlin|1", "clubs",
                  {"Resetting Club SyncKeys..."}},
        TKindCase{"Teams", CsvDataKind::kTeams, StoreTeam,
                  {"name;location;number", "Blue Racing;Kiel;", "Red Devils;Köln;7"},
                  "SELECT name, location, number FROM team ORDER BY key", "Blue Racing|Hamburg|4",
                  "Blue Racing|Kiel|4", "Red Devils|Köln|7", "team", {"Resetting Team SyncKeys..."}},
        TKindCase{"Hosts", CsvDataKind::kHosts, StoreHost,
                  {"name;ort;kontakt", "RC Arena;Bremen-Nord;Hans", "Offroad Park;Erfurt;"},
                  "SELECT name, ort, kontakt FROM host ORDER BY key", "RC Arena|Bremen|", "RC Arena|Bremen-Nord|Hans",
                  "Offroad Park|Erfurt|", "host", {"Resetting Host SyncKeys..."}},
        TKindCase{"Associations", CsvDataKind::kAssociations, StoreAssociation,
                  {"initial;name;location", "DMC;Deutscher Modellclub;Fulda", "ÖMV;Österreichischer Verband;Wien"},
                  "SELECT initial, name, location FROM association ORDER BY key",
                  "DMC|Deutscher Modellclub|Kassel", "DMC|Deutscher Modellclub|Fulda",
                  "ÖMV|Österreichischer Verband|Wien", "association", {"Resetting Block SyncKeys..."}},
        TKindCase{"Sections", CsvDataKind::kSections, StoreSection,
                  {"section_code;section_name;lic_required", "E10;Elektro Tourenwagen;Ja", "V8;Verbrenner 1:8;0"},
                  "SELECT section_code, section_name, lic_required FROM sections ORDER BY key",
                  "E10|Elektro Touring|0", "E10|Elektro Tourenwagen|1", "V8|Verbrenner 1:8|0", "sections",
                  {"Resetting Section SyncKeys..."}},
        TKindCase{"Countries", CsvDataKind::kCountries, StoreCountry,
                  {"name;code1;code2", "Austria;AU;", "Schweiz;CH;SUI"},
                  "SELECT name, code1, code2 FROM country_code ORDER BY key", "Austria|AT|AUT", "Austria|AU|AUT",
                  "Schweiz|CH|SUI", "country_code", {"Resetting Country SyncKeys..."}},
        TKindCase{"Frequencies", CsvDataKind::kFrequencies, StoreFrequency,
                  {"channel;frequency;mirror_frequency_up", "62;40665;40700", "63;40685;x"},
                  "SELECT channel, frequency, mirror_frequency_up FROM frequency ORDER BY key", "61|40665|0",
                  "62|40665|40700", "63|40685|0", "frequency", {"Resetting Frequency SyncKeys..."}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Sections and their rules --------------------------------------------------------------

TEST(CsvSections, SectionIsBoundToItsRuleByNameInAnyCase)
{
    TCsvImportProgram program;
    // The key is kept because the section must end up with exactly this rule. The second rule
    // makes sure that the binding is a choice by name and not simply the only rule there is.
    const uint32_t rule = program.Add<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("EFRA Touring")); });
    program.Add<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("Offroad")); });
    // Makes the rules just added known to the import, which looks them up by name.
    program.ReloadServices();
    program.DropManager();
    // The first rule cell differs from the stored name in case and has blanks around it, and it
    // must still be found. An unknown rule does not reject the row: section V8 is stored with
    // rule_id 0.
    const QString file = program.WriteCsv(QStringLiteral("sections.csv"),
                                          {QStringLiteral("section_code;section_name;rule_id"),
                                           QStringLiteral("E10;Elektro;  efra TOURING "),
                                           QStringLiteral("V8;Verbrenner;No such rule")});
    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kSections, Mode::kBoth));
    EXPECT_EQ(ShowRows(program.Rows(QStringLiteral("SELECT section_code, rule_id FROM sections ORDER BY key"))),
              ShowRows({QStringLiteral("E10|%1").arg(rule), QStringLiteral("V8|0")}));
}

// ---- Tracks and their schemes --------------------------------------------------------------

const QString kTrackHeader = QStringLiteral(
    "host_id;track_name;track_length;off_time;start_delay;freq_distance;count_first_lap_qt;count_first_lap_f");

// A program with the organiser "RC Arena" stored and known to its master data.
uint32_t StoreArena(TCsvImportProgram &program)
{
    // The key is returned because the track table holds it, while the files name the organiser by
    // its text.
    const uint32_t key = program.Add<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("RC Arena")); });
    program.ReloadServices();
    program.DropManager();
    return key;
}

QStringList StoredTracks(TCsvImportProgram &program)
{
    return program.Rows(QStringLiteral("SELECT host_id, track_name, track_length FROM track ORDER BY key"));
}

// "track name|off time|start delay|frequency distance|qt|f" of every stored
// scheme, read back through master data loaded anew.
QStringList StoredSchemes(TCsvImportProgram &program)
{
    // Drops the manager, so a test that also checks the counters has to read them from Chain()
    // before it calls this.
    program.ReloadServices();
    program.DropManager();
    QStringList schemes;
    const TQOR_G_SchemeList &list = program.MasterData().TrackSchemes();
    for (int i = 0; i < list.Count(); ++i) {
        const TQOR_G_Scheme &scheme = *list.Item(i);
        const TQOR_Track *track = program.MasterData().Hosts().FindTrack(scheme.GetTrackId());
        schemes << QStringLiteral("%1|%2|%3|%4|%5|%6")
                       .arg(track ? track->GetTrackName() : QStringLiteral("<none>"))
                       .arg(scheme.GetOffTime())
                       .arg(scheme.GetStartDelay().time().toString(QStringLiteral("HH:mm:ss")))
                       .arg(scheme.GetFreqDistance())
                       .arg(int(scheme.GetCountFirstLapQT()))
                       .arg(int(scheme.GetCountFirstLapF()));
    }
    return schemes;
}

// Stores the organiser before each test and keeps its key, which the expected track rows begin
// with.
class CsvTracks : public TCsvImportFixture {
protected:
    void SetUp() override { host = StoreArena(program); }

    QString TrackFile(const QStringList &rows)
    {
        // Puts the header in front, so the tests list just data rows, with their cells in the
        // order of kTrackHeader.
        return program.WriteCsv(QStringLiteral("tracks.csv"), QStringList{kTrackHeader} + rows);
    }
    // Builds an expected row of StoredTracks: Track("Outdoor|280") gives the organiser's key, then
    // "|Outdoor|280".
    QString Track(const char *nameAndLength) const { return QStringLiteral("%1|").arg(host) + nameAndLength; }

    uint32_t host = 0;
};

TEST_F(CsvTracks, TrackRowsCarryTheirSchemeWithItsDefaults)
{
    // The first row has all values, the second leaves the scheme cells empty and the third has odd
    // ones. "rc arena" must find "RC Arena" despite its case, and the distance -3 is stored as 0,
    // not as the 5 an empty cell gives.
    const QString file = TrackFile({QStringLiteral("RC Arena;Outdoor;280;12;00:03:30;7;1;Ja"),
                                    QStringLiteral("rc arena;Indoor;120;;;;;"),
                                    QStringLiteral("RC Arena;Carpet;90;9000;nonsense;-3;Nein;0")});
    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kTracks, Mode::kBoth));
    EXPECT_EQ(ShowRows(StoredTracks(program)),
              ShowRows({Track("Outdoor|280"), Track("Indoor|120"), Track("Carpet|90")}));
    const TTableCounters counters = TableCountersOf(program.Chain());
    // Tracks and schemes are counted separately: three rows give three tracks and three schemes,
    // six insertions in all.
    EXPECT_TRUE(counters == (TTableCounters{6, 0, 0, 0, 0})) << Show(counters);
    // 12 is read as seconds by the scheme's setter; an empty or unreadable
    // cell gives the column's default.
    EXPECT_EQ(ShowRows(StoredSchemes(program)), ShowRows({QStringLiteral("Outdoor|12000|00:03:30|7|1|1"),
                                                          QStringLiteral("Indoor|10000|00:02:00|5|0|0"),
                                                          QStringLiteral("Carpet|9000|00:02:00|0|0|0")}));
}

TEST_F(CsvTracks, UnknownHostSkipsTheRowWithoutTrackOrScheme)
{
    // The row with the unknown organiser comes first, so the test also shows that the import goes
    // on to the next row after skipping one.
    const QString file = TrackFile({QStringLiteral("Nobody's Track;Ghost;100;12;00:01:00;5;0;0"),
                                    QStringLiteral("RC Arena;Outdoor;280;12;00:03:30;7;1;1")});
    QStringList statuses;
    program.Chain().OnStatus = [&statuses](const QString &text) { statuses << text; };
    ASSERT_TRUE(program.ImportCsv(file, CsvDataKind::kTracks, Mode::kBoth));
    EXPECT_EQ(ShowRows(StoredTracks(program)), ShowRows({Track("Outdoor|280")}));
    // Counted in the table itself, where a scheme stored for the skipped track would show as a
    // second row.
    EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("g_scheme")), 1);
    const TTableCounters counters = TableCountersOf(program.Chain());
    // The skipped row counts once, not once each for track and scheme, while the good row counts
    // as two insertions. Processed counts the rows of the file, hence 2.
    EXPECT_TRUE(counters == (TTableCounters{2, 0, 0, 1, 0})) << Show(counters);
    EXPECT_EQ(program.Chain().Processed, 2);
    // Both tables have their sync keys reset, tracks before schemes, before the first row is
    // imported.
    EXPECT_EQ(ShowRows(RoutineStatuses(statuses, QStringLiteral("Resetting Track SyncKeys..."), 3)),
              ShowRows({QStringLiteral("Resetting Track SyncKeys..."), QStringLiteral("Resetting G-Scheme SyncKeys..."),
                        QStringLiteral("Importing CSV Data...")}));
    EXPECT_TRUE(program.ReadImportLog().contains(QStringLiteral("Sync Error : Track [Name: Ghost]")))
        << program.ReadImportLog().toStdString();
}

// Merge modes over a stored track with its scheme: the scheme follows its
// track, and a delete takes both.
TEST(CsvTrackModes, MergeModesOverAStoredTrackAndScheme)
{
    struct TCase {
        int mode;
        QStringList tracks; // name|length
        // In the format of StoredSchemes, beginning with the name of the track.
        QStringList schemes;
        TTableCounters counters;
    };
    // Insertions, updates and skipped stored rows count track and scheme separately, so one such
    // file row adds 2. A skipped new row adds 1, and so does a delete, although the scheme
    // disappears along with its track.
    const TCase cases[] = {
        {Mode::kInsert, {"Outdoor|280", "Indoor|120"}, {"Outdoor|12000|00:03:30|7|1|1", "Indoor|10000|00:02:00|5|0|0"},
         {2, 0, 0, 0, 2}},
        // Neither a track nor a scheme for the new row.
        {Mode::kUpdate, {"Outdoor|300"}, {"Outdoor|20000|00:02:30|5|0|0"}, {0, 2, 0, 1, 0}},
        {Mode::kBoth, {"Outdoor|300", "Indoor|120"}, {"Outdoor|20000|00:02:30|5|0|0", "Indoor|10000|00:02:00|5|0|0"},
         {2, 2, 0, 0, 0}},
        // The track goes with its scheme; the new row is skipped.
        {Mode::kDelete, {}, {}, {0, 0, 1, 1, 0}},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE("merge mode " + std::to_string(test.mode));
        TCsvImportProgram program;
        const uint32_t host = StoreArena(program);
        // The starting track and scheme are themselves made by an import, which gives them the
        // same form as any imported pair.
        const QString seed = program.WriteCsv(
            QStringLiteral("seed.csv"), {kTrackHeader, QStringLiteral("RC Arena;Outdoor;280;12;00:03:30;7;1;1")});
        ASSERT_TRUE(program.ImportCsv(seed, CsvDataKind::kTracks, Mode::kBoth));
        // The Outdoor row changes the length from 280 to 300 and the off time from 12000 to 20000.
        // Its empty distance cell puts the default 5 in place of the stored 7, so here an empty
        // cell does not keep the old value.
        const QString changed = program.WriteCsv(QStringLiteral("changed.csv"),
                                                 {kTrackHeader, QStringLiteral("RC Arena;Outdoor;300;20;00:02:30;;0;0"),
                                                  QStringLiteral("RC Arena;Indoor;120;;;;;")});
        ASSERT_TRUE(program.ImportCsv(changed, CsvDataKind::kTracks, test.mode));
        // Read before StoredSchemes drops the manager. The expected numbers cover the second
        // import alone, without the two insertions of the seed file.
        const TTableCounters counters = TableCountersOf(program.Chain());
        EXPECT_TRUE(counters == test.counters) << Show(counters);

        QStringList tracks;
        // The organiser's key is known only once the program exists, so it is put in front of the
        // expected rows here.
        for (const QString &track : test.tracks)
            tracks << QStringLiteral("%1|").arg(host) + track;
        EXPECT_EQ(ShowRows(StoredTracks(program)), ShowRows(tracks));
        EXPECT_EQ(ShowRows(StoredSchemes(program)), ShowRows(test.schemes));
        // StoredSchemes goes through the master data; the plain row count also shows that a delete
        // leaves nothing behind in the table.
        EXPECT_EQ(TableCount(program.Engine(), QStringLiteral("g_scheme")), test.schemes.size());
    }
}

} // namespace
