#pragma once
// A client session: one accepted TCP connection of a client interface. It
// buffers bytes both ways, cuts what it receives into frames, answers the
// hello, keeps the connection alive and sends what its interface gives it.
//
// A session lives on its interface's thread: the thread polls its socket and
// calls Service whenever the socket or a timer of the session is due. The
// socket is non-blocking; nothing here ever sleeps or waits.
//
// A session ends (IsDead) on a reject, a goodbye from either side, the peer
// closing or a socket error, keep-alive silence over 30 s, no frame at all
// within 10 s (a guard against idle sockets), a frame whose length is
// outside 0..MaxFramePayload (0..MaxPayloadBeforeHello until a hello was
// accepted) or whose hello or options are too short, or a send queue that
// grows past 1 MiB or drains nothing for 10 s.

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
    // Frames handled per session each time it is serviced: one, so that a
    // client sending much cannot hold up the other sessions or the items.
    static constexpr int MaxFramesPerService = 1;
    // The largest payload taken before a hello was accepted: enough for the
    // frames a client starts with (hello 6 bytes, options 10), so that a
    // stranger on the port cannot make the server read or parse more.
    static constexpr int32_t MaxPayloadBeforeHello = 16;

    // Takes over the accepted, non-blocking socket (closed with the session)
    // and starts the keep-alive watches.
    TBase_Client(TBase_Interface &owner, int socket);
    virtual ~TBase_Client();
    TBase_Client(const TBase_Client &) = delete;
    TBase_Client &operator=(const TBase_Client &) = delete;

    int Socket() const { return m_socket; }

    // One service: keep-alives and time-outs, then Receive and Flush.
    void Service();
    // Reads what is waiting (no further than the frame being received and a
    // chunk beyond) and handles up to MaxFramesPerService frames.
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
    void SetDead(bool dead) { m_alive = !dead; }

    // Bytes waiting to be sent.
    int64_t PendingOutput() const { return m_send.GetSize(); }
    // The clock reading at which Service has work to do without the socket
    // telling (timers, or frames already received); 0 for at once.
    int64_t NextDueMs() const;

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
    // Sessions that act on texts; the others are not even parsed.
    virtual bool TakesText() const { return false; }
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
    // The receive buffer holds a whole frame (or a header to refuse).
    bool HasWaitingFrame() const;
    // A payload length this session takes now.
    bool LengthTaken(int32_t length) const;

    TBase_Interface &m_owner;
    int m_socket;
    QString m_peer;
    TMemoryBuffer m_receive;
    TMemoryBuffer m_send;
    QHash<QString, uint64_t> m_sentStamps;
    bool m_alive = true;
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
