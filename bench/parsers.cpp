// Every decoder protocol's parser over random noise with a valid frame about
// every kilobyte: 10 MB in reads of 4 KB (as a line delivers them) and in one
// read, and 1 and 4 MB in one read, to show that the work grows with the
// bytes and not with their square. Figures in bytes per second; the frames
// found are reported as a counter.

#include "common/MemoryBuffer.h"
#include "decoders/Amb20Protocol.h"
#include "decoders/AmbRc3Protocol.h"
#include "decoders/AmbRcProtocol.h"
#include "decoders/ByteBuffers.h"
#include "decoders/DecoderBase.h"
#include "decoders/GiroZProtocol.h"
#include "decoders/HaVisRfidProtocol.h"
#include "decoders/ILapProtocol.h"
#include "decoders/KyoshoProtocol.h"
#include "decoders/RfLapCounterProtocol.h"
#include "decoders/RobiLapProtocol.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t MB = 1 << 20;

// Low byte first: Le(0x1234, 2) gives 34 12. Bytes above the width are dropped, and a width over 8
// would shift past the 64 bits of the value, which is undefined.
QByteArray Le(uint64_t value, int width) {
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char(value >> (8 * i)));
    return bytes;
}

// ---- one valid frame of each protocol -------------------------------------------------------

QByteArray AmbRc3Passing(uint32_t n) {
    // The transponder, passing number and time all follow from n, so successive frames in a stream
    // differ.
    QByteArray fields = AmbRc3Field(AmbRc3::TagPassingNumber, n, 4) + AmbRc3Field(AmbRc3::TagTransponder, 4000 + n, 4) +
                        AmbRc3Field(AmbRc3::TagRtcTime, uint64_t(n) * 1000000, 8) +
                        AmbRc3Field(AmbRc3::TagStrength, 120, 2) + AmbRc3Field(AmbRc3::TagHits, 33, 2);
    return AmbRc3Frame(AmbRc3::RecordPassing, fields);
}

QByteArray AmbRcPassing(uint32_t n) {
    const QByteArray head =
        "\x01@\t1\t" + QByteArray::number(n) + "\t" + QByteArray::number(7000000 + n) + "\t12.345\t20\t80\t0\t";
    // The checksum runs from the '@' up to the last digit before the final tab: the pointer skips
    // the leading 0x01, and the length is two short to leave out that byte and the tab.
    const uint16_t crc =
        TBase_Decoder::CrcOfBytes(reinterpret_cast<const uint8_t *>(head.constData()) + 1, head.size() - 2);
    // Padded to four digits, so a checksum of 0x1AF is written as x01AF.
    return head + 'x' + QByteArray::number(crc, 16).toUpper().rightJustified(4, '0') + "\r\n";
}

QByteArray Amb20Passing(uint32_t n) {
    // The remainder keeps the number at two digits: n = 98 gives 99 and n = 99 starts again at 01.
    return "@" + QByteArray::number(1 + n % 99).rightJustified(2, '0') + "12345678" + "05\r\n";
}

QByteArray ILapPassing(uint32_t n) {
    return "\x01@\t1\t" + QByteArray::number(3000000 + n) + "\t1.5\t0\r\n";
}

QByteArray LapZPassing(uint32_t n) {
    // The first number runs from 01 to FF and is never 00; the remainder on the second keeps it
    // within six hex digits, so the frame length stays fixed.
    return "#P" + QByteArray::number(1 + n % 255, 16).toUpper().rightJustified(2, '0') +
           QByteArray::number(n % 0xFFFFFF, 16).toUpper().rightJustified(6, '0') + "$";
}

QByteArray IcTagRecord(uint32_t n) {
    // The top two bits are set in every value; n = 1 ends the record with 01 00 00 C0.
    return QByteArray("\xA3\x06", 2) + Le(0xC0000000u | n, 4);
}

QByteArray RfLapCounterPassing(uint32_t n) {
    // High byte first, with no marker or checksum: n = 258 gives 01 02, and the values repeat
    // after 65,536.
    return QByteArray(1, char(n >> 8)) + QByteArray(1, char(n));
}

QByteArray RobiLapPassing(uint32_t n) {
    QByteArray frame = QByteArray(1, char(RobiLap::PassingLength)) + '\0' + char(RobiLap::PassingCode) +
                       Le(n & RobiLap::MaxTransponder, 4) + Le(n * 100, 4) + '\x05' + '\x3C';
    // The checksum is taken while its own byte is still zero, and only then written there. Filling
    // in any other field after this line would make it stale.
    frame[1] = char(RobiLap::Checksum(frame));
    return frame;
}

QByteArray GiroZRecord(uint32_t n) {
    const int channel = int(1 + n % 24);
    // A higher channel has a shorter period: channel 1 gives 4078, channel 24 gives 2343.
    const int period = int(std::lround(std::exp((346.0 - channel) / 41.5)));
    QByteArray record = Le(GiroZPulseMarker, 2) + QByteArray(4, '\0');
    // Nine 16-bit times one period apart. They may wrap past 65,535, but the differences modulo
    // 65,536 remain the period.
    for (int i = 0; i < 9; ++i)
        record += Le(uint16_t(n * 7919 + i * period), 2);
    return record + Le(GiroZEndMarker, 2);
}

QByteArray HaVisAnswer(uint32_t n) {
    // The length is given because the literal begins with a zero byte, at which a plain C string
    // would end.
    return HaVisFrame(0xB0, QByteArray("\x00\x01\x00\x00\x06\xEE\x01", 7) + Le(n, 4));
}

// Noise of the given size with a frame about every kilobyte; the frames
// stand at even offsets (for the protocol without framing).
QByteArray Stream(int64_t size, const std::function<QByteArray(uint32_t)> &frame) {
    // Seeded with the size, so a given size gets the same random numbers on each run and results
    // stay comparable.
    std::mt19937 random{uint32_t(size)};
    QByteArray stream;
    // The slack takes the overshoot of the last round, whose gap is at most 1,536 bytes plus a
    // frame, so the array need not grow again.
    stream.reserve(qsizetype(size + 4096));
    for (uint32_t n = 1; stream.size() < size; ++n) {
        // An even gap from 512 to 1,534 bytes, which the loop rounds up to whole 4-byte values:
        // 514 becomes 516.
        const int gap = int(512 + random() % 1024) & ~1;
        for (int i = 0; i < gap; i += 4) {
            const uint32_t value = random();
            stream.append(reinterpret_cast<const char *>(&value), 4);
        }
        stream += frame(n);
        // After an odd frame one zero byte keeps the next gap, and so the next frame, at an even
        // offset.
        if (stream.size() % 2)
            stream += '\0';
    }
    // This can cut through the last frame, so the number of frames built is not an exact target
    // for the count.
    stream.truncate(qsizetype(size));
    return stream;
}

// ---- the parsers, fed read after read ---------------------------------------------------------

// Feeds one read, gives the frames (or passings) taken.
using TFeed = std::function<int64_t(const char *bytes, qsizetype n)>;
using TMakeFeed = std::function<TFeed()>;

TFeed AmbRc3Feed() {
    // std::function needs a copyable closure, so the state is held by shared pointers. It outlives
    // the single call, which lets a frame split between two reads be completed by the later one.
    auto buffer = std::make_shared<TMemoryBuffer>();
    auto record = std::make_shared<TDataRecord>();
    return [buffer, record](const char *bytes, qsizetype n) {
        buffer->Append(bytes, n);
        int64_t found = 0;
        for (const QByteArray &frame : TakeAmbRc3Frames(*buffer))
            found += record->Read(frame) == TDataRecord::TRead::Record ? 1 : 0;
        return found;
    };
}

TFeed AmbRcFeed() {
    auto buffer = std::make_shared<QByteArray>();
    return [buffer](const char *bytes, qsizetype n) {
        buffer->append(bytes, n);
        int64_t found = 0;
        QByteArray line;
        // One read can hold many lines, so they are taken until none is left; lines of noise that
        // do not parse count as nothing.
        while (TakeAmbRcLine(*buffer, line))
            found += ParseAmbRcPassing(line) ? 1 : 0;
        return found;
    };
}

TFeed Amb20Feed() {
    auto parser = std::make_shared<TAmb20_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        // fromRawData does not copy: the array points into the stream, which must outlive it. The
        // streams are kept in a static map, so they do.
        return int64_t(parser->Feed(QByteArray::fromRawData(bytes, n)).size());
    };
}

TFeed ILapFeed() {
    auto parser = std::make_shared<TILap_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        return int64_t(parser->Feed(QByteArray::fromRawData(bytes, n)).size());
    };
}

TFeed LapZFeed() {
    auto parser = std::make_shared<TLapZ_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        return int64_t(parser->Feed(QByteArray::fromRawData(bytes, n)).size());
    };
}

TFeed IcTagFeed() {
    auto parser = std::make_shared<TIcTag_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        return int64_t(parser->Feed(QByteArray::fromRawData(bytes, n), true).size());
    };
}

TFeed RfLapCounterFeed() {
    auto parser = std::make_shared<TRfLapCounter_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        return int64_t(parser->Feed(QByteArray::fromRawData(bytes, n)).size());
    };
}

TFeed RobiLapFeed() {
    auto buffer = std::make_shared<TByteBuffer>();
    return [buffer](const char *bytes, qsizetype n) {
        buffer->Append(bytes, n);
        return int64_t(TRobiLap_Parser::TakeFrames(*buffer).size());
    };
}

TFeed GiroZFeed() {
    auto parser = std::make_shared<TGiroZ_Parser>();
    return [parser](const char *bytes, qsizetype n) {
        parser->Append(bytes, n);
        int64_t found = 0;
        // The count is of channels, not records, so one record may add several or none.
        for (const TGiroZ_Record &record : parser->Take().records)
            found += int64_t(record.channels.size());
        return found;
    };
}

TFeed HaVisFeed() {
    auto buffer = std::make_shared<TMemoryBuffer>();
    return [buffer](const char *bytes, qsizetype n) {
        buffer->Append(bytes, n);
        int64_t found = 0;
        // Tag ids are counted here, so a frame without any adds nothing.
        for (const QByteArray &frame : TakeHaVisFrames(*buffer))
            found += HaVisTagIds(frame).size();
        return found;
    };
}

const QByteArray &StreamOf(const std::string &protocol, const std::function<QByteArray(uint32_t)> &frame,
                           int64_t size) {
    static std::map<std::pair<std::string, int64_t>, QByteArray> streams;
    // The frame function is not part of the key, so one protocol name must always come with the
    // same function. References into a map stay valid when further streams are added.
    QByteArray &stream = streams[{protocol, size}];
    if (stream.isEmpty())
        stream = Stream(size, frame);
    return stream;
}

// state.range(0): MB of stream; state.range(1): bytes per read, 0 for all
// in one read.
void RunParser(benchmark::State &state, const std::string &protocol, const std::function<QByteArray(uint32_t)> &frame,
               const TMakeFeed &makeFeed) {
    // Fetched before the timed loop, so building the noise is not measured.
    const QByteArray &stream = StreamOf(protocol, frame, state.range(0) * MB);
    const qsizetype read = state.range(1) > 0 ? qsizetype(state.range(1)) : stream.size();
    int64_t found = 0;
    for (auto _ : state) {
        // A new parser for each pass, so bytes left over from the last one cannot reach the next.
        // Making it is part of the measured time.
        TFeed feed = makeFeed();
        // Reset so that the counter shows one pass and not the sum over all iterations.
        found = 0;
        // 10 MB in reads of 4,096 bytes makes 2,560 calls; the minimum shortens the last read when
        // the size does not divide evenly.
        for (qsizetype at = 0; at < stream.size(); at += read)
            found += feed(stream.constData() + at, std::min(read, stream.size() - at));
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["frames"] = double(found);
}

void Sizes(benchmark::internal::Benchmark *benchmark) {
    benchmark->Args({10, 4096})->Args({1, 0})->Args({4, 0})->Args({10, 0})->Unit(benchmark::kMillisecond);
}

// The name forms the function name and, as a string, the key of the stream cache, so it must be
// unique among the uses.
#define QOR_PARSER_BENCHMARK(name, frame, feed)                                                                        \
    void BM_Parse##name(benchmark::State &state) { RunParser(state, #name, frame, feed); }                            \
    BENCHMARK(BM_Parse##name)->Apply(Sizes)

QOR_PARSER_BENCHMARK(AmbRc3, AmbRc3Passing, AmbRc3Feed);
QOR_PARSER_BENCHMARK(AmbRc, AmbRcPassing, AmbRcFeed);
QOR_PARSER_BENCHMARK(Amb20, Amb20Passing, Amb20Feed);
QOR_PARSER_BENCHMARK(ILap, ILapPassing, ILapFeed);
QOR_PARSER_BENCHMARK(KyoshoLapZ, LapZPassing, LapZFeed);
QOR_PARSER_BENCHMARK(KyoshoIcTag, IcTagRecord, IcTagFeed);
QOR_PARSER_BENCHMARK(RfLapCounter, RfLapCounterPassing, RfLapCounterFeed);
QOR_PARSER_BENCHMARK(RobiLap, RobiLapPassing, RobiLapFeed);
// Must stand before the extra registration below, which uses the function defined here.
QOR_PARSER_BENCHMARK(GiroZ, GiroZRecord, GiroZFeed);
// A parser whose cost grows faster than its bytes shows in one large read.
BENCHMARK(BM_ParseGiroZ)->Args({100, 0})->Unit(benchmark::kMillisecond)->Iterations(2);
QOR_PARSER_BENCHMARK(HaVisRfid, HaVisAnswer, HaVisFeed);

} // namespace
