// The final scheme: its values by final size, the letters of the levels, the
// chain of finals, the settings of the final heats, and its round trip.

#include "model/FinalLetters.h"
#include "model/FinalScheme.h"

#include "common/Routines.h"
#include "database/BaseObject.h"

#include "EngineFixture.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

namespace {

// Checks the rules by which a scheme of finals answers from its settings. A test sets values on
// the fixture's scheme and asks for a final size: 1, 2 and 4 have values of their own, 8 up to the
// last own size share a fourth, and larger levels take the fifth, mixed one. The last own size
// therefore has to be set before a value is read. On the same settings rest the letters of the
// levels, the chain from one final to the next and the extended settings, which go by letter
// instead of size. The last test sends a scheme through the database and back. Two plain tests
// cover the letter and caption functions, which need no scheme.
class FinalSchemeTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base goes first, because the scheme is built on the engine that the base fixture
        // provides.
        TEngineFixture::SetUp();
        scheme_ = std::make_unique<TQOR_F_Scheme>(*engine_);
    }

    // Distinct values per size class: main 11, half 12, quarter 14, own 18,
    // mixed 19.
    void DistinctClassValues()
    {
        // The lists run main, half, quarter, own, mixed. With the same five numbers in each list,
        // a result tells by itself which class it was read from.
        scheme_->SetMaxLapCounts({11, 12, 14, 18, 19});
        scheme_->SetHeatCounts({11, 12, 14, 18, 19});
        scheme_->SetDirectEntries({11, 12, 14, 18, 19});
        scheme_->SetRaceTimes({DurationFromSeconds(11), DurationFromSeconds(12), DurationFromSeconds(14),
                               DurationFromSeconds(18), DurationFromSeconds(19)});
    }

    // Empty until SetUp has run. gtest makes a new fixture object for each test, so settings do
    // not carry over from one test to the next.
    std::unique_ptr<TQOR_F_Scheme> scheme_;
};

TEST(FinalLetters, IndexesCodesAndTexts)
{
    struct Case {
        // An int rather than a uint8_t, because a failure message would print a uint8_t as a
        // character. The calls narrow it again.
        int index;
        const char *letter;
        uint8_t code;
    };
    // The code is 65 plus the index, so 25 gives 90. From 26 on there is no letter: the text is a
    // dash and the code 0. 255 loses its top bit, becomes 127 and ends at the dash too.
    const Case cases[] = {{0, "A", 65}, {1, "B", 66}, {25, "Z", 90}, {26, "-", 0}, {127, "-", 0}, {255, "-", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(GetFinalLetter(uint8_t(c.index)), QString::fromLatin1(c.letter)) << c.index;
        EXPECT_EQ(IndexToLetterCode(uint8_t(c.index)), c.code) << c.index;
    }
    // Only the low seven bits of an index name its letter.
    EXPECT_EQ(GetFinalLetter(128), QStringLiteral("A"));
    // 153 less 128 leaves 25, which is "Z".
    EXPECT_EQ(GetFinalLetter(153), QStringLiteral("Z"));

    // Anything but one capital from A to Z parses to 26, one past "Z". GetFinalLetter turns 26
    // into a dash, so unreadable text ends as "no letter" and not as a wrong one.
    const std::pair<const char *, uint8_t> parsed[] = {{"A", 0}, {"Z", 25}, {"a", 26}, {"-", 26}, {"", 26}, {"AB", 26}};
    for (const auto &[text, index] : parsed)
        EXPECT_EQ(ParseFinalLetter(QString::fromLatin1(text)), index) << text;
    // This character is U+0141, whose low byte is 65. Cutting it to eight bits before the range
    // check would read it as "A".
    EXPECT_EQ(ParseFinalLetter(QStringLiteral("Ł")), 26);

    // 64 and 91 lie just outside the range on either side, and 97 is the lower-case "a". All of
    // them give 26, as unreadable text does.
    const std::pair<uint8_t, uint8_t> codes[] = {{65, 0}, {90, 25}, {64, 26}, {91, 26}, {97, 26}, {0, 26}};
    for (const auto &[code, index] : codes)
        EXPECT_EQ(LetterCodeToIndex(code), index) << int(code);
}

TEST(FinalLevelCaption, PowersOfTwoCarryTheirFraction)
{
    // The word in the caption is looked up by its text number, so the test supplies that one text
    // itself.
    const TMapTexts texts({{12374, QStringLiteral("Final")}});
    // 0 and 1 carry no fraction. 65536 is the largest level with a caption: 131072 is a power of
    // two as well and still gives a dash, like 3 and 6, which are none.
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "Final"}, {1, "Final"}, {2, "1/2 Final"}, {4, "1/4 Final"}, {1024, "1/1024 Final"},
        {65536, "1/65536 Final"}, {3, "-"}, {6, "-"}, {131072, "-"}, {0xFFFFFFFFu, "-"}};
    for (const auto &[level, caption] : cases)
        EXPECT_EQ(GetFinalLevelCaption(level, texts), QString::fromLatin1(caption)) << level;
}

TEST_F(FinalSchemeTest, ANewSchemeStoresItsDefaults)
{
    // The millisecond of slack lets a moment pass that comes back slightly early from its trip
    // through a day number.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    // A scheme of its own, because the fixture's one was made in SetUp, before the lower bound was
    // taken.
    TQOR_F_Scheme scheme(*engine_);
    const uint32_t key = scheme.Insert();
    struct Case {
        const char *column;
        const char *value;
    };
    // Values compare as the text that Stored returns, so a letter is expected as "A" and not as
    // its index 0.
    const Case cases[] = {
        {"f_nrofmaxdrin", "10"},         {"f_nrofdirectdrinA", "4"},     {"f_nrofdirectdrinmix", "7"},
        {"f_groupnrfinalA", "A"},        {"f_groupnrfinal2", "B"},       {"f_groupnrfinalmix", "B"},
        {"f_nroffinal4", "1"},           {"f_nrofcountedfinalmix", "1"}, {"f_nrofmaxlaps8andff", "60"},
        {"f_moveupinA", "2"},            {"f_moveupin8andff", "3"},      {"f_moveupbetterinA", "2"},
        {"f_moveupbetterin2", "0"},      {"f_abcmixgroups", "C"},        {"f_p_incr", "0"},
        {"f_pdelta5f", "1"},             {"fe_nrofdrmaxin", "10"},       {"fe_untilmixfinal", "A"},
        {"fe_nroffinaldrivers", "10"},   {"fe_nrofmaxfinallapsmix", "60"}, {"fe_nroffinal", "0"},
        {"fm_startwith2", ""},           {"f_trainingfinalA", "0"},      {"locked", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Stored(QStringLiteral("f_scheme"), key, QString::fromLatin1(c.column)), QString::fromLatin1(c.value))
            << c.column;
    struct Duration {
        const char *column;
        int seconds;
    };
    // These columns hold numbers that are turned back into seconds before comparing, so the check
    // does not hang on how a fraction is written. The expected times are in seconds: 2700 is 45
    // minutes.
    const Duration durations[] = {{"f_racetimeA", 2700},        {"f_racetime2", 1800},   {"f_racetime4", 1200},
                                  {"f_racetime8andff", 900},    {"f_racetimemix", 900},  {"f_racetimeagegroup", 1200},
                                  {"f_trainingtime", 600},      {"f_aftertime", 0},      {"fe_trainingtime", 600},
                                  {"fe_aftertime", 0}};
    for (const Duration &d : durations) {
        EXPECT_EQ(DateTimeToSeconds(Stored(QStringLiteral("f_scheme"), key, QString::fromLatin1(d.column)).toDouble()),
                  d.seconds)
            << d.column;
    }
    // The race times of the final heats start as the moment the scheme was made.
    for (const char *column : {"fe_racetimefinal", "fe_racetimemix", "rm_racetime2"}) {
        const QDateTime stored =
            DayNumberToDateTime(Stored(QStringLiteral("f_scheme"), key, QString::fromLatin1(column)).toDouble());
        EXPECT_GE(stored, before) << column;
        EXPECT_LE(stored, QDateTime::currentDateTime()) << column;
    }
}

TEST_F(FinalSchemeTest, TheLastOwnSizeComesFromItsCode)
{
    // Code n stands for 8 doubled n times: 5 gives 8 * 32 = 256, and 13 gives 65536. Codes outside
    // that range, such as 255 and -1, also give 65536, so a bad code widens the own class to its
    // limit instead of emptying it.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 8},       {1, 16},      {5, 256},      {12, 32768},
                                                  {13, 65536},  {255, 65536}, {-1, 65536}};
    for (const auto &[code, size] : cases) {
        scheme_->SetUntilWhichFinal(code);
        EXPECT_EQ(scheme_->GetLastOwnFinalSize(), size) << code;
    }
}

// Sizes above the last own size take the mixed value; 1, 2 and 4 their own
// class; other sizes follow each accessor's rule.
TEST_F(FinalSchemeTest, ValuesBySizeClass)
{
    DistinctClassValues();
    struct Case {
        // The code handed to SetUntilWhichFinal, not a size: 0 means that 8 is the last own size,
        // 1 means 16.
        int32_t until;
        uint32_t size;
        uint16_t maxLaps;
        uint8_t heats;
        uint8_t direct;
        int raceTime;
    };
    // With code 0 the last own size is 8, so 8 takes the own value 18 and 16 the mixed value 19.
    // Code 1 moves the border to 16, and 32 becomes the first mixed size. Code 255 puts it at
    // 65536, which makes 1024 an own size.
    const Case cases[] = {
        {0, 1, 11, 11, 11, 11},     {0, 2, 12, 12, 12, 12},     {0, 4, 14, 14, 14, 14},
        {0, 8, 18, 18, 18, 18},     {0, 16, 19, 19, 19, 19},    {0, 65536, 19, 19, 19, 19},
        {1, 16, 18, 18, 18, 18},    {1, 32, 19, 19, 19, 19},    {13, 65536, 18, 18, 18, 18},
        {255, 1024, 18, 18, 18, 18}, {12, 32768, 18, 18, 18, 18}, {12, 65536, 19, 19, 19, 19},
        // Sizes that are no level: laps and race time as own, heats 1, no
        // direct qualifiers.
        {0, 3, 18, 1, 0, 18},       {0, 0, 18, 1, 0, 18},       {0, 6, 18, 1, 0, 18},
    };
    for (const Case &c : cases) {
        // The border is set anew for each row, since it decides which of the values stored above a
        // size reads.
        scheme_->SetUntilWhichFinal(c.until);
        SCOPED_TRACE(testing::Message() << "until " << c.until << " size " << c.size);
        EXPECT_EQ(scheme_->GetMaxLaps(c.size), c.maxLaps);
        EXPECT_EQ(scheme_->GetFinalCount(c.size), c.heats);
        EXPECT_EQ(scheme_->GetDirectEntryCount(c.size), c.direct);
        // The false asks for the ordinary final. For size 1 a true could lead to the separate
        // age-group time, depending on the mode.
        EXPECT_EQ(DurationSeconds(scheme_->GetRaceTime(c.size, false)), c.raceTime);
    }
}

TEST_F(FinalSchemeTest, CountsAreTakenByTheirLowEightBits)
{
    // The setters accept wider numbers than the getters return: 300 - 256 = 44 and 260 - 256 = 4.
    // A count above 255 is not rejected but wraps.
    scheme_->SetHeatCounts({300, 1, 1, 1, 1});
    scheme_->SetDirectEntries({260, 7, 7, 7, 7});
    EXPECT_EQ(scheme_->GetFinalCount(1), 44);
    EXPECT_EQ(scheme_->GetDirectEntryCount(1), 4);
}

TEST_F(FinalSchemeTest, TheMainFinalsRaceTimeAndWarmUpFollowTheAgeGroupMode)
{
    scheme_->SetRaceTimes({DurationFromSeconds(2700), DurationFromSeconds(1800), DurationFromSeconds(1200),
                           DurationFromSeconds(900), DurationFromSeconds(900)});
    scheme_->SetRaceTimeAgeGroup(DurationFromSeconds(1500));
    // The main flag is on and the age-group flag below is off, so the warm-up shows which of the
    // two was read, just as 2700 and 1500 do for the race time.
    scheme_->SetTrainingFlags({true, false, true, false, true});
    scheme_->SetTrainingFinalAgeGroup(false);
    struct Case {
        uint8_t mode;
        bool ageFlag;
        int raceTime;
        bool warmUp;
    };
    // Mode 0 ignores the age flag. Mode 1 lets it choose between the main and the age-group
    // settings. Mode 2 gives no race time and no warm-up for size 1, whatever the flag says.
    const Case cases[] = {{0, false, 2700, true}, {0, true, 2700, true}, {1, false, 2700, true},
                          {1, true, 1500, false}, {2, false, 0, false},  {2, true, 0, false}};
    for (const Case &c : cases) {
        scheme_->SetFinalByAgeMode(c.mode);
        EXPECT_EQ(DurationSeconds(scheme_->GetRaceTime(1, c.ageFlag)), c.raceTime) << int(c.mode) << c.ageFlag;
        EXPECT_EQ(scheme_->GetTrainingFlag(1, c.ageFlag), c.warmUp) << int(c.mode) << c.ageFlag;
    }
    // Other sizes ignore the mode.
    EXPECT_EQ(DurationSeconds(scheme_->GetRaceTime(2, true)), 1800);
    // The loop leaves mode 2 set, under which size 1 has no warm-up. These sizes still answer from
    // their own flags: 4 reads the quarter flag, 8 the own one and 16 the mixed one.
    EXPECT_FALSE(scheme_->GetTrainingFlag(2, false));
    EXPECT_TRUE(scheme_->GetTrainingFlag(4, false));
    EXPECT_FALSE(scheme_->GetTrainingFlag(8, false));
    EXPECT_TRUE(scheme_->GetTrainingFlag(16, false));
    EXPECT_FALSE(scheme_->GetTrainingFlag(3, false));
}

TEST_F(FinalSchemeTest, StruckAndCountedHeats)
{
    scheme_->SetHeatCounts({1, 3, 1, 4, 2});
    scheme_->SetCountedHeatCounts({2, 2, 1, 3, 2});
    struct Case {
        uint32_t size;
        // Kind 1 asks for the counted heats. The other values tried, 7 and -1 among them, ask for
        // the struck ones, which are heats less counted heats.
        int kind;
        uint8_t result;
    };
    // Size 2 has three heats with two counted, so one is struck. Size 1 has one heat with two
    // counted, and 1 - 2 wraps to 255: more counted heats than heats show up as a huge number and
    // not as zero. Sizes that are no level give 1 for both kinds.
    const Case cases[] = {
        {1, 0, 255}, // one heat, two counted: 8-bit arithmetic
        {1, 1, 2},   {2, 0, 1}, {2, 1, 2}, {2, 7, 1}, {2, -1, 1}, {8, 2, 1}, {4, 0, 0}, {8, 0, 1}, {8, 1, 3}, {16, 0, 0},
        {3, 0, 1},   {3, 1, 1}, {0, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheme_->GetCountedFinalInfo(c.size, c.kind), c.result) << c.size << " kind " << c.kind;
}

TEST_F(FinalSchemeTest, MoveUpsLeaveAFinalForTheLevelAbove)
{
    // The four values belong to half, quarter, own and mixed. The main final has none, because no
    // level lies above it to move up to.
    scheme_->SetMoveUps({2, 3, 4, 5});
    scheme_->SetMoveUpsBetter({6, 7, 8, 9});
    struct Case {
        int32_t until;
        uint32_t size;
        uint8_t moveUp;
        uint8_t better;
    };
    // The border between own and mixed works as for the other values: with code 1, size 16 moves
    // up 4 and size 32 moves up 5. Sizes 0 and 3 give 0 here, although their laps and race time
    // fall back to the own class.
    const Case cases[] = {{0, 1, 0, 0},  {0, 2, 2, 6},   {0, 4, 3, 7},     {0, 8, 4, 8},  {0, 16, 5, 9},
                          {1, 16, 4, 8}, {1, 32, 5, 9},  {13, 65536, 4, 8}, {0, 3, 0, 0}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        scheme_->SetUntilWhichFinal(c.until);
        EXPECT_EQ(scheme_->GetMoveUpCount(c.size), c.moveUp) << c.until << " " << c.size;
        EXPECT_EQ(scheme_->GetMoveUpBetterCount(c.size), c.better) << c.until << " " << c.size;
    }
}

TEST_F(FinalSchemeTest, ModesFromTheirStoredCodes)
{
    // Codes 1 and 2 trade places: code 1 becomes mode 2 and code 2 becomes mode 1. Keep the two
    // apart, since SetFinalModeCode takes the code while GetFinalMode returns the mode. Unknown
    // codes fall back to mode 0.
    const std::pair<uint8_t, uint8_t> finalModes[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {255, 0}};
    for (const auto &[code, mode] : finalModes) {
        scheme_->SetFinalModeCode(code);
        EXPECT_EQ(scheme_->GetFinalMode(), mode) << int(code);
    }
    // An unknown start code gives rsNone, unlike the final and end modes, whose unknown codes fall
    // back to 0, a regular mode.
    const std::pair<uint8_t, TRaceStart> startModes[] = {{0, TRaceStart::rsSingleStart},
                                                         {1, TRaceStart::rsGroupStart},
                                                         {2, TRaceStart::rsDelayStart},
                                                         {3, TRaceStart::rsIntervalStart},
                                                         {4, TRaceStart::rsNone},
                                                         {9, TRaceStart::rsNone}};
    for (const auto &[code, mode] : startModes) {
        scheme_->SetStartModeCode(code);
        EXPECT_EQ(scheme_->GetStartMode(), mode) << int(code);
    }
    const std::pair<uint8_t, uint8_t> endModes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    for (const auto &[code, mode] : endModes) {
        scheme_->SetEndModeCode(code);
        EXPECT_EQ(scheme_->GetEndMode(), mode) << int(code);
    }
    // 75 seconds is more than a minute, so a getter that returned just the seconds part of the
    // time would give 15.
    scheme_->SetAfterTime(DurationFromSeconds(75));
    EXPECT_EQ(scheme_->GetAfterTimeSeconds(), 75);
}

TEST_F(FinalSchemeTest, LettersOfTheLevels)
{
    // The defaults "A", "B", "B", "B", "B".
    EXPECT_EQ(scheme_->GetFirstFinalSize(), 1u);
    struct Case {
        uint32_t size;
        // 0 asks for the letter set in the scheme. 1 gives "A" for the main final whatever its
        // letter is, and leaves the size 4 tried here at its own letter.
        int ageFlag;
        // Form 0 returns the letter's number counted from 1, form 1 its character code. Form 2
        // gives 0, the same answer as for a missing letter.
        int form;
        uint8_t result;
    };
    // The main letter "A" gives 1 in form 0 and 65 in form 1. Size 16 lies above the default last
    // own size 8 and reads the mixed letter "B", number 2. Sizes 0 and 3 are no level and have no
    // letter.
    const Case defaults[] = {
        {1, 0, 0, 1}, {1, 0, 1, 'A'}, {2, 0, 0, 2}, {2, 0, 1, 'B'}, {4, 1, 1, 'B'}, {16, 0, 0, 2},
        {1, 1, 0, 1}, {1, 1, 1, 'A'}, {1, 2, 1, 0}, {2, 0, 2, 0},   {3, 0, 1, 0},   {0, 0, 1, 0},
    };
    for (const Case &c : defaults) {
        EXPECT_EQ(scheme_->GetGroupLetter(c.size, c.ageFlag, c.form), c.result)
            << c.size << " age " << c.ageFlag << " form " << c.form;
    }

    // No final on a level, or no letter at all: 0, never a failure.
    scheme_->SetLetters({QStringLiteral("-"), QStringLiteral("C"), QString(), QStringLiteral("D"), QStringLiteral("-")});
    // The main level has only a dash, so the search passes on to the half finals and their "C".
    EXPECT_EQ(scheme_->GetFirstFinalSize(), 2u);
    EXPECT_EQ(scheme_->GetGroupLetter(1, 0, 1), 0);
    // The age-group form of the main final keeps its "A" even though the main level itself has no
    // letter.
    EXPECT_EQ(scheme_->GetGroupLetter(1, 1, 1), 'A');
    EXPECT_EQ(scheme_->GetGroupLetter(2, 0, 0), 3);
    // The quarter letter is an empty text, which counts as no final just as a dash does.
    EXPECT_EQ(scheme_->GetGroupLetter(4, 0, 0), 0);
    EXPECT_EQ(scheme_->GetGroupLetter(4, 0, 1), 0);
    EXPECT_EQ(scheme_->GetGroupLetterCode(8, 1), 'D');
    EXPECT_EQ(scheme_->GetGroupLetterCode(16, 1), 0);

    scheme_->SetLetters({QStringLiteral("-"), QStringLiteral("-"), QString(), QStringLiteral("-"), QStringLiteral("-")});
    // With no letter on any level the answer is still 1, so a result of 1 does not prove that a
    // main final exists.
    EXPECT_EQ(scheme_->GetFirstFinalSize(), 1u);
    scheme_->SetLetters({QStringLiteral("-"), QStringLiteral("-"), QString(), QStringLiteral("-"), QStringLiteral("E")});
    // 16 is the first size above the last own size 8, and so the first one that reads the mixed
    // letter.
    EXPECT_EQ(scheme_->GetFirstFinalSize(), 16u);
}

// Levels: main "A", 1/2 "C", 1/4 "B", own (8) "D", mixed "B"; last own size 8.
TEST_F(FinalSchemeTest, TheChainOfFinals)
{
    scheme_->SetLetters(
        {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("D"), QStringLiteral("B")});
    struct Case {
        uint8_t startWithA;
        uint32_t size;
        // An index counted from 0, so the "C" of the half finals is 2 here, while GetGroupLetter
        // in form 0 would call it 3.
        uint8_t letter;
        uint32_t nextSize;
        uint8_t nextLetter;
    };
    // From A to Z, the half final with index 0 leads to size 4, whose last letter "B" is index 1.
    // From Z to A, index 2 is the last half final and leads to size 4 with index 0; index 3,
    // beyond the last letter, moves on as well. Sizes double up to 65536, after which comes 65537,
    // one past the largest level.
    const Case cases[] = {
        // From A to Z: group A moves to the next level's last letter, the
        // others step back one letter on their level.
        {0, 1, 0, 2, 2},
        {0, 2, 2, 2, 1},
        {0, 2, 1, 2, 0},
        {0, 2, 0, 4, 1},
        {0, 4, 0, 8, 3},
        {0, 8, 0, 16, 1},
        {0, 32768, 0, 65536, 1},
        {0, 65536, 0, 65537, 1},
        // From Z to A: the level's last letter moves on to "A" of the next.
        {1, 2, 0, 2, 1},
        {1, 2, 1, 2, 2},
        {1, 2, 2, 4, 0},
        {1, 2, 3, 4, 0},
        {1, 1, 0, 2, 0},
        {1, 65536, 1, 65537, 0},
        // Any other order ends the chain.
        {2, 2, 0, 0, 0},
        {9, 4, 1, 0, 0},
    };
    for (const Case &c : cases) {
        scheme_->SetStartWithA(c.startWithA);
        SCOPED_TRACE(testing::Message() << "order " << int(c.startWithA) << " size " << c.size << " letter "
                                        << int(c.letter));
        // The two results form a pair: the letter belongs to the size returned beside it. When the
        // size is 0 the chain has ended, and a letter of 0 then does not mean final "A".
        EXPECT_EQ(scheme_->GetNextFinalSize(c.size, c.letter), c.nextSize);
        EXPECT_EQ(scheme_->GetNextGroupLetter(c.size, c.letter), c.nextLetter);
    }
}

// Final heats: groups up to the last final letter are finals, later ones mix
// finals. An empty last final letter counts as "A" and is never indexed.
TEST_F(FinalSchemeTest, FinalHeatsTakeTheMixSettingsAfterTheLastFinalLetter)
{
    // In these setters the final's value comes first and the mix value second. Each pair differs,
    // so every getter below shows which side it took.
    scheme_->SetExtTrainingFlags(false, true);
    scheme_->SetExtRaceTimes(DurationFromSeconds(600), DurationFromSeconds(300));
    scheme_->SetExtMaxLaps(40, 20);
    // GetExtFinalCount returns the first number of each pair: 3 heats for a final, 2 for a mix
    // final.
    scheme_->SetExtFinalHeats(3, 2);
    scheme_->SetExtMixHeats(2, 1);
    struct Case {
        const char *untilMixFinal;
        uint8_t letter;
        bool mix;
        bool warmUp;
    };
    // With "C" as the last final letter, index 2 is still a final and 3 the first mix final. A
    // dash makes even index 0 a mix final, unlike the empty text. Index 26, which is no letter,
    // takes the final settings whatever the last letter is.
    const Case cases[] = {
        {"A", 0, false, false}, {"A", 1, true, true},   {"C", 2, false, false}, {"C", 3, true, true},
        {"Z", 25, false, false}, {"Z", 26, false, false}, {"", 0, false, false},  {"", 1, true, true},
        {"CD", 3, true, true},  {"-", 0, true, true},   {"A", 26, false, false},
    };
    for (const Case &c : cases) {
        scheme_->SetUntilMixFinal(QString::fromLatin1(c.untilMixFinal));
        SCOPED_TRACE(testing::Message() << '"' << c.untilMixFinal << "\" letter " << int(c.letter));
        EXPECT_EQ(scheme_->GetExtTrainingFlag(c.letter), c.warmUp);
        EXPECT_EQ(DurationSeconds(scheme_->GetExtRaceTime(c.letter)), c.mix ? 300 : 600);
        EXPECT_EQ(scheme_->GetExtMaxLaps(c.letter), c.mix ? 20 : 40);
        EXPECT_EQ(scheme_->GetExtFinalCount(c.letter), c.mix ? 2u : 3u);
    }
    EXPECT_EQ(scheme_->GetExtMaxFinalCount(), 3);
    scheme_->SetExtMixHeats(260, 1);
    // The largest count is taken over finals and mix finals and fits eight bits: 260 comes out as
    // 4, which is above the 3 heats of the finals.
    EXPECT_EQ(scheme_->GetExtMaxFinalCount(), 4);
}

TEST_F(FinalSchemeTest, AWarmUpHeatByFinalMode)
{
    // The main flag is on and the extended final flag off, so for size 1 the result tells which
    // set of settings the mode consulted.
    scheme_->SetTrainingFlags({true, false, false, false, false});
    scheme_->SetExtTrainingFlags(false, true);
    scheme_->SetUntilMixFinal(QStringLiteral("A"));
    struct Case {
        uint8_t modeCode;
        uint32_t size;
        uint8_t flag;
        bool warmUp;
    };
    // The first number is the stored code, so code 1 is the mode of the final heats and code 2 the
    // ABC mix. In final heats index 0 is still a final and has no warm-up, while index 1 comes
    // after "A" and takes the mix flag.
    const Case cases[] = {
        {0, 1, 0, true}, {0, 2, 0, false}, {2, 1, 0, true},   // subfinals, ABC mix: the size's flag
        {1, 1, 0, false}, {1, 1, 1, true},                   // final heats: the flag is the letter
        {3, 1, 0, false}, {7, 1, 0, true},                   // no finals; an unknown code is mode 0
    };
    for (const Case &c : cases) {
        scheme_->SetFinalModeCode(c.modeCode);
        EXPECT_EQ(scheme_->HasTrainingHeat(c.size, c.flag), c.warmUp)
            << int(c.modeCode) << " size " << c.size << " flag " << int(c.flag);
    }
}

TEST_F(FinalSchemeTest, ARoundTripKeepsEverySettingAndWritesNoAuditLine)
{
    TQOR_F_Scheme &scheme = *scheme_;
    scheme.SetRuleId(3);
    scheme.SetFinalModeCode(2);
    // Code 2 stands for 8 * 4 = 32, the last own size expected after loading.
    scheme.SetUntilWhichFinal(2);
    scheme.SetLetters(
        {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("-"), QStringLiteral("D"), QStringLiteral("E")});
    scheme.SetRaceTimes({DurationFromSeconds(100), DurationFromSeconds(200), DurationFromSeconds(300),
                         DurationFromSeconds(400), DurationFromSeconds(500)});
    scheme.SetHeatCounts({2, 3, 4, 5, 6});
    scheme.SetCountedHeatCounts({1, 2, 3, 4, 5});
    scheme.SetMaxLapCounts({10, 20, 30, 40, 50});
    scheme.SetTrainingFlags({true, false, true, false, true});
    scheme.SetDirectEntries({5, 6, 7, 8, 9});
    scheme.SetMoveUps({1, 2, 3, 4});
    scheme.SetMoveUpsBetter({4, 3, 2, 1});
    scheme.SetStartWithA(1);
    scheme.SetUntilMixFinal(QStringLiteral("C"));
    scheme.SetExtRaceTimes(DurationFromSeconds(420), DurationFromSeconds(360));
    // More than one letter, with a space and a percent sign, to show that the text comes back
    // unchanged.
    scheme.SetAbcMixGroups(QStringLiteral("CD 100%"));
    scheme.SetExtMixPointsSchemeId(17);
    const uint32_t key = scheme.Insert();

    // Loading by key builds a second object, so the getters below answer from the stored row and
    // not from the scheme that wrote it.
    auto loaded = LoadEntities<TQOR_F_Scheme>(*engine_, QStringLiteral("key = ?1"), {key});
    ASSERT_EQ(loaded.size(), 1u);
    const TQOR_F_Scheme &copy = *loaded[0];
    EXPECT_EQ(copy.GetRuleId(), 3u);
    // Code 2 was stored, and it reads back as mode 1.
    EXPECT_EQ(copy.GetFinalMode(), 1);
    EXPECT_EQ(copy.GetLastOwnFinalSize(), 32u);
    EXPECT_EQ(copy.GetLetters(), scheme.GetLetters());
    EXPECT_EQ(copy.GetRaceTimes(), scheme.GetRaceTimes());
    EXPECT_EQ(copy.GetHeatCounts(), scheme.GetHeatCounts());
    EXPECT_EQ(copy.GetCountedHeatCounts(), scheme.GetCountedHeatCounts());
    EXPECT_EQ(copy.GetMaxLapCounts(), scheme.GetMaxLapCounts());
    EXPECT_EQ(copy.GetTrainingFlags(), scheme.GetTrainingFlags());
    EXPECT_EQ(copy.GetDirectEntries(), scheme.GetDirectEntries());
    EXPECT_EQ(copy.GetMoveUps(), scheme.GetMoveUps());
    EXPECT_EQ(copy.GetMoveUpsBetter(), scheme.GetMoveUpsBetter());
    EXPECT_EQ(copy.GetUntilMixFinal(), QStringLiteral("C"));
    EXPECT_EQ(copy.GetExtRaceTime(0), scheme.GetExtRaceTime(0));
    // Index 5 lies after the last final letter "C", so this reads the mix time of 360 seconds,
    // while index 0 above reads the 420 of the finals.
    EXPECT_EQ(copy.GetExtRaceTime(5), scheme.GetExtRaceTime(5));
    EXPECT_EQ(copy.GetAbcMixGroups(), QStringLiteral("CD 100%"));
    EXPECT_EQ(copy.GetExtMixPointsSchemeId(), 17u);
    // This also shows that the order from Z to A was stored: index 2 is the last half final, "C",
    // so the chain moves on to size 4. In the other order it would stay on size 2.
    EXPECT_EQ(copy.GetNextFinalSize(2, 2), 4u);

    // A copy carries every setting, a later change of the original none.
    TQOR_F_Scheme assigned(*engine_);
    assigned.AssignFrom(copy);
    // The key stays behind, so the copy does not stand for the row of the scheme it was taken
    // from.
    EXPECT_EQ(assigned.GetKey(), 0u);
    EXPECT_EQ(assigned.GetLetters(), scheme.GetLetters());
    EXPECT_EQ(assigned.GetRaceTimes(), scheme.GetRaceTimes());
    EXPECT_EQ(assigned.GetExtRaceTime(0), scheme.GetExtRaceTime(0));

    loaded[0]->SetLetters({QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                           QStringLiteral("-")});
    ASSERT_TRUE(loaded[0]->Update());
    EXPECT_EQ(Stored(QStringLiteral("f_scheme"), key, QStringLiteral("f_groupnrfinalA")), QStringLiteral("B"));
    // A dash is stored as it is and not as an empty text.
    EXPECT_EQ(Stored(QStringLiteral("f_scheme"), key, QStringLiteral("f_groupnrfinal8andff")), QStringLiteral("-"));
    ASSERT_TRUE(loaded[0]->Delete());
    // Checked last, so that it covers the insert, the update and the delete together.
    EXPECT_TRUE(LoadEntities<TEventLog>(*engine_).empty());
}

} // namespace
