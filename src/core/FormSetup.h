#pragma once
// The per-form settings service: language texts and fonts of every form,
// language refresh of every listening controller, and the window positions of
// the dialogs, plus the table of dialog ids.
//
// Every form registers when it is created (TGUI_BaseFormDlg::FormCreate) and
// gets its texts and fonts at once; every listening controller
// (TFlow_EventHandle) registers for its lifetime. When the user-interface
// language changes, every registered form gets its texts anew and every
// registered controller is asked to Refresh.
//
// Window positions live in Config/FormRegistration/RegForm.ini below the
// program folder, one section per dialog id (GetFormRegKey):
//
//   [UserAdministration]
//   State=0       0 normal, 1 maximised
//   Height=619    not for a maximised window, nor for a fixed single border
//   Width=1007
//   Top=10        not for a maximised window
//   Left=10
//
// The file is read once and written whole after every save. A missing file
// reads as empty; values that are not integers read as their defaults. A
// save that cannot be written leaves the file as it was and is reported
// through the services (SetServices): which file and why; the positions stay
// in memory and reach the file with the next save that succeeds.
//
// The form setup keeps references only: every form and controller must be
// gone before it is destroyed (the core frees the dialogs first).
//
// Main thread only.

#include "platform/EventBus.h"
#include "platform/SaveFailures.h"

#include <QFont>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QAbstractItemView;
class QMdiArea;
class QObject;
class QToolBar;
class QWidget;
class TCore_Language;
class TFlow_EventHandle;
class TGUI_BaseFormDlg;
class TIniFile;

// Groups of dialogs.
namespace DialogGroups {
// Heat classification, race windows, participants, sections, event overview.
constexpr int32_t RaceOperation = 1;
// Events, sections, rules, persons, clubs, tracks, transponders, race wizard,
// loading and removing events.
constexpr int32_t Administration = 2;
// Configuration, interfaces, race-control settings, import, export, message
// log, help, languages, language editor, report, template and style-sheet
// editors, software update.
constexpr int32_t SettingsAndTools = 3;
} // namespace DialogGroups

// The dialog ids of the dialogs of the program. A dialog's id names its
// section in RegForm.ini, is the parameter of its close message to the main
// window, and is the sender id of what it publishes on the event bus.
namespace DialogIds {
constexpr int32_t RaceWizard = 1;
constexpr int32_t QualyRace = 3;  // also the placement of every race window
constexpr int32_t TransponderAdministration = 4;
constexpr int32_t Participants = 5;
constexpr int32_t QualyHeatClassification = 6;
constexpr int32_t LoadRace = 7;  // placed under LoadEvent
constexpr int32_t DataImport = 8;
constexpr int32_t DataExport = 9;
constexpr int32_t PrintPreview = 10;
constexpr int32_t UserAdministration = 12;
constexpr int32_t RuleAdministration = 13;
constexpr int32_t SectionAdministration = 14;
constexpr int32_t FinalHeatClassification = 15;
constexpr int32_t FinalRace = 16;
constexpr int32_t TransponderLog = 17;
constexpr int32_t OnlineRace = 18;
constexpr int32_t TrackAdministration = 19;
constexpr int32_t ClubAdministration = 20;
constexpr int32_t RemoveRace = 21;
constexpr int32_t TrainingRace = 23;
constexpr int32_t Interfaces = 24;
constexpr int32_t Language = 27;
constexpr int32_t LoadEvent = 28;
constexpr int32_t LanguageEditor = 32;
constexpr int32_t FieldSelection = 33;
constexpr int32_t EventAdministration = 34;
constexpr int32_t Help = 35;
constexpr int32_t TemplateEditor = 39;
constexpr int32_t StyleSheetEditor = 40;
constexpr int32_t ReportEditor = 41;
constexpr int32_t FontEditor = 42;
constexpr int32_t Overview = 55;
constexpr int32_t LapListing = 56;
constexpr int32_t Sections = 63;
constexpr int32_t SoftwareUpdate = 64;
constexpr int32_t ErrorLog = 65;
constexpr int32_t Configuration = 73;
constexpr int32_t Measurement = 74;
constexpr int32_t FileViewer = 91;
constexpr int32_t CorrectionPanels = 92;
} // namespace DialogIds

// The fonts of the configuration: the form font ([Font]) and the grid font
// ([GridFont]). The application fills them from its configuration.
struct TFormFonts {
    QFont Form;
    QFont Grid;
};
// Asked at every application, so that a change of the configuration shows on
// the next language change or newly created form.
using TFormFontsProvider = std::function<TFormFonts()>;

class TCore_FormSetup {
public:
    // Attaches to the user-interface language, then Init. The language must
    // outlive the form setup. Without a font provider fonts stay as they are.
    TCore_FormSetup(const QString &programFolder, TCore_Language &language, TFormFontsProvider fonts = {});
    ~TCore_FormSetup();
    TCore_FormSetup(const TCore_FormSetup &) = delete;
    TCore_FormSetup &operator=(const TCore_FormSetup &) = delete;

    // Force free-standing off; creates Config/FormRegistration and
    // Config/GridRegistration (the grids' own layout files) with all missing
    // parents; reads RegForm.ini.
    void Init();

    // Appends the form, then ApplyLanguage and ApplyFonts on it.
    void RegisterForm(TGUI_BaseFormDlg *form);
    // Removes the form's last registration.
    void UnregisterForm(TGUI_BaseFormDlg *form);
    void RegisterController(TFlow_EventHandle *controller);
    void UnregisterController(TFlow_EventHandle *controller);
    int FormCount() const { return int(m_forms.size()); }
    int ControllerCount() const { return int(m_controllers.size()); }

    // ApplyLanguage and ApplyFonts on every registered form in order, then
    // Refresh of every registered controller in order; an exception of one
    // controller is swallowed and the next one is called. A form or
    // controller freed meanwhile is skipped.
    void ApplyLanguageToAll();
    // The language observer's callback.
    void LanguageChanged();

    // Puts the texts of the current language on the component and everything
    // it owns, by control kind (see core/BaseForm.h): a form first rebuilds
    // its caption; a component's own text id gives its caption (a widget's
    // window title); then every owned control gets its text.
    void ApplyLanguage(QObject *component);
    // Puts the text of its text id on one control, by its kind; for a grid,
    // the texts of its column headers. For controls given their text ids
    // after the form was registered (a grid's model set by its controller).
    void ApplyTextByKind(QObject *object);
    // The form font on the component; the grid font on every grid it owns
    // and on every check-list box whose font is not "Courier".
    void ApplyFonts(QWidget *component);
    // Each action of the tool bar with a text id gets its text, "&" removed,
    // as tool tip.
    void ApplyToolBarHints(QToolBar *bar);
    // The grid's text for "no data" (dynamic property "noDataText", which
    // the grids paint over an empty view).
    void SetGridNoDataText(QAbstractItemView *view);

    // Saves the window of the form under the dialog id's section and writes
    // the file. A maximised window stores State=1 only; a minimised one
    // State=0 only (its minimised size is no size to open with again); a
    // normal one State=0, its size unless its border is a fixed single
    // border, and its position. False when the file cannot be written, which
    // is reported (title "Form Setup").
    bool SaveFormPosition(TGUI_BaseFormDlg &form, int32_t dialogId);
    // Places the window by the section: position (default 10, 10); a form
    // with a maximise button also gets its size (default 900 × 600) and its
    // state (0 normal, 1 maximised, anything else no change); a form without
    // border its size; every other form keeps its own size.
    void RestoreFormPosition(TGUI_BaseFormDlg &form, int32_t dialogId);
    // As RestoreFormPosition with the dialog's own default size.
    void RestoreFormPositionSized(TGUI_BaseFormDlg &form, int32_t dialogId, int defaultHeight, int defaultWidth);

    // True when force free-standing is set or a window of the area is
    // maximised: the print dialogs then open free-standing.
    bool IsAnyChildMaximized(const QMdiArea *area) const;
    bool ForceFreeStanding() const { return m_forceFreeStanding; }
    void SetForceFreeStanding(bool on) { m_forceFreeStanding = on; }

    // The section of a dialog id; "RegKey" for an id not in the table.
    static QString GetFormRegKey(int32_t dialogId);
    static QString StripAmpersands(const QString &text);

    // The user-interface text of an id.
    QString GetText(int textId) const;
    QString PlacementFileName() const;
    // Where failed saves are reported; none until set.
    void SetServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }

private:
    QString m_programFolder;
    TCore_Language &m_language;
    TFormFontsProvider m_fonts;
    QList<TGUI_BaseFormDlg *> m_forms;
    QList<TFlow_EventHandle *> m_controllers;
    bool m_forceFreeStanding = false;
    std::unique_ptr<TIniFile> m_placement;
    TCore_PlatformServicesSource m_services;
    TObserver m_languageObserver;
};
