#pragma once
// The AMBrc decoder on a serial port and as a USB device; the lines it speaks
// are in AmbRcProtocol.h. Both classes share the protocol (TAmbRc_Session)
// and differ only in their link.
//
// Start-up (asked for by Initialize, run on the decoder thread): identify
// with the entry's DecoderID and wait up to IdentifyTimeoutMs for the
// identification line, reading the link meanwhile; then identify again with
// the reported number, go on line and ask the decoder to send (request 33).
// Without an identification in time the start fails.
//
// Lines:
// - identification: while the start-up waits for it, the decoder's number;
// - status: feeds the watchdog; a wrong CRC shows text 11034 (with
//   ShowSystemMessage on);
// - passing: a line of more than 30 characters is one passing (no duplicate
//   filter). A wrong CRC shows text 11035 (with ShowSystemMessage on); the
//   passing is entered all the same with IgnoreWrongCRC on and dropped with
//   it off. A time that is no number loses the passing with text 21020.
// Passings count once the start-up is through; before that only the serial
// decoder takes status lines (they put it on line). Every line of a known
// kind feeds the watchdog, and after the watchdog took the decoder off line
// any such line brings it back, so no passing is lost to a silence of the
// status lines. Every receive takes all complete lines, and bytes in front of
// a lead-in byte are skipped.
//
// Heat start (SyncDecoderTime): the decoder's clock is reset, and the race
// start offset is 0. Disconnect says stop first.
//
// Threads: lines are read and handed over, and the start-up runs, on the
// decoder thread; the other commands run on the main thread.

#include "common/TextSource.h"
#include "decoders/AmbRcProtocol.h"
#include "decoders/ComDecoder.h"
#include "decoders/USBDecoder.h"

#include <QByteArray>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

// The AMBrc protocol over any link.
class TAmbRc_Session {
public:
    // Writes command bytes to the device; false when not all went out.
    using TSend = std::function<bool(const QByteArray &bytes)>;
    // Shows a system message of the decoder (title "Decoder Manager").
    using TPost = std::function<void(int kind, int textId, const QVariantList &values, int lifetimeMs)>;

    // statusBeforeStartUp: status lines count before the start-up is through
    // (the serial decoder).
    TAmbRc_Session(TBase_Decoder &decoder, TSend send, TPost post, bool statusBeforeStartUp);

    // Decoder thread: new bytes from the device; every complete line is dealt
    // with.
    void Received(const QByteArray &bytes);
    // Decoder thread: the start-up handshake; false without an
    // identification within timeoutMs (or when the decoder is being
    // stopped).
    bool Handshake(int timeoutMs);
    // The command with that number.
    bool Send(TAmbRcCommand command, int decoderNumber);
    // The next start-up starts from scratch (disconnect).
    void Forget();

    bool IsStartedUp() const { return m_startedUp.load(); }

private:
    void TakeLine(const QByteArray &line);
    void StatusLine(const QByteArray &line);
    void PassingLine(const QByteArray &line);

    TBase_Decoder &m_decoder;
    const TSend m_send;
    const TPost m_post;
    const bool m_statusBeforeStartUp;
    QByteArray m_buffer;  // decoder thread
    std::atomic<bool> m_awaitingId = false;
    std::atomic<bool> m_startedUp = false;
};

class TAmbRC_ComDecoder final : public TBase_ComDecoder {
public:
    static constexpr int NameTextId = TextId(1190);
    static constexpr int16_t SourceCode = 1;
    static constexpr int IdentifyTimeoutMs = 4000;
    // How long Disconnect gives the decoder after the stop command.
    static constexpr int StopDelayMs = 1000;

    TAmbRC_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TAmbRC_ComDecoder() override;

    // Stop command, control lines down, a pause, then the port closes.
    bool Disconnect() override;
    // Clock reset; the race-start offset is 0.
    bool SyncDecoderTime(TRaceStart mode) override;

    // For tests: how long the start-up waits for the identification.
    void SetIdentifyTimeoutMs(int ms) { m_identifyTimeoutMs = ms; }

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;
    bool StartUp() override;

private:
    TAmbRc_Session m_session;
    std::atomic<int> m_identifyTimeoutMs = IdentifyTimeoutMs;
};

class TAmbRC_USBDecoder final : public TBase_USBDecoder {
public:
    static constexpr int NameTextId = TextId(1190);
    static constexpr int16_t SourceCode = 1;
    static constexpr int IdentifyTimeoutMs = 4000;

    // bus: where the device is looked for; none takes libusb.
    TAmbRC_USBDecoder(const TDecoder_Services &services, const TDecoder &settings,
                      std::unique_ptr<IUsbBus> bus = nullptr);
    ~TAmbRC_USBDecoder() override;

    // Opens the device and starts the thread; false when the device cannot
    // be opened.
    bool Connect() override;
    // Stop command when the device is open, then it closes.
    bool Disconnect() override;
    // Clock reset when the device is open; the race-start offset is 0.
    bool SyncDecoderTime(TRaceStart mode) override;

    // For tests: how long the start-up waits for the identification.
    void SetIdentifyTimeoutMs(int ms) { m_identifyTimeoutMs = ms; }

protected:
    void RunRound() override;
    bool StartUp() override;

private:
    TAmbRc_Session m_session;
    std::atomic<int> m_identifyTimeoutMs = IdentifyTimeoutMs;
};
