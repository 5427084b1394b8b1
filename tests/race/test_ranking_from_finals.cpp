// The championship ranking read from a final classification that the final
// table built, and the final table showing the ranking's totals again.

#include "FinalTableFixture.h"

#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/phases/ParticipantManager.h"
#include "model/PointsScheme.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "race/FinalTable.h"
#include "race/RaceConfig.h"
#include "race/RankingTable.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

class RankingFromFinalsTest : public TFinalTableFixture {
protected:

    // A main final of 4 direct entries and two 1/2 finals of 6 each, one
    // heat each; the 16 drivers take part in the section.
    void Ladder16()
    {
        Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), 4, 6, 0, 14);
        Qualify(16);
        for (int r = 1; r <= 16; ++r) {
            Section().QualyClassification().Add(&Rank(r));
            Section().GetParticipantManager().AddParticipant(&Rank(r), 0);
        }
        ASSERT_TRUE(Manager().BuildFinals());
    }
    // Every member of the group drove its heat: the first of the start
    // order the most laps, one lap less per place.
    void RunGroup(TQOR_Group *group, uint32_t topLaps, bool wet)
    {
        TQOR_HeatData *data = group->GetFinalHeats().FindByNumberAndKind(1, HeatKind::kRace)->GetHeatData();
        data->SetStarted(true);
        data->SetCounted(true);
        data->SetRating(wet ? 1 : 0);
        for (int i = 0; i < group->GetParticipantCount(); ++i) {
            TQOR_Heat *heat = group->GetParticipant(i)->GetFinalHeats()->FindHeatEntry(group->GetKey(), 1,
                                                                                       HeatKind::kRace);
            heat->SetStarted(1);
            heat->SetCounted(1);
            heat->GetLiveResult()->SetLaps(topLaps - uint32_t(i));
            heat->GetLiveResult()->EndTime().SetMilliseconds(300000);
        }
    }
    TFinalTableResult BuildFinals()
    {
        return TRace_FinalTable::BuildSection(&Section(), *config_, points_.get(), {}, nullptr, 0);
    }
    const TQOR_Ranking *EntryOf(int rank)
    {
        return Section().GetRankingList().FindFirst(
            [&](const TQOR_Ranking &entry) { return entry.GetDriver() == &Rank(rank); });
    }
};

TEST_F(RankingFromFinalsTest, WetHalfFinalsBelowAMainFinalNotRunScoreByTheirSharedPositions)
{
    Ladder16();
    RunGroup(Manager().FindGroup(2, 0), 20, true);
    RunGroup(Manager().FindGroup(2, 1), 28, false);
    ASSERT_EQ(BuildFinals(), TFinalTableResult::Built);
    // Four seats of the main final, then the 1/2 finals place by place.
    ASSERT_EQ(Section().FinalClassification().Count(), 16);
    ASSERT_TRUE(Section().FinalClassification().GetItem(0)->IsReducedCopy());

    auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
    scheme->SetKey(900);
    for (int rank = 1; rank <= 16; ++rank)
        scheme->AddItem(rank, uint32_t(101 - rank));
    points_->Add(std::move(scheme));
    TQOR_CH_Scheme &championship = *Section().GetRule()->GetChampionshipScheme();
    championship.SetFinalPoints(1);
    championship.SetFinalPointsSchemeId(900);
    championship.SetGradedFinalPoints(0);
    championship.SetFinalAttendanceMode(1);
    championship.SetFinalAttendancePoints(2);
    championship.SetQualyPoints(0);
    championship.SetQualyAttendanceMode(0);

    TRace_RankingTable ranking(*points_);
    ASSERT_TRUE(ranking.Build(Section(), RankingFilter::kAll, 0));

    // The drivers of the main final have no seat of their own yet.
    EXPECT_EQ(EntryOf(1), nullptr);
    EXPECT_EQ(Section().GetRankingList().Count(), 12);
    // The winners of both 1/2 finals share rank 5, both second places rank
    // 7, and so on; each drove one final.
    struct TExpected {
        int driver;
        int rank;
    };
    for (const TExpected &e : {TExpected{6, 5}, TExpected{5, 5}, TExpected{8, 7}, TExpected{7, 7},
                               TExpected{16, 15}, TExpected{15, 15}}) {
        SCOPED_TRACE(e.driver);
        const TQOR_Ranking *entry = EntryOf(e.driver);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->FinalPoints().GetListRank(), e.rank);
        EXPECT_EQ(entry->FinalPoints().GetListPoints(), 101 - e.rank);
        EXPECT_EQ(entry->FinalPoints().GetAttendance(), 2);
    }
    EXPECT_EQ(Section().GetRankingList().Item(0)->GetTotalPoints(), 98);

    // Without final points the final classification shows the ranking's
    // totals.
    ASSERT_EQ(BuildFinals(), TFinalTableResult::Built);
    EXPECT_EQ(TRace_FinalTable::Figures(Rank(6)).GetPoints(), 98);
    EXPECT_EQ(TRace_FinalTable::Figures(Rank(16)).GetPoints(), 88);
}

} // namespace
