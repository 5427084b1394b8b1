#pragma once
// About 4 MB like the files QOR archives: 4 KiB database pages of lap rows
// (binary numbers and names, the unused tail of each page zeroed), followed
// by the same laps as CSV text. The seed varies the numbers.

#include <QByteArray>

#include <cstdint>

inline QByteArray LapPayload(uint32_t seed) {
    static const char *const names[] = {"Miller", "Schmidt", "Novak", "Rossi", "Dubois", "Jensen", "Kowalski"};
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    QByteArray pages;
    QByteArray text;
    for (int page = 0; page < 700; ++page) {
        QByteArray block;
        for (int row = 0; row < 60; ++row) {
            const uint32_t lap = page * 60 + row;
            const uint32_t time = 15000 + next() % 4000;
            const uint32_t transponder = 1000000 + next() % 9000000;
            block.append(reinterpret_cast<const char *>(&lap), 4);
            block.append(reinterpret_cast<const char *>(&time), 4);
            block.append(reinterpret_cast<const char *>(&transponder), 4);
            block.append(names[next() % 7]);
            block.append('\0');
            text += QByteArray::number(lap) + ';' + names[lap % 7] + ';' + QByteArray::number(time) + ';'
                  + QByteArray::number(transponder) + "\r\n";
        }
        block.resize(4096, '\0');
        pages += block;
    }
    return pages + text;
}
