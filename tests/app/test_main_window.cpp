// The main window: the dispatch table of the posted messages (without a
// window), and the window itself offscreen: menus, actions and shortcuts,
// hidden entries, status bar panels, F1, closing and the restart.

#include "app/App.h"
#include "app/Application.h"
#include "app/MainMessages.h"
#include "app/Core.h"
#include "app/MainWindow.h"
#include "app/SecurityManager.h"
#include "database/ServerEngine.h"
#include "exchange/ArchiveBuilder.h"
#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportHost.h"
#include "model/MasterData.h"
#include "core/BaseForm.h"
#include "gui/LanguageDialogs.h"
#include "gui/LanguageEditor.h"
#include "gui/MessageLogDlg.h"
#include "core/MainWindowEvents.h"
#include "core/SystemMessage.h"
#include "gui/race/OnlineRace.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceWizard.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "gui/reports/RaceOverview.h"

#include "BoxAnswers.h"
#include "DamagedDatabase.h"
#include "HangGuard.h"
#include "ProgramFolder.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QWindow>

#include <gtest/gtest.h>

// The key events of the window system, as the platform delivers them (with
// the shortcut map); exported by Qt GUI for test drivers.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString &text = QString(), bool autorep = false, ushort count = 1);

namespace {

// ---- The dispatch table ---------------------------------------------------------

class TRecordingTargets : public IMainMessageTargets {
public:
    // What RaceState() answers. A test sets it before Dispatch, because messages 4, 15 and 16 are
    // let through or dropped according to it.
    TRaceState state = TRaceState::rsIdle;
    // One entry per call, in the order of the calls. The handlers installed by the tests write
    // into the same list, so comparing the whole list also shows that nothing else ran.
    QStringList log;

    TRaceState RaceState() const override { return state; }
    void CloseDialog(int32_t id) override { log << QString("CloseDialog %1").arg(id); }
    void CloseMainWindow() override { log << "CloseMainWindow"; }
    void RestartDecoder() override { log << "RestartDecoder"; }
    void RemovePreview(int64_t preview) override { log << QString("RemovePreview %1").arg(preview); }
    void FreeLapListWindow(int32_t id) override { log << QString("FreeLapListWindow %1").arg(id); }
    void ToggleTransponderLog() override { log << "ToggleTransponderLog"; }
    void RefreshRaceDisplay() override { log << "RefreshRaceDisplay"; }
    void StoreDecoderOffset() override { log << "StoreDecoderOffset"; }
    void CloseEvent() override { log << "CloseEvent"; }
    // The flag is written as a number: command 200 with argument 16 gives "HandleWindowCommand 16
    // 1". Command 201 with the same argument goes to UnregisterWindowCommand instead.
    void HandleWindowCommand(int32_t code, bool reg) override {
        log << QString("HandleWindowCommand %1 %2").arg(code).arg(reg);
    }
    void UnregisterWindowCommand(int32_t code) override { log << QString("UnregisterWindowCommand %1").arg(code); }
};

TEST(MainMessageDispatcher, HandsEachMessageToItsTargetOrSlot) {
    // For message 7, param1 is the command code and param2 its argument. Messages 10 and 11 hand
    // on param2 plus one: 10 with 2 arrives as "table 5 3" and 11 with 3 as "heat 6 4", while 5
    // and -1 for message 10 and 4 for message 11 are out of range and dropped. An empty expected
    // list means that the message is taken but reaches nobody.
    const struct {
        int message;
        int64_t param1;
        int64_t param2;
        TRaceState state;
        QStringList expected;
    } cases[] = {
        {2, 7, 0, TRaceState::rsIdle, {"CloseDialog 7"}},
        {3, 0, 0, TRaceState::rsIdle, {"CloseMainWindow"}},
        {4, 24, 0, TRaceState::rsStarted, {}},
        {4, 24, 0, TRaceState::rsAborted, {}},
        {4, 24, 0, TRaceState::rsPrepared, {"RestartDecoder"}},
        {4, 24, 0, TRaceState::rsIdle, {"RestartDecoder"}},
        {5, 4711, 0, TRaceState::rsIdle, {"RemovePreview 4711"}},
        {6, 3, 0, TRaceState::rsIdle, {"FreeLapListWindow 3"}},
        {7, 101, 0, TRaceState::rsIdle, {"CloseEvent"}},
        {7, 200, 16, TRaceState::rsIdle, {"HandleWindowCommand 16 1"}},
        {7, 201, 16, TRaceState::rsIdle, {"UnregisterWindowCommand 16"}},
        {7, 102, 9, TRaceState::rsIdle, {"command 102 9"}},
        {7, 409, 1, TRaceState::rsIdle, {"command 409 1"}},
        {7, 104, 1, TRaceState::rsIdle, {}},  // its slot is empty
        {7, 100, 1, TRaceState::rsIdle, {}},
        {7, 402, 1, TRaceState::rsIdle, {}},
        {7, 999, 1, TRaceState::rsIdle, {}},
        {8, 1500, 0, TRaceState::rsIdle, {"download 1500"}},
        {9, 12, 0, TRaceState::rsIdle, {"car 12"}},
        {10, 5, 0, TRaceState::rsIdle, {"table 5 1"}},
        {10, 5, 2, TRaceState::rsIdle, {"table 5 3"}},
        {10, 5, 5, TRaceState::rsIdle, {}},
        {10, 5, -1, TRaceState::rsIdle, {}},
        {11, 6, 3, TRaceState::rsIdle, {"heat 6 4"}},
        {11, 6, 4, TRaceState::rsIdle, {}},
        {12, 0, 0, TRaceState::rsIdle, {"ToggleTransponderLog"}},
        {14, 0, 0, TRaceState::rsIdle, {"RefreshRaceDisplay"}},
        {15, 8, 0, TRaceState::rsStarted, {"participant 8 0"}},
        {15, 8, 1, TRaceState::rsStarted, {"participant 8 1"}},
        {15, 8, 2, TRaceState::rsStarted, {}},
        {15, 8, 0, TRaceState::rsIdle, {}},
        {16, 0, 0, TRaceState::rsStarted, {"StoreDecoderOffset"}},
        {16, 0, 0, TRaceState::rsIdle, {}},
        {16, 0, 0, TRaceState::rsPrepared, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("message %1 (%2, %3)").arg(c.message).arg(c.param1).arg(c.param2).toStdString());
        // Fresh targets and a fresh dispatcher for each row, so no log entry or kept command
        // argument carries over. The targets are declared first because the dispatcher and its
        // handlers refer to them.
        TRecordingTargets targets;
        targets.state = c.state;
        TMainMessageDispatcher dispatcher(targets);
        // Command 104 gets no handler, which is what its row in the table relies on. The code is
        // captured by value, since the loop variable is gone by the time the handler runs.
        for (int32_t code : {102, 409, 300, 301})
            dispatcher.SetCommandHandler(code, [&targets, code](int64_t arg) {
                targets.log << QString("command %1 %2").arg(code).arg(arg);
            });
        dispatcher.DownloadProgressHandler = [&](int64_t bytes) { targets.log << QString("download %1").arg(bytes); };
        dispatcher.CarFinishedHandler = [&](int64_t car) { targets.log << QString("car %1").arg(car); };
        dispatcher.TableChangedHandler = [&](int64_t key, int type) {
            targets.log << QString("table %1 %2").arg(key).arg(type);
        };
        dispatcher.HeatConfirmedHandler = [&](int64_t key, int type) {
            targets.log << QString("heat %1 %2").arg(key).arg(type);
        };
        // Param2 of message 15 arrives as a bool, 0 as false and 1 as true; the row with 2 must
        // not get this far. The cast makes it print as 0 or 1.
        dispatcher.ParticipantChangedHandler = [&](int64_t value, bool assigned) {
            targets.log << QString("participant %1 %2").arg(value).arg(int(assigned));
        };
        // The result says that the number is a message of the main window, not that something was
        // called: message 10 with param2 5 also returns true, with an empty log.
        EXPECT_TRUE(dispatcher.Dispatch(c.message, c.param1, c.param2));
        EXPECT_EQ(targets.log, c.expected);
    }
}

TEST(MainMessageDispatcher, EmptySlotsDropTheirMessagesAndArgumentsAreKept) {
    TRecordingTargets targets;
    TMainMessageDispatcher dispatcher(targets);
    // -1 is the value both arguments have before a command 300 or 301 has arrived.
    EXPECT_EQ(dispatcher.CommandArgumentA(), -1);
    EXPECT_EQ(dispatcher.CommandArgumentB(), -1);
    // No handler has been set on this dispatcher, so these four meet empty slots. They still count
    // as handled.
    for (int message : {8, 9, 10, 11})
        EXPECT_TRUE(dispatcher.Dispatch(message, 1, 0));
    // Message 15 is dropped in the idle state anyway. With a started race it gets as far as the
    // slot, so this tests the empty slot and not the state.
    targets.state = TRaceState::rsStarted;
    EXPECT_TRUE(dispatcher.Dispatch(15, 1, 0));
    EXPECT_TRUE(targets.log.isEmpty());
    EXPECT_FALSE(dispatcher.Dispatch(13, 0, 0));  // not a message of the main window
    EXPECT_FALSE(dispatcher.Dispatch(1, 0, 0));
    EXPECT_FALSE(dispatcher.Dispatch(17, 0, 0));

    // Commands 300 and 301 keep their argument, also without a handler.
    dispatcher.Dispatch(7, 300, 42);
    dispatcher.Dispatch(7, 301, 43);
    // The two are easily mixed up: argument B belongs to command 300 and argument A to command
    // 301.
    EXPECT_EQ(dispatcher.CommandArgumentB(), 42);
    EXPECT_EQ(dispatcher.CommandArgumentA(), 43);

    // A slot emptied again drops its messages.
    int cars = 0;
    dispatcher.CarFinishedHandler = [&](int64_t) { ++cars; };
    dispatcher.Dispatch(9, 1, 0);
    dispatcher.CarFinishedHandler = {};
    dispatcher.Dispatch(9, 1, 0);
    // The first message 9 was counted; the second came after the slot had been emptied and left
    // the count alone.
    EXPECT_EQ(cars, 1);
}

// ---- The window ---------------------------------------------------------------------

class MainWindowTest : public ::testing::Test {
protected:
    // An empty directory takes the place of the system's process list as the root of the instance
    // scan, so what else runs on the machine stays out of the tests.
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
    }

    // Options for a window that asks and shows nothing by itself: errors, close questions, help
    // requests and restarts are recorded in the fixture's fields. The callbacks hold a pointer to
    // the fixture, so a window built from them must not outlive it.
    TMainDlg_Options Options() {
        TMainDlg_Options options;
        options.ProgramFolder = folder.Path();
        options.ExecutablePath = QCoreApplication::applicationFilePath();
        options.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        options.ShowError = [this](const QString &text) { errors << text; };
        // The answer is read when the question comes up, so a test can change closeAnswer between
        // two attempts to close. The counter shows whether there was a question at all.
        options.AskCloseConfirmation = [this](QWidget *) {
            ++questions;
            return closeAnswer;
        };
        options.ShowHelpIndex = [this](int index) { help << QString("index %1").arg(index); };
        options.ShowFormHelp = [this](TGUI_BaseFormDlg &form, int mode) {
            help << QString("%1 %2").arg(form.objectName()).arg(mode);
        };
        options.Restart = [this] { ++restarts; };
        return options;
    }

    // A started and shown main window.
    void Start() {
        // FormCreate does the start-up and returns false when it fails. Its recorded messages are
        // then printed as the reason. A test that needs other options, or expects the start to
        // fail, builds the window itself.
        window = std::make_unique<TMainDlg>(Options());
        ASSERT_TRUE(window->FormCreate()) << errors.join('\n').toStdString();
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        // Showing and activating the window take effect through events. They have to be delivered
        // before a test presses shortcuts or measures panels.
        QCoreApplication::processEvents();
    }

    // Destroys the window while the lists and counters that its callbacks write to still exist.
    // For a test that has already reset it, this does nothing.
    void TearDown() override { window.reset(); }

    // A key pressed and released on the window, through the shortcut map.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The event goes in at the window system's end, so the shortcut map sees it before a
        // widget does; an event sent straight to the widget would trigger no shortcut. The native
        // window handle is needed, so the window must have been shown first.
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyPress, key, modifiers);
        qt_handleKeyEvent(window->windowHandle(), QEvent::KeyRelease, key, modifiers);
        QCoreApplication::processEvents();
    }

    // The object names of the menu's visible entries, in menu order. Names rather than texts keep
    // the lists independent of the language. The menu name must be that of a QMenu below the menu
    // bar.
    QStringList VisibleEntries(const QString &menuName) const {
        QStringList names;
        const auto *menu = window->menuBar()->findChild<QMenu *>(menuName);
        for (QAction *action : menu->actions()) {
            // An action's visibility is its own flag and does not depend on the menu being open,
            // so the entries can be read without popping the menu up.
            if (action->isVisible() && !action->isSeparator())
                names << action->objectName();
        }
        return names;
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    QStringList errors;
    QStringList help;
    // Counts the close confirmations asked for, so a test can tell a refusal by the user from a
    // close that was turned down without a question.
    int questions = 0;
    // 1 lets the window close, 2 keeps it open. The default refuses, so a test that expects a
    // close despite a loaded event must set 1 itself.
    int closeAnswer = 2;
    // Counts the runs of the Restart callback. It is called from FormDestroy, not from close.
    int restarts = 0;
    // The last field, and therefore the first to be destroyed, before the folder and the recording
    // lists it depends on.
    std::unique_ptr<TMainDlg> window;
};

TEST_F(MainWindowTest, MenusCarryTheirTextsAndHideWhatTheProgramDoesNotOffer) {
    Start();
    QStringList bar;
    QStringList visible;
    for (QAction *menu : window->menuBar()->actions()) {
        // Name and text are taken for hidden menus too, and visibility goes into a second list. A
        // menu that vanished shows up there, while one that was renamed or moved shows up here.
        bar << menu->objectName() + '=' + menu->text();
        if (menu->isVisible())
            visible << menu->objectName();
    }
    EXPECT_EQ(bar, QStringList({"dxBsiFile=File", "dxBsiDisplay=Display", "dxBsiListAdministation=List administration",
                                "dxBsiClassification=Classification", "dxBsiRace=Race",
                                "dxBsiMasterData=Master data", "dxBsiRaceManagement=Race management",
                                "dxBsiSettings=Settings", "dxBsiTools=Tools", "dxBsiWindows=Windows",
                                "dxBsiHelp=Help"}));
    EXPECT_EQ(visible, QStringList({"dxBsiFile", "dxBsiDisplay", "dxBsiListAdministation", "dxBsiClassification",
                                    "dxBsiRace", "dxBsiMasterData",
                                    "dxBsiRaceManagement", "dxBsiSettings", "dxBsiTools", "dxBsiWindows",
                                    "dxBsiHelp"}));

    EXPECT_EQ(VisibleEntries("dxBsiFile"),
              QStringList({"dxBbNewRace", "dxBbLoadRace", "dxBbRemoveRace", "dxBbCloseRace", "dxBbClose"}));
    EXPECT_EQ(window->MenuEntry("dxBbClose")->text(), "Exit");
    EXPECT_EQ(VisibleEntries("dxBsiListAdministation"), QStringList({"dxBbSections", "dxBbParticipants"}));
    EXPECT_EQ(VisibleEntries("dxBsiClassification"), QStringList({"dxBbQualyHeat", "dxBbFinalHeat"}));
    EXPECT_EQ(VisibleEntries("dxBsiRace"), QStringList({"dxBbQualyRace", "dxBbFinalRace", "dxBbOnlineRace"}));
    // The rule, section and transponder-set administrations stay: a fresh
    // program folder has none of them. Entries that do nothing are hidden,
    // and so are the sub-menus they leave empty.
    EXPECT_EQ(VisibleEntries("dxBsiMasterData"),
              QStringList({"dxBbEvents", "dxBbClubs", "dxBbPersons", "dxBbCategories", "dxBbTracks",
                           "dxBbTranponder", "dxBbSchemes"}));
    EXPECT_EQ(VisibleEntries("dxBsiTools"), QStringList({"dxBsiEditors", "dxBsiTemplates", "dxBsiDataManagement"}));
    EXPECT_EQ(VisibleEntries("dxBsiRaceManagement"), QStringList({"dxBbEventOverview", "dxBbRebuildReports"}));
    EXPECT_EQ(VisibleEntries("dxBsiDataManagement"), QStringList({"dxBbDataImport", "dxBbDataExport"}));
    EXPECT_EQ(VisibleEntries("dxBsiHelp"), QStringList({"dxBbHelp", "dxBbReleaseHistory", "dxBbUpdate", "dxBbInfo"}));
    // The eighth entry of the Tools menu begins a group.
    const QList<QAction *> tools = window->menuBar()->findChild<QMenu *>("dxBsiTools")->actions();
    // The separator stands in front of the eighth entry and takes index 7 itself, which moves
    // dxBsiEditors to index 8, hence at least nine actions. The seven entries before it are
    // hidden: the visible entries of this menu begin with dxBsiEditors.
    ASSERT_GE(tools.size(), 9);
    EXPECT_TRUE(tools[7]->isSeparator());
    EXPECT_EQ(tools[8]->objectName(), "dxBsiEditors");
    // The upload of the data synchronisation is never visible.
    EXPECT_FALSE(window->MenuEntry("dxBbDataSyncUp")->isVisible());
    EXPECT_EQ(window->PopupMenu("pmDecoder")->actions()[0]->text(), "Decoder settings...");

    // The shortcuts belong to the actions, not to the menu entries, so they can be checked for
    // entries that are hidden as well.
    const std::map<QString, QKeySequence> shortcuts = {
        {"actNewRace", QKeySequence("Ctrl+N")},   {"actOpenRace", QKeySequence("Ctrl+L")},
        {"actRemoveRace", QKeySequence("Ctrl+R")}, {"actCloseRace", QKeySequence("Ctrl+S")},
        {"actQualyRace", QKeySequence("Ctrl+Q")}, {"actFinalRace", QKeySequence("Ctrl+F")},
        {"actTrainingRace", QKeySequence("Ctrl+T")}, {"actPracticeRace", QKeySequence("Ctrl+P")},
        {"actOnlineRace", QKeySequence("Ctrl+O")}, {"actShowPrintMenu", QKeySequence("F2")},
        {"actShowTxLogFile", QKeySequence("F4")},
    };
    for (const auto &[name, keys] : shortcuts)
        EXPECT_EQ(window->Action(name)->shortcut(), keys) << name.toStdString();
}

TEST_F(MainWindowTest, HiddenEntriesKeepTheShortcutsOfTheirActions) {
    Start();
    ASSERT_TRUE(window->MenuEntry("dxBbNewRace")->isVisible());
    Press(Qt::Key_N, Qt::ControlModifier);
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);

    // Without an event the event's race actions are off, the online race on.
    Press(Qt::Key_Q, Qt::ControlModifier);
    // The key press reaches the shortcut map, but a disabled action is not triggered, so no window
    // opens.
    EXPECT_EQ(window->App()->FindDialog(typeid(TFlow_QualyRace)), nullptr);
    EXPECT_FALSE(window->MenuEntry("dxBbQualyRace")->isEnabled());
    Press(Qt::Key_O, Qt::ControlModifier);
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_OnlineRace)), nullptr);

    // F2 shows the print panel through its hidden entry's action; F4 the
    // transponder log.
    EXPECT_FALSE(window->Core()->RaceOverview()->IsPanelVisible());
    Press(Qt::Key_F2);
    EXPECT_TRUE(window->Core()->RaceOverview()->IsPanelVisible());
    Press(Qt::Key_F4);
    EXPECT_TRUE(window->Core()->RaceManager()->IsTransponderLogShown());

    // An entry follows its action's state.
    window->Action("actEventAdministration")->setEnabled(false);
    // The entry was not touched: switching off its action is enough, without a call of
    // UpdateActions in between.
    EXPECT_FALSE(window->MenuEntry("dxBbEvents")->isEnabled());
    window->MenuEntry("dxBbClubs")->trigger();
    // Three dialogs are open: the event wizard from Ctrl+N, the online race from Ctrl+O and the
    // clubs from the triggered entry. The print panel and the transponder log do not count as
    // dialogs here.
    EXPECT_EQ(window->App()->OpenDialogCount(), 3);
}

TEST_F(MainWindowTest, StatusBarPanelsShowTheirTextsAndColours) {
    Start();
    // The least width of each panel, by index. This list and the texts below must have an entry
    // for each panel up to StatusPanelCount, since the loop uses the index for both.
    const int widths[] = {130, 80, 80, 80, 80, 80, 120, 150, 150, 150, 140, 20};
    const QStringList texts = {"",
                               " Publishers: 0",
                               " Signals: 0",
                               " Boards: 0",
                               " Voices: 0",
                               " DB-Clients: 0",
                               " Remote: Offline",
                               " FTP Sync: Offline",
                               " FTP Sync 1: Offline",
                               " FTP Sync 2: Offline",
                               " Memory : 0 KB",
                               ""};
    // Taken from the window's own palette, so that the comparison holds whatever colours the
    // platform style brings.
    const QColor buttonFace = window->palette().color(QPalette::Button);
    for (int i = 0; i < TMainDlg::StatusPanelCount; ++i) {
        // Never narrower than its own width, and wide enough for its text.
        QLabel *panel = window->StatusPanel(i);
        EXPECT_GE(panel->width(), widths[i]) << i;
        // The contents rectangle leaves out frame and margins, so this is the room the text really
        // has. A longer translation must widen the panel instead of being cut off.
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text())) << i;
        // The memory panel's timer may have run already.
        if (i == TMainDlg::MemoryPanel)
            EXPECT_TRUE(QRegularExpression("^ Memory : \\d+ KB$").match(window->StatusPanelText(i)).hasMatch());
        else
            EXPECT_EQ(window->StatusPanelText(i), texts[i]) << i;
        // A freshly started window has no red panel, although several of them already read
        // Offline.
        EXPECT_EQ(window->StatusPanelColor(i), buttonFace) << i;
    }

    // Whether a text turns red depends on the panel: Offline is red in panel 0 but plain in panels
    // 6 and 7, and panel 6 is red while listening or connecting. The order matters too: panel 0
    // goes from red to plain, and so does panel 6 from Connecting to Offline, so the colour has to
    // be taken back.
    const struct {
        int panel;
        const char *text;
        bool red;
    } colours[] = {
        {0, "  AMB RC4 : Offline", true}, {0, "  AMB RC4 : Online", false},  {6, " Remote: Listening", true},
        {6, " Remote: Connecting", true}, {6, " Remote: Offline", false},   {7, " FTP Sync: Offline", false},
    };
    for (const auto &c : colours) {
        window->SetStatusPanelText(c.panel, c.text);
        EXPECT_EQ(window->StatusPanelColor(c.panel), c.red ? QColor(Qt::red) : buttonFace) << c.text;
    }

    // The application object's timer writes the resident size.
    window->App()->UpdateMemoryPanel();
    // The loop above accepted 0 KB, as the timer may not have run yet. After the direct call the
    // first digit must be 1 to 9, so a size was really read.
    EXPECT_TRUE(QRegularExpression("^ Memory : [1-9]\\d* KB$").match(window->StatusPanelText(10)).hasMatch());

    // The decoder pop-up opens over the first panel only; connecting is
    // possible while no heat runs.
    EXPECT_FALSE(window->StatusBarRightClick(8, QPoint(100, 100)));
    // The first panel reaches from x 9 to x 139, both included: 8 and 140 are the nearest
    // positions outside it, 139 and 9 the outermost ones inside.
    EXPECT_FALSE(window->StatusBarRightClick(140, QPoint(100, 100)));
    EXPECT_TRUE(window->StatusBarRightClick(139, QPoint(100, 100)));
    QMenu *decoder = window->PopupMenu("pmDecoder");
    EXPECT_TRUE(decoder->isVisible());
    EXPECT_TRUE(decoder->findChild<QAction *>("miConnectToDecoder")->isEnabled());
    decoder->hide();
    // The state changes while the pop-up is closed. The next right click has to open it with the
    // connect entry brought up to date.
    window->Core()->RaceManager()->SetRaceState(TRaceState::rsStarted);
    EXPECT_TRUE(window->StatusBarRightClick(9, QPoint(100, 100)));
    EXPECT_FALSE(decoder->findChild<QAction *>("miConnectToDecoder")->isEnabled());
    decoder->hide();
}

TEST_F(MainWindowTest, PostedMessagesReachTheApplicationObject) {
    Start();
    // Triggering the action opens the wizard before the call returns, so the count can be checked
    // without running the event loop.
    window->Action("actNewRace")->trigger();
    ASSERT_EQ(window->App()->OpenDialogCount(), 1);

    // The user closes the wizard: its form posts its dialog id.
    auto *wizard = static_cast<TFlow_RaceWizard *>(window->App()->FindDialog(typeid(TFlow_RaceWizard)));
    TMessageBoxAnswers answers;  // the wizard asks before it goes
    // The answer must be queued before CloseForm, because the wizard's question comes up during
    // that call.
    answers.Next = {mrYes};
    wizard->Form()->CloseForm();
    // The form only posts its id. The dialog leaves the list of open dialogs when that message is
    // dispatched here.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
    EXPECT_EQ(window->App()->OpenDialogCount(), 0);
    window->Action("actOnlineRace")->trigger();
    EXPECT_EQ(window->App()->OpenDialogCount(), 1);

    // Posted by the test in the form's place: the id alone decides which dialog goes.
    PostMainWindowMessage(window.get(), MainWindowMessage::DialogClosed, DialogIds::OnlineRace);
    PostMainWindowMessage(window.get(), MainWindowMessage::TransponderLogClosed);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->App()->OpenDialogCount(), 0);
    // This message toggles the log. Nothing had switched the log on in this window, so the message
    // that normally follows the closing of the log turns it on here.
    EXPECT_TRUE(window->Core()->RaceManager()->IsTransponderLogShown());

    // Command 200 opens the race window of its argument.
    PostMainWindowMessage(window.get(), MainWindowMessage::Command, 200, 3);
    QCoreApplication::processEvents();
    // No event is loaded, and the action for this window is off in that case. The command does not
    // go through the action, so the window opens all the same.
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_QualyRace)), nullptr);
}

TEST_F(MainWindowTest, ToolDialogsOpenFromTheirEntries) {
    Start();
    window->MenuEntry("dxBbLanguage")->trigger();
    window->MenuEntry("dxBbLanguageEditor")->trigger();
    window->MenuEntry("dxBbErrorLog")->trigger();
    // A second trigger of the same entry must not open a second dialog: four triggers leave the
    // three dialogs counted below.
    window->MenuEntry("dxBbLanguage")->trigger();
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_Language)), nullptr);
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_LanguageEditor)), nullptr);
    EXPECT_NE(window->App()->FindDialog(typeid(TFlow_ErrorLog)), nullptr);
    EXPECT_EQ(window->App()->OpenDialogCount(), 3);

    // The transponder log is a child window of its own; closing it turns
    // the log off.
    const int children = int(window->MdiArea()->subWindowList().size());
    window->MenuEntry("dxBbTxLogFile")->trigger();
    ASSERT_TRUE(window->Core()->RaceManager()->IsTransponderLogShown());
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), children + 1);
    // The sub-windows are listed in the order they were created, so the last one is the log that
    // was just opened.
    window->MdiArea()->subWindowList().last()->close();
    // Delivers what the closing of the window has posted; the state of the log is read after that.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->Core()->RaceManager()->IsTransponderLogShown());
}

TEST_F(MainWindowTest, WindowsMenuListsTheOpenChildWindows) {
    Start();
    window->Action("actNewRace")->trigger();
    window->Action("actOnlineRace")->trigger();
    window->RebuildWindowsMenu();
    QStringList titles;
    QStringList checked;
    for (QAction *action : window->WindowsMenu()->actions()) {
        // The buttons of the child windows are the checkable actions of this menu, which tells
        // them apart from its other entries.
        if (action->isCheckable()) {
            titles << action->text();
            if (action->isChecked())
                checked << action->text();
        }
    }
    EXPECT_EQ(titles, QStringList({"New event", "Online race"}));
    // The window opened last is the active one, and its button alone carries the check mark.
    EXPECT_EQ(checked, QStringList({"Online race"}));
    window->RebuildWindowsMenu();  // the old buttons go
    // Two of the nine actions are the buttons of the open windows. Had the second rebuild kept the
    // old buttons, there would be eleven.
    EXPECT_EQ(window->WindowsMenu()->actions().size(), 6 + 1 + 2);
}

TEST_F(MainWindowTest, F1OpensTheHelpOfTheActiveDialogOrOfTheMainWindow) {
    Start();
    // The release of the key is what asks for help. The event is handed to AppMessage directly, so
    // the result does not depend on the keyboard focus.
    QKeyEvent f1(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    window->AppMessage(window.get(), &f1);
    window->Action("actShowPrintMenu")->trigger();
    window->AppMessage(window.get(), &f1);
    window->Action("actOnlineRace")->trigger();
    // The print panel is still shown at this point, but an active dialog comes first: the request
    // goes to the form's own help and not to index 34.
    window->AppMessage(window.get(), &f1);
    QKeyEvent other(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier);
    // The release of another key passes through without a help request, which is why the list
    // below has three entries for four events.
    window->AppMessage(window.get(), &other);
    EXPECT_EQ(help, QStringList({"index 36", "index 34", "TGUI_OnlineRaceDlg 1"}));
}

TEST_F(MainWindowTest, ActionStateFollowsTheRaceConfigurationAndTheRace) {
    Start();
    EXPECT_EQ(window->MenuEntry("dxBbClubTxOnOff")->text(), "Club transponders: off");
    EXPECT_FALSE(window->Action("actSynchronizeSlave")->isVisible());
    // Setting the field changes nothing on screen by itself. The check mark and the on/off text
    // are brought in line by the following UpdateActions.
    window->Core()->RaceConfig()->ClubTxEnabled = true;
    window->UpdateActions();
    EXPECT_TRUE(window->Action("actClubTransponderEnabled")->isChecked());
    EXPECT_EQ(window->MenuEntry("dxBbClubTxOnOff")->text(), "Club transponders: on");
    // The announcement switch is the voice switch of the race configuration.
    EXPECT_EQ(window->MenuEntry("dxBbAnnouncementsOnOff")->text(), "Announcements: off");
    EXPECT_EQ(window->MenuEntry("dxBbScheduleIntegration")->text(), "Schedule integration: off");
    window->Core()->RaceConfig()->VoiceEnabled = true;
    window->Core()->RaceConfig()->ScheduleIntegration = true;
    window->UpdateActions();
    EXPECT_TRUE(window->Action("actAnnouncementsEnabled")->isChecked());
    EXPECT_EQ(window->MenuEntry("dxBbAnnouncementsOnOff")->text(), "Announcements: on");
    EXPECT_TRUE(window->Action("actScheduleIntegrationEnabled")->isChecked());
    EXPECT_EQ(window->MenuEntry("dxBbScheduleIntegration")->text(), "Schedule integration: on");

    TCore_RaceManager &race = *window->Core()->RaceManager();
    // A key other than 0 makes the current event count as loaded. No event is stored for it; the
    // key is enough for the state of the actions.
    race.GetCurrentEvent().SetKey(3);
    for (TRaceState state : {TRaceState::rsIdle, TRaceState::rsStarted, TRaceState::rsPrepared, TRaceState::rsRaceOver}) {
        race.SetRaceState(state);
        window->UpdateActions();
        // With the event loaded the race state decides: closing is offered when idle or prepared,
        // and refused while a heat runs and when the race is over but not yet dealt with.
        EXPECT_EQ(window->Action("actCloseRace")->isEnabled(), state != TRaceState::rsStarted && state != TRaceState::rsRaceOver) << int(state);
    }
}

// A dialog in front disables the main window and enables it again when it
// goes (the archive progress of the race wizard, every stay-on-top
// dialog): the menus of an open event must stay off without one.
TEST_F(MainWindowTest, EventMenusStayOffWhenTheWindowIsEnabledAgain) {
    Start();
    for (const char *menu : {"dxBsiListAdministation", "dxBsiClassification"}) {
        SCOPED_TRACE(menu);
        ASSERT_FALSE(window->MenuEntry(menu)->isEnabled());
        window->setEnabled(false);
        // Enabling a widget enables its children again unless they were disabled themselves, and a
        // QMenu passes that change on to its menu action. A menu switched off only through its
        // action would come back on here.
        window->setEnabled(true);
        EXPECT_FALSE(window->MenuEntry(menu)->isEnabled());
    }
    // The counterpart: with an event open the same off and on must leave the menu usable. The
    // security manager is told directly, without a loaded event.
    window->Core()->SecurityManager()->EventOpened();
    window->setEnabled(false);
    window->setEnabled(true);
    EXPECT_TRUE(window->MenuEntry("dxBsiListAdministation")->isEnabled());
    // Closing the event switches the menu off at once, without the window being disabled and
    // enabled around it.
    window->Core()->SecurityManager()->EventClosed();
    EXPECT_FALSE(window->MenuEntry("dxBsiListAdministation")->isEnabled());
}

TEST_F(MainWindowTest, ClosingAsksOnlyWhileAnEventIsLoaded) {
    Start();
    TCore_RaceManager &race = *window->Core()->RaceManager();
    // The key alone makes the window take an event as loaded, which is what brings up the
    // question.
    race.GetCurrentEvent().SetKey(3);
    closeAnswer = 2;
    // close() returns false when the window refuses, here because of answer 2. The question was
    // asked once.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(questions, 1);
    closeAnswer = 1;
    EXPECT_TRUE(window->close());
    EXPECT_EQ(questions, 2);

    // A closed window is only hidden; the object lives on. It is shown again so that the next
    // close starts from a visible window, this time without an event.
    window->show();
    race.GetCurrentEvent().SetKey(0);
    EXPECT_TRUE(window->close());
    // Still 2: with key 0 the window closed without asking.
    EXPECT_EQ(questions, 2);
}

TEST_F(MainWindowTest, ClosingWaitsForAnImportOrExportRun) {
    Start();
    IImportHost *host = window->Core()->ImportServices().Host;
    ASSERT_NE(host, nullptr);
    // The run holds the window busy: only its own dialog (and its Cancel)
    // is usable, and the program is not closed under it.
    host->SetBusy(true);
    // No event is loaded, so there is no question to refuse. It is the busy state alone that keeps
    // the window open, as the count of 0 confirms.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(questions, 0);
    host->SetBusy(false);
    window->show();
    // The same close goes through as soon as the run has ended, so the refusal leaves nothing
    // behind.
    EXPECT_TRUE(window->close());
}

// An import that frees and loads the master data again closes the dialogs
// that show them first. The new-event wizard lists master sections and
// their registrations: it goes too, as if its Cancel were confirmed,
// rather than be left pointing at freed objects.
TEST_F(MainWindowTest, AnImportThatReloadsTheMasterDataClosesTheEventWizardFirst) {
    Start();
    window->Action("actNewRace")->trigger();
    ASSERT_NE(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
    IImportHost *host = window->Core()->ImportServices().Host;
    ASSERT_NE(host, nullptr);
    // No answer is queued for a message box: the wizard has to go without a question on this path.
    // Asking is left to the import run, before it comes to this call.
    host->CloseMasterDataDialogs();
    QCoreApplication::processEvents();
    // processEvents does not carry out deletions requested with deleteLater when no event loop is
    // running around it, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
    EXPECT_EQ(window->App()->OpenDialogCount(), 0);
}

// An import that will load the master data again would take the new-event
// wizard with it, and its unsaved event: the organiser is asked first, as
// the wizard's own Cancel asks. Saying no leaves the wizard and the data as
// they were; saying yes imports and the wizard goes.
TEST_F(MainWindowTest, AnImportAsksBeforeItTakesTheEventWizardWithIt) {
    Start();
    TArchiveBuilder archive;
    // One table with one row is enough: a club that the fresh program folder does not have, so an
    // import that ran shows as exactly one club more.
    archive.AddTable(TArchivePart::MasterData, QStringLiteral("clubs"),
                     {{{"key", "7"}, {"club_name", "MSC Importiert"}}});
    const QString file = folder.Path() + QStringLiteral("Import/clubs.arv");
    ASSERT_TRUE(QDir().mkpath(folder.Path() + QStringLiteral("Import")));
    ASSERT_TRUE(archive.Save(file));
    TCore *core = window->Core();
    ASSERT_NE(core->DataManager(), nullptr);
    // The count is taken now and not assumed, so the test holds whatever clubs the program folder
    // starts with.
    const int clubsBefore = core->MasterData()->Clubs().Count();

    window->Action("actNewRace")->trigger();
    ASSERT_NE(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
    // The text is fetched from the program's own language table, so a changed wording does not
    // break the comparison.
    const QString question = core->GuiLanguage()->GetText(TextId(16458));

    // No comes first because it leaves the wizard open and the data alone, which the second pass
    // needs as its start. Yes ends both.
    for (const int answer : {int(mrNo), int(mrYes)}) {
        SCOPED_TRACE(answer == mrNo ? "no" : "yes");
        TDataImport job(core->ImportServices());
        job.ImportKind = ImportKind::kArchive;
        job.FileName = file;
        ASSERT_TRUE(core->DataManager()->PrepareImport(&job));
        // Made anew in each pass, so Shown holds the questions of this run only. The answer is
        // queued before RunImport because the question appears inside that call.
        TMessageBoxAnswers boxes;
        boxes.Next = {answer};
        const bool ran = core->DataManager()->RunImport(&job);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Must stop the test here, since the next check reads the first shown box.
        ASSERT_FALSE(boxes.Shown.empty()) << "nobody was asked";
        // contains() is true for an empty string, so a missing text in the language table would
        // pass unnoticed without the first condition.
        EXPECT_TRUE(!question.isEmpty() && boxes.Shown.front().Text.contains(question))
            << boxes.Shown.front().Text.toStdString();
        if (answer == mrNo) {
            EXPECT_FALSE(ran);
            // A declined question counts as a cancelled run, which sets it apart from an import
            // that failed.
            EXPECT_TRUE(core->DataManager()->Factory().Cancelled());
            EXPECT_NE(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
            EXPECT_EQ(core->MasterData()->Clubs().Count(), clubsBefore);
        } else {
            EXPECT_TRUE(ran) << core->DataManager()->LastError().toStdString();
            EXPECT_EQ(window->App()->FindDialog(typeid(TFlow_RaceWizard)), nullptr);
            EXPECT_EQ(core->MasterData()->Clubs().Count(), clubsBefore + 1);
        }
    }
}

// A restart asked for after a software update goes with the close it came
// with: when that close does not happen, a later ordinary close only closes.
TEST_F(MainWindowTest, ARefusedCloseTakesBackTheRestart) {
    Start();
    IImportHost *host = window->Core()->ImportServices().Host;
    ASSERT_NE(host, nullptr);
    host->SetBusy(true);
    // The flag is set before the close is posted, in the order a software update would need: the
    // close that follows decides whether the wish stands.
    window->SetRestart(true);
    PostMainWindowMessage(window.get(), MainWindowMessage::CloseForRestart);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    // The busy window refused the close, and the flag went with it. Otherwise the ordinary close
    // below would start the program again.
    EXPECT_FALSE(window->Restart());
    host->SetBusy(false);
    window->show();
    EXPECT_TRUE(window->close());
    // The restart happens in FormDestroy, so the count can be judged only after this call, not
    // after close().
    window->FormDestroy();
    EXPECT_EQ(restarts, 0);
}

TEST_F(MainWindowTest, ShutDownSavesTheConfigurationAndRestartsWhenAsked) {
    QStringList trace;
    // Start() is not used because the trace has to be in the options before the window is built.
    auto options = Options();
    options.Trace = [&trace](const QString &step) { trace << step; };
    window = std::make_unique<TMainDlg>(options);
    ASSERT_TRUE(window->FormCreate());
    window->show();
    QCoreApplication::processEvents();
    window->SetRestart(true);
    PostMainWindowMessage(window.get(), MainWindowMessage::CloseForRestart);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());

    // Drops the steps recorded during start-up and close, so that first() and last() below belong
    // to the shut-down.
    trace.clear();
    window->FormDestroy();
    EXPECT_EQ(trace.first(), "clean Temp folder");
    EXPECT_EQ(trace.last(), "free languages");
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(QFileInfo::exists(folder.File("Config/config.ini")));
    // The destructor must not go through the shut-down again after FormDestroy: the count of
    // restarts stays at 1. The reset also happens while the trace list, a local of this test,
    // still exists.
    window.reset();
    EXPECT_EQ(restarts, 1);
}

// The window shows before the persons load: they follow once it is painted.
// Damage to a database file that the start did not check is found then, and
// the program ends with the start-up's message, without a question.
TEST_F(MainWindowTest, ThePersonsAndTheCheckOfTheFilesFollowTheShownWindow) {
    {
        // The test writes through an engine of its own before the program starts. It is closed and
        // gone at the end of the block, so the program finds the files free.
        TNexus_ServerEngine engine(folder.Path());
        engine.Open(true);
        engine.GetDatabase().Exec(R"(INSERT INTO "users" ("last_name", "first_name", "visible") VALUES ('Zöllner', 'Jörg', 1))");
        engine.Close(true);
    }
    window = std::make_unique<TMainDlg>(Options());
    ASSERT_TRUE(window->FormCreate()) << errors.join('\n').toStdString();
    const TCore_MasterData *masterData = window->Core()->MasterData();
    // FormCreate has succeeded although the persons are not loaded yet; that loading waits for the
    // window to be painted.
    EXPECT_TRUE(masterData->PersonsPending());
    window->show();
    // Runs the event loop until the persons are in. A single processEvents might return before the
    // painting and the loading after it are done.
    ASSERT_TRUE(PumpUntil([masterData] { return !masterData->PersonsPending(); }));
    EXPECT_EQ(window->Core()->MasterData()->Users().Count(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The first window must let go of the database files before one of them is damaged on disk.
    window.reset();

    DamageTable(folder.File("Database/qor.db"), "message");
    window = std::make_unique<TMainDlg>(Options());
    // The start still succeeds: this damage is not among the things checked before the window
    // shows.
    ASSERT_TRUE(window->FormCreate()) << errors.join('\n').toStdString();
    window->show();
    ASSERT_TRUE(PumpUntil([this] { return !window->isVisible(); }));
    // The list is not cleared between the two starts. It was empty after the first one, so the
    // single message comes from the second.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith("Database/qor.db: the file is damaged")) << errors.first().toStdString();
    // The check of the files stopped the program before the persons were loaded.
    EXPECT_TRUE(window->Core()->MasterData()->PersonsPending());
    EXPECT_EQ(questions, 0);
}

// An object whose event handler throws for two kinds of event: an error
// with its text, and something that is no error class at all.
class TThrowingReceiver : public QObject {
public:
    // Two types of their own above QEvent::User. An event of type User itself throws nothing and
    // serves as the ordinary event afterwards.
    static constexpr QEvent::Type kThrowsError = QEvent::Type(QEvent::User + 1);
    static constexpr QEvent::Type kThrowsOther = QEvent::Type(QEvent::User + 2);
    // The class has no Q_OBJECT macro, so its meta-object is that of QObject, and that is the
    // class name the log line shows.
    bool event(QEvent *event) override {
        if (event->type() == kThrowsError)
            throw std::runtime_error("the row could not be written: no room left");
        // An int is not a std::exception. A handler for that class alone would let it through, so
        // the guard needs a case for anything else.
        if (event->type() == kThrowsOther)
            throw 42;
        // Reached only by events that did not throw, which makes the count a proof of normal
        // delivery.
        ++delivered;
        return true;
    }
    int delivered = 0;
};

// An exception that reaches the event loop ends there, as the program's
// application object delivers every event, and is not passed over in
// silence: the System log gets an error line with its cause and where it
// came from, and the user an error system message with the cause. The
// program goes on: the next event is delivered as usual.
TEST_F(MainWindowTest, AnExceptionThatReachesTheEventLoopIsLoggedAndTold) {
    Start();
    TCore_SystemMessage &messages = *window->Core()->SystemMessage();
    struct TCase {
        QEvent::Type type;
        QString cause;
    };
    const TCase cases[] = {
        {TThrowingReceiver::kThrowsError, QStringLiteral("the row could not be written: no room left")},
        {TThrowingReceiver::kThrowsOther, QStringLiteral("an error of unknown kind")},
    };
    TThrowingReceiver receiver;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.cause.toStdString());
        // Brings out whatever is still waiting from the start or the previous case, so that the
        // count taken next is a firm base.
        messages.ShowPending();
        const size_t before = messages.Messages().size();
        QEvent event(c.type);
        // The delivery is passed in as a function, so that the guard can run it inside its own
        // handling. The result is false when an exception ended it; otherwise it is what notify
        // returned.
        const bool handled = TApp_Application::DeliverGuarded(
            &receiver, &event, [&] { return QCoreApplication::instance()->notify(&receiver, &event); });
        EXPECT_FALSE(handled);

        const QString log = folder.LogText("Logfile/System");
        // The event has no name of its own; the receiver's class is QObject.
        EXPECT_TRUE(log.contains(
            QStringLiteral("[E] Unexpected error (event ? (%1) to QObject): %2").arg(int(c.type)).arg(c.cause)))
            << log.toStdString();
        // The message is looked for after the pending ones have been brought out, as was done
        // before counting. One more than before means that the error was told once.
        messages.ShowPending();
        ASSERT_EQ(messages.Messages().size(), before + 1);
        const TBaseMessage &told = *messages.Messages().back();
        EXPECT_EQ(told.Kind(), 0);
        EXPECT_EQ(told.Text(), QStringLiteral("An unexpected error stopped what the program was doing: %1. The program "
                                              "goes on; the System log holds the details.")
                                   .arg(c.cause));
    }
    QEvent next(QEvent::User);
    EXPECT_TRUE(TApp_Application::DeliverGuarded(&receiver, &next, [&] {
        return QCoreApplication::instance()->notify(&receiver, &next);
    }));
    // The two throwing events left the handler before the counter, so this one delivery is the
    // event sent last.
    EXPECT_EQ(receiver.delivered, 1);
}

TEST_F(MainWindowTest, AFailedStartEndsWithItsMessage) {
    // Without its configuration folder the program cannot start. The other contents of the test
    // folder stay as they are.
    ASSERT_TRUE(QDir(folder.File("Config")).removeRecursively());
    // Built by hand, since Start() takes a failing FormCreate as an error of the test.
    window = std::make_unique<TMainDlg>(Options());
    EXPECT_FALSE(window->FormCreate());
    EXPECT_FALSE(window->IsStarted());
    // The whole list is compared: one message for the failed start and no follow-up errors.
    EXPECT_EQ(errors, QStringList({"Can not find Config Directory !!!"}));
}

} // namespace

TEST_F(MainWindowTest, PrintPanelHoldsBothReportTreesAndThePrintMenus) {
    Start();
    QWidget *panel = window->findChild<QWidget *>("pnlPrintMenu");
    ASSERT_NE(panel, nullptr);
    auto *files = panel->findChild<QTreeWidget *>("tvEventOverview");
    auto *races = panel->findChild<QTreeWidget *>("tvRaceOverview");
    auto *box = panel->findChild<QComboBox *>("cbCategory");
    // The three pointers are used without a further check below, so a missing widget has to end
    // the test here.
    ASSERT_TRUE(files && races && box);
    // Searched through the whole window and not just the panel, so a second tree of the same name
    // elsewhere would be noticed.
    EXPECT_EQ(window->findChildren<QTreeWidget *>("tvEventOverview").size(), 1);

    // F2 shows the panel: the report-files tree above the section box and
    // the race tree, the trees sharing the height.
    window->Action("actShowPrintMenu")->trigger();
    // The layout places the widgets while events are handled. Read before that, the geometries
    // would still be those from before the panel was shown.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->Core()->RaceOverview()->IsPanelVisible());
    // geometry() is relative to the parent widget, so comparing these values relies on the trees
    // and the box having the same parent.
    EXPECT_LT(files->geometry().bottom(), box->geometry().top());
    EXPECT_LT(box->geometry().bottom(), races->geometry().top());
    // Two pixels of tolerance, because an odd height cannot be shared out evenly.
    EXPECT_NEAR(files->height(), races->height(), 2);
    // The close button hides it; F2 again shows it, and once more hides it.
    panel->findChild<QPushButton *>("btnHidePrintMenu")->click();
    // The panel's state is read right after the click: the button works at once and not through a
    // posted message.
    EXPECT_FALSE(window->Core()->RaceOverview()->IsPanelVisible());
    window->Action("actShowPrintMenu")->trigger();
    EXPECT_TRUE(window->Core()->RaceOverview()->IsPanelVisible());
    // The action toggles: the trigger before showed the panel that the button had hidden, and this
    // one hides it again.
    window->Action("actShowPrintMenu")->trigger();
    EXPECT_FALSE(window->Core()->RaceOverview()->IsPanelVisible());

    // The print actions and the eight popup menus, translated.
    auto *list = window->findChild<QObject *>("ActionListPrintTools");
    // The print actions are looked up below this list object, so their texts are read from the
    // list itself and not from a menu entry that shows them.
    ASSERT_NE(list, nullptr);
    for (const char *name : {"pmSectionTools", "pmEventTools", "pmPrintTools", "pmGroupTools", "pmQualyTools",
                             "pmFinalTools", "pmFinalGroup", "pmPrintCountry"})
        EXPECT_NE(window->findChild<QMenu *>(name), nullptr) << name;
    auto *print = list->findChild<QAction *>("actPrint");
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->text(), "Print");
    EXPECT_EQ(list->findChild<QAction *>("actPrintGroup_Conflicts")->text(),
              "Group list with transponder and frequency conflicts");
}
