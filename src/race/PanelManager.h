#pragma once
// The correction panels of the race window: one small panel per driver of
// the heat, in a strip above the live grid, with the driver's number and
// two buttons, "+" to enter a lap by hand and "-" to take one counted lap
// off. The panel manager owns the panels, lays them out in rows and makes
// the two corrections on the driver's live result.
//
// Main thread only.

#include <QGroupBox>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;
class TCore_RaceManager;

class TRace_CorrectionPanel {
public:
    // Builds the panel on the host, hidden until placed, buttons enabled.
    TRace_CorrectionPanel(QWidget *host, const QString &text, int pilotNumber, int number);
    ~TRace_CorrectionPanel();
    TRace_CorrectionPanel(const TRace_CorrectionPanel &) = delete;
    TRace_CorrectionPanel &operator=(const TRace_CorrectionPanel &) = delete;

    void DisableButtons();
    void EnableButtons();
    // Moves the panel to the cell and shows it.
    void Place(int top, int left);
    bool IsShown() const;
    void SetShown(bool shown);

    int GetNumber() const { return m_number; }
    int GetPilotNumber() const { return m_pilotNumber; }
    const QString &GetText() const { return m_text; }
    // "# 3 / 17", or "# 3" without pilot number.
    const QString &GetCaption() const { return m_caption; }
    bool IsPlaced() const { return m_placed; }
    QGroupBox *Box() const { return m_box; }
    QPushButton *PlusButton() const { return m_plus; }
    QPushButton *MinusButton() const { return m_minus; }

private:
    QString m_caption;
    QString m_text;
    int m_pilotNumber = 0;
    int m_number = 0;
    bool m_placed = false;
    // Guarded: the host takes the box with it should it go first.
    QPointer<QGroupBox> m_box;
    QLabel *m_captionPanel = nullptr;
    QFrame *m_linePanel = nullptr;
    QPushButton *m_plus = nullptr;
    QPushButton *m_minus = nullptr;
};

class TRace_PanelManager {
public:
    // The host is the race window's correction panel; its parent's parent
    // is the strip whose height follows the rows. The race manager outlives
    // the panel manager.
    TRace_PanelManager(QWidget *host, TCore_RaceManager &raceManager);
    ~TRace_PanelManager();
    TRace_PanelManager(const TRace_PanelManager &) = delete;
    TRace_PanelManager &operator=(const TRace_PanelManager &) = delete;

    void Clear();
    // A new panel, buttons disabled, not placed.
    TRace_CorrectionPanel *AddPanel(int number, int pilotNumber, const QString &text);
    void RemoveLast();
    // Takes the panel of that number out, hides and frees it; false when
    // no panel carries the number. A placeholder driver handed over to a
    // registered driver gives up its panel so.
    bool RemovePanelOf(int number);
    void ShowPanelOf(int number);
    void MarkPanel(int number);
    void UnmarkPanel(int number);
    void EnableButtons(bool flag);
    bool AreButtonsEnabled() const { return m_buttonsEnabled; }
    // Lays the panels out in rows: every panel (all) or only those shown.
    void Arrange(bool all);
    int GetCount() const { return static_cast<int>(m_panels.size()); }
    int CountShown(bool all) const;
    TRace_CorrectionPanel *GetPanel(int index) const;
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetOriginalHeight() const { return m_originalHeight; }
    // A lap entered by hand for the driver at that position of the active
    // section's current group.
    void AddManualLap(int number);
    // One counted lap off the driver at that position.
    void RemoveLap(int number);
    // The host's width changed.
    void Resized();

private:
    QWidget *Strip() const;

    QPointer<QWidget> m_host;
    TCore_RaceManager &m_raceManager;
    int m_originalHeight = 0;
    int m_baseHeight = 0;
    bool m_buttonsEnabled = false;
    std::vector<std::unique_ptr<TRace_CorrectionPanel>> m_panels;
    int m_columns = 0;
    int m_rows = 0;
    std::unique_ptr<QObject> m_resizeFilter;
};
