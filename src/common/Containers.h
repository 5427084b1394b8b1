#pragma once
// Small containers used as building blocks throughout the program.

#include <QString>

// Splits a text at one separator character, token by token.
class TTokenizer {
public:
    explicit TTokenizer(QChar separator) : separator_(separator) {}
    TTokenizer(const QString &text, QChar separator) : text_(text), separator_(separator) {}

    void SetText(const QString &text) { text_ = text; }
    bool IsEmpty() const { return text_.isEmpty(); }
    // The text before the next separator, trimmed; the rest stays for the next
    // call. Two separators in a row give an empty token; a separator at the
    // very end leaves nothing behind it.
    QString NextToken(const QString &defaultValue = QString());
    // The next token as an integer; the default for "-", a non-number or an
    // empty token.
    int NextInt(int defaultValue);

private:
    QString text_;
    QChar separator_;
};
