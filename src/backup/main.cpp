// QOR Backup: packs the server executable and its data folders into
// <root>Tools/Backups/<MMddyyHHmmss>.zip and ends.
//
// The root is the first argument (the window then covers the screen), or the
// program's own folder cut before its last "Tools" component, so a copy in
// <root>Tools/Backup/ finds its root by itself.
//
// Exit code: 0 when every file is in the archive, 2 when the archive was
// written but files had to be left out, 1 when no archive was written. The
// message of a run that was not complete also goes to standard error as soon
// as the run ends, while the window shows it until it is closed.

#include "backup/BackupRun.h"
#include "backup/MainDlg.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A termination signal is passed to the event loop through a socket pair:
// the handler may only write a byte.
int signalSockets[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QOR Backup"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.18"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vantor"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QOR Backup"));

    const QStringList arguments = QCoreApplication::arguments();
    const bool rootGiven = arguments.size() > 1 && !arguments.at(1).isEmpty();
    const QString root = TBackupRun::RootFromArguments(arguments, QCoreApplication::applicationDirPath());

    QorBackup::TMainDlg window(root, rootGiven);
    // The result goes out at once, also while a message waits to be read.
    QObject::connect(&window, &QorBackup::TMainDlg::RunEnded, [](int code, const QString &message) {
        const QByteArray text = message.toLocal8Bit();
        FILE *stream = code == TBackupRun::ExitComplete ? stdout : stderr;
        std::fprintf(stream, "%s\n", text.constData());
        std::fflush(stream);
    });
    // A tool window may not count as the last window; end the loop ourselves.
    QObject::connect(&window, &QorBackup::TMainDlg::Finished, &app, [](int code) { QCoreApplication::exit(code); });
    // Terminated from a script or at shut-down: the archive is finished (or
    // cut off cleanly) first, and the exit code is still the run's.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalSockets[1], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &window, [&window] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(signalSockets[1], &byte, 1);
            window.CloseWhenDone();
        });
        struct sigaction action = {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }
    window.show();
    app.exec();
    return window.ExitCode();
}
