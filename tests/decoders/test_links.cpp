// The links of the decoders: serial on a pseudo-terminal, TCP against a
// loopback peer, the HID-to-UART bridge against an in-memory bridge, USB
// without a device and against an in-memory one; how their threads stop; and
// how each link that drops (a peer that closes, a pseudo-terminal that goes
// away, a bridge or device unplugged) takes the decoder off line at once and
// is opened again once the device is back.

#include "DecoderTestKit.h"
#include "FakeHidBridge.h"
#include "FakeUsbBus.h"
#include "SimulatorKit.h"

#include "core/SystemMessage.h"
#include "decoders/ComDecoder.h"
#include "decoders/DecoderConfig.h"
#include "decoders/HidDecoder.h"
#include "decoders/NetDecoder.h"
#include "decoders/USBDecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

    bool Initialize() override {
        ++initializations;
        return true;
    }
    bool SyncDecoderTime(TRaceStart) override { return true; }

    TCollectedBytes received;
    std::atomic<int> initializations = 0;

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

// What a decoder reported to its status callback and how often its link came
// back; main thread.
struct TLinkEvents {
    explicit TLinkEvents(TBase_Decoder &decoder) {
        decoder.SetOnStatus([this](TBase_Decoder &, bool online) { statuses.push_back(online); });
        decoder.SetOnLinkRestored([this](TBase_Decoder &) { ++restored; });
    }
    bool LastStatus() const { return !statuses.empty() && statuses.back(); }
    std::vector<bool> statuses;
    int restored = 0;
};

// The texts of the messages posted so far.
std::vector<QString> Posted(const TDecoderTestServices &kit) {
    std::vector<QString> texts;
    for (const auto &post : kit.messages.posts)
        texts.push_back(post.text);
    return texts;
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
    // What arrives within the hang guard, at least count bytes if they come.
    QByteArray Read(int count) const { return ReadFrom(m_master, count, HangGuardMs); }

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
    ExpectStopsPromptly(decoder);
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
    // The decoder compares its own copy of the entry, which the manager
    // refreshes on a restart.
    for (const TCase &c : cases) {
        entry = opened;
        c.change(entry);
        decoder.SetSettings(entry);
        EXPECT_EQ(decoder.SettingsChanged(), c.changed) << c.what;
    }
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
        // A port held by another program is given up after the time-out,
        // not waited for.
        {
            THangWatchdog watchdog(std::string("Connect: ") + c.what);
            EXPECT_FALSE(decoder.Connect()) << c.what;
        }
        EXPECT_FALSE(decoder.IsConnected()) << c.what;
        EXPECT_FALSE(decoder.IsPortOpen()) << c.what;
    }
    ::close(holder);
}

// The device is unplugged and plugged in again at the same path (a
// symbolic link that follows a new pseudo-terminal): the port hangs up, the
// decoder goes off line at once with one message, and it opens the same path
// again once the device is back, runs the start-up again and reads on.
TEST(SerialLink, PortThatGoesAwayIsOpenedAgainAtTheSamePath) {
    TPtySimulator device;
    ASSERT_TRUE(device.IsOpen());
    TDecoderTestServices kit;
    TDecoder entry;
    entry.PortName = device.LinkPath();
    TRecordingComDecoder decoder(kit.Services(), entry);
    TLinkEvents events(decoder);
    decoder.SetWatchdogEnabled(false);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    ASSERT_TRUE(device.Play("before"));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "before"; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));

    ASSERT_TRUE(device.Unplug());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !events.LastStatus(); }));
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_FALSE(decoder.IsPortOpen());
    EXPECT_TRUE(decoder.IsLinkDown());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(kit), std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost")});

    // While it is away, the tries fail and say nothing more.
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() > 4 * TBase_Decoder::FirstRetryPauseMs; }));
    EXPECT_TRUE(decoder.IsLinkDown());
    EXPECT_EQ(kit.messages.posts.size(), 1u);

    ASSERT_TRUE(device.Plug());
    ASSERT_TRUE(kit.StepClockUntil([&] { return events.restored == 1; }));
    EXPECT_EQ(decoder.PortName(), device.LinkPath());
    EXPECT_EQ(decoder.initializations, 2);
    ASSERT_TRUE(device.Play("after"));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "beforeafter"; }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    EXPECT_EQ(Posted(kit),
              (std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost"), QStringLiteral("Link to 'AMBrc3' back")}));
    ExpectStopsPromptly(decoder);
}

// ---- TCP ------------------------------------------------------------------------------

// A TCP device that parses nothing: it keeps and consumes what arrives.
class TRecordingNetDecoder final : public TBase_NetDecoder {
public:
    TRecordingNetDecoder(const TDecoder_Services &services, const TDecoder &settings)
        : TBase_NetDecoder(services, settings, 1191, 3) {}
    ~TRecordingNetDecoder() override { Stop(); }

    bool Initialize() override {
        ++initializations;
        return true;
    }
    bool SyncDecoderTime(TRaceStart) override { return true; }
    using TBase_NetDecoder::SetSendWaitMs;

    TCollectedBytes received;
    std::atomic<int> initializations = 0;
    // The most bytes one round handed to the parser.
    std::atomic<int64_t> largestRound = 0;
    // While holdClose is set, closing the link waits (closing says so)
    // until it is cleared, at most the hang guard: a take-down of the link
    // held at a chosen moment.
    std::atomic<bool> holdClose = false;
    std::atomic<bool> closing = false;

protected:
    void CloseLink() override {
        if (holdClose.load()) {
            closing = true;
            QElapsedTimer held;
            held.start();
            while (holdClose.load() && held.elapsed() < HangGuardMs)
                QThread::msleep(1);
        }
        TBase_NetDecoder::CloseLink();
    }
    void ParseInput() override {
        TMemoryBuffer &buffer = ReceiveBuffer();
        if (buffer.GetSize() == 0)
            return;
        largestRound = std::max(largestRound.load(), buffer.GetSize());
        received.Add(buffer.GetPointer(0), buffer.GetSize());
        buffer.Consume(buffer.GetSize());
        DataReceived();
    }
};

// A loopback peer on 127.0.0.1 that accepts one connection.
class TLoopbackPeer {
public:
    TLoopbackPeer() { m_listener = ListenOnLoopback(m_port); }
    ~TLoopbackPeer() {
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    int Port() const { return m_port; }
    // Takes the next connection (an earlier one is closed), waiting up to
    // the hang guard; the main thread's events run meanwhile.
    bool Accept(int receiveBufferBytes = 0) {
        pollfd watch{m_listener, POLLIN, 0};
        if (!TDecoderTestServices::PumpUntil([&] { return ::poll(&watch, 1, 5) > 0; }))
            return false;
        Close();
        m_peer = ::accept(m_listener, nullptr, nullptr);
        if (receiveBufferBytes > 0)
            ::setsockopt(m_peer, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        return m_peer >= 0;
    }
    void Write(const QByteArray &bytes) const {
        ASSERT_EQ(::send(m_peer, bytes.constData(), bytes.size(), MSG_NOSIGNAL), bytes.size());
    }
    QByteArray Read(int count, int timeoutMs = HangGuardMs) const { return ReadFrom(m_peer, count, timeoutMs); }
    int Descriptor() const { return m_peer; }
    // Closes the connection in order, as a device that restarts does.
    void Close() {
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
    }
    // Closes with a reset, as a crashed peer does.
    void Abort() {
        linger hard{1, 0};
        ::setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(m_peer);
        m_peer = -1;
    }

private:
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
};

class NetLinkTest : public ::testing::Test {
protected:
    NetLinkTest() {
        entry.SetAddress(QStringLiteral("127.0.0.1"));
        entry.Port = peer.Port();
    }

    TLoopbackPeer peer;
    TDecoderTestServices kit;
    TDecoder entry;
};

TEST_F(NetLinkTest, ReceivesFragmentedDataAndSendsWhatIsQueued) {
    ASSERT_GT(peer.Port(), 0);
    TRecordingNetDecoder decoder(kit.Services(), entry);
    decoder.SetLogCommunication(true);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(decoder.Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(decoder.Port(), peer.Port());
    EXPECT_FALSE(decoder.SettingsChanged());
    decoder.Resume();

    // A record arrives in pieces, some single bytes, across several rounds.
    const QByteArray stream = Pattern(3000);
    const int cuts[] = {1, 2, 7, 700, 701, 1500, 2999, 3000};
    int from = 0;
    for (const int to : cuts) {
        peer.Write(stream.mid(from, to - from));
        from = to;
        QThread::msleep(15);
    }
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get().size() >= stream.size(); }));
    EXPECT_EQ(decoder.received.Get(), stream);
    EXPECT_TRUE(decoder.IsOnline());

    const QByteArray first("\x02request\x03", 9);
    const QByteArray second(1, '\0');
    decoder.QueueSend(first.constData(), first.size());
    decoder.QueueSend(second.constData(), second.size());
    EXPECT_EQ(peer.Read(first.size() + second.size()), first + second);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.PendingSendCount() == 0; }));

    ExpectStopsPromptly(decoder);
}

TEST_F(NetLinkTest, PeerThatDoesNotReadKeepsTheBytesQueued) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    decoder.SetSendWaitMs(150);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    decoder.Resume();

    // Far more than the socket buffers of both sides hold while the peer
    // reads nothing.
    const QByteArray data = Pattern(16 * 1024 * 1024);
    decoder.QueueSend(data.constData(), data.size());

    // The buffers fill; then transfers give up waiting, one after another:
    // the rest stays queued and the link stays up.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.PendingSendCount() < data.size(); }));
    TDecoderTestServices::PumpUntil([] { return false; }, 4 * 150);
    const int64_t pending = decoder.PendingSendCount();
    EXPECT_GT(pending, 0);
    EXPECT_TRUE(decoder.IsConnected());
    EXPECT_FALSE(decoder.IsLinkDown());

    // Once the peer reads, every byte arrives, in order.
    EXPECT_EQ(peer.Read(data.size()), data);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.PendingSendCount() == 0; }));
    ExpectStopsPromptly(decoder);
}

TEST_F(NetLinkTest, StopsWhileASendWaitsForThePeer) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    decoder.SetSendWaitMs(10 * HangGuardMs);  // a wait that the stop alone ends
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept(4096));
    decoder.Resume();
    const QByteArray data = Pattern(16 * 1024 * 1024);
    decoder.QueueSend(data.constData(), data.size());
    // The thread is (soon) inside the send, waiting for the peer.
    TDecoderTestServices::PumpUntil([] { return false; }, 300);
    ASSERT_GT(decoder.PendingSendCount(), 0);
    ExpectStopsPromptly(decoder);
}

TEST_F(NetLinkTest, LostPeerKeepsTheQueuedBytesAndReportsTheLink) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    decoder.Resume();
    peer.Abort();

    const QByteArray frame("heat start");
    decoder.QueueSend(frame.constData(), frame.size());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsConnected(); }));
    EXPECT_EQ(decoder.PendingSendCount(), frame.size());
    ExpectStopsPromptly(decoder);
}

// Bytes queued for one connection never go out on the next: a reconnect to
// another device from the main thread, right after a frame was queued (the
// decoder thread holds it through the pause before a send), leaves the new
// device with only what was queued for it.
TEST_F(NetLinkTest, QueuedBytesNeverReachTheDeviceOfTheNextConnection) {
    TLoopbackPeer other;
    ASSERT_GT(other.Port(), 0);
    TRecordingNetDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    decoder.Resume();

    const QByteArray stale("meant for the first device");
    decoder.QueueSend(stale.constData(), stale.size());
    TDecoder moved = entry;
    moved.Port = other.Port();
    decoder.SetSettings(moved);
    ASSERT_TRUE(decoder.Reconnect());
    ASSERT_TRUE(other.Accept());
    EXPECT_EQ(decoder.Port(), other.Port());

    const QByteArray fresh("meant for the second device");
    decoder.QueueSend(fresh.constData(), fresh.size());
    EXPECT_EQ(other.Read(fresh.size()), fresh);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.PendingSendCount() == 0; }));
    ExpectStopsPromptly(decoder);
}

// A device that closes the connection (it restarts), with the watchdog off
// so that nothing else would notice: off line at once with one message; the
// decoder connects again after the first pause, runs the start-up again and
// takes data on the new connection.
TEST_F(NetLinkTest, PeerThatClosesIsOffLineAtOnceAndConnectedAgain) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    TLinkEvents events(decoder);
    decoder.SetWatchdogEnabled(false);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    peer.Write("one");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "one"; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));

    // What the device sent before it closed is still taken.
    peer.Write("two");
    peer.Close();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !events.LastStatus(); }));
    EXPECT_EQ(decoder.received.Get(), "onetwo");
    EXPECT_FALSE(decoder.IsConnected());
    EXPECT_TRUE(decoder.IsLinkDown());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(kit), std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost")});
    EXPECT_EQ(decoder.NextLinkTryMs(), kit.clock.NowMs() + TBase_Decoder::FirstRetryPauseMs);

    // No try before the pause is over.
    TDecoderTestServices::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(decoder.IsLinkDown());

    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.restored == 1; }));
    EXPECT_TRUE(decoder.IsConnected());
    EXPECT_EQ(decoder.initializations, 2);
    peer.Write("three");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "onetwothree"; }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    EXPECT_EQ(Posted(kit),
              (std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost"), QStringLiteral("Link to 'AMBrc3' back")}));
    ExpectStopsPromptly(decoder);
}

// The link is opened again, and before the main thread gets to start the
// device on it, the watchdog of the decoder thread is taking the silent link
// down: the device is not started on a link that is going down, and its
// return is not reported.
TEST_F(NetLinkTest, ALinkBeingTakenDownIsNotStartedAsRestored) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    TLinkEvents events(decoder);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    peer.Write("one");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    peer.Close();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsLinkDown() && !kit.messages.posts.empty(); }));

    // Waits without running the main thread's events, so that the start-up
    // on the link opened again stays queued there.
    const auto waitOffMainThread = [](const std::function<bool()> &condition) {
        QElapsedTimer waited;
        waited.start();
        while (!condition() && waited.elapsed() < HangGuardMs)
            QThread::msleep(1);
        return condition();
    };
    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(waitOffMainThread([&] { return !decoder.IsLinkDown(); }));
    decoder.holdClose = true;
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs);
    ASSERT_TRUE(waitOffMainThread([&] { return decoder.closing.load(); }));
    {
        // The take-down goes on a little later, from another thread.
        TScopedThread release([&] {
            QThread::msleep(200);
            decoder.holdClose = false;
        }, [&] { decoder.holdClose = false; });
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.holdClose.load(); }));
    }
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsLinkDown(); }));
    TDecoderTestServices::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(decoder.initializations, 1);
    EXPECT_EQ(events.restored, 0);
    for (const QString &text : Posted(kit))
        EXPECT_NE(text, QStringLiteral("Link to 'AMBrc3' back"));
    ExpectStopsPromptly(decoder);
}

// The descriptor of this process's TCP connection whose far end is the
// loopback port; -1 when there is none.
int ConnectionToPort(int port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

// A device that loses its power or its cable leaves no one to close the
// connection: the decoder's socket probes an idle connection with TCP
// keep-alive and gives up on unacknowledged data, so that a dead peer breaks
// the connection within about a minute, watchdog or not.
TEST_F(NetLinkTest, ConnectionFindsADeadPeerWithinAboutAMinute) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    const int fd = ConnectionToPort(peer.Port());
    ASSERT_GE(fd, 0);
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0) << name;
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    EXPECT_GT(interval, 0);
    EXPECT_GT(probes, 0);
    EXPECT_LE(idle + interval * probes, 60);
    const int unacknowledgedMs = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(unacknowledgedMs, 0);
    EXPECT_LE(unacknowledgedMs, 60000);
    ExpectStopsPromptly(decoder);
}

// A device that falls silent without closing (its power or its cable lost):
// after the watchdog's silence the decoder is off line with the watchdog's
// message and closes the connection itself, connects again after the first
// pause and runs the start-up again; the device's first data on the new
// connection brings it back on line with one message.
TEST_F(NetLinkTest, SilentPeerIsClosedAndConnectedAgain) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    TLinkEvents events(decoder);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    peer.Write("one");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));

    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsLinkDown(); }));
    EXPECT_FALSE(decoder.IsConnected());
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return !events.LastStatus(); }));
    // The decoder closed its end: the device's side reads the end.
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] {
        char byte = 0;
        return ::recv(peer.Descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(kit), std::vector<QString>{QStringLiteral("No data from 'AMBrc3'")});
    EXPECT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return decoder.NextLinkTryMs() == kit.clock.NowMs() + TBase_Decoder::FirstRetryPauseMs; }));

    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.restored == 1; }));
    EXPECT_EQ(decoder.initializations, 2);
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_EQ(kit.messages.posts.size(), 1u);
    peer.Write("two");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "onetwo"; }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.messages.posts.size() >= 2; }));
    peer.Write("three");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "onetwothree"; }));
    EXPECT_EQ(Posted(kit),
              (std::vector<QString>{QStringLiteral("No data from 'AMBrc3'"), QStringLiteral("Link to 'AMBrc3' back")}));
    EXPECT_EQ(kit.messages.posts[1].kind, smInformation);
    ExpectStopsPromptly(decoder);
}

// The notices on the main window say what the status bar says: the notice
// of a lost link goes once the notice of its return shows, and so does the
// notice of a silence.
TEST_F(NetLinkTest, NoticesOnScreenAgreeWithTheStatusAfterALossAndASilence) {
    QWidget host;
    host.resize(800, 600);
    host.show();
    TCore_SystemMessage display(&host, &kit.texts);
    TDecoder_Services services = kit.Services();
    services.SystemMessages = &display;
    TRecordingNetDecoder decoder(services, entry);
    TLinkEvents events(decoder);
    // The texts of the notices on screen that are not on their way out,
    // after the display took what was posted.
    const auto shown = [&] {
        display.ShowPending();
        std::vector<QString> texts;
        for (const auto &message : display.Messages())
            if (!message->IsClosing() && !message->IsClosed())
                texts.push_back(message->Text());
        return texts;
    };
    const auto posted = [&] { return TDecoderTestServices::PumpUntil([&] { return display.WaitingCount() > 0; }); };
    const std::vector<QString> lost{QStringLiteral("Link to 'AMBrc3' lost")};
    const std::vector<QString> back{QStringLiteral("Link to 'AMBrc3' back")};
    const std::vector<QString> silent{QStringLiteral("No data from 'AMBrc3'")};

    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    peer.Write("one");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    EXPECT_TRUE(shown().empty());

    // The device restarts: off line, and the loss on screen.
    peer.Close();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !events.LastStatus(); }));
    ASSERT_TRUE(posted());
    EXPECT_EQ(shown(), lost);

    // It is back: on line, and only its return on screen.
    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.restored == 1; }));
    peer.Write("two");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    EXPECT_EQ(shown(), back);
    // The loss slides away and is freed.
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return shown() == back && display.Messages().size() == 1; }));

    // A silence: off line, and the silence in place of the return.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsLinkDown() && !events.LastStatus(); }));
    ASSERT_TRUE(posted());
    EXPECT_EQ(shown(), silent);

    // The device speaks again on the connection opened again.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return decoder.NextLinkTryMs() == kit.clock.NowMs() + TBase_Decoder::FirstRetryPauseMs; }));
    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.restored == 2; }));
    peer.Write("three");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    ASSERT_TRUE(posted());
    EXPECT_EQ(shown(), back);
    ExpectStopsPromptly(decoder);
}

// A peer that sends without pause: each round takes at most its share from
// the socket, so the parser runs and queued frames go out during the flood,
// and the decoder stops when told.
TEST_F(NetLinkTest, FloodingPeerDoesNotStallTheDecoder) {
    TRecordingNetDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(peer.Accept());
    const QByteArray flood = Pattern(1024 * 1024);
    std::atomic<bool> stopFlood = false;
    std::atomic<int64_t> flooded = 0;
    const int fd = peer.Descriptor();
    TScopedThread sender(
        [&] {
            // The pattern again and again, each byte once.
            qsizetype at = 0;
            while (!stopFlood) {
                const ssize_t n =
                    ::send(fd, flood.constData() + at, size_t(flood.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    flooded += n;
                    at = (at + n) % flood.size();
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    break;
                } else {
                    pollfd watch{fd, POLLOUT, 0};
                    ::poll(&watch, 1, 5);
                }
            }
        },
        [&] { stopFlood = true; });
    // The socket buffers fill before the decoder reads.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return flooded.load() >= 4 * TBase_NetDecoder::MaxReceivePerRound; }));
    decoder.Resume();

    const QByteArray request("heat start");
    decoder.QueueSend(request.constData(), request.size());
    EXPECT_EQ(peer.Read(request.size()), request);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get().size() >= 8 * flood.size(); }));
    EXPECT_LE(decoder.largestRound.load(), TBase_NetDecoder::MaxReceivePerRound);
    ExpectStopsPromptly(decoder);
    stopFlood = true;
    sender.Join();
    // Every byte arrived once, in order.
    const QByteArray got = decoder.received.Get();
    for (qsizetype from = 0; from < got.size(); from += flood.size())
        ASSERT_EQ(got.mid(from, flood.size()), flood.left(got.size() - from)) << from;
}

TEST(NetLink, ConnectFailsWithoutAPeer) {
    int closedPort = 0;
    {
        TLoopbackPeer gone;  // listens no more once the block ends
        closedPort = gone.Port();
    }
    TDecoderTestServices kit;
    TDecoder entry;
    entry.Port = closedPort;
    TRecordingNetDecoder decoder(kit.Services(), entry);
    EXPECT_TRUE(decoder.SettingsChanged());  // never connected: the start values
    EXPECT_FALSE(decoder.Connect());
    EXPECT_FALSE(decoder.IsConnected());
    EXPECT_FALSE(decoder.SettingsChanged());  // the connect took the entry's address and port
    decoder.Resume();
    ExpectStopsPromptly(decoder);
}

// ---- HID-to-UART bridge ---------------------------------------------------------------

// A bridge device that parses nothing: it keeps and consumes what arrives.
class TRecordingHidDecoder final : public TBase_HidDecoder {
public:
    TRecordingHidDecoder(const TDecoder_Services &services, std::shared_ptr<TFakeBridge> bridge)
        : TBase_HidDecoder(services, std::make_unique<TFakeHidBus>(std::move(bridge)), 1191, 4) {}
    ~TRecordingHidDecoder() override { Stop(); }

    bool Connect() override {
        SetConnected(OpenDevice());
        return IsConnected();
    }
    bool Disconnect() override { return CloseDevice(); }
    bool Initialize() override {
        ++initializations;
        return true;
    }
    bool SyncDecoderTime(TRaceStart) override { return true; }

    TCollectedBytes received;
    std::atomic<int> parses = 0;
    std::atomic<int> initializations = 0;

protected:
    void RunRound() override { ReadDevice(); }
    void ParseBuffer() override {
        ++parses;
        TByteBuffer &buffer = ReceiveBuffer();
        QByteArray bytes(int(buffer.Count()), '\0');
        if (buffer.CopyTo(bytes.data(), buffer.Count()))
            received.Add(bytes.constData(), bytes.size());
        buffer.Consume(buffer.Count());
        DataReceived();
    }
};

TEST(HidLink, OpensOnlyASingleBridgeAndRunsItAt38400Baud) {
    struct TCase {
        const char *what;
        int attached;
        uint32_t baudRate;
        bool opens;
        int configWrites;
    };
    const TCase cases[] = {
        {"no bridge", 0, 9600, false, 0},
        {"two bridges of the same ids", 2, 9600, false, 0},
        {"one bridge at another rate", 1, 9600, true, 1},
        {"one bridge already at 38400", 1, 38400, true, 0},
    };
    for (const TCase &c : cases) {
        TDecoderTestServices kit;
        auto bridge = std::make_shared<TFakeBridge>();
        bridge->attached = c.attached;
        bridge->config.BaudRate = c.baudRate;
        TRecordingHidDecoder decoder(kit.Services(), bridge);
        EXPECT_EQ(decoder.Connect(), c.opens) << c.what;
        EXPECT_EQ(decoder.IsDeviceOpen(), c.opens) << c.what;
        EXPECT_EQ(bridge->configWrites, c.configWrites) << c.what;
        if (!c.opens)
            continue;
        EXPECT_TRUE(bridge->enabled) << c.what;
        EXPECT_EQ(decoder.UartConfig().BaudRate, c.baudRate) << c.what;
        // Only the rate changes; the rest stays as the bridge had it.
        EXPECT_EQ(bridge->config.BaudRate, 38400u) << c.what;
        EXPECT_EQ(bridge->config.DataBits, 2) << c.what;
        EXPECT_EQ(bridge->config.Parity, 2) << c.what;
        EXPECT_EQ(bridge->config.StopBits, 1) << c.what;
        EXPECT_EQ(bridge->config.FlowControl, 1) << c.what;
        EXPECT_TRUE(decoder.CloseDevice());
        EXPECT_FALSE(decoder.IsDeviceOpen());
    }
}

TEST(HidLink, MovesBytesThroughDataReports) {
    TDecoderTestServices kit;
    auto bridge = std::make_shared<TFakeBridge>();
    TRecordingHidDecoder decoder(kit.Services(), bridge);
    decoder.SetLogCommunication(true);
    ASSERT_TRUE(decoder.Connect());
    decoder.Resume();

    // Reports larger than a read and single bytes: every byte arrives once, in order.
    const QByteArray stream = Pattern(300);
    bridge->Receive(stream, {1, 63, 10, 4, 5});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get().size() >= stream.size(); }));
    EXPECT_EQ(decoder.received.Get(), stream);
    EXPECT_TRUE(decoder.IsOnline());

    // A block goes out in data reports of at most 63 bytes.
    const QByteArray block = Pattern(200);
    EXPECT_TRUE(decoder.WriteDevice(reinterpret_cast<const uint8_t *>(block.constData()), int(block.size())));
    {
        std::lock_guard guard(bridge->lock);
        EXPECT_EQ(bridge->uartOut, block);
        EXPECT_EQ(bridge->outputReportSizes, (std::vector<int>{63, 63, 63, 11}));
    }

    ExpectStopsPromptly(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_FALSE(decoder.WriteDevice(reinterpret_cast<const uint8_t *>(block.constData()), 1));
}

// The device is pulled out and put back: off line at once with one message,
// opened again once it is back, and the start-up runs again. `send` plays
// bytes from the device.
template <typename TDevice, typename TDecoder>
void UnplugAndPlugBackIn(TDecoderTestServices &kit, TDecoder &decoder, TDevice &device,
                         const std::function<void(const char *)> &send) {
    TLinkEvents events(decoder);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(decoder.Initialize());
    decoder.Resume();
    send("one");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "one"; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));

    device.Unplug();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !events.LastStatus(); }));
    EXPECT_FALSE(decoder.IsDeviceOpen());
    EXPECT_TRUE(decoder.IsLinkDown());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(kit), std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost")});
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() > 4 * TBase_Decoder::FirstRetryPauseMs; }));
    EXPECT_TRUE(decoder.IsLinkDown());

    device.PlugIn();
    ASSERT_TRUE(kit.StepClockUntil([&] { return events.restored == 1; }));
    EXPECT_EQ(decoder.initializations, 2);
    {
        std::lock_guard guard(device.lock);
        EXPECT_EQ(device.opens, 2);
    }
    send("two");
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.received.Get() == "onetwo"; }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return events.LastStatus(); }));
    EXPECT_EQ(kit.messages.posts.size(), 2u);
    ExpectStopsPromptly(decoder);
}

TEST(HidLink, UnpluggedBridgeGoesOffLineAndIsOpenedAgain) {
    TDecoderTestServices kit;
    auto bridge = std::make_shared<TFakeBridge>();
    TRecordingHidDecoder decoder(kit.Services(), bridge);
    UnplugAndPlugBackIn(kit, decoder, *bridge, [&](const char *bytes) { bridge->Receive(bytes, {3}); });
}

// ---- USB ------------------------------------------------------------------------------

class TRecordingUsbDecoder final : public TBase_USBDecoder {
public:
    TRecordingUsbDecoder(const TDecoder_Services &services, const TDecoder &settings,
                         std::unique_ptr<IUsbBus> bus = nullptr)
        : TBase_USBDecoder(services, settings, 1191, 1, std::move(bus)) {}
    ~TRecordingUsbDecoder() override { Stop(); }

    bool Connect() override {
        SetConnected(OpenDevice());
        return IsConnected();
    }
    bool Disconnect() override {
        CloseDevice();
        return true;
    }
    bool Initialize() override {
        ++initializations;
        return true;
    }
    bool SyncDecoderTime(TRaceStart) override { return true; }

    TCollectedBytes received;
    std::atomic<int> initializations = 0;

protected:
    void RunRound() override {
        const QByteArray bytes = ReadDevice();
        if (bytes.isEmpty())
            return;
        received.Add(bytes.constData(), bytes.size());
        DataReceived();
    }
};

TEST(UsbLink, UnpluggedDeviceGoesOffLineAndIsOpenedAgain) {
    TDecoderTestServices kit;
    auto device = std::make_shared<TFakeUsbState>();
    TDecoder entry;
    entry.UsbVendorId = 0x1234;
    entry.UsbProductId = 0x5678;
    TRecordingUsbDecoder decoder(kit.Services(), entry, std::make_unique<TFakeUsbBus>(device));
    UnplugAndPlugBackIn(kit, decoder, *device, [&](const char *bytes) { device->Play(bytes); });
}

TEST(UsbLink, DeviceNotConfiguredOrAbsentDoesNotOpen) {
    struct TCase {
        const char *what;
        int vendorId;
        int productId;
    };
    // Ids no device has (0xFFFF is reserved).
    const TCase cases[] = {{"no ids", 0, 0}, {"no product id", 0x1234, 0}, {"absent device", 0xFFFF, 0xFFFE}};
    for (const TCase &c : cases) {
        TDecoderTestServices kit;
        TDecoder entry;
        entry.UsbVendorId = c.vendorId;
        entry.UsbProductId = c.productId;
        TRecordingUsbDecoder decoder(kit.Services(), entry);
        EXPECT_FALSE(decoder.Connect()) << c.what;
        EXPECT_FALSE(decoder.IsDeviceOpen()) << c.what;
        EXPECT_TRUE(decoder.ReadDevice().isEmpty()) << c.what;
        EXPECT_FALSE(decoder.WriteDevice(QByteArray("x"))) << c.what;
        // Its thread, with nothing to read, still stops when told.
        decoder.Resume();
        QThread::msleep(20);
        ExpectStopsPromptly(decoder);
    }
}

} // namespace
