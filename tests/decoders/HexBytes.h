#pragma once
// Bytes written as hex digits in a test, grouped with spaces for reading:
// Hex("8E 02 1F") is the three bytes 0x8E 0x02 0x1F.

#include <QByteArray>

inline QByteArray Hex(const char *text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
