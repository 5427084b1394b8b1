#pragma once
// The base of every dialog form, and the control kinds the dialog framework
// knows.
//
// Every dialog is a pair: a form class TGUI_<Name>Dlg derived from
// TGUI_BaseFormDlg that builds its controls in code and holds no logic, and a
// controller TFlow_<Name> (core/Flow.h) that creates the form, loads data into
// it, wires its events and writes the data back. Each control's objectName is
// its design name (btnSave, cbEventType) and its user-interface text id is
// the dynamic property "textId" (SetTextId); the form setup
// (core/FormSetup.h) puts the texts of the current language on the controls
// when the form is registered and again after every language change.
//
// A form is written like this:
//
//   class TGUI_ClubDlg : public TGUI_BaseFormDlg {
//   public:
//       explicit TGUI_ClubDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
//           lblName = new QLabel(this);  lblName->setObjectName("lblName");
//           SetTextId(lblName, TextId(0x1234));
//           ...                          // more controls and the layout
//           SetPlacement(DialogIds::ClubAdministration, 864, 558);
//           FormCreate();                // always last
//       }
//       QLabel *lblName;
//   };
//
// Design settings (SetFormStyle, SetBorder, SetDefaultPosition,
// SetPlacement) are made before FormCreate, which acts on them.
//
// Main thread only.

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/Language.h"

#include <QColor>
#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QAbstractItemView;
class QComboBox;
class QEvent;
class QMdiArea;
class QMdiSubWindow;
class TApp_LanguageList;
class TCore_EventHandle;
class TCore_HelpManager;
class TCore_MasterData;
class TCore_Parameter;
class TCore_RaceConfig;
class TNexus_ServerEngine;
class TQOR_Event;
class TQOR_Section;
class TQOR_TransponderSet;

// ---- Control kinds ----------------------------------------------------------
//
// The one place where the kinds of control that the framework treats alike
// are mapped onto Qt classes. The form setup puts texts on them by kind and
// the controllers hook the edit controls by kind (core/Flow.h).
//
// kind          Qt class                        text of "textId" goes to
// ------------  ------------------------------  ---------------------------------
// ToolBar       QToolBar                        the tool tip of each of its
//                                               actions: the text of the
//                                               action's own textId, "&" removed
// Menu          QMenu                           title
// Action        QAction (menu item, tool-bar    text
//               button, action)
// GroupBox      QGroupBox (also radio groups:   title
//               their radio buttons carry the
//               item texts)
// Label         QLabel (labels, panels, link    text
//               labels)
// Memo          QPlainTextEdit, QTextEdit       plain text
// RadioButton   QRadioButton                    text
// CheckBox      QCheckBox                       text
// PushButton    QPushButton                     text; a button that already has
//                                               a tool tip shows no text and
//                                               gets the text as tool tip
// ToolButton    QToolButton (not checkable,     tool tip, "&" removed
//               without menu)
// ComboBox      QComboBox (plain and image      each item with an item text id
//               combo boxes)                    (SetItemTextId) gets that text
// GridView      QTableView, QTreeView           the header of each column with a
//                                               column text id (SetColumnTextIds);
//                                               the no-data text whatever its id
// CheckListBox  QListWidget                     (nothing; takes the grid font)
// ButtonEdit    TButtonEdit                     (nothing)
// MaskEdit      QLineEdit with an input mask    (nothing)
// TextEdit      QLineEdit                       (nothing)
// DateEdit      QDateEdit, QDateTimeEdit        (nothing)
// TimeEdit      QTimeEdit                       (nothing)
// SpinEdit      QSpinBox, QDoubleSpinBox        (nothing)
//
// A page of a QTabWidget (a tab sheet) with a textId gets it as its tab text,
// besides the treatment of its own kind.
enum class TControlKind {
    None,
    ToolBar,
    Menu,
    Action,
    GroupBox,
    Label,
    Memo,
    RadioButton,
    CheckBox,
    PushButton,
    ToolButton,
    ComboBox,
    GridView,
    CheckListBox,
    ButtonEdit,
    MaskEdit,
    TextEdit,
    DateEdit,
    TimeEdit,
    SpinEdit,
};

TControlKind ControlKindOf(const QObject *object);
// True for a page of a QTabWidget.
bool IsTabSheet(const QObject *object);

// ---- Text ids of controls ---------------------------------------------------

// The dynamic property that holds a control's text id.
inline constexpr const char *TextIdProperty = "textId";
// The item data role of a combo box item's text id.
inline constexpr int ItemTextIdRole = Qt::UserRole + 0x100;

void SetTextId(QObject *object, int textId);

// Names a new control (its objectName, by which tests and placements find it)
// and, when given, its text id; returns the control.
template <class T>
T *Named(T *control, const char *name, int textId = 0) {
    control->setObjectName(QString::fromLatin1(name));
    if (textId)
        SetTextId(control, textId);
    return control;
}
// The control's text id; 0 when it has none.
int TextIdOf(const QObject *object);
// Text ids of a combo box's items.
void SetItemTextId(QComboBox *box, int index, int textId);
int ItemTextId(const QComboBox *box, int index);
// Text ids of a grid's columns, by logical column from 0; 0 for a column
// without text. Kept on the view ("columnTextIds"), so they also hold for a
// model set later.
void SetColumnTextIds(QAbstractItemView *view, const QList<int> &textIds);
int ColumnTextId(const QAbstractItemView *view, int column);
// True for what the user does with keys, mouse, wheel and drag and drop. An
// event filter on a view that acts on these only may ignore every other
// event before it touches the view: while a view is being destroyed its
// children still send events (hide, child removed) through the filter, and a
// call into the half-destroyed view is undefined.
bool IsUserInputEvent(const QEvent *event);

// A caption format filled with its arguments: each "%s" takes the next
// argument (empty when none is left), "%%" gives "%", anything else stays as
// written. Arguments are inserted as they are and never read as a format.
QString FormatCaption(const QString &format, const QStringList &arguments);

// ---- The button edit --------------------------------------------------------

// An edit box with buttons inside its right end (the search boxes of the list
// pages, file and colour choosers).
class TButtonEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TButtonEdit(QWidget *parent = nullptr);

    // Adds a button at the right end; connect to the action's triggered.
    QAction *AddButton(const QIcon &icon);
    // With ClearOnEscape (the search boxes), Escape empties a box that holds
    // text and goes no further; in an empty box it goes on to the form.
    void SetClearOnEscape(bool clear) { m_clearOnEscape = clear; }
    bool ClearOnEscape() const { return m_clearOnEscape; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_clearOnEscape = false;
};

// ---- What dialogs need of the rest of the program ---------------------------

// The alternating row colours of the grids (the configuration's table
// colours).
struct TTableLineColors {
    QColor Line1 = Qt::white;
    QColor Line2 = Qt::white;
};
using TTableLineColorsProvider = std::function<TTableLineColors()>;

// The colour values of the settings files keep red in the lowest byte.
QColor ColorOfValue(int32_t value);
int32_t ValueOfColor(const QColor &color);

// The background of an editor: required fields, failed checks, colour
// settings. Combo boxes and date edits draw theirs from the button colour,
// which follows too. Nothing for none.
void SetEditorBackground(QWidget *editor, const QColor &colour);

// What the dialogs see of the race engine: the loaded event, the active
// section, whether a heat is running, and the active transponder set. The
// application object fills it from the core's race and transponder managers;
// tests fake what they need. Every member may be unset, and each accessor
// then answers as without a race engine: no event, no section, no heat, no
// set. The objects are the engine's and the master data's: borrowed, valid
// until the engine changes them.
//
// The placeholder drivers of the running heat (drivers the engine made for a
// transponder that no registration held) are the placeholders of the active
// section's current group: ActiveSection()->GetCurrentGroup() and there
// TQOR_Group::GetPlaceholders.
struct TRaceView {
    // The race engine's current event object (never none while there is a
    // race engine; an event is loaded while its key is not 0).
    std::function<TQOR_Event *()> CurrentEvent;
    // The section whose heats run; none while none is active.
    std::function<TQOR_Section *()> ActiveSection;
    // True while a heat is under way or over but not yet closed.
    std::function<bool()> HeatRunning;
    // The transponder manager's active club transponder set, and setting it.
    std::function<TQOR_TransponderSet *()> ActiveTransponderSet;
    std::function<void(TQOR_TransponderSet *set)> SetActiveTransponderSet;
    // Puts the sections of the loaded event in their order again, after a
    // section's name changed.
    std::function<void()> SortSections;
    // The loaded event's section of that section key (with the track
    // records it counts), or none.
    std::function<TQOR_Section *(uint32_t sectionKey)> EventSection;

    // The loaded event; none when no event is loaded.
    TQOR_Event *LoadedEvent() const;
    // Its key; 0 when no event is loaded.
    uint32_t LoadedEventKey() const;
    TQOR_Section *GetActiveSection() const { return ActiveSection ? ActiveSection() : nullptr; }
    // The loaded event's section of that key; none while no event is
    // loaded.
    TQOR_Section *FindEventSection(uint32_t sectionKey) const {
        return EventSection && LoadedEvent() ? EventSection(sectionKey) : nullptr;
    }
    bool IsHeatRunning() const { return HeatRunning && HeatRunning(); }
    void SortEventSections() const {
        if (SortSections)
            SortSections();
    }
    TQOR_TransponderSet *GetActiveTransponderSet() const {
        return ActiveTransponderSet ? ActiveTransponderSet() : nullptr;
    }
    // The active set's key; 0 without one.
    uint32_t ActiveTransponderSetKey() const;
};

// The dialogs' one context: given to every form and controller, so that
// opening a dialog takes nothing but its class (TApp::OpenDialog<T>()). The
// application object fills it once when the core has started; a controller
// takes from it what it needs. Every member may be unset: a dialog then does
// without that service. It holds only what lies in this folder or below.
struct TDialogEnvironment {
    // Language texts, fonts and window positions.
    TCore_FormSetup *FormSetup = nullptr;
    // The event bus the listening controllers register with.
    TCore_EventHandle *EventBus = nullptr;
    // The main window: its position is where stay-on-top dialogs are centred
    // from, and it is disabled while such a dialog is open.
    QWidget *MainWindow = nullptr;
    // Where child windows open; without it they are free-standing windows.
    QMdiArea *MdiArea = nullptr;
    // Receives the main-window messages (core/MainWindowEvents.h), as a rule
    // the main window.
    QObject *MessageReceiver = nullptr;
    // Opens the help for a help index in a mode (1 child window, 3 stay on
    // top), with or without the fall-back to the entry of index 0, and
    // returns when it was closed; false when there was no entry. Filled with
    // ShowContextHelp of core/Help.h.
    std::function<bool(int32_t helpIndex, int mode, bool fallBackToIndexZero)> ShowHelp;

    // The folder every data path is relative to, ending with a separator
    // (grid layouts, language files, help pages). Empty: the dialogs keep
    // no files.
    QString ProgramFolder;
    // The database engine the dialogs read and store through.
    TNexus_ServerEngine *Engine = nullptr;
    // The configuration's table line colours, asked whenever a row is
    // painted, so that a changed configuration shows at once.
    TTableLineColorsProvider TableLineColors;
    // The table line colours now; white without a provider.
    TTableLineColors LineColors() const { return TableLineColors ? TableLineColors() : TTableLineColors(); }
    // The program's language list and its user-interface and report
    // languages.
    TApp_LanguageList *Languages = nullptr;
    TCore_Language *GuiLanguage = nullptr;
    TCore_Language *ReportLanguage = nullptr;
    // The languages chosen in the configuration, and storing a new choice
    // there (the configuration is saved at once).
    std::function<TLanguageChoice()> ReadLanguageChoice;
    std::function<void(const TLanguageChoice &choice)> StoreLanguageChoice;
    // The settings file.
    TCore_Parameter *Parameter = nullptr;
    // The master data in memory: the records the administration dialogs
    // and the choosers show and edit.
    TCore_MasterData *MasterData = nullptr;
    // The race engine as the dialogs see it.
    TRaceView Race;
    // The race configuration (Config/Race/RaceConfig.ini), whose defaults
    // new entries take.
    TCore_RaceConfig *RaceConfig = nullptr;
    // Brings the race data of the event up to the current data version,
    // storing the event's new version; false when a step failed (the event
    // then keeps the version of the last step done). Unset: every event
    // counts as up to date.
    std::function<bool(TQOR_Event &event)> UpdateEventData;
    // The index of the help pages.
    const TCore_HelpManager *HelpManager = nullptr;
    // The core's services, through which a file the dialogs cannot save (a
    // grid's layout) is reported; none: such a failure goes unreported.
    TCore_PlatformServicesSource Services;
};

// Modes of the help window.
enum THelpMode { hmChildWindow = 1, hmStayOnTop = 3 };

// Sets the screen cursor: 1 the hourglass, 0 the normal cursor, other values
// change nothing. Setting the same state twice changes nothing either.
void SetScreenCursorBusy(int flag);

// The hourglass for as long as it lives.
class TBusyCursor {
public:
    TBusyCursor() { SetScreenCursorBusy(1); }
    ~TBusyCursor() { SetScreenCursorBusy(0); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// ---- The form base ----------------------------------------------------------

class TGUI_BaseFormDlg : public QDialog, public ITextSource {
    Q_OBJECT
public:
    // fsMDIChild: a child window of the main window's MDI area (the
    // default); fsNormal: a free-standing window; fsStayOnTop: a free-
    // standing window above all others (choosers and small tools).
    enum TFormStyle { fsMDIChild, fsNormal, fsStayOnTop };
    // bsSizeable has a maximise button; bsSingle is a fixed single border,
    // whose size is never stored; bsDialog is the border of dialogs; bsNone
    // no border at all.
    enum TFormBorder { bsSizeable, bsSingle, bsDialog, bsNone };

    // The form is built without a Qt parent: child windows get theirs when
    // they join the MDI area, and free-standing ones must not be disabled
    // with the main window. `owner` is the form it was opened from; a
    // stay-on-top dialog is centred on it.
    explicit TGUI_BaseFormDlg(const TDialogEnvironment &env, QWidget *owner = nullptr);
    ~TGUI_BaseFormDlg() override;

    // ---- design settings (before FormCreate)
    void SetFormStyle(TFormStyle style) { m_style = style; }
    TFormStyle FormStyle() const { return m_style; }
    void SetBorder(TFormBorder border) { m_border = border; }
    TFormBorder Border() const { return m_border; }
    // Default position: the window system places the window (true); false
    // keeps the position the form gives itself.
    void SetDefaultPosition(bool on) { m_defaultPosition = on; }
    bool DefaultPosition() const { return m_defaultPosition; }
    bool HasMaximizeButton() const { return m_border == bsSizeable; }
    // The window position is restored from the section of this dialog id
    // when the form is created and saved when it is closed or destroyed.
    void SetPlacement(int32_t placementId, int defaultWidth = 900, int defaultHeight = 600);
    int32_t PlacementId() const { return m_placementId; }

    // The dialog id the form reports to the main window when the user closes
    // it (MainWindowMessage::DialogClosed); 0 reports nothing. Set by the
    // controller (TFlow_Handle::AttachForm).
    void SetDialogId(int32_t id) { m_dialogId = id; }
    int32_t DialogId() const { return m_dialogId; }

    // ---- creation and destruction
    // Called by every form at the end of its constructor, after its controls
    // exist: sets the window up by the design settings, ApplyLanguageTags,
    // registers with the form setup (which applies texts and fonts),
    // CenterOnOwner, then restores the window position.
    void FormCreate();
    // Enables the main window again, saves the position of a window still on
    // screen and unregisters from the form setup. Runs once; the destructor
    // calls it when nobody did before.
    void FormDestroy();
    // Asked before the form closes when the user closes it (its close
    // button, Escape, the window's close box, CloseForm): false keeps it
    // open. Unset: the form closes. Freeing a form asks nothing.
    using TCloseQuery = std::function<bool()>;
    void SetCloseQuery(TCloseQuery query) { m_closeQuery = std::move(query); }
    // The form's key preview; true when the key was handled:
    // Escape without modifiers closes the form, except while the focused
    // search box (edtTools) holds text; F1 without modifiers opens the help
    // of the form.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Forms that keep the text ids of their controls apart put them on the
    // controls here; the base does nothing. FormCreate calls it.
    virtual void ApplyLanguageTags() {}

    // ---- captions; the help index is always the last argument
    // Rebuilds the caption: a text id alone gives its text, with arguments
    // the text as a format with them; a plain caption stays as it is.
    virtual void UpdateCaption();
    void SetCaptionText(const QString &text, int32_t helpIndex);
    void SetCaptionKey(int32_t textId, int32_t helpIndex);
    void SetCaptionFormat1(int32_t textId, const QString &arg1, int32_t helpIndex);
    void SetCaptionFormat2(int32_t textId, const QString &arg1, const QString &arg2, int32_t helpIndex);
    void SetCaptionFormat3(int32_t textId, const QString &arg1, const QString &arg2, const QString &arg3,
                           int32_t helpIndex);
    int32_t HelpIndex() const { return m_helpIndex; }
    void SetHelpIndex(int32_t helpIndex) { m_helpIndex = helpIndex; }
    int32_t CaptionTextId() const { return m_captionTextId; }
    // -1 plain caption, 0 text id alone, 1 to 3 arguments.
    int32_t CaptionArgCount() const { return m_captionArgCount; }

    // ---- the window
    // The window that frames the form: its MDI sub-window, or the form.
    // Positions, sizes and the maximised state are those of this window.
    QWidget *FormWindow() const;
    QMdiSubWindow *SubWindow() const;
    // Shows the window and brings it to the front.
    void ShowForm();
    // Closes the window as the user would.
    void CloseForm();
    void Disable();
    void EnableAndBringToFront();
    void SetBusy(int flag) { SetScreenCursorBusy(flag); }
    void SetBusyCursor(int flag) { SetScreenCursorBusy(flag); }

    // The button edit whose name contains the text and that has the focus
    // within the form; nullptr when there is none.
    TButtonEdit *FindFocusedButtonEdit(const QString &namePart) const;

    // A stay-on-top dialog with default position and dialog border is
    // centred on its owner (on the main window when it has none or the owner
    // is maximised) and keeps the main window disabled until it is
    // destroyed; every other form enables the main window.
    void CenterOnOwner();
    // Disables the main window for true, enables it for false.
    void SetModalState(bool modal);

    // The user-interface text of an id (its "0x" form without a form setup).
    // The form is the text source of its message boxes and balloons.
    QString GetText(int textId) const override;
    QWidget *Owner() const { return m_owner; }
    const TDialogEnvironment &Environment() const { return m_env; }
    TCore_FormSetup *FormSetup() const { return m_env.FormSetup; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    // Called once each time the form goes off screen (closed or done), after
    // its position was saved and the main window was told.
    virtual void AfterFormClosed() {}

private:
    void SetUpWindow();
    void WatchKeys(QWidget *widget);
    void FormClosed();
    // A caption from a text id, used as a format where arguments are given.
    void SetCaptionArgs(int32_t textId, const QStringList &arguments, int32_t helpIndex);

    TDialogEnvironment m_env;
    TCloseQuery m_closeQuery;
    QPointer<QWidget> m_owner;
    // The frame window of a child form, kept as a plain widget: it is also
    // looked at while it is being destroyed, when it is no sub-window any more.
    QPointer<QWidget> m_subWindow;
    TFormStyle m_style = fsMDIChild;
    TFormBorder m_border = bsSizeable;
    bool m_defaultPosition = true;
    int32_t m_placementId = 0;
    int m_defaultWidth = 900;
    int m_defaultHeight = 600;
    int32_t m_dialogId = 0;
    bool m_created = false;
    bool m_destroyed = false;
    bool m_closeHandled = false;

    int32_t m_helpIndex = 0;
    int32_t m_captionTextId = -1;
    int32_t m_captionArgCount = -1;
    QStringList m_captionArgs;
};

// Opens the help of the form: the entry of its help index, else the entry of
// index 0; nothing when neither exists. Mode as THelpMode.
void ShowFormHelp(const TGUI_BaseFormDlg &form, int mode);

// Frees a form together with the MDI sub-window that frames it.
void FreeForm(TGUI_BaseFormDlg *form);

// A controller's hold on its form: frees the form (FreeForm) when the holder
// goes or gets another form, and lets go of a form that was freed elsewhere
// (when the MDI area goes first) instead of freeing it twice.
template <class Form>
class TOwnedForm {
public:
    TOwnedForm() = default;
    explicit TOwnedForm(Form *form) : m_form(form) {}
    ~TOwnedForm() { reset(); }
    TOwnedForm(const TOwnedForm &) = delete;
    TOwnedForm &operator=(const TOwnedForm &) = delete;

    void reset(Form *form = nullptr) {
        Form *old = m_form.data();
        m_form = form;
        if (old && old != form)
            FreeForm(old);
    }
    Form *get() const { return m_form.data(); }
    Form *operator->() const { return m_form.data(); }
    explicit operator bool() const { return !m_form.isNull(); }

private:
    QPointer<Form> m_form;
};
