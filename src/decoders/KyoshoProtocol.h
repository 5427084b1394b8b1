#pragma once
// The two Kyosho protocols.
//
// LapZ sends frames of 8-bit text: "#", a kind character, data, "$". NUL
// characters on the line are padding and are dropped. Kinds:
// - "P" a passing: characters 3-4 the transponder, characters 5-10 the
//   decoder time in milliseconds, both hexadecimal; a transponder of 0 only
//   says the decoder is there;
// - "U" on line, "H" and "J" status.
// Commands: start "#G$", stop "#F$", clock reset "#S$".
//
// IC-Tag sends bytes: 0x5F says the device is there (its answer to the start
// command), and a record is 0xA3, its total length n, then data with the
// transponder as the 32-bit little-endian value at record offset 2. The
// device has no clock. Commands: start 31 04 01 34, stop 32 03 31.
//
// Both parsers keep what they were fed and give back everything complete
// they hold; anything else is skipped up to the next frame start, so a stray
// byte never holds up the frames behind it. Each call looks at every new
// byte a bounded number of times and gives the consumed bytes back once: the
// work is linear in the bytes fed.
//
// Neither protocol has a checksum. A LapZ passing is taken only as the
// device writes it: "#P", eight hexadecimal digits, "$" (random bytes make
// one far less than once in 100 MB). An IC-Tag record is nothing but its
// start byte and a length of 6 to 10: random bytes make about five records in
// 2^16 bytes, and a record that random bytes start in front of a real one
// swallows it. The format allows nothing better.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TLapZ_Frame {
    // The kind character.
    char Kind = 0;
    // "P": the transponder value and the decoder time.
    int32_t Transponder = 0;
    int64_t DecoderTime = 0;
};

class TLapZ_Parser {
public:
    // A frame start this long without "$" is no frame (nor is a longer
    // frame).
    static constexpr int MaxFrameLength = 64;
    // The characters of a passing frame after "#P": transponder and decoder
    // time in hexadecimal.
    static constexpr int PassingDigits = 8;

    // Appends the bytes (without NULs) and takes out every complete frame;
    // a passing frame whose transponder and time are not hexadecimal digits
    // is damaged and left out.
    std::vector<TLapZ_Frame> Feed(const QByteArray &bytes);
    qsizetype Pending() const { return m_buffer.size(); }

    // One frame from "#" up to (without) "$".
    static TLapZ_Frame ParseFrame(const QByteArray &frame);

    static QByteArray StartCommand() { return QByteArrayLiteral("#G$"); }
    static QByteArray StopCommand() { return QByteArrayLiteral("#F$"); }
    static QByteArray ClockResetCommand() { return QByteArrayLiteral("#S$"); }

private:
    QByteArray m_buffer;
};

struct TIcTag_Event {
    enum TKind {
        Present,  // the device answered (0x5F)
        Record,   // a passing of Transponder
    };
    TKind Kind = Present;
    uint32_t Transponder = 0;
};

class TIcTag_Parser {
public:
    static constexpr uint8_t PresentByte = 0x5F;
    static constexpr uint8_t RecordStart = 0xA3;
    // A record holds the transponder at offset 2..5 and the device sends no
    // record longer than this; a length outside marks a stray start byte.
    static constexpr int MinRecordLength = 6;
    static constexpr int MaxRecordLength = 10;

    // Appends the bytes and takes out what they hold. present: whether the
    // device has answered already; until it has, everything in front of its
    // 0x5F is dropped, and the 0x5F gives a Present event.
    std::vector<TIcTag_Event> Feed(const QByteArray &bytes, bool present);
    qsizetype Pending() const { return m_buffer.size(); }

    // The transponder as the device's label shows it: 8 upper-case
    // hexadecimal digits.
    static QString TransponderText(uint32_t value);

    static QByteArray StartCommand();
    static QByteArray StopCommand();

private:
    QByteArray m_buffer;
};
