#include "common/Routines.h"

QString TrimText(const QString &text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}

bool IsHexDigit(const QString &text) {
    return HexDigitValue(text) >= 0;
}

int HexDigitValue(const QString &text) {
    if (text.isEmpty())
        return -1;
    const char16_t c = text[0].toUpper().unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

int32_t HexTextToInt(const QString &text) {
    uint32_t sum = 0;
    unsigned shift = 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const int v = HexDigitValue(QString(text[i]));
        if (v < 0)
            continue;
        sum += static_cast<uint32_t>(v) << (shift % 32);
        shift += 4;
    }
    return static_cast<int32_t>(sum);
}

#include "common/TextCodec.h"

#include <QFile>

bool ConvertTextFileToUnicode(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    f.close();
    if (TextCodec::HasUtf16LeBom(bytes))
        return true;
    return TextCodec::WriteUtf16File(path, TextCodec::DecodeTextFile(bytes));
}
