#pragma once
// The pulse-interval decoding of the GiroZ decoder, without link or thread.
//
// The device reports no transponder numbers. Its stream holds keep-alives
// (the word 0x1111 and four more bytes) and pulse records: the word 0x3333,
// four bytes not used, the 16-bit little-endian time stamps of the pulses it
// received, and the end word 0x4444. Each car's transmitter pulses with a
// period of one of 24 channels: every interval between two pulses, and every
// sum of up to four consecutive intervals, that lies in the window of the
// channel periods votes for the channel its length gives, and a channel with
// GiroZMinVotes votes is a passing of "transponder" 1 to 24.
//
// The time stamps come from a free-running 16-bit counter, so an interval is
// the difference of two stamps as unsigned 16-bit values: a pulse after the
// counter wrapped is as good as any other.
//
// Only the first GiroZRecordBytes bytes of a pulse record are kept, and no
// record is longer than GiroZMaxRecordBytes: the header, as many stamps as
// the kept bytes hold, and the end word. The end word is looked for on the
// record's word boundaries only (a stamp such as 0x4498 followed by the end
// word holds the bytes 44 44 at an odd offset), and a record still open at
// its longest is dropped: its end was lost on the line, and the parser looks
// for the next marker behind its start. So neither a lost end word nor a
// stream of zeros behind a start marker makes the parser hold more than one
// record's bytes. A byte 0x33 in front of a marker (33 33 33) is taken for a
// stray one when the record behind it ends on its own word boundaries.
//
// Random bytes make a pulse record once in some 2^27 positions (a marker and
// an end word within a record's length), and such a record almost never
// holds six votes for one channel: no passing in 100 MB of random bytes.

#include "decoders/ByteBuffers.h"

#include <array>
#include <cstdint>
#include <vector>

constexpr uint16_t GiroZKeepAliveMarker = 0x1111;
constexpr uint16_t GiroZPulseMarker = 0x3333;
constexpr uint16_t GiroZEndMarker = 0x4444;
constexpr int GiroZKeepAliveBytes = 6;
constexpr int GiroZRecordBytes = 49;
// Offset of the first time stamp of a pulse record.
constexpr int GiroZFirstStampOffset = 6;
// The most stamps a record holds: as many as its kept bytes hold.
constexpr int GiroZMaxStamps = (GiroZRecordBytes - GiroZFirstStampOffset) / 2;
// The longest pulse record: marker, the bytes not used, the stamps and the
// end word.
constexpr int GiroZMaxRecordBytes = GiroZFirstStampOffset + 2 * GiroZMaxStamps + 2;
// The window of interval sums that vote.
constexpr int GiroZMinSum = 2338;
constexpr int GiroZMaxSum = 4087;
constexpr int GiroZChannels = 24;
constexpr int GiroZMinVotes = 6;

// A pulse record as the parser took it.
struct TGiroZ_Record {
    // The first GiroZRecordBytes bytes (all, for a shorter record).
    std::vector<uint8_t> bytes;
    // The record's length up to and including its end word.
    int length = 0;
};

// Cuts keep-alives and pulse records out of the received stream.
class TGiroZ_Parser {
public:
    // What one call of Take found.
    struct TTaken {
        // Keep-alives and pulse records taken: each shows the device is there.
        int markers = 0;
        std::vector<TGiroZ_Record> records;
        // Pulse records dropped because no end word came within
        // GiroZMaxRecordBytes.
        int dropped = 0;
    };

    void Append(const void *bytes, int64_t n) { m_buffer.Append(bytes, n); }
    void Clear();
    int64_t Count() const { return m_buffer.Count(); }
    // The bytes the parser keeps in memory.
    int64_t Footprint() const { return m_buffer.Footprint(); }

    // Takes every complete keep-alive and pulse record the buffer holds, in
    // order. Bytes that start neither are skipped up to the next marker
    // word, at any offset, so a lost or stray byte costs only the record it
    // hit. An incomplete record at the head stays for the next call, which
    // goes on looking for its end word where this one stopped: every byte of
    // a record is looked at once, whatever the reads.
    TTaken Take();

private:
    enum class TEnd { Found, Open, None };
    // Whether the pulse record starting at that offset of the buffer has its
    // end word on its word boundaries; Open while it may still come.
    TEnd EndOfRecordAt(int64_t start) const;
    // How many bytes the keep-alive at the head takes: six, or fewer when a
    // pulse record begins inside them (the keep-alive lost bytes); wait
    // while the bytes that tell are still coming.
    struct TKeepAliveEnd {
        int length = GiroZKeepAliveBytes;
        bool wait = false;
    };
    TKeepAliveEnd KeepAliveEnd() const;

    TByteBuffer m_buffer;
    // The record offset of the next word of the open pulse record at the
    // head to look at for the end word.
    int m_endSearch = GiroZFirstStampOffset;
};

// The channel (1 to 24) a sum of intervals lies close enough to; 0 for none
// (outside the window, or between two channels).
int GiroZChannelOfSum(int sum);

// The votes of each channel (index 1 to 24; index 0 unused) of a record.
std::array<int, GiroZChannels + 1> GiroZVotes(const TGiroZ_Record &record);

// The channels with at least GiroZMinVotes votes, ascending.
std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record);
