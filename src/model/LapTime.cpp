#include "model/LapTime.h"

#include <limits>

namespace {

constexpr uint32_t kMsPerSecond = 1000;
constexpr uint32_t kMsPerMinute = 60 * kMsPerSecond;
constexpr uint32_t kMsPerHour = 60 * kMsPerMinute;

// The value as a clock time of the day.
struct TClockParts {
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
    uint32_t milliseconds;
};

TClockParts ClockParts(uint32_t value)
{
    return {(value / kMsPerHour) % 24, (value / kMsPerMinute) % 60, (value / kMsPerSecond) % 60,
            value % kMsPerSecond};
}

// Appends the parts joined as a clock text, "h:mm:ss.zzz" and its shorter
// forms: the milliseconds (the last part) with three digits after a ".",
// the other parts with two after a ":", the first one with at least
// firstDigits. Written straight into the text: the grid shows several of
// these per driver at every refresh.
void AppendClockText(QString &text, std::initializer_list<uint32_t> parts, int firstDigits)
{
    char16_t buffer[48];
    char16_t *out = buffer;
    const auto put = [&out](uint32_t value, int digits) {
        char16_t reversed[10];
        int n = 0;
        do {
            reversed[n++] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (; n < digits; ++n)
            reversed[n] = u'0';
        while (n > 0)
            *out++ = reversed[--n];
    };
    const size_t last = parts.size() - 1;
    size_t index = 0;
    for (const uint32_t part : parts) {
        if (index == 0) {
            put(part, firstDigits);
        } else {
            *out++ = index == last ? u'.' : u':';
            put(part, index == last ? 3 : 2);
        }
        ++index;
    }
    text.append(QStringView(buffer, out - buffer));
}

QString ClockText(std::initializer_list<uint32_t> parts, int firstDigits)
{
    QString text;
    text.reserve(16);
    AppendClockText(text, parts, firstDigits);
    return text;
}

// Reads the parts in turn, each cut at its separator, and sums them with
// their weights. False when the sum does not fit.
bool ParseParts(const QString &text, std::initializer_list<std::pair<const char *, uint32_t>> parts,
                uint32_t &value)
{
    QString rest = text;
    uint64_t sum = 0;
    for (const auto &[separator, weight] : parts)
        sum += uint64_t(TQOR_LapTime::NextNumber(rest, QString::fromLatin1(separator), 0)) * weight;
    if (sum > std::numeric_limits<uint32_t>::max())
        return false;
    value = static_cast<uint32_t>(sum);
    return true;
}

} // namespace

QString TQOR_LapTime::ToMinSecText(bool compact) const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (compact && t.minutes == 0)
        return ClockText({t.seconds, t.milliseconds}, 2);
    return ClockText({t.minutes, t.seconds, t.milliseconds}, 2);
}

QString TQOR_LapTime::ToHourMinSecText(bool compact) const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (compact && t.hours == 0)
        return ClockText({t.minutes, t.seconds, t.milliseconds}, 2);
    return ClockText({t.hours, t.minutes, t.seconds, t.milliseconds}, 2);
}

QString TQOR_LapTime::ToShortText() const
{
    QString text;
    text.reserve(16);
    AppendShortText(text);
    return text;
}

QString TQOR_LapTime::ToShortHourText() const
{
    QString text;
    text.reserve(16);
    AppendShortHourText(text);
    return text;
}

void TQOR_LapTime::AppendShortText(QString &text) const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (t.minutes != 0)
        AppendClockText(text, {t.minutes, t.seconds, t.milliseconds}, 1);
    else
        AppendClockText(text, {t.seconds, t.milliseconds}, 1);
}

void TQOR_LapTime::AppendShortHourText(QString &text) const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (t.hours != 0)
        AppendClockText(text, {t.hours, t.minutes, t.seconds, t.milliseconds}, 1);
    else
        AppendClockText(text, {t.minutes, t.seconds, t.milliseconds}, 1);
}

bool TQOR_LapTime::ParseHourMinSecText(const QString &text)
{
    return ParseParts(text, {{":", kMsPerHour}, {":", kMsPerMinute}, {".", kMsPerSecond}, {".", 1}},
                      m_milliseconds);
}

bool TQOR_LapTime::ParseMinSecText(const QString &text)
{
    return ParseParts(text, {{":", kMsPerMinute}, {".", kMsPerSecond}, {".", 1}}, m_milliseconds);
}

bool TQOR_LapTime::CutToken(QString &text, const QString &separator, QString &token, const QString &fallback)
{
    if (text.isEmpty()) {
        token = fallback;
        return false;
    }
    const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (at < 0) {
        token = text;
        text.clear();
    } else {
        token = text.left(at);
        text = text.mid(at + separator.size());
    }
    return true;
}

uint32_t TQOR_LapTime::NextNumber(QString &text, const QString &separator, uint32_t defaultValue)
{
    QString token;
    CutToken(text, separator, token, QStringLiteral("-"));
    if (token == QLatin1String("-"))
        return defaultValue;
    bool ok = false;
    // Whole decimal numbers only: a sign, a blank or a number beyond 16 bits
    // is not a time part.
    const uint number = token.toUInt(&ok, 10);
    for (const QChar c : token) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            ok = false;
    }
    if (!ok || number > std::numeric_limits<uint16_t>::max())
        return defaultValue;
    return number;
}
