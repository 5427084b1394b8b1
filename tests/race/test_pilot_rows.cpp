// Pilot rows, link-ups and the stored laps and results of heats: seating a
// driver, finding its row per race type and group, moving it with its
// results and laps, deleting heat data, a missing row reported as failure,
// and failed operations that leave the stored rows as they were.

#include "race/PilotRows.h"

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Letter indices start at 0 for A, so 25 would be Z and 26 lies one past the last letter. Groups
// outside the finals carry it, and the key lookups for such race types are given the same value.
constexpr uint8_t kNoLetter = 26;

// Rows are put in place by the helpers below, not by the operations under test, and results are
// read back from the stored columns. That keeps a fault in seating or moving from hiding itself in
// the setup. Two states have to agree throughout: the stored pilot rows and the pilot keys a
// registration object remembers in memory, so most tests check both.
class PilotRowsTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
    }
    void TearDown() override
    {
        // Groups and registrations were built on the engine, so they go first, while the services
        // scope is still installed.
        groups_.clear();
        registrations_.clear();
        scope_.reset();
    }

    TQOR_UserAdds &Registration(uint32_t key, uint32_t mechanic = 0)
    {
        // The vector holds pointers, not objects, so a reference handed out earlier stays valid
        // when a later call makes the vector grow. The registration lives in memory only and
        // starts without any remembered pilot key; calling this twice with one key gives two
        // independent objects for the same driver.
        registrations_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        TQOR_UserAdds &registration = *registrations_.back();
        registration.SetKey(key);
        registration.SetMechId(mechanic);
        return registration;
    }
    // A stored group of the race type (finals: level and letter).
    TQOR_Group &Group(TGroupType raceType, uint32_t level = 1, uint8_t letter = kNoLetter)
    {
        groups_.push_back(std::make_unique<TQOR_Group>(*engine_));
        TQOR_Group &group = *groups_.back();
        group.SetRaceType(raceType);
        group.SetFinalLevel(level);
        group.SetLetterIndex(letter);
        // Stored at once, because pilot rows, results and laps refer to the group by its key.
        group.Insert();
        return group;
    }
    // Writes the row without telling any registration object. A test that wants the driver to
    // remember the row has to set the key itself; otherwise the operation must find the row in the
    // database. Group key 0 means a row that is not seated yet.
    uint32_t PilotRow(uint32_t registration, TGroupType raceType, uint32_t groupKey = 0, uint32_t position = 0)
    {
        TQOR_Pilot pilot(*engine_);
        pilot.SetSeat(groupKey, registration, uint8_t(PilotRowGroupType(raceType)), position, 0);
        return pilot.Insert();
    }
    uint32_t ResultRow(uint32_t groupKey, uint32_t pilotRow, uint32_t heat, bool training = false)
    {
        // Only the four columns that identify a result are filled; moving and deleting select by
        // these. The pilot row and the group need not exist, which lets tests use made-up keys
        // such as group 5 and row 50.
        TSqliteStatement insert = Db().Prepare(QStringLiteral(
            "INSERT INTO results (group_id, pilot_id, h_nr, is_training) VALUES (?1, ?2, ?3, ?4)"));
        insert.BindInt(1, groupKey).BindInt(2, pilotRow).BindInt(3, heat).BindBool(4, training);
        insert.Execute();
        return uint32_t(Db().LastInsertRowId());
    }
    // Lap time and validity flag are fixed, since the tests here look only at where a lap belongs,
    // not at its figures.
    uint32_t LapRow(uint32_t groupKey, uint32_t pilotRow, uint32_t heat, bool training = false)
    {
        return StoreLapRow(*engine_, groupKey, pilotRow, heat, training, true, 20000);
    }
    // A driver with a qualifying row in the group, which it remembers, and a
    // result and a lap of heat 1 there.
    TQOR_UserAdds &SeatedWithHeat(uint32_t registrationKey, const TQOR_Group &group, uint32_t position = 0)
    {
        const uint32_t row = PilotRow(registrationKey, TGroupType::gtQualy, group.GetKey(), position);
        ResultRow(group.GetKey(), row, 1);
        LapRow(group.GetKey(), row, 1);
        TQOR_UserAdds &driver = Registration(registrationKey);
        driver.SetPilotKey(row, TGroupType::gtQualy);
        return driver;
    }
    // Gives text, so that three outcomes can be told apart: a group key, "0" for a row without
    // group, and "<no row>" for a deleted one.
    QString GroupOf(const QString &table, uint32_t key) { return Stored(table, key, QStringLiteral("group_id")); }
    static QString Key(uint32_t key) { return QString::number(key); }
    int64_t Count(const QString &table)
    {
        return Db().QueryInt(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table));
    }
    // Every stored pilot row, result and lap as text, to hold a state against.
    QString Snapshot()
    {
        // Ordering by key makes two snapshots of the same state equal as text, and the "--" after
        // each table keeps rows of different tables apart. Only the selected columns are compared:
        // a changed mechanic_id, or any change in the linkup table, does not show here and needs
        // its own check.
        QString text;
        for (const char *sql : {"SELECT key, group_id, pilot_id, p_pos, group_type FROM pilot ORDER BY key",
                                "SELECT key, group_id, pilot_id, h_nr FROM results ORDER BY key",
                                "SELECT key, group_id, pilot_id, h_nr FROM laps ORDER BY key"}) {
            TSqliteStatement select = Db().Prepare(QString::fromLatin1(sql));
            while (select.Step()) {
                for (int i = 0; i < select.ColumnCount(); ++i)
                    text += select.ColumnText(i) + QLatin1Char(' ');
                text += QLatin1Char('\n');
            }
            text += QStringLiteral("--\n");
        }
        return text;
    }
    const std::vector<TRecordedSystemMessages::TPost> &Posts() const { return services_.messages.posts; }

    // Declared before the scope that refers to it, so that it is destroyed after it; members go in
    // reverse order.
    TFakeRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> registrations_;
    std::vector<std::unique_ptr<TQOR_Group>> groups_;
};

// ---- Creating and seating ----------------------------------------------------------------

TEST_F(PilotRowsTest, SavingALinkWithoutRowCreatesItAndWritesTheSeat)
{
    // The expected group types are written as plain numbers instead of being asked from
    // PilotRowGroupType, so a changed mapping fails here. The helpers use that function and would
    // follow such a change unnoticed.
    const struct {
        TGroupType raceType;
        uint32_t level;
        uint8_t letter;
        int groupType;
    } cases[] = {
        {TGroupType::gtPractice, 1, kNoLetter, 3},
        {TGroupType::gtTraining, 1, kNoLetter, 0},
        {TGroupType::gtQualy, 1, kNoLetter, 1},
        {TGroupType::gtFinal, 2, 1, 2},
    };
    // Raised before each use, so the four cases get registrations 41 to 44. Each driver therefore
    // starts without a row, which the check for exactly one new row depends on.
    uint32_t registrationKey = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.raceType));
        TQOR_UserAdds &driver = Registration(++registrationKey, 7);
        TQOR_Group &group = Group(c.raceType, c.level, c.letter);
        driver.SetGroupPosition(3, c.raceType);
        const int64_t rowsBefore = Count(QStringLiteral("pilot"));

        ASSERT_TRUE(SavePilotGroupLink(group, driver, c.raceType));

        // The save must have left the new key in the registration, under level, letter and race
        // type. For the race types outside the finals, level 1 and kNoLetter address the same
        // remembered key.
        const uint32_t row = driver.GetPilotKeyFull(c.level, c.letter, c.raceType);
        ASSERT_NE(row, 0u);
        EXPECT_EQ(Count(QStringLiteral("pilot")), rowsBefore + 1);
        EXPECT_EQ(GroupOf(QStringLiteral("pilot"), row), Key(group.GetKey()));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("p_pos")), QStringLiteral("3"));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("mechanic_id")), QStringLiteral("7"));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("pilot_id")), Key(registrationKey));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("group_type")), Key(c.groupType));

        // Saved again: the same row takes the new position.
        driver.SetGroupPosition(5, c.raceType);
        ASSERT_TRUE(SavePilotGroupLink(group, driver, c.raceType));
        EXPECT_EQ(Count(QStringLiteral("pilot")), rowsBefore + 1);
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("p_pos")), QStringLiteral("5"));
    }
    EXPECT_TRUE(Posts().empty());
}

TEST_F(PilotRowsTest, ASavedLinkTakesTheStoredRowWithoutGroupOverTheRowOfAnOnlineGroup)
{
    // Online and qualifying rows share group type 1.
    TQOR_Group &online = Group(TGroupType::gtOnline);
    TQOR_Group &qualifying = Group(TGroupType::gtQualy);
    // Stored first, so it has the lower key. A search by registration and group type alone would
    // come upon this row before the qualifying one and pull the driver out of the online group.
    const uint32_t onlineRow = PilotRow(50, TGroupType::gtOnline, online.GetKey(), 4);
    const uint32_t qualifyingRow = PilotRow(50, TGroupType::gtQualy);
    TQOR_UserAdds &driver = Registration(50);
    driver.SetGroupPosition(2, TGroupType::gtQualy);

    ASSERT_TRUE(SavePilotGroupLink(qualifying, driver, TGroupType::gtQualy));

    // The registration was never told of the row; saving found it in the database and remembered
    // it instead of creating a third one.
    EXPECT_EQ(driver.GetPilotKey(TGroupType::gtQualy), qualifyingRow);
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), qualifyingRow), Key(qualifying.GetKey()));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), onlineRow), Key(online.GetKey()));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), onlineRow, QStringLiteral("p_pos")), QStringLiteral("4"));
}

TEST_F(PilotRowsTest, CreatedRowsCarryTheRaceTypeGivenAndAreRemembered)
{
    TQOR_UserAdds &driver = Registration(60, 9);
    ASSERT_TRUE(CreatePilotRecordsForHeats(driver));
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
        const uint32_t row = driver.GetPilotKey(raceType);
        ASSERT_NE(row, 0u) << int(raceType);
        EXPECT_EQ(GroupOf(QStringLiteral("pilot"), row), QStringLiteral("0"));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("group_type")),
                  Key(PilotRowGroupType(raceType)));
    }
    // Keys are remembered per race type, not per stored group type. Online shares group type 1
    // with qualifying, yet the qualifying row just created must not show up as an online key.
    EXPECT_EQ(driver.GetPilotKey(TGroupType::gtOnline), 0u);

    // Seated in a final of level 2, letter C: the position of the group's
    // own race type, the group type and the remembered key of the race type
    // given.
    TQOR_Group &final = Group(TGroupType::gtFinal, 2, 2);
    driver.SetGroupPosition(6, TGroupType::gtFinal);
    const uint32_t seat = CreatePilotRecordForGroup(final, driver, TGroupType::gtFinal);
    ASSERT_NE(seat, 0u);
    EXPECT_EQ(driver.GetPilotKeyFull(2, 2, TGroupType::gtFinal), seat);
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), seat), Key(final.GetKey()));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), seat, QStringLiteral("p_pos")), QStringLiteral("6"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), seat, QStringLiteral("mechanic_id")), QStringLiteral("9"));
    // No pilot row belongs to gtAll, and key 0 is how the function reports that it created none.
    EXPECT_EQ(CreatePilotRecordForGroup(final, driver, TGroupType::gtAll), 0u);
}

// ---- Finding -----------------------------------------------------------------------------

TEST_F(PilotRowsTest, APilotRowIsFoundPerRaceTypeAndGroup)
{
    TQOR_Group &online = Group(TGroupType::gtOnline);
    TQOR_Group &qualifying1 = Group(TGroupType::gtQualy);
    TQOR_Group &qualifying2 = Group(TGroupType::gtQualy);
    TQOR_Group &finalA = Group(TGroupType::gtFinal, 1, 0);
    TQOR_Group &finalB = Group(TGroupType::gtFinal, 2, 1);
    TQOR_Group &finalC = Group(TGroupType::gtFinal, 2, 2);
    TQOR_Group &practice = Group(TGroupType::gtPractice);
    TQOR_Group &training = Group(TGroupType::gtTraining);

    // Registration 70: a row in every kind of group. Its online row is the
    // oldest row of group type 1.
    const uint32_t online70 = PilotRow(70, TGroupType::gtOnline, online.GetKey());
    const uint32_t qualifying70 = PilotRow(70, TGroupType::gtQualy, qualifying1.GetKey());
    // The level 2 seat is stored before the level 1 seat on purpose: a search that overlooked the
    // group would return finalB70 when asked for final A.
    const uint32_t finalB70 = PilotRow(70, TGroupType::gtFinal, finalB.GetKey());
    const uint32_t finalA70 = PilotRow(70, TGroupType::gtFinal, finalA.GetKey());
    const uint32_t practice70 = PilotRow(70, TGroupType::gtPractice);
    // Registration 71: an online row and a qualifying row not seated yet.
    const uint32_t online71 = PilotRow(71, TGroupType::gtOnline, online.GetKey());
    const uint32_t qualifying71 = PilotRow(71, TGroupType::gtQualy);
    // Registration 72: an online row only.
    PilotRow(72, TGroupType::gtOnline, online.GetKey());

    // Qualifying and final rows are searched differently. A qualifying row seated elsewhere is
    // still found, so qualifying2 gives qualifying70; a final seat counts only for its own group,
    // so finalC gives 0 although the driver has two other final seats. An online row is never
    // offered as a qualifying one, which is why registration 72 gives 0, while 71 gives its
    // unseated qualifying row.
    const struct {
        uint32_t registration;
        TGroupType raceType;
        const TQOR_Group *group;
        uint32_t expected;
    } cases[] = {
        {70, TGroupType::gtOnline, &online, online70},
        {70, TGroupType::gtQualy, &qualifying1, qualifying70},
        // The row a move from one qualifying group to another takes along.
        {70, TGroupType::gtQualy, &qualifying2, qualifying70},
        {70, TGroupType::gtFinal, &finalA, finalA70},
        {70, TGroupType::gtFinal, &finalB, finalB70},
        {70, TGroupType::gtFinal, &finalC, 0},
        {70, TGroupType::gtPractice, &practice, practice70},
        {70, TGroupType::gtTraining, &training, 0},
        {71, TGroupType::gtQualy, &qualifying1, qualifying71},
        {71, TGroupType::gtOnline, &online, online71},
        {72, TGroupType::gtQualy, &qualifying1, 0},
        {70, TGroupType::gtAll, &qualifying1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FindPilotRecordKey(*engine_, c.registration, c.raceType, c.group->GetKey()), c.expected)
            << c.registration << " " << int(c.raceType) << " group " << c.group->GetKey();
    }

    // Without a group: the first row of the group type, whatever its group.
    EXPECT_EQ(FindPilotRecordKey(*engine_, 70, TGroupType::gtFinal), finalB70);
    // With no group to tell them apart, online and qualifying rows are both just group type 1, and
    // the oldest wins. Callers that need the qualifying row must pass the group.
    EXPECT_EQ(FindPilotRecordKey(*engine_, 70, TGroupType::gtQualy), online70);
    // A final by level and letter.
    EXPECT_EQ(FindFinalPilotRecordKey(*engine_, 70, 1, 0), finalA70);
    EXPECT_EQ(FindFinalPilotRecordKey(*engine_, 70, 2, 1), finalB70);
    // The final of level 2, letter C is stored, but this driver has no seat in it; the seat in
    // letter B of the same level must not stand in.
    EXPECT_EQ(FindFinalPilotRecordKey(*engine_, 70, 2, 2), 0u);
}

// ---- Moving ------------------------------------------------------------------------------

TEST_F(PilotRowsTest, AMoveIntoAFinalTakesAlongTheResultsAndLapsOfItsStartedHeatsOnly)
{
    TQOR_Group &from = Group(TGroupType::gtFinal, 2, 0);
    TQOR_Group &final = Group(TGroupType::gtFinal, 2, 1);
    // A warm-up heat 1 and race heats 1 and 2, of which race heat 1 started.
    final.SetFinalHeats(2, true);
    const TQOR_HeatList &heats = final.GetFinalHeats();
    ASSERT_EQ(heats.Count(), 3);
    // Three heats make index 0 the warm-up and index 1 race heat 1. The started mark is set on the
    // group moved into; the group left behind has no heats set up at all, so the move has to judge
    // by the target's heats.
    heats.Get(1)->GetHeatData()->SetStarted(true);
    ASSERT_FALSE(heats.Get(1)->IsWarmUp());

    const uint32_t row = PilotRow(80, TGroupType::gtFinal, from.GetKey());
    TQOR_UserAdds &driver = Registration(80);
    // The key is remembered under the target's level 2 and letter 1, although the stored row still
    // names the old group. A search by group would not return a final seat of another group, so
    // this key ties the move to the row. Mind the argument order: the setter takes the letter
    // last, the getter takes it before the race type.
    driver.SetPilotKeyFull(row, 2, TGroupType::gtFinal, 1);
    const uint32_t result1 = ResultRow(from.GetKey(), row, 1);
    const uint32_t result2 = ResultRow(from.GetKey(), row, 2);
    const uint32_t lap1 = LapRow(from.GetKey(), row, 1);
    const uint32_t lap2 = LapRow(from.GetKey(), row, 2);
    // Has the same heat number as the race heat that started and differs only in the training
    // flag. A move that compared numbers alone would take it along.
    const uint32_t warmUpLap = LapRow(from.GetKey(), row, 1, true);
    // Another driver's data of heat 1 stay.
    const uint32_t otherLap = LapRow(from.GetKey(), row + 100, 1);

    ASSERT_TRUE(MovePilotToGroup(final, driver));

    const QString to = Key(final.GetKey());
    const QString stays = Key(from.GetKey());
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), row), to);
    EXPECT_EQ(GroupOf(QStringLiteral("results"), result1), to);
    EXPECT_EQ(GroupOf(QStringLiteral("laps"), lap1), to);
    EXPECT_EQ(GroupOf(QStringLiteral("results"), result2), stays);
    EXPECT_EQ(GroupOf(QStringLiteral("laps"), lap2), stays);
    EXPECT_EQ(GroupOf(QStringLiteral("laps"), warmUpLap), stays);
    EXPECT_EQ(GroupOf(QStringLiteral("laps"), otherLap), stays);
}

TEST_F(PilotRowsTest, AMoveOutsideFinalsTakesAlongAllResultsAndLaps)
{
    TQOR_Group &from = Group(TGroupType::gtQualy);
    TQOR_Group &to = Group(TGroupType::gtQualy);
    const uint32_t row = PilotRow(81, TGroupType::gtQualy, from.GetKey());
    // Heats 1 and 3 with no heat marked as started: outside the finals the state of the heats
    // plays no part, and the move takes everything of this pilot row.
    const uint32_t results[] = {ResultRow(from.GetKey(), row, 1), ResultRow(from.GetKey(), row, 3)};
    const uint32_t laps[] = {LapRow(from.GetKey(), row, 1), LapRow(from.GetKey(), row, 3)};
    const uint32_t otherResult = ResultRow(from.GetKey(), row + 1, 1);
    TQOR_UserAdds &driver = Registration(81);

    // The registration remembers no key: the stored row is found and moves.
    ASSERT_TRUE(MovePilotToGroup(to, driver));

    EXPECT_EQ(driver.GetPilotKey(TGroupType::gtQualy), row);
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), row), Key(to.GetKey()));
    for (uint32_t result : results)
        EXPECT_EQ(GroupOf(QStringLiteral("results"), result), Key(to.GetKey()));
    for (uint32_t lap : laps)
        EXPECT_EQ(GroupOf(QStringLiteral("laps"), lap), Key(to.GetKey()));
    EXPECT_EQ(GroupOf(QStringLiteral("results"), otherResult), Key(from.GetKey()));
    // Still one row, so the stored row was moved and not replaced by a new one.
    EXPECT_EQ(Count(QStringLiteral("pilot")), 1);
}

TEST_F(PilotRowsTest, AMovedUpDriverKeepsBothFinalSeats)
{
    TQOR_Group &semiB = Group(TGroupType::gtFinal, 2, 1);
    TQOR_Group &finalA = Group(TGroupType::gtFinal, 1, 0);
    const uint32_t semiRow = PilotRow(90, TGroupType::gtFinal, semiB.GetKey(), 2);
    const uint32_t semiResult = ResultRow(semiB.GetKey(), semiRow, 1);

    // Moved up as the final manager does it: the driver is seated in the A
    // final and moved there, while it remembers its semi-final seat only.
    TQOR_UserAdds &driver = Registration(90);
    driver.SetPilotKeyFull(semiRow, 2, TGroupType::gtFinal, 1);
    driver.SetGroupPosition(8, TGroupType::gtFinal);
    // The driver remembers a key for level 2, letter 1 only, so nothing is known or stored for the
    // A final and a second row has to be created. Reusing semiRow here would take away the
    // semi-final seat together with its result.
    ASSERT_TRUE(SavePilotGroupLink(finalA, driver, TGroupType::gtFinal));
    ASSERT_TRUE(MovePilotToGroup(finalA, driver));

    const uint32_t finalRow = driver.GetPilotKeyFull(1, 0, TGroupType::gtFinal);
    ASSERT_NE(finalRow, 0u);
    EXPECT_NE(finalRow, semiRow);
    EXPECT_EQ(driver.GetPilotKeyFull(2, 1, TGroupType::gtFinal), semiRow);
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), finalRow), Key(finalA.GetKey()));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), semiRow), Key(semiB.GetKey()));
    // The registration's final position is now 8, but that belongs to the new seat; the semi-final
    // row keeps the 2 it was stored with.
    EXPECT_EQ(Stored(QStringLiteral("pilot"), semiRow, QStringLiteral("p_pos")), QStringLiteral("2"));
    EXPECT_EQ(GroupOf(QStringLiteral("results"), semiResult), Key(semiB.GetKey()));

    // Two stored final seats and a registration loaded afresh (no keys
    // remembered): moving one leaves the other where it is.
    TQOR_UserAdds &reloaded = Registration(90);
    // With no key to go by, the move must pick between two final rows of the same registration,
    // and only the group tells them apart. The target already holds finalRow, so that one is taken
    // and no row is added.
    ASSERT_TRUE(MovePilotToGroup(finalA, reloaded));
    EXPECT_EQ(reloaded.GetPilotKeyFull(1, 0, TGroupType::gtFinal), finalRow);
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), semiRow), Key(semiB.GetKey()));
    EXPECT_EQ(GroupOf(QStringLiteral("results"), semiResult), Key(semiB.GetKey()));
    EXPECT_EQ(Count(QStringLiteral("pilot")), 2);
    EXPECT_TRUE(Posts().empty());
}

// ---- Unlinking and deleting --------------------------------------------------------------

TEST_F(PilotRowsTest, UnlinkingAndDeletingTouchTheOneSeatOnly)
{
    TQOR_Group &semiA = Group(TGroupType::gtFinal, 2, 0);
    TQOR_Group &semiB = Group(TGroupType::gtFinal, 2, 1);
    const uint32_t rowA = PilotRow(100, TGroupType::gtFinal, semiA.GetKey(), 3);
    const uint32_t rowB = PilotRow(100, TGroupType::gtFinal, semiB.GetKey(), 4);
    TQOR_UserAdds &driver = Registration(100);

    // The driver remembers neither key, so the row is found through the group. Unlinking clears
    // group and position but keeps the row, unlike the deletions below.
    ASSERT_TRUE(UnlinkPilotFromGroup(driver, semiB));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), rowB), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), rowB, QStringLiteral("p_pos")), QStringLiteral("0"));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), rowA), Key(semiA.GetKey()));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), rowA, QStringLiteral("p_pos")), QStringLiteral("3"));

    // By level and letter: the row in the final of that level and letter.
    ASSERT_TRUE(DeletePilotRecord(driver, TGroupType::gtFinal, 2, 0));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), rowA), QStringLiteral("<no row>"));
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), rowB), QStringLiteral("0"));

    // The remembered key goes with the row.
    ASSERT_TRUE(DeletePilotRecordOfGroup(driver, semiB));
    // After the unlinking this row no longer named semiB, so the deletion reached it although its
    // stored group was already 0.
    EXPECT_EQ(GroupOf(QStringLiteral("pilot"), rowB), QStringLiteral("<no row>"));
    EXPECT_EQ(driver.GetPilotKeyFull(2, 1, TGroupType::gtFinal), 0u);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(PilotRowsTest, WithoutAPilotKeyMessage21001IsPostedAndTheOperationFails)
{
    TQOR_Group &qualifying = Group(TGroupType::gtQualy);
    TQOR_Group &final = Group(TGroupType::gtFinal, 1, 0);
    TQOR_Group &noPhase = Group(TGroupType::gtAll);
    TQOR_UserAdds &driver = Registration(110);
    // A seat of another registration and another final, which must not be
    // taken for this one.
    PilotRow(111, TGroupType::gtQualy);
    // Right registration and right group type, but a group key no stored group has. Deleting by
    // registration and type alone would remove this seat and report success.
    PilotRow(110, TGroupType::gtFinal, final.GetKey() + 100);

    // The operations are wrapped in functions so that each runs inside the loop, after the posts
    // were cleared; that way exactly one message can be laid to each of them.
    const struct {
        const char *name;
        std::function<bool()> operation;
    } cases[] = {
        {"save for a race type without rows", [&] { return SavePilotGroupLink(qualifying, driver, TGroupType::gtAll); }},
        {"unlink from a group of no phase", [&] { return UnlinkPilotFromGroup(driver, noPhase); }},
        {"delete without row", [&] { return DeletePilotRecord(driver, TGroupType::gtQualy, 0, kNoLetter); }},
        {"delete a final seat without row", [&] { return DeletePilotRecordOfGroup(driver, final); }},
    };
    // Taken once for all four cases, since none of them may change a row; a change made by one
    // case would also fail those after it.
    const QString before = Snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        services_.messages.posts.clear();
        EXPECT_FALSE(c.operation());
        ASSERT_EQ(Posts().size(), 1u);
        EXPECT_EQ(Posts()[0].kind, smError);
        EXPECT_EQ(Posts()[0].title, QStringLiteral("Race Manager"));
        EXPECT_EQ(Posts()[0].text, QStringLiteral("#21001"));
        EXPECT_EQ(Snapshot(), before);
        // A failed operation must not leave a key behind in the registration either, or a later
        // one would trust a row that does not exist.
        EXPECT_EQ(driver.GetPilotKeyCount(), 0);
    }
}

// ---- Failures leave everything as it was -------------------------------------------------

TEST_F(PilotRowsTest, AMoveThatFailsHalfwayLeavesTheStoredRowsAsTheyWere)
{
    TQOR_Group &from = Group(TGroupType::gtQualy);
    TQOR_Group &to = Group(TGroupType::gtQualy);
    TQOR_UserAdds &seated = SeatedWithHeat(120, from);
    const uint32_t row = seated.GetPilotKey(TGroupType::gtQualy);
    // A driver whose row the move would create first.
    TQOR_UserAdds &unseated = Registration(121);
    const QString before = Snapshot();
    // The pilot row and the results are written before the laps fail.
    Db().Exec(QStringLiteral("ALTER TABLE event.laps RENAME TO laps_away"));

    // The pilot row and the result are already changed when the update of the laps finds no table,
    // so these writes must be rolled back together.
    EXPECT_FALSE(MovePilotToGroup(to, seated));
    EXPECT_FALSE(MovePilotToGroup(to, unseated));

    // The table gets its name back before the comparison, because the snapshot reads the laps too.
    Db().Exec(QStringLiteral("ALTER TABLE event.laps_away RENAME TO laps"));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(seated.GetPilotKey(TGroupType::gtQualy), row);
    // The row created for this driver was rolled back, so its key must be forgotten as well.
    // Rolling back the database does not do that for the object in memory.
    EXPECT_EQ(unseated.GetPilotKeyCount(), 0);
    EXPECT_TRUE(Posts().empty());
}

TEST_F(PilotRowsTest, OperationsOnAReadOnlyDatabaseFailAndChangeNothing)
{
    TQOR_Group &group = Group(TGroupType::gtQualy);
    TQOR_UserAdds &driver = SeatedWithHeat(130, group, 1);
    const uint32_t row = driver.GetPilotKey(TGroupType::gtQualy);
    TQOR_UserAdds &newcomer = Registration(131);
    const QString before = Snapshot();
    // SQLite refuses changes on this connection from here on but still reads. The operations
    // therefore find their rows and fail at the write, not at the search. All setup has to be done
    // before this line.
    Db().Exec(QStringLiteral("PRAGMA query_only = 1"));

    EXPECT_FALSE(SavePilotGroupLink(group, newcomer, TGroupType::gtQualy));
    EXPECT_FALSE(CreatePilotRecordsForHeats(newcomer));
    EXPECT_FALSE(UnlinkPilotFromGroup(driver, group));
    EXPECT_FALSE(DeletePilotRecordOfGroup(driver, group));
    EXPECT_FALSE(DeleteHeatLaps(*engine_, group.GetKey(), 1, false));
    EXPECT_FALSE(DeleteHeatResults(*engine_, group.GetKey(), 1, false));
    EXPECT_FALSE(CreateLinkup(*engine_, 1, 2, group.GetKey(), TGroupType::gtQualy));

    Db().Exec(QStringLiteral("PRAGMA query_only = 0"));
    EXPECT_EQ(Snapshot(), before);
    // The snapshot does not cover this table, so the refused link-up is checked by count.
    EXPECT_EQ(Count(QStringLiteral("linkup")), 0);
    // The key is dropped only when the deletion succeeds; after the failed one the driver still
    // points to its existing row.
    EXPECT_EQ(driver.GetPilotKey(TGroupType::gtQualy), row);
    EXPECT_EQ(newcomer.GetPilotKeyCount(), 0);
}

// ---- Stored heat data --------------------------------------------------------------------

TEST_F(PilotRowsTest, HeatLapsAndResultsAreCountedAndDeletedPerHeatAndKind)
{
    for (bool training : {false, true}) {
        SCOPED_TRACE(training ? "warm-up" : "race");
        // Both passes use the same group, row and heat numbers, so the rows that stayed in the
        // first pass must go before the second.
        Db().Exec(QStringLiteral("DELETE FROM laps; DELETE FROM results;"));
        const uint32_t lap = LapRow(5, 50, 1, training);
        const uint32_t result = ResultRow(5, 50, 1, training);
        // What stays: the other kind of heat 1, heat 2, another group.
        std::vector<std::pair<QString, uint32_t>> staying;
        for (const QString table : {QStringLiteral("laps"), QStringLiteral("results")}) {
            auto store = [&](uint32_t group, uint32_t heat, bool kind) {
                return table == QStringLiteral("laps") ? LapRow(group, 50, heat, kind) : ResultRow(group, 50, heat, kind);
            };
            // Each row that stays differs from the deleted one in a single respect: the kind, then
            // the heat, then the group. If a deletion leaves out one of the three conditions,
            // exactly one of these rows disappears and shows which.
            staying.emplace_back(table, store(5, 1, !training));
            staying.emplace_back(table, store(5, 2, training));
            staying.emplace_back(table, store(6, 1, training));
        }
        // Despite its name the function is used as a yes or no: whether the heat has laps of this
        // kind.
        EXPECT_TRUE(CountHeatLaps(*engine_, 5, 1, training));
        EXPECT_FALSE(CountHeatLaps(*engine_, 5, 3, training));

        EXPECT_TRUE(DeleteHeatLaps(*engine_, 5, 1, training));
        EXPECT_TRUE(DeleteHeatResults(*engine_, 5, 1, training));

        EXPECT_FALSE(CountHeatLaps(*engine_, 5, 1, training));
        EXPECT_TRUE(CountHeatLaps(*engine_, 5, 1, !training));
        EXPECT_EQ(GroupOf(QStringLiteral("laps"), lap), QStringLiteral("<no row>"));
        EXPECT_EQ(GroupOf(QStringLiteral("results"), result), QStringLiteral("<no row>"));
        for (const auto &[table, key] : staying)
            EXPECT_NE(GroupOf(table, key), QStringLiteral("<no row>")) << table.toStdString() << " " << key;
    }
}

TEST_F(PilotRowsTest, LapsChangeTheirPilotRowAndResultsCountForTheirGroupAndRow)
{
    // The two laps lie in different groups and heats, so the change from row 50 to 52 must go by
    // the pilot row alone.
    const uint32_t moved[] = {LapRow(5, 50, 1), LapRow(6, 50, 2)};
    const uint32_t kept = LapRow(5, 51, 1);
    ReassignLaps(*engine_, 50, 52);
    for (uint32_t lap : moved)
        EXPECT_EQ(Stored(QStringLiteral("laps"), lap, QStringLiteral("pilot_id")), QStringLiteral("52"));
    EXPECT_EQ(Stored(QStringLiteral("laps"), kept, QStringLiteral("pilot_id")), QStringLiteral("51"));

    ResultRow(5, 50, 1);
    EXPECT_TRUE(HasResults(*engine_, 5, 50));
    EXPECT_FALSE(HasResults(*engine_, 5, 51));
    // The same numbers swapped, which would be found if group and pilot row were mixed up in the
    // query.
    EXPECT_FALSE(HasResults(*engine_, 50, 5));
}

TEST_F(PilotRowsTest, ALinkupIsStoredWithTheStoredCodeOfItsRaceType)
{
    // Three different numbers, so that a value written into the wrong column shows.
    ASSERT_TRUE(CreateLinkup(*engine_, 3, 4, 5, TGroupType::gtFinal));
    TSqliteStatement select =
        Db().Prepare(QStringLiteral("SELECT event_id, section_id, group_id, group_type FROM linkup"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInt(0), 3);
    EXPECT_EQ(select.ColumnInt(1), 4);
    EXPECT_EQ(select.ColumnInt(2), 5);
    // The link-up stores the code from StoredRaceTypeCode, whereas pilot rows take theirs from
    // PilotRowGroupType; the two functions are not to be exchanged.
    EXPECT_EQ(select.ColumnInt(3), StoredRaceTypeCode(TGroupType::gtFinal));
    EXPECT_FALSE(select.Step());
}

} // namespace
