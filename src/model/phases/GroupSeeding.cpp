// Seeding the groups of a phase: building them by the arrangement mode,
// adding, removing and clearing groups, storing them with their link-ups
// and pilot rows, and the questions about the phase's sizes and heats.

#include "model/phases/GroupManager.h"

#include "common/NeighbourSort.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Championship.h"
#include "model/Event.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/phases/PilotRecords.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"

#include <QDate>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// A registration missing from a ranking stands behind everyone in it.
constexpr uint32_t kNotRanked = 1000;
// The most blocks block seeding walks.
constexpr int kMaxBlocks = 10;

// Thrown when a step that reports failure by its result fails, so that the
// operation around it is rolled back.
class TSeedingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exception carries a failed step out of nested loops to RunAtomically, which catches it and
// restores the phase. Code calling this must therefore run inside RunAtomically, or the exception
// goes on to the caller.
void Require(bool done, const char *what)
{
    if (!done)
        throw TSeedingError(what);
}

// Orders the registrations by the key each one gives, smaller first; equal
// keys keep their order.
template <class Key>
bool SortByKey(std::vector<TQOR_UserAdds *> &order, Key key)
{
    // The comparison is strict, which is what keeps equal keys in place. The key is worked out
    // anew for each comparison, so it must not change during the sort.
    return NeighbourSwapSort(order, [&key](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
        return key(*later) < key(*earlier);
    });
}

// The 1-based position of the registration in the list; `absent` when it
// is not listed.
uint32_t PositionIn(const TQOR_UserAddsList &list, const TQOR_UserAdds &registration, uint32_t absent)
{
    const int index = list.IndexOf(&registration);
    return index >= 0 ? uint32_t(index + 1) : absent;
}

uint32_t EventKey()
{
    // Without a loaded event the key is 0, and the statements using it are bound to event 0.
    const TQOR_Event *event = RaceServices().GetLoadedEvent();
    return event ? event->GetKey() : 0;
}

// The link-ups and the row of a stored group.
void DeleteGroupRows(TNexus_ServerEngine &engine, uint32_t sectionKey, uint32_t groupKey)
{
    // Pilot rows are not touched here: the callers unlink those themselves, and run this inside
    // their transaction so that both deletions stand or fall together.
    TQueryGuard query(engine);
    query->SetSQL(QStringLiteral("DELETE FROM \"linkup\" WHERE \"event_id\" = ?1 AND \"section_id\" = ?2"
                                 " AND \"group_id\" = ?3"));
    query->Params().BindInt(1, EventKey()).BindInt(2, sectionKey).BindInt(3, groupKey);
    query->ExecSQL();
    query->SetSQL(QStringLiteral("DELETE FROM \"groups\" WHERE \"key\" = ?1"));
    query->Params().BindInt(1, groupKey);
    query->ExecSQL();
}

// How many groups c drivers fill at d drivers a group: whole groups, and
// one more for a rest of at least half a group.
int GroupsFor(int c, int d)
{
    // With 10 drivers a group, 25 drivers give 3 groups because the rest of 5 is exactly half, 24
    // give 2, and 4 give none. A group size of zero or less gives 0 instead of a division by zero.
    return d > 0 ? c / d + (2 * (c % d) >= d ? 1 : 0) : 0;
}

uint32_t BlockSize(const TQOR_H_Scheme &scheme, int block)
{
    // Blocks beyond the fifth take the size of the fifth.
    return scheme.GetBlockSize(std::min(block, 5));
}

} // namespace

// ---- Atomic operations --------------------------------------------------------------

bool TRace_GroupManager::RunAtomically(const std::function<bool()> &work)
{
    // The state in memory is saved before the work starts, since a database rollback does not
    // bring back groups, seats or numbers. The work reports failure by returning false or by
    // throwing, and both end the same way.
    const TSavedPhase saved = SavePhase();
    ++m_atomicDepth;
    bool done = false;
    try {
        // The transaction lives inside the try block, so it has ended before the phase in memory
        // is restored. Without the commit the changes in the database are not kept.
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        done = work();
        if (done)
            transaction.Commit();
    } catch (const std::exception &) {
        done = false;
    }
    // The depth must drop before the steps below, because both RestorePhase and the clearing of
    // m_retired test for zero. Inside an outer operation the retired groups are kept, as its saved
    // state still points to them.
    --m_atomicDepth;
    if (!done)
        RestorePhase(saved);
    else if (m_atomicDepth == 0)
        m_retired.clear();
    return done;
}

TRace_GroupManager::TSavedPhase TRace_GroupManager::SavePhase() const
{
    // The snapshot holds plain pointers to groups and registrations. Groups removed during the
    // operation have to go through RetireGroupAt, which keeps them alive for a restore.
    TSavedPhase saved;
    saved.built = m_built;
    saved.currentGroup = m_currentGroup;
    saved.arrangedGroups = m_arrangement->GetGroupCount();
    std::vector<TQOR_UserAdds *> registrations;
    for (int i = 0; i < m_groups.Count(); ++i) {
        TQOR_Group *group = m_groups[i];
        TSavedGroup entry{group, group->GetKey(), group->GetNumber(), group->GetGroupId(), {}};
        for (int j = 0; j < group->GetParticipantCount(); ++j)
            entry.members.push_back(group->GetParticipant(j));
        // The members are copied into the registration list before the entry is moved away on the
        // next step, which would leave its member list without them.
        registrations.insert(registrations.end(), entry.members.begin(), entry.members.end());
        saved.groups.push_back(std::move(entry));
    }
    // Participants are saved as well as seated drivers, because seeding can give a number or
    // position to someone who had no seat. A driver found in both places is saved twice with the
    // same values, which does no harm on restoring.
    if (m_participants) {
        for (int i = 0; i < m_participants->GetCount(); ++i)
            registrations.push_back(m_participants->GetParticipant(i));
    }
    for (TQOR_UserAdds *registration : registrations) {
        saved.registrations.push_back({registration, registration->GetGroupPosition(m_raceType),
                                       registration->GetPilotKey(m_raceType), registration->GetPilotNr()});
    }
    return saved;
}

void TRace_GroupManager::RestorePhase(const TSavedPhase &saved)
{
    // Every group of the list now goes to the retired ones; the saved ones
    // come back in their order, the others are freed.
    while (m_groups.Count() > 0)
        RetireGroupAt(m_groups.Count() - 1);
    // Groups are matched by address. One added during the operation has no entry here and stays
    // behind among the retired; a saved group that is not found there is skipped.
    for (const TSavedGroup &entry : saved.groups) {
        const auto found = std::find_if(m_retired.begin(), m_retired.end(),
                                        [&entry](const auto &group) { return group.get() == entry.group; });
        if (found == m_retired.end())
            continue;
        // Ownership is taken out first, so erasing the entry removes an empty pointer and not the
        // group.
        std::unique_ptr<TQOR_Group> group = std::move(*found);
        m_retired.erase(found);
        // The group may have lost or gained drivers since the snapshot, so it is emptied and
        // refilled in the saved order.
        while (group->GetParticipantCount() > 0)
            group->RemoveParticipantAt(group->GetParticipantCount() - 1);
        for (TQOR_UserAdds *member : entry.members)
            group->AppendParticipant(member, true);
        group->SetKey(entry.key);
        group->SetNumber(entry.number);
        group->SetGroupId(entry.groupId);
        m_groups.AddGroup(std::move(group));
    }
    // Groups retired by an operation still running around this one stay.
    if (m_atomicDepth == 0)
        m_retired.clear();
    // Positions and pilot keys are written after the groups are refilled, so the saved values win
    // over anything the removing and appending did to them.
    for (const TSavedRegistration &entry : saved.registrations) {
        entry.registration->SetGroupPosition(entry.position, m_raceType);
        entry.registration->SetPilotKey(entry.pilotKey, m_raceType);
        entry.registration->SetPilotNr(entry.pilotNr);
    }
    // The current group has to be set back after the list was emptied above, because RetireGroupAt
    // clears it when it retires that group.
    m_built = saved.built;
    m_currentGroup = saved.currentGroup;
    m_arrangement->SetGroupCount(saved.arrangedGroups);
}

void TRace_GroupManager::RetireGroupAt(int index)
{
    TQOR_Group *group = m_groups.Get(index);
    if (!group)
        return;
    // Removing takes the group off the list without freeing it; m_retired becomes its owner below.
    // The current group is dropped too, so it does not point to a group outside the list.
    m_groups.Remove(index);
    if (m_currentGroup == group)
        m_currentGroup = nullptr;
    m_retired.emplace_back(group);
}

// ---- Groups ---------------------------------------------------------------------------

void TRace_GroupManager::MakeGroups(int n, TGroupType raceType)
{
    // The old groups are retired, not freed, so that a seeding that fails later can bring them
    // back. Going from the last to the first leaves the indexes of the others unchanged.
    while (m_groups.Count() > 0)
        RetireGroupAt(m_groups.Count() - 1);
    m_groups.SetGroupCount(n, raceType);
}

void TRace_GroupManager::SetGroupCount(int n)
{
    // Unlike MakeGroups, this retires nothing first: it works on the list as it stands, with the
    // phase's own race type.
    m_groups.SetGroupCount(n, m_raceType);
}

uint32_t TRace_GroupManager::HeatCountOf(TGroupType raceType) const
{
    // A missing rule, a missing scheme or a race type without one here, such as the final, gives
    // 0, so loops over the heats simply do not run.
    const TQOR_Rule *rule = GetRule();
    if (!rule)
        return 0;
    switch (raceType) {
    case TGroupType::gtPractice:
        return rule->GetPracticeScheme() ? rule->GetPracticeScheme()->GetHeatCount() : 0;
    case TGroupType::gtTraining:
        return rule->GetTrainingScheme() ? rule->GetTrainingScheme()->GetHeatCount() : 0;
    case TGroupType::gtQualy:
        return rule->GetQualifyingScheme() ? rule->GetQualifyingScheme()->GetHeatCount() : 0;
    default:
        return 0;
    }
}

namespace {

// The group's heats of the race type; none for other race types.
TQOR_HeatList *HeatsOf(TQOR_Group &group, TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return &group.GetPracticeHeats();
    case TGroupType::gtTraining: return &group.GetTrainingHeats();
    case TGroupType::gtQualy: return &group.GetQualyHeats();
    case TGroupType::gtFinal: return &group.GetFinalHeats();
    default: return nullptr;
    }
}

} // namespace

bool TRace_GroupManager::AddGroup(TGroupType raceType, uint32_t sectionKey, bool store)
{
    return RunAtomically([&] {
        auto owned = std::make_unique<TQOR_Group>(m_groups.GetEngine());
        // The number is taken before the group joins the list: with three groups present the new
        // one becomes number 4.
        owned->SetNumber(m_groups.Count() + 1);
        owned->SetRaceType(raceType);
        // The list owns the group from here on; the plain pointer is kept to go on filling it.
        TQOR_Group *group = m_groups.AddGroup(std::move(owned));
        const int heats = int(HeatCountOf(raceType));
        switch (raceType) {
        case TGroupType::gtPractice: group->SetPracticeHeatCount(heats); break;
        case TGroupType::gtTraining: group->SetTrainingHeatCount(heats); break;
        case TGroupType::gtQualy: group->SetQualyHeatCount(heats); break;
        default: break;
        }
        if (store) {
            // The group is stored first because its link-up and heats need the key that Insert
            // returns. Each heat receives that key before its own row is written.
            const uint32_t key = group->Insert();
            Require(CreateLinkup(m_groups.GetEngine(), EventKey(), sectionKey, key, raceType), "link-up not stored");
            if (TQOR_HeatList *list = HeatsOf(*group, raceType)) {
                list->SetGroupKey(key);
                for (int i = 0; i < list->Count(); ++i) {
                    (*list)[i]->SetGroupKey(key);
                    (*list)[i]->Insert();
                }
            }
        }
        // Marking the phase as built makes a later BuildGroups clear this group before it seeds
        // again.
        m_built = true;
        return true;
    });
}

bool TRace_GroupManager::DeleteGroupAt(int index)
{
    if (!m_groups.Get(index))
        return false;
    // The current group is cleared before the deletion so that it cannot point to a deleted group.
    // This method touches no rows and does not renumber the groups that remain.
    if (m_currentGroup == m_groups[index])
        m_currentGroup = nullptr;
    m_groups.DeleteAt(index);
    return true;
}

bool TRace_GroupManager::RemoveGroup(TQOR_Group *group, uint32_t sectionKey, bool store)
{
    const int index = m_groups.IndexOf(group);
    if (index < 0)
        return false;
    return RunAtomically([&] {
        // The rows go first, while the group still has its key and its drivers; once it is emptied
        // below, there would be nobody left to unlink.
        if (store) {
            DeleteGroupRows(m_groups.GetEngine(), sectionKey, group->GetKey());
            for (int i = 0; i < group->GetParticipantCount(); ++i)
                Require(UnlinkPilotFromGroup(*group->GetParticipant(i), *group), "pilot row not unlinked");
        }
        while (group->GetParticipantCount() > 0)
            group->RemoveParticipantAt(group->GetParticipantCount() - 1);
        RetireGroupAt(index);
        // Numbers stay 1 to the count without a hole: taking out group 2 of 4 turns 3 and 4 into 2
        // and 3. With store set, the rows of the remaining groups follow.
        for (int i = 0; i < m_groups.Count(); ++i) {
            TQOR_Group *rest = m_groups[i];
            rest->SetNumber(i + 1);
            if (store)
                rest->Update();
        }
        return true;
    });
}

void TRace_GroupManager::ClearGroupsNow(uint32_t sectionKey, bool store)
{
    // Groups and drivers are both taken from the end, so a removal does not shift those still to
    // come. A failed unlinking throws, so this needs a surrounding RunAtomically, as ClearGroups
    // and BuildGroups provide.
    for (int index = m_groups.Count() - 1; index >= 0; --index) {
        TQOR_Group *group = m_groups[index];
        if (store)
            DeleteGroupRows(m_groups.GetEngine(), sectionKey, group->GetKey());
        for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
            // The pilot row is unlinked before the driver leaves the group, because the call needs
            // both of them.
            if (store)
                Require(UnlinkPilotFromGroup(*group->GetParticipant(i), *group), "pilot row not unlinked");
            group->RemoveParticipantAt(i);
        }
        RetireGroupAt(index);
    }
    m_built = false;
}

bool TRace_GroupManager::ClearGroups(uint32_t sectionKey, bool store)
{
    return RunAtomically([&] {
        ClearGroupsNow(sectionKey, store);
        return true;
    });
}

// ---- Storing ----------------------------------------------------------------------------

void TRace_GroupManager::StoreGroupsNow(uint32_t sectionKey, TGroupType raceType)
{
    TNexus_ServerEngine &engine = m_groups.GetEngine();
    const uint32_t eventKey = EventKey();
    for (int i = 0; i < m_groups.Count(); ++i) {
        TQOR_Group *group = m_groups[i];
        // The key from Insert feeds the link-up, so the group's row comes first. Pilot rows follow
        // once the group is stored, and one failure among them undoes the groups already written.
        const uint32_t key = group->Insert();
        Require(CreateLinkup(engine, eventKey, sectionKey, key, raceType), "link-up not stored");
        for (int j = 0; j < group->GetParticipantCount(); ++j)
            Require(SavePilotGroupLink(*group, *group->GetParticipant(j), raceType), "pilot row not stored");
    }
}

bool TRace_GroupManager::StoreGroups(uint32_t sectionKey, TGroupType raceType)
{
    return RunAtomically([&] {
        StoreGroupsNow(sectionKey, raceType);
        return true;
    });
}

bool TRace_GroupManager::RemoveParticipant(TQOR_UserAdds *registration, bool store)
{
    if (!registration)
        return false;
    return RunAtomically([&] {
        // A participant without a seat is allowed: holder is then null, and just the rows are
        // dealt with.
        TQOR_Group *holder = m_groups.FindFirst(
            [registration](const TQOR_Group &group) { return group.ContainsParticipant(registration); });
        if (holder) {
            for (int i = 0; i < holder->GetParticipantCount(); ++i) {
                if (holder->GetParticipant(i) == registration) {
                    // The loop ends right after the removal, since the indexes behind it have
                    // moved up. Renumbering then closes the gap in the positions.
                    holder->RemoveParticipantAt(i);
                    break;
                }
            }
            holder->RenumberPositions();
        }
        if (store) {
            TQueryGuard query(m_groups.GetEngine());
            query->SetSQL(QStringLiteral("DELETE FROM \"participant\" WHERE \"event_id\" = ?1 AND \"pilot_id\" = ?2"));
            query->Params().BindInt(1, EventKey()).BindInt(2, registration->GetKey());
            query->ExecSQL();
            // A participant never seated has no pilot row to delete.
            if (registration->GetPilotKey(m_raceType) != 0
                || FindPilotRecordKey(m_groups.GetEngine(), registration->GetKey(), m_raceType) != 0) {
                // A pilot key held in memory or a row found in the database is enough to expect a
                // pilot row, and then failing to delete it undoes the whole removal.
                Require(DeletePilotRecord(*registration, m_raceType, NonFinalPilotRow::kLevel, NonFinalPilotRow::kLetter),
                        "pilot row not deleted");
            }
            // The new positions of those left in the group are stored in the same transaction as
            // the deletions, so rows and seats agree.
            if (holder)
                holder->SavePositions();
        }
        return true;
    });
}

// ---- Sizes ------------------------------------------------------------------------------

int TRace_GroupManager::DivideRoundingUp(int a, int participants) const
{
    // For example, 25 participants divided by 4 give 6 and a rest of 1, so 7. A divisor of zero or
    // less gives 0.
    if (a <= 0)
        return 0;
    return participants / a + (participants % a != 0 ? 1 : 0);
}

int TRace_GroupManager::GroupsNeeded(int driversPerGroup) const
{
    // This and DriversPerGroup share one division: dividing by drivers gives groups, dividing by
    // groups gives drivers. A missing participant list counts as nobody.
    return DivideRoundingUp(driversPerGroup, m_participants ? m_participants->GetCount() : 0);
}

int TRace_GroupManager::DriversPerGroup(int groupCount) const
{
    return DivideRoundingUp(groupCount, m_participants ? m_participants->GetCount() : 0);
}

// ---- Heats of the phase -------------------------------------------------------------------

namespace {

bool HeatRun(const TQOR_HeatList &heats, int index)
{
    // A heat that does not exist, or has no heat data, counts as not run.
    const TQOR_Heat *heat = heats.Get(index);
    return heat && heat->GetHeatData() && heat->GetHeatData()->IsStarted();
}

} // namespace

int TRace_GroupManager::CountHeatsRun() const
{
    if (m_groups.Count() == 0)
        return 0;
    // The race type of the first group stands for the whole phase.
    const TGroupType raceType = m_groups[0]->GetRaceType();
    const int heats = int(HeatCountOf(raceType));
    int run = 0;
    for (int index = 0; index < heats; ++index) {
        // A heat index counts once as soon as one group has started it, however many others have:
        // with three groups and heat 0 started in two of them, the result is 1. The const_cast is
        // needed because HeatsOf takes a changeable group; the list is just read.
        const bool anyGroup = m_groups.FindFirst([&](const TQOR_Group &group) {
            const TQOR_HeatList *list = HeatsOf(const_cast<TQOR_Group &>(group), raceType);
            return list && HeatRun(*list, index);
        }) != nullptr;
        run += anyGroup ? 1 : 0;
    }
    return run;
}

bool TRace_GroupManager::AllHeatsRun(int heatIndex) const
{
    // The search looks for a group that has this heat but has not started it. Groups without such
    // a heat do not stand in the way, and with no groups at all the answer is true.
    return m_groups.FindFirst([heatIndex](const TQOR_Group &group) {
        const TQOR_HeatList *list = HeatsOf(const_cast<TQOR_Group &>(group), group.GetRaceType());
        return list && list->Get(heatIndex) && !HeatRun(*list, heatIndex);
    }) == nullptr;
}

bool TRace_GroupManager::AnyHeatRun(TGroupType raceType) const
{
    // The search goes no further than the heat count of the scheme, so a race type for which
    // HeatCountOf gives 0 yields false.
    const int heats = int(HeatCountOf(raceType));
    return m_groups.FindFirst([&](const TQOR_Group &group) {
        const TQOR_HeatList *list = HeatsOf(const_cast<TQOR_Group &>(group), raceType);
        for (int index = 0; list && index < heats; ++index) {
            if (HeatRun(*list, index))
                return true;
        }
        return false;
    }) != nullptr;
}

// ---- Seeding ------------------------------------------------------------------------------

std::vector<TQOR_UserAdds *> TRace_GroupManager::ParticipantOrder() const
{
    // The order is a list of its own, so the sorts and shuffles done on it leave m_participants as
    // it is.
    std::vector<TQOR_UserAdds *> order;
    if (!m_participants)
        return order;
    for (int i = 0; i < m_participants->GetCount(); ++i)
        order.push_back(m_participants->GetParticipant(i));
    return order;
}

int TRace_GroupManager::SeedingLimit() const
{
    // The limit comes from the configured group count, not from the groups that exist, and from
    // the full participant count, excluded drivers included. For 25 participants and 4 groups it
    // is 7.
    return DivideRoundingUp(int(m_arrangement->GetGroupCount()), m_participants ? m_participants->GetCount() : 0);
}

bool TRace_GroupManager::PlaceAll(const std::vector<TQOR_UserAdds *> &order, bool withExcluded)
{
    // The limit is worked out once and holds for the whole order. A driver who finds no room
    // throws, so a phase with part of its drivers seated is never kept.
    const int limit = SeedingLimit();
    for (TQOR_UserAdds *registration : order) {
        if (!withExcluded && IsExcludedFromEvent(*registration))
            continue;
        Require(PlaceParticipant(registration, limit), "no group has room");
    }
    return true;
}

bool TRace_GroupManager::DealToGroup(TQOR_UserAdds *registration, int groupNumber)
{
    // With the best driver last the group number is mirrored: of 4 groups, 1 becomes 4 and 3
    // becomes 2. The count is that of the existing groups, so MakeGroups has to run before the
    // first deal.
    if (m_arrangement->GetBestDriverLast())
        groupNumber = m_groups.Count() + 1 - groupNumber;
    return PlaceInGroup(registration, groupNumber);
}

bool TRace_GroupManager::BuildGroups(uint32_t sectionKey, const TRace_GroupManager *source, bool store,
                                     TGroupType raceType)
{
    const uint8_t mode = m_arrangement->GetArrangementMode();
    // A mode that seeds nothing leaves the phase alone: clearing it first
    // would throw the stored groups away for nothing.
    if (mode == 4 || mode > 8)
        return false;
    return RunAtomically([&] {
        // The old groups are cleared inside the operation, so a seeding that fails below brings
        // them back, rows included.
        if (m_built)
            ClearGroupsNow(sectionKey, store);
        bool built = false;
        // Modes 0 to 2 share one path and copy from the source; the others order this phase's own
        // participants.
        switch (mode) {
        case 0:
        case 1:
        case 2: built = CopyGroups(source); break;
        case 3: built = SeedByResult(raceType); break;
        case 5: built = SeedByStrength(); break;
        case 6: built = SeedByChampionship(uint16_t(CurrentYear() - 1)); break;
        case 7: built = SeedByChampionship(CurrentYear()); break;
        case 8: built = SeedRandomly(); break;
        default: break;
        }
        // Returning false here makes RunAtomically undo the clearing and any groups made so far.
        if (!built)
            return false;
        m_built = true;
        // Rows are written after the seeding is complete, so the group keys and pilot rows belong
        // to the final seats.
        if (store)
            StoreGroupsNow(sectionKey, raceType);
        return true;
    });
}

bool TRace_GroupManager::CopyGroups(const TRace_GroupManager *source)
{
    if (!source)
        return false;
    // The phase gets as many groups as the source, whatever the arrangement says, and each driver
    // keeps the group number held there. Excluded drivers are left out.
    MakeGroups(source->GetGroupCount(), m_raceType);
    for (int i = 0; i < source->GetGroupCount(); ++i) {
        const TQOR_Group *from = source->GetGroup(i);
        for (int j = 0; j < from->GetParticipantCount(); ++j) {
            TQOR_UserAdds *registration = from->GetParticipant(j);
            if (!IsExcludedFromEvent(*registration))
                Require(PlaceInGroup(registration, i + 1), "group full");
        }
    }
    return true;
}

bool TRace_GroupManager::SeedByResult(TGroupType raceType)
{
    const TQOR_Rule *rule = GetRule();
    // The ranking comes from the phase before, practice for training and training for qualifying,
    // while the way of dealing comes from the scheme of the phase being seeded. Other race types
    // cannot be seeded this way.
    TGroupType before = TGroupType::gtNone;
    uint8_t subMode = 0;
    if (raceType == TGroupType::gtTraining && rule && rule->GetTrainingScheme()) {
        before = TGroupType::gtPractice;
        subMode = rule->GetTrainingScheme()->GetReseedingMode();
    } else if (raceType == TGroupType::gtQualy && rule && rule->GetQualifyingScheme()) {
        before = TGroupType::gtTraining;
        subMode = rule->GetQualifyingScheme()->GetReseedingMode();
    } else {
        return false;
    }
    // The table of the earlier phase is rebuilt before the drivers are put in order.
    if (TQOR_Section *section = Section())
        RaceServices().RebuildTableAndReport(*section, before);
    std::vector<TQOR_UserAdds *> order = ParticipantOrder();
    // Without a ranking list every key is 0 and the participants keep their order. With one,
    // drivers missing from it get kNotRanked and move to the end.
    if (!SortByKey(order, [this](const TQOR_UserAdds &registration) {
            return m_rankingList ? PositionIn(*m_rankingList, registration, kNotRanked) : 0u;
        })) {
        return true;
    }
    std::vector<TQOR_UserAdds *> eligible;
    // Excluded drivers are dropped after sorting, and the copy keeps the order. Dealing and blocks
    // then count just the drivers who race, and PlaceAll can be told to skip its own test.
    std::copy_if(order.begin(), order.end(), std::back_inserter(eligible),
                 [](const TQOR_UserAdds *registration) { return !IsExcludedFromEvent(*registration); });
    const int groupCount = int(m_arrangement->GetGroupCount());
    switch (subMode) {
    case 0:
        MakeGroups(groupCount, m_raceType);
        return PlaceAll(eligible, true);
    case 1:
        MakeGroups(groupCount, m_raceType);
        // Drivers are dealt in turn: with 3 groups the first four go to 1, 2, 3 and 1 again. The
        // lower bound of 1 prevents a division by zero.
        for (size_t h = 0; h < eligible.size(); ++h)
            Require(DealToGroup(eligible[h], int(h) % std::max(groupCount, 1) + 1), "group full");
        return true;
    case 2:
        // Blocks are read from the qualifying scheme, so for training this gives false and the
        // seeding is undone.
        return raceType == TGroupType::gtQualy && SeedByBlocks(eligible);
    default:
        return false;
    }
}

bool TRace_GroupManager::SeedByBlocks(const std::vector<TQOR_UserAdds *> &eligible)
{
    const TQOR_H_Scheme *scheme = GetRule() ? GetRule()->GetQualifyingScheme() : nullptr;
    if (!scheme)
        return false;
    const int blocks = scheme->GetBlockCount();
    const int perGroup = int(m_arrangement->GetBlockSize());
    const int count = int(eligible.size());
    // The block's drivers: its configured size, the last block all that
    // remain.
    const auto blockDrivers = [&](int block, int remaining) {
        return std::min(block == blocks ? remaining : int(BlockSize(*scheme, block)), remaining);
    };
    int groupCount = 0;
    // This first pass just counts the groups. With two blocks of 10, 5 drivers a group and 23
    // drivers, block 1 gives 2 groups, and block 2, as the last, takes the other 13 and gives 3,
    // so 5 in all. The limit on blocks also ends the loop when blocks of size 0 use up nobody.
    for (int block = 1, remaining = count; remaining > 0 && block <= kMaxBlocks; ++block) {
        const int drivers = blockDrivers(block, remaining);
        groupCount += GroupsFor(drivers, perGroup);
        remaining -= drivers;
    }
    // Drivers too few for half a group still race: in one group.
    if (count > 0 && perGroup > 0)
        groupCount = std::max(groupCount, 1);
    // The arrangement takes over the counted number in place of the configured one; RestorePhase
    // sets the old one back if the seeding fails.
    m_arrangement->SetGroupCount(uint32_t(groupCount));
    MakeGroups(groupCount, m_raceType);

    // The first block whose summed sizes reach the running number h; the
    // last block when they never do.
    const auto blockOf = [&](int h) {
        // With two blocks of 10, driver 10 is in block 1 and driver 11 in block 2. Driver 23 lies
        // beyond both sums and falls into the last block.
        int reached = 0;
        for (int block = 1; block <= blocks; ++block) {
            reached += int(BlockSize(*scheme, block));
            if (reached >= h)
                return block;
        }
        return std::max(blocks, 1);
    };
    // The second pass deals the drivers. The groups of the current block are numbered used + 1 to
    // used + blockGroups.
    int currentBlock = 0;
    int used = 0;      // groups of the blocks before the current one
    int blockGroups = 0;
    int counter = 0;
    for (int h = 1; h <= count; ++h) {
        const int block = blockOf(h);
        if (block != currentBlock) {
            // When the last block begins, its size is the number of drivers left, this one
            // included: 23 - 11 + 1 = 13.
            const int size = block == blocks ? count - h + 1 : int(BlockSize(*scheme, block));
            // A block other than the last is taken at its full size even if fewer drivers remain,
            // so its groups are held to those not yet given out. In the example block 2 gets the
            // smaller of 3 and 5 - 2, which is 3.
            const int groups = std::min(GroupsFor(size, perGroup), groupCount - (used + blockGroups));
            // A block too small for a group of its own goes on in the groups
            // of the block before it, so that none of its drivers is lost.
            if (groups > 0 || blockGroups == 0) {
                // The groups of the finished block are added to those used before the new block
                // gets its own; in the example used becomes 2 and the next driver starts in group
                // 3.
                used += blockGroups;
                // A first block too small for a group still gets one, provided a group exists.
                blockGroups = std::max(groups, std::min(1, groupCount - used));
                counter = 0;
            }
            // The block is noted even when it gets no groups of its own, so the choice is made
            // once per block and the counter runs on through the groups of the block before.
            currentBlock = block;
        }
        // The counter runs from 1 to blockGroups and starts over, so drivers 11 to 14 of the
        // example go to groups 3, 4, 5 and 3.
        counter = counter % std::max(blockGroups, 1) + 1;
        Require(DealToGroup(eligible[size_t(h - 1)], used + counter), "group full");
    }
    return true;
}

bool TRace_GroupManager::SeedByStrength()
{
    MakeGroups(int(m_arrangement->GetGroupCount()), m_raceType);
    std::vector<TQOR_UserAdds *> order = ParticipantOrder();
    // The smallest skill value comes first. Excluded drivers are sorted along with the others and
    // are left out by PlaceAll.
    if (!SortByKey(order, [](const TQOR_UserAdds &registration) { return registration.GetSkill(); }))
        return true;
    return PlaceAll(order, false);
}

uint16_t TRace_GroupManager::CurrentYear() const
{
    // A year set on the manager takes precedence over the system date; 0 means none is set.
    return m_currentYear != 0 ? m_currentYear : uint16_t(QDate::currentDate().year());
}

bool TRace_GroupManager::SeedByChampionship(uint16_t year)
{
    const TQOR_Section *section = Section();
    // Without a section or a championship for that year nothing can be ordered, and the false
    // result makes BuildGroups restore the phase.
    TQOR_Championship *championship =
        section ? RaceServices().FindChampionship(section->GetKey(), year) : nullptr;
    if (!championship)
        return false;
    championship->SetRecalculate(true);
    championship->EnsureLoaded(true);
    MakeGroups(int(m_arrangement->GetGroupCount()), m_raceType);
    std::vector<TQOR_UserAdds *> order = ParticipantOrder();
    const TQOR_CH_RankList &standings = championship->Standings();
    // Drivers are ordered by their position in the standings, found by the registration's key,
    // with the smaller position first.
    if (!SortByKey(order, [&standings](const TQOR_UserAdds &registration) {
            return standings.GetPositionOfDriver(registration.GetKey());
        })) {
        return true;
    }
    return PlaceAll(order, false);
}

bool TRace_GroupManager::SeedRandomly()
{
    MakeGroups(int(m_arrangement->GetGroupCount()), m_raceType);
    std::vector<TQOR_UserAdds *> order = ParticipantOrder();
    // A set seed makes the draw repeatable with the same participants and the same standard
    // library; otherwise the clock gives a new one each time.
    const uint32_t seed =
        m_randomSeed ? *m_randomSeed
                     : uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 generator(seed);
    const int n = int(order.size());
    // The range 0 to n - 1 is not valid for an empty order, so the distribution is built just when
    // there is someone to draw.
    if (n > 0) {
        std::uniform_int_distribution<int> position(0, n - 1);
        for (int i = 0; i < n; ++i) {
            const int a = position(generator);
            const int b = position(generator);
            if (a == b)
                continue;
            // The pointer is taken before the erase, which shifts the places behind it. Position a
            // stays valid in the shortened list because it is at most n - 1, its new size. Moving
            // index 3 of A, B, C, D to index 1 gives A, D, B, C.
            TQOR_UserAdds *moved = order[size_t(b)];
            order.erase(order.begin() + b);
            order.insert(order.begin() + a, moved);
        }
    }
    return PlaceAll(order, false);
}

bool TRace_GroupManager::ReseedByRanking(uint32_t sectionKey, TGroupType phase)
{
    // Two phases are involved: the ranking is that of the phase passed in, while seats, rows and
    // heats belong to the manager's own race type.
    TQOR_Section *section = Section();
    if (!section)
        return false;
    (void)sectionKey;
    return RunAtomically([&] {
        // The rebuild must come before the classification is fetched, so that the seats follow the
        // rebuilt table.
        RaceServices().RebuildTableAndReport(*section, phase);
        const TQOR_UserAddsList *ranking = section->Classification(phase);
        if (!ranking)
            return false;
        // The existing groups are kept and filled again, so the limit follows from their number
        // and not from the arrangement.
        const int limit = DivideRoundingUp(m_groups.Count(), m_participants ? m_participants->GetCount() : 0);
        // Everyone leaves the groups first; a seat that cannot be unlinked
        // fails the whole reseeding, so nobody ever sits in two groups.
        for (int g = 0; g < m_groups.Count(); ++g) {
            TQOR_Group *group = m_groups[g];
            for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
                // Unlinking needs the driver and the group together, so it comes before the
                // removal from the group.
                Require(UnlinkPilotFromGroup(*group->GetParticipant(i), *group), "pilot row not unlinked");
                group->RemoveParticipantAt(i);
            }
        }
        std::vector<TQOR_UserAdds *> order = ParticipantOrder();
        if (SortByKey(order, [ranking](const TQOR_UserAdds &registration) {
                return PositionIn(*ranking, registration, kNotRanked);
            })) {
            for (TQOR_UserAdds *registration : order) {
                // Each driver goes through PlaceParticipant in ranking order, unranked ones last.
                // One who already has a seat is passed over, so a registration listed twice is not
                // seated twice.
                if (!ContainsParticipant(registration))
                    Require(PlaceParticipant(registration, limit), "no group has room");
            }
        }
        // Rows are written in a second pass, once everyone has a seat, so that no row is made for
        // a group that is still being filled.
        for (int g = 0; g < m_groups.Count(); ++g) {
            TQOR_Group *group = m_groups[g];
            for (int i = 0; i < group->GetParticipantCount(); ++i) {
                TQOR_UserAdds &member = *group->GetParticipant(i);
                Require(SavePilotGroupLink(*group, member, m_raceType), "pilot row not stored");
                Require(MovePilotToGroup(*group, member), "pilot row not moved");
                // The heats follow the race type of this phase, not that of the ranking. Any type
                // other than practice and training is treated as qualifying.
                switch (m_raceType) {
                case TGroupType::gtPractice: section->EnsurePracticeHeats(member); break;
                case TGroupType::gtTraining: section->EnsureTrainingHeats(member); break;
                default: section->EnsureQualyHeats(member); break;
                }
            }
        }
        return true;
    });
}
