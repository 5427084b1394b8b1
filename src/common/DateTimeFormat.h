#pragma once
// Date and time patterns of the settings file ([Format] Date, Time,
// ShortTime), formatted by the program itself and never by the locale.
//
// Pattern letters, letter case ignored:
//   d dd      day of the month, at least one / two digits
//   m mm      month; minutes when it follows an hour (h, hh) with nothing
//             but separators and literal text in between ("hh:mm")
//   y yy      two-digit year; yyy, yyyy and longer: four-digit year
//   h hh      hour of the 24-hour clock
//   n nn      minutes
//   s ss      seconds
//   z         milliseconds without leading zeros; zzz and longer: three digits
// Special characters:
//   /         the date separator
//   :         the time separator
//   "text" 'text'   the text between the quotes as it stands
// Every other character that is not a letter stands as written. Any other
// letter, a longer run of d, m, h, n or s (day and month names, which would
// need a language) or a quote without its end makes the pattern one that
// cannot be formatted.

#include <QChar>
#include <QDateTime>
#include <QString>

#include <optional>

// The date-time formatted by the pattern; none when the pattern cannot be
// formatted.
std::optional<QString> FormatDateTimePattern(const QString &pattern, const QDateTime &when, QChar dateSeparator,
                                             QChar timeSeparator);
