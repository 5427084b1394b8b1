/*
 * Checks three lookup and timing helpers of the race engine. Transponder numbers are searched
 * through the series of a set built in memory. Frequencies are loaded from database rows into a
 * list that the channel manager and the race data services share, so an entry added through one is
 * found by the other, and the row count tells a saved entry from one held in memory. The lap timer
 * needs neither database nor fixture: its tables feed passings in and compare the lap start, count
 * and times after each.
 */
#include "model/Frequency.h"
#include "model/MasterData.h"
#include "model/MasterDataServices.h"
#include "model/Transponder.h"
#include "race/ChannelManager.h"
#include "race/TransponderLapTimer.h"
#include "race/TxManager.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// ---- Club transponders -------------------------------------------------------------

class ClubTransponderTest : public TEngineFixture {
protected:
    // A set of series; each transponder is (code, number in the set).
    TQOR_TransponderSet &Set(const QList<QList<std::pair<const char *, uint16_t>>> &series)
    {
        // Each call replaces the previous set and destroys it, so a reference or a manager still
        // pointing at the old one must not be used afterwards.
        set_ = std::make_unique<TQOR_TransponderSet>(*engine_);
        // A key other than 0, because 0 is what the manager reports while it has no set.
        set_->SetKey(77);
        for (const auto &transponders : series) {
            // The series is handed over to the set first and then filled through the reference the
            // set gives back.
            TQOR_TransponderSerie &serie =
                *set_->GetSerie(set_->AttachSerie(std::make_unique<TQOR_TransponderSerie>(*engine_)));
            for (const auto &[code, number] : transponders) {
                auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
                transponder->SetTxNumber(QString::fromLatin1(code));
                transponder->SetCarNumber(number);
                serie.AddTransponder(std::move(transponder));
            }
        }
        return *set_;
    }

    // Owns the set while the manager just gets a pointer to it; the manager is local to the test
    // body and so is gone before this member is freed.
    std::unique_ptr<TQOR_TransponderSet> set_;
};

TEST_F(ClubTransponderTest, TheNumberIsThatOfTheFirstExactMatchWithANumber)
{
    TCore_TxManager manager;
    EXPECT_EQ(manager.FindTransponderNumber(QStringLiteral("4711")), 0); // no active set
    EXPECT_EQ(manager.GetTransponderSetKey(), 0u);
    // "4711" appears three times, with the numbers 0, 5 and 6. The 0 counts as no number and is
    // passed over, and 5 ends the search before 6 is reached.
    manager.SetTransponderSet(&Set({
        {{"4711", 0}, {"AB12", 3}, {"0815", 4}},
        {{"4711", 5}, {"4711", 6}},
    }));
    EXPECT_EQ(manager.GetTransponderSetKey(), 77u);
    struct Case {
        const char *code;
        int number;
    } cases[] = {
        {"4711", 5},   // the match without number lets the search go on into the next series
        {"AB12", 3},
        {"ab12", 0},   // letter case counts
        {" 0815", 0},  // so do blanks
        {"0815", 4},
        {"815", 0},    // and leading zeros
        {"", 0},
        {"9999", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(manager.FindTransponderNumber(QString::fromLatin1(c.code)), c.number) << c.code;
}

// ---- Frequencies ---------------------------------------------------------------------

class ChannelManagerTest : public TEngineFixture {
protected:
    // The rows must be stored before LoadAll(), which fills the list the channel manager works on.
    // Channels 60 and 62 share the value 40665, so a search by value has two candidates.
    void SetUp() override
    {
        TEngineFixture::SetUp();
        for (const std::pair<int, int> &row : {std::pair{60, 40665}, std::pair{61, 40675}, std::pair{62, 40665}}) {
            Store<TQOR_Frequency>([&row](TQOR_Frequency &frequency) {
                frequency.SetChannel(row.first);
                frequency.SetFrequency(row.second);
            });
        }
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        masterData_->LoadAll();
        manager_ = std::make_unique<TCore_ChannelManager>(masterData_->Frequencies());
    }

    // Counts the rows in the database, not the entries in the list; the two differ while an added
    // frequency is unsaved.
    int StoredFrequencies()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM \"frequency\""));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }

    // Declared before manager_ and so destroyed after it, since the manager works on the list this
    // object owns.
    std::unique_ptr<TCore_MasterData> masterData_;
    std::unique_ptr<TCore_ChannelManager> manager_;
};

TEST_F(ChannelManagerTest, FrequenciesAreFoundByChannelDisplayTextAndValueFirstMatchFirst)
{
    const TQOR_FrequencyList &list = masterData_->Frequencies();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(manager_->FindByChannel(61), list.Get(1));
    // The last frequency follows each search by channel: a hit is kept, and a miss sets it back to
    // null.
    EXPECT_EQ(manager_->GetLastFrequency(), list.Get(1));
    EXPECT_EQ(manager_->FindByChannel(99), nullptr);
    EXPECT_EQ(manager_->GetLastFrequency(), nullptr);
    // The name is the display text with a decimal point, so 40665 is found as "40.665" and not as
    // "40665".
    EXPECT_EQ(manager_->FindByName(QStringLiteral("40.665")), list.Get(0));
    EXPECT_EQ(manager_->FindByName(QStringLiteral("40.675")), list.Get(1));
    EXPECT_EQ(manager_->FindByName(QStringLiteral("40665")), nullptr);
    // Channel 62 has the same value, but the entry for channel 60 comes first in the list.
    EXPECT_EQ(manager_->FindByFrequency(40665), list.Get(0));
    EXPECT_EQ(list.Count(), 3);
}

TEST_F(ChannelManagerTest, AnUnknownValueFrom456OnIsAddedWithItsImagesAndStored)
{
    TQOR_FrequencyList &list = masterData_->Frequencies();
    // An unknown value below 456 gives null and leaves the list as it was.
    EXPECT_EQ(manager_->FindByFrequency(455), nullptr);
    EXPECT_EQ(manager_->FindByFrequency(0), nullptr);
    EXPECT_EQ(list.Count(), 3);

    TQOR_Frequency *added = manager_->FindByFrequency(456);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(3), added);
    EXPECT_EQ(added->GetFrequency(), 456);
    // The images lie 455 above and below: 456 + 455 = 911 and 456 - 455 = 1. At 455 the lower one
    // would already be 0.
    EXPECT_EQ(added->GetMirrorFrequencyUp(), 911u);
    EXPECT_EQ(added->GetMirrorFrequencyDown(), 1u);
    // A key other than 0 shows that the entry was saved; the column checks below need it to find
    // the row.
    ASSERT_NE(added->GetKey(), 0u);
    EXPECT_EQ(Stored("frequency", added->GetKey(), "frequency"), "456");
    EXPECT_EQ(Stored("frequency", added->GetKey(), "mirror_frequency_up"), "911");
    EXPECT_EQ(Stored("frequency", added->GetKey(), "mirror_frequency_down"), "1");
    EXPECT_EQ(StoredFrequencies(), 4);
    // Known now: neither added nor stored a second time.
    EXPECT_EQ(manager_->FindByFrequency(456), added);
    EXPECT_EQ(StoredFrequencies(), 4);
}

TEST_F(ChannelManagerTest, AFrequencyTheRaceDataAddedUnsavedIsStoredOnceTheChannelManagerFindsIt)
{
    TMasterDataRaceServices services(*masterData_);
    uint32_t up = 0;
    uint32_t down = 0;
    // Adds 27145 to the shared list without saving it and returns its images, 27145 + 455 = 27600
    // and 27145 - 455 = 26690.
    ASSERT_TRUE(services.FindImageFrequencies(27145, up, down));
    EXPECT_EQ(up, 27600u);
    EXPECT_EQ(down, 26690u);
    EXPECT_EQ(StoredFrequencies(), 3); // the race data keep it unsaved

    // The entry is already in the list, so the search saves that one and adds no second: list and
    // table both go from 3 to 4.
    TQOR_Frequency *found = manager_->FindByFrequency(27145);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(masterData_->Frequencies().Count(), 4); // one entry for both
    EXPECT_NE(found->GetKey(), 0u);
    EXPECT_EQ(StoredFrequencies(), 4);
}

// ---- Lap timer of the transponder log ---------------------------------------------------

TEST(TransponderLapTimerTest, EachPassingFollowsTheRuleOfItsKind)
{
    constexpr auto single = TRaceStart::rsSingleStart;
    constexpr auto group = TRaceStart::rsGroupStart;
    // Each row is one passing and the timer's state after it. A first passing starts the lap at
    // its own time, unless it is counted or a group start is already running; then the lap time is
    // taken off, 10000 - 2500 = 7500.
    struct Case {
        const char *what;
        int64_t previous; // 0: this is the first passing
        int64_t lapTime;
        TRaceStart startMode;
        int64_t passingTime;
        bool raceStarted;
        bool countFirst;
        int64_t result;
        int count;
        int64_t lapStart;
    } cases[] = {
        {"later passing", 10000, 999, single, 13500, true, true, 3500, 1, 10000},
        {"equal passing", 10000, 999, single, 10000, true, false, 0, 1, 10000},
        {"earlier passing", 10000, 999, group, 9000, true, false, 0, 1, 10000},
        {"first, counted", 0, 2500, group, 10000, true, true, 2500, 1, 7500},
        {"first, group start, race started", 0, 2500, group, 10000, true, false, 0, 0, 7500},
        {"first, group start, race not started", 0, 2500, group, 10000, false, false, 0, 0, 10000},
        {"first, single start", 0, 2500, single, 10000, true, false, 0, 0, 10000},
        {"first, delay start", 0, 2500, TRaceStart::rsDelayStart, 10000, true, false, 0, 0, 10000},
    };
    for (const Case &c : cases) {
        TLapTime timer(QStringLiteral("4711"));
        // This passing is not counted, so the count of 1 in the rows with a previous time comes
        // from the passing under test.
        if (c.previous > 0) { // a plain first passing starts the lap there
            EXPECT_EQ(timer.AddPassing(0, single, c.previous, true, false), 0);
        }
        EXPECT_EQ(timer.AddPassing(c.lapTime, c.startMode, c.passingTime, c.raceStarted, c.countFirst), c.result)
            << c.what;
        EXPECT_EQ(timer.GetCount(), c.count) << c.what;
        EXPECT_EQ(timer.GetLapStart(), c.lapStart) << c.what;
        EXPECT_EQ(timer.GetLastPassing(), c.passingTime) << c.what;
        // Not clamped at 0: the earlier passing at 9000 with the lap start at 10000 gives -1000,
        // although AddPassing() returned 0.
        EXPECT_EQ(timer.GetLapTime(), c.passingTime - c.lapStart) << c.what;
    }
}

TEST(TransponderLapTimerTest, LapsRunFromPassingToPassingAndTheLapTimeSinceTheStart)
{
    TLapTime timer(QStringLiteral("4711"));
    EXPECT_EQ(timer.GetTransponder(), QStringLiteral("4711"));
    EXPECT_EQ(timer.GetCount(), 0);
    EXPECT_EQ(timer.GetLastPassing(), 0);
    // The race is running in a group start, so the lap start is set back to 101500 - 1500 =
    // 100000, and the passing itself is not counted.
    EXPECT_EQ(timer.AddPassing(1500, TRaceStart::rsGroupStart, 101500, true, false), 0);
    // The repeated 122500 is a passing with lap time 0 and still counts, which makes four.
    for (int64_t passing : {112000, 122500, 122500, 133000})
        timer.AddPassing(0, TRaceStart::rsGroupStart, passing, true, false);
    EXPECT_EQ(timer.GetCount(), 4);
    // Measured from the lap start, which later passings do not move: 33000, not the 10500 since
    // the passing before.
    EXPECT_EQ(timer.GetLapTime(), 133000 - 100000);
}

} // namespace
