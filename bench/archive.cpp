// Event archive figures for an event with 50,000 laps: writing its archive
// (a consistent copy of the event database, compressed into Archiv/) and
// restoring it (extracted, checked and swapped in for the live event
// database). The files lie in the system's temporary folder, so the figures
// are those of that disk.

#include "ArchivedEvent.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLaps = 50000;

void BM_ArchiveEvent50000Laps(benchmark::State &state)
{
    TArchivedEventBench bench(kLaps);
    for (auto _ : state) {
        if (!bench.Manager().WriteArchive(bench.Event().GetFKeyText()))
            state.SkipWithError("the archive was not written");
    }
}
BENCHMARK(BM_ArchiveEvent50000Laps)->Unit(benchmark::kMillisecond);

void BM_RestoreEvent50000Laps(benchmark::State &state)
{
    TArchivedEventBench bench(kLaps);
    if (!bench.Manager().ArchiveEvent(bench.Event())) {
        state.SkipWithError("the archive was not written");
        return;
    }
    for (auto _ : state) {
        if (!bench.Manager().RestoreEvent(bench.Event()))
            state.SkipWithError("the event was not restored");
        state.PauseTiming();
        bench.SetArchived(true);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreEvent50000Laps)->Unit(benchmark::kMillisecond);

} // namespace
