// Master-data figures: loading every list at start-up from a database with
// a big club season (BigSeason.h: 10,000 persons, every 50th hidden, and
// 20,000 registrations), which are handed to their persons (those of hidden
// persons freed), and the look-up of the registrations of one section.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/MasterData.h"

#include "BigSeason.h"
#include "ProgramFolder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace BigSeason;

// A program folder with the master data above, made once.
const QTemporaryDir &PopulatedFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertMasterData);
    return *folder;
}

void BM_LoadAll(benchmark::State &state)
{
    TNexus_ServerEngine engine(PopulatedFolder().path());
    engine.Open(true);
    TCore_MasterData data(engine);
    for (auto _ : state) {
        data.Clear();
        data.LoadAll();
    }
    state.counters["persons"] = data.Users().Count();
    state.counters["registrations"] = data.Users().GetUserAddsCount();
    engine.Close(true);
}
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);

void BM_PilotsOfSection(benchmark::State &state)
{
    TNexus_ServerEngine engine(PopulatedFolder().path());
    engine.Open(true);
    TCore_MasterData data(engine);
    data.LoadAll();
    uint32_t section = 0;
    for (auto _ : state) {
        const auto pilots = data.GetPilotsOfSection(1 + section++ % kSections, false);
        benchmark::DoNotOptimize(pilots->Count());
    }
    engine.Close(true);
}
BENCHMARK(BM_PilotsOfSection)->Unit(benchmark::kMicrosecond);

} // namespace
