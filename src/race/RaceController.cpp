#include "race/RaceController.h"

#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Section.h"

#include <algorithm>

namespace {

TRace_GroupManager *QualyGroups(const TQOR_Section *section)
{
    return section != nullptr ? section->GetGroupManager(TGroupType::gtQualy) : nullptr;
}

} // namespace

void TCore_RaceController::BuildControlItems(const std::vector<TQOR_Section *> &sections)
{
    Clear();
    // The group with the most heats of any section decides how many rounds
    // there are: a section whose first group has fewer heats than its others
    // must not cut their later heats off.
    int maxHeats = 0;
    for (const TQOR_Section *section : sections) {
        const TRace_GroupManager *groups = QualyGroups(section);
        if (groups == nullptr)
            continue;
        for (int g = 0; g < groups->GetGroupCount(); ++g)
            maxHeats = std::max(maxHeats, groups->GetGroup(g)->GetQualyHeatCount());
    }
    for (int heat = 0; heat < maxHeats; ++heat)
        for (TQOR_Section *section : sections) {
            const TRace_GroupManager *groups = QualyGroups(section);
            if (groups == nullptr)
                continue;
            for (int g = 0; g < groups->GetGroupCount(); ++g) {
                TQOR_Group *group = groups->GetGroup(g);
                if (heat >= group->GetQualyHeatCount())
                    continue;
                auto item = std::make_unique<TQOR_ControlItem>();
                item->SetItem(section, group, group->GetQualyHeats().Get(heat));
                m_items.push_back(std::move(item));
            }
        }
}

void TCore_RaceController::Clear()
{
    m_items.clear();
    m_currentIndex = 0;
}

TQOR_ControlItem *TCore_RaceController::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}
