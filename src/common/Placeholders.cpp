#include "common/Placeholders.h"

#include <QVariant>

#include <algorithm>

namespace {

// The flags of one placeholder.
struct TFlags {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
};

// A whole number with its sign, padded to the width: with zeros after the
// sign when asked, else with blanks before it (or after it, left-aligned).
QString FormatNumber(qlonglong value, int width, int precision, const TFlags &flags)
{
    QString digits = QString::number(value < 0 ? -static_cast<qulonglong>(value) : static_cast<qulonglong>(value));
    if (precision >= 0 && digits.size() < precision)
        digits = QString(precision - digits.size(), u'0') + digits;
    const QString sign = value < 0 ? QStringLiteral("-") : flags.plusSign ? QStringLiteral("+") : QString();
    const int fill = width - static_cast<int>(sign.size() + digits.size());
    if (fill <= 0)
        return sign + digits;
    if (flags.leftAlign)
        return sign + digits + QString(fill, u' ');
    if (flags.zeroPad && precision < 0)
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

// Reads a run of decimal digits at `at` (held to 1000, so that a long run
// can neither overflow nor ask for a huge text) and moves past it.
int ReadCount(const QString &text, qsizetype &at)
{
    int count = 0;
    while (at < text.size() && text[at].isDigit() && text[at].unicode() < 128) {
        count = std::min(count * 10 + (text[at].unicode() - u'0'), 1000);
        ++at;
    }
    return count;
}

} // namespace

QString FillPlaceholders(const QString &text, const QVariantList &values)
{
    QString result;
    result.reserve(text.size());
    qsizetype nextValue = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'%') {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            result += u'%';
            i += 2;
            continue;
        }
        // "%" [flags] [width] ["." precision] conversion
        qsizetype at = i + 1;
        TFlags flags;
        for (; at < text.size(); ++at) {
            const QChar flag = text[at];
            if (flag == u'-')
                flags.leftAlign = true;
            else if (flag == u'0')
                flags.zeroPad = true;
            else if (flag == u'+')
                flags.plusSign = true;
            else if (flag != u'#')
                break;
        }
        const int width = ReadCount(text, at);
        int precision = -1;
        if (at < text.size() && text[at] == u'.') {
            ++at;
            precision = ReadCount(text, at);
        }
        const QChar conversion = at < text.size() ? text[at] : QChar();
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
            result += isWhole ? FormatNumber(number, width, precision, flags)
                              : PadText(value.toString(), width, flags.leftAlign);
        } else {
            result += PadText(value.toString(), width, flags.leftAlign);
        }
        i = at + 1;
    }
    return result;
}
