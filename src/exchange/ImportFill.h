#pragma once
// Small helpers the table readers of the import chain (XML tables, CSV and
// Excel grids) fill their entities with, so that both readers reset sync
// keys, compare names and take a track's off time alike.
//
// Header only and templated over the lists, so that it pulls in no model
// header of its own.

#include "common/Routines.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace ImportFill {

// The in-memory half of a sync-key reset of a whole list.
template <class List>
std::function<void()> ClearListSyncKeys(List &list)
{
    return [&list] { list.ResetSyncKeys(false); };
}

// The in-memory half of the sync-key reset of the tracks, which hang under
// their hosts.
template <class MasterData>
std::function<void()> ClearTrackSyncKeys(MasterData &data)
{
    return [&data] {
        for (int i = 0; i < data.Hosts().Count(); ++i)
            data.Hosts().Item(i)->Tracks().ResetSyncKeys(false);
    };
}

// The key under which a name is looked up so that two names meet exactly
// when the master data call them equal (NamesEqual): blanks at both ends
// removed, every UTF-16 unit lower-cased on its own.
inline QString NameLookupKey(QStringView name)
{
    const QStringView trimmed = TrimTextView(name);
    QString key;
    key.reserve(trimmed.size());
    for (const QChar c : trimmed)
        key.append(c.toLower());
    return key;
}

// A value as read, held within the range of the entity's field.
template <class Field>
Field InRange(int64_t value)
{
    return static_cast<Field>(std::clamp<int64_t>(value, std::numeric_limits<Field>::min(),
                                                  std::numeric_limits<Field>::max()));
}

// A track scheme's off time as read (default 10000) within the range its
// setter takes; the setter then reads small values as seconds.
inline uint16_t OffTimeValue(int64_t value)
{
    return InRange<uint16_t>(value);
}

// The lock time (held in milliseconds) as table files show it, in seconds
// with a point: "10", "2.5". A whole number of 50 or more keeps a ".0":
// older versions of the program read a whole number from 50 on as
// milliseconds (older files held those).
inline QString LockTimeSecondsText(uint64_t milliseconds)
{
    const uint64_t whole = milliseconds / 1000;
    const uint64_t fraction = milliseconds % 1000;
    QString text = QString::number(whole);
    if (fraction == 0)
        return whole < 50 ? text : text + QStringLiteral(".0");
    QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
    while (digits.endsWith(u'0'))
        digits.chop(1);
    return text + u'.' + digits;
}

// A lock time cell of a table file as the scheme's setter takes it: a
// number with a decimal point or comma is seconds (made milliseconds, at
// most 65.535 s). A whole number up to 65 is seconds too: a sheet's number
// cell shows 55 s as 55, and older files, which held milliseconds, never
// held fewer than the 500 the scheme keeps at least. A larger whole number
// goes to the setter as it stands (milliseconds, as older files wrote
// them). Anything else: the fallback.
inline int64_t LockTimeCellValue(const QString &cell, int64_t fallback)
{
    const QString text = TrimText(cell);
    bool ok = false;
    const int64_t whole = text.toLongLong(&ok, 10);
    if (ok)
        return whole >= 0 && whole <= 65 ? whole * 1000 : whole;
    QString decimal = text;
    decimal.replace(u',', u'.');
    const double seconds = decimal.toDouble(&ok);
    if (!ok || !(seconds >= 0))
        return fallback;
    return int64_t(std::min(seconds * 1000.0 + 0.5, 65535.0));
}

// The person the master data's FindUser would answer for two names, a
// country and a licence code and add-on (the [UniqueKey_User] settings say
// which of the three count): the first such person in list order. Through
// a table of the list as it stands at the first call, so a long list is not
// walked once per row; the list must not change while the table is used.
template <class MasterData, class Person>
class TListedPersons {
public:
    explicit TListedPersons(MasterData &data) : m_data(data) {}

    Person *Find(const QString &last, const QString &first, const QString &country, const QString &licCode,
                 const QString &licAddOn)
    {
        if (!m_built) {
            const auto &persons = m_data.Users();
            m_namesakes.reserve(persons.Count());
            for (int i = 0; i < persons.Count(); ++i) {
                Person *person = persons.Item(i);
                m_namesakes[Key(person->GetLastName(), person->GetFirstName())].push_back(person);
            }
            m_built = true;
        }
        const auto it = m_namesakes.constFind(Key(last, first));
        if (it == m_namesakes.constEnd())
            return nullptr;
        const auto &settings = m_data.Settings();
        for (Person *person : it.value()) {
            if ((!settings.uniqueUserCountry || NamesEqual(person->GetCountry(), country))
                && (!settings.uniqueUserLicence || NamesEqual(person->GetLicCode(), licCode))
                && (!settings.uniqueUserLicenceAddOn || NamesEqual(person->GetLicAddOn(), licAddOn)))
                return person;
        }
        return nullptr;
    }

private:
    static QString Key(const QString &last, const QString &first)
    {
        return NameLookupKey(last) + u'\n' + NameLookupKey(first);
    }

    MasterData &m_data;
    bool m_built = false;
    QHash<QString, std::vector<Person *>> m_namesakes;
};

// Lines of the import log both readers write alike: the sync-key resets of
// the persons and the registrations, and a registration whose section or
// person is not there (%1 the registration's key, %2 the missing key).
inline constexpr char kUserReset[] = "Resetting User SyncKeys...";
inline constexpr char kUserAddsReset[] = "Resetting UserAdds SyncKeys...";
inline constexpr char kSectionMissingLine[] = "Sync Error : UserAdds [Key: %1] --> Section not exists [Key: %2]";
inline constexpr char kUserMissingLine[] = "Sync Error : UserAdds [Key: %1] --> User not exists [Key: %2]";

// The status text while the rows of a CSV or Excel grid are imported.
inline constexpr char kImportingCsv[] = "Importing CSV Data...";

} // namespace ImportFill
