// Lap-list figure: opening the lap list of a driver with 5,000 stored laps
// (an endurance heat) as a free-standing window: the controller and its
// form are made, the laps read from the event database, numbered and
// marked, the grid filled and the window shown and laid out. Closing and
// freeing the window is not timed.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/LapList.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/UserAdds.h"

#include "BenchApplication.h"
#include "FormsHost.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kLaps = 5000;
// A driver without pilot row: its laps are selected by this key alone.
constexpr uint32_t kPilotKey = TQOR_LapList::kPlaceholderPilotKey + 1;
constexpr uint32_t kGroupKey = 7;

class TLapListBench {
public:
    TLapListBench() : host(1200, 900), engine(host.Root()), group(engine), heat(engine), driver(engine)
    {
        engine.Open(true);
        host.env.Engine = &engine;
        host.env.GuiLanguage = host.language.get();
        group.SetKey(kGroupKey);
        group.SetRaceType(TGroupType::gtQualy);
        heat.SetHeatNumber(1);
        driver.SetPilotKey(kPilotKey, TGroupType::gtQualy);
        TSqliteTransaction transaction(engine.GetDatabase());
        uint32_t absolute = 0;
        for (int n = 0; n < kLaps; ++n) {
            TQOR_Lap lap(engine);
            const uint32_t time = 18000 + (uint32_t(n) * 2654435761u) % 4000;
            absolute += time;
            lap.SetGroupId(kGroupKey);
            lap.SetPilotId(kPilotKey);
            lap.SetHeatNr(1);
            lap.SetValidLap(n % 50 == 7 ? 0 : 1);
            lap.SetLapTime(time);
            lap.SetLapTimeAbs(absolute);
            lap.SetTxNr(QStringLiteral("1001"));
            lap.Insert();
        }
        transaction.Commit();
    }

    TBenchFormsHost host;
    TNexus_ServerEngine engine;
    TQOR_Group group;
    TQOR_Heat heat;
    TQOR_UserAdds driver;
};

void BM_OpenLapListOf5000Laps(benchmark::State &state)
{
    TLapListBench bench;
    if (!bench.host.IsValid()) {
        state.SkipWithError("no program folder");
        return;
    }
    for (auto _ : state) {
        auto list = std::make_unique<TFlow_LapList>(bench.host.env, &bench.host.mainWindow, false);
        list->ExecuteFor(&bench.group, &bench.heat, TFlow_LapList::kFlagClose | TFlow_LapList::kFlagAutoUpdate,
                         &bench.driver);
        QApplication::processEvents();
        if (!list->Laps() || list->Laps()->Count() != kLaps) {
            state.SkipWithError("the laps were not shown");
            return;
        }
        state.PauseTiming();
        list.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLapListOf5000Laps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
