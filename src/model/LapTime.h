#pragma once
// A time span in whole milliseconds with the text forms in which laps,
// results, reports, dialogs and the client protocol print times, and the
// parsers that read them back.
//
// The text forms split the value as a clock time of the day: hours are
// taken modulo 24, and the minute forms drop whole hours altogether
// (3723456 ms prints as "02:03.456" in minute form and "01:02:03.456" in
// hour form). The separator is always ":" and nothing goes through the
// locale.

#include <QString>

#include <cstdint>

class TQOR_LapTime {
public:
    TQOR_LapTime() = default;
    explicit TQOR_LapTime(uint32_t milliseconds) : m_milliseconds(milliseconds) {}

    uint32_t GetMilliseconds() const { return m_milliseconds; }
    TQOR_LapTime &SetMilliseconds(uint32_t milliseconds)
    {
        m_milliseconds = milliseconds;
        return *this;
    }
    void Reset() { m_milliseconds = 0; }
    TQOR_LapTime &Clear()
    {
        m_milliseconds = 0;
        return *this;
    }

    // "mm:ss.zzz"; compact and below one minute "ss.zzz".
    QString ToMinSecText(bool compact) const;
    // "hh:mm:ss.zzz"; compact and below one hour "mm:ss.zzz".
    QString ToHourMinSecText(bool compact) const;
    // "m:ss.zzz", below one minute "s.zzz" (minutes without leading zero).
    QString ToShortText() const;
    // "h:mm:ss.zzz", below one hour "m:ss.zzz".
    QString ToShortHourText() const;
    // The same two appended to a text: the race grid puts them together
    // with other parts at every refresh.
    void AppendShortText(QString &text) const;
    void AppendShortHourText(QString &text) const;

    // Reads "hours:minutes:seconds.milliseconds" and
    // "minutes:seconds.milliseconds". The parts are positional, missing or
    // unreadable parts count 0 ("-:30.000" is 30 s), and the last part is a
    // whole number of milliseconds ("1:02.5" is 62005 ms). A part must be a
    // whole number from 0 to 65535 to count. A text whose time does not fit
    // the 32-bit value leaves the value as it is and gives false.
    bool ParseHourMinSecText(const QString &text);
    bool ParseMinSecText(const QString &text);

    // Cuts the text at the first separator: the token is the part before
    // it and the text keeps the part after it; without a separator the
    // token is the whole text and the text becomes empty. An empty text
    // cannot be cut: the token is the fallback and the result false.
    static bool CutToken(QString &text, const QString &separator, QString &token, const QString &fallback);
    // The next token (cut with the fallback "-") as a number from 0 to
    // 65535; the default for "-" or any token that is not such a number.
    static uint32_t NextNumber(QString &text, const QString &separator, uint32_t defaultValue);

    bool operator==(const TQOR_LapTime &other) const = default;

private:
    uint32_t m_milliseconds = 0;
};
