#include "network/SyncItem.h"

#include <QDate>
#include <QTime>

namespace {

// Splits a listing line field by field. The separator is ";" when the line
// holds one (its fields may then contain blanks), otherwise a blank; every
// field and the rest behind it are trimmed, so a run of blanks separates
// like one.
class TFieldReader {
public:
    explicit TFieldReader(const QString &line)
        : m_rest(line.trimmed()), m_separator(line.contains(u';') ? u';' : u' ')
    {
    }

    QString Next()
    {
        const qsizetype at = m_rest.indexOf(m_separator);
        QString field;
        if (at < 0) {
            field = m_rest;
            m_rest.clear();
        } else {
            field = m_rest.left(at).trimmed();
            m_rest = m_rest.mid(at + 1).trimmed();
        }
        return field;
    }

    const QString &Rest() const { return m_rest; }

private:
    QString m_rest;
    const QChar m_separator;
};

int ToInt(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

int MonthNumber(const QString &name)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == QLatin1String(names[i]))
            return i + 1;
    }
    return 1;
}

}  // namespace

void TSyncItem::Parse(const QString &parent, const QString &line, int dateMode, int currentYear)
{
    TFieldReader fields(line);
    const QString permissions = fields.Next();
    fields.Next();  // link count
    fields.Next();  // owner
    fields.Next();  // group
    Size = ToInt(fields.Next(), 0);  // "-", missing or no number: 0
    Month = static_cast<int16_t>(MonthNumber(fields.Next()));
    Day = static_cast<int16_t>(ToInt(fields.Next(), 1));

    // Recent entries show a time instead of the year.
    const QString yearOrTime = fields.Next();
    if (yearOrTime.contains(u':')) {
        Time = yearOrTime;
        Year = static_cast<int16_t>(currentYear != 0 ? currentYear : QDate::currentDate().year());
    } else {
        Year = static_cast<int16_t>(ToInt(yearOrTime, 2000));
        if (fields.Rest().contains(u':'))
            Time = fields.Next();
        else
            Time = QStringLiteral("00:00");
    }

    QString name = fields.Rest();
    Link = false;
    const qsizetype arrow = name.indexOf(QLatin1String("->"));
    if (arrow >= 0) {
        Link = true;
        // "www -> public": the name ends at the blank before the arrow.
        const qsizetype blank = name.lastIndexOf(u' ', arrow);
        name = name.left(blank >= 0 ? blank : arrow).trimmed();
    }

    const int colon = static_cast<int>(Time.indexOf(u':'));
    const int hour = colon >= 0 ? ToInt(Time.left(colon), 0) : ToInt(Time, 0);
    const int minute = colon >= 0 ? ToInt(Time.mid(colon + 1), 0) : 0;
    const QDateTime stamp(QDate(Year, Month, Day), QTime(hour, minute, 0));

    const QChar kind = permissions.isEmpty() ? QChar() : permissions.at(0);
    Folder = kind == u'd' || kind == u'l';
    if (Folder) {
        Children = std::make_unique<std::vector<TSyncItem>>();
        Parent = parent;
        Name = name;
    } else if (dateMode == 0) {
        Parent = parent;
        Name = name;
        DateTime = QDateTime();
    } else if (dateMode == 1) {
        Parent = parent;
        Name = name;
        DateTime = stamp;
    }
}

bool TSyncItem::IsFolder() const
{
    return Folder && Name != QLatin1String(".") && Name != QLatin1String("..");
}
