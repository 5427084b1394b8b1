// Day numbers (days since 30 December 1899, the fraction the local time of
// day) against local date-times, in several time zones: the conversion gives
// the same dates, times of day, validity and moments as building the values
// as Qt::LocalTime did, for dates before 1899-12-30, fractions near midnight,
// leap days, far years and the days on which summer time begins and ends.

#include "common/Clock.h"
#include "common/Routines.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace {

constexpr int64_t kMsPerDay = 86400000;

// The process's time zone set to one zone while the guard lives.
class TZoneGuard {
public:
    explicit TZoneGuard(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), previous_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TZoneGuard()
    {
        if (had_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    TZoneGuard(const TZoneGuard &) = delete;
    TZoneGuard &operator=(const TZoneGuard &) = delete;

private:
    bool had_;
    QByteArray previous_;
};

// How a day number became a date-time before: the same split into days and
// milliseconds, the value built as Qt::LocalTime.
QDateTime LocalTimeOf(double dayNumber)
{
    if (!std::isfinite(dayNumber) || std::fabs(dayNumber) > 2958466.0)
        return {};
    const int64_t ms = std::llround(std::fabs(dayNumber) * double(kMsPerDay));
    const int64_t days = ms / kMsPerDay;
    return QDateTime(QDate(1899, 12, 30).addDays(dayNumber < 0 ? -days : days),
                     QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)));
}

std::string Describe(const QDateTime &value)
{
    return (value.date().toString(Qt::ISODate) + u' ' + value.time().toString(QStringLiteral("HH:mm:ss.zzz"))
            + (value.isValid() ? QString() : QStringLiteral(" (invalid)")))
        .toStdString();
}

// Both values are the same local date-time: same date, time of day and
// validity, and, when valid, the same moment. Where the clock is set back,
// an hour of local times happens twice; which of the two moments the C
// library picked for such a time depended on what it was asked before, so
// there either moment will do, as long as it reads as the same local time.
::testing::AssertionResult SameLocalTime(const QDateTime &expected, const QDateTime &actual)
{
    if (actual.date() != expected.date() || actual.time() != expected.time() || actual.isValid() != expected.isValid())
        return ::testing::AssertionFailure() << Describe(actual) << " in place of " << Describe(expected);
    if (!expected.isValid() || actual.toMSecsSinceEpoch() == expected.toMSecsSinceEpoch())
        return ::testing::AssertionSuccess();
    const QDateTime reread = QDateTime::fromMSecsSinceEpoch(actual.toMSecsSinceEpoch());
    if (reread.date() == expected.date() && reread.time() == expected.time())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(actual) << " is the moment " << actual.toMSecsSinceEpoch()
                                         << " in place of " << expected.toMSecsSinceEpoch();
}

// The zones the cases run in; one the system lacks is skipped.
const char *const kZones[] = {"UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney", "Pacific/Apia"};

class DayNumberZones : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        const QString zone = QString::fromLatin1(GetParam());
        if (zone != u"UTC" && !QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + zone))
            GTEST_SKIP() << "no zone file for " << GetParam();
        guard_.emplace(GetParam());
    }
    void TearDown() override { guard_.reset(); }

private:
    std::optional<TZoneGuard> guard_;
};

// 86399999 ms: the last millisecond of a day.
constexpr double kLastMs = 86399999.0 / 86400000.0;

const struct {
    double day;
    QDate date;
    QTime time;
    bool canonical; // the day number that the date-time gives back
} kCases[] = {
    {0.0, {1899, 12, 30}, {0, 0}, true},
    {1.25, {1899, 12, 31}, {6, 0}, true},
    {-1.25, {1899, 12, 29}, {6, 0}, true},
    {-2.0, {1899, 12, 28}, {0, 0}, true},
    {-36522.25, {1800, 1, 1}, {6, 0}, true},
    // A negative value with a fraction below one day keeps the zero date.
    {-0.5, {1899, 12, 30}, {12, 0}, false},
    // Near midnight: a hair below it rounds to the next day's 00:00, the last
    // millisecond stays on its day, on both sides of the zero date.
    {45351.0 + kLastMs, {2024, 2, 29}, QTime(23, 59, 59, 999), true},
    {45352.0 - 1e-10, {2024, 3, 1}, {0, 0}, true},
    {-1.0 - kLastMs, {1899, 12, 29}, QTime(23, 59, 59, 999), true},
    {-2.0 + 1e-10, {1899, 12, 28}, {0, 0}, false},
    {0.5 / 86400000.0, {1899, 12, 30}, QTime(0, 0, 0, 1), false},
    // Leap days: 1900 and 2100 have none, 2000 and 2024 have one.
    {60.0, {1900, 2, 28}, {0, 0}, true},
    {61.0, {1900, 3, 1}, {0, 0}, true},
    {36585.5, {2000, 2, 29}, {12, 0}, true},
    {45351.0, {2024, 2, 29}, {0, 0}, true},
    {73109.75, {2100, 2, 28}, {18, 0}, true},
    {73110.0, {2100, 3, 1}, {0, 0}, true},
    // Far years.
    {-693593.0, {1, 1, 1}, {0, 0}, true},
    {-328565.5, {1000, 6, 1}, {12, 0}, true},
    {-115858.0, {1582, 10, 15}, {0, 0}, true},
    {219329.5, {2500, 7, 1}, {12, 0}, true},
    {2958465.0 + kLastMs, {9999, 12, 31}, QTime(23, 59, 59, 999), true},
    // Summer time begins (Europe/Berlin 28 March 2021, New York 14 March 2021,
    // Sydney 3 October 2021, Berlin 28 March 2038 and 2500 by the rule) and ends
    // (Berlin 31 October 2021, New York 7 November 2021, Sydney 4 April 2021);
    // Apia skipped 30 December 2011 whole.
    {44283.0 + 1.5 / 24, {2021, 3, 28}, {1, 30}, true},
    {44283.0 + 2.5 / 24, {2021, 3, 28}, {2, 30}, true},
    {44283.0 + 3.5 / 24, {2021, 3, 28}, {3, 30}, true},
    {44500.0 + 2.5 / 24, {2021, 10, 31}, {2, 30}, true},
    {44269.0 + 2.5 / 24, {2021, 3, 14}, {2, 30}, true},
    {44507.0 + 1.5 / 24, {2021, 11, 7}, {1, 30}, true},
    {44472.0 + 2.5 / 24, {2021, 10, 3}, {2, 30}, true},
    {44290.0 + 2.5 / 24, {2021, 4, 4}, {2, 30}, true},
    {40907.5, {2011, 12, 30}, {12, 0}, true},
    {219234.0 + 2.5 / 24, {2500, 3, 28}, {2, 30}, true},
    // The first change of the clock after the zone files' own table.
    {50492.0 + 2.5 / 24, {2038, 3, 28}, {2, 30}, true},
    {50492.5, {2038, 3, 28}, {12, 0}, true},
};

TEST_P(DayNumberZones, GiveTheLocalDateTimesOfBefore)
{
    for (const auto &c : kCases) {
        SCOPED_TRACE(::testing::Message() << GetParam() << " day " << c.day);
        const QDateTime converted = DayNumberToDateTime(c.day);
        EXPECT_EQ(converted.date(), c.date);
        EXPECT_EQ(converted.time(), c.time);
        EXPECT_TRUE(SameLocalTime(LocalTimeOf(c.day), converted));
        // And back: the date and time of day give the day number, also for a
        // local time that the clock skips, which stays what was stored.
        const double back = DateTimeToDayNumber(converted);
        EXPECT_EQ(back, DateTimeToDayNumber(QDateTime(c.date, c.time)));
        EXPECT_EQ(back, DateTimeToDayNumber(LocalTimeOf(c.day)));
        if (c.canonical) {
            EXPECT_EQ(std::llround(back * kMsPerDay), std::llround(c.day * kMsPerDay));
        }
    }
}

// Every day from 1890 to 2110 and every 61st day from year 1 to 9999, at
// midnight, in the hours the clock changes, at noon and at the last
// millisecond; before the zero date with the fraction added and taken away.
TEST_P(DayNumberZones, AgreeWithLocalTimeOverTheYears)
{
    const double fractions[] = {0.0, 1.5 / 24, 2.5 / 24, 0.5, kLastMs};
    const auto check = [&](int64_t day) {
        for (const double fraction : fractions) {
            for (const double value : {double(day) + fraction, double(day) - fraction}) {
                if (day >= 0 && value < double(day))
                    continue;
                const QDateTime converted = DayNumberToDateTime(value);
                ASSERT_TRUE(SameLocalTime(LocalTimeOf(value), converted)) << GetParam() << " day " << value;
                ASSERT_EQ(DateTimeToDayNumber(converted), DateTimeToDayNumber(LocalTimeOf(value)))
                    << GetParam() << " day " << value;
            }
        }
    };
    for (int64_t day = -3652; day <= 76702; ++day)
        check(day);
    for (int64_t day = -693593; day <= 2958465; day += 61)
        check(day);
}

// A local time that the clock skips when summer time begins is no moment, so
// its QDateTime is invalid; its date and time of day are still what was
// stored and go back into the database unchanged rather than as day 0.
TEST_P(DayNumberZones, KeepALocalTimeTheClockSkips)
{
    for (const double day : {44283.0 + 2.5 / 24, 44269.0 + 2.5 / 24, 44472.0 + 2.5 / 24, 40907.5}) {
        const QDateTime converted = DayNumberToDateTime(day);
        EXPECT_EQ(std::llround(DateTimeToDayNumber(converted) * kMsPerDay), std::llround(day * kMsPerDay))
            << GetParam() << " day " << day << ": " << Describe(converted);
    }
}

// Moments as local date-times: the same date, time of day, offset and moment
// as toLocalTime gives, at every hour of two years with their changes of
// the clock (and the millisecond before each), and in far years.
TEST_P(DayNumberZones, MomentsGiveTheLocalTimesOfToLocalTime)
{
    const auto check = [&](const QDateTime &moment) {
        const QDateTime expected = moment.toLocalTime();
        const QDateTime local = LocalFromUtc(moment);
        ASSERT_EQ(local.date(), expected.date()) << GetParam() << " at " << moment.toMSecsSinceEpoch();
        ASSERT_EQ(local.time(), expected.time()) << GetParam() << " at " << moment.toMSecsSinceEpoch();
        ASSERT_EQ(local.offsetFromUtc(), expected.offsetFromUtc()) << GetParam() << " at " << moment.toMSecsSinceEpoch();
        ASSERT_EQ(local.toMSecsSinceEpoch(), moment.toMSecsSinceEpoch()) << GetParam();
    };
    for (const int year : {2021, 2037}) {
        const QDateTime start(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        for (int hour = 0; hour < 366 * 24; ++hour) {
            const QDateTime moment = start.addSecs(int64_t(hour) * 3600);
            check(moment);
            check(moment.addMSecs(-1));
        }
    }
    for (const QDate date : {QDate(1900, 1, 1), QDate(1970, 1, 1), QDate(1995, 7, 1), QDate(2038, 7, 1),
                             QDate(2500, 3, 28)})
        check(QDateTime(date, QTime(1, 0), Qt::UTC));
    EXPECT_FALSE(LocalFromUtc(QDateTime()).isValid());
}

INSTANTIATE_TEST_SUITE_P(Zones, DayNumberZones, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '/')
                                     c = '_';
                             return name;
                         });

// The zone follows a change of the TZ variable between conversions.
TEST(DayNumbers, FollowAChangeOfTheTimeZone)
{
    const double summerNoon = 44400.5; // 23 July 2021 12:00
    qint64 utc = 0;
    {
        TZoneGuard zone("UTC");
        utc = DayNumberToDateTime(summerNoon).toMSecsSinceEpoch();
        EXPECT_EQ(utc, LocalTimeOf(summerNoon).toMSecsSinceEpoch());
    }
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        GTEST_SKIP() << "no zone file for Europe/Berlin";
    TZoneGuard zone("Europe/Berlin");
    const QDateTime berlin = DayNumberToDateTime(summerNoon);
    EXPECT_EQ(berlin.time(), QTime(12, 0));
    EXPECT_EQ(berlin.toMSecsSinceEpoch(), utc - 2 * 3600 * 1000);
}

// Europe/Berlin around its changes of the clock in 2024 (31 March 01:00 UTC
// forward, 27 October 01:00 UTC back), and the wall clock's now there.
TEST(LocalTimes, BerlinAroundTheChangesOfTheClock)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        GTEST_SKIP() << "no zone file for Europe/Berlin";
    TZoneGuard zone("Europe/Berlin");
    const struct {
        QDateTime utc;
        QDate date;
        QTime time;
        int offset;
    } cases[] = {
        {QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC), {2024, 1, 15}, {13, 0}, 3600},
        {QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC), {2024, 7, 15}, {14, 0}, 7200},
        {QDateTime(QDate(2024, 3, 31), QTime(0, 59, 59, 999), Qt::UTC), {2024, 3, 31}, {1, 59, 59, 999}, 3600},
        {QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC), {2024, 3, 31}, {3, 0}, 7200},
        {QDateTime(QDate(2024, 10, 27), QTime(0, 59, 59, 999), Qt::UTC), {2024, 10, 27}, {2, 59, 59, 999}, 7200},
        {QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC), {2024, 10, 27}, {2, 0}, 3600},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC), {2025, 1, 1}, {0, 30}, 3600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utc.toString(Qt::ISODateWithMs).toStdString());
        const QDateTime local = LocalFromUtc(c.utc);
        EXPECT_EQ(local.date(), c.date);
        EXPECT_EQ(local.time(), c.time);
        EXPECT_EQ(local.offsetFromUtc(), c.offset);
        EXPECT_EQ(local, c.utc);
        EXPECT_TRUE(SameLocalTime(c.utc.toLocalTime(), local));
    }

    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = WallClockNow();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(now.offsetFromUtc(), now.toLocalTime().offsetFromUtc());
    EXPECT_EQ(now.time(), now.toLocalTime().time());
}

TEST(DayNumbers, NoDateGivesNoValue)
{
    EXPECT_FALSE(DayNumberToDateTime(std::nan("")).isValid());
    EXPECT_FALSE(DayNumberToDateTime(INFINITY).isValid());
    EXPECT_FALSE(DayNumberToDateTime(2958466.5).isValid());
    EXPECT_FALSE(DayNumberToDateTime(-2958466.5).isValid());
    EXPECT_EQ(DateTimeToDayNumber(QDateTime()), 0.0);
    EXPECT_EQ(DateTimeToDayNumber(QDateTime(QDate(), QTime(12, 0))), 0.0);
}

} // namespace
