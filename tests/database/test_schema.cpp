/*
 * Builds a complete pair of databases in a temporary folder and checks the schema by asking SQLite
 * what it really contains. The two connections are made once and shared by all tests; DbOf picks
 * the one that holds a table, and Columns reads that table's layout from SQLite's own table
 * information. Tests that need rows insert one made of defaults inside a transaction that they
 * never commit, because the next test works on the same databases. The remaining tests compare
 * names, types, defaults and whole statements with fixed lists, so a schema change usually needs a
 * matching change here.
 */
#include "database/Schema.h"
#include "database/SqliteDb.h"

#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One column as SQLite reports it. Columns fills it by position, so the order of the fields must
// stay the order of the values selected there: name, type, primary key.
struct TColumn {
    QString name;
    QString type;
    bool primaryKey = false;
};

// A fresh qor.db and event.db, each made on its own connection.
class SchemaTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, not before each test.
    // Whatever one test leaves behind is therefore seen by the tests that run after it.
    static void SetUpTestSuite()
    {
        // The folder has to exist first, since both database paths are formed from it.
        dir_ = new QTemporaryDir;
        master_ = new TSqliteDb;
        event_ = new TSqliteDb;
        master_->Open(dir_->filePath(QStringLiteral("qor.db")));
        event_->Open(dir_->filePath(QStringLiteral("event.db")));
        // Only the master database is given a time: it holds the db_update journal, whose rows are
        // later compared with kCreated.
        Schema::CreateMasterDatabase(*master_, kCreated);
        Schema::CreateEventDatabase(*event_);
    }

    // The connections go before the folder, because QTemporaryDir deletes its files when it is
    // destroyed and some platforms refuse to remove a file that is still open.
    static void TearDownTestSuite()
    {
        delete master_;
        delete event_;
        delete dir_;
    }

    // A name that is not an event table, even an unknown or wrongly cased one, falls through to
    // the master database. The pointers are set only between SetUpTestSuite and TearDownTestSuite,
    // so this must not be called outside a test.
    static TSqliteDb &DbOf(const QString &table) { return Schema::IsEventTable(table) ? *event_ : *master_; }

    // Lists a table's columns in the order SQLite reports them. A table that does not exist gives
    // no rows and so an empty list rather than an error, which is why a test may first have to
    // check that the list is not empty.
    static QList<TColumn> Columns(const QString &table)
    {
        QList<TColumn> columns;
        TSqliteStatement info = DbOf(table).Prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
        info.BindText(1, table);
        while (info.Step())
            columns.append({info.ColumnText(0), info.ColumnText(1), info.ColumnInt(2) != 0});
        return columns;
    }

    static QStringList ColumnNames(const QString &table)
    {
        QStringList names;
        for (const TColumn &column : Columns(table))
            names << column.name;
        return names;
    }

    // Inserts a row of nothing but defaults and returns its key.
    static int64_t InsertDefaults(const QString &table)
    {
        // An identifier cannot be bound as a parameter, so the name is quoted into the text.
        // SQLite accepts DEFAULT VALUES only if every NOT NULL column has a default, so this
        // insert also depends on that property of each table.
        DbOf(table).Exec(QStringLiteral("INSERT INTO ") + QuoteIdentifier(table) + QStringLiteral(" DEFAULT VALUES"));
        // The row id is the key because an INTEGER PRIMARY KEY column is SQLite's alias for the
        // row id. The same connection must be asked as the one that inserted, since each
        // connection remembers its own last insert.
        return DbOf(table).LastInsertRowId();
    }

    // The 42 milliseconds are part of the check: the journal test compares for equality, so a
    // stored time cut to whole seconds would not match.
    static inline const QDateTime kCreated = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 42));
    static inline QTemporaryDir *dir_ = nullptr;
    static inline TSqliteDb *master_ = nullptr;
    static inline TSqliteDb *event_ = nullptr;
};

// Splits a space-separated list into its words. The long lists are made of adjacent literals that
// the compiler joins without a gap, so each piece but the last must end in a space: "a b " "c"
// gives three words, while "a b" "c" gives "a" and "bc". Empty parts are dropped, so doubled
// spaces do no harm.
QStringList Words(const char *text)
{
    return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts);
}

// Checks the table list, the split between the two files and the lookups by name, then confirms in
// the databases themselves that each table exists on its own side and not on the other.
TEST_F(SchemaTest, FortyEightTablesInTheirFixedOrderTenOfThemInEventDb)
{
    const QStringList names = Schema::TableNames();
    // This must stop the test on a mismatch, because the positions looked up below run to 47 and
    // at() requires a valid index.
    ASSERT_EQ(names.size(), 48);
    // A sample of fixed points, counted from 0. The event tables are not one block: they take 36
    // to 43 and then 45 and 46, with online_pilot at 44 and timetable_config at 47 belonging to
    // the master database.
    const QHash<int, QString> positions = {{0, "sync"},       {2, "db_update"},   {3, "message"},
                                           {7, "association"}, {16, "users"},     {18, "stuff"},
                                           {21, "events"},     {29, "sections"},  {36, "participant"},
                                           {41, "laps"},       {44, "online_pilot"}, {47, "timetable_config"}};
    for (auto it = positions.begin(); it != positions.end(); ++it)
        EXPECT_EQ(names.at(it.key()), it.value()) << it.key();

    EXPECT_EQ(Schema::EventTableNames(), QStringList({"participant", "pilot", "linkup", "groups", "heat_data", "laps",
                                                      "results", "section_data", "timetable", "timetable_item"}));
    // The near misses matter here. timetable_config shares its beginning with an event table but
    // lives in the master database, and "Laps" shows that the lookup is by exact case, although
    // SQLite itself ignores case in table names.
    EXPECT_FALSE(Schema::IsEventTable(QStringLiteral("timetable_config")));
    EXPECT_FALSE(Schema::IsEventTable(QStringLiteral("Laps")));
    EXPECT_TRUE(Schema::CreateStatement(QStringLiteral("laps")).startsWith(u"CREATE TABLE \"laps\""));
    // An unknown table yields an empty statement, not a failure, so a caller has to look at the
    // result.
    EXPECT_TRUE(Schema::CreateStatement(QStringLiteral("nope")).isEmpty());

    for (const QString &name : names) {
        EXPECT_TRUE(DbOf(name).HasTable(QStringLiteral("main"), name)) << name.toStdString();
        // Looking in the opposite database as well catches a table that was created in both files,
        // which the check above would let pass.
        TSqliteDb &other = Schema::IsEventTable(name) ? *master_ : *event_;
        EXPECT_FALSE(other.HasTable(QStringLiteral("main"), name)) << name.toStdString();
    }
}

// Versions must run from 1 upwards without a gap when read in key order, each marked successful
// and stamped with the time given at creation.
TEST_F(SchemaTest, TheJournalOfAFreshDatabaseCountsEveryStepAsDone)
{
    // "update" is an SQL keyword, so as a column name it has to stand in quotes.
    TSqliteStatement rows = master_->Prepare(QStringLiteral(R"(SELECT "version", "update", "success" FROM "db_update" ORDER BY "key")"));
    int expected = 1;
    while (rows.Step()) {
        EXPECT_EQ(rows.ColumnInt(0), expected);
        EXPECT_EQ(rows.ColumnDateTime(1), kCreated);
        EXPECT_EQ(rows.ColumnInt(2), 1);
        ++expected;
    }
    // The counter ends one past the last version: after three rows it is 4, and 4 - 1 = 3 must
    // equal the schema version. This also catches an empty or shortened journal, for which the
    // loop alone would report nothing.
    EXPECT_EQ(expected - 1, Schema::kSchemaVersion);
}

// The first column must be an integer primary key called key, and a deleted key must not be handed
// out again.
TEST_F(SchemaTest, EveryTableHasAKeyThatIsNeverReused)
{
    for (const QString &table : Schema::TableNames()) {
        const QList<TColumn> columns = Columns(table);
        // first() below needs at least one element, so an unknown or empty table has to end the
        // test here.
        ASSERT_FALSE(columns.isEmpty()) << table.toStdString();
        EXPECT_EQ(columns.first().name, u"key") << table.toStdString();
        EXPECT_EQ(columns.first().type, u"INTEGER") << table.toStdString();
        EXPECT_TRUE(columns.first().primaryKey) << table.toStdString();

        // Nothing is committed, as the databases are shared: a default row left in db_update, for
        // example, would upset the version count of the journal test.
        TSqliteTransaction scratch(DbOf(table));
        const int64_t first = InsertDefaults(table);
        DbOf(table).Prepare(QStringLiteral("DELETE FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE key = ?1"))
            .BindInt(1, first)
            .Execute();
        // Deleting the newest row is what tells the two kinds of key apart. In an empty table the
        // first insert gets 1; a plain integer key would get 1 again after the delete, since
        // SQLite takes the largest present key plus one, whereas AUTOINCREMENT remembers 1 and
        // gives 2.
        EXPECT_EQ(InsertDefaults(table), first + 1) << table.toStdString();
    }
}

// Allows three declared types only, and checks that SELECT * returns the columns under the names
// and in the order that the table information gives.
TEST_F(SchemaTest, EveryDeclaredColumnIsReadableAndStoredAsIntegerRealOrText)
{
    for (const QString &table : Schema::TableNames()) {
        const QList<TColumn> columns = Columns(table);
        for (const TColumn &column : columns) {
            EXPECT_TRUE(column.type == u"INTEGER" || column.type == u"REAL" || column.type == u"TEXT")
                << table.toStdString() << "." << column.name.toStdString() << " " << column.type.toStdString();
        }
        TSqliteTransaction scratch(DbOf(table));
        // The row is needed so that the Step below has something to return, as a fresh table may
        // be empty.
        InsertDefaults(table);
        TSqliteStatement all = DbOf(table).Prepare(QStringLiteral("SELECT * FROM ") + QuoteIdentifier(table));
        ASSERT_TRUE(all.Step()) << table.toStdString();
        // Equal counts are required before the loop, which uses one index for both lists.
        ASSERT_EQ(all.ColumnCount(), columns.size()) << table.toStdString();
        for (int i = 0; i < columns.size(); ++i)
            EXPECT_EQ(all.ColumnName(i), columns.at(i).name);
    }
}

// Records for every table whether it has sync_key, f_key and locked. Both answers are checked, so
// a column that appears where the list says false fails just like a missing one.
TEST_F(SchemaTest, KeyColumnsOfEachTableFollowItsEntity)
{
    struct Case {
        const char *table;
        bool syncKey;
        bool fKey;
        bool locked;
    };
    const Case cases[] = {
        {"sync", false, false, false},           {"data_sync", false, false, false},
        {"db_update", false, false, false},      {"message", false, false, false},
        {"frequency", true, false, true},        {"frequency_history", true, true, true},
        {"frequency_lock", true, true, true},    {"association", true, true, true},
        {"event_type", true, true, false},       {"host", true, true, true},
        {"track", true, true, true},             {"g_scheme", true, true, true},
        {"record", false, true, false},          {"transponder", true, true, true},
        {"transponder_serie", true, true, true}, {"transponder_set", true, true, true},
        {"users", true, true, true},             {"user_adds", true, true, true},
        {"stuff", false, false, false},          {"clubs", true, true, true},
        {"country_code", true, true, true},      {"events", false, true, true},
        {"rules", true, true, true},             {"e_scheme", true, true, true},
        {"t_scheme", true, true, true},          {"f_scheme", true, true, true},
        {"h_scheme", true, true, true},          {"p_scheme", true, true, true},
        {"points", false, true, true},           {"sections", true, true, true},
        {"team", true, true, true},              {"ch_championship", false, true, true},
        {"ch_events", true, true, true},         {"ch_rank", false, true, true},
        {"ch_results", false, true, true},       {"ch_scheme", true, true, true},
        {"participant", false, true, true},      {"pilot", false, true, true},
        {"linkup", false, true, false},          {"groups", false, true, false},
        {"heat_data", false, true, false},       {"laps", false, false, false},
        {"results", false, true, false},         {"section_data", false, true, false},
        {"online_pilot", false, false, false},   {"timetable", true, true, true},
        {"timetable_item", true, true, false},   {"timetable_config", true, true, false},
    };
    // A table added to the schema must also get a line here; the count is the reminder.
    ASSERT_EQ(std::size(cases), 48u);
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        const QStringList names = ColumnNames(table);
        EXPECT_EQ(names.contains(u"sync_key"), c.syncKey) << c.table;
        EXPECT_EQ(names.contains(u"f_key"), c.fKey) << c.table;
        EXPECT_EQ(names.contains(u"locked"), c.locked) << c.table;
    }
}

// Compares the whole lists, so an extra column, a missing one or a changed order fails, unlike the
// presence test further down.
TEST_F(SchemaTest, LapsAndResultsHaveExactlyTheirColumns)
{
    EXPECT_EQ(ColumnNames(QStringLiteral("laps")),
              Words("key group_id pilot_id h_nr is_training lap_position lap_nr seq_nr tx_nr car_id decoder_time "
                    "receiving_time l_time_abs l_time hit_nr strength_nr battery_loop voltage temperatur AMBID_Source "
                    "track_condition valid_lap manual_lap history lap_classify"));
    EXPECT_EQ(ColumnNames(QStringLiteral("results")),
              Words("key f_key group_id pilot_id h_nr is_training transponder r_laps r_forecast r_endtime r_besttime "
                    "r_besttime_n r_besttime_n_nr r_besttime_n_mode r_mediumtime r_lastlaptime r_corrected "
                    "r_was_corrected r_punished r_was_punished r_jury_text r_jury_auto r_punish_text r_punish_auto "
                    "r_laps_ori r_endtime_ori r_besttime_ori r_besttime_n_ori r_penaltytime r_stopandgo r_bestheatnr "
                    "r_laponbestheat r_timeonbestheat r_timeout r_timeout_time r_standard_deviation"));
}

// Every column that a schema or event step adds (and that no later step
// removes) is part of the fresh schema, spelled exactly.
TEST_F(SchemaTest, ColumnsThatTheStepsAddArePresent)
{
    // Each table may have only one entry, as a QHash keeps a single value per key. Further columns
    // of a table belong in its existing string.
    const QHash<QString, const char *> added = {
        {"ch_championship", "level lic_required calculation_mode equal_rankings recalculate zovov"},
        {"ch_results", "counted"},
        {"clubs", "zovov"},
        {"country_code", "sync_key"},
        {"e_scheme",
         "key sync_key f_key rules_id t_nrofmaxdrin t_yn t_endmode t_startmode t_reseedingmode t_use_bl t_use_points "
         "t_useforseats t_racetime t_aftertime t_countdown t_nroflaps t_nrofpractise t_nrofcountedpractice "
         "t_nrofblaps t_blapscoherent t_blapscalculate t_p_assignment t_p_incr t_pcalcnotcountedpractice "
         "t_calcparticauto t_pointscheme_id t_pforrank1 t_poffset t_pdelta12 t_pdelta23 t_pdelta34 t_pdelta45 "
         "t_pdelta5f t_delaytime t_intervalltime t_use_startorder locked"},
        {"events",
         "logo filename race_director timekeeper sport_commission technical_inspector registration "
         "open_registration close_registration transfer_clubs transfer_teams waitinglist show_waitinglist "
         "max_registrations account_required limit_by_section custom_field customer_link paypal entryfee currency "
         "sports flag sectionentryfee event_type_name event_number"},
        {"f_scheme",
         "fe_training fe_trainingmix fe_aftertime fe_trainingtime fe_final_pointscheme_id fe_finalmix_pointscheme_id "
         "f_countdown fe_countdown f_trainingfinalAmode f_arrangementmode f_rankinglistmode fe_finalrankingmode "
         "fe_usenroffinaldrivers fe_nroffinaldrivers fe_usenrofmixdrivers fe_nrofmixdrivers f_endmode f_nrofmaxlapsA "
         "f_nrofmaxlaps2 f_nrofmaxlaps4 f_nrofmaxlaps8andff f_nrofmaxlapsmix fe_nrofmaxfinallaps "
         "fe_nrofmaxfinallapsmix f_usepoints f_p_incr f_pcalcnotcountedfinal f_calcparticauto f_pointscheme_id "
         "f_pforrank1 f_poffset f_pdelta12 f_pdelta23 f_pdelta34 f_pdelta45 f_pdelta5f f_finalbyagemode "
         "f_finalbyagegroup f_finalbyagearrangement f_racetimeagegroup f_trainingfinalagegroup "
         "fe_calcmodenotstartedpilot"},
        {"g_scheme", "start_delay"},
        {"h_scheme",
         "h_pointscheme_id h_reseedingmode h_nrofblocks h_nrofpilotsblock1 h_nrofpilotsblock2 h_nrofpilotsblock3 "
         "h_nrofpilotsblock4 h_nrofpilotsblockN h_rankinglist_mode h_rankinglist_rule_id h_countdown h_p_assignment"},
        {"host", "flag"},
        {"record", "lap_nr"},
        {"rules",
         "cb_section_1_id cb_section_2_id cb_section_3_id cb_section_4_id cb_section_5_id cb_section_6_id "
         "tp_practice_mode validfrom validto"},
        {"sections",
         "voice_profile_id_t voice_profile_id_q voice_profile_id_f zovov_tx_required zovov_lic_required voice_key "
         "voice_profile_id_p scale type section_code flag zovov_bd_required junior_age youth_age senior_age"},
        {"t_scheme", "t_pointscheme_id t_countdown t_reseedingmode t_p_assignment"},
        {"team", "number zovov"},
        {"timetable_config",
         "key f_key sync_key timetable_id section_id participants p_timedelay t_timedelay q_timedelay f_timedelay"},
        {"track", "flag"},
        {"transponder", "tx_number"},
        {"user_adds",
         "level registered temp_transponder transponder_id1 transponder_id2 transponder_id3 transponder_id4 car_id1 "
         "car_id2 car_id3 car_id4 temp_car_id addon"},
        {"users", "zovov_id voice_key"},
        {"groups", "g_name g_id"},
        {"heat_data", "note is_training running decodertime"},
        {"laps", "history is_training lap_position tx_nr decoder_time receiving_time car_id voltage temperatur"},
        {"participant",
         "punishment t_punishment h_punishment f_punishment best_heat_nr disqualified warnings_1 warnings_2 "
         "warnings_3 warnings_4 warnings_5 locked laponbestheat timeonbestheat t_best_heat_nr h_best_heat_nr "
         "f_best_heat_nr t_laponbestheat h_laponbestheat f_laponbestheat t_timeonbestheat h_timeonbestheat "
         "f_timeonbestheat combi_key combi_item zovov_id p_punishment p_best_heat_nr p_laponbestheat "
         "p_timeonbestheat"},
        {"pilot", "group_type"},
        {"results",
         "r_punished r_was_punished r_jury_auto r_punish_text r_punish_auto r_stopandgo r_besttime_n_nr "
         "r_besttime_n_mode r_laponbestheat r_timeonbestheat r_bestheatnr is_training r_timeout r_timeout_time "
         "r_standard_deviation transponder"},
        {"section_data",
         "parent_id auxiliary sortindex max_registrations entryfee agegroupentryfee youthentryfee juniorentryfee "
         "seniorentryfee"},
        {"timetable",
         "key sync_key f_key event_id name heatbreak tolerance date_training date_qualy date_final morning noon_from "
         "noon_to evening locked groupbreak use_heatbreak sortindex observe_breaks t_startdate t_tolerance "
         "t_groupbreak t_timeinterval t_use_heatbreak t_heatbreak q_startdate q_tolerance q_groupbreak "
         "q_timeinterval q_use_heatbreak q_heatbreak f_startdate f_tolerance f_groupbreak f_timeinterval "
         "f_use_heatbreak f_heatbreak p_startdate p_tolerance p_groupbreak p_timeinterval p_use_heatbreak "
         "p_heatbreak"},
        {"timetable_item",
         "sync_key timetable_id counted groupnr heatnr finalchar subfinalnr report_group report_heat marshals "
         "backgroundcolor"},
    };
    for (auto it = added.begin(); it != added.end(); ++it) {
        const QStringList present = ColumnNames(it.key());
        // Only presence is asked for, in any order and with exact case; columns that are not
        // listed do not matter.
        for (const QString &column : Words(it.value()))
            EXPECT_TRUE(present.contains(column)) << it.key().toStdString() << "." << column.toStdString();
    }
}

// The table names must be spelled exactly, since an unknown table has no columns and so contains
// none of the names.
TEST_F(SchemaTest, ColumnsThatLaterStepsRemoveOrThatTablesNeverHadAreAbsent)
{
    struct Case {
        const char *table;
        const char *column;
    };
    const Case cases[] = {{"t_scheme", "type"},          {"sections", "tx_required"},
                          {"timetable_item", "report_break"}, {"frequency", "f_key"},
                          {"ch_championship", "sync_key"}, {"events", "sync_key"},
                          {"message", "locked"}};
    for (const Case &c : cases)
        EXPECT_FALSE(ColumnNames(QString::fromLatin1(c.table)).contains(QString::fromLatin1(c.column))) << c.table << "." << c.column;
}

// Pins the declared type by kind of value. Similar names can differ: in laps, decoder_time is
// INTEGER while receiving_time is REAL.
TEST_F(SchemaTest, StorageTypesFollowTheValueKinds)
{
    struct Case {
        const char *table;
        const char *column;
        const char *type;
    };
    const Case cases[] = {
        {"laps", "decoder_time", "INTEGER"},        {"laps", "receiving_time", "REAL"},
        {"laps", "tx_nr", "TEXT"},                  {"laps", "valid_lap", "INTEGER"},
        {"heat_data", "decodertime", "INTEGER"},    {"heat_data", "starttime", "REAL"},
        {"results", "transponder", "TEXT"},         {"results", "r_endtime", "INTEGER"},
        {"users", "birthday", "REAL"},              {"users", "f_key", "TEXT"},
        {"users", "visible", "INTEGER"},            {"user_adds", "addon", "TEXT"},
        {"user_adds", "transponder_id1", "TEXT"},   {"events", "currency", "TEXT"},
        {"events", "open_registration", "REAL"},    {"rules", "validfrom", "REAL"},
        {"db_update", "update", "REAL"},            {"db_update", "success", "INTEGER"},
        {"message", "date", "REAL"},                {"message", "msg", "TEXT"},
        {"g_scheme", "start_delay", "REAL"},        {"f_scheme", "rm_racetime2", "REAL"},
        {"f_scheme", "f_groupnrfinalA", "TEXT"},    {"timetable", "morning", "REAL"},
        {"timetable_item", "group", "TEXT"},        {"record", "best_lap", "INTEGER"},
        {"frequency_history", "exchange_date", "REAL"},
    };
    for (const Case &c : cases) {
        const QString table = QString::fromLatin1(c.table);
        // Stays empty if the column is not found, so a missing column fails the comparison instead
        // of being skipped.
        QString type;
        for (const TColumn &column : Columns(table)) {
            if (column.name == QLatin1String(c.column))
                type = column.type;
        }
        EXPECT_EQ(type, QString::fromLatin1(c.type)) << c.table << "." << c.column;
    }
}

// Inserts a row of defaults per case and reads one column back, so it tests the value SQLite
// really stores and not the text of the declaration.
TEST_F(SchemaTest, AFreshRowTakesTheDeclaredDefaults)
{
    struct Case {
        const char *table;
        const char *column;
        double value;
    };
    // Some durations are stored as fractions of a day, written here as seconds over 86400: 120.0 /
    // 86400 is about 0.00139. The decimal point is needed, because 120 / 86400 in integers would
    // be 0.
    const Case numbers[] = {
        {"g_scheme", "start_delay", 120.0 / 86400},    {"f_scheme", "fe_trainingtime", 600.0 / 86400},
        {"f_scheme", "f_racetimeagegroup", 1200.0 / 86400}, {"rules", "validfrom", 40909},
        {"rules", "validto", 41274},                   {"rules", "tp_practice_mode", 1},
        {"sections", "junior_age", 14},                {"sections", "youth_age", 18},
        {"sections", "senior_age", 40},                {"sections", "voice_profile_id_p", 1},
        {"clubs", "zovov", 1},                         {"team", "zovov", 1},
        {"events", "max_registrations", 120},          {"h_scheme", "h_nrofblocks", 2},
        {"h_scheme", "h_nrofpilotsblock1", 60},        {"h_scheme", "h_nrofpilotsblockN", 20},
        {"e_scheme", "t_yn", 1},                       {"e_scheme", "t_nrofmaxdrin", 10},
        {"t_scheme", "t_blapscalculate", 1},           {"f_scheme", "fe_nroffinaldrivers", 10},
        {"f_scheme", "f_nrofmaxlapsA", 60},            {"f_scheme", "f_p_incr", 1},
        {"participant", "combi_item", 1},              {"participant", "f_timeonbestheat", 0},
        {"ch_results", "counted", 1},                  {"ch_championship", "recalculate", 1},
        {"timetable", "observe_breaks", 1},            {"timetable", "p_tolerance", 300},
        {"timetable", "f_heatbreak", 3600},            {"section_data", "sortindex", 10},
        {"timetable_item", "counted", 1},              {"laps", "decoder_time", 0},
        {"heat_data", "running", 0},                   {"results", "r_standard_deviation", 0},
    };
    for (const Case &c : numbers) {
        const QString table = QString::fromLatin1(c.table);
        TSqliteTransaction scratch(DbOf(table));
        const int64_t key = InsertDefaults(table);
        // Declared after the transaction, so this statement is destroyed before it and is no
        // longer reading when the transaction ends.
        TSqliteStatement read = DbOf(table).Prepare(QStringLiteral("SELECT ") + QuoteIdentifier(QString::fromLatin1(c.column))
                                                    + QStringLiteral(" FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE key = ?1"));
        read.BindInt(1, key);
        ASSERT_TRUE(read.Step());
        // SQLite returns 0 when a NULL is read as a number, so without this check a column with no
        // default would pass wherever 0 is expected, as for decoder_time in laps.
        EXPECT_FALSE(read.IsNull(0)) << c.table << "." << c.column;
        EXPECT_DOUBLE_EQ(read.ColumnDouble(0), c.value) << c.table << "." << c.column;
    }

    // One transaction covers both inserts that follow, since timetable_item and results are both
    // in the event database.
    TSqliteTransaction scratch(*event_);
    const int64_t item = InsertDefaults(QStringLiteral("timetable_item"));
    TSqliteStatement texts = event_->Prepare(QStringLiteral(R"(SELECT "finalchar", "backgroundcolor", "heat" FROM "timetable_item" WHERE key = ?1)"));
    texts.BindInt(1, item);
    ASSERT_TRUE(texts.Step());
    EXPECT_EQ(texts.ColumnText(0), u"-");
    EXPECT_EQ(texts.ColumnText(1), u"#FFFF00");
    EXPECT_TRUE(texts.IsNull(2)) << "columns without a declared default stay empty";
    const int64_t result = InsertDefaults(QStringLiteral("results"));
    // typeof names the storage class of the value itself, so "text" shows that the default is a
    // text and neither NULL nor a number.
    TSqliteStatement transponder = event_->Prepare(QStringLiteral(R"(SELECT "transponder", typeof("transponder") FROM "results" WHERE key = ?1)"));
    transponder.BindInt(1, result);
    ASSERT_TRUE(transponder.Step());
    EXPECT_EQ(transponder.ColumnText(1), u"text");
}

// Preparing a statement makes SQLite resolve each table and column, so a missing name fails even
// where no row matches. Unquoted words such as groups and virtual, and true and false as values,
// must be accepted as well.
TEST_F(SchemaTest, StatementsOfTheProgramRunAgainstTheSchema)
{
    // Texts the entities send as they are; the schema must accept them.
    const char *masterQueries[] = {
        "SELECT * FROM users where visible = true order by last_name, first_name",
        "SELECT * FROM user_adds where user_id = 1;",
        "select user_id FROM user_adds where key = 1;",
        "SELECT * FROM sections where virtual = False;",
        "SELECT count(*) FROM sections where rule_id = 1;",
        "SELECT * FROM points where points_id = 1 order by p_rank ASC;",
        "SELECT max(version) FROM db_update",
        "update users set visible = true where key = 1;",
    };
    for (const char *sql : masterQueries)
        EXPECT_NO_THROW(master_->Prepare(QString::fromLatin1(sql)).Execute()) << sql;
    // The query joining laps and pilot uses is_training without a table name. It works only while
    // one of the two has that column; adding it to pilot too would make the name ambiguous and the
    // statement fail.
    const char *eventQueries[] = {
        "SELECT linkup.*, groups.g_nr, groups.g_f_char, groups.g_sf_nr FROM linkup, groups where linkup.group_id = "
        "groups.key and linkup.event_id = 1 and linkup.group_type = 2 order by linkup.section_id, groups.g_sf_nr, "
        "groups.g_f_char;",
        "SELECT laps.*, pilot.pilot_id as userAddsId FROM laps, pilot where laps.pilot_id = pilot.key and "
        "laps.group_id = 1 and laps.pilot_id = 2 and laps.h_nr = 1 and is_training = False and laps.valid_lap = True "
        "order by laps.key ASC;",
        "SELECT * FROM pilot where group_id = 1 and group_type = 1 and locked = false order by p_pos ASC;",
        "SELECT * FROM participant where event_id = 1 order by key, section_id ASC;",
        "SELECT * FROM groups where key = 1;",
        "update heat_data set h_nr = (h_nr - 1) where group_id = 1 and is_training = False;",
        "DELETE FROM laps where key = 1;",
    };
    for (const char *sql : eventQueries)
        EXPECT_NO_THROW(event_->Prepare(QString::fromLatin1(sql)).Execute()) << sql;
}

} // namespace
