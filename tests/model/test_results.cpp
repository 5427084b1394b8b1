/*
 * Checks a driver's race result and the report data built from it: flag bits and their captions,
 * gap texts, the difference between clearing, resetting and copying, storing in the engine's
 * database, and the cells of the report. Fill and ExpectStoredValues form a pair that follows one
 * set of values through a copy or through a database row and back. Tests that look for a message
 * to the user install a fake of the race services for the length of a scope and read what was
 * posted there. The report data tests set their values directly and need no database, apart from
 * one that takes them from a heat.
 */
#include "model/Result.h"
#include "common/Placeholders.h"

#include "database/SqliteDb.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

// The four correction kinds have a caption each, but only nine of the thirteen punishment kinds
// do; the others must leave no trace in the flag texts.
const TMapTexts kCaptions({{12442, QStringLiteral("Laps corrected")},
                           {12443, QStringLiteral("End time corrected")},
                           {12444, QStringLiteral("Best lap corrected")},
                           {12445, QStringLiteral("Best laps corrected")},
                           {12446, QStringLiteral("Penalty time")},
                           {12447, QStringLiteral("Excluded")},
                           {12448, QStringLiteral("Stop and go")},
                           {12474, QStringLiteral("Lap deducted")},
                           {12475, QStringLiteral("Did not start")},
                           {12480, QStringLiteral("Set to zero")},
                           {12481, QStringLiteral("Finalized")},
                           {12513, QStringLiteral("Best heat struck")},
                           {12514, QStringLiteral("Two best heats struck")}});

// The race engine's services without any installed language.
class TServicesWithoutTexts : public TFakeRaceServices {
public:
    // Null leaves the code under test without a translation, so it has to fall back on its
    // built-in English message.
    const ITextSource *GuiTexts() const override { return nullptr; }
};

class ResultTest : public TEngineFixture {
protected:
    // A result with a distinct value in every field.
    static void Fill(TQOR_Result &result)
    {
        // ExpectStoredValues repeats the stored ones of these values, so a change here needs the
        // same change there. Laps and original laps differ (21 against 22), and so do the times
        // and their originals, so a mix-up between them shows.
        result.SetGroupId(11);
        result.SetPilotId(12);
        result.SetHeatNumber(3);
        result.SetTraining(true);
        result.SetTransponder(QStringLiteral("1234567"));
        result.SetLaps(21);
        result.SetForecast(-2);
        result.EndTime().SetMilliseconds(300123);
        result.BestTime().SetMilliseconds(13456);
        result.BestNTime().SetMilliseconds(41000);
        result.SetBestNNumber(3);
        result.SetBestNMode(1);
        result.MediumTime().SetMilliseconds(14100);
        result.LastLapTime().SetMilliseconds(14999);
        // Sets the corrected mark as well as the kind's bit, 0x2; the next line does the same for
        // punishments with kind 3 and bit 0x1000.
        result.SetCorrectionFlag(true, CorrectionKind::kEndTime);
        result.SetPunishmentFlag(true, 3);
        result.SetJuryText(QStringLiteral("Jury 100% sure"));
        result.SetJuryAuto(QStringLiteral("auto jury"));
        result.SetPunishText(QStringLiteral("cut the chicane"));
        result.SetPunishAuto(QStringLiteral("auto punish"));
        result.SetLapsOriginal(22);
        result.EndTimeOriginal().SetMilliseconds(301000);
        result.BestTimeOriginal().SetMilliseconds(13000);
        result.BestNTimeOriginal().SetMilliseconds(40000);
        result.PenaltyTime().SetMilliseconds(10000);
        result.StopAndGoTime().SetMilliseconds(5000);
        result.SetBestHeatNumber(2);
        result.SetLapsOnBestHeat(20);
        result.TimeOnBestHeat().SetMilliseconds(299000);
        result.SetTimeout(true);
        result.SetTimeoutTime(60000);
        result.StandardDeviation().SetMilliseconds(321);
        // This time, the further time and the two gaps are kept in memory only.
        // ExpectInMemoryTimes checks them separately, because a stored row does not bring them
        // back.
        result.BestNAverage().SetMilliseconds(13666);
        result.FurtherTime().SetMilliseconds(14200);
        result.GapToPrevious().SetMilliseconds(1200);
        result.GapToLeader().SetMilliseconds(5400);
        result.SetLapsToLeader(-1);
        result.SetLapsToPrevious(-1);
    }

    static void ExpectStoredValues(const TQOR_Result &result)
    {
        EXPECT_EQ(result.GetGroupId(), 11u);
        EXPECT_EQ(result.GetPilotId(), 12u);
        EXPECT_EQ(result.GetHeatNumber(), 3u);
        EXPECT_TRUE(result.IsTraining());
        EXPECT_EQ(result.GetTransponder(), QStringLiteral("1234567"));
        EXPECT_EQ(result.GetLaps(), 21u);
        EXPECT_EQ(result.GetForecast(), -2);
        EXPECT_EQ(result.EndTime().GetMilliseconds(), 300123u);
        EXPECT_EQ(result.BestTime().GetMilliseconds(), 13456u);
        EXPECT_EQ(result.BestNTime().GetMilliseconds(), 41000u);
        EXPECT_EQ(result.GetBestNNumber(), 3);
        EXPECT_EQ(result.GetBestNMode(), 1);
        EXPECT_EQ(result.MediumTime().GetMilliseconds(), 14100u);
        EXPECT_EQ(result.LastLapTime().GetMilliseconds(), 14999u);
        EXPECT_TRUE(result.IsCorrected());
        EXPECT_EQ(result.GetCorrectionBits(), 0x2);
        EXPECT_TRUE(result.IsPunished());
        EXPECT_EQ(result.GetPunishmentBits(), 0x1000);
        EXPECT_EQ(result.GetJuryText(), QStringLiteral("Jury 100% sure"));
        EXPECT_EQ(result.GetJuryAuto(), QStringLiteral("auto jury"));
        EXPECT_EQ(result.GetPunishText(), QStringLiteral("cut the chicane"));
        EXPECT_EQ(result.GetPunishAuto(), QStringLiteral("auto punish"));
        EXPECT_EQ(result.GetLapsOriginal(), 22);
        EXPECT_EQ(result.EndTimeOriginal().GetMilliseconds(), 301000u);
        EXPECT_EQ(result.BestTimeOriginal().GetMilliseconds(), 13000u);
        EXPECT_EQ(result.BestNTimeOriginal().GetMilliseconds(), 40000u);
        EXPECT_EQ(result.PenaltyTime().GetMilliseconds(), 10000u);
        EXPECT_EQ(result.StopAndGoTime().GetMilliseconds(), 5000u);
        EXPECT_EQ(result.GetBestHeatNumber(), 2);
        EXPECT_EQ(result.GetLapsOnBestHeat(), 20);
        EXPECT_EQ(result.TimeOnBestHeat().GetMilliseconds(), 299000u);
        EXPECT_TRUE(result.HasTimeout());
        EXPECT_EQ(result.GetTimeoutTime(), 60000);
        EXPECT_EQ(result.StandardDeviation().GetMilliseconds(), 321u);
    }

    static void ExpectInMemoryTimes(const TQOR_Result &result, uint32_t average, uint32_t further,
                                    uint32_t gapToPrevious, uint32_t gapToLeader)
    {
        EXPECT_EQ(result.BestNAverage().GetMilliseconds(), average);
        EXPECT_EQ(result.FurtherTime().GetMilliseconds(), further);
        EXPECT_EQ(result.GapToPrevious().GetMilliseconds(), gapToPrevious);
        EXPECT_EQ(result.GapToLeader().GetMilliseconds(), gapToLeader);
    }

    // Makes every insert into table results fail, as a full disk would.
    void FailInserts()
    {
        // A temporary trigger belongs to this database connection and vanishes with it. ABORT
        // undoes the failing insert and reports an error, while updates, deletes and counts go on
        // working.
        Db().Exec(QStringLiteral("CREATE TEMP TRIGGER \"results_fail\" BEFORE INSERT ON \"results\" "
                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    }

    int ResultRows()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM \"results\""));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }
};

// ---- Flags and their texts ----------------------------------------------------------

TEST_F(ResultTest, PunishmentKindsSetTheirBitsAndTheMarkThatStays)
{
    // The index is the kind, and the bits do not rise with it: kind 2 has 0x800 and kind 3 has
    // 0x1000, while kind 4 goes back to 0x4. The bits are stored in the rows, so another order
    // would give existing rows a different meaning.
    const uint16_t bits[kPunishmentKindCount] = {0x1,  0x2,  0x800, 0x1000, 0x4,   0x8,  0x10,
                                                 0x40, 0x80, 0x20,  0x100,  0x200, 0x400};
    for (int kind = 0; kind < kPunishmentKindCount; ++kind) {
        SCOPED_TRACE(kind);
        TQOR_Result result(*engine_);
        // No kind owns 0x8000. It must survive both calls, which shows that setting and clearing
        // touch the kind's own bit alone.
        result.SetPunishmentBits(0x8000);
        result.SetPunishmentFlag(true, kind);
        EXPECT_TRUE(result.IsPunished());
        EXPECT_EQ(result.GetPunishmentBits(), 0x8000 | bits[kind]);
        EXPECT_TRUE(result.HasPunishment(kind));
        // A kind with 128 added asks for the same kind, so 3 and 131 give the same answer.
        EXPECT_TRUE(result.HasPunishment(kind + 128));
        result.SetPunishmentFlag(false, kind);
        // Taking the flag back clears the bit but not the mark, so IsPunished still tells that
        // there was a punishment.
        EXPECT_TRUE(result.IsPunished());
        EXPECT_EQ(result.GetPunishmentBits(), 0x8000);
        EXPECT_FALSE(result.HasPunishment(kind));
    }
    TQOR_Result result(*engine_);
    // 13 is one past the last kind, and 141 is the same with 128 added. Such kinds are ignored:
    // neither a bit nor the mark is set.
    for (int kind : {-1, 13, 128 + 13}) {
        result.SetPunishmentFlag(true, kind);
        EXPECT_FALSE(result.HasPunishment(kind));
    }
    EXPECT_FALSE(result.IsPunished());
    EXPECT_EQ(result.GetPunishmentBits(), 0);
}

TEST_F(ResultTest, CorrectionKindsSetTheirBitsAndTheMarkThatStays)
{
    // Here bit and kind go in step: kind n has bit 1 << n, so kind 3 gives 0x8.
    const uint16_t bits[CorrectionKind::kCount] = {0x1, 0x2, 0x4, 0x8};
    for (int kind = 0; kind < CorrectionKind::kCount; ++kind) {
        SCOPED_TRACE(kind);
        TQOR_Result result(*engine_);
        result.SetCorrectionFlag(true, kind);
        EXPECT_TRUE(result.IsCorrected());
        EXPECT_EQ(result.GetCorrectionBits(), bits[kind]);
        result.SetCorrectionFlag(false, kind);
        EXPECT_TRUE(result.IsCorrected());
        EXPECT_EQ(result.GetCorrectionBits(), 0);
    }
    TQOR_Result result(*engine_);
    result.SetCorrectionFlag(true, 4);
    result.SetCorrectionFlag(true, -1);
    EXPECT_FALSE(result.IsCorrected());
    EXPECT_EQ(result.GetCorrectionBits(), 0);
}

TEST_F(ResultTest, FlagsTextsListCorrectionsThenPunishmentsInBitOrder)
{
    struct TCase {
        uint16_t corrections;
        uint16_t punishments;
        const char *flags;
        const char *correction;
    };
    // The order comes from the bit value, not from the kind: 0x1000 belongs to kind 3, but its
    // text comes last, after those of 0x1 and 0x10. Corrections stand before punishments, and they
    // alone make up the correction text. 0x20, 0x100, 0x200 and 0x400 have no caption and add
    // neither a text nor a separator.
    const TCase cases[] = {
        {0, 0, "", ""},
        {0, 0x20 | 0x100 | 0x200 | 0x400, "", ""},  // kinds without caption
        {0x8 | 0x1, 0, "Laps corrected, Best laps corrected", "Laps corrected, Best laps corrected"},
        {0x2, 0x1000 | 0x1 | 0x10 | 0x20, "End time corrected, Penalty time, Excluded, Two best heats struck",
         "End time corrected"},
        {0, 0x80 | 0x40 | 0x8 | 0x4 | 0x2 | 0x800,
         "Stop and go, Lap deducted, Did not start, Set to zero, Finalized, Best heat struck", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.flags);
        TQOR_Result result(*engine_);
        result.SetCorrectionBits(c.corrections);
        result.SetPunishmentBits(c.punishments);
        EXPECT_EQ(result.GetFlagsText(kCaptions), QString::fromUtf8(c.flags));
        EXPECT_EQ(result.GetCorrectionText(kCaptions), QString::fromUtf8(c.correction));
    }
}

TEST_F(ResultTest, GapTextsSignOnlyAheadLapDifferences)
{
    struct TCase {
        int16_t laps;
        uint32_t gap;
        const char *text;
    };
    // Positive lap counts get a plus sign, 0 gets none and negative ones bring their own minus.
    // 62345 ms reads 1:02.345, while 345 ms reads 0.345, since the minutes are left out when there
    // are none.
    const TCase cases[] = {
        {0, 345, "0 / 0.345"}, {-2, 62345, "-2 / 1:02.345"}, {2, 1000, "+2 / 1.000"}, {1, 0, "+1 / 0.000"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        TQOR_Result result(*engine_);
        result.SetLapsToLeader(c.laps);
        result.GapToLeader().SetMilliseconds(c.gap);
        result.SetLapsToPrevious(c.laps);
        result.GapToPrevious().SetMilliseconds(c.gap);
        EXPECT_EQ(result.GetGapToLeaderText(), QLatin1String(c.text));
        EXPECT_EQ(result.GetGapToPreviousText(), QLatin1String(c.text));
    }
    // The same texts as the placeholder forms, over the whole lap range.
    for (const int16_t laps : {std::numeric_limits<int16_t>::min(), int16_t(-100), int16_t(-1), int16_t(0),
                               int16_t(1), int16_t(9), int16_t(10), std::numeric_limits<int16_t>::max()}) {
        // The values sit where the sign or the number of digits changes and at both ends of the
        // type. The lowest, -32768, has no positive counterpart in int16_t, so code that negates
        // it within that type goes wrong.
        SCOPED_TRACE(laps);
        TQOR_Result result(*engine_);
        result.SetLapsToLeader(laps);
        // 3723456 ms is 1 h 2 min 3.456 s; a gap text leaves the hour out and shows 2:03.456.
        result.GapToLeader().SetMilliseconds(3723456);
        EXPECT_EQ(result.GetGapToLeaderText(),
                  FillPlaceholders(laps >= 1 ? QStringLiteral("+%d / %s") : QStringLiteral("%d / %s"),
                                   {laps, QStringLiteral("2:03.456")}));
    }
    TQOR_Result result(*engine_);
    result.SetLapsToLeader(-1);
    result.GapToLeader().SetMilliseconds(5000);
    result.SetLapsToPrevious(3);
    EXPECT_EQ(result.GetGapToLeaderText(), QStringLiteral("-1 / 5.000"));
    EXPECT_EQ(result.GetGapToPreviousText(), QStringLiteral("+3 / 0.000"));
}

TEST_F(ResultTest, SavingUncorrectedValuesCopiesLapsAndTheThreeTimes)
{
    // Four different values, so each original can be traced to its source. The copy holds what is
    // there at the moment of the call, so the call belongs before a correction changes the values.
    TQOR_Result result(*engine_);
    result.SetLaps(17);
    result.EndTime().SetMilliseconds(300001);
    result.BestTime().SetMilliseconds(14002);
    result.BestNTime().SetMilliseconds(43003);
    result.SaveUncorrectedValues();
    EXPECT_EQ(result.GetLapsOriginal(), 17);
    EXPECT_EQ(result.EndTimeOriginal().GetMilliseconds(), 300001u);
    EXPECT_EQ(result.BestTimeOriginal().GetMilliseconds(), 14002u);
    EXPECT_EQ(result.BestNTimeOriginal().GetMilliseconds(), 43003u);
}

// ---- Clearing, resetting, copying --------------------------------------------------

TEST_F(ResultTest, ClearResetAndAssignEachKeepTheirOwnFields)
{
    TQOR_Result filled(*engine_);
    Fill(filled);
    filled.SetKey(99);

    // Clear: stored values go, every lap time and the lap differences stay.
    TQOR_Result cleared(*engine_);
    Fill(cleared);
    cleared.SetKey(99);
    // Even group, pilot and heat are wiped, yet the end time of 300123 ms is still there. Code
    // that reuses a result after Clear has to set the times itself.
    cleared.Clear();
    EXPECT_EQ(cleared.GetKey(), 0u);
    EXPECT_EQ(cleared.GetGroupId(), 0u);
    EXPECT_EQ(cleared.GetPilotId(), 0u);
    EXPECT_EQ(cleared.GetHeatNumber(), 0u);
    EXPECT_FALSE(cleared.IsTraining());
    EXPECT_EQ(cleared.GetLaps(), 0u);
    EXPECT_FALSE(cleared.IsPunished());
    EXPECT_EQ(cleared.GetPunishmentBits(), 0);
    EXPECT_TRUE(cleared.GetTransponder().isEmpty());
    EXPECT_TRUE(cleared.GetJuryText().isEmpty());
    EXPECT_EQ(cleared.EndTime().GetMilliseconds(), 300123u);
    EXPECT_EQ(cleared.StandardDeviation().GetMilliseconds(), 321u);
    ExpectInMemoryTimes(cleared, 13666, 14200, 1200, 5400);
    EXPECT_EQ(cleared.GetLapsToLeader(), -1);

    // Reset: the heat's identity stays; values, all lap times, differences go.
    TQOR_Result reset(*engine_);
    Fill(reset);
    reset.SetKey(99);
    // The opposite choice to Clear: the result still belongs to group 11, pilot 12 and heat 3, but
    // the key is gone, so an Update after it would insert a new row. The transponder does not
    // count as identity and is emptied.
    reset.Reset();
    EXPECT_EQ(reset.GetKey(), 0u);
    EXPECT_EQ(reset.GetGroupId(), 11u);
    EXPECT_EQ(reset.GetPilotId(), 12u);
    EXPECT_EQ(reset.GetHeatNumber(), 3u);
    EXPECT_TRUE(reset.IsTraining());
    EXPECT_EQ(reset.GetLaps(), 0u);
    EXPECT_FALSE(reset.IsCorrected());
    EXPECT_TRUE(reset.GetTransponder().isEmpty());
    EXPECT_EQ(reset.EndTime().GetMilliseconds(), 0u);
    EXPECT_EQ(reset.TimeOnBestHeat().GetMilliseconds(), 0u);
    ExpectInMemoryTimes(reset, 0, 0, 0, 0);
    EXPECT_EQ(reset.GetLapsToLeader(), 0);
    EXPECT_EQ(reset.GetLapsToPrevious(), 0);

    // Assign: everything but the lap differences.
    TQOR_Result copy(*engine_);
    // A start value that Assign must leave alone. The source holds -1 for both lap differences,
    // and neither comes across.
    copy.SetLapsToLeader(4);
    copy.Assign(filled);
    // The key is copied along, so the copy stands for the same row as its source.
    EXPECT_EQ(copy.GetKey(), 99u);
    ExpectStoredValues(copy);
    ExpectInMemoryTimes(copy, 13666, 14200, 1200, 5400);
    EXPECT_EQ(copy.GetLapsToLeader(), 4);
    EXPECT_EQ(copy.GetLapsToPrevious(), 0);
}

// ---- Storing and loading -------------------------------------------------------------

TEST_F(ResultTest, EveryStoredValueComesBackAndTimesAreStoredAsMilliseconds)
{
    TQOR_Result result(*engine_);
    Fill(result);
    const uint32_t key = result.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(result.GetKey(), key);
    EXPECT_NE(result.GetForeignKey(), 0);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("f_key")), QString::number(result.GetForeignKey()));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_endtime")), QStringLiteral("300123"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_stopandgo")), QStringLiteral("5000"));

    TQOR_Result loaded(*engine_);
    loaded.BestNAverage().SetMilliseconds(1);
    ASSERT_TRUE(loaded.LoadByHeat(11, 12, 3));
    EXPECT_EQ(loaded.GetKey(), key);
    ExpectStoredValues(loaded);
    // What is kept in memory only is not overwritten by a load.
    ExpectInMemoryTimes(loaded, 1, 0, 0, 0);
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(ResultTest, LoadsFindTheirRowOrLeaveTheResultAsItWas)
{
    // Two rows for one driver: heat 1 with 11 laps and heat 2 with 12.
    for (uint32_t heat : {1u, 2u}) {
        TQOR_Result result(*engine_);
        result.SetGroupId(5);
        result.SetPilotId(6);
        result.SetHeatNumber(heat);
        result.SetLaps(10 + heat);
        result.Insert();
    }
    TQOR_Result result(*engine_);
    Fill(result);
    // Heat 3 and then pilot 7 have no row. A failed load may not leave the result half
    // overwritten, so the stored values are checked again afterwards.
    EXPECT_FALSE(result.LoadByHeat(5, 6, 3));
    EXPECT_FALSE(result.LoadByHeat(5, 7, 1));
    ExpectStoredValues(result);

    ASSERT_TRUE(result.LoadByHeat(5, 6, 2));
    EXPECT_EQ(result.GetLaps(), 12u);
    // ?1 takes the first value of the list, 12. The comparison is strict, so only heat 1 with its
    // 11 laps fits.
    ASSERT_TRUE(result.LoadByFilter(QStringLiteral("\"r_laps\" < ?1"), {12}));
    EXPECT_EQ(result.GetHeatNumber(), 1u);

    TQOR_ResultList list(*engine_);
    EXPECT_EQ(list.LoadByGroup(5), 2);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->GetHeatNumber(), 1u);
    EXPECT_EQ(list.Get(1)->GetLaps(), 12u);
    EXPECT_EQ(list.Get(2), nullptr);
    // This load adds to the list and does not empty it first, while its return value counts only
    // the new rows: 2 plus 1 makes 3, with heat 2 now held twice.
    EXPECT_EQ(list.LoadByFilter(QStringLiteral("\"h_nr\" = ?1"), {2}), 1);
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(ResultTest, UpdateRewritesTheRowAndDeleteRemovesIt)
{
    TQOR_Result result(*engine_);
    Fill(result);
    const uint32_t key = result.Insert();
    const int64_t foreignKey = result.GetForeignKey();
    result.SetLaps(30);
    result.BestTime().SetMilliseconds(12000);
    EXPECT_TRUE(result.Update());
    EXPECT_EQ(result.GetKey(), key);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")), QStringLiteral("30"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_besttime")), QStringLiteral("12000"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("f_key")), QString::number(foreignKey));

    EXPECT_TRUE(result.Delete());
    EXPECT_EQ(ResultRows(), 0);
    // A row that is gone is neither rewritten nor inserted again.
    EXPECT_FALSE(result.Update());
    EXPECT_FALSE(result.Delete());
    // Group, pilot and heat are still set, and with these an Update without key would insert. No
    // row here means that a deleted result is not taken for a new one.
    EXPECT_EQ(ResultRows(), 0);
}

TEST_F(ResultTest, UpdateWithoutKeyInsertsAResultOfAKnownHeat)
{
    TFakeRaceServices services;
    // services is declared before the scope, so the scope ends first and leaves no destroyed fake
    // installed.
    TRaceServicesScope scope(services);
    TQOR_Result result(*engine_);
    Fill(result);
    // The key is 0, but group, pilot and heat are known, so Update turns into an insert and posts
    // no message.
    EXPECT_TRUE(result.Update());
    EXPECT_NE(result.GetKey(), 0u);
    EXPECT_EQ(ResultRows(), 1);
    EXPECT_TRUE(services.messages.posts.empty());
}

TEST_F(ResultTest, UpdateWithoutKeyAndHeatStoresNothingAndSaysSo)
{
    struct TCase {
        uint32_t group;
        uint32_t pilot;
        uint32_t heat;
    };
    // One missing part of the heat is enough to refuse; the last case lacks all three.
    const TCase cases[] = {{0, 12, 3}, {11, 0, 3}, {11, 12, 0}, {0, 0, 0}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.pilot << " " << c.heat);
        TFakeRaceServices services;
        // The text has three %d for group, pilot and heat, and a lone percent sign that must come
        // through unchanged.
        services.texts = TMapTexts({{11037, QStringLiteral("Not stored: %d / %d / %d (100%)")}});
        TRaceServicesScope scope(services);
        TQOR_Result result(*engine_);
        result.SetGroupId(c.group);
        result.SetPilotId(c.pilot);
        result.SetHeatNumber(c.heat);
        EXPECT_FALSE(result.Update());
        EXPECT_EQ(result.GetKey(), 0u);
        ASSERT_EQ(services.messages.posts.size(), 1u);
        const auto &post = services.messages.posts.front();
        EXPECT_EQ(post.kind, smError);
        EXPECT_EQ(post.title, QStringLiteral("Race Manager"));
        EXPECT_EQ(post.text, QStringLiteral("Not stored: %1 / %2 / %3 (100%)").arg(c.group).arg(c.pilot).arg(c.heat));
        EXPECT_EQ(post.lifetimeMs, 0);
    }
    EXPECT_EQ(ResultRows(), 0);
}

TEST_F(ResultTest, WithoutInstalledTextsTheMessageIsTheEnglishFallback)
{
    TServicesWithoutTexts services;
    TRaceServicesScope scope(services);
    TQOR_Result result(*engine_);
    result.SetGroupId(4);
    EXPECT_FALSE(result.Update());
    ASSERT_EQ(services.messages.posts.size(), 1u);
    EXPECT_EQ(services.messages.posts.front().text,
              QStringLiteral("Failed to update RaceResult!\r\n\r\nGroup Key: 4\r\nPilot Key: 0\r\nHeat Number: 0"));
}

TEST_F(ResultTest, AFailedWriteReachesTheCallerAndLeavesTheResultUnstored)
{
    FailInserts();
    TQOR_Result result(*engine_);
    Fill(result);
    // The database error is passed on, not turned into a return value. The key stays 0, so a later
    // Update tries the insert again.
    EXPECT_THROW(result.Insert(), TSqliteError);
    EXPECT_EQ(result.GetKey(), 0u);
    // The insert an update without key makes fails the same way.
    EXPECT_THROW(result.Update(), TSqliteError);
    EXPECT_EQ(result.GetKey(), 0u);
    EXPECT_EQ(ResultRows(), 0);
}

// ---- Report data ---------------------------------------------------------------------

TEST(ReportDataTest, ResettingSetsTheStartValuesAndClearingAlsoFreesTheChildren)
{
    TQOR_ReportData data;
    EXPECT_EQ(data.GetGroupType(), TGroupType::gtNone);
    EXPECT_EQ(data.GetFinalLetter(), 26);
    EXPECT_EQ(data.GetRankingValue(), 65535);
    EXPECT_EQ(data.GetMarkerKind(), 1);
    EXPECT_FALSE(data.IsStruck());

    // The values are moved off their start first, otherwise a reset that does nothing would pass.
    data.SetGroupValues(TGroupType::gtFinal, 2, 1, 3, 4);
    data.SetLaps(12);
    data.SetMarkValue(3);
    data.SetRankingValue(7);
    data.SetMarkerKind(0);
    data.SetStruck(true);
    data.SetHeatOrderText(QStringLiteral("<b>1</b>"));
    data.EndTime().SetMilliseconds(5000);
    data.AddHeatEntry()->SetLaps(1);
    data.AddExtraEntry();
    data.HeatOrder().AddHeat(nullptr, 1, HeatOrderKind::kCounted);

    // Resets only the plain values: the end time of 5000 ms and the heat entry are still there
    // afterwards.
    data.ResetValues();
    EXPECT_EQ(data.GetLaps(), 0u);
    EXPECT_EQ(data.GetMarkValue(), 0);
    EXPECT_EQ(data.GetGroupType(), TGroupType::gtNone);
    EXPECT_EQ(data.GetGroupNumber(), 0u);
    EXPECT_EQ(data.GetFinalLetter(), 26);
    EXPECT_EQ(data.GetRankingValue(), 65535);
    EXPECT_EQ(data.GetMarkerKind(), 1);
    EXPECT_FALSE(data.IsStruck());
    EXPECT_TRUE(data.GetHeatOrderText().isEmpty());
    EXPECT_EQ(data.EndTime().GetMilliseconds(), 5000u);
    EXPECT_EQ(data.GetHeatEntryCount(), 1);

    // Goes further and empties the times, both kinds of entries and the heat order, so pointers
    // from AddHeatEntry are dead from here on. Asking for entry 0 of an empty list gives null.
    data.Clear();
    EXPECT_EQ(data.EndTime().GetMilliseconds(), 0u);
    EXPECT_EQ(data.GetHeatEntryCount(), 0);
    EXPECT_EQ(data.GetExtraEntryCount(), 0);
    EXPECT_EQ(data.GetHeatEntry(0), nullptr);
    EXPECT_EQ(data.GetExtraEntry(0), nullptr);
    EXPECT_FALSE(data.HeatOrder().IsCounted(1));
}

// marker, form and timeKind are arguments of the call; laps, markerKind and struck are the state
// of the report data.
struct TCellCase {
    int marker;
    int form;
    int timeKind;
    uint32_t laps;
    uint8_t markerKind;
    bool struck;
    const char *text;
};

// Each case on a report data of 12 laps in 5:02.345, a best-N time of
// 1:02:03.456, a best-N average of 41.002 and mark value 3.
void ExpectCells(const std::vector<TCellCase> &cases)
{
    for (const TCellCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "marker " << c.marker << " form " << c.form << " time " << c.timeKind
                                        << " laps " << c.laps << " kind " << int(c.markerKind) << " struck "
                                        << c.struck);
        TQOR_ReportData data;
        data.EndTime().SetMilliseconds(302345);
        data.BestNTime().SetMilliseconds(3723456);
        data.BestNAverage().SetMilliseconds(41002);
        data.SetLaps(c.laps);
        data.SetMarkValue(3);
        data.SetMarkerKind(c.markerKind);
        data.SetStruck(c.struck);
        EXPECT_EQ(data.GetCellText(c.marker, c.form, c.timeKind), QLatin1String(c.text));
    }
}

TEST(ReportDataTest, CellTextsShowLapsAndEndTimeWithTheirMarkers)
{
    // Marker 0 gives laps and end time, 302345 ms as 5:02.345. Marker 1 adds brackets: X for
    // marker kind 0, otherwise the mark value 3, or a dash if struck. Struck cells are wrapped in
    // strike tags. With 0 laps neither marker kind nor struck matters: the cell is a dash,
    // followed by the mark value under marker 1. Marker 2 and forms 2 and -1 give n/a, the last
    // even with 0 laps.
    ExpectCells({
        {0, 0, 0, 12, 1, false, "12 5:02.345"},
        {0, 0, 0, 12, 1, true, "<strike>12 5:02.345</strike>"},
        {0, 0, 0, 0, 1, false, "-"},
        {0, 0, 0, 0, 1, true, "-"},
        {1, 0, 0, 12, 0, false, "12 5:02.345 (X)"},
        {1, 0, 0, 12, 0, true, "<strike>12 5:02.345 (X)</strike>"},
        {1, 0, 0, 12, 1, false, "12 5:02.345 (3)"},
        {1, 0, 0, 12, 1, true, "<strike>12 5:02.345 (-)</strike>"},
        {1, 0, 0, 0, 1, false, "- (3)"},
        {1, 0, 0, 0, 0, true, "- (3)"},
        {2, 0, 0, 12, 1, false, "n/a"},
        {0, 2, 0, 12, 1, false, "n/a"},
        {0, -1, 0, 0, 1, false, "n/a"},
    });
}

TEST(ReportDataTest, TimeCellsShowTheBestNTimeOrItsAverage)
{
    // Form 1 shows a time instead: time kind 0 the best-N time with its hour, 3723456 ms as
    // 1:02:03.456, and kind 1 the average, 41002 ms as 0:41.002. The laps are looked at before the
    // time kind, so kind 2 gives n/a with 12 laps, but a dash and the mark value with 0 laps.
    ExpectCells({
        {0, 1, 0, 12, 1, false, "1:02:03.456"},
        {0, 1, 1, 12, 1, false, "0:41.002"},
        {0, 1, 0, 12, 1, true, "<strike>1:02:03.456</strike>"},
        {0, 1, 1, 0, 1, false, "-"},
        {1, 1, 1, 12, 0, false, "0:41.002 (X)"},
        {1, 1, 0, 12, 0, true, "<strike>1:02:03.456 (X)</strike>"},
        {1, 1, 1, 12, 1, false, "0:41.002 (3)"},
        {1, 1, 0, 12, 1, true, "<strike>1:02:03.456 (-)</strike>"},
        {1, 1, 0, 0, 1, true, "- (3)"},
        {0, 1, 2, 12, 1, false, "n/a"},
        {1, 1, 2, 0, 1, false, "- (3)"},
        {3, 1, 0, 12, 1, false, "n/a"},
    });
}

TEST(ReportDataTest, HeatCellsOfCountedHeatsAreBold)
{
    TQOR_ReportData data;
    // The end time repeats the laps: 300000 + 12 ms is 5:00.012, so the text tells which entry was
    // read.
    for (uint32_t laps : {12u, 11u, 0u}) {
        TQOR_ReportData *entry = data.AddHeatEntry();
        entry->SetLaps(laps);
        entry->EndTime().SetMilliseconds(300000 + laps);
        entry->SetMarkValue(3);
    }
    // Heats 1 and 3 count; heat 2 does not.
    data.HeatOrder().AddHeat(nullptr, 1, HeatOrderKind::kCounted);
    data.HeatOrder().AddHeat(nullptr, 2, HeatOrderKind::kNotCounted);
    data.HeatOrder().AddHeat(nullptr, 3, HeatOrderKind::kCounted);

    // The third argument counts entries from 0 while the heat order counts heats from 1, so entry
    // 0 is heat 1.
    EXPECT_EQ(data.GetHeatCellText(1, 0, 0, 0), QStringLiteral("<b>12 5:00.012 (3)</b>"));
    EXPECT_EQ(data.GetHeatCellText(1, 0, 1, 0), QStringLiteral("11 5:00.011 (3)"));
    // Bold follows the heat order alone, so a counted heat without laps is a bold dash.
    EXPECT_EQ(data.GetHeatCellText(1, 0, 2, 0), QStringLiteral("<b>- (3)</b>"));
    // The entries run from 0 to 2. An index outside gives a plain dash, without the mark value
    // that marker 1 otherwise adds.
    EXPECT_EQ(data.GetHeatCellText(1, 0, 3, 0), QStringLiteral("-"));
    EXPECT_EQ(data.GetHeatCellText(1, 0, -1, 0), QStringLiteral("-"));
}

// A suite of its own, since GoogleTest does not let TEST and TEST_F share a suite name and a heat
// needs the engine.
class ReportDataHeatTest : public TEngineFixture {};

TEST_F(ReportDataHeatTest, AssigningADriverHeatTakesItsLiveResultAndMarks)
{
    auto heat = TQOR_Heat::CreateWithResult(*engine_, 7);
    TQOR_LiveResult &result = *heat->GetLiveResult();
    result.SetLaps(14);
    result.EndTime().SetMilliseconds(301000);
    result.BestTime().SetMilliseconds(13000);
    result.BestNTime().SetMilliseconds(40000);
    result.BestNAverage().SetMilliseconds(13333);
    result.MediumTime().SetMilliseconds(13500);
    result.LastLapTime().SetMilliseconds(14000);
    result.SetCorrectionFlag(true, CorrectionKind::kBestTime);
    result.SetJuryText(QStringLiteral("checked"));
    heat->SetMarkValue(4);
    // Counted 0 becomes marker kind 0 in the report data, which a cell text with marker 1 shows as
    // X; struck 1 becomes true.
    heat->SetCounted(0);
    heat->SetStruck(1);

    TQOR_ReportData data;
    // Set beforehand so that the check below shows AssignResult leaving the ranking value alone.
    data.SetRankingValue(3);
    data.AssignResult(heat.get());
    EXPECT_EQ(data.GetLaps(), 14u);
    EXPECT_EQ(data.EndTime().GetMilliseconds(), 301000u);
    EXPECT_EQ(data.BestTime().GetMilliseconds(), 13000u);
    EXPECT_EQ(data.GetBestNTime().GetMilliseconds(), 40000u);
    EXPECT_EQ(data.BestNAverage().GetMilliseconds(), 13333u);
    EXPECT_EQ(data.MediumTime().GetMilliseconds(), 13500u);
    EXPECT_EQ(data.LastLapTime().GetMilliseconds(), 14000u);
    EXPECT_TRUE(data.IsCorrected());
    EXPECT_EQ(data.GetCorrectionBits(), 0x4);
    EXPECT_EQ(data.GetJuryText(), QStringLiteral("checked"));
    EXPECT_EQ(data.GetMarkValue(), 4);
    EXPECT_EQ(data.GetMarkerKind(), 0);
    EXPECT_TRUE(data.IsStruck());
    EXPECT_EQ(data.GetRankingValue(), 3);

    // No heat, or a heat without live result, changes nothing.
    data.AssignResult(nullptr);
    TQOR_Heat groupHeat(*engine_);
    data.AssignResult(&groupHeat);
    EXPECT_EQ(data.GetLaps(), 14u);
    EXPECT_EQ(data.GetMarkerKind(), 0);
}

} // namespace
