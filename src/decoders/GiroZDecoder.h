#pragma once
// The GiroZ decoder on a serial port.
//
// Initialize starts the thread, which reads the port; the parser cuts
// keep-alives and pulse records out of the stream (TGiroZ_Parser). The first
// of them brings the decoder on line, where it stays until it is restarted:
// the device has no watchdog, whatever the entry says. Each pulse record
// gives a passing for every channel with enough votes, transponder number
// the channel, decoder time the monotonic clock at the read that brought
// the record's bytes, after the duplicate filter. The race start is the clock's time at every time
// synchronisation.
//
// Every record of one read is timed by the clock at that read. A record the
// line cut short is settled by the keep-alive or record behind it, or, when
// nothing follows, once the line was quiet for longer than a record takes
// to send at the entry's baud rate (QuietMs): the decoder thread looks for
// that in every round. Its passing keeps the time its bytes came.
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
    // Whatever the baud rate, the line counts as quiet only after this long:
    // a serial adapter hands the bytes of one record over in bursts some
    // milliseconds apart, and a round of the thread waits IdleRoundMs.
    static constexpr int64_t LeastQuietMs = 50;
    // How long the line is quiet before an open record counts as cut: the
    // time a record of GiroZRecordBytes takes at the entry's baud rate, data,
    // parity and stop bits, at least LeastQuietMs.
    static int64_t QuietMs(const TDecoder &settings);

    TGiroZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TGiroZ_ComDecoder() override;

    // Starts the thread.
    bool Initialize() override;
    // The clock's time becomes the race start.
    bool SyncDecoderTime(TRaceStart mode) override;

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;
    // A round of the serial link, then the quiet line's settling.
    void RunRound() override;
    // No watchdog: the device stays on line until it is restarted.
    bool RunsWatchdog() const override { return false; }
    // Timed by the decoder's tick count.
    bool KeepsOwnClock() const override { return false; }

private:
    // Hands over the passings of the records; false when the decoder is
    // being stopped.
    bool Evaluate(const TGiroZ_Parser::TTaken &taken);

    // Decoder thread.
    TGiroZ_Parser m_parser;
    // The clock at the last read, and whether the parser heard since that
    // the line is quiet.
    int64_t m_lastReadMs = 0;
    bool m_quietTold = true;
};
