#pragma once
// The live race engine on a real event database: one section under a rule
// with its schemes and a track, groups of drivers with persons and
// transponders, and a race manager running on a hand-moved clock, with
// recording stand-ins of the dispatcher and the race window.
//
//   auto drivers = Racers(3);                                // persons, transponders 1001..1003
//   TQOR_Group &group = RaceGroups(TGroupType::gtQualy, {drivers}); // groups, heat 1 selected
//   Scheme(TGroupType::gtQualy).SetStartModeCode(0);
//   Manager(TGroupType::gtQualy).PrepareHeat(300, 0, 0, clock_.Now());
//   Pass(TGroupType::gtQualy, "1001", 5000);                 // a passing at 5 s on the heat clock
//   clock_.Advance(1000);
//
// The race manager owns its race configuration in the test's program folder
// (so [DummyPilot] Key is written there) and the live results of the drivers
// are the race engine's.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/User.h"
#include "race/HeatRaceManager.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceOutput.h"
#include "race/RaceResults.h"

#include "ClassificationFixture.h"
#include "ManualClock.h"

#include <QDir>
#include <QString>

#include <array>
#include <map>
#include <memory>
#include <vector>

// The race services of the engine in miniature: the seeding fakes, with the
// race engine's live results for every driver heat.
class TRaceEngineServices : public TSeedingServices {
public:
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        return std::make_unique<TCore_RaceResults>(engine);
    }
    QString GetTeamName(uint32_t teamKey) const override
    {
        const auto found = teams.find(teamKey);
        return found != teams.end() ? found->second : QString();
    }
    std::map<uint32_t, QString> teams;
};

// Every race item the engine posts, in order.
class TRecordingDispatcher : public IRace_Dispatcher {
public:
    struct TLapItem {
        QString name;
        uint32_t carNumber;
        uint32_t lapTime;
        int32_t lapNumber;
    };
    void PostRaceState(TRaceState state) override { states.push_back(state); }
    void PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds) override
    {
        raceTimes.push_back({raceSeconds, elapsedSeconds, remainingSeconds});
    }
    void PostAfterTime(uint32_t seconds) override { afterTimes.push_back(seconds); }
    void PostRaceFinished(uint32_t carNumber, uint32_t) override { finished.push_back(carNumber); }
    void PostGroupResults(const TQOR_Group &group) override { groupResults.push_back(&group); }
    void PostLapData(const QString &name, const QString &, uint32_t carNumber, uint32_t, uint32_t lapTime,
                     int32_t lapNumber) override
    {
        laps.push_back({name, carNumber, lapTime, lapNumber});
    }
    void PostLoopPassed() override { ++loopsPassed; }
    void PostParticipantAdded(uint32_t carNumber) override { added.push_back(carNumber); }

    std::vector<TRaceState> states;
    std::vector<std::array<uint32_t, 3>> raceTimes;
    std::vector<uint32_t> afterTimes;
    std::vector<uint32_t> finished;
    std::vector<const TQOR_Group *> groupResults;
    std::vector<TLapItem> laps;
    int loopsPassed = 0;
    std::vector<uint32_t> added;
};

// The race window's callbacks, recorded.
class TRecordingRaceWindow : public IRace_RaceWindow {
public:
    void OnTimeChanged() override { ++timeChanges; }
    void OnCountdown(int seconds) override { countdowns.push_back(seconds); }
    void OnRaceOver() override { ++raceOvers; }
    void OnAllFinished() override { ++allFinished; }
    void ShowDivergence(const QString &text) override { divergences << text; }
    void SetRemainingTimeCaption(const QString &caption) override { captions << caption; }
    void ShowReportProgress(bool on) override { progress.push_back(on); }
    void SetProgressText(const QString &text) override { progressTexts << text; }

    int timeChanges = 0;
    std::vector<int> countdowns;
    int raceOvers = 0;
    int allFinished = 0;
    QStringList divergences;
    QStringList captions;
    std::vector<bool> progress;
    QStringList progressTexts;
};

class TRaceEngineFixture : public TClassificationFixture {
protected:
    void SetUp() override
    {
        TClassificationFixture::SetUp();
        engineScope_ = std::make_unique<TRaceServicesScope>(engineServices_);
        engineServices_.event = event_.get();
        engineServices_.sections = {&Section()};
        programFolder_ = folder_.path() + QStringLiteral("/");
        raceManager_ = std::make_unique<TCore_RaceManager>(*engine_, programFolder_, nullptr, clock_);
        raceManager_->SetDispatcher(&dispatcher_);
        raceManager_->SetRaceWindow(&window_);
        scheme_->SetOffTime(1000); // 1 s between counted passings
    }
    void TearDown() override
    {
        raceManager_.reset();
        engineScope_.reset();
        TClassificationFixture::TearDown();
        persons_.clear();
    }

    // A new section in place of the one the race manager runs (for the next
    // case of a table): the race manager and its heat managers forget the
    // old one first.
    void RestartSection()
    {
        raceManager_->GetSectionManager().Clear(false);
        for (TGroupType type : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
            HeatManager(type).SetSection(nullptr);
        Restart();
        engineServices_.sections = {&Section()};
    }

    // Drivers of the section, each with a person of its own ("Racer <n>")
    // and transponder 1 "<1000 + n>" (n from 1).
    std::vector<TQOR_UserAdds *> Racers(int n)
    {
        std::vector<TQOR_UserAdds *> added;
        for (int i = 0; i < n; ++i) {
            TQOR_UserAdds *driver = Driver(uint32_t(i + 1));
            const int number = int(persons_.size()) + 1;
            auto person = std::make_unique<TQOR_User>(*engine_);
            person->SetLastName(QStringLiteral("Racer"));
            person->SetFirstName(QString::number(number));
            driver->SetUser(person.get());
            driver->SetTransponder1(Transponder(number));
            persons_.push_back(std::move(person));
            added.push_back(driver);
        }
        return added;
    }
    static QString Transponder(int number) { return QString::number(1000 + number); }

    // The groups of the phase with these drivers, heats of the scheme's
    // count (at least `heats`), the first group current with heat `heat`
    // selected, the section active with the phase as its race type and
    // handed to the heat managers. Gives the current group.
    TQOR_Group &RaceGroups(TGroupType phase, const std::vector<std::vector<TQOR_UserAdds *>> &groups, int heats = 3,
                    int heat = 1)
    {
        Scheme(phase).SetHeatCount(uint32_t(heats));
        PlaceInGroups(phase, groups, heats);
        TRace_GroupManager &manager = Manager(phase);
        for (int g = 0; g < manager.GetGroupCount(); ++g)
            manager.GetGroup(g)->SetSection(&Section());
        TQOR_Group &group = *manager.GetGroup(0);
        Section().SelectRaceType(phase);
        manager.SetCurrentGroup(&group);
        SelectHeat(group, phase, heat);
        if (raceManager_->GetSectionManager().IndexOf(&Section()) < 0)
            raceManager_->GetSectionManager().AddSection(&Section());
        raceManager_->GetSectionManager().SetActiveSection(Section().GetKey());
        raceManager_->SelectSection(Section().GetKey());
        for (TGroupType type : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
            HeatManager(type).SetSection(&Section());
        return group;
    }
    static void SelectHeat(TQOR_Group &group, TGroupType phase, int heat)
    {
        switch (phase) {
        case TGroupType::gtPractice: group.SelectPracticeHeat(heat); break;
        case TGroupType::gtTraining: group.SelectTrainingHeat(heat); break;
        default: group.SelectQualyHeat(heat); break;
        }
    }

    TRace_HeatRaceManager &HeatManager(TGroupType phase) const
    {
        switch (phase) {
        case TGroupType::gtPractice: return raceManager_->PracticeManager();
        case TGroupType::gtTraining: return raceManager_->TrainingManager();
        default: return raceManager_->QualyManager();
        }
    }

    // The race is started in the start mode; every driver's result is
    // prepared for a heat of raceSeconds by time (end mode 0).
    void StartHeat(TGroupType phase, uint8_t startMode, uint32_t raceSeconds = 300)
    {
        Scheme(phase).SetStartModeCode(startMode);
        raceManager_->SetStartMode(startMode);
        raceManager_->SetRaceTimes(raceSeconds, raceSeconds, 0);
        raceManager_->SetRaceState(TRaceState::rsStarted);
        HeatManager(phase).SetActive(false);
        HeatManager(phase).PrepareHeat(raceSeconds, startMode, 0, clock_.Now());
    }

    // A passing of the transponder at heat-clock time ms, handed to the
    // manager of the phase in the race manager's race state; gives the
    // driver it went to, the lap as it was stored, and the club number.
    struct TPassing {
        TQOR_UserAdds *driver = nullptr;
        std::unique_ptr<TQOR_Lap> lap;
        int32_t clubNumber = 0;
    };
    TPassing Pass(TGroupType phase, const QString &transponder, uint32_t ms, uint32_t carId = 0)
    {
        TPassing passing;
        passing.lap = std::make_unique<TQOR_Lap>(*engine_);
        passing.lap->SetTxNr(transponder);
        passing.lap->SetCarId(carId);
        passing.lap->SetLapTime(ms);
        passing.driver = HeatManager(phase).AddPassing(*passing.lap, raceManager_->GetRaceState(), passing.clubNumber);
        return passing;
    }

    static TCore_RaceResults &ResultOf(const TQOR_UserAdds *driver)
    {
        return *dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult());
    }

    // The drivers of the grid, top row first.
    std::vector<TQOR_UserAdds *> GridOrder(TGroupType phase) const
    {
        std::vector<TQOR_UserAdds *> order;
        for (const TRace_GridRow &row : HeatManager(phase).Grid().Rows())
            order.push_back(row.driver);
        return order;
    }

    TRaceEngineServices engineServices_;
    std::unique_ptr<TRaceServicesScope> engineScope_;
    TRace_ManualClock clock_;
    TRecordingDispatcher dispatcher_;
    TRecordingRaceWindow window_;
    QString programFolder_;
    std::unique_ptr<TCore_RaceManager> raceManager_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
};
