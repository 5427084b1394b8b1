/*
 * Answers whether a registration already sits in some group, by asking the section's own group
 * managers and final manager first and then, through the parent key in its event data, those of
 * the parent section.
 */
#include "model/phases/SectionManagers.h"

#include "model/RaceServices.h"
#include "model/Section.h"

// ---- Groups of a section and its parent ---------------------------------------------

bool IsParticipantInGroups(const TQOR_UserAdds *registration, const TQOR_Section *section)
{
    if (!registration || !section)
        return false;
    const auto inGroups = [registration](const TQOR_Section &candidate) {
        for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            // GetGroupManager returns null for types outside this loop's list, so the unchecked
            // call holds only while the list keeps to these three.
            if (candidate.GetGroupManager(raceType)->ContainsParticipant(registration))
                return true;
        }
        return candidate.GetFinalManager().ContainsParticipant(registration);
    };
    if (inGroups(*section))
        return true;
    const uint32_t parentKey = section->GetSectionData().GetParentId();
    const TQOR_Section *parent = parentKey != 0 ? RaceServices().FindSection(parentKey) : nullptr;
    return parent && inGroups(*parent);
}
