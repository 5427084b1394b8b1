// Peak memory of an event export and of the archive and restore of an
// event.
//
// BM_ExportLargeEventPeak: the populated program's event with 60,000 laps
// more (a laps document of about 100 MB) exported to an event archive.
// BM_ArchiveEventPeak and BM_RestoreEventArchivePeak: an event database of
// 750,000 laps (about 64 MB) archived into Archiv/, and restored. Besides
// the time, each reports how far the process's peak resident memory rose
// during the run (peak_growth_MB, from /proc/self/status with the peak set
// back before the run), the size of the laps document or event database
// and of the archive. An export that held its documents in memory grew by
// more than its largest document, an archive or a restore that held the
// archive by more than the database.
//
// The program folder lies in the system's temporary folder while it runs.

#include "ArchivedEvent.h"
#include "BenchApplication.h"

#include "../tests/exchange/LargeEvent.h"
#include "PeakMemory.h"

#include "common/ZipArchive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int64_t kExtraLaps = 60000;
// The event database of the archive's figures: about 64 MB.
constexpr int64_t kArchivedLaps = 750000;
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

// Runs the job once an iteration, the peak set back before it, and then
// (untimed) readies the next; reports the peak's growth and the figures of
// the event and its archive.
template <class Job, class Again>
void MeasureArchivePeak(benchmark::State &state, TArchivedEventBench &bench, Job job, Again again)
{
    const double databaseBytes = double(bench.DatabaseBytes());
    double peakGrowth = 0;
    for (auto _ : state) {
        const TPeakMemory peak;
        const bool done = job();
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, double(peak.GrowthBytes()));
        if (!done || !again()) {
            state.SkipWithError(("the event archive failed: " + bench.Manager().LastError().toStdString()).c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["laps"] = double(bench.Laps());
    state.counters["peak_growth_MB"] = peakGrowth / kMB;
    state.counters["archive_MB"] = double(QFileInfo(bench.ArchivePath()).size()) / kMB;
    state.counters["database_MB"] = databaseBytes / kMB;
}

// Archiving the event: the copy of its database compressed into Archiv/ a
// piece at a time.
void BM_ArchiveEventPeak(benchmark::State &state)
{
    TArchivedEventBench bench(kArchivedLaps);
    MeasureArchivePeak(
        state, bench, [&bench] { return bench.Manager().WriteArchive(bench.Event().GetFKeyText()); },
        [] { return true; });
}
BENCHMARK(BM_ArchiveEventPeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Restoring it: unpacked a piece at a time, checked and swapped in.
void BM_RestoreEventArchivePeak(benchmark::State &state)
{
    TArchivedEventBench bench(kArchivedLaps);
    if (!bench.Manager().ArchiveEvent(bench.Event())) {
        state.SkipWithError("the event archive was not written");
        return;
    }
    MeasureArchivePeak(
        state, bench, [&bench] { return bench.Manager().RestoreEvent(bench.Event()); },
        [&bench] { return bench.Manager().ArchiveEvent(bench.Event()); });
}
BENCHMARK(BM_RestoreEventArchivePeak)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

QOR_BENCHMARK_MAIN(QCoreApplication)
