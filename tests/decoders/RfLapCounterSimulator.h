#pragma once
// A simulated RfLapCounter: two bytes per passing, high byte first. The
// device needs no start-up.

#include "SerialDeviceRun.h"

#include <QByteArray>

#include <cstdint>

struct TRfLapCounterSimulator {
    static QByteArray Passing(uint16_t number) {
        return QByteArray(1, char(number >> 8)) + QByteArray(1, char(number & 0xFF));
    }
};
