// The horn's and the announcer's messages built from dispatcher items,
// without sockets.

#include "NetItems.h"
#include "network/DispatcherItem.h"
#include "network/SignalInterface.h"
#include "network/TextMessage.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace {

// Expected pairs for a message that carries its command and nothing else, so any further pair in
// the built message makes the comparison fail.
TPairs CommandOnly(const char *command)
{
    return {{QStringLiteral("Command"), QString::fromLatin1(command)}};
}

} // namespace

TEST(SignalCommandsTest, RaceTimeCarriesOnlyLengthAndRemaining)
{
    // The item holds a consistent clock, 12 of 300 elapsed and 288 left, so each of the three
    // values can be told apart in the result.
    TDispatcherItem item(dcRaceTime);
    item.AddInteger(QStringLiteral("RaceTime"), 300);
    item.AddInteger(QStringLiteral("CurrentTime"), 12);
    item.AddInteger(QStringLiteral("RemainingTime"), 288);
    // CurrentTime is missing here on purpose: the horn's message keeps the length and the
    // remaining time and drops the elapsed 12.
    const TPairs expected = {{QStringLiteral("Command"), QStringLiteral("RACETIME")},
                             {QStringLiteral("RaceTime"), QStringLiteral("300")},
                             {QStringLiteral("RemainingTime"), QStringLiteral("288")}};
    EXPECT_EQ(Show(PairsOf(*SignalCommands::Build(item, -1))), Show(expected));
}

TEST(SignalCommandsTest, CodesTheHornHandles)
{
    TDispatcherItem finished(dcRaceFinished);
    // Both numbers are set to show that the horn ignores them. The announcer's message for the
    // same code does carry a number.
    finished.AddInteger(QStringLiteral("CarNumber"), 3);
    finished.AddInteger(QStringLiteral("PilotNumber"), 12);
    EXPECT_EQ(Show(PairsOf(*SignalCommands::Build(finished, -1))), Show(CommandOnly("RACE_FINISHED")));
    EXPECT_EQ(Show(PairsOf(*SignalCommands::Build(TDispatcherItem(dcLoopPassed), -1))), Show(CommandOnly("LOOP_PASSED")));

    TDispatcherItem state(dcRaceState);
    state.AddText(QStringLiteral("Value"), QStringLiteral("rsStarted"));
    // The item names the state as text and the horn's message carries a number: rsStarted becomes
    // 1.
    const TPairs expectedState = {{QStringLiteral("Command"), QStringLiteral("RACE_STATE")},
                                  {QStringLiteral("State"), QStringLiteral("1")}};
    EXPECT_EQ(Show(PairsOf(*SignalCommands::Build(state, -1))), Show(expectedState));

    // Only the command is compared for these codes, so their other pairs can change without
    // touching this test.
    const std::pair<int, const char *> shared[] = {
        {dcCountdown, "COUNTDOWN"}, {dcRaceMode, "RACE_MODE"}, {dcConfiguration, "CONFIG_UPDATE"}};
    for (const auto &[code, command] : shared) {
        const auto message = SignalCommands::Build(TDispatcherItem(code), 2);
        // Build returns an empty result for a code it doesn't handle. The assertion ends the test
        // there, before message is dereferenced below.
        ASSERT_TRUE(message.has_value()) << code;
        EXPECT_EQ(message->GetText(QStringLiteral("Command")), QString::fromLatin1(command));
    }
    // Codes that must give no message at all. dcLapData, dcTicketing and dcReset are among them
    // although the announcer handles them, so the two lists have to be kept apart.
    const int ignored[] = {dcEventData, dcGroupResults, dcGroupInfo, dcNextGroupInfo, dcOffTime,
                           dcRemainingMinutes, dcRemainingSeconds, dcRatingScheme, dcDischarge, dcLapData,
                           dcTicketing, dcLogoRefresh, dcReset};
    for (int code : ignored)
        EXPECT_FALSE(SignalCommands::Build(TDispatcherItem(code), 2).has_value()) << code;
}

TEST(VoiceCommandsTest, RaceStateInTheAnnouncersForm)
{
    struct TCase {
        const char *value; // nullptr: no Value key
        int state;         // -1: no State pair
    };
    // The announcer knows fewer states than there are names: started is 1, race over is 2, and
    // interrupted, prepared and idle share 0. Other names, a missing Value and "started" without
    // its prefix give a message with no State pair.
    const TCase cases[] = {
        {"rsStarted", 1},  {"rsInterrupted", 0}, {"rsPrepared", 0}, {"rsIdle", 0},
        {"rsRaceOver", 2}, {"rsFinalized", -1},  {"rsAborted", -1}, {"rsUndefined", -1},
        {nullptr, -1},     {"started", -1},
    };
    for (const TCase &c : cases) {
        // The trace needs a real string, so the null that marks a missing key is replaced before
        // it is printed.
        SCOPED_TRACE(c.value ? c.value : "(none)");
        TDispatcherItem item(dcRaceState);
        if (c.value)
            item.AddText(QStringLiteral("Value"), QString::fromLatin1(c.value));
        TPairs expected = CommandOnly("RACESTATE");
        // For rsRaceOver the expected pairs are RACESTATE and State 2; for rsFinalized, with -1,
        // the command stands alone.
        if (c.state >= 0)
            expected.emplace_back(QStringLiteral("State"), QString::number(c.state));
        // The same item goes through RaceState directly and through Build, so both ways must give
        // the same pairs, even for an unknown state.
        EXPECT_EQ(Show(PairsOf(VoiceCommands::RaceState(item))), Show(expected));
        EXPECT_EQ(Show(PairsOf(*VoiceCommands::Build(item, -1))), Show(expected));
    }
}

TEST(VoiceCommandsTest, RaceFinishedNamesThePilotWhenThereIsOne)
{
    struct TCase {
        int car;
        int pilot; // -1: no PilotNumber key
        int announced;
    };
    // A pilot number above zero wins over the car: 3 and 12 announce 12. Pilot 0 and a missing
    // pilot both fall back to car 3, and car 0 with pilot 5 announces 5.
    const TCase cases[] = {{3, 12, 12}, {3, 0, 3}, {3, -1, 3}, {0, 5, 5}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.pilot);
        TDispatcherItem item(dcRaceFinished);
        item.AddInteger(QStringLiteral("CarNumber"), c.car);
        // Zero is still written as a key; only -1 leaves it out. That keeps "pilot 0" and "no
        // pilot" as two separate cases.
        if (c.pilot >= 0)
            item.AddInteger(QStringLiteral("PilotNumber"), c.pilot);
        // The chosen number is sent as CarNumber even when it is the pilot's.
        const TPairs expected = {{QStringLiteral("Command"), QStringLiteral("RACEFINISHED")},
                                 {QStringLiteral("CarNumber"), QString::number(c.announced)}};
        EXPECT_EQ(Show(PairsOf(*VoiceCommands::Build(item, -1))), Show(expected));
    }
}

TEST(VoiceCommandsTest, ValueMessages)
{
    struct TCase {
        int code;
        const char *command;
        const char *value; // nullptr: no Value key
        const char *sent;
    };
    // Numbers pass through unchanged, including 0 and 65535. A missing Value and the text "soon"
    // both go out as 0, so the Value pair is present in each case.
    const TCase cases[] = {
        {dcRemainingMinutes, "REMAINING-MIN", "2", "2"}, {dcRemainingSeconds, "REMAINING-SEC", "30", "30"},
        {dcRemainingSeconds, "REMAINING-SEC", "0", "0"}, {dcOffTime, "OFFTIME", "65535", "65535"},
        {dcDischarge, "DISCHARGE", "7", "7"},            {dcDischarge, "DISCHARGE", nullptr, "0"},
        {dcOffTime, "OFFTIME", "soon", "0"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.command);
        TDispatcherItem item(c.code);
        if (c.value)
            item.AddText(QStringLiteral("Value"), QString::fromLatin1(c.value));
        const TPairs expected = {{QStringLiteral("Command"), QString::fromLatin1(c.command)},
                                 {QStringLiteral("Value"), QString::fromLatin1(c.sent)}};
        EXPECT_EQ(Show(PairsOf(*VoiceCommands::Build(item, -1))), Show(expected));
    }
}

TEST(VoiceCommandsTest, TicketingResetAndTheCodesTheVoiceHandles)
{
    // The fields are added in the reverse of the order listed in expectedTicket, so the match
    // doesn't come from the order in which the item was filled.
    TDispatcherItem ticket(dcTicketing);
    ticket.AddInteger(QStringLiteral("MsgType"), 2);
    ticket.AddInteger(QStringLiteral("CarNumber"), 9);
    ticket.AddText(QStringLiteral("Prename"), QStringLiteral("Jo"));
    ticket.AddText(QStringLiteral("Name"), QStringLiteral("Meyer"));
    const TPairs expectedTicket = {{QStringLiteral("Command"), QStringLiteral("TICKETING")},
                                   {QStringLiteral("Name"), QStringLiteral("Meyer")},
                                   {QStringLiteral("Prename"), QStringLiteral("Jo")},
                                   {QStringLiteral("CarNumber"), QStringLiteral("9")},
                                   {QStringLiteral("MsgType"), QStringLiteral("2")}};
    EXPECT_EQ(Show(PairsOf(*VoiceCommands::Build(ticket, -1))), Show(expectedTicket));
    EXPECT_EQ(Show(PairsOf(*VoiceCommands::Build(TDispatcherItem(dcReset), -1))), Show(CommandOnly("RESET")));

    const std::pair<int, const char *> shared[] = {
        {dcCountdown, "COUNTDOWN"}, {dcLapData, "LAPDATA"}, {dcConfiguration, "CONFIG_UPDATE"}};
    for (const auto &[code, command] : shared) {
        const auto message = VoiceCommands::Build(TDispatcherItem(code), 4);
        ASSERT_TRUE(message.has_value()) << code;
        EXPECT_EQ(message->GetText(QStringLiteral("Command")), QString::fromLatin1(command));
    }
    // The second argument of Build comes back as the Language pair, here 4 as text. The calls that
    // pass -1 build messages in which no language is expected.
    EXPECT_EQ(VoiceCommands::Build(TDispatcherItem(dcConfiguration), 4)->GetText(QStringLiteral("Language")),
              QStringLiteral("4"));
    // dcRaceTime, dcRaceMode and dcLoopPassed give the horn a message but must give the announcer
    // none.
    const int ignored[] = {dcEventData, dcGroupResults, dcGroupInfo, dcNextGroupInfo, dcRecordInfo, dcRaceTime,
                           dcAfterTime, dcScheduleDivergence, dcRaceMode, dcRatingScheme, dcLoopPassed,
                           dcTickerData, dcLogoRefresh};
    for (int code : ignored)
        EXPECT_FALSE(VoiceCommands::Build(TDispatcherItem(code), 4).has_value()) << code;
}
