#pragma once
// Text encodings of the program's files and devices.
//
// "8-bit text" is Windows-1252, converted by our own table so that nothing
// depends on the process locale. Files without a byte-order mark are read as
// UTF-16 when their NUL bytes show it (other editors save UTF-16 without the
// mark), else as UTF-8 when their bytes are valid UTF-8 and as Windows-1252
// otherwise, so no character that a file holds is ever lost in reading.

#include "common/FileUtils.h"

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

// 8-bit text bytes: UTF-8 when valid, else Windows-1252. A UTF-8 mark in
// front is dropped, and what follows it is taken by the same rule, so text
// that an editor marked as UTF-8 but saved in Windows-1252 keeps every
// character instead of turning into replacement characters.
QString DecodeText8(const QByteArray &bytes);

// Whether the bytes of a text file are UTF-16, and in which form: by its
// byte-order mark, or, without one, by its NUL bytes (an even number of bytes
// whose NUL bytes stand mostly in the high half of the code units is UTF-16
// LE, mostly in the low half UTF-16 BE). 8-bit text never holds a NUL byte.
enum class TUtf16Form { None, LittleEndian, BigEndian, LittleEndianWithoutMark, BigEndianWithoutMark };
TUtf16Form Utf16FormOf(const QByteArray &bytes);

// Bytes of a text file: UTF-16 in the form Utf16FormOf finds, else as
// DecodeText8. A byte-order mark is not part of the result.
QString DecodeTextFile(const QByteArray &bytes);
// The length (UTF-16 code units) of the text DecodeTextFile makes of the
// bytes, found without making it: a file can be refused by the characters
// it holds before they take memory.
qsizetype DecodedLength(const QByteArray &bytes);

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
// Writes text as UTF-16 LE with byte-order mark, replacing the file whole or
// not at all (WriteFileAtomically); on failure the cause goes to *error.
bool WriteUtf16File(const QString &path, const QString &text, QString *error = nullptr,
                    TFlushToDisk flush = TFlushToDisk::Yes);

} // namespace TextCodec
