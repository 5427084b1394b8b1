#pragma once
// The groups of a section in practice, training or qualifying: seeding the
// section's participants into groups by one of the arrangement modes,
// placing a single driver with its frequency and mechanic conflicts in
// mind, the conflict list for the operator, pilot and group numbers, and
// storing the groups with their link-ups and pilot rows.
//
// Every operation that writes runs in one transaction and reports false
// when the database (or a pilot-row routine) failed: then neither the
// stored rows nor the groups in memory (members, positions, keys, numbers,
// the built flag) have changed. Groups an operation takes out of the list
// are kept until it ends well, so that a failure can put them back.
//
// Seeding works on its own copy of the participant order: the sorts by
// skill, ranking, championship and lot never reorder the section's
// participant list.
//
// Main thread only.

#include "model/HeatOrder.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PhaseManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ITextSource;
class TQOR_CountryList;
class TQOR_ErrorMsgList;

// The groups of one section in practice (race type 1), training (2) or
// qualifying (3).
class TRace_GroupManager : public TRace_PhaseManager {
public:
    TRace_GroupManager(TNexus_ServerEngine &engine, TQOR_Section *section, TGroupType raceType)
        : TRace_PhaseManager(engine, section), m_raceType(raceType),
          m_arrangement(std::make_unique<TQOR_Arrangement>(engine))
    {
    }

    TGroupType GetRaceType() const { return m_raceType; }

    // Frees every group of the phase, forgets the current group and marks
    // the phase as not built.
    void Clear() { DropGroups(); }

    // The section's participants, which the phase seeds from.
    void SetParticipants(TRace_ParticipantManager *participants) { m_participants = participants; }
    TRace_ParticipantManager *GetParticipants() const { return m_participants; }
    // The section's ranking of the phase before, for result-based seeding.
    void SetRankingList(const TQOR_UserAddsList *list) { m_rankingList = list; }
    const TQOR_UserAddsList *GetRankingList() const { return m_rankingList; }

    // ---- Set-up ----
    // The section's rule (its schemes give heat counts, the reseeding
    // sub-mode and the blocks); the groups reach it through the section.
    void SetRule(TQOR_Rule *rule) { SetSection(rule); }
    // The seeding settings; in memory only, the dialogs fill them.
    TQOR_Arrangement &Arrangement() { return *m_arrangement; }
    const TQOR_Arrangement &Arrangement() const { return *m_arrangement; }
    // The seed of the next draw by lot; without one the clock seeds it.
    void SetRandomSeed(uint32_t seed) { m_randomSeed = seed; }
    // The year championship seeding counts from; 0 (the default) takes the
    // current year of the clock.
    void SetCurrentYear(uint16_t year) { m_currentYear = year; }

    // ---- Groups ----
    // The last group, or none.
    TQOR_Group *GetLastGroup() const { return GetGroup(GetGroupCount() - 1); }
    // n groups of the manager's race type (new ones appended, surplus ones
    // freed, the staying ones emptied); stores nothing.
    void SetGroupCount(int n);
    // One more group of the race type with the heat count of its scheme;
    // with store its row, link-up and heats are inserted. The phase is
    // built afterwards.
    bool AddGroup(TGroupType raceType, uint32_t sectionKey, bool store);
    // Frees the group at the index (stores nothing); false past either end.
    bool DeleteGroupAt(int index);
    // Takes the group out (with store: its link-ups and row deleted and
    // every member's pilot row unlinked) and numbers the rest 1..n (each
    // number stored with store). False for a group not in the list.
    bool RemoveGroup(TQOR_Group *group, uint32_t sectionKey, bool store);
    // Takes every group out, last to first, as RemoveGroup does (without
    // the renumbering); not built afterwards.
    bool ClearGroups(uint32_t sectionKey, bool store);

    // ---- Seeding ----
    // Seeds the participants by the arrangement mode (0 to 2 copies the
    // source's groups, 3 by the result of the phase before, 5 by skill,
    // 6 and 7 by the championship of last and this year, 8 by lot); a
    // built phase is cleared first and, with store, the new groups are
    // stored. Gives whether the phase is built; false, with nothing
    // changed, for a mode that builds nothing or on an error.
    bool BuildGroups(uint32_t sectionKey, const TRace_GroupManager *source, bool store, TGroupType raceType);
    // Places every participant of the section anew (excluded ones too) into
    // the existing groups by the ranking of the phase (1 practice to 4
    // final) and stores the seats and moves their results along.
    bool ReseedByRanking(uint32_t sectionKey, TGroupType phase);
    // Inserts every group's row, its link-up and its members' pilot rows.
    bool StoreGroups(uint32_t sectionKey, TGroupType raceType);
    // Takes the registration out of the first group holding it and
    // renumbers that group; with store also its participant row and pilot
    // row are deleted and the group's positions saved.
    bool RemoveParticipant(TQOR_UserAdds *registration, bool store);

    // ---- Sizes ----
    // 0 for a of 0, else the participants divided by a, rounded up.
    int DivideRoundingUp(int a, int participants) const;
    // The groups needed for that many drivers per group, and the drivers
    // per group for that many groups, over every participant.
    int GroupsNeeded(int driversPerGroup) const;
    int DriversPerGroup(int groupCount) const;

    // ---- Heats of the phase ----
    // The heat indexes (within the scheme's heat count of the first group's
    // race type) at which some group has started its heat.
    int CountHeatsRun() const;
    // No group has a heat not started at the index.
    bool AllHeatsRun(int heatIndex) const;
    // Some group has started a heat among the first heat-count heats of the
    // race type.
    bool AnyHeatRun(TGroupType raceType) const;

    // ---- Placement and conflicts ----
    // Places the registration into a group with fewer than `limit` members,
    // the one with the fewest conflicts among the first four with room in
    // the arrangement's direction. False when no group has room.
    bool PlaceParticipant(TQOR_UserAdds *registration, int limit);
    // Appends the registration to the group numbered `groupNumber` (from 1)
    // without any check; false (nothing placed) past the last group or for
    // a full group.
    bool PlaceInGroup(TQOR_UserAdds *registration, int groupNumber);
    // The frequency and mechanic conflicts of the group, each pair counted
    // both ways, under the arrangement's check switches; the value is the
    // group's index.
    std::unique_ptr<TQOR_ArrangementInfo> CountConflicts(const TQOR_Group &group) const;

    // ---- Pilot and group numbers ----
    // 1, 2, 3 ... over this phase's members of every loaded section in
    // section, group and position order; by country, country group by
    // country group in the order of GroupByCountry (persons without country
    // under text 12500 of the texts; members without a person keep their
    // numbers then).
    bool AssignPilotNumbersAcrossSections(bool byCountry, const TQOR_CountryList &masterCountries,
                                          const ITextSource &texts);
    bool ResetPilotNumbersAcrossSections();
    // Group numbers (g_id) across this phase of every loaded section.
    bool HasGroupNumbers() const;
    bool AssignGroupNumbers(bool store);
    bool ResetGroupNumbers();

private:
    struct TSavedGroup {
        TQOR_Group *group;
        uint32_t key;
        int32_t number;
        uint32_t groupId;
        std::vector<TQOR_UserAdds *> members;
    };
    struct TSavedRegistration {
        TQOR_UserAdds *registration;
        uint8_t position;
        uint32_t pilotKey;
        uint32_t pilotNr;
    };
    struct TSavedPhase {
        bool built = false;
        TQOR_Group *currentGroup = nullptr;
        uint32_t arrangedGroups = 0;
        std::vector<TSavedGroup> groups;
        std::vector<TSavedRegistration> registrations;
    };

    // Runs the work (which throws or gives false on failure) in one
    // transaction; on failure rolls it back, puts the groups and the
    // registrations' race state back as they were and gives false.
    bool RunAtomically(const std::function<bool()> &work);
    TSavedPhase SavePhase() const;
    void RestorePhase(const TSavedPhase &saved);
    // Takes the group out of the list and keeps it until the operation ends.
    void RetireGroupAt(int index);
    // Retires every group, then appends n new ones of the race type.
    void MakeGroups(int n, TGroupType raceType);
    // This race type's group manager of the section.
    TRace_PhaseManager *SamePhaseIn(const TQOR_Section &section) const override;

    // Seeding steps (GroupSeeding.cpp); they throw on a database error.
    std::vector<TQOR_UserAdds *> ParticipantOrder() const;
    int SeedingLimit() const;
    bool CopyGroups(const TRace_GroupManager *source);
    bool SeedByResult(TGroupType raceType);
    bool SeedByBlocks(const std::vector<TQOR_UserAdds *> &eligible);
    bool SeedByStrength();
    bool SeedByChampionship(uint16_t year);
    bool SeedRandomly();
    // Places the eligible registrations one by one with the seeding limit.
    bool PlaceAll(const std::vector<TQOR_UserAdds *> &order, bool withExcluded);
    // PlaceInGroup, the number mirrored when the best pilots go last.
    bool DealToGroup(TQOR_UserAdds *registration, int groupNumber);
    void ClearGroupsNow(uint32_t sectionKey, bool store);
    void StoreGroupsNow(uint32_t sectionKey, TGroupType raceType);
    uint16_t CurrentYear() const;
    uint32_t HeatCountOf(TGroupType raceType) const;
    TQOR_Section *Section() const { return m_groups.GetSection(); }

    const TGroupType m_raceType;
    TRace_ParticipantManager *m_participants = nullptr;
    const TQOR_UserAddsList *m_rankingList = nullptr;
    std::unique_ptr<TQOR_Arrangement> m_arrangement;
    std::vector<std::unique_ptr<TQOR_Group>> m_retired;
    int m_atomicDepth = 0;
    std::optional<uint32_t> m_randomSeed;
    uint16_t m_currentYear = 0;
};
