// Placing one driver into the groups of a phase with frequency and mechanic
// conflicts in mind, the conflict list of the groups, and the pilot and
// group numbers of a phase within a section and across the loaded sections.

#include "model/phases/GroupManager.h"

#include "common/NeighbourSort.h"
#include "database/SqliteDb.h"
#include "model/Club.h"
#include "model/ConflictMsg.h"
#include "model/CountryGrouping.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Section.h"
#include "model/Track.h"

#include <algorithm>

namespace {

// The most groups one placement tries, counted from the first with room.
constexpr int kPlacementWindow = 4;

// The frequency a driver races on: the value of its active slot 1 to 4;
// 0 for none (no slot chosen, or the chosen slot empty).
bool HasActiveSlot(const TQOR_UserAdds &driver)
{
    // The slot is tested apart from the frequency itself, so that BuildConflictList can tell a
    // driver who chose no slot from one whose chosen slot is empty.
    const uint8_t slot = driver.GetActiveFrequency();
    return slot >= 1 && slot <= 4;
}

// Both cases without a usable frequency come out as 0 here, which ClashOf takes as "cannot clash".
// The slot is checked first, so the frequency key is read only for a slot from 1 to 4.
uint32_t RacingFrequency(const TQOR_UserAdds &driver)
{
    return HasActiveSlot(driver) ? driver.GetActiveFrequencyKey() : 0;
}

// Subtracts the smaller from the larger, because the values are unsigned and a negative difference
// would wrap round to a huge gap.
uint32_t FrequencyGap(uint32_t first, uint32_t second)
{
    return first > second ? first - second : second - first;
}

// Whether the frequency equals one of the images of the other frequency's
// master frequency.
bool IsImageFrequencyOf(uint32_t frequency, uint32_t other)
{
    // The test runs in one direction: it asks whether the first frequency is an image of the
    // second, not the reverse. Callers that want both directions call it again with the drivers
    // swapped. When the lookup gives false the two zeros are never compared.
    uint32_t imageUp = 0;
    uint32_t imageDown = 0;
    return RaceServices().FindImageFrequencies(other, imageUp, imageDown)
           && (frequency == imageUp || frequency == imageDown);
}

// What two drivers' frequencies have against each other.
struct TFrequencyClash {
    // The first two flags exclude each other, while the image flag is set independently of them,
    // so one pair can carry two clashes at once.
    bool same = false;
    bool tooClose = false;
    bool image = false;
};

// The clash of A's frequency with B's; none unless both race on one.
TFrequencyClash ClashOf(const TQOR_UserAdds &a, const TQOR_UserAdds &b, uint32_t minimumDistance)
{
    TFrequencyClash clash;
    const uint32_t fa = RacingFrequency(a);
    const uint32_t fb = RacingFrequency(b);
    if (fa == 0 || fb == 0)
        return clash;
    // A gap equal to the minimum distance already counts as too close: with a minimum of 10, the
    // values 100 and 110 clash and 100 and 111 do not. With a minimum of 0 two different
    // frequencies are never too close, since their gap is at least 1.
    clash.same = fa == fb;
    clash.tooClose = !clash.same && FrequencyGap(fa, fb) <= minimumDistance;
    clash.image = IsImageFrequencyOf(fa, fb);
    return clash;
}

// The person of the registration, which a mechanic key names.
uint32_t PersonOf(const TQOR_UserAdds &driver)
{
    return driver.GetUserId();
}

} // namespace

// ---- Placement ----------------------------------------------------------------------------

bool TRace_GroupManager::PlaceInGroup(TQOR_UserAdds *registration, int groupNumber)
{
    // Group numbers start at 1 and list indexes at 0. A number without a group gives null here,
    // and a negative position from the append means that the group refused the driver; both end as
    // false.
    TQOR_Group *group = m_groups.Get(groupNumber - 1);
    return group && group->AppendParticipant(registration, false) >= 0;
}

// Works by trial: the driver is really appended to a group, the conflicts of that whole group are
// counted, and the driver is taken out again unless the count is zero. Conflicts the group had
// before count too, so such a group cannot win early even if the new driver adds none.
bool TRace_GroupManager::PlaceParticipant(TQOR_UserAdds *registration, int limit)
{
    const int count = m_groups.Count();
    const bool fromLast = m_arrangement->GetBestDriverLast() != 0;
    // The groups in scan direction, from the first with room on, at most
    // four of them.
    std::vector<int> window;
    // Full groups are skipped only until the first one with room; after that a full group still
    // uses up one of the four places. With six groups holding 8, 8, 5, 8, 6 and 4 drivers and a
    // limit of 8, the forward scan gives the indexes 2, 3, 4 and 5, and index 3 is passed over in
    // the trial below.
    for (int step = 0; step < count && int(window.size()) < kPlacementWindow; ++step) {
        const int index = fromLast ? count - 1 - step : step;
        if (window.empty() && m_groups[index]->GetParticipantCount() >= limit)
            continue;
        window.push_back(index);
    }
    std::vector<std::unique_ptr<TQOR_ArrangementInfo>> tried;
    for (int index : window) {
        TQOR_Group *group = m_groups[index];
        if (group->GetParticipantCount() >= limit)
            continue;
        const int at = group->AppendParticipant(registration, false);
        if (at < 0)
            continue;
        std::unique_ptr<TQOR_ArrangementInfo> info = CountConflicts(*group);
        // A group without conflicts ends the search at once and the driver stays where the trial
        // put it. With both check switches off nothing is counted, so the first group that accepts
        // the driver keeps it.
        if (info->GetTotal() == 0)
            return true;
        info->SetValue(index);
        tried.push_back(std::move(info));
        // The trial has to be undone before the next group is tried, otherwise the driver would be
        // a member of several groups.
        group->RemoveParticipantAt(at);
    }
    if (tried.empty())
        return false;
    // Fewest conflicts first; among equal totals the group tried first.
    NeighbourSwapSort(tried, [](const auto &earlier, const auto &later) {
        // The comparison is strict, so neighbours with equal totals are not swapped and the scan
        // direction decides between them.
        return later->GetTotal() < earlier->GetTotal();
    });
    // After the trials the driver is in none of the groups, so it is appended once more to the
    // winner, found through the index kept as the value.
    return m_groups[tried.front()->GetValue()]->AppendParticipant(registration, false) >= 0;
}

// ---- Conflicts ------------------------------------------------------------------------------

namespace {

// Without a track or a scheme the distance is 0, which turns off the distance check but leaves the
// checks for equal and image frequencies working.
uint32_t MinimumDistance(const TQOR_Track *track)
{
    const TQOR_G_Scheme *scheme = track ? track->GetGScheme() : nullptr;
    return scheme ? scheme->GetFreqDistance() : 0;
}

} // namespace

// Walks over ordered pairs, so each driver is compared with every other from its own side. Two
// drivers on one frequency add 2 to the first counter, and three on one frequency add 6. The
// totals are meant for comparing groups with each other, not as a number of conflicting pairs.
std::unique_ptr<TQOR_ArrangementInfo> TRace_GroupManager::CountConflicts(const TQOR_Group &group) const
{
    auto info = std::make_unique<TQOR_ArrangementInfo>(m_groups.GetEngine());
    info->SetValue(m_groups.IndexOf(&group));
    const bool frequencies = m_arrangement->GetCheckFrequencies() != 0;
    const bool mechanics = m_arrangement->GetCheckMechanics() != 0;
    const uint32_t minimumDistance = MinimumDistance(GetTrack());
    const int members = group.GetParticipantCount();
    for (int i = 0; i < members; ++i) {
        const TQOR_UserAdds &a = *group.GetParticipant(i);
        for (int j = 0; j < members; ++j) {
            const TQOR_UserAdds &b = *group.GetParticipant(j);
            if (i == j)
                continue;
            if (frequencies) {
                const TFrequencyClash clash = ClashOf(a, b, minimumDistance);
                // Each kind of clash counts for itself, so a pair that is both too close and an
                // image adds 2 in this direction.
                for (bool found : {clash.same, clash.tooClose, clash.image}) {
                    if (found)
                        info->IncFirst();
                }
            }
            // A mechanic key of 0 means none; the guard keeps two drivers without a mechanic from
            // matching each other. Besides a shared mechanic, it is enough here that one of the
            // two is the mechanic of the other.
            if (mechanics && a.GetMechId() != 0
                && (b.GetMechId() == a.GetMechId() || a.GetMechId() == PersonOf(b)
                    || b.GetMechId() == PersonOf(a))) {
                info->IncSecond();
            }
        }
    }
    return info;
}

// Reports more kinds than placement counts and ignores the arrangement's check switches, so the
// operator also sees conflicts that seeding was told to disregard. Pairs are offered in both
// orders, and AddUnique decides what enters the list.
std::unique_ptr<TQOR_ErrorMsgList> TRace_PhaseManager::BuildConflictList() const
{
    TNexus_ServerEngine &engine = m_groups.GetEngine();
    auto list = std::make_unique<TQOR_ErrorMsgList>(engine);
    const TQOR_Track *track = GetTrack();
    const uint32_t minimumDistance = MinimumDistance(track);
    for (int g = 0; g < m_groups.Count(); ++g) {
        TQOR_Group *group = m_groups[g];
        const auto add = [&](uint8_t kind, TQOR_UserAdds *first, TQOR_UserAdds *second) {
            list->AddUnique(std::make_unique<TQOR_ErrorMsg>(engine, kind, group, first, second));
        };
        const int members = group->GetParticipantCount();
        for (int i = 0; i < members; ++i) {
            TQOR_UserAdds *a = group->GetParticipant(i);
            if (HasActiveSlot(*a)) {
                const uint32_t frequency = a->GetActiveFrequencyKey();
                // A chosen but empty slot is a message of its own and ends the frequency checks
                // for this driver. A driver with no slot chosen gets no frequency message at all.
                if (frequency == 0) {
                    add(ConflictKind::kNoFrequency, a, nullptr);
                } else {
                    // The lock is looked up for the host of the track, so without a track this
                    // check is left out while the comparisons between drivers still run.
                    if (track && RaceServices().IsFrequencyLocked(frequency, track->GetHostId()))
                        add(ConflictKind::kLockedFrequency, a, nullptr);
                    for (int j = 0; j < members; ++j) {
                        TQOR_UserAdds *b = group->GetParticipant(j);
                        if (j == i)
                            continue;
                        const TFrequencyClash clash = ClashOf(*a, *b, minimumDistance);
                        if (clash.same)
                            add(ConflictKind::kSameFrequency, a, b);
                        if (clash.tooClose)
                            add(ConflictKind::kFrequencyDistance, a, b);
                        if (clash.image)
                            add(ConflictKind::kImageFrequency, a, b);
                    }
                }
            }
            // This skip has to stay below the frequency checks, because a driver without a
            // mechanic can still have frequency conflicts.
            if (a->GetMechId() == 0)
                continue;
            for (int j = 0; j < members; ++j) {
                TQOR_UserAdds *b = group->GetParticipant(j);
                if (j == i)
                    continue;
                // A shared mechanic takes precedence over the mutual case. The mutual message
                // needs both drivers to name each other, so a one-sided relation that
                // CountConflicts counts produces no message here.
                if (b->GetMechId() == a->GetMechId())
                    add(ConflictKind::kSameMechanic, a, b);
                else if (a->GetMechId() == PersonOf(*b) && b->GetMechId() == PersonOf(*a))
                    add(ConflictKind::kMutualMechanics, a, b);
            }
        }
    }
    return list;
}

// ---- Pilot numbers --------------------------------------------------------------------------

TRace_PhaseManager *TRace_GroupManager::SamePhaseIn(const TQOR_Section &section) const
{
    // The race type picks the counterpart, so numbering across sections stays within one phase.
    return section.GetGroupManager(m_raceType);
}

// The order of this list fixes the order of the numbers given across sections. Empty section
// entries and sections without a manager for this phase are left out.
std::vector<TRace_PhaseManager *> TRace_PhaseManager::ManagersOfAllSections() const
{
    std::vector<TRace_PhaseManager *> managers;
    for (TQOR_Section *section : RaceServices().GetLoadedSections()) {
        if (TRace_PhaseManager *manager = section ? SamePhaseIn(*section) : nullptr)
            managers.push_back(manager);
    }
    auto *self = const_cast<TRace_PhaseManager *>(this);
    // If this manager is not reached through the loaded sections it is put in front, so its own
    // groups always take part. If it is already listed it keeps its place and is not numbered
    // twice.
    if (std::find(managers.begin(), managers.end(), self) == managers.end())
        managers.insert(managers.begin(), self);
    return managers;
}

// Lists members by manager, then group, then position. The numbering methods rely on this order,
// since they number by index in the list.
std::vector<TQOR_UserAdds *> TRace_PhaseManager::MembersOf(const std::vector<TRace_PhaseManager *> &managers)
{
    std::vector<TQOR_UserAdds *> members;
    for (const TRace_PhaseManager *manager : managers) {
        for (int g = 0; g < manager->GetGroupCount(); ++g) {
            const TQOR_Group *group = manager->GetGroup(g);
            for (int i = 0; i < group->GetParticipantCount(); ++i)
                members.push_back(group->GetParticipant(i));
        }
    }
    return members;
}

namespace {

bool AllNumbered(const std::vector<TQOR_UserAdds *> &members)
{
    // The check for an empty list is needed because all_of is true for no elements; a phase
    // without members does not count as numbered.
    return !members.empty() && std::all_of(members.begin(), members.end(), [](const TQOR_UserAdds *member) {
        return member->GetPilotNr() != 0;
    });
}

} // namespace

bool TRace_PhaseManager::AllPilotNumbersAssigned() const
{
    return AllNumbered(MembersOf({const_cast<TRace_PhaseManager *>(this)}));
}

bool TRace_PhaseManager::AllPilotNumbersAssignedInAllSections() const
{
    return AllNumbered(MembersOf(ManagersOfAllSections()));
}

bool TRace_PhaseManager::NumberPilots(const std::vector<TQOR_UserAdds *> &members,
                                      const std::function<uint32_t(int)> &number)
{
    // The leading :: reaches the free function of the same name; without it the lookup would stop
    // at this member, which takes only two arguments.
    return ::NumberPilots(m_groups.GetEngine(), members, number);
}

bool TRace_PhaseManager::AssignPilotNumbers(bool consecutive, uint32_t offset)
{
    if (consecutive) {
        // The index starts at 0, so an offset of 20 gives 21, 22, 23 and so on through all groups.
        // The offset plays no part in the numbering by group below.
        return NumberPilots(MembersOf({this}), [offset](int i) { return offset + uint32_t(i) + 1; });
    }
    // One base serves all groups, chosen by the largest, so that numbers of different groups do
    // not mix scales. Exactly 10 drivers still fit base 10, because the tenth takes the digit 0.
    const uint32_t base = GetLargestGroupSize() > 10 ? 100 : 10;
    std::vector<uint32_t> numbers;
    for (int g = 0; g < m_groups.Count(); ++g) {
        // Group number in front, position behind: with base 10 the third driver of group 2 gets 23
        // and the tenth gets 20; with base 100 the twelfth gets 212. The loops run in the same
        // group and position order as MembersOf, so entry i belongs to member i.
        for (int p = 1; p <= m_groups[g]->GetParticipantCount(); ++p)
            numbers.push_back(uint32_t(p) % base + uint32_t(g + 1) * base);
    }
    return NumberPilots(MembersOf({this}), [&numbers](int i) { return numbers[size_t(i)]; });
}

bool TRace_GroupManager::AssignPilotNumbersAcrossSections(bool byCountry, const TQOR_CountryList &masterCountries,
                                                          const ITextSource &texts)
{
    std::vector<TQOR_UserAdds *> members = MembersOf(ManagersOfAllSections());
    if (byCountry)
        members = OrderByCountry(m_groups.GetEngine(), members, masterCountries, texts);
    // Numbers follow the final order of the list, so sorting by country changes who gets which
    // number but leaves no gaps.
    return NumberPilots(members, [](int i) { return uint32_t(i) + 1; });
}

bool TRace_PhaseManager::ResetPilotNumbers()
{
    return NumberPilots(MembersOf({this}), [](int) { return 0u; });
}

bool TRace_GroupManager::ResetPilotNumbersAcrossSections()
{
    return NumberPilots(MembersOf(ManagersOfAllSections()), [](int) { return 0u; });
}

// ---- Group numbers --------------------------------------------------------------------------

namespace {

std::vector<TQOR_Group *> GroupsOf(const std::vector<TRace_PhaseManager *> &managers)
{
    std::vector<TQOR_Group *> groups;
    for (const TRace_PhaseManager *manager : managers) {
        for (int g = 0; g < manager->GetGroupCount(); ++g)
            groups.push_back(manager->GetGroup(g));
    }
    return groups;
}

} // namespace

bool TRace_GroupManager::HasGroupNumbers() const
{
    const std::vector<TQOR_Group *> groups = GroupsOf(ManagersOfAllSections());
    return std::any_of(groups.begin(), groups.end(), [](const TQOR_Group *group) { return group->GetGroupId() > 0; });
}

namespace {

// Gives group i the number number(i), each row updated when asked; on a
// database error every number goes back and nothing stays stored.
template <class Number>
bool NumberGroups(TNexus_ServerEngine &engine, const std::vector<TQOR_Group *> &groups, bool store, Number number)
{
    // The old numbers are saved before anything changes, in the order of the groups, so the
    // failure branch can put them back by index.
    std::vector<uint32_t> before;
    for (const TQOR_Group *group : groups)
        before.push_back(group->GetGroupId());
    try {
        TSqliteTransaction transaction(engine.GetDatabase());
        for (size_t i = 0; i < groups.size(); ++i) {
            groups[i]->SetGroupId(number(i));
            // A group with key 0 has no stored row to update and gets its number in memory only.
            if (store && groups[i]->GetKey() != 0)
                groups[i]->Update();
        }
        transaction.Commit();
        return true;
    } catch (const std::exception &) {
        // The transaction has already gone out of scope without a commit when this runs, so only
        // the groups in memory are left to restore. Groups the loop never reached simply get the
        // number they still have.
        for (size_t i = 0; i < groups.size(); ++i)
            groups[i]->SetGroupId(before[i]);
        return false;
    }
}

} // namespace

bool TRace_GroupManager::AssignGroupNumbers(bool store)
{
    // Numbers run on from one section to the next: if the first has three groups, the groups of
    // the second start at 4.
    return NumberGroups(m_groups.GetEngine(), GroupsOf(ManagersOfAllSections()), store,
                        [](size_t i) { return uint32_t(i) + 1; });
}

bool TRace_GroupManager::ResetGroupNumbers()
{
    // Unlike the assignment, the reset has no choice about storing: the zeros are written for
    // every group that has a row.
    return NumberGroups(m_groups.GetEngine(), GroupsOf(ManagersOfAllSections()), true, [](size_t) { return 0u; });
}
