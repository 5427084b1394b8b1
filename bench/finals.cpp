// Building the finals of a section with 500 qualified drivers: a ladder of
// twelve drivers per final, ten entering directly on every level, down to
// the levels that hold the last of them. Every round stores all groups,
// seats and heats in one transaction and deletes them again.

#include "database/ServerEngine.h"
#include "model/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kDrivers = 500;

class TFinalsBench {
public:
    TFinalsBench()
        : engine_(folder_.path()), practice_(Open(engine_)), training_(engine_), qualifying_(engine_), final_(engine_),
          championship_(engine_), rule_(engine_), section_(engine_), qualified_(engine_, false)
    {
        rule_.Insert();
        rule_.TieSchemes({practice_, training_, qualifying_, final_, championship_});
        TQOR_F_Scheme &scheme = *rule_.GetFinalScheme();
        const QString h = QStringLiteral("H");
        scheme.SetFinalModeCode(0);
        scheme.SetLetters({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D"), h, h});
        scheme.SetDirectEntries({10, 10, 10, 10, 10});
        scheme.SetHeatCounts({3, 3, 3, 3, 3});
        scheme.SetMaxDrivers(12);
        section_.SetKey(1);
        section_.SetRule(&rule_);
        for (int i = 1; i <= kDrivers; ++i) {
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(engine_));
            drivers_.back()->SetKey(static_cast<uint32_t>(1000 + i));
            qualified_.Add(drivers_.back().get());
        }
        Manager().SetQualifiedList(&qualified_);
    }
    ~TFinalsBench() { Manager().Clear(false); }

    TRace_FinalManager &Manager() { return section_.GetFinalManager(); }

private:
    static TNexus_ServerEngine &Open(TNexus_ServerEngine &engine)
    {
        engine.Open(true);
        return engine;
    }

    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_E_SchemeList practice_;
    TQOR_T_SchemeList training_;
    TQOR_H_SchemeList qualifying_;
    TQOR_F_SchemeList final_;
    TQOR_CH_SchemeList championship_;
    TQOR_Rule rule_;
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
