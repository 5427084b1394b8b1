#include "decoders/GiroZProtocol.h"

#include "common/LittleEndian.h"

#include <algorithm>
#include <cmath>

namespace {

// The interval that closes every window at the end of a record.
constexpr int EndInterval = 9999;
// How far a channel value may lie from its channel.
constexpr double ChannelTolerance = 0.25;

bool IsMarker(uint16_t word) {
    return word == GiroZKeepAliveMarker || word == GiroZPulseMarker;
}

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
    m_buffer.Clear();
    m_endSearch = GiroZFirstStampOffset;
}

TGiroZ_Parser::TEnd TGiroZ_Parser::EndOfRecordAt(int64_t start) const {
    for (int64_t at = GiroZFirstStampOffset; at + 2 <= GiroZMaxRecordBytes; at += 2) {
        if (start + at + 2 > m_buffer.Count())
            return TEnd::Open;
        if (m_buffer.WordAt(start + at) == GiroZEndMarker)
            return TEnd::Found;
    }
    return TEnd::None;
}

TGiroZ_Parser::TKeepAliveEnd TGiroZ_Parser::KeepAliveEnd() const {
    constexpr auto MarkerByte = uint8_t(GiroZPulseMarker & 0xFF);
    // A keep-alive or a record right behind the six bytes: the keep-alive is
    // whole, whatever its bytes hold.
    if (m_buffer.Count() >= GiroZKeepAliveBytes + 2 && IsMarker(m_buffer.WordAt(GiroZKeepAliveBytes)))
        return {GiroZKeepAliveBytes, false};
    for (int64_t at = 2; at < GiroZKeepAliveBytes; ++at) {
        if (m_buffer.ByteAt(at) != MarkerByte)
            continue;
        if (at + 2 > m_buffer.Count())
            return {0, true};
        if (m_buffer.ByteAt(at + 1) != MarkerByte)
            continue;
        switch (EndOfRecordAt(at)) {
        case TEnd::Found:
            return {int(at), false};
        case TEnd::Open:
            return {0, true};
        case TEnd::None:
            break;
        }
    }
    return {GiroZKeepAliveBytes, false};
}

TGiroZ_Parser::TTaken TGiroZ_Parser::Take() {
    TTaken taken;
    while (m_buffer.Count() >= 2) {
        const uint16_t head = m_buffer.WordAt(0);
        if (head == GiroZKeepAliveMarker) {
            if (m_buffer.Count() < GiroZKeepAliveBytes)
                break;
            // A keep-alive that lost bytes on the line (11 11 33 33 ...)
            // would swallow the start of the pulse record behind it: a pulse
            // marker inside its six bytes whose record ends on its own word
            // boundaries begins that record, unless a marker stands right
            // behind the whole keep-alive.
            const TKeepAliveEnd end = KeepAliveEnd();
            if (end.wait)
                break;
            m_buffer.Consume(end.length);
            ++taken.markers;
            continue;
        }
        if (head == GiroZPulseMarker) {
            // 33 33 33: a stray byte 0x33 in front of the marker, unless only
            // the first alignment gives a record. (Read the other way, the
            // record would end at a stamp 0x44xx and the first byte of its
            // end word, and the real record would be lost.) In a longer run
            // of 0x33 the record begins with the last two.
            constexpr auto MarkerByte = uint8_t(GiroZPulseMarker & 0xFF);
            if (m_buffer.ByteAt(2) == MarkerByte) {
                if (m_buffer.Count() < 4)
                    break;
                const TEnd later = m_buffer.ByteAt(3) == MarkerByte ? TEnd::Found : EndOfRecordAt(1);
                if (later == TEnd::Open)
                    break;
                if (later == TEnd::Found) {
                    m_endSearch = GiroZFirstStampOffset;
                    m_buffer.Consume(1);
                    continue;
                }
            }
            // The end word on the record's word boundaries, behind its
            // header, going on where the last call stopped.
            int64_t length = -1;
            while (m_endSearch + 2 <= GiroZMaxRecordBytes && m_endSearch + 2 <= m_buffer.Count()) {
                if (m_buffer.WordAt(m_endSearch) == GiroZEndMarker) {
                    length = m_endSearch + 2;
                    break;
                }
                m_endSearch += 2;
            }
            if (length < 0) {
                if (m_endSearch + 2 <= GiroZMaxRecordBytes)
                    break;  // the rest of the record is still coming
                // No end word where one could be: the record lost bytes on
                // the line. Look for the next marker behind its start.
                m_endSearch = GiroZFirstStampOffset;
                m_buffer.Consume(2);
                ++taken.dropped;
                continue;
            }
            m_endSearch = GiroZFirstStampOffset;
            TGiroZ_Record record;
            record.length = int(length);
            record.bytes.resize(size_t(std::min<int64_t>(length, GiroZRecordBytes)));
            m_buffer.CopyTo(record.bytes.data(), int64_t(record.bytes.size()));
            m_buffer.Consume(length);
            ++taken.markers;
            taken.records.push_back(std::move(record));
            continue;
        }
        // No record starts here: skip to the next marker word, keeping a last
        // byte that may begin one.
        int64_t next = 1;
        while (next + 2 <= m_buffer.Count() && !IsMarker(m_buffer.WordAt(next)))
            ++next;
        m_buffer.Consume(std::min(next, m_buffer.Count() - 1));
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
