#pragma once
// A program folder of its own, the environment of a core without a window
// (no message boxes: errors are recorded; no real process scan), and the
// record of what the core did and said.

#include "app/App.h"
#include "app/Core.h"
#include "common/Routines.h"

#include "ProgramFolder.h"
#include "TestFiles.h"
#include "common/FakeTimers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class TRecordingSplash : public ICore_Splash {
public:
    void SetActionText(const QString &text) override { texts << text; }
    void Step() override { ++steps; }
    QStringList texts;
    int steps = 0;
};

// A program folder, the environment of a core without a window, and the
// record of what the core did and said.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
        // No message-log rows kept from earlier tests.
        SetEventLogSink({});
    }

    TCore_Environment Environment(const QString &programFolder = {}) {
        TCore_Environment env;
        env.ProgramFolder = programFolder.isEmpty() ? folder.Path() : programFolder;
        // The test program stands in for the server's executable: it carries
        // the same version block.
        env.ExecutablePath = QCoreApplication::applicationFilePath();
        env.Splash = &splash;
        env.ShowError = [this](const QString &text) { errors << text; };
        env.ShowWarning = [this](const QString &text) { warnings << text; };
        env.Trace = [this](const QString &step) { trace << step; };
        env.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        env.InstanceScan.Clock = &clock;
        env.InstanceScan.Delay = [this](uint32_t ms) { clock.Advance(ms); };
        return env;
    }

    TApp_Host Host(const QString &programFolder = {}) {
        TApp_Host host;
        host.ProgramFolder = programFolder.isEmpty() ? folder.Path() : programFolder;
        return host;
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    TFakeClock clock;
    TRecordingSplash splash;
    QStringList errors;
    QStringList trace;
    QStringList warnings;
};
