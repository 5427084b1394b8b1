#pragma once
// The Kyosho decoders on a serial port: LapZ and IC-Tag.
//
// LapZ: start-up sends the start command and waits up to StartWaitMs, on the
// decoder thread, for the device to report; the start fails without a
// report. Every frame the
// device sends counts as a sign of life for the watchdog. Passings go
// through the duplicate filter: the device repeats a transponder while it
// stays in the field.
//
// IC-Tag: start-up writes the start bytes and succeeds at once; the
// device's 0x5F brings it on line, and records are taken only once it
// came. The device has no clock: a passing carries the
// decoder's tick count at its arrival, and the clock reset takes the tick
// count as race start. Passings go through the duplicate filter. The device
// is silent while no car passes: no watchdog.

#include "decoders/KyoshoProtocol.h"
#include "decoders/SerialDevice.h"

class TKyoshoLapZ_ComDecoder final : public TBase_SerialDevice {
public:
    static constexpr int StartWaitMs = 4000;
    // Between the stop and the clock reset of a restart.
    static constexpr int RestartPauseMs = 100;

    explicit TKyoshoLapZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TKyoshoLapZ_ComDecoder() override;

    bool Initialize() override;
    bool Disconnect() override;
    bool SyncDecoderTime(TRaceStart mode) override;
    bool Restart() override;

protected:
    void Receive(const QByteArray &bytes) override;
    bool StartUp() override;

private:
    TLapZ_Parser m_parser;  // decoder thread
};

class TKyoshoIcTag_ComDecoder final : public TBase_SerialDevice {
public:
    explicit TKyoshoIcTag_ComDecoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TKyoshoIcTag_ComDecoder() override;

    bool Initialize() override;
    bool Disconnect() override;
    bool SyncDecoderTime(TRaceStart mode) override;
    // Timed by the decoder's tick count.
    bool KeepsOwnClock() const override { return false; }

protected:
    void Receive(const QByteArray &bytes) override;

private:
    TIcTag_Parser m_parser;  // decoder thread
};
