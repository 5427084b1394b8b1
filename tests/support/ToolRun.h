#pragma once
// Runs a command-line tool that checks what a test wrote (unzip -t, Python's
// zipfile, tidy, ...) and gives its exit code and output.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TToolResult {
    int exitCode = -1;
    QString output;
};

// stdout and stderr together; exit code -1 when the tool crashed or did not
// end within the limit (it is then killed, so that no process outlives the
// test).
inline TToolResult RunTool(const QString &program, const QStringList &arguments, int limitMs = 120000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    TToolResult result;
    if (p.waitForFinished(limitMs) && p.exitStatus() == QProcess::NormalExit) {
        result.exitCode = p.exitCode();
    } else {
        p.kill();
        p.waitForFinished(30000);
    }
    result.output = QString::fromUtf8(p.readAll());
    return result;
}

// unzip's test of every entry, quietly.
inline TToolResult UnzipTest(const QString &zip, int limitMs = 120000) {
    return RunTool(QStringLiteral("unzip"), {QStringLiteral("-tqq"), zip}, limitMs);
}
