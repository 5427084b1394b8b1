#pragma once
// A simulated AMB20 (or SPRacing) decoder: its lines, and its keep-alive as
// the answer to the start command.

#include "SerialDeviceRun.h"

#include <QByteArray>

struct TAmb20Simulator {
    // A passing line: transponder (2 characters), clock hhmmsscc, hits.
    static QByteArray Passing(const QByteArray &tx, const QByteArray &clock, int hits) {
        return "@" + tx + clock + QByteArray::number(hits).rightJustified(2, '0') + "\r\n";
    }
    static QByteArray KeepAlive() { return QByteArrayLiteral("@00000000000000\r\n"); }
    // Answers every start command with a keep-alive.
    static void AnswerStart(TPtySimulator &simulator) { simulator.Answer(";0;37;2;\r\n", KeepAlive()); }
};
