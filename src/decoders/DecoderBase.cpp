#include "decoders/DecoderBase.h"

#include "common/LittleEndian.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "platform/LogFile.h"
#include "platform/MainThreadPort.h"
#include "platform/SystemMessages.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>

namespace {

// The table of the CRC-16: entry i is i shifted into the high byte and run
// through eight steps of the polynomial 0x1021.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = uint16_t((c << 1) ^ ((c & 0x8000) ? 0x1021 : 0));
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

constexpr uint16_t CrcStep(uint16_t crc, uint8_t byte) {
    return uint16_t(CrcTable[crc >> 8] ^ ((crc & 0xFF) << 8) ^ byte);
}

// A display name as the folder of the communication log: the name of a
// single folder below Logfile/, whatever the language file says.
QString LogFolderName(QString name) {
    for (QChar &c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20)
            c = u'_';
    }
    name = name.trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("Decoder");
    return name;
}

} // namespace

TBase_Decoder::TBase_Decoder(const TDecoder_Services &services, int nameTextId, int16_t sourceCode)
    : TCore_WorkerThread(QStringLiteral("decoder")), m_services(services), m_nameTextId(nameTextId),
      m_sourceCode(sourceCode) {
    Q_ASSERT(m_services.MainThread && m_services.Sink && m_services.Texts && m_services.Clock);
    Reset();
}

TBase_Decoder::~TBase_Decoder() {
    Stop();
    // The log manager keeps the log; its file is closed.
    if (TCore_Logfile *log = m_commLog.load())
        log->SetKeepOpen(false);
}

QString TBase_Decoder::GetName() const {
    std::lock_guard guard(m_nameLock);
    return m_name;
}

void TBase_Decoder::SetSettings(const TDecoder &entry) {
    TDecoder copy = entry;
    // The node belongs to the dialog on the main thread.
    copy.AttachTreeNode(nullptr);
    std::lock_guard guard(m_settingsLock);
    m_settings = std::move(copy);
}

TDecoder TBase_Decoder::Settings() const {
    std::lock_guard guard(m_settingsLock);
    return m_settings;
}

bool TBase_Decoder::Delay(int ms) {
    return !WaitForStop(ms);
}

void TBase_Decoder::Reset() {
    m_decoderId = 0;
    m_decoderOffset = 0;
    m_passingCounter = 1;
    m_lastDataTime = Clock().NowMs();
    m_connected = false;
    m_watchdogArmed = true;
    m_lineQuiet = false;
    m_online = false;
    m_linkDown = false;
    m_retryPauseMs = FirstRetryPauseMs;
    m_lossReported = false;
    m_restoring = false;
    m_keepRaceStart = false;
    m_readAtMs = -1;
    m_readFromMs = -1;
    m_waitedSinceReadMs = 0;
    {
        std::lock_guard guard(m_clockLock);
        m_clockRelation = -Clock().NowMs();
        m_relationCeiling = m_clockRelation;
        m_relationTakenMs = Clock().NowMs();
        m_lastAgreedMs = std::numeric_limits<int64_t>::min() / 2;
        m_clockKnown = false;
        m_lastClockReading = 0;
        m_hasCandidate = false;
        m_suspects.clear();
        m_awaitingClock = false;
        m_heldPassings.clear();
        m_raceStartRebased = false;
        m_badPassings = 0;
        m_raceStartPending = false;
        m_raceStartCarried = false;
    }
    {
        std::lock_guard guard(m_recentLock);
        m_recentPassings.clear();
    }
    NotifyStatus();

    const QString name = m_nameTextId < 0 ? QStringLiteral("-") : m_services.Texts->GetText(m_nameTextId);
    {
        std::lock_guard guard(m_nameLock);
        m_name = name;
    }
    if (m_services.LogManager) {
        // The file of the reset before is done with: closed, after the note
        // of what its limits left out.
        if (TCore_Logfile *previous = m_commLog.load())
            previous->SetKeepOpen(false);
        // Kept open, so that a line costs one write and not an open and a
        // close of the file as well.
        TCore_Logfile *log = m_services.LogManager->AddCustomLog(
            QStringLiteral("Logfile/") + LogFolderName(name) + u'/', true, nmPerRun);
        log->SetLimits({CommLogBytesPerSecond, CommLogMaxFileBytes}, Clock());
        m_commLog = log;
    }
}

bool TBase_Decoder::Reconnect() {
    try {
        if (!SettingsChanged())
            return true;
        // A try of the decoder thread that is under way ends first.
        std::lock_guard guard(m_linkLock);
        if (!Disconnect()) {
            PostMessage(smError, TextId(11018), {}, MessageLifetimeMs);
            return true;
        }
        Reset();
        if (!Connect()) {
            PostMessage(smError, TextId(11017), {}, MessageLifetimeMs);
            RetryLink();
            return true;
        }
        if (!Initialize()) {
            PostMessage(smError, TextId(11016), {}, MessageLifetimeMs);
            RetryLink();
        } else if (m_startingUp) {
            m_reportStartUpFailure = true;
        }
        return true;
    } catch (...) {
        return false;
    }
}

void TBase_Decoder::RetryLink() {
    m_lossReported = true;
    TakeLinkDown();
    Resume();
}

void TBase_Decoder::LinkLost(const QString &why) {
    CloseLink();
    SetConnected(false);
    if (m_raceStartPending.load())
        m_raceStartCarried = true;
    // A decoder being freed (its goodbye to a device that is gone) says
    // nothing and tries nothing.
    if (StopRequested() || m_linkDown.exchange(true))
        return;
    ScheduleLinkTry();
    m_online = false;
    NotifyStatus();
    WriteSystemLog(QStringLiteral("ERROR: %1: %2").arg(GetName(), why));
    // One message however long the link stays down.
    if (!m_lossReported.exchange(true))
        PostLinkNotice(smError, LinkLostTextId);
}

void TBase_Decoder::TakeLinkDown() {
    CloseLink();
    SetConnected(false);
    if (m_raceStartPending.load())
        m_raceStartCarried = true;
    if (m_online.exchange(false))
        NotifyStatus();
    if (!m_linkDown.exchange(true))
        ScheduleLinkTry();
}

void TBase_Decoder::ScheduleLinkTry() {
    const int64_t pause = m_retryPauseMs.load();
    m_nextLinkTry = Clock().NowMs() + pause;
    m_retryPauseMs = std::min(pause * 2, LongestRetryPauseMs);
}

bool TBase_Decoder::RecoverLink() {
    if (!m_linkDown.load())
        return false;
    if (Clock().NowMs() < m_nextLinkTry.load()) {
        WaitForStop(RetryWaitSliceMs);
        return true;
    }
    // The main thread reconnects on its own just now: its outcome counts.
    std::unique_lock guard(m_linkLock, std::try_to_lock);
    if (!guard.owns_lock() || !m_linkDown.load()) {
        WaitForStop(IdleRoundMs);
        return true;
    }
    bool opened = false;
    try {
        opened = Connect() && IsConnected();
    } catch (...) {
    }
    if (StopRequested())
        return true;
    if (!opened) {
        ScheduleLinkTry();
        return true;
    }
    // The watchdog counts from the new link. Its message is armed again by
    // the message that the decoder is back (RestartEnded, DataReceived), so
    // that a device that takes the connection but stays silent is not
    // reported again and again.
    m_lastDataTime = Clock().NowMs();
    // A device may send the passings it kept while away the moment the link
    // opens, before the start-up (on the main thread) asks for its clock:
    // in a running heat they wait for its answer too.
    if (!IsBeforeHeat())
        LinkOpenedInHeat();
    m_linkDown = false;
    WriteSystemLog(QStringLiteral("INFO: %1: the link is open again").arg(GetName()));
    // The start-up takes the link lock itself (LinkRestored), also when it
    // runs here at once, on the main thread.
    guard.unlock();
    RunOnMainThread([this] { LinkRestored(); });
    return true;
}

void TBase_Decoder::LinkRestored() {
    // Dropped again meanwhile: the next try starts the device (and posts
    // its own call of this).
    if (StopRequested() || m_linkDown.load())
        return;
    bool initialized = false;
    {
        // Read again under the link lock, and the start-up asked for under
        // it: a silent link that the decoder thread is taking down just now
        // is down first, and is not started here as if it stood.
        std::lock_guard guard(m_linkLock);
        if (StopRequested() || m_linkDown.load())
            return;
        // The device tells its number again in its start-up. A running heat
        // keeps its race start: the time the start-up asks for does not
        // move it; unless the heat started while the device was away, whose
        // start waits for the device's clock still.
        m_keepRaceStart = !IsBeforeHeat() && !m_raceStartPending.load();
        m_decoderId = 0;
        m_lineQuiet = false;
        try {
            initialized = Initialize();
        } catch (...) {
        }
    }
    if (initialized && m_startingUp) {
        // The outcome comes later (StartUpEnded).
        m_restoring = true;
        return;
    }
    RestartEnded(initialized);
}

void TBase_Decoder::RestartEnded(bool started) {
    if (StopRequested())
        return;
    // A running heat keeps its race start; one that started while the
    // device was away takes it from the device's clock now (a device that
    // answers a time request does so with the answer to its start-up's).
    if (started && (IsBeforeHeat() || m_raceStartPending.load())) {
        try {
            started = SyncDecoderTime(TRaceStart::rsNone);
        } catch (...) {
            started = false;
        }
    }
    if (!started) {
        // The loss was reported already; the next try starts it again.
        WriteSystemLog(QStringLiteral("ERROR: %1: the device did not start on the link opened again").arg(GetName()));
        TakeLinkDown();
        return;
    }
    m_retryPauseMs = FirstRetryPauseMs;
    if (m_lossReported.exchange(false)) {
        PostLinkNotice(smInformation, LinkBackTextId, MessageLifetimeMs);
        // Said once: data on the new link brings no second message, and the
        // next silence is reported again.
        m_watchdogArmed = true;
    }
    if (m_onLinkRestored)
        m_onLinkRestored(*this);
}

bool TBase_Decoder::IsBeforeHeat() const {
    const TRaceState state = m_services.Sink->GetRaceState();
    return state == TRaceState::rsPrepared || state == TRaceState::rsIdle;
}

bool TBase_Decoder::Initialize() {
    return RequestStartUp();
}

bool TBase_Decoder::RequestStartUp() {
    m_startingUp = true;
    ++m_startUpsRequested;
    if (Resume())
        return true;
    // No thread runs the start-up: the start failed at once.
    m_startingUp = false;
    return false;
}

bool TBase_Decoder::RunRequestedStartUp() {
    const uint64_t request = m_startUpsRequested.load();
    if (request == m_startUpsRun)
        return false;
    m_startUpsRun = request;
    bool started = false;
    try {
        started = StartUp();
    } catch (...) {
    }
    // A decoder being freed reports nothing; the work does not run once the
    // decoder is gone.
    if (!StopRequested())
        RunOnMainThread([this, request, started] { StartUpEnded(request, started); });
    return true;
}

void TBase_Decoder::StartUpEnded(uint64_t request, bool started) {
    // A later Initialize asked again: its start-up has the last word.
    if (request != m_startUpsRequested.load())
        return;
    m_startingUp = false;
    m_lastStartUpSucceeded = started;
    const bool reconnecting = std::exchange(m_reportStartUpFailure, false);
    const bool restoring = std::exchange(m_restoring, false);
    if (!started && reconnecting) {
        PostMessage(smError, TextId(11016), {}, MessageLifetimeMs);
        RetryLink();
    }
    if (m_onStartUp)
        m_onStartUp(*this, started);
    if (restoring)
        RestartEnded(started);
}

bool TBase_Decoder::AwaitAnswer(const std::function<bool()> &answered, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!answered()) {
        if (StopRequested() || IsLinkDown() || timer.elapsed() >= timeoutMs)
            return false;
        RunRound();
    }
    return true;
}

bool TBase_Decoder::TakeTickCountAsRaceStart() {
    SetDecoderOffset(TickCountMs());
    return true;
}

uint32_t TBase_Decoder::RelativeTime(int64_t decoderTime) {
    uint32_t result = 0;
    const int64_t offset = m_decoderOffset.load();
    const TRaceState state = m_services.Sink->GetRaceState();
    // An offset based again on a restarted clock lies below 0 whenever the
    // device's new clock reads less than the race time: no fault.
    if (offset < 0 && !m_raceStartRebased.load()) {
        PostMessage(smWarning, TextId(11020), {}, MessageLifetimeMs);
    } else {
        // offset >= 0 and decoderTime > offset: the difference cannot overflow.
        if (offset < decoderTime && (uint64_t(decoderTime - offset) >> 32) == 0) {
            result = uint32_t(decoderTime - offset);
        } else if (state == TRaceState::rsStarted) {
            PostMessage(smWarning, TextId(11019));
            WriteSystemLog(QStringLiteral("ERROR: Invalid DecoderOffset"));
        }
        WriteSystemLog(QStringLiteral("DEBUG: DecoderOffset: %1 / Value: %2 / LapTime: %3")
                           .arg(QString::number(offset), QString::number(decoderTime), QString::number(result)));
    }
    if (state == TRaceState::rsPrepared || state == TRaceState::rsIdle)
        SetDecoderOffset(decoderTime);
    return result;
}

void TBase_Decoder::SetDecoderOffset(int64_t decoderTime, int64_t askedAtMs) {
    int64_t offset = decoderTime;
    {
        std::lock_guard guard(m_clockLock);
        const int64_t now = Clock().NowMs();
        bool based = false;
        if (m_raceStartPending.exchange(false)) {
            // The heat started while the device was away: its clock then
            // stood where it stands now less the time since on the decoder's
            // clock, whatever it did meanwhile (a clock that started again
            // reads below 0 there, which is no fault).
            if (m_raceStartCarried.exchange(false)) {
                offset = decoderTime - (now - m_raceStartAskedMs.load());
                based = true;
            }
            // Taken once: a later answer in the running heat reads the clock
            // and leaves the race start alone.
            if (!IsBeforeHeat())
                m_keepRaceStart = true;
        }
        m_decoderOffset = offset;
        m_clockRelation = decoderTime - now;
        m_relationCeiling = decoderTime - std::min(askedAtMs, now);
        m_relationTakenMs = now;
        m_lastAgreedMs = now;
        m_clockKnown = true;
        m_lastClockReading = decoderTime;
        m_hasCandidate = false;
        m_heatStartMs = offset - m_clockRelation;
        m_raceStartRebased = based;
    }
    WriteSystemLog(QStringLiteral("DEBUG: SetDecoderOffset: %1").arg(offset));
    // The race engine outlives the decoder: no need to tie this to it.
    IDecoder_PassingSink *sink = m_services.Sink;
    if (m_services.MainThread->IsMainThread())
        sink->DecoderOffsetChanged(offset);
    else
        m_services.MainThread->Post([sink, offset] { sink->DecoderOffsetChanged(offset); });
}

void TBase_Decoder::TakeNextRaceStart() {
    m_keepRaceStart = false;
    m_raceStartAskedMs = Clock().NowMs();
    // A device out of reach hears the request only on a link opened again.
    m_raceStartCarried = IsLinkDown() || !IsConnected();
    m_raceStartPending = true;
}

bool TBase_Decoder::AwaitsClockAnswer() const {
    return KeepsRaceStart() || (RaceStartPending() && !IsBeforeHeat());
}

void TBase_Decoder::NoteBytesRead() {
    const int64_t now = Clock().NowMs();
    m_readFromMs = now - m_waitedSinceReadMs.exchange(0);
    m_readAtMs = now;
}

void TBase_Decoder::DataReceived() {
    // Bytes parsed after the link dropped do not bring it back.
    if (m_linkDown.load())
        return;
    m_lastDataTime = Clock().NowMs();
    if (!m_online.exchange(true)) {
        // A device whose silence was reported is back once it speaks again
        // (on the same line, or on the link the watchdog opened again): said
        // once, in place of the silence notice, unless the link was lost
        // since, whose end RestartEnded reports.
        if (!m_watchdogArmed.exchange(true) && !m_lossReported.load())
            PostLinkNotice(smInformation, LinkBackTextId, MessageLifetimeMs);
        NotifyStatus();
    }
}

void TBase_Decoder::SetOnline(bool online) {
    m_online = online;
    NotifyStatus();
}

void TBase_Decoder::CheckWatchdog() {
    if (!m_watchdogEnabled)
        return;
    if (Clock().NowMs() - m_lastDataTime.load() <= WatchdogSilenceMs)
        return;
    m_online = false;
    NotifyStatus();
    if (m_watchdogArmed.exchange(false))
        PostLinkNotice(smError, TextId(21028));
    if (ReopensLinkWhenSilent())
        ReopenSilentLink();
}

void TBase_Decoder::ReopenSilentLink() {
    // A reconnect of the main thread under way has the last word, and a
    // link that is down already is being opened again.
    std::unique_lock guard(m_linkLock, std::try_to_lock);
    if (!guard.owns_lock() || StopRequested() || m_linkDown.load())
        return;
    const int64_t silentMs = Clock().NowMs() - m_lastDataTime.load();
    if (silentMs <= WatchdogSilenceMs)
        return;
    // A device that lost its power or its cable never closes the
    // connection: the link is closed here and opened again as after a
    // lost link, with its start-up. The silence message stands for the loss.
    WriteSystemLog(QStringLiteral("ERROR: %1: no data for %2 ms, the link is opened again")
                       .arg(GetName(), QString::number(silentMs)));
    TakeLinkDown();
}

void TBase_Decoder::NotifyStatus() {
    const bool online = m_online.load();
    RunOnMainThread([this, online] {
        if (m_onStatus)
            m_onStatus(*this, online);
    });
}

bool TBase_Decoder::IsNewPassing(const QString &transponder) {
    const int64_t now = Clock().NowMs();
    std::lock_guard guard(m_recentLock);
    const auto [entry, added] = m_recentPassings.try_emplace(transponder, now);
    if (added)
        return true;
    if (now - entry->second < DuplicateWindowMs)
        return false;
    entry->second = now;
    return true;
}

bool TBase_Decoder::HandOverPassing(TDecoder_Passing passing) {
    int64_t arrival = 0;
    int64_t earliest = 0;
    try {
        passing.Source = uint16_t(m_sourceCode);
        if (!passing.SeqNr)
            passing.SeqNr = uint32_t(m_passingCounter++);
        passing.ReceivingTime = WallClockNow();
        arrival = Clock().NowMs();
        // Parsed from the last read: it came with it, or while the thread
        // waited for the main thread before it.
        if (const int64_t read = m_readAtMs.load(); read >= 0 && read <= arrival) {
            arrival = read;
            earliest = std::min(read, m_readFromMs.load());
        } else {
            earliest = arrival;
        }
    } catch (...) {
        PostMessage(smError, TextId(21020), {QString()});
        return false;
    }
    std::vector<THeldPassing> overdue;
    bool answerMissed = false;
    {
        std::lock_guard guard(m_clockLock);
        if (m_awaitingClock) {
            if (arrival - m_awaitingClockSince < ClockAnswerWaitMs) {
                // Timed once the device's clock is known again.
                m_heldPassings.push_back({std::move(passing), arrival, earliest});
                return true;
            }
            m_awaitingClock = false;
            overdue.swap(m_heldPassings);
            answerMissed = true;
        }
    }
    if (answerMissed) {
        WriteSystemLog(QStringLiteral("WARNING: %1: no answer with the device's clock; %2 waiting passings go on")
                           .arg(GetName(), QString::number(overdue.size())));
        if (!ReleaseHeldPassings(std::move(overdue), true))
            return false;
    }
    return TakePassing({std::move(passing), arrival, earliest}, true);
}

bool TBase_Decoder::TakePassing(THeldPassing passing, bool judge) {
    std::vector<TVerdict> verdicts;
    QStringList log;
    try {
        std::lock_guard guard(m_clockLock);
        if (IsBeforeHeat() || !KeepsOwnClock()) {
            // Before a heat every passing is the race start (RelativeTime);
            // what was held from the heat before is judged first.
            JudgeSuspectsOnConfirmedClock(verdicts, log);
            m_hasCandidate = false;
            verdicts.push_back({std::move(passing), true});
        } else if (!judge) {
            m_lastClockReading = std::max(m_lastClockReading, passing.passing.DecoderTime);
            verdicts.push_back({std::move(passing), true});
        } else {
            Judge(std::move(passing), verdicts, log);
        }
    } catch (...) {
        PostMessage(smError, TextId(21020), {QString()});
        return false;
    }
    return CarryOut(std::move(verdicts), log);
}

void TBase_Decoder::Judge(THeldPassing passing, std::vector<TVerdict> &verdicts, QStringList &log) {
    const int64_t time = passing.passing.DecoderTime;
    const int64_t at = passing.arrivalMs;
    const int64_t from = passing.earliestMs;
    // The relation it shows: as low as its read gives, and as high as the
    // earliest it can have come gives.
    const int64_t relation = time - at;
    const int64_t high = time - from;
    if (!m_clockKnown) {
        // Nothing read the device's clock yet (no time answer, no clock
        // reset, no passing before the heat): there is nothing to judge
        // against, and the first passing is its first reading.
        m_clockRelation = relation;
        m_relationCeiling = relation;
        m_relationTakenMs = at;
        m_lastAgreedMs = at;
        m_clockKnown = true;
        m_lastClockReading = std::max(m_lastClockReading, time);
        verdicts.push_back({std::move(passing), true});
        return;
    }
    const bool onConfirmed = AgreesWithClock(relation, high);
    if (m_hasCandidate) {
        const bool onCandidate = high >= m_candidateRelation - ClockAgreementMs &&
                                 relation <= m_candidateRelation + ClockAgreementMs;
        if (onCandidate && !onConfirmed) {
            // A second reading of the new clock, not one of a burst of
            // passings that waited together: the clock is confirmed.
            if (from - m_candidateSinceMs >= ConfirmGapMs) {
                // The reading that came quickest shows the clock best.
                const int64_t newRelation = std::max(m_candidateRelation, relation);
                const THeldPassing *first = m_suspects.empty() ? &passing : &m_suspects.front();
                log << RebaseRaceStart(newRelation, first->arrivalMs, first->passing.DecoderTime);
                m_hasCandidate = false;
                for (THeldPassing &held : m_suspects) {
                    m_lastClockReading = std::max(m_lastClockReading, held.passing.DecoderTime);
                    verdicts.push_back({std::move(held), true});
                }
                m_suspects.clear();
                TakeClockReading(time, at);
                verdicts.push_back({std::move(passing), true});
                return;
            }
            m_candidateRelation = std::max(m_candidateRelation, relation);
            m_suspects.push_back(std::move(passing));
            return;
        }
        // Out of order behind a passing of the new clock (it waited in the
        // device): a late reading of that clock, which confirms nothing.
        if (!onConfirmed && !m_suspects.empty() && relation < m_candidateRelation &&
            relation >= m_candidateRelation - OutOfOrderMs &&
            time >= m_suspects.back().passing.DecoderTime - OutOfOrderMs && time <= m_suspects.back().passing.DecoderTime) {
            m_suspects.push_back(std::move(passing));
            return;
        }
        // The candidate clock is not the device's: what it held is judged
        // on the confirmed clock.
        JudgeSuspectsOnConfirmedClock(verdicts, log);
        m_hasCandidate = false;
    }
    if (onConfirmed) {
        TakeClockReading(time, at);
        verdicts.push_back({std::move(passing), true});
        return;
    }
    // Behind the clock by seconds, right after a reading of it: out of
    // order, as passings that cross the line close together may come. A
    // device that restarts is off longer than that between its last
    // passing and its first on the new clock.
    if (relation < m_clockRelation && from - m_lastAgreedMs < ConfirmGapMs && IsLateOnConfirmedClock(passing)) {
        m_lastClockReading = std::max(m_lastClockReading, time);
        verdicts.push_back({std::move(passing), true});
        return;
    }
    // Off the clock: a new clock, or a late, out-of-order or bad passing;
    // the next passing tells.
    m_hasCandidate = true;
    m_candidateRelation = relation;
    m_candidateSinceMs = at;
    m_suspectsSinceMs = at;
    m_suspects.push_back(std::move(passing));
}

void TBase_Decoder::JudgeSuspectsOnConfirmedClock(std::vector<TVerdict> &verdicts, QStringList &log) {
    for (THeldPassing &held : m_suspects) {
        const int64_t time = held.passing.DecoderTime;
        const int64_t expected = m_clockRelation + held.arrivalMs;
        if (IsLateOnConfirmedClock(held)) {
            m_lastClockReading = std::max(m_lastClockReading, time);
            verdicts.push_back({std::move(held), true});
            continue;
        }
        ++m_badPassings;
        log << QStringLiteral("WARNING: %1: passing of transponder %2 (passing number %3) stored uncounted: its "
                              "time %4 ms lies %5 ms off the device's clock, which read %6 ms at its arrival")
                   .arg(GetName(), held.passing.TxNr, QString::number(held.passing.SeqNr.value_or(0)),
                        QString::number(time), QString::number(time - expected), QString::number(expected));
        verdicts.push_back({std::move(held), false, expected});
    }
    m_suspects.clear();
}

bool TBase_Decoder::IsLateOnConfirmedClock(const THeldPassing &held) const {
    // Late (it waited somewhere on its way, LateLimitMs at most) or out of
    // order by seconds: a reading of this clock all the same. Ahead of the
    // clock, or further back than that: a time the clock never showed at
    // the passing's arrival.
    const int64_t time = held.passing.DecoderTime;
    return time <= m_clockRelation + held.arrivalMs + ClockAgreementMs &&
           time >= m_clockRelation + held.earliestMs - LateLimitMs && time >= m_lastClockReading - OutOfOrderMs;
}

void TBase_Decoder::TakeClockReading(int64_t deviceTime, int64_t atMs) {
    // The reading that came quickest shows the clock best: one that came
    // late lowers nothing. (A clock that runs slow against the decoder's
    // drifts off by a second in hours, and is then based again as a new
    // one.)
    // The race start stays: the laps of passings on one clock are what the
    // device measured.
    if (deviceTime - atMs > m_clockRelation) {
        m_clockRelation = deviceTime - atMs;
        m_relationCeiling = std::max(m_relationCeiling, m_clockRelation);
        m_relationTakenMs = atMs;
    }
    m_lastClockReading = std::max(m_lastClockReading, deviceTime);
    m_lastAgreedMs = std::max(m_lastAgreedMs, atMs);
}

bool TBase_Decoder::AgreesWithClock(int64_t low, int64_t high) const {
    return high >= m_clockRelation - ClockAgreementMs &&
           low <= std::max(m_clockRelation, m_relationCeiling) + ClockAgreementMs;
}

bool TBase_Decoder::CarryOut(std::vector<TVerdict> verdicts, const QStringList &log) {
    for (const QString &line : log)
        WriteSystemLog(line);
    bool entered = true;
    for (TVerdict &verdict : verdicts) {
        if (StopRequested())
            return false;
        TDecoder_Passing &passing = verdict.held.passing;
        passing.OffClock = !verdict.onClock;
        const int64_t clockTime = verdict.onClock ? passing.DecoderTime : verdict.clockReading;
        entered = EnterPassing(std::move(passing), clockTime) && entered;
    }
    return entered;
}

bool TBase_Decoder::EnterPassing(TDecoder_Passing passing, int64_t clockTime) {
    try {
        passing.BeforeHeat = IsBeforeHeat();
        passing.LapTime = RelativeTime(clockTime);
        IDecoder_PassingSink *sink = m_services.Sink;
        // No time limit: a busy main thread delays the passing but does not
        // lose it; a stop request ends the wait at once. Bytes that come
        // meanwhile wait on the link: the wait is kept for their arrival.
        const int64_t since = Clock().NowMs();
        const bool entered =
            m_services.MainThread->CallAndWait([sink, passing] { sink->AddPassing(passing); }, StopToken(), -1);
        m_waitedSinceReadMs = m_waitedSinceReadMs.load() + std::max<int64_t>(Clock().NowMs() - since, 0);
        return entered;
    } catch (...) {
        PostMessage(smError, TextId(21020), {QString()});
        return false;
    }
}

QString TBase_Decoder::RebaseRaceStart(int64_t relation, int64_t shownAtMs, int64_t shownTime) {
    const int64_t expected = m_clockRelation + shownAtMs;
    const int64_t before = m_decoderOffset.load();
    // The heat clock runs on: the new clock's race start lies where the heat
    // started. The race start's own clock shows that best, with its quickest
    // reading; a clock based again adds nothing to it (so the errors of
    // basings do not add up), and its own race start stays as it was based.
    if (!m_raceStartRebased.load())
        m_heatStartMs = before - m_clockRelation;
    const int64_t offset = m_heatStartMs + relation;
    const bool fell = relation < m_clockRelation;
    m_decoderOffset = offset;
    m_clockRelation = relation;
    m_relationCeiling = relation;
    m_relationTakenMs = shownAtMs;
    m_lastClockReading = shownTime;
    m_raceStartRebased = true;
    return QStringLiteral("WARNING: %1: the device's clock %2 (it reads %3 ms where it would read %4 ms); "
                          "race start offset %5 -> %6, race time %7 ms")
        .arg(GetName(), fell ? QStringLiteral("started again") : QStringLiteral("jumped ahead"),
             QString::number(shownTime), QString::number(expected), QString::number(before),
             QString::number(offset), QString::number(shownTime - offset));
}

void TBase_Decoder::AwaitDeviceClock() {
    std::lock_guard guard(m_clockLock);
    m_awaitingClock = true;
    m_awaitingClockSince = Clock().NowMs();
}

bool TBase_Decoder::IsAwaitingDeviceClock() const {
    std::lock_guard guard(m_clockLock);
    return m_awaitingClock;
}

size_t TBase_Decoder::HeldPassingCount() const {
    std::lock_guard guard(m_clockLock);
    return m_heldPassings.size();
}

size_t TBase_Decoder::SuspectPassingCount() const {
    std::lock_guard guard(m_clockLock);
    return m_suspects.size();
}

void TBase_Decoder::DeviceClockAnswered(int64_t deviceTime, int64_t askedAtMs) {
    std::vector<TVerdict> verdicts;
    QStringList log;
    if (!KeepsRaceStart()) {
        if (RaceStartPending() && !IsBeforeHeat()) {
            // The heat started while the device was away: passings held on
            // a clock of their own came before the answer, as those that
            // waited for it, and are timed on the race start it gives.
            std::lock_guard guard(m_clockLock);
            for (THeldPassing &held : m_suspects)
                m_heldPassings.push_back(std::move(held));
            m_suspects.clear();
            std::stable_sort(m_heldPassings.begin(), m_heldPassings.end(),
                             [](const THeldPassing &a, const THeldPassing &b) { return a.arrivalMs < b.arrivalMs; });
        }
        SetDecoderOffset(deviceTime, askedAtMs);
    } else {
        std::lock_guard guard(m_clockLock);
        const int64_t now = Clock().NowMs();
        // The device read its clock between the request and now.
        const int64_t relation = deviceTime - now;
        const int64_t ceiling = deviceTime - std::min(askedAtMs, now);
        const bool overlaps = relation <= std::max(m_clockRelation, m_relationCeiling) + ClockAgreementMs &&
                              ceiling >= m_clockRelation - ClockAgreementMs;
        if (m_clockKnown && !overlaps) {
            // The device restarted (or its clock was set) while it was away.
            log << RebaseRaceStart(relation, now, deviceTime);
            m_relationCeiling = ceiling;
        } else if (!m_clockKnown) {
            m_clockRelation = relation;
            m_relationCeiling = ceiling;
            m_relationTakenMs = now;
            m_lastClockReading = std::max(m_lastClockReading, deviceTime);
        } else {
            // The clock ran on (the device was only out of reach): the race
            // start stays; what both readings allow is where the clock
            // stands.
            if (relation > m_clockRelation) {
                m_clockRelation = relation;
                m_relationTakenMs = now;
            }
            m_relationCeiling = std::max(m_clockRelation, std::min(m_relationCeiling, ceiling));
            m_lastClockReading = std::max(m_lastClockReading, deviceTime);
        }
        m_lastAgreedMs = now;
        m_clockKnown = true;
        // Passings held on a clock of their own: the answer tells which.
        if (m_hasCandidate) {
            if (AgreesWithClock(m_candidateRelation, m_candidateRelation)) {
                for (THeldPassing &held : m_suspects)
                    verdicts.push_back({std::move(held), true});
                m_suspects.clear();
            } else {
                JudgeSuspectsOnConfirmedClock(verdicts, log);
            }
            m_hasCandidate = false;
        }
    }
    CarryOut(std::move(verdicts), log);
    std::vector<THeldPassing> held;
    {
        std::lock_guard guard(m_clockLock);
        m_awaitingClock = false;
        held.swap(m_heldPassings);
    }
    // They came before the answer: their times lie before it.
    ReleaseHeldPassings(std::move(held), false);
}

bool TBase_Decoder::ReleaseHeldPassings(std::vector<THeldPassing> held, bool judge) {
    for (THeldPassing &entry : held) {
        if (StopRequested())
            return false;
        if (!TakePassing(std::move(entry), judge) && StopRequested())
            return false;
    }
    return true;
}

void TBase_Decoder::ReleaseOverdueHeldPassings() {
    std::vector<THeldPassing> held;
    std::vector<TVerdict> verdicts;
    QStringList log;
    {
        std::lock_guard guard(m_clockLock);
        const int64_t now = Clock().NowMs();
        if (!m_suspects.empty() && now - m_suspectsSinceMs >= SuspectHoldMs) {
            // Nothing told: judged on the confirmed clock. The clock they
            // showed stays a candidate that a later passing may confirm.
            JudgeSuspectsOnConfirmedClock(verdicts, log);
        }
        if (m_awaitingClock && now - m_awaitingClockSince >= ClockAnswerWaitMs) {
            m_awaitingClock = false;
            held.swap(m_heldPassings);
            log << QStringLiteral("WARNING: %1: no answer with the device's clock; %2 waiting passings go on")
                       .arg(GetName(), QString::number(held.size()));
        }
    }
    if (!CarryOut(std::move(verdicts), log) && StopRequested())
        return;
    ReleaseHeldPassings(std::move(held), true);
}

bool TBase_Decoder::HandOverNewPassing(const QString &transponder, int64_t decoderTime) {
    if (!IsNewPassing(transponder))
        return true;
    TDecoder_Passing passing;
    passing.TxNr = transponder;
    passing.DecoderTime = decoderTime;
    return HandOverPassing(std::move(passing)) || !StopRequested();
}

void TBase_Decoder::SetDecoderId(uint16_t value) {
    m_decoderId = value;
    RunOnMainThread([this, value] {
        if (m_onDecoderId)
            m_onDecoderId(value);
    });
}

void TBase_Decoder::LogCommunication(const QByteArray &bytes, int lineKind, bool asHex) const {
    TCore_Logfile *log = m_commLog.load();
    if (log && m_logCommunication)
        log->WriteBytes(bytes, lineKind, asHex);
}

uint16_t TBase_Decoder::CrcOfText(const QString &text) {
    uint16_t crc = 0xFFFF;
    for (const QChar c : text)
        crc = CrcStep(crc, uint8_t(c.unicode() & 0xFF));
    return crc;
}

uint16_t TBase_Decoder::CrcOfBytes(const uint8_t *bytes, int64_t lastIndex) {
    uint16_t crc = 0xFFFF;
    if (!bytes)
        return crc;
    for (int64_t i = 0; i <= lastIndex; ++i)
        crc = CrcStep(crc, bytes[i]);
    return crc;
}

uint8_t TBase_Decoder::ByteAt(const uint8_t *record, int64_t size, int64_t offset) {
    return uint8_t(ReadLittleEndian(record, size, offset, 1));
}

uint16_t TBase_Decoder::WordAt(const uint8_t *record, int64_t size, int64_t offset) {
    return uint16_t(ReadLittleEndian(record, size, offset, 2));
}

uint32_t TBase_Decoder::LongAt(const uint8_t *record, int64_t size, int64_t offset) {
    return ReadLittleEndian(record, size, offset, 4);
}

void TBase_Decoder::Execute() {
    int64_t lastCheck = Clock().NowMs();
    while (!StopRequested()) {
        // While the link is down there is nothing to read and no watchdog.
        if (RecoverLink())
            continue;
        RunRequestedStartUp();
        RunRound();
        ReleaseOverdueHeldPassings();
        if (!RunsWatchdog())
            continue;
        const int64_t now = Clock().NowMs();
        if (now - lastCheck >= WatchdogIntervalMs) {
            lastCheck = now;
            CheckWatchdog();
        }
    }
}

void TBase_Decoder::RunRound() {
    WaitForStop(IdleRoundMs);
}

void TBase_Decoder::PostMessage(int kind, int textId, const QVariantList &values, int lifetimeMs) const {
    PostMessageTitled(QString::fromLatin1(MessageTitle), kind, textId, values, lifetimeMs);
}

void TBase_Decoder::PostMessageTitled(const QString &title, int kind, int textId, const QVariantList &values,
                                      int lifetimeMs) const {
    ICore_SystemMessages *messages = m_services.SystemMessages;
    if (!messages)
        return;
    const ITextSource *texts = m_services.Texts;
    // Texts are looked up on the main thread; the message services and the
    // language outlive the decoder, so the work does not refer to it.
    auto post = [messages, texts, title, kind, textId, values, lifetimeMs] {
        if (values.isEmpty()) {
            if (lifetimeMs > 0)
                messages->PostTimedTextId(kind, title, textId, lifetimeMs);
            else
                messages->PostTextId(kind, title, textId);
            return;
        }
        const QString text = FillPlaceholders(texts->GetText(textId), values);
        if (lifetimeMs > 0)
            messages->PostTimedText(kind, title, text, lifetimeMs);
        else
            messages->PostText(kind, title, text);
    };
    PostDetached(std::move(post));
}

void TBase_Decoder::PostPlainText(const QString &title, int kind, const QString &text, int lifetimeMs) const {
    ICore_SystemMessages *messages = m_services.SystemMessages;
    if (!messages)
        return;
    auto post = [messages, title, kind, text, lifetimeMs] {
        if (lifetimeMs > 0)
            messages->PostTimedText(kind, title, text, lifetimeMs);
        else
            messages->PostText(kind, title, text);
    };
    PostDetached(std::move(post));
}

void TBase_Decoder::PostLinkNotice(int kind, int textId, int lifetimeMs) const {
    ICore_SystemMessages *messages = m_services.SystemMessages;
    if (!messages)
        return;
    const ITextSource *texts = m_services.Texts;
    auto post = [messages, texts, kind, textId, name = GetName(), lifetimeMs] {
        messages->PostKeyedText(QString::fromLatin1(LinkNoticeKey), kind, QString::fromLatin1(MessageTitle),
                                FillPlaceholders(texts->GetText(textId), {name}), lifetimeMs);
    };
    PostDetached(std::move(post));
}

void TBase_Decoder::PostDetached(std::function<void()> work) const {
    if (m_services.MainThread->IsMainThread())
        work();
    else
        m_services.MainThread->Post(std::move(work));
}

void TBase_Decoder::WriteSystemLog(const QString &text) const {
    if (m_services.LogManager)
        m_services.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkInfo);
}

void TBase_Decoder::RunOnMainThread(std::function<void()> work) const {
    if (m_services.MainThread->IsMainThread()) {
        work();
        return;
    }
    m_services.MainThread->Post([alive = std::weak_ptr<int>(m_lifetime), work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}
