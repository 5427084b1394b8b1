/*
 * Checks the stored heat data, the heats built on them, the lists of heats and the final lists
 * that group those lists. A group heat carries heat data and saves through them, while a heat made
 * by CreateWithResult carries a live result and has no heat data, so many tests turn on which of
 * the two a heat holds. Ownership is checked with subclasses that raise a counter in their
 * destructor. Tests that watch live results open a services scope before creating the heat,
 * because the result is requested during that creation.
 */
#include "model/Heat.h"

#include "model/LiveResult.h"
#include "model/RaceServices.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A live result that tells when it is freed.
class TFreeCountingResult : public TQOR_LiveResult {
public:
    TFreeCountingResult(TNexus_ServerEngine &engine, int &freed) : TQOR_LiveResult(engine), m_freed(freed) {}
    ~TFreeCountingResult() override { ++m_freed; }

private:
    // A reference, because the count has to be readable after the object is gone. The int must
    // therefore outlive each result that points to it.
    int &m_freed;
};

// The race engine handing out watched live results.
class TWatchingServices : public TFakeRaceServices {
public:
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        ++created;
        return std::make_unique<TFreeCountingResult>(engine, freed);
    }
    // Both counters belong to this object and the results refer to freed, so the services have to
    // be declared before anything that holds a result.
    int created = 0;
    int freed = 0;
};

// A group heat that tells when it is freed.
class TWatchedHeat : public TQOR_Heat {
public:
    TWatchedHeat(TNexus_ServerEngine &engine, int &freed) : TQOR_Heat(engine), m_freed(freed) {}
    ~TWatchedHeat() override { ++m_freed; }

private:
    int &m_freed;
};

// Builds on the engine fixture and adds group heats in a chosen state and a row count that tells
// an appended row from a rewritten one.
class HeatTest : public TEngineFixture {
protected:
    // The started and confirmed flags go straight into the heat's own heat data, and nothing is
    // stored. A number of 0 leaves the numbering to the list the heat is added to.
    std::unique_ptr<TQOR_Heat> GroupHeat(uint32_t number, bool warmUp = false, bool started = false,
                                         bool confirmed = false)
    {
        auto heat = std::make_unique<TQOR_Heat>(*engine_);
        heat->SetHeatNumber(number);
        heat->SetWarmUp(warmUp ? 1 : 0);
        heat->GetHeatData()->SetStarted(started);
        heat->GetHeatData()->SetConfirmed(confirmed);
        return heat;
    }

    // Counts the whole table without a filter, so the expected numbers hold only for the rows that
    // the running test has written itself.
    int HeatDataRows()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM \"heat_data\""));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }
};

// ---- Heat data -------------------------------------------------------------------------

TEST_F(HeatTest, HeatDataStartCountedWithTheCurrentTimes)
{
    // Taken before the object is built, so both times can only be equal or later. That is why the
    // checks below use greater or equal and not an exact time.
    const QDateTime before = QDateTime::currentDateTime();
    TQOR_HeatData data(*engine_);
    EXPECT_TRUE(data.IsCounted());
    EXPECT_FALSE(data.IsStarted());
    EXPECT_GE(data.GetStartTime(), before);
    EXPECT_GE(data.GetEndTime(), before);
    EXPECT_EQ(data.GetDecoderTime(), 0);
}

TEST_F(HeatTest, HeatDataComeBackWholeByTheirHeat)
{
    TQOR_HeatData data(*engine_);
    data.SetIdentity(8, 2, true);
    data.SetModes(1, 2);
    data.SetStartTime(QDateTime(QDate(2026, 6, 13), QTime(10, 15, 30)));
    data.SetEndTime(QDateTime(QDate(2026, 6, 13), QTime(10, 20, 31)));
    data.SetRating(1);
    data.SetRunning(true);
    data.SetStarted(true);
    data.SetConfirmed(true);
    data.SetCounted(false);
    data.SetNote(QStringLiteral("rain 100%"));
    // Larger than 4294967295, the highest 32-bit value, so a time cut down to 32 bits on its way
    // to or from the table would show.
    data.SetDecoderTime(5000000000123LL);
    const uint32_t key = data.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("decodertime")),
              QStringLiteral("5000000000123"));
    // The warm-up heat of the same number is another heat.
    TQOR_HeatData raceHeat(*engine_);
    raceHeat.SetIdentity(8, 2, false);
    raceHeat.Insert();

    TQOR_HeatData loaded(*engine_);
    // Group, number and warm-up flag together pick the row. With the flag left out of the search,
    // the race heat stored above would match as well.
    ASSERT_TRUE(loaded.LoadByHeat(8, 2, true));
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetForeignKey(), data.GetForeignKey());
    EXPECT_EQ(loaded.GetGroupId(), 8u);
    EXPECT_EQ(loaded.GetHeatNumber(), 2u);
    EXPECT_TRUE(loaded.IsTraining());
    EXPECT_EQ(loaded.GetStartMode(), 1);
    EXPECT_EQ(loaded.GetEndMode(), 2);
    EXPECT_EQ(loaded.GetStartTime(), data.GetStartTime());
    EXPECT_EQ(loaded.GetEndTime(), data.GetEndTime());
    EXPECT_EQ(loaded.GetRating(), 1);
    EXPECT_TRUE(loaded.IsRunning());
    EXPECT_TRUE(loaded.IsStarted());
    EXPECT_TRUE(loaded.IsConfirmed());
    EXPECT_FALSE(loaded.IsCounted());
    EXPECT_EQ(loaded.GetNote(), QStringLiteral("rain 100%"));
    EXPECT_EQ(loaded.GetDecoderTime(), 5000000000123LL);
    // Storing and loading heat data leaves no audit lines.
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(HeatTest, LoadingAMissingHeatKeepsTheValuesButTakesTheIdentity)
{
    TQOR_HeatData data(*engine_);
    data.SetNote(QStringLiteral("kept"));
    data.SetRating(1);
    // The search fails, yet group 3 and number 4 are now set in the object. Note and rating stay,
    // and the key of 0 shows that no row is attached.
    EXPECT_FALSE(data.LoadByHeat(3, 4, false));
    EXPECT_EQ(data.GetNote(), QStringLiteral("kept"));
    EXPECT_EQ(data.GetRating(), 1);
    EXPECT_EQ(data.GetGroupId(), 3u);
    EXPECT_EQ(data.GetHeatNumber(), 4u);
    EXPECT_EQ(data.GetKey(), 0u);
}

TEST_F(HeatTest, UpdateWithoutKeyAppendsTheRowFirstThenWritesIt)
{
    TQOR_HeatData data(*engine_);
    data.SetIdentity(5, 1, false);
    data.SetStarted(true);
    // Neither key nor f_key is set here, which is the case where Update creates the row.
    // Afterwards the object knows both, and there is one row and not two.
    ASSERT_TRUE(data.Update());
    ASSERT_NE(data.GetKey(), 0u);
    EXPECT_NE(data.GetForeignKey(), 0);
    EXPECT_EQ(HeatDataRows(), 1);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), data.GetKey(), QStringLiteral("started")), QStringLiteral("1"));

    // A copy that knows only the f_key finds the row by it and rewrites it.
    TQOR_HeatData copy(*engine_);
    copy.SetForeignKey(data.GetForeignKey());
    copy.SetIdentity(5, 1, false);
    copy.SetConfirmed(true);
    ASSERT_TRUE(copy.Update());
    // The copy started with key 0 and has taken over the key of the row it found, so later calls
    // can go by the key.
    EXPECT_EQ(copy.GetKey(), data.GetKey());
    EXPECT_EQ(HeatDataRows(), 1);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), data.GetKey(), QStringLiteral("confirmed")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), data.GetKey(), QStringLiteral("f_key")),
              QString::number(data.GetForeignKey()));

    // An f_key no row has: nothing is written.
    TQOR_HeatData stranger(*engine_);
    // An f_key without a matching row is an error and not a request for a new row; only an object
    // with neither key gets one appended.
    stranger.SetForeignKey(123456789);
    EXPECT_FALSE(stranger.Update());
    EXPECT_EQ(stranger.GetKey(), 0u);
    EXPECT_EQ(HeatDataRows(), 1);

    // A row that is gone is not written again.
    EXPECT_TRUE(data.Delete());
    // The row count of 0 shows that a failed update does not fall back to appending.
    EXPECT_FALSE(data.Update());
    EXPECT_EQ(HeatDataRows(), 0);
}

TEST_F(HeatTest, ModesOutsideTheirRangeLeaveTheFieldAsItIs)
{
    struct TCase {
        uint8_t start;
        uint8_t end;
        uint8_t startAfter;
        uint8_t endAfter;
    };
    // Start takes 0 to 3 and end takes 0 to 2, each judged on its own. With {1, 3} the start
    // becomes 1 while the end refuses 3 and stays 1; with {4, 255} both are refused and 2 and 1
    // remain.
    const TCase cases[] = {{3, 2, 3, 2}, {0, 0, 0, 0}, {5, 1, 2, 1}, {1, 3, 1, 1}, {4, 255, 2, 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.start) << " " << int(c.end));
        TQOR_HeatData data(*engine_);
        // Sets known values other than 0 first, so a refused mode can be told from one that falls
        // back to 0.
        data.SetModes(2, 1);
        data.SetModes(c.start, c.end);
        EXPECT_EQ(data.GetStartMode(), c.startAfter);
        EXPECT_EQ(data.GetEndMode(), c.endAfter);
    }
}

TEST_F(HeatTest, StatusResetsAndTextsOfRatingAndStartMode)
{
    TQOR_HeatData data(*engine_);
    data.SetRating(1);
    data.SetCounted(false);
    data.SetRunning(true);
    data.SetStarted(true);
    data.SetConfirmed(true);
    data.SetNote(QStringLiteral("stays"));
    // Puts rating, counted, running, started and confirmed back to their starting values. The note
    // is not part of the status and survives.
    data.ResetStatus();
    EXPECT_EQ(data.GetRating(), 0);
    EXPECT_TRUE(data.IsCounted());
    EXPECT_FALSE(data.IsRunning());
    EXPECT_FALSE(data.IsStarted());
    EXPECT_FALSE(data.IsConfirmed());
    EXPECT_EQ(data.GetNote(), QStringLiteral("stays"));

    const TMapTexts texts({{12398, QStringLiteral("Dry")},
                           {12399, QStringLiteral("Wet")},
                           {12400, QStringLiteral("Single start")},
                           {12401, QStringLiteral("Group start")}});
    const std::pair<uint8_t, const char *> ratings[] = {{0, "Dry"}, {1, "Wet"}, {2, ""}};
    for (const auto &[rating, text] : ratings) {
        data.SetRating(rating);
        EXPECT_EQ(data.GetRatingText(texts), QLatin1String(text));
    }
    // Mode 3 is accepted by SetModes but has no text, just like mode 2, so callers must be ready
    // for an empty string.
    const std::pair<uint8_t, const char *> modes[] = {{0, "Single start"}, {1, "Group start"}, {2, ""}, {3, ""}};
    for (const auto &[mode, text] : modes) {
        data.SetModes(mode, 0);
        EXPECT_EQ(data.GetStartModeText(texts), QLatin1String(text));
    }
}

// ---- Heats -------------------------------------------------------------------------------

TEST_F(HeatTest, AGroupHeatStoresItsIdentityInItsHeatData)
{
    TQOR_Heat heat(*engine_);
    EXPECT_EQ(heat.GetCounted(), 1);
    EXPECT_EQ(heat.GetRanked(), 1);
    EXPECT_EQ(heat.GetFirstValue(), 16);
    EXPECT_EQ(heat.GetLiveResult(), nullptr);
    ASSERT_NE(heat.GetHeatData(), nullptr);
    heat.SetGroupKey(9);
    heat.SetHeatNumber(3);
    heat.SetWarmUp(1);
    // The heat hands group, number and warm-up flag to its heat data, and the key returned is that
    // of the heat_data row.
    const uint32_t key = heat.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("group_id")), QStringLiteral("9"));
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("h_nr")), QStringLiteral("3"));
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("is_training")), QStringLiteral("1"));
    // Only Insert goes through to the heat data. Update and Delete on the heat return false even
    // though the row exists.
    EXPECT_FALSE(heat.Update());
    EXPECT_FALSE(heat.Delete());

    TQOR_Heat again(*engine_);
    again.SetHeatNumber(3);
    again.SetWarmUp(1);
    // The group comes from the argument, number and warm-up flag from the heat itself. Both must
    // be set before the call, as the failing search with number 4 shows.
    ASSERT_TRUE(again.LoadHeatData(9));
    EXPECT_EQ(again.GetHeatData()->GetKey(), key);
    again.SetHeatNumber(4);
    EXPECT_FALSE(again.LoadHeatData(9));

    TQOR_HeatData data(*engine_);
    data.SetIdentity(9, 6, false);
    data.SetStarted(true);
    data.SetCounted(false);
    // Takes number, started and counted from data that were never stored, so no row is needed for
    // this.
    again.ApplyHeatData(data);
    EXPECT_EQ(again.GetHeatNumber(), 6u);
    EXPECT_EQ(again.GetStarted(), 1);
    EXPECT_EQ(again.GetCounted(), 0);
}

TEST_F(HeatTest, RunFlagsAndClearingKeepTheHeatDataAndResult)
{
    TWatchingServices services;
    TRaceServicesScope scope(services);
    auto heat = TQOR_Heat::CreateWithResult(*engine_, 4);
    // Remembered to prove that Reset keeps the very same result object and does not swap it for a
    // new one.
    TQOR_LiveResult *result = heat->GetLiveResult();
    heat->SetRanked(0);
    heat->SetStruck(1);
    heat->SetMarkValue(-3);
    // Touches the ranked and struck marks only, so the mark value of -3 stays. Reset below goes
    // further and clears the mark value and the counted flag too.
    heat->ResetRunFlags();
    EXPECT_EQ(heat->GetRanked(), 1);
    EXPECT_EQ(heat->GetStruck(), 0);
    EXPECT_EQ(heat->GetMarkValue(), -3);
    heat->SetCounted(0);
    heat->Reset();
    EXPECT_EQ(heat->GetCounted(), 1);
    EXPECT_EQ(heat->GetMarkValue(), 0);
    EXPECT_EQ(heat->GetLiveResult(), result);
    EXPECT_TRUE(heat->GetOwnsResult());
}

TEST_F(HeatTest, PunishmentsOnAHeatAreGivenBackByWhatWasTaken)
{
    TWatchingServices services;
    TRaceServicesScope scope(services);
    auto heat = TQOR_Heat::CreateWithResult(*engine_, 4);
    TQOR_LiveResult &result = *heat->GetLiveResult();
    // More laps asked than the result holds: only the 3 it holds are taken.
    result.SetLaps(3);
    // The heat notes the 3 laps really taken and not the 5 asked for. Giving back 5 would leave
    // the driver with 2 laps too many.
    heat->DeductLaps(5);
    EXPECT_EQ(result.GetLaps(), 0u);
    EXPECT_EQ(heat->GetLapsDeducted(), 3);
    result.EndTime().SetMilliseconds(60000);
    heat->AddTime(2000, false);
    EXPECT_EQ(result.EndTime().GetMilliseconds(), 62000u);
    // Laps go from 0 back to 3 and the time from 62000 to 60000. The notes on the heat are set to
    // 0 as well, so the same punishment is not held as still open.
    heat->GiveBackPunishments();
    EXPECT_EQ(result.GetLaps(), 3u);
    EXPECT_EQ(result.EndTime().GetMilliseconds(), 60000u);
    EXPECT_EQ(heat->GetLapsDeducted(), 0);
    EXPECT_EQ(heat->GetTimeAdded(), 0);
}

TEST_F(HeatTest, ADriverHeatHoldsTheRaceEnginesLiveResultAndItsTrack)
{
    TWatchingServices services;
    TRaceServicesScope scope(services);
    // Declared outside the block, so that it outlives the heat and the result that point to it.
    TQOR_Track track(*engine_);
    {
        auto heat = TQOR_Heat::CreateWithResult(*engine_, 12);
        EXPECT_EQ(services.created, 1);
        EXPECT_EQ(heat->GetGroupKey(), 12u);
        // A driver heat has no heat data, and its Insert returns 0 instead of a key.
        EXPECT_EQ(heat->GetHeatData(), nullptr);
        EXPECT_EQ(heat->Insert(), 0u);
        // The cast succeeds only for the watched type, which proves that the result came from the
        // services in scope.
        ASSERT_NE(dynamic_cast<TFreeCountingResult *>(heat->GetLiveResult()), nullptr);
        EXPECT_TRUE(heat->GetOwnsResult());
        heat->SetTrack(&track);
        EXPECT_EQ(heat->GetTrack(), &track);
        // Setting the track on the heat passes it on to the live result, so callers need not set
        // it twice.
        EXPECT_EQ(heat->GetLiveResult()->GetTrack(), &track);
    }
    EXPECT_EQ(services.freed, 1);
}

TEST_F(HeatTest, AHandedOverLiveResultOutlivesItsHeat)
{
    TWatchingServices services;
    TRaceServicesScope scope(services);
    // Lives longer than the heat in the block below, but is declared after the services, whose
    // counter the result still raises when freed.
    std::unique_ptr<TQOR_LiveResult> kept;
    {
        auto heat = TQOR_Heat::CreateWithResult(*engine_, 1);
        TQOR_LiveResult *result = heat->GetLiveResult();
        kept = heat->ReleaseLiveResult();
        EXPECT_EQ(kept.get(), result);
        EXPECT_FALSE(heat->GetOwnsResult());
        // The heat goes on pointing to the result without owning it. That pointer is good only as
        // long as the new owner keeps the result.
        EXPECT_EQ(heat->GetLiveResult(), result);
        // A second release yields null, so there can never be two owners that both free the
        // result.
        EXPECT_EQ(heat->ReleaseLiveResult(), nullptr);
        // Clearing does not take it back.
        heat->Clear();
        EXPECT_FALSE(heat->GetOwnsResult());
    }
    EXPECT_EQ(services.freed, 0);
    kept->SetLaps(3);
    kept.reset();
    EXPECT_EQ(services.freed, 1);
}

TEST_F(HeatTest, TheDefaultLiveResultKeepsItsPredictionInTheFurtherValue)
{
    auto heat = TQOR_Heat::CreateWithResult(*engine_, 2);
    TQOR_LiveResult &result = *heat->GetLiveResult();
    result.PredictedTime().SetMilliseconds(14500);
    // Prediction and further value share one place: writing 14500 to the one shows up in the
    // other, so they cannot hold different times.
    EXPECT_EQ(result.FurtherTime().GetMilliseconds(), 14500u);
    result.SetFocusMark(2);
    result.SetTransponder(QStringLiteral("4711"));
    auto copy = std::make_unique<TQOR_LiveResult>(*engine_);
    // The copy is made before Reset, and its prediction and transponder are its own; clearing the
    // source comes afterwards.
    copy->Assign(result);
    EXPECT_EQ(copy->PredictedTime().GetMilliseconds(), 14500u);
    EXPECT_EQ(copy->GetTransponder(), QStringLiteral("4711"));
    result.Reset();
    EXPECT_EQ(result.PredictedTime().GetMilliseconds(), 0u);
}

// ---- Heat lists ----------------------------------------------------------------------------

TEST_F(HeatTest, HeatsWithoutNumberAreNumberedByTheirPlace)
{
    TQOR_HeatList list(*engine_);
    for (int i = 0; i < 3; ++i)
        list.Add(GroupHeat(0));
    EXPECT_EQ(list.Get(2)->GetHeatNumber(), 3u);
    // Add returns the place counted from 0, while the number given is the place plus 1: place 3
    // becomes heat 4. A heat that brings a number, like 7 at place 4, keeps it.
    EXPECT_EQ(list.Add(GroupHeat(0)), 3);
    EXPECT_EQ(list.Get(3)->GetHeatNumber(), 4u);
    list.Add(GroupHeat(7));
    EXPECT_EQ(list.Get(4)->GetHeatNumber(), 7u);
    // A null heat is refused with -1 and takes no place, so the count stays at 5.
    EXPECT_EQ(list.Add(std::unique_ptr<TQOR_Heat>()), -1);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Get(5), nullptr);
    EXPECT_EQ(list.FindByNumber(7), list.Get(4));
    EXPECT_EQ(list.FindByNumber(6), nullptr);
}

TEST_F(HeatTest, LookUpsTellRaceHeatsFromWarmUpHeats)
{
    TQOR_HeatList list(*engine_);
    // Warm-up and race heat share the number 1, so the number alone does not name one heat in such
    // a list and the kind has to be given.
    list.Add(GroupHeat(1, true));
    list.Add(GroupHeat(1));
    list.Add(GroupHeat(2));
    EXPECT_EQ(list.CountByKind(HeatKind::kRace), 2);
    EXPECT_EQ(list.CountByKind(HeatKind::kWarmUp), 1);
    EXPECT_EQ(list.FindByNumberAndKind(1, HeatKind::kWarmUp), list.Get(0));
    EXPECT_EQ(list.FindByNumberAndKind(1, HeatKind::kRace), list.Get(1));
    EXPECT_EQ(list.FindByNumberAndKind(2, HeatKind::kWarmUp), nullptr);
}

TEST_F(HeatTest, AllConfirmedLooksAtRaceHeatsOnly)
{
    struct THeat {
        bool warmUp;
        bool started;
        bool confirmed;
    };
    struct TCase {
        const char *name;
        std::vector<THeat> heats;
        bool allConfirmed;
        bool anyStarted;
    };
    // A race heat passes only when it is both started and confirmed, so the last case fails. With
    // no race heat to look at, the answer is true, even for an empty list. AnyStarted does count
    // warm-up heats.
    const TCase cases[] = {
        {"empty", {}, true, false},
        {"only a warm-up heat", {{true, false, false}}, true, false},
        {"started warm-up", {{true, true, false}}, true, true},
        {"all done", {{true, false, false}, {false, true, true}, {false, true, true}}, true, true},
        {"one not confirmed", {{false, true, true}, {false, true, false}}, false, true},
        {"confirmed but not started", {{false, false, true}}, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_HeatList list(*engine_);
        uint32_t number = 0;
        for (const THeat &h : c.heats)
            list.Add(GroupHeat(++number, h.warmUp, h.started, h.confirmed));
        EXPECT_EQ(list.AllConfirmed(), c.allConfirmed);
        EXPECT_EQ(list.AnyStarted(), c.anyStarted);
    }
}

TEST_F(HeatTest, DriverHeatsWithoutHeatDataAreNeitherStartedNorConfirmedAndResultsNeedLaps)
{
    TQOR_HeatList list(*engine_);
    auto warmUp = TQOR_Heat::CreateWithResult(*engine_, 1);
    warmUp->SetWarmUp(1);
    // Five laps in a warm-up heat do not count as a result, and the race heat behind it still has
    // none. One lap there is enough to turn the answer.
    warmUp->GetLiveResult()->SetLaps(5);
    list.Add(std::move(warmUp));
    list.Add(TQOR_Heat::CreateWithResult(*engine_, 1));
    // Has heat data but is not started, so it adds nothing to AnyStarted and is not confirmed
    // either.
    list.Add(GroupHeat(3));
    EXPECT_FALSE(list.AnyResults());
    EXPECT_FALSE(list.AnyStarted());
    EXPECT_FALSE(list.AllConfirmed());
    list.Get(1)->GetLiveResult()->SetLaps(1);
    EXPECT_TRUE(list.AnyResults());
}

TEST_F(HeatTest, AListThatDoesNotOwnItsHeatsLeavesThemAlive)
{
    // Declared before the heats, as their destructors still raise it when the test ends.
    int freed = 0;
    TWatchedHeat first(*engine_, freed);
    TWatchedHeat second(*engine_, freed);
    {
        TQOR_HeatList list(*engine_, false);
        EXPECT_FALSE(list.GetOwns());
        list.Add(&first);
        list.Add(&second);
        // Refused while the list holds heats it does not own. Taking them over would make it free
        // two objects that live on the stack.
        EXPECT_FALSE(list.SetOwns(true));
        // Without ownership, DeleteAt and ClearAndFree only drop the entries, and both heats stay
        // usable, so the second can be added again.
        list.DeleteAt(0);
        EXPECT_EQ(list.Count(), 1);
        list.ClearAndFree();
        EXPECT_EQ(list.Count(), 0);
        list.Add(&second);
        // A heat handed over whole stays with the list, even so.
        list.Add(std::make_unique<TWatchedHeat>(*engine_, freed));
    }
    // The one heat freed is the one handed over as a unique_ptr. The borrowed ones are still alive
    // here.
    EXPECT_EQ(freed, 1);
    {
        TQOR_HeatList list(*engine_);
        list.Add(std::make_unique<TWatchedHeat>(*engine_, freed));
        list.Add(std::make_unique<TWatchedHeat>(*engine_, freed));
        // An owning list frees at once, which raises the count from 1 to 2. The other heat goes
        // with the list itself and makes it 3.
        list.DeleteAt(0);
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 3);
}

TEST_F(HeatTest, TheTrackReachesEveryHeatOfTheList)
{
    TQOR_Track track(*engine_);
    TQOR_HeatList list(*engine_);
    list.Add(TQOR_Heat::CreateWithResult(*engine_, 1));
    list.Add(GroupHeat(2));
    // The list hands the track to its heats, and a heat with a live result hands it on. The group
    // heat has no result and takes the track alone.
    list.SetTrack(&track);
    EXPECT_EQ(list.GetTrack(), &track);
    EXPECT_EQ(list.Get(0)->GetTrack(), &track);
    EXPECT_EQ(list.Get(0)->GetLiveResult()->GetTrack(), &track);
    EXPECT_EQ(list.Get(1)->GetTrack(), &track);
}

// ---- Final heat lists ----------------------------------------------------------------------

TEST_F(HeatTest, FinalHeatListsKeepOneHeatListPerGroup)
{
    TQOR_FinalHeatList finals(*engine_);
    EXPECT_EQ(finals.AddHeat(20, 1, GroupHeat(1, true)), 0);
    // The place returned counts within the group's own list, so group 20 gives 0, 1, 2 and group
    // 30 begins at 0 again.
    EXPECT_EQ(finals.AddHeat(20, 9, GroupHeat(1)), 1);
    EXPECT_EQ(finals.AddHeat(20, 9, GroupHeat(2)), 2);
    // Sent without a number, this heat becomes number 1 of its group's list, which is why the
    // search for heat 1 of group 30 finds it below.
    EXPECT_EQ(finals.AddHeat(30, 2, GroupHeat(0)), 0);
    EXPECT_EQ(finals.AddHeat(30, 2, std::unique_ptr<TQOR_Heat>()), -1);

    ASSERT_EQ(finals.Count(), 2);
    EXPECT_EQ(finals.Get(0)->GetGroupKey(), 20u);
    EXPECT_EQ(finals.Get(0)->GetValue(), 1);  // the value of the first heat's call
    EXPECT_TRUE(finals.Get(0)->GetOwns());
    EXPECT_EQ(finals.Get(1)->GetValue(), 2);
    EXPECT_EQ(finals.Get(2), nullptr);

    // The warm-up heat is included here, giving 3, while the race count gives 2. An unknown group
    // has 0 heats and is no error.
    EXPECT_EQ(finals.GetHeatCountOfGroup(20), 3);
    EXPECT_EQ(finals.GetHeatCountOfGroup(30), 1);
    EXPECT_EQ(finals.GetHeatCountOfGroup(40), 0);
    EXPECT_EQ(finals.CountRaceHeatsOfGroup(20), 2);
    EXPECT_EQ(finals.CountRaceHeatsOfGroup(40), 0);

    EXPECT_EQ(finals.FindHeat(20, 1, HeatKind::kWarmUp), finals.GetHeatOfGroup(20, 0));
    EXPECT_EQ(finals.FindHeatEntry(20, 1, HeatKind::kRace), finals.GetHeatOfGroup(20, 1));
    EXPECT_EQ(finals.FindHeat(30, 1, HeatKind::kRace), finals.GetHeatOfGroup(30, 0));
    EXPECT_EQ(finals.FindHeat(30, 2, HeatKind::kRace), nullptr);
    EXPECT_EQ(finals.GetHeatOfGroup(20, 3), nullptr);
    EXPECT_EQ(finals.GetHeatOfGroup(40, 0), nullptr);

    TQOR_Heat *last = finals.GetHeatOfGroup(20, 2);
    finals.MoveHeat(20, 2, 0);
    EXPECT_EQ(finals.GetHeatOfGroup(20, 0), last);
    // Place 5 lies beyond the three heats, so the move is ignored and the order stays.
    finals.MoveHeat(20, 0, 5);
    EXPECT_EQ(finals.GetHeatOfGroup(20, 0), last);

    TQOR_Track track(*engine_);
    finals.SetTrack(&track);
    EXPECT_EQ(finals.Get(1)->GetTrack(), &track);
    EXPECT_EQ(finals.GetHeatOfGroup(30, 0)->GetTrack(), &track);

    finals.ClearAndFree();
    EXPECT_EQ(finals.Count(), 0);
    EXPECT_EQ(finals.GetHeatCountOfGroup(20), 0);
}

TEST_F(HeatTest, AFinalHeatListHandsItsOwningRuleToItsHeatLists)
{
    int freed = 0;
    TWatchedHeat shared(*engine_, freed);
    {
        TQOR_FinalHeatList finals(*engine_, false);
        finals.AddHeat(20, 0, &shared);
        EXPECT_FALSE(finals.Get(0)->GetOwns());
        // The rule is handed over when a group's list is created. Group 20 got its list before
        // this call, group 30 gets one after it and therefore owns its heats.
        finals.SetOwns(true);
        finals.AddHeat(30, 0, std::make_unique<TWatchedHeat>(*engine_, freed));
        EXPECT_TRUE(finals.Get(1)->GetOwns());
    }
    // Only the heat of group 30 was freed; the shared one belongs to the test.
    EXPECT_EQ(freed, 1);
}

} // namespace
