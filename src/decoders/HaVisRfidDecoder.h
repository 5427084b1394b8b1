#pragma once
// The Ha-VIS RFID reader over TCP.
//
// Initialize starts the thread and sends the first configuration command;
// each answer of the reader brings the next one (THaVis_Configuration). A
// reader that refuses the configuration gets no further command and the
// operator is told. Once configured, the reader is on line and is polled
// with the inventory command in every round of the thread; each tag it
// reports becomes a passing numbered by the decoder, with the tag identifier
// in hexadecimal as transponder number and the monotonic clock as decoder
// time, after the duplicate filter (a tag that stays in the field counts
// again DuplicateWindowMs after it was last taken).
//
// Every good frame of a configured reader counts as data for the watchdog.
// A reader that the watchdog took off line has its connection closed and
// opened again (DecoderBase.h), as has one whose connection dropped; either
// is configured anew on the new connection, which starts with nothing of
// the old one queued (the configuration counts the answers, so an answer to
// an old poll would put it out of step). A configured reader that is off
// line is polled all the same, so that its next answer brings it back. The race start is the clock's time at
// every time synchronisation, whatever the start mode.
//
// Threads: Initialize and SyncDecoderTime on the main thread; framing,
// configuration and the passings on the decoder thread.

#include "common/TextSource.h"
#include "decoders/HaVisRfidProtocol.h"
#include "decoders/NetDecoder.h"

#include <QByteArray>

#include <mutex>

class THartingRFID_NetDecoder final : public TBase_NetDecoder {
public:
    static constexpr int NameTextId = TextId(1214);
    static constexpr int16_t SourceCode = 8;
    // The title of the reader's configuration message.
    static constexpr const char *ConfigurationTitle = ManagerMessageTitle;

    THartingRFID_NetDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~THartingRFID_NetDecoder() override;

    // Starts the thread and the configuration.
    bool Initialize() override;
    // The clock's time becomes the race start.
    bool SyncDecoderTime(TRaceStart mode) override;
    // Timed by the decoder's tick count.
    bool KeepsOwnClock() const override { return false; }

    // The configuration step: 0 before Initialize (and from a lost or closed
    // connection to the next Initialize), 1 to 13 while the reader
    // is configured, THaVis_Configuration::RefusedStep after a refusal.
    int ConfigurationStep() const;
    bool IsConfigured() const;

protected:
    // Asks for the tags in the field.
    void Poll() override;
    void ParseInput() override;
    void RunRound() override;
    // The reader on a new connection is configured anew: until Initialize
    // starts that, it is not polled, and nothing queued for the connection
    // before goes out on the new one.
    void CloseLink() override;

private:
    void HandleFrame(const QByteArray &frame);
    void QueueFrame(const QByteArray &frame);

    mutable std::mutex m_configurationLock;
    THaVis_Configuration m_configuration;  // guarded by m_configurationLock
};
