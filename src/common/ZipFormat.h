#pragma once
// The record layout that the in-memory ZIP archive and the streaming ZIP
// writer share: signatures, flags, the little-endian writers and the DOS
// date and time. For the two ZIP sources only.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>

namespace ZipFormat {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;

constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kExtraZip64 = 0x0001;

inline void Put16(QByteArray &out, uint16_t v) {
    const char b[2] = {char(v & 0xFF), char(v >> 8)};
    out.append(b, 2);
}

inline void Put32(QByteArray &out, uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    out.append(b, 4);
}

inline void Put64(QByteArray &out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v & 0xFFFFFFFFu));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// Local time in the DOS form, clamped to the years it can hold (1980-2107).
inline void ToDosDateTime(const QDateTime &when, uint16_t &dosDate, uint16_t &dosTime) {
    const QDateTime local = when.toLocalTime();
    QDate date = local.date();
    QTime time = local.time();
    if (!date.isValid() || date.year() < 1980) {
        date = QDate(1980, 1, 1);
        time = QTime(0, 0);
    } else if (date.year() > 2107) {
        date = QDate(2107, 12, 31);
        time = QTime(23, 59, 58);
    }
    dosDate = static_cast<uint16_t>(((date.year() - 1980) << 9) | (date.month() << 5) | date.day());
    dosTime = static_cast<uint16_t>((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

} // namespace ZipFormat
