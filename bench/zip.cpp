// Deflate and inflate speed of the in-memory ZIP archive on a payload like
// the files QOR archives: database pages with numbers, names and free space,
// and report text.

#include "common/ZipArchive.h"

#include "LapPayload.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

const QByteArray &Payload() {
    static const QByteArray payload = LapPayload(2012);
    return payload;
}

void BM_ZipAddStream(benchmark::State &state) {
    const QByteArray &payload = Payload();
    for (auto _ : state) {
        TZipArchive zip;
        benchmark::DoNotOptimize(zip.AddStream(QStringLiteral("Database/event.db"), payload));
        state.counters["ratio"] = double(zip.GetEntry(0)->CompressedSize()) / payload.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * payload.size());
}
BENCHMARK(BM_ZipAddStream)->Unit(benchmark::kMillisecond);

void BM_ZipExtractToStream(benchmark::State &state) {
    const QByteArray &payload = Payload();
    TZipArchive zip;
    zip.AddStream(QStringLiteral("Database/event.db"), payload);
    QByteArray out;
    for (auto _ : state) {
        if (!zip.ExtractToStream(QStringLiteral("Database/event.db"), out))
            state.SkipWithError("extraction failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * payload.size());
}
BENCHMARK(BM_ZipExtractToStream)->Unit(benchmark::kMillisecond);

} // namespace
