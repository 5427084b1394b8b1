#pragma once
// A driver's participation in one event and section (table `participant`)
// and the participant lists of an event.
//
// A participant carries the driver's punishments: one bit set for the whole
// event and one per phase (practice, training, qualifying, final), each
// punishment kind on its own bit; the best-heat figures per phase; the
// disqualification and the official warnings.
//
// Ownership: a participant list owns its participants until a registration
// takes one over. The registration then marks it attached and owns it; the
// list keeps listing it but never frees it (neither when it is emptied or
// destroyed nor when the entry is deleted), it only lets go of it.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QString>
#include <QVariantList>

#include <array>
#include <cstdint>

class TQOR_Participant : public TBaseObject {
public:
    explicit TQOR_Participant(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // Every column at its default (combination master item, best heats of
    // the phases 1, all else 0 or empty) and not attached.
    void Clear() override;
    void Reset() override { Clear(); }

    // The bit of a punishment kind, the same in the event-wide set and in
    // each phase set: kind 2 0x40, 3 0x80, 4 0x01, 5 0x02, 6 0x04, 10 0x08,
    // 11 0x10, 12 0x20; 0 for a kind without a bit.
    static uint16_t PunishmentBit(uint8_t kind);

    // The kind's bit is in the event-wide set.
    bool HasPunishment(uint8_t kind) const;
    // The kind's bit is in the event-wide set and in the set of the phase
    // (practice to final); false for any other race type.
    bool HasRaceTypePunishment(TGroupType raceType, uint8_t kind) const;
    // The first phase, practice to final, whose set holds the bit of kind 6,
    // 10, 11 or 12; gtNone when none does or for any other kind.
    TGroupType GetPunishedRaceType(uint8_t kind) const;
    // The phase's number of best-heat punishments; 1 for any other race type.
    uint32_t GetBestHeatNr(TGroupType raceType) const;
    // The phase's laps on the best heat; 0 for any other race type.
    uint16_t GetLapsOnBestHeat(TGroupType raceType) const;

    // Set when a registration took the participant over (it then owns it).
    bool IsAttached() const { return m_attached; }
    void SetAttached(bool attached) { m_attached = attached; }

    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    // The registration key (`user_adds`).
    uint32_t GetPilotId() const { return m_pilotId; }
    void SetPilotId(uint32_t key) { m_pilotId = key; }
    uint32_t GetZovovId() const { return m_zovovId; }
    void SetZovovId(uint32_t key) { m_zovovId = key; }
    uint32_t GetCombiKey() const { return m_combiKey; }
    void SetCombiKey(uint32_t key) { m_combiKey = key; }
    bool IsCombiItem() const { return m_combiItem; }
    void SetCombiItem(bool master) { m_combiItem = master; }

    // The event-wide punishment bits.
    uint16_t GetPunishment() const { return m_punishment; }
    void SetPunishment(uint16_t bits) { m_punishment = bits; }
    // The punishment bits of a phase (practice to final); 0 for others,
    // which also ignore the setter.
    uint16_t GetPhasePunishment(TGroupType raceType) const;
    void SetPhasePunishment(TGroupType raceType, uint16_t bits);
    // The event-wide number of best-heat punishments.
    uint32_t GetEventBestHeatNr() const { return m_bestHeatNr; }
    void SetEventBestHeatNr(uint32_t count) { m_bestHeatNr = count; }
    void SetBestHeatNr(TGroupType raceType, uint32_t count);
    void SetLapsOnBestHeat(TGroupType raceType, uint16_t laps);
    // The event-wide laps and time on the best heat.
    uint16_t GetEventLapsOnBestHeat() const { return m_lapsOnBestHeat; }
    void SetEventLapsOnBestHeat(uint16_t laps) { m_lapsOnBestHeat = laps; }
    // The times on the best heat are kept in seconds.
    int32_t GetEventTimeOnBestHeat() const { return m_timeOnBestHeat; }
    void SetEventTimeOnBestHeat(int32_t seconds) { m_timeOnBestHeat = seconds; }
    // The phase's time on the best heat in seconds; 0 for any other race type.
    int32_t GetTimeOnBestHeat(TGroupType raceType) const;
    void SetTimeOnBestHeat(TGroupType raceType, int32_t seconds);
    // The same in ms, as it is added to a heat's time; 0 for a negative amount.
    int64_t GetTimeOnBestHeatMs(TGroupType raceType) const;

    bool IsDisqualified() const { return m_disqualified; }
    void SetDisqualified(bool disqualified) { m_disqualified = disqualified; }
    // The official warnings 1 to 5; empty for any other number.
    QString GetWarning(int number) const;
    void SetWarning(int number, const QString &text);

private:
    // The phase index of practice (0) to final (3); -1 for other race types.
    static int PhaseIndex(TGroupType raceType);
    // The phase's member of the four, or `otherwise` for another race type;
    // setting another race type's does nothing.
    template <class T>
    T PhaseValue(const std::array<T TQOR_Participant::*, 4> &members, TGroupType raceType, T otherwise) const
    {
        const int phase = PhaseIndex(raceType);
        return phase < 0 ? otherwise : this->*members[phase];
    }
    template <class T>
    void SetPhaseValue(const std::array<T TQOR_Participant::*, 4> &members, TGroupType raceType, T value)
    {
        if (const int phase = PhaseIndex(raceType); phase >= 0)
            this->*members[phase] = value;
    }
    // The members of each phase, practice to final.
    using TPunishmentMember = uint16_t TQOR_Participant::*;
    using TCountMember = uint32_t TQOR_Participant::*;
    using TLapsMember = uint16_t TQOR_Participant::*;
    using TTimeMember = int32_t TQOR_Participant::*;
    static const std::array<TPunishmentMember, 4> kPhasePunishments;
    static const std::array<TCountMember, 4> kPhaseBestHeatNrs;
    static const std::array<TLapsMember, 4> kPhaseLapsOnBestHeat;
    static const std::array<TTimeMember, 4> kPhaseTimesOnBestHeat;
    static const std::array<QString TQOR_Participant::*, 5> kWarnings;

    bool m_attached = false;
    uint32_t m_eventId{};
    uint32_t m_sectionId{};
    uint32_t m_pilotId{};
    uint32_t m_zovovId{};
    uint32_t m_combiKey{};
    bool m_combiItem = true;
    uint16_t m_punishment{};
    uint16_t m_pPunishment{};
    uint16_t m_tPunishment{};
    uint16_t m_hPunishment{};
    uint16_t m_fPunishment{};
    uint32_t m_bestHeatNr{};
    uint32_t m_pBestHeatNr{};
    uint32_t m_tBestHeatNr{};
    uint32_t m_hBestHeatNr{};
    uint32_t m_fBestHeatNr{};
    uint16_t m_lapsOnBestHeat{};
    uint16_t m_pLapsOnBestHeat{};
    uint16_t m_tLapsOnBestHeat{};
    uint16_t m_hLapsOnBestHeat{};
    uint16_t m_fLapsOnBestHeat{};
    int32_t m_timeOnBestHeat{};
    int32_t m_pTimeOnBestHeat{};
    int32_t m_tTimeOnBestHeat{};
    int32_t m_hTimeOnBestHeat{};
    int32_t m_fTimeOnBestHeat{};
    bool m_disqualified{};
    QString m_warning1;
    QString m_warning2;
    QString m_warning3;
    QString m_warning4;
    QString m_warning5;
};

class TQOR_ParticipantList : public TBaseListOf<TQOR_Participant> {
public:
    explicit TQOR_ParticipantList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Participant>(engine) {}
    // Lets go of the attached participants, then frees the others.
    ~TQOR_ParticipantList() override;

    // Lets go of the attached participants, then frees the others.
    void ClearAndFree() override;
    // Takes every attached participant out of the list without freeing it.
    void ReleaseAttached();

    // Takes the entry out of the list: an attached participant is let go,
    // any other freed. Nothing past either end. The stored rows stay.
    void DeleteAt(int index);
    void DeleteItem(TQOR_Participant *item) { DeleteAt(IndexOf(item)); }
    bool DeleteByKey(uint32_t key);
    bool RemoveByKey(uint32_t key) { return DeleteByKey(key); }

    // Appends the participants of the event, by key; nothing for event 0.
    void LoadByEvent(uint32_t eventKey);
    // Appends the participants of the event and section, by key; nothing
    // when either key is 0.
    void LoadByEventSection(uint32_t eventKey, uint32_t sectionKey);
    // Appends one participant per row of the select (every column of table
    // `participant` in its result), with the parameters bound as ?1, ?2 ...
    // Returns how many it appended. Database errors reach the caller.
    int LoadByQuery(const QString &sql, const QVariantList &parameters = {});
};
