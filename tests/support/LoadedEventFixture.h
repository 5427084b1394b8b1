#pragma once
// An event database written row by row, and the program parts a race dialog
// or the event loader works over, the event loaded.
//
// The rows (namespace EventRows, only the database engine needed): a rule
// with its E, T, H, F and CH schemes, a section, a section's row of an
// event, a person, a participant row; and a count of stored rows. A row
// that cannot be stored throws std::runtime_error.
//
//   const uint32_t rule = EventRows::Rule(engine, {QStringLiteral("Standard"), RuleType::kStandard});
//   const uint32_t section = EventRows::Section(engine, QStringLiteral("Elektro"), QStringLiteral("EL"), rule);
//   EventRows::SectionRow(engine, {event, section, 0, 0, 10, track});
//
// The program (TLoadedEventProgram, a part of a test's fixture or of a
// benchmark): the master data as stored now, the race configuration of the
// program folder, the race services installed, the race manager, the bus
// and the event loader; stopped in the reverse order.
//
//   StartProgram(*engine, Root());
//   ASSERT_TRUE(LoadEvent(event)) << loader->LastError().toStdString();
//   Listen(&recorder);                    // a TRecordedBus; unregistered by StopProgram
//   ...
//   StopProgram();                        // after the dialogs over it closed

#include "FakeRaceServices.h"
#include "ManualClock.h"
#include "StoredEvent.h"

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "platform/PlatformServices.h"
#include "race/EngineServices.h"
#include "race/EventLoader.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

// ---- Rows ---------------------------------------------------------------------------

// A rule and what its schemes differ in from one fixture to the next; the
// rest is the same for all: phases run, 10 drivers a heat, five minutes a
// qualifying heat, one heat a final level, no championship points.
struct TStoredRuleSetup {
    QString name;
    uint16_t type = 0;
    uint16_t qualyMode = 0;
    uint16_t finalMode = 0;
    uint32_t topRule = 0;
    uint32_t plusRule = 0;
    uint16_t topCount = 0;
    uint16_t plusCount = 0;
    // The sections a combining rule combines, in order.
    std::vector<uint32_t> combined{};
    uint32_t qualyHeats = 2;
    // The main final level has a warm-up heat.
    bool mainFinalWarmUp = false;
    // The main final is the "A" final with 10 direct entries, each level
    // counting its one heat (otherwise the scheme leaves them unset).
    bool mainFinalA = false;
};

namespace EventRows {

using StoredEventDetail::Insert;

// The rule with its schemes; its key.
inline uint32_t Rule(TNexus_ServerEngine &engine, const TStoredRuleSetup &setup)
{
    const uint32_t rule = Insert<TQOR_Rule>(engine, [&](TQOR_Rule &r) {
        r.SetRuleName(setup.name);
        r.SetType(setup.type);
        r.SetQualyMode(setup.qualyMode);
        r.SetFinalMode(setup.finalMode);
        r.SetTopRuleId(setup.topRule);
        r.SetPlusRuleId(setup.plusRule);
        r.SetTopPilotCount(setup.topCount);
        r.SetPlusPilotCount(setup.plusCount);
        for (size_t n = 0; n < setup.combined.size(); ++n)
            r.SetCombinedSectionKey(int(n + 1), setup.combined[n]);
    });
    Insert<TQOR_E_Scheme>(engine, [rule](TQOR_E_Scheme &s) {
        s.SetRuleId(rule);
        s.SetPhaseRun(1);
    });
    Insert<TQOR_T_Scheme>(engine, [rule](TQOR_T_Scheme &s) {
        s.SetRuleId(rule);
        s.SetPhaseRun(1);
    });
    Insert<TQOR_H_Scheme>(engine, [&](TQOR_H_Scheme &s) {
        s.SetRuleId(rule);
        s.SetPhaseRun(0);
        s.SetMaxDrivers(10);
        s.SetRaceTime(DurationFromSeconds(300));
        s.SetHeatCount(setup.qualyHeats);
        s.SetCountedHeatCount(1);
    });
    Insert<TQOR_F_Scheme>(engine, [&](TQOR_F_Scheme &s) {
        s.SetRuleId(rule);
        s.SetFinalModeCode(0);
        s.SetMaxDrivers(10);
        if (setup.mainFinalA) {
            s.SetLetters({QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                          QStringLiteral("-")});
            s.SetDirectEntries({10, 0, 0, 0, 0});
            s.SetCountedHeatCounts({1, 1, 1, 1, 1});
        }
        s.SetHeatCounts({1, 1, 1, 1, 1});
        s.SetTrainingFlags({setup.mainFinalWarmUp, false, false, false, false});
    });
    Insert<TQOR_CH_Scheme>(engine, [rule](TQOR_CH_Scheme &s) {
        s.SetRuleId(rule);
        s.SetQualyPoints(0);
        s.SetFinalPoints(0);
        s.SetGradedFinalPoints(0);
    });
    return rule;
}

inline uint32_t Section(TNexus_ServerEngine &engine, const QString &name, const QString &code, uint32_t rule)
{
    return Insert<TQOR_Section>(engine, [&](TQOR_Section &s) {
        s.SetName(name);
        s.SetCode(code);
        s.SetRuleId(rule);
    });
}

// A section's row of an event: its parent section (0 none), its kind
// (0 ordinary, or a derived or member kind), sort index and track.
struct TSectionRow {
    uint32_t event = 0;
    uint32_t section = 0;
    uint32_t parent = 0;
    int16_t kind = 0;
    uint32_t sortIndex = 0;
    uint32_t track = 0;
};

inline uint32_t SectionRow(TNexus_ServerEngine &engine, const TSectionRow &row)
{
    return Insert<TQOR_SectionData>(engine, [&](TQOR_SectionData &d) {
        d.SetEventId(row.event);
        d.SetSectionId(row.section);
        d.SetParentId(row.parent);
        d.SetAuxiliary(row.kind);
        d.SetSortIndex(row.sortIndex);
        d.SetTrackId(row.track);
    });
}

// A person of the master data (no country when empty).
inline uint32_t Person(TNexus_ServerEngine &engine, const QString &lastName, const QString &firstName,
                       bool visible = true, const QString &country = {})
{
    return Insert<TQOR_User>(engine, [&](TQOR_User &p) {
        p.SetLastName(lastName);
        p.SetFirstName(firstName);
        if (!country.isEmpty())
            p.SetCountry(country);
        p.SetVisible(visible);
    });
}

// A participant row of the event: the registration takes part in the
// section, counted for the combining section combiKey (0 none).
struct TParticipantRow {
    uint32_t event = 0;
    uint32_t section = 0;
    uint32_t registration = 0;
    uint32_t combiKey = 0;
    bool combiItem = false;
};

inline uint32_t Participant(TNexus_ServerEngine &engine, const TParticipantRow &row)
{
    return Insert<TQOR_Participant>(engine, [&](TQOR_Participant &p) {
        p.SetEventId(row.event);
        p.SetSectionId(row.section);
        p.SetPilotId(row.registration);
        p.SetCombiKey(row.combiKey);
        p.SetCombiItem(row.combiItem);
    });
}

// The stored rows of the table that meet the condition (SQL).
inline int Count(TNexus_ServerEngine &engine, const QString &table, const QString &condition)
{
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(table) + QStringLiteral(" WHERE ")
                  + condition);
    query->Open();
    return int(query->FieldInt(0));
}

} // namespace EventRows

// ---- The program around the event ---------------------------------------------------

// What the program parts differ in from one user to the next.
struct TLoadedEventOptions {
    // The system messages go to `messages`.
    bool systemMessages = true;
    // The loader announces over the bus (and the system messages where
    // those are on).
    bool announce = true;
    // The race manager knows the race configuration and the points schemes.
    bool raceConfigOnManager = false;
    IRace_Dispatcher *dispatcher = nullptr;
    // The master data loaded, before anything else is made over them.
    std::function<void(TCore_MasterData &)> masterDataLoaded;
    std::function<void()> eventOpened;
    std::function<bool()> buildWebStartPages;
};

// Every bus message heard, as (sender, kind, object), in order.
class TRecordedBus : public ICore_BusListener {
public:
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override
    {
        heard.emplace_back(senderId, kind, object);
    }
    std::vector<std::tuple<int32_t, uint8_t, int32_t>> heard;
};

class TLoadedEventProgram {
public:
    TLoadedEventProgram() = default;
    TLoadedEventProgram(const TLoadedEventProgram &) = delete;
    TLoadedEventProgram &operator=(const TLoadedEventProgram &) = delete;
    ~TLoadedEventProgram() { StopProgram(); }

    // The parts over the engine and the program folder root (with a
    // trailing separator); a running program is stopped first.
    void StartProgram(TNexus_ServerEngine &engine, const QString &root, const TLoadedEventOptions &options = {})
    {
        StopProgram();
        options_ = options;
        bus = std::make_unique<TCore_EventHandle>();
        masterData = std::make_unique<TCore_MasterData>(engine);
        masterData->LoadAll();
        if (options_.masterDataLoaded)
            options_.masterDataLoaded(*masterData);
        config = std::make_unique<TCore_RaceConfig>(root);
        services = std::make_unique<TRace_EngineServices>(*masterData, *config);
        if (options_.systemMessages)
            services->SetSystemMessages([this] { return &messages; });
        scope = std::make_unique<TRaceServicesScope>(*services);
        raceManager = std::make_unique<TCore_RaceManager>(engine, root, nullptr, clock);
        raceManager->SetMasterData(masterData.get());
        if (options_.raceConfigOnManager)
            raceManager->SetRaceConfig(config.get(), &masterData->PointsSchemes());
        if (options_.dispatcher)
            raceManager->SetDispatcher(options_.dispatcher);
        services->SetRaceManager(raceManager.get());
        loader = std::make_unique<TRace_EventLoader>(LoaderServices());
    }

    // What the program's loader works with: another loader made of them
    // loads into the same program.
    TRace_EventLoaderServices LoaderServices()
    {
        TRace_EventLoaderServices loaderServices;
        loaderServices.RaceManager = raceManager.get();
        loaderServices.MasterData = masterData.get();
        if (options_.announce) {
            loaderServices.Platform = [this] {
                TCore_PlatformServices platform;
                platform.EventBus = bus.get();
                if (options_.systemMessages)
                    platform.SystemMessages = &messages;
                return platform;
            };
        }
        loaderServices.EventOpened = options_.eventOpened;
        loaderServices.BuildWebStartPages = options_.buildWebStartPages;
        return loaderServices;
    }

    // Loads the event; false (the loader's LastError says why) when it
    // could not.
    bool LoadEvent(uint32_t eventKey) { return loader->LoadEventByKey(eventKey); }

    // The listener hears the bus until the program stops.
    void Listen(ICore_BusListener *listener)
    {
        bus->Register(listener);
        listeners_.push_back(listener);
    }

    void StopProgram()
    {
        for (ICore_BusListener *listener : listeners_) {
            if (bus && bus->IsRegistered(listener))
                bus->Unregister(listener);
        }
        listeners_.clear();
        if (services)
            services->SetRaceManager(nullptr);
        loader.reset();
        raceManager.reset();
        scope.reset();
        services.reset();
        config.reset();
        masterData.reset();
        bus.reset();
    }

    TRace_ManualClock clock;
    TRecordedSystemMessages messages;
    std::unique_ptr<TCore_EventHandle> bus;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TCore_RaceConfig> config;
    std::unique_ptr<TRace_EngineServices> services;
    std::unique_ptr<TRaceServicesScope> scope;
    std::unique_ptr<TCore_RaceManager> raceManager;
    std::unique_ptr<TRace_EventLoader> loader;

private:
    TLoadedEventOptions options_;
    std::vector<ICore_BusListener *> listeners_;
};
