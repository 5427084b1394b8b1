// The I-Lap line protocol and its decoder: passing and answer lines as the
// device sends them, the version check of the start, and passings that keep
// coming after the watchdog took the decoder off line.

#include "ILapSimulator.h"
#include "RandomBytes.h"

#include "decoders/DecoderManager.h"
#include "decoders/ILapDecoder.h"
#include "decoders/ILapProtocol.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// ---- parser -------------------------------------------------------------------------------

TEST(ILapParser, PassingAndAnswerLines) {
    TILap_Parser parser;
    const auto lines = parser.Feed("\x01@\t3\t4711\t12.345\r\n%\t204\t9\r\n\x01@\t4\t815\t7.5\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Kind, TILap_Line::Passing);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("4711"));
    EXPECT_EQ(lines[0].DecoderTime, 12345);
    EXPECT_EQ(lines[1].Kind, TILap_Line::Answer);
    EXPECT_EQ(lines[1].Value, 204);
    EXPECT_EQ(lines[2].TxNr, QStringLiteral("815"));
    EXPECT_EQ(lines[2].DecoderTime, 7500);
}

TEST(ILapParser, LineShapes) {
    struct TCase {
        const char *line;
        bool taken;
        TILap_Line::TKind kind;
        int64_t time;
        int value;
    };
    const TCase cases[] = {
        // The time field ends the line.
        {"x@\t1\t42\t1.002", true, TILap_Line::Passing, 1002, 0},
        // Stray characters in front of the passing do not cost it.
        {"\xff\x13x@\t1\t42\t2.5", true, TILap_Line::Passing, 2500, 0},
        {"@\t1\t42\t3", true, TILap_Line::Passing, 3000, 0},
        {"x@\t1\t42\t4.0", true, TILap_Line::Passing, 4000, 0},
        // Too few fields, no time, a time that is no number.
        {"x@\t1\t42", true, TILap_Line::BadPassing, 0, 0},
        {"x@\t1\t42\t", true, TILap_Line::BadPassing, 0, 0},
        {"x@\t1\t\t1.5", true, TILap_Line::BadPassing, 0, 0},
        {"x@\t1\t42\t1,5", true, TILap_Line::BadPassing, 0, 0},
        // Answers.
        {"%\t203\t1", true, TILap_Line::Answer, 0, 203},
        {"%\t1234", true, TILap_Line::Answer, 0, 1234},
        {"%", true, TILap_Line::Answer, 0, 0},
        {"%\tabc\t1", true, TILap_Line::Answer, 0, 0},
        // Neither.
        {"hello", false, TILap_Line::Answer, 0, 0},
        {"", false, TILap_Line::Answer, 0, 0},
    };
    for (const TCase &c : cases) {
        TILap_Line line;
        ASSERT_EQ(TILap_Parser::ParseLine(c.line, line), c.taken) << c.line;
        if (!c.taken)
            continue;
        EXPECT_EQ(line.Kind, c.kind) << c.line;
        EXPECT_EQ(line.DecoderTime, c.time) << c.line;
        EXPECT_EQ(line.Value, c.value) << c.line;
    }
}

TEST(ILapParser, SecondsAreReadExactly) {
    struct TCase {
        const char *text;
        bool ok;
        int64_t ms;
    };
    const TCase cases[] = {
        {"12.345", true, 12345},   {"12.3456", true, 12345}, // the fraction of a millisecond is cut off
        {"0.001", true, 1},        {"86399.999", true, 86399999},
        {"4.35", true, 4350},      {".25", true, 250},
        {" 9 ", true, 9000},       {"", false, 0},
        {".", false, 0},           {"-1.5", false, 0},
        {"1e3", false, 0},         {"1.2.3", false, 0},
    };
    for (const TCase &c : cases) {
        int64_t ms = -1;
        EXPECT_EQ(TILap_Parser::SecondsToMs(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(ILapParser, SplitLinesAndNoiseWithoutEnd) {
    TILap_Parser parser;
    const QByteArray line = TILapSimulator::Passing("99", "61.25");
    const auto lines = FeedInRandomPieces(line, 0, [&](const QByteArray &piece) { return parser.Feed(piece); }, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].DecoderTime, 61250);

    // Of text that never ends a line only what may still end one is kept.
    EXPECT_TRUE(parser.Feed(QByteArray(3 * TILap_Parser::MaxLineLength, 'n')).empty());
    EXPECT_EQ(parser.Pending(), TILap_Parser::MaxLineLength);
    EXPECT_EQ(parser.Feed(line).size(), 1u);
    EXPECT_EQ(parser.Pending(), 0);
}

TEST(ILapParser, StrayMarksInFrontOfALineDoNotCostIt) {
    const QByteArray passing = TILapSimulator::Passing("77", "2.5");
    const struct {
        const char *what;
        QByteArray stream;
        std::vector<TILap_Line::TKind> kinds;
        int value;  // of the answer
    } cases[] = {
        {"a stray @", "@" + passing, {TILap_Line::Passing}, 0},
        {"a stray @ and TAB", "x@\t" + passing, {TILap_Line::Passing}, 0},
        {"a stray %", "%" + passing, {TILap_Line::Passing}, 0},
        {"an answer behind a stray TAB", "\t5\t%\t204\t1\r\n", {TILap_Line::Answer}, 204},
        // The answer line begins behind the "@": no passing of its fields.
        {"an answer behind a stray @ and TAB", "x@\t%\t300\t9\r\n", {TILap_Line::Answer}, 300},
        {"an answer behind a stray @, TAB and field", "x@\t1\t%\t300\t9\r\n", {TILap_Line::Answer}, 300},
        {"an answer, then a passing", "x@\t%\t300\t9\r\n" + passing, {TILap_Line::Answer, TILap_Line::Passing}, 300},
        // An "@" without its TAB starts no passing line.
        {"@ without TAB", "x@1\r\n" + passing, {TILap_Line::Passing}, 0},
        // A passing line that ends too far from where it began: only its
        // last MaxLineLength characters count.
        {"a passing behind a long noise", QByteArray(2000, 'n') + "@\t" + QByteArray(1200, 'q') + passing,
         {TILap_Line::Passing}, 0},
    };
    for (const auto &c : cases) {
        for (const int piece : {1, 9, int(c.stream.size())}) {
            TILap_Parser parser;
            const auto feed = [&](const QByteArray &p) { return parser.Feed(p); };
            const auto lines = FeedInRandomPieces(c.stream, uint32_t(piece), feed, piece);
            std::vector<TILap_Line::TKind> kinds;
            for (const TILap_Line &line : lines)
                kinds.push_back(line.Kind);
            EXPECT_EQ(kinds, c.kinds) << c.what << ", pieces up to " << piece;
            for (const TILap_Line &line : lines) {
                if (line.Kind == TILap_Line::Passing) {
                    EXPECT_EQ(line.TxNr, QStringLiteral("77")) << c.what;
                    EXPECT_EQ(line.DecoderTime, 2500) << c.what;
                } else {
                    EXPECT_EQ(line.Value, c.value) << c.what;
                }
            }
        }
    }
}

TEST(ILapParser, RandomReadsAndNoise) {
    QByteArray stream;
    for (int i = 1; i <= 30; ++i)
        stream += RandomNoise(i % 11, uint32_t(i), "\r\n") + (i % 3 == 0 ? "@\t%" : "") +
                  TILapSimulator::Passing(QByteArray::number(i), "1.5");
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TILap_Parser parser;
        const auto lines = FeedInRandomPieces(stream, seed, [&](const QByteArray &piece) { return parser.Feed(piece); });
        ASSERT_EQ(lines.size(), 30u) << "seed " << seed;
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(lines[size_t(i)].Kind, TILap_Line::Passing) << "seed " << seed;
            EXPECT_EQ(lines[size_t(i)].TxNr.toInt(), i + 1) << "seed " << seed;
        }
    }

    TILap_Parser parser;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        parser.Feed(RandomNoise(3000, seed));
        EXPECT_LE(parser.Pending(), TILap_Parser::MaxLineLength);
    }
    const auto lines = parser.Feed("\r\n" + TILapSimulator::Passing("64", "2"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().TxNr, QStringLiteral("64"));
}

// ---- decoder on a pseudo-terminal ---------------------------------------------------------

TEST(ILapDecoder, StartNeedsVersion204) {
    struct TCase {
        int version;  // 0: the device does not answer
        bool started;
    };
    const TCase cases[] = {{204, true}, {203, false}, {0, false}};
    for (const TCase &c : cases) {
        TPtySimulator device;
        if (c.version)
            TILapSimulator::AnswerStart(device, c.version);
        TDecoderTestServices services;
        TDecoder settings;
        settings.PortName = device.SlavePath();
        TILapRC_ComDecoder ilap(services.Services(), settings);
        ilap.SetAnswerLimitMs(300);
        ASSERT_TRUE(ilap.Connect());
        EXPECT_EQ(InitializeAndAwaitStartUp(ilap), c.started) << c.version;
        EXPECT_EQ(ilap.IsOnline(), c.started) << c.version;
        EXPECT_EQ(ilap.GetDecoderId(), c.version) << c.version;
        EXPECT_TRUE(device.Received().startsWith(TILap_Parser::StartCommand()));
        ilap.Stop(1000);
        ilap.Disconnect();
    }
}

using ILapDecoderTest = TSerialDeviceRun<TILapRC_ComDecoder>;

TEST_F(ILapDecoderTest, PassingsInOrderAfterTheStart) {
    // A passing ahead of the answer is not entered: the start is not done.
    simulator.Answer(TILap_Parser::StartCommand(), TILapSimulator::Passing("1", "0.5") + TILapSimulator::Answer(210));
    ASSERT_TRUE(Start());
    EXPECT_EQ(decoder->GetDecoderId(), 210);
    EXPECT_TRUE(StatusShown(true));
    ASSERT_TRUE(simulator.PlayInPieces(TILapSimulator::Passing("11", "10.001") + TILapSimulator::Passing("12", "10.5"),
                                       {4, 9, 2}));
    ASSERT_TRUE(simulator.Play("noise\r\n" + TILapSimulator::Passing("11", "30.25")));
    ASSERT_TRUE(WaitForPassings(3));
    Settle();
    const auto &passings = kit.sink.passings;
    ASSERT_EQ(passings.size(), 3u);
    const QString tx[] = {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("11")};
    const int64_t times[] = {10001, 10500, 30250};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(passings[i].TxNr, tx[i]);
        EXPECT_EQ(passings[i].DecoderTime, times[i]);
        EXPECT_EQ(passings[i].Source, 11);
        EXPECT_EQ(passings[i].SeqNr, uint32_t(i + 1));
    }

    // The clock reset is the start command again; its answer is no passing.
    simulator.ClearReceived();
    ASSERT_TRUE(decoder->SyncDecoderTime(TRaceStart::rsSingleStart));
    EXPECT_EQ(decoder->GetDecoderOffset(), 0);
    EXPECT_TRUE(simulator.WaitForReceived(TILap_Parser::StartCommand()));
}

// Line noise that holds "@" and a TAB is no lost passing: it is counted and
// logged, a message about it comes once a minute at the most and shows none
// of the noise (the text with an empty argument), and the passings around it
// are entered.
TEST_F(ILapDecoderTest, NoiseLinesAreCountedNotReportedAsLostPassings) {
    TILapSimulator::AnswerStart(simulator, 204);
    entry.LogCommunication = true;
    ASSERT_TRUE(Start());
    QByteArray noise("\x07@\t\x01\x02\t\xff\xfe\x1b[2J");
    noise.append(QByteArray(900, '\x03'));
    noise.append("\r\n");
    QByteArray burst;
    for (int i = 0; i < 10; ++i)
        burst += noise;
    ASSERT_TRUE(simulator.Play(burst + TILapSimulator::Passing("21", "12.5")));
    ASSERT_TRUE(WaitForPassings(1));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->BadLines() == 10; }));
    Settle();
    const auto lostMessages = [&] {
        std::vector<QString> texts;
        for (const auto &post : kit.messages.posts)
            if (post.text.startsWith(QStringLiteral("Passing lost")))
                texts.push_back(post.text);
        return texts;
    };
    auto lost = lostMessages();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0], QStringLiteral("Passing lost: []"));

    // Within the minute: counted, not told again. After it: told once more.
    kit.clock.Advance(TILapRC_ComDecoder::BadLineMessageGapMs - 1000);
    ASSERT_TRUE(simulator.Play(noise));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder->BadLines() == 11; }));
    Settle();
    EXPECT_EQ(lostMessages().size(), 1u);
    kit.clock.Advance(1000);
    ASSERT_TRUE(simulator.Play(noise + TILapSimulator::Passing("22", "13.5")));
    ASSERT_TRUE(WaitForPassings(2));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return lostMessages().size() == 2; }));
    EXPECT_EQ(lostMessages()[1], QStringLiteral("Passing lost: []"));
    EXPECT_EQ(kit.sink.passings[1].TxNr, QStringLiteral("22"));

    // The communication log names every one.
    QFile log(decoder->CommLog()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("Not a passing line"), 12);
}

TEST_F(ILapDecoderTest, PassingsAfterTheWatchdogWentOffLineAreStillEntered) {
    TILapSimulator::AnswerStart(simulator, 204);
    entry.WatchDog = true;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StatusShown(true));

    // Silence: the watchdog takes the decoder off line and says so once.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs + 1);
    ASSERT_TRUE(StatusShown(false));
    EXPECT_FALSE(decoder->IsOnline());

    // The next passing is entered and brings the decoder back on line.
    ASSERT_TRUE(simulator.Play(TILapSimulator::Passing("7", "99.9")));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("7"));
    EXPECT_TRUE(StatusShown(true));
    EXPECT_TRUE(decoder->IsOnline());

    // Every valid line feeds the watchdog: passings keep it on line.
    for (int i = 0; i < 6; ++i) {
        kit.clock.Advance(TBase_Decoder::WatchdogIntervalMs);
        ASSERT_TRUE(simulator.Play(TILapSimulator::Passing("8", QByteArray::number(100 + i))));
        ASSERT_TRUE(WaitForPassings(size_t(2 + i)));
    }
    EXPECT_TRUE(decoder->IsOnline());
    int noData = 0;
    for (const auto &post : kit.messages.posts)
        noData += post.text.startsWith(QStringLiteral("No data from"));
    EXPECT_EQ(noData, 1);
}

// The program's start-up: the manager builds the active entry's decoder from
// its factory, the device answers, and passings reach the race engine.
TEST(ILapDecoder, StartedByTheManagerFromTheDecoderList) {
    struct TStatusPanel final : IDecoder_StatusDisplay {
        void ShowDecoderStatus(const QString &text) override { last = text; }
        QString last;
    };
    TPtySimulator device;
    ASSERT_TRUE(device.IsOpen());
    TILapSimulator::AnswerStart(device, 207);
    TDecoderTestServices kit;
    TStatusPanel panel;
    TCore_DecoderManager manager(kit.folder.path(), kit.Services(), &panel);
    manager.Decoders().SetActiveType(DecoderKind::kILap);
    TDecoder *entry = manager.Decoders().FindByType(DecoderKind::kILap);
    ASSERT_NE(entry, nullptr);
    entry->InterfaceType = DecoderLink::kSerial;
    entry->PortName = device.SlavePath();

    manager.CreateDecoder();
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager.CreatedType() == DecoderKind::kILap; }));
    EXPECT_EQ(manager.CreatedInterface(), DecoderLink::kSerial);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return panel.last == QStringLiteral(" <1217> : Online"); }));
    // The number the device reported is kept in its entry.
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return entry->DecoderID == 207; }));

    ASSERT_TRUE(device.Play(TILapSimulator::Passing("31", "5.5") + TILapSimulator::Passing("32", "6.5")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("31"));
    EXPECT_EQ(kit.sink.passings[1].TxNr, QStringLiteral("32"));
    EXPECT_TRUE(kit.messages.posts.empty());

    {
        THangWatchdog watchdog("FreeDecoder");
        manager.FreeDecoder();
    }
    EXPECT_FALSE(manager.HasDecoder());
}

} // namespace
