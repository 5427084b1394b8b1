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
// Only the first GiroZRecordBytes bytes of a pulse record are kept; the
// stamps beyond them are not evaluated.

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
    };

    void Append(const void *bytes, int64_t n) { m_buffer.Append(bytes, n); }
    void Clear() { m_buffer.Clear(); }
    int64_t Count() const { return m_buffer.Count(); }

    // Takes every complete keep-alive and pulse record the buffer holds, in
    // order. Bytes that start neither are skipped up to the next marker
    // word, at any offset, so a lost or stray byte costs only the record it
    // hit. An incomplete record at the head stays for the next call.
    TTaken Take();

private:
    TByteBuffer m_buffer;
};

// The channel (1 to 24) a sum of intervals lies close enough to; 0 for none
// (outside the window, or between two channels).
int GiroZChannelOfSum(int sum);

// The votes of each channel (index 1 to 24; index 0 unused) of a record.
std::array<int, GiroZChannels + 1> GiroZVotes(const TGiroZ_Record &record);

// The channels with at least GiroZMinVotes votes, ascending.
std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record);
