/*
 * Builds and runs the program's main window: menus, actions, status bar, child-window area and
 * print panel, and the start and end of the core and the application object behind them. Static
 * tables describe menus and actions; a click on an entry triggers its action, which runs a method
 * of the application object, and state changes of the action flow back to the entry. The
 * constructor only builds widgets; FormCreate then makes and starts the core and the application
 * object, the first showing finishes the layout, and the pending start follows the first paint.
 * Posted messages arrive in event() and pass through the dispatcher back to the small target
 * methods at the end. FormDestroy takes everything down in the reverse order and may start the
 * program anew.
 */
#include "app/MainWindow.h"

#include "network/HttpManager.h"

#include "app/App.h"
#include "app/Application.h"
#include "app/StartupDialogs.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/BaseForm.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "core/ScreenPlacement.h"
#include "core/SystemMessage.h"
#include "decoders/DecoderManager.h"
#include "model/Parameter.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "gui/reports/PrintMenus.h"
#include "gui/reports/RaceOverview.h"

#include <algorithm>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdint>

namespace {

// Set by the constructor and cleared by the destructor, so Instance() gives null before the window
// is built and after it is gone.
TMainDlg *g_mainWindow = nullptr;

// The product's long name: the caption while no event is loaded.
const QString kCaption = QStringLiteral("Tavolen");

// ---- Menus ------------------------------------------------------------------

// One menu or menu entry: an entry has an action; a menu has its entries.
struct TMenuDef {
    // The object name, and with it the key under which MenuEntry finds the item. The hidden list
    // and MenuName repeat these names, so a spelling has to be changed in all of these places
    // together.
    const char *Name;
    int TextId;
    // The name of an action in ActionTable. BuildMenus looks it up and uses the result at once, so
    // each name given here must exist there.
    const char *Action;  // none for a menu
    std::vector<TMenuDef> Children;
    // Puts a separator in front of the item. It has an effect only below the top level, because
    // the loop over the menu bar does not read it.
    bool BeginsGroup;
};

// Leaves the children empty; a set action is what makes BuildMenus treat the item as an entry.
TMenuDef Entry(const char *name, int textId, const char *action, bool beginsGroup = false) {
    return TMenuDef{name, textId, action, {}, beginsGroup};
}

// The null action is the mark of a menu, even when it has no children, as with the Windows menu,
// which BuildMenus fills from its own list.
TMenuDef Menu(const char *name, int textId, std::vector<TMenuDef> children, bool beginsGroup = false) {
    return TMenuDef{name, textId, nullptr, std::move(children), beginsGroup};
}

// The menu bar, in bar order.
const std::vector<TMenuDef> &MenuTable() {
    // Built at the first call and kept until the program ends, so the references that callers hold
    // into it stay valid.
    static const std::vector<TMenuDef> table = {
        Menu("dxBsiFile", TextId(0x3C),
             {
                 Entry("dxBbNewRace", TextId(0xA), "actNewRace"),
                 Entry("dxBbLoadRace", TextId(0xB), "actOpenRace"),
                 Entry("dxBbRemoveRace", TextId(0x29), "actRemoveRace"),
                 Entry("dxBbCloseRace", TextId(0x87), "actCloseRace"),
                 Entry("dxBbClose", TextId(0x9), "actClose"),
             }),
        Menu("dxBsiDisplay", TextId(0x2A),
             {
                 Entry("dxBbOverviewPrint", TextId(0x2D), "actShowPrintMenu"),
                 Menu("dxBsiProtocols", TextId(0x8D),
                      {
                          Entry("dxBbTxLogFile", TextId(0x21), "actShowTxLogFile"),
                          Entry("dxBbErrorLog", TextId(0x83), "actErrorLogFile"),
                      }),
                 Menu("dxBsiMonitoring", TextId(0x62),
                      {Entry("dxBbNetworkMonitor", TextId(0x5C), "actNetworkMonitor"),
                       Entry("dxBbDatabaseMonitor", TextId(0x60), "actDatabaseMonitor")}),
             }),
        Menu("dxBsiListAdministation", TextId(0x82),
             {
                 Entry("dxBbSections", TextId(0x81), "actEditSections"),
                 Entry("dxBbParticipants", TextId(0xC), "actEditParticipants"),
             }),
        Menu("dxBsiClassification", TextId(0x1),
             {
                 Entry("dxBbPracticeHeat", TextId(0xB3), "actEditPracticeHeatClassification"),
                 Entry("dxBbTrainingHeat", TextId(0xD), "actEditTrainingHeatClassification"),
                 Entry("dxBbQualyHeat", TextId(0xE), "actEditQualyHeatClassification"),
                 Entry("dxBbFinalHeat", TextId(0xF), "actEditFinalHeatClassification"),
             }),
        Menu("dxBsiRace", TextId(0x2),
             {
                 Entry("dxBbPracticeRace", TextId(0xB2), "actPracticeRace"),
                 Entry("dxBbTrainingRace", TextId(0x11), "actTrainingRace"),
                 Entry("dxBbQualyRace", TextId(0x12), "actQualyRace"),
                 Entry("dxBbFinalRace", TextId(0x13), "actFinalRace"),
                 Entry("dxBbOnlineRace", TextId(0x14), "actOnlineRace"),
             }),
        Menu("dxBsiMasterData", TextId(0x3),
             {
                 Entry("dxBbEvents", TextId(0x37), "actEventAdministration"),
                 Entry("dxBbClubs", TextId(0x17), "actClubAdministration"),
                 Entry("dxBbTeam", TextId(0x5E), "actTeamAdministration"),
                 Entry("dxBbPersons", TextId(0x19), "actUserAdministration"),
                 Entry("dxBbCategories", TextId(0x18), "actSectionAdministration"),
                 Entry("dxBbTracks", TextId(0x16), "actTrackAdministration"),
                 Entry("dxBbTranponder", TextId(0x1F), "actTxAdministration"),
                 Entry("dxBbTransponderLookup", TextId(0xB1), "actTransponderLookup"),
                 Entry("dxBbSchemes", TextId(0x20), "actRuleAdministration"),
                 Entry("dxBbPoints", TextId(0x59), "actPointAdministration"),
                 Entry("dxBbStartOrder", TextId(0x99), "actStartOrderAdministration"),
                 Menu("dxBsiConstants", TextId(0x58),
                      {
                          Entry("dxBbCountry", TextId(0x5A), "actCountryAdministration"),
                          Entry("dxBbFrequency", TextId(0x5B), "actFrequencyAdministration"),
                          Entry("dxBbBlocks", TextId(0x5F), "actBlockAdministration"),
                      }),
                 Menu("dxBsiArchiving", TextId(0x63),
                      {Entry("dxBbDataAdminisration", TextId(0x19), "actDataAdministration")}),
             }),
        Menu("dxBsiRaceManagement", TextId(0x55),
             {
                 Entry("dxBbEventOverview", TextId(0x75), "actEventOverview"),
                 Entry("dxBbCorrections", TextId(0x9D), "actCorrections"),
                 Entry("dxBbSkillAdjustment", TextId(0x76), "actSkillAdjustment"),
                 Entry("dxBbChampionship", TextId(0x56), "actChampionship"),
                 Menu("dxBsiRaceSchedule", TextId(0x61),
                      {
                          Entry("dxBbTimeTableEditor", TextId(0x54), "actTimeTableEditor"),
                          Entry("dxBbRaceAnalyses", TextId(0x5D), "actRaceAnalyses"),
                      }),
                 Menu("dxBsiMutation", TextId(0x90),
                      {
                          Entry("dxBbChangePilot", TextId(0x91), "actChangePilot"),
                          Entry("dxBbChangeSection", TextId(0xA8), "actChangeSection"),
                      }),
                 Menu("dxBsiMessages", TextId(0x8B),
                      {
                          Entry("dxBbVoiceManager", TextId(0x8F), "actVoiceManager"),
                          Entry("dxBbMessageTicker", TextId(0x8C), "actMessageTicker"),
                      }),
                 Entry("dxBbRebuildReports", TextId(0xB0), "actRebuildReports"),
             }),
        Menu("dxBsiSettings", TextId(0x4),
             {
                 Entry("dxBbLanguage", TextId(0x1E), "actLanguage"),
                 Entry("dxBbInterfaces", TextId(0x34), "actInterfaces"),
                 Entry("dxBbConfiguration", TextId(0x92), "actConfiguration"),
                 Entry("dxBbMeasurement", TextId(0x98), "actMeasurement"),
             }),
        Menu("dxBsiTools", TextId(0x5),
             {
                 Entry("dxBbClubTxOnOff", TextId(0x2C), "actClubTransponderEnabled"),
                 Entry("dxBbAnnouncementsOnOff", TextId(0xA9), "actAnnouncementsEnabled"),
                 Entry("dxBbScheduleIntegration", TextId(0xAE), "actScheduleIntegrationEnabled"),
                 Menu("dxBsiSearch", TextId(0x39),
                      {
                          Entry("dxBbPersonSearch", TextId(0x38), "actPersonSearch"),
                          Entry("dxBbTransponderSearch", TextId(0x23), "actTransponderSearch"),
                          Entry("dxBbFrequencySearch", TextId(0x22), "actFrequencySearch"),
                      }),
                 Menu("dxBsiDelete", TextId(0x9E),
                      {
                          Entry("dxBbRemovePilotNumbers", TextId(0x8E), "actRemovePilotNumbers"),
                          Entry("dxBbRemoveTempTX", TextId(0x2B), "actRemoveTempTX"),
                      }),
                 Menu("dxBsiReset", TextId(0x9F),
                      {
                          Entry("dxBbResetSkills", TextId(0x9C), "actResetSkills"),
                          Entry("dxBbResetLevels", TextId(0xA0), "actResetLevels"),
                      }),
                 Menu("dxBsiUpdate", TextId(0xB5),
                      {
                          Entry("dxBbUpdateAgeGroup", TextId(0xB4), "actUpdateAgeGroup"),
                      }),
                 Menu("dxBsiEditors", TextId(0x94),
                      {Entry("dxBbLanguageEditor", TextId(0x24), "actLanguageEditor"),
                       Entry("dxBbVoiceEditor", TextId(0x78), "actVoiceEditor")},
                      true),
                 Menu("dxBsiTemplates", TextId(0x50),
                      {
                          Entry("dxBbReportEditor", TextId(0x51), "actReportEditor"),
                          Entry("dxBbStyleSheetEditor", TextId(0x52), "actStyleSheetEditor"),
                          Entry("dxBbTemplateEditor", TextId(0x53), "actTemplateEditor"),
                      }),
                 Menu("dxBsiAssociationdata", TextId(0x88),
                      {
                          Entry("dxBbEncryptedImport", TextId(0x89), "actImportAssociationdata"),
                          Entry("dxBbEncryptedExport", TextId(0x8A), "actExportAssociationdata"),
                      }),
                 Menu("dxBsiDataManagement", TextId(0x3A),
                      {
                          Entry("dxBbDataImport", TextId(0x25), "actImportData"),
                          Entry("dxBbDataExport", TextId(0x26), "actExportData"),
                          Entry("dxBbMyLapsExport", TextId(0x77), "actMyLapsExport"),
                      }),
                 Menu("dxBsiDataSync", TextId(0x79),
                      {
                          Entry("dxBbDataSyncUp", TextId(0x7A), "actDataSyncUp"),
                      }),
                 Menu("dxBsiZoVOV", TextId(0xAC),
                      {
                          Entry("dxBbDataSyncDown", TextId(0x7B), "actDataSyncDown"),
                      }),
                 Entry("dxBbSyncSlave", TextId(0xAF), "actSynchronizeSlave"),
             }),
        Menu("dxBsiWindows", TextId(0x7), {}),
        Menu("dxBsiHelp", TextId(0x8),
             {Entry("dxBbHelp", TextId(0x3B), "actHelp"),
              Entry("dxBbReleaseHistory", TextId(0x27), "actReleaseHistory"),
              Entry("dxBbUpdate", TextId(0x7C), "actSoftwareUpdate"), Entry("dxBbInfo", TextId(0x28), "actAbout")})};
    return table;
}

// The entries and menus this program does not offer: hidden from the first
// showing on, while their actions keep their shortcuts.
const char *const kHiddenEntries[] = {
    "dxBsiMonitoring",       "dxBbNetworkMonitor",     "dxBbDatabaseMonitor",     "dxBbPracticeHeat",
    "dxBbPracticeRace",      "dxBbTrainingHeat",       "dxBbTrainingRace",        "dxBbTeam",
    "dxBbTransponderLookup", "dxBbStartOrder",         "dxBsiConstants",          "dxBbCountry",
    "dxBbFrequency",         "dxBbBlocks",             "dxBbCorrections",         "dxBbSkillAdjustment",
    "dxBbChampionship",      "dxBbRaceAnalyses",       "dxBsiMutation",           "dxBbChangePilot",
    "dxBbChangeSection",     "dxBsiMessages",          "dxBbVoiceManager",        "dxBbMessageTicker",
    "dxBbAnnouncementsOnOff", "dxBbScheduleIntegration", "dxBbRemovePilotNumbers", "dxBsiReset",
    "dxBbResetSkills",       "dxBbResetLevels",        "dxBbVoiceEditor",         "dxBsiAssociationdata",
    "dxBbEncryptedImport",   "dxBbEncryptedExport",    "dxBbMyLapsExport",        "dxBbPoints",
    "dxBsiSearch",           "dxBsiZoVOV",             "dxBbOverviewPrint",       "dxBbClubTxOnOff",
    "dxBsiDelete",
};
// The section, transponder-set and rule administrations stay in the Master
// data menu: a fresh program folder has no rule and no section, and without
// these entries an organiser could not make the first ones.

// The application's entry points that do nothing: their menu entries are
// hidden too, and so is a sub-menu that is left without a visible entry.
bool DoesNothing(void (TApp::*run)()) {
    // Compares the method an action runs, not its name. An application method whose body becomes
    // empty has to be added here to lose its menu entries, and one that gains a body has to be
    // taken out, or its entries stay hidden.
    return run == &TApp::NoOpCommand || run == &TApp::ShowPracticeRace || run == &TApp::ShowTrainingRace
           || run == &TApp::ShowNetworkMonitor || run == &TApp::ShowDatabaseMonitor;
}

// The actions and the application's entry points they run.
struct TActionDef {
    // The key under which Action() finds the action; menu entries refer to it by the same text.
    const char *Name;
    QKeySequence Shortcut;
    // Null where the window handles the action itself: the print menu action is connected
    // separately in WireActions.
    void (TApp::*Run)();
    // Left out in most rows, so an action is a plain command unless its row ends in true.
    bool Checkable = false;
};

// The single list for creating the actions, connecting them and deciding which entries to hide. A
// new row is picked up by BuildActions, WireActions and FormShow without further changes there.
const std::vector<TActionDef> &ActionTable() {
    static const std::vector<TActionDef> table = {
        {"actClose", {}, &TApp::Close},
        {"actNewRace", QKeySequence(Qt::CTRL | Qt::Key_N), &TApp::ShowRaceWizard},
        {"actOpenRace", QKeySequence(Qt::CTRL | Qt::Key_L), &TApp::ShowLoadRace},
        {"actCloseRace", QKeySequence(Qt::CTRL | Qt::Key_S), &TApp::CloseEvent},
        {"actRemoveRace", QKeySequence(Qt::CTRL | Qt::Key_R), &TApp::ShowRemoveRace},
        {"actQualyRace", QKeySequence(Qt::CTRL | Qt::Key_Q), &TApp::ShowQualyRace},
        {"actFinalRace", QKeySequence(Qt::CTRL | Qt::Key_F), &TApp::ShowFinalRace},
        {"actOnlineRace", QKeySequence(Qt::CTRL | Qt::Key_O), &TApp::ShowOnlineRace},
        {"actPracticeRace", QKeySequence(Qt::CTRL | Qt::Key_P), &TApp::ShowPracticeRace},
        {"actTrainingRace", QKeySequence(Qt::CTRL | Qt::Key_T), &TApp::ShowTrainingRace},
        {"actShowPrintMenu", QKeySequence(Qt::Key_F2), nullptr},
        {"actShowTxLogFile", QKeySequence(Qt::Key_F4), &TApp::ToggleTxLogFile},
        {"actTxAdministration", {}, &TApp::ShowTransponderAdministration},
        {"actEditSections", {}, &TApp::ShowEventSections},
        {"actEditParticipants", {}, &TApp::ShowParticipants},
        {"actEditQualyHeatClassification", {}, &TApp::ShowQualyHeatClassification},
        {"actEditFinalHeatClassification", {}, &TApp::ShowFinalHeatClassification},
        {"actImportData", {}, &TApp::ShowDataImport},
        {"actExportData", {}, &TApp::ShowDataExport},
        {"actInterfaces", {}, &TApp::ShowInterfaces},
        {"actConfiguration", {}, &TApp::ShowConfiguration},
        {"actMeasurement", {}, &TApp::ShowMeasurement},
        {"actLanguage", {}, &TApp::ShowLanguage},
        {"actLanguageEditor", {}, &TApp::ShowLanguageEditor},
        {"actReportEditor", {}, &TApp::ShowReportEditor},
        {"actStyleSheetEditor", {}, &TApp::ShowStyleSheetEditor},
        {"actTemplateEditor", {}, &TApp::ShowTemplateEditor},
        {"actUserAdministration", {}, &TApp::ShowUserAdministration},
        {"actSectionAdministration", {}, &TApp::ShowSectionAdministration},
        {"actTrackAdministration", {}, &TApp::ShowTrackAdministration},
        {"actClubAdministration", {}, &TApp::ShowClubAdministration},
        {"actEventAdministration", {}, &TApp::ShowEventAdministration},
        {"actRuleAdministration", {}, &TApp::ShowRuleAdministration},
        {"actRemoveTempTX", {}, &TApp::RemoveTemporaryTransponders},
        {"actEventOverview", {}, &TApp::OpenEventOverview},
        {"actSoftwareUpdate", {}, &TApp::ShowSoftwareUpdate},
        {"actHelp", {}, &TApp::ShowHelp},
        {"actErrorLogFile", {}, &TApp::ShowErrorLog},
        {"actRebuildReports", {}, &TApp::RebuildReports},
        {"actReleaseHistory", {}, &TApp::ShowReleaseHistory},
        {"actAbout", {}, &TApp::ShowAbout},
        {"actNetworkMonitor", {}, &TApp::ShowNetworkMonitor},
        {"actDatabaseMonitor", {}, &TApp::ShowDatabaseMonitor},
        {"actClubTransponderEnabled", {}, &TApp::NoOpCommand, true},
        {"actAnnouncementsEnabled", {}, &TApp::NoOpCommand, true},
        {"actScheduleIntegrationEnabled", {}, &TApp::NoOpCommand, true},
        {"actTimeTableEditor", {}, &TApp::NoOpCommand},
        {"actChampionship", {}, &TApp::NoOpCommand},
        {"actTransponderLookup", {}, &TApp::NoOpCommand},
        {"actEditPracticeHeatClassification", {}, &TApp::NoOpCommand},
        {"actEditTrainingHeatClassification", {}, &TApp::NoOpCommand},
        {"actFrequencySearch", {}, &TApp::NoOpCommand},
        {"actTransponderSearch", {}, &TApp::NoOpCommand},
        {"actPersonSearch", {}, &TApp::NoOpCommand},
        {"actPointAdministration", {}, &TApp::NoOpCommand},
        {"actStartOrderAdministration", {}, &TApp::NoOpCommand},
        {"actFrequencyAdministration", {}, &TApp::NoOpCommand},
        {"actCountryAdministration", {}, &TApp::NoOpCommand},
        {"actTeamAdministration", {}, &TApp::NoOpCommand},
        {"actBlockAdministration", {}, &TApp::NoOpCommand},
        {"actDataAdministration", {}, &TApp::NoOpCommand},
        {"actRaceAnalyses", {}, &TApp::NoOpCommand},
        {"actResetSkills", {}, &TApp::NoOpCommand},
        {"actResetLevels", {}, &TApp::NoOpCommand},
        {"actUpdateAgeGroup", {}, &TApp::NoOpCommand},
        {"actSkillAdjustment", {}, &TApp::NoOpCommand},
        {"actVoiceEditor", {}, &TApp::NoOpCommand},
        {"actMyLapsExport", {}, &TApp::NoOpCommand},
        {"actDataSyncUp", {}, &TApp::NoOpCommand},
        {"actDataSyncDown", {}, &TApp::NoOpCommand},
        {"actImportAssociationdata", {}, &TApp::NoOpCommand},
        {"actExportAssociationdata", {}, &TApp::NoOpCommand},
        {"actRemovePilotNumbers", {}, &TApp::NoOpCommand},
        {"actCorrections", {}, &TApp::NoOpCommand},
        {"actMessageTicker", {}, &TApp::NoOpCommand},
        {"actVoiceManager", {}, &TApp::NoOpCommand},
        {"actChangePilot", {}, &TApp::NoOpCommand},
        {"actChangeSection", {}, &TApp::NoOpCommand},
        {"actSynchronizeSlave", {}, &TApp::NoOpCommand},
    };
    return table;
}

// The status bar panels' widths in pixels.
constexpr int kPanelWidths[TMainDlg::StatusPanelCount] = {130, 80, 80, 80, 80, 80, 120, 150, 150, 150, 140, 20};

// Translates the core's menu value to an object name of the menu table; SetMenuEnabled looks the
// entry up by it.
const char *MenuName(TCore_MainMenu menu) {
    switch (menu) {
    case TCore_MainMenu::File: return "dxBsiFile";
    case TCore_MainMenu::MasterData: return "dxBsiMasterData";
    case TCore_MainMenu::Settings: return "dxBsiSettings";
    case TCore_MainMenu::Tools: return "dxBsiTools";
    case TCore_MainMenu::Windows: return "dxBsiWindows";
    case TCore_MainMenu::Help: return "dxBsiHelp";
    case TCore_MainMenu::ListAdministration: return "dxBsiListAdministation";
    case TCore_MainMenu::Classification: return "dxBsiClassification";
    }
    return "";
}

// The same translation for actions: the names must match those in ActionTable, or SetActionEnabled
// and SetActionVisible find nothing and do nothing.
const char *ActionName(TCore_MainAction action) {
    switch (action) {
    case TCore_MainAction::PracticeRace: return "actPracticeRace";
    case TCore_MainAction::TrainingRace: return "actTrainingRace";
    case TCore_MainAction::QualyRace: return "actQualyRace";
    case TCore_MainAction::FinalRace: return "actFinalRace";
    case TCore_MainAction::CloseRace: return "actCloseRace";
    case TCore_MainAction::OnlineRace: return "actOnlineRace";
    case TCore_MainAction::ImportData: return "actImportData";
    }
    return "";
}

} // namespace

// The dispatcher only stores the reference to the window here, so it may be given before the
// window is complete. Actions have to be built before menus, because each menu entry looks up its
// action while it is made. The core and the application object do not exist yet, which is why the
// handlers connected here test for them when they run.
TMainDlg::TMainDlg(TMainDlg_Options options) : m_options(std::move(options)), m_dispatcher(*this) {
    g_mainWindow = this;
    setObjectName(QStringLiteral("TMainDlg"));
    setWindowTitle(kCaption);
    resize(915, 508 + 60);
    BuildPanels();
    BuildActions();
    BuildMenus();
    BuildPopupMenus();
    BuildStatusBar();
    // Only sets what happens on a language change; the observer is attached in WireActions, once
    // there is a language to observe.
    m_languageObserver.SetCallback([this](TObservable &) { ApplyLanguage(); });
    m_updateTimer = new QTimer(this);
    // Four updates a second. The timer is started in FormCreate after a successful start, so a
    // window that failed to start never ticks.
    m_updateTimer->setInterval(250);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
    // The fallback for a window that gets no paint event, for instance one that stays covered.
    // FormShow starts it, and whichever comes first, the paint or this second, queues the pending
    // start.
    m_pendingLoadTimer = new QTimer(this);
    m_pendingLoadTimer->setSingleShot(true);
    m_pendingLoadTimer->setInterval(1000);
    connect(m_pendingLoadTimer, &QTimer::timeout, this, [this] { QueuePendingLoad(); });
}

// FormDestroy may have run before; it then returns at once. If not, the shutdown and a requested
// restart happen here.
TMainDlg::~TMainDlg() {
    FormDestroy();
    // A window built later has already put itself in this place, and its pointer must not be
    // wiped.
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

// Does not create a window: null means that there is none.
TMainDlg *TMainDlg::Instance() {
    return g_mainWindow;
}

// ---- Building the window -------------------------------------------------------

void TMainDlg::BuildPanels() {
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnlClient"));
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // The stretch gives all spare height to this row, so the splitter and the event tools below
    // keep their own heights.
    column->addLayout(row, 1);

    // The print panel: the report navigator's report-files tree in the upper
    // half, the section box and the race tree in the lower half.
    m_printPanel = new QWidget(central);
    // CoreEnvironment hands this panel to the core, so it must exist before FormCreate runs.
    m_printPanel->setObjectName(QStringLiteral("pnlPrintMenu"));
    m_printPanel->setFixedWidth(260);
    auto *printColumn = new QVBoxLayout(m_printPanel);
    printColumn->setContentsMargins(2, 2, 2, 2);
    auto *header = new QWidget(m_printPanel);
    header->setObjectName(QStringLiteral("pnlHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *headerLabel = new QLabel(header);
    headerLabel->setObjectName(QStringLiteral("lblPrintMenu"));
    SetTextId(headerLabel, TextId(0x40));
    auto *hide = new QPushButton(QStringLiteral("x"), header);
    hide->setObjectName(QStringLiteral("btnHidePrintMenu"));
    hide->setFixedWidth(24);
    // Without a navigator the button still closes the panel.
    connect(hide, &QPushButton::clicked, m_printPanel, [this] {
        // Tested at the click, because the navigator comes into being with the core, long after
        // this connection is made. With a navigator present this handler leaves the panel alone.
        if (!(m_core && m_core->RaceOverview()))
            m_printPanel->hide();
    });
    headerRow->addWidget(headerLabel, 1);
    headerRow->addWidget(hide);
    auto *eventTree = new QTreeWidget(m_printPanel);
    eventTree->setObjectName(QStringLiteral("tvEventOverview"));
    eventTree->setHeaderHidden(true);
    auto *categoryLabel = new QLabel(m_printPanel);
    categoryLabel->setObjectName(QStringLiteral("lblCategory"));
    SetTextId(categoryLabel, TextId(0x41));
    auto *category = new QComboBox(m_printPanel);
    category->setObjectName(QStringLiteral("cbCategory"));
    auto *raceTree = new QTreeWidget(m_printPanel);
    raceTree->setObjectName(QStringLiteral("tvRaceOverview"));
    raceTree->setHeaderHidden(true);
    printColumn->addWidget(header);
    printColumn->addWidget(eventTree, 1);
    printColumn->addWidget(categoryLabel);
    printColumn->addWidget(category);
    printColumn->addWidget(raceTree, 1);
    // Starts hidden; F2 shows it through the navigator's SetPanelVisible.
    m_printPanel->hide();
    row->addWidget(m_printPanel);

    m_mdiArea = new QMdiArea(central);
    m_mdiArea->setObjectName(QStringLiteral("mdiClient"));
    m_mdiArea->setBackground(palette().brush(QPalette::Dark));
    // Takes the width that the print panel's fixed 260 pixels leave, or the full width while that
    // panel is hidden.
    row->addWidget(m_mdiArea, 1);

    // The event tools below the work space, behind their splitter.
    m_splitter = new QFrame(central);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    static_cast<QFrame *>(m_splitter)->setFrameShape(QFrame::HLine);
    column->addWidget(m_splitter);
    // Stays empty here; FormShow gives it its height and hides it together with the splitter.
    m_eventTools = new QWidget(central);
    m_eventTools->setObjectName(QStringLiteral("pnlEventTools"));
    auto *toolsColumn = new QVBoxLayout(m_eventTools);
    toolsColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_eventTools);

    setCentralWidget(central);
}

// The actions belong to the window, not to a menu, so they exist and can be looked up whether or
// not an entry shows them.
void TMainDlg::BuildActions() {
    for (const TActionDef &def : ActionTable()) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(def.Name));
        action->setShortcut(def.Shortcut);
        // The shortcut acts only while the main window is the active top-level window, so Ctrl+N
        // in a separate dialog does not start the race wizard.
        action->setShortcutContext(Qt::WindowShortcut);
        action->setCheckable(def.Checkable);
        addAction(action);  // the shortcut works without a visible entry
        m_actions.insert(action->objectName(), action);
    }
}

// Every entry is a second QAction beside the one it stands for. Text and position belong to the
// entry; enabled, checked and visible state are copied from the action. That split lets an entry
// be hidden while its action still works by shortcut.
void TMainDlg::BuildMenus() {
    // A std::function, because the lambda calls itself for nested menus. It captures local
    // variables by reference and so must not outlive this method; the connections made inside
    // capture by value for that reason.
    std::function<void(QMenu *, const TMenuDef &)> add = [&](QMenu *parent, const TMenuDef &def) {
        if (def.BeginsGroup)
            parent->addSeparator();
        if (!def.Action) {
            QMenu *menu = parent->addMenu(QString());
            menu->setObjectName(QLatin1String(def.Name));
            SetTextId(menu, def.TextId);
            // The menu's action carries the same name and goes into the map, so MenuEntry finds
            // menus and plain entries alike.
            menu->menuAction()->setObjectName(QLatin1String(def.Name));
            m_menuItems.insert(menu->objectName(), menu->menuAction());
            for (const TMenuDef &child : def.Children)
                add(menu, child);
            return;
        }
        // Must not be null: the connections and SyncEntry below use it without a test.
        QAction *target = m_actions.value(QLatin1String(def.Action));
        auto *entry = new QAction(parent);
        entry->setObjectName(QLatin1String(def.Name));
        SetTextId(entry, def.TextId);
        parent->addAction(entry);
        m_menuItems.insert(entry->objectName(), entry);
        // The index is kept instead of a reference because the vector moves its elements when it
        // grows: a reference to link 0 would dangle after a later push_back. Links must therefore
        // never be removed or reordered.
        const size_t index = m_links.size();
        m_links.push_back({entry, target, false});
        // A click on a checkable entry flips the entry first, then the trigger flips the action,
        // and the action's change signal makes both equal again. With both off, one click leaves
        // both on. A disabled action ignores the trigger.
        connect(entry, &QAction::triggered, target, [target] { target->trigger(); });
        // Runs one way only: SyncEntry writes to the entry and never to the action, so the signal
        // cannot go round in a circle.
        connect(target, &QAction::changed, entry, [this, index] { SyncEntry(m_links[index]); });
        // The signal reports only later changes, so the present state is copied once by hand.
        SyncEntry(m_links[index]);
    };

    // The top level is done apart from the recursion because these menus hang on the menu bar, not
    // on a parent menu.
    for (const TMenuDef &def : MenuTable()) {
        QMenu *menu = menuBar()->addMenu(QString());
        menu->setObjectName(QLatin1String(def.Name));
        SetTextId(menu, def.TextId);
        menu->menuAction()->setObjectName(QLatin1String(def.Name));
        m_menuItems.insert(menu->objectName(), menu->menuAction());
        for (const TMenuDef &child : def.Children)
            add(menu, child);
    }

    // The Windows menu: the window actions, then the open child windows.
    m_windowsMenu = menuBar()->findChild<QMenu *>(QStringLiteral("dxBsiWindows"));
    // The array lives only during this method; connect copies each function, so the connections do
    // not depend on it.
    const struct {
        const char *name;
        int textId;
        std::function<void()> run;
    } windowActions[] = {
        {"actWindowClose", TextId(0x2E), [this] { m_mdiArea->closeActiveSubWindow(); }},
        {"actWindowCascade", TextId(0x2F), [this] { m_mdiArea->cascadeSubWindows(); }},
        {"actWindowTileHorizontal", TextId(0x30),
         [this] {
             const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
             const int n = int(windows.size());
             // Stacks the windows in equal strips: with a viewport 600 pixels high and 3 windows,
             // each gets 200 and they start at 0, 200 and 400. With no windows the loop body does
             // not run, so the division by n never sees zero.
             for (int i = 0; i < n; ++i) {
                 const int h = m_mdiArea->viewport()->height() / n;
                 // A minimized or maximized window has to return to its normal state first, or the
                 // geometry set next would not be what is shown.
                 windows[i]->showNormal();
                 windows[i]->setGeometry(0, i * h, m_mdiArea->viewport()->width(), h);
             }
         }},
        {"actWindowTileVertical", TextId(0x31),
         [this] {
             const QList<QMdiSubWindow *> windows = m_mdiArea->subWindowList();
             const int n = int(windows.size());
             // The same as columns. The division drops the remainder: 1000 pixels and 3 windows
             // give a width of 333 with starts at 0, 333 and 666, and one pixel stays free at the
             // right.
             for (int i = 0; i < n; ++i) {
                 const int w = m_mdiArea->viewport()->width() / n;
                 windows[i]->showNormal();
                 windows[i]->setGeometry(i * w, 0, w, m_mdiArea->viewport()->height());
             }
         }},
        {"actWindowMinimizeAll", TextId(0x32),
         [this] {
             for (QMdiSubWindow *window : m_mdiArea->subWindowList())
                 window->showMinimized();
         }},
        {"actWindowArrange", TextId(0x33), [this] { m_mdiArea->tileSubWindows(); }},
    };
    for (const auto &def : windowActions) {
        auto *action = m_windowsMenu->addAction(QString());
        action->setObjectName(QLatin1String(def.name));
        SetTextId(action, def.textId);
        // These actions run here directly. They have no row in ActionTable and no link, so nothing
        // copies state to them, and UpdateActions and the hiding in FormShow leave them alone.
        connect(action, &QAction::triggered, this, def.run);
        m_menuItems.insert(action->objectName(), action);
    }
    // The list is made anew at each opening, so it need not be told when a window opens, closes or
    // changes its title.
    connect(m_windowsMenu, &QMenu::aboutToShow, this, [this] { RebuildWindowsMenu(); });
}

// Menus that open at the mouse instead of hanging on the bar. Those made here go into m_popups and
// are fetched by name through PopupMenu.
void TMainDlg::BuildPopupMenus() {
    // The print actions and the report navigator's menus; the navigator
    // finds them by name and binds their handlers.
    BuildPrintMenus(this);

    auto *decoder = new QMenu(this);
    decoder->setObjectName(QStringLiteral("pmDecoder"));
    QAction *settings = decoder->addAction(QString());
    settings->setObjectName(QStringLiteral("miDecoderSettings"));
    SetTextId(settings, TextId(0x273C));
    // The menu is built before the application object exists and outlives it after FormDestroy,
    // hence the test at each click.
    connect(settings, &QAction::triggered, this, [this] {
        if (m_app)
            m_app->OpenInterfaces(1);
    });
    QAction *connectDecoder = decoder->addAction(QString());
    connectDecoder->setObjectName(QStringLiteral("miConnectToDecoder"));
    SetTextId(connectDecoder, TextId(0x273D));
    m_popups.insert(decoder->objectName(), decoder);

    // The FTP synchronisation's entries do nothing in this program.
    auto *ftp = new QMenu(this);
    ftp->setObjectName(QStringLiteral("pmFtpSync"));
    const struct {
        const char *name;
        int textId;
    } ftpEntries[] = {{"miFtpActivate", TextId(0x2739)}, {"miFtpDeactivate", TextId(0x273A)},
                      {"miFtpRestart", TextId(0x273B)}};
    for (const auto &e : ftpEntries) {
        QAction *action = ftp->addAction(QString());
        action->setObjectName(QLatin1String(e.name));
        SetTextId(action, e.textId);
    }
    m_popups.insert(ftp->objectName(), ftp);
}

void TMainDlg::BuildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("sbMain"));
    bar->setSizeGripEnabled(false);
    // Mouse events on the bar and on each panel all go through eventFilter, so the labels need no
    // class of their own.
    bar->installEventFilter(this);
    // The panels keep their widths: where the window is narrower than all of
    // them, the last ones are cut off at its edge instead of being squeezed.
    // The row sizes itself to its panels; the strip around it clips.
    auto *strip = new QWidget(bar);
    strip->setObjectName(QStringLiteral("pnlStatusStrip"));
    // With the width ignored, the panels do not impose a minimum width on the window.
    strip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *row = new QWidget(strip);
    row->setObjectName(QStringLiteral("pnlStatusRow"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    // The row follows its layout's size, so it grows by itself when SetStatusPanelText widens a
    // panel.
    rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    for (int i = 0; i < StatusPanelCount; ++i) {
        auto *panel = new QLabel(row);
        panel->setObjectName(QStringLiteral("pnlStatus%1").arg(i));
        panel->setFixedWidth(kPanelWidths[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        // Without a filled background the label would not show the window colour that
        // SetStatusPanelText uses as the alarm sign.
        panel->setAutoFillBackground(true);
        panel->installEventFilter(this);
        rowLayout->addWidget(panel);
        // Has to be stored before the next call, which reaches the label through this array.
        m_panels[i] = panel;
        // An empty text sets the first width and the normal colour by the same path as later
        // texts.
        SetStatusPanelText(i, QString());
    }
    // The row sits in the strip without a layout, so the strip does not learn its height and has
    // to be told.
    strip->setMinimumHeight(row->sizeHint().height());
    bar->addWidget(strip, 1);
}

// ---- Menu entries and their actions ------------------------------------------------

void TMainDlg::HideEmptySubMenus() {
    // Deepest first, so that a menu whose sub-menus all went is hidden too.
    std::function<bool(QMenu *)> hasVisible = [&](QMenu *menu) {
        // Whether the menu still offers at least one visible item. Separators do not count, so a
        // menu holding nothing else is taken as empty.
        bool any = false;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (QMenu *sub = action->menu()) {
                // The sub-menu is settled before its own visibility is read below, so one that has
                // just been hidden no longer counts for its parent. This only hides: a menu is not
                // shown again here when an entry returns.
                if (!hasVisible(sub))
                    action->setVisible(false);
            }
            any = any || action->isVisible();
        }
        return any;
    };
    // The result is dropped for the menus on the bar: they stay even when empty. The Windows menu
    // is left out altogether.
    for (QAction *top : menuBar()->actions()) {
        if (QMenu *menu = top->menu(); menu && menu != m_windowsMenu)
            hasVisible(menu);
    }
}

// Makes the entry look like its action. It runs at each change of the action, so a state set
// directly on a linked entry lasts only until the next change; lasting changes go to the action or
// to the Hidden flag.
void TMainDlg::SyncEntry(const TEntryLink &link) {
    link.Entry->setEnabled(link.Action->isEnabled());
    link.Entry->setCheckable(link.Action->isCheckable());
    link.Entry->setChecked(link.Action->isChecked());
    // Hidden outranks the action. UpdateActions may make actSynchronizeSlave visible, for example,
    // but its entry was marked hidden in FormShow because the command does nothing, and so it
    // stays away.
    link.Entry->setVisible(!link.Hidden && link.Action->isVisible());
}

// Null for an unknown name. Callers that pass fixed names from ActionTable use the result without
// a test.
QAction *TMainDlg::Action(const QString &name) const {
    return m_actions.value(name);
}

// Covers menus, their entries and the fixed window actions, but not the list of open windows.
QAction *TMainDlg::MenuEntry(const QString &name) const {
    return m_menuItems.value(name);
}

QMenu *TMainDlg::PopupMenu(const QString &name) const {
    return m_popups.value(name);
}

// Called for three entries at every tick of the update timer, so it returns early when the id is
// already right and does not set the text four times a second.
void TMainDlg::SetEntryTextId(const QString &entry, int textId) {
    QAction *item = MenuEntry(entry);
    if (!item || TextIdOf(item) == textId)
        return;
    // The id is stored as well as the text, so a later language change translates the entry by its
    // present meaning.
    SetTextId(item, textId);
    // ApplyLanguage runs only at wiring and on a language change, so the new text is set here at
    // once.
    if (m_core && m_core->GuiLanguage())
        item->setText(m_core->GuiLanguage()->GetText(textId));
}

void TMainDlg::ApplyLanguage() {
    if (m_core && m_core->FormSetup())
        m_core->FormSetup()->ApplyLanguage(this);
}

void TMainDlg::RebuildWindowsMenu() {
    // Deleting an action also takes it out of the menu. Only the actions of the last rebuild are
    // in this list; the six fixed window actions remain.
    for (QAction *button : m_windowButtons)
        delete button;
    m_windowButtons.clear();
    QMdiSubWindow *active = m_mdiArea->activeSubWindow();
    // Creation order keeps each window at the same place in the menu, whichever was active last.
    for (QMdiSubWindow *window : m_mdiArea->subWindowList(QMdiArea::CreationOrder)) {
        // The separator is added with the first window only, so there is none without windows, and
        // it goes into the list so that the next rebuild removes it too.
        if (m_windowButtons.empty())
            m_windowButtons.push_back(m_windowsMenu->addSeparator());
        QAction *button = m_windowsMenu->addAction(window->windowTitle());
        button->setCheckable(true);
        button->setChecked(window == active);
        // The window can be closed while its button still exists; the guarded pointer is then null
        // and the click does nothing.
        QPointer<QMdiSubWindow> target = window;
        connect(button, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            // Activating alone would leave a minimized window as an icon.
            if (target->isMinimized())
                target->showNormal();
            m_mdiArea->setActiveSubWindow(target);
            target->raise();
        });
        m_windowButtons.push_back(button);
    }
}

// ---- Start-up and shut-down ----------------------------------------------------------

TCore_Environment TMainDlg::CoreEnvironment() {
    // Hands out plain pointers to the window, its panel and the splash, which the core does not
    // own. So the splash must be made before this is called and freed only after the core, the
    // order that FormCreate and FormDestroy keep.
    TCore_Environment env;
    env.ProgramFolder = m_options.ProgramFolder;
    env.ExecutablePath = m_options.ExecutablePath;
    env.Splash = m_splash.get();
    env.MainWindow = this;
    env.SecurityHost = this;
    env.PrintPanel = m_printPanel;
    env.DecoderStatus = this;
    env.ShowError = m_options.ShowError;
    env.ShowWarning = m_options.ShowWarning;
    env.InstanceScan = m_options.InstanceScan;
    env.DecoderClock = m_options.DecoderClock;
    env.Trace = m_options.Trace;
    return env;
}

// Gives the application object functions and pointers into the window. The functions capture this
// window, so the object must be gone before the window is; FormDestroy sees to that.
TApp_Host TMainDlg::AppHost() {
    TApp_Host host;
    host.ProgramFolder = m_options.ProgramFolder;
    host.SetStatusPanel = [this](int panel, const QString &text) { SetStatusPanelText(panel, text); };
    host.CloseMainWindow = [this] { close(); };
    // Marks the restart first, then posts the close, so the caller returns to the event loop
    // before the window starts to go. The relaunch itself comes at the end of FormDestroy.
    host.RequestRestart = [this] {
        SetRestart(true);
        PostMainWindowMessage(this, MainWindowMessage::CloseForRestart);
    };
    host.MainWindowPlacement = [this] {
        TApp_WindowPlacement placement;
        // For a maximized or minimized window this is the place it returns to, not the full screen
        // or the icon. The plain geometry serves as long as there is no valid normal one.
        const QRect bounds = normalGeometry().isValid() ? normalGeometry() : geometry();
        placement.Left = bounds.left();
        placement.Top = bounds.top();
        placement.Width = bounds.width();
        placement.Height = bounds.height();
        // Minimized is tested first, because a window minimized from the maximized state can carry
        // both flags.
        placement.State = isMinimized()   ? TApp_WindowState::Minimized
                          : isMaximized() ? TApp_WindowState::Maximized
                                          : TApp_WindowState::Normal;
        return placement;
    };
    host.PlaceMainWindow = [this](const TApp_WindowPlacement &placement) {
        setGeometry(placement.Left, placement.Top, placement.Width, placement.Height);
        // The stored place may lie off the screens there are now.
        MoveOntoScreen(this);
        // Only noted here; ShowAsPlaced acts on it. A stored minimized state gives false, so the
        // program opens as a normal window, and Unchanged keeps what was set before.
        if (placement.State != TApp_WindowState::Unchanged)
            m_startMaximized = placement.State == TApp_WindowState::Maximized;
    };
    host.MainWindow = this;
    host.MdiArea = m_mdiArea;
    host.MessageReceiver = this;
    // The same dispatcher that event() uses, so a handler slot filled by a dialog takes effect for
    // the messages posted to this window.
    host.Messages = &m_dispatcher;
    // A function in the options replaces the built-in dialog, and WaitClosed keeps the dialog
    // object alive until the user has closed it.
    host.ShowAbout = [this] {
        if (m_options.ShowAbout) {
            m_options.ShowAbout(this);
        } else if (m_app && m_core) {
            TFlow_About about(m_app->DialogEnvironment(), m_core->System(), m_core->Engine());
            about.WaitClosed();
        }
    };
    host.ShowReleaseHistory = [this] {
        if (m_options.ShowReleaseHistory) {
            m_options.ShowReleaseHistory(this);
        } else if (m_app) {
            // The history comes from the service named in the settings
            // file, on a connection of the dialog's own; without an address
            // nothing is asked and the window says that there is none.
            TReleaseHistorySources sources;
            if (m_core) {
                THttpManagerSettings http = m_core->HttpManagerSettings();
                // The settings are copied below, but the flag is shared by all copies, so
                // CancelLoad reaches a load that is already running.
                http.Cancel = std::make_shared<std::atomic<bool>>(false);
                sources.ServiceAddress = http.ReleaseHistoryAddress;
                sources.CancelLoad = [cancel = http.Cancel] { *cancel = true; };
                // Captures its own copy of the settings and makes its own manager, so a load
                // neither uses nor disturbs the core's connection.
                sources.LoadReleaseHistory = [http]() -> std::optional<TReleaseTicketList> {
                    TCore_HttpManager manager(http);
                    const std::optional<TTicketList> tickets = manager.LoadReleaseHistory();
                    // A failed load stays distinct from an empty history: the first gives no
                    // value, the second a list without items.
                    if (!tickets)
                        return std::nullopt;
                    TReleaseTicketList list;
                    // Copies the tickets into the dialog's own type, because the list they come
                    // from ends with this function.
                    for (int i = 0; i < tickets->Count(); ++i) {
                        const TTicket *ticket = tickets->GetItem(i);
                        list.append(TReleaseTicket{ticket->PrimaryKey, ticket->GetTitle(), ticket->GetDescription(),
                                                   ticket->Priority, ticket->Status, ticket->Type, ticket->Tag,
                                                   ticket->SeqNumber});
                    }
                    return list;
                };
            }
            sources.RowColor1 = m_app->Config().GetTableLineColor1();
            sources.RowColor2 = m_app->Config().GetTableLineColor2();
            TFlow_ReleaseHistory history(m_app->DialogEnvironment(), sources);
            history.WaitClosed();
        }
    };
    host.ConfirmCloseEvent = [this] {
        TMessageBoxServices services;
        services.Texts = m_core ? m_core->GuiLanguage() : nullptr;
        const QString question = services.Texts ? services.Texts->GetText(TextId(0x408F)) : QString();
        // Only a clear Yes closes the event; any other result of the box counts as No. Without a
        // language the box appears with an empty question.
        return ShowMessageBoxOnForm(services, this, question, mkConfirmation, mbYes | mbNo) == mrYes;
    };
    return host;
}

// True only when both the core and the application object have started. On false both stay
// allocated until FormDestroy, but the actions are not connected, the timer does not run and
// m_started stays false.
bool TMainDlg::FormCreate() {
    if (m_options.CreateSplash)
        m_splash = m_options.CreateSplash(this);
    if (m_splash) {
        m_splash->SetActionText(QStringLiteral("Initializing Application"));
        m_splash->ShowStart();
    }

    // Both objects are made before either is started, because the core's start needs the
    // application object and the application's start needs the core.
    m_core = std::make_unique<TCore>(CoreEnvironment());
    m_app = std::make_unique<TApp>(m_splash.get(), AppHost());
    m_core->Startup(*m_app);
    // The order of the test matters: the application object is started only on a core that is
    // already running.
    if (m_core->IsStarted() && m_app->Start(*m_core)) {
        if (m_splash) {
            m_splash->SetActionText(QStringLiteral("Starting Application"));
            m_splash->Step();
        }
        // Until this call a menu click triggers an action that runs nothing, so no command can
        // reach a half-started program.
        WireActions();
        if (m_splash)
            m_splash->Finish();
        // Under an application object of another class the hook is simply not set, and F1 help and
        // message forwarding do not take place.
        if (auto *application = dynamic_cast<TApp_Application *>(QCoreApplication::instance()))
            application->SetMessageHook([this](QObject *receiver, QEvent *event) { AppMessage(receiver, event); });
        TApp_Application::SetErrorReport(
            [this](const QString &cause, const QString &where) { ReportUnexpectedError(cause, where); });
        // Opens the gate for the pending start: event(), FormShow and FinishPendingStart all ask
        // for this flag.
        m_started = true;
        m_updateTimer->start();
        return true;
    }
    // The failed start has to end the splash too, or it would stay on the screen.
    if (m_splash)
        m_splash->Finish();
    return false;
}

// Tells of an error twice: with its place in the System log, and without it in a message for the
// user. Each part is left out when its service does not exist.
void TMainDlg::ReportUnexpectedError(const QString &cause, const QString &where) {
    if (!m_core)
        return;
    // Place and cause are filled in by one call, so a percent mark with a number inside the first
    // is not taken for the second's place.
    if (TCore_LogManager *logs = m_core->LogManager())
        logs->WriteLog(TCore_LogManager::SystemLogId,
                       QStringLiteral("Unexpected error (%1): %2").arg(where, cause), lkError);
    if (TCore_SystemMessage *messages = m_core->SystemMessage()) {
        // The built-in English sentence is the fallback for a missing translation. With the cause
        // "disk full" the user reads "... what the program was doing: disk full. The program goes
        // on; ...".
        const QString text = FillPlaceholders(
            TextOr(m_core->GuiLanguage(), TextId(0x5327),
                   QStringLiteral("An unexpected error stopped what the program was doing: %s. The program goes on; "
                                  "the System log holds the details.")),
            {cause});
        messages->PostText(smError, GetApplicationTitle(), text);
    }
}

// Runs once, from FormCreate. A second call would connect every action twice, and each click would
// then run its command twice.
void TMainDlg::WireActions() {
    for (const TActionDef &def : ActionTable()) {
        QAction *action = m_actions.value(QLatin1String(def.Name));
        if (def.Run) {
            const auto run = def.Run;
            // The actions live as long as the window and so longer than the application object,
            // which FormDestroy frees; hence the test at each trigger.
            connect(action, &QAction::triggered, this, [this, run] {
                if (m_app)
                    (m_app.get()->*run)();
            });
        }
    }
    // A toggle: it reads the panel's state from the navigator and sets the opposite. Without a
    // navigator F2 does nothing.
    connect(Action(QStringLiteral("actShowPrintMenu")), &QAction::triggered, this, [this] {
        if (TRace_Overview *overview = m_core ? m_core->RaceOverview() : nullptr)
            overview->SetPanelVisible(!overview->IsPanelVisible());
    });
    Action(QStringLiteral("actDataSyncUp"))->setVisible(false);

    // FormDestroy detaches the observer again while the language still exists. Attaching reports
    // only later changes, so the present language is applied by hand below.
    if (m_core && m_core->GuiLanguage())
        m_core->GuiLanguage()->Attach(&m_languageObserver);
    ApplyLanguage();
}

// Both the first paint and the fallback timer lead here; the flag lets only the first of them
// through.
void TMainDlg::QueuePendingLoad() {
    if (m_pendingLoadQueued)
        return;
    m_pendingLoadQueued = true;
    m_pendingLoadTimer->stop();
    // After the paint, so that the window is seen first.
    QTimer::singleShot(0, this, [this] { FinishPendingStart(); });
}

// Finishes the start and tells whether the program can go on: false means that the window is
// closing. It may be called directly, without waiting for a paint; the flag set first then keeps a
// later paint or the timer from queuing it again.
bool TMainDlg::FinishPendingStart() {
    m_pendingLoadQueued = true;
    m_pendingLoadTimer->stop();
    // Later calls return the outcome of the first and do not repeat the work.
    if (m_pendingStartDone)
        return !m_endingDamaged;
    // Set before FinishStart, so a call that arrives while it is still running returns instead of
    // starting it a second time.
    m_pendingStartDone = true;
    if (m_app && m_started && !m_app->FinishStart()) {
        // Has to be set before close(): closeEvent reads it to skip its checks, and otherwise a
        // question could keep a window open whose start has failed.
        m_endingDamaged = true;
        close();
    }
    return !m_endingDamaged;
}

// Runs once, at the first showing, and completes what needs the finished core, the menus and the
// status bar together.
void TMainDlg::FormShow() {
    SetEventCaption(QString());
    m_shown = true;
    // The fallback is started only if no paint has queued the pending start already.
    if (m_started && !m_pendingLoadQueued)
        m_pendingLoadTimer->start();
    if (m_core && m_core->SystemMessage())
        m_core->SystemMessage()->Resume();

    // Fills panels 1 to 5: index 0 gives " Publishers: 0" in panel 1, index 4 gives " DB-Clients:
    // 0" in panel 5. StatusPanelDoubleClick relies on this order.
    const char *const names[] = {" Publishers: %1", " Signals: %1", " Boards: %1", " Voices: %1", " DB-Clients: %1"};
    for (int i = 0; i < 5; ++i)
        SetStatusPanelText(i + 1, QString::fromLatin1(names[i]).arg(0));
    // Fills panels 6 to 9, from " Remote: Offline" to " FTP Sync 2: Offline". They do not turn
    // red, since the word Offline is an alarm in the decoder panel only.
    const char *const links[] = {" Remote: %1", " FTP Sync: %1", " FTP Sync 1: %1", " FTP Sync 2: %1"};
    for (int i = 0; i < 4; ++i)
        SetStatusPanelText(i + 6, QString::fromLatin1(links[i]).arg(QStringLiteral("Offline")));
    SetStatusPanelText(MemoryPanel, QStringLiteral(" Memory : %1 KB").arg(0));

    m_eventTools->setFixedHeight(130);
    m_eventTools->hide();
    m_splitter->hide();

    // Each name must exist among the menu items, because the item is used below without a test.
    for (const char *name : kHiddenEntries) {
        QAction *item = MenuEntry(QLatin1String(name));
        // Hiding an entry alone would not last: the next change of its action would show it again
        // through SyncEntry. Menus have no link, so for them the loop finds nothing and the call
        // after it is enough.
        for (TEntryLink &link : m_links) {
            if (link.Entry == item)
                link.Hidden = true;
        }
        item->setVisible(false);
    }
    // The second pass hides by what an action runs, not by name, so an entry missing from the list
    // above still goes when its command does nothing.
    for (const TActionDef &def : ActionTable()) {
        if (!def.Run || !DoesNothing(def.Run))
            continue;
        for (TEntryLink &link : m_links) {
            if (link.Action == Action(QLatin1String(def.Name))) {
                link.Hidden = true;
                link.Entry->setVisible(false);
            }
        }
    }
    // Has to follow both passes, since it judges the menus by the entries that are still visible.
    HideEmptySubMenus();
    // Puts the switches and the close command right for the first view instead of a quarter of a
    // second later.
    UpdateActions();
}

// The order here is the point: first whatever could still call into the window, then the
// application object, then the core it works on, last the splash both had a pointer to.
void TMainDlg::FormDestroy() {
    // The destructor calls this again after an earlier call; without the guard the restart would
    // start a second process.
    if (m_destroyed)
        return;
    m_destroyed = true;
    m_updateTimer->stop();
    // The hook and the error report below capture this window but belong to the application class,
    // which outlives it, so both are emptied.
    if (auto *application = dynamic_cast<TApp_Application *>(QCoreApplication::instance()))
        application->SetMessageHook({});
    TApp_Application::SetErrorReport({});
    // Must come before the core is freed, as the language is reached through it.
    if (m_core && m_core->GuiLanguage())
        m_core->GuiLanguage()->Detach(&m_languageObserver);
    if (m_app) {
        // Saves while the core is still running; after the next lines there would be nothing left
        // to save from.
        m_app->SaveAndLogShutdown();
        m_app.reset();
    }
    // The child windows of dialogs that are gone with the application
    // object are gone too; what remains belongs to nobody.
    if (m_core) {
        m_core->Shutdown();
        m_core.reset();
    }
    m_splash.reset();
    // Comes last, so the new process starts only when the core of this one has been shut down.
    if (m_restart) {
        if (m_options.Restart) {
            m_options.Restart();
        } else {
            QProcess process;
            process.setProgram(m_options.ExecutablePath.isEmpty() ? QCoreApplication::applicationFilePath()
                                                                  : m_options.ExecutablePath);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // The new process gets this one's environment plus a variable that marks it as started
            // by a restart.
            environment.insert(QLatin1String(RestartEnvironmentVariable), QStringLiteral("1"));
            process.setProcessEnvironment(environment);
            // Detached, so the new process goes on when this one ends.
            process.startDetached();
        }
    }
}

void TMainDlg::ShowAsPlaced() {
    // The flag comes from PlaceMainWindow. The normal geometry was set before, so leaving the
    // maximized state returns the window to its stored place.
    if (m_startMaximized)
        showMaximized();
    else
        show();
}

// ---- Window events -----------------------------------------------------------------

bool TMainDlg::event(QEvent *event) {
    // The first paint after the showing is the sign that the window is visible. Only the queueing
    // happens here; the paint itself goes on to the base class below.
    if (event->type() == QEvent::Paint && m_shown && m_started && !m_pendingLoadQueued)
        QueuePendingLoad();
    // Recognised by class, not by event number. The event counts as dealt with even when Dispatch
    // does not know the message, so it is not passed on to the base class.
    if (const auto *message = dynamic_cast<const TMainWindowEvent *>(event)) {
        m_dispatcher.Dispatch(message->Message(), message->Param1(), message->Param2());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainDlg::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Show events can come again, for instance after the window was hidden; the first-time work
    // must not be repeated.
    if (!m_shown)
        FormShow();
}

void TMainDlg::closeEvent(QCloseEvent *event) {
    // An import or export run ends first (its Cancel is usable): closing
    // now would free what the run works on.
    // A close that does not happen takes back a restart asked for with it
    // (after a software update): a later ordinary close only closes.
    const auto refuse = [this, event] {
        m_restart = false;
        event->ignore();
    };
    // A busy import or export refuses the close without a question. A start that failed skips this
    // test and the next, so its close goes through.
    if (!m_endingDamaged && m_app && m_app->ExchangeRunBusy()) {
        refuse();
        return;
    }
    if (!m_endingDamaged && m_core && m_core->IsStarted() && m_core->RaceManager()->IsEventLoaded()) {
        // Cancel is the starting value, so when there is no way to ask, the window stays open and
        // the loaded event is kept.
        int answer = TFlow_CloseConfirmation::ResultCancel;
        if (m_options.AskCloseConfirmation) {
            answer = m_options.AskCloseConfirmation(this);
        } else if (m_app) {
            TFlow_CloseConfirmation confirmation(m_app->DialogEnvironment());
            answer = confirmation.Ask();
        }
        // Anything but OK keeps the window open, including a result this code does not know.
        if (answer != TFlow_CloseConfirmation::ResultOk) {
            refuse();
            return;
        }
    }
    event->accept();
}

void TMainDlg::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    // The message panels have to follow the window's new size. Resizes before the first showing,
    // such as the one in the constructor, need nothing.
    if (m_shown && m_core && m_core->SystemMessage())
        m_core->SystemMessage()->RepositionPanels();
}

bool TMainDlg::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Finds the panel by its label; a double click on the bar beside the panels matches none
        // and does nothing.
        for (int i = 0; i < StatusPanelCount; ++i) {
            if (watched == m_panels[i])
                StatusPanelDoubleClick(i);
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint global = mouse->globalPosition().toPoint();
            // The position is measured from the window's outer left edge, the measure
            // StatusBarRightClick expects. When it opens the menu the press is consumed, so it
            // does not travel on from the panel to the bar and open the menu again.
            if (StatusBarRightClick(global.x() - frameGeometry().left(), global))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Caption, window state and the idle update ---------------------------------------

void TMainDlg::SetEventCaption(const QString &eventName) {
    m_eventName = eventName;
    if (m_eventName.isEmpty())
        setWindowTitle(kCaption);
}

void TMainDlg::DisableWindow() {
    setEnabled(false);
}

void TMainDlg::EnableWindow() {
    setEnabled(true);
}

// Called at every timer tick and once from FormShow. It reads the state of the core and sets the
// actions from it, so code that changes that state need not know about menus. Setting a value that
// is already there causes no change signal.
void TMainDlg::UpdateActions() {
    if (!m_core || !m_core->IsStarted())
        return;
    const TCore_RaceConfig &race = *m_core->RaceConfig();
    const struct {
        const char *action;
        const char *entry;
        bool on;
        int onText;
        int offText;
    } switches[] = {
        {"actClubTransponderEnabled", "dxBbClubTxOnOff", race.ClubTxEnabled, TextId(0x35), TextId(0x36)},
        {"actAnnouncementsEnabled", "dxBbAnnouncementsOnOff", race.VoiceEnabled, TextId(0xAA),
         TextId(0xAB)},
        {"actScheduleIntegrationEnabled", "dxBbScheduleIntegration", race.ScheduleIntegration,
         TextId(0xAD), TextId(0xAE)},
    };
    for (const auto &s : switches) {
        // The configuration decides the check mark, not the click: a mark that a click flipped
        // while the setting stayed the same is put back at the next tick.
        Action(QLatin1String(s.action))->setChecked(s.on);
        SetEntryTextId(QLatin1String(s.entry), s.on ? s.onText : s.offText);
    }

    const TCore_RemoteServerSettings &remote = m_core->Parameter()->RemoteServer();
    QAction *syncSlave = Action(QStringLiteral("actSynchronizeSlave"));
    // Needs both settings: an activated remote server and this program as its master.
    syncSlave->setVisible(remote.Activated && remote.Master);

    const TCore_RaceManager &manager = *m_core->RaceManager();
    if (manager.IsEventLoaded()) {
        const TRaceState state = manager.GetRaceState();
        // An event cannot be closed while a heat is running or while its race is over but still in
        // that state; any other state allows it again. As this repeats at each tick, it has the
        // last word on the action while an event is loaded.
        if (state == TRaceState::rsStarted || state == TRaceState::rsRaceOver) {
            Action(QStringLiteral("actCloseRace"))->setEnabled(false);
            syncSlave->setEnabled(false);
        } else {
            Action(QStringLiteral("actCloseRace"))->setEnabled(true);
        }
    } else {
        syncSlave->setEnabled(false);
    }
}

// ---- The application's message hook ----------------------------------------------------

void TMainDlg::AppMessage(QObject *receiver, QEvent *event) {
    // Sees the events of the whole application through the hook, and lets only key releases go
    // further.
    if (event->type() != QEvent::KeyRelease)
        return;
    const auto *key = static_cast<const QKeyEvent *>(event);
    // Acts on the release and leaves out automatic repeats, so holding F1 down opens help once.
    if (key->key() == Qt::Key_F1 && !key->isAutoRepeat()) {
        // An exception from the help is dropped here, so it neither leaves the event hook nor
        // keeps the key from being forwarded below.
        try {
            const auto formHelp = [this](TGUI_BaseFormDlg &form, int mode) {
                if (m_options.ShowFormHelp)
                    m_options.ShowFormHelp(form, mode);
                else
                    ShowFormHelp(form, mode);
            };
            // The most specific form wins: an active stay-on-top dialog first, then the form in
            // the active child window, and only then the general help index.
            auto *dialog = qobject_cast<TGUI_BaseFormDlg *>(QApplication::activeWindow());
            QMdiSubWindow *child = m_mdiArea->activeSubWindow();
            auto *childForm = child ? qobject_cast<TGUI_BaseFormDlg *>(child->widget()) : nullptr;
            if (dialog && dialog->FormStyle() == TGUI_BaseFormDlg::fsStayOnTop) {
                formHelp(*dialog, hmStayOnTop);
            } else if (childForm) {
                formHelp(*childForm, hmChildWindow);
            } else {
                const bool printPanel = m_core && m_core->RaceOverview() && m_core->RaceOverview()->IsPanelVisible();
                // Without a form to explain, the help opens at the print panel's page while that
                // panel is visible, otherwise at the main page.
                const int index = printPanel ? PrintPanelHelpIndex : MainHelpIndex;
                if (m_options.ShowHelpIndex) {
                    m_options.ShowHelpIndex(index);
                } else if (m_app) {
                    const TDialogEnvironment env = m_app->DialogEnvironment();
                    if (env.ShowHelp)
                        env.ShowHelp(index, hmChildWindow, false);
                }
            }
        } catch (...) {
        }
    }
    if (m_app) {
        bool handled = false;
        // The application object gets every key release, F1 included, whether or not help was
        // shown.
        m_app->ForwardMessage(receiver, event, handled);
    }
}

// ---- Status bar ---------------------------------------------------------------------

void TMainDlg::SetStatusPanelText(int panel, const QString &text) {
    // Panel numbers also come from outside this class through the host's function, so one out of
    // range is ignored.
    if (panel < 0 || panel >= StatusPanelCount)
        return;
    QLabel *label = m_panels[panel];
    label->setText(text);
    // The panel widths were measured for a narrower font than this
    // platform's; a panel widens to show its whole text, never narrower
    // than its own width.
    const int needed = label->fontMetrics().horizontalAdvance(text) + 2 * label->frameWidth() + 8;
    // An 80 pixel panel with a text 95 wide and a frame of 1 needs 95 + 2 + 8 = 105 and gets 105;
    // with a text 40 wide it needs 50 and keeps 80. A shorter text also brings a widened panel
    // back.
    label->setFixedWidth(std::max(kPanelWidths[panel], needed));
    // Decided from the words in the text, so whoever changes the wording of the decoder or remote
    // status must change these words too. A later text without them restores the normal colour.
    const bool alarm =
        (panel == DecoderPanel && text.contains(QStringLiteral("Offline"))) ||
        (panel == RemotePanel && (text.contains(QStringLiteral("Listening")) || text.contains(QStringLiteral("Connecting"))));
    QPalette colours = label->palette();
    colours.setColor(QPalette::Window, alarm ? QColor(Qt::red) : palette().color(QPalette::Button));
    label->setPalette(colours);
}

QString TMainDlg::StatusPanelText(int panel) const {
    return panel >= 0 && panel < StatusPanelCount ? m_panels[panel]->text() : QString();
}

QColor TMainDlg::StatusPanelColor(int panel) const {
    return panel >= 0 && panel < StatusPanelCount ? m_panels[panel]->palette().color(QPalette::Window) : QColor();
}

QLabel *TMainDlg::StatusPanel(int panel) const {
    return panel >= 0 && panel < StatusPanelCount ? m_panels[panel] : nullptr;
}

// The numbers follow the order of FormShow: panels 1 to 4 hold the publisher, signal, board and
// voice counts, panel 5 the database clients. The other panels do not react.
void TMainDlg::StatusPanelDoubleClick(int panel) {
    if (!m_app)
        return;
    if (panel >= 1 && panel <= 4)
        m_app->ShowNetworkMonitor();
    else if (panel == 5)
        m_app->ShowDatabaseMonitor();
}

bool TMainDlg::StatusBarRightClick(int xFromWindowLeft, const QPoint &globalPos) {
    // Both limits belong to the range: 9 and 139 open the menu, 8 and 140 do not. False lets the
    // press go its normal way.
    if (xFromWindowLeft < 9 || xFromWindowLeft > 139)
        return false;
    // Connecting is offered only while the heat is prepared or idle. Without a running core the
    // state is undefined and the entry stays grey.
    const TRaceState state = RaceState();
    PopupMenu(QStringLiteral("pmDecoder"))
        ->findChild<QAction *>(QStringLiteral("miConnectToDecoder"))
        ->setEnabled(state == TRaceState::rsPrepared || state == TRaceState::rsIdle);
    PopupMenu(QStringLiteral("pmDecoder"))->popup(globalPos);
    return true;
}

// ---- The security manager's host ------------------------------------------------------

void TMainDlg::SetMenuEnabled(TCore_MainMenu menu, bool enabled) {
    QAction *item = MenuEntry(QLatin1String(MenuName(menu)));
    if (!item)
        return;
    // The menu itself is switched: a menu sets its entry in the bar anew
    // whenever the main window is enabled again (after every dialog that
    // disabled it), and only an explicitly disabled menu stays off then.
    if (QMenu *sub = item->menu())
        sub->setEnabled(enabled);
    item->setEnabled(enabled);
}

// Switches the action itself, so the shortcut goes with it, and the menu entry follows through its
// link.
void TMainDlg::SetActionEnabled(TCore_MainAction action, bool enabled) {
    if (QAction *item = Action(QLatin1String(ActionName(action))))
        item->setEnabled(enabled);
}

// Showing an action does not bring back an entry that was marked hidden in FormShow.
void TMainDlg::SetActionVisible(TCore_MainAction action, bool visible) {
    if (QAction *item = Action(QLatin1String(ActionName(action))))
        item->setVisible(visible);
}

// Empty without a race manager, so it may be asked before the core is up and after it has gone.
QString TMainDlg::GetEventName() const {
    return m_core && m_core->RaceManager() ? m_core->RaceManager()->GetCurrentEvent().GetEventName() : QString();
}

void TMainDlg::ResetEvent() {
    if (m_core && m_core->RaceManager())
        m_core->RaceManager()->GetCurrentEvent().ResetFields();
}

// ---- The targets of the posted messages ------------------------------------------------

TRaceState TMainDlg::RaceState() const {
    // The dispatcher and the decoder menu ask for this at any time; undefined stands for a window
    // without a race manager.
    return m_core && m_core->RaceManager() ? m_core->RaceManager()->GetRaceState() : TRaceState::rsUndefined;
}

// As in the targets below, the object is tested first: a posted message can arrive while the
// application object or the core does not exist, and is then dropped.
void TMainDlg::CloseDialog(int32_t dialogId) {
    if (m_app)
        m_app->CloseDialog(dialogId);
}

// Goes through closeEvent like a click on the close button, so a busy exchange run or the user can
// still refuse it.
void TMainDlg::CloseMainWindow() {
    close();
}

void TMainDlg::RestartDecoder() {
    if (m_core && m_core->DecoderManager())
        m_core->DecoderManager()->Restart();
}

void TMainDlg::RemovePreview(int64_t preview) {
    if (m_core && m_core->RaceOverview())
        m_core->RaceOverview()->RemovePreview(int(preview));
}

void TMainDlg::FreeLapListWindow(int32_t id) {
    if (m_core)
        m_core->FreeLapListWindow(id);
}

void TMainDlg::ToggleTransponderLog() {
    if (m_app)
        m_app->ToggleTxLogFile();
}

void TMainDlg::RefreshRaceDisplay() {
    if (m_core && m_core->RaceManager())
        m_core->RaceManager()->RefreshRaceDisplay(true);
}

// The text also decides the colour: one that contains "Offline" turns the panel red.
void TMainDlg::ShowDecoderStatus(const QString &text) {
    SetStatusPanelText(DecoderPanel, text);
}

void TMainDlg::StoreDecoderOffset() {
    // Without a decoder there is no offset to read, so the heat keeps the one it has.
    if (!m_core || !m_core->DecoderManager() || !m_core->DecoderManager()->HasDecoder())
        return;
    m_core->RaceManager()->StoreDecoderOffset(m_core->DecoderManager()->GetDecoderOffset());
}

// Closes the loaded event, not the window, by the same application method as the menu's close
// command.
void TMainDlg::CloseEvent() {
    if (m_app)
        m_app->CloseEvent();
}

void TMainDlg::HandleWindowCommand(int32_t code, bool registerCode) {
    if (m_app)
        m_app->HandleWindowCommand(code, registerCode);
}

void TMainDlg::UnregisterWindowCommand(int32_t code) {
    if (m_app)
        m_app->UnregisterWindowCommand(code);
}
