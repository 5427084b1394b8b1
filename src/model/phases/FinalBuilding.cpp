// Building the finals of a section from its qualifying ranking, and the
// final groups' look-ups, heats, order and removal.

#include "model/phases/FinalManager.h"

#include "common/NeighbourSort.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/Event.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/phases/PilotRecords.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "platform/SystemMessages.h"

#include <algorithm>

namespace {

const QString kFinalManager = QStringLiteral("Final Manager");

// The message is dropped silently when no message service is available, so callers must not rely
// on it to stop the work; they report failure through their return value.
void PostError(const QString &title, int textId)
{
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostTextId(smError, title, TextId(textId));
}

} // namespace

// ---- Set-up and queries ------------------------------------------------------

const TQOR_F_Scheme *TRace_FinalManager::Scheme() const
{
    // Null when the manager has no rule or the rule has no scheme, so callers outside the building
    // steps have to test it.
    return GetRule() ? GetRule()->GetFinalScheme() : nullptr;
}

void TRace_FinalManager::Reset()
{
    SetSection(nullptr);
    SetTrack(nullptr);
    m_currentGroup = nullptr;
    m_sectionKey = 0;
    m_placed = 0;
    m_built = false;
}

TRace_PhaseManager *TRace_FinalManager::SamePhaseIn(const TQOR_Section &section) const
{
    return &section.GetFinalManager();
}

// Without a scheme the mode is 3, which BuildFinals treats as "build nothing" and for which
// AllPlaced stays false.
uint8_t TRace_FinalManager::FinalMode() const
{
    const TQOR_F_Scheme *scheme = Scheme();
    return scheme ? scheme->GetFinalMode() : 3;
}

// Searches from the end, so if two groups share a level and letter, the one later in the list is
// returned. Null means that no group matches.
TQOR_Group *TRace_FinalManager::FindGroup(uint32_t level, uint8_t letterIndex) const
{
    for (int i = GetGroupCount() - 1; i >= 0; --i) {
        TQOR_Group *group = m_groups[i];
        if (group->GetFinalLevel() == level && group->GetLetterIndex() == letterIndex)
            return group;
    }
    return nullptr;
}

// A result of 0 does not prove that the list is empty, because BuildExtended creates its groups on
// level 0.
uint32_t TRace_FinalManager::GetHighestLevel() const
{
    uint32_t highest = 0;
    for (int i = 0; i < GetGroupCount(); ++i)
        highest = std::max(highest, m_groups[i]->GetFinalLevel());
    return highest;
}

int TRace_FinalManager::CountGroupsAtLevel(uint32_t level) const
{
    int count = 0;
    for (int i = 0; i < GetGroupCount(); ++i)
        count += m_groups[i]->GetFinalLevel() == level ? 1 : 0;
    return count;
}

bool TRace_FinalManager::AnyHeatRun() const
{
    for (int i = 0; i < GetGroupCount(); ++i) {
        if (m_groups[i]->GetFinalHeats().AnyStarted())
            return true;
    }
    return false;
}

// A missing ranking counts as empty. The result can drop below zero if the ranking gets shorter
// after drivers were placed, which is why AllPlaced tests for "<= 0" and not for equality.
int TRace_FinalManager::GetRemaining() const
{
    return (m_qualifiedList ? m_qualifiedList->Count() : 0) - m_placed;
}

// True at once for an empty ranking in modes 0 to 2, so the building loops then end before
// creating a group.
bool TRace_FinalManager::AllPlaced() const
{
    return FinalMode() <= 2 && GetRemaining() <= 0;
}

// ---- Seats -------------------------------------------------------------------

void TRace_FinalManager::SaveSeat(TQOR_Group &group, TQOR_UserAdds &registration)
{
    if (!SavePilotGroupLink(group, registration, TGroupType::gtFinal))
        throw TSeatFailed("a final seat could not be stored");
}

// Throws as SaveSeat does, so that a caller working in a transaction leaves before its Commit and
// cannot carry on with half the seats changed.
void TRace_FinalManager::DeleteSeat(TQOR_Group &group, TQOR_UserAdds &registration)
{
    if (!DeletePilotRecordOfGroup(registration, group))
        throw TSeatFailed("a final seat could not be deleted");
}

// ---- Building ----------------------------------------------------------------

bool TRace_FinalManager::BuildFinals()
{
    // No scheme counts as success, but it returns before m_built is set.
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme)
        return true;
    // Both values are kept for the way back: groups from this index on belong to this run, and
    // m_placed is overwritten by the building steps. This relies on new groups standing at the end
    // of the list, so nothing may sort the list during the build.
    const int before = GetGroupCount();
    const int placedBefore = m_placed;
    bool built = false;
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        switch (scheme->GetFinalMode()) {
        case 0: built = BuildLadder(0); break;
        case 1: built = BuildLadder(1); break;
        case 2: built = BuildExtended(); break;
        default: built = true; break;
        }
        // Heats are inserted before the Commit, so groups, links, seats and heats are stored
        // together or not at all.
        if (built) {
            CreateAllHeats();
            transaction.Commit();
        }
    } catch (const std::exception &) {
        built = false;
    }
    // The transaction has already gone out of scope here, so what remains is to bring the objects
    // in memory back in line with the database.
    if (!built) {
        DropGroupsFrom(before);
        m_placed = placedBefore;
        return false;
    }
    m_built = true;
    return true;
}

// Fills the levels 1, 2, 4 and so on, each taking up the ranking where the level before stopped.
// Variant 0 spreads drivers over the groups of every level; variant 1 gives level 1 drivers to its
// A group alone.
bool TRace_FinalManager::BuildLadder(int variant)
{
    const TQOR_F_Scheme &scheme = *Scheme();
    const int maxDrivers = scheme.GetMaxDrivers();
    const bool snake = scheme.GetRankingListMode() == 1;
    m_placed = 0;
    for (uint32_t level = 1; level < kLevelLimit; level *= 2) {
        if (AllPlaced())
            return true;
        const uint8_t lastLetter = scheme.GetGroupLetterCode(level, 1);
        int groups = 0;
        int direct = 0;
        if (lastLetter >= kFinalLetterCodeA) {
            // The code of the last letter gives the number of groups: "A" makes one, "D" makes
            // four. A code below "A" leaves both counts at zero, and the level gets no groups.
            groups = lastLetter - (kFinalLetterCodeA - 1);
            direct = scheme.GetDirectEntryCount(level);
        }
        // Optimizing avoids a further level for a few drivers. With 4 groups, 6 direct entries and
        // 10 seats, 35 remaining drivers leave 11 over for 16 free seats, so every group is opened
        // to 10. With 45 remaining, 21 do not fit and the entries stay at 6. With 18 remaining,
        // the 24 planned entries are too many, and 18 / 10 rounded up gives 2 groups of up to 10.
        if (scheme.GetOptimize() == 1 && groups > 0 && maxDrivers > 0) {
            const int remaining = GetRemaining();
            if (groups * direct < remaining) {
                const int left = remaining - groups * direct;
                // On level 1 of variant 1 the other letters get no drivers, so just the spare
                // seats of the A group count as free.
                const int free = variant == 1 && level == 1 ? maxDrivers - direct : groups * (maxDrivers - direct);
                if (left <= free)
                    direct = maxDrivers;
            } else {
                groups = remaining / maxDrivers + (remaining % maxDrivers != 0 ? 1 : 0);
                direct = maxDrivers;
            }
        }
        // In snake mode a level without direct entries ends the building, once somebody is placed,
        // without the message below.
        if (snake && m_placed > 0 && direct == 0)
            return true;
        const uint16_t heats = scheme.GetFinalCount(level);
        const bool ageGroups = variant == 0 && level == 1 && scheme.GetFinalByAgeGroup() == 1;
        int added = 0;
        int running = 0;
        // Only the A final takes direct entries on the A level of the ABC
        // mode, the ranking in its order (a step of one); its other letters
        // are filled from the final ranking by the move-up.
        const bool onlyA = variant == 1 && level == 1;
        for (int k = 0; k < groups; ++k) {
            const int count = onlyA && k > 0 ? 0 : direct;
            // Each age-group final follows its group and takes a letter of
            // its own, so that every group of the level is found by letter.
            const uint8_t letter = static_cast<uint8_t>(ageGroups ? 2 * k : k);
            // With age groups the letters go up in twos, so the thirteenth group gets index 24 and
            // its companion 25; a fourteenth would need 26, past "Z", and is not created.
            if (letter > kFinalLetterCodeZ - kFinalLetterCodeA)
                break;
            // A group count of 1 makes both distributions step by one rank: the snake's steps
            // become 2 - 0 - 1 = 1 and 0 + 1 = 1.
            added += FillGroup(count, letter, level, heats, onlyA ? 1 : groups, k);
            ++running;
            if (ageGroups && letter + 1 <= kFinalLetterCodeZ - kFinalLetterCodeA) {
                // The companion starts without drivers, so it adds nothing to the number placed.
                CreateGroup(static_cast<uint8_t>(letter + 1), level, heats);
                ++running;
            }
        }
        // Added after the whole level, because FillGroup measures each group's ranks from m_placed
        // and needs the same starting point for all of them.
        m_placed += added;
    }
    // Drivers left over are reported, but the groups built so far are kept and committed.
    // BuildExtended posts the same text and fails instead.
    if (!AllPlaced())
        PostError(kFinalManager, 21010);
    return true;
}

// Creates the group, stores it and links it to event and section; the list owns it and the
// returned pointer is borrowed. It goes straight to m_groups and not through AddGroup, whose
// sorting would upset the order DropGroupsFrom depends on.
TQOR_Group *TRace_FinalManager::CreateGroup(uint8_t letter, uint32_t level, uint16_t heats)
{
    auto created = std::make_unique<TQOR_Group>(m_groups.GetEngine());
    created->SetRaceType(TGroupType::gtFinal);
    created->SetNumber(0);
    created->SetLetterIndex(letter);
    created->SetFinalLevel(level);
    created->SetFinalNumber(heats);
    TQOR_Group *group = m_groups.AddGroup(std::move(created));
    // The row is inserted before the link, which needs the group's key.
    group->Insert();
    uint32_t eventKey = 0;
    if (const TQOR_Event *event = RaceServices().GetLoadedEvent())
        eventKey = event->GetKey();
    else if (const TQOR_Section *section = m_groups.GetSection())
        eventKey = section->GetSectionData().GetEventId();
    if (!CreateLinkup(m_groups.GetEngine(), eventKey, m_sectionKey, group->GetKey(), TGroupType::gtFinal))
        throw TSeatFailed("a final group could not be linked to its section");
    return group;
}

int TRace_FinalManager::FillGroup(int count, uint8_t letter, uint32_t level, uint16_t heats, int groupCount,
                                  int running)
{
    TQOR_Group *group = CreateGroup(letter, level, heats);
    const TQOR_F_Scheme &scheme = *Scheme();
    const bool snake = scheme.GetRankingListMode() == 1;
    const int maxDrivers = scheme.GetMaxDrivers() > 0 ? scheme.GetMaxDrivers() : TQOR_Group::kMaxDrivers;
    // `running` is the group's place among the groups of its level that
    // take drivers: with G groups, distribution in turn gives it the ranks
    // running, running + G, ...; the snake running, then alternately
    // 2G - 2 running - 1 and 2 running + 1 further on.
    int position = m_placed + running;
    int taken = 0;
    for (int i = 0; i < count && group->GetParticipantCount() < maxDrivers; ++i) {
        if (i > 0) {
            if (!snake)
                position += groupCount;
            else
                position += i % 2 == 1 ? 2 * groupCount - 2 * running - 1 : 2 * running + 1;
        }
        // Past the end of the ranking the group simply stays short. Such places, like empty
        // entries and refused drivers, are not counted as taken.
        if (!m_qualifiedList || position >= m_qualifiedList->Count())
            continue;
        TQOR_UserAdds *registration = m_qualifiedList->GetItem(position);
        if (!registration || group->AppendParticipant(registration, false) < 0)
            continue;
        SaveSeat(*group, *registration);
        ++taken;
    }
    return taken;
}

// Cuts the ranking into consecutive blocks, one per letter. With finals up to "B" for 8 drivers,
// mix groups for 10 and 30 ranked drivers, A and B get 8 each, C gets 10 and D the last 4.
bool TRace_FinalManager::BuildExtended()
{
    const TQOR_F_Scheme &scheme = *Scheme();
    m_placed = 0;
    const QString untilMix = scheme.GetUntilMixFinal();
    // Without a text only the A group is a final; every later letter uses the mix settings.
    const uint8_t lastFinal = untilMix.isEmpty() ? kFinalLetterCodeA : static_cast<uint8_t>(untilMix.at(0).unicode());
    for (uint8_t code = kFinalLetterCodeA; !AllPlaced(); ++code) {
        const bool final = code <= lastFinal;
        const int drivers = final ? scheme.GetExtFinalDrivers() : scheme.GetExtMixDrivers();
        // A group that takes nobody, or a letter past "Z", would never place
        // the rest: the building ends with an error instead.
        if (code > kFinalLetterCodeZ || drivers <= 0) {
            PostError(kFinalManager, 21010);
            return false;
        }
        TQOR_Group *group = CreateGroup(LetterCodeToIndex(code), 0,
                                        static_cast<uint16_t>(final ? scheme.GetExtFinalHeats() : scheme.GetExtMixHeats()));
        const int take = std::min(drivers, GetRemaining());
        for (int i = 0; i < take; ++i) {
            // The list needs no null test here, since a missing one counts as zero remaining and
            // the loop would not have been entered.
            TQOR_UserAdds *registration = m_qualifiedList->GetItem(m_placed + i);
            if (registration && group->AppendParticipant(registration, true) >= 0)
                SaveSeat(*group, *registration);
        }
        // Moves on by the whole block, even if an entry was empty or refused; otherwise the next
        // group would start with ranks already handled.
        m_placed += take;
    }
    return true;
}

void TRace_FinalManager::CreateAllHeats()
{
    TQOR_Section *section = RaceServices().FindSection(m_sectionKey);
    if (!section)
        section = m_groups.GetSection();
    // The section prepares its final heats first; the loop below then stores those that have no
    // row yet, for groups of earlier runs as well.
    if (section)
        section->CreateFinalHeats();
    for (int i = 0; i < GetGroupCount(); ++i)
        CreateHeats(*m_groups[i]);
}

bool TRace_FinalManager::CreateHeats(TQOR_Group &group)
{
    TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        TQOR_Heat *heat = heats[i];
        // A heat with a key is already stored. Skipping it allows repeated calls without a second
        // row.
        if (heat->GetHeatData() && heat->GetHeatData()->GetKey() != 0)
            continue;
        heat->SetGroupKey(group.GetKey());
        heat->Insert();
    }
    return true;
}

// Takes back groups in memory, from the end down to the given count. Members lose their final
// position and seat key, which would otherwise refer to rows that were not committed.
void TRace_FinalManager::DropGroupsFrom(int from)
{
    while (GetGroupCount() > from) {
        TQOR_Group *group = GetLastGroup();
        for (int j = 0; j < group->GetParticipantCount(); ++j) {
            TQOR_UserAdds *member = group->GetParticipant(j);
            member->SetGroupPosition(0, TGroupType::gtFinal);
            member->SetPilotKeyFull(0, group->GetFinalLevel(), TGroupType::gtFinal, group->GetLetterIndex());
        }
        // Cleared before the deletion, so that m_currentGroup does not keep pointing at a removed
        // group.
        if (m_currentGroup == group)
            m_currentGroup = nullptr;
        m_groups.DeleteAt(GetGroupCount() - 1);
    }
}

// ---- Groups added and removed ------------------------------------------------

TQOR_Group *TRace_FinalManager::AddGroup(std::unique_ptr<TQOR_Group> group)
{
    TQOR_Group *added = m_groups.AddGroup(std::move(group));
    SortGroups();
    m_built = true;
    return added;
}

// Opens no transaction of its own; both callers wrap it in one, so that a failure between the four
// statements does not leave part of the group behind.
void TRace_FinalManager::DeleteGroupRows(uint32_t groupKey)
{
    // Key 0 stands for a group without a row; running the statements with it would hit any rows
    // whose group_id is 0.
    if (groupKey == 0)
        return;
    TQueryGuard query(m_groups.GetEngine());
    for (const char *sql : {"DELETE FROM \"heat_data\" WHERE \"group_id\" = ?1", "DELETE FROM \"pilot\" WHERE \"group_id\" = ?1",
                            "DELETE FROM \"groups\" WHERE \"key\" = ?1", "DELETE FROM \"linkup\" WHERE \"group_id\" = ?1"}) {
        query->SetSQL(QString::fromLatin1(sql));
        query->Params().BindInt(1, groupKey);
        query->ExecSQL();
    }
}

// Works on the database alone: a group object with this key stays in the list.
bool TRace_FinalManager::DeleteGroupData(uint32_t groupKey)
{
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        DeleteGroupRows(groupKey);
        transaction.Commit();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Deletes the rows first and touches the objects after the Commit, so on failure the group and its
// members stay as they were. Returns false too for a group that is not in this list.
bool TRace_FinalManager::RemoveGroup(TQOR_Group *group, uint32_t sectionKey)
{
    const int index = m_groups.IndexOf(group);
    if (!group || index < 0)
        return false;
    // With no event loaded the key stays 0 and the first statement may match nothing;
    // DeleteGroupRows then still removes the link by the group's key.
    uint32_t eventKey = 0;
    if (const TQOR_Event *event = RaceServices().GetLoadedEvent())
        eventKey = event->GetKey();
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        TQueryGuard query(m_groups.GetEngine());
        query->SetSQL(QStringLiteral("DELETE FROM \"linkup\" WHERE \"event_id\" = ?1 AND \"section_id\" = ?2 "
                                     "AND \"group_id\" = ?3"));
        query->Params().BindInt(1, eventKey).BindInt(2, sectionKey).BindInt(3, group->GetKey());
        query->ExecSQL();
        // The group's seats and heats go with it: its members no longer
        // know their rows, which would otherwise stay behind unreachable.
        DeleteGroupRows(group->GetKey());
        transaction.Commit();
    } catch (const std::exception &) {
        return false;
    }
    // Has to run before DeleteGroupAt, as it reads members, level and letter from the group.
    for (int j = 0; j < group->GetParticipantCount(); ++j)
        group->GetParticipant(j)->SetPilotKeyFull(0, group->GetFinalLevel(), TGroupType::gtFinal,
                                                  group->GetLetterIndex());
    DeleteGroupAt(index);
    return true;
}

void TRace_FinalManager::DeleteGroupAt(int index)
{
    if (TQOR_Group *group = GetGroup(index); group && group == m_currentGroup)
        m_currentGroup = nullptr;
    m_groups.DeleteAt(index);
}
