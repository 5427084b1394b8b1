/*
 * Registers dialog controllers with the event bus and form setup, and carries an edit in a form
 * back to its controller. TEditHooks listens to the form's controls and passes key presses to
 * EditKeyDown and value changes to EditChanged, which calls the modified callback only while
 * tracking is on. Tracking therefore has to be off while code fills the form. A template
 * controller needs its dialog id set before SetForm, and SetForm before ResetState, since each
 * step uses what the one before stored.
 */
#include "core/Flow.h"

#include "common/Routines.h"
#include "core/FormSetup.h"
#include "core/GridFieldDlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

// ---- TFlow_Handle -----------------------------------------------------------

void TFlow_Handle::WriteEventLog(const QString &text, int type, int source) {
    ::WriteEventLog(QStringLiteral("TFlow_Handle"), text, type, source);
}

bool TFlow_Handle::ShowGridFieldChooser(TGUI_BaseFormDlg *form, QAbstractItemView *view) {
    TGUI_GridFieldDlg chooser(form ? form->Environment() : TDialogEnvironment{}, form);
    // Opened from a dialog, the chooser is a dialog too and stays above it.
    if (form && form->Border() == TGUI_BaseFormDlg::bsDialog) {
        chooser.SetBorder(TGUI_BaseFormDlg::bsDialog);
        return chooser.ExecuteEx(view, true);
    }
    return chooser.Execute(view);
}

// ---- TFlow_EventHandle ------------------------------------------------------

TFlow_EventHandle::TFlow_EventHandle(const TDialogEnvironment &env) : m_env(env) {
    if (m_env.EventBus)
        m_env.EventBus->Register(this);
    if (m_env.FormSetup)
        m_env.FormSetup->RegisterController(this);
}

TFlow_EventHandle::TFlow_EventHandle(TCore_EventHandle *bus)
    : TFlow_EventHandle([bus] {
          TDialogEnvironment env;
          env.EventBus = bus;
          return env;
      }()) {}

// The environment is a const copy, so this unregisters from the same objects the constructor
// registered with.
TFlow_EventHandle::~TFlow_EventHandle() {
    if (m_env.EventBus)
        m_env.EventBus->Unregister(this);
    if (m_env.FormSetup)
        m_env.FormSetup->UnregisterController(this);
}

// ---- Hooking ----------------------------------------------------------------

// The hooks of one controller: the key filter of the hooked controls and the
// context of their signal connections, so that hooking again replaces exactly
// the hooks made before.
class TEditHooks : public QObject {
public:
    using TKeyDown = std::function<void(QObject *sender, int key, Qt::KeyboardModifiers modifiers)>;
    using TChanged = std::function<void(QObject *sender)>;

    TEditHooks(TKeyDown keyDown, TChanged changed) : m_keyDown(std::move(keyDown)), m_changed(std::move(changed)) {}

    // templateRules: text edits also report their changes.
    void Hook(QWidget *form, bool templateRules) {
        if (!form)
            return;
        // The search is recursive, so controls nested in pages and panels are reached; a control
        // added later stays unhooked until the next call.
        for (QWidget *control : form->findChildren<QWidget *>())
            HookControl(control, templateRules);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // The filter runs before the control handles the key, so a callback that reads the
            // text here still sees the old one.
            m_keyDown(watched, key->key(), key->modifiers());
        }
        return false;
    }

private:
    void HookControl(QWidget *control, bool templateRules) {
        // Drops the earlier hooks first; otherwise a second hooking would connect the signals
        // twice and report each change twice.
        control->removeEventFilter(this);
        QObject::disconnect(control, nullptr, this, nullptr);
        const auto changed = [this, control] { m_changed(control); };

        switch (ControlKindOf(control)) {
        case TControlKind::TextEdit:
            control->installEventFilter(this);
            // With tracking on, typing a letter calls the callback twice, once for the key press
            // and once for textChanged; an arrow key calls it once, with the text unchanged.
            if (templateRules)
                connect(static_cast<QLineEdit *>(control), &QLineEdit::textChanged, this, changed);
            break;
        case TControlKind::MaskEdit:
        case TControlKind::Memo:
            control->installEventFilter(this);
            break;
        case TControlKind::CheckBox:
        case TControlKind::RadioButton:
            connect(static_cast<QAbstractButton *>(control), &QAbstractButton::toggled, this, changed);
            break;
        case TControlKind::DateEdit:
        case TControlKind::TimeEdit:
            connect(static_cast<QDateTimeEdit *>(control), &QDateTimeEdit::dateTimeChanged, this, changed);
            break;
        case TControlKind::ComboBox: {
            auto *box = static_cast<QComboBox *>(control);
            connect(box, &QComboBox::currentIndexChanged, this, changed);
            // Editability is read at hooking time; a box made editable later has to be hooked
            // again.
            if (box->isEditable())
                connect(box, &QComboBox::editTextChanged, this, changed);
            break;
        }
        case TControlKind::SpinEdit:
            // Two unrelated Qt classes share this kind, each with its own valueChanged; what is
            // not a QSpinBox is taken to be a QDoubleSpinBox.
            if (auto *spin = qobject_cast<QSpinBox *>(control))
                connect(spin, &QSpinBox::valueChanged, this, changed);
            else
                connect(static_cast<QDoubleSpinBox *>(control), &QDoubleSpinBox::valueChanged, this, changed);
            break;
        case TControlKind::ButtonEdit:
            connect(static_cast<QLineEdit *>(control), &QLineEdit::textChanged, this, changed);
            break;
        default:
            break;
        }
    }

    TKeyDown m_keyDown;
    TChanged m_changed;
};

namespace {

// Tab and Shift+Tab move through the form; they change nothing.
bool IsTabKey(int key) {
    // Qt delivers Shift+Tab as Key_Backtab, hence the second test.
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

// ---- TFlow_Base -------------------------------------------------------------

TFlow_Base::TFlow_Base(const TDialogEnvironment &env)
    : TFlow_EventHandle(env),
      m_hooks(std::make_unique<TEditHooks>(
          [this](QObject *sender, int key, Qt::KeyboardModifiers modifiers) { EditKeyDown(sender, key, modifiers); },
          [this](QObject *sender) { EditChanged(sender); })) {}

// Defined here because the unique_ptr needs the complete TEditHooks. Destroying the hooks also
// ends their filters and connections, so a form that outlives the controller no longer calls into
// it.
TFlow_Base::~TFlow_Base() = default;

void TFlow_Base::ShowHelp(int32_t helpIndex) {
    if (const auto &showHelp = Environment().ShowHelp)
        showHelp(helpIndex, hmChildWindow, false);
}

void TFlow_Base::HookEditControls(QWidget *form) {
    m_hooks->Hook(form, false);
}

void TFlow_Base::EditKeyDown(QObject *sender, int key, Qt::KeyboardModifiers) {
    if (!IsTabKey(key))
        EditChanged(sender);
}

void TFlow_Base::EditChanged(QObject *sender) {
    if (m_tracking && m_modified)
        m_modified(sender);
}

// ---- TFlow_Template ---------------------------------------------------------

TFlow_Template::TFlow_Template(const TDialogEnvironment &env)
    : TFlow_EventHandle(env),
      m_hooks(std::make_unique<TEditHooks>(
          [this](QObject *sender, int key, Qt::KeyboardModifiers modifiers) { EditKeyDown(sender, key, modifiers); },
          [this](QObject *sender) { EditChanged(sender); })) {}

TFlow_Template::~TFlow_Template() {
    // Named with its class because a virtual call from a destructor would not reach a subclass's
    // override anyway.
    TFlow_Template::ClearList();
}

void TFlow_Template::ClearList() {
    m_workingList.clear();
}

void TFlow_Template::ResetState() {
    m_tracking = false;
    m_firstShow = true;
    m_editMode = emExisting;
    // Virtual: the subclass's override wires its buttons here, so the form must already exist.
    // Tracking is still off and stays off until the caller turns it on.
    HookEditControls();
    m_searchText.clear();
}

void TFlow_Template::HookEditControls() {
    HookFormEdits();
}

void TFlow_Template::HookFormEdits() {
    // The QPointer turns null when the form is destroyed, and Hook then does nothing.
    m_hooks->Hook(m_form.data(), true);
}

void TFlow_Template::SetForm(TGUI_BaseFormDlg *form) {
    m_form = form;
    // Copies the dialog id as it is now; an id set afterwards does not reach the form.
    if (form)
        AttachForm(*form);
}

void TFlow_Template::ClearGridSelection(QAbstractItemView *view) {
    QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return;
    selection->clearSelection();
    // clearSelection leaves the current index in place, so it is cleared separately, at once
    // rather than on a later turn of the event loop.
    selection->clearCurrentIndex();
}

bool TFlow_Template::ShowGridFieldChooser(QAbstractItemView *view) const {
    return TFlow_Handle::ShowGridFieldChooser(m_form.data(), view);
}

void TFlow_Template::EditKeyDown(QObject *sender, int key, Qt::KeyboardModifiers) {
    if (!IsTabKey(key))
        EditChanged(sender);
}

void TFlow_Template::EditChanged(QObject *sender) {
    if (m_tracking && m_modified)
        m_modified(sender);
}

// ---- TDragDropData ----------------------------------------------------------

void TDragDropData::Reset() {
    Participant = nullptr;
    SourceGroup = nullptr;
    TargetGroup = nullptr;
    SourceNode = nullptr;
    TargetNode = nullptr;
    DropKind = dkNone;
    SourceKind = skNone;
    Refused = false;
    MoveUp = false;
}
