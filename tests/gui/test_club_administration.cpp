// The club administration, and with it the administration-dialog pattern it
// is built on: driven headless by its controls' names on a real SQLite
// program folder, its questions and errors answered by the buttons of the
// message boxes.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "KeyPresses.h"
#include "SmallDisk.h"
#include "common/IniFile.h"
#include "core/GridLayout.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "gui/admin/ClubAdministration.h"
#include "model/MasterData.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace {

using TClubColumn = TFlow_ClubAdministration::TColumn;
using TState = TFlow_AdminDialog::TState;

struct TClubSeed {
    const char *Initial;
    const char *Name;
    const char *Location;
};

class ClubAdministrationTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TFlow_ClubAdministration> flow;
    TMessageBoxAnswers boxes;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env.TableLineColors = [] { return TTableLineColors{QColor(0xFF, 0xFF, 0xFF), QColor(0xD9, 0xE9, 0xFF)}; };
        OpenDatabase();
    }

    void TearDown() override {
        flow.reset();
        masterData.reset();
        engine.reset();
    }

    void OpenDatabase() {
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        masterData = std::make_unique<TCore_MasterData>(*engine);
        env.Engine = engine.get();
        env.MasterData = masterData.get();
    }

    // Stores the clubs and loads the master data's club list.
    void Seed(std::initializer_list<TClubSeed> clubs) {
        for (const TClubSeed &seed : clubs) {
            TQOR_Club club(*engine);
            club.SetInitial(QString::fromUtf8(seed.Initial));
            club.SetName(QString::fromUtf8(seed.Name));
            club.SetLocation(QString::fromUtf8(seed.Location));
            club.Insert();
        }
        masterData->Clubs().ClearAndFree();
        masterData->Clubs().Load();
    }
    void SeedSix() {
        Seed({{"RC Nord", "Racing Club Nord", "Kiel"},
              {"alpha", "Alpha Racers", "Bern"},
              {"RC Süd", "Racing Club Süd", "München"},
              {"Delta", "Delta Team", "Graz"},
              {"rc ost", "Racing Club Ost", "Wien"},
              {"Bravo", "Bravo Cars", "Oslo"}});
    }

    TFlow_ClubAdministration &Open() {
        flow = std::make_unique<TFlow_ClubAdministration>(env);
        flow->Show();
        return *flow;
    }

    TGUI_ClubAdministrationDlg &Form() const { return *flow->Form(); }
    QTableView *Grid() const { return Form().Grid(); }
    template <class T = QWidget>
    T *Control(const QByteArray &name) const { return ControlOf<T>(Form(), name); }
    QPushButton *Button(const char *name) const { return Control<QPushButton>(name); }

    QStringList Shown(int column) const { return ColumnTexts(Grid(), column); }
    QStringList MasterInitials() const {
        QStringList initials;
        for (int i = 0; i < masterData->Clubs().Count(); ++i)
            initials << masterData->Clubs()[i]->GetInitial();
        return initials;
    }
    // The initials stored in table clubs, in key order.
    QStringList StoredInitials() const {
        QStringList initials;
        for (const auto &club : LoadEntities<TQOR_Club>(*engine))
            initials << club->GetInitial();
        return initials;
    }
    TQOR_Club *MasterClub(const QString &initial) const {
        return masterData->Clubs().FindFirst([&](const TQOR_Club &c) { return c.GetInitial() == initial; });
    }

    // Makes the grid rows selected as a user's clicks would, the first one
    // current.
    void SelectRows(std::initializer_list<int> rows) {
        QItemSelectionModel *selection = Grid()->selectionModel();
        bool first = true;
        for (int row : rows) {
            const QModelIndex index = Grid()->model()->index(row, TClubColumn::colInitial);
            const auto flags = (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                               QItemSelectionModel::Rows;
            if (first)
                selection->setCurrentIndex(index, flags);
            else
                selection->select(index, flags);
            first = false;
        }
    }
    int RowOf(const QString &initial) const { return Shown(TClubColumn::colInitial).indexOf(initial); }

    struct TButtons {
        bool Add, Save, Cancel, Remove, ListTab;
        bool operator==(const TButtons &) const = default;
    };
    TButtons Buttons() const {
        return {Button("btnAdd")->isEnabled(), Button("btnSave")->isEnabled(), Button("btnCancel")->isEnabled(),
                Button("btnRemove")->isEnabled(), Form().cxPageControl->isTabEnabled(0)};
    }

    void Type(const char *editor, const QString &text) { Control<QLineEdit>(editor)->setText(text); }

    // A trigger that makes every write of that kind to table clubs fail as
    // a full disk would, with SQLite's own error path.
    void FailClubWrites(const char *operation, const char *when = "1") {
        engine->GetDatabase().Exec(QStringLiteral("CREATE TRIGGER \"fail_%1\" BEFORE %1 ON clubs WHEN %2 "
                                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                                       .arg(QString::fromLatin1(operation), QString::fromUtf8(when)));
    }
    void AllowClubWrites(const char *operation) {
        engine->GetDatabase().Exec(QStringLiteral("DROP TRIGGER \"fail_%1\"").arg(QString::fromLatin1(operation)));
    }

    QString LayoutFile() const { return GridLayoutFileName(Root(), QStringLiteral("MasterDataClub.ini")); }
    QString PlacementFile() const { return Root() + QStringLiteral("Config/FormRegistration/RegForm.ini"); }
};

// ---- Opening ----------------------------------------------------------------

// The dialog opens on its list: every club, by initial ignoring letter case,
// with the editors' columns; the online-portal flag is hidden on the detail
// page; rows alternate the configuration's line colours.
TEST_F(ClubAdministrationTest, OpensOnTheListOfEveryClubByInitial) {
    SeedSix();
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Club Administration");
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
    EXPECT_EQ(Shown(TClubColumn::colInitial), (QStringList{"alpha", "Bravo", "Delta", "RC Nord", "rc ost", "RC Süd"}));
    EXPECT_EQ(Shown(TClubColumn::colLocation), (QStringList{"Bern", "Oslo", "Graz", "Kiel", "Wien", "München"}));
    EXPECT_EQ(Shown(TClubColumn::colZoVOV).first(), u"No");
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_FALSE(Control<QCheckBox>("cbZoVOV")->isVisible());
    EXPECT_FALSE(Control<QLabel>("lZoVOV")->isVisible());
    EXPECT_TRUE(Control<QLineEdit>("edtName")->isVisibleTo(Form().cxTabSheet2));
    EXPECT_EQ(Control<QLineEdit>("edtInitial")->maxLength(), 30);
    EXPECT_EQ(Control<QLineEdit>("edtWeb")->maxLength(), 100);
    EXPECT_EQ(Grid()->selectionMode(), QAbstractItemView::ExtendedSelection);

    const QAbstractItemModel *model = Grid()->model();
    EXPECT_EQ(model->data(model->index(0, TClubColumn::colName), Qt::BackgroundRole).value<QColor>(), QColor(0xFFFFFF));
    EXPECT_EQ(model->data(model->index(1, TClubColumn::colName), Qt::BackgroundRole).value<QColor>(), QColor(0xD9E9FF));
    EXPECT_EQ(model->data(model->index(2, TClubColumn::colName), Qt::BackgroundRole).value<QColor>(), QColor(0xFFFFFF));

    // The detail page by its tab, no club having had the focus: nothing to
    // edit.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::DetailPage);
    EXPECT_FALSE(Control<QLineEdit>("edtInitial")->isEnabled());
    EXPECT_FALSE(Control<QLineEdit>("edtWeb")->isEnabled());
}

// ---- The filter box ---------------------------------------------------------

// The filter keeps the clubs whose texts hold it, letter case ignored also
// in Greek and Cyrillic; one row left is selected and may be removed, any
// other count selects nothing; typing is never a change to save. A pasted
// text of 10,000 characters filters like any other.
TEST_F(ClubAdministrationTest, FilterSelectsTheOneRowLeftAndIsNeverAChange) {
    SeedSix();
    Seed({{"ΑΕΚ", "Αθλητική Ένωσις Κωνσταντινουπόλεως", "Αθήνα"}, {"ЦСКА", "Центральный спортивный клуб", "Москва"}});
    Open();
    struct Case {
        QString text;
        QStringList initials;
        bool selected;
    } cases[] = {
        {"racing club", {"RC Nord", "rc ost", "RC Süd"}, false},
        {"MÜNCHEN", {"RC Süd"}, true},
        {"αθήνα", {"ΑΕΚ"}, true},
        {"ΈΝΩΣΙΣ", {"ΑΕΚ"}, true},
        {"москва", {"ЦСКА"}, true},
        {"ЦЕНТРАЛЬНЫЙ", {"ЦСКА"}, true},
        {QString(10000, u'x'), {}, false},
        {QString(9999, u'y') + u'z', {}, false},
        {"", {"alpha", "Bravo", "Delta", "RC Nord", "rc ost", "RC Süd", "ΑΕΚ", "ЦСКА"}, false},
    };
    for (const Case &c : cases) {
        const std::string label = c.text.left(20).toStdString();
        Form().edtTools->setFocus();
        Form().edtTools->setText(c.text);
        PressKey(Form().edtTools, Qt::Key_End);
        EXPECT_EQ(Shown(TClubColumn::colInitial), c.initials) << label;
        const QModelIndexList selected = Grid()->selectionModel()->selectedRows();
        EXPECT_EQ(selected.size(), c.selected ? 1 : 0) << label;
        if (c.selected) {
            EXPECT_EQ(flow->Current()->GetInitial(), c.initials.first()) << label;
            EXPECT_TRUE(Button("btnRemove")->isEnabled()) << label;
        }
        EXPECT_FALSE(Button("btnSave")->isEnabled()) << label;
        EXPECT_FALSE(Button("btnCancel")->isEnabled()) << label;
        EXPECT_TRUE(Form().cxPageControl->isTabEnabled(TGUI_AdminDialogDlg::ListPage)) << label;
        EXPECT_EQ(flow->State(), TState::Browse) << label;
    }
    EXPECT_TRUE(boxes.Shown.empty());
}

// ---- New, Save, Cancel ------------------------------------------------------

// Save of a new club stores it, puts it into the master list at its place
// by initial and shows it there in the grid; the detail page stays, and
// Remove waits for a row to get the focus.
TEST_F(ClubAdministrationTest, SavedNewClubTakesItsPlaceByInitial) {
    SeedSix();
    Open();
    Button("btnAdd")->click();
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(flow->EditMode(), TFlow_Template::emNew);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(Buttons(), (TButtons{false, true, true, false, false}));
    EXPECT_TRUE(Control<QLineEdit>("edtInitial")->isEnabled());
    EXPECT_TRUE(Control<QLineEdit>("edtInitial")->text().isEmpty());

    Type("edtInitial", QStringLiteral("charlie"));
    Type("edtName", QStringLiteral("  Charlie Racing  "));
    Control<QCheckBox>("cbZoVOV")->setChecked(true);
    EXPECT_EQ(flow->State(), TState::New) << "typing keeps New";
    Button("btnSave")->click();

    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(flow->EditMode(), TFlow_Template::emExisting);
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(MasterInitials(), (QStringList{"alpha", "Bravo", "charlie", "Delta", "RC Nord", "rc ost", "RC Süd"}));
    EXPECT_EQ(Shown(TClubColumn::colInitial).indexOf(u"charlie"), 2);
    TQOR_Club *club = MasterClub(QStringLiteral("charlie"));
    ASSERT_NE(club, nullptr);
    EXPECT_EQ(flow->Current(), club);
    EXPECT_EQ(flow->NewRecord(), nullptr);
    EXPECT_NE(club->GetKey(), 0u);
    EXPECT_EQ(club->GetName(), u"  Charlie Racing  ") << "stored as typed";
    EXPECT_TRUE(club->GetZovov());
    EXPECT_EQ(StoredInitials().count(u"charlie"), 1);
    TQOR_Club stored(*engine);
    ASSERT_TRUE(stored.LoadFirst(QStringLiteral("key = ?1"), {club->GetKey()}));
    EXPECT_EQ(stored.GetName(), u"  Charlie Racing  ");
    EXPECT_TRUE(stored.GetZovov());

    // An existing club: the double click opens it, a change is Modified,
    // Save writes it and lets it be removed.
    Form().cxPageControl->setCurrentIndex(TGUI_AdminDialogDlg::ListPage);
    SelectRows({RowOf(QStringLiteral("Delta"))});
    emit Grid()->doubleClicked(Grid()->model()->index(RowOf(QStringLiteral("Delta")), TClubColumn::colName));
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::DetailPage);
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Delta Team");
    EXPECT_EQ(flow->State(), TState::Browse) << "showing a club changes nothing";
    Type("edtLocation", QStringLiteral("Linz"));
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Buttons(), (TButtons{false, true, true, false, false}));
    Button("btnSave")->click();
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, true, true}));
    EXPECT_EQ(MasterClub(QStringLiteral("Delta"))->GetLocation(), u"Linz");
    TQOR_Club delta(*engine);
    ASSERT_TRUE(delta.LoadFirst(QStringLiteral("clubinitial = ?1"), {QStringLiteral("Delta")}));
    EXPECT_EQ(delta.GetLocation(), u"Linz");
    EXPECT_EQ(delta.GetName(), u"Delta Team");
}

// Cancel drops what was typed: after New it shows the club that had the
// focus before, and with none, it leaves nothing editable.
TEST_F(ClubAdministrationTest, CancelShowsTheClubThatHadTheFocus) {
    SeedSix();
    struct Case {
        const char *focused;  // none: no club had the focus
        const char *shownName;
    } cases[] = {{"Bravo", "Bravo Cars"}, {nullptr, ""}};
    for (const Case &c : cases) {
        Open();
        if (c.focused)
            SelectRows({RowOf(QString::fromUtf8(c.focused))});
        Button("btnAdd")->click();
        Type("edtName", QStringLiteral("never stored"));
        Button("btnCancel")->click();
        EXPECT_EQ(flow->State(), TState::Browse);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emExisting);
        EXPECT_EQ(flow->NewRecord(), nullptr);
        EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true})) << (c.focused ? c.focused : "none");
        if (c.focused) {
            EXPECT_EQ(Control<QLineEdit>("edtName")->text(), QString::fromUtf8(c.shownName));
            EXPECT_TRUE(Control<QLineEdit>("edtName")->isEnabled());
        } else {
            EXPECT_FALSE(Control<QLineEdit>("edtName")->isEnabled());
        }
        EXPECT_EQ(masterData->Clubs().Count(), 6);
        EXPECT_EQ(StoredInitials().size(), 6);
    }
}

// ---- Delete -----------------------------------------------------------------

// Delete asks first (16540 for one row, 16541 for several) and removes
// exactly the clubs the selected rows show, however the grid is filtered
// and sorted; No deletes nothing.
TEST_F(ClubAdministrationTest, DeleteRemovesExactlyTheSelectedRowsShown) {
    struct Case {
        int answer;
        QString filter;
        int sortColumn;
        Qt::SortOrder order;
        std::vector<int> rows;
        QString question;
        QStringList deleted;
    } cases[] = {
        {mrOk, "racing", TClubColumn::colName, Qt::DescendingOrder, {0, 2}, "selected records",
         {"RC Süd", "RC Nord"}},
        {mrOk, "", TClubColumn::colLocation, Qt::AscendingOrder, {2, 3, 4}, "selected records",
         {"RC Nord", "RC Süd", "Bravo"}},
        {mrOk, "", TClubColumn::colInitial, Qt::DescendingOrder, {1}, "selected record?", {"rc ost"}},
        {mrCancel, "racing", TClubColumn::colName, Qt::AscendingOrder, {0, 1}, "selected records", {}},
    };
    for (const Case &c : cases) {
        masterData->Clubs().ClearAndFree();
        engine->GetDatabase().Exec(QStringLiteral("DELETE FROM clubs"));
        SeedSix();
        Open();
        Form().edtTools->setText(c.filter);
        Grid()->sortByColumn(c.sortColumn, c.order);
        const QStringList before = Shown(TClubColumn::colInitial);
        QStringList expected;
        for (int row : c.rows)
            expected << before.value(row);
        if (!c.deleted.isEmpty()) {
            EXPECT_EQ(QSet<QString>(expected.begin(), expected.end()),
                      QSet<QString>(c.deleted.begin(), c.deleted.end()))
                << c.filter.toStdString();
        }
        QItemSelectionModel *selection = Grid()->selectionModel();
        selection->clearSelection();
        for (int row : c.rows)
            selection->select(Grid()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(Grid()->model()->index(c.rows.front(), 1), QItemSelectionModel::NoUpdate);
        ASSERT_TRUE(Button("btnRemove")->isEnabled());

        boxes.Shown.clear();
        boxes.Next = {c.answer};
        Button("btnRemove")->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.contains(c.question)) << boxes.Shown[0].Text.toStdString();
        EXPECT_EQ(boxes.Shown[0].Caption, u"Confirmation");
        EXPECT_EQ(boxes.Shown[0].Buttons, 2);

        QStringList left = {"alpha", "Bravo", "Delta", "RC Nord", "rc ost", "RC Süd"};
        for (const QString &initial : c.deleted)
            left.removeAll(initial);
        EXPECT_EQ(MasterInitials(), left) << c.filter.toStdString();
        QStringList stored = StoredInitials();
        stored.sort(Qt::CaseInsensitive);
        EXPECT_EQ(stored, left) << c.filter.toStdString();
        if (c.answer == mrOk) {
            EXPECT_EQ(flow->Current(), nullptr);
            EXPECT_FALSE(Button("btnRemove")->isEnabled());
            EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_AdminDialogDlg::ListPage);
            EXPECT_TRUE(Grid()->selectionModel()->selectedRows().isEmpty());
            for (const QString &initial : c.deleted)
                EXPECT_FALSE(Shown(TClubColumn::colInitial).contains(initial));
        } else {
            EXPECT_EQ(Shown(TClubColumn::colInitial), before);
        }
    }
}

// Remove takes exactly the highlighted rows. A Ctrl+click that takes a
// row out of the selection leaves the current row on it, unmarked: that
// club is no choice, and with no row highlighted Remove is off. Checked by
// initial on the stored rows.
TEST_F(ClubAdministrationTest, RemoveTakesTheHighlightedRowsNotTheCurrentOne) {
    SeedSix();
    Open();
    Form().show();
    const auto click = [&](const char *initial, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(QString::fromUtf8(initial)), TClubColumn::colInitial, modifiers);
    };
    const auto remove = [&] {
        boxes.Shown.clear();
        boxes.Next = {mrOk};
        Button("btnRemove")->click();
        return boxes.Shown.empty() ? QString() : boxes.Shown[0].Text;
    };

    // The only highlighted row Ctrl+clicked out.
    click("Bravo");
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    click("Bravo", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Bravo")));
    EXPECT_TRUE(SelectedRowsOf(Grid()).isEmpty());
    EXPECT_FALSE(Button("btnRemove")->isEnabled());

    // Ctrl+click in and out again: alpha alone is highlighted, the current
    // row stays on Delta.
    click("alpha");
    click("Delta", Qt::ControlModifier);
    click("Delta", Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Delta")));
    ASSERT_TRUE(Button("btnRemove")->isEnabled());
    EXPECT_TRUE(remove().contains(u"selected record?"));
    QStringList stored = StoredInitials();
    stored.sort(Qt::CaseInsensitive);
    EXPECT_EQ(stored, (QStringList{"Bravo", "Delta", "RC Nord", "rc ost", "RC Süd"}));

    // A Shift range: exactly its three clubs.
    click("Delta");
    click("rc ost", Qt::ShiftModifier);
    EXPECT_TRUE(remove().contains(u"selected records"));
    stored = StoredInitials();
    stored.sort(Qt::CaseInsensitive);
    EXPECT_EQ(stored, (QStringList{"Bravo", "RC Süd"}));
}

// ---- Failed stores ----------------------------------------------------------

// A store the database refuses shows its error on the form and changes
// nothing: the dialog stays Modified (or New), the master data keeps what it
// held, nothing is stored; once the database takes it, the same Save
// stores it, once.
TEST_F(ClubAdministrationTest, RefusedStoreShowsTheErrorAndChangesNothing) {
    SeedSix();
    Open();
    SelectRows({RowOf(QStringLiteral("Delta"))});
    emit Grid()->doubleClicked(Grid()->model()->index(RowOf(QStringLiteral("Delta")), TClubColumn::colName));
    Type("edtName", QStringLiteral("Delta Renamed"));
    FailClubWrites("UPDATE");
    Button("btnSave")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"could not be stored")) << boxes.Shown[0].Text.toStdString();
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Buttons(), (TButtons{false, true, true, false, false}));
    EXPECT_EQ(MasterClub(QStringLiteral("Delta"))->GetName(), u"Delta Team");
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Delta Renamed");
    TQOR_Club delta(*engine);
    ASSERT_TRUE(delta.LoadFirst(QStringLiteral("clubinitial = ?1"), {QStringLiteral("Delta")}));
    EXPECT_EQ(delta.GetName(), u"Delta Team");

    AllowClubWrites("UPDATE");
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(MasterClub(QStringLiteral("Delta"))->GetName(), u"Delta Renamed");
    ASSERT_TRUE(delta.LoadFirst(QStringLiteral("clubinitial = ?1"), {QStringLiteral("Delta")}));
    EXPECT_EQ(delta.GetName(), u"Delta Renamed");

    // A new club: not in the master list before its insert succeeded.
    boxes.Shown.clear();
    Button("btnAdd")->click();
    Type("edtInitial", QStringLiteral("Echo"));
    FailClubWrites("INSERT");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(flow->EditMode(), TFlow_Template::emNew);
    ASSERT_NE(flow->NewRecord(), nullptr);
    EXPECT_EQ(flow->NewRecord()->GetKey(), 0u) << "still a new club";
    EXPECT_EQ(flow->NewRecord()->GetForeignKey(), 0);
    EXPECT_EQ(MasterClub(QStringLiteral("Echo")), nullptr);
    EXPECT_FALSE(StoredInitials().contains(u"Echo"));

    AllowClubWrites("INSERT");
    Button("btnSave")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    ASSERT_NE(MasterClub(QStringLiteral("Echo")), nullptr);
    EXPECT_EQ(StoredInitials().count(u"Echo"), 1);
    EXPECT_EQ(masterData->Clubs().Count(), 7);
}

// A multi-row delete is one transaction: when one club cannot be deleted,
// none is, and every club stays in the master list and in the grid.
TEST_F(ClubAdministrationTest, RefusedDeleteDeletesNone) {
    SeedSix();
    Open();
    FailClubWrites("DELETE", "old.clubinitial = 'Delta'");
    SelectRows({RowOf(QStringLiteral("alpha")), RowOf(QStringLiteral("Delta")), RowOf(QStringLiteral("RC Nord"))});
    const QStringList before = Shown(TClubColumn::colInitial);
    Button("btnRemove")->click();

    ASSERT_EQ(boxes.Shown.size(), 2u) << "the question, then the error";
    EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[1].Text.contains(u"could not be deleted")) << boxes.Shown[1].Text.toStdString();
    EXPECT_EQ(MasterInitials(), (QStringList{"alpha", "Bravo", "Delta", "RC Nord", "rc ost", "RC Süd"}));
    EXPECT_EQ(StoredInitials().size(), 6);
    EXPECT_EQ(Shown(TClubColumn::colInitial), before);

    AllowClubWrites("DELETE");
    Button("btnRemove")->click();
    EXPECT_EQ(MasterInitials(), (QStringList{"Bravo", "rc ost", "RC Süd"}));
    EXPECT_EQ(StoredInitials().size(), 3);
}

// The same on a disk that is really full: the commit fails, nothing is
// kept, and once there is room again the same Save stores the club.
TEST_F(ClubAdministrationTest, FullDiskKeepsTheMasterDataAsItWas) {
    flow.reset();
    masterData.reset();
    engine.reset();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    SeedSix();
    Open();
    Button("btnAdd")->click();
    Type("edtInitial", QStringLiteral("Foxtrot"));
    Type("edtName", QString(4000, u'f'));
    ASSERT_TRUE(disk.Fill());
    Button("btnSave")->click();

    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(flow->NewRecord()->GetKey(), 0u);
    EXPECT_EQ(masterData->Clubs().Count(), 6);
    EXPECT_EQ(MasterClub(QStringLiteral("Foxtrot")), nullptr);

    ASSERT_TRUE(disk.MakeRoom());
    Button("btnSave")->click();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::Browse);
    ASSERT_NE(MasterClub(QStringLiteral("Foxtrot")), nullptr);
    EXPECT_EQ(StoredInitials().count(u"Foxtrot"), 1);
    flow.reset();
    masterData.reset();
    engine.reset();
}

// ---- Closing ----------------------------------------------------------------

// The close button and Escape (in an empty filter box) close the dialog: its
// close message goes to the main window once, the grid layout and the window
// position are stored on closing and not again when the controller is freed;
// Escape in a filter box that holds text only empties it.
TEST_F(ClubAdministrationTest, ClosingStoresLayoutAndPositionOnce) {
    SeedSix();
    for (const bool byEscape : {false, true}) {
        QFile::remove(LayoutFile());
        QFile::remove(PlacementFile());
        receiver.Messages.clear();
        Open();
        QApplication::setActiveWindow(&mainWindow);
        Grid()->setColumnWidth(TClubColumn::colName, 211);
        if (byEscape) {
            Form().edtTools->setFocus();
            Form().edtTools->setText(QStringLiteral("rc"));
            PressKey(Form().edtTools, Qt::Key_Escape);
            EXPECT_TRUE(Form().edtTools->text().isEmpty());
            EXPECT_TRUE(Form().FormWindow()->isVisible()) << "the first Escape empties the box";
            PressKey(Form().edtTools, Qt::Key_Escape);
        } else {
            Button("btnClose")->click();
        }
        EXPECT_FALSE(Form().FormWindow()->isVisible());
        QCoreApplication::sendPostedEvents(&receiver);
        EXPECT_EQ(receiver.Messages,
                  (QList<QPair<int, int64_t>>{{MainWindowMessage::DialogClosed, DialogIds::ClubAdministration}}));
        ASSERT_TRUE(QFile::exists(LayoutFile()));
        EXPECT_EQ(TIniFile(LayoutFile()).ReadInteger(QStringLiteral("cxClubTable"), QStringLiteral("Column2Width"), 0),
                  211);
        ASSERT_TRUE(QFile::exists(PlacementFile()));
        EXPECT_TRUE(TIniFile(PlacementFile()).SectionExists(QStringLiteral("ClubAdministration")));

        // Freeing the controller, as the main window does, stores neither
        // again.
        QFile::remove(LayoutFile());
        QFile::remove(PlacementFile());
        flow.reset();
        EXPECT_FALSE(QFile::exists(LayoutFile())) << (byEscape ? "Escape" : "btnClose");
        EXPECT_FALSE(QFile::exists(PlacementFile())) << (byEscape ? "Escape" : "btnClose");
    }

    // The layout comes back with the next dialog.
    QFile::remove(LayoutFile());
    Open();
    Grid()->setColumnWidth(TClubColumn::colName, 233);
    Grid()->sortByColumn(TClubColumn::colLocation, Qt::DescendingOrder);
    flow->Close();
    flow.reset();
    Open();
    EXPECT_EQ(Grid()->columnWidth(TClubColumn::colName), 233);
    EXPECT_EQ(Shown(TClubColumn::colLocation).first(), u"Wien") << "sorted as the layout says";
}

// A club changed elsewhere shows anew: in the grid, and in the editors when
// it is the one shown.
TEST_F(ClubAdministrationTest, RecordChangedElsewhereShowsAnew) {
    SeedSix();
    Open();
    SelectRows({RowOf(QStringLiteral("Bravo"))});
    emit Grid()->doubleClicked(Grid()->model()->index(RowOf(QStringLiteral("Bravo")), TClubColumn::colName));
    TQOR_Club *bravo = MasterClub(QStringLiteral("Bravo"));
    bravo->SetName(QStringLiteral("Bravo Cars & Co"));
    flow->OnRecordChanged(RecordKinds::Person, bravo->GetKey());
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Bravo Cars");
    flow->OnRecordChanged(RecordKinds::Club, bravo->GetKey());
    EXPECT_EQ(Control<QLineEdit>("edtName")->text(), u"Bravo Cars & Co");
    EXPECT_TRUE(Shown(TClubColumn::colName).contains(u"Bravo Cars & Co"));
    EXPECT_EQ(flow->State(), TState::Browse);
}

} // namespace
