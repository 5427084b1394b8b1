// The RfLapCounter protocol and decoder: byte pairs as the device sends
// them, and the decoder against a simulated device on a pseudo-terminal.

#include "RandomBytes.h"
#include "RfLapCounterSimulator.h"

#include "decoders/RfLapCounterDecoder.h"
#include "decoders/RfLapCounterProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(RfLapCounterParser, PairsHighByteFirst) {
    TRfLapCounter_Parser parser;
    EXPECT_EQ(parser.Feed(QByteArray::fromHex("1234")), std::vector<uint16_t>{0x1234});
    EXPECT_EQ(TRfLapCounter_Parser::TransponderText(0x1234), QStringLiteral("004660"));
    EXPECT_EQ(TRfLapCounter_Parser::TransponderText(0xFFFF), QStringLiteral("065535"));
    EXPECT_EQ(TRfLapCounter_Parser::TransponderText(0), QStringLiteral("000000"));

    // An odd byte waits for its partner.
    EXPECT_EQ(parser.Feed(QByteArray::fromHex("0001FF")), std::vector<uint16_t>{0x0001});
    EXPECT_EQ(parser.Pending(), 1);
    EXPECT_EQ(parser.Feed(QByteArray::fromHex("00")), std::vector<uint16_t>{0xFF00});
    EXPECT_EQ(parser.Pending(), 0);
}

TEST(RfLapCounterParser, RandomReads) {
    QByteArray stream;
    for (int i = 0; i < 100; ++i)
        stream += TRfLapCounterSimulator::Passing(uint16_t(i * 655));
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TRfLapCounter_Parser parser;
        const auto numbers =
            FeedInRandomPieces(stream, seed, [&](const QByteArray &piece) { return parser.Feed(piece); }, 5);
        ASSERT_EQ(numbers.size(), 100u) << "seed " << seed;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(numbers[size_t(i)], uint16_t(i * 655)) << "seed " << seed;
    }
}

// The format has no framing: every two bytes are a passing, noise too. What
// the parser owes is exactly that, over megabytes in reads of any size, with
// never more than the odd byte held: the passings spliced in at even offsets
// arrive in order, and each noise pair is one false passing.
TEST(RfLapCounterParser, NoiseIsPairsAndNothingElse) {
    std::mt19937 random(7);
    QByteArray stream;
    std::vector<uint16_t> pairs;
    while (stream.size() < (4 << 20)) {
        for (int n = int(random() % 2048); n > 0; --n) {
            const auto noise = uint16_t(random());
            stream += TRfLapCounterSimulator::Passing(noise);
            pairs.push_back(noise);
        }
        stream += TRfLapCounterSimulator::Passing(0x1234);
        pairs.push_back(0x1234);
    }
    TRfLapCounter_Parser parser;
    std::vector<uint16_t> numbers;
    qsizetype mostPending = 0;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = random() % 5 == 0 ? qsizetype(65 + random() % 4032) : qsizetype(1 + random() % 64);
        for (const uint16_t number : parser.Feed(stream.mid(at, n)))
            numbers.push_back(number);
        at += n;
        mostPending = std::max(mostPending, parser.Pending());
    }
    EXPECT_EQ(numbers, pairs);
    EXPECT_LE(mostPending, 1);
}

using RfLapCounterDecoderTest = TSerialDeviceRun<TRfLapCounter_ComDecoder>;

TEST_F(RfLapCounterDecoderTest, OnLineAtOnceAndTimedByTheTickCount) {
    kit.clock.Set(1000);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(decoder->IsOnline());
    EXPECT_TRUE(StatusShown(true));
    kit.sink.raceState = TRaceState::rsStarted;
    ASSERT_TRUE(decoder->SyncDecoderTime(TRaceStart::rsSingleStart));
    EXPECT_EQ(decoder->GetDecoderOffset(), 1000);

    // Pairs split across reads and several in one read.
    kit.clock.Set(5000);
    ASSERT_TRUE(simulator.PlayInPieces(TRfLapCounterSimulator::Passing(0x1234) + TRfLapCounterSimulator::Passing(7),
                                       {3, 1}));
    ASSERT_TRUE(WaitForPassings(2));
    // The same pair 1999 ms after its last accepted passing is a repeat, at
    // 2000 ms it counts.
    kit.clock.Set(6999);
    ASSERT_TRUE(simulator.Play(TRfLapCounterSimulator::Passing(0x1234) + TRfLapCounterSimulator::Passing(8)));
    ASSERT_TRUE(WaitForPassings(3));
    kit.clock.Set(7000);
    ASSERT_TRUE(simulator.Play(TRfLapCounterSimulator::Passing(0x1234)));
    ASSERT_TRUE(WaitForPassings(4));
    Settle();

    const auto &passings = kit.sink.passings;
    ASSERT_EQ(passings.size(), 4u);
    const QString tx[] = {QStringLiteral("004660"), QStringLiteral("000007"), QStringLiteral("000008"),
                          QStringLiteral("004660")};
    const uint32_t raceTimes[] = {4000, 4000, 5999, 6000};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(passings[i].TxNr, tx[i]);
        EXPECT_EQ(passings[i].LapTime, raceTimes[i]);
        EXPECT_EQ(passings[i].Source, 9);
        EXPECT_EQ(passings[i].SeqNr, uint32_t(i + 1));
    }
}

} // namespace
