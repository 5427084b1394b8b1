#pragma once
// The transponder assignment: hands a placeholder driver, which the race
// engine put into the running group for a transponder nobody in the group
// carries, over to a real driver. The director picks a driver of the group
// (or adds one from the person list, not in finals); the driver takes over
// the placeholder's live result with its laps, its transponder and car
// number, and the placeholder leaves the group.
//
// The race window (and the free race window) run it for a selected
// placeholder and free it afterwards:
//
//   TFlow_AssignTx dialog(Environment(), form, raceManager);
//   if (dialog.Execute(sectionKey, group, placeholder)) { refresh the grid ... }
//
// The grid offers the group's drivers that are no placeholder and drive
// with no transponder yet, in group order; typing in the filter box keeps
// those whose first or last name holds the text and selects the one row
// left. OK or a double click assigns the selected driver; Cancel and the
// close box assign nothing. A race that starts while the dialog waits for a
// heat that was prepared (the placeholders leave the group then) ends the
// dialog without assignment.
//
// Storing is whole or nothing: the placeholder's seat, the driver's
// transponder and the laps of this heat (only this heat: the driver's laps
// of earlier heats stay his, the placeholder's own laps of other heats are
// not touched) are written in one transaction; the live result, the group
// and the registrations in memory change only once it was committed. A
// placeholder that is gone by the time of the assignment (the race started)
// gives a warning and false, so the caller changes nothing.
//
// Main thread only.

#include "core/BaseForm.h"
#include "model/CommonTypes.h"

#include <QList>

#include <cstdint>

class QPushButton;
class QTableView;
class TCore_RaceManager;
class TListPage;
class TQOR_Group;
class TQOR_UserAdds;
template <class Row>
class TListModel;

class TGUI_AssignTxDlg : public TGUI_BaseFormDlg {
public:
    // owner: the race window's form; the dialog is centred on the main window.
    TGUI_AssignTxDlg(const TDialogEnvironment &env, QWidget *owner);

    // The filter box (edtTools, with the search sign, clear and the column
    // chooser) above the grid of candidates "cxDriverTable": group
    // position, driver, transponders 1 to 4.
    TListPage *lpDrivers;
    QTableView *cxDriverTable;
    QPushButton *btnOk;        // off until a row has the focus
    QPushButton *btnCancel;
    QPushButton *btnAddDriver; // hidden for finals
};

class TFlow_AssignTx {
public:
    // race: the race engine (its state, the loaded event and the on-the-fly
    // drivers); it must outlive the controller.
    TFlow_AssignTx(const TDialogEnvironment &env, QWidget *owner, TCore_RaceManager &race);
    ~TFlow_AssignTx();
    TFlow_AssignTx(const TFlow_AssignTx &) = delete;
    TFlow_AssignTx &operator=(const TFlow_AssignTx &) = delete;

    // Shows the group's candidates for the placeholder and waits. True when
    // a driver was chosen and the assignment was stored; false for no
    // choice, a placeholder that is gone, or a failed assignment (nothing
    // changed then; the reason is shown).
    bool Execute(uint32_t sectionKey, TQOR_Group *group, TQOR_UserAdds *placeholder);

    // ---- What the form's controls run (public for the tests)
    // The filter box's text changed (the grid is filtered already): the one
    // row left is selected and focused.
    void FilterChanged();
    // The focused row changed: its driver is the selection.
    void FocusedRowChanged(int row);
    // OK or a double click: assigns the selection. Done, or with the
    // placeholder gone, the dialog ends; a failed save leaves nothing
    // changed and the dialog open with the reason.
    void Confirm();
    // Cancel or the close box: ends the wait without selection.
    void Cancel();
    // Add driver: the person chooser for the section, then the chosen
    // person's registration joins the section and the group and is the
    // selection.
    void AddDriver();

    TGUI_AssignTxDlg *Form() const { return m_form.get(); }
    // The drivers offered and the ones the grid shows now.
    const QList<TQOR_UserAdds *> &Candidates() const { return m_candidates; }
    QList<TQOR_UserAdds *> FilteredCandidates() const;
    TQOR_UserAdds *Selected() const { return m_selected; }

private:
    enum class TOutcome { Assigned, PlaceholderGone, Failed };

    void CollectCandidates();
    // The placeholder is still in the group with a live result.
    bool PlaceholderPresent() const;
    // Hands the placeholder over to the selected driver (see the head of
    // this file); the reason of a failure in `error`.
    TOutcome Assign(QString &error);
    // The new driver of Add driver joins the section and the group, all or
    // nothing; false (the reason shown) when it could not be stored.
    bool JoinSectionAndGroup(TQOR_UserAdds &registration);
    // A race prepared at opening that has started meanwhile ends the dialog.
    void CheckRaceState();
    // Ends the wait.
    void Finish();

    TDialogEnvironment m_env;
    TCore_RaceManager &m_race;
    TOwnedForm<TGUI_AssignTxDlg> m_form;
    TListModel<TQOR_UserAdds> *m_model = nullptr; // owned by the page
    QList<TQOR_UserAdds *> m_candidates;
    TQOR_Group *m_group = nullptr;
    TQOR_UserAdds *m_placeholder = nullptr;
    TQOR_UserAdds *m_selected = nullptr;
    uint32_t m_sectionKey = 0;
    TRaceState m_stateAtOpen = TRaceState::rsIdle;
    bool m_done = false;
    bool m_assigned = false;
};
