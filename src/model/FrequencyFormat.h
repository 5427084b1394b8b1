#pragma once
// The text forms of radio frequencies, which are kept as whole numbers in
// kHz (five digits: 27145 is 27.145 MHz).

#include <QString>

#include <cstdint>

// The value written with at least five digits (leading zeros) and, when
// that gives exactly five, a point after the second: 27145 gives "27.145",
// 40 gives "00.040". A value of more than five digits gives "00.000".
QString FrequencyValueToText(uint32_t value);

// The text split at its first ".": the whole number before it and the
// fraction after it, each read as an integer (0 when it is not one; a text
// without "." has the fraction 0), written as at least two and three digits
// around a point. "27.5" gives "27.005" (the fraction is a whole number of
// kHz), "40" gives "40.000".
QString NormalizeFrequencyText(const QString &text);

// The text without its points read as an integer; 0 when that is no
// integer. "27.145" gives 27145.
int ParseNumberIgnoringDots(const QString &text);
