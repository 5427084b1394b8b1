#include "race/LapTriggerList.h"

#include "common/IniFile.h"

#include <algorithm>

TRace_LapTriggerList::TRace_LapTriggerList(const QString &programFolder) {
    const TIniFile file(programFolder + QStringLiteral("Config/Race/LapTriggerList.ini"));
    for (const QString &section : file.ReadSections())
        m_items.push_back({section, file.ReadInteger(section, QStringLiteral("LapTime"), 0)});
    // By one key with ties kept in file order: the order passes of neighbour
    // swaps reach, in n log n steps.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const TTriggerItem &a, const TTriggerItem &b) { return a.LapTime < b.LapTime; });
}

const TTriggerItem *TRace_LapTriggerList::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? &m_items[size_t(index)] : nullptr;
}
