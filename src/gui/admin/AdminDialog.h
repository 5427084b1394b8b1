#pragma once
// The administration dialogs of the master data (clubs, events, sections,
// transponder sets, organisers, persons, rules) share one shape: a tool bar
// (btnAdd, btnSave, btnCancel, btnRemove, btnClose) over a page control
// cxPageControl with a list page (the filter box edtTools above the grid of
// the records) and a detail page (the editors of one record).
//
//   TGUI_AdminDialogDlg        the form: tool bar, pages, list page; the
//                              member puts its editors on cxTabSheet2
//   TFlow_AdminDialog          the controller's states, the wiring of the
//                              form, questions, errors and transactions
//   TFlow_AdminDialogOf<T>     the records of entity T: the grid's rows, the
//                              current and the new record, New, Save,
//                              Cancel and Delete, with hooks for what a
//                              member does differently
//
// States (the detail editors are enabled once a record is shown in them):
//
//   state     entered by                 Add  Save Cancel Remove       list tab  mode
//   Browse    reset, Save, Cancel,       on   off  off    see below    on        1
//             Delete
//   Modified  first change of a hooked   off  on   on     off          off       as it was
//             editor while tracking is on
//   New       New                        off  on   on     off          off       0
//
// Remove is enabled while rows are highlighted in the grid of which the
// member lets one go at least (CanDelete), in the Browse state; Delete
// disables it; the reset leaves it as it was. Delete takes exactly the
// highlighted rows, never the current row instead (the rule of the list-page
// kit, HighlightedRows in core/ListPage.h). Typing in
// the filter box is never a change. Escape closes the dialog unless the
// filter box has the focus and holds text; closing asks CanClose first.
//
// Storing: Save reads the editors into a copy of the shown record (a new
// record: into the new record itself), stores it in one transaction and
// only after the commit takes the copy over into the master data's record
// (adds a new one to the master list). A failed store shows the database's
// error on the form; the dialog stays as it was (Modified or New) and the
// master data keeps what it held. Delete collects the records of the
// highlighted rows first, by key, asks, and deletes those still there in one
// transaction: all or none;
// the master list loses them only after the commit.
//
// Main thread only.

#include "core/ListPage.h"
#include "database/BaseObject.h"

#include <QColor>
#include <QScopedValueRollback>
#include <QString>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class TCore_MasterData;

// ---- The form ---------------------------------------------------------------

class TGUI_AdminDialogDlg : public TGUI_BaseFormDlg {
public:
    // The pages of cxPageControl.
    static constexpr int ListPage = 0;
    static constexpr int DetailPage = 1;

    // gridName: the grid's objectName (as "cxClubTable"), its section in the
    // layout file. The member lays its editors out on cxTabSheet2, sets its
    // placement and calls FormCreate last.
    TGUI_AdminDialogDlg(const TDialogEnvironment &env, const char *gridName);

    QTableView *Grid() const;

    QWidget *pnlToolBar;
    QPushButton *btnAdd;     // text 302; a member may give it its own text id
    QPushButton *btnSave;    // 115, disabled at first
    QPushButton *btnCancel;  // 102, disabled at first
    QPushButton *btnRemove;  // 116, disabled at first
    QPushButton *btnClose;   // 107
    QTabWidget *cxPageControl;
    QWidget *cxTabSheet1;    // the list page (12288)
    QWidget *cxTabSheet2;    // the detail page (12289), the member's editors
    TListPage *lpList;       // filter box and grid, rows multi-selectable
    TButtonEdit *edtTools;   // lpList's filter box
};

// ---- Questions, messages and transactions on any form -----------------------

// What TFlow_AdminDialog asks, tells and stores with, for the administration
// dialogs whose form is not a TGUI_AdminDialogDlg (the tree of organisers and
// tracks) and the small editors such a dialog runs. Without a form nothing
// shows (Ask answers false).
namespace AdminForms {
// The confirmation box with the buttons of texts 101 and 102; true for 101.
bool Ask(TGUI_BaseFormDlg *form, int textId);
// The warning box with the single button of text 101.
void Warn(TGUI_BaseFormDlg *form, int textId);
// The error box: the text of the id, filled with the detail.
void ShowError(TGUI_BaseFormDlg *form, int textId, const QString &detail);
// Runs the writes in one transaction of the engine's database: committed
// when they all succeed, rolled back when one throws (or the commit fails),
// and then the error box shows the text of failureTextId with the
// database's error. True when committed; false without an engine.
bool RunInTransaction(TNexus_ServerEngine *engine, TGUI_BaseFormDlg *form, int failureTextId,
                      const std::function<void()> &writes);
// The text ids of a failed store and of a failed delete.
int StoreFailedText();
int DeleteFailedText();
} // namespace AdminForms

// ---- What the members' controllers share -----------------------------------

namespace AdminForms {
// The background of a required editor.
inline const QColor RequiredColor(0xFF, 0xFF, 0xCC);

// Switches the controller's change tracking off for a scope (filling the
// editors is no change) and back to what it was when the scope ends. Flow:
// any controller with Tracking and SetTracking.
template <class Flow>
class TTrackingOff {
public:
    explicit TTrackingOff(Flow &flow) : m_flow(flow), m_was(flow.Tracking()) { flow.SetTracking(false); }
    ~TTrackingOff() { m_flow.SetTracking(m_was); }
    TTrackingOff(const TTrackingOff &) = delete;
    TTrackingOff &operator=(const TTrackingOff &) = delete;

private:
    Flow &m_flow;
    bool m_was;
};
} // namespace AdminForms

// ---- The controller ---------------------------------------------------------

class TFlow_AdminDialog : public TFlow_Template {
public:
    enum class TState { Browse, Modified, New };

    // Dialog group Administration. The member creates its form and hands
    // it over with SetAdminForm in its constructor.
    TFlow_AdminDialog(const TDialogEnvironment &env, int32_t dialogId, int captionTextId, int32_t helpIndex);
    ~TFlow_AdminDialog() override;

    // Resets and shows the form.
    void Show() override;
    // Only brings the form forward: page, record and mode stay.
    void BringToFront() override;
    // The template's reset (tracking off, mode 1, editors hooked again,
    // search text emptied), then the caption, the filter box emptied, the
    // grid filled, Add on, Save and Cancel off, the list page, the focus
    // in the filter box. Remove stays as it was.
    void ResetState() override;
    // The template's hooks, and the modified callback to Modified.
    void HookEditControls() override;

    // The commands of the tool bar.
    virtual void New() = 0;
    virtual void Save() = 0;
    virtual void Cancel() = 0;
    virtual void Delete() = 0;
    // Closes the form as the user does (the close query first); the form
    // then posts the close message.
    void Close();

    TState State() const { return m_state; }
    TGUI_AdminDialogDlg *AdminForm() const { return m_form.get(); }
    TCore_MasterData *MasterData() const { return Environment().MasterData; }
    const TRaceView &Race() const { return Environment().Race; }

protected:
    // Takes the form over (freed with the controller) and wires its tool
    // bar, grid, pages, filter box and close query.
    void SetAdminForm(TGUI_AdminDialogDlg *form);
    // Cuts every wire from the form to the controller and frees the form;
    // the destructors call it, the most derived first.
    void ReleaseForm();

    // ---- States
    // Add on, Save and Cancel off, the list tab on; Remove as it was.
    void EnterBrowse();
    // Add, Remove off; Save, Cancel on; the list tab off. New stays New.
    void EnterModified();
    // The buttons of Modified, state New.
    void EnterNew();
    void SetRemoveEnabled(bool enabled);
    // Enables or disables the list page's tab; nothing for a form whose
    // grid shows beside its detail page (SetListBesideDetail).
    void SetListTabEnabled(bool enabled);
    // The form shows its grid beside the detail page, not on a tab of its
    // own (the person administration): no list tab is ever disabled.
    void SetListBesideDetail() { m_listTab = false; }
    // Shows the page (TGUI_AdminDialogDlg::ListPage, DetailPage); a change
    // of page runs PageChanged.
    void ShowPage(int page);

    // ---- Questions and messages on the form
    // The confirmation box with the buttons of texts 101 and 102; true for
    // 101.
    bool Ask(int textId);
    // The warning box with the single button of text 101.
    void Warn(int textId);
    // The error box: the text of the id, filled with the detail.
    void ShowError(int textId, const QString &detail);
    // Runs the writes in one transaction: committed when they all succeed,
    // rolled back when one throws (or the commit fails), and then the error
    // box shows the text of failureTextId with the database's error. True
    // when committed. Without a database nothing runs and the result is
    // false.
    bool RunInTransaction(int failureTextId, const std::function<void()> &writes);
    // The text ids of a failed store and of a failed delete.
    static int StoreFailedText();
    static int DeleteFailedText();

    // ---- The form's events; the record layer implements them
    virtual void FillGrid() = 0;
    // The grid's current row changed (-1: none).
    virtual void FocusedRowChanged(int row) = 0;
    // The grid's highlighted rows may have changed.
    virtual void HighlightChanged() {}
    virtual void RowActivated(int row) = 0;
    virtual void PageChanged(int page) = 0;
    // A hooked editor changed while tracking is on: the filter box counts
    // not, any other enters Modified. Members that change more call this.
    virtual void Modified(QObject *sender);
    // The close query: false keeps the form open. Default: always closes.
    virtual bool CanClose() { return true; }
    // After every change of state (EnterBrowse, EnterModified, EnterNew),
    // for the buttons a member has besides the tool bar's. Empty here.
    virtual void StateChanged() {}

    // The grid's highlighted rows in the order they were highlighted.
    QList<int> SelectedRows() const;
    // The grid's sort indicator, ascending on the column, before its model
    // and layout are set.
    void SetDefaultSort(int column);

private:
    void WireForm();

    int m_captionTextId;
    int32_t m_helpIndex;
    TState m_state = TState::Browse;
    bool m_listTab = true;
    TOwnedForm<TGUI_AdminDialogDlg> m_form;
    // The context of every connection from the form to the controller.
    std::unique_ptr<QObject> m_wiring;
};

// ---- The records ------------------------------------------------------------

// An administration dialog over the master-data list of Entity (a
// TBaseListOf<Entity>). The grid's rows are the list's entities that pass
// the filter (RowAt); the current record is the one that had the grid's
// focus or was last saved.
template <class Entity>
class TFlow_AdminDialogOf : public TFlow_AdminDialog {
public:
    using TFlow_AdminDialog::TFlow_AdminDialog;
    ~TFlow_AdminDialogOf() override { ReleaseForm(); }

    // mode 0 (New): the record that New made; handed to the master data by
    // Save, freed by Cancel.
    Entity *NewRecord() const { return m_new.get(); }
    // The current record: the one last highlighted alone, or saved; none
    // after a delete, and none while several rows are highlighted.
    Entity *Current() const { return m_current; }
    // The records of the highlighted rows, in the order they were
    // highlighted.
    std::vector<Entity *> HighlightedRecords() const;
    // What the editors show and Save stores: the new record in mode 0, the
    // current one otherwise.
    Entity *EditedRecord() const { return EditMode() == emNew ? m_new.get() : m_current; }
    TListModel<Entity> *Model() const { return m_model; }

    void ResetState() override;
    void New() override;
    void Save() override;
    void Cancel() override;
    void Delete() override;
    // For the record kind given to SetRecords: the grid is filled anew and
    // a current record of that key shown again (mode 1). Nothing gets out.
    void OnRecordChanged(int kind, uint32_t key) override;

protected:
    // The grid's columns and the master list whose entities are its rows
    // (none: no rows); the layout file under Config/GridRegistration.
    // recordKind: the RecordKinds of OnRecordChanged, 0 for none. With a
    // sort column the grid sorts, ascending by that column unless its saved
    // layout says otherwise. A filter that is not given is
    // Entity::MatchesFilter. Once, after SetAdminForm.
    void SetRecords(TBaseListOf<Entity> *masterList, const QString &layoutFile, TListColumns<Entity> columns,
                    int recordKind = 0, int sortColumn = -1, typename TListModel<Entity>::TFilter filter = {});
    TBaseListOf<Entity> *MasterList() const { return m_list; }
    // The editors bound to the record's fields; ShowRecord and ReadRecord
    // use them.
    TFieldBinder<Entity> &Fields() { return m_fields; }
    void SetCurrent(Entity *record) { m_current = record; }
    // Remove on in the Browse state while a highlighted record may be
    // deleted; off otherwise.
    void UpdateRemove();
    // The same with the highlighted records already taken.
    void UpdateRemove(const std::vector<Entity *> &records);
    // Whether the row is highlighted together with other rows: then no one
    // record is chosen (FocusedRowChanged shows none).
    bool HighlightedWithOthers(int row) const {
        const QList<int> rows = SelectedRows();
        return rows.size() > 1 && rows.contains(row);
    }

    // ---- Hooks: what a member does differently
    // A record with the defaults of a new one (New).
    virtual std::unique_ptr<Entity> CreateRecord();
    // Shows the record in the editors, tracking off meanwhile and on
    // afterwards; none: the editors are emptied and disabled.
    virtual void ShowRecord(Entity *record);
    // The editors into the record, as they stand.
    virtual void ReadRecord(Entity &record) { m_fields.Store(record); }
    // Checked before anything is read or stored; false stops Save (the
    // member shows why).
    virtual bool ValidateRecord() { return true; }
    // A copy of a stored record for Save to read the editors into: its
    // mapped columns, key, sync_key, f_key and locked.
    virtual std::unique_ptr<Entity> CopyRecord(const Entity &record);
    // After the commit: the stored copy into the master data's record.
    virtual void TakeOver(Entity &record, const Entity &stored) { record.CopyRowFrom(stored); }
    // Stores the record inside Save's transaction: Insert for a new one,
    // Update otherwise. Throws on a database error.
    virtual void StoreRecord(Entity &record, bool isNew);
    // Hands a stored new record to the master list (appended, the list
    // sorted again); returns it.
    virtual Entity *AddToMasterData(std::unique_ptr<Entity> record);
    // Whether the record may be deleted: Remove is enabled for it only,
    // and Delete skips the others.
    virtual bool CanDelete(const Entity &record) const { return true; }
    // Deletes the record's rows inside Delete's transaction. Throws on a
    // database error.
    virtual void DeleteRecord(Entity &record) { record.Delete(); }
    // After the commit: takes the record out of the master list and frees
    // it.
    virtual void RemoveFromMasterData(Entity *record) { m_list->DeleteItem(record); }
    // After a Save, in the Browse state, the grid filled; after a Delete
    // with the keys of the deleted records.
    virtual void AfterSave(Entity &record, bool wasNew) {}
    virtual void AfterDelete(const std::vector<uint32_t> &keys) {}
    // The editor that New gives the focus.
    virtual QWidget *FirstEditor() const { return nullptr; }
    // No record is chosen any more (its row was taken out of the highlight
    // and none is highlighted alone): none is current, the editors show
    // nothing and are off, Remove follows the highlight. A member that shows
    // the record elsewhere too (a tree beside the grid) shows none there.
    virtual void ShowNoRecord();

    void FillGrid() override;
    void FocusedRowChanged(int row) override;
    void HighlightChanged() override;
    void RowActivated(int row) override;
    void PageChanged(int page) override;

private:
    TListModel<Entity> *m_model = nullptr;
    TBaseListOf<Entity> *m_list = nullptr;
    TFieldBinder<Entity> m_fields{this};
    Entity *m_current = nullptr;
    std::unique_ptr<Entity> m_new;
    int m_recordKind = 0;
    // Set while FillGrid shows the rows anew.
    bool m_filling = false;
    // The record of the row made current among several highlighted rows,
    // not chosen then: chosen once it is highlighted alone.
    Entity *m_passedOver = nullptr;
};

// ---- TFlow_AdminDialogOf ----------------------------------------------------

template <class Entity>
void TFlow_AdminDialogOf<Entity>::SetRecords(TBaseListOf<Entity> *masterList, const QString &layoutFile,
                                             TListColumns<Entity> columns, int recordKind, int sortColumn,
                                             typename TListModel<Entity>::TFilter filter) {
    m_list = masterList;
    m_recordKind = recordKind;
    // The sort as laid out; a saved layout sets its own over it.
    if (sortColumn >= 0)
        SetDefaultSort(sortColumn);
    m_model = AdminForm()->lpList->SetColumns(Environment(), layoutFile, std::move(columns));
    if (!filter) {
        if constexpr (requires(const Entity &e, const QString &t) { e.MatchesFilter(t); })
            filter = [](const Entity &record, const QString &text) { return record.MatchesFilter(text); };
    }
    m_model->SetFilter(std::move(filter));
    FillGrid();
    if (sortColumn >= 0)
        AdminForm()->Grid()->setSortingEnabled(true);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::FillGrid() {
    if (!m_model)
        return;
    std::vector<Entity *> rows;
    if (m_list) {
        rows.reserve(size_t(m_list->Count()));
        for (int i = 0; i < m_list->Count(); ++i)
            rows.push_back(m_list->Item(i));
    }
    const QScopedValueRollback filling(m_filling, true);
    m_model->SetRows(std::move(rows));
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::ResetState() {
    m_new.reset();
    TFlow_AdminDialog::ResetState();
}

template <class Entity>
std::unique_ptr<Entity> TFlow_AdminDialogOf<Entity>::CreateRecord() {
    TNexus_ServerEngine *engine = Environment().Engine;
    return engine ? std::make_unique<Entity>(*engine) : nullptr;
}

template <class Entity>
std::unique_ptr<Entity> TFlow_AdminDialogOf<Entity>::CopyRecord(const Entity &record) {
    auto copy = std::make_unique<Entity>(record.GetEngine());
    copy->CopyRowFrom(record);
    return copy;
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::StoreRecord(Entity &record, bool isNew) {
    if (isNew)
        record.Insert();
    else
        record.Update();
}

template <class Entity>
Entity *TFlow_AdminDialogOf<Entity>::AddToMasterData(std::unique_ptr<Entity> record) {
    if (!m_list)
        return nullptr;  // the record goes: there is no list to keep it
    return m_list->Add(std::move(record), true);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::ShowRecord(Entity *record) {
    if (!record) {
        // No record chosen: the editors show nothing and take nothing.
        m_fields.Clear();
        m_fields.SetEnabled(false);
        SetTracking(true);
        return;
    }
    m_fields.SetEnabled(true);
    m_fields.Load(*record);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::FocusedRowChanged(int row) {
    // While a record is edited its editors stay bound to it.
    if (State() != TState::Browse)
        return;
    Entity *record = m_model ? m_model->RowAt(row) : nullptr;
    m_passedOver = nullptr;
    if (record && HighlightedWithOthers(row)) {
        // Made current among several highlighted rows (the focus coming
        // back to the list starts on the first of them; Shift with an arrow
        // key): no one record is chosen. A click that leaves the row
        // highlighted alone chooses it.
        m_passedOver = record;
        ShowNoRecord();
        return;
    }
    if (!record) {
        // No row is current: the user took it out of the highlight (or the
        // rows under it went). The dialog's own refills keep the record
        // they show; otherwise nothing is chosen, and the detail page shows
        // nothing that Save could store into.
        if (m_filling || row >= 0)
            return;
        // A row highlighted alone is still the user's choice (another row
        // was Ctrl+clicked in and out beside it): the member shows it. Not
        // while the rows are shown anew: the highlighted ones may be gone.
        const std::vector<Entity *> records =
            m_model && !m_model->Refilling() ? HighlightedRecords() : std::vector<Entity *>();
        if (records.size() == 1 && m_model->RowOf(records.front()) >= 0) {
            FocusedRowChanged(m_model->RowOf(records.front()));
            return;
        }
        ShowNoRecord();
        return;
    }
    m_current = record;
    UpdateRemove();
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::ShowNoRecord() {
    m_current = nullptr;
    // Also where the editors show beside the list, not on a page of their
    // own.
    ShowRecord(nullptr);
    UpdateRemove();
}

template <class Entity>
std::vector<Entity *> TFlow_AdminDialogOf<Entity>::HighlightedRecords() const {
    std::vector<Entity *> records;
    if (!m_model)
        return records;
    for (int row : SelectedRows()) {
        if (Entity *record = m_model->RowAt(row))
            records.push_back(record);
    }
    return records;
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::UpdateRemove() {
    UpdateRemove(HighlightedRecords());
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::UpdateRemove(const std::vector<Entity *> &records) {
    SetRemoveEnabled(State() == TState::Browse &&
                     std::any_of(records.begin(), records.end(), [this](const Entity *r) { return CanDelete(*r); }));
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::HighlightChanged() {
    if (State() != TState::Browse)
        return;
    // The row highlighted alone is the record the user has chosen, also
    // where the current row was left on another.
    // The member's focus handler shows it, unless it is the current row,
    // which the handler has seen already.
    const std::vector<Entity *> records = HighlightedRecords();
    if (records.size() == 1 && records.front() != m_current) {
        const int row = m_model->RowOf(records.front());
        if (row != AdminForm()->lpList->CurrentRow() || records.front() == m_passedOver)
            FocusedRowChanged(row);
    } else if (records.size() > 1 && m_current) {
        // Several rows highlighted: none of them is the one record the
        // editors show and Save stores (Remove takes them all).
        ShowNoRecord();
    }
    // The highlighted rows once a change, also for Remove.
    UpdateRemove(records);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::RowActivated(int) {
    // The change of page shows the record.
    if (AdminForm()->cxPageControl->currentIndex() == TGUI_AdminDialogDlg::DetailPage)
        ShowRecord(EditedRecord());
    else
        ShowPage(TGUI_AdminDialogDlg::DetailPage);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::PageChanged(int) {
    ShowRecord(EditedRecord());
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::New() {
    std::unique_ptr<Entity> record = CreateRecord();
    if (!record)
        return;
    SetEditMode(emNew);
    m_new.reset();
    ShowPage(TGUI_AdminDialogDlg::DetailPage);
    m_new = std::move(record);
    ShowRecord(m_new.get());
    EnterNew();
    if (QWidget *first = FirstEditor())
        first->setFocus();
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::Save() {
    if (State() == TState::Browse || !ValidateRecord())
        return;
    Entity *saved = nullptr;
    const bool wasNew = EditMode() == emNew;
    if (wasNew) {
        if (!m_new)
            return;
        Entity &record = *m_new;
        const uint32_t key = record.GetKey();
        const int32_t syncKey = record.GetSyncKey();
        const int64_t foreignKey = record.GetForeignKey();
        ReadRecord(record);
        if (!RunInTransaction(StoreFailedText(), [&] { StoreRecord(record, true); })) {
            // Rolled back: the record is still a new one.
            record.SetKey(key);
            record.SetSyncKey(syncKey);
            record.SetForeignKey(foreignKey);
            return;
        }
        saved = AddToMasterData(std::move(m_new));
        m_current = saved;
    } else if (m_current) {
        std::unique_ptr<Entity> edited = CopyRecord(*m_current);
        ReadRecord(*edited);
        if (!RunInTransaction(StoreFailedText(), [&] { StoreRecord(*edited, false); }))
            return;
        TakeOver(*m_current, *edited);
        saved = m_current;
    }
    EnterBrowse();
    SetEditMode(emExisting);
    FillGrid();
    // A stored record stays highlighted, for Remove to take; a new one waits
    // for the user to choose a row.
    if (!wasNew && saved)
        AdminForm()->lpList->HoldRow(m_model->RowOf(saved));
    UpdateRemove();
    if (saved)
        AfterSave(*saved, wasNew);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::Cancel() {
    if (State() == TState::Browse)
        return;
    EnterBrowse();
    ShowRecord(m_current);
    // Remove takes the highlighted rows again; after New it waits for the
    // user to choose a row.
    const bool wasNew = EditMode() == emNew;
    if (wasNew)
        m_new.reset();
    SetEditMode(emExisting);
    if (wasNew)
        SetRemoveEnabled(false);
    else
        UpdateRemove();
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::Delete() {
    if (!m_model || State() != TState::Browse)
        return;
    // The records of the highlighted rows, as the rows show them now;
    // never the current row instead.
    std::vector<Entity *> records = HighlightedRecords();
    const size_t highlighted = records.size();
    std::erase_if(records, [this](const Entity *record) { return !CanDelete(*record); });
    std::vector<uint32_t> keys;
    for (const Entity *record : records)
        keys.push_back(record->GetKey());
    if (records.empty() || !Ask(highlighted < 2 ? TextId(16540) : TextId(16541)))
        return;
    // The question waited for the user, and the master data may have been
    // loaded anew meanwhile: the records are found again by their keys.
    records.clear();
    for (uint32_t key : keys) {
        Entity *record = m_list ? m_list->FindByKey(key) : nullptr;
        if (record && CanDelete(*record))
            records.push_back(record);
    }
    if (records.empty())
        return;

    if (!RunInTransaction(DeleteFailedText(), [&] {
            for (Entity *record : records)
                DeleteRecord(*record);
        }))
        return;
    // The grid lets go of the rows before the master list frees them.
    ClearGridSelection(AdminForm()->Grid());
    m_model->Clear();
    m_current = nullptr;
    keys.clear();
    for (Entity *record : records) {
        keys.push_back(record->GetKey());
        RemoveFromMasterData(record);
    }
    FillGrid();
    ShowPage(TGUI_AdminDialogDlg::ListPage);
    SetRemoveEnabled(false);
    AfterDelete(keys);
}

template <class Entity>
void TFlow_AdminDialogOf<Entity>::OnRecordChanged(int kind, uint32_t key) {
    if (m_recordKind == 0 || kind != m_recordKind)
        return;
    try {
        FillGrid();
        if (EditMode() == emExisting && m_current && m_current->GetKey() == key)
            ShowRecord(m_current);
    } catch (...) {
        // A notification never breaks the dialog that hears it.
    }
}
