#include "decoders/GiroZProtocol.h"

#include "common/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The interval that closes every window at the end of a record.
constexpr int EndInterval = 9999;
// How far a channel value may lie from its channel.
constexpr double ChannelTolerance = 0.25;

// The channel value: integer part plus one when its first decimal digit,
// taken as single precision, is 5 or more.
int RoundHalfUp(double value) {
    const float single = float(value);
    const int whole = int(single);
    const int firstDecimal = int(std::floor((double(single) - whole) * 10.0));
    return whole + (firstDecimal >= 5 ? 1 : 0);
}

bool Holds(const std::vector<int> &channels, int channel) {
    return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

// Whether an end word at that position may end the reading that began there:
// on its word boundaries, behind its header.
bool Ends(int64_t start, int64_t at) {
    return (at - start) % 2 == 0 && at >= start + GiroZFirstStampOffset;
}

} // namespace

void TGiroZ_Parser::Clear() {
    *this = TGiroZ_Parser();
}

void TGiroZ_Parser::Append(const void *bytes, int64_t n, int64_t timeMs) {
    const int64_t before = m_buffer.Count();
    m_buffer.Append(bytes, n);
    if (m_buffer.Count() > before)
        m_reads.emplace_back(Held(), timeMs);
}

int64_t TGiroZ_Parser::TimeAt(int64_t at) const {
    for (const auto &[behind, time] : m_reads) {
        if (at < behind)
            return time;
    }
    return m_reads.empty() ? 0 : m_reads.back().second;
}

TGiroZ_Record TGiroZ_Parser::Reading(int64_t start, int64_t upTo, bool cut) const {
    TGiroZ_Record record;
    // A record cut there reads as if its end word came right behind it.
    record.length = int(upTo - start) + (cut ? 2 : 0);
    const uint8_t *from = m_buffer.Data() + (start - m_base);
    record.bytes.assign(from, from + std::min<int64_t>(upTo - start, GiroZRecordBytes));
    record.time = TimeAt(upTo - 1);
    return record;
}

bool TGiroZ_Parser::IsNew(int channel, int64_t start, int64_t upTo) {
    const int64_t from = PulsesFrom(start, channel);
    const bool isNew = std::none_of(m_given.begin(), m_given.end(), [&](const TGiven &given) {
        return given.channel == channel && std::max(given.from, from) + 2 <= std::min(given.to, upTo);
    });
    if (isNew)
        m_given.push_back({channel, from, upTo});
    return isNew;
}

int64_t TGiroZ_Parser::PulsesFrom(int64_t start, int channel) const {
    for (const TReading &front : m_open) {
        if (front.start < start && Ends(front.start, start) && Continues(front.start, start, channel))
            return front.start;
    }
    return start;
}

void TGiroZ_Parser::PruneGiven() {
    // Only readings from the first open one on (or from the next word, when
    // none is open) read bytes again.
    if (m_given.size() < m_givenPrune)
        return;
    const int64_t from = m_open.empty() ? m_scan : m_open.front().start;
    m_given.erase(std::remove_if(m_given.begin(), m_given.end(), [&](const TGiven &given) { return given.to <= from; }),
                  m_given.end());
    m_givenPrune = 2 * m_given.size() + 16;
}

bool TGiroZ_Parser::Continues(int64_t front, int64_t marker, int channel) const {
    // Intervals of that channel to the marker word, where the reading has a
    // stamp in front of it, and from it.
    const bool fromStamp = marker - 2 < front + GiroZFirstStampOffset ||
                           GiroZChannelOfSum(uint16_t(GiroZPulseMarker - Word(marker - 2))) == channel;
    return fromStamp && marker + 4 <= Held() &&
           GiroZChannelOfSum(uint16_t(Word(marker + 2) - GiroZPulseMarker)) == channel;
}

void TGiroZ_Parser::GiveCut(TReading &reading, int64_t upTo, TTaken &taken) {
    TGiroZ_Record record = Reading(reading.start, upTo, true);
    for (const int channel : GiroZPassingChannels(record)) {
        // 7. Each channel once, and not from bytes that gave it before.
        if (Holds(reading.read, channel))
            continue;
        reading.read.push_back(channel);
        if (IsNew(channel, reading.start, upTo))
            record.channels.push_back(channel);
    }
    if (!record.channels.empty())
        taken.records.push_back(std::move(record));
}

template <typename TClose>
void TGiroZ_Parser::Close(TClose close, TTaken &taken) {
    const auto closed = std::remove_if(m_open.begin(), m_open.end(), close);
    taken.dropped += int(m_open.end() - closed);
    m_open.erase(closed, m_open.end());
}

bool TGiroZ_Parser::EndWord(int64_t at, TTaken &taken, bool final) {
    const int64_t end = at + 2;
    // 2. The readings it ends, by start.
    std::vector<int64_t> ending;
    for (const TReading &reading : m_open) {
        if (Ends(reading.start, at))
            ending.push_back(reading.start);
    }
    if (ending.empty())
        return true;
    const auto isEnding = [&](int64_t start) {
        return std::find(ending.begin(), ending.end(), start) != ending.end();
    };
    const auto near = [](int64_t a, int64_t b) { return std::abs(a - b) < GiroZFirstStampOffset; };
    const auto passing = [&](int64_t start, int64_t upTo, bool cut) {
        return !GiroZPassingChannels(Reading(start, upTo, cut)).empty();
    };
    // 5. Left out: a stray marker byte in front of a later one that ends
    // here, or (without a passing) that is open; and one cut short by an
    // open reading behind its header that gives a passing.
    std::vector<int64_t> kept;
    for (const int64_t start : ending) {
        const bool stray = std::any_of(m_open.begin(), m_open.end(), [&](const TReading &later) {
            return later.start > start && near(later.start, start) &&
                   (isEnding(later.start) || !passing(start, end, false));
        });
        const bool cutShort = std::any_of(m_open.begin(), m_open.end(), [&](const TReading &inner) {
            return !isEnding(inner.start) && inner.start >= start + GiroZFirstStampOffset &&
                   passing(inner.start, end, true);
        });
        if (!stray && !cutShort)
            kept.push_back(start);
    }
    if (kept.empty()) {
        Close([&](const TReading &reading) { return isEnding(reading.start); }, taken);
        return true;
    }
    // 6. An earlier rival that gives a passing so far and that the next
    // byte may end (44 44 44) wins.
    const bool anyPassing =
        std::any_of(kept.begin(), kept.end(), [&](int64_t start) { return passing(start, end, false); });
    const bool rival = !anyPassing && std::any_of(m_open.begin(), m_open.end(), [&](const TReading &reading) {
        return !isEnding(reading.start) && Ends(reading.start, at + 1) && passing(reading.start, end, true) &&
               std::any_of(kept.begin(), kept.end(),
                           [&](int64_t start) { return reading.start < start && near(start, reading.start); });
    });
    if (rival && end >= Held() && !final)
        return false;
    if (rival && end < Held() && m_buffer.ByteAt(end - m_base) == uint8_t(GiroZEndMarker & 0xFF)) {
        Close([&](const TReading &reading) { return isEnding(reading.start); }, taken);
        return true;
    }
    // The record: the last of them that gives a passing (the record behind
    // cut ones), else the first.
    int64_t shown = kept.front();
    for (const int64_t start : kept) {
        if (passing(start, end, false))
            shown = start;
    }
    // 7. Each channel once, and not from bytes that gave it before.
    TGiroZ_Record record = Reading(shown, end, false);
    for (const TReading &reading : m_open) {
        if (std::find(kept.begin(), kept.end(), reading.start) != kept.end()) {
            for (const int channel : GiroZPassingChannels(Reading(reading.start, end, false))) {
                if (!Holds(reading.read, channel) && !Holds(record.channels, channel) &&
                    IsNew(channel, reading.start, end))
                    record.channels.push_back(channel);
            }
        }
    }
    std::sort(record.channels.begin(), record.channels.end());
    const bool gives = !record.channels.empty();
    const int64_t first = kept.front();
    const int64_t last = kept.back();
    taken.records.push_back(std::move(record));
    ++taken.markers;
    // The keep-alive words inside it were its stamps (the last ones noted:
    // none lies behind its end word yet).
    m_keepAlives.erase(std::lower_bound(m_keepAlives.begin(), m_keepAlives.end(), first), m_keepAlives.end());
    // 6. It closes the readings that ended with it, its rivals, the readings
    // it cut short, and, when it gives a passing, those inside it that give
    // none so far. One that gives no passing closes none that gives one.
    --taken.dropped;
    Close(
        [&](const TReading &reading) {
            if (isEnding(reading.start))
                return true;
            const bool passes = passing(reading.start, end, true);
            return (gives || !passes) && (near(reading.start, first) || reading.start < last || (gives && !passes));
        },
        taken);
    PruneGiven();
    return true;
}

void TGiroZ_Parser::CheckAlike(int64_t at, TTaken &taken) {
    // 4. A marker followed by words alike: the readings in front of it were
    // cut there.
    while (!m_markers.empty() && m_markers.front() + 4 <= at) {
        const int64_t marker = m_markers.front();
        m_markers.pop_front();
        Close(
            [&](const TReading &reading) {
                if (reading.start >= marker)
                    return false;
                // The word in front of it only where it is a stamp of the
                // reading.
                const int64_t from = Ends(reading.start, marker) && marker - 2 >= reading.start + GiroZFirstStampOffset
                                         ? marker - 2
                                         : marker;
                for (int64_t w = from; w + 2 <= marker + 4; w += 2) {
                    if (Word(w) == Word(w + 2))
                        return true;
                }
                return false;
            },
            taken);
    }
}

void TGiroZ_Parser::Scan(TTaken &taken, bool final) {
    const int64_t held = Held();
    for (; m_scan + 2 <= held; ++m_scan) {
        const int64_t at = m_scan;
        Close([&](const TReading &reading) { return at + 2 > reading.start + GiroZMaxRecordBytes; }, taken);
        CheckAlike(at, taken);
        const uint16_t word = Word(at);
        const bool mark = word == GiroZKeepAliveMarker || word == GiroZPulseMarker;
        // 4. A keep-alive with a keep-alive or marker behind it: a cut. With
        // other bytes behind it on a line that was not quiet, its word was
        // stamps.
        const int64_t keepAlive = at - GiroZKeepAliveBytes;
        if (keepAlive >= m_base && Word(keepAlive) == GiroZKeepAliveMarker) {
            if (mark)
                Close([&](const TReading &reading) { return reading.start < keepAlive; }, taken);
            else if (m_quietAt <= keepAlive || m_quietAt > at) {
                // It is among the last words noted.
                const auto word = std::find(m_words.rbegin(), m_words.rend(), keepAlive);
                if (word != m_words.rend())
                    m_words.erase(std::next(word).base());
            }
        }
        // 3. A mark: the open readings give their passings up to it.
        if (mark) {
            for (TReading &reading : m_open) {
                if (at >= reading.start + GiroZFirstStampOffset)
                    GiveCut(reading, at, taken);
            }
        }
        if (word == GiroZEndMarker && !EndWord(at, taken, final))
            break;
        if (word == GiroZPulseMarker) {
            if (m_open.size() >= size_t(GiroZMaxOpenRecords)) {
                const int64_t oldest = m_open.front().start;
                Close([&](const TReading &reading) { return reading.start == oldest; }, taken);
            }
            m_markers.push_back(at);
            m_open.emplace_back();
            m_open.back().start = at;
        } else if (word == GiroZKeepAliveMarker) {
            m_words.push_back(at);
        }
        if (word == GiroZKeepAliveMarker && at >= m_keepAliveEnd) {
            m_keepAlives.push_back(at);
            m_keepAliveEnd = at + GiroZKeepAliveBytes;
        }
    }
    CheckAlike(held - 2, taken);
    // A last byte that can begin no word that matters is done with.
    if (m_scan + 1 == held) {
        const uint8_t last = m_buffer.ByteAt(held - 1 - m_base);
        if (last != uint8_t(GiroZPulseMarker & 0xFF) && last != uint8_t(GiroZKeepAliveMarker & 0xFF) &&
            (last != uint8_t(GiroZEndMarker & 0xFF) || m_open.empty()))
            m_scan = held;
    }
    // Readings that no end word from the next word on can end any more.
    Close([&](const TReading &reading) { return m_scan + 2 > reading.start + GiroZMaxRecordBytes; }, taken);
    // 8. Keep-alives that no open reading may hold.
    const int64_t firstOpen = m_open.empty() ? held : m_open.front().start;
    const auto counted = std::remove_if(m_keepAlives.begin(), m_keepAlives.end(), [&](int64_t keepAlive) {
        return keepAlive + GiroZKeepAliveBytes <= held && keepAlive < firstOpen;
    });
    taken.markers += int(m_keepAlives.end() - counted);
    m_keepAlives.erase(counted, m_keepAlives.end());
    // Keep what an open reading, a keep-alive still coming and the next word
    // need.
    int64_t keep = std::min(m_scan, firstOpen);
    for (const int64_t keepAlive : m_keepAlives)
        keep = std::min(keep, keepAlive);
    if (keep > m_base) {
        m_buffer.Consume(keep - m_base);
        m_base = keep;
    }
    PruneGiven();
    while (!m_words.empty() && m_words.front() < m_base)
        m_words.pop_front();
    while (!m_reads.empty() && m_reads.front().first < m_base)
        m_reads.pop_front();
}

TGiroZ_Parser::TTaken TGiroZ_Parser::Take() {
    TTaken taken;
    Scan(taken, false);
    return taken;
}

TGiroZ_Parser::TTaken TGiroZ_Parser::Quiet() {
    TTaken taken;
    // An end word that waited for the next byte is decided without it.
    Scan(taken, true);
    // 3. Each open reading gives the passings of the bytes it holds, up to
    // its first keep-alive word that may be one.
    const int64_t held = Held();
    for (TReading &reading : m_open) {
        // A keep-alive word with fewer than its six bytes behind it is none
        // (a device sends a keep-alive in one piece).
        const auto word = std::lower_bound(m_words.begin(), m_words.end(), reading.start + GiroZFirstStampOffset);
        // A last byte that begins a word is no stamp yet (it may begin the
        // next record).
        const int64_t stamps = held - (held - reading.start) % 2;
        GiveCut(reading, word == m_words.end() || *word + GiroZKeepAliveBytes > held ? stamps : *word, taken);
    }
    m_quietAt = held;
    return taken;
}

int GiroZChannelOfSum(int sum) {
    if (sum < GiroZMinSum || sum > GiroZMaxSum)
        return 0;
    const double value = 346.0 - 41.5 * std::log(double(sum));
    const int channel = RoundHalfUp(value);
    if (channel < 1 || channel > GiroZChannels)
        return 0;
    if (value < channel - ChannelTolerance || value > channel + ChannelTolerance)
        return 0;
    return channel;
}

std::array<int, GiroZChannels + 1> GiroZVotes(const TGiroZ_Record &record) {
    std::array<int, GiroZChannels + 1> votes{};
    const int64_t kept = int64_t(record.bytes.size());
    // The stamps of the record, as far as its kept bytes hold them.
    const int stamps =
        std::min<int>((record.length - 8) / 2, int(std::max<int64_t>(0, (kept - GiroZFirstStampOffset) / 2)));
    if (stamps <= 0)
        return votes;
    auto stamp = [&](int j) {
        return uint16_t(ReadLittleEndian(record.bytes.data(), kept, GiroZFirstStampOffset + 2 * j, 2));
    };
    // The intervals, then end intervals so that no window runs past the end.
    std::vector<int> intervals(size_t(stamps + 4), EndInterval);
    for (int k = 0; k + 1 < stamps; ++k)
        intervals[size_t(k)] = uint16_t(stamp(k + 1) - stamp(k));
    for (int start = 0; start <= stamps; ++start) {
        int sum = 0;
        for (int j = 0; j < 4; ++j) {
            sum += intervals[size_t(start + j)];
            if (sum > GiroZMaxSum)
                break;
            if (const int channel = GiroZChannelOfSum(sum))
                ++votes[size_t(channel)];
        }
    }
    return votes;
}

namespace {

std::vector<int> ChannelsOfVotes(const std::array<int, GiroZChannels + 1> &votes) {
    std::vector<int> channels;
    for (int channel = 1; channel <= GiroZChannels; ++channel) {
        if (votes[size_t(channel)] >= GiroZMinVotes)
            channels.push_back(channel);
    }
    return channels;
}

} // namespace

std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record) {
    return ChannelsOfVotes(GiroZVotes(record));
}
