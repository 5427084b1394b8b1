#pragma once
// The TCP link of the timing decoders.
//
// Connect opens a TCP connection to the entry's Address and Port (at most
// ConnectTimeoutMs). The decoder thread then runs rounds of: Poll (while on
// line), Transfer, the watchdog. Transfer waits up to IdleRoundMs for bytes,
// appends at most MaxReceivePerRound of them to the receive buffer, lets the
// device parse it (ParseInput) and sends what the device queued with
// QueueSend; so a peer that floods the link cannot keep the round from
// parsing, sending or seeing a stop request, and what it sends waits in the
// socket, not in memory. A new connection starts with an empty receive
// buffer.
//
// Sending: a peer that takes nothing for SendWaitMs leaves the bytes queued
// for the next transfer. Only the bytes that went out leave the send buffer.
// Queued bytes belong to the connection they were queued for: a new
// connection starts with an empty send buffer (the device's start-up on it
// queues what it needs), so frames meant for one device never reach the
// next, nor does an old request reach a device after a reconnect.
//
// A peer that closes the connection, and a socket error or failed send, loses
// the link (DecoderBase.h): off line at once, and the decoder thread connects
// again. A peer that is gone without a word (power or cable lost) is found
// two ways: the watchdog closes a link that stays silent and connects again
// (ReopensLinkWhenSilent), and TCP keep-alive probes an idle connection so
// that a dead peer breaks it within about a minute even with the watchdog
// off (KeepAliveIdleS, KeepAliveIntervalS, KeepAliveProbes; unacknowledged
// data gives up after UnacknowledgedLimitMs).
//
// Threads: Connect on the main thread or, to open a lost link again, on the
// decoder thread; Disconnect and SettingsChanged on the main thread; the
// rounds on the decoder thread. QueueSend from any thread. The receive buffer
// belongs to the decoder thread.

#include "common/MemoryBuffer.h"
#include "decoders/DecoderBase.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class TDecoder;

class TBase_NetDecoder : public TBase_Decoder {
public:
    static constexpr int ConnectTimeoutMs = 3000;
    // How long a transfer waits for a peer that takes no data.
    static constexpr int SendWaitMs = 10000;
    // The pause before each send.
    static constexpr int SendPauseMs = 50;
    // The most bytes one round takes from the socket.
    static constexpr int64_t MaxReceivePerRound = 64 * 1024;
    // TCP keep-alive of the connection: the first probe after this much
    // idle time, then one every interval; the connection breaks when this
    // many go unanswered.
    static constexpr int KeepAliveIdleS = 20;
    static constexpr int KeepAliveIntervalS = 5;
    static constexpr int KeepAliveProbes = 4;
    // Sent bytes the peer has not acknowledged for this long break the
    // connection (keep-alive does not probe while data is in flight).
    static constexpr int UnacknowledgedLimitMs = 45000;

    // settings: the configured entry; the decoder keeps its own copy
    // (Settings), which the decoder manager refreshes on a restart.
    TBase_NetDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId = -1,
                     int16_t sourceCode = -1);
    ~TBase_NetDecoder() override;

    bool Connect() override;
    // Closes the socket; device classes that say goodbye first override it.
    bool Disconnect() override;
    // The address or the port differ from the entry's.
    bool SettingsChanged() override;

    // The address and port of the last Connect ("127.0.0.1" and 5403 before).
    QString Address() const;
    int Port() const;

    // Any thread: bytes for the next transfer, after those already queued.
    void QueueSend(const void *bytes, int64_t n);
    // Any thread: the count of bytes still to send.
    int64_t PendingSendCount() const;
    // Any thread: forgets the bytes still to send, for a device whose
    // start-up begins anew and must not hear what was meant for the link
    // before (a send under way does not take them off again).
    void DropQueuedSend();

protected:
    // Decoder thread, every round while on line; the base does nothing.
    virtual void Poll() {}
    // Decoder thread: parse ReceiveBuffer and consume what was dealt with.
    virtual void ParseInput() = 0;

    // One exchange: receive, parse, send.
    void Transfer();
    void RunRound() override;
    void CloseLink() override { CloseSocket(); }
    bool ReopensLinkWhenSilent() const override { return true; }

    TMemoryBuffer &ReceiveBuffer() { return m_receiveBuffer; }

    // For tests of a peer that takes nothing: the send wait in ms.
    void SetSendWaitMs(int ms) { m_sendWaitMs = ms; }

private:
    // Takes what arrived into the receive buffer; why the connection ended
    // when it did (empty while it stands).
    QString Receive();
    void Send();
    void CloseSocket();
    // The connection is lost: why, with the address and port.
    void ConnectionLost(const QString &why);

    int m_sendWaitMs = SendWaitMs;

    mutable std::mutex m_socketLock;
    int m_fd = -1;  // guarded by m_socketLock
    QString m_address = QStringLiteral("127.0.0.1");  // guarded by m_socketLock
    int m_port = 5403;                                 // guarded by m_socketLock
    // Counts the connections made; the receive buffer belongs to the one
    // it was filled from.
    std::atomic<uint64_t> m_connections = 0;
    uint64_t m_bufferConnection = 0;  // decoder thread

    TMemoryBuffer m_receiveBuffer;
    mutable std::mutex m_sendLock;
    TMemoryBuffer m_sendBuffer;  // guarded by m_sendLock
    // Counts the drops of the send buffer (DropQueuedSend, a new
    // connection): a send goes out and consumes only while the buffer it
    // copied stands. Lock order: m_socketLock before m_sendLock.
    uint64_t m_sendDrops = 0;  // guarded by m_sendLock
};
