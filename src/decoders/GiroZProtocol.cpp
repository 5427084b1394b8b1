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

void TGiroZ_Parser::Append(const void *bytes, int64_t n, int64_t timeMs) {
    const int64_t before = m_buffer.Count();
    m_buffer.Append(bytes, n);
    if (m_buffer.Count() > before)
        m_reads.emplace_back(m_base + m_buffer.Count(), timeMs);
}

int64_t TGiroZ_Parser::TimeAt(int64_t at) const {
    for (const auto &[behind, time] : m_reads) {
        if (at < behind)
            return time;
    }
    return m_reads.empty() ? 0 : m_reads.back().second;
}

TGiroZ_Parser::TSettled TGiroZ_Parser::TakeSettled(int64_t start) {
    const auto found = m_settled.find(start);
    if (found == m_settled.end())
        return {};
    TSettled settled = std::move(found->second);
    m_settled.erase(found);
    return settled;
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
    return !GiroZPassingChannels(CutAt(start, end)).empty();
}

bool TGiroZ_Parser::CutShort(TEnded &ended, int64_t at) const {
    const int64_t upTo = std::min(at, ended.ownEnd);
    ended.record = CutRecord(ended.record, upTo - ended.start);
    ended.end = at;
    ended.time = TimeAt(upTo - 1);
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
    m_settled.erase(start);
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

bool TGiroZ_Parser::StampsAcross(int64_t start, int64_t marker, int64_t end) const {
    // The stamp in front of the marker, the marker and the two words behind
    // it, and the stamp behind those: as far as they are stamps the record
    // keeps. A marker among its first bytes is none of its stamps.
    if (marker < start + GiroZFirstStampOffset)
        return true;
    const int64_t from = std::max(marker - 2, start + GiroZFirstStampOffset);
    const int64_t to = std::min({marker + 6, end - 4, start + GiroZRecordBytes - 2});
    for (int64_t word = from; word + 2 <= to; word += 2) {
        if (m_buffer.WordAt(word - m_base) == m_buffer.WordAt(word + 2 - m_base))
            return false;
    }
    return true;
}

TGiroZ_Record TGiroZ_Parser::WholeOrCutAt(int64_t start, int64_t end, const std::vector<int64_t> &later,
                                          int64_t &through) const {
    // A keep-alive that no record holds stands among its bytes: it was cut
    // in front of it.
    if (OwnEnd(start, end) < end) {
        through = OwnEnd(start, end);
        return CutAt(start, end);
    }
    for (const int64_t marker : later) {
        if (marker > start && !StampsAcross(start, marker, end)) {
            through = OwnEnd(start, marker);
            return CutAt(start, marker);
        }
    }
    through = end;
    return RecordAt(start, end);
}

int64_t TGiroZ_Parser::OwnEnd(int64_t start, int64_t at) const {
    const auto found = m_settled.find(start);
    return found == m_settled.end() ? at : std::min(at, found->second.ownEnd);
}

TGiroZ_Record TGiroZ_Parser::CutAt(int64_t start, int64_t at) const {
    const int64_t upTo = OwnEnd(start, at);
    return CutRecord(RecordAt(start, upTo), upTo - start);
}

void TGiroZ_Parser::KeepAliveAt(int64_t at) {
    for (const int64_t start : m_open) {
        if (start < at)
            m_settled[start].ownEnd = std::min(m_settled[start].ownEnd, at);
    }
}

void TGiroZ_Parser::Settle(int64_t at, bool word, TTaken &taken) {
    for (const int64_t start : m_open) {
        TSettled &settled = m_settled[start];
        // A marker byte in front of a marker on its word boundaries (33 33 33)
        // is the last byte of a stamp of its own.
        if (word && (at - start) % 2 == 0 && settled.offBoundary == at - 1)
            settled.offBoundary = std::numeric_limits<int64_t>::max();
        // Its stamps end at the first keep-alive or marker word off its word
        // boundaries behind its header: that word cannot be its stamp, it is
        // what came behind.
        const int64_t upTo = std::min({at, settled.offBoundary, settled.ownEnd});
        if (word && (at - start) % 2 != 0 && at >= start + GiroZFirstStampOffset)
            settled.offBoundary = std::min(settled.offBoundary, at);
        // Seven stamps at least: six intervals.
        if (upTo - start < GiroZFirstStampOffset + 2 * (GiroZMinVotes + 1))
            continue;
        TGiroZ_Record part = CutRecord(RecordAt(start, upTo), upTo - start);
        for (const int channel : GiroZPassingChannels(part)) {
            if (std::find(settled.given.begin(), settled.given.end(), channel) == settled.given.end())
                part.channels.push_back(channel);
        }
        if (part.channels.empty())
            continue;
        settled.given.insert(settled.given.end(), part.channels.begin(), part.channels.end());
        part.time = TimeAt(upTo - 1);
        taken.records.push_back(std::move(part));
    }
}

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
    // Each as a whole record; as one cut at the marker of a later one when
    // the bytes around it cannot be its stamps.
    std::vector<TGiroZ_Record> records(ending.size());
    // Behind the last byte each holds.
    std::vector<int64_t> through(ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        records[i] = WholeOrCutAt(ending[i], end, std::vector<int64_t>(ending.begin() + ptrdiff_t(i) + 1, ending.end()),
                                  through[i]);
    // The passings that parts of any of them gave before: these bytes do
    // not give them again.
    std::vector<int> given;
    std::vector<int64_t> ownEnds(ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        TSettled settled = TakeSettled(ending[i]);
        given.insert(given.end(), settled.given.begin(), settled.given.end());
        ownEnds[i] = settled.ownEnd;
    }
    // The passings each adds to those. One that adds none counts as one
    // without a passing: the records that began inside it may still be real
    // ones.
    std::vector<std::vector<int>> channels(ending.size());
    for (size_t i = 0; i < ending.size(); ++i) {
        for (const int channel : GiroZPassingChannels(records[i])) {
            if (std::find(given.begin(), given.end(), channel) == given.end())
                channels[i].push_back(channel);
        }
    }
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
    ended.time = TimeAt(through[chosen.front()] - 1);
    ended.given = given;
    ended.ownEnd = ownEnds[chosen.front()];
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
            front.time = TimeAt(std::min(start, OwnEnd(cut, start)) - 1);
            front.record = CutAt(cut, start);
            TSettled settled = TakeSettled(cut);
            front.given = std::move(settled.given);
            front.ownEnd = settled.ownEnd;
            if (front.passing) {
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
    ended.record = std::move(records[chosen.front()]);
    m_ended.push_back(std::move(ended));
    for (size_t j = 1; j < chosen.size(); ++j) {
        TEnded later;
        later.start = ending[chosen[j]];
        later.end = end;
        later.passing = true;
        later.time = TimeAt(through[chosen[j]] - 1);
        later.given = given;
        later.ownEnd = ownEnds[chosen[j]];
        later.record = std::move(records[chosen[j]]);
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
        ended.record.time = ended.time;
        for (const int channel : GiroZPassingChannels(ended.record)) {
            if (std::find(ended.given.begin(), ended.given.end(), channel) == ended.given.end())
                ended.record.channels.push_back(channel);
        }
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
        // A keep-alive or a marker: the records open in front of it may
        // have been cut short there.
        if (word == GiroZKeepAliveMarker || word == GiroZPulseMarker) {
            // A keep-alive with a marker right behind it: no record holds it.
            if (at - 6 >= m_base && m_buffer.WordAt(at - 6 - m_base) == GiroZKeepAliveMarker)
                KeepAliveAt(at - GiroZKeepAliveBytes);
            Settle(at, true, taken);
        }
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
    // The reads that hold no byte from the one in front of the buffer on
    // (a record cut short there is timed by it).
    while (!m_reads.empty() && m_reads.front().first < m_base)
        m_reads.pop_front();
    return taken;
}

TGiroZ_Parser::TTaken TGiroZ_Parser::Quiet() {
    TTaken taken;
    const int64_t held = m_base + m_buffer.Count();
    // A keep-alive at the end of a quiet line: no record holds it.
    if (held - GiroZKeepAliveBytes >= m_base &&
        m_buffer.WordAt(held - GiroZKeepAliveBytes - m_base) == GiroZKeepAliveMarker)
        KeepAliveAt(held - GiroZKeepAliveBytes);
    Settle(held, false, taken);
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
