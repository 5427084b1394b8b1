// The ranking of a group's drivers (the sorts of the ranking view, best-N
// averages, gaps, the focus mark) and the group's heats with its drivers'.

#include "model/Group.h"

#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "StoredLaps.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The figures of one driver's live result; a driver without result has no
// heat selected.
struct TFigures {
    std::string name;
    // False makes Field select heat 0 for this driver, so that GetCurrentResult() is null and the
    // figures below are never written.
    bool withResult = true;
    uint32_t laps = 0;
    uint32_t endTime = 0;
    uint32_t lastLap = 0;
    uint32_t medium = 0;
    int32_t forecast = 0;
    uint32_t predicted = 0;
    uint32_t bestN = 0;
    // Kept in the live result, unlike the exclusion below, which Field sets on the driver's
    // participant. A row can carry either one without the other.
    bool punished = false; // punishment kind 5 of the result
    bool excluded = false; // punishment kind 6 of the event
};

// The race engine's best-N time: the valid laps times 1000 plus N, and
// every call recorded.
class TRankingServices : public TFakeRaceServices {
public:
    // The result and track are compared by address, not by content. The defaulted comparison lets
    // a test check a whole list of calls, order included, with one EXPECT_EQ.
    struct TCall {
        const TQOR_LiveResult *result;
        const TQOR_Track *track;
        TGroupType raceType;
        uint8_t startMode;
        uint8_t n;
        uint8_t mode;
        bool operator==(const TCall &) const = default;
    };
    uint32_t ComputeBestLapsTime(TQOR_LiveResult &result, const TQOR_Track *track, TGroupType raceType,
                                 uint8_t startMode, uint8_t n, uint8_t mode) override
    {
        // Recorded before the answer is worked out. The address stays usable as long as the driver
        // that holds the result lives.
        calls.push_back({&result, track, raceType, startMode, n, mode});
        // Four valid laps and N 3 give 4003, two valid laps give 2003. Such values differ from the
        // times the tests put in beforehand, so a recomputed time can be told from a kept one.
        return uint32_t(result.CountValidLaps()) * 1000 + n;
    }
    std::vector<TCall> calls;
};

// Holds one qualifying group and its drivers. The group gets plain driver pointers while drivers_
// owns them, so a driver has to outlive its seat in the group.
class RankingTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        // The scope comes before the group, so that services_ already answers when group code asks
        // for the ranking mode or a best-N time.
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtQualy);
        group_->SetQualyHeatCount(1);
    }
    void TearDown() override
    {
        // The group goes before the drivers it points to, and the services scope goes last, so
        // that it is still in place while both are destroyed.
        group_.reset();
        drivers_.clear();
        scope_.reset();
    }

    // Appends one driver per row, each with its live result of heat 1.
    void Field(const std::vector<TFigures> &rows)
    {
        // Works in two passes: all rows are appended first, then the heat is selected for the
        // whole group, and then the figures are written into the current results. The method
        // returns void because the ASSERT macros of gtest require it.
        for (const TFigures &row : rows) {
            drivers_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
            TQOR_UserAdds *driver = drivers_.back().get();
            // Keys count from 1 in the order of appending and go on over repeated calls, so they
            // stay unique within a test.
            driver->SetKey(uint32_t(drivers_.size()));
            names_[driver] = row.name;
            ASSERT_GE(group_->AppendParticipant(driver, false), 0);
            if (row.excluded) {
                auto participant = std::make_unique<TQOR_Participant>(*engine_);
                participant->SetPunishment(TQOR_Participant::PunishmentBit(6));
                driver->SetParticipant(std::move(participant));
            }
        }
        // Set again after the appends, because the drivers were not in the group when SetUp set
        // the count. The selection that follows gives them the current result which the second
        // pass writes to.
        group_->SetQualyHeatCount(1);
        group_->SelectQualyHeat(1);
        for (size_t i = 0; i < rows.size(); ++i) {
            const TFigures &row = rows[i];
            // Counts from the end of drivers_, as earlier calls may have left drivers there. With
            // 3 older drivers and 2 rows, row 0 finds index 3.
            TQOR_UserAdds *driver = drivers_[drivers_.size() - rows.size() + i].get();
            if (!row.withResult) {
                // Heat numbers start at 1, so 0 selects none. This undoes the group-wide selection
                // for this one driver.
                driver->SelectQualyHeat(0);
                ASSERT_EQ(driver->GetCurrentResult(), nullptr);
                continue;
            }
            TQOR_LiveResult *result = driver->GetCurrentResult();
            ASSERT_NE(result, nullptr) << row.name;
            result->SetLaps(row.laps);
            result->EndTime().SetMilliseconds(row.endTime);
            result->LastLapTime().SetMilliseconds(row.lastLap);
            result->MediumTime().SetMilliseconds(row.medium);
            result->SetForecast(row.forecast);
            result->PredictedTime().SetMilliseconds(row.predicted);
            result->BestNTime().SetMilliseconds(row.bestN);
            result->SetPunishmentFlag(row.punished, 5);
        }
    }
    std::vector<std::string> Ranking() const
    {
        std::vector<std::string> order;
        // Walks the view in its present order without sorting it. A driver that is missing from
        // names_ makes at() throw instead of slipping through.
        for (TQOR_UserAdds *driver : group_->GetRankingView())
            order.push_back(names_.at(driver));
        return order;
    }
    TQOR_UserAdds *Named(const std::string &name) const
    {
        // The map is ordered by address, so with two drivers of the same name the one found would
        // depend on where they lie in memory. Names have to be unique within names_.
        for (const auto &[driver, driverName] : names_) {
            if (driverName == name)
                return driver;
        }
        return nullptr;
    }
    // Needs a name given to Field and a driver with a selected heat: neither the driver nor its
    // result is checked for null.
    TQOR_LiveResult &ResultOf(const std::string &name) const { return *Named(name)->GetCurrentResult(); }
    // Laps in the result's lap list, as if read: `valid` valid ones, then
    // `invalid` invalid ones.
    static void HoldLaps(TQOR_LiveResult &result, int valid, int invalid = 0)
    {
        // HoldLaps(result, 2, 2) appends laps marked 1, 1, 0, 0. Laps already in the list stay, so
        // a second call adds to them.
        for (int i = 0; i < valid + invalid; ++i) {
            auto lap = std::make_unique<TQOR_Lap>(result.GetEngine());
            lap->SetLapTime(20000);
            lap->SetValidLap(i < valid ? 1 : 0);
            result.AppendLap(std::move(lap));
        }
    }

    // Declared before scope_, which is made from it, so that it is also destroyed after it.
    TRankingServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    std::map<TQOR_UserAdds *, std::string> names_;
    std::unique_ptr<TQOR_Group> group_;
};

using TOrder = std::vector<std::string>;

// ---- Sorts ---------------------------------------------------------------------------

TEST_F(RankingTest, ByResultMoreLapsThenEarlierFinishThenThePunishedBehind)
{
    // D and E both have no laps, so the punishment alone puts D behind E. C passes A on the
    // earlier finish, 295000 against 300000. F and H would beat or match the best lap counts, yet
    // they end up behind even G, which has no result.
    Field({{.name = "A", .laps = 10, .endTime = 300000},
           {.name = "B", .laps = 12, .endTime = 310000},
           {.name = "C", .laps = 10, .endTime = 295000},
           {.name = "D", .punished = true},
           {.name = "E"},
           {.name = "F", .laps = 12, .endTime = 305000, .excluded = true},
           {.name = "G", .withResult = false},
           {.name = "H", .laps = 20, .endTime = 30000, .excluded = true}});
    group_->SortByResult();
    // Excluded drivers keep their order among themselves, whatever their
    // results.
    EXPECT_EQ(Ranking(), (TOrder{"B", "C", "A", "E", "D", "G", "F", "H"}));

    // The start order again, excluded drivers included.
    group_->SortByStartPosition();
    EXPECT_EQ(Ranking(), (TOrder{"A", "B", "C", "D", "E", "F", "G", "H"}));
    // Turns the whole view around without regard to exclusion, so the excluded H and F now come
    // first.
    group_->ReverseRanking();
    EXPECT_EQ(Ranking(), (TOrder{"H", "G", "F", "E", "D", "C", "B", "A"}));
}

TEST_F(RankingTest, ByForecastMorePredictedLapsThenTheEarlierPredictedTime)
{
    // Among the three with 10 predicted laps D leads with 290000, then A with 300000. B's time of
    // 0 counts as no prediction and puts it last of the three, not first. G's 20 laps don't help
    // an excluded driver.
    Field({{.name = "A", .forecast = 10, .predicted = 300000},
           {.name = "B", .forecast = 10, .predicted = 0},
           {.name = "C", .forecast = 11, .predicted = 320000},
           {.name = "D", .forecast = 10, .predicted = 290000},
           {.name = "E", .punished = true},
           {.name = "F"},
           {.name = "G", .forecast = 20, .predicted = 1000, .excluded = true}});
    group_->SortByForecast();
    EXPECT_EQ(Ranking(), (TOrder{"C", "D", "A", "B", "F", "E", "G"}));
}

TEST_F(RankingTest, ConfiguredRankingFollowsModeAndRating)
{
    struct TCase {
        uint8_t mode;
        bool bestLaps;
        TOrder expected;
    };
    // Result order is B, A, C and forecast order is C, A, B, so the two can be told apart. The
    // forecast takes over only in the row with mode 1 and the best-laps rating on; mode 0 stays
    // with the result either way.
    const TCase cases[] = {
        {0, false, {"B", "A", "C"}}, {0, true, {"B", "A", "C"}},  {1, false, {"B", "A", "C"}},
        {1, true, {"C", "A", "B"}},  {2, true, {"A", "B", "C"}},
    };
    Field({{.name = "A", .laps = 5, .endTime = 100000, .forecast = 8, .predicted = 200000},
           {.name = "B", .laps = 6, .endTime = 100000, .forecast = 7, .predicted = 200000},
           {.name = "C", .laps = 4, .endTime = 100000, .forecast = 9, .predicted = 200000}});
    for (const TCase &c : cases) {
        // Back to A, B, C before each case, so that a sort which does nothing can't pass on the
        // order left by the case before.
        group_->SortByStartPosition();
        services_.rankingMode = c.mode;
        services_.bestLapsRating = c.bestLaps;
        group_->SortByConfiguredRanking();
        EXPECT_EQ(Ranking(), c.expected) << int(c.mode) << c.bestLaps;
    }
    // The services still hold mode 2 from the last case. Naming the sort goes past that setting
    // and ranks by laps.
    group_->SortPilots(RankingSort::kResult, false);
    EXPECT_EQ(Ranking(), (TOrder{"B", "A", "C"}));
    // The 3 and the 0 are the N and the kind of a best-N sort; the start order comes out the same
    // as without them.
    group_->Sort(RankingSort::kStartPosition, 3, 0, false);
    EXPECT_EQ(Ranking(), (TOrder{"A", "B", "C"}));
}

TEST_F(RankingTest, BestNLapsRankFullRunsFirstThenMoreLaps)
{
    // With N 3 only A, B and G have enough laps. B leads A on time, 85000 against 90000, despite
    // fewer laps. The faster C and D follow because two laps are too few, and G's 10000 is worth
    // nothing as it is excluded.
    Field({{.name = "A", .laps = 5, .bestN = 90000},
           {.name = "B", .laps = 3, .bestN = 85000},
           {.name = "C", .laps = 2, .bestN = 60000},
           {.name = "D", .laps = 2, .bestN = 50000},
           {.name = "E"},
           {.name = "F", .laps = 1, .bestN = 20000},
           {.name = "G", .laps = 9, .bestN = 10000, .excluded = true}});
    // The final false leaves the best-N times as Field wrote them; true would have them computed
    // anew from the laps.
    group_->SortByBestNLaps(3, 0, false);
    EXPECT_EQ(Ranking(), (TOrder{"B", "A", "D", "C", "F", "E", "G"}));
    // A lower threshold lets the two-lap runs compete on time.
    group_->Sort(RankingSort::kBestN, 2, 0, false);
    EXPECT_EQ(Ranking(), (TOrder{"D", "C", "B", "A", "F", "E", "G"}));
}

// ---- Best N of the scheme ----------------------------------------------------------------

class BestNSchemeTest : public RankingTest {
protected:
    void SetUp() override
    {
        RankingTest::SetUp();
        // The section and its rule belong to tied_; rule_ and section_ are plain pointers into it.
        // The base TearDown drops the group before these members are destroyed, so the group's
        // section and track outlive it.
        tied_ = std::make_unique<TTiedSection>(*engine_);
        rule_ = tied_->Rule();
        section_ = tied_->section.get();
        gScheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(gScheme_.get());
        group_->SetSection(section_);
        group_->SetTrack(track_.get());
        // Group start, so that the track's first-lap switch counts.
        rule_->GetQualifyingScheme()->SetStartModeCode(1);
    }
    // Sets both halves of the setting: N and the kind in the section's rule, the first lap in the
    // track's scheme. The kind is fixed at 1, which is why the tests mark finished results with
    // SetBestNMode(1).
    void Scheme(uint32_t n, bool skipFirstLap)
    {
        rule_->GetQualifyingScheme()->SetBestLapsCount(n);
        rule_->GetQualifyingScheme()->SetBestLapsConsecutive(1);
        // True leaves the first lap out: the cases with true divide by laps - 1 where N is not
        // below the laps.
        gScheme_->SetCountFirstLapQT(skipFirstLap);
    }

    std::unique_ptr<TTiedSection> tied_;
    TQOR_Rule *rule_ = nullptr;
    TQOR_Section *section_ = nullptr;
    std::unique_ptr<TQOR_G_Scheme> gScheme_;
    std::unique_ptr<TQOR_Track> track_;
};

TEST_F(BestNSchemeTest, AveragesDivideOnlyByCountsAboveZero)
{
    struct TCase {
        uint32_t n;
        bool skip;
        uint32_t laps;
        uint32_t time;
        uint32_t expected;
    };
    const TCase cases[] = {
        {3, true, 5, 90000, 30000},  // N below the laps: time / N
        {3, true, 3, 90000, 45000},  // else time / (laps - 1)
        {3, true, 1, 90000, 0},      // one lap, the first left out: nothing to divide by
        {3, true, 0, 90000, 0},
        {3, false, 2, 90000, 45000}, // laps below N: time / laps
        {3, false, 5, 90000, 30000},
        {3, false, 0, 90000, 0},
        {0, false, 4, 90000, 0},     // no N in the scheme
        {0, true, 4, 90000, 0},      // N 0 is below the laps, but no divisor
        {3, true, 5, 0, 0},
    };
    for (const TCase &c : cases) {
        // A new group for each case, as the old one still holds the driver of the case before.
        // That driver stays alive in drivers_.
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtQualy);
        group_->SetSection(section_);
        group_->SetTrack(track_.get());
        // Without this, names_ would hold several drivers called X and ResultOf could return the
        // one from an earlier case.
        names_.clear();
        Scheme(c.n, c.skip);
        Field({{.name = "X", .laps = c.laps, .bestN = c.time}});
        TQOR_LiveResult &result = ResultOf("X");
        // Computed for this N and kind already: nothing to load.
        result.SetBestNNumber(uint16_t(c.n));
        result.SetBestNMode(1);
        // A leftover average. The cases that expect 0 thus prove that a missing divisor writes 0
        // and doesn't just leave the old value.
        result.BestNAverage().SetMilliseconds(12345);
        group_->SortByBestNOfScheme(false);
        EXPECT_EQ(result.BestNAverage().GetMilliseconds(), c.expected)
            << c.n << "/" << c.skip << "/" << c.laps << "/" << c.time;
        EXPECT_EQ(result.BestNTime().GetMilliseconds(), c.time);
    }
}

TEST_F(BestNSchemeTest, TheSkippedFirstLapRaisesTheThreshold)
{
    // Leaving the first lap out means four laps are needed for N 3. A has three and falls behind B
    // although its 50000 is the better time. With the first lap counted both have enough laps, and
    // A wins.
    Scheme(3, true);
    Field({{.name = "A", .laps = 3, .bestN = 50000}, {.name = "B", .laps = 4, .bestN = 60000}});
    for (TQOR_UserAdds *driver : group_->GetRankingView()) {
        // Marks the times as computed for N 3 and kind 1, so that the sorts below work with 50000
        // and 60000 and don't fetch new times from the services.
        driver->GetCurrentResult()->SetBestNNumber(3);
        driver->GetCurrentResult()->SetBestNMode(1);
    }
    group_->SortPilots(RankingSort::kBestN, false);
    EXPECT_EQ(Ranking(), (TOrder{"B", "A"}));
    Scheme(3, false);
    group_->SortPilots(RankingSort::kBestN, false);
    EXPECT_EQ(Ranking(), (TOrder{"A", "B"}));
}

TEST_F(BestNSchemeTest, RecomputingTakesTheDriversWithValidLapsOnly)
{
    Scheme(3, false);
    Field({{.name = "A", .laps = 4, .bestN = 70000}, {.name = "B", .laps = 4, .bestN = 80000},
           {.name = "C", .laps = 4, .bestN = 5000}});
    // The lap lists decide here: A has four valid laps, B two of four, C one invalid lap. C is
    // therefore not passed to the services and keeps its 5000.
    HoldLaps(ResultOf("A"), 4);
    HoldLaps(ResultOf("B"), 2, 2);
    HoldLaps(ResultOf("C"), 0, 1);
    group_->SortByBestNOfScheme(true);
    // Start mode 1 comes from SetUp, N 3 and kind 1 from Scheme. The calls follow the order in
    // which the drivers were appended.
    const std::vector<TRankingServices::TCall> expected = {
        {&ResultOf("A"), track_.get(), TGroupType::gtQualy, 1, 3, 1},
        {&ResultOf("B"), track_.get(), TGroupType::gtQualy, 1, 3, 1}};
    EXPECT_EQ(services_.calls, expected);
    EXPECT_EQ(ResultOf("A").BestNTime().GetMilliseconds(), 4003u);
    EXPECT_EQ(ResultOf("B").BestNTime().GetMilliseconds(), 2003u);
    EXPECT_EQ(ResultOf("C").BestNTime().GetMilliseconds(), 5000u);
    // Whole milliseconds: 4003 / 3 gives 1334, the rest is dropped.
    EXPECT_EQ(ResultOf("A").BestNAverage().GetMilliseconds(), 4003u / 3);
    // Nothing is stored while recomputing.
    EXPECT_EQ(ResultOf("A").GetKey(), 0u);
    EXPECT_EQ(Ranking(), (TOrder{"B", "A", "C"}));

    // The given N and kind, on every driver's current result.
    services_.calls.clear();
    // The arguments win over the scheme, which still says N 3 and kind 1. A's four valid laps now
    // give 4 * 1000 + 2.
    group_->SortByBestNLaps(2, 0, true);
    ASSERT_EQ(services_.calls.size(), 2u);
    EXPECT_EQ(services_.calls[0].n, 2);
    EXPECT_EQ(services_.calls[0].mode, 0);
    EXPECT_EQ(ResultOf("A").BestNTime().GetMilliseconds(), 4002u);
}

TEST_F(BestNSchemeTest, AnOutdatedResultReadsItsLapsAndStoresItsNewTime)
{
    Scheme(3, false);
    // The group needs its key before the laps are stored, because the lap rows below are filed
    // under it.
    group_->Insert();
    group_->SetQualyHeatCount(1);
    Field({{.name = "A", .laps = 5}, {.name = "B", .laps = 5, .bestN = 60000}});
    // A driver without pilot row: its laps carry a placeholder key.
    constexpr uint32_t kPlaceholder = 100000001;
    // A has no best-N number or kind set, unlike B below, and this is what makes its result
    // outdated. Group, pilot and heat number are set to the values the lap rows are stored under,
    // so that the laps can be found.
    TQOR_LiveResult &outdated = ResultOf("A");
    outdated.SetGroupId(group_->GetKey());
    outdated.SetPilotId(kPlaceholder);
    outdated.SetHeatNumber(1);
    // Three of the four stored laps are valid, so the services answer 3 * 1000 + 3 = 3003.
    for (bool valid : {true, true, false, true})
        StoreLapRow(*engine_, group_->GetKey(), kPlaceholder, 1, false, valid, 21000);
    // B's time was computed for this N and kind: left alone.
    ResultOf("B").SetBestNNumber(3);
    ResultOf("B").SetBestNMode(1);

    group_->SortByBestNOfScheme(false);

    ASSERT_EQ(services_.calls.size(), 1u);
    EXPECT_EQ(services_.calls[0].result, &outdated);
    EXPECT_EQ(outdated.BestNTime().GetMilliseconds(), 3003u);
    EXPECT_EQ(outdated.GetBestNNumber(), 3);
    EXPECT_EQ(outdated.GetBestNMode(), 1);
    // The laps were read just for the computing and are not kept in the result afterwards.
    EXPECT_TRUE(outdated.GetLapList().IsEmpty());
    // A key shows that the result was stored, in contrast to the recomputing sort, which leaves
    // the key at 0.
    ASSERT_NE(outdated.GetKey(), 0u);
    EXPECT_EQ(Stored(QStringLiteral("results"), outdated.GetKey(), QStringLiteral("r_besttime_n")), QStringLiteral("3003"));
    EXPECT_EQ(Stored(QStringLiteral("results"), outdated.GetKey(), QStringLiteral("r_besttime_n_nr")), QStringLiteral("3"));
    EXPECT_EQ(outdated.BestNAverage().GetMilliseconds(), 1001u);
    EXPECT_EQ(ResultOf("B").BestNTime().GetMilliseconds(), 60000u);
    EXPECT_EQ(Ranking(), (TOrder{"A", "B"}));
}

// ---- Gaps ------------------------------------------------------------------------------

TEST_F(RankingTest, GapsToTheLeaderAndToTheDriverBefore)
{
    // The table below has no row for "none", because ResultOf would dereference its null result.
    // The lap times of "far" are so large that several laps of them exceed 32 bits.
    Field({{.name = "L", .laps = 20, .endTime = 300000, .lastLap = 14000, .medium = 15000},
           {.name = "P2", .laps = 20, .endTime = 302500, .lastLap = 15000, .medium = 15100},
           {.name = "P3", .laps = 18, .endTime = 299000, .lastLap = 16000, .medium = 15500},
           {.name = "P4", .laps = 17, .endTime = 310000, .lastLap = 17000, .medium = 18000},
           {.name = "far", .laps = 0, .endTime = 0, .lastLap = 4000000000u, .medium = 4000000000u},
           {.name = "none", .withResult = false},
           {.name = "out", .laps = 19, .endTime = 301000, .lastLap = 15000, .medium = 15000, .excluded = true}});
    // Leftovers on the leader, which has nobody in front: the calculation has to set them back to
    // 0. The 777 on "out" serves the opposite check, that a gap without a usable neighbour is left
    // alone.
    ResultOf("L").GapToLeader().SetMilliseconds(999);
    ResultOf("L").SetLapsToPrevious(3);
    ResultOf("out").GapToPrevious().SetMilliseconds(777);
    // The gaps are measured along the ranking view as it stands, so the sort has to come first.
    group_->SortByResult();
    ASSERT_EQ(Ranking(), (TOrder{"L", "P2", "P3", "P4", "far", "none", "out"}));
    group_->CalculateGaps();

    struct TExpected {
        std::string name;
        int16_t lapsToLeader;
        uint32_t gapToLeader;
        int16_t lapsToPrevious;
        uint32_t gapToPrevious;
    };
    // Lap differences are negative for a driver behind. For P4 the last lap of 17000 is below the
    // medium 18000, so three laps to the leader make 10000 + 51000 = 61000. For "far" the sum is
    // held at the largest 32-bit value instead of wrapping to a small gap.
    const TExpected expected[] = {
        {"L", 0, 0, 0, 0},
        {"P2", 0, 2500, 0, 2500},
        // Two laps behind: the end-time difference (its end time is the
        // earlier one) plus twice the smaller of last and medium lap time.
        {"P3", -2, 1000 + 2 * 15500, -2, 3500 + 2 * 15500},
        {"P4", -3, 10000 + 3 * 17000, -1, 11000 + 17000},
        {"far", -20, 4294967295u, -17, 4294967295u},
        // Its neighbour before has no result: only the gap to the leader.
        {"out", -1, 1000 + 15000, 0, 777},
    };
    for (const TExpected &e : expected) {
        const TQOR_LiveResult &result = ResultOf(e.name);
        EXPECT_EQ(result.GetLapsToLeader(), e.lapsToLeader) << e.name;
        EXPECT_EQ(result.GapToLeader().GetMilliseconds(), e.gapToLeader) << e.name;
        EXPECT_EQ(result.GetLapsToPrevious(), e.lapsToPrevious) << e.name;
        EXPECT_EQ(result.GapToPrevious().GetMilliseconds(), e.gapToPrevious) << e.name;
    }
}

TEST_F(RankingTest, LapDifferencesBeyondSixteenBitsAreHeld)
{
    // The difference is 1 - 70000 = -69999. Cut down to 16 bits it would read -4463, so it is held
    // at -32768 instead.
    Field({{.name = "L", .laps = 70000, .endTime = 1000}, {.name = "B", .laps = 1, .endTime = 2000}});
    group_->SortByResult();
    group_->CalculateGaps();
    EXPECT_EQ(ResultOf("B").GetLapsToLeader(), INT16_MIN);
}

TEST_F(RankingTest, TheFocusMarkGoesToOneDriver)
{
    Field({{.name = "A"}, {.name = "B"}, {.name = "C"}});
    // A starts with the mark, so the call has to take it away as well as give it to B.
    ResultOf("A").SetFocusMark(1);
    group_->MarkFocusPilot(Named("B"));
    EXPECT_EQ(ResultOf("A").GetFocusMark(), 0);
    EXPECT_EQ(ResultOf("B").GetFocusMark(), 1);
    EXPECT_EQ(ResultOf("C").GetFocusMark(), 0);
    // Null is allowed and leaves no driver marked.
    group_->MarkFocusPilot(nullptr);
    EXPECT_EQ(ResultOf("B").GetFocusMark(), 0);
}

// ---- Heats -----------------------------------------------------------------------------

class GroupHeatsTest : public RankingTest {
protected:
    // Replaces the group of the base set-up while it is still empty. The track and the key are set
    // before Field creates the first heats, as the tests expect both in each heat.
    void SetUp() override
    {
        RankingTest::SetUp();
        track_ = std::make_unique<TQOR_Track>(*engine_);
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtQualy);
        group_->SetTrack(track_.get());
        group_->Insert();
        Field({{.name = "A"}, {.name = "B"}});
    }
    std::unique_ptr<TQOR_Track> track_;
};

TEST_F(GroupHeatsTest, PhaseHeatsGrowWithTheDriversAndAreSelectedTogether)
{
    // Field has already made one heat, so this adds two. Numbers start at 1 while the list index
    // starts at 0.
    group_->SetQualyHeatCount(3);
    ASSERT_EQ(group_->GetQualyHeatCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(group_->GetQualyHeats()[i]->GetHeatNumber(), uint32_t(i + 1));
        EXPECT_EQ(group_->GetQualyHeats()[i]->GetGroupKey(), group_->GetKey());
        EXPECT_EQ(group_->GetQualyHeats()[i]->GetTrack(), track_.get());
    }
    // A lower count removes nothing; heats only grow this way.
    group_->SetQualyHeatCount(2);
    EXPECT_EQ(group_->GetQualyHeatCount(), 3);

    group_->SelectQualyHeat(2);
    ASSERT_EQ(group_->GetCurrentHeat(), group_->GetQualyHeats()[1]);
    for (const char *name : {"A", "B"}) {
        TQOR_UserAdds *driver = Named(name);
        EXPECT_EQ(driver->GetQualyHeatCount(), 3) << name;
        EXPECT_EQ(driver->GetCurrentHeat(), driver->GetQualyHeat(1)) << name;
        EXPECT_EQ(group_->FindDriverHeat(*driver, *group_->GetCurrentHeat()), driver->GetQualyHeat(1)) << name;
    }
    // A number past the last heat is not an error: it clears the selection in the group and in its
    // drivers.
    group_->SelectQualyHeat(4);
    EXPECT_EQ(group_->GetCurrentHeat(), nullptr);
    EXPECT_EQ(Named("A")->GetCurrentHeat(), nullptr);

    group_->SetPracticeHeatCount(2);
    group_->SetTrainingHeatCount(1);
    EXPECT_EQ(Named("B")->GetPracticeHeatCount(), 2);
    EXPECT_EQ(Named("B")->GetTrainingHeatCount(), 1);
}

TEST_F(GroupHeatsTest, FinalHeatsWithWarmUp)
{
    group_->SetRaceType(TGroupType::gtFinal);
    group_->SetFinalLevel(2);
    // Two races and a warm-up make three entries, the warm-up first. Both kinds number from 1, so
    // index 2 holds race number 2.
    group_->SetFinalHeats(2, true);
    ASSERT_EQ(group_->GetFinalHeatCount(), 3);
    EXPECT_TRUE(group_->GetFinalHeats()[0]->IsWarmUp());
    EXPECT_EQ(group_->GetFinalHeats()[0]->GetHeatNumber(), 1u);
    EXPECT_FALSE(group_->GetFinalHeats()[2]->IsWarmUp());
    EXPECT_EQ(group_->GetFinalHeats()[2]->GetHeatNumber(), 2u);

    // Number 1 alone would be ambiguous, as there is a warm-up 1 and a race 1; the kind settles
    // which is meant.
    group_->SelectFinalHeat(1, HeatKind::kWarmUp);
    ASSERT_EQ(group_->GetCurrentHeat(), group_->GetFinalHeats()[0]);
    TQOR_UserAdds *driver = Named("A");
    ASSERT_NE(driver->GetCurrentHeat(), nullptr);
    EXPECT_TRUE(driver->GetCurrentHeat()->IsWarmUp());

    group_->SelectFinalHeat(2, HeatKind::kRace);
    ASSERT_EQ(group_->GetCurrentHeat(), group_->GetFinalHeats()[2]);
    EXPECT_EQ(driver->GetCurrentHeat(), driver->GetFinalHeatByKind(group_->GetKey(), 2, HeatKind::kRace));

    // New final heats drop the current one with the old heats.
    group_->SetFinalHeats(1, false);
    EXPECT_EQ(group_->GetCurrentHeat(), nullptr);
    EXPECT_EQ(group_->GetFinalHeatCount(), 1);
}

TEST_F(GroupHeatsTest, AStartedHeatIsStampedStoredAndMarkedInEveryDriver)
{
    // Two heats, so that the checks can show the untouched first heat still reads 0 in both
    // drivers.
    group_->SetQualyHeatCount(2);
    TQOR_Heat *heat = group_->GetQualyHeats()[1];
    group_->MarkHeatStarted(heat);
    const TQOR_HeatData &data = *heat->GetHeatData();
    EXPECT_TRUE(data.IsStarted());
    EXPECT_TRUE(data.GetStartTime().isValid());
    ASSERT_NE(data.GetKey(), 0u);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), data.GetKey(), QStringLiteral("started")), QStringLiteral("1"));
    for (const char *name : {"A", "B"}) {
        EXPECT_EQ(Named(name)->GetQualyHeat(1)->GetStarted(), 1) << name;
        EXPECT_EQ(Named(name)->GetQualyHeat(0)->GetStarted(), 0) << name;
    }
    // Nothing is checked afterwards; the call just has to cope with null.
    group_->MarkHeatStarted(nullptr);
}

TEST_F(GroupHeatsTest, OnlineHeatAndResetLeaveNoHeatBehind)
{
    // The new heat is current at once, without a separate selection.
    TQOR_Heat *online = group_->CreateOnlineHeat();
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(group_->GetCurrentHeat(), online);
    EXPECT_EQ(online->GetHeatNumber(), 1u);
    group_->SetQualyHeatCount(1);
    group_->SelectQualyHeat(1);
    // Empties heats, seats and the ranking view. The driver objects themselves stay with drivers_,
    // which TearDown clears later.
    group_->Reset();
    EXPECT_EQ(group_->GetCurrentHeat(), nullptr);
    EXPECT_EQ(group_->GetQualyHeatCount(), 0);
    EXPECT_EQ(group_->GetParticipantCount(), 0);
    EXPECT_TRUE(group_->GetRankingView().isEmpty());
}

} // namespace
