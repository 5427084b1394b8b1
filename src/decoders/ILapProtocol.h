#pragma once
// The I-Lap line protocol.
//
// Lines of 8-bit text end in CR LF and split into fields at TAB:
// - a passing has "@" as its second character, the transponder in field 3
//   and the time in field 4, in seconds with "." as decimal separator;
// - the answer to the start command (byte 0x01, "%", CR LF) holds "%" and
//   carries a number in its second field, the device's version, which must
//   be at least MinimumAnswer.
// No checksum.
//
// The parser keeps what it was fed and classifies every complete line it
// holds. A line is at most MaxLineLength characters: of longer text in front
// of a CR LF only the last MaxLineLength characters can be a line, and only
// they are kept. A passing line is found by its last "@" followed by a TAB
// wherever it stands, and an answer by its last "%", so stray characters in
// front of either do not cost it; the later of the two begins the line (a
// passing holds no "%", an answer no "@"), so an answer behind noise that
// ends in "@" and TAB is an answer. Other lines are dropped.
//
// Without a checksum a line of random bytes is a passing when an "@", a TAB,
// a transponder field and a time field of digits come together before a
// CR LF: far less than once in 100 MB of random bytes.
//
// Each call looks at every new byte a bounded number of times and gives the
// consumed bytes back once: the work is linear in the bytes fed.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TILap_Line {
    enum TKind {
        Passing,     // TxNr and DecoderTime
        Answer,      // Value
        BadPassing,  // a passing line whose fields do not read; Text
    };
    TKind Kind = Answer;
    int Value = 0;
    QString TxNr;
    // Milliseconds, the fraction of a millisecond cut off.
    int64_t DecoderTime = 0;
    // The line as received, for the report of a bad one.
    QString Text;
};

class TILap_Parser {
public:
    // The lowest version the program speaks to.
    static constexpr int MinimumAnswer = 204;
    // The longest line; text in front of a CR LF beyond it is no part of
    // the line.
    static constexpr int MaxLineLength = 1024;

    // Appends the bytes and takes out every complete line, in order; lines
    // that are neither passing nor answer are dropped.
    std::vector<TILap_Line> Feed(const QByteArray &bytes);
    qsizetype Pending() const { return m_buffer.size(); }

    // One line without its CR LF; false for a line that is neither (no "@"
    // followed by a TAB, no "%").
    static bool ParseLine(const QByteArray &line, TILap_Line &result);
    // Seconds with up to three decimals (more are cut off) in milliseconds;
    // false for anything else.
    static bool SecondsToMs(const QString &text, int64_t &ms);

    // A received line as a message may show it: TABs as spaces, other
    // characters that do not print as ".", at most MaxShownLength
    // characters (then "...").
    static constexpr int MaxShownLength = 80;
    static QString PrintableText(const QString &line);

    // Start and clock reset are the same command.
    static QByteArray StartCommand();

private:
    QByteArray m_buffer;
};
