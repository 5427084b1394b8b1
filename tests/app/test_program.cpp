// The built program, run in a copy of its program folder: it starts, shows its
// main window and shuts down cleanly by itself in smoke-test mode; a second
// copy ends at once; a copy started by a restart waits for the lock; a
// start-up failure ends it with its message. How long a run takes is never
// looked at: the lock file shows whether a copy tried the lock again.

#include "app/MainWindow.h"
#include "app/SystemInfo.h"
#include "common/TextCodec.h"
#include "core/Language.h"
#include "database/ServerEngine.h"

#include "DamagedDatabase.h"
#include "HangGuard.h"
#include "ProgramFolder.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Counts how often the lock file was closed from the moment it is watched.
// Each attempt of a copy to take a lock held by another lets go of the file
// again, so every failed attempt shows as one closing. Openings are watched
// too: the kernel merges a closing into an unread one just before it, but not
// into an opening between them.
class TLockFileClosings {
public:
    explicit TLockFileClosings(const QString &file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE);
    }
    ~TLockFileClosings() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TLockFileClosings(const TLockFileClosings &) = delete;
    TLockFileClosings &operator=(const TLockFileClosings &) = delete;

    bool IsValid() const { return m_fd >= 0 && m_watch >= 0; }

    // The closings seen so far.
    int Count() {
        Read(0);
        return m_count;
    }
    // Waits until at least `count` closings were seen; false after limitMs.
    bool WaitFor(int count, int limitMs = HangGuardMs) {
        const QDeadlineTimer deadline(limitMs);
        while (m_count < count) {
            if (deadline.hasExpired())
                return false;
            Read(int(qMin<qint64>(deadline.remainingTime(), 100)));
        }
        return true;
    }

private:
    // Reads every event there is, waiting up to waitMs for the first.
    void Read(int waitMs) {
        pollfd ready{m_fd, POLLIN, 0};
        while (::poll(&ready, 1, waitMs) > 0) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            if (size <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->mask & IN_CLOSE)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
            waitMs = 0;
        }
    }

    int m_fd = -1;
    int m_watch = -1;
    int m_count = 0;
};

// The executable the build laid out beside the program's data folders.
QString BuiltProgram() {
    return QStringLiteral(QOR_PROGRAM_DIR "/qor-server");
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo::exists(BuiltProgram())) << "build qor-server first";
        ASSERT_TRUE(folder.IsValid());
        // A name of its own, so that the program's scan for other running
        // copies does not see the copies of tests running in parallel.
        static int copies = 0;
        executable = folder.File(QString("qor-server-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++copies));
        ASSERT_TRUE(QFile::copy(BuiltProgram(), executable));
        QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment Environment(bool restarted = false) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (restarted)
            env.insert(RestartEnvironmentVariable, "1");
        return env;
    }

    void Start(QProcess &process, bool restarted = false) const {
        process.setProgram(executable);
        process.setArguments({"--smoke-test"});
        process.setProcessEnvironment(Environment(restarted));
        process.start();
        ASSERT_TRUE(process.waitForStarted(HangGuardMs));
    }

    // Starts the smoke test and waits for its end: what it wrote to the
    // standard and the error output.
    void RunToEnd(QProcess &process, QString &out, QString &errors) const {
        ASSERT_NO_FATAL_FAILURE(Start(process));
        ASSERT_TRUE(process.waitForFinished(60000));
        out = QString::fromUtf8(process.readAllStandardOutput());
        errors = QString::fromUtf8(process.readAllStandardError());
    }

    QString LockFile() const { return TApp_SingleInstanceLock::DefaultFileName(folder.Path()); }

    QString AuditLog() const { return folder.LogText("Logfile/Audit"); }

    TTestProgramFolder folder;
    QTemporaryDir runtime;
    QString executable;
};

TEST_F(ProgramTest, StartsShowsItsMainWindowAndShutsDown) {
    QProcess process;
    Start(process);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("started, showed its main window and shut down")) << out.toStdString();

    // A fresh database, the configuration written back, both audit lines.
    EXPECT_TRUE(QFileInfo::exists(folder.File("Database/qor.db")));
    EXPECT_TRUE(QFileInfo::exists(folder.File("Config/config.ini")));
    const QString audit = AuditLog();
    EXPECT_TRUE(audit.contains("QOR startup"));
    EXPECT_TRUE(audit.contains("QOR shutdown"));

    // A second run finds everything in place.
    QProcess again;
    Start(again);
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0);
}

// At once: it tries the lock once and ends, where a copy that waited would
// have tried again and again.
TEST_F(ProgramTest, ASecondCopyEndsAtOnceWithoutAWord) {
    TApp_SingleInstanceLock running(LockFile());
    ASSERT_TRUE(running.Acquire());
    TLockFileClosings attempts(LockFile());
    ASSERT_TRUE(attempts.IsValid());
    QProcess process;
    Start(process);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(attempts.Count(), 1) << "the copy tried the lock again";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(AuditLog(), QString());
}

// Its first attempt at the lock fails while the ending copy holds it; the
// lock is let go only then, so the copy runs only if it waited and tried
// again.
TEST_F(ProgramTest, ACopyStartedByARestartWaitsForTheEndingOne) {
    auto ending = std::make_unique<TApp_SingleInstanceLock>(LockFile());
    ASSERT_TRUE(ending->Acquire());
    TLockFileClosings attempts(LockFile());
    ASSERT_TRUE(attempts.IsValid());
    QProcess process;
    Start(process, true);
    ASSERT_TRUE(attempts.WaitFor(1)) << "the copy never tried the lock";
    ending.reset();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(AuditLog().contains("QOR startup"));
}

// A language file with thousands of duplicate text ids: the smoke test runs
// through and tells of them once, on the error output, never in a box.
TEST_F(ProgramTest, ADamagedLanguageFileIsReportedOnceAndDoesNotHoldTheStartUp) {
    const QString english = folder.File("Languages/Language_English.lng");
    QString text;
    ASSERT_TRUE(TextCodec::ReadTextFile(english, text));
    text += QStringLiteral("\r\n[Again]\r\n");
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("0x%1|TXT_AGAIN=again\r\n").arg(0x6B + i % 2, 0, 16);
    ASSERT_TRUE(TestFiles::WriteUtf16(english, text));

    QProcess process;
    Start(process);
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("QOR Server: Duplicate text ids in %1: 3000").arg(english)), 1)
        << errors.left(2000).toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("Duplicate text id: ")), TCore_LanguageManager::ShownDuplicates);
}

TEST_F(ProgramTest, AStartUpFailureEndsTheProgramWithItsMessage) {
    ASSERT_TRUE(QDir(folder.File("Config")).removeRecursively());
    QProcess process;
    Start(process);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("Can not find Config Directory !!!"));
    EXPECT_EQ(AuditLog(), QString());
}

// A damaged database file that only the check after the shown window finds
// fails the smoke test as it fails a real start: the start-up's message on
// the error output, no success line, and an exit code that says so.
TEST_F(ProgramTest, ADamagedDatabaseFailsTheSmokeTest) {
    {
        TNexus_ServerEngine engine(folder.Path());
        engine.Open(true);
        engine.Close(true);
    }
    DamageTable(folder.File("Database/qor.db"), "message");
    QProcess process;
    QString out, errors;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(process, out, errors));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0) << out.toStdString();
    EXPECT_FALSE(out.contains("started, showed its main window and shut down")) << out.toStdString();
    EXPECT_TRUE(errors.contains("Database/qor.db: the file is damaged")) << errors.toStdString();
}

// A master database cut to nothing beside an event database with race data
// ends the start, naming the file as damaged, rather than starting a fresh
// master that leaves the race data without their persons and events; with
// the race data gone too, the folder starts fresh.
TEST_F(ProgramTest, AnEmptyMasterDatabaseBesideRaceDataEndsTheStartNamingItDamaged) {
    {
        TNexus_ServerEngine engine(folder.Path());
        engine.Open(true);
        engine.GetDatabase().Exec(QStringLiteral("INSERT INTO laps (key, l_time) VALUES (1, 20000)"));
        engine.Close(true);
    }
    ASSERT_TRUE(TestFiles::WriteAll(folder.File("Database/qor.db"), QByteArray()));
    QProcess process;
    QString out, errors;
    ASSERT_NO_FATAL_FAILURE(RunToEnd(process, out, errors));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(errors.contains("Database/qor.db: the file is damaged (it holds no tables, while Database/event.db "
                                "holds race data)"))
        << errors.toStdString();
    EXPECT_FALSE(out.contains("started, showed its main window and shut down")) << out.toStdString();

    for (const char *file : {"Database/event.db", "Database/event.db-wal", "Database/event.db-shm"})
        QFile::remove(folder.File(file));
    QProcess fresh;
    Start(fresh);
    ASSERT_TRUE(fresh.waitForFinished(60000));
    EXPECT_EQ(fresh.exitCode(), 0) << fresh.readAllStandardError().toStdString();
}

} // namespace
