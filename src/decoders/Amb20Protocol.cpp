#include "decoders/Amb20Protocol.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <algorithm>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the "@" at at starts a line of the device: transponder and clock
// (10 characters) are digits, before the line end at end.
bool StartsWellFormedLine(const char *bytes, qsizetype at, qsizetype end) {
    constexpr int Digits = 10;
    if (end - at - 1 < Digits)
        return false;
    for (int i = 1; i <= Digits; ++i) {
        if (!IsDigit(bytes[at + i]))
            return false;
    }
    return true;
}

// The CR LF in bytes [from, to); -1 when there is none.
qsizetype LineEnd(const char *bytes, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i + 1 < to; ++i) {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n')
            return i;
    }
    return -1;
}

} // namespace

std::vector<TAmb20_Line> TAmb20_Parser::Feed(const QByteArray &bytes) {
    m_buffer.append(bytes);
    std::vector<TAmb20_Line> lines;
    const char *data = m_buffer.constData();
    const qsizetype size = m_buffer.size();
    qsizetype position = 0;
    for (;;) {
        const qsizetype start = m_buffer.indexOf('@', position);
        if (start < 0) {
            // Nothing here can start a line.
            position = size;
            break;
        }
        position = start;
        // A line ends within MaxLineLength characters of its "@".
        const qsizetype window = std::min<qsizetype>(size, position + MaxLineLength + 2);
        const qsizetype end = LineEnd(data, position, window);
        if (end < 0) {
            if (window < position + MaxLineLength + 2)
                break;  // the end may still come
            // A stray "@": look for the next line start behind it.
            ++position;
            continue;
        }
        qsizetype lineStart = position;
        for (qsizetype at = position; at >= 0 && at < end; at = m_buffer.indexOf('@', at + 1)) {
            if (StartsWellFormedLine(data, at, end)) {
                lineStart = at;
                break;
            }
        }
        TAmb20_Line line = ParseLine(m_buffer.mid(lineStart, end - lineStart));
        if (!line.Damaged)
            lines.push_back(std::move(line));
        position = end + 2;
    }
    m_buffer.remove(0, position);
    return lines;
}

TAmb20_Line TAmb20_Parser::ParseLine(const QByteArray &line) {
    const QString text = TextCodec::FromCp1252(line);
    TAmb20_Line result;
    const QString transponder = text.mid(1, 2);
    if (TextToInt(transponder, 0) <= 0) {
        result.KeepAlive = true;
        return result;
    }
    const QString clock = text.mid(3, 8);
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    if (clock.size() != 8 || !std::all_of(clock.begin(), clock.end(), isDigit)) {
        result.Damaged = true;
        return result;
    }
    result.TxNr = transponder;
    result.DecoderTime = ClockTextToMs(clock);
    result.HitNr = TextToInt(text.mid(11, 2), 0);
    return result;
}

QByteArray TAmb20_Parser::StartCommand(int decoderId) {
    return "\x01?;" + QByteArray::number(decoderId) + ";0;37;2;\r\n";
}

QByteArray TAmb20_Parser::StopCommand(int decoderId) {
    return "\x01?;" + QByteArray::number(decoderId) + ";0;0;\r\n";
}
