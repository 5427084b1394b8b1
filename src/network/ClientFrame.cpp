/*
 * Builds client frames and takes them apart again, byte by byte, so that the result does not
 * depend on the byte order of the host. The readers check the size first and answer 0 or empty for
 * a frame without a full header. The text functions deal with payloads only; NewPacket puts the
 * header in front.
 */
#include "network/ClientFrame.h"

#include "common/Routines.h"
#include "common/TextCodec.h"

#include <cstring>

namespace {

constexpr uint16_t FrameMagic = 0xA2A0;

void PutU16(char *at, uint16_t value) {
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}

void PutU32(char *at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}

// Starts at the highest byte: 2C 01 00 00 becomes 0x012C, which is 300. The uint8_t cast keeps
// bytes from 0x80 up from being sign-extended.
uint32_t GetU32(const char *at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(at[i]);
    return value;
}

} // namespace

QByteArray NewPacket(int16_t type, const void *payload, int32_t length) {
    // A negative length would describe bytes that are not there: such a frame
    // is written with an empty payload.
    const int32_t size = (length > 0 && payload) ? length : 0;
    // The buffer may start uninitialized because the header fields fill its first 8 bytes and the
    // copy fills the rest.
    QByteArray frame(FrameHeaderSize + size, Qt::Uninitialized);
    char *data = frame.data();
    PutU16(data, FrameMagic);
    PutU16(data + 2, uint16_t(type));
    PutU32(data + 4, uint32_t(size));
    if (size > 0)
        std::memcpy(data + FrameHeaderSize, payload, size_t(size));
    return frame;
}

int16_t PacketType(const QByteArray &frame) {
    if (frame.size() < FrameHeaderSize)
        return 0;
    return int16_t(uint16_t(uint8_t(frame[2])) | uint16_t(uint8_t(frame[3]) << 8));
}

int32_t PacketPayloadLength(const QByteArray &frame) {
    if (frame.size() < FrameHeaderSize)
        return 0;
    return int32_t(GetU32(frame.constData() + 4));
}

int64_t PacketSize(const QByteArray &frame) {
    // Added in 64 bits, since a length field near the int32_t maximum would overflow with the
    // header.
    return int64_t(PacketPayloadLength(frame)) + FrameHeaderSize;
}

QByteArray PacketPayload(const QByteArray &frame) {
    const int32_t length = PacketPayloadLength(frame);
    if (length <= 0 || frame.size() - FrameHeaderSize < length)
        return {};
    return frame.mid(FrameHeaderSize, length);
}

QByteArray TextPayload(const QString &text, int16_t format) {
    switch (format) {
    case TextFormatAnsi:
        return WideToCodePage(text, CodePageWindows1252);
    case TextFormatUtf16:
        return TextCodec::ToUtf16Le(text, false);
    default:
        return {};
    }
}

QByteArray CompressedTextPayload(const QString &text) {
    return CompressBytes(TextCodec::ToUtf16Le(text, false), 9);
}

QString ReadTextPayload(const char *payload, int32_t length) {
    // Fewer than two bytes hold no UTF-16 unit.
    if (!payload || length < 2)
        return {};
    return TextCodec::FromUtf16Le(QByteArray(payload, length), false);
}
