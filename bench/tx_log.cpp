// Transponder-log figure: passings added to the shown log window, from an
// empty grid up to n rows, as the race manager hands them over while the
// window is open. Per passing the cost stays the same however full the grid
// is (its limit is TFlow_TxLogFile::MaxRows): the complexity fit shows a
// window that redraws or searches all its rows for every passing.

#include "gui/TxLogDlg.h"

#include "BenchApplication.h"
#include "FormsHost.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The log window shown over a program folder, as the race manager feeds it.
class TTxLogBench {
public:
    TTxLogBench() : host(1200, 900)
    {
        log = std::make_unique<TFlow_TxLogFile>(host.env, [] { return TTxLogRaceState{}; });
        log->SetVisible(true);
    }
    ~TTxLogBench() { log.reset(); }

    bool IsValid() const { return host.IsValid() && log->Form() != nullptr; }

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

    TBenchFormsHost host;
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
