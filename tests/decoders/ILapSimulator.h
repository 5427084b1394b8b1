#pragma once
// A simulated I-Lap decoder: its passing lines, and its answer to the start
// command carrying its version.

#include "SerialDeviceRun.h"

#include <QByteArray>

struct TILapSimulator {
    // A passing line: transponder and time in seconds as the device writes
    // them.
    static QByteArray Passing(const QByteArray &tx, const QByteArray &seconds) {
        return "\x01@\t1\t" + tx + "\t" + seconds + "\t0\r\n";
    }
    static QByteArray Answer(int version) { return "%\t" + QByteArray::number(version) + "\t1\r\n"; }
    // Answers every start command with the version.
    static void AnswerStart(TPtySimulator &simulator, int version) {
        simulator.Answer("\x01%\r\n", Answer(version));
    }
};
