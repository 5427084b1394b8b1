// The field-matching page of the import dialog, driven by control name: the
// two grids filled from a small table, matching by the buttons, by Auto
// match and by dragging rows from one grid onto the other, and the buttons'
// enabling.

#include "exchange/GridData.h"
#include "gui/exchange/FieldMatchPage.h"
#include "NamedColumns.h"
#include "support/DialogControls.h"
#include "support/GridClicks.h"
#include "core/CurrentRowRule.h"
#include "support/MapTexts.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the page's reports of a changed match.
struct Changes {
    explicit Changes(TFieldMatchPage &page)
    {
        QObject::connect(&page, &TFieldMatchPage::MatchesChanged, &page, [this] { ++reports; });
    }
    int count() const { return reports; }
    int reports = 0;
};

// A table of four file columns and four destination fields (their captions
// are their names: the table has no language).
class FieldMatchPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"Vorname", "LAST_NAME", "Geburtstag", "email"})
            grid.AddField(QString::fromLatin1(name));
        for (const char *field : {"last_name", "first_name", "birthday", "email"})
            ASSERT_GE(grid.Matches().AddField(QString::fromLatin1(field)), 0) << field;

        page = std::make_unique<TFieldMatchPage>(texts, [] {
            TTableLineColors colors;
            colors.Line1 = QColor(0x11, 0x22, 0x33);
            colors.Line2 = QColor(0x44, 0x55, 0x66);
            return colors;
        });
        page->resize(700, 400);
        page->show();
        source = ControlOf<QTableView>(*page, "cxTableSource");
        destination = ControlOf<QTableView>(*page, "cxTableDestination");
        btnAdd = ControlOf<QPushButton>(*page, "btnAddFieldMatch");
        btnRemove = ControlOf<QPushButton>(*page, "btnRemoveFieldMatch");
        btnAuto = ControlOf<QPushButton>(*page, "btnAutoMatch");
        ASSERT_TRUE(source && destination && btnAdd && btnRemove && btnAuto);
        page->SetGrid(&grid);
    }

    static void Focus(QTableView *view, int row)
    {
        view->selectionModel()->setCurrentIndex(view->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The mime data a drag of these rows of the grid carries.
    static std::unique_ptr<QMimeData> DragOf(QTableView *view, std::initializer_list<int> rows)
    {
        QModelIndexList indexes;
        for (int row : rows) {
            for (int column = 0; column < view->model()->columnCount(); ++column)
                indexes << view->model()->index(row, column);
        }
        return std::unique_ptr<QMimeData>(view->model()->mimeData(indexes));
    }

    // The drag enters the grid's viewport at the point, passes over it and
    // is dropped there, as a drag from another widget would be (the
    // application hands the move and the drop to the widget that took the
    // enter). False when the grid refused it.
    static bool DropAt(QTableView *view, const QPoint &point, const QMimeData &data)
    {
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
            QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        return drop.isAccepted();
    }
    static QPoint CentreOfRow(QTableView *view, int row)
    {
        return view->visualRect(view->model()->index(row, 0)).center();
    }

    QString SourceOf(int destinationRow) { return grid.Matches().GetItem(destinationRow)->Source; }

    TMapTexts texts{{{1434, QStringLiteral("Columns of the file")},
                     {1435, QStringLiteral("Pos.")},
                     {12299, QStringLiteral("Name")},
                     {1438, QStringLiteral("Field")},
                     {1440, QStringLiteral("Column")},
                     {1467, QStringLiteral("Match")}}};
    TGridData grid;
    std::unique_ptr<TFieldMatchPage> page;
    QTableView *source = nullptr;
    QTableView *destination = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnAuto = nullptr;
};

} // namespace

TEST_F(FieldMatchPage, GridsShowTheFreeColumnsAndEveryDestination)
{
    EXPECT_EQ(Column(source, "cxGridColumnPos"), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "LAST_NAME", "Geburtstag", "email"}));
    EXPECT_EQ(Column(destination, "cxGridColumnDestField"),
              QStringList({"last_name", "first_name", "birthday", "email"}));
    EXPECT_EQ(Column(destination, "cxGridColumnFieldType"), QStringList({"", "", "", ""}));
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"", "", "", ""}));
    EXPECT_TRUE(destination->isColumnHidden(ColumnNamed(destination, "cxGridColumnFieldType")));
    EXPECT_FALSE(destination->isColumnHidden(ColumnNamed(destination, "cxGridColumnSourceField")));

    // Headers, group boxes and the buttons' hints in the form's language,
    // with the text ids the form setup puts on them again.
    EXPECT_EQ(source->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Pos."));
    EXPECT_EQ(source->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    EXPECT_EQ(destination->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Column"));
    EXPECT_EQ(ColumnTextId(destination, ColumnNamed(destination, "cxGridColumnFieldType")), 1439);
    EXPECT_EQ(ControlOf<QGroupBox>(*page, "Panel13")->title(), QStringLiteral("Columns of the file"));
    EXPECT_EQ(TextIdOf(ControlOf<QGroupBox>(*page, "Panel14")), 1437);
    EXPECT_EQ(btnAdd->toolTip(), QStringLiteral("Match"));
    EXPECT_FALSE(btnRemove->toolTip().isEmpty());
    EXPECT_EQ(TextIdOf(btnAuto), 1469);

    // Read-only grids of several selectable rows, dragging and taking drops.
    for (QTableView *view : {source, destination}) {
        EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_TRUE(view->dragEnabled());
        EXPECT_TRUE(view->viewport()->acceptDrops());
    }

    // The alternating line colours of the configuration.
    EXPECT_EQ(source->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(destination->model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0x44, 0x55, 0x66));
}

TEST_F(FieldMatchPage, PositionsCountTheListedColumnsOnly)
{
    grid.Matches().GetItem(0)->Source = QStringLiteral("LAST_NAME");
    grid.Columns().Get(1)->Assigned = true;
    page->Refill();
    EXPECT_EQ(Column(source, "cxGridColumnPos"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "Geburtstag", "email"}));
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"LAST_NAME", "", "", ""}));

    // No grid: both grids empty, nothing to press.
    page->SetGrid(nullptr);
    EXPECT_EQ(source->model()->rowCount(), 0);
    EXPECT_EQ(destination->model()->rowCount(), 0);
    EXPECT_FALSE(btnAdd->isEnabled() || btnRemove->isEnabled() || btnAuto->isEnabled());
}

TEST_F(FieldMatchPage, ButtonsFollowTheFocusedRows)
{
    struct Case {
        int sourceRow;      // -1: no focused row
        int destinationRow; // -1: no focused row
        bool add;
        bool remove;
    };
    // Destination 3 (email) has a source already.
    grid.Matches().GetItem(3)->Source = QStringLiteral("email");
    grid.Columns().Get(3)->Assigned = true;
    page->Refill();
    const Case cases[] = {
        {-1, -1, false, false}, {0, -1, false, false}, {-1, 0, false, false},
        {0, 0, true, false},    {2, 1, true, false},   {0, 3, false, true},
        {-1, 3, false, true},
    };
    for (const Case &c : cases) {
        page->SetGrid(&grid); // no focused rows
        if (c.sourceRow >= 0)
            Focus(source, c.sourceRow);
        if (c.destinationRow >= 0)
            Focus(destination, c.destinationRow);
        EXPECT_EQ(btnAdd->isEnabled(), c.add) << c.sourceRow << "/" << c.destinationRow;
        EXPECT_EQ(page->CanAddFieldMatch(), c.add) << c.sourceRow << "/" << c.destinationRow;
        EXPECT_EQ(btnRemove->isEnabled(), c.remove) << c.sourceRow << "/" << c.destinationRow;
        EXPECT_TRUE(btnAuto->isEnabled());
    }
}

TEST_F(FieldMatchPage, AddAndRemoveByTheButtons)
{
    Changes changed(*page);
    // Vorname (row 0) onto first_name (row 1).
    Focus(source, 0);
    Focus(destination, 1);
    btnAdd->click();
    EXPECT_EQ(SourceOf(1), QStringLiteral("Vorname"));
    EXPECT_TRUE(grid.Columns().Get(0)->Assigned);
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"LAST_NAME", "Geburtstag", "email"}));
    EXPECT_EQ(Column(source, "cxGridColumnPos"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"", "Vorname", "", ""}));
    EXPECT_EQ(changed.count(), 1);
    // The focus stays: the destination has its source now, so only Remove
    // goes; the next column took the matched one's place.
    EXPECT_EQ(destination->currentIndex().row(), 1);
    EXPECT_EQ(source->currentIndex().row(), 0);
    EXPECT_FALSE(btnAdd->isEnabled());
    EXPECT_TRUE(btnRemove->isEnabled());

    // LAST_NAME onto last_name.
    Focus(destination, 0);
    EXPECT_TRUE(btnAdd->isEnabled());
    btnAdd->click();
    EXPECT_EQ(SourceOf(0), QStringLiteral("LAST_NAME"));
    EXPECT_EQ(changed.count(), 2);

    // Remove gives Vorname back, in its column order.
    Focus(destination, 1);
    btnRemove->click();
    EXPECT_TRUE(SourceOf(1).isEmpty());
    EXPECT_FALSE(grid.Columns().Get(0)->Assigned);
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "Geburtstag", "email"}));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(btnRemove->isEnabled());

    // The actions refuse what their buttons would: nothing changes.
    page->RemoveFieldMatch();
    Focus(destination, 0);
    page->AddFieldMatch();
    EXPECT_EQ(SourceOf(0), QStringLiteral("LAST_NAME"));
    EXPECT_EQ(changed.count(), 3);
}

// The arrows take the rows highlighted in the grids, never a row the user
// took out: after a Ctrl+click takes the only highlighted row of a grid out
// (clicked first or Ctrl+clicked in), an arrow that would need it is off,
// and the page's own actions change no match. Checked on the matches.
TEST_F(FieldMatchPage, ArrowsTakeOnlyTheHighlightedRows)
{
    Changes changed(*page);
    // As on the import wizard's form, which keeps no unhighlighted row
    // current.
    CurrentRowRule::Install(source);
    CurrentRowRule::Install(destination);
    // Vorname onto first_name (row 1), LAST_NAME onto last_name (row 0).
    Focus(source, 0);
    Focus(destination, 1);
    btnAdd->click();
    Focus(destination, 0);
    btnAdd->click();
    ASSERT_EQ(SourceOf(0), QStringLiteral("LAST_NAME"));
    ASSERT_EQ(SourceOf(1), QStringLiteral("Vorname"));
    ASSERT_EQ(changed.count(), 2);
    const QStringList sources = Column(source, "cxGridColumnName");

    // The row highlighted alone, by a click or by a Ctrl+click after
    // another row was clicked and Ctrl+clicked out; true when it is.
    const auto highlight = [](QTableView *view, int row, int other, bool ctrl) {
        if (ctrl) {
            ClickRow(view, other);
            ClickRow(view, other, -1, Qt::ControlModifier);
        }
        ClickRow(view, row, -1, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        return SelectedRowsOf(view) == QList<int>{row};
    };
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl+click in and out" : "click, then Ctrl+click out");
        // <-: first_name's match, its row taken out.
        ASSERT_TRUE(highlight(destination, 1, 0, ctrl));
        EXPECT_TRUE(btnRemove->isEnabled());
        ClickRow(destination, 1, -1, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(destination).isEmpty());
        EXPECT_FALSE(btnRemove->isEnabled());
        btnRemove->click();
        page->RemoveFieldMatch();
        EXPECT_EQ(SourceOf(1), QStringLiteral("Vorname"));
        EXPECT_EQ(SourceOf(0), QStringLiteral("LAST_NAME"));

        // ->: birthday highlighted, the file's column taken out.
        ClickRow(destination, 2);
        ASSERT_TRUE(highlight(source, 0, 1, ctrl));
        EXPECT_TRUE(btnAdd->isEnabled());
        ClickRow(source, 0, -1, Qt::ControlModifier);
        SettleInput();
        ASSERT_TRUE(SelectedRowsOf(source).isEmpty());
        EXPECT_FALSE(btnAdd->isEnabled());
        btnAdd->click();
        page->AddFieldMatch();
        EXPECT_TRUE(SourceOf(2).isEmpty());
        EXPECT_EQ(Column(source, "cxGridColumnName"), sources);
        EXPECT_EQ(changed.count(), 2);
    }
    // Highlighted again, <- gives Vorname back.
    ClickRow(destination, 1);
    btnRemove->click();
    EXPECT_TRUE(SourceOf(1).isEmpty());
    EXPECT_EQ(SourceOf(0), QStringLiteral("LAST_NAME"));
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(FieldMatchPage, AutoMatchPairsCaptionsWithoutRegardToCase)
{
    // A second "Email" column: only the first of equal names is taken.
    grid.AddField(QStringLiteral("EMAIL"));
    grid.Matches().GetItem(1)->Source = QStringLiteral("Vorname"); // by hand before
    grid.Columns().Get(0)->Assigned = true;
    page->Refill();
    Changes changed(*page);

    btnAuto->click();
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"LAST_NAME", "Vorname", "", "email"}));
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Geburtstag", "EMAIL"}));
    EXPECT_EQ(changed.count(), 1);

    // Nothing left to pair: no change is reported.
    btnAuto->click();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(FieldMatchPage, ModelsCarryDropsBothWaysAndRefuseTakenDestinations)
{
    QAbstractItemModel *sourceModel = source->model();
    QAbstractItemModel *destinationModel = destination->model();

    // Geburtstag (source row 2) dropped on birthday (destination row 2).
    auto columns = DragOf(source, {2});
    ASSERT_TRUE(columns);
    const QModelIndex birthday = destinationModel->index(2, 0);
    EXPECT_TRUE(destinationModel->canDropMimeData(columns.get(), Qt::CopyAction, -1, -1, birthday));
    EXPECT_TRUE(destinationModel->dropMimeData(columns.get(), Qt::CopyAction, -1, -1, birthday));
    EXPECT_EQ(SourceOf(2), QStringLiteral("Geburtstag"));
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "LAST_NAME", "email"}));

    // birthday has its source now: a further column is refused there, and
    // the grid does not offer it as a drop place.
    auto more = DragOf(source, {0});
    EXPECT_FALSE(destinationModel->canDropMimeData(more.get(), Qt::CopyAction, -1, -1, birthday));
    EXPECT_FALSE(destinationModel->dropMimeData(more.get(), Qt::CopyAction, -1, -1, birthday));
    EXPECT_FALSE(destinationModel->flags(birthday) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(destinationModel->flags(destinationModel->index(0, 0)) & Qt::ItemIsDropEnabled);
    EXPECT_EQ(SourceOf(2), QStringLiteral("Geburtstag"));
    EXPECT_FALSE(grid.Columns().Get(0)->Assigned);

    // Each grid takes only the other grid's rows.
    EXPECT_FALSE(sourceModel->canDropMimeData(more.get(), Qt::CopyAction, -1, -1, {}));
    auto destinations = DragOf(destination, {2});
    EXPECT_FALSE(destinationModel->canDropMimeData(destinations.get(), Qt::CopyAction, -1, -1,
                                                   destinationModel->index(0, 0)));
    QMimeData text;
    text.setText(QStringLiteral("Vorname"));
    EXPECT_FALSE(destinationModel->dropMimeData(&text, Qt::CopyAction, -1, -1, destinationModel->index(0, 0)));

    // birthday dragged back onto the source grid frees Geburtstag.
    EXPECT_TRUE(sourceModel->canDropMimeData(destinations.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(sourceModel->dropMimeData(destinations.get(), Qt::CopyAction, -1, -1, {}));
    EXPECT_TRUE(SourceOf(2).isEmpty());
    EXPECT_FALSE(grid.Columns().Get(2)->Assigned);
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "LAST_NAME", "Geburtstag", "email"}));

    // Without a grid nothing is taken.
    page->SetGrid(nullptr);
    EXPECT_FALSE(sourceModel->dropMimeData(destinations.get(), Qt::CopyAction, -1, -1, {}));
    page->SetGrid(&grid);

    // Indexes that are not in the grid (a forged drag) change nothing.
    QByteArray bogus;
    {
        QDataStream stream(&bogus, QIODevice::WriteOnly);
        stream << QList<int>{99, -1};
    }
    QMimeData outOfRange;
    outOfRange.setData(QStringLiteral("application/x-qor-import-columns"), bogus);
    EXPECT_FALSE(destinationModel->dropMimeData(&outOfRange, Qt::CopyAction, -1, -1, destinationModel->index(0, 0)));
    outOfRange.setData(QStringLiteral("application/x-qor-import-destinations"), bogus);
    EXPECT_FALSE(sourceModel->dropMimeData(&outOfRange, Qt::CopyAction, -1, -1, {}));
    for (int i = 0; i < grid.Matches().GetCount(); ++i)
        EXPECT_TRUE(SourceOf(i).isEmpty()) << i;
}

TEST_F(FieldMatchPage, DroppingOnTheGridsMatchesAndRemoves)
{
    // A column dragged over first_name moves the destination's focus there
    // and is dropped on it.
    auto columns = DragOf(source, {1});
    EXPECT_TRUE(DropAt(destination, CentreOfRow(destination, 1), *columns));
    EXPECT_EQ(destination->currentIndex().row(), 1);
    EXPECT_EQ(SourceOf(1), QStringLiteral("LAST_NAME"));
    EXPECT_TRUE(btnRemove->isEnabled());

    // Another column dropped on the same row is refused.
    auto other = DragOf(source, {0});
    EXPECT_FALSE(DropAt(destination, CentreOfRow(destination, 1), *other));
    EXPECT_EQ(SourceOf(1), QStringLiteral("LAST_NAME"));
    EXPECT_FALSE(grid.Columns().Get(0)->Assigned);

    // The matched row dragged back anywhere onto the source grid, also below
    // its last row, gives the column back.
    auto back = DragOf(destination, {1});
    const QPoint belowRows(10, source->viewport()->height() - 5);
    ASSERT_FALSE(source->indexAt(belowRows).isValid());
    EXPECT_TRUE(DropAt(source, belowRows, *back));
    EXPECT_TRUE(SourceOf(1).isEmpty());
    EXPECT_EQ(Column(source, "cxGridColumnName"), QStringList({"Vorname", "LAST_NAME", "Geburtstag", "email"}));

    // Several destination rows dragged back at once all give their columns
    // back.
    Focus(source, 0);
    Focus(destination, 0);
    btnAdd->click();
    Focus(destination, 3);
    btnAdd->click(); // the next free column, LAST_NAME, onto email
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"Vorname", "", "", "LAST_NAME"}));
    auto both = DragOf(destination, {0, 3});
    EXPECT_TRUE(DropAt(source, CentreOfRow(source, 0), *both));
    EXPECT_EQ(Column(destination, "cxGridColumnSourceField"), QStringList({"", "", "", ""}));
    EXPECT_EQ(source->model()->rowCount(), 4);
}
