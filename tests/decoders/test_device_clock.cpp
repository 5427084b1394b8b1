// The clock of a device that keeps its own: each passing's time is judged
// against where the device's clock should stand at its arrival; the race
// start moves only on a restart (or jump) that a second passing confirms; a
// lone passing far off its time is one bad passing that moves nothing and
// is stored uncounted at the race time of its arrival;
// passings late or out of order by seconds are entered with their own times.

#include "Amb20Simulator.h"
#include "AmbRc3Simulator.h"
#include "AmbRcSimulator.h"
#include "DecoderTestKit.h"
#include "DeviceClockScenario.h"
#include "ILapSimulator.h"
#include "KyoshoSimulator.h"
#include "SimulatorKit.h"

#include "decoders/Amb20Decoder.h"
#include "decoders/AmbRc3Decoder.h"
#include "decoders/AmbRcDecoder.h"
#include "decoders/DecoderConfig.h"
#include "decoders/ILapDecoder.h"
#include "decoders/KyoshoDecoder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>

namespace {

// One passing of a hand-made heat: it reaches the decoder at `at` on the
// decoder's clock with the device's time; raceTimes are the race times of
// the passings it lets into the race engine (itself, or those it decided),
// offClock those of the bad passings it decided, which the race stores
// uncounted.
struct TClockStep {
    int64_t at;
    int64_t deviceTime;
    std::vector<uint32_t> raceTimes;
    std::vector<uint32_t> offClock = {};
};

struct TClockCase {
    const char *name;
    int64_t raceStart;  // the device's time at 0 on the decoder's clock
    std::vector<TClockStep> steps;
    int64_t badPassings;
    int64_t offsetAfter;
    const char *logged;  // a line the System log must hold, or ""
};

// The device's clock read 100 000 ms at the race start (0 on the decoder's
// clock) unless a case says otherwise; the car crosses at the race time
// given, so the right race time of every passing is its time on the heat
// clock.
TEST(DeviceClockRule, EachPassingIsJudgedAgainstWhereTheClockShouldStand) {
    const TClockCase cases[] = {
        {"one passing 100 s early at 40 s is one bad passing",
         100'000,
         {{20'000, 120'000, {20'000}},
          {40'000, 40'000, {}},
          {41'000, 141'000, {41'000}, {40'000}},
          {55'000, 155'000, {55'000}}},
         1,
         100'000,
         "passing of transponder 1001 (passing number 2) stored uncounted: its time 40000 ms lies -100000 ms off"},
        {"one passing 90 s stale is one bad passing",
         100'000,
         {{20'000, 120'000, {20'000}},
          {100'000, 200'000, {100'000}},
          {101'000, 110'000, {}},
          {102'000, 202'000, {102'000}, {101'000}}},
         1,
         100'000,
         ""},
        {"a damaged time ahead of the clock is one bad passing",
         100'000,
         {{20'000, 120'000, {20'000}}, {30'000, 3'630'000, {}}, {31'000, 131'000, {31'000}, {30'000}}},
         1,
         100'000,
         ""},
        // The case a tolerance of a minute missed: the clock falls 13.5 s.
        {"a restart whose clock falls 13.5 s",
         0,
         {{12'000, 12'000, {12'000}},
          {31'500, 31'500, {31'500}},
          {60'000, 18'000, {}},
          {79'250, 37'250, {60'000, 79'250}},
          {90'000, 48'000, {90'000}}},
         0,
         -42'000,
         "the device's clock started again (it reads 18000 ms where it would read 60000 ms)"},
        {"a restart 25 s into the heat of a device switched on just before (fall 39 s)",
         14'000,
         {{20'000, 34'000, {20'000}}, {30'000, 5'000, {}}, {45'000, 20'000, {30'000, 45'000}}, {50'000, 25'000, {50'000}}},
         0,
         -25'000,
         ""},
        {"a fall of 5 s",
         3'000,
         {{1'000, 4'000, {1'000}}, {9'000, 7'000, {}}, {10'000, 8'000, {9'000, 10'000}}},
         0,
         -2'000,
         ""},
        {"a second restart within a minute of the first",
         100'000,
         {{10'000, 110'000, {10'000}},
          {30'000, 5'000, {}},
          {40'000, 15'000, {30'000, 40'000}},
          {70'000, 3'000, {}},
          {80'000, 13'000, {70'000, 80'000}},
          {90'000, 23'000, {90'000}}},
         0,
         -67'000,
         ""},
        {"a forward jump",
         100'000,
         {{10'000, 110'000, {10'000}}, {20'000, 3'720'000, {}}, {25'000, 3'725'000, {20'000, 25'000}}},
         0,
         3'700'000,
         "the device's clock jumped ahead (it reads 3720000 ms where it would read 120000 ms)"},
        {"out of order by up to 5 s, no rebase",
         100'000,
         {{10'000, 110'000, {10'000}},
          {15'000, 115'000, {15'000}},
          {15'020, 110'500, {10'500}},
          {16'000, 116'000, {16'000}},
          {21'000, 117'000, {}},
          {22'000, 122'000, {17'000, 22'000}}},
         0,
         100'000,
         ""},
        // A busy program: three passings wait 4 s and reach the decoder
        // together; the next comes on time.
        {"passings that waited together in the program",
         100'000,
         {{10'000, 110'000, {10'000}},
          {15'000, 111'000, {}},
          {15'001, 112'000, {}},
          {15'002, 113'000, {}},
          {16'000, 116'000, {11'000, 12'000, 13'000, 16'000}}},
         0,
         100'000,
         ""},
        {"a passing out of order right behind the first of a new clock",
         100'000,
         {{10'000, 110'000, {10'000}},
          {30'000, 4'000, {}},
          {30'030, 1'000, {}},
          {35'000, 9'000, {30'000, 27'000, 35'000}}},
         0,
         -26'000,
         ""},
    };
    for (const TClockCase &c : cases) {
        SCOPED_TRACE(c.name);
        TDecoderTestServices kit;
        TTestDecoder decoder(kit.Services());
        kit.clock.Set(0);
        kit.sink.raceState = TRaceState::rsStarted;
        decoder.SetDecoderOffset(c.raceStart);
        kit.sink.offsets.clear();
        uint32_t number = 0;
        for (const TClockStep &step : c.steps) {
            SCOPED_TRACE(step.at);
            kit.clock.Set(step.at);
            TDecoder_Passing passing;
            passing.TxNr = QStringLiteral("1001");
            passing.DecoderTime = step.deviceTime;
            passing.SeqNr = ++number;
            const size_t before = kit.sink.passings.size();
            ASSERT_TRUE(decoder.HandOverPassing(passing));
            std::vector<uint32_t> entered, offClock;
            for (size_t i = before; i < kit.sink.passings.size(); ++i) {
                const TDecoder_Passing &got = kit.sink.passings[i];
                (got.OffClock ? offClock : entered).push_back(got.LapTime);
                // The device's time is kept as it came.
                EXPECT_EQ(got.DecoderTime, c.steps[size_t(got.SeqNr.value_or(0)) - 1].deviceTime);
            }
            EXPECT_EQ(entered, step.raceTimes);
            EXPECT_EQ(offClock, step.offClock);
        }
        EXPECT_EQ(decoder.BadPassingCount(), c.badPassings);
        EXPECT_EQ(decoder.GetDecoderOffset(), c.offsetAfter);
        EXPECT_EQ(decoder.SuspectPassingCount(), 0u);
        // The heat keeps the race start it stored; nothing is shown.
        EXPECT_TRUE(kit.sink.offsets.empty());
        EXPECT_TRUE(kit.messages.posts.empty());
        if (*c.logged) {
            EXPECT_TRUE(kit.SystemLog().contains(QString::fromLatin1(c.logged)))
                << kit.SystemLog().toStdString();
        }
    }
}

// A passing that nothing decides is judged after SuspectHoldMs: a lone one
// far off is bad, a late one is entered; the clock the lone one showed may
// still be confirmed by a later passing.
TEST(DeviceClockRule, AHeldPassingThatNothingDecidesIsJudgedOnTheConfirmedClock) {
    TDecoderTestServices kit;
    TTestDecoder decoder(kit.Services());
    kit.clock.Set(0);
    kit.sink.raceState = TRaceState::rsStarted;
    decoder.SetDecoderOffset(100'000);
    const auto hand = [&](int64_t at, int64_t time) {
        kit.clock.Set(at);
        decoder.ReleaseOverdueHeldPassings();
        TDecoder_Passing passing;
        passing.TxNr = QStringLiteral("7");
        passing.DecoderTime = time;
        EXPECT_TRUE(decoder.HandOverPassing(passing));
    };
    hand(10'000, 110'000);
    // Four seconds late, alone: held, then entered with its own time.
    hand(20'000, 116'000);
    EXPECT_EQ(decoder.SuspectPassingCount(), 1u);
    kit.clock.Set(20'000 + TBase_Decoder::SuspectHoldMs);
    decoder.ReleaseOverdueHeldPassings();
    ASSERT_EQ(kit.sink.passings.size(), 2u);
    EXPECT_EQ(kit.sink.passings.back().LapTime, 16'000u);
    // The device restarts; one passing, then nothing for long: bad.
    hand(60'000, 2'000);
    kit.clock.Set(60'000 + TBase_Decoder::SuspectHoldMs);
    decoder.ReleaseOverdueHeldPassings();
    EXPECT_EQ(decoder.BadPassingCount(), 1);
    // Stored uncounted, at the race time of its arrival.
    ASSERT_EQ(kit.sink.passings.size(), 3u);
    EXPECT_TRUE(kit.sink.passings.back().OffClock);
    EXPECT_EQ(kit.sink.passings.back().LapTime, 60'000u);
    // The next passing on that clock confirms it after all.
    hand(100'000, 42'000);
    ASSERT_EQ(kit.sink.passings.size(), 4u);
    EXPECT_FALSE(kit.sink.passings.back().OffClock);
    EXPECT_EQ(kit.sink.passings.back().LapTime, 100'000u);
    EXPECT_TRUE(decoder.IsRaceStartRebased());
}

// ---- generated heats -------------------------------------------------------------------

// The rule before: a passing more than a minute below the highest reading
// so far bases the race start again on its arrival; every passing is entered.
struct TOldClockRule {
    int64_t offset = 0, anchorTime = 0, anchorMs = 0, highest = 0;
    TOldClockRule(int64_t raceStart, int64_t atMs)
        : offset(raceStart), anchorTime(raceStart), anchorMs(atMs), highest(raceStart) {}
    uint32_t Enter(int64_t time, int64_t atMs) {
        if (time < highest - 60'000) {
            offset += time - (anchorTime + (atMs - anchorMs));
            anchorTime = time;
            anchorMs = atMs;
            highest = time;
        } else {
            highest = std::max(highest, time);
        }
        return offset < time && ((uint64_t(time - offset)) >> 32) == 0 ? uint32_t(time - offset) : 0;
    }
};

struct TClockRun {
    // Index into the scenario's passings, and race time, of every passing
    // entered on the device's clock, in order; offClock: of those entered off
    // it (bad passings, stored uncounted).
    std::vector<std::pair<size_t, uint32_t>> entered;
    std::vector<std::pair<size_t, uint32_t>> offClock;
    int64_t bad = 0;

    void Add(size_t index, const TDecoder_Passing &passing) {
        (passing.OffClock ? offClock : entered).emplace_back(index, passing.LapTime);
    }
};

TClockRun RunGeneratedHeat(const TClockScenario &s) {
    TClockRun run;
    TDecoderTestServices kit;
    TTestDecoder decoder(kit.Services());
    kit.clock.Set(0);
    kit.sink.raceState = TRaceState::rsStarted;
    decoder.SetDecoderOffset(s.RaceStartDeviceTime);
    for (size_t i = 0; i < s.Sent.size(); ++i) {
        const TClockSent &p = s.Sent[i];
        kit.clock.Set(p.Arrival);
        // The decoder's loop runs between passings.
        decoder.ReleaseOverdueHeldPassings();
        TDecoder_Passing passing;
        passing.TxNr = p.Tx;
        passing.DecoderTime = p.DeviceTime;
        passing.SeqNr = p.Number;
        passing.HitNr = int32_t(i);  // the generator's mark
        EXPECT_TRUE(decoder.HandOverPassing(passing));
    }
    kit.clock.Advance(TBase_Decoder::SuspectHoldMs);
    decoder.ReleaseOverdueHeldPassings();
    for (const TDecoder_Passing &passing : kit.sink.passings)
        run.Add(size_t(passing.HitNr), passing);
    run.bad = decoder.BadPassingCount();
    return run;
}

// How far a race time may lie from the crossing's heat time: less than the
// resolution of the device's times, and on a clock read after a change the
// delay of the passings the new clock is read off (the race time before
// any change is exact).
int64_t AllowedError(const TClockSent &p, const TClockScenarioOptions &options) {
    return (p.Segment == 0 ? 0 : TClockScenario::MaxDelayMs) + options.ResolutionMs - 1;
}

// Checks a run against the generator's record; returns how many good
// passings the excuse covered (those of a clock that no passing could
// confirm: lost, or entered with a time off by at most LateLimitMs, as a
// late passing is).
int CheckAgainstRecord(const TClockScenario &s, const TClockRun &run, const TClockScenarioOptions &options) {
    const std::vector<bool> unconfirmable = UnconfirmableSegments(s);
    std::map<size_t, uint32_t> entered;
    size_t last = 0;
    for (const auto &[index, raceTime] : run.entered) {
        EXPECT_TRUE(entered.empty() || index > last) << "entered out of arrival order: " << index;
        last = index;
        EXPECT_TRUE(entered.emplace(index, raceTime).second) << "entered twice: " << index;
    }
    // Every bad passing is stored uncounted, once, at the race time of its
    // arrival: the heat clock then, read off the device's clock as known
    // (whose error after a change is the delay of the passings it was read
    // off).
    std::map<size_t, uint32_t> offClock;
    for (const auto &[index, raceTime] : run.offClock) {
        EXPECT_EQ(entered.count(index), 0u) << "entered on and off the clock: " << index;
        EXPECT_TRUE(offClock.emplace(index, raceTime).second) << "stored twice: " << index;
    }
    EXPECT_EQ(int64_t(run.offClock.size()), run.bad);
    int excused = 0;
    int64_t bad = 0;
    for (size_t i = 0; i < s.Sent.size(); ++i) {
        const TClockSent &p = s.Sent[i];
        const auto found = entered.find(i);
        const auto foundOff = offClock.find(i);
        const bool excuse = unconfirmable[size_t(p.Segment)];
        if (foundOff != offClock.end()) {
            EXPECT_LE(std::abs(int64_t(foundOff->second) - p.Arrival), TClockScenario::MaxDelayMs + options.ResolutionMs)
                << "passing " << i << " stored off the clock";
        }
        if (p.Kind != TClockSent::Good) {
            EXPECT_EQ(found, entered.end()) << (p.Kind == TClockSent::Damaged ? "damaged" : "stale")
                                            << " passing entered: " << i;
            EXPECT_NE(foundOff, offClock.end()) << "bad passing not stored: " << i;
            ++bad;
            continue;
        }
        if (excuse) {
            ++excused;
            if (found != entered.end()) {
                EXPECT_LE(std::abs(int64_t(found->second) - p.Crossing),
                          TBase_Decoder::LateLimitMs + TClockScenario::MaxDelayMs)
                    << "passing " << i;
            }
            continue;
        }
        if (found == entered.end()) {
            ADD_FAILURE() << "passing " << i << " (transponder " << p.Tx.toStdString() << ", crossing " << p.Crossing
                          << ", clock " << p.Segment << ") not entered";
            continue;
        }
        EXPECT_LE(std::abs(int64_t(found->second) - p.Crossing), AllowedError(p, options))
            << "passing " << i << " crossing " << p.Crossing << " clock " << p.Segment;
    }
    // On one clock the device measures the laps: the race times of the
    // passings read on it lie as far apart as their device times, whatever
    // later readings show of where that clock stands.
    std::map<int, std::pair<size_t, int64_t>> lastOnClock;
    for (const auto &[index, raceTime] : entered) {
        const TClockSent &p = s.Sent[index];
        if (p.Kind != TClockSent::Good || unconfirmable[size_t(p.Segment)])
            continue;
        const int64_t lead = int64_t(raceTime) - p.DeviceTime;
        const auto [last, isFirst] = lastOnClock.try_emplace(p.Segment, index, lead);
        if (!isFirst) {
            EXPECT_LT(std::abs(lead - last->second.second), options.ResolutionMs)
                << "passings " << last->second.first << " and " << index << " of clock " << p.Segment
                << ": race times " << (lead - last->second.second) << " ms off their device times' distance";
            last->second = {index, lead};
        }
    }
    // Only the damaged and stale ones, and excused ones, are judged bad.
    EXPECT_GE(run.bad, bad);
    EXPECT_LE(run.bad, bad + excused);
    return excused;
}

TEST(DeviceClockRule, GeneratedHeatsGiveEveryCrossingItsRaceTime) {
    TClockScenarioOptions options;
    int restarts = 0, smallFalls = 0, jumps = 0, damaged = 0, stale = 0, excused = 0, passings = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        const TClockScenario s = TClockScenario::Make(seed, options);
        SCOPED_TRACE(s.Describe());
        const TClockRun run = RunGeneratedHeat(s);
        excused += CheckAgainstRecord(s, run, options);
        passings += int(s.Sent.size());
        for (const auto &[at, by] : s.Changes) {
            ++(by > 0 ? jumps : restarts);
            smallFalls += by < 0 && by > -60'000 ? 1 : 0;
        }
        for (const TClockSent &p : s.Sent) {
            damaged += p.Kind == TClockSent::Damaged;
            stale += p.Kind == TClockSent::Stale;
        }
        if (HasFailure())
            break;
    }
    // The generator made what the rule must face.
    EXPECT_GT(restarts, 100);
    EXPECT_GT(smallFalls, 20);
    EXPECT_GT(jumps, 30);
    EXPECT_GT(damaged, 30);
    EXPECT_GT(stale, 30);
    // The excuse stays small: a clock that no second passing could confirm
    // (a restart right before another one, or at the heat's end).
    EXPECT_LT(excused * 100, passings);
    std::cout << passings << " passings, " << restarts << " restarts (" << smallFalls << " under a minute), " << jumps
              << " jumps, " << damaged << " damaged, " << stale << " stale, " << excused << " excused\n";
}

// Where the rule before was right, the rule now is right too; on heats
// without a clock change, damaged or stale passing (delays and passings out
// of order only) the two give the same race times.
TEST(DeviceClockRule, KeepsWhatTheRuleBeforeGotRight) {
    for (const bool faults : {false, true}) {
        TClockScenarioOptions options;
        options.Faults = faults;
        int oldRight = 0, oldWrong = 0, excusedWhereOldRight = 0;
        for (uint64_t seed = 1000; seed < 1200; ++seed) {
            const TClockScenario s = TClockScenario::Make(seed, options);
            SCOPED_TRACE(s.Describe());
            const TClockRun run = RunGeneratedHeat(s);
            TOldClockRule old(s.RaceStartDeviceTime, 0);
            std::map<size_t, uint32_t> entered(run.entered.begin(), run.entered.end());
            const std::vector<bool> unconfirmable = UnconfirmableSegments(s);
            std::vector<std::pair<size_t, uint32_t>> oldEntered;
            for (size_t i = 0; i < s.Sent.size(); ++i) {
                const TClockSent &p = s.Sent[i];
                const uint32_t oldTime = old.Enter(p.DeviceTime, p.Arrival);
                oldEntered.emplace_back(i, oldTime);
                if (p.Kind != TClockSent::Good) {
                    // The rule before entered every passing.
                    ++oldWrong;
                    continue;
                }
                if (std::abs(int64_t(oldTime) - p.Crossing) > AllowedError(p, options)) {
                    ++oldWrong;
                    continue;
                }
                ++oldRight;
                if (unconfirmable[size_t(p.Segment)]) {
                    ++excusedWhereOldRight;
                    continue;
                }
                const auto found = entered.find(i);
                ASSERT_NE(found, entered.end()) << "passing " << i;
                EXPECT_LE(std::abs(int64_t(found->second) - p.Crossing), AllowedError(p, options)) << "passing " << i;
            }
            if (!faults) {
                EXPECT_EQ(run.entered, oldEntered);
            }
            if (HasFailure())
                return;
        }
        EXPECT_GT(oldRight, 1000);
        // The heats hold what the rule before got wrong (restarts under a
        // minute, a second one within a minute, jumps, damaged and stale
        // passings), and only where they have them.
        if (faults) {
            EXPECT_GT(oldWrong, 200);
        } else {
            EXPECT_EQ(oldWrong, 0);
        }
        // A lone passing on a clock nobody confirmed was right before only
        // because any lone time a minute low moved the race start.
        EXPECT_LT(excusedWhereOldRight * 100, oldRight) << "faults " << faults;
    }
}

// ---- the same over the real links of every device that keeps its own clock ----------

QByteArray ClockSecondsText(int64_t ms) {
    return QByteArray::number(ms / 1000) + '.' + QByteArray::number(ms % 1000).rightJustified(3, '0');
}

QByteArray ClockHundredthsText(int64_t ms) {
    const int64_t s = ms / 1000;
    return QByteArray::number(s / 3600).rightJustified(2, '0') + QByteArray::number(s / 60 % 60).rightJustified(2, '0') +
           QByteArray::number(s % 60).rightJustified(2, '0') + QByteArray::number(ms % 1000 / 10).rightJustified(2, '0');
}

// One family's device behind its link, with its decoder started; the heat
// starts at base on the decoder's clock. The device's clock reads
// raceStartTime then; a device whose clock is reset at the start reads 0.
using TDeviceBytes = std::function<QByteArray(const TClockSent &)>;

// A heat starts at the decoder's time base, the device's clock then reading
// raceStartDeviceTime.
void StartHeatOverLink(TDecoderTestServices &kit, TBase_Decoder &decoder, int64_t base, int64_t raceStartDeviceTime,
                       std::atomic<int64_t> &answerTime) {
    kit.sink.raceState = TRaceState::rsPrepared;
    kit.clock.Set(base);
    answerTime = raceStartDeviceTime;
    kit.sink.raceState = TRaceState::rsStarted;
    decoder.TakeNextRaceStart();
    EXPECT_TRUE(decoder.SyncDecoderTime(TRaceStart::rsGroupStart));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.RaceStartPending(); }));
    EXPECT_EQ(decoder.GetDecoderOffset(), raceStartDeviceTime);
    kit.sink.passings.clear();
}

TClockRun RunOverLink(TDecoderTestServices &kit, TSimulatorBase &device, TBase_Decoder &decoder,
                      const TClockScenario &s, const TDeviceBytes &bytesOf, int64_t base,
                      std::atomic<int64_t> &answerTime) {
    TClockRun run;
    StartHeatOverLink(kit, decoder, base, s.RaceStartDeviceTime, answerTime);
    const int64_t badBefore = decoder.BadPassingCount();
    const auto handled = [&] {
        return kit.sink.passings.size() + decoder.SuspectPassingCount();
    };
    size_t handed = 0;
    for (const TClockSent &p : s.Sent) {
        kit.clock.Set(base + p.Arrival);
        EXPECT_TRUE(device.Play(bytesOf(p)));
        ++handed;
        if (!TDecoderTestServices::PumpUntil([&] { return handled() == handed; })) {
            ADD_FAILURE() << "passing " << handed - 1 << " not handled";
            return run;
        }
    }
    // The loop judges what nothing decided.
    kit.clock.Advance(TBase_Decoder::SuspectHoldMs + 100);
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return decoder.SuspectPassingCount() == 0; }));
    EXPECT_TRUE(TDecoderTestServices::PumpUntil([&] { return handled() == handed; }));
    // Which sent passing each entered one is: the next of its transponder and
    // time, in order.
    size_t next = 0;
    for (const TDecoder_Passing &passing : kit.sink.passings) {
        size_t j = next;
        while (j < s.Sent.size() && (s.Sent[j].Tx != passing.TxNr || s.Sent[j].DeviceTime != passing.DecoderTime))
            ++j;
        if (j == s.Sent.size()) {
            ADD_FAILURE() << "entered what was not sent: " << passing.TxNr.toStdString() << " at "
                          << passing.DecoderTime;
            break;
        }
        run.Add(j, passing);
        next = j + 1;
    }
    run.bad = decoder.BadPassingCount() - badBefore;
    kit.sink.raceState = TRaceState::rsRaceOver;
    return run;
}

struct TLinkFamily {
    const char *name;
    bool tcp;
    TClockScenarioOptions options;
    // Builds the decoder on the entry, with the device's answers set up.
    std::function<std::unique_ptr<TBase_Decoder>(TDecoderTestServices &, TSimulatorBase &, const TDecoder &,
                                                 std::atomic<int64_t> &answerTime)>
        make;
    TDeviceBytes bytesOf;
};

template <class T>
std::unique_ptr<TBase_Decoder> MakeClockDecoder(TDecoderTestServices &kit, const TDecoder &entry) {
    return std::make_unique<T>(kit.Services(), entry);
}

std::vector<TLinkFamily> ClockFamilies() {
    TClockScenarioOptions drawn;
    drawn.MinHeatMs = 60'000;
    drawn.MaxHeatMs = 150'000;
    drawn.MaxCars = 4;
    TClockScenarioOptions reset = drawn;
    reset.ResetAtStart = true;
    TClockScenarioOptions hundredths = reset;
    hundredths.ResolutionMs = 10;
    const auto ambRc3Bytes = [](const TClockSent &p) {
        TAmbRc3SimPassing passing;
        passing.Number = p.Number;
        passing.Transponder = p.Tx.toUInt();
        passing.RtcMicros = p.DeviceTime * 1000;
        return AmbRc3SimPassingFrame(passing);
    };
    const auto ambRc3 = [](TDecoderTestServices &, TSimulatorBase &device, const TDecoder &,
                           std::atomic<int64_t> &answerTime) {
        AmbRc3SimAnswerTimeRequests(device, [&answerTime] { return answerTime.load() * 1000; });
    };
    return {
        {"AMBrc3 over TCP", true, drawn,
         [ambRc3](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &t) {
             ambRc3(kit, device, entry, t);
             return MakeClockDecoder<TAmbRC3_NetDecoder>(kit, entry);
         },
         ambRc3Bytes},
        {"AMBrc4 on a serial line", false, drawn,
         [ambRc3](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &t) {
             ambRc3(kit, device, entry, t);
             return MakeClockDecoder<TAmbRC4_ComDecoder>(kit, entry);
         },
         ambRc3Bytes},
        {"AMBrc on a serial line", false, reset,
         [](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &) {
             AmbRcSimAnswerIdentify(device, 7);
             return MakeClockDecoder<TAmbRC_ComDecoder>(kit, entry);
         },
         [](const TClockSent &p) {
             TAmbRcSimPassing passing;
             passing.Number = p.Number;
             passing.Transponder = p.Tx.toLatin1();
             passing.Seconds = ClockSecondsText(p.DeviceTime);
             return AmbRcSimPassingLine(passing);
         }},
        {"I-Lap on a serial line", false, reset,
         [](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &) {
             TILapSimulator::AnswerStart(static_cast<TPtySimulator &>(device), 204);
             return MakeClockDecoder<TILapRC_ComDecoder>(kit, entry);
         },
         [](const TClockSent &p) { return TILapSimulator::Passing(p.Tx.toLatin1(), ClockSecondsText(p.DeviceTime)); }},
        {"Kyosho LapZ on a serial line", false, reset,
         [](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &) {
             TLapZSimulator::AnswerStart(static_cast<TPtySimulator &>(device));
             return MakeClockDecoder<TKyoshoLapZ_ComDecoder>(kit, entry);
         },
         [](const TClockSent &p) { return TLapZSimulator::Passing(p.Tx.toInt(), p.DeviceTime); }},
        {"AMB20 on a serial line", false, hundredths,
         [](TDecoderTestServices &kit, TSimulatorBase &device, const TDecoder &entry, std::atomic<int64_t> &) {
             TAmb20Simulator::AnswerStart(static_cast<TPtySimulator &>(device));
             return MakeClockDecoder<TAmb20_Decoder>(kit, entry);
         },
         [](const TClockSent &p) { return TAmb20Simulator::Passing(p.Tx.toLatin1(), ClockHundredthsText(p.DeviceTime), 9); }},
    };
}

// A family's device on its link (a TCP device on 127.0.0.1 or a
// pseudo-terminal) with the decoder started on it, its watchdog off.
struct TLinkedDevice {
    std::unique_ptr<TSimulatorBase> device;
    std::unique_ptr<TBase_Decoder> decoder;
    std::atomic<int64_t> answerTime = 0;

    bool Open(TDecoderTestServices &kit, const TLinkFamily &family) {
        TDecoder entry;
        entry.WatchDog = false;
        if (family.tcp) {
            auto tcp = std::make_unique<TTcpSimulator>();
            entry.SetAddress(QStringLiteral("127.0.0.1"));
            entry.Port = tcp->Port();
            device = std::move(tcp);
        } else {
            auto pty = std::make_unique<TPtySimulator>();
            if (!pty->IsOpen())
                return false;
            entry.PortName = pty->SlavePath();
            device = std::move(pty);
        }
        decoder = family.make(kit, *device, entry, answerTime);
        decoder->SetWatchdogEnabled(false);
        return decoder->Connect() && InitializeAndAwaitStartUp(*decoder) &&
               TDecoderTestServices::PumpUntil([&] { return decoder->IsOnline(); });
    }
    ~TLinkedDevice() {
        if (decoder) {
            EXPECT_TRUE(decoder->Stop(HangGuardMs));
            decoder->Disconnect();
        }
    }
};

TEST(DeviceClockRule, GeneratedHeatsOverTheLinksOfEveryDeviceWithItsOwnClock) {
    constexpr int kSeeds = 4;
    for (const TLinkFamily &family : ClockFamilies()) {
        SCOPED_TRACE(family.name);
        TDecoderTestServices kit;
        TLinkedDevice linked;
        ASSERT_TRUE(linked.Open(kit, family));
        TSimulatorBase *device = linked.device.get();
        TBase_Decoder *decoder = linked.decoder.get();
        std::atomic<int64_t> &answerTime = linked.answerTime;
        int excused = 0, changes = 0, faults = 0;
        size_t passings = 0;
        for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
            const TClockScenario s = TClockScenario::Make(seed * 31 + 5, family.options);
            SCOPED_TRACE(s.Describe());
            const TClockRun run =
                RunOverLink(kit, *device, *decoder, s, family.bytesOf, int64_t(seed) * 10'000'000, answerTime);
            excused += CheckAgainstRecord(s, run, family.options);
            changes += int(s.Changes.size());
            passings += s.Sent.size();
            for (const TClockSent &p : s.Sent)
                faults += p.Kind != TClockSent::Good;
            if (HasFailure())
                break;
        }
        std::cout << family.name << ": " << passings << " passings, " << changes << " clock changes, " << faults
                  << " damaged or stale, " << excused << " excused\n";
    }
}

// The main thread takes a while over one passing's lap entry, while the
// decoder thread waits for it; meanwhile the device sends three more
// passings, which wait on the link. Read after the wait, they came while it
// lasted: each is entered at once with the race time of its crossing, none
// is held as if the device's clock had changed or stored as a bad one, and
// the race start stays; a passing read after the wait, on its own, goes on
// as ever. Waits from just over the clock agreement to longer than a late
// passing may be, with the passings early, spread and late in them.
TEST(DeviceClockRule, PassingsThatWaitedOnTheLinkWhileTheMainThreadWasBusyAreEnteredAtOnce) {
    const struct {
        int64_t waitMs;
        // When the three passings cross, from the wait's start.
        std::array<int64_t, 3> during;
    } waits[] = {
        {1'600, {100, 700, 1'500}},
        {4'500, {400, 1'000, 2'200}},
        {9'000, {500, 4'000, 8'800}},
        {20'000, {1'000, 10'000, 19'500}},
    };
    for (const TLinkFamily &family : ClockFamilies()) {
        SCOPED_TRACE(family.name);
        TDecoderTestServices kit;
        TLinkedDevice linked;
        ASSERT_TRUE(linked.Open(kit, family));
        const int64_t raceStart = family.options.ResetAtStart ? 0 : 3'600'000;
        uint32_t number = 0;
        int64_t base = 40'000'000;
        for (const auto &wait : waits) {
            SCOPED_TRACE(testing::Message() << "main thread busy " << wait.waitMs << " ms");
            base += 1'000'000;
            StartHeatOverLink(kit, *linked.decoder, base, raceStart, linked.answerTime);
            const int64_t bad = linked.decoder->BadPassingCount();
            // Heat time of each crossing, and its transponder: the second
            // one's lap entry keeps the main thread busy from 20 s; the last
            // one comes after the wait.
            constexpr int64_t kBusyFrom = 20'000;
            const int64_t busyUntil = kBusyFrom + wait.waitMs;
            const std::vector<std::pair<int64_t, QString>> crossings{
                {10'000, QStringLiteral("11")},
                {kBusyFrom, QStringLiteral("12")},
                {kBusyFrom + wait.during[0], QStringLiteral("13")},
                {kBusyFrom + wait.during[1], QStringLiteral("14")},
                {kBusyFrom + wait.during[2], QStringLiteral("11")},
                {busyUntil + 1'200, QStringLiteral("12")}};
            const auto send = [&](size_t i) {
                TClockSent sent;
                sent.Tx = crossings[i].second;
                sent.DeviceTime = raceStart + crossings[i].first;
                sent.Number = ++number;
                kit.clock.Set(base + crossings[i].first);
                EXPECT_TRUE(linked.device->Play(family.bytesOf(sent)));
            };
            const auto enteredCount = [&](size_t count) {
                return TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() == count; });
            };
            send(0);
            ASSERT_TRUE(enteredCount(1));
            kit.sink.onEntry = [&] {
                if (kit.sink.passings.size() != 2)
                    return;
                for (size_t i = 2; i < 5; ++i)
                    send(i);
                kit.clock.Set(base + busyUntil);
            };
            send(1);
            const bool entered = enteredCount(5);
            kit.sink.onEntry = nullptr;
            EXPECT_TRUE(entered) << kit.sink.passings.size() << " of 5 entered, "
                                 << linked.decoder->SuspectPassingCount() << " held";
            if (entered) {
                send(5);
                EXPECT_TRUE(enteredCount(crossings.size()));
            }
            for (size_t i = 0; i < kit.sink.passings.size() && i < crossings.size(); ++i) {
                const TDecoder_Passing &passing = kit.sink.passings[i];
                EXPECT_EQ(passing.TxNr, crossings[i].second) << i;
                EXPECT_FALSE(passing.OffClock) << i;
                EXPECT_LT(std::abs(int64_t(passing.LapTime) - crossings[i].first), family.options.ResolutionMs) << i;
            }
            EXPECT_FALSE(linked.decoder->IsRaceStartRebased());
            EXPECT_EQ(linked.decoder->GetDecoderOffset(), raceStart);
            EXPECT_EQ(linked.decoder->BadPassingCount(), bad);
            kit.sink.raceState = TRaceState::rsRaceOver;
            if (HasFailure())
                return;
        }
    }
}

} // namespace
