#pragma once
// A GiroZ decoder's line as a track gives it, and the check of what the
// parser made of it.
//
// Cars on their channels pass the line every lap; the device sends a pulse
// record per passing (two transmitters in one record where two cars pass
// together), keep-alives every half second between records, and now and
// then a burst of noise. A share of the records is cut at any length (odd
// or even, with or without the end word behind the bytes that came); after
// a cut record the same car comes again at any gap from 0.1 s to 40 s, or a
// record (the same car's or another's) comes right behind it and the line
// falls quiet inside that one. The bytes reach the program in reads of one
// byte to several records; a serial adapter may pause inside a record, or
// hand its bytes over slowly.
//
// The line knows every true passing from what it sent, not from the decoding
// under test: each interval between two pulses of one car that the line
// carries byte for byte in the words read as a record is a vote of the car's
// channel (its periods lie well inside the channel's band), and a car with
// six votes passed. A whole record is read up to its end word, a cut one up
// to the bytes that came (as if its end word followed them), each on its
// first 49 bytes. The run feeds the parser as the decoder does (Take after
// every read, Quiet once the line was quiet for QuietMs with a record open)
// and holds each passing against them:
// - a whole record gives each of its channels once, timed within its bytes,
//   by the Take of the read that brought its last byte;
// - a cut record gives each of its channels once, timed by its last byte
//   (one of odd length with a record right behind it: or by that record's
//   first byte, which with its last one is byte for byte a stamp), within
//   100 ms of the line showing the cut: the next keep-alive or record header
//   (six bytes) has come, or the line was quiet for QuietMs;
// - any other passing is false, unless the generator's own bytes from the
//   marker of a cut record it sent up to the next end word on that record's
//   word boundaries, read as one whole record, give that channel, and the
//   passing is timed by the read that brought that end word: byte for byte
//   a whole record of two transmitters; or, where the line fell quiet behind
//   a cut record and the next one was cut too, the bytes of both read as
//   one cut record give it; or, where a record came right behind a cut one,
//   the bytes from the cut one's marker up to a quiet line inside that
//   record (or up to its end, where it was cut too), read as one cut record,
//   give it, timed by the read in front of that point. The test bounds how
//   many it excuses, per cut record, and each other allowance by the cut
//   records it stems from.
//
// Qt-free, so that a tool can run the same line against another build of
// the parser.

#include "decoders/GiroZProtocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace GiroZTrack {

using TBytes = std::vector<uint8_t>;

// What a scenario's line holds.
struct TTrackOptions {
    const char *name = "";
    uint32_t seed = 1;
    int records = 40000;
    int minCars = 1;
    int maxCars = 10;
    // Share of the records cut (0 to 0.25).
    double cutShare = 0.1;
    // Share of the keep-alive slots with a burst of noise in front.
    double noiseShare = 0.0;
    // Share of the records the adapter pauses inside (up to 1 s), and of
    // those whose bytes come 10 to 60 ms apart.
    double pauseShare = 0.0;
    double slowShare = 0.0;
    // Share of the records the line pauses inside for 50 to 300 ms right in
    // front of a byte, the first byte of a stamp 0x3333 or 0x1111 (or of the
    // bytes 33 33 or 11 11 across two stamps) where the record holds one.
    double markerPauseShare = 0.0;
    // Share of the records with a stamp 0x3333 or 0x1111, or the bytes 33 33
    // or 11 11 across two stamps, at any stamp.
    double markerStampShare = 0.0;
    // Share of the records whose bytes behind the marker are not zero.
    double randomHeaderShare = 0.0;
    // Share of the cut records behind which the same car comes again, at a
    // gap from 0.1 s to 40 s.
    double againShare = 0.5;
    // Share of the cut records right behind which a record comes at once
    // (the same car's or, on a line of several cars, as often another's),
    // the bytes behind its marker not zero, the line quiet inside it in front
    // of any byte for longer than QuietMs.
    double quietBehindCutShare = 0.0;
    // Keep-alives between records (every 500 ms) or silence.
    bool keepAlives = true;
    // The largest read.
    int maxRead = 256;
    // What the test allows on this line, each bound for its reason:
    // - cutMissedBound: passings lost or late of cut records whose bytes
    //   hold 11 11, 33 33 or 44 44 after the marker (a cut record whose last bytes
    //   are a stamp 0x1111 and four more reads, byte for byte, as one cut in
    //   front of a keep-alive); no other cut passing may be lost or late;
    // - falseBound: false passings timed from a cut record's first byte up
    //   to the end of the record behind it (the line quiet inside that one
    //   reads the cut record across it); none elsewhere;
    // - excusedPerMille, per 1,000 cut records: passings that the bytes from
    //   a cut record's marker across the record behind it give, read as one
    //   record (byte for byte a whole record of two transmitters);
    // - quietExcusedPerMille, per 1,000 cut records with a record right
    //   behind them: passings that the bytes from the cut record's marker up
    //   to a quiet line inside the record behind give, read as one record cut
    //   there (byte for byte a record the line paused inside). Only where the
    //   record behind is the same car's and holds too few pulses for a
    //   passing of its own (one in twenty holds two to six, or it was cut
    //   short), and the cut one's pulses make up the rest.
    int cutMissedBound = 0;
    int falseBound = 0;
    int excusedPerMille = 1;
    int quietExcusedPerMille = 0;
};

// The decoder's quiet time at 9600 baud, and how late its thread may see it.
constexpr int64_t QuietMs = 52;
constexpr int64_t QuietPollMs = 20;
// How late a cut record's passing may come behind the line showing the cut.
constexpr int64_t CutLateMs = 100;

struct TTrueRecord {
    bool cut = false;
    // A cut record: the channels of the bytes from its marker up to the first
    // end word on its word boundaries within the longest record, read as one
    // whole record (the next record's end word, by the bytes sent), and the
    // time the read bringing that end word came (-1: none).
    std::vector<int> acrossChannels;
    int64_t acrossMs = -1;
    // A cut record with the line quiet behind it and a cut record right
    // behind that: the channels of the bytes of both read as one record cut
    // where the second one's bytes end, and when its last byte came (-1:
    // none). A record paused in front of a stamp 0x3333 and then cut comes
    // byte for byte and read for read so.
    std::vector<int> pausedChannels;
    int64_t pausedMs = -1;
    // A cut record with a record right behind it: for each quiet line
    // inside that one, and for its end where it was cut too, when the last
    // byte in front of it came, and the channels of the bytes from the cut
    // record's marker up to it, read as one record cut there (byte for byte
    // a record the line paused inside, then went on or cut).
    struct TQuietReading {
        int64_t ms;
        std::vector<int> channels;
    };
    std::vector<TQuietReading> quietReadings;
    int64_t from = 0;  // stream position of its marker
    int64_t to = 0;    // behind its last byte
    int64_t firstMs = 0;
    int64_t lastMs = 0;
    // The latest time its passings may carry: its last byte's, but for a cut
    // record of odd length with a record right behind it, whose last byte
    // and the next record's first one are byte for byte a stamp of a cut
    // record of even length: the time of that byte, should the line fall
    // quiet behind it.
    int64_t timedByMs = 0;
    int64_t shownMs = 0;  // cut: when the line shows the cut
    // A cut record whose bytes after its marker hold 11 11, 33 33 or 44 44 (a
    // stamp 0x1111 or 0x3333, those bytes across two stamps, or an end word
    // behind a cut of odd length): byte for byte, the line may hold a
    // keep-alive, a record or a record's end there, and a cut in front of
    // it. Its passings may be lost or late.
    bool markerInside = false;
    std::vector<int> channels;
};

struct TRead {
    int64_t to = 0;  // stream position behind its last byte
    int64_t timeMs = 0;
};

struct TLine {
    TBytes stream;
    std::vector<TRead> reads;
    std::vector<TTrueRecord> records;
};

inline void AppendWord(TBytes &bytes, uint16_t word) {
    bytes.push_back(uint8_t(word & 0xFF));
    bytes.push_back(uint8_t(word >> 8));
}

inline int PeriodOf(int channel) {
    return int(std::lround(std::exp((346.0 - channel) / 41.5)));
}

// A pulse the generator put on the line: where its stamp lies in the
// stream, which record (its serial) and car sent it, and its place among
// that car's pulses in the record.
struct TPulse {
    int64_t at = 0;
    int64_t record = 0;
    int channel = 0;
    int seq = 0;
    uint16_t stamp = 0;
};

// The pulse periods lie inside their channel's band of interval sums, well
// off its edges, and two of them add up past the window: so each interval
// between two pulses of a car votes for its channel and nothing else does.
// The track's jitter around a period.
constexpr int PeriodJitter = 3;

class TLineBuilder {
public:
    explicit TLineBuilder(const TTrackOptions &options) : m_options(options), m_random(options.seed) {}

    TLine Build() {
        std::uniform_int_distribution<int> carCount(m_options.minCars, m_options.maxCars);
        const int cars = carCount(m_random);
        std::vector<int> channels;
        for (int c = 1; c <= GiroZChannels; ++c)
            channels.push_back(c);
        std::shuffle(channels.begin(), channels.end(), m_random);
        struct TCar {
            int channel;
            int64_t lapMs;
            int64_t nextMs;
        };
        std::vector<TCar> field;
        for (int i = 0; i < cars; ++i) {
            const int64_t lap = 8000 + int64_t(m_random() % 32001);
            field.push_back({channels[size_t(i)], lap, 1000 + int64_t(m_random() % uint32_t(lap))});
        }
        // The same car again behind a cut record: (time, channel).
        std::multimap<int64_t, int> again;
        int64_t nextKeepAlive = 500;
        while (int(m_line.records.size()) < m_options.records) {
            auto car = std::min_element(field.begin(), field.end(),
                                        [](const TCar &a, const TCar &b) { return a.nextMs < b.nextMs; });
            int64_t passMs = car->nextMs;
            int channel = car->channel;
            bool isAgain = false;
            if (!again.empty() && again.begin()->first < passMs) {
                passMs = again.begin()->first;
                channel = again.begin()->second;
                again.erase(again.begin());
                isAgain = true;
            }
            // Keep-alives (and noise) up to the passing.
            while (nextKeepAlive < passMs) {
                if (nextKeepAlive >= m_lineFreeMs) {
                    // Noise on a quiet line, in front of a keep-alive.
                    if (nextKeepAlive - 100 >= m_lineFreeMs + 2 * QuietMs && Chance(m_options.noiseShare)) {
                        TBytes noise(size_t(1 + m_random() % 64));
                        for (uint8_t &b : noise)
                            b = uint8_t(m_random());
                        Send(noise, nextKeepAlive - 100, nullptr);
                    }
                    if (m_options.keepAlives) {
                        TBytes keepAlive;
                        AppendWord(keepAlive, GiroZKeepAliveMarker);
                        keepAlive.insert(keepAlive.end(), {0x01, 0x02, 0x03, 0x04});
                        Send(keepAlive, nextKeepAlive, nullptr);
                    }
                }
                nextKeepAlive += 500;
            }
            if (!isAgain)
                car->nextMs += car->lapMs - 300 + int64_t(m_random() % 601);
            passMs = std::max(passMs, m_lineFreeMs + 1);
            // A second car passing together: one record of both, or two
            // records back to back.
            std::vector<int> inRecord = {channel};
            bool backToBack = false;
            int backChannel = 0;
            if (cars > 1 && !isAgain && Chance(0.06)) {
                int other = channel;
                while (other == channel)
                    other = field[m_random() % field.size()].channel;
                if (Chance(0.5))
                    inRecord.push_back(other);
                else {
                    backToBack = true;
                    backChannel = other;
                }
            }
            const bool cut =
                SendRecord(inRecord, passMs, backToBack ? std::vector<int>{backChannel} : std::vector<int>());
            if (cut && m_options.quietBehindCutShare > 0 && Chance(m_options.quietBehindCutShare)) {
                // At once behind it, no keep-alive between: the same car or
                // another, the line quiet inside its record.
                int behind = channel;
                if (cars > 1 && Chance(0.5)) {
                    while (behind == channel)
                        behind = field[m_random() % field.size()].channel;
                }
                SendRecord({behind}, m_lineFreeMs, {}, true);
            } else if (cut && Chance(m_options.againShare)) {
                // Gaps from 0.1 s to 40 s, as many short as long.
                const double gap = 100.0 * std::pow(400.0, double(m_random() % 10000) / 10000.0);
                again.emplace(passMs + int64_t(gap), channel);
            }
        }
        // The shown time of each cut record: the next byte, or the quiet
        // line.
        for (TTrueRecord &record : m_line.records) {
            if (!record.cut)
                continue;
            Across(record);
            const size_t index = size_t(&record - m_line.records.data());
            if (index + 1 < m_line.records.size()) {
                const TTrueRecord &next = m_line.records[index + 1];
                if (next.cut && next.from == record.to && next.firstMs - record.lastMs >= QuietMs) {
                    record.pausedChannels = PulseChannels(record.from, next.to);
                    record.pausedMs = next.lastMs;
                }
            }
            if (index + 1 < m_line.records.size() && m_line.records[index + 1].from == record.to) {
                QuietReadings(record, m_line.records[index + 1]);
                if ((record.to - record.from) % 2 == 1)
                    record.timedByMs = TimeOfByte(record.to);
            }
            record.shownMs = record.lastMs + QuietMs;
            if (record.to + GiroZKeepAliveBytes <= int64_t(m_line.stream.size()))
                record.shownMs = std::min(record.shownMs, TimeOfByte(record.to + GiroZKeepAliveBytes - 1));
        }
        return std::move(m_line);
    }

private:
    // The quiet lines inside the record right behind a cut one (the reads
    // that end there with a gap of more than QuietMs or nothing behind
    // them), and that record's end where it was cut too.
    void QuietReadings(TTrueRecord &record, const TTrueRecord &next) {
        const auto first = std::upper_bound(m_line.reads.begin(), m_line.reads.end(), record.to,
                                            [](int64_t pos, const TRead &r) { return pos < r.to; });
        for (auto read = first; read != m_line.reads.end() && read->to <= next.to; ++read) {
            const auto after = std::next(read);
            if ((next.cut && read->to == next.to) || after == m_line.reads.end() ||
                after->timeMs - read->timeMs > QuietMs)
                record.quietReadings.push_back(
                    {read->timeMs, NoneHolds(PulseChannels(record.from, read->to), record.from, read->to)});
        }
    }

    // Of those channels, the ones no record sent from..to holds: a passing of
    // one that does is that record's, and a second one of it no reading
    // excuses.
    std::vector<int> NoneHolds(std::vector<int> channels, int64_t from, int64_t to) const {
        auto record = std::upper_bound(m_line.records.begin(), m_line.records.end(), from,
                                       [](int64_t pos, const TTrueRecord &r) { return pos < r.to; });
        for (; record != m_line.records.end() && record->from < to; ++record) {
            for (const int channel : record->channels)
                channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
        }
        return channels;
    }

    // The bytes sent from a cut record's marker up to the first end word on
    // its word boundaries, read as one whole record.
    void Across(TTrueRecord &record) {
        const TBytes &s = m_line.stream;
        for (int64_t e = record.from + GiroZFirstStampOffset;
             e + 2 <= int64_t(s.size()) && e + 2 - record.from <= GiroZMaxRecordBytes; e += 2) {
            if (s[size_t(e)] != 0x44 || s[size_t(e + 1)] != 0x44)
                continue;
            record.acrossChannels = NoneHolds(PulseChannels(record.from, e), record.from, e + 2);
            record.acrossMs = TimeOfByte(e + 1);
            return;
        }
    }

    // The channels of the pulses the line holds byte for byte in the words of
    // a record read from its marker at from up to stream position to (the
    // kept bytes only): each two neighbouring words that are neighbouring
    // pulses of one car in one record are an interval of its channel, a vote.
    std::vector<int> PulseChannels(int64_t from, int64_t to) const {
        const int64_t end = std::min({to, from + int64_t(GiroZRecordBytes), int64_t(m_line.stream.size())});
        std::array<int, GiroZChannels + 1> votes{};
        const TPulse *before = nullptr;
        for (int64_t w = from + GiroZFirstStampOffset; w + 2 <= end; w += 2) {
            const TPulse *pulse = PulseAt(w);
            if (pulse && before && pulse->record == before->record && pulse->channel == before->channel &&
                pulse->seq == before->seq + 1)
                ++votes[size_t(pulse->channel)];
            before = pulse;
        }
        std::vector<int> channels;
        for (int c = 1; c <= GiroZChannels; ++c)
            if (votes[size_t(c)] >= GiroZMinVotes)
                channels.push_back(c);
        return channels;
    }

    // The pulse whose stamp the line holds at that position, byte for byte.
    const TPulse *PulseAt(int64_t at) const {
        const auto it = std::lower_bound(m_pulses.begin(), m_pulses.end(), at,
                                         [](const TPulse &p, int64_t pos) { return p.at < pos; });
        if (it == m_pulses.end() || it->at != at || at + 2 > int64_t(m_line.stream.size()))
            return nullptr;
        const uint16_t onLine = uint16_t(m_line.stream[size_t(at)] | (m_line.stream[size_t(at + 1)] << 8));
        return onLine == it->stamp ? &*it : nullptr;
    }

    // The pulses of a record sent from that stream position whose stamps lie
    // inside the bytes sent (size of them).
    void NotePulses(const std::vector<TPulse> &pulses, int64_t from, size_t size) {
        for (TPulse pulse : pulses) {
            if (pulse.at + 2 > int64_t(size))
                break;
            pulse.at += from;
            m_pulses.push_back(pulse);
        }
    }

    bool Chance(double share) { return double(m_random() % 1000000) < share * 1000000.0; }

    int64_t TimeOfByte(int64_t at) const {
        const auto read = std::upper_bound(m_line.reads.begin(), m_line.reads.end(), at,
                                           [](int64_t pos, const TRead &r) { return pos < r.to; });
        return read == m_line.reads.end() ? m_line.reads.back().timeMs : read->timeMs;
    }

    // A record of the cars: each one's pulses, a pause between them; pulses
    // gets each stamp's place in the record.
    TBytes MakeRecord(const std::vector<int> &cars, std::vector<TPulse> &pulses, bool randomHeader = false) {
        std::vector<uint16_t> stamps;
        pulses.clear();
        const int64_t serial = ++m_records;
        uint16_t stamp = uint16_t(m_random());
        for (const int channel : cars) {
            int count;
            const uint32_t pick = m_random() % 20;
            if (cars.size() > 1)
                count = int(7 + m_random() % 4);
            else if (pick == 0)
                count = int(2 + m_random() % 5);  // too few for a passing
            else if (pick == 1)
                count = int(22 + m_random() % 19);  // longer than the kept bytes
            else
                count = int(7 + m_random() % 15);
            for (int i = 0; i < count; ++i) {
                pulses.push_back({GiroZFirstStampOffset + 2 * int64_t(stamps.size()), serial, channel, i, 0});
                stamps.push_back(stamp == GiroZEndMarker ? uint16_t(stamp + 1) : stamp);
                stamp = uint16_t(stamp + PeriodOf(channel) - PeriodJitter + int(m_random() % (2 * PeriodJitter + 1)));
            }
            stamp = uint16_t(stamp + 5000 + int(m_random() % 20000));
        }
        if (!stamps.empty() && m_options.markerStampShare > 0 && Chance(m_options.markerStampShare)) {
            // A stamp 0x3333 or 0x1111, or its two bytes across two stamps:
            // all stamps shifted alike, so the intervals stay.
            const size_t k = m_random() % stamps.size();
            const uint8_t byte = m_random() % 2 ? 0x33 : 0x11;
            const bool across = k + 1 < stamps.size() && m_random() % 2;
            const uint16_t target =
                across ? uint16_t((byte << 8) | ((byte - (stamps[k + 1] - stamps[k])) & 0xFF)) : uint16_t(byte * 0x101);
            const uint16_t shift = uint16_t(target - stamps[k]);
            for (uint16_t &s : stamps)
                s = uint16_t(s + shift);
            // No stamp may be the end word.
            if (std::find(stamps.begin(), stamps.end(), GiroZEndMarker) != stamps.end())
                for (uint16_t &s : stamps)
                    s = uint16_t(s + (s == GiroZEndMarker ? 1 : 0));
        }
        for (size_t i = 0; i < stamps.size(); ++i)
            pulses[i].stamp = stamps[i];
        TBytes bytes;
        AppendWord(bytes, GiroZPulseMarker);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(randomHeader || Chance(m_options.randomHeaderShare) ? uint8_t(m_random()) : uint8_t(0));
        for (const uint16_t s : stamps)
            AppendWord(bytes, s);
        AppendWord(bytes, GiroZEndMarker);
        return bytes;
    }

    // Sends a record of the cars at that time, perhaps cut, perhaps with
    // another record right behind it; true when it was cut. quietInside: the
    // bytes behind its marker not zero, the line quiet inside it.
    bool SendRecord(const std::vector<int> &cars, int64_t timeMs, const std::vector<int> &behindCars,
                    bool quietInside = false) {
        std::vector<TPulse> pulses;
        std::vector<TPulse> behindPulses;
        TBytes bytes = MakeRecord(cars, pulses, quietInside);
        const TBytes behind = behindCars.empty() ? TBytes() : MakeRecord(behindCars, behindPulses);
        TTrueRecord truth;
        truth.cut = Chance(m_options.cutShare);
        if (truth.cut) {
            const size_t keep = size_t(2 + m_random() % uint32_t(bytes.size() - 3));
            bytes.resize(keep);
            // Now and then the end word came behind what is left.
            if (m_random() % 4 == 0)
                AppendWord(bytes, GiroZEndMarker);
        }
        truth.from = int64_t(m_line.stream.size());
        truth.to = truth.from + int64_t(bytes.size());
        // A cut record that kept an end word on its boundaries is a whole
        // record, by its bytes.
        if (truth.cut && bytes.size() >= 8 && bytes.size() % 2 == 0 &&
            bytes[bytes.size() - 2] == 0x44 && bytes[bytes.size() - 1] == 0x44)
            truth.cut = false;
        size_t index = m_line.records.size();
        NotePulses(pulses, truth.from, bytes.size());
        m_line.records.push_back(truth);
        TBytes all = bytes;
        TTrueRecord second;
        if (!behind.empty()) {
            second.from = truth.to;
            second.to = second.from + int64_t(behind.size());
            NotePulses(behindPulses, second.from, behind.size());
            all.insert(all.end(), behind.begin(), behind.end());
        }
        Send(all, timeMs, &m_line.records[index], quietInside);
        // A whole record is read up to its end word, a cut one up to its last
        // byte, as if its end word followed.
        TTrueRecord &sent = m_line.records[index];
        for (size_t b = 2; sent.cut && b + 1 < bytes.size(); ++b)
            sent.markerInside = sent.markerInside ||
                                (bytes[b] == bytes[b + 1] && (bytes[b] == 0x11 || bytes[b] == 0x33 ||
                                                              (bytes[b] == 0x44 && b >= GiroZFirstStampOffset)));
        sent.channels = PulseChannels(sent.from, sent.cut ? sent.to : sent.to - 2);
        if (!behind.empty()) {
            second.firstMs = TimeOfByte(second.from);
            second.lastMs = TimeOfByte(second.to - 1);
            second.channels = PulseChannels(second.from, second.to - 2);
            m_line.records.push_back(second);
        }
        return m_line.records[index].cut;
    }

    // Sends bytes from that time on in reads, as an adapter hands them over;
    // fills the first and last times of the record that begins them.
    void Send(const TBytes &bytes, int64_t timeMs, TTrueRecord *record, bool quietInside = false) {
        const int64_t from = int64_t(m_line.stream.size());
        m_line.stream.insert(m_line.stream.end(), bytes.begin(), bytes.end());
        const bool isRecord = record != nullptr;
        const bool slow = isRecord && Chance(m_options.slowShare);
        int64_t pauseAt = -1;
        int64_t pauseMs = 0;
        if (quietInside && bytes.size() > 1) {
            pauseAt = int64_t(1 + m_random() % uint32_t(bytes.size() - 1));
            pauseMs = QuietMs + QuietPollMs + int64_t(m_random() % 250);
        } else if (isRecord && !slow && Chance(m_options.pauseShare)) {
            pauseAt = int64_t(1 + m_random() % uint32_t(std::max<size_t>(1, bytes.size() - 1)));
            pauseMs = int64_t(m_random() % 1001);
        } else if (isRecord && !slow && m_options.markerPauseShare > 0 && Chance(m_options.markerPauseShare)) {
            // In front of a marker or keep-alive word's bytes inside the
            // record, else in front of any byte.
            std::vector<int64_t> words;
            for (size_t b = 2; b + 1 < bytes.size(); ++b) {
                if (bytes[b] == bytes[b + 1] && (bytes[b] == 0x33 || bytes[b] == 0x11))
                    words.push_back(int64_t(b));
            }
            pauseAt = words.empty() ? int64_t(1 + m_random() % uint32_t(std::max<size_t>(1, bytes.size() - 1)))
                                    : words[m_random() % words.size()];
            pauseMs = 50 + int64_t(m_random() % 251);
        }
        int64_t t = timeMs;
        int64_t at = 0;
        const int64_t n = int64_t(bytes.size());
        while (at < n) {
            int64_t size;
            if (slow)
                size = 1;
            else if (m_random() % 3 == 0)
                size = n - at;
            else
                size = int64_t(1 + m_random() % uint32_t(m_options.maxRead));
            size = std::min(size, n - at);
            if (pauseAt > at && pauseAt < at + size)
                size = pauseAt - at;
            // About a millisecond a byte at 9600 baud.
            t += slow ? int64_t(10 + m_random() % 51) : size;
            at += size;
            m_line.reads.push_back({from + at, t});
            if (at == pauseAt)
                t += pauseMs;
        }
        m_lineFreeMs = std::max(m_lineFreeMs, t + 1);
        if (record) {
            record->firstMs = TimeOfByte(record->from);
            record->lastMs = TimeOfByte(record->to - 1);
        }
    }

    TTrackOptions m_options;
    std::mt19937 m_random;
    TLine m_line;
    int64_t m_lineFreeMs = 0;
    // Every pulse sent, by stream position, and the records made.
    std::vector<TPulse> m_pulses;
    int64_t m_records = 0;
};

// A passing as the parser gave it.
struct TGiven {
    int channel;
    int64_t timeMs;   // the time the parser gave it
    int64_t givenMs;  // when it was given (the read, or the quiet line)
};

// Feeds the line to the parser as the decoder does.
inline std::vector<TGiven> Play(const TLine &line) {
    TGiroZ_Parser parser;
    std::vector<TGiven> given;
    const auto add = [&](const TGiroZ_Parser::TTaken &taken, int64_t now) {
        for (const TGiroZ_Record &record : taken.records)
            for (const int channel : record.channels)
                given.push_back({channel, record.time, now});
    };
    int64_t at = 0;
    int64_t lastMs = 0;
    bool quietTold = true;
    std::mt19937 poll(7);
    for (const TRead &read : line.reads) {
        if (!quietTold && parser.HasOpenRecord()) {
            const int64_t quietMs = lastMs + QuietMs + int64_t(poll() % uint32_t(QuietPollMs));
            if (quietMs < read.timeMs) {
                quietTold = true;
                add(parser.Quiet(), quietMs);
            }
        }
        parser.Append(line.stream.data() + at, read.to - at, read.timeMs);
        add(parser.Take(), read.timeMs);
        at = read.to;
        lastMs = read.timeMs;
        quietTold = false;
    }
    if (parser.HasOpenRecord())
        add(parser.Quiet(), lastMs + QuietMs);
    return given;
}

// What the check found.
struct TTally {
    int64_t records = 0;
    int64_t cutRecords = 0;
    int64_t wholePassings = 0;
    int64_t cutPassings = 0;
    int64_t wholeLost = 0;
    int64_t wholeLate = 0;
    int64_t cutLost = 0;
    int64_t cutLate = 0;
    // Lost or late passings of cut records that hold a marker's bytes.
    int64_t markerCutMissed = 0;
    // False passings timed from a cut record's first byte up to the end of
    // the record behind it (and CutLateMs more), and elsewhere.
    int64_t falsePassings = 0;
    int64_t falseElsewhere = 0;
    // False passings excused: the generator's bytes from a cut record's
    // marker up to the end word behind it are one whole record that gives
    // the channel, timed by the read that brought that end word.
    int64_t excused = 0;
    // Cut records with a record right behind them, and the false passings
    // excused because the bytes from such a cut record's marker up to a quiet
    // line inside the record behind give the channel, timed by the read in
    // front of the quiet line.
    int64_t cutFollowed = 0;
    int64_t quietExcused = 0;
    // The true passings given (record index times 32 plus channel), to
    // compare two parsers on the same line.
    std::vector<int64_t> found;
    std::vector<std::string> examples;
};

// Whether a passing that no true record explains is what the generator's
// bytes from the marker of a cut record it sent give: up to the next end word
// on that record's word boundaries, read as one whole record (byte for byte a
// whole record of two transmitters, which the parser may not tell from a cut
// record and the record behind it); or, where the line was quiet behind it
// and the next record was cut as well, up to that one's last byte, read as
// one cut record (byte for byte and read for read a record paused in front of
// a stamp 0x3333, then cut).
inline bool ExcusedByACutRecord(const TLine &line, const TGiven &passing) {
    const auto holds = [&](const std::vector<int> &channels) {
        return std::find(channels.begin(), channels.end(), passing.channel) != channels.end();
    };
    for (const TTrueRecord &record : line.records) {
        if (record.cut && record.acrossMs == passing.timeMs && holds(record.acrossChannels))
            return true;
        if (record.cut && record.pausedMs == passing.timeMs && holds(record.pausedChannels))
            return true;
    }
    return false;
}

// Whether a passing is what the bytes from the marker of a cut record the
// generator sent give, up to a quiet line inside the record right behind it,
// read as one record cut there, timed by the read in front of the quiet line.
inline bool ExcusedByAQuietReading(const TLine &line, const TGiven &passing) {
    for (const TTrueRecord &record : line.records) {
        for (const TTrueRecord::TQuietReading &reading : record.quietReadings) {
            if (reading.ms == passing.timeMs &&
                std::find(reading.channels.begin(), reading.channels.end(), passing.channel) != reading.channels.end())
                return true;
        }
    }
    return false;
}

// Whether a passing is timed from a cut record's first byte up to the last
// byte of the record right behind it, or CutLateMs after the cut showed.
inline bool BehindACutRecord(const TLine &line, const TGiven &passing) {
    for (size_t i = 0; i < line.records.size(); ++i) {
        const TTrueRecord &record = line.records[i];
        if (!record.cut || record.firstMs > passing.timeMs)
            continue;
        int64_t until = record.shownMs + CutLateMs;
        if (i + 1 < line.records.size())
            until = std::max(until, line.records[i + 1].lastMs + CutLateMs);
        if (passing.timeMs <= until)
            return true;
    }
    return false;
}

inline TTally Check(const TLine &line, const std::vector<TGiven> &given) {
    TTally tally;
    // The passings of each channel, by time, and whether one was matched.
    std::map<int, std::vector<size_t>> byChannel;
    for (size_t i = 0; i < given.size(); ++i)
        byChannel[given[i].channel].push_back(i);
    std::vector<bool> matched(given.size(), false);
    const auto note = [&](const std::string &text) {
        if (tally.examples.size() < 12)
            tally.examples.push_back(text);
    };
    for (const TTrueRecord &record : line.records) {
        ++tally.records;
        tally.cutRecords += record.cut ? 1 : 0;
        const size_t index = size_t(&record - line.records.data());
        tally.cutFollowed +=
            record.cut && index + 1 < line.records.size() && line.records[index + 1].from == record.to ? 1 : 0;
        for (const int channel : record.channels) {
            (record.cut ? tally.cutPassings : tally.wholePassings) += 1;
            const std::vector<size_t> &candidates = byChannel[channel];
            // The first unmatched passing of the channel timed within the
            // record's bytes.
            auto it = std::lower_bound(candidates.begin(), candidates.end(), record.firstMs,
                                       [&](size_t i, int64_t t) { return given[i].timeMs < t; });
            size_t found = given.size();
            for (; it != candidates.end() && given[*it].timeMs <= std::max(record.lastMs, record.timedByMs); ++it) {
                if (!matched[*it]) {
                    found = *it;
                    break;
                }
            }
            const std::string what = std::string(record.cut ? "cut" : "whole") + " record at byte " +
                                     std::to_string(record.from) + " (" + std::to_string(record.firstMs) +
                                     " ms), channel " + std::to_string(channel);
            if (found == given.size()) {
                if (record.markerInside)
                    ++tally.markerCutMissed;
                else
                    (record.cut ? tally.cutLost : tally.wholeLost) += 1;
                note("lost: " + what);
                continue;
            }
            matched[found] = true;
            tally.found.push_back(int64_t(&record - line.records.data()) * 32 + channel);
            const int64_t by = record.cut ? record.shownMs + CutLateMs : record.lastMs;
            if (given[found].givenMs > by) {
                if (record.markerInside)
                    ++tally.markerCutMissed;
                else
                    (record.cut ? tally.cutLate : tally.wholeLate) += 1;
                note("late: " + what + ", given at " + std::to_string(given[found].givenMs) + " ms");
            }
        }
    }
    for (size_t i = 0; i < given.size(); ++i) {
        if (matched[i])
            continue;
        if (ExcusedByACutRecord(line, given[i])) {
            ++tally.excused;
        } else if (ExcusedByAQuietReading(line, given[i])) {
            ++tally.quietExcused;
        } else {
            ++tally.falsePassings;
            if (!BehindACutRecord(line, given[i]))
                ++tally.falseElsewhere;
            note("false: channel " + std::to_string(given[i].channel) + " at " + std::to_string(given[i].timeMs) +
                 " ms, given at " + std::to_string(given[i].givenMs) + " ms");
        }
    }
    return tally;
}

// One line of the table of a run.
inline std::string TableRow(const TTrackOptions &options, const TTally &t) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "| %-46s | %7lld | %6lld | %7lld | %6lld | %4lld | %4lld | %4lld | %4lld | %6lld | %5lld | %7lld | %7lld |",
                  options.name, (long long)t.records, (long long)t.cutRecords, (long long)t.wholePassings,
                  (long long)t.cutPassings, (long long)t.wholeLost, (long long)t.wholeLate, (long long)t.cutLost,
                  (long long)t.cutLate, (long long)t.markerCutMissed, (long long)t.falsePassings,
                  (long long)t.excused, (long long)t.quietExcused);
    return text;
}

inline std::string TableHead() {
    return "| scenario                                       | records |    cut | whole p |  cut p | lost | late | lost | late | marker | false | excused | excused |\n"
           "|                                                |         |        |         |        | whole| whole| cut  | cut  | cut    |       |         | quiet   |";
}

// The scenarios of the property test: together more than 200,000 records.
inline std::vector<TTrackOptions> Scenarios() {
    std::vector<TTrackOptions> all;
    TTrackOptions o;
    o.name = "one car, a fifth cut, keep-alives";
    o.seed = 101;
    o.minCars = o.maxCars = 1;
    o.cutShare = 0.2;
    o.records = 30000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "one car, a fifth cut, silence";
    o.seed = 102;
    o.minCars = o.maxCars = 1;
    o.cutShare = 0.2;
    o.keepAlives = false;
    o.records = 20000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "1-10 cars, up to a quarter cut, noise";
    o.seed = 103;
    o.cutShare = 0.25;
    o.noiseShare = 0.05;
    // Noise on a quiet line behind a cut record reads as the rest of it.
    o.falseBound = 2;
    o.records = 50000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "pauses inside records, slow bytes";
    o.seed = 104;
    o.cutShare = 0.15;
    o.pauseShare = 0.2;
    o.slowShare = 0.1;
    o.records = 40000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "bytes behind the marker not zero";
    o.seed = 105;
    o.cutShare = 0.2;
    o.randomHeaderShare = 0.5;
    o.pauseShare = 0.05;
    o.records = 40000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "no cuts, reads of one byte to several records";
    o.seed = 106;
    o.cutShare = 0.0;
    o.maxRead = 1024;
    o.records = 30000;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "stamps 33 33 and 11 11, pauses in front";
    o.seed = 107;
    o.minCars = o.maxCars = 1;
    o.cutShare = 0.1;
    o.markerStampShare = 0.5;
    o.markerPauseShare = 0.5;
    o.slowShare = 0.1;
    o.records = 20000;
    o.cutMissedBound = 20;
    all.push_back(o);
    o = TTrackOptions();
    o.name = "1-10 cars, stamps 33 33 and 11 11, slow";
    o.seed = 108;
    o.cutShare = 0.15;
    o.markerStampShare = 0.3;
    o.markerPauseShare = 0.3;
    o.slowShare = 0.1;
    o.randomHeaderShare = 0.2;
    o.records = 30000;
    o.cutMissedBound = 20;
    o.falseBound = 4;
    all.push_back(o);
    // A record right behind every cut record, its bytes behind the marker not
    // zero, the line quiet inside it: the same car's in half of them, or in
    // all on a line of one car. Read across both, the cut car's pulses add
    // to the few of the same car's record behind, up to its end word
    // (excused) and up to a quiet line or cut in it (quiet excused): about
    // 1.5 and 4 per 1,000 cut records on the first line, 3 and 4 on the
    // second; twice that at the most.
    struct TQuietLine {
        const char *name;
        uint32_t seed;
        int cars;
        bool keepAlives;
        int records;
        int excusedPerMille;
    };
    for (const TQuietLine &line : {TQuietLine{"the line quiet inside the record behind a cut", 109, 10, true, 30000, 3},
                                   TQuietLine{"one car, the same, quiet inside, silence", 110, 1, false, 20000, 8}}) {
        o = TTrackOptions();
        o.name = line.name;
        o.seed = line.seed;
        o.maxCars = line.cars;
        o.cutShare = 0.25;
        o.quietBehindCutShare = 1.0;
        o.keepAlives = line.keepAlives;
        o.records = line.records;
        o.excusedPerMille = line.excusedPerMille;
        o.quietExcusedPerMille = 8;
        all.push_back(o);
    }
    return all;
}

} // namespace GiroZTrack
