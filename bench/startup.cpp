// Start-up figures: from nothing to the shown main window, on three program
// folders laid out from the repository's data folder:
//   fresh  the data folders without a database, so the start-up creates one,
//          as the program starts on a new installation;
//   empty  a database made beforehand, with no persons;
//   big    a database with 10,000 persons (each with a birthday and a licence
//          date; every 50th hidden), 20,000 registrations in 20 sections and
//          300 clubs, as real rows of the program's tables.
// The splash screen is left out, and with it its pause after every step, so
// the figure is the work alone: configuration files, languages, the
// database, the master data and the services, and the main window with its
// menus and status bar. Every start runs on its own copy of the folder;
// copying it and shutting down are not counted.

#include "app/MainWindow.h"
#include "common/FileUtils.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include "BenchApplication.h"
#include "BigSeason.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

enum class TFolderKind { Fresh, Empty, Big };

// A program folder laid out from the repository's data folder.
void LayOutProgramFolder(const QString &path)
{
    CopyFolder(QStringLiteral(QOR_DATA_DIR), path);
    QDirIterator it(path, {QStringLiteral(".keep")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}


// The program folder each start copies, made once per kind.
std::map<TFolderKind, std::unique_ptr<QTemporaryDir>> &TemplateFolders()
{
    static std::map<TFolderKind, std::unique_ptr<QTemporaryDir>> folders;
    return folders;
}

QString TemplateFolder(TFolderKind kind)
{
    std::unique_ptr<QTemporaryDir> &folder = TemplateFolders()[kind];
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>();
        LayOutProgramFolder(folder->path() + u'/');
        if (kind != TFolderKind::Fresh) {
            TNexus_ServerEngine engine(folder->path());
            engine.Open(true);
            if (kind == TFolderKind::Big)
                BigSeason::InsertMasterData(engine);
            engine.Close(true);
        }
    }
    return folder->path() + u'/';
}

void BM_StartupToMainWindow(benchmark::State &state, TFolderKind kind)
{
    const QString source = TemplateFolder(kind);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        auto procRoot = std::make_unique<QTemporaryDir>();
        CopyFolder(source, folder->path() + u'/');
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

BENCHMARK_CAPTURE(BM_StartupToMainWindow, fresh, TFolderKind::Fresh)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartupToMainWindow, empty, TFolderKind::Empty)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartupToMainWindow, big, TFolderKind::Big)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
