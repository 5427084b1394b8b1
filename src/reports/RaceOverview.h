#pragma once
// The report navigator: the report tree of the main window's print panel and
// the print previews opened from it.
//
// For now it only shows the print panel and tells whether it is shown;
// filling the report trees with the event's reports, printing them and the
// print previews come with the report engine.
//
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>

class TRace_Overview {
public:
    // panel: the main window's print panel; may be none.
    explicit TRace_Overview(QWidget *panel) : m_panel(panel) {}
    TRace_Overview(const TRace_Overview &) = delete;
    TRace_Overview &operator=(const TRace_Overview &) = delete;

    // Shows the print panel.
    void ShowPanel() {
        if (m_panel)
            m_panel->show();
    }
    // True while the print panel is shown.
    bool IsPanelVisible() const { return m_panel && !m_panel->isHidden(); }
    // Empties the report overview when the event is closed: the section
    // list is not filled yet, so only the print panel is hidden.
    void Clear() {
        if (m_panel)
            m_panel->hide();
    }

    // Frees a print preview that was opened free-standing; none is opened
    // yet, so there is nothing to free.
    void RemovePreview(const QWidget *preview) {}
    // Shows the heat states of the section's phase (race type 1 to 4) in
    // the report tree; the tree is not filled yet, so there is nothing to
    // show.
    void RefreshHeatState(uint32_t sectionKey, int raceType) {}
    // Builds the report trees of the open event anew (after its sections,
    // participants or groups changed); the trees are not filled yet, so
    // there is nothing to build.
    void Rebuild() {}

private:
    QPointer<QWidget> m_panel;
};
