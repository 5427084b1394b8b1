#include "decoders/AmbRcProtocol.h"

#include "common/Routines.h"
#include "decoders/DecoderBase.h"

#include <QList>
#include <QString>

namespace {

bool IsKnownKind(char kind) {
    return kind == AmbRc::KindPassing || kind == AmbRc::KindStatus || kind == AmbRc::KindIdentification;
}

// The fields of a line without its CR LF; field 1 (lead-in and kind) first.
QList<QByteArray> FieldsOf(const QByteArray &line) {
    QByteArray text = line;
    if (text.endsWith("\r\n"))
        text.chop(2);
    return text.split('\t');
}

// Field n (counted from 1), empty when the line has fewer.
QByteArray Field(const QList<QByteArray> &fields, int n) {
    return n >= 1 && n <= fields.size() ? fields[n - 1] : QByteArray();
}

int64_t NumberOr0(const QByteArray &field) {
    bool ok = false;
    const qlonglong value = field.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Seconds with "." as decimal separator as milliseconds, the fraction of a
// millisecond cut off; none for a text that is no such number.
std::optional<int64_t> SecondsToMs(const QByteArray &field) {
    const QByteArray text = field.trimmed();
    const qsizetype point = text.indexOf('.');
    const QByteArray whole = point < 0 ? text : text.left(point);
    const QByteArray fraction = point < 0 ? QByteArray() : text.mid(point + 1);
    // Up to 15 digits of seconds: far beyond any decoder clock, and no overflow.
    if (whole.isEmpty() || whole.size() > 15)
        return std::nullopt;
    int64_t ms = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        ms = ms * 10 + (c - '0');
    }
    ms *= 1000;
    int64_t scale = 100;
    for (const char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        ms += (c - '0') * scale;
        scale /= 10;
    }
    return ms;
}

} // namespace

QByteArray AmbRcCommand(TAmbRcCommand command, int decoderNumber) {
    const char *code = "";
    switch (command) {
    case TAmbRcCommand::Identify: code = "37;0;"; break;
    case TAmbRcCommand::Request33: code = "33;"; break;
    case TAmbRcCommand::ClockReset: code = "11;"; break;
    case TAmbRcCommand::Stop: code = "0;"; break;
    }
    QByteArray text;
    text.append(AmbRc::LeadIn);
    text.append("?;");
    text.append(QByteArray::number(decoderNumber));
    text.append(";0;");
    text.append(code);
    text.append("\r\n");
    return text;
}

bool TakeAmbRcLine(QByteArray &buffer, QByteArray &line) {
    line.clear();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n");
        if (end < 0) {
            if (buffer.size() > AmbRc::MaxLineBytes) {
                // Never ends: keep only what may still become a line, a
                // lead-in byte that can still end within the longest line.
                const qsizetype lead = buffer.lastIndexOf(AmbRc::LeadIn);
                if (lead >= buffer.size() - AmbRc::MaxLineBytes)
                    buffer.remove(0, lead);
                else
                    buffer.clear();
            }
            return false;
        }
        QByteArray candidate = buffer.left(end + 2);
        buffer.remove(0, end + 2);
        // Behind garbage, or behind a line cut off without its end: the line
        // begins at its (last) lead-in byte.
        const qsizetype lead = candidate.lastIndexOf(AmbRc::LeadIn);
        if (lead > 0)
            candidate.remove(0, lead);
        if (!IsKnownKind(AmbRcLineKind(candidate)))
            continue;
        line = candidate;
        return true;
    }
}

char AmbRcLineKind(const QByteArray &line) {
    return line.size() >= 2 ? line[1] : char(0);
}

uint16_t AmbRcIdentification(const QByteArray &line) {
    if (!line.contains(AmbRc::KindIdentification))
        return 0;
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0)
        return 0;
    qsizetype next = line.indexOf('\t', tab + 1);
    QByteArray value = line.mid(tab + 1, next < 0 ? -1 : next - tab - 1);
    if (next < 0 && value.endsWith("\r\n"))
        value.chop(2);
    bool ok = false;
    const uint value16 = value.trimmed().toUShort(&ok);
    return ok ? uint16_t(value16) : 0;
}

bool AmbRcCrcMatches(const QByteArray &line) {
    const char kind = AmbRcLineKind(line);
    const int crcField = kind == AmbRc::KindPassing ? 9 : kind == AmbRc::KindStatus ? 5 : 0;
    if (crcField == 0)
        return false;
    const qsizetype x = line.indexOf('x', 1);
    if (x < 0)
        return false;
    // From the kind up to the character before the first "x".
    const uint16_t crc = TBase_Decoder::CrcOfBytes(reinterpret_cast<const uint8_t *>(line.constData()) + 1, x - 2);
    const QByteArray field = Field(FieldsOf(line), crcField);
    const qsizetype fieldX = field.indexOf('x');
    if (fieldX < 0)
        return false;
    return uint32_t(HexTextToInt(QString::fromLatin1(field.mid(fieldX + 1)))) == crc;
}

std::optional<TAmbRc_Passing> ParseAmbRcPassing(const QByteArray &line) {
    if (AmbRcLineKind(line) != AmbRc::KindPassing)
        return std::nullopt;
    const QList<QByteArray> fields = FieldsOf(line);
    const std::optional<int64_t> time = SecondsToMs(Field(fields, 5));
    if (!time)
        return std::nullopt;
    TAmbRc_Passing result;
    TDecoder_Passing &passing = result.Passing;
    passing.SeqNr = uint32_t(NumberOr0(Field(fields, 3)));
    passing.TxNr = QString::fromLatin1(Field(fields, 4));
    passing.DecoderTime = *time;
    passing.HitNr = int32_t(NumberOr0(Field(fields, 6)));
    passing.StrengthNr = uint32_t(NumberOr0(Field(fields, 7)));
    passing.BatteryLoop = int32_t(NumberOr0(Field(fields, 8)));
    result.CrcMatches = AmbRcCrcMatches(line);
    return result;
}
