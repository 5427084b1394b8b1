#pragma once
// The lap-time triggers (Config/Race/LapTriggerList.ini below the program
// folder): named lap times that the online race window compares laps
// against. The file is a UTF-16 INI file, read only and read once: each
// section is one trigger, named by the section, with its key LapTime (ms).
//
// Main thread only.

#include <QString>

#include <functional>
#include <vector>

struct TTriggerItem {
    QString Name;
    int LapTime = 0;
};

class TRace_LapTriggerList {
public:
    // Loads the triggers of the program folder (with a trailing '/'),
    // shortest lap time first; a missing file gives none.
    explicit TRace_LapTriggerList(const QString &programFolder);
    TRace_LapTriggerList(const TRace_LapTriggerList &) = delete;
    TRace_LapTriggerList &operator=(const TRace_LapTriggerList &) = delete;

    // The handler slot the online race window may install.
    void SetHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    const std::function<void()> &GetHandler() const { return m_handler; }

    int GetCount() const { return int(m_items.size()); }
    // None past the end.
    const TTriggerItem *GetItem(int index) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<TTriggerItem> m_items;
    std::function<void()> m_handler;
};
