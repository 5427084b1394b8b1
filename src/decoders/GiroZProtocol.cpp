#include "decoders/GiroZProtocol.h"

#include "common/LittleEndian.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

} // namespace

void TGiroZ_Parser::Clear() {
    *this = TGiroZ_Parser();
}

TGiroZ_Record TGiroZ_Parser::RecordAt(int64_t start, int64_t end) const {
    TGiroZ_Record record;
    record.length = int(end - start);
    const int64_t kept = std::min<int64_t>(end - start, GiroZRecordBytes);
    const uint8_t *from = m_buffer.Data() + (start - m_base);
    record.bytes.assign(from, from + kept);
    return record;
}

TGiroZ_Record TGiroZ_Parser::CutRecord(const TGiroZ_Record &record, int64_t length) {
    TGiroZ_Record cut;
    cut.bytes.assign(record.bytes.begin(),
                     record.bytes.begin() + ptrdiff_t(std::min<int64_t>(length, int64_t(record.bytes.size()))));
    // As if the end word came right behind the bytes it holds.
    cut.length = int(length) + 2;
    return cut;
}

bool TGiroZ_Parser::LooksLikePassing(int64_t start, int64_t end) const {
    if (end - start < GiroZFirstStampOffset + 4)
        return false;
    return !GiroZPassingChannels(CutRecord(RecordAt(start, end), end - start)).empty();
}

bool TGiroZ_Parser::CutShort(TEnded &ended, int64_t at) {
    ended.record = CutRecord(ended.record, at - ended.start);
    ended.end = at;
    ended.blockers.clear();
    ended.passing = !GiroZPassingChannels(ended.record).empty();
    return ended.passing;
}

void TGiroZ_Parser::Resolved(int64_t start, bool ended, bool passing) {
    for (auto waiting = m_ended.begin(); waiting != m_ended.end();) {
        auto &blockers = waiting->blockers;
        const auto found = std::find(blockers.begin(), blockers.end(), start);
        if (found == blockers.end()) {
            ++waiting;
            continue;
        }
        blockers.erase(found);
        // The record that began inside it ended with a passing: it was the
        // real one, and the waiting one was cut short by it; what it holds
        // up to there still gives its passing. One without a passing beats
        // one without a passing that holds it.
        if (ended && passing && CutShort(*waiting, start))
            ++waiting;
        else if (ended && (passing || !waiting->passing))
            waiting = m_ended.erase(waiting);
        else
            ++waiting;
    }
}

void TGiroZ_Parser::GiveUp(size_t index, TTaken &taken) {
    const int64_t start = m_open[index];
    m_open.erase(m_open.begin() + ptrdiff_t(index));
    ++taken.dropped;
    Resolved(start, false, false);
}

namespace {

// Whether the channels hold one that the others do not.
bool AddsTo(const std::vector<int> &channels, const std::vector<int> &others) {
    return std::any_of(channels.begin(), channels.end(), [&](int channel) {
        return std::find(others.begin(), others.end(), channel) == others.end();
    });
}

} // namespace

void TGiroZ_Parser::EndWordAt(int64_t at, TTaken &taken) {
    const int64_t end = at + 2;
    // The open records this end word ends: on their word boundaries, behind
    // their header.
    std::vector<int64_t> ending;
    for (const int64_t start : m_open) {
        if ((at - start) % 2 == 0 && start + GiroZFirstStampOffset <= at)
            ending.push_back(start);
    }
    if (ending.empty())
        return;
    // The passings of each, as a whole record.
    std::vector<std::vector<int>> channels(ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        channels[i] = GiroZPassingChannels(RecordAt(ending[i], end));
    // The last one to begin that gives a passing (the record behind cut
    // ones); else the first (the whole record, a stamp 0x3333 in it). One
    // that began before it and gives a passing that the ones taken behind it
    // do not is taken as well: a whole record with a stamp 0x3333 (two
    // transmitters, the later one's pulses behind the stamp), or one the line
    // cut short that holds a passing of its own. Then one whose passings the
    // others hold adds nothing and is dropped, the later first.
    std::vector<size_t> chosen;
    // The passings of the ones chosen but one.
    const auto chosenBut = [&](size_t but) {
        std::vector<int> all;
        for (const size_t c : chosen) {
            if (c != but)
                all.insert(all.end(), channels[c].begin(), channels[c].end());
        }
        return all;
    };
    for (size_t i = ending.size(); i-- > 0;) {
        if (AddsTo(channels[i], chosenBut(i)))
            chosen.insert(chosen.begin(), i);
    }
    const bool passing = !chosen.empty();
    if (!passing)
        chosen.push_back(0);
    for (size_t j = chosen.size(); j-- > 0 && chosen.size() > 1;) {
        if (!AddsTo(channels[chosen[j]], chosenBut(chosen[j])))
            chosen.erase(chosen.begin() + ptrdiff_t(j));
    }
    const int64_t start = ending[chosen.front()];
    for (size_t i = 0; i < ending.size(); ++i) {
        m_open.erase(std::find(m_open.begin(), m_open.end(), ending[i]));
        const bool isTaken = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
        if (!isTaken)
            ++taken.dropped;
        Resolved(ending[i], true, isTaken && passing);
    }

    TEnded ended;
    ended.start = start;
    ended.end = end;
    ended.passing = passing;
    if (passing) {
        // The records that began before this one were cut short by it. One
        // that holds a passing up to its start gives that passing (the
        // first of them that does; a marker among its stamps adds nothing).
        std::vector<int> cutChannels;
        while (!m_open.empty() && m_open.front() < start) {
            const int64_t cut = m_open.front();
            TEnded front;
            front.start = cut;
            front.end = start;
            front.passing = cut >= m_takenEnd && !Holds(cut);
            if (front.passing) {
                front.record = CutRecord(RecordAt(cut, start), start - cut);
                const std::vector<int> channels = GiroZPassingChannels(front.record);
                front.passing = AddsTo(channels, cutChannels);
                cutChannels.insert(cutChannels.end(), channels.begin(), channels.end());
            }
            m_open.erase(m_open.begin());
            ++taken.dropped;
            Resolved(cut, front.passing, front.passing);
            if (front.passing)
                m_ended.push_back(std::move(front));
        }
        // Ended records that this one overlaps were cut short by it: what
        // they hold in front of it still gives its passing.
        for (auto other = m_ended.begin(); other != m_ended.end();) {
            if (other->end > start && !(other->start < start && CutShort(*other, start)))
                other = m_ended.erase(other);
            else
                ++other;
        }
        // Markers inside it that look like no record with a passing were
        // bytes of its stamps.
        for (size_t i = 0; i < m_open.size();) {
            if (m_open[i] > start && m_open[i] < end && !LooksLikePassing(m_open[i], end))
                GiveUp(i, taken);
            else
                ++i;
        }
    } else {
        // The records that began before this one: given up unless they look
        // like a record with a passing so far.
        for (size_t i = 0; i < m_open.size();) {
            if (m_open[i] < start && !LooksLikePassing(m_open[i], end))
                GiveUp(i, taken);
            else
                ++i;
        }
        if (start < m_takenEnd)
            return;
        if (std::any_of(m_ended.begin(), m_ended.end(), [&](const TEnded &other) { return other.end > start; }))
            return;
    }
    // The records that began inside this one and may be the real one.
    for (const int64_t inner : m_open) {
        if (inner <= start || inner >= end)
            continue;
        if (LooksLikePassing(inner, end) || (!passing && inner < start + GiroZFirstStampOffset))
            ended.blockers.push_back(inner);
    }
    ended.record = RecordAt(start, end);
    m_ended.push_back(std::move(ended));
    for (size_t j = 1; j < chosen.size(); ++j) {
        TEnded later;
        later.start = ending[chosen[j]];
        later.end = end;
        later.passing = true;
        later.record = RecordAt(later.start, end);
        m_ended.push_back(std::move(later));
    }
}

bool TGiroZ_Parser::Holds(int64_t at) const {
    return std::any_of(m_ended.begin(), m_ended.end(), [&](const TEnded &ended) {
        return ended.start <= at && at < ended.end &&
               std::find(ended.blockers.begin(), ended.blockers.end(), at) == ended.blockers.end();
    });
}

void TGiroZ_Parser::Flush(TTaken &taken) {
    while (!m_ended.empty() && m_ended.front().blockers.empty()) {
        TEnded &ended = m_ended.front();
        // Keep-alive bytes inside the record were its stamps.
        m_keepAlives.erase(std::remove_if(m_keepAlives.begin(), m_keepAlives.end(),
                                          [&](int64_t at) { return at >= ended.start && at < ended.end; }),
                           m_keepAlives.end());
        m_takenEnd = std::max(m_takenEnd, ended.end);
        ++taken.markers;
        taken.records.push_back(std::move(ended.record));
        m_ended.pop_front();
    }
    // A keep-alive counts once no record that began before it is open or
    // waiting.
    int64_t firstRecord = std::numeric_limits<int64_t>::max();
    if (!m_open.empty())
        firstRecord = std::min(firstRecord, m_open.front());
    for (const TEnded &ended : m_ended)
        firstRecord = std::min(firstRecord, ended.start);
    const auto counted = std::remove_if(m_keepAlives.begin(), m_keepAlives.end(),
                                        [&](int64_t at) { return at < firstRecord; });
    taken.markers += int(m_keepAlives.end() - counted);
    m_keepAlives.erase(counted, m_keepAlives.end());
}

TGiroZ_Parser::TTaken TGiroZ_Parser::Take() {
    TTaken taken;
    const int64_t held = m_base + m_buffer.Count();
    for (; m_scan + 2 <= held; ++m_scan) {
        const int64_t at = m_scan;
        if (m_keepAlive >= 0 && at + 2 >= m_keepAlive + GiroZKeepAliveBytes) {
            m_keepAlives.push_back(m_keepAlive);
            m_keepAlive = -1;
        }
        // Records too long to end here or later are given up.
        bool gaveUp = false;
        while (!m_open.empty() && at + 2 > m_open.front() + GiroZMaxRecordBytes) {
            GiveUp(0, taken);
            gaveUp = true;
        }
        const uint16_t word = m_buffer.WordAt(at - m_base);
        if (word == GiroZEndMarker) {
            EndWordAt(at, taken);
            gaveUp = true;
        } else if (word == GiroZPulseMarker) {
            if (m_open.size() >= size_t(GiroZMaxOpenRecords)) {
                GiveUp(0, taken);
                gaveUp = true;
            }
            m_open.push_back(at);
        } else if (word == GiroZKeepAliveMarker && at >= m_keepAliveEnd) {
            m_keepAlive = at;
            m_keepAliveEnd = at + GiroZKeepAliveBytes;
        }
        if (gaveUp)
            Flush(taken);
    }
    if (m_keepAlive >= 0 && held >= m_keepAlive + GiroZKeepAliveBytes) {
        m_keepAlives.push_back(m_keepAlive);
        m_keepAlive = -1;
    }
    // A last byte that can begin no word that matters is done with.
    if (m_scan + 1 == held) {
        const uint8_t last = m_buffer.ByteAt(held - 1 - m_base);
        const bool matters = last == uint8_t(GiroZPulseMarker & 0xFF) || last == uint8_t(GiroZKeepAliveMarker & 0xFF) ||
                             (last == uint8_t(GiroZEndMarker & 0xFF) && !m_open.empty());
        if (!matters)
            m_scan = held;
    }
    // Records that no end word from the next word on can end any more.
    while (!m_open.empty() && m_scan + 2 > m_open.front() + GiroZMaxRecordBytes)
        GiveUp(0, taken);
    Flush(taken);
    // Keep what an open record or keep-alive and the next word need.
    int64_t keep = m_scan;
    if (!m_open.empty())
        keep = std::min(keep, m_open.front());
    if (m_keepAlive >= 0)
        keep = std::min(keep, m_keepAlive);
    if (keep > m_base) {
        m_buffer.Consume(keep - m_base);
        m_base = keep;
    }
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

std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record) {
    const std::array<int, GiroZChannels + 1> votes = GiroZVotes(record);
    std::vector<int> channels;
    for (int channel = 1; channel <= GiroZChannels; ++channel) {
        if (votes[size_t(channel)] >= GiroZMinVotes)
            channels.push_back(channel);
    }
    return channels;
}
