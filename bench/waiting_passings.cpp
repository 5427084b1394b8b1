// Passings that waited while the event database could not be stored to
// (a full disk), stored once it can be again: 30 drivers of a qualifying
// group pass 5,000 times while every commit fails, so that all 5,000 wait;
// then storing works again and the retry timer stores them, one batch per
// turn of the event loop, on a real event database in a folder on disk.
// Reported: the time from the first batch to the last passing stored (goal:
// at most 2 s), the longest batch (the longest time the window cannot
// repaint), the number of batches and of commits.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include "BenchApplication.h"
#include "BenchRule.h"
#include "ManualClock.h"
#include "QualyHeat.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kDrivers = 30;
constexpr int kWaiting = 5000;
constexpr uint32_t kLapMs = 30000;

struct TCommits {
    int64_t count = 0;
    bool refuse = true;
    static int Hook(void *self)
    {
        auto &commits = *static_cast<TCommits *>(self);
        ++commits.count;
        return commits.refuse ? 1 : 0;
    }
};

struct TFigures {
    double seconds = 0, longestBatchMs = 0;
    int batches = 0;
    int64_t commits = 0, counted = 0;
    int left = 0;
};

TFigures StoreWaiting(const QString &parent)
{
    QDir().mkpath(parent);
    TBenchRule base(parent);
    TNexus_ServerEngine &engine = base.engine;
    TQualyHeat heat(engine, base.rule, kDrivers);
    TRace_ManualClock clock;
    TFigures figures;
    {
        TCore_RaceManager race(engine, base.folder.path() + u'/', nullptr, clock);
        heat.RunIn(race, uint32_t(kWaiting / kDrivers + 2) * kLapMs / 1000 + 600);
        race.StartHeat();

        TCommits commits;
        sqlite3_commit_hook(engine.GetDatabase().Handle(), &TCommits::Hook, &commits);
        for (int i = 0; i < kWaiting; ++i) {
            const uint32_t at = heat.PassingTime(i / kDrivers, i % kDrivers, kLapMs);
            clock.Advance(at - clock.NowTick());
            race.AddPassing(heat.Passing(i % kDrivers, at));
        }
        figures.left = race.GetWaitingPassings();

        commits = TCommits();
        commits.refuse = false;
        // The retry timer's next turn, then one turn per batch.
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t ms = 0; race.GetWaitingPassings() > 0 && ms < 10 * TCore_RaceManager::kWaitingRetryMs; ++ms) {
            const int waiting = race.GetWaitingPassings();
            const auto before = std::chrono::steady_clock::now();
            // A millisecond at a time: the timer fires at most once.
            clock.Advance(1);
            const auto after = std::chrono::steady_clock::now();
            if (race.GetWaitingPassings() == waiting)
                continue;
            figures.longestBatchMs =
                std::max(figures.longestBatchMs, std::chrono::duration<double, std::milli>(after - before).count());
            ++figures.batches;
        }
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.commits = commits.count;
        sqlite3_commit_hook(engine.GetDatabase().Handle(), nullptr, nullptr);
        figures.left = race.GetWaitingPassings();
        for (const auto &driver : heat.drivers)
            if (auto *result = dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult()))
                figures.counted += result->GetLaps();
        race.GetSectionManager().Clear(false);
    }
    heat.section.FreeTemporaryPilots();
    return figures;
}

void BM_StoreWaitingPassingsOnDisk(benchmark::State &state)
{
    TFigures f;
    for (auto _ : state)
        f = StoreWaiting(QDir::currentPath());
    state.counters["seconds"] = f.seconds;
    state.counters["longest_batch_ms"] = f.longestBatchMs;
    state.counters["batches"] = f.batches;
    state.counters["commits"] = double(f.commits);
    state.counters["counted"] = double(f.counted);
    std::printf("%d waiting passings stored in %.2f s (goal at most 2 s), %d batches, longest %.0f ms, %lld commits, "
                "%lld laps counted, %d still waiting\n",
                kWaiting, f.seconds, f.batches, f.longestBatchMs, static_cast<long long>(f.commits),
                static_cast<long long>(f.counted), f.left);
}
BENCHMARK(BM_StoreWaitingPassingsOnDisk)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
