#pragma once
// Drives the rows of a grid (a table or a tree view) as the mouse and the
// keys do. A click is a left press and release on the cell in the view's
// viewport: Qt makes the row under the mouse current first and selects it
// after the handlers of the current row have run, so whatever such a
// handler does (a question it asks, a row it puts back) meets the selection
// that follows, as it does for the user. (An arrow key, PressKey of
// KeyPresses.h on the view, selects the row it reaches as it makes it
// current.)

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace GridClicks {

// The two ways a row ends up current without being highlighted: clicked,
// then Ctrl+clicked out; or Ctrl+clicked in and out. in: the modifiers of
// the click that takes the row in.
struct TCtrlClickOutWay {
    const char *what;
    Qt::KeyboardModifiers in;
};
inline const TCtrlClickOutWay kCtrlClickOutWays[] = {{"click, then Ctrl+click out", Qt::NoModifier},
                                                     {"Ctrl+click in and out", Qt::ControlModifier}};

// The first column the view shows (a table's hidden columns are skipped).
inline int FirstShownColumn(const QAbstractItemView *view) {
    if (const auto *table = qobject_cast<const QTableView *>(view)) {
        const QHeaderView *header = table->horizontalHeader();
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (!header->isSectionHidden(logical))
                return logical;
        }
    }
    return 0;
}

inline void SendMouse(QWidget *viewport, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(viewport, &event);
}

} // namespace GridClicks

// A click with the left button on the cell, as the user makes it.
inline void ClickCell(QAbstractItemView *view, const QModelIndex &index,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(index.isValid());
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    ASSERT_TRUE(cell.isValid() && view->viewport()->rect().intersects(cell)) << "the cell is not shown";
    const QPoint at = cell.intersected(view->viewport()->rect()).center();
    ASSERT_EQ(view->indexAt(at).row(), index.row()) << "another row lies under the mouse";
    QWidget *viewport = view->viewport();
    GridClicks::SendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
    GridClicks::SendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
}

// A click on the row of a table: on its first shown column, or on the column
// given.
inline void ClickRow(QAbstractItemView *view, int row, int column = -1,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(view, nullptr);
    ASSERT_GE(row, 0);
    ClickCell(view, view->model()->index(row, column < 0 ? GridClicks::FirstShownColumn(view) : column), modifiers);
}

// What follows an input in the running program before the next one: the
// event loop turns and does the work the input left to it.
inline void SettleInput() { QApplication::processEvents(); }

// A click with the left button on the node of a tree, as the user makes it.
inline void ClickNodeOf(QTreeWidget *tree, QTreeWidgetItem *node, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                        int column = 0) {
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(node, nullptr);
    ClickCell(tree, tree->indexFromItem(node, column), modifiers);
}

// The Menu key pressed on the view, as the platform delivers it: the key
// press first; when the view leaves it, a context menu event of the
// keyboard at the current cell (where Qt puts the keyboard's menu).
inline void PressMenuKey(QAbstractItemView *view) {
    ASSERT_NE(view, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
    press.ignore();
    QApplication::sendEvent(view, &press);
    if (!press.isAccepted()) {
        QRect at = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint pos = at.isValid() ? at.center() : view->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, view->mapToGlobal(pos), Qt::NoModifier);
        QApplication::sendEvent(view, &menu);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
}

// The rows of the view that are selected, in row order (of one parent).
inline QList<int> SelectedRowsOf(const QAbstractItemView *view) {
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The two ways the mouse leaves the current row on a row nobody highlighted
// (Qt keeps the current row apart from the selection): `first` clicked, then
// Ctrl+clicked out; `second` Ctrl+clicked in, then out. After each, `act`
// runs (the action under test), traced with the way's name.
inline void ForEachUnmarkedCurrentRow(QAbstractItemView *grid, int first, int second, int column,
                                      const std::function<void()> &act) {
    const struct {
        const char *what;
        int row;
        Qt::KeyboardModifiers modifiers;
    } ways[] = {
        {"click, then Ctrl+click out", first, Qt::NoModifier},
        {"Ctrl+click another in and out", second, Qt::ControlModifier},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        ClickRow(grid, way.row, column, way.modifiers);
        ASSERT_EQ(SelectedRowsOf(grid), QList<int>{way.row});
        ClickRow(grid, way.row, column, Qt::ControlModifier);
        ASSERT_EQ(grid->currentIndex().row(), way.row);
        ASSERT_TRUE(SelectedRowsOf(grid).isEmpty());
        act();
    }
}
