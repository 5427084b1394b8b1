#pragma once
// The RfLapCounter decoder on a serial port.
//
// The device needs no start-up: the decoder is on line as soon as it is
// initialised. It has no clock: a passing carries the decoder's tick count at
// its arrival, and the clock reset takes the tick count as race start.
// Passings go through the duplicate filter. The device is silent while no
// car passes: no watchdog.

#include "decoders/RfLapCounterProtocol.h"
#include "decoders/SerialDevice.h"

class TRfLapCounter_ComDecoder final : public TBase_SerialDevice {
public:
    explicit TRfLapCounter_ComDecoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TRfLapCounter_ComDecoder() override;

    bool Initialize() override;
    bool SyncDecoderTime(TRaceStart mode) override;
    // Timed by the decoder's tick count.
    bool KeepsOwnClock() const override { return false; }

protected:
    void Receive(const QByteArray &bytes) override;

private:
    TRfLapCounter_Parser m_parser;  // decoder thread
};
