// The splash screen, the close confirmation, the about window and the release
// history, driven offscreen by their control names, with the shipped English
// texts, a real program folder and a real database.

#include "app/StartupDialogs.h"

#include "app/Application.h"

#include "app/SystemInfo.h"
#include "common/FakeTimers.h"
#include "common/Routines.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "database/ServerEngine.h"
#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <atomic>
#include <thread>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// The override cursor is one stack for the whole application, and Qt returns null when it is
// empty. Any other override shape also counts as not busy.
bool CursorIsBusy() {
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

// Runs the action as soon as the local event loop of a waiting window runs.
// Should the action not end the wait, the watchdog ends it through `escape`
// and the test fails instead of hanging.
class TUserAction {
public:
    // The zero timer fires only when an event loop runs, so the object is created just before the
    // blocking call and the action then runs inside that call. Whatever the action captures by
    // reference must live until the wait is over.
    TUserAction(std::function<void()> action, std::function<void()> escape) {
        QTimer::singleShot(0, std::move(action));
        m_watchdog.setSingleShot(true);
        // The handler keeps a pointer to this object, which is no problem as the timer is a member
        // and its connection ends together with it.
        QObject::connect(&m_watchdog, &QTimer::timeout, [this, escape = std::move(escape)] {
            m_timedOut = true;
            escape();
        });
        // Runs in real time, independent of the fake clock that some of the tests advance.
        m_watchdog.start(HangGuardMs);
    }
    // The verdict falls at the end of the scope, which is why the callers put the object and the
    // blocking call into a block of their own. Destroying the timer member also stops a watchdog
    // that has not fired.
    ~TUserAction() { EXPECT_FALSE(m_timedOut) << "the window went on waiting"; }

private:
    QTimer m_watchdog;
    bool m_timedOut = false;
};

// The event is delivered directly and at once, without needing the keyboard focus or an active
// window. A key that the target ignores is passed on to its parents, so Escape sent to a button
// can reach the form around it.
void PressKey(QWidget *target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class StartupDialogsTest : public TEnglishFormsFixture {
protected:
    void TearDown() override {
        // The cursor override outlives the window that set it, so a busy state left by one test
        // would show up in CursorIsBusy of the next.
        SetScreenCursorBusy(0);
    }
};

// ---- Splash screen ----------------------------------------------------------

TEST(SplashScreen, StepsFillTheBarAndStopAtItsEnd) {
    // The splash screen gets its pause as a function. Recording the lengths keeps the test from
    // really waiting 27 * 160 = 4320 ms.
    std::vector<uint32_t> pauses;
    TFlow_SplashScreen splash([&](uint32_t ms) { pauses.push_back(ms); });
    TGUI_SplashScreenDlg *form = splash.Form();
    EXPECT_EQ(form->size(), QSize(476, 313));
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);

    splash.SetActionText(QStringLiteral("Initializing Application"));
    splash.ShowStart();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lActionText"))->text(),
              QStringLiteral("... Initializing Application ..."));
    auto *bar = form->findChild<QProgressBar *>(QStringLiteral("pbStartup"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->maximum(), 27);
    EXPECT_EQ(bar->height(), 8);

    // Three steps more than the bar has room for: they must neither move the value past 27 nor add
    // a pause.
    for (int i = 0; i < 30; ++i)
        splash.Step();
    EXPECT_EQ(bar->value(), 27);
    // A pause of 160 ms for every step up to the end of the bar, none after.
    EXPECT_EQ(pauses, std::vector<uint32_t>(27, 160));

    // A new start empties the bar again.
    splash.ShowStart();
    EXPECT_EQ(bar->value(), 0);
}

TEST(SplashScreen, RefusesClosingUntilTheStartUpEnds) {
    TFlow_SplashScreen splash([](uint32_t) {});
    TGUI_SplashScreenDlg *form = splash.Form();
    splash.ShowStart();
    // Alt+F4 and the window system's close reach the window as a close request.
    EXPECT_FALSE(form->close());
    // The refused close must not hide the window either.
    EXPECT_TRUE(form->isVisible());

    // Finish is the one way out during a start: it hides the window and sets MayClose, which
    // ShowStart takes back for the next run.
    splash.Finish();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->MayClose);

    // Shown again for a new start, it is locked again.
    splash.ShowStart();
    EXPECT_FALSE(form->close());
    splash.Finish();
}

// ---- Close confirmation -----------------------------------------------------

TEST_F(StartupDialogsTest, CloseConfirmationShowsItsTextsCentredOverTheMainWindow) {
    TFlow_CloseConfirmation confirmation(env);
    TGUI_CloseConfirmationDlg *form = confirmation.Form();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Close Application"));
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("lMessage"))->text(),
              QStringLiteral("An event is still loaded. Do you really want to close the application?"));
    EXPECT_EQ(form->findChild<QPushButton *>(QStringLiteral("btnOk"))->text(), QStringLiteral("OK"));
    auto *cancel = form->findChild<QPushButton *>(QStringLiteral("btnCancel"));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // Enter presses the default button, so an unthinking Enter keeps the application open.
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->FormWindow(), form);  // free-standing, never a child window

    // Compares the frames, title bars included, rather than the client areas.
    const QPoint offset = form->frameGeometry().center() - mainWindow.frameGeometry().center();
    // Centring works in whole pixels, so a small rounding difference is allowed: an offset of (1,
    // -1) has length 2 and still passes.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << ", " << offset.y();
}

TEST_F(StartupDialogsTest, CloseConfirmationAnswersOkOnlyForItsOkButton) {
    struct Case {
        const char *name;
        std::function<void(TGUI_CloseConfirmationDlg *)> answer;
        // 1 stands for OK. Every other way of leaving the window gives 2.
        int result;
    };
    // Escape goes to the focused button and has to find its way up to the form, while Enter goes
    // to the form itself, which must pick its default button.
    const Case cases[] = {
        {"Ok button", [](TGUI_CloseConfirmationDlg *f) { f->btnOk->click(); }, 1},
        {"Cancel button", [](TGUI_CloseConfirmationDlg *f) { f->btnCancel->click(); }, 2},
        {"window close button", [](TGUI_CloseConfirmationDlg *f) { f->close(); }, 2},
        {"Escape", [](TGUI_CloseConfirmationDlg *f) { PressKey(f->btnCancel, Qt::Key_Escape); }, 2},
        {"Enter presses the default button", [](TGUI_CloseConfirmationDlg *f) { PressKey(f, Qt::Key_Return); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFlow_CloseConfirmation confirmation(env);
        TGUI_CloseConfirmationDlg *form = confirmation.Form();
        // These start with values that fail the checks below, so an action that never ran cannot
        // pass unnoticed.
        bool focusOnCancel = false;
        bool mainWindowDisabled = false;
        int result = 0;
        {
            TUserAction user(
                [&] {
                    // Focus and the disabled main window can be seen only while Ask is waiting.
                    // Once it returns, the form is hidden and the main window is enabled again, so
                    // both are noted here and checked later.
                    focusOnCancel = form->focusWidget() == form->btnCancel;
                    mainWindowDisabled = !mainWindow.isEnabled();
                    c.answer(form);
                },
                [form] { form->btnOk->click(); });
            result = confirmation.Ask();
        }
        EXPECT_EQ(result, c.result);
        // The answer stays readable from the controller after Ask has returned it.
        EXPECT_EQ(confirmation.Result(), c.result);
        EXPECT_TRUE(focusOnCancel);
        EXPECT_TRUE(mainWindowDisabled);
        EXPECT_TRUE(mainWindow.isEnabled());
        EXPECT_FALSE(form->isVisible());
    }
}

TEST_F(StartupDialogsTest, CloseConfirmationCanBeAskedAgain) {
    TFlow_CloseConfirmation confirmation(env);
    TGUI_CloseConfirmationDlg *form = confirmation.Form();
    {
        // The watchdog's way out gives the opposite answer to the one expected, here Cancel
        // against OK, so a timeout shows in the result as well.
        TUserAction user([form] { form->btnOk->click(); }, [form] { form->btnCancel->click(); });
        EXPECT_EQ(confirmation.Ask(), 1);
    }
    {
        // The second answer differs from the first, which shows that the earlier 1 is not kept
        // when the same form is asked again.
        TUserAction user([form] { form->close(); }, [form] { form->btnOk->click(); });
        EXPECT_EQ(confirmation.Ask(), 2);
    }
}

// ---- About window -----------------------------------------------------------

class AboutTest : public StartupDialogsTest {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    QString exePath;

    void SetUp() override {
        StartupDialogsTest::SetUp();
        exePath = Root() + QStringLiteral("qor-server");
        // The literal is split after \x7F because a hex escape takes in every hex digit that
        // follows, and the E of "ELF" is one. The marker from TInfGetVersion starts the block of
        // facts.
        QByteArray exe = QByteArray("\x7F" "ELF code\0", 9) + TInfGetVersion::BlockMarker();
        // Each fact is a "key=value" text ended by a zero byte.
        for (const char *entry : {"FileVersion=2.0.1.93", "CompanyName=Tavolen Timing",
                                  "FileDescription=Race Timing Server", "LegalCopyright=(c) Tavolen Timing"})
            exe += QByteArray(entry) + '\0';
        // The length is given because the text starts with a zero byte, where QByteArray would
        // otherwise stop at once. That zero forms an empty entry closing the block, and the bytes
        // behind it are not facts.
        exe += QByteArray("\0more code", 10);
        ASSERT_TRUE(TestFiles::WriteAll(exePath, exe));
        engine = std::make_unique<TNexus_ServerEngine>(Root());
        // Opened for each test anew, so a test may rewrite or even drop the journal table without
        // touching the others.
        engine->Open(false);
    }

    void TearDown() override {
        // The database is closed before the base class cleans up, the reverse of the order in
        // SetUp.
        engine->Close(false);
        StartupDialogsTest::TearDown();
    }

    // Replaces the schema journal by rows of (version, date).
    void SetJournal(const std::vector<std::pair<int, QDateTime>> &rows) {
        TSqliteDb &db = engine->GetDatabase();
        // Takes out the rows already in the journal, so the given ones are all that is left. An
        // empty list therefore leaves an empty table.
        db.Exec(QStringLiteral(R"(DELETE FROM "main"."db_update")"));
        // The order of the pairs matters: rows are inserted one by one and the last pair becomes
        // the newest row by key, whatever its version or date.
        for (const auto &[version, when] : rows) {
            TSqliteStatement insert = db.Prepare(QStringLiteral(
                R"(INSERT INTO "main"."db_update" ("version", "update", "success") VALUES (?1, ?2, 1))"));
            insert.BindInt(1, version).BindDateTime(2, when).Execute();
        }
    }

    // True when no slot is in use. Called after a query, it shows that the borrowed slot was given
    // back; a slot kept by mistake would be missing for later queries.
    bool PoolIsFree() const {
        for (int i = 0; i < engine->GetPoolSize(); ++i) {
            if (engine->GetPoolSlot(i)->GetInUse())
                return false;
        }
        return true;
    }
};

TEST_F(AboutTest, ShowsTheVersionsAndFactsOfTheProgram) {
    // 105 is inserted last, so it is the version the window has to show.
    SetJournal({{104, QDateTime(QDate(2024, 1, 9), QTime(8, 0))}, {105, QDateTime(QDate(2024, 2, 10), QTime(9, 30))}});
    ASSERT_TRUE(TestFiles::WriteUtf16(Root() + QStringLiteral("Config/Update/FileUpdate.ini"),
                                      QStringLiteral("[Version]\r\nNumber=9\r\nDate=05.03.2024 10:11:12\r\n")));
    const TCore_System system(Root(), exePath);

    TFlow_About about(env, system, engine.get());
    TGUI_AboutDlg *form = about.Form();
    auto text = [form](const char *name) { return form->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(form->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(form->HelpIndex(), 83);
    EXPECT_EQ(form->findChild<QPushButton *>(QStringLiteral("btnClose"))->text(), QStringLiteral("Close"));

    // The date shown is the file's modification time, which is the moment SetUp wrote it, so the
    // expected text is worked out from the file and not fixed.
    const QString exeDate = ShortDateText(QFileInfo(exePath).lastModified().date());
    EXPECT_EQ(text("lQORVersion"), QStringLiteral("v2.0.1.93  [ %1 ]").arg(exeDate));
    EXPECT_EQ(text("lDeveloper"), QStringLiteral("Tavolen Timing"));
    EXPECT_EQ(text("lTitle"), QStringLiteral("Race Timing Server"));
    EXPECT_EQ(text("lCopyright"), QStringLiteral("(c) Tavolen Timing"));
    // None of the entries written in SetUp names a product, so this text does not come from the
    // executable.
    EXPECT_EQ(text("lProduct"), QStringLiteral("Tavolen Server"));
    // The date is written day first and without its time: 2024-02-10 09:30 becomes 10.02.2024. The
    // configuration line below is cut the same way.
    EXPECT_EQ(text("lDBVersion"), QStringLiteral("v105  [ 10.02.2024 ]"));
    EXPECT_EQ(text("lIniVersion"), QStringLiteral("v9  [ 05.03.2024 ]"));
    const char *captions[][2] = {{"lQORVersionCaption", "QOR Version:"}, {"lDeveloperCaption", "Company:"},
                                 {"lProductCaption", "Product:"},        {"lCopyrightCaption", "Copyright:"},
                                 {"lDBVersionCaption", "Database Version:"},
                                 {"lIniVersionCaption", "Configuration Version:"}};
    for (const auto &[name, caption] : captions)
        EXPECT_EQ(text(name), QString::fromLatin1(caption)) << name;
    // The texts are already complete before Show, so the query for the database version is over by
    // now.
    EXPECT_TRUE(PoolIsFree());

    // A child window of the main window, in the middle of its area.
    about.Show();
    QMdiSubWindow *window = form->SubWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mdiArea(), area);
    // A sub window's geometry is relative to the viewport of the area, so it is compared with the
    // viewport's own rectangle and not with screen positions.
    const QPoint offset = window->geometry().center() - area->viewport()->rect().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << ", " << offset.y();
}

// A fact the executable does not carry (this program has no copyright
// entry) leaves out its line instead of showing an empty "Copyright:".
TEST_F(AboutTest, FactsTheExecutableDoesNotCarryLeaveOutTheirLine) {
    const struct {
        const char *name;
        std::vector<const char *> entries;
        bool company, copyright;
    } cases[] = {
        {"every fact", {"CompanyName=Tavolen Timing", "LegalCopyright=(c) Tavolen Timing"}, true, true},
        {"no copyright", {"CompanyName=Tavolen Timing"}, true, false},
        {"blank copyright", {"CompanyName=Tavolen Timing", "LegalCopyright= "}, true, false},
        {"neither", {"FileVersion=1.0"}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray exe = QByteArray("\x7F" "ELF", 4) + TInfGetVersion::BlockMarker();
        for (const char *entry : c.entries)
            exe += QByteArray(entry) + '\0';
        // The empty entry that ends the block, as in SetUp.
        exe += '\0';
        ASSERT_TRUE(TestFiles::WriteAll(exePath, exe));
        // Created anew for each row, after the file was rewritten, so that it describes this row's
        // executable.
        const TCore_System system(Root(), exePath);
        TFlow_About about(env, system, engine.get());
        // Must come before the checks: isVisible is false for every child of a window that is not
        // shown, which would make the "hidden" rows pass for the wrong reason.
        about.Show();
        TGUI_AboutDlg *form = about.Form();
        // Caption and value are checked one by one, as a caption without its value is just what
        // must not appear.
        EXPECT_EQ(form->lDeveloperCaption->isVisible(), c.company);
        EXPECT_EQ(form->lDeveloper->isVisible(), c.company);
        EXPECT_EQ(form->lCopyrightCaption->isVisible(), c.copyright);
        EXPECT_EQ(form->lCopyright->isVisible(), c.copyright);
        // The product and the versions are always known.
        for (QLabel *label : {form->lProductCaption, form->lQORVersionCaption, form->lDBVersionCaption,
                              form->lIniVersionCaption})
            EXPECT_TRUE(label->isVisible()) << label->objectName().toStdString();
    }

    // The running program itself names no copyright.
    const TCore_System running(Root(), QCoreApplication::applicationFilePath());
    TFlow_About about(env, running, engine.get());
    about.Show();
    EXPECT_FALSE(about.Form()->lCopyrightCaption->isVisible());
    EXPECT_TRUE(about.Form()->lDeveloperCaption->isVisible());
}

TEST_F(AboutTest, DatabaseVersionComesFromTheNewestJournalRow) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        // False passes a null engine, the case of a program without a database.
        bool withEngine;
        QString text;
    };
    // The order of the rows matters. "no journal" drops the table, and SetJournal could not clear
    // it afterwards, so the rows that use SetJournal come first. An empty journal gives empty
    // text, while a missing table or database gives "v-  []".
    const Case cases[] = {
        {"newest row by key, not by version",
         [&] {
             // Version 77 is lower and its date older, but it is inserted last, so "v77  [
             // 15.06.2021 ]" is expected. Picking the highest version or the latest date would
             // give 90.
             SetJournal({{90, QDateTime(QDate(2023, 5, 1), QTime(1, 0))},
                         {77, QDateTime(QDate(2021, 6, 15), QTime(23, 59))}});
         },
         true, QStringLiteral("v77  [ 15.06.2021 ]")},
        {"empty journal", [&] { SetJournal({}); }, true, QString()},
        {"no journal", [&] { engine->GetDatabase().Exec(QStringLiteral(R"(DROP TABLE "main"."db_update")")); }, true,
         QStringLiteral("v-  []")},
        {"no database", [] {}, false, QStringLiteral("v-  []")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(AboutDatabaseVersionText(c.withEngine ? engine.get() : nullptr), c.text);
        // The borrowed query went back to the pool, also after the error.
        EXPECT_TRUE(PoolIsFree());
    }
}

TEST_F(AboutTest, ConfigurationVersionComesFromTheFileJournal) {
    // Handed in as a fixed day so that the expected texts do not depend on the day of the run. It
    // stands in wherever the file gives no date, shown as 02.01.2030.
    const QDate today(2030, 1, 2);
    const QString file = Root() + QStringLiteral("Config/Update/FileUpdate.ini");
    struct Case {
        const char *name;
        const char *content;  // nullptr: no file
        QString text;
    };
    // Three outcomes are told apart. Without a file or section the version is v0 with today's
    // date; a number without a date keeps the number and takes today; a date that cannot be read
    // drops the number too and gives "v-  []". 31.02.2024 has the right form but is no real day,
    // so it falls into the last group.
    const Case cases[] = {
        {"no file", nullptr, QStringLiteral("v0  [ 02.01.2030 ]")},
        {"no [Version]", "[Update-001]\r\nDate=01.01.2020 00:00:00\r\n", QStringLiteral("v0  [ 02.01.2030 ]")},
        {"number and date", "[Version]\r\nNumber=9\r\nDate=05.03.2024 10:11:12\r\n",
         QStringLiteral("v9  [ 05.03.2024 ]")},
        {"date without time", "[Version]\r\nNumber=3\r\nDate=5.3.2024\r\n", QStringLiteral("v3  [ 05.03.2024 ]")},
        {"number without date", "[Version]\r\nNumber=4\r\n", QStringLiteral("v4  [ 02.01.2030 ]")},
        {"unreadable date", "[Version]\r\nNumber=4\r\nDate=yesterday\r\n", QStringLiteral("v-  []")},
        {"impossible date", "[Version]\r\nNumber=4\r\nDate=31.02.2024\r\n", QStringLiteral("v-  []")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the row before, so that a row without content really runs without
        // a file.
        QFile::remove(file);
        if (c.content) {
            ASSERT_TRUE(TestFiles::WriteUtf16(file, QString::fromLatin1(c.content)));
        }
        EXPECT_EQ(AboutConfigurationVersionText(Root(), today), c.text);
    }
}

TEST_F(AboutTest, WaitsUntilTheWindowIsClosed) {
    const TCore_System system(Root(), exePath);
    struct Case {
        const char *name;
        std::function<void(TGUI_AboutDlg *)> close;
    };
    const Case cases[] = {
        {"close button", [](TGUI_AboutDlg *f) { f->btnClose->click(); }},
        {"window close button", [](TGUI_AboutDlg *f) { f->SubWindow()->close(); }},
        {"Escape", [](TGUI_AboutDlg *f) { PressKey(f->btnClose, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TFlow_About about(env, system, engine.get());
        TGUI_AboutDlg *form = about.Form();
        // Set from inside the wait, as the window is no longer visible once WaitClosed has
        // returned.
        bool shown = false;
        {
            TUserAction user(
                [&] {
                    shown = form->SubWindow()->isVisible();
                    c.close(form);
                },
                [form] { form->CloseForm(); });
            // Show is not called before, so WaitClosed has to bring the window up itself.
            about.WaitClosed();
        }
        EXPECT_TRUE(shown);
        EXPECT_TRUE(about.Done());
        // Closing may leave the sub window hidden or remove it altogether; both count as closed.
        EXPECT_FALSE(form->SubWindow() && form->SubWindow()->isVisible());
        // Once closed, waiting again returns at once.
        about.WaitClosed();
    }
    // The forms left the form setup with their controllers.
    EXPECT_EQ(setup->FormCount(), 0);
}

// ---- Release history --------------------------------------------------------

class ReleaseHistoryTest : public StartupDialogsTest {
protected:
    // Declared before the timer factory, which is built with a reference to it: members are
    // created in this order and destroyed in reverse.
    TFakeClock clock;
    TFakeTimerFactory timers{clock};
    // Counts requests to the service, including those that end with an exception, as the wrapper
    // in Sources adds one before it calls the loader.
    int loads = 0;
    std::vector<QString> errors;

    static TReleaseTicketList ThreeTickets() {
        // The values are given by position: number, title, description, priority, status, type,
        // version and link key. The grid shows them in another order, with the version second and
        // the status before the priority.
        TReleaseTicket first{101, "Lap times of finals", "Finals now count\r\nevery lap.", "High", "Closed", "Bug",
                             "2.0.1", "5001"};
        TReleaseTicket second{102, "Report header", "Header shows the track.", "Low", "Open", "Feature", "2.0.1",
                              "5002"};
        // The link key holds a blank, an ampersand and a tag, which have to be encoded before they
        // may stand in an address or in a label with rich text.
        TReleaseTicket third{107, "Transponder import", "Imports Excel files.", "Normal", "Closed", "Feature", "2.0.2",
                             "7 & <b>"};
        return {first, second, third};
    }

    TReleaseHistorySources Sources(std::function<std::optional<TReleaseTicketList>()> load) {
        TReleaseHistorySources sources;
        // Keeps a pointer to the fixture for the counter, so the sources must not outlive the
        // test.
        sources.LoadReleaseHistory = [this, load = std::move(load)] {
            ++loads;
            return load();
        };
        sources.ServiceAddress = QStringLiteral("https://history.example/");
        // Colours are numbers with blue in the highest byte: 0xFFE9D9 reads as blue FF, green E9,
        // red D9.
        sources.RowColor1 = 0xFFFFFF;
        sources.RowColor2 = 0xFFE9D9;  // #D9E9FF
        // Collects the text instead of opening a message window, which would wait for a user.
        sources.ShowError = [this](TGUI_BaseFormDlg *, const QString &text) { errors.push_back(text); };
        return sources;
    }

    // The ticket count is the title of the group box around the grid, with a blank on either side.
    static QString Header(const TGUI_ReleaseHistoryDlg *form) { return form->pnlHeader1->title(); }
};

TEST_F(ReleaseHistoryTest, LoadsTheTicketsHalfASecondAfterShowing) {
    TFlow_ReleaseHistory history(env, Sources([] { return ThreeTickets(); }), timers);
    TGUI_ReleaseHistoryDlg *form = history.Form();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Release History"));
    EXPECT_EQ(form->HelpIndex(), 81);
    EXPECT_EQ(form->findChild<QPushButton *>(QStringLiteral("btnClose"))->text(), QStringLiteral("Close"));
    EXPECT_EQ(form->findChild<QGroupBox *>(QStringLiteral("pnlHeader2"))->title(), QStringLiteral("Description"));
    EXPECT_EQ(form->findChild<QGroupBox *>(QStringLiteral("pnlHeader3"))->title(), QStringLiteral("Ticket Link"));
    auto *grid = form->findChild<QTableView *>(QStringLiteral("cxHistoryTable"));
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel *model = grid->model();
    QStringList headers;
    for (int column = 0; column < model->columnCount(); ++column)
        headers << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"#", "Version", "Title", "Status", "Priority", "Type"}));

    history.Show();
    EXPECT_EQ(Header(form), QStringLiteral(" Tickets: 0 "));
    EXPECT_TRUE(CursorIsBusy());
    // isVisibleTo asks whether the panel would show together with the form, so the answer does not
    // depend on the form itself being on screen.
    EXPECT_FALSE(form->findChild<QWidget *>(QStringLiteral("pnlTicketLink"))->isVisibleTo(form));
    // One millisecond short of the half second nothing may load yet; the next one makes it 500 and
    // starts the request.
    ASSERT_TRUE(timers.RunFor(499));
    EXPECT_EQ(loads, 0);
    ASSERT_TRUE(timers.RunFor(1));
    EXPECT_EQ(loads, 1);

    // One row per ticket in the list's order.
    EXPECT_EQ(Header(form), QStringLiteral(" Tickets: 3 "));
    // Stops the test on a wrong count, because the checks below read rows 0 to 2.
    ASSERT_EQ(model->rowCount(), 3);
    const QStringList firstRow = {"101", "2.0.1", "Lap times of finals", "Closed", "High", "Bug"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(model->index(0, column).data().toString(), firstRow[column]) << column;
    EXPECT_EQ(model->index(0, 0).data().typeId(), QMetaType::Int);  // sorts as a number
    EXPECT_EQ(model->index(2, 0).data().toInt(), 107);
    // Alternate row colours, the first row being even.
    const QColor colours[] = {QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF), QColor(0xFF, 0xFF, 0xFF)};
    for (int row = 0; row < 3; ++row) {
        // Every cell is checked, as the model hands out its background cell by cell.
        for (int column = 0; column < 6; ++column)
            EXPECT_EQ(model->index(row, column).data(Qt::BackgroundRole).value<QBrush>().color(), colours[row]);
    }

    // The first row is chosen: its description and link show.
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
    // The service sends \r\n, while the text field gives every line break back as \n.
    EXPECT_EQ(form->findChild<QPlainTextEdit *>(QStringLiteral("mDescription"))->toPlainText(),
              QStringLiteral("Finals now count\nevery lap."));
    EXPECT_TRUE(form->pnlTicketLink->isVisibleTo(form));
    auto *link = form->findChild<QLabel *>(QStringLiteral("lLink"));
    // 5001 is the link key of the first ticket, not its number 101.
    EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"https://history.example/?seq=5001\"")))
        << link->text().toStdString();
    EXPECT_EQ(link->font().pointSize(), 8);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::red));

    // Waiting over: no busy cursor, the animation stands still.
    EXPECT_FALSE(CursorIsBusy());
    // A progress bar with a maximum of 0 is Qt's endless animation, so any other maximum means it
    // has stopped.
    EXPECT_NE(form->aProgress->maximum(), 0);
    EXPECT_TRUE(errors.empty());

    // Choosing another ticket shows its description and link; the link text
    // from the service cannot break out of the address.
    grid->setCurrentIndex(model->index(2, 3));
    // The cell chosen lies in column 3, so picking any cell of a row must be enough to switch the
    // ticket.
    EXPECT_EQ(form->mDescription->toPlainText(), QStringLiteral("Imports Excel files."));
    // Blank, ampersand and angle brackets become %20, %26, %3C and %3E, so "7 & <b>" stays a
    // single value of seq.
    EXPECT_EQ(history.TicketLink(history.Tickets().at(2)),
              QStringLiteral("https://history.example/?seq=7%20%26%20%3Cb%3E"));
    EXPECT_TRUE(link->text().contains(QStringLiteral("?seq=7%20%26%20%3Cb%3E\"")));
    EXPECT_FALSE(link->text().contains(QStringLiteral("<b>")));

    // Only the first tick loads.
    ASSERT_TRUE(timers.RunFor(5000));
    // The timer must not go on ticking: ten more half seconds pass without a second request.
    EXPECT_EQ(loads, 1);
}

TEST_F(ReleaseHistoryTest, WithoutAListTheErrorShowsAndTheGridStaysEmpty) {
    struct Case {
        const char *name;
        std::function<std::optional<TReleaseTicketList>()> load;
    };
    // A loader can fail in two ways, by returning no list or by throwing. Both must end in the
    // same message, and the text of the exception is not shown to the user.
    const Case cases[] = {
        {"offline", [] { return std::nullopt; }},
        {"service error",
         []() -> std::optional<TReleaseTicketList> {
             throw std::runtime_error("Could not load release history from webserver: 'history.example'");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Error list and counter belong to the fixture and would otherwise carry over from the row
        // before.
        errors.clear();
        loads = 0;
        // Declared before the loader that refers to it, because the form exists only once the
        // controller has been built from the sources. It is set before Show, and so before any
        // load can run.
        TGUI_ReleaseHistoryDlg *form = nullptr;
        bool busyDuringLoad = false;
        bool animatedDuringLoad = false;
        auto sources = Sources([&]() -> std::optional<TReleaseTicketList> {
            // Noted during the load, since cursor and animation are put back before RunFor
            // returns.
            busyDuringLoad = CursorIsBusy();
            animatedDuringLoad = form->aProgress->maximum() == 0;
            return c.load();
        });
        TFlow_ReleaseHistory history(env, sources, timers);
        form = history.Form();
        history.Show();
        ASSERT_TRUE(timers.RunFor(500));
        EXPECT_EQ(loads, 1);
        EXPECT_TRUE(busyDuringLoad);
        EXPECT_TRUE(animatedDuringLoad);
        // Exactly one message is wanted; the assertion also guards the access to errors[0] below.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], QStringLiteral("The release history could not be loaded. "
                                            "Please check the connection to the Internet."));
        EXPECT_EQ(form->cxHistoryModel->rowCount(), 0);
        EXPECT_EQ(Header(form), QStringLiteral(" Tickets: 0 "));
        EXPECT_FALSE(form->pnlTicketLink->isVisibleTo(form));
        // The cleanup must take place after an exception too, or the application would keep its
        // busy cursor.
        EXPECT_FALSE(CursorIsBusy());
        EXPECT_NE(form->aProgress->maximum(), 0);
    }
}

// An empty list is a valid answer of the service, unlike std::nullopt: the window looks the same
// as after a failure, but no message appears.
TEST_F(ReleaseHistoryTest, AnEmptyListIsNoError) {
    TFlow_ReleaseHistory history(env, Sources([] { return TReleaseTicketList(); }), timers);
    TGUI_ReleaseHistoryDlg *form = history.Form();
    history.Show();
    ASSERT_TRUE(timers.RunFor(500));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Header(form), QStringLiteral(" Tickets: 0 "));
    EXPECT_FALSE(form->pnlTicketLink->isVisibleTo(form));
    EXPECT_TRUE(form->mDescription->toPlainText().isEmpty());
}

TEST_F(ReleaseHistoryTest, ClosedBeforeLoadingItNeitherLoadsNorStaysBusy) {
    TFlow_ReleaseHistory history(env, Sources([] { return ThreeTickets(); }), timers);
    TGUI_ReleaseHistoryDlg *form = history.Form();
    {
        TUserAction user(
            [&] {
                // Waiting for the first tick already counts as busy. The fake clock has not moved,
                // so the load is still 500 ms away when the window is closed.
                EXPECT_TRUE(CursorIsBusy());
                form->btnClose->click();
            },
            [form] { form->CloseForm(); });
        history.WaitClosed();
    }
    EXPECT_TRUE(history.Done());
    EXPECT_FALSE(CursorIsBusy());
    // Goes well past the half second to show that closing has stopped the pending timer.
    ASSERT_TRUE(timers.RunFor(1000));
    EXPECT_EQ(loads, 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ReleaseHistoryTest, WaitsUntilClosedAfterLoading) {
    TFlow_ReleaseHistory history(env, Sources([] { return ThreeTickets(); }), timers);
    TGUI_ReleaseHistoryDlg *form = history.Form();
    {
        TUserAction user(
            [&] {
                // Advances the fake clock from inside the wait, so the load runs while the window
                // is open. Should this fail, the assertion leaves only this lambda, and the
                // watchdog then ends the wait.
                ASSERT_TRUE(timers.RunFor(500));
                EXPECT_EQ(form->cxHistoryModel->rowCount(), 3);
                // Sent to the grid rather than to a button: the key has to close the window from
                // there as well.
                PressKey(form->cxHistoryTable, Qt::Key_Escape);
            },
            [form] { form->CloseForm(); });
        history.WaitClosed();
    }
    EXPECT_TRUE(history.Done());
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(form->SubWindow()->isVisible());
}

// A service that does not answer keeps the window responsive: closing it
// stops the request, and nothing is shown afterwards.
TEST_F(ReleaseHistoryTest, ClosingWhileTheServiceIsSilentStopsTheRequest) {
    // Shared by the loader, the cancel function and the test, so it lives as long as the last of
    // them. It is atomic because one thread may wait on it while another sets it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    TReleaseHistorySources sources = Sources([cancelled]() -> std::optional<TReleaseTicketList> {
        QElapsedTimer waited;
        waited.start();
        // Acts as a service that stays silent. It gives up after HangGuardMs, so a cancel that
        // never comes leads to a failed check below and not to an endless loop.
        while (!*cancelled && waited.elapsed() < HangGuardMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A stopped request ends with the same exception as a failed one, yet it must not be
        // reported because the window has already been closed.
        throw std::runtime_error("Could not load release history from webserver: 'history.example'");
    });
    // Closing the window has to call this; without it the loader would go on until its own time
    // limit.
    sources.CancelLoad = [cancelled] { *cancelled = true; };
    TFlow_ReleaseHistory history(env, std::move(sources), timers);
    TGUI_ReleaseHistoryDlg *form = history.Form();
    {
        TUserAction user(
            [&] {
                // The close comes while the request is under way.
                QTimer::singleShot(20, form, [form] { form->CloseForm(); });
                // Starts the request with the fake clock, while the close above waits 20 ms of
                // real time. It can arrive only if events are still handled during the load.
                ASSERT_TRUE(timers.RunFor(500));
            },
            [form] { form->CloseForm(); });
        history.WaitClosed();
    }
    // Shows that the wait ended through the cancel function and not through the loader's time
    // limit.
    EXPECT_TRUE(cancelled->load());
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(history.Done());
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(CursorIsBusy());
}

// ---- The program's icon -----------------------------------------------------

// Every window of the program carries its icon, the product picture, not
// the toolkit's default (none).
TEST_F(StartupDialogsTest, WindowsCarryTheProgramsIcon) {
    // The application-wide icon must start out empty, or the checks below could pass without
    // UseProgramIcon having done anything.
    ASSERT_TRUE(QApplication::windowIcon().isNull());
    TApp_Application::UseProgramIcon();
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : ProgramIconSizes)
        EXPECT_TRUE(icon.availableSizes().contains(QSize(side, side))) << side;

    // The picture: white squares of the band at the top left, the dark blue
    // of the picture at the bottom left.
    const QImage picture = icon.pixmap(QSize(32, 32)).toImage();
    // Coordinates count from the top left, so (1, 30) lies near the lower left corner of the 32 by
    // 32 picture.
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white));
    const QColor bottom = picture.pixelColor(1, 30);
    EXPECT_GT(bottom.blue(), bottom.red());

    // A child window in the main window's area and a dialog on top of it.
    TFlow_About about(env, TCore_System(Root(), QCoreApplication::applicationFilePath()), nullptr);
    // No engine is passed, as the about window has to open without a database too.
    about.Show();
    TFlow_CloseConfirmation confirmation(env);
    // QIcon has no comparison operator. Equal cache keys mean that both share the same icon data,
    // so each window took over the application's icon and not merely a similar one.
    for (const QWidget *window : {static_cast<const QWidget *>(about.Form()->FormWindow()),
                                  static_cast<const QWidget *>(confirmation.Form())})
        EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey()) << window->objectName().toStdString();

    // The icon belongs to the application and would stay for the tests that follow, where the
    // check for an empty icon at the start would then fail.
    QApplication::setWindowIcon(QIcon());
}

} // namespace
