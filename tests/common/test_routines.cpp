/*
 * Checks a set of general helpers: program start, file conversion, delays, number and time texts,
 * file names, network addresses, compression and the event log. Most tests walk a table of inputs
 * and expected results, with the failing input printed beside a mismatch. Tests that wait in an
 * event loop share a fixture that supplies the application object. The file tests work in a
 * temporary folder of their own. The event log keeps its sink and its waiting rows between calls,
 * so those tests clear it before and after use.
 */
#include "common/Routines.h"
#include "common/TextCodec.h"

#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace {

// Routines that wait in a local event loop need an application object; the
// suite creates one unless another part of the test program already has.
class WithApplication : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite built on the fixture, so the application object is
    // created and deleted again per suite. The static pointer can be shared because suites run one
    // after another.
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance())
            app_ = new QCoreApplication(argc_, argv_);
    }
    static void TearDownTestSuite() {
        // The pointer is null when the application object came from elsewhere. Deleting null does
        // nothing, so a foreign object stays alive.
        delete app_;
        app_ = nullptr;
    }

private:
    // QCoreApplication keeps references to argc and argv, so both must outlive it. Static members
    // do; local variables of SetUpTestSuite would not.
    static inline int argc_ = 1;
    static inline char arg0_[] = "test_common";
    static inline char *argv_[] = {arg0_, nullptr};
    static inline QCoreApplication *app_ = nullptr;
};

// The bytes of a CompressText result, as a client turns it back.
QByteArray UnitsToBytes(const QString &units) {
    // The false leaves out the byte order mark, which would otherwise stand as two extra bytes
    // before the zlib header.
    return TextCodec::ToUtf16Le(units, false);
}

} // namespace

// ---- Paths and programs -----------------------------------------------------

TEST(ProgramFolder, IsTheExecutablesFolderWithSlash) {
    // The link under /proc names the running executable on Linux, so the expected folder is found
    // without asking an application object.
    const QString expected =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() + u'/';
    EXPECT_EQ(GetProgramFolder(), expected);
}

class ProgramFolderWithApp : public WithApplication {};

TEST_F(ProgramFolderWithApp, IsTheExecutablesFolderWithSlash) {
    const QString folder = GetProgramFolder();
    EXPECT_TRUE(folder.endsWith(u'/'));
    // Both sides are resolved to canonical paths, so a symbolic link on the way to the folder
    // makes no difference.
    EXPECT_EQ(QFileInfo(folder).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    // This ties the test to the file name of the test program: building it under another name
    // makes the check fail.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("test_common")));
}

class RunAndWaitTest : public WithApplication {};

TEST_F(RunAndWaitTest, WaitsForTheProgramWhileEventsFlow) {
    // The blanks in the folder name are deliberate. The script path only arrives in one piece if
    // its quotes are honoured.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/run and wait XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("my script.sh"));
    ASSERT_TRUE(TestFiles::WriteAll(script, "sleep 0.2\nprintf %s \"$1\" > \"$(dirname \"$0\")/out\"\nexit 3\n"));

    bool eventSeen = false;
    // A timer of 0 ms fires only once an event loop runs, so the flag proves that events were
    // processed during the wait.
    QTimer::singleShot(0, [&eventSeen] { eventSeen = true; });
    QElapsedTimer clock;
    clock.start();
    // Quoted parameters keep their blanks; the exit code 3 is not looked at.
    EXPECT_TRUE(RunAndWait(QStringLiteral("/bin/sh"),
                           u'"' + script + QStringLiteral("\" \"two words\"")));
    // The script sleeps 200 ms. The limit of 150 leaves room for timer tolerance, yet is far above
    // what a call that does not wait would take.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_TRUE(eventSeen);
    EXPECT_EQ(TestFiles::ReadAll(dir.filePath(QStringLiteral("out"))), QByteArray("two words"));
}

TEST_F(RunAndWaitTest, FailsWhenTheProgramCannotStart) {
    // The result tells whether the program could be started, not how it ended: the script above
    // leaves with code 3 and still gives true.
    EXPECT_FALSE(RunAndWait(QStringLiteral("/nonexistent/program"), QString()));
}

class ConvertTextFile : public ::testing::Test {
protected:
    QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // GoogleTest builds a new fixture object for each test, so each gets an empty folder, which is
    // removed together with its files afterwards.
    QTemporaryDir dir_;
};

// Greek letters and the emoji do not exist in Windows-1252, so they survive only if the bytes are
// recognised as UTF-8. The true in the expectation asks for a byte order mark at the start.
TEST_F(ConvertTextFile, Utf8KeepsEveryCharacter) {
    const QString text = QStringLiteral("Ωμέγα € 😀 ä\r\nline 2");
    ASSERT_TRUE(TestFiles::WriteAll(Path("u.ini"), text.toUtf8()));
    ASSERT_TRUE(ConvertTextFileToUnicode(Path("u.ini")));
    EXPECT_EQ(TestFiles::ReadAll(Path("u.ini")), TextCodec::ToUtf16Le(text, true));
}

TEST_F(ConvertTextFile, Windows1252IsDecodedByItsTable) {
    // A lone E4 followed by "s" is not valid UTF-8, which rules that reading out. The byte 80
    // tells Windows-1252 from Latin-1: the first has the euro sign there, the second a control
    // character.
    ASSERT_TRUE(TestFiles::WriteAll(Path("w.ini"), QByteArray("K\xE4se \x80 5")));
    ASSERT_TRUE(ConvertTextFileToUnicode(Path("w.ini")));
    EXPECT_EQ(TestFiles::ReadAll(Path("w.ini")), TextCodec::ToUtf16Le(QStringLiteral("Käse € 5"), true));
}

// The literal is split because a hex escape takes in all hex digits that follow: "\xFEa" and
// "\xD8b" would each be read as one number. The explicit length of 7 keeps the zero bytes.
TEST_F(ConvertTextFile, Utf16FileStaysByteForByte) {
    // Odd length and an unpaired surrogate: nothing may be read or rewritten.
    const QByteArray bytes("\xFF\xFE" "a\0\x00\xD8" "b", 7);
    ASSERT_TRUE(TestFiles::WriteAll(Path("x.lng"), bytes));
    ASSERT_TRUE(ConvertTextFileToUnicode(Path("x.lng")));
    EXPECT_EQ(TestFiles::ReadAll(Path("x.lng")), bytes);
}

// A file that is UTF-16 already in any form, or no text at all, keeps every
// byte; an 8-bit file keeps every character.
TEST_F(ConvertTextFile, NothingOfAFileIsLost) {
    const QString text = QStringLiteral("[Format]\r\nTrue=J\u00E4\r\n");
    // The length of 20 is passed because the zero bytes would otherwise end the text early. The
    // next line adds 13 more, which makes 33 bytes, an odd count that whole UTF-16 units cannot
    // have.
    QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20);
    png += QByteArray("\xFF\xD8 odd length\0");
    // UTF-16 without a mark stays without one. In the third case the bytes decide against their
    // own mark: E4 before a line end is no valid UTF-8, so the text is read as Windows-1252.
    const struct {
        const char *what;
        QByteArray bytes;
        QByteArray after;
    } cases[] = {
        {"UTF-16 LE without mark", TextCodec::ToUtf16Le(text, false), TextCodec::ToUtf16Le(text, false)},
        {"a picture", png, png},
        {"UTF-8 mark before Windows-1252", QByteArray("\xEF\xBB\xBF[Format]\r\nTrue=J\xE4\r\n"),
         TextCodec::ToUtf16Le(text, true)},
        {"UTF-8 mark before UTF-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), TextCodec::ToUtf16Le(text, true)},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TestFiles::WriteAll(Path("f.ini"), c.bytes));
        EXPECT_TRUE(ConvertTextFileToUnicode(Path("f.ini"))) << c.what;
        EXPECT_EQ(TestFiles::ReadAll(Path("f.ini")), c.after) << c.what;
    }
}

TEST_F(ConvertTextFile, MissingFileGivesFalseAndTheListGoesOn) {
    EXPECT_FALSE(ConvertTextFileToUnicode(Path("missing.ini")));
    // A failed conversion must not leave a new, empty file behind.
    EXPECT_FALSE(QFileInfo::exists(Path("missing.ini")));

    ASSERT_TRUE(TestFiles::WriteAll(Path("a.ini"), QByteArray("a")));
    ASSERT_TRUE(TestFiles::WriteAll(Path("b.ini"), QByteArray("b")));
    // The missing file stands in the middle so that b.ini shows the list being worked through to
    // its end, although the result is already false.
    EXPECT_FALSE(ConvertTextFilesToUnicode({Path("a.ini"), Path("missing.ini"), Path("b.ini")}));
    EXPECT_EQ(TestFiles::ReadAll(Path("b.ini")), TextCodec::ToUtf16Le(QStringLiteral("b"), true));
    // Both files were converted by the call before. Running it again gives true and leaves their
    // contents alone, so converting twice does no harm.
    EXPECT_TRUE(ConvertTextFilesToUnicode({Path("a.ini"), Path("b.ini")}));
    EXPECT_EQ(TestFiles::ReadAll(Path("a.ini")), TextCodec::ToUtf16Le(QStringLiteral("a"), true));
}

// ---- Delays and clocks ------------------------------------------------------

class DelayTest : public WithApplication {};

TEST_F(DelayTest, ShortDelaysReturnAtOnceLongerOnesProcessEvents) {
    bool eventSeen = false;
    QTimer::singleShot(0, [&eventSeen] { eventSeen = true; });
    // The timer is already due here. A delay of 4 ms leaves it pending, and the longer delay below
    // then delivers it.
    DelayWithMessages(4);
    EXPECT_FALSE(eventSeen); // returned without touching the event loop

    QElapsedTimer clock;
    clock.start();
    DelayWithMessages(12);
    // The limit is 2 ms below the delay asked for, to allow for timers that fire slightly early.
    EXPECT_GE(clock.elapsed(), 10);
    EXPECT_TRUE(eventSeen);
}

TEST(Clocks, AreMonotonic64Bit) {
    // The types are checked at compile time. A 32-bit millisecond count would wrap after about
    // 49.7 days and break the comparisons of callers.
    static_assert(std::is_same_v<decltype(TickCountMs()), uint64_t>);
    static_assert(std::is_same_v<decltype(PerformanceCounterMs()), int64_t>);
    uint64_t lastTick = TickCountMs();
    int64_t lastCounter = PerformanceCounterMs();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t tick = TickCountMs();
        const int64_t counter = PerformanceCounterMs();
        ASSERT_GE(tick, lastTick);
        ASSERT_GE(counter, lastCounter);
        lastTick = tick;
        lastCounter = counter;
    }
    // Both count on the same clock: a counter read between two ticks lies
    // between them (the counter rounds to the nearest millisecond, the tick
    // count cuts the rest off), however long the reads take.
    const uint64_t before = TickCountMs();
    const int64_t counter = PerformanceCounterMs();
    const uint64_t after = TickCountMs();
    // At 1000.7 ms the tick count gives 1000 and the counter 1001. The counter can therefore be
    // one ahead of a tick read just after it, hence the 1 added to the upper bound.
    EXPECT_LE(int64_t(before), counter);
    EXPECT_LE(counter, int64_t(after) + 1);
}

// ---- Numbers, hexadecimal and colours ---------------------------------------

TEST(Hex, DigitsAndTexts) {
    // Only the first character counts, so "9x" gives 9. An empty text gives -1 like a character
    // that is no digit, and IsHexDigit must agree with that in each row.
    const struct {
        const char16_t *text;
        int digit;
    } digits[] = {{u"0", 0}, {u"9x", 9}, {u"a", 10}, {u"F", 15}, {u"g", -1}, {u"#", -1}, {u"", -1}};
    for (const auto &c : digits) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(HexDigitValue(text), c.digit) << text.toStdString();
        EXPECT_EQ(IsHexDigit(text), c.digit >= 0) << text.toStdString();
    }

    // Characters that are no hex digits are skipped and take no place: "1 A" is 0x1A, not 0x10A.
    // Eight digits fill the 32 bits, so "FFFFFFFF" is -1. A ninth digit is added, not merged bit
    // by bit: in "123456789" the lowest digit becomes 9 + 1 = A.
    const struct {
        const char16_t *text;
        int32_t value;
    } texts[] = {
        {u"1A", 26}, {u"#1A", 26}, {u"1 A", 26}, {u"ff", 255}, {u"", 0}, {u"xyz", 0},
        {u"FFFFFFFF", -1}, {u"7FFFFFFF", 0x7FFFFFFF},
        // The ninth digit from the right lands in the lowest four bits again.
        {u"123456789", 0x2345678A}, {u"F00000000", 0xF},
    };
    for (const auto &c : texts) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(HexTextToInt(text), c.value) << text.toStdString();
    }
}

TEST(SmallConversions, SwapBoolTicker) {
    EXPECT_EQ(SwapWord(0x1234), 0x3412);
    EXPECT_EQ(SwapWord(0x00FF), 0xFF00);
    EXPECT_EQ(BoolToText(true, true), u"True");
    EXPECT_EQ(BoolToText(false, true), u"False");
    EXPECT_EQ(BoolToText(true, false), u"1");
    EXPECT_EQ(BoolToText(false, false), u"0");
    // Codes 1 to 4 move down by one. Values outside that range, here 0, 5 and 255, give 0, the
    // same result as code 1.
    const int ticker[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {255, 0}};
    for (const auto &c : ticker)
        EXPECT_EQ(TickerTypeCode(uint8_t(c[0])), c[1]) << c[0];
}

TEST(DottedNumber, PartsAreReadAsIntegers) {
    // Reading parts as integers drops leading zeros and blanks, so " 7 . 08" becomes "7.8". A part
    // without a number becomes 0, except an empty one at the end, which disappears together with
    // its dot.
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"2.01.x.4", u"2.1.0.4"}, {u"1..3", u"1.0.3"}, {u"", u""}, {u"1.2.", u"1.2"},
        {u"3.-.5", u"3.0.5"},      {u" 7 . 08", u"7.8"}, {u"10", u"10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeDottedNumber(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(Colors, HtmlTextsAndValuesAreInverse) {
    // 5855743 is 0x5959FF: the FF of red, written first in the text, ends up in the lowest byte.
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("#FF5959")), 5855743);
    EXPECT_EQ(HtmlColorToColor(QStringLiteral("#ff5959")), 5855743);
    EXPECT_EQ(ColorToHtmlColor(5855743), u"#FF5959");
    EXPECT_EQ(ColorToHtmlColor(0x00ABCDEF), u"#EFCDAB"); // red in the lowest byte
    EXPECT_EQ(HtmlColorToColor(QString()), 0);
    for (const char *text : {"#000000", "#FFFFFF", "#0A0B0C", "#123456", "#FEDCBA"}) {
        // Texts with three different bytes reveal a swapped order that grey tones would hide:
        // "#123456" has to pass through 0x563412 and back.
        const QString t = QString::fromLatin1(text);
        EXPECT_EQ(ColorToHtmlColor(HtmlColorToColor(t)), t);
    }
}

TEST(RandomDigits, AreDigitsAndDoNotRepeatBetweenQuickCalls) {
    EXPECT_EQ(RandomDigits(0), u"");
    EXPECT_EQ(RandomDigits(-3), u"");
    const QString a = RandomDigits(30);
    const QString b = RandomDigits(30);
    ASSERT_EQ(a.size(), 30);
    for (QChar c : a)
        EXPECT_TRUE(c.isDigit());
    // With evenly spread digits, two texts of 30 match by chance once in 10^30 pairs. A generator
    // seeded anew from the clock on each call could repeat itself here.
    EXPECT_NE(a, b);
}

// ---- Times ------------------------------------------------------------------

TEST(DayNumbers, ConvertBothWays) {
    // Day 0 is 30 December 1899. In a negative number the sign belongs to the whole days only, and
    // the fraction still counts forward from midnight: -1.25 is one day back at 06:00, not 18:00
    // two days back.
    const struct {
        double day;
        QDateTime when;
    } cases[] = {
        {0.0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        {1.25, QDateTime(QDate(1899, 12, 31), QTime(6, 0))},
        {-1.25, QDateTime(QDate(1899, 12, 29), QTime(6, 0))},
        {41267.5, QDateTime(QDate(2012, 12, 24), QTime(12, 0))},
        {25569.0, QDateTime(QDate(1970, 1, 1), QTime(0, 0))},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DayNumberToDateTime(c.day), c.when) << c.day;
        EXPECT_DOUBLE_EQ(DateTimeToDayNumber(c.when), c.day) << c.day;
    }

    // Milliseconds survive the way through a day number, also at the ends of a day.
    for (int ms : {0, 1, 999, 3723900, 43200001, 86399999}) {
        // Around day 73050, the last date here, neighbouring doubles lie about 1.3 microseconds
        // apart. That is fine enough for milliseconds, but only if the way back rounds to the
        // nearest one instead of cutting off.
        for (const QDate date : {QDate(1899, 12, 30), QDate(2024, 2, 29), QDate(2099, 12, 31)}) {
            const QDateTime when(date, QTime::fromMSecsSinceStartOfDay(ms));
            EXPECT_EQ(DayNumberToDateTime(DateTimeToDayNumber(when)), when)
                << date.toString(Qt::ISODate).toStdString() << " " << ms;
        }
    }

    // A hair below midnight is the next day at 00:00:00.000.
    EXPECT_EQ(DayNumberToDateTime(41267.0 - 1e-10), QDateTime(QDate(2012, 12, 24), QTime(0, 0)));
    // Neither value stands for a day that a date can hold, so the result is an invalid QDateTime
    // that callers can test for.
    EXPECT_FALSE(DayNumberToDateTime(std::nan("")).isValid());
    EXPECT_FALSE(DayNumberToDateTime(1e300).isValid());
    // The way back has no such sign: an invalid time gives 0.0, which is also the number of 30
    // December 1899.
    EXPECT_EQ(DateTimeToDayNumber(QDateTime()), 0.0);
}

TEST(TimeTexts, ClockTextToMs) {
    // The eight characters are four pairs: hours, minutes, seconds and hundredths. "01020304" is
    // 3723 seconds and 4 hundredths, so 3723040. Another length gives 0 for the whole text, while
    // an unreadable or negative pair counts as 0 and leaves the others in force.
    const struct {
        const char *text;
        int ms;
    } cases[] = {
        {"01020304", 3723040}, {"0102030", 0},          {"010203040", 0}, {"", 0},
        {"xx020304", 123040},  {"23595999", 86399990}, {"00000001", 10}, {"-1020304", 123040},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClockTextToMs(QString::fromLatin1(c.text)), c.ms) << c.text;
}

TEST(TimeTexts, DateTimeToSecondsDropsMilliseconds) {
    EXPECT_EQ(DateTimeToSeconds(QTime(1, 2, 3, 900)), 3723);
    // Rounding would give 86400 here, one more than the last second of a day.
    EXPECT_EQ(DateTimeToSeconds(QTime(23, 59, 59, 999)), 86399);
    EXPECT_EQ(DateTimeToSeconds(QTime()), 0);
    // The same function also takes a day number, of which only the fraction counts. The half
    // second of slack that rounding would bring is not there: 3723.9 stays 3723.
    EXPECT_EQ(DateTimeToSeconds(3723.9 / 86400.0), 3723);
    EXPECT_EQ(DateTimeToSeconds(1.5), 43200); // whole days add nothing
    // Every whole second of a day comes back whole, despite the binary fraction.
    for (int s = 0; s < 86400; ++s)
        ASSERT_EQ(DateTimeToSeconds(s / 86400.0), s) << s;
}

// The result is in milliseconds, in steps of 100. The second decimal decides: 6 and above goes up,
// 5 and below is dropped. It is the digit of the stored float that counts: 1.26f is slightly below
// 1.26, has a 5 there and gives 1200, whereas 2.96f is slightly above 2.96 and gives 3000.
TEST(TimeTexts, SecondsToTenthMsFollowsTheDigitRule) {
    const struct {
        float seconds;
        uint16_t ms;
    } cases[] = {
        {1.5f, 1500}, {1.25f, 1200}, {1.27f, 1300}, {2.96f, 3000}, {0.3f, 300},
        {2.0f, 2000}, {0.07f, 100},  {1.26f, 1200}, {0.0f, 0},     {0.05f, 0},
        {9.99f, 10000}, {65.5f, 65500}, {0.00001f, 0}, {-1.5f, 0},
        {66.0f, uint16_t(66000)}, // beyond 16 bits: wraps
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecondsToTenthMs(c.seconds), c.ms) << c.seconds;
    // Converting NaN or infinity to an integer is undefined in C++, so these must be caught before
    // the conversion.
    EXPECT_EQ(SecondsToTenthMs(std::nanf("")), 0);
    EXPECT_EQ(SecondsToTenthMs(INFINITY), 0);
}

TEST(TimeTexts, MillisecondTexts) {
    // The seconds text drops the minutes. The lap text drops the hours and shows minutes only if
    // some remain, so a full hour reads "00.000". The time text has minutes in every row and adds
    // hours from one hour on, without whole days: 90000000 ms are 25 hours and read as 01. The
    // last row is the largest 32-bit value.
    const struct {
        uint32_t ms;
        const char *seconds;
        const char *lap;
        const char *time;
    } cases[] = {
        {0, "00.000", "00.000", "00:00.000"},
        {5123, "05.123", "05.123", "00:05.123"},
        {59999, "59.999", "59.999", "00:59.999"},
        {75123, "15.123", "01:15.123", "01:15.123"},
        {83456, "23.456", "01:23.456", "01:23.456"},
        {3600000, "00.000", "00.000", "01:00:00.000"},
        {3723456, "03.456", "02:03.456", "01:02:03.456"},
        {90000000, "00.000", "00.000", "01:00:00.000"},
        {4294967295u, "47.295", "02:47.295", "17:02:47.295"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MsToSecondsText(c.ms), QLatin1String(c.seconds)) << c.ms;
        EXPECT_EQ(MsToLapTimeText(c.ms), QLatin1String(c.lap)) << c.ms;
        EXPECT_EQ(MsToTimeText(c.ms), QLatin1String(c.time)) << c.ms;
    }
}

TEST(TimeTexts, ClockTextsOfSeconds) {
    // The short form leaves the hours out instead of adding them to the minutes: 3725 seconds are
    // 01:02:05 and read "02:05".
    const struct {
        uint32_t seconds;
        const char *short_;
        const char *long_;
    } cases[] = {
        {0, "00:00", "00:00:00"},
        {3725, "02:05", "01:02:05"},
        {86399, "59:59", "23:59:59"},
        {90061, "01:01", "01:01:01"}, // a whole day dropped
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SecondsToClockText(c.seconds, false), QLatin1String(c.short_)) << c.seconds;
        EXPECT_EQ(SecondsToClockText(c.seconds, true), QLatin1String(c.long_)) << c.seconds;
    }
}

TEST(TimeTexts, DatesAndUnixTime) {
    EXPECT_EQ(DateTimeToLongText(QDateTime(QDate(2012, 12, 24), QTime(7, 5, 3, 9))),
              u"24.12.2012 07:05:03.009");
    EXPECT_EQ(DateTimeToLongText(QDateTime(QDate(2001, 1, 2), QTime(23, 0))),
              u"02.01.2001 23:00:00.000");

    // 25569 is the number of days from 30 December 1899 to 1 January 1970, the offset between the
    // two counts.
    EXPECT_DOUBLE_EQ(UnixToDateTimeValue(0), 25569.0);
    EXPECT_EQ(DayNumberToDateTime(UnixToDateTimeValue(1356352496)),
              QDateTime(QDate(2012, 12, 24), QTime(12, 34, 56)));
    // The largest unsigned value lands in 2106. Read as a signed number it would be -1 and end up
    // in 1969.
    EXPECT_EQ(DayNumberToDateTime(UnixToDateTimeValue(4294967295u)),
              QDateTime(QDate(2106, 2, 7), QTime(6, 28, 15)));

    EXPECT_EQ(YearStartDate(2012), QDateTime(QDate(2012, 1, 1), QTime(0, 0)));
    // A year of 0 or less gives day number 0 instead of the start of a year.
    EXPECT_EQ(YearStartDate(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(YearStartDate(-5), YearStartDate(0));
    EXPECT_EQ(DateTimeToDayNumber(YearStartDate(0)), 0.0);
}

// ---- Texts and file names ---------------------------------------------------

TEST(FileNames, MakeFileNameSafeReplacesInOrder) {
    // The order of the steps shows in the second row: blanks have become underscores before the
    // quotes turn into blanks, so those new blanks remain. Umlauts grow to two letters, which
    // makes the result longer than the input, while ß stays.
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"a b.c", u"a_b_c"},
        {u"say \"hi\"", u"say_ hi "}, // the quote becomes a blank after the blanks went
        {u"C:\\a/b", u"C--a-b"},
        {u"<a>|b&c'd*", u"[a]_b_c_d_"},
        {u"Mädchen Öl Über süß", u"Maedchen_Oel_Ueber_sueß"},
        {u"why?", u"why?"},
        {u"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeFileNameSafe(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

TEST(FileNames, LanguageFilesAreKnownByTheirName) {
    // The last part of the path must start with "Language_", end in ".lng" and have something in
    // between, in exactly this letter case. Further dots are allowed in between. A matching folder
    // name does not count, as the row with readme.txt shows.
    const struct {
        const char *name;
        bool language;
    } cases[] = {
        {"Language_English.lng", true},
        {"Language_Pt.BR.lng", true},
        {"Languages/Language_Spanish.lng", true},
        {"Language_.lng", false},
        {"language_spanish.lng", false},
        {"Language_Spanish.LNG", false},
        {"Language_Spanish.lng.bak", false},
        {"Spanish.lng", false},
        {"readme.txt", false},
        {"flag_es.png", false},
        {"Language_Spanish.lng/readme.txt", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLanguageFileName(QString::fromLatin1(c.name)), c.language) << c.name;
}

TEST(FileNames, ReplaceReservedCharsAndUpperCase) {
    // Nine reserved characters become nine underscores, so the length stays the same. The tab in
    // the next check is not among them and is kept.
    EXPECT_EQ(ReplaceReservedChars(QStringLiteral("a\"*/:<>?\\|b")), u"a_________b");
    EXPECT_EQ(ReplaceReservedChars(QStringLiteral("é €.txt\t")), u"é €.txt\t");
    // Both the dotted and the dotless i become a plain I, so the result does not follow Turkish
    // rules.
    EXPECT_EQ(UpperCaseUnicode(QStringLiteral("äöü é ελλάδα iı")), u"ÄÖÜ É ΕΛΛΆΔΑ II");
}

TEST(CodePages, WindowsAndUtf8) {
    const QString text = QStringLiteral("ä€");
    EXPECT_EQ(WideToCodePage(text, CodePageWindows1252), QByteArray("\xE4\x80"));
    EXPECT_EQ(WideToCodePage(text, CodePageUtf8), QByteArray("\xC3\xA4\xE2\x82\xAC"));
    EXPECT_EQ(WideToCodePage(text, 437), QByteArray("\xE4\x80")); // unknown: Windows-1252
    // The emoji takes two UTF-16 units but is replaced as one character, so three units give two
    // question marks.
    EXPECT_EQ(WideToCodePage(QStringLiteral("Ω😀"), CodePageWindows1252), QByteArray("??"));
    EXPECT_TRUE(WideToCodePage(QString(), CodePageUtf8).isEmpty());

    // The UTF-8 bytes C3 and A4 are shown as the Windows-1252 characters at these positions, so
    // one letter becomes two.
    EXPECT_EQ(TextToUtf8Ansi(QStringLiteral("ä")), u"Ã¤");
    // Every UTF-8 byte comes back, those the code page leaves undefined (0x81 of ρ) too.
    const QString mixed = QStringLiteral("aρ€😀");
    EXPECT_EQ(TextCodec::ToCp1252(TextToUtf8Ansi(mixed)), mixed.toUtf8());
}

TEST(Lists, ReverseList) {
    QList<int> list{1, 2, 3, 4};
    ReverseList(list);
    EXPECT_EQ(list, (QList<int>{4, 3, 2, 1}));
    QList<int> empty;
    ReverseList(empty);
    EXPECT_TRUE(empty.isEmpty());
}

// ---- Network ----------------------------------------------------------------

TEST(Network, LocalAddressesAreDottedIpv4) {
    // The list depends on the machine, so only its form can be checked. It must have an entry even
    // without a network, for which a loopback address will do.
    const QStringList addresses = GetLocalIpAddresses();
    ASSERT_FALSE(addresses.isEmpty());
    bool allLoopback = true;
    for (const QString &a : addresses) {
        QHostAddress ip;
        ASSERT_TRUE(ip.setAddress(a)) << a.toStdString();
        EXPECT_EQ(ip.protocol(), QAbstractSocket::IPv4Protocol) << a.toStdString();
        EXPECT_EQ(a.count(u'.'), 3) << a.toStdString();
        allLoopback = allLoopback && ip.isLoopback();
    }
    // Once there is an address other than loopback, no loopback address may stand beside it, as
    // other machines could not use it to get here.
    if (!allLoopback) {
        for (const QString &a : addresses)
            EXPECT_FALSE(QHostAddress(a).isLoopback()) << a.toStdString();
    }
    // removeDuplicates returns how many entries it took out, so 0 means that there were no
    // repeats. It works on a copy because it changes the list.
    QStringList distinct = addresses;
    EXPECT_EQ(distinct.removeDuplicates(), 0);
}

TEST(Compression, InflatesBackToTheUtf16Bytes) {
    QString text;
    // The repeated words compress well, which the size check below relies on. The changing number
    // and the characters beyond ASCII keep the text from being trivial.
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("Lap %1 Ωμέγα 😀 ").arg(i);
    const QByteArray original = TextCodec::ToUtf16Le(text, false);

    // Second header byte: FLEVEL bits tell the level zlib used.
    const struct {
        // Levels 0 and 1 share the header byte 01, so only the packed size tells them apart. 9C
        // stands for zlib's default level, DA for its strongest ones.
        int level;
        unsigned char header;
    } levels[] = {{0, 0x01}, {1, 0x01}, {2, 0x9C}, {3, 0xDA}};
    // Level 0 has to stay first in the table: it stores the bytes uncompressed and sets the size
    // that the later levels must beat by a factor of four.
    qsizetype storedSize = 0;
    for (const auto &c : levels) {
        const QByteArray packed = UnitsToBytes(CompressText(text, c.level));
        ASSERT_GE(packed.size(), 2);
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78) << c.level;
        EXPECT_EQ(static_cast<unsigned char>(packed[1]), c.header) << c.level;
        QByteArray out(original.size(), Qt::Uninitialized);
        // uncompress reads the room available from this variable and writes the length produced
        // back into it. A result longer than the original would fail for lack of room.
        uLongf outSize = uLongf(out.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &outSize,
                             reinterpret_cast<const Bytef *>(packed.constData()),
                             uLong(packed.size())),
                  Z_OK)
            << c.level;
        EXPECT_EQ(out.left(qsizetype(outSize)), original) << c.level;
        if (c.level == 0)
            storedSize = packed.size();
        else
            EXPECT_LT(packed.size(), storedSize / 4) << c.level;
    }
}

TEST(Compression, OddByteCountIsPaddedWithZero) {
    // Find texts whose zlib streams have an odd and an even length.
    bool seenOdd = false;
    bool seenEven = false;
    // The length of a zlib stream cannot be chosen directly, so the loop varies the text until
    // both kinds have turned up, or gives up after 64 tries.
    for (int n = 0; n < 64 && !(seenOdd && seenEven); ++n) {
        const QString text = QString(n, u'x') + QString::number(n * 7919);
        const QByteArray original = TextCodec::ToUtf16Le(text, false);
        uLongf size = compressBound(uLong(original.size()));
        QByteArray direct(qsizetype(size), Qt::Uninitialized);
        // Compressing directly with zlib level 9 must give the same bytes as level 3 of
        // CompressText. A change to that mapping breaks the comparison below.
        ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(direct.data()), &size,
                            reinterpret_cast<const Bytef *>(original.constData()),
                            uLong(original.size()), 9),
                  Z_OK);
        direct.truncate(qsizetype(size));

        const QString units = CompressText(text, 3);
        const QByteArray packed = UnitsToBytes(units);
        // Two bytes share one unit and an odd one out gets a unit to itself: 11 bytes need 6
        // units.
        EXPECT_EQ(units.size(), (direct.size() + 1) / 2);
        EXPECT_EQ(packed.left(direct.size()), direct);
        if (direct.size() % 2) {
            seenOdd = true;
            // The units are little-endian, so the last byte of the stream is in the low half and
            // the padding in the high half.
            EXPECT_EQ(units.back().unicode() >> 8, 0);
            // The receiver inflates the padded bytes; zlib stops at the stream end.
            QByteArray out(original.size() + 16, Qt::Uninitialized);
            uLongf outSize = uLongf(out.size());
            uLong inSize = uLong(packed.size());
            ASSERT_EQ(uncompress2(reinterpret_cast<Bytef *>(out.data()), &outSize,
                                  reinterpret_cast<const Bytef *>(packed.constData()), &inSize),
                      Z_OK);
            // Unlike uncompress, uncompress2 also reports how much input it used. The exact stream
            // length here proves that the padding byte was left unread.
            EXPECT_EQ(qsizetype(inSize), direct.size());
            EXPECT_EQ(out.left(qsizetype(outSize)), original);
        } else {
            seenEven = true;
        }
    }
    // Without these two checks the test would pass even if the loop had never met an odd length
    // and so never tested the padding.
    EXPECT_TRUE(seenOdd);
    EXPECT_TRUE(seenEven);
}

// ---- Audit log and title ----------------------------------------------------

class EventLog : public ::testing::Test {
protected:
    // The sinks capture local variables of a test by reference. They must be gone before another
    // test writes a row, or the call would reach variables that no longer exist.
    void TearDown() override { SetEventLogSink({}); }
};

TEST_F(EventLog, RowsReachTheSinkStampedWithTheTime) {
    struct Row {
        QString text;
        int type;
        int source;
        QDateTime when;
    };
    QList<Row> rows;
    const auto sink = [&rows](const QString &text, int type, int source, const QDateTime &when) {
        rows.append({text, type, source, when});
    };
    // Removing the sink also forgets rows that are waiting. Rows left by earlier tests would
    // otherwise arrive first and spoil the count.
    SetEventLogSink({});
    const QDateTime before = QDateTime::currentDateTime();
    // Written before there is a sink: kept, and handed to the sink first.
    WriteEventLogText(QStringLiteral("Early"), 2, 2);
    SetEventLogSink(sink);
    // The first argument does not reach the sink: the row carries the text, the type, the source
    // and the time.
    WriteEventLog(QStringLiteral("TFlow_Dialog"), QStringLiteral("Saved"), 1, 11);
    WriteEventLogText(QStringLiteral("Started"), 2, 7);
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].text, u"Early");
    EXPECT_EQ(rows[1].text, u"Saved");
    EXPECT_EQ(rows[1].type, 1);
    EXPECT_EQ(rows[1].source, 11);
    EXPECT_EQ(rows[2].text, u"Started");
    EXPECT_EQ(rows[2].type, 2);
    EXPECT_EQ(rows[2].source, 7);
    for (const Row &r : rows) {
        EXPECT_LE(before, r.when);
        EXPECT_LE(r.when, after);
    }

    // The database closes (its sink goes) and opens again: what was written
    // in between arrives, with the time it was written.
    SetEventLogSink({});
    WriteEventLogText(QStringLiteral("While closed"), 1, 7);
    // Taken before the sink returns, so the last check fails if a kept row is stamped on delivery
    // instead of when it was written.
    const QDateTime written = QDateTime::currentDateTime();
    EXPECT_EQ(rows.size(), 3);
    SetEventLogSink(sink);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[3].text, u"While closed");
    EXPECT_LE(rows[3].when, written);
}

TEST_F(EventLog, RowsKeptWithoutASinkAreBoundedAndForgottenOnRemoval) {
    SetEventLogSink({});
    // With room for 1000 waiting rows, the 500 oldest, 0 to 499, give way to newer ones.
    for (int i = 0; i < 1500; ++i)
        WriteEventLogText(QString::number(i), 1, 2);
    QStringList texts;
    const auto sink = [&texts](const QString &text, int, int, const QDateTime &) { texts << text; };
    SetEventLogSink(sink);
    // The newest thousand, oldest first.
    ASSERT_EQ(texts.size(), 1000);
    EXPECT_EQ(texts.first(), u"500");
    EXPECT_EQ(texts.last(), u"1499");

    texts.clear();
    SetEventLogSink({});
    WriteEventLogText(QStringLiteral("dropped"), 1, 2);
    // The row was written after the first removal and is waiting. This second removal discards it
    // although no sink was set, so the sink set next receives nothing.
    SetEventLogSink({});
    SetEventLogSink(sink);
    EXPECT_TRUE(texts.isEmpty());
}

TEST_F(EventLog, FailuresOfTheSinkAreSwallowed) {
    int calls = 0;
    SetEventLogSink([&calls](const QString &, int, int, const QDateTime &) {
        ++calls;
        throw std::runtime_error("database is locked");
    });
    EXPECT_NO_THROW(WriteEventLogText(QStringLiteral("x"), 1, 7));
    EXPECT_NO_THROW(WriteEventLog(QStringLiteral("n"), QStringLiteral("y"), 1, 7));
    // Two calls show that a sink that throws stays in place and is tried again for the next row.
    EXPECT_EQ(calls, 2);
}

TEST(Title, NamesTheProduct) {
    EXPECT_EQ(GetApplicationTitle(), u"Tavolen Server");
}
