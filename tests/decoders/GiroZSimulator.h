#pragma once
// A simulated GiroZ decoder behind a pseudo-terminal, and the bytes it sends:
// keep-alives, and pulse records of the time stamps of a transmitter's pulses
// on its free-running 16-bit counter.

#include "decoders/GiroZProtocol.h"

#include "SimulatorKit.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <vector>

namespace GiroZSimulator {

inline void AppendWord(QByteArray &bytes, uint16_t word) {
    bytes.append(char(word & 0xFF));
    bytes.append(char(word >> 8));
}

inline QByteArray KeepAlive() {
    QByteArray bytes;
    AppendWord(bytes, GiroZKeepAliveMarker);
    bytes.append("\x01\x02\x03\x04", 4);
    return bytes;
}

// A pulse record of the given time stamps; the four bytes after the marker,
// which the program does not read, as given (zeros by default).
inline QByteArray PulseRecord(const std::vector<uint16_t> &stamps, const QByteArray &unused = QByteArray(4, '\0')) {
    QByteArray bytes;
    AppendWord(bytes, GiroZPulseMarker);
    bytes.append(unused.left(4).leftJustified(4, '\0'));
    for (const uint16_t stamp : stamps)
        AppendWord(bytes, stamp);
    AppendWord(bytes, GiroZEndMarker);
    return bytes;
}

// count stamps from first, each interval above the one before, the counter
// wrapping as the device's does.
inline std::vector<uint16_t> Pulses(uint16_t first, int interval, int count) {
    std::vector<uint16_t> stamps;
    for (int i = 0; i < count; ++i)
        stamps.push_back(uint16_t(first + i * interval));
    return stamps;
}

// The pulse period of a channel: the interval its formula centres on.
inline int PeriodOfChannel(int channel) {
    return int(std::lround(std::exp((346.0 - channel) / 41.5)));
}

// A whole record of the channel whose bytes 33 33 stand inside it: stamp k
// is 0x3333, or (across) stamps k and k+1 give 0x33 and 0x33 across their
// border. The offset of those bytes in the record is in marker.
inline QByteArray RecordWith3333Inside(int channel, size_t k, bool across, qsizetype &marker) {
    std::vector<uint16_t> stamps = Pulses(0, PeriodOfChannel(channel), 14);
    const uint16_t target = across ? uint16_t(0x3300 | ((0x33 - PeriodOfChannel(channel)) & 0xFF)) : GiroZPulseMarker;
    const uint16_t shift = uint16_t(target - stamps[k]);
    for (uint16_t &stamp : stamps)
        stamp = uint16_t(stamp + shift);
    const QByteArray record = PulseRecord(stamps);
    marker = record.indexOf(QByteArray("\x33\x33", 2), 2);
    return record;
}

} // namespace GiroZSimulator
