#include "decoders/RobiLapProtocol.h"

#include "common/LittleEndian.h"

#include <QString>

#include <algorithm>
#include <array>

namespace RobiLap {

uint8_t Checksum(const uint8_t *frame, int64_t size) {
    uint8_t crc = 0;
    for (int64_t i = 0; frame && i < size; ++i) {
        crc ^= i == 1 ? ChecksumStandIn : frame[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = uint8_t((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

QByteArray CommandFrame(uint8_t command) {
    std::array<uint8_t, 3> frame{3, 0, command};
    frame[1] = Checksum(frame.data(), int64_t(frame.size()));
    return QByteArray(reinterpret_cast<const char *>(frame.data()), qsizetype(frame.size()));
}

bool IsFrameLength(uint8_t length) {
    return length == AnswerLength || length == StatusLength || length == PassingLength || length == CounterLength;
}

TFrameCheck CheckFrame(const uint8_t *bytes, int64_t size) {
    if (!bytes || size <= 0 || !IsFrameLength(bytes[0]))
        return TFrameCheck::Bad;
    const uint8_t length = bytes[0];
    if (size > 2) {
        const uint8_t code = bytes[2];
        const bool codeFits = length == AnswerLength    ? code == AnswerHello || code == AnswerClockReset
                              : length == StatusLength  ? code == StatusCode
                              : length == PassingLength ? code == PassingCode
                                                        : true;
        if (!codeFits)
            return TFrameCheck::Bad;
    }
    if (length == PassingLength && size > 6 && bytes[6] != 0)
        return TFrameCheck::Bad;  // a transponder number above MaxTransponder
    if (size < length)
        return TFrameCheck::Incomplete;
    return Checksum(bytes, length) == bytes[1] ? TFrameCheck::Good : TFrameCheck::Bad;
}

std::optional<TDecoder_Passing> DecodePassing(const QByteArray &frame) {
    if (frame.size() != PassingLength)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    TDecoder_Passing passing;
    passing.TxNr = QString::number(ReadLittleEndian(bytes, frame.size(), 3, 4));
    passing.DecoderTime = ReadLittleEndian(bytes, frame.size(), 7, 4);
    passing.HitNr = bytes[11];
    passing.StrengthNr = bytes[12];
    return passing;
}

} // namespace RobiLap

namespace {

// Whether a frame of a kind with a code to check starts inside the frame
// candidate at start (of length bytes, size held from start on): Good when
// one checks out, Incomplete when one whose code is held may still, Bad when
// none can. (A counter record has no code: random bytes make one too often
// to count. And a length byte whose code has not come yet does not hold up
// the candidate: in the last two bytes of a frame such bytes are common.)
RobiLap::TFrameCheck CheckedFrameInside(const uint8_t *start, int64_t length, int64_t size) {
    RobiLap::TFrameCheck found = RobiLap::TFrameCheck::Bad;
    for (int64_t at = 1; at < length && at + 2 < size; ++at) {
        if (start[at] == RobiLap::CounterLength)
            continue;
        const RobiLap::TFrameCheck check = RobiLap::CheckFrame(start + at, size - at);
        if (check == RobiLap::TFrameCheck::Good)
            return check;
        if (check == RobiLap::TFrameCheck::Incomplete)
            found = check;
    }
    return found;
}

} // namespace

std::vector<QByteArray> TRobiLap_Parser::TakeFrames(TByteBuffer &buffer, int64_t *skipped) {
    using RobiLap::TFrameCheck;
    std::vector<QByteArray> frames;
    const int64_t count = buffer.Count();
    const uint8_t *bytes = buffer.Data();

    int64_t position = 0;
    int64_t dropped = 0;
    while (position < count) {
        const uint8_t *start = bytes + position;
        const int64_t held = count - position;
        const TFrameCheck check = RobiLap::CheckFrame(start, held);
        if (check == TFrameCheck::Bad) {
            // Look again from the next byte: a stray length byte in front of
            // a frame must not cost the frame.
            ++position;
            ++dropped;
            continue;
        }
        // A frame with a code that checks out inside this one shows that
        // none starts here (a stray length byte in front of it, whose
        // frame's checksum held by chance); one that may still check out is
        // waited for.
        const uint8_t length = start[0];
        const TFrameCheck inside = CheckedFrameInside(start, length, held);
        if (inside == TFrameCheck::Good) {
            ++position;
            ++dropped;
            continue;
        }
        if (check == TFrameCheck::Incomplete || inside == TFrameCheck::Incomplete)
            break;
        frames.emplace_back(reinterpret_cast<const char *>(start), qsizetype(length));
        position += length;
    }
    buffer.Consume(position);
    if (skipped)
        *skipped = dropped;
    return frames;
}

TRobiLap_Session::TRobiLap_Session(IRobiLap_Host &host, IMonotonicClock &clock, TOptions options)
    : m_host(host), m_clock(clock), m_options(options), m_lastStatusTime(clock.NowMs()) {}

void TRobiLap_Session::Receive(const uint8_t *bytes, int64_t n) {
    const bool parsing = m_lineQuiet || m_options.ParseBeforeQuiet;
    // Bytes that would never be parsed (the line was not found quiet and no
    // start-up runs) are not kept: they would only pile up.
    if (!parsing && !m_startingUp)
        return;
    m_buffer.Append(bytes, n);
    if (parsing)
        ParseBuffer();
}

void TRobiLap_Session::ParseBuffer() {
    for (const QByteArray &frame : TRobiLap_Parser::TakeFrames(m_buffer))
        HandleFrame(frame);
}

void TRobiLap_Session::HandleFrame(const QByteArray &frame) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    const int64_t size = frame.size();
    switch (bytes[0]) {
    case RobiLap::AnswerLength: {
        // An answer frame is four bytes under a one-byte checksum: line noise
        // makes one now and then. So an answer counts only while the program
        // waits for it.
        const uint8_t code = bytes[2];
        const uint8_t status = bytes[3];
        if (code == RobiLap::AnswerHello) {
            int64_t deadline = m_answerDeadline.load();
            const bool wanted = m_helloWanted || (deadline != NoDeadline &&
                                                  m_answerDeadline.compare_exchange_strong(deadline, NoDeadline));
            if (!wanted)
                break;
            m_answerSeen = true;
            if (status != 0)
                m_host.Notice(TRobiLap_Notice::StatusFlag);
        } else if (code == RobiLap::AnswerClockReset) {
            int64_t deadline = m_clockResetDeadline.load();
            if (deadline == NoDeadline || m_clock.NowMs() > deadline ||
                !m_clockResetDeadline.compare_exchange_strong(deadline, NoDeadline))
                break;
            if (status != 0)
                m_host.Notice(TRobiLap_Notice::ClockResetRefused);
        }
        break;
    }
    case RobiLap::StatusLength:
        m_lastStatusTime = m_clock.NowMs();
        if (!m_statusSeen) {
            m_statusSeen = true;
            m_host.WentOnline(uint16_t(ReadLittleEndian(bytes, size, 7, 2)));
        }
        break;
    case RobiLap::PassingLength:
        if (std::optional<TDecoder_Passing> passing = RobiLap::DecodePassing(frame))
            m_host.PassingReceived(std::move(*passing));
        break;
    case RobiLap::CounterLength:
        m_counterValue = ReadLittleEndian(bytes, size, 3, 4);
        break;
    default:
        break;
    }
}

bool TRobiLap_Session::StartUp() {
    // A fresh link: nothing of an earlier connection counts any more (a
    // status frame must bring the decoder on line again, and the counter
    // record must come anew).
    m_buffer.Clear();
    m_answerSeen = false;
    m_statusSeen = false;
    m_counterValue = 0;
    m_stopped = false;
    CancelAnswerWait();
    SetLineQuiet(false);
    m_startingUp = true;
    const bool started = QuietLine() && Handshake();
    m_startingUp = false;
    return started;
}

bool TRobiLap_Session::QuietLine() {
    const int64_t start = m_clock.NowMs();
    while (m_clock.NowMs() - start < QuietLimitMs) {
        const int64_t before = m_buffer.Count();
        WaitReading(m_clock.NowMs() + QuietStepMs, nullptr);
        if (m_stopped)
            return false;
        if (m_buffer.Count() == before) {
            m_buffer.Clear();
            SetLineQuiet(true);
            return true;
        }
    }
    return false;
}

bool TRobiLap_Session::Handshake() {
    bool answered = false;
    m_helloWanted = true;
    for (int attempt = 0; attempt < HelloTries && !answered; ++attempt) {
        m_answerSeen = false;
        answered = SendAndWait(RobiLap::CmdHello, HelloWaitMs, [this] { return m_answerSeen; });
        if (m_stopped)
            break;
    }
    m_helloWanted = false;
    if (m_stopped)
        return false;
    if (!answered)
        return false;

    SendAndWait(RobiLap::CmdStart, StepPauseMs, nullptr);
    if (m_stopped)
        return false;
    // The record of an earlier start-up does not answer this one.
    m_counterValue = 0;
    const bool counted = SendAndWait(RobiLap::CmdCounter, CounterWaitMs, [this] { return m_counterValue != 0; });
    if (m_stopped)
        return false;
    SendAndWait(RobiLap::CmdStartDone, StepPauseMs, nullptr);
    return counted && !m_stopped;
}

bool TRobiLap_Session::SendAndWait(uint8_t command, int ms, const std::function<bool()> &done) {
    // The wait counts from before the frame goes out: a device that answers
    // at once is never missed.
    const int64_t deadline = m_clock.NowMs() + ms;
    m_host.SendFrame(RobiLap::CommandFrame(command));
    return WaitReading(deadline, done);
}

bool TRobiLap_Session::WaitReading(int64_t deadline, const std::function<bool()> &done) {
    for (;;) {
        if (done && done())
            return true;
        const int64_t left = deadline - m_clock.NowMs();
        if (left <= 0)
            return false;
        if (!m_host.ReadLink(int(std::min<int64_t>(left, ReadSliceMs)))) {
            m_stopped = true;
            return false;
        }
    }
}

void TRobiLap_Session::SetLineQuiet(bool quiet) {
    m_lineQuiet = quiet;
    m_host.LineQuietChanged(quiet);
}

void TRobiLap_Session::Tick() {
    int64_t now = m_clock.NowMs();
    int64_t deadline = m_answerDeadline.load();
    // The answer may cancel the deadline from another thread meanwhile.
    if (deadline != NoDeadline && now >= deadline && m_answerDeadline.compare_exchange_strong(deadline, NoDeadline))
        m_host.Notice(TRobiLap_Notice::NoAnswer);

    if (!m_lastCheck)
        m_lastCheck = now;
    if (now - *m_lastCheck < CheckIntervalMs)
        return;
    m_lastCheck = now;

    if (m_options.SilenceCheck) {
        if (m_host.IsDeviceOnline()) {
            if (now - m_lastStatusTime > SilenceLimitMs) {
                m_statusSeen = false;
                m_host.WentOffline();
                return;
            }
        } else {
            if (m_host.ReopenLink())
                StartUp();
            now = m_clock.NowMs();
            m_lastCheck = now;
        }
    }

    const TRaceState state = m_host.RaceState();
    if (m_host.IsDeviceOnline() && (state == TRaceState::rsPrepared || state == TRaceState::rsIdle)) {
        m_answerSeen = false;
        m_answerDeadline = now + m_options.AnswerTimeoutMs;
        m_host.SendFrame(RobiLap::CommandFrame(RobiLap::CmdHello));
    }
}

void TRobiLap_Session::RestartChecks() {
    m_lastCheck = m_clock.NowMs();
}

bool TRobiLap_Session::SendClockReset() {
    m_clockResetDeadline = m_clock.NowMs() + ClockResetAnswerMs;
    return m_host.SendFrame(RobiLap::CommandFrame(RobiLap::CmdClockReset));
}
