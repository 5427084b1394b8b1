// The final classification of a section: finals by levels with and without
// points, dry and wet, placeholders for finals not run, drivers moved up,
// punishments that rebuild without drift, the extended mode's letters, a
// linked section that takes its parent's classification over, and the
// move-up ordering by the points the table leaves behind.

#include "FinalTableFixture.h"

#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PointsScheme.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "model/User.h"
#include "race/FinalTable.h"
#include "race/RaceConfig.h"
#include "race/TableManager.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class FinalTableTest : public TFinalTableFixture {
protected:

    // A main final of 4 direct entries and two 1/2 finals of 6 each; every
    // level runs `heats` heats of which `counted` count. The qualifying
    // classification holds the drivers in rank order.
    void Ladder16(int heats = 1, int counted = 1, int qualified = 16)
    {
        Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), 4, 6, 0, 14);
        Scheme().SetHeatCounts({uint16_t(heats), uint16_t(heats), uint16_t(heats), 1, 1});
        Scheme().SetCountedHeatCounts({uint16_t(counted), uint16_t(counted), uint16_t(counted), 1, 1});
        Qualify(qualified);
        for (int r = 1; r <= qualified; ++r)
            Section().QualyClassification().Add(&Rank(r));
        ASSERT_TRUE(Manager().BuildFinals());
    }
    TQOR_Group *FinalA() { return Manager().FindGroup(1, 0); }
    TQOR_Group *HalfA() { return Manager().FindGroup(2, 0); }
    TQOR_Group *HalfB() { return Manager().FindGroup(2, 1); }

    // The group ran race heat `number` (counted, wet when asked).
    static void Ran(TQOR_Group *group, int number, bool wet = false)
    {
        TQOR_HeatData *data =
            group->GetFinalHeats().FindByNumberAndKind(uint32_t(number), HeatKind::kRace)->GetHeatData();
        data->SetStarted(true);
        data->SetCounted(true);
        data->SetRating(wet ? 1 : 0);
    }
    TQOR_Heat *HeatOf(int rank, const TQOR_Group *group, int number)
    {
        return Rank(rank).GetFinalHeats()->FindHeatEntry(group->GetKey(), uint32_t(number), HeatKind::kRace);
    }
    // The driver drove heat `number` of the group: laps in that time.
    void Drove(int rank, const TQOR_Group *group, int number, uint32_t laps, uint32_t ms = 300000)
    {
        TQOR_Heat *heat = HeatOf(rank, group, number);
        ASSERT_NE(heat, nullptr);
        heat->SetStarted(1);
        heat->SetCounted(1);
        heat->GetLiveResult()->SetLaps(laps);
        heat->GetLiveResult()->EndTime().SetMilliseconds(ms);
    }
    // Every member of the group drove heat `number`: the first member of
    // its start order the most laps, one lap less per place.
    void RunGroup(TQOR_Group *group, int number, uint32_t topLaps, bool wet = false)
    {
        Ran(group, number, wet);
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            Drove(int(group->GetParticipant(i)->GetKey() - kFirstKey), group, number, topLaps - uint32_t(i));
    }

    // Both 1/2 finals run (A's drivers 30 .. 25 laps, B's 28 .. 23) and are
    // ranked, their heats confirmed; the best two of each move up into the
    // main final by the figures the table left.
    void MoveUpFromHalfFinals()
    {
        Ladder16();
        Scheme().SetMoveUps({2, 0, 0, 0});
        Scheme().SetMoveUpsBetter({0, 0, 0, 0});
        RunGroup(HalfA(), 1, 30);
        RunGroup(HalfB(), 1, 28);
        ASSERT_EQ(Build(), TFinalTableResult::Built);
        for (TQOR_Group *group : {HalfA(), HalfB()}) {
            group->GetFinalHeats()[0]->GetHeatData()->SetConfirmed(true);
            group->GetFinalHeats()[0]->GetHeatData()->Update();
        }
        ASSERT_NE(Manager().MoveUp(HalfA(), 0), nullptr);
        ASSERT_EQ(Ranks(FinalA()), (std::vector<int>{1, 2, 3, 4, 5, 7, 6, 8}));
    }

    TFinalTableResult Build(const TQOR_Group *lowest = nullptr, uint32_t combinedKey = 0)
    {
        return TRace_FinalTable::BuildSection(&Section(), *config_, points_.get(), {}, lowest, combinedKey);
    }
    TRace_FinalTable Table() { return TRace_FinalTable(Section(), *config_, points_.get()); }

    // The final classification as ranks; 0 for a placeholder.
    std::vector<int> Listed()
    {
        std::vector<int> ranks;
        const TQOR_UserAddsList &list = Section().FinalClassification();
        for (int i = 0; i < list.Count(); ++i)
            ranks.push_back(list.GetItem(i)->IsReducedCopy() ? 0 : int(list.GetItem(i)->GetKey() - kFirstKey));
        return ranks;
    }
    std::vector<int> Positions()
    {
        std::vector<int> positions;
        const TQOR_UserAddsList &list = Section().FinalClassification();
        for (int i = 0; i < list.Count(); ++i)
            positions.push_back(TRace_FinalTable::Figures(*list.GetItem(i)).GetPosition());
        return positions;
    }
    TQOR_ReportData &FiguresOf(int rank) { return TRace_FinalTable::Figures(Rank(rank)); }
    TQOR_Participant &Punish(int rank, uint8_t kind)
    {
        if (!Rank(rank).GetParticipant())
            Rank(rank).SetParticipant(std::make_unique<TQOR_Participant>(*engine_));
        TQOR_Participant &participant = *Rank(rank).GetParticipant();
        const uint16_t bit = TQOR_Participant::PunishmentBit(kind);
        participant.SetPunishment(participant.GetPunishment() | bit);
        participant.SetPhasePunishment(TGroupType::gtFinal, participant.GetPhasePunishment(TGroupType::gtFinal) | bit);
        return participant;
    }
    TQOR_P_Scheme &PointScheme(std::vector<uint32_t> points)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
        scheme->SetKey(uint32_t(500 + points_->Count()));
        for (size_t i = 0; i < points.size(); ++i)
            scheme->AddItem(int32_t(i + 1), points[i]);
        TQOR_P_Scheme &added = *scheme;
        points_->Add(std::move(scheme));
        return added;
    }
};

const std::vector<int> kHalfA{5, 7, 9, 11, 13, 15};
const std::vector<int> kHalfB{6, 8, 10, 12, 14, 16};

TEST_F(FinalTableTest, AMainFinalNotRunShowsItsDirectSeatsAsPlaceholdersAboveTheLowerFinals)
{
    Ladder16();
    RunGroup(HalfA(), 1, 30); // 30 .. 25 laps
    RunGroup(HalfB(), 1, 28); // 28 .. 23 laps
    ASSERT_EQ(Build(), TFinalTableResult::Built);

    // Both 1/2 finals ran in the dry: their drivers are ranked together,
    // equal laps and times in the order of the finals.
    EXPECT_EQ(Listed(), (std::vector<int>{0, 0, 0, 0, 5, 7, 9, 6, 11, 8, 13, 10, 15, 12, 14, 16}));
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    const TQOR_UserAdds &seat = *Section().FinalClassification().GetItem(0);
    EXPECT_EQ(TRace_FinalTable::Figures(seat).GetFinalLevel(), 1);
    EXPECT_EQ(TRace_FinalTable::Figures(seat).GetHeatEntryCount(), 0);
    EXPECT_EQ(FiguresOf(5).GetLaps(), 30u);
    EXPECT_EQ(FiguresOf(5).GetFinalLevel(), 2);
    EXPECT_EQ(FiguresOf(5).GetHeatEntryCount(), 1);

    // A second build frees the placeholders of the first and lists the same.
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(Listed(), (std::vector<int>{0, 0, 0, 0, 5, 7, 9, 6, 11, 8, 13, 10, 15, 12, 14, 16}));
    EXPECT_EQ(FiguresOf(5).GetHeatEntryCount(), 1);
}

TEST_F(FinalTableTest, WetHalfFinalsAreListedPlaceByPlaceAndEachPlaceSharesOnePosition)
{
    Ladder16();
    RunGroup(HalfA(), 1, 20, true); // 20 .. 15 laps in the wet
    RunGroup(HalfB(), 1, 28);       // 28 .. 23 laps
    ASSERT_EQ(Build(), TFinalTableResult::Built);

    // The winners of both 1/2 finals first (B's winner has more laps), then
    // both second places, and so on.
    EXPECT_EQ(Listed(), (std::vector<int>{0, 0, 0, 0, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13, 16, 15}));
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3, 4, 5, 5, 7, 7, 9, 9, 11, 11, 13, 13, 15, 15}));
    EXPECT_EQ(FiguresOf(5).GetFinalKind(), TRace_FinalTable::kPlaceByPlace);
}

TEST_F(FinalTableTest, AWetLevelWhereOneFinalRanGivesEachOfItsDriversAPositionOfTheirOwn)
{
    Ladder16();
    RunGroup(HalfA(), 1, 20, true);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    // The seats of the main final and of the 1/2 final not run, then the
    // 1/2 final that ran, place by place.
    EXPECT_EQ(Listed(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}

TEST_F(FinalTableTest, ADriverMovedUpIsListedOnceInTheHigherFinalWithItsLowerFinalAsAnExtraRow)
{
    ASSERT_NO_FATAL_FAILURE(MoveUpFromHalfFinals());

    RunGroup(FinalA(), 1, 40);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    const std::vector<int> listed = Listed();
    EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 5, 7, 6, 8, 9, 11, 13, 10, 15, 12, 14, 16}));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), 5), 1);
    EXPECT_EQ(listed.size(), 16u);
    EXPECT_EQ(FiguresOf(5).GetFinalLevel(), 1);
    ASSERT_EQ(FiguresOf(5).GetExtraEntryCount(), 1);
    EXPECT_EQ(FiguresOf(5).GetExtraEntry(0)->GetFinalLevel(), 2);
    EXPECT_EQ(FiguresOf(5).GetExtraEntry(0)->GetLaps(), 30u);
    EXPECT_TRUE(Rank(5).GetListedAbove());
    EXPECT_EQ(FiguresOf(1).GetExtraEntryCount(), 0);
}

TEST_F(FinalTableTest, MovedUpDriversWithoutLapsInTheHigherFinalGoByTheirLowerFinals)
{
    ASSERT_NO_FATAL_FAILURE(MoveUpFromHalfFinals());
    // The main final ran, but the four who moved up did not drive; its
    // ranking view holds them in the opposite order.
    Ran(FinalA(), 1);
    for (int rank = 1; rank <= 4; ++rank)
        Drove(rank, FinalA(), 1, 41 - uint32_t(rank));
    FinalA()->ReorderRanking(
        [](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) { return later->GetKey() > earlier->GetKey(); });
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    const std::vector<int> listed = Listed();
    // Direct entries with laps first; then by the 1/2 finals: 5 (30 laps),
    // 7 (29), 6 (28), 8 (27).
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.begin() + 8), (std::vector<int>{1, 2, 3, 4, 5, 7, 6, 8}));
}

TEST_F(FinalTableTest, WithoutFinalPointsThePointsAreTheChampionshipTotal)
{
    Ladder16();
    RunGroup(HalfA(), 1, 30);
    auto entry = std::make_unique<TQOR_Ranking>(*engine_);
    entry->SetDriver(&Rank(7));
    entry->QualyPoints().AddPoints(12);
    Section().GetRankingList().Add(std::move(entry));
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(7).GetPoints(), 12);
    EXPECT_EQ(FiguresOf(5).GetPoints(), 0);
}

TEST_F(FinalTableTest, TheRankingListModeListsTheQualifiedWithoutAFinalAtTheEnd)
{
    Ladder16(1, 1, 18);
    Scheme().SetRankingListMode(1);
    RunGroup(HalfA(), 1, 30);
    RunGroup(HalfB(), 1, 28);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    const std::vector<int> listed = Listed();
    ASSERT_EQ(listed.size(), 18u);
    EXPECT_EQ(std::vector<int>(listed.end() - 2, listed.end()), (std::vector<int>{17, 18}));
    EXPECT_EQ(FiguresOf(17).GetFinalLevel(), -1);
    EXPECT_EQ(FiguresOf(17).GetFinalKind(), TRace_FinalTable::kWithoutFinal);
    EXPECT_EQ(FiguresOf(18).GetPosition(), 18);
}

// ---- Punishments ----

TEST_F(FinalTableTest, LapsOnTheBestHeatTakeOnlyLessThanTheHeatsLapsAndRebuildWithoutDrift)
{
    Ladder16(2, 1);
    Ran(HalfA(), 1);
    Ran(HalfA(), 2);
    Drove(5, HalfA(), 1, 3);
    Drove(5, HalfA(), 2, 2);
    Punish(5, 3).SetLapsOnBestHeat(TGroupType::gtFinal, 3);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    // 3 laps on a heat of exactly 3 laps: nothing is taken.
    EXPECT_EQ(FiguresOf(5).GetLaps(), 3u);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetLapsDeducted(), 0);

    Drove(5, HalfA(), 1, 10);
    Rank(5).GetParticipant()->SetLapsOnBestHeat(TGroupType::gtFinal, 2);
    for (int build = 0; build < 2; ++build) {
        ASSERT_EQ(Build(), TFinalTableResult::Built);
        EXPECT_EQ(FiguresOf(5).GetLaps(), 8u) << build;
        EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetLiveResult()->GetLaps(), 8u) << build;
    }
    // Changed, then lifted between builds: what was taken comes back.
    Rank(5).GetParticipant()->SetLapsOnBestHeat(TGroupType::gtFinal, 4);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).GetLaps(), 6u);
    Rank(5).GetParticipant()->SetPunishment(0);
    Rank(5).GetParticipant()->SetPhasePunishment(TGroupType::gtFinal, 0);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).GetLaps(), 10u);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetLiveResult()->GetLaps(), 10u);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetLapsDeducted(), 0);
}

TEST_F(FinalTableTest, TimeOnTheBestHeatIsGivenBackByTheAmountApplied)
{
    Ladder16();
    RunGroup(HalfA(), 1, 30);
    TQOR_Participant &participant = Punish(5, 2);
    participant.SetTimeOnBestHeat(TGroupType::gtFinal, 20);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).TotalTime().GetMilliseconds(), 320000u);
    participant.SetTimeOnBestHeat(TGroupType::gtFinal, 5);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).TotalTime().GetMilliseconds(), 305000u);
    participant.SetPunishment(0);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).TotalTime().GetMilliseconds(), 300000u);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetTimeAdded(), 0);
    // A result written anew since a build holds none of its time.
    participant.SetPunishment(TQOR_Participant::PunishmentBit(2));
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    HeatOf(5, HalfA(), 1)->GetLiveResult()->EndTime().SetMilliseconds(310000);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(FiguresOf(5).TotalTime().GetMilliseconds(), 315000u);
}

TEST_F(FinalTableTest, AStruckBestHeatLetsTheNextHeatCount)
{
    Ladder16(2, 1);
    Ran(HalfA(), 1);
    Ran(HalfA(), 2);
    Drove(5, HalfA(), 1, 12);
    Drove(5, HalfA(), 2, 9);
    Punish(5, 4).SetBestHeatNr(TGroupType::gtFinal, 1);
    for (int build = 0; build < 2; ++build) {
        ASSERT_EQ(Build(), TFinalTableResult::Built);
        EXPECT_EQ(FiguresOf(5).GetLaps(), 9u) << build;
        EXPECT_EQ(FiguresOf(5).GetCountedHeatText(), QStringLiteral("<b>2</b> [<b>1</b>:<i>X</i>]")) << build;
    }
}

// ---- Points ----

class FinalTablePointsTest : public FinalTableTest {
protected:
    // Descending points: rank 1 the number of drivers, one less per rank.
    void Points()
    {
        Scheme().SetUsePoints(1);
        Scheme().SetPointsOrder(1);
        Scheme().SetRank1PointsMode(0);
        Scheme().SetPointsOffset(0);
        Scheme().SetGaps(1, 1, 1, 1, 1);
    }
};

TEST_F(FinalTablePointsTest, EveryHeatEarnsPointsByRankAndTheBestCountedHeatsAreSummed)
{
    Ladder16(2, 1);
    Points();
    RunGroup(HalfA(), 1, 30); // 5 best (6 points) ... 15 last (1 point)
    Ran(HalfA(), 2);
    const std::vector<uint32_t> laps{20, 21, 22, 25, 24, 23}; // 11 best, 5 last
    for (size_t i = 0; i < 6; ++i)
        Drove(kHalfA[i], HalfA(), 2, laps[i]);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 6);
    EXPECT_EQ(HeatOf(5, HalfA(), 2)->GetPoints(), 1);
    EXPECT_EQ(HeatOf(11, HalfA(), 2)->GetPoints(), 6);
    // One heat counts: the better one.
    EXPECT_EQ(FiguresOf(5).GetPoints(), 6);
    EXPECT_EQ(FiguresOf(9).GetPoints(), 4);
    EXPECT_EQ(FiguresOf(5).GetHeatText(), QStringLiteral("<b><b>1</b>:<i>6</i></b> [<b>2</b>:<i>1</i>]"));
    // 11 and 5 have 6 points, 13 and 7 5, 15 and 9 4; the tie-break of
    // chain 0 looks at the heat that did not count: 9's 3 points beat 15's 1.
    const std::vector<int> listed = Listed();
    EXPECT_EQ(std::vector<int>(listed.begin() + 4, listed.begin() + 10), (std::vector<int>{11, 5, 13, 7, 9, 15}));
}

// Nobody of the main final drove a lap: the heat's points go by the start
// order of the main final, also for the drivers who moved up, whose 1/2
// finals numbered their drivers after the move-up.
TEST_F(FinalTablePointsTest, AHeatWithoutLapsGivesThePointsByTheSeatsOfThisFinal)
{
    ASSERT_NO_FATAL_FAILURE(MoveUpFromHalfFinals());
    Points();
    HalfA()->RenumberPositions();
    HalfB()->RenumberPositions();
    Ran(FinalA(), 1);
    const std::vector<int> seated = Ranks(FinalA());
    for (int rank : seated)
        Drove(rank, FinalA(), 1, 0);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    for (size_t i = 0; i < seated.size(); ++i)
        EXPECT_EQ(HeatOf(seated[i], FinalA(), 1)->GetPoints(), int(seated.size() - i)) << "seat " << i + 1;
}

TEST_F(FinalTablePointsTest, AscendingPointsPutAStruckHeatBehindEveryHeatRun)
{
    Ladder16();
    Points();
    Scheme().SetPointsOrder(0); // ascending: rank 1 gets 1 point, one more per rank
    Scheme().SetPointsForRank1(1);
    RunGroup(HalfA(), 1, 30); // 5, 7, 9, 11, 13, 15
    Punish(7, 4).SetBestHeatNr(TGroupType::gtFinal, 1);
    for (int build = 0; build < 2; ++build) {
        ASSERT_EQ(Build(), TFinalTableResult::Built);
        EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 1) << build;
        EXPECT_EQ(HeatOf(7, HalfA(), 1)->GetPoints(), 7) << build;
        EXPECT_EQ(HeatOf(9, HalfA(), 1)->GetPoints(), 2) << build;
        EXPECT_EQ(FiguresOf(7).GetPoints(), 7) << build;
        const std::vector<int> listed = Listed();
        EXPECT_EQ(std::vector<int>(listed.begin() + 4, listed.begin() + 10), (std::vector<int>{5, 9, 11, 13, 15, 7}))
            << build;
    }
}

// A struck heat that would have won the heat earns its struck points; the
// drivers behind it get the points of the ranks from the winner's on, not
// a ladder started from some other figure.
struct StruckWinnerCase {
    uint8_t pointsOrder;
    std::vector<uint16_t> expected; // 5 (struck), 7, 9, 11, 13, 15
};

class FinalTableStruckWinnerTest : public FinalTablePointsTest,
                                   public ::testing::WithParamInterface<StruckWinnerCase> {};

TEST_P(FinalTableStruckWinnerTest, AStruckHeatOnTopOfTheHeatLeavesTheWinnersPointsToTheNextDriver)
{
    Ladder16();
    Points();
    Scheme().SetPointsOrder(GetParam().pointsOrder);
    Scheme().SetPointsForRank1(1);
    Scheme().SetGaps(3, 2, 1, 1, 1);
    RunGroup(HalfA(), 1, 30); // 5, 7, 9, 11, 13, 15
    Punish(5, 4).SetBestHeatNr(TGroupType::gtFinal, 1);
    for (int build = 0; build < 2; ++build) {
        ASSERT_EQ(Build(), TFinalTableResult::Built);
        for (size_t i = 0; i < kHalfA.size(); ++i)
            EXPECT_EQ(HeatOf(kHalfA[i], HalfA(), 1)->GetPoints(), GetParam().expected[i])
                << "driver " << kHalfA[i] << " build " << build;
    }
}

INSTANTIATE_TEST_SUITE_P(
    PointOrders, FinalTableStruckWinnerTest,
    ::testing::Values(StruckWinnerCase{1, {0, 6, 3, 1, 0, 0}}, // descending from the 6 drivers, steps 3, 2, 1, 1, 1
                      StruckWinnerCase{0, {7, 1, 4, 6, 7, 8}})); // ascending from 1, the same steps; struck: drivers + 1

TEST_F(FinalTablePointsTest, ACombinedSectionKeyGivesPointsOnlyToDriversCombinedThere)
{
    constexpr uint32_t kCombinedKey = 99;
    Ladder16();
    Points();
    RunGroup(HalfA(), 1, 30); // 5, 7, 9, 11, 13, 15
    TQOR_User person(*engine_);
    for (int rank : {7, 11}) {
        auto other = std::make_unique<TQOR_UserAdds>(*engine_);
        other->SetKey(9000 + uint32_t(rank));
        other->SetSectionId(kCombinedKey);
        other->SetInUse(true);
        other->SetCombinationKey(uint32_t(rank));
        person.AddPilot(std::move(other));
        Rank(rank).SetUser(&person);
        Rank(rank).SetCombinationKey(uint32_t(rank));
    }
    ASSERT_EQ(Build(nullptr, kCombinedKey), TFinalTableResult::Built);
    EXPECT_EQ(HeatOf(7, HalfA(), 1)->GetPoints(), 6);
    EXPECT_EQ(HeatOf(11, HalfA(), 1)->GetPoints(), 5);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 0);
    for (int rank : {7, 11})
        Rank(rank).SetUser(nullptr);
}

TEST_F(FinalTablePointsTest, TheLowestGroupLimitsThePointsToItsLevelAndTheLevelsBelow)
{
    Ladder16();
    Points();
    RunGroup(FinalA(), 1, 40); // 1 best
    RunGroup(HalfA(), 1, 30);  // 5 best
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    ASSERT_EQ(HeatOf(1, FinalA(), 1)->GetPoints(), 4);
    // Both finals change their results; only the 1/2 finals are ranked again.
    for (int rank : {1, 5})
        HeatOf(rank, rank == 1 ? FinalA() : HalfA(), 1)->GetLiveResult()->SetLaps(1);
    ASSERT_EQ(Build(HalfA()), TFinalTableResult::Built);
    EXPECT_EQ(HeatOf(1, FinalA(), 1)->GetPoints(), 4);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 1);
    EXPECT_EQ(FiguresOf(5).GetPoints(), 1);
}

TEST_F(FinalTablePointsTest, AShortPointSchemeIsReportedAndLeavesNoPointsOfAnEarlierBuild)
{
    Ladder16();
    Points();
    RunGroup(HalfA(), 1, 30);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    ASSERT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 6);

    Scheme().SetPointsOrder(2);
    Scheme().SetPointsSchemeId(PointScheme({10, 8, 6}).GetKey());
    services_.messages.posts.clear();
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    ASSERT_FALSE(services_.messages.posts.empty());
    EXPECT_EQ(services_.messages.posts[0].title, QStringLiteral("Report Manager"));
    EXPECT_EQ(services_.messages.posts[0].text, QStringLiteral("#21013"));
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 10);
    EXPECT_EQ(HeatOf(11, HalfA(), 1)->GetPoints(), 0);

    Scheme().SetPointsSchemeId(999); // none
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(HeatOf(5, HalfA(), 1)->GetPoints(), 0);
    EXPECT_EQ(FiguresOf(5).GetPoints(), 0);
}

TEST_F(FinalTablePointsTest, MainFinalEntriesOfDifferentLettersGoByTheLetterAlone)
{
    Ladder16();
    Points();
    TRace_FinalTable table = Table();
    QList<TQOR_UserAdds *> list{&Rank(1), &Rank(2), &Rank(3)};
    TQOR_Group *a = FinalA();
    TRace_FinalTable::Figures(Rank(1)).SetGroupValues(TGroupType::gtFinal, 0, 1, 1, 1); // B final
    TRace_FinalTable::Figures(Rank(1)).SetPoints(50);
    TRace_FinalTable::Figures(Rank(2)).SetGroup(a);
    TRace_FinalTable::Figures(Rank(2)).SetPoints(1);
    TRace_FinalTable::Figures(Rank(3)).SetGroup(a);
    TRace_FinalTable::Figures(Rank(3)).SetPoints(7);
    EXPECT_TRUE(table.SortClassificationByPoints(list));
    EXPECT_EQ(list, (QList<TQOR_UserAdds *>{&Rank(3), &Rank(2), &Rank(1)}));
}

TEST_F(FinalTablePointsTest, TheMoveUpOrdersALowerFinalByThePointsOfTheClassification)
{
    Ladder16();
    Points();
    RunGroup(HalfA(), 1, 30);
    RunGroup(HalfB(), 1, 28);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    // Equal points pair up the drivers of both 1/2 finals; A's have more
    // laps, but only the points order of the classification counts.
    QList<TQOR_UserAdds *> members;
    for (int r : {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5})
        members.append(&Rank(r));
    ASSERT_TRUE(Manager().SortByFinalResult(members));
    QList<TQOR_UserAdds *> expected;
    const TQOR_UserAddsList &list = Section().FinalClassification();
    for (int i = 0; i < list.Count(); ++i) {
        if (members.contains(list.GetItem(i)))
            expected.append(list.GetItem(i));
    }
    EXPECT_EQ(members, expected);
    QList<TQOR_UserAdds *> resorted = members;
    EXPECT_TRUE(Table().SortClassificationByPoints(resorted));
    EXPECT_EQ(resorted, members);
    EXPECT_EQ(TRace_FinalTable::Figures(*members[0]).GetPoints(), 6);
    EXPECT_EQ(TRace_FinalTable::Figures(*members[11]).GetPoints(), 1);
}

// ---- Sorting without points ----

TEST_F(FinalTableTest, TheSortStopsAtThePassCapWhenTheRulesKeepSwapping)
{
    Ladder16();
    // Both at level 2 without laps: the one listed from a higher final
    // goes behind, the better qualified one ahead; they swap for ever.
    for (int r : {5, 6}) {
        TRace_FinalTable::Figures(Rank(r)).Clear();
        TRace_FinalTable::Figures(Rank(r)).SetGroup(r == 5 ? HalfA() : HalfB());
        Section().FinalClassification().Add(&Rank(r));
    }
    Rank(5).SetListedAbove(true);
    TRace_FinalTable table = Table();
    EXPECT_FALSE(table.SortClassification());
}

TEST_F(FinalTableTest, AFinalModeWithoutTableBuildsNothing)
{
    Ladder16();
    Scheme().SetFinalModeCode(3);
    Section().FinalClassification().Add(&Rank(1));
    EXPECT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(Listed(), (std::vector<int>{1}));
    EXPECT_EQ(TRace_FinalTable::BuildSection(nullptr, *config_, points_.get(), {}, nullptr, 0),
              TFinalTableResult::Built);
}

TEST_F(FinalTableTest, TheTableManagerBuildsTheFinalTableAsThePhaseOfTheFinals)
{
    Ladder16();
    RunGroup(HalfA(), 1, 30);
    TRace_TableManager tables(*config_, points_.get());
    ASSERT_TRUE(tables.BuildTable(&Section(), TGroupType::gtFinal));
    const std::vector<int> listed = Listed();
    ASSERT_EQ(listed.size(), 16u);
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.begin() + 6), (std::vector<int>{0, 0, 0, 0, 5, 7}));
}

TEST_F(FinalTableTest, AQualifyingBuildThatFailsFailsTheFinalBuild)
{
    Ladder16();
    RunGroup(HalfA(), 1, 30);
    int builds = 0;
    const TRace_QualifyingBuild qualify = [&builds](TQOR_Section &) { return ++builds < 2; };
    EXPECT_EQ(TRace_FinalTable::BuildSection(&Section(), *config_, points_.get(), qualify, nullptr, 0),
              TFinalTableResult::Failed);
    EXPECT_EQ(builds, 2);
}

// ---- Finals by letters ----

class FinalTableLettersTest : public FinalTableTest {
protected:
    // Two finals A and B of 5 drivers and a mix final C of 4.
    void Letters()
    {
        Scheme().SetFinalModeCode(1); // the extended mode
        Scheme().SetUntilMixFinal(QStringLiteral("B"));
        Scheme().SetExtMaxDrivers(5);
        Scheme().SetExtFinalDrivers(false, 5);
        Scheme().SetExtMixDrivers(false, 5);
        Scheme().SetExtFinalHeats(1, 1);
        Scheme().SetExtMixHeats(1, 1);
        Qualify(14);
        for (int r = 1; r <= 14; ++r)
            Section().QualyClassification().Add(&Rank(r));
        ASSERT_TRUE(Manager().BuildFinals());
        ASSERT_EQ(Manager().GetGroupCount(), 3);
    }
    TQOR_Group *Letter(uint8_t index) { return Manager().FindGroup(0, index); }
};

TEST_F(FinalTableLettersTest, EachFinalIsListedByItsResultAndAFinalNotRunByPlaceholders)
{
    Letters();
    Ran(Letter(0), 1);
    for (int r = 1; r <= 5; ++r)
        Drove(r, Letter(0), 1, 10 + uint32_t(r)); // 5 best
    RunGroup(Letter(2), 1, 20);
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    EXPECT_EQ(Listed(), (std::vector<int>{5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 11, 12, 13, 14}));
    EXPECT_EQ(Positions(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(FinalTableLettersTest, ARangeRankedTogetherMixesTheFinalsThatRan)
{
    Letters();
    Scheme().SetExtRankPerFinal(1);
    Ran(Letter(0), 1);
    Ran(Letter(1), 1);
    for (int r = 1; r <= 10; ++r)
        Drove(r, r <= 5 ? Letter(0) : Letter(1), 1, 10 + uint32_t(r % 5));
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    // 4 and 9 with 14 laps, 3 and 8 with 13 ... 5 and 10 with 10.
    const std::vector<int> listed = Listed();
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.begin() + 10), (std::vector<int>{4, 9, 3, 8, 2, 7, 1, 6, 5, 10}));
    EXPECT_EQ(FiguresOf(9).GetFinalLetter(), 1);
}

TEST_F(FinalTableLettersTest, PointsOfTheExtendedModeCountDownFromTheDriversOfAFinal)
{
    Letters();
    Scheme().SetExtPointsInFinal(2); // descending
    Ran(Letter(0), 1);
    for (int r = 1; r <= 5; ++r)
        Drove(r, Letter(0), 1, 10 + uint32_t(r)); // 5 best
    ASSERT_EQ(Build(), TFinalTableResult::Built);
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(FiguresOf(r).GetPoints(), r) << r;
    const std::vector<int> listed = Listed();
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.begin() + 5), (std::vector<int>{5, 4, 3, 2, 1}));
}

// ---- A linked section ----

TEST_F(FinalTableTest, ALinkedSectionTakesItsParentsFinalClassificationOverAndSaysSo)
{
    constexpr uint32_t kParentKey = 20;
    TTiedSection parent(*engine_);
    parent.section->SetKey(kParentKey);
    parent.Rule()->SetQualyMode(0);
    parent.Rule()->SetFinalMode(1);
    parent.Rule()->GetFinalScheme()->SetFinalModeCode(3); // the parent's list stays as given
    services_.sections.push_back(parent.section.get());
    Section().GetSectionData().SetParentId(kParentKey);
    Section().GetSectionData().SetAuxiliary(SectionKind::kLinked3);

    TQOR_User person(*engine_);
    auto inParent = std::make_unique<TQOR_UserAdds>(*engine_);
    inParent->SetKey(1);
    inParent->SetSectionId(kParentKey);
    auto inSection = std::make_unique<TQOR_UserAdds>(*engine_);
    inSection->SetKey(2);
    inSection->SetSectionId(kSectionKey);
    for (TQOR_UserAdds *registration : {inParent.get(), inSection.get()}) {
        registration->SetUser(&person);
        registration->SetInUse(true);
        registration->SetCombinationKey(5);
    }
    inParent->SetCombinationFlag(false);
    TQOR_UserAdds *parentEntry = inParent.get();
    TQOR_UserAdds *combined = inSection.get();
    person.AddPilot(std::move(inParent));
    person.AddPilot(std::move(inSection));
    TQOR_UserAdds alone(*engine_);
    parent.section->FinalClassification().Add(&alone);
    parent.section->FinalClassification().Add(parentEntry);

    Scheme().SetFinalModeCode(0);
    std::vector<uint32_t> qualified;
    const TRace_QualifyingBuild qualify = [&qualified](TQOR_Section &section) {
        qualified.push_back(section.GetKey());
        return true;
    };
    EXPECT_EQ(TRace_FinalTable::BuildSection(&Section(), *config_, points_.get(), qualify, nullptr, 0),
              TFinalTableResult::TakenOver);
    // The parent's rule qualifies on each section itself, or on the parent.
    EXPECT_EQ(qualified, (std::vector<uint32_t>{kSectionKey}));
    parent.Rule()->SetQualyMode(1);
    qualified.clear();
    EXPECT_EQ(TRace_FinalTable::BuildSection(&Section(), *config_, points_.get(), qualify, nullptr, 0),
              TFinalTableResult::TakenOver);
    EXPECT_EQ(qualified, (std::vector<uint32_t>{kParentKey}));
    ASSERT_EQ(Section().FinalClassification().Count(), 1);
    EXPECT_EQ(Section().FinalClassification().GetItem(0), combined);
    EXPECT_EQ(TRace_FinalTable::Figures(*combined).GetPosition(), 1);
    // Through the table manager a take-over is a build that worked.
    TRace_TableManager tables(*config_, points_.get());
    EXPECT_EQ(tables.BuildFinalTable(&Section()), TFinalTableResult::TakenOver);
    EXPECT_TRUE(tables.BuildTable(&Section(), TGroupType::gtFinal));
    EXPECT_EQ(Section().FinalClassification().Count(), 1);
    Section().FinalClassification().Clear();
    parent.section->FinalClassification().Clear();
    services_.sections.pop_back();
}

} // namespace
