#include "core/BaseForm.h"

#include "core/CurrentRowRule.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "core/ScreenPlacement.h"
#include "model/Event.h"
#include "model/Transponder.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

// ---- Control kinds ----------------------------------------------------------

namespace {

// The inner widgets of composite controls (the edit line of a spin box or a
// combo box, the headers and cell editors of a grid, the calendar that pops
// up from a date editor) are parts of that control, not controls of their
// own.
bool IsPartOfControl(const QObject *object) {
    for (const QObject *parent = object->parent(); parent; parent = parent->parent()) {
        if (qobject_cast<const QAbstractSpinBox *>(parent) || qobject_cast<const QComboBox *>(parent) ||
            qobject_cast<const QAbstractItemView *>(parent))
            return true;
        if (parent->isWidgetType() && static_cast<const QWidget *>(parent)->isWindow() &&
            static_cast<const QWidget *>(parent)->windowType() != Qt::Popup)
            break;
    }
    return false;
}

} // namespace

TControlKind ControlKindOf(const QObject *object) {
    if (!object || IsPartOfControl(object))
        return TControlKind::None;
    if (qobject_cast<const QAction *>(object))
        return TControlKind::Action;
    if (qobject_cast<const QMenu *>(object))
        return TControlKind::Menu;
    if (qobject_cast<const QToolBar *>(object))
        return TControlKind::ToolBar;
    if (qobject_cast<const TButtonEdit *>(object))
        return TControlKind::ButtonEdit;
    if (const auto *edit = qobject_cast<const QLineEdit *>(object))
        return edit->inputMask().isEmpty() ? TControlKind::TextEdit : TControlKind::MaskEdit;
    if (qobject_cast<const QCheckBox *>(object))
        return TControlKind::CheckBox;
    if (qobject_cast<const QRadioButton *>(object))
        return TControlKind::RadioButton;
    if (qobject_cast<const QPushButton *>(object))
        return TControlKind::PushButton;
    if (const auto *button = qobject_cast<const QToolButton *>(object))
        return !button->isCheckable() && !button->menu() ? TControlKind::ToolButton : TControlKind::None;
    if (qobject_cast<const QPlainTextEdit *>(object) || qobject_cast<const QTextEdit *>(object))
        return TControlKind::Memo;
    if (qobject_cast<const QTimeEdit *>(object))
        return TControlKind::TimeEdit;
    if (qobject_cast<const QDateTimeEdit *>(object))
        return TControlKind::DateEdit;
    if (qobject_cast<const QSpinBox *>(object) || qobject_cast<const QDoubleSpinBox *>(object))
        return TControlKind::SpinEdit;
    if (qobject_cast<const QComboBox *>(object))
        return TControlKind::ComboBox;
    if (qobject_cast<const QGroupBox *>(object))
        return TControlKind::GroupBox;
    if (qobject_cast<const QLabel *>(object))
        return TControlKind::Label;
    if (qobject_cast<const QListWidget *>(object))
        return TControlKind::CheckListBox;
    if (qobject_cast<const QTableView *>(object) || qobject_cast<const QTreeView *>(object))
        return TControlKind::GridView;
    return TControlKind::None;
}

bool IsTabSheet(const QObject *object) {
    const QObject *stack = object ? object->parent() : nullptr;
    return qobject_cast<const QStackedWidget *>(stack) && qobject_cast<const QTabWidget *>(stack->parent());
}

// ---- Text ids ---------------------------------------------------------------

namespace {
constexpr const char *ColumnTextIdsProperty = "columnTextIds";
}

void SetTextId(QObject *object, int textId) {
    if (object)
        object->setProperty(TextIdProperty, textId);
}

int TextIdOf(const QObject *object) {
    return object ? object->property(TextIdProperty).toInt() : 0;
}

void SetItemTextId(QComboBox *box, int index, int textId) {
    if (box)
        box->setItemData(index, textId, ItemTextIdRole);
}

int ItemTextId(const QComboBox *box, int index) {
    return box ? box->itemData(index, ItemTextIdRole).toInt() : 0;
}

void SetColumnTextIds(QAbstractItemView *view, const QList<int> &textIds) {
    if (!view)
        return;
    QVariantList ids;
    for (int id : textIds)
        ids.append(id);
    view->setProperty(ColumnTextIdsProperty, ids);
}

bool IsUserInputEvent(const QEvent *event) {
    if (!event)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

int ColumnTextId(const QAbstractItemView *view, int column) {
    return view ? view->property(ColumnTextIdsProperty).toList().value(column).toInt() : 0;
}

QString FormatCaption(const QString &format, const QStringList &arguments) {
    QString result;
    result.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        const QChar following = i + 1 < format.size() ? format[i + 1] : QChar();
        if (c == u'%' && following == u's') {
            if (next < arguments.size())
                result += arguments[next];
            ++next;
            ++i;
        } else if (c == u'%' && following == u'%') {
            result += u'%';
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// ---- TButtonEdit ------------------------------------------------------------

TButtonEdit::TButtonEdit(QWidget *parent) : QLineEdit(parent) {}

QAction *TButtonEdit::AddButton(const QIcon &icon) {
    return addAction(icon, QLineEdit::TrailingPosition);
}

void TButtonEdit::keyPressEvent(QKeyEvent *event) {
    if (m_clearOnEscape && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !text().isEmpty()) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- Screen cursor ----------------------------------------------------------

void SetScreenCursorBusy(int flag) {
    // The screen cursor is one state, not a stack: the override is pushed
    // once when it becomes busy and taken back once when it is normal again.
    static bool busy = false;
    if (flag == 1 && !busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        busy = true;
    } else if (flag == 0 && busy) {
        QGuiApplication::restoreOverrideCursor();
        busy = false;
    }
}

// ---- TGUI_BaseFormDlg -------------------------------------------------------

namespace {

// Whether the widget lies on the form itself, not on a window of its own
// that the form owns (a dialog opened from it, whose keys are its own).
bool OnForm(const QObject *watched, const QWidget *form) {
    for (const QWidget *widget = qobject_cast<const QWidget *>(watched); widget; widget = widget->parentWidget()) {
        if (widget == form)
            return true;
        if (widget->isWindow())
            return false;
    }
    return false;
}

// Whether the widget is (or lies inside) the editor a list or tree opened on
// one of its cells to edit it (a rename in place, say): Escape there
// cancels the edit, which the view's delegate does, and closes nothing.
// (The program keeps no widgets on cells for good: a cell's widget is its
// editor.)
bool InCellEditor(const QObject *watched) {
    for (const QWidget *widget = qobject_cast<const QWidget *>(watched); widget && !widget->isWindow();
         widget = widget->parentWidget()) {
        const QWidget *viewport = widget->parentWidget();
        const auto *view = viewport ? qobject_cast<const QAbstractItemView *>(viewport->parentWidget()) : nullptr;
        if (!view || view->viewport() != viewport)
            continue;
        // The cell edited is the current one, or the one the editor covers.
        for (const QModelIndex &cell : {view->currentIndex(), view->indexAt(widget->geometry().center())}) {
            if (cell.isValid() && view->indexWidget(cell) == widget)
                return true;
        }
        return false;
    }
    return false;
}

} // namespace


TGUI_BaseFormDlg::TGUI_BaseFormDlg(const TDialogEnvironment &env, QWidget *owner)
    : QDialog(nullptr), m_env(env), m_owner(owner) {
    setModal(false);
    CurrentRowRule::InstallEverywhere();
}

TGUI_BaseFormDlg::~TGUI_BaseFormDlg() {
    FormDestroy();
}

void TGUI_BaseFormDlg::SetPlacement(int32_t placementId, int defaultWidth, int defaultHeight) {
    m_placementId = placementId;
    m_defaultWidth = defaultWidth;
    m_defaultHeight = defaultHeight;
}

void TGUI_BaseFormDlg::FormCreate() {
    if (m_created)
        return;
    m_created = true;
    SetUpWindow();
    ApplyLanguageTags();
    if (m_env.FormSetup)
        m_env.FormSetup->RegisterForm(this);
    CenterOnOwner();
    if (m_env.FormSetup && m_placementId > 0)
        m_env.FormSetup->RestoreFormPositionSized(*this, m_placementId, m_defaultHeight, m_defaultWidth);
}

void TGUI_BaseFormDlg::SetUpWindow() {
    // White forms.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    // Enter presses only a button the form made its default, not the first
    // button of the form.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (!button->isDefault())
            button->setAutoDefault(false);
    }

    const bool fixed = m_border != bsSizeable;
    if (m_style == fsMDIChild && m_env.MdiArea) {
        // A sub-window of our own: the area's own ones free themselves on
        // closing, and the controller frees its form.
        const QSize designedSize = size();
        auto *subWindow = new QMdiSubWindow;
        subWindow->setObjectName(objectName() + QStringLiteral("Window"));
        subWindow->setWidget(this);
        if (m_border == bsNone)
            subWindow->setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
        else if (fixed)
            subWindow->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        m_env.MdiArea->addSubWindow(subWindow);
        m_subWindow = subWindow;
        // The size the form gave itself is the size of its window, as for a
        // free-standing form.
        m_subWindow->resize(designedSize);
    } else {
        if (m_style == fsStayOnTop)
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (m_border == bsNone)
            setWindowFlag(Qt::FramelessWindowHint, true);
        else if (!fixed)
            setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    }

    // Key preview: the form sees every key of its controls first.
    WatchKeys(this);
}

void TGUI_BaseFormDlg::WatchKeys(QWidget *widget) {
    // Every table and tree of the form keeps to the current-row rule.
    const auto watch = [this](QWidget *control) {
        control->installEventFilter(this);
        if (auto *view = qobject_cast<QAbstractItemView *>(control); view && OnForm(view, this))
            CurrentRowRule::Install(view);
    };
    watch(widget);
    for (QWidget *child : widget->findChildren<QWidget *>())
        watch(child);
}

void TGUI_BaseFormDlg::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    SetModalState(false);
    // A window the user closed was saved then; one still on screen (freed at
    // shut-down) is saved now.
    QWidget *window = FormWindow();
    if (m_env.FormSetup && m_placementId > 0 && window && window->isVisible())
        m_env.FormSetup->SaveFormPosition(*this, m_placementId);
    if (m_env.FormSetup)
        m_env.FormSetup->UnregisterForm(this);
}

bool TGUI_BaseFormDlg::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (key == Qt::Key_Escape) {
        // The search box's own handler empties it; the form closes on the
        // next Escape.
        if (const TButtonEdit *search = FindFocusedButtonEdit(QStringLiteral("edtTools"))) {
            if (!search->text().isEmpty())
                return false;
        }
        CloseForm();
        return true;
    }
    if (key == Qt::Key_F1) {
        ShowFormHelp(*this, m_style == fsStayOnTop ? hmStayOnTop : hmChildWindow);
        return true;
    }
    return false;
}

bool TGUI_BaseFormDlg::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && InCellEditor(watched))
            break;
        if (OnForm(watched, this) && FormKeyDown(key->key(), key->modifiers()))
            return true;
        break;
    }
    case QEvent::ChildPolished:
        // Controls added after creation are watched too.
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            WatchKeys(child);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape is the key preview's business (FormKeyDown); the dialog's own
// handling would close the form also where FormKeyDown keeps it open.
void TGUI_BaseFormDlg::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TGUI_BaseFormDlg::closeEvent(QCloseEvent *event) {
    if (m_closeQuery && !m_closeQuery()) {
        event->ignore();
        return;
    }
    setResult(QDialog::Rejected);
    event->accept();
    FormClosed();
}

void TGUI_BaseFormDlg::done(int result) {
    QDialog::done(result);
    FormClosed();
}

void TGUI_BaseFormDlg::showEvent(QShowEvent *event) {
    m_closeHandled = false;
    QDialog::showEvent(event);
}

// The form went off screen: its position is saved, its sub-window goes with
// it, and the main window learns which dialog was closed.
void TGUI_BaseFormDlg::FormClosed() {
    if (m_closeHandled)
        return;
    m_closeHandled = true;
    if (m_env.FormSetup && m_placementId > 0)
        m_env.FormSetup->SaveFormPosition(*this, m_placementId);
    if (m_subWindow && m_subWindow->isVisible())
        m_subWindow->hide();
    if (m_dialogId != 0)
        PostMainWindowMessage(m_env.MessageReceiver, MainWindowMessage::DialogClosed, m_dialogId);
    AfterFormClosed();
}

// ---- Captions ---------------------------------------------------------------

void TGUI_BaseFormDlg::UpdateCaption() {
    if (m_captionArgCount < 0)
        return;
    const QString text = GetText(m_captionTextId);
    if (m_captionArgCount == 0) {
        setWindowTitle(text);
        return;
    }
    setWindowTitle(FormatCaption(text, m_captionArgs));
}

void TGUI_BaseFormDlg::SetCaptionText(const QString &text, int32_t helpIndex) {
    m_captionArgCount = -1;
    m_captionTextId = -1;
    m_helpIndex = helpIndex;
    setWindowTitle(text);
}

void TGUI_BaseFormDlg::SetCaptionArgs(int32_t textId, const QStringList &arguments, int32_t helpIndex) {
    m_captionArgCount = int32_t(arguments.size());
    m_captionArgs = arguments;
    m_captionTextId = textId;
    m_helpIndex = helpIndex;
    UpdateCaption();
}

void TGUI_BaseFormDlg::SetCaptionKey(int32_t textId, int32_t helpIndex) {
    SetCaptionArgs(textId, {}, helpIndex);
}

void TGUI_BaseFormDlg::SetCaptionFormat1(int32_t textId, const QString &arg1, int32_t helpIndex) {
    SetCaptionArgs(textId, {arg1}, helpIndex);
}

void TGUI_BaseFormDlg::SetCaptionFormat2(int32_t textId, const QString &arg1, const QString &arg2,
                                         int32_t helpIndex) {
    SetCaptionArgs(textId, {arg1, arg2}, helpIndex);
}

void TGUI_BaseFormDlg::SetCaptionFormat3(int32_t textId, const QString &arg1, const QString &arg2,
                                         const QString &arg3, int32_t helpIndex) {
    SetCaptionArgs(textId, {arg1, arg2, arg3}, helpIndex);
}

// ---- The window -------------------------------------------------------------

QWidget *TGUI_BaseFormDlg::FormWindow() const {
    if (m_subWindow)
        return m_subWindow.data();
    return const_cast<TGUI_BaseFormDlg *>(this);
}

QMdiSubWindow *TGUI_BaseFormDlg::SubWindow() const {
    return qobject_cast<QMdiSubWindow *>(m_subWindow.data());
}

void TGUI_BaseFormDlg::ShowForm() {
    show();
    if (m_subWindow) {
        m_subWindow->show();
        if (m_env.MdiArea)
            m_env.MdiArea->setActiveSubWindow(SubWindow());
    }
    FormWindow()->raise();
    FormWindow()->activateWindow();
}

void TGUI_BaseFormDlg::CloseForm() {
    FormWindow()->close();
}

void TGUI_BaseFormDlg::Disable() {
    FormWindow()->setEnabled(false);
}

void TGUI_BaseFormDlg::EnableAndBringToFront() {
    FormWindow()->setEnabled(true);
    ShowForm();
}

TButtonEdit *TGUI_BaseFormDlg::FindFocusedButtonEdit(const QString &namePart) const {
    auto *edit = qobject_cast<TButtonEdit *>(focusWidget());
    if (edit && isAncestorOf(edit) && edit->objectName().contains(namePart))
        return edit;
    return nullptr;
}

void TGUI_BaseFormDlg::CenterOnOwner() {
    SetModalState(false);
    QWidget *main = m_env.MainWindow;
    if (m_style != fsStayOnTop || !m_defaultPosition || m_border != bsDialog || !main)
        return;

    QWidget *owner = m_owner.data();
    if (auto *ownerForm = qobject_cast<TGUI_BaseFormDlg *>(owner))
        owner = ownerForm->FormWindow();

    QPoint origin = main->pos();
    QSize reference = main->size();
    if (owner && !owner->isMaximized()) {
        // A child window's position counts from the main window; a
        // free-standing owner's is a screen position of its own.
        origin = owner->isWindow() ? owner->pos() : origin + owner->pos();
        reference = owner->size();
    }
    // Integer division truncates toward zero, also for a form larger than
    // its reference.
    const int top = origin.y() + (reference.height() - height()) / 2;
    const int left = origin.x() + (reference.width() - width()) / 2;
    move(left, top);
    // An owner partly off the screen would take the dialog with it.
    MoveOntoScreen(this);
    SetModalState(true);
}

void TGUI_BaseFormDlg::SetModalState(bool modal) {
    if (m_env.MainWindow)
        m_env.MainWindow->setEnabled(!modal);
}

QString TGUI_BaseFormDlg::GetText(int textId) const {
    return m_env.FormSetup ? m_env.FormSetup->GetText(textId) : TCore_LanguageManager::IdText(textId);
}

// ---- The race view -----------------------------------------------------------

TQOR_Event *TRaceView::LoadedEvent() const {
    TQOR_Event *event = CurrentEvent ? CurrentEvent() : nullptr;
    return event && event->GetKey() != 0 ? event : nullptr;
}

uint32_t TRaceView::LoadedEventKey() const {
    const TQOR_Event *event = LoadedEvent();
    return event ? event->GetKey() : 0;
}

uint32_t TRaceView::ActiveTransponderSetKey() const {
    const TQOR_TransponderSet *set = GetActiveTransponderSet();
    return set ? set->GetKey() : 0;
}

// ---- Free routines ----------------------------------------------------------

void ShowFormHelp(const TGUI_BaseFormDlg &form, int mode) {
    if (const auto &showHelp = form.Environment().ShowHelp)
        showHelp(form.HelpIndex(), mode, true);
}

void FreeForm(TGUI_BaseFormDlg *form) {
    if (!form)
        return;
    form->FormDestroy();
    // The sub-window frees the form with it.
    delete form->FormWindow();
}

QColor ColorOfValue(int32_t value) {
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int32_t ValueOfColor(const QColor &color) {
    return color.red() + color.green() * 256 + color.blue() * 65536;
}

void SetEditorBackground(QWidget *editor, const QColor &colour) {
    if (!editor)
        return;
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    editor->setPalette(palette);
}
