#pragma once
// The report navigator: the report tree of the main window's print panel and
// the print previews opened from it.
//
// For now it shows and hides the print panel and keeps the open previews;
// filling the trees with the event's reports and printing them come with the
// report engine.
//
// Main thread only.

#include <QList>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>


class TRace_Overview {
public:
    // eventTree and raceTree: the main window's two report trees; panel: the
    // print panel that holds the race tree. Any of them may be none.
    TRace_Overview(QTreeWidget *eventTree, QTreeWidget *raceTree, QWidget *panel)
        : m_eventTree(eventTree), m_raceTree(raceTree), m_panel(panel) {}
    TRace_Overview(const TRace_Overview &) = delete;
    TRace_Overview &operator=(const TRace_Overview &) = delete;

    // Shows the print panel.
    void ShowPanel() {
        if (m_panel)
            m_panel->show();
    }
    // True while the print panel is shown.
    bool IsPanelVisible() const { return m_panel && !m_panel->isHidden(); }

    // Keeps a print preview that was opened free-standing.
    void AddPreview(QWidget *preview) { m_previews.append(preview); }
    // Frees and forgets that preview; nothing for a preview it does not keep.
    void RemovePreview(const QWidget *preview) {
        for (qsizetype i = 0; i < m_previews.size(); ++i) {
            if (m_previews[i] == preview) {
                QPointer<QWidget> kept = m_previews.takeAt(i);
                if (kept)
                    kept->deleteLater();
                return;
            }
        }
    }
    int PreviewCount() const { return int(m_previews.size()); }

private:
    QPointer<QTreeWidget> m_eventTree;
    QPointer<QTreeWidget> m_raceTree;
    QPointer<QWidget> m_panel;
    QList<QPointer<QWidget>> m_previews;
};
