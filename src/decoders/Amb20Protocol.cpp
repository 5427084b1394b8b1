#include "decoders/Amb20Protocol.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

std::vector<TAmb20_Line> TAmb20_Parser::Feed(const QByteArray &bytes) {
    m_buffer.append(bytes);
    std::vector<TAmb20_Line> lines;
    for (;;) {
        const qsizetype start = m_buffer.indexOf('@');
        if (start < 0) {
            // Nothing here can start a line.
            m_buffer.clear();
            break;
        }
        m_buffer.remove(0, start);
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0) {
            if (m_buffer.size() <= MaxLineLength)
                break;
            // A stray "@": look for the next line start behind it.
            m_buffer.remove(0, 1);
            continue;
        }
        lines.push_back(ParseLine(m_buffer.left(end)));
        m_buffer.remove(0, end + 2);
    }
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
    result.TxNr = transponder;
    result.DecoderTime = ClockTextToMs(text.mid(3, 8));
    result.HitNr = TextToInt(text.mid(11, 2), 0);
    return result;
}

QByteArray TAmb20_Parser::StartCommand(int decoderId) {
    return "\x01?;" + QByteArray::number(decoderId) + ";0;37;2;\r\n";
}

QByteArray TAmb20_Parser::StopCommand(int decoderId) {
    return "\x01?;" + QByteArray::number(decoderId) + ";0;0;\r\n";
}
