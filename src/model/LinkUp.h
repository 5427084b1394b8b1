#pragma once
// Which group belongs to which section and phase of an event (table
// `linkup`), and the link-ups of an event. Written by the seeding and the
// finals building; read by the event loader.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <cstdint>

class TQOR_LinkUp : public TBaseObject {
public:
    explicit TQOR_LinkUp(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    // group_type holds the stored code of the race type (RaceTypes.h). Insert
    // and update write it for practice to final only; for any other race
    // type they keep what the row had (a new row: nothing). A row read with
    // no code or an unknown one has race type gtNone.
    static const TColumnMap &Columns();

    // The columns at their defaults, race type none, no final letter (26),
    // final level 1.
    void Clear() override;
    void Reset() override { Clear(); }

    void SetLink(uint32_t eventKey, uint32_t sectionKey, TGroupType raceType, uint32_t groupKey);

    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t key) { m_groupId = key; }
    TGroupType GetRaceType() const { return m_raceType; }
    void SetRaceType(TGroupType raceType);
    // The group's final letter index (0 to 25, 26 none) and final level, as
    // LoadByEvent takes them from the group.
    uint8_t GetFinalLetterIndex() const { return m_letterIndex; }
    void SetFinalLetterIndex(uint8_t index) { m_letterIndex = index; }
    uint32_t GetFinalLevel() const { return m_finalLevel; }
    void SetFinalLevel(uint32_t level) { m_finalLevel = level; }

private:
    uint32_t m_eventId{};
    uint32_t m_sectionId{};
    uint32_t m_groupId{};
    // The code the row holds (as read, or as the last phase race type set
    // will write it); -1 for none.
    int32_t m_storedGroupType = -1;
    TGroupType m_raceType = TGroupType::gtNone;
    uint8_t m_letterIndex = 26;
    uint32_t m_finalLevel = 1;
};

class TQOR_LinkUpList : public TBaseListOf<TQOR_LinkUp> {
public:
    explicit TQOR_LinkUpList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_LinkUp>(engine) {}

    // Empties the list and loads the event's link-ups of the race type with
    // their groups' final letters and levels: practice, training and
    // qualifying by section and group number; finals by section, final level
    // and letter; gtAll every link-up of the event by section and group key.
    // Link-ups whose group is gone are left out. Nothing for event 0 or
    // another race type.
    void LoadByEvent(uint32_t eventKey, TGroupType raceType);
    // The race type of the group's first link-up; gtNone when it has none.
    TGroupType GetRaceTypeOfGroup(uint32_t groupKey) const;
};
