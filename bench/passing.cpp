// The road of one passing: 30 drivers of a qualifying group drive 200 laps
// each, their passings fed round-robin through the race manager's lap entry
// (black list, driver, lap count, laps row, grid refresh, best times,
// transponder log), on a real event database: once in a folder on disk and
// once in a folder in memory (/dev/shm). Reported per passing: the median,
// the 99th percentile and the longest time, the sustained passings per
// second of lap-entry time (passings over the summed time of the lap entry
// itself), the passings per second of the whole simulated heat on the wall
// clock (the drivers' and the display's timers included), and the commits
// per counted passing (every counted passing must cost exactly one
// synchronous commit). Each heat runs twice: without a view on the live
// grid, and with the race window's table view on it (offscreen), which
// paints after every passing, outside the lap entry's time, as the event
// loop would.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/HeatRaceManager.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include "BenchApplication.h"
#include "BenchRule.h"
#include "QualyHeat.h"
#include "ManualClock.h"

#include <QApplication>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kDrivers = 30;
constexpr int kLaps = 200;
constexpr uint32_t kLapMs = 20000;

int CountCommit(void *count)
{
    ++*static_cast<int64_t *>(count);
    return 0;
}

struct TFigures {
    double p50Us = 0, p99Us = 0, maxUs = 0, perSecond = 0, wallPerSecond = 0, commitsPerCounted = 0;
    int64_t counted = 0;
};

// One heat of 30 drivers on a fresh database in a folder under `parent`;
// with a view, a table view shows the live grid.
TFigures RunHeat(const QString &parent, bool withView)
{
    QDir().mkpath(parent);
    TBenchRule base(parent);
    TNexus_ServerEngine &engine = base.engine;
    TQOR_Rule &rule = base.rule;
    TQualyHeat heat(engine, rule, kDrivers);
    TQOR_Section &section = heat.section;

    TRace_ManualClock clock;
    TFigures figures;
    {
        TCore_RaceManager race(engine, base.folder.path() + u'/', nullptr, clock);
        heat.RunIn(race, kLaps * kLapMs / 1000 + 600);
        std::unique_ptr<QTableView> view;
        if (withView) {
            view = std::make_unique<QTableView>();
            view->setModel(&race.QualyManager().Grid());
            view->resize(1600, 900);
            view->show();
            QCoreApplication::processEvents();
        }
        race.StartHeat();
        if (view)
            view->setCurrentIndex(race.QualyManager().Grid().index(3, 4));

        int64_t commits = 0;
        sqlite3_commit_hook(engine.GetDatabase().Handle(), &CountCommit, &commits);
        std::vector<double> latencies;
        latencies.reserve(size_t(kDrivers) * (kLaps + 1));
        const auto heatStart = std::chrono::steady_clock::now();
        // Lap 0 opens each driver's clock; laps 1..200 count. Drivers pass
        // the line one after the other, spread over the lap.
        for (int lap = 0; lap <= kLaps; ++lap) {
            for (int n = 0; n < kDrivers; ++n) {
                const uint32_t at = heat.PassingTime(lap, n, kLapMs);
                clock.Advance(at - clock.NowTick());
                auto passing = heat.Passing(n, at);
                const auto before = std::chrono::steady_clock::now();
                race.AddPassing(std::move(passing));
                const auto after = std::chrono::steady_clock::now();
                latencies.push_back(std::chrono::duration<double, std::micro>(after - before).count());
                if (view)
                    QCoreApplication::processEvents();
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - heatStart).count();
        sqlite3_commit_hook(engine.GetDatabase().Handle(), nullptr, nullptr);

        for (const auto &driver : heat.drivers)
            if (auto *result = dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult()))
                figures.counted += result->GetLaps();
        std::sort(latencies.begin(), latencies.end());
        figures.p50Us = latencies[latencies.size() / 2];
        figures.p99Us = latencies[latencies.size() * 99 / 100];
        figures.maxUs = latencies.back();
        double entrySeconds = 0;
        for (const double latency : latencies)
            entrySeconds += latency / 1e6;
        figures.perSecond = double(latencies.size()) / entrySeconds;
        figures.wallPerSecond = double(latencies.size()) / seconds;
        figures.commitsPerCounted = figures.counted ? double(commits) / double(figures.counted) : 0;
        if (view)
            view->setModel(nullptr);
        race.GetSectionManager().Clear(false);
    }
    section.FreeTemporaryPilots();
    return figures;
}

void Report(benchmark::State &state, const char *where, const TFigures &f)
{
    state.counters["p50_us"] = f.p50Us;
    state.counters["p99_us"] = f.p99Us;
    state.counters["max_us"] = f.maxUs;
    state.counters["passings_per_s"] = f.perSecond;
    state.counters["wall_passings_per_s"] = f.wallPerSecond;
    state.counters["commits_per_counted"] = f.commitsPerCounted;
    state.counters["counted"] = double(f.counted);
    std::printf("%s: %lld laps counted, p50 %.0f us, p99 %.0f us, max %.0f us, %.0f passings/s of lap entry, "
                "%.0f passings/s on the wall clock, %.2f commits per counted passing\n",
                where, static_cast<long long>(f.counted), f.p50Us, f.p99Us, f.maxUs, f.perSecond, f.wallPerSecond,
                f.commitsPerCounted);
}

void BM_PassingOnDisk(benchmark::State &state)
{
    TFigures figures;
    for (auto _ : state)
        figures = RunHeat(QDir::currentPath(), false);
    Report(state, "on disk", figures);
}
BENCHMARK(BM_PassingOnDisk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PassingInMemory(benchmark::State &state)
{
    TFigures figures;
    for (auto _ : state)
        figures = RunHeat(QStringLiteral("/dev/shm"), false);
    Report(state, "in memory", figures);
}
BENCHMARK(BM_PassingInMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PassingOnDiskWithView(benchmark::State &state)
{
    TFigures figures;
    for (auto _ : state)
        figures = RunHeat(QDir::currentPath(), true);
    Report(state, "on disk, grid in a view", figures);
}
BENCHMARK(BM_PassingOnDiskWithView)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PassingInMemoryWithView(benchmark::State &state)
{
    TFigures figures;
    for (auto _ : state)
        figures = RunHeat(QStringLiteral("/dev/shm"), true);
    Report(state, "in memory, grid in a view", figures);
}
BENCHMARK(BM_PassingInMemoryWithView)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
