/*
 * Runs one client connection from connect to goodbye without ever blocking on the socket.
 * Service() is one turn: it queues a due keep-alive, receives, checks the time-outs and flushes.
 * Receive() assembles a frame and gives it to HandlePacket(), which answers the hello and passes
 * texts of accepted clients to HandleText(). Replies collect in m_send through QueuePacket() until
 * they are written. Ending a session means setting m_alive to false; the socket itself is closed
 * in the destructor.
 */
#include "network/ClientSession.h"

#include "common/Clock.h"
#include "network/ClientFrame.h"
#include "network/DispatcherItem.h"
#include "network/InterfaceServer.h"
#include "network/LockList.h"
#include "network/TextMessage.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// The most bytes one read takes of a payload that is dropped.
constexpr int64_t ReadChunk = 64 * 1024;

uint16_t ReadU16(const QByteArray &bytes, int offset) {
    return uint16_t(uint8_t(bytes[offset]) | (uint16_t(uint8_t(bytes[offset + 1])) << 8));
}

int32_t ReadI32(const uint8_t *bytes) {
    return int32_t(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
                   (uint32_t(bytes[3]) << 24));
}

QByteArray U16Payload(uint16_t value) {
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    return QByteArray(bytes, 2);
}

} // namespace

TBase_Client::TBase_Client(TBase_Interface &owner, int socket) : m_owner(owner), m_socket(socket) {
    // All the timers start at the connect, so a client that never sends anything runs into the
    // hello time-out.
    const int64_t now = NowMs();
    m_createdMs = now;
    m_keepAliveSentMs = now;
    m_keepAliveReceivedMs = now;
    m_lastDrainMs = now;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // The address is kept as dotted text because the lock list is asked with it at the hello.
    if (m_socket >= 0 && getpeername(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
        address.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            m_peer = QString::fromLatin1(text);
    }
}

TBase_Client::~TBase_Client() {
    if (m_socket >= 0)
        ::close(m_socket);
}

int64_t TBase_Client::NowMs() const { return m_owner.Clock().NowMs(); }

void TBase_Client::Service() {
    if (!m_alive)
        return;
    const int64_t now = NowMs();
    if (now - m_keepAliveSentMs > KeepAliveSendMs) {
        QueuePacket(NewPacket(KeepAlivePacket));
        m_keepAliveSentMs = now;
    }
    // What came is read before the time-outs are checked: a frame waiting
    // in the socket is a sign of life, however late this service runs. While
    // the reads wait for the next cycle, so do the time-outs.
    const bool reads = !ReadsPaused();
    Receive();
    if (!m_alive)
        return;
    // The flag was taken before Receive(), which pauses the reads itself when it takes a frame;
    // this turn did read, so its time-outs still count. HandlePacket() renews the keep-alive time
    // for keep-alive packets alone, while a packet of whatever type ends the hello time-out.
    if (reads &&
        (now - m_keepAliveReceivedMs > KeepAliveTimeoutMs || (!m_heardFrom && now - m_createdMs > HelloTimeoutMs))) {
        m_alive = false;
        return;
    }
    Flush();
}

// Collects one frame over as many calls as it takes: header, length check, kept payload, then the
// dropped rest. Handling a frame pauses the reads, so a client gets at most one frame handled per
// cycle, however many it sends.
void TBase_Client::Receive() {
    if (!m_alive || ReadsPaused())
        return;
    const int64_t cycleNow = Owner().CycleClock().NowMs();
    int64_t dropBudget = MaxDroppedPerCycle;
    static thread_local std::vector<char> chunk(static_cast<size_t>(ReadChunk));
    while (m_alive) {
        if (m_pending && m_skip == 0) {
            // The frame of this cycle: the next one waits in the socket.
            m_pending = false;
            PauseReads(cycleNow);
            // The payload is moved out first, leaving the member empty for the next frame.
            HandlePacket(m_pendingType, std::exchange(m_pendingPayload, QByteArray()));
            return;
        }
        // How many bytes the frame being received still needs, and no more.
        int64_t wanted = 0;
        if (m_pending) {
            // The rest of a payload that is dropped, a share a cycle.
            if (dropBudget == 0) {
                PauseReads(cycleNow);
                return;
            }
            wanted = std::min({m_skip, dropBudget, ReadChunk});
        } else if (m_receive.GetSize() < FrameHeaderSize) {
            wanted = FrameHeaderSize - m_receive.GetSize();
        } else {
            // A length refused ends the session before any of its payload
            // is read.
            const int16_t type = int16_t(m_receive.WordAt(2));
            const int32_t length = ReadI32(m_receive.GetPointer(4));
            if (!LengthTaken(type, length)) {
                m_alive = false;
                m_refusedAtHeader = true;
                return;
            }
            // A hello of 10 payload bytes keeps 6 and leaves m_skip at 4; these are read and
            // thrown away before the hello is handled. With an empty payload nothing is missing,
            // so the frame is complete without another read.
            const int32_t kept = KeptPayload(type, length);
            const int64_t have = m_receive.GetSize() - FrameHeaderSize;
            if (have < kept) {
                wanted = kept - have;
            } else {
                // Header and kept payload taken; the rest is dropped as it
                // is read.
                m_pending = true;
                m_pendingType = type;
                m_pendingPayload = QByteArray(reinterpret_cast<const char *>(m_receive.GetPointer(FrameHeaderSize)), kept);
                // The payload has been copied by now. Emptying the buffer puts the next header at
                // offset 0, where the reads of type and length expect it.
                m_receive.Consume(m_receive.GetSize());
                m_skip = int64_t(length) - kept;
                continue;
            }
        }
        // The count asked for is above 0 on every path to this line, so a result of 0 can only
        // mean that the peer has closed.
        const ssize_t got = ::recv(m_socket, chunk.data(), size_t(wanted), MSG_DONTWAIT);
        if (got > 0) {
            if (m_pending) {
                m_skip -= got;
                dropBudget -= got;
            } else {
                m_receive.Append(chunk.data(), int64_t(got));
            }
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Closed by the peer, or a socket error.
        m_alive = false;
    }
}

// Counted from the start of the cycle rather than from the moment of handling, so that time spent
// on a frame does not push the next read back.
void TBase_Client::PauseReads(int64_t cycleNow) { m_readsResumeMs = cycleNow + Owner().CycleMs(); }

int64_t TBase_Client::ReadsResumeInMs() const {
    return std::max<int64_t>(0, m_readsResumeMs - Owner().CycleClock().NowMs());
}

// The limits are checked after writing, so a long queue that the socket takes at once does no
// harm. The session ends when too much remains, or when something remains and no byte has gone out
// for longer than SendStallMs.
void TBase_Client::Flush() {
    if (!m_alive || m_send.GetSize() == 0)
        return;
    WriteWaiting();
    if (!m_alive)
        return;
    if (m_send.GetSize() > MaxSendQueue || (m_send.GetSize() > 0 && NowMs() - m_lastDrainMs > SendStallMs))
        m_alive = false;
}

void TBase_Client::WriteWaiting() {
    if (m_socket < 0)
        return;
    while (m_send.GetSize() > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default. A partial write is normal: the loop consumes what
        // went out and tries the rest.
        const ssize_t sent = ::send(m_socket, m_send.GetPointer(), size_t(m_send.GetSize()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_send.Consume(sent);
            m_lastDrainMs = NowMs();
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        m_alive = false;
        return;
    }
}

void TBase_Client::QueuePacket(const QByteArray &frame) {
    // The stall time starts with the first waiting frame. Otherwise the quiet time before it would
    // count, and a session idle for long could be ended as stalled.
    if (m_send.GetSize() == 0)
        m_lastDrainMs = NowMs();
    m_send.Append(frame.constData(), frame.size());
}

void TBase_Client::SendText(const QString &text) {
    if (m_textFormat != TextFormatAnsi && m_textFormat != TextFormatUtf16)
        return;
    QueuePacket(NewPacket(TextPacket, TextPayload(text, m_textFormat)));
}

void TBase_Client::SendTextPayload(const QByteArray &payload) { QueuePacket(NewPacket(TextPacket, payload)); }

// Records the stamp as sent, so call it only when the message really follows; WouldSend() asks
// without recording. For one key, stamp 7 gives true, 7 again false, and 8 true.
bool TBase_Client::ShouldSend(const QString &key, uint64_t stamp) {
    auto found = m_sentStamps.find(key);
    if (found != m_sentStamps.end() && found.value() == stamp)
        return false;
    m_sentStamps.insert(key, stamp);
    return true;
}

bool TBase_Client::WouldSend(const QString &key, uint64_t stamp) const {
    auto found = m_sentStamps.constFind(key);
    return found == m_sentStamps.cend() || found.value() != stamp;
}

// Decides from the header alone, before any payload is read. Until the hello is accepted, the
// small command limit holds for every packet type.
bool TBase_Client::LengthTaken(int16_t type, int32_t length) const {
    if (length < 0)
        return false;
    if (!m_accepted || type == TextPacket)
        return length <= MaxCommandPayload;
    return length <= MaxFramePayload;
}

// What is not kept is still read off the socket, or the next header would be looked for in the
// middle of this payload.
int32_t TBase_Client::KeptPayload(int16_t type, int32_t length) const {
    switch (type) {
    case HelloPacket:
        return std::min(length, int32_t(6));
    case ClientOptionsPacket:
        return TakesClientOptions() ? std::min(length, int32_t(sizeof m_options)) : 0;
    case TextPacket:
        // Texts before the hello are not listened to.
        return m_accepted && TakesText() ? length : 0;
    default:
        return 0;
    }
}

// The earliest time at which Service() or Flush() would have something to do on its own. It
// mirrors their conditions, so a limit changed there must change here too, or the loop wakes late.
int64_t TBase_Client::NextDueMs() const {
    int64_t due = m_keepAliveSentMs + KeepAliveSendMs;
    if (m_send.GetSize() > 0)
        due = std::min(due, m_lastDrainMs + SendStallMs);
    // The time-outs of what the client sends are checked after a read, not
    // while the reads wait for the next cycle (the loop wakes for that).
    if (!ReadsPaused()) {
        due = std::min(due, m_keepAliveReceivedMs + KeepAliveTimeoutMs);
        if (!m_heardFrom)
            due = std::min(due, m_createdMs + HelloTimeoutMs);
    }
    // The limits are "more than": the first reading past them.
    return due + 1;
}

void TBase_Client::SayGoodbye() {
    if (m_alive)
        SendFinal(NewPacket(GoodbyeReplyPacket, U16Payload(1)));
}

// The frame goes behind whatever is already queued and gets a single write attempt. Bytes the
// socket does not take then are lost, because Flush() does nothing once m_alive is false.
void TBase_Client::SendFinal(const QByteArray &frame) {
    QueuePacket(frame);
    WriteWaiting();
    m_alive = false;
}

void TBase_Client::HandlePacket(int16_t type, const QByteArray &payload) {
    m_heardFrom = true;
    switch (type) {
    case HelloPacket:
        HandleHello(payload);
        break;
    case GoodbyePacket:
        SendFinal(NewPacket(GoodbyeReplyPacket, U16Payload(0)));
        break;
    case GoodbyeReplyPacket:
        m_alive = false;
        break;
    case KeepAlivePacket:
        m_keepAliveReceivedMs = NowMs();
        break;
    case TextPacket: {
        // Only a client whose hello was accepted is listened to: anyone else
        // on the port could otherwise have texts parsed (and the logo read
        // and sent) at will.
        if (!m_accepted || !TakesText())
            break;
        const QString text = ReadTextPayload(payload.constData(), int32_t(payload.size()));
        if (!MayActOnText(text))
            break;
        TNet_TextMessage message;
        message.Parse(text);
        HandleText(message);
        break;
    }
    case ClientOptionsPacket:
        if (!TakesClientOptions())
            break;
        // KeptPayload() has cut longer options to this size already. A shorter payload ends the
        // session, as the copy below reads the full size.
        if (payload.size() < int(sizeof m_options)) {
            m_alive = false;
            break;
        }
        std::memcpy(m_options, payload.constData(), sizeof m_options);
        break;
    default:
        break;
    }
}

void TBase_Client::HandleHello(const QByteArray &payload) {
    if (payload.size() < 6) {
        m_alive = false;
        return;
    }
    const uint16_t code = ReadU16(payload, 0);
    const int16_t format = int16_t(ReadU16(payload, 2));
    const TCore_LockList *locks = Owner().LockList();
    // The lock is checked before the client type, so a locked address gets port 0 and not the port
    // that would suit its type.
    if (locks && locks->IsLocked(m_peer)) {
        Reject(RejectAddressLocked, 0);
        return;
    }
    if (!AcceptsClientType(code)) {
        Reject(RejectWrongInterface, uint32_t(Owner().PortForClientType(code)));
        return;
    }
    m_textFormat = format;
    QueuePacket(NewPacket(AcceptPacket));
    // A repeated hello is answered again and may change the text format, but the first event stamp
    // stays that of the first acceptance. The test therefore has to come before m_accepted is set.
    if (!m_accepted)
        m_firstEventStamp = TDispatcherItem::NextStamp();
    m_accepted = true;
    Owner().NoteAccepted();
}

// The port goes out as two words, low word first, which together form a little-endian 32-bit
// number: 50000 is 0xC350 and becomes 50 C3 00 00.
void TBase_Client::Reject(uint16_t reason, uint32_t port) {
    QByteArray payload = U16Payload(reason) + U16Payload(2);
    payload += U16Payload(uint16_t(port & 0xFFFF));
    payload += U16Payload(uint16_t(port >> 16));
    SendFinal(NewPacket(RejectPacket, payload));
}
