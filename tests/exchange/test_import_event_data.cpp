// The event data of an export archive: the held event is archived, the
// archive's event becomes a new event, and the rows of its tables come in
// with every reference renumbered to this database's keys; rows whose
// references are not found are skipped and counted.

#include "ArchiveBuilder.h"
#include "ImportFixture.h"
#include "Utf8Text.h"

#include "exchange/ImportArchive.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/LinkUp.h"
#include "model/Track.h"
#include "model/Transponder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace {

using TRow = TArchiveBuilder::TRow;
using TRows = TArchiveBuilder::TRows;

// Builds one archive row from column and text pairs. A column that is not listed is absent from
// the row, which the tests use to see what the import puts in its place.
TRow Row(std::initializer_list<std::pair<const char *, QString>> values)
{
    TRow row;
    for (const auto &[column, value] : values)
        row.emplace_back(S(column), value);
    return row;
}

// Archive cells are text, so keys held as numbers are turned into text here.
QString N(int64_t value)
{
    return QString::number(value);
}

// The archive level with the job set by hand, as the factory sets it.
class TEventImport : public TImportQORFile {
public:
    using TImportQORFile::TImportQORFile;
    // Makes the protected step callable from the tests. The job goes in by address, which is why
    // the fixture keeps it as a member. No mapping is given.
    void Use(TDataImport &job) { SetJobAndMapping(&job, nullptr); }
};

// Sync keys of the master data the archive refers to (set by the master
// data part of the same archive in a whole run).
constexpr int kSectionSync = 501;
// Used for the parent_id of section_data, which is looked up among the sections like section_id.
constexpr int kParentSync = 502;
// The archive's pilot_id columns of pilot, participant and frequency_history hold these keys of
// registrations. In laps and results, pilot_id means a row of the pilot table instead.
constexpr int kEntrySync[] = {601, 602, 603};
constexpr int kTrackSync = 701;
constexpr int kHostSync = 801;
constexpr int kSetSync = 901;
// The key the event had in the database it was exported from. Rows with another event_id belong to
// some other event, whatever their remaining references say.
constexpr int kArchiveEventKey = 77;
// Numeric text, because it ends up in the f_key column of events. A later import of the same
// archive finds its event by it.
const QString kIdentKey = S("5550001");

class EventDataImport : public TImportFixture {
protected:
    // Stores the master data that a whole run would have imported earlier, each object under the
    // sync key by which the archive refers to it. The keys of this database are kept in the
    // members for the expected values. The host comes before the track, which needs its key.
    void SetUp() override
    {
        host = program.Add<TQOR_Host>([](TQOR_Host &h) {
            h.SetName(S("MSC Nord"));
            h.SetSyncKey(kHostSync);
        });
        track = program.Add<TQOR_Track>([this](TQOR_Track &t) {
            t.SetHostId(host);
            t.SetTrackName(S("Nordring"));
            t.SetSyncKey(kTrackSync);
        });
        transponderSet = program.Add<TQOR_TransponderSet>([](TQOR_TransponderSet &s) { s.SetSyncKey(kSetSync); });
        section = program.Add<TQOR_Section>([](TQOR_Section &s) {
            s.SetName(S("Elektro 1:10"));
            s.SetSyncKey(kSectionSync);
        });
        parent = program.Add<TQOR_Section>([](TQOR_Section &s) {
            s.SetName(S("Elektro"));
            s.SetSyncKey(kParentSync);
        });
        person = program.AddUser(S("Albers"), S("Kai"));
        // Three registrations of one person in one section. They can only be told apart by their
        // sync keys, so a lookup by name or section would not pass the checks.
        for (int sync : kEntrySync) {
            entries.push_back(program.Add<TQOR_UserAdds>([&](TQOR_UserAdds &e) {
                e.SetUserId(person);
                e.SetSectionId(section);
                e.SetSyncKey(sync);
            }));
        }
        // Needed after the inserts and before the importer is made, so that the master data holds
        // the objects the references are resolved to.
        program.ReloadServices();
        arv.SetEvent(kArchiveEventKey, kIdentKey, S("Spring Cup"));
        arv.EnablePart(TArchivePart::EventData);
    }

    // Writes the archive, reads its index and runs the event data step as
    // the factory does: event tables prepared, then the step.
    void Run()
    {
        // Each run writes a file of its own, so a second Run in the same test does not overwrite
        // the first archive.
        const QString path = program.File(S("import-%1.arv").arg(++runs));
        ASSERT_TRUE(arv.Save(path));
        job = TImportProgram::Job(path);
        // A new importer for each run starts with zero counters and empty maps. It stays in the
        // member afterwards, so the tests can read its counters and MapEvent after the archive is
        // closed.
        importer = std::make_unique<TEventImport>(program.services);
        ASSERT_TRUE(importer->PrepareArchive(job));
        importer->Use(job);
        ASSERT_TRUE(importer->OpenArchive());
        // Has to come before the step: the event held so far must be dealt with and its tables
        // cleared before the new rows arrive. RunStep of the fault tests leaves this call out on
        // purpose.
        ASSERT_TRUE(importer->PrepareEventTables());
        importer->ImportEventData(MergeFlag::kInsertUpdate);
        importer->CloseArchive();
    }

    // The values of one column of the rows the SQL text selects, in order.
    QStringList Select(const QString &sql, const QVariantList &parameters = {})
    {
        // Collects one text per row, so a whole result can be compared as a list, including its
        // length.
        QStringList values;
        TBaseObject::SelectQuery(program.Engine(), sql, parameters, [&](const TNexusQuery &query) {
            QStringList fields;
            for (int i = 0; i < query.FieldCount(); ++i)
                fields << query.FieldText(i);
            // Group 3 and pilot 7 become 3|7. A field without a value leaves an empty text, so the
            // lap without a transponder number ends in a bare bar.
            values << fields.join(u'|');
            // Asks for the next row; the query goes on to its end.
            return true;
        });
        return values;
    }
    QString KeyWhere(const QString &table, const QString &condition)
    {
        // Gives a key only if exactly one row matches. No match and several matches both give an
        // empty text, so a check for not empty also proves that the row is unique.
        const QStringList keys = Select(S("SELECT key FROM %1 WHERE %2 ORDER BY key").arg(table, condition));
        return keys.size() == 1 ? keys.first() : QString();
    }
    QStringList EventsOfIdentKey(const QString &identKey)
    {
        // Returns a list and not a single key, so that the tests can show that a repeated import
        // leaves one event under this key.
        return Select(S("SELECT key FROM events WHERE f_key = ?1"), {identKey});
    }

    uint32_t host = 0, track = 0, transponderSet = 0, section = 0, parent = 0, person = 0;
    // In the order of kEntrySync: entries[1] is the database key of the registration with sync key
    // 602.
    std::vector<uint32_t> entries;
    TArchiveBuilder arv;
    // Declared before importer, so the job is destroyed after the importer that was given its
    // address.
    TDataImport job;
    std::unique_ptr<TEventImport> importer;
    int runs = 0;
};

// Two groups (a qualifying group, a B final), a pilot row with group for
// entries 601 and 602, one without group for 602 and one of an entry the
// master data does not know.
void AddGroupsAndPilots(TArchiveBuilder &arv)
{
    // The archive keys 10 and 11 are what the rows of the other tables refer to. The numbers 1 and
    // 2 are what the tests find the stored groups by.
    arv.AddTable(TArchivePart::EventData, S("groups"),
                 {Row({{"key", S("10")}, {"g_nr", S("1")}, {"g_name", S("Heat 1")}, {"g_type", S("1")},
                       {"g_f_char", S("-")}}),
                  Row({{"key", S("11")}, {"g_nr", S("2")}, {"g_type", S("2")}, {"g_f_char", S("B")},
                       {"g_sf_nr", S("1")}})});
    // Rows 31 and 32 have the same entry and group type, which lets references to 31, the row
    // without a group, be led to 32. Row 31 comes first, so its seat is not yet known when it is
    // read. Three of the four rows are stored; 33 names the unknown entry 4711 and is refused.
    arv.AddTable(TArchivePart::EventData, S("pilot"),
                 {Row({{"key", S("30")}, {"group_id", S("10")}, {"pilot_id", N(kEntrySync[0])}, {"p_pos", S("1")},
                       {"group_type", S("1")}}),
                  Row({{"key", S("31")}, {"group_id", S("0")}, {"pilot_id", N(kEntrySync[1])},
                       {"group_type", S("1")}}),
                  Row({{"key", S("32")}, {"group_id", S("10")}, {"pilot_id", N(kEntrySync[1])}, {"p_pos", S("2")},
                       {"group_type", S("1")}, {"mechanic_id", N(kEntrySync[2])}}),
                  Row({{"key", S("33")}, {"group_id", S("10")}, {"pilot_id", S("4711")}, {"group_type", S("1")}})});
}

// One archive with every event table the test cares about, most of them holding a good row and one
// whose reference leads nowhere. The checks then follow the references from table to table, and
// the counters at the end account for each row.
TEST_F(EventDataImport, RowsComeInWithReferencesRenumberedAndUnresolvedRowsSkipped)
{
    AddGroupsAndPilots(arv);
    // Heat 41 points to group 99, which the archive does not contain.
    arv.AddTable(TArchivePart::EventData, S("heat_data"),
                 {Row({{"key", S("40")}, {"group_id", S("10")}, {"h_nr", S("1")}, {"started", S("1")},
                       {"starttime", S("14.06.2025 10:15:00")}}),
                  Row({{"key", S("41")}, {"group_id", S("99")}, {"h_nr", S("1")}})});
    // Lap 50 is complete, and its decoder time of 9000000000 does not fit into 32 bits. Lap 51
    // hangs on the pilot row without group and must end up at pilot 32. Lap 52 hangs on the
    // refused pilot row 33 and lap 53 on the unknown group 99, so both are skipped.
    arv.AddTable(TArchivePart::EventData, S("laps"),
                 {Row({{"key", S("50")}, {"group_id", S("10")}, {"pilot_id", S("30")}, {"lap_nr", S("1")},
                       {"l_time", S("12345")}, {"decoder_time", S("9000000000")}, {"tx_nr", S("1000001")}}),
                  Row({{"key", S("51")}, {"group_id", S("10")}, {"pilot_id", S("31")}, {"lap_nr", S("1")}}),
                  Row({{"key", S("52")}, {"group_id", S("10")}, {"pilot_id", S("33")}, {"lap_nr", S("1")}}),
                  Row({{"key", S("53")}, {"group_id", S("99")}, {"pilot_id", S("30")}, {"lap_nr", S("2")}})});
    // The jury text carries characters that have a meaning in markup and format strings and must
    // arrive unchanged. Result 61 has a known group but an unknown pilot row.
    arv.AddTable(TArchivePart::EventData, S("results"),
                 {Row({{"key", S("60")}, {"group_id", S("10")}, {"pilot_id", S("32")}, {"r_laps", S("21")},
                       {"r_besttime", S("11987")}, {"r_jury_text", S("a <note> @ 5%s")}}),
                  Row({{"key", S("61")}, {"group_id", S("11")}, {"pilot_id", S("999")}})});
    // Row 71 differs from 70 only in its event, so the foreign event id is the sole reason to
    // refuse it.
    arv.AddTable(TArchivePart::EventData, S("linkup"),
                 {Row({{"key", S("70")}, {"event_id", N(kArchiveEventKey)}, {"section_id", N(kSectionSync)},
                       {"group_id", S("10")}, {"group_type", S("1")}}),
                  Row({{"key", S("71")}, {"event_id", S("12")}, {"section_id", N(kSectionSync)},
                       {"group_id", S("10")}, {"group_type", S("1")}})});
    // Participants refer straight to the registration by sync key, not to a pilot row. Row 81
    // fails on its section although its entry is known.
    arv.AddTable(TArchivePart::EventData, S("participant"),
                 {Row({{"key", S("80")}, {"event_id", N(kArchiveEventKey)}, {"section_id", N(kSectionSync)},
                       {"pilot_id", N(kEntrySync[0])}, {"disqualified", S("1")}, {"warnings_2", S("3")},
                       {"locked", S("1")}}),
                  Row({{"key", S("81")}, {"event_id", N(kArchiveEventKey)}, {"section_id", S("5999")},
                       {"pilot_id", N(kEntrySync[1])}})});
    // Four references in one row, each resolved in its own way: the event through the event map,
    // section and parent among the sections, and the track among the tracks.
    arv.AddTable(TArchivePart::EventData, S("section_data"),
                 {Row({{"key", S("90")}, {"event_id", N(kArchiveEventKey)}, {"section_id", N(kSectionSync)},
                       {"parent_id", N(kParentSync)}, {"track_id", N(kTrackSync)}, {"entryfee", S("25")}})});
    // Only the name and the morning time are given; the fields left out are checked against their
    // defaults below.
    arv.AddTable(TArchivePart::EventData, S("timetable"),
                 {Row({{"key", S("100")}, {"event_id", N(kArchiveEventKey)}, {"name", S("Saturday")},
                       {"morning", S("07:30:00")}})});
    // Row 111 belongs to timetable 101, which is not in the archive.
    arv.AddTable(TArchivePart::EventData, S("timetable_config"),
                 {Row({{"key", S("110")}, {"timetable_id", S("100")}, {"section_id", N(kSectionSync)},
                       {"participants", S("24")}}),
                  Row({{"key", S("111")}, {"timetable_id", S("101")}, {"section_id", N(kSectionSync)}})});
    // group_id is a reference and gets renumbered, while heat_id comes through as the plain value
    // 2.
    arv.AddTable(TArchivePart::EventData, S("timetable_item"),
                 {Row({{"key", S("120")}, {"timetable_id", S("100")}, {"section_id", N(kSectionSync)},
                       {"group_id", S("11")}, {"heat_id", S("2")}, {"applied", S("1")}})});
    Run();

    EXPECT_EQ(Select(S("SELECT count(*) FROM groups")), QStringList{S("2")});
    // Groups and pilot rows keep no archive key: they are told apart by
    // their values.
    const QString group10 = KeyWhere(S("groups"), S("g_nr = 1"));
    const QString group11 = KeyWhere(S("groups"), S("g_nr = 2"));
    ASSERT_FALSE(group10.isEmpty());
    EXPECT_EQ(Select(S("SELECT count(*) FROM pilot")), QStringList{S("3")})
        << "a pilot row of an unknown entry is skipped";
    // The position tells the two seats apart. The row without a group has no p_pos, so it matches
    // neither condition.
    const QString pilot30 = KeyWhere(S("pilot"), S("p_pos = 1"));
    const QString pilot32 = KeyWhere(S("pilot"), S("p_pos = 2"));
    ASSERT_FALSE(pilot30.isEmpty());

    // Pilot rows: entries by sync key, the group through the group map.
    EXPECT_EQ(Select(S("SELECT group_id, pilot_id, mechanic_id, p_pos FROM pilot WHERE key = ?1"), {pilot32}),
              QStringList{S("%1|%2|%3|2").arg(group10).arg(entries[1]).arg(entries[2])});
    // Comparing with a list of one also shows that heat 41 is not there.
    EXPECT_EQ(Select(S("SELECT group_id FROM heat_data")), QStringList{group10});
    EXPECT_EQ(Select(S("SELECT started FROM heat_data")), QStringList{S("1")});

    // Laps: the row of the pilot row without group goes to the seat of the
    // same entry and group type; laps of unknown pilot rows or groups stay out.
    EXPECT_EQ(Select(S("SELECT group_id, pilot_id, l_time, decoder_time, tx_nr FROM laps ORDER BY key")),
              (QStringList{S("%1|%2|12345|9000000000|1000001").arg(group10, pilot30),
                           S("%1|%2|0|0|").arg(group10, pilot32)}));
    // The single row proves both the renumbering to pilot 32 and that result 61 stayed out.
    EXPECT_EQ(Select(S("SELECT group_id, pilot_id, r_laps, r_besttime, r_jury_text FROM results")),
              QStringList{S("%1|%2|21|11987|a <note> @ 5%s").arg(group10, pilot32)});

    // The event map still answers after the step, unlike the group and pilot maps checked at the
    // end. 0 would mean that the archive's event was not mapped.
    const QString newEvent = QString::number(importer->MapEvent(kArchiveEventKey));
    EXPECT_NE(newEvent, S("0"));
    EXPECT_EQ(Select(S("SELECT event_id, section_id, group_id FROM linkup")),
              QStringList{S("%1|%2|%3").arg(newEvent).arg(section).arg(group10)})
        << "a link-up of another event is skipped";
    EXPECT_EQ(Select(S("SELECT event_id, section_id, pilot_id, disqualified, warnings_2, locked FROM participant")),
              QStringList{S("%1|%2|%3|1|3|1").arg(newEvent).arg(section).arg(entries[0])});
    EXPECT_EQ(Select(S("SELECT event_id, section_id, parent_id, track_id, entryfee FROM section_data")),
              QStringList{S("%1|%2|%3|%4|25").arg(newEvent).arg(section).arg(parent).arg(track)});

    // Timetables do keep the archive key, as their sync_key, so this one can be found directly.
    const QString timeTable = KeyWhere(S("timetable"), S("sync_key = 100"));
    // Tolerance 300, heat break 3600 and observe_breaks 1 are not in the archive; they are the
    // defaults of a new timetable.
    EXPECT_EQ(Select(S("SELECT event_id, name, p_tolerance, p_heatbreak, observe_breaks FROM timetable")),
              QStringList{S("%1|Saturday|300|3600|1").arg(newEvent)});
    EXPECT_EQ(Select(S("SELECT timetable_id, participants FROM timetable_config")),
              QStringList{S("%1|24").arg(timeTable)});
    // The background colour is likewise a default, as the archive row has none.
    EXPECT_EQ(Select(S("SELECT timetable_id, group_id, heat_id, applied, backgroundcolor FROM timetable_item")),
              QStringList{S("%1|%2|2|1|#FFFF00").arg(timeTable, group11)});

    // Every inserted row counts as inserted, every refused one as skipped;
    // the maps are gone after the step.
    EXPECT_EQ(importer->Inserted, 2 + 3 + 1 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 1);
    // In the order of the tables: one pilot row, one heat, two laps, one result, one link-up, one
    // participant and one timetable configuration, 8 in all. The link-up of the other event is
    // counted here, which differs from the frequency history.
    EXPECT_EQ(importer->SkippedExisting, 1 + 1 + 2 + 1 + 1 + 1 + 1);
    // 0 is the answer for a key that is not mapped, and both keys were mapped during the step.
    EXPECT_EQ(importer->MapGroup(10), 0u);
    EXPECT_EQ(importer->MapPilot(30), 0u);
    // The event list's listeners hear of the event only once the run
    // committed (the factory tells them), never from inside the step.
    EXPECT_FALSE(program.busListener.heard.contains(S("8/5/0")));
}

TEST_F(EventDataImport, StoredGroupTypesBecomeTheirRaceTypes)
{
    // The archive stores the type as a number, and each number must arrive as the race type beside
    // it. The type is held twice, in groups and in linkup, so both tables are run through the same
    // cases.
    const struct {
        int stored;
        TGroupType raceType;
    } cases[] = {
        {0, TGroupType::gtTraining},
        {1, TGroupType::gtQualy},
        {2, TGroupType::gtFinal},
        {3, TGroupType::gtPractice},
    };
    TRows groups, linkups;
    for (const auto &c : cases) {
        // Keys and numbers are derived from the stored type: type 2 becomes group key 12 with
        // number 3, and its link-up has key 22 and points to 12.
        groups.push_back(Row({{"key", N(10 + c.stored)}, {"g_nr", N(c.stored + 1)}, {"g_type", N(c.stored)}}));
        linkups.push_back(Row({{"key", N(20 + c.stored)}, {"event_id", N(kArchiveEventKey)},
                               {"section_id", N(kSectionSync)}, {"group_id", N(10 + c.stored)},
                               {"group_type", N(c.stored)}}));
    }
    arv.AddTable(TArchivePart::EventData, S("groups"), groups);
    arv.AddTable(TArchivePart::EventData, S("linkup"), linkups);
    Run();

    const auto stored = LoadEntities<TQOR_Group>(program.Engine());
    const auto links = LoadEntities<TQOR_LinkUp>(program.Engine());
    // Sizes are asserted first because the loop below indexes both lists by case. It also relies
    // on the entities coming back in the order in which they were inserted.
    ASSERT_EQ(stored.size(), std::size(cases));
    ASSERT_EQ(links.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stored);
        EXPECT_EQ(stored[i]->GetNumber(), cases[i].stored + 1);
        EXPECT_EQ(stored[i]->GetRaceType(), cases[i].raceType);
        EXPECT_EQ(links[i]->GetRaceType(), cases[i].raceType);
        // The link must carry the new key of its own group, so a correct type on a wrongly linked
        // row would still fail.
        EXPECT_EQ(links[i]->GetGroupId(), stored[i]->GetKey());
    }
}

TEST_F(EventDataImport, APilotRowWithoutGroupMapsOntoTheSeatOfTheSameEntryAndGroupType)
{
    // 31 has no group; 34 is a seat of the same entry in another group type,
    // 32 the seat of the same entry and group type (listed after 34).
    arv.AddTable(TArchivePart::EventData, S("groups"),
                 {Row({{"key", S("10")}, {"g_type", S("1")}}), Row({{"key", S("11")}, {"g_type", S("2")}})});
    // A row is reduced to what decides the mapping: key, group, entry and group type. Group 0
    // means no seat.
    const auto pilotRow = [](const char *key, const char *group, int entry, const char *groupType) {
        return Row({{"key", S(key)}, {"group_id", S(group)}, {"pilot_id", N(entry)}, {"group_type", S(groupType)}});
    };
    // Row 31 must pass over 34, which has the same entry but type 2, and settle on 32. Row 35 has
    // no group either, and no other row has its entry 603, so it finds no seat.
    arv.AddTable(TArchivePart::EventData, S("pilot"),
                 {pilotRow("31", "0", kEntrySync[1], "1"), pilotRow("34", "11", kEntrySync[1], "2"),
                  pilotRow("32", "10", kEntrySync[1], "1"), pilotRow("35", "0", kEntrySync[2], "1")});
    // Lap 50 reaches the seat through 31. Lap 51 hangs on 35 and has nowhere to go, although its
    // group is known.
    arv.AddTable(TArchivePart::EventData, S("laps"),
                 {Row({{"key", S("50")}, {"group_id", S("10")}, {"pilot_id", S("31")}}),
                  Row({{"key", S("51")}, {"group_id", S("10")}, {"pilot_id", S("35")}})});
    // Results resolve their pilot row through the same mapping as laps, so the redirection has to
    // work for both.
    arv.AddTable(TArchivePart::EventData, S("results"),
                 {Row({{"key", S("60")}, {"group_id", S("10")}, {"pilot_id", S("31")}, {"r_laps", S("5")}})});
    Run();

    // Only the row from 32 fits: 34 has type 2, and 31 and 35 have no group.
    const QString seat = KeyWhere(S("pilot"), S("group_type = 1 AND group_id <> 0"));
    ASSERT_FALSE(seat.isEmpty());
    EXPECT_EQ(Select(S("SELECT pilot_id FROM laps")), QStringList{seat})
        << "a row without group and no seated twin maps to nothing";
    EXPECT_EQ(Select(S("SELECT pilot_id FROM results")), QStringList{seat});
    // The one skipped row is lap 51. The pilot rows without a group, 35 included, are stored
    // themselves and count as inserted.
    EXPECT_EQ(importer->SkippedExisting, 1);
}

TEST_F(EventDataImport, FrequencyHistoryOfAnotherEventIsNeitherImportedNorCounted)
{
    // Row 1 is taken. Rows 2 and 3 belong to the events 12 and 13 and are passed over before their
    // other references matter, so the unknown entry in row 3 is not counted. Row 4 is of the own
    // event with the unknown entry 4711 and is the one that counts as skipped.
    arv.AddTable(TArchivePart::EventData, S("frequency_history"),
                 {Row({{"key", S("1")}, {"event_id", N(kArchiveEventKey)}, {"section_id", N(kSectionSync)},
                       {"pilot_id", N(kEntrySync[0])}, {"frequency1", S("40665")}, {"frequency2", S("40675")},
                       {"exchange_date", S("14.06.2025 09:00:00")}}),
                  Row({{"key", S("2")}, {"event_id", S("12")}, {"section_id", N(kSectionSync)},
                       {"pilot_id", N(kEntrySync[1])}, {"frequency1", S("1")}}),
                  Row({{"key", S("3")}, {"event_id", S("13")}, {"section_id", N(kSectionSync)},
                       {"pilot_id", S("4711")}}),
                  Row({{"key", S("4")}, {"event_id", N(kArchiveEventKey)}, {"section_id", N(kSectionSync)},
                       {"pilot_id", S("4711")}})});
    Run();

    const QString newEvent = QString::number(importer->MapEvent(kArchiveEventKey));
    EXPECT_EQ(Select(S("SELECT event_id, section_id, pilot_id, frequency1, frequency2 FROM frequency_history")),
              QStringList{S("%1|%2|%3|40665|40675").arg(newEvent).arg(section).arg(entries[0])});
    // The event itself is not counted as inserted; the counter covers the rows of the tables.
    EXPECT_EQ(importer->Inserted, 1);
    EXPECT_EQ(importer->SkippedExisting, 1) << "only the own event's row without entry is skipped";
    // Two rows of the own event and the document itself.
    EXPECT_EQ(importer->Processed, 3);
    // Position and Processed agree because the foreign rows move neither of them.
    EXPECT_EQ(importer->Position, 3);
}

TEST_F(EventDataImport, TheEventIsMadeFromTheIndex)
{
    // Host and transponder set are given by sync key, 801 and 901, and must be stored as the keys
    // they have in this database.
    arv.SetValue(S("Event"), S("HostKey"), N(kHostSync));
    arv.SetValue(S("Event"), S("TranspoderSetKey"), N(kSetSync));
    // Stored trimmed and in capitals: the spaces around scup go and SCUP remains.
    arv.SetValue(S("Event"), S("ReportPrefix"), S("  scup "));
    arv.SetValue(S("Event"), S("BlockName"), S("Nord"));
    // The index writes dates as day.month.year.
    arv.SetValue(S("Event"), S("StartDate"), S("14.06.2025"));
    arv.SetValue(S("Event"), S("EndDate"), S("15.06.2025"));
    // Lies between the limits 17 and 34, so it is stored as it is and queues no step, which the
    // last check of this test confirms.
    arv.SetValue(S("Event"), S("Version"), S("30"));
    arv.SetValue(S("ZoVOV"), S("Activated"), S("1"));
    arv.SetValue(S("ZoVOV"), S("Registration"), S("1"));
    arv.SetValue(S("ZoVOV"), S("MaxRegistrations"), S("80"));
    arv.SetValue(S("ZoVOV"), S("SectionEntryFee"), S("1"));
    arv.SetValue(S("ZoVOV"), S("LimitBySection"), S("1"));
    arv.AddTable(TArchivePart::EventData, S("groups"), {Row({{"key", S("10")}})});
    Run();

    const QStringList keys = EventsOfIdentKey(kIdentKey);
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(Select(S("SELECT event_name, report_prefix, block, host_id, transponder_set_id, version, zovov, "
                       "registration, max_registrations, sectionentryfee, limit_by_section, archived FROM events "
                       "WHERE key = ?1"),
                     {keys.first()}),
              QStringList{S("Spring Cup|SCUP|Nord|%1|%2|30|1|1|80|1|1|0").arg(host).arg(transponderSet)});
    // The table alone is not enough: the object in the master data must exist too, since the
    // program works with that list.
    const TQOR_Event *event = program.MasterData().Events().FindByKey(keys.first().toUInt());
    ASSERT_NE(event, nullptr) << "the new event is in the event list";
    // The name is not in the index; it has to come from the host that the sync key led to.
    EXPECT_EQ(event->GetHostName(), S("MSC Nord"));
    EXPECT_EQ(event->GetStartDate().date(), QDate(2025, 6, 14));
    EXPECT_EQ(event->GetEndDate().date(), QDate(2025, 6, 15));
    EXPECT_TRUE(importer->MigrationSteps().isEmpty());
}

TEST_F(EventDataImport, OldOrMissingVersionsQueueStep17AndTooNewOnesAreHeldTo34)
{
    // Both limits are tried from each side. 16 is below 17 and queues the step, 17 does not. 34 is
    // kept, 40 is cut to 34. A missing version is stored as -1 and treated like an old one.
    const struct {
        const char *version; // none: no Version in the index
        int stored;
        bool step17;
    } cases[] = {
        {nullptr, -1, true}, {"16", 16, true}, {"17", 17, false}, {"34", 34, false}, {"40", 34, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "missing");
        // A fresh builder for each case, so that a version set for the previous case cannot linger
        // in the index.
        arv = TArchiveBuilder();
        arv.SetEvent(kArchiveEventKey, kIdentKey, S("Spring Cup"));
        if (c.version)
            arv.SetValue(S("Event"), S("Version"), S(c.version));
        else
            arv.RemoveValue(S("Event"), S("Version"));
        arv.AddTable(TArchivePart::EventData, S("groups"), {Row({{"key", S("10")}})});
        // The ident key is the same in all cases, so each run replaces the event of the one
        // before. That is why the query below can expect exactly one row.
        Run();
        EXPECT_EQ(Select(S("SELECT version FROM events WHERE f_key = ?1"), {kIdentKey}),
                  QStringList{QString::number(c.stored)});
        EXPECT_EQ(importer->MigrationSteps(), c.step17 ? QStringList{S("17")} : QStringList{});
    }
}

TEST_F(EventDataImport, TheSameArchiveTwiceReplacesTheEventItMadeAfterArchivingIt)
{
    AddGroupsAndPilots(arv);
    arv.AddTable(TArchivePart::EventData, S("laps"),
                 {Row({{"key", S("50")}, {"group_id", S("10")}, {"pilot_id", S("30")}, {"lap_nr", S("1")}})});
    Run();
    const QStringList first = EventsOfIdentKey(kIdentKey);
    ASSERT_EQ(first.size(), 1);
    // Taken after the first import. The second must leave the number as it is, with one event
    // removed and one added.
    const int eventsBefore = program.MasterData().Events().Count();

    // Writes the same content to a new file, so the event is recognised by its ident key and not
    // by its path.
    Run();
    const QStringList second = EventsOfIdentKey(kIdentKey);
    ASSERT_EQ(second.size(), 1) << "the event of the first import is replaced";
    // The event is made anew and not updated in place; keys of the first import are no longer
    // valid after the second.
    EXPECT_NE(second.first(), first.first());
    EXPECT_EQ(program.MasterData().Events().Count(), eventsBefore);
    // The old event must leave the list in memory along with its row, or the list would hold an
    // object without a row.
    EXPECT_EQ(program.MasterData().Events().FindByKey(first.first().toUInt()), nullptr);
    // The new event takes over as the one held, as the only event not archived that a later import
    // would find.
    const TQOR_Event *held = program.MasterData().Events().FindFirstNotArchived();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetKey(), second.first().toUInt());
    // The first import's event was archived before its tables were emptied;
    // its archive file stays.
    EXPECT_EQ(importer->ArchivedEventKey(), first.first().toUInt());
    EXPECT_TRUE(QFile::exists(program.archiveManager->GetArchivePath(kIdentKey)));
    // The event tables hold the second import only.
    EXPECT_EQ(Select(S("SELECT count(*) FROM groups")), QStringList{S("2")});
    // With rows left over from the first import this would be 2, and the pilot table would hold 6
    // rows instead of 3.
    EXPECT_EQ(Select(S("SELECT count(*) FROM laps")), QStringList{S("1")});
    EXPECT_EQ(Select(S("SELECT count(*) FROM pilot")), QStringList{S("3")});
}

TEST_F(EventDataImport, AnEventTemplateIsImportedAsACopyWhenTheOperatorSaysSo)
{
    // The copy is imported first and the event under its own key second. In this order the last
    // check can show that the two do not replace one another.
    const struct {
        bool copy;
        const char *name;
    } cases[] = {{true, "Copy of \"Spring Cup\""}, {false, "Spring Cup"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.copy);
        arv = TArchiveBuilder();
        arv.SetEvent(kArchiveEventKey, kIdentKey, S("Spring Cup"));
        arv.SetValue(S("Event"), S("IsTemplate"), S("1"));
        arv.SetValue(S("ZoVOV"), S("Activated"), S("1"));
        arv.SetValue(S("ZoVOV"), S("Registration"), S("1"));
        arv.AddTable(TArchivePart::EventData, S("groups"), {Row({{"key", S("10")}})});
        program.host.templateCopyAnswer = c.copy;
        // The host's counter runs on over both cases, so the question is checked as one more than
        // before.
        const int asked = program.host.askTemplateCopy;
        Run();
        EXPECT_EQ(program.host.askTemplateCopy, asked + 1);
        // Finds the event just made. In the second case the copy from the first has been archived
        // by then, or its name would turn up here.
        const TQOR_Event *event = program.MasterData().Events().FindFirstNotArchived();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->GetEventName(), S(c.name));
        // A copy must not stay tied to the online event of its template, so both online flags are
        // off although the index sets them. Without the copy they are taken over.
        EXPECT_EQ(event->GetZovov(), !c.copy);
        EXPECT_EQ(event->GetRegistration(), !c.copy);
        // The copy gets a key of its own. Kept under the template's key, a later import of that
        // template would replace it.
        EXPECT_EQ(event->GetForeignKey() == kIdentKey.toLongLong(), !c.copy);
        // Together with the line above: the copy's key is new, not merely cleared.
        EXPECT_NE(event->GetForeignKey(), 0);
        // The row must say the same as the object, so the changes made for a copy were stored and
        // not only set in memory.
        EXPECT_EQ(Select(S("SELECT event_name, zovov, f_key FROM events WHERE key = ?1"), {event->GetKey()}),
                  QStringList{S("%1|%2|%3").arg(S(c.name)).arg(c.copy ? 0 : 1).arg(event->GetForeignKey())});
    }
    // The copy did not replace the event of the template's own key.
    EXPECT_EQ(EventsOfIdentKey(kIdentKey).size(), 1);
}

// The step on its own (the factory checks the archive before): faults of the
// source end it with an error that names them, never with rows left out.
class EventDataFaults : public EventDataImport {
protected:
    // Runs the step without the factory's preparation; the error it raised.
    QString RunStep()
    {
        // Does the same as Run but without PrepareEventTables, so whatever happens to the held
        // event and its tables here is the doing of ImportEventData alone. An empty result means
        // that no import error was raised.
        const QString path = program.File(S("bad.arv"));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only be used in functions
        // that return void.
        EXPECT_TRUE(arv.Save(path));
        job = TImportProgram::Job(path);
        importer = std::make_unique<TEventImport>(program.services);
        EXPECT_TRUE(importer->PrepareArchive(job));
        importer->Use(job);
        EXPECT_TRUE(importer->OpenArchive());
        QString error;
        try {
            // Only TImportError is caught. Any other exception leaves this function and fails the
            // test.
            importer->ImportEventData(MergeFlag::kInsertUpdate);
        } catch (const TImportError &failure) {
            error = failure.Text();
        }
        // Reached with or without an import error, so the archive is closed before the test looks
        // at the database.
        importer->CloseArchive();
        return error;
    }
};

TEST_F(EventDataFaults, AnIdentKeyThatIsNoNumberRaisesBeforeTheHeldEventIsArchived)
{
    const TStoredEventKeys stored = program.HoldStoredEvent();
    // Replaces the numeric ident key set in SetUp. f_key needs a number, so 12x4 cannot be stored.
    arv.SetEvent(kArchiveEventKey, S("12x4"), S("Spring Cup"));
    arv.AddTable(TArchivePart::EventData, S("groups"), {Row({{"key", S("10")}})});
    // Compared again after the failure: the groups of the held event must not have been cleared.
    const QString groupsBefore = Select(S("SELECT count(*) FROM groups")).join(u',');
    const int events = program.MasterData().Events().Count();

    EXPECT_TRUE(RunStep().contains(S("12x4")));
    // Table and list are checked against the same number, taken before the step, so neither may
    // have gained the new event.
    EXPECT_EQ(Select(S("SELECT count(*) FROM events")), QStringList{QString::number(events)});
    EXPECT_EQ(program.MasterData().Events().Count(), events);
    // The ident key has to be checked before anything is archived. Otherwise the user would be
    // left without a live event after a failed import.
    EXPECT_FALSE(program.MasterData().Events().FindByKey(stored.event)->IsArchived());
    EXPECT_EQ(Select(S("SELECT count(*) FROM groups")).join(u','), groupsBefore);
}

TEST_F(EventDataFaults, ADocumentThatDoesNotLoadEndsTheStepNamingIt)
{
    AddGroupsAndPilots(arv);
    // Half of a proper table text, so the document starts well and breaks off in the middle.
    const QString cut = TArchiveBuilder::TableText(S("laps"), {Row({{"key", S("50")}, {"group_id", S("10")}})});
    // Added as a ready document and not through AddTable, which would write the rows completely.
    // Groups and pilots are intact, so laps is the one table that can raise the error.
    arv.AddTableDocument(TArchivePart::EventData, S("laps"),
                         TArchiveBuilder::Encode(cut.left(cut.size() / 2), TImportEncoding::Utf16));
    EXPECT_TRUE(RunStep().contains(S("laps")));
}

} // namespace

namespace {

// The whole run: the factory archives the held event before its
// transaction, the step creates the event in it.
TEST_F(EventDataImport, AWholeRunReplacesTheHeldEventAndTheSameArchiveAgainReplacesItsOwnEvent)
{
    // An event that did not come from an archive. It must only be archived by both runs, while the
    // imported event is replaced by the second.
    const TStoredEventKeys stored = program.HoldStoredEvent();
    AddGroupsAndPilots(arv);
    // A missing version queues step 17, so the whole run also has to succeed with a migration step
    // pending.
    arv.RemoveValue(S("Event"), S("Version"));
    const QString path = program.File(S("whole.arv"));
    ASSERT_TRUE(arv.Save(path));

    // Each run gets a job of its own, and the factory must have prepared it before it is run.
    TDataImport first = TImportProgram::Job(path);
    ASSERT_TRUE(program.Factory().PrepareArchive(first));
    ASSERT_TRUE(program.RunJob(first)) << program.Factory().LastError().toStdString();
    const QStringList imported = EventsOfIdentKey(kIdentKey);
    ASSERT_EQ(imported.size(), 1);
    const TQOR_Event *held = program.MasterData().Events().FindFirstNotArchived();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetKey(), imported.first().toUInt());
    // The first run turned the held event into an archived one and kept it in the list.
    EXPECT_TRUE(program.MasterData().Events().FindByKey(stored.event)->IsArchived());
    // Of the four pilot rows, the one with the unknown entry is refused here as well.
    EXPECT_EQ(Select(S("SELECT count(*) FROM pilot")), QStringList{S("3")});

    // Unlike Run, both runs read the very same file.
    TDataImport second = TImportProgram::Job(path);
    ASSERT_TRUE(program.Factory().PrepareArchive(second));
    ASSERT_TRUE(program.RunJob(second)) << program.Factory().LastError().toStdString();
    const QStringList replaced = EventsOfIdentKey(kIdentKey);
    ASSERT_EQ(replaced.size(), 1);
    // A new key shows that the first imported event was replaced and not kept with its rows.
    EXPECT_NE(replaced.first(), imported.first());
    // Still three and not six: the rows of the first import were cleared before the second wrote
    // its own.
    EXPECT_EQ(Select(S("SELECT count(*) FROM pilot")), QStringList{S("3")});
    EXPECT_TRUE(QFile::exists(program.archiveManager->GetArchivePath(kIdentKey)));
    // The stored event is still there, archived.
    ASSERT_NE(program.MasterData().Events().FindByKey(stored.event), nullptr);
    // The second run replaced the event with the archive's ident key and left this one, with its
    // different key, alone.
    EXPECT_TRUE(program.MasterData().Events().FindByKey(stored.event)->IsArchived());
}

} // namespace
