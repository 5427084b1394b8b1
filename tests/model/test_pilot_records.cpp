// The stored numbering of race types, and the race engine's default
// look-ups of a registration's pilot row and of results in a group.

#include "model/RaceServices.h"
#include "model/RaceTypes.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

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
        EXPECT_EQ(IsPhaseRaceType(c.raceType), c.stored != kNoStoredRaceType);
        if (c.stored != kNoStoredRaceType) {
            EXPECT_EQ(RaceTypeFromStoredCode(c.stored), c.raceType);
        }
    }
    for (int64_t unknown : {-1LL, 4LL, 5LL, 6LL, 255LL, 1LL << 40})
        EXPECT_EQ(RaceTypeFromStoredCode(unknown), TGroupType::gtNone) << unknown;
}

class PilotRecordTest : public TEngineFixture {
protected:
    uint32_t StorePilotRow(uint32_t registration, int groupType, uint32_t groupKey = 0)
    {
        TSqliteStatement insert = Db().Prepare(
            QStringLiteral("INSERT INTO pilot (group_id, pilot_id, p_pos, group_type, locked) VALUES (?1, ?2, 0, ?3, 0)"));
        insert.BindInt(1, groupKey).BindInt(2, registration).BindInt(3, groupType);
        insert.Execute();
        return static_cast<uint32_t>(Db().LastInsertRowId());
    }
};

TEST_F(PilotRecordTest, ARegistrationsPilotRowIsFoundByTheStoredGroupTypeOfTheRaceType)
{
    IQOR_RaceServices services;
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

} // namespace
