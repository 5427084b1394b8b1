#pragma once
// The correction panel selection: a check list of the correction panels of
// the heat shown in the race window, in which the operator chooses which
// panels are shown. A small modal window run by the race window for one
// choice and freed by it afterwards:
//
//   TFlow_CorrectionPanels selection(Environment(), form);
//   if (selection.Execute(panelManager))      // true: check marks applied
//       panelManager.Arrange(false);
//
// OK is enabled only once a check mark was changed (by a click, Select all
// or Deselect all); Cancel applies nothing. Closing the window (close box,
// Escape) ends it like OK: the check marks are applied when one was
// changed. Only the first 64 panels are listed; those behind them keep
// their state. The list shows its entries in columns of about 8.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QListWidget>

class QPushButton;
class TRace_PanelManager;

// A check list whose entries flow top to bottom into the given number of
// columns, each a share of the width; 0 columns is a plain one-column list.
class TCheckListBox : public QListWidget {
public:
    explicit TCheckListBox(QWidget *parent = nullptr);

    void SetColumns(int columns);
    int Columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateGrid();

    int m_columns = 0;
};

class TGUI_SelectCorrectionPanelsDlg : public TGUI_BaseFormDlg {
public:
    // owner: the race window's form.
    TGUI_SelectCorrectionPanelsDlg(const TDialogEnvironment &env, QWidget *owner);

    TCheckListBox *clbPanels;
    QPushButton *btnSelectAll;    // glyph buttons in the side box
    QPushButton *btnDeselectAll;
    QPushButton *btnOk;           // off until a check mark changes
    QPushButton *btnCancel;       // the default button
};

class TFlow_CorrectionPanels {
public:
    // The most panels the list holds.
    static constexpr int MaxListed = 64;
    // Entries per column of the list.
    static constexpr int PerColumn = 8;

    TFlow_CorrectionPanels(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_CorrectionPanels();
    TFlow_CorrectionPanels(const TFlow_CorrectionPanels &) = delete;
    TFlow_CorrectionPanels &operator=(const TFlow_CorrectionPanels &) = delete;

    // Lists the panels with their shown state and waits; when a check mark
    // was changed and not cancelled, shows and hides the panels by the
    // marks. True in that case.
    bool Execute(TRace_PanelManager &panels);

    // Columns of the list for that many panels: at most PerColumn entries a
    // column, at most MaxListed / PerColumn columns; 0 for none.
    static int ColumnsFor(int panelCount);

    // ---- What the form's controls run
    void SelectAll();
    void DeselectAll();
    void CheckClicked();
    void Ok();
    void Cancel();

    TGUI_SelectCorrectionPanelsDlg *Form() const { return m_form.get(); }
    bool IsChanged() const { return m_changed; }

private:
    void SetAllChecks(Qt::CheckState state);
    void MarkChanged();
    void ApplyChecks(TRace_PanelManager &panels);

    TDialogEnvironment m_env;
    TOwnedForm<TGUI_SelectCorrectionPanelsDlg> m_form;
    bool m_changed = false;
    // True while the list is filled or set as a whole: its item changes are
    // no check clicks.
    bool m_quiet = false;
};
