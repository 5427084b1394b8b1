/*
 * Maps the rows of one table to objects and picks per-phase values by race type. The column map
 * ties columns to fields. PhaseIndex turns a race type into a position in four-entry tables of
 * member pointers, which the phase getters and setters look up through PhaseValue and
 * SetPhaseValue. The punishment tests build on these and on PunishmentBit. The list functions load
 * rows and take entries out, and they read the attached mark before freeing an entry.
 */
#include "model/Participant.h"

#include "database/ServerEngine.h"

#include <algorithm>
#include <memory>

// ---- TQOR_Participant ---------------------------------------------------------------

const TColumnMap &TQOR_Participant::Columns()
{
    using namespace ColumnMap;
    using P = TQOR_Participant;
    // Built on the first call and shared by every participant, since the constructor hands it to
    // the base. A third argument is the column's default: the four phase counts start at 1, while
    // the event-wide best_heat_nr has none and starts at 0.
    static const TColumnMap map(QStringLiteral("participant"), {
        Column("event_id", &P::m_eventId),
        Column("section_id", &P::m_sectionId),
        Column("pilot_id", &P::m_pilotId),
        Column("zovov_id", &P::m_zovovId),
        Column("combi_key", &P::m_combiKey),
        Column("combi_item", &P::m_combiItem, true),
        Column("punishment", &P::m_punishment),
        Column("p_punishment", &P::m_pPunishment),
        Column("t_punishment", &P::m_tPunishment),
        Column("h_punishment", &P::m_hPunishment),
        Column("f_punishment", &P::m_fPunishment),
        Column("best_heat_nr", &P::m_bestHeatNr),
        Column("p_best_heat_nr", &P::m_pBestHeatNr, 1),
        Column("t_best_heat_nr", &P::m_tBestHeatNr, 1),
        Column("h_best_heat_nr", &P::m_hBestHeatNr, 1),
        Column("f_best_heat_nr", &P::m_fBestHeatNr, 1),
        Column("laponbestheat", &P::m_lapsOnBestHeat),
        Column("p_laponbestheat", &P::m_pLapsOnBestHeat),
        Column("t_laponbestheat", &P::m_tLapsOnBestHeat),
        Column("h_laponbestheat", &P::m_hLapsOnBestHeat),
        Column("f_laponbestheat", &P::m_fLapsOnBestHeat),
        Column("timeonbestheat", &P::m_timeOnBestHeat),
        Column("p_timeonbestheat", &P::m_pTimeOnBestHeat),
        Column("t_timeonbestheat", &P::m_tTimeOnBestHeat),
        Column("h_timeonbestheat", &P::m_hTimeOnBestHeat),
        Column("f_timeonbestheat", &P::m_fTimeOnBestHeat),
        Column("disqualified", &P::m_disqualified),
        Column("warnings_1", &P::m_warning1),
        Column("warnings_2", &P::m_warning2),
        Column("warnings_3", &P::m_warning3),
        Column("warnings_4", &P::m_warning4),
        Column("warnings_5", &P::m_warning5),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Participant> participantRegistration;
} // namespace

// The order here and in the three tables below must match PhaseIndex. The entries of a table share
// one type, so a swapped pair would still compile and silently mix up two phases.
const std::array<TQOR_Participant::TPunishmentMember, 4> TQOR_Participant::kPhasePunishments = {
    &TQOR_Participant::m_pPunishment, &TQOR_Participant::m_tPunishment, &TQOR_Participant::m_hPunishment,
    &TQOR_Participant::m_fPunishment};
const std::array<TQOR_Participant::TCountMember, 4> TQOR_Participant::kPhaseBestHeatNrs = {
    &TQOR_Participant::m_pBestHeatNr, &TQOR_Participant::m_tBestHeatNr, &TQOR_Participant::m_hBestHeatNr,
    &TQOR_Participant::m_fBestHeatNr};
const std::array<TQOR_Participant::TLapsMember, 4> TQOR_Participant::kPhaseLapsOnBestHeat = {
    &TQOR_Participant::m_pLapsOnBestHeat, &TQOR_Participant::m_tLapsOnBestHeat,
    &TQOR_Participant::m_hLapsOnBestHeat, &TQOR_Participant::m_fLapsOnBestHeat};
const std::array<TQOR_Participant::TTimeMember, 4> TQOR_Participant::kPhaseTimesOnBestHeat = {
    &TQOR_Participant::m_pTimeOnBestHeat, &TQOR_Participant::m_tTimeOnBestHeat,
    &TQOR_Participant::m_hTimeOnBestHeat, &TQOR_Participant::m_fTimeOnBestHeat};
const std::array<QString TQOR_Participant::*, 5> TQOR_Participant::kWarnings = {
    &TQOR_Participant::m_warning1, &TQOR_Participant::m_warning2, &TQOR_Participant::m_warning3,
    &TQOR_Participant::m_warning4, &TQOR_Participant::m_warning5};

void TQOR_Participant::Clear()
{
    // Puts the column defaults over the zero initialisers of the fields, for example 1 into
    // m_pBestHeatNr. The attached mark is not a column and has to be reset separately.
    TBaseObject::Clear();
    m_attached = false;
}

int TQOR_Participant::PhaseIndex(TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return 0;
    case TGroupType::gtTraining: return 1;
    case TGroupType::gtQualy: return 2;
    case TGroupType::gtFinal: return 3;
    default: return -1;
    }
}

uint16_t TQOR_Participant::PunishmentBit(uint8_t kind)
{
    // These bits are stored in the punishment columns, so a changed value would give existing rows
    // another meaning. Kinds combine by OR: 0x05 holds kinds 4 and 6. The result 0 makes every
    // mask test on an unknown kind false.
    switch (kind) {
    case 2: return 0x40;
    case 3: return 0x80;
    case 4: return 0x01;
    case 5: return 0x02;
    case 6: return 0x04;
    case 10: return 0x08;
    case 11: return 0x10;
    case 12: return 0x20;
    default: return 0;
    }
}

bool TQOR_Participant::HasPunishment(uint8_t kind) const
{
    return (m_punishment & PunishmentBit(kind)) != 0;
}

bool TQOR_Participant::HasRaceTypePunishment(TGroupType raceType, uint8_t kind) const
{
    // Both sets must agree. With 0x04 event-wide and 0x0C in qualifying, kind 6 is true there, but
    // kind 10 is false because 0x08 is missing event-wide.
    return HasPunishment(kind) && (GetPhasePunishment(raceType) & PunishmentBit(kind)) != 0;
}

TGroupType TQOR_Participant::GetPunishedRaceType(uint8_t kind) const
{
    // Kinds 2 to 5 do have bits, but are turned away here.
    if (kind != 6 && kind != 10 && kind != 11 && kind != 12)
        return TGroupType::gtNone;
    // The order decides when several phases hold the bit: with 0x08 in both training and final,
    // kind 10 gives gtTraining. The event-wide set is not consulted.
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy,
                                TGroupType::gtFinal}) {
        if ((GetPhasePunishment(raceType) & PunishmentBit(kind)) != 0)
            return raceType;
    }
    return TGroupType::gtNone;
}

uint16_t TQOR_Participant::GetPhasePunishment(TGroupType raceType) const
{
    // The cast is needed because the template deduces its type from both the table and the
    // fallback; a plain 0 would be an int and not compile.
    return PhaseValue(kPhasePunishments, raceType, uint16_t(0));
}

void TQOR_Participant::SetPhasePunishment(TGroupType raceType, uint16_t bits)
{
    SetPhaseValue(kPhasePunishments, raceType, bits);
}

uint32_t TQOR_Participant::GetBestHeatNr(TGroupType raceType) const
{
    // The fallback equals the column default of the phase counts.
    return PhaseValue(kPhaseBestHeatNrs, raceType, uint32_t(1));
}

void TQOR_Participant::SetBestHeatNr(TGroupType raceType, uint32_t count)
{
    SetPhaseValue(kPhaseBestHeatNrs, raceType, count);
}

uint16_t TQOR_Participant::GetLapsOnBestHeat(TGroupType raceType) const
{
    return PhaseValue(kPhaseLapsOnBestHeat, raceType, uint16_t(0));
}

void TQOR_Participant::SetLapsOnBestHeat(TGroupType raceType, uint16_t laps)
{
    SetPhaseValue(kPhaseLapsOnBestHeat, raceType, laps);
}

int32_t TQOR_Participant::GetTimeOnBestHeat(TGroupType raceType) const
{
    return PhaseValue(kPhaseTimesOnBestHeat, raceType, int32_t(0));
}

void TQOR_Participant::SetTimeOnBestHeat(TGroupType raceType, int32_t seconds)
{
    SetPhaseValue(kPhaseTimesOnBestHeat, raceType, seconds);
}

int64_t TQOR_Participant::GetTimeOnBestHeatMs(TGroupType raceType) const
{
    // Widened to 64 bits before multiplying, as 3,000,000 seconds give 3,000,000,000 ms, more than
    // 32 signed bits hold. A stored -5 gives 0.
    return std::max<int64_t>(0, GetTimeOnBestHeat(raceType)) * 1000;
}

QString TQOR_Participant::GetWarning(int number) const
{
    // Warnings count from 1 and the table from 0, so the range check must come before the lookup.
    return number >= 1 && number <= 5 ? this->*kWarnings[number - 1] : QString();
}

void TQOR_Participant::SetWarning(int number, const QString &text)
{
    if (number >= 1 && number <= 5)
        this->*kWarnings[number - 1] = text;
}

// ---- TQOR_ParticipantList -----------------------------------------------------------

TQOR_ParticipantList::~TQOR_ParticipantList()
{
    // The base frees what is left; the attached ones must be gone by then.
    ReleaseAttached();
}

void TQOR_ParticipantList::ClearAndFree()
{
    // Must come first, because the base frees every entry still listed.
    ReleaseAttached();
    TBaseListOf<TQOR_Participant>::ClearAndFree();
}

void TQOR_ParticipantList::ReleaseAttached()
{
    // Runs from the end so that a removal does not shift entries still to be visited; going
    // forward, the neighbour of a removed entry would be skipped.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Item(i)->IsAttached())
            Remove(i);
    }
}

void TQOR_ParticipantList::DeleteAt(int index)
{
    TQOR_Participant *item = Get(index);
    if (!item)
        return;
    // The entry leaves the list before it is freed, so the list never holds a dangling pointer.
    Remove(index);
    if (!item->IsAttached())
        delete item;
}

bool TQOR_ParticipantList::DeleteByKey(uint32_t key)
{
    TQOR_Participant *item = FindByKey(key);
    if (!item)
        return false;
    // Goes through DeleteAt, so an attached participant found by key is let go and not freed.
    DeleteItem(item);
    return true;
}

void TQOR_ParticipantList::LoadByEvent(uint32_t eventKey)
{
    // Returns with the list as it was; entries loaded earlier are not removed.
    if (eventKey == 0)
        return;
    LoadWhere(QStringLiteral("\"event_id\" = ?1"), {eventKey}, QStringLiteral("\"key\", \"section_id\""));
}

void TQOR_ParticipantList::LoadByEventSection(uint32_t eventKey, uint32_t sectionKey)
{
    if (eventKey == 0 || sectionKey == 0)
        return;
    LoadWhere(QStringLiteral("\"event_id\" = ?1 AND \"section_id\" = ?2"), {eventKey, sectionKey});
}

int TQOR_ParticipantList::LoadByQuery(const QString &sql, const QVariantList &parameters)
{
    int appended = 0;
    // Each row's object moves straight into the list, which then owns it. Rows added before an
    // error therefore stay listed, although no count is returned.
    ForEachQueried<TQOR_Participant>(GetEngine(), sql, parameters,
                                     [&](std::unique_ptr<TQOR_Participant> participant, const TNexusQuery &) {
                                         Add(std::move(participant));
                                         ++appended;
                                     });
    return appended;
}
