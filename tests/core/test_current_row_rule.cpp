// The current-row rule on the tables and trees of a form: no row stays
// current while it is not highlighted, whatever took the highlight away (a
// Ctrl+click, code, a refill, rows removed or filtered out), and the
// handlers of the current row hear it; clicks, arrow keys, Shift ranges and
// sorting keep working; views without selection, a cell being edited and
// the parts of other controls keep Qt's behaviour. The views are found on
// the form by type, as the rule finds them (the headers of the tables and
// trees are views too, parts of theirs).

#include "FormsFixture.h"
#include "GridClicks.h"
#include "core/BaseForm.h"
#include "core/CurrentRowRule.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Five rows of two columns: "row 0" .. "row 4" and a number that sorts them
// the other way round.
QStandardItemModel *TableModel(QObject *parent) {
    auto *model = new QStandardItemModel(0, 2, parent);
    for (int row = 0; row < 5; ++row) {
        auto *number = new QStandardItem;
        number->setData(10 - row, Qt::DisplayRole);
        model->appendRow({new QStandardItem(QStringLiteral("row %1").arg(row)), number});
    }
    return model;
}

// Two groups of three, one column.
QStandardItemModel *TreeModel(QObject *parent) {
    auto *model = new QStandardItemModel(parent);
    for (const char *group : {"A", "B"}) {
        auto *node = new QStandardItem(QString::fromLatin1(group));
        for (int child = 0; child < 3; ++child)
            node->appendRow(new QStandardItem(QStringLiteral("%1%2").arg(QLatin1String(group)).arg(child)));
        model->appendRow(node);
    }
    return model;
}

// A form with the kinds of view the dialogs use: tables and trees that
// select whole rows one at a time or many, a combo box (whose list is a view
// of its own), and a button beside them.
class TGUI_RowsDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_RowsDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_RowsDlg"));
        auto *layout = new QVBoxLayout(this);
        grdMany = AddTable("grdMany", QAbstractItemView::ExtendedSelection);
        grdOne = AddTable("grdOne", QAbstractItemView::SingleSelection);
        tvMany = AddTree("tvMany", QAbstractItemView::ExtendedSelection);
        tvOne = AddTree("tvOne", QAbstractItemView::SingleSelection);
        for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(grdMany), static_cast<QAbstractItemView *>(grdOne),
                                        static_cast<QAbstractItemView *>(tvMany), static_cast<QAbstractItemView *>(tvOne)})
            layout->addWidget(view);
        cbChoice = Named(new QComboBox(this), "cbChoice");
        cbChoice->addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
        layout->addWidget(cbChoice);
        btnAct = Named(new QPushButton(QStringLiteral("Act"), this), "btnAct");
        layout->addWidget(btnAct);
        resize(500, 900);
        FormCreate();
    }

    QTableView *grdMany, *grdOne;
    QTreeView *tvMany, *tvOne;
    QComboBox *cbChoice;
    QPushButton *btnAct;

private:
    QTableView *AddTable(const char *name, QAbstractItemView::SelectionMode mode) {
        auto *view = Named(new QTableView(this), name);
        view->setModel(TableModel(view));
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(mode);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        return view;
    }
    QTreeView *AddTree(const char *name, QAbstractItemView::SelectionMode mode) {
        auto *view = Named(new QTreeView(this), name);
        view->setModel(TreeModel(view));
        view->setSelectionMode(mode);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->expandAll();
        return view;
    }
};

// What the handlers of a view's current row heard: the row of each new
// current index as "<parent row>/<row>", "-" for none.
struct TCurrentHeard {
    QStringList rows;
    QMetaObject::Connection connection;
    explicit TCurrentHeard(QAbstractItemView *view) {
        connection = QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged,
                                      [this](const QModelIndex &current) { rows << Name(current); });
    }
    ~TCurrentHeard() { QObject::disconnect(connection); }
    static QString Name(const QModelIndex &index) {
        if (!index.isValid())
            return QStringLiteral("-");
        return QStringLiteral("%1/%2").arg(index.parent().row()).arg(index.row());
    }
};

void SendKey(QWidget *target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

// Lets the rule act: the input that moved the view has finished.
void Settle() {
    QCoreApplication::processEvents();
}

QString CurrentOf(const QAbstractItemView *view) {
    return TCurrentHeard::Name(view->currentIndex());
}

// Whether the current row is highlighted (or none is current).
bool CurrentIsHighlighted(const QAbstractItemView *view) {
    const QModelIndex current = view->currentIndex();
    return !current.isValid() || view->selectionModel()->rowIntersectsSelection(current.row(), current.parent());
}

class CurrentRowRuleTest : public TFormsFixture {
protected:
    void WriteLanguageFile() override { WriteTexts({{0x65, "OK"}}); }

    void SetUp() override {
        TFormsFixture::SetUp();
        form = std::make_unique<TGUI_RowsDlg>(env);
        form->ShowForm();
        Settle();
    }
    void TearDown() override { form.reset(); }

    // The views of the form that keep to the rule, found by type: every
    // table and tree, not the list of the combo box.
    QList<QAbstractItemView *> RuledViews() const {
        QList<QAbstractItemView *> views;
        for (QAbstractItemView *view : form->findChildren<QAbstractItemView *>()) {
            if (view != form->cbChoice->view() && !qobject_cast<QHeaderView *>(view))
                views << view;
        }
        return views;
    }

    // A row of the view to click: a table's row 2, a tree's second child of
    // its first group.
    static QModelIndex SomeRow(QAbstractItemView *view, int n = 0) {
        QAbstractItemModel *model = view->model();
        if (qobject_cast<QTreeView *>(view))
            return model->index(1 + n, 0, model->index(0, 0));
        return model->index(2 + n, 0);
    }

    std::unique_ptr<TGUI_RowsDlg> form;
};

// Every table and tree of the form keeps to the rule, also one added after
// the form was made; the list of a combo box is a part of its control.
TEST_F(CurrentRowRuleTest, EveryTableAndTreeOfAFormKeepsToTheRule) {
    auto *late = Named(new QTreeView(form.get()), "tvLate");
    late->setModel(TreeModel(late));
    form->layout()->addWidget(late);
    late->show();
    Settle();
    ASSERT_EQ(RuledViews().size(), 5);
    for (QAbstractItemView *view : RuledViews())
        EXPECT_TRUE(CurrentRowRule::IsInstalled(view)) << view->objectName().toStdString();
    EXPECT_FALSE(CurrentRowRule::IsInstalled(form->cbChoice->view()));

    // A tree of the main window, too, once it is polished.
    QMainWindow main;
    auto *tree = new QTreeView(&main);
    main.setCentralWidget(tree);
    main.show();
    Settle();
    EXPECT_TRUE(CurrentRowRule::IsInstalled(tree));
}

// A Ctrl+click that takes the current row out of the highlight leaves no row
// current, and the handlers of the current row hear it: by a click and a
// Ctrl+click, and by a Ctrl+click in and out, in every view of the form.
TEST_F(CurrentRowRuleTest, ACtrlClickOutLeavesNoRowCurrent) {
    for (QAbstractItemView *view : RuledViews()) {
        SCOPED_TRACE(view->objectName().toStdString());
        for (const Qt::KeyboardModifiers firstClick : {Qt::KeyboardModifiers(Qt::NoModifier),
                                                       Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            SCOPED_TRACE(firstClick == Qt::NoModifier ? "click, Ctrl+click out" : "Ctrl+click in and out");
            view->clearSelection();
            Settle();
            const QModelIndex row = SomeRow(view);
            ClickCell(view, row, firstClick);
            Settle();
            ASSERT_EQ(CurrentOf(view), TCurrentHeard::Name(row));
            TCurrentHeard heard(view);
            ClickCell(view, row, Qt::ControlModifier);
            Settle();
            EXPECT_TRUE(view->selectionModel()->selectedIndexes().isEmpty());
            EXPECT_EQ(CurrentOf(view), QStringLiteral("-"));
            EXPECT_EQ(heard.rows.value(heard.rows.size() - 1), QStringLiteral("-"));
        }
    }
}

// What the user does next already meets no current row, also before the
// event loop took its turn: a button's handler reads none.
TEST_F(CurrentRowRuleTest, TheNextInputMeetsNoCurrentRow) {
    QTableView *grid = form->grdMany;
    QString seen = QStringLiteral("not pressed");
    QObject::connect(form->btnAct, &QPushButton::clicked, [&] { seen = CurrentOf(grid); });
    ClickRow(grid, 1);
    ClickRow(grid, 1, -1, Qt::ControlModifier);
    const QPoint at = form->btnAct->rect().center();
    GridClicks::SendMouse(form->btnAct, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
    GridClicks::SendMouse(form->btnAct, QEvent::MouseButtonRelease, at, Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(seen, QStringLiteral("-"));
}

// Clicks, arrow keys, Shift ranges and sorting keep the current row
// highlighted, and the rule leaves it where they put it.
TEST_F(CurrentRowRuleTest, ClicksKeysRangesAndSortingKeepTheCurrentRow) {
    QTableView *grid = form->grdMany;
    struct Step {
        const char *what;
        std::function<void()> act;
        const char *current;
        QList<int> highlighted;
    } steps[] = {
        {"click", [&] { ClickRow(grid, 1); }, "-1/1", {1}},
        {"Down", [&] { SendKey(grid, Qt::Key_Down); }, "-1/2", {2}},
        {"Shift+Down", [&] { SendKey(grid, Qt::Key_Down, Qt::ShiftModifier); }, "-1/3", {2, 3}},
        {"Shift+click", [&] { ClickRow(grid, 0, -1, Qt::ShiftModifier); }, "-1/0", {0, 1, 2}},
        {"Ctrl+click another in", [&] { ClickRow(grid, 4, -1, Qt::ControlModifier); }, "-1/4", {0, 1, 2, 4}},
        {"Up", [&] { SendKey(grid, Qt::Key_Up); }, "-1/3", {3}},
        // Row 3 ("row 3", number 7) is the second row by number.
        {"sort by number", [&] { grid->sortByColumn(1, Qt::AscendingOrder); }, "-1/1", {1}},
        {"double click", [&] {
             ClickRow(grid, 2);
             const QPoint at = grid->visualRect(grid->model()->index(2, 0)).center();
             GridClicks::SendMouse(grid->viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::NoModifier);
         }, "-1/2", {2}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        Settle();
        EXPECT_EQ(CurrentOf(grid), QString::fromLatin1(step.current));
        EXPECT_EQ(SelectedRowsOf(grid), step.highlighted);
    }

    // In a tree, the arrows walk through the groups and their children.
    QTreeView *tree = form->tvOne;
    ClickCell(tree, tree->model()->index(0, 0));
    const char *const walk[] = {"0/0", "0/1", "0/2", "-1/1", "1/0"};
    for (const char *expected : walk) {
        SendKey(tree, Qt::Key_Down);
        Settle();
        EXPECT_EQ(CurrentOf(tree), QString::fromLatin1(expected));
        EXPECT_TRUE(CurrentIsHighlighted(tree));
    }
}

// The focus reaching a view without a current row, by the keyboard or when
// a menu or another window gives it back, makes no unhighlighted row
// current, not even for a moment: the handlers of the current row hear the
// first highlighted row, or nothing at all. The arrow keys then start from
// there, or from the top. A view without selection keeps Qt's behaviour.
TEST_F(CurrentRowRuleTest, TheFocusMakesNoUnhighlightedRowCurrent) {
    const struct {
        const char *what;
        bool highlightSecondRow;
        Qt::FocusReason reason;
        const char *heardOnFocus; // "" for nothing heard
    } cases[] = {
        {"nothing highlighted, Tab", false, Qt::TabFocusReason, ""},
        {"nothing highlighted, back from a menu", false, Qt::PopupFocusReason, ""},
        {"nothing highlighted, window activated", false, Qt::ActiveWindowFocusReason, ""},
        {"a row highlighted, Tab", true, Qt::TabFocusReason, "row"},
        {"a row highlighted, Backtab", true, Qt::BacktabFocusReason, "row"},
    };
    for (QAbstractItemView *view : RuledViews()) {
        SCOPED_TRACE(view->objectName().toStdString());
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            view->clearSelection();
            view->selectionModel()->clearCurrentIndex();
            Settle();
            ASSERT_EQ(CurrentOf(view), QStringLiteral("-"));
            // Highlighted by code, as the dialogs restore a highlight: not
            // the row at the top, and not current.
            const QModelIndex row = SomeRow(view, 1);
            if (c.highlightSecondRow)
                view->selectionModel()->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            Settle();
            TCurrentHeard heard(view);
            QFocusEvent focus(QEvent::FocusIn, c.reason);
            QApplication::sendEvent(view, &focus);
            const std::string expected = *c.heardOnFocus ? TCurrentHeard::Name(row).toStdString() : "";
            EXPECT_EQ(heard.rows.join(u' ').toStdString(), expected) << "heard at once";
            Settle();
            EXPECT_EQ(heard.rows.join(u' ').toStdString(), expected) << "heard once the loop turned";
            EXPECT_TRUE(CurrentIsHighlighted(view));
            // The keyboard goes on from there.
            SendKey(view, Qt::Key_Down);
            Settle();
            EXPECT_NE(CurrentOf(view), QStringLiteral("-"));
            EXPECT_TRUE(CurrentIsHighlighted(view));
        }
    }

    // The focus reaching the view while the rule clears its current row (a
    // handler of "nothing" disables the control that had the focus) makes
    // no row current either.
    for (QAbstractItemView *view : RuledViews()) {
        SCOPED_TRACE(view->objectName().toStdString());
        view->clearSelection();
        // The rows shown anew: the view forgets that the keyboard put a row
        // current before, as it does after a refill.
        view->reset();
        if (auto *tree = qobject_cast<QTreeView *>(view))
            tree->expandAll();
        Settle();
        const QModelIndex row = SomeRow(view);
        ClickCell(view, row);
        Settle();
        ASSERT_EQ(CurrentOf(view), TCurrentHeard::Name(row));
        const auto connection = QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged,
                                                 [view](const QModelIndex &current) {
                                                     if (current.isValid())
                                                         return;
                                                     QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
                                                     QApplication::sendEvent(view, &focus);
                                                 });
        ClickCell(view, row, Qt::ControlModifier);
        Settle();
        QObject::disconnect(connection);
        EXPECT_EQ(CurrentOf(view), QStringLiteral("-"));
    }

    // Without selection the focus puts the keyboard's cell at the top, as
    // Qt does.
    auto *grid = Named(new QTableView(form.get()), "grdNoSelection");
    grid->setModel(TableModel(grid));
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    form->layout()->addWidget(grid);
    grid->show();
    Settle();
    ASSERT_EQ(CurrentOf(grid), QStringLiteral("-"));
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(grid, &focus);
    Settle();
    EXPECT_EQ(CurrentOf(grid), QStringLiteral("-1/0"));
}

// Whatever else takes the highlight from the current row leaves no row
// current, and its handlers hear it: code that clears the selection or sets
// the current row without highlighting it, a refill (heard before the rows
// go), the current row removed or filtered out. A row removed elsewhere
// keeps the current row.
TEST_F(CurrentRowRuleTest, CodeRefillsRemovalsAndFiltersLeaveNoUnhighlightedRowCurrent) {
    QTableView *grid = form->grdMany;
    auto *source = qobject_cast<QStandardItemModel *>(grid->model());
    ASSERT_NE(source, nullptr);
    auto *proxy = new QSortFilterProxyModel(grid);
    proxy->setSourceModel(source);
    grid->setModel(proxy);
    Settle();

    struct Case {
        const char *what;
        std::function<void()> act;
        const char *current;
    } cases[] = {
        {"selection cleared by code", [&] { grid->clearSelection(); }, "-"},
        {"current row set without highlight",
         [&] {
             grid->clearSelection();
             Settle();
             grid->selectionModel()->setCurrentIndex(proxy->index(3, 0), QItemSelectionModel::NoUpdate);
         },
         "-"},
        {"refill", [&] { proxy->setSourceModel(TableModel(grid)); }, "-"},
        {"current row removed, no neighbour highlighted", [&] { proxy->removeRow(2); }, "-"},
        {"another row removed", [&] { proxy->removeRow(4); }, "-1/2"},
        {"current row filtered out", [&] { proxy->setFilterFixedString(QStringLiteral("row 1")); }, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proxy->setFilterFixedString(QString());
        if (proxy->rowCount() < 5)
            proxy->setSourceModel(TableModel(grid));
        Settle();
        ClickRow(grid, 2);
        Settle();
        ASSERT_EQ(CurrentOf(grid), QStringLiteral("-1/2"));
        TCurrentHeard heard(grid);
        c.act();
        Settle();
        EXPECT_EQ(CurrentOf(grid), QString::fromLatin1(c.current));
        if (QString::fromLatin1(c.current) == u"-")
            EXPECT_EQ(heard.rows.value(heard.rows.size() - 1), QStringLiteral("-"));
        else
            EXPECT_TRUE(heard.rows.isEmpty()) << heard.rows.join(' ').toStdString();
    }

    // A refill is heard while the rows are still there, where Qt would say
    // nothing.
    proxy->setFilterFixedString(QString());
    Settle();
    ClickRow(grid, 1);
    Settle();
    QStringList heardBeforeTheRowsWent;
    const auto connection = QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged,
                                             [&](const QModelIndex &current, const QModelIndex &previous) {
                                                 heardBeforeTheRowsWent << TCurrentHeard::Name(current)
                                                                        << previous.data().toString();
                                             });
    source = TableModel(grid);
    proxy->setSourceModel(source);
    QObject::disconnect(connection);
    EXPECT_EQ(heardBeforeTheRowsWent, (QStringList{"-", "row 1"}));
}

// A handler that hears "nothing" and clears the selection again, or
// highlights a row without making it current, ends the matter: the rule
// does not go round.
TEST_F(CurrentRowRuleTest, HandlersOfNothingDoNotSetTheRuleGoingRound) {
    QTableView *grid = form->grdMany;
    ClickRow(grid, 3);
    Settle();
    int nothing = 0;
    QStringList heard;
    const auto connection = QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged,
                                             [&](const QModelIndex &current, const QModelIndex &previous) {
                                                 heard << TCurrentHeard::Name(previous) + u'>' +
                                                              TCurrentHeard::Name(current);
                                                 if (current.isValid())
                                                     return;
                                                 ++nothing;
                                                 grid->clearSelection();
                                                 grid->selectionModel()->select(
                                                     grid->model()->index(0, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
                                             });
    ClickRow(grid, 3, -1, Qt::ControlModifier);
    for (int turn = 0; turn < 5; ++turn)
        Settle();
    QObject::disconnect(connection);
    EXPECT_EQ(nothing, 1) << heard.join(' ').toStdString();
    EXPECT_EQ(CurrentOf(grid), QStringLiteral("-"));
    EXPECT_EQ(SelectedRowsOf(grid), QList<int>{0});
}

// A view without selection keeps its current cell; so does a cell being
// edited, until the editor is closed; the list of a combo box keeps Qt's
// behaviour.
TEST_F(CurrentRowRuleTest, ViewsWithoutSelectionEditedCellsAndComboListsKeepTheirCurrentCell) {
    QTableView *grid = form->grdOne;
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setCurrentIndex(grid->model()->index(3, 1));
    Settle();
    EXPECT_EQ(CurrentOf(grid), QStringLiteral("-1/3"));

    QTableView *cells = form->grdMany;
    cells->setSelectionBehavior(QAbstractItemView::SelectItems);
    cells->setEditTriggers(QAbstractItemView::AllEditTriggers);
    const QModelIndex cell = cells->model()->index(1, 1);
    ClickCell(cells, cell);
    Settle();
    cells->edit(cell);
    cells->clearSelection();
    Settle();
    EXPECT_EQ(CurrentOf(cells), QStringLiteral("-1/1")) << "the cell being edited stays current";

    QAbstractItemView *list = form->cbChoice->view();
    list->selectionModel()->setCurrentIndex(list->model()->index(2, 0), QItemSelectionModel::NoUpdate);
    Settle();
    EXPECT_EQ(list->currentIndex().row(), 2);
}

} // namespace
