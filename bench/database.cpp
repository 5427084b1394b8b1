// Database figures: opening the database (fresh and with a season of data),
// and lap writes as the race makes them, each in its own durable transaction
// (WAL, synchronous=FULL). The files lie in the system's temporary folder, so
// the write rates are those of that disk.

#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "model/Event.h"

#include "ProgramFolder.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kPersons = 10000;
// Gives each of the 200 pilot ids InsertLap cycles through 250 laps.
constexpr int kLaps = 50000;

// The placeholders are bound by name in InsertLap, so a name changed here must be changed there
// too; the remaining columns get the same literal for every lap.
const QString kInsertLap = QStringLiteral(
    "INSERT INTO laps (group_id, pilot_id, h_nr, is_training, lap_position, lap_nr, seq_nr, tx_nr, car_id, "
    "decoder_time, receiving_time, l_time_abs, l_time, hit_nr, strength_nr, battery_loop, voltage, temperatur, "
    "AMBID_Source, track_condition, valid_lap, manual_lap, history, lap_classify) "
    "VALUES (:group, :pilot, 1, 0, :position, :lap, :seq, :tx, 0, :decoder, :received, :abs, :time, 12, 80, 0, "
    "42, 75, 4, 0, 1, 0, 0, 1)");

// Derives a lap from its running number n, so consecutive numbers give distinct laps without any
// lookup. It opens no transaction itself: the caller decides whether one lap or thousands share a
// commit.
void InsertLap(TNexus_ServerEngine &engine, int n)
{
    TQueryGuard query(engine);
    query->SetSQL(kInsertLap);
    // Pilots take turns, and the lap number rises once all 200 have had one: n = 0 is pilot 1, lap
    // 1, n = 199 is pilot 200, lap 1, and n = 200 is pilot 1, lap 2. As 20 divides 200, a pilot
    // stays in the same group throughout, e.g. pilot 21 in group 1.
    query->Params()
        .BindInt(QStringLiteral(":group"), 1 + n % 20)
        .BindInt(QStringLiteral(":pilot"), 1 + n % 200)
        .BindInt(QStringLiteral(":position"), 1 + n % 10)
        .BindInt(QStringLiteral(":lap"), 1 + n / 200)
        .BindInt(QStringLiteral(":seq"), n)
        .BindText(QStringLiteral(":tx"), QString::number(1000000 + n % 200))
        .BindInt(QStringLiteral(":decoder"), 1700000000000LL + n * 17)
        .BindDateTime(QStringLiteral(":received"), QDateTime::currentDateTime())
        .BindInt(QStringLiteral(":abs"), n * 17)
        .BindInt(QStringLiteral(":time"), 17000 + n % 900);
    query->ExecSQL();
}

void InsertPersonsAndLaps(TNexus_ServerEngine &engine)
{
    // One transaction spans both loops; a commit per row would mean 60,000 durable writes just to
    // prepare the folder.
    TSqliteTransaction transaction(engine.GetDatabase());
    TSqliteStatement person = engine.GetDatabase().Prepare(QStringLiteral(
        "INSERT INTO users (f_key, last_name, first_name, address_location, address_country, birthday, "
        "block_nr, club_id, is_licenced, lic_code, validity, visible, locked) "
        "VALUES (?1, ?2, ?3, 'Hamburg', 'Germany', 30000.0, 1, ?4, 1, ?5, 365, 1, 0)"));
    for (int i = 0; i < kPersons; ++i) {
        // The statement is prepared once and reused; SQLite accepts new bindings only after a
        // reset.
        person.Reset();
        person.BindText(1, QString::number(1700000000000000LL + i))
            .BindText(2, QStringLiteral("Driver%1").arg(i))
            .BindText(3, QStringLiteral("Firstname%1").arg(i % 97))
            .BindInt(4, 1 + i % 300)
            .BindText(5, QStringLiteral("DE-%1").arg(i));
        person.Execute();
    }
    for (int i = 0; i < kLaps; ++i)
        InsertLap(engine, i);
    transaction.Commit();
}

// A program folder holding 10,000 persons and 50,000 laps, made once.
const QTemporaryDir &PopulatedFolder()
{
    // Filled by the first call and kept until the program ends, so later calls return the same
    // folder.
    static const std::unique_ptr<QTemporaryDir> folder = MakeFilledFolder(InsertPersonsAndLaps);
    return *folder;
}

// Times opening and closing an engine on an empty folder; creating and deleting the folder are
// kept off the clock.
void BM_OpenFreshFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        TNexus_ServerEngine engine(folder->path());
        engine.Open(true);
        // Closed before the folder is deleted below, as the database files lie in it.
        engine.Close(true);
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFreshFolder)->Unit(benchmark::kMillisecond);

void BM_OpenPopulatedFolder(benchmark::State &state)
{
    // Fetched before the loop so that filling the folder is not timed.
    const QString path = PopulatedFolder().path();
    for (auto _ : state) {
        TNexus_ServerEngine engine(path);
        engine.Open(true);
        engine.Close(true);
    }
    // These counters repeat the constants the folder was filled with; no rows are counted here.
    state.counters["persons"] = kPersons;
    state.counters["laps"] = kLaps;
}
BENCHMARK(BM_OpenPopulatedFolder)->Unit(benchmark::kMillisecond);

void BM_DurableLapInsert(benchmark::State &state)
{
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    // Runs on across iterations, so each one stores a different lap and the table grows during the
    // measurement.
    int n = 0;
    for (auto _ : state) {
        // Opened and committed inside the loop, so each iteration pays for a full commit.
        TSqliteTransaction transaction(engine.GetDatabase());
        InsertLap(engine, n++);
        transaction.Commit();
    }
    // kIsRate divides by the elapsed time: 2,000 iterations in 4 seconds show as 500 per second.
    state.counters["laps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Real time, because a durable commit mostly waits for the disk and CPU time would leave that wait
// out.
BENCHMARK(BM_DurableLapInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DurableLapUpdate(benchmark::State &state)
{
    constexpr int kStored = 1000;
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    {
        // Prepares the rows in a single commit before the clock runs; the block ends this
        // transaction before the loop opens its own.
        TSqliteTransaction transaction(engine.GetDatabase());
        for (int i = 0; i < kStored; ++i)
            InsertLap(engine, i);
        transaction.Commit();
    }
    int n = 0;
    for (auto _ : state) {
        TSqliteTransaction transaction(engine.GetDatabase());
        TQueryGuard query(engine);
        query->SetSQL(QStringLiteral("UPDATE laps SET lap_position = :position, valid_lap = :valid, history = :history WHERE key = :key"));
        // The key cycles through 1 to 1000, which relies on the fresh table numbering its rows
        // from 1; an UPDATE that matches no row is no error in SQLite. A second pass still changes
        // the row: key 1 gets history 0 at n = 0 and 40 at n = 1000.
        query->Params()
            .BindInt(QStringLiteral(":position"), 1 + n % 10)
            .BindBool(QStringLiteral(":valid"), n % 7 != 0)
            .BindInt(QStringLiteral(":history"), n % 64)
            .BindInt(QStringLiteral(":key"), 1 + n % kStored);
        query->ExecSQL();
        transaction.Commit();
        ++n;
    }
    state.counters["updates/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableLapUpdate)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A row stored through an entity: its column map binds the members into the
// insert statement the table keeps, each row its own durable transaction.
void BM_DurableEntityInsert(benchmark::State &state)
{
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    // Built once outside the loop, so only Insert is timed.
    TEventLog entry(engine, QStringLiteral("Inserted Club \"RC Nord\" [Key: 1]"), EventLogSource::kDataManager,
                    EventLogType::kInformation);
    for (auto _ : state)
        entry.Insert();
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DurableEntityInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The events of a season loaded through their column map and sorted.
void BM_LoadEvents(benchmark::State &state)
{
    constexpr int kEvents = 1000;
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    {
        TSqliteTransaction transaction(engine.GetDatabase());
        TQOR_Event event(engine);
        for (int i = 0; i < kEvents; ++i) {
            // 7919 shares no factor with 1000, so each number from 0 to 999 occurs exactly once
            // but out of order: 0, 919, 838, 757 and so on. The rows are thus not stored in name
            // order.
            event.SetEventName(QStringLiteral("Event %1").arg((i * 7919) % kEvents));
            event.Insert();
        }
        transaction.Commit();
    }
    for (auto _ : state) {
        // A new list per iteration, so each load starts empty; its construction and destruction
        // are timed as well.
        TQOR_EventList events(engine);
        events.LoadAll();
        benchmark::DoNotOptimize(events.Count());
    }
    state.counters["events"] = kEvents;
}
BENCHMARK(BM_LoadEvents)->Unit(benchmark::kMillisecond);

} // namespace
