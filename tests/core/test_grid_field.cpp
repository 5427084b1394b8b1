// The grid column chooser, run from a list form the way the controllers run
// it, and the grids' layout files, written to and read from real files.

#include "common/IniFile.h"
#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/FormSetup.h"
#include "core/GridFieldDlg.h"
#include "core/GridLayout.h"
#include "core/Language.h"
#include "ChooserDriver.h"
#include "FormsFixture.h"
#include "TestFiles.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

const std::map<int, QString> GridTexts = {
    {0x65, "OK"},         {0x66, "Cancel"},   {0x2968, "Choose columns"},
    {0x2001, "Name"},     {0x2002, "Club"},   {0x2003, "Country"},
    {0x2004, "Transponder"},
};

enum class TViewKind { Table, Tree };

const char *KindName(TViewKind kind) {
    return kind == TViewKind::Table ? "table view" : "tree view";
}

QAbstractItemView *MakeView(TViewKind kind, QWidget *parent) {
    if (kind == TViewKind::Table)
        return new QTableView(parent);
    return new QTreeView(parent);
}

// A grid of drivers: "#" is the grid's system column (no text id), the
// others carry text ids.
QStandardItemModel *DriverModel(QObject *parent, int extraColumns = 0) {
    auto *model = new QStandardItemModel(0, 5 + extraColumns, parent);
    const char *rows[][5] = {
        {"1", "Miller", "RC Oslo", "NO", "1001"},
        {"2", "Adams", "RC Bern", "CH", "1003"},
        {"3", "Carter", "RC Graz", "AT", "1002"},
    };
    for (const auto &row : rows) {
        QList<QStandardItem *> items;
        for (const char *text : row)
            items.append(new QStandardItem(QString::fromLatin1(text)));
        model->appendRow(items);
    }
    return model;
}

// A list form with one grid, built as the list windows are.
class TGUI_ListTestDlg : public TGUI_BaseFormDlg {
public:
    TGUI_ListTestDlg(const TDialogEnvironment &env, TViewKind kind) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_ListTestDlg"));
        grdList = MakeView(kind, this);
        grdList->setObjectName(QStringLiteral("grdList"));
        model = DriverModel(grdList);
        grdList->setModel(model);
        SetColumnTextIds(grdList, {0, 0x2001, 0x2002, 0x2003, 0x2004});
        GridHeader(grdList)->hideSection(3);
        resize(600, 400);
        FormCreate();
    }

    QAbstractItemView *grdList;
    QStandardItemModel *model;
};

class TFlow_ListTest : public TFlow_Template {
public:
    TFlow_ListTest(const TDialogEnvironment &env, TViewKind kind) : TFlow_Template(env) {
        m_form.reset(new TGUI_ListTestDlg(env, kind));
        SetForm(m_form.get());
    }
    TGUI_ListTestDlg *ListForm() const { return m_form.get(); }

private:
    TOwnedForm<TGUI_ListTestDlg> m_form;
};

struct TChooserItem {
    QString Caption;
    bool Checked;
    bool operator==(const TChooserItem &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TChooserItem &item) {
    return out << item.Caption.toStdString() << (item.Checked ? " [x]" : " [ ]");
}

std::vector<TChooserItem> ItemsOf(const TGUI_GridFieldDlg &chooser) {
    std::vector<TChooserItem> items;
    for (int row = 0; row < chooser.clbFields->count(); ++row) {
        const QListWidgetItem *item = chooser.clbFields->item(row);
        items.push_back({item->text(), item->checkState() == Qt::Checked});
    }
    return items;
}

std::vector<bool> HiddenColumns(const QAbstractItemView *view) {
    std::vector<bool> hidden;
    const QHeaderView *header = GridHeader(view);
    for (int logical = 0; logical < header->count(); ++logical)
        hidden.push_back(header->isSectionHidden(logical));
    return hidden;
}

void Press(QWidget *target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The user toggles the check mark of the row; the list's delegate sets the
// item's check state.
void Toggle(TGUI_GridFieldDlg &chooser, int row) {
    QListWidgetItem *item = chooser.clbFields->item(row);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

class GridFieldTest : public TFormsFixture {
protected:
    void WriteLanguageFile() override { WriteTexts(GridTexts); }
};

// ---- The column chooser -----------------------------------------------------

// The chooser lists the columns with text ids in the order the user sees
// them, checked while visible; OK stays disabled until a mark changes; the
// owner form is disabled while it is open and the main window is left alone.
TEST_F(GridFieldTest, ChooserListsTheColumnsWithTheirVisibility) {
    for (const TViewKind kind : {TViewKind::Table, TViewKind::Tree}) {
        SCOPED_TRACE(KindName(kind));
        TFlow_ListTest flow(env, kind);
        TGUI_ListTestDlg *form = flow.ListForm();
        form->ShowForm();
        GridHeader(form->grdList)->moveSection(4, 1);  // Transponder before Name
        const std::vector<bool> before = HiddenColumns(form->grdList);

        const bool accepted = RunChooser([&] { return flow.ShowGridFieldChooser(form->grdList); },
                                        [&](TGUI_GridFieldDlg &chooser) {
            const std::vector<TChooserItem> listed{
                {"Transponder", true}, {"Name", true}, {"Club", true}, {"Country", false}};
            EXPECT_EQ(ItemsOf(chooser), listed);
            EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Choose columns"));
            EXPECT_EQ(chooser.btnOk->text(), QStringLiteral("OK"));
            EXPECT_EQ(chooser.btnCancel->text(), QStringLiteral("Cancel"));
            EXPECT_FALSE(chooser.btnOk->isEnabled());
            EXPECT_EQ(chooser.DisplayColumns(), 1);
            EXPECT_FALSE(chooser.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            EXPECT_FALSE(form->FormWindow()->isEnabled());
            EXPECT_TRUE(mainWindow.isEnabled());
            // Centred on the owner's window.
            const QWidget *owner = form->FormWindow();
            const QPoint ownerCentre = owner->mapToGlobal(owner->rect().center());
            EXPECT_LE((chooser.geometry().center() - ownerCentre).manhattanLength(), 4);
            Toggle(chooser, 3);
            EXPECT_TRUE(chooser.btnOk->isEnabled());
            Toggle(chooser, 3);  // back as it was: still a change made
            EXPECT_TRUE(chooser.btnOk->isEnabled());
            chooser.btnCancel->click();
        });
        EXPECT_FALSE(accepted);
        EXPECT_EQ(HiddenColumns(form->grdList), before);
        EXPECT_TRUE(form->FormWindow()->isEnabled());
        EXPECT_TRUE(mainWindow.isEnabled());
    }
}

// OK applies the check marks to the columns; every other way out applies
// nothing; OK cannot be pressed before a mark changed.
TEST_F(GridFieldTest, OnlyOkAppliesTheCheckMarks) {
    struct Case {
        const char *what;
        std::function<void(TGUI_GridFieldDlg &)> answer;
        bool accepted;
    } cases[] = {
        {"OK", [](TGUI_GridFieldDlg &c) { c.btnOk->click(); }, true},
        {"Enter", [](TGUI_GridFieldDlg &c) { Press(c.clbFields, Qt::Key_Return); }, true},
        {"Cancel", [](TGUI_GridFieldDlg &c) { c.btnCancel->click(); }, false},
        {"Escape", [](TGUI_GridFieldDlg &c) { Press(c.clbFields, Qt::Key_Escape); }, false},
        {"window closed", [](TGUI_GridFieldDlg &c) { c.close(); }, false},
    };
    for (const TViewKind kind : {TViewKind::Table, TViewKind::Tree}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + ", " + c.what);
            TFlow_ListTest flow(env, kind);
            TGUI_ListTestDlg *form = flow.ListForm();
            const std::vector<bool> before = HiddenColumns(form->grdList);
            const bool accepted = RunChooser([&] { return TFlow_Handle::ShowGridFieldChooser(form, form->grdList); },
                                            [&](TGUI_GridFieldDlg &chooser) {
                // Pressing the disabled OK does nothing.
                chooser.btnOk->click();
                EXPECT_TRUE(chooser.isVisible());
                Toggle(chooser, 0);  // hide Name
                Toggle(chooser, 2);  // show Country
                c.answer(chooser);
            });
            EXPECT_EQ(accepted, c.accepted);
            const std::vector<bool> applied{false, true, false, false, false};
            EXPECT_EQ(HiddenColumns(form->grdList), c.accepted ? applied : before);
        }
    }
}

// 25 columns with text ids fill a chooser of 3 display columns, 9 items
// each; the system column is neither listed nor changed.
TEST_F(GridFieldTest, ManyColumnsAreSpreadOverDisplayColumns) {
    TOwnedForm<TGUI_ListTestDlg> form(new TGUI_ListTestDlg(env, TViewKind::Table));
    QStandardItemModel model(0, 26);
    QList<int> ids{0};
    for (int column = 1; column <= 25; ++column) {
        model.setHeaderData(column, Qt::Horizontal, QStringLiteral("Column %1").arg(column));
        ids.append(0x2001);
    }
    form->grdList->setModel(&model);
    SetColumnTextIds(form->grdList, ids);
    QHeaderView *header = GridHeader(form->grdList);
    for (int column = 0; column <= 25; ++column)
        header->setSectionHidden(column, column == 0);

    const bool accepted = RunChooser([&] { return TFlow_Handle::ShowGridFieldChooser(form.get(), form->grdList); },
                                    [&](TGUI_GridFieldDlg &chooser) {
        ASSERT_EQ(chooser.clbFields->count(), 25);
        EXPECT_EQ(chooser.clbFields->item(0)->text(), QStringLiteral("Column 1"));
        EXPECT_EQ(chooser.DisplayColumns(), 3);
        const auto left = [&](int row) { return chooser.clbFields->visualItemRect(chooser.clbFields->item(row)).left(); };
        EXPECT_EQ(left(0), left(8));
        EXPECT_LT(left(8), left(9));
        EXPECT_EQ(left(9), left(17));
        EXPECT_LT(left(17), left(18));
        EXPECT_EQ(left(18), left(24));
        // Every item can be seen without scrolling.
        const QRect viewport = chooser.clbFields->viewport()->rect();
        for (int row = 0; row < 25; ++row)
            EXPECT_TRUE(viewport.contains(chooser.clbFields->visualItemRect(chooser.clbFields->item(row)))) << row;
        for (int row = 0; row < 25; row += 2)
            Toggle(chooser, row);
        chooser.btnOk->click();
    });
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(header->isSectionHidden(0));
    for (int column = 1; column <= 25; ++column)
        EXPECT_EQ(header->isSectionHidden(column), column % 2 == 1) << column;
}

// A grid that loses columns while the chooser is open (the race windows
// refill theirs on a timer) gets the marks of the columns it still has.
TEST_F(GridFieldTest, ColumnsGoneWhileOpenAreLeftAlone) {
    TOwnedForm<TGUI_ListTestDlg> form(new TGUI_ListTestDlg(env, TViewKind::Tree));
    const bool accepted = RunChooser([&] { return TFlow_Handle::ShowGridFieldChooser(form.get(), form->grdList); },
                                    [&](TGUI_GridFieldDlg &chooser) {
        Toggle(chooser, 0);  // Name off
        Toggle(chooser, 2);  // Country on
        form->model->setColumnCount(3);
        chooser.btnOk->click();
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(HiddenColumns(form->grdList), (std::vector<bool>{false, true, false}));
}

// Opened from a dialog that holds the main window disabled (a stay-on-top
// dialog), the chooser leaves it disabled when it goes.
TEST_F(GridFieldTest, StayOnTopNoGridAndTheMainWindowLeftAsItWas) {
    TOwnedForm<TGUI_ListTestDlg> form(new TGUI_ListTestDlg(env, TViewKind::Table));
    mainWindow.setEnabled(false);
    auto chooser = std::make_unique<TGUI_GridFieldDlg>(env, form.get());
    bool stayedOnTop = false;
    const bool accepted = RunChooser([&] { return chooser->ExecuteEx(form->grdList, true); },
                                    [&](TGUI_GridFieldDlg &open) {
        stayedOnTop = open.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        open.btnCancel->click();
    });
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(stayedOnTop);
    EXPECT_FALSE(chooser->Execute(nullptr));
    EXPECT_FALSE(chooser->isVisible());
    chooser.reset();
    EXPECT_FALSE(mainWindow.isEnabled());
}

// ---- Grid layout files ------------------------------------------------------

struct TLayout {
    std::vector<int> Order;  // logical columns in visual order
    std::vector<int> Widths;
    std::vector<bool> Hidden;
    int SortColumn;
    Qt::SortOrder SortOrder;
    bool operator==(const TLayout &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TLayout &layout) {
    out << "order";
    for (int logical : layout.Order)
        out << ' ' << logical;
    out << ", widths";
    for (int width : layout.Widths)
        out << ' ' << width;
    out << ", hidden";
    for (bool hidden : layout.Hidden)
        out << ' ' << hidden;
    return out << ", sort " << layout.SortColumn << (layout.SortOrder == Qt::AscendingOrder ? " asc" : " desc");
}

// The layout as the user would see it; the width of a hidden column is the
// width it gets when shown again.
TLayout LayoutOf(QAbstractItemView *view) {
    QHeaderView *header = GridHeader(view);
    TLayout layout{{}, {}, {}, header->sortIndicatorSection(), header->sortIndicatorOrder()};
    for (int visual = 0; visual < header->count(); ++visual)
        layout.Order.push_back(header->logicalIndex(visual));
    for (int logical = 0; logical < header->count(); ++logical) {
        const bool hidden = header->isSectionHidden(logical);
        layout.Hidden.push_back(hidden);
        header->showSection(logical);
        layout.Widths.push_back(header->sectionSize(logical));
        header->setSectionHidden(logical, hidden);
    }
    return layout;
}

// A sortable grid of drivers in its design layout, as a list form has it.
struct TGrid {
    QWidget host;
    QAbstractItemView *view;
    QStandardItemModel *model;

    explicit TGrid(TViewKind kind, const char *name = "grdList", int extraColumns = 0) {
        view = MakeView(kind, &host);
        view->setObjectName(QString::fromLatin1(name));
        model = DriverModel(view, extraColumns);
        view->setModel(model);
        QHeaderView *header = GridHeader(view);
        header->setStretchLastSection(false);
        for (int logical = 0; logical < header->count(); ++logical)
            header->resizeSection(logical, 60 + logical);
        if (auto *table = qobject_cast<QTableView *>(view))
            table->setSortingEnabled(true);
        else
            static_cast<QTreeView *>(view)->setSortingEnabled(true);
        header->setSortIndicator(0, Qt::AscendingOrder);
    }
    QHeaderView *Header() const { return GridHeader(view); }
    QString FirstName() const { return model->index(0, 1).data().toString(); }
};

class GridLayoutTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Root() const { return dir.path() + u'/'; }
    QString File() const { return GridLayoutFileName(Root(), QStringLiteral("MasterDataClub.ini")); }
};

// Order, widths (also of a hidden column), visibility and sorting go through
// the file and come back on a grid in its design layout.
TEST_F(GridLayoutTest, LayoutRoundTripsThroughTheFile) {
    for (const TViewKind kind : {TViewKind::Table, TViewKind::Tree}) {
        SCOPED_TRACE(KindName(kind));
        QFile::remove(File());
        TGrid grid(kind);
        QHeaderView *header = grid.Header();
        header->moveSection(header->visualIndex(4), 0);
        header->moveSection(header->visualIndex(1), 3);
        header->resizeSection(1, 141);
        header->resizeSection(2, 77);
        header->hideSection(2);
        header->setSortIndicator(1, Qt::DescendingOrder);
        ASSERT_EQ(grid.FirstName(), QStringLiteral("Miller"));
        const TLayout saved = LayoutOf(grid.view);
        ASSERT_TRUE(SaveGridLayout(grid.view, File()));
        EXPECT_TRUE(TestFiles::ReadAll(File()).startsWith("\xFF\xFE"));

        TGrid fresh(kind);
        ASSERT_NE(LayoutOf(fresh.view), saved);
        ASSERT_EQ(fresh.FirstName(), QStringLiteral("Miller"));  // sorted by "#"
        EXPECT_TRUE(RestoreGridLayout(fresh.view, File()));
        EXPECT_EQ(LayoutOf(fresh.view), saved);
        EXPECT_EQ(fresh.FirstName(), QStringLiteral("Miller"));  // by name, descending
        fresh.Header()->setSortIndicator(1, Qt::AscendingOrder);
        EXPECT_EQ(fresh.FirstName(), QStringLiteral("Adams"));
    }
}

// Grids may share a file: each keeps its own section, and saving one keeps
// the others.
TEST_F(GridLayoutTest, GridsShareAFileBySection) {
    TGrid events(TViewKind::Table, "cxEventTable");
    TGrid log(TViewKind::Tree, "tvTxLog");
    events.Header()->hideSection(1);
    log.Header()->resizeSection(3, 123);
    ASSERT_TRUE(SaveGridLayout(events.view, File()));
    ASSERT_TRUE(SaveGridLayout(log.view, File()));
    events.Header()->resizeSection(2, 99);
    ASSERT_TRUE(SaveGridLayout(events.view, File()));

    TGrid freshEvents(TViewKind::Table, "cxEventTable");
    TGrid freshLog(TViewKind::Tree, "tvTxLog");
    EXPECT_TRUE(RestoreGridLayout(freshEvents.view, File()));
    EXPECT_TRUE(RestoreGridLayout(freshLog.view, File()));
    EXPECT_EQ(LayoutOf(freshEvents.view), LayoutOf(events.view));
    EXPECT_EQ(LayoutOf(freshLog.view), LayoutOf(log.view));
    EXPECT_EQ(TIniFile(File()).ReadSections(), (QStringList{"cxEventTable", "tvTxLog"}));
}

// What a file cannot tell keeps the grid's design layout; nothing in a
// damaged, foreign or older file makes the grid unusable.
TEST_F(GridLayoutTest, DamagedOrForeignFilesKeepTheDesignLayout) {
    // The design layout of the test grid and what each file makes of it.
    const TLayout design{{0, 1, 2, 3, 4}, {60, 61, 62, 63, 64}, {false, false, false, false, false}, 0,
                         Qt::AscendingOrder};
    const auto with = [&design](const std::function<void(TLayout &)> &change) {
        TLayout layout = design;
        change(layout);
        return layout;
    };
    // A valid layout of the five columns: reversed order, new widths, Club
    // hidden, sorted by name descending.
    const QString valid = QStringLiteral(
        "[grdList]\r\nColumnCount=5\r\nSortColumn=1\r\nSortOrder=1\r\n"
        "Column0Position=4\r\nColumn0Width=80\r\nColumn0Visible=1\r\n"
        "Column1Position=3\r\nColumn1Width=81\r\nColumn1Visible=1\r\n"
        "Column2Position=2\r\nColumn2Width=82\r\nColumn2Visible=0\r\n"
        "Column3Position=1\r\nColumn3Width=83\r\nColumn3Visible=1\r\n"
        "Column4Position=0\r\nColumn4Width=84\r\nColumn4Visible=1\r\n");
    const TLayout validLayout{{4, 3, 2, 1, 0}, {80, 81, 82, 83, 84}, {false, false, true, false, false}, 1,
                              Qt::DescendingOrder};
    const auto replaced = [&valid](const char *from, const char *to) {
        return QString(valid).replace(QString::fromLatin1(from), QString::fromLatin1(to));
    };

    struct Case {
        const char *what;
        std::optional<QByteArray> bytes;  // none: no file
        bool restored;
        TLayout expected;
    } cases[] = {
        {"valid", TextCodec::ToUtf16Le(valid, true), true, validLayout},
        {"no file", std::nullopt, false, design},
        {"empty file", QByteArray(), false, design},
        {"binary garbage", QByteArray("\x00\x01\xFF\xFE[\x00\x9F\x10\r\n=\x00", 12), false, design},
        {"another grid's section", TextCodec::ToUtf16Le(replaced("[grdList]", "[grdOther]"), true), false, design},
        {"column count no number", TextCodec::ToUtf16Le(replaced("ColumnCount=5", "ColumnCount=five"), true), false,
         design},
        {"column count 0", TextCodec::ToUtf16Le(replaced("ColumnCount=5", "ColumnCount=0"), true), false, design},
        {"8-bit file", valid.toLatin1(), true, validLayout},
        {"widths 0, negative, huge, text, missing",
         TextCodec::ToUtf16Le(replaced("Column0Width=80", "Column0Width=0")
                                  .replace("Column1Width=81", "Column1Width=-5")
                                  .replace("Column2Width=82", "Column2Width=2000000")
                                  .replace("Column3Width=83", "Column3Width=wide")
                                  .replace("Column4Width=84\r\n", ""),
                              true),
         true, with([&](TLayout &l) { l = validLayout; l.Widths = design.Widths; })},
        {"two columns at one position", TextCodec::ToUtf16Le(replaced("Column3Position=1", "Column3Position=0"), true),
         true, with([&](TLayout &l) { l = validLayout; l.Order = design.Order; })},
        {"position out of range", TextCodec::ToUtf16Le(replaced("Column3Position=1", "Column3Position=5"), true), true,
         with([&](TLayout &l) { l = validLayout; l.Order = design.Order; })},
        {"position missing", TextCodec::ToUtf16Le(replaced("Column3Position=1\r\n", ""), true), true,
         with([&](TLayout &l) { l = validLayout; l.Order = design.Order; })},
        {"visibility no word", TextCodec::ToUtf16Le(replaced("Column2Visible=0", "Column2Visible=maybe"), true), true,
         with([&](TLayout &l) { l = validLayout; l.Hidden = design.Hidden; })},
        {"sort column out of range", TextCodec::ToUtf16Le(replaced("SortColumn=1", "SortColumn=9"), true), true,
         with([&](TLayout &l) { l = validLayout; l.SortColumn = 0; l.SortOrder = Qt::AscendingOrder; })},
        {"no sort column", TextCodec::ToUtf16Le(replaced("SortColumn=1", "SortColumn=-1"), true), true,
         with([&](TLayout &l) { l = validLayout; l.SortColumn = -1; })},
        // Written when the grid had three columns: those three are set, the
        // two added since keep their design settings and places.
        {"older file with fewer columns",
         TextCodec::ToUtf16Le(QStringLiteral("[grdList]\r\nColumnCount=3\r\n"
                                             "Column0Position=2\r\nColumn0Width=90\r\nColumn0Visible=1\r\n"
                                             "Column1Position=1\r\nColumn1Width=91\r\nColumn1Visible=0\r\n"
                                             "Column2Position=0\r\nColumn2Width=92\r\nColumn2Visible=1\r\n"),
                              true),
         true, with([](TLayout &l) {
             l.Order = {2, 1, 0, 3, 4};
             l.Widths = {90, 91, 92, 63, 64};
             l.Hidden = {false, true, false, false, false};
         })},
        // Written for a grid of seven columns: the five known ones keep
        // their stored order among themselves.
        {"file with more columns",
         TextCodec::ToUtf16Le(QStringLiteral("[grdList]\r\nColumnCount=7\r\n"
                                             "Column0Position=6\r\nColumn1Position=0\r\nColumn2Position=5\r\n"
                                             "Column3Position=1\r\nColumn4Position=4\r\n"
                                             "Column5Position=2\r\nColumn6Position=3\r\nColumn6Width=70\r\n"),
                              true),
         true, with([](TLayout &l) { l.Order = {1, 3, 4, 2, 0}; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(File());
        if (c.bytes) {
            ASSERT_TRUE(TestFiles::WriteAll(File(), *c.bytes));
        }
        TGrid grid(TViewKind::Table);
        ASSERT_EQ(LayoutOf(grid.view), design);
        EXPECT_EQ(RestoreGridLayout(grid.view, File()), c.restored);
        EXPECT_EQ(LayoutOf(grid.view), c.expected);
        EXPECT_EQ(QFile::exists(File()), c.bytes.has_value());
    }
}

// A grid without columns (its model is gone) stores nothing over a good
// layout, and a view that is no grid has no layout.
TEST_F(GridLayoutTest, NothingIsStoredForAGridWithoutColumns) {
    TGrid grid(TViewKind::Table);
    grid.Header()->hideSection(2);
    ASSERT_TRUE(SaveGridLayout(grid.view, File()));
    const QByteArray good = TestFiles::ReadAll(File());

    grid.view->setModel(nullptr);
    EXPECT_FALSE(SaveGridLayout(grid.view, File()));
    EXPECT_FALSE(RestoreGridLayout(grid.view, File()));
    QListView list;
    EXPECT_FALSE(SaveGridLayout(&list, File()));
    EXPECT_FALSE(SaveGridLayout(nullptr, File()));
    EXPECT_FALSE(RestoreGridLayout(nullptr, File()));
    EXPECT_EQ(TestFiles::ReadAll(File()), good);
}

// A list form restores its grid's layout when it is created and stores it
// when it is closed and when it is destroyed.
TEST_F(GridLayoutTest, KeeperRestoresOnCreationAndStoresOnCloseAndDestruction) {
    // The keeper comes after the grid, so it goes first.
    class TForm : public QWidget {
    public:
        explicit TForm(const QString &file) : keeper(this) { keeper.Add(grid.view, file); }
        TGrid grid{TViewKind::Table};
        TGridLayoutKeeper keeper;
    };

    TGrid stored(TViewKind::Table);
    stored.Header()->resizeSection(1, 150);
    ASSERT_TRUE(SaveGridLayout(stored.view, File()));

    auto form = std::make_unique<TForm>(File());
    EXPECT_EQ(form->grid.Header()->sectionSize(1), 150);
    form->show();
    form->grid.Header()->hideSection(3);
    form->close();
    TGrid afterClose(TViewKind::Table);
    RestoreGridLayout(afterClose.view, File());
    EXPECT_TRUE(afterClose.Header()->isSectionHidden(3));

    form->grid.Header()->moveSection(0, 4);
    const TLayout last = LayoutOf(form->grid.view);
    form.reset();
    TGrid afterDestruction(TViewKind::Table);
    RestoreGridLayout(afterDestruction.view, File());
    EXPECT_EQ(LayoutOf(afterDestruction.view), last);
}

} // namespace
