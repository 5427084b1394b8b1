#pragma once
// The TCP link of the timing decoders.
//
// Connect opens a TCP connection to the entry's Address and Port (at most
// ConnectTimeoutMs). The decoder thread then runs rounds of: Poll (while on
// line), Transfer, the watchdog. Transfer waits up to IdleRoundMs for bytes,
// appends them to the receive buffer, lets the device parse it (ParseInput)
// and sends what the device queued with QueueSend.
//
// Sending: a peer that takes nothing for SendWaitMs leaves the bytes queued
// for the next transfer. Only the bytes that went out leave the send buffer:
// after a send error the rest stays queued, the socket is closed and the link
// counts as lost (IsConnected false, a line in the System log), so nothing is
// dropped silently. A peer that closes the connection loses the link the
// same way.
//
// Threads: Connect, Disconnect and SettingsChanged on the main thread; the
// rounds on the decoder thread. QueueSend from any thread. The receive buffer
// belongs to the decoder thread.

#include "common/MemoryBuffer.h"
#include "decoders/DecoderBase.h"

#include <QString>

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

protected:
    // Decoder thread, every round while on line; the base does nothing.
    virtual void Poll() {}
    // Decoder thread: parse ReceiveBuffer and consume what was dealt with.
    virtual void ParseInput() = 0;

    // One exchange: receive, parse, send.
    void Transfer();
    void RunRound() override;

    TMemoryBuffer &ReceiveBuffer() { return m_receiveBuffer; }

    // For tests of a peer that takes nothing: the send wait in ms.
    void SetSendWaitMs(int ms) { m_sendWaitMs = ms; }

private:
    void Receive();
    void Send();
    void CloseSocket();
    void LinkLost(const QString &why);

    int m_sendWaitMs = SendWaitMs;

    mutable std::mutex m_socketLock;
    int m_fd = -1;  // guarded by m_socketLock
    QString m_address = QStringLiteral("127.0.0.1");  // guarded by m_socketLock
    int m_port = 5403;                                 // guarded by m_socketLock

    TMemoryBuffer m_receiveBuffer;
    mutable std::mutex m_sendLock;
    TMemoryBuffer m_sendBuffer;  // guarded by m_sendLock
};
