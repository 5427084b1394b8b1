#pragma once
// Texts of the tests written as UTF-8 literals (umlauts, the euro sign): the
// source file holds them as UTF-8, QString wants them decoded as such.

#include <QString>

inline QString S(const char *text)
{
    return QString::fromUtf8(text);
}
