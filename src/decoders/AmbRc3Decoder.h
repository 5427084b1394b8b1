#pragma once
// The AMBrc3 and AMBrc4 decoders on a serial port and over TCP; the records
// they speak are in AmbRc3Protocol.h.
//
// Start-up: Initialize starts the thread and asks for the decoder's clock
// (the serial classes first send the text start command). The time record
// that answers takes the decoder's clock as race start and puts the decoder
// on line; every heat start asks again (prepare heat start, then the time
// request), so the race-start offset follows the decoder's clock. A time
// record that answers no request of the program puts the decoder on line but
// leaves the race start alone: it never moves the clock of a running heat.
// A link opened again in a running heat asks for the clock too, and the
// passings that come before the answer wait for it: a clock that ran on
// leaves the race start alone, one that started again (the device
// restarted) is mapped onto the heat clock where it stands, so the heat's
// race time runs on (TBase_Decoder::DeviceClockAnswered).
// Every record that reads (status, passing, time, error) keeps the decoder
// on line and feeds the watchdog; a passing record becomes a passing with
// the decoder's own passing number (no duplicate filter); an error record
// shows text 21033.
//
// Every receive takes all complete frames in the buffer, one after another,
// and skips whatever lies before a start byte, so neither a burst of
// passings nor a stray byte holds frames back. A frame whose CRC does not
// match is dropped and counted, with a line in the communication log (while
// LogCommunication is on).
//
// The AMBrc4 classes differ from the AMBrc3 ones only in their display name
// (text 1206 instead of 1191) and the decoder kind their passings carry (4
// instead of 3).
//
// Threads: receiving and parsing run on the decoder thread, which also writes
// the queued frames; Initialize, PrepareHeatStart, RequestRecords and
// SyncDecoderTime queue frames from the main thread.

#include "common/MemoryBuffer.h"
#include "common/TextSource.h"
#include "decoders/AmbRc3Protocol.h"
#include "decoders/ComDecoder.h"
#include "decoders/NetDecoder.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

// What an AMBrc3/AMBrc4 decoder does with the frames it received, whatever
// its link. Decoder thread.
class TAmbRc3_RecordHandler {
public:
    // Shows an error message of the decoder (title "Decoder Manager") and
    // writes the line into the System log.
    using TReportError = std::function<void(int textId, const QString &logLine)>;
    // Writes a line about a dropped frame into the communication log.
    using TLogLine = std::function<void(const QString &line)>;

    TAmbRc3_RecordHandler(TBase_Decoder &decoder, TReportError reportError, TLogLine logBadFrame = {});

    // Every complete frame of the buffer, in order; the buffer keeps the
    // beginning of a frame still coming. A frame with a wrong CRC is dropped
    // and counted.
    void TakeFrames(TMemoryBuffer &buffer);
    // One record: every record puts the decoder on line and feeds the
    // watchdog; a passing is handed over (waiting for the lap entry), a time
    // record that answers a time request sets the race-start offset; an
    // error record shows text 21033; others do nothing more.
    void Handle(const TDataRecord &record);

    // Any thread: a time request is going out; its answer sets the race
    // start. Call before the request is queued.
    void ExpectTimeAnswer();
    // Any thread: no request is waiting for its answer (a new connection).
    void ForgetTimeRequests();

    // Frames dropped for a wrong CRC since the handler was made.
    int64_t BadFrames() const { return m_badFrames.load(); }

private:
    TBase_Decoder &m_decoder;
    const TReportError m_reportError;
    const TLogLine m_logBadFrame;
    TDataRecord m_record;
    // When the requests still waiting for their answers went out, on the
    // decoder's clock, oldest first.
    std::mutex m_requestLock;
    std::deque<int64_t> m_timeRequests;
    std::atomic<int64_t> m_badFrames = 0;
};

// What the AMBrc3/AMBrc4 decoders share on either link (TLink is
// TBase_ComDecoder or TBase_NetDecoder): the heat-start requests and the
// handling of the records received.
template <class TLink>
class TAmbRc3_LinkDecoder : public TLink {
public:
    // Queue prepare heat start (record 5) and request records (record 4).
    bool PrepareHeatStart() override {
        QueueFrame(AmbRc3PrepareHeatStart());
        return true;
    }
    bool RequestRecords() override {
        QueueFrame(AmbRc3RequestRecords());
        return true;
    }
    // Asks for the decoder's clock; the answer sets the race-start offset
    // (the start mode plays no part).
    bool SyncDecoderTime(TRaceStart mode) override {
        (void)mode;
        RequestTime();
        return true;
    }

    // Frames dropped for a wrong CRC.
    int64_t BadFrames() const { return m_handler.BadFrames(); }

protected:
    TAmbRc3_LinkDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                        int16_t sourceCode)
        : TLink(services, settings, nameTextId, sourceCode),
          m_handler(
              *this,
              [this](int textId, const QString &logLine) {
                  this->PostMessage(smError, textId);
                  this->WriteSystemLog(logLine);
              },
              [this](const QString &line) {
                  if (TCore_Logfile *log = this->CommLog(); log && this->IsLogCommunication())
                      log->WriteLine(line, lkError);
              }) {}

    // Any thread: a frame for the link to send.
    virtual void QueueFrame(const QByteArray &frame) = 0;
    // Any thread: asks for the decoder's clock; only an answer to such a
    // request sets the race start.
    void RequestTime() {
        m_handler.ExpectTimeAnswer();
        QueueFrame(AmbRc3TimeRequest());
    }
    // The start of a connection: earlier requests are not answered any more.
    void ForgetTimeRequests() { m_handler.ForgetTimeRequests(); }
    // The start-up of a link opened again in a running heat: the device may
    // have restarted, or the heat started while it was away, so its
    // passings wait for its clock (the answer to the time request that
    // follows).
    void AwaitClockInRunningHeat() {
        if (this->AwaitsClockAnswer())
            this->AwaitDeviceClock();
    }
    void LinkOpenedInHeat() override { AwaitClockInRunningHeat(); }
    // Decoder thread.
    TAmbRc3_RecordHandler &Handler() { return m_handler; }

private:
    TAmbRc3_RecordHandler m_handler;
};

class TAmbRC3_ComDecoder : public TAmbRc3_LinkDecoder<TBase_ComDecoder> {
public:
    static constexpr int NameTextId = TextId(1191);
    static constexpr int16_t SourceCode = 3;

    TAmbRC3_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TAmbRC3_ComDecoder() override;

    // Starts the thread, sends the start command and asks for the clock.
    bool Initialize() override;

protected:
    TAmbRC3_ComDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                       int16_t sourceCode);

    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override;
    // The base's wait for bytes, then the queued frames go out.
    void RunRound() override;
    void QueueFrame(const QByteArray &frame) override;

private:
    void WriteQueued();

    TMemoryBuffer m_receiveBuffer;  // decoder thread
    mutable std::mutex m_sendLock;
    TMemoryBuffer m_sendBuffer;  // guarded by m_sendLock
};

class TAmbRC4_ComDecoder final : public TAmbRC3_ComDecoder {
public:
    static constexpr int NameTextId = TextId(1206);
    static constexpr int16_t SourceCode = 4;

    TAmbRC4_ComDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TAmbRC4_ComDecoder() override;
};

class TAmbRC3_NetDecoder : public TAmbRc3_LinkDecoder<TBase_NetDecoder> {
public:
    static constexpr int NameTextId = TextId(1191);
    static constexpr int16_t SourceCode = 3;

    TAmbRC3_NetDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TAmbRC3_NetDecoder() override;

    // Starts the thread and asks for the clock.
    bool Initialize() override;

protected:
    TAmbRC3_NetDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                       int16_t sourceCode);

    void ParseInput() override;
    void QueueFrame(const QByteArray &frame) override;
};

class TAmbRC4_NetDecoder final : public TAmbRC3_NetDecoder {
public:
    static constexpr int NameTextId = TextId(1206);
    static constexpr int16_t SourceCode = 4;

    TAmbRC4_NetDecoder(const TDecoder_Services &services, const TDecoder &settings);
    ~TAmbRC4_NetDecoder() override;
};
