#pragma once
// Sets the locale whose collation orders names (common/NameOrder.h) for the
// life of the object, so that a test's expected order does not follow the
// machine's locale; the default locale is back afterwards, also when an
// assertion ends the test early.

#include "common/NameOrder.h"

#include <QLocale>

class TNameOrderLocale {
public:
    explicit TNameOrderLocale(const QLocale &locale) { NameOrder::SetLocale(locale); }
    ~TNameOrderLocale() { NameOrder::ResetLocale(); }
    TNameOrderLocale(const TNameOrderLocale &) = delete;
    TNameOrderLocale &operator=(const TNameOrderLocale &) = delete;

    static QLocale German() { return QLocale(QLocale::German, QLocale::Germany); }
};
