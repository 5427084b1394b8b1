// The serial link of the decoders on a pseudo-terminal, and how its thread
// stops.

#include "DecoderTestKit.h"

#include "decoders/ComDecoder.h"
#include "decoders/DecoderConfig.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes a device thread collected; read from the test thread.
class TCollectedBytes {
public:
    void Add(const void *bytes, int64_t n) {
        std::lock_guard guard(m_lock);
        m_bytes.append(static_cast<const char *>(bytes), n);
    }
    QByteArray Get() const {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

private:
    mutable std::mutex m_lock;
    QByteArray m_bytes;
};

// A serial device that parses nothing: it keeps what it reads.
class TRecordingComDecoder final : public TBase_ComDecoder {
public:
    TRecordingComDecoder(const TDecoder_Services &services, const TDecoder &settings)
        : TBase_ComDecoder(services, settings, 1191, 3) {}
    ~TRecordingComDecoder() override { Stop(); }

    bool Initialize() override { return true; }
    bool SyncDecoderTime(TRaceStart) override { return true; }

    TCollectedBytes received;

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override {
        QByteArray buffer(count, '\0');
        const int64_t n = ReadBytes(buffer.data(), count);
        received.Add(buffer.constData(), n);
        DataReceived();
    }
};

QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// What arrives on fd within the time-out, at least count bytes if they come
// before the other side closes.
QByteArray ReadFrom(int fd, int count, int timeoutMs) {
    QByteArray result;
    QElapsedTimer timer;
    timer.start();
    while (result.size() < count && timer.elapsed() < timeoutMs) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, 20) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}

// ---- serial ---------------------------------------------------------------------------

// The master side of a pseudo-terminal; the decoder opens the slave path.
class TPseudoTerminal {
public:
    TPseudoTerminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~TPseudoTerminal() {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool IsOpen() const { return !m_slave.isEmpty(); }
    const QString &SlavePath() const { return m_slave; }
    void Write(const QByteArray &bytes) const {
        ASSERT_EQ(::write(m_master, bytes.constData(), bytes.size()), bytes.size());
    }
    // What arrives within the time-out, at least count bytes if they come.
    QByteArray Read(int count) const { return ReadFrom(m_master, count, 3000); }

private:
    int m_master = -1;
    QString m_slave;
};

TEST(SerialLink, ReadsAndWritesOnAPseudoTerminal) {
    TPseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    TDecoderTestServices kit;
    TDecoder entry;
    entry.PortName = terminal.SlavePath();
    entry.BaudRate = 19200;
    TRecordingComDecoder decoder(kit.Services(), entry);
    decoder.SetLogCommunication(true);

    // A pseudo-terminal has no DTR or RTS: the refusal does not fail the connect.
    ASSERT_TRUE(decoder.Connect());
    EXPECT_TRUE(decoder.IsConnected());
    EXPECT_EQ(decoder.PortName(), terminal.SlavePath());
    decoder.Resume();

    // Raw bytes, line ends and control characters pass unchanged.
    const QByteArray frame("\x01#\r\n@\x00\xff\x11\x13 end", 13);
    terminal.Write(frame.left(5));
    QThread::msleep(30);
    terminal.Write(frame.mid(5));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get().size() >= frame.size(); }));
    EXPECT_EQ(decoder.received.Get(), frame);
    EXPECT_TRUE(decoder.IsOnline());

    // Characters go out as their low byte.
    EXPECT_TRUE(decoder.SendText(QStringLiteral("#Ab\r") + QChar(0x0141)));
    EXPECT_EQ(terminal.Read(5), QByteArray("#Ab\rA"));
    const uint8_t block[] = {0x00, 0x80, 0xFF};
    EXPECT_TRUE(decoder.WriteBytes(block, 3));
    EXPECT_EQ(terminal.Read(3), QByteArray(reinterpret_cast<const char *>(block), 3));

    // The thread waits for bytes when told to stop.
    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_FALSE(decoder.IsPortOpen());
}

TEST(SerialLink, SettingsChangedOnlyForPortRateDataAndStopBits) {
    TPseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    TDecoderTestServices kit;
    TDecoder entry;
    entry.PortName = terminal.SlavePath();
    TRecordingComDecoder decoder(kit.Services(), entry);
    EXPECT_TRUE(decoder.SettingsChanged());  // nothing open yet
    ASSERT_TRUE(decoder.Connect());
    EXPECT_FALSE(decoder.SettingsChanged());

    struct TCase {
        const char *what;
        std::function<void(TDecoder &)> change;
        bool changed;
    };
    const TCase cases[] = {
        {"parity", [](TDecoder &e) { e.Parity = TDecoderParity::Even; }, false},
        {"flow", [](TDecoder &e) { e.SWFlow = e.WFlow = true; }, false},
        {"baud rate", [](TDecoder &e) { e.BaudRate = 38400; }, true},
        {"data bits", [](TDecoder &e) { e.SetDataBits(7); }, true},
        {"stop bits", [](TDecoder &e) { e.SetStopBits(2); }, true},
        {"port", [](TDecoder &e) { e.PortName = QStringLiteral("/dev/ttyUSB7"); }, true},
        {"com number without name", [](TDecoder &e) { e.PortName.clear(); }, true},
    };
    const TDecoder opened = entry;
    for (const TCase &c : cases) {
        entry = opened;
        c.change(entry);
        EXPECT_EQ(decoder.SettingsChanged(), c.changed) << c.what;
    }
    entry = opened;
}

TEST(SerialLink, UnavailablePortFailsWithinTheTimeOut) {
    TPseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    // Another program holds the port.
    const int holder = ::open(terminal.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct TCase {
        const char *what;
        QString port;
        int baudRate;
    };
    const TCase cases[] = {
        {"missing device", QStringLiteral("/dev/qor-no-such-port"), 9600},
        {"port held by another program", terminal.SlavePath(), 9600},
        {"no device name", QString(), 9600},
        {"not a serial device", QStringLiteral("/dev/null"), 9600},
    };
    for (const TCase &c : cases) {
        TDecoderTestServices kit;
        TDecoder entry;
        entry.PortName = c.port;
        if (c.port.isEmpty())
            entry.ComPort = 0;
        entry.BaudRate = c.baudRate;
        TRecordingComDecoder decoder(kit.Services(), entry);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(decoder.Connect()) << c.what;
        EXPECT_LT(timer.elapsed(), TBase_ComDecoder::ConnectTimeoutMs + 1000) << c.what;
        EXPECT_FALSE(decoder.IsConnected()) << c.what;
        EXPECT_FALSE(decoder.IsPortOpen()) << c.what;
    }
    ::close(holder);
}

} // namespace
