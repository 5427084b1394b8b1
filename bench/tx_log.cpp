// Transponder-log figure: passings added to the shown log window, from an
// empty grid up to n rows, as the race manager hands them over while the
// window is open. Per passing the cost stays the same however full the grid
// is (its limit is TFlow_TxLogFile::MaxRows): the complexity fit shows a
// window that redraws or searches all its rows for every passing.

#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "gui/TxLogDlg.h"

#include "BenchApplication.h"
#include "MessageReceiver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A program folder with the shipped English language file, a shown stand-in
// main window with its MDI area, and the dialogs' context over them.
class TTxLogBench {
public:
    TTxLogBench()
    {
        QDir().mkpath(Root() + QStringLiteral("Languages"));
        QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"),
                    Root() + QStringLiteral("Languages/Language_English.lng"));
        language = std::make_unique<TCore_Language>(Root(), nullptr, [](const QString &) {});
        language->SetLanguage(0, true);
        setup = std::make_unique<TCore_FormSetup>(Root(), *language);
        area = new QMdiArea(&mainWindow);
        area->resize(1200, 900);
        mainWindow.resize(1200, 900);
        mainWindow.show();
        env.FormSetup = setup.get();
        env.MainWindow = &mainWindow;
        env.MdiArea = area;
        env.MessageReceiver = &receiver;
        env.ProgramFolder = Root();
        log = std::make_unique<TFlow_TxLogFile>(env, [] { return TTxLogRaceState{}; });
        log->SetVisible(true);
    }
    ~TTxLogBench() { log.reset(); }

    bool IsValid() const { return folder.isValid() && log->Form() != nullptr; }

    static TTxLogPassing Passing(int n)
    {
        TTxLogPassing lap;
        lap.TxNr = QString::number(1000 + n % 20);
        lap.CarId = 3;
        lap.BatteryLoop = 2;
        lap.HitNr = 40;
        lap.VoltageText = QStringLiteral("4.8 V");
        lap.TemperatureText = QStringLiteral("25 °C");
        lap.SeqNr = uint32_t(n);
        lap.DecoderTime = 1000LL * (n + 1);
        lap.ReceivingTime = QDateTime(QDate(2024, 6, 1), QTime(10, 0)).addMSecs(1000LL * n);
        lap.LapTime = 20000;
        lap.LapNr = 1 + n / 20;
        lap.Valid = true;
        return lap;
    }

    QString Root() const { return folder.path() + u'/'; }

    QTemporaryDir folder;
    std::unique_ptr<TCore_Language> language;
    std::unique_ptr<TCore_FormSetup> setup;
    QWidget mainWindow;
    QMdiArea *area = nullptr;
    TMessageReceiver receiver;
    TDialogEnvironment env;
    std::unique_ptr<TFlow_TxLogFile> log;
};

void BM_TxLogFillShownWindow(benchmark::State &state)
{
    TTxLogBench bench;
    if (!bench.IsValid()) {
        state.SkipWithError("the log window did not open");
        return;
    }
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench.log->Clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int n = 0; n < rows; ++n)
            bench.log->AddPassing(TTxLogBench::Passing(n), nullptr, 0);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * rows);
    state.SetComplexityN(rows);
}

} // namespace

BENCHMARK(BM_TxLogFillShownWindow)
    ->RangeMultiplier(2)
    ->Range(625, TFlow_TxLogFile::MaxRows)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

QOR_BENCHMARK_MAIN(QApplication)
