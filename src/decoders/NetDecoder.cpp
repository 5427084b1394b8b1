#include "decoders/NetDecoder.h"

#include "decoders/DecoderConfig.h"
#include "decoders/LinkIo.h"
#include "platform/LogFile.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Keep-alive probes on an idle connection, so that a peer gone without a
// word (power or cable lost) breaks it instead of leaving it open for good.
void EnableKeepAlive(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    const int idle = TBase_NetDecoder::KeepAliveIdleS;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
#endif
#ifdef TCP_KEEPINTVL
    const int interval = TBase_NetDecoder::KeepAliveIntervalS;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
#endif
#ifdef TCP_KEEPCNT
    const int probes = TBase_NetDecoder::KeepAliveProbes;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
#ifdef TCP_USER_TIMEOUT
    const unsigned int unacknowledged = TBase_NetDecoder::UnacknowledgedLimitMs;
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged, sizeof unacknowledged);
#endif
}

// A non-blocking TCP connection to address:port within timeoutMs; -1 on
// failure with error set.
int ConnectSocket(const QString &address, int port, int timeoutMs, const TStopToken &stop, QString &error) {
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = address.toLatin1();
    const QByteArray service = QByteArray::number(port);
    const int resolved = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (resolved != 0 || !found) {
        error = QString::fromLocal8Bit(::gai_strerror(resolved));
        return -1;
    }
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = QString::fromLocal8Bit(::strerror(errno));
            continue;
        }
        int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (result != 0 && errno == EINPROGRESS) {
            const TFdWait wait = WaitForFd(fd, POLLOUT, timeoutMs, stop);
            int soError = 0;
            socklen_t length = sizeof soError;
            if (wait == TFdWait::TimedOut)
                soError = ETIMEDOUT;
            else if (wait == TFdWait::Stopped)
                soError = ECANCELED;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
                soError = errno;
            result = soError == 0 ? 0 : -1;
            errno = soError;
        }
        if (result != 0) {
            error = QString::fromLocal8Bit(::strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd >= 0) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        EnableKeepAlive(fd);
    }
    return fd;
}

} // namespace

TBase_NetDecoder::TBase_NetDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                   int16_t sourceCode)
    : TBase_Decoder(services, nameTextId, sourceCode)
{
    SetSettings(settings);
}

TBase_NetDecoder::~TBase_NetDecoder() {
    Stop();
    CloseSocket();
}

bool TBase_NetDecoder::Connect() {
    SetConnected(false);
    CloseSocket();
    const QString address = Settings().Address();
    const int port = Settings().Port;
    {
        std::lock_guard guard(m_socketLock);
        m_address = address;
        m_port = port;
    }
    QString error;
    const int fd = ConnectSocket(address, port, ConnectTimeoutMs, StopToken(), error);
    if (fd < 0) {
        WriteSystemLog(QStringLiteral("ERROR: No connection to %1:%2: %3").arg(address, QString::number(port), error));
        return false;
    }
    {
        std::lock_guard guard(m_socketLock);
        // What was queued for the connection before is no part of this one:
        // dropped before the new descriptor can be taken for a send, so that
        // a send under way cannot carry it over either (Send).
        {
            std::lock_guard sendGuard(m_sendLock);
            m_sendBuffer.Clear();
            ++m_sendDrops;
        }
        m_fd = fd;
    }
    ++m_connections;
    SetConnected(true);
    return true;
}

bool TBase_NetDecoder::Disconnect() {
    CloseSocket();
    SetConnected(false);
    return true;
}

bool TBase_NetDecoder::SettingsChanged() {
    return Address() != Settings().Address() || Port() != Settings().Port;
}

QString TBase_NetDecoder::Address() const {
    std::lock_guard guard(m_socketLock);
    return m_address;
}

int TBase_NetDecoder::Port() const {
    std::lock_guard guard(m_socketLock);
    return m_port;
}

void TBase_NetDecoder::QueueSend(const void *bytes, int64_t n) {
    std::lock_guard guard(m_sendLock);
    m_sendBuffer.Append(bytes, n);
}

int64_t TBase_NetDecoder::PendingSendCount() const {
    std::lock_guard guard(m_sendLock);
    return m_sendBuffer.GetSize();
}

void TBase_NetDecoder::DropQueuedSend() {
    std::lock_guard guard(m_sendLock);
    m_sendBuffer.Clear();
    ++m_sendDrops;
}

void TBase_NetDecoder::RunRound() {
    bool open = false;
    {
        std::lock_guard guard(m_socketLock);
        open = m_fd >= 0;
    }
    if (!open) {
        WaitForStop(IdleRoundMs);
        return;
    }
    // What the last connection left half-received is no use on this one.
    const uint64_t connection = m_connections.load();
    if (connection != m_bufferConnection) {
        m_bufferConnection = connection;
        m_receiveBuffer.Clear();
    }
    if (IsOnline())
        Poll();
    Transfer();
}

void TBase_NetDecoder::Transfer() {
    const QString lost = Receive();
    // The bytes that came before the end are parsed all the same; then the
    // link is lost, whatever they said.
    ParseInput();
    if (!lost.isEmpty()) {
        ConnectionLost(lost);
        return;
    }
    Send();
}

QString TBase_NetDecoder::Receive() {
    QByteArray received;
    QString lost;
    {
        std::lock_guard guard(m_socketLock);
        if (m_fd < 0)
            return lost;
        // The round's wait: up to IdleRoundMs for the first bytes, then what
        // is there without waiting, up to the round's share.
        int waitMs = IdleRoundMs;
        received.resize(MaxReceivePerRound);
        qsizetype held = 0;
        while (held < received.size()) {
            const TFdWait wait = WaitForFd(m_fd, POLLIN, waitMs, StopToken());
            waitMs = 0;
            if (wait == TFdWait::Broken)
                lost = QStringLiteral("the connection broke");
            if (wait != TFdWait::Ready)
                break;
            const ssize_t n = ::recv(m_fd, received.data() + held, size_t(received.size() - held), MSG_DONTWAIT);
            if (n > 0) {
                held += n;
                continue;
            }
            if (n == 0)
                lost = QStringLiteral("the peer closed the connection");
            else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                lost = QString::fromLocal8Bit(::strerror(errno));
            break;
        }
        received.truncate(held);
    }
    if (!received.isEmpty()) {
        NoteBytesRead();
        m_receiveBuffer.Append(received.constData(), received.size());
        LogCommunication(received, lkReceived, true);
    }
    return lost;
}

void TBase_NetDecoder::Send() {
    QByteArray pending;
    uint64_t drops = 0;
    {
        std::lock_guard guard(m_sendLock);
        if (m_sendBuffer.GetSize() == 0)
            return;
        pending = QByteArray(reinterpret_cast<const char *>(m_sendBuffer.GetPointer(0)), m_sendBuffer.GetSize());
        drops = m_sendDrops;
    }
    if (!Delay(SendPauseMs))
        return;
    // A copy of the descriptor, so that a disconnect need not wait for a
    // send that waits on the peer: Disconnect shuts the connection down,
    // which ends the wait here at once. The bytes copied above go out only
    // on the connection they were queued for: a new connection made during
    // the pause dropped them.
    int fd = -1;
    {
        std::lock_guard guard(m_socketLock);
        std::lock_guard sendGuard(m_sendLock);
        if (m_fd >= 0 && m_sendDrops == drops)
            fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    }
    if (fd < 0)
        return;
    int error = 0;
    const int64_t sent = WriteAllOrStop(fd, pending.constData(), pending.size(), m_sendWaitMs, StopToken(), error);
    ::close(fd);
    if (sent > 0) {
        {
            std::lock_guard guard(m_sendLock);
            if (m_sendDrops == drops)
                m_sendBuffer.Consume(sent);
        }
        LogCommunication(pending.left(sent), lkSent, true);
    }
    // The rest stays queued: after a time-out for the next transfer; after
    // an error the next connection drops it.
    if (error != 0)
        ConnectionLost(QString::fromLocal8Bit(::strerror(error)));
}

void TBase_NetDecoder::CloseSocket() {
    std::lock_guard guard(m_socketLock);
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
    }
    m_fd = -1;
}

void TBase_NetDecoder::ConnectionLost(const QString &why) {
    LinkLost(QStringLiteral("connection to %1:%2 lost: %3").arg(Address(), QString::number(Port()), why));
}
