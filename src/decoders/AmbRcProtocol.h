#pragma once
// The text protocol of the AMBrc decoder, as plain functions over byte
// buffers (no thread, no link).
//
// The decoder sends lines that end with CR LF; the first byte is the lead-in
// (normally 0x01), the second the line's kind, and the fields are separated
// by TAB (field 1 is lead-in and kind):
//
//     passing         "@"  3 passing number, 4 transponder, 5 time in seconds
//                          ("." as decimal separator), 6 hits, 7 strength,
//                          8 battery, 9 "x" and the CRC in hexadecimal
//     status          "#"  4 a reported value, 5 "x" and the CRC
//     identification  "$"  2 the decoder's number
//
// The CRC of a passing or status line is the CRC-16 of TBase_Decoder over the
// line from its kind up to the character before the first "x"; the CRC field
// counts every hexadecimal digit after its "x", right to left.
//
// The decoder is commanded with 0x01, "?;", its number and ";0;" followed by
// the command code, and CR LF.

#include "decoders/DecoderPassing.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace AmbRc {
constexpr char LeadIn = 0x01;
constexpr char KindPassing = '@';
constexpr char KindStatus = '#';
constexpr char KindIdentification = '$';
// A passing line of this many characters or fewer (lead-in and CR LF
// counted) carries no passing.
constexpr int MaxShortPassingLine = 30;
// A line that has not ended after this many bytes is given up.
constexpr int64_t MaxLineBytes = 4096;
} // namespace AmbRc

// The commands of the program.
enum class TAmbRcCommand : uint8_t {
    Identify,    // ask for the decoder's number and start it
    Request33,   // start sending
    ClockReset,  // the decoder's clock starts from zero
    Stop,        // stop sending
};

// The command with the decoder number, as bytes to send.
QByteArray AmbRcCommand(TAmbRcCommand command, int decoderNumber);

// Takes the next complete line (up to and including CR LF) of a known kind
// out of the front of the buffer. Bytes ahead of a lead-in byte are dropped,
// and so are complete lines of no known kind and a line that has not ended
// after AmbRc::MaxLineBytes, so that a stray byte never holds the lines behind
// it. A line without a lead-in byte counts when its second byte is a known
// kind (a device with another lead-in). False when no complete line is held
// (the beginning of one stays in the buffer, never more than
// AmbRc::MaxLineBytes). Taking a line costs its own length: a large read
// gives its lines in linear time.
bool TakeAmbRcLine(QByteArray &buffer, QByteArray &line);

// The second byte of a line; 0 for a line shorter than two bytes.
char AmbRcLineKind(const QByteArray &line);
// The decoder number of an identification line: the text after its first TAB
// up to the next TAB; 0 when the line holds no "$" or the text is no number.
uint16_t AmbRcIdentification(const QByteArray &line);
// Whether the CRC field of a passing or status line matches its text.
bool AmbRcCrcMatches(const QByteArray &line);

// A passing line read.
struct TAmbRc_Passing {
    TDecoder_Passing Passing;
    bool CrcMatches = false;
};
// The passing of a passing line: passing number, transponder as it stands,
// decoder time (the seconds field times 1000, the fraction of a millisecond
// cut off), hits, strength and battery (0 for a field that is no number).
// None when the line is no passing line or its time field is no decimal
// number. (A line of AmbRc::MaxShortPassingLine characters or fewer carries
// no passing; the caller leaves it out.)
std::optional<TAmbRc_Passing> ParseAmbRcPassing(const QByteArray &line);
