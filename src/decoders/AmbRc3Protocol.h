#pragma once
// The binary record protocol of the AMBrc3 and AMBrc4 decoders, as plain
// functions and classes over byte buffers (no thread, no link).
//
// A frame, in both directions (offsets after the escapes are removed):
//
//     0      start byte 0x8E
//     1..3   header bytes, sent as 0, not read
//     4..5   CRC-16 (TBase_Decoder::CrcOfBytes) over the whole frame, start
//            and end byte included, with these two bytes 0, little-endian
//     6..7   header bytes, sent as 0, not read
//     8..9   record type, little-endian
//     10..   fields: tag (1 byte), length n (1 byte), value (n bytes,
//            little-endian)
//     last   end byte 0x8F
//
// Inside a frame the bytes 0x8D, 0x8E and 0x8F are escaped: 0x8D followed by
// the byte plus 0x20. Start and end byte therefore never occur inside a frame,
// which lets the reader find the next frame behind garbage or behind a frame
// cut off in the middle (TakeAmbRc3Frames).
//
// Every received frame is checked against its CRC, over its unescaped bytes
// as they came (a device may fill the header bytes the program sends as 0):
// a frame with a wrong CRC holds no record. Random bytes between a start and
// an end byte pass the CRC once in 2^16 frames, and then still need a record
// type and fields that read: no passing or time record in 100 MB of them.
//
// Record types: 1 passing, 2 status, 36 time, 0xFFFF error; 4 (request
// records) and 5 (prepare heat start) are only sent.

#include "common/MemoryBuffer.h"
#include "decoders/DecoderPassing.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace AmbRc3 {
constexpr uint8_t StartByte = 0x8E;
constexpr uint8_t EndByte = 0x8F;
constexpr uint8_t EscapeByte = 0x8D;
constexpr uint8_t EscapeOffset = 0x20;
// Where the record type and the first field lie in an unescaped frame.
constexpr int RecordTypeOffset = 8;
constexpr int FieldsOffset = 10;
// A frame of this many bytes or fewer (as received) holds no record.
constexpr int64_t MaxEmptyFrameBytes = 8;
// Where the CRC lies in an unescaped frame.
constexpr int CrcOffset = 4;
// A frame that has not ended after this many bytes is given up: the reader
// looks for the next start byte behind its start.
constexpr int64_t MaxFrameBytes = 4096;

constexpr uint16_t RecordPassing = 1;
constexpr uint16_t RecordStatus = 2;
constexpr uint16_t RecordRequestRecords = 4;
constexpr uint16_t RecordPrepareHeatStart = 5;
constexpr uint16_t RecordTime = 36;
constexpr uint16_t RecordError = 0xFFFF;

// Tags of the passing record.
constexpr uint8_t TagPassingNumber = 1;
constexpr uint8_t TagTransponder = 3;
constexpr uint8_t TagRtcTime = 4;
constexpr uint8_t TagStrength = 5;
constexpr uint8_t TagHits = 6;
constexpr uint8_t TagFlags = 8;
constexpr uint8_t TagVoltage = 48;
constexpr uint8_t TagTemperature = 49;
constexpr uint8_t TagCarId = 64;
// Tag of the time record's clock (microseconds), of the error record's code
// and text.
constexpr uint8_t TagTime = 1;
constexpr uint8_t TagErrorCode = 1;
constexpr uint8_t TagErrorText = 2;
} // namespace AmbRc3

// One field of a received record: tag, length byte and value. The value's
// kind and width follow from the record type and the tag; a field of a tag
// the protocol gives no width keeps no value.
class TDataField {
public:
    enum class TKind : uint8_t { None, Unsigned, Signed, Text };

    TDataField(uint8_t tag, uint8_t length) : m_tag(tag), m_length(length) {}
    static TDataField Unsigned(uint8_t tag, uint8_t length, uint64_t value);
    static TDataField Signed(uint8_t tag, uint8_t length, int64_t value);
    static TDataField Text(uint8_t tag, uint8_t length, const QString &value);

    uint8_t Tag() const { return m_tag; }
    uint8_t Length() const { return m_length; }
    TKind Kind() const { return m_kind; }

    // The value converted; the default when there is none or it does not fit
    // (a number out of range, a text that is no whole number).
    uint16_t AsWord(uint16_t defaultValue = 0) const;
    int32_t AsInteger(int32_t defaultValue = 0) const;
    uint32_t AsCardinal(uint32_t defaultValue = 0) const;
    int64_t AsInt64(int64_t defaultValue = 0) const;
    QString AsText(const QString &defaultValue = QString()) const;

private:
    // The value as a whole number within [minimum, maximum]; false when it
    // has none there.
    bool WholeValue(int64_t minimum, uint64_t maximum, bool &negative, uint64_t &magnitude) const;
    // The value as a T, or the default when it does not fit.
    template <class T>
    T WholeAs(T defaultValue) const;

    uint8_t m_tag = 0;
    uint8_t m_length = 0;
    TKind m_kind = TKind::None;
    uint64_t m_unsigned = 0;
    int64_t m_signed = 0;
    QString m_text;
};

// One received frame with its fields.
class TDataRecord {
public:
    // What a received frame held.
    enum class TRead {
        Record,    // a record with at least one field
        NoRecord,  // too short, or no field with a value length above 0
        WrongCrc,  // a whole header, but the CRC does not match the frame
    };

    // Reads a frame as received (start byte to end byte, escapes still in
    // it); the record is empty unless it held one. A frame of 8 bytes or
    // fewer, or without the whole header, holds none; a frame with a header
    // must match its CRC. A field that would run past the end of the frame
    // ends the reading.
    TRead Read(const uint8_t *frame, int64_t size);
    TRead Read(const QByteArray &frame) {
        return Read(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size());
    }
    // Whether the frame held a record.
    bool Parse(const uint8_t *frame, int64_t size) { return Read(frame, size) == TRead::Record; }
    bool Parse(const QByteArray &frame) { return Read(frame) == TRead::Record; }
    void Clear();

    int64_t RawLength() const { return m_rawLength; }
    // The frame without its escapes.
    const QByteArray &Bytes() const { return m_bytes; }
    // The nine bytes after the start byte; the record type is the last two.
    const std::array<uint8_t, 9> &Header() const { return m_header; }
    uint16_t RecordType() const;
    const std::vector<TDataField> &Fields() const { return m_fields; }
    // The first field of that tag, or none.
    const TDataField *Find(uint8_t tag) const;

    // A field's value, 0 when the tag is missing or has no such value.
    uint16_t WordOf(uint8_t tag) const;
    uint32_t CardinalOf(uint8_t tag) const;
    int64_t Int64Of(uint8_t tag) const;

private:
    int64_t m_rawLength = 0;
    QByteArray m_bytes;
    std::array<uint8_t, 9> m_header{};
    std::vector<TDataField> m_fields;
};

// The frame with its escapes removed: 0x8D is dropped and the byte after it
// lowered by 0x20 (modulo 256).
QByteArray AmbRc3Unescape(const uint8_t *bytes, int64_t size);

// Whether the CRC at offsets 4-5 of an unescaped frame (start byte to end
// byte) matches the frame; false for a frame too short to hold one.
bool AmbRc3CrcMatches(const QByteArray &unescaped);

// Takes every complete frame (start byte to end byte) out of the front of
// the buffer, in order. Bytes ahead of a start byte are dropped, and so is a
// frame that another start byte interrupts or that has not ended after
// AmbRc3::MaxFrameBytes: the reader goes on at the next start byte. The
// beginning of a frame still coming stays in the buffer. The buffer is
// consumed once, whatever the number of frames. dropped, when given, counts
// the bytes thrown away.
std::vector<QByteArray> TakeAmbRc3Frames(TMemoryBuffer &buffer, int64_t *dropped = nullptr);

// A frame to send: start byte, seven zero bytes, the record type, the fields
// as given (tag, length, value each), the end byte, with the CRC-16 at
// offsets 4-5 and the escapes applied.
QByteArray AmbRc3Frame(uint16_t recordType, const QByteArray &fields = QByteArray());
// The frame of unescaped bytes (start byte to end byte, at least the
// header) with its CRC-16 written at offsets 4-5 and the escapes applied.
QByteArray AmbRc3Sealed(QByteArray plain);
// One field: tag, length and the lowest width bytes of value, little-endian.
QByteArray AmbRc3Field(uint8_t tag, uint64_t value, int width);

// The frames the program sends: the time request (record 36 with tag 1 of
// length 0), prepare heat start (record 5) and request records (record 4).
QByteArray AmbRc3TimeRequest();
QByteArray AmbRc3PrepareHeatStart();
QByteArray AmbRc3RequestRecords();

// The passing of a passing record (a missing tag counts as 0): decoder time
// from the RTC time in microseconds (the remainder dropped), passing number,
// transponder as decimal text, hits, strength, battery low (flag bit 0 set:
// battery loop 0, else 2), voltage, temperature and car id as sent. The
// source code and race time are the decoder's to fill.
TDecoder_Passing AmbRc3PassingOf(const TDataRecord &record);
// The decoder clock of a time record in milliseconds (tag 1 in
// microseconds, the remainder dropped).
int64_t AmbRc3TimeOf(const TDataRecord &record);
