// Deflate and inflate speed of the in-memory ZIP archive on a payload like
// the files QOR archives: database pages with numbers, names and free space,
// and report text.

#include "common/ZipArchive.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// About 4 MB: 4 KiB pages of lap rows (binary numbers and names, with the
// unused tail of each page zeroed), followed by the same laps as CSV text.
QByteArray MakePayload() {
    static const char *const names[] = {"Miller", "Schmidt", "Novak", "Rossi", "Dubois", "Jensen", "Kowalski"};
    uint32_t seed = 2012;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    QByteArray pages;
    QByteArray text;
    for (int page = 0; page < 700; ++page) {
        QByteArray block;
        for (int row = 0; row < 60; ++row) {
            const uint32_t lap = page * 60 + row;
            const uint32_t time = 15000 + next() % 4000;
            const uint32_t transponder = 1000000 + next() % 9000000;
            block.append(reinterpret_cast<const char *>(&lap), 4);
            block.append(reinterpret_cast<const char *>(&time), 4);
            block.append(reinterpret_cast<const char *>(&transponder), 4);
            block.append(names[next() % 7]);
            block.append('\0');
            text += QByteArray::number(lap) + ';' + names[lap % 7] + ';' + QByteArray::number(time) + ';'
                  + QByteArray::number(transponder) + "\r\n";
        }
        block.resize(4096, '\0');
        pages += block;
    }
    return pages + text;
}

const QByteArray &Payload() {
    static const QByteArray payload = MakePayload();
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
