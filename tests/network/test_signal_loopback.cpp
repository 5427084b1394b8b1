// A start horn and an announcer connected over loopback: the horn's race
// clock follows the start, loop passings close together go out as one, and
// the announcer's race state and finishing cars.

#include "NetFixture.h"
#include "NetItems.h"
#include "network/SignalInterface.h"
#include "support/HangGuard.h"
#include "support/NetTestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The elapsed time is derived from the fixed length of 300, so the three values agree: 298
// remaining gives a CurrentTime of 2.
std::unique_ptr<TDispatcherItem> RaceTime(int remaining)
{
    return Item(dcRaceTime, {{"RaceTime", QStringLiteral("300")},
                             {"CurrentTime", QString::number(300 - remaining)},
                             {"RemainingTime", QString::number(remaining)}});
}

// The item carries the state's name; turning it into a number is left to the interface, and horn
// and announcer number the states differently.
std::unique_ptr<TDispatcherItem> RaceState(const char *name)
{
    return Item(dcRaceState, {{"Value", QString::fromLatin1(name)}});
}

// Besides being tested itself, a countdown serves as a marker: when it is the next message read,
// nothing queued earlier was sent in between.
std::unique_ptr<TDispatcherItem> Countdown(int value)
{
    return Item(dcCountdown, {{"Value", QString::number(value)}});
}

// The next message's pairs after @MessageId; empty when none came.
TPairs Next(TNetTestClient &client)
{
    // The wait is bounded by HangGuardMs, so a message that never comes fails the test instead of
    // blocking it.
    const auto message = client.ReadMessage(HangGuardMs);
    EXPECT_TRUE(message.has_value()) << client.Error().toStdString();
    // The expectation above doesn't stop the test, so an empty list is returned rather than
    // dereferencing a missing message. It can't match a caller's expected pairs, as those hold at
    // least a command.
    return message ? Body(*message) : TPairs{};
}

} // namespace

TEST(SignalLoopbackTest, RaceTimeGoesToTheHornOnlyWhileTheRaceRuns)
{
    // Declared first and so destroyed last, after the client and the horn that was started from
    // it.
    TNetFixture net;
    auto horn = net.StartInterface<TSignal_Interface>(TNet_InterfaceKind::Signal);
    ASSERT_TRUE(horn->IsListening());
    auto client = JoinAccepted(*horn, 60);

    horn->QueueItem(*RaceState("rsPrepared"));
    // The horn numbers rsPrepared as 2, where the announcer's form has 0 for it.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_STATE"}, {"State", "2"}}));

    // However often the clock is posted while prepared, nothing of it goes
    // out: each countdown behind it is the next message.
    for (int i = 0; i < 3; ++i) {
        // The rounds post 300, 299 and 298 remaining, with countdowns 10, 9 and 8. The clock
        // values wait, each newer one taking the place of the one before.
        horn->QueueItem(*RaceTime(300 - i));
        horn->QueueItem(*Countdown(10 - i));
        EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", QString::number(10 - i)}}));
    }

    // The start lets the waiting clock go at once, with the race length and
    // the remaining time only.
    horn->QueueItem(*RaceState("rsStarted"));
    // The state must arrive before the clock it releases, so the horn knows of the start when the
    // first time comes.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_STATE"}, {"State", "1"}}));
    // Only the last waiting value, 298, comes out. The next clock read below is 297, which shows
    // that 300 and 299 were not sent later.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACETIME"}, {"RaceTime", "300"}, {"RemainingTime", "298"}}));

    // While the race runs, a clock item needs no further trigger and goes straight out.
    horn->QueueItem(*RaceTime(297));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACETIME"}, {"RaceTime", "300"}, {"RemainingTime", "297"}}));

    // Over: the clock stops again.
    horn->QueueItem(*RaceState("rsRaceOver"));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_STATE"}, {"State", "4"}}));
    // This last clock value is held back although it is posted after the start; the countdown
    // behind it must be the next message.
    horn->QueueItem(*RaceTime(0));
    horn->QueueItem(*Countdown(0));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "0"}}));
}

TEST(SignalLoopbackTest, LoopPassingsCloseTogetherGoOutAsOne)
{
    TNetFixture net;
    auto horn = net.StartInterface<TSignal_Interface>(TNet_InterfaceKind::Signal);
    ASSERT_TRUE(horn->IsListening());
    auto client = JoinAccepted(*horn, 61);
    const TPairs passed = {{"Command", "LOOP_PASSED"}};

    // No passing came before this one, so it goes out at once and starts the interval that the
    // following ones have to wait for.
    horn->QueueItem(*Item(dcLoopPassed));
    EXPECT_EQ(Show(Next(*client)), Show(passed));

    // Two more passings within the interval wait; the countdown queued after
    // them overtakes them.
    net.Clock.Advance(10);
    // This passing comes 10 ms after the one that was sent and the next one 20 ms after it, both
    // measured on the fixture's clock.
    horn->QueueItem(*Item(dcLoopPassed));
    net.Clock.Advance(10);
    horn->QueueItem(*Item(dcLoopPassed));
    horn->QueueItem(*Countdown(1));
    // Reading the countdown first shows that waiting passings don't hold up items with other
    // codes.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "1"}}));

    // Once the interval is over the latest passing goes out, once.
    net.Clock.Advance(TSignal_Interface::LoopPassedIntervalMs - 20);
    // The clock has now moved 10 + 10 + (interval - 20), exactly one interval since the first
    // passing, so the limit itself already counts as over. No new item is queued here, so Wake
    // makes the horn look at its waiting passing again.
    horn->Wake();
    EXPECT_EQ(Show(Next(*client)), Show(passed));
    // Two passings were waiting and one came out. The countdown arriving next proves that the
    // second was merged and not merely late.
    horn->QueueItem(*Countdown(2));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "2"}}));

    // A passing after a quiet spell goes out at once.
    net.Clock.Advance(1000);
    // The quiet second is longer than the interval, so this passing needs neither a wait nor a
    // call to Wake.
    horn->QueueItem(*Item(dcLoopPassed));
    EXPECT_EQ(Show(Next(*client)), Show(passed));
}

TEST(SignalLoopbackTest, HornCommandsAndALateJoiner)
{
    TNetFixture net;
    TNet_Snapshot snapshot;
    // The language reaches the horn's configuration message through the shared state, so it is set
    // before the items are queued.
    snapshot.LanguageIndex = 1;
    net.State.Set(snapshot);
    auto horn = net.StartInterface<TSignal_Interface>(TNet_InterfaceKind::Signal);
    ASSERT_TRUE(horn->IsListening());

    // All items up to the join are queued while no client is connected. They have to be kept for
    // the first one that arrives.
    horn->QueueItem(*RaceState("rsIdle"));
    horn->QueueItem(*Item(dcRaceMode, {{"Value", QStringLiteral("rsSingleStart")}}));
    horn->QueueItem(*Item(dcRaceFinished, {{"CarNumber", QStringLiteral("3")}, {"PilotNumber", QStringLiteral("12")}}));
    // The horn has no message for laps, so nothing is expected for this item between RACE_FINISHED
    // and CONFIG_UPDATE.
    horn->QueueItem(*Item(dcLapData, {{"CarNumber", QStringLiteral("3")}}));
    horn->QueueItem(*Item(dcConfiguration));
    horn->QueueItem(*RaceTime(100)); // not started: stays back

    // The late joiner gets the kept items in the order they were queued, without the lap and the
    // clock.
    auto client = JoinAccepted(*horn, 60);
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_STATE"}, {"State", "0"}}));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_MODE"}, {"Mode", "0"}}));
    // Car 3 and pilot 12 were in the item but are not sent to the horn.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACE_FINISHED"}}));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "CONFIG_UPDATE"}, {"Language", "1"}}));
    horn->QueueItem(*Countdown(3));
    // The countdown follows CONFIG_UPDATE directly, which shows that the clock queued before the
    // join is still held back, as no start was posted.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "3"}}));
}

TEST(VoiceLoopbackTest, AnnouncerGetsItsStateAndThePilotOrTheCar)
{
    TNetFixture net;
    auto voice = net.StartInterface<TVoice_Interface>(TNet_InterfaceKind::Voice);
    ASSERT_TRUE(voice->IsListening());
    auto client = JoinAccepted(*voice, 100);

    // Each state is read before the next is posted, so the test doesn't depend on how several
    // waiting items with one code are treated.
    voice->QueueItem(*RaceState("rsInterrupted"));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACESTATE"}, {"State", "0"}}));
    voice->QueueItem(*RaceState("rsRaceOver"));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACESTATE"}, {"State", "2"}}));
    voice->QueueItem(*RaceState("rsFinalized"));
    // The announcer has no number for the finalized state, so the message still goes out but
    // without a State pair.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACESTATE"}}));

    voice->QueueItem(*Item(dcRaceFinished, {{"CarNumber", QStringLiteral("3")}, {"PilotNumber", QStringLiteral("12")}}));
    // The pilot's 12 replaces the car's 3 under the same key, CarNumber.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACEFINISHED"}, {"CarNumber", "12"}}));
    // A pilot number of 0 means that there is none, so the car's own number is announced.
    voice->QueueItem(*Item(dcRaceFinished, {{"CarNumber", QStringLiteral("3")}, {"PilotNumber", QStringLiteral("0")}}));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "RACEFINISHED"}, {"CarNumber", "3"}}));

    voice->QueueItem(*Item(dcRemainingMinutes, {{"Value", QStringLiteral("2")}}));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "REMAINING-MIN"}, {"Value", "2"}}));
    voice->QueueItem(*Item(dcRemainingSeconds, {{"Value", QStringLiteral("30")}}));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "REMAINING-SEC"}, {"Value", "30"}}));
}

TEST(VoiceLoopbackTest, EveryCommandOfTheAnnouncerInQueueOrder)
{
    TNetFixture net;
    TNet_Snapshot snapshot;
    // Expected back as Language 2 in the CONFIG_UPDATE message below.
    snapshot.LanguageIndex = 2;
    net.State.Set(snapshot);
    auto voice = net.StartInterface<TVoice_Interface>(TNet_InterfaceKind::Voice);
    ASSERT_TRUE(voice->IsListening());

    // Fourteen items, each with a different code, are queued before anyone is connected. Eleven of
    // them have a message for the announcer.
    voice->QueueItem(*Countdown(9));
    voice->QueueItem(*Item(dcOffTime, {{"Value", QStringLiteral("120")}}));
    // Race time, and further down the loop passing and the race mode, are mixed in between handled
    // codes to show that they are skipped without disturbing the order.
    voice->QueueItem(*Item(dcRaceTime, {{"RaceTime", QStringLiteral("300")}}));
    voice->QueueItem(*Item(dcRemainingMinutes, {{"Value", QStringLiteral("5")}}));
    voice->QueueItem(*Item(dcRemainingSeconds, {{"Value", QStringLiteral("50")}}));
    voice->QueueItem(*RaceState("rsStarted"));
    // Without a PilotNumber key the announcer is given the car's number, 7.
    voice->QueueItem(*Item(dcRaceFinished, {{"CarNumber", QStringLiteral("7")}}));
    voice->QueueItem(*Item(dcLoopPassed));
    voice->QueueItem(*Item(dcDischarge, {{"Value", QStringLiteral("6")}}));
    voice->QueueItem(*Item(dcLapData, {{"CarNumber", QStringLiteral("7")},
                                      {"LapNumber", QStringLiteral("2")},
                                      {"LapTime", QStringLiteral("14000")},
                                      {"AbsoluteTime", QStringLiteral("28000")},
                                      {"Name", QStringLiteral("Berg")},
                                      {"Prename", QStringLiteral("Anna")}}));
    voice->QueueItem(*Item(dcTicketing, {{"Name", QStringLiteral("Meyer")},
                                        {"Prename", QStringLiteral("Jo")},
                                        {"CarNumber", QStringLiteral("9")},
                                        {"MsgType", QStringLiteral("1")}}));
    voice->QueueItem(*Item(dcRaceMode, {{"Value", QStringLiteral("rsGroupStart")}}));
    voice->QueueItem(*Item(dcConfiguration));
    voice->QueueItem(*Item(dcReset));

    auto client = JoinAccepted(*voice, 101);
    // Queue order without the three skipped codes. A newly handled code needs its line at the
    // place where its item is queued above.
    const std::vector<TPairs> expected = {
        {{"Command", "COUNTDOWN"}, {"Value", "9"}},
        {{"Command", "OFFTIME"}, {"Value", "120"}},
        {{"Command", "REMAINING-MIN"}, {"Value", "5"}},
        {{"Command", "REMAINING-SEC"}, {"Value", "50"}},
        {{"Command", "RACESTATE"}, {"State", "1"}},
        {{"Command", "RACEFINISHED"}, {"CarNumber", "7"}},
        {{"Command", "DISCHARGE"}, {"Value", "6"}},
        {{"Command", "LAPDATA"}, {"CarNumber", "7"}, {"LapNumber", "2"}, {"LapTime", "14000"},
         {"AbsoluteTime", "28000"}, {"Name", "Berg"}, {"Prename", "Anna"}},
        {{"Command", "TICKETING"}, {"Name", "Meyer"}, {"Prename", "Jo"}, {"CarNumber", "9"}, {"MsgType", "1"}},
        {{"Command", "CONFIG_UPDATE"}, {"Language", "2"}},
        {{"Command", "RESET"}},
    };
    for (const TPairs &want : expected)
        EXPECT_EQ(Show(Next(*client)), Show(want));

    // Nothing else came: a new countdown is the very next message.
    voice->QueueItem(*Countdown(8));
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "COUNTDOWN"}, {"Value", "8"}}));

    // The next lap reaches the announcer.
    voice->QueueItem(*Item(dcLapData, {{"CarNumber", QStringLiteral("7")},
                                      {"LapNumber", QStringLiteral("3")},
                                      {"LapTime", QStringLiteral("14000")},
                                      {"AbsoluteTime", QStringLiteral("42000")},
                                      {"Name", QStringLiteral("Berg")},
                                      {"Prename", QStringLiteral("Anna")}}));
    // Lap 3 has the same lap time as lap 2 and an absolute time of 28000 + 14000 = 42000. It must
    // be sent although a lap of the same car has already gone out.
    EXPECT_EQ(Show(Next(*client)), Show(TPairs{{"Command", "LAPDATA"}, {"CarNumber", "7"}, {"LapNumber", "3"},
                                               {"LapTime", "14000"}, {"AbsoluteTime", "42000"}, {"Name", "Berg"},
                                               {"Prename", "Anna"}}));
}
