// Start-up figure: from nothing to the shown main window on a fresh program
// folder (the data folders without a database, so the start-up creates one),
// as the program starts on a new installation. The splash screen is left out,
// and with it its pause after every step, so the figure is the work alone:
// configuration files, languages, the database with its schema, the master
// data and the services, and the main window with its menus and status bar.
// Shutting down is not counted.

#include "app/MainWindow.h"
#include "common/FileUtils.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QApplication &Application()
{
    static int argc = 1;
    static char name[] = "bench_startup";
    static char *argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

// A program folder laid out from the repository's data folder.
void LayOutProgramFolder(const QString &path)
{
    CopyFolder(QStringLiteral(QOR_DATA_DIR), path);
    QDirIterator it(path, {QStringLiteral(".keep")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

void BM_StartupToMainWindow(benchmark::State &state)
{
    Application();
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        auto procRoot = std::make_unique<QTemporaryDir>();
        LayOutProgramFolder(folder->path() + u'/');
        QDir().mkpath(procRoot->path() + QStringLiteral("/proc"));
        TMainDlg_Options options;
        options.ProgramFolder = folder->path() + u'/';
        options.ExecutablePath = QCoreApplication::applicationFilePath();
        // No other instance of the program is looked for.
        options.InstanceScan.ProcRoot = procRoot->path() + QStringLiteral("/proc");
        options.ShowError = [](const QString &text) { QTextStream(stderr) << text << Qt::endl; };
        state.ResumeTiming();

        auto window = std::make_unique<TMainDlg>(options);
        if (!window->FormCreate()) {
            state.SkipWithError("the start-up failed");
            break;
        }
        window->ShowAsPlaced();
        QCoreApplication::processEvents();

        state.PauseTiming();
        window->close();
        QCoreApplication::processEvents();
        window.reset();
        folder.reset();
        procRoot.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_StartupToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
