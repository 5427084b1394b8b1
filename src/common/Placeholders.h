#pragma once
// Filling language texts that hold printf-style placeholders ("%s", "%d",
// "%.2d" ...) with their arguments, without ever reading a text as a format:
// a text whose placeholders do not match its arguments still gives a text.

#include <QString>
#include <QStringList>

// Each placeholder ("%" followed by optional flags, width and precision and
// one of the letters s, d, i, u, x, X; a blank ends the placeholder) takes the next argument as it is; a
// placeholder without an argument left gives an empty text, arguments left
// over are dropped. "%%" gives "%"; a "%" that starts no placeholder stays.
QString FillPlaceholders(const QString &text, const QStringList &arguments);
