/*
 * Builds, writes and reads ordered key/value messages. The pairs lie in two parallel lists that
 * AddText extends and Clear empties together, so one index names the same pair in both. ToText
 * joins the pairs with separators; Parse cuts a received text at the bars and hands each segment
 * to ParsePair, which stores it through AddText. Both directions share the escaping switch, which
 * an ENCODE pair met while parsing can change for whatever the object reads or writes afterwards.
 */
#include "network/TextMessage.h"

#include <atomic>
#include <optional>

namespace {

// Shared by every thread that builds or parses messages; 0 at start, so the
// first message takes 1. Wraps after 2^32 messages.
std::atomic<uint32_t> g_lastMessageId{0};

const QString kMessageIdKey = QStringLiteral("@MessageId");
const QString kEncodeKey = QStringLiteral("ENCODE");

// A decimal integer with an optional sign and nothing else; none on overflow.
std::optional<int64_t> DecimalValue(const QString &text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated negatively so that the smallest value fits.
    int64_t value = 0;
    constexpr int64_t kMin = INT64_MIN;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tested before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580 the digit 8 passes and gives the smallest 64-bit number, while 9
        // moves the limit to -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so 9223372036854775808 is accepted only
        // with a minus sign.
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// The value of an ENCODE pair: an integer is false only when 0, the words
// True and False count in any letter case, anything else is true.
bool EncodeValue(const QString &value) {
    // "-0" is false like "0"; an empty value is neither a number nor the word false, so it counts
    // as true.
    if (const std::optional<int64_t> number = DecimalValue(value))
        return *number != 0;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return true;
}

} // namespace

TNet_TextMessage::TNet_TextMessage() : m_id(g_lastMessageId.fetch_add(1, std::memory_order_relaxed) + 1) {
    AddInteger(kMessageIdKey, m_id);
}

void TNet_TextMessage::Clear() {
    m_keys.clear();
    m_values.clear();
}

void TNet_TextMessage::AddText(const QString &key, const QString &text) {
    m_keys.append(key);
    m_values.append(text);
}

void TNet_TextMessage::AddInteger(const QString &key, int64_t value) {
    AddText(key, QString::number(value));
}

void TNet_TextMessage::AddBoolean(const QString &key, bool value) {
    AddText(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TNet_TextMessage::GetText(const QString &key, const QString &defaultValue) const {
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].compare(key, Qt::CaseInsensitive) == 0)
            return m_values[i];
    return defaultValue;
}

int64_t TNet_TextMessage::GetInteger(const QString &key, int64_t defaultValue) const {
    // The first matching key decides: if its value is no integer the default is returned, and a
    // later pair with the same key is not tried.
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].compare(key, Qt::CaseInsensitive) == 0)
            return DecimalValue(m_values[i]).value_or(defaultValue);
    return defaultValue;
}

QString TNet_TextMessage::ToText() const {
    QString text;
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (m_escaping) {
            text += Escape(m_keys[i]);
            text += u'=';
            text += Escape(m_values[i]);
        } else {
            text += m_keys[i];
            text += u'=';
            text += m_values[i];
        }
        text += u'|';
    }
    text += QLatin1String("\r\n");
    return text;
}

void TNet_TextMessage::Parse(const QString &text) {
    // Drops the object's own "@MessageId" pair as well, so GetText then finds the sender's, while
    // MessageId() still returns the number this object took.
    Clear();
    if (text.size() < 2)
        return;
    QStringView rest(text);
    if (rest.endsWith(QLatin1String("\r\n")))
        rest.chop(2);
    for (qsizetype bar = rest.indexOf(u'|'); bar >= 0; bar = rest.indexOf(u'|')) {
        ParsePair(rest.left(bar).toString());
        rest = rest.mid(bar + 1);
    }
    // A last pair without its closing bar still counts; a single leftover character is ignored.
    if (rest.size() > 1)
        ParsePair(rest.toString());
}

void TNet_TextMessage::ParsePair(const QString &segment) {
    // Split at the first equals sign and before unescaping, so "a=b=c" gives the value "b=c" and
    // an escaped "/e" inside a key does not divide it.
    const qsizetype equals = segment.indexOf(u'=');
    if (equals < 0)
        return;
    QString key = segment.left(equals);
    QString value = segment.mid(equals + 1);
    if (m_escaping) {
        key = Unescape(key);
        value = Unescape(value);
        // Tested only while escaping is on and in exact letter case, so an ENCODE pair can turn
        // escaping off for the pairs after it, but no later pair can turn it on again.
        if (key == kEncodeKey)
            m_escaping = EncodeValue(value);
    }
    AddText(key, value);
}

QString TNet_TextMessage::Escape(const QString &text) {
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'/': result += QLatin1String("/s"); break;
        case u'=': result += QLatin1String("/e"); break;
        case u'|': result += QLatin1String("/i"); break;
        case u'\n': result += QLatin1String("/c"); break;
        case u'\r': result += QLatin1String("/n"); break;
        default: result += c; break;
        }
    }
    return result;
}

QString TNet_TextMessage::Unescape(const QString &text) {
    if (!text.contains(u'/'))
        return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < text.size()) {
            QChar decoded;
            switch (text[i + 1].unicode()) {
            case u's': decoded = u'/'; break;
            case u'e': decoded = u'='; break;
            case u'i': decoded = u'|'; break;
            case u'c': decoded = u'\n'; break;
            case u'n': decoded = u'\r'; break;
            default: break;
            }
            if (!decoded.isNull()) {
                result += decoded;
                // Skips the code letter too, so that "/se" becomes "/e" and is not decoded again
                // into an equals sign.
                ++i;
                continue;
            }
        }
        // A slash at the end or before an unknown letter stays as it is.
        result += c;
    }
    return result;
}

TNet_TextMessage CommandMessage(const char *name)
{
    TNet_TextMessage message;
    message.AddText(QStringLiteral("Command"), QString::fromLatin1(name));
    return message;
}
