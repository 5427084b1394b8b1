// Peak memory of an event export and of the restore of an event archive.
//
// BM_ExportLargeEventPeak: the populated program's event with 60,000 laps
// more (a laps document of about 100 MB) exported to an event archive.
// BM_RestoreEventArchivePeak: an event database of 60,000 laps archived
// into Archiv/ and restored. Besides the time, each reports how far the
// process's peak resident memory rose during the run (peak_growth_MB, from
// /proc/self/status with the peak set back before the run), the size of
// the laps document or event database and of the archive. An export that
// held its documents in memory grew by more than its largest document, a
// restore that held the archive by twice the archive.
//
// The program folder lies in the system's temporary folder while it runs.

#include "BenchApplication.h"

#include "../tests/exchange/LargeEvent.h"
#include "PeakMemory.h"

#include "common/ZipArchive.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int64_t kExtraLaps = 60000;
constexpr double kMB = 1024.0 * 1024.0;

// The program with its large event, made once for the run.
class TLargeEventProgram {
public:
    static TLargeEventProgram &Get()
    {
        static TLargeEventProgram program;
        return program;
    }
    std::unique_ptr<TExportProgram> program;
    int64_t laps = 0;

private:
    TLargeEventProgram()
    {
        program = std::make_unique<TExportProgram>();
        program->Populate();
        program->StoreEvent(TExportProgram::SmallEvent(), 10);
        laps = AddCopiedLaps(*program, kExtraLaps);
    }
};

void BM_ExportLargeEventPeak(benchmark::State &state)
{
    TLargeEventProgram &large = TLargeEventProgram::Get();
    TExportProgram &program = *large.program;
    double peakGrowth = 0;
    double documentBytes = 0;
    double archiveBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto job = program.EventJob(true);
        const TPeakMemory peak;
        state.ResumeTiming();

        const bool ran = program.RunExport(*job);

        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, double(peak.GrowthBytes()));
        if (!ran) {
            state.SkipWithError(("export failed: " + program.LastError().toStdString()).c_str());
            break;
        }
        const QString file = program.Manager().ExportFactory().ResultFile;
        archiveBytes = double(QFileInfo(file).size());
        {
            TZipArchive zip;
            if (zip.OpenFile(file)) {
                for (int i = 0; i < zip.Count(); ++i) {
                    if (zip.GetEntry(i)->Path() == QLatin1String("Database/laps"))
                        documentBytes = double(zip.GetEntry(i)->UncompressedSize());
                }
            }
        }
        QFile::remove(file);
        state.ResumeTiming();
    }
    state.counters["laps"] = double(large.laps);
    state.counters["peak_growth_MB"] = peakGrowth / kMB;
    state.counters["laps_document_MB"] = documentBytes / kMB;
    state.counters["archive_MB"] = archiveBytes / kMB;
}
BENCHMARK(BM_ExportLargeEventPeak)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An event database of its own with the laps of the large event (written
// by one statement, as LargeEvent.h does), archived once.
class TRestoreBench {
public:
    explicit TRestoreBench(int64_t laps) : engine_(folder_.path()), events_(engine_), manager_(folder_.path(), engine_, events_)
    {
        engine_.Open(true);
        auto event = std::make_unique<TQOR_Event>(engine_);
        event->SetEventName(QStringLiteral("Peak"));
        event->Insert();
        event_ = event.get();
        events_.Add(std::move(event));
        TSqliteDb &db = engine_.GetDatabase();
        TSqliteTransaction transaction(db);
        TSqliteStatement insert = db.Prepare(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) INSERT INTO ")
            + engine_.FindTable(QStringLiteral("laps"))->GetQualifiedName()
            + QStringLiteral(" (group_id, pilot_id, h_nr, lap_nr, seq_nr, tx_nr, decoder_time, receiving_time, "
                             "l_time_abs, l_time, hit_nr, strength_nr, valid_lap) "
                             "SELECT 1 + i % 20, 1 + i % 200, 1, i / 200, i, CAST(4000000 + i % 997 AS TEXT), "
                             "1700000000000 + i * 17123, 46000.5 + i / 86400.0, i * 17000, 15000 + (i * 7919) % 4000, "
                             "i % 40, 100 + i % 50, 1 FROM n"));
        insert.BindInt(1, laps);
        insert.Execute();
        transaction.Commit();
    }
    TCore_ArchiveManager &Manager() { return manager_; }
    TQOR_Event &Event() { return *event_; }
    TNexus_ServerEngine &Engine() { return engine_; }

private:
    QTemporaryDir folder_;
    TNexus_ServerEngine engine_;
    TQOR_EventList events_;
    TCore_ArchiveManager manager_;
    TQOR_Event *event_ = nullptr;
};

void BM_RestoreEventArchivePeak(benchmark::State &state)
{
    TRestoreBench bench(kExtraLaps);
    const double databaseBytes = double(QFileInfo(bench.Engine().GetEventDatabasePath()).size());
    if (!bench.Manager().ArchiveEvent(bench.Event())) {
        state.SkipWithError("the event archive was not written");
        return;
    }
    const QString archive = bench.Manager().GetArchivePath(bench.Event().GetFKeyText());
    double peakGrowth = 0;
    for (auto _ : state) {
        const TPeakMemory peak;
        const bool restored = bench.Manager().RestoreEvent(bench.Event());
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, double(peak.GrowthBytes()));
        if (!restored || !bench.Manager().ArchiveEvent(bench.Event())) {
            state.SkipWithError("the event was not restored and archived again");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["laps"] = double(kExtraLaps);
    state.counters["peak_growth_MB"] = peakGrowth / kMB;
    state.counters["archive_MB"] = double(QFileInfo(archive).size()) / kMB;
    state.counters["database_MB"] = databaseBytes / kMB;
}
BENCHMARK(BM_RestoreEventArchivePeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

QOR_BENCHMARK_MAIN(QCoreApplication)
