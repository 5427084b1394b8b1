#pragma once
// The decoder manager: the configured timing decoders and the one that runs.
//
// The manager owns the decoder list of Config/Decoder/Decoder.ini and the one
// active decoder object. For the first active entry it asks the decoder
// factory for the device class of the entry's (interface kind, decoder type)
// pair, hands it a copy of the entry and the status callback, connects and
// initialises it and takes the decoder time as its start (SyncDecoderTime
// with rsNone). The decoder's on-line state goes to the decoder panel of the
// main window's status bar through IDecoder_StatusDisplay.
//
// Nothing here waits for a device: a decoder whose Initialize began a
// start-up handshake on its own thread is "starting" (StartingType,
// StartingInterface) until the outcome reaches the manager on the main
// thread; then it has started (SyncDecoderTime, the created pair) or it
// failed like a start that failed at once (text 11033, the pair forgotten,
// the object kept). Freeing a starting decoder stops its thread at once; its
// outcome is then never heard.
//
// A decoder whose link could not be opened, or which could not be started,
// keeps trying on its own thread after the failure was shown (see
// DecoderBase.h): once its link is open and its start-up ran through, it has
// started as if the first start had succeeded. A decoder that started and
// lost its link stays the created one while it tries to open the link again.
//
// CreatedType and CreatedInterface name the pair of the decoder that started
// completely; after any failure, and whenever no decoder is held, they are
// none (DecoderKind::kNone, DecoderLink::kNone). Restart after the settings
// were saved therefore:
// - reconnects the running decoder when its pair is still the active entry's
//   (the link reconnects only when its transport settings changed);
// - frees it and builds the active entry's decoder otherwise, also when the
//   last start failed or is still under way. A pair without a device class frees the old decoder,
//   starts nothing and says nothing: the status panel keeps its text.
//
// Main thread only. The status callback reaches the manager on the main
// thread (the decoder base carries it there).

#include "decoders/DecoderBase.h"
#include "decoders/DecoderConfig.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// The decoder panel of the main window's status bar.
class IDecoder_StatusDisplay {
public:
    virtual ~IDecoder_StatusDisplay() = default;
    virtual void ShowDecoderStatus(const QString &text) = 0;
};

// Makes the device object of an (interface kind, internal decoder type) pair.
class IDecoder_Factory {
public:
    virtual ~IDecoder_Factory() = default;
    // The device object, its thread not started; nullptr when the pair has
    // no device class.
    virtual std::unique_ptr<TBase_Decoder> CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                         const TDecoder_Services &services) = 0;
};

// One device class of the program: the (interface kind, internal decoder
// type) pair it serves and the maker of its object. The maker builds the
// object with a blank entry; the manager gives it the configured entry
// before Connect.
struct TDecoder_FactoryRow {
    uint8_t InterfaceType = DecoderLink::kNone;
    uint8_t DecoderType = DecoderKind::kNone;
    std::unique_ptr<TBase_Decoder> (*Make)(const TDecoder_Services &services) = nullptr;
};

// The program's factory: a table of one row per (interface kind, decoder
// type) pair that has a device class. Every other pair creates nothing, so
// the manager starts no decoder for it.
//
// Rows, by device family (each family has its own group of the table in
// DecoderManager.cpp):
// - AMB: AMBrc3 and AMBrc4 over serial and TCP (TAmbRC3_ComDecoder,
//   TAmbRC3_NetDecoder, TAmbRC4_ComDecoder, TAmbRC4_NetDecoder); AMBrc over
//   serial and USB (TAmbRC_ComDecoder, TAmbRC_USBDecoder);
// - serial text and tag devices: AMB20 (TAmb20_Decoder), SPRacing
//   (TSPRacing_ComDecoder), I-Lap (TILapRC_ComDecoder), Kyosho LapZ
//   (TKyoshoLapZ_ComDecoder), Kyosho IC-Tag (TKyoshoIcTag_ComDecoder),
//   RfLapCounter (TRfLapCounter_ComDecoder);
// - RobiLap: serial and the USB HID-to-UART bridge (TRobiLap_ComDecoder,
//   TRobiLap_HidDecoder);
// - GiroZ: serial (TGiroZ_ComDecoder);
// - Ha-VIS RFID: TCP (THartingRFID_NetDecoder).
class TDecoder_DefaultFactory final : public IDecoder_Factory {
public:
    std::unique_ptr<TBase_Decoder> CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                 const TDecoder_Services &services) override;
    // Every row of the table, in table order.
    static const std::vector<TDecoder_FactoryRow> &Rows();
};

class TCore_DecoderManager {
public:
    // The title of the manager's system messages.
    static constexpr const char *MessageTitle = "DecoderManager";
    // How long the manager's system messages stay.
    static constexpr int MessageLifetimeMs = 10000;

    // programFolder (with or without a trailing '/'): where the decoder list
    // lies. services: what the decoders get; its system messages and texts
    // serve the manager too. statusDisplay may be nullptr (no panel).
    // Loads the list (Reset); starts no decoder.
    TCore_DecoderManager(const QString &programFolder, const TDecoder_Services &services,
                         IDecoder_StatusDisplay *statusDisplay,
                         std::unique_ptr<IDecoder_Factory> factory = std::make_unique<TDecoder_DefaultFactory>());
    // Frees the decoder (FreeDecoder), then the list.
    ~TCore_DecoderManager();
    TCore_DecoderManager(const TCore_DecoderManager &) = delete;
    TCore_DecoderManager &operator=(const TCore_DecoderManager &) = delete;

    // Frees a decoder still held (FreeDecoder) and loads the list afresh:
    // the file, the default list when it is empty, the RobiLap entries active
    // when none is, the serial ports checked.
    void Reset();

    // Starts the decoder of the first active entry, unless one of the same
    // pair runs or is starting already. Failures are shown as system
    // messages. Returns without waiting for the device. Nothing at all while
    // the active entry is only the list's preselection (the user has chosen
    // no decoder yet, TDecoderList::ActiveByDefault).
    void CreateDecoder();
    // Stops the decoder's thread, disconnects and frees it; the created pair
    // becomes none. Never throws.
    void FreeDecoder();
    // After the decoder settings were saved: reconnects the running decoder,
    // or replaces it when the active entry's pair differs from the created
    // one. Nothing without an active entry chosen by the user.
    void Restart();

    // The race manager's heat-start requests, passed on to a connected
    // decoder (results ignored).
    void PrepareHeatStart();
    void SyncDecoderTime(TRaceStart mode);

    // The status callback of every decoder: the decoder panel's text.
    void DecoderStatusChanged(TBase_Decoder &decoder, bool online);

    TDecoderList &Decoders() { return *m_decoders; }
    const TDecoderList &Decoders() const { return *m_decoders; }
    // The decoder object, or nullptr.
    TBase_Decoder *ActiveDecoder() const { return m_activeDecoder.get(); }
    bool HasDecoder() const { return m_activeDecoder != nullptr; }
    // The decoder time the decoder took as race start; 0 without decoder.
    int64_t GetDecoderOffset() const;
    uint8_t CreatedType() const { return m_createdType; }
    uint8_t CreatedInterface() const { return m_createdInterface; }
    // The pair of a decoder whose start-up handshake still runs; none
    // otherwise.
    uint8_t StartingType() const { return m_startingType; }
    uint8_t StartingInterface() const { return m_startingInterface; }
    bool IsStarting() const { return m_startingType != DecoderKind::kNone; }

private:
    void ShowStatus(const QString &name, bool online);
    void PostError(int textId);
    void PostError(const QString &text);
    // The created and the starting pair become none.
    void ForgetCreatedPair();
    // The start-up of the decoder of that pair succeeded so far: the
    // decoder time becomes its start, and the pair is created.
    void CompleteStart(TBase_Decoder &decoder, uint8_t decoderType, uint8_t interfaceType);
    // The start of the decoder failed (text 11033 with its name); the object
    // stays, the pair is forgotten.
    void StartFailed(TBase_Decoder &decoder);
    // The outcome of a start-up handshake, on the main thread.
    void DecoderStartUpEnded(TBase_Decoder &decoder, bool started);
    // A decoder that tried again has its link open and its start-up done.
    void DecoderLinkRestored(TBase_Decoder &decoder);
    // The entry's settings and switches into the decoder.
    static void ApplyEntry(TBase_Decoder &decoder, const TDecoder &entry);
    // A decoder reported its own number: the entry of that name keeps it in
    // memory.
    void DecoderIdChanged(const QString &entryName, uint16_t decoderId);

    const QString m_programFolder;
    const TDecoder_Services m_services;
    IDecoder_StatusDisplay *const m_statusDisplay;
    const std::unique_ptr<IDecoder_Factory> m_factory;
    std::unique_ptr<TDecoderList> m_decoders;
    std::unique_ptr<TBase_Decoder> m_activeDecoder;
    // The pair ActiveDecoder was made for.
    uint8_t m_activeType = DecoderKind::kNone;
    uint8_t m_activeInterface = DecoderLink::kNone;
    uint8_t m_createdType = DecoderKind::kNone;
    uint8_t m_createdInterface = DecoderLink::kNone;
    uint8_t m_startingType = DecoderKind::kNone;
    uint8_t m_startingInterface = DecoderLink::kNone;
};
