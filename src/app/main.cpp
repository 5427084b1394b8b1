// QOR Server: the program entry.
//
// Only one copy of the program runs: a second one ends at once, without a
// window and without a message. A copy started by the program itself after
// an update (RestartEnvironmentVariable set) waits up to five seconds for
// the ending one to let go. Then the main window runs the start-up behind the
// splash screen, and the event loop runs until the main window is closed.
//
// Smoke test: with the argument --smoke-test, or on the offscreen platform
// (no screen), the program starts as usual, runs the check of the database
// files that a start puts off until the window is painted, closes its main
// window as soon as the event loop runs and shuts down; start-up errors and the warnings of the
// language loader go to the error output instead of message boxes, so that
// nothing waits for a click also on a screen, and the splash screen does not
// pause.

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/StartupDialogs.h"
#include "app/SystemInfo.h"
#include "common/Routines.h"
#include "common/SanitizerDefaults.h"

#include <QGuiApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

namespace {

// How long a restarted copy waits for the single-instance lock: as long as
// the core's scan waits for the other instance's process to end.
constexpr int kRestartWaitMs = 5000;

// The splash screen of the start-up.
class TProgramSplash final : public IMainSplash {
public:
    explicit TProgramSplash(TDelayFunction delay) : m_splash(std::move(delay)) {}

    void ShowStart() override { m_splash.ShowStart(); }
    void SetActionText(const QString &text) override { m_splash.SetActionText(text); }
    void Step() override { m_splash.Step(); }
    void Finish() override { m_splash.Finish(); }

private:
    TFlow_SplashScreen m_splash;
};

} // namespace

int main(int argc, char *argv[]) {
    TApp_Application application(argc, argv);
    QGuiApplication::setApplicationDisplayName(GetApplicationTitle());
    const bool smokeTest = application.arguments().contains(QStringLiteral("--smoke-test")) ||
                           QGuiApplication::platformName() == QLatin1String("offscreen");

    TApp_SingleInstanceLock lock(TApp_SingleInstanceLock::DefaultFileName(GetProgramFolder()));
    const bool restarted = qEnvironmentVariableIsSet(RestartEnvironmentVariable);
    if (!lock.Acquire(restarted ? kRestartWaitMs : 0))
        return 1;

    TMainDlg_Options options;
    options.CreateSplash = [smokeTest](QWidget *) -> std::unique_ptr<IMainSplash> {
        return std::make_unique<TProgramSplash>(smokeTest ? TDelayFunction([](uint32_t) {}) : TDelayFunction());
    };
    if (smokeTest) {
        options.ShowError = [](const QString &text) { QTextStream(stderr) << "QOR Server: " << text << Qt::endl; };
        options.ShowWarning = options.ShowError;
    }

    TMainDlg window(options);
    if (!window.FormCreate())
        return 1;
    window.ShowAsPlaced();
    // The smoke test runs what a real start does once the window is painted
    // before it closes the window, so that damaged database files fail it.
    if (smokeTest)
        QTimer::singleShot(0, &window, [&window] {
            if (window.FinishPendingStart())
                window.close();
        });
    int result = application.exec();
    window.FormDestroy();
    // Damaged database files end the program as a failed start does.
    if (window.EndedOnDamagedFiles())
        result = 1;
    if (smokeTest && result == 0)
        QTextStream(stdout) << "QOR Server: started, showed its main window and shut down." << Qt::endl;
    return result;
}
