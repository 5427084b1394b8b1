// Event migrations: an event file of an older data version brought up to the
// current one, step by step, each step whole or not at all; the warm-up heat
// script of final groups.
//
// Older files are made from a fresh one by taking away what the steps after
// the wanted version add, as listed below independently of the steps
// themselves, so that a migrated file must come out like a fresh one.

#include "model/EventUpdate.h"

#include "database/Schema.h"
#include "model/Event.h"
#include "model/FinalScheme.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <vector>

namespace {

// What each step adds to the race tables (`events` lives with the master
// data, which a fresh file holds at its current shape).
struct TAdded {
    // The data version a file has once this step is done, so a file of version 25 has the columns
    // of steps 1 to 25 and lacks those from 26 on.
    int step;
    const char *table;
    std::vector<const char *> columns;
};

// Steps 5, 8, 24 and 30 have no row here because they add no column to a race table that could
// simply be taken away. MakeOldFile handles 24 and 30 itself, step 5 only renumbers heats, and
// step 8 works on the events table, which has its own test. A new step that adds race columns
// needs a row here, or old files would be made with those columns already present.
const std::vector<TAdded> &AddedColumns()
{
    static const std::vector<TAdded> added = {
        {1, "pilot", {"group_type"}},
        {2, "timetable_item", {"sync_key", "timetable_id"}},
        {3, "timetable", {"groupbreak", "use_heatbreak"}},
        {4, "results", {"r_punished", "r_was_punished", "r_jury_auto", "r_punish_text", "r_punish_auto", "r_stopandgo"}},
        {4, "heat_data", {"note"}},
        {4, "laps", {"history"}},
        {4, "participant", {"punishment", "t_punishment", "h_punishment", "f_punishment", "best_heat_nr",
                            "disqualified", "warnings_1", "warnings_2", "warnings_3", "warnings_4", "warnings_5", "locked"}},
        {6, "section_data", {"parent_id", "auxiliary"}},
        {7, "timetable_item", {"counted", "groupnr", "heatnr", "finalchar", "subfinalnr"}},
        {9, "groups", {"g_name"}},
        {10, "timetable", {"sortindex", "observe_breaks", "t_startdate", "t_tolerance", "t_groupbreak", "t_timeinterval",
                           "t_use_heatbreak", "t_heatbreak", "q_startdate", "q_tolerance", "q_groupbreak",
                           "q_timeinterval", "q_use_heatbreak", "q_heatbreak", "f_startdate", "f_tolerance",
                           "f_groupbreak", "f_timeinterval", "f_use_heatbreak", "f_heatbreak"}},
        {11, "section_data", {"sortindex"}},
        {12, "groups", {"g_id"}},
        {13, "results", {"r_besttime_n_nr", "r_besttime_n_mode"}},
        {14, "results", {"r_laponbestheat", "r_timeonbestheat"}},
        {14, "participant", {"laponbestheat", "timeonbestheat"}},
        {15, "participant", {"t_best_heat_nr", "h_best_heat_nr", "f_best_heat_nr", "t_laponbestheat", "h_laponbestheat",
                             "f_laponbestheat", "t_timeonbestheat", "h_timeonbestheat", "f_timeonbestheat"}},
        {16, "results", {"r_bestheatnr"}},
        {17, "results", {"is_training"}},
        {17, "heat_data", {"is_training"}},
        {17, "laps", {"is_training"}},
        {18, "results", {"r_timeout", "r_timeout_time"}},
        {19, "participant", {"combi_key", "combi_item"}},
        {20, "section_data", {"max_registrations"}},
        {21, "timetable_item", {"report_group", "report_heat"}},
        {21, "participant", {"zovov_id"}},
        {22, "laps", {"lap_position"}},
        {23, "timetable_item", {"marshals"}},
        {25, "participant", {"p_punishment", "p_best_heat_nr", "p_laponbestheat", "p_timeonbestheat"}},
        {26, "timetable", {"p_startdate", "p_tolerance", "p_groupbreak", "p_timeinterval", "p_use_heatbreak", "p_heatbreak"}},
        {27, "laps", {"decoder_time", "receiving_time"}},
        {28, "results", {"r_standard_deviation"}},
        {29, "laps", {"car_id", "voltage", "temperatur"}},
        {31, "timetable_item", {"backgroundcolor"}},
        {32, "results", {"transponder"}},
        {33, "section_data", {"entryfee", "agegroupentryfee", "youthentryfee", "juniorentryfee", "seniorentryfee"}},
        {34, "heat_data", {"running", "decodertime"}},
    };
    return added;
}

// Reads the bytes as UTF-8, so the literals in the case tables can stay plain char pointers.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

class EventUpdateTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        // Taken before the test body alters a table. Later comparisons measure against this shape,
        // so nothing that changes a column may run ahead of it.
        fresh_ = Shape();
        // A final scheme with a warm-up heat before every final, and one
        // without, for the sections 7 and 8.
        warmUp_ = std::make_unique<TQOR_F_Scheme>(*engine_);
        // Both schemes get the same mode code and differ in the training flags alone, so a
        // different outcome for sections 7 and 8 can only come from the flags.
        warmUp_->SetFinalModeCode(1);
        warmUp_->SetExtTrainingFlags(true, true);
        noWarmUp_ = std::make_unique<TQOR_F_Scheme>(*engine_);
        noWarmUp_->SetFinalModeCode(1);
        noWarmUp_->SetExtTrainingFlags(false, false);
        // The lookup reads the scheme members each time it is called, so flags changed later in a
        // test take effect without building the updater again. Sections other than 7 and 8 yield
        // null, which stands for a section without a known scheme; the script test uses 99 for
        // that.
        update_ = std::make_unique<TCore_EventUpdate>(*engine_, [this](uint32_t section) -> const TQOR_F_Scheme * {
            return section == kWarmUpSection ? warmUp_.get() : section == kPlainSection ? noWarmUp_.get() : nullptr;
        });
    }

    // The value must stay 7 as long as the section_data row of the version 0 test writes its
    // section as a literal.
    static constexpr uint32_t kWarmUpSection = 7;
    static constexpr uint32_t kPlainSection = 8;

    void Exec(const QString &sql) { Db().Exec(sql); }
    QString Text(const QString &sql) { return Db().QueryText(sql); }

    // Every column (name, declared type, default) and index of the race
    // tables and of timetable_config, sorted per table.
    std::map<QString, QStringList> Shape()
    {
        std::map<QString, QStringList> shape;
        QStringList tables = Schema::EventTableNames();
        // The race tables live in the event schema, but timetable_config lives in main and is not
        // in the list of race tables. It is added by hand because step 30 creates it.
        tables << QStringLiteral("timetable_config");
        for (const QString &table : tables) {
            const QString schema = Schema::IsEventTable(table) ? Schema::kEventSchema : QStringLiteral("main");
            QStringList &entries = shape[table];
            TSqliteStatement info = Db().Prepare(QStringLiteral("SELECT name, type, dflt_value FROM pragma_table_info(?1, ?2)"));
            info.BindText(1, table).BindText(2, schema);
            while (info.Step())
                entries << info.ColumnText(0) + u' ' + info.ColumnText(1) + QStringLiteral(" default ") + info.ColumnText(2);
            // Indexes are compared by name only; the columns they cover are not part of the shape.
            TSqliteStatement indexes = Db().Prepare(QStringLiteral("SELECT name FROM pragma_index_list(?1, ?2)"));
            indexes.BindText(1, table).BindText(2, schema);
            while (indexes.Step())
                entries << QStringLiteral("index ") + indexes.ColumnText(0);
            // SQLite appends added columns at the end of a table, so a migrated table can hold the
            // same columns as a fresh one in another order. Sorting keeps that order out of the
            // comparison.
            entries.sort();
        }
        return shape;
    }

    // Compares in both directions and returns one line per difference, or an empty string for
    // equal shapes. A column whose type or default changed gives two lines, one for the entry that
    // is lacking and one for the entry that is there instead.
    static std::string Diff(const std::map<QString, QStringList> &actual, const std::map<QString, QStringList> &expected)
    {
        QStringList lines;
        for (const auto &[table, entries] : expected) {
            // A table absent from the actual shape counts as one without entries, so its whole
            // expected content is listed.
            const QStringList have = actual.count(table) ? actual.at(table) : QStringList();
            for (const QString &entry : entries) {
                if (!have.contains(entry))
                    lines << table + QStringLiteral(" lacks ") + entry;
            }
            for (const QString &entry : have) {
                if (!entries.contains(entry))
                    lines << table + QStringLiteral(" has more: ") + entry;
            }
        }
        return lines.join(u'\n').toStdString();
    }

    // Turns the fresh race tables into those of an event file at that data
    // version.
    void MakeOldFile(int version)
    {
        TCore_BaseUpdate base(engine_.get());
        for (const TAdded &added : AddedColumns()) {
            // The file has been through these steps already and keeps their columns. With version
            // 2, group_type, sync_key and timetable_id stay, and groupbreak is the first column to
            // go.
            if (added.step <= version)
                continue;
            for (const char *column : added.columns)
                ASSERT_TRUE(base.RemoveField(Q(added.table), Q(column))) << added.table << "." << column;
        }
        // Files of versions 21 and 22 hold a column that the fresh file does not have, so here one
        // is put in rather than taken away. Migrating such a file must drop it again to match the
        // fresh shape.
        if (version >= 21 && version < 23) {
            ASSERT_TRUE(base.AddField(QStringLiteral("timetable_item"), {QStringLiteral("report_break"), TFieldType::ShortString, 255, {}, false, {}}));
        }
        // Before step 24 the transponder number of a lap was a number. Changing the declared type
        // back lets the test see the step turn stored values such as 1234 into texts.
        if (version < 24) {
            ASSERT_TRUE(base.ChangeField(QStringLiteral("laps"), QStringLiteral("tx_nr"), TFieldType::Word32, 0));
        }
        // Before step 2 there was no table of time tables, and the items lived in time_table. This
        // has to come after the loop above, which addresses both tables by their current names
        // when it removes their columns.
        if (version < 2) {
            Exec(QStringLiteral(R"(DROP TABLE "event"."timetable")"));
            Exec(QStringLiteral(R"(ALTER TABLE "event"."timetable_item" RENAME TO "time_table")"));
        }
        // This table is in the main schema and so is not reached by the column list; step 30 has
        // to create it again as a whole.
        if (version < 30)
            Exec(QStringLiteral(R"(DROP TABLE "main"."timetable_config")"));
        // The schema was changed underneath the engine's table objects, which remember their
        // columns. Without reopening they would still name columns that are gone.
        engine_->ReopenTables();
    }

    // Call this after MakeOldFile if the test needs old tables; the version given here is only a
    // value in the event's row and changes no table. The insert writes one audit line, which tests
    // counting log lines have to allow for. The caller owns the returned object and must keep it
    // while the update runs on it.
    std::unique_ptr<TQOR_Event> StoreEvent(int version, bool archived = false)
    {
        auto event = std::make_unique<TQOR_Event>(*engine_);
        event->SetEventName(QStringLiteral("Frühjahrspreis"));
        event->SetVersion(version);
        event->SetArchived(archived);
        event->Insert();
        return event;
    }

    // Every table object knows the columns its file has now.
    void ExpectTableObjectsMatchFiles()
    {
        for (const auto &table : engine_->GetTables()) {
            QStringList columns;
            // Unlike in Shape, the column order counts here: the object must list the columns
            // exactly as the file holds them.
            TSqliteStatement info = Db().Prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2)"));
            info.BindText(1, table->GetTableName()).BindText(2, table->GetSchemaName());
            while (info.Step())
                columns << info.ColumnText(0);
            EXPECT_EQ(table->GetColumns(), columns) << table->GetTableName().toStdString();
            // A table the file does not have gives no columns, and its object must then be closed.
            // This matters after a failed early step, when tables of later steps do not exist yet.
            EXPECT_EQ(table->IsOpen(), !columns.isEmpty()) << table->GetTableName().toStdString();
        }
    }

    // Reads the version from the database row. Tests check it besides GetVersion, because the
    // object in memory and the stored row could drift apart when a step fails.
    QString StoredVersion(const TQOR_Event &event) { return Stored(QStringLiteral("events"), event.GetKey(), QStringLiteral("version")); }

    // The lines of the message log, in their order.
    QStringList LogLines()
    {
        QStringList lines;
        TSqliteStatement rows = Db().Prepare(QStringLiteral(R"(SELECT "msg" FROM "message" ORDER BY "key")"));
        while (rows.Step())
            lines << rows.ColumnText(0);
        return lines;
    }

    // Returns the row id of the new row, which the tests use as its key. It must be read right
    // after the insert, before another one replaces it.
    uint32_t Insert(const QString &sql)
    {
        Exec(sql);
        return static_cast<uint32_t>(Db().LastInsertRowId());
    }

    // A final group of the event in the section with three heats (heat
    // data, a result and a lap each); the group key.
    uint32_t StoreFinalGroup(uint32_t eventKey, uint32_t section)
    {
        const uint32_t group = Insert(QStringLiteral(R"(INSERT INTO "groups" ("g_nr", "g_f_char", "g_sf_nr") VALUES (0, 'A', 1))"));
        // The group is tied to its event and section only through this row. Group type 2 marks it
        // as a final; the script test sets it to 1 to turn a group into a qualifying one.
        Exec(QStringLiteral(R"(INSERT INTO "linkup" ("event_id", "section_id", "group_id", "group_type") VALUES (%1, %2, %3, 2))")
                 .arg(eventKey).arg(section).arg(group));
        // The heats are stored without a warm-up flag, so right after this call Heats reads "1/0
        // 2/0 3/0" in each of the three tables.
        for (int heat = 1; heat <= 3; ++heat) {
            for (const char *table : {"heat_data", "results", "laps"})
                Exec(QStringLiteral(R"(INSERT INTO "%1" ("group_id", "h_nr") VALUES (%2, %3))").arg(Q(table)).arg(group).arg(heat));
        }
        return group;
    }

    // The heats of the group in one table: "h_nr/warm-up" in key order.
    QString Heats(const char *table, uint32_t group)
    {
        // Key order keeps the heats in the order they were stored, whatever their numbers become.
        // After a conversion "1/1 1/0 2/0" therefore reads as old heat 1 now the warm-up, old heat
        // 2 now heat 1, and old heat 3 now heat 2. Sorting by heat number would leave the two
        // heats numbered 1 in no fixed order.
        QStringList heats;
        // A table name cannot be bound, so it is put into the text, while the group is a bound
        // value. A flag that was never set is NULL and counts as 0.
        TSqliteStatement rows = Db().Prepare(QStringLiteral(R"(SELECT "h_nr", coalesce("is_training", 0) FROM "%1" WHERE "group_id" = ?1 ORDER BY "key")").arg(Q(table)));
        rows.BindInt(1, group);
        while (rows.Step())
            heats << rows.ColumnText(0) + u'/' + rows.ColumnText(1);
        return heats.join(u' ');
    }

    std::map<QString, QStringList> fresh_;
    std::unique_ptr<TQOR_F_Scheme> warmUp_;
    std::unique_ptr<TQOR_F_Scheme> noWarmUp_;
    std::unique_ptr<TCore_EventUpdate> update_;
};

// ---- The whole way up ---------------------------------------------------------------

TEST_F(EventUpdateTest, AnEventFileOfVersion0ComesOutLikeAFreshOneWithItsDataConverted)
{
    MakeOldFile(0);
    // Makes sure the file really is old; otherwise the comparison at the end would hold even if
    // the update did nothing.
    ASSERT_FALSE(Diff(Shape(), fresh_).empty());
    auto event = StoreEvent(0);
    // Shares the tables with the migrated event but must keep its version and data, which shows
    // that the conversions are limited to one event.
    auto other = StoreEvent(0);
    const uint32_t key = event->GetKey();

    // Groups of every race type of the event, and one of another event.
    std::map<int, uint32_t> groupOfCode;
    // The order 3, 0, 1, 2 keeps the group keys from rising along with the codes, so mixing up a
    // key and a code would show.
    for (int code : {3, 0, 1, 2}) {
        groupOfCode[code] = Insert(QStringLiteral(R"(INSERT INTO "groups" ("g_nr", "g_f_char", "g_sf_nr") VALUES (1, '%1', 1))")
                                       .arg(code == 2 ? QStringLiteral("A") : QStringLiteral("-")));
        Exec(QStringLiteral(R"(INSERT INTO "linkup" ("event_id", "section_id", "group_id", "group_type") VALUES (%1, %2, %3, %4))")
                 .arg(key).arg(kWarmUpSection).arg(groupOfCode[code]).arg(code));
    }
    // This group is linked with type 1. If step 1 looked beyond its own event, the pilot in it
    // would get a 1, while the test expects the field to stay empty.
    const uint32_t otherGroup = Insert(QStringLiteral(R"(INSERT INTO "groups" ("g_nr") VALUES (1))"));
    Exec(QStringLiteral(R"(INSERT INTO "linkup" ("event_id", "section_id", "group_id", "group_type") VALUES (%1, 1, %2, 1))")
             .arg(other->GetKey()).arg(otherGroup));
    std::map<int, uint32_t> pilotOfCode;
    for (const auto &[code, group] : groupOfCode)
        pilotOfCode[code] = Insert(QStringLiteral(R"(INSERT INTO "pilot" ("group_id", "pilot_id") VALUES (%1, 1))").arg(group));
    const uint32_t otherPilot = Insert(QStringLiteral(R"(INSERT INTO "pilot" ("group_id", "pilot_id") VALUES (%1, 2))").arg(otherGroup));
    // Group 0 has no linkup row, so step 1 finds no race type for this pilot and must leave it
    // without one instead of failing.
    const uint32_t withoutGroup = Insert(QStringLiteral(R"(INSERT INTO "pilot" ("group_id", "pilot_id") VALUES (0, 3))"));

    // The final group's heats 0 and 2 of the older numbering.
    const uint32_t final = groupOfCode[2];
    for (int heat : {0, 2}) {
        // The heat data counts from 1 already, while results and laps still start at 0: the loop
        // stores 1 and 2 here, but 0 and 2 in the two tables below. Step 5 turns the 0 into 1, and
        // all three tables then hold 1 and 2. Step 17 makes heat 1 the warm-up and heat 2 heat 1,
        // which gives "1/1 1/0" everywhere.
        Exec(QStringLiteral(R"(INSERT INTO "heat_data" ("group_id", "h_nr") VALUES (%1, %2))").arg(final).arg(heat + (heat == 0)));
        Exec(QStringLiteral(R"(INSERT INTO "results" ("group_id", "h_nr") VALUES (%1, %2))").arg(final).arg(heat));
        Exec(QStringLiteral(R"(INSERT INTO "laps" ("group_id", "h_nr", "tx_nr") VALUES (%1, %2, 1234))").arg(final).arg(heat));
    }
    const uint32_t participant = Insert(QStringLiteral(R"(INSERT INTO "participant" ("event_id", "pilot_id") VALUES (%1, 1))").arg(key));
    const uint32_t sectionData = Insert(QStringLiteral(R"(INSERT INTO "section_data" ("event_id", "section_id") VALUES (%1, 7))").arg(key));
    // Stored under the table's old name. Step 2 has to carry the row over with its key, since the
    // checks below look it up in timetable_item by the same key.
    const uint32_t item = Insert(QStringLiteral(R"(INSERT INTO "time_table" ("type", "section") VALUES (0, 'Elektro'))"));

    // The two events stored above have logged their inserts. Counting from here leaves only the
    // lines of the update, one for each of the steps 1 to 34.
    const int logged = static_cast<int>(LogLines().size());
    ASSERT_TRUE(update_->UpdateEvent(*event)) << update_->LastError().toStdString();

    EXPECT_EQ(Diff(Shape(), fresh_), "");
    EXPECT_EQ(event->GetVersion(), 34);
    EXPECT_EQ(StoredVersion(*event), QStringLiteral("34"));
    // The tables are shared by the events of the file, but the version belongs to each event. The
    // other one still has to pass the steps itself later.
    EXPECT_EQ(StoredVersion(*other), QStringLiteral("0"));
    // One save, with its audit line, per step.
    EXPECT_EQ(AuditLines().mid(logged), QStringList(34, QStringLiteral("Updated Event \"Frühjahrspreis\" [Key: %1]").arg(key)));
    ExpectTableObjectsMatchFiles();

    // 001: the race type of each pilot's group; others keep theirs.
    for (const auto &[code, pilot] : pilotOfCode)
        EXPECT_EQ(Stored(QStringLiteral("pilot"), pilot, QStringLiteral("group_type")), QString::number(code));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), otherPilot, QStringLiteral("group_type")), QString());
    EXPECT_EQ(Stored(QStringLiteral("pilot"), withoutGroup, QStringLiteral("group_type")), QString());
    // 005 made heat 0 heat 1, then 017 made heat 1 of the final the warm-up
    // heat and numbered the others from 1.
    EXPECT_EQ(Heats("heat_data", final), QStringLiteral("1/1 1/0"));
    EXPECT_EQ(Heats("results", final), QStringLiteral("1/1 1/0"));
    EXPECT_EQ(Heats("laps", final), QStringLiteral("1/1 1/0"));
    // 024: transponder numbers of laps are texts.
    EXPECT_EQ(Text(QStringLiteral(R"(SELECT group_concat(typeof("tx_nr") || ':' || "tx_nr") FROM "laps")")),
              QStringLiteral("text:1234,text:1234"));
    // 026: the item of the older format, which belongs to no time table, is a new item.
    EXPECT_EQ(Stored(QStringLiteral("timetable_item"), item, QStringLiteral("type")), QStringLiteral("255"));
    // Rows that were there take the defaults of the added columns.
    const struct {
        const char *table;
        uint32_t key;
        const char *column;
        const char *value;
    } defaults[] = {
        {"participant", participant, "combi_item", "1"},
        {"participant", participant, "zovov_id", "0"},
        {"participant", participant, "p_timeonbestheat", "0"},
        {"section_data", sectionData, "sortindex", "10"},
        {"section_data", sectionData, "parent_id", "0"},
        {"timetable_item", item, "counted", "1"},
        {"timetable_item", item, "finalchar", "-"},
        {"timetable_item", item, "backgroundcolor", "#FFFF00"},
        {"timetable_item", item, "section", "Elektro"},
    };
    for (const auto &d : defaults)
        EXPECT_EQ(Stored(Q(d.table), d.key, Q(d.column)), Q(d.value)) << d.table << "." << d.column;
    // quote() tells an empty text from a missing value, which would appear as NULL. The two
    // entries are the two results rows of the final group.
    EXPECT_EQ(Text(QStringLiteral(R"(SELECT group_concat(quote("transponder")) FROM "results")")), QStringLiteral("'',''"));
}

TEST_F(EventUpdateTest, EventsAtTheCurrentVersionOrArchivedAreLeftAsTheyAre)
{
    // 34 is the current version and 35 a newer one; the archived events are old enough to need
    // steps, so only the archive mark holds those back.
    const struct {
        int version;
        bool archived;
    } cases[] = {{34, false}, {35, false}, {0, true}, {20, true}};
    // The tables are made old on purpose: a step run by mistake for one of the cases would add
    // something and change the shape.
    MakeOldFile(0);
    const auto before = Shape();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        auto event = StoreEvent(c.version, c.archived);
        // Having nothing to do counts as success, so a caller need not check the version or the
        // archive mark first.
        EXPECT_TRUE(update_->UpdateEvent(*event));
        EXPECT_EQ(event->GetVersion(), c.version);
        EXPECT_EQ(StoredVersion(*event), QString::number(c.version));
    }
    EXPECT_EQ(Diff(Shape(), before), "");
    EXPECT_EQ(LogLines().size(), 4);   // the inserts' audit lines only
}

TEST_F(EventUpdateTest, ALaterEventOnTablesAlreadyMigratedOnlyTakesItsVersions)
{
    // The tables are fresh, as if another event had brought them up to date, and only this event's
    // version is behind. Each step must accept that its columns exist.
    auto event = StoreEvent(20);
    ASSERT_TRUE(update_->UpdateEvent(*event));
    EXPECT_EQ(Diff(Shape(), fresh_), "");
    EXPECT_EQ(StoredVersion(*event), QStringLiteral("34"));
    // Steps 21 to 34 are still to pass, so there are 34 - 20 = 14 saves. The line of the insert
    // comes before them.
    QStringList expected(14, QStringLiteral("Updated Event \"Frühjahrspreis\" [Key: %1]").arg(event->GetKey()));
    expected.prepend(QStringLiteral("Inserted Event \"Frühjahrspreis\" [Key: %1]").arg(event->GetKey()));
    EXPECT_EQ(AuditLines(), expected);
}

// Files whose tables are half-way: each step passes what is there.
TEST_F(EventUpdateTest, StepsFindWhatAnotherEventsMigrationLeft)
{
    const struct {
        const char *name;
        int version;
        std::vector<std::pair<const char *, const char *>> absent;   // table, column taken away
        std::vector<std::pair<const char *, const char *>> present;   // after the run
    } cases[] = {
        // zovov_id there, the three time-table columns not: they are added.
        {"021", 20, {{"timetable_item", "report_group"}, {"timetable_item", "report_heat"}, {"timetable_item", "marshals"}},
         {{"timetable_item", "report_group"}, {"timetable_item", "marshals"}}},
        // Both time-table tables there: step 002 passes; 001 adds group_type.
        {"001-002", 0, {{"pilot", "group_type"}}, {{"pilot", "group_type"}}},
    };
    // The cases run one after another on the same file. Each can start from fresh tables only
    // because the one before ended there, which the Diff check below confirms.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TCore_BaseUpdate base(engine_.get());
        for (const auto &[table, column] : c.absent)
            ASSERT_TRUE(base.RemoveField(Q(table), Q(column)));
        engine_->ReopenTables();
        auto event = StoreEvent(c.version);
        ASSERT_TRUE(update_->UpdateEvent(*event)) << update_->LastError().toStdString();
        EXPECT_EQ(Diff(Shape(), fresh_), "");
        // Asks the table object rather than the file, so this also shows that the objects were
        // refreshed after the steps.
        for (const auto &[table, column] : c.present)
            EXPECT_TRUE(engine_->FindTable(Q(table))->HasColumn(Q(column))) << table << "." << column;
    }
}

TEST_F(EventUpdateTest, OldTimeTablesTakeTheirBreaksAndDatesIntoEachPhase)
{
    MakeOldFile(2);
    auto event = StoreEvent(2);
    // The steps build on each other here. The 120 is entered as the break between heats, step 3
    // moves it to groupbreak, and step 10 copies it from there into t_groupbreak, q_groupbreak and
    // f_groupbreak.
    const uint32_t table = Insert(QStringLiteral(
        R"(INSERT INTO "timetable" ("event_id", "name", "heatbreak", "tolerance", "date_training", "date_qualy", "date_final") )"
        R"(VALUES (%1, 'Plan', 120, 240, 45000.25, 45001.5, 45002.75))").arg(event->GetKey()));
    ASSERT_TRUE(update_->UpdateEvent(*event)) << update_->LastError().toStdString();
    // The practice values 300 and 180 differ from the row's own 240 and 120, so a step 26 that
    // copied the common values instead of using defaults would be noticed.
    const struct {
        const char *column;
        const char *value;
    } cases[] = {
        // 003 moved the break between heats to the break between groups.
        {"groupbreak", "120"}, {"heatbreak", "0"}, {"use_heatbreak", "0"},
        // 010 gave every phase the common values.
        {"t_startdate", "45000.25"}, {"q_startdate", "45001.5"}, {"f_startdate", "45002.75"},
        {"t_tolerance", "240"}, {"q_tolerance", "240"}, {"f_tolerance", "240"},
        {"t_groupbreak", "120"}, {"q_groupbreak", "120"}, {"f_groupbreak", "120"},
        {"t_heatbreak", "0"}, {"q_heatbreak", "0"}, {"f_heatbreak", "0"},
        {"t_use_heatbreak", "0"}, {"f_use_heatbreak", "0"}, {"observe_breaks", "1"},
        // 026 came later: practice has its defaults.
        {"p_tolerance", "300"}, {"p_groupbreak", "180"}, {"p_heatbreak", "3600"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Stored(QStringLiteral("timetable"), table, Q(c.column)), Q(c.value)) << c.column;
}

TEST_F(EventUpdateTest, OnlyTheMigratedEventsTimeTableItemsOfType0BecomeNewItems)
{
    MakeOldFile(25);
    auto current = StoreEvent(34);
    auto old = StoreEvent(25);
    std::map<QString, uint32_t> items;
    // An item knows its event only through its time table. Both events get the same two items, of
    // types 0 and 2, so the owner alone decides whether a type 0 becomes 255.
    for (const auto *owner : {current.get(), old.get()}) {
        const uint32_t table = Insert(QStringLiteral(R"(INSERT INTO "timetable" ("event_id", "name") VALUES (%1, 'Plan'))").arg(owner->GetKey()));
        for (int type : {0, 2})
            items[QStringLiteral("%1/%2").arg(Q(owner == current.get() ? "current" : "old")).arg(type)] =
                Insert(QStringLiteral(R"(INSERT INTO "timetable_item" ("timetable_id", "type") VALUES (%1, %2))").arg(table).arg(type));
    }
    ASSERT_TRUE(update_->UpdateEvent(*old));
    const std::map<QString, QString> expected = {
        {QStringLiteral("current/0"), QStringLiteral("0")},   // a practice heat of the current event
        {QStringLiteral("current/2"), QStringLiteral("2")},
        {QStringLiteral("old/0"), QStringLiteral("255")},
        {QStringLiteral("old/2"), QStringLiteral("2")},
    };
    for (const auto &[name, key] : items)
        EXPECT_EQ(Stored(QStringLiteral("timetable_item"), key, QStringLiteral("type")), expected.at(name)) << name.toStdString();
}

TEST_F(EventUpdateTest, TheEventsColumnsOfStep8AreAddedWhenMissing)
{
    auto event = StoreEvent(34);
    ASSERT_TRUE(update_->UpdateEvent(*event));   // the event the steps work for
    TCore_BaseUpdate base(engine_.get());
    // MakeOldFile leaves the events table alone, so the columns of step 8 have to be removed here
    // before the step has anything to add.
    for (const char *column : {"event_type_name", "event_number"})
        ASSERT_TRUE(base.RemoveField(QStringLiteral("events"), Q(column)));
    ASSERT_TRUE(update_->ProcessUpdate(8));
    // An underscore matches any character in LIKE, hence the escape. The two other event columns
    // are filtered out, and a missing default is shown as "-", so type and default of both new
    // columns are checked in one text.
    EXPECT_EQ(Text(QStringLiteral(R"(SELECT group_concat(name || ' ' || type || ' ' || ifnull(dflt_value, '-')) FROM pragma_table_info('events') WHERE name LIKE 'event\_%' ESCAPE '\' AND name <> 'event_name' AND name <> 'event_type')")),
              QStringLiteral("event_type_name TEXT -,event_number INTEGER 0"));
    // Present now: the step passes.
    EXPECT_TRUE(update_->ProcessUpdate(8));
}

// ---- A step that fails -----------------------------------------------------------------

struct TFailureCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    // The number of the step that fails. The event must then stand at the version before it: 4
    // when step 5 fails.
    int failing;
    const char *obstacle;   // makes the step fail
    const char *removal;    // takes the obstacle away again
    const char *untouched;  // a query whose answer the failed step must not change
};

// GoogleTest finds this function by the type of its argument and uses it in messages; without it a
// case would be printed as raw bytes.
void PrintTo(const TFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class EventUpdateFailureTest : public EventUpdateTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(EventUpdateFailureTest, AFailingStepLeavesTheVersionAndDataOfTheLastGoodStepAndIsRetriedCleanly)
{
    const TFailureCase &c = GetParam();
    MakeOldFile(0);
    auto event = StoreEvent(0);
    // Heat 0 is what step 5 renumbers. Group 1 is not linked to the event, so step 17 leaves these
    // rows alone, and the final value 1 comes from step 5 having run once.
    Exec(QStringLiteral(R"(INSERT INTO "results" ("group_id", "h_nr") VALUES (1, 0))"));
    Exec(QStringLiteral(R"(INSERT INTO "laps" ("group_id", "h_nr") VALUES (1, 0))"));
    Exec(Q(c.obstacle));
    engine_->ReopenTables();
    // Read after the obstacle is in place and before the update, so it holds the state the failed
    // step has to restore. Steps before the failing one must not alter the answer either, or the
    // comparison below would fail without a fault in the step.
    const QString before = Text(Q(c.untouched));

    EXPECT_FALSE(update_->UpdateEvent(*event));
    EXPECT_EQ(update_->FailedStep(), c.failing);
    EXPECT_FALSE(update_->LastError().isEmpty());
    // The object in memory must go back as well as the row. If it kept the failed step's version,
    // the retry would skip that step.
    EXPECT_EQ(event->GetVersion(), c.failing - 1);
    EXPECT_EQ(StoredVersion(*event), QString::number(c.failing - 1));
    EXPECT_EQ(Text(Q(c.untouched)), before);
    ExpectTableObjectsMatchFiles();
    const QStringList log = LogLines();
    // Stops here on an empty log, since last() may not be called on an empty list.
    ASSERT_FALSE(log.isEmpty());
    // The step number is padded to three digits, so step 5 is reported as 005.
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("The data update %1 of event \"Frühjahrspreis\" [Key: %2] failed: ")
                                          .arg(c.failing, 3, 10, QLatin1Char('0'))
                                          .arg(event->GetKey())))
        << log.last().toStdString();

    Exec(Q(c.removal));
    engine_->ReopenTables();
    // The same event object and updater go on from the stored version, so the failed step is run
    // again. Columns or tables left over from the first attempt would make it fail once more or
    // show up in the Diff check.
    ASSERT_TRUE(update_->UpdateEvent(*event)) << update_->LastError().toStdString();
    EXPECT_EQ(StoredVersion(*event), QStringLiteral("34"));
    EXPECT_EQ(Diff(Shape(), fresh_), "");
    EXPECT_EQ(Text(QStringLiteral(R"(SELECT group_concat("h_nr") FROM "results")")), QStringLiteral("1"));
}

// Each query gives another answer if half of the step stays behind. For "data" the results would
// read 1 instead of 0. For "columns" the count would be 4 instead of 0, from r_punished,
// r_was_punished, r_punish_text and r_punish_auto.
const TFailureCase kFailureCases[] = {
    // The results are renumbered, then the laps refuse: the results keep heat 0.
    {"data", 5,
     R"(CREATE TRIGGER "event"."refuse" BEFORE UPDATE ON "laps" BEGIN SELECT RAISE(ABORT, 'laps refused'); END)",
     R"(DROP TRIGGER "event"."refuse")",
     R"(SELECT group_concat("h_nr") FROM "results")"},
    // The result columns are added, then a participant column is there
    // already: the result columns go again.
    {"columns", 4, R"(ALTER TABLE "event"."participant" ADD COLUMN "warnings_3" TEXT)",
     R"(ALTER TABLE "event"."participant" DROP COLUMN "warnings_3")",
     R"(SELECT count(*) FROM pragma_table_info('results', 'event') WHERE name LIKE 'r\_%punish%' ESCAPE '\')"},
    // The time-table items are there without time tables.
    {"timetables", 2, R"(ALTER TABLE "event"."time_table" RENAME TO "timetable_item")",
     R"(ALTER TABLE "event"."timetable_item" RENAME TO "time_table")",
     R"(SELECT group_concat(name) FROM "event".sqlite_master WHERE name LIKE 'time%' ORDER BY name)"},
};

INSTANTIATE_TEST_SUITE_P(Steps, EventUpdateFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<TFailureCase> &info) { return std::string(info.param.name); });

// ---- The warm-up heat script -------------------------------------------------------------

TEST_F(EventUpdateTest, TheScriptMakesHeat1OfFinalsWithAWarmUpTheWarmUpHeat)
{
    // The tables are fresh and have the warm-up flag already. The script is called directly here,
    // without any step, so the version 12 must still be stored at the end.
    auto event = StoreEvent(12);
    auto other = StoreEvent(12);
    const struct {
        const char *name;
        uint32_t eventKey;
        uint32_t section;
        const char *heats;   // afterwards, in every heat table
    } cases[] = {
        {"warm-up", event->GetKey(), kWarmUpSection, "1/1 1/0 2/0"},
        {"no warm-up in the scheme", event->GetKey(), kPlainSection, "1/0 2/0 3/0"},
        {"section unknown", event->GetKey(), 99, "1/0 2/0 3/0"},
        {"another event", other->GetKey(), kWarmUpSection, "1/0 2/0 3/0"},
    };
    // Runs parallel to the cases: groups[i] is the group of cases[i].
    std::vector<uint32_t> groups;
    for (const auto &c : cases)
        groups.push_back(StoreFinalGroup(c.eventKey, c.section));
    // A qualifying group of the event is no final.
    const uint32_t qualy = StoreFinalGroup(event->GetKey(), kWarmUpSection);
    // The group has the event and section of the first case, which is converted, so its type is
    // the only thing that keeps it out.
    Exec(QStringLiteral(R"(UPDATE "linkup" SET "group_type" = 1 WHERE "group_id" = %1)").arg(qualy));

    // Running it twice changes nothing more.
    for (int run = 0; run < 2; ++run) {
        // The second run would expose a script that shifts again: "1/1 1/0 2/0" would lose its
        // heat 2, which would become another heat 1.
        ASSERT_TRUE(update_->RunScript(*event, TCore_EventUpdate::kWarmUpHeatScript));
        for (size_t i = 0; i < groups.size(); ++i) {
            for (const char *table : {"heat_data", "results", "laps"})
                EXPECT_EQ(Heats(table, groups[i]), Q(cases[i].heats)) << cases[i].name << " " << table << " run " << run;
        }
        EXPECT_EQ(Heats("heat_data", qualy), QStringLiteral("1/0 2/0 3/0"));
    }
    // Other script numbers do nothing.
    const QString before = Heats("laps", groups[1]);
    // Section 8 now has a warm-up too, so the warm-up script would convert groups[1]. That its
    // heats stay the same afterwards therefore shows that number 16 is ignored, not that there was
    // nothing to convert.
    noWarmUp_->SetExtTrainingFlags(true, true);
    EXPECT_TRUE(update_->RunScript(*event, 16));
    EXPECT_EQ(Heats("laps", groups[1]), before);
    EXPECT_EQ(StoredVersion(*event), QStringLiteral("12"));
}

// On tables that have the warm-up flag already, each event still has its
// finals converted when it passes step 017, and an imported event whose
// script ran after the import is not shifted again.
TEST_F(EventUpdateTest, EveryEventPassingStep17HasItsFinalsConvertedOnce)
{
    auto imported = StoreEvent(16);
    auto restored = StoreEvent(16);
    const uint32_t importedGroup = StoreFinalGroup(imported->GetKey(), kWarmUpSection);
    const uint32_t restoredGroup = StoreFinalGroup(restored->GetKey(), kWarmUpSection);
    // Runs the script ahead of the update, so step 17 meets finals that are converted already. The
    // other event reaches the same step with its heats still numbered 1 to 3, and both must end up
    // alike.
    ASSERT_TRUE(update_->RunScript(*imported, TCore_EventUpdate::kWarmUpHeatScript));
    ASSERT_TRUE(update_->UpdateEvent(*imported));
    ASSERT_TRUE(update_->UpdateEvent(*restored));
    for (const char *table : {"heat_data", "results", "laps"}) {
        EXPECT_EQ(Heats(table, importedGroup), QStringLiteral("1/1 1/0 2/0")) << table;
        EXPECT_EQ(Heats(table, restoredGroup), QStringLiteral("1/1 1/0 2/0")) << table;
    }
}

TEST_F(EventUpdateTest, AScriptThatFailsChangesNothingAndSaysSo)
{
    // The event is at the current version, so this also shows that the script runs whatever
    // version the event has.
    auto event = StoreEvent(34);
    const uint32_t group = StoreFinalGroup(event->GetKey(), kWarmUpSection);
    // Only updates of laps are refused; heat_data and results could be changed. That all three
    // keep their old numbers shows that the script's changes are taken back together.
    Exec(QStringLiteral(R"(CREATE TRIGGER "event"."refuse" BEFORE UPDATE ON "laps" BEGIN SELECT RAISE(ABORT, 'laps refused'); END)"));
    EXPECT_FALSE(update_->RunScript(*event, TCore_EventUpdate::kWarmUpHeatScript));
    // The text raised by the trigger has to reach the caller, so that the message names the actual
    // cause.
    EXPECT_TRUE(update_->LastError().contains(QStringLiteral("laps refused"))) << update_->LastError().toStdString();
    for (const char *table : {"heat_data", "results", "laps"})
        EXPECT_EQ(Heats(table, group), QStringLiteral("1/0 2/0 3/0")) << table;
}

} // namespace
