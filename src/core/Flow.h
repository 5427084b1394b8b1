#pragma once
// The bases of the dialog controllers, and the drag-and-drop state of the
// heat classification dialogs.
//
// A controller creates its form (core/BaseForm.h), loads the data into it,
// wires the form's events to its own methods and writes the data back. The
// application object keeps at most one open controller per controller class
// and frees it when its form reports, through the main window, that the user
// closed it (MainWindowMessage::DialogClosed with the controller's dialog id).
//
//   TFlow_Handle        dialog id and group, Show, BringToFront,
//                       HandleMessage
//   TFlow_EventHandle   listens on the event bus and refreshes after a
//                       language change, registered for its lifetime
//   TFlow_Base          + a modified callback fired by the form's edit
//                       controls while tracking is on
//   TFlow_Template      the administration dialogs (a list page and a detail
//                       page): modified tracking, edit mode, search text and a
//                       working list of records
//
// A dialog pair in a few lines:
//
//   class TFlow_Club : public TFlow_Template {
//   public:
//       explicit TFlow_Club(const TDialogEnvironment &env) : TFlow_Template(env) {
//           SetDialogGroup(DialogGroups::Administration);
//           SetDialogId(DialogIds::ClubAdministration);
//           m_form.reset(new TGUI_ClubDlg(env));
//           SetForm(m_form.get());  // the form reports our dialog id on closing
//           ResetState();           // hooks the edit controls
//       }
//       void Show() override {
//           SetTracking(false); ...load...; SetTracking(true);
//           m_form->ShowForm();
//       }
//       void HookEditControls() override {
//           TFlow_Template::HookEditControls();
//           SetModifiedCallback([this](QObject *sender) { ... });
//           QObject::connect(m_form->btnSave, &QPushButton::clicked, [this] { Save(); });
//       }
//   private:
//       TOwnedForm<TGUI_ClubDlg> m_form;
//   };
//
// Main thread only.

#include "core/BaseForm.h"
#include "platform/EventBus.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAbstractItemView;
class QEvent;
class QObject;
class QTreeWidgetItem;
class QWidget;
class TBaseObject;
class TQOR_Group;
class TQOR_UserAdds;

// ---- TFlow_Handle -----------------------------------------------------------

// The base of every controller.
class TFlow_Handle {
public:
    TFlow_Handle() = default;
    virtual ~TFlow_Handle() = default;
    TFlow_Handle(const TFlow_Handle &) = delete;
    TFlow_Handle &operator=(const TFlow_Handle &) = delete;

    // Shows the dialog after creation: loads the data, sets the caption and
    // shows the form. Empty here.
    virtual void Show() {}
    // Brings the already open dialog to the front. Empty here.
    virtual void BringToFront() {}
    // Sees every event of the application before it is delivered (the
    // application object forwards them to every open controller); the race
    // windows take their hot keys here. Set handled to stop the delivery.
    // Empty here.
    virtual void HandleMessage(QObject *receiver, QEvent *event, bool &handled) {}

    // The dialog id: section of the window position, parameter of the close
    // message and sender id on the event bus; 0 until set. Controllers set
    // the group first, then the id.
    int32_t DialogId() const { return m_dialogId; }
    void SetDialogId(int32_t id) { m_dialogId = id; }
    // DialogGroups; 0 until set.
    int32_t DialogGroup() const { return m_dialogGroup; }
    void SetDialogGroup(int32_t group) { m_dialogGroup = group; }

    // The form reports this controller's dialog id when the user closes it.
    void AttachForm(TGUI_BaseFormDlg &form) const { form.SetDialogId(m_dialogId); }

    // Runs the column chooser (core/GridFieldDlg.h) on the grid view, opened
    // from the form, and frees it again; true when the user pressed OK and
    // the columns' visibility was changed. From a form with the dialog
    // border the chooser gets that border too and stays on top.
    static bool ShowGridFieldChooser(TGUI_BaseFormDlg *form, QAbstractItemView *view);

    // One row of the message log (type EventLogType, source EventLogSource
    // of database/BaseObject.h); a failure to store it is swallowed.
    static void WriteEventLog(const QString &text, int type, int source);

private:
    int32_t m_dialogId = 0;
    int32_t m_dialogGroup = 0;
};

// ---- TFlow_EventHandle ------------------------------------------------------

// Kinds of record change for OnRecordChanged.
namespace RecordKinds {
constexpr int Person = 1;
constexpr int Registration = 2;  // a person's registration in a section
constexpr int Club = 3;
constexpr int Section = 4;
} // namespace RecordKinds

// A controller that listens on the event bus and takes part in language
// changes: registered with the bus and the form setup of its environment
// from construction to destruction, so it never outlives its registration.
class TFlow_EventHandle : public TFlow_Handle, public ICore_BusListener {
public:
    explicit TFlow_EventHandle(const TDialogEnvironment &env);
    // A listener of the bus alone.
    explicit TFlow_EventHandle(TCore_EventHandle *bus);
    ~TFlow_EventHandle() override;

    // Reads texts and data again after a language change. Empty here.
    virtual void Refresh() {}
    // The record of that kind (RecordKinds) and key was changed elsewhere; a
    // controller showing it reloads it. Overrides must not let exceptions
    // out. Empty here.
    virtual void OnRecordChanged(int kind, uint32_t key) {}
    // A message of the event bus (sender id, kind, object: as a rule a
    // record key or 0). Empty here.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override {}

    TCore_EventHandle *EventBus() const { return m_env.EventBus; }
    const TDialogEnvironment &Environment() const { return m_env; }

private:
    const TDialogEnvironment m_env;
};

// ---- Hooking the edit controls ----------------------------------------------

class TEditHooks;

// Called with the control the user changed.
using TModifiedCallback = std::function<void(QObject *sender)>;

// ---- TFlow_Base -------------------------------------------------------------

// A listening controller whose form's edit controls report changes to the
// modified callback while tracking is on.
class TFlow_Base : public TFlow_EventHandle {
public:
    explicit TFlow_Base(const TDialogEnvironment &env);
    ~TFlow_Base() override;

    // Opens the help entry of the index as a child window and returns when
    // it was closed; nothing when there is no such entry.
    void ShowHelp(int32_t helpIndex);

    // Routes the change events of the form's edit controls, visited in
    // creation order, to EditKeyDown and EditChanged by control kind:
    //
    //   text edit, mask edit, memo         key press -> EditKeyDown
    //   check box, radio button            toggled   -> EditChanged
    //   date edit, time edit, spin edit,
    //   button edit                        change    -> EditChanged
    //   combo box                          current index (and, editable, the
    //                                      edit text) -> EditChanged
    //
    // Hooking a control again replaces its hooks.
    void HookEditControls(QWidget *form);
    // Every key but Tab (and Shift+Tab) counts as a change.
    void EditKeyDown(QObject *sender, int key, Qt::KeyboardModifiers modifiers);
    // Calls the modified callback when tracking is on and a callback is set.
    void EditChanged(QObject *sender);

    void SetModifiedCallback(TModifiedCallback callback) { m_modified = std::move(callback); }
    // Off at creation; the controller turns it off while it fills the form
    // and on afterwards, so that its own changes do not count.
    bool Tracking() const { return m_tracking; }
    void SetTracking(bool on) { m_tracking = on; }

private:
    TModifiedCallback m_modified;
    bool m_tracking = false;
    std::unique_ptr<TEditHooks> m_hooks;
};

// ---- TFlow_Template ---------------------------------------------------------

// The base of the master-data administration controllers.
class TFlow_Template : public TFlow_EventHandle {
public:
    // Edit modes.
    static constexpr uint8_t emNew = 0;       // a new record is being entered
    static constexpr uint8_t emExisting = 1;  // an existing record is shown or edited

    explicit TFlow_Template(const TDialogEnvironment &env);
    // ClearList.
    ~TFlow_Template() override;

    // Empties the working list; the records are not freed.
    virtual void ClearList();
    // Tracking off, first-show on, edit mode emExisting, HookEditControls,
    // then an empty search text.
    virtual void ResetState();
    // HookFormEdits; subclasses call it first, then set the modified
    // callback and wire their own buttons and grids.
    virtual void HookEditControls();
    // Hooks the form's edit controls as TFlow_Base::HookEditControls does,
    // except that text edits also report their changes to EditChanged.
    void HookFormEdits();

    // Every row of the grid is unselected and none is current.
    static void ClearGridSelection(QAbstractItemView *view);
    // The column chooser opened from the template's form.
    using TFlow_Handle::ShowGridFieldChooser;
    bool ShowGridFieldChooser(QAbstractItemView *view) const;
    // 1 the hourglass, 0 the normal cursor, other values nothing.
    static void SetBusy(int flag) { SetScreenCursorBusy(flag); }
    // Called by the administration controllers after storing a record;
    // empty here.
    virtual void NotifyRecordChanged(uint32_t key, int kind, int scope) {}

    void EditKeyDown(QObject *sender, int key, Qt::KeyboardModifiers modifiers);
    void EditChanged(QObject *sender);

    // The form whose controls are hooked; set by the subclass. The form
    // reports this controller's dialog id when it is closed.
    TGUI_BaseFormDlg *Form() const { return m_form.data(); }
    void SetForm(TGUI_BaseFormDlg *form);

    void SetModifiedCallback(TModifiedCallback callback) { m_modified = std::move(callback); }
    const QString &SearchText() const { return m_searchText; }
    void SetSearchText(const QString &text) { m_searchText = text; }
    uint8_t EditMode() const { return m_editMode; }
    void SetEditMode(uint8_t mode) { m_editMode = mode; }
    bool Tracking() const { return m_tracking; }
    void SetTracking(bool on) { m_tracking = on; }
    // The records the subclass collects while it works; it does not own them.
    QList<TBaseObject *> &WorkingList() { return m_workingList; }
    const QList<TBaseObject *> &WorkingList() const { return m_workingList; }
    bool FirstShow() const { return m_firstShow; }
    void SetFirstShow(bool on) { m_firstShow = on; }

private:
    QPointer<TGUI_BaseFormDlg> m_form;
    TModifiedCallback m_modified;
    QString m_searchText;
    uint8_t m_editMode = emExisting;
    bool m_tracking = false;
    QList<TBaseObject *> m_workingList;
    bool m_firstShow = false;
    std::unique_ptr<TEditHooks> m_hooks;
};

// ---- TDragDropData ----------------------------------------------------------

// What is being dragged in the group trees of the heat classification
// dialogs. References only; nothing is owned.
class TDragDropData {
public:
    // Drop kinds.
    static constexpr uint8_t dkGroupNode = 0;        // append to the group
    static constexpr uint8_t dkParticipantNode = 2;  // insert at that participant's place
    static constexpr uint8_t dkNone = 26;
    // Source kinds.
    static constexpr uint8_t skGrid = 0;  // from the participant grid
    static constexpr uint8_t skTree = 1;  // from the group tree
    static constexpr uint8_t skNone = 2;

    TDragDropData() { Reset(); }

    // Nothing is dragged.
    void Reset();
    // True when source and target group are the same, also when both are
    // none.
    bool IsSameGroup() const { return SourceGroup == TargetGroup; }

    TQOR_UserAdds *Participant = nullptr;
    TQOR_Group *SourceGroup = nullptr;  // none when dragged from the grid
    TQOR_Group *TargetGroup = nullptr;
    uint8_t DropKind = dkNone;
    uint8_t SourceKind = skNone;
    QTreeWidgetItem *SourceNode = nullptr;
    QTreeWidgetItem *TargetNode = nullptr;
    // Set when the target group cannot take the participant.
    bool Refused = false;
    // Final groups: this drag copies the driver into a better final and
    // keeps it in its own (its group has run a race heat).
    bool MoveUp = false;
};
