/*
 * Turns the bytes of an AMBrc3 link into typed records and passings, and builds the request frames
 * that go out. Incoming data is cut into frames by TakeAmbRc3Frames; TDataRecord::Read then
 * unescapes one frame, checks its CRC and splits it into fields, from which the passing and time
 * functions pick values by tag. Outgoing frames take the opposite way: they are put together
 * plain, then AmbRc3Sealed sets the CRC and escapes last. That order matters, since the CRC is
 * taken over unescaped bytes with its own two bytes at zero.
 */
#include "decoders/AmbRc3Protocol.h"

#include "decoders/DecoderBase.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// How the bytes of a value are to be read. None is a tag not listed for its record type: the field
// keeps its tag and length but gets no value.
enum class TWidth : uint8_t { None, U8, U16, S16, U32, S64, Text };

// The kind and width of a field's value by record type and tag.
TWidth WidthOf(uint16_t recordType, uint8_t tag) {
    // A tag has a meaning only within its record type: tag 1 is U32 in a passing, U16 in a status
    // or error record and S64 in a time record.
    switch (recordType) {
    case AmbRc3::RecordPassing:
        switch (tag) {
        case 1: case 3: case 129: return TWidth::U32;
        case 4: case 16: case 133: return TWidth::S64;
        case 5: case 6: case 8: return TWidth::U16;
        case 10: return TWidth::Text;
        case 48: case 49: case 64: return TWidth::U8;
        default: return TWidth::None;
        }
    case AmbRc3::RecordStatus:
        switch (tag) {
        case 1: return TWidth::U16;
        case 6: case 10: case 11: case 12: return TWidth::U8;
        case 7: return TWidth::S16;
        case 129: return TWidth::U32;
        case 133: return TWidth::S64;
        default: return TWidth::None;
        }
    case AmbRc3::RecordTime:
        switch (tag) {
        case 1: case 5: case 133: return TWidth::S64;
        case 4: return TWidth::U16;
        case 129: return TWidth::U32;
        default: return TWidth::None;
        }
    case AmbRc3::RecordError:
        switch (tag) {
        case 1: return TWidth::U16;
        case 2: return TWidth::Text;
        case 129: return TWidth::U32;
        case 133: return TWidth::S64;
        default: return TWidth::None;
        }
    default:
        return TWidth::None;
    }
}

// Text and None have no number to assemble and give 0, which makes the raw value in MakeField 0;
// it is not used for them.
int ByteCount(TWidth width) {
    switch (width) {
    case TWidth::U8: return 1;
    case TWidth::U16: case TWidth::S16: return 2;
    case TWidth::U32: return 4;
    case TWidth::S64: return 8;
    default: return 0;
    }
}

// The first bytes of a value, up to byteCount, little-endian; missing high
// bytes are 0.
uint64_t LittleEndianValue(const uint8_t *bytes, int n, int byteCount) {
    uint64_t value = 0;
    // Runs from the highest byte present down to the first: 10 27 (hex) gives 0x27, then 0x2710 =
    // 10000, also when four bytes were expected. Bytes beyond byteCount are ignored.
    for (int i = std::min(n, byteCount) - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

TDataField MakeField(uint16_t recordType, uint8_t tag, uint8_t length, const uint8_t *value) {
    const TWidth width = WidthOf(recordType, tag);
    const uint64_t raw = LittleEndianValue(value, length, ByteCount(width));
    switch (width) {
    case TWidth::None:
        return TDataField(tag, length);
    case TWidth::Text: {
        // Each byte becomes the character of the same code, so a zero byte does not end the text.
        QString text;
        text.reserve(length);
        for (int i = 0; i < length; ++i)
            text.append(QChar(value[i]));
        return TDataField::Text(tag, length, text);
    }
    case TWidth::S16:
        // The sign comes from bit 15: F6 FF (hex) is 65526 raw and becomes -10. A value sent with
        // one byte only, F6, stays 246.
        return TDataField::Signed(tag, length, int16_t(uint16_t(raw)));
    case TWidth::S64:
        return TDataField::Signed(tag, length, int64_t(raw));
    default:
        return TDataField::Unsigned(tag, length, raw);
    }
}

} // namespace

// ---- TDataField -------------------------------------------------------------------------

TDataField TDataField::Unsigned(uint8_t tag, uint8_t length, uint64_t value) {
    TDataField field(tag, length);
    field.m_kind = TKind::Unsigned;
    field.m_unsigned = value;
    return field;
}

TDataField TDataField::Signed(uint8_t tag, uint8_t length, int64_t value) {
    TDataField field(tag, length);
    field.m_kind = TKind::Signed;
    field.m_signed = value;
    return field;
}

TDataField TDataField::Text(uint8_t tag, uint8_t length, const QString &value) {
    TDataField field(tag, length);
    field.m_kind = TKind::Text;
    field.m_text = value;
    return field;
}

// Splits the value into sign and magnitude, so that signed and unsigned 64-bit numbers pass the
// same range check. False means no value, no whole number or out of range; the two outputs may
// have been written even then.
bool TDataField::WholeValue(int64_t minimum, uint64_t maximum, bool &negative, uint64_t &magnitude) const {
    switch (m_kind) {
    case TKind::None:
        return false;
    case TKind::Unsigned:
        negative = false;
        magnitude = m_unsigned;
        break;
    case TKind::Signed:
        negative = m_signed < 0;
        // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
        // counterpart does not fit the signed type.
        magnitude = negative ? uint64_t(0) - uint64_t(m_signed) : uint64_t(m_signed);
        break;
    case TKind::Text: {
        bool ok = false;
        const QString text = m_text.trimmed();
        // Only text with a minus sign is parsed as signed; all other text goes through the
        // unsigned parser, so numbers above the int64_t maximum are still read. Empty text fails
        // there.
        if (text.startsWith(u'-')) {
            const qlonglong value = text.toLongLong(&ok);
            if (!ok)
                return false;
            negative = value < 0;
            magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        } else {
            magnitude = text.toULongLong(&ok);
            negative = false;
            if (!ok)
                return false;
        }
        break;
    }
    }
    // For int32_t the magnitude may reach 2147483648 when negative but only 2147483647 when
    // positive. An unsigned target has minimum 0 and refuses every negative value.
    if (negative)
        return minimum < 0 && magnitude <= uint64_t(0) - uint64_t(minimum);
    return magnitude <= maximum;
}

// A value that does not fit T gives the default instead of being cut down: 70000 read as a word is
// the default, not 4464.
template <class T>
T TDataField::WholeAs(T defaultValue) const {
    bool negative = false;
    uint64_t magnitude = 0;
    if (!WholeValue(int64_t(std::numeric_limits<T>::min()), uint64_t(std::numeric_limits<T>::max()), negative,
                    magnitude))
        return defaultValue;
    // Two's complement: the negation of the magnitude is the negative value.
    return negative ? T(int64_t(uint64_t(0) - magnitude)) : T(magnitude);
}

// The type of defaultValue selects T, and with it the range, in this and the next three methods.
uint16_t TDataField::AsWord(uint16_t defaultValue) const {
    return WholeAs(defaultValue);
}

int32_t TDataField::AsInteger(int32_t defaultValue) const {
    return WholeAs(defaultValue);
}

uint32_t TDataField::AsCardinal(uint32_t defaultValue) const {
    return WholeAs(defaultValue);
}

int64_t TDataField::AsInt64(int64_t defaultValue) const {
    return WholeAs(defaultValue);
}

// Text comes back untrimmed, numbers in decimal; the default is for a field without a value only.
QString TDataField::AsText(const QString &defaultValue) const {
    switch (m_kind) {
    case TKind::Unsigned: return QString::number(m_unsigned);
    case TKind::Signed: return QString::number(m_signed);
    case TKind::Text: return m_text;
    default: return defaultValue;
    }
}

// ---- TDataRecord ------------------------------------------------------------------------

void TDataRecord::Clear() {
    m_rawLength = 0;
    m_bytes.clear();
    m_header.fill(0);
    m_fields.clear();
}

// The old content goes first, so after NoRecord or WrongCrc the record is empty. Pointers to its
// earlier fields must not be used after this call.
TDataRecord::TRead TDataRecord::Read(const uint8_t *frame, int64_t size) {
    Clear();
    if (!frame || size <= AmbRc3::MaxEmptyFrameBytes)
        return TRead::NoRecord;
    // The CRC and all offsets below count unescaped bytes.
    QByteArray unescaped = AmbRc3Unescape(frame, size);
    // Start byte, the nine header bytes and the end byte at the least.
    if (unescaped.size() < AmbRc3::FieldsOffset + 1)
        return TRead::NoRecord;
    if (!AmbRc3CrcMatches(unescaped))
        return TRead::WrongCrc;
    // The length as received, escapes included, so it can be larger than the size of m_bytes.
    m_rawLength = size;
    m_bytes = std::move(unescaped);
    const auto *bytes = reinterpret_cast<const uint8_t *>(m_bytes.constData());
    const int64_t length = m_bytes.size();
    for (int i = 0; i < int(m_header.size()); ++i)
        m_header[i] = bytes[i + 1];
    const uint16_t type = RecordType();

    // The last byte is the end byte: fields lie before it.
    int64_t offset = AmbRc3::FieldsOffset;
    // A field is a tag, a length and that many value bytes. With the end byte at 19, a field at 10
    // of length 4 has its value at 12 to 15 and the next field starts at 16, where a length of 1
    // still fits and 2 does not.
    while (offset < length - 1) {
        const uint8_t tag = bytes[offset];
        const int64_t n = offset + 1 < length - 1 ? bytes[offset + 1] : -1;
        // A field without a length byte, or reaching into the end byte, ends the reading; the
        // fields before it are kept.
        if (n < 0 || offset + 2 + n > length - 1)
            break;
        // A field of length 0 is a question, not a value. Leaving it out makes an echoed time
        // request end as NoRecord.
        if (n > 0)
            m_fields.push_back(MakeField(type, tag, uint8_t(n), bytes + offset + 2));
        offset += n + 2;
    }
    if (m_fields.empty()) {
        Clear();
        return TRead::NoRecord;
    }
    return TRead::Record;
}

// Low byte first; the header starts behind the start byte, so these are bytes 8 and 9 of the
// unescaped frame. An empty record has type 0.
uint16_t TDataRecord::RecordType() const {
    return uint16_t(m_header[7] | (m_header[8] << 8));
}

// With a repeated tag the first field wins. The pointer is good until the record is cleared or
// read again.
const TDataField *TDataRecord::Find(uint8_t tag) const {
    for (const TDataField &field : m_fields) {
        if (field.Tag() == tag)
            return &field;
    }
    return nullptr;
}

// A missing field reads as 0 here and in the next two methods; a caller that must tell it from a
// sent 0 uses Find.
uint16_t TDataRecord::WordOf(uint8_t tag) const {
    const TDataField *field = Find(tag);
    return field ? field->AsWord() : 0;
}

uint32_t TDataRecord::CardinalOf(uint8_t tag) const {
    const TDataField *field = Find(tag);
    return field ? field->AsCardinal() : 0;
}

int64_t TDataRecord::Int64Of(uint8_t tag) const {
    const TDataField *field = Find(tag);
    return field ? field->AsInt64() : 0;
}

// ---- frames -----------------------------------------------------------------------------

QByteArray AmbRc3Unescape(const uint8_t *bytes, int64_t size) {
    QByteArray result;
    if (!bytes || size <= 0)
        return result;
    result.reserve(size);
    for (int64_t i = 0; i < size; ++i) {
        if (bytes[i] == AmbRc3::EscapeByte) {
            // An escape as the last byte has nothing to change.
            if (++i >= size)
                break;
            // Undoes the addition in AmbRc3Sealed; the cast wraps at 256 as it does there.
            result.append(char(uint8_t(bytes[i] - AmbRc3::EscapeOffset)));
        } else {
            result.append(char(bytes[i]));
        }
    }
    return result;
}

bool AmbRc3CrcMatches(const QByteArray &unescaped) {
    if (unescaped.size() < AmbRc3::CrcOffset + 2)
        return false;
    // The CRC was computed with its own two bytes at zero and without the end byte, so a copy is
    // put into that state before comparing.
    QByteArray zeroed = unescaped;
    const auto sent = uint16_t(uint8_t(zeroed[AmbRc3::CrcOffset]) | uint8_t(zeroed[AmbRc3::CrcOffset + 1]) << 8);
    zeroed[AmbRc3::CrcOffset] = '\0';
    zeroed[AmbRc3::CrcOffset + 1] = '\0';
    return TBase_Decoder::CrcOfBytes(reinterpret_cast<const uint8_t *>(zeroed.constData()), zeroed.size() - 1) ==
           sent;
}

// The frames come back in order and still escaped. The optional dropped receives the number of
// bytes skipped outside of them.
std::vector<QByteArray> TakeAmbRc3Frames(TMemoryBuffer &buffer, int64_t *dropped) {
    std::vector<QByteArray> frames;
    int64_t thrownAway = 0;
    const int64_t size = buffer.GetSize();
    const uint8_t *bytes = buffer.GetPointer(0);
    int64_t position = 0;
    while (position < size) {
        const auto *start =
            static_cast<const uint8_t *>(std::memchr(bytes + position, AmbRc3::StartByte, size_t(size - position)));
        if (!start) {
            // Nothing but garbage.
            thrownAway += size - position;
            position = size;
            break;
        }
        thrownAway += (start - bytes) - position;
        position = start - bytes;
        // Up to its end byte, unless another start byte comes first (this
        // frame was cut off).
        int64_t end = -1;
        int64_t restart = -1;
        const int64_t limit = std::min(size, position + AmbRc3::MaxFrameBytes);
        // Searching the raw bytes is enough: inside a frame the start and end values are sent
        // escaped, so an unescaped one is a real boundary.
        for (int64_t i = position + 1; i < limit; ++i) {
            if (bytes[i] == AmbRc3::EndByte) {
                end = i;
                break;
            }
            if (bytes[i] == AmbRc3::StartByte) {
                restart = i;
                break;
            }
        }
        if (end >= 0) {
            frames.emplace_back(reinterpret_cast<const char *>(bytes + position), end + 1 - position);
            position = end + 1;
            continue;
        }
        // Without this step a start byte in garbage would hold back everything behind it. Just
        // that one byte is given up, as a real frame may begin right after it.
        if (restart < 0 && size - position >= AmbRc3::MaxFrameBytes)
            restart = position + 1;  // never ends: look behind its start byte
        if (restart < 0)
            break;  // the frame is not complete yet
        thrownAway += restart - position;
        position = restart;
    }
    // Consumed once, up to the first byte still needed: 3 stray bytes, a frame of 20 and 5 bytes
    // of the next frame consume 23, count 3 as dropped and leave 5 for the next call.
    buffer.Consume(position);
    if (dropped)
        *dropped = thrownAway;
    return frames;
}

// The value goes out low byte first: 300 with width 2 gives the tag, 02, 2C 01 (hex). Bytes past
// the eighth are 0, because a 64-bit value must not be shifted by 64 or more. The width is sent in
// one byte, so it must not exceed 255.
QByteArray AmbRc3Field(uint8_t tag, uint64_t value, int width) {
    QByteArray field;
    field.append(char(tag));
    field.append(char(uint8_t(width)));
    for (int i = 0; i < width; ++i)
        field.append(char(uint8_t(i < 8 ? value >> (8 * i) : 0)));
    return field;
}

// Takes the fields unescaped, since sealing escapes them. Header bytes other than the record type
// and the CRC stay 0.
QByteArray AmbRc3Frame(uint16_t recordType, const QByteArray &fields) {
    QByteArray plain(AmbRc3::FieldsOffset, '\0');
    plain[0] = char(AmbRc3::StartByte);
    plain[AmbRc3::RecordTypeOffset] = char(recordType & 0xFF);
    plain[AmbRc3::RecordTypeOffset + 1] = char(recordType >> 8);
    plain.append(fields);
    plain.append(char(AmbRc3::EndByte));
    return AmbRc3Sealed(std::move(plain));
}

// Expects a whole plain frame, with its start byte first and its end byte last. One too short to
// hold a CRC is returned unchanged.
QByteArray AmbRc3Sealed(QByteArray plain) {
    if (plain.size() < AmbRc3::CrcOffset + 2)
        return plain;
    plain[AmbRc3::CrcOffset] = '\0';
    plain[AmbRc3::CrcOffset + 1] = '\0';
    const uint16_t crc =
        TBase_Decoder::CrcOfBytes(reinterpret_cast<const uint8_t *>(plain.constData()), plain.size() - 1);
    // Set before the escaping, because a CRC byte can itself have the value of a start, end or
    // escape byte.
    plain[AmbRc3::CrcOffset] = char(crc & 0xFF);
    plain[AmbRc3::CrcOffset + 1] = char(crc >> 8);

    // Start and end byte as they are; every frame byte between them escaped.
    QByteArray frame;
    frame.reserve(plain.size() + 4);
    frame.append(plain[0]);
    for (qsizetype i = 1; i < plain.size() - 1; ++i) {
        const auto b = uint8_t(plain[i]);
        if (b == AmbRc3::EscapeByte || b == AmbRc3::StartByte || b == AmbRc3::EndByte) {
            frame.append(char(AmbRc3::EscapeByte));
            frame.append(char(uint8_t(b + AmbRc3::EscapeOffset)));
        } else {
            frame.append(char(b));
        }
    }
    frame.append(plain.back());
    return frame;
}

// The explicit size 2 keeps the zero length byte, at which a C string would end.
QByteArray AmbRc3TimeRequest() {
    // Tag 1 with length 0: "the time, please".
    return AmbRc3Frame(AmbRc3::RecordTime, QByteArray("\x01\x00", 2));
}

QByteArray AmbRc3PrepareHeatStart() {
    return AmbRc3Frame(AmbRc3::RecordPrepareHeatStart);
}

QByteArray AmbRc3RequestRecords() {
    return AmbRc3Frame(AmbRc3::RecordRequestRecords);
}

// ---- passings ---------------------------------------------------------------------------

TDecoder_Passing AmbRc3PassingOf(const TDataRecord &record) {
    TDecoder_Passing passing;
    // The decoder counts microseconds.
    passing.DecoderTime = record.Int64Of(AmbRc3::TagRtcTime) / 1000;
    passing.SeqNr = record.CardinalOf(AmbRc3::TagPassingNumber);
    passing.TxNr = QString::number(record.CardinalOf(AmbRc3::TagTransponder));
    passing.CarId = record.CardinalOf(AmbRc3::TagCarId);
    passing.HitNr = record.WordOf(AmbRc3::TagHits);
    passing.StrengthNr = record.WordOf(AmbRc3::TagStrength);
    // Bit 0 of the flags set gives 0, clear gives 2; a passing without flags therefore gives 2 as
    // well.
    passing.BatteryLoop = (record.WordOf(AmbRc3::TagFlags) & 1) ? 0 : 2;
    passing.Voltage = record.WordOf(AmbRc3::TagVoltage);
    passing.Temperatur = record.WordOf(AmbRc3::TagTemperature);
    return passing;
}

// Microseconds to whole milliseconds, the fraction dropped (1234567 gives 1234): the same unit as
// the DecoderTime of a passing, so the two can be set against each other.
int64_t AmbRc3TimeOf(const TDataRecord &record) {
    return record.Int64Of(AmbRc3::TagTime) / 1000;
}
