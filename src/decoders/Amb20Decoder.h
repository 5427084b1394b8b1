#pragma once
// The AMB20 decoder on a serial port, and the SPRacing decoder, which speaks
// the same protocol under its own name and decoder kind.
//
// Start-up: the start command with the entry's decoder number and DTR and
// RTS raised; the start succeeds at once. The device's first line (its
// keep-alive or a passing) brings the decoder on line; until it comes (the
// device may simply be slow to talk) the status panel shows off line. The
// clock reset is a drop of
// DTR and RTS for ClockResetPulseMs. How often the device sends its
// keep-alive is not fixed, so its silence says nothing: no watchdog.

#include "decoders/Amb20Protocol.h"
#include "decoders/SerialDevice.h"

class TAmb20_Decoder : public TBase_SerialDevice {
public:
    static constexpr int ClockResetPulseMs = 50;
    // The stop command's time to reach the device before the port closes.
    static constexpr int StopGraceMs = 1000;

    explicit TAmb20_Decoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TAmb20_Decoder() override;

    bool Initialize() override;
    bool Disconnect() override;
    bool SyncDecoderTime(TRaceStart mode) override;

protected:
    TAmb20_Decoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId, int16_t sourceCode);
    void Receive(const QByteArray &bytes) override;

private:
    TAmb20_Parser m_parser;  // decoder thread
};

class TSPRacing_ComDecoder final : public TAmb20_Decoder {
public:
    explicit TSPRacing_ComDecoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TSPRacing_ComDecoder() override;
};
