#include "network/LockList.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

#include <cmath>

namespace {

// The fields of a date or time pattern in their order: 'd', 'm', 'y' (date),
// 'h', 'n', 's', 'z' (time). "m" right after an hour, with only separators
// and literal text in between, is the minutes, as in formatting.
QString PatternFields(const QString &pattern) {
    QString fields;
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype end = pattern.indexOf(c, i + 1);
            i = end < 0 ? pattern.size() : end + 1;
            continue;
        }
        if (!c.isLetter()) {
            ++i;
            continue;
        }
        const QChar letter = c.toLower();
        while (i < pattern.size() && pattern[i].toLower() == letter)
            ++i;
        QChar field = letter;
        if (letter == u'm' && afterHour)
            field = u'n';
        if (QStringView(u"dmyhnsz").contains(field))
            fields += field;
        afterHour = letter == u'h';
    }
    return fields;
}

// A two-digit year in the hundred years around now: up to 50 years back.
int FullYear(int year, qsizetype digits) {
    if (digits > 2)
        return year;
    const int threshold = QDate::currentDate().year() - 50;
    int full = threshold - threshold % 100 + year;
    if (full < threshold)
        full += 100;
    return full;
}

// The text in the date and time forms: its numbers in the order the forms
// give, separators of any kind between them. The date must be complete; a
// missing time or missing seconds count as 0.
std::optional<QDateTime> ReadFormedDateTime(const QString &text, const TCore_LockTimeForms &forms) {
    const QString dateFields = PatternFields(forms.DateFormat);
    const QString fields = dateFields + PatternFields(forms.TimeFormat);
    QList<QStringView> numbers;
    const QStringView all(text);
    for (qsizetype i = 0; i < all.size();) {
        if (all[i].isLetter())
            return std::nullopt;
        if (!all[i].isDigit()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < all.size() && all[end].isDigit())
            ++end;
        numbers.append(all.mid(i, end - i));
        i = end;
    }
    if (dateFields.isEmpty() || numbers.size() < dateFields.size() || numbers.size() > fields.size())
        return std::nullopt;
    int day = 1, month = 1, year = QDate::currentDate().year();
    int hour = 0, minute = 0, second = 0, msec = 0;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        bool ok = false;
        const int value = numbers[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
        switch (fields[i].unicode()) {
        case u'd': day = value; break;
        case u'm': month = value; break;
        case u'y': year = FullYear(value, numbers[i].size()); break;
        case u'h': hour = value; break;
        case u'n': minute = value; break;
        case u's': second = value; break;
        case u'z': msec = value; break;
        default: break;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

// A day number counted from 30 December 1899 ("45000.5"; a single "," as the
// decimal separator too).
std::optional<QDateTime> ReadDayNumber(QString text) {
    if (!text.contains(u'.') && text.count(u',') == 1)
        text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const QDateTime when = DayNumberToDateTime(value);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

} // namespace

std::optional<QDateTime> TCore_LockList::ReadLockTime(const QString &text, const TCore_LockTimeForms &forms) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (std::optional<QDateTime> when = ReadFormedDateTime(trimmed, forms))
        return when;
    return ReadDayNumber(trimmed);
}

void TCore_LockList::LoadFromFile(const QString &fileName, const TCore_LockTimeForms &forms) {
    m_fileName = fileName;
    // Read without TIniFile's own file handling, which would convert an 8-bit
    // file in place: these files belong to the user.
    QString text;
    if (!QFileInfo(fileName).isFile() || !TextCodec::ReadTextFile(fileName, text))
        return;
    TIniFile file;
    file.SetText(text);
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList sections = file.ReadSections();
    for (qsizetype index = 0; index < sections.size(); ++index) {
        const QString &section = sections[index];
        TCore_LockItem item;
        item.SectionName = section;
        item.Index = int(index);
        item.Address = file.ReadString(section, QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
        item.Active = file.ReadBool(section, QStringLiteral("Active"), true);
        item.LockTime =
            ReadLockTime(file.ReadString(section, QStringLiteral("LockTime"), QString()), forms).value_or(now);
        m_items.push_back(item);
    }
}

bool TCore_LockList::IsLocked(const QString &address) const {
    for (const TCore_LockItem &item : m_items)
        if (item.Active && item.Address == address)
            return true;
    return false;
}

const TCore_LockItem *TCore_LockList::GetItem(int index) const {
    if (index < 0 || size_t(index) >= m_items.size())
        return nullptr;
    return &m_items[size_t(index)];
}
