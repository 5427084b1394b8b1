/*
 * Exercises single laps and lap lists: which lap counts as best, sums and averages, sort orders,
 * and the way laps are stored, loaded and copied. The fixture wires a scheme to a track and builds
 * lists in memory from short lap descriptions, while the storage tests write rows through the
 * engine and read them back with Load or column by column. Several list calls change the list they
 * are asked on, by sorting it or by freeing invalid laps, so tests either build a fresh list per
 * question or ask in a deliberate order. The lock time comes from the fake race services, which
 * the fixture installs for the length of a test.
 */
#include "model/Lap.h"

#include "database/BaseObject.h"
#include "model/PhaseSchemes.h"
#include "model/Track.h"
#include "common/Clock.h"
#include "common/NeighbourSort.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

// One lap of a list under test: its time, whether it is valid, and its key
// (0: its position + 1).
struct TLapSpec {
    // Milliseconds, like the lock time the laps are compared with.
    uint32_t time;
    bool valid = true;
    uint32_t key = 0;
};
// Lets the tables write an invalid lap as Invalid(12000) beside valid ones written as {12000}.
constexpr TLapSpec Invalid(uint32_t time, uint32_t key = 0)
{
    return {time, false, key};
}

using TKeys = std::vector<uint32_t>;

// Holds the objects a lap list depends on. The lists receive the track, and the track the scheme,
// as raw pointers, so a list made by List must not outlive the fixture's members.
class LapTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the scheme and the track below are built on engine_.
        TEngineFixture::SetUp();
        // The default for the tests here; one that needs another lock time sets it on services_
        // before it asks the list.
        services_.lockTime = 10000;
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
    }

    // A list of the laps in the order given, lap numbers counted over the
    // valid laps in that order; with skip, group start on a track whose
    // first qualifying lap does not count.
    std::unique_ptr<TQOR_LapList> List(const std::vector<TLapSpec> &laps, bool skip = false)
    {
        auto list = std::make_unique<TQOR_LapList>(*engine_);
        // Invalid laps get number 0 and use up none: valid, invalid, valid becomes 1, 0, 2.
        int32_t number = 0;
        uint32_t position = 0;
        for (const TLapSpec &spec : laps) {
            auto lap = std::make_unique<TQOR_Lap>(*engine_);
            // The position advances for laps with a key of their own too, here or two lines below.
            // Three laps of which the second has key 9 therefore get the keys 1, 9 and 3.
            lap->SetKey(spec.key != 0 ? spec.key : ++position);
            if (spec.key != 0)
                ++position;
            lap->SetLapTime(spec.time);
            lap->SetValidLap(spec.valid ? 1 : 0);
            lap->SetLapNr(spec.valid ? ++number : 0);
            // The list takes ownership, so lap is empty afterwards. Add also keeps the shortest
            // and longest time, which is why the fields are set before it.
            list->Add(std::move(lap));
        }
        // With this flag true and a qualifying race type, the start mode alone decides about the
        // first lap: mode 1 gives a skip count of 1, mode 0 gives 0.
        scheme_->SetCountFirstLapQT(true);
        list->SetTrack(track_.get());
        list->SetRaceType(TGroupType::gtQualy);
        list->SetStartMode(skip ? 1 : 0);
        return list;
    }

    // The keys in the list's current order, so one comparison shows both which laps are left and
    // how they are sorted.
    static TKeys Keys(const TQOR_LapList &list)
    {
        TKeys keys;
        for (int i = 0; i < list.Count(); ++i)
            keys.push_back(list[i]->GetKey());
        return keys;
    }

    // Marked laps come out in list order, not in order of time. After marking with an ascending
    // key sort, the expected keys are therefore ascending.
    static TKeys MarkedKeys(const TQOR_LapList &list)
    {
        TKeys keys;
        for (int i = 0; i < list.Count(); ++i) {
            if (list[i]->IsBestLap())
                keys.push_back(list[i]->GetKey());
        }
        return keys;
    }

    // Counts the rows of the whole table, whatever their group, pilot or heat.
    int StoredLapCount()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM laps"));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }

    // A pilot row of the registration, as the groups store them.
    uint32_t StorePilotRow(uint32_t registrationKey)
    {
        TQueryGuard query(*engine_);
        // The registration key goes into pilot_id, while the new row gets a key of its own. Laps
        // refer to that row key, and a loaded list finds the registration through it.
        query->SetSQL(QStringLiteral("INSERT INTO pilot (group_id, pilot_id) VALUES (5, ?1)"));
        query->Params().BindInt(1, registrationKey);
        query->ExecSQL();
        // SQLite reports the last insert of the connection, so this has to be read before anything
        // else is inserted.
        return static_cast<uint32_t>(Db().LastInsertRowId());
    }

    uint32_t StoreLap(uint32_t group, uint32_t pilot, uint32_t heat, bool training, bool valid, uint32_t time)
    {
        return StoreLapRow(*engine_, group, pilot, heat, training, valid, time);
    }

    // A value of its own in every stored field but state and track condition.
    static void FillEveryField(TQOR_Lap &lap, uint32_t group, uint32_t pilot, uint32_t heat)
    {
        // The values differ from field to field so that two mixed-up columns show. The training
        // flag is left to the caller too: the round trip loads the lap as a non-training one, and
        // the clone test sets the flag itself.
        lap.SetGroupId(group);
        lap.SetPilotId(pilot);
        lap.SetHeatNr(heat);
        lap.SetLapPosition(3);
        lap.SetLapNr(9);
        lap.SetSeqNr(41);
        lap.SetTxNr(QStringLiteral("1234567"));
        lap.SetCarId(6);
        // Needs more than 32 bits, so a narrowing on the way to the database or back would change
        // it.
        lap.SetDecoderTime(1700000000123456LL);
        lap.SetReceivingTime(QDateTime(QDate(2026, 6, 1), QTime(14, 3, 9, 250)));
        lap.SetLapTimeAbs(65432);
        lap.SetLapTime(21345);
        // Negative here and for the battery loop below, which shows that the sign survives.
        lap.SetHitNr(-1);
        lap.SetStrengthNr(120);
        lap.SetBatteryLoop(-7);
        lap.SetVoltage(42);
        lap.SetTemperatur(75);
        lap.SetAMBIDSource(4);
        lap.SetValidLap(1);
        lap.SetManualLap(true);
        lap.SetHistory(0x21);
    }

    // Leaves out the key, the state and the track condition, because loading and cloning treat
    // these differently: a loaded lap has the track condition but state 0, a clone has the state
    // but track condition 0. The callers check them on their own. EXPECT rather than ASSERT lets
    // one run report every field that differs.
    static void ExpectSameFields(const TQOR_Lap &actual, const TQOR_Lap &expected)
    {
        EXPECT_EQ(actual.GetGroupId(), expected.GetGroupId());
        EXPECT_EQ(actual.GetPilotId(), expected.GetPilotId());
        EXPECT_EQ(actual.GetHeatNr(), expected.GetHeatNr());
        EXPECT_EQ(actual.IsTraining(), expected.IsTraining());
        EXPECT_EQ(actual.GetLapPosition(), expected.GetLapPosition());
        EXPECT_EQ(actual.GetLapNr(), expected.GetLapNr());
        EXPECT_EQ(actual.GetSeqNr(), expected.GetSeqNr());
        EXPECT_EQ(actual.GetTxNr(), expected.GetTxNr());
        EXPECT_EQ(actual.GetCarId(), expected.GetCarId());
        EXPECT_EQ(actual.GetDecoderTime(), expected.GetDecoderTime());
        EXPECT_EQ(actual.GetReceivingTime(), expected.GetReceivingTime());
        EXPECT_EQ(actual.GetLapTimeAbs(), expected.GetLapTimeAbs());
        EXPECT_EQ(actual.GetLapTime(), expected.GetLapTime());
        EXPECT_EQ(actual.GetHitNr(), expected.GetHitNr());
        EXPECT_EQ(actual.GetStrengthNr(), expected.GetStrengthNr());
        EXPECT_EQ(actual.GetBatteryLoop(), expected.GetBatteryLoop());
        EXPECT_EQ(actual.GetVoltage(), expected.GetVoltage());
        EXPECT_EQ(actual.GetTemperatur(), expected.GetTemperatur());
        EXPECT_EQ(actual.GetAMBIDSource(), expected.GetAMBIDSource());
        EXPECT_EQ(actual.GetValidLap(), expected.GetValidLap());
        EXPECT_EQ(actual.IsManualLap(), expected.IsManualLap());
        EXPECT_EQ(actual.GetHistory(), expected.GetHistory());
    }

    // Must stay declared before scope_. Members are built in this order and destroyed in reverse,
    // so the services exist as long as the scope refers to them.
    TFakeRaceServices services_;
    TRaceServicesScope scope_{services_};
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
};

// ---- The first-lap rule ------------------------------------------------------------

TEST_F(LapTest, TheFirstLapIsSkippedOnlyUnderGroupStartWhenTheTrackSchemeSaysSoForTheRaceType)
{
    struct Case {
        uint8_t startMode;
        bool withTrack;
        bool withScheme;
        bool firstLapQT;
        bool firstLapF;
        TGroupType raceType;
        int skip;
    };
    // Practice, training and qualifying follow the QT flag, finals follow the F flag, and an
    // online race skips nothing even with both set. Start modes 0 and 2 give 0 whatever the flags
    // say, and so does a missing track or scheme.
    const Case cases[] = {
        {1, true, true, true, false, TGroupType::gtPractice, 1},
        {1, true, true, true, false, TGroupType::gtTraining, 1},
        {1, true, true, true, false, TGroupType::gtQualy, 1},
        {1, true, true, true, false, TGroupType::gtFinal, 0},
        {1, true, true, false, true, TGroupType::gtFinal, 1},
        {1, true, true, false, true, TGroupType::gtQualy, 0},
        {1, true, true, true, true, TGroupType::gtOnline, 0},
        {0, true, true, true, true, TGroupType::gtQualy, 0},
        {2, true, true, true, true, TGroupType::gtFinal, 0},
        {1, true, false, true, true, TGroupType::gtQualy, 0},
        {1, false, false, true, true, TGroupType::gtQualy, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "start mode " << int(c.startMode) << ", race type " << int(c.raceType)
                                        << ", QT " << c.firstLapQT << ", F " << c.firstLapF << ", track "
                                        << c.withTrack << ", scheme " << c.withScheme);
        // Scheme and track are local to the case, because the table also needs a track without a
        // scheme. The list is declared last and so goes first.
        TQOR_G_Scheme scheme(*engine_);
        scheme.SetCountFirstLapQT(c.firstLapQT);
        scheme.SetCountFirstLapF(c.firstLapF);
        TQOR_Track track(*engine_);
        track.SetGScheme(c.withScheme ? &scheme : nullptr);
        TQOR_LapList list(*engine_);
        list.SetTrack(c.withTrack ? &track : nullptr);
        list.SetStartMode(c.startMode);
        list.SetRaceType(c.raceType);
        EXPECT_EQ(list.GetSkipCount(), c.skip);
    }
}

// ---- Best lap -------------------------------------------------------------------------

TEST_F(LapTest, BestLapHonoursLockTimeSkipAndValidity)
{
    struct Case {
        const char *name;
        std::vector<TLapSpec> laps;
        bool skip;
        uint16_t lockTime;
        uint32_t best;     // GetBestLapTime
        TKeys marked;      // MarkBestLap
    };
    // Two results stand for "no best lap": 0 when the list has no valid lap, kNoQualifyingLap when
    // it has valid laps but none qualifies. At the lock time itself the two calls differ: with a
    // lock time of 10000, a lap of 10000 can be marked, while GetBestLapTime wants more than that
    // and returns 11000.
    const Case cases[] = {
        {"no laps", {}, false, 10000, 0, {}},
        {"only invalid laps", {Invalid(12000), Invalid(13000)}, false, 10000, 0, {}},
        {"all below the lock time", {{9000}, {9999}}, false, 10000, TQOR_LapList::kNoQualifyingLap, {}},
        {"exactly the lock time: marked, not returned", {{12000}, {10000}, {11000}}, false, 10000, 11000, {2}},
        {"an invalid faster lap does not count", {{13000}, Invalid(11000), {12000}}, false, 10000, 12000, {3}},
        {"the fastest first lap counts without skip", {{11000}, {12000}, {13000}}, false, 10000, 11000, {1}},
        {"the fastest first lap is skipped", {{11000}, {12000}, {13000}}, true, 10000, 12000, {2}},
        {"only the first lap, skipped", {{11000}}, true, 10000, TQOR_LapList::kNoQualifyingLap, {}},
        {"the earliest of equal laps is marked", {{14000}, {12000}, {13000}, {12000}}, false, 10000, 12000, {2}},
        {"a lap of 0 ms is never marked", {{0}, {5000}}, false, 0, 5000, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each round, since the last row works with a lock time of 0 and the fixture
        // sets its default once per test.
        services_.lockTime = c.lockTime;
        auto list = List(c.laps, c.skip);
        EXPECT_EQ(list->GetBestLapTime(), c.best);
        // GetBestLapTime stores its result as the list's shortest time, so this must come after
        // it. For 11000, 12000 and 13000 with the first lap skipped, Add has left 11000, and the
        // call replaces it with 12000.
        EXPECT_EQ(list->GetShortestLapTime(), c.best);
        list->SetBestLapsMode(BestLapsMode::kSingle);
        list->MarkBestLaps(LapSort::kKeyAscending);
        EXPECT_EQ(MarkedKeys(*list), c.marked);
    }
}

TEST_F(LapTest, MarkingBestLapsReplacesEarlierMarksAndSortsByKeyOnlyWhenAsked)
{
    auto list = List({{15000, true, 3}, {12000, true, 1}, {13000, true, 2}});
    // A stale mark on the lap with key 3, the slowest. The next call must remove it as well as
    // mark key 1.
    list->Item(0)->SetBestLap(true);
    // Kind 0 leaves the order alone, so the keys stay 3, 1, 2 although the best lap stands in the
    // middle.
    list->MarkBestLaps(0);
    EXPECT_EQ(Keys(*list), (TKeys{3, 1, 2}));
    EXPECT_EQ(MarkedKeys(*list), (TKeys{1}));

    list->MarkBestLaps(LapSort::kKeyAscending);
    EXPECT_EQ(Keys(*list), (TKeys{1, 2, 3}));
    EXPECT_EQ(MarkedKeys(*list), (TKeys{1}));

    list->ClearBestMarks();
    EXPECT_TRUE(MarkedKeys(*list).empty());
}

// ---- Best N laps ----------------------------------------------------------------------

TEST_F(LapTest, BestNLapsSumAverageAndMarks)
{
    // Any two laps: 20000 + 21000 = 41000, laps 4 and 2. Two in a row: the windows are 51000,
    // 46000, 45000 and 42000, so laps 4 and 5 win.
    const std::vector<TLapSpec> five = {{30000}, {21000}, {25000}, {20000}, {22000}};
    // The first lap is the fastest, so leaving it out changes the result of both kinds. Two in a
    // row give 31000 with it and 46000 without it.
    const std::vector<TLapSpec> fastStart = {{15000}, {16000}, {30000}, {30000}};
    struct Case {
        const char *name;
        std::vector<TLapSpec> laps;
        uint8_t n;
        uint8_t kind;
        bool skip;
        uint32_t sum;
        uint32_t average;
        TKeys marked;
    };
    // Skipping means something different for each kind. For kAny the fastest lap drops out,
    // wherever it was driven: 118000 - 20000 = 98000 without lap 4. For kConsecutive it is the
    // first lap: 118000 - 30000 = 88000. The average divides by the laps really used, not by N, so
    // N = 7 over five laps gives 118000 / 5 = 23600. Invalid laps do not interrupt a run: laps 1
    // and 3 around an invalid one are consecutive.
    const Case cases[] = {
        {"any 2", five, 2, BestNKind::kAny, false, 41000, 20500, {2, 4}},
        {"any 2 without the fastest position", five, 2, BestNKind::kAny, true, 43000, 21500, {2, 5}},
        {"any 1 skipped", fastStart, 1, BestNKind::kAny, true, 16000, 16000, {2}},
        {"consecutive 2", five, 2, BestNKind::kConsecutive, false, 42000, 21000, {4, 5}},
        {"consecutive 2 from the first lap", fastStart, 2, BestNKind::kConsecutive, false, 31000, 15500, {1, 2}},
        {"consecutive 2 without the first lap", fastStart, 2, BestNKind::kConsecutive, true, 46000, 23000, {2, 3}},
        {"equal windows: the earliest wins", {{20000}, {20000}, {20000}}, 2, BestNKind::kConsecutive, false, 40000,
         20000, {1, 2}},
        {"N = 0, any", five, 0, BestNKind::kAny, false, 0, 0, {}},
        {"N = 0, consecutive", five, 0, BestNKind::kConsecutive, false, 0, 0, {}},
        {"any N above the laps", five, 7, BestNKind::kAny, false, 118000, 23600, {1, 2, 3, 4, 5}},
        {"any N above the laps, skipped", five, 7, BestNKind::kAny, true, 98000, 24500, {1, 2, 3, 5}},
        {"consecutive N = laps, skipped", five, 5, BestNKind::kConsecutive, true, 88000, 22000, {2, 3, 4, 5}},
        {"consecutive N = laps", five, 5, BestNKind::kConsecutive, false, 118000, 23600, {1, 2, 3, 4, 5}},
        {"one lap, skipped, any", {{20000}}, 3, BestNKind::kAny, true, 0, 0, {}},
        {"one lap, skipped, consecutive", {{20000}}, 3, BestNKind::kConsecutive, true, 0, 0, {}},
        {"one lap, N = 1, skipped", {{20000}}, 1, BestNKind::kConsecutive, true, 0, 0, {}},
        {"invalid laps never count, any", {{20000}, Invalid(10000), {25000}, {26000}}, 2, BestNKind::kAny, false,
         45000, 22500, {1, 3}},
        {"invalid laps never count, consecutive", {{20000}, Invalid(10000), {25000}, {26000}}, 2,
         BestNKind::kConsecutive, false, 45000, 22500, {1, 3}},
        {"no valid laps", {Invalid(20000), Invalid(21000)}, 1, BestNKind::kAny, false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new list for each question, because asking for the sum frees the invalid laps and
        // would alter what the next call sees.
        const auto prepare = [&] {
            auto list = List(c.laps, c.skip);
            list->SetBestLapsMode(BestLapsMode::kBestN);
            list->SetBestN(c.n);
            list->SetBestNKind(c.kind);
            return list;
        };
        auto marking = prepare();
        const int count = marking->Count();
        marking->MarkBestLaps(LapSort::kKeyAscending);
        EXPECT_EQ(MarkedKeys(*marking), c.marked);
        EXPECT_EQ(marking->Count(), count) << "marking frees nothing";

        // Sum and average each work on a list of their own, so the average is shown not to need an
        // earlier call for the sum. The temporary list lives until the end of the statement.
        EXPECT_EQ(prepare()->GetBestNLapsSum(), c.sum);
        EXPECT_EQ(prepare()->GetBestNLapsAverage(), c.average);
    }
}

TEST_F(LapTest, BestNSumFreesTheInvalidLapsOnlyInBestNMode)
{
    auto list = List({{20000}, Invalid(10000), {25000}, Invalid(9000)});
    list->SetBestN(2);
    // Without the best-N mode the sum is 0, although N is set and valid laps exist, and the list
    // keeps its four laps.
    EXPECT_EQ(list->GetBestNLapsSum(), 0u);
    EXPECT_EQ(list->Count(), 4);

    list->SetBestLapsMode(BestLapsMode::kBestN);
    EXPECT_EQ(list->GetBestNLapsSum(), 45000u);
    // The two invalid laps are destroyed, not just passed over. Pointers to them must not be used
    // after the sum was asked for in this mode.
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->CountValidLaps(), 2);
}

// ---- Medium time ------------------------------------------------------------------------

TEST_F(LapTest, MediumTimeAveragesShortRunsAndTakesTheBestFullWindowOfFourFromTheSecondEntry)
{
    struct Case {
        const char *name;
        std::vector<TLapSpec> laps;
        uint32_t medium;
    };
    // Below six laps the plain average is cut to whole milliseconds: 30004 / 3 gives 10001. From
    // six on, the best average of four laps counts, starting at the second entry: 20000 to 23000
    // average 21500, while the next window gives 24000. The 5000 of the first entry would have
    // given 17000 and must not enter. A window that finds fewer than four valid laps before the
    // end is dropped.
    const Case cases[] = {
        {"no laps", {}, 0},
        {"no valid laps", {Invalid(20000)}, 0},
        {"below six: the average of the valid laps", {{10000}, Invalid(1000), {10001}, {10003}}, 10001},
        {"five laps", {{1000}, {2000}, {3000}, {4000}, {5000}}, 3000},
        {"six: the first entry stays out", {{5000}, {20000}, {21000}, {22000}, {23000}, {30000}}, 21500},
        {"invalid laps inside a window are passed over",
         {{40000}, {20000}, Invalid(1000), {20000}, {20000}, {20000}, {50000}}, 20000},
        {"too few valid laps at the end make no window",
         {{30000}, {31000}, {32000}, {33000}, {34000}, {35000}, Invalid(1), Invalid(1), Invalid(1), Invalid(1)},
         32500},
        {"the best window may end at the last lap",
         {{20000}, {40000}, {40000}, {30000}, {30000}, {30000}, {30000}}, 30000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(List(c.laps)->GetMediumTime(), c.medium);
    }
}

// ---- Numbering, sorting, look-ups -----------------------------------------------------

TEST_F(LapTest, RenumberingCountsTheValidLapsFromTheOldestAndLeavesTheNewestFirst)
{
    auto list = List({{1, true, 3}, {1, true, 1}, Invalid(1, 4), {1, true, 2}, {1, true, 5}});
    // A number that no lap can end up with, so the result shows that every lap was rewritten, the
    // invalid one to 0.
    for (int i = 0; i < list->Count(); ++i)
        list->Item(i)->SetLapNr(99);
    list->RenumberValidLaps();
    EXPECT_EQ(Keys(*list), (TKeys{5, 4, 3, 2, 1}));
    std::vector<int32_t> numbers;
    for (int i = 0; i < list->Count(); ++i)
        numbers.push_back(list->Item(i)->GetLapNr());
    // In the order of the keys 5, 4, 3, 2, 1: counting runs from key 1 upwards and passes over the
    // invalid key 4, so key 5 gets number 4.
    EXPECT_EQ(numbers, (std::vector<int32_t>{4, 0, 3, 2, 1}));
}

TEST_F(LapTest, SortsOrderByKeyValidityAndLapTime)
{
    // key: time, validity
    const std::vector<TLapSpec> laps = {{20000, true, 4}, Invalid(5000, 2), {18000, true, 5},
                                                  {20000, true, 1}, Invalid(3000, 6),  {19000, true, 3}};
    struct Case {
        const char *name;
        bool (TQOR_LapList::*sort)();
        TKeys order;
    };
    // Among invalid laps the time plays no part: key 2 with 5000 stands before key 6 with 3000.
    // The two laps of 20000 fall back on the key, 1 before 4.
    const Case cases[] = {
        {"valid first, each part by key", &TQOR_LapList::SortValidFirst, {1, 3, 4, 5, 2, 6}},
        {"by lap time, equal times by key, invalid behind", &TQOR_LapList::SortByLapTime, {5, 3, 1, 4, 2, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each sort gets the unsorted laps again; otherwise it would start from the order the
        // previous one left.
        auto list = List(laps);
        EXPECT_TRUE(((*list).*c.sort)());
        EXPECT_EQ(Keys(*list), c.order);
    }
    struct KeyCase {
        int kind;
        TKeys order;
    };
    // Kind 0 is no error: it returns true and leaves the order as it was built.
    for (const KeyCase &c : {KeyCase{LapSort::kKeyAscending, {1, 2, 3, 4, 5, 6}},
                             KeyCase{LapSort::kKeyDescending, {6, 5, 4, 3, 2, 1}},
                             KeyCase{0, {4, 2, 5, 1, 6, 3}}}) {
        SCOPED_TRACE(c.kind);
        auto list = List(laps);
        EXPECT_TRUE(list->SortByKey(c.kind));
        EXPECT_EQ(Keys(*list), c.order);
    }
}

// The lap sorts take n log n steps; they must still reach exactly the order
// that passes of neighbour swaps reach, ties and invalid laps included.
TEST_F(LapTest, SortByLapTimeReachesTheOrderOfNeighbourSwaps)
{
    // A fixed seed makes the generator give the same numbers in each run, so a failing round can
    // be repeated.
    std::mt19937 random(20261212);
    for (int round = 0; round < 50; ++round) {
        std::vector<TLapSpec> laps;
        std::vector<uint32_t> keys(40);
        // Distinct keys from 1 to 40. As the key breaks the last tie, there is exactly one right
        // order to compare with.
        std::iota(keys.begin(), keys.end(), 1u);
        std::shuffle(keys.begin(), keys.end(), random);
        // Four possible times for 40 laps force many ties, and about one lap in five is invalid.
        for (const uint32_t key : keys)
            laps.push_back({20000 + 100 * uint32_t(random() % 4), random() % 5 != 0, key});

        std::vector<TLapSpec> expected = laps;
        // The least important criterion is sorted first. Each later pass swaps neighbours on a
        // strict comparison and so keeps the earlier order among equals: by key, then valid before
        // invalid, then by time.
        NeighbourSwapSort(expected, [](const TLapSpec &a, const TLapSpec &b) { return a.key > b.key; });
        NeighbourSwapSort(expected, [](const TLapSpec &a, const TLapSpec &b) { return !a.valid && b.valid; });
        // Compares two valid laps only, so the invalid ones stay behind in key order whatever
        // their times are.
        NeighbourSwapSort(expected,
                          [](const TLapSpec &a, const TLapSpec &b) { return a.valid && b.valid && a.time > b.time; });
        TKeys order;
        for (const TLapSpec &lap : expected)
            order.push_back(lap.key);

        auto list = List(laps);
        // ASSERT stops at the first round that differs, and the message below names that round.
        ASSERT_TRUE(list->SortByLapTime());
        ASSERT_EQ(Keys(*list), order) << "round " << round;
    }
}

TEST_F(LapTest, LookUpsFindTheNewerAndTheLatestValidLap)
{
    auto list = List({{21000, true, 2}, Invalid(9000, 4), {22000, true, 1}, {23000, true, 3}});
    // Ties the absolute time to the key, so 3000 further down can only come from the lap with key
    // 3.
    for (int i = 0; i < list->Count(); ++i)
        list->Item(i)->SetLapTimeAbs(list->Item(i)->GetKey() * 1000);
    // Taken by position while the order is still the built one: positions 2, 3 and 1 hold the keys
    // 1, 3 and 4. The look-ups below reorder the list, after which these positions mean other
    // laps, but the pointers still lead to the same ones.
    TQOR_Lap *first = list->Item(2);
    TQOR_Lap *third = list->Item(3);
    TQOR_Lap *fourth = list->Item(1);

    // The current order, before anything sorts.
    EXPECT_EQ(list->GetFirst()->GetKey(), 2u);
    EXPECT_EQ(list->GetLast()->GetKey(), 3u);
    EXPECT_EQ(list->GetLastValid()->GetKey(), 3u);
    // The list has four laps, so 4 is the first index past the end; it gives a null pointer.
    EXPECT_EQ(list->GetItem(4), nullptr);

    // Following means the next higher key, not the next place: behind key 1 stands key 3, but the
    // answer is key 2. Validity does not matter, as key 3 is followed by the invalid key 4.
    EXPECT_EQ(list->GetFollowingLap(first)->GetKey(), 2u);
    EXPECT_EQ(list->GetFollowingLap(third), fourth);
    EXPECT_EQ(list->GetFollowingLap(fourth), nullptr);
    // A lap that is not in the list has no follower, which gives the same null pointer as the
    // newest lap.
    TQOR_Lap stranger(*engine_);
    EXPECT_EQ(list->GetFollowingLap(&stranger), nullptr);

    EXPECT_EQ(list->GetLatestValidLap(), third);
    EXPECT_EQ(list->GetLatestValidLapTime(), 23000u);
    EXPECT_EQ(list->GetLastValidLapAbsTime(), 3000u);
    // The look-ups above have left the list sorted with the newest lap first. A caller that needs
    // its own order has to sort again.
    EXPECT_EQ(Keys(*list), (TKeys{4, 3, 2, 1}));

    // With invalid laps alone the pointers are null and the times 0, so a caller cannot tell from
    // a time of 0 whether a lap was found.
    auto none = List({Invalid(20000)});
    EXPECT_EQ(none->GetLatestValidLap(), nullptr);
    EXPECT_EQ(none->GetLatestValidLapTime(), 0u);
    EXPECT_EQ(none->GetLastValidLapAbsTime(), 0u);
    EXPECT_EQ(none->GetLastValid(), nullptr);
}

TEST_F(LapTest, DeletingInvalidLapsKeepsTheFirstEntryOnlyInMode1)
{
    struct Case {
        int mode;
        TKeys left;
    };
    for (const Case &c : {Case{0, {2, 4}}, Case{1, {1, 2, 4}}}) {
        SCOPED_TRACE(c.mode);
        // The numbers are times; the keys come from the positions and happen to be equal. The laps
        // 1, 3 and 5 are invalid, and mode 1 spares lap 1 because it stands first.
        auto list = List({Invalid(1), {2}, Invalid(3), {4}, Invalid(5)});
        list->DeleteInvalidLaps(c.mode);
        EXPECT_EQ(Keys(*list), c.left);
    }
}

TEST_F(LapTest, AddKeepsTheShortestAndLongestLapTimeUntilInitTable)
{
    auto list = List({{21000}, {19000}, Invalid(30000), {20000}});
    EXPECT_EQ(list->GetShortestLapTime(), 19000u);
    // The longest time comes from the invalid lap, so Add does not look at validity for this
    // figure.
    EXPECT_EQ(list->GetLongestLapTime(), 30000u);
    // Resets the two figures but keeps the laps: after one of the four is removed below, three are
    // left. The shortest time starts very high so that the next lap can undercut it.
    list->InitTable();
    EXPECT_EQ(list->GetShortestLapTime(), 100000000u);
    EXPECT_EQ(list->GetLongestLapTime(), 0u);

    // Remove hands the lap back without destroying it, so the test has to delete it. A second
    // Remove no longer finds it and returns false.
    TQOR_Lap *lap = list->Item(1);
    EXPECT_TRUE(list->Remove(lap));
    EXPECT_FALSE(list->Remove(lap));
    EXPECT_EQ(list->Count(), 3);
    delete lap;
}

// ---- Storing and loading ----------------------------------------------------------------

TEST_F(LapTest, EveryStoredFieldRoundTripsAndALoadedLapHasState0)
{
    const uint32_t pilotRow = StorePilotRow(77);
    TQOR_Lap lap(*engine_);
    FillEveryField(lap, 5, pilotRow, 2);
    // A state other than 0, so that the check on the loaded lap means something. It is stored as
    // 4, the state plus one, but Load does not bring it back.
    lap.SetState(LapState::kLock);
    lap.SetTrackCondition(1);
    const uint32_t key = lap.Insert();
    ASSERT_GT(key, 0u);
    EXPECT_EQ(lap.GetKey(), key);
    EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("lap_classify")), QStringLiteral("4"));
    EXPECT_TRUE(AuditLines().isEmpty());

    TQOR_LapList list(*engine_);
    // ASSERT, because the next line reads the first lap and an empty list has none.
    ASSERT_EQ(list.Load(track_.get(), 1, true, false, pilotRow, 2, 5, TGroupType::gtFinal), 1);
    const TQOR_Lap &loaded = *list[0];
    ExpectSameFields(loaded, lap);
    EXPECT_EQ(loaded.GetTrackCondition(), 1);
    EXPECT_EQ(loaded.GetState(), LapState::kStart);

    // The list keeps what it was loaded for.
    EXPECT_EQ(list.GetRegistrationKey(), 77u);
    EXPECT_EQ(list.GetPilotKey(), pilotRow);
    EXPECT_EQ(list.GetTrack(), track_.get());
    EXPECT_EQ(list.GetStartMode(), 1);
    EXPECT_EQ(list.GetRaceType(), TGroupType::gtFinal);
    EXPECT_EQ(list.GetCurrentLap(), list[0]);
    EXPECT_EQ(list.GetShortestLapTime(), 21345u);
    list.DeleteAt(0);
    // Deleting the current lap clears the pointer to it, so it does not refer to a destroyed lap.
    EXPECT_EQ(list.GetCurrentLap(), nullptr);

    // A decoder time that is no number loads as 0.
    Db().Exec(QStringLiteral("UPDATE laps SET decoder_time = 'n/a'"));
    ASSERT_EQ(list.Load(track_.get(), 1, true, false, pilotRow, 2, 5, TGroupType::gtFinal), 1);
    EXPECT_EQ(list[0]->GetDecoderTime(), 0);
}

TEST_F(LapTest, TheClassificationColumnHoldsStatePlusOneAndStaysEmptyBeyondDelete)
{
    struct Case {
        uint8_t state;
        const char *stored;
    };
    // States 0 to 4 are stored as 1 to 5. Both 5, the first value beyond kDelete, and 255, the
    // largest of the type, leave the column empty.
    for (const Case &c : {Case{LapState::kStart, "1"}, Case{LapState::kInterrupt, "2"}, Case{LapState::kDelete, "5"},
                          Case{5, ""}, Case{255, ""}}) {
        SCOPED_TRACE(int(c.state));
        TQOR_Lap lap(*engine_);
        lap.SetState(c.state);
        const uint32_t key = lap.Insert();
        EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("lap_classify")), QString::fromLatin1(c.stored));
        // Update writes the column again, so a row whose classification was empty gets one: state
        // 2 is stored as 3.
        lap.SetState(LapState::kNewStart);
        ASSERT_TRUE(lap.Update());
        EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("lap_classify")), QStringLiteral("3"));
    }
}

TEST_F(LapTest, UpdateDeleteAndPositionTouchOnlyStoredLaps)
{
    TQOR_Lap lap(*engine_);
    lap.SetLapTime(20000);
    lap.SetHistoryFlag(1, LapHistory::kTimeChanged);
    // Without a key there is no row to change, so both calls return false even though the lap has
    // changes pending.
    EXPECT_FALSE(lap.Update());
    EXPECT_FALSE(lap.Delete());
    lap.SetLapPosition(4);
    EXPECT_EQ(lap.GetLapPosition(), 4u);
    EXPECT_EQ(StoredLapCount(), 0);

    const uint32_t key = lap.Insert();
    // A second row that must keep its values, which shows that the statements address a single
    // key.
    const uint32_t other = StoreLap(1, 1, 1, false, true, 30000);
    lap.SetLapTime(19000);
    ASSERT_TRUE(lap.IsChanged());
    ASSERT_TRUE(lap.Update());
    EXPECT_FALSE(lap.IsChanged());
    EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("l_time")), QStringLiteral("19000"));
    EXPECT_EQ(Stored(QStringLiteral("laps"), other, QStringLiteral("l_time")), QStringLiteral("30000"));

    // For a stored lap this setter writes the column at once, without Update. Before the insert it
    // changed just the object.
    lap.SetLapPosition(7);
    EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("lap_position")), QStringLiteral("7"));
    EXPECT_EQ(Stored(QStringLiteral("laps"), other, QStringLiteral("lap_position")), QStringLiteral("0"));

    ASSERT_TRUE(lap.Delete());
    EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("l_time")), QStringLiteral("<no row>"));
    EXPECT_EQ(StoredLapCount(), 1);
    // A row no longer there: nothing changes, the changed flag stays.
    lap.SetChanged(true);
    EXPECT_FALSE(lap.Update());
    EXPECT_TRUE(lap.IsChanged());
    EXPECT_FALSE(lap.Delete());
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(LapTest, LoadSelectsTheHeatOfThePilotJoiningThePilotRowUnlessTheKeyIsAPlaceholder)
{
    const uint32_t pilotRow = StorePilotRow(77);
    const uint32_t placeholder = TQOR_LapList::kPlaceholderPilotKey;
    // The boundary: from kPlaceholderPilotKey on no pilot row is needed, one below it is. As that
    // row is missing, nothing loads and the registration key is 0, although laps with this pilot
    // key are stored.
    const uint32_t lastRowKey = TQOR_LapList::kPlaceholderPilotKey - 1; // a pilot row key, none stored
    for (uint32_t pilot : {pilotRow, placeholder, lastRowKey}) {
        StoreLap(5, pilot, 2, false, true, 21000);
        StoreLap(5, pilot, 2, false, false, 9000);
        StoreLap(5, pilot, 2, false, true, 22000);
        // Not of this heat: another group, heat, pilot or the warm-up.
        StoreLap(6, pilot, 2, false, true, 1);
        StoreLap(5, pilot, 3, false, true, 1);
        StoreLap(5, 424242, 2, false, true, 1);
        StoreLap(5, pilot, 2, true, true, 1);
    }
    struct Case {
        const char *name;
        uint32_t pilot;
        bool validOnly;
        std::vector<uint32_t> times;
        uint32_t registration;
    };
    const Case cases[] = {
        {"pilot row, all laps", pilotRow, false, {21000, 9000, 22000}, 77},
        {"pilot row, valid laps", pilotRow, true, {21000, 22000}, 77},
        {"placeholder, all laps", placeholder, false, {21000, 9000, 22000}, placeholder},
        {"placeholder, valid laps", placeholder, true, {21000, 22000}, placeholder},
        {"below the placeholders the pilot row is required", lastRowKey, true, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_LapList list(*engine_);
        EXPECT_EQ(list.Load(nullptr, 0, c.validOnly, false, c.pilot, 2, 5, TGroupType::gtQualy), int(c.times.size()));
        std::vector<uint32_t> times;
        for (int i = 0; i < list.Count(); ++i) {
            times.push_back(list[i]->GetLapTime());
            if (i > 0) {
                // Load delivers the laps oldest first, by ascending key.
                EXPECT_GT(list[i]->GetKey(), list[i - 1]->GetKey());
            }
        }
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(list.GetRegistrationKey(), c.registration);
        // The current lap is the last one loaded; for the case without laps both sides must agree
        // as well.
        EXPECT_EQ(list.GetCurrentLap(), list.GetLast());
    }

    // The warm-up laps are their own heat.
    TQOR_LapList training(*engine_);
    // One lap, the 1 ms warm-up lap of this pilot: the training flag separates it from the laps
    // with the same group, pilot and heat.
    EXPECT_EQ(training.Load(nullptr, 0, false, true, pilotRow, 2, 5, TGroupType::gtTraining), 1);
}

// A heat page loads the laps of every driver of the heat, a rebuild of every
// heat of the event: the select of each form is parsed once, and every
// driver still gets his own laps.
TEST_F(LapTest, LoadingTheLapsOfDriverAfterDriverParsesEachSelectOnce)
{
    // Eight pilots with a row and four placeholders, as the two groups use different selects.
    std::vector<uint32_t> pilots;
    for (uint32_t i = 0; i < 8; ++i)
        pilots.push_back(StorePilotRow(100 + i));
    for (uint32_t i = 0; i < 4; ++i)
        pilots.push_back(TQOR_LapList::kPlaceholderPilotKey + i);
    // Pilot p gets p % 3 + 1 valid laps and then one invalid lap. The times carry p, so laps of
    // another driver would show: pilot 4 has 20040 and 20041. With the invalid lap stored last,
    // the valid ones stand at the front in both kinds of load.
    for (size_t p = 0; p < pilots.size(); ++p) {
        for (uint32_t lap = 0; lap <= p % 3; ++lap)
            StoreLap(5, pilots[p], 2, false, true, 20000 + uint32_t(p) * 10 + lap);
        StoreLap(5, pilots[p], 2, false, false, 9000 + uint32_t(p));
    }

    // Each form once, so that what follows parses nothing new.
    for (bool validOnly : {false, true}) {
        // The first pilot has a row and the last is a placeholder. Together with the two settings
        // of validOnly this runs the four forms of the select before the counting starts.
        for (uint32_t pilot : {pilots.front(), pilots.back()}) {
            TQOR_LapList warm(*engine_);
            warm.Load(nullptr, 0, validOnly, false, pilot, 2, 5, TGroupType::gtQualy);
        }
    }
    // The difference to this count is what matters, since the setup and the warming loads have
    // prepared statements of their own.
    const int64_t prepared = Db().GetPrepareCount();
    for (int round = 0; round < 2; ++round) {
        for (bool validOnly : {false, true}) {
            for (size_t p = 0; p < pilots.size(); ++p) {
                SCOPED_TRACE(testing::Message() << "pilot " << pilots[p] << (validOnly ? ", valid laps" : ", all laps"));
                TQOR_LapList list(*engine_);
                const int valid = int(p % 3) + 1;
                ASSERT_EQ(list.Load(nullptr, 0, validOnly, false, pilots[p], 2, 5, TGroupType::gtQualy),
                          validOnly ? valid : valid + 1);
                for (int i = 0; i < valid; ++i)
                    EXPECT_EQ(list[i]->GetLapTime(), 20000 + uint32_t(p) * 10 + uint32_t(i));
                // Shows that a reused statement gets new values bound: a driver must not inherit
                // the registration of the one before.
                EXPECT_EQ(list.GetRegistrationKey(), p < 8 ? 100 + uint32_t(p) : pilots[p]);
            }
        }
    }
    EXPECT_EQ(Db().GetPrepareCount() - prepared, 0);

    // A driver without laps: nothing, and the next driver still gets his.
    TQOR_LapList none(*engine_);
    // Heat 9 has no laps. The load after it shows that an empty result leaves the shared statement
    // usable; pilot 1 has two valid laps and an invalid one, hence 3.
    EXPECT_EQ(none.Load(nullptr, 0, false, false, pilots[0], 9, 5, TGroupType::gtQualy), 0);
    TQOR_LapList after(*engine_);
    EXPECT_EQ(after.Load(nullptr, 0, false, false, pilots[1], 2, 5, TGroupType::gtQualy), 3);
}

TEST_F(LapTest, AFailedInsertReachesTheCallerLeavesNoRowAndIsLogged)
{
    // The trigger fires after the row is written and aborts the statement, so SQLite takes the row
    // back. The condition on tx_nr lets the other inserts of this test through.
    Db().Exec(QStringLiteral("CREATE TRIGGER event.laps_refused AFTER INSERT ON laps WHEN NEW.tx_nr = 'REFUSED' "
                             "BEGIN SELECT RAISE(ABORT, 'lap refused'); END;"));
    const uint32_t before = StoreLap(5, 8, 1, false, true, 20000);

    TQOR_Lap lap(*engine_);
    lap.SetGroupId(5);
    lap.SetPilotId(8);
    lap.SetHeatNr(3);
    lap.SetTxNr(QStringLiteral("REFUSED"));
    lap.SetValidLap(1);
    EXPECT_THROW(lap.Insert(), TSqliteError);
    // The key stays 0, so the lap still counts as not stored and can be inserted again below.
    EXPECT_EQ(lap.GetKey(), 0u);
    EXPECT_EQ(StoredLapCount(), 1);

    // The log entry has to survive the failed insert. Exactly one is expected, with enough in its
    // text to identify the lap, and with the reason given by SQLite.
    const auto rows = LoadEntities<TEventLog>(*engine_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->GetMsgType(), EventLogType::kError);
    const QString &text = rows[0]->GetMsg();
    for (const char *part : {"group 5", "pilot row 8", "heat 3", "transponder REFUSED", "lap refused"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << text.toStdString() << " lacks " << part;

    // The next passing is stored as usual.
    lap.SetTxNr(QStringLiteral("1234"));
    EXPECT_GT(lap.Insert(), before);
    EXPECT_EQ(StoredLapCount(), 2);
}

// ---- Texts and copies ---------------------------------------------------------------------

TEST_F(LapTest, DecoderValidStateVoltageAndTemperatureTexts)
{
    struct DecoderCase {
        uint16_t source;
        bool manual;
        const char *name;
    };
    // The manual flag outranks the source, and sources from the table that have no name of their
    // own, 12 and 65535, read as MANUAL too.
    for (const DecoderCase &c : {DecoderCase{0, false, "AMB20"}, DecoderCase{1, false, "AMBrc"},
                                 DecoderCase{4, false, "AMBrc4"}, DecoderCase{9, false, "RfLapCounter"},
                                 DecoderCase{11, false, "I-LapRC"}, DecoderCase{12, false, "MANUAL"},
                                 DecoderCase{65535, false, "MANUAL"}, DecoderCase{3, true, "MANUAL"}}) {
        TQOR_Lap lap(*engine_);
        lap.SetAMBIDSource(c.source);
        lap.SetManualLap(c.manual);
        EXPECT_EQ(lap.GetDecoderName(), QString::fromLatin1(c.name)) << c.source;
    }

    struct NumberCase {
        int32_t value;
        const char *voltage;
        const char *temperature;
    };
    // Voltage is in tenths and temperature has an offset of 50, so 123 gives 12.3 V and 73 °C.
    // Zero and below mean no reading, which makes -49 °C the lowest temperature that can be shown.
    for (const NumberCase &c : {NumberCase{0, "n/a", "n/a"}, NumberCase{-5, "n/a", "n/a"},
                                NumberCase{1, "0.1 V", "-49 °C"}, NumberCase{50, "5.0 V", "0 °C"},
                                NumberCase{123, "12.3 V", "73 °C"}}) {
        TQOR_Lap lap(*engine_);
        lap.SetVoltage(c.value);
        lap.SetTemperatur(c.value);
        // The expected texts hold a degree sign, which takes more than one byte in UTF-8; reading
        // them as Latin-1 would garble it.
        EXPECT_EQ(lap.GetVoltageText(), QString::fromUtf8(c.voltage)) << c.value;
        EXPECT_EQ(lap.GetTemperatureText(), QString::fromUtf8(c.temperature)) << c.value;
    }

    struct StateCase {
        uint8_t value;
        const char *state;
        const char *valid;
    };
    // One value goes into both setters, so each row checks two unrelated texts. For validity just
    // 0 and 1 have a name.
    for (const StateCase &c : {StateCase{0, "Start", "NOK"}, StateCase{1, "Interrupt", "OK"},
                               StateCase{2, "NewStart", "-"}, StateCase{3, "Lock", "-"}, StateCase{4, "Delete", "-"},
                               StateCase{5, "-", "-"}}) {
        TQOR_Lap lap(*engine_);
        lap.SetState(c.value);
        lap.SetValidLap(c.value);
        EXPECT_EQ(lap.GetStateText(), QString::fromLatin1(c.state)) << int(c.value);
        EXPECT_EQ(lap.GetValidText(), QString::fromLatin1(c.valid)) << int(c.value);
    }
}

TEST_F(LapTest, HistoryFlagsAndTheirText)
{
    const TMapTexts texts({{12531, QStringLiteral("Time changed")},
                           {12478, QStringLiteral("Made invalid")},
                           {12479, QStringLiteral("Made valid")},
                           {12480, QStringLiteral("Zero")},
                           {12481, QStringLiteral("Final")},
                           {12447, QStringLiteral("Excluded")}});
    struct Case {
        std::vector<int> kinds;
        uint8_t bits;
        const char *text;
    };
    // The kind is the number of the bit: kTimeChanged is 5 and gives 0x20, with kMadeInvalid, 0,
    // it makes 0x21. The text follows the bits, not the order in which they were set. Kinds
    // outside 0 to 5 change nothing and read as not set.
    const Case cases[] = {
        {{}, 0x00, ""},
        {{LapHistory::kTimeChanged}, 0x20, "Time changed"},
        {{LapHistory::kTimeChanged, LapHistory::kMadeInvalid}, 0x21, "Made invalid, Time changed"},
        {{LapHistory::kPunishedExcluded, LapHistory::kPunishedFinal, LapHistory::kPunishedZero,
          LapHistory::kMadeValid},
         0x1E, "Made valid, Zero, Final, Excluded"},
        {{0, 1, 2, 3, 4, 5}, 0x3F, "Made invalid, Made valid, Zero, Final, Excluded, Time changed"},
        {{6, -1}, 0x00, ""},
    };
    for (const Case &c : cases) {
        TQOR_Lap lap(*engine_);
        for (int kind : c.kinds)
            lap.SetHistoryFlag(1, kind);
        EXPECT_EQ(lap.GetHistory(), c.bits);
        EXPECT_EQ(lap.GetHistoryText(texts), QString::fromLatin1(c.text));
        for (int kind : c.kinds)
            EXPECT_EQ(lap.HasHistoryFlag(kind), kind >= 0 && kind <= 5) << kind;
    }

    TQOR_Lap lap(*engine_);
    // Setting the whole byte does not mark the lap as changed, while SetHistoryFlag below does.
    lap.SetHistory(0x3F);
    EXPECT_FALSE(lap.IsChanged());
    // Clearing bit 1 turns 0x3F into 0x3D.
    EXPECT_FALSE(lap.SetHistoryFlag(0, LapHistory::kMadeValid).HasHistoryFlag(LapHistory::kMadeValid));
    EXPECT_TRUE(lap.IsChanged());
    lap.SetChanged(false);
    lap.SetHistoryFlag(2, LapHistory::kMadeInvalid);
    EXPECT_EQ(lap.GetHistory(), 0x3D) << "a flag other than 0 or 1 changes no bit";
    // The flag is raised even though no bit changed.
    EXPECT_TRUE(lap.IsChanged());

    QString text;
    // The separator goes between two texts, so the first one is added to the empty string without
    // it.
    TQOR_Lap::AppendText(text, QStringLiteral("a"));
    TQOR_Lap::AppendText(text, QStringLiteral("b"));
    EXPECT_EQ(text, QStringLiteral("a, b"));
}

TEST_F(LapTest, ACloneCopiesTheStoredFieldsAndTheStateButNotTrackConditionMarksOrName)
{
    TQOR_Lap lap(*engine_);
    lap.SetKey(17);
    FillEveryField(lap, 5, 6, 2);
    lap.SetTraining(true);
    lap.SetState(LapState::kLock);
    lap.SetTrackCondition(1);
    // From here on the values are ones a clone must not take over; the defaults checked below
    // would prove nothing if the source held them too.
    lap.SetBestLap(true);
    lap.SetChanged(true);
    lap.SetDriverName(QStringLiteral("Anna"));

    const std::unique_ptr<TQOR_Lap> copy = lap.Clone();
    EXPECT_EQ(copy->GetKey(), 17u);
    ExpectSameFields(*copy, lap);
    EXPECT_EQ(copy->GetState(), LapState::kLock);
    EXPECT_EQ(copy->GetTrackCondition(), 0);
    EXPECT_FALSE(copy->IsBestLap());
    EXPECT_FALSE(copy->IsChanged());
    EXPECT_TRUE(copy->GetDriverName().isEmpty());

    // The clone is a row of the laps table like its source: it is stored.
    copy->SetKey(0);
    EXPECT_GT(copy->Insert(), 0u);
}

TEST_F(LapTest, TheReceivingTimeAsksTheClockOnlyForALapThatHasNone)
{
    const QDateTime now(QDate(2031, 5, 6), QTime(10, 11, 12, 345));
    const QDateTime received(QDate(2026, 6, 1), QTime(14, 3, 9, 250));
    const TFixedWallClock clock(now);

    // A lap made and stored without a receiving time gets the current time,
    // once: it keeps what it got.
    TQOR_Lap fresh(*engine_);
    fresh.SetGroupId(5);
    // A placeholder key, so that Load below finds both laps without a pilot row.
    fresh.SetPilotId(TQOR_LapList::kPlaceholderPilotKey);
    fresh.SetHeatNr(2);
    // Building a lap does not read the clock; the time is fetched when something first needs it,
    // here the insert.
    EXPECT_EQ(clock.GetReadCount(), 0);
    const uint32_t freshKey = fresh.Insert();
    EXPECT_EQ(clock.GetReadCount(), 1);
    EXPECT_EQ(fresh.GetReceivingTime(), now);
    EXPECT_EQ(clock.GetReadCount(), 1);

    // Laps built with their time, stored, loaded, cloned and updated never ask.
    TQOR_Lap stamped(*engine_);
    FillEveryField(stamped, 5, TQOR_LapList::kPlaceholderPilotKey, 2);
    stamped.SetReceivingTime(received);
    const uint32_t stampedKey = stamped.Insert();
    TQOR_LapList list(*engine_);
    ASSERT_EQ(list.Load(nullptr, 0, false, false, TQOR_LapList::kPlaceholderPilotKey, 2, 5, TGroupType::gtQualy), 2);
    const std::unique_ptr<TQOR_LapList> copy = list.Clone();
    list.FindByKey(stampedKey)->SetLapTime(23456);
    EXPECT_TRUE(list.FindByKey(stampedKey)->Update());
    // Still the one read from the first lap: loading, cloning the list and updating found their
    // times already there.
    EXPECT_EQ(clock.GetReadCount(), 1);
    EXPECT_EQ(list.FindByKey(freshKey)->GetReceivingTime(), now);
    EXPECT_EQ(list.FindByKey(stampedKey)->GetReceivingTime(), received);
    EXPECT_EQ(copy->FindByKey(stampedKey)->GetReceivingTime(), received);
    EXPECT_EQ(clock.GetReadCount(), 1);

    // Reset makes the time due again; a clone of such a lap gets it, and
    // both then hold the same time.
    stamped.Reset();
    const std::unique_ptr<TQOR_Lap> clone = stamped.Clone();
    EXPECT_EQ(clock.GetReadCount(), 2);
    EXPECT_EQ(clone->GetReceivingTime(), now);
    EXPECT_EQ(stamped.GetReceivingTime(), now);
    EXPECT_EQ(clock.GetReadCount(), 2);
}

TEST_F(LapTest, ANewLapIsEmptyAndStampedNow)
{
    // This test runs on the real clock, so the time can be checked just against the moments before
    // and after.
    const QDateTime before = QDateTime::currentDateTime();
    TQOR_Lap lap(*engine_);
    EXPECT_TRUE(lap.IsEmpty());
    EXPECT_GE(lap.GetReceivingTime(), before);
    EXPECT_LE(lap.GetReceivingTime(), QDateTime::currentDateTime());
    EXPECT_EQ(lap.GetState(), LapState::kStart);

    struct Case {
        uint8_t valid;
        int32_t lapNr;
        uint32_t abs;
        uint32_t time;
    };
    // Each row fills a single field, which shows that any one of the four is enough to make a lap
    // not empty.
    for (const Case &c : {Case{1, 0, 0, 0}, Case{0, 1, 0, 0}, Case{0, 0, 1, 0}, Case{0, 0, 0, 1}}) {
        TQOR_Lap filled(*engine_);
        filled.SetValidLap(c.valid);
        filled.SetLapNr(c.lapNr);
        filled.SetLapTimeAbs(c.abs);
        filled.SetLapTime(c.time);
        EXPECT_FALSE(filled.IsEmpty());
        filled.Reset();
        EXPECT_TRUE(filled.IsEmpty());
    }
}

} // namespace
