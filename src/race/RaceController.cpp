#include "race/RaceController.h"

void TCore_RaceController::BuildControlItems(const std::vector<TQOR_Section *> &) { Clear(); }

void TCore_RaceController::Clear()
{
    m_items.clear();
    m_currentIndex = 0;
}

TQOR_ControlItem *TCore_RaceController::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}
