#pragma once
// The frames of the client protocol (publisher, board, signal and voice
// clients) and the text payloads they carry.
//
// Every packet in both directions is one frame, all integers little-endian:
//
//     offset 0  2 bytes  magic word 0xA2A0 (bytes A0 A2)
//     offset 2  2 bytes  packet type, signed
//     offset 4  4 bytes  payload length in bytes, signed
//     offset 8  ...      payload
//
// Clients outside this program depend on every byte of it. The server writes
// the magic word and does not examine it in what it receives.

#include <QByteArray>
#include <QString>

#include <cstdint>

enum TNet_PacketType : int16_t {
    HelloPacket = 1,          // client: u16 client type, i16 text format, u16 unused
    AcceptPacket = 2,         // server: empty
    RejectPacket = 3,         // server: u16 reason, u16 always 2, u32 port
    GoodbyePacket = 4,        // client: the client leaves
    GoodbyeReplyPacket = 5,   // both: u16 0 answers a goodbye, 1 ends a live session
    TextPacket = 49,          // both: one text message
    BinaryPacket = 50,        // server: the bytes of a file announced just before
    ClientOptionsPacket = 52, // publisher clients: 10 bytes of options
    KeepAlivePacket = 65,     // both: empty
};

// The bytes of the frame header.
constexpr int32_t FrameHeaderSize = 8;
// The largest payload the server sends in one frame (the report logo stays
// below it), and the largest it reads from a client in a frame that is no
// text (a client's texts are short commands: their bound, and the one before
// a hello, is TBase_Client::MaxCommandPayload).
constexpr int32_t MaxFramePayload = 1 << 20;

// Reject reasons.
constexpr uint16_t RejectWrongInterface = 0;
constexpr uint16_t RejectAddressLocked = 2;

// Text formats a hello announces: 8-bit Windows code page or UTF-16LE.
constexpr int16_t TextFormatAnsi = 1;
constexpr int16_t TextFormatUtf16 = 2;

// A frame of that type around the payload (length bytes; none when length
// is 0 or less).
QByteArray NewPacket(int16_t type, const void *payload, int32_t length);
inline QByteArray NewPacket(int16_t type, const QByteArray &payload = {}) {
    return NewPacket(type, payload.constData(), int32_t(payload.size()));
}

// The header fields of a frame of at least FrameHeaderSize bytes (0 for a
// shorter one).
int16_t PacketType(const QByteArray &frame);
int32_t PacketPayloadLength(const QByteArray &frame);
// Payload length + 8.
int64_t PacketSize(const QByteArray &frame);
// The payload; empty when the length field is not positive or the frame is
// shorter than it says.
QByteArray PacketPayload(const QByteArray &frame);

// The payload of a text packet to a client of that text format: format 1 as
// Windows-1252 (one byte a character), format 2 as UTF-16LE, both without
// mark or terminator. Empty for any other format: such a client gets no text.
QByteArray TextPayload(const QString &text, int16_t format);
// The compressed payload of a compressible message: the UTF-16LE bytes of the
// text as one zlib stream at level 9, byte for byte as zlib wrote it (no
// padding after it). A session that asked for compression gets these same
// bytes whatever its text format: compressed bytes are no text of a code
// page, and its client inflates them to UTF-16LE in either case.
QByteArray CompressedTextPayload(const QString &text);
// A text packet's payload from a client: always UTF-16LE, length / 2
// characters, whatever format its hello announced.
QString ReadTextPayload(const char *payload, int32_t length);
