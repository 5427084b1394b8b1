// The race engine's shared routines: the best-N time of a live result on its
// lap view, and the caption of a final level in the language asked for.

#include "race/RaceRoutines.h"

#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Two routines of the race engine are run here against a fake set of race services: the one that
// sums N laps of a live result, and the one that words a final level. The fixture builds a scheme
// and a track that points at it, and a helper fills live results with laps whose keys rise in
// order of arrival. Summing reorders the lap view of the result it is given, so the table test
// builds a new result for every call, while other tests call twice on one result to see the view
// change. Messages posted on the way land in the fake services, where the tests read them.
struct TLap {
    uint32_t time;
    bool valid;
};

class RaceRoutinesTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the scheme and the track are both built on the
        // engine.
        TEngineFixture::SetUp();
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
        // Group start leaves the first lap out in practice, training and
        // qualifying, not in finals.
        scheme_->SetCountFirstLapQT(true);
        // Both flags work on group starts only, and true is the value that leaves a lap out: with
        // the same three laps, qualifying gives 61100 and a final 59600.
        scheme_->SetCountFirstLapF(false);
    }

    // A live result holding the laps in order of arrival (keys ascending),
    // with r_laps the count given (the valid laps by default).
    std::unique_ptr<TQOR_LiveResult> Result(const std::vector<TLap> &laps, int countedLaps = -1)
    {
        // A count of 0 is a real value and is passed on; only a negative one is replaced by the
        // number of valid laps.
        auto result = std::make_unique<TQOR_LiveResult>(*engine_);
        uint32_t valid = 0;
        for (const TLap &wanted : laps) {
            auto lap = std::make_unique<TQOR_Lap>(*engine_);
            // Keys run on across the results of one test and begin at 1, because gtest builds a
            // new fixture for each test.
            lap->SetKey(++keys_);
            lap->SetLapTime(wanted.time);
            lap->SetValidLap(wanted.valid ? 1 : 0);
            valid += wanted.valid ? 1 : 0;
            result->AppendLap(std::move(lap));
        }
        result->SetLaps(countedLaps >= 0 ? static_cast<uint32_t>(countedLaps) : valid);
        return result;
    }

    static std::vector<uint32_t> ViewTimes(const TQOR_LiveResult &result)
    {
        std::vector<uint32_t> times;
        for (const TQOR_Lap *lap : result.GetLapView())
            times.push_back(lap->GetLapTime());
        return times;
    }

    TFakeRaceServices services_;
    // Declared after services_, so it is built after them and ends before them.
    TRaceServicesScope scope_{services_};
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    uint32_t keys_ = 0;
};

TEST_F(RaceRoutinesTest, TheBestNTimeSumsTheFastestOrTheBestConsecutiveLapsAfterTheLeftOutOne)
{
    constexpr uint8_t kFastest = 0;
    constexpr uint8_t kConsecutive = 1;
    constexpr uint8_t kGroupStart = 1;
    const TGroupType qualy = TGroupType::gtQualy;
    // Sorted by time these are 29500, 30100, 31000. The two fastest give 59600. A group start
    // drops the first of the sorted laps, not the first to arrive, so 30100 + 31000 = 61100 is
    // expected rather than 60500.
    const std::vector<TLap> three = {{30100, true}, {29500, true}, {31000, true}};
    const std::vector<TLap> four = {{30000, true}, {29000, true}, {28000, true}, {35000, true}};
    // With one of the two valid laps left out, a single lap remains for N = 2. By arrival that is
    // 29000, by speed it is 30000.
    const std::vector<TLap> twoAndInvalid = {{30000, true}, {29000, true}, {1000, false}};
    struct Case {
        const char *name;
        std::vector<TLap> laps;
        int countedLaps; // -1: the valid laps
        uint8_t n;
        uint8_t mode;
        uint8_t startMode;
        TGroupType raceType;
        uint32_t expected;
    };
    // For consecutive laps the count limits the windows. Four laps with 3 counted give 30 + 29 =
    // 59 and 29 + 20 = 49, so 49000 wins and the window 20 + 19 is not looked at. With a count of
    // 2, N = 2 and the first lap left out, only the lap of 29000 is summed. With a count of 1 only
    // the first lap is, giving 30000.
    const Case cases[] = {
        {"two fastest", three, -1, 2, kFastest, 0, qualy, 59600},
        {"two fastest, the fastest left out", three, -1, 2, kFastest, kGroupStart, qualy, 61100},
        {"finals here count their first lap", three, -1, 2, kFastest, kGroupStart, TGroupType::gtFinal, 59600},
        {"the free race counts its first lap", three, -1, 2, kFastest, kGroupStart, TGroupType::gtOnline, 59600},
        {"fewer valid laps than N: all of them", {{30000, true}, {20000, true}}, -1, 5, kFastest, 0, qualy, 50000},
        {"invalid laps never count", {{30000, true}, {1000, false}, {20000, true}}, -1, 5, kFastest, 0, qualy,
         50000},
        {"windows 59, 57, 63", four, -1, 2, kConsecutive, 0, qualy, 57000},
        {"windows 57, 63 with the first lap left out", four, -1, 2, kConsecutive, kGroupStart, qualy, 57000},
        {"a window reaches over an invalid lap", {{30000, true}, {1000, false}, {29000, true}, {28000, true}}, -1,
         2, kConsecutive, 0, qualy, 57000},
        {"n = N left out: the lap after the first", twoAndInvalid, -1, 2, kConsecutive, kGroupStart, qualy, 29000},
        {"n = N left out: the slower lap", twoAndInvalid, -1, 2, kFastest, kGroupStart, qualy, 30000},
        // Counted laps and the laps held disagree (after corrections): the
        // windows stay inside both.
        {"more counted laps than valid laps held", {{30000, true}, {29000, true}, {28000, true}}, 10, 2,
         kConsecutive, 0, qualy, 57000},
        {"only the counted laps make windows", {{30000, true}, {29000, true}, {20000, true}, {19000, true}}, 3, 2,
         kConsecutive, 0, qualy, 49000},
        {"counted laps below N + the left-out lap", {{30000, true}, {29000, true}, {28000, true}}, 2, 2,
         kConsecutive, kGroupStart, qualy, 29000},
        {"counted laps below N", {{30000, true}, {29000, true}, {28000, true}}, 1, 2, kConsecutive, 0, qualy,
         30000},
        {"N = 0, fastest", three, -1, 0, kFastest, 0, qualy, 0},
        {"N = 0, consecutive", three, -1, 0, kConsecutive, 0, qualy, 0},
        {"no valid laps", {{30000, false}}, -1, 2, kFastest, 0, qualy, 0},
        {"no laps, consecutive", {}, 0, 2, kConsecutive, 0, qualy, 0},
        {"another mode", three, -1, 1, 2, 0, qualy, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Result(c.laps, c.countedLaps);
        EXPECT_EQ(ComputeBestLapsTime(*result, track_.get(), c.raceType, c.startMode, c.n, c.mode), c.expected);
        // The laps are only reordered in the view, never freed.
        EXPECT_EQ(result->GetLapView().size(), qsizetype(c.laps.size()));
        // Invalid laps are part of both sizes, since they are moved to the end of the view and not
        // dropped.
        EXPECT_EQ(result->GetLapList().Count(), int(c.laps.size()));
        // The race services' default is this very routine.
        auto again = Result(c.laps, c.countedLaps);
        // A second result is used because the call above has already reordered the view of the
        // first.
        EXPECT_EQ(RaceServices().ComputeBestLapsTime(*again, track_.get(), c.raceType, c.startMode, c.n, c.mode),
                  c.expected);
    }
    // This also covers the row with no laps and a count of 0: it gives 0 without a message. The
    // message needs laps that are held but not counted.
    EXPECT_TRUE(services_.messages.posts.empty());
}

TEST_F(RaceRoutinesTest, ConsecutiveLapsWithoutCountedLapsPostMessage11038AndGive0)
{
    auto result = Result({{30000, true}, {29000, true}}, 0);
    EXPECT_EQ(ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 1, 1), 0u);
    // An assertion that ends the test, because the lines below index the first post.
    ASSERT_EQ(services_.messages.posts.size(), 1u);
    EXPECT_EQ(services_.messages.posts[0].kind, smError);
    EXPECT_EQ(services_.messages.posts[0].title, QStringLiteral("Race Manager"));
    EXPECT_EQ(services_.messages.posts[0].text, QStringLiteral("#11038"));

    // The N fastest laps do not need the count.
    EXPECT_EQ(ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 1, 0), 29000u);
    EXPECT_EQ(services_.messages.posts.size(), 1u);
}

TEST_F(RaceRoutinesTest, TheViewIsReorderedValidLapsFirstAndTheLapListKeepsItsOrder)
{
    auto result = Result({{30000, true}, {1000, false}, {29000, true}, {28000, true}});
    ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 2, 1);
    // The invalid lap arrived second but stands last, behind the valid laps in order of arrival.
    EXPECT_EQ(ViewTimes(*result), (std::vector<uint32_t>{30000, 29000, 28000, 1000}));
    ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 2, 0);
    // Validity is sorted before time, otherwise 1000 would stand first.
    EXPECT_EQ(ViewTimes(*result), (std::vector<uint32_t>{28000, 29000, 30000, 1000}));
    // Back in order of arrival for the consecutive laps.
    ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 2, 1);
    EXPECT_EQ(ViewTimes(*result), (std::vector<uint32_t>{30000, 29000, 28000, 1000}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(result->GetLap(i)->GetKey(), uint32_t(i + 1));
}

TEST_F(RaceRoutinesTest, ALapMadeValidLaterTakesItsPlaceOfArrivalAmongTheConsecutiveLaps)
{
    auto result = Result({{30000, true}, {25000, false}, {29000, true}, {35000, true}});
    // The valid laps 30, 29 and 35 make the windows 59 and 64.
    EXPECT_EQ(ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 2, 1), 59000u);

    // A correction makes the second lap valid and counts it.
    result->GetLap(1)->SetValidLap(1);
    result->SetLaps(4);
    // Windows 30 + 25, 25 + 29, 29 + 35 in order of arrival.
    EXPECT_EQ(ComputeBestLapsTime(*result, track_.get(), TGroupType::gtQualy, 0, 2, 1), 54000u);
    // The first call had put the lap of 25000 last. It returns to second place because the order
    // comes from arrival, not from the earlier view.
    EXPECT_EQ(ViewTimes(*result), (std::vector<uint32_t>{30000, 25000, 29000, 35000}));
}

TEST_F(RaceRoutinesTest, TheFinalLevelCaptionIsInTheLanguageTheSelectorNames)
{
    // Both sources hold the same text number with different words, so the caption shows which
    // source was asked.
    services_.texts = TMapTexts({{12374, QStringLiteral("Finale")}});
    services_.reportTexts = TMapTexts({{12374, QStringLiteral("Endlauf")}});
    struct Case {
        uint32_t level;
        int selector;
        const char *caption;
    };
    // Levels 0 and 1 give the bare word and powers of two up to 65536 give a fraction. 3 is no
    // power of two and 131072 lies above the range, so both give a dash.
    const Case cases[] = {
        {0, RaceLanguage::kUserInterface, "Finale"},      {4, RaceLanguage::kUserInterface, "1/4 Finale"},
        {1, RaceLanguage::kReports, "Endlauf"},           {65536, RaceLanguage::kReports, "1/65536 Endlauf"},
        {2, 0, "1/2 Endlauf"},                            {3, RaceLanguage::kUserInterface, "-"},
        {131072, RaceLanguage::kReports, "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetFinalLevelCaption(c.level, c.selector), QString::fromUtf8(c.caption))
            << c.level << " " << c.selector;

    // Without languages (the data model's own services) the English word.
    IQOR_RaceServices defaults;
    // Replaces the fixture's services until the test ends. The defaults are declared first so that
    // they outlive this scope.
    TRaceServicesScope scope(defaults);
    EXPECT_EQ(GetFinalLevelCaption(0, RaceLanguage::kUserInterface), QStringLiteral("Final"));
    EXPECT_EQ(GetFinalLevelCaption(8, RaceLanguage::kReports), QStringLiteral("1/8 Final"));
}

} // namespace
