/*
 * Converts the race enumerations to their text names and back. Five of them share one scheme: a
 * name table per enumeration, indexed by the numeric value, with NameOf reading it forwards and
 * ValueOf searching it backwards. The final group letters have no table; their names are computed
 * from the letter's position.
 */
#include "model/CommonTypes.h"

#include <QString>

#include <iterator>

namespace {

// Each table lists its names in the numeric order of its enumeration, without gaps: rsPrepared is
// 3 and stands at index 3. A value added or moved in the enumeration needs the same change here,
// or both directions give wrong results.
const char *const kRaceStateNames[] = {"rsStarted",  "rsInterrupted", "rsAborted", "rsPrepared",
                                       "rsRaceOver", "rsFinalized",   "rsIdle",    "rsUndefined"};
const char *const kRaceStartNames[] = {"rsSingleStart", "rsGroupStart", "rsDelayStart", "rsIntervalStart",
                                       "rsNone"};
const char *const kRatingSchemeNames[] = {"csLapAndTime", "csBestLapTimes", "csTotalLaps"};
const char *const kGroupTypeNames[] = {"gtOnline", "gtPractice", "gtTraining", "gtQualy",
                                       "gtFinal",  "gtAll",      "gtNone"};
const char *const kScheduleStateNames[] = {"ssBehind", "ssBefore", "ssNone"};

template <size_t N>
QString NameOf(const char *const (&names)[N], unsigned index) {
    // N is taken from the table itself, so the bound follows its length; a value cast from a
    // number beyond it gives an empty text.
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

template <typename T, size_t N>
bool ValueOf(const char *const (&names)[N], const QString &name, T &value) {
    for (size_t i = 0; i < N; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            // The index is the value: "GTQUALY" matches entry 3 and gives gtQualy. The caller's
            // variable is written only on a match.
            value = T(i);
            return true;
        }
    return false;
}

} // namespace

QString RaceStateName(TRaceState value) {
    return NameOf(kRaceStateNames, unsigned(value));
}

bool RaceStateFromName(const QString &name, TRaceState &value) {
    return ValueOf(kRaceStateNames, name, value);
}

QString RaceStartName(TRaceStart value) {
    return NameOf(kRaceStartNames, unsigned(value));
}

bool RaceStartFromName(const QString &name, TRaceStart &value) {
    return ValueOf(kRaceStartNames, name, value);
}

QString RatingSchemeName(TRatingScheme value) {
    return NameOf(kRatingSchemeNames, unsigned(value));
}

bool RatingSchemeFromName(const QString &name, TRatingScheme &value) {
    return ValueOf(kRatingSchemeNames, name, value);
}

QString GroupTypeName(TGroupType value) {
    return NameOf(kGroupTypeNames, unsigned(value));
}

bool GroupTypeFromName(const QString &name, TGroupType &value) {
    return ValueOf(kGroupTypeNames, name, value);
}

QString FinalCharName(TFinalChar value) {
    const unsigned index = unsigned(value);
    // Covers the letters between fcA and fcZ too, which have no enumerator of their own: value 1
    // gives "fcB".
    if (index <= unsigned(TFinalChar::fcZ))
        return QStringLiteral("fc") + QChar(char16_t(u'A' + index));
    if (value == TFinalChar::fcNone)
        return QStringLiteral("fcNone");
    return {};
}

bool FinalCharFromName(const QString &name, TFinalChar &value) {
    // Tested first because its six characters would fail the length check for a letter name below.
    if (name.compare(QLatin1String("fcNone"), Qt::CaseInsensitive) == 0) {
        value = TFinalChar::fcNone;
        return true;
    }
    if (name.size() != 3 || !name.startsWith(QLatin1String("fc"), Qt::CaseInsensitive))
        return false;
    const char16_t letter = name[2].toUpper().unicode();
    if (letter < u'A' || letter > u'Z')
        return false;
    // "fcb" is upper-cased to B, and B minus A gives value 1.
    value = TFinalChar(letter - u'A');
    return true;
}

QString ScheduleStateName(TScheduleState value) {
    return NameOf(kScheduleStateNames, unsigned(value));
}

bool ScheduleStateFromName(const QString &name, TScheduleState &value) {
    return ValueOf(kScheduleStateNames, name, value);
}
