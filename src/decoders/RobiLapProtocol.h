#pragma once
// The RobiLap protocol: short binary frames with a length byte and a CRC-8,
// the same over a serial port and over the HID-to-UART bridge.
//
// Frame, both directions:
//   offset 0  length of the frame in bytes, this byte included
//   offset 1  checksum
//   offset 2  command (sent) or answer code (received)
//   offset 3  data
// The checksum is a CRC-8 (polynomial 0x07, start 0, no final XOR, not
// reflected) over the whole frame with byte 1 counted as 0x14.
//
// The device sends four kinds of frame, told apart by their length, each
// with its code at offset 2:
//    4  answer: code 0x81 (to "are you there") or 0x82 (to the clock reset),
//       status byte at 3 (0 = good); taken only while the program waits
//       for that answer, as noise makes such a frame once in 256 positions
//   11  status, code 0x83: the decoder's number, 16-bit little-endian at 7
//   13  passing, code 0x84: transponder at 3 (32-bit, of which the device's
//       transponders use the low 24 bits), decoder time in ms 32-bit at 7,
//       hits at 11, strength at 12 (all little-endian)
//   35  counter record: a 32-bit value at 3 (the start-up waits for it)
//
// There is no start marker: a frame is found by its length byte alone, and a
// one-byte checksum lets one position in 256 of random bytes pass. So a frame
// is taken only when everything it can be checked by holds: its length, its
// code, its checksum and, for a passing, the transponder's top byte. Of
// random bytes, one position in 2^32 then makes a passing. And a frame is not
// taken while a frame with a code that checks out (or may still) starts
// inside it: that one is the real frame behind a stray length byte whose
// frame held its checksum by chance.
//
// This header holds the plain parts, callable without a thread or a link:
// - TRobiLap_Parser takes every complete frame from the front of a byte
//   buffer. A byte that starts no frame that checks out is dropped on its
//   own and the search goes on from the next byte (never behind the length
//   it claims), so a stray byte never costs the frames behind it.
// - TRobiLap_Session is the protocol of one decoder connection: the frames'
//   effects, the start-up (quiet line and handshake), the periodic heat-start
//   check with its answer deadline and the bridge's silence check. It reaches
//   its link and the program through IRobiLap_Host; its waits keep reading
//   the link (IRobiLap_Host::ReadLink), so it works on whichever thread is
//   the link's reader, and every time-out is a deadline on the injected
//   monotonic clock.

#include "common/Clock.h"
#include "decoders/ByteBuffers.h"
#include "decoders/DecoderPassing.h"
#include "model/CommonTypes.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace RobiLap {

// Commands the program sends.
constexpr uint8_t CmdHello = 1;       // "are you there", answered by AnswerHello
constexpr uint8_t CmdStart = 0;       // start step
constexpr uint8_t CmdCounter = 101;   // start step, answered by the counter record
constexpr uint8_t CmdStartDone = 100; // start step
constexpr uint8_t CmdClockReset = 2;  // answered by AnswerClockReset

constexpr uint8_t AnswerHello = 0x81;
constexpr uint8_t AnswerClockReset = 0x82;

// Frame lengths of what the device sends.
constexpr uint8_t AnswerLength = 4;
constexpr uint8_t StatusLength = 11;
constexpr uint8_t PassingLength = 13;
constexpr uint8_t CounterLength = 35;

// Codes of the status and passing frames.
constexpr uint8_t StatusCode = 0x83;
constexpr uint8_t PassingCode = 0x84;
// The largest transponder number a passing carries.
constexpr uint32_t MaxTransponder = 0xFFFFFF;

// What byte 1 counts as while the checksum is computed.
constexpr uint8_t ChecksumStandIn = 0x14;

// The checksum of a frame of size bytes (byte 1 counted as ChecksumStandIn).
uint8_t Checksum(const uint8_t *frame, int64_t size);
inline uint8_t Checksum(const QByteArray &frame) {
    return Checksum(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size());
}
// The three bytes of a command frame with its checksum.
QByteArray CommandFrame(uint8_t command);
// Whether a byte is the length of a frame the device sends.
bool IsFrameLength(uint8_t length);

// What the size bytes held at a frame start say of the frame there.
enum class TFrameCheck {
    Bad,         // no frame of the device starts here
    Incomplete,  // what is held fits a frame; the rest is still coming
    Good,        // a whole frame that checks out
};
TFrameCheck CheckFrame(const uint8_t *bytes, int64_t size);

// The passing of a 13-byte frame (transponder, decoder time, hits,
// strength); none for a frame of another length.
std::optional<TDecoder_Passing> DecodePassing(const QByteArray &frame);

} // namespace RobiLap

class TRobiLap_Parser {
public:
    // Takes every complete frame from the front of the buffer and consumes
    // it, together with the bytes dropped on the way; an incomplete frame
    // stays for the next read. skipped (optional) counts the dropped bytes.
    // What stays is shorter than MaxPendingBytes.
    static std::vector<QByteArray> TakeFrames(TByteBuffer &buffer, int64_t *skipped = nullptr);

    // The most bytes TakeFrames leaves in the buffer: a counter record that
    // waits for a frame starting at its end to check out or not.
    static constexpr int64_t MaxPendingBytes = RobiLap::CounterLength + RobiLap::PassingLength;
};

// What a session needs of its decoder.
enum class TRobiLap_Notice {
    StatusFlag,         // an 0x81 answer with a status other than 0
    ClockResetRefused,  // an 0x82 answer with a status other than 0
    NoAnswer,           // no 0x81 answer in time while waiting for a heat
};

class IRobiLap_Host {
public:
    virtual ~IRobiLap_Host() = default;
    // Sends one frame; false when it did not go out.
    virtual bool SendFrame(const QByteArray &frame) = 0;
    // Waits up to ms for bytes of the device and hands what came to the
    // session (TRobiLap_Session::Receive). False when the decoder is being
    // stopped.
    virtual bool ReadLink(int ms) = 0;
    // Reopens the link after the device went silent; whether it is open.
    virtual bool ReopenLink() = 0;
    // A passing with the device's values; the host completes it and hands it
    // to the race engine.
    virtual void PassingReceived(TDecoder_Passing passing) = 0;
    // The first status frame since off line, with the decoder's number.
    virtual void WentOnline(uint16_t decoderId) = 0;
    virtual void WentOffline() = 0;
    virtual bool IsDeviceOnline() const = 0;
    virtual void LineQuietChanged(bool quiet) = 0;
    virtual void Notice(TRobiLap_Notice notice) = 0;
    virtual TRaceState RaceState() const = 0;
};

class TRobiLap_Session {
public:
    // The quiet line: the line counts as quiet once no byte came for
    // QuietStepMs; given up after QuietLimitMs.
    static constexpr int QuietLimitMs = 5000;
    static constexpr int QuietStepMs = 250;
    // The handshake: "are you there" up to HelloTries times, HelloWaitMs
    // each; StepPauseMs after the start steps; up to CounterWaitMs for the
    // counter record.
    static constexpr int HelloTries = 3;
    static constexpr int HelloWaitMs = 500;
    static constexpr int StepPauseMs = 500;
    static constexpr int CounterWaitMs = 10000;
    // The periodic checks of the thread loop.
    static constexpr int CheckIntervalMs = 6000;
    // Silence after which the bridge decoder counts as off line.
    static constexpr int SilenceLimitMs = 7500;
    // The longest single wait for the link inside the waits above.
    static constexpr int ReadSliceMs = 10;
    // How long after the clock reset its answer is taken.
    static constexpr int ClockResetAnswerMs = 2000;

    struct TOptions {
        // How long the heat-start check waits for the answer.
        int AnswerTimeoutMs = 400;
        // Frames are taken also before the line was found quiet (the bridge
        // decoder); otherwise bytes only pile up until then.
        bool ParseBeforeQuiet = false;
        // Off line after SilenceLimitMs without status frames, and the link
        // reopened and started again while off line (the bridge decoder).
        bool SilenceCheck = false;
    };

    TRobiLap_Session(IRobiLap_Host &host, IMonotonicClock &clock, TOptions options);

    // Bytes from the device; frames are taken at once when parsing is on.
    // Before the line was found quiet they are kept only while a start-up
    // runs (the quiet line watches them).
    void Receive(const uint8_t *bytes, int64_t n);
    // Takes and handles every complete frame held.
    void ParseBuffer();
    int64_t BufferedBytes() const { return m_buffer.Count(); }

    // The start-up on the link's reading thread: a fresh state, the quiet
    // line, then the handshake ("are you there", the start steps and the
    // counter record). True when the counter record came.
    bool StartUp();

    // Called each round of the thread loop: the answer deadline, and every
    // CheckIntervalMs the silence check (when on) and the heat-start check.
    void Tick();
    // The checks count their interval from now (else from the first Tick).
    void RestartChecks();

    // The clock-reset command (the heat start); its answer is taken for
    // ClockResetAnswerMs.
    bool SendClockReset();
    // Any thread: forgets a running answer deadline.
    void CancelAnswerWait() { m_answerDeadline = NoDeadline; }

    bool IsLineQuiet() const { return m_lineQuiet; }
    bool AnswerSeen() const { return m_answerSeen; }
    bool StatusSeen() const { return m_statusSeen; }
    uint32_t CounterValue() const { return m_counterValue; }
    bool IsAnswerPending() const { return m_answerDeadline.load() != NoDeadline; }

private:
    static constexpr int64_t NoDeadline = INT64_MIN;

    void HandleFrame(const QByteArray &frame);
    // Sends the frame and waits up to ms (counted from before sending) while
    // reading the link, until done holds (none: the whole time). Whether done
    // held; false also when the decoder is being stopped (m_stopped).
    bool SendAndWait(uint8_t command, int ms, const std::function<bool()> &done);
    bool WaitReading(int64_t deadline, const std::function<bool()> &done);
    bool QuietLine();
    bool Handshake();
    void SetLineQuiet(bool quiet);

    IRobiLap_Host &m_host;
    IMonotonicClock &m_clock;
    const TOptions m_options;

    TByteBuffer m_buffer;
    bool m_lineQuiet = false;
    bool m_answerSeen = false;
    bool m_statusSeen = false;
    uint32_t m_counterValue = 0;
    bool m_stopped = false;
    bool m_startingUp = false;
    int64_t m_lastStatusTime = 0;
    std::optional<int64_t> m_lastCheck;
    std::atomic<int64_t> m_answerDeadline = NoDeadline;
    // While the handshake waits for the answer to "are you there".
    bool m_helloWanted = false;
    // Until when the answer to the clock reset is taken; the reset may be
    // sent from another thread.
    std::atomic<int64_t> m_clockResetDeadline = NoDeadline;
};
