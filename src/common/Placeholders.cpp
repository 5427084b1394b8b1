#include "common/Placeholders.h"

namespace {

bool IsConversion(QChar c)
{
    return c == u's' || c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X';
}

bool IsFlagOrWidth(QChar c)
{
    return c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'#';
}

} // namespace

QString FillPlaceholders(const QString &text, const QStringList &arguments)
{
    QString result;
    result.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            result += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            result += u'%';
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < text.size() && IsFlagOrWidth(text[end]))
            ++end;
        if (end < text.size() && IsConversion(text[end])) {
            if (next < arguments.size())
                result += arguments[next];
            ++next;
            i = end;
        } else {
            result += u'%';
        }
    }
    return result;
}
