#pragma once
// Simulated devices for the end-to-end tests of the decoders: the far side
// of a real link that plays bytes on cue and records what the decoder sends.
//
// - TPtySimulator: the master side of a pseudo-terminal; the decoder opens
//   SlavePath() as its serial port (entry.PortName), or LinkPath(), a
//   symbolic link that follows the device when it is plugged in again.
// - TTcpSimulator: a listener on 127.0.0.1 (Port(), any free port) that
//   accepts the decoder's connection, and a new one after the decoder
//   reconnected.
//
// Both can be unplugged and plugged in again (Unplug, Plug), as a device
// that is switched off or killed and started again: the pseudo-terminal
// closes (its slave hangs up) and a new one appears behind LinkPath(); the
// TCP device closes its connection and stops listening, and listens again on
// the same port when plugged in. A device unplugged at once after its
// creation is one that appears later. The TCP device can also fall silent
// (FallSilent), as one that lost its power or its cable: its connection
// stays open, nothing on it is read or answered, and it listens no more
// until it is plugged in again.
//
// Both run a thread of their own that reads what the decoder sends: every
// byte goes into the record (Received()) and into the pending bytes that
// the answers look at. An answer is either a fixed exchange (Answer: each
// time the trigger arrives, the reply goes out) or a responder that sees the
// pending bytes, takes what it dealt with from their front and returns what
// to send; answers run on the simulator's thread as bytes arrive, in the
// order they were added, so a handshake plays itself.
//
// Play writes bytes at once; PlayInPieces cuts them as a real line does.
// The waits (WaitForReceived, WaitForConnection) keep the main thread's
// events running, because a decoder may be waiting there to hand over a
// passing; they give up after the hang guard. A pseudo-terminal drops what
// was played before the decoder opened its port: play after the decoder
// connected.
//
// TScopedThread runs a test's helper thread (a device playing a burst) and
// stops and joins it when it goes out of scope, also when a failed
// assertion returns early.
//
// MakeDecoderManager gives the program's decoder manager (with the
// program's factory unless told otherwise) whose only active entry is one
// decoder type on one link, for a decoder to run as the program runs it.

#include "decoders/DecoderManager.h"

#include "DecoderTestKit.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The decoder panel of the status bar: every text it was given.
class TRecordingStatusDisplay final : public IDecoder_StatusDisplay {
public:
    void ShowDecoderStatus(const QString &text) override { texts.push_back(text); }
    QString Last() const { return texts.empty() ? QString() : texts.back(); }
    // Waits, running the main thread's events, until the last text is text.
    bool WaitFor(const QString &text, int timeoutMs = HangGuardMs) const {
        return TDecoderTestServices::PumpUntil([&] { return Last() == text; }, timeoutMs);
    }
    std::vector<QString> texts;  // main thread
};

// The decoder manager on the kit's program folder with the first entry of
// decoderType as the only active one, on link; the entry is
// ActiveEntry(manager). No decoder is started.
inline std::unique_ptr<TCore_DecoderManager>
MakeDecoderManager(TDecoderTestServices &kit, IDecoder_StatusDisplay &status, uint8_t decoderType, uint8_t link,
                   std::unique_ptr<IDecoder_Factory> factory = std::make_unique<TDecoder_DefaultFactory>()) {
    auto manager = std::make_unique<TCore_DecoderManager>(kit.folder.path(), kit.Services(), &status,
                                                          std::move(factory));
    manager->Decoders().SetActiveType(decoderType);
    TDecoder *entry = manager->Decoders().FindByType(decoderType);
    EXPECT_NE(entry, nullptr);
    if (entry)
        entry->InterfaceType = link;
    return manager;
}
inline TDecoder &ActiveEntry(TCore_DecoderManager &manager) {
    return *manager.Decoders().GetActiveDecoder();
}

// A socket listening on 127.0.0.1 at a free port, or at wantedPort (socket
// flags such as SOCK_NONBLOCK added); -1 when that fails. port gets the port.
// The address may be taken again at once, also while an earlier connection on
// it waits to close.
inline int ListenOnLoopback(int &port, int socketFlags = 0, int wantedPort = 0) {
    port = 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    const int on = 1;
    if (listener >= 0)
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(wantedPort));
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// What a simulator does with the bytes the decoder sent: the shared part of
// the pseudo-terminal and the TCP simulators.
class TSimulatorBase {
public:
    // Sees the bytes not yet dealt with, removes from their front what it
    // answered (or skipped), returns the bytes to send back (may be empty).
    using TResponder = std::function<QByteArray(QByteArray &pending)>;

    virtual ~TSimulatorBase() = default;
    TSimulatorBase(const TSimulatorBase &) = delete;
    TSimulatorBase &operator=(const TSimulatorBase &) = delete;

    // Each time trigger arrives, reply goes out. The pending bytes up to and
    // including the trigger are dealt with.
    void Answer(const QByteArray &trigger, const QByteArray &reply) {
        AddResponder([trigger, reply](QByteArray &pending) {
            QByteArray out;
            for (qsizetype at = pending.indexOf(trigger); at >= 0; at = pending.indexOf(trigger)) {
                pending.remove(0, at + trigger.size());
                out += reply;
            }
            return out;
        });
    }
    void AddResponder(TResponder responder) {
        std::lock_guard guard(m_lock);
        m_responders.push_back(std::move(responder));
    }

    // Writes the bytes to the decoder now; false when no decoder is there,
    // when it takes nothing for a few seconds, or after StopPlaying.
    bool Play(const QByteArray &bytes) {
        std::lock_guard guard(m_writeLock);
        return WriteAll(bytes);
    }
    // Writes the bytes in pieces of the given sizes (repeated), pausing
    // pauseMs between pieces so that they arrive in separate reads.
    bool PlayInPieces(const QByteArray &bytes, const std::vector<int> &sizes, int pauseMs = 15) {
        qsizetype from = 0;
        for (size_t i = 0; from < bytes.size(); ++i) {
            const int size = std::max(1, sizes[i % sizes.size()]);
            if (!Play(bytes.mid(from, size)))
                return false;
            from += size;
            if (from < bytes.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return true;
    }

    // Any thread: every Play, also one waiting for the decoder to take
    // bytes, returns false from now on (until StopPlaying(false)).
    void StopPlaying(bool stop = true) { m_playStopped = stop; }

    // Everything the decoder sent so far, in order.
    QByteArray Received() const {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    void ClearReceived() {
        std::lock_guard guard(m_lock);
        m_received.clear();
    }
    // Waits, running the main thread's events, until the condition on the
    // received bytes holds; whether it does.
    bool WaitForReceived(const std::function<bool(const QByteArray &)> &condition,
                         int timeoutMs = HangGuardMs) const {
        return TDecoderTestServices::PumpUntil([&] { return condition(Received()); }, timeoutMs);
    }
    // Waits until the decoder sent bytes that hold needle.
    bool WaitForReceived(const QByteArray &needle, int timeoutMs = HangGuardMs) const {
        return WaitForReceived([&](const QByteArray &bytes) { return bytes.contains(needle); }, timeoutMs);
    }

    // The device goes away (switched off, killed) / comes back; whether it
    // worked.
    virtual bool Unplug() = 0;
    virtual bool Plug() = 0;

protected:
    TSimulatorBase() = default;

    // The descriptor the decoder's bytes arrive on and replies go to; -1
    // while there is none.
    virtual int Descriptor() const = 0;
    // Simulator thread, between reads: a chance to accept a connection.
    virtual void Idle() {}
    // Simulator thread: the descriptor hung up or failed.
    virtual void LinkDown() {}

    void StartThread() {
        m_thread = std::thread([this] { Run(); });
    }
    // The most-derived class calls it first in its destructor.
    void StopThread() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    // Guards the descriptor against being swapped while in use.
    mutable std::mutex m_writeLock;

private:
    bool WriteAll(const QByteArray &bytes) {
        const int fd = Descriptor();
        if (fd < 0)
            return false;
        qsizetype written = 0;
        int waits = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + written, size_t(bytes.size() - written),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            const ssize_t result = n < 0 && errno == ENOTSOCK
                                       ? ::write(fd, bytes.constData() + written, size_t(bytes.size() - written))
                                       : n;
            if (result > 0) {
                written += result;
                continue;
            }
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            // A decoder that takes nothing for the hang guard's time is gone.
            if (m_playStopped || ++waits > HangGuardMs / 10)
                return false;
            pollfd watch{fd, POLLOUT, 0};
            ::poll(&watch, 1, 10);
        }
        return true;
    }

    void Run() {
        while (!m_stop) {
            Idle();
            const int fd = Descriptor();
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            pollfd watch{fd, POLLIN, 0};
            const int ready = ::poll(&watch, 1, 5);
            if (ready <= 0)
                continue;
            if (!(watch.revents & POLLIN)) {
                // A pseudo-terminal reports a hang-up while no decoder holds
                // its port; a socket when the decoder closed it.
                LinkDown();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    LinkDown();
                continue;
            }
            Respond(QByteArray(buffer, n));
        }
    }

    void Respond(const QByteArray &bytes) {
        QByteArray reply;
        {
            std::lock_guard guard(m_lock);
            m_received += bytes;
            m_pending += bytes;
            for (TResponder &responder : m_responders)
                reply += responder(m_pending);
        }
        if (!reply.isEmpty())
            Play(reply);
    }

    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_playStopped = false;
    std::thread m_thread;
    mutable std::mutex m_lock;
    QByteArray m_received;                // guarded by m_lock
    QByteArray m_pending;                 // guarded by m_lock
    std::vector<TResponder> m_responders;  // guarded by m_lock
};

// A serial device behind a pseudo-terminal.
class TPtySimulator final : public TSimulatorBase {
public:
    TPtySimulator() : m_linkPath(m_folder.filePath(QStringLiteral("ttyDECODER"))) {
        Plug();
        StartThread();
    }
    ~TPtySimulator() override {
        StopThread();
        const int master = m_master.exchange(-1);
        if (master >= 0)
            ::close(master);
    }

    bool IsOpen() const { return !SlavePath().isEmpty(); }
    // The serial port the decoder opens: the slave of the pseudo-terminal
    // (a new one after each Plug).
    QString SlavePath() const {
        std::lock_guard guard(m_writeLock);
        return m_slave;
    }
    // A symbolic link to the current slave, for a decoder that is to find
    // the device at the same path after it was plugged in again; it does not
    // exist while the device is unplugged.
    const QString &LinkPath() const { return m_linkPath; }

    // Closes the master: the decoder's port hangs up and the slave is gone.
    bool Unplug() override {
        std::lock_guard guard(m_writeLock);
        const int master = m_master.exchange(-1);
        if (master >= 0)
            ::close(master);
        m_slave.clear();
        QFile::remove(m_linkPath);
        return master >= 0;
    }
    // A new pseudo-terminal, and the link pointing at its slave.
    bool Plug() override {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            if (master >= 0)
                ::close(master);
            return false;
        }
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        // The link appears whole: made beside it, then renamed over it.
        const QString made = m_linkPath + QStringLiteral(".new");
        QFile::remove(made);
        if (!QFile::link(slave, made) ||
            ::rename(made.toLocal8Bit().constData(), m_linkPath.toLocal8Bit().constData()) != 0) {
            ::close(master);
            return false;
        }
        std::lock_guard guard(m_writeLock);
        const int old = m_master.exchange(master);
        if (old >= 0)
            ::close(old);
        m_slave = slave;
        return true;
    }

protected:
    int Descriptor() const override { return m_master.load(); }

private:
    QTemporaryDir m_folder;
    const QString m_linkPath;
    std::atomic<int> m_master = -1;
    QString m_slave;  // guarded by m_writeLock
};

// A network device listening on 127.0.0.1.
class TTcpSimulator final : public TSimulatorBase {
public:
    TTcpSimulator() {
        m_listener = ListenOnLoopback(m_port, SOCK_NONBLOCK);
        StartThread();
    }
    ~TTcpSimulator() override {
        StopThread();
        Unplug();
        CloseSilentPeer();
    }

    // The port the decoder connects to (0 when listening failed).
    int Port() const { return m_port; }
    // How many connections were accepted so far.
    int Connections() const { return m_connections.load(); }
    bool IsConnected() const { return Descriptor() >= 0; }
    // Waits, running the main thread's events, until the count-th
    // connection was accepted.
    bool WaitForConnection(int count = 1, int timeoutMs = HangGuardMs) const {
        return TDecoderTestServices::PumpUntil([&] { return m_connections.load() >= count; }, timeoutMs);
    }
    // Closes the connection, as a device that is switched off does.
    void Drop() {
        std::lock_guard guard(m_writeLock);
        const int fd = m_peer.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    // Closes the connection and stops listening.
    bool Unplug() override {
        int listener = -1;
        {
            std::lock_guard guard(m_listenLock);
            listener = std::exchange(m_listener, -1);
            if (listener >= 0)
                ::close(listener);
        }
        Drop();
        return listener >= 0;
    }
    // Stops listening and falls silent on the connection without closing
    // it: the decoder's side sees nothing but silence. Whether there was a
    // connection.
    bool FallSilent() {
        {
            std::lock_guard guard(m_listenLock);
            const int listener = std::exchange(m_listener, -1);
            if (listener >= 0)
                ::close(listener);
        }
        std::lock_guard guard(m_writeLock);
        const int fd = m_peer.exchange(-1);
        if (fd < 0)
            return false;
        CloseSilentPeer();
        m_silentPeer = fd;
        return true;
    }
    // Whether the decoder closed the connection that the silent device
    // keeps open (what it sent meanwhile is thrown away).
    bool SilentPeerClosed() const {
        const int fd = m_silentPeer.load();
        if (fd < 0)
            return false;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                continue;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }
    // Listens again on the same port (a silent connection is closed).
    bool Plug() override {
        CloseSilentPeer();
        std::lock_guard guard(m_listenLock);
        if (m_listener >= 0 || m_port <= 0)
            return false;
        int port = 0;
        m_listener = ListenOnLoopback(port, SOCK_NONBLOCK, m_port);
        return m_listener >= 0;
    }

protected:
    int Descriptor() const override { return m_peer.load(); }
    void Idle() override {
        if (m_peer.load() >= 0)
            return;
        int fd = -1;
        {
            std::lock_guard guard(m_listenLock);
            if (m_listener >= 0)
                fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        if (fd < 0)
            return;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_peer = fd;
        ++m_connections;
    }
    void LinkDown() override { Drop(); }

private:
    void CloseSilentPeer() {
        const int fd = m_silentPeer.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::mutex m_listenLock;
    int m_listener = -1;  // guarded by m_listenLock
    int m_port = 0;
    std::atomic<int> m_peer = -1;
    // The connection of a device that fell silent, kept open unread.
    std::atomic<int> m_silentPeer = -1;
    std::atomic<int> m_connections = 0;
};
