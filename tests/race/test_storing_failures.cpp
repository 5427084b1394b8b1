// Passings that cannot be stored in the event database: the operator learns
// it once when storing starts failing (an error system message and an error
// line of the System log naming event.db and the cause) and once when it
// works again (information), never once per passing, on every road a
// passing is stored by. Decoder passings and hand-entered laps wait
// meanwhile and are stored when storing works again. The roads: decoder
// passings of the heats, the finals and the free race, and hand-entered
// laps. The faults are real ones of a real
// SQLite file: an event database that may not grow (a full disk), a laps
// table that refuses rows, and a commit that fails.

#include "common/Clock.h"
#include "core/Language.h"
#include "model/FinalScheme.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "platform/LogFile.h"
#include "platform/PlatformServices.h"
#include "race/BlackList.h"
#include "race/PanelManager.h"

#include "OnlineRaceFixture.h"
#include "RaceManagerFixture.h"
#include "QueryRows.h"
#include "RefusedCommit.h"
#include "StoringTexts.h"
#include "TestFiles.h"
#include "TiedRule.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

using TPost = TRecordedSystemMessages::TPost;

bool IsStoringNotice(const TPost &post)
{
    return post.title == QStringLiteral("Race Manager") && post.text.startsWith(QStringLiteral("Passings "));
}

// The race manager's services as the core hands them over: system messages
// and the System log of the program folder.
class TStoringReports {
public:
    explicit TStoringReports(const QString &programFolder) : m_folder(programFolder), m_logs(programFolder) {}

    TCore_PlatformServicesSource Source()
    {
        return [this] {
            TCore_PlatformServices services;
            services.SystemMessages = &m_messages;
            services.LogManager = &m_logs;
            return services;
        };
    }
    // The storing notices posted so far, in order.
    std::vector<TPost> Notices() const
    {
        std::vector<TPost> notices;
        for (const TPost &post : m_messages.posts)
            if (IsStoringNotice(post))
                notices.push_back(post);
        return notices;
    }
    const std::vector<TPost> &Posts() const { return m_messages.posts; }
    QString SystemLog() const
    {
        QFile file(m_folder + TCore_LogManager::GetFolder(TCore_LogManager::SystemLogId) + m_logs.GetFileName(nmDaily));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

private:
    QString m_folder;
    TRecordedSystemMessages m_messages;
    TCore_LogManager m_logs;
};

// ---- A qualifying heat with its event database running full ----

class FullEventDatabaseTest : public TRaceManagerFixture {
protected:
    void SetUp() override
    {
        TRaceManagerFixture::SetUp();
        reports_ = std::make_unique<TStoringReports>(programFolder_);
        race_->SetPlatformServices(reports_->Source());
        busServices_.texts = TMapTexts(StoringTexts());
    }
    void TearDown() override
    {
        TRaceManagerFixture::TearDown();
        reports_.reset();
    }

    // The event database may not grow by one page more (as on a full
    // disk), or may grow again.
    void Limit(bool full)
    {
        Db().Exec(full ? QStringLiteral("PRAGMA event.max_page_count = 1")
                       : QStringLiteral("PRAGMA event.max_page_count = 1073741823"));
    }

    // Driver 1 passes again, two seconds after the last passing.
    void PassAgain()
    {
        ms_ += 2000;
        race_->AddPassing(Passing(1, ms_));
    }

    // Passings until one cannot be stored and is told (at most limit).
    void PassUntilNotices(size_t count, int limit = 5000)
    {
        for (int i = 0; i < limit && reports_->Notices().size() < count; ++i)
            PassAgain();
    }

    int StoredRows(const QString &condition = QStringLiteral("1"))
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM laps WHERE pilot_id = ?1 AND ") + condition);
        query->Params().BindInt(1, drivers_[0]->GetPilotKey(TGroupType::gtQualy));
        query->Open();
        return query->FieldText(0).toInt();
    }

    uint32_t ms_ = 0;
    std::unique_ptr<TStoringReports> reports_;
};

TEST_F(FullEventDatabaseTest, EachRunOfFailuresIsToldOnceAndItsEndOnce)
{
    StartQualifyingHeat(36000);
    PassAgain();
    ASSERT_EQ(StoredRows(), 1);
    const QString eventDb = engine_->GetEventDatabasePath();

    Limit(true);
    PassUntilNotices(1);
    ASSERT_EQ(reports_->Notices().size(), 1u) << "every passing was stored: the limit did not hold";
    const int stored = StoredRows();
    // A long run of passings that cannot be stored adds no further word.
    for (int i = 0; i < 150; ++i)
        PassAgain();

    std::vector<TPost> notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, smError);
    EXPECT_EQ(notices[0].lifetimeMs, 0) << "the notice stays until the operator closes it";
    EXPECT_TRUE(notices[0].text.contains(eventDb)) << notices[0].text.toStdString();
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("the disk is full"))) << notices[0].text.toStdString();
    EXPECT_FALSE(notices[0].text.contains(QStringLiteral("INSERT"))) << notices[0].text.toStdString();
    EXPECT_EQ(reports_->SystemLog().count(QStringLiteral("[E] Passings cannot be stored in ") + eventDb), 1);
    EXPECT_TRUE(race_->IsStoringFailing());
    EXPECT_EQ(race_->GetUnstoredPassings(), 151);
    // Nothing was stored, and the count did not run ahead of the table.
    EXPECT_EQ(StoredRows(), stored);
    EXPECT_EQ(int(ResultOf(drivers_[0]).GetLaps()), StoredRows(QStringLiteral("valid_lap = 1")));

    // Room again: the next passing stores the waiting ones and itself, and
    // that is told once.
    Limit(false);
    PassAgain();
    PassAgain();
    EXPECT_EQ(StoredRows(), stored + 151 + 2);
    notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].kind, smInformation);
    EXPECT_TRUE(notices[1].text.contains(eventDb)) << notices[1].text.toStdString();
    EXPECT_TRUE(notices[1].text.contains(QStringLiteral("151 passings"))) << notices[1].text.toStdString();
    EXPECT_EQ(reports_->SystemLog().count(QStringLiteral("[I] Passings are stored in ") + eventDb), 1);
    EXPECT_FALSE(race_->IsStoringFailing());
    EXPECT_EQ(int(ResultOf(drivers_[0]).GetLaps()), StoredRows(QStringLiteral("valid_lap = 1")));

    // The disk runs full again: a new run, told once more.
    Limit(true);
    PassUntilNotices(3);
    for (int i = 0; i < 20; ++i)
        PassAgain();
    notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].kind, smError);
    EXPECT_EQ(reports_->SystemLog().count(QStringLiteral("[E] Passings cannot be stored in ") + eventDb), 2);
}

// Passings the race state takes no lap from store nothing and say nothing,
// also while storing fails: the failure is told by the passings that could
// not be stored, and only its end by one that was (here the one that
// waited, stored at the next passing whatever the race state is by then).
TEST_F(FullEventDatabaseTest, PassingsThatStoreNothingTellNothing)
{
    StartQualifyingHeat(36000);
    race_->SetRaceState(TRaceState::rsIdle);
    for (int i = 0; i < 5; ++i)
        PassAgain();
    EXPECT_EQ(StoredRows(), 0);
    EXPECT_TRUE(reports_->Notices().empty());

    race_->SetRaceState(TRaceState::rsStarted);
    Limit(true);
    PassUntilNotices(1);
    ASSERT_EQ(reports_->Notices().size(), 1u);
    ASSERT_EQ(race_->GetWaitingPassings(), 1);
    const int stored = StoredRows();
    race_->SetRaceState(TRaceState::rsIdle);
    PassAgain();
    EXPECT_TRUE(race_->IsStoringFailing());
    EXPECT_EQ(reports_->Notices().size(), 1u);
    Limit(false);
    PassAgain();
    EXPECT_FALSE(race_->IsStoringFailing());
    EXPECT_EQ(race_->GetWaitingPassings(), 0);
    EXPECT_EQ(StoredRows(), stored + 1) << "only the passing of the started heat is stored";
    EXPECT_EQ(reports_->Notices().size(), 2u);
    race_->SetRaceState(TRaceState::rsStarted);
    PassAgain();
    EXPECT_EQ(StoredRows(), stored + 2);
    EXPECT_EQ(reports_->Notices().size(), 2u);
}

// The lap entry's other notices take the same way as the storing notices:
// to the system messages the core hands over (the race services of the
// program have none), and once only.
TEST_F(FullEventDatabaseTest, TheLapEntrysNoticesReachTheCoresSystemMessages)
{
    ASSERT_TRUE(TestFiles::WriteUtf16(programFolder_ + QStringLiteral("Config/BlackList/TransponderList.ini"),
                                      QStringLiteral("[Owner]\r\nTransponderNr=") + Transponder(1) +
                                          QStringLiteral("\r\nName=Miller\r\n")));
    const TCore_BlackListManager blackList(programFolder_);
    race_->SetBlackList(&blackList);
    StartQualifyingHeat(300);

    PassAgain();
    race_->SetBlackList(nullptr);

    ASSERT_EQ(reports_->Posts().size(), 1u);
    EXPECT_EQ(reports_->Posts()[0].title, QStringLiteral("BlackList Manager"));
    EXPECT_TRUE(Messages().empty());
}

// Commits of the event database counted, and from a given one on refused.
struct TCommitCounter {
    int commits = 0;
    int refuseFrom = 0; // 0: refuse none
    static int Hook(void *counter)
    {
        auto &c = *static_cast<TCommitCounter *>(counter);
        ++c.commits;
        return c.refuseFrom > 0 && c.commits >= c.refuseFrom ? 1 : 0;
    }
};

// Many passings that waited are stored in few transactions, one batch of
// them at a time with the event loop running in between; a batch that
// cannot be stored is stored not at all: every driver's laps in memory are
// always the laps stored.
TEST_F(FullEventDatabaseTest, WaitingPassingsAreStoredInBatchesEachWholeOrNothing)
{
    StartQualifyingHeat(36000);
    const auto passRound = [this] {
        for (int driver = 1; driver <= 3; ++driver) {
            ms_ += 3000;
            clock_.Advance(3000);
            race_->AddPassing(Passing(driver, ms_));
        }
    };
    passRound();
    const auto counted = [this] {
        uint32_t laps = 0;
        for (const TQOR_UserAdds *driver : drivers_)
            laps += ResultOf(driver).GetLaps();
        return laps;
    };
    const auto stored = [this] {
        return QueryRows(*engine_, QStringLiteral("SELECT count(*) FROM laps WHERE valid_lap = 1")).front().front().toUInt();
    };
    const auto sameInMemoryAsStored = [&] {
        for (const TQOR_UserAdds *driver : drivers_) {
            const uint32_t pilot = driver->GetPilotKey(TGroupType::gtQualy);
            EXPECT_EQ(ResultOf(driver).GetLaps(),
                      QueryRows(*engine_, QStringLiteral("SELECT count(*) FROM laps WHERE valid_lap = 1 AND pilot_id = %1")
                                              .arg(pilot))
                          .front()
                          .front()
                          .toUInt())
                << "driver " << pilot;
        }
    };

    TCommitCounter counter;
    counter.refuseFrom = 1;
    sqlite3_commit_hook(Db().Handle(), &TCommitCounter::Hook, &counter);
    for (int round = 0; round < 150; ++round)
        passRound();
    ASSERT_EQ(race_->GetWaitingPassings(), 450);
    const uint32_t before = stored();

    // After a failure the first passing is tried alone, then a batch
    // follows. Here the first batch is stored, the second not: it is
    // counted not at all.
    const int batch = TCore_RaceManager::kWaitingBatch;
    counter = TCommitCounter();
    counter.refuseFrom = 3;
    EXPECT_FALSE(race_->StoreWaitingPassings());
    EXPECT_EQ(counter.commits, 3);
    EXPECT_EQ(race_->GetWaitingPassings(), 450 - 1 - batch);
    EXPECT_EQ(stored(), before + uint32_t(1 + batch));
    EXPECT_EQ(counted(), stored());
    sameInMemoryAsStored();

    // Storing works again: the retry stores the first alone and a batch,
    // the next turn of the event loop the rest.
    counter = TCommitCounter();
    clock_.Advance(TCore_RaceManager::kWaitingRetryMs);
    EXPECT_EQ(race_->GetWaitingPassings(), 450 - 2 - 2 * batch);
    EXPECT_TRUE(race_->WaitingTimer().IsEnabled());
    clock_.Advance(TCore_RaceManager::kWaitingBatchPauseMs);
    EXPECT_EQ(race_->GetWaitingPassings(), 0);
    EXPECT_FALSE(race_->WaitingTimer().IsEnabled());
    EXPECT_EQ(counter.commits, 3);
    sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
    EXPECT_EQ(stored(), before + 450);
    EXPECT_EQ(counted(), stored());
    sameInMemoryAsStored();
    const std::vector<TPost> notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].text.contains(QStringLiteral("450 passings that waited are stored")))
        << notices[1].text.toStdString();
}

// A batch of waiting passings that is taken back has posted nothing to the
// clients and started no clock (the race clock, the drivers' clocks, the
// group's start): what it would have done happens once it is stored, each
// item once and in the order of the passings, as in a heat without the
// fault.
TEST_F(FullEventDatabaseTest, ABatchTakenBackPostsNothingAndStartsNoClock)
{
    struct TOutcome {
        int loopsPassed = 0;
        std::vector<std::tuple<uint32_t, uint32_t, int32_t>> laps; // car, lap time, lap number
        qint64 clocksStartMs = 0; // after the heat's start
        int32_t clockOffset = 0;
        std::vector<int32_t> driverOffsets;
    };
    const auto runHeat = [this](bool fault) -> TOutcome {
        Renew();
        ms_ = 0;
        // A single start: driver 1's first passing starts his clock, his
        // first lap every other clock (and the race clock again).
        StartQualifyingHeat(300, 0, 0, 0);
        const QDateTime started = clock_.Now();
        TRace_HeatRaceManager &manager = *race_->HeatManager(TGroupType::gtQualy);
        ms_ += 3000;
        clock_.Advance(3000);
        race_->AddPassing(Passing(1, ms_));
        const int loopsBefore = dispatcher_.loopsPassed;
        clock_.Advance(5000);
        TCommitCounter counter;
        counter.refuseFrom = fault ? 1 : 0;
        sqlite3_commit_hook(Db().Handle(), &TCommitCounter::Hook, &counter);
        for (int round = 0; round < 4; ++round) {
            for (int driver = 1; driver <= 3; ++driver) {
                ms_ += 3000;
                clock_.Advance(3000);
                race_->AddPassing(Passing(driver, ms_));
            }
        }
        if (fault) {
            EXPECT_EQ(race_->GetWaitingPassings(), 12);
            EXPECT_EQ(dispatcher_.loopsPassed, loopsBefore) << "a passing not stored posted its loop passed";
            EXPECT_TRUE(dispatcher_.laps.empty());
            const uint32_t elapsed = race_->GetElapsedSeconds();
            EXPECT_GT(elapsed, 0u);
            const auto nothingStarted = [&](const char *when) {
                SCOPED_TRACE(when);
                EXPECT_EQ(race_->GetElapsedSeconds(), elapsed) << "the race clock was restarted";
                EXPECT_FALSE(manager.IsActive());
                EXPECT_FALSE(ResultOf(drivers_[1]).IsClockStarted());
                EXPECT_FALSE(ResultOf(drivers_[2]).IsClockStarted());
            };
            nothingStarted("passings wait");

            // The first waiting passing (driver 1's first lap), tried
            // alone, taken back.
            EXPECT_FALSE(race_->StoreWaitingPassings());
            EXPECT_EQ(race_->GetWaitingPassings(), 12);
            EXPECT_EQ(dispatcher_.loopsPassed, loopsBefore);
            EXPECT_TRUE(dispatcher_.laps.empty());
            nothingStarted("the first passing taken back");

            // It is stored; the batch behind it is taken back.
            counter = TCommitCounter();
            counter.refuseFrom = 2;
            EXPECT_FALSE(race_->StoreWaitingPassings());
            EXPECT_EQ(race_->GetWaitingPassings(), 11);
            EXPECT_EQ(dispatcher_.loopsPassed, loopsBefore + 1) << "only the passing stored is posted";
            EXPECT_EQ(dispatcher_.laps.size(), 1u);
            EXPECT_TRUE(dispatcher_.finished.empty());

            counter = TCommitCounter();
            EXPECT_TRUE(race_->StoreWaitingPassings());
        }
        sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
        TOutcome outcome;
        outcome.loopsPassed = dispatcher_.loopsPassed;
        for (const auto &lap : dispatcher_.laps)
            outcome.laps.emplace_back(lap.carNumber, lap.lapTime, lap.lapNumber);
        outcome.clocksStartMs = started.msecsTo(manager.GetClocksStartTime());
        outcome.clockOffset = manager.GetClockOffsetMs();
        for (const TQOR_UserAdds *driver : drivers_)
            outcome.driverOffsets.push_back(ResultOf(driver).GetTimeOffset());
        return outcome;
    };

    const TOutcome without = runHeat(false);
    ASSERT_EQ(without.loopsPassed, 13);
    ASSERT_GE(without.laps.size(), 9u);
    const TOutcome with = runHeat(true);
    EXPECT_EQ(with.loopsPassed, without.loopsPassed);
    EXPECT_EQ(with.laps, without.laps);
    EXPECT_EQ(with.clocksStartMs, without.clocksStartMs) << "the clocks start as of the lap that started them";
    EXPECT_EQ(with.clockOffset, without.clockOffset);
    EXPECT_EQ(with.driverOffsets, without.driverOffsets);
}

// A single start restarts the race clock with the first lap of the heat.
// Should that passing wait to be stored (a full disk), the race clock runs
// from it all the same, as the drivers' clocks do: once it is stored the
// race clock shows what it shows in the heat without the fault.
TEST_F(FullEventDatabaseTest, TheRaceClockRestartsAsOfThePassingThatWaited)
{
    const auto runHeat = [this](bool fault) {
        Renew();
        StartQualifyingHeat(300, 0, 0, 0);
        clock_.Advance(3000);
        race_->AddPassing(Passing(1, 3000));
        clock_.Advance(5000);
        if (fault)
            sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
        // Driver 1's first lap: every clock starts, the race clock again.
        race_->AddPassing(Passing(1, 8000));
        if (fault) {
            EXPECT_EQ(race_->GetWaitingPassings(), 1);
        }
        // Thirty seconds on the full disk, then the retry timer stores it.
        clock_.Advance(30000);
        sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
        clock_.Advance(TCore_RaceManager::kWaitingRetryMs);
        EXPECT_EQ(race_->GetWaitingPassings(), 0);
        return std::make_pair(race_->GetElapsedSeconds(), race_->GetRemainingSeconds());
    };
    const auto without = runHeat(false);
    ASSERT_EQ(without, std::make_pair(33u, 267u));
    EXPECT_EQ(runHeat(true), without) << "(elapsed, remaining) seconds of the race clock";
}

// The clients' dispatcher, with one item that fails once it is armed.
class TOnceBrokenDispatcher : public TRecordingDispatcher {
public:
    enum class TItem { LapData, GroupResults };
    void Arm(TItem item) { m_armed = item; }
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override
    {
        Break(TItem::LapData);
        TRecordingDispatcher::PostLapData(name, firstName, carNumber, absoluteTime, lapTime, lapNumber);
    }
    void PostGroupResults(const TQOR_Group &group) override
    {
        Break(TItem::GroupResults);
        TRecordingDispatcher::PostGroupResults(group);
    }

private:
    void Break(TItem item)
    {
        if (m_armed == item) {
            m_armed.reset();
            throw std::runtime_error("the client queue is gone");
        }
    }
    std::optional<TItem> m_armed;
};

// The lap notices of the event bus.
class TBusLapNotices : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        if (senderId == 78 && kind == 9)
            objects.push_back(object);
    }
    std::vector<int32_t> objects;
};

// What follows a stored passing (its items to the clients, its best time,
// its log line, the clocks it starts, the lap notice) runs step by step
// after the commit: a step that fails is logged with its cause, and every
// other step runs all the same, whether the passing was stored alone, in a
// batch of waiting passings before the next passing or on the retry timer,
// or entered by hand; nor does it cost the passing that came.
TEST_F(FullEventDatabaseTest, AFailingStepAfterTheCommitLeavesTheOthersAndThePassing)
{
    enum class TRoad { NextPassing, RetryTimer, HandLap };
    const struct {
        const char *name;
        TRoad road;
    } roads[] = {{"passings wait, the next one comes", TRoad::NextPassing},
                 {"passings wait, the retry timer stores them", TRoad::RetryTimer},
                 {"a lap entered by hand", TRoad::HandLap}};
    for (const auto &row : roads) {
        SCOPED_TRACE(row.name);
        Renew();
        TOnceBrokenDispatcher dispatcher;
        race_->SetDispatcher(&dispatcher);
        TBusLapNotices notices;
        busServices_.bus.Register(&notices);
        StartQualifyingHeat(36000);
        PassAgain();
        PassAgain();
        ASSERT_EQ(StoredRows(), 2);
        const size_t lapItems = dispatcher.laps.size();
        const size_t logLines = log_.lines.size();

        int expectedRows = 2;
        if (row.road == TRoad::HandLap) {
            dispatcher.Arm(TOnceBrokenDispatcher::TItem::GroupResults);
            race_->AddHandLap(1);
            expectedRows += 1;
            EXPECT_EQ(StoredRows(QStringLiteral("manual_lap = 1")), 1);
            EXPECT_EQ(notices.objects.size(), 3u) << "the hand lap's notice follows the failed step";
        } else {
            sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
            for (int i = 0; i < 3; ++i)
                PassAgain();
            sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
            ASSERT_EQ(race_->GetWaitingPassings(), 3);
            dispatcher.Arm(TOnceBrokenDispatcher::TItem::LapData);
            if (row.road == TRoad::NextPassing) {
                PassAgain();
                expectedRows += 3 + 1;
            } else {
                EXPECT_NO_THROW(clock_.Advance(TCore_RaceManager::kWaitingRetryMs));
                expectedRows += 3;
            }
            EXPECT_EQ(race_->GetWaitingPassings(), 0);
            const size_t passings = size_t(expectedRows - 2);
            EXPECT_EQ(dispatcher.laps.size(), lapItems + passings - 1) << "only the failed item is missing";
            EXPECT_EQ(log_.lines.size(), logLines + passings) << "every passing reached the transponder log";
            EXPECT_EQ(notices.objects.size(), 2 + passings) << "every lap notice went out";
        }
        EXPECT_EQ(StoredRows(), expectedRows) << "the passing that came is stored";
        EXPECT_EQ(int(ResultOf(drivers_[0]).GetLaps()), StoredRows(QStringLiteral("valid_lap = 1")));
        const QString log = reports_->SystemLog();
        EXPECT_TRUE(log.contains(QStringLiteral("the client queue is gone"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[E]"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("not taken"))) << log.toStdString();
        busServices_.bus.Unregister(&notices);
        race_->SetDispatcher(&dispatcher_);
    }
}

// A language's texts as the language object reads them from its file.
class TFileTexts : public ITextSource {
public:
    explicit TFileTexts(const QString &path) { m_loaded = m_table.LoadFromFile(path); }
    bool Loaded() const { return m_loaded; }
    QString GetText(int id) const override { return m_table.GetText(id); }
    bool HasText(int id) const override { return m_table.HasText(id); }

private:
    TCore_LanguageManager m_table;
    bool m_loaded = false;
};

// The notices that count passings read right for none, one and several in
// every language the program ships.
TEST_F(FullEventDatabaseTest, NoticesCountPassingsRightInEveryLanguage)
{
    struct TWording {
        const char *file;
        // The hand lap behind no passing (none of these words then), one
        // passing and two passings.
        QStringList behindWords;
        QString behindOne;
        QString behindTwo;
        // Storing works again after one and after two passings waited, one
        // and two of them lost.
        QString oneWaited;
        QString twoWaited;
        QString oneLost;
        QString twoLost;
    };
    const TWording languages[] = {
        {"English", {QStringLiteral("behind"), QStringLiteral("passing")},
         QStringLiteral("behind one passing that came before it:"),
         QStringLiteral("behind 2 passings that came before it:"),
         QStringLiteral("The passing that waited is stored and counted."),
         QStringLiteral("2 passings that waited are stored and counted"),
         QStringLiteral("One passing could not wait and is not counted."),
         QStringLiteral("2 passings could not wait and are not counted.")},
        {"German", {QStringLiteral("hinter"), QStringLiteral("Durchfahrt")},
         QStringLiteral("hinter einer Durchfahrt, die vor ihr kam:"),
         QStringLiteral("hinter 2 Durchfahrten, die vor ihr kamen:"),
         QStringLiteral("Die wartende Durchfahrt ist gespeichert und gezählt."),
         QStringLiteral("2 wartende Durchfahrten sind"),
         QStringLiteral("Eine Durchfahrt konnte nicht warten und wird nicht gezählt."),
         QStringLiteral("2 Durchfahrten konnten nicht warten und werden nicht gezählt.")},
        {"Italian", {QStringLiteral("dietro"), QStringLiteral("passaggi")},
         QStringLiteral("dietro un passaggio arrivato prima:"),
         QStringLiteral("dietro 2 passaggi arrivati prima:"),
         QStringLiteral("Il passaggio in attesa è stato salvato e conteggiato."),
         QStringLiteral("2 passaggi in attesa sono stati salvati e conteggiati"),
         QStringLiteral("Un passaggio non ha potuto attendere e non viene conteggiato."),
         QStringLiteral("2 passaggi non hanno potuto attendere e non vengono conteggiati.")},
        {"French", {QStringLiteral("derrière"), QStringLiteral("passage")},
         QStringLiteral("derrière un passage arrivé avant lui :"),
         QStringLiteral("derrière 2 passages arrivés avant lui :"),
         QStringLiteral("Le passage en attente est enregistré et compté."),
         QStringLiteral("2 passages en attente sont enregistrés et comptés"),
         QStringLiteral("Un passage n'a pas pu attendre et n'est pas compté."),
         QStringLiteral("2 passages n'ont pas pu attendre et ne sont pas comptés.")},
    };
    for (const TWording &language : languages) {
        SCOPED_TRACE(language.file);
        const QString file = programFolder_ + QStringLiteral("Language_%1.lng").arg(QLatin1String(language.file));
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Languages/Language_%1.lng").arg(QLatin1String(language.file)),
                                file));
        const TFileTexts texts(file);
        ASSERT_TRUE(texts.Loaded());
        const auto posted = [this](int from) {
            QStringList texts;
            for (size_t i = size_t(from); i < reports_->Posts().size(); ++i)
                texts << reports_->Posts()[i].text;
            return texts;
        };

        // Three laps by hand while nothing can be stored: the first waits
        // alone, the second behind one, the third behind two.
        Renew();
        busServices_.language = &texts;
        StartQualifyingHeat(36000);
        PassAgain();
        sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
        int from = int(reports_->Posts().size());
        QStringList waits;
        for (int press = 0; press < 3; ++press) {
            from = int(reports_->Posts().size());
            race_->AddHandLap(1);
            const QStringList now = posted(from);
            ASSERT_FALSE(now.isEmpty());
            waits << now.back();
        }
        sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
        for (const QString &word : language.behindWords)
            EXPECT_FALSE(waits[0].contains(word, Qt::CaseInsensitive)) << waits[0].toStdString();
        EXPECT_FALSE(waits[0].contains(QStringLiteral(" 0 "))) << waits[0].toStdString();
        EXPECT_TRUE(waits[1].contains(language.behindOne)) << waits[1].toStdString();
        EXPECT_TRUE(waits[2].contains(language.behindTwo)) << waits[2].toStdString();
        for (const QString &text : waits) {
            EXPECT_TRUE(text.contains(engine_->GetEventDatabasePath())) << text.toStdString();
            EXPECT_FALSE(text.contains(u'%')) << text.toStdString();
        }

        // One passing waits and one is lost, then two of each.
        for (const int count : {1, 2}) {
            Renew();
            busServices_.language = &texts;
            race_->SetWaitingLimit(count);
            StartQualifyingHeat(36000);
            PassAgain();
            sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
            for (int i = 0; i < 2 * count; ++i)
                PassAgain();
            sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
            from = int(reports_->Posts().size());
            PassAgain();
            ASSERT_EQ(race_->GetWaitingPassings(), 0);
            const QString again = posted(from).join(u'\n');
            EXPECT_TRUE(again.contains(count == 1 ? language.oneWaited : language.twoWaited)) << again.toStdString();
            EXPECT_TRUE(again.contains(count == 1 ? language.oneLost : language.twoLost)) << again.toStdString();
        }
        busServices_.language = nullptr;
    }
}

// A language file that lacks the storing notices' texts (an older or a
// partial translation): the notices read in English, never as a bare text
// id.
TEST_F(FullEventDatabaseTest, NoticesOfALanguageWithoutTheirTextsReadInEnglish)
{
    ASSERT_TRUE(TestFiles::WriteUtf16(programFolder_ + QStringLiteral("Languages/Language_English.lng"),
                                      QStringLiteral("[Metadata]\r\nVersion=1\r\n\r\n[Main]\r\n"
                                                     "0x1075|TXT_HELLO=Hallo\r\n")));
    TCore_Language language(programFolder_, nullptr, [](const QString &) {});
    language.SetLanguage(0, true);
    ASSERT_EQ(language.GetText(TextId(0x1075)), QStringLiteral("Hallo"));
    busServices_.language = &language;
    StartQualifyingHeat(36000);
    PassAgain();

    Limit(true);
    PassUntilNotices(1);
    Limit(false);
    PassAgain();

    const std::vector<TPost> notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("passings wait and are stored and counted")))
        << notices[0].text.toStdString();
    EXPECT_TRUE(notices[1].text.contains(QStringLiteral("The passing that waited is stored")))
        << notices[1].text.toStdString();
    for (const TPost &post : reports_->Posts())
        EXPECT_FALSE(post.text.contains(QStringLiteral("0x"))) << post.text.toStdString();
}

// ---- Every road of a passing into the laps table ----

// How the event database refuses the laps: set by break, undone by mend.
struct TFault {
    const char *name;
    std::function<void(TSqliteDb &)> breakIt;
    std::function<void(TSqliteDb &)> mend;
    // A part of the cause the notice gives.
    const char *cause;
};

const TFault kFaults[] = {
    {"the laps table refuses rows",
     [](TSqliteDb &db) {
         db.Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_laps BEFORE INSERT ON laps "
                                "BEGIN SELECT RAISE(ABORT, 'no room for laps'); END"));
     },
     [](TSqliteDb &db) { db.Exec(QStringLiteral("DROP TRIGGER temp.refuse_laps")); }, "no room for laps"},
    {"the commit fails",
     [](TSqliteDb &db) { sqlite3_commit_hook(db.Handle(), &RefuseCommit, nullptr); },
     [](TSqliteDb &db) { sqlite3_commit_hook(db.Handle(), nullptr, nullptr); }, "constraint failed"},
};

class StoringRoadsTest : public TOnlineRaceFixture {
public:
    void SetUp() override
    {
        TOnlineRaceFixture::SetUp();
        reports_ = std::make_unique<TStoringReports>(folder_.path() + QStringLiteral("/"));
        raceManager_->SetPlatformServices(reports_->Source());
        services_.texts = TMapTexts(StoringTexts());
        host_ = std::make_unique<QWidget>();
        host_->resize(300, 120);
        panels_ = std::make_unique<TRace_PanelManager>(host_.get(), *raceManager_);
        tied_ = std::make_unique<TTiedSection>(*engine_);
        tied_->section->Insert();
        tied_->section->SetTrack(track_.get());
        raceManager_->GetSectionManager().AddSection(tied_->section.get());
    }
    void TearDown() override
    {
        panels_.reset();
        host_.reset();
        raceManager_->GetSectionManager().Clear(false);
        tied_.reset();
        drivers_.clear();
        TOnlineRaceFixture::TearDown();
        reports_.reset();
    }

    // The free race of its own section runs.
    void RunFreeRace()
    {
        raceManager_->SelectSection(section_->GetKey());
        raceManager_->SetRaceState(TRaceState::rsStarted);
    }

    // One driver (transponder "501") seated in a heat of the race type
    // (qualifying or final) of the tied section, which runs it in a single
    // start.
    void RunHeat(TGroupType raceType)
    {
        TQOR_Section &section = *tied_->section;
        auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
        driver->SetKey(501);
        driver->SetTransponder1(QStringLiteral("501"));
        driver->EnsureQualyHeats(1);
        driver->SelectQualyHeat(1);
        section.SelectRaceType(raceType);
        TQOR_Group *group = nullptr;
        if (raceType == TGroupType::gtFinal) {
            tied_->Rule()->GetFinalScheme()->SetStartModeCode(0);
            auto final = std::make_unique<TQOR_Group>(*engine_);
            final->SetRaceType(TGroupType::gtFinal);
            final->SetSection(&section);
            group = section.GetFinalManager().AddGroup(std::move(final));
            section.GetFinalManager().SetCurrentGroup(group);
            group->SetKey(800);
            group->SetFinalLevel(1);
            group->SetLetterIndex(0);
            driver->SetPilotKeyFull(970, 1, TGroupType::gtFinal, 0);
        } else {
            tied_->Rule()->GetQualifyingScheme()->SetStartModeCode(0);
            TRace_GroupManager &manager = *section.GetGroupManager(raceType);
            manager.SetGroupCount(1);
            group = manager.GetGroup(0);
            manager.SetCurrentGroup(group);
            group->SetKey(700);
            group->SetQualyHeatCount(1);
            group->SelectQualyHeat(1);
            driver->SetPilotKey(950, raceType);
        }
        group->AppendParticipant(driver.get(), true);
        TCore_RaceResults *result = ResultOf(driver.get());
        result->SetContext(raceManager_.get());
        result->PrepareHeat(3000, 0, uint8_t(raceType), 0, 0, 0, 1, 0);
        drivers_.push_back(std::move(driver));
        raceManager_->SelectSection(section.GetKey());
        raceManager_->SetRaceState(TRaceState::rsStarted);
    }

    // A decoder passing of the transponder, twenty seconds after the last.
    void Decoder(const QString &transponder)
    {
        clock_.Advance(20000);
        ms_ += 20000;
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetTxNr(transponder);
        lap->SetLapTime(ms_);
        raceManager_->AddPassing(std::move(lap));
    }
    // The hand-entered lap of car 1, twenty seconds after the last.
    void ByHand()
    {
        clock_.Advance(20000);
        panels_->AddManualLap(1);
    }

    int StoredRows()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM laps"));
        query->Open();
        return query->FieldText(0).toInt();
    }

    uint32_t ms_ = 0;
    std::unique_ptr<TStoringReports> reports_;
    std::unique_ptr<QWidget> host_;
    std::unique_ptr<TRace_PanelManager> panels_;
    std::unique_ptr<TTiedSection> tied_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};

// A road: what runs the race, and one passing on it. On every road a
// passing that cannot be stored waits.
struct TRoad {
    const char *name;
    std::function<void(StoringRoadsTest &)> run;
    std::function<void(StoringRoadsTest &)> pass;
};

TEST_F(StoringRoadsTest, EveryRoadTellsTheFailureOnceAndItsEndOnce)
{
    const TRoad roads[] = {
        {"qualifying heat, decoder passing", [](StoringRoadsTest &t) { t.RunHeat(TGroupType::gtQualy); },
         [](StoringRoadsTest &t) { t.Decoder(QStringLiteral("501")); }},
        {"final, decoder passing", [](StoringRoadsTest &t) { t.RunHeat(TGroupType::gtFinal); },
         [](StoringRoadsTest &t) { t.Decoder(QStringLiteral("501")); }},
        {"free race, decoder passing", [](StoringRoadsTest &t) { t.RunFreeRace(); },
         [](StoringRoadsTest &t) { t.Decoder(QStringLiteral("9001")); }},
        {"qualifying heat, hand-entered lap", [](StoringRoadsTest &t) { t.RunHeat(TGroupType::gtQualy); },
         [](StoringRoadsTest &t) { t.ByHand(); }},
    };
    for (const TRoad &road : roads) {
        for (const TFault &fault : kFaults) {
            SCOPED_TRACE(std::string(road.name) + ", " + fault.name);
            TearDown();
            SetUp();
            road.run(*this);
            const int before = StoredRows();
            road.pass(*this);
            road.pass(*this);
            const int stored = StoredRows();
            ASSERT_EQ(stored, before + 2) << "the road stores every passing";
            ASSERT_TRUE(reports_->Notices().empty());

            fault.breakIt(Db());
            for (int i = 0; i < 5; ++i)
                road.pass(*this);
            fault.mend(Db());
            EXPECT_EQ(StoredRows(), stored);
            std::vector<TPost> notices = reports_->Notices();
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_EQ(notices[0].kind, smError);
            EXPECT_TRUE(notices[0].text.contains(engine_->GetEventDatabasePath())) << notices[0].text.toStdString();
            EXPECT_TRUE(notices[0].text.contains(QString::fromLatin1(fault.cause))) << notices[0].text.toStdString();

            road.pass(*this);
            road.pass(*this);
            EXPECT_EQ(StoredRows(), stored + 5 + 2);
            notices = reports_->Notices();
            ASSERT_EQ(notices.size(), 2u);
            EXPECT_EQ(notices[1].kind, smInformation);
            EXPECT_TRUE(notices[1].text.contains(QStringLiteral("5 passings that waited are stored")))
                << notices[1].text.toStdString();
        }
    }
}

// A lap entered by hand while decoder passings wait takes its place behind
// them: once storing works again they are stored first, and every lap runs
// from the passing before it. Should they still not be stored, the hand lap
// waits behind them, as of its press, and counts in its place later: it
// never counts ahead of them, and is never lost.
TEST_F(StoringRoadsTest, AHandLapWhilePassingsWaitCountsBehindThem)
{
    for (const bool mendedFirst : {true, false}) {
        SCOPED_TRACE(mendedFirst ? "storing works again when + is pressed" : "storing still fails when + is pressed");
        TearDown();
        SetUp();
        // (The cases share the database file.)
        Db().Exec(QStringLiteral("DELETE FROM laps"));
        const TFault &fault = kFaults[1];
        RunHeat(TGroupType::gtQualy);
        Decoder(QStringLiteral("501"));
        Decoder(QStringLiteral("501"));
        fault.breakIt(Db());
        Decoder(QStringLiteral("501"));
        Decoder(QStringLiteral("501"));
        ASSERT_EQ(raceManager_->GetWaitingPassings(), 2);
        // The hand lap 20 s later (the retries meanwhile fail), and "+"
        // pressed before the retry timer has found that storing works again.
        clock_.Advance(20000);
        ms_ += 20000;
        if (mendedFirst)
            fault.mend(Db());
        panels_->AddManualLap(1);
        if (!mendedFirst) {
            EXPECT_EQ(raceManager_->GetWaitingPassings(), 3);
            fault.mend(Db());
        }
        Decoder(QStringLiteral("501"));
        EXPECT_EQ(raceManager_->GetWaitingPassings(), 0);

        // Every counted lap runs from the one before it, in the order of the
        // heat.
        const std::vector<std::vector<QString>> laps = QueryRows(
            *engine_, QStringLiteral("SELECT l_time_abs, l_time, manual_lap FROM laps WHERE valid_lap = 1 ORDER BY key"));
        const std::vector<uint32_t> expected{20000, 20000, 20000, 20000, 20000};
        ASSERT_EQ(laps.size(), expected.size());
        uint32_t before = 0;
        for (size_t i = 0; i < laps.size(); ++i) {
            EXPECT_EQ(laps[i][1].toUInt(), expected[i]) << "lap at " << laps[i][0].toStdString();
            EXPECT_GT(laps[i][0].toUInt(), before);
            before = laps[i][0].toUInt();
        }
        EXPECT_EQ(laps[3][2], QStringLiteral("1")) << "the hand lap comes after the passings that waited";
        TCore_RaceResults &result = *ResultOf(drivers_.back().get());
        EXPECT_EQ(result.GetLaps(), uint32_t(laps.size()));
        EXPECT_EQ(result.BestTime().GetMilliseconds(), 20000u);
        const std::vector<TPost> notices = reports_->Notices();
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_FALSE(notices[1].text.contains(QStringLiteral("could not wait"))) << notices[1].text.toStdString();
    }
}

// Laps entered by hand while storing fails wait with the passings, each as
// of its press, and the operator is told at each press that it waits. Once
// storing works again the heat holds the same laps, in the same order and
// with the same lap times, as the heat without the fault.
TEST_F(StoringRoadsTest, HandLapsPressedWhileStoringFailsCountAsWithoutTheFault)
{
    static const QDateTime kPressedAt(QDate(2026, 6, 13), QTime(14, 30));
    const auto runHeat = [this](const TFault *fault) {
        TearDown();
        SetUp();
        // (The cases share the database file.)
        Db().Exec(QStringLiteral("DELETE FROM laps"));
        RunHeat(TGroupType::gtQualy);
        const auto byHand = [this] {
            clock_.Advance(20000);
            ms_ += 20000;
            panels_->AddManualLap(1);
        };
        Decoder(QStringLiteral("501"));
        Decoder(QStringLiteral("501"));
        // The wall clock of the presses, and a later one of the moment
        // storing works again.
        std::optional<TFixedWallClock> atPresses;
        std::optional<TFixedWallClock> atMend;
        if (fault) {
            fault->breakIt(Db());
            atPresses.emplace(kPressedAt);
        }
        Decoder(QStringLiteral("501"));
        byHand();
        Decoder(QStringLiteral("501"));
        byHand();
        byHand();
        Decoder(QStringLiteral("501"));
        if (fault) {
            EXPECT_EQ(raceManager_->GetWaitingPassings(), 6);
            EXPECT_EQ(StoredRows(), 2);
            atMend.emplace(kPressedAt.addSecs(300));
            fault->mend(Db());
        }
        Decoder(QStringLiteral("501"));
        EXPECT_EQ(raceManager_->GetWaitingPassings(), 0);
        if (fault) {
            // A hand lap that waited was received at its press.
            const double pressed = double(QDate(1899, 12, 30).daysTo(kPressedAt.date())) +
                                   kPressedAt.time().msecsSinceStartOfDay() / 86400000.0;
            EXPECT_EQ(QueryRows(*engine_, QStringLiteral("SELECT COUNT(*) FROM laps WHERE manual_lap = 1 AND "
                                                         "abs(receiving_time - %1) < 0.000001")
                                              .arg(pressed, 0, 'f', 9))[0][0],
                      QStringLiteral("3"));
        }
        std::vector<std::vector<QString>> heat = QueryRows(
            *engine_,
            QStringLiteral("SELECT l_time_abs, l_time, lap_nr, valid_lap, manual_lap FROM laps ORDER BY key"));
        const TCore_RaceResults &result = *ResultOf(drivers_.back().get());
        heat.push_back({QString::number(result.GetLaps()), QString::number(result.BestTime().GetMilliseconds()),
                        QString::number(result.EndTime().GetMilliseconds())});
        return heat;
    };

    const std::vector<std::vector<QString>> without = runHeat(nullptr);
    ASSERT_EQ(without.size(), 10u);
    EXPECT_EQ(std::count_if(without.begin(), without.end() - 1,
                            [](const std::vector<QString> &lap) { return lap[4] == QStringLiteral("1"); }),
              3);
    for (const TFault &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        EXPECT_EQ(runHeat(&fault), without);
        int told = 0;
        for (const TPost &post : reports_->Posts()) {
            if (post.text.contains(QStringLiteral("car 1 entered by hand waits"))) {
                ++told;
                EXPECT_EQ(post.title, QStringLiteral("Race Manager"));
                EXPECT_EQ(post.kind, smWarning);
            }
        }
        EXPECT_EQ(told, 3) << "the operator sees at each press that the lap waits";
    }
}

// A new driver of the free race whose pilot row cannot be stored: its
// passing is told and waits like any passing that could not be stored.
TEST_F(StoringRoadsTest, ANewFreeRaceDriverWhosePilotRowCannotBeStoredIsTold)
{
    RunFreeRace();
    Decoder(QStringLiteral("9001"));
    ASSERT_TRUE(reports_->Notices().empty());

    sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
    Decoder(QStringLiteral("9002"));
    sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);

    const std::vector<TPost> notices = reports_->Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, smError);
    EXPECT_EQ(raceManager_->GetUnstoredPassings(), 1);
    Decoder(QStringLiteral("9001"));
    EXPECT_EQ(reports_->Notices().size(), 2u);
}

} // namespace
