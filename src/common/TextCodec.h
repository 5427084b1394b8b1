#pragma once
// Text encodings of the program's files and devices.
//
// "8-bit text" is Windows-1252, converted by our own table so that nothing
// depends on the process locale. Files without a byte-order mark are read as
// UTF-8 when their bytes are valid UTF-8 and as Windows-1252 otherwise, so no
// character that a file holds is ever lost in reading.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace TextCodec {

// Windows-1252 bytes to text. The five bytes the code page leaves undefined
// (81, 8D, 8F, 90, 9D) map to the C1 controls of the same value, so every byte
// sequence decodes and encodes back unchanged.
QString FromCp1252(const QByteArray &bytes);
// Text to Windows-1252; a character the code page lacks becomes `replacement`.
QByteArray ToCp1252(const QString &text, char replacement = '?');
// True when every character of the text has a Windows-1252 byte.
bool FitsCp1252(const QString &text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const QByteArray &bytes);

// Bytes without a byte-order mark: UTF-8 when valid, else Windows-1252.
QString DecodeText8(const QByteArray &bytes);

// Bytes of a text file: by byte-order mark (UTF-16 LE/BE, UTF-8), else as
// DecodeText8. The mark itself is not part of the result.
QString DecodeTextFile(const QByteArray &bytes);

// UTF-16 little-endian bytes to text; an odd last byte is ignored. With
// skipBom a leading FF FE is dropped.
QString FromUtf16Le(const QByteArray &bytes, bool skipBom = true);
// Text to UTF-16 little-endian bytes, with the mark FF FE in front when asked.
QByteArray ToUtf16Le(const QString &text, bool withBom);

bool HasUtf16LeBom(const QByteArray &bytes);

// Splits a text into lines as a text-file reader does: at CR LF, LF or CR; a
// line break at the very end does not start a further, empty line.
QStringList SplitLines(const QString &text);

// Reads a whole file as text (DecodeTextFile). False when it cannot be read.
bool ReadTextFile(const QString &path, QString &text);
// Writes text as UTF-16 LE with byte-order mark, replacing the file.
bool WriteUtf16File(const QString &path, const QString &text);

} // namespace TextCodec
