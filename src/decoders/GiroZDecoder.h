#pragma once
// The GiroZ decoder on a serial port.
//
// Initialize starts the thread, which reads the port; the parser cuts
// keep-alives and pulse records out of the stream (TGiroZ_Parser). The first
// of them brings the decoder on line, where it stays until it is restarted:
// the device has no watchdog, whatever the entry says. Each pulse record
// gives a passing for every channel with enough votes, transponder number
// the channel, decoder time the monotonic clock at the record, after the
// duplicate filter. The race start is the clock's time at every time
// synchronisation.
//
// Received bytes are not written to the communication log. Threads:
// Initialize and SyncDecoderTime on the main thread; reading, parsing and
// the passings on the decoder thread.

#include "common/TextSource.h"
#include "decoders/ComDecoder.h"
#include "decoders/GiroZProtocol.h"

class TGiroZ_ComDecoder final : public TBase_ComDecoder {
public:
    static constexpr int NameTextId = TextId(1213);
    static constexpr int16_t SourceCode = 6;

    TGiroZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TGiroZ_ComDecoder() override;

    // Starts the thread.
    bool Initialize() override;
    // The clock's time becomes the race start.
    bool SyncDecoderTime(TRaceStart mode) override;

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;
    // No watchdog: the device stays on line until it is restarted.
    bool RunsWatchdog() const override { return false; }

private:
    void Evaluate(const TGiroZ_Record &record);

    TGiroZ_Parser m_parser;  // decoder thread
};
