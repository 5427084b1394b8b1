// The text forms of frequencies: the value as text, a typed text made
// regular, and a text read as a value.

#include "model/FrequencyFormat.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(FrequencyFormat, AValueIsWrittenAsFiveDigitsWithAPointAndAnythingLongerAsZero)
{
    struct Case {
        uint32_t value;
        const char *text;
    };
    const Case cases[] = {
        {27145, "27.145"},  {40685, "40.685"},  {99999, "99.999"},  {2714, "02.714"},
        {40, "00.040"},     {0, "00.000"},      {100000, "00.000"}, {123456, "00.000"},
        {std::numeric_limits<uint32_t>::max(), "00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FrequencyValueToText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(FrequencyFormat, ATextIsNormalisedFromItsWholeNumberAndItsFraction)
{
    const std::pair<const char *, const char *> cases[] = {
        {"27.145", "27.145"},
        {"27.5", "27.005"},   // the fraction is a whole number of kHz
        {"40", "40.000"},     // no point: no fraction
        {"7.01", "07.001"},
        {"27.", "27.000"},
        {".5", "00.005"},
        {"abc", "00.000"},    // what is no number counts 0
        {"27.x", "27.000"},
        {"1.2.3", "01.000"},  // only the first point splits
        {"", "00.000"},
        {"-5.5", "-05.005"},
        {"433.920", "433.920"},
    };
    for (const auto &[text, normal] : cases)
        EXPECT_EQ(NormalizeFrequencyText(QString::fromLatin1(text)), QString::fromLatin1(normal)) << text;
}

TEST(FrequencyFormat, ANumberIsReadWithItsPointsLeftOut)
{
    const std::pair<const char *, int> cases[] = {
        {"27.145", 27145}, {"40.685", 40685}, {"1.000.000", 1000000}, {"27145", 27145},
        {"27,145", 0},     {"abc", 0},        {"", 0},                 {"...", 0},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(ParseNumberIgnoringDots(QString::fromLatin1(text)), value) << text;
}

} // namespace
