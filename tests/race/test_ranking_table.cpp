/*
 * Checks how TRace_RankingTable turns a section's qualifying and final classifications, heat
 * results and championship scheme into ranking entries with attendance, rank points and ranks. A
 * test first registers drivers, gives them laps, fills the classification lists and sets the
 * scheme, then calls Build and reads the entries back through RowOf, Order or FinalRanks. The
 * fixture swaps in its own race services, so messages can be read or made to throw, and sections
 * derived for Top and Plus are entered in the same services. Build may be called repeatedly in one
 * test because it empties the section's list first. The last tests drive the single steps instead,
 * where Reset has to come before the points are added.
 */
#include "race/RankingTable.h"

#include "model/phases/FinalManager.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/PointsScheme.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "model/Rule.h"

#include "SeedingFixture.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every post fails, as a broken message window would.
class TFailingMessages : public ICore_SystemMessages {
public:
    void PostText(int, const QString &, const QString &) override { throw std::runtime_error("post failed"); }
    void PostTextId(int, const QString &, int) override { throw std::runtime_error("post failed"); }
    void PostTimedText(int, const QString &, const QString &, int) override { throw std::runtime_error("post"); }
    void PostTimedTextId(int, const QString &, int, int) override { throw std::runtime_error("post failed"); }
};

// The registration's own licence flag counts; posts may be made to fail.
class TRankingServices : public TSeedingServices {
public:
    int GetLicenceMode() const override { return 2; }
    ICore_SystemMessages *SystemMessages() const override
    {
        // The cast gives both branches one pointer type. The failing object records nothing, so
        // Posts() shows just what went to the ordinary messages.
        return failPosts ? static_cast<ICore_SystemMessages *>(&failing) : &messages;
    }
    bool failPosts = false;
    // Mutable because SystemMessages() is const but hands out a pointer through which posts can be
    // made.
    mutable TFailingMessages failing;
};

// What a driver's ranking entry holds.
struct TRow {
    // The braces in the tests follow this field order: TRow{1, 10, 1, 0, 10, 3} is 1 attendance
    // point, 10 qualifying points for rank 1, no final attendance and 10 final points for rank 3.
    // Points and rank are kept apart, since a rank can be recorded although no points could be
    // added.
    int qualyAttendance;
    int qualyPoints;
    int qualyRank;
    int finalAttendance;
    int finalPoints;
    int finalRank;
    // EXPECT_EQ compares whole rows with this, and vectors of rows as well.
    bool operator==(const TRow &) const = default;
};

// GoogleTest prints a row through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream &operator<<(std::ostream &out, const TRow &row)
{
    return out << "{Q " << row.qualyAttendance << "+" << row.qualyPoints << " #" << row.qualyRank << ", F "
               << row.finalAttendance << "+" << row.finalPoints << " #" << row.finalRank << "}";
}

// A section with stored participants whose classification lists, heats and
// final positions the tests set as the qualifying and final tables would.
class RankingTableTest : public TSeedingFixture {
protected:
    // Group keys of the final heats the drivers are given.
    static constexpr uint32_t kFinalA = 501;
    // A second key lets one driver have two finals, which final attendance counts separately.
    static constexpr uint32_t kFinalB = 502;

    void SetUp() override
    {
        // The base fixture goes first: the lines below use its engine_, event_ and services_.
        TSeedingFixture::SetUp();
        points_ = std::make_unique<TQOR_P_SchemeList>(*engine_);
        ranking_.event = event_.get();
        // Just this text is supplied. Another id shows up in the posts as its number in angle
        // brackets, such as <21011>, which is what the tests compare with.
        ranking_.texts = TMapTexts({{21024, QStringLiteral("%s: %d ranks needed, %d in the scheme")}});
        // A copy of the section list as it stands now; sections made later by Derived() have to be
        // added to ranking_.sections themselves.
        ranking_.sections = services_.sections;
        // From here on the race code is meant to meet ranking_ instead of the base fixture's
        // services, so the scope is set up once its event, texts and sections are filled in.
        rankingScope_ = std::make_unique<TRaceServicesScope>(ranking_);
        table_ = std::make_unique<TRace_RankingTable>(*points_);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of use: the table before the derived sections it may
        // have worked on, then the services scope, and the base fixture last.
        table_.reset();
        derived_.clear();
        rankingScope_.reset();
        TSeedingFixture::TearDown();
    }

    // A stored points scheme: rank 1 gets the first value, rank 2 the next.
    uint32_t PointsScheme(const QString &name, const std::vector<uint32_t> &values)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
        scheme->SetPointName(name);
        // Ranks start at 1, so {30, 20, 10} gives rank 3 ten points and has nothing for rank 4.
        int rank = 1;
        for (uint32_t value : values)
            scheme->AddItem(rank++, value);
        scheme->Insert();
        // The key is read from the stored scheme, because the local pointer has been moved from.
        // Tests pass this key to the championship scheme as the scheme id.
        return points_->Add(std::move(scheme), false)->GetKey();
    }
    // Points 100, 99, 98 ... for `ranks` ranks.
    uint32_t CountingDown(const QString &name, int ranks, uint32_t top = 100)
    {
        // CountingDown("Q", 12, 50) yields 50 for rank 1 down to 39 for rank 12. The values are
        // unsigned, so `ranks` must not exceed top + 1 or the subtraction wraps round.
        std::vector<uint32_t> values;
        for (int i = 0; i < ranks; ++i)
            values.push_back(top - uint32_t(i));
        return PointsScheme(name, values);
    }

    static TQOR_CH_Scheme &Championship(const TQOR_Section &section)
    {
        return *section.GetRule()->GetChampionshipScheme();
    }
    // Rank points of both phases from the schemes, no attendance.
    void RankPointsOnly(const TQOR_Section &section, uint32_t qualyScheme, uint32_t finalScheme)
    {
        // Switches rank points on for both phases, even when a scheme id is 0. A phase with points
        // on and no scheme posts a message, so tests that want one phase alone switch the other
        // off after this call. Grading and the second and third final schemes are left as they
        // were.
        TQOR_CH_Scheme &scheme = Championship(section);
        scheme.SetQualyPoints(1);
        scheme.SetQualyPointsSchemeId(qualyScheme);
        scheme.SetFinalPoints(1);
        scheme.SetFinalPointsSchemeId(finalScheme);
        scheme.SetQualyAttendanceMode(0);
        scheme.SetFinalAttendanceMode(0);
    }

    static void Qualifying(const TQOR_Section &section, const std::vector<TQOR_UserAdds *> &drivers)
    {
        // Replaces the previous list, so the order given here is the complete qualifying order.
        section.QualyClassification().Clear();
        for (TQOR_UserAdds *driver : drivers)
            section.QualyClassification().Add(driver);
    }
    // The final classification in that order; real drivers get positions
    // 1, 2, 3 ... unless given.
    static void Finals(const TQOR_Section &section, const std::vector<TQOR_UserAdds *> &drivers,
                       const std::vector<int16_t> &positions = {})
    {
        section.FinalClassification().Clear();
        for (size_t i = 0; i < drivers.size(); ++i) {
            section.FinalClassification().Add(drivers[i]);
            // The position is stored with the driver, not with the list, so a later call for the
            // same driver overwrites it. Drivers beyond the end of `positions` fall back to their
            // place in the list: index 2 becomes position 3.
            drivers[i]->GetReportData(3)->SetPosition(i < positions.size() ? positions[i] : int16_t(i + 1));
        }
    }
    // A seat of a final not run yet, in the section's keeping.
    TQOR_UserAdds *Placeholder()
    {
        // The section owns the seat and the test just borrows the pointer. It is not put into
        // drivers_, unlike the registered drivers.
        return &Section().AddTemporaryPilot(std::make_unique<TQOR_UserAdds>(*engine_, true));
    }

    static void QualyLaps(TQOR_UserAdds *driver, const std::vector<uint32_t> &laps)
    {
        // The heats must exist before laps can be written to them. A value of 0 makes a heat
        // without laps, which attendance by heats does not count.
        driver->EnsureQualyHeats(int(laps.size()));
        for (size_t i = 0; i < laps.size(); ++i)
            driver->GetQualyHeat(int(i))->GetLiveResult()->SetLaps(laps[i]);
    }
    // The driver's race heats in the final group, with those laps.
    static void FinalLaps(TQOR_UserAdds *driver, uint32_t groupKey, const std::vector<uint32_t> &laps)
    {
        // Adds heats under this group key; calling again with another key gives the driver a
        // second final. Heat numbers start at 1 here, whereas the qualifying heats above are
        // indexed from 0.
        driver->CreateFinalHeats(groupKey, 1, true, int(laps.size()));
        for (size_t i = 0; i < laps.size(); ++i)
            driver->GetFinalHeatByKind(groupKey, uint32_t(i + 1), HeatKind::kRace)->GetLiveResult()->SetLaps(laps[i]);
    }
    // Drivers who drove a final with laps.
    std::vector<TQOR_UserAdds *> Finalists(int n)
    {
        // One heat with 10 laps is enough to count as a result, so these drivers can score in the
        // final order.
        std::vector<TQOR_UserAdds *> drivers = Drivers(n);
        for (TQOR_UserAdds *driver : drivers)
            FinalLaps(driver, kFinalA, {10});
        return drivers;
    }

    // A Top or Plus section derived from the test's section, under a rule
    // of its own.
    TQOR_Section &Derived(int16_t kind)
    {
        // derived_ owns the section. It holds pointers, so the returned reference stays valid when
        // a further section is added.
        derived_.push_back(std::make_unique<TTiedSection>(*engine_));
        TQOR_Section &section = *derived_.back()->section;
        section.Insert();
        section.SetVirtual(true);
        // The parent link and the kind mark the section as Top or Plus of the test's section. It
        // is also listed in the services, where the race code can look sections up.
        section.GetSectionData().SetParentId(Section().GetKey());
        section.GetSectionData().SetAuxiliary(kind);
        ranking_.sections.push_back(&section);
        return section;
    }
    // A loaded group of the race type with those members.
    void Group(TRace_PhaseManager &manager, TGroupType raceType, const std::vector<TQOR_UserAdds *> &members)
    {
        // The manager takes over the group, but the members still belong to the fixture or the
        // section. Their order matters, as eligible drivers are gathered in group order.
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(raceType);
        for (TQOR_UserAdds *member : members)
            group->AppendParticipant(member, true);
        manager.AddLoadedGroup(std::move(group));
    }

    static const TQOR_Ranking *EntryOf(const TQOR_Section &section, const TQOR_UserAdds *driver)
    {
        // Answers null when the driver has no entry, which tests tell apart from an entry with
        // zero points.
        return section.GetRankingList().FindFirst(
            [driver](const TQOR_Ranking &entry) { return entry.GetDriver() == driver; });
    }
    static TRow RowOf(const TQOR_Section &section, const TQOR_UserAdds *driver)
    {
        const TQOR_Ranking *entry = EntryOf(section, driver);
        // Minus one in each field means no entry at all; a driver who is listed but scored nothing
        // in a phase shows zeros there.
        if (!entry)
            return {-1, -1, -1, -1, -1, -1};
        const TQOR_Points &q = entry->QualyPoints();
        const TQOR_Points &f = entry->FinalPoints();
        return {q.GetAttendance(), q.GetListPoints(), q.GetListRank(),
                f.GetAttendance(), f.GetListPoints(), f.GetListRank()};
    }
    static std::vector<int> FinalRanks(const TQOR_Section &section, const std::vector<TQOR_UserAdds *> &drivers)
    {
        // One rank per driver asked for, in the order of the question rather than of the ranking
        // list, with -1 for a driver without an entry.
        std::vector<int> ranks;
        for (const TQOR_UserAdds *driver : drivers)
            ranks.push_back(RowOf(section, driver).finalRank);
        return ranks;
    }
    static std::vector<const TQOR_UserAdds *> Order(const TQOR_Section &section)
    {
        // Follows the ranking list itself, so it shows the sorting that RowOf cannot.
        std::vector<const TQOR_UserAdds *> order;
        for (int i = 0; i < section.GetRankingList().Count(); ++i)
            order.push_back(section.GetRankingList().Item(i)->GetDriver());
        return order;
    }
    // "<kind>|<title>|<text>" of every message posted.
    std::vector<std::string> Posts() const
    {
        // Reads everything posted since the test began; a later Build adds to the list instead of
        // replacing it.
        std::vector<std::string> posts;
        for (const auto &post : ranking_.messages.posts)
            posts.push_back((QString::number(post.kind) + u'|' + post.title + u'|' + post.text).toStdString());
        return posts;
    }

    TRankingServices ranking_;
    std::unique_ptr<TRaceServicesScope> rankingScope_;
    std::unique_ptr<TQOR_P_SchemeList> points_;
    std::unique_ptr<TRace_RankingTable> table_;
    std::vector<std::unique_ptr<TTiedSection>> derived_;
};

// ---- Attendance ------------------------------------------------------------

TEST_F(RankingTableTest, QualifyingAttendanceCountsHeatsWithLapsOrListedDrivers)
{
    // Mode 1 pays 3 points per heat with laps: steady has two such heats and gets 6, once gets 3,
    // and never gets no entry. Mode 2 pays 3 to each listed driver whatever the laps. Mode 0 pays
    // nothing, and with no other points no entry is made.
    TQOR_UserAdds *steady = Driver();
    TQOR_UserAdds *once = Driver();
    TQOR_UserAdds *never = Driver();
    QualyLaps(steady, {5, 0, 7});
    QualyLaps(once, {0, 3, 0});
    QualyLaps(never, {0, 0, 0});
    Qualifying(Section(), {steady, once, never});

    struct TCase {
        uint8_t mode;
        std::vector<int> attendance; // -1: no entry
    };
    for (const TCase &c : {TCase{1, {6, 3, -1}}, TCase{2, {3, 3, 3}}, TCase{0, {-1, -1, -1}}}) {
        SCOPED_TRACE(int(c.mode));
        TQOR_CH_Scheme &scheme = Championship(Section());
        scheme.SetQualyAttendanceMode(c.mode);
        scheme.SetQualyAttendancePoints(3);
        ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
        std::vector<int> got;
        for (TQOR_UserAdds *driver : {steady, once, never})
            got.push_back(RowOf(Section(), driver).qualyAttendance);
        EXPECT_EQ(got, c.attendance);
    }
}

// Mode 1 counts finals, not heats: movedUp drove two heats in one final and one heat in another,
// which makes 2 x 10 = 20. One heat with laps is enough for oneFinal, and a final without laps
// gives nothing. Mode 2 pays 10 to each listed driver, but the open seat gets no entry in either
// mode.
TEST_F(RankingTableTest, FinalAttendanceCountsFinalsWithResultsAndSkipsPlaceholders)
{
    TQOR_UserAdds *movedUp = Driver();
    TQOR_UserAdds *oneFinal = Driver();
    TQOR_UserAdds *withoutLaps = Driver();
    FinalLaps(movedUp, kFinalB, {4, 5});
    FinalLaps(movedUp, kFinalA, {6});
    FinalLaps(oneFinal, kFinalA, {0, 8});
    FinalLaps(withoutLaps, kFinalA, {0});
    TQOR_UserAdds *seat = Placeholder();
    Finals(Section(), {seat, movedUp, oneFinal, withoutLaps});

    struct TCase {
        uint8_t mode;
        std::vector<int> attendance;
    };
    for (const TCase &c : {TCase{1, {20, 10, -1}}, TCase{2, {10, 10, 10}}}) {
        SCOPED_TRACE(int(c.mode));
        TQOR_CH_Scheme &scheme = Championship(Section());
        scheme.SetFinalAttendanceMode(c.mode);
        scheme.SetFinalAttendancePoints(10);
        ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
        EXPECT_EQ(EntryOf(Section(), seat), nullptr);
        std::vector<int> got;
        for (TQOR_UserAdds *driver : {movedUp, oneFinal, withoutLaps})
            got.push_back(RowOf(Section(), driver).finalAttendance);
        EXPECT_EQ(got, c.attendance);
    }
}

// ---- Rank points -----------------------------------------------------------

TEST_F(RankingTableTest, RankPointsFollowBothOrdersAndTheListIsSortedByTotal)
{
    // The final order is the reverse of the qualifying order, so mixing up the two lists would
    // show. With one attendance point each the totals are 21 for a, 29 for b and 37 for c, which
    // sorts the list c, b, a.
    TQOR_UserAdds *a = Driver();
    TQOR_UserAdds *b = Driver();
    TQOR_UserAdds *c = Driver();
    for (TQOR_UserAdds *driver : {a, b, c})
        FinalLaps(driver, kFinalA, {10});
    RankPointsOnly(Section(), PointsScheme("Q", {10, 8, 6}), PointsScheme("F", {30, 20, 10}));
    Championship(Section()).SetQualyAttendanceMode(2);
    Championship(Section()).SetQualyAttendancePoints(1);
    Qualifying(Section(), {a, b, c});
    Finals(Section(), {c, b, a});

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));

    EXPECT_EQ(RowOf(Section(), a), (TRow{1, 10, 1, 0, 10, 3}));
    EXPECT_EQ(RowOf(Section(), b), (TRow{1, 8, 2, 0, 20, 2}));
    EXPECT_EQ(RowOf(Section(), c), (TRow{1, 6, 3, 0, 30, 1}));
    EXPECT_EQ(Order(Section()), (std::vector<const TQOR_UserAdds *>{c, b, a}));

    // A second build starts from an empty list: the same figures.
    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
    EXPECT_EQ(Section().GetRankingList().Count(), 3);
    EXPECT_EQ(RowOf(Section(), a), (TRow{1, 10, 1, 0, 10, 3}));
}

// Drivers who are passed over use up no rank. The list starts with the stranger, yet finalist gets
// rank 1, and trainedOnly comes right after qualifiedOnly with rank 3 and 30 points although it
// stands fifth.
TEST_F(RankingTableTest, OnlyParticipantsOfTheSectionWithAResultScoreInTheFinalOrder)
{
    TQOR_UserAdds *finalist = Driver();
    TQOR_UserAdds *qualifiedOnly = Driver();
    TQOR_UserAdds *trainedOnly = Driver();
    TQOR_UserAdds *noResult = Driver();
    // A final heat counts as a result even with no laps, while noResult below, with one qualifying
    // heat without laps, is passed over. In qualifying and training it takes laps.
    FinalLaps(finalist, kFinalA, {0});
    QualyLaps(qualifiedOnly, {0, 4});
    trainedOnly->EnsureTrainingHeats(1);
    trainedOnly->GetTrainingHeat(0)->GetLiveResult()->SetLaps(2);
    QualyLaps(noResult, {0});
    // Made directly instead of through Driver(), so it is kept alive by the fixture but is not a
    // participant of the section.
    drivers_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
    TQOR_UserAdds *stranger = drivers_.back().get();
    FinalLaps(stranger, kFinalA, {9});
    RankPointsOnly(Section(), PointsScheme("Q", {1, 1, 1, 1, 1}), PointsScheme("F", {50, 40, 30, 20, 10}));
    Finals(Section(), {stranger, finalist, qualifiedOnly, noResult, trainedOnly});

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));

    EXPECT_EQ(EntryOf(Section(), stranger), nullptr);
    EXPECT_EQ(EntryOf(Section(), noResult), nullptr);
    EXPECT_EQ(FinalRanks(Section(), {finalist, qualifiedOnly, trainedOnly}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(RowOf(Section(), trainedOnly).finalPoints, 30);
}

// The winner's points tell which scheme was used: 25 for the third, 50 for the second, 100 for the
// full one. Fewer than 10 in the classification take the third and fewer than 15 the second, so
// exactly 10 already takes the second and exactly 15 the full one. Without grading the size does
// not matter.
TEST_F(RankingTableTest, FinalPointsSchemeDependsOnTheSizeOfTheFinalClassification)
{
    const uint32_t full = CountingDown("Full", 20, 100);
    const uint32_t second = CountingDown("Second", 20, 50);
    const uint32_t third = CountingDown("Third", 20, 25);
    std::vector<TQOR_UserAdds *> drivers = Finalists(20);
    TQOR_CH_Scheme &scheme = Championship(Section());
    RankPointsOnly(Section(), 0, full);
    // RankPointsOnly switched qualifying points on with no scheme, which would post a message and
    // spoil the check for no posts below.
    scheme.SetQualyPoints(0);
    scheme.SetFinalPointsScheme2Id(second);
    scheme.SetFinalPointsScheme3Id(third);
    scheme.SetThirdSchemeLimit(10);
    scheme.SetSecondSchemeLimit(15);

    struct TCase {
        uint8_t graded;
        int finalists;
        int winnerPoints;
    };
    for (const TCase &c : {TCase{1, 9, 25}, TCase{1, 10, 50}, TCase{1, 12, 50}, TCase{1, 15, 100}, TCase{1, 20, 100},
                           TCase{0, 9, 100}}) {
        SCOPED_TRACE(QStringLiteral("graded %1, %2 finalists").arg(c.graded).arg(c.finalists).toStdString());
        scheme.SetGradedFinalPoints(c.graded);
        Finals(Section(), {drivers.begin(), drivers.begin() + c.finalists});
        ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
        EXPECT_EQ(RowOf(Section(), drivers[0]).finalPoints, c.winnerPoints);
    }
    EXPECT_TRUE(Posts().empty());

    // A grading mode the scheme does not know gives no scheme at all.
    scheme.SetGradedFinalPoints(2);
    // A missing scheme is reported but is no failure: Build still answers true and leaves the list
    // empty.
    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
    EXPECT_EQ(Section().GetRankingList().Count(), 0);
    EXPECT_EQ(Posts(), (std::vector<std::string>{"0|Report Manager|<21011>"}));
}

// Both drivers at position 3 get rank 3 and its 40 points, rank 4 is left out, and the next driver
// has rank 5 with 20 points. The filtered build counts ranks one by one instead, so the second of
// the pair falls to rank 4 and 30 points. All are licensed, so the filter removes nobody and the
// difference comes from filtering alone.
TEST_F(RankingTableTest, SharedFinalPositionsShareTheRankOnlyWhenEveryDriverIsRanked)
{
    std::vector<TQOR_UserAdds *> drivers = Finalists(6);
    for (TQOR_UserAdds *driver : drivers)
        driver->SetIsLicenced(true);
    RankPointsOnly(Section(), 0, PointsScheme("F", {60, 50, 40, 30, 20, 10}));
    Championship(Section()).SetQualyPoints(0);
    // Two winners of the wet half finals share position 3; the last two
    // are not placed (position 0) and share nothing.
    Finals(Section(), drivers, {1, 2, 3, 3, 0, 0});

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
    EXPECT_EQ(FinalRanks(Section(), drivers), (std::vector<int>{1, 2, 3, 3, 5, 6}));
    EXPECT_EQ(RowOf(Section(), drivers[3]).finalPoints, 40);
    EXPECT_EQ(RowOf(Section(), drivers[4]).finalPoints, 20);

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kLicensed, 0));
    EXPECT_EQ(FinalRanks(Section(), drivers), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(RowOf(Section(), drivers[3]).finalPoints, 30);
}

// Unfiltered, the two open seats hold ranks 1 and 2, so the drivers below them score from rank 3
// on: 30 and 20 points.
TEST_F(RankingTableTest, SeatsOfAFinalNotRunScoreNothingButKeepTheirRanks)
{
    std::vector<TQOR_UserAdds *> lower = Finalists(2);
    for (TQOR_UserAdds *driver : lower)
        driver->SetIsLicenced(true);
    RankPointsOnly(Section(), 0, PointsScheme("F", {50, 40, 30, 20}));
    Championship(Section()).SetQualyPoints(0);
    // The main final has not been run: its two seats lead the list.
    TQOR_UserAdds *first = Placeholder();
    // The seats are in the classification with positions of their own, but no entry is made for
    // them.
    TQOR_UserAdds *second = Placeholder();
    Finals(Section(), {first, second, lower[0], lower[1]}, {1, 2, 3, 4});

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));
    EXPECT_EQ(Section().GetRankingList().Count(), 2);
    EXPECT_EQ(EntryOf(Section(), first), nullptr);
    EXPECT_EQ(RowOf(Section(), lower[0]), (TRow{0, 0, 0, 0, 30, 3}));
    EXPECT_EQ(RowOf(Section(), lower[1]), (TRow{0, 0, 0, 0, 20, 4}));

    // Whether a seat's driver passes a filter is not known yet: a filtered
    // ranking counts the drivers it ranks.
    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kLicensed, 0));
    EXPECT_EQ(FinalRanks(Section(), lower), (std::vector<int>{1, 2}));
}

// ---- Filters
// -----------------------------------------------------------------

TEST_F(RankingTableTest, FiltersLeaveTheOtherDriversWithoutAnEntry)
{
    // The middle driver is the odd one out in licence and the first in level, so each filter
    // leaves a different set. Ranks are counted anew among those who pass: licensedB is third
    // overall but second among the licensed, and gets 8 and 20 points instead of 6 and 10.
    TQOR_UserAdds *licensedA = Driver();
    TQOR_UserAdds *openB = Driver();
    TQOR_UserAdds *licensedB = Driver();
    licensedA->SetIsLicenced(true);
    licensedA->SetLevel(1);
    openB->SetLevel(2);
    licensedB->SetIsLicenced(true);
    licensedB->SetLevel(2);
    const std::vector<TQOR_UserAdds *> all{licensedA, openB, licensedB};
    for (TQOR_UserAdds *driver : all) {
        QualyLaps(driver, {3, 3});
        FinalLaps(driver, kFinalA, {5});
    }
    TQOR_CH_Scheme &scheme = Championship(Section());
    RankPointsOnly(Section(), PointsScheme("Q", {10, 8, 6}), PointsScheme("F", {30, 20, 10}));
    scheme.SetQualyAttendanceMode(1);
    scheme.SetQualyAttendancePoints(1);
    scheme.SetFinalAttendanceMode(2);
    scheme.SetFinalAttendancePoints(5);
    Qualifying(Section(), all);
    Finals(Section(), all);

    struct TCase {
        const char *name;
        uint8_t filter;
        int32_t level;
        std::vector<TRow> rows;
    };
    const TRow none{-1, -1, -1, -1, -1, -1};
    // Attendance does not depend on the rank, so it stays 2 and 5 in each row that exists. Level 0
    // with the level filter lets everyone through, hence the same rows as for "all".
    const std::vector<TCase> cases{
        {"all", RankingFilter::kAll, 0, {{2, 10, 1, 5, 30, 1}, {2, 8, 2, 5, 20, 2}, {2, 6, 3, 5, 10, 3}}},
        {"licensed", RankingFilter::kLicensed, 0, {{2, 10, 1, 5, 30, 1}, none, {2, 8, 2, 5, 20, 2}}},
        {"unlicensed", RankingFilter::kUnlicensed, 0, {none, {2, 10, 1, 5, 30, 1}, none}},
        {"level 2", RankingFilter::kLevel, 2, {none, {2, 10, 1, 5, 30, 1}, {2, 8, 2, 5, 20, 2}}},
        {"any level", RankingFilter::kLevel, 0, {{2, 10, 1, 5, 30, 1}, {2, 8, 2, 5, 20, 2}, {2, 6, 3, 5, 10, 3}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(table_->Build(Section(), c.filter, c.level));
        std::vector<TRow> rows;
        for (TQOR_UserAdds *driver : all)
            rows.push_back(RowOf(Section(), driver));
        EXPECT_EQ(rows, c.rows);
    }
}

// ---- Schemes missing or too short
// --------------------------------------------

TEST_F(RankingTableTest, MissingOrShortSchemesGiveNoRankPointsForThatPhaseOnly)
{
    // The qualifying phase has no scheme and the final scheme has 2 ranks for 3 drivers. A scheme
    // that is too short gives nothing even to the ranks it does cover, so the winner keeps just
    // the 4 attendance points. Both phases are reported, the missing scheme as kind 0 and the
    // short one as kind 1.
    std::vector<TQOR_UserAdds *> drivers = Finalists(3);
    for (TQOR_UserAdds *driver : drivers)
        QualyLaps(driver, {2});
    Qualifying(Section(), drivers);
    Finals(Section(), drivers);
    TQOR_CH_Scheme &scheme = Championship(Section());
    RankPointsOnly(Section(), 0, PointsScheme("Short final", {30, 20}));
    scheme.SetQualyAttendanceMode(2);
    scheme.SetQualyAttendancePoints(4);

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));

    EXPECT_EQ(RowOf(Section(), drivers[0]), (TRow{4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Posts(), (std::vector<std::string>{"0|Report Manager|<21011>",
                                                 "1|Report Manager|Short final: 3 ranks needed, 2 in the scheme"}));
}

// The final phase names no scheme, so Build tries to post a message and the post throws. Build
// catches this and answers false without emptying the list.
TEST_F(RankingTableTest, ExceptionAnswersFalseAndKeepsWhatWasAdded)
{
    std::vector<TQOR_UserAdds *> drivers = Finalists(2);
    for (TQOR_UserAdds *driver : drivers)
        QualyLaps(driver, {2});
    Qualifying(Section(), drivers);
    Finals(Section(), drivers);
    RankPointsOnly(Section(), PointsScheme("Q", {10, 8}), 0);
    ranking_.failPosts = true;

    EXPECT_FALSE(table_->Build(Section(), RankingFilter::kAll, 0));

    // The qualifying points were given before the final scheme was missed.
    EXPECT_EQ(RowOf(Section(), drivers[0]), (TRow{0, 10, 1, 0, 0, 0}));
    EXPECT_EQ(RowOf(Section(), drivers[1]), (TRow{0, 8, 2, 0, 0, 0}));
}

// Two heats at 40000 would be 80000, so attendance stops at 65535. That uses up the whole total:
// the 100 qualifying and 70000 final points add 0, but rank 1 is still recorded in both phases.
TEST_F(RankingTableTest, PointsStopAtTheLargest16BitTotal)
{
    TQOR_UserAdds *driver = Driver();
    QualyLaps(driver, {1, 1});
    FinalLaps(driver, kFinalA, {3});
    Qualifying(Section(), {driver});
    Finals(Section(), {driver});
    TQOR_CH_Scheme &scheme = Championship(Section());
    RankPointsOnly(Section(), PointsScheme("Q", {100}), PointsScheme("F", {70000}));
    scheme.SetQualyAttendanceMode(1);
    scheme.SetQualyAttendancePoints(40000);

    ASSERT_TRUE(table_->Build(Section(), RankingFilter::kAll, 0));

    EXPECT_EQ(RowOf(Section(), driver), (TRow{65535, 0, 1, 0, 0, 1}));
    EXPECT_EQ(EntryOf(Section(), driver)->GetTotalPoints(), 65535);
}

// ---- Top and Plus sections
// -----------------------------------------------------

TEST_F(RankingTableTest, PlusSectionRunOnItsOwnRanksFromTheTopCountOn)
{
    // The Top section takes ranks 1 to 10, so the first Plus driver has rank 11. The schemes give
    // 50 - 10 = 40 and 100 - 10 = 90 points there, and one less each for rank 12.
    Rule().SetType(RuleType::kTopPlus);
    Rule().SetTopPilotCount(10);
    Rule().SetQualyMode(RulePhaseMode::kSeparately);
    Rule().SetFinalMode(RulePhaseMode::kSeparately);
    Rule().SetRankingListMode(2);
    TQOR_Section &plus = Derived(SectionKind::kPlus);
    std::vector<TQOR_UserAdds *> drivers = Finalists(2);
    // With qualifying run separately, the drivers of a derived section come from its groups; being
    // in the classification lists would not make them eligible.
    Group(*plus.GetGroupManager(TGroupType::gtQualy), TGroupType::gtQualy, drivers);
    Qualifying(plus, drivers);
    Finals(plus, drivers);
    RankPointsOnly(plus, CountingDown("Q", 12, 50), CountingDown("F", 12, 100));

    ASSERT_TRUE(table_->Build(plus, RankingFilter::kAll, 0));

    EXPECT_EQ(RowOf(plus, drivers[0]), (TRow{0, 40, 11, 0, 90, 11}));
    EXPECT_EQ(RowOf(plus, drivers[1]), (TRow{0, 39, 12, 0, 89, 12}));
    EXPECT_EQ(Section().GetRankingList().Count(), 0);
    EXPECT_TRUE(Posts().empty());

    // A scheme long enough for the list but not for the ranks behind the
    // Top drivers warns instead of giving nothing to the last ones.
    Championship(plus).SetFinalPointsSchemeId(CountingDown("F short", 11, 100));
    ASSERT_TRUE(table_->Build(plus, RankingFilter::kAll, 0));
    EXPECT_EQ(RowOf(plus, drivers[0]).finalPoints, 0);
    // Two drivers behind ten Top places need 12 ranks, so the check goes by the last rank and not
    // by the length of the list.
    EXPECT_EQ(Posts(), (std::vector<std::string>{"1|Report Manager|F short: 12 ranks needed, 11 in the scheme"}));
}

// The parent's final order is cut after the Top count of 2: the first two drivers go to Top, the
// other two to Plus. Ranks start at 1 in both, also in qualifying, where the parent's list is read
// leaving out drivers of the other section. Thus drivers[1], last in the parent's qualifying, is
// second in Top and gets 8 points.
TEST_F(RankingTableTest, TopAndPlusRunTogetherShareTheParentsFinalClassification)
{
    Rule().SetType(RuleType::kTopPlus);
    Rule().SetTopPilotCount(2);
    Rule().SetQualyMode(RulePhaseMode::kTogether);
    Rule().SetFinalMode(RulePhaseMode::kTogether);
    Rule().SetRankingListMode(1);
    TQOR_Section &top = Derived(SectionKind::kTop);
    TQOR_Section &plus = Derived(SectionKind::kPlus);
    std::vector<TQOR_UserAdds *> drivers = Finalists(4);
    Qualifying(Section(), {drivers[2], drivers[0], drivers[3], drivers[1]});
    Finals(Section(), drivers);
    // The parent's scheme counts; the derived sections' own would give
    // nothing.
    RankPointsOnly(Section(), PointsScheme("Q", {10, 8, 6, 4}), PointsScheme("F", {30, 20, 10, 5}));

    ASSERT_TRUE(table_->Build(top, RankingFilter::kAll, 0));
    ASSERT_TRUE(table_->Build(plus, RankingFilter::kAll, 0));

    EXPECT_EQ(Order(top), (std::vector<const TQOR_UserAdds *>{drivers[0], drivers[1]}));
    EXPECT_EQ(RowOf(top, drivers[0]), (TRow{0, 10, 1, 0, 30, 1}));
    EXPECT_EQ(RowOf(top, drivers[1]), (TRow{0, 8, 2, 0, 20, 2}));
    EXPECT_EQ(Order(plus), (std::vector<const TQOR_UserAdds *>{drivers[2], drivers[3]}));
    EXPECT_EQ(RowOf(plus, drivers[2]), (TRow{0, 10, 1, 0, 30, 1}));
    EXPECT_EQ(RowOf(plus, drivers[3]), (TRow{0, 8, 2, 0, 20, 2}));

    // Separate ranking lists take each section's own scheme.
    Rule().SetRankingListMode(2);
    // Flat values that differ from the parent's schemes show whose scheme was used: drivers[1]
    // keeps rank 2 in both phases but now gets 7 and 1 points.
    RankPointsOnly(top, PointsScheme("Top Q", {7, 7, 7, 7}), PointsScheme("Top F", {1, 1, 1, 1}));
    ASSERT_TRUE(table_->Build(top, RankingFilter::kAll, 0));
    EXPECT_EQ(RowOf(top, drivers[1]), (TRow{0, 7, 2, 0, 1, 2}));
    // Any other mode names no scheme.
    Rule().SetRankingListMode(0);
    ASSERT_TRUE(table_->Build(top, RankingFilter::kAll, 0));
    EXPECT_EQ(top.GetRankingList().Count(), 0);
}

// The final groups are used as long as there are no qualifying groups, and dropped once there are
// some. The drivers then come in group order, and drivers[2], who is in both groups, is taken
// once. Each call replaces the drivers gathered before.
TEST_F(RankingTableTest, DerivedSectionTakesItsQualifyingOrElseItsFinalGroups)
{
    Rule().SetType(RuleType::kTopPlus);
    Rule().SetQualyMode(RulePhaseMode::kSeparately);
    Rule().SetFinalMode(RulePhaseMode::kTogether);
    TQOR_Section &top = Derived(SectionKind::kTop);
    std::vector<TQOR_UserAdds *> drivers = Drivers(4);

    Group(top.GetFinalManager(), TGroupType::gtFinal, {drivers[3], drivers[0]});
    table_->CollectEligible(top);
    EXPECT_EQ(table_->GetEligible(), (std::vector<TQOR_UserAdds *>{drivers[3], drivers[0]}));

    Group(*top.GetGroupManager(TGroupType::gtQualy), TGroupType::gtQualy, {drivers[1], drivers[2]});
    Group(*top.GetGroupManager(TGroupType::gtQualy), TGroupType::gtQualy, {drivers[2], drivers[0]});
    table_->CollectEligible(top);
    EXPECT_EQ(table_->GetEligible(), (std::vector<TQOR_UserAdds *>{drivers[1], drivers[2], drivers[0]}));

    // An ordinary section: its participants.
    table_->CollectEligible(Section());
    EXPECT_EQ(table_->GetEligible(), drivers);
}

// Reset picks the section that receives the entries, and the add steps write there whichever
// section they read from. The lists of Top and Plus therefore stay empty.
TEST_F(RankingTableTest, SingleStepsGatherTopAndPlusIntoTheSectionTaken)
{
    Rule().SetType(RuleType::kTopPlus);
    Rule().SetTopPilotCount(3);
    Rule().SetQualyMode(RulePhaseMode::kSeparately);
    Rule().SetFinalMode(RulePhaseMode::kSeparately);
    TQOR_Section &top = Derived(SectionKind::kTop);
    TQOR_Section &plus = Derived(SectionKind::kPlus);
    std::vector<TQOR_UserAdds *> drivers = Drivers(2);
    Group(*top.GetGroupManager(TGroupType::gtQualy), TGroupType::gtQualy, {drivers[0]});
    Group(*plus.GetGroupManager(TGroupType::gtQualy), TGroupType::gtQualy, {drivers[1]});
    Qualifying(top, {drivers[0]});
    Qualifying(plus, {drivers[1]});
    RankPointsOnly(top, CountingDown("Top", 5, 20), 0);
    RankPointsOnly(plus, CountingDown("Plus", 5, 20), 0);
    // An entry left from before, so that the count of 0 after Reset proves the list was emptied.
    Section().GetRankingList().Add(std::make_unique<TQOR_Ranking>(*engine_));

    table_->Reset(Section());
    EXPECT_EQ(Section().GetRankingList().Count(), 0);
    table_->AddQualyPointsOf(top, 0);
    // The second argument is the number of ranks ahead of this section: with 3, the only Plus
    // driver has rank 4 and gets 20 - 3 = 17 points.
    table_->AddQualyPointsOf(plus, 3);
    table_->Sort();

    EXPECT_EQ(Order(Section()), (std::vector<const TQOR_UserAdds *>{drivers[0], drivers[1]}));
    EXPECT_EQ(RowOf(Section(), drivers[0]), (TRow{0, 20, 1, 0, 0, 0}));
    EXPECT_EQ(RowOf(Section(), drivers[1]), (TRow{0, 17, 4, 0, 0, 0}));
    EXPECT_EQ(top.GetRankingList().Count(), 0);
    EXPECT_EQ(plus.GetRankingList().Count(), 0);

    // From a source section into another: the parent's list, the member's
    // scheme and drivers.
    Qualifying(Section(), {drivers[1], drivers[0]});
    table_->Reset(plus);
    // drivers[0] is in the parent's list too but not in a Plus group, so no entry is made for it.
    // drivers[1] has rank 1 and gets 20 points from the scheme of Plus.
    table_->AddQualyPoints(&Section(), plus, 0);
    EXPECT_EQ(Order(plus), (std::vector<const TQOR_UserAdds *>{drivers[1]}));
    EXPECT_EQ(RowOf(plus, drivers[1]).qualyPoints, 20);
}

} // namespace
