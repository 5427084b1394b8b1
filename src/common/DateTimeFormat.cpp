/*
 * Turns a date-time into text in one left-to-right pass over a pattern. Each step consumes a
 * quoted text, a single non-letter or a run of one letter and appends its output; the first piece
 * that cannot be formatted gives up the whole result. One flag carried between steps decides
 * whether an m run means month or minutes.
 */
#include "common/DateTimeFormat.h"

namespace {

// Pads with zeros on the left but never cuts: 7 with two digits gives "07", 12 with one digit
// gives "12".
QString Number(int value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 10, QChar(u'0'));
}

} // namespace

std::optional<QString> FormatDateTimePattern(const QString &pattern, const QDateTime &when, QChar dateSeparator,
                                             QChar timeSeparator) {
    const QDate date = when.date();
    const QTime time = when.time();
    QString text;
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = pattern.indexOf(c, i + 1);
            if (end < 0)
                return std::nullopt;
            text += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (!c.isLetter()) {
            // Separators and literal text leave a preceding hour in force.
            if (c == u'/')
                text += dateSeparator;
            else if (c == u':')
                text += timeSeparator;
            else
                text += c;
            ++i;
            continue;
        }
        const QChar letter = c.toLower();
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == letter)
            ++run;
        i += run;
        switch (letter.unicode()) {
        case u'd':
            if (run > 2)
                return std::nullopt;
            text += Number(date.day(), int(run));
            break;
        case u'y':
            text += run <= 2 ? Number(date.year() % 100, 2) : Number(date.year(), 4);
            break;
        case u'm':
            if (run > 2)
                return std::nullopt;
            // At 14:05 on a day in March, "hh:mm" gives "14:05", while "mm" alone gives "03".
            text += Number(afterHour ? time.minute() : date.month(), int(run));
            break;
        case u'h':
            if (run > 2)
                return std::nullopt;
            text += Number(time.hour(), int(run));
            afterHour = true;
            // Skips the reset below the switch, so the flag is still set when the next letter run
            // is read.
            continue;
        case u'n':
            if (run > 2)
                return std::nullopt;
            text += Number(time.minute(), int(run));
            break;
        case u's':
            if (run > 2)
                return std::nullopt;
            text += Number(time.second(), int(run));
            break;
        case u'z':
            text += run >= 3 ? Number(time.msec(), 3) : QString::number(time.msec());
            break;
        default:
            return std::nullopt;
        }
        // Any other letter run ends the hour's hold: in "hh:mm mm" the second mm is the month
        // again.
        afterHour = false;
    }
    return text;
}
