// The backup run: root, archive name, entry order, counting and what happens
// to files that vanish, a full disk and a database written during the run.

#include "backup/BackupRun.h"

#include "common/ZipArchive.h"

#include "HangGuard.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The test moment is 14:05:09 on 7 March 2026. Month, day, hour, minute and second all differ, and
// each has a leading zero except the hour, so the expected name 030726140509 shows both the order
// of the parts and their padding.
const QDateTime kMarch7(QDate(2026, 3, 7), QTime(14, 5, 9));

// The time is captured by value, so the returned clock stays valid after the argument is gone. It
// gives the same moment at each call, which makes the archive name predictable.
TBackupRun::TClock FixedClock(const QDateTime &time = kMarch7) {
    return [time] { return time; };
}

// The entry names of an archive in directory order.
QStringList EntryNames(const QString &archivePath) {
    // An archive that cannot be opened gives a one-item marker list, not an empty one, so it
    // cannot pass for an archive without entries.
    TZipArchive archive;
    QStringList names;
    if (!archive.OpenFile(archivePath))
        return {QStringLiteral("<archive cannot be read>")};
    for (int i = 0; i < archive.Count(); ++i)
        names.append(archive.GetEntry(i)->Path());
    return names;
}

// An unreadable archive and an absent entry both give the marker text, which keeps them apart from
// an entry that exists but holds no bytes.
QByteArray EntryBytes(const QString &archivePath, const QString &name) {
    TZipArchive archive;
    QByteArray data;
    if (!archive.OpenFile(archivePath) || !archive.ExtractToStream(name, data))
        return QByteArrayLiteral("<missing>");
    return data;
}

// A data root in a temporary folder.
class BackupRunTest : public ::testing::Test {
protected:
    // The root ends with a slash because the tests append relative names to it directly. A fatal
    // failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); root_ = dir_.path() + u'/'; }

    // A fatal assertion in a helper returns from the helper only: the test is marked failed but
    // goes on with its next line. The streamed name tells which file could not be written.
    void Write(const QString &relative, const QByteArray &bytes) {
        ASSERT_TRUE(TestFiles::WriteAll(root_ + relative, bytes)) << relative.toStdString();
    }
    // Hidden files are listed too, so a part file whose name starts with a dot is also found. A
    // folder that does not exist lists nothing and therefore counts as having no part files.
    bool NoPartFiles() const {
        return QDir(root_ + QStringLiteral("Tools/Backups")).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden).isEmpty();
    }

    // Each test gets a new fixture and so a new folder, which is deleted with its contents when
    // the fixture is destroyed.
    QTemporaryDir dir_;
    QString root_;
};

} // namespace

TEST(BackupRoot, FromArgumentsAndProgramFolder) {
    struct TCase {
        QStringList arguments;
        QString programFolder;
        QString root;
    };
    const TCase cases[] = {
        // An argument is the root, a separator is added.
        {{"qor-backup", "/data/race"}, "/opt/qor/Tools/Backup/", "/data/race/"},
        {{"qor-backup", "/data/race/", "ignored"}, "/opt/qor/Tools/Backup/", "/data/race/"},
        // An empty argument counts as none.
        {{"qor-backup", ""}, "/opt/qor/Tools/Backup/", "/opt/qor/"},
        // Without one: the program folder before Tools.
        {{"qor-backup"}, "/opt/qor/Tools/Backup/", "/opt/qor/"},
        {{"qor-backup"}, "/opt/qor/Tools/Backup", "/opt/qor/"},
        // No component named Tools: the program folder itself.
        {{"qor-backup"}, "/opt/qor/bin", "/opt/qor/bin/"},
        {{"qor-backup"}, "/opt/qor/MyTools/Toolset/", "/opt/qor/MyTools/Toolset/"},
        // Only a component named exactly Tools counts, and the last one.
        {{"qor-backup"}, "/srv/MyTools/qor/Tools/Backup/", "/srv/MyTools/qor/"},
        {{"qor-backup"}, "/srv/Tools/qor/Tools/Backup/", "/srv/Tools/qor/"},
        {{"qor-backup"}, "/srv/qor/tools/Backup/", "/srv/qor/tools/Backup/"},
        {{"qor-backup"}, "/Tools/Backup/", "/"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed text identifies the
    // row that failed.
    for (const TCase &c : cases)
        EXPECT_EQ(TBackupRun::RootFromArguments(c.arguments, c.programFolder), c.root)
            << c.arguments.join(u' ').toStdString() << " in " << c.programFolder.toStdString();
}

TEST_F(BackupRunTest, ArchiveIsNamedAfterTheClockAndHoldsTheFilesInOrder) {
    // Ten files are written and nine are expected in the archive: the program and eight files from
    // four data folders. Unrelated/file.txt lies outside the folders that are backed up.
    Write("qor-server", "ELF program");
    Write("Config/RaceConfig.ini", "[Race]");
    Write("Config/Race/x.ini", "x");
    Write("Config/Other/y.ini", "y");
    Write("Config/Other/Deep/z.ini", "z");
    Write("Database/qor.db", "not really sqlite");
    Write("Languages/Language_English.lng", "texts");
    Write("Reports/Styles/a.css", "css");
    Write("Reports/index.html", "<html>");
    Write("Unrelated/file.txt", "left alone");

    TBackupRun run(root_, FixedClock());
    // The callbacks write to these locals by reference, so the locals must live as long as runs
    // are made. The second Run below calls them again and appends to steps, so steps has to be
    // compared before that.
    std::vector<QString> steps;
    int lastCount = 0, lastDone = 0, lastTotal = 0;
    TBackupRun::TCallbacks callbacks;
    callbacks.count = [&](int total) { lastCount = total; };
    callbacks.step = [&](const QString &name) { steps.push_back(name); };
    callbacks.overall = [&](int done, int total) { lastDone = done; lastTotal = total; };
    run.SetCallbacks(callbacks);

    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete) << run.Message().toStdString();
    // The clock's 2026-03-07 14:05:09 becomes 03 07 26 14 05 09: month, day, two-digit year, then
    // the time.
    EXPECT_EQ(run.TargetFile(), root_ + "Tools/Backups/030726140509.zip");
    ASSERT_TRUE(QFileInfo::exists(run.TargetFile()));
    EXPECT_TRUE(NoPartFiles());
    EXPECT_EQ(run.Total(), 9);
    EXPECT_EQ(lastCount, 9);
    EXPECT_EQ(lastDone, 9);
    EXPECT_EQ(lastTotal, 9);

    const QStringList names = EntryNames(run.TargetFile());
    // This is fatal on a mismatch because first() and the indexed access below need the entries to
    // be there.
    ASSERT_EQ(names.size(), 9) << names.join(u' ').toStdString();
    EXPECT_EQ(names.first(), "qor-server");
    // A step is announced for each entry, in the order in which the entries stand in the archive.
    EXPECT_EQ(QStringList(steps.begin(), steps.end()), names);
    // Folder order, and within a folder every sub-folder before its own files.
    const auto at = [&](const char *name) { return names.indexOf(QString::fromLatin1(name)); };
    // Both sub-folders of Config must come before its own file. The order of Race and Other
    // between themselves is left open.
    for (const char *config : {"Config/Race/x.ini", "Config/Other/y.ini", "Config/Other/Deep/z.ini"})
        EXPECT_LT(at(config), at("Config/RaceConfig.ini")) << config;
    EXPECT_LT(at("Config/Other/Deep/z.ini"), at("Config/Other/y.ini"));
    EXPECT_LT(at("Config/RaceConfig.ini"), at("Database/qor.db"));
    EXPECT_LT(at("Database/qor.db"), at("Languages/Language_English.lng"));
    EXPECT_LT(at("Languages/Language_English.lng"), at("Reports/Styles/a.css"));
    EXPECT_LT(at("Reports/Styles/a.css"), at("Reports/index.html"));
    EXPECT_EQ(at("Unrelated/file.txt"), -1);
    // The walk the window counts is the walk that is archived.
    const std::vector<TBackupRun::TEntry> entries = run.ListEntries(false);
    // The list holds only the eight files from the folders, not the program, which is the
    // archive's first entry. Hence the shift by one below: entries[0] matches names[1].
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].name, names.at(static_cast<int>(i) + 1));

    EXPECT_EQ(EntryBytes(run.TargetFile(), "Config/Race/x.ini"), "x");
    EXPECT_EQ(EntryBytes(run.TargetFile(), "qor-server"), "ELF program");
    // Other ZIP readers take the archive as it is.
    if (!QStandardPaths::findExecutable("unzip").isEmpty()) {
        // With -t unzip checks the stored data without writing files, and exit code 0 means that
        // it found no error. The check is skipped on machines without the tool.
        QProcess unzip;
        unzip.start("unzip", {"-tq", run.TargetFile()});
        ASSERT_TRUE(unzip.waitForFinished(HangGuardMs));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAll().toStdString();
    }
    QProcess python;
    // testzip returns the name of the first damaged entry or None, which the script turns into
    // exit code 1 or 0. An archive Python cannot open raises an exception and also ends with a
    // nonzero code.
    python.start("/usr/bin/python3",
                 {"-c", "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.exit(1 if z.testzip() else 0)",
                  run.TargetFile()});
    ASSERT_TRUE(python.waitForFinished(HangGuardMs));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Each entry keeps its file's time (DOS times go in two-second steps).
    const QDateTime old(QDate(2024, 5, 6), QTime(7, 8, 10));
    {
        // The time can only be set on an open file, and the block closes it before the next run
        // reads it. The chosen second, 10, is even, so DOS time can hold it exactly; 11 could not
        // be compared for equality.
        QFile file(root_ + "Config/Race/x.ini");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // The clock stands still, so this run writes to the same name again and the archive opened
    // below is the new one.
    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete);
    TZipArchive archive;
    ASSERT_TRUE(archive.OpenFile(run.TargetFile()));
    const int index = EntryNames(run.TargetFile()).indexOf("Config/Race/x.ini");
    ASSERT_GE(index, 0);
    EXPECT_EQ(archive.GetEntry(index)->Date(), old);
}

TEST_F(BackupRunTest, RootWithoutFoldersOrExecutableGivesAnEmptyArchiveCountingOne) {
    TBackupRun run(root_, FixedClock());
    std::vector<QString> steps;
    TBackupRun::TCallbacks callbacks;
    callbacks.step = [&](const QString &name) { steps.push_back(name); };
    run.SetCallbacks(callbacks);
    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete) << run.Message().toStdString();
    // The program takes one place in the count even when it does not exist. An empty root
    // therefore gives a total of 1 and one step, but no entry, and the absent program is not
    // reported as left out.
    EXPECT_EQ(run.Total(), 1);
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_TRUE(run.LeftOut().isEmpty());
    EXPECT_TRUE(EntryNames(run.TargetFile()).isEmpty());

    // Some folders missing, others there: only what exists is archived.
    Write("Reports/r.html", "r");
    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete);
    // One place for the absent program plus Reports/r.html makes 2, while the archive holds one
    // entry.
    EXPECT_EQ(run.Total(), 2);
    EXPECT_EQ(EntryNames(run.TargetFile()), QStringList{"Reports/r.html"});
}

TEST_F(BackupRunTest, HiddenFoldersAndFilesAreCountedAndArchived) {
    Write("qor-server", "p");
    Write("Config/.hidden/h.ini", "h");
    Write("Config/.profile", "dot");
    Write("Archiv/.cache/.deep/d.bin", "d");
    TBackupRun run(root_, FixedClock());
    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete) << run.Message().toStdString();
    const QStringList names = EntryNames(run.TargetFile());
    // The program exists here, so the total must equal the number of entries. A difference would
    // mean that counting and archiving treat hidden names differently.
    EXPECT_EQ(run.Total(), names.size());
    EXPECT_TRUE(names.contains("Config/.hidden/h.ini"));
    EXPECT_TRUE(names.contains("Config/.profile"));
    EXPECT_EQ(EntryBytes(run.TargetFile(), "Archiv/.cache/.deep/d.bin"), "d");
}

TEST_F(BackupRunTest, FileRemovedAfterCountingIsNamedAndTheRestArchived) {
    Write("qor-server", "p");
    Write("Config/keep.ini", "keep");
    Write("Config/gone.ini", "gone");
    Write("Reports/r.html", "r");
    TBackupRun run(root_, FixedClock());
    // The hook runs after the files are counted and before they are archived, so gone.ini is in
    // the total but cannot be read any more.
    run.SetBetweenPhasesHook([&] { QFile::remove(root_ + "Config/gone.ini"); });
    int lastDone = 0;
    TBackupRun::TCallbacks callbacks;
    callbacks.overall = [&](int done, int) { lastDone = done; };
    run.SetCallbacks(callbacks);

    ASSERT_EQ(run.Run(), TBackupRun::ExitFilesLeftOut) << run.Message().toStdString();
    EXPECT_EQ(run.LeftOut(), QStringList{"Config/gone.ini"});
    EXPECT_TRUE(run.Message().contains("Config/gone.ini")) << run.Message().toStdString();
    EXPECT_EQ(lastDone, run.Total()); // its step is still shown
    const QStringList names = EntryNames(run.TargetFile());
    // The total stays at four while three entries are written. The vanished file leaves no empty
    // entry behind, and the files after it are still archived.
    EXPECT_EQ(names, (QStringList{"qor-server", "Config/keep.ini", "Reports/r.html"}));
    EXPECT_EQ(EntryBytes(run.TargetFile(), "Config/keep.ini"), "keep");
    EXPECT_EQ(EntryBytes(run.TargetFile(), "Reports/r.html"), "r");
    EXPECT_TRUE(NoPartFiles());
}

TEST_F(BackupRunTest, SecondRunInTheSameSecondReplacesTheFirst) {
    Write("Config/a.ini", "first");
    TBackupRun first(root_, FixedClock());
    ASSERT_EQ(first.Run(), TBackupRun::ExitComplete);
    Write("Config/a.ini", "second");
    Write("Config/b.ini", "new");
    // 400 ms later is 14:05:09.400, still the same second, so the second run arrives at the same
    // file name.
    TBackupRun second(root_, FixedClock(kMarch7.addMSecs(400)));
    ASSERT_EQ(second.Run(), TBackupRun::ExitComplete);
    EXPECT_EQ(second.TargetFile(), first.TargetFile());
    EXPECT_EQ(EntryBytes(second.TargetFile(), "Config/a.ini"), "second");
    EXPECT_EQ(EntryBytes(second.TargetFile(), "Config/b.ini"), "new");
    // Exactly one file may remain, which rules out both a second archive under another name and a
    // leftover temporary file.
    EXPECT_EQ(QDir(root_ + "Tools/Backups").entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"030726140509.zip"});
}

TEST_F(BackupRunTest, FullDiskLeavesNoArchiveAndKeepsOlderBackups) {
    // Incompressible data larger than the small disk.
    QByteArray data(512 * 1024, '\0');
    // A simple generator with a fixed seed produces the same bytes in each test run. The unsigned
    // arithmetic wraps around at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods.
    uint32_t state = 12345;
    for (char &c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    Write("Archiv/big.bin", data);
    Write("Tools/Backups/010126120000.zip", "older backup");
    // This backup has the very name the run will use, so the last check shows that a failed run
    // does not damage the archive it was going to replace.
    Write("Tools/Backups/030726140509.zip", "older backup of the same name");
    TSmallDisk disk;
    // Mount returns a reason when the small disk cannot be set up. The test is then skipped, as it
    // would prove nothing on a disk with enough room.
    const QString why = disk.Mount(root_ + "Tools/Backups", 128);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();

    TBackupRun run(root_, FixedClock());
    ASSERT_EQ(run.Run(), TBackupRun::ExitNoArchive);
    EXPECT_TRUE(run.Message().startsWith("No backup written")) << run.Message().toStdString();
    EXPECT_TRUE(NoPartFiles());
    EXPECT_EQ(TestFiles::ReadAll(root_ + "Tools/Backups/010126120000.zip"), "older backup");
    EXPECT_EQ(TestFiles::ReadAll(root_ + "Tools/Backups/030726140509.zip"), "older backup of the same name");
}

TEST_F(BackupRunTest, TargetFolderThatCannotBeMadeGivesNoArchive) {
    Write("Config/a.ini", "a");
    // A plain file occupies the path of the target folder, so the folder cannot be created. The
    // run has to fail without removing or overwriting that file.
    Write("Tools/Backups", "a file where the folder should be");
    TBackupRun run(root_, FixedClock());
    EXPECT_EQ(run.Run(), TBackupRun::ExitNoArchive);
    EXPECT_TRUE(run.Message().contains("Tools")) << run.Message().toStdString();
    EXPECT_EQ(TestFiles::ReadAll(root_ + "Tools/Backups"), "a file where the folder should be");
}

TEST_F(BackupRunTest, MissingDataFolderIsNotMadeUp) {
    // The parent exists but this folder does not. Creating the target path with all its parents
    // would silently bring a mistyped root into being, so the run must refuse first and name the
    // folder.
    const QString root = root_ + "mistyped/";
    TBackupRun run(root, FixedClock());
    EXPECT_EQ(run.Run(), TBackupRun::ExitNoArchive);
    EXPECT_TRUE(run.Message().contains("mistyped")) << run.Message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
}

namespace {

// The server's single-instance lock, held as the server holds it.
class THeldLock {
public:
    // A flock belongs to the opening of the file, so a second open finds it taken even within this
    // process. LOCK_NB makes a lock that is already taken fail at once instead of waiting. A
    // constructor cannot use ASSERT, so the result is kept for Held().
    explicit THeldLock(const QString &path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    // Closing the descriptor releases the lock; the lock file itself stays on disk.
    ~THeldLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Runs one or more statements separated by semicolons and stops at the first that fails. The error
// text is dropped, so callers learn only whether all of them succeeded.
bool Exec(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

TEST_F(BackupRunTest, LiveDatabaseIsArchivedAsAConsistentCopy) {
    for (const char *mode : {"WAL", "DELETE"}) {
        SCOPED_TRACE(mode);
        const QString dbPath = root_ + "Database/qor.db";
        // Each journal mode starts from nothing. This removes the root itself with the previous
        // mode's database, lock file and archive, so the next line has to create the path again.
        QDir(root_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root_ + "Database"));
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &db), SQLITE_OK);
        // The writer waits up to ten seconds for a lock. Without this, a commit that meets the
        // backup's read lock, as can happen in DELETE mode, would fail at once and set
        // writeFailed.
        sqlite3_busy_timeout(db, 10000);
        ASSERT_TRUE(Exec(db, QByteArray("PRAGMA journal_mode=") + mode));
        ASSERT_TRUE(Exec(db, "CREATE TABLE laps(id INTEGER PRIMARY KEY, heat INTEGER, data BLOB);"
                             "CREATE INDEX laps_heat ON laps(heat);"));
        // Inserts 2000 rows of 900 random bytes each, about 1.8 MB, with heat running from 0 to
        // 36. The copy thus spans many pages, and the index has real content to be checked
        // against.
        ASSERT_TRUE(Exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                             "INSERT INTO laps(heat, data) SELECT i % 37, randomblob(900) FROM n;"));
        THeldLock lock(root_ + "QOR_SINGLE_INSTANCE_MUTEX.lock");
        ASSERT_TRUE(lock.Held());

        // The server keeps writing while the backup copies its database.
        std::atomic<bool> stop{false};
        std::atomic<int> commits{0};
        std::atomic<bool> writeFailed{false};
        // From here until Join only the writer thread uses db. The two threads share nothing else
        // but the atomics.
        TScopedThread writer(
            [&] {
                while (!stop) {
                    // Each transaction adds 50 rows and deletes 40, so the table grows by 10 and
                    // no committed state has fewer than the 2000 rows it started with. The count
                    // at the end relies on this.
                    const bool ok = Exec(db, "BEGIN IMMEDIATE;"
                                             "INSERT INTO laps(heat, data) SELECT heat, randomblob(900) FROM laps LIMIT 50;"
                                             "DELETE FROM laps WHERE id IN (SELECT id FROM laps ORDER BY random() LIMIT 40);"
                                             "COMMIT;");
                    if (!ok) {
                        // A failed statement can leave the transaction open, and the next BEGIN
                        // would then fail as well.
                        Exec(db, "ROLLBACK;");
                        writeFailed = true;
                    }
                    // Failed rounds are counted too, so the step callback below does not wait in
                    // vain; writeFailed reports the failure separately.
                    ++commits;
                }
            },
            [&] { stop = true; });

        TBackupRun run(root_, FixedClock());
        EXPECT_TRUE(run.ServerRunning());
        TBackupRun::TCallbacks callbacks;
        callbacks.step = [&](const QString &name) {
            // The callback waits until the writer has finished three more rounds, so the database
            // is known to be changing at the time of its step.
            if (name == "Database/qor.db") {
                const int before = commits;
                EXPECT_TRUE(SpinUntil([&] { return commits >= before + 3; }));
            }
        };
        run.SetCallbacks(callbacks);
        // The code is only stored here and is asserted after the thread has been joined and the
        // database closed, because a failing ASSERT leaves the function at once.
        const int code = run.Run();
        stop = true;
        writer.Join();
        sqlite3_close(db);
        ASSERT_EQ(code, TBackupRun::ExitComplete) << run.Message().toStdString();
        EXPECT_FALSE(writeFailed);

        const QStringList names = EntryNames(run.TargetFile());
        // The database is the only entry: no -wal or -journal file is archived beside it, so the
        // copy has to be complete on its own.
        EXPECT_EQ(names, (QStringList{"Database/qor.db"}));
        // The temporary copy is gone.
        EXPECT_EQ(QDir(root_ + "Tools/Backups").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"030726140509.zip"});

        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        TZipArchive archive;
        ASSERT_TRUE(archive.OpenFile(run.TargetFile()));
        // The copy is extracted into a folder of its own, where SQLite finds no journal of the
        // live database that could complete or alter it.
        ASSERT_TRUE(archive.ExtractToFile(out.filePath("qor.db"), "Database/qor.db"));
        sqlite3 *copy = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(out.filePath("qor.db")).constData(), &copy), SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        // A sound database gives a single row with the text ok. The check also compares the index
        // laps_heat with its table, so a copy mixing pages from different commits is likely to
        // show up.
        ASSERT_EQ(sqlite3_prepare_v2(copy, "PRAGMA integrity_check", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "ok");
        // Statements have to be finalized before the connection is closed, otherwise sqlite3_close
        // refuses with SQLITE_BUSY.
        sqlite3_finalize(statement);
        ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT count(*) FROM laps", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_GE(sqlite3_column_int(statement, 0), 2000);
        sqlite3_finalize(statement);
        sqlite3_close(copy);
    }
}

TEST_F(BackupRunTest, WithoutTheServerDatabaseFilesAreArchivedAsTheyAre) {
    Write("Database/qor.db", "db");
    Write("Database/qor.db-wal", "wal");
    // The lock file exists but nobody holds a lock on it. The server counts as running only while
    // the lock is held, so a file left on disk does not matter.
    Write("QOR_SINGLE_INSTANCE_MUTEX.lock", "");
    TBackupRun run(root_, FixedClock());
    EXPECT_FALSE(run.ServerRunning());
    ASSERT_EQ(run.Run(), TBackupRun::ExitComplete) << run.Message().toStdString();
    QStringList names = EntryNames(run.TargetFile());
    // Sorting takes the order of the two files out of the comparison; only their presence matters
    // here.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Database/qor.db", "Database/qor.db-wal"}));
}

// The server keeps its databases to itself (exclusive locking, WAL with the
// index in its own memory) for as long as it runs. The backup cannot copy
// them then: it must say so, archive the rest, and neither wait for good nor
// leave anything beside the live database.
TEST_F(BackupRunTest, DatabaseKeptLockedByTheServerIsNamedAndLeftAlone) {
    Write("Config/a.ini", "a");
    ASSERT_TRUE(QDir().mkpath(root_ + "Database"));
    const QString dbPath = root_ + "Database/qor.db";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &db), SQLITE_OK);
    // Exclusive locking has to be set before WAL mode is first used, as only then does SQLite keep
    // the WAL index in its own memory and create no -shm file. Two rows are inserted here.
    ASSERT_TRUE(Exec(db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                         "CREATE TABLE laps(id INTEGER PRIMARY KEY, data BLOB);"
                         "INSERT INTO laps(data) VALUES (randomblob(500)), (randomblob(500));"));
    THeldLock lock(root_ + "QOR_SINGLE_INSTANCE_MUTEX.lock");
    ASSERT_TRUE(lock.Held());

    TBackupRun run(root_, FixedClock());
    const int code = run.Run();
    // The server goes on writing after the backup.
    EXPECT_TRUE(Exec(db, "INSERT INTO laps(data) VALUES (randomblob(500));"));
    sqlite3_close(db);

    ASSERT_EQ(code, TBackupRun::ExitFilesLeftOut) << run.Message().toStdString();
    // Only the database itself is named. The -wal file that lies beside it while the connection is
    // open is neither listed here nor archived.
    EXPECT_EQ(run.LeftOut(), QStringList{"Database/qor.db"});
    EXPECT_TRUE(run.Message().contains("close QOR Server")) << run.Message().toStdString();
    EXPECT_EQ(EntryNames(run.TargetFile()), QStringList{"Config/a.ini"});
    // An ordinary second connection to a WAL database would create this file, so its absence shows
    // that the run left nothing beside the database.
    EXPECT_FALSE(QFileInfo::exists(dbPath + "-shm"));

    sqlite3 *check = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &check), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT count(*) FROM laps", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // Two rows from before the backup and one from after it: nothing was lost or rolled back.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 3);
    sqlite3_finalize(statement);
    sqlite3_close(check);
}
