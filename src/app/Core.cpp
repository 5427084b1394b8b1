/*
 * Creates the program's services in a fixed order, connects them and takes them down again.
 * Startup runs RunStartup, which gives up with a message and false at the first failed check;
 * Shutdown ends the threads, then frees each service before what it depends on. Small adapter
 * classes nested in TCore stand between the services: they look their targets up at each call,
 * because some are made before those targets and used after they are gone. The remaining methods
 * serve the running program, such as lap-list windows, report reloading, and printed headers and
 * footers, which share one-shot flags.
 */
#include "app/Core.h"

#include "app/App.h"
#include "app/AppConfig.h"
#include "app/SecurityManager.h"
#include "common/DateTimeFormat.h"
#include "common/FileUtils.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "platform/EventBus.h"
#include "core/FormSetup.h"
#include "core/Help.h"
#include "core/ImageLibrary.h"
#include "core/Language.h"
#include "core/LanguageList.h"
#include "platform/LogFile.h"
#include "platform/MainThreadPort.h"
#include "platform/SystemMessages.h"
#include "platform/WorkerThread.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "core/SystemMessage.h"
#include "gui/TxLogDlg.h"
#include "database/BackupManager.h"
#include "database/BaseObject.h"
#include "database/IniFileUpdate.h"
#include "database/SchemaUpdate.h"
#include "database/ServerEngine.h"
#include "decoders/DecoderManager.h"
#include "app/ImportHostSlot.h"
#include "exchange/DataManager.h"
#include "gui/race/LapList.h"
#include "model/ArchiveManager.h"
#include "model/EventUpdate.h"
#include "model/Group.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/PersonSettings.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "common/Placeholders.h"
#include "network/DataDispatcher.h"
#include "network/FtpManager.h"
#include "network/FtpUploader.h"
#include "network/HttpManager.h"
#include "network/InterfaceManager.h"
#include "network/NetServices.h"
#include "network/LanguageUpdate.h"
#include "network/SoftwareUpdate.h"
#include "race/BlackList.h"
#include "race/ChannelManager.h"
#include "race/EngineServices.h"
#include "race/RaceConfig.h"
#include "race/RaceController.h"
#include "race/RaceManager.h"
#include "race/TxManager.h"
#include "model/Lap.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "reports/FooterManager.h"
#include "reports/HeaderManager.h"
#include "reports/HtmlViewer.h"
#include "gui/reports/RaceOverview.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"
#include "reports/ReportServices.h"
#include "reports/StyleSheetManager.h"

#include <QIcon>
#include <QPixmap>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFont>

#include <exception>
#include <utility>

namespace {

// The instance behind TCore::Instance. The constructor sets it, and the destructor clears it if it
// still points to the object being destroyed.
TCore *g_core = nullptr;

// How long the shut-down waits for its worker threads, all together.
constexpr int kWorkerStopDeadlineMs = 2000;


// A date-time formatted by a format of the settings file (common/
// DateTimeFormat.h), whose "/" and ":" stand as written here.
bool FormatSettingsDateTime(const QString &format, const QDateTime &when, QString &text) {
    // A format that cannot be used empties the text and answers false, which lets the caller fall
    // back on another format as PrintPageHeader does.
    const std::optional<QString> formatted = FormatDateTimePattern(format, when, u'/', u':');
    text = formatted.value_or(QString());
    return formatted.has_value();
}

// Ignores whether the format was usable: an unusable one gives an empty text, so callers pass a
// format known to work.
QString CurrentTimeText(const QString &format) {
    QString text;
    FormatSettingsDateTime(format, QDateTime::currentDateTime(), text);
    return text;
}

// The month takes mm, so the minutes are nn: seven minutes past two in the afternoon ends in
// "14:07:00".
const QString kFallbackTimeFormat = QStringLiteral("dd.mm.yyyy hh:nn:ss");

} // namespace

// The security manager's view of the program: the event is the race
// manager's, menus, actions and caption are the main window's.
class TCore::TSecurityHost final : public ICore_SecurityHost {
public:
    explicit TSecurityHost(TCore &core) : m_core(core) {}
    void SetMenuEnabled(TCore_MainMenu menu, bool enabled) override {
        // The window is fetched from the environment at each call, and without one the call does
        // nothing. The same holds for the other forwarding methods.
        if (ICore_SecurityHost *window = m_core.m_env.SecurityHost)
            window->SetMenuEnabled(menu, enabled);
    }
    void SetActionEnabled(TCore_MainAction action, bool enabled) override {
        if (ICore_SecurityHost *window = m_core.m_env.SecurityHost)
            window->SetActionEnabled(action, enabled);
    }
    void SetActionVisible(TCore_MainAction action, bool visible) override {
        if (ICore_SecurityHost *window = m_core.m_env.SecurityHost)
            window->SetActionVisible(action, visible);
    }
    void SetEventCaption(const QString &eventName) override {
        if (ICore_SecurityHost *window = m_core.m_env.SecurityHost)
            window->SetEventCaption(eventName);
    }
    QString GetEventName() const override {
        // The security manager gets this host before the race manager is made, so a missing
        // manager has to give an empty name instead of a crash.
        return m_core.m_raceManager ? m_core.m_raceManager->GetCurrentEvent().GetEventName() : QString();
    }
    void ResetEvent() override {
        if (m_core.m_raceManager)
            m_core.m_raceManager->GetCurrentEvent().ResetFields();
    }

private:
    TCore &m_core;
};

// The transponder log window of the race manager. The window joins the
// dialogs of the program, whose environment (form setup, MDI area) exists
// only later in the start-up, so the log is made when it is first needed.
class TCore::TTransponderLog final : public IRace_TransponderLog {
public:
    explicit TTransponderLog(TCore &core) : m_core(core) {}
    // Asking does not make the window. SetVisible and Clear go through Log and do make it, even to
    // hide or empty it.
    bool IsVisible() const override { return m_log && m_log->IsVisible(); }
    void SetVisible(bool flag) override { Log().SetVisible(flag); }
    void Clear() override { Log().Clear(); }
    void AddPassing(const TQOR_Lap &lap, const TQOR_UserAdds *driver, int clubNumber) override {
        // Passings that arrive while the program is still starting (a
        // decoder sending at once) reach the log once its window can be
        // made with the program's language.
        if (!m_log && !(m_core.m_app && m_core.m_app->DialogEnvironment().GuiLanguage))
            return;
        TTxLogPassing passing;
        passing.TxNr = lap.GetTxNr();
        passing.CarId = lap.GetCarId();
        passing.BatteryLoop = lap.GetBatteryLoop();
        passing.HitNr = lap.GetHitNr();
        passing.VoltageText = lap.GetVoltageText();
        passing.TemperatureText = lap.GetTemperatureText();
        passing.SeqNr = lap.GetSeqNr();
        passing.DecoderTime = lap.GetDecoderTime();
        passing.ReceivingTime = lap.GetReceivingTime();
        passing.LapTime = lap.GetLapTime();
        passing.LapNr = lap.GetLapNr();
        passing.Valid = lap.GetValidLap() != 0;
        // A passing that belongs to no registered driver is still logged, with a null participant.
        if (!driver) {
            Log().AddPassing(passing, nullptr, clubNumber);
            return;
        }
        TTxLogParticipant participant;
        // A registration without a person keeps an empty display name but is still passed on with
        // its pilot number.
        if (const TQOR_User *person = driver->GetUser())
            participant.DisplayName = person->GetDisplayName();
        participant.PilotNr = driver->GetPilotNr();
        const TQOR_Section *section = m_core.m_raceManager ? m_core.m_raceManager->GetActiveSection() : nullptr;
        // Without an active section the position keeps its default. With a section but no current
        // group, the driver's own position for the current race type is used.
        if (section) {
            // The seat in the group that runs: a driver moved up holds one in
            // each final he drives.
            const TQOR_Group *group = section->GetCurrentGroup();
            participant.GroupPosition =
                group ? group->GetStartPosition(*driver) : driver->GetPosition(section->GetCurrentRaceType());
        }
        Log().AddPassing(passing, &participant, clubNumber);
    }

private:
    // Makes the window on first use and keeps it until this object goes. The race state is handed
    // over as a function, so the window can ask for the present state each time and not the one at
    // its creation. Without an application it gets a default environment; AddPassing checks for
    // that case beforehand.
    TFlow_TxLogFile &Log() {
        if (!m_log) {
            TApp *app = m_core.m_app;
            m_log = std::make_unique<TFlow_TxLogFile>(app ? app->DialogEnvironment() : TDialogEnvironment(),
                                                      [this] { return RaceState(); });
        }
        return *m_log;
    }

    // What the log needs of the heat: whether one is loaded (prepared,
    // running or over), its start mode, whether it runs, the active
    // section's race type and its track's first-lap switches.
    TTxLogRaceState RaceState() const {
        TTxLogRaceState state;
        const TCore_RaceManager *race = m_core.m_raceManager.get();
        if (!race)
            return state;
        const TRaceState raceState = race->GetRaceState();
        // A started race gives true for both HeatLoaded and RaceStarted; an idle or undefined one
        // gives false for both.
        state.HeatLoaded = raceState != TRaceState::rsIdle && raceState != TRaceState::rsUndefined;
        state.StartMode = static_cast<TRaceStart>(race->GetStartMode());
        state.RaceStarted = raceState == TRaceState::rsStarted;
        const TQOR_Section *section = race->GetActiveSection();
        state.HasActiveSection = section != nullptr;
        // The fields below keep their defaults when there is no section, and the first-lap
        // switches also when the track or its scheme is missing.
        if (!section)
            return state;
        state.RaceType = static_cast<int>(section->GetCurrentRaceType());
        if (const TQOR_Track *track = section->GetTrack())
            if (const TQOR_G_Scheme *scheme = track->GetGScheme()) {
                state.CountFirstLapQualy = scheme->GetCountFirstLapQT();
                state.CountFirstLapFinal = scheme->GetCountFirstLapF();
            }
        return state;
    }

    TCore &m_core;
    std::unique_ptr<TFlow_TxLogFile> m_log;
};

// What the race engine hands up: the race items go to the data dispatcher
// (and a finished car also to the main window), and the decoders' heat start.
class TCore::TRaceOutputs final : public IRace_Dispatcher, public IRace_DecoderControl {
public:
    explicit TRaceOutputs(TCore &core) : m_core(core) {}
    void PostRaceState(TRaceState state) override { Items().PostRaceState(state); }
    void PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds) override {
        Items().PostRaceTime(raceSeconds, elapsedSeconds, remainingSeconds);
    }
    void PostAfterTime(uint32_t seconds) override { Items().PostAfterTime(seconds); }
    void PostScheduleDivergence(uint32_t seconds, TScheduleState state) override {
        Items().PostScheduleDivergence(seconds, state);
    }
    void PostRaceFinished(uint32_t carNumber, uint32_t pilotNumber) override {
        Items().PostRaceFinished(carNumber, pilotNumber);
        PostMainWindowMessage(m_core.m_env.MainWindow, MainWindowMessage::CarFinished, carNumber);
    }
    void PostGroupResults(const TQOR_Group &group) override { Items().PostGroupResults(group); }
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override {
        Items().PostLapData(name, firstName, carNumber, absoluteTime, lapTime, lapNumber);
    }
    void PostLoopPassed() override { Items().PostLoopPassed(); }
    // Goes to the main window alone; the data dispatcher is not told.
    void PostParticipantAdded(uint32_t carNumber) override {
        PostMainWindowMessage(m_core.m_env.MainWindow, MainWindowMessage::ParticipantChanged, carNumber);
    }
    void PostCountdown(int seconds) override { Items().PostCountdown(seconds); }
    void PostGroupInfo(const TQOR_Group &group, const QString &sectionName, int bestCount, bool bestN, int heatNumber,
                       const QString &caption) override {
        Items().PostGroupInfo(group, sectionName, bestCount, bestN, heatNumber, caption);
    }
    void PostOffTime(uint32_t lockTimeMs) override { Items().PostOffTime(lockTimeMs); }
    void PostRecordInfo(const QString &name, const QString &bestLap, int kind, int laps) override {
        Items().PostRecordInfo(name, bestLap, kind, laps);
    }
    void PostRaceMode(uint8_t startMode) override { Items().PostRaceMode(startMode); }
    void PostRatingScheme(uint8_t ratingScheme) override { Items().PostRatingScheme(ratingScheme); }
    // The interfaces read the event's name, date and logo from the state.
    void PostEventData(int64_t eventKey) override {
        // Has to come before the item is posted: an interface that reacts at once would otherwise
        // still read the previous event from the shared state.
        m_core.UpdateNetState();
        Items().PostEventData(eventKey);
    }

    // The race manager exists before the decoder manager at the start and after it at the end, so
    // both decoder calls accept a missing one and do nothing.
    void PrepareHeatStart() override {
        if (m_core.m_decoderManager)
            m_core.m_decoderManager->PrepareHeatStart();
    }
    void SyncDecoderTime(uint8_t startMode) override {
        if (m_core.m_decoderManager)
            m_core.m_decoderManager->SyncDecoderTime(static_cast<TRaceStart>(startMode));
    }

private:
    // Until the data dispatcher is made, and again once it is freed, the items go to a stand-by
    // dispatcher, so the Post methods need no check of their own. The cast gives both branches of
    // the conditional the same type.
    IRace_Dispatcher &Items() const {
        return m_core.m_dataDispatcher ? static_cast<IRace_Dispatcher &>(*m_core.m_dataDispatcher)
                                       : NullRaceDispatcher();
    }

    TCore &m_core;
};

// What the report engine takes from the core and the application.
class TCore::TReportServices final : public IReport_Services {
public:
    explicit TReportServices(TCore &core) : m_core(core) { m_ticks.start(); }
    QString ProgramFolder() const override { return m_core.m_programFolder; }
    // Neither language is checked for null: RunStartup makes both before this object is used, and
    // Shutdown frees them after the report classes.
    const ITextSource &ReportTexts() const override { return *m_core.m_reportLanguage; }
    const ITextSource &GuiTexts() const override { return *m_core.m_guiLanguage; }
    QString ProductText() const override { return m_core.m_system ? m_core.m_system->GetProductText() : QString(); }
    QString LogoFileName() const override { return m_core.m_app ? m_core.m_app->Config().GetLogoFileName() : QString(); }
    QSize LogoPrintSize() const override
    {
        // Without an application the largest print size is assumed, so a layout still gets usable
        // dimensions.
        if (!m_core.m_app)
            return QSize(TImageFile::MaxPrintWidth, TImageFile::MaxPrintHeight);
        return QSize(m_core.m_app->Logo().PrintWidth(), m_core.m_app->Logo().PrintHeight());
    }
    QString Encoding() const override { return QStringLiteral("UTF-8"); }
    bool IsLandscape() const override { return m_core.m_app && m_core.m_app->Config().IsLandscape(); }
    void SetCurrentStyleSheet(const QString &reference) override { m_core.m_styleSheetPath = reference; }
    QString DateFormat() const override
    {
        // The fixed format stands in while there are no parameters, which Shutdown frees before
        // the core itself goes. TimeFormat works the same way.
        return m_core.m_parameter ? m_core.m_parameter->DateFormat : QStringLiteral("DD.MM.YYYY");
    }
    QString TimeFormat() const override
    {
        return m_core.m_parameter ? m_core.m_parameter->TimeFormat : QStringLiteral("HH:NN:SS");
    }
    const TQOR_Event *LoadedEvent() const override
    {
        // The race manager keeps a current event object even when none is loaded, so the loaded
        // state is asked first and null means no event.
        return m_core.m_raceManager && m_core.m_raceManager->IsEventLoaded() ? &m_core.m_raceManager->GetCurrentEvent()
                                                                              : nullptr;
    }
    // Counts milliseconds from the construction of this object, not a time of day: it is the
    // difference between two calls that has a meaning.
    uint64_t TickMs() const override { return uint64_t(m_ticks.elapsed()); }
    // The leading colons in the body pick the free function of the same name; without them the
    // name would resolve to this method.
    void ReportSaveFailure(const QString &title, const QString &error) override
    {
        ::ReportSaveFailure([this] { return m_core.PlatformServices(); }, title, error);
    }
    void LogLine(const QString &line) override
    {
        if (m_core.m_systemLog)
            m_core.m_systemLog->WriteInfo(line);
    }
    void PostInformation(const QString &title, int textId, int lifetimeMs) override
    {
        if (ICore_SystemMessages *messages = m_core.PlatformServices().SystemMessages)
            messages->PostTimedTextId(smInformation, title, textId, lifetimeMs);
    }

private:
    TCore &m_core;
    QElapsedTimer m_ticks;
};

// The race engine as the decoders see it. The decoders' passings reach it;
// the lap entry of a passing comes with the live race.
class TCore::TDecoderSink final : public IDecoder_PassingSink {
public:
    explicit TDecoderSink(TCore &core) : m_core(core) {}
    TRaceState GetRaceState() const override {
        return m_core.m_raceManager ? m_core.m_raceManager->GetRaceState() : TRaceState::rsUndefined;
    }
    // The passing becomes a lap bound to the database engine, so both the manager and the engine
    // are needed. Shutdown frees the engine first, and a passing without it is dropped.
    void AddPassing(const TDecoder_Passing &passing) override {
        if (m_core.m_raceManager && m_core.m_engine)
            m_core.m_raceManager->AddPassing(passing.MakeLap(*m_core.m_engine));
    }
    // The active decoder took a new time of the race start: the main window
    // stores it with the heat that runs (and drops it while none runs).
    void DecoderOffsetChanged(int64_t) override {
        PostMainWindowMessage(m_core.m_env.MainWindow, MainWindowMessage::DecoderOffset);
    }

private:
    TCore &m_core;
};

// Makes just what the start itself needs: the main-thread port, the program folder and the system
// object. Everything else waits for Startup, which can fail with a message.
TCore::TCore(TCore_Environment environment)
    : m_mainThreadPort(std::make_unique<TCore_MainThreadPort>()), m_env(std::move(environment)) {
    // The log is looked up at each error, since the port is made long before it; until then errors
    // go to the toolkit's warning output.
    m_mainThreadPort->SetErrorHandler([this](const QString &text) {
        if (m_systemLog)
            m_systemLog->WriteLine(text, lkError);
        else
            qWarning("%s", qPrintable(text));
    });
    // Paths are built by appending to this folder directly, as in "Config/parameter.ini", so it
    // has to end with a slash. A folder from the environment takes precedence over the program's
    // own.
    m_programFolder = m_env.ProgramFolder.isEmpty() ? GetProgramFolder() : FolderWithSlash(m_env.ProgramFolder);
    m_system = std::make_unique<TCore_System>(m_programFolder, m_env.ExecutablePath);
    Step();
    // Set at the end of the constructor, when the port, folder and system object are ready for
    // whoever asks Instance.
    g_core = this;
}

// After a normal Shutdown most of these are null already and resetting them does nothing. A failed
// start is different: it leaves m_started false, Shutdown then skips the services, and the ones
// already made are released in this order here and by the members' own destruction.
TCore::~TCore() {
    // Worker threads first: they must have ended before what they use goes,
    // and none may still wait on the main thread; the windows go before the
    // form setup they are registered with.
    m_mainThreadPort->Close();
    m_lapListWindows.clear();
    // The race manager holds a plain pointer to the report manager, so it has to let go before
    // that is freed.
    if (m_raceManager)
        m_raceManager->SetReportWriter(nullptr);
    m_reportManager.reset();
    m_raceManager.reset();
    m_dataDispatcher.reset();
    m_softwareUpdate.reset();
    m_httpManager.reset();
    m_ftpUploader.reset();
    m_decoderManager.reset();
    // A newer instance may have taken the place meanwhile; it must stay registered.
    if (g_core == this)
        g_core = nullptr;
}

TCore *TCore::Instance() {
    return g_core;
}

// A snapshot of plain pointers, null for services not made yet or already freed. Users that live
// through the start therefore receive a function that calls this anew, as the race manager does,
// and not one stored result.
TCore_PlatformServices TCore::PlatformServices() const {
    TCore_PlatformServices services;
    services.EventBus = m_eventBus.get();
    services.LogManager = m_logManager.get();
    services.SystemMessages = m_systemMessage.get();
    services.MainThread = m_mainThreadPort.get();
    return services;
}

// Collects what the network interfaces need. The shared state is copied as a pointer, so
// m_netState has to be made before this is called.
TNet_Services TCore::NetServices() const {
    TNet_Services services;
    services.Platform = PlatformServices();
    // The interfaces write the status bar on the main thread; the port
    // brings them there.
    services.ShowStatus = [this](int panel, const QString &text) {
        if (m_app)
            m_app->ShowStatusPanel(panel, text);
    };
    services.State = m_netState.get();
    // The notice is queued, and the language text is looked up and filled in only when the main
    // thread runs it. The values are copied into the queued call, so the caller's list may go at
    // once. If there are no system messages by then, the notice is dropped.
    services.PostNotice = [this](int kind, const QString &title, int textId, const QVariantList &values) {
        m_mainThreadPort->Post([this, kind, title, textId, values] {
            if (ICore_SystemMessages *messages = PlatformServices().SystemMessages)
                messages->PostText(kind, title, FillPlaceholders(m_guiLanguage->GetText(textId), values));
        });
    };
    // Fixes the order the interfaces see, whatever numbers the enumeration has: LockLists[0] is
    // the voice list and LockLists[2] the signal list. The entries point at the same lists the
    // security manager's callback loads, so a reload reaches the interfaces without a new
    // hand-over.
    const TCore_LockListKind kinds[4] = {TCore_LockListKind::Voice, TCore_LockListKind::Board,
                                         TCore_LockListKind::Signal, TCore_LockListKind::Publisher};
    for (int i = 0; i < 4; ++i)
        services.LockLists[i] = &m_lockLists[size_t(kinds[i])];
    return services;
}

// Builds a complete snapshot and puts it in place with a single Set, so that it replaces the
// former state as a whole. Does nothing before the shared state exists, which lets callers use it
// at any point of the start.
void TCore::UpdateNetState() {
    if (!m_netState)
        return;
    TNet_Snapshot snapshot;
    if (m_guiLanguage)
        snapshot.LanguageIndex = m_guiLanguage->GetLanguageIndex();
    if (m_app)
        snapshot.LogoFile = m_programFolder + QStringLiteral("Template/Layout/Images/") + m_app->Config().GetLogoFileName();
    // With no event loaded the event fields keep their defaults, so values of the event before do
    // not linger.
    if (m_raceManager && m_raceManager->IsEventLoaded()) {
        const TQOR_Event &event = m_raceManager->GetCurrentEvent();
        snapshot.EventKey = event.GetForeignKey();
        snapshot.EventName = event.GetEventName();
        snapshot.EventDate = event.GetDateText(m_reportLanguage.get());
        // The logo is named only if the event has one and its file is there; otherwise the field
        // stays empty.
        if (event.GetLogo() && event.HasLogoFile())
            snapshot.EventLogoFile = event.GetReportFolder() + QStringLiteral("Layout/Images/") + event.GetLogoFileName();
    }
    m_netState->Set(snapshot);
}

// The splash window and the trace function are both optional. Without them SplashText, Step and
// Trace do nothing, so the start can call them without checks.
void TCore::SplashText(const QString &text) {
    if (m_env.Splash)
        m_env.Splash->SetActionText(text);
}

void TCore::Step() {
    if (m_env.Splash)
        m_env.Splash->Step();
}

void TCore::Trace(const QString &step) const {
    if (m_env.Trace)
        m_env.Trace(step);
}

// The environment's own display comes first, which lets a caller take the messages without a box.
// The message box gets the user-interface language as a plain pointer, null if the language does
// not exist.
void TCore::ShowError(const QString &text) {
    if (m_env.ShowError) {
        m_env.ShowError(text);
        return;
    }
    TMessageBoxServices services;
    services.Texts = m_guiLanguage.get();
    ShowMessageBox(services, text, mkError, mbOk);
}

// Works in two modes. While gathering, a message is kept for later and a repeated one is dropped;
// otherwise it is shown at once, by the environment or by the default reporter.
void TCore::ReportLanguageMessage(const QString &text) {
    if (!m_gatheringLanguageMessages) {
        if (m_env.ShowWarning)
            m_env.ShowWarning(text);
        else
            DefaultLanguageReporter(text);
        return;
    }
    if (!m_languageMessages.contains(text))
        m_languageMessages << text;
}

void TCore::GatherLanguageMessages() {
    m_gatheringLanguageMessages = true;
}

// Both languages mostly read the same file: its message is shown once.
void TCore::ShowGatheredLanguageMessages() {
    // Gathering has to end before the call below, which would otherwise put the joined text back
    // into the list and show nothing. The exchange leaves the list empty for the next round.
    m_gatheringLanguageMessages = false;
    const QStringList messages = std::exchange(m_languageMessages, {});
    if (!messages.isEmpty())
        ReportLanguageMessage(messages.join(QStringLiteral("\n\n")));
}

// Frees one service and traces it. A service that is missing leaves no trace line, so the trace
// shows what was really freed.
template <class T>
void TCore::Free(std::unique_ptr<T> &service, const char *name) {
    if (!service)
        return;
    // The pointer is null before the object's destructor runs, so code reached from that
    // destructor which tests the member finds no service.
    service.reset();
    Trace(QStringLiteral("free ") + QLatin1String(name));
}

// The entry to the start: false means the program must not go on, and the reason has been shown by
// then.
bool TCore::Startup(TApp &app) {
    try {
        return RunStartup(app);
    } catch (const std::exception &e) {
        // A service that cannot be created ends the start like a failed
        // step, with the reason instead of a crash.
        m_started = false;
        // The exception may have come while language messages were being gathered; this shows them
        // and returns to direct reporting.
        ShowGatheredLanguageMessages();
        ShowError(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// The order is a chain of needs: languages for messages, folders and instance check before any
// settings or database, the database before the race data, and those before decoders, interfaces
// and reports. When moving a step, check which pointers and references it takes at its creation
// and which it looks up later through a lambda.
bool TCore::RunStartup(TApp &app) {
    m_app = &app;
    // Taken as successful from the outset; each failing step sets it back to false before
    // returning, and Shutdown goes by it.
    m_started = true;
    m_printSection = nullptr;
    m_nextLapListId = 1;
    m_pageTotal = 0;
    m_headerMode = false;
    m_footerSuppressed = false;
    m_styleSheetPath = QStringLiteral("Layout/CSS/qor.css");
    const TSplashReporter splashText = [this](const QString &text) { SplashText(text); };

    SplashText(QStringLiteral("Initializing Startup"));
    const TLanguageReporter reportLanguage = [this](const QString &text) { ReportLanguageMessage(text); };
    // Made first, because the later steps show texts and take references to these two objects.
    // They are not replaced while the program runs; a reload works on the same objects.
    m_guiLanguage = std::make_unique<TCore_Language>(m_programFolder, &app.Languages(), reportLanguage);
    m_reportLanguage = std::make_unique<TCore_Language>(m_programFolder, &app.Languages(), reportLanguage);
    // Connected clients learn of every switch of either language, as soon
    // as there is an interface manager.
    for (TCore_Language *language : {m_guiLanguage.get(), m_reportLanguage.get()}) {
        // Installed before the first SetLanguage below, when there is no interface manager yet, so
        // that first choice sends nothing. Later switches refresh the shared state first, as it
        // holds the language index.
        language->SetConfigurationSender([this] {
            if (m_interfaceManager) {
                UpdateNetState();
                m_interfaceManager->SendConfiguration();
            }
        });
    }
    Trace(QStringLiteral("create languages"));
    Step();
    GatherLanguageMessages();
    m_guiLanguage->SetLanguage(app.Config().ProgramLanguage, false);
    m_reportLanguage->SetLanguage(app.Config().ReportLanguage, false);
    ShowGatheredLanguageMessages();
    Step();

    Trace(QStringLiteral("check folders"));
    // Ends the start before the log manager, parameters or database engine touch a folder that is
    // not there.
    if (!CheckFolders()) {
        m_started = false;
        return false;
    }

    m_eventBus = std::make_unique<TCore_EventHandle>();
    Trace(QStringLiteral("create event bus"));
    Step();

    Trace(QStringLiteral("check single instance"));
    // Checked before settings, logs and the database are opened, so a second copy ends without
    // having opened them.
    if (!m_system->IsSingleInstance(m_env.InstanceScan)) {
        m_started = false;
        ShowError(QStringLiteral("%1 is already running !!!").arg(m_system->GetFileDescription()));
        return false;
    }

    SplashText(QStringLiteral("Loading Configurations"));
    Step();
    m_logManager = std::make_unique<TCore_LogManager>(m_programFolder);
    Trace(QStringLiteral("create log manager"));
    Step();
    // Plain pointers into the log manager, which owns the logs. Shutdown sets both to null before
    // it frees the manager.
    m_systemLog = m_logManager->GetLog(TCore_LogManager::SystemLogId, nmDaily);
    m_debugLog = m_logManager->GetLog(TCore_LogManager::DebugLogId, nmDaily);
    m_parameter = std::make_unique<TCore_Parameter>(m_programFolder);
    Trace(QStringLiteral("create parameters"));
    Step();
    m_parameter->LoadFromFile(m_programFolder + QStringLiteral("Config/parameter.ini"));
    // Persons show their names, registrations their frequencies and both
    // merge imports as the settings say, also as soon as a dialog saved
    // changed settings.
    InstallParameterSettings();
    // Repeats the installation after every save, so a changed setting takes effect without a
    // restart.
    m_parameter->SetOnSaved([this] { InstallParameterSettings(); });
    Step();
    m_raceConfig = std::make_unique<TCore_RaceConfig>(m_programFolder);
    Trace(QStringLiteral("create race configuration"));
    Step();
    m_raceConfig->Load(m_programFolder + QStringLiteral("Config/Race/RaceConfig.ini"));
    Step();

    SplashText(QStringLiteral("Starting Database Engine"));
    m_engine = std::make_unique<TNexus_ServerEngine>(m_programFolder);
    Trace(QStringLiteral("create database engine"));
    Step();

    {
        // Lives in its own block, so the update object is gone before the next step starts.
        TCore_IniFileUpdate update(splashText, m_programFolder);
        SplashText(QStringLiteral("Processing IniFile Updates"));
        Step();
        Trace(QStringLiteral("run configuration-file update"));
        update.Run();
    }

    {
        TCore_LanguageUpdate update(
            m_programFolder, [this](const QString &text) { SplashText(text); },
            [this](const QString &line) {
                if (m_systemLog)
                    m_systemLog->WriteLine(line, lkError);
            });
        SplashText(QStringLiteral("Processing Language Updates"));
        Step();
        Trace(QStringLiteral("run language update"));
        // The languages were read before the update step, so their texts are stale only if
        // something was applied; otherwise the second reading is saved. The messages are gathered
        // again, as both may report the same file.
        if (update.ApplyUpdates()) {
            GatherLanguageMessages();
            m_guiLanguage->Reload();
            m_reportLanguage->Reload();
            ShowGatheredLanguageMessages();
        }
    }

    SplashText(QStringLiteral("Processing Database Validation"));
    Step();
    Trace(QStringLiteral("validate database"));
    QString missing;
    // On failure the text is already complete, whether it names a file problem or missing tables.
    if (!ValidateDatabase(missing)) {
        m_started = false;
        ShowError(missing);
        return false;
    }

    {
        TCore_DatabaseUpdate update(splashText);
        SplashText(QStringLiteral("Processing Database Updates"));
        Step();
        Trace(QStringLiteral("run database update"));
        update.Attach(*m_engine);
        // An update writes into the files: they are checked whole before
        // it. Without one, the check waits until the main window shows.
        if (update.ReadVersion() < TCore_DatabaseUpdate::kTargetVersion) {
            // Reached only with a database older than the target version. Damage ends the start
            // here, while the files are still untouched by the update.
            const QString damage = m_engine->CheckFiles(TNexus_ServerEngine::TFileCheck::Integrity);
            if (!damage.isEmpty()) {
                m_started = false;
                ShowError(damage);
                return false;
            }
        } else {
            // ValidateDatabase cleared this flag a moment ago. CheckPutOffIntegrity picks it up
            // later and runs the check once.
            m_integrityCheckPutOff = true;
        }
        // A failed step leaves the database at its old version, which the
        // program cannot run on; the next start runs the step again.
        if (!update.Run()) {
            m_started = false;
            ShowError(update.BuildFailureMessage());
            return false;
        }
    }

    // The security manager keeps a reference to this host, so the host is made before it and
    // released after it.
    m_securityHost = std::make_unique<TSecurityHost>(*this);
    m_securityManager = std::make_unique<TCore_SecurityManager>(
        m_programFolder, *m_securityHost,
        [this](TCore_LockListKind kind, const QString &path) {
            // Loads into the list kept for that kind, in place, so pointers handed out by
            // NetServices stay good. The date and time formats are read from the parameters at
            // each load.
            m_lockLists[size_t(kind)].LoadFromFile(
                path, TCore_LockTimeForms{m_parameter->DateFormat, m_parameter->TimeFormat});
        });
    Trace(QStringLiteral("create security manager"));
    m_blackList = std::make_unique<TCore_BlackListManager>(m_programFolder);
    Trace(QStringLiteral("create black list"));
    m_masterData = std::make_unique<TCore_MasterData>(*m_engine);
    // The first call, right after the settings were read, could not reach the master data because
    // they did not exist; this one gives them their settings.
    InstallParameterSettings();
    // The race data find persons' names, clubs and frequencies in it, and
    // the race configuration's settings.
    m_raceServices = std::make_unique<TRace_EngineServices>(*m_masterData, *m_raceConfig);
    // The race data reach these services through a global pointer, which Shutdown takes back
    // before it frees the object.
    SetRaceServices(m_raceServices.get());
    Trace(QStringLiteral("create master data"));
    // The race manager takes ownership of the transponder log, whose window is still made later on
    // first use.
    m_raceManager = std::make_unique<TCore_RaceManager>(*m_engine, m_programFolder, std::make_unique<TTransponderLog>(*this));
    // The lock time is that of the section whose heat runs.
    m_raceConfig->SetActiveSection([this] { return m_raceManager ? m_raceManager->GetActiveSection() : nullptr; });
    m_raceServices->SetRaceManager(m_raceManager.get());
    m_raceServices->SetEventBus(m_eventBus.get());
    // The race data's notices reach the operator once the system messages
    // exist, in the user-interface language.
    m_raceServices->SetSystemMessages([this]() -> ICore_SystemMessages * { return m_systemMessage.get(); });
    m_raceServices->SetGuiTexts([this]() -> const ITextSource * { return m_guiLanguage.get(); });
    // A classification that made heats not counted (wet rating) has the main
    // window refresh the section's heat state of that race type.
    m_raceServices->SetOnHeatStateChanged([this](uint32_t sectionKey, TGroupType raceType) {
        // The message counts race types from zero: the type with the value 1 is sent as 0, the one
        // with the value 2 as 1.
        PostMainWindowMessage(m_env.MainWindow, MainWindowMessage::TableChanged, sectionKey, int64_t(raceType) - 1);
    });
    Trace(QStringLiteral("create race manager"));
    m_txManager = std::make_unique<TCore_TxManager>();
    Trace(QStringLiteral("create transponder manager"));
    m_raceOutputs = std::make_unique<TRaceOutputs>(*this);
    m_raceManager->SetRaceConfig(m_raceConfig.get(), &m_masterData->PointsSchemes());
    m_raceManager->SetBlackList(m_blackList.get());
    m_raceManager->SetTxManager(m_txManager.get());
    // The same object serves as dispatcher and decoder control. It forwards to the data dispatcher
    // and decoder manager, which are made further down, so it can be connected already.
    m_raceManager->SetDispatcher(m_raceOutputs.get());
    m_raceManager->SetDecoderControl(m_raceOutputs.get());
    m_raceManager->SetPlatformServices([this] { return PlatformServices(); });
    m_raceManager->SetMasterData(m_masterData.get());
    // Another event closes the race windows first.
    m_raceManager->SetOnCloseRaceDialogs([this] {
        if (m_app)
            m_app->CloseDialogGroup(1);
    });
    m_channelManager = std::make_unique<TCore_ChannelManager>(m_masterData->Frequencies());
    Trace(QStringLiteral("create channel manager"));

    m_printViewer = std::make_unique<THtmlViewer>();
    m_printViewer->OnPrintHeader = [this](THtmlViewer &viewer) { PrintPageHeader(viewer); };
    m_printViewer->OnPrintFooter = [this](THtmlViewer &viewer, int page) { PrintPageFooter(viewer, page); };
    Trace(QStringLiteral("create print viewer"));

    const TApp_Config &config = app.Config();
    // Handed over as a function that reads the configuration at each call, so a font changed in
    // the settings is found the next time the form setup asks. It refers to the application's
    // configuration, which must outlive the form setup.
    const auto fonts = [&config] {
        const auto toFont = [](const TApp_Font &f) {
            QFont font(f.Name);
            // A font needs a positive size: a stored 0 or negative number becomes 8, while a
            // stored 10 stays 10.
            font.setPointSize(f.Size > 0 ? f.Size : 8);
            // The style is a set of bits, so bold and italic are tested separately and can both
            // apply.
            font.setBold(f.Style & TApp_Font::fsBold);
            font.setItalic(f.Style & TApp_Font::fsItalic);
            return font;
        };
        return TFormFonts{toFont(config.ListFont()), toFont(config.GridFont())};
    };
    m_formSetup = std::make_unique<TCore_FormSetup>(m_programFolder, *m_guiLanguage, fonts);
    Trace(QStringLiteral("create form setup"));
    Step();
    m_imageLibrary = std::make_unique<TCore_ImageLibrary>(m_programFolder, [this](const QString &text) {
        if (m_debugLog)
            m_debugLog->WriteInfo(text);
    });
    Trace(QStringLiteral("create image library"));
    Step();
    m_systemMessage = std::make_unique<TCore_SystemMessage>(m_env.MainWindow, m_guiLanguage.get());
    Trace(QStringLiteral("create system messages"));
    // Settings files read before there were system messages say now that
    // they could not be read.
    m_raceConfig->ReportUnreadable(PlatformServices());
    m_blackList->ReportUnreadable(PlatformServices());

    SplashText(QStringLiteral("Initializing Decoder"));
    m_decoderSink = std::make_unique<TDecoderSink>(*this);
    // A clock from the environment replaces the system clock, so a caller can control the
    // decoders' time.
    m_decoderManager = std::make_unique<TCore_DecoderManager>(
        m_programFolder, TDecoder_Services(PlatformServices(), *m_decoderSink, *m_guiLanguage,
                                          m_env.DecoderClock ? *m_env.DecoderClock : SystemClock()),
        m_env.DecoderStatus);
    Trace(QStringLiteral("create decoder manager"));
    // From here on passings can arrive while the start still goes on. The adapters cover the gap:
    // race items go nowhere until the data dispatcher exists.
    m_decoderManager->CreateDecoder();

    SplashText(QStringLiteral("Starting Interface Manager"));
    Step();
    // Has to exist before NetServices is called in the next line, which copies the pointer.
    m_netState = std::make_unique<TNet_SharedState>();
    m_interfaceManager = std::make_unique<TCore_InterfaceManager>(NetServices());
    m_interfaceManager->SetParameters(m_parameter.get());
    Trace(QStringLiteral("create interface manager"));
    m_dataDispatcher = std::make_unique<TCore_DataDispatcher>();
    m_dataDispatcher->SetSharedState(m_netState.get());
    // Dispatcher and interface manager know each other: the one sends to the other's targets, the
    // other gets the dispatcher below. Shutdown undoes this by emptying the targets before either
    // is freed.
    m_dataDispatcher->SetTargets(m_interfaceManager->Targets());
    m_interfaceManager->SetDispatcher(m_dataDispatcher.get());
    Trace(QStringLiteral("create data dispatcher"));
    m_raceController = std::make_unique<TCore_RaceController>();
    Trace(QStringLiteral("create race controller"));

    SplashText(QStringLiteral("Starting Report Engine"));
    Step();
    m_reportServices = std::make_unique<TReportServices>(*this);
    // The style sheets, configurations, header and footer all take the report services by
    // reference and are loaded before the report manager is built over them.
    m_styleSheetManager = std::make_unique<TCore_StyleSheetManager>(*m_reportServices);
    m_styleSheetManager->LoadAll();
    Trace(QStringLiteral("create style sheets"));
    m_reportConfigManager = std::make_unique<TReport_ConfigManager>(*m_reportServices);
    m_reportConfigManager->LoadAll();
    Trace(QStringLiteral("create report configuration"));
    m_headerManager = std::make_unique<TReport_HeaderManager>(*m_reportServices);
    m_headerManager->Load();
    Trace(QStringLiteral("create header manager"));
    m_footerManager = std::make_unique<TReport_FooterManager>(*m_reportServices);
    m_footerManager->Load();
    Trace(QStringLiteral("create footer manager"));
    CreateReportManager();
    Trace(QStringLiteral("create report manager"));

    SplashText(QStringLiteral("Starting Inlinehelp Manager"));
    Step();
    m_helpManager = std::make_unique<TCore_HelpManager>();
    m_helpManager->Load(m_programFolder + QStringLiteral("Config/Help/help.ini"));
    Trace(QStringLiteral("create help manager"));
    m_archiveManager = std::make_unique<TCore_ArchiveManager>(m_programFolder, *m_engine, m_masterData->Events());
    // Lets the archive manager close the database for work on its files and open it again. Both
    // functions answer with a success flag and do not throw for standard exceptions, so it can act
    // on a failure.
    m_archiveManager->SetDatabaseSwitch([this] { return CloseDatabase(); }, [this] { return OpenDatabase(); });
    m_archiveManager->RemoveLeftovers();
    // A restored event goes through the event migrations (created below),
    // which bring race data archived by an older version up to date.
    m_archiveManager->SetEventUpdate(
        [this](TQOR_Event &event) { return m_eventUpdate && m_eventUpdate->UpdateEvent(event); });
    Trace(QStringLiteral("create archive manager"));
    // A lambda called on the spot: it keeps the many parts of the navigator in a scope of their
    // own, and the member receives the finished object.
    m_raceOverview = [this] {
        TDialogEnvironment dialogs;
        dialogs.FormSetup = m_formSetup.get();
        dialogs.EventBus = m_eventBus.get();
        dialogs.MainWindow = m_env.MainWindow;
        dialogs.MessageReceiver = m_env.MainWindow;
        dialogs.ProgramFolder = m_programFolder;
        dialogs.GuiLanguage = m_guiLanguage.get();
        dialogs.Parameter = m_parameter.get();
        TRaceOverviewParts parts = RaceOverviewPanelParts(m_env.PrintPanel);
        parts.RaceManager = m_raceManager.get();
        // This and the configurations below are passed as functions, because
        // ReloadReportConfiguration replaces both objects; a stored pointer would then lead to a
        // freed one. The race manager is not replaced, so a plain pointer does.
        parts.ReportManager = [this] { return m_reportManager.get(); };
        parts.Configs = [this] { return m_reportConfigManager.get(); };
        if (m_raceManager)
            parts.Reports = std::make_shared<TRaceOverviewReports>([this] { return m_reportManager.get(); },
                                                                   *m_raceManager);
        parts.PrintEnvironment = [this] { return m_app ? m_app->PrintEnvironment() : TPrintEnvironment(); };
        parts.RaceWindowOpen = [this] { return m_raceManager && m_raceManager->GetRaceWindow(); };
        parts.Image = [this](int index) { return ImageIcon(index); };
        // Keeps just the pointer. PrintSection compares it with the manager's list before anyone
        // uses it, since the section may be freed in the meantime.
        parts.SectionChosen = [this](TQOR_Section *section) { m_printSection = section; };
        // Rebuilding is of the whole event: a section's entry rebuilds it too.
        parts.RebuildReports = [this](TQOR_Section *) {
            if (m_app)
                m_app->RebuildReports();
        };
        return std::make_unique<TRace_Overview>(dialogs, std::move(parts));
    }();
    Trace(QStringLiteral("create report navigator"));
    // Has to be made before ImportServices is called, which copies the pointer. The slot can stay
    // without a real host until SetImportHost provides one.
    m_importHost = std::make_unique<TCore_ImportHostSlot>([this] { ReloadReportConfiguration(false); });
    m_dataManager = std::make_unique<TDataManager>(ImportServices());
    Trace(QStringLiteral("create data manager"));
    // The warm-up heat script finds the final scheme of a section through
    // the master data's section and its rule.
    m_eventUpdate = std::make_unique<TCore_EventUpdate>(*m_engine, SectionFinalSchemeOf(*m_masterData));
    Trace(QStringLiteral("create event update"));
    m_backupManager = std::make_unique<TCore_BackupManager>(m_programFolder);
    Trace(QStringLiteral("create backup manager"));
    m_softwareUpdate = std::make_unique<TCore_SoftwareUpdate>(SoftwareUpdateSettings());
    Trace(QStringLiteral("create software update"));
    m_httpManager = std::make_unique<TCore_HttpManager>(HttpManagerSettings());
    Trace(QStringLiteral("create HTTP manager"));
    m_ftpManager = std::make_unique<TCore_FtpManager>(DownloaderSettings());
    Trace(QStringLiteral("create FTP manager"));
    m_ftpUploader = std::make_unique<TFtpUploader>(UploadSettings());
    Trace(QStringLiteral("create FTP uploader"));

    // Needs the engine, the parameters and the interface manager, so it waits until the services
    // exist.
    ApplyEngineSettings();
    CreateDataFolders();
    // Stands near the end on purpose: a start that failed at an earlier step keeps the backup of
    // the replaced program.
    RemoveUpdateBackup();
    Trace(QStringLiteral("create data folders"));
    return m_started;
}

// Deletes the backup file named in the settings and then forgets the name. Without parameters, or
// with no name stored, there is nothing to do.
void TCore::RemoveUpdateBackup() {
    // A software update keeps the program it replaced until the new one has
    // started: now it is no longer needed. Only a bare file name is
    // honoured, so the key can never point elsewhere.
    const QString name = m_parameter ? m_parameter->UpdateBackup : QString();
    if (name.isEmpty())
        return;
    // For example "old.zip" is removed from the backup folder, while "a/old.zip" or ".." is left
    // alone.
    if (!name.contains(u'/') && !name.contains(u'\\') && name != QStringLiteral("..") && name != QStringLiteral("."))
        QFile::remove(m_programFolder + QStringLiteral("Update/Backup/") + name);
    // Cleared also when the name was refused or the file could not be removed, so the next start
    // does not try again.
    m_parameter->SetUpdateBackupName(QString());
}

// Looks at both folders even if the first is missing, so the user learns of both problems in one
// start.
bool TCore::CheckFolders() {
    bool ok = true;
    if (!QDir(m_programFolder + QStringLiteral("Database")).exists()) {
        ShowError(QStringLiteral("Can not find Database Directory !!!"));
        ok = false;
    }
    if (!QDir(m_programFolder + QStringLiteral("Config")).exists()) {
        ShowError(QStringLiteral("Can not find Config Directory !!!"));
        ok = false;
    }
    return ok;
}

// Works in two stages: the files must open, then all expected tables must be there. On success the
// message is empty; on failure it holds the text for the user.
bool TCore::ValidateDatabase(QString &message) {
    // Both files first: one that cannot be written or is damaged would let
    // the program run on and lose what it stores.
    m_integrityCheckPutOff = false;
    // The quick form of the check. The thorough one is left to RunStartup or CheckPutOffIntegrity,
    // depending on whether an update is due.
    message = m_engine->CheckFiles(TNexus_ServerEngine::TFileCheck::OpenOnly);
    if (!message.isEmpty())
        return false;
    // The tables of the older file format cannot be converted into the
    // SQLite database, so there is no converter step; a missing database is
    // created at the current schema by the engine.
    const QStringList tables = m_engine->MissingTables();
    message = tables.isEmpty() ? QString() : TNexus_ServerEngine::BuildMissingTablesMessage(tables);
    return tables.isEmpty();
}

// Makes up for the thorough check that RunStartup skipped for an up-to-date database. True means
// sound files or nothing to check; on false the damage has already been shown, so the caller only
// decides how to go on.
bool TCore::CheckPutOffIntegrity() {
    if (!m_integrityCheckPutOff || !m_engine)
        return true;
    // Cleared before the check, so a second call does not repeat it, whatever the result.
    m_integrityCheckPutOff = false;
    Trace(QStringLiteral("check database files"));
    const QString damage = m_engine->CheckFiles(TNexus_ServerEngine::TFileCheck::Integrity);
    if (damage.isEmpty())
        return true;
    ShowError(damage);
    return false;
}

// Existing folders are left as they are, so this can run at every start.
void TCore::CreateDataFolders() {
    QDir folder(m_programFolder);
    // The last entry has two levels; mkpath makes the missing parent as well.
    for (const char *name : {"Archiv", "Backup", "Export", "Import", "Logfile/Database"})
        folder.mkpath(QLatin1String(name));
}

// Passes the stored parameters on to the engine and the interfaces. The log file's name is set
// before logging is switched on or off, so an enabled log has its target. The three services are
// used unchecked and must exist.
void TCore::ApplyEngineSettings() {
    m_engine->SetMaxRamMb(m_parameter->DatabaseMemory);
    m_engine->SetEventLogFile(m_programFolder + QStringLiteral("Logfile/Database/LogFile.log"));
    m_engine->SetEventLogEnabled(m_parameter->DatabaseLogFile);
    m_interfaceManager->ApplySettings();
    Trace(QStringLiteral("apply engine settings"));
}

// Turns an exception into false for the archive manager's switch. The event log is connected after
// the opening has succeeded, so a failed opening does not connect it.
bool TCore::OpenDatabase() {
    try {
        m_engine->Open(true);
        // The message log rows of every layer (WriteEventLog of the common
        // routines) go into this database while it is open.
        InstallEventLogSink(*m_engine, m_mainThreadPort.get());
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The counterpart of OpenDatabase, used by the archive manager and by Shutdown.
bool TCore::CloseDatabase() {
    // Disconnected first, so no log row is directed at a database that is closing. It stays
    // disconnected if the closing fails.
    SetEventLogSink({});
    try {
        m_engine->Close(true);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Takes the services down in an order that differs from the start where a thread, a pointer or a
// reference demands it. A second call finds m_started false and the languages gone, so it does
// nothing; after a failed start only the languages are freed here.
void TCore::Shutdown() {
    if (m_started) {
        // The windows go first, while the services they may use still exist.
        FreeLapListWindows();
        m_started = false;
        DeleteFolderFiles(m_programFolder + QStringLiteral("Temp"), true);
        Trace(QStringLiteral("clean Temp folder"));

        // From here on no worker waits on the main thread, which is busy
        // with the shut-down: a waiting call returns at once and the work
        // still queued is dropped.
        m_mainThreadPort->Close();
        Trace(QStringLiteral("close main-thread port"));

        // Goes before the other services, so that the decoders bring no new passing into a program
        // that is being taken apart.
        Free(m_decoderManager, "decoder manager");

        // Threads that were never resumed have nothing to end.
        if (m_systemMessage->IsRunning()) {
            // Ends just the thread; the object is freed further down, after the workers have
            // stopped and may no longer post to it.
            m_systemMessage->Terminate();
            Trace(QStringLiteral("stop system messages"));
        }
        // The four workers share one deadline of 2000 ms, so the wait does not add up to 8000 ms.
        // One that is late is logged by name and the shut-down goes on; the log manager is still
        // there, as it is freed much later.
        StopWorkers({m_softwareUpdate.get(), m_ftpUploader.get(), m_dataDispatcher.get(), m_httpManager.get()},
                    kWorkerStopDeadlineMs, [this](TCore_WorkerThread &worker, bool endedInTime) {
                        if (!endedInTime && m_systemLog)
                            m_systemLog->WriteLine(QStringLiteral("Thread \"%1\" did not end within %2 ms")
                                                       .arg(worker.Name())
                                                       .arg(kWorkerStopDeadlineMs),
                                                   lkError);
                        Trace(QStringLiteral("stop ") + worker.Name());
                    });

        Free(m_backupManager, "backup manager");
        Free(m_eventUpdate, "event update");
        Free(m_dataManager, "data manager");
        Free(m_ftpManager, "FTP manager");
        Free(m_ftpUploader, "FTP uploader");
        // No passing comes any more: the race manager lets go of what is
        // freed before it.
        if (m_raceManager) {
            // The race manager itself stays until the database is closed and the race
            // configuration saved, so each pointer to a service freed earlier has to be taken from
            // it here.
            m_raceManager->SetBlackList(nullptr);
            m_raceManager->SetDispatcher(nullptr);
            m_raceManager->SetDecoderControl(nullptr);
            m_raceManager->SetPlatformServices({});
            m_raceManager->SetOnCloseRaceDialogs({});
        }
        Free(m_blackList, "black list");
        Free(m_httpManager, "HTTP manager");
        Free(m_softwareUpdate, "software update");
        Free(m_systemMessage, "system messages");
        Free(m_archiveManager, "archive manager");
        // The race manager writes no page from here on.
        if (m_raceManager)
            m_raceManager->SetReportWriter(nullptr);
        Free(m_reportManager, "report manager");
        Free(m_headerManager, "header manager");
        Free(m_footerManager, "footer manager");
        Free(m_helpManager, "help manager");
        Free(m_styleSheetManager, "style sheets");
        Free(m_reportConfigManager, "report configuration");
        Free(m_raceOverview, "report navigator");
        Free(m_printViewer, "print viewer");

        // The client sessions may still query the database: they stop
        // before it closes.
        m_interfaceManager->Stop();
        Trace(QStringLiteral("stop interfaces"));
        if (m_dataDispatcher)
            m_dataDispatcher->SetTargets({});
        // The dispatcher's targets were emptied above, so it does not point into the interface
        // manager when that goes first.
        Free(m_interfaceManager, "interface manager");
        Free(m_dataDispatcher, "data dispatcher");

        // Also disconnects the event log, so messages written from here on no longer look for the
        // database.
        CloseDatabase();
        Trace(QStringLiteral("close database"));
        Free(m_engine, "database engine");

        m_raceConfig->Save();
        Trace(QStringLiteral("save race configuration"));
        // The race services answer from the race configuration: they go
        // with it, and the race data see the defaults from now on.
        SetRaceServices(nullptr);
        m_raceServices.reset();
        if (m_raceManager)
            m_raceManager->SetRaceConfig(nullptr);
        Free(m_raceConfig, "race configuration");
        Free(m_parameter, "parameters");
        // Before its host, to which it holds a reference.
        Free(m_securityManager, "security manager");
        m_securityHost.reset();
        Free(m_raceManager, "race manager");
        Free(m_masterData, "master data");
        Free(m_eventBus, "event bus");
        Free(m_formSetup, "form setup");
        Free(m_imageLibrary, "image library");
        // Both point into the log manager. Code that tests m_systemLog, such as the port's error
        // handler, then skips the log or uses its other way out.
        m_systemLog = m_debugLog = nullptr;
        Free(m_logManager, "log manager");
        Free(m_txManager, "transponder manager");
        Free(m_channelManager, "channel manager");
        Free(m_raceController, "race controller");
    }
    // Outside the block above, because a start that failed has made the languages as well. After a
    // normal run they go last, since many of the services freed above refer to them.
    if (m_guiLanguage || m_reportLanguage) {
        m_guiLanguage.reset();
        m_reportLanguage.reset();
        Trace(QStringLiteral("free languages"));
    }
}

// ---- Lap-list windows ---------------------------------------------------------

void TCore::RegisterLapListWindow(std::unique_ptr<TFlow_LapList> window) {
    // Takes ownership of the window; a null one is ignored and uses up no number.
    if (!window)
        return;
    // Numbers start at 1 and go on counting, so the number of a closed window is not given to a
    // new one in the same run.
    window->SetLapListId(m_nextLapListId++);
    m_lapListWindows.push_back(std::move(window));
}

void TCore::FreeLapListWindow(int32_t id) {
    for (auto it = m_lapListWindows.begin(); it != m_lapListWindows.end(); ++it) {
        if ((*it)->LapListId() == id) {
            // Out of the list before it goes, so that nothing it does while
            // it is freed finds it there.
            std::unique_ptr<TFlow_LapList> window = std::move(*it);
            // This ends the life of the iterator, hence the return straight after it. The window
            // itself is destroyed on leaving the block; an unknown number changes nothing.
            m_lapListWindows.erase(it);
            return;
        }
    }
}

void TCore::FreeLapListWindows() {
    // Moved out for the same reason as in FreeLapListWindow: the member is already empty while the
    // windows are destroyed at the end of this method.
    std::vector<std::unique_ptr<TFlow_LapList>> windows = std::move(m_lapListWindows);
    m_lapListWindows.clear();
}

// ---- Report configuration -------------------------------------------------------

void TCore::InstallParameterSettings() {
    // Runs after the settings are read, after each save and once more when the master data exist.
    // Each time it installs what can be reached by then.
    if (!m_parameter)
        return;
    SetPersonSettings(PersonSettingsFrom(*m_parameter));
    if (m_masterData)
        m_masterData->SetSettings(MasterDataSettingsFrom(*m_parameter));
}

// Reads style sheets and report configurations anew, for instance after an import; with keep set
// everything stays as it is. The header and footer managers are not reloaded.
void TCore::ReloadReportConfiguration(bool keep) {
    if (keep)
        return;
    // The report manager reads the configurations: it goes first and is
    // made anew over the new ones.
    if (m_raceManager)
        m_raceManager->SetReportWriter(nullptr);
    // This manager holds a reference to the configurations, so it has to be gone before they are.
    // Pointers to it fetched earlier are invalid afterwards.
    m_reportManager.reset();
    m_styleSheetManager.reset();
    m_styleSheetManager = std::make_unique<TCore_StyleSheetManager>(*m_reportServices);
    m_styleSheetManager->LoadAll();
    m_reportConfigManager.reset();
    m_reportConfigManager = std::make_unique<TReport_ConfigManager>(*m_reportServices);
    m_reportConfigManager->LoadAll();
    CreateReportManager();
}

// Builds the report manager over the existing parts and makes it the race manager's writer. If a
// part is missing it returns quietly, which leaves the program without a report manager; users
// therefore test the pointer, as BuildWebStartPages does.
void TCore::CreateReportManager() {
    if (!m_raceManager || !m_reportServices || !m_reportConfigManager || !m_headerManager)
        return;
    m_reportManager = std::make_unique<TRace_ReportManager>(
        TReport_Environment{*m_reportServices, *m_raceManager, *m_reportConfigManager, *m_headerManager});
    m_raceManager->SetReportWriter(m_reportManager.get());
}

// Having no report manager counts as success, since there is nothing to build.
bool TCore::BuildWebStartPages() {
    return m_reportManager ? m_reportManager->BuildWebStartPages() : true;
}

// ---- Printed page header and footer ---------------------------------------------

void TCore::SetHeaderMode(bool flag) {
    // One call sets up one print: the short header and the suppressed footer. PrintPageHeader and
    // PrintPageFooter each clear their own flag, so the next print is normal again unless this is
    // called anew.
    m_headerMode = flag;
    m_footerSuppressed = flag;
}

// The event's folder name is made fit for a file name first. A name "Cup" gives "Reports/Cup/"
// below the program folder, with the closing slash that callers rely on when they append to it.
QString TCore::EventReportFolder() const {
    return m_programFolder + QStringLiteral("Reports/") +
           MakeFileNameSafe(m_raceManager->GetCurrentEvent().GetReportFolderName()) + u'/';
}

namespace {

// Opens the html and body elements without closing them; whoever uses it has to append both
// closing tags, as the page header and footer do.
QString HtmlHead(const QString &charset, const QString &styleSheet) {
    return QStringLiteral("<html><head><meta http-equiv=\"content-type\" content=\"text/html;charset=") + charset +
           QStringLiteral("\">") + QStringLiteral("<meta name=\"generator\" content=\"QOR [Tavolen]\">") +
           QStringLiteral("<link href=\"") + styleSheet + QStringLiteral("\" rel=\"stylesheet\" media=\"screen\">") +
           QStringLiteral("</head>") + QStringLiteral("<body bgcolor=\"#ffffff\">");
}

// Leaves the table open: each use needs its own closing tag, also where one table is nested in
// another.
const QString kTableOpening =
    QStringLiteral("<table width=\"100%\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">");

} // namespace

// Works from the given structure alone, without asking any service. The page gets a title bar, a
// five pixel gap and a table whose left cell holds the event's data and whose right cell holds the
// logo. The short form leaves out the event name, organiser and track.
QString TCore::BuildPageHeader(const TCore_PageHeader &h) {
    QString html = HtmlHead(h.Charset, h.ReportFolder + h.StyleSheetPath);

    html += kTableOpening + QStringLiteral("<tr>");
    if (h.ShortForm) {
        html += QStringLiteral("<td class=\"report_header\" style=\"border-right:0px;\">&nbsp;</td>");
    } else {
        html += QStringLiteral("<td class=\"report_header\" style=\"border-right:0px;\">") + h.EventName +
                QStringLiteral("</td>");
    }
    html += QStringLiteral("<td class=\"report_header\" style=\"border-left:0px;\" width=\"320\" "
                           "align=\"right\">Powered by Tavolen&nbsp;&nbsp;<span style=\"font-size: 4pt;\">") +
            h.ProductText + QStringLiteral("</span>&nbsp;</td>") + QStringLiteral("</tr>") + QStringLiteral("</table>");

    html += kTableOpening + QStringLiteral("<tr height=\"5\">") + QStringLiteral("<td height=\"5\"></td>") +
            QStringLiteral("</tr>") + QStringLiteral("</table>");

    const QString labelCell = h.ShortForm ? QStringLiteral("<td class=\"tabledata\" width=\"50\">")
                                          : QStringLiteral("<td class=\"tabledata\" width=\"100\">");
    // Both forms share this row; the label cell chosen above makes them differ, 50 pixels wide in
    // the short form and 100 in the long one.
    const auto row = [&](const QString &label, const QString &value) {
        return QStringLiteral("<tr>") + labelCell + label + QStringLiteral("</td>") +
               QStringLiteral("<td class=\"tabledata\">") + value + QStringLiteral("</td>") + QStringLiteral("</tr>");
    };
    html += kTableOpening + QStringLiteral("<tr>") + QStringLiteral("<td>") + kTableOpening;
    if (h.ShortForm) {
        html += row(h.DateLabel, h.Date);
        // Three blank rows bring the short form to four rows, 1 + 3, just as the long form has 3 +
        // 1, so both headers have the same number of rows.
        for (int i = 0; i < 3; ++i)
            html += QStringLiteral("<tr><td>&nbsp;</td><td></td></tr>");
    } else {
        html += row(h.OrganiserLabel, h.Organiser) + row(h.DateLabel, h.Date) + row(h.TrackLabel, h.Track);
        html += QStringLiteral("<tr><td width=\"100\">&nbsp;</td><td></td></tr>");
    }
    html += QStringLiteral("</table>") + QStringLiteral("</td>");

    // Used for the cell and the image alike, so the logo column is just as wide as the logo.
    const QString width = QString::number(h.LogoSize.width());
    html += QStringLiteral("<td width=\"") + width + QStringLiteral("\">") + QStringLiteral("<img src=\"") +
            h.LogoPath + QStringLiteral("\" alt=\"\" height=\"") + QString::number(h.LogoSize.height()) +
            QStringLiteral("\" width=\"") + width + QStringLiteral("\" border=\"0\">") + QStringLiteral("</td>") +
            QStringLiteral("</tr>") + QStringLiteral("</table>") + QStringLiteral("<br>") + QStringLiteral("</body>") +
            QStringLiteral("</html>");
    return html;
}

// Valid numbers run from 0 to Count() - 1. Any other, or a call without the image library, gives
// an empty icon, so callers can pass a number unchecked.
QIcon TCore::ImageIcon(int index) const {
    const TCore_ImageLibrary *images = m_imageLibrary.get();
    if (!images || index < 0 || index >= images->Count())
        return QIcon();
    return QIcon(QPixmap::fromImage(images->Item(index)->Bitmap()));
}

// Answers the section chosen in the report navigator, or null if none was chosen or the race
// manager no longer lists it. Printing code should use this and not the stored pointer.
const TQOR_Section *TCore::PrintSection() const {
    // The pointer is only compared here: a section the manager no longer
    // lists may be freed already.
    if (!m_printSection || !m_raceManager)
        return nullptr;
    const TRace_SectionManager &sections = m_raceManager->GetSectionManager();
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        if (sections.GetSection(i) == m_printSection)
            return m_printSection;
    }
    return nullptr;
}

// Gathers the header's data and lets BuildPageHeader turn them into HTML for the viewer. There are
// three cases: the short form with the time of printing, the full form for a loaded event, and the
// full form without one, which uses the template folder and the present time.
void TCore::PrintPageHeader(THtmlViewer &viewer) {
    // The short form is for one header only, also when building it fails.
    struct TResetHeaderMode {
        // A reference to the member, so the destructor clears the real flag on every way out,
        // including an exception.
        bool &mode;
        ~TResetHeaderMode() { mode = false; }
    } reset{m_headerMode};

    const TApp_Config &config = m_app->Config();
    const TQOR_Event &event = m_raceManager->GetCurrentEvent();
    const bool loaded = m_raceManager->IsEventLoaded();
    const QString logoName = config.GetLogoFileName();
    const QString templateLogo = m_programFolder + QStringLiteral("Template/Layout/Images/") + logoName;

    TCore_PageHeader h;
    h.Charset = config.GetEncoding();
    h.ProductText = m_system->GetProductText();
    h.StyleSheetPath = m_styleSheetPath;
    // Copied before the flag is cleared, so the structure keeps the chosen form until the page is
    // built.
    h.ShortForm = m_headerMode;
    h.LogoSize = QSize(m_app->Logo().PrintWidth(), m_app->Logo().PrintHeight());
    if (loaded) {
        h.ReportFolder = EventReportFolder();
        // A loaded event has its own copy of the layout in its report folder; the short form takes
        // the logo from the template all the same.
        h.LogoPath = m_headerMode ? templateLogo : h.ReportFolder + QStringLiteral("Layout/Images/") + logoName;
    } else {
        h.ReportFolder = m_programFolder + QStringLiteral("Template/");
        h.LogoPath = templateLogo;
    }
    // The folder becomes part of the style sheet's link, which needs forward slashes.
    h.ReportFolder.replace(u'\\', u'/');
    h.EventName = event.GetEventName();
    h.Track = PrintSection() ? PrintSection()->GetTrackName() : QString();
    h.Organiser = event.GetHostName();

    if (h.ShortForm) {
        // The short form shows the moment of printing in the fixed format, independent of the
        // settings.
        h.Date = CurrentTimeText(kFallbackTimeFormat);
    } else if (loaded) {
        // Date and logo come from the first event that is not archived. If there is none, the date
        // stays empty; if it has no logo file, the logo chosen above remains.
        if (const TQOR_Event *first = m_masterData->Events().FindFirstNotArchived()) {
            h.Date = first->GetDateText(m_reportLanguage.get());
            if (first->HasLogoFile()) {
                // Path and print size are replaced together, since the size belongs to the
                // particular image.
                h.LogoPath = first->GetReportFolder() + QStringLiteral("Layout/Images/") + first->GetLogoFileName();
                h.LogoSize = first->GetLogoPrintSize();
            }
        }
    } else if (!FormatSettingsDateTime(m_parameter->DateFormat + u' ' + m_parameter->TimeFormat,
                                       QDateTime::currentDateTime(), h.Date)) {
        // The formats in the settings could not be used and left the date empty, so the fixed
        // format fills it.
        h.Date = CurrentTimeText(kFallbackTimeFormat);
    }

    // Printed pages follow the report language, which may differ from that of the user interface.
    const TCore_Language &texts = *m_reportLanguage;
    h.OrganiserLabel = texts.GetText(TextId(0x307C));
    h.DateLabel = texts.GetText(TextId(0x307D));
    h.TrackLabel = texts.GetText(TextId(0x307F));

    viewer.PrintMarginLeft = config.GetMarginLeft();
    viewer.PrintMarginRight = config.GetMarginRight();
    viewer.SetPageHeader(BuildPageHeader(h));
}

void TCore::PrintPageFooter(THtmlViewer &viewer, int pageNumber) {
    // The flag is read and cleared before the early return, so it suppresses one footer at most,
    // even when no event is loaded and none would have been printed.
    const bool suppressed = m_footerSuppressed;
    m_footerSuppressed = false;
    if (!m_raceManager->IsEventLoaded() || suppressed)
        return;

    const TApp_Config &config = m_app->Config();
    QString reportFolder = EventReportFolder();
    reportFolder.replace(u'\\', u'/');
    viewer.PrintMarginLeft = config.GetMarginLeft();
    viewer.PrintMarginRight = config.GetMarginRight();

    QString html = HtmlHead(config.GetEncoding(), reportFolder + m_styleSheetPath);
    html += QStringLiteral("<table bgcolor=\"#ffffff\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" "
                           "width=\"100%\">") +
            QStringLiteral("<tr height=\"5\">") + QStringLiteral("<td height=\"5\"></td>") + QStringLiteral("</tr>") +
            QStringLiteral("<tr>");
    // The cells follow the footer manager's order, and a disabled item leaves no empty cell
    // behind.
    for (int i = 0; i < m_footerManager->Count(); ++i) {
        const TReport_FooterItem *item = m_footerManager->GetItem(i);
        if (item->Enabled())
            html += item->BuildCell();
    }
    html += QStringLiteral("</tr>") + QStringLiteral("</table>") + QStringLiteral("</body>") + QStringLiteral("</html>");
    // Replaced after all cells are joined, so the placeholders work in any of them: on page 3 of
    // 12, "[PAGE]/[TOTAL]" becomes "3/12".
    html.replace(QStringLiteral("[PAGE]"), QString::number(pageNumber));
    // The total is not worked out here. It is 0 from the start on, so it has to be set before the
    // first footer is printed.
    html.replace(QStringLiteral("[TOTAL]"), QString::number(m_pageTotal));
    viewer.SetPageFooter(html);
}

// A snapshot of plain pointers, taken when the data manager is made. A service not made by then
// would stay null in it, so anything added here has to be created earlier in RunStartup.
TImportServices TCore::ImportServices() const {
    TImportServices services;
    services.ProgramFolder = m_programFolder;
    services.Engine = m_engine.get();
    services.MasterData = m_masterData.get();
    services.Parameter = m_parameter.get();
    services.ArchiveManager = m_archiveManager.get();
    services.LogManager = m_logManager.get();
    services.Texts = m_guiLanguage.get();
    services.Host = m_importHost.get();
    services.RaceManager = m_raceManager.get();
    services.SystemMessages = SystemMessage();
    services.EventBus = m_eventBus.get();
    services.RaceConfig = m_raceConfig.get();
    if (m_system)
        services.ProgramVersion = m_system->GetFileVersion();
    return services;
}

// Changes the host behind the slot, while the data manager goes on using the same slot. Before the
// slot is made the call has no effect.
void TCore::SetImportHost(IImportHost *host) {
    if (m_importHost)
        m_importHost->SetTarget(host);
}
