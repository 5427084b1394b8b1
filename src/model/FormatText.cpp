#include "model/FormatText.h"

#include <QVariant>

#include <algorithm>

namespace {

// A whole number with its sign, padded to the width: with zeros after the
// sign when asked, else with blanks before it (or after it, left-aligned).
QString FormatNumber(qlonglong value, int width, int precision, bool zeroPad, bool leftAlign)
{
    QString digits = QString::number(value < 0 ? -static_cast<qulonglong>(value) : static_cast<qulonglong>(value));
    if (precision >= 0 && digits.size() < precision)
        digits = QString(precision - digits.size(), u'0') + digits;
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    const int fill = width - static_cast<int>(sign.size() + digits.size());
    if (fill <= 0)
        return sign + digits;
    if (leftAlign)
        return sign + digits + QString(fill, u' ');
    if (zeroPad && precision < 0)
        return sign + QString(fill, u'0') + digits;
    return QString(fill, u' ') + sign + digits;
}

QString PadText(const QString &text, int width, bool leftAlign)
{
    const int fill = width - static_cast<int>(text.size());
    if (fill <= 0)
        return text;
    return leftAlign ? text + QString(fill, u' ') : QString(fill, u' ') + text;
}

// Reads a run of decimal digits at `at` (capped, so that a long run cannot
// overflow) and moves past it.
int ReadCount(const QString &format, qsizetype &at)
{
    int count = 0;
    while (at < format.size() && format[at].isDigit() && format[at].unicode() < 128) {
        count = std::min(count * 10 + (format[at].unicode() - u'0'), 1000);
        ++at;
    }
    return count;
}

} // namespace

QString FormatText(const QString &format, const QVariantList &values)
{
    QString result;
    result.reserve(format.size());
    qsizetype nextValue = 0;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c != u'%') {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            result += u'%';
            i += 2;
            continue;
        }
        // "%" [flags] [width] ["." precision] conversion
        qsizetype at = i + 1;
        bool leftAlign = false;
        bool zeroPad = false;
        while (at < format.size() && (format[at] == u'-' || format[at] == u'0')) {
            (format[at] == u'-' ? leftAlign : zeroPad) = true;
            ++at;
        }
        const int width = ReadCount(format, at);
        int precision = -1;
        if (at < format.size() && format[at] == u'.') {
            ++at;
            precision = ReadCount(format, at);
        }
        const QChar conversion = at < format.size() ? format[at] : QChar();
        const bool isText = conversion == u's';
        const bool isNumber = conversion == u'd' || conversion == u'i' || conversion == u'u';
        if (!isText && !isNumber) {
            // Not a placeholder of ours: the "%" stays as written.
            result += c;
            ++i;
            continue;
        }
        const QVariant value = nextValue < values.size() ? values.at(nextValue) : QVariant();
        ++nextValue;
        if (!value.isValid()) {
            // No value left for it.
        } else if (isNumber) {
            bool isWhole = false;
            const qlonglong number = value.toLongLong(&isWhole);
            result += isWhole ? FormatNumber(number, width, precision, zeroPad, leftAlign)
                              : PadText(value.toString(), width, leftAlign);
        } else {
            result += PadText(value.toString(), width, leftAlign);
        }
        i = at + 1;
    }
    return result;
}
