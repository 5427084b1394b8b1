// The decoder infrastructure end to end: the decoder manager starts a device
// class on a real link (a pseudo-terminal, a TCP connection on 127.0.0.1),
// the simulated device answers the handshake and plays passings, and the
// passings reach the race engine on the main thread in the order they were
// sent. Silence takes the decoder off line on the stepped clock, data brings
// it back (over TCP on a new connection: a silent peer may be gone for
// good), and freeing the decoder in the middle of a burst of passings
// returns at once. A device that is killed and started again, or one that
// appears only after the program started, is connected (again) on its own:
// off line with one message meanwhile, then its start-up, and every passing
// it sends afterwards is counted.

#include "decoders/ComDecoder.h"
#include "decoders/DecoderManager.h"
#include "decoders/NetDecoder.h"

#include "AmbRc3Simulator.h"
#include "DecoderTestKit.h"
#include "SimulatorKit.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace {

// The test device's protocol: the decoder greets with "HELLO", the device
// answers "READY"; a passing is a line "P<transponder>;<decoder time>",
// "S" is a status line; every line ends with CR LF. Text in front of a line
// start ("P", "S" or "READY") is skipped.
class TLineProtocol {
public:
    static QByteArray Greeting() { return QByteArrayLiteral("HELLO\r\n"); }
    static QByteArray Ready() { return QByteArrayLiteral("READY\r\n"); }
    static QByteArray Passing(int transponder, int64_t decoderTime) {
        return "P" + QByteArray::number(transponder) + ";" + QByteArray::number(decoderTime) + "\r\n";
    }

    // Every complete line of the buffer, taken out of it: the passings in
    // order; status and answer lines only count as data.
    struct TResult {
        std::vector<TDecoder_Passing> passings;
        bool data = false;
    };
    static TResult Take(QByteArray &buffer) {
        TResult result;
        for (qsizetype end = buffer.indexOf("\r\n"); end >= 0; end = buffer.indexOf("\r\n")) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            const qsizetype start = StartOf(line);
            if (start < 0)
                continue;
            const QByteArray body = line.mid(start);
            if (body.startsWith('P')) {
                const QList<QByteArray> fields = body.mid(1).split(';');
                bool numberOk = false;
                bool timeOk = false;
                TDecoder_Passing passing;
                passing.TxNr = QString::number(fields.value(0).toInt(&numberOk));
                passing.DecoderTime = fields.value(1).toLongLong(&timeOk);
                if (fields.size() != 2 || !numberOk || !timeOk)
                    continue;
                result.passings.push_back(passing);
            }
            result.data = true;
        }
        return result;
    }

private:
    static qsizetype StartOf(const QByteArray &line) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i] == 'P' || line[i] == 'S' || line.mid(i).startsWith("READY"))
                return i;
        }
        return -1;
    }
};

// What both test devices do with the lines they took.
template <class TLink>
class TLineDevice : public TLink {
public:
    TLineDevice(const TDecoder_Services &services) : TLink(services, TDecoder(), NameTextId, SourceCode) {}

    static constexpr int NameTextId = 1191;
    static constexpr int16_t SourceCode = 3;

    bool SyncDecoderTime(TRaceStart) override { return true; }

protected:
    // Decoder thread: the lines of the buffer become data and passings.
    void Deliver(QByteArray &buffer) {
        TLineProtocol::TResult lines = TLineProtocol::Take(buffer);
        if (lines.data)
            TBase_Decoder::DataReceived();
        for (TDecoder_Passing &passing : lines.passings) {
            if (!this->HandOverPassing(std::move(passing)))
                return;
        }
    }
};

class TLineComDecoder final : public TLineDevice<TBase_ComDecoder> {
public:
    using TLineDevice::TLineDevice;
    ~TLineComDecoder() override { Stop(); }

    bool Initialize() override {
        Resume();
        return SendText(QString::fromLatin1(TLineProtocol::Greeting()));
    }

protected:
    using TBase_ComDecoder::DataReceived;
    void DataReceived(int count) override {
        QByteArray bytes(count, '\0');
        bytes.truncate(ReadBytes(bytes.data(), count));
        m_buffer += bytes;
        Deliver(m_buffer);
    }

private:
    QByteArray m_buffer;
};

class TLineNetDecoder final : public TLineDevice<TBase_NetDecoder> {
public:
    using TLineDevice::TLineDevice;
    ~TLineNetDecoder() override { Stop(); }

    bool Initialize() override {
        const QByteArray greeting = TLineProtocol::Greeting();
        QueueSend(greeting.constData(), greeting.size());
        Resume();
        return true;
    }

protected:
    void ParseInput() override {
        TMemoryBuffer &input = ReceiveBuffer();
        if (input.GetSize() == 0)
            return;
        m_buffer.append(reinterpret_cast<const char *>(input.GetPointer(0)), input.GetSize());
        input.Consume(input.GetSize());
        Deliver(m_buffer);
    }

private:
    QByteArray m_buffer;
};

class TLineFactory final : public IDecoder_Factory {
public:
    std::unique_ptr<TBase_Decoder> CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                 const TDecoder_Services &services) override {
        if (decoderType != DecoderKind::kAMBrc3)
            return nullptr;
        if (interfaceType == DecoderLink::kSerial)
            return std::make_unique<TLineComDecoder>(services);
        if (interfaceType == DecoderLink::kTcp)
            return std::make_unique<TLineNetDecoder>(services);
        return nullptr;
    }
};

// The manager runs the test device on the link of the parameter against
// the simulator of that link.
class EndToEndTest : public ::testing::TestWithParam<uint8_t> {
protected:
    EndToEndTest() {
        manager = MakeDecoderManager(kit, status, DecoderKind::kAMBrc3, GetParam(), std::make_unique<TLineFactory>());
        TDecoder &entry = ActiveEntry(*manager);
        entry.WatchDog = true;
        entry.BaudRate = 38400;
        entry.PortName = pty.LinkPath();
        entry.SetAddress(QStringLiteral("127.0.0.1"));
        entry.Port = tcp.Port();
        Device().Answer(TLineProtocol::Greeting(), TLineProtocol::Ready());
    }
    ~EndToEndTest() override { manager.reset(); }

    TSimulatorBase &Device() {
        return GetParam() == DecoderLink::kTcp ? static_cast<TSimulatorBase &>(tcp) : pty;
    }

    // Starts the decoder and waits for the handshake to bring it on line.
    void Start() {
        ASSERT_TRUE(pty.IsOpen());
        ASSERT_GT(tcp.Port(), 0);
        manager->CreateDecoder();
        ASSERT_EQ(manager->CreatedType(), DecoderKind::kAMBrc3);
        ASSERT_TRUE(Device().WaitForReceived(TLineProtocol::Greeting()));
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsOnline(); }));
        EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    }

    // count passings of transponders 1000, 1001 ..., decoder times 5000,
    // 5010 ..., with text in front of some.
    static QByteArray Passings(int count, int first = 0) {
        QByteArray bytes;
        for (int i = first; i < first + count; ++i) {
            if (i % 7 == 3)
                bytes += QByteArray("\x00\xff noise", 8);
            bytes += TLineProtocol::Passing(1000 + i, 5000 + 10 * i);
            if (i % 5 == 2)
                bytes += "S;status\r\n";
        }
        return bytes;
    }

    // The texts of the messages posted so far.
    std::vector<QString> Posted() const {
        std::vector<QString> texts;
        for (const auto &post : kit.messages.posts)
            texts.push_back(post.text);
        return texts;
    }

    // The passings entered so far are transponders 1000, 1001 ... in order,
    // each numbered by the decoder and entered on the main thread.
    void ExpectInOrder() const {
        for (size_t i = 0; i < kit.sink.passings.size(); ++i) {
            const TDecoder_Passing &passing = kit.sink.passings[i];
            ASSERT_EQ(passing.TxNr, QString::number(1000 + int(i))) << i;
            EXPECT_EQ(passing.DecoderTime, 5000 + 10 * int64_t(i));
            EXPECT_EQ(passing.SeqNr, std::optional<uint32_t>(uint32_t(i + 1)));
            EXPECT_EQ(passing.Source, TLineComDecoder::SourceCode);
            EXPECT_TRUE(kit.sink.onMainThread[i]) << i;
        }
    }

    TDecoderTestServices kit;
    TPtySimulator pty;
    TTcpSimulator tcp;
    TRecordingStatusDisplay status;
    std::unique_ptr<TCore_DecoderManager> manager;
};

TEST_P(EndToEndTest, PassingsReachTheMainThreadInOrder) {
    Start();
    // Frames cut at every size, several in one read, text in front.
    const QByteArray stream = Passings(60);
    ASSERT_TRUE(Device().PlayInPieces(stream.left(stream.size() / 2), {1, 3, 17, 64, 5}, 2));
    ASSERT_TRUE(Device().Play(stream.mid(stream.size() / 2)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 60; }));
    EXPECT_EQ(kit.sink.passings.size(), 60u);
    ExpectInOrder();
    // Before the heat each passing became the race start.
    EXPECT_EQ(manager->GetDecoderOffset(), 5000 + 10 * 59);
    manager->FreeDecoder();
}

TEST_P(EndToEndTest, SilenceTakesTheDecoderOffLineAndDataBringsItBack) {
    Start();
    TBase_Decoder &decoder = *manager->ActiveDecoder();
    kit.messages.posts.clear();

    // Exactly the silence allowed, checked by the thread's watchdog: still
    // on line.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs);
    QThread::msleep(100);
    EXPECT_TRUE(decoder.IsOnline());

    // The next check, with more silence than allowed, takes it off line.
    kit.clock.Advance(TBase_Decoder::WatchdogIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsOnline(); }));
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Offline")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));

    if (GetParam() == DecoderLink::kTcp) {
        // A silent TCP link is closed and opened again: the device is
        // greeted on a new connection, its answer brings it back with one
        // message, and its passings go on being entered.
        ASSERT_TRUE(kit.StepClockUntil([&] { return decoder.IsOnline(); }));
        EXPECT_EQ(tcp.Connections(), 2);
        EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.messages.posts.size() >= 2; }));
        ASSERT_TRUE(Device().Play(Passings(2)));
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));
        EXPECT_EQ(Posted(), (std::vector<QString>{QStringLiteral("No data from 'AMBrc3'"),
                                                  QStringLiteral("Link to 'AMBrc3' back")}));
        ExpectInOrder();
        manager->FreeDecoder();
        return;
    }

    // More silence repeats the status, not the message.
    for (int i = 0; i < 3; ++i) {
        kit.clock.Advance(TBase_Decoder::WatchdogIntervalMs);
        QThread::msleep(40);
    }
    TDecoderTestServices::PumpUntil([] { return false; }, 100);
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("No data from 'AMBrc3'"));
    EXPECT_FALSE(decoder.IsOnline());

    // A status line brings it back; passings go on being entered.
    ASSERT_TRUE(Device().Play("S;status\r\n" + Passings(2)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    ExpectInOrder();
    manager->FreeDecoder();
}

// The device sends passings without pause while the decoder is freed: once
// while the main thread takes them as they come, once while it is busy and
// the decoder waits in the hand-over of a passing with more behind it on the
// link. Freeing ends the wait at once, and the passings already entered stay
// whole and in order.
TEST_P(EndToEndTest, FreeDecoderDuringABurstReturnsPromptly) {
    struct TCase {
        const char *what;
        int busyMs;  // how long the main thread takes nothing before the free
    };
    const TCase cases[] = {{"passings flowing", 0}, {"main thread busy", 50}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        kit.sink.passings.clear();
        kit.sink.onMainThread.clear();
        Start();
        // Stopped and joined however the case ends.
        TScopedThread device(
            [this] {
                for (int i = 0; i < 1000000; i += 50) {
                    if (!Device().Play(Passings(50, i)))
                        break;
                }
            },
            [this] { Device().StopPlaying(); });
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 100; }));
        QThread::msleep(uint32_t(c.busyMs));

        // Freeing ends the decoder's wait in the hand-over instead of
        // hanging on it.
        {
            THangWatchdog watchdog("FreeDecoder during a burst");
            manager->FreeDecoder();
        }
        EXPECT_EQ(manager->ActiveDecoder(), nullptr);
        Device().StopPlaying();
        device.Join();

        // Nothing the freed decoder had under way is entered afterwards.
        const size_t entered = kit.sink.passings.size();
        TDecoderTestServices::PumpUntil([] { return false; }, 100);
        EXPECT_EQ(kit.sink.passings.size(), entered);
        ExpectInOrder();
        Device().StopPlaying(false);
        Device().ClearReceived();
    }
}

// The device is killed and started again in the middle of a run (the TCP
// device closes its connection and listens anew on the same port; the serial
// device's pseudo-terminal closes and a new one appears at the same path):
// off line at once with one message while the program keeps its decoder;
// the decoder connects again on its own, greets the device again, and every
// passing sent after the restart is counted, after those sent before.
TEST_P(EndToEndTest, DeviceRestartedMidRunIsConnectedAgainAndItsPassingsCount) {
    ActiveEntry(*manager).WatchDog = false;
    Start();
    TBase_Decoder *decoder = manager->ActiveDecoder();
    ASSERT_TRUE(Device().Play(Passings(20)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 20; }));
    kit.messages.posts.clear();
    Device().ClearReceived();

    ASSERT_TRUE(Device().Unplug());
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Offline")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(), std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost")});
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_FALSE(decoder->IsOnline());
    EXPECT_EQ(manager->ActiveDecoder(), decoder);
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kAMBrc3);

    // Away for a while: the tries fail without a word.
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= 5000; }));
    EXPECT_EQ(kit.messages.posts.size(), 1u);

    ASSERT_TRUE(Device().Plug());
    ASSERT_TRUE(kit.StepClockUntil([&] { return decoder->IsOnline(); }));
    EXPECT_TRUE(Device().WaitForReceived(TLineProtocol::Greeting()));
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    EXPECT_EQ(manager->ActiveDecoder(), decoder);

    ASSERT_TRUE(Device().Play(Passings(20, 20)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 40; }));
    EXPECT_EQ(kit.sink.passings.size(), 40u);
    ExpectInOrder();
    EXPECT_EQ(Posted(),
              (std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost"), QStringLiteral("Link to 'AMBrc3' back")}));
    manager->FreeDecoder();
}

// The device is not there when the program starts (no listener on the port,
// no serial device at the path) and appears 5 s later: the failed start is
// shown once, the decoder keeps trying without a word and connects at a try
// after that, greets the device and counts its passings; it has started as
// a decoder that started at once.
TEST_P(EndToEndTest, DeviceThatAppearsLaterIsConnectedAndItsPassingsCount) {
    ASSERT_TRUE(Device().Unplug());
    manager->CreateDecoder();
    ASSERT_NE(manager->ActiveDecoder(), nullptr);
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kNone);
    EXPECT_EQ(Posted(), std::vector<QString>{GetParam() == DecoderLink::kTcp ? QStringLiteral("#11032")
                                                                              : QStringLiteral("#11017")});
    TBase_Decoder *decoder = manager->ActiveDecoder();
    EXPECT_TRUE(decoder->IsLinkDown());

    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= 5000; }));
    EXPECT_TRUE(decoder->IsLinkDown());
    ASSERT_TRUE(Device().Plug());
    ASSERT_TRUE(kit.StepClockUntil([&] { return decoder->IsOnline(); }));
    EXPECT_TRUE(Device().WaitForReceived(TLineProtocol::Greeting()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->CreatedType() == DecoderKind::kAMBrc3; }));
    EXPECT_EQ(manager->CreatedInterface(), GetParam());
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));

    ASSERT_TRUE(Device().Play(Passings(30)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 30; }));
    ExpectInOrder();
    EXPECT_EQ(kit.messages.posts.size(), 2u);
    manager->FreeDecoder();
}

// Freeing the decoder (the program ends) while it waits for its next try:
// the wait ends, and so does the decoder.
TEST_P(EndToEndTest, FreeDecoderDuringARetryWaitReturnsPromptly) {
    ASSERT_TRUE(Device().Unplug());
    manager->CreateDecoder();
    ASSERT_NE(manager->ActiveDecoder(), nullptr);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->ActiveDecoder()->IsRunning(); }));
    EXPECT_TRUE(manager->ActiveDecoder()->IsLinkDown());
    THangWatchdog watchdog("freeing the manager during a retry wait");
    manager.reset();
}

// An AMBrc3 decoder over TCP with the watchdog off times a heat of three
// cars against a simulated device on 127.0.0.1 whose clock runs with the
// decoder's own (stepped) clock. In the middle of the heat the device
// restarts: it is away from 40 s to 54 s of the heat, and its clock starts
// again from 0 at 42 s. The passings it sends afterwards carry the race
// times of a run without the restart: the heat's race time runs on across
// the restart, whether
// - the connection drops and the device answers the time request of the
//   new connection at once,
// - it answers only after two passings, which wait for the answer,
// - it never answers (the waiting passings go on after a while),
// - or the connection stays up (a bridge between the program and a device
//   that restarts behind it).
// Only the passings of the cars while the device was away are missing; the
// first lap of each car after the outage spans it.
enum class TRestart { None, LinkDropsAnswered, LinkDropsAnswerAfterPassings, LinkDropsNoAnswer, LinkStays };

struct TRestartRun {
    // Transponder and race time of each passing entered, in order.
    std::vector<std::pair<QString, uint32_t>> passings;
    std::vector<QString> messages;
};

constexpr int64_t kDeviceAwayMs = 40'000;
constexpr int64_t kDeviceBootMs = 42'000;
constexpr int64_t kDeviceBackMs = 54'000;
constexpr int64_t kLateAnswerMs = 57'000;

// The cars' crossings on the heat clock: three cars with their own lap
// times, for two minutes.
std::vector<std::pair<int64_t, uint32_t>> HeatCrossings() {
    const struct {
        uint32_t transponder;
        int64_t first, lap;
    } cars[] = {{101, 1'500, 9'100}, {102, 2'200, 9'700}, {103, 3'000, 10'300}};
    std::vector<std::pair<int64_t, uint32_t>> crossings;
    for (const auto &car : cars) {
        for (int64_t at = car.first; at < 120'000; at += car.lap)
            crossings.emplace_back(at, car.transponder);
    }
    std::sort(crossings.begin(), crossings.end());
    return crossings;
}

// A decoder manager whose active decoder is an AMBrc3 on the simulated
// device's loopback port, created with the kit's clock at 0.
std::unique_ptr<TCore_DecoderManager> AmbRc3OnTcp(TDecoderTestServices &kit, TRecordingStatusDisplay &status,
                                                  TTcpSimulator &device, bool watchdog) {
    auto manager = MakeDecoderManager(kit, status, DecoderKind::kAMBrc3, DecoderLink::kTcp);
    TDecoder &entry = ActiveEntry(*manager);
    entry.WatchDog = watchdog;
    entry.SetAddress(QStringLiteral("127.0.0.1"));
    entry.Port = device.Port();
    kit.clock.Set(0);
    manager->CreateDecoder();
    return manager;
}

TRestartRun RunHeatWithRestart(TRestart restart) {
    TRestartRun run;
    TDecoderTestServices kit;
    TTcpSimulator device;
    EXPECT_GT(device.Port(), 0);
    // The device was switched on 200 s before the heat (the decoder's clock
    // at 0); its clock in ms.
    std::atomic<int64_t> bootAt = -200'000;
    const auto deviceClock = [&] { return kit.clock.NowMs() - bootAt.load(); };
    std::atomic<bool> answers = true;
    AmbRc3SimAnswerTimeRequests(device, [&] { return deviceClock() * 1000; }, [&] { return answers.load(); });
    TRecordingStatusDisplay status;
    auto manager = AmbRc3OnTcp(kit, status, device, false);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return manager->ActiveDecoder() && manager->ActiveDecoder()->IsOnline(); }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->GetDecoderOffset() == 200'000; }));
    TBase_Decoder *decoder = manager->ActiveDecoder();
    if (!decoder)
        return run;
    kit.sink.raceState = TRaceState::rsStarted;

    const bool dropsLink = restart == TRestart::LinkDropsAnswered || restart == TRestart::LinkDropsAnswerAfterPassings ||
                           restart == TRestart::LinkDropsNoAnswer;
    bool away = false, back = false, lateAnswerSent = false;
    size_t sent = 0, held = 0;
    uint32_t number = 0;
    for (const auto &[at, transponder] : HeatCrossings()) {
        if (restart != TRestart::None && !away && at >= kDeviceAwayMs) {
            away = true;
            kit.clock.Set(kDeviceAwayMs);
            if (dropsLink) {
                EXPECT_TRUE(device.Unplug());
                EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->IsLinkDown(); }));
            }
            bootAt = kDeviceBootMs;
            number = 0;
        }
        if (away && !back) {
            if (at < kDeviceBackMs)
                continue;  // the device is away: this crossing is lost
            back = true;
            if (dropsLink) {
                answers = restart == TRestart::LinkDropsAnswered;
                device.ClearReceived();
                EXPECT_TRUE(device.Plug());
                kit.clock.Set(kDeviceBackMs);
                EXPECT_TRUE(device.WaitForConnection(2));
                EXPECT_TRUE(device.WaitForReceived(AmbRc3TimeRequest()));
                if (restart == TRestart::LinkDropsAnswered)
                    EXPECT_TRUE(TDecoderTestServices::PumpUntil(
                        [&] { return decoder->IsOnline() && !decoder->IsAwaitingDeviceClock(); }));
                else
                    EXPECT_TRUE(decoder->IsAwaitingDeviceClock());
            }
        }
        if (restart == TRestart::LinkDropsAnswerAfterPassings && back && !lateAnswerSent && at >= kLateAnswerMs) {
            // The passings before the answer waited for it.
            EXPECT_EQ(held, 2u);
            EXPECT_EQ(kit.sink.passings.size(), sent - held);
            lateAnswerSent = true;
            kit.clock.Set(kLateAnswerMs);
            EXPECT_TRUE(device.Play(AmbRc3SimTimeFrame(deviceClock() * 1000)));
            EXPECT_TRUE(TDecoderTestServices::PumpUntil(
                [&] { return kit.sink.passings.size() == sent && !decoder->IsAwaitingDeviceClock(); }));
            held = 0;
        }
        kit.clock.Set(at);
        TAmbRc3SimPassing passing;
        passing.Number = ++number;
        passing.Transponder = transponder;
        passing.RtcMicros = deviceClock() * 1000;
        EXPECT_TRUE(device.Play(AmbRc3SimPassingFrame(passing)));
        ++sent;
        // Each passing is in (or waits for the device's clock) before the
        // clock moves on.
        const bool waits = back && at < kDeviceBackMs + TBase_Decoder::ClockAnswerWaitMs &&
                           (restart == TRestart::LinkDropsAnswerAfterPassings ||
                            restart == TRestart::LinkDropsNoAnswer);
        if (waits) {
            ++held;
            EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->HeldPassingCount() == held; }));
        } else {
            // In, or held until the next passing tells whether the clock it
            // shows is new.
            EXPECT_TRUE(TDecoderTestServices::PumpUntil(
                [&] { return kit.sink.passings.size() + decoder->SuspectPassingCount() == sent; }))
                << "passing at " << at;
            held = 0;
        }
    }
    EXPECT_EQ(kit.sink.passings.size(), sent);
    for (const TDecoder_Passing &passing : kit.sink.passings)
        run.passings.emplace_back(passing.TxNr, passing.LapTime);
    for (const auto &post : kit.messages.posts)
        run.messages.push_back(post.text);
    manager->FreeDecoder();
    return run;
}

class AmbRc3RestartTest : public ::testing::TestWithParam<TRestart> {};

TEST_P(AmbRc3RestartTest, TheHeatsRaceTimeRunsOnAcrossADeviceRestart) {
    const TRestartRun reference = RunHeatWithRestart(TRestart::None);
    ASSERT_FALSE(reference.passings.empty());
    // Without the restart every crossing is a passing at its own race time.
    const auto crossings = HeatCrossings();
    ASSERT_EQ(reference.passings.size(), crossings.size());
    std::vector<std::pair<QString, uint32_t>> expected;
    for (size_t i = 0; i < crossings.size(); ++i) {
        EXPECT_EQ(reference.passings[i],
                  std::make_pair(QString::number(crossings[i].second), uint32_t(crossings[i].first)));
        if (crossings[i].first < kDeviceAwayMs || crossings[i].first >= kDeviceBackMs)
            expected.push_back(reference.passings[i]);
    }
    EXPECT_TRUE(reference.messages.empty());

    const TRestartRun restarted = RunHeatWithRestart(GetParam());
    EXPECT_EQ(restarted.passings, expected);
    // A lost link is said once, as is its return; the clock itself is no
    // message.
    if (GetParam() == TRestart::LinkStays)
        EXPECT_TRUE(restarted.messages.empty());
    else
        EXPECT_EQ(restarted.messages, (std::vector<QString>{QStringLiteral("Link to 'AMBrc3' lost"),
                                                            QStringLiteral("Link to 'AMBrc3' back")}));
}

INSTANTIATE_TEST_SUITE_P(Restarts, AmbRc3RestartTest,
                         ::testing::Values(TRestart::LinkDropsAnswered, TRestart::LinkDropsAnswerAfterPassings,
                                           TRestart::LinkDropsNoAnswer, TRestart::LinkStays),
                         [](const ::testing::TestParamInfo<TRestart> &info) {
                             switch (info.param) {
                             case TRestart::LinkDropsAnswered:
                                 return std::string("LinkDropsAnswered");
                             case TRestart::LinkDropsAnswerAfterPassings:
                                 return std::string("LinkDropsAnswerAfterPassings");
                             case TRestart::LinkDropsNoAnswer:
                                 return std::string("LinkDropsNoAnswer");
                             case TRestart::LinkStays:
                                 return std::string("LinkStays");
                             case TRestart::None:
                                 break;
                             }
                             return std::string("None");
                         });

// Start is pressed while the AMBrc3 device over TCP is away: its time
// request waits for the device, and the device's answer on the link opened
// again sets the heat's race start: where the device's clock stood when
// Start was pressed, whether the device was only out of reach, restarted
// meanwhile, or had fallen silent with the link still open when Start was
// pressed (the request then went nowhere). The device was switched on 200 s
// before the decoder's clock read 0. A device that kept the passings made
// while it was away sends them the moment the link opens, before the
// program's start-up has asked for its clock: they wait for its answer too,
// and get the race times of their crossings.
enum class TAwayAtStart { OutOfReach, Restarted, SilentLinkOpen };

struct TAwayAtStartRun {
    int64_t raceStart = 0;
    std::vector<int64_t> storedOffsets;
    uint32_t raceTime = 0;
    // Of the passings kept while away: race time less the time of the
    // crossing since the start.
    std::vector<int64_t> keptErrors;
};

TAwayAtStartRun RunStartWhileAway(TAwayAtStart away, bool keptPassings) {
    constexpr int64_t kStartAt = 10'000;
    constexpr int64_t kBackAt = kStartAt + 73'300;
    constexpr int64_t kPassingAt = kBackAt + 6'700;
    TAwayAtStartRun run;
    TDecoderTestServices kit;
    TTcpSimulator device;
    EXPECT_GT(device.Port(), 0);
    std::atomic<int64_t> bootAt = -200'000;
    const auto deviceClock = [&] { return kit.clock.NowMs() - bootAt.load(); };
    AmbRc3SimAnswerTimeRequests(device, [&] { return deviceClock() * 1000; });
    TRecordingStatusDisplay status;
    auto manager = AmbRc3OnTcp(kit, status, device, away == TAwayAtStart::SilentLinkOpen);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->GetDecoderOffset() == 200'000; }));
    TBase_Decoder *decoder = manager->ActiveDecoder();
    if (!decoder)
        return run;

    // The device goes away before the start (the clock runs there in steps:
    // an answer of the start-up may still be on its way).
    EXPECT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= kStartAt - 5'000; }));
    if (away == TAwayAtStart::SilentLinkOpen) {
        EXPECT_TRUE(device.FallSilent());
    } else {
        EXPECT_TRUE(device.Unplug());
        EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->IsLinkDown(); }));
    }
    if (away == TAwayAtStart::Restarted)
        bootAt = kStartAt + 20'000;

    // Start, as the race manager's heat start does it.
    kit.clock.Set(kStartAt);
    kit.sink.raceState = TRaceState::rsStarted;
    kit.sink.offsets.clear();
    manager->PrepareHeatStart();
    manager->SyncDecoderTime(TRaceStart::rsGroupStart);
    if (away == TAwayAtStart::SilentLinkOpen) {
        // The watchdog finds the silence and takes the link down.
        EXPECT_TRUE(kit.StepClockUntil([&] { return decoder->IsLinkDown(); }));
    }

    // The device is back.
    kit.clock.Set(kBackAt);
    EXPECT_TRUE(device.Plug());
    EXPECT_TRUE(device.WaitForConnection(2));
    const std::vector<int64_t> keptAt{kBackAt - 8'000, kBackAt - 4'000};
    if (keptPassings) {
        // Sent at once: the main thread, where the start-up runs, is not
        // let run until the decoder has taken them.
        uint32_t number = 0;
        for (const int64_t at : keptAt) {
            TAmbRc3SimPassing kept;
            kept.Number = 100 + ++number;
            kept.Transponder = 4700 + number;
            kept.RtcMicros = (at - bootAt.load()) * 1000;
            EXPECT_TRUE(device.Play(AmbRc3SimPassingFrame(kept)));
        }
        QElapsedTimer waited;
        waited.start();
        while (decoder->HeldPassingCount() + decoder->SuspectPassingCount() == 0 && waited.elapsed() < 30'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return decoder->IsOnline() && !decoder->IsAwaitingDeviceClock() && !decoder->RaceStartPending(); }));
    // Its clock runs with the decoder's from here on.
    const int64_t back = kit.clock.NowMs();
    run.raceStart = decoder->GetDecoderOffset();
    // The heat stores it (the offsets of the start-up may still come
    // before it).
    EXPECT_TRUE(TDecoderTestServices::PumpUntil(
        [&] { return !kit.sink.offsets.empty() && kit.sink.offsets.back() == run.raceStart; }));
    run.storedOffsets = kit.sink.offsets;
    if (keptPassings) {
        EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= keptAt.size(); }));
        for (size_t i = 0; i < kit.sink.passings.size() && i < keptAt.size(); ++i) {
            EXPECT_FALSE(kit.sink.passings[i].OffClock) << i;
            run.keptErrors.push_back(int64_t(kit.sink.passings[i].LapTime) - (keptAt[i] - kStartAt));
        }
    }

    kit.clock.Set(std::max(kPassingAt, back + 1));
    TAmbRc3SimPassing passing;
    passing.Number = 1;
    passing.Transponder = 4711;
    passing.RtcMicros = deviceClock() * 1000;
    const size_t before = kit.sink.passings.size();
    EXPECT_TRUE(device.Play(AmbRc3SimPassingFrame(passing)));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() > before; }));
    if (kit.sink.passings.size() > before)
        run.raceTime = kit.sink.passings.back().LapTime;
    // What the race time should be.
    run.raceTime -= uint32_t(kit.clock.NowMs() - kStartAt);
    manager->FreeDecoder();
    return run;
}

TEST(AmbRc3StartWhileAway, TheDevicesAnswerOnTheLinkOpenedAgainSetsTheRaceStart) {
    const struct {
        const char *name;
        TAwayAtStart away;
        int64_t raceStart;  // the device's clock at the start
    } cases[] = {
        {"out of reach", TAwayAtStart::OutOfReach, 210'000},
        // Restarted 20 s after the start: its clock would have read -20 s
        // at the start.
        {"restarted meanwhile", TAwayAtStart::Restarted, -20'000},
        {"silent on a link still open", TAwayAtStart::SilentLinkOpen, 210'000},
    };
    for (const auto &c : cases) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (kept ? ", passings kept while away" : ""));
            const TAwayAtStartRun run = RunStartWhileAway(c.away, kept);
            EXPECT_EQ(run.raceStart, c.raceStart);
            // The heat stores that race start.
            ASSERT_FALSE(run.storedOffsets.empty());
            EXPECT_EQ(run.storedOffsets.back(), c.raceStart);
            // A passing afterwards has the race time of its crossing since
            // the start (the difference is 0); so have those it kept.
            EXPECT_EQ(run.raceTime, 0u);
            const std::vector<int64_t> none(kept ? 2 : 0, 0);
            EXPECT_EQ(run.keptErrors, none);
        }
    }
}

// An AMBrc3 decoder over TCP, run by the program's decoder manager with the
// watchdog on, against a device on 127.0.0.1 that answers the time request.
class AmbRc3SilenceTest : public ::testing::Test {
protected:
    AmbRc3SilenceTest() {
        manager = MakeDecoderManager(kit, status, DecoderKind::kAMBrc3, DecoderLink::kTcp);
        TDecoder &entry = ActiveEntry(*manager);
        entry.WatchDog = true;
        entry.SetAddress(QStringLiteral("127.0.0.1"));
        entry.Port = device.Port();
    }
    ~AmbRc3SilenceTest() override { manager.reset(); }

    // The device sends a passing of transponder 3000 + number, timed
    // 10 + number seconds on its clock unless told.
    bool PlayPassing(uint32_t number, int64_t micros = -1) {
        TAmbRc3SimPassing passing;
        passing.Number = number;
        passing.Transponder = 3000 + number;
        passing.RtcMicros = micros >= 0 ? micros : int64_t(10 + number) * 1'000'000;
        return device.Play(AmbRc3SimPassingFrame(passing));
    }
    bool AwaitPassings(size_t count) {
        return TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= count; });
    }
    // The texts of the messages posted so far.
    std::vector<QString> Posted() const {
        std::vector<QString> texts;
        for (const auto &post : kit.messages.posts)
            texts.push_back(post.text);
        return texts;
    }
    // Whether the status bar ever showed the decoder off line from the
    // index-th text on.
    bool ShowedOfflineSince(size_t index) const {
        for (size_t i = index; i < status.texts.size(); ++i) {
            if (status.texts[i] == QStringLiteral(" AMBrc3 : Offline"))
                return true;
        }
        return false;
    }

    TDecoderTestServices kit;
    TTcpSimulator device;
    TRecordingStatusDisplay status;
    std::unique_ptr<TCore_DecoderManager> manager;
};

// The device loses its power or its cable: it falls silent without closing
// the connection and stops listening, then listens again 10 s after the
// decoder gave the connection up. The watchdog takes the decoder off line
// with its message and closes the dead connection; the decoder tries again
// after 1, 2, 4 and 8 s, reaches the device at the first try after it
// listens again, runs the start-up (the time request) on the new connection
// and counts the passings sent after it; one message says it is back.
TEST_F(AmbRc3SilenceTest, DeviceSilentWithoutClosingIsConnectedAgainWhenItListens) {
    ASSERT_GT(device.Port(), 0);
    AmbRc3SimAnswerTimeRequests(device, [] { return int64_t(5'000'000); });
    manager->CreateDecoder();
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    TBase_Decoder *decoder = manager->ActiveDecoder();
    ASSERT_TRUE(PlayPassing(1));
    ASSERT_TRUE(AwaitPassings(1));
    kit.messages.posts.clear();

    ASSERT_TRUE(device.FallSilent());
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs);
    ASSERT_TRUE(kit.StepClockUntil([&] { return decoder->IsLinkDown(); }));
    EXPECT_FALSE(decoder->IsOnline());
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Offline")));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return device.SilentPeerClosed(); }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(Posted(), std::vector<QString>{QStringLiteral("No data from 'AMBrc3'")});

    // The tries while the device is away fail without a word, each after
    // the pause the one before it doubled.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->NextLinkTryMs() != 0; }));
    const int64_t downAt = decoder->NextLinkTryMs() - TBase_Decoder::FirstRetryPauseMs;
    int64_t lastTry = downAt;
    std::vector<int64_t> pauses;
    while (decoder->NextLinkTryMs() < downAt + 10'000) {
        const int64_t next = decoder->NextLinkTryMs();
        pauses.push_back(next - lastTry);
        lastTry = next;
        kit.clock.Set(next);
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->NextLinkTryMs() != next; }));
    }
    EXPECT_TRUE(decoder->IsLinkDown());
    EXPECT_EQ(device.Connections(), 1);

    // Listening again 10 s later: the next try connects.
    kit.clock.Set(downAt + 10'000);
    device.ClearReceived();
    ASSERT_TRUE(device.Plug());
    const int64_t nextTry = decoder->NextLinkTryMs();
    pauses.push_back(nextTry - lastTry);
    EXPECT_EQ(pauses, (std::vector<int64_t>{1000, 2000, 4000, 8000}));
    kit.clock.Set(nextTry);
    ASSERT_TRUE(device.WaitForConnection(2));
    EXPECT_TRUE(device.WaitForReceived(AmbRc3TimeRequest()));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->IsOnline(); }));
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));

    ASSERT_TRUE(PlayPassing(2));
    ASSERT_TRUE(PlayPassing(3));
    ASSERT_TRUE(AwaitPassings(3));
    EXPECT_EQ(kit.sink.passings[1].TxNr, QStringLiteral("3002"));
    EXPECT_EQ(kit.sink.passings[2].TxNr, QStringLiteral("3003"));
    EXPECT_EQ(Posted(),
              (std::vector<QString>{QStringLiteral("No data from 'AMBrc3'"), QStringLiteral("Link to 'AMBrc3' back")}));
    EXPECT_EQ(manager->ActiveDecoder(), decoder);
    manager->FreeDecoder();
}

// A device that sends passings but neither status records nor an answer to
// the time request: each passing shows it is there, so it never shows off
// line while it sends (a passing every 15 s, less than the watchdog's
// silence). After a longer silence the watchdog takes it off line with its
// message and connects again; the next passing brings it back on line with
// one message.
TEST_F(AmbRc3SilenceTest, DeviceThatSendsOnlyPassingsStaysOnLineWhileItSends) {
    ASSERT_GT(device.Port(), 0);
    manager->CreateDecoder();
    ASSERT_TRUE(device.WaitForConnection(1));
    TBase_Decoder *decoder = manager->ActiveDecoder();
    ASSERT_NE(decoder, nullptr);

    ASSERT_TRUE(PlayPassing(1));
    ASSERT_TRUE(AwaitPassings(1));
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    const size_t online = status.texts.size();
    for (uint32_t n = 2; n <= 6; ++n) {
        kit.clock.Advance(15'000);
        // The decoder thread's watchdog has a chance to look at the silence.
        TDecoderTestServices::PumpUntil([] { return false; }, 50);
        ASSERT_TRUE(PlayPassing(n));
        ASSERT_TRUE(AwaitPassings(n));
        EXPECT_TRUE(decoder->IsOnline()) << n;
    }
    EXPECT_FALSE(ShowedOfflineSince(online));
    EXPECT_TRUE(kit.messages.posts.empty());
    EXPECT_EQ(device.Connections(), 1);

    // The cars stop: silence beyond the watchdog's limit.
    ASSERT_TRUE(kit.StepClockUntil([&] { return !decoder->IsOnline(); }));
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Offline")));
    ASSERT_TRUE(kit.StepClockUntil([&] { return device.Connections() == 2 && !decoder->IsLinkDown(); }));
    EXPECT_EQ(Posted(), std::vector<QString>{QStringLiteral("No data from 'AMBrc3'")});
    EXPECT_FALSE(decoder->IsOnline());

    ASSERT_TRUE(PlayPassing(7));
    ASSERT_TRUE(AwaitPassings(7));
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.messages.posts.size() >= 2; }));
    ASSERT_TRUE(PlayPassing(8));
    ASSERT_TRUE(AwaitPassings(8));
    EXPECT_EQ(Posted(),
              (std::vector<QString>{QStringLiteral("No data from 'AMBrc3'"), QStringLiteral("Link to 'AMBrc3' back")}));
    EXPECT_EQ(kit.messages.posts[1].kind, smInformation);
    manager->FreeDecoder();
}

// The device falls silent in the middle of a running heat and is reached
// again: its clock ran on, so the heat keeps the race start it took at the
// start, and the passings after the silence carry their race times. The
// answer to the time request of the new connection puts the decoder on line
// but does not move the race start; the next heat takes it again.
TEST_F(AmbRc3SilenceTest, AHeatRunningThroughASilenceKeepsItsRaceStart) {
    ASSERT_GT(device.Port(), 0);
    // The device's clock runs with the test's clock from 5 s, until the
    // next heat's start reads it at 60 s.
    const int64_t startMs = kit.clock.NowMs();
    std::atomic<int64_t> setMicros = -1;
    AmbRc3SimAnswerTimeRequests(device, [&, startMs] {
        const int64_t set = setMicros.load();
        return set >= 0 ? set : 5'000'000 + (kit.clock.NowMs() - startMs) * 1000;
    });
    manager->CreateDecoder();
    TBase_Decoder *decoder = manager->ActiveDecoder();
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->GetDecoderOffset() == 5'000; }));
    kit.sink.raceState = TRaceState::rsStarted;
    // The heat runs 6 s (in steps: an answer of the start-up may still be
    // on its way).
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= startMs + 6'000; }));
    ASSERT_TRUE(PlayPassing(1));
    ASSERT_TRUE(AwaitPassings(1));
    EXPECT_EQ(kit.sink.passings[0].LapTime, 6'000u);

    ASSERT_TRUE(device.FallSilent());
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs);
    ASSERT_TRUE(kit.StepClockUntil([&] { return decoder->IsLinkDown(); }));
    ASSERT_TRUE(device.Plug());
    ASSERT_TRUE(kit.StepClockUntil([&] { return device.Connections() == 2 && decoder->IsOnline(); }));
    ASSERT_TRUE(device.WaitForReceived(AmbRc3TimeRequest()));
    // A passing at 45 s into the heat or later (however long the steps to
    // the link took), timed on the device's clock; the time record has been
    // handled once the passing behind it is in.
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= startMs + 45'000; }));
    const int64_t raceTime = kit.clock.NowMs() - startMs;
    ASSERT_TRUE(PlayPassing(40, (5'000 + raceTime) * 1000));
    ASSERT_TRUE(AwaitPassings(2));
    EXPECT_EQ(manager->GetDecoderOffset(), 5'000);
    EXPECT_EQ(kit.sink.passings[1].LapTime, uint32_t(raceTime));

    // The next heat starts from the device's clock again.
    kit.sink.raceState = TRaceState::rsPrepared;
    setMicros = 60'000'000;
    manager->SyncDecoderTime(TRaceStart::rsNone);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->GetDecoderOffset() == 60'000; }));
    manager->FreeDecoder();
}

INSTANTIATE_TEST_SUITE_P(Links, EndToEndTest, ::testing::Values(DecoderLink::kSerial, DecoderLink::kTcp),
                         [](const ::testing::TestParamInfo<uint8_t> &info) {
                             return info.param == DecoderLink::kTcp ? std::string("Tcp") : std::string("Serial");
                         });

} // namespace
