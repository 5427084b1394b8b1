#pragma once
// The application object: the program configuration, the second phase of the
// start-up (database, master data, client interfaces, update threads), the
// audit lines of start and shut-down, and the one place through which the
// menus and other dialogs open top-level dialogs.
//
// It keeps at most one open controller per controller class: asking for an
// open one again brings it to the front. When the user closes a dialog, its
// form posts MainWindowMessage::DialogClosed with the controller's dialog id;
// the main window hands the id to CloseDialog, which frees the controller.
// The race manager closes every race dialog at once (CloseDialogGroup).
//
// It also refreshes the memory panel of the status bar twice a second.
//
// Main thread only.

#include "app/AppConfig.h"
#include "core/BaseForm.h"
#include "platform/EventBus.h"
#include "core/ImageLibrary.h"
#include "core/LanguageList.h"
#include "gui/reports/PrintEnvironment.h"
#include "reports/PrinterList.h"
#include "reports/PrinterSystem.h"

#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class QEvent;
class QObject;
class QTimer;
class ICore_Splash;
class TApp_ImportHost;
class TCore;
class TMainMessageDispatcher;
struct TSoftwareUpdateSources;
class IRace_HeatReportPrinter;
struct TRaceDialogContext;
struct TExchangeContext;
class TFlow_EventAdministration;
class TFlow_Handle;
class TQOR_Host;
class TQOR_Rule;
class TQOR_Section;
class TQOR_Track;
class TQOR_TransponderSet;
struct TTableLineColors;

// What the application object needs of the main window. Every member may be
// left unset; it then does without.
struct TApp_Host {
    // The folder every data path is relative to; empty: the executable's.
    QString ProgramFolder;
    // Makes the printer system the program prints through; unset: the
    // system's printers (CUPS).
    std::function<std::unique_ptr<IPrinterSystem>()> PrinterSystem;
    // Writes a status bar panel (the memory panel is 10).
    std::function<void(int panel, const QString &text)> SetStatusPanel;
    // Closes the main window the normal way (with its close question).
    std::function<void()> CloseMainWindow;
    // Sets the main window's restart flag and asks it to close: the program
    // starts again once it has shut down (after a software update).
    std::function<void()> RequestRestart;
    // The main window's bounds and state, saved to config.ini at shut-down.
    std::function<TApp_WindowPlacement()> MainWindowPlacement;
    // Places the main window as config.ini says.
    std::function<void(const TApp_WindowPlacement &placement)> PlaceMainWindow;
    // The main window, its MDI area and the receiver of the main-window
    // messages, for the dialogs.
    QWidget *MainWindow = nullptr;
    QMdiArea *MdiArea = nullptr;
    QObject *MessageReceiver = nullptr;
    // The about and release history windows: each shown and waited for
    // until the user closes it.
    std::function<void()> ShowAbout;
    std::function<void()> ShowReleaseHistory;
    // Asks whether to close the loaded event; true to go on.
    std::function<bool()> ConfirmCloseEvent;
    // The main window's message dispatch, whose handler slots the race
    // windows fill while they are open.
    TMainMessageDispatcher *Messages = nullptr;
};

class TApp : public TObservable {
    friend class TApp_ImportHost;

public:
    // The memory panel is refreshed this often.
    static constexpr int MemoryPanelIntervalMs = 500;
    static constexpr int MemoryPanel = 10;

    // Creates the lists and the memory timer, the configuration (loading
    // the language and printer lists), then LoadConfig.
    TApp(ICore_Splash *splash, TApp_Host host);
    // Frees the open controllers first.
    ~TApp() override;
    TApp(const TApp &) = delete;
    TApp &operator=(const TApp &) = delete;

    // The application object of the program, while it exists.
    static TApp *Instance();

    // Loads Config/config.ini and places the main window by it.
    void LoadConfig();
    // The second start phase over the started core; false when it failed
    // (the database did not open), and the program ends. From its beginning
    // the settings files of the application and of the core (config.ini,
    // Printers.ini, parameter.ini, RaceConfig.ini, RegForm.ini) report a
    // save that fails through the core's services.
    bool Start(TCore &core);
    bool StartServices();
    // What the start put off until the main window shows: the quick check
    // of the database files, then the persons and their registrations.
    // False when the files are damaged: the start-up's error message is
    // shown, nothing is loaded, and the program is to end. A database error
    // while loading is posted as an error system message and logged; the
    // persons stay pending then, and their first use tries again.
    bool FinishStart();
    bool StartFailed() const { return m_startFailed; }
    // Unless the start failed: saves config.ini and writes the audit line
    // "QOR shutdown".
    void SaveAndLogShutdown();

    // ---- open dialogs
    using TControllerFactory = std::function<std::unique_ptr<TFlow_Handle>()>;
    // The open controller of that class brought to the front, or a new one
    // from the factory, shown when show is set and kept.
    TFlow_Handle *OpenDialog(const std::type_info &controllerClass, const TControllerFactory &create, bool show);
    // The same for a controller class built from the dialog environment.
    template <class T>
    T *OpenDialog(bool show = true) {
        return static_cast<T *>(OpenDialog(
            typeid(T), [this] { return std::make_unique<T>(DialogEnvironment()); }, show));
    }
    // The first open controller of exactly that class, or none.
    TFlow_Handle *FindDialog(const std::type_info &controllerClass) const;
    // Frees the first open controller with that dialog id; nothing when none
    // has it.
    void CloseDialog(int32_t dialogId);
    // Frees every open controller of the dialog group, the last opened first.
    void CloseDialogGroup(int32_t group);
    void FreeControllers();
    // True while a race window is open.
    bool IsRaceWindowOpen() const;
    // Hands the event to every open controller, in opening order.
    void ForwardMessage(QObject *receiver, QEvent *event, bool &handled);
    int OpenDialogCount() const { return int(m_controllers.size()); }
    TFlow_Handle *OpenDialogAt(int index) const { return m_controllers.at(size_t(index)).get(); }

    // The dialogs' context: the main window's MDI area and message receiver,
    // the program folder, the configuration's table colours and language
    // choice, the language list; once the core has started (Start) also its
    // form setup, event bus, engine, languages, settings file and help.
    const TDialogEnvironment &DialogEnvironment() const { return m_dialogs; }

    // Status bar panel 10: " Memory : <resident size> KB".
    void UpdateMemoryPanel();
    // Writes a panel of the main window's status bar (nothing without one).
    void ShowStatusPanel(int panel, const QString &text);
    // A configured printer that the system no longer lists: its entry goes
    // from the printer list and Printers.ini, and a warning shows for 5 s.
    void ReportMissingPrinter(const TApp_Printer *entry);

    // The window commands of the main window's command message: the race
    // window of code 3, 16, 23 or 89, and with register the code is kept.
    void HandleWindowCommand(int32_t code, bool registerCode);
    // Closes the dialog of the code and forgets the code.
    void UnregisterWindowCommand(int32_t code);
    const std::vector<int32_t> &WindowCommands() const { return m_windowCommands; }

    // ---- keyed openers
    void OpenSection(uint32_t sectionKey);
    // The rule of that key in the rule administration; an unknown key
    // leaves it on its first page.
    void OpenRule(uint32_t ruleKey);
    void OpenEvent(uint32_t eventKey);
    // The organiser of that key, or its track of that key (0: the
    // organiser), selected in the organiser and track administration.
    void OpenTrackAdministration(uint32_t hostKey, uint32_t trackKey);
    void OpenTransponderSet(uint32_t setKey);
    // Page 0 general settings, 1 the decoder.
    void OpenInterfaces(int page);

    // ---- the menu's entry points
    void Close();
    void ShowRaceWizard();
    void ShowLoadRace();
    void CloseEvent();
    void ShowRemoveRace();
    void ShowQualyRace();
    void ShowFinalRace();
    void ShowOnlineRace();
    void ShowTransponderAdministration();
    void ShowEventSections();
    void ShowParticipants();
    void ShowQualyHeatClassification();
    void ShowFinalHeatClassification();
    void ShowDataImport();
    // An import or export run is under way (its dialog alone is usable; the
    // program must not be closed until it ends).
    bool ExchangeRunBusy() const;
    void ShowDataExport();
    void ShowInterfaces();
    void ShowConfiguration();
    void ShowMeasurement();
    void ShowLanguage();
    void ShowLanguageEditor();
    void ShowReportEditor();
    void ShowStyleSheetEditor();
    void ShowTemplateEditor();
    void ShowUserAdministration();
    void ShowSectionAdministration();
    void ShowTrackAdministration();
    void ShowClubAdministration();
    void ShowEventAdministration();
    // Opens (or brings up) the event administration with its save hooks.
    TFlow_EventAdministration *OpenEventAdministration();
    void ShowRuleAdministration();
    void ToggleTxLogFile();
    void RemoveTemporaryTransponders();
    void OpenEventOverview();
    void ShowSoftwareUpdate();
    void ShowHelp();
    void ShowErrorLog();
    void RebuildReports();
    void ShowReleaseHistory();
    void ShowAbout();
    // Entry points of menu entries this program does not offer: they return
    // at once.
    void ShowPracticeRace() {}
    void ShowTrainingRace() {}
    void ShowNetworkMonitor() {}
    void ShowDatabaseMonitor() {}
    void NoOpCommand() {}

    // ---- the configuration
    TApp_Config &Config() { return *m_config; }
    const TApp_Config &Config() const { return *m_config; }
    TApp_LanguageList &Languages() { return *m_languages; }
    TApp_PrinterList &Printers() { return *m_printers; }
    // The installed printers (CUPS; tests may put their own in place).
    IPrinterSystem &PrinterSystem() { return *m_printerSystem; }
    // What the print dialogs, the preview and the batch printers use.
    TPrintEnvironment PrintEnvironment();
    // The print dialog without a report: the printers and the default copy
    // count.
    void ShowPrintSettings(QWidget *owner);
    // The report logo picture of the configuration.
    const TImageFile &Logo() const { return *m_logo; }
    TCore *Core() const { return m_core; }
    // The configuration's alternating row colours of tables.
    TTableLineColors TableLineColors() const;
    QTimer *MemoryTimer() const { return m_memoryTimer.get(); }

private:
    void StepSplash();
    // Writes config.ini with the main window's placement; false when it
    // could not be written (the file on disk is then as it was).
    bool SaveConfig();
    // The pictures of the shared image list by index for the dialogs' trees;
    // empty without a core.
    std::function<QIcon(int)> ImageIcons() const;
    // What the race operation dialogs need of the program.
    TRaceDialogContext RaceDialogContext();
    TExchangeContext ExchangeContext();
    // What the software update wizard works with: the update settings, the
    // core's FTP manager, the download progress slot of the main window, the
    // language list and the restart of the program.
    TSoftwareUpdateSources SoftwareUpdateSources();
    // The open race dialog of that class brought to the front, or a new one
    // over the race dialog context; none without a started core.
    template <class T>
    T *OpenRaceDialog();

    TApp_Host m_host;
    QString m_programFolder;
    ICore_Splash *m_splash;
    TCore *m_core = nullptr;
    std::vector<std::unique_ptr<TFlow_Handle>> m_controllers;
    std::vector<int32_t> m_windowCommands;
    std::unique_ptr<QTimer> m_memoryTimer;
    std::unique_ptr<TApp_LanguageList> m_languages;
    std::unique_ptr<TApp_PrinterList> m_printers;
    std::unique_ptr<IPrinterSystem> m_printerSystem;
    std::unique_ptr<TImageFile> m_logo;
    std::unique_ptr<TApp_Config> m_config;
    std::unique_ptr<TApp_ImportHost> m_importHost;
    TDialogEnvironment m_dialogs;
    // Shows the heat reports the race windows print or preview.
    std::unique_ptr<IRace_HeatReportPrinter> m_heatReports;
    // Set until the second start phase succeeded: no shut-down save then.
    bool m_startFailed = true;
};
