// The stored numbering of race types, the race engine's default look-ups
// of a registration's pilot row and of results in a group, and handing the
// laps of one heat or one group from one pilot row to another.

#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/phases/PilotRecords.h"

#include "EngineFixture.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

namespace {

// Three race types share the marker kNoStoredRaceType, and gtOnline and gtQualy share pilot row
// type 1. Only the stored codes of the four phases can therefore be turned back into a race type.
TEST(RaceTypes, ThePhasesHaveTheirStoredCodesBothWays)
{
    const struct {
        TGroupType raceType;
        int stored;
        int pilotRow;
    } cases[] = {
        {TGroupType::gtOnline, kNoStoredRaceType, 1}, {TGroupType::gtPractice, 3, 3},
        {TGroupType::gtTraining, 0, 0},               {TGroupType::gtQualy, 1, 1},
        {TGroupType::gtFinal, 2, 2},                  {TGroupType::gtAll, kNoStoredRaceType, kNoStoredRaceType},
        {TGroupType::gtNone, kNoStoredRaceType, kNoStoredRaceType},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.raceType));
        EXPECT_EQ(StoredRaceTypeCode(c.raceType), c.stored);
        EXPECT_EQ(PilotRowGroupType(c.raceType), c.pilotRow);
        // gtOnline shows that the phase test follows the stored code and not the pilot row type:
        // it uses pilot row type 1 and still is no phase.
        EXPECT_EQ(IsPhaseRaceType(c.raceType), c.stored != kNoStoredRaceType);
        if (c.stored != kNoStoredRaceType) {
            EXPECT_EQ(RaceTypeFromStoredCode(c.stored), c.raceType);
        }
    }
    // The low 32 bits of 1LL << 40 are all zero, so a conversion that narrowed the value first
    // would read 0 and answer gtTraining instead of gtNone.
    for (int64_t unknown : {-1LL, 4LL, 5LL, 6LL, 255LL, 1LL << 40})
        EXPECT_EQ(RaceTypeFromStoredCode(unknown), TGroupType::gtNone) << unknown;
}

class PilotRecordTest : public TEngineFixture {
protected:
    // Writes the row with plain SQL, unlocked and at position 0; pilot_id takes the registration's
    // key. The row id of the insert is the pilot row key, so it has to be read before anything
    // else is inserted.
    uint32_t StorePilotRow(uint32_t registration, int groupType, uint32_t groupKey = 0)
    {
        TSqliteStatement insert = Db().Prepare(
            QStringLiteral("INSERT INTO pilot (group_id, pilot_id, p_pos, group_type, locked) VALUES (?1, ?2, 0, ?3, 0)"));
        insert.BindInt(1, groupKey).BindInt(2, registration).BindInt(3, groupType);
        insert.Execute();
        return static_cast<uint32_t>(Db().LastInsertRowId());
    }
};

// Where a registration has several rows of one group type, the row stored first is expected: the
// one in group 9 before the one in group 10, and the earlier of the two rows of type 1.
TEST_F(PilotRecordTest, ARegistrationsPilotRowIsFoundByTheStoredGroupTypeOfTheRaceType)
{
    IQOR_RaceServices services;
    // This row of another registration is stored first and has type 1, so a look-up that ignored
    // the registration would return it for gtQualy.
    StorePilotRow(41, 1);
    const uint32_t training = StorePilotRow(40, 0);
    const uint32_t qualifying = StorePilotRow(40, 1);
    const uint32_t final = StorePilotRow(40, 2, 9);
    StorePilotRow(40, 2, 10);
    const uint32_t practice = StorePilotRow(40, 3);
    StorePilotRow(40, 1);

    const struct {
        TGroupType raceType;
        uint32_t expected;
    } cases[] = {
        {TGroupType::gtOnline, qualifying}, {TGroupType::gtPractice, practice}, {TGroupType::gtTraining, training},
        {TGroupType::gtQualy, qualifying},  {TGroupType::gtFinal, final},        {TGroupType::gtAll, 0},
        {TGroupType::gtNone, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(services.FindPilotRecordKey(*engine_, 40, c.raceType), c.expected) << int(c.raceType);
    EXPECT_EQ(services.FindPilotRecordKey(*engine_, 42, TGroupType::gtQualy), 0u);
}

TEST_F(PilotRecordTest, ResultsCountForTheirGroupAndPilotRowOnly)
{
    IQOR_RaceServices services;
    TSqliteStatement insert =
        Db().Prepare(QStringLiteral("INSERT INTO results (group_id, pilot_id, h_nr) VALUES (?1, ?2, ?3)"));
    for (int heat : {1, 2}) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // heat 2 could not be bound without this.
        insert.Reset();
        insert.BindInt(1, 5).BindInt(2, 50).BindInt(3, heat);
        insert.Execute();
    }
    const struct {
        uint32_t group, pilotRow;
        bool expected;
    } cases[] = {{5, 50, true}, {5, 51, false}, {6, 50, false}, {50, 5, false}, {0, 0, false}};
    for (const auto &c : cases)
        EXPECT_EQ(services.HasResults(*engine_, c.group, c.pilotRow), c.expected) << c.group << " " << c.pilotRow;
}

class LapHandoverTest : public TEngineFixture {
protected:
    uint32_t Lap(uint32_t group, uint32_t pilotRow, uint32_t heat, bool warmUp = false)
    {
        return StoreLapRow(*engine_, group, pilotRow, heat, warmUp, true, 20000);
    }
    // A lap that no longer exists gives -1, which no expected owner equals, so a lost lap fails
    // the test just as a wrongly moved one does.
    int PilotOf(uint32_t lapKey)
    {
        TSqliteStatement select = Db().Prepare(QStringLiteral("SELECT pilot_id FROM laps WHERE key = ?1"));
        select.BindInt(1, lapKey);
        return select.Step() ? static_cast<int>(select.ColumnInt(0)) : -1;
    }
};

TEST_F(LapHandoverTest, OnlyTheLapsOfTheHeatGroupAndKindChangeTheirPilotRow)
{
    for (bool warmUp : {false, true}) {
        SCOPED_TRACE(warmUp ? "warm-up" : "race");
        // The first pass leaves a warm-up lap of pilot row 50 in group 5, heat 2. Kept for the
        // second pass, it would be moved as well and the count would be 3 instead of 2.
        Db().Exec(QStringLiteral("DELETE FROM laps;"));
        const uint32_t moving[] = {Lap(5, 50, 2, warmUp), Lap(5, 50, 2, warmUp)};
        // Each of these laps differs from the moving ones in exactly one condition, so a condition
        // dropped from the update shows up under its own text.
        const struct {
            const char *what;
            uint32_t lap;
            int owner;
        } staying[] = {
            {"heat 1", Lap(5, 50, 1, warmUp), 50},
            {"other kind of heat 2", Lap(5, 50, 2, !warmUp), 50},
            {"heat 2 of another group", Lap(6, 50, 2, warmUp), 50},
            {"another driver's lap", Lap(5, 51, 2, warmUp), 51},
        };

        EXPECT_EQ(ReassignHeatLaps(*engine_, 50, 52, 5, 2, warmUp), 2);

        for (uint32_t lap : moving)
            EXPECT_EQ(PilotOf(lap), 52);
        for (const auto &c : staying)
            EXPECT_EQ(PilotOf(c.lap), c.owner) << c.what;
        EXPECT_EQ(ReassignHeatLaps(*engine_, 50, 52, 5, 3, warmUp), 0) << "a heat without laps moves none";
    }
}

// Unlike the handover of one heat, this one looks at neither the heat nor the kind of lap: heat 1,
// heat 2 and the warm-up lap of group 7 all move, which makes 3.
TEST_F(LapHandoverTest, TheFreeRaceMovesTheRowsLapsOfItsGroupOnly)
{
    const uint32_t moving[] = {Lap(7, 50, 1), Lap(7, 50, 2), Lap(7, 50, 1, true)};
    const uint32_t otherGroup = Lap(8, 50, 1);
    const uint32_t otherDriver = Lap(7, 51, 1);

    EXPECT_EQ(ReassignGroupLaps(*engine_, 50, 52, 7), 3);

    for (uint32_t lap : moving)
        EXPECT_EQ(PilotOf(lap), 52);
    EXPECT_EQ(PilotOf(otherGroup), 50);
    EXPECT_EQ(PilotOf(otherDriver), 51);
}

} // namespace
