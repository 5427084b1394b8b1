#pragma once
// A driver's seat in one group of one phase (table `pilot`, the pilot rows)
// and the pilot lists of a group.
//
// Laps and results point to a pilot row (their `pilot_id`). A registration
// has one pilot row per group it drives in, plus the rows without group
// (group 0) that its race types begin with. A row that turns out to be a
// duplicate is locked, not deleted: locked rows no longer take part and are
// never loaded again.

#include "database/BaseObject.h"

#include <QSet>

#include <cstdint>

class TQOR_Pilot : public TBaseObject {
public:
    explicit TQOR_Pilot(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // Seats the registration: group (0 none), registration, stored group
    // type (3 practice, 0 training, 1 qualifying, 2 final; see RaceTypes.h),
    // start position (0 none) and mechanic's person key.
    void SetSeat(uint32_t groupKey, uint32_t registrationKey, uint8_t groupType, uint32_t position,
                 uint32_t mechanicKey);
    // The same for the stored row of that key.
    void SetSeatWithKey(uint32_t key, uint32_t groupKey, uint32_t registrationKey, uint8_t groupType,
                        uint32_t position, uint32_t mechanicKey);

    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t key) { m_groupId = key; }
    // The registration key.
    uint32_t GetPilotId() const { return m_pilotId; }
    void SetPilotId(uint32_t key) { m_pilotId = key; }
    uint32_t GetMechanicId() const { return m_mechanicId; }
    void SetMechanicId(uint32_t key) { m_mechanicId = key; }
    // The start position in the group; 0 for none.
    uint32_t GetPosition() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position; }
    // The stored group type.
    uint8_t GetGroupType() const { return m_groupType; }
    void SetGroupType(uint8_t groupType) { m_groupType = groupType; }

private:
    uint32_t m_groupId{};
    uint32_t m_pilotId{};
    uint32_t m_mechanicId{};
    uint32_t m_position{};
    uint8_t m_groupType{};
};

// The pilot rows of a group (or all unlocked rows). The list owns them.
class TQOR_PilotList : public TBaseListOf<TQOR_Pilot> {
public:
    explicit TQOR_PilotList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Pilot>(engine) {}

    // Frees the pilot from the list; its row stays.
    void DeletePilot(TQOR_Pilot *pilot) { DeleteItem(pilot); }

    // Among the pilots of the registration whose key is not `key`, the last
    // one with a start position (withPosition) or without one; none when
    // there is none.
    TQOR_Pilot *FindDuplicate(uint32_t key, uint32_t registrationKey, bool withPosition) const;

    // Locks the pilot's row (it no longer takes part) and frees the pilot
    // from the list. Database errors reach the caller with the pilot still
    // listed; a row that is gone is not written, the pilot is freed all the
    // same.
    void LockAndRemove(TQOR_Pilot *pilot);

    // Locks and removes the duplicate seats: two or more rows of one
    // registration in one group (same group key and group type).
    // - A seated row (position not 0) with a seated twin: the row without
    //   results goes (the first looked at, when neither has any); when both
    //   have results, both stay and system message 21004 names the group and
    //   the registration (once per group, registration and call).
    // - Rows without position go when their registration has a seated row;
    //   else all but the first of them.
    // Every change removes a pilot, so it ends after at most one pass per
    // pilot and a last pass that changes nothing. Database errors reach the
    // caller.
    void RemoveDuplicates();

    // Appends every row of the table that is not locked, in key order.
    void LoadAll();
    // Appends the unlocked rows of the group and stored group type by start
    // position, then removes the duplicates (RemoveDuplicates).
    void LoadByGroup(uint32_t groupKey, uint8_t groupType);

private:
    // One pass of RemoveDuplicates from the start; true when it removed a
    // pilot (and stopped there).
    bool RemoveFirstDuplicate(QSet<uint64_t> &reported);
    // The other seat of the same registration in the same group and group
    // type: the last seated one (seated) or every unseated one.
    TQOR_Pilot *FindSeatedTwin(const TQOR_Pilot &pilot) const;
    QList<TQOR_Pilot *> UnseatedTwins(const TQOR_Pilot &pilot) const;
    // Locks and removes each pilot; true when there was any.
    bool LockAndRemoveAll(const QList<TQOR_Pilot *> &pilots);
    bool HasResults(const TQOR_Pilot &pilot) const;
    // System message 21004 for the pilot's group and registration.
    static void ReportBothWithResults(const TQOR_Pilot &pilot);
};
