#pragma once
// The AMB20 line protocol (also spoken by the SPRacing decoder).
//
// The device sends lines of 8-bit text ending in CR LF:
//
//     "@" transponder(2) clock hhmmsscc(8) hits(2) further characters CR LF
//
// A line whose transponder is 0 or no number is the decoder's keep-alive.
// The clock is the time of day in hundredths of a second. No checksum.
//
// The parser keeps what it was fed and gives back every complete line it
// holds: text in front of an "@" is dropped, a line waits for its CR LF, and
// a line start that has no CR LF within MaxLineLength is no line start: the
// lines behind it still come through. Of several "@" in front of a line end,
// the line begins at the first one that a transponder and a clock of digits
// follow (a stray "@" in front of a line does not cost the line); when none
// does, at the first one.
//
// A line with a transponder other than 0 is a passing only with its clock of
// eight digits; without it the line is damaged and left out. So a line of
// random bytes is a passing only when an "@", ten digits and a CR LF within
// MaxLineLength come together: far less than once in 100 MB of random bytes.
//
// Each call looks at every new byte a bounded number of times and gives the
// consumed bytes back once: the work is linear in the bytes fed.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TAmb20_Line {
    // The keep-alive: nothing but the decoder being there.
    bool KeepAlive = false;
    // A passing line without its eight clock digits: neither passing nor
    // keep-alive.
    bool Damaged = false;
    // The transponder as sent, two characters (a leading zero kept).
    QString TxNr;
    // The decoder clock, milliseconds of the day.
    int64_t DecoderTime = 0;
    int32_t HitNr = 0;
};

class TAmb20_Parser {
public:
    // A line start this long without CR LF is no line (nor is a longer
    // line).
    static constexpr int MaxLineLength = 256;

    // Appends the bytes and takes out every complete line, in order; damaged
    // lines are left out.
    std::vector<TAmb20_Line> Feed(const QByteArray &bytes);
    // The bytes still held (a line waiting for its end).
    qsizetype Pending() const { return m_buffer.size(); }

    // One line from its "@" up to (without) its CR LF.
    static TAmb20_Line ParseLine(const QByteArray &line);

    // The start command for the entry's decoder number, and the stop
    // command for the number the device reported (0 for this device).
    static QByteArray StartCommand(int decoderId);
    static QByteArray StopCommand(int decoderId);

private:
    QByteArray m_buffer;
};
