// The names the client protocol gives the race enumerations.

#include "model/CommonTypes.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Checks that each race enumeration and its names in the client protocol translate both ways. A
// test passes the names in numeric order, and the helper turns each index into a value, so a
// name's place in the list is its expected number. The helper writes the name, reads it back as is
// and in upper case, then tries an index past the end and some unknown names. Before each read the
// target holds the mirrored value, for example 7 for index 0 of eight names, so a reader that
// returns true without storing anything is noticed, except at the middle of an odd count.
template <typename T>
void ExpectNames(const QStringList &names, QString (*nameOf)(T), bool (*valueOf)(const QString &, T &)) {
    for (int i = 0; i < names.size(); ++i) {
        const T value = T(i);
        EXPECT_EQ(nameOf(value), names[i]);
        T read = T(names.size() - 1 - i);
        EXPECT_TRUE(valueOf(names[i], read)) << names[i].toStdString();
        EXPECT_EQ(read, value) << names[i].toStdString();
        // Letter case does not matter in reading.
        read = T(names.size() - 1 - i);
        EXPECT_TRUE(valueOf(names[i].toUpper(), read)) << names[i].toStdString();
        EXPECT_EQ(read, value) << names[i].toStdString();
    }
    // Past the last value: no name. An unknown name leaves the value alone.
    EXPECT_EQ(nameOf(T(names.size())), QString());
    T kept = T(1);
    for (const char *unknown : {"", "rs", "Started", "gtQualy ", "fc", "x"})
        EXPECT_FALSE(valueOf(QString::fromLatin1(unknown), kept)) << unknown;
    EXPECT_EQ(kept, T(1));
}

// Inserting or reordering an enumerator shifts the numbers, so the list here must change with it.
TEST(FramesEnumNames, EveryValueHasItsName) {
    ExpectNames<TRaceState>({"rsStarted", "rsInterrupted", "rsAborted", "rsPrepared", "rsRaceOver", "rsFinalized",
                             "rsIdle", "rsUndefined"},
                            RaceStateName, RaceStateFromName);
    ExpectNames<TRaceStart>({"rsSingleStart", "rsGroupStart", "rsDelayStart", "rsIntervalStart", "rsNone"},
                            RaceStartName, RaceStartFromName);
    ExpectNames<TRatingScheme>({"csLapAndTime", "csBestLapTimes", "csTotalLaps"}, RatingSchemeName,
                               RatingSchemeFromName);
    ExpectNames<TGroupType>({"gtOnline", "gtPractice", "gtTraining", "gtQualy", "gtFinal", "gtAll", "gtNone"},
                            GroupTypeName, GroupTypeFromName);
    ExpectNames<TScheduleState>({"ssBehind", "ssBefore", "ssNone"}, ScheduleStateName, ScheduleStateFromName);

    // Gives "fcA" index 0, "fcZ" 25 and "fcNone" 26.
    QStringList finals;
    for (char c = 'A'; c <= 'Z'; ++c)
        finals << QStringLiteral("fc") + QChar(c);
    finals << QStringLiteral("fcNone");
    ExpectNames<TFinalChar>(finals, FinalCharName, FinalCharFromName);
    // The names of one enumeration are not those of another.
    TRaceState state = TRaceState::rsIdle;
    EXPECT_FALSE(RaceStateFromName(QStringLiteral("rsNone"), state));
    TFinalChar final = TFinalChar::fcA;
    EXPECT_FALSE(FinalCharFromName(QStringLiteral("fc1"), final));
    EXPECT_FALSE(FinalCharFromName(QStringLiteral("fcAB"), final));
    EXPECT_EQ(final, TFinalChar::fcA);
}

} // namespace
