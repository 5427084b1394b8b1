// The race dialogs' trees, section boxes and grids, driven headless.

#include "gui/RaceTreeWidgets.h"

#include "model/Group.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/SectionManager.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Empty on purpose. The member captions expected below consist of a position, a pilot number and a
// name, and the group caption is compared with GetDisplayName over this same map.
const TMapTexts kNoTexts({});

// A table of rows, each a list of cell texts.
std::unique_ptr<QStandardItemModel> Table(const std::vector<std::vector<QString>> &rows) {
    // The model has no Qt parent and setModel takes no ownership, so the caller's pointer owns it.
    // Each test declares it before the view, so the view is destroyed first.
    auto model = std::make_unique<QStandardItemModel>();
    for (const auto &row : rows) {
        QList<QStandardItem *> cells;
        for (const QString &text : row)
            cells.append(new QStandardItem(text));
        // appendRow hands the items to the model. With no rows the loop never runs and the model
        // keeps a row count of 0, which the empty case below relies on.
        model->appendRow(cells);
    }
    return model;
}

// Gives -1 when no index is current, so an unfocused view can't be mistaken for one focused on row
// 0.
int CurrentRow(const QTableView &view) {
    return view.selectionModel()->currentIndex().isValid() ? view.selectionModel()->currentIndex().row() : -1;
}

// selectedRows lists a row only when its cells in every column are selected. A helper that picked
// a single cell of a two-column table would therefore yield an empty list here.
std::vector<int> SelectedRows(const QTableView &view) {
    std::vector<int> rows;
    for (const QModelIndex &index : view.selectionModel()->selectedRows())
        rows.push_back(index.row());
    return rows;
}

// Takes column 0 of the direct children in tree order, so one comparison checks texts, order and
// count together.
std::vector<QString> ChildCaptions(const QTreeWidgetItem *node) {
    std::vector<QString> captions;
    for (int i = 0; i < node->childCount(); ++i)
        captions.push_back(node->child(i)->text(0));
    return captions;
}

// ---- Grids -------------------------------------------------------------------------

TEST(RaceGridHelpers, SelectByKeyStartsAfterTheStartRow) {
    // Rows 0 to 2 and row 4 hold 7 in the first column, row 3 holds it in the second, and row 5
    // starts with text that isn't a number. The three searches below therefore end on three
    // different rows.
    const auto model = Table({{"7", "x"}, {"7", "x"}, {"7", "x"}, {"3", "7"}, {"7", "x"}, {"abc", "8"}});
    QTableView view;
    view.setModel(model.get());

    // Start row 2 is itself excluded, so the search begins at row 3. That row has 3 in its first
    // column, which leaves row 4 as the first match.
    SelectGridRecordByKey(7, &view, true, 2);
    EXPECT_EQ(CurrentRow(view), 4);
    EXPECT_EQ(SelectedRows(view), std::vector<int>{4});

    // Any column: row 3 holds the key in its second column.
    SelectGridRecordByKey(7, &view, false, 2);
    EXPECT_EQ(CurrentRow(view), 3);

    // -1 searches all rows.
    SelectGridRecordByKey(7, &view, true, -1);
    EXPECT_EQ(CurrentRow(view), 0);
}

TEST(RaceGridHelpers, SelectByKeyNeverMatchesRowsUpToTheStartRow) {
    const auto model = Table({{"7"}, {"7"}, {"7"}, {"1"}});
    QTableView view;
    view.setModel(model.get());
    // Focuses row 3 first. On a fresh view the current row would be -1 anyway, and a failed search
    // could not be told from one that cleared the focus.
    SelectGridRecordByKey(1, &view, true, -1);
    ASSERT_EQ(CurrentRow(view), 3);

    // No match leaves the focused row where it was.
    SelectGridRecordByKey(7, &view, true, 2);
    EXPECT_EQ(CurrentRow(view), 3);
    // A null view must be accepted. There is nothing to compare, the call merely has to return.
    SelectGridRecordByKey(7, nullptr, true, -1);
}

// Runs both first-row helpers over one, two and no rows. One row gets selected, while several rows
// or none end without a current row.
TEST(RaceGridHelpers, FirstRowIsSelectedOnlyWhenItIsTheOnlyOne) {
    struct TCase {
        std::vector<std::vector<QString>> rows;
        // The expected current row, with -1 for none. The expected number of selected rows is
        // derived from it.
        int current;
        bool enabled;
    };
    const TCase cases[] = {
        {{{"1"}}, 0, true},
        {{{"1"}, {"2"}}, -1, false},
        {{}, -1, false},
    };
    for (const TCase &c : cases) {
        const auto model = Table(c.rows);
        QTableView view;
        view.setModel(model.get());
        // With two rows the second is selected beforehand, so the expected -1 proves that the
        // helper clears an existing selection and doesn't merely refrain from making one.
        if (model->rowCount() > 1)
            view.selectionModel()->setCurrentIndex(model->index(1, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QPushButton button;
        // The button starts in the opposite of the expected state, so the helper has to set it in
        // both directions to pass.
        button.setEnabled(!c.enabled);

        SelectFirstGridRowAndEnable(&view, &button);
        EXPECT_EQ(CurrentRow(view), c.current) << c.rows.size();
        EXPECT_EQ(SelectedRows(view).size(), c.current >= 0 ? 1u : 0u) << c.rows.size();
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.rows.size();

        // Runs on the state the first helper left behind, so this call must keep the same outcome
        // and not toggle it.
        SelectFirstGridRow(&view);
        EXPECT_EQ(CurrentRow(view), c.current) << c.rows.size();
    }
}

TEST(RaceGridHelpers, FocusGridSelectsTheFirstOfSeveralRows) {
    const auto model = Table({{"1"}, {"2"}});
    QTableView view;
    view.setModel(model.get());
    // Two rows make the helpers of the previous test clear the selection, whereas this one must
    // choose row 0. The view serves as both arguments.
    FocusGridAndSelectFirst(&view, &view);
    EXPECT_EQ(CurrentRow(view), 0);
    EXPECT_EQ(SelectedRows(view), std::vector<int>{0});
}

// ---- Trees -------------------------------------------------------------------------

class RaceTreeWidgetTest : public TEngineFixture {
protected:
    // The base set-up comes first and the services scope is put on top of it. TearDown undoes the
    // two in reverse.
    void SetUp() override {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
    }
    void TearDown() override {
        // The persons and their registrations were built on *engine_, so they are released before
        // the base fixture is torn down.
        persons_.clear();
        scope_.reset();
        TEngineFixture::TearDown();
    }
    // Makes a person with one registration. The returned pointer is not owned by the caller: the
    // registration belongs to the person and the person to persons_, so it stays valid until
    // TearDown.
    TQOR_UserAdds *Driver(const QString &lastName, uint32_t pilotNumber) {
        persons_.push_back(std::make_unique<TQOR_User>(*engine_));
        persons_.back()->SetLastName(lastName);
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetPilotNr(pilotNumber);
        // Read before the move, because registration is null afterwards.
        TQOR_UserAdds *added = registration.get();
        persons_.back()->AddPilot(std::move(registration));
        return added;
    }
    // A tree with one group node and members captioned in mode 0.
    QTreeWidgetItem *GroupWith(QTreeWidget &tree, TQOR_Group &group, const std::vector<TQOR_UserAdds *> &members) {
        TTreeNodeDesc node = GroupNode(group, kNoTexts);
        // Incremented before use, so the first member gets position 1. Adler with pilot number 1
        // becomes "1 (1) - Adler ". The caption is dereferenced unchecked, so this helper stays
        // with mode 0.
        int number = 0;
        for (TQOR_UserAdds *member : members)
            node.children.push_back({*MemberCaption(*member, ++number, 0, kNoTexts), NodeImage::kMember, member, false, {}});
        // Replaces the tree's content, so the returned item is the group node. The tree owns it.
        PutTreeNodes(&tree, {node});
        return tree.topLevelItem(0);
    }

    // Declared before scope_, which is built from it, so it also outlives the scope when the
    // fixture is destroyed.
    TFakeRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
};

TEST_F(RaceTreeWidgetTest, ATreeIsFilledFromItsDescription) {
    TQOR_Group group(*engine_);
    TQOR_Heat heat(*engine_);
    TQOR_User person(*engine_);
    // The root has image -1 and no object but is marked as expanded. The group below it is the
    // reverse: an image, an object and not expanded.
    TTreeNodeDesc root{QStringLiteral("Root"), -1, {}, true, {}};
    TTreeNodeDesc groupNode{QStringLiteral("Group 1"), NodeImage::kGroup, &group, false, {}};
    // Added before groupNode goes into the root, since push_back stores a copy and later children
    // would be missing from it.
    groupNode.children.push_back({QStringLiteral("Heat 1  [-]"), NodeImage::kHeatRunning, &heat, false, {}});
    root.children.push_back(groupNode);
    root.children.push_back({QStringLiteral("Weiß"), NodeImage::kInUse, &person, false, {}});

    QTreeWidget tree;
    // Only the group's index gets a real icon. The list still reaches up to kHeatRunning, so the
    // heat node's icon is null because its entry is null and not because the index lies outside
    // the list.
    QPixmap red(4, 4);
    red.fill(Qt::red);
    QList<QIcon> images;
    for (int i = 0; i <= NodeImage::kHeatRunning; ++i)
        images.append(i == NodeImage::kGroup ? QIcon(red) : QIcon());
    SetTreeImages(&tree, images);
    // A leftover item, so the count of one below shows that filling replaces the old content.
    tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("old")}));
    PutTreeNodes(&tree, {root});

    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem *top = tree.topLevelItem(0);
    EXPECT_EQ(top->text(0), QStringLiteral("Root"));
    EXPECT_TRUE(top->isExpanded());
    // A node without an object answers null instead of a pointer of the wrong kind.
    EXPECT_EQ(NodeObject<TQOR_Group>(top), nullptr);
    ASSERT_EQ(top->childCount(), 2);
    QTreeWidgetItem *groupItem = top->child(0);
    EXPECT_FALSE(groupItem->isExpanded());
    EXPECT_EQ(NodeObject<TQOR_Group>(groupItem), &group);
    // A node gives its object only as what it is.
    EXPECT_EQ(NodeObject<TQOR_Heat>(groupItem), nullptr);
    EXPECT_EQ(NodeObject<TQOR_Heat>(groupItem->child(0)), &heat);
    EXPECT_EQ(groupItem->child(0)->data(0, RaceTreeRoles::NodeImageRole).toInt(), NodeImage::kHeatRunning);
    EXPECT_FALSE(groupItem->icon(0).isNull());
    EXPECT_TRUE(groupItem->child(0)->icon(0).isNull());
    // The person keeps a reference to its node.
    EXPECT_EQ(person.GetTreeNode(), top->child(1));
}

TEST_F(RaceTreeWidgetTest, MemberNodesAreAddedInsertedDeletedAndRenumbered) {
    // Captions read "position (pilot number) - name ". The steps build on each other, so the child
    // indexes used below depend on the calls before them.
    TQOR_Group group(*engine_);
    TQOR_UserAdds *adler = Driver(QStringLiteral("Adler"), 1);
    TQOR_UserAdds *berg = Driver(QStringLiteral("Berg"), 2);
    TQOR_UserAdds *claus = Driver(QStringLiteral("Claus"), 3);
    QTreeWidget tree;
    QTreeWidgetItem *groupItem = GroupWith(tree, group, {adler, berg});

    // From a member node the new member goes to its group, at the end.
    EXPECT_TRUE(AddParticipantNode(groupItem->child(0), claus, 3, 0, kNoTexts));
    EXPECT_EQ(ChildCaptions(groupItem), (std::vector<QString>{QStringLiteral("1 (1) - Adler "), QStringLiteral("2 (2) - Berg "),
                                                             QStringLiteral("3 (3) - Claus ")}));
    EXPECT_EQ(NodeObject<TQOR_UserAdds>(groupItem->child(2)), claus);
    EXPECT_EQ(groupItem->child(2)->data(0, RaceTreeRoles::NodeImageRole).toInt(), NodeImage::kMember);

    // Another mode adds nothing.
    EXPECT_TRUE(AddParticipantNode(groupItem, claus, 4, 7, kNoTexts));
    EXPECT_EQ(groupItem->childCount(), 3);

    // A placeholder in front of Berg takes a caption and the others move on.
    TQOR_UserAdds *dorn = Driver(QStringLiteral("Dorn"), 4);
    // Dorn takes position 2, so Berg moves from 2 to 3 and Claus from 3 to 4. The pilot numbers in
    // parentheses stay with their drivers.
    EXPECT_TRUE(InsertPlaceholderNode(groupItem->child(1), dorn, 0, kNoTexts));
    EXPECT_EQ(ChildCaptions(groupItem), (std::vector<QString>{QStringLiteral("1 (1) - Adler "), QStringLiteral("2 (4) - Dorn "),
                                                             QStringLiteral("3 (2) - Berg "), QStringLiteral("4 (3) - Claus ")}));
    // In another mode the placeholder stays "-".
    EXPECT_TRUE(InsertPlaceholderNode(groupItem->child(0), dorn, 9, kNoTexts));
    EXPECT_EQ(groupItem->child(0)->text(0), QStringLiteral("-"));
    // Takes the "-" node out again, so the following steps start from the four named members with
    // Dorn at index 1.
    DeleteParticipantNode(groupItem->child(0), 9, kNoTexts);
    // Only in front of a member node.
    EXPECT_TRUE(InsertPlaceholderNode(groupItem, dorn, 0, kNoTexts));
    EXPECT_EQ(groupItem->childCount(), 4);

    // In mode 0 deleting also renumbers: with Dorn gone Berg goes from 3 back to 2 and Claus from
    // 4 to 3.
    DeleteParticipantNode(groupItem->child(1), 0, kNoTexts);
    EXPECT_EQ(ChildCaptions(groupItem), (std::vector<QString>{QStringLiteral("1 (1) - Adler "), QStringLiteral("2 (2) - Berg "),
                                                             QStringLiteral("3 (3) - Claus ")}));

    // Position 9 is wrong for the first child on purpose. Renumbering in mode 5 must leave it, and
    // in mode 0 must bring back 1.
    SetParticipantNodeText(groupItem->child(0), adler, 9, 0, kNoTexts);
    EXPECT_EQ(groupItem->child(0)->text(0), QStringLiteral("9 (1) - Adler "));
    RenumberParticipantNodes(groupItem, 5, kNoTexts);
    EXPECT_EQ(groupItem->child(0)->text(0), QStringLiteral("9 (1) - Adler "));
    RenumberParticipantNodes(groupItem, 0, kNoTexts);
    EXPECT_EQ(groupItem->child(0)->text(0), QStringLiteral("1 (1) - Adler "));
}

TEST_F(RaceTreeWidgetTest, NodeHelpersWithoutTheirObjectsDoNothingAndAnswerTrue) {
    TQOR_Group group(*engine_);
    TQOR_UserAdds *adler = Driver(QStringLiteral("Adler"), 1);
    QTreeWidget tree;
    QTreeWidgetItem *groupItem = GroupWith(tree, group, {adler});

    EXPECT_TRUE(AddParticipantNode(nullptr, adler, 1, 0, kNoTexts));
    EXPECT_TRUE(AddParticipantNode(groupItem, nullptr, 1, 0, kNoTexts));
    // The null member has to be noticed before a node is made. The child count of 1 checked below
    // would be 2 if a "-" were left behind.
    EXPECT_TRUE(InsertPlaceholderNode(groupItem->child(0), nullptr, 0, kNoTexts));
    EXPECT_TRUE(AddGroupNode(nullptr, &group, kNoTexts));
    EXPECT_TRUE(AddGroupNode(&tree, nullptr, kNoTexts));
    SetParticipantNodeText(nullptr, adler, 1, 0, kNoTexts);
    DeleteParticipantNode(nullptr, 0, kNoTexts);
    RenumberParticipantNodes(nullptr, 0, kNoTexts);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(groupItem->childCount(), 1);

    // The positive case after the refusals: with both a tree and a group given, one more top-level
    // node appears.
    TQOR_Group second(*engine_);
    second.SetRaceType(TGroupType::gtQualy);
    second.SetNumber(2);
    EXPECT_TRUE(AddGroupNode(&tree, &second, kNoTexts));
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(1)->text(0), second.GetDisplayName(kNoTexts));
    EXPECT_EQ(NodeObject<TQOR_Group>(tree.topLevelItem(1)), &second);
    EXPECT_EQ(tree.topLevelItem(1)->data(0, RaceTreeRoles::NodeImageRole).toInt(), NodeImage::kGroup);
}

TEST_F(RaceTreeWidgetTest, PersonTreeOpensOnlyItsRootAndFocusesIt) {
    TCore_MasterData master(*engine_);
    auto person = std::make_unique<TQOR_User>(*engine_);
    person->SetLastName(QStringLiteral("Abel"));
    // The list takes the person over and the local pointer becomes null, which is why the person
    // is read back through Get(0) below.
    master.Users().Add(std::move(person));
    QTreeWidget tree;
    FillPersonTree(&tree, master, kNoTexts);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
    ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
    EXPECT_FALSE(tree.topLevelItem(0)->child(0)->isExpanded());
    EXPECT_EQ(master.Users().Get(0)->GetTreeNode(), tree.topLevelItem(0)->child(0));
}

// ---- Section box -------------------------------------------------------------------

TEST_F(RaceTreeWidgetTest, SectionBoxCarriesKeysAndSelectsTheFirst) {
    TRace_SectionManager sections(*engine_);
    // Keys 12 and 30 differ from the box indexes 0 and 1, so an index stored in place of the key
    // would be noticed.
    for (uint32_t key : {12u, 30u}) {
        auto section = std::make_unique<TQOR_Section>(*engine_);
        section->SetKey(key);
        section->SetName(QStringLiteral("S%1").arg(key));
        sections.AddOwnedSection(std::move(section));
    }
    TCore_MasterDataSettings display;
    // With this setting the entries read as the bare section name, "S30" for key 30.
    display.displaySection = 1;
    QComboBox box;
    // Must be gone after filling, otherwise the indexes below would be off by one.
    box.addItem(QStringLiteral("stale"));

    EXPECT_EQ(FillSectionComboBox(&box, sections, SectionBoxPhase::kAll, false, false, display), 2);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.itemText(1), QStringLiteral("S30"));
    EXPECT_EQ(box.itemData(1).toInt(), 30);

    sections.Clear(false);
    // Without sections the box has to be emptied as well, and its current index falls to -1
    // instead of staying on the old 0.
    EXPECT_EQ(FillSectionComboBox(&box, sections, SectionBoxPhase::kAll, false, false, display), 0);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.currentIndex(), -1);
}

} // namespace
