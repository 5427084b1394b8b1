#include "common/Containers.h"

#include "common/Routines.h"

QString TTokenizer::NextToken(const QString &defaultValue) {
    Q_UNUSED(defaultValue);
    const qsizetype pos = text_.indexOf(separator_);
    QString token;
    if (pos < 0) {
        token = TrimText(text_);
        text_.clear();
    } else {
        token = TrimText(text_.left(pos));
        text_.remove(0, pos + 1);
    }
    return token;
}

int TTokenizer::NextInt(int defaultValue) {
    const QString token = NextToken();
    if (token == u"-")
        return defaultValue;
    bool ok = false;
    const int v = token.toInt(&ok);
    return ok ? v : defaultValue;
}
