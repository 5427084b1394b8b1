#include "model/FrequencyFormat.h"

QString FormatLapTimeNumber(uint32_t value)
{
    const QString digits = QString::number(value).rightJustified(5, u'0');
    if (digits.size() != 5)
        return QStringLiteral("00.000");
    return digits.left(2) + u'.' + digits.right(3);
}
