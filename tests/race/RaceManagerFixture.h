#pragma once
// The race engine's fixture with a race manager that also has a transponder
// log and decoders recording what it hands them, and a qualifying group of
// three drivers ready to race: heats numbered 1 and 2, heat 1 selected, the
// section active. Lap notices go to an event bus of the test.
//
//   StartQualifyingHeat(300);             // five minutes, rsStarted
//   race_->AddPassing(Passing(1, 5000));  // driver 1 at 5 s on the heat clock
//   clock_.Advance(300000);               // time up

#include "model/CommonTypes.h"
#include "platform/EventBus.h"

#include "RaceEngineFixture.h"

#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

// Race states by their names in the test messages.
inline void PrintTo(TRaceState state, std::ostream *os)
{
    const QString name = RaceStateName(state);
    *os << (name.isEmpty() ? std::string("?") : name.toStdString());
}

// Texts as they read in the test messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// The engine's services with an event bus of the test.
// Without language (withoutTexts) the race data fall back to English; with
// a language of the test's own (language) its texts are the engine's.
class TBusRaceServices : public TRaceEngineServices {
public:
    TCore_EventHandle *EventBus() const override { return &bus; }
    const ITextSource *GuiTexts() const override
    {
        if (withoutTexts)
            return nullptr;
        return language ? language : TRaceEngineServices::GuiTexts();
    }
    mutable TCore_EventHandle bus;
    bool withoutTexts = false;
    const ITextSource *language = nullptr;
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
    bool IsVisible() const override { return false; }
    void SetVisible(bool) override {}
    void Clear() override {}
    void AddPassing(const TQOR_Lap &lap, const TQOR_UserAdds *driver, int clubNumber) override
    {
        if (m_lines.onPassing)
            m_lines.onPassing(lap);
        m_lines.lines.push_back({lap.GetTxNr(), driver, clubNumber, lap.GetTrackCondition()});
    }

private:
    TTransponderLogLines &m_lines;
};

class TRaceManagerFixture : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        TRaceEngineFixture::SetUp();
        dispatcher_ = TRecordingDispatcher();
        window_ = TRecordingRaceWindow();
        decoders_ = TRecordingDecoders();
        log_.lines.clear();
        log_.onPassing = nullptr;
        busServices_.messages.posts.clear();
        busServices_.texts = TMapTexts({});
        busServices_.withoutTexts = false;
        busServices_.language = nullptr;
        busServices_.pilotNumberSwitch = false;
        busServices_.event = event_.get();
        busServices_.sections = {&Section()};
        busScope_ = std::make_unique<TRaceServicesScope>(busServices_);

        raceManager_ = std::make_unique<TCore_RaceManager>(*engine_, programFolder_,
                                                           std::make_unique<TRecordingTransponderLog>(log_), clock_);
        race_ = raceManager_.get();
        race_->SetDispatcher(&dispatcher_);
        race_->SetDecoderControl(&decoders_);

        // A group start counts the first crossing as lap 1.
        scheme_->SetCountFirstLapQT(true);
        drivers_ = Racers(3);
        group_ = &RaceGroups(TGroupType::gtQualy, {drivers_}, 2);
        for (int i = 0; i < group_->GetQualyHeats().Count(); ++i)
            group_->GetQualyHeats().Item(i)->SetHeatNumber(uint32_t(i + 1));
        // Each driver's seat is stored: laps are stored under its key.
        group_->SavePositions();
    }
    void TearDown() override
    {
        race_ = nullptr;
        raceManager_.reset();
        busScope_.reset();
        TRaceEngineFixture::TearDown();
    }
    // A fresh fixture, for the next case of a table.
    void Renew()
    {
        TearDown();
        SetUp();
    }

    TQOR_PhaseScheme &QualyScheme() const { return Scheme(TGroupType::gtQualy); }
    TCore_RaceConfig &Config() const { return race_->RaceConfig(); }
    TQOR_HeatData &HeatData() const { return *group_->GetCurrentHeat()->GetHeatData(); }
    const std::vector<TRecordedSystemMessages::TPost> &Messages() const { return busServices_.messages.posts; }

    // The qualifying scheme's start mode, end mode and after time, the race
    // clock set and the heat started as the race window starts it.
    void StartQualifyingHeat(uint32_t seconds, int afterSeconds = 0, uint8_t endModeCode = 0, uint8_t startMode = 1)
    {
        QualyScheme().SetStartModeCode(startMode);
        QualyScheme().SetEndModeCode(endModeCode);
        QualyScheme().SetAfterTime(DurationFromSeconds(afterSeconds));
        race_->SetRaceTimes(seconds, seconds, QualyScheme().GetEndMode());
        race_->SetRaceState(TRaceState::rsPrepared);
        race_->StartHeat();
    }

    // A passing of driver n's transponder (from 1; any other transponder for
    // a text) at ms on the heat clock, from an AMBrc4 decoder unless said
    // otherwise.
    std::unique_ptr<TQOR_Lap> Passing(const QString &transponder, uint32_t ms = 0, uint16_t source = 4) const
    {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetTxNr(transponder);
        lap->SetAMBIDSource(source);
        lap->SetLapTime(ms);
        lap->SetReceivingTime(clock_.Now());
        return lap;
    }
    std::unique_ptr<TQOR_Lap> Passing(int driver, uint32_t ms = 0, uint16_t source = 4) const
    {
        return Passing(Transponder(driver), ms, source);
    }

    TBusRaceServices busServices_;
    std::unique_ptr<TRaceServicesScope> busScope_;
    TRecordingDecoders decoders_;
    TTransponderLogLines log_;
    TCore_RaceManager *race_ = nullptr;
    std::vector<TQOR_UserAdds *> drivers_;
    TQOR_Group *group_ = nullptr;
};
