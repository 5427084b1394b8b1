// The publisher's messages as they are built from dispatcher items, without
// any socket: every command of its table, and the codes it sends nothing for.

#include "network/DispatcherItem.h"
#include "network/PublisherInterface.h"
#include "network/TextMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The pairs after "@MessageId" as "key=value".
QStringList PairTexts(const TNet_TextMessage &message)
{
    // The loop starts at 1 because index 0 holds "@MessageId", which the table test checks
    // separately. Pairs keep their message order, so comparing the result with a list checks order
    // as well as content. A message with nothing after "@MessageId" gives an empty list.
    QStringList pairs;
    for (int i = 1; i < message.Count(); ++i)
        pairs << message.Key(i) + QLatin1Char('=') + message.Value(i);
    return pairs;
}

// Every value goes in as text, even numeric ones, so a case can also supply words such as "five"
// where a number is expected. An empty list gives an item with only its code, which is how the
// cases for missing keys are made.
std::unique_ptr<TDispatcherItem> TextItem(int32_t code, const std::vector<std::pair<QString, QString>> &pairs)
{
    auto item = std::make_unique<TDispatcherItem>(code);
    for (const auto &[key, value] : pairs)
        item->AddText(key, value);
    return item;
}

// Cases are written as brace lists without field names, so the order of the fields here must match
// the order of the values in the table below.
struct TCommandCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and use
    // only characters GoogleTest accepts there, such as letters and digits.
    const char *name;
    int32_t code;
    // Input texts for the item. Their order need not match the expected output: GroupInfo adds
    // "EventName" near the end, yet its "Name" pair comes right after the command.
    std::vector<std::pair<QString, QString>> keys;
    // The complete list of pairs from "Command" on. An extra, missing or reordered pair fails the
    // case, which is how an omitted "State" is checked.
    QStringList expected;
};

class PublisherCommandTable : public ::testing::TestWithParam<TCommandCase> {};

TEST_P(PublisherCommandTable, BuildsThePairsInTableOrder)
{
    const TCommandCase &c = GetParam();
    // The 4 shows up only in the Configuration case, as "Language=4". The temporary item is
    // destroyed at the end of this statement, so the checks below read the message after its
    // source is gone.
    const auto message = PublisherCommands::Build(*TextItem(c.code, c.keys), 4);
    // An assertion that stops the test, since the following lines dereference the pointer.
    ASSERT_NE(message, nullptr);
    // Two is the smallest size in the table: "@MessageId" plus "Command", as in
    // StateUpdateAborted, where no "State" pair is sent.
    ASSERT_GE(message->Count(), 2);
    EXPECT_EQ(message->Key(0), QStringLiteral("@MessageId"));
    EXPECT_EQ(PairTexts(*message), c.expected);
    // None of the commands in this table may be compressible; the grid message, tested separately
    // below, must be.
    EXPECT_FALSE(message->Compressible());
}

// The EventData key is 2^53 + 1, which a double cannot hold, so a detour through floating point
// would change its last digit. Flags become 0 or 1: "-1" and "TRUE" give 1, a missing key gives 0.
// Missing or unreadable numbers also give 0, and missing texts stay as empty pairs. "State"
// differs: ssNone, an unknown word or rsAborted drops the pair altogether. In ClockUpdate, B is
// the remaining time and C the current time, so 120 and 180 swap places against the input.
INSTANTIATE_TEST_SUITE_P(
    Publisher, PublisherCommandTable,
    ::testing::Values(
        TCommandCase{"EventData", 100, {{"Value", "9007199254740993"}},
                     {"Command=EVENT_DATA", "IdentKey=9007199254740993"}},
        TCommandCase{"EventDataWithoutKey", 100, {}, {"Command=EVENT_DATA", "IdentKey=0"}},
        TCommandCase{"GroupInfo",
                     201,
                     {{"GroupType", "gtFinal"},
                      {"Section", "Touring 1:10"},
                      {"Group", "Final A"},
                      {"BestNField", "-1"},
                      {"NrOfBestLaps", "3"},
                      {"EventName", "Spring Cup"},
                      {"EventDate", "13.06.2026"}},
                     {"Command=GROUP_INFO", "Name=Spring Cup", "Date=13.06.2026", "Section=Touring 1:10",
                      "Group=Final A", "BestNField=1", "NrOfBestLaps=3"}},
        TCommandCase{"GroupInfoEmpty",
                     201,
                     {},
                     {"Command=GROUP_INFO", "Name=", "Date=", "Section=", "Group=", "BestNField=0",
                      "NrOfBestLaps=0"}},
        TCommandCase{"RecordInfo",
                     203,
                     {{"Type", "2"}, {"Laps", "31"}, {"Time", "05:01.234"}, {"Name", "Ann Lee"}},
                     {"Command=RECORD_INFO", "Name=Ann Lee", "Time=05:01.234", "Laps=31", "Type=2"}},
        TCommandCase{"ClockUpdate",
                     300,
                     {{"RaceTime", "300"}, {"CurrentTime", "120"}, {"RemainingTime", "180"}},
                     {"Command=CLOCK_UPDATE", "A=300", "B=180", "C=120"}},
        TCommandCase{"ClockUpdateNotANumber",
                     300,
                     {{"RaceTime", "five"}},
                     {"Command=CLOCK_UPDATE", "A=0", "B=0", "C=0"}},
        TCommandCase{"Countdown", 301, {{"Value", "10"}}, {"Command=COUNTDOWN", "Value=10"}},
        TCommandCase{"AfterTime", 303, {{"Value", "45"}}, {"Command=AFTERTIME", "Value=45"}},
        TCommandCase{"DivergenceBehind",
                     304,
                     {{"Value", "120"}, {"State", "ssBehind"}},
                     {"Command=DIVERGENCE", "Value=120", "State=-"}},
        TCommandCase{"DivergenceBefore",
                     304,
                     {{"Value", "60"}, {"State", "ssBefore"}},
                     {"Command=DIVERGENCE", "Value=60", "State=+"}},
        TCommandCase{"DivergenceNone", 304, {{"Value", "7"}, {"State", "ssNone"}}, {"Command=DIVERGENCE", "Value=7"}},
        TCommandCase{"DivergenceUnknown",
                     304,
                     {{"Value", "7"}, {"State", "ssSideways"}},
                     {"Command=DIVERGENCE", "Value=7"}},
        TCommandCase{"StateUpdate", 400, {{"Value", "rsStarted"}}, {"Command=STATE_UPDATE", "State=1"}},
        TCommandCase{"StateUpdateAborted", 400, {{"Value", "rsAborted"}}, {"Command=STATE_UPDATE"}},
        TCommandCase{"LapData",
                     502,
                     {{"CarNumber", "7"},
                      {"LapNumber", "12"},
                      {"LapTime", "18234"},
                      {"AbsoluteTime", "219000"},
                      {"Name", "Lee"},
                      {"Prename", "Ann"}},
                     {"Command=LAPDATA", "CarNumber=7", "LapNumber=12", "LapTime=18234", "AbsoluteTime=219000",
                      "Name=Lee", "Prename=Ann"}},
        TCommandCase{"TickerData",
                     601,
                     {{"Type", "1"},
                      {"Msg", "Final A in 5 minutes"},
                      {"Timeout", "-1"},
                      {"Active", "0"},
                      {"Delay", "3"},
                      {"Speed", "2"},
                      {"TextColor", "clYellow"},
                      {"BackgroundColor", "clNavy"}},
                     {"Command=TICKER_DATA", "Type=1", "Msg=Final A in 5 minutes", "Timeout=1", "Active=0",
                      "Delay=3", "Speed=2", "TextColor=clYellow", "Background=clNavy"}},
        TCommandCase{"TickerDataWordsAndMissing",
                     601,
                     {{"Active", "TRUE"}},
                     {"Command=TICKER_DATA", "Type=0", "Msg=", "Timeout=0", "Active=1", "Delay=0", "Speed=0",
                      "TextColor=", "Background="}},
        TCommandCase{"Configuration", 603, {}, {"Command=CONFIG_UPDATE", "Language=4"}}),
    [](const ::testing::TestParamInfo<TCommandCase> &info) { return std::string(info.param.name); });

// Each value is the letter's character code followed by the row, so A1 holds "651" and Y3 holds
// "893". No two cells share a value, so a swapped row or letter is noticed.
TEST(PublisherCommands, GridOfThreeRowsHasSeventyFiveRowPairsInLetterOrder)
{
    TDispatcherItem item(200);
    item.AddInteger(QStringLiteral("Count"), 3);
    // Rows added in reverse letter order, so that the message's order can
    // only come from the builder.
    for (int row = 3; row >= 1; --row)
        for (char letter = 'Y'; letter >= 'A'; --letter)
            item.AddText(QString(QLatin1Char(letter)) + QString::number(row),
                         QStringLiteral("%1%2").arg(int(letter)).arg(row));

    const auto message = PublisherCommands::Build(item);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->Compressible());
    const QStringList pairs = PairTexts(*message);
    // The 2 stands for "Command" and "RecordCount"; 25 letters times 3 rows make the 75. The test
    // must stop on a wrong size because the lines below index into the list.
    ASSERT_EQ(pairs.size(), 2 + 75);
    EXPECT_EQ(pairs[0], QStringLiteral("Command=GRID_UPDATE"));
    EXPECT_EQ(pairs[1], QStringLiteral("RecordCount=3"));
    // Advances with each letter and is not reset between rows, so row 2 starts at 27 and the last
    // pair read is 76.
    int at = 2;
    for (int row = 1; row <= 3; ++row)
        for (char letter = 'A'; letter <= 'Y'; ++letter, ++at)
            EXPECT_EQ(pairs[at], QString(QLatin1Char(letter)) + QString::number(row) + QLatin1Char('=') +
                                     QString::number(int(letter)) + QString::number(row));
}

TEST(PublisherCommands, GridRowsReadIntegersAsNumbersAndCopyTexts)
{
    TDispatcherItem item(200);
    item.AddInteger(QStringLiteral("Count"), 1);
    // Integers: A B C G H I J K L M Q T U V W; texts: D E F N O P R S X Y.
    item.AddText(QStringLiteral("A1"), QStringLiteral("not a number"));
    item.AddText(QStringLiteral("D1"), QStringLiteral("Ann Lee"));
    item.AddText(QStringLiteral("E1"), QStringLiteral(" X "));
    // Built from its code point, so the check for a non-ASCII character does not depend on the
    // source file's encoding.
    item.AddText(QStringLiteral("F1"), QString(QChar(0x00E8)));
    item.AddText(QStringLiteral("G1"), QStringLiteral("14"));
    // The slash is here for the escaping check at the end of the test, where it appears as "/s".
    item.AddText(QStringLiteral("R1"), QStringLiteral("+1 / 3.456"));
    item.AddText(QStringLiteral("X1"), QStringLiteral("4.1 V"));
    item.AddText(QStringLiteral("Y1"), QStringLiteral("n/a"));

    const auto message = PublisherCommands::Build(item);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetText(QStringLiteral("A1")), QStringLiteral("0"));
    // B1 was never added: an integer column without a value is still sent, as 0.
    EXPECT_EQ(message->GetText(QStringLiteral("B1")), QStringLiteral("0"));
    EXPECT_EQ(message->GetText(QStringLiteral("D1")), QStringLiteral("Ann Lee"));
    // The dispatcher item stores values trimmed.
    EXPECT_EQ(message->GetText(QStringLiteral("E1")), QStringLiteral("X"));
    EXPECT_EQ(message->GetText(QStringLiteral("F1")), QString(QChar(0x00E8)));
    EXPECT_EQ(message->GetText(QStringLiteral("G1")), QStringLiteral("14"));
    // The fallback "missing" must not come back: an unset text column is sent as a pair with an
    // empty value, not left out.
    EXPECT_EQ(message->GetText(QStringLiteral("N1"), QStringLiteral("missing")), QString());
    EXPECT_EQ(message->GetText(QStringLiteral("R1")), QStringLiteral("+1 / 3.456"));
    EXPECT_EQ(message->GetText(QStringLiteral("W1")), QStringLiteral("0"));
    EXPECT_EQ(message->GetText(QStringLiteral("X1")), QStringLiteral("4.1 V"));
    EXPECT_EQ(message->GetText(QStringLiteral("Y1")), QStringLiteral("n/a"));
    // A row past the count is not sent.
    EXPECT_EQ(message->GetText(QStringLiteral("A2"), QStringLiteral("none")), QStringLiteral("none"));
    // Escaping applies to the row texts on the wire.
    EXPECT_TRUE(message->ToText().contains(QStringLiteral("R1=+1 /s 3.456|")));
}

TEST(PublisherCommands, GridRecordCountStaysWithinRange)
{
    // Negative and unreadable counts become 0, and the largest 32-bit value is cut to MaxGridRows,
    // so a bad count cannot inflate the message.
    for (const auto &[count, expected] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("0"), 0}, {QStringLiteral("-5"), 0}, {QStringLiteral("x"), 0}, {QStringLiteral("30"), 30},
             {QStringLiteral("2147483647"), PublisherCommands::MaxGridRows}}) {
        TDispatcherItem item(200);
        // Added as text because "x" could not be passed as an integer.
        item.AddText(QStringLiteral("Count"), count);
        const auto message = PublisherCommands::Build(item);
        ASSERT_NE(message, nullptr);
        // The fallback of -1 keeps an absent pair distinguishable from a count of 0.
        EXPECT_EQ(message->GetInteger(QStringLiteral("RecordCount"), -1), expected) << count.toStdString();
        // The 3 covers "@MessageId", "Command" and "RecordCount". Each row adds 25 pairs even when
        // the item holds no cell values, so 30 rows give 753 pairs and 0 rows give 3.
        EXPECT_EQ(message->Count(), 3 + 25 * expected) << count.toStdString();
    }
}

// A null result is the regular answer for a code without a message, so callers of Build have to
// test for it. The loop carries on after a failure and prints the code concerned.
TEST(PublisherCommands, CodesWithoutAMessage)
{
    // 602 is the logo (a file, no message); the others belong to boards,
    // horns and announcers.
    for (int32_t code : {602, 202, 302, 305, 306, 401, 402, 403, 500, 501, 600, 604, 999})
        EXPECT_EQ(PublisherCommands::Build(TDispatcherItem(code)), nullptr) << code;
}

// This message is built straight from a name and a size, without a dispatcher item. The size is
// expected as plain digits with no grouping.
TEST(PublisherCommands, BinaryMetadataNamesFileAndSize)
{
    const auto message = PublisherCommands::BinaryMetadata(QStringLiteral("logo.gif"), 999999);
    EXPECT_EQ(PairTexts(*message),
              (QStringList{"Command=BINARY_METADATA", "FileName=logo.gif", "FileSize=999999"}));
}

} // namespace
