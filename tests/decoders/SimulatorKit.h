#pragma once
// Simulated devices for the end-to-end tests of the decoders: the far side
// of a real link that plays bytes on cue and records what the decoder sends.
//
// - TPtySimulator: the master side of a pseudo-terminal; the decoder opens
//   SlavePath() as its serial port (entry.PortName).
// - TTcpSimulator: a listener on 127.0.0.1 (Port(), any free port) that
//   accepts the decoder's connection, and a new one after the decoder
//   reconnected.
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
// passing. A pseudo-terminal drops what was played before the decoder
// opened its port: play after the decoder connected.
//
// MakeDecoderManager gives the program's decoder manager (with the
// program's factory unless told otherwise) whose only active entry is one
// decoder type on one link, for a decoder to run as the program runs it.

#include "decoders/DecoderManager.h"

#include "DecoderTestKit.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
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
    bool WaitFor(const QString &text, int timeoutMs = 5000) const {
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

// A socket listening on 127.0.0.1 at a free port (socket flags such as
// SOCK_NONBLOCK added); -1 when that fails. port gets the port.
inline int ListenOnLoopback(int &port, int socketFlags = 0) {
    port = 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    bool WaitForReceived(const std::function<bool(const QByteArray &)> &condition, int timeoutMs = 5000) const {
        return TDecoderTestServices::PumpUntil([&] { return condition(Received()); }, timeoutMs);
    }
    // Waits until the decoder sent bytes that hold needle.
    bool WaitForReceived(const QByteArray &needle, int timeoutMs = 5000) const {
        return WaitForReceived([&](const QByteArray &bytes) { return bytes.contains(needle); }, timeoutMs);
    }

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
            if (m_playStopped || ++waits > 300)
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
    TPtySimulator() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
        StartThread();
    }
    ~TPtySimulator() override {
        StopThread();
        if (m_master >= 0)
            ::close(m_master);
    }

    bool IsOpen() const { return !m_slave.isEmpty(); }
    // The serial port the decoder opens.
    const QString &SlavePath() const { return m_slave; }

protected:
    int Descriptor() const override { return m_master; }

private:
    int m_master = -1;
    QString m_slave;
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
        Drop();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    // The port the decoder connects to (0 when listening failed).
    int Port() const { return m_port; }
    // How many connections were accepted so far.
    int Connections() const { return m_connections.load(); }
    bool IsConnected() const { return Descriptor() >= 0; }
    // Waits, running the main thread's events, until the count-th
    // connection was accepted.
    bool WaitForConnection(int count = 1, int timeoutMs = 5000) const {
        return TDecoderTestServices::PumpUntil([&] { return m_connections.load() >= count; }, timeoutMs);
    }
    // Closes the connection, as a device that is switched off does.
    void Drop() {
        std::lock_guard guard(m_writeLock);
        const int fd = m_peer.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

protected:
    int Descriptor() const override { return m_peer.load(); }
    void Idle() override {
        if (m_peer.load() >= 0 || m_listener < 0)
            return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_peer = fd;
        ++m_connections;
    }
    void LinkDown() override { Drop(); }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_peer = -1;
    std::atomic<int> m_connections = 0;
};
