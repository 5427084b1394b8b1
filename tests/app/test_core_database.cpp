// The start-up and the database files: a file that cannot be written, a
// damaged file and a failed database update end the start with a message
// that names the file or the step, and leave the files as they were, so that
// the next start, with the cause gone, runs normally.

#include "app/App.h"
#include "app/Core.h"
#include "database/SchemaUpdate.h"
#include "core/SystemMessage.h"
#include "database/ServerEngine.h"

#include "CoreFixture.h"
#include "DamagedDatabase.h"
#include "ReadOnlyFiles.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

class CoreDatabaseTest : public CoreTest {
protected:
    // Starts a core and the application on the program folder as far as
    // they get, and shuts both down again. True when both started; the last
    // step the start-up reached is kept.
    bool StartOnce(const QString &programFolder = {}) {
        errors.clear();
        trace.clear();
        TCore core(Environment(programFolder));
        TApp app(&splash, Host(programFolder));
        // FinishStart runs what the start puts off until the main window
        // shows: the quick check of the files, the persons.
        const bool started = core.Startup(app) && app.Start(core) && app.FinishStart();
        lastStep = trace.value(trace.size() - 1);
        if (started)
            app.SaveAndLogShutdown();
        core.Shutdown();
        return started;
    }

    QString lastStep;

    // A database made in the program folder as the program makes it, with
    // rows enough that its biggest tables span several pages.
    static void MakeDatabase(const QString &programFolder) {
        TNexus_ServerEngine engine(programFolder);
        engine.Open(false);
        TSqliteDb &db = engine.GetDatabase();
        TSqliteTransaction transaction(db);
        for (int i = 0; i < 300; ++i) {
            db.Exec(QStringLiteral(R"(INSERT INTO "main"."message" ("msg_source", "msg_type", "msg") VALUES (2, 1, '%1'))")
                        .arg(QString(200, u'm')));
            db.Exec(QStringLiteral(R"(INSERT INTO "event"."laps" ("group_id", "pilot_id", "l_time") VALUES (1, %1, 20000))")
                        .arg(i));
        }
        transaction.Commit();
        engine.Close(false);
    }

    // The names in the Database folder, to see that a refused start leaves
    // no -wal or -shm file behind.
    QStringList DatabaseEntries(const QString &programFolder = {}) const {
        const QString base = programFolder.isEmpty() ? folder.Path() : programFolder;
        return QDir(base + "Database").entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

// SQLite opens a database file it may not write read-only without a word and
// leaves -wal and -shm files beside it that refuse every later writer; -wal
// and -shm files left read-only by another copy do the same. Root, as which
// the tests run, is refused a write only by an immutable file.
TEST_F(CoreDatabaseTest, ADatabaseFileThatCannotBeWrittenEndsTheStartNamingIt) {
    MakeDatabase(folder.Path());
    const struct {
        const char *file;
        bool leftover;  // a -wal or -shm file left by another copy of the folder
    } cases[] = {{"qor.db", false}, {"event.db", false}, {"qor.db-shm", true}, {"event.db-wal", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = folder.File(QStringLiteral("Database/") + c.file);
        if (c.leftover) {
            ASSERT_TRUE(TestFiles::WriteAll(path, QByteArray()));
        }
        const QStringList before = DatabaseEntries();
        TImmutableFile readOnly;
        if (!readOnly.Set(path))
            GTEST_SKIP() << readOnly.Why().toStdString();

        EXPECT_FALSE(StartOnce());
        EXPECT_EQ(errors, QStringList(QStringLiteral("Database/%1: the file cannot be written (%2)")
                                          .arg(c.file, qt_error_string(EPERM))));
        EXPECT_EQ(lastStep, "validate database");
        EXPECT_EQ(DatabaseEntries(), before);

        readOnly.Release();
        if (c.leftover) {
            ASSERT_TRUE(QFile::remove(path));
        }
    }
    EXPECT_TRUE(StartOnce()) << errors.join('\n').toStdString();
}

TEST_F(CoreDatabaseTest, AReadOnlyDatabaseFolderEndsTheStartNamingIt) {
    MakeDatabase(folder.Path());
    const QStringList before = DatabaseEntries();
    TReadOnlyFolder readOnly;
    if (!readOnly.Set(folder.File("Database")))
        GTEST_SKIP() << readOnly.Why().toStdString();

    EXPECT_FALSE(StartOnce());
    EXPECT_EQ(errors, QStringList(QStringLiteral("Database/: the folder cannot be written (%1)").arg(qt_error_string(EROFS))));
    EXPECT_EQ(lastStep, "validate database");
    readOnly.Release();
    EXPECT_EQ(DatabaseEntries(), before);
}

// PRAGMA quick_check runs on both files at every start: before a database
// update when one is due (an update writes), else once the main window shows
// (it reads the files whole); a file SQLite cannot read at all, or whose
// schema it cannot read, is named at once with its damage. Neither file is changed by the refused start, and a due update does
// not run.
TEST_F(CoreDatabaseTest, ADamagedDatabaseFileEndsTheStartNamingIt) {
    const struct {
        const char *name;
        const char *file;
        const char *table;  // the table whose pages are damaged; none: the whole file is no database
        bool updateDue;     // the journal lacks the last step
        const char *message;
        const char *step;   // the last step the start reached
    } cases[] = {
        {"event.db is no database", "event.db", nullptr, false,
         "Database/event.db: the file is damaged (file is not a database)", "validate database"},
        {"the schema of qor.db is damaged", "qor.db", "sqlite_master", false,
         "Database/qor.db: the file is damaged (database disk image is malformed)", "validate database"},
        {"the schema of event.db is damaged", "event.db", "sqlite_master", false,
         "Database/event.db: the file is damaged (database disk image is malformed)", "validate database"},
        {"a table of qor.db is damaged", "qor.db", "message", false, "Database/qor.db: the file is damaged\n\r",
         "check database files"},
        {"a table of event.db is damaged", "event.db", "laps", false, "Database/event.db: the file is damaged\n\r",
         "check database files"},
        {"qor.db damaged, an update due", "qor.db", "message", true, "Database/qor.db: the file is damaged\n\r",
         "run database update"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTestProgramFolder broken;
        MakeDatabase(broken.Path());
        if (c.updateDue) {
            TNexus_ServerEngine engine(broken.Path());
            engine.Open(false);
            engine.GetDatabase().Exec(R"(DELETE FROM "db_update" WHERE "version" = 105)");
            engine.Close(false);
        }
        const QString path = broken.File(QStringLiteral("Database/") + c.file);
        if (c.table) {
            DamageTable(path, c.table);
        } else {
            ASSERT_TRUE(TestFiles::WriteAll(path, QByteArray(4096, 'x')));
        }
        const QByteArray damaged = TestFiles::ReadAll(path);

        EXPECT_FALSE(StartOnce(broken.Path()));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.first().startsWith(c.message)) << errors.first().toStdString();
        // The user is told the file and its damage, not the statement that
        // met it.
        EXPECT_FALSE(errors.first().contains("PRAGMA")) << errors.first().toStdString();
        EXPECT_FALSE(errors.first().contains(" in \"")) << errors.first().toStdString();
        EXPECT_EQ(lastStep, c.step);
        EXPECT_EQ(TestFiles::ReadAll(path), damaged);
        EXPECT_EQ(DatabaseEntries(broken.Path()), QStringList({"event.db", "qor.db"}));
    }
}

// A failed step leaves the database at its old version: the start ends with
// the step's number and the database's error, and the next start, once the
// cause is gone, runs the step again.
TEST_F(CoreDatabaseTest, AFailedDatabaseUpdateEndsTheStartAndIsRetriedAtTheNext) {
    MakeDatabase(folder.Path());
    // The journal says 104, but the columns step 105 adds are there already.
    {
        TNexus_ServerEngine engine(folder.Path());
        engine.Open(false);
        engine.GetDatabase().Exec(R"(DELETE FROM "db_update" WHERE "version" = 105)");
        engine.Close(false);
    }

    EXPECT_FALSE(StartOnce());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("The database update 105 failed: Database/qor.db: duplicate column name: junior_age"))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().endsWith("\n\rThe database was left as it was; the next start tries the update again."))
        << errors.first().toStdString();
    EXPECT_EQ(lastStep, "run database update");

    {
        TNexus_ServerEngine engine(folder.Path());
        engine.Open(false);
        EXPECT_EQ(engine.GetDatabase().QueryInt(R"(SELECT max("version") FROM "db_update")"), 104);
        TCore_BaseUpdate undo(&engine);
        for (const char *column : {"junior_age", "youth_age", "senior_age"})
            ASSERT_TRUE(undo.RemoveField("sections", column)) << undo.LastError().toStdString();
        engine.Close(false);
    }
    EXPECT_TRUE(StartOnce()) << errors.join('\n').toStdString();
    TNexus_ServerEngine engine(folder.Path());
    engine.Open(false);
    EXPECT_EQ(engine.GetDatabase().QueryInt(R"(SELECT max("version") FROM "db_update")"), 105);
    EXPECT_EQ(engine.GetDatabase().QueryInt(R"(SELECT count(*) FROM pragma_table_info('sections') WHERE name = 'junior_age')"), 1);
    engine.Close(false);
}

// An event database found empty beside an open event took its race data
// with it: the start goes on and says so on screen, as a system message
// that names the event and, where Archiv/ holds one, the archive of an
// earlier state of its race data.
TEST_F(CoreDatabaseTest, AnEmptyEventDatabaseBesideAnOpenEventIsToldOnScreenNamingItsArchive) {
    const QString fKey = QStringLiteral("1718000000123456");
    const struct {
        const char *name;
        bool archive;
        const char *told;  // the end of the text after the lost race data
    } cases[] = {
        {"without an archive", false, " are lost"},
        {"with an archive", true, " are lost; an earlier state of them is kept in the event archive of \"Winter Cup\" "
                                  "[Key: 1] in Archiv/1718000000123456 (written "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            TNexus_ServerEngine engine(folder.Path());
            engine.Open(false);
            engine.GetDatabase().Exec(QStringLiteral(R"(DELETE FROM "main"."events"; DELETE FROM "main"."message")"));
            engine.GetDatabase().Exec(QStringLiteral(
                R"(INSERT INTO "main"."events" ("key", "event_name", "archived", "f_key") VALUES (1, 'Winter Cup', 0, '%1'))")
                                          .arg(fKey));
            engine.Close(false);
        }
        QDir().mkpath(folder.Path() + "Archiv");
        QFile::remove(folder.Path() + "Archiv/" + fKey);
        if (c.archive)
            ASSERT_TRUE(TestFiles::WriteAll(folder.Path() + "Archiv/" + fKey, QByteArrayLiteral("PK\3\4 archive")));
        for (const char *suffix : {"-wal", "-shm"})
            QFile::remove(folder.Path() + "Database/event.db" + suffix);
        ASSERT_TRUE(TestFiles::WriteAll(folder.Path() + "Database/event.db", QByteArray()));

        QWidget window;
        TCore_Environment env = Environment();
        env.MainWindow = &window;
        TCore core(env);
        TApp app(&splash, Host());
        ASSERT_TRUE(core.Startup(app) && app.Start(core)) << errors.join('\n').toStdString();
        core.SystemMessage()->ShowPending();
        QStringList told;
        for (const auto &message : core.SystemMessage()->Messages()) {
            if (message->Title() == QStringLiteral("Database"))
                told << message->Text();
        }
        app.SaveAndLogShutdown();
        core.Shutdown();
        // Every case is checked whole, whatever a check before it found.
        [&] {
            ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
            const QString start = QStringLiteral("Database/event.db was empty and has been created anew without race "
                                                 "data; the race data of the open event \"Winter Cup\" [Key: 1]");
            EXPECT_TRUE(told[0].startsWith(start + QString::fromUtf8(c.told))) << told[0].toStdString();
        }();
        EXPECT_EQ(errors, QStringList());
    }
}

} // namespace
