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
// Only the first GiroZRecordBytes bytes of a pulse record are kept: a longer
// record is evaluated on the stamps they hold. The end word is looked for on
// the record's word boundaries only (a stamp such as 0x4498 followed by the
// end word holds the bytes 44 44 at an odd offset), up to
// GiroZMaxRecordBytes; a record still open then lost its end on the line and
// is given up, so that neither a lost end word nor a stream of zeros behind
// a start marker makes the parser hold more than that.
//
// A marker inside a record that is not finished yet may be the start of the
// next record behind one the line cut short, or a stray marker byte in front
// of a record, or two bytes of the record's own stamps. So every marker
// opens a record of its own, and the records race to their end words:
// - A record whose stamps give a passing is taken the moment its end word
//   has come (never later, whatever comes behind it), and the records that
//   began before it were cut short by it. One of them whose bytes in front
//   of it hold a passing (the line cut a record of another transmitter)
//   gives that passing as well, taken with it; the others are given up.
// - When records end at the same end word, the last one to begin that gives
//   a passing is taken (the record behind a cut one), and with it each one
//   that began before it and gives a passing that those taken behind it do
//   not: a whole record with a stamp 0x3333 (two transmitters, the later
//   one's pulses behind the stamp), or a cut one that holds a passing of its
//   own. One whose passings the others taken hold adds nothing and is not
//   taken. When none gives a passing, the first is taken (the whole record,
//   a stamp 0x3333 in it).
// - A record that ends while one that began inside it looks like a record
//   with a passing so far (one that began behind a cut one, whose end word
//   is still coming) waits for that one. When that one ends with a passing,
//   the waiting one was cut short by it and keeps only its bytes in front of
//   it: taken when they give a passing, given up when not. When that one is
//   given up, the waiting one is taken. A record without a passing waits so
//   as well for a marker that began inside its first bytes (33 33 33: a
//   stray byte in front of the record).
// - A record without a passing that ends inside a record taken before is
//   no record.
// Keep-alives inside a record taken are no keep-alives.
//
// A record the line cut short never gets its end word: the line goes on
// with keep-alives, with the next record, or falls quiet. So each of these
// settles the records still open: a keep-alive or marker word behind a
// record's header, or Quiet (the decoder tells it after the line was quiet
// for longer than a record takes to send). An open record then gives, at
// once, the passings its stamps in front of that word (or all it holds, when
// quiet) make. Those stamps belong to the record whatever it turns out to
// be, a cut one or a whole one with such a stamp, and a whole record's
// votes hold those of every part of it in front: so a passing given so is
// never a false one, and the record, should its end word come after all,
// only gives the passings it adds. A cut record's votes come only from its
// own stamps, in front of the word that showed the cut.
//
// Records that end at the same end word, a later one beginning on the
// earlier one's word boundaries, read either as a cut record and the one
// behind it or as one whole record with a stamp 0x3333 (two transmitters).
// The whole reading holds the marker and the four bytes behind it as
// stamps; when two of those stamps, or the stamps on either side of them,
// are alike (two pulses at one instant: the zero bytes behind a marker) the
// bytes are no whole record, and the earlier one is read as cut at the
// marker. Otherwise the whole reading stands: two cars in one record are
// common, a cut line is rare.
//
// Every record and passing carries the time its bytes arrived: the time
// given with the read that brought its last byte (for a whole record its end
// word, for a cut one the last byte in front of the word that showed the
// cut, or the last byte held when the line fell quiet).
//
// Random bytes make a pulse record once in some 2^24 positions (a marker and
// an end word within the longest record), and such a record almost never
// holds six votes for one channel: no passing in 100 MB of random bytes. A
// cut record and the record behind it on its word boundaries are the same
// bytes as one whole record with a stamp 0x3333: where the bytes behind the
// marker are not zero, the intervals across it may add a sixth vote to a
// cut record of five, some dozens of times per million such pairs; that
// reading wins, as said above. A cut record whose last six bytes begin with
// 11 11 in front of the next marker reads as one cut in front of a
// keep-alive (a few per million cut records).

#include "decoders/ByteBuffers.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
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
// The most records open at a time: a run of marker bytes opens one at every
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
    // The passings (channels, ascending) it gives: those of its bytes that
    // a part of it in front has not given before.
    std::vector<int> channels;
};

// Cuts keep-alives and pulse records out of the received stream.
class TGiroZ_Parser {
public:
    // What one call of Take found.
    struct TTaken {
        // Keep-alives and pulse records taken: each shows the device is there.
        int markers = 0;
        // The records, and the parts of open ones that gave passings first
        // (see above), each with the passings it gives.
        std::vector<TGiroZ_Record> records;
        // Pulse records given up: no end word came within
        // GiroZMaxRecordBytes, or a record that began inside them was taken.
        int dropped = 0;
    };

    // timeMs: when the bytes arrived (the decoder's clock at the read).
    void Append(const void *bytes, int64_t n, int64_t timeMs = 0);
    void Clear();
    int64_t Count() const { return m_buffer.Count(); }
    // The bytes the parser keeps in memory.
    int64_t Footprint() const { return m_buffer.Footprint(); }

    // Takes every keep-alive and pulse record the bytes appended so far
    // decide, in order. Every byte is looked at once, whatever the reads,
    // and what is taken does not depend on how the stream was cut into
    // reads. Bytes that may still begin or end a record stay for the next
    // call.
    TTaken Take();
    // The line has been quiet for longer than a record takes to send: the
    // open records will not end. Each gives the passings of the stamps it
    // holds, with the time they arrived (as parts of its records: each
    // record's bytes as far as they came).
    TTaken Quiet();
    // Whether a record is open: the decoder tells Quiet only then.
    bool HasOpenRecord() const { return !m_open.empty(); }

private:
    // A record that ended and waits for the records that began inside it
    // (blockers) before it is taken or given up.
    struct TEnded {
        TGiroZ_Record record;
        int64_t start = 0;
        int64_t end = 0;
        bool passing = false;
        std::vector<int64_t> blockers;
        // When its last byte arrived.
        int64_t time = 0;
        // The passings parts of it gave before.
        std::vector<int> given;
        // Where its own stamps end, should it be cut short (TSettled).
        int64_t ownEnd = std::numeric_limits<int64_t>::max();
    };

    // The end word stands at that stream position.
    void EndWordAt(int64_t at, TTaken &taken);
    // The record from start up to end, as if its end word stood there.
    TGiroZ_Record RecordAt(int64_t start, int64_t end) const;
    // The first length bytes of a record, as if its end word came behind
    // them.
    static TGiroZ_Record CutRecord(const TGiroZ_Record &record, int64_t length);
    // Whether the open record at start gives a passing on its bytes up to end.
    bool LooksLikePassing(int64_t start, int64_t end) const;
    // The ended record was cut short by a record that begins at that stream
    // position: it keeps the bytes in front of it, and whether they give a
    // passing.
    bool CutShort(TEnded &ended, int64_t at) const;
    // The record from start up to end read as one whole record, or, when the
    // bytes around a later marker (at the starts given) cannot be stamps of
    // one, as cut at the first such marker.
    // through: the stream position behind the last byte it holds.
    TGiroZ_Record WholeOrCutAt(int64_t start, int64_t end, const std::vector<int64_t> &later,
                               int64_t &through) const;
    // The open record at start as the line cut it at that stream position:
    // its own stamps in front of it (and of a keep-alive behind them).
    TGiroZ_Record CutAt(int64_t start, int64_t at) const;
    int64_t OwnEnd(int64_t start, int64_t at) const;
    // A keep-alive that no record holds stands at that stream position: the
    // stamps of the records open in front of it end there.
    void KeepAliveAt(int64_t at);
    // Whether the words around a marker at that stream position can be
    // stamps of the record from start (no two alike side by side).
    bool StampsAcross(int64_t start, int64_t marker, int64_t end) const;
    // The open records in front of a keep-alive or marker word at that
    // stream position (word), or of the end of what is held (the line
    // quiet), give the passings of their own stamps in front of it.
    void Settle(int64_t at, bool word, TTaken &taken);
    // When the byte at that stream position arrived.
    int64_t TimeAt(int64_t at) const;
    // What is known of the open record at start; forgotten.
    struct TSettled;
    TSettled TakeSettled(int64_t start);
    // Whether an ended record that waits holds that stream position among
    // its stamps (not as a record it waits for).
    bool Holds(int64_t at) const;
    // The open record at start is given up, or ended (with or without a
    // passing): the ended records that wait for it hear so.
    void Resolved(int64_t start, bool ended, bool passing);
    void GiveUp(std::size_t index, TTaken &taken);
    // Takes the ended records that wait for nothing, in order, and the
    // keep-alives that no record may hold any more.
    void Flush(TTaken &taken);

    TByteBuffer m_buffer;
    // Stream position of the buffer's first byte, and of the next word to
    // look at.
    int64_t m_base = 0;
    int64_t m_scan = 0;
    // Starts of the open pulse records, ascending.
    std::vector<int64_t> m_open;
    // Ended records waiting, by their end.
    std::deque<TEnded> m_ended;
    // The end of the last record taken.
    int64_t m_takenEnd = 0;
    // The keep-alive whose six bytes are still coming (-1: none), the end of
    // the last one's bytes, and the whole ones that a record may still hold.
    int64_t m_keepAlive = -1;
    int64_t m_keepAliveEnd = 0;
    std::vector<int64_t> m_keepAlives;
    // The reads: the stream position behind each one's last byte, and its
    // time; those behind the buffer's first byte are forgotten.
    std::deque<std::pair<int64_t, int64_t>> m_reads;
    // What is known of an open record's own stamps, by its start: the
    // passings they gave so far; the first keep-alive or marker word off its
    // word boundaries behind its header (its stamps end there at the
    // latest, as far as they give passings before its end word comes); and
    // the first keep-alive that no record holds (with a marker right behind
    // it, or last on a quiet line), where its stamps end if it was cut.
    struct TSettled {
        std::vector<int> given;
        int64_t offBoundary = std::numeric_limits<int64_t>::max();
        int64_t ownEnd = std::numeric_limits<int64_t>::max();
    };
    std::map<int64_t, TSettled> m_settled;
};

// The channel (1 to 24) a sum of intervals lies close enough to; 0 for none
// (outside the window, or between two channels).
int GiroZChannelOfSum(int sum);

// The votes of each channel (index 1 to 24; index 0 unused) of a record.
std::array<int, GiroZChannels + 1> GiroZVotes(const TGiroZ_Record &record);

// The channels with at least GiroZMinVotes votes, ascending.
std::vector<int> GiroZPassingChannels(const TGiroZ_Record &record);

