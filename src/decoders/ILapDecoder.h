#pragma once
// The I-Lap decoder on a serial port.
//
// Start-up: RTS off and the start command (Initialize), then up to
// StartWaitMs for the device's answer on the decoder thread (StartUp); an
// answer below TILap_Parser::MinimumAnswer, or none, fails the start. From then on every passing line is entered and every
// valid line (passing or answer) counts as a sign of life for the watchdog:
// when the watchdog has taken the decoder off line after a silence, the next
// line brings it back and its passing is not lost. Passings that arrive
// before the start-up succeeded are dropped. The start command also resets
// the device's clock.

#include "decoders/ILapProtocol.h"
#include "decoders/SerialDevice.h"

#include <atomic>
#include <cstdint>
#include <optional>

class TILapRC_ComDecoder final : public TBase_SerialDevice {
public:
    static constexpr int StartWaitMs = 4000;

    explicit TILapRC_ComDecoder(const TDecoder_Services &services, const TDecoder &settings = TDecoder());
    ~TILapRC_ComDecoder() override;

    bool Initialize() override;
    bool SyncDecoderTime(TRaceStart mode) override;

    // Whether the start-up succeeded and passings are taken.
    bool IsRunning() const { return m_running.load(); }
    // Lines that looked like passings but whose fields did not read (line
    // noise holding "@" and a TAB): counted and written to the communication
    // log; the message about them comes at most once in BadLineMessageGapMs.
    static constexpr int64_t BadLineMessageGapMs = 60000;
    int64_t BadLines() const { return m_badLines.load(); }

protected:
    void Receive(const QByteArray &bytes) override;
    bool StartUp() override;

private:
    void BadLine(const QString &text);

    std::atomic<bool> m_running = false;
    std::atomic<int64_t> m_badLines = 0;
    TILap_Parser m_parser;  // decoder thread
    // When the last message about a bad line went out; decoder thread.
    std::optional<int64_t> m_badLineMessageMs;
};
