#pragma once
// The window of QOR Backup: a blue screen with a framed panel in the middle
// that shows the file count, the data root, the entry being added and two
// progress bars (the current file and the whole run).
//
// The window only shows. Shortly after it is first shown (DelayTimer, 50 ms)
// it starts the run on a thread of its own; the run reports through queued
// signals, at most every 50 ms and once at the end of each phase, so the
// window keeps painting however fast or slow the disk is.
//
// A complete backup closes the window at once. When files were left out or
// no archive was written, the window stays and a message box ("msgResult")
// says why until it is closed; closing it closes the window. Finished is
// emitted when the window closes after the run, with the run's exit code.

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QThread;
class QTimer;

// The server's main window has a class of the same name; this one lives in a
// namespace of its own so that both can be linked into one test program.
namespace QorBackup {

class TBackupReport;

class TMainDlg : public QWidget {
    Q_OBJECT
public:
    // fullScreen: the root came from the command line; the window then covers
    // the screen and stays on top. Otherwise it is 800 × 500 and centred.
    // clock: the time the run takes as its stamp (the local time when empty).
    TMainDlg(const QString &root, bool fullScreen, std::function<QDateTime()> clock = {},
             QWidget *parent = nullptr);
    ~TMainDlg() override;

    const QString &Root() const { return root_; }
    bool IsRunning() const;
    bool IsDone() const { return done_; }
    // After the run: the exit code of the program (0 complete, 2 files left
    // out, 1 no archive) and the run's message.
    int ExitCode() const { return exitCode_; }
    const QString &Message() const { return message_; }

    // Ends the program as soon as that can be done without losing the
    // archive: at once when the run is over (a message shown is taken as
    // read), otherwise when the run ends, without showing its message.
    // For a termination signal.
    void CloseWhenDone();

signals:
    // The run is over (before any message is shown).
    void RunEnded(int exitCode, const QString &message);
    // The run is over and the window has been closed (once).
    void Finished(int exitCode);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetFullScreen();
    void SetWindowed();
    void Panel3Resize();
    void DelayTimerTimer();
    void ShowProgress(int files, const QString &step, int filePercent, int done, int total);
    void RunDone(int exitCode, const QString &message);
    void ShowResult();

    QString root_;
    std::function<QDateTime()> clock_;
    QWidget *panel3_ = nullptr;
    QFrame *pnlMain_ = nullptr;
    QLabel *pnlFiles_ = nullptr;
    QLabel *pnlPath_ = nullptr;
    QLabel *pnlStep_ = nullptr;
    QProgressBar *pgFile_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QTimer *delayTimer_ = nullptr;
    TBackupReport *report_ = nullptr;
    QThread *thread_ = nullptr;
    bool shownOnce_ = false;
    bool done_ = false;
    bool finishedSent_ = false;
    bool closeWhenDone_ = false;
    int exitCode_ = 1;
    QString message_;
};

} // namespace QorBackup
