// The AMBrc text protocol: lines as the decoder sends them (several in one
// read, one over several reads, garbage in front), their CRC and passings,
// the start-up handshake and the on-line state, and the serial and USB
// decoders against a simulated decoder.

#include "AmbRcSimulator.h"
#include "DecoderTestKit.h"
#include "FakeUsbBus.h"
#include "NoisyStream.h"
#include "SimulatorKit.h"

#include "decoders/AmbRcDecoder.h"
#include "decoders/AmbRcProtocol.h"
#include "decoders/DecoderConfig.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<QByteArray> LinesOf(const std::vector<QByteArray> &chunks, QByteArray &buffer) {
    std::vector<QByteArray> lines;
    QByteArray line;
    for (const QByteArray &chunk : chunks) {
        buffer += chunk;
        while (TakeAmbRcLine(buffer, line))
            lines.push_back(line);
    }
    return lines;
}

// A passing line of exactly the given length (lead-in and CR LF counted).
QByteArray PassingLineOfLength(int length) {
    TAmbRcSimPassing p;
    p.Seconds = "1.000";
    p.Hits = p.Strength = p.Battery = 1;
    p.Transponder = "";
    const qsizetype bare = AmbRcSimPassingLine(p).size();
    p.Transponder = QByteArray(length - bare, '7');
    return AmbRcSimPassingLine(p);
}

// ---- protocol -----------------------------------------------------------------------------

TEST(AmbRcProtocol, CommandsCarryTheDecoderNumber) {
    EXPECT_EQ(AmbRcCommand(TAmbRcCommand::Identify, 0), QByteArray("\x01?;0;0;37;0;\r\n"));
    EXPECT_EQ(AmbRcCommand(TAmbRcCommand::Identify, 12), QByteArray("\x01?;12;0;37;0;\r\n"));
    EXPECT_EQ(AmbRcCommand(TAmbRcCommand::Request33, 12), QByteArray("\x01?;12;0;33;\r\n"));
    EXPECT_EQ(AmbRcCommand(TAmbRcCommand::ClockReset, 7), QByteArray("\x01?;7;0;11;\r\n"));
    EXPECT_EQ(AmbRcCommand(TAmbRcCommand::Stop, 65535), QByteArray("\x01?;65535;0;0;\r\n"));
}

TEST(AmbRcProtocol, TheReaderTakesEveryLineWhateverTheReadsAndTheGarbage) {
    const QByteArray p = AmbRcSimPassingLine({});
    const QByteArray s = AmbRcSimStatusLine();
    const QByteArray i = AmbRcSimIdentificationLine(5);
    struct TCase {
        std::string what;
        std::vector<QByteArray> chunks;
        std::vector<QByteArray> lines;
    };
    std::vector<TCase> cases = {
        {"three lines in one read", {p + s + i}, {p, s, i}},
        {"lines cut anywhere", {p.left(3), p.mid(3) + s.left(s.size() - 1), s.right(1) + i}, {p, s, i}},
        {"garbage in front of a lead-in", {"noise" + p}, {p}},
        {"a garbage line", {"garbage\r\n" + s}, {s}},
        {"a line of no known kind", {QByteArray("\x01%\tx\r\n") + p}, {p}},
        {"a line cut off without its end", {p.left(12) + s}, {s}},
        {"another lead-in byte", {QByteArray(s).replace(0, 1, "\x02")}, {QByteArray(s).replace(0, 1, "\x02")}},
        {"a line that never ends", {QByteArray(AmbRc::MaxLineBytes + 1, 'z'), i}, {i}},
    };
    for (const TCase &c : cases) {
        QByteArray buffer;
        EXPECT_EQ(LinesOf(c.chunks, buffer), c.lines) << c.what;
        EXPECT_TRUE(buffer.isEmpty()) << c.what;
    }
    // A line still coming waits.
    QByteArray buffer = p.left(20);
    QByteArray line;
    EXPECT_FALSE(TakeAmbRcLine(buffer, line));
    EXPECT_EQ(buffer, p.left(20));

    // Text without a line end keeps no more than the longest line, whatever
    // lead-in bytes lie far in front.
    for (const QByteArray &front : {QByteArray("x\x01"), QByteArray("\x01"), QByteArray("zz")}) {
        QByteArray text = front + QByteArray(3 * AmbRc::MaxLineBytes, 'z');
        EXPECT_FALSE(TakeAmbRcLine(text, line));
        EXPECT_LE(text.size(), AmbRc::MaxLineBytes) << front.toHex().toStdString();
        text += "\r\n" + i;
        EXPECT_TRUE(TakeAmbRcLine(text, line));
        EXPECT_EQ(line, i);
    }
}

TEST(AmbRcProtocol, RandomGarbageAndReadsNeverLoseALine) {
    // Garbage full of lead-in bytes, line ends and kinds between the lines,
    // the stream cut at random: every line still comes out, in order.
    std::mt19937 random(1905);
    const QByteArray lineBytes("\x01\r\n@#$\t7x");
    for (int round = 0; round < 200; ++round) {
        const TNoisyStream stream = MakeNoisyStream(random, lineBytes, 8, [](uint32_t n) {
            return n % 3 == 2 ? AmbRcSimStatusLine(int(n)) : AmbRcSimPassingLine({n});
        });
        QByteArray buffer;
        ASSERT_TRUE(TakesEveryItemInOrder(stream.items, LinesOf(stream.reads, buffer))) << "round " << round;
    }
}

TEST(AmbRcProtocol, TheCrcFieldIsCheckedAgainstTheLine) {
    const QByteArray passing = AmbRcSimPassingLine({});
    const QByteArray status = AmbRcSimStatusLine();
    EXPECT_TRUE(AmbRcCrcMatches(passing));
    EXPECT_TRUE(AmbRcCrcMatches(status));

    // Every hexadecimal digit after the "x" counts, in either case, with or
    // without leading zeros.
    const qsizetype x = status.indexOf('x');
    const QByteArray digits = status.mid(x + 1, 4);
    EXPECT_TRUE(AmbRcCrcMatches(status.left(x + 1) + digits.toLower() + "\r\n"));
    EXPECT_TRUE(AmbRcCrcMatches(status.left(x + 1) + "0" + digits + "\r\n"));

    QByteArray changed = passing;
    changed[5] = '9';
    EXPECT_FALSE(AmbRcCrcMatches(changed));
    EXPECT_FALSE(AmbRcCrcMatches(passing.left(passing.indexOf('x'))));  // no CRC field
    EXPECT_FALSE(AmbRcCrcMatches(AmbRcSimIdentificationLine(3)));
}

TEST(AmbRcProtocol, APassingLineBecomesThePassing) {
    TAmbRcSimPassing sent;
    sent.Number = 815;
    sent.Transponder = "4455667";
    sent.Seconds = "123.4567";
    sent.Hits = 42;
    sent.Strength = 97;
    sent.Battery = 3;
    const std::optional<TAmbRc_Passing> read = ParseAmbRcPassing(AmbRcSimPassingLine(sent));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->CrcMatches);
    EXPECT_EQ(read->Passing.SeqNr, std::optional<uint32_t>(815));
    EXPECT_EQ(read->Passing.TxNr, QStringLiteral("4455667"));
    EXPECT_EQ(read->Passing.DecoderTime, 123456);  // the fraction of a millisecond cut off
    EXPECT_EQ(read->Passing.HitNr, 42);
    EXPECT_EQ(read->Passing.StrengthNr, 97u);
    EXPECT_EQ(read->Passing.BatteryLoop, 3);

    const struct {
        const char *seconds;
        std::optional<int64_t> ms;
    } times[] = {{"12", 12000}, {"0.5", 500}, {"7.", 7000}, {" 3.25 ", 3250}, {"86399.9999", 86399999},
                 {"abc", std::nullopt}, {"", std::nullopt}, {"1.2.3", std::nullopt}, {"-1.0", std::nullopt}};
    for (const auto &t : times) {
        sent.Seconds = t.seconds;
        const std::optional<TAmbRc_Passing> r = ParseAmbRcPassing(AmbRcSimPassingLine(sent));
        EXPECT_EQ(r.has_value(), t.ms.has_value()) << t.seconds;
        if (r && t.ms) {
            EXPECT_EQ(r->Passing.DecoderTime, *t.ms) << t.seconds;
        }
    }

    // Counters that are no number read as 0.
    QByteArray line = AmbRcSimPassingLine({});
    line.replace("\t20\t80\t0\t", "\tmany\t\t?\t");
    const std::optional<TAmbRc_Passing> odd = ParseAmbRcPassing(line);
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->Passing.HitNr, 0);
    EXPECT_EQ(odd->Passing.StrengthNr, 0u);
    EXPECT_FALSE(odd->CrcMatches);
}

TEST(AmbRcProtocol, TheIdentificationLineNamesTheDecoder) {
    EXPECT_EQ(AmbRcIdentification(AmbRcSimIdentificationLine(12)), 12);
    EXPECT_EQ(AmbRcIdentification(QByteArray("\x01$\t7\r\n")), 7);
    EXPECT_EQ(AmbRcIdentification(QByteArray("\x01$\tAMB\t1\r\n")), 0);
    EXPECT_EQ(AmbRcIdentification(AmbRcSimStatusLine()), 0);  // no "$"
}

// ---- the protocol as the decoder runs it -----------------------------------------------------

// A session on a decoder without a link: what it writes is answered at once
// by a decoder of number 12 when answering is on.
struct TAmbRcSessionFixture : ::testing::Test {
    explicit TAmbRcSessionFixture(bool serial = true)
        : session(
              decoder,
              [this](const QByteArray &bytes) {
                  written += bytes;
                  if (answerIdentify)
                      session.Received(AmbRcSimReplyTo(bytes, 12));
                  return true;
              },
              [this](int kind, int textId, const QVariantList &values, int lifetimeMs) {
                  posts.push_back({kind, textId, int(values.size()), lifetimeMs});
              },
              serial) {}

    void StartUp() {
        ASSERT_TRUE(session.Handshake(1000));
        written.clear();
    }
    std::vector<int> PostedIds() const {
        std::vector<int> ids;
        for (const TPost &p : posts)
            ids.push_back(p.textId);
        return ids;
    }

    struct TPost {
        int kind;
        int textId;
        int values;
        int lifetimeMs;
    };
    TDecoderTestServices kit;
    TTestDecoder decoder{kit.Services()};
    bool answerIdentify = true;
    QByteArray written;
    std::vector<TPost> posts;
    TAmbRc_Session session;
};

struct TAmbRcUsbSessionFixture : TAmbRcSessionFixture {
    TAmbRcUsbSessionFixture() : TAmbRcSessionFixture(false) {}
};

TEST_F(TAmbRcSessionFixture, TheHandshakeIdentifiesTheDecoderAndStartsIt) {
    TDecoder entry;
    entry.DecoderID = 3;
    decoder.SetSettings(entry);
    std::vector<bool> statuses;
    decoder.SetOnStatus([&](TBase_Decoder &, bool online) { statuses.push_back(online); });

    ASSERT_TRUE(session.Handshake(1000));
    EXPECT_EQ(decoder.GetDecoderId(), 12);
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(statuses, std::vector<bool>{true});
    EXPECT_EQ(written, AmbRcCommand(TAmbRcCommand::Identify, 3) + AmbRcCommand(TAmbRcCommand::Identify, 12) +
                           AmbRcCommand(TAmbRcCommand::Request33, 12));

    // Later identification lines do not change the number.
    session.Received(AmbRcSimIdentificationLine(99));
    EXPECT_EQ(decoder.GetDecoderId(), 12);
}

TEST_F(TAmbRcSessionFixture, WithoutAnIdentificationTheHandshakeFails) {
    answerIdentify = false;
    // Lines of other kinds do not count as an identification.
    session.Received(AmbRcSimStatusLine() + AmbRcSimPassingLine({}));
    EXPECT_FALSE(session.Handshake(30));
    EXPECT_EQ(decoder.GetDecoderId(), 0);
    EXPECT_EQ(written, AmbRcCommand(TAmbRcCommand::Identify, 0));
    EXPECT_FALSE(session.IsStartedUp());
    EXPECT_TRUE(kit.sink.passings.empty());
}

TEST_F(TAmbRcSessionFixture, APassingLineOfMoreThanThirtyCharactersIsAPassing) {
    StartUp();
    const QByteArray thirty = PassingLineOfLength(30);
    const QByteArray thirtyOne = PassingLineOfLength(31);
    ASSERT_EQ(thirty.size(), 30);
    ASSERT_EQ(thirtyOne.size(), 31);
    session.Received(thirty + thirtyOne);
    ASSERT_EQ(kit.sink.passings.size(), 1u);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("7777"));
    EXPECT_TRUE(posts.empty());
}

TEST_F(TAmbRcSessionFixture, AWrongCrcWarnsAndIsEnteredOnlyWhenSetSo) {
    StartUp();
    QByteArray wrong = AmbRcSimPassingLine({});
    wrong.replace(wrong.indexOf('x') + 1, 4, "0000");
    const struct {
        bool ignoreWrongCrc;
        bool showMessage;
        bool entered;
        bool warned;
    } cases[] = {{true, true, true, true}, {true, false, true, false}, {false, true, false, true},
                 {false, false, false, false}};
    for (const auto &c : cases) {
        TDecoder entry;
        entry.IgnoreWrongCRC = c.ignoreWrongCrc;
        entry.ShowSystemMessage = c.showMessage;
        decoder.SetSettings(entry);
        kit.sink.passings.clear();
        posts.clear();
        session.Received(wrong);
        EXPECT_EQ(kit.sink.passings.size(), c.entered ? 1u : 0u) << c.ignoreWrongCrc << c.showMessage;
        ASSERT_EQ(posts.size(), c.warned ? 1u : 0u) << c.ignoreWrongCrc << c.showMessage;
        if (c.warned) {
            EXPECT_EQ(posts[0].kind, smWarning);
            EXPECT_EQ(posts[0].textId, 11035);
            EXPECT_EQ(posts[0].lifetimeMs, 8000);
        }
    }
    // A status line with a wrong CRC warns with its own text and still
    // counts as a sign of life.
    TDecoder entry;
    decoder.SetSettings(entry);
    posts.clear();
    QByteArray status = AmbRcSimStatusLine();
    status.replace(status.indexOf('x') + 1, 4, "FFFF");
    session.Received(status);
    EXPECT_EQ(PostedIds(), std::vector<int>{11034});
}

TEST_F(TAmbRcSessionFixture, APassingWhoseTimeIsNoNumberIsLostWithAMessage) {
    StartUp();
    TAmbRcSimPassing bad;
    bad.Seconds = "12,345";
    session.Received(AmbRcSimPassingLine(bad) + AmbRcSimPassingLine({}));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].textId, 21020);
    EXPECT_EQ(posts[0].kind, smError);
    EXPECT_EQ(posts[0].values, 1);
    // The next line is entered all the same.
    EXPECT_EQ(kit.sink.passings.size(), 1u);
}

TEST_F(TAmbRcSessionFixture, GarbageInFrontOfALineHoldsNothingBack) {
    StartUp();
    session.Received(QByteArray("\xff\xfe?") + AmbRcSimPassingLine({1}));
    session.Received(QByteArray("%%") + AmbRcSimPassingLine({2}).left(10));
    session.Received(AmbRcSimPassingLine({2}).mid(10) + AmbRcSimPassingLine({3}) + "\x01");
    ASSERT_EQ(kit.sink.passings.size(), 3u);
    for (uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(kit.sink.passings[n - 1].SeqNr, std::optional<uint32_t>(n));
}

TEST_F(TAmbRcSessionFixture, BeforeTheStartUpTheSerialDecoderTakesOnlyStatusLines) {
    session.Received(AmbRcSimPassingLine({}) + AmbRcSimStatusLine());
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_TRUE(kit.sink.passings.empty());
    // An identification that nobody waits for names nothing.
    session.Received(AmbRcSimIdentificationLine(4));
    EXPECT_EQ(decoder.GetDecoderId(), 0);
}

TEST_F(TAmbRcUsbSessionFixture, BeforeTheStartUpTheUsbDecoderTakesNoLine) {
    session.Received(AmbRcSimPassingLine({}) + AmbRcSimStatusLine());
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_TRUE(kit.sink.passings.empty());
}

TEST_F(TAmbRcUsbSessionFixture, AfterTheWatchdogAnyValidLineBringsTheDecoderBack) {
    StartUp();
    const struct {
        const char *what;
        QByteArray line;
        size_t passings;
    } cases[] = {{"passing", AmbRcSimPassingLine({7}), 1},
                 {"status", AmbRcSimStatusLine(), 0},
                 {"identification", AmbRcSimIdentificationLine(12), 0}};
    for (const auto &c : cases) {
        kit.sink.passings.clear();
        kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + 1);
        decoder.CheckWatchdog();
        ASSERT_FALSE(decoder.IsOnline()) << c.what;
        session.Received(c.line);
        EXPECT_TRUE(decoder.IsOnline()) << c.what;
        EXPECT_EQ(kit.sink.passings.size(), c.passings) << c.what;
        EXPECT_EQ(decoder.GetDecoderId(), 12) << c.what;
    }
    // Every passing line is a sign of life: passings alone keep it on line.
    for (int n = 0; n < 3; ++n) {
        kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs - 1);
        session.Received(AmbRcSimPassingLine({uint32_t(10 + n)}));
        decoder.CheckWatchdog();
        EXPECT_TRUE(decoder.IsOnline());
    }
}

// ---- the decoders against a simulated decoder ----------------------------------------------

constexpr int SimNumber = 12;

// An entry of the USB decoder on the given device ids.
TDecoder UsbEntry(int vendorId, int productId, int endpoint = 0x81) {
    TDecoder entry;
    entry.UsbVendorId = vendorId;
    entry.UsbProductId = productId;
    entry.UsbEndpoint = endpoint;
    return entry;
}

// The AMBrc decoder's clock is reset at the heat start (race start 0). The
// device restarts in the middle of the heat behind a serial port that stays
// open (a power cut at the track): its clock starts again from 0. The first
// passing after the restart maps the new clock onto the heat clock where it
// stands, as the decoder's own clock measured it, and the race time runs on.
TEST(AmbRcDecoders, ADeviceThatRestartsInAHeatKeepsTheRaceTimeRunning) {
    TPtySimulator simulator;
    ASSERT_TRUE(simulator.IsOpen());
    AmbRcSimAnswerIdentify(simulator, SimNumber);
    TDecoderTestServices kit;
    TDecoder entry;
    entry.PortName = simulator.SlavePath();
    TAmbRC_ComDecoder decoder(kit.Services(), entry);
    // The test clock jumps from passing to passing where a device would
    // send its status lines in between: no silence for the watchdog.
    decoder.SetWatchdogEnabled(false);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    kit.clock.Set(0);
    kit.sink.raceState = TRaceState::rsStarted;
    ASSERT_TRUE(decoder.SyncDecoderTime(TRaceStart::rsGroupStart));

    // The device's clock and the heat clock in step; the device restarts
    // at 42 s, its clock falls by 13.5 s against the last passing (42 s
    // against where it should stand). The first passing on the new clock
    // waits until the next one confirms it.
    const struct {
        int64_t at;
        const char *deviceSeconds;
        uint32_t raceTime;
        size_t entered;  // passings in the race engine after it
    } passings[] = {{12'000, "12.000", 12'000, 1},
                    {31'500, "31.500", 31'500, 2},
                    {60'000, "18.000", 60'000, 2},
                    {79'250, "37.250", 79'250, 4}};
    uint32_t n = 0;
    for (const auto &p : passings) {
        kit.clock.Set(p.at);
        ++n;
        ASSERT_TRUE(simulator.Play(AmbRcSimPassingLine({n, QByteArray::number(3000000 + n), p.deviceSeconds})));
        ASSERT_TRUE(TDecoderTestServices::PumpUntil(
            [&] { return kit.sink.passings.size() + decoder.SuspectPassingCount() >= n; }));
        EXPECT_EQ(kit.sink.passings.size(), p.entered) << p.deviceSeconds;
    }
    ASSERT_EQ(kit.sink.passings.size(), std::size(passings));
    for (size_t i = 0; i < std::size(passings); ++i)
        EXPECT_EQ(kit.sink.passings[i].LapTime, passings[i].raceTime) << passings[i].deviceSeconds;
    EXPECT_TRUE(decoder.IsRaceStartRebased());
    EXPECT_TRUE(kit.messages.posts.empty());
    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
}

// A simulated USB decoder that answers the identify command.
std::shared_ptr<TFakeUsbState> AnsweringUsbDevice() {
    auto device = std::make_shared<TFakeUsbState>();
    device->SetResponder([](const QByteArray &written) { return AmbRcSimReplyTo(written, SimNumber); });
    return device;
}

TEST(AmbRcDecoders, TheSerialDecoderTimesAHeatAgainstItsSimulator) {
    TPtySimulator simulator;
    ASSERT_TRUE(simulator.IsOpen());
    AmbRcSimAnswerIdentify(simulator, SimNumber);
    TDecoderTestServices kit;
    TDecoder entry;
    entry.PortName = simulator.SlavePath();
    TAmbRC_ComDecoder decoder(kit.Services(), entry);

    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    EXPECT_EQ(decoder.GetDecoderId(), SimNumber);
    EXPECT_TRUE(decoder.IsOnline());
    ASSERT_TRUE(simulator.WaitForReceived(AmbRcCommand(TAmbRcCommand::Request33, SimNumber)));
    EXPECT_EQ(simulator.Received(), AmbRcCommand(TAmbRcCommand::Identify, 0) +
                                        AmbRcCommand(TAmbRcCommand::Identify, SimNumber) +
                                        AmbRcCommand(TAmbRcCommand::Request33, SimNumber));

    // The heat start resets the decoder's clock: the race start is 0.
    simulator.ClearReceived();
    ASSERT_TRUE(decoder.SyncDecoderTime(TRaceStart::rsGroupStart));
    EXPECT_EQ(decoder.GetDecoderOffset(), 0);
    ASSERT_TRUE(simulator.WaitForReceived(AmbRcCommand(TAmbRcCommand::ClockReset, SimNumber)));

    kit.sink.raceState = TRaceState::rsStarted;
    QByteArray burst = "\x7f\x7f" + AmbRcSimStatusLine();
    for (uint32_t n = 1; n <= 5; ++n)
        burst += AmbRcSimPassingLine({n, QByteArray::number(3000000 + n), QByteArray::number(n) + ".5"});
    ASSERT_TRUE(simulator.Play(burst.left(40)));
    ASSERT_TRUE(simulator.PlayInPieces(burst.mid(40), {25, 3, 60}));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 5; }));
    ASSERT_EQ(kit.sink.passings.size(), 5u);
    for (uint32_t n = 1; n <= 5; ++n) {
        const TDecoder_Passing &p = kit.sink.passings[n - 1];
        EXPECT_EQ(p.SeqNr, std::optional<uint32_t>(n));
        EXPECT_EQ(p.TxNr, QString::number(3000000 + n));
        EXPECT_EQ(p.LapTime, 1000 * n + 500);
        EXPECT_EQ(p.Source, TAmbRC_ComDecoder::SourceCode);
        EXPECT_TRUE(kit.sink.onMainThread[n - 1]);
    }

    // Stopped and disconnected by the manager: the decoder is told to stop.
    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_TRUE(simulator.WaitForReceived(AmbRcCommand(TAmbRcCommand::Stop, SimNumber)));
    EXPECT_FALSE(decoder.IsPortOpen());
}

TEST(AmbRcDecoders, TheDecoderManagerStartsTheSerialDecoderWithItsHandshake) {
    TPtySimulator simulator;
    ASSERT_TRUE(simulator.IsOpen());
    AmbRcSimAnswerIdentify(simulator, SimNumber);
    TDecoderTestServices kit;
    TRecordingStatusDisplay status;
    const auto manager = MakeDecoderManager(kit, status, DecoderKind::kAMBrc, DecoderLink::kSerial);
    ActiveEntry(*manager).PortName = simulator.SlavePath();

    manager->CreateDecoder();
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->CreatedType() == DecoderKind::kAMBrc; }));
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" <1190> : Online")));
    // The start takes the decoder's clock from zero; the entry learns the
    // decoder's number.
    EXPECT_TRUE(simulator.WaitForReceived(AmbRcCommand(TAmbRcCommand::ClockReset, SimNumber)));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return ActiveEntry(*manager).DecoderID == SimNumber; }));

    kit.sink.raceState = TRaceState::rsStarted;
    // The device's clock runs from its reset on to the passing.
    kit.clock.Advance(75250);
    ASSERT_TRUE(simulator.Play(AmbRcSimPassingLine({1, "1234567", "75.250"})));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.sink.passings.empty(); }));
    EXPECT_EQ(kit.sink.passings[0].LapTime, 75250u);
    EXPECT_EQ(kit.sink.passings[0].Source, 1);
    manager->FreeDecoder();
    EXPECT_TRUE(simulator.WaitForReceived(AmbRcCommand(TAmbRcCommand::Stop, SimNumber)));
}

TEST(AmbRcDecoders, TheUsbDecoderTimesAHeatAndComesBackAfterTheWatchdog) {
    const auto device = AnsweringUsbDevice();
    TDecoderTestServices kit;
    TAmbRC_USBDecoder decoder(kit.Services(), UsbEntry(0x1234, 0x5678, 0x82),
                              std::make_unique<TFakeUsbBus>(device));

    ASSERT_TRUE(decoder.Connect());
    EXPECT_EQ(device->vendorId, 0x1234);
    EXPECT_EQ(device->readEndpoint, 0x82);
    EXPECT_EQ(device->writeEndpoint, 0x02);
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    EXPECT_EQ(decoder.GetDecoderId(), SimNumber);
    EXPECT_TRUE(decoder.IsOnline());

    kit.sink.raceState = TRaceState::rsStarted;
    // The device's clock runs from its reset on to the second passing, which
    // it sends together with the one before it.
    kit.clock.Advance(11000);
    device->Play("zz" + AmbRcSimPassingLine({1, "501", "10.000"}) + AmbRcSimPassingLine({2, "502", "11.000"}));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));

    // The status lines stop: the watchdog takes the decoder off line; the
    // next passing brings it back and is entered.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsOnline(); }));
    kit.clock.Advance(40000 - 11000 - TBase_Decoder::WatchdogSilenceMs - TBase_Decoder::WatchdogIntervalMs);
    device->Play(AmbRcSimPassingLine({3, "503", "40.000"}));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 3; }));
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(decoder.GetDecoderId(), SimNumber);
    EXPECT_EQ(kit.sink.passings[2].TxNr, QStringLiteral("503"));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(kit.sink.passings[i].Source, TAmbRC_USBDecoder::SourceCode);

    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_TRUE(device->Written().endsWith(AmbRcCommand(TAmbRcCommand::Stop, SimNumber)));
    EXPECT_FALSE(decoder.IsDeviceOpen());
}

TEST(AmbRcDecoders, TheUsbDecoderReconnectsWhenItsDeviceChanges) {
    const auto device = AnsweringUsbDevice();
    TDecoderTestServices kit;
    const TDecoder opened = UsbEntry(0x1234, 0x5678);
    TAmbRC_USBDecoder decoder(kit.Services(), opened, std::make_unique<TFakeUsbBus>(device));
    EXPECT_TRUE(decoder.SettingsChanged());  // nothing open yet
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    EXPECT_FALSE(decoder.SettingsChanged());

    const struct {
        const char *what;
        std::function<void(TDecoder &)> change;
        bool changed;
    } cases[] = {
        {"serial settings", [](TDecoder &e) { e.BaudRate = 115200; e.Parity = TDecoderParity::Odd; }, false},
        {"vendor id", [](TDecoder &e) { e.UsbVendorId = 0x1235; }, true},
        {"product id", [](TDecoder &e) { e.UsbProductId = 0x0001; }, true},
        {"endpoint", [](TDecoder &e) { e.UsbEndpoint = 0x83; }, true},
    };
    for (const auto &c : cases) {
        TDecoder entry = opened;
        c.change(entry);
        decoder.SetSettings(entry);
        EXPECT_EQ(decoder.SettingsChanged(), c.changed) << c.what;
    }

    // A restart after the endpoint changed says goodbye, opens the device
    // again and runs the start-up once more.
    TDecoder entry = opened;
    entry.UsbEndpoint = 0x83;
    decoder.SetSettings(entry);
    ASSERT_TRUE(decoder.Reconnect());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsStartingUp(); }));
    EXPECT_TRUE(decoder.LastStartUpSucceeded());
    EXPECT_EQ(device->opens, 2);
    EXPECT_EQ(device->readEndpoint, 0x83);
    EXPECT_EQ(decoder.GetDecoderId(), SimNumber);
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_TRUE(device->Written().contains(AmbRcCommand(TAmbRcCommand::Stop, SimNumber) +
                                           AmbRcCommand(TAmbRcCommand::Identify, 0)));
    EXPECT_TRUE(kit.messages.posts.empty());
    ExpectStopsWithinASecond(decoder);
}

TEST(AmbRcDecoders, AnAbsentUsbDeviceFailsToConnect) {
    auto device = std::make_shared<TFakeUsbState>();
    device->SetAttached(false);
    TDecoderTestServices kit;
    TAmbRC_USBDecoder decoder(kit.Services(), UsbEntry(0x1234, 0x5678), std::make_unique<TFakeUsbBus>(device));
    EXPECT_FALSE(decoder.Connect());
    EXPECT_FALSE(decoder.IsConnected());
    // Nothing to say stop to; a heat start without a device does nothing.
    EXPECT_TRUE(decoder.SyncDecoderTime(TRaceStart::rsSingleStart));
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_TRUE(device->Written().isEmpty());
}

TEST(AmbRcDecoders, AnUnpluggedUsbDeviceEndsNothingButItsReads) {
    const auto device = AnsweringUsbDevice();
    TDecoderTestServices kit;
    TAmbRC_USBDecoder decoder(kit.Services(), UsbEntry(1, 2), std::make_unique<TFakeUsbBus>(device));
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    {
        std::lock_guard guard(device->lock);
        device->unplugged = true;
    }
    device->arrived.notify_all();
    QThread::msleep(30);
    EXPECT_TRUE(decoder.ReadDevice().isEmpty());
    EXPECT_FALSE(decoder.WriteDevice("x"));
    ExpectStopsWithinASecond(decoder);
}

} // namespace
