// A display board connected over loopback: the ranking rows as the board
// shows them and the board's whole command set.

#include "NetFixture.h"
#include "NetItems.h"
#include "network/BoardInterface.h"
#include "support/HangGuard.h"
#include "support/NetTestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Runs a real TBoard_Interface and connects test clients to it, so that items queued with
// QueueItem are checked as the messages a client reads. One test follows the ranking through two
// formats, a late joiner and a change; the other queues items before anyone connects and reads
// back what the board kept. The net member starts the interface and holds the state that the
// configuration message takes its language from. Since board is declared after net, it is
// destroyed first.
class BoardLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board = net.StartInterface<TBoard_Interface>(TNet_InterfaceKind::Board);
        // A fatal failure in SetUp keeps the test body from running, so no test tries to join a
        // board that does not listen.
        ASSERT_TRUE(board->IsListening());
    }

    // The defaults suit a test that needs just one client; the ranking test passes other values to
    // compare two formats side by side.
    std::unique_ptr<TNetTestClient> Join(uint16_t code = 70, int16_t format = 2)
    {
        return JoinAccepted(*board, code, format);
    }

    TNetFixture net;
    std::unique_ptr<TBoard_Interface> board;
};

} // namespace

// Sends one ranking to clients of format 2 and format 1 and expects the same keys and texts from
// both, including letters outside ASCII.
TEST_F(BoardLoopbackTest, RankingArrivesAsTwentyRemappedRows)
{
    auto wide = Join(70, 2);
    auto narrow = Join(71, 1);

    TDispatcherItem results(dcGroupResults);
    results.AddInteger(QStringLiteral("Count"), 2);
    for (int row = 1; row <= 2; ++row) {
        const QString n = QString::number(row);
        results.AddInteger(QStringLiteral("A") + n, 1);
        results.AddInteger(QStringLiteral("B") + n, row);
        // The second name contains '=', '|' and '/' on purpose: they must arrive as part of the
        // value and not split it.
        results.AddText(QStringLiteral("D") + n, row == 1 ? QStringLiteral("Jürgen Weiß") : QStringLiteral("Ola=|/"));
        results.AddText(QStringLiteral("E") + n, QStringLiteral("!"));
        results.AddText(QStringLiteral("F") + n, QString(QChar(0x00E9)));
        // Gives 19 and 18. Like the K and Q values below, the numbers differ by row, so a value
        // taken from the wrong row is noticed.
        results.AddInteger(QStringLiteral("G") + n, 20 - row);
        results.AddInteger(QStringLiteral("K") + n, 15000 + row);
        results.AddInteger(QStringLiteral("Q") + n, 40 + row);
        results.AddText(QStringLiteral("W") + n, QStringLiteral("8"));
    }
    board->QueueItem(results);

    // Plain pointers are enough here, as wide and narrow keep the clients alive until the test
    // ends.
    for (TNetTestClient *client : {wide.get(), narrow.get()}) {
        SCOPED_TRACE(client->Format());
        const auto message = client->WaitForCommand(QStringLiteral("RACEDATA"), HangGuardMs);
        ASSERT_TRUE(message.has_value()) << client->Error().toStdString();
        // The ranking must be the first thing each client gets, not just arrive at some point.
        EXPECT_EQ(client->SkippedMessages(), 0);

        // Grows to 3 + 20 * 22 = 443 keys. Lists compare element by element, so this fixes the
        // order of the whole message as well as its keys.
        QStringList keys = {QStringLiteral("@MessageId"), QStringLiteral("Command"), QStringLiteral("RecordCount")};
        for (int row = 1; row <= 20; ++row)
            for (char letter = 'A'; letter <= 'V'; ++letter)
                keys << QChar(QLatin1Char(letter)) + QString::number(row);
        EXPECT_EQ(message->Keys(), keys);

        EXPECT_EQ(message->Get(QStringLiteral("RecordCount")), QStringLiteral("2"));
        EXPECT_EQ(message->Get(QStringLiteral("H1")), QStringLiteral("Jürgen Weiß"));
        EXPECT_EQ(message->Get(QStringLiteral("H2")), QStringLiteral("Ola=|/"));
        EXPECT_EQ(message->Get(QStringLiteral("D1")), QStringLiteral("19"));
        // F2 shows the row's K2, 15000 + 2, and G2 below shows Q2, 40 + 2.
        EXPECT_EQ(message->Get(QStringLiteral("F2")), QStringLiteral("15002"));
        EXPECT_EQ(message->Get(QStringLiteral("G2")), QStringLiteral("42"));
        EXPECT_EQ(message->Get(QStringLiteral("K1")), QStringLiteral("!"));
        EXPECT_EQ(message->Get(QStringLiteral("Q1")), QString(QChar(0x00E9)));
        // Row 3 lies beyond the Count of 2, so it arrives filled with defaults: "0" for numbers
        // and an empty text for names, down to row 20.
        EXPECT_EQ(message->Get(QStringLiteral("B3")), QStringLiteral("0"));
        EXPECT_EQ(message->Get(QStringLiteral("H20"), QStringLiteral("none")), QString());
        EXPECT_EQ(message->Get(QStringLiteral("V20"), QStringLiteral("none")), QStringLiteral("0"));
    }

    // A board that joins later gets the same rows; the others get nothing
    // again until the ranking changes, and then at once.
    auto late = Join(70, 2);
    const auto again = late->WaitForCommand(QStringLiteral("RACEDATA"), HangGuardMs);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->Get(QStringLiteral("H1")), QStringLiteral("Jürgen Weiß"));

    // One row instead of two, and with only a name in it. The second row's old name must vanish
    // from the next message.
    TDispatcherItem changed(dcGroupResults);
    changed.AddInteger(QStringLiteral("Count"), 1);
    changed.AddText(QStringLiteral("D1"), QStringLiteral("Ola"));
    board->QueueItem(changed);
    for (TNetTestClient *client : {wide.get(), narrow.get(), late.get()}) {
        // Reads the very next message instead of waiting for a command. Had the late join caused a
        // second sending to the first two clients, they would find the old ranking here, with a
        // RecordCount of 2.
        const auto next = client->ReadMessage(HangGuardMs);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->Command(), QStringLiteral("RACEDATA"));
        EXPECT_EQ(next->Get(QStringLiteral("RecordCount")), QStringLiteral("1"));
        EXPECT_EQ(next->Get(QStringLiteral("H1")), QStringLiteral("Ola"));
        // The key is still there but empty, otherwise "none" would come back.
        EXPECT_EQ(next->Get(QStringLiteral("H2"), QStringLiteral("none")), QString());
    }
}

TEST_F(BoardLoopbackTest, EveryCommandOfTheBoardInQueueOrder)
{
    // The configuration item queued below has no values, so the 3 set here is what must appear as
    // Language in CONFIG_UPDATE.
    TNet_Snapshot snapshot;
    snapshot.LanguageIndex = 3;
    net.State.Set(snapshot);

    // Queued before the board connects: it gets the latest item of every code
    // it handles once (the latest lap too), in the order they were queued,
    // and nothing for the codes of other interfaces.
    const QString none;
    // Each item is a temporary that is gone when its statement ends, so what the client receives
    // later has to come from what the board kept. Of the 13 items queued here, this one,
    // dcLoopPassed and dcRemainingMinutes must produce no message; they stand at the start,
    // between others and near the end, so that leaving them out is tested in several places.
    board->QueueItem(*Item(dcEventData, {{"Value", QStringLiteral("77")}}));
    board->QueueItem(*Item(dcGroupInfo, {{"GroupType", QStringLiteral("gtFinal")},
                                        {"GroupNumber", QStringLiteral("2")},
                                        {"FinalChar", QStringLiteral("fcB")},
                                        {"Group", QStringLiteral("Final B")},
                                        {"HeatNumber", QStringLiteral("1")}}));
    board->QueueItem(*Item(dcNextGroupInfo, {{"GroupType", QStringLiteral("gtFinal")},
                                            {"GroupName", QStringLiteral("Final A")}}));
    board->QueueItem(*Item(dcRaceTime, {{"RaceTime", QStringLiteral("300")},
                                       {"CurrentTime", QStringLiteral("20")},
                                       {"RemainingTime", QStringLiteral("280")}}));
    board->QueueItem(*Item(dcCountdown, {{"Value", QStringLiteral("5")}}));
    board->QueueItem(*Item(dcRaceState, {{"Value", QStringLiteral("rsStarted")}}));
    board->QueueItem(*Item(dcRaceFinished, {{"CarNumber", QStringLiteral("3")}, {"PilotNumber", QStringLiteral("12")}}));
    board->QueueItem(*Item(dcRaceMode, {{"Value", QStringLiteral("rsGroupStart")}}));
    board->QueueItem(*Item(dcRatingScheme, {{"Value", QStringLiteral("csTotalLaps")}}));
    board->QueueItem(*Item(dcLoopPassed, {}));
    // Item stores numbers as texts too, and the message must show the same digits.
    board->QueueItem(*Item(dcLapData, {{"CarNumber", QStringLiteral("3")},
                                      {"LapNumber", QStringLiteral("7")},
                                      {"LapTime", QStringLiteral("15234")},
                                      {"AbsoluteTime", QStringLiteral("99000")},
                                      {"Name", QStringLiteral("Berg")},
                                      {"Prename", QStringLiteral("Anna")}}));
    board->QueueItem(*Item(dcRemainingMinutes, {{"Value", QStringLiteral("4")}}));
    board->QueueItem(*Item(dcConfiguration, {}));

    auto client = Join();
    // Ten messages in queue order. SubFinalNumber and FinalNumber are "0" because the group item
    // does not name them, and PilotNumber is dropped from RACEFINISHED. The state, mode, rating
    // and group type names arrive as numbers, while NEXTGROUPINFO passes its GroupType on as the
    // text it was.
    const std::vector<TPairs> expected = {
        {{"Command", "GROUPINFO"}, {"Group", "Final B"}, {"Type", "3"}, {"GroupNumber", "2"}, {"FinalChar", "B"},
         {"SubFinalNumber", "0"}, {"FinalNumber", "0"}, {"HeatNumber", "1"}},
        {{"Command", "NEXTGROUPINFO"}, {"GroupType", "gtFinal"}, {"GroupName", "Final A"}},
        {{"Command", "RACETIME"}, {"RaceTime", "300"}, {"RemainingTime", "280"}, {"CurrentTime", "20"}},
        {{"Command", "COUNTDOWN"}, {"Value", "5"}},
        {{"Command", "RACESTATE"}, {"State", "1"}},
        {{"Command", "RACEFINISHED"}, {"CarNumber", "3"}},
        {{"Command", "RACE_MODE"}, {"Mode", "1"}},
        {{"Command", "RATINGSCHEME"}, {"Rating", "2"}},
        {{"Command", "LAPDATA"}, {"CarNumber", "3"}, {"LapNumber", "7"}, {"LapTime", "15234"},
         {"AbsoluteTime", "99000"}, {"Name", "Berg"}, {"Prename", "Anna"}},
        {{"Command", "CONFIG_UPDATE"}, {"Language", "3"}},
    };
    for (const TPairs &want : expected) {
        SCOPED_TRACE(want.front().second.toStdString());
        // One read for each expected message, so a missing, extra or reordered one shows up at the
        // command where it happens.
        const auto message = client->ReadMessage(HangGuardMs);
        ASSERT_TRUE(message.has_value()) << client->Error().toStdString();
        // front() on an empty list is undefined, so this check has to come first and be fatal.
        ASSERT_FALSE(message->pairs.empty());
        EXPECT_EQ(message->pairs.front().first, QStringLiteral("@MessageId"));
        // Body drops the leading @MessageId, which the expected pairs therefore leave out.
        EXPECT_EQ(Show(Body(*message)), Show(want));
    }

    // Nothing else came: a new countdown is the very next message.
    board->QueueItem(*Item(dcCountdown, {{"Value", QStringLiteral("4")}}));
    // Waiting for a known message avoids having to wait for silence. The value 4 tells it from the
    // 5 that was delivered before.
    const auto next = client->ReadMessage(HangGuardMs);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Command(), QStringLiteral("COUNTDOWN"));
    EXPECT_EQ(next->Get(QStringLiteral("Value")), QStringLiteral("4"));

    // The next lap reaches the board.
    board->QueueItem(*Item(dcLapData, {{"CarNumber", QStringLiteral("3")},
                                      {"LapNumber", QStringLiteral("8")},
                                      {"LapTime", QStringLiteral("15234")},
                                      {"AbsoluteTime", QStringLiteral("114234")},
                                      {"Name", QStringLiteral("Berg")},
                                      {"Prename", QStringLiteral("Anna")}}));
    // Same car, same name and same lap time as before: only the lap number and the absolute time,
    // 99000 + 15234 = 114234, are new. The lap must still be sent.
    const auto lap = client->ReadMessage(HangGuardMs);
    ASSERT_TRUE(lap.has_value());
    EXPECT_EQ(Show(Body(*lap)), Show(TPairs{{"Command", "LAPDATA"}, {"CarNumber", "3"}, {"LapNumber", "8"},
                                             {"LapTime", "15234"}, {"AbsoluteTime", "114234"}, {"Name", "Berg"},
                                             {"Prename", "Anna"}}));
}
