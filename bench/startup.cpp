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

constexpr int kPersons = 10000;
constexpr int kRegistrations = 20000;
constexpr int kSections = 20;
constexpr int kClubs = 300;

enum class TFolderKind { Fresh, Empty, Big };

// A program folder laid out from the repository's data folder.
void LayOutProgramFolder(const QString &path)
{
    CopyFolder(QStringLiteral(QOR_DATA_DIR), path);
    QDirIterator it(path, {QStringLiteral(".keep")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

// The master data of a big club season, in one transaction.
void InsertMasterData(TNexus_ServerEngine &engine)
{
    TSqliteDb &db = engine.GetDatabase();
    TSqliteTransaction transaction(db);
    TSqliteStatement club = db.Prepare(QStringLiteral("INSERT INTO clubs (f_key, clubinitial, clubname, locked) "
                                                      "VALUES (?1, ?2, ?3, 0)"));
    for (int i = 0; i < kClubs; ++i) {
        club.Reset();
        club.BindText(1, QString::number(1600000000000000LL + i))
            .BindText(2, QStringLiteral("C%1").arg(i))
            .BindText(3, QStringLiteral("Club %1").arg(i));
        club.Execute();
    }
    TSqliteStatement section = db.Prepare(QStringLiteral(
        "INSERT INTO sections (f_key, sortindex, section_name, section_code, rule_id, locked) "
        "VALUES (?1, ?2, ?3, ?4, 0, 0)"));
    for (int i = 0; i < kSections; ++i) {
        section.Reset();
        section.BindText(1, QString::number(1650000000000000LL + i))
            .BindInt(2, i)
            .BindText(3, QStringLiteral("Section %1").arg(i + 1))
            .BindText(4, QStringLiteral("S%1").arg(i + 1));
        section.Execute();
    }
    // Birthdays spread over sixty years and licence dates over twenty, each
    // person a day of its own, so that no two dates are alike.
    TSqliteStatement person = db.Prepare(QStringLiteral(
        "INSERT INTO users (f_key, last_name, first_name, address_location, address_country, birthday, "
        "block_nr, club_id, is_licenced, lic_code, issue_date, validity, visible, locked) "
        "VALUES (?1, ?2, ?3, 'Hamburg', 'Germany', ?4, 1, ?5, 1, ?6, ?7, 365, ?8, 0)"));
    for (int i = 0; i < kPersons; ++i) {
        person.Reset();
        person.BindText(1, QString::number(1700000000000000LL + i))
            .BindText(2, QStringLiteral("Driver%1").arg((i * 7919) % kPersons))
            .BindText(3, QStringLiteral("Firstname%1").arg(i % 97))
            .BindDouble(4, 18000.0 + (i * 37) % 22000)
            .BindInt(5, 1 + i % kClubs)
            .BindText(6, QStringLiteral("DE-%1").arg(i))
            .BindDouble(7, 38000.0 + (i * 13) % 7300 + 0.375)
            .BindInt(8, i % 50 == 0 ? 0 : 1);
        person.Execute();
    }
    TSqliteStatement registration = db.Prepare(QStringLiteral(
        "INSERT INTO user_adds (f_key, user_id, section_id, pilot_nr, transponder_id1, frequency_1, "
        "active_frequency, locked) VALUES (?1, ?2, ?3, ?4, ?5, 27145, 1, 0)"));
    for (int i = 0; i < kRegistrations; ++i) {
        registration.Reset();
        registration.BindText(1, QString::number(1800000000000000LL + i))
            .BindInt(2, 1 + i % kPersons)
            .BindInt(3, 1 + (i / kPersons + i) % kSections)
            .BindInt(4, 1 + i % 500)
            .BindText(5, QString::number(2000000 + i));
        registration.Execute();
    }
    transaction.Commit();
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
                InsertMasterData(engine);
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
