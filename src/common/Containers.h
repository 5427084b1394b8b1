#pragma once
// Small containers used as building blocks throughout the program: a byte
// buffer for assembling device messages, a tokenizer, lists of 16-bit values,
// of distinct keys and of integers, and a list of text lines. Plain value
// classes; none is shared between threads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// A growable 8-bit byte string. NUL bytes never stay in it: devices pad their
// messages with them, and the parsers search the buffer as text.
class TStringBuffer {
public:
    // Appends count raw bytes, then removes every NUL byte from the whole buffer.
    void AppendBytes(const char *data, qsizetype count);
    // Appends the text without its NUL bytes.
    void AppendText(const QByteArray &text);
    // Appends the decimal text of the value.
    void AppendInt(int64_t value);

    const QByteArray &GetText() const { return buffer_; }
    // Position (counted from 1) of the first occurrence of the text; 0 when
    // there is none or the text is empty.
    qsizetype Find(const QByteArray &text) const;
    qsizetype Length() const { return buffer_.size(); }
    // Drops the first n bytes (all of them when n exceeds the length).
    void DeleteLeft(qsizetype n);
    // Returns the first n bytes and drops them.
    QByteArray TakeLeft(qsizetype n);

private:
    QByteArray buffer_;
};

// Splits a text at one separator character, token by token.
class TTokenizer {
public:
    explicit TTokenizer(QChar separator) : separator_(separator) {}
    TTokenizer(const QString &text, QChar separator) : text_(text), separator_(separator) {}

    void SetText(const QString &text) { text_ = text; }
    bool IsEmpty() const { return text_.isEmpty(); }
    // The text before the next separator, trimmed of blanks and control
    // characters; the rest stays for the next call. Two separators in a row
    // give an empty token; a separator at the very end leaves nothing behind
    // it. Splitting cannot fail, so the default is never needed; callers pass
    // it for symmetry with NextInt.
    QString NextToken(const QString &defaultValue = QString());
    // The next token as a decimal integer; the default for "-", a non-number
    // or an empty token.
    int NextInt(int defaultValue);

private:
    QString text_;
    QChar separator_;
};

// An ordered list of 16-bit values with an optional capacity: once the list
// holds that many, adding drops the oldest value first.
class TWordList {
public:
    // -1 (the default), like any negative capacity, means unbounded.
    void SetCapacity(int32_t capacity) { capacity_ = capacity; }
    int32_t Capacity() const { return capacity_; }

    // Makes room when full, then appends; returns the position of the value.
    qsizetype Add(uint16_t value);
    // While the capacity is not negative and the list holds that many values or more
    // (the owner may lower the capacity), removes the oldest value.
    void DropOldestIfFull();
    // The value at the index, 0 when there is none.
    uint16_t ValueAt(qsizetype index) const;
    std::optional<uint16_t> GetItem(qsizetype index) const;
    qsizetype IndexOf(uint16_t value) const;
    // The largest value, 0 for an empty list.
    uint16_t Maximum() const;
    // Largest first; equal values keep their order.
    void SortDescending();
    qsizetype Count() const { return values_.size(); }
    void Clear() { values_.clear(); }

private:
    QList<uint16_t> values_;
    int32_t capacity_ = -1;
};

// An ordered list of distinct, non-zero 32-bit keys.
class TLongList {
public:
    // -1 without adding when the value is 0 or listed already; else the
    // position of the appended value.
    qsizetype Add(int32_t value);
    bool Contains(int32_t value) const { return values_.contains(value); }
    qsizetype IndexOf(int32_t value) const { return values_.indexOf(value); }
    std::optional<int32_t> GetItem(qsizetype index) const;
    qsizetype Count() const { return values_.size(); }
    void Clear() { values_.clear(); }

private:
    QList<int32_t> values_;
};

// An ordered list of 32-bit integers, duplicates allowed.
class TIntList {
public:
    // Appends; returns the position.
    qsizetype Add(int32_t value);
    // Removes the first equal value, if any.
    void Remove(int32_t value);
    std::optional<int32_t> GetItem(qsizetype index) const;
    qsizetype Count() const { return values_.size(); }
    void Clear() { values_.clear(); }

private:
    QList<int32_t> values_;
};

// An ordered list of text lines, read and written as one text whose lines are
// separated by CR LF or "|".
class TTextList {
public:
    void Clear() { lines_.clear(); }
    // Appends the line; returns its position.
    qsizetype Add(const QString &line);
    // Position of the first line that contains the text (case-sensitive); -1
    // when none does or the text is empty.
    qsizetype IndexOfContaining(const QString &text) const;
    // Deletes the first line that contains the text, if any.
    void RemoveContaining(const QString &text);
    // Appends the lines of the text, split at CR LF and at "|", each trimmed
    // (empty lines included); the list is not cleared first.
    void SetText(const QString &text);
    // The lines joined by CR LF, without a separator after the last.
    QString GetText() const;
    qsizetype Count() const { return lines_.size(); }
    // The line at the index, an empty text when there is none.
    QString Line(qsizetype index) const { return lines_.value(index); }

private:
    QStringList lines_;
};
