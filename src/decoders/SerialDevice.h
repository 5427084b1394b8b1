#pragma once
// What the small serial devices share (AMB20 and SPRacing, I-Lap, Kyosho
// LapZ and IC-Tag, RfLapCounter): each reads what waits on the port into its
// protocol parser, waits for its start-up answer with a time-out, and runs
// the silence watchdog only when its protocol feeds it.
//
// The decoder thread reads the port (started in Initialize). A device with a
// start-up answer to wait for waits for it in its start-up handshake on the
// decoder thread (StartUp, see DecoderBase.h), which goes on reading the port
// meanwhile; Initialize only sends the start and returns.
//
// Devices that may stay silent for long while they work (those that talk
// only when a car passes) run no watchdog: a quiet track is not a dead
// device.

#include "decoders/ComDecoder.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class TBase_SerialDevice : public TBase_ComDecoder {
public:
    // runsWatchdog: whether the thread loop checks for silence (and the
    // entry's WatchDog switch then decides). logsReceived: whether received
    // bytes go into the communication log, as text.
    TBase_SerialDevice(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                       int16_t sourceCode, bool runsWatchdog, bool logsReceived);
    ~TBase_SerialDevice() override;

    // Sets every start-up wait to ms (0: each device's own time-out); for
    // tests that play a silent device, shorter or longer than the device's.
    void SetAnswerLimitMs(int ms) { m_answerLimitMs = ms; }

protected:
    // The bytes read in one receive, in order. Decoder thread.
    virtual void Receive(const QByteArray &bytes) = 0;

    // Decoder thread, in the start-up handshake: AwaitAnswer with timeoutMs,
    // or the time SetAnswerLimitMs set.
    bool WaitForAnswer(const std::function<bool()> &answered, int timeoutMs);

    // A command text as its bytes, logged as a sent line; false when not
    // all of it went out.
    bool SendCommand(const QByteArray &command) { return SendText(QString::fromLatin1(command)); }

    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;
    bool RunsWatchdog() const override { return m_runsWatchdog; }

private:
    const bool m_runsWatchdog;
    const bool m_logsReceived;
    std::atomic<int> m_answerLimitMs = 0;
};
