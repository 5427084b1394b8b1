#pragma once
// The serial link of the timing decoders: a raw termios port.
//
// Connect opens the entry's port (PortName, or ComPort n as /dev/ttyS(n-1))
// with its baud rate, data bits, parity and stop bits, without flow control
// (SWFlow and WFlow are not applied), clears both buffers and raises DTR and
// RTS. The port is opened without waiting for carrier and locked against a
// second user; a port that stays busy fails after ConnectTimeoutMs instead of
// holding up the start, and a missing port fails at once. Modem-line calls
// that the device refuses (a pseudo-terminal has no DTR) are ignored.
//
// The decoder thread waits up to IdleRoundMs per round for bytes and calls
// DataReceived with the count waiting; the device class reads them with
// ReadBytes. The base loop runs the watchdog.
//
// A port that hangs up or fails (a USB adapter unplugged, the other side of
// a pseudo-terminal closed: EIO, ENXIO, ENODEV) loses the link
// (DecoderBase.h): the port is closed, the decoder goes off line at once, and
// the decoder thread opens the same port path again once it is back.
//
// Threads: Connect on the main thread or, to open a lost link again, on the
// decoder thread; Disconnect and SettingsChanged on the main thread; reads
// on the decoder thread; writes from either. The descriptor is guarded, so a
// disconnect while the thread waits is safe.

#include "decoders/DecoderBase.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>

class TDecoder;

class TBase_ComDecoder : public TBase_Decoder {
public:
    // How long Connect tries a port that another program holds.
    static constexpr int ConnectTimeoutMs = 2000;
    // How long a write waits for the port to take the bytes.
    static constexpr int WriteTimeoutMs = 2000;

    // settings: the configured entry; the decoder keeps its own copy
    // (Settings), which the decoder manager refreshes on a restart.
    TBase_ComDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId = -1,
                     int16_t sourceCode = -1);
    ~TBase_ComDecoder() override;

    bool Connect() override;
    // Closes the port; device classes that say goodbye first override it.
    bool Disconnect() override;
    // The open port differs from the entry in its name, baud rate, data bits
    // or stop bits (parity and flow control do not count).
    bool SettingsChanged() override;

    bool IsPortOpen() const;
    // The device path of the open port; empty when closed.
    QString PortName() const;

    // The text, one byte per character (its low byte); logged as a sent line
    // when LogCommunication is on. False when not all bytes went out.
    bool SendText(const QString &text);
    // A block of bytes as it is; false when not all went out.
    bool WriteBytes(const void *bytes, int64_t n);
    // Up to n bytes of what is waiting; the count read (0 when nothing or
    // the port is closed).
    int64_t ReadBytes(void *buffer, int64_t n);
    // The receive handlers' read: up to count bytes of what is waiting,
    // written to the communication log as received text while
    // LogCommunication is on (and log is true); empty when nothing came.
    QByteArray ReadReceived(int count, bool log = true);

    // DTR and RTS on / off; a port without modem lines ignores it.
    void RaiseControlLines();
    void LowerControlLines();
    // RTS alone off (DTR stays as it is), for devices that take it as a
    // signal while DTR powers them.
    void LowerRequestToSend();

    using TBase_Decoder::DataReceived;

protected:
    // The receive handler: count bytes are waiting. Decoder thread. A device
    // class that overrides it brings the base's DataReceived() back into
    // view with "using TBase_ComDecoder::DataReceived;".
    virtual void DataReceived(int count) = 0;
    // Waits up to IdleRoundMs for bytes and hands them to DataReceived.
    void RunRound() override;
    void CloseLink() override { ClosePort(); }

private:
    void ClosePort();
    // lines: TIOCM_ bits.
    void SetModemLines(int lines, bool on);
    // The port failed with error (errno) in what: the link is lost.
    void PortFailed(const char *what, int error);

    mutable std::mutex m_portLock;
    int m_fd = -1;  // guarded by m_portLock
    // What the open port was opened with; guarded by m_portLock.
    QString m_openName;
    int m_openBaudRate = 0;
    int m_openDataBits = 0;
    int m_openStopBits = 0;
};
