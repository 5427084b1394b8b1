#pragma once
// Free routines that every area of the program calls.

#include <QString>

#include <cstdint>

// Removes blanks and control characters (everything up to U+0020) at both ends.
QString TrimText(const QString &text);

// Hexadecimal digits and texts.
bool IsHexDigit(const QString &text);
int HexDigitValue(const QString &text);
// Sums the hexadecimal digits of a text from the right, skipping every other
// character: "1A", "#1A" and "1 A" all give 26. Kept within 32 bits; a ninth
// digit from the right lands in the lowest four bits again.
int32_t HexTextToInt(const QString &text);

// Rewrites a text file in place as UTF-16 LE with byte-order mark, unless it
// starts with FF FE already (then it stays untouched, byte for byte). Text
// without a mark is read as UTF-8 when valid and as Windows-1252 otherwise, so
// no character of the file is lost. False when the file cannot be read or
// written; the file is then unchanged.
bool ConvertTextFileToUnicode(const QString &path);
