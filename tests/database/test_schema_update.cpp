/*
 * Checks the migration of older databases against a real engine in a temporary folder. The fixture
 * records the schema of a newly opened database, RevertFrom turns that database back into an older
 * one, and Migrate runs the updater on it and opens the engine again. Tests then compare Snapshot
 * with the recorded schema, Journal with the expected step numbers, and stored rows with the
 * values the steps should leave. Rows meant to be migrated have to be inserted between RevertFrom
 * and Migrate, because only then do they sit in the old layout.
 */
#include "database/Schema.h"
#include "database/SchemaUpdate.h"
#include "database/ServerEngine.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An older database is made from a fresh one by undoing the steps from a
// number on: the columns and tables they add are removed again, the columns
// they remove are put back, and their journal rows are deleted.
class SchemaUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test works
        // on a missing folder.
        ASSERT_TRUE(folder_.isValid());
        engine_ = std::make_unique<TNexus_ServerEngine>(folder_.path());
        engine_->Open(false);
        // Has to be taken before a test changes anything, since this is the schema that the later
        // comparisons call correct.
        fresh_ = Snapshot();
    }

    // Asks the engine anew on each call, so no test keeps a reference across the close and reopen
    // in Migrate.
    TSqliteDb &Db() { return engine_->GetDatabase(); }

    // Every column of every table (name, declared type, key flag and the
    // value of its default) and every index, per table.
    QMap<QString, QStringList> Snapshot()
    {
        QMap<QString, QStringList> tables;
        for (const QString &schema : {QStringLiteral("main"), Schema::kEventSchema}) {
            // SQLite itself creates sqlite_sequence for tables with AUTOINCREMENT, so it is no
            // part of the schema under test.
            TSqliteStatement list = Db().Prepare(QStringLiteral("SELECT name FROM ") + QuoteIdentifier(schema)
                                                 + QStringLiteral(".sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
            while (list.Step()) {
                const QString table = list.ColumnText(0);
                // The schema name is part of the key, such as `main.sections` or, for the attached
                // file, the event schema followed by `.laps`, so equal table names in two files
                // stay apart.
                QStringList &entries = tables[schema + QLatin1Char('.') + table];
                // The columns of table_info used below are 1 for the name, 2 for the declared
                // type, 4 for the default and 5 for the position in the primary key.
                TSqliteStatement info = Db().Prepare(QStringLiteral("PRAGMA %1.table_info(%2)")
                                                         .arg(QuoteIdentifier(schema), QuoteIdentifier(table)));
                while (info.Step()) {
                    // SQLite hands out a default as the text of an SQL expression. Selecting that
                    // expression compares the values, so two spellings of the same default count
                    // as equal; a column without a default yields an empty text.
                    const QString value = info.IsNull(4) ? QString() : Db().QueryText(QStringLiteral("SELECT ") + info.ColumnText(4));
                    entries << QStringLiteral("%1 %2 pk=%3 default=%4")
                                   .arg(info.ColumnText(1), info.ColumnText(2), info.ColumnText(5), value);
                }
                // Indexes that SQLite makes on its own for UNIQUE or PRIMARY KEY have no SQL text
                // and are left out.
                TSqliteStatement indexes = Db().Prepare(QStringLiteral("SELECT name FROM ") + QuoteIdentifier(schema)
                                                        + QStringLiteral(".sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name = ?1"));
                indexes.BindText(1, table);
                while (indexes.Step()) {
                    QStringList columns;
                    // Column 2 of index_info is the name of the indexed column; the rows come in
                    // the order of the index, which the joined text keeps.
                    TSqliteStatement cols = Db().Prepare(QStringLiteral("PRAGMA %1.index_info(%2)")
                                                             .arg(QuoteIdentifier(schema), QuoteIdentifier(indexes.ColumnText(0))));
                    while (cols.Step())
                        columns << cols.ColumnText(2);
                    entries << QStringLiteral("index %1 (%2)").arg(indexes.ColumnText(0), columns.join(QLatin1Char(',')));
                }
                // A column taken away and added again may end up at another position. Sorting
                // leaves the position out of the comparison.
                entries.sort();
            }
        }
        return tables;
    }

    // Makes the database look as if the steps from `first` on had not run yet. All of it happens
    // in one transaction, and a failed ASSERT returns before Commit, so a half-reverted database
    // is rolled back.
    void RevertFrom(int first)
    {
        TCore_BaseUpdate base(engine_.get());
        const auto &steps = TCore_DatabaseUpdate::Steps();
        TSqliteTransaction transaction(Db());
        // Walks backwards through steps and their actions, because a later one may build on what
        // an earlier one made. A column that was added and later removed must first come back
        // before its addition can be undone.
        for (auto step = steps.rbegin(); step != steps.rend() && step->first >= first; ++step) {
            for (auto action = step->second.rbegin(); action != step->second.rend(); ++action) {
                switch (action->kind) {
                case TSchemaAction::Add:
                    ASSERT_TRUE(base.RemoveField(action->table, action->field.name)) << step->first;
                    break;
                case TSchemaAction::Remove:
                    // The removing action serves only for table and name here; the full definition
                    // comes from the earlier step that added the column.
                    ASSERT_TRUE(base.AddField(action->table, AddedBy(step->first, action->table, action->field.name)));
                    break;
                case TSchemaAction::CreateWhenMissing:
                case TSchemaAction::CreateUncounted:
                    Db().Exec(QStringLiteral("DROP TABLE ") + QuoteIdentifier(action->table));
                    break;
                // Other kinds of action are not undone. A test that depends on them has to restore
                // the old column types or values itself, as the one for transponder numbers does.
                default:
                    break;
                }
            }
        }
        // Deletes the bound number too: RevertFrom(75) keeps the rows 1 to 74, so 75 is the first
        // step to run again.
        TSqliteStatement journal = Db().Prepare(QStringLiteral(R"(DELETE FROM "db_update" WHERE "version" >= ?1)"));
        journal.BindInt(1, first).Execute();
        transaction.Commit();
    }

    // The column as the step before `before` that added it described it.
    static TFieldDef AddedBy(int before, const QString &table, const QString &name)
    {
        for (const auto &[number, actions] : TCore_DatabaseUpdate::Steps()) {
            for (const TSchemaAction &action : actions) {
                // The bound is exclusive. To get a column that step 75 itself adds, a caller
                // passes 76.
                if (number < before && action.kind == TSchemaAction::Add && action.table == table && action.field.name == name)
                    return action.field;
            }
        }
        // ASSERT macros return without a value and so cannot be used in a function that returns
        // one. The failure is recorded and an empty definition handed back.
        ADD_FAILURE() << "no step adds " << table.toStdString() << "." << name.toStdString();
        return {};
    }

    // Runs the updater on the open engine and returns its verdict. The engine is open again
    // afterwards whether the run succeeded or not, so tests can look into the database in both
    // cases.
    bool Migrate(QStringList *splash = nullptr)
    {
        bool result = false;
        {
            // The inner block ends the updater's life before the engine is opened again. The
            // callback collects the texts only when the caller passed a list.
            TCore_DatabaseUpdate update([splash](const QString &text) {
                if (splash)
                    *splash << text;
            });
            update.SetStepPause(0);
            update.Attach(*engine_);
            result = update.Run();
        }
        EXPECT_FALSE(engine_->IsOpen());   // closed by the migration on its way out
        engine_->Open(false);
        return result;
    }

    // The differences between two snapshots, one line each; empty when equal.
    static std::string Diff(const QMap<QString, QStringList> &actual, const QMap<QString, QStringList> &expected)
    {
        QStringList lines;
        // Takes the tables of both sides, so one that exists in a single snapshot is seen
        // whichever side it is on.
        QStringList tables = actual.keys() + expected.keys();
        tables.removeDuplicates();
        for (const QString &table : tables) {
            // QMap::value gives an empty list for an absent table, so its entries are all
            // reported, followed by the line that it exists on one side only.
            for (const QString &entry : actual.value(table)) {
                if (!expected.value(table).contains(entry))
                    lines << QStringLiteral("extra in %1: %2").arg(table, entry);
            }
            for (const QString &entry : expected.value(table)) {
                if (!actual.value(table).contains(entry))
                    lines << QStringLiteral("missing in %1: %2").arg(table, entry);
            }
            if (!actual.contains(table) || !expected.contains(table))
                lines << QStringLiteral("table %1 only on one side").arg(table);
        }
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    // Returns the step numbers in ascending order and checks each row on the way: it must be
    // marked successful and carry a time.
    QList<int> Journal()
    {
        QList<int> versions;
        TSqliteStatement rows = Db().Prepare(QStringLiteral(R"(SELECT "version", "success", "update" FROM "db_update" ORDER BY "version")"));
        while (rows.Step()) {
            EXPECT_TRUE(rows.ColumnBool(1));
            // A missing time would read as 0 and fail here. Counted in days from 30 December 1899,
            // 40000 lies in July 2009.
            EXPECT_GT(rows.ColumnDouble(2), 40000.0);
            versions << static_cast<int>(rows.ColumnInt(0));
        }
        return versions;
    }

    // Both ends are included: Range(1, 74) gives 74 numbers, and a last number below the first
    // gives an empty list.
    static QList<int> Range(int first, int last)
    {
        QList<int> numbers;
        for (int n = first; n <= last; ++n)
            numbers << n;
        return numbers;
    }

    // Collects the first column of each row as text. The order is that of the query, so callers
    // that expect several rows sort by key.
    QStringList Texts(const QString &sql)
    {
        QStringList values;
        TSqliteStatement query = Db().Prepare(sql);
        while (query.Step())
            values << query.ColumnText(0);
        return values;
    }

    // Declared before the engine and therefore destroyed after it, so the database files are
    // closed before their folder is deleted.
    QTemporaryDir folder_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
    QMap<QString, QStringList> fresh_;
};

TEST_F(SchemaUpdateTest, EveryStepBringsAnOlderDatabaseToTheFreshSchema)
{
    // Each pass starts from the database that the previous pass brought up to date, so an
    // incomplete migration would also disturb the passes after it.
    for (const auto &[first, actions] : TCore_DatabaseUpdate::Steps()) {
        SCOPED_TRACE(first);
        RevertFrom(first);
        // Guards against a revert that changed nothing, with which the comparison after the
        // migration would prove nothing.
        ASSERT_NE(Diff(Snapshot(), fresh_), "");
        ASSERT_TRUE(Migrate());
        EXPECT_EQ(Diff(Snapshot(), fresh_), "");
        EXPECT_EQ(Journal(), Range(1, 105));
    }
}

TEST_F(SchemaUpdateTest, CurrentDatabaseRunsNoStep)
{
    QStringList splash;
    EXPECT_TRUE(Migrate(&splash));
    // A step announces itself with a text, so an empty list shows that none was started.
    EXPECT_TRUE(splash.isEmpty());
    EXPECT_EQ(Journal(), Range(1, 105));
}

TEST_F(SchemaUpdateTest, MissingJournalIsCreatedAndFilledBeforeTheFirstStep)
{
    // Step 50 is the first in the list, as the expected messages below show. The journal rows 1 to
    // 49 therefore cannot come from running steps and must be filled in when the table is created.
    RevertFrom(50);
    Db().Exec(QStringLiteral(R"(DROP TABLE "db_update")"));
    QStringList splash;
    EXPECT_TRUE(Migrate(&splash));
    EXPECT_EQ(Journal(), Range(1, 105));
    EXPECT_EQ(Diff(Snapshot(), fresh_), "");
    EXPECT_EQ(splash.first(), QStringLiteral("Processing Database Update >> 050"));
    EXPECT_EQ(splash.size(), int(TCore_DatabaseUpdate::Steps().size()));
}

// Steps 097, 098 and 102 find their columns and change nothing; 099 finds
// its table and only writes its journal row.
TEST_F(SchemaUpdateTest, StepsThatFindTheirColumnsSucceedWithoutChange)
{
    // Only the steps from 103 on are really undone. The journal rows from 97 on go as well, so 97
    // to 102 run on a schema that already has their changes.
    RevertFrom(103);
    Db().Exec(QStringLiteral(R"(DELETE FROM "db_update" WHERE "version" >= 97)"));
    QStringList splash;
    EXPECT_TRUE(Migrate(&splash));
    EXPECT_EQ(Diff(Snapshot(), fresh_), "");
    EXPECT_EQ(Journal(), Range(1, 105));
    EXPECT_EQ(splash, (QStringList{"Processing Database Update >> 097", "Processing Database Update >> 098",
                                   "Processing Database Update >> 099", "Processing Database Update >> 100",
                                   "Processing Database Update >> 101", "Processing Database Update >> 102",
                                   "Processing Database Update >> 103", "Processing Database Update >> 104",
                                   "Processing Database Update >> 105"}));
}

// A step that fails half-way leaves the file as it was and no journal row;
// once the cause is gone the next start runs it again from its first action.
TEST_F(SchemaUpdateTest, FailingStepLeavesNothingBehindAndIsRetried)
{
    RevertFrom(75);
    // This row is there before the failing run, so it can show that the data survives the rollback
    // and later receives the defaults of the new columns.
    Db().Exec(QStringLiteral(R"(INSERT INTO "sections" ("section_name") VALUES ('Touring'))"));
    // The third column of step 075 is there already: its addition fails
    // after the first two succeeded.
    TCore_BaseUpdate base(engine_.get());
    // The bound 76 lets AddedBy find the definition in step 75 itself.
    ASSERT_TRUE(base.AddField(QStringLiteral("sections"), AddedBy(76, QStringLiteral("sections"), QStringLiteral("voice_profile_id_f"))));
    // Taken with the obstructing column in place, because that is the state the failed run has to
    // return to.
    const auto before = Snapshot();

    EXPECT_FALSE(Migrate());
    EXPECT_EQ(Diff(Snapshot(), before), "");
    // Neither the failed step nor any after it may have a row: the run stops at 75.
    EXPECT_EQ(Journal(), Range(1, 74));
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "section_name" FROM "sections")")), QStringList{"Touring"});

    // `base` still works here, since Migrate closes and opens the same engine object rather than
    // making a new one.
    ASSERT_TRUE(base.RemoveField(QStringLiteral("sections"), QStringLiteral("voice_profile_id_f")));
    EXPECT_TRUE(Migrate());
    EXPECT_EQ(Diff(Snapshot(), fresh_), "");
    EXPECT_EQ(Journal(), Range(1, 105));
    // The old row takes the default 1 in both columns, which gives `1/1`.
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "voice_profile_id_t" || '/' || "voice_profile_id_f" FROM "sections")")),
              QStringList{"1/1"});
}

// The start-up shows which step failed and why.
TEST_F(SchemaUpdateTest, AFailedRunTellsTheStepAndTheDatabaseError)
{
    RevertFrom(75);
    TCore_BaseUpdate base(engine_.get());
    ASSERT_TRUE(base.AddField(QStringLiteral("sections"), AddedBy(76, QStringLiteral("sections"), QStringLiteral("voice_profile_id_f"))));

    // Runs the updater directly instead of through Migrate, because the failed step and the error
    // text are read from the updater after the run.
    TCore_DatabaseUpdate update;
    update.SetStepPause(0);
    update.Attach(*engine_);
    EXPECT_FALSE(update.Run());
    EXPECT_EQ(update.FailedStep(), 75);
    EXPECT_TRUE(update.LastError().startsWith(u"Database/qor.db: duplicate column name: voice_profile_id_f"))
        << update.LastError().toStdString();
    // The number is padded to three digits, so 75 appears as 075.
    EXPECT_EQ(update.BuildFailureMessage(),
              QStringLiteral("The database update 075 failed: ") + update.LastError()
                  + QStringLiteral("\n\rThe database was left as it was; the next start tries the update again."));
}

// Step 086 succeeds also when `e_scheme` cannot be created; step 099 fails
// when `timetable_config` cannot. A view of the table's name stands in the
// way of each creation.
TEST_F(SchemaUpdateTest, OnlyStep099CountsTheCreationOfItsTable)
{
    const struct {
        int step;
        const char *table;
        bool succeeds;
    } cases[] = {{86, "e_scheme", true}, {99, "timetable_config", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        RevertFrom(c.step);
        // Tables and views share one set of names in SQLite, so the view makes CREATE TABLE fail
        // although no such table exists.
        Db().Exec(QStringLiteral("CREATE VIEW ") + QuoteIdentifier(QString::fromLatin1(c.table))
                  + QStringLiteral(R"( AS SELECT 1 AS "key")"));
        EXPECT_EQ(Migrate(), c.succeeds);
        // With step 86 the run goes on to the end and the journal reaches 105; with step 99 it
        // stops and the journal ends at 98.
        EXPECT_EQ(Journal(), Range(1, c.succeeds ? 105 : c.step - 1));
        Db().Exec(QStringLiteral("DROP VIEW ") + QuoteIdentifier(QString::fromLatin1(c.table)));
        // With the view gone, the case for step 99 resumes at 99 and completes. Without this the
        // failed state would remain.
        ASSERT_TRUE(Migrate());
    }
}

TEST_F(SchemaUpdateTest, AgeGroupsOneAndTwoSwapAndSectionsGetTheAgeLimits)
{
    RevertFrom(105);
    // The 3 and the 0 are there to show that only 1 and 2 change places.
    Db().Exec(QStringLiteral(R"(
        INSERT INTO "user_adds" ("agegroup") VALUES (1), (2), (3), (0);
        INSERT INTO "f_scheme" ("f_finalbyagegroup") VALUES (2), (1), (3);
        INSERT INTO "sections" ("section_name") VALUES ('Buggy');)"));
    ASSERT_TRUE(Migrate());
    // The swap has to happen in one go. Turning 1 into 2 and afterwards 2 into 1 would leave both
    // rows at 1.
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "agegroup" FROM "user_adds" ORDER BY "key")")), (QStringList{"2", "1", "3", "0"}));
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "f_finalbyagegroup" FROM "f_scheme" ORDER BY "key")")), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "junior_age" || ' ' || "youth_age" || ' ' || "senior_age" FROM "sections")")),
              QStringList{"14 18 40"});
}

// Step 079 makes stored picture names relative; steps 072 and 082 rewrite
// values.
TEST_F(SchemaUpdateTest, DataStepsRewriteStoredValues)
{
    // Reverting from 72 makes all three data steps run in the same migration.
    RevertFrom(72);
    // The first two pairs keep what follows `Images\`, the network path loses only its leading
    // backslashes, and a name without a folder ends up empty.
    struct {
        const char *stored;
        const char *migrated;
    } const pictures[] = {
        {R"(C:\QOR\Images\Users\anna.jpg)", R"(Users\anna.jpg)"},
        {R"(Images\bob.png)", "bob.png"},
        {R"(\\server\share\pic.jpg)", R"(server\share\pic.jpg)"},
        {"a.jpg", ""},
        {"", ""},
    };
    QStringList expected;
    for (const auto &picture : pictures) {
        // Both tables receive the same picture name. The transponder values 0 and 4711 show that a
        // zero becomes an empty text while a real number stays.
        for (const char *sql : {R"(INSERT INTO "users" ("picture_file") VALUES (?1))",
                                R"(INSERT INTO "user_adds" ("picture_file", "transponder_id1", "transponder_id2") VALUES (?1, '0', '4711'))"})
            Db().Prepare(QString::fromLatin1(sql)).BindText(1, QString::fromUtf8(picture.stored)).Execute();
        expected << QString::fromUtf8(picture.migrated);
    }
    Db().Exec(QStringLiteral(R"(INSERT INTO "g_scheme" ("off_time") VALUES (3), (0))"));

    ASSERT_TRUE(Migrate());
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "picture_file" FROM "users" ORDER BY "key")")), expected);
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "picture_file" FROM "user_adds" ORDER BY "key")")), expected);
    // All five rows must agree: DISTINCT would return a second line if one of them differed.
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT DISTINCT "transponder_id1" || '/' || "transponder_id2" FROM "user_adds")")),
              QStringList{"/4711"});
    // A stored 3 is multiplied by a thousand, and 0 stays 0.
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "off_time" FROM "g_scheme" ORDER BY "key")")), (QStringList{"3000", "0"}));
}

// Transponder numbers stored as numbers become texts; the rebuilt table keeps
// its rows, its index and its key sequence.
TEST_F(SchemaUpdateTest, TransponderNumbersBecomeTexts)
{
    RevertFrom(76);
    TCore_BaseUpdate base(engine_.get());
    // RevertFrom does not undo changes of type, so the numeric columns of the old layout are put
    // back by hand.
    for (const char *column : {"transponder_id1", "transponder_id2", "transponder_id3", "transponder_id4", "temp_transponder"})
        ASSERT_TRUE(base.ChangeField(QStringLiteral("user_adds"), QString::fromLatin1(column), TFieldType::Word32, 0));
    ASSERT_TRUE(base.ChangeField(QStringLiteral("transponder"), QStringLiteral("tx_number"), TFieldType::Word32, 0));
    // Row 40 is inserted and deleted only to push the key sequence beyond the highest key left,
    // which is 7.
    Db().Exec(QStringLiteral(R"(
        INSERT INTO "user_adds" ("key", "user_id", "transponder_id1", "temp_transponder") VALUES (7, 3, '1234567', '0');
        INSERT INTO "user_adds" ("key", "user_id") VALUES (40, 4);
        DELETE FROM "user_adds" WHERE "key" = 40;
        INSERT INTO "transponder" ("tx_number") VALUES ('8800123');)"));
    // Confirms the starting point: the quoted number was stored as an integer, so the later `text`
    // is the work of the migration.
    ASSERT_EQ(Texts(QStringLiteral(R"(SELECT typeof("transponder_id1") FROM "user_adds")")), QStringList{"integer"});

    ASSERT_TRUE(Migrate());
    EXPECT_EQ(Diff(Snapshot(), fresh_), "");
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT typeof("transponder_id1") || ' ' || "transponder_id1" || ' [' || "temp_transponder" || ']' FROM "user_adds")")),
              QStringList{"text 1234567 []"});
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT typeof("tx_number") FROM "transponder")")), QStringList{"text"});
    Db().Exec(QStringLiteral(R"(INSERT INTO "user_adds" ("user_id") VALUES (5))"));
    // The next key is 41 because the sequence remembers 40. Had the rebuild of the table lost the
    // sequence, the key would be 8.
    EXPECT_EQ(Db().QueryInt(QStringLiteral(R"(SELECT max("key") FROM "user_adds")")), 41);
}

TEST_F(SchemaUpdateTest, RestructureOperationsReportWhatTheyCouldDo)
{
    TCore_BaseUpdate base(engine_.get());
    const TFieldDef extra{QStringLiteral("extra"), TFieldType::DateTime, 0, QStringLiteral("00:02:00"), false, {}};
    EXPECT_FALSE(base.AddField(QStringLiteral("no_table"), extra));
    EXPECT_EQ(base.LastError(), u"no such table: no_table");
    EXPECT_FALSE(base.AddField(QStringLiteral("sections"), TFieldDef{QStringLiteral("flag"), TFieldType::Word32, 0, {}, false, {}}));
    // Errors raised by SQLite begin with the file's name, whereas the messages about unknown
    // tables and columns around this one carry no file.
    EXPECT_TRUE(base.LastError().startsWith(u"Database/qor.db: duplicate column name: flag")) << base.LastError().toStdString();
    EXPECT_FALSE(base.ChangeField(QStringLiteral("sections"), QStringLiteral("no_column"), TFieldType::Word32, 0));
    EXPECT_EQ(base.LastError(), u"no such column: sections.no_column");
    EXPECT_FALSE(base.RemoveField(QStringLiteral("laps"), QStringLiteral("no_column")));
    EXPECT_EQ(base.LastError(), u"no such column: laps.no_column");
    EXPECT_FALSE(base.RemoveField(QStringLiteral("sections"), QStringLiteral("no_column")));
    // FieldExists distinguishes upper and lower case, unlike SQLite, which treats `FLAG` and
    // `flag` as the same column.
    EXPECT_FALSE(base.FieldExists(QStringLiteral("sections"), QStringLiteral("FLAG")));
    EXPECT_TRUE(base.FieldExists(QStringLiteral("sections"), QStringLiteral("flag")));
    EXPECT_FALSE(base.CreateTable(QStringLiteral("sections"), {}));

    // Event tables live in the attached file; an indexed column goes with
    // its index, the other indexes and the rows stay.
    Db().Exec(QStringLiteral(R"(INSERT INTO "event"."laps" ("group_id", "pilot_id", "h_nr") VALUES (1, 2, 3))"));
    ASSERT_TRUE(base.AddField(QStringLiteral("laps"), extra));
    // The default 00:02:00 is stored as a fraction of a day: 120 seconds of 86400, about 0.00139.
    // The existing row shows it at once.
    EXPECT_NEAR(Db().QueryText(QStringLiteral(R"(SELECT "extra" FROM "event"."laps")")).toDouble(), 120.0 / 86400, 1e-12);
    ASSERT_TRUE(base.RemoveField(QStringLiteral("laps"), QStringLiteral("pilot_id")));
    EXPECT_FALSE(base.FieldExists(QStringLiteral("laps"), QStringLiteral("pilot_id")));
    EXPECT_EQ(Db().QueryInt(QStringLiteral(R"(SELECT count(*) FROM "event".sqlite_master WHERE tbl_name = 'laps' AND type = 'index')")), 0);
    // Group 1 and number 3 join to `13`, so the row kept its other values when the column went.
    EXPECT_EQ(Texts(QStringLiteral(R"(SELECT "group_id" || "h_nr" FROM "event"."laps")")), QStringList{"13"});
    ASSERT_TRUE(base.RemoveField(QStringLiteral("results"), QStringLiteral("r_forecast")));
    EXPECT_EQ(Db().QueryText(QStringLiteral(R"(SELECT name FROM "event".sqlite_master WHERE tbl_name = 'results' AND type = 'index')")),
              QStringLiteral("results_heat"));
}

} // namespace
