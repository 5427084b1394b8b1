// Master-data figures: loading every list at start-up from a database with
// 10,000 persons (every 50th hidden) and 20,000 registrations, which are
// handed to their persons (those of hidden persons freed), and the look-up
// of the registrations of one section.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/MasterData.h"

#include "ProgramFolder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPersons = 10000;
constexpr int kRegistrations = 20000;
constexpr int kSections = 20;
constexpr int kClubs = 300;

void InsertMasterData(TNexus_ServerEngine &engine)
{
    TSqliteDb &db = engine.GetDatabase();
    TSqliteTransaction transaction(db);
    TSqliteStatement club = db.Prepare(QStringLiteral("INSERT INTO clubs (f_key, clubinitial, clubname, locked) "
                                                      "VALUES (?1, ?2, ?3, 0)"));
    for (int i = 0; i < kClubs; ++i) {
        club.Reset();
        club.BindText(1, QString::number(1600000000000000LL + i))
            .BindText(2, QStringLiteral("C%1").arg(i))
            .BindText(3, QStringLiteral("Club %1").arg(i));
        club.Execute();
    }
    TSqliteStatement person = db.Prepare(QStringLiteral(
        "INSERT INTO users (f_key, last_name, first_name, address_location, address_country, birthday, "
        "block_nr, club_id, is_licenced, lic_code, validity, visible, locked) "
        "VALUES (?1, ?2, ?3, 'Hamburg', 'Germany', 30000.0, 1, ?4, 1, ?5, 365, ?6, 0)"));
    for (int i = 0; i < kPersons; ++i) {
        person.Reset();
        person.BindText(1, QString::number(1700000000000000LL + i))
            .BindText(2, QStringLiteral("Driver%1").arg((i * 7919) % kPersons))
            .BindText(3, QStringLiteral("Firstname%1").arg(i % 97))
            .BindInt(4, 1 + i % kClubs)
            .BindText(5, QStringLiteral("DE-%1").arg(i))
            .BindInt(6, i % 50 == 0 ? 0 : 1);
        person.Execute();
    }
    TSqliteStatement registration = db.Prepare(QStringLiteral(
        "INSERT INTO user_adds (f_key, user_id, section_id, pilot_nr, transponder_id1, locked) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0)"));
    for (int i = 0; i < kRegistrations; ++i) {
        registration.Reset();
        registration.BindText(1, QString::number(1800000000000000LL + i))
            .BindInt(2, 1 + i % kPersons)
            .BindInt(3, 1 + (i / kPersons + i) % kSections)
            .BindInt(4, 1 + i % 500)
            .BindText(5, QString::number(2000000 + i));
        registration.Execute();
    }
    transaction.Commit();
}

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
