#pragma once
// A crash test's child: this test binary started again with one disabled
// case and an environment variable that lets the case run. Every line the
// child prints goes to onLine; once enough() holds (or the child printed
// nothing for SilenceMs: it hangs), the child is killed with SIGKILL in the
// middle of its work, and the lines it printed up to its end are read too.
// However slowly a busy machine lets the child work, it is waited for as
// long as it makes progress.

#include "HangGuard.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <csignal>
#include <functional>

struct TKilledChild {
    // How long the child may print nothing, starting up included, before it
    // counts as hanging.
    static constexpr int SilenceMs = 2 * HangGuardMs;

    // True when the child was still running when it was killed and died of
    // the signal; otherwise failure says why.
    static bool Run(const QString &variable, const QString &value, const QString &disabledCase,
                    const std::function<void(const QString &)> &onLine, const std::function<bool()> &enough,
                    QString &failure)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(variable, value);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + disabledCase});
        if (!child.waitForStarted(HangGuardMs)) {
            failure = QStringLiteral("the child did not start");
            return false;
        }
        QByteArray pending;
        // True when a line came.
        const auto readLines = [&] {
            pending += child.readAllStandardOutput();
            bool any = false;
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                onLine(QString::fromLocal8Bit(pending.left(end)));
                pending.remove(0, end + 1);
                any = true;
            }
            return any;
        };
        QElapsedTimer silence;
        silence.start();
        while (!enough() && silence.elapsed() < SilenceMs && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            if (readLines())
                silence.restart();
        }
        if (child.state() != QProcess::Running) {
            failure = QStringLiteral("the child ended by itself: ") + QString::fromLocal8Bit(child.readAllStandardError());
            return false;
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        const bool ended = child.waitForFinished(HangGuardMs);
        // What the child printed up to its end is still in the pipe.
        readLines();
        if (!ended || child.exitStatus() != QProcess::CrashExit) {
            failure = QStringLiteral("the child did not die of the signal");
            return false;
        }
        return true;
    }
};
