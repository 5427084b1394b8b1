// Building the finals of a section with 500 qualified drivers: a ladder of
// twelve drivers per final, ten entering directly on every level, down to
// the levels that hold the last of them. Every round stores all groups,
// seats and heats in one transaction and deletes them again.

#include "model/phases/FinalManager.h"
#include "model/RaceServices.h"
#include "model/Section.h"

#include "BenchRule.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kDrivers = 500;

class TFinalsBench {
public:
    TFinalsBench() : section_(base_.engine), qualified_(base_.engine, false)
    {
        base_.LadderOfTwelve(3);
        section_.SetKey(1);
        section_.SetRule(&base_.rule);
        for (int i = 1; i <= kDrivers; ++i) {
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(base_.engine));
            drivers_.back()->SetKey(static_cast<uint32_t>(1000 + i));
            qualified_.Add(drivers_.back().get());
        }
        Manager().SetQualifiedList(&qualified_);
    }
    ~TFinalsBench() { Manager().Clear(false); }

    TRace_FinalManager &Manager() { return section_.GetFinalManager(); }

private:
    TBenchRule base_;
    TQOR_Section section_;
    TQOR_UserAddsList qualified_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};

void BuildFinalsOf500(benchmark::State &state)
{
    TFinalsBench bench;
    for (auto _ : state) {
        if (!bench.Manager().BuildFinals())
            state.SkipWithError("the finals were not built");
        benchmark::DoNotOptimize(bench.Manager().GetGroupCount());
        state.PauseTiming();
        bench.Manager().Clear(true);
        state.ResumeTiming();
    }
    state.counters["groups"] = 0;
    bench.Manager().BuildFinals();
    state.counters["groups"] = bench.Manager().GetGroupCount();
    state.counters["placed"] = bench.Manager().GetPlaced();
}
BENCHMARK(BuildFinalsOf500)->Unit(benchmark::kMillisecond);

} // namespace
