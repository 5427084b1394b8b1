// The qualifying-groups page of the new-event wizard, driven headless by
// the controls' names over a real database: the group size coupling with
// the wizard's limits, the size check, creating, clearing, adding and
// removing groups, editing the groups in the tree (in memory), numbering
// across sections, the seeding choices kept in the race configuration, and
// that none of it writes a row of the event tables.

#include "QualySectionFixture.h"

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "TiedRule.h"

#include "core/ListPage.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/ClassificationGrids.h"
#include "gui/race/GroupTree.h"
#include "gui/race/QualyGrouping.h"
#include "gui/race/RaceWizardGroups.h"
#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"
#include "race/SectionManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QApplication>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

using TDrivers = std::vector<TQOR_UserAdds *>;

// Works on a real page built inside a bare dialog: the controls hang below pageWidget_, and page_
// gets its environment, section context, form and event through shared_. Tests read results back
// from both the controls and the section's group manager, so a page that shows one thing and holds
// another is caught.
class RaceWizardGroupsTest : public TQualySectionFixture {
protected:
    void SetUp() override
    {
        // The base goes first because env_, Context() and event_ used below come from it.
        TQualySectionFixture::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // asked for here before anything is built on half-made state.
        ASSERT_FALSE(HasFatalFailure());
        form_ = std::make_unique<TGUI_BaseFormDlg>(env_);
        pageWidget_ = new QWidget(form_.get());
        // The layout installs itself on the widget given to its constructor and is owned by it, so
        // the pointer is not kept.
        new QVBoxLayout(pageWidget_);
        shared_.Env = env_;
        shared_.Context = Context();
        shared_.Form = form_.get();
        shared_.Event = event_.get();
        page_ = std::make_unique<TRaceWizardGroupsPage>(shared_, pageWidget_);
    }
    void TearDown() override
    {
        // The page is released while its widgets still exist, then the form with its children,
        // then the base. The reverse order of page and form has its own test at the end.
        page_.reset();
        form_.reset();
        TQualySectionFixture::TearDown();
    }

    template <class T = QWidget>
    T *Control(const char *name)
    {
        // The search goes down through all children, and both the object name and the type T must
        // match. A control renamed in the page therefore shows up here.
        T *control = pageWidget_->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // A disabled button ignores click(), so a test that goes on to see an effect also shows that
    // the button was enabled.
    void Click(const char *name) { Control<QPushButton>(name)->click(); }
    TRace_GroupManager &Groups(const TQOR_Section &section) const
    {
        return *section.GetGroupManager(TGroupType::gtQualy);
    }
    // 25 drivers in the section, the page entered.
    TDrivers Enter(int drivers = 25)
    {
        // The drivers must be in the section before FillGroupsPage counts and lists them. Tests
        // that change the scheme or the configuration do so before calling this.
        const TDrivers added = Racers(drivers);
        page_->LoadOptions();
        page_->FillGroupsPage();
        return added;
    }
    // The members of the group node, as the tree shows them.
    static TDrivers NodeDrivers(const QTreeWidgetItem *groupNode)
    {
        // A null node gives an empty list, so a missing group shows as a failed comparison instead
        // of a crash.
        TDrivers shown;
        for (int i = 0; groupNode && i < groupNode->childCount(); ++i)
            shown.push_back(NodeObject<TQOR_UserAdds>(groupNode->child(i)));
        return shown;
    }
    static TDrivers Members(const TQOR_Group &group)
    {
        TDrivers members;
        for (int i = 0; i < group.GetParticipantCount(); ++i)
            members.push_back(group.GetParticipant(i));
        return members;
    }
    // A second section of its own under the race manager, with n
    // participants.
    TQOR_Section &Second(int n)
    {
        // Enter has filled the page before this section exists, so the tests call FillGroupsPage
        // again afterwards; only then do they switch to it with ChooseSection.
        TQOR_Section &section = NewOtherSection(QStringLiteral("Verbrenner"));
        AddOtherDrivers(n);
        ListOtherSection();
        return section;
    }
    // Rows of the tables an event's groups are stored in.
    std::vector<int> EventRows()
    {
        // One count per table in a fixed order, so that two snapshots can be compared with == and
        // any inserted or deleted row shows up as a difference.
        std::vector<int> rows;
        for (const char *table : {"groups", "linkup", "pilot", "heat_data", "user_adds"})
            rows.push_back(Rows(QString::fromLatin1(table)));
        return rows;
    }

    std::unique_ptr<TGUI_BaseFormDlg> form_;
    // Owned by form_ as its child, hence the plain pointer; it is no longer valid once form_ is
    // reset.
    QWidget *pageWidget_ = nullptr;
    TRaceWizardShared shared_;
    // Declared last so that it is destroyed first even without TearDown, before shared_ and the
    // form it was built from.
    std::unique_ptr<TRaceWizardGroupsPage> page_;
};

// ---- Seeding codes --------------------------------------------------------------------------

TEST(RaceWizardSeedingCodes, EachWizardCodeHasItsButtonAndMode)
{
    // The same choice in three numberings: the one kept in the race configuration, the seeding
    // code and the arrangement mode.
    struct TCase {
        int wizardCode;
        int code;
        int mode;
    };
    // Checked in both directions, then through to the mode. Wizard code 2 gives
    // kChampionshipPoints, that gives 2 back, and its mode is 7; in each row the mode is the
    // wizard code plus 5.
    for (const TCase &c : {TCase{0, SeedingCode::kStrengthClass, 5}, TCase{1, SeedingCode::kPreviousYearTable, 6},
                           TCase{2, SeedingCode::kChampionshipPoints, 7}, TCase{3, SeedingCode::kRandomize, 8}}) {
        SCOPED_TRACE(c.wizardCode);
        EXPECT_EQ(SeedingCodeOfWizardCode(c.wizardCode), c.code);
        EXPECT_EQ(WizardCodeOfSeedingCode(c.code), c.wizardCode);
        EXPECT_EQ(ArrangementModeOfCode(SeedingCodeOfWizardCode(c.wizardCode)), c.mode);
    }
    // The valid codes are 0 to 3, so -1 and 4 test both edges; an unknown code gives -1, not some
    // default seeding.
    for (int other : {-1, 4, 7})
        EXPECT_EQ(SeedingCodeOfWizardCode(other), -1) << other;
    // The way back is partial: these seeding codes exist but have no wizard code, so they too map
    // to -1.
    for (int notOffered : {SeedingCode::kTrainingGroups, SeedingCode::kTrainingClassification,
                           SeedingCode::kPracticeGroups})
        EXPECT_EQ(WizardCodeOfSeedingCode(notOffered), -1) << notOffered;
}

// ---- Group size -----------------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, TheGroupSizeFollowsTheSchemeAndTheSpinsCoupleWithinTwenty)
{
    Enter(25);
    QSpinBox *drivers = Control<QSpinBox>("sedtDriverPerGroup");
    QSpinBox *groups = Control<QSpinBox>("sedtGroupCount");
    EXPECT_EQ(drivers->maximum(), 20);
    EXPECT_EQ(groups->maximum(), 20);
    EXPECT_EQ(drivers->value(), 10) << "the qualifying scheme's drivers per group";
    // The division rounds up: 25 / 10 leaves 5 drivers over, and they need a third group.
    EXPECT_EQ(groups->value(), 3) << "25 drivers in groups of 10";
    EXPECT_EQ(Control<QLabel>("lParticipants")->text(), QStringLiteral("25"));

    // Each spin box recomputes the other, rounding up. 2 groups need 13 places each (2 * 13 = 26),
    // and 5 drivers per group then give exactly 5 groups.
    groups->setValue(2);
    EXPECT_EQ(drivers->value(), 13);
    drivers->setValue(5);
    EXPECT_EQ(groups->value(), 5);
    // One group would need 25 drivers, more than a wizard group takes.
    groups->setValue(1);
    // With at most 20 per group, 25 drivers need at least 2 groups, so the box goes back from 1 to
    // 2 and the drivers per group settle at 13 again.
    EXPECT_EQ(groups->value(), 2);
    EXPECT_EQ(drivers->value(), 13);

    // A page change recomputes the group count from the drivers per group.
    {
        // With the signals blocked, 7 does not reach the coupling and the drivers per group stay
        // at 13. PageChanged then has a wrong count to correct: 25 / 13 rounds up to 2.
        const QSignalBlocker block(groups);
        groups->setValue(7);
    }
    page_->PageChanged();
    EXPECT_EQ(groups->value(), 2);
}

TEST_F(RaceWizardGroupsTest, TooFewPlacesAreRefusedWithTheCountsAndNothingIsBuilt)
{
    Enter(25);
    QSpinBox *drivers = Control<QSpinBox>("sedtDriverPerGroup");
    QSpinBox *groups = Control<QSpinBox>("sedtGroupCount");
    {
        // Both boxes are blocked because the coupling would never leave 2 groups of 10 standing
        // for 25 drivers: setting 10 would give 3 groups, setting 2 would give 13 drivers.
        const QSignalBlocker blockDrivers(drivers), blockGroups(groups);
        drivers->setValue(10);
        groups->setValue(2);
    }
    // Has to exist before the click that raises a box. The boxes land in Shown with their text,
    // and where a test fills Next, its entries are the answers.
    TMessageBoxAnswers answers;
    Click("btnCreateClassification");
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("2 * 10 = 20"))) << answers.Shown[0].Text.toStdString();
    EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral("25")));
    EXPECT_EQ(answers.Shown[0].Buttons, 1);
    // The refusal comes before any group is made, so the buttons stay as for an empty section:
    // create possible, clear not.
    EXPECT_EQ(Groups(Section()).GetGroupCount(), 0);
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnClearClassification")->isEnabled());
}

TEST_F(RaceWizardGroupsTest, TheTooFewPlacesTextHasItsLinesInOrder)
{
    // The expected lines come from the same text numbers the form resolves, so the test holds
    // whatever wording or language is loaded.
    const auto text = [this](int id) { return form_->GetText(TextId(id)); };
    const QStringList expected = {text(12355),
                                  QString(),
                                  text(12356) + QStringLiteral("25"),
                                  text(12357) + QStringLiteral("2 * 10 = 20"),
                                  QString(),
                                  text(12358),
                                  text(12359),
                                  text(12360)};
    // The arguments are drivers, groups and drivers per group. Lines are separated by a carriage
    // return alone, and the two empty entries in the list are the blank lines between the blocks.
    EXPECT_EQ(TooFewPlacesText(*form_, 25, 2, 10).split(QLatin1Char('\r')), expected);
    // Without this, texts that are not found could be empty on both sides and the comparison above
    // would still pass.
    for (int id : {12355, 12356, 12357, 12358, 12359, 12360})
        EXPECT_FALSE(text(id).isEmpty()) << id;
}

// ---- Creating, adding, removing -------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, CreatingBuildsTheGroupsInMemoryAndClearingTakesThemBack)
{
    Enter(25);
    // Taken before the groups are made, so the comparison at the end covers creating and clearing
    // together.
    const std::vector<int> before = EventRows();
    Click("btnCreateClassification");
    TRace_GroupManager &groups = Groups(Section());
    ASSERT_EQ(groups.GetGroupCount(), 3);
    int seated = 0;
    // Only the sum is checked, not how the 25 drivers are spread: nobody may be lost or seated
    // twice.
    for (int g = 0; g < 3; ++g)
        seated += groups.GetGroup(g)->GetParticipantCount();
    EXPECT_EQ(seated, 25);
    EXPECT_EQ(page_->tvGroupTree->topLevelItemCount(), 3);
    EXPECT_TRUE(page_->Unplaced().empty());
    EXPECT_FALSE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnClearClassification")->isEnabled());
    // Numbering becomes possible as soon as there are groups, while its reset stays off until
    // numbers have been given.
    EXPECT_TRUE(Control<QPushButton>("btnCreatePilotNumber")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnResetPilotNumber")->isEnabled());
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(groups.GetGroup(g)->GetKey(), 0u) << "group " << g << " is not stored";

    {
        TMessageBoxAnswers answers;
        // No is tried first, on the same groups, so that the Yes below still has something to
        // clear.
        answers.Next = {mrNo};
        Click("btnClearClassification");
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(answers.Shown[0].Text, form_->GetText(TextId(2540)));
        EXPECT_EQ(groups.GetGroupCount(), 3) << "No keeps the groups";
    }
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        Click("btnClearClassification");
    }
    EXPECT_EQ(groups.GetGroupCount(), 0);
    EXPECT_EQ(page_->tvGroupTree->topLevelItemCount(), 0);
    // Clearing frees the drivers as well as the groups: all 25 are back among the unplaced.
    EXPECT_EQ(page_->Unplaced().size(), 25u);
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnClearClassification")->isEnabled());
    EXPECT_EQ(EventRows(), before) << "nothing of it is stored";
}

// The information box counts the drivers still to place: every driver
// before the groups are made, none once they are, and it follows each
// driver taken out of a group and seated again.
TEST_F(RaceWizardGroupsTest, TheDriversToPlaceFollowTheGroups)
{
    Enter(25);
    QLabel *count = Control<QLabel>("lParticipants");
    EXPECT_EQ(count->text(), QStringLiteral("25"));
    Click("btnCreateClassification");
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    // The page entered again shows the same.
    page_->FillGroupsPage();
    EXPECT_EQ(count->text(), QStringLiteral("0"));

    TRace_GroupManager &groups = Groups(Section());
    TQOR_Group &first = *groups.GetGroup(0);
    TFlow_GroupTree &tree = *page_->Tree();
    TQOR_UserAdds *out = first.GetParticipant(0);
    // A drag is played in three steps: start with the node, ask whether the target takes it, then
    // drop. The drop acts on what the two steps before have set, so the order matters.
    tree.StartTreeDrag(tree.FindMemberNode(&first, out));
    ASSERT_TRUE(tree.GridDragOver());
    ASSERT_TRUE(tree.DropOnGrid());
    EXPECT_EQ(count->text(), QStringLiteral("1"));

    // Enter in the grid seats the driver in the group chosen in the tree, so the group node must
    // be clicked first.
    tree.TreeClick(tree.FindGroupNode(&first));
    QTableView *grid = page_->lpParticipants->Grid();
    grid->setFocus();
    // Row 0 is the driver just taken out, the only one left to place.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once, without an event loop, so the result can be checked on
    // the next line.
    QApplication::sendEvent(grid, &enter);
    ASSERT_TRUE(first.ContainsParticipant(out));
    EXPECT_EQ(count->text(), QStringLiteral("0"));

    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    Click("btnClearClassification");
    EXPECT_EQ(count->text(), QStringLiteral("25"));
}

TEST_F(RaceWizardGroupsTest, RemovingTheLastGroupEnablesCreateAgain)
{
    Enter(4);
    // A single group added by hand, without creating first, must leave the buttons in the same
    // state as created groups do.
    Click("btnAddGroup");
    TRace_GroupManager &groups = Groups(Section());
    ASSERT_EQ(groups.GetGroupCount(), 1);
    EXPECT_EQ(page_->tvGroupTree->topLevelItemCount(), 1);
    EXPECT_FALSE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnClearClassification")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnCreatePilotNumber")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnCreateGroupNumber")->isEnabled());

    // A driver in the group, then the group selected and removed.
    TFlow_GroupTree &tree = *page_->Tree();
    QTreeWidgetItem *groupNode = page_->tvGroupTree->topLevelItem(0);
    // The drag starts in the grid this time, so it carries a driver and not a tree node. One of
    // the 4 drivers is seated and 3 stay unplaced.
    tree.StartGridDrag(page_->Unplaced().front());
    ASSERT_TRUE(tree.TreeDragOver(groupNode));
    ASSERT_TRUE(tree.DropOnTree());
    ASSERT_EQ(groups.GetGroup(0)->GetParticipantCount(), 1);
    // Kept beyond the removal of the group: the drivers belong to the section, so the pointer
    // stays good and can be asked for its position afterwards.
    TQOR_UserAdds *member = groups.GetGroup(0)->GetParticipant(0);
    EXPECT_EQ(page_->Unplaced().size(), 3u);

    // Removing acts on the selected group, so the node is clicked before the button is used.
    tree.TreeClick(groupNode);
    EXPECT_TRUE(Control<QPushButton>("btnRemoveGroup")->isEnabled());
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        Click("btnRemoveGroup");
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_TRUE(answers.Shown[0].Text.contains(QStringLiteral(">> "))) << "names the group";
    }
    EXPECT_EQ(groups.GetGroupCount(), 0);
    EXPECT_EQ(page_->tvGroupTree->topLevelItemCount(), 0);
    // Positions count from 1; 0 means that the driver has no place in a qualifying group.
    EXPECT_EQ(member->GetPosition(TGroupType::gtQualy), 0) << "the driver left the group";
    EXPECT_EQ(page_->Unplaced().size(), 4u);
    EXPECT_FALSE(Control<QPushButton>("btnRemoveGroup")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnCreateClassification")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnClearClassification")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnCreatePilotNumber")->isEnabled());
}

TEST_F(RaceWizardGroupsTest, ARuleThatRunsItsGroupsItselfLeavesNothingToGroup)
{
    // Set before Enter, since the page takes its state from the scheme while it is being filled.
    Scheme(TGroupType::gtQualy).SetPhaseRun(1);
    Enter(5);
    for (const char *name : {"btnCreateClassification", "btnClearClassification", "btnAddGroup"})
        EXPECT_FALSE(Control<QPushButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(Control<QSpinBox>("sedtDriverPerGroup")->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>("sedtGroupCount")->isEnabled());
    // A page change recomputes the group size and must not switch the controls on again in doing
    // so.
    page_->PageChanged();
    EXPECT_FALSE(Control<QPushButton>("btnAddGroup")->isEnabled());
}

// ---- Editing in the tree --------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, ADriverDroppedOnHisOwnGroupGoesLastAndTheTreeShowsTheOrder)
{
    Enter(25);
    Click("btnCreateClassification");
    TRace_GroupManager &groups = Groups(Section());
    TQOR_Group &first = *groups.GetGroup(0);
    const TDrivers before = Members(first);
    // With two members, moving the first to the end would look the same as swapping the two; from
    // three on the result is clear.
    ASSERT_GE(before.size(), 3u);
    TFlow_GroupTree &tree = *page_->Tree();
    QTreeWidgetItem *groupNode = tree.FindGroupNode(&first);
    ASSERT_NE(groupNode, nullptr);

    tree.StartTreeDrag(groupNode->child(0));
    ASSERT_TRUE(tree.TreeDragOver(groupNode));
    ASSERT_TRUE(tree.DropOnTree());

    // The order rotates by one: A, B, C becomes B, C, A. The others move up and the dragged driver
    // takes the last position, which equals the member count.
    TDrivers expected(before.begin() + 1, before.end());
    expected.push_back(before.front());
    EXPECT_EQ(Members(first), expected);
    EXPECT_EQ(before.front()->GetPosition(TGroupType::gtQualy), before.size());
    // The node is looked up again and not reused, since the drop may have rebuilt the tree.
    EXPECT_EQ(NodeDrivers(tree.FindGroupNode(&first)), expected);
}

TEST_F(RaceWizardGroupsTest, EnterInTheUnplacedGridAddsAtTheEndAndTheGridDropTakesOut)
{
    Enter(25);
    Click("btnCreateClassification");
    TRace_GroupManager &groups = Groups(Section());
    TQOR_Group &first = *groups.GetGroup(0);
    TQOR_Group &second = *groups.GetGroup(1);
    TFlow_GroupTree &tree = *page_->Tree();

    // A driver of the first group dragged back onto the grid.
    TQOR_UserAdds *out = first.GetParticipant(1);
    tree.StartTreeDrag(tree.FindMemberNode(&first, out));
    ASSERT_TRUE(tree.GridDragOver());
    ASSERT_TRUE(tree.DropOnGrid());
    EXPECT_FALSE(first.ContainsParticipant(out));
    ASSERT_EQ(page_->Unplaced(), TDrivers{out});
    EXPECT_EQ(NodeDrivers(tree.FindGroupNode(&first)), Members(first));

    // The second group's node chosen, the driver's row focused, Enter.
    tree.TreeClick(tree.FindGroupNode(&second));
    QTableView *grid = page_->lpParticipants->Grid();
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(grid, &enter);
    ASSERT_TRUE(second.ContainsParticipant(out));
    // Enter appends, so the driver must be the last member of the second group, although he came
    // out of the first.
    EXPECT_EQ(second.GetParticipant(second.GetParticipantCount() - 1), out);
    EXPECT_EQ(NodeDrivers(tree.FindGroupNode(&second)), Members(second));
    EXPECT_TRUE(page_->Unplaced().empty());
}

TEST_F(RaceWizardGroupsTest, ThePolicyAddsLikeADropAndChangesOnlyMemory)
{
    Enter(3);
    TRace_GroupManager &groups = Groups(Section());
    // The group is made directly at the manager, past the page, so that the policy is tested
    // without the tree.
    ASSERT_TRUE(groups.AddGroup(TGroupType::gtQualy, Section().GetKey(), false));
    TQOR_Group &group = *groups.GetGroup(0);
    const TDrivers drivers = page_->Unplaced();
    ASSERT_EQ(drivers.size(), 3u);
    // The tree hands its edits to such a policy. This one has no engine and changes only the group
    // objects.
    TWizardGroupTreePolicy policy;
    EXPECT_EQ(policy.Engine(), nullptr);
    QString why;
    // Index -1 means at the end, and the flag is true for a drop and false for Enter. The first
    // two calls give 0, 1; the drop at index 0 then gives 2, 0, 1.
    ASSERT_TRUE(policy.AddDriver(group, -1, *drivers[0], true, why));
    ASSERT_TRUE(policy.AddDriver(group, -1, *drivers[1], true, why));
    // A drop onto a member goes in front of it.
    ASSERT_TRUE(policy.AddDriver(group, 0, *drivers[2], true, why));
    EXPECT_EQ(Members(group), (TDrivers{drivers[2], drivers[0], drivers[1]}));
    EXPECT_FALSE(policy.AddDriver(group, -1, *drivers[0], true, why)) << "already in the group";
    // Enter takes the first placeholder or the end, whatever index it is given.
    ASSERT_TRUE(policy.TakeOutDriver(group, *drivers[2], why));
    // After driver 2 is taken out the order is 0, 1. Index 0 would put him in front again, but
    // without the drop flag he goes to the end: 0, 1, 2.
    ASSERT_TRUE(policy.AddDriver(group, 0, *drivers[2], false, why));
    EXPECT_EQ(Members(group), (TDrivers{drivers[0], drivers[1], drivers[2]}));
    // The target counts places before the driver is lifted out, so 3 in a group of three is behind
    // the last member: 0, 1, 2 becomes 1, 2, 0.
    ASSERT_TRUE(policy.MoveWithinGroup(group, 0, 3, why));
    EXPECT_EQ(Members(group), (TDrivers{drivers[1], drivers[2], drivers[0]}));
    ASSERT_TRUE(policy.RenameGroup(group, QStringLiteral("Heat A"), why));
    EXPECT_EQ(group.GetName(), QStringLiteral("Heat A"));
    EXPECT_EQ(group.GetKey(), 0u);
    groups.Clear();
}

// ---- Numbering ------------------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, ResetAcrossSectionsClearsEverySectionAndDisablesBothResets)
{
    Enter(6);
    TQOR_Section &other = Second(4);
    page_->FillGroupsPage();
    Click("btnCreateClassification");
    // Creating works on the chosen section only, so each section is chosen and built in turn. At
    // 10 drivers per group, the 6 and the 4 drivers make one group each.
    ASSERT_TRUE(page_->ChooseSection(other.GetKey()));
    Click("btnCreateClassification");
    ASSERT_EQ(Groups(other).GetGroupCount(), 1);

    Click("btnCreateCrossPilotNr");
    // Asked of the first section while the page shows the second, which shows that the numbering
    // reached both.
    ASSERT_TRUE(Groups(Section()).AllPilotNumbersAssignedInAllSections());
    // Numbers given across sections are also the numbers of the shown section, so both resets
    // become possible.
    EXPECT_TRUE(Control<QPushButton>("btnResetPilotNumber")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnResetCrossPilotNr")->isEnabled());

    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        Click("btnResetCrossPilotNr");
        ASSERT_EQ(answers.Shown.size(), 1u);
    }
    // Both sections are walked, as the reset was clicked in only one of them and asked only once.
    for (const TQOR_Section *section : {&Section(), &other}) {
        const TRace_GroupManager &groups = Groups(*section);
        for (int g = 0; g < groups.GetGroupCount(); ++g)
            for (int i = 0; i < groups.GetGroup(g)->GetParticipantCount(); ++i)
                EXPECT_EQ(groups.GetGroup(g)->GetParticipant(i)->GetPilotNr(), 0u) << section->GetName().toStdString();
    }
    EXPECT_FALSE(Control<QPushButton>("btnResetPilotNumber")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnResetCrossPilotNr")->isEnabled());
}

TEST_F(RaceWizardGroupsTest, GroupNumbersAreGivenAndTakenBackInMemory)
{
    Enter(25);
    Click("btnCreateClassification");
    // Taken after creating, so only the numbering is measured here.
    const std::vector<int> before = EventRows();
    EXPECT_FALSE(Control<QPushButton>("btnResetGroupNumber")->isEnabled());
    Click("btnCreateGroupNumber");
    TRace_GroupManager &groups = Groups(Section());
    // Group numbers follow the order of the groups and start at 1; 0 stands for no number, as the
    // check after the reset shows.
    for (int g = 0; g < groups.GetGroupCount(); ++g)
        EXPECT_EQ(groups.GetGroup(g)->GetGroupId(), uint32_t(g + 1));
    EXPECT_TRUE(Control<QPushButton>("btnResetGroupNumber")->isEnabled());
    {
        // Numbers again: asked first; No keeps them.
        TMessageBoxAnswers answers;
        answers.Next = {mrNo};
        Click("btnCreateGroupNumber");
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        Click("btnResetGroupNumber");
    }
    for (int g = 0; g < groups.GetGroupCount(); ++g)
        EXPECT_EQ(groups.GetGroup(g)->GetGroupId(), 0u);
    EXPECT_FALSE(Control<QPushButton>("btnResetGroupNumber")->isEnabled());
    EXPECT_EQ(EventRows(), before);
}

// ---- Options --------------------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, TheSeedingChoiceAndOptionsAreKeptInTheRaceConfiguration)
{
    // A reference to the race's own configuration, the object the page reads and changes. The
    // values are set before Enter because LoadOptions takes them over into the controls.
    TCore_RaceConfig &config = race_->RaceConfig();
    config.RaceWizard.Arrangement = 2;
    config.RaceWizard.MechanicCheck = true;
    config.RaceWizard.ConsecutivelyPilotNr = true;
    Enter(3);
    EXPECT_TRUE(Control<QRadioButton>("rbChampionshipPoints")->isChecked()) << "2: the current year";
    EXPECT_TRUE(Control<QCheckBox>("cbMechanic")->isChecked());
    // The offset only applies to consecutive pilot numbers, so its box follows that option;
    // unchecking it further down disables the box again.
    EXPECT_TRUE(Control<QSpinBox>("sedtOffset")->isEnabled());
    EXPECT_FALSE(Control<QCheckBox>("cbMixedArrangement")->isEnabled());
    // Searched directly and not through Control, which would report the expected null as a
    // failure.
    EXPECT_EQ(pageWidget_->findChild<QRadioButton *>(QStringLiteral("rbTrainingGroups")), nullptr);

    // Loading stores nothing.
    config.RaceWizard.Arrangement = 0;
    page_->LoadOptions();
    EXPECT_TRUE(Control<QRadioButton>("rbStrengthClass")->isChecked());
    // Setting the buttons while loading changes their state just as a user would; this shows that
    // those changes are not taken for a choice and saved.
    EXPECT_FALSE(QFile::exists(config.FileName())) << "LoadOptions wrote the configuration";

    struct TCase {
        const char *button;
        int stored;
    };
    // Strength class is checked at this point, so it comes last: each click then really changes
    // the selection.
    for (const TCase &c : {TCase{"rbPreviousYearTable", 1}, TCase{"rbChampionshipPoints", 2}, TCase{"rbRandomize", 3},
                           TCase{"rbStrengthClass", 0}}) {
        SCOPED_TRACE(c.button);
        Control<QRadioButton>(c.button)->click();
        EXPECT_EQ(config.RaceWizard.Arrangement, c.stored);
        // A fresh object read from the file shows that the choice was saved at once, not just held
        // in memory.
        TCore_RaceConfig reread(programFolder_);
        reread.Load(config.FileName());
        EXPECT_EQ(reread.RaceWizard.Arrangement, c.stored);
    }
    // The inverse of the current value is set, so the box toggles and is stored whatever the
    // default is.
    Control<QCheckBox>("cbFrequency")->setChecked(!config.RaceWizard.FrequencyCheck);
    Control<QCheckBox>("cbConsecutivelyNr")->setChecked(false);
    EXPECT_FALSE(Control<QSpinBox>("sedtOffset")->isEnabled());
    TCore_RaceConfig reread(programFolder_);
    reread.Load(config.FileName());
    EXPECT_EQ(reread.RaceWizard.FrequencyCheck, Control<QCheckBox>("cbFrequency")->isChecked());
    EXPECT_FALSE(reread.RaceWizard.ConsecutivelyPilotNr);
}

TEST_F(RaceWizardGroupsTest, MissingChampionshipDataNameYearAndSection)
{
    Enter(5);
    // A fixed year keeps the expected texts independent of the clock. The previous-year choice
    // then asks for 2014 - 1 = 2013.
    page_->SetCurrentYear(2014);
    struct TCase {
        const char *button;
        const char *year;
    };
    for (const TCase &c : {TCase{"rbPreviousYearTable", "2013"}, TCase{"rbChampionshipPoints", "2014"}}) {
        SCOPED_TRACE(c.button);
        Control<QRadioButton>(c.button)->click();
        // Made anew in each pass, so Shown counts only the box of this choice.
        TMessageBoxAnswers answers;
        Click("btnCreateClassification");
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(answers.Shown[0].Text,
                  QStringLiteral("Championship data for the year %1 are not available [ Elektro ]").arg(c.year));
        // The missing table is noticed before any group is built, so the second choice also starts
        // from an empty section.
        EXPECT_EQ(Groups(Section()).GetGroupCount(), 0);
    }
}

// ---- Nothing stored -------------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, NoOperationOfThePageWritesARow)
{
    Enter(25);
    TQOR_Section &other = Second(3);
    page_->FillGroupsPage();
    const std::vector<int> before = EventRows();
    TMessageBoxAnswers answers;
    // One object answers the whole run, with Yes queued for the questions the steps below ask, so
    // that each operation is really carried out and not declined.
    answers.Next = {mrYes, mrYes, mrYes, mrYes, mrYes, mrYes, mrYes, mrYes};

    Click("btnCreateClassification");
    Click("btnAddGroup");
    TRace_GroupManager &groups = Groups(Section());
    // 25 drivers in groups of 10 make 3 groups, and the added one is the fourth.
    ASSERT_EQ(groups.GetGroupCount(), 4);
    TFlow_GroupTree &tree = *page_->Tree();
    // A driver of group 1 into the new group 4, group 4 onto group 1.
    QTreeWidgetItem *firstNode = tree.FindGroupNode(groups.GetGroup(0));
    QTreeWidgetItem *lastNode = tree.FindGroupNode(groups.GetGroup(3));
    tree.StartTreeDrag(firstNode->child(0));
    ASSERT_TRUE(tree.TreeDragOver(lastNode));
    ASSERT_TRUE(tree.DropOnTree());
    // Held by pointer, because the next drop changes its index from 3 to 0.
    TQOR_Group *added = groups.GetGroup(3);
    tree.StartTreeDrag(tree.FindGroupNode(added));
    ASSERT_TRUE(tree.TreeDragOver(tree.FindGroupNode(groups.GetGroup(0))));
    ASSERT_TRUE(tree.DropOnTree());
    EXPECT_EQ(groups.GetGroup(0), added);
    // Blanks around the typed name are cut off.
    tree.TreeEdited(tree.FindGroupNode(added), QStringLiteral("  Heat A "));
    EXPECT_EQ(added->GetName(), QStringLiteral("Heat A"));

    Click("btnCreateGroupNumber");
    Click("btnResetGroupNumber");
    Click("btnCreatePilotNumber");
    Click("btnResetPilotNumber");
    tree.TreeClick(tree.FindGroupNode(added));
    Click("btnRemoveGroup");
    // The other section is shown from here on, so the clearing at the end takes its groups and
    // leaves those of the first section alone.
    ASSERT_TRUE(page_->ChooseSection(other.GetKey()));
    Click("btnCreateClassification");
    Click("btnCreateCrossPilotNr");
    Click("btnResetCrossPilotNr");
    Click("btnClearClassification");

    EXPECT_EQ(EventRows(), before);
    // 4 groups less the removed one. Those left still have key 0 after all the edits, so none of
    // them was stored on the way.
    EXPECT_EQ(groups.GetGroupCount(), 3);
    for (int g = 0; g < groups.GetGroupCount(); ++g)
        EXPECT_EQ(groups.GetGroup(g)->GetKey(), 0u);
}

// ---- Lifetime -------------------------------------------------------------------------------

TEST_F(RaceWizardGroupsTest, ThePageOutlivingItsFormFreesQuietly)
{
    Enter(5);
    Click("btnCreateClassification");
    ASSERT_EQ(Groups(Section()).GetGroupCount(), 1);
    // The opposite order to TearDown: the form takes the page's widgets with it, and the page must
    // not touch them when it is freed. TearDown later resets two empty pointers, which does
    // nothing.
    form_.reset();
    page_.reset();
    EXPECT_EQ(Groups(Section()).GetGroupCount(), 1) << "the groups stay the section's";
}

} // namespace
