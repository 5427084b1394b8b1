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
// GiroZMinVotes votes is a passing of "transponder" 1 to 24. An interval is
// the difference of two stamps as unsigned 16-bit values (the device's
// counter wraps). Only the first GiroZRecordBytes bytes of a record are
// evaluated.
//
// The line may cut a record short at any byte (its end word never comes),
// and the bytes behind a marker may be stamps of a record (0x3333 is a stamp
// like any other), so the parser reads the stream as candidate readings:
//
// 1. Every marker word, at any byte, opens a reading. Its stamps are its
//    words from GiroZFirstStampOffset on its own word boundaries.
// 2. A reading ends at its first end word on its word boundaries behind its
//    header: the whole reading. One still open after GiroZMaxRecordBytes is
//    given up.
// 3. A keep-alive or marker word behind a reading's header is a mark: the
//    line may have cut the reading there. At each mark the reading gives the
//    passings of its bytes up to it, read as a record cut there. A part of a
//    reading from its marker on its word boundaries has only windows of the
//    whole reading, so a real record gives no channel its whole reading
//    lacks. On a quiet line (Quiet) each open reading gives so its bytes up
//    to its first keep-alive word, or all its whole words: a keep-alive word
//    counts as one when its six bytes came, unless bytes other than a
//    keep-alive or marker came six bytes behind it with no quiet line
//    between (then it was stamps).
// 4. The line shows a cut, and the readings begun in front of it are closed
//    (they give nothing more): a keep-alive word with a keep-alive or marker
//    word six bytes behind it; a marker with two words alike among itself
//    and the two words behind it, or the stamp in front of it where it lies
//    on a reading's word boundaries (two pulses at one instant: the zero
//    bytes behind a real marker). A quiet line shows no cut: a slow adapter
//    pauses anywhere inside a record.
// 5. The readings that end at one end word give the passings of their whole
//    readings, as one record with the bytes of the last of them that gives
//    a passing (else the first), timed by the read that brought the end
//    word. Left out of them: a reading whose header holds the marker of a
//    later one that ends there too, or (without a passing) that is open (a
//    stray marker byte in front: 33 33 33), and one behind whose header an
//    open reading began that gives a passing so far (the record behind a
//    cut one, whose end word lies further on).
// 6. When the readings that end hold no passing and an earlier reading
//    less than a header apart that gives a passing so far could end at the
//    next byte (44 44 44), the next byte decides: 0x44 leaves them out. A
//    record taken closes the readings less than a header apart from it and
//    those begun in front of the last reading that ended with it (cut by
//    it); when it gives a passing, also those begun inside it that give none
//    so far (its own stamps); when it gives none (a passing it holds came
//    before), none that gives one.
// 7. Each reading gives each channel once, and a channel given from some
//    bytes is never given again from bytes that share two or more with them,
//    whenever either was read: two passings of one car never lie in the same
//    bytes (one byte alone is no stamp: a reading's last word may hold the
//    first byte of the next record's marker). A passing's bytes run from its
//    reading's marker up to where it was read, or from the marker of an open
//    reading in front of it on its word boundaries whose pulses of that
//    channel the marker goes on with (intervals of the channel to the marker
//    word and from it: the marker is that reading's stamp). So a cut
//    record's passing leaves the record behind it free to be the same car
//    again, and a reading across both gives nothing either of them gave.
// 8. A keep-alive counts once no reading begun in front of it is open, and
//    not at all when a record taken holds it.
//
// Every passing carries the time given with the read that brought the last
// byte it was read from. Random bytes make a reading that ends with six
// votes for one channel almost never. The only channels a real record does
// not hold come from readings across a cut record and the record behind it
// on its word boundaries whose bytes behind the marker are not alike: whole,
// they are byte for byte one whole record of two transmitters, and that
// reading wins (some dozens per million such pairs); up to a quiet line
// inside the record behind, byte for byte a record the line paused inside,
// whose pulses add to the cut one's (a few per thousand such pairs where the
// record behind is the same car's with too few pulses of its own); and from
// noise on the line after a quiet gap behind a cut record, read as the rest
// of it (an adapter may pause inside a record): about one passing in 50,000
// records.

#include "decoders/ByteBuffers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

constexpr uint16_t GiroZKeepAliveMarker = 0x1111;
constexpr uint16_t GiroZPulseMarker = 0x3333;
constexpr uint16_t GiroZEndMarker = 0x4444;
constexpr int GiroZKeepAliveBytes = 6;
constexpr int GiroZRecordBytes = 49;
// Offset of the first time stamp of a pulse record.
constexpr int GiroZFirstStampOffset = 6;
// The stamps the kept bytes hold: those that are evaluated.
constexpr int GiroZKeptStamps = (GiroZRecordBytes - GiroZFirstStampOffset) / 2;
// The most stamps a record may hold before its end word.
constexpr int GiroZMaxStamps = 255;
// The longest pulse record: marker, the bytes not used, the stamps and the
// end word.
constexpr int GiroZMaxRecordBytes = GiroZFirstStampOffset + 2 * GiroZMaxStamps + 2;
// The most readings open at a time: a run of marker bytes opens one at every
// byte, and only the last of them can be the real one.
constexpr int GiroZMaxOpenRecords = 32;
// The window of interval sums that vote.
constexpr int GiroZMinSum = 2338;
constexpr int GiroZMaxSum = 4087;
constexpr int GiroZChannels = 24;
constexpr int GiroZMinVotes = 6;

// A pulse record as the parser took it.
struct TGiroZ_Record {
    // The first GiroZRecordBytes bytes (all, for a shorter record).
    std::vector<uint8_t> bytes;
    // The record's length up to and including its end word (for a record
    // the line cut short: as if its end word came right behind its bytes).
    int length = 0;
    // The time given with the read that brought its last byte.
    int64_t time = 0;
    // The passings (channels, ascending) it gives.
    std::vector<int> channels;
};

// Cuts keep-alives and pulse records out of the received stream.
class TGiroZ_Parser {
public:
    // What one call of Take found.
    struct TTaken {
        // Keep-alives and pulse records taken: each shows the device is there.
        int markers = 0;
        // The records taken and the parts of open readings that gave
        // passings (a record cut there), each with the passings it gives.
        std::vector<TGiroZ_Record> records;
        // Readings given up or closed.
        int dropped = 0;
    };

    // timeMs: when the bytes arrived (the decoder's clock at the read).
    void Append(const void *bytes, int64_t n, int64_t timeMs = 0);
    void Clear();
    int64_t Count() const { return m_buffer.Count(); }
    // The bytes the parser keeps in memory.
    int64_t Footprint() const { return m_buffer.Footprint(); }

    // Takes what the bytes appended so far decide, in order. What is taken
    // does not depend on how the stream was cut into reads.
    TTaken Take();
    // The line has been quiet for longer than a record takes to send.
    TTaken Quiet();
    // Whether a reading is open: the decoder tells Quiet only then.
    bool HasOpenRecord() const { return !m_open.empty(); }

private:
    struct TReading {
        int64_t start = 0;
        // The channels it read (given or not).
        std::vector<int> read;
    };
    using TReadings = std::vector<TReading>;

    // Looks at the words from m_scan on; final: no more bytes come now.
    void Scan(TTaken &taken, bool final);
    // Closes the readings cut at markers whose words up to that position
    // came.
    void CheckAlike(int64_t at, TTaken &taken);
    // The end word at that position; false: the next byte decides.
    bool EndWord(int64_t at, TTaken &taken, bool final);
    // The reading up to that position, as a record cut there (cut) or ended
    // there.
    TGiroZ_Record Reading(int64_t start, int64_t upTo, bool cut) const;
    // The passings of the reading up to that position, read as a record cut
    // there, that it has not given.
    void GiveCut(TReading &reading, int64_t upTo, TTaken &taken);
    // Whether no passing of the channel was given from bytes that the
    // reading's pulses of it up to that position share; noted when not.
    bool IsNew(int channel, int64_t start, int64_t upTo);
    // Where the bytes of a reading's pulses of a channel begin: its marker,
    // or the marker of an open reading in front of it whose pulses of the
    // channel its marker goes on with (its stamp).
    int64_t PulsesFrom(int64_t start, int channel) const;
    // Whether the marker word at that position goes on with the pulses of
    // that channel of the reading that began at front: its stamp.
    bool Continues(int64_t front, int64_t marker, int channel) const;
    // Forgets the passings no reading can read again.
    void PruneGiven();
    // Closes the open readings for which close is true.
    template <typename TClose>
    void Close(TClose close, TTaken &taken);
    void CountKeepAlives(TTaken &taken);
    int64_t TimeAt(int64_t at) const;
    int64_t Held() const { return m_base + m_buffer.Count(); }
    uint16_t Word(int64_t at) const { return m_buffer.WordAt(at - m_base); }

    TByteBuffer m_buffer;
    // Stream position of the buffer's first byte, and of the next word.
    int64_t m_base = 0;
    int64_t m_scan = 0;
    // Open readings, by start.
    TReadings m_open;
    // Markers whose words behind them are still coming.
    std::deque<int64_t> m_markers;
    // The keep-alive words that no bytes behind them showed to be stamps.
    std::deque<int64_t> m_words;
    // Keep-alives not counted yet, and the end of the last one's bytes.
    std::vector<int64_t> m_keepAlives;
    int64_t m_keepAliveEnd = 0;
    // Where the line fell quiet (-1: not since the last read).
    int64_t m_quietAt = -1;
    // The passings given, with the bytes they were read from.
    struct TGiven {
        int channel;
        int64_t from;
        int64_t to;
    };
    std::vector<TGiven> m_given;
    // The size at which m_given is pruned next: pruning costs no more than
    // the passings noted.
    size_t m_givenPrune = 16;
    // The reads: the stream position behind each one's last byte, and its
    // time.
    std::deque<std::pair<int64_t, int64_t>> m_reads;
};

// The channel (1 to 24) a sum of intervals lies close enough to; 0 for none
// (outside the window, or between two channels).
int GiroZChannelOfSum(int sum);

// The votes of each channel (index 1 to 24; index 0 unused) of a record.
std::array<int, GiroZChannels + 1> GiroZVotes(const TGiroZ_Record &record);

// The channels with at least GiroZMinVotes votes, ascending.
std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record);
