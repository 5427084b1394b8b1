// The built program, run in a copy of its program folder: it starts, shows its
// main window and shuts down cleanly by itself in smoke-test mode; a second
// copy ends at once; a copy started by a restart waits for the lock; a
// start-up failure ends it with its message.

#include "app/MainWindow.h"
#include "app/SystemInfo.h"
#include "common/TextCodec.h"
#include "core/Language.h"

#include "ProgramFolder.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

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
        ASSERT_TRUE(process.waitForStarted());
    }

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

TEST_F(ProgramTest, ASecondCopyEndsAtOnceWithoutAWord) {
    TApp_SingleInstanceLock running(TApp_SingleInstanceLock::DefaultFileName(folder.Path()));
    ASSERT_TRUE(running.Acquire());
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    Start(process);
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray());
    EXPECT_EQ(AuditLog(), QString());
}

TEST_F(ProgramTest, ACopyStartedByARestartWaitsForTheEndingOne) {
    auto ending = std::make_unique<TApp_SingleInstanceLock>(TApp_SingleInstanceLock::DefaultFileName(folder.Path()));
    ASSERT_TRUE(ending->Acquire());
    QProcess process;
    Start(process, true);
    // It is still waiting while the ending copy holds the lock.
    EXPECT_FALSE(process.waitForFinished(1500));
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

} // namespace
