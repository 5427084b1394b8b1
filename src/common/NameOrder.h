#pragma once
// The order of names in lists that people read (participant lists, persons,
// clubs, teams, countries, sections): the collation of the locale, so that
// "Çelik" stands with the C's and "Łukasz" with the L's where the locale
// says so, and a Danish list puts "Østergaard" after "Zeller". Letter case
// does not count: names that differ only in it compare equal, and the
// stable sorts of the lists keep their order.
//
// The locale is the default locale (QLocale()) unless one is set. The "C"
// locale has no collation of its own (Qt compares code units there, which
// puts every accented letter after "Z"): names are then sorted by the
// English collation.

#include <QString>

class QLocale;

namespace NameOrder {

// Below zero when a comes before b, zero when neither comes first, above
// zero when b comes first.
int Compare(const QString &a, const QString &b);
// True when a comes before b.
inline bool Less(const QString &a, const QString &b) { return Compare(a, b) < 0; }

// The locale whose collation orders names from now on, in every thread.
void SetLocale(const QLocale &locale);
// Back to the default locale.
void ResetLocale();
// The locale whose collation is used (never the "C" locale).
QLocale Locale();

} // namespace NameOrder
