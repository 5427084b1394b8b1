// Every table and tree of every window that the main window's menus open,
// over a stored event with its master data, loaded: a row clicked and then
// Ctrl+clicked out leaves no row current that nobody highlighted, and a
// Remove, Delete or Save button that stays enabled then changes nothing in
// the database (its questions answered No, other windows it opens closed).
// The windows and the views are found by type, not by a list: every menu
// entry that opens a window (a child window, a modal dialog, or a tool that
// waits in a loop of its own), every item view on it that shows a row, on
// every tab page the user can reach.
//
// A window the walk did not expect is closed by a timer that keeps running
// in every nested loop; an entry that does not end within the hang guard
// fails the test naming the entry, and a watchdog ends the run naming it
// should the entry never return.

#include "app/App.h"
#include "app/Core.h"
#include "app/MainWindow.h"
#include "core/BaseForm.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/race/LoadRace.h"
#include "model/MasterData.h"

#include "GeneratedEvent.h"
#include "HangGuard.h"
#include "ProgramFolder.h"
#include "QueryRows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Menu entries that end something rather than open a window: the program
// itself, the loaded event, and the rebuild of every report.
const QSet<QString> kNoWindow = {QStringLiteral("dxBbClose"), QStringLiteral("dxBbCloseRace"),
                                 QStringLiteral("dxBbRebuildReports")};

// Ends the run, naming what it waited for, when the main thread does not
// come back within the limit: an entry whose window nobody can close would
// otherwise hold the test run for ever.
class TWatchdog {
public:
    explicit TWatchdog(int limitMs) : m_limit(limitMs), m_thread([this] { Run(); }) {}
    ~TWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // What the main thread starts now; empty when it waits for nothing.
    void Begin(const std::string &what) {
        std::lock_guard lock(m_mutex);
        m_what = what;
        m_since = std::chrono::steady_clock::now();
    }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait_for(lock, std::chrono::milliseconds(200));
            if (m_stop || m_what.empty())
                continue;
            if (std::chrono::steady_clock::now() - m_since > std::chrono::milliseconds(m_limit)) {
                std::fprintf(stderr, "\nHANG: %s did not end within %d ms\n", m_what.c_str(), m_limit);
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    const int m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::string m_what;
    std::chrono::steady_clock::time_point m_since;
    std::thread m_thread;
};

// Whether the view is part of another control (a combo box's list, a date
// editor's calendar, a grid's header).
bool IsPartOfControl(const QAbstractItemView *view) {
    if (qobject_cast<const QHeaderView *>(view))
        return true;
    for (const QWidget *w = view->parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            qobject_cast<const QCalendarWidget *>(w) || qobject_cast<const QAbstractItemView *>(w))
            return true;
    }
    return false;
}

// Shows the tab pages the view lies on, as the user clicks their tabs;
// false when a tab is off.
bool ShowTabsOf(QWidget *view) {
    QList<QPair<QTabWidget *, int>> tabs;
    for (QWidget *w = view; w && w->parentWidget(); w = w->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
        auto *tabWidget = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
        if (!tabWidget)
            continue;
        const int index = tabWidget->indexOf(w);
        if (index < 0 || !tabWidget->isTabEnabled(index) || !tabWidget->isTabVisible(index))
            return false;
        tabs.prepend({tabWidget, index});
    }
    for (const auto &[tabWidget, index] : tabs)
        tabWidget->setCurrentIndex(index);
    QCoreApplication::processEvents();
    return true;
}

// The first shown column of a table; 0 otherwise.
int FirstShownColumn(const QAbstractItemView *view) {
    if (const auto *table = qobject_cast<const QTableView *>(view)) {
        const QHeaderView *header = table->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                return header->logicalIndex(visual);
        }
    }
    return 0;
}

// A left click on the cell, as the user makes it; false when the cell is
// not shown.
bool Click(QAbstractItemView *view, const QModelIndex &index, Qt::KeyboardModifiers modifiers) {
    view->scrollTo(index);
    const QRect cell = view->visualRect(index).intersected(view->viewport()->rect());
    if (!cell.isValid() || view->indexAt(cell.center()) != index)
        return false;
    const QPoint at = cell.center();
    QWidget *viewport = view->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    QApplication::sendEvent(viewport, &release);
    // The input is done: the event loop takes its turn, as between two
    // clicks of the user.
    QCoreApplication::processEvents();
    return true;
}

QString NameOf(const QObject *object) {
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
}

class EveryListOfEveryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
        {
            TNexus_ServerEngine engine(folder.Path());
            engine.Open(true);
            keys = StoreGeneratedEvent(engine);
            engine.Close(true);
        }
        TMainDlg_Options options;
        options.ProgramFolder = folder.Path();
        options.ExecutablePath = QCoreApplication::applicationFilePath();
        options.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        options.ShowError = [this](const QString &text) { errors << text; };
        options.AskCloseConfirmation = [](QWidget *) { return 2; };
        options.ShowHelpIndex = [](int) {};
        options.ShowFormHelp = [](TGUI_BaseFormDlg &, int) {};
        options.Restart = [] {};
        window = std::make_unique<TMainDlg>(options);
        ASSERT_TRUE(window->FormCreate()) << errors.join('\n').toStdString();
        window->resize(1400, 1000);
        window->show();
        window->activateWindow();
        const TCore_MasterData *masterData = window->Core()->MasterData();
        ASSERT_TRUE(PumpUntil([masterData] { return !masterData->PersonsPending(); }));

        // Message boxes are answered No, menus closed, and a window that
        // opens while a window is walked is closed: in every nested loop.
        QObject::connect(&boxes, &QTimer::timeout, [this] { AnswerBoxes(); });
        boxes.start(10);
        // A window that an entry opens and waits for (a modal dialog, a
        // tool with a loop of its own) is walked, then closed.
        QObject::connect(&windows, &QTimer::timeout, [this] { WalkWaitingWindow(); });
        windows.start(10);
    }

    void TearDown() override {
        boxes.stop();
        windows.stop();
        if (window)
            window->App()->FreeControllers();
        window.reset();
    }

    // ---- the database

    // Every row of every table of the master data and of the event, but the
    // message log.
    QStringList Rows() {
        QStringList rows;
        TNexus_ServerEngine &engine = *window->Core()->Engine();
        for (const auto &database : QueryRows(engine, QStringLiteral("PRAGMA database_list"))) {
            const QString schema = database.at(1);
            const QString quoted = QStringLiteral("\"%1\"").arg(schema);
            for (const auto &table :
                 QueryRows(engine, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'table' ORDER BY name")
                                       .arg(quoted))) {
                const QString name = table.at(0);
                if (name == u"message" || name.startsWith(u"sqlite_"))
                    continue;
                for (const auto &row : QueryRows(engine, QStringLiteral("SELECT * FROM %1.\"%2\"").arg(quoted, name))) {
                    QStringList cells;
                    for (const QString &cell : row)
                        cells << cell;
                    rows << schema + u'.' + name + u':' + cells.join(u'|');
                }
            }
        }
        rows.sort();
        return rows;
    }

    // ---- the windows

    // Closes the window as the user does: a form of the program by its
    // close button (its controller hears it), Qt's own dialogs by Cancel.
    static void Close(QWidget *window) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(window); sub && sub->widget())
            window = sub->widget();
        if (auto *form = qobject_cast<TGUI_BaseFormDlg *>(window))
            form->CloseForm();
        else if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }

    // The windows of the program that an entry opened and that are still
    // shown: modal ones first, then free-standing ones, then child windows
    // of the main window.
    QList<QWidget *> NewWindows() const {
        QList<QWidget *> found;
        if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
            found << modal;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top != window.get() && top->isVisible() && !topBefore.contains(top) && !found.contains(top) &&
                !qobject_cast<QMenu *>(top) && top->windowType() != Qt::ToolTip)
                found << top;
        }
        for (QMdiSubWindow *sub : window->MdiArea()->subWindowList()) {
            if (sub->isVisible() && !subsBefore.contains(sub))
                found << sub;
        }
        return found;
    }

    void AnswerBoxes() {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            if (auto *box = dynamic_cast<TGUI_MessageDlg *>(modal)) {
                const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
                for (const int refusal : {int(mrNo), int(mrCancel), int(mrAbort), int(mrOk)}) {
                    for (QPushButton *button : buttons) {
                        if (button->property("resultCode").toInt() == refusal) {
                            button->click();
                            return;
                        }
                    }
                }
                if (!buttons.isEmpty())
                    buttons.first()->click();
                return;
            }
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                box->reject();
                return;
            }
        }
        // A window that opens while another is walked is closed unwalked.
        if (walking) {
            for (QWidget *other : NewWindows()) {
                if (!openAtWalk.contains(other) && !dynamic_cast<TGUI_MessageDlg *>(other)) {
                    Close(other);
                    return;
                }
            }
        }
        // An entry that does not end: its windows are closed, once the
        // guard is reached, and the entry is named.
        if (!currentEntry.isEmpty() && entryClock.isValid() && entryClock.elapsed() > HangGuardMs) {
            if (!overdue.contains(currentEntry)) {
                overdue << currentEntry;
                faults << QStringLiteral("%1 did not end within %2 ms").arg(currentEntry).arg(HangGuardMs);
            }
            for (QWidget *other : NewWindows())
                Close(other);
        }
    }

    // Walks a window that the entry opened, also while the entry still
    // waits for it in a loop of its own, then closes it.
    void WalkWaitingWindow() {
        if (walking || currentEntry.isEmpty())
            return;
        for (QWidget *top : NewWindows()) {
            if (dynamic_cast<TGUI_MessageDlg *>(top) || qobject_cast<QMessageBox *>(top))
                return;
            if (walkedWindows.contains(top))
                continue;
            walkedWindows << top;
            // Qt's own dialogs (a file chooser) are closed unwalked.
            auto *sub = qobject_cast<QMdiSubWindow *>(top);
            if (qobject_cast<TGUI_BaseFormDlg *>(sub ? sub->widget() : top)) {
                QPointer<QWidget> alive(top);
                if (sub) {
                    sub->showMaximized();
                    QCoreApplication::processEvents();
                }
                Walk(top, currentEntry + QStringLiteral(" (open) ") + NameOf(top));
                if (!alive)
                    return;
            }
            if (top->isVisible())
                Close(top);
            return;
        }
    }

    // Walks every item view of the window that shows a row.
    void Walk(QWidget *window, const QString &where) {
        walking = true;
        openAtWalk.clear();
        for (QWidget *open : NewWindows())
            openAtWalk << open;
        openAtWalk << window;
        QPointer<QWidget> windowAlive(window);
        QList<QPointer<QAbstractItemView>> views;
        for (QAbstractItemView *view : window->findChildren<QAbstractItemView *>())
            views << view;
        for (const QPointer<QAbstractItemView> &view : views) {
            if (!windowAlive)
                break;  // the window went
            if (!view || IsPartOfControl(view) || !view->model() || !view->selectionModel())
                continue;
            if (view->model()->rowCount(view->rootIndex()) == 0)
                continue;
            WalkView(window, view, where + u'/' + NameOf(view));
        }
        walking = false;
    }

    void WalkView(QWidget *window, QAbstractItemView *view, const QString &where) {
        if (!ShowTabsOf(view) || !view->isVisible() || !view->isEnabled() ||
            view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        const QModelIndex row = view->model()->index(0, FirstShownColumn(view), view->rootIndex());
        if (!Click(view, row, Qt::NoModifier) || !view->selectionModel()->rowIntersectsSelection(0, view->rootIndex()))
            return;  // a row the view does not highlight
        if (!Click(view, view->model()->index(0, FirstShownColumn(view), view->rootIndex()), Qt::ControlModifier))
            return;
        if (view->selectionModel()->rowIntersectsSelection(0, view->rootIndex()))
            return;  // the view keeps the row highlighted
        walked << where;
        const QModelIndex current = view->currentIndex();
        if (current.isValid() && !view->selectionModel()->rowIntersectsSelection(current.row(), current.parent())) {
            faults << QStringLiteral("%1: row %2 (%3) stays current, not highlighted")
                          .arg(where)
                          .arg(current.row())
                          .arg(current.data().toString());
        }

        // What is still on beside the list acts on no row: tried while no
        // list of the window highlights a row (a row highlighted elsewhere
        // is one an action may take).
        for (QAbstractItemView *other : window->findChildren<QAbstractItemView *>()) {
            if (!IsPartOfControl(other) && other->selectionModel() && other->selectionModel()->hasSelection())
                return;
        }
        QList<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            buttons << button;
        for (const QPointer<QAbstractButton> &button : buttons) {
            if (!button)
                continue;  // gone with what a button before it closed
            const QString name = button->objectName();
            const bool actsOnRows = name.contains(u"Remove", Qt::CaseInsensitive) ||
                                    name.contains(u"Delete", Qt::CaseInsensitive) ||
                                    name.contains(u"Save", Qt::CaseInsensitive);
            if (!actsOnRows || name.contains(u"All", Qt::CaseInsensitive) || !button->isVisible() ||
                !button->isEnabled())
                continue;
            const QStringList before = Rows();
            button->click();
            QCoreApplication::processEvents();
            const QStringList after = Rows();
            if (after != before) {
                QStringList gone, come;
                for (const QString &r : before)
                    if (!after.contains(r))
                        gone << r;
                for (const QString &r : after)
                    if (!before.contains(r))
                        come << r;
                faults << QStringLiteral("%1: %2 with no row highlighted changed the database: gone %3; new %4")
                              .arg(where, name, gone.mid(0, 3).join(u"; "), come.mid(0, 3).join(u"; "));
            }
            pressed << where + u' ' + name;
        }
    }

    // Every entry of the menu and its submenus that may open a window.
    QList<QAction *> Entries(const QList<QAction *> &actions) {
        QList<QAction *> entries;
        for (QAction *action : actions) {
            if (action->menu()) {
                entries << Entries(action->menu()->actions());
                continue;
            }
            if (action->isSeparator() || !action->isVisible() || action->isCheckable() ||
                kNoWindow.contains(action->objectName()))
                continue;
            entries << action;
        }
        return entries;
    }

    // Triggers every entry and walks the windows it opens (those it waits
    // for while it waits); then closes them. An entry that opens nothing is
    // passed by.
    void WalkEveryEntry() {
        for (QAction *entry : Entries(window->menuBar()->actions())) {
            if (!entry->isEnabled())
                continue;
            walkedWindows.clear();
            const QList<QMdiSubWindow *> before = window->MdiArea()->subWindowList();
            subsBefore.clear();
            for (QMdiSubWindow *sub : before)
                subsBefore << sub;
            topBefore.clear();
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (top->isVisible())
                    topBefore << top;
            }
            currentEntry = entry->objectName();
            watchdog.Begin(currentEntry.toStdString());
            entryClock.start();
            entry->trigger();
            QCoreApplication::processEvents();
            // Free-standing windows that stay open.
            for (QWidget *top : NewWindows()) {
                if (qobject_cast<QMdiSubWindow *>(top))
                    continue;
                if (walkedWindows.contains(top))
                    continue;
                walkedWindows << top;
                QPointer<QWidget> alive(top);
                if (qobject_cast<TGUI_BaseFormDlg *>(top))
                    Walk(top, currentEntry + u' ' + NameOf(top));
                if (alive && alive->isVisible())
                    Close(alive);
                QCoreApplication::processEvents();
            }
            for (QMdiSubWindow *sub : window->MdiArea()->subWindowList()) {
                if (before.contains(sub) || walkedWindows.contains(sub))
                    continue;
                walkedWindows << sub;
                QPointer<QMdiSubWindow> alive(sub);
                sub->showMaximized();
                QCoreApplication::processEvents();
                Walk(sub, currentEntry + u' ' + NameOf(sub->widget() ? static_cast<QObject *>(sub->widget()) : sub));
                if (!alive)
                    continue;
                if (auto *form = qobject_cast<TGUI_BaseFormDlg *>(sub->widget()))
                    form->CloseForm();
                else
                    sub->close();
                QCoreApplication::processEvents();
            }
            if (entryClock.elapsed() > HangGuardMs && !overdue.contains(currentEntry))
                faults << QStringLiteral("%1 took longer than %2 ms").arg(currentEntry).arg(HangGuardMs);
            currentEntry.clear();
            watchdog.Begin({});
            entryClock.invalidate();
        }
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    TGeneratedEventKeys keys;
    QStringList errors;
    std::unique_ptr<TMainDlg> window;
    QTimer boxes, windows;
    bool walking = false;
    QSet<QWidget *> walkedWindows;
    QSet<QWidget *> topBefore;
    QSet<QMdiSubWindow *> subsBefore;
    QSet<QWidget *> openAtWalk;
    QString currentEntry;
    QElapsedTimer entryClock;
    QStringList overdue;
    QStringList walked, pressed, faults;
    // Twice the guard: the entry's own guard fails the test first.
    TWatchdog watchdog{4 * HangGuardMs};
};

TEST_F(EveryListOfEveryWindowTest, NoRowNobodyHighlightedIsCurrentOrActedOn) {
    // Without an event, then with the stored event loaded.
    WalkEveryEntry();
    window->Action(QStringLiteral("actOpenRace"))->trigger();
    QCoreApplication::processEvents();
    auto *loader = dynamic_cast<TFlow_LoadRace *>(window->App()->FindDialog(typeid(TFlow_LoadRace)));
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(loader->LoadEventByKey(keys.event));
    QCoreApplication::processEvents();
    WalkEveryEntry();

    // The walk reached the lists of the program (the administration
    // dialogs' grids, the event's windows, their trees): a check that the
    // walk found windows at all, not a count of them.
    EXPECT_GE(walked.size(), 10) << walked.join('\n').toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nwalked:\n"
                                  << walked.join('\n').toStdString() << "\n\npressed:\n"
                                  << pressed.join('\n').toStdString();
}

} // namespace
