#pragma once
// The protocol of the Ha-VIS RFID reader, without link or thread.
//
// Frames: 0x02, the frame's total length as 16-bit big-endian, the reader
// address 0xFF, the command, its data, and a CRC-16 (HaVisCrc) of every byte
// before it, low byte first. The very first command of the start-up is a
// short frame: its length as one byte, address, command, data, CRC.
//
// The reader is configured by a fixed sequence of commands, each sent once
// the reader answered the one before (THaVis_Configuration); on line it is
// polled with an inventory command, whose answer lists the tags in the field:
// from offset 7, records of two bytes not used, an identifier length n and n
// identifier bytes. A tag's transponder number is its identifier in upper-case
// hexadecimal.
//
// Received frames are cut from the stream by TakeHaVisFrames, which skips
// anything that is not a whole frame with a good CRC: bytes in front of the
// start byte, a start byte whose length cannot be (below the least frame or
// above HaVisMaxFrameBytes), a frame whose CRC is wrong (one byte is dropped
// and the search goes on, so the frames behind it are kept), and a start byte
// whose frame holds a whole good frame starting inside it (its own CRC may
// hold by chance; the one inside is the real frame).
// Random bytes make a frame with a good CRC about once in 2^24 positions, and
// a tag only when its status is 0 and its records fit: far less than once in
// 100 MB.

#include "common/MemoryBuffer.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// CRC-16 of the reader: polynomial 0x8408 (0x1021 reflected), start 0xFFFF,
// no final XOR; "123456789" gives 0x6F91.
uint16_t HaVisCrc(const uint8_t *bytes, int64_t n);

// The longest frame taken: an inventory answer of some hundred tags. Longer
// lengths are taken for damage, so that a length read from random bytes
// neither holds up the frames behind it for long nor costs a CRC over tens
// of kilobytes.
constexpr int64_t HaVisMaxFrameBytes = 8192;

// The frame with its CRC: 0x02, length, 0xFF, command, data.
QByteArray HaVisFrame(uint8_t command, const QByteArray &data);

// The inventory command the reader is polled with while on line.
QByteArray HaVisInventoryCommand();

// The next whole frame with a good CRC, taken out of the buffer; none when
// the buffer holds no whole frame yet (what may be the start of one stays).
// Bytes that cannot belong to a frame are removed.
std::optional<QByteArray> TakeHaVisFrame(TMemoryBuffer &buffer);
// Every whole frame with a good CRC, in order, taken out of the buffer with
// one removal from its front, however many there are.
std::vector<QByteArray> TakeHaVisFrames(TMemoryBuffer &buffer);

// The status byte of a received frame (0: good); 0xFF when it has none.
uint8_t HaVisStatus(const QByteArray &frame);

// The tag identifiers of an inventory answer, in order, as upper-case
// hexadecimal; a record that would run into the CRC ends the list, and a
// record without identifier bytes is skipped.
QStringList HaVisTagIds(const QByteArray &frame);

// The configuration of the reader, one command per answer.
class THaVis_Configuration {
public:
    // Step of a reader that refused the configuration.
    static constexpr int RefusedStep = -1;
    // Step of a configured reader.
    static constexpr int LastStep = 13;

    // What an answer of the reader leads to.
    struct TReply {
        QByteArray command;     // to send next; empty for none
        bool refused = false;   // the reader refused: the configuration ends here
        bool configured = false;  // the last answer came: the reader is on line
    };

    // The first command; the step becomes 1.
    QByteArray Start();
    // An answer of the reader while it is being configured.
    TReply Answer(const QByteArray &frame);

    int Step() const { return m_step; }
    bool IsConfigured() const { return m_configured; }

    // The command sent on an answer in the given step (1 to 12); empty
    // otherwise.
    static QByteArray CommandOfStep(int step);

private:
    int m_step = 0;
    bool m_configured = false;
};
