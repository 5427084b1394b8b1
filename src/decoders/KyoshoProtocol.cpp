#include "decoders/KyoshoProtocol.h"

#include "common/LittleEndian.h"
#include "common/Routines.h"

#include <QString>


std::vector<TLapZ_Frame> TLapZ_Parser::Feed(const QByteArray &bytes) {
    for (const char c : bytes) {
        if (c != '\0')
            m_buffer.append(c);
    }
    std::vector<TLapZ_Frame> frames;
    for (;;) {
        const qsizetype start = m_buffer.indexOf('#');
        if (start < 0) {
            m_buffer.clear();
            break;
        }
        m_buffer.remove(0, start);
        const qsizetype end = m_buffer.indexOf('$');
        // A frame holds no second "#": one in front of the end starts the
        // next frame, and the text before it was a broken one.
        const qsizetype next = m_buffer.indexOf('#', 1);
        if (next > 0 && (end < 0 || next < end)) {
            m_buffer.remove(0, next);
            continue;
        }
        if (end < 0) {
            // Too long to be a frame: nothing of it is worth keeping.
            if (m_buffer.size() > MaxFrameLength)
                m_buffer.clear();
            break;
        }
        frames.push_back(ParseFrame(m_buffer.left(end)));
        m_buffer.remove(0, end + 1);
    }
    return frames;
}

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
    if (!present) {
        const qsizetype at = m_buffer.indexOf(char(PresentByte));
        if (at < 0) {
            m_buffer.clear();
            return events;
        }
        m_buffer.remove(0, at + 1);
        events.push_back({TIcTag_Event::Present, 0});
    }
    while (!m_buffer.isEmpty()) {
        const uint8_t first = uint8_t(m_buffer[0]);
        if (first == RecordStart) {
            if (m_buffer.size() < 2)
                break;
            const int length = uint8_t(m_buffer[1]);
            if (length < MinRecordLength || length > MaxRecordLength) {
                // No record of ours: a stray start byte.
                m_buffer.remove(0, 1);
                continue;
            }
            if (m_buffer.size() < length)
                break;
            const auto *record = reinterpret_cast<const uint8_t *>(m_buffer.constData());
            events.push_back({TIcTag_Event::Record, ReadLittleEndian(record, length, 2, 4)});
            m_buffer.remove(0, length);
        } else if (first == PresentByte) {
            // The device saying it is there again, between records.
            m_buffer.remove(0, 1);
        } else {
            // Skip to the next byte the device starts something with.
            qsizetype next = 1;
            while (next < m_buffer.size() && uint8_t(m_buffer[next]) != RecordStart &&
                   uint8_t(m_buffer[next]) != PresentByte)
                ++next;
            m_buffer.remove(0, next);
        }
    }
    return events;
}

QString TIcTag_Parser::TransponderText(uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QByteArray TIcTag_Parser::StartCommand() {
    return QByteArray::fromHex("31040134");
}

QByteArray TIcTag_Parser::StopCommand() {
    return QByteArray::fromHex("320331");
}
