#pragma once
// The race controller: the qualifying heats of all sections of the event in
// running order (heat 1 of every group of every section, then heat 2, and
// so on), which the race window steps through.
//
// Main thread only.

#include <memory>
#include <vector>

class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;

// One heat of the running order; the three are borrowed.
class TQOR_ControlItem {
public:
    void SetItem(TQOR_Section *section, TQOR_Group *group, TQOR_Heat *heat)
    {
        m_section = section;
        m_group = group;
        m_heat = heat;
    }
    void Clear() { SetItem(nullptr, nullptr, nullptr); }
    TQOR_Section *GetSection() const { return m_section; }
    TQOR_Group *GetGroup() const { return m_group; }
    TQOR_Heat *GetHeat() const { return m_heat; }

private:
    TQOR_Section *m_section = nullptr;
    TQOR_Group *m_group = nullptr;
    TQOR_Heat *m_heat = nullptr;
};

class TCore_RaceController {
public:
    TCore_RaceController() = default;
    TCore_RaceController(const TCore_RaceController &) = delete;
    TCore_RaceController &operator=(const TCore_RaceController &) = delete;

    // Builds the running order of the sections' qualifying heats; the
    // current index goes back to 0.
    void BuildControlItems(const std::vector<TQOR_Section *> &sections);
    void Clear();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // None outside the list.
    TQOR_ControlItem *GetItem(int index) const;
    int GetCurrentIndex() const { return m_currentIndex; }
    void SetCurrentIndex(int index) { m_currentIndex = index; }

private:
    std::vector<std::unique_ptr<TQOR_ControlItem>> m_items;
    int m_currentIndex = 0;
};
