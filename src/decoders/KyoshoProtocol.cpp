/*
 * Cuts two byte streams into frames and records that may arrive split over several calls. Each
 * Feed appends to its buffer and moves a position over it; whatever lies before that position is
 * used up and removed in one go at the end, and an unfinished tail waits for the next call. LapZ
 * frames are bounded by their end character, IC-Tag records by their length byte.
 */
#include "decoders/KyoshoProtocol.h"

#include "common/LittleEndian.h"
#include "common/Routines.h"

#include <QString>

#include <algorithm>

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether a frame ("#" up to, without, "$") is a passing as the device
// writes it.
bool IsWellFormedPassing(const char *frame, qsizetype size) {
    // The size counts "#" and "P" too, so a passing needs at least 10 characters; this check also
    // keeps the loop below inside the frame.
    if (size < 2 + TLapZ_Parser::PassingDigits)
        return false;
    for (int i = 2; i < 2 + TLapZ_Parser::PassingDigits; ++i) {
        if (!IsHexDigit(frame[i]))
            return false;
    }
    return true;
}

} // namespace

std::vector<TLapZ_Frame> TLapZ_Parser::Feed(const QByteArray &bytes) {
    for (const char c : bytes) {
        if (c != '\0')
            m_buffer.append(c);
    }
    std::vector<TLapZ_Frame> frames;
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype position = 0;
    for (;;) {
        const qsizetype start = m_buffer.indexOf('#', position);
        if (start < 0) {
            position = size;
            break;
        }
        // The window reaches one character past the limit to let the "$" in: with "#" at 0 it may
        // stand at index 64 at the latest, which makes a frame of 64 characters.
        position = start;
        // Its "$" within MaxFrameLength; a frame holds no second "#": one in
        // front of the end starts the next frame, and the text before it was
        // a broken one.
        const qsizetype window = std::min<qsizetype>(size, position + MaxFrameLength + 1);
        qsizetype end = -1;
        qsizetype next = -1;
        for (qsizetype i = position + 1; i < window; ++i) {
            if (data[i] == '$') {
                end = i;
                break;
            }
            if (data[i] == '#') {
                next = i;
                break;
            }
        }
        if (next > 0) {
            position = next;
            continue;
        }
        if (end < 0) {
            // The data ended before the limit did. The position stays on the "#", so the next call
            // sees the frame from its start; at most 64 bytes are held back this way.
            if (window < position + MaxFrameLength + 1)
                break;  // the end may still come
            ++position;  // too long to be a frame
            continue;
        }
        const qsizetype length = end - position;
        // Only a damaged "P" frame is left out. An empty frame, "#$", passes with kind NUL, and
        // the length test comes first so that its "$" is not read as a kind.
        if (length < 2 || data[position + 1] != 'P' || IsWellFormedPassing(data + position, length))
            frames.push_back(ParseFrame(m_buffer.mid(position, length)));
        position = end + 1;
    }
    m_buffer.remove(0, position);
    return frames;
}

// Reads by fixed position and leaves checking the digits to Feed: "#P0A001388" gives transponder
// 0x0A = 10 and time 0x001388 = 5000 ms. Six digits reach 16777215 ms, about 4 h 39 min.
TLapZ_Frame TLapZ_Parser::ParseFrame(const QByteArray &frame) {
    TLapZ_Frame result;
    result.Kind = frame.size() > 1 ? frame[1] : '\0';
    if (result.Kind == 'P') {
        const QString text = QString::fromLatin1(frame);
        result.Transponder = HexTextToInt(text.mid(2, 2));
        result.DecoderTime = uint32_t(HexTextToInt(text.mid(4, 6)));
    }
    return result;
}

std::vector<TIcTag_Event> TIcTag_Parser::Feed(const QByteArray &bytes, bool present) {
    m_buffer.append(bytes);
    std::vector<TIcTag_Event> events;
    qsizetype position = 0;
    if (!present) {
        const qsizetype at = m_buffer.indexOf(char(PresentByte));
        if (at < 0) {
            m_buffer.clear();
            return events;
        }
        // Reading goes on right behind the 0x5F, so records in the same block are not lost.
        position = at + 1;
        events.push_back({TIcTag_Event::Present, 0});
    }
    const auto *data = reinterpret_cast<const uint8_t *>(m_buffer.constData());
    const qsizetype size = m_buffer.size();
    while (position < size) {
        const uint8_t first = data[position];
        if (first == RecordStart) {
            if (size - position < 2)
                break;
            // The length counts the start and length bytes as well, hence at least 6 for a
            // transponder that ends at offset 5.
            const int length = data[position + 1];
            if (length < MinRecordLength || length > MaxRecordLength) {
                // No record of ours: a stray start byte.
                ++position;
                continue;
            }
            if (size - position < length)
                break;
            // A3 06 78 56 34 12 gives 0x12345678. The position then jumps the whole record, so an
            // 0xA3 or 0x5F among its data starts nothing.
            events.push_back({TIcTag_Event::Record, ReadLittleEndian(data + position, length, 2, 4)});
            position += length;
        } else if (first == PresentByte) {
            // The device saying it is there again, between records.
            ++position;
        } else {
            // Skip to the next byte the device starts something with.
            ++position;
            while (position < size && data[position] != RecordStart && data[position] != PresentByte)
                ++position;
        }
    }
    // What stays is the beginning of a record, 9 bytes at most.
    m_buffer.remove(0, position);
    return events;
}

QString TIcTag_Parser::TransponderText(uint32_t value) {
    // Padded with zeros to full width: 0x1A2B becomes "00001A2B".
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray TIcTag_Parser::StartCommand() {
    return QByteArray::fromHex("31040134");
}

QByteArray TIcTag_Parser::StopCommand() {
    return QByteArray::fromHex("320331");
}
