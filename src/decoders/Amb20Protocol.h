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
// a line start that never ends is given up once it is too long to be a line,
// so the lines behind it still come through.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TAmb20_Line {
    // The keep-alive: nothing but the decoder being there.
    bool KeepAlive = false;
    // The transponder as sent, two characters (a leading zero kept).
    QString TxNr;
    // The decoder clock, milliseconds of the day.
    int64_t DecoderTime = 0;
    int32_t HitNr = 0;
};

class TAmb20_Parser {
public:
    // A line start this long without CR LF is no line.
    static constexpr int MaxLineLength = 256;

    // Appends the bytes and takes out every complete line, in order.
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
