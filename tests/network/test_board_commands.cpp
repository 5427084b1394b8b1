// The board's messages built from dispatcher items, without sockets.

#include "NetItems.h"
#include "network/BoardInterface.h"
#include "network/DispatcherItem.h"
#include "network/TextMessage.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// These tests fill a TDispatcherItem in memory, pass it to one of the BoardCommands builders and
// compare the resulting message, mostly as a list of pairs so that order counts as well as
// content. For the ranking, AddRankingRow writes values that tell their own key and row,
// RankingValue computes the same values again for the expectation, and Remap says which row key
// must turn up under which board key. The smaller messages are checked with hand-written items,
// including missing keys and unknown values. The last test goes through Build, which picks the
// builder from the item's code and returns nothing for codes that boards do not get.
QString Key(char letter, int row)
{
    // The QChar makes the plus a string join: 'D' and 3 give "D3".
    return QChar(QLatin1Char(letter)) + QString::number(row);
}

// A ranking row n as the dispatcher posts it: every one of the 25 keys
// carries a value that names its key and row, numbers where the board reads
// a number.
void AddRankingRow(TDispatcherItem &item, int row)
{
    // With numbers the letter's place gives the thousands and the row the rest: G in row 3 is 7 *
    // 1000 + 3 = 7003. Rows stay far below 1000, so no two cells share a value and a mixed-up
    // column or row shows in the comparison.
    for (char letter = 'A'; letter <= 'Y'; ++letter) {
        // RankingValue holds the same letter list. Both must change together, or the expected
        // values no longer match what the item carries.
        const bool text = QStringLiteral("DEFNOPRSXY").contains(QLatin1Char(letter));
        if (text)
            item.AddText(Key(letter, row), QStringLiteral("%1-%2").arg(QLatin1Char(letter)).arg(row));
        else
            item.AddInteger(Key(letter, row), (letter - 'A' + 1) * 1000 + row);
    }
}

// The count goes into the Count key only, while rows says how many rows are really written,
// numbered from 1.
std::unique_ptr<TDispatcherItem> GroupResults(int count, int rows)
{
    auto item = std::make_unique<TDispatcherItem>(dcGroupResults);
    item->AddInteger(QStringLiteral("Count"), count);
    for (int row = 1; row <= rows; ++row)
        AddRankingRow(*item, row);
    return item;
}

// Computes again what AddRankingRow stored for this key and row, as the text the message should
// hold: D in row 3 gives "D-3", T in row 3 gives "20003".
QString RankingValue(char letter, int row)
{
    const bool text = QStringLiteral("DEFNOPRSXY").contains(QLatin1Char(letter));
    return text ? QStringLiteral("%1-%2").arg(QLatin1Char(letter)).arg(row)
                : QString::number((letter - 'A' + 1) * 1000 + row);
}

// Board key, ranking-row key it shows, whether it is a number.
struct TRemap {
    char board;
    char row;
    // Decides how an unfilled cell is sent: "0" for a number, an empty text otherwise.
    bool integer;
};
// The entries stand in the order in which the board's keys follow each other within a row, A to V,
// because the test walks the message and this table side by side. The row keys W, X and Y appear
// nowhere in it, so 22 of the 25 keys reach a board.
const TRemap Remap[] = {
    {'A', 'A', true},  {'B', 'B', true},  {'C', 'C', true},  {'D', 'G', true},  {'E', 'H', true},
    {'F', 'K', true},  {'G', 'Q', true},  {'H', 'D', false}, {'I', 'I', true},  {'J', 'J', true},
    {'K', 'E', false}, {'L', 'L', true},  {'M', 'M', true},  {'N', 'N', false}, {'O', 'O', false},
    {'P', 'P', false}, {'Q', 'F', false}, {'R', 'R', false}, {'S', 'S', false}, {'T', 'T', true},
    {'U', 'U', true},  {'V', 'V', true},
};

} // namespace

// Compares every pair of the message by position, so a missing, extra or swapped key fails even
// when its value would be right.
TEST(BoardCommandsTest, RaceDataAlwaysSendsTwentyRemappedRows)
{
    struct TCase {
        int count;
        int rows;
        // What RecordCount must say, which is the number of rows sent and not the item's Count: 30
        // becomes 20.
        int recordCount;
    };
    const TCase cases[] = {
        {30, 30, 20}, // more than a board shows: cut to twenty
        {20, 20, 20},
        {3, 3, 3},    // the rest of the twenty rows are empty
        {0, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.count);
        const TPairs pairs = PairsOf(BoardCommands::RaceData(*GroupResults(c.count, c.rows)));
        // Two leading pairs and 20 rows of 22 make 442 pairs. This has to be a fatal check, since
        // the loop below indexes the pairs without looking at the size again.
        ASSERT_EQ(pairs.size(), 2u + 20u * 22u);
        EXPECT_EQ(pairs[0], std::make_pair(QStringLiteral("Command"), QStringLiteral("RACEDATA")));
        EXPECT_EQ(pairs[1], std::make_pair(QStringLiteral("RecordCount"), QString::number(c.recordCount)));
        // Runs through the whole message after Command and RecordCount. Row 2 starts at 2 + 22 =
        // 24.
        size_t at = 2;
        for (int row = 1; row <= 20; ++row) {
            for (const TRemap &r : Remap) {
                SCOPED_TRACE(Key(r.board, row).toStdString());
                EXPECT_EQ(pairs[at].first, Key(r.board, row));
                // With a count of 3, D3 must hold the row's G value "7003" and H3 its "D-3", while
                // D4 is "0" and H4 is empty.
                if (row <= c.recordCount)
                    EXPECT_EQ(pairs[at].second, RankingValue(r.row, row));
                else
                    EXPECT_EQ(pairs[at].second, r.integer ? QStringLiteral("0") : QString());
                ++at;
            }
        }
    }
}

// The same remapping as in the table, spelled out with plain values so that it can be read without
// the table: the name moves from D to H and the laps from G to D.
TEST(BoardCommandsTest, DriverNameAndLapsArriveUnderTheBoardsKeys)
{
    TDispatcherItem item(dcGroupResults);
    item.AddInteger(QStringLiteral("Count"), 1);
    item.AddText(QStringLiteral("D1"), QStringLiteral("Anna Berg"));
    item.AddInteger(QStringLiteral("G1"), 17);
    item.AddText(QStringLiteral("W1"), QStringLiteral("44"));
    item.AddText(QStringLiteral("X1"), QStringLiteral("7.4 V"));
    const TNet_TextMessage message = BoardCommands::RaceData(item);
    EXPECT_EQ(message.GetText(QStringLiteral("H1")), QStringLiteral("Anna Berg"));
    EXPECT_EQ(message.GetText(QStringLiteral("D1")), QStringLiteral("17"));
    // Car number, voltage and temperature are not for boards.
    EXPECT_EQ(message.GetText(QStringLiteral("W1"), QStringLiteral("none")), QStringLiteral("none"));
    // The second argument comes back when the message has no such key. That tells an absent key
    // from one that is present but empty.
    EXPECT_EQ(message.GetText(QStringLiteral("X1"), QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(message.GetText(QStringLiteral("Y1"), QStringLiteral("none")), QStringLiteral("none"));
}

// Number columns are parsed and fall back to 0, while text columns pass through unchanged, even
// when they hold signs, slashes or a character outside ASCII.
TEST(BoardCommandsTest, RaceDataReadsNumbersAsNumbersAndTextsAsTheyStand)
{
    TDispatcherItem item(dcGroupResults);
    item.AddInteger(QStringLiteral("Count"), 1);
    item.AddText(QStringLiteral("G1"), QStringLiteral("many")); // laps that are no number
    item.AddText(QStringLiteral("R1"), QStringLiteral("+1 / 2.345"));
    item.AddText(QStringLiteral("F1"), QString(QChar(0x00E8)));
    item.AddText(QStringLiteral("E1"), QStringLiteral("!"));
    const TNet_TextMessage message = BoardCommands::RaceData(item);
    EXPECT_EQ(message.GetText(QStringLiteral("D1")), QStringLiteral("0"));
    EXPECT_EQ(message.GetText(QStringLiteral("R1")), QStringLiteral("+1 / 2.345"));
    EXPECT_EQ(message.GetText(QStringLiteral("Q1")), QString(QChar(0x00E8)));
    EXPECT_EQ(message.GetText(QStringLiteral("K1")), QStringLiteral("!"));
    // A row the item names but does not fill is sent with zeros.
    EXPECT_EQ(message.GetText(QStringLiteral("B1")), QStringLiteral("0"));
}

// Type and FinalChar are worked out independently: "gtAll" with "fcQ" gives type 0 and still the
// letter Q. An unknown or missing group type gives 0, and anything other than "fc" with a letter
// after it gives "-", as "fc?" and the bare "B" show.
TEST(BoardCommandsTest, GroupInfoTypeAndFinalLetter)
{
    struct TCase {
        const char *groupType; // nullptr: no key
        const char *finalChar; // nullptr: no key
        int type;
        const char *letter;
    };
    const TCase cases[] = {
        {"gtPractice", "fcNone", 0, "-"}, {"gtTraining", "fcNone", 1, "-"}, {"gtQualy", "fcNone", 2, "-"},
        {"gtFinal", "fcB", 3, "B"},       {"gtFinal", "fcA", 3, "A"},       {"gtFinal", "fcZ", 3, "Z"},
        {"gtOnline", nullptr, 0, "-"},    {"gtAll", "fcQ", 0, "Q"},         {nullptr, nullptr, 0, "-"},
        {"gtNone", "fc?", 0, "-"},        {"Final", "B", 0, "-"},
    };
    for (const TCase &c : cases) {
        // A std::string must not be built from a null pointer, so missing values get a placeholder
        // here.
        SCOPED_TRACE(std::string(c.groupType ? c.groupType : "(none)") + " " + (c.finalChar ? c.finalChar : "(none)"));
        TDispatcherItem item(dcGroupInfo);
        // A null leaves the key out altogether, which is a different input from an empty text.
        if (c.groupType)
            item.AddText(QStringLiteral("GroupType"), QString::fromLatin1(c.groupType));
        item.AddInteger(QStringLiteral("GroupNumber"), 4);
        if (c.finalChar)
            item.AddText(QStringLiteral("FinalChar"), QString::fromLatin1(c.finalChar));
        item.AddInteger(QStringLiteral("SubFinalNumber"), 2);
        item.AddInteger(QStringLiteral("FinalNumber"), 1);
        item.AddInteger(QStringLiteral("HeatNumber"), 3);
        item.AddText(QStringLiteral("Section"), QStringLiteral("Touring 1:10"));
        item.AddText(QStringLiteral("Group"), QStringLiteral("Final B"));
        item.AddBoolean(QStringLiteral("BestNField"), true);
        // The order is the message's own and not that of the item, where Group was added almost
        // last. Section and BestNField are in the item but must not be sent.
        const TPairs expected = {
            {QStringLiteral("Command"), QStringLiteral("GROUPINFO")},
            {QStringLiteral("Group"), QStringLiteral("Final B")},
            {QStringLiteral("Type"), QString::number(c.type)},
            {QStringLiteral("GroupNumber"), QStringLiteral("4")},
            {QStringLiteral("FinalChar"), QString::fromLatin1(c.letter)},
            {QStringLiteral("SubFinalNumber"), QStringLiteral("2")},
            {QStringLiteral("FinalNumber"), QStringLiteral("1")},
            {QStringLiteral("HeatNumber"), QStringLiteral("3")},
        };
        EXPECT_EQ(Show(PairsOf(BoardCommands::GroupInfo(item))), Show(expected));
    }
}

// A missing Value counts as scheme 0, but an unknown one must not be turned into a number: the
// message then consists of Command alone.
TEST(BoardCommandsTest, RatingSchemeNumbers)
{
    struct TCase {
        const char *value; // nullptr: no Value key
        int rating;        // -1: no Rating pair
    };
    const TCase cases[] = {
        {"csLapAndTime", 0}, {"csBestLapTimes", 1}, {"csTotalLaps", 2}, {nullptr, 0}, {"csFastest", -1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        TDispatcherItem item(dcRatingScheme);
        if (c.value)
            item.AddText(QStringLiteral("Value"), QString::fromLatin1(c.value));
        TPairs expected = {{QStringLiteral("Command"), QStringLiteral("RATINGSCHEME")}};
        // The -1 marks a case without a Rating pair and never becomes an expected value itself.
        if (c.rating >= 0)
            expected.emplace_back(QStringLiteral("Rating"), QString::number(c.rating));
        EXPECT_EQ(Show(PairsOf(BoardCommands::RatingScheme(item))), Show(expected));
    }
}

TEST(BoardCommandsTest, RaceFinishedNamesTheCarEvenWithAPilot)
{
    TDispatcherItem item(dcRaceFinished);
    item.AddInteger(QStringLiteral("CarNumber"), 3);
    item.AddInteger(QStringLiteral("PilotNumber"), 12);
    const TPairs expected = {{QStringLiteral("Command"), QStringLiteral("RACEFINISHED")},
                             {QStringLiteral("CarNumber"), QStringLiteral("3")}};
    EXPECT_EQ(Show(PairsOf(BoardCommands::RaceFinished(item))), Show(expected));
}

// The item adds CurrentTime before RemainingTime, yet the message must send them the other way
// round.
TEST(BoardCommandsTest, ClockAndNextGroupInTheirOrder)
{
    TDispatcherItem time(dcRaceTime);
    time.AddInteger(QStringLiteral("RaceTime"), 300);
    time.AddInteger(QStringLiteral("CurrentTime"), 10);
    time.AddInteger(QStringLiteral("RemainingTime"), 290);
    const TPairs expectedTime = {{QStringLiteral("Command"), QStringLiteral("RACETIME")},
                                 {QStringLiteral("RaceTime"), QStringLiteral("300")},
                                 {QStringLiteral("RemainingTime"), QStringLiteral("290")},
                                 {QStringLiteral("CurrentTime"), QStringLiteral("10")}};
    EXPECT_EQ(Show(PairsOf(BoardCommands::RaceTime(time))), Show(expectedTime));

    TDispatcherItem next(dcNextGroupInfo);
    next.AddText(QStringLiteral("GroupName"), QStringLiteral("Heat 2"));
    // A GroupType that the item lacks is still sent, with an empty value. Show prints it as
    // "GroupType=|", so leaving the pair out would fail the comparison.
    const TPairs expectedNext = {{QStringLiteral("Command"), QStringLiteral("NEXTGROUPINFO")},
                                 {QStringLiteral("GroupType"), QString()},
                                 {QStringLiteral("GroupName"), QStringLiteral("Heat 2")}};
    EXPECT_EQ(Show(PairsOf(BoardCommands::NextGroupInfo(next))), Show(expectedNext));
}

// The items here carry nothing but their code, so each handled code must yield its command even
// without any values.
TEST(BoardCommandsTest, CodesTheBoardHandles)
{
    const std::pair<int, const char *> handled[] = {
        {dcGroupResults, "RACEDATA"}, {dcGroupInfo, "GROUPINFO"},      {dcNextGroupInfo, "NEXTGROUPINFO"},
        {dcRaceTime, "RACETIME"},     {dcCountdown, "COUNTDOWN"},      {dcRaceState, "RACESTATE"},
        {dcRaceFinished, "RACEFINISHED"}, {dcRaceMode, "RACE_MODE"},   {dcRatingScheme, "RATINGSCHEME"},
        {dcLapData, "LAPDATA"},       {dcConfiguration, "CONFIG_UPDATE"},
    };
    for (const auto &[code, command] : handled) {
        SCOPED_TRACE(code);
        const auto message = BoardCommands::Build(TDispatcherItem(code), 5);
        // Fatal, because the optional is dereferenced right after.
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->GetText(QStringLiteral("Command")), QString::fromLatin1(command));
    }
    const int ignored[] = {dcEventData, dcRecordInfo, dcOffTime, dcAfterTime, dcScheduleDivergence,
                           dcRemainingMinutes, dcRemainingSeconds, dcLoopPassed, dcDischarge, dcTicketing,
                           dcTickerData, dcLogoRefresh, dcReset, 999};
    for (int code : ignored)
        EXPECT_FALSE(BoardCommands::Build(TDispatcherItem(code), 5).has_value()) << code;

    TDispatcherItem state(dcRaceState);
    state.AddText(QStringLiteral("Value"), QStringLiteral("rsPrepared"));
    EXPECT_EQ(BoardCommands::Build(state, 5)->GetText(QStringLiteral("State")), QStringLiteral("2"));
    // The language comes from Build's second argument, since the configuration item is empty. The
    // other messages above were built with the same argument.
    EXPECT_EQ(BoardCommands::Build(TDispatcherItem(dcConfiguration), 5)->GetText(QStringLiteral("Language")),
              QStringLiteral("5"));
}
