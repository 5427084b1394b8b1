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
// menus and status bar, up to its first paint. The persons and their
// registrations load after that; big_with_persons times the start up to
// their end. Every start runs on its own copy of the folder; copying it and
// shutting down are not counted.

#include "app/MainWindow.h"
#include "common/FileUtils.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/MasterData.h"

#include "BenchApplication.h"
#include "BigSeason.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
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

// Notes the time of the first paint of the window it watches.
class TFirstPaint : public QObject {
public:
    TFirstPaint(QWidget *window, const QElapsedTimer &clock) : m_clock(clock) { window->installEventFilter(this); }
    bool Painted() const { return m_atNs >= 0; }
    qint64 AtNs() const { return m_atNs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && m_atNs < 0)
            m_atNs = m_clock.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
    qint64 m_atNs = -1;
};

// Up to what a start is timed.
enum class TUntil {
    // The main window is painted for the first time: the organiser sees it.
    Shown,
    // Also the persons and registrations that the start loads after the
    // window showed are in memory.
    PersonsLoaded,
};

void BM_StartupToMainWindow(benchmark::State &state, TFolderKind kind, TUntil until)
{
    const QString source = TemplateFolder(kind);
    for (auto _ : state) {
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

        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<TMainDlg>(options);
        TFirstPaint firstPaint(window.get(), clock);
        if (!window->FormCreate()) {
            state.SkipWithError("the start-up failed");
            break;
        }
        window->ShowAsPlaced();
        QElapsedTimer guard;
        guard.start();
        while (!firstPaint.Painted() && guard.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!firstPaint.Painted()) {
            state.SkipWithError("the main window was never painted");
            break;
        }
        qint64 endNs = firstPaint.AtNs();
        if (until == TUntil::PersonsLoaded) {
            const TCore_MasterData *masterData = window->Core()->MasterData();
            while (masterData->PersonsPending() && guard.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (masterData->PersonsPending()) {
                state.SkipWithError("the persons were never loaded");
                break;
            }
            endNs = clock.nsecsElapsed();
        }
        state.SetIterationTime(double(endNs) / 1e9);

        window->close();
        QCoreApplication::processEvents();
        window.reset();
        folder.reset();
        procRoot.reset();
    }
}

BENCHMARK_CAPTURE(BM_StartupToMainWindow, fresh, TFolderKind::Fresh, TUntil::Shown)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartupToMainWindow, empty, TFolderKind::Empty, TUntil::Shown)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartupToMainWindow, big, TFolderKind::Big, TUntil::Shown)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_StartupToMainWindow, big_with_persons, TFolderKind::Big, TUntil::PersonsLoaded)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
