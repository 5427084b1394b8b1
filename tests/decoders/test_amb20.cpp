// The AMB20 line protocol and its decoders (AMB20 and SPRacing): lines as the
// device sends them, whole, split, merged and behind garbage, and the
// decoders against a simulated device on a pseudo-terminal.

#include "Amb20Simulator.h"
#include "RandomBytes.h"

#include "decoders/Amb20Decoder.h"
#include "decoders/Amb20Protocol.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// ---- parser -------------------------------------------------------------------------------

TEST(Amb20Parser, PassingLineFields) {
    TAmb20_Parser parser;
    const auto lines = parser.Feed("@071234567805xyz\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].KeepAlive);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("07"));  // the leading zero stays
    EXPECT_EQ(lines[0].DecoderTime, (12 * 3600 + 34 * 60 + 56) * 1000 + 780);
    EXPECT_EQ(lines[0].HitNr, 5);
    EXPECT_EQ(parser.Pending(), 0);
}

TEST(Amb20Parser, LineKinds) {
    struct TCase {
        const char *line;
        bool keepAlive;
        bool damaged;
        int64_t decoderTime;
        int hits;
    };
    const TCase cases[] = {
        {"@00000000000000", true, false, 0, 0},      // transponder 0
        {"@--12345678", true, false, 0, 0},          // no number
        {"@", true, false, 0, 0},                    // nothing at all
        {"@99235959990", false, false, (23 * 3600 + 59 * 60 + 59) * 1000 + 990, 0},
        {"@0501000000xx", false, false, 3600000, 0}, // hits that are no number
        // A passing without its eight clock digits is damaged: no passing.
        {"@121234567", false, true, 0, 0},
        {"@12", false, true, 0, 0},
        {"@121234x678", false, true, 0, 0},
    };
    for (const TCase &c : cases) {
        const TAmb20_Line line = TAmb20_Parser::ParseLine(c.line);
        EXPECT_EQ(line.KeepAlive, c.keepAlive) << c.line;
        EXPECT_EQ(line.Damaged, c.damaged) << c.line;
        EXPECT_EQ(line.DecoderTime, c.decoderTime) << c.line;
        EXPECT_EQ(line.HitNr, c.hits) << c.line;
    }
    // Feed leaves damaged lines out.
    TAmb20_Parser parser;
    const auto lines = parser.Feed("@12\r\n@121234567\r\n@131234567801\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("13"));
}

TEST(Amb20Parser, StrayLineStartsInFrontOfALineDoNotCostIt) {
    const struct {
        const char *what;
        QByteArray stream;
        QStringList transponders;
    } cases[] = {
        {"a stray @", "@@071234567805\r\n", {QStringLiteral("07")}},
        {"a stray @ and digits", "@12@071234567805\r\n", {QStringLiteral("07")}},
        {"strays between lines", "@071234567805\r\n@5@@081234567805\r\n",
         {QStringLiteral("07"), QStringLiteral("08")}},
        // Nothing that starts a line: from the first "@", as ever.
        {"no line start behind the stray", "@x@y\r\n@091234567805\r\n", {QStringLiteral("09")}},
        // A line end too far from its "@" ends no line of the device.
        {"a line too long", "@10123456780" + QByteArray(TAmb20_Parser::MaxLineLength, 'z') + "\r\n@111234567805\r\n",
         {QStringLiteral("11")}},
    };
    for (const auto &c : cases) {
        for (const int piece : {1, 7, int(c.stream.size())}) {
            TAmb20_Parser parser;
            QStringList transponders;
            for (const TAmb20_Line &line :
                 FeedInRandomPieces(c.stream, uint32_t(piece), [&](const QByteArray &p) { return parser.Feed(p); },
                                    piece)) {
                if (!line.KeepAlive)
                    transponders.append(line.TxNr);
            }
            EXPECT_EQ(transponders, c.transponders) << c.what << ", pieces up to " << piece;
        }
    }
}

TEST(Amb20Parser, TakesEveryLineOfOneReceive) {
    TAmb20_Parser parser;
    const auto lines = parser.Feed("@00000000000000\r\n@011000000001\r\n@021000000102\r\n@0310000002");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].KeepAlive);
    EXPECT_EQ(lines[1].TxNr, QStringLiteral("01"));
    EXPECT_EQ(lines[2].TxNr, QStringLiteral("02"));
    // The unfinished line waits for its end.
    EXPECT_EQ(parser.Pending(), 11);
    const auto rest = parser.Feed("03\r\n");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].TxNr, QStringLiteral("03"));
    EXPECT_EQ(rest[0].HitNr, 3);
}

TEST(Amb20Parser, LineSplitByteByByteGivesTheSameLine) {
    const QByteArray line("@421234567809\r\n");
    TAmb20_Parser parser;
    const auto lines = FeedInRandomPieces(line, 0, [&](const QByteArray &piece) { return parser.Feed(piece); }, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("42"));
    EXPECT_EQ(lines[0].HitNr, 9);
}

TEST(Amb20Parser, GarbageInFrontIsSkipped) {
    TAmb20_Parser parser;
    // Noise, a lone line end, binary bytes: all dropped up to the "@".
    EXPECT_TRUE(parser.Feed(QByteArray("xx\r\n\x00\xff", 6)).empty());
    EXPECT_EQ(parser.Pending(), 0);
    const auto lines = parser.Feed("zz@111234567801\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("11"));
}

TEST(Amb20Parser, AStrayStartNeverEndingDoesNotBlockLaterLines) {
    TAmb20_Parser parser;
    QByteArray noise = "@";
    noise += QByteArray(TAmb20_Parser::MaxLineLength, 'n');
    EXPECT_TRUE(parser.Feed(noise).empty());
    const auto lines = parser.Feed("@221234567801\r\n@231234567801\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].TxNr, QStringLiteral("22"));
    EXPECT_EQ(lines[1].TxNr, QStringLiteral("23"));
}

TEST(Amb20Parser, Commands) {
    EXPECT_EQ(TAmb20_Parser::StartCommand(3), QByteArray("\x01?;3;0;37;2;\r\n"));
    EXPECT_EQ(TAmb20_Parser::StopCommand(0), QByteArray("\x01?;0;0;0;\r\n"));
}

TEST(Amb20Parser, RandomReadsAndNoise) {
    // Thirty passings, noise in front of each, every third with a stray
    // line start.
    QByteArray stream;
    for (int i = 1; i <= 30; ++i)
        stream += RandomNoise(i % 13, uint32_t(i)) + (i % 3 == 0 ? "@" : "") +
                  TAmb20Simulator::Passing(QByteArray::number(i).rightJustified(2, '0'), "12345678", i % 100);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TAmb20_Parser parser;
        const auto lines = FeedInRandomPieces(stream, seed, [&](const QByteArray &piece) { return parser.Feed(piece); });
        ASSERT_EQ(lines.size(), 30u) << "seed " << seed;
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(lines[size_t(i)].TxNr.toInt(), i + 1) << "seed " << seed;
    }

    // Pure noise, line starts included: the parser holds no more than a
    // line, and the next line after a line end comes through.
    TAmb20_Parser parser;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        parser.Feed(RandomNoise(2000, seed));
        EXPECT_LE(parser.Pending(), TAmb20_Parser::MaxLineLength);
    }
    const auto lines = parser.Feed("\r\n" + TAmb20Simulator::Passing("64", "00000000", 1));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().TxNr, QStringLiteral("64"));
}

// ---- decoders on a pseudo-terminal --------------------------------------------------------

using Amb20DecoderTest = TSerialDeviceRun<TAmb20_Decoder>;

TEST_F(Amb20DecoderTest, StartsWithTheEntrysNumberAndEntersPassingsInOrder) {
    TAmb20Simulator::AnswerStart(simulator);
    entry.DecoderID = 7;
    ASSERT_TRUE(Start());
    // The keep-alive that answers the start brings the decoder on line.
    EXPECT_TRUE(StatusShown(true));
    EXPECT_TRUE(decoder->IsOnline());
    EXPECT_TRUE(simulator.Received().startsWith(TAmb20_Parser::StartCommand(7)));

    // Three passings: one in pieces, two in one write, garbage in front.
    ASSERT_TRUE(simulator.PlayInPieces(TAmb20Simulator::Passing("01", "00000100", 3), {3, 5}));
    ASSERT_TRUE(simulator.Play("junk" + TAmb20Simulator::Passing("02", "00000200", 4) +
                               TAmb20Simulator::KeepAlive() + TAmb20Simulator::Passing("01", "00000300", 5)));
    ASSERT_TRUE(WaitForPassings(3));
    const auto &passings = kit.sink.passings;
    EXPECT_EQ(passings[0].TxNr, QStringLiteral("01"));
    EXPECT_EQ(passings[1].TxNr, QStringLiteral("02"));
    EXPECT_EQ(passings[2].TxNr, QStringLiteral("01"));
    for (size_t i = 0; i < passings.size(); ++i) {
        EXPECT_EQ(passings[i].Source, 0);
        EXPECT_EQ(passings[i].SeqNr, uint32_t(i + 1));
        EXPECT_EQ(passings[i].DecoderTime, int64_t(i + 1) * 1000);
        EXPECT_EQ(passings[i].HitNr, int(i + 3));
        EXPECT_TRUE(kit.sink.onMainThread[i]);
    }
}

TEST_F(Amb20DecoderTest, ClockResetAndStop) {
    TAmb20Simulator::AnswerStart(simulator);
    ASSERT_TRUE(Start());
    kit.sink.raceState = TRaceState::rsStarted;
    ASSERT_TRUE(decoder->SyncDecoderTime(TRaceStart::rsGroupStart));
    EXPECT_EQ(decoder->GetDecoderOffset(), 0);
    // With the offset at 0, the decoder clock is the race time. The
    // device's clock runs from its reset on to the passing.
    kit.clock.Advance(10500);
    ASSERT_TRUE(simulator.Play(TAmb20Simulator::Passing("05", "00001050", 2)));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].LapTime, 10500u);

    simulator.ClearReceived();
    Finish();
    EXPECT_TRUE(simulator.WaitForReceived(TAmb20_Parser::StopCommand(0)));
}

TEST_F(Amb20DecoderTest, StartSucceedsWithoutKeepAlive) {
    // A silent device: the start goes on, off line, as the device may simply
    // be slow to talk.
    ASSERT_TRUE(Start(50));
    EXPECT_FALSE(decoder->IsOnline());
    // Its first line, a passing as well as a keep-alive, brings it on line.
    ASSERT_TRUE(simulator.Play(TAmb20Simulator::Passing("09", "00000900", 1)));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_TRUE(decoder->IsOnline());
    EXPECT_TRUE(StatusShown(true));
}

TEST_F(Amb20DecoderTest, PassingInsteadOfKeepAliveAnswersTheStart) {
    // The device answers the start with a passing: it brings the decoder on
    // line and is entered.
    simulator.Answer(";0;37;2;\r\n", TAmb20Simulator::Passing("10", "00001000", 2));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(StatusShown(true));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("10"));
}

using SPRacingDecoderTest = TSerialDeviceRun<TSPRacing_ComDecoder>;

TEST_F(SPRacingDecoderTest, SameProtocolUnderItsOwnKind) {
    TAmb20Simulator::AnswerStart(simulator);
    ASSERT_TRUE(Start());
    EXPECT_EQ(decoder->GetName(), QStringLiteral("<1216>"));
    ASSERT_TRUE(simulator.Play(TAmb20Simulator::Passing("77", "01000000", 12)));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].Source, 10);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("77"));
    EXPECT_EQ(kit.sink.passings[0].DecoderTime, 3600000);
}

} // namespace
