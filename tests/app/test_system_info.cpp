/*
 * Checks how a program learns facts about itself and whether another instance of it is running.
 * The version tests build small files with a known block and compare what TInfGetVersion and
 * TCore_System read back. The instance tests run the process scan on a made-up process folder and
 * the lock on files in a temporary folder. Waiting goes through a callback that moves a fake
 * clock, so five seconds of waiting pass at once. Most tests walk a table of cases and build fresh
 * objects for each row, so that no row depends on the one before it.
 */
#include "app/SystemInfo.h"

#include "common/FakeTimers.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <unistd.h>

namespace {

// A file that carries a version block between other bytes, as an executable
// does. `entries` are "Key=Value" texts; the block ends with an empty one.
QByteArray FileWithBlock(const QStringList &entries) {
    // The length of 16 is given because the text holds two zero bytes at its end, and a plain C
    // string would stop at the first. The literal is split after \x7F because E and F are hex
    // digits and would otherwise join the escape.
    QByteArray bytes = QByteArray("\x7F" "ELF some code\0\0", 16);
    bytes += TInfGetVersion::BlockMarker();
    for (const QString &e : entries)
        bytes += e.toUtf8() + '\0';
    // With every entry closed by its own zero byte, this extra one forms the empty entry. For a
    // single FileType=7 the block is the marker, FileType=7 and two zero bytes.
    bytes += '\0';
    // These bytes contain no = sign, so a reader that ran past the empty entry would meet a
    // malformed entry instead of stopping cleanly.
    bytes += QByteArray("more code after the block", 25);
    return bytes;
}

// ---- Version information -----------------------------------------------------

TEST(SystemInfo, RunningExecutableCarriesItsVersionBlock) {
    // The file read here is the test program itself, so it has to be built with the version block
    // of the server; without that, the checks below fail.
    QTemporaryDir dir;
    const QString exe = QCoreApplication::applicationFilePath();
    const TCore_System system(dir.path(), exe);

    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(system.GetFileVersion()).hasMatch())
        << system.GetFileVersion().toStdString();
    EXPECT_EQ(system.GetMajorVersion(), system.GetFileVersion().section(u'.', 0, 0));
    EXPECT_EQ(system.GetFileDescription(), "QOR Server");
    EXPECT_EQ(system.GetProductText(), "QOR Server " + system.GetFileVersion());
    EXPECT_EQ(TCore_System::GetFileVersionOf(exe), system.GetFileVersion());

    // The default executable is this process's own.
    EXPECT_EQ(TCore_System(dir.path()).GetExecutablePath(), exe);

    TInfGetVersion info;
    ASSERT_TRUE(info.ReadFile(exe));
    EXPECT_EQ(info.FileType, "Application");
    EXPECT_EQ(info.InternalName, "qor-server");
    EXPECT_EQ(info.ProductVersion, system.GetFileVersion());
}

TEST(SystemInfo, VersionBlockReading) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/file.bin";
    const struct {
        const char *name;
        // An absent value and an empty array are different cases: a missing file makes ReadFile
        // fail, while an empty file is read successfully and merely has no version.
        std::optional<QByteArray> content;  // none: no such file
        bool result;
        const char *fileVersion;
        const char *fileType;
        // Kept apart from the result because a failure is not always reported: a missing file
        // fails silently, a damaged block fails with a message.
        bool errorShown;
    } cases[] = {
        {"missing file", std::nullopt, false, "", "", false},
        {"empty file", QByteArray(), true, "", "", false},
        {"no block", QByteArray("just some bytes"), true, "", "", false},
        {"complete block", FileWithBlock({"FileVersion=2.0.1.93", "FileType=7", "FileFlags=10"}), true,
         "2.0.1.93", "Static library", false},
        {"unknown file type", FileWithBlock({"FileVersion=1.0", "FileType=6"}), true, "1.0", "Unknown", false},
        {"block cut short", TInfGetVersion::BlockMarker() + "FileVersion=3.0\0", false, "", "", true},
        {"entry without =", FileWithBlock({"FileVersion=3.0", "garbage"}), false, "", "", true},
        {"block without end", TInfGetVersion::BlockMarker() + QByteArray(20000, 'x'), false, "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one path, so the file of the previous row must go before a row that
        // expects none.
        QFile::remove(path);
        if (c.content) {
            ASSERT_TRUE(TestFiles::WriteAll(path, *c.content));
        }
        QStringList errors;
        // The callback receives the text first and the caption second; they are joined the other
        // way round for the comparison below.
        TInfGetVersion info([&](const QString &text, const QString &caption) { errors << caption + ": " + text; });
        // No row supplies a FileDescription, so this value must be gone after each read, including
        // the failed ones. It shows that ReadFile clears old results before it can return.
        info.FileDescription = "stale";
        EXPECT_EQ(info.ReadFile(path), c.result);
        // For the row with the entry "garbage", FileVersion=3.0 stands before the bad entry and
        // still has to come out empty: a damaged block yields no partial result.
        EXPECT_EQ(info.FileVersion, c.fileVersion);
        EXPECT_EQ(info.FileType, c.fileType);
        EXPECT_EQ(info.FileDescription, "");
        EXPECT_EQ(errors, c.errorShown ? QStringList{"Error: Could not obtain version information."}
                                       : QStringList{});
    }

    // FileFlags 10 = prerelease (2) and private build (8).
    ASSERT_TRUE(TestFiles::WriteAll(path, FileWithBlock({"FileFlags=10", "Comments=ä b", "productname=QOR"})));
    TInfGetVersion info;
    ASSERT_TRUE(info.ReadFile(path));
    EXPECT_FALSE(info.BuildInfo.isDebug);
    EXPECT_TRUE(info.BuildInfo.isPrerelease);
    EXPECT_FALSE(info.BuildInfo.isPatch);
    EXPECT_TRUE(info.BuildInfo.isPrivate);
    EXPECT_FALSE(info.BuildInfo.isSpecial);
    // The umlaut is written as UTF-8 by FileWithBlock and must be decoded as such. The next check
    // finds "productname" under ProductName, so keys match regardless of letter case.
    EXPECT_EQ(info.Comments, "ä b");
    EXPECT_EQ(info.ProductName, "QOR");

    EXPECT_FALSE(info.ReadFile(QString()));
    EXPECT_FALSE(info.ReadFile(dir.path()));  // a folder is no file
    EXPECT_EQ(TCore_System::GetFileVersionOf(dir.path() + "/none.exe"), "");
}

TEST(SystemInfo, VersionFactsOfAnExecutable) {
    QTemporaryDir dir;
    // The test does not create the bin folder itself and relies on WriteAll for it.
    const QString exe = dir.path() + "/bin/qor-server";
    const struct {
        // An empty text still writes a block, with an empty FileVersion and a description, whereas
        // nullptr writes a file without any block. Only the description tells the two apart below.
        const char *version;  // nullptr: the file has no version block
        const char *major;
    } cases[] = {
        {"2.0.1.93", "2"},
        {"12.5", "12"},
        {"7", ""},  // no dot: no major version
        {"", ""},
        {nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version ? c.version : "no block");
        const QByteArray content = c.version ? FileWithBlock({QStringLiteral("FileVersion=%1").arg(c.version),
                                                              "FileDescription=Timing server"})
                                             : QByteArray("plain");
        ASSERT_TRUE(TestFiles::WriteAll(exe, content));
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the content, since writing would change it again, and on an open
        // file, as setFileTime requires. Local noon keeps the date well away from midnight.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(12, 0)), QFileDevice::FileModificationTime));
        f.close();

        const TCore_System system(dir.path(), exe);
        EXPECT_EQ(system.GetFileVersion(), c.version ? c.version : "");
        EXPECT_EQ(system.GetMajorVersion(), c.major);
        EXPECT_EQ(system.GetFileDescription(), c.version ? "Timing server" : "");
        // The day comes first: 5 March 2024 reads 05.03.2024.
        EXPECT_EQ(system.GetExeDate(), "05.03.2024");
    }
    EXPECT_EQ(TCore_System(dir.path(), dir.path() + "/gone").GetExeDate(), "");
}

TEST(SystemInfo, ProgramFolderAndDataPaths) {
    const struct {
        const char *given;
        const char *folder;
    } cases[] = {
        {"/opt/qor", "/opt/qor/"},
        {"/opt/qor/", "/opt/qor/"},
        {"C:\\QOR\\Server", "C:/QOR/Server/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        // The executable lies in another, nonexistent folder, so the program folder can come only
        // from the first argument.
        const TCore_System system(QString::fromLatin1(c.given), "/nonexistent/qor-server");
        EXPECT_EQ(system.GetProgramFolder(), c.folder);
        // Backslashes in the relative path are turned too, and the folder already ends in one
        // slash, so /opt/qor gives /opt/qor/Config/Race/RaceConfig.ini.
        EXPECT_EQ(system.GetDataPath("Config\\Race\\RaceConfig.ini"),
                  QString::fromLatin1(c.folder) + "Config/Race/RaceConfig.ini");
    }
}

TEST(SystemInfo, MemoryUsageOfThisProcess) {
    TCore_System system(QStringLiteral("/tmp"), "/nonexistent/qor-server");
    const uint32_t kb = system.GetMemoryKB();
    EXPECT_GT(kb, 1000u);  // a Qt program uses more than a megabyte
    // Memory use can change between two readings, so an exact match relies on both calls reporting
    // the same measurement.
    EXPECT_EQ(system.WorkingSetKB(), kb);
    EXPECT_GE(system.PeakWorkingSetKB(), kb);
}

TEST(SystemInfo, PrinterExistsIgnoresLetterCase) {
    TCore_System system(QStringLiteral("/tmp"), "/nonexistent/qor-server");
    EXPECT_FALSE(system.PrinterExists("PDF"));  // no printer source yet
    system.SetPrinterNameSource([] { return QStringList{"HP LaserJet 4", "PDF"}; });
    EXPECT_TRUE(system.PrinterExists("hp laserjet 4"));
    EXPECT_TRUE(system.PrinterExists("PDF"));
    // The whole name has to match; the beginning of "HP LaserJet 4" is not enough.
    EXPECT_FALSE(system.PrinterExists("HP LaserJet"));
}

TEST(SystemInfo, CursorOfAllWindows) {
    TCore_System system(QStringLiteral("/tmp"), "/nonexistent/qor-server");
    system.SetCursorAll(TCore_System::crHourGlass);
    // Qt keeps override cursors on a stack. Setting the hourglass twice must still be undone by
    // the single crDefault below, or the wait cursor would stay.
    system.SetCursorAll(TCore_System::crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    system.SetCursorAll(TCore_System::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// ---- Second instance: the process scan -----------------------------------------

// A process folder in the layout of /proc: one folder per process id with
// its "exe" link (which may point to a file that does not exist).
class FakeProcRoot {
public:
    // The folder is not created with the object. Until Add or the test makes it, the root is
    // missing, which is how a process list that cannot be read is imitated.
    QString Root() const { return dir.path() + "/proc"; }
    // A null target leaves the process folder without an exe link, like a process whose link
    // cannot be read. A failed ASSERT here leaves this method but not the calling test.
    void Add(const QString &pid, const char *exeTarget) {
        ASSERT_TRUE(QDir().mkpath(Root() + u'/' + pid));
        if (exeTarget) {
            ASSERT_TRUE(QFile::link(QString::fromUtf8(exeTarget), Root() + u'/' + pid + "/exe"));
        }
    }
    void Remove(const QString &pid) { QDir(Root() + u'/' + pid).removeRecursively(); }
    // The status file of the process, with its real, effective, saved and
    // file-system user ids as /proc gives them.
    void SetStatus(const QString &pid, const QByteArray &text) {
        // Opening a file does not create its folder, so Add has to run for this pid first.
        QFile file(Root() + u'/' + pid + "/status");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // All four ids are the same: 1000 gives a Uid line with 1000 four times. The Gid line has the
    // same shape, so a reader must go by the label.
    static QByteArray StatusOf(qint64 uid) {
        const QByteArray id = QByteArray::number(uid);
        return "Name:\tqor-server\nState:\tS (sleeping)\nUid:\t" + id + '\t' + id + '\t' + id + '\t' + id +
               "\nGid:\t100\t100\t100\t100\n";
    }

private:
    QTemporaryDir dir;
};

TEST(SystemInfo, SingleInstanceScan) {
    const struct {
        const char *name;
        // The keys are folder names, not numbers, which allows "self": its link matches the
        // program, yet it must not count as a process.
        std::map<QString, const char *> processes;  // pid -> exe link (nullptr: none)
        const char *endsAfterDelays;                // this pid ends after the second pause
        bool procListed;
        bool result;
        // An instance that never ends costs five pauses of 1000 ms before the scan gives up and
        // returns false.
        int pauses;
    } cases[] = {
        {"only this process", {{"4242", "/opt/qor/qor-server"}}, nullptr, true, true, 0},
        {"other programs, unreadable processes and a renamed copy",
         {{"1", "/sbin/init"}, {"2", nullptr}, {"300", "/opt/qor/qor-server-copy"}, {"self", "/opt/qor/qor-server"}},
         nullptr, true, true, 0},
        {"a copy elsewhere, other letter case", {{"500", "/home/race/QOR-Server"}}, nullptr, true, false, 5},
        {"an instance whose file was replaced", {{"501", "/opt/qor/qor-server (deleted)"}}, nullptr, true, false, 5},
        {"the old instance ends during the wait", {{"502", "/opt/qor/qor-server"}}, "502", true, true, 2},
        {"processes cannot be listed", {}, nullptr, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcRoot proc;
        // Needed only to tell the rows apart: when it is skipped there are no processes either, so
        // the root stays missing and the scan must return false without pausing.
        if (c.procListed)
            QDir().mkpath(proc.Root());
        for (const auto &[pid, exe] : c.processes)
            proc.Add(pid, exe);

        // Time moves only when Delay advances it. The scan holds a pointer to this clock, so the
        // clock has to outlive it.
        TFakeClock clock;
        int pauses = 0;
        TCore_InstanceScan scan;
        scan.ProcRoot = proc.Root();
        scan.OwnPid = 4242;
        scan.Clock = &clock;
        scan.Delay = [&](uint32_t ms) {
            EXPECT_EQ(ms, 1000u);
            clock.Advance(ms);
            // The process vanishes within the second pause, so the next look finds nothing and the
            // scan succeeds with a count of 2.
            if (++pauses == 2 && c.endsAfterDelays)
                proc.Remove(QString::fromLatin1(c.endsAfterDelays));
        };
        const TCore_System system(QStringLiteral("/opt/qor"), "/opt/qor/qor-server");
        EXPECT_EQ(system.IsSingleInstance(scan), c.result);
        EXPECT_EQ(pauses, c.pauses);
    }
}

// Only the processes of the same user count: another user's copy of the
// program runs from a program folder of its own.
TEST(SystemInfo, SingleInstanceScanCountsOnlyTheSameUser) {
    const qint64 me = qint64(::getuid());
    // Any id that differs from the own one will do; no such user has to exist.
    const qint64 other = me + 1;
    const struct {
        const char *name;
        const char *status;  // nullptr: none; "me" / "other": a status of that user; else the text itself
        bool result;
        int pauses;
    } cases[] = {
        {"another user's copy", "other", true, 0},
        {"the same user's copy from another folder", "me", false, 5},
        {"a process without status file, owned by the same user", nullptr, false, 5},
        {"a status without user ids", "Name:\tqor-server\n", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProcRoot proc;
        proc.Add("4242", "/opt/qor/qor-server");
        proc.Add("600", "/home/other/qor/qor-server");
        // Without a status file the process folder remains, and it belongs to the user running the
        // test, so that row still counts as the same user. A status file that lacks the ids does
        // not count.
        if (c.status) {
            // Wrapped in a QByteArray so that == compares the text; on char pointers it would
            // compare addresses.
            const QByteArray which(c.status);
            proc.SetStatus("600", which == "me"      ? FakeProcRoot::StatusOf(me)
                                  : which == "other" ? FakeProcRoot::StatusOf(other)
                                                     : which);
        }
        TFakeClock clock;
        int pauses = 0;
        TCore_InstanceScan scan;
        scan.ProcRoot = proc.Root();
        scan.OwnPid = 4242;
        scan.OwnUid = me;
        scan.Clock = &clock;
        scan.Delay = [&](uint32_t ms) {
            clock.Advance(ms);
            ++pauses;
        };
        const TCore_System system(QStringLiteral("/opt/qor"), "/opt/qor/qor-server");
        EXPECT_EQ(system.IsSingleInstance(scan), c.result);
        EXPECT_EQ(pauses, c.pauses);
    }
}

TEST(SystemInfo, SingleInstanceScanOfRealProcesses) {
    // A copy of a small program under a name no other process has.
    QTemporaryDir dir;
    const QString sleepTool = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleepTool.isEmpty());
    const QString name = QStringLiteral("qor-probe-%1").arg(QCoreApplication::applicationPid());
    const QString probe = dir.path() + u'/' + name;
    // A copy, not a link: the exe entry in /proc names the file actually run, which for a link
    // would be the original tool.
    ASSERT_TRUE(QFile::copy(sleepTool, probe));
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TFakeClock clock;
    QProcess other;
    int pauses = 0;
    // ProcRoot and OwnPid keep their defaults here, so this scan looks at the real processes of
    // the system.
    TCore_InstanceScan scan;
    scan.Clock = &clock;
    scan.Delay = [&](uint32_t ms) {
        ++pauses;
        clock.Advance(ms);
        other.kill();
        // Waits until the killed process is really gone, so that the next look cannot still find
        // it.
        other.waitForFinished();
    };
    // The executable's folder does not matter, only its name.
    const TCore_System system(dir.path(), "/usr/lib/qor/" + name);
    EXPECT_TRUE(system.IsSingleInstance(scan));
    EXPECT_EQ(pauses, 0);

    // Thirty seconds are far longer than the test needs; the process is meant to end through the
    // kill in Delay.
    other.start(probe, {"30"});
    if (!other.waitForStarted())
        GTEST_SKIP() << "the temporary folder does not allow running programs";
    EXPECT_TRUE(system.IsSingleInstance(scan));
    EXPECT_EQ(pauses, 1);  // seen once, gone after the pause
}

// ---- Single instance: the lock of the program entry -----------------------------

TEST(SystemInfo, InstanceLockIsExclusive) {
    QTemporaryDir dir;
    const QString file = TApp_SingleInstanceLock::DefaultFileName(dir.path());
    EXPECT_EQ(file, dir.path() + "/QOR_SINGLE_INSTANCE_MUTEX.lock");

    // Held by pointer so that the holder can be destroyed in the middle of the test.
    auto first = std::make_unique<TApp_SingleInstanceLock>(file);
    ASSERT_TRUE(first->Acquire());
    EXPECT_TRUE(first->Acquire());  // held already
    TApp_SingleInstanceLock second(file);
    // Both objects live in the same process, so the lock has to exclude per object and not merely
    // per process.
    EXPECT_FALSE(second.Acquire());
    EXPECT_FALSE(second.IsHeld());

    first.reset();  // the lock ends with its holder
    EXPECT_TRUE(second.Acquire());
    second.Release();
    // The temporary object gives the lock up at the end of this statement.
    EXPECT_TRUE(TApp_SingleInstanceLock(file).Acquire());

    // The lock file cannot be created in a missing folder, and Acquire reports that as not
    // acquired.
    TApp_SingleInstanceLock nowhere(dir.path() + "/missing/folder/x.lock");
    EXPECT_FALSE(nowhere.Acquire());
}

TEST(SystemInfo, InstanceLockWaitsForTheEndingInstance) {
    const struct {
        const char *name;
        int waitMs;
        int releasedAfterMs;  // -1: never
        bool result;
        int64_t elapsedMs;
    } cases[] = {
        {"no wait", 0, -1, false, 0},
        {"released during the wait", 5000, 2000, true, 2000},
        {"held beyond the wait", 5000, -1, false, 5000},
        {"released just at the end", 5000, 5000, true, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = TApp_SingleInstanceLock::DefaultFileName(dir.path());
        TApp_SingleInstanceLock ending(file);
        ASSERT_TRUE(ending.Acquire());

        TFakeClock clock;
        TApp_SingleInstanceLock starting(file);
        // The wait polls in steps of 100 ms, so 5000 ms allow 50 pauses. In the last row the
        // release falls into the 50th, so the lock must be tried once more after the time is used
        // up.
        const bool result = starting.Acquire(c.waitMs, clock, [&](uint32_t ms) {
            EXPECT_EQ(ms, 100u);
            clock.Advance(ms);
            // The first test keeps -1 from acting as a time, which any clock value would already
            // have reached.
            if (c.releasedAfterMs >= 0 && clock.NowMs() >= c.releasedAfterMs)
                ending.Release();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(starting.IsHeld(), c.result);
        // The clock starts at 0, so its reading is the time waited: a release at 2000 ms must end
        // the wait there, not at 5000.
        EXPECT_EQ(clock.NowMs(), c.elapsedMs);
    }
}

} // namespace
