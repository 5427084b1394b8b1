/*
 * Converts between raw bytes and QString for three encodings: Windows-1252, UTF-8 and UTF-16.
 * Reading goes from ReadTextFile through DecodeTextFile, where Utf16FormOf picks the form; bytes
 * that are not UTF-16 fall to DecodeText8, which tries strict UTF-8 before Windows-1252.
 * DecodedLength repeats these choices without building the text, so a change to the detection or
 * to a decoding branch has to be made in both. Writing a file goes through ToUtf16Le with a mark.
 * The functions share no mutable state, only the constant table behind both Windows-1252
 * directions.
 */
#include "common/TextCodec.h"

#include "common/FileUtils.h"

#include <QFile>
#include <QSysInfo>

#include <cstring>

namespace TextCodec {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of Windows-1252 equals Latin-1.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Reverse of the table lookup, -1 when no byte exists. U+20AC is found at index 0 and gives 0x80,
// while U+0080 itself gives -1, because the table holds no such entry.
int ByteOf(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

QString FromCp1252(const QByteArray &bytes) {
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // miss the table range.
        const auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray ToCp1252(const QString &text, char replacement) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = ByteOf(c);
        // Zero is a valid result (the NUL character), so only negative values mean that no byte
        // exists.
        if (b >= 0) {
            out.append(static_cast<char>(b));
        } else {
            out.append(replacement);
            // A surrogate pair is one character: one replacement for both halves.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        }
    }
    return out;
}

// When this holds, ToCp1252 inserts no replacement, since both ask ByteOf. Empty text fits.
bool FitsCp1252(const QString &text) {
    for (QChar c : text)
        if (ByteOf(c.unicode()) < 0)
            return false;
    return true;
}

bool IsValidUtf8(const QByteArray &bytes) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        // Smallest code point that needs this many bytes. C0 AF decodes to 0x2F, which is below
        // 0x80, so it is rejected as overlong.
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) { len = 2; min = 0x80; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; min = 0x800; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; min = 0x10000; cp = c & 0x07; }
        else return false;
        // Has to come before the loop below, which reads up to s[i + len - 1]; a sequence cut off
        // at the end of the data is invalid.
        if (i + len > n)
            return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

QString DecodeText8(const QByteArray &bytes) {
    // What follows a UTF-8 mark is not always UTF-8: editors put the mark in
    // front of Windows-1252 text, too. Decoding that as UTF-8 would turn its
    // bytes into replacement characters.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (IsValidUtf8(text))
        return QString::fromUtf8(text);
    return FromCp1252(text);
}

TUtf16Form Utf16FormOf(const QByteArray &bytes) {
    // Marks are tested before the size rule, so a marked file with an odd number of bytes still
    // counts as UTF-16.
    if (HasUtf16LeBom(bytes))
        return TUtf16Form::LittleEndian;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF)
        return TUtf16Form::BigEndian;
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return TUtf16Form::None;
    // Without a mark: 8-bit text (Windows-1252 or UTF-8) never holds a NUL
    // byte, while UTF-16 holds one in every character below U+0100, which the
    // names, brackets, digits and line ends of every INI and language file
    // are. The half of the code units that holds the NUL bytes tells the
    // byte order.
    qsizetype zeroLow = 0;
    qsizetype zeroHigh = 0;
    const char *b = bytes.constData();
    // In each pair the first byte is the low half if the text is little-endian. "A" stored as 41
    // 00 raises zeroHigh, stored as 00 41 it raises zeroLow. A tie, including no NUL at all, gives
    // None.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        zeroLow += b[i] == 0;
        zeroHigh += b[i + 1] == 0;
    }
    if (zeroHigh > zeroLow)
        return TUtf16Form::LittleEndianWithoutMark;
    if (zeroLow > zeroHigh)
        return TUtf16Form::BigEndianWithoutMark;
    return TUtf16Form::None;
}

QString FromUtf16Le(const QByteArray &bytes, bool skipBom) {
    qsizetype start = 0;
    if (skipBom && HasUtf16LeBom(bytes))
        start = 2;
    // Integer division drops an odd last byte: FF FE 41 00 42 with the mark skipped gives (5 - 2)
    // / 2 = 1 unit.
    const qsizetype units = (bytes.size() - start) / 2;
    QString out;
    out.resize(units);
    QChar *d = out.data();
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData()) + start;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(d, s, size_t(units) * 2);
    } else {
        for (qsizetype i = 0; i < units; ++i)
            d[i] = QChar(char16_t(s[2 * i] | (s[2 * i + 1] << 8)));
    }
    return out;
}

QByteArray ToUtf16Le(const QString &text, bool withBom) {
    QByteArray out;
    // The exact final size is set up front, because the code below writes through a raw pointer
    // and never grows the array.
    out.resize((withBom ? 2 : 0) + text.size() * 2);
    char *d = out.data();
    if (withBom) {
        *d++ = '\xFF';
        *d++ = '\xFE';
    }
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(d, text.constData(), size_t(text.size()) * 2);
    } else {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            *d++ = static_cast<char>(u & 0xFF);
            *d++ = static_cast<char>(u >> 8);
        }
    }
    return out;
}

bool HasUtf16LeBom(const QByteArray &bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

QString DecodeTextFile(const QByteArray &bytes) {
    const TUtf16Form form = Utf16FormOf(bytes);
    switch (form) {
    case TUtf16Form::LittleEndian:
        return FromUtf16Le(bytes, true);
    case TUtf16Form::LittleEndianWithoutMark:
        return FromUtf16Le(bytes, false);
    case TUtf16Form::BigEndian:
    case TUtf16Form::BigEndianWithoutMark: {
        // Works on its own QByteArray: the non-const access in the loop detaches it, so the
        // caller's bytes keep their order.
        QByteArray swapped = form == TUtf16Form::BigEndian ? bytes.mid(2) : bytes;
        for (qsizetype i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return FromUtf16Le(swapped, false);
    }
    case TUtf16Form::None:
        break;
    }
    return DecodeText8(bytes);
}

qsizetype DecodedLength(const QByteArray &bytes) {
    switch (Utf16FormOf(bytes)) {
    case TUtf16Form::LittleEndian:
    case TUtf16Form::BigEndian:
        // The mark's two bytes are taken off first; an odd last byte vanishes in the division, as
        // in FromUtf16Le.
        return (bytes.size() - 2) / 2;
    case TUtf16Form::LittleEndianWithoutMark:
    case TUtf16Form::BigEndianWithoutMark:
        return bytes.size() / 2;
    case TUtf16Form::None:
        break;
    }
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    if (!IsValidUtf8(text))
        return text.size(); // Windows-1252: one character a byte
    // Valid UTF-8: a character starts at every byte that continues none; one
    // of four bytes becomes a surrogate pair.
    qsizetype length = 0;
    // E2 82 AC counts 1, from its lead byte alone; F0 9F 98 80 counts 2, as its lead byte
    // satisfies both tests.
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        length += (b & 0xC0) != 0x80;
        length += b >= 0xF0;
    }
    return length;
}

QStringList SplitLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF is one break, so the LF is stepped over; otherwise it would add an empty line.
            // "a\r\nb\n" gives "a" and "b".
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // False for empty text, which gives no lines, and after a final line break.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool ReadTextFile(const QString &path, QString &text) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    text = DecodeTextFile(f.readAll());
    // readAll reports no failure itself, so the error state is checked afterwards. On a read
    // error, text has already been overwritten with what was decoded; if opening fails, it is left
    // untouched.
    return f.error() == QFileDevice::NoError;
}

bool WriteUtf16File(const QString &path, const QString &text, QString *error, TFlushToDisk flush) {
    // With the mark in front, Utf16FormOf recognizes the file even when its text holds no
    // character below U+0100 and so perhaps no NUL byte to count.
    return WriteFileAtomically(path, ToUtf16Le(text, true), error, flush);
}

} // namespace TextCodec
