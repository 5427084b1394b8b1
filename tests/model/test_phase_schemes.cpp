// The phase schemes of a rule (practice, training, qualifying, championship
// points) and the track scheme: defaults, the accessors' codes, the minimum
// lap time, the import merge, and the lists with their get-or-create.

#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"

#include "common/Routines.h"
#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SchemeTest : public TEngineFixture {
protected:
    // Hides the fixture's version so that tests can pass plain column names. The qualified call is
    // needed: inside this class the bare name finds this overload, which takes no QString column.
    QString Stored(const QString &table, uint32_t key, const char *column)
    {
        return TEngineFixture::Stored(table, key, QString::fromLatin1(column));
    }

    // Counts rows in the table itself, which lets a test tell a change in the database from one in
    // a list. A table name cannot be bound as a parameter, so it is quoted into the text.
    int RowCount(const QString &table)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table));
        query->Open();
        return int(query->FieldInt(0));
    }

    int AuditLineCount() { return int(LoadEntities<TEventLog>(*engine_).size()); }

    // Seconds of a stored duration.
    int StoredSeconds(const QString &table, uint32_t key, const char *column)
    {
        // Stored hands back text; comparing in whole seconds keeps the tests independent of the
        // digits in which the duration is written.
        return DateTimeToSeconds(Stored(table, key, column).toDouble());
    }
};

struct StoredCase {
    const char *column;
    const char *value;
};

TEST_F(SchemeTest, ANewPracticeSchemeDoesNotRunPracticeWhileANewTrainingSchemeRunsTraining)
{
    TQOR_E_Scheme practice(*engine_);
    TQOR_T_Scheme training(*engine_);
    EXPECT_EQ(practice.GetPhaseRun(), 1);
    EXPECT_EQ(training.GetPhaseRun(), 0);

    const uint32_t practiceKey = practice.Insert();
    const uint32_t trainingKey = training.Insert();
    // Both tables use the same t_ column names, so one list covers them. t_yn stays out because
    // its default differs: 1 for practice, 0 for training.
    const StoredCase common[] = {
        {"t_nrofmaxdrin", "10"}, {"t_nrofpractise", "1"}, {"t_nrofcountedpractice", "1"}, {"t_blapscalculate", "0"},
        {"t_p_incr", "0"},       {"t_pdelta12", "1"},     {"t_pdelta5f", "1"},           {"t_nroflaps", "0"},
        {"rules_id", "0"},       {"locked", "0"},
    };
    for (const StoredCase &c : common) {
        EXPECT_EQ(Stored(QStringLiteral("e_scheme"), practiceKey, c.column), QString::fromLatin1(c.value)) << c.column;
        EXPECT_EQ(Stored(QStringLiteral("t_scheme"), trainingKey, c.column), QString::fromLatin1(c.value)) << c.column;
    }
    EXPECT_EQ(Stored(QStringLiteral("e_scheme"), practiceKey, "t_yn"), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("t_scheme"), trainingKey, "t_yn"), QStringLiteral("0"));

    struct Duration {
        const char *column;
        int seconds;
    };
    for (const Duration &d : {Duration{"t_racetime", 300}, Duration{"t_aftertime", 0}, Duration{"t_delaytime", 30},
                              Duration{"t_intervalltime", 600}}) {
        EXPECT_EQ(StoredSeconds(QStringLiteral("t_scheme"), trainingKey, d.column), d.seconds) << d.column;
    }
    EXPECT_EQ(training.GetDelayTimeSeconds(), 30);
    EXPECT_EQ(training.GetAfterTimeSeconds(), 0);
}

TEST_F(SchemeTest, ANewQualifyingAndTrackSchemeStoreTheirDefaults)
{
    TQOR_H_Scheme qualifying(*engine_);
    const uint32_t key = qualifying.Insert();
    const StoredCase cases[] = {
        {"h_yn", "0"},          {"h_nrofmaxdrin", "10"},      {"h_nrofqualy", "4"},         {"h_nrofcountedqualy", "4"},
        {"h_nrofblocks", "2"},  {"h_nrofpilotsblock1", "60"}, {"h_nrofpilotsblock4", "20"}, {"h_nrofpilotsblockN", "20"},
        {"h_pdelta34", "1"},    {"h_rankinglist_mode", "0"},  {"h_rankinglist_rule_id", "0"},
    };
    for (const StoredCase &c : cases)
        EXPECT_EQ(Stored(QStringLiteral("h_scheme"), key, c.column), QString::fromLatin1(c.value)) << c.column;
    EXPECT_EQ(StoredSeconds(QStringLiteral("h_scheme"), key, "h_racetime"), 300);
    EXPECT_EQ(StoredSeconds(QStringLiteral("h_scheme"), key, "h_intervalltime"), 600);
    // Block numbers start at 1: block 1 gives 60, a high one such as 7 still gives 20, and 0 gives
    // 0 rather than the size of a neighbour.
    EXPECT_EQ(qualifying.GetBlockSize(1), 60);
    EXPECT_EQ(qualifying.GetBlockSize(7), 20);
    EXPECT_EQ(qualifying.GetBlockSize(0), 0);

    TQOR_G_Scheme track(*engine_);
    const uint32_t trackKey = track.Insert();
    EXPECT_EQ(Stored(QStringLiteral("g_scheme"), trackKey, "off_time"), QStringLiteral("10000"));
    EXPECT_EQ(Stored(QStringLiteral("g_scheme"), trackKey, "freq_distance"), QStringLiteral("10"));
    EXPECT_EQ(Stored(QStringLiteral("g_scheme"), trackKey, "count_first_lap_qt"), QStringLiteral("0"));
    EXPECT_EQ(StoredSeconds(QStringLiteral("g_scheme"), trackKey, "start_delay"), 120);
}

// The start, rating and end codes reach the race engine as defined values
// whatever is stored.
template <class Scheme>
class PhaseAccessorTest : public SchemeTest {};

using PhaseSchemes = ::testing::Types<TQOR_E_Scheme, TQOR_T_Scheme, TQOR_H_Scheme>;
// Each TYPED_TEST of this suite runs once per scheme in the list, so a type added there must offer
// every accessor the tests call.
TYPED_TEST_SUITE(PhaseAccessorTest, PhaseSchemes);

TYPED_TEST(PhaseAccessorTest, CodesOutsideTheirRangeBecomeTheFirstValue)
{
    TypeParam scheme(*this->engine_);
    struct Case {
        uint8_t code;
        TRaceStart start;
        TRatingScheme rating;
        uint8_t end;
    };
    // One code goes to all three settings, whose ranges differ. 3 is still a start mode but
    // already too high for rating and end, which drop to their first value; from 4 on all three
    // do.
    const Case cases[] = {
        {0, TRaceStart::rsSingleStart, TRatingScheme::csLapAndTime, 0},
        {1, TRaceStart::rsGroupStart, TRatingScheme::csBestLapTimes, 1},
        {2, TRaceStart::rsDelayStart, TRatingScheme::csTotalLaps, 2},
        {3, TRaceStart::rsIntervalStart, TRatingScheme::csLapAndTime, 0},
        {4, TRaceStart::rsSingleStart, TRatingScheme::csLapAndTime, 0},
        {5, TRaceStart::rsSingleStart, TRatingScheme::csLapAndTime, 0},
        {7, TRaceStart::rsSingleStart, TRatingScheme::csLapAndTime, 0},
        {255, TRaceStart::rsSingleStart, TRatingScheme::csLapAndTime, 0},
    };
    for (const Case &c : cases) {
        scheme.SetStartModeCode(c.code);
        scheme.SetRatingCode(c.code);
        scheme.SetEndModeCode(c.code);
        EXPECT_EQ(scheme.GetStartMode(), c.start) << int(c.code);
        EXPECT_EQ(scheme.GetBestLapsMode(), c.rating) << int(c.code);
        EXPECT_EQ(scheme.GetEndMode(), c.end) << int(c.code);
    }
}

TYPED_TEST(PhaseAccessorTest, DurationsInWholeSeconds)
{
    TypeParam scheme(*this->engine_);
    // 90.75 seconds as a fraction of a day. The result 90 shows that the fraction is cut off;
    // rounding would give 91.
    scheme.SetAfterTime(DayNumberToDateTime((90 + 0.75) / 86400.0));
    scheme.SetDelayTime(DurationFromSeconds(45));
    EXPECT_EQ(scheme.GetAfterTimeSeconds(), 90);
    EXPECT_EQ(scheme.GetDelayTimeSeconds(), 45);
    // A null date means no delay and reads as 0.
    scheme.SetDelayTime(QDateTime());
    EXPECT_EQ(scheme.GetDelayTimeSeconds(), 0);
}

TEST_F(SchemeTest, OffTimeSmallValuesAreSecondsAndNoLapIsShorterThanHalfASecond)
{
    struct Case {
        uint16_t value;
        uint16_t stored;
    };
    // Values from 1 to 49 count as seconds and are multiplied by 1000, so 49 becomes 49000, which
    // still fits 16 bits. 0 and 50 to 499 are raised to 500, and from 500 on the value stays.
    const Case cases[] = {{0, 500},    {1, 1000},  {30, 30000}, {49, 49000},     {50, 500},
                          {499, 500},  {500, 500}, {501, 501},  {12000, 12000}, {65535, 65535}};
    TQOR_G_Scheme scheme(*engine_);
    for (const Case &c : cases) {
        scheme.SetOffTime(c.value);
        EXPECT_EQ(scheme.GetOffTime(), c.stored) << c.value;
    }
}

TEST_F(SchemeTest, TheTrackSchemeListLoadsMinimumLapTimesThroughTheSetter)
{
    for (int offTime : {0, 30, 12000}) {
        TQOR_G_Scheme scheme(*engine_);
        // Adding 1 gives the track ids 1, 31 and 12001, so none is 0 and each row can be found
        // again by its track.
        scheme.SetTrackId(uint32_t(offTime + 1));
        const uint32_t key = scheme.Insert();
        // Writes past the setter, which would have turned 30 into 30000 before storing. The rows
        // now hold 0, 30 and 12000 as they are, so the corrections seen below happen on the way
        // from the table into the list.
        TSqliteStatement raw = Db().Prepare(QStringLiteral("UPDATE g_scheme SET off_time = ?1 WHERE key = ?2"));
        raw.BindInt(1, offTime).BindInt(2, key);
        raw.Execute();
    }
    TQOR_G_SchemeList list(*engine_);
    list.Load();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FindByTrack(1)->GetOffTime(), 500);
    EXPECT_EQ(list.FindByTrack(31)->GetOffTime(), 30000);
    EXPECT_EQ(list.FindByTrack(12001)->GetOffTime(), 12000);
}

TEST_F(SchemeTest, TrackMergeTakesTheOthersSetValuesAndAlwaysTheFirstLapFlags)
{
    TQOR_G_Scheme mine(*engine_);
    mine.SetTrackId(5);
    mine.SetOffTime(15000);
    mine.SetTxSerie(1, 3);
    mine.SetTxSerie(2, 4);
    mine.SetFreqDistance(20);
    mine.SetPhases(1, 2, 3);
    mine.SetCountFirstLapQT(true);
    mine.SetSyncKey(9);

    // A zero in the other scheme mostly means not set and leaves the value of mine in place.
    // Exceptions are the off time, the flags and the sync key.
    TQOR_G_Scheme other(*engine_);
    other.SetTrackId(0);
    other.SetOffTime(0); // becomes 500, which is not 0: taken
    other.SetTxSerie(1, 0);
    other.SetTxSerie(2, 7);
    other.SetFreqDistance(0);
    // Each of the three is merged on its own: 1, 2, 3 with 0, 5, 0 gives 1, 5, 3.
    other.SetPhases(0, 5, 0);
    // A duration of zero is not taken. Mine was given no start delay either, so its default of 120
    // seconds survives the merge.
    other.SetStartDelay(DurationFromSeconds(0));
    other.SetCountFirstLapQT(false);
    other.SetCountFirstLapF(true);
    other.SetSyncKey(0);

    mine.MergeFrom(other);
    EXPECT_EQ(mine.GetTrackId(), 5u);
    EXPECT_EQ(mine.GetOffTime(), 500);
    EXPECT_EQ(mine.GetTxSerie(1), 3);
    EXPECT_EQ(mine.GetTxSerie(2), 7);
    EXPECT_EQ(mine.GetFreqDistance(), 20u);
    EXPECT_EQ(mine.GetRunningInPhase(), 1);
    EXPECT_EQ(mine.GetRestPhase(), 5);
    EXPECT_EQ(mine.GetStartPhase(), 3);
    EXPECT_EQ(DurationSeconds(mine.GetStartDelay()), 120);
    EXPECT_FALSE(mine.GetCountFirstLapQT());
    EXPECT_TRUE(mine.GetCountFirstLapF());
    // The sync key is taken over even when it is 0, so the 9 is lost.
    EXPECT_EQ(mine.GetSyncKey(), 0);
}

TEST_F(SchemeTest, ChampionshipGradedFinalPointsPickTheSchemeByTheNumberOfFinalists)
{
    TQOR_CH_Scheme scheme(*engine_);
    scheme.SetFinalPointsSchemeId(1);
    scheme.SetFinalPointsScheme2Id(2);
    scheme.SetFinalPointsScheme3Id(3);
    scheme.SetSecondSchemeLimit(20);
    scheme.SetThirdSchemeLimit(10);
    struct Case {
        uint8_t graded;
        uint32_t finalists;
        uint32_t scheme;
    };
    // The limits are exclusive. With 10 as third and 20 as second limit, 9 finalists give scheme
    // 3, 10 and 19 give scheme 2, and 20 gives scheme 1. Grading needs the code 1: with 0 or 2,
    // even 5 finalists get scheme 1.
    const Case cases[] = {{1, 5, 3}, {1, 9, 3}, {1, 10, 2}, {1, 19, 2}, {1, 20, 1}, {1, 40, 1}, {0, 5, 1}, {2, 5, 1}};
    for (const Case &c : cases) {
        scheme.SetGradedFinalPoints(c.graded);
        EXPECT_EQ(scheme.GetFinalPointsSchemeFor(c.finalists), c.scheme) << int(c.graded) << " " << c.finalists;
    }
}

// ---- Every rule scheme: round trip and the list's operations ----------------------

template <class List>
class RuleSchemeListTest : public SchemeTest {
protected:
    using Scheme = std::remove_pointer_t<decltype(std::declval<List>().Get(0))>;
    // Taken from the scheme's own column description, so one test body can query the right table
    // for each list type.
    QString Table() const { return Scheme::Columns().GetTable(); }
};

using RuleSchemeLists = ::testing::Types<TQOR_E_SchemeList, TQOR_T_SchemeList, TQOR_H_SchemeList,
                                         TQOR_CH_SchemeList, TQOR_F_SchemeList>;
TYPED_TEST_SUITE(RuleSchemeListTest, RuleSchemeLists);

TYPED_TEST(RuleSchemeListTest, ARoundTripThroughTheDatabaseWritesNoAuditLine)
{
    using Scheme = typename TestFixture::Scheme;
    Scheme scheme(*this->engine_);
    scheme.SetRuleId(12);
    scheme.SetSyncKey(77);
    scheme.SetLocked(true);
    const uint32_t key = scheme.Insert();
    ASSERT_GT(key, 0u);
    EXPECT_NE(scheme.GetForeignKey(), 0);

    TypeParam list(*this->engine_);
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    Scheme &loaded = *list.Get(0);
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetRuleId(), 12u);
    EXPECT_EQ(loaded.GetSyncKey(), 77);
    EXPECT_TRUE(loaded.GetLocked());
    // An index past the end gives a null pointer instead of failing.
    EXPECT_EQ(list.Get(1), nullptr);

    // A copy takes every stored value but the key.
    Scheme copy(*this->engine_);
    copy.AssignFrom(loaded);
    // A key of 0 keeps the copy from standing for the row of its source.
    EXPECT_EQ(copy.GetKey(), 0u);
    EXPECT_EQ(copy.GetRuleId(), 12u);
    EXPECT_EQ(copy.GetSyncKey(), 77);

    loaded.SetRuleId(13);
    EXPECT_TRUE(loaded.Update());
    EXPECT_EQ(this->Stored(this->Table(), key, "rules_id"), QStringLiteral("13"));
    EXPECT_TRUE(loaded.Delete());
    EXPECT_EQ(this->Stored(this->Table(), key, "rules_id"), QStringLiteral("<no row>"));
    EXPECT_EQ(this->AuditLineCount(), 0);
}

TYPED_TEST(RuleSchemeListTest, GetOrCreateForRuleStoresOneDefaultSchemeAndReloadingAddsNone)
{
    {
        TypeParam list(*this->engine_);
        list.Load();
        // The table is empty, so this call creates the scheme and stores it at once; the key is
        // set without a separate Insert.
        auto &created = list.GetOrCreateForRule(4);
        EXPECT_GT(created.GetKey(), 0u);
        EXPECT_EQ(created.GetRuleId(), 4u);
        // Compares addresses: the second call hands back the very object in the list, not an equal
        // copy.
        EXPECT_EQ(&list.GetOrCreateForRule(4), &created);
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_EQ(this->RowCount(this->Table()), 1);

    TypeParam reloaded(*this->engine_);
    // The load must come first: get-or-create can then find the row of rule 4 instead of adding a
    // second one.
    reloaded.Load();
    EXPECT_EQ(reloaded.GetOrCreateForRule(4).GetRuleId(), 4u);
    EXPECT_EQ(reloaded.Count(), 1);
    EXPECT_EQ(this->RowCount(this->Table()), 1);
    EXPECT_EQ(this->AuditLineCount(), 0);
}

TYPED_TEST(RuleSchemeListTest, TheFirstSchemeOfARuleInTableOrderCounts)
{
    using Scheme = typename TestFixture::Scheme;
    uint32_t keys[3];
    const uint32_t rules[3] = {8, 9, 8};
    for (int i = 0; i < 3; ++i) {
        Scheme scheme(*this->engine_);
        scheme.SetRuleId(rules[i]);
        keys[i] = scheme.Insert();
    }
    TypeParam list(*this->engine_);
    list.Load();
    EXPECT_EQ(list.GetOrCreateForRule(8).GetKey(), keys[0]);
    EXPECT_EQ(list.FindByRule(9)->GetKey(), keys[1]);
    // Passes the second scheme of rule 8 and gets the first one back, so the result need not be
    // the object that was asked with.
    EXPECT_EQ(list.FindSameRule(*list.Get(2))->GetKey(), keys[0]);
    EXPECT_EQ(list.FindByRule(10), nullptr);
    // Still three rows: FindByRule returns null for the unknown rule 10 and creates nothing,
    // unlike GetOrCreateForRule.
    EXPECT_EQ(this->RowCount(this->Table()), 3);

    // Deleting by rule takes the first of the rule out of table and list.
    EXPECT_TRUE(list.DeleteByRule(8));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(this->Stored(this->Table(), keys[0], "rules_id"), QStringLiteral("<no row>"));
    // With the first one gone, the second scheme of rule 8 takes its place, so one DeleteByRule
    // does not rid a rule of all its schemes.
    EXPECT_EQ(list.FindByRule(8)->GetKey(), keys[2]);
    EXPECT_FALSE(list.DeleteByRule(10));

    // Removing touches the list only.
    EXPECT_TRUE(list.RemoveByKey(keys[1]));
    EXPECT_FALSE(list.RemoveByKey(keys[1]));
    // Past the end of a list with one item left: nothing happens.
    list.DeleteAt(5);
    EXPECT_EQ(list.Count(), 1);
    // Two rows against one list item: the scheme of rule 9 left the list through RemoveByKey but
    // stays in the table.
    EXPECT_EQ(this->RowCount(this->Table()), 2);
}

TEST_F(SchemeTest, TrackSchemesAreFoundAndDeletedByTheirTrack)
{
    TQOR_G_Scheme scheme(*engine_);
    scheme.SetTrackId(3);
    scheme.SetOffTime(8000);
    scheme.SetCountFirstLapF(true);
    const uint32_t key = scheme.Insert();

    TQOR_G_SchemeList list(*engine_);
    list.Load();
    ASSERT_NE(list.FindByTrack(3), nullptr);
    EXPECT_EQ(list.FindByTrack(3)->GetOffTime(), 8000);
    EXPECT_TRUE(list.FindByTrack(3)->GetCountFirstLapF());
    // The argument is the object inserted above, not a list item; the match goes by its track.
    EXPECT_EQ(list.FindSameTrack(scheme)->GetKey(), key);
    EXPECT_EQ(list.FindByTrack(4), nullptr);
    EXPECT_TRUE(list.DeleteByTrack(3));
    // The first call took the scheme out of list and table alike, so the second finds nothing.
    EXPECT_FALSE(list.DeleteByTrack(3));
    EXPECT_EQ(RowCount(QStringLiteral("g_scheme")), 0);
    EXPECT_EQ(AuditLineCount(), 0);
}

TEST_F(SchemeTest, TheMasterDataLoadsEverySchemeKind)
{
    TQOR_H_Scheme heat(*engine_);
    heat.SetRuleId(2);
    heat.Insert();
    TQOR_G_Scheme track(*engine_);
    track.SetTrackId(6);
    track.Insert();
    TQOR_F_Scheme final(*engine_);
    final.SetRuleId(2);
    final.Insert();

    TCore_MasterData master(*engine_);
    master.LoadAll();
    EXPECT_EQ(master.HeatSchemes().Count(), 1);
    EXPECT_EQ(master.TrackSchemes().Count(), 1);
    EXPECT_EQ(master.FinalSchemes().Count(), 1);
    EXPECT_EQ(master.TrainingSchemes().Count(), 0);
    // Every rule reaches its schemes through the lists' get-or-create.
    EXPECT_EQ(master.HeatSchemes().GetOrCreateForRule(2).GetKey(), heat.GetKey());
    // No training scheme was loaded, so this call stores one for rule 2, and the table goes from
    // no row to one.
    EXPECT_EQ(master.TrainingSchemes().GetOrCreateForRule(2).GetRuleId(), 2u);
    EXPECT_EQ(RowCount(QStringLiteral("t_scheme")), 1);
}

} // namespace
