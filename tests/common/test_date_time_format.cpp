// The date and time patterns of the settings file, formatted without the
// locale: every letter, the two separators, quoted text, and the patterns
// that cannot be formatted.

#include "common/DateTimeFormat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Saturday, 7 March 2026, 09:05:04.007.
QDateTime When() {
    return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 4, 7));
}

struct TPatternCase {
    const char *Pattern;
    char DateSeparator;
    char TimeSeparator;
    const char *Expected;  // nullptr: cannot be formatted
};

class DateTimePattern : public ::testing::TestWithParam<TPatternCase> {};

TEST_P(DateTimePattern, FormatsAsTheSettingsMean) {
    const TPatternCase &c = GetParam();
    const std::optional<QString> text = FormatDateTimePattern(QString::fromUtf8(c.Pattern), When(),
                                                              QChar(c.DateSeparator), QChar(c.TimeSeparator));
    if (!c.Expected) {
        EXPECT_FALSE(text.has_value()) << c.Pattern << " gave " << text.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(text.has_value()) << c.Pattern;
    EXPECT_EQ(text->toStdString(), c.Expected) << c.Pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Letters, DateTimePattern,
    ::testing::Values(
        // The settings' defaults.
        TPatternCase{"DD.MM.YYYY", '.', ':', "07.03.2026"},
        TPatternCase{"HH:NN:SS", '.', ':', "09:05:04"},
        TPatternCase{"HH:NN", '.', ':', "09:05"},
        // One letter: no leading zero; letter case does not count.
        TPatternCase{"d.m.yyyy", '.', ':', "7.3.2026"},
        TPatternCase{"h:n:s", '.', ':', "9:5:4"},
        TPatternCase{"Dd.mM.yYyY", '.', ':', "07.03.2026"},
        // Years: one or two letters two digits, three or more four.
        TPatternCase{"YY", '.', ':', "26"},
        TPatternCase{"Y", '.', ':', "26"},
        TPatternCase{"YYY", '.', ':', "2026"},
        // M after an hour is the minute, also across separators and text;
        // elsewhere the month.
        TPatternCase{"hh:mm", '.', ':', "09:05"},
        TPatternCase{"hh' h 'mm", '.', ':', "09 h 05"},
        TPatternCase{"DD.MM.YYYY HH:MM", '.', ':', "07.03.2026 09:05"},
        TPatternCase{"HH DD MM", '.', ':', "09 07 03"},
        // Milliseconds.
        TPatternCase{"SS.ZZZ", '.', ':', "04.007"},
        TPatternCase{"z", '.', ':', "7"}));

INSTANTIATE_TEST_SUITE_P(
    Separators, DateTimePattern,
    ::testing::Values(
        // "/" is the date separator and ":" the time separator, whatever
        // the separators are; other characters stand as written.
        TPatternCase{"DD/MM/YYYY", '.', ':', "07.03.2026"},
        TPatternCase{"DD/MM/YYYY", '-', ':', "07-03-2026"},
        TPatternCase{"HH:NN:SS", '.', '.', "09.05.04"},
        TPatternCase{"HH:NN", '.', 'h', "09h05"},
        TPatternCase{"DD.MM-YYYY", '/', ':', "07.03-2026"},
        TPatternCase{"YYYY/MM/DD HH:NN", '-', '.', "2026-03-07 09.05"},
        // Quoted text stands as written, separators and letters included.
        TPatternCase{"'Date' DD", '.', ':', "Date 07"},
        TPatternCase{"\"at\" HH:NN", '.', ':', "at 09:05"},
        TPatternCase{"'a/b:c'", '-', '.', "a/b:c"},
        TPatternCase{"", '.', ':', ""}));

INSTANTIATE_TEST_SUITE_P(
    CannotBeFormatted, DateTimePattern,
    ::testing::Values(
        // Day and month names would need a language.
        TPatternCase{"DDD", '.', ':', nullptr},
        TPatternCase{"DDDD DD", '.', ':', nullptr},
        TPatternCase{"MMM YYYY", '.', ':', nullptr},
        TPatternCase{"HHH", '.', ':', nullptr},
        TPatternCase{"NNN", '.', ':', nullptr},
        TPatternCase{"SSS", '.', ':', nullptr},
        // Letters that mean nothing here.
        TPatternCase{"HH:NN AMPM", '.', ':', nullptr},
        TPatternCase{"Q", '.', ':', nullptr},
        TPatternCase{"DD.MM.JJJJ", '.', ':', nullptr},
        // A quote without its end.
        TPatternCase{"'DD", '.', ':', nullptr}));

// Another locale as the default changes nothing: no localized digits, names
// or separators.
TEST(DateTimePatternLocale, TheLocaleTakesNoPart) {
    const QLocale saved;
    for (const QLocale::Language language : {QLocale::Arabic, QLocale::German, QLocale::Persian}) {
        QLocale::setDefault(QLocale(language));
        const std::optional<QString> text = FormatDateTimePattern(QStringLiteral("DD/MM/YYYY HH:NN:SS.ZZZ"), When(),
                                                                  u'.', u':');
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->toStdString(), "07.03.2026 09:05:04.007") << QLocale(language).name().toStdString();
    }
    QLocale::setDefault(saved);
}

} // namespace
