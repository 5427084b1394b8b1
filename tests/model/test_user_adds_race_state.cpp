/*
 * Exercises the race-day state of one registration against a database engine fixture and fake race
 * services: its heats per race type, its current heat with live result, its participation record
 * and the pilot rows stored for it. A selection picks the current heat, and calls that read or
 * replace the current result act on that heat, so many cases depend on selecting first. Ownership
 * runs through everything: heats own their results until one is handed over, and probe types raise
 * a flag when their object is freed. Later tests cover a live result's laps, where a reorderable
 * view follows the owning lap list, and the look-ups among one person's registrations.
 */
#include "model/UserAdds.h"

#include "database/BaseObject.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/Result.h"
#include "model/Track.h"
#include "model/User.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "FreedProbe.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using TWatchedParticipant = TFreedProbe<TQOR_Participant>;
using TWatchedResult = TFreedProbe<TQOR_LiveResult>;

// The race type each of the three phase heat lists belongs to.
struct THeatListPhase {
    const char *name;
    TGroupType raceType;
    // Member function pointers let one test body run over all three lists; the calls take the form
    // (registration.*phase.ensure)(n). The argument is the number of heats wanted in total, not a
    // number to add.
    void (TQOR_UserAdds::*ensure)(int);
    int (TQOR_UserAdds::*count)() const;
    // Takes a zero-based list position, whereas select below takes a heat number counted from 1.
    // After three heats are ensured, get(1) and select(2) mean the same heat.
    TQOR_Heat *(TQOR_UserAdds::*get)(int) const;
    void (TQOR_UserAdds::*select)(uint32_t);
};
// Finals have no row here because their heats are kept per group key and need the group for every
// look-up; they have tests of their own.
const THeatListPhase kHeatListPhases[] = {
    {"practice", TGroupType::gtPractice, &TQOR_UserAdds::EnsurePracticeHeats, &TQOR_UserAdds::GetPracticeHeatCount,
     &TQOR_UserAdds::GetPracticeHeat, &TQOR_UserAdds::SelectPracticeHeat},
    {"training", TGroupType::gtTraining, &TQOR_UserAdds::EnsureTrainingHeats, &TQOR_UserAdds::GetTrainingHeatCount,
     &TQOR_UserAdds::GetTrainingHeat, &TQOR_UserAdds::SelectTrainingHeat},
    {"qualifying", TGroupType::gtQualy, &TQOR_UserAdds::EnsureQualyHeats, &TQOR_UserAdds::GetQualyHeatCount,
     &TQOR_UserAdds::GetQualyHeat, &TQOR_UserAdds::SelectQualyHeat},
};

// Base for the race state tests: each gets a fresh track with its scheme, and fake race services
// that are in force before the test body makes a registration.
class UserAddsRaceStateTest : public TEngineFixture {
protected:
    // The base set-up has to run first, because both objects built here are constructed from
    // engine_.
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
    }

    // The heats' numbers and warm-up flags of a heat list, in list order.
    static std::vector<std::pair<uint32_t, bool>> Heats(const TQOR_HeatList &list)
    {
        // Number and flag are kept together because the number alone is ambiguous in a final:
        // warm-up 1 and race heat 1 both carry number 1.
        std::vector<std::pair<uint32_t, bool>> heats;
        for (int i = 0; i < list.Count(); ++i)
            heats.emplace_back(list.Get(i)->GetHeatNumber(), list.Get(i)->IsWarmUp());
        return heats;
    }

    // Must stay declared before scope_. Members are built in declaration order and destroyed in
    // reverse, so the scope receives a finished object and ends before the services do.
    TFakeRaceServices services_;
    TRaceServicesScope scope_{services_};
    // Declared before track_ so that it is destroyed after it; the track is handed only a raw
    // pointer to this scheme.
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
};

// Checks the shared behaviour of the three phase lists: growing to a wanted size, what a new heat
// is set up with, and the differing ranges of positions and heat numbers.
TEST_F(UserAddsRaceStateTest, EnsuringHeatsNumbersThemOnAndSelectingTakesHeatNumberNOrNone)
{
    for (const THeatListPhase &phase : kHeatListPhases) {
        SCOPED_TRACE(phase.name);
        // A new registration for each phase keeps a heat selected in one phase from showing up as
        // the current heat of the next.
        TQOR_UserAdds registration(*engine_);
        registration.SetTrack(track_.get());
        (registration.*phase.ensure)(2);
        (registration.*phase.ensure)(1); // never takes heats away
        (registration.*phase.ensure)(3);
        // Asking for 2, 1 and then 3 heats leaves 3. If each call added its argument there would
        // be 6, and if the smaller request shrank the list the heats would have been remade.
        ASSERT_EQ((registration.*phase.count)(), 3);
        for (int i = 0; i < 3; ++i) {
            const TQOR_Heat *heat = (registration.*phase.get)(i);
            ASSERT_NE(heat, nullptr);
            EXPECT_EQ(heat->GetHeatNumber(), uint32_t(i + 1));
            EXPECT_FALSE(heat->IsWarmUp());
            // Heats of the phase lists carry group key 0, unlike the heats of a final, which carry
            // the key of their group.
            EXPECT_EQ(heat->GetGroupKey(), 0u);
            EXPECT_EQ(heat->GetTrack(), track_.get());
            ASSERT_NE(heat->GetLiveResult(), nullptr);
            EXPECT_TRUE(heat->GetOwnsResult());
            EXPECT_EQ(heat->GetLiveResult()->GetTrack(), track_.get());
        }
        // With three heats the valid positions are 0 to 2, so 3 is the first one past the end.
        // Both sides of the range answer null.
        EXPECT_EQ((registration.*phase.get)(3), nullptr);
        EXPECT_EQ((registration.*phase.get)(-1), nullptr);

        (registration.*phase.select)(2);
        // Heat number 2 sits at position 1. The current result is that heat's own live result, not
        // a separate object.
        EXPECT_EQ(registration.GetCurrentHeat(), (registration.*phase.get)(1));
        EXPECT_EQ(registration.GetCurrentResult(), (registration.*phase.get)(1)->GetLiveResult());
        // 0 and 4 lie directly outside the heat numbers 1 to 3. Heat 2 is selected again before
        // each of them, so the null shows that a failed selection clears the current heat instead
        // of leaving the old one.
        for (uint32_t outside : {0u, 4u}) {
            (registration.*phase.select)(2);
            (registration.*phase.select)(outside);
            EXPECT_EQ(registration.GetCurrentHeat(), nullptr) << outside;
            EXPECT_EQ(registration.GetCurrentResult(), nullptr) << outside;
        }
    }
}

// The order is a second list of pointers to the same heats, which a caller may rearrange in place
// without touching the heat list.
TEST_F(UserAddsRaceStateTest, TheHeatOrderKeepsItsOwnOrderUntilTheHeatListChanges)
{
    TQOR_UserAdds registration(*engine_);
    for (const THeatListPhase &phase : kHeatListPhases) {
        SCOPED_TRACE(phase.name);
        (registration.*phase.ensure)(3);
        ASSERT_EQ(registration.GetPhaseHeats(phase.raceType)->Count(), 3);
        // Held as a modifiable reference, so the reversal below changes the registration's own
        // order and not a copy.
        TQOR_HeatEntryList &order = registration.GetHeatOrder(phase.raceType);
        ASSERT_EQ(order.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(order[i], (registration.*phase.get)(i));

        // A table reorders it; the heat list stays in heat-number order.
        std::reverse(order.begin(), order.end());
        // Asking for the order again must not rebuild it while the heat list is unchanged: heat 3,
        // at position 2, is still in front after the reversal.
        EXPECT_EQ(registration.GetHeatOrder(phase.raceType).front(), (registration.*phase.get)(2));
        EXPECT_EQ((registration.*phase.get)(0)->GetHeatNumber(), 1u);

        // A heat more: the order starts again in the list's order.
        (registration.*phase.ensure)(4);
        // The reversed order 3, 2, 1 is discarded here. The result is 1, 2, 3, 4, and not the old
        // arrangement with heat 4 appended.
        const TQOR_HeatEntryList &grown = registration.GetHeatOrder(phase.raceType);
        ASSERT_EQ(grown.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(grown[i], (registration.*phase.get)(i));
    }
    // Freed heats leave nothing behind in the orders.
    registration.Reset();
    for (const THeatListPhase &phase : kHeatListPhases)
        EXPECT_TRUE(registration.GetHeatOrder(phase.raceType).empty()) << phase.name;
    EXPECT_TRUE(registration.GetHeatOrder(TGroupType::gtFinal).empty());
    // A final has no single heat list, so its list is null, while its order is still returned by
    // reference and is merely empty.
    EXPECT_EQ(registration.GetPhaseHeats(TGroupType::gtFinal), nullptr);

    // The second constructor argument makes a reduced copy, which holds no heats. Its order can
    // still be asked for and is empty.
    TQOR_UserAdds copy(*engine_, true);
    EXPECT_TRUE(copy.GetHeatOrder(TGroupType::gtQualy).empty());
}

// Contrasts a plain selection, which does not create a missing heat, with the preparing call,
// which makes sure that a qualifying heat is there and current.
TEST_F(UserAddsRaceStateTest, SelectingAQualifyingHeatBeyondTheTwoHeldLeavesNoCurrentHeatAndNoResult)
{
    TQOR_UserAdds registration(*engine_);
    registration.EnsureQualyHeats(2);
    registration.SelectQualyHeat(1);
    registration.SelectQualyHeat(3);
    EXPECT_EQ(registration.GetCurrentHeat(), nullptr);
    EXPECT_EQ(registration.GetCurrentResult(), nullptr);

    // With no current heat, preparing falls back to the first of the two heats and adds none.
    registration.PrepareQualyHeat();
    EXPECT_EQ(registration.GetQualyHeatCount(), 2);
    EXPECT_EQ(registration.GetCurrentHeat(), registration.GetQualyHeat(0));

    // With no heats at all, preparing creates heat 1 and selects it.
    TQOR_UserAdds fresh(*engine_);
    fresh.PrepareQualyHeat();
    EXPECT_EQ(fresh.GetQualyHeatCount(), 1);
    EXPECT_EQ(fresh.GetCurrentHeat(), fresh.GetQualyHeat(0));
}

// A final group has two lists, one with all its heats and one with the race heats only. Looking up
// by position counts in the full list, so a warm-up shifts the race heats by one.
TEST_F(UserAddsRaceStateTest, FinalHeatsHoldTheWarmUpAndTheRaceHeatsPerGroupAndSelectByNumberAndKind)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetTrack(track_.get());
    // The third argument asks for a warm-up and the fourth gives the number of race heats, so
    // group 7 gets three heats and group 8 gets one.
    registration.CreateFinalHeats(7, 2, true, 2);
    registration.CreateFinalHeats(8, 1, false, 1);

    // Null for a group that has no heats, hence the assertions before either list is used.
    const TQOR_HeatList *heats7 = registration.GetFinalHeats()->FindList(7);
    const TQOR_HeatList *raceHeats7 = registration.GetFinalRaceHeats()->FindList(7);
    ASSERT_NE(heats7, nullptr);
    ASSERT_NE(raceHeats7, nullptr);
    using THeats = std::vector<std::pair<uint32_t, bool>>;
    // The warm-up comes first, at position 0, followed by race heats 1 and 2 at positions 1 and 2.
    EXPECT_EQ(Heats(*heats7), (THeats{{1, true}, {1, false}, {2, false}}));
    EXPECT_EQ(Heats(*raceHeats7), (THeats{{1, false}, {2, false}}));
    EXPECT_EQ(heats7->GetValue(), 2);
    EXPECT_EQ(Heats(*registration.GetFinalHeats()->FindList(8)), (THeats{{1, false}}));
    // The race heats are the same heats, not copies.
    EXPECT_EQ(raceHeats7->Get(0), heats7->Get(1));
    // The race list only borrows its heats. If it owned them as well, a heat held by both lists
    // would be freed twice.
    EXPECT_FALSE(raceHeats7->GetOwns());
    for (int i = 0; i < heats7->Count(); ++i) {
        EXPECT_EQ(heats7->Get(i)->GetGroupKey(), 7u);
        EXPECT_EQ(heats7->Get(i)->GetTrack(), track_.get());
        EXPECT_NE(heats7->Get(i)->GetLiveResult(), nullptr);
    }

    // Position 0 is the warm-up. Group 7 ends at position 2, and group 9 was never created; both
    // misses answer null.
    EXPECT_EQ(registration.GetFinalHeat(7, 0), heats7->Get(0));
    EXPECT_EQ(registration.GetFinalHeat(7, 3), nullptr);
    EXPECT_EQ(registration.GetFinalHeat(9, 0), nullptr);

    struct Case {
        const char *name;
        uint32_t group;
        uint32_t number;
        int kind;
        const TQOR_Heat *expected;
    };
    // Number and kind must both match. Number 1 gives two different heats depending on the kind,
    // while number 2 exists only as a race heat because there is a single warm-up.
    const Case cases[] = {
        {"warm-up 1", 7, 1, HeatKind::kWarmUp, heats7->Get(0)},
        {"race 1", 7, 1, HeatKind::kRace, heats7->Get(1)},
        {"race 2", 7, 2, HeatKind::kRace, heats7->Get(2)},
        {"no warm-up 2", 7, 2, HeatKind::kWarmUp, nullptr},
        {"no race 3", 7, 3, HeatKind::kRace, nullptr},
        {"another group", 8, 1, HeatKind::kRace, registration.GetFinalHeat(8, 0)},
        {"no such group", 9, 1, HeatKind::kRace, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registration.GetFinalHeatByKind(c.group, c.number, c.kind), c.expected);
        // Heat number 0 matches nothing, so this clears the current heat. Otherwise the selection
        // of the previous case could hide one that did nothing.
        registration.SelectQualyHeat(0);
        registration.SelectFinalHeatByKind(c.group, c.number, c.kind);
        EXPECT_EQ(registration.GetCurrentHeat(), c.expected);
    }

    // By a heat of the group: its number and warm-up flag decide.
    for (const bool warmUp : {true, false}) {
        // A separate heat that is not in any list of the registration. It is matched by its
        // values, so what gets selected is the registration's own heat and never this one.
        TQOR_Heat groupHeat(*engine_);
        groupHeat.SetHeatNumber(1);
        groupHeat.SetWarmUp(warmUp ? 1 : 0);
        registration.SelectFinalHeat(7, &groupHeat);
        EXPECT_EQ(registration.GetCurrentHeat(), heats7->Get(warmUp ? 0 : 1)) << warmUp;
    }
    // A null heat clears the selection, just as a number that is not held does.
    registration.SelectFinalHeat(7, nullptr);
    EXPECT_EQ(registration.GetCurrentHeat(), nullptr);
}

// Building a group a second time must leave existing heats in place, since the current heat and
// its result may be among them.
TEST_F(UserAddsRaceStateTest, BuildingAFinalGroupAgainKeepsItsHeatsAndAddsOnlyTheMissingOnes)
{
    TQOR_UserAdds registration(*engine_);
    registration.CreateFinalHeats(7, 1, false, 2);
    registration.SelectFinalHeatByKind(7, 2, HeatKind::kRace);
    // The addresses are taken before the second build, so the comparisons below prove that the
    // same objects survived and not merely equal ones.
    const TQOR_Heat *current = registration.GetCurrentHeat();
    const TQOR_LiveResult *result = registration.GetCurrentResult();

    registration.CreateFinalHeats(7, 1, true, 3);

    using THeats = std::vector<std::pair<uint32_t, bool>>;
    // New heats go to the end of the full list. The warm-up asked for late therefore follows race
    // heats 1 and 2, and race heat 3 comes last, so a position says nothing about the kind of heat
    // here. Look-ups by number and kind are unaffected.
    EXPECT_EQ(Heats(*registration.GetFinalHeats()->FindList(7)),
              (THeats{{1, false}, {2, false}, {1, true}, {3, false}}));
    EXPECT_EQ(Heats(*registration.GetFinalRaceHeats()->FindList(7)), (THeats{{1, false}, {2, false}, {3, false}}));
    EXPECT_EQ(registration.GetCurrentHeat(), current);
    EXPECT_EQ(registration.GetCurrentResult(), result);
    EXPECT_EQ(registration.GetFinalHeatByKind(7, 2, HeatKind::kRace), current);
}

// Both race types read and write one stored position: 4 set for online is read back for
// qualifying, and 6 set for qualifying replaces it for online.
TEST_F(UserAddsRaceStateTest, OnlineAndQualifyingShareTheGroupPosition)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetGroupPosition(4, TGroupType::gtOnline);
    EXPECT_EQ(registration.GetGroupPosition(TGroupType::gtQualy), 4);
    registration.SetGroupPosition(6, TGroupType::gtQualy);
    EXPECT_EQ(registration.GetGroupPosition(TGroupType::gtOnline), 6);
}

// The heats are made first and the track is set afterwards, so the setter has to walk through the
// phase lists and the finals and pass the track on to the live results too.
TEST_F(UserAddsRaceStateTest, TheTrackReachesEveryHeatAndResultIncludingHeatsMadeBefore)
{
    TQOR_UserAdds registration(*engine_);
    for (const THeatListPhase &phase : kHeatListPhases)
        (registration.*phase.ensure)(1);
    registration.CreateFinalHeats(7, 1, true, 1);
    registration.SetTrack(track_.get());

    std::vector<const TQOR_Heat *> heats;
    for (const THeatListPhase &phase : kHeatListPhases)
        heats.push_back((registration.*phase.get)(0));
    heats.push_back(registration.GetFinalHeat(7, 0));
    heats.push_back(registration.GetFinalHeat(7, 1));
    for (const TQOR_Heat *heat : heats) {
        ASSERT_NE(heat, nullptr);
        EXPECT_EQ(heat->GetTrack(), track_.get());
        EXPECT_EQ(heat->GetLiveResult()->GetTrack(), track_.get());
    }
    // The collection of final heats remembers the track itself, in addition to the heats inside
    // it.
    EXPECT_EQ(registration.GetFinalHeats()->GetTrack(), track_.get());

    // Null is passed on like any other track, so that no result goes on pointing at one the
    // registration has let go of.
    registration.SetTrack(nullptr);
    for (const TQOR_Heat *heat : heats)
        EXPECT_EQ(heat->GetLiveResult()->GetTrack(), nullptr);
}

// The transponder is copied into the current result at the moment it is set, which is why the
// first call, made without a current heat, has no result to change.
TEST_F(UserAddsRaceStateTest, TheCurrentTransponderReachesTheCurrentResultUnlessItIsEmpty)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetCurrentTransponder(QStringLiteral("1234567")); // no current heat: nothing to reach
    registration.EnsureQualyHeats(1);
    registration.SelectQualyHeat(1);
    registration.SetCurrentTransponder(QStringLiteral("7654321"));
    EXPECT_EQ(registration.GetCurrentResult()->GetTransponder(), QStringLiteral("7654321"));
    // Emptying clears the registration's own value but is not passed on: the result keeps 7654321,
    // the transponder it was given last.
    registration.SetCurrentTransponder(QString());
    EXPECT_FALSE(registration.IsCurrentTransponderSet());
    EXPECT_EQ(registration.GetCurrentResult()->GetTransponder(), QStringLiteral("7654321"));
}

// The setter takes ownership in every case, including the one where it refuses the result.
TEST_F(UserAddsRaceStateTest, SettingTheCurrentResultNeedsACurrentHeatAndFreesTheResultReplaced)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetTrack(track_.get());
    bool lostFreed = false;
    // Without a current heat there is nowhere to put the result. The call answers false and the
    // object is freed at once, so a caller cannot go on using it.
    EXPECT_FALSE(registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, lostFreed)));
    EXPECT_TRUE(lostFreed);

    bool firstFreed = false;
    bool secondFreed = false;
    registration.EnsureQualyHeats(1);
    registration.SelectQualyHeat(1);
    ASSERT_TRUE(registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, firstFreed)));
    // The heat holds one result, so putting in the second frees the first immediately and not only
    // when the heat goes.
    ASSERT_TRUE(registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, secondFreed)));
    EXPECT_TRUE(firstFreed);
    EXPECT_FALSE(secondFreed);
    // Nothing set a track on the new result; it receives the registration's track when it is put
    // in.
    EXPECT_EQ(registration.GetCurrentResult()->GetTrack(), track_.get());
    EXPECT_TRUE(registration.GetCurrentHeat()->GetOwnsResult());
    // Frees the heat and with it the result it owns. Doing so explicitly lets the flag be checked
    // within the test.
    registration.Reset();
    EXPECT_TRUE(secondFreed);
}

// Separates what belongs to a race, which is dropped, from what belongs to the registration, which
// stays.
TEST_F(UserAddsRaceStateTest, ResetFreesEveryHeatAndTheRaceStateButKeepsTheRecordAndTrack)
{
    TQOR_UserAdds registration(*engine_);
    bool resultFreed = false;
    for (const THeatListPhase &phase : kHeatListPhases)
        (registration.*phase.ensure)(2);
    registration.CreateFinalHeats(7, 1, true, 2);
    registration.SelectFinalHeatByKind(7, 2, HeatKind::kRace);
    // The watched result sits on race heat 2 of a final group, a heat that is in both final lists,
    // so the flag shows that a reset reaches the finals and their results as well.
    registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, resultFreed));
    registration.SetTrack(track_.get());
    registration.SetRacing(true);
    registration.SetInUse(true);
    registration.SetPilotKey(5, TGroupType::gtQualy);
    registration.SetGroupPosition(3, TGroupType::gtFinal);
    bool participantFreed = false;
    registration.SetParticipant(std::make_unique<TWatchedParticipant>(*engine_, participantFreed));

    registration.Reset();

    EXPECT_TRUE(resultFreed);
    EXPECT_EQ(registration.GetCurrentHeat(), nullptr);
    for (const THeatListPhase &phase : kHeatListPhases)
        EXPECT_EQ((registration.*phase.count)(), 0) << phase.name;
    // Here the collections still exist and are empty; a reduced copy answers null for the
    // collection instead.
    EXPECT_EQ(registration.GetFinalHeats()->Count(), 0);
    EXPECT_EQ(registration.GetFinalRaceHeats()->Count(), 0);
    EXPECT_FALSE(registration.IsRacing());
    EXPECT_FALSE(registration.GetInUse());
    EXPECT_EQ(registration.GetPilotKeyCount(), 0);
    EXPECT_EQ(registration.GetGroupPosition(TGroupType::gtFinal), 0);
    EXPECT_FALSE(participantFreed);
    EXPECT_EQ(registration.GetTrack(), track_.get());

    // Heats made afterwards are numbered from 1 again.
    registration.EnsurePracticeHeats(1);
    EXPECT_EQ(registration.GetPracticeHeat(0)->GetHeatNumber(), 1u);
}

// Callers may treat a reduced copy like any registration: requests to create or select heats have
// no effect and look-ups answer null, so no check is needed beforehand.
TEST_F(UserAddsRaceStateTest, AReducedCopyHasNoHeatsAndItsHeatOperationsAnswerNone)
{
    TQOR_UserAdds copy(*engine_, true);
    copy.SetTrack(track_.get());
    for (const THeatListPhase &phase : kHeatListPhases) {
        SCOPED_TRACE(phase.name);
        (copy.*phase.ensure)(2);
        EXPECT_EQ((copy.*phase.count)(), 0);
        EXPECT_EQ((copy.*phase.get)(0), nullptr);
        (copy.*phase.select)(1);
        EXPECT_EQ(copy.GetCurrentHeat(), nullptr);
    }
    // These two calls have no result to compare. They must simply return without creating
    // anything, as the look-ups after them confirm.
    copy.PrepareQualyHeat();
    copy.CreateFinalHeats(7, 1, true, 2);
    EXPECT_EQ(copy.GetFinalHeats(), nullptr);
    EXPECT_EQ(copy.GetFinalHeat(7, 0), nullptr);
    copy.SelectFinalHeatByKind(7, 1, HeatKind::kRace);
    EXPECT_EQ(copy.GetCurrentResult(), nullptr);
    // Refused for the same reason as in a full registration without a selection: there is no
    // current heat to take the result.
    EXPECT_FALSE(copy.SetCurrentResult(std::make_unique<TQOR_LiveResult>(*engine_)));
    // The transponder, the racing state and the reset must all cope with the absent heats; the
    // test only requires that the calls complete.
    copy.SetCurrentTransponder(QStringLiteral("1234567"));
    copy.SetRacing(true);
    copy.Reset();
    // The report data belong to every registration.
    EXPECT_NE(copy.GetReportData(0), nullptr);
}

// The registration owns one participation record. The raw pointer returned by the setter is for
// looking only and ends with the next replacement.
TEST_F(UserAddsRaceStateTest, TheParticipationRecordIsAttachedAndFreedWhenReplacedOrWithTheRegistration)
{
    bool firstFreed = false;
    bool secondFreed = false;
    {
        TQOR_UserAdds registration(*engine_);
        EXPECT_EQ(registration.GetParticipant(), nullptr);
        // Kept to compare addresses with. It must not be used once the second record is set,
        // because the first is freed by then.
        TQOR_Participant *first =
            registration.SetParticipant(std::make_unique<TWatchedParticipant>(*engine_, firstFreed));
        ASSERT_EQ(registration.GetParticipant(), first);
        EXPECT_TRUE(first->IsAttached());

        TQOR_Participant *second =
            registration.SetParticipant(std::make_unique<TWatchedParticipant>(*engine_, secondFreed));
        EXPECT_TRUE(firstFreed);
        EXPECT_FALSE(secondFreed);
        EXPECT_TRUE(second->IsAttached());
        // Clearing the registration neither drops nor frees the record.
        registration.Clear();
        EXPECT_EQ(registration.GetParticipant(), second);
        EXPECT_FALSE(secondFreed);
    }
    EXPECT_TRUE(secondFreed);

    TQOR_UserAdds registration(*engine_);
    bool thirdFreed = false;
    registration.SetParticipant(std::make_unique<TWatchedParticipant>(*engine_, thirdFreed));
    // Setting null is the way to drop the record: the old one is freed and the answer is null.
    EXPECT_EQ(registration.SetParticipant(nullptr), nullptr);
    EXPECT_TRUE(thirdFreed);
}

// Each registration has its own report data. They are fetched by index and must be distinct within
// one registration as well as between two.
TEST_F(UserAddsRaceStateTest, TheFourReportDataAreTheRegistrationsOwn)
{
    TQOR_UserAdds registration(*engine_);
    TQOR_UserAdds other(*engine_);
    for (int i = 0; i < TQOR_UserAdds::kReportDataCount; ++i) {
        ASSERT_NE(registration.GetReportData(i), nullptr);
        EXPECT_NE(registration.GetReportData(i), other.GetReportData(i));
        // Comparing with the earlier indices only is enough to cover every pair once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(registration.GetReportData(i), registration.GetReportData(j));
    }
    // Valid indices run from 0 to kReportDataCount - 1; the values directly outside that range
    // answer null.
    EXPECT_EQ(registration.GetReportData(-1), nullptr);
    EXPECT_EQ(registration.GetReportData(TQOR_UserAdds::kReportDataCount), nullptr);
}

// A running group works with a heat object of its own. The registration finds its counterpart by
// race type, number and warm-up flag, with the group key counting only for finals, and can give up
// ownership of that heat's result.
TEST_F(UserAddsRaceStateTest, TheHeatMatchingARunningGroupsHeatHandsItsResultOverAndTheOthersKeepTheirs)
{
    TQOR_UserAdds registration(*engine_);
    for (const THeatListPhase &phase : kHeatListPhases)
        (registration.*phase.ensure)(2);
    registration.CreateFinalHeats(7, 1, true, 2);

    struct Case {
        const char *name;
        TGroupType groupRaceType;
        uint32_t groupKey;
        uint32_t number;
        bool warmUp;
        const TQOR_Heat *expected;
    };
    // Each row with an expected heat names a different one, because a result can be handed over
    // only once: qualifying uses heat 2 and online uses heat 1 of the same list. Key 3 matches in
    // the phase rows although those heats carry key 0, while a final with key 8 finds nothing in
    // group 7.
    const Case cases[] = {
        {"practice", TGroupType::gtPractice, 3, 2, false, registration.GetPracticeHeat(1)},
        {"training", TGroupType::gtTraining, 3, 1, false, registration.GetTrainingHeat(0)},
        {"qualifying", TGroupType::gtQualy, 3, 2, false, registration.GetQualyHeat(1)},
        {"online counts as qualifying", TGroupType::gtOnline, 3, 1, false, registration.GetQualyHeat(0)},
        {"final race heat", TGroupType::gtFinal, 7, 1, false, registration.GetFinalHeat(7, 1)},
        {"final warm-up", TGroupType::gtFinal, 7, 1, true, registration.GetFinalHeat(7, 0)},
        {"heat number not held", TGroupType::gtQualy, 3, 3, false, nullptr},
        {"final of another group", TGroupType::gtFinal, 8, 1, false, nullptr},
        {"final warm-up not held", TGroupType::gtFinal, 7, 2, true, nullptr},
        {"no race type", TGroupType::gtNone, 3, 1, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_Heat groupHeat(*engine_);
        groupHeat.SetHeatNumber(c.number);
        groupHeat.SetWarmUp(c.warmUp ? 1 : 0);
        EXPECT_EQ(registration.FindHeatMatching(c.groupRaceType, c.groupKey, groupHeat), c.expected);
        // With no matching heat there is nothing to hand over, and asking anyway answers null.
        if (!c.expected) {
            EXPECT_EQ(registration.ReleaseHeatResult(c.groupRaceType, c.groupKey, groupHeat), nullptr);
            continue;
        }
        // Remembered before the release, so the pointer handed out can be compared with the one
        // the heat had.
        TQOR_LiveResult *result = c.expected->GetLiveResult();
        // Owns the result until the end of this pass, which keeps the pointer still shown by the
        // heat valid for the checks below.
        std::unique_ptr<TQOR_LiveResult> released =
            registration.ReleaseHeatResult(c.groupRaceType, c.groupKey, groupHeat);
        EXPECT_EQ(released.get(), result);
        // The heat goes on showing the result it no longer frees; a second
        // hand-over finds nothing to give.
        EXPECT_EQ(c.expected->GetLiveResult(), result);
        EXPECT_FALSE(c.expected->GetOwnsResult());
        EXPECT_EQ(registration.ReleaseHeatResult(c.groupRaceType, c.groupKey, groupHeat), nullptr);
    }
    // Heats that matched no row keep ownership, so a release affects only the heat found: training
    // heat 2 and race heat 2 of the final were never asked for.
    EXPECT_TRUE(registration.GetTrainingHeat(1)->GetOwnsResult());
    EXPECT_TRUE(registration.GetFinalHeat(7, 2)->GetOwnsResult());
}

// The race engine with one running group per race type given.
class TRunningGroupServices : public TFakeRaceServices {
public:
    // Uses find so that asking for a race type without an entry answers null and leaves the map
    // unchanged.
    TQOR_Group *GetRunningGroup(TGroupType raceType) const override
    {
        const auto found = running.find(raceType);
        return found != running.end() ? found->second : nullptr;
    }

    // Holds plain pointers and frees none of them; the test keeps the groups alive.
    std::map<TGroupType, TQOR_Group *> running;
};

// When a racing registration is destroyed, the result of the heat being run must outlive it, while
// its other results are freed as usual.
TEST_F(UserAddsRaceStateTest, ARacingRegistrationThatGoesAwayLeavesTheRunningHeatsResultToTheRaceEngine)
{
    struct Case {
        const char *name;
        // The race type under which the services report the running group, kept apart from the
        // type the group itself carries.
        TGroupType managerRaceType;
        TGroupType groupRaceType;
        uint32_t groupKey;
        uint32_t groupHeatNumber;
        bool racing;
        bool survives;
    };
    // The registration drives qualifying heat 2 (its current heat) and the
    // race heat 1 of final group 7.
    const Case cases[] = {
        {"qualifying heat 2 running", TGroupType::gtQualy, TGroupType::gtQualy, 3, 2, true, true},
        {"online heat 2 running", TGroupType::gtOnline, TGroupType::gtOnline, 3, 2, true, true},
        {"final heat 1 of the group running", TGroupType::gtFinal, TGroupType::gtFinal, 7, 1, true, true},
        {"another heat running", TGroupType::gtQualy, TGroupType::gtQualy, 3, 1, true, false},
        {"another final group running", TGroupType::gtFinal, TGroupType::gtFinal, 8, 1, true, false},
        {"the practice running", TGroupType::gtPractice, TGroupType::gtPractice, 3, 2, true, false},
        {"not racing", TGroupType::gtQualy, TGroupType::gtQualy, 3, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives outside both inner blocks, because the flag may be raised when the registration
        // ends or only when the services end.
        bool freed = false;
        {
            // Declared first so that it is destroyed last, after the scope, the group and the heat
            // it refers to.
            TRunningGroupServices services;
            TRaceServicesScope scope(services);
            TQOR_Heat groupHeat(*engine_);
            groupHeat.SetHeatNumber(c.groupHeatNumber);
            TQOR_Group group(*engine_);
            group.SetKey(c.groupKey);
            group.SetRaceType(c.groupRaceType);
            group.SetCurrentHeat(&groupHeat);
            services.running[c.managerRaceType] = &group;
            {
                // This block ends the registration while the services and the running group still
                // exist, since its destruction has to find out which heat is running.
                TQOR_UserAdds registration(*engine_);
                registration.EnsureQualyHeats(2);
                registration.CreateFinalHeats(7, 1, false, 1);
                registration.SelectFinalHeatByKind(7, 1, HeatKind::kRace);
                // A result goes to whichever heat is current, so the final's result has to be put
                // in before qualifying heat 2 is selected.
                if (c.groupRaceType == TGroupType::gtFinal)
                    registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, freed));
                registration.SelectQualyHeat(2);
                // In all cases qualifying heat 2 is current at the end. In the final cases the
                // running heat is thus not the current one, and its result must be kept all the
                // same.
                if (c.groupRaceType != TGroupType::gtFinal)
                    registration.SetCurrentResult(std::make_unique<TWatchedResult>(*engine_, freed));
                registration.SetRacing(c.racing);
            }
            // Checked between the two block ends: a surviving result must still be alive here,
            // with the registration already gone.
            EXPECT_EQ(freed, !c.survives);
        }
        // The race engine frees what it kept when it ends.
        EXPECT_TRUE(freed);
    }
}

// ---- The race engine's default pilot row and best-N time ----------------------------

TEST_F(UserAddsRaceStateTest, APilotRowWithoutGroupIsStoredAndRememberedPerRaceType)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetUserId(3);
    registration.SetMechId(44);
    // The registration must be stored first, because the pilot rows refer to it by this key.
    const uint32_t registrationKey = registration.Insert();
    ASSERT_NE(registrationKey, 0u);

    struct Case {
        TGroupType raceType;
        uint32_t level;
        uint8_t letter;
        uint8_t storedType;
    };
    // Online and qualifying are both stored as type 1. Only the final uses a level and a letter of
    // its own, 2 and 1; the others pass 0 and 26.
    const Case cases[] = {
        {TGroupType::gtOnline, 0, 26, 1}, {TGroupType::gtPractice, 0, 26, 3}, {TGroupType::gtTraining, 0, 26, 0},
        {TGroupType::gtQualy, 0, 26, 1},  {TGroupType::gtFinal, 2, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.raceType));
        const uint32_t key = RaceServices().CreatePilotRecord(registration, c.level, c.letter, c.raceType);
        ASSERT_NE(key, 0u);
        EXPECT_EQ(registration.GetPilotKeyFull(c.level, c.letter, c.raceType), key);
        TQOR_Pilot row(*engine_);
        // Reads the row back from the database by its key, so the checks cover what was written
        // and not just what the registration remembers.
        ASSERT_TRUE(row.LoadFirst(QStringLiteral("\"key\" = ?1"), {key}));
        EXPECT_EQ(row.GetGroupId(), 0u);
        EXPECT_EQ(row.GetPilotId(), registrationKey);
        EXPECT_EQ(row.GetPosition(), 0u);
        EXPECT_EQ(row.GetMechanicId(), 44u);
        EXPECT_EQ(row.GetGroupType(), c.storedType);
    }
    // The final's row is kept under its level and letter only.
    EXPECT_EQ(registration.GetPilotKeyFull(1, 1, TGroupType::gtFinal), 0u);

    // Race types that name no single phase are refused with key 0, and neither the remembered keys
    // nor the table may grow.
    const int keys = registration.GetPilotKeyCount();
    for (TGroupType other : {TGroupType::gtAll, TGroupType::gtNone}) {
        EXPECT_EQ(RaceServices().CreatePilotRecord(registration, 0, 26, other), 0u);
    }
    EXPECT_EQ(registration.GetPilotKeyCount(), keys);
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM pilot"));
    query->Open();
    // One row for each of the five accepted cases: online and qualifying get a row each despite
    // sharing a stored type, and the two refused calls added none.
    EXPECT_EQ(query->FieldInt(0), 5);
}

// Adds helpers that build laps in memory or store them in the database, and that compare a
// result's lap view with its lap list.
class LiveResultLapsTest : public UserAddsRaceStateTest {
protected:
    std::unique_ptr<TQOR_Lap> NewLap(uint32_t time, bool valid = true)
    {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        // Counted up before use, so the first lap gets key 1, each lap in a test has a different
        // key and none has 0.
        lap->SetKey(++keys_);
        lap->SetLapTime(time);
        lap->SetValidLap(valid ? 1 : 0);
        return lap;
    }

    // The lap view as it stands (the const view is never taken anew) is the
    // lap list's laps in the list's order.
    static void ExpectViewIsTheList(const TQOR_LiveResult &result)
    {
        const QList<TQOR_Lap *> &view = result.GetLapView();
        // Equal sizes are needed before the loop indexes both. A failed assertion leaves only this
        // helper, and the calling test carries on.
        ASSERT_EQ(view.size(), result.GetLapList().Count());
        for (int i = 0; i < view.size(); ++i)
            EXPECT_EQ(view.at(i), result.GetLap(i)) << i;
    }

    static std::vector<uint32_t> Times(const TQOR_LiveResult &result)
    {
        std::vector<uint32_t> times;
        for (int i = 0; i < result.GetLapList().Count(); ++i)
            times.push_back(result.GetLap(i)->GetLapTime());
        return times;
    }

    // Returns the key of the pilot row. Stored laps refer to the driver by this key and not by the
    // registration key.
    uint32_t StorePilotRow(uint32_t registrationKey)
    {
        TQOR_Pilot row(*engine_);
        row.SetSeat(5, registrationKey, 1, 1, 0);
        return row.Insert();
    }

    void StoreLap(uint32_t group, uint32_t pilot, uint32_t heat, bool training, bool valid, uint32_t time)
    {
        StoreLapRow(*engine_, group, pilot, heat, training, valid, time);
    }

    uint32_t keys_ = 0;
};

// Two rules decide. A missing time is outdated as soon as there are laps, even if N and mode
// agree. Otherwise a stored N other than 0 must match the N and mode asked for, with or without
// laps: stored 3 in mode 1 is outdated for 4 in mode 1 and for 3 in mode 0.
TEST_F(LiveResultLapsTest, TheBestNTimeIsOutdatedWhenMissingWithLapsOrComputedForAnotherNOrMode)
{
    struct Case {
        const char *name;
        uint32_t bestN;
        uint32_t laps;
        uint16_t storedN;
        uint16_t storedMode;
        uint8_t n;
        uint8_t mode;
        bool expected;
    };
    const Case cases[] = {
        {"missing with laps", 0, 3, 0, 0, 3, 0, true},
        {"missing with laps, same N and mode", 0, 3, 3, 1, 3, 1, true},
        {"missing without laps", 0, 0, 0, 0, 3, 0, false},
        {"never computed but present", 90000, 3, 0, 0, 3, 0, false},
        {"same N and mode", 90000, 3, 3, 1, 3, 1, false},
        {"another N", 90000, 3, 3, 1, 4, 1, true},
        {"another mode", 90000, 3, 3, 1, 3, 0, true},
        {"another N without laps", 0, 0, 3, 0, 2, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_LiveResult result(*engine_);
        result.BestNTime().SetMilliseconds(c.bestN);
        result.SetLaps(c.laps);
        result.SetBestNNumber(c.storedN);
        result.SetBestNMode(c.storedMode);
        EXPECT_EQ(result.BestLapsOutdated(c.n, c.mode), c.expected);
    }
}

TEST_F(LiveResultLapsTest, LoadingReadsTheDriversLapsOfTheHeatAndClearingFreesThem)
{
    const uint32_t row = StorePilotRow(77);
    // The three rows that belong to the heat have realistic times. The rows to be left out use 1,
    // 2 and 3, so a wrong lap in a failure message tells which condition let it through.
    StoreLap(5, row, 2, false, true, 21000);
    StoreLap(5, row, 2, false, false, 9000);
    StoreLap(5, row, 2, false, true, 22000);
    StoreLap(5, row, 2, true, true, 1);  // the warm-up
    StoreLap(5, row, 3, false, true, 2); // another heat
    StoreLap(6, row, 2, false, true, 3); // another group

    TQOR_LiveResult result(*engine_);
    result.SetGroupId(5);
    result.SetPilotId(row);
    result.SetHeatNumber(2);
    result.SetTrack(track_.get());
    result.SetRaceType(TGroupType::gtQualy);
    result.SetStartMode(1);

    // True asks for valid laps only, which leaves out the 9000 lap; false below brings it in
    // between the other two, in the order stored.
    EXPECT_EQ(result.LoadLaps(true), 2);
    EXPECT_EQ(Times(result), (std::vector<uint32_t>{21000, 22000}));
    ExpectViewIsTheList(result);
    // Loading again replaces the laps.
    EXPECT_EQ(result.LoadLaps(false), 3);
    EXPECT_EQ(Times(result), (std::vector<uint32_t>{21000, 9000, 22000}));
    ExpectViewIsTheList(result);
    // Counts among the laps loaded, so the invalid 9000 lap is skipped: 2 of 3.
    EXPECT_EQ(result.CountValidLaps(), 2);
    EXPECT_EQ(result.GetLap(3), nullptr);
    // The lap list reads with the heat's settings.
    EXPECT_EQ(result.GetLapList().GetTrack(), track_.get());
    EXPECT_EQ(result.GetLapList().GetRaceType(), TGroupType::gtQualy);
    EXPECT_EQ(result.GetLapList().GetStartMode(), 1);
    // Only the pilot row's key was set on the result. The registration key 77 comes from the row
    // stored under that key.
    EXPECT_EQ(result.GetLapList().GetRegistrationKey(), 77u);

    // Switches the loading to the warm-up laps of the same heat. The three race laps loaded before
    // are replaced by the single warm-up lap.
    result.SetTraining(true);
    EXPECT_EQ(result.LoadLaps(false), 1);
    EXPECT_EQ(Times(result), (std::vector<uint32_t>{1}));

    result.ClearLaps();
    EXPECT_EQ(result.GetLapList().Count(), 0);
    // Read through the const view, which is not refreshed on reading, so this shows that clearing
    // empties the view itself and leaves no pointers to freed laps.
    EXPECT_TRUE(std::as_const(result).GetLapView().isEmpty());
    EXPECT_EQ(result.CountValidLaps(), 0);
    EXPECT_EQ(result.GetLap(0), nullptr);
}

// The list owns the laps and the view only points to them. Callers may sort the view, but it has
// to follow whenever the list changes.
TEST_F(LiveResultLapsTest, TheLapViewHoldsTheLapListsLapsWithoutOwningThem)
{
    TQOR_LiveResult result(*engine_);
    // Ownership passes to the result, and the pointer returned stays valid for as long as the list
    // keeps the lap.
    TQOR_Lap *first = result.AppendLap(NewLap(30000));
    result.AppendLap(NewLap(1000, false));
    result.AppendLap(NewLap(29000));
    ExpectViewIsTheList(result);
    EXPECT_EQ(std::as_const(result).GetLapView().first(), first);

    // Reordering the view leaves the lap list as it is.
    std::reverse(result.GetLapView().begin(), result.GetLapView().end());
    EXPECT_EQ(result.GetLap(0), first);
    // The reversed arrangement outlasts this further read, so a read takes the laps anew only
    // after the list has changed.
    EXPECT_EQ(result.GetLapView().last(), first);

    // Laps the lap list frees on its own never stay in the view: it is
    // taken anew from the list when read.
    result.GetLapList().DeleteInvalidLaps(0);
    // This non-const read has to come before the helper, which uses the const view: it replaces
    // the pointer to the freed 1000 lap. The reversal is lost with it, leaving 30000 and 29000 in
    // list order.
    EXPECT_EQ(result.GetLapView().size(), 2);
    ExpectViewIsTheList(result);
    // Nor do laps the list gained on its own stay out of it.
    result.GetLapList().Add(NewLap(28000));
    // The lap was added to the list directly and not through the result, and the next non-const
    // read still picks it up.
    EXPECT_EQ(result.GetLapView().size(), 3);
    ExpectViewIsTheList(result);

    result.ClearLaps();
    EXPECT_TRUE(std::as_const(result).GetLapView().isEmpty());
    EXPECT_EQ(result.GetLapList().Count(), 0);
}

} // namespace

namespace {

// A person with four registrations: the one asked (key 1) and three others
// that differ in what the look-ups weigh.
class CombinationTest : public TEngineFixture {
protected:
    // Needs person_ to be set already, since the person takes ownership of the registration. The
    // pointer returned stays usable while the person holds it.
    TQOR_UserAdds *AddRegistration(uint32_t key, uint32_t section, uint32_t combinationKey, bool flag, bool inUse)
    {
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetKey(key);
        registration->SetSectionId(section);
        registration->SetCombinationKey(combinationKey);
        registration->SetCombinationFlag(flag);
        registration->SetInUse(inUse);
        // Taken before the move, after which the unique pointer is empty.
        TQOR_UserAdds *added = registration.get();
        person_->AddPilot(std::move(registration));
        return added;
    }

    // Null until a test creates the person, which each does before adding registrations.
    std::unique_ptr<TQOR_User> person_ = nullptr;
};

TEST_F(CombinationTest, LookUpsFindOnlyOtherRegistrationsInUseWithTheSameKey)
{
    person_ = std::make_unique<TQOR_User>(*engine_);
    TQOR_UserAdds *asked = AddRegistration(1, 10, 7, true, true);
    AddRegistration(2, 20, 7, false, false);                       // not in use
    TQOR_UserAdds *partner = AddRegistration(3, 30, 7, false, true); // no flag
    AddRegistration(4, 40, 8, true, true);                         // another key
    EXPECT_EQ(asked->GetUser(), person_.get());

    // Registration 2 has the same combination key but is not in use, and 4 is in use with another
    // key, so 3 is the one left.
    EXPECT_EQ(asked->FindCombinationPartner(), partner);
    // This look-up also requires the flag on the other registration. Registration 3 lacks it, and
    // the flag on the one asking does not count.
    EXPECT_EQ(asked->FindCombinedRegistration(), nullptr);
    // Section 30 holds registration 3, which qualifies as a partner; the flag is not needed here.
    // Sections 20 and 40 fail for the same reasons as their registrations did above.
    EXPECT_TRUE(asked->HasCombinationInSection(30));
    EXPECT_FALSE(asked->HasCombinationInSection(10)); // its own section
    EXPECT_FALSE(asked->HasCombinationInSection(20));
    EXPECT_FALSE(asked->HasCombinationInSection(40));

    // Has the same key, is in use and carries the flag, so it is the first to satisfy the stricter
    // look-up.
    TQOR_UserAdds *combined = AddRegistration(5, 50, 7, true, true);
    EXPECT_EQ(asked->FindCombinedRegistration(), combined);
    // The partner never finds itself, whatever it has in common.
    EXPECT_EQ(partner->FindCombinationPartner(), asked);
}

TEST_F(CombinationTest, ReducedCopiesAndRegistrationsWithoutPersonFindNothing)
{
    // Without a person there are no other registrations to search, and the look-ups answer none
    // instead of failing.
    TQOR_UserAdds alone(*engine_);
    alone.SetKey(1);
    EXPECT_EQ(alone.FindCombinationPartner(), nullptr);
    EXPECT_FALSE(alone.HasCombinationInSection(0));

    person_ = std::make_unique<TQOR_User>(*engine_);
    auto copy = std::make_unique<TQOR_UserAdds>(*engine_, true);
    copy->SetKey(9);
    copy->SetInUse(true);
    TQOR_UserAdds *reduced = copy.get();
    person_->AddPilot(std::move(copy));
    // In use and flagged, so neither of these conditions on the other side explains why the
    // reduced copy finds nothing.
    AddRegistration(2, 20, 0, true, true);
    EXPECT_EQ(reduced->FindCombinationPartner(), nullptr);
    EXPECT_EQ(reduced->FindCombinedRegistration(), nullptr);
    EXPECT_FALSE(reduced->HasCombinationInSection(20));
}

} // namespace
