/*
 * Converts a count of milliseconds into clock texts and back and checks the results. The text
 * forms are compared once with literal texts and once with what FillPlaceholders builds from
 * separately computed parts, so an error common to all forms still shows against the literals. The
 * parsing tests start from a preset value to tell a written 0 from an untouched one, and the last
 * two tests take the cutting helpers alone. Each test builds its own objects, so their order does
 * not matter.
 */
#include "model/LapTime.h"

#include "common/Placeholders.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One value with the six texts it must give. The compact forms drop a leading part that is zero,
// the short forms also drop the padding of the first part: 62005 is "01:02.005" compact and
// "1:02.005" short.
struct TTextCase {
    uint32_t ms;
    const char *minSec;
    const char *minSecCompact;
    const char *hourMinSec;
    const char *hourMinSecCompact;
    const char *shortText;
    const char *shortHour;
};

// Hours are hours of the day and the minute forms drop them.
const TTextCase kTextCases[] = {
    {0, "00:00.000", "00.000", "00:00:00.000", "00:00.000", "0.000", "0:00.000"},
    {5007, "00:05.007", "05.007", "00:00:05.007", "00:05.007", "5.007", "0:05.007"},
    {59999, "00:59.999", "59.999", "00:00:59.999", "00:59.999", "59.999", "0:59.999"},
    {60000, "01:00.000", "01:00.000", "00:01:00.000", "01:00.000", "1:00.000", "1:00.000"},
    {62005, "01:02.005", "01:02.005", "00:01:02.005", "01:02.005", "1:02.005", "1:02.005"},
    {3723456, "02:03.456", "02:03.456", "01:02:03.456", "01:02:03.456", "2:03.456", "1:02:03.456"},
    {3600000, "00:00.000", "00.000", "01:00:00.000", "01:00:00.000", "0.000", "1:00:00.000"},
    {90061001, "01:01.001", "01:01.001", "01:01:01.001", "01:01:01.001", "1:01.001", "1:01:01.001"},
};

TEST(LapTimeTest, TextFormsSplitTheValueAsAClockTimeOfTheDay)
{
    for (const TTextCase &c : kTextCases) {
        SCOPED_TRACE(c.ms);
        const TQOR_LapTime time(c.ms);
        EXPECT_EQ(time.ToMinSecText(false), QLatin1String(c.minSec));
        EXPECT_EQ(time.ToMinSecText(true), QLatin1String(c.minSecCompact));
        EXPECT_EQ(time.ToHourMinSecText(false), QLatin1String(c.hourMinSec));
        EXPECT_EQ(time.ToHourMinSecText(true), QLatin1String(c.hourMinSecCompact));
        EXPECT_EQ(time.ToShortText(), QLatin1String(c.shortText));
        EXPECT_EQ(time.ToShortHourText(), QLatin1String(c.shortHour));
    }
}

// The text forms are written directly for speed; they must stay the very
// texts the placeholder forms give, at every carry between the parts.
TEST(LapTimeTest, TextFormsMatchTheirPlaceholderFormsAtEveryCarry)
{
    const uint32_t hour = 3600000;
    // The values sit on both sides of a carry: 59999 and 60000 for the minute, 599999 and 600000
    // for its second digit, 23 * hour + 3599999 and 24 * hour for the wrap of the day. The largest
    // value is 1193 hours, 2 minutes and 47.295 seconds, and 1193 % 24 makes it 17:02:47.295.
    const uint32_t edges[] = {0,           1,           9,           10,          99,         100,
                              999,         1000,        9999,        10000,       59999,      60000,
                              599999,      600000,      3599999,     hour,        10 * hour,  23 * hour + 3599999,
                              24 * hour,   25 * hour + 61001,         std::numeric_limits<uint32_t>::max() - 1,
                              std::numeric_limits<uint32_t>::max()};
    for (const uint32_t ms : edges) {
        SCOPED_TRACE(ms);
        const QVariant h = (ms / hour) % 24, m = (ms / 60000) % 60, s = (ms / 1000) % 60, z = ms % 1000;
        // Both flags look at the parts after the modulo, not at the whole value. Exactly 24 hours
        // therefore counts as having no hours, and 3600000 as having no minutes.
        const bool noHours = h.toUInt() == 0, noMinutes = m.toUInt() == 0;
        const TQOR_LapTime time(ms);
        EXPECT_EQ(time.ToMinSecText(false), FillPlaceholders(QStringLiteral("%.2d:%.2d.%.3d"), {m, s, z}));
        EXPECT_EQ(time.ToMinSecText(true), noMinutes ? FillPlaceholders(QStringLiteral("%.2d.%.3d"), {s, z})
                                                     : FillPlaceholders(QStringLiteral("%.2d:%.2d.%.3d"), {m, s, z}));
        EXPECT_EQ(time.ToHourMinSecText(false),
                  FillPlaceholders(QStringLiteral("%.2d:%.2d:%.2d.%.3d"), {h, m, s, z}));
        EXPECT_EQ(time.ToHourMinSecText(true),
                  noHours ? FillPlaceholders(QStringLiteral("%.2d:%.2d.%.3d"), {m, s, z})
                          : FillPlaceholders(QStringLiteral("%.2d:%.2d:%.2d.%.3d"), {h, m, s, z}));
        EXPECT_EQ(time.ToShortText(), noMinutes ? FillPlaceholders(QStringLiteral("%d.%.3d"), {s, z})
                                                : FillPlaceholders(QStringLiteral("%d:%.2d.%.3d"), {m, s, z}));
        // Unlike ToShortText, this form keeps a zero minute: 5007 gives "0:05.007" here and
        // "5.007" there.
        EXPECT_EQ(time.ToShortHourText(), noHours
                                              ? FillPlaceholders(QStringLiteral("%d:%.2d.%.3d"), {m, s, z})
                                              : FillPlaceholders(QStringLiteral("%d:%.2d:%.2d.%.3d"), {h, m, s, z}));
    }
}

TEST(LapTimeTest, SettersChainAndClearingGivesZero)
{
    TQOR_LapTime time;
    EXPECT_EQ(time.GetMilliseconds(), 0u);
    // The setter returns the object itself, so a text can be asked for in the same expression;
    // Clear does the same below.
    EXPECT_EQ(time.SetMilliseconds(1234).ToShortText(), QStringLiteral("1.234"));
    EXPECT_EQ(time.Clear().GetMilliseconds(), 0u);
    time.SetMilliseconds(99);
    time.Reset();
    EXPECT_EQ(time.GetMilliseconds(), 0u);
}

using TParse = bool (TQOR_LapTime::*)(const QString &);

// A pointer to the member function lets both parsers share one table.
struct TParseCase {
    TParse parse;
    const char *text;
    uint32_t ms;
};

TEST(LapTimeTest, TimeTextsReadPositionallyWithWholeMilliseconds)
{
    const TParse minutes = &TQOR_LapTime::ParseMinSecText;
    const TParse hours = &TQOR_LapTime::ParseHourMinSecText;
    const TParseCase cases[] = {
        {minutes, "1:02.5", 62005},       // the last part is whole milliseconds
        {minutes, "-:30.000", 30000},     // "-" counts 0
        {minutes, "02:03.456", 123456},
        {minutes, "1:02", 62000},
        {minutes, "5", 300000},           // the first part is always minutes
        {minutes, "", 0},
        {minutes, "abc", 0},
        {minutes, "1:x.250", 60250},      // an unreadable part counts 0, the others stay
        {minutes, "1:02.345.9", 62345},   // what follows the last part is ignored
        {minutes, "0:0.70000", 0},        // beyond 16 bits: unreadable, not wrapped to 4464
        {minutes, "1:-5.000", 60000},     // no signs
        {minutes, "1: 5.000", 60000},     // no blanks
        {minutes, "1000:00.000", 60000000},
        {hours, "1:02:03.456", 3723456},
        {hours, "0:01:02.5", 62005},
        {hours, "-:-:30.000", 30000},
        {hours, "02:03.456", 7200000},    // hours 2 and an unreadable minute part
        {hours, "1", 3600000},
        {hours, "", 0},
        {hours, "1193:02:47.295", 4294967295u},
    };
    for (const TParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        // 777 occurs in no expected result, so a text that should read as 0 proves that the parser
        // wrote the value.
        TQOR_LapTime time(777);
        // Unreadable parts are no failure: even "abc" returns true and gives 0.
        EXPECT_TRUE((time.*c.parse)(QString::fromLatin1(c.text)));
        EXPECT_EQ(time.GetMilliseconds(), c.ms);
    }
}

TEST(LapTimeTest, ATextBeyondTheRangeLeavesTheValueAndFails)
{
    TQOR_LapTime time(777);
    // One millisecond more than the largest 32-bit value: 1193 * 3600000 + 2 * 60000 + 47296 =
    // 4294967296. The sum must be checked before it is stored, or the value would wrap to 0.
    EXPECT_FALSE(time.ParseHourMinSecText(QStringLiteral("1193:02:47.296")));
    EXPECT_FALSE(time.ParseHourMinSecText(QStringLiteral("65535:0:0.0")));
    EXPECT_EQ(time.GetMilliseconds(), 777u);
    // The largest minute text fits.
    EXPECT_TRUE(time.ParseMinSecText(QStringLiteral("65535:65535.65535")));
    // The sum is 3997700535, below 4294967295, so with parts of at most 16 bits a minute text
    // cannot leave the range. The u suffixes keep the arithmetic unsigned, as the products do not
    // fit a signed 32-bit int.
    EXPECT_EQ(time.GetMilliseconds(), 65535u * 60000 + 65535u * 1000 + 65535u);
}

// CutToken shortens the text in place and returns the piece through its third argument. The
// default and the result false belong to an empty text; ":34" has an empty first piece but still
// counts as cut.
TEST(LapTimeTest, CuttingTakesThePartBeforeTheFirstSeparator)
{
    struct TCase {
        const char *text;
        const char *separator;
        bool cut;
        const char *token;
        const char *rest;
    };
    const TCase cases[] = {
        {"12:34:56", ":", true, "12", "34:56"},
        {"1234", ":", true, "1234", ""},
        {":34", ":", true, "", "34"},
        {"12:", ":", true, "12", ""},
        {"a--b--c", "--", true, "a", "b--c"},
        {"", ":", false, "fallback", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        QString token = QStringLiteral("before");
        EXPECT_EQ(TQOR_LapTime::CutToken(text, QString::fromLatin1(c.separator), token, QStringLiteral("fallback")),
                  c.cut);
        EXPECT_EQ(token, QLatin1String(c.token));
        EXPECT_EQ(text, QLatin1String(c.rest));
    }
}

// The piece is consumed even when it is no number: "x1.5" gives the default 9 and leaves "5",
// which keeps the later parts of a time text in their places. 65535 is the largest number read,
// and "007" is decimal 7.
TEST(LapTimeTest, NextNumberGivesTheDefaultForAnythingButAWholeNumber)
{
    struct TCase {
        const char *text;
        uint32_t number;
        const char *rest;
    };
    const TCase cases[] = {
        {"12.5", 12, "5"}, {"-.5", 9, "5"},    {"", 9, ""},        {"x1.5", 9, "5"},
        {"65535", 65535, ""}, {"65536", 9, ""}, {"+5.1", 9, "1"},   {"007", 7, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(TQOR_LapTime::NextNumber(text, QStringLiteral("."), 9), c.number);
        EXPECT_EQ(text, QLatin1String(c.rest));
    }
}

} // namespace
