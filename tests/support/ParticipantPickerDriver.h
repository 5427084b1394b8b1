#pragma once
// What the tests of a page that picks participants (the participants dialog,
// the new-event wizard's participants page) do with its candidate grid and
// its participant tree: the candidates by their last names, a row chosen, a
// cell read, the tree's nodes found and clicked by name, a section chosen in
// the section box, and a drag dropped as the window system delivers it.
//
// The fixture derives from it and names its grid and tree:
//
//   class MyTest : public TEnglishFormsFixture, protected TParticipantPickerDriver {
//       QTableView *Grid() override { ... }
//       QTreeWidget *Tree() override { ... }
//   };

#include "DialogControls.h"
#include "GridClicks.h"

#include "gui/race/Participants.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTreeWidget>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>

class TParticipantPickerDriver {
protected:
    virtual ~TParticipantPickerDriver() = default;

    virtual QTableView *Grid() = 0;
    virtual QTreeWidget *Tree() = 0;

    // The candidates' last names as the grid shows them.
    QStringList GridNames()
    {
        QStringList names;
        for (const QString &name : ColumnTexts(Grid(), TParticipantCandidateGrid::ColName))
            names << name.section(u' ', 0, 0);
        return names;
    }
    // The grid row of the candidate; -1 when the grid does not show him.
    int RowOf(const QString &lastName) { return int(GridNames().indexOf(lastName)); }
    QVariant Cell(int row, int column, int role = Qt::DisplayRole)
    {
        return Grid()->model()->index(row, column).data(role);
    }
    // The candidate's row becomes the current and only selected one.
    void SelectRow(const QString &lastName)
    {
        const int row = RowOf(lastName);
        ASSERT_GE(row, 0) << lastName.toStdString();
        Grid()->selectionModel()->setCurrentIndex(Grid()->model()->index(row, TParticipantCandidateGrid::ColName),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The participant's node of the tree; none.
    QTreeWidgetItem *Node(const QString &lastName)
    {
        QTreeWidget *tree = Tree();
        for (int top = 0; top < tree->topLevelItemCount(); ++top) {
            QTreeWidgetItem *root = tree->topLevelItem(top);
            for (int i = 0; i < root->childCount(); ++i) {
                if (root->child(i)->text(0).contains(lastName))
                    return root->child(i);
            }
        }
        return nullptr;
    }
    QString RootCaption() { return Tree()->topLevelItemCount() ? Tree()->topLevelItem(0)->text(0) : QString(); }
    // The participant's node becomes the tree's current one.
    void ClickNode(const QString &lastName)
    {
        QTreeWidgetItem *node = Node(lastName);
        ASSERT_NE(node, nullptr) << lastName.toStdString();
        Tree()->setCurrentItem(node);
    }
    // A click with the mouse on the participant's node (Ctrl or Shift held).
    void ClickNodeWith(const QString &lastName, Qt::KeyboardModifiers modifiers)
    {
        QTreeWidgetItem *node = Node(lastName);
        ASSERT_NE(node, nullptr) << lastName.toStdString();
        ClickNodeOf(Tree(), node, modifiers);
    }

    // After a Remove the tree highlights no node and has no current one, as
    // after its refill: the removed driver's neighbour is nobody's choice,
    // and Remove (the button given) is off until a node is chosen.
    void ExpectNoNodeChosenAfterRemove(const QPushButton *remove)
    {
        SettleInput();
        EXPECT_TRUE(Tree()->selectedItems().isEmpty());
        EXPECT_EQ(Tree()->currentItem(), nullptr);
        EXPECT_FALSE(remove->isEnabled());
    }

    // The section box's item of the section becomes the current one.
    static void ChooseInBox(QComboBox *box, uint32_t sectionKey)
    {
        ASSERT_NE(box, nullptr);
        const int index = box->findData(sectionKey);
        ASSERT_GE(index, 0) << sectionKey;
        box->setCurrentIndex(index);
    }

    // A drag of that data entering the view and dropped there, as the
    // window system delivers it; true when the drop was taken.
    static bool DragAndDrop(QAbstractItemView *view, const QMimeData *mime)
    {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &drop);
        return drop.isAccepted();
    }
};
