#include "decoders/HaVisRfidProtocol.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint8_t StartByte = 0x02;
constexpr uint8_t ReaderAddress = 0xFF;
// Start byte, length, address, command and CRC: the least a frame holds.
constexpr int64_t MinFrameBytes = 7;
// Offset of the first tag record of an inventory answer.
constexpr int TagRecordsOffset = 7;

QByteArray Bytes(std::initializer_list<uint8_t> bytes) {
    QByteArray result;
    result.reserve(qsizetype(bytes.size()));
    for (const uint8_t b : bytes)
        result.append(char(b));
    return result;
}

// The data of the two long configuration commands: the bytes given, then
// zero bytes up to frame offset 41.
QByteArray PaddedData(std::initializer_list<uint8_t> bytes) {
    QByteArray data = Bytes(bytes);
    data.append(QByteArray(37 - data.size(), '\0'));
    return data;
}

void AppendCrc(QByteArray &frame) {
    const uint16_t crc = HaVisCrc(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size());
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

// The frame length a start byte at bytes announces; bytes holds at least 3.
int64_t AnnouncedLength(const uint8_t *bytes) {
    return int64_t(bytes[1]) << 8 | bytes[2];
}

// Whether the length bytes are a whole frame with a good CRC.
bool IsGoodFrame(const uint8_t *bytes, int64_t length) {
    if (length < MinFrameBytes)
        return false;
    const uint16_t crc = uint16_t(bytes[length - 2] | bytes[length - 1] << 8);
    return HaVisCrc(bytes, length - 2) == crc;
}

bool IsPossibleLength(int64_t length) {
    return length >= MinFrameBytes && length <= HaVisMaxFrameBytes;
}

// Whether a whole good frame starts after the first byte of the frame of
// length bytes at bytes, of which size are held.
bool HoldsGoodFrameInside(const uint8_t *bytes, int64_t length, int64_t size) {
    for (int64_t i = 1; i < length && i + MinFrameBytes <= size; ++i) {
        if (bytes[i] != StartByte)
            continue;
        const int64_t length = AnnouncedLength(bytes + i);
        if (IsPossibleLength(length) && i + length <= size && IsGoodFrame(bytes + i, length))
            return true;
    }
    return false;
}

// The next whole good frame in bytes [position, size): its start and
// length, with position moved behind it; none when no whole frame is held,
// with position at what may still begin one.
std::optional<std::pair<int64_t, int64_t>> NextFrame(const uint8_t *bytes, int64_t size, int64_t &position) {
    while (position < size) {
        const auto *start =
            static_cast<const uint8_t *>(std::memchr(bytes + position, StartByte, size_t(size - position)));
        if (!start) {
            position = size;
            return std::nullopt;
        }
        position = start - bytes;
        const int64_t held = size - position;
        if (held < 3)
            return std::nullopt;
        const int64_t length = AnnouncedLength(start);
        if (!IsPossibleLength(length)) {
            ++position;
            continue;
        }
        // A good frame inside shows that this start byte begins no frame,
        // whatever its own CRC says.
        if (length <= held) {
            if (IsGoodFrame(start, length) && !HoldsGoodFrameInside(start, length, held)) {
                const int64_t frameStart = position;
                position += length;
                return std::make_pair(frameStart, length);
            }
            ++position;
            continue;
        }
        if (HoldsGoodFrameInside(start, length, held)) {
            ++position;
            continue;
        }
        return std::nullopt;  // not complete yet
    }
    return std::nullopt;
}

} // namespace

uint16_t HaVisCrc(const uint8_t *bytes, int64_t n) {
    uint16_t crc = 0xFFFF;
    for (int64_t i = 0; bytes && i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

QByteArray HaVisFrame(uint8_t command, const QByteArray &data) {
    const int length = 5 + int(data.size()) + 2;
    QByteArray frame = Bytes({StartByte, uint8_t(length >> 8), uint8_t(length & 0xFF), ReaderAddress, command});
    frame.append(data);
    AppendCrc(frame);
    return frame;
}

QByteArray HaVisInventoryCommand() {
    return HaVisFrame(0xB0, Bytes({0x01, 0x00}));
}

std::optional<QByteArray> TakeHaVisFrame(TMemoryBuffer &buffer) {
    const uint8_t *bytes = buffer.GetPointer(0);
    int64_t position = 0;
    const std::optional<std::pair<int64_t, int64_t>> found = NextFrame(bytes, buffer.GetSize(), position);
    std::optional<QByteArray> frame;
    if (found)
        frame = QByteArray(reinterpret_cast<const char *>(bytes + found->first), qsizetype(found->second));
    buffer.Consume(position);
    return frame;
}

std::vector<QByteArray> TakeHaVisFrames(TMemoryBuffer &buffer) {
    std::vector<QByteArray> frames;
    const uint8_t *bytes = buffer.GetPointer(0);
    const int64_t size = buffer.GetSize();
    int64_t position = 0;
    while (const std::optional<std::pair<int64_t, int64_t>> found = NextFrame(bytes, size, position))
        frames.emplace_back(reinterpret_cast<const char *>(bytes + found->first), qsizetype(found->second));
    buffer.Consume(position);
    return frames;
}

uint8_t HaVisStatus(const QByteArray &frame) {
    return frame.size() > 5 ? uint8_t(frame[5]) : 0xFF;
}

QStringList HaVisTagIds(const QByteArray &frame) {
    QStringList ids;
    const qsizetype end = frame.size() - 2;
    qsizetype offset = TagRecordsOffset;
    while (offset + 3 <= end) {
        const int n = uint8_t(frame[offset + 2]);
        if (offset + 3 + n > end)
            break;
        if (n > 0)
            ids.append(QString::fromLatin1(frame.mid(offset + 3, n).toHex().toUpper()));
        offset += 3 + n;
    }
    return ids;
}

QByteArray THaVis_Configuration::Start() {
    m_step = 1;
    m_configured = false;
    QByteArray frame = Bytes({0x06, ReaderAddress, 0x66, 0xFF});
    AppendCrc(frame);
    return frame;
}

THaVis_Configuration::TReply THaVis_Configuration::Answer(const QByteArray &frame) {
    TReply reply;
    if (m_configured || m_step <= 0)
        return reply;
    // The answer to the reader query of step 3 must report the mode the
    // configuration is made for.
    if (m_step == 4 && (frame.size() <= 6 || uint8_t(frame[6]) != 1)) {
        m_step = RefusedStep;
        reply.refused = true;
        return reply;
    }
    if (m_step == LastStep) {
        m_configured = true;
        reply.configured = true;
        return reply;
    }
    reply.command = CommandOfStep(m_step);
    ++m_step;
    return reply;
}

QByteArray THaVis_Configuration::CommandOfStep(int step) {
    switch (step) {
    case 1:
    case 6: return HaVisFrame(0x8A, Bytes({0x02, 0x01, 0x41, 0x00, 0x00, 0x00}));
    case 2: return HaVisFrame(0x8A, Bytes({0x02, 0x01, 0x40, 0x00, 0x00, 0x00}));
    case 3: return HaVisFrame(0x76, Bytes({0x00}));
    case 4: return HaVisFrame(0x8C, Bytes({0x02, 0x01, 0x41, 0x00, 0x00, 0x00}));
    case 5:
    case 8: return HaVisFrame(0x63, QByteArray());
    case 7: return HaVisFrame(0x8B, PaddedData({0x02, 0x01, 0x01, 0x01, 0x1E, 0x00, 0x0F, 0x00, 0x88, 0x00}));
    case 9: return HaVisFrame(0x6E, Bytes({0xFF}));
    case 10: return HaVisFrame(0x69, QByteArray());
    case 11: return HaVisFrame(0x8A, Bytes({0x02, 0x01, 0x00, 0x00, 0x10, 0x01}));
    case 12:
        return HaVisFrame(0x8B, PaddedData({0x02, 0x01, 0x00, 0x01, 0x1E, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x28, 0x00, 0x28, 0x00, 0x28, 0x00}));
    default: return QByteArray();
    }
}
