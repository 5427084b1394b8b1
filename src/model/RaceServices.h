#pragma once
// What the race data asks of the race engine above it.
//
// Laps, results, groups and registrations read a few settings of the race
// engine (the lock time, the ranking mode), post system messages, call a few
// of its routines (the pilot rows of a registration, the best-N time of a
// live result, the frequency look-up) and let it create the live results of
// driver heats. The race engine sits above the data model, so the data model
// reaches it through this interface: the race engine installs its own
// implementation at start and removes it when it shuts down. Until then the
// defaults below answer: the values the race engine has with no section
// active, the routines that need nothing but the database, and no messages.
//
// Main thread only, as the race data itself.

#include "model/CommonTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ICore_SystemMessages;
class ITextSource;
class TNexus_ServerEngine;
class TQOR_Championship;
class TQOR_Club;
class TQOR_Event;
class TQOR_Frequency;
class TQOR_Group;
class TQOR_Host;
class TQOR_LiveResult;
class TQOR_Section;
class TQOR_Track;
class TQOR_UserAdds;
class TCore_EventHandle;

class IQOR_RaceServices {
public:
    IQOR_RaceServices();
    virtual ~IQOR_RaceServices();

    // Where the race data post their system messages; none drops them.
    virtual ICore_SystemMessages *SystemMessages() const { return nullptr; }
    // The texts of the user-interface language for messages the race data
    // format themselves; none gives the English fallbacks.
    virtual const ITextSource *GuiTexts() const { return nullptr; }
    // The texts of the report language, for captions the race engine gives
    // to reports; none gives the English fallbacks.
    virtual const ITextSource *ReportTexts() const { return nullptr; }

    // The lock time in ms: the off time of the active section's track
    // scheme; 10000 while no section is active.
    virtual uint16_t GetLockTime() const { return 10000; }
    // The race configuration's ranking mode: 0 by result, 1 by forecast.
    virtual uint8_t GetRankingMode() const { return 0; }
    // The race manager's rating scheme is best N laps.
    virtual bool IsBestLapsRating() const { return false; }
    // The race configuration's pilot-number switch.
    virtual bool GetPilotNumberSwitch() const { return false; }

    // The key of the registration's pilot row for the race type (finals:
    // the first final row, whatever final); 0 when there is none.
    // Database errors reach the caller.
    virtual uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType);
    // The key of the registration's pilot row in that group; 0 when there
    // is none. Database errors reach the caller.
    virtual uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType,
                                        uint32_t groupKey);
    // Stores a pilot row of the registration without group (position 0,
    // the registration's mechanic, the race type's stored group type),
    // remembers its key in the registration (finals under level and letter)
    // and gives the key; 0 for race types other than 0 to 4.
    virtual uint32_t CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                                       TGroupType raceType);
    // Whether the group holds results of that pilot row.
    virtual bool HasResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t pilotRowKey);

    // The best-N time in ms of the live result's valid laps: the sum of the
    // N fastest (mode 0) or the lowest sum of N consecutive laps (mode 1),
    // the first lap left out where the start mode and the track say so; 0
    // without valid laps.
    virtual uint32_t ComputeBestLapsTime(TQOR_LiveResult &result, const TQOR_Track *track, TGroupType raceType,
                                         uint8_t startMode, uint8_t n, uint8_t mode);

    // The two image frequencies of a frequency in kHz; false when the
    // frequency is not known (and cannot be made known: below 456).
    virtual bool FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown);
    // Whether the frequency is locked for the organiser (host key).
    virtual bool IsFrequencyLocked(uint32_t frequency, uint32_t hostKey) const { return false; }
    // The first master frequency whose display text is the text exactly
    // (27.145), or none: where a registration finds its channel.
    virtual const TQOR_Frequency *FindFrequencyByName(const QString &text) const { return nullptr; }
    // The display name of a person ("" when unknown): the mechanics' names
    // in the conflict lines.
    virtual QString GetUserName(uint32_t userKey) const { return {}; }
    // The name of the team with that key ("" when unknown): the race grid.
    virtual QString GetTeamName(uint32_t teamKey) const { return {}; }

    // The race configuration's licence mode: whose licence counts, 1 the
    // person's, 2 the registration's, 3 as the section requires.
    virtual int GetLicenceMode() const { return 3; }
    // The race configuration's switch for club transponders: when on, a
    // number of the event's transponder set is assigned like any other.
    virtual bool GetClubTxEnabled() const { return false; }
    // The event the race manager has loaded, or none.
    virtual const TQOR_Event *GetLoadedEvent() const { return nullptr; }
    // The master data's section and club of that key, or none.
    virtual const TQOR_Section *FindMasterSection(uint32_t sectionKey) const { return nullptr; }
    virtual TQOR_Club *FindClub(uint32_t clubKey) const { return nullptr; }
    // The registration of that key among the master data's persons, or none.
    virtual TQOR_UserAdds *FindRegistration(uint32_t registrationKey) const { return nullptr; }
    // The registration among the master data's persons that carries the
    // transponder (with the car number where several carry it), or none.
    virtual TQOR_UserAdds *FindRegistrationByTransponder(const QString &number, uint16_t carNumber) const
    {
        return nullptr;
    }

    // The section with the key among the sections the race engine holds for
    // the loaded event; none when it holds none with that key.
    virtual TQOR_Section *FindSection(uint32_t key) const { return nullptr; }
    // The organiser of the race engine's current event; none while no event
    // is loaded or the event has none.
    virtual TQOR_Host *GetCurrentEventHost() const { return nullptr; }

    // The sections the race engine holds for the loaded event, in display
    // order; none while no event is loaded.
    virtual std::vector<TQOR_Section *> GetLoadedSections() const { return {}; }
    // The race manager's race state and the race kind the race windows run
    // now (0 online, 3 qualifying, 4 final, 5 none).
    virtual TRaceState GetRaceState() const { return TRaceState::rsIdle; }
    virtual uint8_t GetRaceKind() const { return 5; }
    // The event bus of the dialogs (main thread only); none while no core
    // runs.
    virtual TCore_EventHandle *EventBus() const { return nullptr; }
    // Rebuilds the section's classification of the phase (race type 1 to 4)
    // and its report, so that its ranking list is up to date; nothing until
    // the classification tables are installed.
    virtual void RebuildTableAndReport(TQOR_Section &section, TGroupType phase) {}
    // A classification changed the stored heat state of the section's heats
    // of the race type (the wet rating made heats not counted): the heat
    // trees and the main window refresh it. Nothing until the core listens.
    virtual void HeatStateChanged(uint32_t sectionKey, TGroupType raceType) {}
    // The master data's championship of the section and year, or none.
    virtual TQOR_Championship *FindChampionship(uint32_t sectionKey, uint16_t year) const { return nullptr; }

    // The group the race-type manager of the race type runs now, or none.
    virtual TQOR_Group *GetRunningGroup(TGroupType raceType) const { return nullptr; }
    // Takes over the live result of a running heat whose registration goes
    // away: the running group still shows it. By default the services keep
    // it until they end.
    virtual void KeepRunningResult(std::unique_ptr<TQOR_LiveResult> result);

    // A new live result for a driver heat: the race engine's result; by
    // default the data model's (defined in model/LiveResult.cpp).
    virtual std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine);

private:
    std::vector<std::unique_ptr<TQOR_LiveResult>> m_keptResults;
};

// The services installed now: the race engine's, or the defaults.
IQOR_RaceServices &RaceServices();
// The text of the id in the user-interface language of the installed
// services; the English text while they have no language.
QString RaceGuiText(int id, const QString &english);
// Installs the race engine's services; none restores the defaults. The
// caller keeps them alive until it installs none again.
void SetRaceServices(IQOR_RaceServices *services);

// Installs services for a scope and restores the earlier ones at its end
// (the tests' fakes).
class TRaceServicesScope {
public:
    explicit TRaceServicesScope(IQOR_RaceServices &services);
    ~TRaceServicesScope();
    TRaceServicesScope(const TRaceServicesScope &) = delete;
    TRaceServicesScope &operator=(const TRaceServicesScope &) = delete;

private:
    IQOR_RaceServices *m_previous;
};
