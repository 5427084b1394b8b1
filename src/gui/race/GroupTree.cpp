/*
 * Shows the groups of a section with their drivers as a tree and lets the user rearrange them by
 * dragging, inserting and renaming. The tree view and the grid's event filter pass Qt events to
 * TFlow_GroupTree, which keeps the drag in m_drag and asks a policy, one for qualifying and one
 * for finals, whether a change is allowed. A change to the members or the group order first takes
 * a snapshot, then runs the policy's step inside a transaction through RunWhole. On success the
 * nodes are adjusted; on failure the snapshot is restored and the tree filled again. The dragged
 * data carries keys alone, so a drop counts only while they match m_drag.
 */
#include "gui/race/GroupTree.h"

#include "common/TextSource.h"
#include "core/ListPage.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/TxSettings.h"
#include "model/ConflictMsg.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/PilotRecords.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/RaceTrees.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QIODevice>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

namespace {

constexpr int kImageGroup = NodeImage::kGroup;
constexpr int kImageMember = NodeImage::kMember;
// Also the highest index in use: a higher one needs kLastImage raised, since the constructor loads
// the icons from 0 up to that limit.
constexpr int kImageMarkedGroup = 97;
constexpr int kImageConflictMember = 82;
// The highest image index the tree uses.
constexpr int kLastImage = 97;

// Numbers the trees so that each drag names its origin. Counting starts at 1, which leaves 0
// unused as an id.
std::atomic<uint64_t> g_nextTreeId{1};

bool HasObject(const QTreeWidgetItem *node)
{
    // A node without the role gives an invalid QVariant, which toInt turns into 0, so plain nodes
    // count as having no object.
    return node && node->data(0, RaceTreeRoles::NodeKindRole).toInt() != 0;
}

// The index of the driver in the group's start order; -1 when not in it.
int IndexInGroup(const TQOR_Group &group, const TQOR_UserAdds *driver)
{
    // Compared by address, so the registration object itself must be in the group; another object
    // with the same key is not found.
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        if (group.GetParticipant(i) == driver)
            return i;
    }
    return -1;
}

QString GroupFullText(const ITextSource *texts)
{
    // Without a text source the reason stays empty, and ShowReason then shows its general text
    // alone.
    return texts ? texts->GetText(TextId(27461)) : QString();
}

// The stored result of the pilot row in the group's heat, taken over by the
// driver's heat when there is one.
void TakeOverResult(TNexus_ServerEngine &engine, TQOR_Heat &heat, uint32_t groupKey, uint32_t pilotKey,
                    uint32_t heatNumber, bool warmUp)
{
    // Key 0 means the driver has no pilot row here, so there can be no stored result to look for.
    if (pilotKey == 0)
        return;
    TQOR_Result stored(engine);
    // COALESCE lets a row whose is_training is null count as a race heat; a plain comparison with
    // null would match neither kind.
    if (!stored.LoadByFilter(QStringLiteral("\"group_id\" = ?1 AND \"pilot_id\" = ?2 AND \"h_nr\" = ?3 AND "
                                            "COALESCE(\"is_training\", 0) = ?4"),
                             {groupKey, pilotKey, heatNumber, warmUp ? 1 : 0}))
        return;
    if (TQOR_LiveResult *live = heat.GetLiveResult())
        live->Assign(stored);
}

// Inside one group: the driver at `from` goes before the driver at `to`;
// `to` at the count puts him last. MoveParticipant only puts a driver
// before another one, so the end takes two steps (before the last one,
// then the last one before him). store: the new positions are written.
bool MoveWithinGroupOrder(TQOR_Group &group, int from, int to, bool store)
{
    const int count = group.GetParticipantCount();
    if (from < 0 || from >= count)
        return false;
    // With A B C D, from 1 and to 4, the first step puts B before D (A C B D) and the second puts
    // D before B (A C D B). If the driver already is the last one, the second step is skipped.
    if (to >= count) {
        TQOR_UserAdds *driver = group.GetParticipant(from);
        group.MoveParticipant(from, count - 1, false);
        if (group.GetParticipant(count - 1) != driver)
            group.MoveParticipant(count - 1, count - 2, false);
        // Neither step is told to store, so the positions are written once, in their final order.
        if (store)
            group.SavePositions();
        return true;
    }
    group.MoveParticipant(from, to, store);
    return true;
}

} // namespace

// ---- MIME ----------------------------------------------------------------------------

QString GroupTreeMimeType()
{
    // The filter on the grid, MatchesDrag and MakeDragData all use this name, so a drag from
    // elsewhere is told apart before its bytes are read.
    return QStringLiteral("application/x-qor-group-tree-drag");
}

// Fixed widths and a fixed stream version keep the layout the same: 4 + 1 + 4 + 4 + 8 = 21 bytes.
// Decode reads the fields in this order, so both must be changed together.
QByteArray TGroupTreeDragKeys::Encode() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint32(0x51475431) << quint8(SourceKind) << quint32(ParticipantKey) << quint32(SourceGroupKey)
        << quint64(TreeId);
    return data;
}

// The result is written only after every test has passed, so on false the caller's keys are as
// they were.
bool TGroupTreeDragKeys::Decode(const QByteArray &data, TGroupTreeDragKeys &keys)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, participant = 0, group = 0;
    quint8 kind = 0;
    quint64 tree = 0;
    in >> magic >> kind >> participant >> group >> tree;
    // The status catches data that is too short, atEnd data that is too long: 20 bytes fail the
    // first test, 22 bytes the last.
    if (in.status() != QDataStream::Ok || magic != 0x51475431 || !in.atEnd())
        return false;
    keys.SourceKind = kind;
    keys.ParticipantKey = participant;
    keys.SourceGroupKey = group;
    keys.TreeId = tree;
    return true;
}

// ---- Shared by the policies ---------------------------------------------------------

bool IGroupTreePolicy::IsFull(const TQOR_Group &group)
{
    // Greater or equal, so that a group already above the limit counts as full too.
    return group.GetParticipantCount() >= TQOR_Group::kMaxDrivers;
}

bool IGroupTreePolicy::CanJoin(const TQOR_Group &target, const TQOR_UserAdds &driver, QString &why) const
{
    // A driver who is already a member is refused without a reason. Tested before the size, so
    // that nobody is told the group is full on account of a driver who sits in it.
    if (target.ContainsParticipant(&driver))
        return false;
    if (IsFull(target)) {
        why = GroupFullText(m_texts);
        return false;
    }
    return true;
}

TGroupType TQualyGroupTreePolicyBase::RaceType() const
{
    return TGroupType::gtQualy;
}

bool TQualyGroupTreePolicyBase::FillTree(QTreeWidget *tree, TQOR_Section *section, int captionMode,
                                         const ITextSource &texts)
{
    return FillQualyGroupTree(section, tree, captionMode, texts);
}

bool TQualyGroupTreePolicyBase::MoveWithinGroup(TQOR_Group &group, int from, int to, QString &)
{
    // Stores() decides whether the new positions reach the database or stay in memory.
    return MoveWithinGroupOrder(group, from, to, Stores());
}

bool TQualyGroupTreePolicyBase::MoveGroup(TQOR_Group &source, TQOR_Group &target, QString &)
{
    TQOR_Section *section = source.GetSection();
    // The order lives in the list of the section's group manager, so a group without a section
    // cannot be moved.
    TRace_GroupManager *groups = section ? section->GetGroupManager(TGroupType::gtQualy) : nullptr;
    if (!groups)
        return false;
    TQOR_GroupList &list = groups->Groups();
    const int from = list.IndexOf(&source);
    const int to = list.IndexOf(&target);
    if (from < 0 || to < 0)
        return false;
    // IndexOf counts from 0, MoveGroup from 1: dragging the first group onto the third calls
    // MoveGroup(1, 3).
    list.MoveGroup(from + 1, to + 1, Stores());
    return true;
}

bool TQualyGroupTreePolicyBase::RenameGroup(TQOR_Group &group, const QString &name, QString &)
{
    // The name is set in memory before the update. If storing fails it is still the new one, and
    // TreeEdited puts the old one back.
    group.SetName(name);
    return !Stores() || group.Update();
}

// ---- Qualifying policy -------------------------------------------------------------

TQualyGroupTreePolicy::TQualyGroupTreePolicy(TNexus_ServerEngine &engine, TCore_RaceManager *race)
    : m_engine(engine), m_race(race)
{
}

bool TQualyGroupTreePolicy::CanDropIntoGroup(TQOR_Group *source, TQOR_Group *target, bool sizeCheck) const
{
    TQOR_Section *active = m_race ? m_race->GetActiveSection() : nullptr;
    // Without an active section no race can be disturbed, so every drop is allowed, even into a
    // full group; CanJoin still tests the size when a driver is added.
    if (!active || !target)
        return true;
    bool allowed;
    // Moving inside one group needs no free seat. With a source given, sizeCheck has no influence;
    // it counts only for a driver coming from outside.
    if (source)
        allowed = source == target || target->GetParticipantCount() < TQOR_Group::kMaxDrivers;
    else
        allowed = !sizeCheck || target->GetParticipantCount() < TQOR_Group::kMaxDrivers;
    if (!allowed)
        return false;
    if (active->GetCurrentRaceType() == TGroupType::gtQualy) {
        const TRace_GroupManager *groups = active->GetGroupManager(TGroupType::gtQualy);
        // Only the group now on the track is locked, and only while its heat is prepared, running
        // or interrupted. The other groups stay open during a race.
        if (groups && groups->GetCurrentGroup() == target) {
            switch (m_race->GetRaceState()) {
            case TRaceState::rsStarted:
            case TRaceState::rsInterrupted:
            case TRaceState::rsPrepared:
                return false;
            default:
                break;
            }
        }
    }
    return true;
}

bool TQualyGroupTreePolicy::EditsGroups(const TQOR_Section *) const
{
    return true;
}

bool TQualyGroupTreePolicy::CanTakeNewDriver(TQOR_Group *target) const
{
    return CanDropIntoGroup(nullptr, target, true);
}

bool TQualyGroupTreePolicy::CanMoveDriver(TDragDropData &drag) const
{
    // A qualifying driver is always moved and not copied, so the flag left by an earlier hover is
    // cleared.
    drag.MoveUp = false;
    return drag.Participant && CanDropIntoGroup(drag.SourceGroup, drag.TargetGroup, true);
}

bool TQualyGroupTreePolicy::CanMoveGroup(const TDragDropData &drag) const
{
    return drag.SourceGroup && CanDropIntoGroup(drag.SourceGroup, drag.TargetGroup, true);
}

bool TQualyGroupTreePolicy::CanTakeOut(TQOR_Group *source) const
{
    // Without the size check, because taking a driver out must work on a full group as well.
    return CanDropIntoGroup(nullptr, source, false);
}

bool TQualyGroupTreePolicy::CanInsert(TQOR_Group *target, int &refusalTextId) const
{
    // 0 tells the caller that there is nothing to say; the text id is set only along with false.
    refusalTextId = 0;
    if (CanDropIntoGroup(nullptr, target, true))
        return true;
    refusalTextId = TextId(11015);
    return false;
}

bool TQualyGroupTreePolicy::CanRemoveGroup(TQOR_Group *group) const
{
    // Once a heat of the group has been started, the group has to stay.
    return group && !group->GetQualyHeats().AnyStarted();
}

// The steps build on each other: seat, pilot row, heats, then the move of the pilot data. A false
// halfway leaves earlier steps done, so the caller has to run this through RunWhole and restore
// its snapshot.
bool TQualyGroupTreePolicy::AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop,
                                      QString &why)
{
    if (!CanJoin(target, driver, why))
        return false;
    if (!target.AddParticipant(index, &driver, true, driver.GetPilotKey(TGroupType::gtQualy)))
        return false;
    if (!SavePilotGroupLink(target, driver, TGroupType::gtQualy))
        return false;
    // The driver needs heats of his own before TakeOverGroupHeats can copy into them.
    if (TQOR_Section *section = target.GetSection())
        section->EnsureQualyHeats(driver);
    if (!MovePilotToGroup(target, driver))
        return false;
    // Only a dropped driver takes over data and results of the group's heats; one inserted from
    // the grid by key or double click does not.
    if (fromDrop)
        TakeOverGroupHeats(target, driver);
    return true;
}

bool TQualyGroupTreePolicy::MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver,
                                       bool, QString &why)
{
    // Test before the driver leaves its group: a full target would leave
    // it in none.
    if (!CanJoin(target, driver, why))
        return false;
    // Leaving hands back the key of the pilot row, and the driver enters the target with that same
    // key, so the row moves with him.
    const uint32_t pilotKey = source.RemoveParticipant(&driver, true);
    if (!target.AddParticipant(index, &driver, true, pilotKey))
        return false;
    return SavePilotGroupLink(target, driver, TGroupType::gtQualy) && MovePilotToGroup(target, driver);
}

bool TQualyGroupTreePolicy::TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &)
{
    // The link goes first: if that fails, the driver still is a member in memory too.
    if (!UnlinkPilotFromGroup(driver, group))
        return false;
    group.RemoveParticipant(&driver, true);
    return true;
}

void TQualyGroupTreePolicy::TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver)
{
    const uint32_t pilotKey = driver.GetPilotKey(TGroupType::gtQualy);
    // Heats are paired by position, and the stored number is the position plus one: the driver's
    // heat at index 0 looks for the result with h_nr 1.
    for (int i = 0; i < driver.GetQualyHeatCount(); ++i) {
        TQOR_Heat *heat = driver.GetQualyHeat(i);
        const TQOR_Heat *groupHeat = group.GetQualyHeats().Get(i);
        if (!heat)
            continue;
        // The group's heat may be missing or have no data; the stored result is looked up all the
        // same.
        if (groupHeat && groupHeat->GetHeatData())
            heat->ApplyHeatData(*groupHeat->GetHeatData());
        TakeOverResult(m_engine, *heat, group.GetKey(), pilotKey, static_cast<uint32_t>(i + 1), false);
    }
}

// ---- Final policy --------------------------------------------------------------------

TFinalGroupTreePolicy::TFinalGroupTreePolicy(TNexus_ServerEngine &engine, TCore_RaceManager *race)
    : m_engine(engine), m_race(race)
{
}

TGroupType TFinalGroupTreePolicy::RaceType() const
{
    return TGroupType::gtFinal;
}

namespace {

// The final mode of the section's rule; 3 (no finals) without one.
int SectionFinalMode(const TQOR_Section *section)
{
    if (!section)
        return 3;
    // The section's own rule comes first, the one of its final manager is the fallback.
    const TQOR_Rule *rule = section->GetRule() ? section->GetRule() : section->GetFinalManager().GetRule();
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    return scheme ? scheme->GetFinalMode() : 3;
}

} // namespace

int TFinalGroupTreePolicy::FinalModeOf(const TQOR_Group *group)
{
    return SectionFinalMode(group ? group->GetSection() : nullptr);
}

bool TFinalGroupTreePolicy::GroupHasRunRaceHeat(const TQOR_Group *group)
{
    // For mode 2 and above the answer is no, so the locks built on this method work for modes 0
    // and 1 alone.
    if (!group || FinalModeOf(group) >= 2)
        return false;
    const TQOR_HeatList &heats = group->GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        const TQOR_Heat *heat = heats.Get(i);
        // A started warm-up does not count; drivers may still be changed until the first race heat
        // has begun.
        if (heat && !heat->IsWarmUp() && heat->GetHeatData() && heat->GetHeatData()->IsStarted())
            return true;
    }
    return false;
}

bool TFinalGroupTreePolicy::CanMoveBetweenGroups(TQOR_Group *source, TQOR_Group *target, TDragDropData &drag)
{
    // Besides answering, this sets the flag that DropOnTree reads to choose between moving and
    // copying, so it is cleared before any return.
    drag.MoveUp = false;
    if (!source || !target || FinalModeOf(source) >= 2)
        return true;
    const bool inTarget = drag.Participant && target->ContainsParticipant(drag.Participant);
    // A lower level number is a higher final. With a race heat run in a level 3 group, a drop on
    // level 2 is a move-up, while level 3 or 4 is refused, as is a target that already holds the
    // driver.
    if (GroupHasRunRaceHeat(source)) {
        if (target->GetFinalLevel() >= source->GetFinalLevel() || inTarget)
            return false;
        drag.MoveUp = true;
        return true;
    }
    // Before the first race heat a driver may go to any group that does not have him yet, and may
    // change places within his own.
    if (target != source)
        return !inTarget;
    return true;
}

bool TFinalGroupTreePolicy::FillTree(QTreeWidget *tree, TQOR_Section *section, int captionMode,
                                     const ITextSource &texts)
{
    return FillFinalGroupTree(section, tree, captionMode, texts);
}

bool TFinalGroupTreePolicy::EditsGroups(const TQOR_Section *section) const
{
    // Modes 0, 1 and 2 have finals to edit; mode 3, also the answer without a section or scheme,
    // has none.
    return SectionFinalMode(section) < 3;
}

bool TFinalGroupTreePolicy::CanTakeNewDriver(TQOR_Group *target) const
{
    return !GroupHasRunRaceHeat(target);
}

bool TFinalGroupTreePolicy::CanMoveDriver(TDragDropData &drag) const
{
    drag.MoveUp = false;
    // A target whose racing has begun is closed, even for a driver who would move up into it.
    if (!drag.Participant || GroupHasRunRaceHeat(drag.TargetGroup))
        return false;
    return CanMoveBetweenGroups(drag.SourceGroup, drag.TargetGroup, drag);
}

bool TFinalGroupTreePolicy::CanMoveGroup(const TDragDropData &) const
{
    return false;
}

bool TFinalGroupTreePolicy::CanTakeOut(TQOR_Group *source) const
{
    return !GroupHasRunRaceHeat(source);
}

bool TFinalGroupTreePolicy::CanInsert(TQOR_Group *, int &refusalTextId) const
{
    // A full group is still refused, but later, by CanJoin inside AddDriver, which gives its own
    // reason.
    refusalTextId = 0;
    return true;
}

bool TFinalGroupTreePolicy::CanRemoveGroup(TQOR_Group *group) const
{
    // Only an empty final may go, so no driver loses a seat with it.
    return group && group->GetParticipantCount() == 0;
}

bool TFinalGroupTreePolicy::AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop,
                                      QString &why)
{
    // The group refuses a 31st driver: test first, so that no pilot row,
    // position or heat is made for a driver that is not in it.
    if (!CanJoin(target, driver, why))
        return false;
    TQOR_Section *section = target.GetSection();
    // From mode 2 on the driver's pilot row is looked up by level and letter and linked to the
    // group. In modes 0 and 1 the seat gets a record of its own further down.
    if (FinalModeOf(&target) >= 2) {
        if (!target.AddParticipant(index, &driver, true,
                                   driver.GetPilotKeyFull(target.GetFinalLevel(), target.GetLetterIndex(),
                                                          TGroupType::gtFinal)))
            return false;
        if (!SavePilotGroupLink(target, driver, TGroupType::gtFinal))
            return false;
        // Has to come before TakeOverGroupHeats, which skips heats the driver does not have.
        if (section)
            section->CreateFinalHeatsForPilot(target, driver);
        if (!MovePilotToGroup(target, driver))
            return false;
        if (fromDrop)
            TakeOverGroupHeats(target, driver);
        return true;
    }
    // Seated with key 0 first, because the record for this seat is created only in the next step.
    if (!target.AddParticipant(index, &driver, false, 0))
        return false;
    // Key 0 means that no record was made; returning false lets RunWhole drop the whole change.
    if (CreatePilotRecordForGroup(target, driver, TGroupType::gtFinal) == 0)
        return false;
    // Written after the record exists, so that the new driver's position is stored along with the
    // others.
    target.SavePositions();
    if (section)
        section->CreateFinalHeatsForPilot(target, driver);
    return true;
}

// A move in modes 0 and 1 can be a copy: a driver who moves up keeps the seat in the final he
// raced in. From mode 2 on the copy flag is not looked at.
bool TFinalGroupTreePolicy::MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver,
                                       bool copy, QString &why)
{
    if (!CanJoin(target, driver, why))
        return false;
    TQOR_Section *section = target.GetSection();
    if (FinalModeOf(&target) >= 2) {
        // The key returned here goes straight into the target, so the same pilot row serves the
        // new group.
        const uint32_t pilotKey = source.RemoveParticipant(&driver, true);
        if (!target.AddParticipant(index, &driver, true, pilotKey))
            return false;
        if (!SavePilotGroupLink(target, driver, TGroupType::gtFinal))
            return false;
        if (section)
            section->CreateFinalHeatsForPilot(target, driver);
        if (!MovePilotToGroup(target, driver))
            return false;
        // Done on every move, unlike in AddDriver, where it depends on the driver having been
        // dropped.
        TakeOverGroupHeats(target, driver);
        return true;
    }
    // Stays 0 for a copy: the source keeps its own row, and the new seat must not share it.
    uint32_t pilotKey = 0;
    if (!copy) {
        // The seat in the source final goes with the driver: left stored,
        // the next load of the event would seat the driver there again.
        if (!DeletePilotRecordOfGroup(driver, source))
            return false;
        pilotKey = source.RemoveParticipant(&driver, true);
    }
    if (!target.AddParticipant(index, &driver, false, pilotKey))
        return false;
    if (CreatePilotRecordForGroup(target, driver, TGroupType::gtFinal) == 0)
        return false;
    target.SavePositions();
    if (section)
        section->CreateFinalHeatsForPilot(target, driver);
    return true;
}

bool TFinalGroupTreePolicy::MoveWithinGroup(TQOR_Group &group, int from, int to, QString &)
{
    return MoveWithinGroupOrder(group, from, to, true);
}

bool TFinalGroupTreePolicy::TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &)
{
    // From mode 2 on the pilot row outlives the seat and is just unlinked. In modes 0 and 1 the
    // row is the seat in this one final, so it is deleted.
    if (FinalModeOf(&group) >= 2) {
        if (!UnlinkPilotFromGroup(driver, group))
            return false;
    } else if (!DeletePilotRecord(driver, TGroupType::gtFinal, group.GetFinalLevel(), group.GetLetterIndex())) {
        return false;
    }
    // Reached only after the database step has worked, so that on a failure the driver still is in
    // the group.
    group.RemoveParticipant(&driver, true);
    return true;
}

bool TFinalGroupTreePolicy::MoveGroup(TQOR_Group &, TQOR_Group &, QString &)
{
    return false;
}

bool TFinalGroupTreePolicy::RenameGroup(TQOR_Group &, const QString &, QString &)
{
    return false;
}

void TFinalGroupTreePolicy::TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver)
{
    // The row is looked up by level and letter, because one driver can have a row for each final
    // he takes part in.
    const uint32_t pilotKey =
        driver.GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), TGroupType::gtFinal);
    const TQOR_HeatList &groupHeats = group.GetFinalHeats();
    for (int i = 0; i < groupHeats.Count(); ++i) {
        TQOR_Heat *heat = driver.GetFinalHeat(group.GetKey(), i);
        const TQOR_Heat *groupHeat = groupHeats.Get(i);
        if (!heat || !groupHeat)
            continue;
        if (groupHeat->GetHeatData())
            heat->ApplyHeatData(*groupHeat->GetHeatData());
        // Number and kind are taken from the driver's heat and not from the loop index, since the
        // list of a final can hold warm-up heats next to race heats.
        TakeOverResult(m_engine, *heat, group.GetKey(), pilotKey, heat->GetHeatNumber(), heat->IsWarmUp());
    }
}

// ---- Snapshot of the groups a change touches --------------------------------------------

// The members (with the pilot-row keys their registrations remember for the
// group), names and numbers of the groups a change touches, the order of a
// group list, and the keys one driver remembers: what the stored rows hold
// again once the change's transaction is rolled back.
class TFlow_GroupTree::TGroupSnapshot {
public:
    void Take(TQOR_Group *group)
    {
        if (!group)
            return;
        // Source and target may be the same group. Taken twice, its members would be added twice
        // in Restore.
        for (const TGroupState &state : m_groups) {
            if (state.group == group)
                return;
        }
        TGroupState state;
        state.group = group;
        state.name = group->GetName();
        state.number = group->GetNumber();
        for (int i = 0; i < group->GetParticipantCount(); ++i) {
            TQOR_UserAdds *member = group->GetParticipant(i);
            // The row key is noted with each member because AddParticipant asks for it when the
            // member is seated again.
            state.members.push_back({member, group->GetPilotRowKey(*member)});
        }
        m_groups.push_back(std::move(state));
    }
    // The driver's remembered pilot-row keys for the groups taken so far.
    void TakeDriver(TQOR_UserAdds *driver)
    {
        // Call it after the groups have been taken, otherwise there is nothing to loop over. It
        // covers the group the driver is not yet in: for a drag from one group to another, the
        // member lists hold his key for the source alone.
        if (!driver)
            return;
        for (const TGroupState &state : m_groups)
            m_keys.push_back({driver, state.group, state.group->GetPilotRowKey(*driver)});
    }
    void TakeOrder(TQOR_GroupList *list)
    {
        // A null list leaves the order out of Restore. The groups are taken as well, because a new
        // order can change their numbers.
        m_list = list;
        m_order.clear();
        for (int i = 0; list && i < list->Count(); ++i) {
            m_order.push_back(list->Item(i));
            Take(list->Item(i));
        }
    }

    void Restore()
    {
        if (m_list) {
            // Places are settled from the front. If A B C has become B C A, A is found at 2 and
            // moved to 0, after which B and C already stand right. A group no longer in the list
            // is skipped.
            for (int i = 0; i < int(m_order.size()); ++i) {
                const int at = m_list->IndexOf(m_order[size_t(i)]);
                if (at >= 0 && at != i)
                    m_list->Move(at, i);
            }
        }
        // All groups are emptied before the first is filled, so that a driver who changed groups
        // does not sit in two of them in between.
        for (TGroupState &state : m_groups) {
            while (state.group->GetParticipantCount() > 0)
                state.group->RemoveParticipant(state.group->GetParticipant(0), false);
        }
        for (TGroupState &state : m_groups) {
            state.group->SetName(state.name);
            state.group->SetNumber(state.number);
            // Members go back by their old index in rising order, so each one is appended behind
            // those already seated.
            for (int i = 0; i < int(state.members.size()); ++i) {
                const TMember &member = state.members[size_t(i)];
                state.group->AddParticipant(i, member.registration, false, member.pilotKey);
            }
        }
        // Comes last, so that the remembered keys end as they were taken, whatever leaving and
        // joining did to them in the loops above.
        for (const TKey &key : m_keys) {
            key.driver->SetPilotKeyFull(key.pilotKey, key.group->GetFinalLevel(), key.group->GetRaceType(),
                                        key.group->GetLetterIndex());
        }
    }

private:
    struct TMember {
        TQOR_UserAdds *registration;
        uint32_t pilotKey;
    };
    struct TGroupState {
        TQOR_Group *group = nullptr;
        QString name;
        int32_t number = 0;
        std::vector<TMember> members;
    };
    struct TKey {
        TQOR_UserAdds *driver;
        TQOR_Group *group;
        uint32_t pilotKey;
    };
    std::vector<TGroupState> m_groups;
    std::vector<TKey> m_keys;
    // Stays null unless TakeOrder was called; Restore then leaves the group order alone.
    TQOR_GroupList *m_list = nullptr;
    std::vector<TQOR_Group *> m_order;
};

// ---- The candidate grid's events --------------------------------------------------------

class TFlow_GroupTree::TGridFilter : public QObject {
public:
    explicit TGridFilter(TFlow_GroupTree &owner) : m_owner(owner) {}

    // True means the event is used up and the grid does not see it. Presses return false on
    // purpose, so that the grid still selects the row.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!IsUserInputEvent(event))
            return false;
        QAbstractItemView *grid = m_owner.m_grid.data();
        if (!grid)
            return false;
        // Keys arrive at the grid itself, mouse and drag events at its viewport, which is why the
        // filter sits on both.
        if (watched == grid) {
            if (event->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                    m_owner.InsertSelectedParticipant();
                    return true;
                }
            }
            return false;
        }
        if (watched != grid->viewport())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressed = mouse->button() == Qt::LeftButton;
            m_pressPos = mouse->position().toPoint();
            // Kept as a persistent index, so it still points to the pressed row if rows are
            // inserted or removed before the drag begins.
            m_pressIndex = grid->indexAt(m_pressPos);
            return false;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
                return false;
            // With a start distance of 10, moving 6 to the right and 3 down gives 9 and is still a
            // click.
            if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
                return false;
            // Cleared before the drag runs, so one press starts one drag at most, even if further
            // moves arrive.
            m_pressed = false;
            TQOR_UserAdds *candidate = m_owner.m_candidateAt ? m_owner.m_candidateAt(m_pressIndex) : nullptr;
            if (!candidate)
                return false;
            m_owner.RunGridDrag(candidate);
            return true;
        }
        case QEvent::MouseButtonRelease:
            m_pressed = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = grid->indexAt(mouse->position().toPoint());
            if (!index.isValid())
                return false;
            // InsertSelectedParticipant reads the grid's highlighted row, so the clicked row must
            // become current first.
            grid->setCurrentIndex(index);
            m_owner.InsertSelectedParticipant();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Foreign
            // formats are left to the grid's own handling.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!drag->mimeData() || !drag->mimeData()->hasFormat(GroupTreeMimeType()))
                return false;
            if (m_owner.GridDragOver(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!drop->mimeData() || !drop->mimeData()->hasFormat(GroupTreeMimeType()))
                return false;
            if (m_owner.GridDragOver(drop->mimeData())) {
                // Action and acceptance are fixed before the change runs, so the drag ends as a
                // move and CancelDrag is not called for it.
                drop->setDropAction(Qt::MoveAction);
                drop->accept();
                m_owner.GridDragDrop(drop->mimeData());
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
        }
    }

private:
    TFlow_GroupTree &m_owner;
    bool m_pressed = false;
    QPoint m_pressPos;
    QPersistentModelIndex m_pressIndex;
};

// ---- View ----------------------------------------------------------------------------

TGUI_GroupTreeView::TGUI_GroupTreeView(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("tvGroupTree"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The target is shown by the image of its group node, set in MarkGroupNode, instead of Qt's
    // line between rows.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Drops are delivered to the viewport.
    viewport()->setAcceptDrops(true);
    setAutoScroll(true);
}

TGUI_GroupTreeView::~TGUI_GroupTreeView() = default;

void TGUI_GroupTreeView::mousePressEvent(QMouseEvent *event)
{
    // The base goes first, because TreeMouseDown asks whether the node is selected and needs the
    // state after this press.
    QTreeWidget::mousePressEvent(event);
    if (m_controller)
        m_controller->TreeMouseDown(itemAt(event->position().toPoint()), event->button(),
                                    event->globalPosition().toPoint());
}

void TGUI_GroupTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidgetItem *node = itemAt(event->position().toPoint());
    // Used up for member nodes, whose frequency dialog opens. Group nodes keep Qt's handling,
    // which expands or collapses them.
    if (m_controller && node && node->parent()) {
        m_controller->TreeDblClick(node);
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

// Replaces Qt's own item drag, so that the dragged data is the key record and Qt removes no rows
// after a move.
void TGUI_GroupTreeView::startDrag(Qt::DropActions)
{
    if (m_controller)
        m_controller->ViewStartDrag();
}

void TGUI_GroupTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_controller)
        m_controller->ViewDragEnter(event);
    else
        event->ignore();
}

void TGUI_GroupTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // The view's own handling scrolls near the edges; whether the drop is
    // taken is ours to say.
    QTreeWidget::dragMoveEvent(event);
    if (m_controller)
        m_controller->ViewDragMove(event);
    else
        event->ignore();
}

void TGUI_GroupTreeView::dropEvent(QDropEvent *event)
{
    // The base class is not called, since it would insert items itself; the scrolling it would
    // have ended must be stopped here.
    stopAutoScroll();
    if (m_controller)
        m_controller->ViewDrop(event);
    else
        event->ignore();
}

bool TGUI_GroupTreeView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A click with Ctrl or Shift changes the selection, and a node that has just been deselected
    // is no longer the chosen one; neither should open the name editor.
    if (trigger == SelectedClicked) {
        const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
        if ((mouse && (mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
            || !selectionModel()->isSelected(index))
            return false;
    }
    return QTreeWidget::edit(index, trigger, event);
}

void TGUI_GroupTreeView::commitData(QWidget *editor)
{
    // The base writes the editor's text into the node first; only then does text(0) hold the new
    // name handed on.
    QTreeWidget::commitData(editor);
    QTreeWidgetItem *node = currentItem();
    if (m_controller && node && !node->parent())
        m_controller->TreeEdited(node, node->text(0));
}

// ---- The component ---------------------------------------------------------------------

TFlow_GroupTree::TFlow_GroupTree(const TDialogEnvironment &env, const TRaceDialogContext &context,
                                 TGUI_GroupTreeView *tree, const ITextSource &texts,
                                 std::unique_ptr<IGroupTreePolicy> policy, TGroupTreeHooks hooks)
    : m_texts(texts), m_env(env), m_context(context), m_tree(tree), m_policy(std::move(policy)),
      m_hooks(std::move(hooks)), m_id(g_nextTreeId++)
{
    // Given before anything can be refused, so that CanJoin can name its reason.
    m_policy->SetTexts(&m_texts);
    if (!m_tree)
        return;
    m_tree->SetController(this);
    m_tree->setEditTriggers(m_policy->CanRenameGroups()
                                ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                                : QAbstractItemView::NoEditTriggers);
    if (m_context.Images) {
        QList<QIcon> images;
        // The position in the list is the image number, so every number from 0 to 97 is asked for,
        // 98 icons in all, though the tree uses just a few.
        for (int i = 0; i <= kLastImage; ++i)
            images << m_context.Images(i);
        SetTreeImages(m_tree, images);
    }
    // A Ctrl+click that takes the node out of the highlight (Qt deselects on
    // the release) leaves nothing chosen: no group to insert into or to
    // remove until a node is highlighted again.
    QObject::connect(m_tree, &QTreeWidget::itemSelectionChanged, m_tree, [this] {
        if (m_tree->selectedItems().isEmpty())
            ForgetTarget();
    });
    // Nodes the dialog puts in itself (a new group) get the same flags.
    m_rowsInserted = QObject::connect(m_tree->model(), &QAbstractItemModel::rowsInserted, m_tree, [this] {
        if (!m_applyingFlags)
            ApplyItemFlags();
    });
    m_tools = new QMenu(m_tree);
    m_tools->setObjectName(QStringLiteral("pmTools"));
    m_editFrequency = m_tools->addAction(m_texts.GetText(TextId(2532)));
    m_editFrequency->setObjectName(QStringLiteral("miEditFrequency"));
    m_editTransponder = m_tools->addAction(m_texts.GetText(TextId(2533)));
    m_editTransponder->setObjectName(QStringLiteral("miEditTransponder"));
    // Works on the current item; TreeMouseDown makes the node under a right click current before
    // the menu opens.
    QObject::connect(m_editFrequency, &QAction::triggered, m_tools, [this] {
        if (m_tree)
            EditFrequency(m_tree->currentItem());
    });
    QObject::connect(m_editTransponder, &QAction::triggered, m_tools, [this] {
        if (m_tree)
            EditTransponder(m_tree->currentItem());
    });
}

TFlow_GroupTree::~TFlow_GroupTree()
{
    // The grid belongs to the dialog and may live longer than this component, so the filter is
    // taken off before it is destroyed.
    if (m_grid) {
        m_grid->removeEventFilter(m_gridFilter.get());
        m_grid->viewport()->removeEventFilter(m_gridFilter.get());
    }
    QObject::disconnect(m_rowsInserted);
    delete m_tools.data();
    // Another component may have taken the view over in the meantime; its pointer is then left in
    // place.
    if (m_tree && m_tree->Controller() == this)
        m_tree->SetController(nullptr);
}

int TFlow_GroupTree::CaptionMode() const
{
    return m_showFrequency ? MemberCaptionMode::kNameAndFrequency : MemberCaptionMode::kName;
}

// ---- Filling ----

bool TFlow_GroupTree::Fill(TQOR_Section *section)
{
    m_section = section;
    // The drag record points at nodes, and filling replaces them, so it is dropped before the tree
    // changes.
    m_drag.Reset();
    m_dragging = false;
    if (!m_tree)
        return false;
    const bool hasGroups = m_policy->FillTree(m_tree, section, CaptionMode(), m_texts);
    ApplyItemFlags();
    return hasGroups;
}

bool TFlow_GroupTree::Refill()
{
    return Fill(m_section);
}

void TFlow_GroupTree::ApplyItemFlags()
{
    // Changing flags alters the model and could lead back here; the flag ends such a nested call,
    // and its rollback clears it on every way out.
    if (!m_tree || m_applyingFlags)
        return;
    const QScopedValueRollback<bool> applying(m_applyingFlags, true);
    const bool rename = m_policy->CanRenameGroups();
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *groupNode = m_tree->topLevelItem(g);
        Qt::ItemFlags flags = groupNode->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        // Only a node that really stands for a group can be renamed, not a plain text node on the
        // top level.
        groupNode->setFlags(rename && NodeObject<TQOR_Group>(groupNode) ? flags | Qt::ItemIsEditable
                                                                        : flags & ~Qt::ItemIsEditable);
        for (int m = 0; m < groupNode->childCount(); ++m) {
            QTreeWidgetItem *member = groupNode->child(m);
            member->setFlags((member->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled) & ~Qt::ItemIsEditable);
        }
    }
}

QTreeWidgetItem *TFlow_GroupTree::FindGroupNode(const TQOR_Group *group) const
{
    if (!m_tree || !group)
        return nullptr;
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *node = m_tree->topLevelItem(g);
        if (NodeObject<TQOR_Group>(node) == group)
            return node;
    }
    return nullptr;
}

QTreeWidgetItem *TFlow_GroupTree::FindMemberNode(const TQOR_Group *group, const TQOR_UserAdds *driver) const
{
    // Searched below one group and not in the whole tree, since a driver who moved up stands in
    // two finals.
    QTreeWidgetItem *groupNode = FindGroupNode(group);
    for (int m = 0; groupNode && driver && m < groupNode->childCount(); ++m) {
        if (NodeObject<TQOR_UserAdds>(groupNode->child(m)) == driver)
            return groupNode->child(m);
    }
    return nullptr;
}

QTreeWidgetItem *TFlow_GroupTree::SelectedGroupNode() const
{
    QTreeWidgetItem *node = m_tree ? m_tree->currentItem() : nullptr;
    return node && !node->parent() && NodeObject<TQOR_Group>(node) ? node : nullptr;
}

TQOR_Group *TFlow_GroupTree::GroupToRemove() const
{
    // With no group node current, the last clicked target counts, but not while a driver is the
    // chosen one: then the user means the driver and not the group.
    TQOR_Group *group = NodeObject<TQOR_Group>(SelectedGroupNode());
    if (!group && !m_drag.Participant)
        group = m_drag.TargetGroup;
    return group;
}

TQOR_Group *TFlow_GroupTree::SelectedGroup() const
{
    QTreeWidgetItem *node = m_tree ? m_tree->currentItem() : nullptr;
    if (!node)
        return nullptr;
    // A member node answers with the group above it, where SelectedGroupNode would give null.
    if (TQOR_Group *group = NodeObject<TQOR_Group>(node))
        return group;
    return NodeObject<TQOR_Group>(node->parent());
}

void TFlow_GroupTree::SyncGroupNode(const TQOR_Group *group)
{
    QTreeWidgetItem *groupNode = FindGroupNode(group);
    if (!groupNode)
        return;
    // First the count, then each place by address. The nodes are rebuilt only if they differ from
    // the model, which spares selection and scroll position in the usual case.
    bool same = groupNode->childCount() == group->GetParticipantCount();
    for (int m = 0; same && m < groupNode->childCount(); ++m)
        same = NodeObject<TQOR_UserAdds>(groupNode->child(m)) == group->GetParticipant(m);
    if (!same) {
        // The child nodes are about to be deleted, so drag pointers to them must go: the source is
        // cleared and the target falls back to the group node.
        for (QTreeWidgetItem *node : {m_drag.SourceNode, m_drag.TargetNode}) {
            if (node && node->parent() == groupNode) {
                if (m_drag.SourceNode == node)
                    m_drag.SourceNode = nullptr;
                if (m_drag.TargetNode == node)
                    m_drag.TargetNode = groupNode;
            }
        }
        // takeChildren hands the nodes over to the caller, who has to delete them.
        qDeleteAll(groupNode->takeChildren());
        for (int m = 0; m < group->GetParticipantCount(); ++m)
            AddParticipantNode(groupNode, group->GetParticipant(m), m + 1, CaptionMode(), m_texts);
        ApplyItemFlags();
    }
    RenumberParticipantNodes(groupNode, CaptionMode(), m_texts);
}

void TFlow_GroupTree::MarkGroupNode(QTreeWidgetItem *groupNode)
{
    if (!m_tree)
        return;
    // Every group is reset before one is marked, so at most one carries the mark; null just takes
    // it away.
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g)
        SetTreeNodeImage(m_tree->topLevelItem(g), kImageGroup);
    if (groupNode)
        SetTreeNodeImage(groupNode, kImageMarkedGroup);
}

void TFlow_GroupTree::UpdateRemoveGroup()
{
    if (!m_hooks.RemoveGroupEnabled)
        return;
    QTreeWidgetItem *groupNode = SelectedGroupNode();
    // A current member node switches the button off too, because SelectedGroupNode gives null for
    // it.
    m_hooks.RemoveGroupEnabled(groupNode && m_policy->CanRemoveGroup(NodeObject<TQOR_Group>(groupNode)));
}

void TFlow_GroupTree::AfterMembersChanged()
{
    UpdateRemoveGroup();
    if (m_hooks.MembersChanged)
        m_hooks.MembersChanged();
}

// ---- Selection and mouse ----

void TFlow_GroupTree::TreeClick(QTreeWidgetItem *node)
{
    // Off first; only a group the policy would let go switches it on again below.
    if (m_hooks.RemoveGroupEnabled)
        m_hooks.RemoveGroupEnabled(false);
    // The drag record keeps its last target here. ForgetTarget, which also passes null, clears it
    // itself afterwards.
    if (!node || !HasObject(node))
        return;
    m_drag.TargetNode = node;
    if (TQOR_Group *group = NodeObject<TQOR_Group>(node)) {
        // Source and target both become the clicked group: it is where InsertSelectedParticipant
        // puts a candidate, without any drag.
        m_drag.SourceGroup = group;
        m_drag.TargetGroup = group;
        m_drag.Participant = nullptr;
        MarkGroupNode(node);
        if (m_hooks.RemoveGroupEnabled)
            m_hooks.RemoveGroupEnabled(m_policy->CanRemoveGroup(group));
    } else if (TQOR_UserAdds *member = NodeObject<TQOR_UserAdds>(node)) {
        TQOR_Group *group = NodeObject<TQOR_Group>(node->parent());
        m_drag.SourceGroup = group;
        m_drag.TargetGroup = group;
        m_drag.Participant = member;
        MarkGroupNode(node->parent());
    }
}

void TFlow_GroupTree::ForgetTarget()
{
    TreeClick(nullptr);
    // A drag keeps the target its hovering chose.
    if (m_dragging)
        return;
    // Without a target node and group InsertSelectedParticipant refuses, so nothing goes into a
    // group that is no longer highlighted.
    m_drag.TargetNode = nullptr;
    m_drag.TargetGroup = nullptr;
    MarkGroupNode(nullptr);
}

void TFlow_GroupTree::TreeMouseDown(QTreeWidgetItem *node, Qt::MouseButton button, const QPoint &globalPos)
{
    // The right button takes the node for its menu; the left one leaves the
    // highlight as the press made it, and a node a Ctrl+click took out of
    // it is no choice.
    if (m_tree && node && button == Qt::RightButton)
        m_tree->setCurrentItem(node);
    if (m_tree && node && !node->isSelected())
        node = nullptr;
    // Remembered for TreeDragOverAt, which uses it as the height of the strips at the upper and
    // lower edge.
    if (m_tree && node)
        m_rowHeight = m_tree->visualItemRect(node).height();
    TreeClick(node);
    if (button == Qt::RightButton && node && TreeNodeLevel(node) == 1 && m_tools)
        m_tools->popup(globalPos);
}

void TFlow_GroupTree::TreeDblClick(QTreeWidgetItem *node)
{
    if (node && TreeNodeLevel(node) == 1)
        EditFrequency(node);
}

void TFlow_GroupTree::TreeEdited(QTreeWidgetItem *node, const QString &text)
{
    TQOR_Group *group = NodeObject<TQOR_Group>(node);
    if (!group || node->parent() || !m_policy->CanRenameGroups())
        return;
    // Typing "  Juniors " stores "Juniors", and the node text is then corrected to match.
    const QString name = text.trimmed();
    const QString before = group->GetName();
    QString why;
    if (!RunWhole([&] { return m_policy->RenameGroup(*group, name, why); }, why)) {
        // RunWhole has rolled the row back, but the policy had already set the name in memory, so
        // it is put back by hand. No snapshot is needed for one name.
        group->SetName(before);
        node->setText(0, group->GetDisplayName(m_texts));
        ShowReason(why);
        return;
    }
    // An unnamed group shows its display name, so the node does not stay blank.
    if (name.isEmpty())
        node->setText(0, group->GetDisplayName(m_texts));
    else if (node->text(0) != name)
        node->setText(0, name);
    if (m_hooks.Broadcast)
        m_hooks.Broadcast(2, group->GetKey());
}

// ---- Dragging ----

void TFlow_GroupTree::StartTreeDrag(QTreeWidgetItem *node)
{
    // Everything about the source is set anew, as a click or an earlier drag leaves values behind.
    // A null Participant marks the drag as one of a whole group, which DropOnTree relies on.
    m_drag.SourceKind = TDragDropData::skTree;
    m_drag.MoveUp = false;
    m_drag.Refused = false;
    m_drag.SourceNode = nullptr;
    m_drag.Participant = nullptr;
    m_drag.SourceGroup = nullptr;
    m_dragging = true;
    if (TQOR_Group *group = NodeObject<TQOR_Group>(node)) {
        m_drag.SourceGroup = group;
    } else if (TQOR_UserAdds *member = NodeObject<TQOR_UserAdds>(node)) {
        m_drag.SourceGroup = NodeObject<TQOR_Group>(node->parent());
        m_drag.Participant = member;
        m_drag.SourceNode = node;
    }
}

void TFlow_GroupTree::StartGridDrag(TQOR_UserAdds *candidate)
{
    m_drag.SourceKind = TDragDropData::skGrid;
    m_drag.MoveUp = false;
    m_drag.Refused = false;
    // A candidate comes from no node and no group, and the checks for taking a driver out of a
    // group refuse it for that reason.
    m_drag.SourceNode = nullptr;
    m_drag.SourceGroup = nullptr;
    m_drag.Participant = candidate;
    m_dragging = true;
}

QMimeData *TFlow_GroupTree::MakeDragData() const
{
    TGroupTreeDragKeys keys;
    keys.SourceKind = m_drag.SourceKind;
    // Key 0 stands for a missing driver or group; MatchesDrag builds its side in the same way, so
    // both agree.
    keys.ParticipantKey = m_drag.Participant ? m_drag.Participant->GetKey() : 0;
    keys.SourceGroupKey = m_drag.SourceGroup ? m_drag.SourceGroup->GetKey() : 0;
    keys.TreeId = m_id;
    auto *data = new QMimeData;
    data->setData(GroupTreeMimeType(), keys.Encode());
    return data;
}

bool TFlow_GroupTree::MatchesDrag(const QMimeData *data) const
{
    TGroupTreeDragKeys keys;
    if (!data || !data->hasFormat(GroupTreeMimeType())
        || !TGroupTreeDragKeys::Decode(data->data(GroupTreeMimeType()), keys))
        return false;
    // The data must name this tree and the drag still recorded here, because the drop works with
    // the pointers in m_drag and not with the keys. Data of another tree, or of a drag whose
    // record has changed since, is refused.
    return keys.TreeId == m_id && m_drag.SourceKind != TDragDropData::skNone && keys.SourceKind == m_drag.SourceKind
           && keys.ParticipantKey == (m_drag.Participant ? m_drag.Participant->GetKey() : 0)
           && keys.SourceGroupKey == (m_drag.SourceGroup ? m_drag.SourceGroup->GetKey() : 0);
}

bool TFlow_GroupTree::TreeDragOver(QTreeWidgetItem *node)
{
    // Counts as refused until a rule below accepts, so the early return needs no care of its own.
    m_drag.Refused = true;
    if (!node || !HasObject(node) || !m_policy->EditsGroups(m_section))
        return false;
    bool accepted = false;
    QTreeWidgetItem *marked = nullptr;
    const bool fromGrid = m_drag.SourceKind == TDragDropData::skGrid;
    const bool fromTree = m_drag.SourceKind == TDragDropData::skTree;
    const int level = TreeNodeLevel(node);
    if (level == 1) {
        TQOR_Group *group = NodeObject<TQOR_Group>(node->parent());
        // A drop on a member puts the driver in front of that member; a drop on the group node
        // puts a moved driver at the end. A group can be dropped on a group node only.
        m_drag.DropKind = TDragDropData::dkParticipantNode;
        m_drag.TargetNode = node;
        // Set before the policy is asked, because CanMoveDriver and CanMoveGroup read the target
        // from the drag record.
        m_drag.TargetGroup = group;
        marked = node->parent();
        if (fromGrid)
            accepted = m_drag.Participant && m_policy->CanTakeNewDriver(group);
        else if (fromTree)
            accepted = node != m_drag.SourceNode && m_drag.Participant && m_policy->CanMoveDriver(m_drag);
    } else if (level == 0) {
        TQOR_Group *group = NodeObject<TQOR_Group>(node);
        m_drag.DropKind = TDragDropData::dkGroupNode;
        m_drag.TargetNode = node;
        m_drag.TargetGroup = group;
        marked = node;
        if (fromGrid)
            accepted = m_drag.Participant && m_policy->CanTakeNewDriver(group);
        else if (fromTree && m_drag.Participant)
            accepted = m_policy->CanMoveDriver(m_drag);
        else if (fromTree)
            accepted = m_policy->CanReorderGroups() && m_policy->CanMoveGroup(m_drag);
    }
    // The mark stays on the group accepted last, while Refused tells that the present place is
    // none.
    if (!accepted)
        return false;
    m_drag.Refused = false;
    MarkGroupNode(marked);
    return true;
}

bool TFlow_GroupTree::TreeDragOverAt(const QPoint &viewportPos)
{
    if (!m_tree)
        return false;
    QTreeWidgetItem *under = m_tree->itemAt(viewportPos);
    QTreeWidgetItem *current = m_tree->currentItem() ? m_tree->currentItem() : under;
    QTreeWidgetItem *select = under;
    // With rows of 20 and a viewport of 300, a y of 10 selects the row above the current one and a
    // y of 290 the row below, which scrolls long trees. In between, the node under the pointer is
    // selected. A row height of 0, before any click, turns the strips off.
    if (m_rowHeight > 0 && current && viewportPos.y() < m_rowHeight)
        select = m_tree->itemAbove(current);
    else if (m_rowHeight > 0 && current && viewportPos.y() > m_tree->viewport()->height() - m_rowHeight)
        select = m_tree->itemBelow(current);
    if (select && select != m_tree->currentItem()) {
        m_tree->setCurrentItem(select);
        m_tree->scrollToItem(select);
    }
    // Looked up again, because scrollToItem may have brought another node under the pointer.
    return TreeDragOver(m_tree->itemAt(viewportPos));
}

bool TFlow_GroupTree::GridDragOver() const
{
    // Only a driver dragged out of a group can be given back to the grid; a candidate or a whole
    // group cannot.
    return m_drag.SourceKind == TDragDropData::skTree && m_drag.Participant && m_drag.SourceGroup
           && m_policy->CanTakeOut(m_drag.SourceGroup);
}

bool TFlow_GroupTree::RunWhole(const std::function<bool()> &step, QString &why)
{
    try {
        // A policy without an engine works in memory alone, so the step runs without a
        // transaction; exceptions are caught all the same.
        TNexus_ServerEngine *engine = m_policy->Engine();
        if (!engine)
            return step();
        TSqliteTransaction transaction(engine->GetDatabase());
        // Leaving without the commit ends the transaction uncommitted, so the rows written by
        // earlier parts of the step are gone again.
        if (!step())
            return false;
        transaction.Commit();
        return true;
    } catch (const std::exception &error) {
        // A reason given by the step itself tells the user more than the text of the exception and
        // is kept.
        if (why.isEmpty())
            why = QString::fromUtf8(error.what());
        return false;
    }
}

void TFlow_GroupTree::ShowReason(const QString &why) const
{
    QString text = m_texts.GetText(TextId(27460));
    // The special reason goes on a line above the general text. The dialog's hook, when set,
    // replaces the system message.
    if (!why.isEmpty())
        text = why + QStringLiteral("\n") + text;
    if (m_hooks.ShowFailure)
        m_hooks.ShowFailure(text);
    else if (m_context.SystemMessages)
        m_context.SystemMessages->PostText(smError, RaceManagerTitle(), text);
}

void TFlow_GroupTree::Fail(TGroupSnapshot &snapshot, const QString &why)
{
    // In this order: the tree is filled from the groups, so they must be right first. Call it
    // after RunWhole has returned, when the rows are rolled back and objects and database agree
    // again.
    snapshot.Restore();
    Refill();
    ShowReason(why);
    AfterMembersChanged();
}

bool TFlow_GroupTree::DropOnTree()
{
    m_dragging = false;
    TQOR_UserAdds *driver = m_drag.Participant;
    TQOR_Group *source = m_drag.SourceGroup;
    TQOR_Group *target = m_drag.TargetGroup;
    const bool fromTree = m_drag.SourceKind == TDragDropData::skTree;
    const bool fromGrid = m_drag.SourceKind == TDragDropData::skGrid;
    if (!driver) {
        if (fromTree && source && target && m_policy->CanReorderGroups()) {
            // A group dropped on itself changes nothing and is no error, so no message appears.
            if (source == target)
                return false;
            TQOR_Section *section = source->GetSection();
            TRace_GroupManager *groups = section ? section->GetGroupManager(m_policy->RaceType()) : nullptr;
            TGroupSnapshot snapshot;
            // The whole order is taken and not just the two groups, since moving one shifts those
            // in between.
            snapshot.TakeOrder(groups ? &groups->Groups() : nullptr);
            QString why;
            if (!RunWhole([&] { return m_policy->MoveGroup(*source, *target, why); }, why)) {
                Fail(snapshot, why);
                return false;
            }
            Refill();
            // Refill has replaced the nodes, so the dragged group is looked up again to stay
            // selected.
            if (QTreeWidgetItem *node = FindGroupNode(source))
                m_tree->setCurrentItem(node);
            AfterMembersChanged();
            return true;
        }
        if (m_context.SystemMessages)
            m_context.SystemMessages->PostTextId(smError, RaceManagerTitle(), TextId(21003));
        return false;
    }
    // A driver dragged from the tree must come with his group; a candidate from the grid has none.
    if (!target || (!fromGrid && !fromTree) || (fromTree && !source))
        return false;
    QTreeWidgetItem *groupNode = FindGroupNode(target);
    QTreeWidgetItem *targetMember = m_drag.DropKind == TDragDropData::dkParticipantNode && m_drag.TargetNode
                                            && m_drag.TargetNode->parent() == groupNode && groupNode
                                        ? m_drag.TargetNode
                                        : nullptr;
    // Used to find the place by the driver and not by the node's row: the position in the model is
    // what counts.
    const TQOR_UserAdds *targetDriver = NodeObject<TQOR_UserAdds>(targetMember);
    // A member node: at its start position - 1, in front of it.
    int index = targetDriver ? IndexInGroup(*target, targetDriver) : -1;
    // Without a place in the group the drop is treated as one on the group node, at the end.
    if (index < 0)
        targetMember = nullptr;
    // Dropped on his own node the driver is already where he should be. This also ensures that
    // targetMember is not the node deleted further down.
    if (targetDriver == driver)
        return false;

    TGroupSnapshot snapshot;
    // Both groups come before TakeDriver, which remembers keys for the groups taken so far. Inside
    // one group the second call adds nothing.
    snapshot.Take(target);
    snapshot.Take(source);
    snapshot.TakeDriver(driver);
    QString why;
    bool done = false;
    const bool sameGroup = fromTree && source == target;
    // A move-up out of a final that has been raced leaves the driver there as well. Within one
    // group the flag has no meaning.
    const bool copy = fromTree && !sameGroup && m_drag.MoveUp;
    if (fromGrid) {
        done = RunWhole([&] { return m_policy->AddDriver(*target, index, *driver, true, why); }, why);
    } else if (sameGroup) {
        const int from = IndexInGroup(*target, driver);
        // The count as target means behind the last one; MoveWithinGroupOrder handles that value
        // separately.
        const int to = index >= 0 ? index : target->GetParticipantCount();
        done = RunWhole([&] { return m_policy->MoveWithinGroup(*target, from, to, why); }, why);
    } else {
        const int at = index >= 0 ? index : target->GetParticipantCount();
        done = RunWhole([&] { return m_policy->MoveDriver(*source, *target, at, *driver, copy, why); }, why);
    }
    if (!done) {
        Fail(snapshot, why);
        return false;
    }
    const int mode = CaptionMode();
    // For a copy the old node stays, because the driver keeps his seat in the source final.
    if (fromTree && !copy && m_drag.SourceNode) {
        // The node is deleted next, so the target must not go on pointing to it.
        if (m_drag.TargetNode == m_drag.SourceNode)
            m_drag.TargetNode = groupNode;
        DeleteParticipantNode(m_drag.SourceNode, mode, m_texts);
        m_drag.SourceNode = nullptr;
    }
    if (targetMember)
        InsertPlaceholderNode(targetMember, driver, mode, m_texts);
    else
        AddParticipantNode(groupNode, driver, target->GetParticipantCount(), mode, m_texts);
    // The nodes placed above are a quick update; this compares them with the model and rebuilds
    // them where the order came out differently.
    SyncGroupNode(target);
    if (source && source != target)
        SyncGroupNode(source);
    ApplyItemFlags();
    MarkGroupNode(groupNode);
    AfterMembersChanged();
    return true;
}

bool TFlow_GroupTree::DropOnGrid()
{
    m_dragging = false;
    TQOR_UserAdds *driver = m_drag.Participant;
    TQOR_Group *source = m_drag.SourceGroup;
    bool done = false;
    // Asked again at the drop, as the state may have changed since the hover, and a driver no
    // longer in the group cannot be taken out.
    if (m_drag.SourceKind == TDragDropData::skTree && driver && source && m_policy->CanTakeOut(source)
        && source->ContainsParticipant(driver)) {
        TGroupSnapshot snapshot;
        snapshot.Take(source);
        snapshot.TakeDriver(driver);
        QString why;
        done = RunWhole([&] { return m_policy->TakeOutDriver(*source, *driver, why); }, why);
        if (!done) {
            Fail(snapshot, why);
        } else {
            if (m_drag.SourceNode)
                DeleteParticipantNode(m_drag.SourceNode, CaptionMode(), m_texts);
            m_drag.SourceNode = nullptr;
            SyncGroupNode(source);
            AfterMembersChanged();
        }
    }
    // The nodes may be gone after the change or after Refill in Fail, so no pointer to them is
    // kept.
    m_drag.TargetNode = nullptr;
    m_drag.SourceNode = nullptr;
    return done;
}

void TFlow_GroupTree::CancelDrag()
{
    m_dragging = false;
    // Hovering moved the tree's selection: a drag from the tree gives it
    // back to the node it started from.
    if (m_tree && m_drag.SourceKind == TDragDropData::skTree) {
        // A dragged group has no source node in the record, so its node is looked up by the group.
        if (QTreeWidgetItem *start = m_drag.SourceNode ? m_drag.SourceNode : FindGroupNode(m_drag.SourceGroup))
            m_tree->setCurrentItem(start);
    }
    QTreeWidgetItem *current = m_tree ? m_tree->currentItem() : nullptr;
    // The mark belongs on a group node: for a member it goes to the parent, and null removes it.
    MarkGroupNode(current && current->parent() ? current->parent() : current);
    UpdateRemoveGroup();
}

// ---- The candidate grid ----

void TFlow_GroupTree::AttachCandidateGrid(QAbstractItemView *grid,
                                          std::function<TQOR_UserAdds *(const QModelIndex &)> candidateAt)
{
    // The earlier grid is released first, so a second call does not leave it filtered. Passing
    // null detaches without attaching anything.
    if (m_grid) {
        m_grid->removeEventFilter(m_gridFilter.get());
        m_grid->viewport()->removeEventFilter(m_gridFilter.get());
    }
    m_grid = grid;
    m_candidateAt = std::move(candidateAt);
    if (!grid)
        return;
    if (!m_gridFilter)
        m_gridFilter = std::make_unique<TGridFilter>(*this);
    // Both need the filter: keys reach the grid, mouse and drag events its viewport.
    grid->installEventFilter(m_gridFilter.get());
    grid->viewport()->installEventFilter(m_gridFilter.get());
    grid->viewport()->setAcceptDrops(true);
    grid->setAcceptDrops(true);
}

bool TFlow_GroupTree::GridDragOver(const QMimeData *data) const
{
    return MatchesDrag(data) && GridDragOver();
}

bool TFlow_GroupTree::GridDragDrop(const QMimeData *data)
{
    // Tested here as well, so that a caller who skipped the hover test cannot take out a driver
    // with data that does not match.
    if (!GridDragOver(data))
        return false;
    return DropOnGrid();
}

void TFlow_GroupTree::RunGridDrag(TQOR_UserAdds *candidate)
{
    if (!m_grid)
        return;
    // Before MakeDragData, which reads the keys from the drag record just set.
    StartGridDrag(candidate);
    // exec runs an event loop of its own, in which the drag object may be deleted; the QPointer
    // then turns null and the cleanup below is skipped.
    QPointer<QDrag> drag = new QDrag(m_grid.data());
    drag->setMimeData(MakeDragData());
    // By the time exec returns, a drop has already been handled. An ignored drag changed nothing,
    // so only marks and buttons are set right.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction)
        CancelDrag();
    if (drag)
        drag->deleteLater();
    m_dragging = false;
}

void TFlow_GroupTree::ParticipantFocusChanged(TQOR_UserAdds *candidate)
{
    m_focusedCandidate = candidate;
    // Makes the candidate the chosen driver, which also keeps GroupToRemove from falling back to
    // the last clicked group.
    m_drag.Participant = candidate;
}

bool TFlow_GroupTree::InsertSelectedParticipant()
{
    TQOR_UserAdds *candidate = m_focusedCandidate;
    // The candidate highlighted alone in the grid; the current row may be
    // one the user took out.
    if (m_grid && m_candidateAt)
        candidate = m_candidateAt(HighlightedRows::SingleOf(m_grid));
    ParticipantFocusChanged(candidate);
    TQOR_Group *target = m_drag.TargetGroup;
    QTreeWidgetItem *groupNode = FindGroupNode(target);
    // Needs a highlighted target whose node still exists. A driver already in the group is passed
    // over in silence.
    if (!target || !m_drag.TargetNode || !candidate || !groupNode || target->ContainsParticipant(candidate))
        return false;
    int refusal = 0;
    if (!m_policy->CanInsert(target, refusal)) {
        if (refusal && m_context.SystemMessages)
            m_context.SystemMessages->PostTimedTextId(smWarning, RaceManagerTitle(), refusal, 5000);
        return false;
    }
    TGroupSnapshot snapshot;
    snapshot.Take(target);
    snapshot.TakeDriver(candidate);
    QString why;
    const int end = target->GetParticipantCount();
    // False for fromDrop: the policies then do not take over data and results of the group's
    // heats.
    if (!RunWhole([&] { return m_policy->AddDriver(*target, end, *candidate, false, why); }, why)) {
        Fail(snapshot, why);
        return false;
    }
    // Read after the driver joined: with 7 members before, he is seated at index 7 and shown as
    // number 8.
    AddParticipantNode(groupNode, candidate, target->GetParticipantCount(), CaptionMode(), m_texts);
    SyncGroupNode(target);
    ApplyItemFlags();
    AfterMembersChanged();
    return true;
}

// ---- Frequencies, transponders, conflicts ----

bool TFlow_GroupTree::EditFrequency(QTreeWidgetItem *node)
{
    TQOR_UserAdds *driver = NodeObject<TQOR_UserAdds>(node);
    // May stay null if the parent node holds no group; the driver alone decides whether the dialog
    // opens.
    TQOR_Group *group = node ? NodeObject<TQOR_Group>(node->parent()) : nullptr;
    if (!driver)
        return false;
    TFlow_FrequencySettings dialog(m_env, m_tree ? m_tree->window() : nullptr, m_context.ChannelManager,
                                   m_context.RaceManager);
    if (!dialog.Execute(group, driver))
        return false;
    // The tree may have been filled again while the dialog was open.
    if (QTreeWidgetItem *member = FindMemberNode(group, driver)) {
        // The place among the siblings plus one, so the first member is number 1.
        const int number = member->parent()->indexOfChild(member) + 1;
        SetParticipantNodeText(member, driver, number, CaptionMode(), m_texts);
    }
    // The marks belong to the frequencies before the change, so they are cleared before the hook
    // tells the dialog that conflicts may have changed.
    MarkConflict(nullptr);
    if (m_hooks.ConflictsChanged)
        m_hooks.ConflictsChanged();
    return true;
}

bool TFlow_GroupTree::EditTransponder(QTreeWidgetItem *node)
{
    TQOR_UserAdds *driver = NodeObject<TQOR_UserAdds>(node);
    // Group nodes hold no driver and end here.
    if (!driver)
        return false;
    TFlow_TXSettings dialog(m_env, m_tree ? m_tree->window() : nullptr);
    return dialog.Execute(driver, false);
}

void TFlow_GroupTree::MarkConflict(const TQOR_ErrorMsg *conflict)
{
    if (!m_tree)
        return;
    // All marks are cleared first, so at most the drivers of one conflict stay highlighted; null
    // does just the clearing.
    for (int g = 0; g < m_tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *groupNode = m_tree->topLevelItem(g);
        for (int m = 0; m < groupNode->childCount(); ++m)
            SetTreeNodeImage(groupNode->child(m), kImageMember);
    }
    if (!conflict)
        return;
    const uint8_t kind = conflict->GetKind();
    // The kind decides how many drivers are marked: a missing or locked frequency concerns one, a
    // clash between two drivers concerns both. Other kinds mark nobody.
    const bool oneDriver = kind == ConflictKind::kNoFrequency || kind == ConflictKind::kLockedFrequency;
    const bool twoDrivers = kind == ConflictKind::kImageFrequency || kind == ConflictKind::kSameFrequency
                            || kind == ConflictKind::kFrequencyDistance || kind == ConflictKind::kSameMechanic
                            || kind == ConflictKind::kMutualMechanics;
    if (!oneDriver && !twoDrivers)
        return;
    QTreeWidgetItem *groupNode = FindGroupNode(conflict->GetGroup());
    if (!groupNode)
        return;
    int first = -1;
    for (int m = 0; m < groupNode->childCount(); ++m) {
        if (NodeObject<TQOR_UserAdds>(groupNode->child(m)) == conflict->GetFirst()) {
            first = m;
            break;
        }
    }
    // The driver may have left the group since the conflict was found; there is then nothing to
    // mark.
    if (first < 0)
        return;
    SetTreeNodeImage(groupNode->child(first), kImageConflictMember);
    m_tree->scrollToItem(groupNode->child(first));
    if (oneDriver)
        return;
    for (int m = first + 1; m < groupNode->childCount(); ++m) {
        if (NodeObject<TQOR_UserAdds>(groupNode->child(m)) == conflict->GetSecond()) {
            SetTreeNodeImage(groupNode->child(m), kImageConflictMember);
            break;
        }
    }
}

// ---- For the view ----

void TFlow_GroupTree::ViewDragEnter(QDragEnterEvent *event)
{
    // On entering only the origin is tested. Whether a place takes the drop is decided at every
    // move.
    if (MatchesDrag(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFlow_GroupTree::ViewDragMove(QDragMoveEvent *event)
{
    // The origin is tested first, so a foreign drag does not move the selection, which
    // TreeDragOverAt changes while hovering.
    if (MatchesDrag(event->mimeData()) && TreeDragOverAt(event->position().toPoint())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TFlow_GroupTree::ViewDrop(QDropEvent *event)
{
    // Asked again at the drop position, which need not be that of the last move. The call also
    // writes the target into m_drag, where DropOnTree reads it.
    if (!MatchesDrag(event->mimeData()) || !TreeDragOverAt(event->position().toPoint())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    DropOnTree();
}

void TFlow_GroupTree::ViewStartDrag()
{
    QTreeWidgetItem *node = m_tree ? m_tree->currentItem() : nullptr;
    if (!node || !HasObject(node))
        return;
    // Fills the drag record before MakeDragData turns it into keys; the other way round the data
    // would describe the previous drag.
    StartTreeDrag(node);
    // Watched by a QPointer for the same reason as in RunGridDrag: the object may be gone when
    // exec returns.
    QPointer<QDrag> drag = new QDrag(m_tree.data());
    drag->setMimeData(MakeDragData());
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction)
        CancelDrag();
    if (drag)
        drag->deleteLater();
    // Also cleared for a drag that ended as a move somewhere other than in DropOnTree, so that
    // ForgetTarget works again.
    m_dragging = false;
}
