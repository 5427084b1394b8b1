#include "decoders/ILapProtocol.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QStringList>

#include <algorithm>
#include <limits>

std::vector<TILap_Line> TILap_Parser::Feed(const QByteArray &bytes) {
    // Where the search for the next line end goes on: the bytes held before
    // this call were looked at already, but for a CR that the first new byte
    // may complete.
    qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - 1);
    m_buffer.append(bytes);
    std::vector<TILap_Line> lines;
    qsizetype position = 0;
    for (;;) {
        const qsizetype end = m_buffer.indexOf("\r\n", searchFrom);
        if (end < 0) {
            // Keep what may still become the end of a line.
            position = std::max(position, m_buffer.size() - MaxLineLength);
            break;
        }
        const qsizetype from = std::max(position, end - MaxLineLength);
        TILap_Line line;
        if (ParseLine(m_buffer.mid(from, end - from), line))
            lines.push_back(std::move(line));
        position = end + 2;
        searchFrom = position;
    }
    m_buffer.remove(0, position);
    return lines;
}

bool TILap_Parser::ParseLine(const QByteArray &bytes, TILap_Line &result) {
    const QString text = TextCodec::FromCp1252(bytes);
    result = TILap_Line();
    result.Text = text;
    const qsizetype at = text.lastIndexOf(QStringLiteral("@\t"));
    const qsizetype percent = text.lastIndexOf(u'%');
    // The device's line begins where the last passing or answer can begin:
    // what stands in front of it is noise. So noise ending in "@" and TAB in
    // front of an answer makes no passing of the answer's fields.
    if (at >= 0 && percent < at) {
        // The passing starts one character before its "@".
        const QStringList fields = text.mid(at > 0 ? at - 1 : 0).split(u'\t');
        int64_t ms = 0;
        if (fields.size() >= 4 && !TrimText(fields[2]).isEmpty() && SecondsToMs(fields[3], ms)) {
            result.Kind = TILap_Line::Passing;
            result.TxNr = TrimText(fields[2]);
            result.DecoderTime = ms;
        } else {
            result.Kind = TILap_Line::BadPassing;
        }
        return true;
    }
    if (percent < 0)
        return false;
    result.Kind = TILap_Line::Answer;
    // The value: the field behind the first TAB after the "%".
    const qsizetype tab = text.indexOf(u'\t', percent);
    if (tab >= 0) {
        const qsizetype next = text.indexOf(u'\t', tab + 1);
        result.Value = TextToInt(text.mid(tab + 1, next < 0 ? -1 : next - tab - 1), 0);
    }
    return true;
}

bool TILap_Parser::SecondsToMs(const QString &text, int64_t &ms) {
    const QString value = TrimText(text);
    const qsizetype dot = value.indexOf(u'.');
    const QString whole = dot < 0 ? value : value.left(dot);
    const QString fraction = dot < 0 ? QString() : value.mid(dot + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return false;
    int64_t result = 0;
    for (const QChar c : whole) {
        if (c < u'0' || c > u'9' || result > std::numeric_limits<int64_t>::max() / 10000)
            return false;
        result = result * 10 + (c.unicode() - u'0');
    }
    result *= 1000;
    int64_t scale = 100;
    for (const QChar c : fraction) {
        if (c < u'0' || c > u'9')
            return false;
        result += (c.unicode() - u'0') * scale;
        scale /= 10;
    }
    ms = result;
    return true;
}

QString TILap_Parser::PrintableText(const QString &line) {
    QString shown;
    for (const QChar c : line.left(MaxShownLength))
        shown += c == u'\t' ? u' ' : (c.isPrint() ? c : u'.');
    if (line.size() > MaxShownLength)
        shown += QStringLiteral("...");
    return shown;
}

QByteArray TILap_Parser::StartCommand() {
    return QByteArrayLiteral("\x01%\r\n");
}
