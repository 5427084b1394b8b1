// The free race: drivers join by driving. A registered transponder brings
// its driver, an unknown one a temporary driver that the section's online
// manager owns; temporary drivers take a participant's names later; the
// counted laps are stored; deleting the free race's group takes its
// link-up and pilot rows with it, in one transaction.

#include "OnlineRaceFixture.h"
#include "RefusedCommit.h"

#include "model/phases/ParticipantManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The tests drive the race with Pass(), which returns the driver a passing was taken for, or null
// when it was refused, and then look at the group, its owner and the database rows.
class OnlineRaceTest : public TOnlineRaceFixture {};

TEST_F(OnlineRaceTest, ARegisteredTransponderJoinsUnderItsDriversName)
{
    TQOR_UserAdds *berg = MasterDriver(QStringLiteral("Berg"), QStringLiteral("Anna"), QStringLiteral("4711"), 77);

    TQOR_UserAdds *driver = Pass(QStringLiteral("4711"), 1000);

    // The very object of the registered driver is seated, not a copy with his name.
    ASSERT_EQ(driver, berg);
    EXPECT_EQ(Group().GetParticipantCount(), 1);
    EXPECT_EQ(driver->GetUser()->GetLastName(), QStringLiteral("Berg"));
    EXPECT_EQ(driver->GetKey(), 77u);
    EXPECT_TRUE(driver->GetInUse());
    EXPECT_TRUE(driver->GetUser()->GetInUse());
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 0);
    // The counter still has its starting value, as no key was spent on a temporary driver.
    EXPECT_EQ(Online().GetDummyKey(), 100000000u);
    // Seated in the free race's group, with the pilot row its laps point to.
    const uint32_t pilotRow = driver->GetPilotKey(TGroupType::gtOnline);
    // The pilot row has a key of its own; its pilot_id column holds the driver's key, 77.
    EXPECT_EQ(Stored(QStringLiteral("pilot"), pilotRow, QStringLiteral("group_id")),
              QString::number(Group().GetKey()));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), pilotRow, QStringLiteral("pilot_id")), QStringLiteral("77"));
    EXPECT_EQ(driver->GetPosition(TGroupType::gtOnline), 1);
}

TEST_F(OnlineRaceTest, UnknownTranspondersBecomeTemporaryDriversWithKeysAbove100000000)
{
    // The name is made from transponder and car id, joined by a slash. The last two rows repeat
    // the first two and must find the drivers already made, with names and keys unchanged.
    const struct {
        const char *transponder;
        uint32_t carId;
        const char *lastName;
        uint32_t key;
    } passings[] = {
        {"9001", 0, "9001/0", 100000001},
        {"9002", 3, "9002/3", 100000002},
        {"9001", 0, "9001/0", 100000001}, // the same drivers again
        {"9002", 3, "9002/3", 100000002},
    };
    for (const auto &p : passings) {
        TQOR_UserAdds *driver = Pass(QString::fromLatin1(p.transponder), 1000, p.carId);
        ASSERT_NE(driver, nullptr) << p.transponder;
        EXPECT_EQ(driver->GetUser()->GetLastName(), QString::fromLatin1(p.lastName));
        EXPECT_EQ(driver->GetKey(), p.key);
        // A temporary driver is listed in two places, with the online manager that owns him and in
        // the group that seats him.
        EXPECT_TRUE(Owner().IsTemporaryDriver(driver));
        EXPECT_TRUE(Group().ContainsParticipant(driver));
    }
    EXPECT_EQ(Group().GetParticipantCount(), 2);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 2);
    // The counter holds the last key given out: 100000000 plus two drivers, although there were
    // four passings.
    EXPECT_EQ(Online().GetDummyKey(), 100000002u);
}

TEST_F(OnlineRaceTest, EveryPassingOfASingleStartIsStoredAndTheFirstCountedLapStartsTheClocks)
{
    // Before the start the transponder joins, and nothing is stored.
    raceManager_->SetRaceState(TRaceState::rsPrepared);
    // Joins the group before the race is prepared, so the driver already has a result when the
    // race starts.
    TQOR_UserAdds *driver = Pass(QStringLiteral("9001"), 500, 0, TRaceState::rsPrepared);
    ASSERT_NE(ResultOf(driver), nullptr);
    EXPECT_EQ(ResultOf(driver)->GetDisplayState(), TCore_RaceResults::dsManager);
    // A single start (0) has no common start time, so an empty date is passed.
    Online().PrepareRace(300, 0, QDateTime());
    raceManager_->SetRaceState(TRaceState::rsStarted);

    // The first passing opens the driver's race, the next ones count, each
    // past the off time.
    for (uint32_t ms : {1000u, 21000u, 41000u}) {
        // The clock moves on by 20000 after each passing, the same distance as between the passing
        // times, so the two stay in step.
        EXPECT_EQ(Pass(QStringLiteral("9001"), ms), driver);
        clock_.Advance(20000);
    }

    // Three passings make two laps: 1000 to 21000 and 21000 to 41000.
    EXPECT_EQ(ResultOf(driver)->GetLaps(), 2u);
    // Each of the three passings of the running race has its row, the opening one too; the passing
    // at 500, before the start, has none.
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("pilot_id"), driver->GetPilotKey(TGroupType::gtOnline)),
              3);
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("group_id"), Group().GetKey()), 3);
    // Nothing here sets the race active by hand; the passings did it.
    EXPECT_TRUE(Online().IsActive());
}

TEST_F(OnlineRaceTest, InAGroupStartEveryDriversClockRunsFromTheRacesStart)
{
    raceManager_->SetRaceState(TRaceState::rsPrepared);
    TQOR_UserAdds *a = Pass(QStringLiteral("A"), 0, 0, TRaceState::rsPrepared, 1);
    TQOR_UserAdds *b = Pass(QStringLiteral("B"), 0, 0, TRaceState::rsPrepared, 1);
    // The group start (1) gets the common start time. A and B joined before, so their clocks can
    // start with the race.
    Online().PrepareRace(300, 1, clock_.Now());
    raceManager_->SetRaceState(TRaceState::rsStarted);
    // Neither driver has passed since the start: the change of state alone started both clocks.
    EXPECT_TRUE(ResultOf(a)->IsClockStarted());
    EXPECT_TRUE(ResultOf(b)->IsClockStarted());

    for (uint32_t ms : {20000u, 40000u, 60000u}) {
        // The clock moves before the passing here, because the race began at 0 and the first
        // crossing comes at 20000.
        clock_.Advance(20000);
        EXPECT_EQ(Pass(QStringLiteral("A"), ms, 0, TRaceState::rsStarted, 1), a);
    }

    // Stored rows and counted laps differ by one: the crossing at 20000 is stored as well.
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("pilot_id"), a->GetPilotKey(TGroupType::gtOnline)), 3);
    // The first crossing is no lap, as the track does not count it.
    EXPECT_EQ(ResultOf(a)->GetLaps(), 2u);
    // B's clock runs, but he has not crossed the line since the start.
    EXPECT_EQ(ResultOf(b)->GetLaps(), 0u);
}

TEST_F(OnlineRaceTest, TheEndOfTheStartPhaseOrOfTheDelayStartsEveryWaitingClock)
{
    // Both ends start the clocks; they differ in that the end of the delay also makes the race
    // active and the end of the start phase does not.
    const struct {
        bool delay;
        bool active;
    } cases[] = {{false, false}, {true, true}};
    for (const auto &c : cases) {
        // A new group lets the drivers of the round before go, so A and B join afresh with clocks
        // that are not running.
        Owner().CreateGroup();
        // The second round expects true, so the flag has to be false beforehand for the check to
        // mean something.
        Online().SetActive(false);
        raceManager_->SetRaceState(TRaceState::rsPrepared);
        TQOR_UserAdds *a = Pass(QStringLiteral("A"), 0, 0, TRaceState::rsPrepared);
        TQOR_UserAdds *b = Pass(QStringLiteral("B"), 0, 0, TRaceState::rsPrepared);
        Online().PrepareRace(300, 0, QDateTime());
        raceManager_->SetRaceState(TRaceState::rsStarted);
        // In a single start the change of state starts no clock; these checks make sure that the
        // call below is what does it.
        ASSERT_FALSE(ResultOf(a)->IsClockStarted());
        ASSERT_FALSE(ResultOf(b)->IsClockStarted());

        // The handlers are called directly, so the test does not wait for the timers.
        if (c.delay)
            Online().OnDelayEnd();
        else
            Online().OnStartPhaseEnd();

        EXPECT_TRUE(ResultOf(a)->IsClockStarted()) << c.delay;
        EXPECT_TRUE(ResultOf(b)->IsClockStarted()) << c.delay;
        EXPECT_EQ(Online().IsActive(), c.active) << c.delay;
        // Either end switches both timers off, so the other one cannot fire later.
        EXPECT_FALSE(Online().StartPhaseTimer().IsEnabled());
        EXPECT_FALSE(Online().DelayTimer().IsEnabled());
    }
}

TEST_F(OnlineRaceTest, TheGridRanksByTheRatingScheme)
{
    // A drives two laps of 20 s, B one of 15 s.
    raceManager_->SetRaceState(TRaceState::rsPrepared);
    TQOR_UserAdds *a = Pass(QStringLiteral("A"), 0, 0, TRaceState::rsPrepared);
    TQOR_UserAdds *b = Pass(QStringLiteral("B"), 0, 0, TRaceState::rsPrepared);
    Online().PrepareRace(300, 0, QDateTime());
    raceManager_->SetRaceState(TRaceState::rsStarted);
    // The last column is how far the clock moves after the passing, up to the next one: 1000 +
    // 1000 = 2000, then 17000, 21000 and 41000.
    const struct {
        const char *transponder;
        uint32_t ms;
        uint64_t then;
    } passings[] = {{"A", 1000, 1000}, {"B", 2000, 15000}, {"B", 17000, 4000}, {"A", 21000, 20000}, {"A", 41000, 0}};
    for (const auto &p : passings) {
        Pass(QString::fromLatin1(p.transponder), p.ms);
        clock_.Advance(p.then);
    }
    ASSERT_EQ(ResultOf(a)->GetLaps(), 2u);
    ASSERT_EQ(ResultOf(b)->GetLaps(), 1u);

    // Scheme 0 puts A in front with two laps against one; scheme 1 puts B in front, whose lap of
    // 15 s beats A's 20 s.
    const struct {
        uint8_t scheme;
        TQOR_UserAdds *leader;
    } cases[] = {{0, a}, {1, b}};
    for (const auto &c : cases) {
        Online().SetRatingScheme(c.scheme);
        Online().RefreshDisplay(TRaceState::rsStarted, false);
        // Checked with ASSERT, as the lines below read row 0.
        ASSERT_EQ(Online().Grid().RowCount(), 2);
        EXPECT_EQ(Online().Grid().Row(0).driver, c.leader) << int(c.scheme);
        // The number belongs to the place in the grid: the first row has 1 whoever leads.
        EXPECT_EQ(Online().Grid().Row(0)[TGridColumn::Number].toInt(), 1);
        // The free race's grid has no best-N, voltage or temperature.
        EXPECT_FALSE(Online().Grid().Row(0)[TGridColumn::BestN].isValid());
        EXPECT_FALSE(Online().Grid().Row(0)[TGridColumn::Voltage].isValid());
    }
    // Before the start the grid keeps the start order.
    Online().RefreshDisplay(TRaceState::rsIdle, false);
    // Scheme 1 is still set and would put B first, so A in front shows that the scheme is not
    // applied here; he joined before B.
    EXPECT_EQ(Online().Grid().Row(0).driver, a);
}

TEST_F(OnlineRaceTest, ATemporaryDriverTakesTheNamesOfASectionParticipantAtTheNextRefresh)
{
    // Nobody is registered with 5555 yet, so the passing makes a temporary driver named 5555/0.
    TQOR_UserAdds *driver = Pass(QStringLiteral("5555"), 1000);
    ASSERT_NE(driver, nullptr);
    TQOR_UserAdds *kurz = MasterDriver(QStringLiteral("Kurz"), QStringLiteral("Eva"), QStringLiteral("5555"), 88);
    section_->GetParticipantManager().AddParticipant(kurz, 0);
    // Adding the participant alone changes nothing in the free race; the names are taken over in
    // the refresh.
    EXPECT_EQ(driver->GetUser()->GetLastName(), QStringLiteral("5555/0"));

    Online().RefreshDisplay(TRaceState::rsStarted, false);

    EXPECT_EQ(driver->GetUser()->GetLastName(), QStringLiteral("Kurz"));
    EXPECT_EQ(driver->GetUser()->GetFirstName(), QStringLiteral("Eva"));
    // Still the temporary driver of the free race, not the participant.
    EXPECT_EQ(driver->GetKey(), 100000001u);
}

TEST_F(OnlineRaceTest, DeletingTheGroupTakesItsLinkUpAndPilotRowsAndFreesTheTemporaryDrivers)
{
    const uint32_t groupKey = Group().GetKey();
    MasterDriver(QStringLiteral("Berg"), QStringLiteral("Anna"), QStringLiteral("4711"), 77);
    // One registered and two temporary drivers, so the group gets three pilot rows.
    Pass(QStringLiteral("4711"), 1000);
    Pass(QStringLiteral("9001"), 1000);
    Pass(QStringLiteral("9002"), 1000);
    // Rows of another group stay.
    const uint32_t otherGroup = groupKey + 100;
    engine_->GetDatabase().Exec(QStringLiteral("INSERT INTO pilot (group_id, pilot_id) VALUES (%1, 5)").arg(otherGroup));
    engine_->GetDatabase().Exec(QStringLiteral("INSERT INTO linkup (group_id) VALUES (%1)").arg(otherGroup));
    // The counts before the deletion, without which the zeros after it would prove nothing.
    ASSERT_EQ(CountRows(QStringLiteral("pilot"), QStringLiteral("group_id"), groupKey), 3);
    ASSERT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), groupKey), 1);
    EXPECT_EQ(Stored(QStringLiteral("groups"), groupKey, QStringLiteral("key")), QString::number(groupKey));

    EXPECT_TRUE(Owner().DeleteGroup());

    EXPECT_EQ(CountRows(QStringLiteral("pilot"), QStringLiteral("group_id"), groupKey), 0);
    EXPECT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), groupKey), 0);
    EXPECT_EQ(CountRows(QStringLiteral("groups"), QStringLiteral("key"), groupKey), 0);
    EXPECT_EQ(CountRows(QStringLiteral("pilot"), QStringLiteral("group_id"), otherGroup), 1);
    EXPECT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), otherGroup), 1);
    // The group stays, without drivers or heat; the made-up drivers are gone.
    ASSERT_NE(Owner().GetGroup(), nullptr);
    // The group object outlives its database row: Group() can still be used, but it is empty.
    EXPECT_EQ(Group().GetParticipantCount(), 0);
    EXPECT_EQ(Group().GetCurrentHeat(), nullptr);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 0);
}

// Once another event came into the event tables (a restore or an import
// while the free race window stays open), the group's key may be one of that
// event's groups: its rows stay, and the window still lets its drivers go.
TEST_F(OnlineRaceTest, DeletingTheGroupLeavesTheRowsOfAnotherEventsGroupOfTheSameKey)
{
    const uint32_t groupKey = Group().GetKey();
    Pass(QStringLiteral("9001"), 1000);
    Pass(QStringLiteral("9002"), 1000);
    TSqliteDb &db = engine_->GetDatabase();
    // Stands in for the restore: the rows of the free race go and another event's group takes over
    // the same key.
    db.Exec(QStringLiteral("DELETE FROM pilot; DELETE FROM linkup; DELETE FROM groups"));
    db.Exec(QStringLiteral("INSERT INTO groups (key, g_name, g_type) VALUES (%1, 'Heat group 1', 1)").arg(groupKey));
    db.Exec(QStringLiteral("INSERT INTO linkup (group_id) VALUES (%1)").arg(groupKey));
    // Four pilot rows against the free race's two drivers, so the count checked below cannot come
    // from the free race's own rows.
    for (int pilot = 1; pilot <= 4; ++pilot)
        db.Exec(QStringLiteral("INSERT INTO pilot (group_id, pilot_id) VALUES (%1, %2)").arg(groupKey).arg(pilot));

    // Reports success although no row was deleted.
    EXPECT_TRUE(Owner().DeleteGroup());

    EXPECT_EQ(CountRows(QStringLiteral("pilot"), QStringLiteral("group_id"), groupKey), 4);
    EXPECT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), groupKey), 1);
    EXPECT_EQ(Stored(QStringLiteral("groups"), groupKey, QStringLiteral("g_name")), QStringLiteral("Heat group 1"));
    // The part in memory is still cleared, whatever became of the rows.
    EXPECT_EQ(Group().GetParticipantCount(), 0);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 0);
}

TEST_F(OnlineRaceTest, AFailedDeleteKeepsEveryRowAndTheDrivers)
{
    const uint32_t groupKey = Group().GetKey();
    Pass(QStringLiteral("9001"), 1000);
    // The link-up rows cannot be deleted: the pilot rows deleted before
    // come back with the rollback.
    engine_->GetDatabase().Exec(QStringLiteral("CREATE TEMP TRIGGER keep_links BEFORE DELETE ON linkup "
                                               "BEGIN SELECT RAISE(ABORT, 'kept'); END"));

    EXPECT_FALSE(Owner().DeleteGroup());

    EXPECT_EQ(CountRows(QStringLiteral("pilot"), QStringLiteral("group_id"), groupKey), 1);
    EXPECT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), groupKey), 1);
    EXPECT_EQ(CountRows(QStringLiteral("groups"), QStringLiteral("key"), groupKey), 1);
    // The drivers are let go only if the rows could be deleted, so memory and database still agree
    // after the failure.
    EXPECT_EQ(Group().GetParticipantCount(), 1);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 1);
}

TEST_F(OnlineRaceTest, ANewGroupIsStoredWithItsLinkUpAndLeavesTheOldDriversBehind)
{
    Pass(QStringLiteral("9001"), 1000);
    ASSERT_EQ(Owner().GetTemporaryDriverCount(), 1);

    TQOR_Group *group = Owner().CreateGroup();

    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetRaceType(), TGroupType::gtOnline);
    EXPECT_EQ(group->GetParticipantCount(), 0);
    ASSERT_NE(group->GetCurrentHeat(), nullptr);
    // The new group comes with its first heat, which already carries the key of the group.
    EXPECT_EQ(group->GetCurrentHeat()->GetHeatNumber(), 1u);
    EXPECT_EQ(group->GetCurrentHeat()->GetGroupKey(), group->GetKey());
    // The old group's temporary driver went with it; CreateGroup needs no DeleteGroup before it.
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 0);
    EXPECT_EQ(CountRows(QStringLiteral("linkup"), QStringLiteral("group_id"), group->GetKey()), 1);
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT event_id, section_id, group_type FROM linkup WHERE group_id = ?1"));
    query->Params().BindInt(1, group->GetKey());
    query->Open();
    // The fields may be read only if there is a row.
    ASSERT_FALSE(query->Eof());
    // Event and section are stored as 0, so the link-up names neither.
    EXPECT_EQ(query->FieldText(0), QStringLiteral("0"));
    EXPECT_EQ(query->FieldText(1), QStringLiteral("0"));
    EXPECT_EQ(query->FieldText(2), QStringLiteral("1")); // stored as qualifying
}

TEST_F(OnlineRaceTest, AFullGroupRefusesAnUnknownTransponderWithoutMakingUpDrivers)
{
    // Fills the group with T1 to T30, each of them a temporary driver.
    for (int i = 1; i <= TQOR_Group::kMaxDrivers; ++i)
        ASSERT_NE(Pass(QStringLiteral("T%1").arg(i), 1000), nullptr) << i;

    // Two attempts of the same transponder, so that the single notice checked below means
    // something.
    EXPECT_EQ(Pass(QStringLiteral("T31"), 2000), nullptr);
    EXPECT_EQ(Pass(QStringLiteral("T31"), 3000), nullptr);

    EXPECT_EQ(Group().GetParticipantCount(), TQOR_Group::kMaxDrivers);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), TQOR_Group::kMaxDrivers);
    // 30 drivers bring the counter to 100000030; the refused transponder used up no key.
    EXPECT_EQ(Online().GetDummyKey(), 100000000u + TQOR_Group::kMaxDrivers);
    // The refusal is told once, as a timed notice of the race manager.
    const auto &posts = services_.messages.posts;
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, 2);
    EXPECT_EQ(posts[0].title, QStringLiteral("Race Manager"));
    EXPECT_EQ(posts[0].text, QStringLiteral("Maximal number of allowed Pilots (30) in a Group has been reached"));
    EXPECT_EQ(posts[0].lifetimeMs, 5000);
}

TEST_F(OnlineRaceTest, NothingIsTakenWithoutGroup)
{
    // The group is emptied first and then taken from the owner, so the passing finds no group at
    // all.
    ASSERT_TRUE(Owner().DeleteGroup());
    Owner().SetGroup(nullptr);

    EXPECT_EQ(Pass(QStringLiteral("9001"), 1000), nullptr);
    EXPECT_EQ(Owner().GetTemporaryDriverCount(), 0);
}

TEST_F(OnlineRaceTest, APassingWhoseCommitFailsIsNotCounted)
{
    raceManager_->SetRaceTimes(300, 300, 0);
    Online().PrepareRace(300, 0, QDateTime());
    raceManager_->SetRaceState(TRaceState::rsStarted);
    // Opens the driver's race; the passing at 21000 completes his first lap of 20000.
    TQOR_UserAdds *driver = Pass(QStringLiteral("9001"), 1000);
    clock_.Advance(20000);
    ASSERT_EQ(Pass(QStringLiteral("9001"), 21000), driver);
    ASSERT_EQ(ResultOf(driver)->GetLaps(), 1u);

    // The database takes the row but refuses the commit.
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), &RefuseCommit, nullptr);
    clock_.Advance(20000);
    // A passing that could not be stored is reported like a refused one, with null.
    EXPECT_EQ(Pass(QStringLiteral("9001"), 41000), nullptr);
    // The hook comes off before the last passing, which has to be stored again.
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), nullptr, nullptr);

    EXPECT_EQ(ResultOf(driver)->GetLaps(), 1u);
    // Still 21000 - 1000: the refused passing did not move the end time either.
    EXPECT_EQ(ResultOf(driver)->EndTime().GetMilliseconds(), 20000u);
    // The rows for 1000 and 21000; the one for 41000 was rolled back.
    EXPECT_EQ(CountRows(QStringLiteral("laps"), QStringLiteral("group_id"), Group().GetKey()), 2);
    // The next passing runs from the last stored one.
    clock_.Advance(20000);
    EXPECT_EQ(Pass(QStringLiteral("9001"), 61000), driver);
    EXPECT_EQ(ResultOf(driver)->GetLaps(), 2u);
    // 61000 - 21000 = 40000. Had the refused passing left a trace, the lap would be 20000 long.
    EXPECT_EQ(ResultOf(driver)->LastLapTime().GetMilliseconds(), 40000u);
}

} // namespace
