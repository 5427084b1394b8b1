#pragma once
// A race manager on a real event database with a section ready to race: a
// tied rule, a track, a qualifying group of drivers with named persons and
// transponders, its heat 1 selected, the section active. The clock is a
// manual one; the dispatcher, the race window, the decoders and the
// transponder log record what the race manager hands them.
//
//   StartQualifyingHeat(300);       // five minutes, rsStarted
//   clock_.Advance(300000);         // time up
//   EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);

#include "model/Event.h"
#include "model/Group.h"
#include "model/GroupManager.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "ManualClock.h"
#include "TiedRule.h"

#include <QDir>

#include <functional>
#include <iterator>
#include <ostream>
#include <memory>
#include <vector>

// Race states by their names in the test messages.
inline void PrintTo(TRaceState state, std::ostream *os)
{
    static const char *const names[] = {"rsStarted",  "rsInterrupted", "rsAborted", "rsPrepared",
                                        "rsRaceOver", "rsFinalized",   "rsIdle",    "rsUndefined"};
    const auto index = static_cast<size_t>(state);
    *os << (index < std::size(names) ? names[index] : "?");
}

// The race engine's services in miniature: the live results of the heats
// are the race engine's, and the lap notices go to an event bus of its own.
class TRaceManagerServices : public TFakeRaceServices {
public:
    TCore_EventHandle *EventBus() const override { return &bus; }
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        return std::make_unique<TCore_RaceResults>(engine);
    }
    mutable TCore_EventHandle bus;
};

struct TRecordingDispatcher : IRace_Dispatcher {
    struct TLapItem {
        QString name;
        QString firstName;
        uint32_t carNumber;
        uint32_t absoluteTime;
        uint32_t lapTime;
        int32_t lapNumber;
    };
    void PostRaceState(TRaceState state) override { states.push_back(state); }
    void PostRaceTime(uint32_t race, uint32_t elapsed, uint32_t remaining) override
    {
        raceTimes.push_back({race, elapsed, remaining});
    }
    void PostAfterTime(uint32_t seconds) override { afterTimes.push_back(seconds); }
    void PostScheduleDivergence(uint32_t seconds, TScheduleState state) override
    {
        divergences.push_back({seconds, state});
    }
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override
    {
        laps.push_back({name, firstName, carNumber, absoluteTime, lapTime, lapNumber});
    }

    std::vector<TRaceState> states;
    std::vector<std::array<uint32_t, 3>> raceTimes;
    std::vector<uint32_t> afterTimes;
    std::vector<std::pair<uint32_t, TScheduleState>> divergences;
    std::vector<TLapItem> laps;
};

struct TRecordingWindow : IRace_RaceWindow {
    void OnTimeChanged() override { ++timeChanged; }
    void OnCountdown(int seconds) override { countdowns.push_back(seconds); }
    void OnRaceOver() override { ++raceOver; }
    void OnAllFinished() override { ++allFinished; }
    void ShowDivergence(const QString &text) override { divergences << text; }
    void SetRemainingTimeCaption(const QString &caption) override { captions << caption; }
    void ShowReportProgress(bool on) override { progress.push_back(on); }
    void SetProgressText(const QString &text) override { progressTexts << text; }

    int timeChanged = 0;
    int raceOver = 0;
    int allFinished = 0;
    std::vector<int> countdowns;
    QStringList divergences;
    QStringList captions;
    std::vector<bool> progress;
    QStringList progressTexts;
};

struct TRecordingDecoders : IRace_DecoderControl {
    void PrepareHeatStart() override { ++prepared; }
    void SyncDecoderTime(uint8_t startMode) override { synced.push_back(startMode); }
    int prepared = 0;
    std::vector<uint8_t> synced;
};

// What reached the transponder log, kept by the test: the race manager owns
// the log itself.
struct TTransponderLogLines {
    struct TLine {
        QString transponder;
        const TQOR_UserAdds *driver;
        int clubNumber;
        uint8_t trackCondition;
    };
    std::vector<TLine> lines;
    // Runs at every passing before it is recorded (a test's throw or nested
    // passing).
    std::function<void(const TQOR_Lap &)> onPassing;
};

class TRecordingTransponderLog : public IRace_TransponderLog {
public:
    explicit TRecordingTransponderLog(TTransponderLogLines &lines) : m_lines(lines) {}
    bool IsVisible() const override { return m_visible; }
    void SetVisible(bool flag) override { m_visible = flag; }
    void Clear() override { ++clears; }
    void AddPassing(const TQOR_Lap &lap, const TQOR_UserAdds *driver, int clubNumber) override
    {
        if (m_lines.onPassing)
            m_lines.onPassing(lap);
        m_lines.lines.push_back({lap.GetTxNr(), driver, clubNumber, lap.GetTrackCondition()});
    }
    int clears = 0;

private:
    TTransponderLogLines &m_lines;
    bool m_visible = false;
};

class TRaceManagerFixture : public TEngineFixture {
protected:
    static constexpr uint32_t kGroupKey = 500;
    static constexpr int kDrivers = 3;

    void SetUp() override
    {
        TEngineFixture::SetUp();
        dispatcher_ = TRecordingDispatcher();
        decoders_ = TRecordingDecoders();
        window_ = TRecordingWindow();
        log_.lines.clear();
        log_.onPassing = nullptr;
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        event_ = std::make_unique<TQOR_Event>(*engine_);
        event_->Insert();
        trackScheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(trackScheme_.get());
        tied_ = std::make_unique<TTiedSection>(*engine_);
        Section().Insert();
        Section().SetTrack(track_.get());
        services_.sections = {&Section()};

        race_ = std::make_unique<TCore_RaceManager>(*engine_, folder_.path() + u'/',
                                                    std::make_unique<TRecordingTransponderLog>(log_), clock_);
        race_->SetDispatcher(&dispatcher_);
        race_->SetDecoderControl(&decoders_);
        race_->GetSectionManager().AddSection(&Section());

        BuildQualifyingGroup();
        race_->SelectSection(Section().GetKey());
    }
    void TearDown() override
    {
        race_.reset();
        group_ = nullptr;
        tied_.reset();
        drivers_.clear();
        persons_.clear();
        scope_.reset();
    }

    TQOR_Section &Section() const { return *tied_->section; }
    TQOR_Rule &Rule() const { return *tied_->Rule(); }
    TQOR_H_Scheme &QualyScheme() const { return *Rule().GetQualifyingScheme(); }
    TCore_RaceConfig &Config() const { return race_->RaceConfig(); }
    TQOR_HeatData &HeatData() const { return *group_->GetCurrentHeat()->GetHeatData(); }

    // One qualifying group of named drivers, transponders "100", "101" ...,
    // with two heats numbered 1 and 2, heat 1 selected.
    void BuildQualifyingGroup()
    {
        Section().SelectRaceType(TGroupType::gtQualy);
        TRace_GroupManager &manager = *Section().GetGroupManager(TGroupType::gtQualy);
        manager.SetGroupCount(1);
        group_ = manager.GetGroup(0);
        group_->SetKey(kGroupKey);
        group_->SetTrack(track_.get());
        for (int i = 0; i < kDrivers; ++i) {
            auto person = std::make_unique<TQOR_User>(*engine_);
            person->SetLastName(QStringLiteral("Driver%1").arg(i + 1));
            person->SetFirstName(QStringLiteral("First%1").arg(i + 1));
            auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
            driver->SetUserId(1000 + uint32_t(i));
            driver->SetUser(person.get());
            driver->Insert();
            driver->SetTransponder1(QString::number(100 + i));
            group_->AppendParticipant(driver.get(), true);
            persons_.push_back(std::move(person));
            drivers_.push_back(std::move(driver));
        }
        group_->SetQualyHeatCount(2);
        for (int i = 0; i < group_->GetQualyHeats().Count(); ++i) {
            group_->GetQualyHeats().Item(i)->SetHeatNumber(uint32_t(i + 1));
            group_->GetQualyHeats().Item(i)->SetGroupKey(kGroupKey);
        }
        group_->SelectQualyHeat(1);
        manager.SetCurrentGroup(group_);
    }

    // The qualifying scheme's end mode and after time, the race clock set
    // and the heat started.
    void StartQualifyingHeat(uint32_t seconds, int afterSeconds = 0, uint8_t endModeCode = 0)
    {
        QualyScheme().SetEndModeCode(endModeCode);
        QualyScheme().SetAfterTime(DurationFromSeconds(afterSeconds));
        race_->SetRaceTimes(seconds, seconds, QualyScheme().GetEndMode());
        race_->SetRaceState(TRaceState::rsPrepared);
        race_->StartHeat();
    }

    // A decoder passing of the transponder (AMBrc4 unless said otherwise).
    std::unique_ptr<TQOR_Lap> Passing(const QString &transponder, uint16_t source = 4) const
    {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetTxNr(transponder);
        lap->SetAMBIDSource(source);
        lap->SetReceivingTime(clock_.Now());
        lap->SetDecoderTime(int64_t(clock_.NowTick()));
        return lap;
    }

    int Rows(const QString &table, const QString &condition)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE ")
                      + condition);
        query->Open();
        return int(query->FieldInt(0));
    }

    TRaceManagerServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::unique_ptr<TQOR_Event> event_;
    std::unique_ptr<TQOR_G_Scheme> trackScheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::unique_ptr<TTiedSection> tied_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    TQOR_Group *group_ = nullptr;

    TRace_ManualClock clock_;
    TRecordingDispatcher dispatcher_;
    TRecordingDecoders decoders_;
    TRecordingWindow window_;
    TTransponderLogLines log_;
    std::unique_ptr<TCore_RaceManager> race_;
};
