// The lap entry: what every passing goes through before and after the
// manager of the running race type. The black list, the passings that reach
// no driver, the wet track, and a lap entry that stays open for the next
// passing whatever happens below it.

#include "model/Transponder.h"
#include "race/BlackList.h"
#include "race/TxManager.h"

#include "RaceManagerFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

namespace {

// The tests judge a passing by the traces it leaves: lines in log_, laps in dispatcher_, posts in
// Messages() and the heat flags of race_.
class LapEntryTest : public TRaceManagerFixture {
protected:
    // Keeps the order of logging, so one comparison checks both which passings were logged and in
    // what sequence.
    std::vector<QString> LoggedTransponders() const
    {
        std::vector<QString> transponders;
        for (const auto &line : log_.lines)
            transponders.push_back(line.transponder);
        return transponders;
    }
};

TEST_F(LapEntryTest, BlackListedTransponderGivesOneNoticeAndNothingElse)
{
    // The list is on disk before the manager is built on the folder, so the manager finds it
    // whenever it reads it.
    ASSERT_TRUE(TestFiles::WriteUtf16(folder_.path() + QStringLiteral("/Config/BlackList/TransponderList.ini"),
                                      QStringLiteral("[Owner]\r\nTransponderNr=1001\r\nName=Stolen\r\n")));
    const TCore_BlackListManager blackList(folder_.path() + u'/');
    // The race gets the address of a local, which has to stay alive for both passings below.
    race_->SetBlackList(&blackList);
    StartQualifyingHeat(300);
    // Marker cleared and track wet: a passing that slipped by the black list would turn both flags
    // on, as transponder 1002 does further down.
    race_->ResetHeatMarker();
    race_->SetTrackCondition(1);

    auto lap = Passing(QStringLiteral("1001"));
    race_->AddPassing(std::move(lap));

    // An ASSERT, because the lines after it index the first message.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].kind, smError);
    EXPECT_EQ(Messages()[0].title, QStringLiteral("BlackList Manager"));
    EXPECT_TRUE(Messages()[0].text.startsWith(QStringLiteral("Transponder Nr. '1001' found in BlackList !")));
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_TRUE(dispatcher_.laps.empty());
    EXPECT_FALSE(race_->GetHeatMarker()) << "the panels stay as they were";
    EXPECT_FALSE(race_->IsWetHeat());

    // Any other transponder goes its way.
    race_->AddPassing(Passing(QStringLiteral("1002")));
    EXPECT_EQ(LoggedTransponders(), std::vector<QString>{QStringLiteral("1002")});
    EXPECT_EQ(Messages().size(), 1u);
    // Marker and track condition were not touched since the first passing, so these two flags show
    // that the black list alone kept them false above.
    EXPECT_TRUE(race_->GetHeatMarker());
    EXPECT_TRUE(race_->IsWetHeat());
}

TEST_F(LapEntryTest, PassingWithoutARaceTypeReachesOnlyTheTransponderLog)
{
    // The club number needs both an active section and the club switch: row one has the switch but
    // no section and stays at 0, row three has both and gets 17.
    struct TCase {
        const char *name;
        bool activeSection;
        TGroupType raceType;
        bool clubTransponders;
        int clubNumber;
    };
    for (const TCase &row : std::vector<TCase>{{"no active section", false, TGroupType::gtQualy, true, 0},
                                               {"all race types", true, TGroupType::gtAll, false, 0},
                                               {"all race types, club set", true, TGroupType::gtAll, true, 17}}) {
        SCOPED_TRACE(row.name);
        // The row expects exactly one log line, so it has to start from an empty log.
        Renew();
        // A club set that gives transponder "1001" number 17.
        TQOR_TransponderSet set(*engine_);
        // The set takes ownership of the series; AttachSerie returns the handle by which GetSerie
        // finds it again, and the reference is kept to add the transponder.
        TQOR_TransponderSerie &serie =
            *set.GetSerie(set.AttachSerie(std::make_unique<TQOR_TransponderSerie>(*engine_)));
        auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
        // Number and car number are set before the move below, which leaves this pointer empty.
        transponder->SetTxNumber(QStringLiteral("1001"));
        transponder->SetCarNumber(17);
        serie.AddTransponder(std::move(transponder));
        TCore_TxManager clubTransponders;
        clubTransponders.SetTransponderSet(&set);
        race_->SetTxManager(&clubTransponders);
        Config().ClubTxEnabled = row.clubTransponders;
        StartQualifyingHeat(300);
        // Done after the heat has started, so the passing meets the row's race type and not the
        // one of the qualifying heat.
        Section().SelectRaceType(row.raceType);
        // Key 0 selects no section.
        race_->SelectSection(row.activeSection ? Section().GetKey() : 0);
        race_->ResetHeatMarker();

        race_->AddPassing(Passing(QStringLiteral("1001")));

        ASSERT_EQ(log_.lines.size(), 1u);
        // The transponder belongs to no driver here even when the club set knows its number, so
        // the line has a club number at most.
        EXPECT_EQ(log_.lines[0].driver, nullptr);
        EXPECT_EQ(log_.lines[0].clubNumber, row.clubNumber);
        EXPECT_TRUE(dispatcher_.laps.empty());
        EXPECT_TRUE(Messages().empty());
        // With an active section the marker is raised although no driver was reached; without one
        // it stays cleared.
        EXPECT_EQ(race_->GetHeatMarker(), row.activeSection);
    }
}

TEST_F(LapEntryTest, OnlyAWetPassingDuringTheRaceOrItsEndMakesTheHeatWet)
{
    // One row per race state, all with the same wet passing, so the state alone decides the
    // outcome.
    struct TCase {
        TRaceState state;
        bool wet;
    };
    for (const TCase &row : std::vector<TCase>{{TRaceState::rsPrepared, false},
                                               {TRaceState::rsStarted, true},
                                               {TRaceState::rsInterrupted, false},
                                               {TRaceState::rsRaceOver, true},
                                               {TRaceState::rsIdle, false}}) {
        SCOPED_TRACE(int(row.state));
        // The rows for rsInterrupted and rsIdle follow rows that turned wet and still expect
        // false, so the wet mark of one heat must not carry over into the next.
        StartQualifyingHeat(300);
        // Set after the heat was started, so that the passing meets the state of the row.
        race_->SetRaceState(row.state);
        race_->SetTrackCondition(1);
        race_->AddPassing(Passing(QStringLiteral("1001")));
        EXPECT_EQ(race_->IsWetHeat(), row.wet);
        // The fixture is not renewed between rows and the log keeps growing, hence back() and not
        // a fixed index.
        EXPECT_EQ(log_.lines.back().trackCondition, 1) << "every passing carries the track condition";
        // Back to dry before the next row starts its heat.
        race_->SetTrackCondition(0);
    }
}

TEST_F(LapEntryTest, PassingArrivingDuringAnotherIsEnteredRightAfterIt)
{
    StartQualifyingHeat(300);
    std::vector<QString> entered;
    // The callback runs while the lap entry is still busy with the logged passing, which is how
    // the test gets back into AddPassing from below. It refers to the local vector, which lives as
    // long as the passings that use it.
    log_.onPassing = [&](const TQOR_Lap &lap) {
        entered.push_back(lap.GetTxNr());
        // A nested event loop below the lap entry delivers two more.
        if (lap.GetTxNr() == QStringLiteral("1001")) {
            race_->AddPassing(Passing(QStringLiteral("1002")));
            race_->AddPassing(Passing(QStringLiteral("1003")));
            // Both inner calls have returned by now, yet only 1001 was entered: they queued their
            // passings.
            EXPECT_EQ(entered.size(), 1u) << "not entered inside the other";
        }
    };

    race_->AddPassing(Passing(QStringLiteral("1001")));

    // The outer call empties the queue before it returns, in order of arrival.
    EXPECT_EQ(LoggedTransponders(),
              (std::vector<QString>{QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")}));
    // And the entry is free again.
    race_->AddPassing(Passing(QStringLiteral("1002")));
    // Three lines from before plus this one. The callback adds passings for 1001 alone, so no more
    // follow.
    EXPECT_EQ(log_.lines.size(), 4u);
}

} // namespace

namespace {

// ---- Counted laps ----

// What the event bus hears.
class TLapNoticeRecorder : public ICore_BusListener {
public:
    // Stored in the order sender, kind, object, so index 2 of an event is the object.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override { events.push_back({senderId, kind, object}); }
    std::vector<std::array<int32_t, 3>> events;
};

class LapEntryCountedTest : public TRaceManagerFixture {
protected:
    // The base comes first, as it sets up what the heat needs. The listener is on the bus before
    // the heat starts, so a test that counts a single notice also shows that the start sent none.
    void SetUp() override
    {
        TRaceManagerFixture::SetUp();
        busServices_.bus.Register(&bus_);
        StartQualifyingHeat(300);
    }
    void TearDown() override
    {
        // Undone in reverse: the recorder leaves the bus before the base takes its parts down.
        busServices_.bus.Unregister(&bus_);
        TRaceManagerFixture::TearDown();
    }
    // Driver n passes at ms on the heat clock; the clock goes there first.
    void PassAt(int driver, uint32_t ms, const std::function<void(TQOR_Lap &)> &fill = {})
    {
        // Advances by the distance to ms: after a passing at 5000, one at 5300 moves the clock by
        // 300. The time must not lie behind the clock.
        clock_.Advance(ms - clock_.NowTick());
        auto lap = Passing(driver, ms);
        if (fill)
            fill(*lap);
        // The lap is handed over here, so fill has to change it before; a default, empty fill
        // tests false and is skipped.
        race_->AddPassing(std::move(lap));
    }

    TLapNoticeRecorder bus_;
};

TEST_F(LapEntryCountedTest, CountedLapReachesBestTimesClientsBusAndLog)
{
    PassAt(1, 5000);
    ASSERT_EQ(dispatcher_.laps.size(), 1u) << "a counted lap";
    EXPECT_EQ(dispatcher_.laps[0].name, QStringLiteral("Racer"));
    EXPECT_EQ(dispatcher_.laps[0].carNumber, 1u);
    EXPECT_EQ(dispatcher_.laps[0].lapNumber, 1);
    ASSERT_EQ(bus_.events.size(), 1u);
    EXPECT_EQ(bus_.events[0][0], 78);
    EXPECT_EQ(bus_.events[0][1], 9);
    // The object of the notice is used as a row key: looked up in the laps table, it must lead to
    // the transponder of driver 1.
    EXPECT_EQ(Stored(QStringLiteral("laps"), uint32_t(bus_.events[0][2]), QStringLiteral("tx_nr")), Transponder(1))
        << "the key of the stored laps row";
    ASSERT_EQ(race_->GetBestTimeList().GetCount(), 1);
    EXPECT_EQ(race_->GetBestTimeList().GetItem(0)->CarName, QStringLiteral("Racer 1"));
    EXPECT_EQ(race_->GetBestTimeList().GetItem(0)->CarNumber, 1);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].driver, drivers_[0]);

    // Inside the off time: not counted, so only the log hears of it.
    PassAt(1, 5300);
    // 300 ms after the counted passing: laps and notices stay at one while the log goes from one
    // line to two, still with the driver found.
    EXPECT_EQ(dispatcher_.laps.size(), 1u);
    EXPECT_EQ(bus_.events.size(), 1u);
    EXPECT_EQ(log_.lines.size(), 2u);
    EXPECT_EQ(log_.lines[1].driver, drivers_[0]);
}

TEST_F(LapEntryCountedTest, PilotNumberIsSentOnlyWhenTheWholeGroupHasOne)
{
    // Driver 2 passes in each row. His own pilot number is 8 throughout, but one driver without a
    // number, or the switch turned off, sends his car number 2 instead.
    struct TCase {
        const char *name;
        std::array<uint32_t, 3> pilotNumbers;
        bool useSwitch;
        uint32_t sent;
    };
    for (const TCase &row : std::vector<TCase>{{"every driver numbered", {7, 8, 9}, true, 8},
                                               {"one without number", {7, 8, 0}, true, 2},
                                               {"pilot numbers switched off", {7, 8, 9}, false, 2}}) {
        SCOPED_TRACE(row.name);
        Renew();
        // Indexes the row's three numbers by driver, so the fixture must not hold more than three
        // drivers.
        for (size_t i = 0; i < drivers_.size(); ++i)
            drivers_[i]->SetPilotNr(row.pilotNumbers[i]);
        busServices_.pilotNumberSwitch = row.useSwitch;
        PassAt(2, 5000);
        ASSERT_EQ(dispatcher_.laps.size(), 1u);
        EXPECT_EQ(dispatcher_.laps[0].carNumber, row.sent);
    }
}

TEST_F(LapEntryCountedTest, WeakSignalWarningsByThresholdDecoderAndHand)
{
    struct TCase {
        const char *name;
        uint16_t source;
        bool manual;
        int32_t hits;
        int32_t battery;
        std::vector<QString> warnings;
    };
    // Read once before the rows renew the fixture, so the texts below rely on the driver keeping
    // this name.
    const QString pilot = drivers_[0]->GetUser()->GetDisplayName();
    const QString hitsWarning = QStringLiteral("Hits Value too low!\r\n\r\nHits: 9 [ <10 ]\r\nTransponder: 1001\r\nPilot: ")
                                + pilot;
    const QString batteryWarning =
        QStringLiteral("Battery Value too low!\r\n\r\nBattery: 19 [ <20 ]\r\nTransponder: 1001\r\nPilot: ") + pilot;
    // A value equal to its level is fine, one below warns: 10 hits at level 10 pass, 9 do not. The
    // rows for sources 1 and 3 keep the battery at 20 and so prove the hits warning alone. The row
    // by hand uses source 4, which does warn otherwise, so the manual flag is what silences it.
    const std::vector<TCase> table = {
        {"at both levels", 4, false, 10, 20, {}},
        {"hits one below", 4, false, 9, 20, {hitsWarning}},
        {"battery one below", 4, false, 10, 19, {batteryWarning}},
        {"both below", 4, false, 9, 19, {hitsWarning, batteryWarning}},
        {"AMBrc", 1, false, 9, 20, {hitsWarning}},
        {"AMBrc3", 3, false, 9, 20, {hitsWarning}},
        {"AMB20", 0, false, 9, 19, {}},
        {"RobiLap", 2, false, 9, 19, {}},
        {"by hand", 4, true, 9, 19, {}},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        // Without language texts the warnings use their English wording, which the expected
        // strings spell out.
        busServices_.withoutTexts = true;
        Config().LapMonitoring = Config().HitsMonitoring = Config().BatteryMonitoring = true;
        Config().HitsLevel = 10;
        Config().BatteryLevel = 20;
        PassAt(1, 5000, [&row](TQOR_Lap &lap) {
            lap.SetAMBIDSource(row.source);
            lap.SetManualLap(row.manual);
            lap.SetHitNr(row.hits);
            lap.SetBatteryLoop(row.battery);
        });
        // Uncounted passings do not warn, so without this check the rows that expect no warning
        // could succeed for the wrong reason.
        ASSERT_EQ(dispatcher_.laps.size(), 1u) << "a counted lap";
        std::vector<QString> warnings;
        for (const auto &post : Messages()) {
            EXPECT_EQ(post.kind, smWarning);
            EXPECT_EQ(post.title, QStringLiteral("Race Manager"));
            warnings.push_back(post.text);
        }
        // Compares the order too: hits before battery when both are low.
        EXPECT_EQ(warnings, row.warnings);
    }
}

TEST_F(LapEntryCountedTest, WarningsNeedTheMonitoringSwitchesAndUseTheLanguage)
{
    Config().HitsLevel = 10;
    // Hits monitoring is on and 0 hits lie below level 10, so the general switch is what keeps
    // this passing silent.
    Config().LapMonitoring = false;
    Config().HitsMonitoring = true;
    PassAt(1, 5000, [](TQOR_Lap &lap) { lap.SetHitNr(0); });
    EXPECT_TRUE(Messages().empty()) << "lap monitoring off";

    Config().LapMonitoring = true;
    // The placeholders are filled with hits, level, transponder and pilot, in that order; 3 hits
    // at level 10 give "Hits 3/10 1001" and the name.
    busServices_.texts = TMapTexts({{11029, QStringLiteral("Hits %d/%d %s %s")}});
    PassAt(1, 10000, [](TQOR_Lap &lap) { lap.SetHitNr(3); });
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, QStringLiteral("Hits 3/10 1001 ") + drivers_[0]->GetUser()->GetDisplayName());

    // An uncounted passing warns of nothing.
    PassAt(1, 10200, [](TQOR_Lap &lap) { lap.SetHitNr(3); });
    // 200 ms after a counted lap and with the same 3 hits, the passing adds no second warning.
    EXPECT_EQ(Messages().size(), 1u);
}

// Throws at its first call, then records as usual.
class TFailingDispatcher : public TRecordingDispatcher {
public:
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override
    {
        // Counts before it throws, so the second call gets through; the failed one records
        // nothing.
        if (++calls == 1)
            throw std::runtime_error("client queue gone");
        TRecordingDispatcher::PostLapData(name, firstName, carNumber, absoluteTime, lapTime, lapNumber);
    }
    int calls = 0;
};
class TFailingListener : public ICore_BusListener {
public:
    void OnBusEvent(int32_t, uint8_t, int32_t) override
    {
        // The count includes the call that throws.
        if (++calls == 1)
            throw std::runtime_error("listener gone");
    }
    int calls = 0;
};

TEST_F(LapEntryCountedTest, AFailureBelowStopsOnlyItsPassing)
{
    struct TCase {
        const char *name;
        QString error;
        std::function<void()> install;
    };
    // Dispatcher, listener and log counter live outside the loop, since the install functions
    // refer to them and the totals are checked after the last row.
    TFailingDispatcher dispatcher;
    TFailingListener listener;
    int logCalls = 0;
    const std::vector<TCase> table = {
        {"transponder log", QStringLiteral("disk gone"),
         [this, &logCalls] {
             log_.onPassing = [&logCalls](const TQOR_Lap &) {
                 if (++logCalls == 1)
                     throw std::runtime_error("disk gone");
             };
         }},
        {"dispatcher", QStringLiteral("client queue gone"),
         [this, &dispatcher] { race_->SetDispatcher(&dispatcher); }},
        {"event bus", QStringLiteral("listener gone"),
         [this, &listener] { busServices_.bus.Register(&listener); }},
    };
    for (const TCase &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        // The notice in English.
        busServices_.withoutTexts = true;
        // Installed after the renewal, so that the failure hits the race of this row.
        row.install();

        PassAt(1, 5000);
        // The exception does not leave AddPassing: it ends as one error notice that names the
        // transponder and carries the text of the exception.
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].kind, smError);
        EXPECT_EQ(Messages()[0].title, QStringLiteral("Race Manager"));
        EXPECT_TRUE(Messages()[0].text.contains(Transponder(1)));
        EXPECT_TRUE(Messages()[0].text.contains(row.error));

        // The entry is free: the next passing goes all the way.
        PassAt(2, 6000);
        EXPECT_EQ(Messages().size(), 1u);
        ASSERT_FALSE(log_.lines.empty());
        EXPECT_EQ(log_.lines.back().transponder, Transponder(2));
        // The listener is a local of the test and has to be off the bus before it goes. In the
        // first two rows it was not registered.
        busServices_.bus.Unregister(&listener);
    }
    // Of its two passings the first threw and the second was recorded. One lap also shows that the
    // third row no longer used this dispatcher.
    EXPECT_EQ(dispatcher.laps.size(), 1u);
    // One call that threw and one for the passing after it.
    EXPECT_EQ(listener.calls, 2);
}

} // namespace
