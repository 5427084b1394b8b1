// The RobiLap decoder: its frames and checksum, the parser over byte buffers
// (split, merged, damaged and stray bytes), the protocol session against a
// scripted device on a stepped clock (handshake, heat-start check, silence
// check), and both device classes end to end: serial on a pseudo-terminal,
// the HID-to-UART bridge on the in-memory bridge.

#include "DecoderTestKit.h"
#include "FakeHidBridge.h"
#include "RandomBytes.h"
#include "RobiLapSimulator.h"
#include "SimulatorKit.h"

#include "decoders/DecoderManager.h"
#include "decoders/RobiLapDecoder.h"
#include "decoders/RobiLapProtocol.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace RobiLapFrames;

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

// ---- Frames -------------------------------------------------------------------------

TEST(RobiLapFrames, CommandFramesCarryTheirChecksum) {
    EXPECT_EQ(RobiLap::CommandFrame(RobiLap::CmdHello), Bytes({0x03, 0xB9, 0x01}));
    EXPECT_EQ(RobiLap::CommandFrame(RobiLap::CmdStart), Bytes({0x03, 0xBE, 0x00}));
    EXPECT_EQ(RobiLap::CommandFrame(RobiLap::CmdCounter), Bytes({0x03, 0x82, 0x65}));
    EXPECT_EQ(RobiLap::CommandFrame(RobiLap::CmdStartDone), Bytes({0x03, 0x85, 0x64}));
    EXPECT_EQ(RobiLap::CommandFrame(RobiLap::CmdClockReset), Bytes({0x03, 0xB0, 0x02}));
}

TEST(RobiLapFrames, ChecksumIgnoresWhatByteOneHolds) {
    QByteArray frame = Passing(4711, 123456, 9, 77);
    const uint8_t checksum = RobiLap::Checksum(frame);
    frame[1] = char(checksum + 1);
    EXPECT_EQ(RobiLap::Checksum(frame), checksum);
}

TEST(RobiLapFrames, PassingFieldsAreLittleEndian) {
    const std::optional<TDecoder_Passing> passing =
        RobiLap::DecodePassing(Passing(0xF1234567u, 0x89ABCDEFu, 200, 255));
    ASSERT_TRUE(passing);
    // The transponder number is unsigned: no minus sign above 2^31.
    EXPECT_EQ(passing->TxNr, QStringLiteral("4045620583"));
    EXPECT_EQ(passing->DecoderTime, int64_t(0x89ABCDEFu));
    EXPECT_EQ(passing->HitNr, 200);
    EXPECT_EQ(passing->StrengthNr, 255u);
    EXPECT_FALSE(RobiLap::DecodePassing(Status(1)));
}

// ---- Parser -------------------------------------------------------------------------

struct TParsed {
    std::vector<QByteArray> frames;
    int64_t skipped = 0;
    int64_t left = 0;
};

// Feeds the bytes in chunks of the given sizes (repeated), taking frames
// after each chunk as a receive would.
TParsed ParseInChunks(const QByteArray &bytes, const std::vector<int> &sizes) {
    TParsed result;
    TByteBuffer buffer;
    qsizetype from = 0;
    for (size_t i = 0; from < bytes.size(); ++i) {
        const int size = sizes[i % sizes.size()];
        buffer.Append(bytes.constData() + from, std::min<qsizetype>(size, bytes.size() - from));
        from += size;
        int64_t skipped = 0;
        for (QByteArray &frame : TRobiLap_Parser::TakeFrames(buffer, &skipped))
            result.frames.push_back(frame);
        result.skipped += skipped;
    }
    result.left = buffer.Count();
    return result;
}

TEST(RobiLapParser, TakesEveryFrameHowEverTheBytesArrive) {
    const std::vector<QByteArray> sent = {Status(7), Passing(1, 1000, 3, 40), Answer(0x81),
                                          Passing(2, 2000, 4, 50), Counter(9)};
    QByteArray stream;
    for (const QByteArray &frame : sent)
        stream += frame;
    const struct {
        const char *what;
        std::vector<int> sizes;
    } cases[] = {
        {"all in one read", {int(stream.size())}},
        {"byte by byte", {1}},
        {"in chunks that cut frames", {4, 7, 2, 13}},
        {"bridge reads of 4 bytes", {4}},
    };
    for (const auto &c : cases) {
        const TParsed parsed = ParseInChunks(stream, c.sizes);
        EXPECT_EQ(parsed.frames, sent) << c.what;
        EXPECT_EQ(parsed.skipped, 0) << c.what;
        EXPECT_EQ(parsed.left, 0) << c.what;
    }
}

TEST(RobiLapParser, StrayBytesCostOnlyThemselves) {
    const QByteArray first = Passing(11, 5000, 2, 30);
    const QByteArray second = Passing(12, 6000, 2, 30);
    QByteArray damaged = Passing(13, 7000, 2, 30);
    damaged[1] = char(uint8_t(damaged[1]) + 1);
    const struct {
        const char *what;
        QByteArray bytes;
        std::vector<QByteArray> frames;
        int64_t skipped;
    } cases[] = {
        // An unknown length byte used to throw the whole buffer away, with
        // the passings in it.
        {"unknown length byte in front", Bytes({0x05}) + first + second, {first, second}, 1},
        {"garbage in front", Bytes({0xFF, 0x00, 0x42, 0x99}) + first, {first}, 4},
        {"garbage between frames", first + Bytes({0x07, 0x80}) + second, {first, second}, 2},
        // A stray passing length: the 13 bytes from there fail the checksum.
        {"stray passing length in front", Bytes({0x0D}) + first, {first}, 1},
        {"passing with a wrong checksum", first + damaged + second, {first, second}, 13},
        // A stray counter length used to take 35 bytes as a record and with
        // them the two passings behind it.
        {"stray counter length in front", Bytes({0x23}) + first + second, {first, second}, 1},
        {"every length byte in front", Bytes({0x04, 0x0B, 0x0D, 0x23}) + first + Status(3),
         {first, Status(3)}, 4},
        // A length with the code of its kind: the frame it begins fails its
        // checksum or yields to the one inside it.
        {"length and code in front", Bytes({0x0D, 0x84}) + first + Bytes({0x0B, 0x00, 0x83}) + second,
         {first, second}, 5},
    };
    for (const auto &c : cases) {
        for (const std::vector<int> &sizes : {std::vector<int>{int(c.bytes.size())}, std::vector<int>{1}}) {
            const TParsed parsed = ParseInChunks(c.bytes, sizes);
            EXPECT_EQ(parsed.frames, c.frames) << c.what << " in chunks of " << sizes[0];
            EXPECT_EQ(parsed.skipped, c.skipped) << c.what << " in chunks of " << sizes[0];
            EXPECT_EQ(parsed.left, 0) << c.what << " in chunks of " << sizes[0];
        }
    }
}

// Random streams of frames and noise: whatever the reads, the parser finds
// the same frames as in one read, never loses a passing that noise without
// length bytes stands in front of, and keeps at most one frame's bytes
// waiting.
TEST(RobiLapParser, RandomStreamsParseTheSameInAnyReads) {
    const QByteArray lengths = Bytes({RobiLap::AnswerLength, RobiLap::StatusLength, RobiLap::PassingLength,
                                      RobiLap::CounterLength});
    std::mt19937 random(20261212);
    for (uint32_t round = 0; round < 300; ++round) {
        QByteArray stream;
        std::vector<QByteArray> passings;
        for (int parts = 1 + int(random() % 12); parts > 0; --parts) {
            switch (random() % 4) {
            case 0:
                passings.push_back(Passing(uint32_t(random()) & RobiLap::MaxTransponder, uint32_t(random()),
                                           uint8_t(random()), uint8_t(random())));
                stream += passings.back();
                break;
            case 1:
                stream += Status(uint16_t(random()));
                break;
            case 2:
                stream += RandomNoise(int(random() % 6), round, lengths);
                break;
            default:
                stream += Answer(RobiLap::AnswerHello);
                break;
            }
        }
        const TParsed whole = ParseInChunks(stream, {int(stream.size())});
        std::vector<QByteArray> found;
        for (const QByteArray &frame : whole.frames) {
            if (frame.size() == RobiLap::PassingLength)
                found.push_back(frame);
        }
        EXPECT_EQ(found, passings) << "round " << round;
        EXPECT_EQ(whole.left, 0) << "round " << round;

        TByteBuffer buffer;
        const auto take = [&buffer](const QByteArray &piece) {
            buffer.Append(piece.constData(), piece.size());
            return TRobiLap_Parser::TakeFrames(buffer);
        };
        EXPECT_EQ(FeedInRandomPieces(stream, round, take), whole.frames) << "round " << round;

        // Any bytes at all: nothing but whole frames comes out, and what
        // stays is shorter than the longest frame.
        buffer.Clear();
        for (const QByteArray &frame : FeedInRandomPieces(RandomNoise(200, round) + stream, round, take))
            EXPECT_EQ(uint8_t(frame[0]), frame.size()) << "round " << round;
        EXPECT_LT(buffer.Count(), RobiLap::CounterLength) << "round " << round;
    }
}

// A frame is taken only when everything it can be checked by holds; each
// of these frames has a good checksum.
TEST(RobiLapParser, FramesThatDoNotCheckOutAreNotTaken) {
    const QByteArray passing = Passing(0x123456, 1000, 1, 2);
    const auto withCode = [](QByteArray frame, uint8_t code) {
        frame[2] = char(code);
        frame[1] = char(RobiLap::Checksum(frame));
        return frame;
    };
    const struct {
        const char *what;
        QByteArray frame;
        bool taken;
    } cases[] = {
        {"a passing", passing, true},
        {"a passing of the highest transponder", Passing(RobiLap::MaxTransponder, 1, 1, 1), true},
        {"a passing beyond the transponders' range", Passing(RobiLap::MaxTransponder + 1, 1, 1, 1), false},
        {"a passing of another code", withCode(passing, 0x20), false},
        {"a status", Status(7), true},
        {"a status of another code", withCode(Status(7), 0x84), false},
        {"the answer to are you there", Answer(RobiLap::AnswerHello), true},
        {"the answer to the clock reset", Answer(RobiLap::AnswerClockReset), true},
        {"an answer of another code", Answer(0x80), false},
        {"a counter record", Counter(5), true},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(RobiLap::Checksum(c.frame), uint8_t(c.frame[1])) << c.what;
        const TParsed parsed = ParseInChunks(c.frame, {int(c.frame.size())});
        EXPECT_EQ(parsed.frames, c.taken ? std::vector<QByteArray>{c.frame} : std::vector<QByteArray>{}) << c.what;
        EXPECT_EQ(parsed.left, 0) << c.what;
    }

    // A counter record has no code: one that random bytes make with a good
    // checksum yields to a frame with a code that checks out inside it.
    QByteArray counter = Bytes({RobiLap::CounterLength, 0, 0x11}) + passing + QByteArray(19, '\x42');
    counter[1] = char(RobiLap::Checksum(counter));
    for (const int chunk : {1, int(counter.size())}) {
        const TParsed parsed = ParseInChunks(counter, {chunk});
        EXPECT_EQ(parsed.frames, std::vector<QByteArray>{passing}) << "in chunks of " << chunk;
        EXPECT_EQ(parsed.left, 0) << "in chunks of " << chunk;
    }
}

TEST(RobiLapParser, IncompleteFrameWaitsForTheRest) {
    const QByteArray frame = Passing(5, 500, 1, 1);
    TByteBuffer buffer;
    buffer.Append(frame.constData(), 12);
    EXPECT_TRUE(TRobiLap_Parser::TakeFrames(buffer).empty());
    EXPECT_EQ(buffer.Count(), 12);
    buffer.Append(frame.constData() + 12, 1);
    EXPECT_EQ(TRobiLap_Parser::TakeFrames(buffer), std::vector<QByteArray>{frame});
    EXPECT_EQ(buffer.Count(), 0);
}

// ---- Session ------------------------------------------------------------------------

// The decoder's side for the session: a link to a scripted device on a
// stepped clock. A read lets its time pass and delivers what the device
// answered, or the chatter the test queued.
class TFakeRobiLapHost final : public IRobiLap_Host {
public:
    TFakeRobiLapHost() : device(&clock) {}

    bool SendFrame(const QByteArray &frame) override {
        sent.push_back(frame);
        if (!linkOpen)
            return false;
        if (frame[2] == char(RobiLap::CmdHello) && unansweredHellos > 0) {
            --unansweredHellos;
            return true;
        }
        QByteArray pending = frame;
        incoming.push_back(device.Respond(pending));
        return true;
    }
    bool ReadLink(int ms) override {
        clock.Advance(ms);
        QByteArray bytes;
        if (!incoming.empty()) {
            bytes = incoming.front();
            incoming.pop_front();
        } else if (chatter) {
            bytes = Bytes({0x55});
        }
        if (!bytes.isEmpty() && session)
            session->Receive(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
        return !stopAfterReads || --stopAfterReads > 0;
    }
    bool ReopenLink() override {
        ++reopens;
        return linkOpen;
    }
    void PassingReceived(TDecoder_Passing passing) override { passings.push_back(passing); }
    void WentOnline(uint16_t decoderId) override {
        online = true;
        decoderIds.push_back(decoderId);
    }
    void WentOffline() override { online = false; }
    bool IsDeviceOnline() const override { return online; }
    void LineQuietChanged(bool quiet) override { lineQuiet = quiet; }
    void Notice(TRobiLap_Notice notice) override { notices.push_back(notice); }
    TRaceState RaceState() const override { return raceState; }

    // Bytes arriving from the device now.
    void FromDevice(const QByteArray &bytes) {
        session->Receive(reinterpret_cast<const uint8_t *>(bytes.constData()), bytes.size());
    }
    std::vector<uint8_t> SentCommands() const {
        std::vector<uint8_t> commands;
        for (const QByteArray &frame : sent)
            commands.push_back(uint8_t(frame[2]));
        return commands;
    }

    TSteppedClock clock;
    TRobiLapDevice device;
    TRobiLap_Session *session = nullptr;
    std::deque<QByteArray> incoming;
    std::vector<QByteArray> sent;
    std::vector<TDecoder_Passing> passings;
    std::vector<uint16_t> decoderIds;
    std::vector<TRobiLap_Notice> notices;
    TRaceState raceState = TRaceState::rsIdle;
    bool online = false;
    bool lineQuiet = false;
    bool linkOpen = true;
    bool chatter = false;
    int stopAfterReads = 0;
    int unansweredHellos = 0;
    int reopens = 0;
};

TRobiLap_Session::TOptions SerialOptions() {
    return {400, false, false};
}
TRobiLap_Session::TOptions BridgeOptions() {
    return {2000, true, true};
}

class RobiLapSession : public ::testing::Test {
protected:
    void Open(TRobiLap_Session::TOptions options) {
        session = std::make_unique<TRobiLap_Session>(host, host.clock, options);
        host.session = session.get();
    }
    // Started, the checks counting from now, and on line with decoder 3.
    void OnLine(TRobiLap_Session::TOptions options) {
        Open(options);
        ASSERT_TRUE(session->StartUp());
        session->Tick();
        host.FromDevice(Status(3));
        ASSERT_TRUE(host.online);
        host.sent.clear();
    }

    TFakeRobiLapHost host;
    std::unique_ptr<TRobiLap_Session> session;
};

const std::vector<uint8_t> FullHandshake = {RobiLap::CmdHello, RobiLap::CmdStart, RobiLap::CmdCounter,
                                            RobiLap::CmdStartDone};

TEST_F(RobiLapSession, HandshakeRunsTheStartStepsAndWaitsForTheCounter) {
    Open(SerialOptions());
    EXPECT_TRUE(session->StartUp());
    EXPECT_EQ(host.SentCommands(), FullHandshake);
    EXPECT_TRUE(session->IsLineQuiet());
    EXPECT_TRUE(host.lineQuiet);
    EXPECT_EQ(session->CounterValue(), 0x01020304u);
    // Quiet line (250), two pauses (500 each) and the reads in between.
    EXPECT_GE(host.clock.NowMs(), 1250);
    EXPECT_LT(host.clock.NowMs(), 1400);
}

TEST_F(RobiLapSession, HandshakeFailures) {
    const struct {
        const char *what;
        std::function<void(TFakeRobiLapHost &)> arrange;
        std::vector<uint8_t> commands;
    } cases[] = {
        {"no answer to three calls",
         [](TFakeRobiLapHost &h) { h.device.answerHello = false; },
         {RobiLap::CmdHello, RobiLap::CmdHello, RobiLap::CmdHello}},
        {"no counter record",
         [](TFakeRobiLapHost &h) { h.device.counterValue = 0; },
         FullHandshake},
        {"a line that never falls quiet", [](TFakeRobiLapHost &h) { h.chatter = true; }, {}},
        {"no link", [](TFakeRobiLapHost &h) { h.linkOpen = false; },
         {RobiLap::CmdHello, RobiLap::CmdHello, RobiLap::CmdHello}},
    };
    for (const auto &c : cases) {
        TFakeRobiLapHost fresh;
        TRobiLap_Session local(fresh, fresh.clock, SerialOptions());
        fresh.session = &local;
        c.arrange(fresh);
        EXPECT_FALSE(local.StartUp()) << c.what;
        EXPECT_EQ(fresh.SentCommands(), c.commands) << c.what;
    }
}

TEST_F(RobiLapSession, WaitsHaveTheirTimeOuts) {
    Open(SerialOptions());
    host.device.answerHello = false;
    EXPECT_FALSE(session->StartUp());
    // 250 quiet, then three calls of 500 ms.
    EXPECT_EQ(host.clock.NowMs(), 250 + 3 * 500);

    TFakeRobiLapHost counterless;
    TRobiLap_Session second(counterless, counterless.clock, SerialOptions());
    counterless.session = &second;
    counterless.device.counterValue = 0;
    EXPECT_FALSE(second.StartUp());
    EXPECT_GE(counterless.clock.NowMs(), 250 + 500 + 10000 + 500);
    EXPECT_LT(counterless.clock.NowMs(), 250 + 500 + 10000 + 500 + 50);

    TFakeRobiLapHost chatty;
    TRobiLap_Session third(chatty, chatty.clock, SerialOptions());
    chatty.session = &third;
    chatty.chatter = true;
    EXPECT_FALSE(third.StartUp());
    EXPECT_EQ(chatty.clock.NowMs(), 5000);
}

TEST_F(RobiLapSession, LaterCallIsAnsweredAfterMissedOnes) {
    Open(SerialOptions());
    host.unansweredHellos = 2;
    EXPECT_TRUE(session->StartUp());
    EXPECT_EQ(host.SentCommands(), (std::vector<uint8_t>{RobiLap::CmdHello, RobiLap::CmdHello, RobiLap::CmdHello,
                                                         RobiLap::CmdStart, RobiLap::CmdCounter,
                                                         RobiLap::CmdStartDone}));
}

TEST_F(RobiLapSession, StaleCounterRecordDoesNotAnswerANewStartUp) {
    Open(BridgeOptions());
    ASSERT_TRUE(session->StartUp());
    host.device.counterValue = 0;
    host.sent.clear();
    EXPECT_FALSE(session->StartUp());
    EXPECT_EQ(host.SentCommands(), FullHandshake);
}

TEST_F(RobiLapSession, FramesAndTheirEffects) {
    Open(SerialOptions());
    ASSERT_TRUE(session->StartUp());
    host.FromDevice(Status(0x1234));
    EXPECT_TRUE(host.online);
    // A later status frame does not change the decoder's number.
    host.FromDevice(Status(0x4321));
    EXPECT_EQ(host.decoderIds, std::vector<uint16_t>{0x1234});

    host.FromDevice(Passing(77, 9000, 5, 60) + Passing(78, 9100, 6, 61));
    ASSERT_EQ(host.passings.size(), 2u);
    EXPECT_EQ(host.passings[0].TxNr, QStringLiteral("77"));
    EXPECT_EQ(host.passings[0].DecoderTime, 9000);
    EXPECT_EQ(host.passings[0].HitNr, 5);
    EXPECT_EQ(host.passings[0].StrengthNr, 60u);
    // The device numbers no passings: the hand-over counts them.
    EXPECT_FALSE(host.passings[0].SeqNr.has_value());
    EXPECT_EQ(host.passings[1].TxNr, QStringLiteral("78"));

    host.FromDevice(Counter(42));
    EXPECT_EQ(session->CounterValue(), 42u);
}

// Answer frames are four bytes under a one-byte checksum, so line noise
// makes one now and then: an answer counts only while the program waits for
// it. A false one neither warns nor stands in for a missing device.
TEST_F(RobiLapSession, AnswersCountOnlyWhileTheyAreAwaited) {
    OnLine(SerialOptions());
    host.FromDevice(Answer(RobiLap::AnswerHello, 1) + Answer(RobiLap::AnswerClockReset, 3));
    EXPECT_TRUE(host.notices.empty());

    // The heat-start check waits for its answer: a status flag warns once;
    // a second answer to the same question is noise.
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    ASSERT_TRUE(session->IsAnswerPending());
    host.FromDevice(Answer(RobiLap::AnswerHello, 1) + Answer(RobiLap::AnswerHello, 1));
    EXPECT_EQ(host.notices, std::vector<TRobiLap_Notice>{TRobiLap_Notice::StatusFlag});

    // The clock reset's answer within its time: a refusal warns, once.
    host.notices.clear();
    ASSERT_TRUE(session->SendClockReset());
    host.FromDevice(Answer(RobiLap::AnswerClockReset, 3) + Answer(RobiLap::AnswerClockReset, 3));
    EXPECT_EQ(host.notices, std::vector<TRobiLap_Notice>{TRobiLap_Notice::ClockResetRefused});
    // Too late, it is noise.
    host.notices.clear();
    ASSERT_TRUE(session->SendClockReset());
    host.clock.Advance(TRobiLap_Session::ClockResetAnswerMs + 1);
    host.FromDevice(Answer(RobiLap::AnswerClockReset, 3));
    EXPECT_TRUE(host.notices.empty());

    // A device that does not answer is missed even when noise made an
    // answer frame before the question.
    host.notices.clear();
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    host.FromDevice(Answer(RobiLap::AnswerHello));
    session->Tick();
    host.clock.Advance(500);
    session->Tick();
    EXPECT_EQ(host.notices, std::vector<TRobiLap_Notice>{TRobiLap_Notice::NoAnswer});
}

TEST_F(RobiLapSession, SerialParsesOnlyOnceTheLineIsQuiet) {
    Open(SerialOptions());
    host.FromDevice(Status(5) + Passing(1, 100, 1, 1));
    EXPECT_FALSE(host.online);
    EXPECT_TRUE(host.passings.empty());
    // Nor are they kept for later.
    EXPECT_EQ(session->BufferedBytes(), 0);

    TFakeRobiLapHost bridge;
    TRobiLap_Session bridgeSession(bridge, bridge.clock, BridgeOptions());
    bridge.session = &bridgeSession;
    bridge.FromDevice(Status(5) + Passing(1, 100, 1, 1));
    EXPECT_TRUE(bridge.online);
    EXPECT_EQ(bridge.passings.size(), 1u);
}

TEST_F(RobiLapSession, HeatStartCheckAsksWhileAHeatIsPrepared) {
    OnLine(SerialOptions());
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs - 1);
    session->Tick();
    EXPECT_TRUE(host.sent.empty());

    // Answered in time: no message.
    host.clock.Advance(1);
    session->Tick();
    EXPECT_EQ(host.SentCommands(), std::vector<uint8_t>{RobiLap::CmdHello});
    EXPECT_TRUE(session->IsAnswerPending());
    host.FromDevice(Answer(RobiLap::AnswerHello));
    EXPECT_FALSE(session->IsAnswerPending());
    host.clock.Advance(1000);
    session->Tick();
    EXPECT_TRUE(host.notices.empty());

    // Not answered: the message once the 400 ms have passed, and only once.
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs - 1000);
    session->Tick();
    host.clock.Advance(399);
    session->Tick();
    EXPECT_TRUE(host.notices.empty());
    host.clock.Advance(1);
    session->Tick();
    host.clock.Advance(100);
    session->Tick();
    EXPECT_EQ(host.notices, std::vector<TRobiLap_Notice>{TRobiLap_Notice::NoAnswer});

    // While a heat runs, or off line, nobody asks.
    host.sent.clear();
    host.raceState = TRaceState::rsStarted;
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    host.raceState = TRaceState::rsPrepared;
    host.online = false;
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(RobiLapSession, BridgeGoesOffLineAfterSilenceAndStartsAgain) {
    OnLine(BridgeOptions());

    // 7500 ms are not yet silence; the check at 12000 ms finds 12000 > 7500.
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_TRUE(host.online);
    host.FromDevice(Status(3));
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_TRUE(host.online) << "6000 ms after the last status frame";
    host.sent.clear();
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_FALSE(host.online) << "12000 ms after the last status frame";
    EXPECT_FALSE(session->StatusSeen());
    EXPECT_TRUE(host.sent.empty()) << "no heat-start check when going off line";

    // Off line: the link is opened again and the start-up runs.
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_EQ(host.reopens, 1);
    EXPECT_EQ(host.SentCommands(), FullHandshake);
    // The next status frame brings it back with its number.
    host.FromDevice(Status(4));
    EXPECT_TRUE(host.online);
    EXPECT_EQ(host.decoderIds, (std::vector<uint16_t>{3, 4}));

    // A bridge that cannot be opened: no start-up.
    host.online = false;
    host.linkOpen = false;
    host.sent.clear();
    host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    session->Tick();
    EXPECT_EQ(host.reopens, 2);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(RobiLapSession, SerialDecoderStaysOnLineThroughSilence) {
    OnLine(SerialOptions());
    for (int i = 0; i < 5; ++i) {
        host.clock.Advance(TRobiLap_Session::CheckIntervalMs);
        session->Tick();
    }
    EXPECT_TRUE(host.online);
    EXPECT_EQ(host.reopens, 0);
}

TEST_F(RobiLapSession, StopEndsTheStartUp) {
    Open(SerialOptions());
    host.device.counterValue = 0;
    host.stopAfterReads = 40;
    EXPECT_FALSE(session->StartUp());
    // Stopped well before the counter wait would have ended.
    EXPECT_LT(host.clock.NowMs(), 2000);
}

// ---- End to end ---------------------------------------------------------------------

bool HasMessage(const TDecoderTestServices &kit, const QString &text) {
    for (const TRecordedSystemMessages::TPost &post : kit.messages.posts) {
        if (post.text == text)
            return true;
    }
    return false;
}

// The passings the race engine got: on the main thread, in order, numbered
// by the decoder, with the device's values.
void ExpectPassings(const TDecoderTestServices &kit, const std::vector<uint32_t> &transponders,
                    const std::vector<int64_t> &decoderTimes) {
    ASSERT_EQ(kit.sink.passings.size(), transponders.size());
    for (size_t i = 0; i < transponders.size(); ++i) {
        const TDecoder_Passing &passing = kit.sink.passings[i];
        EXPECT_EQ(passing.TxNr, QString::number(transponders[i])) << i;
        EXPECT_EQ(passing.DecoderTime, decoderTimes[i]) << i;
        EXPECT_EQ(passing.Source, 2) << i;
        EXPECT_EQ(passing.SeqNr, std::optional<uint32_t>(uint32_t(i + 1))) << i;
        EXPECT_TRUE(kit.sink.onMainThread[i]) << i;
    }
}

// A RobiLap device behind a pseudo-terminal, and the services of a
// decoder on its other side.
class RobiLapSerialDecoder : public ::testing::Test {
protected:
    RobiLapSerialDecoder() {
        kit.texts = TMapTexts({{1192, QStringLiteral("RobiLap")}});
        simulator.AddResponder([this](QByteArray &pending) { return device.Respond(pending); });
    }
    void SetUp() override { ASSERT_TRUE(simulator.IsOpen()); }
    // An entry on the simulator's port.
    TDecoder Entry() const {
        TDecoder entry;
        entry.PortName = simulator.SlavePath();
        return entry;
    }

    TDecoderTestServices kit;
    TRobiLapDevice device{&kit.clock};
    // Last: its thread, which answers through the device, ends first.
    TPtySimulator simulator;
};

TEST_F(RobiLapSerialDecoder, RunsAgainstItsDeviceOnAPseudoTerminal) {
    TDecoder entry = Entry();
    entry.BaudRate = 19200;
    TRobiLap_ComDecoder decoder(kit.Services(), entry);
    EXPECT_EQ(decoder.GetName(), QStringLiteral("RobiLap"));

    ASSERT_TRUE(decoder.Connect());
    {
        TQuietLineClock time(kit.clock, [&] { return decoder.IsLineQuiet(); });
        ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    }
    EXPECT_EQ(device.Commands(), FullHandshake);
    EXPECT_FALSE(decoder.IsOnline());

    // The first status frame brings it on line with its number.
    ASSERT_TRUE(simulator.Play(Status(0x0102)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    EXPECT_EQ(decoder.GetDecoderId(), 0x0102);

    // Passings behind stray bytes, cut and merged as the line delivers them.
    const QByteArray stream = Bytes({0x05, 0xFF}) + Passing(101, 10000, 3, 70) + Passing(102, 10500, 4, 71) +
                              Bytes({0x0D}) + Passing(103, 11000, 5, 72);
    ASSERT_TRUE(simulator.PlayInPieces(stream, {5, 9, 20}));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 3; }));
    ExpectPassings(kit, {101, 102, 103}, {10000, 10500, 11000});
    EXPECT_EQ(kit.sink.passings[0].HitNr, 3);
    EXPECT_EQ(kit.sink.passings[2].StrengthNr, 72u);

    // The heat start resets the decoder's clock and takes 0 as race start.
    ASSERT_TRUE(decoder.SyncDecoderTime(TRaceStart::rsGroupStart));
    EXPECT_TRUE(simulator.WaitForReceived(RobiLap::CommandFrame(RobiLap::CmdClockReset)));
    EXPECT_EQ(decoder.GetDecoderOffset(), 0);

    // While no heat runs it asks every 6000 ms whether the decoder is there.
    kit.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return device.CountOf(RobiLap::CmdHello) == 2; }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.Session().IsAnswerPending(); }));
    kit.clock.Advance(TRobiLap_ComDecoder::AnswerTimeoutMs);
    // Unanswered: the error once the answer time has passed.
    device.answerHello = false;
    kit.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return device.CountOf(RobiLap::CmdHello) == 3; }));
    EXPECT_FALSE(HasMessage(kit, QStringLiteral("#21022")));
    kit.clock.Advance(TRobiLap_ComDecoder::AnswerTimeoutMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return HasMessage(kit, QStringLiteral("#21022")); }));
    EXPECT_EQ(kit.messages.posts.back().title, QStringLiteral("DecoderManager"));
    EXPECT_EQ(kit.messages.posts.back().kind, int(smError));
    EXPECT_EQ(kit.messages.posts.back().lifetimeMs, 5000);

    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_FALSE(decoder.IsConnected());
}

class TStatusPanel final : public IDecoder_StatusDisplay {
public:
    void ShowDecoderStatus(const QString &text) override { last = text; }
    QString last;
};

// The program's way in: the manager builds the serial decoder of the active
// RobiLap entry, which starts, reports its number and status, and times.
TEST_F(RobiLapSerialDecoder, StartsFromTheDecoderManager) {
    TStatusPanel panel;
    TCore_DecoderManager manager(kit.folder.path(), kit.Services(), &panel);
    // A new decoder list preselects the RobiLap entries; the user takes them.
    TDecoder *entry = manager.Decoders().GetActiveDecoder();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->DecoderType, DecoderKind::kRobiLap);
    manager.Decoders().SetActiveType(DecoderKind::kRobiLap);
    entry->InterfaceType = DecoderLink::kSerial;
    entry->PortName = simulator.SlavePath();
    {
        // Time passes until the decoder calls the device.
        TQuietLineClock time(kit.clock, [&] { return !device.Commands().empty(); });
        manager.CreateDecoder();
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !manager.IsStarting(); }));
    }
    EXPECT_EQ(manager.CreatedType(), DecoderKind::kRobiLap);
    EXPECT_EQ(manager.CreatedInterface(), DecoderLink::kSerial);
    // The start took the decoder's clock reset as race start.
    EXPECT_TRUE(simulator.WaitForReceived([](const QByteArray &bytes) {
        return bytes.endsWith(RobiLap::CommandFrame(RobiLap::CmdClockReset));
    }));

    ASSERT_TRUE(simulator.Play(Status(77) + Passing(5, 3000, 1, 2)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.sink.passings.empty(); }));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return entry->DecoderID == 77; }));
    EXPECT_EQ(panel.last, QStringLiteral(" RobiLap : Online"));
    manager.FreeDecoder();
}

// A restart with changed port settings reconnects, and the decoder comes on
// line again with the next status frame.
TEST_F(RobiLapSerialDecoder, ComesBackOnLineAfterAReconnect) {
    TDecoder entry = Entry();
    TRobiLap_ComDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    {
        TQuietLineClock time(kit.clock, [&] { return !device.Commands().empty(); });
        ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    }
    ASSERT_TRUE(simulator.Play(Status(1)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));

    entry.BaudRate = 19200;
    decoder.SetSettings(entry);
    {
        // The reconnect's reset makes the line unquiet until its start-up
        // finds it quiet again.
        TQuietLineClock time(kit.clock, [&] { return decoder.IsLineQuiet(); });
        EXPECT_TRUE(decoder.Reconnect());
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsStartingUp(); }));
    }
    EXPECT_TRUE(decoder.LastStartUpSucceeded());
    EXPECT_EQ(device.CountOf(RobiLap::CmdCounter), 2);
    EXPECT_TRUE(kit.messages.posts.empty());
    EXPECT_FALSE(decoder.IsOnline());
    ASSERT_TRUE(simulator.Play(Status(2)));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    EXPECT_EQ(decoder.GetDecoderId(), 2);
    ExpectStopsWithinASecond(decoder);
}

// A passing that comes during the start-up is held and handed over once the
// start-up has ended, after its outcome.
TEST_F(RobiLapSerialDecoder, PassingDuringTheStartUpFollowsIt) {
    device.alsoWithCounter = Status(5) + Passing(300, 7000, 1, 9);
    TRobiLap_ComDecoder decoder(kit.Services(), Entry());
    ASSERT_TRUE(decoder.Connect());
    std::optional<size_t> passingsAtOutcome;
    decoder.SetOnStartUp([&](TBase_Decoder &, bool) { passingsAtOutcome = kit.sink.passings.size(); });
    {
        TQuietLineClock time(kit.clock, [&] { return !device.Commands().empty(); });
        ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    }
    EXPECT_EQ(passingsAtOutcome, std::optional<size_t>(0));
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !kit.sink.passings.empty(); }));
    ExpectPassings(kit, {300}, {7000});
    EXPECT_TRUE(decoder.IsOnline());
    ExpectStopsWithinASecond(decoder);
}

TEST_F(RobiLapSerialDecoder, FailedHandshakeFailsTheStart) {
    device.answerHello = false;
    TDecoder entry = Entry();
    TRobiLap_ComDecoder decoder(kit.Services(), entry);
    ASSERT_TRUE(decoder.Connect());
    // The clock runs throughout: the three calls go unanswered.
    TQuietLineClock time(kit.clock, [] { return false; });
    EXPECT_FALSE(InitializeAndAwaitStartUp(decoder));
    EXPECT_EQ(device.CountOf(RobiLap::CmdHello), 3);
    EXPECT_EQ(device.CountOf(RobiLap::CmdStart), 0);
    ExpectStopsWithinASecond(decoder);
}

// The device answers what the decoder sends through the bridge.
void AnswerThroughBridge(TFakeBridge &bridge, TRobiLapDevice &device) {
    bridge.onUartOut = [&device, &bridge](const QByteArray &bytes) {
        const QByteArray answer = device.Take(bytes);
        if (!answer.isEmpty())
            bridge.Receive(answer, {63});
    };
}

TEST(RobiLapBridgeDecoder, StartsThroughTheBridgeAndReconnectsAfterSilence) {
    TDecoderTestServices kit;
    auto bridge = std::make_shared<TFakeBridge>();
    TRobiLapDevice device(&kit.clock);
    AnswerThroughBridge(*bridge, device);
    TRobiLap_HidDecoder decoder(kit.Services(), std::make_unique<TFakeHidBus>(bridge));

    ASSERT_TRUE(decoder.Connect());
    EXPECT_TRUE(decoder.IsConnected());
    EXPECT_EQ(bridge->config.BaudRate, 38400u);
    {
        TQuietLineClock time(kit.clock, [&] { return decoder.IsLineQuiet(); });
        ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));
    }
    EXPECT_EQ(device.Commands(), FullHandshake);

    bridge->Receive(Status(9) + Passing(201, 5000, 2, 33) + Bytes({0x05}) + Passing(202, 5600, 2, 34), {7, 4});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 2; }));
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(decoder.GetDecoderId(), 9);

    // No status frame for more than 7500 ms: off line at the next check.
    kit.clock.Advance(TRobiLap_Session::SilenceLimitMs + 500);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsOnline(); }));

    // The check after that opens the bridge again and runs the start-up on
    // the decoder thread, which reads the answers inside its waits.
    {
        TQuietLineClock time(kit.clock, [&] { return decoder.IsLineQuiet(); });
        kit.clock.Advance(TRobiLap_Session::CheckIntervalMs);
        ASSERT_TRUE(TDecoderTestServices::PumpUntil(
            [&] { return device.CountOf(RobiLap::CmdStartDone) == 2; }));
    }
    EXPECT_EQ(bridge->opens, 2);
    EXPECT_EQ(device.CountOf(RobiLap::CmdCounter), 2);

    bridge->Receive(Status(9) + Passing(203, 9000, 1, 1), {4});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= 3 && decoder.IsOnline(); }));
    ExpectPassings(kit, {201, 202, 203}, {5000, 5600, 9000});

    ExpectStopsWithinASecond(decoder);
    EXPECT_TRUE(decoder.Disconnect());
    EXPECT_FALSE(decoder.IsDeviceOpen());
}

TEST(RobiLapBridgeDecoder, WithoutABridgeKeepsLookingForOne) {
    TDecoderTestServices kit;
    auto bridge = std::make_shared<TFakeBridge>();
    bridge->attached = 0;
    TRobiLapDevice device(&kit.clock);
    AnswerThroughBridge(*bridge, device);
    TRobiLap_HidDecoder decoder(kit.Services(), std::make_unique<TFakeHidBus>(bridge));
    // The connect succeeds so that the thread starts, which keeps looking.
    ASSERT_TRUE(decoder.Connect());
    EXPECT_FALSE(decoder.IsConnected());
    {
        TQuietLineClock time(kit.clock, [] { return false; });
        EXPECT_FALSE(InitializeAndAwaitStartUp(decoder));
    }
    {
        std::lock_guard guard(bridge->lock);
        bridge->attached = 1;
    }
    TQuietLineClock time(kit.clock, [&] { return decoder.IsLineQuiet(); });
    kit.clock.Advance(TRobiLap_Session::CheckIntervalMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return device.CountOf(RobiLap::CmdStartDone) == 1; }));
    EXPECT_TRUE(decoder.IsConnected());
    bridge->Receive(Status(2), {11});
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsOnline(); }));
    ExpectStopsWithinASecond(decoder);
}

} // namespace
