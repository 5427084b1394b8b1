#pragma once
// The base of every timing-decoder connection.
//
// One decoder object exists at a time: the decoder manager creates it for the
// active entry of the decoder configuration, drives it through connect,
// initialise, heat start and disconnect on the main thread, and starts its
// thread, whose loop (Execute) the link bases fill in with RunRound: a read
// with a short time-out, the parser, the transfer. The loop runs the watchdog
// every WatchdogIntervalMs.
//
// The base keeps what every device shares:
// - the race-start offset (DecoderOffset, one atomic 64-bit value) and the
//   conversion of a decoder time into race time (RelativeTime);
// - the on-line state with its status callback and the watchdog, which takes
//   the decoder off line after WatchdogSilenceMs without data;
// - the duplicate filter for devices that report a transponder again and
//   again while it stays in the field (IsNewPassing), on the monotonic clock,
//   so that neither New Year nor a wall clock set back drops a transponder;
// - the CRC-16 and the little-endian readers of the record protocols;
// - the communication log under Logfile/<display name>/;
// - the hand-over of a passing to the race engine on the main thread
//   (HandOverPassing). The decoder thread waits until the lap entry has run,
//   so passings arrive one after another and in order; the wait ends at once
//   when the decoder is being stopped, so freeing a decoder never waits on a
//   thread that waits on the main thread.
//
// Start-up: Initialize returns at once. A device with a start-up handshake
// asks for it there (RequestStartUp); the decoder thread runs it (StartUp)
// before its next round, waiting for the device's answers with time-outs
// while it goes on reading the link (AwaitAnswer), and its outcome reaches
// the start-up callback on the main thread. So a silent or unplugged device
// never holds up the main thread, and a decoder freed in the middle of its
// start stops at once and reports nothing.
//
// A link that drops (the peer closed the connection, a socket error, a
// serial device that is gone, a HID or USB device unplugged) is lost at once
// (LinkLost): the decoder goes off line, the status callback hears so and
// one system message says it, however long the link stays down. The decoder
// thread then tries to open the link again (RecoverLink) after a pause of
// FirstRetryPauseMs, doubling up to LongestRetryPauseMs, until it is stopped;
// the pauses run on the decoder's clock and every wait sees a stop request.
// A link that could not be opened, or a device that could not be started,
// is tried the same way (RetryLink). Once the link is open again the device's
// start-up runs again on the main thread as the manager runs it: Initialize
// (the time request, the handshake its protocol does) and, before a heat
// only, SyncDecoderTime, so that a running heat keeps its race start. A device
// that does not start closes the link and the next try starts it again; one
// that starts is back (a notice says so in place of the loss notice, when
// the loss was reported) and the link-restored callback hears of it.
//
// A network peer that loses its power or its cable does not close the
// connection: it only falls silent. On such links the watchdog, once it has
// taken the decoder off line (text 21028), closes the link and it is opened
// again as a lost one, with the same pauses and the device's start-up; the
// silence message stands for the loss, and the first data from the device
// afterwards says once that it is back. A serial port stays open through a
// silence: the device's next data brings it back on line.
//
// Threads: the manager's calls run on the main thread; RelativeTime,
// DataReceived, CheckWatchdog, IsNewPassing and HandOverPassing on the
// decoder's thread (they work on the main thread too). The status callback
// and the system messages always reach the main thread.
//
// The most-derived class calls Stop() first in its destructor (see
// platform/WorkerThread.h): the loop calls its virtual functions.

#include "common/Clock.h"
#include "common/TextSource.h"
#include "decoders/DecoderConfig.h"
#include "decoders/DecoderPassing.h"
#include "platform/PlatformServices.h"
#include "platform/WorkerThread.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class ITextSource;
class QByteArray;
class TCore_Logfile;

// What a decoder uses of the program. Every pointer outlives the decoder.
struct TDecoder_Services {
    TDecoder_Services() = default;
    TDecoder_Services(const TCore_PlatformServices &platform, IDecoder_PassingSink &sink, const ITextSource &texts,
                      IMonotonicClock &clock = SystemClock())
        : MainThread(platform.MainThread), SystemMessages(platform.SystemMessages), LogManager(platform.LogManager),
          Sink(&sink), Texts(&texts), Clock(&clock) {}

    // Required: the way to the main thread.
    TCore_MainThreadPort *MainThread = nullptr;
    // None drops the messages.
    ICore_SystemMessages *SystemMessages = nullptr;
    // None writes no logs.
    TCore_LogManager *LogManager = nullptr;
    // Required: the race engine.
    IDecoder_PassingSink *Sink = nullptr;
    // Required: the texts of the user-interface language (display names,
    // messages), read on the main thread.
    const ITextSource *Texts = nullptr;
    // The monotonic clock of the watchdog and the duplicate filter.
    IMonotonicClock *Clock = &SystemClock();
};

class TBase_Decoder : public TCore_WorkerThread {
public:
    // The title of the messages of the decoders.
    static constexpr const char *MessageTitle = "Decoder Manager";
    // The title some device protocols write instead (the manager's own).
    static constexpr const char *ManagerMessageTitle = "DecoderManager";
    // Silence after which the watchdog takes the decoder off line.
    static constexpr int64_t WatchdogSilenceMs = 20000;
    // How often the thread loop runs the watchdog.
    static constexpr int64_t WatchdogIntervalMs = 5000;
    // A transponder seen again within this time is a repeat.
    static constexpr int64_t DuplicateWindowMs = 2000;
    // How long a round of the loop waits when the link has nothing to do.
    static constexpr int IdleRoundMs = 10;
    // How long the manager's messages about reconnecting stay.
    static constexpr int MessageLifetimeMs = 10000;
    // The pauses before the tries to open a link that is down: the first,
    // and the longest (each pause doubles the one before).
    static constexpr int64_t FirstRetryPauseMs = 1000;
    static constexpr int64_t LongestRetryPauseMs = 10000;
    // How often a wait for the next try looks at the decoder's clock.
    static constexpr int RetryWaitSliceMs = 50;
    // The texts of a lost link and of a link that is back (with the
    // decoder's name).
    static constexpr int LinkLostTextId = TextId(21046);
    static constexpr int LinkBackTextId = TextId(21047);
    // The key of the notices that say how the link stands (lost, silent,
    // back): each takes the place of the one before, so that the notices
    // agree with the status bar. One decoder runs at a time.
    static constexpr const char *LinkNoticeKey = "Decoder link";

    // Called on the main thread with the decoder and its on-line state.
    using TStatusHandler = std::function<void(TBase_Decoder &decoder, bool online)>;
    // Called on the main thread with the decoder and the outcome of a
    // start-up handshake that ran on the decoder thread.
    using TStartUpHandler = std::function<void(TBase_Decoder &decoder, bool started)>;
    // Called on the main thread when a link that was down is open again and
    // the device's start-up ran through.
    using TLinkRestoredHandler = std::function<void(TBase_Decoder &decoder)>;

    // nameTextId: the language text of the device's display name, -1 for
    // none ("-"). sourceCode: the decoder kind its passings carry, -1 for
    // none. Main thread; the thread is created suspended. Resets the state.
    TBase_Decoder(const TDecoder_Services &services, int nameTextId = -1, int16_t sourceCode = -1);
    ~TBase_Decoder() override;

    // The display name in the user-interface language (as of the last
    // Reset): status bar, messages, folder of the communication log.
    QString GetName() const;
    int16_t GetSourceCode() const { return m_sourceCode; }

    // The configured entry this decoder runs for, as the decoder's own copy
    // (without the settings dialog's tree node): the manager sets it before
    // Connect and again before Reconnect, so that the link bases compare the
    // open link with what the user saved. Any thread.
    void SetSettings(const TDecoder &entry);
    TDecoder Settings() const;

    // Whether the open link differs from the configured entry; the link
    // bases compare.
    virtual bool SettingsChanged() { return false; }
    // Waits ms on the calling thread; false when the decoder is being
    // stopped (the wait then ends early).
    virtual bool Delay(int ms);
    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
    // Returns at once: false when the start failed already; true when it
    // succeeded, or when it goes on as a start-up handshake on the decoder
    // thread (IsStartingUp), whose outcome the start-up callback hears. The
    // base asks for the handshake (RequestStartUp).
    virtual bool Initialize();
    virtual bool PrepareHeatStart() { return true; }
    virtual bool RequestRecords() { return true; }
    // mode: the heat's start mode; rsNone when called at creation.
    virtual bool SyncDecoderTime(TRaceStart mode) = 0;
    virtual bool Restart() { return true; }

    // Start state: no decoder id, offset 0, passing counter 1, data "now",
    // not connected, off line (reported), watchdog armed, no repeats known,
    // and a new communication log file.
    void Reset();
    // When the settings changed: disconnect, reset, connect and initialise,
    // each failure reported (texts 11018, 11017, 11016; a start-up handshake
    // that fails later reports 11016 then). A connect or start that failed is
    // tried again as after a lost link. False only when an error escaped.
    bool Reconnect();

    // Main thread: the link could not be opened, or the device not started,
    // and the caller reported it. The link is closed and the decoder thread
    // (started here) tries again as after a lost link, until it is stopped.
    void RetryLink();
    // Any thread: the link is down and the decoder thread tries to open it.
    bool IsLinkDown() const { return m_linkDown.load(); }
    // When the decoder thread tries the link next, on the decoder's clock;
    // meaningful while the link is down.
    int64_t NextLinkTryMs() const { return m_nextLinkTry.load(); }

    // Main thread: true from an Initialize that asked for a start-up
    // handshake until its outcome has reached the main thread.
    bool IsStartingUp() const { return m_startingUp; }
    // Main thread: the outcome of the last start-up handshake that ended.
    bool LastStartUpSucceeded() const { return m_lastStartUpSucceeded; }
    // Decoder thread, inside a start-up handshake: runs the link's rounds
    // (reads and the parser) until answered() holds, at most timeoutMs;
    // whether it holds at the end (false when the decoder is being stopped
    // or the link dropped).
    bool AwaitAnswer(const std::function<bool()> &answered, int timeoutMs);

    // The race time of a decoder time against the race-start offset; 0 when
    // the time is not after the offset, lies 2^32 ms or more after it, or the
    // offset is negative (a device's clock that read below 0 at the race
    // start, which a warning reports; an offset based again on a restarted
    // clock may lie below 0 and is none such). Before a heat starts (race
    // states rsPrepared and rsIdle) the decoder time then becomes the new
    // offset.
    uint32_t RelativeTime(int64_t decoderTime);
    // Takes the decoder time as race start and tells the race engine. The
    // device's clock is known to read decoderTime now.
    void SetDecoderOffset(int64_t decoderTime) { SetDecoderOffset(decoderTime, Clock().NowMs()); }
    // The same for a reading the device made at askedAtMs on the decoder's
    // clock or later (the answer to a request that went out then): it may
    // have waited since.
    void SetDecoderOffset(int64_t decoderTime, int64_t askedAtMs);
    // Any thread: the decoder's monotonic clock now.
    int64_t ClockNowMs() const { return Clock().NowMs(); }
    int64_t GetDecoderOffset() const { return m_decoderOffset.load(); }

    // A device that keeps its own clock may restart in the middle of a heat
    // (a power cut at the track): its clock starts again near 0; or its
    // clock may jump. The heat's race time runs on all the same. The decoder
    // knows where the device's clock should stand at any moment: the last
    // confirmed reading plus the time since on the decoder's monotonic
    // clock (the clock's relation, device time minus decoder time, taken
    // from the race start and from every passing that agrees with it). Each
    // passing's decoder time in a running heat (any race state but before a
    // heat) is judged against where the clock stands at its arrival:
    // - within ClockAgreementMs of it: the passing is entered at once;
    // - further off: the passing is held, as a reading of a clock that may
    //   be new. The next passing decides. One that agrees with the held
    //   passing's clock, not with the confirmed one, and came at least
    //   ConfirmGapMs later (so that a burst of passings that waited in a
    //   queue confirms nothing) confirms a restart (or a jump): the race-start
    //   offset is based again so that the new clock maps onto the heat clock
    //   where it stands, and the held passings and this one are entered with
    //   race times that run on; the first lap after the outage spans it. One
    //   that does not agree with the held passing's clock leaves it judged
    //   on the confirmed clock: a passing that came late or out of order (its
    //   time no more than OutOfOrderMs before the highest reading, no more
    //   than LateLimitMs behind the clock and not ahead of it) is entered
    //   with its own time, as it always was;
    //   any other is one bad passing (a damaged time, a stale passing): it
    //   moves no clock, the race stores it uncounted at the race time of its
    //   arrival (OffClock), and the System log keeps it with its values. Held passings that nothing decided within SuspectHoldMs are
    //   judged so too, and the clock they showed stays a candidate that a
    //   later passing may still confirm.
    // - The device's answer to its time request, after its link opened again
    //   in a running heat (DeviceClockAnswered), is a reading of its clock
    //   now: a clock that ran on (within ClockAgreementMs of where it should
    //   stand) leaves the race start alone, any other bases the offset again.
    // A device that tells its clock on request keeps the passings that come
    // after its link opened again in a running heat until its answer
    // (AwaitDeviceClock), at most ClockAnswerWaitMs; then they go on by the
    // rule above. The race engine's own rule for a driver's time that runs
    // back stays behind all of this.
    // A passing's arrival is the read that brought its bytes; they may have
    // waited on the link while the decoder thread waited for the main thread
    // (a passing before it being entered), so it arrived no earlier than the
    // time that wait began. It agrees with a clock when any moment between
    // the two does, and counts as coming later than another only when it
    // came later for sure: a busy main thread does not make passings late.
    // The price: when the device's clock changes by less than that wait
    // (plus ClockAgreementMs) while the main thread is busy, the passings
    // that waited through it may be taken on the clock before; the change
    // is seen from the next read on.
    static constexpr int64_t ClockAgreementMs = 1500;
    static constexpr int64_t ConfirmGapMs = 1000;
    static constexpr int64_t OutOfOrderMs = 10000;
    static constexpr int64_t LateLimitMs = 15000;
    static constexpr int64_t SuspectHoldMs = 30000;
    static constexpr int64_t ClockAnswerWaitMs = 3000;
    // Whether the device keeps a clock of its own (its passings carry its
    // time); devices timed by the decoder's tick count do not, and their
    // passings are not judged.
    virtual bool KeepsOwnClock() const { return true; }
    // Decoder thread: a link opened again in a running heat, before the
    // device's start-up; a device that tells its clock on request has its
    // passings wait for it from here on (AwaitDeviceClock).
    virtual void LinkOpenedInHeat() {}
    // Decoder thread, from the links' reads: bytes came now.
    void NoteBytesRead();
    // Any thread, when the device's time request goes out on a link opened
    // again in a running heat (KeepsRaceStart, RaceStartPending): passings
    // wait for the answer.
    void AwaitDeviceClock();
    // Decoder thread: the device answered a time request of the program with
    // its clock. Before a heat, and for a heat start that waits for it
    // (RaceStartPending), it is the race start (SetDecoderOffset); in a
    // running heat whose link opened again (KeepsRaceStart) a clock that ran
    // on leaves the race start alone, a restarted one bases the offset
    // again. The passings that waited for it are handed over then, in order.
    // askedAtMs: when the request went out on the decoder's clock; the
    // answer may have waited since (in the link, or for the decoder thread),
    // so the device's clock read deviceTime somewhere between then and now.
    void DeviceClockAnswered(int64_t deviceTime, int64_t askedAtMs);
    // Whether passings wait for the device's clock, and how many do.
    bool IsAwaitingDeviceClock() const;
    size_t HeldPassingCount() const;
    // How many passings are held because their time lay off the device's
    // clock, until the next passing decides.
    size_t SuspectPassingCount() const;
    // How many passings were judged bad and not entered since the last
    // Reset.
    int64_t BadPassingCount() const { return m_badPassings.load(); }
    // Whether the race-start offset was based again on a restarted clock
    // (or on the decoder's clock for a race start that waited through an
    // outage) since the race start was last taken.
    bool IsRaceStartRebased() const { return m_raceStartRebased.load(); }
    // Whether a device's answer to the time request of its start-up may
    // leave the race start alone: true while a link opened again in the
    // middle of a running heat, whose race start stays when the device's
    // clock ran on, until the next heat start asks for the time again
    // (TakeNextRaceStart).
    bool KeepsRaceStart() const { return m_keepRaceStart.load(); }
    // Main thread, when a heat starts, whether or not the device can be
    // reached: the device's next clock reading (its answer to the time
    // request, or the clock reset a device does) is the race start, also
    // when it comes only after the link was lost and opened again in the
    // running heat. The heat started now: a reading that comes after an
    // outage is taken back to this moment on the decoder's clock.
    void TakeNextRaceStart();
    // Whether a heat start still waits for the device's clock reading.
    bool RaceStartPending() const { return m_raceStartPending.load(); }
    // Whether the passings of a link opened again wait for the device's
    // answer to its time request: in a running heat that keeps its race
    // start, or whose start still waits for the device's clock.
    bool AwaitsClockAnswer() const;

    // The device sent data, status or a passing (any frame that reads is
    // proof of life): on line, and the watchdog starts over. A decoder whose
    // silence was reported says once that it is back (LinkBackTextId), in
    // place of the silence notice.
    void DataReceived();
    // With the watchdog on: more than WatchdogSilenceMs without data takes
    // the decoder off line (reported on every check) and shows text 21028
    // once per off-line spell. On a link that ReopensLinkWhenSilent the link
    // is then closed and opened again as a lost link is (RecoverLink), with
    // the device's start-up, but without a message of its own.
    void CheckWatchdog();
    // Tells the status callback the on-line state, on the main thread.
    void NotifyStatus();
    // The duplicate filter: false for a transponder accepted less than
    // DuplicateWindowMs ago (its time then stays); true otherwise, and the
    // time is remembered.
    bool IsNewPassing(const QString &transponder);

    // Completes the passing (source code, passing number, receiving time,
    // race time) and hands it to the race engine on the main thread, waiting
    // until it was entered. False when the decoder is being stopped, the
    // program shuts down, or the lap entry failed (reported with text
    // 21020); the passing is then lost.
    bool HandOverPassing(TDecoder_Passing passing);
    // For the devices that send no passing number and report a transponder
    // again and again while it stays in the field: a passing of the
    // transponder at the decoder time, handed over unless the duplicate
    // filter drops it. A lap entry that failed is reported and the caller
    // goes on with its next passing; false only when the decoder is being
    // stopped.
    bool HandOverNewPassing(const QString &transponder, int64_t decoderTime);

    // The number the device reported for itself; the decoder-id handler
    // hears of a new one on the main thread (the entry keeps it in memory).
    void SetDecoderId(uint16_t value);
    uint16_t GetDecoderId() const { return m_decoderId.load(); }

    bool IsOnline() const { return m_online.load(); }
    bool IsConnected() const { return m_connected.load(); }
    bool IsLineQuiet() const { return m_lineQuiet.load(); }
    void SetLineQuiet(bool quiet) { m_lineQuiet = quiet; }
    int32_t GetPassingCounter() const { return m_passingCounter.load(); }

    // The entry's WatchDog and LogCommunication switches; the manager sets
    // them from the entry.
    void SetWatchdogEnabled(bool enabled) { m_watchdogEnabled = enabled; }
    bool IsWatchdogEnabled() const { return m_watchdogEnabled.load(); }
    void SetLogCommunication(bool enabled) { m_logCommunication = enabled; }
    bool IsLogCommunication() const { return m_logCommunication.load(); }

    // Main thread, before the thread is started.
    void SetOnStatus(TStatusHandler handler) { m_onStatus = std::move(handler); }
    void SetOnStartUp(TStartUpHandler handler) { m_onStartUp = std::move(handler); }
    void SetOnDecoderId(std::function<void(uint16_t decoderId)> handler) { m_onDecoderId = std::move(handler); }
    void SetOnLinkRestored(TLinkRestoredHandler handler) { m_onLinkRestored = std::move(handler); }

    // The limits of the communication log, so that a device flooding the
    // link neither fills the disk nor holds up the decoder thread: the bytes
    // of lines it takes in a second (some 64 KiB of device bytes in
    // hexadecimal) and the size of one file. What goes beyond is left out,
    // unformatted, and the log says how many bytes it left out.
    static constexpr int64_t CommLogBytesPerSecond = 128 * 1024;
    static constexpr int64_t CommLogMaxFileBytes = 50 * 1024 * 1024;

    // The communication log of the current reset; none without log manager.
    TCore_Logfile *CommLog() const { return m_commLog.load(); }
    // Writes device data to the communication log while LogCommunication is
    // on: lineKind lkReceived or lkSent, as hexadecimal digits or as text,
    // within the limits above.
    void LogCommunication(const QByteArray &bytes, int lineKind, bool asHex) const;

    // The CRC-16 of the AMB protocols: polynomial 0x1021, start 0xFFFF, the
    // byte entering after the table look-up, no final XOR ("123456789"
    // gives 0xA69D). Over the low byte of each character, or over the bytes
    // 0 to lastIndex.
    static uint16_t CrcOfText(const QString &text);
    static uint16_t CrcOfBytes(const uint8_t *bytes, int64_t lastIndex);
    // Unsigned little-endian fields of a record of size bytes; 0 when the
    // field does not lie inside it.
    static uint8_t ByteAt(const uint8_t *record, int64_t size, int64_t offset);
    static uint16_t WordAt(const uint8_t *record, int64_t size, int64_t offset);
    static uint32_t LongAt(const uint8_t *record, int64_t size, int64_t offset);

protected:
    // The loop: a requested start-up, then RunRound, until stopped; the
    // watchdog every WatchdogIntervalMs when the device runs it.
    void Execute() override;
    // One round of the link's work; returns within a fraction of a second.
    // The base only waits IdleRoundMs.
    virtual void RunRound();
    // Whether the loop runs the watchdog (the entry's WatchDog switch then
    // decides). Devices that may stay silent for long while they work run
    // none: a quiet track is not a dead device.
    virtual bool RunsWatchdog() const { return true; }
    // Whether the watchdog closes a silent link and opens it again: a
    // network peer that lost its power or its cable never closes its
    // connection, and would not be heard of again on it. A serial port
    // stays open; the device's next data brings it back.
    virtual bool ReopensLinkWhenSilent() const { return false; }

    // Main thread, from Initialize: the decoder thread runs StartUp before
    // its next round; starts the thread when it is not yet. False when the
    // thread cannot be started: the start has failed.
    bool RequestStartUp();
    // Decoder thread: the device's start-up handshake; whether the device
    // answered as it should.
    virtual bool StartUp() { return true; }
    // Decoder thread, at the head of every loop round (the base loop does it;
    // a device with a loop of its own calls it): runs a requested start-up
    // and sends its outcome to the main thread. Whether one ran.
    bool RunRequestedStartUp();
    // Any thread, mostly the decoder thread: the link dropped (why tells
    // how, for the System log). The link is closed (CloseLink), the decoder
    // goes off line at once, the loss is reported once, and the decoder
    // thread tries to open the link again. Nothing more when the link is down
    // already, and nothing but the closing while the decoder is being stopped.
    // Call it without holding a lock of the link.
    void LinkLost(const QString &why);
    // Closes the link without a word to the device, which is gone; the link
    // bases close their handle. Any thread.
    virtual void CloseLink() {}
    // Decoder thread, at the head of every loop round (the base loop does
    // it; a device with a loop of its own calls it): while the link is down,
    // waits a slice for the next try or tries to open the link (Connect).
    // Whether the link is down, in which case the round does nothing else.
    bool RecoverLink();

    // Decoder thread, every round of the loop: passings that waited
    // ClockAnswerWaitMs in vain go on; held passings that nothing decided
    // within SuspectHoldMs are judged on the confirmed clock.
    void ReleaseOverdueHeldPassings();

    // The decoder's clock for devices that have none of their own.
    int64_t TickCountMs() const { return Clock().NowMs(); }
    // The clock reset of a device without a clock of its own: the tick count
    // becomes the race start.
    bool TakeTickCountAsRaceStart();

    IMonotonicClock &Clock() const { return *m_services.Clock; }
    const TDecoder_Services &Services() const { return m_services; }
    void SetConnected(bool connected) { m_connected = connected; }
    // For devices that report their own on-line state: stores it and tells
    // the status callback.
    void SetOnline(bool online);

    // A system message titled MessageTitle with the text of textId, filled
    // with values when there are any; lifetimeMs 0 for one that stays.
    // Posted on the main thread, in order with the passings.
    void PostMessage(int kind, int textId, const QVariantList &values = {}, int lifetimeMs = 0) const;
    // The same under another title, or with a text of the device's own.
    void PostMessageTitled(const QString &title, int kind, int textId, const QVariantList &values = {},
                           int lifetimeMs = 0) const;
    void PostPlainText(const QString &title, int kind, const QString &text, int lifetimeMs = 0) const;
    // A notice of how the link stands, with the text of textId filled with
    // the decoder's name, in place of the one before (LinkNoticeKey).
    void PostLinkNotice(int kind, int textId, int lifetimeMs = 0) const;
    // A line into the System log.
    void WriteSystemLog(const QString &text) const;
    // Runs work on the main thread: now when called there, else queued; a
    // queued work does not run once the decoder is gone.
    void RunOnMainThread(std::function<void()> work) const;

private:
    // Runs work on the main thread: now when called there, else queued. The
    // work must not refer to the decoder (it may run after it is gone).
    void PostDetached(std::function<void()> work) const;
    // Main thread: the start-up with that number ended.
    void StartUpEnded(uint64_t request, bool started);
    // The link is down: closed, off line, and a try is due after the next
    // pause (unless it was down already). Any thread.
    void TakeLinkDown();
    // The next try after the current pause; the pause doubles.
    void ScheduleLinkTry();
    // Decoder thread, from the watchdog: takes a link that is still silent
    // down, so that it is opened again.
    void ReopenSilentLink();
    // Main thread: the decoder thread opened the link again; the device's
    // start-up runs.
    void LinkRestored();
    // Main thread: the start-up after a restored link ended.
    void RestartEnded(bool started);
    // Before a heat: the race states in which passings move the race start.
    bool IsBeforeHeat() const;
    // A passing that waits (for the device's clock, or for the next passing
    // to tell whether its clock is new), with its arrival on the decoder's
    // clock.
    struct THeldPassing {
        TDecoder_Passing passing;
        // The read that brought it, and the earliest it can have come.
        int64_t arrivalMs = 0;
        int64_t earliestMs = 0;
    };
    // A passing judged against the device's clock: a reading of it, or a
    // bad one, entered off the clock at the reading the clock gave at its
    // arrival.
    struct TVerdict {
        THeldPassing held;
        bool onClock = true;
        int64_t clockReading = 0;
    };
    // Decoder thread: judges the passing against the device's clock (unless
    // judge is false: a clock reading that came after it confirmed its time)
    // and enters what the judgement gives, in order.
    bool TakePassing(THeldPassing passing, bool judge);
    // Under m_clockLock: what the passing decides (held passings first), with
    // the lines for the System log.
    void Judge(THeldPassing passing, std::vector<TVerdict> &verdicts, QStringList &log);
    // Under m_clockLock: the held passings judged on the confirmed clock: a
    // late or out-of-order one is entered, any other is bad.
    void JudgeSuspectsOnConfirmedClock(std::vector<TVerdict> &verdicts, QStringList &log);
    // Under m_clockLock: whether the held passing is a late or out-of-order
    // reading of the confirmed clock.
    bool IsLateOnConfirmedClock(const THeldPassing &held) const;
    // Under m_clockLock: a reading that agrees with the confirmed clock.
    void TakeClockReading(int64_t deviceTime, int64_t atMs);
    // Under m_clockLock: whether a reading whose relation (device time less
    // its arrival on the decoder's clock) lies between low and high agrees
    // with the confirmed clock.
    bool AgreesWithClock(int64_t low, int64_t high) const;
    // Logs the bad passings and enters every passing, in order.
    bool CarryOut(std::vector<TVerdict> verdicts, const QStringList &log);
    // Gives the passing its race time, that of the device's clock reading
    // clockTime, and hands it to the race engine, waiting. A lap entry that
    // failed is reported.
    bool EnterPassing(TDecoder_Passing passing, int64_t clockTime);
    // Bases the race-start offset again so that the device's clock, whose
    // relation (device time minus decoder time) is now relation, maps onto
    // the heat clock where it stands; shownAtMs and shownTime: the reading
    // that first showed it, for the System log. Under m_clockLock; returns
    // the line for the System log.
    QString RebaseRaceStart(int64_t relation, int64_t shownAtMs, int64_t shownTime);
    // Hands over the passings that waited for the device's clock, in order.
    bool ReleaseHeldPassings(std::vector<THeldPassing> held, bool judge);
    const TDecoder_Services m_services;
    const int m_nameTextId;
    const int16_t m_sourceCode;
    // Ends with the decoder: queued work that refers to it checks it first.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    mutable std::mutex m_nameLock;
    QString m_name;  // guarded by m_nameLock

    mutable std::mutex m_settingsLock;
    TDecoder m_settings;  // guarded by m_settingsLock

    std::atomic<uint16_t> m_decoderId = 0;
    std::atomic<bool> m_watchdogArmed = true;
    std::atomic<int64_t> m_lastDataTime = 0;
    // Decoder thread: the last read of bytes (-1: none on this link), the
    // earliest its bytes can have come, and how long the thread waited for
    // the main thread since.
    std::atomic<int64_t> m_readAtMs = -1;
    std::atomic<int64_t> m_readFromMs = -1;
    std::atomic<int64_t> m_waitedSinceReadMs = 0;
    std::atomic<bool> m_connected = false;
    std::atomic<bool> m_lineQuiet = false;
    std::atomic<int64_t> m_decoderOffset = 0;
    std::atomic<int32_t> m_passingCounter = 1;
    std::atomic<bool> m_online = false;
    std::atomic<bool> m_watchdogEnabled = true;
    std::atomic<bool> m_logCommunication = false;
    std::atomic<TCore_Logfile *> m_commLog = nullptr;

    std::mutex m_recentLock;
    std::unordered_map<QString, int64_t> m_recentPassings;  // guarded by m_recentLock

    // Start-ups asked for (main thread) and run (decoder thread), counted.
    std::atomic<uint64_t> m_startUpsRequested = 0;
    uint64_t m_startUpsRun = 0;  // decoder thread
    // Main thread.
    bool m_startingUp = false;
    bool m_lastStartUpSucceeded = false;
    bool m_reportStartUpFailure = false;
    // The start-up after a restored link runs.
    bool m_restoring = false;

    // The link is down and the decoder thread tries to open it: the next
    // try on the decoder's clock, the pause before the one after it, and
    // whether the loss (or the failed start) was reported.
    std::atomic<bool> m_linkDown = false;
    std::atomic<int64_t> m_nextLinkTry = 0;
    std::atomic<int64_t> m_retryPauseMs = FirstRetryPauseMs;
    std::atomic<bool> m_lossReported = false;
    // See KeepsRaceStart.
    std::atomic<bool> m_keepRaceStart = false;
    // The device's clock: its relation (device time minus the decoder's
    // clock) as last confirmed, and when; the highest reading of it; a
    // clock that passings showed and none confirmed yet (its relation, since
    // when) with the passings held on it; the passings waiting for the
    // device's clock and since when. Guarded by m_clockLock, which also
    // orders the writes of m_decoderOffset.
    mutable std::mutex m_clockLock;
    int64_t m_clockRelation = 0;
    int64_t m_relationTakenMs = 0;
    // Where the heat started on the decoder's clock, as the race start's
    // clock shows it (its offset less its relation): a clock based again
    // puts its race start there, once.
    int64_t m_heatStartMs = 0;
    // A reading can only have come late: the relation it gives is as low or
    // lower than the clock's. A time answer that waited tells how much
    // higher the relation may lie: up to this ceiling (the answer's time
    // less when it was asked for). Readings up to it agree and raise the
    // relation.
    int64_t m_relationCeiling = 0;
    // When the last reading that agreed with the confirmed clock arrived.
    int64_t m_lastAgreedMs = 0;
    // Whether anything read the device's clock since the last Reset.
    bool m_clockKnown = false;
    int64_t m_lastClockReading = 0;
    bool m_hasCandidate = false;
    int64_t m_candidateRelation = 0;
    int64_t m_candidateSinceMs = 0;
    std::vector<THeldPassing> m_suspects;
    int64_t m_suspectsSinceMs = 0;
    bool m_awaitingClock = false;
    int64_t m_awaitingClockSince = 0;
    std::vector<THeldPassing> m_heldPassings;
    std::atomic<bool> m_raceStartRebased = false;
    std::atomic<int64_t> m_badPassings = 0;
    // A heat start waits for the device's clock reading (since when, on the
    // decoder's clock), and whether the link was down or lost since.
    std::atomic<bool> m_raceStartPending = false;
    std::atomic<bool> m_raceStartCarried = false;
    std::atomic<int64_t> m_raceStartAskedMs = 0;
    // A connect of the main thread (Reconnect) and a try of the decoder
    // thread never run side by side.
    std::mutex m_linkLock;

    TStatusHandler m_onStatus;
    TStartUpHandler m_onStartUp;
    std::function<void(uint16_t)> m_onDecoderId;
    TLinkRestoredHandler m_onLinkRestored;
};
