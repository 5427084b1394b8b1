#pragma once
// The RobiLap decoder over a serial port (TRobiLap_ComDecoder) and over the
// HID-to-UART bridge (TRobiLap_HidDecoder). Both run the same protocol
// (RobiLapProtocol.h) on their decoder thread, which is the link's only
// reader:
//
// - Initialize asks the decoder thread for the start-up (quiet line and
//   handshake) and returns; the outcome reaches the main thread afterwards
//   (see DecoderBase.h). Passings that arrive during the start-up are held
//   and handed over once it has ended, in order. Every wait of the start-up
//   reads the link, so the same start-up also works when the bridge
//   decoder's own loop runs it again after the device went silent.
// - The thread loop reads the link, takes every complete frame, and every
//   6000 ms asks the decoder whether it is there while a heat is being
//   prepared (text 21022 when the answer does not come in time: 400 ms
//   serial, 2000 ms bridge).
// - The serial decoder parses only once the line was found quiet, and runs
//   the heat-start check only after a successful start-up; once on line it
//   stays so. The bridge decoder parses at once; after more than 7500 ms
//   without status frames it goes off line and then reopens and starts the
//   bridge again every 6000 ms.
// - Neither runs the 20 s watchdog: status frames alone say whether the
//   decoder is there.
//
// The decoder reports its own number in its status frames; passings carry
// no number of their own and are counted.

#include "decoders/ComDecoder.h"
#include "decoders/HidDecoder.h"
#include "decoders/RobiLapProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <class TLinkBase>
class TRobiLap_Decoder : public TLinkBase, private IRobiLap_Host {
public:
    static constexpr int NameTextId = 1192;
    static constexpr int16_t SourceCode = 2;
    // How long the heat-start check's message stays.
    static constexpr int NoAnswerLifetimeMs = 5000;

    ~TRobiLap_Decoder() override { this->Stop(); }

    // Resets the decoder's clock and takes its time 0 as the race start.
    bool SyncDecoderTime(TRaceStart mode) override;

    // What the protocol knows: read it while the thread is stopped; only
    // IsAnswerPending may be read while it runs.
    const TRobiLap_Session &Session() const { return m_session; }

protected:
    // linkArgument: what the link base takes besides the services (the
    // entry of a serial decoder, the bus of a bridge decoder).
    // checksAfterStartUpOnly: the periodic checks wait for a successful
    // start-up.
    template <class TLinkArgument>
    TRobiLap_Decoder(const TDecoder_Services &services, TLinkArgument &&linkArgument,
                     TRobiLap_Session::TOptions options, bool checksAfterStartUpOnly)
        : TLinkBase(services, std::forward<TLinkArgument>(linkArgument), NameTextId, SourceCode),
          m_session(*this, this->Clock(), options), m_checksAfterStartUpOnly(checksAfterStartUpOnly) {}

    void Execute() override;
    // Decoder thread: the start-up for Initialize, holding the passings that
    // come meanwhile.
    bool StartUp() override;
    TRobiLap_Session &SessionForLink() { return m_session; }

private:
    // Decoder thread: the passings held during a start-up, in order.
    void HandOverHeldPassings();

    // The parts of the host that both links share.
    void PassingReceived(TDecoder_Passing passing) override;
    void WentOnline(uint16_t decoderId) override;
    void WentOffline() override;
    bool IsDeviceOnline() const override { return this->IsOnline(); }
    void LineQuietChanged(bool quiet) override { this->SetLineQuiet(quiet); }
    void Notice(TRobiLap_Notice notice) override;
    TRaceState RaceState() const override;

    TRobiLap_Session m_session;
    const bool m_checksAfterStartUpOnly;
    std::atomic<bool> m_checksEnabled = false;
    // Decoder thread: a start-up for Initialize runs, and the passings that
    // came meanwhile.
    bool m_holdPassings = false;
    std::vector<TDecoder_Passing> m_heldPassings;
};

class TRobiLap_ComDecoder final : public TRobiLap_Decoder<TBase_ComDecoder> {
public:
    static constexpr int AnswerTimeoutMs = 400;

    TRobiLap_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TRobiLap_ComDecoder() override;

    // Forgets a running answer deadline and closes the port.
    bool Disconnect() override;

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;

private:
    bool SendFrame(const QByteArray &frame) override;
    bool ReadLink(int ms) override;
    bool ReopenLink() override { return IsConnected(); }
};

class TRobiLap_HidDecoder final : public TRobiLap_Decoder<TBase_HidDecoder> {
public:
    static constexpr int AnswerTimeoutMs = 2000;

    // bus: where the bridge is looked for; none takes hidapi.
    explicit TRobiLap_HidDecoder(const TDecoder_Services &services, std::unique_ptr<IHidBus> bus = nullptr);
    ~TRobiLap_HidDecoder() override;

    // Opens the bridge; Connected tells whether it opened. True even without
    // a bridge, so that Initialize starts the thread that keeps looking for
    // one; false only when opening failed with an error.
    bool Connect() override;
    bool Disconnect() override;

protected:
    void ParseBuffer() override;

private:
    bool SendFrame(const QByteArray &frame) override;
    bool ReadLink(int ms) override;
    bool ReopenLink() override;
};
