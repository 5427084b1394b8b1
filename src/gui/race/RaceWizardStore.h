#pragma once
// Storing the event the new-event wizard built (Save of TFlow_RaceWizard),
// without any widget.
//
// The wizard keeps the new event in memory until Save: its fields on the
// event object, its sections (with their section data, track, participant
// manager and qualifying groups) in the race manager's section manager.
// Save writes all of it in ONE transaction over the connection that holds
// qor.db and the attached event.db:
//
//   the event row (version 34, report version 4, a report prefix of six
//   random digits); per section, in the section manager's order with sort
//   indexes 10, 20, 30 ...: its section_data row, its participant rows
//   (not for combining sections), three pilot rows per participant
//   (practice, training, qualifying), the qualifying groups with their
//   link-ups, seats and heats, and where the rule asks for it training
//   groups copied from the qualifying groups; a section under a Top/Plus
//   rule gets its derived Top and Plus sections (new virtual rows of
//   `sections`) right behind it, sort index + 1 and + 2.
//
// Whole or nothing: when any row cannot be stored the transaction is rolled
// back and the memory is put back as before the Save: every key the Save
// gave is 0 again (event, derived sections, section data, participant rows,
// pilot rows, groups, heats), the derived sections leave the section
// manager, the event leaves the master data's event list and stays with the
// caller, the in-use marks are as they were. Save then gives false and the
// reason; it can be called again.
//
// Only after the commit the event is announced: activated (transponder set,
// the race manager's current event), time schedule on, the menus of an open
// event, the event bus (5, 4), the client interfaces' event item, their
// start pages. The state is then that of loading the event with the event
// loader.
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/race/RaceDialogContext.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TQOR_Event;
class TQOR_Rule;
class TQOR_Section;
class TCore_MasterData;
class TCore_RaceManager;
class TNexus_ServerEngine;

class TRaceWizardStore {
public:
    // The data version and the report naming of a new event.
    static constexpr int kEventVersion = 34;
    static constexpr int kReportVersion = 4;

    // env.Engine, context.RaceManager and context.MasterData are required.
    TRaceWizardStore(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TRaceWizardStore();
    TRaceWizardStore(const TRaceWizardStore &) = delete;
    TRaceWizardStore &operator=(const TRaceWizardStore &) = delete;

    // The source of the report prefix: six decimal digits. By default
    // RandomDigits.
    void SetRandomDigits(std::function<QString()> generator);
    // Six random decimal digits (leading zeros kept).
    static QString RandomDigits();

    // The kind of a rule for the wizard: stored type 1 ... 5 gives 0 ... 4,
    // any other type (and no rule) 5. Kind 1 splits into Top and Plus, 2
    // and 3 combine sections.
    static int RuleKind(const TQOR_Rule *rule);

    // Stores the new event (its fields set by the wizard) with the race
    // manager's sections, participants and groups. True: the event belongs
    // to the master data's event list now (`event` is empty) and is the open
    // event. False: nothing is stored, the event stays with the caller,
    // every key given during this Save is cleared again, and `why` says
    // what failed.
    bool Save(std::unique_ptr<TQOR_Event> &event, QString &why);

    // For tests: a failure raised right before the section at that index
    // (of the sections the wizard built, from 0) is stored; -1 (the
    // default) none.
    void SetFailBeforeSection(int index) { m_failBeforeSection = index; }

private:
    struct TSaveRun;

    void StoreAll(TSaveRun &run);
    void StoreSection(TSaveRun &run, TQOR_Section &section, uint32_t sortIndex);
    void WriteParticipants(TSaveRun &run, TQOR_Section &section);
    void CreatePilotRecords(TSaveRun &run, TQOR_Section &section);
    void WriteQualyGroups(TSaveRun &run, TQOR_Section &section);
    void WriteTrainingGroups(TSaveRun &run, TQOR_Section &section);
    TQOR_Section &CreateDerivedSection(TSaveRun &run, const TQOR_Section &parent, bool top, uint32_t sortIndex);
    void Undo(TSaveRun &run);
    void Announce(TQOR_Event &event);

    TNexus_ServerEngine &Engine() const;

    TDialogEnvironment m_env;
    TRaceDialogContext m_context;
    std::function<QString()> m_randomDigits;
    int m_failBeforeSection = -1;
};
