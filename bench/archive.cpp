// Event archive figures for an event with 50,000 laps: writing its archive
// (a consistent copy of the event database, compressed into Archiv/) and
// restoring it (extracted, checked and swapped in for the live event
// database). The files lie in the system's temporary folder, so the figures
// are those of that disk.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/Lap.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kLaps = 50000;

class TArchiveBench {
public:
    TArchiveBench() : engine_(folder_.path()), events_(engine_), manager_(folder_.path(), engine_, events_)
    {
        engine_.Open(true);
        auto event = std::make_unique<TQOR_Event>(engine_);
        event->SetEventName(QStringLiteral("Bench"));
        event->Insert();
        event_ = event.get();
        events_.Add(std::move(event));

        TSqliteTransaction transaction(engine_.GetDatabase());
        for (int n = 0; n < kLaps; ++n) {
            TQOR_Lap lap(engine_);
            lap.SetGroupId(1 + n % 20);
            lap.SetPilotId(1 + n % 200);
            lap.SetHeatNr(1);
            lap.SetLapNr(1 + n / 200);
            lap.SetLapTime(17000 + (n * 2654435761u) % 4000);
            lap.SetLapTimeAbs(uint32_t(n) * 17);
            lap.SetValidLap(1);
            lap.Insert();
        }
        transaction.Commit();
    }

    TCore_ArchiveManager &Manager() { return manager_; }
    TQOR_Event &Event() { return *event_; }
    void SetArchived(bool archived)
    {
        event_->SetArchived(archived);
        event_->Update();
    }

private:
    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_EventList events_;
    TCore_ArchiveManager manager_;
    TQOR_Event *event_ = nullptr;
};

void BM_ArchiveEvent50000Laps(benchmark::State &state)
{
    TArchiveBench bench;
    for (auto _ : state) {
        if (!bench.Manager().WriteArchive(bench.Event().GetFKeyText()))
            state.SkipWithError("the archive was not written");
    }
}
BENCHMARK(BM_ArchiveEvent50000Laps)->Unit(benchmark::kMillisecond);

void BM_RestoreEvent50000Laps(benchmark::State &state)
{
    TArchiveBench bench;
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
