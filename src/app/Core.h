#pragma once
// The core object: the one object that owns every long-lived service of the
// program (languages, logs, settings, database engine, master data, race
// engine, decoders, client network, report engine, help, archive, backup,
// update and transfer managers).
//
// The main window creates it before the application object and runs Startup,
// which creates and loads everything in a fixed order behind the splash
// screen and refuses to start on a missing Database or Config folder, a
// second running instance, a database file that cannot be written or is
// damaged, missing database tables or a database update that failed. The application object
// then opens the database and starts the client interfaces (TApp::Start).
// Shutdown takes everything down again in a fixed order: it closes the
// main-thread port first, so that no worker waits on the main thread any
// more, then stops the threads, joined with a deadline, before the objects
// they use go, and the client interfaces stop before the database closes,
// so that no session thread queries a closed database.
//
// The main-thread port is made first and freed last: it outlives every
// worker. The race engine, the decoders and the client network get the
// shared services as TCore_PlatformServices.
//
// The core also answers the page header and footer requests of the hidden
// HTML viewer through which reports are printed.
//
// Main thread only.

#include "app/SystemInfo.h"
#include "network/LockList.h"
#include "platform/PlatformServices.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ICore_SecurityHost;
class IDecoder_StatusDisplay;
class IMonotonicClock;
class QIcon;
class QWidget;
class TApp;
class TCore_ArchiveManager;
class TCore_BackupManager;
class TCore_BlackListManager;
class TCore_ChannelManager;
class TCore_DataDispatcher;
class TCore_DecoderManager;
class TCore_EventHandle;
class TCore_EventUpdate;
class TCore_FormSetup;
class TCore_FtpManager;
class TCore_HelpManager;
class TCore_HttpManager;
class TCore_ImageLibrary;
class TCore_InterfaceManager;
class TNet_SharedState;
struct TNet_Services;
class TCore_Language;
class TCore_LogManager;
class TCore_Logfile;
class TCore_MainThreadPort;
class TCore_MasterData;
class TRace_EngineServices;
class TCore_Parameter;
class TCore_RaceConfig;
class TCore_RaceController;
class TCore_RaceManager;
class TCore_SecurityManager;
class TCore_SoftwareUpdate;
class TCore_StyleSheetManager;
class TCore_SystemMessage;
class TCore_TxManager;
class TDataManager;
class TCore_ImportHostSlot;
class IImportHost;
struct TImportServices;
class TFlow_LapList;
class TFtpUploader;
struct TSoftwareUpdateSettings;
struct THttpManagerSettings;
struct TDownloaderSettings;
struct TUploadSettings;
class THtmlViewer;
class TNexus_ServerEngine;
class TQOR_Section;
class TRace_Overview;
class TRace_ReportManager;
class TReport_ConfigManager;
class TReport_FooterManager;
class TReport_HeaderManager;

// The splash screen as the start-up sees it: a line of text and a bar that
// moves one step at a time.
class ICore_Splash {
public:
    virtual ~ICore_Splash() = default;
    virtual void SetActionText(const QString &text) = 0;
    virtual void Step() = 0;
};

// What the core needs of the program around it. Every member may be left
// unset; the core then does without (no splash, no window, ...).
struct TCore_Environment {
    // The folder every data path is relative to; empty: the executable's.
    QString ProgramFolder;
    // The running executable, whose version facts TCore_System reads and
    // whose name the process scan looks for; empty: the application's own.
    QString ExecutablePath;
    ICore_Splash *Splash = nullptr;
    // Parent of the hidden print viewer and host of the system messages.
    QWidget *MainWindow = nullptr;
    // The menus, actions and caption the security manager switches (the
    // event it resets is the race manager's).
    ICore_SecurityHost *SecurityHost = nullptr;
    // The print panel of the main window.
    QWidget *PrintPanel = nullptr;
    // The decoder panel of the main window's status bar.
    IDecoder_StatusDisplay *DecoderStatus = nullptr;
    // The decoders' monotonic clock (watchdog, duplicate filter, where a
    // device's own clock should stand); the system's when unset.
    IMonotonicClock *DecoderClock = nullptr;
    // Shows an error message (the program's message box with an OK button
    // when unset).
    std::function<void(const QString &text)> ShowError;
    // Shows a warning of the language loader: a missing language file, the
    // duplicate text ids of one (the plain warning box of
    // DefaultLanguageReporter when unset).
    std::function<void(const QString &text)> ShowWarning;
    // The scan for other running instances of the program.
    TCore_InstanceScan InstanceScan;
    // Hears every step of start-up and shut-down by name, in order.
    std::function<void(const QString &step)> Trace;
};

// What the printed page header shows; see TCore::BuildPageHeader.
struct TCore_PageHeader {
    QString Charset;
    QString ProductText;
    QString ReportFolder;   // with '/' and a trailing '/'
    QString StyleSheetPath;
    bool ShortForm = false;  // header mode
    QString EventName;
    QString OrganiserLabel, Organiser;
    QString DateLabel, Date;
    QString TrackLabel, Track;
    QString LogoPath;
    QSize LogoSize;
};

class TCore {
public:
    explicit TCore(TCore_Environment environment = {});
    // Frees what Shutdown left (nothing after a full shut-down but the
    // system facts and the lap-list windows).
    ~TCore();
    TCore(const TCore &) = delete;
    TCore &operator=(const TCore &) = delete;

    // The core of the program, while it exists.
    static TCore *Instance();

    // Creates and loads every service in the fixed order of the start-up;
    // the application's configuration and language list must be loaded.
    // False (and not started) when a step failed; its message was shown.
    bool Startup(TApp &app);
    // Ends the threads and frees every service in the fixed order. Both
    // languages are freed last, also when the core never started.
    void Shutdown();
    bool IsStarted() const { return m_started; }

    // Both folders Database/ and Config/ exist below the program folder; an
    // error message for each that is missing.
    bool CheckFolders();
    // True when both database files can be written, PRAGMA quick_check finds
    // them sound and they hold every table the start-up requires; else the
    // message that names the file and what is wrong with it, or lists the
    // missing tables. A database that does not exist yet is created at the
    // current schema.
    //
    // The quick check reads the files whole, so it is put off unless a
    // database update is due (an update writes, and must not write into a
    // damaged file): CheckPutOffIntegrity runs it once the main window
    // shows.
    bool ValidateDatabase(QString &message);
    // The quick check of both database files that the start put off: true
    // when they are sound or the check was not put off; else false, once
    // the start-up's error message naming the damaged file is shown, and
    // the program is to end. Runs once.
    bool CheckPutOffIntegrity();
    // Creates Archiv/, Backup/, Export/, Import/ and Logfile/Database/.
    void CreateDataFolders();
    // The database settings of the settings file on the engine, then the
    // client interfaces' settings. Also run after the interface settings
    // were saved.
    void ApplyEngineSettings();
    // Opens (closes) the database with every table; false on any error.
    bool OpenDatabase();
    bool CloseDatabase();

    // Lap-list windows: each gets the next id (1, 2, 3, ... for the life of
    // the program) and is kept until freed by its id or all together.
    void RegisterLapListWindow(std::unique_ptr<TFlow_LapList> window);
    void FreeLapListWindow(int32_t id);
    void FreeLapListWindows();
    int LapListWindowCount() const { return int(m_lapListWindows.size()); }

    // Replaces the style sheets and report configurations by newly loaded
    // ones unless keep is set.
    void ReloadReportConfiguration(bool keep);
    // The loaded event's web pages: the layout files of its report folder.
    // True without a report manager.
    bool BuildWebStartPages();

    // Printing: the next page header is the short one and the next page has
    // no footer.
    void SetHeaderMode(bool flag);
    bool HeaderMode() const { return m_headerMode; }
    bool FooterSuppressed() const { return m_footerSuppressed; }
    void SetPageTotal(int32_t total) { m_pageTotal = total; }
    // The section whose track heads the printed pages; it counts only while
    // the race manager lists it (the event's sections are freed when it is
    // closed or loaded again).
    void SetPrintSection(const TQOR_Section *section) { m_printSection = section; }
    const TQOR_Section *PrintSection() const;
    QString StyleSheetPath() const { return m_styleSheetPath; }
    // The report folder of the current event with '/' and a trailing '/'.
    QString EventReportFolder() const;
    // The print viewer's header and footer requests.
    void PrintPageHeader(THtmlViewer &viewer);
    void PrintPageFooter(THtmlViewer &viewer, int pageNumber);
    static QString BuildPageHeader(const TCore_PageHeader &header);

    // How worker threads hand work to the main thread; from the core's
    // creation to its end (closed by Shutdown).
    TCore_MainThreadPort &MainThreadPort() const { return *m_mainThreadPort; }
    // The shared services of the layers below, as far as they exist.
    TCore_PlatformServices PlatformServices() const;
    // What the client interfaces take from the core.
    TNet_Services NetServices() const;

    // The services; none before Startup created them and after Shutdown.
    TCore_System &System() { return *m_system; }
    const QString &ProgramFolder() const { return m_programFolder; }
    TCore_Language *GuiLanguage() const { return m_guiLanguage.get(); }
    TCore_Language *ReportLanguage() const { return m_reportLanguage.get(); }
    TCore_EventHandle *EventBus() const { return m_eventBus.get(); }
    TCore_LogManager *LogManager() const { return m_logManager.get(); }
    TCore_Logfile *SystemLog() const { return m_systemLog; }
    TCore_Logfile *DebugLog() const { return m_debugLog; }
    TCore_Parameter *Parameter() const { return m_parameter.get(); }
    TCore_RaceConfig *RaceConfig() const { return m_raceConfig.get(); }
    TNexus_ServerEngine *Engine() const { return m_engine.get(); }
    TCore_SecurityManager *SecurityManager() const { return m_securityManager.get(); }
    const TCore_LockList &LockList(int kind) const { return m_lockLists[size_t(kind)]; }
    TCore_BlackListManager *BlackList() const { return m_blackList.get(); }
    TCore_MasterData *MasterData() const { return m_masterData.get(); }
    TCore_RaceManager *RaceManager() const { return m_raceManager.get(); }
    TCore_TxManager *TxManager() const { return m_txManager.get(); }
    TCore_ChannelManager *ChannelManager() const { return m_channelManager.get(); }
    THtmlViewer *PrintViewer() const { return m_printViewer.get(); }
    TCore_FormSetup *FormSetup() const { return m_formSetup.get(); }
    TCore_ImageLibrary *ImageLibrary() const { return m_imageLibrary.get(); }
    // The picture of the shared image list at the index; an empty icon
    // beyond it or before the list is loaded.
    QIcon ImageIcon(int index) const;
    TCore_SystemMessage *SystemMessage() const { return m_systemMessage.get(); }
    TCore_DecoderManager *DecoderManager() const { return m_decoderManager.get(); }
    TCore_InterfaceManager *InterfaceManager() const { return m_interfaceManager.get(); }
    TCore_DataDispatcher *DataDispatcher() const { return m_dataDispatcher.get(); }
    // Copies what the client interfaces show of the program (language,
    // logo, loaded event) for their threads. Main thread; called when one of
    // them changes.
    void UpdateNetState();
    TCore_RaceController *RaceController() const { return m_raceController.get(); }
    TCore_StyleSheetManager *StyleSheetManager() const { return m_styleSheetManager.get(); }
    TReport_ConfigManager *ReportConfigManager() const { return m_reportConfigManager.get(); }
    TReport_HeaderManager *HeaderManager() const { return m_headerManager.get(); }
    TReport_FooterManager *FooterManager() const { return m_footerManager.get(); }
    TRace_ReportManager *ReportManager() const { return m_reportManager.get(); }
    TCore_HelpManager *HelpManager() const { return m_helpManager.get(); }
    TCore_ArchiveManager *ArchiveManager() const { return m_archiveManager.get(); }
    TRace_Overview *RaceOverview() const { return m_raceOverview.get(); }
    TDataManager *DataManager() const { return m_dataManager.get(); }
    // What the import chain works on; its host passes on to the one
    // SetImportHost installs (the application's, while its window runs).
    TImportServices ImportServices() const;
    void SetImportHost(IImportHost *host);
    TCore_EventUpdate *EventUpdate() const { return m_eventUpdate.get(); }
    TCore_BackupManager *BackupManager() const { return m_backupManager.get(); }
    TCore_SoftwareUpdate *SoftwareUpdate() const { return m_softwareUpdate.get(); }
    TCore_HttpManager *HttpManager() const { return m_httpManager.get(); }
    TCore_FtpManager *FtpManager() const { return m_ftpManager.get(); }
    TFtpUploader *FtpUploader() const { return m_ftpUploader.get(); }
    // The settings of the network services, made from [Update] of the
    // settings file, the running version and the core's own services (a
    // wizard takes a copy of the update check's for its own client).
    TSoftwareUpdateSettings SoftwareUpdateSettings() const;
    THttpManagerSettings HttpManagerSettings() const;
    TDownloaderSettings DownloaderSettings() const;
    TUploadSettings UploadSettings() const;
    // An event-log line from any thread (type EventLogType, source
    // EventLogSource).
    void PostEventLog(const QString &text, int type, int source) const;

private:
    class TDecoderSink;
    class TSecurityHost;
    class TTransponderLog;
    class TRaceOutputs;
    class TReportServices;

    bool RunStartup(TApp &app);
    void RemoveUpdateBackup();
    void SplashText(const QString &text);
    void Step();
    void Trace(const QString &step) const;
    void ShowError(const QString &text);
    // The language loader's messages: while gathering (the start-up's
    // loads of both languages) each different message is kept, and shown
    // together with the others when the gathering ends; otherwise at once.
    void ReportLanguageMessage(const QString &text);
    // Makes the report manager over the report managers and installs it as
    // the race manager's report writer.
    void CreateReportManager();
    void GatherLanguageMessages();
    void ShowGatheredLanguageMessages();
    // Installs the display and merge settings of the settings file for the
    // persons, registrations and master data (those that exist yet); run at
    // start and after every save of the file.
    void InstallParameterSettings();
    template <class T>
    void Free(std::unique_ptr<T> &service, const char *name);

    // First made, last freed.
    std::unique_ptr<TCore_MainThreadPort> m_mainThreadPort;
    TCore_Environment m_env;
    QString m_programFolder;
    TApp *m_app = nullptr;

    int32_t m_nextLapListId = 1;
    std::vector<std::unique_ptr<TFlow_LapList>> m_lapListWindows;
    // Read by the update threads as well.
    std::atomic<bool> m_started{false};
    // The quick check of the database files waits for CheckPutOffIntegrity.
    bool m_integrityCheckPutOff = false;
    QString m_styleSheetPath;
    const TQOR_Section *m_printSection = nullptr;
    int32_t m_pageTotal = 0;
    bool m_headerMode = false;
    bool m_footerSuppressed = false;

    std::unique_ptr<TCore_System> m_system;
    std::unique_ptr<TCore_Language> m_guiLanguage;
    std::unique_ptr<TCore_Language> m_reportLanguage;
    bool m_gatheringLanguageMessages = false;
    QStringList m_languageMessages;
    std::unique_ptr<TCore_EventHandle> m_eventBus;
    std::unique_ptr<TCore_LogManager> m_logManager;
    TCore_Logfile *m_systemLog = nullptr;
    TCore_Logfile *m_debugLog = nullptr;
    std::unique_ptr<TCore_Parameter> m_parameter;
    std::unique_ptr<TCore_RaceConfig> m_raceConfig;
    std::unique_ptr<TNexus_ServerEngine> m_engine;
    std::unique_ptr<TSecurityHost> m_securityHost;
    std::unique_ptr<TCore_SecurityManager> m_securityManager;
    // Server, voice, board, signal and publisher clients.
    TCore_LockList m_lockLists[5];
    std::unique_ptr<TCore_BlackListManager> m_blackList;
    std::unique_ptr<TCore_MasterData> m_masterData;
    // Installed as the race services while the master data lives.
    std::unique_ptr<TRace_EngineServices> m_raceServices;
    std::unique_ptr<TRaceOutputs> m_raceOutputs;
    std::unique_ptr<TNet_SharedState> m_netState;
    std::unique_ptr<TReportServices> m_reportServices;
    std::unique_ptr<TCore_RaceManager> m_raceManager;
    std::unique_ptr<TCore_TxManager> m_txManager;
    std::unique_ptr<TCore_ChannelManager> m_channelManager;
    std::unique_ptr<THtmlViewer> m_printViewer;
    std::unique_ptr<TCore_FormSetup> m_formSetup;
    std::unique_ptr<TCore_ImageLibrary> m_imageLibrary;
    std::unique_ptr<TCore_SystemMessage> m_systemMessage;
    // Outlives the decoder manager.
    std::unique_ptr<TDecoderSink> m_decoderSink;
    std::unique_ptr<TCore_DecoderManager> m_decoderManager;
    std::unique_ptr<TCore_InterfaceManager> m_interfaceManager;
    std::unique_ptr<TCore_DataDispatcher> m_dataDispatcher;
    std::unique_ptr<TCore_RaceController> m_raceController;
    std::unique_ptr<TCore_StyleSheetManager> m_styleSheetManager;
    std::unique_ptr<TReport_ConfigManager> m_reportConfigManager;
    std::unique_ptr<TReport_HeaderManager> m_headerManager;
    std::unique_ptr<TReport_FooterManager> m_footerManager;
    // Writes the heat pages for the race manager; reads the report managers
    // above and goes before them.
    std::unique_ptr<TRace_ReportManager> m_reportManager;
    std::unique_ptr<TCore_HelpManager> m_helpManager;
    std::unique_ptr<TCore_ArchiveManager> m_archiveManager;
    std::unique_ptr<TRace_Overview> m_raceOverview;
    std::unique_ptr<TCore_ImportHostSlot> m_importHost;
    std::unique_ptr<TDataManager> m_dataManager;
    std::unique_ptr<TCore_EventUpdate> m_eventUpdate;
    std::unique_ptr<TCore_BackupManager> m_backupManager;
    std::unique_ptr<TCore_SoftwareUpdate> m_softwareUpdate;
    std::unique_ptr<TCore_HttpManager> m_httpManager;
    std::unique_ptr<TCore_FtpManager> m_ftpManager;
    std::unique_ptr<TFtpUploader> m_ftpUploader;
};
