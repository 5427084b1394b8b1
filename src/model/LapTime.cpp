#include "model/LapTime.h"

#include "common/Placeholders.h"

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
        return FillPlaceholders(QStringLiteral("%.2d.%.3d"), {t.seconds, t.milliseconds});
    return FillPlaceholders(QStringLiteral("%.2d:%.2d.%.3d"), {t.minutes, t.seconds, t.milliseconds});
}

QString TQOR_LapTime::ToHourMinSecText(bool compact) const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (compact && t.hours == 0)
        return FillPlaceholders(QStringLiteral("%.2d:%.2d.%.3d"), {t.minutes, t.seconds, t.milliseconds});
    return FillPlaceholders(QStringLiteral("%.2d:%.2d:%.2d.%.3d"), {t.hours, t.minutes, t.seconds, t.milliseconds});
}

QString TQOR_LapTime::ToShortText() const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (t.minutes != 0)
        return FillPlaceholders(QStringLiteral("%d:%.2d.%.3d"), {t.minutes, t.seconds, t.milliseconds});
    return FillPlaceholders(QStringLiteral("%d.%.3d"), {t.seconds, t.milliseconds});
}

QString TQOR_LapTime::ToShortHourText() const
{
    const TClockParts t = ClockParts(m_milliseconds);
    if (t.hours != 0)
        return FillPlaceholders(QStringLiteral("%d:%.2d:%.2d.%.3d"), {t.hours, t.minutes, t.seconds, t.milliseconds});
    return FillPlaceholders(QStringLiteral("%d:%.2d.%.3d"), {t.minutes, t.seconds, t.milliseconds});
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
