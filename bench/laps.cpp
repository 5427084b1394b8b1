// Lap-list figures per passing: a driver with 200 laps gets one more lap,
// and the list is evaluated as the race engine does for every passing (best
// lap, best N laps of any kind or consecutive, medium time). The lap is
// taken out again after each round so that every round sees 200 laps. The
// laps live in memory only; storing them is measured in database.cpp.

#include "database/ServerEngine.h"
#include "model/Lap.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kLaps = 200;

// Lap times between 18 and 22 seconds, the same for every run.
uint32_t LapTime(uint32_t n)
{
    return 18000 + (n * 2654435761u) % 4000;
}

class TLapBench {
public:
    TLapBench() : engine_(folder_.path()), list_(engine_)
    {
        engine_.Open(true);
        for (uint32_t key = 1; key < kLaps; ++key)
            list_.Add(NewLap(key));
    }

    std::unique_ptr<TQOR_Lap> NewLap(uint32_t key)
    {
        auto lap = std::make_unique<TQOR_Lap>(engine_);
        lap->SetKey(key);
        lap->SetLapNr(static_cast<int32_t>(key));
        lap->SetLapTime(LapTime(key));
        lap->SetLapTimeAbs(key * 20000);
        lap->SetValidLap(1);
        return lap;
    }

    // Adds the passing's lap, runs the evaluation, and takes the lap out.
    template <class Evaluate>
    void Passing(Evaluate evaluate)
    {
        list_.Add(NewLap(kLaps));
        evaluate(list_);
        list_.SortByKey(LapSort::kKeyAscending);
        list_.DeleteAt(list_.Count() - 1);
    }

    TQOR_LapList &List() { return list_; }

private:
    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_LapList list_;
};

void BM_PassingBestLap(benchmark::State &state)
{
    TLapBench bench;
    for (auto _ : state) {
        bench.Passing([](TQOR_LapList &list) {
            benchmark::DoNotOptimize(list.GetBestLapTime());
            list.MarkBestLaps(LapSort::kKeyAscending);
        });
    }
}
BENCHMARK(BM_PassingBestLap)->Unit(benchmark::kMicrosecond);

void BM_PassingBestNLaps(benchmark::State &state)
{
    TLapBench bench;
    bench.List().SetBestLapsMode(BestLapsMode::kBestN);
    bench.List().SetBestN(10);
    bench.List().SetBestNKind(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state) {
        bench.Passing([](TQOR_LapList &list) {
            list.MarkBestLaps(LapSort::kKeyAscending);
            benchmark::DoNotOptimize(list.GetBestNLapsSum());
            benchmark::DoNotOptimize(list.GetBestNLapsAverage());
        });
    }
    state.SetLabel(state.range(0) == BestNKind::kAny ? "any 10" : "10 consecutive");
}
BENCHMARK(BM_PassingBestNLaps)->Arg(BestNKind::kAny)->Arg(BestNKind::kConsecutive)->Unit(benchmark::kMicrosecond);

void BM_PassingMediumTime(benchmark::State &state)
{
    TLapBench bench;
    for (auto _ : state)
        bench.Passing([](TQOR_LapList &list) { benchmark::DoNotOptimize(list.GetMediumTime()); });
}
BENCHMARK(BM_PassingMediumTime)->Unit(benchmark::kMicrosecond);

} // namespace
