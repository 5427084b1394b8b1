#pragma once
// The event migrations: the numbered steps that bring the race data of one
// event from the data version it was stored with (column `version` of
// `events`) up to the current one, and the data script that turns heat 1 of
// final groups into their warm-up heat.
//
// The race tables are shared by all events, so the first event migrated
// changes their columns; later events find the columns there and pass those
// steps at once. A few steps convert the event's own data.
//
// Every step runs in one transaction together with saving the event's new
// version: a step that fails leaves the tables, the data and the event as
// the last completed step left them, and the next run retries it from its
// first action.
//
// Main thread only; the race tables must not be in use while it runs.

#include "database/Schema.h"
#include "database/SchemaUpdate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class TCore_MasterData;
class TNexus_ServerEngine;
class TQOR_Event;
class TQOR_F_Scheme;

// The final scheme of the rule of the master data's section with that key;
// none when the master data holds no such section.
using TSectionFinalScheme = std::function<const TQOR_F_Scheme *(uint32_t sectionKey)>;

// The final scheme of a section through the master data: the section's rule's
// final scheme, looked up at each call. The master data must outlive it.
TSectionFinalScheme SectionFinalSchemeOf(TCore_MasterData &masterData);

class TCore_EventUpdate : public TCore_BaseUpdate {
public:
    static constexpr int kTargetVersion = Schema::kEventVersion;
    // The one data script: warm-up heats of final groups.
    static constexpr int kWarmUpHeatScript = 17;

    explicit TCore_EventUpdate(TNexus_ServerEngine &engine, TSectionFinalScheme finalSchemeOfSection = {});

    // Runs every step after the event's version up to kTargetVersion, each
    // in one transaction with the event saved (Update) at its new version.
    // True when the event is at kTargetVersion (or above) afterwards, or is
    // archived (its data are migrated when it is restored). A step that
    // fails stops the run with the event at the last completed version;
    // FailedStep and LastError tell why, and the message log has an error
    // line naming the event, the step and the cause.
    bool UpdateEvent(TQOR_Event &event);

    // Runs data script 17 for the event in one transaction; any other number
    // does nothing. False when the script failed (it then changed nothing).
    bool RunScript(TQOR_Event &event, int script);

    // The declared actions of each step. Steps 001, 002, 017 and 026 do
    // more: see ProcessUpdate.
    static const std::map<int, std::vector<TSchemaAction>> &Steps();
    // Runs the step of that number for the event of the last UpdateEvent
    // within the caller's transaction; false for a number without a step.
    bool ProcessUpdate(int number);
    // Heat 1 of every final group of the event whose final scheme has a
    // warm-up heat for it becomes that warm-up heat, in heat data, results
    // and laps, and the group's other heats are numbered from 1 again. A
    // group that has a warm-up heat already is left as it is, so the script
    // may run again without shifting heats twice. Database errors reach
    // the caller.
    bool ProcessUpdateScript017();

    // After a failed UpdateEvent: the number of the step that failed.
    int FailedStep() const { return failedStep_; }

protected:
    void TableChanged(const QString &table) override;

private:
    // One step in its transaction; on failure the event keeps its version.
    bool RunStep(int number);
    // Step 001's data: the event's pilot rows take the stored race type of
    // the link-up of their group.
    void SetPilotGroupTypes();
    bool ProcessUpdate002();
    // Step 026's data: time-table items of type 0 become new items (255),
    // but for those of the time tables of other events, where type 0 is a
    // practice heat.
    void MarkNewTimeTableItems();
    bool HasEventTable(const QString &table);
    void ReportFailure() const;

    TSectionFinalScheme finalSchemeOfSection_;
    TQOR_Event *event_ = nullptr;
    int failedStep_ = 0;
};
