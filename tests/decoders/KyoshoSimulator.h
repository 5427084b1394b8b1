#pragma once
// Simulated Kyosho decoders: LapZ frames with its on-line answer to the
// start command, and IC-Tag records with its presence byte.

#include "SerialDeviceRun.h"

#include <QByteArray>

#include <cstdint>

struct TLapZSimulator {
    // A passing frame: transponder and decoder time as the device writes
    // them (2 and 6 hexadecimal digits).
    static QByteArray Passing(int transponder, int64_t decoderTimeMs) {
        return "#P" + QByteArray::number(transponder, 16).toUpper().rightJustified(2, '0') +
               QByteArray::number(decoderTimeMs, 16).toUpper().rightJustified(6, '0') + "$";
    }
    static void AnswerStart(TPtySimulator &simulator) { simulator.Answer("#G$", "#U$"); }
};

struct TIcTagSimulator {
    // A record: A3, length 6, the transponder little-endian.
    static QByteArray Record(uint32_t transponder) {
        QByteArray record("\xA3\x06", 2);
        for (int i = 0; i < 4; ++i)
            record.append(char((transponder >> (8 * i)) & 0xFF));
        return record;
    }
    static QByteArray Present() { return QByteArray(1, '\x5F'); }
    static void AnswerStart(TPtySimulator &simulator) {
        simulator.Answer(QByteArray::fromHex("31040134"), Present());
    }
};
