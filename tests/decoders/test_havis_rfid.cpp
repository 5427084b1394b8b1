// The Ha-VIS RFID reader: the CRC and the command bytes, the configuration
// sequence and a refusal, cutting frames out of a damaged stream, the tag
// records of an inventory answer, and the decoder end to end against a
// simulated reader on 127.0.0.1: configured, polled, tags as passings on the
// main thread in order, repeats filtered, the race start, the watchdog.

#include "decoders/DecoderManager.h"
#include "decoders/HaVisRfidDecoder.h"
#include "decoders/HaVisRfidProtocol.h"

#include "DecoderTestKit.h"
#include "HaVisRfidSimulator.h"
#include "HexBytes.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

QByteArray Padded(const char *head, const char *crc) {
    QByteArray frame = Hex(head);
    frame.append(QByteArray(42 - frame.size(), '\0'));
    return frame + Hex(crc);
}

TEST(HaVisRfidProtocol, CrcAndCommandBytes) {
    EXPECT_EQ(HaVisCrc(reinterpret_cast<const uint8_t *>("123456789"), 9), 0x6F91);

    THaVis_Configuration configuration;
    EXPECT_EQ(configuration.Start(), Hex("06 FF 66 FF B5 B0"));
    EXPECT_EQ(HaVisInventoryCommand(), Hex("02 00 09 FF B0 01 00 18 43"));
    const QByteArray expected[] = {
        QByteArray(),
        Hex("02 00 0D FF 8A 02 01 41 00 00 00 A6 C2"),
        Hex("02 00 0D FF 8A 02 01 40 00 00 00 1D DE"),
        Hex("02 00 08 FF 76 00 19 87"),
        Hex("02 00 0D FF 8C 02 01 41 00 00 00 6B 9A"),
        Hex("02 00 07 FF 63 58 04"),
        Hex("02 00 0D FF 8A 02 01 41 00 00 00 A6 C2"),
        Padded("02 00 2C FF 8B 02 01 01 01 1E 00 0F 00 88 00", "4D AC"),
        Hex("02 00 07 FF 63 58 04"),
        Hex("02 00 08 FF 6E FF 30 D3"),
        Hex("02 00 07 FF 69 02 AB"),
        Hex("02 00 0D FF 8A 02 01 00 00 10 01 B2 4C"),
        Padded("02 00 2C FF 8B 02 01 00 01 1E 00 10 00 00 00 00 00 28 00 28 00 28 00", "62 4A"),
    };
    for (int step = 0; step <= 13; ++step)
        EXPECT_EQ(THaVis_Configuration::CommandOfStep(step), step <= 12 ? expected[step] : QByteArray()) << step;
}

TEST(HaVisRfidProtocol, ConfigurationSendsOneCommandPerAnswer) {
    const QByteArray answer = THaVisRfidSimulator::Answer(0x00, 0x00, QByteArray(1, '\x01'));
    THaVis_Configuration configuration;
    EXPECT_EQ(configuration.Step(), 0);
    // Before the start an answer leads nowhere.
    EXPECT_TRUE(configuration.Answer(answer).command.isEmpty());
    configuration.Start();
    for (int step = 1; step <= 12; ++step) {
        ASSERT_EQ(configuration.Step(), step);
        const THaVis_Configuration::TReply reply = configuration.Answer(answer);
        EXPECT_EQ(reply.command, THaVis_Configuration::CommandOfStep(step)) << step;
        EXPECT_FALSE(reply.refused || reply.configured) << step;
    }
    const THaVis_Configuration::TReply last = configuration.Answer(answer);
    EXPECT_TRUE(last.configured);
    EXPECT_TRUE(last.command.isEmpty());
    EXPECT_TRUE(configuration.IsConfigured());
    EXPECT_EQ(configuration.Step(), THaVis_Configuration::LastStep);
    // Later frames are the inventory's.
    EXPECT_FALSE(configuration.Answer(answer).configured);
}

TEST(HaVisRfidProtocol, ReaderInTheWrongModeRefusesAtTheFourthAnswer) {
    struct TCase {
        const char *what;
        QByteArray fourthAnswer;
    };
    const TCase cases[] = {
        {"mode 0", THaVisRfidSimulator::Answer(0x76, 0x00, QByteArray(1, '\0'))},
        {"mode 2", THaVisRfidSimulator::Answer(0x76, 0x00, QByteArray(1, '\x02'))},
        {"no mode byte", THaVisRfidSimulator::Answer(0x76, 0x00)},
    };
    for (const TCase &c : cases) {
        THaVis_Configuration configuration;
        configuration.Start();
        const QByteArray ok = THaVisRfidSimulator::Answer(0x8A, 0x00);
        for (int i = 0; i < 3; ++i)
            configuration.Answer(ok);
        const THaVis_Configuration::TReply reply = configuration.Answer(c.fourthAnswer);
        EXPECT_TRUE(reply.refused) << c.what;
        EXPECT_TRUE(reply.command.isEmpty()) << c.what;
        EXPECT_EQ(configuration.Step(), THaVis_Configuration::RefusedStep) << c.what;
        // Nothing more is sent, whatever comes.
        const THaVis_Configuration::TReply after = configuration.Answer(ok);
        EXPECT_TRUE(after.command.isEmpty() && !after.refused && !after.configured) << c.what;
    }
}

TEST(HaVisRfidProtocol, FramesAreCutFromADamagedStream) {
    const QByteArray a = THaVisRfidSimulator::InventoryAnswer({Hex("0A1B")});
    const QByteArray b = THaVisRfidSimulator::Answer(0x63, 0x00);
    QByteArray badCrc = b;
    badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0x55);

    struct TCase {
        const char *what;
        QByteArray stream;
        QList<QByteArray> frames;
        qsizetype left;  // bytes kept for the next receive
    };
    const TCase cases[] = {
        {"two frames in one read", a + b, {a, b}, 0},
        {"garbage in front", Hex("FF 00 13 37") + a, {a}, 0},
        {"half a frame waits", a + b.left(4), {a}, 4},
        {"a length too small to be a frame", Hex("02 00 02") + a, {a}, 0},
        {"a wrong CRC", badCrc + b, {b}, 0},
        {"a stray start byte with a long length", Hex("02 7F FF 00") + a + b, {a, b}, 0},
        {"only a start byte", Hex("44 02"), {}, 1},
        {"no start byte", Hex("44 45 46"), {}, 0},
    };
    for (const TCase &c : cases) {
        TMemoryBuffer buffer;
        buffer.Append(c.stream.constData(), c.stream.size());
        QList<QByteArray> frames;
        while (const std::optional<QByteArray> frame = TakeHaVisFrame(buffer))
            frames.append(*frame);
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(buffer.GetSize(), c.left) << c.what;
    }

    // A frame that arrives byte by byte is taken once, when complete.
    TMemoryBuffer buffer;
    int taken = 0;
    for (const char byte : a) {
        buffer.Append(&byte, 1);
        while (TakeHaVisFrame(buffer))
            ++taken;
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(buffer.GetSize(), 0);
}

// A length beyond the longest frame starts no frame: it holds up nothing,
// and what lies behind it is looked at at once.
TEST(HaVisRfidProtocol, ALengthBeyondTheLongestFrameStartsNone) {
    const QByteArray good = THaVisRfidSimulator::InventoryAnswer({QByteArray("\x01\x02", 2)});
    TMemoryBuffer buffer;
    const QByteArray tooLong = QByteArray("\x02", 1) + char((HaVisMaxFrameBytes + 1) >> 8) +
                               char((HaVisMaxFrameBytes + 1) & 0xFF) + "\xFF\xB0";
    buffer.Append(tooLong.constData(), tooLong.size());
    EXPECT_TRUE(TakeHaVisFrames(buffer).empty());
    EXPECT_EQ(buffer.GetSize(), 0);

    // The longest frame is still waited for.
    const QByteArray longest = QByteArray("\x02", 1) + char(HaVisMaxFrameBytes >> 8) +
                               char(HaVisMaxFrameBytes & 0xFF) + "\xFF\xB0";
    buffer.Append(longest.constData(), longest.size());
    EXPECT_TRUE(TakeHaVisFrames(buffer).empty());
    EXPECT_EQ(buffer.GetSize(), longest.size());
    // Until a good frame shows it was none.
    buffer.Append(good.constData(), good.size());
    EXPECT_EQ(TakeHaVisFrames(buffer), std::vector<QByteArray>{good});
    EXPECT_EQ(buffer.GetSize(), 0);

    // Many frames in one read, one removal.
    QByteArray many;
    for (int n = 0; n < 500; ++n)
        many += QByteArray("\x02\x00", 2) + good;
    buffer.Append(many.constData(), many.size());
    const std::vector<QByteArray> frames = TakeHaVisFrames(buffer);
    EXPECT_EQ(frames.size(), 500u);
    EXPECT_EQ(buffer.GetSize(), 0);
}

// Good frames among random noise, the stream cut into random reads: every
// good frame comes out once, in order.
TEST(HaVisRfidProtocol, NoiseNeverCostsAGoodFrame) {
    std::mt19937 random(17);
    for (int run = 0; run < 50; ++run) {
        QByteArray stream;
        QList<QByteArray> sent;
        for (int i = 0; i < 20; ++i) {
            const int noise = int(random() % 12);
            for (int n = 0; n < noise; ++n)
                stream.append(char(random() % 256));
            QByteArray id(int(1 + random() % 12), '\0');
            for (char &b : id)
                b = char(random() % 256);
            sent.append(THaVisRfidSimulator::InventoryAnswer({id}));
            stream.append(sent.back());
        }
        TMemoryBuffer buffer;
        QList<QByteArray> taken;
        for (qsizetype from = 0; from < stream.size();) {
            const qsizetype n = qsizetype(1 + random() % 40);
            buffer.Append(stream.constData() + from, std::min(n, stream.size() - from));
            from += n;
            while (const std::optional<QByteArray> frame = TakeHaVisFrame(buffer))
                taken.append(*frame);
        }
        ASSERT_EQ(taken, sent) << "run " << run;
    }
}

TEST(HaVisRfidProtocol, TagRecordsOfAnInventoryAnswer) {
    const QByteArray two = THaVisRfidSimulator::InventoryAnswer({Hex("0A1B"), Hex("E2 00 34 12 DC 03")});
    EXPECT_EQ(HaVisTagIds(two), (QStringList{QStringLiteral("0A1B"), QStringLiteral("E2003412DC03")}));
    EXPECT_EQ(HaVisStatus(two), 0);
    EXPECT_EQ(HaVisStatus(THaVisRfidSimulator::Answer(0xB0, 0x01)), 0x01);

    // A record without identifier bytes is skipped; one that runs into the
    // CRC ends the list.
    EXPECT_EQ(HaVisTagIds(THaVisRfidSimulator::InventoryAnswer({QByteArray(), Hex("01")})),
              QStringList{QStringLiteral("01")});
    QByteArray cut = HaVisFrame(0xB0, Hex("00 02 00 00 01 7F 00 00 09 AA"));
    EXPECT_EQ(HaVisTagIds(cut), QStringList{QStringLiteral("7F")});
    EXPECT_TRUE(HaVisTagIds(THaVisRfidSimulator::Answer(0xB0, 0x00)).isEmpty());
}

// ---- end to end ----------------------------------------------------------------------

// The program's decoder manager and factory on the reader's entry.
class HaVisRfidDecoderTest : public ::testing::Test {
protected:
    HaVisRfidDecoderTest() {
        kit.texts = TMapTexts({{1214, QStringLiteral("Ha-VIS RFID")},
                               {21028, QStringLiteral("No data from '%s'")},
                               {21020, QStringLiteral("Passing lost: [%s]")},
                               {TBase_Decoder::LinkBackTextId, QStringLiteral("Link to '%s' back")}});
        kit.clock.Set(100000);
        manager = MakeDecoderManager(kit, status, DecoderKind::kHaVisRFID, DecoderLink::kTcp);
        TDecoder &entry = ActiveEntry(*manager);
        entry.WatchDog = true;
        entry.SetAddress(QStringLiteral("127.0.0.1"));
        entry.Port = reader.device.Port();
    }
    ~HaVisRfidDecoderTest() override { manager.reset(); }

    THartingRFID_NetDecoder &Decoder() { return dynamic_cast<THartingRFID_NetDecoder &>(*manager->ActiveDecoder()); }

    void StartConfigured() {
        ASSERT_GT(reader.device.Port(), 0);
        manager->CreateDecoder();
        ASSERT_EQ(manager->CreatedType(), DecoderKind::kHaVisRFID);
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return Decoder().IsOnline(); }));
        // Polling has begun.
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return reader.Inventories() >= 2; }));
    }

    // Lets the clock run ms on while the reader answers the polls, as a real
    // clock does: in steps well within the watchdog's silence, each answered
    // after it was made (the answer to the second poll that goes out after
    // the step has been taken once the third arrives).
    void AdvanceWhilePolled(int64_t ms) {
        while (ms > 0) {
            const int64_t step = std::min<int64_t>(ms, TBase_Decoder::WatchdogSilenceMs / 2);
            kit.clock.Advance(step);
            ms -= step;
            const int inventories = reader.Inventories();
            ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return reader.Inventories() >= inventories + 3; }));
        }
    }

    TDecoderTestServices kit;
    THaVisRfidSimulator reader;
    TRecordingStatusDisplay status;
    std::unique_ptr<TCore_DecoderManager> manager;
};

TEST_F(HaVisRfidDecoderTest, ConfiguresTheReaderAndReportsTagsInOrder) {
    StartConfigured();
    // The thirteen commands went out in order, each after an answer.
    QList<QByteArray> expected;
    THaVis_Configuration configuration;
    expected.append(configuration.Start());
    for (int step = 1; step <= 12; ++step)
        expected.append(THaVis_Configuration::CommandOfStep(step));
    EXPECT_EQ(reader.ConfigurationCommands(), expected);
    EXPECT_EQ(Decoder().ConfigurationStep(), THaVis_Configuration::LastStep);
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" Ha-VIS RFID : Online")));

    // Two tags in one answer, then a third: passings in order, on the main
    // thread, numbered by the decoder.
    reader.PutTags({Hex("0A1B"), Hex("E2003412")});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));
    reader.PutTags({Hex("77")});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 3; }));
    const QStringList expectedTags = {QStringLiteral("0A1B"), QStringLiteral("E2003412"), QStringLiteral("77")};
    ASSERT_EQ(kit.sink.passings.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TDecoder_Passing &passing = kit.sink.passings[size_t(i)];
        EXPECT_EQ(passing.TxNr, expectedTags[i]);
        EXPECT_EQ(passing.Source, 8);
        EXPECT_EQ(passing.SeqNr, std::optional<uint32_t>(uint32_t(i + 1)));
        EXPECT_EQ(passing.DecoderTime, 100000);
        EXPECT_TRUE(kit.sink.onMainThread[size_t(i)]);
    }

    // A tag still in the field is a repeat until DuplicateWindowMs passed.
    kit.clock.Advance(TBase_Decoder::DuplicateWindowMs - 1);
    reader.PutTags({Hex("0A1B")});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return reader.TagsTaken(); }));
    const int inventories = reader.Inventories();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return reader.Inventories() >= inventories + 2; }));
    EXPECT_EQ(kit.sink.passings.size(), 3u);
    kit.clock.Advance(1);
    reader.PutTags({Hex("0A1B")});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 4; }));
    EXPECT_EQ(kit.sink.passings.back().TxNr, QStringLiteral("0A1B"));
    manager->FreeDecoder();
}

// The race start of a heat is the moment of its start, whatever the start
// mode: a tag one second and a quarter later has that race time.
TEST_F(HaVisRfidDecoderTest, HeatStartTakesTheClockAsRaceStart) {
    StartConfigured();
    for (const TRaceStart mode : {TRaceStart::rsGroupStart, TRaceStart::rsSingleStart, TRaceStart::rsNone}) {
        kit.sink.raceState = TRaceState::rsPrepared;
        AdvanceWhilePolled(60000);
        const int64_t start = kit.clock.NowMs();
        manager->PrepareHeatStart();
        manager->SyncDecoderTime(mode);
        EXPECT_EQ(manager->GetDecoderOffset(), start) << int(mode);
        kit.sink.raceState = TRaceState::rsStarted;
        kit.clock.Advance(1250);
        const size_t before = kit.sink.passings.size();
        reader.PutTags({Hex("C0FFEE")});
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() > before; }));
        EXPECT_EQ(kit.sink.passings.back().LapTime, 1250u) << int(mode);
    }
    manager->FreeDecoder();
}

TEST_F(HaVisRfidDecoderTest, RefusingReaderIsToldOnceAndGetsNoFurtherCommand) {
    reader.SetMode(0);
    manager->CreateDecoder();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return Decoder().ConfigurationStep() < 0; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    TDecoderTestServices::PumpUntil([] { return false; }, 200);
    EXPECT_EQ(reader.Commands().size(), 4);
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("DecoderManager"));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("#21049"));
    EXPECT_FALSE(Decoder().IsOnline());
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" Ha-VIS RFID : Offline")));
    manager->FreeDecoder();
}

// A reader that stops answering goes off line after the watchdog's silence;
// its connection is closed and a new one made, on which it is configured
// anew, and it comes back on line with one message.
TEST_F(HaVisRfidDecoderTest, SilentReaderGoesOffLineAndComesBack) {
    StartConfigured();
    kit.messages.posts.clear();
    reader.SetSilent(true);
    TDecoderTestServices::PumpUntil([] { return false; }, 100);
    // Each round may have had an answer in flight: a second watchdog check
    // sees the silence.
    for (int i = 0; i < 2 && Decoder().IsOnline(); ++i) {
        kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs);
        TDecoderTestServices::PumpUntil([&] { return !Decoder().IsOnline(); }, 1000);
    }
    ASSERT_FALSE(Decoder().IsOnline());
    ASSERT_TRUE(status.WaitFor(QStringLiteral(" Ha-VIS RFID : Offline")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("No data from 'Ha-VIS RFID'"));

    reader.SetSilent(false);
    ASSERT_TRUE(kit.StepClockUntil([&] { return reader.device.Connections() >= 2; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return Decoder().IsOnline(); }));
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" Ha-VIS RFID : Online")));
    EXPECT_EQ(reader.ConfigurationCommands().size(), 2 * THaVis_Configuration::LastStep);
    reader.PutTags({Hex("0A1B")});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() == 1; }));
    ASSERT_EQ(kit.messages.posts.size(), 2u);
    EXPECT_EQ(kit.messages.posts[1].text, QStringLiteral("Link to 'Ha-VIS RFID' back"));
    manager->FreeDecoder();
}

} // namespace
