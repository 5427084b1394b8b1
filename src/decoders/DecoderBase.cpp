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
#include <exception>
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
    {
        std::lock_guard guard(m_clockLock);
        m_clockAnchorTime = 0;
        m_clockAnchorMs = Clock().NowMs();
        m_lastClockReading = 0;
        m_awaitingClock = false;
        m_heldPassings.clear();
        m_raceStartRebased = false;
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
        // move it.
        m_keepRaceStart = !IsBeforeHeat();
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
    // A running heat keeps its race start.
    if (started && IsBeforeHeat()) {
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

void TBase_Decoder::SetDecoderOffset(int64_t decoderTime) {
    {
        std::lock_guard guard(m_clockLock);
        m_decoderOffset = decoderTime;
        m_clockAnchorTime = decoderTime;
        m_clockAnchorMs = Clock().NowMs();
        m_lastClockReading = decoderTime;
        m_raceStartRebased = false;
    }
    WriteSystemLog(QStringLiteral("DEBUG: SetDecoderOffset: %1").arg(decoderTime));
    // The race engine outlives the decoder: no need to tie this to it.
    IDecoder_PassingSink *sink = m_services.Sink;
    if (m_services.MainThread->IsMainThread())
        sink->DecoderOffsetChanged(decoderTime);
    else
        m_services.MainThread->Post([sink, decoderTime] { sink->DecoderOffsetChanged(decoderTime); });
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
    try {
        passing.Source = uint16_t(m_sourceCode);
        if (!passing.SeqNr)
            passing.SeqNr = uint32_t(m_passingCounter++);
        passing.ReceivingTime = WallClockNow();
        arrival = Clock().NowMs();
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
                m_heldPassings.push_back({std::move(passing), arrival});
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
    return EnterPassing(std::move(passing), arrival, true);
}

bool TBase_Decoder::EnterPassing(TDecoder_Passing passing, int64_t arrivalMs, bool mayShowRestart) {
    try {
        if (!IsBeforeHeat()) {
            QString rebased;
            {
                std::lock_guard guard(m_clockLock);
                if (mayShowRestart && passing.DecoderTime < m_lastClockReading - ClockRestartToleranceMs)
                    rebased = RebaseRaceStart(passing.DecoderTime, arrivalMs);
                else
                    m_lastClockReading = std::max(m_lastClockReading, passing.DecoderTime);
            }
            if (!rebased.isEmpty())
                WriteSystemLog(rebased);
        }
        passing.LapTime = RelativeTime(passing.DecoderTime);
        IDecoder_PassingSink *sink = m_services.Sink;
        // No time limit: a busy main thread delays the passing but does not
        // lose it; a stop request ends the wait at once.
        return m_services.MainThread->CallAndWait([sink, passing] { sink->AddPassing(passing); }, StopToken(), -1);
    } catch (...) {
        PostMessage(smError, TextId(21020), {QString()});
        return false;
    }
}

int64_t TBase_Decoder::ExpectedDeviceTime(int64_t atMs) const {
    return m_clockAnchorTime + (atMs - m_clockAnchorMs);
}

QString TBase_Decoder::RebaseRaceStart(int64_t deviceTime, int64_t atMs) {
    const int64_t expected = ExpectedDeviceTime(atMs);
    const int64_t before = m_decoderOffset.load();
    // The race time at atMs stays expected - before: the heat clock runs on.
    const int64_t offset = before + (deviceTime - expected);
    m_decoderOffset = offset;
    m_clockAnchorTime = deviceTime;
    m_clockAnchorMs = atMs;
    m_lastClockReading = deviceTime;
    m_raceStartRebased = true;
    return QStringLiteral("WARNING: %1: the device's clock started again (it reads %2 ms where it would read %3 ms); "
                          "race start offset %4 -> %5, race time %6 ms")
        .arg(GetName(), QString::number(deviceTime), QString::number(expected), QString::number(before),
             QString::number(offset), QString::number(deviceTime - offset));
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

void TBase_Decoder::DeviceClockAnswered(int64_t deviceTime) {
    if (!KeepsRaceStart()) {
        SetDecoderOffset(deviceTime);
    } else {
        QString rebased;
        {
            std::lock_guard guard(m_clockLock);
            const int64_t now = Clock().NowMs();
            if (deviceTime < m_lastClockReading - AnswerRestartToleranceMs) {
                rebased = RebaseRaceStart(deviceTime, now);
            } else {
                // The clock ran on (the device was only out of reach): the
                // race start stays, and the reading is the freshest.
                m_clockAnchorTime = deviceTime;
                m_clockAnchorMs = now;
                m_lastClockReading = std::max(m_lastClockReading, deviceTime);
            }
        }
        if (!rebased.isEmpty())
            WriteSystemLog(rebased);
    }
    std::vector<THeldPassing> held;
    {
        std::lock_guard guard(m_clockLock);
        m_awaitingClock = false;
        held.swap(m_heldPassings);
    }
    // They came before the answer: their times lie before it.
    ReleaseHeldPassings(std::move(held), false);
}

bool TBase_Decoder::ReleaseHeldPassings(std::vector<THeldPassing> held, bool mayShowRestart) {
    for (THeldPassing &entry : held) {
        if (StopRequested())
            return false;
        if (!EnterPassing(std::move(entry.passing), entry.arrivalMs, mayShowRestart) && StopRequested())
            return false;
    }
    return true;
}

void TBase_Decoder::ReleaseOverdueHeldPassings() {
    std::vector<THeldPassing> held;
    {
        std::lock_guard guard(m_clockLock);
        if (!m_awaitingClock || Clock().NowMs() - m_awaitingClockSince < ClockAnswerWaitMs)
            return;
        m_awaitingClock = false;
        held.swap(m_heldPassings);
    }
    WriteSystemLog(QStringLiteral("WARNING: %1: no answer with the device's clock; %2 waiting passings go on")
                       .arg(GetName(), QString::number(held.size())));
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
