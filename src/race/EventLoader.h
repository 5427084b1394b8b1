#pragma once
// Loading a stored event: makes it the open event of the race engine.
//
// The load resets the race manager, binds the event (its transponder set,
// the race manager's copy), takes over the event's sections (making the
// derived Top and Plus sections in memory), its participants, its
// qualifying and final groups with their drivers and the stored heat data
// and results of those groups, and then announces the open event: the time
// schedule, the menus of an open event, the event bus (7, 6), the client
// interfaces' event item and their start pages.
//
// No window is needed: the event loader dialog, the import and the export
// and the tests use it alike.
//
// Repairs: on the way the load mends what it finds broken in the stored
// event (participant rows whose registration is gone are deleted, missing
// participant rows of seated drivers are inserted, seeded pilot rows are
// deleted or locked, a registration whose person is gone gets a person "?",
// a hidden person of a participant is made visible). They all run in one
// transaction, which is committed only when the whole load succeeded. A
// load that fails (a database error, or the sections' rules refused) rolls
// them back, resets the race manager (no event is open then, no section
// half filled), tells the operator and the system log why, and gives false.
//
// Main thread only; not reentrant.

#include "model/CommonTypes.h"
#include "platform/SaveFailures.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ICore_SystemMessages;
class TCore_EventHandle;
class TCore_MasterData;
class TCore_RaceManager;
class TNexus_ServerEngine;
class TQOR_Event;
class TQOR_Group;
class TQOR_Section;
class TQOR_SectionData;
class TQOR_TransponderSet;
class TQOR_TransponderSetList;
class TQOR_User;
class TQOR_UserAdds;

// What the load needs of the program around it. The race manager and the
// master data are required and outlive the loader; everything else may be
// left unset and is then done without.
struct TRace_EventLoaderServices {
    TCore_RaceManager *RaceManager = nullptr;
    TCore_MasterData *MasterData = nullptr;
    // The program folder (with a trailing separator): a report folder of
    // the older naming is moved below its Reports folder. Empty: nothing is
    // moved.
    QString ProgramFolder;
    // The event bus, the system log and the system messages; a system
    // message goes to the race data's system messages where these have
    // none.
    TCore_PlatformServicesSource Platform;
    // Makes the transponder set the active club set (none: the event has
    // none).
    std::function<void(TQOR_TransponderSet *set)> SetActiveTransponderSet;
    // The menus and the caption of an open event.
    std::function<void()> EventOpened;
    // The client interfaces' start pages of the event; false when they
    // could not be written.
    std::function<bool()> BuildWebStartPages;
};

// Makes the event the race engine's open event, as a load does: the event
// binds its transponder set out of sets, which goes to setActiveTransponderSet
// (unset: nowhere), and the race manager's current event takes a copy.
void ActivateEventForRace(TQOR_Event &event, const TQOR_TransponderSetList &sets, TCore_RaceManager &raceManager,
                          const std::function<void(TQOR_TransponderSet *set)> &setActiveTransponderSet);

class TRace_EventLoader {
public:
    explicit TRace_EventLoader(TRace_EventLoaderServices services);
    virtual ~TRace_EventLoader();
    TRace_EventLoader(const TRace_EventLoader &) = delete;
    TRace_EventLoader &operator=(const TRace_EventLoader &) = delete;

    // Loads the event (an event of the master data's list). True when it is
    // the open event now; false, with no event open and nothing of the
    // load's repairs stored, when the load failed or the rules of its
    // sections cannot be raced.
    bool LoadEvent(TQOR_Event &event);
    // The same for the master data's event of that key; false for a key no
    // event has (nothing changes then).
    bool LoadEventByKey(uint32_t eventKey);

    // Why the last load failed; empty after one that succeeded.
    const QString &LastError() const { return m_lastError; }

    // The group's first heatCount qualifying heats take their stored heat
    // data, and its drivers' heats the group's heat data and their stored
    // results. The heats exist already (TQOR_Section::CreateQualyHeats).
    // Also for a dialog that reads a section's groups back as stored.
    static void AttachStoredQualyHeats(TNexus_ServerEngine &engine, TQOR_Group &group, int heatCount);

protected:
    // The check of the rules of the sections taken: false refuses the
    // event. By default every section's rule configuration must be valid.
    virtual bool CheckRules();

private:
    // The load itself; false when the rules were refused.
    bool Load(TQOR_Event &event);
    void LoadSections(uint32_t eventKey);
    TQOR_Section *ResolveSection(const TQOR_SectionData &row);
    TQOR_Section *CreateDerivedSection(const TQOR_Section &parent, const TQOR_SectionData &row);
    void LoadParticipants(uint32_t eventKey);
    TQOR_UserAdds *RestoreRegistration(uint32_t registrationKey);
    void EnsureParticipant(TQOR_UserAdds &registration, uint32_t sectionKey);
    // Puts a group just read into its section's phase; the group as kept.
    using TAddLoadedGroup = std::function<TQOR_Group &(TQOR_Section &section, std::unique_ptr<TQOR_Group> loaded)>;
    // Gives a driver of the group the key of its pilot row.
    using TSetPilotKey = std::function<void(TQOR_UserAdds &registration, uint32_t pilotKey, const TQOR_Group &group)>;
    // The groups of the race type the event's link-ups name, each with the
    // drivers of its pilot rows; a group that cannot be read throws
    // readError.
    void LoadGroups(uint32_t eventKey, TGroupType raceType, const char *readError, const TAddLoadedGroup &add,
                    const TSetPilotKey &setPilotKey);
    void LoadQualyGroups(uint32_t eventKey);
    void LoadQualyHeats();
    void LoadFinalGroups(uint32_t eventKey);
    void LoadFinalHeats();
    void FinishLoading();
    // The persons the load brought into the master data's person list go
    // again (after a failed load, whose rows were rolled back).
    void DropRestoredPersons();

    TQOR_UserAdds *FindRegistration(uint32_t key) const;
    void Notify(int kind, const QString &title, const QString &text) const;
    void NotifyTextId(int kind, const QString &title, int textId) const;
    void WriteSystemLog(const QString &line, bool error) const;
    TNexus_ServerEngine &Engine() const;

    TRace_EventLoaderServices m_services;
    TQOR_Event *m_event = nullptr;
    QString m_lastError;
    // The persons RestoreRegistration put into the person list during this
    // load.
    std::vector<TQOR_User *> m_restoredPersons;
    bool m_loading = false;
};
