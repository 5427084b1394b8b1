#pragma once
// The column chooser of the list windows' grids.
//
// A small modal window with a check list of the grid's columns, an OK button
// that stays disabled until a check mark changes, and a Cancel button. It
// lists, in the order the user sees them, the columns that carry a text id
// (SetColumnTextIds); the others are the grid's own system columns (keys,
// flags) and are neither listed nor changed. Each item is captioned with the
// column's header text and checked while the column is visible. OK makes the
// checked columns visible and the others hidden; Cancel, Escape and closing
// the window change nothing.
//
//   TGUI_GridFieldDlg chooser(env, form);
//   if (chooser.Execute(form->grdClubs)) ...
//
// Controls: the check list "clbFields", the buttons "btnOk" and "btnCancel".
//
// The chooser is free-standing and modal: while it is open nothing else of
// the program takes input, and the owner form is disabled besides. It leaves
// the main window's enabled state as it found it. Main thread only.

#include "core/BaseForm.h"

#include <QPointer>

class QAbstractItemView;
class QListWidget;
class QPushButton;

class TGUI_GridFieldDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // owner: the form the chooser is opened from; it is centred on it.
    explicit TGUI_GridFieldDlg(const TDialogEnvironment &env, QWidget *owner = nullptr);

    // ExecuteEx (view, false).
    bool Execute(QAbstractItemView *view);
    // Runs the chooser on the view's columns and waits for the answer; with
    // stayOnTop the chooser stays above all other windows. On OK the columns'
    // visibility is set from the check marks. True when the user pressed OK.
    bool ExecuteEx(QAbstractItemView *view, bool stayOnTop);

    // The answer of the last run: set by OK, cleared by Cancel or closing.
    bool Accepted() const { return m_accepted; }
    // Display columns of the check list: one for every ten columns begun.
    int DisplayColumns() const { return m_displayColumns; }

    QListWidget *clbFields;
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void Fill(QAbstractItemView *view);
    void Apply(QAbstractItemView *view) const;
    void LayOut();
    void CenterOver(const QWidget *window);

    // The main window: the chooser centres on it when it has no owner.
    QPointer<QWidget> m_mainWindow;
    bool m_accepted = false;
    int m_displayColumns = 1;
};
