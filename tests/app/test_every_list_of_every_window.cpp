// Every table and tree of every window that the main window's menus open,
// over a stored event with its master data, loaded: a row clicked and then
// Ctrl+clicked out leaves no row current that nobody highlighted, and a
// Remove or Delete button that stays enabled then changes nothing in the
// database (its questions answered No, other windows it opens closed). The
// windows and the views are found by type, not by a list: every menu entry
// that opens a window (child window or modal dialog), every item view on it
// that shows a row, on every tab page the user can reach.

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
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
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

#include <memory>

namespace {

// Menu entries that end something rather than open a window: the program
// itself, the loaded event, and the rebuild of every report.
const QSet<QString> kNoWindow = {QStringLiteral("actClose"), QStringLiteral("actCloseRace"),
                                 QStringLiteral("actRebuildReports")};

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

        // Message boxes are answered No; a window that a button opens while
        // a window is walked is closed.
        QObject::connect(&boxes, &QTimer::timeout, [this] { AnswerBoxes(); });
        boxes.start(10);
        // A modal window that a menu entry opens is walked, then closed.
        QObject::connect(&modals, &QTimer::timeout, [this] { WalkModal(); });
        modals.start(10);
    }

    void TearDown() override {
        boxes.stop();
        modals.stop();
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

    void AnswerBoxes() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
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
        if (walking && modal != walkedModal)
            Close(modal);
    }

    static void Close(QWidget *window) {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }

    void WalkModal() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || walking || dynamic_cast<TGUI_MessageDlg *>(modal))
            return;
        // Qt's own dialogs (a file chooser) are closed unwalked.
        if (!qobject_cast<TGUI_BaseFormDlg *>(modal)) {
            Close(modal);
            return;
        }
        if (!walkedWindows.contains(modal)) {
            walkedWindows << modal;
            walkedModal = modal;
            Walk(modal, currentEntry + QStringLiteral(" (modal) ") + NameOf(modal));
            walkedModal = nullptr;
        }
        if (modal->isVisible())
            Close(modal);
    }

    // Walks every item view of the window that shows a row.
    void Walk(QWidget *window, const QString &where) {
        walking = true;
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
        if (!ShowTabsOf(view) || !view->isVisible() || view->selectionMode() == QAbstractItemView::NoSelection)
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
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            const QString name = button->objectName();
            if (!(name.contains(u"Remove", Qt::CaseInsensitive) || name.contains(u"Delete", Qt::CaseInsensitive)) ||
                name.contains(u"All", Qt::CaseInsensitive) || !button->isVisible() || !button->isEnabled())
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

    // Triggers every entry and walks the child windows it opens (the modal
    // ones are walked while they wait); then closes them.
    void WalkEveryEntry() {
        for (QAction *entry : Entries(window->menuBar()->actions())) {
            if (!entry->isEnabled())
                continue;
            currentEntry = entry->objectName();
            walkedWindows.clear();
            const QList<QMdiSubWindow *> before = window->MdiArea()->subWindowList();
            const QWidgetList topBefore = QApplication::topLevelWidgets();
            entry->trigger();
            QCoreApplication::processEvents();
            // Free-standing windows that stay open.
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *form = qobject_cast<TGUI_BaseFormDlg *>(top);
                if (!form || topBefore.contains(top) || !form->isVisible() || walkedWindows.contains(form))
                    continue;
                walkedWindows << form;
                QPointer<TGUI_BaseFormDlg> alive(form);
                Walk(form, currentEntry + u' ' + NameOf(form));
                if (alive && alive->isVisible())
                    alive->CloseForm();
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
        }
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    TGeneratedEventKeys keys;
    QStringList errors;
    std::unique_ptr<TMainDlg> window;
    QTimer boxes, modals;
    bool walking = false;
    QPointer<QWidget> walkedModal;
    QSet<QWidget *> walkedWindows;
    QString currentEntry;
    QStringList walked, pressed, faults;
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
