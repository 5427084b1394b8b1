#include "race/LapTriggerList.h"

#include "common/IniFile.h"
#include "common/NeighbourSort.h"

TRace_LapTriggerList::TRace_LapTriggerList(const QString &programFolder) {
    const TIniFile file(programFolder + QStringLiteral("Config/Race/LapTriggerList.ini"));
    for (const QString &section : file.ReadSections())
        m_items.push_back({section, file.ReadInteger(section, QStringLiteral("LapTime"), 0)});
    NeighbourSwapSort(m_items, [](const TTriggerItem &earlier, const TTriggerItem &later) {
        return later.LapTime < earlier.LapTime;
    });
}

const TTriggerItem *TRace_LapTriggerList::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
}
