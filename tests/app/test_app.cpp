// The application object: one open dialog per controller class, closing
// dialogs by id and by group, window commands, the memory panel, a vanished
// printer and closing the loaded event.

#include "app/App.h"
#include "app/Core.h"
#include "app/SecurityManager.h"
#include "platform/EventBus.h"
#include "core/Flow.h"
#include "core/Help.h"
#include "core/MainWindowEvents.h"
#include "core/SystemMessage.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "gui/LanguageDialogs.h"
#include "gui/LanguageEditor.h"
#include "gui/MessageLogDlg.h"
#include "gui/admin/EventAdministration.h"
#include "gui/admin/Interfaces.h"
#include "gui/admin/TransponderAdministration.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceWizard.h"
#include "race/RaceManager.h"

#include "AppFixture.h"
#include "BoxAnswers.h"
#include "ProgramFolder.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

// A controller that counts what the application object asks of it.
class TCountingController : public TFlow_Handle {
public:
    explicit TCountingController(int id, std::vector<QString> *log = nullptr) : m_log(log) {
        SetDialogGroup(DialogGroups::SettingsAndTools);
        SetDialogId(id);
        ++alive;
    }
    ~TCountingController() override { --alive; }
    void Show() override { ++shows; }
    void BringToFront() override { ++fronts; }
    void HandleMessage(QObject *, QEvent *, bool &) override {
        if (m_log)
            m_log->push_back(QString::number(DialogId()));
    }
    int shows = 0;
    int fronts = 0;
    static inline int alive = 0;

private:
    std::vector<QString> *m_log;
};
class TOtherController : public TCountingController {
public:
    using TCountingController::TCountingController;
};

template <class T>
T *OpenController(TApp &app, int id, bool show = true) {
    return static_cast<T *>(app.OpenDialog(typeid(T), [id] { return std::make_unique<T>(id); }, show));
}

class AppTest : public AppFixture {};

TEST_F(AppTest, OneOpenDialogPerControllerClassBroughtToFrontWhenAskedAgain) {
    StartCore();  // the wizard works on the race engine
    auto *first = OpenController<TCountingController>(*app, 101);
    auto *again = OpenController<TCountingController>(*app, 102);
    auto *other = OpenController<TOtherController>(*app, 103);
    EXPECT_EQ(again, first);
    EXPECT_NE(static_cast<TCountingController *>(other), first);  // a subclass is a class of its own
    EXPECT_EQ(first->shows, 1);
    EXPECT_EQ(first->fronts, 1);
    EXPECT_EQ(other->shows, 1);
    EXPECT_EQ(app->OpenDialogCount(), 2);
    EXPECT_EQ(TCountingController::alive, 2);

    // Without show, a new controller is kept but not shown.
    app->CloseDialog(103);
    auto *hidden = OpenController<TOtherController>(*app, 103, false);
    EXPECT_EQ(hidden->shows, 0);

    // The menu's entry points: the second choice brings the one window forward.
    app->ShowRaceWizard();
    app->ShowRaceWizard();
    EXPECT_EQ(app->OpenDialogCount(), 3);
    EXPECT_EQ(mdi.subWindowList().size(), 1);
    ASSERT_NE(mdi.activeSubWindow(), nullptr);
    EXPECT_EQ(mdi.activeSubWindow()->widget()->objectName(), "TGUI_RaceWizardDlg");
}

TEST_F(AppTest, ClosingADialogFreesItsControllerAndNoOther) {
    StartCore();  // the wizard works on the race engine
    app->ShowRaceWizard();
    app->ShowEventAdministration();
    auto *wizard = static_cast<TFlow_RaceWizard *>(app->FindDialog(typeid(TFlow_RaceWizard)));
    ASSERT_NE(wizard, nullptr);
    QPointer<QWidget> form = wizard->Form();

    TMessageBoxAnswers answers;  // the wizard asks before it goes
    answers.Next = {mrYes};
    wizard->Form()->CloseForm();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(app->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
    EXPECT_NE(app->FindDialog(typeid(TFlow_EventAdministration)), nullptr);
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(app->OpenDialogCount(), 1);

    app->CloseDialog(12345);  // no such dialog: nothing
    EXPECT_EQ(app->OpenDialogCount(), 1);
    // Opening it again after it was freed makes a new one.
    app->ShowRaceWizard();
    EXPECT_EQ(app->OpenDialogCount(), 2);
}

TEST_F(AppTest, NoRaceDialogWithoutARaceEngine) {
    // Before the core has started there is no race engine to work on.
    app->ShowLoadRace();
    app->ShowQualyRace();
    app->ShowFinalRace();
    EXPECT_FALSE(app->IsRaceWindowOpen());
    EXPECT_EQ(app->OpenDialogCount(), 0);
}

TEST_F(AppTest, ClosingADialogGroupClosesOnlyThatGroup) {
    StartCore();  // the race windows work on the race engine
    app->ShowQualyRace();            // race dialogs
    app->ShowParticipants();
    app->ShowEventAdministration();  // administration
    app->ShowRaceWizard();
    EXPECT_TRUE(app->IsRaceWindowOpen());

    app->CloseDialogGroup(DialogGroups::RaceOperation);
    EXPECT_FALSE(app->IsRaceWindowOpen());
    ASSERT_EQ(app->OpenDialogCount(), 2);
    EXPECT_EQ(app->OpenDialogAt(0)->DialogId(), DialogIds::EventAdministration);
    EXPECT_EQ(app->OpenDialogAt(1)->DialogId(), DialogIds::RaceWizard);

    app->CloseDialogGroup(DialogGroups::RaceOperation);  // none open: nothing
    EXPECT_EQ(app->OpenDialogCount(), 2);
}

TEST_F(AppTest, MessagesReachEveryOpenControllerInOpeningOrder) {
    std::vector<QString> log;
    app->OpenDialog(typeid(TCountingController), [&] { return std::make_unique<TCountingController>(7, &log); }, true);
    app->OpenDialog(typeid(TOtherController), [&] { return std::make_unique<TOtherController>(3, &log); }, true);
    QEvent key(QEvent::KeyRelease);
    bool handled = false;
    app->ForwardMessage(&mdi, &key, handled);
    EXPECT_EQ(log, std::vector<QString>({"7", "3"}));
}

TEST_F(AppTest, WindowCommandsOpenRaceWindowsAndAreKept) {
    StartCore();
    app->HandleWindowCommand(3, true);
    app->HandleWindowCommand(5, true);   // no window for 5, but kept
    app->HandleWindowCommand(16, false);  // opened, not kept
    EXPECT_NE(app->FindDialog(typeid(TFlow_QualyRace)), nullptr);
    EXPECT_EQ(app->OpenDialogCount(), 2);
    EXPECT_EQ(app->WindowCommands(), std::vector<int32_t>({3, 5}));

    app->UnregisterWindowCommand(3);
    EXPECT_EQ(app->FindDialog(typeid(TFlow_QualyRace)), nullptr);
    EXPECT_EQ(app->WindowCommands(), std::vector<int32_t>({5}));
}

TEST_F(AppTest, KeyedOpenersSelectTheirPage) {
    app->OpenInterfaces(1);
    auto *interfaces = static_cast<TFlow_Interfaces *>(app->FindDialog(typeid(TFlow_Interfaces)));
    ASSERT_NE(interfaces, nullptr);
    // Without a started core no decoder entry is active: nothing is selected.
    EXPECT_EQ(interfaces->Form()->tvOptions->currentItem(), nullptr);
    app->ShowInterfaces();
    EXPECT_EQ(interfaces->Form()->pcOptions->currentIndex(), TGUI_InterfacesDlg::pgPrinters);

    // The transponder set opener shows its dialog; without a set of that
    // key, on its list.
    app->OpenTransponderSet(0);
    auto *sets = static_cast<TFlow_TransponderAdministration *>(app->FindDialog(typeid(TFlow_TransponderAdministration)));
    ASSERT_NE(sets, nullptr);
    EXPECT_TRUE(sets->Form()->FormWindow()->isVisibleTo(&mdi));
    EXPECT_EQ(sets->Form()->cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
}

TEST_F(AppTest, MemoryPanelShowsTheResidentSizeTwiceASecond) {
    StartCore();
    EXPECT_TRUE(app->MemoryTimer()->isActive());
    EXPECT_EQ(app->MemoryTimer()->interval(), 500);
    app->UpdateMemoryPanel();
    const QRegularExpression form("^ Memory : (\\d+) KB$");
    const auto match = form.match(panels[TApp::MemoryPanel]);
    ASSERT_TRUE(match.hasMatch()) << panels[TApp::MemoryPanel].toStdString();
    EXPECT_GT(match.captured(1).toInt(), 1000);
}

TEST_F(AppTest, AVanishedPrinterIsRemovedAndReported) {
    ASSERT_TRUE(TestFiles::WriteUtf16(folder.File("Config/Printer/Printers.ini"),
                                      "[100]\r\nEnabled=1\r\nPrinterName=Office\r\n"
                                      "[200]\r\nEnabled=1\r\nPrinterName=Track side\r\n"));
    MakeApp();
    StartCore();
    ASSERT_EQ(app->Printers().Count(), 2);

    app->ReportMissingPrinter(app->Printers().GetItem(0));
    ASSERT_EQ(app->Printers().Count(), 1);
    EXPECT_EQ(app->Printers().GetItem(0)->PrinterName, "Track side");
    TApp_PrinterList reread;
    reread.Load(folder.File("Config/Printer/Printers.ini"));
    EXPECT_EQ(reread.Count(), 1);

    core->SystemMessage()->ShowPending();
    ASSERT_EQ(core->SystemMessage()->Messages().size(), 1u);
    const TBaseMessage &message = *core->SystemMessage()->Messages().front();
    EXPECT_EQ(message.Kind(), smWarning);
    EXPECT_EQ(message.Title(), "Print Manager");
    EXPECT_EQ(message.Text(), "Printer 'Office' has been removed from the system\r\n\r\n--> Printing has been skipped");
}

// Hears the bus as the other dialogs do.
class TBusListener : public TFlow_EventHandle {
public:
    using TFlow_EventHandle::TFlow_EventHandle;
    void OnBusEvent(int32_t sender, uint8_t kind, int32_t object) override {
        heard.push_back({sender, kind, object});
    }
    std::vector<std::tuple<int32_t, int, int32_t>> heard;
};

TEST_F(AppTest, ClosingTheEventAsksFirstAndTellsTheBus) {
    StartCore();
    TBusListener listener(core->EventBus());
    TCore_RaceManager &race = *core->RaceManager();

    race.GetCurrentEvent().SetKey(5);
    confirmClose = false;
    app->CloseEvent();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_TRUE(race.IsEventLoaded());

    confirmClose = true;
    app->CloseEvent();
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0], std::make_tuple(80, 7, 0));
    EXPECT_FALSE(core->SecurityManager()->IsEventOpen());
    EXPECT_FALSE(race.IsEventLoaded());

    EXPECT_FALSE(race.IsTransponderLogShown());
    app->ToggleTxLogFile();
    EXPECT_TRUE(race.IsTransponderLogShown());
    app->ToggleTxLogFile();
    EXPECT_FALSE(race.IsTransponderLogShown());
}

// Every dialog opens by its class alone and finds what it needs in the one
// context the application object filled: the message log reads the core's
// database and paints the configuration's colours, the language dialogs
// work on the program's languages, the transponder log keeps its grid in
// the program folder.
TEST_F(AppTest, DialogsOpenOnTheContextTheApplicationFills) {
    StartCore();
    TEventLog(*core->Engine(), QStringLiteral("seen by the viewer"), EventLogSource::kQOR, EventLogType::kWarning)
        .Insert();
    app->Config().SetTableLineColor1(0x0000FF);  // red in the lowest byte

    app->ShowErrorLog();
    auto *log = dynamic_cast<TFlow_ErrorLog *>(app->FindDialog(typeid(TFlow_ErrorLog)));
    ASSERT_NE(log, nullptr);
    const auto &rows = *log->Model();
    ASSERT_GE(rows.rowCount(), 1);
    EXPECT_EQ(rows.data(rows.index(0, TFlow_ErrorLog::colMessage)).toString(), u"seen by the viewer");
    EXPECT_EQ(rows.data(rows.index(0, TFlow_ErrorLog::colMessage), Qt::BackgroundRole).value<QColor>(),
              QColor(0xFF, 0, 0));

    app->ShowLanguage();
    auto *languages = dynamic_cast<TFlow_Language *>(app->FindDialog(typeid(TFlow_Language)));
    ASSERT_NE(languages, nullptr);
    // The program ships the files of its four built-in languages.
    int installed = 0;
    for (int i = 0; i < app->Languages().Count(); ++i)
        installed += QFileInfo(app->Languages().GetItem(i)->GetFilePath(folder.Path())).isFile() ? 1 : 0;
    EXPECT_EQ(installed, 4);
    EXPECT_EQ(languages->Form()->mdlLanguages->rowCount(), installed);
    app->ShowLanguageEditor();
    EXPECT_NE(app->FindDialog(typeid(TFlow_LanguageEditor)), nullptr);
    app->ShowHelp();
    EXPECT_NE(app->FindDialog(typeid(TFlow_Help)), nullptr);
    EXPECT_EQ(app->OpenDialogCount(), 4);

    TCore_RaceManager &race = *core->RaceManager();
    race.ShowTransponderLog(true);
    race.ShowTransponderLog(false);
    EXPECT_TRUE(QFile::exists(folder.Path() + QStringLiteral("Config/GridRegistration/TransponderLog.ini")));
}

} // namespace
