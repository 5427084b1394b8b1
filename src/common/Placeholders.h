#pragma once
// Filling texts that hold C-style placeholders ("%s", "%d", "%.2d" ...) with
// a list of values, without ever reading a value or the text as code: the
// texts come from language files that translators edit, so their
// placeholders may not match the values the program hands over.

#include <QString>
#include <QVariantList>

// Each placeholder, "%" [flags "-", "0", "+", "#"] [width] ["." precision]
// and one of the letters s, d, i, u, takes the next value, in order:
// - "%s" the value as text (a number in decimal);
// - "%d", "%i", "%u" the value as a whole number; a width ("%3d") pads with
//   blanks, a "0" flag or a precision ("%03d", "%.2d") with leading zeros,
//   "-" aligns left and "+" signs a number that is not negative; a value
//   that is not a number is inserted as the text it is;
// - "%%" gives "%".
// A width or precision is held to 1000. A placeholder without a value left
// gives an empty text; values left over are dropped; a "%" that starts no
// placeholder of this kind ("%x", "% d", "%n", a "%" at the end) stays as
// written. Inserted values are never read for placeholders.
QString FillPlaceholders(const QString &text, const QVariantList &values);
