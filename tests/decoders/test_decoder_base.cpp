// The decoder base: checksum and field readers, race time against the
// race-start offset, the duplicate filter, the watchdog, reconnecting, the
// communication log and the hand-over of passings to the main thread.

#include "DecoderTestKit.h"

#include "common/Clock.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "model/Lap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// ---- checksum and readers -----------------------------------------------------------

TEST(DecoderCrc, KnownValues) {
    struct TCase {
        QString text;
        uint16_t crc;
    };
    const TCase cases[] = {
        {QStringLiteral("123456789"), 0xA69D},
        {QString(), 0xFFFF},  // no final XOR: the start value
        {QStringLiteral("A"), 0xE1B1},
        // Only the low byte of a character counts: U+0141 is 0x41, "A".
        {QString(QChar(0x0141)), 0xE1B1},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TBase_Decoder::CrcOfText(c.text), c.crc) << c.text.toStdString();
}

TEST(DecoderCrc, BytesUpToTheLastIndex) {
    const uint8_t bytes[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0xEE};
    EXPECT_EQ(TBase_Decoder::CrcOfBytes(bytes, 8), 0xA69D);
    const uint8_t binary[] = {0x00, 0xFF, 0x80};
    EXPECT_EQ(TBase_Decoder::CrcOfBytes(binary, 2), 0x331C);
    EXPECT_EQ(TBase_Decoder::CrcOfBytes(binary, -1), 0xFFFF);
    EXPECT_EQ(TBase_Decoder::CrcOfBytes(nullptr, 5), 0xFFFF);
}

TEST(DecoderReaders, LittleEndianInsideTheRecordOnly) {
    const uint8_t record[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0x99};
    constexpr int64_t size = 5;  // the last byte lies outside the record
    struct TCase {
        int width;
        int64_t offset;
        uint32_t value;
    };
    const TCase cases[] = {
        {1, 0, 0x01},       {1, 4, 0xFF},       {1, 5, 0},   {1, -1, 0},
        {2, 0, 0x0201},     {2, 3, 0xFF04},     {2, 4, 0},   {2, -1, 0},
        {4, 0, 0x04030201}, {4, 1, 0xFF040302}, {4, 2, 0},   {4, 100, 0},
    };
    for (const TCase &c : cases) {
        const uint32_t value = c.width == 1   ? TBase_Decoder::ByteAt(record, size, c.offset)
                               : c.width == 2 ? TBase_Decoder::WordAt(record, size, c.offset)
                                              : TBase_Decoder::LongAt(record, size, c.offset);
        EXPECT_EQ(value, c.value) << "width " << c.width << " offset " << c.offset;
    }
    EXPECT_EQ(TBase_Decoder::LongAt(nullptr, 4, 0), 0u);
}

// ---- the decoder on the main thread -------------------------------------------------

class DecoderBaseTest : public ::testing::Test {
protected:
    DecoderBaseTest() : decoder(kit.Services()) {}

    std::vector<QString> PostedTexts() const {
        std::vector<QString> texts;
        for (const auto &post : kit.messages.posts)
            texts.push_back(post.text);
        return texts;
    }
    QString SystemLog() const { return kit.SystemLog(); }

    TDecoderTestServices kit;
    TTestDecoder decoder;
};

TEST_F(DecoderBaseTest, RelativeTimeAgainstTheOffset) {
    constexpr int64_t twoTo32 = int64_t(1) << 32;
    struct TCase {
        const char *name;
        TRaceState state;
        int64_t offset;
        int64_t value;
        uint32_t raceTime;
        bool invalidOffsetWarning;  // 11019 and the log line
        int64_t offsetAfter;
    };
    const TCase cases[] = {
        {"after the offset", TRaceState::rsStarted, 1000, 6000, 5000, false, 1000},
        {"equal times while running", TRaceState::rsStarted, 1000, 1000, 0, true, 1000},
        {"before the offset while running", TRaceState::rsStarted, 5000, 1000, 0, true, 5000},
        {"equal times, no heat running", TRaceState::rsRaceOver, 1000, 1000, 0, false, 1000},
        {"largest difference that fits", TRaceState::rsStarted, 10, 10 + twoTo32 - 1, 0xFFFFFFFFu, false, 10},
        {"difference of 2^32", TRaceState::rsStarted, 10, 10 + twoTo32, 0, true, 10},
        {"difference far beyond 2^32", TRaceState::rsStarted, 0, std::numeric_limits<int64_t>::max(), 0, true, 0},
        {"prepared: the passing becomes the start", TRaceState::rsPrepared, 1000, 3000, 2000, false, 3000},
        {"idle: the passing becomes the start", TRaceState::rsIdle, 1000, 500, 0, false, 500},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        kit.messages.posts.clear();
        kit.sink.offsets.clear();
        decoder.SetDecoderOffset(c.offset);
        kit.sink.offsets.clear();
        kit.sink.raceState = c.state;

        EXPECT_EQ(decoder.RelativeTime(c.value), c.raceTime);
        EXPECT_EQ(decoder.GetDecoderOffset(), c.offsetAfter);
        if (c.invalidOffsetWarning) {
            ASSERT_EQ(kit.messages.posts.size(), 1u);
            EXPECT_EQ(kit.messages.posts[0].kind, smWarning);
            EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("Decoder Manager"));
            EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("#11019"));
            EXPECT_EQ(kit.messages.posts[0].lifetimeMs, 0);
        } else {
            EXPECT_TRUE(kit.messages.posts.empty());
        }
        // Only the states before a heat move the offset, and the race
        // engine hears of it.
        const bool moves = c.state == TRaceState::rsPrepared || c.state == TRaceState::rsIdle;
        EXPECT_EQ(kit.sink.offsets, moves ? std::vector<int64_t>{c.value} : std::vector<int64_t>{});
    }
    const QString log = SystemLog();
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Invalid DecoderOffset")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: DecoderOffset: 1000 / Value: 6000 / LapTime: 5000")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: SetDecoderOffset: 3000")));
}

TEST_F(DecoderBaseTest, NegativeOffsetGivesZeroAndAWarningAndStillMovesBeforeTheHeat) {
    decoder.SetDecoderOffset(-5);
    kit.sink.raceState = TRaceState::rsStarted;
    EXPECT_EQ(decoder.RelativeTime(1000), 0u);
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("#11020"));
    EXPECT_EQ(kit.messages.posts[0].lifetimeMs, TBase_Decoder::MessageLifetimeMs);
    EXPECT_EQ(decoder.GetDecoderOffset(), -5);

    kit.sink.raceState = TRaceState::rsPrepared;
    EXPECT_EQ(decoder.RelativeTime(1000), 0u);
    EXPECT_EQ(decoder.GetDecoderOffset(), 1000);
    EXPECT_EQ(decoder.RelativeTime(1250), 250u);
}

// A passing timed while no heat runs (its race time counts from the passing
// before it) says so, for the race to tell it from one of a running heat.
TEST_F(DecoderBaseTest, APassingTimedWhileNoHeatRunsSaysSo) {
    const struct {
        TRaceState state;
        bool beforeHeat;
    } cases[] = {{TRaceState::rsIdle, true},
                 {TRaceState::rsPrepared, true},
                 {TRaceState::rsStarted, false},
                 {TRaceState::rsRaceOver, false}};
    decoder.SetDecoderOffset(1000);
    int64_t time = 1000;
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        kit.sink.raceState = c.state;
        TDecoder_Passing passing;
        passing.TxNr = QStringLiteral("7");
        passing.DecoderTime = time += 100;
        kit.clock.Advance(100);
        ASSERT_TRUE(decoder.HandOverPassing(passing));
        ASSERT_FALSE(kit.sink.passings.empty());
        EXPECT_EQ(kit.sink.passings.back().BeforeHeat, c.beforeHeat);
    }
}

// A device that keeps its own clock restarts in the middle of a heat (its
// clock starts again near 0): the heat's race time runs on. The race start
// was taken at 100 000 ms of the device's clock at 0 ms of the decoder's own
// clock; each step hands a passing over at a time of the decoder's clock.
TEST_F(DecoderBaseTest, AClockThatStartsAgainInAHeatIsMappedOntoTheHeatClock) {
    // Each step hands over one passing; raceTimes are the race times of the
    // passings it lets into the race engine: a passing off the device's
    // clock waits until the next one tells whether the clock is new.
    struct TStep {
        const char *name;
        int64_t at;  // the decoder's clock
        TRaceState state;
        int64_t decoderTime;
        std::vector<uint32_t> raceTimes;
        int64_t offsetAfter;
    };
    const TStep steps[] = {
        {"the clock runs", 20'000, TRaceState::rsStarted, 120'000, {20'000}, 100'000},
        {"a passing reported late", 50'000, TRaceState::rsStarted, 149'000, {49'000}, 100'000},
        // Passings out of order, seconds apart: the same clock. Right
        // behind a passing of the clock, at once; a second later, held
        // until the next passing tells.
        {"out of order, same clock", 50'500, TRaceState::rsStarted, 148'500, {48'500}, 100'000},
        {"further out of order", 51'000, TRaceState::rsStarted, 140'000, {}, 100'000},
        // The device restarted at 60 000: 30 s later its clock reads 30 000.
        // The passings before are judged on the clock they agree with.
        {"first passing after the restart", 90'000, TRaceState::rsStarted, 30'000, {40'000}, 100'000},
        {"the new clock runs", 110'000, TRaceState::rsStarted, 50'000, {90'000, 110'000}, -60'000},
        {"after the heat's end", 120'000, TRaceState::rsRaceOver, 60'000, {120'000}, -60'000},
        // Before the next heat every passing is the race start again.
        {"the next heat's preparation", 130'000, TRaceState::rsPrepared, 70'000, {130'000}, 70'000},
        {"the next heat", 135'000, TRaceState::rsStarted, 75'000, {5'000}, 70'000},
    };
    kit.clock.Set(0);
    kit.sink.raceState = TRaceState::rsStarted;
    decoder.SetDecoderOffset(100'000);
    kit.sink.offsets.clear();
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.name);
        kit.clock.Set(step.at);
        kit.sink.raceState = step.state;
        TDecoder_Passing passing;
        passing.TxNr = QStringLiteral("1001");
        passing.DecoderTime = step.decoderTime;
        const size_t before = kit.sink.passings.size();
        ASSERT_TRUE(decoder.HandOverPassing(passing));
        std::vector<uint32_t> entered;
        for (size_t i = before; i < kit.sink.passings.size(); ++i)
            entered.push_back(kit.sink.passings[i].LapTime);
        EXPECT_EQ(entered, step.raceTimes);
        EXPECT_EQ(decoder.GetDecoderOffset(), step.offsetAfter);
    }
    // The offset below 0 of a clock based again is no fault: no warning
    // (neither a negative offset nor a time before it).
    EXPECT_TRUE(PostedTexts().empty());
    // The heat keeps the race start it stored: only the next heat's
    // preparation told the race engine of a new one.
    EXPECT_EQ(kit.sink.offsets, std::vector<int64_t>{70'000});
    EXPECT_TRUE(SystemLog().contains(QStringLiteral("the device's clock started again (it reads 30000 ms where it "
                                                    "would read 190000 ms); race start offset 100000 -> -60000")));
}

// A negative offset the device gave stays a fault after a clock was based
// again: taking a race start ends the based-again state.
TEST_F(DecoderBaseTest, ANegativeRaceStartStillWarnsAfterAClockWasBasedAgain) {
    kit.clock.Set(0);
    kit.sink.raceState = TRaceState::rsStarted;
    decoder.SetDecoderOffset(100'000);
    // The device restarted: two passings on its new clock confirm it.
    for (const int64_t at : {60'000, 61'500}) {
        kit.clock.Set(at);
        TDecoder_Passing passing;
        passing.DecoderTime = at - 59'000;
        ASSERT_TRUE(decoder.HandOverPassing(passing));
    }
    EXPECT_TRUE(decoder.IsRaceStartRebased());
    ASSERT_EQ(kit.sink.passings.size(), 2u);
    EXPECT_EQ(kit.sink.passings.front().LapTime, 60'000u);
    EXPECT_TRUE(PostedTexts().empty());

    decoder.SetDecoderOffset(-5);
    EXPECT_FALSE(decoder.IsRaceStartRebased());
    EXPECT_EQ(decoder.RelativeTime(2'000), 0u);
    EXPECT_EQ(PostedTexts(), std::vector<QString>{QStringLiteral("#11020")});
}

TEST_F(DecoderBaseTest, DuplicateFilterOnTheMonotonicClock) {
    struct TStep {
        int64_t at;
        const char *transponder;
        bool accepted;
    };
    const TStep steps[] = {
        {0, "1001", true},
        {1999, "1001", false},  // dropped; the accepted time stays 0
        {1999, "2002", true},   // another transponder is its own
        {2000, "1001", true},
        {3999, "1001", false},
        {4000, "1001", true},
        {3998, "2002", false},  // 1999 after its own acceptance
        {3999, "2002", true},
    };
    for (const TStep &step : steps) {
        kit.clock.Set(step.at);
        EXPECT_EQ(decoder.IsNewPassing(QString::fromLatin1(step.transponder)), step.accepted)
            << step.transponder << " at " << step.at;
    }
}

TEST_F(DecoderBaseTest, DuplicateFilterIgnoresTheWallClock) {
    const QTimeZone local = QTimeZone::systemTimeZone();
    {
        // Just before New Year: the transponder is accepted.
        TFixedWallClock newYearsEve(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500), local));
        kit.clock.Set(100000);
        EXPECT_TRUE(decoder.IsNewPassing(QStringLiteral("1001")));
    }
    {
        // New Year and a clock set back an hour: what counts is the time that
        // really passed.
        TFixedWallClock newYear(QDateTime(QDate(2027, 1, 1), QTime(0, 0, 0, 500), local));
        kit.clock.Set(101000);
        EXPECT_FALSE(decoder.IsNewPassing(QStringLiteral("1001")));
        TFixedWallClock setBack(QDateTime(QDate(2026, 12, 31), QTime(23, 0, 1), local));
        kit.clock.Set(102000);
        EXPECT_TRUE(decoder.IsNewPassing(QStringLiteral("1001")));
        kit.clock.Set(103000);
        EXPECT_FALSE(decoder.IsNewPassing(QStringLiteral("1001")));
    }
    // Reset forgets every transponder.
    decoder.Reset();
    EXPECT_TRUE(decoder.IsNewPassing(QStringLiteral("1001")));
}

TEST_F(DecoderBaseTest, WatchdogTakesTheDecoderOffLineAfterTwentySecondsOfSilence) {
    std::vector<bool> statuses;
    decoder.SetOnStatus([&](TBase_Decoder &, bool online) { statuses.push_back(online); });

    kit.clock.Set(1000);
    decoder.DataReceived();
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_EQ(statuses, std::vector<bool>{true});

    kit.clock.Set(21000);  // exactly 20000 ms: not yet
    decoder.CheckWatchdog();
    EXPECT_TRUE(decoder.IsOnline());
    kit.clock.Set(21001);
    decoder.CheckWatchdog();
    EXPECT_FALSE(decoder.IsOnline());
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("Decoder Manager"));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("No data from 'AMBrc3'"));

    // Every later check repeats the status, not the message.
    kit.clock.Advance(5000);
    decoder.CheckWatchdog();
    EXPECT_EQ(statuses, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(kit.messages.posts.size(), 1u);

    // Back on line: its return takes the place of the silence on screen
    // (same key), and goes by itself.
    decoder.DataReceived();
    EXPECT_TRUE(decoder.IsOnline());
    ASSERT_EQ(kit.messages.posts.size(), 2u);
    EXPECT_EQ(kit.messages.posts[1].text, QStringLiteral("Link to 'AMBrc3' back"));
    EXPECT_EQ(kit.messages.posts[1].kind, smInformation);
    EXPECT_FALSE(kit.messages.posts[1].key.isEmpty());
    EXPECT_EQ(kit.messages.posts[1].key, kit.messages.posts[0].key);
    EXPECT_GT(kit.messages.posts[1].lifetimeMs, 0);
    // More data says nothing more.
    decoder.DataReceived();
    EXPECT_EQ(kit.messages.posts.size(), 2u);

    // The next silence is reported again.
    kit.clock.Advance(20001);
    decoder.CheckWatchdog();
    EXPECT_FALSE(decoder.IsOnline());
    ASSERT_EQ(kit.messages.posts.size(), 3u);
    EXPECT_EQ(kit.messages.posts[2].text, QStringLiteral("No data from 'AMBrc3'"));
}

TEST_F(DecoderBaseTest, WatchdogOffNeverTakesTheDecoderOffLine) {
    decoder.SetWatchdogEnabled(false);
    decoder.DataReceived();
    kit.clock.Advance(3600 * 1000);
    decoder.CheckWatchdog();
    EXPECT_TRUE(decoder.IsOnline());
    EXPECT_TRUE(kit.messages.posts.empty());
}

TEST_F(DecoderBaseTest, ReconnectReportsTheStepThatFailed) {
    struct TCase {
        const char *name;
        bool settingsChanged, disconnectOk, connectOk, initializeOk;
        std::vector<std::string> calls;
        QString message;  // empty: none
    };
    const std::vector<TCase> cases = {
        {"nothing changed", false, true, true, true, {}, {}},
        {"all well", true, true, true, true, {"Disconnect", "Connect", "Initialize"}, {}},
        {"disconnect fails", true, false, true, true, {"Disconnect"}, QStringLiteral("#11018")},
        // A failed connect or start closes the link and the thread tries again.
        {"connect fails", true, true, false, true, {"Disconnect", "Connect", "CloseLink"}, QStringLiteral("#11017")},
        {"initialise fails", true, true, true, false, {"Disconnect", "Connect", "Initialize", "CloseLink"},
         QStringLiteral("#11016")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        kit.messages.posts.clear();
        decoder.ClearCalls();
        decoder.settingsChanged = c.settingsChanged;
        decoder.disconnectResult = c.disconnectOk;
        decoder.connectResult = c.connectOk;
        decoder.initializeResult = c.initializeOk;
        decoder.SetDecoderOffset(777);

        EXPECT_TRUE(decoder.Reconnect());
        EXPECT_EQ(decoder.Calls(), c.calls);
        EXPECT_EQ(decoder.IsLinkDown(), c.message == QStringLiteral("#11017") || c.message == QStringLiteral("#11016"));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(kit.messages.posts.empty());
        } else {
            ASSERT_EQ(kit.messages.posts.size(), 1u);
            EXPECT_EQ(kit.messages.posts[0].kind, smError);
            EXPECT_EQ(kit.messages.posts[0].text, c.message);
            EXPECT_EQ(kit.messages.posts[0].lifetimeMs, 10000);
        }
        // A reconnect that got past the disconnect starts from a reset.
        const bool reset = c.settingsChanged && c.disconnectOk;
        EXPECT_EQ(decoder.GetDecoderOffset(), reset ? 0 : 777);
    }
    decoder.throwOnDisconnect = true;
    EXPECT_FALSE(decoder.Reconnect());
}

// A link that drops: off line at once with one message however long it stays
// down (with the watchdog off, as nothing else would notice), tries to open
// it after pauses of 1, 2, 4, 8 and then 10 s on the decoder's clock, and
// the device's start-up once it is open again.
TEST_F(DecoderBaseTest, LostLinkGoesOffLineAtOnceAndIsTriedAgainWithAGrowingPause) {
    std::vector<bool> statuses;
    int restored = 0;
    decoder.SetOnStatus([&](TBase_Decoder &, bool online) { statuses.push_back(online); });
    decoder.SetOnLinkRestored([&](TBase_Decoder &) { ++restored; });
    decoder.SetWatchdogEnabled(false);
    decoder.DataReceived();
    ASSERT_TRUE(decoder.IsOnline());
    decoder.ClearCalls();
    statuses.clear();

    kit.clock.Set(1000);
    decoder.LinkLost(QStringLiteral("the peer closed the connection"));
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_FALSE(decoder.IsConnected());
    EXPECT_TRUE(decoder.IsLinkDown());
    EXPECT_EQ(statuses, std::vector<bool>{false});
    EXPECT_EQ(decoder.Calls(), std::vector<std::string>{"CloseLink"});
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("Decoder Manager"));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("Link to 'AMBrc3' lost"));
    EXPECT_TRUE(SystemLog().contains(QStringLiteral("ERROR: AMBrc3: the peer closed the connection")));

    // Noticed again (a failed send after the failed read): nothing more.
    decoder.LinkLost(QStringLiteral("broken pipe"));
    EXPECT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(statuses.size(), 1u);

    // The device stays away: each try fails and the next pause doubles, up
    // to 10 s; no try before it is due, and no further message.
    decoder.connectResult = false;
    decoder.ClearCalls();
    int64_t due = 1000 + TBase_Decoder::FirstRetryPauseMs;
    EXPECT_EQ(decoder.NextLinkTryMs(), due);
    const int64_t pauses[] = {2000, 4000, 8000, 10000, 10000};
    int tries = 0;
    for (const int64_t pause : pauses) {
        SCOPED_TRACE(pause);
        kit.clock.Set(due - 1);
        EXPECT_TRUE(decoder.RecoverLink());
        EXPECT_EQ(decoder.Calls().size(), size_t(tries));
        kit.clock.Set(due);
        EXPECT_TRUE(decoder.RecoverLink());
        ++tries;
        EXPECT_EQ(decoder.Calls().size(), size_t(tries));
        EXPECT_EQ(decoder.NextLinkTryMs(), due + pause);
        due += pause;
    }
    EXPECT_TRUE(decoder.IsLinkDown());
    EXPECT_EQ(kit.messages.posts.size(), 1u);

    // It is back: the start-up runs again (before a heat with the time
    // synchronisation) and a message says so; data brings it on line.
    decoder.connectResult = true;
    decoder.ClearCalls();
    kit.clock.Set(due);
    EXPECT_TRUE(decoder.RecoverLink());
    EXPECT_FALSE(decoder.IsLinkDown());
    EXPECT_FALSE(decoder.RecoverLink());
    EXPECT_TRUE(decoder.IsConnected());
    EXPECT_EQ(decoder.Calls(), (std::vector<std::string>{"Connect", "Initialize", "Sync"}));
    EXPECT_EQ(restored, 1);
    ASSERT_EQ(kit.messages.posts.size(), 2u);
    EXPECT_EQ(kit.messages.posts[1].kind, smInformation);
    EXPECT_EQ(kit.messages.posts[1].text, QStringLiteral("Link to 'AMBrc3' back"));
    decoder.DataReceived();
    EXPECT_EQ(statuses.back(), true);

    // The next loss is a new one: its own message, and the pauses start over.
    kit.clock.Set(100000);
    decoder.LinkLost(QStringLiteral("the peer closed the connection"));
    EXPECT_EQ(kit.messages.posts.size(), 3u);
    EXPECT_EQ(decoder.NextLinkTryMs(), 100000 + TBase_Decoder::FirstRetryPauseMs);
}

// What runs once the link is open again depends on the race and on the device.
TEST_F(DecoderBaseTest, StartUpAfterTheLinkIsBack) {
    struct TCase {
        const char *name;
        TRaceState state;
        bool initializeOk;
        std::vector<std::string> calls;
        bool down;  // the link is down again, tried after a longer pause
    };
    const std::vector<TCase> cases = {
        {"idle", TRaceState::rsIdle, true, {"Connect", "Initialize", "Sync"}, false},
        {"heat prepared", TRaceState::rsPrepared, true, {"Connect", "Initialize", "Sync"}, false},
        // A running heat keeps its race start.
        {"heat running", TRaceState::rsStarted, true, {"Connect", "Initialize"}, false},
        {"heat interrupted", TRaceState::rsInterrupted, true, {"Connect", "Initialize"}, false},
        {"after time", TRaceState::rsRaceOver, true, {"Connect", "Initialize"}, false},
        {"device does not start", TRaceState::rsIdle, false, {"Connect", "Initialize", "CloseLink"}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        kit.messages.posts.clear();
        decoder.Reset();
        kit.sink.raceState = c.state;
        decoder.initializeResult = c.initializeOk;
        kit.clock.Set(0);
        decoder.LinkLost(QStringLiteral("gone"));
        decoder.ClearCalls();
        kit.clock.Set(TBase_Decoder::FirstRetryPauseMs);
        EXPECT_TRUE(decoder.RecoverLink());
        EXPECT_EQ(decoder.Calls(), c.calls);
        EXPECT_EQ(decoder.IsLinkDown(), c.down);
        if (c.down) {
            // No second message for the same loss; the next try waits longer.
            EXPECT_EQ(kit.messages.posts.size(), 1u);
            EXPECT_EQ(decoder.NextLinkTryMs(), TBase_Decoder::FirstRetryPauseMs + 2000);
        } else {
            EXPECT_EQ(kit.messages.posts.size(), 2u);
        }
    }
}

TEST_F(DecoderBaseTest, EveryResetOpensANewCommunicationLogInTheDecodersFolder) {
    TCore_Logfile *first = decoder.CommLog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QDir(first->Folder()).dirName(), QStringLiteral("AMBrc3"));
    EXPECT_TRUE(first->FileName().contains(QStringLiteral("/Logfile/AMBrc3/")));
    decoder.Reset();
    EXPECT_NE(decoder.CommLog(), first);

    // Only while LogCommunication is on.
    decoder.LogCommunication(QByteArray("\x02\x41", 2), lkReceived, true);
    EXPECT_FALSE(QFile::exists(decoder.CommLog()->FileName()));
    decoder.SetLogCommunication(true);
    decoder.LogCommunication(QByteArray("\x02\x41", 2), lkReceived, true);
    QFile file(decoder.CommLog()->FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[<] 0241"));
}

// A device that floods the link while LogCommunication is on: each second the
// log takes its budget and leaves out the rest, without formatting it, and
// says how many bytes it left out when logging resumes; the file never grows
// beyond its size limit, however long the flood lasts.
TEST_F(DecoderBaseTest, AFloodingDeviceFillsTheCommunicationLogOnlyUpToItsLimits) {
    decoder.SetLogCommunication(true);
    const QString path = decoder.CommLog()->FileName();
    const QByteArray chunk(4096, '\x5A');
    constexpr int chunks = 1000;  // 4 MB within one second
    for (int i = 0; i < chunks; ++i)
        decoder.LogCommunication(chunk, lkReceived, true);
    EXPECT_LE(QFileInfo(path).size(), TBase_Decoder::CommLogBytesPerSecond);
    EXPECT_GE(QFileInfo(path).size(), TBase_Decoder::CommLogBytesPerSecond / 2);

    kit.clock.Advance(1000);
    decoder.LogCommunication(QByteArray("\x02\x41", 2), lkReceived, true);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int64_t logged = 0;
    QByteArray note;
    for (const QByteArray &line : lines) {
        if (line.contains("[<] 5A5A"))
            logged += (line.trimmed().size() - 23) / 2;
        else if (line.contains("bytes left out"))
            note = line.mid(23).trimmed();
    }
    EXPECT_EQ(note, QByteArray::number(int64_t(chunks) * chunk.size() - logged) +
                        " bytes left out (the log takes at most " +
                        QByteArray::number(TBase_Decoder::CommLogBytesPerSecond) + " bytes a second)");
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("[<] 0241\r"));

    // Hours of flood: the file stops at its size limit and says so.
    const QByteArray second(int(TBase_Decoder::CommLogBytesPerSecond), '\x33');
    const int seconds = int(TBase_Decoder::CommLogMaxFileBytes / TBase_Decoder::CommLogBytesPerSecond) + 50;
    for (int i = 0; i < seconds; ++i) {
        kit.clock.Advance(1000);
        decoder.LogCommunication(second, lkReceived, true);
    }
    EXPECT_LE(QFileInfo(path).size(), TBase_Decoder::CommLogMaxFileBytes);
    EXPECT_GE(QFileInfo(path).size(), TBase_Decoder::CommLogMaxFileBytes - 4096);
    file.seek(QFileInfo(path).size() - 200);
    EXPECT_TRUE(file.readAll().contains("size limit")) << "no word of the size limit";
}

// The file of a reset is closed and says what was left out since its last
// line; the next reset's file starts afresh.
TEST_F(DecoderBaseTest, AResetClosesTheCommunicationLogSayingWhatWasLeftOut) {
    decoder.SetLogCommunication(true);
    TCore_Logfile *first = decoder.CommLog();
    const QByteArray chunk(TBase_Decoder::CommLogBytesPerSecond, '\x11');
    decoder.LogCommunication(chunk, lkSent, false);
    decoder.LogCommunication(chunk, lkSent, false);
    const int64_t leftOut = first->BytesLeftOut();
    ASSERT_GT(leftOut, chunk.size());
    decoder.Reset();
    QFile file(first->FileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().trimmed().endsWith(QByteArray::number(leftOut) + " bytes left out (the log takes at most " +
                                                  QByteArray::number(TBase_Decoder::CommLogBytesPerSecond) +
                                                  " bytes a second)"));
    EXPECT_EQ(decoder.CommLog()->BytesLeftOut(), 0);
}

TEST(DecoderName, AnyDisplayNameStaysOneFolderBelowLogfile) {
    TDecoderTestServices kit;
    kit.texts = TMapTexts({{TTestDecoder::NameTextId, QStringLiteral("../AMB/rc")}});
    TTestDecoder decoder(kit.Services());
    EXPECT_EQ(decoder.GetName(), QStringLiteral("../AMB/rc"));
    const QString folder = QDir::cleanPath(decoder.CommLog()->Folder());
    EXPECT_EQ(QFileInfo(folder).dir().dirName(), QStringLiteral("Logfile"));
}

TEST_F(DecoderBaseTest, DecoderIdReachesTheEntryOnTheMainThread) {
    std::vector<uint16_t> ids;
    decoder.SetOnDecoderId([&](uint16_t id) { ids.push_back(id); });
    decoder.SetDecoderId(42);
    EXPECT_EQ(decoder.GetDecoderId(), 42);
    EXPECT_EQ(ids, std::vector<uint16_t>{42});
    decoder.Reset();
    EXPECT_EQ(decoder.GetDecoderId(), 0);
}

TEST_F(DecoderBaseTest, FailedLapEntryLosesThePassingWithAMessage) {
    kit.sink.failEntry = true;
    TDecoder_Passing passing;
    passing.TxNr = QStringLiteral("1001");
    EXPECT_FALSE(decoder.HandOverPassing(passing));
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("Passing lost: []"));
}

// The devices without passing numbers of their own: a repeat is dropped, a
// failed lap entry does not end the caller's loop, a stop does.
TEST_F(DecoderBaseTest, NewPassingsOnlyAndOnUntilStopped) {
    kit.clock.Set(5000);
    EXPECT_TRUE(decoder.HandOverNewPassing(QStringLiteral("7"), 5000));
    kit.clock.Advance(TBase_Decoder::DuplicateWindowMs - 1);
    EXPECT_TRUE(decoder.HandOverNewPassing(QStringLiteral("7"), 6999));
    ASSERT_EQ(kit.sink.passings.size(), 1u);
    EXPECT_EQ(kit.sink.passings[0].TxNr, QStringLiteral("7"));
    EXPECT_EQ(kit.sink.passings[0].DecoderTime, 5000);
    EXPECT_EQ(kit.sink.passings[0].SeqNr, std::optional<uint32_t>(1));

    kit.sink.failEntry = true;
    EXPECT_TRUE(decoder.HandOverNewPassing(QStringLiteral("8"), 7000));
    EXPECT_EQ(PostedTexts(), std::vector<QString>{QStringLiteral("Passing lost: []")});

    kit.sink.failEntry = false;
    decoder.RequestStop();
    EXPECT_FALSE(decoder.HandOverNewPassing(QStringLiteral("9"), 7000));
    EXPECT_EQ(kit.sink.passings.size(), 1u);
}

TEST(DecoderPassing, MakesTheLapRecordOfThePassing) {
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    TDecoder_Passing passing;
    passing.Source = 3;
    passing.SeqNr = 17;
    passing.TxNr = QStringLiteral("4711");
    passing.DecoderTime = int64_t(1) << 40;
    passing.LapTime = 23456;
    passing.ReceivingTime = QDateTime(QDate(2026, 5, 1), QTime(14, 3, 2, 5));
    passing.HitNr = 31;
    passing.StrengthNr = 120;
    passing.BatteryLoop = 2;
    passing.Voltage = 124;
    passing.Temperatur = 75;
    passing.CarId = 9;
    passing.OffClock = true;
    passing.BeforeHeat = true;

    const std::unique_ptr<TQOR_Lap> lap = passing.MakeLap(engine);
    EXPECT_EQ(lap->GetAMBIDSource(), 3);
    EXPECT_EQ(lap->GetSeqNr(), 17u);
    EXPECT_EQ(lap->GetTxNr(), QStringLiteral("4711"));
    EXPECT_EQ(lap->GetDecoderTime(), int64_t(1) << 40);
    EXPECT_EQ(lap->GetLapTime(), 23456u);
    EXPECT_EQ(lap->GetReceivingTime(), passing.ReceivingTime);
    EXPECT_EQ(lap->GetHitNr(), 31);
    EXPECT_EQ(lap->GetStrengthNr(), 120u);
    EXPECT_EQ(lap->GetBatteryLoop(), 2);
    EXPECT_EQ(lap->GetVoltage(), 124);
    EXPECT_EQ(lap->GetTemperatur(), 75);
    EXPECT_EQ(lap->GetCarId(), 9u);
    EXPECT_TRUE(lap->IsOffClock());
    EXPECT_TRUE(lap->IsTimedBeforeHeat());
    EXPECT_TRUE(lap->Clone()->IsOffClock());
    EXPECT_TRUE(lap->Clone()->IsTimedBeforeHeat());
    EXPECT_EQ(lap->GetKey(), 0u);  // not stored: the lap entry stores it
}

// ---- the decoder thread -------------------------------------------------------------

TEST(DecoderThread, PassingsReachTheRaceEngineOnTheMainThreadInOrder) {
    TDecoderTestServices kit;
    kit.sink.raceState = TRaceState::rsStarted;
    TTestDecoder decoder(kit.Services());
    decoder.SetDecoderOffset(1000);

    constexpr int count = 40;
    for (int i = 0; i < count; ++i) {
        TDecoder_Passing passing;
        passing.TxNr = QString::number(5000 + i);
        passing.DecoderTime = 1000 + 100 * (i + 1);
        if (i == 5)
            passing.SeqNr = 900;  // the device's own number stays
        decoder.Queue(passing);
    }
    decoder.Resume();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return int(kit.sink.passings.size()) == count; }));

    uint32_t expectedSeq = 1;
    for (int i = 0; i < count; ++i) {
        const TDecoder_Passing &p = kit.sink.passings[i];
        EXPECT_TRUE(kit.sink.onMainThread[i]);
        EXPECT_EQ(p.TxNr, QString::number(5000 + i));
        EXPECT_EQ(p.LapTime, uint32_t(100 * (i + 1)));
        EXPECT_EQ(p.Source, TTestDecoder::SourceCode);
        EXPECT_TRUE(p.ReceivingTime.isValid());
        EXPECT_EQ(*p.SeqNr, i == 5 ? 900u : expectedSeq++);
    }
    EXPECT_EQ(decoder.GetPassingCounter(), count);  // one number used by the device

    ExpectStopsPromptly(decoder);
}

TEST(DecoderThread, StopsWhileAHandOverWaitsForTheMainThread) {
    TDecoderTestServices kit;
    kit.sink.raceState = TRaceState::rsStarted;
    TTestDecoder decoder(kit.Services());
    TDecoder_Passing passing;
    passing.TxNr = QStringLiteral("1001");
    passing.DecoderTime = 1000;
    decoder.Queue(passing);
    decoder.Queue(passing);
    decoder.Resume();

    // The main thread is busy (it runs no events): the on-line status and
    // the hand-over wait in the port.
    QElapsedTimer wait;
    wait.start();
    while (kit.port.QueuedCount() < 2 && wait.elapsed() < HangGuardMs)
        QThread::msleep(1);
    ASSERT_EQ(kit.port.QueuedCount(), 2);

    ExpectStopsPromptly(decoder);
    EXPECT_EQ(decoder.Refused(), 1);

    // The withdrawn passing never reaches the race engine.
    EXPECT_EQ(kit.port.QueuedCount(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(kit.sink.passings.empty());
}

TEST(DecoderThread, IdleDecoderStopsPromptly) {
    TDecoderTestServices kit;
    TTestDecoder decoder(kit.Services());
    decoder.Resume();
    QThread::msleep(30);
    ExpectStopsPromptly(decoder);
}

// Stopping the program while the decoder waits for its next try ends the
// thread: the wait (here one that would never end on its own) sees the stop.
TEST(DecoderThread, StopDuringARetryWaitEndsTheThread) {
    TDecoderTestServices kit;
    TTestDecoder decoder(kit.Services());
    decoder.connectResult = false;
    decoder.LinkLost(QStringLiteral("gone"));
    decoder.Resume();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.IsRunning(); }));
    QThread::msleep(20);
    EXPECT_TRUE(decoder.IsLinkDown());
    ExpectStopsPromptly(decoder);
    EXPECT_FALSE(decoder.IsRunning());
}

TEST(DecoderThread, LoopRunsTheWatchdogAndReportsOnTheMainThread) {
    TDecoderTestServices kit;
    TTestDecoder decoder(kit.Services());
    std::vector<bool> statuses;
    std::vector<bool> onMainThread;
    decoder.SetOnStatus([&](TBase_Decoder &, bool online) {
        statuses.push_back(online);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    decoder.DataReceived();
    decoder.Resume();

    // Time goes on while the device stays silent.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] {
        kit.clock.Advance(100);
        return !kit.messages.posts.empty();
    }));
    EXPECT_GT(kit.clock.NowMs(), TBase_Decoder::WatchdogSilenceMs);
    EXPECT_FALSE(decoder.IsOnline());
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("No data from 'AMBrc3'"));
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_FALSE(statuses.back());
    for (bool main : onMainThread)
        EXPECT_TRUE(main);
    EXPECT_TRUE(decoder.Stop(1000));
}

} // namespace
