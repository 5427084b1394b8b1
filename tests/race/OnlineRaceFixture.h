/*
 * Feeds transponder passings to the online race manager against a real engine and lets a test
 * inspect the driver, live result, bus messages and table rows that follow. SetUp puts the fake
 * services in place, then builds the race manager, and last a stored section with track and
 * scheme, made active, given a group and set to started. Pass then drives a lap through
 * AddPassing, which may look up people added earlier by MasterDriver through the services' person
 * list.
 */
#pragma once
// A race manager on a manual clock with one section whose free race is open:
// the race services create the race engine's live results and find the
// master data's registrations by transponder in a person list of the test.

#include "model/Group.h"
#include "model/Lap.h"
#include "model/phases/OnlineManager.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "platform/EventBus.h"
#include "race/OnlineRaceManager.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "ManualClock.h"

#include <memory>
#include <tuple>
#include <vector>

class TOnlineRaceServices : public TFakeRaceServices {
public:
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        return std::make_unique<TCore_RaceResults>(engine);
    }
    TQOR_UserAdds *FindRegistrationByTransponder(const QString &number, uint16_t carNumber) const override
    {
        // Without a person list every lookup ends as no match.
        return persons ? persons->FindUserAddsByTransponder(number, carNumber) : nullptr;
    }
    TCore_EventHandle *EventBus() const override { return bus; }

    const TQOR_UserList *persons = nullptr;
    TCore_EventHandle *bus = nullptr;
};

// Every message of the event bus.
class TOnlineBusRecorder : public ICore_BusListener {
public:
    // Entries keep arrival order, so a test can check sequence as well as content.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override { heard.emplace_back(senderId, kind, object); }
    std::vector<std::tuple<int32_t, uint8_t, int32_t>> heard;
};

class TOnlineRaceFixture : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        persons_ = std::make_unique<TQOR_UserList>(*engine_);
        services_.persons = persons_.get();
        services_.bus = &bus_;
        // Registered before the race manager exists, so events posted during the rest of SetUp
        // land in heard too.
        bus_.Register(&recorder_);
        // The null argument is the transponder log; this race manager runs without one.
        raceManager_ = std::make_unique<TCore_RaceManager>(*engine_, folder_.path() + QStringLiteral("/"), nullptr,
                                                           clock_);
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        scheme_->SetOffTime(2);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
        track_->SetTrackLength(100);
        section_ = std::make_unique<TQOR_Section>(*engine_);
        // Inserted before its key is read below to make it the active section.
        section_->Insert();
        section_->SetTrack(track_.get());
        raceManager_->GetSectionManager().AddSection(section_.get());
        raceManager_->GetSectionManager().SetActiveSection(section_->GetKey());
        section_->SelectRaceType(TGroupType::gtOnline);
        Online().SetSection(section_.get());
        // Group() dereferences the owner's group, so it has to be created here.
        Owner().CreateGroup();
        raceManager_->SetRaceState(TRaceState::rsStarted);
    }
    void TearDown() override
    {
        // Teardown runs roughly backwards: the services scope, installed first, is released last,
        // so the race manager is destroyed while services and bus are still in place.
        section_.reset();
        raceManager_.reset();
        persons_.reset();
        bus_.Unregister(&recorder_);
        scope_.reset();
    }

    TRace_OnlineRaceManager &Online() const { return raceManager_->OnlineManager(); }
    TRace_OnlineManager &Owner() const { return section_->GetOnlineManager(); }
    TQOR_Group &Group() const { return *Owner().GetGroup(); }

    // One passing of the transponder at heat-clock time ms, entered in a
    // single start unless said otherwise.
    TQOR_UserAdds *Pass(const QString &transponder, uint32_t ms, uint32_t carId = 0,
                        TRaceState state = TRaceState::rsStarted, uint8_t startMode = 0)
    {
        TQOR_Lap lap(*engine_);
        lap.SetTxNr(transponder);
        lap.SetCarId(carId);
        lap.SetLapTime(ms);
        // The state comes from the argument, not the race manager, so a test can enter a passing
        // in another state. The lap is a local and ends with this call; only the driver is handed
        // back.
        return Online().AddPassing(lap, startMode, state);
    }

    // A master data person with one registration carrying the transponder.
    TQOR_UserAdds *MasterDriver(const QString &last, const QString &first, const QString &transponder,
                                uint32_t key)
    {
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetLastName(last);
        person->SetFirstName(first);
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetTransponder1(transponder);
        registration->SetKey(key);
        // Taken before the move, which leaves registration null; the pointer returned is not owned
        // by the caller.
        TQOR_UserAdds *added = registration.get();
        person->AddPilot(std::move(registration));
        persons_->InsertSorted(std::move(person));
        return added;
    }

    // The number of rows of the table that meet the condition on one key.
    int CountRows(const QString &table, const QString &column, int64_t key)
    {
        TQueryGuard query(*engine_);
        // Identifiers cannot be bound as parameters, so they are quoted into the text and only the
        // key is bound.
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE ") +
                      QuoteIdentifier(column) + QStringLiteral(" = ?1"));
        query->Params().BindInt(1, key);
        query->Open();
        // COUNT(*) yields one row even without matches, so the field can be read unchecked and
        // gives 0.
        return query->FieldText(0).toInt();
    }

    static TCore_RaceResults *ResultOf(const TQOR_UserAdds *driver)
    {
        // Null for a missing driver, a missing result or one of another type, so callers check
        // before use.
        return driver ? dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult()) : nullptr;
    }

    TOnlineRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    TCore_EventHandle bus_;
    TOnlineBusRecorder recorder_;
    std::unique_ptr<TQOR_UserList> persons_;
    TRace_ManualClock clock_;
    std::unique_ptr<TCore_RaceManager> raceManager_;
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::unique_ptr<TQOR_Section> section_;
};
