// The AMBrc3/AMBrc4 record protocol: frames as the decoders send them
// (escaped bytes, several frames in one read, one frame over several reads,
// garbage in front), the records and what the decoder does with them, and
// the serial and TCP decoders against a simulated decoder.

#include "AmbRc3Simulator.h"
#include "DecoderTestKit.h"
#include "HexBytes.h"
#include "NoisyStream.h"
#include "SimulatorKit.h"

#include "decoders/AmbRc3Decoder.h"
#include "decoders/AmbRc3Protocol.h"
#include "decoders/DecoderConfig.h"

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Every frame the reader takes when the chunks arrive one after another.
std::vector<QByteArray> FramesOf(const std::vector<QByteArray> &chunks, TMemoryBuffer &buffer) {
    std::vector<QByteArray> frames;
    for (const QByteArray &chunk : chunks) {
        buffer.Append(chunk.constData(), chunk.size());
        for (QByteArray &frame : TakeAmbRc3Frames(buffer))
            frames.push_back(std::move(frame));
    }
    return frames;
}

std::vector<QByteArray> Bytewise(const QByteArray &bytes) {
    std::vector<QByteArray> chunks;
    for (const char b : bytes)
        chunks.emplace_back(1, b);
    return chunks;
}

TDataRecord Parsed(const QByteArray &frame) {
    TDataRecord record;
    EXPECT_TRUE(record.Parse(frame));
    return record;
}

// ---- frames -------------------------------------------------------------------------------

TEST(AmbRc3Frames, TheRequestsAreTheFramesTheDecoderKnows) {
    // The CRC-16 at offsets 4-5 runs over the whole frame with those bytes 0.
    EXPECT_EQ(AmbRc3TimeRequest(), Hex("8E 00 00 00 74 B8 00 00 24 00 01 00 8F"));
    EXPECT_EQ(AmbRc3PrepareHeatStart(), Hex("8E 00 00 00 E0 48 00 00 05 00 8F"));
    EXPECT_EQ(AmbRc3RequestRecords(), Hex("8E 00 00 00 C1 58 00 00 04 00 8F"));
}

TEST(AmbRc3Frames, FrameBytesInsideAFrameAreEscapedAndComeBackUnchanged) {
    // Transponder and clock hold every byte that needs escaping.
    TAmbRc3SimPassing sent;
    sent.Transponder = 0x8D8E8F01;
    sent.RtcMicros = int64_t(0x8F8E8D00) * 1000;
    sent.Hits = 0x8E8E;
    const QByteArray frame = AmbRc3SimPassingFrame(sent);
    EXPECT_EQ(frame.count(char(AmbRc3::StartByte)), 1);
    EXPECT_EQ(frame.count(char(AmbRc3::EndByte)), 1);
    EXPECT_GT(frame.count(char(AmbRc3::EscapeByte)), 4);

    const TDataRecord record = Parsed(frame);
    EXPECT_EQ(record.RawLength(), frame.size());
    EXPECT_LT(record.Bytes().size(), frame.size());
    EXPECT_EQ(record.RecordType(), AmbRc3::RecordPassing);
    EXPECT_EQ(record.CardinalOf(AmbRc3::TagTransponder), 0x8D8E8F01u);
    EXPECT_EQ(record.Int64Of(AmbRc3::TagRtcTime), int64_t(0x8F8E8D00) * 1000);
    EXPECT_EQ(record.WordOf(AmbRc3::TagHits), 0x8E8E);
}

TEST(AmbRc3Reader, TakesEveryFrameWhateverTheReadsAndTheGarbageAroundThem) {
    const QByteArray a = AmbRc3SimPassingFrame({1, 100, 1000000});
    const QByteArray b = AmbRc3SimStatusFrame();
    const QByteArray c = AmbRc3SimTimeFrame(42);
    struct TCase {
        std::string what;
        std::vector<QByteArray> chunks;
        std::vector<QByteArray> frames;
    };
    std::vector<TCase> cases = {
        {"three frames in one read", {a + b + c}, {a, b, c}},
        {"one frame byte by byte", Bytewise(a), {a}},
        {"frames cut anywhere", {a.left(5), a.mid(5) + b.left(1), b.mid(1) + c.left(12), c.mid(12)}, {a, b, c}},
        {"garbage in front", {QByteArray("\x00\x01zz\x8F\xff", 6) + a + b}, {a, b}},
        {"garbage between", {a + QByteArray("\x8F\x8D noise") + b}, {a, b}},
        {"a frame cut off by the next start", {a.left(20) + b, c}, {b, c}},
        {"a start that never ends", {QByteArray(1, char(0x8E)) + QByteArray(AmbRc3::MaxFrameBytes, 'x'), a}, {a}},
        {"nothing but garbage", {QByteArray("no frame here\x8F")}, {}},
    };
    for (const TCase &c : cases) {
        TMemoryBuffer buffer;
        EXPECT_EQ(FramesOf(c.chunks, buffer), c.frames) << c.what;
        EXPECT_EQ(buffer.GetSize(), 0) << c.what;
    }

    // A frame still coming waits in the buffer; what lay before it is gone.
    TMemoryBuffer buffer;
    int64_t dropped = 0;
    buffer.Append("ab", 2);
    buffer.Append(a.constData(), 7);
    EXPECT_TRUE(TakeAmbRc3Frames(buffer, &dropped).empty());
    EXPECT_EQ(dropped, 2);
    EXPECT_EQ(buffer.GetSize(), 7);
    buffer.Append(a.constData() + 7, a.size() - 7);
    EXPECT_EQ(TakeAmbRc3Frames(buffer, &dropped), std::vector<QByteArray>{a});
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(buffer.GetSize(), 0);
}

TEST(AmbRc3Reader, RandomGarbageAndReadsNeverLoseAFrame) {
    // Garbage full of frame bytes between the frames, the stream cut at
    // random: every frame still comes out, in order (garbage may form frames
    // of its own, which parse to nothing useful).
    std::mt19937 random(1789);
    const QByteArray frameBytes("\x8E\x8F\x8D\x00\x01\x24\xFF\x41", 8);
    for (int round = 0; round < 200; ++round) {
        const TNoisyStream stream = MakeNoisyStream(random, frameBytes, 8, [](uint32_t n) {
            return AmbRc3SimPassingFrame({n, 0xABC000 + n, int64_t(n) * 1000});
        });
        TMemoryBuffer buffer;
        ASSERT_TRUE(TakesEveryItemInOrder(stream.items, FramesOf(stream.reads, buffer))) << "round " << round;
    }
}

// ---- records ------------------------------------------------------------------------------

TEST(AmbRc3Record, APassingRecordBecomesThePassing) {
    TAmbRc3SimPassing sent;
    sent.Number = 4711;
    sent.Transponder = 3345678;
    sent.RtcMicros = 12345678999;
    sent.Strength = 150;
    sent.Hits = 47;
    sent.Voltage = 62;
    sent.Temperature = 73;
    sent.CarId = 9;
    const TDecoder_Passing passing = AmbRc3PassingOf(Parsed(AmbRc3SimPassingFrame(sent)));
    EXPECT_EQ(passing.DecoderTime, 12345678);  // microseconds, the remainder dropped
    ASSERT_TRUE(passing.SeqNr.has_value());
    EXPECT_EQ(*passing.SeqNr, 4711u);
    EXPECT_EQ(passing.TxNr, QStringLiteral("3345678"));
    EXPECT_EQ(passing.StrengthNr, 150u);
    EXPECT_EQ(passing.HitNr, 47);
    EXPECT_EQ(passing.Voltage, 62);
    EXPECT_EQ(passing.Temperatur, 73);
    EXPECT_EQ(passing.CarId, 9u);

    // Flag bit 0 is the low battery.
    const struct {
        uint16_t flags;
        int32_t batteryLoop;
    } flags[] = {{0, 2}, {1, 0}, {2, 2}, {3, 0}};
    for (const auto &f : flags) {
        sent.Flags = f.flags;
        EXPECT_EQ(AmbRc3PassingOf(Parsed(AmbRc3SimPassingFrame(sent))).BatteryLoop, f.batteryLoop) << f.flags;
    }

    // Missing tags count as 0.
    const TDecoder_Passing bare =
        AmbRc3PassingOf(Parsed(AmbRc3Frame(AmbRc3::RecordPassing, AmbRc3Field(AmbRc3::TagTransponder, 77, 4))));
    EXPECT_EQ(bare.TxNr, QStringLiteral("77"));
    EXPECT_EQ(bare.DecoderTime, 0);
    EXPECT_EQ(bare.SeqNr, std::optional<uint32_t>(0));
    EXPECT_EQ(bare.BatteryLoop, 2);
}

TEST(AmbRc3Record, AFrameHoldsARecordOnlyWhenItsCrcMatches) {
    // The device fills version and length in the header; the CRC covers them.
    const QByteArray device = AmbRc3SimPassingFrame({7, 4242, 1000000});
    const QByteArray plain = AmbRc3Unescape(reinterpret_cast<const uint8_t *>(device.constData()), device.size());
    ASSERT_NE(plain[1], '\0');
    ASSERT_NE(plain[2], '\0');
    TDataRecord record;
    EXPECT_EQ(record.Read(device), TDataRecord::TRead::Record);
    EXPECT_EQ(record.CardinalOf(AmbRc3::TagTransponder), 4242u);

    struct TCase {
        const char *what;
        QByteArray frame;
    };
    QByteArray valueChanged = plain;
    valueChanged[valueChanged.size() - 2] = char(valueChanged[valueChanged.size() - 2] ^ 0x01);
    QByteArray crcChanged = AmbRc3Sealed(plain);
    QByteArray crcPlain = AmbRc3Unescape(reinterpret_cast<const uint8_t *>(crcChanged.constData()), crcChanged.size());
    crcPlain[AmbRc3::CrcOffset] = char(crcPlain[AmbRc3::CrcOffset] ^ 0x80);
    QByteArray versionChanged = plain;
    versionChanged[1] = char(versionChanged[1] + 1);
    QByteArray typeChanged = plain;
    typeChanged[AmbRc3::RecordTypeOffset] = char(AmbRc3::RecordTime);
    // Escapes applied without a new CRC.
    const auto escapedAsIs = [](const QByteArray &bytes) {
        QByteArray frame(1, bytes[0]);
        for (qsizetype i = 1; i < bytes.size() - 1; ++i) {
            const auto b = uint8_t(bytes[i]);
            if (b == AmbRc3::EscapeByte || b == AmbRc3::StartByte || b == AmbRc3::EndByte)
                frame += char(AmbRc3::EscapeByte) + QByteArray(1, char(b + AmbRc3::EscapeOffset));
            else
                frame += char(b);
        }
        return frame + bytes.back();
    };
    const TCase wrong[] = {
        {"a value byte changed", escapedAsIs(valueChanged)},
        {"the CRC changed", escapedAsIs(crcPlain)},
        {"the version changed", escapedAsIs(versionChanged)},
        {"a passing turned time record", escapedAsIs(typeChanged)},
    };
    for (const TCase &c : wrong) {
        EXPECT_EQ(record.Read(c.frame), TDataRecord::TRead::WrongCrc) << c.what;
        EXPECT_TRUE(record.Fields().empty()) << c.what;
        EXPECT_FALSE(record.Parse(c.frame)) << c.what;
    }
    // The program's own frames, header bytes 0, match as well.
    EXPECT_TRUE(AmbRc3CrcMatches(AmbRc3Unescape(reinterpret_cast<const uint8_t *>(AmbRc3TimeRequest().constData()),
                                                AmbRc3TimeRequest().size())));
}

TEST(AmbRc3Record, FramesWithoutAFieldHoldNoRecord) {
    TDataRecord record;
    EXPECT_FALSE(record.Parse(Hex("8E 00 00 00 00 00 00 8F")));  // 8 bytes
    EXPECT_FALSE(record.Parse(AmbRc3PrepareHeatStart()));        // an echo of a request
    EXPECT_FALSE(record.Parse(AmbRc3TimeRequest()));             // tag 1 of length 0
    EXPECT_TRUE(record.Fields().empty());

    // A field that would run past the end stops the reading; those before it count.
    QByteArray fields = AmbRc3Field(1, 500, 2) + QByteArray("\x07\x09\x01", 3);
    ASSERT_TRUE(record.Parse(AmbRc3Frame(AmbRc3::RecordStatus, fields)));
    ASSERT_EQ(record.Fields().size(), 1u);
    EXPECT_EQ(record.WordOf(1), 500);
}

TEST(AmbRc3Record, ValueWidthsFollowRecordTypeAndTag) {
    // A status record's temperature is signed; a short field fills the low
    // bytes, a long one gives its first bytes; an unknown tag keeps no value.
    QByteArray fields;
    fields += AmbRc3Field(7, 0xFFFE, 2);
    fields += AmbRc3Field(129, 0x0102, 2);
    fields += AmbRc3Field(1, 0x0605040302, 5);
    fields += AmbRc3Field(99, 1, 1);
    const TDataRecord status = Parsed(AmbRc3Frame(AmbRc3::RecordStatus, fields));
    ASSERT_EQ(status.Fields().size(), 4u);
    EXPECT_EQ(status.Find(7)->AsInteger(), -2);
    EXPECT_EQ(status.Find(7)->AsWord(9), 9);  // -2 is no word
    EXPECT_EQ(status.Find(129)->AsCardinal(), 0x0102u);
    EXPECT_EQ(status.Find(1)->AsWord(), 0x0302);
    EXPECT_EQ(status.Find(99)->Kind(), TDataField::TKind::None);
    EXPECT_EQ(status.Find(99)->AsInteger(-1), -1);
    EXPECT_EQ(status.Find(99)->Length(), 1);

    // The same tag in a passing record is 32 bits wide.
    const TDataRecord passing = Parsed(AmbRc3Frame(AmbRc3::RecordPassing, AmbRc3Field(1, 0x0605040302, 5)));
    EXPECT_EQ(passing.Find(1)->AsCardinal(), 0x05040302u);

    // Error texts; a text converts to a number only when it is one.
    const TDataRecord error = Parsed(AmbRc3SimErrorFrame(17, "loop open"));
    EXPECT_EQ(error.Find(2)->AsText(), QStringLiteral("loop open"));
    EXPECT_EQ(error.Find(2)->AsWord(5), 5);
    const TDataRecord numeric = Parsed(AmbRc3SimErrorFrame(1, "123"));
    EXPECT_EQ(numeric.Find(2)->AsInt64(), 123);
    EXPECT_EQ(numeric.Find(1)->AsText(), QStringLiteral("1"));
}

// ---- what the decoder does with the records -------------------------------------------------

struct TRecordHandlerFixture : ::testing::Test {
    TRecordHandlerFixture() {
        decoder.SetOnStatus([this](TBase_Decoder &, bool online) { statuses.push_back(online); });
    }
    void Take(const QByteArray &bytes) {
        buffer.Append(bytes.constData(), bytes.size());
        handler.TakeFrames(buffer);
    }

    TDecoderTestServices kit;
    TTestDecoder decoder{kit.Services()};
    std::vector<std::pair<int, QString>> errors;
    std::vector<QString> logLines;
    TAmbRc3_RecordHandler handler{decoder,
                                  [this](int textId, const QString &line) { errors.emplace_back(textId, line); },
                                  [this](const QString &line) { logLines.push_back(line); }};
    TMemoryBuffer buffer;
    std::vector<bool> statuses;
};

TEST_F(TRecordHandlerFixture, TimeRecordsSetTheRaceStartAndPutTheDecoderOnLine) {
    handler.ExpectTimeAnswer();
    Take(AmbRc3SimTimeFrame(7000999));
    EXPECT_EQ(decoder.GetDecoderOffset(), 7000);
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(statuses, std::vector<bool>{true});

    // On line already: the offset moves, the status is not reported again.
    handler.ExpectTimeAnswer();
    Take(AmbRc3SimTimeFrame(9000000));
    EXPECT_EQ(decoder.GetDecoderOffset(), 9000);
    EXPECT_EQ(statuses, std::vector<bool>{true});
    EXPECT_EQ(kit.sink.offsets, (std::vector<int64_t>{7000, 9000}));
}

TEST_F(TRecordHandlerFixture, OnlyTheAnswersToTimeRequestsMoveTheRaceStart) {
    // A time record nobody asked for puts the decoder on line, nothing more.
    Take(AmbRc3SimTimeFrame(3000000));
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(decoder.GetDecoderOffset(), 0);
    EXPECT_TRUE(kit.sink.offsets.empty());

    // Two requests (start-up and heat start): two answers count, a third
    // does not move the clock of the running heat.
    handler.ExpectTimeAnswer();
    handler.ExpectTimeAnswer();
    Take(AmbRc3SimTimeFrame(5000000) + AmbRc3SimTimeFrame(6000000));
    EXPECT_EQ(decoder.GetDecoderOffset(), 6000);
    kit.sink.raceState = TRaceState::rsStarted;
    Take(AmbRc3SimTimeFrame(0));
    EXPECT_EQ(decoder.GetDecoderOffset(), 6000);
    EXPECT_EQ(kit.sink.offsets, (std::vector<int64_t>{5000, 6000}));

    // A new connection forgets requests that were never answered.
    handler.ExpectTimeAnswer();
    handler.ForgetTimeRequests();
    Take(AmbRc3SimTimeFrame(1000));
    EXPECT_EQ(decoder.GetDecoderOffset(), 6000);
}

TEST_F(TRecordHandlerFixture, FramesWithAWrongCrcAreDroppedCountedAndLogged) {
    Take(AmbRc3SimTimeFrame(1000000));
    kit.sink.raceState = TRaceState::rsStarted;
    const QByteArray good = AmbRc3SimPassingFrame({1, 501, 2000000});
    QByteArray bad = AmbRc3SimPassingFrame({2, 502, 3000000});
    // A transponder byte hit on the line (it needs no escape before or after).
    const qsizetype at = bad.indexOf(QByteArray("\xF6\x01\x00\x00", 4));
    ASSERT_GT(at, 0);
    bad[at] = '\xF7';
    Take(bad + good + bad);
    ASSERT_EQ(kit.sink.passings.size(), 1u);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("501"));
    EXPECT_EQ(handler.BadFrames(), 2);
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_TRUE(logLines[1].contains(QStringLiteral("(2 so far)"))) << logLines[1].toStdString();
    EXPECT_TRUE(logLines[1].contains(QString::fromLatin1(bad.toHex().toUpper()))) << logLines[1].toStdString();
    EXPECT_TRUE(errors.empty());

    // Requests echoed back (no fields) are no bad frames.
    Take(AmbRc3PrepareHeatStart() + AmbRc3TimeRequest());
    EXPECT_EQ(handler.BadFrames(), 2);
}

TEST_F(TRecordHandlerFixture, EveryPassingOfABurstIsEnteredInOrder) {
    handler.ExpectTimeAnswer();
    Take(AmbRc3SimTimeFrame(1000000));
    kit.sink.raceState = TRaceState::rsStarted;
    // The device's clock runs on to the last passing of the burst, which it
    // sends together with the four before it.
    kit.clock.Advance(5000);
    QByteArray burst = QByteArray("junk");
    for (uint32_t n = 1; n <= 5; ++n)
        burst += AmbRc3SimPassingFrame({n, 100 + n, int64_t(1000 + 1000 * n) * 1000});
    Take(burst.left(burst.size() - 3));
    Take(burst.right(3));
    ASSERT_EQ(kit.sink.passings.size(), 5u);
    for (uint32_t n = 1; n <= 5; ++n) {
        const TDecoder_Passing &p = kit.sink.passings[n - 1];
        EXPECT_EQ(*p.SeqNr, n);
        EXPECT_EQ(p.TxNr, QString::number(100 + n));
        EXPECT_EQ(p.LapTime, 1000 * n);  // against the race start of the time record
        EXPECT_EQ(p.Source, TTestDecoder::SourceCode);
    }
    EXPECT_TRUE(errors.empty());

    // Passings feed the watchdog as status records do: the silence counts
    // from the last passing, not from the time record before the burst.
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs);
    decoder.CheckWatchdog();
    EXPECT_TRUE(decoder.IsOnline());
    kit.clock.Advance(1);
    decoder.CheckWatchdog();
    EXPECT_FALSE(decoder.IsOnline());
    // A passing alone brings the decoder back on line (its time: where the
    // device's clock, 1 s at the time record, stands now).
    Take(AmbRc3SimPassingFrame({6, 106, (1000 + kit.clock.NowMs()) * 1000}));
    ASSERT_EQ(kit.sink.passings.size(), 6u);
    EXPECT_TRUE(decoder.IsOnline());
    decoder.CheckWatchdog();
    EXPECT_TRUE(decoder.IsOnline());
}

TEST_F(TRecordHandlerFixture, AStatusRecordPutsTheDecoderOnLineAndAnErrorRecordIsShown) {
    Take(AmbRc3SimStatusFrame());
    EXPECT_TRUE(decoder.IsOnline());
    Take(AmbRc3SimErrorFrame(17, "loop open"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, 21033);
    EXPECT_TRUE(errors[0].second.contains(QStringLiteral("17"))) << errors[0].second.toStdString();
    EXPECT_TRUE(errors[0].second.contains(QStringLiteral("loop open")));
    // Requests echoed back and records of other types do nothing.
    Take(AmbRc3PrepareHeatStart() + AmbRc3Frame(40, AmbRc3Field(1, 1, 1)));
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(kit.sink.passings.empty());
}

// ---- the decoders against a simulated decoder ----------------------------------------------

// The simulated decoder's clock runs from 5 s; the program asks for it at
// start-up and at each heat start.
constexpr int64_t SimStartMicros = 5000000;

// The simulated decoder answers with a clock that runs with the test's
// clock, as a real device's clock runs on: SimStartMicros when the test
// starts.
inline void AnswerWithARunningClock(TSimulatorBase &simulator, const TSteppedClock &clock) {
    const int64_t startMs = clock.NowMs();
    AmbRc3SimAnswerTimeRequests(simulator,
                                [&clock, startMs] { return SimStartMicros + (clock.NowMs() - startMs) * 1000; });
}

// startBytes: what the decoder sends first.
template <class TDecoderClass>
void ExpectATimedHeat(TDecoderClass &decoder, TSimulatorBase &simulator, TDecoderTestServices &kit,
                      int16_t sourceCode, const QByteArray &startBytes) {
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    ASSERT_TRUE(simulator.WaitForReceived(startBytes));
    EXPECT_TRUE(simulator.Received().startsWith(startBytes));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    EXPECT_EQ(decoder.GetDecoderOffset(), SimStartMicros / 1000);

    // A heat runs: a burst with garbage in front, passings split over reads.
    kit.sink.raceState = TRaceState::rsStarted;
    // The device's clock runs on to the last passing of the burst, which
    // it sends together with the five before it (in steps: an answer of
    // the start-up may still be on its way).
    const int64_t burstAt = kit.clock.NowMs() + 6000;
    ASSERT_TRUE(kit.StepClockUntil([&] { return kit.clock.NowMs() >= burstAt; }));
    QByteArray burst("\x55\xAA", 2);
    for (uint32_t n = 1; n <= 6; ++n)
        burst += AmbRc3SimPassingFrame({n, 200 + n, SimStartMicros + 1000000 * n + 999});
    ASSERT_TRUE(simulator.Play(burst.left(burst.size() / 2)));
    ASSERT_TRUE(simulator.PlayInPieces(burst.mid(burst.size() / 2), {3, 17, 1}));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 6; }));
    ASSERT_EQ(kit.sink.passings.size(), 6u);
    for (uint32_t n = 1; n <= 6; ++n) {
        const TDecoder_Passing &p = kit.sink.passings[n - 1];
        EXPECT_EQ(*p.SeqNr, n);
        EXPECT_EQ(p.TxNr, QString::number(200 + n));
        EXPECT_EQ(p.LapTime, 1000 * n);
        EXPECT_EQ(p.Source, uint16_t(sourceCode));
        EXPECT_TRUE(kit.sink.onMainThread[n - 1]);
    }

    // A time record nobody asked for leaves the clock of the running heat
    // alone.
    kit.clock.Advance(1000);
    ASSERT_TRUE(simulator.Play(AmbRc3SimTimeFrame(SimStartMicros + 50000000) +
                               AmbRc3SimPassingFrame({7, 207, SimStartMicros + 7000000 + 999})));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 7; }));
    EXPECT_EQ(decoder.GetDecoderOffset(), SimStartMicros / 1000);
    EXPECT_EQ(kit.sink.passings[6].LapTime, 7000u);

    // The next heat start: prepare, then the time request.
    simulator.ClearReceived();
    decoder.PrepareHeatStart();
    decoder.SyncDecoderTime(TRaceStart::rsGroupStart);
    EXPECT_TRUE(simulator.WaitForReceived(AmbRc3PrepareHeatStart() + AmbRc3TimeRequest()));

    // Silence takes the decoder off line. The answer to the time request
    // may still be on its way and count as heard after a single step of the
    // clock: the clock steps on until the silence is seen.
    ASSERT_TRUE(kit.StepClockUntil([&] { return !decoder.IsOnline(); },
                                   TBase_Decoder::WatchdogSilenceMs + TBase_Decoder::WatchdogIntervalMs));
    if constexpr (std::is_base_of_v<TBase_NetDecoder, TDecoderClass>) {
        // A silent TCP link is closed and opened again; the start-up on the
        // new connection (the time request) brings the decoder back. The
        // clock steps (fifty times faster than real time) only until the
        // link is open again: the device's answer is read as it comes, not
        // seconds of the device's clock later.
        ASSERT_TRUE(kit.StepClockUntil([&] { return static_cast<TTcpSimulator &>(simulator).Connections() >= 2; }));
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
        EXPECT_EQ(static_cast<TTcpSimulator &>(simulator).Connections(), 2);
        // The race start the heat start took (the device's clock 7 s on)
        // stays.
        EXPECT_EQ(decoder.GetDecoderOffset(), SimStartMicros / 1000 + 7000);
    } else {
        // A serial port stays open: a status record brings it back.
        ASSERT_TRUE(simulator.Play(AmbRc3SimStatusFrame()));
        EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    }

    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_FALSE(decoder.IsConnected());
}

TEST(AmbRc3Decoders, TheTcpDecoderTimesAHeatAgainstItsSimulator) {
    TDecoderTestServices kit;
    TTcpSimulator simulator;
    ASSERT_GT(simulator.Port(), 0);
    AnswerWithARunningClock(simulator, kit.clock);
    TDecoder entry;
    entry.Port = simulator.Port();
    TAmbRC3_NetDecoder decoder(kit.Services(), entry);
    ExpectATimedHeat(decoder, simulator, kit, TAmbRC3_NetDecoder::SourceCode, AmbRc3TimeRequest());
}

TEST(AmbRc3Decoders, TheSerialAmbRc4DecoderTimesAHeatAgainstItsSimulator) {
    TDecoderTestServices kit;
    TPtySimulator simulator;
    ASSERT_TRUE(simulator.IsOpen());
    AnswerWithARunningClock(simulator, kit.clock);
    TDecoder entry;
    entry.PortName = simulator.SlavePath();
    entry.BaudRate = 19200;
    TAmbRC4_ComDecoder decoder(kit.Services(), entry);
    // The serial decoder is woken by a text command before the first frame.
    ExpectATimedHeat(decoder, simulator, kit, TAmbRC4_ComDecoder::SourceCode,
                     QByteArray("\x01?;;0;37;2;\r\n") + AmbRc3TimeRequest());
}

TEST(AmbRc3Decoders, AnErrorRecordOverTcpIsShownAsAMessage) {
    TTcpSimulator simulator;
    TDecoderTestServices kit;
    TDecoder entry;
    entry.Port = simulator.Port();
    TAmbRC4_NetDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    ASSERT_TRUE(simulator.WaitForConnection());
    ASSERT_TRUE(simulator.Play(AmbRc3SimErrorFrame(3, "antenna")));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.messages.posts.empty(); }));
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("Decoder Manager"));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("#21033"));
    ExpectStopsWithinASecond(decoder);
}

TEST(AmbRc3Decoders, AFrameWithAWrongCrcIsDroppedAndCountedInTheCommunicationLog) {
    TDecoderTestServices kit;
    TTcpSimulator simulator;
    AnswerWithARunningClock(simulator, kit.clock);
    TDecoder entry;
    entry.Port = simulator.Port();
    TAmbRC3_NetDecoder decoder(kit.Services(), entry);
    decoder.SetLogCommunication(true);
    ASSERT_TRUE(decoder.Connect());
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));

    kit.sink.raceState = TRaceState::rsStarted;
    kit.clock.Advance(2000);
    QByteArray bad = AmbRc3SimPassingFrame({1, 601, SimStartMicros + 1000000});
    bad[bad.size() - 2] = char(bad[bad.size() - 2] ^ 0x01);  // the last field's value
    ASSERT_TRUE(simulator.Play(bad + AmbRc3SimPassingFrame({2, 602, SimStartMicros + 2000000})));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.sink.passings.empty(); }));
    ASSERT_EQ(kit.sink.passings.size(), 1u);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("602"));
    EXPECT_EQ(decoder.BadFrames(), 1);
    ExpectStopsWithinASecond(decoder);

    QFile log(decoder.CommLog()->FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("[E] Frame with a wrong CRC dropped (1 so far): " + bad.toHex().toUpper()))
        << text.toStdString();
}

TEST(AmbRc3Decoders, TheDecoderManagerStartsTheTcpDecoderAndItTimesPassings) {
    TDecoderTestServices kit;
    TTcpSimulator simulator;
    AnswerWithARunningClock(simulator, kit.clock);
    TRecordingStatusDisplay status;
    const auto manager = MakeDecoderManager(kit, status, DecoderKind::kAMBrc3, DecoderLink::kTcp);
    ActiveEntry(*manager).Port = simulator.Port();

    manager->CreateDecoder();
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kAMBrc3);
    EXPECT_EQ(manager->CreatedInterface(), DecoderLink::kTcp);
    EXPECT_TRUE(status.WaitFor(QStringLiteral(" AMBrc3 : Online")));

    kit.sink.raceState = TRaceState::rsStarted;
    // A minute of the heat goes by; the device sends its status records.
    for (int second = 0; second < 61; ++second) {
        ASSERT_TRUE(simulator.Play(AmbRc3SimStatusFrame()));
        kit.clock.Advance(1000);
        QThread::msleep(2);
    }
    kit.clock.Advance(234);
    ASSERT_TRUE(simulator.Play(AmbRc3SimPassingFrame({1, 42, SimStartMicros + 61234000})));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.sink.passings.empty(); }));
    EXPECT_EQ(kit.sink.passings[0].LapTime, 61234u);
    EXPECT_EQ(kit.sink.passings[0].Source, 3);
    manager->FreeDecoder();
    EXPECT_FALSE(manager->HasDecoder());
}

} // namespace
