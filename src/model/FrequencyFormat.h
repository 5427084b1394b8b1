#pragma once
// The text forms of radio frequencies, which are kept as whole numbers in
// kHz (five digits: 27145 is 27.145 MHz).

#include <QString>

#include <cstdint>

// The value written with at least five digits (leading zeros) and, when
// that gives exactly five, a point after the second: 27145 gives "27.145",
// 40 gives "00.040". A value of more than five digits gives "00.000".
QString FormatLapTimeNumber(uint32_t value);
