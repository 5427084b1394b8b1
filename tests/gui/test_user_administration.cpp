// The person administration: the tree of persons beside the grid, the
// person page, New and Save with the online registration, the question
// before moving away from unsaved changes, Delete from the tree, the name
// case menus, pictures, and stores the database refuses. Driven headless by
// the controls' names on a real SQLite program folder.

#include "UserAdministrationFixture.h"

#include "AuditRowsOnFullDisk.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "NameOrderLocale.h"
#include "SmallDisk.h"
#include "common/IniFile.h"
#include "core/GridLayout.h"
#include "core/NullableDateEdit.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>

#include <map>

namespace {

class UserAdministrationTest : public TUserAdministrationFixture {
protected:
    uint32_t sectionA = 0;
    uint32_t sectionB = 0;

    // Four persons, three of them registered, and a club.
    void SeedFour() {
        sectionA = StoreSection(QStringLiteral("Touring"), QStringLiteral("TC"));
        sectionB = StoreSection(QStringLiteral("Buggy"), QStringLiteral("BG"));
        TQOR_Club club(*engine);
        club.SetInitial(QStringLiteral("MSC"));
        const uint32_t clubKey = club.Insert();
        const uint32_t zorn = StorePerson(QStringLiteral("Zorn"), QStringLiteral("Anna"), [&](TQOR_User &p) {
            p.SetClubId(clubKey);
            p.SetStreet(QStringLiteral("Hauptstraße 1"));
        });
        const uint32_t adler = StorePerson(QStringLiteral("Adler"), QStringLiteral("Bernd"));
        StorePerson(QStringLiteral("Meier"), QStringLiteral("Carla"));
        const uint32_t berg = StorePerson(QStringLiteral("Berg"), QStringLiteral("Dora"));
        StoreRegistration(zorn, sectionA, QStringLiteral("1001"), 1);
        StoreRegistration(adler, sectionA, QStringLiteral("2002"), 1);
        StoreRegistration(adler, sectionB, QStringLiteral("2003"), 1);
        StoreRegistration(berg, sectionB, QStringLiteral("4004"), 1);
        Load();
    }
};

// ---- Opening ----------------------------------------------------------------

// The dialog opens on the tree of every person by display name with its
// registrations, the grid of the persons beside it, and the person page with
// nothing to edit yet.
TEST_F(UserAdministrationTest, OpensOnTreeAndGridWithNothingToEdit) {
    SeedFour();
    Open();
    EXPECT_EQ(Form().windowTitle(), u"Person Administration");
    EXPECT_EQ(TreeRoot()->text(0), u"Persons");
    EXPECT_TRUE(TreeRoot()->isExpanded());
    EXPECT_EQ(PersonNodeTexts(), (QStringList{"Adler Bernd", "Berg Dora", "Meier Carla", "Zorn Anna"}));
    QTreeWidgetItem *adler = NodeOf(QStringLiteral("Adler"));
    ASSERT_EQ(adler->childCount(), 2);
    QStringList sections{adler->child(0)->text(0), adler->child(1)->text(0)};
    sections.sort();
    QStringList expected{masterData->GetSectionDisplayName(sectionA), masterData->GetSectionDisplayName(sectionB)};
    expected.sort();
    EXPECT_EQ(sections, expected);
    EXPECT_TRUE(expected.first().contains(u"Buggy"));
    EXPECT_EQ(adler->data(0, RaceTreeRoles::NodeImageRole).toInt(), 3);
    EXPECT_EQ(adler->child(0)->data(0, RaceTreeRoles::NodeImageRole).toInt(), 7);
    EXPECT_EQ(Person(QStringLiteral("Adler"))->GetTreeNode(), adler);

    EXPECT_EQ(Shown(TColumn::colName), (QStringList{"Adler Bernd", "Berg Dora", "Meier Carla", "Zorn Anna"}));
    EXPECT_EQ(Shown(TColumn::colClub), (QStringList{"", "", "", "MSC"}));
    EXPECT_EQ(Shown(TColumn::colRegistrations), (QStringList{"2", "1", "0", "1"}));
    EXPECT_TRUE(Grid()->isColumnHidden(TColumn::colID));
    EXPECT_FALSE(Grid()->isColumnHidden(TColumn::colName));

    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, false}));
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_UserAdministrationDlg::PersonPage);
    EXPECT_FALSE(Form().cxPageControl->tabBar()->isVisible());
    EXPECT_FALSE(Edit("edtName")->isEnabled());
    EXPECT_FALSE(Control("edtVoiceFile")->isVisible());
    EXPECT_FALSE(Control("edtBlock")->isEnabled());
    EXPECT_FALSE(Form().miUpdateAgeGroup->isVisible());
    EXPECT_FALSE(Control("iLookup")->isVisible());
    EXPECT_FALSE(Edit("edtTransponder2")->isEnabled());
    EXPECT_TRUE(Edit("edtTransponder1")->isEnabled());
    EXPECT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slNone);
}

// A click on a person shows it on the person page and its grid row; a click
// on a registration shows the registration page; a click on the root leaves
// nothing to edit.
TEST_F(UserAdministrationTest, TreeClicksChooseThePage) {
    SeedFour();
    Open();
    Click(NodeOf(QStringLiteral("Zorn")));
    EXPECT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slPerson);
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Zorn")));
    EXPECT_EQ(Edit("edtName")->text(), u"Zorn");
    EXPECT_EQ(Edit("edtAddress")->text(), u"Hauptstraße 1");
    EXPECT_EQ(Edit("edtClub")->text(), u"MSC");
    EXPECT_TRUE(Form().actClearClub->isVisible());
    EXPECT_TRUE(Edit("edtName")->isEnabled());
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    EXPECT_EQ(Grid()->currentIndex().row(), RowOf(QStringLiteral("Zorn Anna")));
    EXPECT_EQ(flow->State(), TState::Browse) << "showing a person changes nothing";

    Click(RegistrationNodeOf(QStringLiteral("Adler"), sectionB));
    EXPECT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slRegistration);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_UserAdministrationDlg::RegistrationPage);
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Adler")));
    EXPECT_EQ(Edit("edtTransponder1")->text(), u"2003");
    EXPECT_EQ(Control<QSpinBox>("sedtCarId1")->value(), 1);
    EXPECT_EQ(Buttons(), (TButtons{false, false, false, false, false}));

    Click(TreeRoot());
    EXPECT_EQ(flow->Current(), nullptr);
    EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_UserAdministrationDlg::PersonPage);
    EXPECT_FALSE(Edit("edtName")->isEnabled());
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, false}));

    // A grid row shows its person and selects its node.
    ClickRow(RowOf(QStringLiteral("Meier Carla")));
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Meier")));
    EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Meier")));
    EXPECT_EQ(Edit("edtPrename")->text(), u"Carla");

    // Up and Down show the node they reach; Home, End and the page keys
    // only move the selection.
    const auto key = [this](int code) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(Tree(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(Tree(), &release);
    };
    key(Qt::Key_Down);
    EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Zorn")));
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Zorn")));
    key(Qt::Key_Home);
    EXPECT_EQ(Tree()->currentItem(), TreeRoot());
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Zorn")));
    EXPECT_EQ(Edit("edtName")->text(), u"Zorn");
    key(Qt::Key_Down);
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Adler")));

    // Only siblings are selected together.
    NodeOf(QStringLiteral("Berg"))->setSelected(true);
    RegistrationNodeOf(QStringLiteral("Zorn"), sectionA)->setSelected(true);
    NodeOf(QStringLiteral("Zorn"))->setExpanded(true);
    const QList<QTreeWidgetItem *> together = Tree()->selectedItems();
    EXPECT_EQ(QSet<QTreeWidgetItem *>(together.begin(), together.end()),
              (QSet<QTreeWidgetItem *>{NodeOf(QStringLiteral("Adler")), NodeOf(QStringLiteral("Berg"))}));

    // The right button selects the node under the mouse, shows it and pops
    // up the menu of its level.
    QTreeWidgetItem *berg = NodeOf(QStringLiteral("Berg"));
    const QPoint at = Tree()->visualItemRect(berg).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, Tree()->viewport()->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &press);
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Berg")));
    EXPECT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{berg});
    EXPECT_TRUE(Form().pmLevel1->isVisible());
    EXPECT_TRUE(Form().miRemove1->isEnabled());
    EXPECT_FALSE(Form().miAddCategory1->isEnabled());
    Form().pmLevel1->hide();
    EXPECT_TRUE(boxes.Shown.empty());
}

// The root node shows no person: no grid row stays highlighted or current,
// the person page is empty and disabled and Remove is off, so that a click
// on the row highlighted before shows its person again. However the root is
// reached (from a grid row, from a person node, with edits dropped or saved
// by the question) grid, tree, page and Remove name one person, or none. A
// person the filter hides leaves no other row highlighted either.
TEST_F(UserAdministrationTest, TheRootNodeShowsNoPersonAnywhere) {
    SeedFour();
    const struct {
        const char *how;
        bool fromGrid;
        int answer;  // to the question of the edits; -1: nothing edited
    } cases[] = {{"from a grid row", true, -1},
                 {"from a person node", false, -1},
                 {"edits dropped", true, mrCancel},
                 {"edits saved", false, mrOk}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Open();
        const TQOR_User *zorn = Person(QStringLiteral("Zorn"));
        if (c.fromGrid)
            ClickRow(RowOf(QStringLiteral("Zorn Anna")));
        else
            Click(NodeOf(QStringLiteral("Zorn")));
        ExpectOnePersonShown(zorn);
        boxes.Shown.clear();
        if (c.answer >= 0) {
            Type("edtPhone", QStringLiteral("0711 4"));
            boxes.Next = {c.answer};
        }
        Click(TreeRoot());
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.Shown.size(), c.answer >= 0 ? 1u : 0u);
        if (c.answer == mrOk) {
            // The saved person stays shown, as its save selected it again.
            EXPECT_EQ(zorn->GetPhone(), u"0711 4");
            ExpectOnePersonShown(zorn);
            continue;
        }
        ExpectOnePersonShown(nullptr);
        EXPECT_EQ(Form().cxPageControl->currentIndex(), TGUI_UserAdministrationDlg::PersonPage);
        EXPECT_TRUE(Button("btnAddUser")->isEnabled());
        EXPECT_EQ(flow->State(), TState::Browse);
        ClickRow(RowOf(QStringLiteral("Zorn Anna")));
        ExpectOnePersonShown(zorn);
        EXPECT_EQ(Edit("edtPhone")->text(), QString()) << "the dropped edit stays dropped";
    }

    // The filter shows Zorn alone; Adler chosen in the tree has no row.
    Open();
    Edit("edtTools")->setText(QStringLiteral("Zorn"));
    ASSERT_EQ(Shown(TColumn::colName), QStringList{QStringLiteral("Zorn Anna")});
    ExpectOnePersonShown(Person(QStringLiteral("Zorn")));
    Click(NodeOf(QStringLiteral("Adler")));
    ExpectOnePersonShown(Person(QStringLiteral("Adler")));
    ClickRow(0);
    ExpectOnePersonShown(Person(QStringLiteral("Zorn")));
}

// The country and club choosers fill their editors, which is a change to
// save; the birthday editor may be emptied, which stores no birthday.
TEST_F(UserAdministrationTest, ChoosersAndTheBirthdayFillThePerson) {
    SeedFour();
    TQOR_Country country(*engine);
    country.SetName(QStringLiteral("Österreich"));
    country.SetCode1(QStringLiteral("AT"));
    country.SetCode2(QStringLiteral("AUT"));
    const uint32_t austria = country.Insert();
    TQOR_Club club(*engine);
    club.SetInitial(QStringLiteral("RCW"));
    const uint32_t rcw = club.Insert();
    StorePerson(QStringLiteral("Kern"), QStringLiteral("Kurt"), [](TQOR_User &p) {
        p.SetBirthday(QDateTime(QDate(1990, 5, 17), QTime()));
    });
    Load();
    Open();
    Click(NodeOf(QStringLiteral("Kern")));
    auto *birthday = Control<TNullableDateEdit>("dedtBirthday");
    EXPECT_EQ(birthday->date(), QDate(1990, 5, 17));
    EXPECT_EQ(Shown(TColumn::colBirthday).at(RowOf(QStringLiteral("Kern Kurt"))), u"17.05.1990");

    boxes.ChooserKeys = {austria};
    Form().actChooseCountry->trigger();
    EXPECT_EQ(boxes.ChoosersShown, 1);
    EXPECT_EQ(Edit("edtCountry")->text(), u"AT");
    EXPECT_EQ(flow->State(), TState::Modified);
    boxes.ChooserKeys = {rcw};
    Form().actChooseClub->trigger();
    EXPECT_EQ(Edit("edtClub")->text(), u"RCW");
    EXPECT_TRUE(Form().actClearClub->isVisible());
    birthday->Clear();
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    const auto stored = StoredPerson(Person(QStringLiteral("Kern"))->GetKey());
    EXPECT_EQ(stored->GetCountry(), u"AT");
    EXPECT_EQ(stored->GetClubId(), rcw);
    EXPECT_EQ(DateTimeToDayNumber(stored->GetBirthday()), 0.0);
    EXPECT_EQ(Shown(TColumn::colClub).at(RowOf(QStringLiteral("Kern Kurt"))), u"RCW");
    EXPECT_TRUE(Shown(TColumn::colBirthday).at(RowOf(QStringLiteral("Kern Kurt"))).isEmpty());

    // A chooser cancelled changes nothing.
    boxes.ChooserKeys = {0};
    Form().actChooseClub->trigger();
    EXPECT_EQ(Edit("edtClub")->text(), u"RCW");
    EXPECT_EQ(flow->State(), TState::Browse);
}

// A person changed elsewhere shows anew, unless the page holds changes of
// its own, which a notification never overwrites.
TEST_F(UserAdministrationTest, RecordChangedElsewhereShowsAnew) {
    SeedFour();
    Open();
    Click(NodeOf(QStringLiteral("Berg")));
    TQOR_User *berg = Person(QStringLiteral("Berg"));
    berg->SetPhone(QStringLiteral("112"));
    flow->OnRecordChanged(RecordKinds::Club, berg->GetKey());
    EXPECT_TRUE(Edit("edtPhone")->text().isEmpty());
    flow->OnRecordChanged(RecordKinds::Person, berg->GetKey());
    EXPECT_EQ(Edit("edtPhone")->text(), u"112");
    EXPECT_EQ(Shown(TColumn::colPhone).at(RowOf(QStringLiteral("Berg Dora"))), u"112");
    EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Berg")));

    Type("edtPhone", QStringLiteral("110"));
    berg->SetPhone(QStringLiteral("113"));
    flow->OnRecordChanged(RecordKinds::Person, berg->GetKey());
    EXPECT_EQ(Edit("edtPhone")->text(), u"110");
    EXPECT_EQ(flow->State(), TState::Modified);
}

// ---- New and Save -----------------------------------------------------------

// Save of a new person stores it with its registration in the online
// section, in one go; without an online section, "Online" is stored first.
// The tree gets the person's node at its place (the other nodes stay as
// they were), the grid its row, the bus the person's key.
TEST_F(UserAdministrationTest, NewPersonIsStoredWithItsOnlineRegistration) {
    for (const bool onlineSectionExists : {true, false}) {
        SCOPED_TRACE(onlineSectionExists ? "online section stored" : "no online section");
        flow.reset();
        masterData->Clear();
        for (const char *table : {"users", "user_adds", "sections"})
            engine->GetDatabase().Exec(QStringLiteral("DELETE FROM \"%1\"").arg(QString::fromLatin1(table)));
        SeedFour();
        const uint32_t online = onlineSectionExists ? StoreSection(QStringLiteral("Web"), QStringLiteral("W"), 1) : 0;
        Load();
        const int sections = masterData->Sections().Count();
        Open();
        const QList<QTreeWidgetItem *> before = PersonNodes();

        Button("btnAddUser")->click();
        EXPECT_EQ(flow->State(), TState::New);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emNew);
        EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
        EXPECT_TRUE(Edit("edtName")->isEnabled());
        Type("edtName", QStringLiteral("Kranz"));
        Type("edtPrename", QStringLiteral("Emil"));
        Button("btnSave")->click();

        ASSERT_TRUE(boxes.Shown.empty());
        EXPECT_EQ(flow->State(), TState::Browse);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emExisting);
        TQOR_User *kranz = Person(QStringLiteral("Kranz"));
        ASSERT_NE(kranz, nullptr);
        EXPECT_EQ(flow->Current(), kranz);
        EXPECT_EQ(MasterNames(), (QStringList{"Adler Bernd", "Berg Dora", "Kranz Emil", "Meier Carla", "Zorn Anna"}));
        ASSERT_EQ(kranz->GetPilotCount(), 1);
        const TQOR_Section *section = masterData->Sections().FindByKey(kranz->GetPilot(0)->GetSectionId());
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->GetFlag(), 1u);
        if (onlineSectionExists) {
            EXPECT_EQ(section->GetKey(), online);
            EXPECT_EQ(masterData->Sections().Count(), sections);
        } else {
            EXPECT_EQ(section->GetName(), u"Online");
            EXPECT_EQ(section->GetCode(), u"Online");
            EXPECT_EQ(masterData->Sections().Count(), sections + 1);
            EXPECT_EQ(CountRows("sections", QStringLiteral("flag = 1 AND section_name = 'Online'")), 1);
        }
        EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'Kranz'")), 1);
        EXPECT_EQ(CountRows("user_adds", QStringLiteral("user_id = %1 AND section_id = %2")
                                             .arg(kranz->GetKey())
                                             .arg(section->GetKey())),
                  1);

        // The tree in place: the old nodes are the same items, the new one
        // at the person's place with its online registration.
        EXPECT_EQ(PersonNodeTexts(), MasterNames());
        for (QTreeWidgetItem *node : before)
            EXPECT_GE(TreeRoot()->indexOfChild(node), 0);
        QTreeWidgetItem *node = NodeOf(QStringLiteral("Kranz"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(TreeRoot()->indexOfChild(node), 2);
        ASSERT_EQ(node->childCount(), 1);
        EXPECT_EQ(node->child(0)->text(0), masterData->GetSectionDisplayName(section->GetKey()));
        EXPECT_EQ(Tree()->currentItem(), node);
        EXPECT_EQ(Shown(TColumn::colName).indexOf(u"Kranz Emil"), 2);
        EXPECT_EQ(Shown(TColumn::colRegistrations).at(2), u"1");
        EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
        EXPECT_EQ(Published(), (std::vector<TBusRecorder::TMessage>{
                                   {DialogIds::UserAdministration, 0, int32_t(kranz->GetKey())}}));
    }
}

// Last and first name must hold something (blanks do); an empty one turns
// red, the last empty one gets the focus, and nothing is stored.
TEST_F(UserAdministrationTest, EmptyNamesAreRefused) {
    SeedFour();
    struct Case {
        const char *last;
        const char *first;
        bool lastRed, firstRed;
    } cases[] = {
        {"", "", true, true},
        {"Kranz", "", false, true},
        {"", "Emil", true, false},
        {"  ", " ", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.last) + "|" + c.first);
        Open();
        boxes.Shown.clear();
        Button("btnAddUser")->click();
        Type("edtName", QString::fromUtf8(c.last));
        Type("edtPrename", QString::fromUtf8(c.first));
        const int before = masterData->Users().Count();
        Button("btnSave")->click();
        const QColor red(0xFF, 0x59, 0x59);
        EXPECT_EQ(Edit("edtName")->palette().color(QPalette::Base) == red, c.lastRed);
        EXPECT_EQ(Edit("edtPrename")->palette().color(QPalette::Base) == red, c.firstRed);
        if (c.lastRed || c.firstRed) {
            ASSERT_EQ(boxes.Shown.size(), 1u);
            EXPECT_EQ(boxes.Shown[0].Caption, u"Warning");
            EXPECT_EQ(boxes.Shown[0].Text, u"Please fill in the fields marked red.");
            EXPECT_EQ(flow->State(), TState::New);
            EXPECT_EQ(masterData->Users().Count(), before);
            EXPECT_EQ(Form().focusWidget(), c.firstRed ? Edit("edtPrename") : Edit("edtName"));
        } else {
            EXPECT_TRUE(boxes.Shown.empty());
            EXPECT_EQ(flow->State(), TState::Browse);
            EXPECT_EQ(masterData->Users().Count(), before + 1);
        }
    }
}

// Saving a changed address stores it and leaves list and tree as they
// were; a changed name puts the person at its new place in the master
// list, the tree (the same node, moved) and the grid.
TEST_F(UserAdministrationTest, OnlyANameChangeSortsAgain) {
    SeedFour();
    Open();
    const QList<QTreeWidgetItem *> nodes = PersonNodes();
    Click(NodeOf(QStringLiteral("Adler")));
    Type("edtAddress", QStringLiteral("Ringweg 7"));
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_EQ(Buttons(), (TButtons{false, false, true, true, false}));
    Button("btnSave")->click();
    EXPECT_EQ(PersonNodes(), nodes);
    EXPECT_EQ(MasterNames(), (QStringList{"Adler Bernd", "Berg Dora", "Meier Carla", "Zorn Anna"}));
    EXPECT_EQ(StoredPerson(Person(QStringLiteral("Adler"))->GetKey())->GetStreet(), u"Ringweg 7");
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));

    Type("edtName", QStringLiteral("Nagel"));
    Button("btnSave")->click();
    EXPECT_EQ(MasterNames(), (QStringList{"Berg Dora", "Meier Carla", "Nagel Bernd", "Zorn Anna"}));
    EXPECT_EQ(PersonNodeTexts(), MasterNames());
    QList<QTreeWidgetItem *> moved = PersonNodes();
    std::sort(moved.begin(), moved.end());
    QList<QTreeWidgetItem *> original = nodes;
    std::sort(original.begin(), original.end());
    EXPECT_EQ(moved, original) << "the same nodes, none built anew";
    EXPECT_EQ(NodeOf(QStringLiteral("Nagel"))->childCount(), 2);
    EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Nagel")));
    EXPECT_EQ(Shown(TColumn::colName), MasterNames());
    EXPECT_EQ(Grid()->currentIndex().row(), 2);
    EXPECT_EQ(StoredPerson(Person(QStringLiteral("Nagel"))->GetKey())->GetLastName(), u"Nagel");

    // The next new person finds its place in the re-sorted list.
    Button("btnAddUser")->click();
    Type("edtName", QStringLiteral("Ober"));
    Type("edtPrename", QStringLiteral("Olga"));
    Button("btnSave")->click();
    EXPECT_EQ(MasterNames(), (QStringList{"Berg Dora", "Meier Carla", "Nagel Bernd", "Ober Olga", "Zorn Anna"}));
    EXPECT_EQ(PersonNodeTexts(), MasterNames());
}

// With unsaved changes, clicking another person in the tree or another grid
// row asks 16528: 101 saves the edited person, which stays shown; 102 drops
// the edits and shows the other person.
TEST_F(UserAdministrationTest, UnsavedChangesAreOfferedForSavingBothWays) {
    SeedFour();
    struct Case {
        bool byGrid;
        int answer;
    } cases[] = {{false, mrOk}, {false, mrCancel}, {true, mrOk}, {true, mrCancel}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.byGrid ? "grid" : "tree") + (c.answer == mrOk ? " 101" : " 102"));
        Open();
        TQOR_User *meier = Person(QStringLiteral("Meier"));
        const QString street = meier->GetStreet();
        const QString typed = QStringLiteral("Am Ring %1").arg(++round);
        Click(NodeOf(QStringLiteral("Meier")));
        Type("edtAddress", typed);
        boxes.Shown.clear();
        boxes.Next = {c.answer};
        if (c.byGrid)
            ClickRow(RowOf(QStringLiteral("Berg Dora")));
        else
            Click(NodeOf(QStringLiteral("Berg")));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Caption, u"Confirmation");
        EXPECT_EQ(flow->State(), TState::Browse);
        const QString stored = StoredPerson(meier->GetKey())->GetStreet();
        if (c.answer == mrOk) {
            EXPECT_EQ(stored, typed);
            EXPECT_EQ(meier->GetStreet(), stored);
            EXPECT_EQ(flow->Current(), meier);
            EXPECT_EQ(Edit("edtName")->text(), u"Meier");
            EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Meier")));
        } else {
            EXPECT_EQ(stored, street);
            EXPECT_EQ(meier->GetStreet(), street);
            EXPECT_EQ(flow->Current(), Person(QStringLiteral("Berg")));
            EXPECT_EQ(Edit("edtName")->text(), u"Berg");
            EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Berg")));
        }
    }
}

// However the question that leaving an edited person asks is answered, the
// grid highlights the person that the tree, the editors and Remove name, and
// Remove deletes that one: after a mouse click on another row (which makes
// the row current first and selects it afterwards) as after the Down key
// (which does both at once). 101 keeps the saved person, 102 goes to the
// other one.
TEST_F(UserAdministrationTest, AfterTheQuestionGridTreeAndEditorsNameOnePerson) {
    struct Case {
        const char *how;
        bool byKey;
        int answer;
    } cases[] = {{"click, 101", false, mrOk}, {"click, 102", false, mrCancel},
                 {"Down, 101", true, mrOk}, {"Down, 102", true, mrCancel}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        // Two persons next to each other in the grid, new for every round.
        const QString edited = QStringLiteral("R%1a").arg(++round), other = QStringLiteral("R%1b").arg(round);
        flow.reset();
        StorePerson(edited, QStringLiteral("Karl"));
        StorePerson(other, QStringLiteral("Lena"));
        Load();
        Open();
        Click(NodeOf(edited));
        ASSERT_EQ(RowOf(other + QStringLiteral(" Lena")), RowOf(edited + QStringLiteral(" Karl")) + 1);
        Type("edtAddress", QStringLiteral("Am Ring 5"));
        boxes.Shown.clear();
        boxes.Next = {c.answer};
        if (c.byKey)
            PressKey(Grid(), Qt::Key_Down);
        else
            ::ClickRow(Grid(), RowOf(other + QStringLiteral(" Lena")), TColumn::colName);
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        const QString shown = c.answer == mrOk ? edited : other;
        const QString gone = c.answer == mrOk ? other : edited;
        const int row = RowOf(shown + (c.answer == mrOk ? QStringLiteral(" Karl") : QStringLiteral(" Lena")));
        EXPECT_EQ(flow->Current(), Person(shown));
        EXPECT_EQ(Edit("edtName")->text(), shown);
        EXPECT_EQ(Tree()->currentItem(), NodeOf(shown));
        EXPECT_EQ(Grid()->currentIndex().row(), row);
        EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{row});
        ASSERT_TRUE(Button("btnRemove")->isEnabled());
        boxes.Next = {mrOk};
        Button("btnRemove")->click();
        EXPECT_EQ(Person(shown), nullptr) << "Remove deletes the person shown";
        EXPECT_NE(Person(gone), nullptr);
    }
}

// When the save the question runs does not go through (a name left empty),
// the selection stays: the edits stay on the page, nothing else is shown,
// and a later Save of a new person stores it once, not a copy of the person
// clicked.
TEST_F(UserAdministrationTest, AFailedSaveByTheQuestionStopsTheSelection) {
    SeedFour();
    for (const bool byGrid : {false, true}) {
        SCOPED_TRACE(byGrid ? "grid" : "tree");
        // A new person with the last name missing.
        Open();
        Button("btnAddUser")->click();
        Type("edtPrename", QStringLiteral("Fritz"));
        boxes.Shown.clear();
        boxes.Next = {mrOk, mrOk};
        if (byGrid)
            ClickRow(RowOf(QStringLiteral("Berg Dora")));
        else
            Click(NodeOf(QStringLiteral("Berg")));
        ASSERT_EQ(boxes.Shown.size(), 2u) << "the question, then the warning";
        EXPECT_EQ(boxes.Shown[1].Caption, u"Warning");
        EXPECT_EQ(flow->State(), TState::New);
        EXPECT_EQ(flow->EditMode(), TFlow_Template::emNew);
        EXPECT_EQ(Edit("edtPrename")->text(), u"Fritz");
        EXPECT_TRUE(Edit("edtName")->text().isEmpty());
        EXPECT_NE(Tree()->currentItem(), NodeOf(QStringLiteral("Berg")));
        EXPECT_FALSE(Grid()->selectionModel()->isRowSelected(RowOf(QStringLiteral("Berg Dora")), {}));
        const int persons = masterData->Users().Count();
        Type("edtName", QStringLiteral("Fink"));
        Button("btnSave")->click();
        EXPECT_EQ(masterData->Users().Count(), persons + 1);
        EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'Fink'")), 1);
        EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'Berg'")), 1);
        EXPECT_EQ(StoredPerson(Person(QStringLiteral("Berg"))->GetKey())->GetFirstName(), u"Dora");

        // An existing person whose last name was emptied.
        Click(NodeOf(QStringLiteral("Meier")));
        Edit("edtName")->clear();
        Type("edtAddress", QStringLiteral("Seeweg 2"));
        boxes.Shown.clear();
        boxes.Next = {mrOk, mrOk};
        if (byGrid)
            ClickRow(RowOf(QStringLiteral("Zorn Anna")));
        else
            Click(NodeOf(QStringLiteral("Zorn")));
        EXPECT_EQ(boxes.Shown.size(), 2u);
        EXPECT_EQ(flow->State(), TState::Modified);
        EXPECT_EQ(flow->Current(), Person(QStringLiteral("Meier")));
        EXPECT_EQ(Edit("edtAddress")->text(), u"Seeweg 2");
        EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Meier")));
        EXPECT_EQ(Person(QStringLiteral("Meier"))->GetStreet(), u"");
        boxes.Next = {mrCancel};
        Click(NodeOf(QStringLiteral("Zorn")));
        EXPECT_EQ(flow->Current(), Person(QStringLiteral("Zorn")));
        // Back to the four for the next round.
        flow.reset();
        const uint32_t fink = Person(QStringLiteral("Fink"))->GetKey();
        engine->GetDatabase().Exec(QStringLiteral("DELETE FROM user_adds WHERE user_id = %1").arg(fink));
        engine->GetDatabase().Exec(QStringLiteral("DELETE FROM users WHERE key = %1").arg(fink));
        Load();
    }
}

// Cancel drops the typed texts and a changed club: the person is shown as
// stored; after New with no person shown, nothing is left to edit.
TEST_F(UserAdministrationTest, CancelShowsThePersonAsStored) {
    SeedFour();
    Open();
    Click(NodeOf(QStringLiteral("Zorn")));
    Type("edtName", QStringLiteral("Zander"));
    Form().actClearClub->trigger();
    EXPECT_TRUE(Edit("edtClub")->text().isEmpty());
    Button("btnCancel")->click();
    EXPECT_EQ(Edit("edtName")->text(), u"Zorn");
    EXPECT_EQ(Edit("edtClub")->text(), u"MSC");
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, true}));
    EXPECT_NE(Person(QStringLiteral("Zorn"))->GetClubId(), 0u);

    Click(TreeRoot());
    Button("btnAddUser")->click();
    Type("edtName", QStringLiteral("Never"));
    Button("btnCancel")->click();
    EXPECT_EQ(flow->NewRecord(), nullptr);
    EXPECT_FALSE(Edit("edtName")->isEnabled());
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false, false}));
    EXPECT_EQ(masterData->Users().Count(), 4);
}

// A person whose club is gone shows no club, and saving writes club 0.
TEST_F(UserAdministrationTest, AClubThatIsGoneIsStoredAsNone) {
    SeedFour();
    masterData->Clubs().ClearAndFree();
    Open();
    Click(NodeOf(QStringLiteral("Zorn")));
    EXPECT_TRUE(Edit("edtClub")->text().isEmpty());
    EXPECT_FALSE(Form().actClearClub->isVisible());
    Type("edtPhone", QStringLiteral("0815"));
    Button("btnSave")->click();
    EXPECT_EQ(StoredPerson(Person(QStringLiteral("Zorn"))->GetKey())->GetClubId(), 0u);
}

// ---- Delete -----------------------------------------------------------------

// Deleting three selected persons, one of them in use, deletes the other
// two with their registrations: the bus hears each deleted registration's
// section and then one person message; the person in use stays. 102
// deletes nothing; Remove is off afterwards either way.
TEST_F(UserAdministrationTest, DeleteSkipsPersonsInUse) {
    SeedFour();
    Person(QStringLiteral("Berg"))->SetInUse(true);
    for (const int answer : {mrCancel, mrOk}) {
        SCOPED_TRACE(answer == mrOk ? "101" : "102");
        Open();
        Click(NodeOf(QStringLiteral("Adler")));
        for (const char *name : {"Berg", "Meier"})
            NodeOf(QString::fromLatin1(name))->setSelected(true);
        ASSERT_EQ(Tree()->selectedItems().size(), 3);
        boxes.Shown.clear();
        boxes.Next = {answer};
        Button("btnRemove")->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, u"Do you really want to delete the selected records?");
        EXPECT_FALSE(Button("btnRemove")->isEnabled());
        if (answer == mrCancel) {
            EXPECT_EQ(masterData->Users().Count(), 4);
            EXPECT_EQ(CountRows("users"), 4);
            EXPECT_TRUE(Published().empty());
            continue;
        }
        EXPECT_EQ(MasterNames(), (QStringList{"Berg Dora", "Zorn Anna"}));
        EXPECT_EQ(PersonNodeTexts(), MasterNames());
        EXPECT_EQ(Shown(TColumn::colName), MasterNames());
        EXPECT_EQ(CountRows("users"), 2);
        EXPECT_EQ(CountRows("user_adds"), 2) << "Adler's two registrations went with him";
        EXPECT_EQ(flow->Current(), nullptr);
        EXPECT_FALSE(Edit("edtName")->isEnabled());
        std::vector<TBusRecorder::TMessage> messages = Published();
        ASSERT_EQ(messages.size(), 3u);
        std::vector<int32_t> sections{std::get<2>(messages[0]), std::get<2>(messages[1])};
        std::sort(sections.begin(), sections.end());
        EXPECT_EQ(sections, (std::vector<int32_t>{int32_t(sectionA), int32_t(sectionB)}));
        EXPECT_EQ(std::get<1>(messages[0]), 1);
        EXPECT_EQ(messages[2], (TBusRecorder::TMessage{DialogIds::UserAdministration, 0, 0}));
    }
}

// Remove takes exactly the person nodes highlighted in the tree. A
// Ctrl+click that takes the only highlighted node out leaves the current
// item on it, unmarked: Remove is off then and deletes nobody. Another node
// Ctrl+clicked in and out leaves the one highlighted; a Shift range is
// taken whole. Checked by key in table users.
TEST_F(UserAdministrationTest, RemoveTakesTheHighlightedNodesNotTheCurrentOne) {
    SeedFour();
    Open();
    std::map<QString, uint32_t> keys;
    for (const char *name : {"Adler", "Berg", "Meier", "Zorn"})
        keys[QString::fromLatin1(name)] = Person(QString::fromLatin1(name))->GetKey();
    const auto click = [&](const char *name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Click(NodeOf(QString::fromLatin1(name)), modifiers);
    };
    const auto stored = [&] {
        QStringList names;
        for (const auto &[name, key] : keys) {
            if (CountRows("users", QStringLiteral("key = %1").arg(key)) == 1)
                names << name;
        }
        return names;
    };
    const auto remove = [&] {
        boxes.Shown.clear();
        boxes.Next = {mrOk};
        Button("btnRemove")->click();
        QCoreApplication::processEvents();
        return boxes.Shown.empty() ? QString() : boxes.Shown[0].Text;
    };

    // The only highlighted node Ctrl+clicked out.
    click("Adler");
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    click("Adler", Qt::ControlModifier);
    ASSERT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Adler")));
    ASSERT_TRUE(Tree()->selectedItems().isEmpty());
    EXPECT_FALSE(Button("btnRemove")->isEnabled());
    EXPECT_EQ(remove(), QString());
    EXPECT_EQ(stored(), (QStringList{"Adler", "Berg", "Meier", "Zorn"}));

    // Another node Ctrl+clicked in and out again: Berg alone is
    // highlighted, the current item stays on Zorn.
    click("Berg");
    click("Zorn", Qt::ControlModifier);
    click("Zorn", Qt::ControlModifier);
    ASSERT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Zorn")));
    ASSERT_EQ(Tree()->selectedItems(), QList<QTreeWidgetItem *>{NodeOf(QStringLiteral("Berg"))});
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    EXPECT_TRUE(remove().contains(u"selected record?"));
    EXPECT_EQ(stored(), (QStringList{"Adler", "Meier", "Zorn"}));

    // A Shift range: its persons, not the registrations shown between them.
    click("Adler");
    click("Zorn", Qt::ShiftModifier);
    ASSERT_EQ(Tree()->selectedItems().size(), 3);
    EXPECT_TRUE(Button("btnRemove")->isEnabled());
    EXPECT_TRUE(remove().contains(u"selected records?"));
    EXPECT_EQ(stored(), QStringList());
    EXPECT_EQ(CountRows("user_adds"), 0);
}

// With nothing highlighted in the tree or in the grid no person is shown:
// after the only highlighted person is Ctrl+clicked out of the tree or of
// the grid (clicked first or Ctrl+clicked in) neither the tree nor the grid
// highlights anything, the person page is empty and off, Remove is off, and
// neither Remove nor anything typed reaches the person the mouse left.
// Checked by key on the stored person.
TEST_F(UserAdministrationTest, NothingHighlightedShowsNoPersonAnywhere) {
    SeedFour();
    Open();
    const uint32_t adler = Person(QStringLiteral("Adler"))->GetKey();
    const struct {
        const char *where;
        std::function<void(const QString &, Qt::KeyboardModifiers)> click;
    } places[] = {
        {"tree", [this](const QString &lastName, Qt::KeyboardModifiers modifiers) { Click(NodeOf(lastName), modifiers); }},
        {"grid",
         [this](const QString &lastName, Qt::KeyboardModifiers modifiers) {
             ::ClickRow(Grid(), RowOf(Person(lastName)->GetDisplayName()), TColumn::colName, modifiers);
         }},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        for (const auto &way : GridClicks::kCtrlClickOutWays) {
            SCOPED_TRACE(way.what);
            if (way.in != Qt::NoModifier) {
                place.click(QStringLiteral("Berg"), Qt::NoModifier);
                place.click(QStringLiteral("Berg"), Qt::ControlModifier);
                SettleInput();
            }
            place.click(QStringLiteral("Adler"), way.in);
            SettleInput();
            ExpectOnePersonShown(Person(QStringLiteral("Adler")));
            place.click(QStringLiteral("Adler"), Qt::ControlModifier);
            SettleInput();
            EXPECT_EQ(flow->Current(), nullptr);
            EXPECT_TRUE(Tree()->selectedItems().isEmpty());
            EXPECT_EQ(SelectedRowsOf(Grid()), QList<int>{});
            EXPECT_FALSE(Grid()->currentIndex().isValid()) << "row " << Grid()->currentIndex().row();
            for (const char *editor : {"edtName", "edtPrename", "edtAddress", "edtClub"}) {
                EXPECT_FALSE(Edit(editor)->isEnabled()) << editor;
                EXPECT_EQ(Edit(editor)->text(), QString()) << editor;
            }
            EXPECT_FALSE(Button("btnRemove")->isEnabled());
            boxes.Next = {mrOk};
            if (Button("btnRemove")->isEnabled())
                Button("btnRemove")->click();
            QCoreApplication::processEvents();
            boxes.Next.clear();
            EXPECT_EQ(CountRows("users", QStringLiteral("key = %1").arg(adler)), 1);
            if (Edit("edtName")->isEnabled()) {
                Type("edtName", QStringLiteral("Overwritten"));
                if (Button("btnSave")->isEnabled())
                    Button("btnSave")->click();
            }
            ASSERT_NE(StoredPerson(adler), nullptr);
            EXPECT_EQ(StoredPerson(adler)->GetLastName(), u"Adler");
            EXPECT_EQ(flow->State(), TState::Browse);
        }
        // Highlighted again, the person is shown in both.
        place.click(QStringLiteral("Adler"), Qt::NoModifier);
        SettleInput();
        ExpectOnePersonShown(Person(QStringLiteral("Adler")));
    }
    EXPECT_TRUE(boxes.Shown.empty());
}

// After Remove no person is current: no grid row is highlighted or current,
// the tree stands on its root, the page is empty with nothing to edit (no
// text of the removed person stays), Remove is off, also when it was the
// last one. A
// click on a row then shows that row's person.
TEST_F(UserAdministrationTest, AfterRemoveNoPersonIsShown) {
    SeedFour();
    Open();
    const struct {
        const char *lastName;
        bool byGrid;
    } removals[] = {{"Berg", true}, {"Adler", false}, {"Meier", true}, {"Zorn", false}};
    for (const auto &r : removals) {
        SCOPED_TRACE(r.lastName);
        const QString lastName = QString::fromLatin1(r.lastName);
        ASSERT_NE(Person(lastName), nullptr);
        if (r.byGrid)
            ClickRow(RowOf(Person(lastName)->GetDisplayName()));
        else
            Click(NodeOf(lastName));
        ExpectOnePersonShown(Person(lastName));
        boxes.Shown.clear();
        boxes.Next = {mrOk};
        Button("btnRemove")->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        ASSERT_EQ(Person(lastName), nullptr);
        EXPECT_FALSE(Shown(TColumn::colName).join(u' ').contains(lastName));
        ExpectOnePersonShown(nullptr, lastName);
        EXPECT_EQ(flow->ShownLevel(), TFlow_UserAdministration::slNone);
        if (Shown(TColumn::colName).isEmpty())
            continue;
        const auto personOfRow = [this](int row) {
            const QString name = Shown(TColumn::colName).value(row);
            return masterData->Users().FindFirst([&](const TQOR_User &p) { return p.GetDisplayName() == name; });
        };
        // The focus reaching the grid by the keyboard makes no row current,
        // as none is highlighted: the page stays as the removal left it.
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(Grid(), &focus);
        QCoreApplication::processEvents();
        ExpectOnePersonShown(nullptr, lastName);
        // The first row, clicked, is shown.
        ClickRow(0);
        ExpectOnePersonShown(personOfRow(0));
    }
    EXPECT_EQ(masterData->Users().Count(), 0);
    EXPECT_EQ(CountRows("users"), 0);
}

// ---- Stores the database refuses --------------------------------------------

// A new person whose online registration cannot be stored is not stored
// either, and the master data stays as it was; once the table takes it, the
// same Save stores both once.
TEST_F(UserAdministrationTest, RefusedStoreOfANewPersonKeepsEverythingAsItWas) {
    SeedFour();
    Open();
    const QList<QTreeWidgetItem *> nodes = PersonNodes();
    Button("btnAddUser")->click();
    Type("edtName", QStringLiteral("Kranz"));
    Type("edtPrename", QStringLiteral("Emil"));
    FailWrites("user_adds", "INSERT");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"database or disk is full")) << boxes.Shown[0].Text.toStdString();
    EXPECT_EQ(flow->State(), TState::New);
    ASSERT_NE(flow->NewRecord(), nullptr);
    EXPECT_EQ(flow->NewRecord()->GetKey(), 0u);
    EXPECT_EQ(CountRows("users"), 4);
    EXPECT_EQ(CountRows("sections"), 2) << "the online section went with the rest";
    EXPECT_EQ(masterData->Users().Count(), 4);
    EXPECT_EQ(masterData->Sections().Count(), 2);
    EXPECT_EQ(PersonNodes(), nodes);
    EXPECT_TRUE(Published().empty());

    AllowWrites("user_adds", "INSERT");
    Button("btnSave")->click();
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'Kranz'")), 1);
    EXPECT_EQ(CountRows("user_adds", QStringLiteral("user_id = %1").arg(Person(QStringLiteral("Kranz"))->GetKey())),
              1);
    EXPECT_EQ(CountRows("sections", QStringLiteral("flag = 1")), 1);
}

// A delete that fails for one registration deletes nobody.
TEST_F(UserAdministrationTest, RefusedDeleteDeletesNobody) {
    SeedFour();
    Open();
    FailWrites("user_adds", "DELETE", "old.transponder_id1 = '2003'");
    Click(NodeOf(QStringLiteral("Zorn")));
    NodeOf(QStringLiteral("Adler"))->setSelected(true);
    Button("btnRemove")->click();
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
    EXPECT_EQ(masterData->Users().Count(), 4);
    EXPECT_EQ(CountRows("users"), 4);
    EXPECT_EQ(CountRows("user_adds"), 4);
    EXPECT_EQ(PersonNodeTexts(), MasterNames());
    EXPECT_EQ(Person(QStringLiteral("Adler"))->GetPilotCount(), 2);
    EXPECT_TRUE(Published().empty());
}

// On a disk that is really full, Save and Delete fail whole, with a
// message, and the master data stays as it was.
TEST_F(UserAdministrationTest, FullDiskDuringSaveAndDelete) {
    flow.reset();
    masterData.reset();
    engine.reset();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 8192);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    SeedFour();
    Open();
    Button("btnAddUser")->click();
    Type("edtName", QString(80, u'k'));
    Type("edtPrename", QStringLiteral("Emil"));
    Type("edtAddress", QString(80, u'a'));
    ASSERT_TRUE(disk.Fill());
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(flow->State(), TState::New);
    EXPECT_EQ(masterData->Users().Count(), 4);
    EXPECT_EQ(PersonNodeTexts().size(), 4);

    Button("btnCancel")->click();
    boxes.Shown.clear();
    Click(NodeOf(QStringLiteral("Adler")));
    Button("btnRemove")->click();
    if (boxes.Shown.size() == 2u) {
        EXPECT_EQ(boxes.Shown[1].Caption, u"Error");
        EXPECT_EQ(masterData->Users().Count(), 4);
        EXPECT_NE(Person(QStringLiteral("Adler")), nullptr);
    } else {
        // SQLite may find room for a delete in the pages it frees.
        EXPECT_EQ(boxes.Shown.size(), 1u);
    }

    ASSERT_TRUE(disk.MakeRoom());
    boxes.Shown.clear();
    Button("btnAddUser")->click();
    Type("edtName", QStringLiteral("Kranz"));
    Type("edtPrename", QStringLiteral("Emil"));
    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_NE(Person(QStringLiteral("Kranz")), nullptr);
    flow.reset();
    masterData.reset();
    engine.reset();
}

// The disk fills exactly while the audit line of a changed person is
// written: SQLite undoes the transaction there. Changing the case of every
// name then fails whole: no person's row changes, also none after it.
TEST_F(UserAdministrationTest, AFullDiskAtAnAuditLineChangesTheNameOfNobody) {
    flow.reset();
    masterData.reset();
    engine.reset();
    TSmallDisk disk;
    const QString why = disk.Mount(Root() + QStringLiteral("Database"), 2048);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    OpenDatabase();
    for (int i = 0; i < 60; ++i)
        StorePerson(QStringLiteral("fahrer%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("anna"));
    Load();
    Open();
    const QStringList names = MasterNames();
    const QString before = DumpEveryTable(*engine);
    const int auditBefore = CountAuditLines(*engine);

    int chances = 0;
    {
        TAuditRowsOnFullDisk full(engine->GetDatabase(), Root() + QStringLiteral("Database"));
        Form().miToUpperCaseNameAll->trigger();
        chances = full.RefusedChances();
    }
    EXPECT_GT(chances, 0);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(MasterNames(), names);
    const QString after = DumpEveryTable(*engine);
    EXPECT_TRUE(after == before) << after.toStdString();
    EXPECT_EQ(CountAuditLines(*engine), auditBefore);
    flow.reset();
    masterData.reset();
    engine.reset();
}

// ---- Name case --------------------------------------------------------------

TEST(UserAdministrationNameCase, FullCaseMappingAndCapitals) {
    struct Case {
        const char *name;
        const char *upper;
        const char *lower;
    } cases[] = {
        {"VAN DER BERG", "VAN DER BERG", "Van Der Berg"},
        {"MÜLLER-LÜDENSCHEID", "MÜLLER-LÜDENSCHEID", "Müller-lüdenscheid"},
        {"müller", "MÜLLER", "Müller"},
        {"straße", "STRASSE", "Straße"},
        {"o'neil  mc", "O'NEIL  MC", "O'neil  Mc"},
        // Letter by letter: a closing sigma stays σ.
        {"ΣΩΚΡΆΤΗΣ", "ΣΩΚΡΆΤΗΣ", "Σωκράτησ"},
        {"ёлкин", "ЁЛКИН", "Ёлкин"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TFlow_UserAdministration::UpperCaseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.upper))
            << c.name;
        EXPECT_EQ(TFlow_UserAdministration::LowerCaseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.lower))
            << c.name;
    }
}

// The root menu converts every person in one transaction (a refusal of
// one row leaves all as they were), the person menu the person right-clicked;
// the tree shows the new names, and list, tree and grid keep one order
// (names by the collation, where "ß" reads as "ss" in either case).
TEST_F(UserAdministrationTest, NameCaseMenusStoreAllOrNone) {
    const TNameOrderLocale german(TNameOrderLocale::German());
    StorePerson(QStringLiteral("VAN DER BERG"), QStringLiteral("anna"));
    StorePerson(QStringLiteral("MÜLLER-LÜDENSCHEID"), QStringLiteral("bernd"));
    StorePerson(QStringLiteral("straße"), QStringLiteral("carl"));
    StorePerson(QStringLiteral("STRASSER"), QStringLiteral("dora"));
    StorePerson(QStringLiteral("müller"), QStringLiteral("emil"));
    Load();
    Open();
    EXPECT_EQ(PersonNodeTexts(), (QStringList{"müller emil", "MÜLLER-LÜDENSCHEID bernd", "straße carl",
                                              "STRASSER dora", "VAN DER BERG anna"}));

    // The right button on the root, then its entry: a refused row keeps all.
    QMenu *menu = flow->TreeMouseDown(TreeRoot(), QPoint(10, 10));
    ASSERT_EQ(menu, Form().pmLevel0);
    menu->hide();
    FailWrites("users", "UPDATE", "new.last_name = 'STRASSE'");
    Form().miToUpperCaseNameAll->trigger();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'MÜLLER'")), 0);
    EXPECT_EQ(Person(QStringLiteral("müller"))->GetLastName(), u"müller");
    AllowWrites("users", "UPDATE");

    Form().miToUpperCaseNameAll->trigger();
    EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'MÜLLER'")), 1);
    EXPECT_EQ(CountRows("users", QStringLiteral("last_name = 'STRASSE'")), 1);
    EXPECT_EQ(MasterNames(), (QStringList{"MÜLLER emil", "MÜLLER-LÜDENSCHEID bernd", "STRASSE carl", "STRASSER dora",
                                          "VAN DER BERG anna"}));
    EXPECT_EQ(PersonNodeTexts(), MasterNames());
    EXPECT_EQ(Shown(TColumn::colName), MasterNames());

    Form().miToLowerCaseNameAll->trigger();
    Form().miToLowerCasePrenameAll->trigger();
    EXPECT_EQ(MasterNames(), (QStringList{"Müller Emil", "Müller-lüdenscheid Bernd", "Strasse Carl", "Strasser Dora",
                                          "Van Der Berg Anna"}));
    EXPECT_EQ(PersonNodeTexts(), MasterNames());

    // One person: the node right-clicked.
    menu = flow->TreeMouseDown(NodeOf(QStringLiteral("Van Der Berg")), QPoint(10, 10));
    ASSERT_EQ(menu, Form().pmLevel1);
    menu->hide();
    Form().miToUpperCaseNameNode->trigger();
    Form().miToUpperCasePrenameNode->trigger();
    EXPECT_EQ(MasterNames().last(), u"VAN DER BERG ANNA");
    EXPECT_EQ(MasterNames().first(), u"Müller Emil");
    EXPECT_EQ(Shown(TColumn::colName).last(), u"VAN DER BERG ANNA");
    EXPECT_EQ(CountRows("users", QStringLiteral("first_name = 'ANNA'")), 1);
    EXPECT_TRUE(Published().empty()) << "nothing is published";
}

// ---- Greek and Cyrillic -----------------------------------------------------

// Names in Greek and Cyrillic letters sort and filter without regard to
// letter case, in the master list, the tree and the grid alike.
TEST_F(UserAdministrationTest, GreekAndCyrillicNamesSortAndFilterCaseBlind) {
    for (const char *name : {"ωμέγα", "ΑΛΦΑ", "βήτα", "борисов", "АННИН", "вера"})
        StorePerson(QString::fromUtf8(name), QStringLiteral("x"));
    Load();
    Open();
    const QStringList order{"ΑΛΦΑ x", "βήτα x", "ωμέγα x", "АННИН x", "борисов x", "вера x"};
    EXPECT_EQ(MasterNames(), order);
    EXPECT_EQ(PersonNodeTexts(), order);
    EXPECT_EQ(Shown(TColumn::colName), order);
    struct Case {
        const char *filter;
        QStringList rows;
    } cases[] = {
        {"αλφα", {"ΑΛΦΑ x"}},
        {"ΒΉΤΑ", {"βήτα x"}},
        {"БОРИС", {"борисов x"}},
        {"аннин", {"АННИН x"}},
        {"Ω", {"ωμέγα x"}},
    };
    for (const Case &c : cases) {
        Form().edtTools->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(Shown(TColumn::colName), c.rows) << c.filter;
        // One row left: it is selected, and its person shown.
        EXPECT_EQ(Edit("edtName")->text() + QStringLiteral(" x"), c.rows.first()) << c.filter;
        EXPECT_TRUE(boxes.Shown.empty());
    }
}

// ---- Pictures ---------------------------------------------------------------

class UserPictureTest : public UserAdministrationTest {
protected:
    QTemporaryDir files;
    QString answer;

    void SetUp() override {
        UserAdministrationTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        SeedFour();
        Open();
        flow->AskPictureFile = [this] { return answer; };
        Click(NodeOf(QStringLiteral("Meier")));
    }
    QString Picture(const QString &name, const QSize &size, const char *format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.path() + u'/' + name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    QString File(const QString &name, const QByteArray &content) {
        const QString path = files.path() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // A bitmap header of that size without the pixels that would follow.
    static QByteArray BitmapHeader(int width, int height) {
        QByteArray header(54, '\0');
        auto put = [&](int at, uint32_t value) {
            for (int i = 0; i < 4; ++i)
                header[at + i] = char((value >> (8 * i)) & 0xFF);
        };
        header[0] = 'B';
        header[1] = 'M';
        put(2, 54);
        put(10, 54);
        put(14, 40);
        put(18, uint32_t(width));
        put(22, uint32_t(height));
        header[26] = 1;
        header[28] = 24;
        return header;
    }
    QStringList ImagesFiles() const {
        return QDir(Root() + QStringLiteral("Images")).entryList(QDir::Files);
    }
};

// A file that is no picture, or one too big to decode, is refused with a
// warning naming it; the page and the person stay as they were.
TEST_F(UserPictureTest, NoPictureAndHugePicturesAreRefused) {
    struct Case {
        QString path;
    } cases[] = {
        {File(QStringLiteral("notes.jpg"), "these are no pixels")},
        {File(QStringLiteral("huge.bmp"), BitmapHeader(100000, 100000))},
        {File(QStringLiteral("empty.gif"), QByteArray())},
        {files.path() + QStringLiteral("/missing.jpg")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        boxes.Shown.clear();
        answer = c.path;
        Button("btnLoadPilotPicture")->click();
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Caption, u"Warning");
        EXPECT_TRUE(boxes.Shown[0].Text.contains(QFileInfo(c.path).fileName()));
        EXPECT_EQ(flow->State(), TState::Browse);
        EXPECT_TRUE(Control<QLabel>("iPilot")->pixmap().isNull());
        EXPECT_FALSE(Button("btnRemovePilotPicture")->isVisible());
    }
    Button("btnSave")->click();
    EXPECT_TRUE(Person(QStringLiteral("Meier"))->GetPictureFile().isEmpty());
    EXPECT_TRUE(ImagesFiles().isEmpty());
}

// A large picture is shown fitted into the page; a picture with a name in
// other letters is stored under a name of the program's own, and the person
// keeps its old picture until Save; Cancel drops a removal.
TEST_F(UserPictureTest, PicturesAreCopiedOnSaveAndDroppedOnCancel) {
    answer = Picture(QStringLiteral("Фото Βήτα.jpg"), QSize(3000, 2000), "JPG");
    Button("btnLoadPilotPicture")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_EQ(flow->State(), TState::Modified);
    const QPixmap shown = Control<QLabel>("iPilot")->pixmap();
    EXPECT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), 150);
    EXPECT_LE(shown.height(), 180);
    EXPECT_TRUE(Button("btnRemovePilotPicture")->isVisible());
    TQOR_User *meier = Person(QStringLiteral("Meier"));
    EXPECT_TRUE(meier->GetPictureFile().isEmpty()) << "the person changes with the save only";
    EXPECT_TRUE(meier->GetPictureSource().isEmpty());

    Button("btnSave")->click();
    EXPECT_TRUE(boxes.Shown.empty());
    const QStringList stored = ImagesFiles();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().endsWith(u".jpg"));
    EXPECT_EQ(meier->GetPictureFile(), stored.first());
    EXPECT_EQ(StoredPerson(meier->GetKey())->GetPictureFile(), stored.first());
    EXPECT_TRUE(meier->PictureExists());

    // Removing and cancelling keeps it; removing and saving drops it.
    // Removing keeps what was typed.
    Type("edtPhone", QStringLiteral("0170"));
    Button("btnRemovePilotPicture")->click();
    EXPECT_EQ(Edit("edtPhone")->text(), u"0170");
    EXPECT_TRUE(Control<QLabel>("iPilot")->pixmap().isNull());
    EXPECT_EQ(meier->GetPictureFile(), stored.first());
    Button("btnCancel")->click();
    EXPECT_FALSE(Control<QLabel>("iPilot")->pixmap().isNull());
    EXPECT_EQ(meier->GetPictureFile(), stored.first());
    // Closing with a removal not saved leaves the person as stored.
    Button("btnRemovePilotPicture")->click();
    Click(NodeOf(QStringLiteral("Zorn")));  // answered 101: saved
    EXPECT_TRUE(meier->GetPictureFile().isEmpty());
    EXPECT_TRUE(StoredPerson(meier->GetKey())->GetPictureFile().isEmpty());
}

// A store the database refuses leaves no copy of the picture in Images;
// the same Save stores it once the table takes it. A picture chosen from
// Images itself is taken as it is, and kept when a store fails.
TEST_F(UserPictureTest, ARefusedStoreLeavesNoPictureBehind) {
    answer = Picture(QStringLiteral("face.bmp"), QSize(40, 60), "BMP");
    Button("btnLoadPilotPicture")->click();
    FailWrites("users", "UPDATE");
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(ImagesFiles().isEmpty());
    EXPECT_TRUE(Person(QStringLiteral("Meier"))->GetPictureFile().isEmpty());
    AllowWrites("users", "UPDATE");
    Button("btnSave")->click();
    ASSERT_EQ(ImagesFiles().size(), 1);
    EXPECT_EQ(Person(QStringLiteral("Meier"))->GetPictureFile(), ImagesFiles().first());

    const QString inImages = Root() + QStringLiteral("Images/") + ImagesFiles().first();
    Click(NodeOf(QStringLiteral("Berg")));
    answer = inImages;
    Button("btnLoadPilotPicture")->click();
    FailWrites("users", "UPDATE");
    Button("btnSave")->click();
    EXPECT_TRUE(QFile::exists(inImages));
    AllowWrites("users", "UPDATE");
    Button("btnSave")->click();
    EXPECT_EQ(Person(QStringLiteral("Berg"))->GetPictureFile(), QFileInfo(inImages).fileName());
    EXPECT_EQ(ImagesFiles().size(), 1);
}

// A picture that cannot be copied into Images fails the save whole.
TEST_F(UserPictureTest, APictureThatCannotBeCopiedFailsTheSave) {
    answer = Picture(QStringLiteral("small.gif"), QSize(20, 20), "BMP");
    Button("btnLoadPilotPicture")->click();
    // Images is a file: no folder can be made there.
    QDir(Root() + QStringLiteral("Images")).removeRecursively();
    QFile blocker(Root() + QStringLiteral("Images"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Button("btnSave")->click();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, u"Error");
    EXPECT_TRUE(boxes.Shown[0].Text.contains(u"Images folder"));
    EXPECT_EQ(flow->State(), TState::Modified);
    EXPECT_TRUE(Person(QStringLiteral("Meier"))->GetPictureFile().isEmpty());
}

// ---- Messages from elsewhere ------------------------------------------------

// An import that reads the master data anew while the dialog waits for an
// answer frees what the dialog showed: it finds the persons again by key.
TEST_F(UserAdministrationTest, AReloadWhileAQuestionWaitsIsSurvived) {
    SeedFour();
    Open();
    Click(NodeOf(QStringLiteral("Meier")));
    Type("edtAddress", QStringLiteral("Neu 1"));
    boxes.WhileWaiting = [this] {
        Load();
        bus.Broadcast(8, 0, 0);
    };
    boxes.Next = {mrCancel};
    Click(NodeOf(QStringLiteral("Berg")));
    EXPECT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(flow->State(), TState::Browse);
    EXPECT_EQ(PersonNodeTexts(), MasterNames());
    EXPECT_EQ(Shown(TColumn::colName), MasterNames());
    // The tree was built anew during the question: the click's node is gone,
    // and what shows is a person of the new master data.
    if (flow->Current()) {
        EXPECT_EQ(flow->Current(), Person(flow->Current()->GetLastName()));
    }

    // The same with 101: the edited person is found by its key and saved.
    Click(NodeOf(QStringLiteral("Meier")));
    Type("edtAddress", QStringLiteral("Neu 2"));
    boxes.WhileWaiting = [this] {
        Load();
        bus.Broadcast(8, 5, 0);
    };
    boxes.Next = {mrOk};
    Click(NodeOf(QStringLiteral("Berg")));
    EXPECT_EQ(Person(QStringLiteral("Meier"))->GetStreet(), u"Neu 2");
    EXPECT_EQ(StoredPerson(Person(QStringLiteral("Meier"))->GetKey())->GetStreet(), u"Neu 2");
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Meier")));
}

// Sections changed elsewhere rebuild the tree; the dialog's own messages
// do not.
TEST_F(UserAdministrationTest, BusMessagesRebuildTheTree) {
    SeedFour();
    Open();
    Click(NodeOf(QStringLiteral("Adler")));
    QTreeWidgetItem *before = NodeOf(QStringLiteral("Adler"));
    masterData->Sections().FindByKey(sectionB)->SetName(QStringLiteral("Offroad"));
    bus.Broadcast(DialogIds::UserAdministration, 0, 0);
    EXPECT_EQ(NodeOf(QStringLiteral("Adler")), before);
    bus.Broadcast(14, 3, int32_t(sectionB));
    ASSERT_NE(RegistrationNodeOf(QStringLiteral("Adler"), sectionB), nullptr);
    EXPECT_EQ(RegistrationNodeOf(QStringLiteral("Adler"), sectionB)->text(0),
              masterData->GetSectionDisplayName(sectionB));
    EXPECT_TRUE(RegistrationNodeOf(QStringLiteral("Adler"), sectionB)->text(0).contains(u"Offroad"));
    EXPECT_EQ(Tree()->currentItem(), NodeOf(QStringLiteral("Adler"))) << "the shown person stays selected";
    EXPECT_EQ(flow->Current(), Person(QStringLiteral("Adler")));
}

// ---- Closing ----------------------------------------------------------------

// Closing stores the grid layout under MasterDataUser.ini; the persons
// forget the tree's nodes.
TEST_F(UserAdministrationTest, ClosingKeepsTheLayoutAndFreesTheNodes) {
    SeedFour();
    Open();
    Grid()->setColumnWidth(TColumn::colName, 222);
    Button("btnClose")->click();
    const QString layout = GridLayoutFileName(Root(), QStringLiteral("MasterDataUser.ini"));
    ASSERT_TRUE(QFile::exists(layout));
    EXPECT_EQ(TIniFile(layout).ReadInteger(QStringLiteral("cxUserTable"), QStringLiteral("Column1Width"), 0), 222);
    flow.reset();
    for (int i = 0; i < masterData->Users().Count(); ++i)
        EXPECT_EQ(masterData->Users()[i]->GetTreeNode(), nullptr);
    // The next dialog takes the layout, and the key column stays as saved.
    Open();
    EXPECT_EQ(Grid()->columnWidth(TColumn::colName), 222);
}

} // namespace
