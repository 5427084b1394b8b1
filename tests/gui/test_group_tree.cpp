// The group tree of the heat classification dialogs on a stored event that
// the event loader opened: what may be dropped where (qualifying and final
// rules, the move-up copy of a final driver), where a dropped driver lands
// in the groups, the tree and the stored pilot rows, the heat data and
// results a driver dropped into a group takes over, conflict marks, renaming,
// a cancelled drag, a synthesised drop, a group that refuses a 31st driver,
// and a failing write that leaves groups, rows and tree as they were.

#include "gui/race/GroupTree.h"

#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "model/ConflictMsg.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LinkUp.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/EngineServices.h"
#include "race/EventLoader.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceTrees.h"

#include "EngineFixture.h"
#include "GridClicks.h"
#include "core/CurrentRowRule.h"
#include "RaceWindowFixture.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceForm.h"
#include "LoadedEventFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

class TNumberedTexts : public ITextSource {
public:
    QString GetText(int id) const override { return QStringLiteral("text %1").arg(id); }
};

// The stored event opened by the event loader, and the group tree over its
// section.
class GroupTreeTest : public TEngineFixture, protected TLoadedEventProgram {
protected:
    void TearDown() override
    {
        tree_.reset();
        holder_.reset();
        StopProgram();
        engine_.reset();
    }

    // The event with `drivers` drivers: qualifying groups of the sizes
    // (drivers in order), the drivers after them seated in none (the
    // candidates). Finals: level, letter and the drivers by index.
    struct TFinal {
        uint32_t level;
        uint8_t letter;
        std::vector<int> drivers;
    };
    void StoreAndLoad(int drivers, const std::vector<int> &qualySizes, const std::vector<TFinal> &finals = {})
    {
        TStoredEventOptions options;
        options.drivers = drivers;
        keys_ = StoreEvent(*engine_, options);
        qualyGroups_ = {keys_.qualyGroup};
        int next = qualySizes.empty() ? 0 : qualySizes[0];
        for (size_t g = 1; g < qualySizes.size(); ++g) {
            const uint32_t group = Store<TQOR_Group>([&](TQOR_Group &row) {
                row.SetRaceType(TGroupType::gtQualy);
                row.SetNumber(int32_t(g + 1));
            });
            Store<TQOR_LinkUp>(
                [&](TQOR_LinkUp &l) { l.SetLink(keys_.event, keys_.section, TGroupType::gtQualy, group); });
            for (uint32_t heat = 1; heat <= options.qualyHeats; ++heat)
                StoredEventDetail::InsertHeatData(*engine_, group, heat, false, 1);
            for (int i = 0; i < qualySizes[g]; ++i)
                Seat(keys_.qualySeats[size_t(next + i)], group, i + 1);
            qualyGroups_.push_back(group);
            next += qualySizes[g];
        }
        for (int i = next; i < drivers; ++i)
            Seat(keys_.qualySeats[size_t(i)], 0, 0);
        for (const TFinal &final : finals) {
            std::vector<uint32_t> registrations;
            for (int d : final.drivers)
                registrations.push_back(keys_.registrations[size_t(d)]);
            finalGroups_.push_back(StoreFinalGroup(*engine_, keys_, final.level, final.letter, registrations).group);
        }
        Load();
    }

    void Seat(uint32_t seat, uint32_t group, int position)
    {
        Db().Exec(QStringLiteral("UPDATE pilot SET group_id = %1, p_pos = %2 WHERE key = %3")
                      .arg(group)
                      .arg(position)
                      .arg(seat));
    }

    void Load()
    {
        tree_.reset();
        TLoadedEventOptions options;
        options.announce = false;
        StartProgram(*engine_, folder_.path() + QStringLiteral("/"), options);
        ASSERT_TRUE(LoadEvent(keys_.event)) << loader->LastError().toStdString();
        section_ = raceManager->GetSectionManager().FindByKey(keys_.section);
        ASSERT_NE(section_, nullptr);
        // No heat of the event runs: no section is active.
        raceManager->GetSectionManager().SetActiveSection(0);
    }

    void MakeTree(bool final)
    {
        env_.Engine = engine_.get();
        context_.RaceManager = raceManager.get();
        context_.SystemMessages = &messages;
        holder_ = std::make_unique<QWidget>();
        holder_->resize(320, 700);
        view_ = new TGUI_GroupTreeView(holder_.get());
        view_->resize(320, 700);
        holder_->show();
        TGroupTreeHooks hooks;
        hooks.MembersChanged = [this] { ++membersChanged_; };
        hooks.Broadcast = [this](int kind, int64_t object) { broadcasts_.push_back({kind, object}); };
        hooks.RemoveGroupEnabled = [this](bool on) { removeGroupEnabled_ = on; };
        hooks.ShowFailure = [this](const QString &why) { failures_ << why; };
        std::unique_ptr<IGroupTreePolicy> policy;
        if (final)
            policy = std::make_unique<TFinalGroupTreePolicy>(*engine_, raceManager.get());
        else
            policy = std::make_unique<TQualyGroupTreePolicy>(*engine_, raceManager.get());
        tree_ = std::make_unique<TFlow_GroupTree>(env_, context_, view_, texts_, std::move(policy), hooks);
        tree_->Fill(section_);
    }

    TQOR_UserAdds *Driver(int index) const
    {
        const uint32_t key = keys_.registrations[size_t(index)];
        TRace_ParticipantManager &participants = section_->GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i) {
            if (participants.GetParticipant(i)->GetKey() == key)
                return participants.GetParticipant(i);
        }
        return nullptr;
    }
    TQOR_Group *Qualy(int index) const { return section_->GetGroupManager(TGroupType::gtQualy)->GetGroup(index); }
    TQOR_Group *Final(uint32_t level, uint8_t letter) const
    {
        TRace_FinalManager &finals = section_->GetFinalManager();
        for (int i = 0; i < finals.GetGroupCount(); ++i) {
            TQOR_Group *group = finals.GetGroup(i);
            if (group->GetFinalLevel() == level && group->GetLetterIndex() == letter)
                return group;
        }
        return nullptr;
    }

    // The drivers of the group by index (of the stored event), in order.
    std::vector<int> Members(const TQOR_Group *group) const
    {
        std::vector<int> members;
        for (int i = 0; i < group->GetParticipantCount(); ++i) {
            const uint32_t key = group->GetParticipant(i)->GetKey();
            for (size_t d = 0; d < keys_.registrations.size(); ++d) {
                if (keys_.registrations[d] == key)
                    members.push_back(int(d));
            }
        }
        return members;
    }
    // The same read from the group's node in the tree.
    std::vector<int> NodeMembers(const TQOR_Group *group) const
    {
        std::vector<int> members;
        QTreeWidgetItem *node = tree_->FindGroupNode(group);
        for (int m = 0; node && m < node->childCount(); ++m) {
            const TQOR_UserAdds *driver = NodeObject<TQOR_UserAdds>(node->child(m));
            for (size_t d = 0; driver && d < keys_.registrations.size(); ++d) {
                if (keys_.registrations[d] == driver->GetKey())
                    members.push_back(int(d));
            }
        }
        return members;
    }
    // The stored seats of the group (pilot rows of the group type) as driver
    // indexes in start position order.
    std::vector<int> StoredMembers(uint32_t groupKey) const
    {
        std::vector<int> members;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT pilot_id FROM pilot WHERE group_id = ?1 ORDER BY p_pos, key"));
        query->Params().BindInt(1, groupKey);
        query->Open();
        while (!query->Eof()) {
            const uint32_t key = uint32_t(query->FieldText(0).toUInt());
            for (size_t d = 0; d < keys_.registrations.size(); ++d) {
                if (keys_.registrations[d] == key)
                    members.push_back(int(d));
            }
            query->Next();
        }
        return members;
    }
    int64_t Count(const QString &sql) const
    {
        TQueryGuard query(*engine_);
        query->SetSQL(sql);
        query->Open();
        return query->Eof() ? -1 : query->FieldText(0).toLongLong();
    }
    // Every stored pilot row, as text: what a refused or failed change must
    // leave alone.
    QString PilotRows() const
    {
        QStringList rows;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT key, group_id, pilot_id, p_pos, group_type FROM pilot ORDER BY key"));
        query->Open();
        while (!query->Eof()) {
            rows << QStringLiteral("%1:%2:%3:%4:%5")
                        .arg(query->FieldText(0), query->FieldText(1), query->FieldText(2), query->FieldText(3),
                             query->FieldText(4));
            query->Next();
        }
        return rows.join(u' ');
    }
    int Image(QTreeWidgetItem *node) const { return node->data(0, RaceTreeRoles::NodeImageRole).toInt(); }

    // A drag from the tree's node onto the node, dropped when accepted.
    bool DragInTree(QTreeWidgetItem *from, QTreeWidgetItem *onto)
    {
        tree_->StartTreeDrag(from);
        return tree_->TreeDragOver(onto) && tree_->DropOnTree();
    }
    bool DragFromGrid(TQOR_UserAdds *candidate, QTreeWidgetItem *onto)
    {
        tree_->StartGridDrag(candidate);
        return tree_->TreeDragOver(onto) && tree_->DropOnTree();
    }
    QTreeWidgetItem *MemberNode(const TQOR_Group *group, int driver) const
    {
        return tree_->FindMemberNode(group, Driver(driver));
    }

    TStoredEventKeys keys_;
    std::vector<uint32_t> qualyGroups_;
    std::vector<uint32_t> finalGroups_;
    TQOR_Section *section_ = nullptr;

    TNumberedTexts texts_;
    TDialogEnvironment env_;
    TRaceDialogContext context_;
    std::unique_ptr<QWidget> holder_;
    TGUI_GroupTreeView *view_ = nullptr;
    std::unique_ptr<TFlow_GroupTree> tree_;
    int membersChanged_ = 0;
    std::vector<std::pair<int, int64_t>> broadcasts_;
    bool removeGroupEnabled_ = false;
    QStringList failures_;
};

// ---- Qualifying: what may be dropped where ----------------------------------------------

// No active section: every answer is yes. With one: the same group always,
// another group and a new driver only below 30 members (a new driver
// without the size check always), and never into the current qualifying
// group of a running, interrupted or prepared heat.
TEST_F(GroupTreeTest, CanDropIntoGroupFollowsSizeAndTheRunningHeat)
{
    StoreAndLoad(31, {30, 1});
    TQualyGroupTreePolicy policy(*engine_, raceManager.get());
    TQOR_Group *full = Qualy(0);
    TQOR_Group *small = Qualy(1);
    ASSERT_EQ(full->GetParticipantCount(), 30);

    EXPECT_TRUE(policy.CanDropIntoGroup(small, full, true)) << "no active section";
    EXPECT_TRUE(policy.CanDropIntoGroup(nullptr, full, true)) << "no active section";

    raceManager->SelectSection(keys_.section);
    ASSERT_EQ(raceManager->GetActiveSection(), section_);
    struct TCase {
        TQOR_Group *source;
        TQOR_Group *target;
        bool sizeCheck;
        bool allowed;
        const char *what;
    };
    const TCase cases[] = {
        {nullptr, nullptr, true, true, "no target"},
        {full, full, true, true, "same group at 30"},
        {small, full, true, false, "another group at 30"},
        {full, small, true, true, "another group below 30"},
        {nullptr, full, true, false, "new driver at 30"},
        {nullptr, full, false, true, "new driver at 30 without size check"},
        {nullptr, small, true, true, "new driver below 30"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(policy.CanDropIntoGroup(c.source, c.target, c.sizeCheck), c.allowed) << c.what;

    // The race window's current group in the heat states.
    section_->SelectRaceType(TGroupType::gtQualy);
    section_->GetGroupManager(TGroupType::gtQualy)->SetCurrentGroup(small);
    const std::pair<TRaceState, bool> states[] = {
        {TRaceState::rsStarted, false},  {TRaceState::rsInterrupted, false}, {TRaceState::rsAborted, true},
        {TRaceState::rsPrepared, false}, {TRaceState::rsRaceOver, true},     {TRaceState::rsFinalized, true},
        {TRaceState::rsIdle, true},
    };
    for (const auto &[state, allowed] : states) {
        raceManager->SetRaceState(state);
        EXPECT_EQ(policy.CanDropIntoGroup(nullptr, small, true), allowed) << "state " << int(state);
        EXPECT_EQ(policy.CanDropIntoGroup(full, small, true), allowed) << "state " << int(state);
        EXPECT_EQ(policy.CanTakeOut(small), allowed) << "state " << int(state);
        // Another group is not held by the heat.
        EXPECT_TRUE(policy.CanDropIntoGroup(nullptr, full, false)) << "state " << int(state);
    }
    raceManager->SetRaceState(TRaceState::rsStarted);
    EXPECT_TRUE(policy.CanDropIntoGroup(small, full, false) == false) << "30 members stays a refusal";
    // A heat of another race type does not hold the qualifying group.
    section_->SelectRaceType(TGroupType::gtTraining);
    EXPECT_TRUE(policy.CanDropIntoGroup(nullptr, small, true));
}

// While the heat of group 2 runs, no driver goes into it from the grid or
// out of it onto the grid; after the heat is over both work.
TEST_F(GroupTreeTest, RunningHeatHoldsItsGroupUntilItIsOver)
{
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    raceManager->SelectSection(keys_.section);
    section_->SelectRaceType(TGroupType::gtQualy);
    section_->GetGroupManager(TGroupType::gtQualy)->SetCurrentGroup(Qualy(1));
    raceManager->SetRaceState(TRaceState::rsPrepared);
    const QString rows = PilotRows();

    tree_->StartGridDrag(Driver(6));
    EXPECT_FALSE(tree_->TreeDragOver(tree_->FindGroupNode(Qualy(1))));
    tree_->StartTreeDrag(MemberNode(Qualy(1), 4));
    EXPECT_FALSE(tree_->GridDragOver());
    EXPECT_FALSE(tree_->DropOnGrid());
    // The insert says why with a timed warning.
    tree_->TreeClick(tree_->FindGroupNode(Qualy(1)));
    tree_->ParticipantFocusChanged(Driver(7));
    messages.posts.clear();
    EXPECT_FALSE(tree_->InsertSelectedParticipant());
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].text, QStringLiteral("#11015"));
    EXPECT_EQ(messages.posts[0].kind, smWarning);
    EXPECT_EQ(messages.posts[0].lifetimeMs, 5000);
    EXPECT_EQ(PilotRows(), rows);
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{4, 5}));

    raceManager->SetRaceState(TRaceState::rsRaceOver);
    EXPECT_TRUE(DragFromGrid(Driver(6), tree_->FindGroupNode(Qualy(1))));
    tree_->StartTreeDrag(MemberNode(Qualy(1), 4));
    EXPECT_TRUE(tree_->GridDragOver());
    EXPECT_TRUE(tree_->DropOnGrid());
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{5, 6}));
    EXPECT_EQ(StoredMembers(qualyGroups_[1]), (std::vector<int>{5, 6}));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), keys_.qualySeats[4], QStringLiteral("group_id")), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), keys_.qualySeats[4], QStringLiteral("p_pos")), QStringLiteral("0"));
    EXPECT_EQ(Driver(4)->GetPosition(TGroupType::gtQualy), 0);
}

// ---- Qualifying: where a driver lands --------------------------------------------------

// Dropped on a member, a driver takes that member's place (its start
// position - 1) and the member moves down: from the grid, from another
// group and inside the group. Groups, tree and stored seats agree.
TEST_F(GroupTreeTest, DropOnAMemberInsertsInFrontOfIt)
{
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    TQOR_Group *first = Qualy(0);
    TQOR_Group *second = Qualy(1);

    ASSERT_TRUE(DragFromGrid(Driver(6), MemberNode(first, 2)));
    EXPECT_EQ(Members(first), (std::vector<int>{0, 1, 6, 2, 3}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(first));
    EXPECT_EQ(Driver(6)->GetPosition(TGroupType::gtQualy), 3);

    ASSERT_TRUE(DragInTree(MemberNode(second, 5), MemberNode(first, 1)));
    EXPECT_EQ(Members(first), (std::vector<int>{0, 5, 1, 6, 2, 3}));
    EXPECT_EQ(Members(second), (std::vector<int>{4}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    EXPECT_EQ(NodeMembers(second), Members(second));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(first));
    EXPECT_EQ(StoredMembers(qualyGroups_[1]), Members(second));

    // Down inside the group: in front of the member it was dropped on.
    ASSERT_TRUE(DragInTree(MemberNode(first, 0), MemberNode(first, 2)));
    EXPECT_EQ(Members(first), (std::vector<int>{5, 1, 6, 0, 2, 3}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    // Up inside the group.
    ASSERT_TRUE(DragInTree(MemberNode(first, 3), MemberNode(first, 5)));
    EXPECT_EQ(Members(first), (std::vector<int>{3, 5, 1, 6, 0, 2}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(first));
    // The captions carry the new start positions.
    QTreeWidgetItem *groupNode = tree_->FindGroupNode(first);
    for (int m = 0; m < groupNode->childCount(); ++m)
        EXPECT_TRUE(groupNode->child(m)->text(0).startsWith(QStringLiteral("%1 (").arg(m + 1)))
            << groupNode->child(m)->text(0).toStdString();
    // A member dropped on itself is refused.
    tree_->StartTreeDrag(MemberNode(first, 1));
    EXPECT_FALSE(tree_->TreeDragOver(MemberNode(first, 1)));
    EXPECT_GT(membersChanged_, 0);
}

// Dropped on its own group node, a driver goes to the end; dropped on
// another group node, to the end of that group.
TEST_F(GroupTreeTest, DropOnAGroupNodeMovesToTheEnd)
{
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    TQOR_Group *first = Qualy(0);
    TQOR_Group *second = Qualy(1);

    ASSERT_TRUE(DragInTree(MemberNode(first, 0), tree_->FindGroupNode(first)));
    EXPECT_EQ(Members(first), (std::vector<int>{1, 2, 3, 0}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(first));
    EXPECT_EQ(Driver(0)->GetPosition(TGroupType::gtQualy), 4);

    ASSERT_TRUE(DragInTree(MemberNode(first, 2), tree_->FindGroupNode(second)));
    EXPECT_EQ(Members(first), (std::vector<int>{1, 3, 0}));
    EXPECT_EQ(Members(second), (std::vector<int>{4, 5, 2}));
    EXPECT_EQ(StoredMembers(qualyGroups_[1]), Members(second));
    EXPECT_EQ(NodeMembers(second), Members(second));

    // After a reload the event shows the same groups.
    const std::vector<int> firstMembers = Members(first);
    Load();
    EXPECT_EQ(Members(Qualy(0)), firstMembers);
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{4, 5, 2}));
}

// A driver dropped from the grid takes over the group's heat data (number,
// started, counted) and its stored result of the group's heats; a driver
// inserted with Enter does not.
TEST_F(GroupTreeTest, DropFromTheGridTakesOverHeatDataAndStoredResults)
{
    StoreAndLoad(8, {4, 2});
    TQOR_Group *first = Qualy(0);
    TQOR_HeatData *heat1 = first->GetQualyHeats().Get(0)->GetHeatData();
    heat1->SetStarted(true);
    heat1->SetCounted(true);
    const uint32_t seat = Driver(6)->GetPilotKey(TGroupType::gtQualy);
    ASSERT_EQ(seat, keys_.qualySeats[6]);
    Store<TQOR_Result>([&](TQOR_Result &r) {
        r.SetGroupId(first->GetKey());
        r.SetPilotId(seat);
        r.SetHeatNumber(1);
        r.SetLaps(17);
    });
    MakeTree(false);

    ASSERT_TRUE(DragFromGrid(Driver(6), tree_->FindGroupNode(first)));
    TQOR_Heat *taken = Driver(6)->GetQualyHeat(0);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetStarted(), 1);
    EXPECT_EQ(taken->GetCounted(), 1);
    EXPECT_EQ(taken->GetHeatNumber(), 1u);
    ASSERT_NE(taken->GetLiveResult(), nullptr);
    EXPECT_EQ(taken->GetLiveResult()->GetLaps(), 17u);
    ASSERT_NE(Driver(6)->GetQualyHeat(1), nullptr);
    EXPECT_EQ(Driver(6)->GetQualyHeat(1)->GetStarted(), 0);

    // The insert: the selected group, the focused candidate, at the end.
    tree_->TreeClick(tree_->FindGroupNode(first));
    tree_->ParticipantFocusChanged(Driver(7));
    ASSERT_TRUE(tree_->InsertSelectedParticipant());
    EXPECT_EQ(Members(first), (std::vector<int>{0, 1, 2, 3, 6, 7}));
    EXPECT_EQ(NodeMembers(first), Members(first));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(first));
    ASSERT_NE(Driver(7)->GetQualyHeat(0), nullptr);
    EXPECT_EQ(Driver(7)->GetQualyHeat(0)->GetStarted(), 0);
}

// Taking a driver out onto the grid unlinks its seat; a group dragged onto
// the first one becomes number 1 and the others follow, stored.
TEST_F(GroupTreeTest, TakeOutAndGroupReordering)
{
    StoreAndLoad(9, {3, 2, 2});
    MakeTree(false);
    tree_->StartTreeDrag(tree_->FindGroupNode(Qualy(2)));
    ASSERT_TRUE(tree_->TreeDragOver(tree_->FindGroupNode(Qualy(0))));
    ASSERT_TRUE(tree_->DropOnTree());
    EXPECT_EQ(Qualy(0)->GetKey(), qualyGroups_[2]);
    EXPECT_EQ(Qualy(1)->GetKey(), qualyGroups_[0]);
    EXPECT_EQ(Qualy(2)->GetKey(), qualyGroups_[1]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Qualy(i)->GetNumber(), i + 1);
        EXPECT_EQ(Stored(QStringLiteral("groups"), Qualy(i)->GetKey(), QStringLiteral("g_nr")),
                  QString::number(i + 1));
    }
    EXPECT_EQ(NodeObject<TQOR_Group>(view_->topLevelItem(0)), Qualy(0));

    // A member dragged onto the grid.
    tree_->StartTreeDrag(MemberNode(Qualy(1), 1));
    ASSERT_TRUE(tree_->GridDragOver());
    ASSERT_TRUE(tree_->DropOnGrid());
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{0, 2}));
    EXPECT_EQ(NodeMembers(Qualy(1)), (std::vector<int>{0, 2}));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(tree_->DragState().TargetNode, nullptr);
    // A group dragged onto a member node is refused.
    tree_->StartTreeDrag(tree_->FindGroupNode(Qualy(2)));
    EXPECT_FALSE(tree_->TreeDragOver(MemberNode(Qualy(0), 5)));
}

// Renaming a qualifying group stores the trimmed name and tells the race
// windows (2, group key); an empty name brings back the default caption.
TEST_F(GroupTreeTest, RenameToEmptyRestoresTheDefaultCaption)
{
    StoreAndLoad(6, {3, 3});
    MakeTree(false);
    TQOR_Group *second = Qualy(1);
    QTreeWidgetItem *node = tree_->FindGroupNode(second);
    EXPECT_TRUE(node->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(MemberNode(second, 3)->flags() & Qt::ItemIsEditable);

    tree_->TreeEdited(node, QStringLiteral("  Vorlauf Süd  "));
    EXPECT_EQ(second->GetName(), QStringLiteral("Vorlauf Süd"));
    EXPECT_EQ(Stored(QStringLiteral("groups"), second->GetKey(), QStringLiteral("g_name")), QStringLiteral("Vorlauf Süd"));
    EXPECT_EQ(node->text(0), QStringLiteral("Vorlauf Süd"));

    node->setText(0, QStringLiteral("   "));
    tree_->TreeEdited(node, node->text(0));
    EXPECT_TRUE(second->GetName().isEmpty());
    EXPECT_EQ(Stored(QStringLiteral("groups"), second->GetKey(), QStringLiteral("g_name")), QString());
    EXPECT_EQ(node->text(0), second->GetDisplayName(texts_));
    EXPECT_FALSE(node->text(0).trimmed().isEmpty());
    ASSERT_EQ(broadcasts_.size(), 2u);
    EXPECT_EQ(broadcasts_[0], std::make_pair(2, int64_t(second->GetKey())));
    EXPECT_EQ(broadcasts_[1], std::make_pair(2, int64_t(second->GetKey())));
}

// ---- Selection and conflicts --------------------------------------------------------------

TEST_F(GroupTreeTest, SelectionMarksTheGroupAndEnablesRemoval)
{
    StoreAndLoad(6, {3, 3});
    MakeTree(false);
    QTreeWidgetItem *first = tree_->FindGroupNode(Qualy(0));
    QTreeWidgetItem *second = tree_->FindGroupNode(Qualy(1));
    tree_->TreeClick(second);
    EXPECT_EQ(Image(second), 97);
    EXPECT_EQ(Image(first), 2);
    EXPECT_TRUE(removeGroupEnabled_);
    EXPECT_EQ(tree_->DragState().TargetGroup, Qualy(1));
    EXPECT_EQ(tree_->DragState().Participant, nullptr);

    tree_->TreeClick(MemberNode(Qualy(0), 1));
    EXPECT_EQ(Image(first), 97);
    EXPECT_EQ(Image(second), 2);
    EXPECT_FALSE(removeGroupEnabled_);
    EXPECT_EQ(tree_->DragState().Participant, Driver(1));
    EXPECT_EQ(tree_->DragState().SourceGroup, Qualy(0));

    // A group whose qualifying heat was run cannot be removed.
    Qualy(1)->GetQualyHeats().Get(0)->GetHeatData()->SetStarted(true);
    tree_->TreeClick(second);
    EXPECT_FALSE(removeGroupEnabled_);
}

// A click on a highlighted group renames it, once the double-click interval
// has passed; a Ctrl+click on it takes it out of the highlight instead: no
// editor opens, the group is no longer chosen for removal, and its stored
// name stays.
TEST_F(GroupTreeTest, CtrlClickOnAHighlightedGroupTakesItOutWithoutRenaming)
{
    StoreAndLoad(6, {3, 3});
    MakeTree(false);
    // As in the dialogs, whose forms keep no unhighlighted row current.
    CurrentRowRule::Install(view_);
    QTreeWidgetItem *node = tree_->FindGroupNode(Qualy(1));
    ASSERT_NE(node, nullptr);
    const QModelIndex index = view_->indexFromItem(node);
    const QString stored = Stored(QStringLiteral("groups"), Qualy(1)->GetKey(), QStringLiteral("g_name"));
    // What a click leaves to Qt's timer of the delayed editor runs.
    const auto settle = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < QApplication::doubleClickInterval() + 200)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    const auto editing = [&] { return view_->indexWidget(index) != nullptr; };

    ClickNodeOf(view_, node);
    settle();
    ASSERT_TRUE(node->isSelected());
    EXPECT_TRUE(removeGroupEnabled_);
    EXPECT_FALSE(editing());

    ClickNodeOf(view_, node, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(node->isSelected()) << "the Ctrl+click takes the group out";
    EXPECT_FALSE(editing()) << "a Ctrl+click renames nothing";
    EXPECT_FALSE(removeGroupEnabled_);
    EXPECT_EQ(Stored(QStringLiteral("groups"), Qualy(1)->GetKey(), QStringLiteral("g_name")), stored);

    // Highlighted again, a second click opens the editor.
    ClickNodeOf(view_, node);
    settle();
    ASSERT_TRUE(node->isSelected());
    EXPECT_FALSE(editing());
    ClickNodeOf(view_, node);
    settle();
    EXPECT_TRUE(editing());
}

// A conflict marks its first driver's node (image 82), for the two-driver
// kinds the second driver's too; every other member node shows image 3.
TEST_F(GroupTreeTest, MarkConflictMarksOneOrTwoDrivers)
{
    StoreAndLoad(6, {3, 3});
    MakeTree(false);
    TQOR_Group *second = Qualy(1);
    auto marked = [&] {
        std::vector<int> drivers;
        for (int g = 0; g < view_->topLevelItemCount(); ++g) {
            QTreeWidgetItem *group = view_->topLevelItem(g);
            for (int m = 0; m < group->childCount(); ++m) {
                EXPECT_TRUE(Image(group->child(m)) == 3 || Image(group->child(m)) == 82);
                if (Image(group->child(m)) == 82) {
                    for (size_t d = 0; d < keys_.registrations.size(); ++d) {
                        if (NodeObject<TQOR_UserAdds>(group->child(m))->GetKey() == keys_.registrations[d])
                            drivers.push_back(int(d));
                    }
                }
            }
        }
        return drivers;
    };
    struct TCase {
        uint8_t kind;
        std::vector<int> marked;
    };
    const TCase cases[] = {
        {ConflictKind::kImageFrequency, {3, 5}},   {ConflictKind::kSameFrequency, {3, 5}},
        {ConflictKind::kNoFrequency, {3}},         {ConflictKind::kLockedFrequency, {3}},
        {ConflictKind::kFrequencyDistance, {3, 5}}, {ConflictKind::kSameMechanic, {3, 5}},
        {ConflictKind::kMutualMechanics, {3, 5}},  {ConflictKind::kPersonMessage, {}},
    };
    for (const TCase &c : cases) {
        TQOR_ErrorMsg conflict(*engine_, c.kind, second, Driver(3), Driver(5));
        tree_->MarkConflict(&conflict);
        EXPECT_EQ(marked(), c.marked) << "kind " << int(c.kind);
    }
    // The second driver is looked for after the first only.
    TQOR_ErrorMsg reversed(*engine_, ConflictKind::kSameFrequency, second, Driver(5), Driver(3));
    tree_->MarkConflict(&reversed);
    EXPECT_EQ(marked(), (std::vector<int>{5}));
    tree_->MarkConflict(nullptr);
    EXPECT_TRUE(marked().empty());
}

// ---- Drags by the mouse machinery -----------------------------------------------------------

// A real drag started in the tree and cancelled with Escape (the drag ends
// without a drop) changes no group, row or node; the marks go back to the
// selection. (Without a display the platform ends such a drag at once, as
// Escape does.)
TEST_F(GroupTreeTest, DragCancelledWithEscapeChangesNothing)
{
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    const QString rows = PilotRows();
    QTreeWidgetItem *first = tree_->FindGroupNode(Qualy(0));
    QTreeWidgetItem *second = tree_->FindGroupNode(Qualy(1));

    // Over a group that would take the driver, then away.
    tree_->StartTreeDrag(MemberNode(Qualy(0), 1));
    ASSERT_TRUE(tree_->TreeDragOver(second));
    EXPECT_EQ(Image(second), 97);
    tree_->CancelDrag();

    view_->setCurrentItem(MemberNode(Qualy(0), 1));
    QTimer::singleShot(50, view_, [this] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(view_, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(view_, &release);
    });
    tree_->ViewStartDrag();

    EXPECT_EQ(PilotRows(), rows);
    EXPECT_EQ(Members(Qualy(0)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{4, 5}));
    EXPECT_EQ(NodeMembers(Qualy(0)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(NodeMembers(Qualy(1)), (std::vector<int>{4, 5}));
    EXPECT_EQ(Image(first), 97);
    EXPECT_EQ(Image(second), 2);
    EXPECT_EQ(membersChanged_, 0);
    // A group dragged over another one and let go elsewhere: the selection
    // (the group btnRemoveGroup would remove) is the dragged group again.
    view_->expandAll();
    tree_->TreeClick(second);
    view_->setCurrentItem(second);
    ASSERT_TRUE(removeGroupEnabled_);
    tree_->StartTreeDrag(second);
    ASSERT_TRUE(tree_->TreeDragOverAt(view_->visualItemRect(first).center()));
    EXPECT_EQ(view_->currentItem(), first);
    tree_->CancelDrag();
    EXPECT_EQ(tree_->SelectedGroup(), Qualy(1));
    EXPECT_TRUE(removeGroupEnabled_);
    EXPECT_EQ(Image(second), 97);
    EXPECT_EQ(Qualy(0)->GetNumber(), 1);
    EXPECT_EQ(PilotRows(), rows);

    // The drag is over: its data no longer matches a drop.
    tree_->ResetDragState();
    std::unique_ptr<QMimeData> stale(tree_->MakeDragData());
    EXPECT_FALSE(tree_->MatchesDrag(stale.get()));
}

// The events of a drop at the position of the tree's viewport, as the
// platform sends them (Qt delivers a drop only where the drag was let in);
// whether the drop was taken.
bool DeliverDropTo(TGUI_GroupTreeView *view, const QPoint &at, const QMimeData &data)
{
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(view->viewport(), &drop);
    return drop.isAccepted();
}

// A drop delivered as QDropEvent to the tree's viewport runs the drop on the
// node under it; data of another drag is refused.
TEST_F(GroupTreeTest, SynthesisedDropEventMovesTheDriver)
{
    auto DeliverDrop = [this](const QPoint &at, const QMimeData &data) { return DeliverDropTo(view_, at, data); };
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    view_->expandAll();
    QApplication::processEvents();
    QTreeWidgetItem *target = MemberNode(Qualy(0), 2);
    const QPoint at = view_->visualItemRect(target).center();
    ASSERT_EQ(view_->itemAt(at), target);

    // Keys that belong to no drag of this tree.
    tree_->StartTreeDrag(MemberNode(Qualy(1), 5));
    TGroupTreeDragKeys foreign;
    foreign.SourceKind = TDragDropData::skTree;
    foreign.ParticipantKey = Driver(4)->GetKey();
    foreign.SourceGroupKey = Qualy(1)->GetKey();
    QMimeData foreignData;
    foreignData.setData(GroupTreeMimeType(), foreign.Encode());
    EXPECT_FALSE(DeliverDrop(at, foreignData));
    EXPECT_EQ(Members(Qualy(0)), (std::vector<int>{0, 1, 2, 3}));

    std::unique_ptr<QMimeData> data(tree_->MakeDragData());
    EXPECT_TRUE(DeliverDrop(at, *data));
    EXPECT_EQ(Members(Qualy(0)), (std::vector<int>{0, 1, 5, 2, 3}));
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{4}));
    EXPECT_EQ(NodeMembers(Qualy(0)), Members(Qualy(0)));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), Members(Qualy(0)));
}

// ---- Whole or nothing --------------------------------------------------------------------

// A write that fails in the middle of a move between groups leaves groups,
// stored rows and tree as they were, and says why.
TEST_F(GroupTreeTest, FailedMoveLeavesEverythingAsItWas)
{
    StoreAndLoad(8, {4, 2});
    MakeTree(false);
    const QString rows = PilotRows();
    // The moved driver's seat cannot be written (as on a full disk).
    Db().Exec(QStringLiteral("CREATE TEMP TRIGGER fail_seat BEFORE UPDATE ON \"event\".\"pilot\" WHEN old.key = %1 "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                  .arg(keys_.qualySeats[5]));

    EXPECT_FALSE(DragInTree(MemberNode(Qualy(1), 5), MemberNode(Qualy(0), 1)));
    Db().Exec(QStringLiteral("DROP TRIGGER fail_seat"));
    EXPECT_EQ(PilotRows(), rows);
    EXPECT_EQ(Members(Qualy(0)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{4, 5}));
    EXPECT_EQ(NodeMembers(Qualy(0)), Members(Qualy(0)));
    EXPECT_EQ(NodeMembers(Qualy(1)), Members(Qualy(1)));
    EXPECT_EQ(Driver(5)->GetPosition(TGroupType::gtQualy), 2);
    EXPECT_EQ(Qualy(1)->GetPilotRowKey(*Driver(5)), keys_.qualySeats[5]);
    ASSERT_EQ(failures_.size(), 1);
    EXPECT_TRUE(failures_[0].contains(QStringLiteral("text 27460")));

    // The next move works.
    EXPECT_TRUE(DragInTree(MemberNode(Qualy(1), 5), MemberNode(Qualy(0), 1)));
    EXPECT_EQ(StoredMembers(qualyGroups_[0]), (std::vector<int>{0, 5, 1, 2, 3}));
}

// Without an active section the qualifying check lets a driver through to
// a full group; the move itself refuses it and the driver stays where it
// was instead of ending in no group.
TEST_F(GroupTreeTest, QualifyingMoveIntoAFullGroupKeepsTheDriver)
{
    StoreAndLoad(32, {30, 2});
    MakeTree(false);
    const QString rows = PilotRows();
    EXPECT_FALSE(DragInTree(MemberNode(Qualy(1), 30), tree_->FindGroupNode(Qualy(0))));
    EXPECT_EQ(PilotRows(), rows);
    EXPECT_EQ(Members(Qualy(1)), (std::vector<int>{30, 31}));
    EXPECT_EQ(Qualy(0)->GetParticipantCount(), 30);
    EXPECT_EQ(NodeMembers(Qualy(1)), (std::vector<int>{30, 31}));
    ASSERT_EQ(failures_.size(), 1);
    EXPECT_TRUE(failures_[0].contains(QStringLiteral("text 27461")));
}

// ---- Finals -------------------------------------------------------------------------------

class FinalGroupTreeTest : public GroupTreeTest {
protected:
    // 1/2 final A: drivers 0, 1; 1/4 finals A: 2, 3, 4 and B: 5, 6; 1/8
    // final A: 7; candidates 8, 9.
    void SetUpFinals()
    {
        StoreAndLoad(10, {10}, {{2, 0, {0, 1}}, {4, 0, {2, 3, 4}}, {4, 1, {5, 6}}, {8, 0, {7}}});
    }
    static void RunRaceHeat(TQOR_Group &group)
    {
        TQOR_HeatList &heats = group.GetFinalHeats();
        for (int i = 0; i < heats.Count(); ++i) {
            if (!heats.Get(i)->IsWarmUp()) {
                heats.Get(i)->GetHeatData()->SetStarted(true);
                return;
            }
        }
        FAIL() << "no race heat";
    }
    void SetFinalMode(uint8_t code) { section_->GetRule()->GetFinalScheme()->SetFinalModeCode(code); }
    // The stored final seats of the driver, as group keys.
    std::vector<uint32_t> FinalSeats(int driver) const
    {
        std::vector<uint32_t> seats;
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT group_id FROM pilot WHERE pilot_id = ?1 AND group_type = ?2 ORDER BY group_id"));
        query->Params().BindInt(1, keys_.registrations[size_t(driver)]);
        query->Params().BindInt(2, StoredRaceTypeCode(TGroupType::gtFinal));
        query->Open();
        while (!query->Eof()) {
            seats.push_back(uint32_t(query->FieldText(0).toUInt()));
            query->Next();
        }
        return seats;
    }
};

// A stored event opened again: the main final of eight holds two drivers
// moved up from the 1/2 final (seats 3 and 6 there, 7 and 8 in the main
// final). Whichever final the loader seated last, each final finds, sorts
// and names in its conflict lines every driver by his seat in it.
TEST_F(FinalGroupTreeTest, AfterLoadingEachFinalNamesItsMoversByTheirSeatInIt)
{
    StoreAndLoad(12, {12}, {{1, 0, {0, 1, 2, 3, 4, 5, 8, 11}}, {2, 0, {6, 7, 8, 9, 10, 11}}});
    TQOR_Group *main = Final(1, 0);
    TQOR_Group *half = Final(2, 0);
    ASSERT_TRUE(main && half);
    ASSERT_EQ(Members(main), (std::vector<int>{0, 1, 2, 3, 4, 5, 8, 11}));
    ASSERT_EQ(Members(half), (std::vector<int>{6, 7, 8, 9, 10, 11}));
    // Drivers 0, 6 and 8 share one frequency, 1, 9 and 11 another.
    for (int d = 0; d < 12; ++d) {
        const uint32_t frequency = d == 0 || d == 6 || d == 8 ? 27145u : d == 1 || d == 9 || d == 11 ? 40685u : 30000u + 100u * uint32_t(d);
        Driver(d)->SetFrequency(1, frequency);
        Driver(d)->SetActiveFrequency(1);
    }
    for (TQOR_Group *group : {main, half}) {
        SCOPED_TRACE(group == main ? "main final" : "1/2 final");
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            EXPECT_EQ(group->FindByPosition(uint8_t(i + 1)), group->GetParticipant(i)) << "seat " << i + 1;
        group->SortByStartPosition();
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            EXPECT_EQ(group->GetRankingView().value(i), group->GetParticipant(i)) << "place " << i + 1;
    }
    std::map<const TQOR_Group *, std::set<QString>> lines;
    const auto conflicts = section_->GetFinalManager().BuildConflictList();
    for (int i = 0; i < conflicts->Count(); ++i)
        lines[conflicts->Item(i)->GetGroup()].insert(
            conflicts->Item(i)->GetText(texts_).section(QStringLiteral(" : "), 1).section(QStringLiteral(" >>> "), 0, 0));
    EXPECT_EQ(lines[main], (std::set<QString>{QStringLiteral("Nr. 1 <> Nr. 7"), QStringLiteral("Nr. 2 <> Nr. 8")}));
    EXPECT_EQ(lines[half], (std::set<QString>{QStringLiteral("Nr. 1 <> Nr. 3"), QStringLiteral("Nr. 4 <> Nr. 6")}));
}

TEST_F(FinalGroupTreeTest, CanMoveBetweenGroupsWithTheMoveUpMark)
{
    SetUpFinals();
    TQOR_Group *half = Final(2, 0);
    TQOR_Group *quarterA = Final(4, 0);
    TQOR_Group *quarterB = Final(4, 1);
    TQOR_Group *eighth = Final(8, 0);
    ASSERT_TRUE(half && quarterA && quarterB && eighth);
    EXPECT_FALSE(TFinalGroupTreePolicy::GroupHasRunRaceHeat(quarterA));
    RunRaceHeat(*quarterA);
    EXPECT_TRUE(TFinalGroupTreePolicy::GroupHasRunRaceHeat(quarterA));
    EXPECT_FALSE(TFinalGroupTreePolicy::GroupHasRunRaceHeat(nullptr));

    struct TCase {
        TQOR_Group *source;
        TQOR_Group *target;
        int driver;
        bool allowed;
        bool moveUp;
        const char *what;
    };
    const TCase cases[] = {
        {quarterA, half, 2, true, true, "run 1/4 into the 1/2: copied"},
        {quarterA, quarterB, 2, false, false, "run 1/4 into another 1/4"},
        {quarterA, eighth, 2, false, false, "run 1/4 into a 1/8"},
        {quarterA, quarterA, 2, false, false, "run 1/4 into itself"},
        {quarterB, half, 5, true, false, "not run: moved"},
        {quarterB, eighth, 5, true, false, "not run: into a weaker final too"},
        {quarterB, quarterB, 5, true, false, "not run: the same group"},
        {nullptr, half, 8, true, false, "no source"},
        {quarterB, nullptr, 5, true, false, "no target"},
    };
    for (const TCase &c : cases) {
        TDragDropData drag;
        drag.Participant = Driver(c.driver);
        drag.MoveUp = !c.moveUp;  // decided anew on every test
        EXPECT_EQ(TFinalGroupTreePolicy::CanMoveBetweenGroups(c.source, c.target, drag), c.allowed) << c.what;
        if (c.allowed) {
            EXPECT_EQ(drag.MoveUp, c.moveUp) << c.what;
        }
    }
    // A driver already in the target.
    half->AppendParticipant(Driver(2), true);
    TDragDropData drag;
    drag.Participant = Driver(2);
    EXPECT_FALSE(TFinalGroupTreePolicy::CanMoveBetweenGroups(quarterA, half, drag));
    half->RemoveParticipant(Driver(2), false);
    drag.Participant = Driver(5);
    half->AppendParticipant(Driver(5), true);
    EXPECT_FALSE(TFinalGroupTreePolicy::CanMoveBetweenGroups(quarterB, half, drag));
    half->RemoveParticipant(Driver(5), false);

    // Extended finals (final mode 2) know no run heat and no limit.
    SetFinalMode(1);
    EXPECT_FALSE(TFinalGroupTreePolicy::GroupHasRunRaceHeat(quarterA));
    drag.Participant = Driver(2);
    EXPECT_TRUE(TFinalGroupTreePolicy::CanMoveBetweenGroups(quarterA, eighth, drag));
    EXPECT_FALSE(drag.MoveUp);
}

// In a final with a run race heat in the 1/4 final, dragging one of its
// drivers onto the 1/2 final copies it there; a following drag between
// finals without run heats moves the driver, and its seat goes with it.
TEST_F(FinalGroupTreeTest, MoveUpCopiesAndAPlainMoveMoves)
{
    SetUpFinals();
    MakeTree(true);
    TQOR_Group *half = Final(2, 0);
    TQOR_Group *quarterA = Final(4, 0);
    TQOR_Group *quarterB = Final(4, 1);
    TQOR_Group *eighth = Final(8, 0);
    RunRaceHeat(*quarterA);

    tree_->StartTreeDrag(MemberNode(quarterA, 3));
    EXPECT_FALSE(tree_->TreeDragOver(tree_->FindGroupNode(quarterB)));
    EXPECT_FALSE(tree_->TreeDragOver(tree_->FindGroupNode(eighth)));
    ASSERT_TRUE(tree_->TreeDragOver(tree_->FindGroupNode(half)));
    EXPECT_TRUE(tree_->DragState().MoveUp);
    ASSERT_TRUE(tree_->DropOnTree());
    EXPECT_EQ(Members(half), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(Members(quarterA), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(NodeMembers(half), Members(half));
    EXPECT_EQ(NodeMembers(quarterA), Members(quarterA));
    EXPECT_EQ(FinalSeats(3), (std::vector<uint32_t>{half->GetKey(), quarterA->GetKey()}));
    // The run final cannot give a driver back to the grid.
    tree_->StartTreeDrag(MemberNode(quarterA, 4));
    EXPECT_FALSE(tree_->GridDragOver());

    ASSERT_TRUE(DragInTree(MemberNode(quarterB, 6), tree_->FindGroupNode(eighth)));
    EXPECT_FALSE(tree_->DragState().MoveUp);
    EXPECT_EQ(Members(quarterB), (std::vector<int>{5}));
    EXPECT_EQ(Members(eighth), (std::vector<int>{7, 6}));
    EXPECT_EQ(FinalSeats(6), (std::vector<uint32_t>{eighth->GetKey()}));

    // The event opened again shows the same finals.
    Load();
    EXPECT_EQ(Members(Final(4, 1)), (std::vector<int>{5}));
    EXPECT_EQ(Members(Final(8, 0)), (std::vector<int>{7, 6}));
    EXPECT_EQ(Members(Final(2, 0)), (std::vector<int>{0, 1, 3}));
}

// Taking a driver out of a final deletes its seat of that final (levels) or
// unlinks it (extended finals); a driver from the grid gets a seat, its
// positions and the final's heats.
TEST_F(FinalGroupTreeTest, GridDropsAndTakeOuts)
{
    SetUpFinals();
    MakeTree(true);
    TQOR_Group *quarterB = Final(4, 1);
    ASSERT_TRUE(DragFromGrid(Driver(8), MemberNode(quarterB, 6)));
    EXPECT_EQ(Members(quarterB), (std::vector<int>{5, 8, 6}));
    EXPECT_EQ(StoredMembers(quarterB->GetKey()), (std::vector<int>{5, 8, 6}));
    EXPECT_EQ(FinalSeats(8), (std::vector<uint32_t>{quarterB->GetKey()}));
    EXPECT_NE(Driver(8)->GetFinalHeat(quarterB->GetKey(), 0), nullptr);

    tree_->StartTreeDrag(MemberNode(quarterB, 5));
    ASSERT_TRUE(tree_->GridDragOver());
    ASSERT_TRUE(tree_->DropOnGrid());
    EXPECT_EQ(Members(quarterB), (std::vector<int>{8, 6}));
    EXPECT_TRUE(FinalSeats(5).empty());

    // Removal of a final group only without members.
    tree_->TreeClick(tree_->FindGroupNode(quarterB));
    EXPECT_FALSE(removeGroupEnabled_);
    // A dragged group is refused by the finals.
    tree_->StartTreeDrag(tree_->FindGroupNode(quarterB));
    EXPECT_FALSE(tree_->TreeDragOver(tree_->FindGroupNode(Final(2, 0))));
    messages.posts.clear();
    EXPECT_FALSE(tree_->DropOnTree());
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].text, QStringLiteral("#21003"));
    EXPECT_EQ(messages.posts[0].kind, smError);
}

// A final of 30 drivers refuses a 31st from the grid, by Enter and from
// another final: no seat, position, heat or node is made, and in extended
// finals the driver is not lost from its own final.
TEST_F(FinalGroupTreeTest, AFullFinalRefusesA31stDriverAndChangesNothing)
{
    std::vector<int> thirty;
    for (int d = 0; d < 30; ++d)
        thirty.push_back(d);
    StoreAndLoad(32, {32}, {{1, 0, thirty}, {2, 0, {30}}});
    MakeTree(true);
    TQOR_Group *full = Final(1, 0);
    TQOR_Group *other = Final(2, 0);
    ASSERT_EQ(full->GetParticipantCount(), 30);
    const QString rows = PilotRows();

    EXPECT_FALSE(DragFromGrid(Driver(31), tree_->FindGroupNode(full)));
    tree_->TreeClick(tree_->FindGroupNode(full));
    tree_->ParticipantFocusChanged(Driver(31));
    EXPECT_FALSE(tree_->InsertSelectedParticipant());
    EXPECT_EQ(PilotRows(), rows);
    EXPECT_EQ(full->GetParticipantCount(), 30);
    EXPECT_EQ(Driver(31)->GetPosition(TGroupType::gtFinal), 0);
    EXPECT_EQ(Driver(31)->GetFinalHeat(full->GetKey(), 0), nullptr);
    EXPECT_EQ(tree_->FindGroupNode(full)->childCount(), 30);
    EXPECT_TRUE(FinalSeats(31).empty());
    ASSERT_EQ(failures_.size(), 2);
    EXPECT_TRUE(failures_[0].contains(QStringLiteral("text 27461")));

    SetFinalMode(1);
    EXPECT_FALSE(DragInTree(MemberNode(other, 30), tree_->FindGroupNode(full)));
    EXPECT_EQ(Members(other), (std::vector<int>{30}));
    EXPECT_EQ(FinalSeats(30), (std::vector<uint32_t>{other->GetKey()}));
    EXPECT_EQ(PilotRows(), rows);
}

// ---- With the qualifying race window open ----------------------------------------------

class GroupTreeRaceWindowTest : public TRaceWindowFixture {};

// The heat the race window started, interrupted or prepared holds its
// group: no driver goes in or comes out; another group is free, and after
// the heat is over the group is free again.
TEST_F(GroupTreeRaceWindowTest, TheRaceWindowsHeatHoldsItsGroup)
{
    auto &window = Open<TFlow_QualyRace>();
    // The operator takes heat 1 of the group in the window.
    QTreeWidget *heats = window.Form()->tvRaceOverview;
    QTreeWidgetItem *heatNode = nullptr;
    for (int g = 0; g < heats->topLevelItemCount(); ++g) {
        for (int h = 0; h < heats->topLevelItem(g)->childCount(); ++h) {
            if (NodeObject<TQOR_Heat>(heats->topLevelItem(g)->child(h)) == group_->GetQualyHeats().Get(0))
                heatNode = heats->topLevelItem(g)->child(h);
        }
    }
    ASSERT_NE(heatNode, nullptr);
    heats->setCurrentItem(heatNode);
    window.SelectHeat(heats);
    ASSERT_EQ(window.GetCurrentGroup(), group_);
    TNumberedTexts texts;
    QWidget holder;
    auto *view = new TGUI_GroupTreeView(&holder);
    TFlow_GroupTree tree(env_, Context(), view, texts, std::make_unique<TQualyGroupTreePolicy>(*engine_, race_));
    tree.Fill(&Section());
    auto &policy = static_cast<TQualyGroupTreePolicy &>(tree.Policy());
    TQOR_Group other(*engine_);
    QTreeWidgetItem *member = tree.FindMemberNode(group_, drivers_[0]);
    ASSERT_NE(member, nullptr);

    StartQualifyingHeat(300);
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    for (TRaceState state : {TRaceState::rsStarted, TRaceState::rsInterrupted, TRaceState::rsPrepared}) {
        race_->SetRaceState(state);
        EXPECT_FALSE(policy.CanDropIntoGroup(nullptr, group_, true)) << int(state);
        EXPECT_FALSE(policy.CanDropIntoGroup(&other, group_, true)) << int(state);
        EXPECT_TRUE(policy.CanDropIntoGroup(nullptr, &other, true)) << int(state);
        tree.StartTreeDrag(member);
        EXPECT_FALSE(tree.GridDragOver()) << int(state);
        EXPECT_FALSE(tree.DropOnGrid()) << int(state);
        EXPECT_EQ(group_->GetParticipantCount(), 3);
    }
    race_->SetRaceState(TRaceState::rsRaceOver);
    EXPECT_TRUE(policy.CanDropIntoGroup(nullptr, group_, true));
    tree.StartTreeDrag(member);
    EXPECT_TRUE(tree.GridDragOver());
    EXPECT_TRUE(tree.DropOnGrid());
    EXPECT_EQ(group_->GetParticipantCount(), 2);
    EXPECT_FALSE(group_->ContainsParticipant(drivers_[0]));
}

} // namespace
