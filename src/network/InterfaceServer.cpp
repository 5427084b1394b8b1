#include "network/InterfaceServer.h"

#include "common/Clock.h"
#include "common/Routines.h"
#include "model/Parameter.h"
#include "network/ClientFrame.h"
#include "network/ClientSession.h"
#include "network/LockList.h"
#include "network/TextMessage.h"
#include "platform/LogFile.h"
#include "platform/MainThreadPort.h"
#include "platform/SystemMessages.h"
#include "platform/WorkerThread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <stop_token>
#include <utility>

namespace {

// How long Stop waits for the server thread to end.
constexpr int LoopStopDeadlineMs = 10000;
// The longest the loop sleeps, so that its stamp shows that it is alive.
constexpr int64_t MaxPollMs = 1000;
// The nice value of the server threads (lower priority than the rest).
constexpr int ClientThreadNice = 5;
// How long the listener rests after an accept failed for want of resources.
constexpr int64_t AcceptPauseMs = 100;
// How long the notice that connections are accepted again shows.
constexpr int AcceptWorksNoticeMs = 10000;
// An episode of failed accepts ends once a connection was accepted and no
// accept failed for this long: under a flood the accepts fail and work by
// turns, and that is one episode, told once as it begins and once as it ends.
constexpr int64_t AcceptQuietMs = 5000;
// How often log lines that could not be written (no descriptor free for the
// log's file) are tried again, and how many wait at most: an episode adds two.
constexpr int64_t PendingLineRetryMs = 100;
constexpr std::size_t MaxPendingLines = 64;
// A connection whose frame header was refused is closed only this long after
// (its socket held, unread): a peer that floods and connects again at once
// would otherwise keep the thread accepting and closing (the close of a
// socket with unread bytes costs the most), and one that waits for its sends
// is held back by TCP. So each stranger connects about twice a second at
// most, however many there are, and costs the thread little: a held socket
// costs a descriptor and no work. The held sockets leave a share of the
// process's descriptors free (the session that takes one past that line
// closes the oldest held one early), and at most MaxRefusedHeld are held.
constexpr int64_t RefusedHoldMs = 500;
constexpr std::size_t MaxRefusedHeld = 4096;
constexpr int MinFreeDescriptors = 32;
constexpr int FreeDescriptorShare = 8;

// The descriptor numbers the held sockets leave free: a share of the
// process's limit, at least MinFreeDescriptors.
int HeldDescriptorLine() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 30)
        return 1 << 30;
    const int descriptors = int(limit.rlim_cur);
    return descriptors - std::max(MinFreeDescriptors, descriptors / FreeDescriptorShare);
}

const TCore_InterfaceSettings *SettingsOf(const TCore_Parameter *parameters, TNet_InterfaceKind kind) {
    return parameters ? &InterfaceSettingsOf(*parameters, kind) : nullptr;
}

QString ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The race-state numbers of the clients; -1 for states they do not get.
int ClientRaceState(TRaceState state) {
    switch (state) {
    case TRaceState::rsStarted:
        return 1;
    case TRaceState::rsInterrupted:
        return 3;
    case TRaceState::rsPrepared:
        return 2;
    case TRaceState::rsRaceOver:
        return 4;
    case TRaceState::rsFinalized:
        return 5;
    case TRaceState::rsIdle:
        return 0;
    default:
        return -1;
    }
}

// The value a race-state message stores for a name no state has.
constexpr TRaceState UnknownRaceState = TRaceState(0xFF);

TRaceState RaceStateOf(const TDispatcherItem &item) {
    TRaceState state = TRaceState::rsUndefined;
    if (!RaceStateFromName(item.GetText(QStringLiteral("Value"), QStringLiteral("rsUndefined")), state))
        return UnknownRaceState;
    return state;
}

} // namespace

TCore_InterfaceSettings &InterfaceSettingsOf(TCore_Parameter &parameters, TNet_InterfaceKind kind) {
    switch (kind) {
    case TNet_InterfaceKind::Publisher:
        return parameters.PublisherInterface;
    case TNet_InterfaceKind::Board:
        return parameters.BoardInterface;
    case TNet_InterfaceKind::Signal:
        return parameters.HornInterface;
    case TNet_InterfaceKind::Voice:
        break;
    }
    return parameters.VoiceInterface;
}

const TCore_InterfaceSettings &InterfaceSettingsOf(const TCore_Parameter &parameters, TNet_InterfaceKind kind) {
    return InterfaceSettingsOf(const_cast<TCore_Parameter &>(parameters), kind);
}

int TNet_ListenerPorts::ForClientType(int code) const {
    switch (code) {
    case 50:
    case 51:
        return Publisher;
    case 60:
    case 61:
        return Signal;
    case 70:
    case 71:
        return Board;
    case 100:
    case 101:
        return Voice;
    default:
        return 0;
    }
}

// The server thread of one listening interface: owns the listener and the
// sessions from its start until it has been joined.
class TBase_Interface::TLoop final : public TCore_WorkerThread {
public:
    TLoop(TBase_Interface &owner, int listener)
        : TCore_WorkerThread(owner.SectionName()), m_owner(owner), m_listener(listener) {}
    ~TLoop() override {
        const bool stopped = Stop(LoopStopDeadlineMs);
        if (m_listener >= 0)
            ::close(m_listener);
        // A last try for the lines still waiting (the listener's descriptor
        // is free now).
        if (stopped)
            WritePendingLines();
    }

    std::vector<std::unique_ptr<TBase_Client>> Sessions;

private:
    void Execute() override;
    void Accept();
    // Hands the queue to the kind when items came, a session was accepted
    // or a retry fell due.
    void HandleQueueIfDue();
    int Timeout(int64_t now) const;
    // Takes the dead sessions out; those refused at a header are held.
    void RemoveDead();
    // Closes the held sessions whose time is up; the milliseconds until the
    // next one is due (MaxPollMs when none is held).
    int64_t CloseHeldDue();

    // Real time (not the interface's clock): a pause after a failed accept.
    bool AcceptPaused() const { return SystemClock().NowMs() < m_acceptPausedUntilMs; }
    // Ends an episode of failed accepts once a connection was accepted and
    // the accepts were quiet long enough; the milliseconds until that may be
    // (MaxPollMs when no episode runs).
    int64_t EndAcceptEpisodeIfQuiet();
    // Lines for the system log, written in order as soon as the log's file
    // can be opened; those that cannot wait for the next try.
    void QueueLogLine(const QString &text, int kind);
    void WritePendingLines();

    TBase_Interface &m_owner;
    const int m_listener;
    bool m_listenerReady = false;
    int64_t m_acceptPausedUntilMs = 0;
    // An episode of failed accepts (out of descriptors or memory): told
    // once when it begins and once when it ends (real time).
    bool m_acceptFailing = false;
    int64_t m_failedAccepts = 0;
    int64_t m_episodeBeganMs = 0;
    int64_t m_lastFailedAcceptMs = 0;
    bool m_acceptWorkedSinceFailure = false;
    // Log lines not written yet, oldest first, and how many gave way.
    struct TPendingLine {
        QString text;
        int kind;
    };
    std::deque<TPendingLine> m_pendingLines;
    int64_t m_linesGivenWay = 0;
    // Sessions refused at a header, oldest first, with the real time at
    // which their sockets are closed.
    struct THeld {
        int64_t closeAtMs;
        std::unique_ptr<TBase_Client> session;
    };
    std::deque<THeld> m_held;
};

void TBase_Interface::TLoop::Execute() {
    // The clients wait for the race, not the race for the clients: this
    // thread yields to the main thread and the decoders. Linux keeps a nice
    // value per thread.
    [[maybe_unused]] const int niced = ::setpriority(PRIO_PROCESS, ::gettid(), ClientThreadNice);
    const int wakeFd = m_owner.m_wakeFd;
    std::stop_callback wakeOnStop(StopToken(), [wakeFd] {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    });
    std::vector<pollfd> fds;
    std::vector<bool> ready;
    while (!StopRequested()) {
        IMonotonicClock &clock = m_owner.Clock();
        int64_t now = clock.NowMs();
        m_owner.m_loopStamp = now;

        if (m_listenerReady)
            Accept();
        // Items that came before what the sessions sent go out before the
        // answers to it.
        HandleQueueIfDue();

        // Sessions whose socket is ready or whose timer is due.
        for (size_t i = 0; i < Sessions.size(); ++i) {
            TBase_Client &session = *Sessions[i];
            if (session.IsDead() || !((i < ready.size() && ready[i]) || session.NextDueMs() <= now))
                continue;
            try {
                session.Service();
            } catch (...) {
                session.SetDead(true);
            }
        }

        // Sessions just accepted get the queued items at once.
        HandleQueueIfDue();

        for (auto &session : Sessions) {
            if (session->IsDead() || session->PendingOutput() == 0)
                continue;
            try {
                session->Flush();
            } catch (...) {
                session->SetDead(true);
            }
        }

        RemoveDead();
        const int64_t heldWait = CloseHeldDue();
        const int64_t episodeWait = EndAcceptEpisodeIfQuiet();
        WritePendingLines();
        m_owner.m_clientCount = int(Sessions.size());
        m_owner.SetShownCount(int(Sessions.size()));

        // Wait for the next work.
        fds.clear();
        fds.push_back({m_owner.m_wakeFd, POLLIN, 0});
        const bool paused = AcceptPaused();
        const bool listen = int(Sessions.size()) < m_owner.m_maxConnections && !paused;
        fds.push_back({listen ? m_listener : -1, POLLIN, 0});
        for (const auto &session : Sessions) {
            // A session that has had its frame of this cycle is not asked
            // about its input (the loop wakes for its next cycle), so that
            // what its client sends meanwhile waits in TCP.
            short events = session->ReadsPaused() ? 0 : POLLIN;
            if (session->PendingOutput() > 0)
                events |= POLLOUT;
            fds.push_back({events != 0 ? session->Socket() : -1, events, 0});
        }
        if (StopRequested())
            break;
        int timeout = paused ? std::min(Timeout(clock.NowMs()), int(AcceptPauseMs)) : Timeout(clock.NowMs());
        timeout = std::min(timeout, int(std::min(heldWait, episodeWait)));
        if (!m_pendingLines.empty())
            timeout = std::min(timeout, int(PendingLineRetryMs));
        const int result = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        ready.assign(Sessions.size(), false);
        m_listenerReady = false;
        if (result < 0 && errno != EINTR)
            WaitForStop(int(MaxPollMs) / 10); // no busy loop on a failing poll
        if (result <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t got = ::read(m_owner.m_wakeFd, &count, sizeof count);
        }
        m_listenerReady = listen && (fds[1].revents & (POLLIN | POLLERR)) != 0;
        for (size_t i = 0; i < Sessions.size(); ++i)
            ready[i] = fds[i + 2].revents != 0;
    }
}

void TBase_Interface::TLoop::Accept() {
    while (int(Sessions.size()) < m_owner.m_maxConnections) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the connection stays in the
                // backlog, and the listener would wake the loop at once
                // again. Leave it alone for a moment.
                const int error = errno;
                const int64_t now = SystemClock().NowMs();
                m_acceptPausedUntilMs = now + AcceptPauseMs;
                ++m_failedAccepts;
                m_lastFailedAcceptMs = now;
                m_acceptWorkedSinceFailure = false;
                if (!m_acceptFailing) {
                    m_acceptFailing = true;
                    m_episodeBeganMs = now;
                    // No descriptor may be free for the log's file now: the
                    // line waits until one is.
                    QueueLogLine(m_owner.TellAcceptFailing(error), lkError);
                }
            }
            return;
        }
        if (m_acceptFailing)
            m_acceptWorkedSinceFailure = true;
        try {
            Sessions.push_back(m_owner.NewSession(socket));
        } catch (...) {
            ::close(socket);
            m_owner.LogLine(QStringLiteral("%1: a connection could not be taken on").arg(m_owner.SectionName()));
            return;
        }
    }
}

void TBase_Interface::TLoop::RemoveDead() {
    const auto dead = std::stable_partition(Sessions.begin(), Sessions.end(), [](const auto &s) { return !s->IsDead(); });
    int line = -1;
    for (auto it = dead; it != Sessions.end(); ++it) {
        if (!(*it)->RefusedAtHeader())
            continue;
        if (line < 0)
            line = HeldDescriptorLine();
        // Descriptors are handed out lowest first: one at or past the line
        // shows that the held ones take too many.
        if (m_held.size() >= MaxRefusedHeld || ((*it)->Socket() >= line && !m_held.empty()))
            m_held.pop_front();
        m_held.push_back({SystemClock().NowMs() + RefusedHoldMs, std::move(*it)});
    }
    Sessions.erase(dead, Sessions.end());
}

int64_t TBase_Interface::TLoop::EndAcceptEpisodeIfQuiet() {
    if (!m_acceptFailing)
        return MaxPollMs;
    const int64_t now = SystemClock().NowMs();
    const int64_t quietUntil = m_lastFailedAcceptMs + AcceptQuietMs;
    if (now < quietUntil)
        return std::clamp<int64_t>(quietUntil - now, 0, MaxPollMs);
    // An accept that worked, and none failed since; or, since the accept
    // that took the last descriptor finds none for the next connection and
    // fails even when no connection waits, a descriptor free now.
    if (!m_acceptWorkedSinceFailure) {
        const int probe = ::fcntl(m_owner.m_wakeFd, F_DUPFD_CLOEXEC, 0);
        if (probe < 0)
            return AcceptPauseMs;
        ::close(probe);
    }
    m_acceptFailing = false;
    m_acceptWorkedSinceFailure = false;
    // The line first, so that whoever sees the notice finds it in the log.
    const QString seconds = QString::number(double(m_lastFailedAcceptMs - m_episodeBeganMs) / 1000.0, 'f', 1);
    QueueLogLine(QStringLiteral("%1 accepts connections again, after %2 failed accepts in %3 s.")
                     .arg(m_owner.SectionName(), QString::number(std::exchange(m_failedAccepts, 0)), seconds),
                 lkInfo);
    m_owner.TellAcceptWorks();
    return MaxPollMs;
}

void TBase_Interface::TLoop::QueueLogLine(const QString &text, int kind) {
    if (m_pendingLines.size() >= MaxPendingLines) {
        m_pendingLines.pop_front();
        ++m_linesGivenWay;
    }
    m_pendingLines.push_back({text, kind});
    WritePendingLines();
}

void TBase_Interface::TLoop::WritePendingLines() {
    if (m_linesGivenWay > 0 &&
        m_owner.TryLogLine(QStringLiteral("%1: %2 log lines could not be written for want of descriptors")
                               .arg(m_owner.SectionName(), QString::number(m_linesGivenWay)),
                           lkError))
        m_linesGivenWay = 0;
    while (!m_pendingLines.empty() && m_owner.TryLogLine(m_pendingLines.front().text, m_pendingLines.front().kind))
        m_pendingLines.pop_front();
}

int64_t TBase_Interface::TLoop::CloseHeldDue() {
    const int64_t now = SystemClock().NowMs();
    while (!m_held.empty() && m_held.front().closeAtMs <= now)
        m_held.pop_front();
    return m_held.empty() ? MaxPollMs : std::clamp<int64_t>(m_held.front().closeAtMs - now, 0, MaxPollMs);
}

void TBase_Interface::TLoop::HandleQueueIfDue() {
    const int64_t now = m_owner.Clock().NowMs();
    const bool retryDue = m_owner.m_retryDueMs >= 0 && m_owner.m_retryDueMs <= now;
    if (!m_owner.m_workPending.exchange(false) && !retryDue)
        return;
    m_owner.m_retryDueMs = -1;
    const bool anyAccepted =
        std::any_of(Sessions.begin(), Sessions.end(), [](const auto &s) { return !s->IsDead() && s->IsAccepted(); });
    m_owner.HandleQueue(anyAccepted);
}

int TBase_Interface::TLoop::Timeout(int64_t now) const {
    int64_t wait = MaxPollMs;
    for (const auto &session : Sessions) {
        wait = std::min(wait, session->NextDueMs() - now);
        if (session->ReadsPaused())
            wait = std::min(wait, session->ReadsResumeInMs());
    }
    if (m_owner.m_retryDueMs >= 0)
        wait = std::min(wait, m_owner.m_retryDueMs - now);
    return int(std::clamp<int64_t>(wait, 0, MaxPollMs));
}

// ---- TBase_Interface ----

TBase_Interface::TBase_Interface(TNet_InterfaceKind kind, const TNet_Services &services,
                                 const TNet_ListenerPorts &ports)
    : m_kind(kind), m_services(services), m_ports(ports) {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TBase_Interface::~TBase_Interface() {
    Stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TBase_Interface::SetParameters(const TCore_Parameter *parameters) { m_parameters = parameters; }

bool TBase_Interface::Start() {
    const TCore_InterfaceSettings *settings = SettingsOf(m_parameters, m_kind);
    if (!settings) {
        if (!m_listening)
            SetShownCount(0);
        return m_listening;
    }
    m_maxConnections = settings->MaxConnections;
    const QString address = EffectiveAddress(settings->ListenerAddress);
    const int port = settings->ListenerPort;
    if (m_listening && NeedsRestart(address, port))
        Stop();
    if (!settings->Activated || m_listening) {
        if (!m_listening)
            SetShownCount(0);
        return m_listening;
    }

    const auto fail = [&](const char *step, int error, int socket) {
        if (socket >= 0)
            ::close(socket);
        const QString text = QStringLiteral("%1 cannot listen on %2 port %3 (%4: %5)")
                                 .arg(SectionName(), address, QString::number(port), QLatin1String(step),
                                      ErrorText(error));
        LogLine(text);
        if (m_services.Platform.SystemMessages)
            m_services.Platform.SystemMessages->PostText(smWarning, SectionName(), text);
        SetShownCount(0);
        return false;
    };

    sockaddr_in bindAddress{};
    bindAddress.sin_family = AF_INET;
    bindAddress.sin_port = htons(uint16_t(port));
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.toLatin1().constData(), &bindAddress.sin_addr) != 1)
        return fail("address", EINVAL, -1);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return fail("socket", errno, -1);
    const int on = 1;
    if (::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return fail("setsockopt", errno, listener);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&bindAddress), sizeof bindAddress) != 0)
        return fail("bind", errno, listener);
    if (::listen(listener, SOMAXCONN) != 0)
        return fail("listen", errno, listener);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return fail("getsockname", errno, listener);

    m_port = ntohs(bound.sin_port);
    m_configuredPort = port;
    m_address = address;
    m_retryDueMs = -1;
    // Sessions accepted later get what is queued through NoteAccepted.
    m_workPending = false;
    m_loop = std::make_unique<TLoop>(*this, listener);
    m_listening = true;
    if (!m_loop->Resume()) {
        // No thread to serve the port: freeing the loop closes the listener.
        Stop();
        return fail("thread", EAGAIN, -1);
    }
    return true;
}

void TBase_Interface::ApplySettings() {
    const TCore_InterfaceSettings *settings = SettingsOf(m_parameters, m_kind);
    if (!settings)
        return;
    if (!settings->Activated) {
        Stop();
        return;
    }
    const int before = m_maxConnections;
    Start();
    if (m_maxConnections != before)
        Wake();
}

void TBase_Interface::Stop() {
    if (!m_loop)
        return;
    m_loop->RequestStop();
    if (!m_loop->Stop(LoopStopDeadlineMs)) {
        // The thread still runs and owns its sessions: leave it to itself
        // rather than free what it uses.
        LogLine(QStringLiteral("%1: the server thread did not end in time").arg(SectionName()));
        m_loop.release();
    } else {
        for (auto &session : m_loop->Sessions)
            session->SayGoodbye();
        m_loop.reset();
    }
    m_listening = false;
    {
        // The laps waited for sessions that are gone.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_events.clear();
        m_eventOverflow = false;
        m_droppedSinceTake = false;
    }
    m_port = 0;
    m_configuredPort = 0;
    m_address.clear();
    m_clientCount = 0;
    SetShownCount(0);
}

bool TBase_Interface::NeedsRestart(const QString &address, int port) const {
    return address != m_address || port != m_configuredPort;
}

QString TBase_Interface::EffectiveAddress(const QString &configured) const {
    const QStringList addresses = m_services.LocalAddresses ? m_services.LocalAddresses() : GetLocalIpAddresses();
    if (addresses.contains(configured))
        return configured;
    if (addresses.isEmpty())
        return QStringLiteral("127.0.0.1");
    return addresses.first();
}

void TBase_Interface::QueueItem(const TDispatcherItem &item) {
    const bool event = TDispatcherItem::IsEventCode(item.Code());
    std::unique_ptr<TDispatcherItem> copy = item.Clone();
    bool overflowBegins = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        const uint64_t arrival = ++m_arrivals;
        if (!event) {
            auto same = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const TQueued &queued) { return queued.Item->Code() == item.Code(); });
            if (same != m_queue.end())
                m_queue.erase(same);
            m_queue.push_back({arrival, std::move(copy)});
        } else {
            // The latest lap stays for the sessions that join later. A lap
            // made while nothing listens was made before any session of ours
            // said hello: no session waits for it.
            if (m_listening) {
                if (m_events.size() >= size_t(MaxWaitingLaps)) {
                    m_events.pop_front();
                    m_droppedSinceTake = true;
                    overflowBegins = !m_eventOverflow;
                    m_eventOverflow = true;
                }
                m_events.push_back({arrival, copy->Clone()});
            }
            m_latestEvent = {arrival, std::move(copy)};
        }
    }
    if (overflowBegins)
        LogLine(QStringLiteral("%1: more than %2 laps are waiting for the clients; the oldest are dropped")
                    .arg(SectionName(), QString::number(MaxWaitingLaps)));
    m_workPending = true;
    Wake();
}

void TBase_Interface::Wake() {
    if (m_wakeFd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

QString TBase_Interface::StatusText() const {
    switch (m_kind) {
    case TNet_InterfaceKind::Publisher:
        return QStringLiteral("Publishers");
    case TNet_InterfaceKind::Board:
        return QStringLiteral("Boards");
    case TNet_InterfaceKind::Signal:
        return QStringLiteral("Signals");
    case TNet_InterfaceKind::Voice:
        return QStringLiteral("Voices");
    }
    return {};
}

int TBase_Interface::StatusPanel() const {
    switch (m_kind) {
    case TNet_InterfaceKind::Publisher:
        return 1;
    case TNet_InterfaceKind::Board:
        return 3;
    case TNet_InterfaceKind::Signal:
        return 2;
    case TNet_InterfaceKind::Voice:
        return 4;
    }
    return 0;
}

QString TBase_Interface::SectionName() const {
    switch (m_kind) {
    case TNet_InterfaceKind::Publisher:
        return QStringLiteral("Publisher Interface");
    case TNet_InterfaceKind::Board:
        return QStringLiteral("Board Interface");
    case TNet_InterfaceKind::Signal:
        return QStringLiteral("Horn Interface");
    case TNet_InterfaceKind::Voice:
        return QStringLiteral("Voice Interface");
    }
    return {};
}

int TBase_Interface::QueuedCount() const {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return int(m_queue.size() + m_events.size());
}

IMonotonicClock &TBase_Interface::Clock() const {
    return m_services.Clock ? *m_services.Clock : SystemClock();
}

IMonotonicClock &TBase_Interface::CycleClock() const {
    return m_services.CycleClock ? *m_services.CycleClock : SystemClock();
}

const TCore_LockList *TBase_Interface::LockList() const { return m_services.LockLists[int(m_kind)]; }

TNet_Snapshot TBase_Interface::Snapshot() const { return m_services.State ? m_services.State->Get() : TNet_Snapshot(); }

void TBase_Interface::NoteAccepted() {
    m_workPending = true;
    Wake();
}

void TBase_Interface::HandleQueue(bool anyAccepted) {
    std::vector<TQueued> work;
    std::deque<TQueued> events;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        events.swap(m_events);
        if (!m_droppedSinceTake)
            m_eventOverflow = false;
        m_droppedSinceTake = false;
        if (anyAccepted) {
            work.reserve(m_queue.size() + events.size() + 1);
            for (const TQueued &queued : m_queue)
                work.push_back({queued.Arrival, queued.Item->Clone()});
            const TQueued &latest = m_latestEvent;
            if (latest.Item && AnySessionCatchesUp(QString::number(latest.Item->Code()), latest.Item->Stamp())) {
                const auto place = std::find_if(work.begin(), work.end(), [&](const TQueued &queued) {
                    return queued.Arrival > latest.Arrival;
                });
                work.insert(place, {latest.Arrival, latest.Item->Clone(), true});
            }
        }
    }
    // Without an accepted session the laps taken are for nobody.
    if (!anyAccepted)
        return;
    // The state items (with the latest lap for the sessions that joined
    // since) and the laps in the order they came: both lists are in that
    // order already.
    const auto states = std::ptrdiff_t(work.size());
    for (TQueued &queued : events)
        work.push_back(std::move(queued));
    std::inplace_merge(work.begin(), work.begin() + states, work.end(),
                       [](const TQueued &a, const TQueued &b) { return a.Arrival < b.Arrival; });

    for (const TQueued &queued : work) {
        const TDispatcherItem &item = *queued.Item;
        const bool event = TDispatcherItem::IsEventCode(item.Code());
        if (event) {
            if (!queued.CatchUp && !AnySessionTakes(item.Stamp()))
                continue;
            m_eventStamp = item.Stamp();
            m_eventCatchUp = queued.CatchUp;
        } else if (!AnySessionNeeds(QString::number(item.Code()), item.Stamp())) {
            // An item every accepted session already had under its code needs
            // no new message (the items of a kind that keys otherwise, or that
            // held one back, are handed on again).
            continue;
        }
        try {
            HandleItem(item);
        } catch (const std::exception &error) {
            LogLine(QStringLiteral("%1: item %2 not sent: %3")
                        .arg(SectionName(), QString::number(item.Code()), QString::fromLocal8Bit(error.what())));
        } catch (...) {
            LogLine(QStringLiteral("%1: item %2 not sent").arg(SectionName(), QString::number(item.Code())));
        }
        m_eventStamp = 0;
        m_eventCatchUp = false;
    }
}

void TBase_Interface::Broadcast(const TNet_TextMessage &message, const QString &key, uint64_t stamp) {
    if (!m_loop)
        return;
    const QString text = message.ToText();
    const bool compressible = message.Compressible();
    // An event item is handed on once: no once-per-key test, but only to
    // the sessions accepted before it was made. The latest lap goes once to
    // each of the others.
    const bool event = m_eventStamp != 0 && stamp == m_eventStamp;
    const auto takes = [&](TBase_Client &session) {
        if (!event)
            return session.ShouldSend(key, stamp);
        if (!m_eventCatchUp)
            return session.TakesEvent(stamp);
        return !session.TakesEvent(stamp) && session.ShouldSend(key, stamp);
    };
    QByteArray compressed;
    for (auto &session : m_loop->Sessions) {
        if (session->IsDead() || !session->IsAccepted())
            continue;
        if (!takes(*session))
            continue;
        if (!compressible) {
            session->SendText(text);
            continue;
        }
        const uint8_t option = session->CompressionOption();
        if (option == 0) {
            session->SendText(text);
        } else if (option == 1) {
            const int16_t format = session->TextFormat();
            if (format != TextFormatAnsi && format != TextFormatUtf16)
                continue;
            if (compressed.isEmpty())
                compressed = CompressedTextPayload(text);
            session->SendTextPayload(compressed);
        }
    }
}

bool TBase_Interface::AnySessionTakes(uint64_t stamp) const {
    if (!m_loop)
        return false;
    return std::any_of(m_loop->Sessions.begin(), m_loop->Sessions.end(),
                       [stamp](const auto &session) { return !session->IsDead() && session->TakesEvent(stamp); });
}

bool TBase_Interface::AnySessionCatchesUp(const QString &key, uint64_t stamp) const {
    if (!m_loop)
        return false;
    return std::any_of(m_loop->Sessions.begin(), m_loop->Sessions.end(), [&](const auto &session) {
        return !session->IsDead() && session->IsAccepted() && !session->TakesEvent(stamp) &&
               session->WouldSend(key, stamp);
    });
}

bool TBase_Interface::AnySessionNeeds(const QString &key, uint64_t stamp) const {
    if (!m_loop)
        return false;
    for (const auto &session : m_loop->Sessions) {
        if (session->IsDead() || !session->IsAccepted())
            continue;
        if (session->WouldSend(key, stamp))
            return true;
    }
    return false;
}

void TBase_Interface::BroadcastBuilt(const TDispatcherItem &item, TItemBuilder build) {
    const QString key = QString::number(item.Code());
    const int32_t language = item.Code() == dcConfiguration ? Snapshot().LanguageIndex : -1;
    if (const std::optional<TNet_TextMessage> message = build(item, language))
        Broadcast(*message, key, item.Stamp());
}

void TBase_Interface::RetryIn(int64_t ms) {
    const int64_t due = Clock().NowMs() + std::max<int64_t>(ms, 0);
    if (m_retryDueMs < 0 || due < m_retryDueMs)
        m_retryDueMs = due;
}

int TBase_Interface::SessionCount() const { return m_loop ? int(m_loop->Sessions.size()) : 0; }

TBase_Client *TBase_Interface::GetClient(int index) const {
    if (!m_loop || index < 0 || index >= int(m_loop->Sessions.size()))
        return nullptr;
    return m_loop->Sessions[size_t(index)].get();
}

void TBase_Interface::SetShownCount(int count) {
    if (count == m_shownCount)
        return;
    m_shownCount = count;
    if (!m_services.ShowStatus)
        return;
    const QString text = QStringLiteral(" %1: %2").arg(StatusText(), QString::number(count));
    const int panel = StatusPanel();
    const auto show = m_services.ShowStatus;
    if (m_services.Platform.MainThread)
        m_services.Platform.MainThread->Post([show, panel, text] { show(panel, text); });
    else
        show(panel, text);
}

QString TBase_Interface::AcceptNoticeKey() const {
    return SectionName() + QStringLiteral(": accepting connections");
}

QString TBase_Interface::TellAcceptFailing(int error) const {
    // The system message needs no descriptor; the log line is the caller's,
    // since the log opens its file for every line.
    const QString text =
        QStringLiteral("%1 cannot accept a connection (%2). Clients that connect now wait until it can again.")
            .arg(SectionName(), ErrorText(error));
    if (ICore_SystemMessages *messages = m_services.Platform.SystemMessages)
        messages->PostKeyedText(AcceptNoticeKey(), smError, SectionName(), text, 0);
    return text;
}

void TBase_Interface::TellAcceptWorks() const {
    const QString text = QStringLiteral("%1 accepts connections again.").arg(SectionName());
    if (ICore_SystemMessages *messages = m_services.Platform.SystemMessages)
        messages->PostKeyedText(AcceptNoticeKey(), smInformation, SectionName(), text, AcceptWorksNoticeMs);
}

void TBase_Interface::LogLine(const QString &text) const {
    if (m_services.Platform.LogManager)
        m_services.Platform.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkError);
}

bool TBase_Interface::TryLogLine(const QString &text, int kind) const {
    TCore_LogManager *manager = m_services.Platform.LogManager;
    if (!manager)
        return true;
    TCore_Logfile *log = manager->GetLog(TCore_LogManager::SystemLogId, nmDaily);
    if (!log || !log->Open())
        return false;
    // Another thread's line may close the file between the two calls: this
    // line is then tried again.
    const bool written = log->FormatLine(text, kind);
    if (!log->KeepOpen())
        log->Close();
    return written;
}

// ---- the common commands ----

void TBase_Interface::SendRaceState(const TDispatcherItem &item, const QString &command) {
    m_lastRaceState = RaceStateOf(item);
    Broadcast(NetCommands::RaceState(item, command), QString::number(item.Code()), item.Stamp());
}

void TBase_Interface::SendCountdown(const TDispatcherItem &item) {
    Broadcast(NetCommands::Countdown(item), QString::number(item.Code()), item.Stamp());
}

void TBase_Interface::SendLapData(const TDispatcherItem &item) {
    Broadcast(NetCommands::LapData(item), QString::number(item.Code()), item.Stamp());
}

void TBase_Interface::SendRaceMode(const TDispatcherItem &item) {
    Broadcast(NetCommands::RaceMode(item), QString::number(item.Code()), item.Stamp());
}

void TBase_Interface::SendConfiguration(const TDispatcherItem &item) {
    Broadcast(NetCommands::Configuration(Snapshot().LanguageIndex), QString::number(item.Code()), item.Stamp());
}

namespace NetCommands {

TNet_TextMessage RaceState(const TDispatcherItem &item, const QString &command) {
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), command);
    const TRaceState state = RaceStateOf(item);
    const int value = state == UnknownRaceState ? -1 : ClientRaceState(state);
    if (value >= 0)
        message.AddInteger(QStringLiteral("State"), value);
    return message;
}

TNet_TextMessage Countdown(const TDispatcherItem &item) {
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), QStringLiteral("COUNTDOWN"));
    message.AddInteger(QStringLiteral("Value"), item.GetInteger(QStringLiteral("Value")));
    return message;
}

TNet_TextMessage LapData(const TDispatcherItem &item) {
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), QStringLiteral("LAPDATA"));
    for (const char *key : {"CarNumber", "LapNumber", "LapTime", "AbsoluteTime"})
        message.AddInteger(QLatin1String(key), item.GetInteger(QLatin1String(key)));
    message.AddText(QStringLiteral("Name"), item.GetText(QStringLiteral("Name")));
    message.AddText(QStringLiteral("Prename"), item.GetText(QStringLiteral("Prename")));
    return message;
}

TNet_TextMessage RaceMode(const TDispatcherItem &item) {
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), QStringLiteral("RACE_MODE"));
    TRaceStart start = TRaceStart::rsNone;
    if (RaceStartFromName(item.GetText(QStringLiteral("Value")), start)) {
        switch (start) {
        case TRaceStart::rsGroupStart:
            message.AddInteger(QStringLiteral("Mode"), 1);
            break;
        case TRaceStart::rsSingleStart:
        case TRaceStart::rsDelayStart:
        case TRaceStart::rsIntervalStart:
            message.AddInteger(QStringLiteral("Mode"), 0);
            break;
        default:
            break;
        }
    }
    return message;
}

TNet_TextMessage Configuration(int32_t languageIndex) {
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), QStringLiteral("CONFIG_UPDATE"));
    message.AddInteger(QStringLiteral("Language"), languageIndex);
    return message;
}

} // namespace NetCommands
