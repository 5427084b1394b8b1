#pragma once
// A test's own server on 127.0.0.1: one of the Python scripts beside this
// file (update_server.py for HTTP, ftp_server.py, sftp_server.py), started
// on an ephemeral port and killed when the object goes. Every script prints
// "PORT <n>" on its first line once it listens and then serves until it is
// killed; what it was asked is recorded where its --log argument says.
//
//   TLocalServer http;
//   const QString why = http.Start("update_server.py", {"--root", dir, "--log", log});
//   if (!why.isEmpty())
//       GTEST_SKIP() << why.toStdString();   // python3 or a module missing
//   ... "http://127.0.0.1:" + QString::number(http.Port()) ...

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

class TLocalServer {
public:
    TLocalServer() = default;
    ~TLocalServer() { Stop(); }
    TLocalServer(const TLocalServer &) = delete;
    TLocalServer &operator=(const TLocalServer &) = delete;

    static QString ScriptPath(const QString &script)
    {
        return QDir(QStringLiteral(QOR_SOURCE_DIR)).absoluteFilePath(QStringLiteral("../tests/support/") + script);
    }

    // Empty when the server listens; otherwise why not (the test skips when
    // python3 or a Python module is missing, and fails otherwise).
    QString Start(const QString &script, const QStringList &args = {}, int timeoutMs = 30000)
    {
        Stop();
        // Debian's own interpreter first: the modules come as Debian packages.
        QString python = QStringLiteral("/usr/bin/python3");
        if (!QFileInfo(python).isExecutable())
            python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return QStringLiteral("python3 is not installed");
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // The script's complaints go to a file: a pipe nobody reads while
        // the test blocks in a transfer would fill up and stop the server.
        m_errors = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("qor-server-XXXXXX.err")));
        if (m_errors->open()) {
            m_errors->close();
            m_process->setStandardErrorFile(m_errors->fileName());
        }
        m_process->start(python, QStringList{QStringLiteral("-u"), ScriptPath(script)} + args);
        if (!m_process->waitForStarted(timeoutMs))
            return QStringLiteral("cannot start ") + script;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < timeoutMs) {
            if (m_process->canReadLine()) {
                out = m_process->readLine().trimmed();
                break;
            }
            if (m_process->state() == QProcess::NotRunning)
                break;
            m_process->waitForReadyRead(200);
        }
        if (out.startsWith("PORT ")) {
            m_port = out.mid(5).toInt();
            if (m_port > 0)
                return QString();
        }
        m_process->waitForFinished(1000);
        const QString err = Errors();
        Stop();
        if (err.contains(QStringLiteral("ModuleNotFoundError")))
            return QStringLiteral("a Python module is missing: ") + err.trimmed().section(u'\n', -1);
        return script + QStringLiteral(" did not start: ") + err.trimmed();
    }

    int Port() const { return m_port; }
    bool Running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    // What the script wrote to stderr so far (for failure messages).
    QString Errors() const
    {
        if (!m_errors)
            return QString();
        QFile file(m_errors->fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void Stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        m_process.reset();
        m_errors.reset();
        m_port = 0;
    }

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryFile> m_errors;
    int m_port = 0;
};

// In a test: skips it with the reason when the server could not be
// started, e.g. SKIP_UNLESS_STARTED(server.Start("ftp_server.py", args)).
#define SKIP_UNLESS_STARTED(start)                                                                                     \
    do {                                                                                                               \
        const QString whyNotStarted = (start);                                                                         \
        if (!whyNotStarted.isEmpty())                                                                                  \
            GTEST_SKIP() << whyNotStarted.toStdString();                                                               \
    } while (false)
