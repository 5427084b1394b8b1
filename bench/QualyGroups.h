#pragma once
// The qualifying groups of a benchmark's section, filled round-robin with
// its drivers, each group's heats started and counted.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"

#include <cstdint>
#include <memory>
#include <vector>

// Group g (key 500 + g) takes drivers g, g + groupCount, ... in this order,
// so that the best drivers are spread over the groups; each group gets
// heatCount qualifying heats, all started and counted.
inline void SpreadOverQualyGroups(TQOR_Section &section, const std::vector<std::unique_ptr<TQOR_UserAdds>> &drivers,
                                  int groupCount, int heatCount)
{
    TRace_GroupManager &groups = *section.GetGroupManager(TGroupType::gtQualy);
    groups.SetGroupCount(groupCount);
    for (int g = 0; g < groupCount; ++g) {
        TQOR_Group &group = *groups.GetGroup(g);
        group.SetKey(uint32_t(500 + g));
        for (size_t n = size_t(g); n < drivers.size(); n += size_t(groupCount))
            group.AppendParticipant(drivers[n].get(), true);
        group.SetQualyHeatCount(heatCount);
        for (int h = 0; h < heatCount; ++h) {
            TQOR_Heat &heat = *group.GetQualyHeats().Item(h);
            heat.SetGroupKey(group.GetKey());
            heat.GetHeatData()->SetStarted(true);
            heat.GetHeatData()->SetCounted(true);
        }
    }
}
