/*
 * Exercises a storage engine that keeps its tables in two SQLite files, Database/qor.db (schema
 * main) and Database/event.db (schema event), below a root folder. Tests on the fixture start with
 * an empty temporary folder and a closed engine, and open it themselves, because the fixture's
 * query helpers borrow from the pool of an open engine. They go from creating the files and
 * borrowing queries to reopening, and then to files that are missing, damaged, locked or not
 * writable, with the exact error texts. Tests that remove or overwrite database files do so before
 * the first open or after a close. The last test builds its own engine on a tiny file system,
 * because it has to fill the disk.
 */
#include "database/Schema.h"
#include "database/ServerEngine.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

#include <sys/mount.h>

namespace {

// googletest builds a new fixture object for each test, so no rows, pool slots or settings pass
// from one test to the next.
class EngineTest : public ::testing::Test {
protected:
    // The engine is built but left closed, so that a test can first prepare files or settings and
    // choose between Open(true) and Open(false).
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a
        // null engine_.
        ASSERT_TRUE(folder_.isValid());
        engine_ = std::make_unique<TNexus_ServerEngine>(folder_.path());
    }

    // An empty name gives the folder itself with a trailing slash, which the write check test uses
    // to list its files.
    QString DatabaseFile(const QString &name) const { return folder_.filePath(QStringLiteral("Database/") + name); }

    // Collects the first column of every row as text; no rows give an empty list. The guard
    // returns the slot on leaving, also when a statement throws, so a test may call this while it
    // holds a query of its own and then takes a second slot.
    QStringList Column(const QString &sql)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(sql);
        QStringList values;
        // Open already stands on the first row, so Eof is asked before the first read and an empty
        // result never reaches FieldText.
        for (query->Open(); !query->Eof(); query->Next())
            values << query->FieldText(0);
        return values;
    }

    // No rows give a null string, so a comparison with an expected text fails with a readable
    // message where first() on an empty list would be undefined behaviour.
    QString Value(const QString &sql)
    {
        const QStringList values = Column(sql);
        return values.isEmpty() ? QString() : values.first();
    }

    // SQLite creates sqlite_sequence by itself for AUTOINCREMENT tables, so it is left out of the
    // comparison with the schema's own list. Sorting makes the result independent of the order of
    // creation.
    QStringList TablesIn(const QString &schema)
    {
        QStringList names = Column(QStringLiteral("SELECT name FROM ") + QuoteIdentifier(schema)
                                   + QStringLiteral(".sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'"));
        names.sort();
        return names;
    }

    // Returns what ExecSQL reports, the number of changed rows for an INSERT. The guard ends with
    // the call, so no statement stays behind that would make a later Close fail.
    int Exec(const QString &sql)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(sql);
        return query->ExecSQL();
    }

    // Declared before engine_ so that it is destroyed after it: the engine lets go of its files
    // before the temporary folder is deleted.
    QTemporaryDir folder_;
    std::unique_ptr<TNexus_ServerEngine> engine_;
};

TEST_F(EngineTest, OpenCreatesBothFilesWithEveryTableInItsOwnFile)
{
    engine_->Open(true);
    EXPECT_TRUE(QFile::exists(DatabaseFile(QStringLiteral("qor.db"))));
    EXPECT_TRUE(QFile::exists(DatabaseFile(QStringLiteral("event.db"))));

    QStringList master;
    QStringList event;
    // The conditional yields a reference to one of the two lists, so each schema table lands in
    // exactly one of them.
    for (const QString &name : Schema::TableNames())
        (Schema::IsEventTable(name) ? event : master) << name;
    master.sort();
    event.sort();
    // The ten event tables named below leave 38 for the master file. A table added to the schema
    // needs this total, the count further down and perhaps the event list changed.
    EXPECT_EQ(master.size() + event.size(), 48);
    EXPECT_EQ(event, QStringList({"groups", "heat_data", "laps", "linkup", "participant", "pilot", "results",
                                  "section_data", "timetable", "timetable_item"}));
    EXPECT_EQ(TablesIn(QStringLiteral("main")), master);
    EXPECT_EQ(TablesIn(QStringLiteral("event")), event);

    // Fatal, because the table lookups at the end of the test dereference their results without a
    // null check.
    ASSERT_EQ(engine_->GetTables().size(), 48u);
    for (const auto &table : engine_->GetTables()) {
        EXPECT_TRUE(table->IsOpen()) << table->GetTableName().toStdString();
        // value(0) gives an empty string for a table without columns, so such a table fails here
        // under its name instead of stopping the program.
        EXPECT_EQ(table->GetColumns().value(0), u"key") << table->GetTableName().toStdString();
        EXPECT_EQ(table->IsEventTable(), Schema::IsEventTable(table->GetTableName()));
    }
    // The qualified name quotes schema and table separately; putting one pair of quotes around
    // both would make SQLite look for a single odd name.
    EXPECT_EQ(engine_->FindTable(QStringLiteral("laps"))->GetQualifiedName(), u"\"event\".\"laps\"");
    EXPECT_EQ(engine_->FindTable(QStringLiteral("users"))->GetSchemaName(), u"main");
}

TEST_F(EngineTest, AFreshJournalHoldsEveryStepUpToTheSchemaVersion)
{
    // Taken just before and after the open, so the times stored in the journal must lie between
    // the two.
    const double before = DateTimeToDayNumber(QDateTime::currentDateTime());
    engine_->Open(false);
    const double after = DateTimeToDayNumber(QDateTime::currentDateTime());

    EXPECT_EQ(Value(QStringLiteral("SELECT max(version) FROM db_update")), u"105");
    // Together with the maximum of 105, 105 different versions between 1 and 105 prove that no
    // step is left out; a plain count could hide a gap behind a duplicate.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(DISTINCT version) FROM db_update WHERE version BETWEEN 1 AND 105")), u"105");
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM db_update WHERE success <> 1")), u"0");
    TQueryGuard query(*engine_);
    // The column name is quoted because UPDATE is an SQL keyword.
    query->SetSQL(QStringLiteral(R"(SELECT min("update"), max("update") FROM db_update)"));
    query->Open();
    // The margin absorbs rounding in the day numbers: 1e-8 of a day is 86400 s * 1e-8, less than
    // one millisecond.
    EXPECT_GE(query->FieldDouble(0), before - 1e-8);
    EXPECT_LE(query->FieldDouble(1), after + 1e-8);
}

TEST_F(EngineTest, BothFilesAreIntactAndWriteDurably)
{
    engine_->Open(true);
    for (const QString &schema : {QStringLiteral("main"), QStringLiteral("event")}) {
        // The schema prefix is needed because each attached file has its own journal mode and
        // synchronous level; without it one file's setting could pass for both.
        const QString pragma = QStringLiteral("PRAGMA ") + schema + u'.';
        EXPECT_EQ(Value(pragma + QStringLiteral("integrity_check")), u"ok") << schema.toStdString();
        EXPECT_EQ(Value(pragma + QStringLiteral("journal_mode")), u"wal") << schema.toStdString();
        // SQLite reports the level as a number, and 2 is FULL: in WAL mode the log is then synced
        // at each commit, so a committed lap survives a power cut.
        EXPECT_EQ(Value(pragma + QStringLiteral("synchronous")), u"2") << "FULL in " << schema.toStdString();
    }
    // Foreign key enforcement belongs to the connection and not to a file, so it is asked once,
    // outside the loop.
    EXPECT_EQ(Value(QStringLiteral("PRAGMA foreign_keys")), u"0");
}

TEST_F(EngineTest, FindTableIsExactAndTablesOpenOnlyWhenAsked)
{
    struct Case {
        const char *name;
        bool found;
    };
    // Upper and lower case count, and "event" is the name of a schema, not of a table. The lookups
    // run on a closed engine, so the table objects exist before any file does.
    const Case cases[] = {{"events", true}, {"Events", false}, {"laps", true}, {"LAPS", false},
                          {"event", false}, {"", false},      {"timetable_config", true}};
    for (const Case &c : cases)
        EXPECT_EQ(engine_->FindTable(QString::fromLatin1(c.name)) != nullptr, c.found) << c.name;

    // This pointer is used through two opens and closes below, so the engine has to keep its table
    // objects and change only their state.
    TNexusTable *laps = engine_->FindTable(QStringLiteral("laps"));
    EXPECT_FALSE(laps->IsOpen());
    // Open(false) opens the files but leaves the tables closed; Open(true) opens them too and
    // fills their column lists.
    engine_->Open(false);
    EXPECT_FALSE(laps->IsOpen());
    engine_->Close(false);
    engine_->Open(true);
    EXPECT_TRUE(laps->IsOpen());
    EXPECT_TRUE(laps->HasColumn(QStringLiteral("decoder_time")));
    EXPECT_FALSE(laps->HasColumn(QStringLiteral("Decoder_Time")));
    engine_->Close(true);
    EXPECT_FALSE(laps->IsOpen());
    // Closing also drops the column names, so a later open reads them again from the file.
    EXPECT_TRUE(laps->GetColumns().isEmpty());
    EXPECT_FALSE(engine_->IsOpen());
}

TEST_F(EngineTest, NestedBorrowingUsesTwoSlotsThenTheFirstAgain)
{
    engine_->Open(true);
    // Kept beyond the inner block on purpose: the slot stays in the pool after its guard is gone
    // and can still be asked.
    TLockItem *first = nullptr;
    {
        TQueryGuard outer(*engine_);
        first = outer.Slot();
        outer->SetSQL(QStringLiteral("SELECT version FROM db_update ORDER BY version"));
        outer->Open();
        {
            TQueryGuard inner(*engine_);
            // The outer guard still holds the first slot, so the pool has to grow; sharing the
            // slot would let the inner statement replace the outer one.
            EXPECT_NE(inner.Slot(), first);
            EXPECT_NE(&inner.Query(), &outer.Query());
            inner->SetSQL(QStringLiteral("SELECT count(*) FROM laps"));
            inner->Open();
            // A column without an alias is named by SQLite after its expression, here literally
            // "count(*)".
            EXPECT_EQ(inner->FieldInt(QStringLiteral("count(*)")), 0);
        }
        // The outer query still stands on its first row, version 1, after the inner one ran and
        // was released.
        EXPECT_EQ(outer->FieldInt(QStringLiteral("version")), 1);
        EXPECT_EQ(engine_->GetPoolSize(), 2);
    }
    // Releasing a slot removes its query but keeps the slot, so the pool size stays at 2 and a
    // statement cannot linger in a free slot.
    EXPECT_FALSE(first->GetInUse());
    EXPECT_EQ(first->GetQuery(), nullptr);

    // Both slots are free now, and the search takes the first one again instead of adding a third.
    TQueryGuard again(*engine_);
    EXPECT_EQ(again.Slot(), first);
    EXPECT_TRUE(first->GetInUse());
    EXPECT_NE(first->GetQuery(), nullptr);
    EXPECT_EQ(engine_->GetPoolSize(), 2);
}

TEST_F(EngineTest, ABorrowedQueryWalksItsRowsAndReadsFieldsByName)
{
    engine_->Open(true);
    TQueryGuard query(*engine_);
    // Of the versions 1 to 105 the condition leaves two rows, 104 and 105. The columns are key
    // (0), Ver (1) and version (2).
    query->SetSQL(QStringLiteral(R"(SELECT key, version AS Ver, version FROM db_update WHERE version >= :from ORDER BY version)"));
    query->Params().BindInt(QStringLiteral(":from"), 104);
    query->Open();
    ASSERT_FALSE(query->Eof());
    // Field names are matched without regard to case: VER and ver both find the alias Ver. Table
    // names in FindTable, by contrast, are matched exactly.
    EXPECT_EQ(query->FieldInt(QStringLiteral("VER")), 104);
    EXPECT_EQ(query->FieldInt(2), 104);
    query->Next();
    EXPECT_EQ(query->FieldInt(QStringLiteral("ver")), 105);
    query->Next();
    EXPECT_TRUE(query->Eof());
    // Past the last row a known column throws as well, so a loop that forgets Eof gets an error
    // and not a stale or zero value.
    EXPECT_THROW(query->FieldInt(QStringLiteral("ver")), TSqliteError);
    EXPECT_THROW(query->FieldInt(QStringLiteral("nope")), TSqliteError);

    // The bound value 104 outlasts the reopening; it is not bound a second time.
    query->Open();
    EXPECT_EQ(query->FieldInt(QStringLiteral("ver")), 104) << "opening again starts from the first row";
    // With three columns the valid indexes are 0 to 2.
    EXPECT_THROW(query->FieldInt(3), TSqliteError);

    // The new text has no parameter, so the earlier binding of :from must not get in the way, and
    // the column count must follow the new statement.
    query->SetSQL(QStringLiteral("SELECT 7 AS other, 5 AS ver"));
    query->Open();
    EXPECT_EQ(query->FieldInt(QStringLiteral("ver")), 5);
    EXPECT_EQ(query->FieldCount(), 2);
}

TEST_F(EngineTest, AFailingStatementLeavesItsSlotFreeAndWithoutQuery)
{
    engine_->Open(true);
    const QDateTime before = QDateTime::currentDateTime();
    // Three ways to fail: an unknown table, a duplicate key met only at the second row while the
    // statement runs, and an unknown column.
    const char *failing[] = {
        "SELECT * FROM nowhere",
        "INSERT INTO laps (key) VALUES (1), (1)",
        "UPDATE users SET no_such_column = 1",
    };
    for (const char *sql : failing) {
        try {
            // The guard lives inside the try block, so unwinding has already released its slot
            // when the handler is reached.
            TQueryGuard query(*engine_);
            query->SetSQL(QString::fromLatin1(sql));
            query->ExecSQL();
            ADD_FAILURE() << "no error for " << sql;
        } catch (const TSqliteError &) {
        }
    }
    // One slot served all three attempts; a slot left in use would have forced a second one.
    // Fatal, because slot 0 is fetched next.
    ASSERT_EQ(engine_->GetPoolSize(), 1);
    TLockItem *slot = engine_->GetPoolSlot(0);
    EXPECT_FALSE(slot->GetInUse());
    EXPECT_EQ(slot->GetQuery(), nullptr);
    // Looked at before Value() runs, since that borrows the same slot and would alter its state.
    EXPECT_GE(slot->GetLastChange(), before);
    // The INSERT with two equal keys had its first row accepted before the second failed; SQLite
    // undoes the whole statement, so none remains.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM laps")), u"0");
    // Nothing is left holding the connection: it closes.
    engine_->Close(true);
}

TEST_F(EngineTest, CloseIsRefusedWhileABorrowedQueryHoldsAStatement)
{
    engine_->Open(true);
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT * FROM users"));
        query->Open();
        // The open SELECT still holds the connection. The refused close must leave the engine
        // usable, which the next line checks, and must succeed once the guard has gone.
        EXPECT_THROW(engine_->Close(true), TSqliteError);
        EXPECT_TRUE(engine_->IsOpen());
    }
    engine_->Close(true);
    EXPECT_FALSE(engine_->IsOpen());
}

TEST_F(EngineTest, ReopeningAFolderKeepsItsData)
{
    engine_->Open(true);
    {
        TQueryGuard insert(*engine_);
        insert->SetSQL(QStringLiteral("INSERT INTO users (last_name, birthday, visible) VALUES (:name, :birthday, 1)"));
        // The bind calls can be chained. The ü checks that text goes through storage unchanged,
        // and 31000.5 that the fraction of a day number is kept.
        insert->Params().BindText(QStringLiteral(":name"), QStringLiteral("Müller")).BindDouble(QStringLiteral(":birthday"), 31000.5);
        EXPECT_EQ(insert->ExecSQL(), 1);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: a value passed through one
        // would come back as 9007199254740992.
        insert->SetSQL(QStringLiteral("INSERT INTO laps (group_id, pilot_id, h_nr, l_time, decoder_time) "
                                      "VALUES (3, 4, 1, 12345, 9007199254740993)"));
        EXPECT_EQ(insert->ExecSQL(), 1);
    }
    engine_->Close(true);

    // The new engine is constructed before the assignment destroys the old one, so the old one has
    // to be closed first to give up its files.
    engine_ = std::make_unique<TNexus_ServerEngine>(folder_.path());
    engine_->Open(true);
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT key, last_name, birthday FROM users"));
    query->Open();
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldInt(QStringLiteral("key")), 1);
    EXPECT_EQ(query->FieldText(QStringLiteral("last_name")), u"Müller");
    EXPECT_DOUBLE_EQ(query->FieldDouble(QStringLiteral("birthday")), 31000.5);
    query->SetSQL(QStringLiteral("SELECT l_time, decoder_time FROM laps WHERE group_id = 3"));
    query->Open();
    ASSERT_FALSE(query->Eof());
    EXPECT_EQ(query->FieldInt(QStringLiteral("l_time")), 12345);
    EXPECT_EQ(query->FieldInt(QStringLiteral("decoder_time")), 9007199254740993LL);
    query->Close();
    // The count stays at 105, so reopening does not record the steps a second time. The guard
    // above still holds its slot, so this runs in another one.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM db_update")), u"105");
}

TEST_F(EngineTest, AMissingEventFileIsCreatedAgainAndTheMasterDataStays)
{
    engine_->Open(true);
    // The event itself is a row of the master file, while its laps are in event.db; only the laps
    // can be lost below.
    Exec(QStringLiteral("INSERT INTO events (event_name) VALUES ('Spring Cup')"));
    Exec(QStringLiteral("INSERT INTO laps (l_time) VALUES (20000)"));
    engine_->Close(true);
    // The log and shared memory files go too, so that nothing of the old database is left beside
    // the new one. The results are not checked, since a clean close may already have removed these
    // two.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(DatabaseFile(QStringLiteral("event.db") + suffix));

    engine_->Open(true);
    EXPECT_EQ(Value(QStringLiteral("SELECT event_name FROM events")), u"Spring Cup");
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM laps")), u"0");
    EXPECT_TRUE(engine_->MissingTables().isEmpty());
}

TEST_F(EngineTest, AnEmptyFileLeftByAnInterruptedCreationIsCompleted)
{
    // SQLite takes a file of zero bytes for a new database. There is no event.db with rows and no
    // archive beside it here, so the engine fills it instead of calling it damaged.
    ASSERT_TRUE(TestFiles::WriteAll(DatabaseFile(QStringLiteral("qor.db")), QByteArray()));
    engine_->Open(true);
    EXPECT_EQ(Value(QStringLiteral("SELECT max(version) FROM db_update")), u"105");
}

TEST_F(EngineTest, AFileThatIsNoDatabaseFailsToOpenAndStaysUntouched)
{
    // QFile creates a file but not the folder it belongs in, and the engine has not been opened
    // yet.
    QDir(folder_.path()).mkpath(QStringLiteral("Database"));
    // Long enough for a database header, but without the signature SQLite expects at the start.
    const QByteArray garbage(4096, 'x');
    QFile file(DatabaseFile(QStringLiteral("qor.db")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    EXPECT_THROW(engine_->Open(true), TSqliteError);
    EXPECT_FALSE(engine_->IsOpen());
    // A failed open must leave no table marked as open, because its connection is gone.
    EXPECT_FALSE(engine_->FindTable(QStringLiteral("users"))->IsOpen());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(EngineTest, MissingTablesAreReportedWithTheStartupMessage)
{
    // In a folder without any database nothing counts as missing, since the first open creates
    // every table.
    EXPECT_TRUE(engine_->MissingTables().isEmpty());
    EXPECT_FALSE(engine_->IsOpen()) << "the check leaves a closed engine closed";

    engine_->Open(false);
    // The tables are dropped through an engine opened with false, which does not touch the table
    // objects.
    for (const char *table : {"clubs", "laps", "e_scheme", "timetable_config"})
        Exec(QStringLiteral("DROP TABLE ") + QString::fromLatin1(table));
    const QStringList missing = engine_->MissingTables();
    EXPECT_TRUE(engine_->IsOpen()) << "the check leaves an open engine open";
    engine_->Close(false);

    // Four tables were dropped but only two are reported: the check passes over e_scheme and
    // timetable_config.
    EXPECT_EQ(missing, QStringList({"clubs", "laps"}));
    // The line ends are \n\r, in that order, and each name has one after it, the last included.
    EXPECT_EQ(TNexus_ServerEngine::BuildMissingTablesMessage(missing),
              u"The following Database Tables(s) are missing:\n\r-> clubs\n\r-> laps\n\r");
    // Asked of the closed engine this time, and the answer is the same as with the engine open.
    EXPECT_EQ(engine_->MissingTables(), missing);

    try {
        // Open(true) opens each table and so fails where Open(false) did not. The error names the
        // table with its schema, and the engine ends up closed.
        engine_->Open(true);
        FAIL() << "a missing table opened";
    } catch (const TSqliteError &error) {
        EXPECT_TRUE(error.GetMessage().contains(u"main.clubs")) << error.what();
    }
    EXPECT_FALSE(engine_->IsOpen());
}

TEST_F(EngineTest, MemorySettingBecomesTheCacheSizeOfBothFiles)
{
    engine_->SetMaxRamMb(64);
    engine_->Open(true);
    // SQLite reads a negative cache size as KiB: 64 MB * 1024 = 65536. Each file gets the full
    // amount, so both together may use twice the setting.
    EXPECT_EQ(Value(QStringLiteral("PRAGMA main.cache_size")), u"-65536");
    EXPECT_EQ(Value(QStringLiteral("PRAGMA event.cache_size")), u"-65536");

    // Changed while the engine is open, so it has to reach the running connection at once. Zero
    // returns to SQLite's default.
    engine_->SetMaxRamMb(0);
    // The default is read from an ordinary database instead of being written down here, because it
    // can differ between builds of SQLite.
    TSqliteDb plain;
    plain.Open(folder_.filePath(QStringLiteral("plain.db")));
    const QString sqliteDefault = QString::number(plain.QueryInt(QStringLiteral("PRAGMA cache_size")));
    EXPECT_EQ(Value(QStringLiteral("PRAGMA main.cache_size")), sqliteDefault);
    EXPECT_EQ(Value(QStringLiteral("PRAGMA event.cache_size")), sqliteDefault);
}

TEST_F(EngineTest, TheEventLogIsWrittenOnlyWhileEnabled)
{
    const QString logFile = folder_.filePath(QStringLiteral("Logfile/Database/LogFile.log"));
    EXPECT_EQ(engine_->GetEventLogFile(), logFile);
    engine_->Open(true);
    // Each call borrows a query that fails, which is the kind of event the log records. The table
    // names tell the entries apart later.
    auto fail = [this](const QString &sql) {
        TQueryGuard query(*engine_);
        query->SetSQL(sql);
        EXPECT_THROW(query->Open(), TSqliteError);
    };

    fail(QStringLiteral("SELECT * FROM not_logged"));
    // While logging is off the file is not even created.
    EXPECT_FALSE(QFile::exists(logFile));

    engine_->SetEventLogEnabled(true);
    fail(QStringLiteral("SELECT * FROM logged_table"));
    engine_->SetEventLogEnabled(false);
    fail(QStringLiteral("SELECT * FROM not_logged_either"));

    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(text.contains(u"logged_table"));
    // Covers both statements that ran with logging off, since not_logged is also the beginning of
    // not_logged_either.
    EXPECT_FALSE(text.contains(u"not_logged"));
    // Anchored at both ends of the whole text, so the log has to hold exactly one line: a stamp of
    // 14 digits and three decimals, the [E] mark, SQLite's error code 1 and the message, closed by
    // \r\n.
    static const QRegularExpression line(QStringLiteral("^\\d{14}\\.\\d{3} \\[E\\] SQLite 1: .*logged_table.*\r\n$"));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();

    // Backslashes in a configured path are turned into slashes, since on Linux they would be part
    // of a file name.
    const QString elsewhere = folder_.path() + QStringLiteral("\\Logs\\engine.log");
    engine_->SetEventLogFile(elsewhere);
    EXPECT_EQ(engine_->GetEventLogFile(), folder_.path() + QStringLiteral("/Logs/engine.log"));
}

TEST_F(EngineTest, ACommittedLapIsInTheFileBeforeTheEngineCloses)
{
    engine_->Open(true);
    {
        // Exec runs on the same connection and so inside this transaction; the row counts as
        // stored only after Commit.
        TSqliteTransaction transaction(engine_->GetDatabase());
        Exec(QStringLiteral("INSERT INTO laps (l_time) VALUES (31415)"));
        transaction.Commit();
    }
    // The files as a crash would leave them: copied while the engine holds
    // them open.
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    // The -wal file is copied as well, because after a commit the row may be only there and not
    // yet in event.db. The -shm file is not needed: SQLite rebuilds it from the log when it opens
    // the copy.
    for (const QString &name : {QStringLiteral("event.db"), QStringLiteral("event.db-wal")})
        ASSERT_TRUE(QFile::copy(DatabaseFile(name), copy.filePath(name))) << name.toStdString();
    TSqliteDb reader;
    reader.Open(copy.filePath(QStringLiteral("event.db")));
    EXPECT_EQ(reader.QueryInt(QStringLiteral("SELECT l_time FROM laps")), 31415);
}

// The program is the only user of its files while it runs: another
// connection (a second copy of the program on the same folder) can neither
// read nor write them, and after the engine closed it can.
TEST_F(EngineTest, WhileTheEngineIsOpenNoOtherConnectionReachesItsFiles)
{
    engine_->Open(true);
    // A row to read back after the close, to show that the lock was the only obstacle.
    Exec(QStringLiteral("INSERT INTO laps (l_time) VALUES (27)"));
    for (const char *file : {"event.db", "qor.db"}) {
        SCOPED_TRACE(file);
        TSqliteDb other;
        // Not expected to fail: SQLite meets the lock only at the first read. The query asks
        // sqlite_master, which any database has, so a missing table cannot be the cause of the
        // error.
        other.Open(DatabaseFile(QString::fromLatin1(file)));
        EXPECT_THROW(other.QueryInt(QStringLiteral("SELECT count(*) FROM sqlite_master")), TSqliteError);
    }
    engine_->Close(true);
    TSqliteDb other;
    other.Open(DatabaseFile(QStringLiteral("event.db")));
    EXPECT_EQ(other.QueryInt(QStringLiteral("SELECT l_time FROM laps")), 27);
}

// Every file is asked before SQLite opens any of them, so that a refused
// file leaves no -wal or -shm file behind; the start-up's check says the same.
TEST_F(EngineTest, AFileThatCannotBeWrittenIsRefusedBeforeSQLiteOpensAnything)
{
    // Creates both files; the close removes their logs, so that any -wal or -shm file found later
    // would come from a refused open.
    engine_->Open(true);
    engine_->Close(true);
    // An empty -shm file left by another copy of the folder.
    ASSERT_TRUE(TestFiles::WriteAll(DatabaseFile(QStringLiteral("event.db-shm")), QByteArray()));
    const QStringList files = QDir(DatabaseFile(QString())).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(files, QStringList({"event.db", "event.db-shm", "qor.db"}));

    // One case for the folder and one for each file in it. Messages name paths relative to the
    // root folder and put the reason given by the check in brackets.
    const struct {
        const char *refused;
        const char *message;
    } cases[] = {
        {"Database", "Database/: the folder cannot be written (Permission denied)"},
        {"Database/qor.db", "Database/qor.db: the file cannot be written (Permission denied)"},
        {"Database/event.db", "Database/event.db: the file cannot be written (Permission denied)"},
        {"Database/event.db-shm", "Database/event.db-shm: the file cannot be written (Permission denied)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refused);
        const QString refused = QDir::cleanPath(folder_.filePath(QString::fromLatin1(c.refused)));
        QStringList asked;
        // The function refers to variables of this round only, so it must be replaced before it
        // can be called again: each round sets a new one and the line after the loop takes the
        // last one away.
        engine_->SetWriteCheck([&](const QString &path) {
            asked << path;
            // An empty string means the path can be written; any other text is the reason for
            // refusing it. Both paths are cleaned so that a trailing slash on the folder makes no
            // difference.
            return QDir::cleanPath(path) == refused ? QStringLiteral("Permission denied") : QString();
        });
        try {
            engine_->Open(false);
            ADD_FAILURE() << "opened";
        } catch (const TSqliteError &error) {
            EXPECT_EQ(error.GetMessage(), QString::fromLatin1(c.message));
            EXPECT_EQ(error.GetCode(), SQLITE_READONLY);
        }
        EXPECT_FALSE(engine_->IsOpen());
        EXPECT_EQ(QDir(DatabaseFile(QString())).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        // CheckFiles returns the text that Open throws, so the check at start-up and the real open
        // cannot disagree.
        EXPECT_EQ(engine_->CheckFiles(), QString::fromLatin1(c.message));
        // Shows that the refusal came through the function above and not from some other failure.
        EXPECT_FALSE(asked.isEmpty());
    }
    engine_->SetWriteCheck({});
    EXPECT_EQ(engine_->CheckFiles(), QString());
    EXPECT_FALSE(engine_->IsOpen()) << "the check leaves a closed engine closed";
}

TEST_F(EngineTest, AFileThatIsNoDatabaseIsNamed)
{
    for (const char *file : {"event.db", "qor.db"}) {
        SCOPED_TRACE(file);
        // Creates the file that the previous round removed, so each round begins with two intact
        // databases.
        engine_->Open(true);
        engine_->Close(true);
        ASSERT_TRUE(TestFiles::WriteAll(DatabaseFile(QString::fromLatin1(file)), QByteArray(4096, 'x')));
        try {
            engine_->Open(true);
            ADD_FAILURE() << "opened";
        } catch (const TSqliteError &error) {
            // The file and its damage, not the statement that met it.
            EXPECT_EQ(error.GetMessage(),
                      QStringLiteral("Database/%1: the file is damaged (file is not a database)").arg(file));
        }
        EXPECT_EQ(engine_->CheckFiles(),
                  QStringLiteral("Database/%1: the file is damaged (file is not a database)").arg(file));
        // Left in its damaged state, event.db would stop the open at the beginning of the next
        // round, before qor.db is tested.
        ASSERT_TRUE(QFile::remove(DatabaseFile(QString::fromLatin1(file))));
    }
}

// A master database cut to nothing beside race data (an event database
// with rows, event archives) is damaged: a fresh master would leave them
// without their master data. Beside nothing of that it is a new file.
TEST_F(EngineTest, AnEmptyMasterBesideRaceDataIsDamagedAndBesideNothingStartsFresh)
{
    // The bracket stays open here; the message of each case completes the sentence and closes it.
    const QString damaged = QStringLiteral("Database/qor.db: the file is damaged (it holds no tables, while ");
    // The archive bytes are written as two literals because the a of archive is a hex digit and
    // would otherwise be read as part of the escape \x04.
    const struct {
        const char *name;
        bool eventRow;
        const char *archive; // the first bytes of a file in Archiv/, or none
        const char *message; // empty: opens as a fresh master
    } cases[] = {
        {"event database with race data", true, nullptr, "Database/event.db holds race data)"},
        {"an event archive", false, "PK\x03\x04" "archive", "Archiv/ holds 1 event archive)"},
        {"both", true, "PK\x03\x04" "archive", "Database/event.db holds race data and Archiv/ holds 1 event archive)"},
        {"event database without rows", false, nullptr, ""},
        {"a file in Archiv/ that is no archive", false, "notes", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole root folder is emptied, so that no archive or lap of one case decides the
        // outcome of the next. The engine is closed at this point in each round.
        ASSERT_TRUE(QDir(folder_.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder_.path()));
        engine_->Open(true);
        if (c.eventRow)
            Exec(QStringLiteral("INSERT INTO laps (key, l_time) VALUES (1, 20000)"));
        engine_->Close(true);
        if (c.archive) {
            ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("Archiv"))));
            // Archives are told by their first bytes, not by name: the file is called 7 in each
            // case, but only the content starting with PK\x03\x04 counts.
            ASSERT_TRUE(TestFiles::WriteAll(folder_.filePath(QStringLiteral("Archiv/7")), QByteArray(c.archive)));
        }
        ASSERT_TRUE(TestFiles::WriteAll(DatabaseFile(QStringLiteral("qor.db")), QByteArray()));
        // A log left from the old master must not bring its tables back into the emptied file.
        QFile::remove(DatabaseFile(QStringLiteral("qor.db-wal")));
        QFile::remove(DatabaseFile(QStringLiteral("qor.db-shm")));

        if (QByteArray(c.message).isEmpty()) {
            ASSERT_NO_THROW(engine_->Open(true));
            EXPECT_TRUE(TablesIn(QStringLiteral("main")).contains(QStringLiteral("users")));
            engine_->Close(true);
            continue;
        }
        // Refused at every start, the master left without tables and the
        // race data where they were.
        for (int start = 0; start < 2; ++start) {
            try {
                engine_->Open(true);
                ADD_FAILURE() << "opened";
            } catch (const TSqliteError &error) {
                EXPECT_EQ(error.GetMessage(), damaged + QString::fromLatin1(c.message));
            }
            EXPECT_FALSE(engine_->IsOpen());
            // Not a byte written into the file it refuses, nor a journal
            // beside it.
            EXPECT_EQ(QFileInfo(DatabaseFile(QStringLiteral("qor.db"))).size(), 0);
            for (const char *suffix : {"-wal", "-shm", "-journal"})
                EXPECT_FALSE(QFileInfo::exists(DatabaseFile(QStringLiteral("qor.db") + QLatin1String(suffix)))) << suffix;
        }
        EXPECT_EQ(engine_->CheckFiles(), damaged + QString::fromLatin1(c.message));
        EXPECT_EQ(QFileInfo(DatabaseFile(QStringLiteral("qor.db"))).size(), 0);
        if (c.eventRow) {
            // Read over a separate connection, which works only because the refused engine does
            // not hold the files.
            TSqliteDb event;
            event.Open(DatabaseFile(QStringLiteral("event.db")));
            EXPECT_EQ(event.QueryInt(QStringLiteral("SELECT count(*) FROM laps")), 1);
        }
    }
}

TEST_F(EngineTest, StatementErrorsNameTheFileOfTheirTable)
{
    engine_->Open(true);
    // Key 1 is taken in both files first, so that each case below violates the key of a table in a
    // different file.
    Exec(QStringLiteral("INSERT INTO users (key, last_name) VALUES (1, 'Berg')"));
    Exec(QStringLiteral("INSERT INTO laps (key, l_time) VALUES (1, 20000)"));
    const struct {
        const char *sql;
        const char *message;
    } cases[] = {
        {"INSERT INTO users (key) VALUES (1)", "Database/qor.db: UNIQUE constraint failed: users.key"},
        {"INSERT INTO laps (key) VALUES (1)", "Database/event.db: UNIQUE constraint failed: laps.key"},
    };
    for (const auto &c : cases) {
        try {
            Exec(QString::fromLatin1(c.sql));
            ADD_FAILURE() << c.sql;
        } catch (const TSqliteError &error) {
            // Only the beginning is compared, since further details may follow after SQLite's own
            // text.
            EXPECT_TRUE(error.GetMessage().startsWith(QString::fromLatin1(c.message))) << error.what();
        }
    }
}

// The race data of the events that are not archived were in the file that
// is gone; a folder opened for the first time says nothing.
TEST_F(EngineTest, ARecreatedEventFileIsNotedInTheMessageLog)
{
    engine_->Open(true);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM message")), u"0");
    engine_->Close(true);

    // An event counts as open when its archived flag is 0 or NULL, as Spring Cup shows. Type 3
    // goes with lost race data of open events, type 1 with a file recreated at no loss.
    const struct {
        const char *name;
        const char *events;  // rows for table events: name and archived flag
        bool emptyFile;      // event.db is there but holds nothing
        int type;
        const char *message;
        // Event 2 has this f_key and an archive in Archiv/ (written at the
        // time the message ends with), or none.
        const char *archive = nullptr;
    } cases[] = {
        {"every event archived", "('Autumn Cup', 1)", false, 1,
         "Database/event.db was missing and has been created anew without race data"},
        {"an open event", "('Autumn Cup', 1), ('Winter Cup', 0)", false, 3,
         "Database/event.db was missing and has been created anew without race data; "
         "the race data of the open event \"Winter Cup\" [Key: 2] are lost"},
        {"an empty file", "('Autumn Cup', 1), ('Winter Cup', 0), ('Spring Cup', NULL)", true, 3,
         "Database/event.db was empty and has been created anew without race data; "
         "the race data of the open events \"Winter Cup\" [Key: 2], \"Spring Cup\" [Key: 3] are lost"},
        {"an empty file and an archive of the open event", "('Autumn Cup', 1), ('Winter Cup', 0)", true, 3,
         "Database/event.db was empty and has been created anew without race data; "
         "the race data of the open event \"Winter Cup\" [Key: 2] are lost; an earlier state of them is kept in "
         "the event archive of \"Winter Cup\" [Key: 2] in Archiv/1718000000123 (written 14.03.2026 09:30)",
         "1718000000123"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->Open(true);
        Exec(QStringLiteral("DELETE FROM message"));
        Exec(QStringLiteral("DELETE FROM events"));
        // Without this, AUTOINCREMENT would go on counting from the previous case, and the keys 2
        // and 3 in the expected messages would be wrong.
        Exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'events'"));
        Exec(QStringLiteral("INSERT INTO events (event_name, archived) VALUES ") + QString::fromLatin1(c.events));
        if (c.archive) {
            // The f_key equals the file name in Archiv/, which is how the engine finds the archive
            // that belongs to event 2.
            Exec(QStringLiteral("UPDATE events SET f_key = '%1' WHERE key = 2").arg(QLatin1String(c.archive)));
            const QString archive = folder_.filePath(QStringLiteral("Archiv/")) + QLatin1String(c.archive);
            ASSERT_TRUE(QDir().mkpath(folder_.filePath(QStringLiteral("Archiv"))));
            ASSERT_TRUE(TestFiles::WriteAll(archive, QByteArrayLiteral("PK\x03\x04")));
            QFile file(archive);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Set after the content is written, since writing changes the time. The message
            // reports it as 14.03.2026 09:30.
            ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 14), QTime(9, 30)), QFileDevice::FileModificationTime));
        }
        engine_->Close(true);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(DatabaseFile(QStringLiteral("event.db") + suffix));
        // An empty file and a missing one are handled alike, except that the message says "was
        // empty" instead of "was missing".
        if (c.emptyFile) {
            ASSERT_TRUE(TestFiles::WriteAll(DatabaseFile(QStringLiteral("event.db")), QByteArray()));
        }

        engine_->Open(false);
        // Lost race data are for the screen too, and stay told when the
        // start opens the database again.
        EXPECT_EQ(engine_->LostRaceDataNote(), c.type == 3 ? QString::fromUtf8(c.message) : QString());
        engine_->Close(false);
        engine_->Open(true);
        EXPECT_EQ(engine_->LostRaceDataNote(), c.type == 3 ? QString::fromUtf8(c.message) : QString());
        // A list with one element also proves that the second open added no further message. For
        // an open event the row starts with "2 3 Database/event.db was".
        EXPECT_EQ(Column(QStringLiteral("SELECT msg_source || ' ' || msg_type || ' ' || msg FROM message")),
                  QStringList(QStringLiteral("2 %1 ").arg(c.type) + QString::fromUtf8(c.message)));
        // SQLite answers a comparison with 1 or 0, so a message stored with a zero date would show
        // here.
        EXPECT_EQ(Value(QStringLiteral("SELECT date > 40000 FROM message")), u"1");
        engine_->Close(true);
        QDir(folder_.filePath(QStringLiteral("Archiv"))).removeRecursively();
    }
}

// A Database folder on a small file system of its own, which runs full: the
// error says the disk is full and names the file, and once there is room
// again the same write succeeds.
TEST(EngineOnAFullDisk, TheErrorSaysTheDiskIsFullAndNamesTheFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString database = folder.filePath(QStringLiteral("Database"));
    ASSERT_TRUE(QDir().mkpath(database));
    // Four megabytes hold the new databases and fill up quickly. Mounting needs privileges, so
    // without them the test is skipped and not failed.
    if (::mount("tmpfs", QFile::encodeName(database).constData(), "tmpfs", 0, "size=4m") != 0) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root or CAP_SYS_ADMIN): "
                     << qt_error_string(errno).toStdString();
    }
    // Declared after the folder and before the engine, so it is destroyed between them: the engine
    // has closed its files by then, as a busy file system cannot be unmounted, and the folder is
    // deleted only afterwards.
    struct TUnmount {
        QByteArray path;
        ~TUnmount() { EXPECT_EQ(::umount(path.constData()), 0); }
    } unmount{QFile::encodeName(database)};

    TNexus_ServerEngine engine(folder.path());
    // Both databases are created while there is room, so that only the later insert meets the full
    // disk.
    engine.Open(true);
    const QString filler = database + QStringLiteral("/filler");
    {
        QFile file(filler);
        // Unbuffered, so each write goes to the system and reports the full disk at once; a buffer
        // would accept the bytes first.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        // A partly written block still counts as success; the loop ends when nothing more can be
        // written.
        while (file.write(block) > 0) {
        }
    }
    // The blob of 200000 bytes is too large for gaps in space already allocated, so the insert has
    // to ask the disk for more. SQLite accepts a blob whatever type the column declares.
    const QString insert = QStringLiteral(R"(INSERT INTO "event"."laps" ("l_time") VALUES (randomblob(200000)))");
    try {
        engine.GetDatabase().Exec(insert);
        ADD_FAILURE() << "a write on a full disk succeeded";
    } catch (const TSqliteError &error) {
        EXPECT_TRUE(error.GetMessage().startsWith(u"Database/event.db: the disk is full (")) << error.what();
    }
    ASSERT_TRUE(QFile::remove(filler));
    // The same connection is used without reopening, so the failed write must not have left it in
    // a broken state or in an open transaction.
    EXPECT_NO_THROW(engine.GetDatabase().Exec(insert));
    engine.Close(true);
}

} // namespace
