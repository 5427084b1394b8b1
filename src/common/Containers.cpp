/*
 * Implements a byte buffer, a tokenizer that uses up its text, and small lists of numbers and text
 * lines. The lists count from 0 and report a failed search or a refused value as -1, while
 * TStringBuffer::Find counts from 1 and reports 0. The GetItem methods check the index and return
 * an empty optional when it is out of range. TTextList::SetText relies on TTokenizer to cut its
 * text into lines.
 */
#include "common/Containers.h"

#include "common/Routines.h"

#include <algorithm>

// ---- TStringBuffer ----------------------------------------------------------

void TStringBuffer::AppendBytes(const char *data, qsizetype count) {
    if (data && count > 0)
        buffer_.append(data, count);
    // Zero bytes are removed from the whole buffer, not only from the new part, and even when
    // nothing was appended.
    buffer_.removeIf([](char c) { return c == '\0'; });
}

void TStringBuffer::AppendText(const QByteArray &text) {
    QByteArray clean = text;
    clean.removeIf([](char c) { return c == '\0'; });
    buffer_.append(clean);
}

void TStringBuffer::AppendInt(int64_t value) {
    buffer_.append(QByteArray::number(value));
}

// Adding 1 turns "not found" (-1) into 0. For a one-byte text the result is also the count
// TakeLeft needs to take everything up to and including it: ";" in "ab;c" gives 3, which takes
// "ab;".
qsizetype TStringBuffer::Find(const QByteArray &text) const {
    if (text.isEmpty())
        return 0;
    return buffer_.indexOf(text) + 1;
}

void TStringBuffer::DeleteLeft(qsizetype n) {
    if (n > 0)
        buffer_.remove(0, n);
}

// A count beyond the buffer's size takes everything and leaves the buffer empty.
QByteArray TStringBuffer::TakeLeft(qsizetype n) {
    const QByteArray left = buffer_.left(n);
    DeleteLeft(n);
    return left;
}

// ---- TTokenizer -------------------------------------------------------------

QString TTokenizer::NextToken(const QString &defaultValue) {
    Q_UNUSED(defaultValue);
    // text_ holds only what is still unread: "a|b" split at "|" gives "a" and leaves "b". "a|"
    // leaves nothing, just as "a" does, so a separator at the end yields no further token in a
    // loop that stops on empty text.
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

// The token is used up in any case; "-", an empty token, text that is no number and a number too
// large for int give the default.
int TTokenizer::NextInt(int defaultValue) {
    const QString token = NextToken();
    if (token == u"-")
        return defaultValue;
    bool ok = false;
    const int v = token.toInt(&ok);
    return ok ? v : defaultValue;
}

// ---- TWordList --------------------------------------------------------------

qsizetype TWordList::Add(uint16_t value) {
    // Room is made first, so the returned index is valid after the drop: with a capacity of 3,
    // adding 4 to 1, 2, 3 gives 2, 3, 4 and returns 2. Indexes handed out earlier then point one
    // value further on.
    DropOldestIfFull();
    values_.append(value);
    return values_.size() - 1;
}

void TWordList::DropOldestIfFull() {
    // A negative capacity means no limit.
    if (capacity_ < 0)
        return;
    while (!values_.isEmpty() && values_.size() >= capacity_)
        values_.removeFirst();
}

// An index out of range gives 0, which looks like a stored 0; GetItem tells the two apart.
uint16_t TWordList::ValueAt(qsizetype index) const {
    return values_.value(index, 0);
}

std::optional<uint16_t> TWordList::GetItem(qsizetype index) const {
    if (index < 0 || index >= values_.size())
        return std::nullopt;
    return values_[index];
}

qsizetype TWordList::IndexOf(uint16_t value) const {
    return values_.indexOf(value);
}

uint16_t TWordList::Maximum() const {
    return values_.isEmpty() ? 0 : *std::max_element(values_.begin(), values_.end());
}

void TWordList::SortDescending() {
    std::stable_sort(values_.begin(), values_.end(), std::greater<uint16_t>());
}

// ---- TLongList --------------------------------------------------------------

qsizetype TLongList::Add(int32_t value) {
    // Zero and values already present are refused, so the list holds distinct non-zero numbers.
    if (value == 0 || values_.contains(value))
        return -1;
    values_.append(value);
    return values_.size() - 1;
}

std::optional<int32_t> TLongList::GetItem(qsizetype index) const {
    if (index < 0 || index >= values_.size())
        return std::nullopt;
    return values_[index];
}

// ---- TIntList ---------------------------------------------------------------

qsizetype TIntList::Add(int32_t value) {
    values_.append(value);
    return values_.size() - 1;
}

void TIntList::Remove(int32_t value) {
    // Removes the first match only; Add lets the same value in more than once.
    values_.removeOne(value);
}

std::optional<int32_t> TIntList::GetItem(qsizetype index) const {
    if (index < 0 || index >= values_.size())
        return std::nullopt;
    return values_[index];
}

// ---- TTextList --------------------------------------------------------------

qsizetype TTextList::Add(const QString &line) {
    lines_.append(line);
    return lines_.size() - 1;
}

qsizetype TTextList::IndexOfContaining(const QString &text) const {
    // Every string contains the empty text, so without this check RemoveContaining would delete
    // the first line.
    if (text.isEmpty())
        return -1;
    for (qsizetype i = 0; i < lines_.size(); ++i)
        if (lines_[i].contains(text))
            return i;
    return -1;
}

void TTextList::RemoveContaining(const QString &text) {
    const qsizetype i = IndexOfContaining(text);
    if (i >= 0)
        lines_.removeAt(i);
}

// Appends to the lines already there. The tokenizer splits at a single character, so line breaks
// become "|" first, and a "|" within the text splits as well: "a|b\r\nc" adds three lines.
void TTextList::SetText(const QString &text) {
    QString joined = text;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    TTokenizer tokenizer(joined, u'|');
    while (!tokenizer.IsEmpty())
        lines_.append(tokenizer.NextToken());
}

QString TTextList::GetText() const {
    return lines_.join(QStringLiteral("\r\n"));
}
