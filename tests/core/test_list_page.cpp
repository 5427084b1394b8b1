// The list-page kit: the list model over plain rows; the list page in a list
// form built as the list dialogs build it, driven by its controls' names
// (filter box keys, selection, layout file, column chooser); the field binder
// on a detail form.

#include "ChooserDriver.h"
#include "FormsFixture.h"
#include "GridClicks.h"
#include "common/IniFile.h"
#include "core/FormSetup.h"
#include "core/GridLayout.h"
#include "core/Language.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QImage>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <random>
#include <vector>

namespace {

const std::map<int, QString> ListPageTexts = {
    {0x65, "OK"},       {0x66, "Cancel"},  {0x2968, "Choose columns"}, {0x2001, "Name"},
    {0x2002, "Club"},   {0x2003, "Laps"},  {0x2010, "Car"},            {0x2011, "Racing"},
    {0x2012, "Number"}, {0x2013, "Class"}, {0x2014, "Since"},          {0x2015, "Weight"},
    {0x2016, "Notes"},
};

struct TDriver {
    int Key;
    QString Name;
    QString Club;
    int Laps;
};

bool NameMatches(const TDriver &driver, const QString &text) {
    return driver.Name.contains(text, Qt::CaseInsensitive);
}

// "#" is the grid's system column; a driver without club has a red club
// cell; laps sort by number.
enum { colKey, colName, colClub, colLaps };
TListColumns<TDriver> DriverColumns() {
    return {
        {0, 30, [](const TDriver &d) { return QString::number(d.Key); }},
        {0x2001, 120, [](const TDriver &d) { return d.Name; }},
        {0x2002, 100, [](const TDriver &d) { return d.Club; }, {},
         [](const TDriver &d) { return d.Club.isEmpty() ? QColor(Qt::red) : QColor(); }},
        {0x2003, 50, [](const TDriver &d) { return QString::number(d.Laps); }, [](const TDriver &d) { return d.Laps; }},
    };
}

std::vector<TDriver> Drivers() {
    return {
        {1, "Miller", "RC Oslo", 12}, {2, "Adams", "RC Bern", 9}, {3, "Carter", "", 100}, {4, "Millet", "RC Graz", 10}};
}

template <class Row>
QStringList Column(const TListModel<Row> &model, int column) {
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells << model.data(model.index(row, column)).toString();
    return cells;
}

// What the model told its views.
struct TModelSignals {
    int resets = 0;
    int inserted = 0;
    explicit TModelSignals(QAbstractItemModel &model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++inserted; });
    }
};

// ---- The model --------------------------------------------------------------

class ListModelTest : public ::testing::Test {
protected:
    std::vector<TDriver> drivers = Drivers();
    TListModel<TDriver> model{DriverColumns()};

    void SetUp() override {
        model.SetFilter(NameMatches);
        model.SetRows(drivers | std::views::transform([](TDriver &d) { return &d; }));
    }
};

// The rows that pass the filter are shown in list order; each shown row
// leads back to its entity.
TEST_F(ListModelTest, FilterShowsTheMatchingRowsInListOrder) {
    struct Case { const char *text; QStringList names; } cases[] = {
        {"", {"Miller", "Adams", "Carter", "Millet"}},
        {"mill", {"Miller", "Millet"}},
        {"ADAMS", {"Adams"}},
        {"nobody", {}},
    };
    for (const Case &c : cases) {
        model.SetFilterText(QString::fromLatin1(c.text));
        EXPECT_EQ(Column(model, colName), c.names) << c.text;
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.RowAt(row)->Name, c.names[row]);
            EXPECT_EQ(model.RowOf(model.RowAt(row)), row);
        }
        EXPECT_EQ(model.RowAt(model.rowCount()), nullptr);
        EXPECT_EQ(model.RowAt(-1), nullptr);
        EXPECT_EQ(model.AllRows().size(), drivers.size()) << "filtering keeps every row";
    }
    model.SetFilterText(QStringLiteral("mill"));
    EXPECT_EQ(model.RowOf(&drivers[1]), -1) << "a filtered row is not shown";
    model.SetFilter({});
    EXPECT_EQ(model.rowCount(), 4) << "without filter every row passes";
}

// Appending shows the row at once, without starting the grid anew; a row
// the filter keeps out is shown when the filter lets it in.
TEST_F(ListModelTest, AppendingAddsRowsWithoutAReset) {
    model.SetFilterText(QStringLiteral("m"));
    ASSERT_EQ(Column(model, colName), (QStringList{"Miller", "Adams", "Millet"}));
    TModelSignals heard(model);
    TDriver smith{5, "Smith", "RC Oslo", 3}, baker{6, "Baker", "RC Bern", 4};
    model.AppendRow(&smith);
    model.AppendRow(&baker);
    EXPECT_EQ(heard.resets, 0);
    EXPECT_EQ(heard.inserted, 1) << "only the matching row";
    EXPECT_EQ(Column(model, colName), (QStringList{"Miller", "Adams", "Millet", "Smith"}));
    EXPECT_EQ(model.AllRows().size(), 6u);

    model.SetFilterText(QString());
    EXPECT_EQ(Column(model, colName), (QStringList{"Miller", "Adams", "Carter", "Millet", "Smith", "Baker"}));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.AllRows().empty());
}

// Sorting goes by the sort key (laps as numbers, not as texts) and keeps
// to it for rows shown later; a selected row stays with its entity.
TEST_F(ListModelTest, SortingUsesTheSortKeyAndKeepsRowsWithTheirEntities) {
    QTableView view;
    view.setModel(&model);
    view.selectRow(model.RowOf(&drivers[3]));  // Millet

    model.sort(colLaps, Qt::AscendingOrder);
    EXPECT_EQ(Column(model, colLaps), (QStringList{"9", "10", "12", "100"}));
    EXPECT_EQ(view.currentIndex().row(), model.RowOf(&drivers[3]));
    EXPECT_EQ(model.RowAt(view.currentIndex().row())->Name, u"Millet");

    TDriver newcomer{5, "Newman", "RC Oslo", 11};
    model.AppendRow(&newcomer);
    EXPECT_EQ(Column(model, colLaps), (QStringList{"9", "10", "11", "12", "100"}));

    model.sort(colName, Qt::DescendingOrder);
    EXPECT_EQ(Column(model, colName), (QStringList{"Newman", "Millet", "Miller", "Carter", "Adams"}));
    model.SetFilterText(QStringLiteral("mil"));
    EXPECT_EQ(Column(model, colName), (QStringList{"Millet", "Miller"})) << "filtering keeps the order";
    model.SetFilterText(QString());
    model.sort(-1);
    EXPECT_EQ(Column(model, colName), (QStringList{"Miller", "Adams", "Carter", "Millet", "Newman"}))
        << "unsorted: list order";
}

// Texts, sort keys and cell colours by role.
TEST_F(ListModelTest, RolesGiveTextSortKeyAndColours) {
    const QColor line1(0xE0, 0xF0, 0xFF), line2(0xFF, 0xF8, 0xE0);
    const auto at = [this](int row, int column, int role) { return model.data(model.index(row, column), role); };
    EXPECT_EQ(at(0, colLaps, Qt::DisplayRole), QVariant(QStringLiteral("12")));
    EXPECT_EQ(at(0, colLaps, Qt::UserRole), QVariant(12));
    EXPECT_EQ(at(0, colName, Qt::UserRole), QVariant(QStringLiteral("Miller"))) << "no sort key: the text";
    EXPECT_FALSE(at(0, colName, Qt::BackgroundRole).isValid()) << "no line colours: the grid's own";

    model.SetLineColors([&] { return TTableLineColors{line1, line2}; });
    EXPECT_EQ(at(0, colName, Qt::BackgroundRole).value<QColor>(), line1);
    EXPECT_EQ(at(1, colName, Qt::BackgroundRole).value<QColor>(), line2);
    EXPECT_EQ(at(1, colClub, Qt::BackgroundRole).value<QColor>(), line2) << "a club: the line colour";
    EXPECT_EQ(at(2, colClub, Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.ColumnTextIds(), (QList<int>{0, 0x2001, 0x2002, 0x2003}));
    EXPECT_EQ(model.ColumnWidths(), (QList<int>{30, 120, 100, 50}));
}

// ---- The page ---------------------------------------------------------------

// A list form of drivers and a detail form of cars, as dialogs build them.
class TGUI_DriversDlg : public TGUI_BaseFormDlg {
public:
    TGUI_DriversDlg(const TDialogEnvironment &env, TListPage::TFilterBox filterBox) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_DriversDlg"));
        lpDrivers = new TListPage(this, "grdDrivers", filterBox);
        (new QVBoxLayout(this))->addWidget(lpDrivers);
        resize(600, 400);
        SetPlacement(DialogIds::ClubAdministration, 600, 400);
        FormCreate();
    }
    TListPage *lpDrivers;
};

class TFlow_Drivers : public TFlow_Template {
public:
    TFlow_Drivers(const TDialogEnvironment &env, std::vector<TDriver> &drivers,
                  TListPage::TFilterBox filterBox = TListPage::WithFilterBox)
        : TFlow_Template(env) {
        SetDialogId(DialogIds::ClubAdministration);
        m_form.reset(new TGUI_DriversDlg(env, filterBox));
        SetForm(m_form.get());
        Model = m_form->lpDrivers->SetColumns(env, QStringLiteral("Drivers.ini"), DriverColumns());
        Model->SetFilter(NameMatches);
        Model->SetRows(drivers | std::views::transform([](TDriver &d) { return &d; }));
    }
    TGUI_DriversDlg *Form() const { return m_form.get(); }
    TListPage *Page() const { return m_form->lpDrivers; }
    QTableView *Grid() const { return Page()->Grid(); }
    TListModel<TDriver> *Model;

private:
    TOwnedForm<TGUI_DriversDlg> m_form;
};

class ListPageTest : public TFormsFixture {
protected:
    std::vector<TDriver> drivers = Drivers();

    QString LayoutFile() const { return GridLayoutFileName(Root(), QStringLiteral("Drivers.ini")); }
    void WriteLanguageFile() override { WriteTexts(ListPageTexts); }

    std::unique_ptr<TFlow_Drivers> Open(TListPage::TFilterBox filterBox = TListPage::WithFilterBox) {
        auto flow = std::make_unique<TFlow_Drivers>(env, drivers, filterBox);
        flow->Form()->ShowForm();
        return flow;
    }

    static void SendKey(QWidget *target, QEvent::Type type, int key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static QList<int> SelectedRows(const QTableView *grid) {
        QList<int> rows;
        for (const QModelIndex &index : grid->selectionModel()->selectedRows())
            rows << index.row();
        return rows;
    }
};

// The grid is read-only, by whole rows, one at a time; its headers carry the
// language texts, its columns their widths, and the system column is hidden.
TEST_F(ListPageTest, GridIsSetUpFromTheColumns) {
    auto flow = Open();
    QTableView *grid = flow->Grid();
    EXPECT_EQ(grid->objectName(), u"grdDrivers");
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_FALSE(grid->wordWrap());
    QStringList headers;
    for (int column = 0; column < flow->Model->columnCount(); ++column)
        headers << flow->Model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"", "Name", "Club", "Laps"}));
    EXPECT_TRUE(grid->isColumnHidden(colKey));
    EXPECT_EQ(grid->columnWidth(colName), 120);
    EXPECT_EQ(grid->columnWidth(colLaps), 50);
    EXPECT_EQ(flow->Form()->findChild<TButtonEdit *>(QStringLiteral("edtTools")), flow->Page()->edtTools);
    grid->setSortingEnabled(true);
    grid->sortByColumn(colLaps, Qt::DescendingOrder);
    EXPECT_EQ(Column(*flow->Model, colLaps), (QStringList{"100", "12", "10", "9"})) << "by the sort key";

    auto bare = std::make_unique<TFlow_Drivers>(env, drivers, TListPage::NoFilterBox);
    EXPECT_EQ(bare->Page()->edtTools, nullptr);
    EXPECT_EQ(bare->Form()->findChild<TButtonEdit *>(), nullptr);
    EXPECT_EQ(bare->Model->rowCount(), 4);
}

// Typing filters the rows; the one row left is selected, with more or fewer
// rows nothing is; the box's buttons follow its text.
TEST_F(ListPageTest, TypingFiltersAndSelectsTheOneRowLeft) {
    auto flow = Open();
    TListPage &page = *flow->Page();
    QStringList heard;
    QObject::connect(&page, &TListPage::FilterChanged, [&](const QString &text) { heard << text; });
    struct Case { const char *text; QStringList names; QList<int> selected; } cases[] = {
        {"mil", {"Miller", "Millet"}, {}},
        {"millet", {"Millet"}, {0}},
        {"millets", {}, {}},
        {"ADA", {"Adams"}, {0}},
        {"", {"Miller", "Adams", "Carter", "Millet"}, {}},
    };
    for (const Case &c : cases) {
        page.edtTools->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(page.FilterText(), QString::fromLatin1(c.text));
        EXPECT_EQ(Column(*flow->Model, colName), c.names) << c.text;
        EXPECT_EQ(SelectedRows(flow->Grid()), c.selected) << c.text;
        EXPECT_EQ(page.actSearch->isVisible(), c.names.size() == 4) << c.text;
        EXPECT_EQ(page.actClear->isVisible(), c.names.size() != 4) << c.text;
    }
    EXPECT_EQ(heard, (QStringList{"mil", "millet", "millets", "ADA", ""}));

    page.edtTools->setText(QStringLiteral("carter"));
    page.actClear->trigger();
    EXPECT_TRUE(page.edtTools->text().isEmpty());
    EXPECT_EQ(flow->Model->rowCount(), 4);
    EXPECT_TRUE(page.actSearch->isVisible());
    EXPECT_FALSE(page.actClear->isVisible());
}

// Down in the box moves into the grid on its first row; Escape empties a
// box that holds text and keeps the form, the next Escape closes it.
TEST_F(ListPageTest, DownMovesIntoTheGridAndEscapeEmptiesTheBoxBeforeClosing) {
    auto flow = Open();
    TListPage &page = *flow->Page();
    QApplication::setActiveWindow(&mainWindow);
    page.edtTools->setFocus();
    page.edtTools->setText(QStringLiteral("mil"));
    SendKey(page.edtTools, QEvent::KeyRelease, Qt::Key_Down);
    EXPECT_EQ(flow->Form()->focusWidget(), flow->Grid());
    EXPECT_EQ(page.CurrentRow(), 0);
    EXPECT_EQ(flow->Model->RowAt(page.CurrentRow())->Name, u"Miller");

    page.edtTools->setFocus();
    SendKey(page.edtTools, QEvent::KeyPress, Qt::Key_Escape);
    SendKey(page.edtTools, QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_TRUE(page.edtTools->text().isEmpty());
    EXPECT_EQ(flow->Model->rowCount(), 4);
    EXPECT_TRUE(flow->Form()->FormWindow()->isVisible());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_TRUE(receiver.Messages.isEmpty());

    SendKey(page.edtTools, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(flow->Form()->FormWindow()->isVisible());
    QCoreApplication::sendPostedEvents(&receiver);
    EXPECT_EQ(receiver.Messages,
              (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::ClubAdministration}}));
}

// The current row and a double click are reported by row, which leads to
// the entity.
TEST_F(ListPageTest, CurrentAndActivatedRowsAreReported) {
    auto flow = Open();
    QList<int> current, activated;
    QObject::connect(flow->Page(), &TListPage::CurrentRowChanged, [&](int row) { current << row; });
    QObject::connect(flow->Page(), &TListPage::RowActivated, [&](int row) { activated << row; });
    flow->Page()->SelectRow(2);
    EXPECT_EQ(flow->Model->RowAt(current.value(0))->Name, u"Carter");
    emit flow->Grid()->doubleClicked(flow->Model->index(1, colName));
    EXPECT_EQ(activated, QList<int>{1});
    flow->Page()->edtTools->setText(QStringLiteral("nobody"));
    EXPECT_EQ(current.last(), -1);
    EXPECT_EQ(flow->Page()->CurrentRow(), -1);
}

// A handler of the current row that puts the grid back (a question it asked
// was answered so) holds that row against the selection that the mouse
// press makes after the handler: highlighted and current stay the held row,
// and the handler hears nothing of it. Holding no row keeps every row
// unselected. The next click moves on as ever, and so do the keys.
TEST_F(ListPageTest, AHeldRowOutlastsTheMousePressThatMovedTheGrid) {
    auto flow = Open(TListPage::NoFilterBox);
    TListPage *page = flow->Page();
    QTableView *grid = flow->Grid();
    for (QAbstractItemView::SelectionMode mode :
         {QAbstractItemView::SingleSelection, QAbstractItemView::ExtendedSelection}) {
        SCOPED_TRACE(int(mode));
        grid->setSelectionMode(mode);
        page->SelectRow(0);
        for (const int held : {0, -1}) {
            SCOPED_TRACE(held);
            QList<int> heard;
            const QMetaObject::Connection refuse = QObject::connect(page, &TListPage::CurrentRowChanged, [&](int row) {
                heard << row;
                page->HoldRow(held);
            });
            ClickRow(grid, 2, colName);
            QObject::disconnect(refuse);
            EXPECT_EQ(heard, QList<int>{2}) << "the hold is not heard";
            EXPECT_EQ(page->CurrentRow(), held);
            EXPECT_EQ(SelectedRows(grid), held < 0 ? QList<int>{} : QList<int>{held});
            QCoreApplication::processEvents();
            EXPECT_EQ(SelectedRows(grid), held < 0 ? QList<int>{} : QList<int>{held});
            // Once the press is done, the mouse and the keys move freely.
            ClickRow(grid, 3, colName);
            EXPECT_EQ(page->CurrentRow(), 3);
            EXPECT_EQ(SelectedRows(grid), QList<int>{3});
            SendKey(grid, QEvent::KeyPress, Qt::Key_Up);
            EXPECT_EQ(page->CurrentRow(), 2);
            EXPECT_EQ(SelectedRows(grid), QList<int>{2});
            page->SelectRow(0);
        }
    }
}

// The grid's layout is kept in its file when the form closes and when it is
// freed, and comes back in the next form; no file says a system column is
// shown.
TEST_F(ListPageTest, LayoutIsKeptInItsFile) {
    {
        auto flow = Open();
        flow->Grid()->setColumnWidth(colName, 177);
        flow->Form()->CloseForm();
        ASSERT_TRUE(QFile::exists(LayoutFile()));
        EXPECT_EQ(TIniFile(LayoutFile()).ReadInteger(QStringLiteral("grdDrivers"), QStringLiteral("Column1Width"), 0),
                  177);
        flow->Grid()->setColumnHidden(colClub, true);
    }
    EXPECT_FALSE(TIniFile(LayoutFile()).ReadBool(QStringLiteral("grdDrivers"), QStringLiteral("Column2Visible"), true))
        << "stored again when the form was freed";

    TIniFile file(LayoutFile());
    file.WriteBool(QStringLiteral("grdDrivers"), QStringLiteral("Column0Visible"), true);
    ASSERT_TRUE(file.UpdateFile());
    auto again = Open();
    EXPECT_EQ(again->Grid()->columnWidth(colName), 177);
    EXPECT_TRUE(again->Grid()->isColumnHidden(colClub));
    EXPECT_TRUE(again->Grid()->isColumnHidden(colKey));

    // Without a program folder nothing is kept.
    env.ProgramFolder.clear();
    QFile::remove(LayoutFile());
    Open().reset();
    EXPECT_FALSE(QFile::exists(LayoutFile()));
}

// The box's column button runs the chooser on the grid: it offers the
// columns with text ids only, and hides the column the user unticks.
TEST_F(ListPageTest, ColumnChooserHidesAColumn) {
    auto flow = Open();
    QStringList offered;
    RunChooser([&] { flow->Page()->actColumns->trigger(); return true; }, [&](TGUI_GridFieldDlg &chooser) {
        for (int i = 0; i < chooser.clbFields->count(); ++i)
            offered << chooser.clbFields->item(i)->text();
        chooser.clbFields->item(1)->setCheckState(Qt::Unchecked);  // Club
        chooser.btnOk->click();
    });
    EXPECT_EQ(offered, (QStringList{"Name", "Club", "Laps"}));
    EXPECT_TRUE(flow->Grid()->isColumnHidden(colClub));
    EXPECT_FALSE(flow->Grid()->isColumnHidden(colName));
    EXPECT_FALSE(flow->Grid()->isColumnHidden(colLaps));
}

// ---- The field binder -------------------------------------------------------

struct TCar {
    QString Name;
    bool Racing = false;
    int Number = 0;
    int Class = 0;
    QDate Since;
    double Weight = 0;
    QString Notes;
    // Kept behind a getter and setter, as entities keep their fields.
    uint8_t Channel = 0;
    uint8_t GetChannel() const { return Channel; }
    void SetChannel(uint8_t channel) { Channel = channel; }
};

class TGUI_CarDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_CarDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_CarDlg"));
        auto *layout = new QVBoxLayout(this);
        const auto add = [&](auto *control, const char *name) {
            layout->addWidget(Named(control, name));
            return control;
        };
        lblName = add(new QLabel(this), "lblName");
        edtName = add(new QLineEdit(this), "edtName");
        cbRacing = add(new QCheckBox(this), "cbRacing");
        lblNumber = add(new QLabel(this), "lblNumber");
        sedtNumber = add(new QSpinBox(this), "sedtNumber");
        sedtNumber->setRange(0, 1000);
        lblClass = add(new QLabel(this), "lblClass");
        cbClass = add(new QComboBox(this), "cbClass");
        cbClass->addItems({"1:10", "1:8", "1:5"});
        deSince = add(new QDateEdit(this), "deSince");
        dsedtWeight = add(new QDoubleSpinBox(this), "dsedtWeight");
        dsedtWeight->setRange(0, 100);
        memNotes = add(new QPlainTextEdit(this), "memNotes");
        sedtChannel = add(new QSpinBox(this), "sedtChannel");
        FormCreate();
    }
    QLabel *lblName, *lblNumber, *lblClass;
    QLineEdit *edtName;
    QCheckBox *cbRacing;
    QSpinBox *sedtNumber, *sedtChannel;
    QComboBox *cbClass;
    QDateEdit *deSince;
    QDoubleSpinBox *dsedtWeight;
    QPlainTextEdit *memNotes;
};

class TFlow_Car : public TFlow_Template {
public:
    explicit TFlow_Car(const TDialogEnvironment &env) : TFlow_Template(env) {
        m_form.reset(new TGUI_CarDlg(env));
        SetForm(m_form.get());
        ResetState();
        TGUI_CarDlg &f = *m_form.get();
        Fields.Bind(f.edtName, f.lblName, 0x2010, &TCar::Name);
        Fields.Bind(f.cbRacing, nullptr, 0x2011, &TCar::Racing);
        Fields.Bind(f.sedtNumber, f.lblNumber, 0x2012, &TCar::Number);
        Fields.Bind(f.cbClass, f.lblClass, 0x2013, &TCar::Class);
        Fields.Bind(f.deSince, nullptr, 0, &TCar::Since);
        Fields.Bind(f.dsedtWeight, nullptr, 0, &TCar::Weight);
        Fields.Bind(f.memNotes, nullptr, 0, &TCar::Notes);
        Fields.Bind(f.sedtChannel, nullptr, 0, &TCar::GetChannel, &TCar::SetChannel);
    }
    void HookEditControls() override {
        TFlow_Template::HookEditControls();
        SetModifiedCallback([this](QObject *sender) { Changed << sender->objectName(); });
    }
    TGUI_CarDlg *Form() const { return m_form.get(); }

    TFieldBinder<TCar> Fields{this};
    QStringList Changed;

private:
    TOwnedForm<TGUI_CarDlg> m_form;
};

// Load puts every field into its editor with tracking off, and turns it on;
// Store writes the editors back, the user's changes included; the labels
// carry their texts.
TEST_F(ListPageTest, FieldBinderRoundTrip) {
    TFlow_Car flow(env);
    TGUI_CarDlg &f = *flow.Form();
    EXPECT_EQ(f.lblName->text(), u"Car");
    EXPECT_EQ(f.cbRacing->text(), u"Racing") << "without label, on the editor itself";
    EXPECT_EQ(f.lblClass->text(), u"Class");

    const TCar car{"Hornet", true, 17, 2, QDate(2024, 5, 17), 1.75, "two\nlines", 7};
    flow.SetTracking(true);  // as after an earlier record
    flow.Fields.Load(car);
    EXPECT_TRUE(flow.Changed.isEmpty()) << "filling is no change";
    EXPECT_TRUE(flow.Tracking());
    EXPECT_EQ(f.edtName->text(), u"Hornet");
    EXPECT_TRUE(f.cbRacing->isChecked());
    EXPECT_EQ(f.sedtNumber->value(), 17);
    EXPECT_EQ(f.cbClass->currentIndex(), 2);
    EXPECT_EQ(f.deSince->date(), QDate(2024, 5, 17));
    EXPECT_EQ(f.dsedtWeight->value(), 1.75);
    EXPECT_EQ(f.memNotes->toPlainText(), u"two\nlines");
    EXPECT_EQ(f.sedtChannel->value(), 7);

    TCar stored;
    flow.Fields.Store(stored);
    EXPECT_EQ(stored.Name, car.Name);
    EXPECT_EQ(stored.Racing, car.Racing);
    EXPECT_EQ(stored.Number, car.Number);
    EXPECT_EQ(stored.Class, car.Class);
    EXPECT_EQ(stored.Since, car.Since);
    EXPECT_EQ(stored.Weight, car.Weight);
    EXPECT_EQ(stored.Notes, car.Notes);
    EXPECT_EQ(stored.Channel, car.Channel);

    f.sedtNumber->setValue(18);
    f.cbRacing->setChecked(false);
    EXPECT_EQ(flow.Changed, (QStringList{"sedtNumber", "cbRacing"}));
    flow.Fields.Store(stored);
    EXPECT_EQ(stored.Number, 18);
    EXPECT_FALSE(stored.Racing);
    EXPECT_EQ(stored.Name, u"Hornet");

    EXPECT_TRUE(flow.Fields.IsBound(f.memNotes));
    EXPECT_FALSE(flow.Fields.IsBound(f.lblName));
    flow.Fields.SetEnabled(false);
    EXPECT_FALSE(f.edtName->isEnabled());
    EXPECT_FALSE(f.sedtChannel->isEnabled());
    EXPECT_TRUE(f.lblName->isEnabled());
}

// Emptied (no record shown), a date editor shows a blank wherever its cursor
// stood, and gives no date; a date loaded afterwards is shown whole, with
// the special text the form gave the editor back for its minimum; a record
// without a date leaves it blank. A number editor is emptied of its text.
TEST_F(ListPageTest, FieldBinderEmptiesADateWhole) {
    TFlow_Car flow(env);
    TGUI_CarDlg &f = *flow.Form();
    f.deSince->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    f.deSince->setMinimumDate(QDate(2000, 1, 1));
    f.deSince->setSpecialValueText(QStringLiteral("never"));
    // The text the editor shows, blanks trimmed.
    const auto shown = [&]() -> std::string {
        const auto *line = f.deSince->findChild<QLineEdit *>();
        return line ? line->displayText().trimmed().toStdString() : std::string("<no line>");
    };
    TCar car{"Hornet", true, 17, 2, QDate(2024, 5, 17), 1.75, "", 7};
    const std::pair<const char *, QDateTimeEdit::Section> cursors[] = {{"no part chosen", QDateTimeEdit::NoSection},
                                                                       {"day", QDateTimeEdit::DaySection},
                                                                       {"month", QDateTimeEdit::MonthSection},
                                                                       {"year", QDateTimeEdit::YearSection}};
    for (const auto &[where, section] : cursors) {
        SCOPED_TRACE(where);
        flow.Fields.Load(car);
        ASSERT_EQ(shown(), "17.05.2024");
        if (section != QDateTimeEdit::NoSection) {
            f.deSince->setCurrentSection(section);
            ASSERT_EQ(f.deSince->currentSection(), section);
        }
        flow.Fields.Clear();
        EXPECT_EQ(shown(), "") << "the emptied editor shows part of the date";
        EXPECT_EQ(f.sedtNumber->text().toStdString(), "");
        TCar stored = car;
        flow.Fields.Store(stored);
        EXPECT_EQ(stored.Since.toString(Qt::ISODate).toStdString(), "") << "the emptied editor gives a date";
    }

    flow.Fields.Load(car);
    EXPECT_EQ(shown(), "17.05.2024");
    car.Since = QDate(2000, 1, 1);
    flow.Fields.Load(car);
    EXPECT_EQ(shown(), "never") << "the form's special text is not back";
    TCar stored;
    flow.Fields.Store(stored);
    EXPECT_EQ(stored.Since.toString(Qt::ISODate).toStdString(), "2000-01-01");
    car.Since = QDate();
    flow.Fields.Load(car);
    EXPECT_EQ(shown(), "");
    stored.Since = QDate(2024, 5, 17);
    flow.Fields.Store(stored);
    EXPECT_EQ(stored.Since.toString(Qt::ISODate).toStdString(), "");
}

// ---- Empty grids ----------------------------------------------------------------

// A form with a tree grid of its own (not a list page) over a plain model.
class TGUI_TreeDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_TreeDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
        setObjectName(QStringLiteral("TGUI_TreeDlg"));
        tvItems = new QTreeView(this);
        tvItems->setObjectName(QStringLiteral("tvItems"));
        tvItems->setModel(&items);
        (new QVBoxLayout(this))->addWidget(tvItems);
        resize(500, 500);
        FormCreate();
    }
    QStandardItemModel items;
    QTreeView *tvItems;
};

// The pixels of the grid's viewport from the line on down that differ from
// its background (the colour of its bottom right corner).
int InkFrom(QAbstractItemView *view, int top) {
    QCoreApplication::processEvents();
    const QImage picture = view->viewport()->grab().toImage();
    const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
    int ink = 0;
    for (int y = std::max(top, 0); y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += picture.pixel(x, y) != background;
    return ink;
}

// The line below the grid's last row (0 without rows).
int BelowRows(QAbstractItemView *view) {
    QAbstractItemModel *model = view->model();
    if (!model || model->rowCount() == 0)
        return 0;
    // The first column the view shows (a table may hide its first).
    for (int column = 0; column < model->columnCount(); ++column) {
        const QRect last = view->visualRect(model->index(model->rowCount() - 1, column));
        if (!last.isEmpty())
            return last.bottom() + 4;
    }
    return 0;
}

// An empty grid says so in the language of the program, a grid with rows
// does not; list pages and grids of their own alike, and the text follows a
// change of the language.
TEST_F(ListPageTest, AnEmptyGridShowsTheNoDataText) {
    auto texts = ListPageTexts;
    texts[0x3109] = QStringLiteral("<No data to display>");
    WriteTexts(texts);

    std::vector<TDriver> none;
    auto empty = std::make_unique<TFlow_Drivers>(env, none);
    empty->Form()->ShowForm();
    empty->Form()->resize(600, 500);
    auto filled = Open();
    filled->Form()->resize(600, 500);
    ASSERT_EQ(empty->Model->rowCount(), 0);
    ASSERT_EQ(filled->Model->rowCount(), 4);

    const int emptyInk = InkFrom(empty->Grid(), 0);
    EXPECT_GT(emptyInk, 20) << "the empty grid shows no text";
    EXPECT_EQ(InkFrom(filled->Grid(), BelowRows(filled->Grid())), 0) << "a grid with rows shows the text";

    // A tree grid of a form, empty and then with a row.
    TGUI_TreeDlg tree(env);
    tree.ShowForm();
    EXPECT_GT(InkFrom(tree.tvItems, 0), 20) << "the empty tree shows no text";
    tree.items.appendRow(new QStandardItem(QStringLiteral("Heat 1")));
    EXPECT_EQ(InkFrom(tree.tvItems, BelowRows(tree.tvItems)), 0) << "a tree with a row shows the text";

    // The rows filtered away: the text comes back.
    filled->Model->SetFilterText(QStringLiteral("nobody"));
    ASSERT_EQ(filled->Model->rowCount(), 0);
    EXPECT_EQ(InkFrom(filled->Grid(), 0), emptyInk);

    // Another language: another text, drawn at once.
    texts[0x3109] = QStringLiteral("<Keine Daten vorhanden zum Anzeigen>");
    WriteTexts(texts);
    const int otherInk = InkFrom(empty->Grid(), 0);
    EXPECT_GT(otherInk, 20);
    EXPECT_NE(otherInk, emptyInk) << "the text did not follow the language";
}


// ---- The highlighted rows ------------------------------------------------------

// The highlighted rows of a view as they were counted before they were
// counted linearly: every selected index's row once, in the order of the
// selected indexes. The order the rows come in is held against it.
QModelIndexList HighlightedRowsOneByOne(const QAbstractItemView *view) {
    QModelIndexList rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes()) {
        const QModelIndex first = index.siblingAtColumn(0);
        if (!rows.contains(first))
            rows.append(first);
    }
    return rows;
}

// Generated selections on tables and trees of odd and even row counts, of one
// and three columns: whole rows, single cells, blocks across rows and
// columns, the same row twice, cells taken out again, and cells that cannot
// be highlighted (not selectable, or disabled). The truth is the generator's
// record of the cells it highlighted: each row that has a highlighted cell
// that can be highlighted counts, once; the order is the order of the
// selection's indexes.
TEST(HighlightedRowsTest, EachHighlightedRowCountsOnceInTheOrderOfTheSelection) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        const bool tree = seed % 2 == 0;
        const int rows = 4 + pick(7);  // 4 .. 10, odd and even
        const int columns = seed % 3 == 0 ? 1 : 3;
        QStandardItemModel model(0, columns);
        // The parents whose rows may be highlighted: the top level, and in a
        // tree the children of two groups.
        QList<QModelIndex> parents{QModelIndex()};
        const auto fill = [&](QStandardItem *under) {
            for (int row = 0; row < rows; ++row) {
                QList<QStandardItem *> cells;
                for (int column = 0; column < columns; ++column) {
                    auto *cell = new QStandardItem(QStringLiteral("%1/%2").arg(row).arg(column));
                    const int odd = pick(12);
                    if (odd == 0)
                        cell->setSelectable(false);
                    else if (odd == 1)
                        cell->setEnabled(false);
                    cells << cell;
                }
                if (under)
                    under->appendRow(cells);
                else
                    model.appendRow(cells);
            }
        };
        fill(nullptr);
        if (tree) {
            for (int group : {0, 2}) {
                fill(model.item(group));
                parents << model.index(group, 0);
            }
        }
        std::unique_ptr<QAbstractItemView> view;
        if (tree)
            view = std::make_unique<QTreeView>();
        else
            view = std::make_unique<QTableView>();
        view->setModel(&model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        QItemSelectionModel *selection = view->selectionModel();

        // The record: the highlighted cells of each parent's rows.
        std::map<std::pair<int, int>, std::set<int>> record;  // (parent, row) -> columns
        const int steps = 1 + pick(8);
        for (int step = 0; step < steps; ++step) {
            const int parent = pick(int(parents.size()));
            const QModelIndex under = parents[parent];
            const int top = pick(rows);
            const int bottom = std::min(rows - 1, top + pick(3));
            const int left = pick(columns);
            const int right = std::min(columns - 1, left + pick(2));
            const int kind = pick(4);
            if (kind == 3) {
                // A cell taken out again.
                selection->select(model.index(top, left, under), QItemSelectionModel::Deselect);
                record[{parent, top}].erase(left);
                continue;
            }
            // A whole row, a cell, or a block.
            const bool wholeRows = kind == 0;
            const int from = wholeRows ? 0 : left, to = wholeRows ? columns - 1 : right;
            const int last = kind == 1 ? top : bottom;
            selection->select(QItemSelection(model.index(top, from, under), model.index(last, to, under)),
                              QItemSelectionModel::Select);
            for (int row = top; row <= last; ++row) {
                for (int column = from; column <= to; ++column)
                    record[{parent, row}].insert(column);
            }
        }

        std::set<std::pair<int, int>> expected;
        for (const auto &[where, cells] : record) {
            const QModelIndex under = parents[where.first];
            for (int column : cells) {
                const Qt::ItemFlags flags = model.flags(model.index(where.second, column, under));
                if (flags.testFlag(Qt::ItemIsSelectable) && flags.testFlag(Qt::ItemIsEnabled))
                    expected.insert(where);
            }
        }

        const QModelIndexList highlighted = HighlightedRows::Of(view.get());
        std::set<std::pair<int, int>> counted;
        for (const QModelIndex &row : highlighted) {
            EXPECT_EQ(row.column(), 0);
            const int parent = int(parents.indexOf(row.parent()));
            EXPECT_TRUE(counted.insert({parent, row.row()}).second) << "row " << row.row() << " twice";
        }
        EXPECT_EQ(counted, expected);
        EXPECT_EQ(highlighted, HighlightedRowsOneByOne(view.get())) << "in another order";
        const int single = expected.size() == 1 ? expected.begin()->second : -1;
        EXPECT_EQ(HighlightedRows::SingleRowOf(view.get()), single);
    }
}

} // namespace
