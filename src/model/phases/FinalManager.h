#pragma once
// The final groups of a section: building them from the qualifying ranking
// level by level (FinalBuilding.cpp) and moving the best drivers of a lower
// final up into the final one level higher (FinalMoveUp.cpp).
//
// Every operation that writes several rows runs in one transaction: it is
// stored whole or not at all, and on failure it answers false (or none) with
// the groups in memory as they were before.
//
// Main thread only.

#include "model/phases/PhaseManager.h"

#include <QList>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

class TQOR_F_Scheme;
class TQOR_Track;

// The final groups of one section.
class TRace_FinalManager : public TRace_PhaseManager {
public:
    using TRace_PhaseManager::TRace_PhaseManager;

    // The highest final level a ladder reaches.
    static constexpr uint32_t kLevelLimit = 65538;

    // With deleteStored, first deletes every final group's stored rows (heat
    // data, pilot rows, the group, its link-ups; all groups in one
    // transaction). Then every member leaves the final (position 0, its
    // pilot key for that final dropped), the groups are freed, no group is
    // current, nobody is placed and the finals are not built. Database
    // errors reach the caller, with nothing deleted and the groups kept.
    void Clear(bool deleteStored);

    // No rule, track, current group or section; nobody placed; not built.
    // The groups stay (Clear frees them).
    void Reset();

    // Puts the groups of each final level into letter order: ascending
    // (A, B, C) when the final scheme starts with A outside the extended
    // mode, or does not start with A in the extended mode; descending
    // otherwise. Groups of different levels keep their order. Nothing
    // without rule or final scheme.
    void SortGroups();

    // The section's qualified participants, best first.
    void SetQualifiedList(const TQOR_UserAddsList *list) { m_qualifiedList = list; }
    const TQOR_UserAddsList *GetQualifiedList() const { return m_qualifiedList; }
    void SetSectionKey(uint32_t key) { m_sectionKey = key; }
    uint32_t GetSectionKey() const { return m_sectionKey; }
    // Qualified drivers placed while building.
    int GetPlaced() const { return m_placed; }

    // ---- Building ----
    // Builds the finals by the final mode of the rule: 0 and 1 level by
    // level, 2 letter groups of the extended mode, 3 nothing (but built).
    // Then every final group gets its heats, stored. All in one
    // transaction: false, with nothing stored and no group added, on a
    // database error or when the extended mode cannot place the drivers.
    // Nothing happens without a rule (true).
    bool BuildFinals();
    // Appends a group (the manager owns it), sorts the groups, built.
    TQOR_Group *AddGroup(std::unique_ptr<TQOR_Group> group);
    // Deletes the group's link-ups of the event and section, its row, its
    // pilot rows and heat data; every member loses its pilot key for the
    // group; the group is freed
    // and taken out of the list. False (group kept) on a database error or
    // for a group not held.
    bool RemoveGroup(TQOR_Group *group, uint32_t sectionKey);
    // Frees the group at the index (nothing stored changes).
    void DeleteGroupAt(int index);
    // Deletes the group's heat data, pilot rows, row and link-ups; nothing
    // for key 0. False on a database error.
    bool DeleteGroupData(uint32_t groupKey);
    // Gives every heat of the group's final heat list its identity and
    // stores it. Database errors reach the caller.
    bool CreateHeats(TQOR_Group &group);

    // ---- Queries ----
    TQOR_Group *GetFirstGroup() const { return GetGroup(0); }
    TQOR_Group *GetLastGroup() const { return GetGroup(GetGroupCount() - 1); }
    // The group of that level and letter, searched from the end; none.
    TQOR_Group *FindGroup(uint32_t level, uint8_t letterIndex) const;
    uint32_t GetHighestLevel() const;
    int CountGroupsAtLevel(uint32_t level) const;
    // Groups exist and the finals are built.
    bool IsBuiltWithGroups() const { return IsBuilt() && GetGroupCount() > 0; }
    // Any heat of any final group has been started.
    bool AnyHeatRun() const;
    // Qualified drivers not placed yet.
    int GetRemaining() const;
    // Final mode 0, 1 or 2 and nobody left to place.
    bool AllPlaced() const;

    // ---- Move-up ----
    // Moves the best drivers of the lower final that has just been run up
    // into the finals one level higher (final modes 0 and 1); the groups
    // that received drivers, or an empty list. One transaction: on a
    // database error nothing moves and the answer is none.
    std::unique_ptr<QList<TQOR_Group *>> MoveUp(TQOR_Group *group, uint8_t finalMode);
    // Takes the movers out again of the higher finals that the group feeds,
    // unless one of them is busy in the race window or has a started heat.
    // False, with nothing changed, when one is, and on a database error.
    bool UndoMoveUp(TQOR_Group *group);
    // The members behind the direct entries of the group's level leave it
    // and lose their pilot row. False on a database error.
    bool RemoveMovedUp(TQOR_Group *group);
    // The heats of the finals that feed the group are no longer confirmed,
    // stored. False on a database error.
    bool ReopenLowerFinals(TQOR_Group *group);
    // Extended mode only: every final group's heat of that number and kind
    // has been started.
    bool AllHeatsOfNumberStarted(uint32_t heatNumber, bool warmUp) const;
    // Sorts the registrations by their final result: without points by
    // laps, then total time, drivers excluded from the event last; with
    // points in the order of the section's final classification.
    bool SortByFinalResult(QList<TQOR_UserAdds *> &list) const;
    // The group is open in the race window of the finals while a heat runs
    // (race state started, interrupted or over).
    bool IsBusy(const TQOR_Group *group) const;

    // The letter cycle that spreads movers over the groups of a level:
    // A, B, ..., the last, A, ... or with the snake A, B, ..., the last,
    // the last, ..., B, A, A, ... Starts over with Reset.
    class TLetterCycle {
    public:
        TLetterCycle(int groupCount, bool snake) : m_count(groupCount > 0 ? groupCount : 1), m_snake(snake) {}
        uint8_t Next();

    private:
        int m_count;
        bool m_snake;
        int m_counter = 0;
    };

protected:
    TRace_PhaseManager *SamePhaseIn(const TQOR_Section &section) const override;

private:
    const TQOR_F_Scheme *Scheme() const;
    uint8_t FinalMode() const;

    // Building steps; false ends the building with an error.
    bool BuildLadder(int variant);
    bool BuildExtended();
    void CreateAllHeats();
    // A new final group stored with its link-up and filled from the
    // qualified list; the number of positions taken.
    int FillGroup(int count, uint8_t letter, uint32_t level, uint16_t heats, int groupCount, int running);
    TQOR_Group *CreateGroup(uint8_t letter, uint32_t level, uint16_t heats);
    // Undoes in memory the groups from index `from` on (members out, groups
    // freed): a failed building leaves the manager as it was.
    void DropGroupsFrom(int from);
    // The group's heat data, pilot rows, row and link-ups deleted; errors
    // reach the caller.
    void DeleteGroupRows(uint32_t groupKey);

    // A seat or link-up that could not be stored: ends the operation, whose
    // transaction then stores nothing.
    class TSeatFailed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // The seat of a driver in a final group: its pilot row written with the
    // group, type and position (created when missing). TSeatFailed when
    // it cannot be stored.
    static void SaveSeat(TQOR_Group &group, TQOR_UserAdds &registration);
    // The driver's pilot row of the group deleted and forgotten;
    // TSeatFailed when it cannot be.
    static void DeleteSeat(TQOR_Group &group, TQOR_UserAdds &registration);
    // A driver placed into a higher final, with what placing him changed of
    // him: his final position (his seat in the final he came from), his
    // track, the pilot-row key he remembers for the target's seat and his
    // final heats (those of the target are created for him).
    struct TPlacedMover {
        TQOR_Group *target = nullptr;
        TQOR_UserAdds *mover = nullptr;
        uint8_t position = 0;
        TQOR_Track *track = nullptr;
        uint32_t seatKey = 0;
        TQOR_UserAdds::TFinalHeatsMark heats;
    };
    // Appends the driver with its heats of the target and its seat; false
    // for a full target (the driver stays behind). Should his seat not be
    // stored, he is taken back and the error goes on.
    bool PlaceInto(TQOR_Group &target, TQOR_UserAdds &registration, QList<TQOR_Group *> &received,
                   TPlacedMover &placed);
    // Takes a placed driver out of the target again, as he was before: with
    // no heat of it and the seat he remembered.
    static void TakeBack(const TPlacedMover &placed);

    // Move-up steps (FinalMoveUp.cpp).
    class TMoveUp;
    friend class TMoveUp;
    bool RemoveMovedUpRows(TQOR_Group &group);
    // RemoveMovedUp over several groups in one transaction.
    bool RemoveMovedUpFrom(const QList<TQOR_Group *> &groups);

    const TQOR_UserAddsList *m_qualifiedList = nullptr;
    uint32_t m_sectionKey = 0;
    int m_placed = 0;
};
