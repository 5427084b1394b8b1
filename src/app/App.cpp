/*
 * Ties the main window, the settings and the core together, and owns the open dialogs. The
 * constructor builds what works without a core and loads config.ini; Start then takes the core,
 * fills in the rest of the dialog environment and starts the services, and FinishStart loads the
 * persons that were put off. Menu and window commands end in OpenDialog, which keeps one
 * controller per class in m_controllers, or in short-lived flows that run outside that list.
 * Dialogs reach the core and the settings mostly through callbacks that look things up when
 * called, so many of them cope with a core or manager that is absent. The core is not owned here
 * and must outlive this object, whose destructor still calls it.
 */
#include "app/App.h"

#include "app/ConfigurationAccess.h"
#include "app/AppImportHost.h"
#include "app/Core.h"
#include "app/MainMessages.h"
#include "app/SecurityManager.h"
#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/Flow.h"
#include "core/FormSetup.h"
#include "core/Help.h"
#include "core/Language.h"
#include "gui/LanguageDialogs.h"
#include "gui/LanguageEditor.h"
#include "platform/LogFile.h"
#include "platform/PlatformServices.h"
#include "platform/SystemMessages.h"
#include "gui/MessageLogDlg.h"
#include "core/SystemMessage.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "decoders/DecoderManager.h"
#include "gui/admin/ClubAdministration.h"
#include "gui/admin/Configuration.h"
#include "gui/admin/EventAdministration.h"
#include "gui/admin/Interfaces.h"
#include "gui/admin/RemoveTempTX.h"
#include "gui/admin/ReportEditor.h"
#include "gui/admin/RuleAdministration.h"
#include "gui/admin/SectionAdministration.h"
#include "gui/admin/StyleSheetEditor.h"
#include "gui/admin/TemplateEditor.h"
#include "gui/admin/TrackAdministration.h"
#include "gui/admin/TransponderAdministration.h"
#include "gui/admin/UserAdministration.h"
#include "gui/exchange/DataExport.h"
#include "gui/exchange/DataImport.h"
#include "gui/network/SoftwareUpdate.h"
#include "gui/race/BaseRace.h"
#include "gui/race/CloseRace.h"
#include "gui/race/FinalHeatClassification.h"
#include "gui/race/FinalRace.h"
#include "gui/reports/HeatReportPrinter.h"
#include "gui/reports/PrintDialog.h"
#include "gui/reports/RaceOverview.h"
#include "gui/reports/PrintPreview.h"
#include "gui/race/LapList.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"
#include "gui/race/LoadRace.h"
#include "gui/race/Measurement.h"
#include "gui/race/OnlineRace.h"
#include "gui/race/Overview.h"
#include "gui/race/Participants.h"
#include "gui/race/QualyHeatClassification.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceDialogContext.h"
#include "gui/race/RaceWizard.h"
#include "gui/race/RemoveRace.h"
#include "gui/race/Sections.h"
#include "gui/reports/RebuildReports.h"
#include "model/EventUpdate.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "network/FtpUploader.h"
#include "network/HttpManager.h"
#include "network/InterfaceManager.h"
#include "network/SoftwareUpdate.h"
#include "platform/MainThreadPort.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"

#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace {

// Set at the start of the constructor and cleared by the destructor, so code reached during
// construction already gets a pointer to an object that is only partly built.
TApp *g_app = nullptr;

} // namespace

// The host is moved into m_host first, and the folder is then read from the member because the
// parameter has been emptied. Members are initialised in the order the class declares them, so
// m_host has to stay declared ahead of m_programFolder. An empty folder in the host means the one
// GetProgramFolder finds.
TApp::TApp(ICore_Splash *splash, TApp_Host host)
    : m_host(std::move(host)),
      m_programFolder(m_host.ProgramFolder.isEmpty() ? GetProgramFolder() : FolderWithSlash(m_host.ProgramFolder)),
      m_splash(splash) {
    g_app = this;
    m_memoryTimer = std::make_unique<QTimer>();
    m_memoryTimer->setInterval(MemoryPanelIntervalMs);
    QObject::connect(m_memoryTimer.get(), &QTimer::timeout, [this] { UpdateMemoryPanel(); });
    // The timer runs before there is a core; UpdateMemoryPanel returns at once until Start has set
    // m_core.
    m_memoryTimer->start();

    m_languages = std::make_unique<TApp_LanguageList>(m_programFolder);
    m_printers = std::make_unique<TApp_PrinterList>();
    // The host may leave out the factory, or the factory may return null. Either way the CUPS
    // system below steps in, so m_printerSystem is set from here on and can be dereferenced
    // without a test.
    if (m_host.PrinterSystem)
        m_printerSystem = m_host.PrinterSystem();
    if (!m_printerSystem)
        m_printerSystem = std::make_unique<TCupsPrinterSystem>();
    // Both arguments are functions because m_core is still null here. They are evaluated when a
    // report is printed, and the report manager is null as long as Start has not run.
    m_heatReports = std::make_unique<TReport_HeatReportPrinter>(
        [this] { return PrintEnvironment(); },
        [this]() -> TRace_ReportManager * { return m_core ? m_core->ReportManager() : nullptr; });
    m_logo = std::make_unique<TImageFile>(m_programFolder);
    // These callbacks dereference m_languages, m_printers, m_printerSystem and m_logo, so all four
    // have to exist before the configuration that receives them is loaded.
    TApp_ConfigParts parts;
    parts.LoadLanguageList = [this](const QString &) { m_languages->LoadFromIni(); };
    parts.LoadPrinterList = [this](const QString &path) { m_printers->Load(path, m_printerSystem->PrinterNames()); };
    parts.LoadLogo = [this](const QString &fileName) { m_logo->Load(fileName); };
    m_config = std::make_unique<TApp_Config>(m_programFolder, parts);

    // First half of the dialog environment: what is known without a core. Engine, languages,
    // master data and the race callbacks follow in Start, so a dialog that needs them cannot work
    // before that.
    m_dialogs.MainWindow = m_host.MainWindow;
    m_dialogs.MdiArea = m_host.MdiArea;
    m_dialogs.MessageReceiver = m_host.MessageReceiver;
    m_dialogs.ProgramFolder = m_programFolder;
    m_dialogs.TableLineColors = [this] { return TableLineColors(); };
    m_dialogs.Languages = m_languages.get();
    m_dialogs.ReadLanguageChoice = [this] {
        return TLanguageChoice{m_config->ProgramLanguage, m_config->ReportLanguage, m_config->VoiceLanguage};
    };
    // A new choice is written to config.ini at once, through SaveConfig, and not kept until
    // shut-down.
    m_dialogs.StoreLanguageChoice = [this](const TLanguageChoice &choice) {
        m_config->ProgramLanguage = choice.Program;
        m_config->ReportLanguage = choice.Report;
        m_config->VoiceLanguage = choice.Voice;
        SaveConfig();
    };
    StepSplash();
    // Loading comes last, when the lists, the logo and the printer system that the callbacks use
    // are all in place.
    LoadConfig();
}

// The order matters: the core first drops its pointer to the import host, which dies with this
// object, and then the dialogs are freed while the settings, printers and languages they refer to
// still exist.
TApp::~TApp() {
    if (m_core)
        m_core->SetImportHost(nullptr);
    FreeControllers();
    m_memoryTimer->stop();
    // If a second object was made meanwhile, g_app points to that one and has to be left alone.
    if (g_app == this)
        g_app = nullptr;
}

// Null before an application object is made and after the current one is destroyed, so callers
// have to test the result.
TApp *TApp::Instance() {
    return g_app;
}

// The splash is a plain pointer that may be null. It is used up to the last step in StartServices
// and has to live at least that long.
void TApp::StepSplash() {
    if (m_splash)
        m_splash->Step();
}

void TApp::LoadConfig() {
    // The host can place its window only after the load, because the placement comes from the file
    // just read.
    m_config->Load(m_programFolder + QStringLiteral("Config/config.ini"));
    if (m_host.PlaceMainWindow)
        m_host.PlaceMainWindow(m_config->MainWindowPlacement());
    StepSplash();
}

// Connects the application to the core and then starts the services. The result is also kept in
// m_startFailed, which makes FinishStart do nothing and keeps SaveAndLogShutdown from writing
// settings or a log entry.
bool TApp::Start(TCore &core) {
    m_core = &core;
    m_importHost = std::make_unique<TApp_ImportHost>(*this, core);
    core.SetImportHost(m_importHost.get());
    // From here on a settings file that cannot be saved is reported through
    // the core's services as they are at that moment, up to the race
    // configuration's save late in the core's shut-down.
    const TCore_PlatformServicesSource services = [&core] { return core.PlatformServices(); };
    // The source function refers to the core itself and not to a copy of its services, so it may
    // be called only while the core is alive.
    m_config->SetServices(services);
    m_printers->SetServices(services);
    m_languages->SetServices(services);
    core.Parameter()->SetServices(services);
    core.RaceConfig()->SetServices(services);
    core.FormSetup()->SetServices(services);
    m_dialogs.Services = services;
    m_dialogs.FormSetup = core.FormSetup();
    m_dialogs.EventBus = core.EventBus();
    m_dialogs.Engine = core.Engine();
    m_dialogs.GuiLanguage = core.GuiLanguage();
    m_dialogs.ReportLanguage = core.ReportLanguage();
    m_dialogs.Parameter = core.Parameter();
    m_dialogs.MasterData = core.MasterData();
    // What the dialogs see of the race engine, asked anew each time.
    TCore *raceCore = &core;
    // Each of these callbacks tests for its manager on every call. Without one they return null,
    // report an idle race or do nothing, so a dialog does not have to know whether the race engine
    // is there.
    m_dialogs.Race.CurrentEvent = [raceCore]() -> TQOR_Event * {
        TCore_RaceManager *race = raceCore->RaceManager();
        return race ? &race->GetCurrentEvent() : nullptr;
    };
    m_dialogs.Race.ActiveSection = [raceCore]() -> TQOR_Section * {
        TCore_RaceManager *race = raceCore->RaceManager();
        return race ? race->GetActiveSection() : nullptr;
    };
    m_dialogs.Race.HeatRunning = [raceCore] {
        // Under way, interrupted, or over and not yet closed.
        const TCore_RaceManager *race = raceCore->RaceManager();
        // Without a race manager the state counts as idle, which makes the answer false.
        const TRaceState state = race ? race->GetRaceState() : TRaceState::rsIdle;
        return state == TRaceState::rsStarted || state == TRaceState::rsInterrupted ||
               state == TRaceState::rsRaceOver;
    };
    m_dialogs.Race.ActiveTransponderSet = [raceCore]() -> TQOR_TransponderSet * {
        TCore_TxManager *transponders = raceCore->TxManager();
        return transponders ? transponders->GetTransponderSet() : nullptr;
    };
    m_dialogs.Race.SetActiveTransponderSet = [raceCore](TQOR_TransponderSet *set) {
        if (TCore_TxManager *transponders = raceCore->TxManager())
            transponders->SetTransponderSet(set);
    };
    m_dialogs.RaceConfig = core.RaceConfig();
    // A missing update service counts as success: the callback returns true, and false is left for
    // an update that was tried and failed.
    m_dialogs.UpdateEventData = [raceCore](TQOR_Event &event) {
        TCore_EventUpdate *update = raceCore->EventUpdate();
        return !update || update->UpdateEvent(event);
    };
    m_dialogs.Race.SortSections = [raceCore] {
        if (TCore_RaceManager *race = raceCore->RaceManager())
            race->GetSectionManager().Sort();
    };
    m_dialogs.Race.EventSection = [raceCore](uint32_t sectionKey) -> TQOR_Section * {
        TCore_RaceManager *race = raceCore->RaceManager();
        return race ? race->GetSectionManager().FindByKey(sectionKey) : nullptr;
    };
    m_dialogs.HelpManager = core.HelpManager();
    if (m_dialogs.HelpManager) {
        // The help window opens in the context it is asked from.
        const TDialogEnvironment dialogs = m_dialogs;
        // The copy is taken before ShowHelp is assigned, so the opener does not contain itself. It
        // is also a snapshot: a field of m_dialogs set after this point would be missing from the
        // environment the help window gets.
        m_dialogs.ShowHelp = ContextHelpOpener(*dialogs.HelpManager, HelpEnvironmentOf(dialogs), dialogs);
    }
    m_startFailed = !StartServices();
    return !m_startFailed;
}

// Runs the steps in order of dependence: the database has to be open before the master data is
// read, and the interfaces and worker threads start after that. False means the database could not
// be opened or did not pass its check; other database errors leave as exceptions.
bool TApp::StartServices() {
    m_languages->ScanIfEnabled(*m_core->Parameter());
    StepSplash();
    if (!m_core->OpenDatabase())
        return false;
    // An event database found missing or empty took the race data of the
    // open events with it: the start goes on, and says so on screen.
    if (const QString lost = m_core->Engine()->LostRaceDataNote(); !lost.isEmpty()) {
        if (ICore_SystemMessages *messages = m_core->PlatformServices().SystemMessages)
            messages->PostText(smError, QStringLiteral("Database"), lost);
    }
    if (m_splash)
        m_splash->SetActionText(QStringLiteral("Loading MasterData"));
    // The persons and their registrations load once the main window shows
    // (FinishStart): a big season would hold the window back.
    try {
        m_core->MasterData()->LoadAll(TCore_MasterData::TPersons::Later);
    } catch (const TSqliteError &) {
        // A damaged file may show here first, when its check was put off.
        if (!m_core->CheckPutOffIntegrity())
            return false;
        // The file passed its check, so the read failed for another reason. The original exception
        // goes on to the caller of Start.
        throw;
    }
    StepSplash();
    m_core->Engine()->AfterStart();
    m_core->UpdateNetState();
    m_core->InterfaceManager()->Start();
    // The uploader's status goes to panel 7 of the status bar; it is
    // reported from the uploader's thread.
    TUploadSettings upload = m_core->UploadSettings();
    // The outer function runs on the uploader's thread and uses only the port, whose address was
    // fetched beforehand on this thread. m_host is read in the posted call. The text is copied
    // into that call because the reference may be gone by the time it runs.
    upload.ShowStatus = [this, port = &m_core->MainThreadPort()](const QString &text) {
        port->Post([this, text] {
            if (m_host.SetStatusPanel)
                m_host.SetStatusPanel(7, text);
        });
    };
    m_core->FtpUploader()->SetSettings(upload);
    // The program runs on without a service whose thread cannot start; the
    // system log says which.
    for (TCore_WorkerThread *service : {static_cast<TCore_WorkerThread *>(m_core->SoftwareUpdate()),
                                        static_cast<TCore_WorkerThread *>(m_core->HttpManager())}) {
        // A thread that does not start is logged and the loop moves on to the next service; the
        // start as a whole still succeeds.
        if (!service->Resume())
            m_core->LogManager()->WriteLog(TCore_LogManager::SystemLogId,
                                           QStringLiteral("ERROR: the %1 thread could not be started").arg(service->Name()),
                                           lkError);
    }
    m_core->LogManager()->WriteLog(TCore_LogManager::AuditLogId, QStringLiteral("QOR startup"), lkInfo);
    return true;
}

// Second part of the start. False is returned in one case, when the integrity check that was put
// off fails; having nothing to do, and persons that could not be read, both count as success.
bool TApp::FinishStart() {
    if (!m_core || m_startFailed)
        return true;
    // The check comes before the persons are read, so a damaged file is found here and not halfway
    // through the load.
    if (!m_core->CheckPutOffIntegrity())
        return false;
    TCore_MasterData *masterData = m_core->MasterData();
    if (!masterData || !masterData->PersonsPending())
        return true;
    try {
        masterData->LoadPendingPersons();
        return true;
    } catch (const TSqliteError &error) {
        // They stay pending: the first use tries again.
        const QString text = QStringLiteral("The persons and their registrations could not be read: %1").arg(error.GetMessage());
        const TCore_PlatformServices services = m_core->PlatformServices();
        // Either service may be absent; the error is then reported through the other one alone.
        if (services.LogManager)
            services.LogManager->WriteLog(TCore_LogManager::SystemLogId, text, lkError);
        if (services.SystemMessages)
            services.SystemMessages->PostText(smError, QStringLiteral("Master data"), text);
        return true;
    }
}

void TApp::SaveAndLogShutdown() {
    // After a failed start the settings file is left as it was, and no shutdown is logged, since
    // the startup entry was not written either.
    if (m_startFailed)
        return;
    SaveConfig();
    if (m_core && m_core->LogManager())
        m_core->LogManager()->WriteLog(TCore_LogManager::AuditLogId, QStringLiteral("QOR shutdown"), lkInfo);
}

// ---- Open dialogs -----------------------------------------------------------

TFlow_Handle *TApp::OpenDialog(const std::type_info &controllerClass, const TControllerFactory &create, bool show) {
    // The class is the key: if a dialog of this class is open, it comes to the front and neither
    // create nor show has an effect, so it keeps the services it was made with.
    if (TFlow_Handle *open = FindDialog(controllerClass)) {
        open->BringToFront();
        return open;
    }
    std::unique_ptr<TFlow_Handle> controller = create();
    TFlow_Handle *raw = controller.get();
    // The dialog is shown before it joins the list. If Show throws, the local pointer frees the
    // controller and m_controllers is unchanged. For the same reason FindDialog and ForwardMessage
    // do not see it during Show.
    if (show)
        raw->Show();
    m_controllers.push_back(std::move(controller));
    // The list owns the controller; the returned pointer is valid until the dialog is closed.
    return raw;
}

TFlow_Handle *TApp::FindDialog(const std::type_info &controllerClass) const {
    for (const auto &controller : m_controllers) {
        // typeid on the dereferenced controller gives its real class, and the comparison is exact:
        // a class derived from the one asked for is not found. IsRaceWindowOpen uses dynamic_cast
        // because there the derived classes are wanted.
        if (typeid(*controller) == controllerClass)
            return controller.get();
    }
    return nullptr;
}

// Closes the first dialog with this id, and an unknown id is ignored. The controller is freed when
// the local pointer goes out of scope, after the erase, so the iterator is no longer in use if the
// destructor changes the list.
void TApp::CloseDialog(int32_t dialogId) {
    const auto it = std::find_if(m_controllers.begin(), m_controllers.end(),
                                 [dialogId](const auto &c) { return c->DialogId() == dialogId; });
    if (it == m_controllers.end())
        return;
    // Out of the list before it is freed, so that nothing its destruction
    // sets off finds it there.
    std::unique_ptr<TFlow_Handle> controller = std::move(*it);
    m_controllers.erase(it);
}

void TApp::CloseDialogGroup(int32_t group) {
    // Walking from the back means an erase moves only entries already visited. With four dialogs
    // open, i runs 3, 2, 1, 0.
    for (size_t i = m_controllers.size(); i-- > 0;) {
        // Freeing a controller can close others and shorten the list, so the index is tested anew.
        // If freeing entry 3 of four closes two more, one entry is left: i = 2 and i = 1 are
        // skipped and i = 0 is still examined.
        if (i >= m_controllers.size() || m_controllers[i]->DialogGroup() != group)
            continue;
        std::unique_ptr<TFlow_Handle> controller = std::move(m_controllers[i]);
        m_controllers.erase(m_controllers.begin() + std::ptrdiff_t(i));
    }
}

void TApp::FreeControllers() {
    // Frees the dialogs from the last one in the list to the first. The list is asked again on
    // each turn, so it does not matter if a destructor closes further dialogs.
    while (!m_controllers.empty()) {
        std::unique_ptr<TFlow_Handle> controller = std::move(m_controllers.back());
        m_controllers.pop_back();
    }
}

bool TApp::IsRaceWindowOpen() const {
    return std::any_of(m_controllers.begin(), m_controllers.end(),
                       [](const auto &c) { return dynamic_cast<const TFlow_BaseRace *>(c.get()) != nullptr; });
}

void TApp::ForwardMessage(QObject *receiver, QEvent *event, bool &handled) {
    // A controller may close dialogs while it handles the message: walk a
    // copy and skip those that are gone.
    std::vector<TFlow_Handle *> open;
    for (const auto &controller : m_controllers)
        open.push_back(controller.get());
    // Every dialog still open gets the message, even after one has set handled; each receives the
    // flag and decides for itself. A dialog opened during this walk is not in the copy and misses
    // this message.
    for (TFlow_Handle *controller : open) {
        // Only the address is compared here. The pointer must not be dereferenced before this
        // test, because its controller may have been freed by an earlier one.
        const bool stillOpen = std::any_of(m_controllers.begin(), m_controllers.end(),
                                           [controller](const auto &c) { return c.get() == controller; });
        if (stillOpen)
            controller->HandleMessage(receiver, event, handled);
    }
}

// ---- Status bar and printers ------------------------------------------------

void TApp::UpdateMemoryPanel() {
    if (!m_core || !m_host.SetStatusPanel)
        return;
    m_host.SetStatusPanel(MemoryPanel,
                          QStringLiteral(" Memory : %1 KB").arg(m_core->System().GetMemoryKB()));
}

void TApp::ShowStatusPanel(int panel, const QString &text) {
    if (m_host.SetStatusPanel)
        m_host.SetStatusPanel(panel, text);
}

void TApp::ShowPrintSettings(QWidget *owner) {
    const TPrintEnvironment env = PrintEnvironment();
    TFlow_PrintWizard wizard(env, owner, env.DialogMode());
    // No report and no file are given, and the last argument is false; printing a lap list passes
    // a file and true to the same wizard.
    wizard.Execute(nullptr, QString(), false);
}

// Made anew for each use. The core's viewer and messages are taken as they are now, while the
// settings are read from the configuration whenever Settings is called, so margins changed
// meanwhile are picked up.
TPrintEnvironment TApp::PrintEnvironment() {
    TPrintEnvironment env;
    env.Dialogs = DialogEnvironment();
    env.Printers = m_printers.get();
    env.PrinterSystem = m_printerSystem.get();
    env.Settings = [this] {
        TPrintSettings settings;
        const TApp_Config &config = *m_config;
        settings.MarginLeft = config.GetMarginLeft();
        settings.MarginRight = config.GetMarginRight();
        settings.MarginTop = config.GetMarginTop();
        settings.MarginBottom = config.GetMarginBottom();
        settings.Landscape = config.IsLandscape();
        // At least one copy is printed: a stored 0 or a negative number becomes 1.
        settings.DefaultCopies = config.DefaultCopies > 0 ? config.DefaultCopies : 1;
        return settings;
    };
    env.SetDefaultCopies = [this](int copies) {
        m_config->DefaultCopies = copies;
        SaveConfig();
    };
    if (TCore *core = m_core) {
        env.Viewer = core->PrintViewer();
        env.Messages = core->SystemMessage();
        env.SetPageTotal = [core](int total) { core->SetPageTotal(total); };
        env.AddPreview = [core](std::unique_ptr<TFlow_PrintPreview> preview) {
            // Ownership of the preview goes to the race overview. Without an overview the
            // parameter still owns it and frees it when the function returns.
            if (TRace_Overview *overview = core->RaceOverview())
                overview->AddPreview(std::move(preview));
        };
    }
    return env;
}

// A null entry is ignored. The leading colons pick the free function; without them the name would
// mean this method.
void TApp::ReportMissingPrinter(const TApp_Printer *entry) {
    if (entry)
        ::ReportMissingPrinter(PrintEnvironment(), entry);
}

// ---- Window commands ----------------------------------------------------------

void TApp::HandleWindowCommand(int32_t code, bool registerCode) {
    // Four codes open a race window and the others open nothing. Any code is still remembered when
    // registerCode is set, and a code registered twice stands in the list twice.
    switch (code) {
    case 3:
        ShowQualyRace();
        break;
    case 16:
        ShowFinalRace();
        break;
    case 23:
        ShowTrainingRace();
        break;
    case 89:
        ShowPracticeRace();
        break;
    default:
        break;
    }
    if (registerCode)
        m_windowCommands.push_back(code);
}

void TApp::UnregisterWindowCommand(int32_t code) {
    // The command code doubles as the dialog id here. Only one list entry is removed below, so a
    // code registered twice needs two calls to disappear.
    CloseDialog(code);
    const auto it = std::find(m_windowCommands.begin(), m_windowCommands.end(), code);
    if (it != m_windowCommands.end())
        m_windowCommands.erase(it);
}

// ---- Keyed openers --------------------------------------------------------------

void TApp::OpenSection(uint32_t sectionKey) {
    OpenDialog<TFlow_SectionAdministration>()->ShowSection(sectionKey);
}

void TApp::OpenRule(uint32_t ruleKey) {
    OpenDialog<TFlow_RuleAdministration>()->ShowRule(ruleKey);
}

void TApp::OpenEvent(uint32_t eventKey) {
    OpenEventAdministration()->ShowEvent(eventKey);
}

TFlow_EventAdministration *TApp::OpenEventAdministration() {
    TFlow_EventAdministration *dialog = OpenDialog<TFlow_EventAdministration>();
    // A changed logo reaches the loaded event's web pages.
    TFlow_EventAdministration::TSaveHooks hooks;
    // The hooks are set on every opening, also on a dialog that was already open, and OpenEvent
    // and the menu entry both come through here. Without a core the hook stays empty.
    if (TCore *core = m_core)
        hooks.BuildWebStartPages = [core] { return core->BuildWebStartPages(); };
    dialog->SetSaveHooks(std::move(hooks));
    return dialog;
}

void TApp::OpenTrackAdministration(uint32_t hostKey, uint32_t trackKey) {
    OpenDialog<TFlow_TrackAdministration>()->ShowTrack(hostKey, trackKey);
}

void TApp::OpenTransponderSet(uint32_t setKey) {
    OpenDialog<TFlow_TransponderAdministration>(false)->ShowTransponderSet(setKey);
}

void TApp::OpenInterfaces(int page) {
    // The interface settings work on the program's own decoder and printer
    // lists, race state, config.ini and server settings.
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        // This runs only when no interface dialog is open yet, so the services reflect the core as
        // it is at that moment. Decoders points into the decoder manager's own list, so edits
        // reach the manager directly.
        TInterfacesServices services;
        services.Printers = m_printers.get();
        // The printers offered are those the print jobs go to.
        services.InstalledPrinters = [this] { return PrinterSystem().PrinterNames(); };
        services.ConfigFileName = m_programFolder + QStringLiteral("Config/config.ini");
        services.SaveConfig = [this] { return SaveConfig(); };
        services.OpenPrintSettings = [this](QWidget *owner) { ShowPrintSettings(owner); };
        if (TCore *core = m_core) {
            if (TCore_DecoderManager *decoders = core->DecoderManager())
                services.Decoders = &decoders->Decoders();
            services.RaceState = [core] {
                const TCore_RaceManager *race = core->RaceManager();
                return race ? race->GetRaceState() : TRaceState::rsIdle;
            };
            services.ApplyEngineSettings = [core] { core->ApplyEngineSettings(); };
            services.Images = ImageIcons();
        }
        return std::make_unique<TFlow_Interfaces>(DialogEnvironment(), std::move(services));
    };
    // The cast holds because OpenDialog returns either a dialog of exactly this class or the one
    // just made by create. The page is also changed on a dialog that was already open.
    static_cast<TFlow_Interfaces *>(OpenDialog(typeid(TFlow_Interfaces), create, true))->ShowPage(page);
}

// ---- Menu entry points ------------------------------------------------------------

void TApp::Close() {
    if (m_host.CloseMainWindow)
        m_host.CloseMainWindow();
}

void TApp::ShowRaceWizard() {
    OpenRaceDialog<TFlow_RaceWizard>();
}

void TApp::ShowLoadRace() {
    OpenRaceDialog<TFlow_LoadRace>();
}

void TApp::CloseEvent() {
    // Closing works on the race engine: nothing to close without a started
    // core.
    if (!m_core || !m_core->RaceManager())
        return;
    // This flow lives for the length of the call and is not in m_controllers, so CloseDialog and
    // ForwardMessage do not reach it.
    TFlow_CloseRace closeRace(DialogEnvironment(), RaceDialogContext(), m_host.ConfirmCloseEvent);
    closeRace.Show();
}

void TApp::ShowRemoveRace() {
    OpenRaceDialog<TFlow_RemoveRace>();
}

void TApp::ShowQualyRace() {
    OpenRaceDialog<TFlow_QualyRace>();
}

void TApp::ShowFinalRace() {
    OpenRaceDialog<TFlow_FinalRace>();
}

void TApp::ShowOnlineRace() {
    OpenRaceDialog<TFlow_OnlineRace>();
}

void TApp::ShowTransponderAdministration() {
    OpenDialog<TFlow_TransponderAdministration>();
}

void TApp::ShowEventSections() {
    OpenRaceDialog<TFlow_Sections>();
}

void TApp::ShowParticipants() {
    OpenRaceDialog<TFlow_Participants>();
}

void TApp::ShowQualyHeatClassification() {
    OpenRaceDialog<TFlow_QualyHeatClassification>();
}

void TApp::ShowFinalHeatClassification() {
    OpenRaceDialog<TFlow_FinalHeatClassification>();
}

void TApp::ShowDataImport() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        return std::make_unique<TFlow_DataImport>(DialogEnvironment(), ExchangeContext());
    };
    OpenDialog(typeid(TFlow_DataImport), create, true);
}

void TApp::ShowDataExport() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        return std::make_unique<TFlow_DataExport>(DialogEnvironment(), ExchangeContext());
    };
    OpenDialog(typeid(TFlow_DataExport), create, true);
}

void TApp::ShowInterfaces() {
    OpenInterfaces(0);
}

void TApp::ShowConfiguration() {
    // The general configuration edits the fonts and colours of config.ini
    // and saves it.
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        auto flow = std::make_unique<TFlow_Configuration>(
            DialogEnvironment(), ConfigurationServicesOf(*m_config, [this] { return SaveConfig(); }));
        flow->SetImageSource(ImageIcons());
        return flow;
    };
    OpenDialog(typeid(TFlow_Configuration), create, true);
}

void TApp::ShowMeasurement() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        TMeasurementServices services;
        services.ConfigurePrinting = [this](QWidget *owner) { ShowPrintSettings(owner); };
        return std::make_unique<TFlow_Measurement>(DialogEnvironment(), std::move(services));
    };
    OpenDialog(typeid(TFlow_Measurement), create, true);
}

TTableLineColors TApp::TableLineColors() const {
    return TTableLineColors{ColorOfValue(m_config->GetTableLineColor1()), ColorOfValue(m_config->GetTableLineColor2())};
}

bool TApp::SaveConfig() {
    // A host that cannot tell its window placement gets the loaded one written back, so saving
    // does not lose it.
    const TApp_WindowPlacement placement =
        m_host.MainWindowPlacement ? m_host.MainWindowPlacement() : m_config->MainWindowPlacement();
    // The client interfaces send the report logo of the saved settings.
    if (m_core)
        m_core->UpdateNetState();
    // The result says whether the file was saved. The settings in memory and the network state
    // have changed in any case.
    return m_config->SaveToFile(m_programFolder + QStringLiteral("Config/config.ini"), placement);
}

// The calls further up compile because a template may be defined later in the same source file.
// With its definition here it serves this file alone. The result is null without a race manager,
// and a menu command then simply does nothing.
template <class T>
T *TApp::OpenRaceDialog() {
    // The race dialogs work on the race engine: none without a started core.
    if (!m_core || !m_core->RaceManager())
        return nullptr;
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        return std::make_unique<T>(DialogEnvironment(), RaceDialogContext());
    };
    return static_cast<T *>(OpenDialog(typeid(T), create, true));
}

// Before Start there is no import host, and the answer is false.
bool TApp::ExchangeRunBusy() const {
    return m_importHost && m_importHost->Busy();
}

TExchangeContext TApp::ExchangeContext() {
    TExchangeContext context;
    TCore *core = m_core;
    if (!core)
        return context;
    context.DataManager = core->DataManager();
    context.Services = core->ImportServices();
    context.EventLoaded = [core] {
        const TCore_RaceManager *race = core->RaceManager();
        return race && race->IsEventLoaded();
    };
    context.Images = ImageIcons();
    TApp_ImportHost *host = m_importHost.get();
    if (host) {
        // There is one slot for the progress function, so a new listener replaces the previous
        // one.
        context.ListenLoadingProgress = [host](std::function<void(int, int)> sink) {
            host->LoadingProgress = std::move(sink);
        };
    }
    return context;
}

// Collects what a race dialog needs from the core, the host and this object. Managers are handed
// over as they are now, whereas the security manager, the overview and the report managers are
// looked up inside the callbacks. Without a core, the links to other dialogs and the grid colours
// are still set.
TRaceDialogContext TApp::RaceDialogContext() {
    TRaceDialogContext context;
    TCore *core = m_core;
    if (core) {
        context.RaceManager = core->RaceManager();
        context.MasterData = core->MasterData();
        context.RaceConfig = core->RaceConfig();
        context.RaceController = core->RaceController();
        context.SystemMessages = core->SystemMessage();
        context.Overview = core->RaceOverview();
        context.SetCurrentSection = [core](TQOR_Section *section) { core->SetPrintSection(section); };
        context.PrepareLapList = [this, core](TFlow_LapList &laps) {
            laps.MakeDetailLapList = [core](const QString &title, const QString &driver, const TQOR_LapList &list) {
                TRace_ReportManager *reports = core->ReportManager();
                // Without a report manager no list is made and the file name is empty.
                return reports ? reports->MakeDetailLapList(title, driver, list) : QString();
            };
            laps.PrintDetailLapList = [this, core](QWidget *owner, const QString &fileName) {
                TReport_ConfigManager *configs = core->ReportConfigManager();
                const TPrintEnvironment env = PrintEnvironment();
                TFlow_PrintWizard wizard(env, owner, env.DialogMode());
                // If there are no report configurations the wizard runs without one, as it does
                // for the plain print settings.
                wizard.Execute(configs ? configs->FindByKey(TReport_TemplateType::Miscellaneous, 6) : nullptr, fileName,
                               true);
            };
        };
        context.EventOpened = [core] {
            // The security manager learns of the event before the overview appears. Closing an
            // event informs the security manager alone.
            if (TCore_SecurityManager *security = core->SecurityManager())
                security->EventOpened();
            if (TRace_Overview *overview = core->RaceOverview())
                overview->ShowForLoadedEvent();
        };
        context.EventClosed = [core] {
            if (TCore_SecurityManager *security = core->SecurityManager())
                security->EventClosed();
        };
        context.SetQualyRaceRunning = [core](bool running) {
            if (TCore_SecurityManager *security = core->SecurityManager())
                security->SetQualyRaceRunning(running);
        };
        context.SetFinalRaceRunning = [core](bool running) {
            if (TCore_SecurityManager *security = core->SecurityManager())
                security->SetFinalRaceRunning(running);
        };
        context.SetOnlineRaceRunning = [core](bool running) {
            if (TCore_SecurityManager *security = core->SecurityManager())
                security->SetOnlineRaceRunning(running);
        };
        context.ArchiveManager = core->ArchiveManager();
        context.ChannelManager = core->ChannelManager();
        context.BuildWebStartPages = [core] { return core->BuildWebStartPages(); };
        // The window changes owner here: the core takes it over, and it does not join
        // m_controllers.
        context.RegisterLapListWindow = [core](std::unique_ptr<TFlow_LapList> window) {
            core->RegisterLapListWindow(std::move(window));
        };
    }
    context.ReportPrinter = m_heatReports.get();
    if (TMainMessageDispatcher *messages = m_host.Messages) {
        // The dispatcher holds one handler of each kind, so the dialog that sets its handler last
        // receives the messages. The dispatcher has to outlive the dialogs that hold these
        // functions.
        context.SetCarFinishedHandler = [messages](std::function<void(int64_t)> handler) {
            messages->CarFinishedHandler = std::move(handler);
        };
        context.SetTableChangedHandler = [messages](std::function<void(int64_t, int)> handler) {
            messages->TableChangedHandler = std::move(handler);
        };
        context.SetParticipantChangedHandler = [messages](std::function<void(int64_t, bool)> handler) {
            messages->ParticipantChangedHandler = std::move(handler);
        };
    }
    context.OpenEventOverview = [this] { OpenEventOverview(); };
    context.OpenEvent = [this](uint32_t key) { OpenEvent(key); };
    context.OpenTransponderSet = [this](uint32_t key) { OpenTransponderSet(key); };
    context.OpenTrackAdministration = [this](uint32_t host, uint32_t track) { OpenTrackAdministration(host, track); };
    context.OpenSection = [this](uint32_t key) { OpenSection(key); };
    context.OpenRule = [this](uint32_t key) { OpenRule(key); };
    context.Images = ImageIcons();
    const TApp_Config *config = m_config.get();
    // The colours are read each time they are asked for, so a changed setting shows without
    // reopening the dialog.
    context.RaceGridColors = [config] {
        TRaceGridColors colors;
        colors.Present = ColorOfValue(config->GetPresentColor());
        colors.LoopPassed = ColorOfValue(config->GetLoopPassedColor());
        colors.LockTime = ColorOfValue(config->GetLockTimeColor());
        colors.MediumTime = ColorOfValue(config->GetMediumTimeColor());
        colors.LostTime = ColorOfValue(config->GetLostTimeColor());
        colors.RaceTimeOver = ColorOfValue(config->GetRaceTimeOverColor());
        return colors;
    };
    return context;
}

std::function<QIcon(int)> TApp::ImageIcons() const {
    const TCore *core = m_core;
    // Without a core or an image library the returned function is empty. Calling an empty
    // std::function throws, so receivers have to test it first.
    if (!core || !core->ImageLibrary())
        return {};
    return [core](int index) { return core->ImageIcon(index); };
}

void TApp::ShowLanguage() {
    // Start puts both languages into m_dialogs. Until then this command, like the language editor
    // below, does nothing.
    if (m_dialogs.GuiLanguage && m_dialogs.ReportLanguage)
        OpenDialog<TFlow_Language>();
}

void TApp::ShowLanguageEditor() {
    if (m_dialogs.GuiLanguage && m_dialogs.ReportLanguage)
        OpenDialog<TFlow_LanguageEditor>();
}

void TApp::ShowErrorLog() {
    OpenDialog<TFlow_ErrorLog>();
}

void TApp::ShowReportEditor() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        TReportEditorServices services = ReportEditorServicesOf(
            *m_config, [this] { return SaveConfig(); }, m_programFolder + QStringLiteral("Config/config.ini"));
        services.PrinterSystem = m_printerSystem.get();
        services.Images = ImageIcons();
        if (TCore *core = m_core) {
            services.Headers = core->HeaderManager();
            services.Footers = core->FooterManager();
            services.EventReportFolder = [core]() -> QString {
                const TCore_RaceManager *race = core->RaceManager();
                // With no event loaded there is no report folder, and the editor gets an empty
                // string. The question is put at each call, so an event opened later is noticed.
                return race && race->IsEventLoaded() ? core->EventReportFolder() : QString();
            };
        }
        return std::make_unique<TFlow_ReportEditor>(DialogEnvironment(), std::move(services));
    };
    OpenDialog(typeid(TFlow_ReportEditor), create, true);
}

void TApp::ShowStyleSheetEditor() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        TStyleSheetEditorServices services;
        if (TCore *core = m_core) {
            services.StyleSheets = core->StyleSheetManager();
            services.Templates = core->ReportConfigManager();
        }
        services.Images = ImageIcons();
        return std::make_unique<TFlow_StyleSheetEditor>(DialogEnvironment(), std::move(services));
    };
    OpenDialog(typeid(TFlow_StyleSheetEditor), create, true);
}

void TApp::ShowTemplateEditor() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        TTemplateEditorServices services;
        if (TCore *core = m_core)
            services.Templates = core->ReportConfigManager();
        TApp_Config *config = m_config.get();
        // Read from the configuration at each call, so a change of the paper orientation reaches
        // an editor that is already open.
        services.IsLandscape = [config] { return config->IsLandscape(); };
        services.Images = ImageIcons();
        return std::make_unique<TFlow_TemplateEditor>(DialogEnvironment(), std::move(services));
    };
    OpenDialog(typeid(TFlow_TemplateEditor), create, true);
}

void TApp::ShowUserAdministration() {
    OpenDialog<TFlow_UserAdministration>();
}

void TApp::ShowSectionAdministration() {
    OpenDialog<TFlow_SectionAdministration>();
}

void TApp::ShowTrackAdministration() {
    OpenDialog<TFlow_TrackAdministration>();
}

void TApp::ShowClubAdministration() {
    OpenDialog<TFlow_ClubAdministration>();
}

void TApp::ShowEventAdministration() {
    OpenEventAdministration();
}

void TApp::ShowRuleAdministration() {
    OpenDialog<TFlow_RuleAdministration>();
}

void TApp::ToggleTxLogFile() {
    if (!m_core || !m_core->RaceManager())
        return;
    TCore_RaceManager &race = *m_core->RaceManager();
    // The new state is derived from what the race manager reports, so there is no second flag here
    // that could differ from it.
    race.ShowTransponderLog(!race.IsTransponderLogShown());
}

void TApp::RemoveTemporaryTransponders() {
    // A temporary object does the work and is gone at the end of the statement; nothing is added
    // to the list of open dialogs.
    TFlow_RemoveTempTX(m_dialogs).Execute();
}

void TApp::OpenEventOverview() {
    OpenRaceDialog<TFlow_Overview>();
}

void TApp::ShowSoftwareUpdate() {
    const auto create = [this]() -> std::unique_ptr<TFlow_Handle> {
        return std::make_unique<TFlow_SoftwareUpdate>(DialogEnvironment(), SoftwareUpdateSources());
    };
    OpenDialog(typeid(TFlow_SoftwareUpdate), create, true);
}

void TApp::ShowHelp() {
    OpenDialog<TFlow_Help>();
}

void TApp::RebuildReports() {
    // Unlike the race dialogs, this runs without a started core too; the report manager passed is
    // then null.
    TFlow_RebuildReports rebuild(DialogEnvironment(), RaceDialogContext(), m_core ? m_core->ReportManager() : nullptr);
    rebuild.Execute();
}

void TApp::ShowReleaseHistory() {
    // The window belongs to the host. A host that does not provide the function makes this
    // command, and the one below, do nothing.
    if (m_host.ShowReleaseHistory)
        m_host.ShowReleaseHistory();
}

void TApp::ShowAbout() {
    if (m_host.ShowAbout)
        m_host.ShowAbout();
}
