#pragma once
// Bytes that do not compress, the same for the same seed on every run.

#include <QByteArray>
#include <QRandomGenerator>

inline QByteArray RandomBytes(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}
