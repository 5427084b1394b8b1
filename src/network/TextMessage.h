#pragma once
// The key/value text message that carries all race data to the clients:
// "@MessageId=7|Command=RACE_MODE|Mode=1|" followed by CR LF.
//
// Pairs keep their order and may repeat. Each message takes the next number
// of a process-wide counter when it is created (1 for the first) and carries
// it as its first pair "@MessageId". While escaping is on, keys and values
// are escaped on the way out ("/" "/s", "=" "/e", "|" "/i", LF "/c", CR "/n")
// and unescaped on the way in. A message belongs to the thread that builds or
// parses it; only the counter is shared.

#include <QString>
#include <QStringList>

#include <cstdint>

class TNet_TextMessage {
public:
    // Takes the next message id and adds the "@MessageId" pair.
    TNet_TextMessage();

    // Removes every pair, the "@MessageId" pair too.
    void Clear();
    void AddText(const QString &key, const QString &text);
    void AddInteger(const QString &key, int64_t value);
    // "1" for true, "0" for false.
    void AddBoolean(const QString &key, bool value);

    // The value of the first pair whose key matches ignoring case; the default
    // when there is none.
    QString GetText(const QString &key, const QString &defaultValue = QString()) const;
    // That value as a decimal integer; the default when the key is missing or
    // the value is no integer.
    int64_t GetInteger(const QString &key, int64_t defaultValue = 0) const;

    int Count() const { return int(m_keys.size()); }
    const QString &Key(int index) const { return m_keys.at(index); }
    const QString &Value(int index) const { return m_values.at(index); }

    // "key=value|" for every pair, then CR LF.
    QString ToText() const;
    // Replaces the pairs by those of a received text. Never fails: segments
    // without "=" are dropped.
    void Parse(const QString &text);

    bool Escaping() const { return m_escaping; }
    void SetEscaping(bool on) { m_escaping = on; }
    // Whether the message may travel zlib-compressed (the publisher's grid).
    bool Compressible() const { return m_compressible; }
    void SetCompressible(bool on) { m_compressible = on; }

    // The id this message took.
    uint32_t MessageId() const { return m_id; }

    static QString Escape(const QString &text);
    static QString Unescape(const QString &text);

private:
    void ParsePair(const QString &segment);

    QStringList m_keys;
    QStringList m_values;
    uint32_t m_id = 0;
    bool m_escaping = true;
    bool m_compressible = false;
};

// A new message whose first pair after the id is "Command" with the name.
TNet_TextMessage CommandMessage(const char *name);
