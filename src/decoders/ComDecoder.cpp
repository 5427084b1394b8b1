/*
 * Opens a serial device in raw mode, watches it for bytes from the decoder thread's rounds and
 * carries reads and writes for the device classes. Connect builds the descriptor locally and
 * publishes it under m_portLock once the port is configured; RunRound then polls it and passes the
 * waiting count to DataReceived, whose handler fetches the bytes with ReadBytes. The lock is not
 * recursive, so the code leaves it before calling anything that takes it again: PortName,
 * ClosePort, the modem-line calls or a receive handler. Fatal errors from polling, reading or
 * writing end in LinkLost, which closes the port through CloseLink.
 */
#include "decoders/ComDecoder.h"

#include "decoders/DecoderConfig.h"
#include "decoders/LinkIo.h"
#include "platform/LogFile.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The termios speed of a baud rate; 0 for a rate the port cannot be set to.
speed_t SpeedOf(int baudRate) {
    struct TSpeed {
        int rate;
        speed_t speed;
    };
    static constexpr TSpeed speeds[] = {
        {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
        {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    };
    for (const TSpeed &s : speeds) {
        if (s.rate == baudRate)
            return s.speed;
    }
    return 0;
}

tcflag_t DataBitsFlag(int bits) {
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// Raw mode with the entry's framing and no flow control; false when the
// descriptor is no terminal or the rate is not supported.
bool ConfigurePort(int fd, const TDecoder &entry) {
    const speed_t speed = SpeedOf(entry.BaudRate);
    termios tio {};
    // Speed 0 is B0 to termios, a request to hang up, so an unknown rate is turned down before the
    // port is touched.
    if (speed == 0 || ::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    // The size bits are a mask and CS5 is 0 on Linux, so they must be cleared first: OR alone
    // could not select five bits.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | DataBitsFlag(entry.GetDataBits());
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (entry.Parity) {
    case TDecoderParity::None: break;
    case TDecoderParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case TDecoderParity::Even: tio.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant, and PARODD chooses which: set for mark, clear for
    // space.
    case TDecoderParity::Mark: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TDecoderParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
    }
    // The UART sends one and a half stop bits for "two" at five data bits.
    if (entry.StopBits != TDecoderStopBits::One)
        tio.c_cflag |= CSTOPB;
    // A read returns at once with what is there, even nothing; the waiting is done by poll in
    // RunRound.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0)
        return false;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Whether an error of a read or write says that the port is gone.
bool IsPortGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

} // namespace

TBase_ComDecoder::TBase_ComDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                   int16_t sourceCode)
    : TBase_Decoder(services, nameTextId, sourceCode)
{
    SetSettings(settings);
}

// The thread is stopped here and not left to the base destructor, which runs when this class's
// RunRound and port members are already gone.
TBase_ComDecoder::~TBase_ComDecoder() {
    Stop();
    ClosePort();
}

bool TBase_ComDecoder::Connect() {
    SetConnected(false);
    ClosePort();
    const QString name = Settings().SerialPortName();
    if (name.isEmpty())
        return false;
    const QByteArray path = name.toLocal8Bit();

    // Opening never waits for carrier; a port another program holds is
    // tried again until the time-out.
    QElapsedTimer timer;
    timer.start();
    int fd = -1;
    for (;;) {
        fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int error = fd < 0 ? errno : 0;
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Kept before the close, which may overwrite errno; the retry decision and the log
            // line below need the reason the lock failed.
            error = errno;
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            break;
        const bool busy = error == EBUSY || error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
        // Delay gives false on a stop request, so freeing the decoder does not sit out the
        // time-out. An error that is not busy, such as ENOENT, ends the loop on its first pass.
        if (!busy || timer.elapsed() >= ConnectTimeoutMs || !Delay(10)) {
            WriteSystemLog(QStringLiteral("ERROR: Serial port %1 could not be opened: %2")
                               .arg(name, QString::fromLocal8Bit(::strerror(error))));
            return false;
        }
    }
    if (!ConfigurePort(fd, Settings())) {
        WriteSystemLog(QStringLiteral("ERROR: Serial port %1 could not be set to %2 baud")
                           .arg(name, QString::number(Settings().BaudRate)));
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    {
        // Copied before m_portLock is taken, so that the settings lock is not nested inside it.
        // The values stored are the ones SettingsChanged compares with later.
        const TDecoder opened = Settings();
        std::lock_guard guard(m_portLock);
        m_fd = fd;
        m_openName = name;
        m_openBaudRate = opened.BaudRate;
        m_openDataBits = opened.GetDataBits();
        m_openStopBits = opened.GetStopBits();
    }
    // Takes m_portLock itself and does nothing without a descriptor, so it comes after the block
    // that stores m_fd.
    RaiseControlLines();
    SetConnected(true);
    return true;
}

bool TBase_ComDecoder::Disconnect() {
    ClosePort();
    SetConnected(false);
    return true;
}

// A closed port has an empty name, so it counts as changed whenever the entry names a port, and
// Reconnect then opens it.
bool TBase_ComDecoder::SettingsChanged() {
    const TDecoder entry = Settings();
    std::lock_guard guard(m_portLock);
    return m_openName != entry.SerialPortName() || m_openBaudRate != entry.BaudRate ||
           m_openDataBits != entry.GetDataBits() || m_openStopBits != entry.GetStopBits();
}

bool TBase_ComDecoder::IsPortOpen() const {
    std::lock_guard guard(m_portLock);
    return m_fd >= 0;
}

QString TBase_ComDecoder::PortName() const {
    std::lock_guard guard(m_portLock);
    return m_openName;
}

bool TBase_ComDecoder::SendText(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    // Characters above 0xFF lose their high byte: U+20AC goes out as AC.
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF));
    // Logged before the write, so the line appears even when the port does not take all the bytes.
    LogCommunication(bytes, lkSent, false);
    return WriteBytes(bytes.constData(), bytes.size());
}

bool TBase_ComDecoder::WriteBytes(const void *bytes, int64_t n) {
    if (n <= 0)
        return true;
    int error = 0;
    int64_t written = 0;
    {
        // Held for the whole write, so blocks from two threads do not mix; a read or a disconnect
        // may wait up to WriteTimeoutMs for it.
        std::lock_guard guard(m_portLock);
        written = WriteAllOrStop(m_fd, bytes, n, WriteTimeoutMs, StopToken(), error);
    }
    // Reported after the lock is released, since PortFailed asks for the port name and closes the
    // port, and both lock again.
    if (IsPortGone(error))
        PortFailed("write", error);
    return written == n;
}

int64_t TBase_ComDecoder::ReadBytes(void *buffer, int64_t n) {
    if (!buffer || n <= 0)
        return 0;
    ssize_t result = 0;
    int error = 0;
    {
        std::lock_guard guard(m_portLock);
        if (m_fd < 0)
            return 0;
        result = ::read(m_fd, buffer, size_t(n));
        error = result < 0 ? errno : 0;
    }
    if (IsPortGone(error))
        PortFailed("read", error);
    if (result > 0)
        NoteBytesRead();
    return result > 0 ? result : 0;
}

// The name goes into the text before LinkLost runs, because closing the port clears it.
void TBase_ComDecoder::PortFailed(const char *what, int error) {
    LinkLost(QStringLiteral("serial port %1: %2 failed: %3")
                 .arg(PortName(), QString::fromLatin1(what), QString::fromLocal8Bit(::strerror(error))));
}

// The count is an upper limit: asked for 16 with 10 waiting, it returns 10 bytes. A negative count
// gives an empty array.
QByteArray TBase_ComDecoder::ReadReceived(int count, bool log) {
    QByteArray bytes(std::max(count, 0), '\0');
    bytes.truncate(std::max<int64_t>(ReadBytes(bytes.data(), bytes.size()), 0));
    if (log && !bytes.isEmpty())
        LogCommunication(bytes, lkReceived, false);
    return bytes;
}

void TBase_ComDecoder::RaiseControlLines() {
    SetModemLines(TIOCM_DTR | TIOCM_RTS, true);
}

void TBase_ComDecoder::LowerControlLines() {
    SetModemLines(TIOCM_DTR | TIOCM_RTS, false);
}

void TBase_ComDecoder::LowerRequestToSend() {
    SetModemLines(TIOCM_RTS, false);
}

void TBase_ComDecoder::SetModemLines(int lines, bool on) {
    std::lock_guard guard(m_portLock);
    if (m_fd < 0)
        return;
    // A pseudo-terminal or a bridge without modem lines refuses: that is fine.
    (void)::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &lines);
}

void TBase_ComDecoder::RunRound() {
    int count = 0;
    QString gone;
    {
        std::unique_lock guard(m_portLock);
        const int fd = m_fd;
        if (fd < 0) {
            // Released before the idle wait, so that a Connect on another thread can store its
            // descriptor meanwhile.
            guard.unlock();
            WaitForStop(IdleRoundMs);
            return;
        }
        // A short wait under the lock: Connect and Disconnect wait at most
        // one round for it.
        pollfd watch{fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, IdleRoundMs);
        if (ready < 0 && errno != EINTR) {
            gone = QString::fromLocal8Bit(::strerror(errno));
        } else if (ready > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The line hung up or failed (an adapter unplugged, the other
            // side of a pseudo-terminal closed): the port is gone.
            gone = QStringLiteral("the line hung up");
        } else if (ready > 0 && (watch.revents & POLLIN) && ::ioctl(fd, FIONREAD, &count) != 0) {
            // Errors that do not mean a lost port only make this an empty round; the next one
            // polls again.
            const int error = errno;
            count = 0;
            if (IsPortGone(error))
                gone = QString::fromLocal8Bit(::strerror(error));
        }
    }
    if (!gone.isEmpty()) {
        LinkLost(QStringLiteral("serial port %1 lost: %2").arg(PortName(), gone));
        return;
    }
    // Called without the lock, since the handler's ReadBytes takes it. The port may have closed in
    // between, and the read then gives 0.
    if (count > 0)
        DataReceived(count);
}

void TBase_ComDecoder::ClosePort() {
    std::lock_guard guard(m_portLock);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_openName.clear();
}
