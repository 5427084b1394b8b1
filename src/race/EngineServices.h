#pragma once
// The race services of the race engine: the master data's look-ups, and the
// answers the race configuration gives (licence mode, club transponders,
// pilot numbers, lock time), and what the race manager holds (the loaded
// event, its sections, the race state). The core installs them once the
// master data and the race configuration exist; the race engine adds its own
// answers here.
//
// Main thread only.

#include "model/MasterDataServices.h"

#include <functional>

class TCore_RaceConfig;
class TCore_RaceManager;

class TRace_EngineServices : public TMasterDataRaceServices {
public:
    // Both outlive the services.
    TRace_EngineServices(TCore_MasterData &masterData, const TCore_RaceConfig &raceConfig)
        : TMasterDataRaceServices(masterData), m_raceConfig(raceConfig) {}

    int GetLicenceMode() const override;
    bool GetClubTxEnabled() const override;
    bool GetPilotNumberSwitch() const override;
    uint16_t GetLockTime() const override;

    // The race manager whose event, sections and state the race data see;
    // none until the core created it, and again before it is freed.
    void SetRaceManager(TCore_RaceManager *raceManager) { m_raceManager = raceManager; }
    const TQOR_Event *GetLoadedEvent() const override;
    TQOR_Host *GetCurrentEventHost() const override;
    std::vector<TQOR_Section *> GetLoadedSections() const override;
    TQOR_Section *FindSection(uint32_t key) const override;
    TRaceState GetRaceState() const override;
    TQOR_Group *GetRunningGroup(TGroupType raceType) const override;

    // Who hears that a classification changed the stored state of heats
    // (the wet rating made heats not counted): the core, which tells the
    // main window. None drops it.
    void SetOnHeatStateChanged(std::function<void(uint32_t sectionKey, TGroupType raceType)> handler)
    {
        m_onHeatStateChanged = std::move(handler);
    }
    void HeatStateChanged(uint32_t sectionKey, TGroupType raceType) override;

    // The core's system messages and user-interface texts, asked for at
    // each use: none before the core made them and after it freed them.
    void SetSystemMessages(std::function<ICore_SystemMessages *()> messages) { m_systemMessages = std::move(messages); }
    ICore_SystemMessages *SystemMessages() const override { return m_systemMessages ? m_systemMessages() : nullptr; }
    void SetGuiTexts(std::function<const ITextSource *()> texts) { m_guiTexts = std::move(texts); }
    const ITextSource *GuiTexts() const override { return m_guiTexts ? m_guiTexts() : nullptr; }

    // The core's event bus, on which the race data broadcast; none until
    // the core hands it over.
    void SetEventBus(TCore_EventHandle *bus) { m_eventBus = bus; }
    TCore_EventHandle *EventBus() const override { return m_eventBus; }

    // Builds the section's classification of the phase (practice to final)
    // by the phase's scheme. A build that failed leaves a half-built list,
    // from which nothing is reported.
    void RebuildTableAndReport(TQOR_Section &section, TGroupType phase) override;

    // The live results of the heats are the race engine's, with the trend
    // threshold of the race configuration, told the running heat by the
    // race manager.
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override;

private:
    const TCore_RaceConfig &m_raceConfig;
    TCore_RaceManager *m_raceManager = nullptr;
    TCore_EventHandle *m_eventBus = nullptr;
    std::function<void(uint32_t, TGroupType)> m_onHeatStateChanged;
    std::function<ICore_SystemMessages *()> m_systemMessages;
    std::function<const ITextSource *()> m_guiTexts;
};
