/*
 * Turns frequencies between whole kHz and dotted text; both writers pad through ZeroPadded, and
 * text that cannot be read counts as 0.
 */
#include "model/FrequencyFormat.h"

#include "common/IniFile.h"

namespace {

// The value with at least the digits given, leading zeros after the sign.
QString ZeroPadded(int64_t value, int digits)
{
    // The sign is dropped before padding, so the zeros stand behind it: -5 with three digits gives
    // "-005".
    const QString number = QString::number(value < 0 ? -value : value).rightJustified(digits, u'0');
    return value < 0 ? u'-' + number : number;
}

} // namespace

QString FrequencyValueToText(uint32_t value)
{
    const QString digits = ZeroPadded(value, 5);
    if (digits.size() != 5)
        return QStringLiteral("00.000");
    return digits.left(2) + u'.' + digits.right(3);
}

QString NormalizeFrequencyText(const QString &text)
{
    const qsizetype point = text.indexOf(u'.');
    const int whole = TextToInt(point < 0 ? text : text.left(point), 0);
    const int fraction = point < 0 ? 0 : TextToInt(text.mid(point + 1), 0);
    return ZeroPadded(whole, 2) + u'.' + ZeroPadded(fraction, 3);
}

int ParseNumberIgnoringDots(const QString &text)
{
    // remove() changes the string it is called on, hence the copy.
    QString digits = text;
    return TextToInt(digits.remove(u'.'), 0);
}
