#pragma once
// The heats of a section's phase and their pages, as a rebuild walks them:
// shared by the report tree test and the report benchmark.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/RaceTypes.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "reports/ReportHeat.h"
#include "reports/ReportManager.h"

#include <QString>

// Every heat of the phase's groups in the section, group by group in heat
// order: visit(group, heat). The finals are the final manager's groups.
template <class Visit>
void ForEachHeat(TQOR_Section &section, TGroupType raceType, Visit visit)
{
    if (raceType == TGroupType::gtFinal) {
        TRace_FinalManager &finals = section.GetFinalManager();
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            TQOR_Group &group = *finals.GetGroup(g);
            for (int h = 0; h < group.GetFinalHeats().Count(); ++h)
                visit(group, *group.GetFinalHeats().Item(h));
        }
        return;
    }
    TRace_GroupManager &groups = *section.GetGroupManager(raceType);
    for (int g = 0; g < groups.GetGroupCount(); ++g) {
        TQOR_Group &group = *groups.GetGroup(g);
        TQOR_HeatList *heats = nullptr;
        switch (raceType) {
        case TGroupType::gtPractice: heats = &group.GetPracticeHeats(); break;
        case TGroupType::gtTraining: heats = &group.GetTrainingHeats(); break;
        case TGroupType::gtQualy: heats = &group.GetQualyHeats(); break;
        default: return; // no heat pages of their own
        }
        for (int h = 0; h < heats->Count(); ++h)
            visit(group, *heats->Item(h));
    }
}

// The heat's page of the phase, written from the stored results; the file
// the report manager answered ("-" when none was written).
inline QString MakeHeatPage(TRace_ReportManager &reports, TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                            TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice:
        return reports.MakePracticeHeatReport(section, group, heat, 0, ReportResultSource::kStored);
    case TGroupType::gtTraining:
        return reports.MakeTrainingHeatReport(section, group, heat, 0, ReportResultSource::kStored);
    case TGroupType::gtQualy:
        return reports.MakeQualyHeatReport(section, group, heat, 0, ReportResultSource::kStored);
    default: return reports.MakeFinalHeatReport(section, group, heat, 0, ReportResultSource::kStored);
    }
}
