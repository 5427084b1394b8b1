// The Kyosho protocols and decoders: LapZ text frames and IC-Tag byte
// records as the devices send them, whole, split, merged and behind garbage,
// and both decoders against a simulated device on a pseudo-terminal.

#include "HexBytes.h"
#include "KyoshoSimulator.h"
#include "RandomBytes.h"

#include "decoders/KyoshoDecoder.h"
#include "decoders/KyoshoProtocol.h"

#include <gtest/gtest.h>

namespace {

// ---- LapZ parser ------------------------------------------------------------------------

TEST(LapZParser, PassingFrame) {
    TLapZ_Parser parser;
    // The eight digits split into two for the transponder and six for the time: 1A gives 26 and
    // 000400 gives 1024, both read as hexadecimal.
    const auto frames = parser.Feed("#P1A000400$");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Kind, 'P');
    EXPECT_EQ(frames[0].Transponder, 26);
    EXPECT_EQ(frames[0].DecoderTime, 1024);
}

TEST(LapZParser, FramesThroughNoise) {
    struct TCase {
        const char *name;
        QByteArray input;
        QByteArray kinds;  // the frames taken, in order
    };
    // The row with NUL bytes passes its length, 10, to QByteArray, because the constructor from a
    // plain string would stop at the first NUL and leave only "#".
    const TCase cases[] = {
        {"several in one read", "#U$#P01000001$#H$#J$", "UPHJ"},
        {"text in front is dropped", "abc#U$", "U"},
        {"text between frames is dropped", "#H$xyz\r\n#J$", "HJ"},
        {"NUL padding is removed", QByteArray("#\0U\0$\0\0#H$", 10), "UH"},
        {"a broken frame before a whole one", "#P1#U$", "U"},
        {"a lone end", "$#J$", "J"},
        {"unknown kinds are frames too", "#Z$", "Z"},
        {"no frame start at all", "U$H$", ""},
        // A passing only as the device writes it: eight hexadecimal digits.
        {"a passing short of its digits", "#P1A00$#U$", "U"},
        {"a passing with a digit that is none", "#P1G000400$#U$", "U"},
        {"a passing in small letters", "#P1a000400$", "P"},
        {"a frame longer than the longest", "#H" + QByteArray(TLapZ_Parser::MaxFrameLength, 'x') + "$#J$", "J"},
    };
    // Each row gets a parser of its own, so that bytes left over from one row cannot complete or
    // spoil a frame in the next.
    for (const TCase &c : cases) {
        TLapZ_Parser parser;
        QByteArray kinds;
        for (const TLapZ_Frame &frame : parser.Feed(c.input))
            kinds.append(frame.Kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
        // Nothing may stay behind in these rows, not even after text without a frame start or
        // after a frame that is too long. Only an unfinished frame would be worth keeping for the
        // next read.
        EXPECT_EQ(parser.Pending(), 0) << c.name;
    }
}

TEST(LapZParser, SplitFramesAndFrameStartsThatNeverEnd) {
    TLapZ_Parser parser;
    // The frames from the separate Feed calls end up in one list. Two are expected from the 14
    // bytes, so the parser has to carry an unfinished frame from one call to the next.
    const auto frames =
        FeedInRandomPieces("#P1A000400$#U$", 0, [&](const QByteArray &piece) { return parser.Feed(piece); }, 1);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].DecoderTime, 1024);
    EXPECT_EQ(frames[1].Kind, 'U');

    // One '#' and MaxFrameLength digits are one byte more than a frame may hold, with no '$' in
    // sight. The parser gives the start up instead of waiting for an end, and the next whole frame
    // is taken at once.
    EXPECT_TRUE(parser.Feed("#" + QByteArray(TLapZ_Parser::MaxFrameLength, '0')).empty());
    EXPECT_EQ(parser.Pending(), 0);
    EXPECT_EQ(parser.Feed("#U$").size(), 1u);
}

TEST(LapZParser, RandomReadsAndNoise) {
    QByteArray stream;
    // The noise in front of a passing is 0 to 12 bytes long. Every third passing also has an
    // unfinished "#P" before it, which the '#' of the real frame must cut off, so exactly 30
    // frames remain.
    for (int i = 1; i <= 30; ++i)
        stream += RandomNoise(i % 13, uint32_t(i), "#$") + (i % 3 == 0 ? "#P" : "") +
                  TLapZSimulator::Passing(i, 1000 * i);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TLapZ_Parser parser;
        const auto frames = FeedInRandomPieces(stream, seed, [&](const QByteArray &piece) { return parser.Feed(piece); });
        // This has to be an ASSERT: the loop below indexes 30 frames and would run past the end of
        // a shorter list.
        ASSERT_EQ(frames.size(), 30u) << "seed " << seed;
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(frames[size_t(i)].Transponder, i + 1) << "seed " << seed;
            EXPECT_EQ(frames[size_t(i)].DecoderTime, 1000 * (i + 1)) << "seed " << seed;
        }
    }

    TLapZ_Parser parser;
    // One parser takes all 20 blocks, so whatever a block leaves unfinished is carried into the
    // next. The limit on held bytes must stand however the noise falls.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        parser.Feed(RandomNoise(2000, seed));
        EXPECT_LE(parser.Pending(), TLapZ_Parser::MaxFrameLength);
    }
    // The noise may have left a frame open, and the leading '$' ends it before the passing begins.
    // That '$' may itself complete a frame, so only the last frame is checked and not the number
    // of them.
    const auto frames = parser.Feed("$" + TLapZSimulator::Passing(0x42, 1));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().Transponder, 0x42);
}

// ---- IC-Tag parser ------------------------------------------------------------------------

std::vector<uint32_t> Records(const std::vector<TIcTag_Event> &events, int *present = nullptr) {
    // Splits the parser's events: transponders are returned in order, and an event of another kind
    // is counted in *present if the caller gave a counter. The count is added to, not reset, so
    // the caller sets it to zero first and can total several calls.
    std::vector<uint32_t> records;
    for (const TIcTag_Event &event : events) {
        if (event.Kind == TIcTag_Event::Record)
            records.push_back(event.Transponder);
        else if (present)
            ++*present;
    }
    return records;
}

TEST(IcTagParser, RecordGivesTheTransponderInHexadecimal) {
    TIcTag_Parser parser;
    // The record is the start byte A3, the length 06, which counts the whole record, and the
    // transponder with its lowest byte first: 78 56 34 12 gives 0x12345678. The second argument
    // tells the parser whether the device is already on line.
    const auto records = Records(parser.Feed(Hex("A30678563412"), true));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], 0x12345678u);
    EXPECT_EQ(TIcTag_Parser::TransponderText(records[0]), QStringLiteral("12345678"));
    // Short numbers are filled with zeros to eight capital digits, so a transponder has a single
    // spelling as text.
    EXPECT_EQ(TIcTag_Parser::TransponderText(0xABCDEFu), QStringLiteral("00ABCDEF"));
}

TEST(IcTagParser, BeforeThePresenceByteEverythingIsDropped) {
    TIcTag_Parser parser;
    int present = 0;
    // The record is whole and well formed, yet it is dropped and not kept for later, because the
    // parser is told that the device is off line.
    EXPECT_TRUE(Records(parser.Feed(Hex("A30601000000"), false), &present).empty());
    EXPECT_EQ(present, 0);
    EXPECT_EQ(parser.Pending(), 0);
    // The presence byte, then a record in the same read.
    const auto records = Records(parser.Feed(Hex("00115FA30602000000"), false), &present);
    // The bytes 00 11 are dropped and 5F is reported. The record behind it then counts although
    // the caller still passed false: within one call, the parser itself goes over to being on
    // line.
    EXPECT_EQ(present, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], 2u);
}

TEST(IcTagParser, RecordsThroughNoise) {
    struct TCase {
        const char *name;
        const char *hex;
        std::vector<uint32_t> records;
        qsizetype pending;
    };
    // After a start byte with an impossible length the search goes on at the very next byte. In A3
    // A3 06 the first A3 would have the length 0xA3, so it alone is dropped and the second A3
    // starts the record. Dropping more would lose that record.
    const TCase cases[] = {
        {"several in one read", "A30601000000A30602000000A30603000000", {1, 2, 3}, 0},
        // Garbage in front is dropped and the record behind it taken at once.
        {"garbage in front", "0000A30678563412", {0x12345678}, 0},
        // The device's presence byte again between records holds nothing up.
        {"presence byte while on line", "A306010000005F5FA30602000000", {1, 2}, 0},
        // A start byte with a length no record has is a stray byte.
        {"stray start byte", "A3A30601000000", {1}, 0},
        {"length 0", "A300A30601000000", {1}, 0},
        {"length 1", "A301A30601000000", {1}, 0},
        {"length too long", "A3FFA30601000000", {1}, 0},
        // A longer record keeps the transponder at offset 2.
        {"ten-byte record", "A30A04000000EEEEEEEE", {4}, 0},
        {"half a record waits", "A30601000000A306", {1}, 2},
    };
    for (const TCase &c : cases) {
        TIcTag_Parser parser;
        EXPECT_EQ(Records(parser.Feed(Hex(c.hex), true)), c.records) << c.name;
        EXPECT_EQ(parser.Pending(), c.pending) << c.name;
    }
}

TEST(IcTagParser, RecordSplitOverReads) {
    TIcTag_Parser parser;
    const auto records = FeedInRandomPieces(
        Hex("A30678563412A306EFBEADDE"), 0,
        [&](const QByteArray &piece) { return Records(parser.Feed(piece, true)); }, 1);
    // 0xDEADBEEF has its top bit set, so it also shows that the transponder is put together as an
    // unsigned 32-bit number.
    EXPECT_EQ(records, (std::vector<uint32_t>{0x12345678, 0xDEADBEEF}));
}

TEST(IcTagParser, RandomReadsAndNoise) {
    // The four bytes of each transponder are equal, for example 5 gives 0x05050505. This run
    // therefore checks that no record is lost or shifted, while the byte order is left to the
    // tests above.
    QByteArray stream;
    for (uint32_t i = 1; i <= 30; ++i)
        stream += RandomNoise(int(i % 7), i, "\xA3\x5F") + TIcTagSimulator::Record(i * 0x01010101u);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        TIcTag_Parser parser;
        const auto records =
            FeedInRandomPieces(stream, seed, [&](const QByteArray &piece) { return Records(parser.Feed(piece, true)); });
        ASSERT_EQ(records.size(), 30u) << "seed " << seed;
        for (uint32_t i = 1; i <= 30; ++i)
            EXPECT_EQ(records[i - 1], i * 0x01010101u) << "seed " << seed;
    }

    // Noise with every byte value: never more held than one record.
    TIcTag_Parser parser;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        parser.Feed(RandomNoise(2000, seed), true);
        // The limit is strict, unlike the one for LapZ: a record that has reached the greatest
        // length is complete and is taken, so what waits is always shorter.
        EXPECT_LT(parser.Pending(), TIcTag_Parser::MaxRecordLength);
    }
}

TEST(IcTagParser, Commands) {
    EXPECT_EQ(TIcTag_Parser::StartCommand(), Hex("31040134"));
    EXPECT_EQ(TIcTag_Parser::StopCommand(), Hex("320331"));
}

// ---- LapZ decoder -------------------------------------------------------------------------

using LapZDecoderTest = TSerialDeviceRun<TKyoshoLapZ_ComDecoder>;

TEST_F(LapZDecoderTest, StartsOnTheOnLineAnswerAndFiltersRepeats) {
    // The answer has to be in place before Start, which waits for it and fails without it.
    TLapZSimulator::AnswerStart(simulator);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(decoder->IsOnline());
    EXPECT_TRUE(StatusShown(true));

    kit.clock.Set(10000);
    // The time of the passing comes from the frame, 0x400 or 1024, while the repeat filter goes by
    // the test clock, which is why the clock is set before each frame is played.
    ASSERT_TRUE(simulator.PlayInPieces(TLapZSimulator::Passing(0x1A, 0x400), {2, 3}));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("26"));
    EXPECT_EQ(kit.sink.passings[0].DecoderTime, 1024);
    EXPECT_EQ(kit.sink.passings[0].Source, 7);

    // The same transponder 1999 ms later is a repeat; at 2000 ms it counts.
    // Garbage in front of a frame never holds up the frames behind it.
    kit.clock.Set(11999);
    ASSERT_TRUE(simulator.Play("garbage" + TLapZSimulator::Passing(0x1A, 0x500) + "\r\n" +
                               TLapZSimulator::Passing(0x1B, 0x600)));
    // Transponder 0x1B stands behind the repeat in the same write. Once it has arrived, the repeat
    // has been judged at 11999, and the clock may move on.
    ASSERT_TRUE(WaitForPassings(2));
    kit.clock.Set(12000);
    // The dropped repeat came only 1 ms earlier, yet this passing counts: the 2000 ms run from the
    // last passing accepted, at 10000, and a repeat does not extend them.
    ASSERT_TRUE(simulator.Play(TLapZSimulator::Passing(0x1A, 0x700)));
    ASSERT_TRUE(WaitForPassings(3));
    // A repeat let through by mistake could still be on its way, so time is given for it before
    // the exact count.
    Settle();
    const auto &passings = kit.sink.passings;
    ASSERT_EQ(passings.size(), 3u);
    EXPECT_EQ(passings[1].TxNr, QStringLiteral("27"));
    EXPECT_EQ(passings[2].TxNr, QStringLiteral("26"));
    EXPECT_EQ(passings[2].DecoderTime, 0x700);
    // The dropped repeat used up no sequence number.
    EXPECT_EQ(passings[2].SeqNr, 3u);
}

TEST_F(LapZDecoderTest, CommandsOfClockResetRestartAndStop) {
    TLapZSimulator::AnswerStart(simulator);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(decoder->SyncDecoderTime(TRaceStart::rsGroupStart));
    EXPECT_TRUE(simulator.WaitForReceived("#G$#S$"));
    ASSERT_TRUE(decoder->Restart());
    // The expected bytes begin with the "#S$" of the clock reset before, which shows that the
    // restart sends "#F$#S$" directly after it and nothing in between.
    EXPECT_TRUE(simulator.WaitForReceived("#S$#F$#S$"));
    EXPECT_EQ(decoder->GetDecoderOffset(), 0);
    Finish();
    // The restart has already sent one "#F$", so only one at the very end proves that stopping
    // sent its own.
    EXPECT_TRUE(simulator.WaitForReceived([](const QByteArray &bytes) { return bytes.endsWith("#F$"); }));
}

TEST_F(LapZDecoderTest, StartFailsWithoutAnswer) {
    // Unlike the IC-Tag decoder, this one does not start on a silent device, though its "#G$" has
    // gone out.
    ASSERT_FALSE(Start(100));
    EXPECT_FALSE(decoder->IsOnline());
    EXPECT_TRUE(simulator.WaitForReceived("#G$"));
}

TEST_F(LapZDecoderTest, StatusFramesFeedTheWatchdog) {
    TLapZSimulator::AnswerStart(simulator);
    entry.WatchDog = true;
    ASSERT_TRUE(Start());
    // The silence may run out just after a check of the watchdog, so one more interval is added to
    // be sure that the next check falls due.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs + 1);
    ASSERT_TRUE(StatusShown(false));
    // Off line, a status frame brings it back, and passings still count.
    ASSERT_TRUE(simulator.Play("#H$" + TLapZSimulator::Passing(5, 100)));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_TRUE(StatusShown(true));
}

// ---- IC-Tag decoder -----------------------------------------------------------------------

using IcTagDecoderTest = TSerialDeviceRun<TKyoshoIcTag_ComDecoder>;

TEST_F(IcTagDecoderTest, TimesPassingsWithTheTickCountAndFiltersRepeats) {
    TIcTagSimulator::AnswerStart(simulator);
    kit.clock.Set(50000);
    ASSERT_TRUE(Start());
    // The presence byte that answers the start brings the decoder on line.
    EXPECT_TRUE(StatusShown(true));
    EXPECT_TRUE(decoder->IsOnline());

    // The heat starts: the tick count is the race start.
    kit.sink.raceState = TRaceState::rsStarted;
    ASSERT_TRUE(decoder->SyncDecoderTime(TRaceStart::rsGroupStart));
    // The records carry no time of their own, so the offset is the clock at the race start, and
    // lap times are counted from it.
    EXPECT_EQ(decoder->GetDecoderOffset(), 50000);

    kit.clock.Set(61234);
    ASSERT_TRUE(simulator.PlayInPieces(TIcTagSimulator::Record(0x12345678), {1, 2}));
    ASSERT_TRUE(WaitForPassings(1));
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("12345678"));
    EXPECT_EQ(kit.sink.passings[0].DecoderTime, 61234);
    // 61234 less the offset of 50000.
    EXPECT_EQ(kit.sink.passings[0].LapTime, 11234u);
    EXPECT_EQ(kit.sink.passings[0].Source, 5);

    // A repeat within 2000 ms is dropped; the device's presence byte while
    // on line holds up nothing behind it.
    kit.clock.Set(63000);
    ASSERT_TRUE(simulator.Play(TIcTagSimulator::Record(0x12345678) + TIcTagSimulator::Present() +
                               TIcTagSimulator::Record(0xAB)));
    // The first record in that write came 1766 ms after the accepted one and is dropped. Waiting
    // for the transponder behind it makes sure this was decided before the clock moves to 63234,
    // exactly 2000 ms after 61234.
    ASSERT_TRUE(WaitForPassings(2));
    kit.clock.Set(63234);
    ASSERT_TRUE(simulator.Play(QByteArray::fromHex("0000") + TIcTagSimulator::Record(0x12345678)));
    ASSERT_TRUE(WaitForPassings(3));
    Settle();
    ASSERT_EQ(kit.sink.passings.size(), 3u);
    EXPECT_EQ(kit.sink.passings[1].TxNr, QStringLiteral("000000AB"));
    EXPECT_EQ(kit.sink.passings[2].TxNr, QStringLiteral("12345678"));
    EXPECT_EQ(kit.sink.passings[2].LapTime, 13234u);

    // The start command is among the bytes received so far. They are cleared so that the
    // comparison below can demand the stop command and nothing else.
    simulator.ClearReceived();
    Finish();
    EXPECT_TRUE(simulator.WaitForReceived([](const QByteArray &bytes) { return bytes == TIcTag_Parser::StopCommand(); }));
}

TEST_F(IcTagDecoderTest, RecordsWaitForThePresenceByte) {
    // A silent device: the start goes on, off line.
    ASSERT_TRUE(Start(50));
    EXPECT_FALSE(decoder->IsOnline());
    // All three arrive in one write, so the order of the bytes alone decides: record 1 is dropped
    // for good and not delivered once the presence byte has come.
    ASSERT_TRUE(simulator.Play(TIcTagSimulator::Record(1) + TIcTagSimulator::Present() + TIcTagSimulator::Record(2)));
    ASSERT_TRUE(WaitForPassings(1));
    Settle();
    ASSERT_EQ(kit.sink.passings.size(), 1u);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("00000002"));
    EXPECT_TRUE(decoder->IsOnline());
}

} // namespace
