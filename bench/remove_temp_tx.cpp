// Clearing the temporary transponders of a big club season (BigSeason.h:
// 10,000 persons, every 50th hidden, and 20,000 registrations), each of
// which holds one: the store of all rows in one transaction with the
// registrations in memory, alone and through the tool's OK button. The
// tool's pause of about a second after a run comes on top and is left out:
// its timer fires at once here.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/admin/RemoveTempTX.h"
#include "model/MasterData.h"

#include "BenchApplication.h"
#include "BigSeason.h"
#include "ProgramFolder.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace BigSeason;

const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertMasterData);
    return *folder;
}

// Gives every registration a temporary transponder, in the table and in
// memory.
void GiveTemporaryTransponders(TNexus_ServerEngine &engine, TQOR_UserList &persons)
{
    engine.GetDatabase().Exec(QStringLiteral("UPDATE user_adds SET temp_transponder = 'T' || key"));
    for (int i = 0; i < persons.Count(); ++i) {
        const TQOR_User *person = persons.Item(i);
        for (int j = 0; j < person->GetPilotCount(); ++j) {
            TQOR_UserAdds *registration = person->GetPilot(j);
            registration->SetTempTransponder(QStringLiteral("T%1").arg(registration->GetKey()));
        }
    }
}

// A pause that is over as soon as it starts.
class TNoPause : public ITimerFactory {
public:
    std::unique_ptr<ISingleShotTimer> CreateSingleShot(std::function<void()> onTimeout) override
    {
        struct TShot : ISingleShotTimer {
            explicit TShot(std::function<void()> callback) : FCallback(std::move(callback)) {}
            void Start(int) override { FCallback(); }
            void Stop() override {}
            std::function<void()> FCallback;
        };
        return std::make_unique<TShot>(std::move(onTimeout));
    }
};

void BM_ClearTemporaryTransponders(benchmark::State &state)
{
    TNexus_ServerEngine engine(PopulatedFolder().path());
    engine.Open(true);
    TCore_MasterData data(engine);
    data.LoadAll();
    int walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GiveTemporaryTransponders(engine, data.Users());
        state.ResumeTiming();
        walked = ClearTemporaryTransponders(engine, data.Users());
    }
    state.counters["registrations"] = walked;
    data.Clear();
    engine.Close(true);
}
BENCHMARK(BM_ClearTemporaryTransponders)->Unit(benchmark::kMillisecond);

void BM_ClearThroughTheTool(benchmark::State &state)
{
    TNexus_ServerEngine engine(PopulatedFolder().path());
    engine.Open(true);
    TCore_MasterData data(engine);
    data.LoadAll();
    TDialogEnvironment env;
    env.Engine = &engine;
    env.MasterData = &data;
    TNoPause timers;
    int walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GiveTemporaryTransponders(engine, data.Users());
        auto tool = std::make_unique<TFlow_RemoveTempTX>(env, timers);
        state.ResumeTiming();
        tool->OkClick();
        state.PauseTiming();
        if (!tool->IsDone())
            state.SkipWithError("the run did not end");
        walked = tool->Form()->pbProgress->value();
        tool.reset();
        state.ResumeTiming();
    }
    state.counters["registrations"] = walked;
    data.Clear();
    engine.Close(true);
}
BENCHMARK(BM_ClearThroughTheTool)->Unit(benchmark::kMillisecond);

} // namespace

QOR_BENCHMARK_MAIN(QApplication)
