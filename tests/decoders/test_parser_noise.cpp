// Every protocol parser against megabytes of random noise with valid frames
// spliced in, the bytes each parser looks for (start, length and marker
// bytes) set right in front of many of them, the stream cut into reads of 1
// byte to 4 KB as a line delivers them. Each valid frame must arrive exactly
// once; whatever else the noise makes is a false passing, counted against
// what the protocol's format allows; and the parser never holds more than
// one frame's bytes between reads.
//
// What the formats allow (false passings per MB of random bytes):
// - AMBrc3/AMBrc4: none: a frame needs its CRC-16, and a passing its record
//   type besides.
// - AMBrc: none: a passing line needs a lead-in, its kind, five fields with a
//   decimal time and a line end within the longest line.
// - AMB20: none: "@", a transponder and a clock of ten digits and a line end
//   within 256 bytes (there is no checksum).
// - I-Lap: none: "@", TAB, a transponder and a decimal time field.
// - Kyosho LapZ: none: "#P", eight hexadecimal digits and "$".
// - Kyosho IC-Tag: about 80: the start byte and a length of 6 to 10 are the
//   whole format. A record that noise starts within its 9 bytes in front of a
//   real one swallows it, which nothing can tell from a real record: the 9
//   bytes of noise in front of a record start none.
// - RobiLap: about 0.0003: length, code, checksum and transponder range; the
//   bound is 1 in 10 MB.
// - GiroZ: none: a marker, an end word on the record's word boundaries within
//   the longest record (or, for a record the line cut short, a keep-alive or
//   marker word behind seven stamps), and six votes for one channel. A marker
//   word in the noise right in front of a record, or a record the line cut
//   short, opens a record that the real one ends: the real one is taken all
//   the same. A record's stamps in front of a stamp that looks like a marker
//   may give its passing first; the record then adds only what they lack.
// - Ha-VIS RFID: none: a frame needs its CRC-16, a good status and tag
//   records that fit.
// (RfLapCounter has no framing at all: every two bytes are a passing; see
// test_rflapcounter.cpp.)

#include "AmbRc3Simulator.h"
#include "AmbRcSimulator.h"
#include "Amb20Simulator.h"
#include "GiroZSimulator.h"
#include "HaVisRfidSimulator.h"
#include "ILapSimulator.h"
#include "KyoshoSimulator.h"
#include "RobiLapSimulator.h"

#include "common/LittleEndian.h"
#include "common/MemoryBuffer.h"
#include "decoders/Amb20Protocol.h"
#include "decoders/AmbRc3Protocol.h"
#include "decoders/AmbRcProtocol.h"
#include "decoders/ByteBuffers.h"
#include "decoders/GiroZProtocol.h"
#include "decoders/HaVisRfidProtocol.h"
#include "decoders/ILapProtocol.h"
#include "decoders/KyoshoProtocol.h"
#include "decoders/RobiLapProtocol.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double MB = 1024.0 * 1024.0;

// What one protocol's parser made of a stream.
class TNoiseRun {
public:
    virtual ~TNoiseRun() = default;
    virtual void Feed(const QByteArray &read) = 0;
    // The bytes the parser holds between reads.
    virtual int64_t Pending() const = 0;

    // How often each valid frame (by its number) arrived.
    std::map<uint32_t, int> arrived;
    // Passings and time records that no valid frame made.
    int64_t falsePassings = 0;
    int64_t falseTimeRecords = 0;

protected:
    void Valid(uint32_t n) { ++arrived[n]; }
};

using TFrameMaker = std::function<QByteArray(uint32_t n)>;

struct TNoiseCase {
    const char *protocol;
    // The n-th valid frame (n from 1).
    TFrameMaker frame;
    // Bytes set right in front of frames: what the parser looks for.
    std::vector<QByteArray> hardBytes;
    std::function<std::unique_ptr<TNoiseRun>()> run;
    int64_t noiseBytes = 8 << 20;
    // The most false passings per MB of noise.
    double falsePerMb = 0;
    // The most bytes held between reads.
    int64_t pendingCap = 0;
    // Makes the noise right in front of a frame (hard bytes included)
    // harmless where the format cannot tell a frame that noise starts from a
    // real one; none: all noise as it comes.
    std::function<void(QByteArray &noise)> guard;
};

struct TSplicedStream {
    QByteArray bytes;
    uint32_t frames = 0;
    int64_t noise = 0;
};

QByteArray RandomBytes(std::mt19937 &random, int n) {
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; i += 4) {
        const uint32_t value = random();
        for (int k = 0; k < 4 && i + k < n; ++k)
            bytes[i + k] = char(value >> (8 * k));
    }
    return bytes;
}

// Noise in gaps of 64 bytes to 4 KB, a frame after each gap, two gaps in
// three ending in one or two of the hard bytes.
TSplicedStream Splice(const TNoiseCase &c, uint32_t seed) {
    std::mt19937 random(seed);
    TSplicedStream stream;
    stream.bytes.reserve(qsizetype(c.noiseBytes + c.noiseBytes / 8));
    while (stream.noise < c.noiseBytes) {
        QByteArray gap = RandomBytes(random, int(64 + random() % 4032));
        for (int hard = int(random() % 3); hard > 0 && !c.hardBytes.empty(); --hard)
            gap += c.hardBytes[random() % c.hardBytes.size()];
        if (c.guard)
            c.guard(gap);
        stream.noise += gap.size();
        stream.bytes += gap;
        stream.bytes += c.frame(++stream.frames);
    }
    return stream;
}

// What went wrong with the valid frames, for the failure message.
std::string Misses(const std::map<uint32_t, int> &arrived, uint32_t frames, int64_t &unknown) {
    std::ostringstream text;
    int shown = 0;
    unknown = 0;
    for (uint32_t n = 1; n <= frames; ++n) {
        const auto found = arrived.find(n);
        const int times = found == arrived.end() ? 0 : found->second;
        if (times != 1 && shown++ < 10)
            text << " frame " << n << " arrived " << times << " times;";
    }
    for (const auto &[n, times] : arrived) {
        if (n < 1 || n > frames)
            unknown += times;
    }
    return text.str();
}

void RunNoiseCase(const TNoiseCase &c, uint32_t seed) {
    const TSplicedStream stream = Splice(c, seed);
    std::unique_ptr<TNoiseRun> run = c.run();
    std::mt19937 random(seed ^ 0x5EEDu);
    int64_t mostPending = 0;
    for (qsizetype at = 0; at < stream.bytes.size();) {
        const qsizetype n = random() % 5 == 0 ? qsizetype(65 + random() % 4032) : qsizetype(1 + random() % 64);
        run->Feed(stream.bytes.mid(at, n));
        at += n;
        mostPending = std::max(mostPending, run->Pending());
    }
    int64_t unknown = 0;
    const std::string misses = Misses(run->arrived, stream.frames, unknown);
    EXPECT_TRUE(misses.empty()) << c.protocol << ", " << stream.frames << " frames:" << misses;
    const int64_t falsePassings = run->falsePassings + unknown;
    ::testing::Test::RecordProperty("false_passings", std::to_string(falsePassings));
    const double allowed = c.falsePerMb * double(stream.noise) / MB;
    EXPECT_LE(double(falsePassings), allowed)
        << c.protocol << ": " << falsePassings << " false passings in " << double(stream.noise) / MB << " MB";
    EXPECT_EQ(run->falseTimeRecords, 0) << c.protocol;
    EXPECT_LE(mostPending, c.pendingCap) << c.protocol;
}

QByteArray Le(uint32_t value, int width) {
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char(value >> (8 * i)));
    return bytes;
}

// ---- the protocols ---------------------------------------------------------------------

// AMBrc3/AMBrc4: passing n carries the passing number n and transponder
// 5000000 + n.
class TAmbRc3Run final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        m_buffer.Append(read.constData(), read.size());
        for (const QByteArray &frame : TakeAmbRc3Frames(m_buffer)) {
            if (m_record.Read(frame) != TDataRecord::TRead::Record)
                continue;
            if (m_record.RecordType() == AmbRc3::RecordTime)
                ++falseTimeRecords;
            if (m_record.RecordType() != AmbRc3::RecordPassing)
                continue;
            const uint32_t n = m_record.CardinalOf(AmbRc3::TagPassingNumber);
            if (m_record.CardinalOf(AmbRc3::TagTransponder) == 5000000 + n)
                Valid(n);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_buffer.GetSize(); }

private:
    TMemoryBuffer m_buffer;
    TDataRecord m_record;
};

// AMBrc: passing n carries the passing number n and transponder 7000000 + n.
class TAmbRcRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        m_buffer.append(read);
        QByteArray line;
        while (TakeAmbRcLine(m_buffer, line)) {
            if (AmbRcLineKind(line) != AmbRc::KindPassing || line.size() <= AmbRc::MaxShortPassingLine)
                continue;
            const std::optional<TAmbRc_Passing> passing = ParseAmbRcPassing(line);
            if (!passing)
                continue;
            // Entered also with a wrong CRC (the entry's IgnoreWrongCRC).
            const uint32_t n = passing->Passing.SeqNr.value_or(0);
            if (passing->CrcMatches && passing->Passing.TxNr == QString::number(7000000 + n))
                Valid(n);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

// AMB20: line n has transponder 1 + n % 99 and the clock at 70 n ms.
QByteArray Amb20Frame(uint32_t n) {
    const uint32_t cs = 7 * n;
    const QByteArray clock = QByteArray::number(cs / 360000).rightJustified(2, '0') +
                             QByteArray::number(cs / 6000 % 60).rightJustified(2, '0') +
                             QByteArray::number(cs / 100 % 60).rightJustified(2, '0') +
                             QByteArray::number(cs % 100).rightJustified(2, '0');
    return TAmb20Simulator::Passing(QByteArray::number(1 + n % 99).rightJustified(2, '0'), clock, 5);
}

class TAmb20Run final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        for (const TAmb20_Line &line : m_parser.Feed(read)) {
            if (line.KeepAlive)
                continue;
            const auto n = uint32_t(line.DecoderTime / 70);
            if (line.DecoderTime % 70 == 0 && n > 0 &&
                line.TxNr == QString::number(1 + n % 99).rightJustified(2, u'0'))
                Valid(n);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_parser.Pending(); }

private:
    TAmb20_Parser m_parser;
};

// I-Lap: passing n has transponder 3000000 + n at 1.5 s.
class TILapRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        for (const TILap_Line &line : m_parser.Feed(read)) {
            if (line.Kind != TILap_Line::Passing)
                continue;
            bool ok = false;
            const uint32_t tx = line.TxNr.toUInt(&ok);
            if (ok && tx > 3000000 && line.DecoderTime == 1500)
                Valid(tx - 3000000);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_parser.Pending(); }

private:
    TILap_Parser m_parser;
};

// Kyosho LapZ: passing n has transponder 1 + n % 255 at n ms.
class TLapZRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        for (const TLapZ_Frame &frame : m_parser.Feed(read)) {
            if (frame.Kind != 'P' || frame.Transponder <= 0)
                continue;
            const auto n = uint32_t(frame.DecoderTime);
            if (n > 0 && frame.Transponder == int32_t(1 + n % 255))
                Valid(n);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_parser.Pending(); }

private:
    TLapZ_Parser m_parser;
};

// Kyosho IC-Tag: record n carries transponder 0xC0000000 + n.
class TIcTagRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        for (const TIcTag_Event &event : m_parser.Feed(read, true)) {
            if (event.Kind != TIcTag_Event::Record)
                continue;
            if ((event.Transponder & 0xFFF00000u) == 0xC0000000u)
                Valid(event.Transponder & 0xFFFFFu);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_parser.Pending(); }

private:
    TIcTag_Parser m_parser;
};

// RobiLap: passing n has transponder 0x800000 + n at 100 n ms.
class TRobiLapRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        m_buffer.Append(read.constData(), read.size());
        for (const QByteArray &frame : TRobiLap_Parser::TakeFrames(m_buffer)) {
            const std::optional<TDecoder_Passing> passing = RobiLap::DecodePassing(frame);
            if (!passing)
                continue;
            const uint32_t tx = passing->TxNr.toUInt();
            const uint32_t n = tx & 0x7FFFFF;
            if ((tx & 0x800000) && passing->DecoderTime == int64_t(n) * 100)
                Valid(n);
            else
                ++falsePassings;
        }
    }
    int64_t Pending() const override { return m_buffer.Count(); }

private:
    TByteBuffer m_buffer;
};

// GiroZ: record n pulses on channel 1 + n % 24, carries n in the bytes the
// program does not read, and every third one ends with a stamp 0x44xx, whose
// high byte and the end word hold 44 44 at an odd offset.
int GiroZChannel(uint32_t n) {
    return int(1 + n % 24);
}

QByteArray GiroZFrame(uint32_t n) {
    const int channel = GiroZChannel(n);
    const int period = GiroZSimulator::PeriodOfChannel(channel);
    const int count = int(7 + n % 8);
    // (A last stamp 0x4444 would be the end word itself.)
    const uint16_t last = uint16_t(0x4400 | (n * 13 % 256 == 0x44 ? 0x45 : n * 13 % 256));
    const uint16_t first = n % 3 == 0 ? uint16_t(last - (count - 1) * period) : uint16_t(n * 7919);
    return GiroZSimulator::PulseRecord(GiroZSimulator::Pulses(first, period, count),
                                       QByteArray(1, '\0') + Le(n, 3));
}

class TGiroZRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        m_parser.Append(read.constData(), read.size());
        for (const TGiroZ_Record &record : m_parser.Take().records) {
            const std::vector<int> &channels = record.channels;
            const QByteArray bytes(reinterpret_cast<const char *>(record.bytes.data()), qsizetype(record.bytes.size()));
            const uint32_t n = uint32_t(ReadLittleEndian(record.bytes.data(), int64_t(record.bytes.size()), 3, 3));
            // The record, or its stamps in front of a stamp that looks like a
            // marker, which gave its passing first.
            if (n > 0 && GiroZFrame(n).left(GiroZRecordBytes).startsWith(bytes) &&
                std::count(channels.begin(), channels.end(), GiroZChannel(n)) == 1) {
                Valid(n);
                falsePassings += int64_t(channels.size()) - 1;
            } else {
                falsePassings += int64_t(channels.size());
            }
        }
    }
    int64_t Pending() const override { return m_parser.Count(); }

private:
    TGiroZ_Parser m_parser;
};

// Ha-VIS RFID: answer n reports the tag EE 01 and n (4 bytes).
class THaVisRun final : public TNoiseRun {
public:
    void Feed(const QByteArray &read) override {
        m_buffer.Append(read.constData(), read.size());
        for (const QByteArray &frame : TakeHaVisFrames(m_buffer)) {
            if (HaVisStatus(frame) != 0)
                continue;
            for (const QString &tag : HaVisTagIds(frame)) {
                const QByteArray id = QByteArray::fromHex(tag.toLatin1());
                if (id.size() == 6 && id.startsWith("\xEE\x01"))
                    Valid(ReadLittleEndian(reinterpret_cast<const uint8_t *>(id.constData()), 6, 2, 4));
                else
                    ++falsePassings;
            }
        }
    }
    int64_t Pending() const override { return m_buffer.GetSize(); }

private:
    TMemoryBuffer m_buffer;
};

template <class TRun>
std::function<std::unique_ptr<TNoiseRun>()> Make() {
    return [] { return std::make_unique<TRun>(); };
}

std::vector<QByteArray> HexByteList(std::initializer_list<const char *> texts) {
    std::vector<QByteArray> bytes;
    for (const char *text : texts)
        bytes.push_back(QByteArray::fromHex(text));
    return bytes;
}

// Replaces the bytes in the last n of noise that start a frame which could
// swallow the one behind.
void ClearTail(QByteArray &noise, int n, const std::function<bool(const char *at, qsizetype left)> &starts) {
    for (qsizetype i = std::max<qsizetype>(0, noise.size() - n); i < noise.size(); ++i) {
        if (starts(noise.constData() + i, noise.size() - i))
            noise[i] = '\x5A';
    }
}

std::vector<TNoiseCase> NoiseCases() {
    std::vector<TNoiseCase> cases;

    TNoiseCase ambRc3;
    ambRc3.protocol = "AMBrc3";
    ambRc3.frame = [](uint32_t n) { return AmbRc3SimPassingFrame({n, 5000000 + n, int64_t(n) * 1000}); };
    ambRc3.hardBytes = HexByteList({"8E", "8F", "8D", "8D8E", "8E0000", "8E0210", "8F8F"});
    // A frame cut off by the next one.
    ambRc3.hardBytes.push_back(AmbRc3SimPassingFrame({1, 2, 3}).left(12));
    ambRc3.run = Make<TAmbRc3Run>();
    ambRc3.pendingCap = AmbRc3::MaxFrameBytes;
    cases.push_back(ambRc3);

    TNoiseCase ambRc;
    ambRc.protocol = "AMBrc";
    ambRc.frame = [](uint32_t n) {
        TAmbRcSimPassing p;
        p.Number = n;
        p.Transponder = QByteArray::number(7000000 + n);
        return AmbRcSimPassingLine(p);
    };
    ambRc.hardBytes = HexByteList({"01", "40", "23", "24", "0D", "0A", "0D0A", "09", "78", "0140", "0123", "0D0D"});
    ambRc.run = Make<TAmbRcRun>();
    ambRc.pendingCap = AmbRc::MaxLineBytes;
    cases.push_back(ambRc);

    TNoiseCase amb20;
    amb20.protocol = "AMB20";
    amb20.frame = Amb20Frame;
    amb20.hardBytes = {"@", "\r", "\n", "\r\n", "@0", "@12", "@@", "@1234"};
    amb20.run = Make<TAmb20Run>();
    amb20.pendingCap = TAmb20_Parser::MaxLineLength + 2;
    cases.push_back(amb20);

    TNoiseCase iLap;
    iLap.protocol = "I-Lap";
    iLap.frame = [](uint32_t n) { return TILapSimulator::Passing(QByteArray::number(3000000 + n), "1.5"); };
    iLap.hardBytes = {"@", "\t", "@\t", "%", "%\t", "\r", "\n", "\x01", "\x01@"};
    iLap.run = Make<TILapRun>();
    iLap.pendingCap = TILap_Parser::MaxLineLength;
    cases.push_back(iLap);

    TNoiseCase lapZ;
    lapZ.protocol = "Kyosho LapZ";
    lapZ.frame = [](uint32_t n) { return TLapZSimulator::Passing(int(1 + n % 255), n); };
    lapZ.hardBytes = {"#", "$", "#P", "#U", "#P1", QByteArray(1, '\0'), "P", "$#"};
    lapZ.run = Make<TLapZRun>();
    lapZ.pendingCap = TLapZ_Parser::MaxFrameLength + 1;
    cases.push_back(lapZ);

    TNoiseCase icTag;
    icTag.protocol = "Kyosho IC-Tag";
    icTag.frame = [](uint32_t n) { return TIcTagSimulator::Record(0xC0000000u | n); };
    icTag.hardBytes = HexByteList({"5F", "A3", "A300", "A3FF", "06", "0A", "5F5F", "A35F"});
    icTag.guard = [](QByteArray &noise) {
        ClearTail(noise, TIcTag_Parser::MaxRecordLength - 1, [](const char *at, qsizetype left) {
            return left >= 2 && uint8_t(at[0]) == TIcTag_Parser::RecordStart &&
                   uint8_t(at[1]) >= TIcTag_Parser::MinRecordLength && uint8_t(at[1]) <= TIcTag_Parser::MaxRecordLength;
        });
    };
    icTag.run = Make<TIcTagRun>();
    icTag.falsePerMb = 100;
    icTag.pendingCap = TIcTag_Parser::MaxRecordLength;
    cases.push_back(icTag);

    TNoiseCase robiLap;
    robiLap.protocol = "RobiLap";
    robiLap.frame = [](uint32_t n) { return RobiLapFrames::Passing(0x800000 | n, n * 100, 5, 60); };
    robiLap.hardBytes = HexByteList({"04", "0B", "0D", "23", "0D84", "0DFF84", "0B0083", "040081", "2300", "23E5"});
    robiLap.run = Make<TRobiLapRun>();
    robiLap.noiseBytes = 20 << 20;
    robiLap.falsePerMb = 0.1;
    robiLap.pendingCap = TRobiLap_Parser::MaxPendingBytes;
    cases.push_back(robiLap);

    TNoiseCase giroZ;
    giroZ.protocol = "GiroZ";
    giroZ.frame = GiroZFrame;
    giroZ.hardBytes = HexByteList({"33", "11", "44", "4444", "3311", "1133", "444433", "3333", "1111",
                                   // A record the line cut short.
                                   "3333000000002b7e598d87"});
    giroZ.run = Make<TGiroZRun>();
    giroZ.pendingCap = GiroZMaxRecordBytes + 1;
    cases.push_back(giroZ);

    TNoiseCase haVis;
    haVis.protocol = "Ha-VIS RFID";
    haVis.frame = [](uint32_t n) {
        return THaVisRfidSimulator::InventoryAnswer({QByteArray("\xEE\x01", 2) + Le(n, 4)});
    };
    haVis.hardBytes = HexByteList({"02", "0200", "02000A", "022000", "02FFFF", "020007", "0202"});
    haVis.run = Make<THaVisRun>();
    haVis.pendingCap = HaVisMaxFrameBytes;
    cases.push_back(haVis);

    return cases;
}

void PrintTo(const TNoiseCase &c, std::ostream *out) {
    *out << c.protocol;
}

class ParserNoise : public ::testing::TestWithParam<TNoiseCase> {};

TEST_P(ParserNoise, EveryFrameArrivesOnceAndNoiseStaysWithinTheFormatsBound) {
    RunNoiseCase(GetParam(), 20260301);
}

INSTANTIATE_TEST_SUITE_P(Protocols, ParserNoise, ::testing::ValuesIn(NoiseCases()),
                         [](const ::testing::TestParamInfo<TNoiseCase> &info) {
                             std::string name;
                             for (const char *c = info.param.protocol; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             }
                             return name;
                         });

} // namespace
