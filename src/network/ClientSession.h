#pragma once
// A client session: one accepted TCP connection of a client interface. It
// buffers bytes both ways, cuts what it receives into frames, answers the
// hello, keeps the connection alive and sends what its interface gives it.
//
// A session lives on its interface's thread: the thread polls its socket and
// calls Service whenever the socket or a timer of the session is due. The
// socket is non-blocking; nothing here ever sleeps or waits.
//
// A session handles one frame a service cycle (CycleMs of its interface):
// once it has handled a frame, it reads nothing more until its next cycle,
// and it reads from its socket no more than the frame being received needs.
// So a client that sends faster than a frame a cycle is held back by TCP,
// what waits behind its frame stays in the kernel's buffers, and the server
// keeps for a session no more than a frame's header and the payload it acts
// on.
//
// A session ends (IsDead) on a reject, a goodbye from either side, the peer
// closing or a socket error, keep-alive silence over 30 s, no frame at all
// within 10 s (a guard against idle sockets), a frame whose length is
// outside 0..MaxFramePayload (0..MaxCommandPayload for a text frame, and for
// every frame until a hello was accepted) or whose hello or options are too
// short, or a send queue that grows past 1 MiB or drains nothing for 10 s.
// Its interface closes the socket then, but that of a session ended at a
// refused length a moment later (see RefusedAtHeader).
//
// Only the payload bytes a session acts on are kept (the first 6 of a hello,
// the first 10 of the options, a text where the session acts on texts); the
// rest of a frame is read and dropped as it comes, so that a frame is
// handled only once it has arrived whole.

#include "common/MemoryBuffer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

class TBase_Interface;
class TNet_TextMessage;

class TBase_Client {
public:
    // Keep-alive timing and the limits of a session.
    static constexpr int64_t KeepAliveSendMs = 20000;
    static constexpr int64_t KeepAliveTimeoutMs = 30000;
    static constexpr int64_t HelloTimeoutMs = 10000;
    static constexpr int64_t SendStallMs = 10000;
    static constexpr int64_t MaxSendQueue = 1 << 20;
    // The most payload bytes that the session does not keep (read and
    // dropped) one cycle reads: a frame of 1 MiB takes four cycles, and a
    // client sending large frames cannot hold the thread for long.
    static constexpr int64_t MaxDroppedPerCycle = 256 * 1024;
    // The largest payload of a text frame from a client, and of any frame
    // before its hello was accepted. What a client sends are short commands:
    // the one acted on, "@MessageId=<id>|Command=RequestLogo|Size=<bytes>|"
    // and CR LF, is about 70 characters, 140 bytes of UTF-16LE (escaping
    // at most doubles a value). 4 KiB, 2048 characters, leaves room for many
    // times that and for pairs a client adds, while a client (or a stranger
    // before its hello) cannot make the server read and parse big texts: a
    // larger text frame ends the session at its header. The frames a client
    // starts with fit too: a hello (6 bytes, more are not read), options
    // (10), a goodbye with a payload (not read) and a short text (ignored
    // until the hello, for the lock list is checked there).
    static constexpr int32_t MaxCommandPayload = 4096;

    // Takes over the accepted, non-blocking socket (closed with the session)
    // and starts the keep-alive watches.
    TBase_Client(TBase_Interface &owner, int socket);
    virtual ~TBase_Client();
    TBase_Client(const TBase_Client &) = delete;
    TBase_Client &operator=(const TBase_Client &) = delete;

    int Socket() const { return m_socket; }

    // One service: keep-alives and time-outs, then Receive and Flush.
    void Service();
    // Reads the frame being received, no further, and hands it on once it
    // is whole: one frame a cycle. Reads nothing while ReadsPaused.
    void Receive();
    // Writes as much of the send queue as the socket takes now.
    void Flush();

    // Appends a frame to the send queue; it leaves with the next Flush.
    void QueuePacket(const QByteArray &frame);
    // Wraps the text in a text packet of the session's format and queues it;
    // nothing for a format other than 1 and 2.
    void SendText(const QString &text);
    // Queues a text packet with that payload as it stands (the compressed
    // grid).
    void SendTextPayload(const QByteArray &payload);

    // True (and the stamp remembered) when the key has no remembered stamp or
    // another one.
    bool ShouldSend(const QString &key, uint64_t stamp);
    // The same answer without remembering anything.
    bool WouldSend(const QString &key, uint64_t stamp) const;

    bool IsAccepted() const { return m_accepted; }
    // True for an event item (a lap) made after this session's first hello
    // was accepted. Of the earlier ones the interface hands only the latest
    // to a session that joins late, once.
    bool TakesEvent(uint64_t stamp) const { return m_accepted && stamp >= m_firstEventStamp; }
    int16_t TextFormat() const { return m_textFormat; }
    void SetTextFormat(int16_t format) { m_textFormat = format; }
    // Byte 5 of the publisher client's options: 0 plain, 1 compressed grid,
    // other values no grid.
    uint8_t CompressionOption() const { return m_options[5]; }
    // The ten option bytes as the client sent them.
    const uint8_t *ClientOptions() const { return m_options; }

    // The peer's IPv4 address as dotted text.
    QString GetPeerAddress() const { return m_peer; }

    bool IsDead() const { return !m_alive; }
    // The session ended at a frame header whose length it refuses (nothing
    // of that frame's payload was read).
    bool RefusedAtHeader() const { return m_refusedAtHeader; }
    void SetDead(bool dead) { m_alive = !dead; }

    // Bytes waiting to be sent.
    int64_t PendingOutput() const { return m_send.GetSize(); }
    // Bytes received and kept for the frame being read: its header and the
    // payload the session acts on.
    int64_t BufferedInput() const { return m_receive.GetSize() + m_pendingPayload.size(); }
    // The clock reading at which Service has work to do without the socket
    // telling (timers). While the reads are paused, the time-outs of what
    // the client sends are not due: what it sent is read first.
    int64_t NextDueMs() const;
    // The session handled its frame of this cycle (or read its share of a
    // payload it drops): its socket is not read until its next cycle, which
    // begins ReadsResumeInMs from now (on the interface's cycle clock).
    bool ReadsPaused() const { return ReadsResumeInMs() > 0; }
    int64_t ReadsResumeInMs() const;

    // The interface ends a live session: queues a goodbye reply with 1 and
    // writes what the socket takes at once.
    void SayGoodbye();

    // The client-type codes this kind of session serves.
    virtual bool AcceptsClientType(uint16_t code) const = 0;

protected:
    // The reaction to one received frame; the base handles hello, goodbye,
    // goodbye reply, keep-alive, text (where TakesText, once accepted) and
    // (where TakesClientOptions) client options, and ignores every other type.
    virtual void HandlePacket(int16_t type, const QByteArray &payload);
    // A text an accepted client sent, parsed. Nothing in the base.
    virtual void HandleText(const TNet_TextMessage &message) {}
    // Sessions that act on texts; the others do not even keep their bytes.
    virtual bool TakesText() const { return false; }
    // False for a text that cannot hold a command the session acts on: it is
    // not parsed.
    virtual bool MayActOnText(const QString &text) const { return true; }
    // Publisher sessions take client options.
    virtual bool TakesClientOptions() const { return false; }

    TBase_Interface &Owner() const { return m_owner; }

private:
    void HandleHello(const QByteArray &payload);
    void Reject(uint16_t reason, uint32_t port);
    // Queues a frame that ends the session, writes what the socket takes at
    // once and marks the session dead.
    void SendFinal(const QByteArray &frame);
    // Writes what the socket takes now, whether alive or not.
    void WriteWaiting();
    int64_t NowMs() const;
    // Reads paused until the next cycle, from now on the cycle clock.
    void PauseReads(int64_t cycleNow);
    // A payload length this session takes now for a frame of that type.
    bool LengthTaken(int16_t type, int32_t length) const;
    // How many bytes of such a payload the session keeps to handle it.
    int32_t KeptPayload(int16_t type, int32_t length) const;

    TBase_Interface &m_owner;
    int m_socket;
    QString m_peer;
    TMemoryBuffer m_receive;
    // The frame whose header and kept payload were taken from the buffer,
    // handled once the rest of its payload (m_skip bytes more) has been read
    // and dropped.
    bool m_pending = false;
    int16_t m_pendingType = 0;
    QByteArray m_pendingPayload;
    int64_t m_skip = 0;
    // Cycle clock reading at which the socket is read again.
    int64_t m_readsResumeMs = 0;
    TMemoryBuffer m_send;
    QHash<QString, uint64_t> m_sentStamps;
    bool m_alive = true;
    bool m_refusedAtHeader = false;
    bool m_accepted = false;
    // The stamp of the first dispatcher item made after the first accepted
    // hello.
    uint64_t m_firstEventStamp = 0;
    // Whether a whole frame came: a connection that sends none is closed
    // after HelloTimeoutMs, one that does is kept by its keep-alives alone.
    bool m_heardFrom = false;
    int16_t m_textFormat = TextFormatDefault;
    uint8_t m_options[10] = {};
    int64_t m_createdMs = 0;
    int64_t m_keepAliveSentMs = 0;
    int64_t m_keepAliveReceivedMs = 0;
    // When the send queue last shrank (or became non-empty).
    int64_t m_lastDrainMs = 0;

    static constexpr int16_t TextFormatDefault = 2;
};

class TBoard_Client final : public TBase_Client {
public:
    using TBase_Client::TBase_Client;
    bool AcceptsClientType(uint16_t code) const override { return code == 70 || code == 71; }
};

class TSignal_Client final : public TBase_Client {
public:
    using TBase_Client::TBase_Client;
    bool AcceptsClientType(uint16_t code) const override { return code == 60 || code == 61; }
};

class TVoice_Client final : public TBase_Client {
public:
    using TBase_Client::TBase_Client;
    bool AcceptsClientType(uint16_t code) const override { return code == 100 || code == 101; }
};
