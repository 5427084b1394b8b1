/*
 * Keeps one race group in memory: its drivers in seat order, its heats per phase and the columns
 * of its row in "groups". AddParticipant, RemoveParticipant and MoveParticipant renumber the seats
 * and, when asked, go on to SavePositions, which writes them to the "pilot" table. Selecting a
 * heat sets the group's current heat first and then the matching one of the drivers. Rule and
 * schemes come through the section, frequency locks and distance through the track; without them
 * the answers fall back to null, 0 or false. The list class at the end passes section and track
 * down to its groups.
 */
#include "model/Group.h"

#include "common/Clock.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/ConflictMsg.h"
#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

// ---- Columns ------------------------------------------------------------------------

namespace {

// g_f_char over the text as the row holds it and the letter index it
// stands for ("A".."Z" 0..25, anything else 26); the text travels unchanged
// through reading and writing, SetLetterIndex keeps it up to date.
TColumn FinalLetterColumn(const char *name, QString TQOR_Group::*stored, uint8_t TQOR_Group::*letterIndex)
{
    // Column() by itself knows just the text member. The default, copy and read handlers are
    // replaced so that the letter index changes together with the text; writing keeps the handler
    // from Column(), as the index has no column of its own.
    TColumn column = ColumnMap::Column(name, stored);
    column.setDefault = [stored, letterIndex](TBaseObject &entity) {
        auto &group = static_cast<TQOR_Group &>(entity);
        group.*letterIndex = static_cast<uint8_t>(TFinalChar::fcNone);
        group.*stored = GetFinalLetter(group.*letterIndex);
    };
    column.copy = [stored, letterIndex](TBaseObject &to, const TBaseObject &from) {
        static_cast<TQOR_Group &>(to).*stored = static_cast<const TQOR_Group &>(from).*stored;
        static_cast<TQOR_Group &>(to).*letterIndex = static_cast<const TQOR_Group &>(from).*letterIndex;
    };
    column.read = [stored, letterIndex](TBaseObject &entity, const TNexusQuery &query, int field) {
        auto &group = static_cast<TQOR_Group &>(entity);
        group.*stored = query.FieldText(field);
        // The index is derived from the text, "C" giving 2, while the text stays as read, even
        // where it is no letter.
        group.*letterIndex = ParseFinalLetter(group.*stored);
    };
    return column;
}

} // namespace

const TColumnMap &TQOR_Group::Columns()
{
    using namespace ColumnMap;
    using G = TQOR_Group;
    // Built on the first call and shared by all groups afterwards; the constructor hands this same
    // map to the base class, so it must outlive the groups.
    static const TColumnMap map(QStringLiteral("groups"), {
        Column("g_name", &G::m_name),
        Column("g_nr", &G::m_number),
        Column("g_id", &G::m_groupId),
        FinalLetterColumn("g_f_char", &G::m_storedLetter, &G::m_letterIndex),
        Column("g_sf_nr", &G::m_finalLevel, 1u),
        Column("g_f_nr", &G::m_finalNumber, uint16_t(1)),
        StoredRaceTypeColumn("g_type", &G::m_storedRaceType, &G::m_raceType, true),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Group> groupRegistration;
} // namespace

// ---- Life cycle ---------------------------------------------------------------------

TQOR_Group::TQOR_Group(TNexus_ServerEngine &engine)
    : TBaseObject(engine, Columns()),
      m_participants(engine, false),
      m_teams(engine),
      m_practiceHeats(engine),
      m_trainingHeats(engine),
      m_qualyHeats(engine),
      m_finalHeats(engine)
{
    Clear();
}

TQOR_Group::~TQOR_Group() = default;

void TQOR_Group::SetRaceType(TGroupType raceType)
{
    // The enum and its stored code are two fields for one fact. Setting one alone would make the
    // row written to the database disagree with the type the code works with.
    m_raceType = raceType;
    m_storedRaceType = StoredRaceTypeCode(raceType);
}

void TQOR_Group::SetLetterIndex(uint8_t index)
{
    // The text is what goes into the row, so it is rebuilt from the index here: 1 becomes "B".
    m_letterIndex = index;
    m_storedLetter = GetFinalLetter(index);
}

void TQOR_Group::Reset()
{
    // The current heat is one of the heats freed here (or of no list).
    m_currentHeat = nullptr;
    // Only the contents go: name, number, level, letter, section and track stay as they are. The
    // three plain lists at the end hold pointers to drivers and are emptied too, so that none of
    // them refers to a driver the group has given up.
    m_practiceHeats.ClearAndFree();
    m_trainingHeats.ClearAndFree();
    m_qualyHeats.ClearAndFree();
    m_finalHeats.ClearAndFree();
    m_onlineHeat.reset();
    m_participants.ClearAndFree();
    m_ranking.clear();
    m_startList.clear();
    m_reportList.clear();
}

bool TQOR_Group::LoadByKey(uint32_t key)
{
    // Key 0 stands for "not stored": the group stays unchanged and that counts as success. For
    // other keys true means that the query ran without an exception, not that a row was found, so
    // a caller who needs to know must look at the loaded values.
    if (key == 0)
        return true;
    try {
        SelectRows(GetEngine(), Columns(), QStringLiteral("\"key\" = ?1"), {key}, {}, 1,
                   [this](const TNexusQuery &query) {
                       ReadRow(query);
                       return false;
                   });
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void TQOR_Group::SetTrack(TQOR_Track *track)
{
    // Remembered as well as passed on, because heats created later and drivers added later take
    // their track from m_track.
    m_track = track;
    m_practiceHeats.SetTrack(track);
    m_trainingHeats.SetTrack(track);
    m_qualyHeats.SetTrack(track);
    m_finalHeats.SetTrack(track);
    if (m_onlineHeat)
        m_onlineHeat->SetTrack(track);
}

TQOR_Rule *TQOR_Group::GetRule() const
{
    // A group outside a section has no rule. The callers below test for null and then answer with
    // null, 0 or the default setting.
    return m_section ? m_section->GetRule() : nullptr;
}

TQOR_F_Scheme *TQOR_Group::GetFinalScheme() const
{
    const TQOR_Rule *rule = GetRule();
    return rule ? rule->GetFinalScheme() : nullptr;
}

// ---- Drivers ------------------------------------------------------------------------

bool TQOR_Group::ContainsParticipant(const TQOR_UserAdds *registration) const
{
    return registration && m_participants.IndexOf(registration) >= 0;
}

TQOR_UserAdds *TQOR_Group::FindByPosition(uint8_t position) const
{
    // Seats count from 1, so 0 is not searched for; otherwise a driver whose position was reset to
    // 0 could be returned as seated.
    if (position == 0)
        return nullptr;
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds *driver = m_participants.Item(i);
        if (SeatAt(i, *driver) == position)
            return driver;
    }
    return nullptr;
}

uint8_t TQOR_Group::SeatAt(int index, const TQOR_UserAdds &registration) const
{
    // Only finals seat a driver in two groups of one race type; elsewhere
    // the registration's position is the group's (an online driver may
    // carry a number of his own).
    if (m_raceType != TGroupType::gtFinal)
        return registration.GetGroupPosition(m_raceType);
    // Capped before the cast, because the seat is a byte: index 299 gives 255, where a bare cast
    // of 300 would wrap to 44.
    return static_cast<uint8_t>(std::min(index + 1, 255));
}

uint8_t TQOR_Group::GetGridNumber(const TQOR_UserAdds &registration) const
{
    // 0 is the answer for a driver outside the group, which no index based seat can be, as those
    // begin at 1.
    const int index = m_participants.IndexOf(&registration);
    return index < 0 ? 0 : SeatAt(index, registration);
}

int TQOR_Group::FindPlaceholderIndex() const
{
    for (int i = 0; i < m_participants.Count(); ++i) {
        if (m_participants.Item(i)->GetPlaceholder())
            return i;
    }
    return -1;
}

QList<TQOR_UserAdds *> TQOR_Group::GetPlaceholders() const
{
    QList<TQOR_UserAdds *> placeholders;
    for (int i = 0; i < m_participants.Count(); ++i) {
        if (m_participants.Item(i)->GetPlaceholder())
            placeholders.append(m_participants.Item(i));
    }
    return placeholders;
}

void TQOR_Group::ReportGroupFull()
{
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostTimedText(smInformation, SystemMessageTitles::kRaceManager,
                                QStringLiteral("Maximal number of allowed Pilots (30) in a Group has been reached"),
                                5000);
}

// The null, duplicate and full checks come first, so the insert or append below cannot fail for
// those reasons and its result needs no test. False means that the group is unchanged.
bool TQOR_Group::AddParticipant(int index, TQOR_UserAdds *registration, bool save, uint32_t pilotKey)
{
    if (!registration || ContainsParticipant(registration))
        return false;
    if (IsFull()) {
        ReportGroupFull();
        return false;
    }
    // A negative index asks for the first placeholder's seat. The driver is put in front of the
    // placeholder, which moves back by one and is not removed here; without a placeholder he goes
    // to the end.
    if (index < 0)
        index = FindPlaceholderIndex();
    if (index >= 0)
        InsertParticipantAt(index, registration);
    else
        AppendParticipant(registration, false);
    RenumberPositions();
    // Must come before SavePositions, which then updates the row named by pilotKey. With 0 it
    // looks for a row of this driver and creates one if there is none.
    SetPilotRowKey(*registration, pilotKey);
    if (save)
        SavePositions();
    return true;
}

int TQOR_Group::AppendParticipant(TQOR_UserAdds *registration, bool force)
{
    if (!registration)
        return -1;
    // With force the limit of the group is passed over and no message is posted; the null check
    // holds in both cases.
    if (!force && IsFull()) {
        ReportGroupFull();
        return -1;
    }
    registration->SetTrack(m_track);
    const int index = m_participants.Add(registration);
    // Taken after Add, so the count already includes the new driver: the first one gets position
    // 1. The others keep their positions, which is why no renumbering is needed here.
    registration->SetGroupPosition(static_cast<uint8_t>(m_participants.Count()), m_raceType);
    m_ranking.append(registration);
    return index;
}

bool TQOR_Group::InsertParticipantAt(int index, TQOR_UserAdds *registration)
{
    if (!registration)
        return false;
    if (IsFull()) {
        ReportGroupFull();
        return false;
    }
    registration->SetTrack(m_track);
    // An index beyond the end is pulled back to the end, a negative one to the front. In the
    // ranking the driver goes last whatever his seat, since the ranking has its own order.
    m_participants.Insert(std::clamp(index, 0, m_participants.Count()), registration);
    m_ranking.append(registration);
    RenumberPositions();
    return true;
}

void TQOR_Group::MoveParticipant(int from, int to, bool save)
{
    const int count = m_participants.Count();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    // The target is the row to land in front of, counted before the move. Taking the driver out
    // shifts the rows behind him up by one, so from 1 to 3 becomes Move(1, 2). Moving towards the
    // front shifts nothing before the target and needs no correction.
    if (to > from)
        --to;
    m_participants.Move(from, to);
    RenumberPositions();
    if (save)
        SavePositions();
}

void TQOR_Group::RemoveParticipantAt(int index)
{
    TQOR_UserAdds *driver = m_participants.Get(index);
    if (!driver)
        return;
    // The position is reset and the pointers are taken out of ranking and report list while the
    // driver is still at hand; Delete comes last. The remaining seats keep a gap until
    // RenumberPositions runs, which is left to the caller.
    driver->SetGroupPosition(0, m_raceType);
    m_ranking.removeAll(driver);
    m_reportList.removeAll(driver);
    m_participants.Delete(index);
}

uint32_t TQOR_Group::RemoveParticipant(TQOR_UserAdds *registration, bool save)
{
    const int index = m_participants.IndexOf(registration);
    if (!registration || index < 0)
        return 0;
    // Read before it is cleared, because it is the return value; AddParticipant can take such a
    // key as its pilotKey. A result of 0 means that the driver was not in the group or had no row
    // recorded.
    const uint32_t pilotKey = GetPilotRowKey(*registration);
    SetPilotRowKey(*registration, 0);
    RemoveParticipantAt(index);
    RenumberPositions();
    if (save)
        SavePositions();
    return pilotKey;
}

void TQOR_Group::RenumberPositions()
{
    // Seats follow the list order without gaps. This overwrites whatever position a driver had for
    // this race type, so numbers of his own must be set again after it.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.Item(i)->SetGroupPosition(static_cast<uint8_t>(i + 1), m_raceType);
}

uint32_t TQOR_Group::GetPilotRowKey(const TQOR_UserAdds &registration) const
{
    // Only finals tell their rows apart by level and letter.
    return registration.GetPilotKeyFull(m_finalLevel, m_letterIndex, m_raceType);
}

void TQOR_Group::SetPilotRowKey(TQOR_UserAdds &registration, uint32_t key) const
{
    registration.SetPilotKeyFull(key, m_finalLevel, m_raceType, m_letterIndex);
}

uint32_t TQOR_Group::FindOwnPilotRow(const TQOR_UserAdds &driver) const
{
    // A final takes its own row only: a driver in two finals would otherwise
    // have the position of one written into the row of the other. A final
    // not stored yet has no row of its own.
    if (m_raceType == TGroupType::gtFinal && GetKey() == 0)
        return 0;
    return RaceServices().FindPilotRecordKey(GetEngine(), driver.GetKey(), m_raceType, GetKey());
}

void TQOR_Group::SavePositions()
{
    // Nothing to write, so no query is prepared.
    if (m_participants.IsEmpty())
        return;
    TQueryGuard query(GetEngine());
    query->SetSQL(QStringLiteral("UPDATE \"pilot\" SET \"p_pos\" = ?1 WHERE \"key\" = ?2"));
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds &driver = *m_participants.Item(i);
        // The row is sought in three steps: the key recorded at the driver, then a row already in
        // the database, then a new one. The key found is recorded, so the next save goes straight
        // to the update. Creating without the search could give a driver a second row.
        uint32_t key = GetPilotRowKey(driver);
        if (key == 0) {
            key = FindOwnPilotRow(driver);
            if (key == 0)
                key = RaceServices().CreatePilotRecord(driver, m_finalLevel, m_letterIndex, m_raceType);
            SetPilotRowKey(driver, key);
        }
        bool stored = false;
        if (key != 0) {
            // SeatAt and not i + 1: outside finals the position held by the registration is what
            // gets stored.
            query->Params().BindInt(1, SeatAt(i, driver)).BindInt(2, key);
            // A recorded row that is gone stores nothing: reported as missing.
            stored = query->ExecSQL() > 0;
        }
        // Reported per driver and without leaving the loop, so one failed row does not keep the
        // others from being saved.
        if (!stored) {
            if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
                messages->PostTextId(smError, SystemMessageTitles::kRaceManager, TextId(21001));
        }
    }
}

bool TQOR_Group::AllHavePilotNumbers(bool withOption) const
{
    // Looks for a driver without a number; finding none means that all are numbered. An empty
    // group therefore counts as numbered too.
    const bool numbered = m_participants.FindFirst([](const TQOR_UserAdds &driver) {
        return driver.GetPilotNr() == 0;
    }) == nullptr;
    return numbered && (!withOption || RaceServices().GetPilotNumberSwitch());
}

void TQOR_Group::ClearCurrentTransponders()
{
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds *driver = m_participants.Item(i);
        driver->SetCurrentTransponder(QString());
        driver->SetCurrentCarNumber(0);
    }
}

// ---- Heats --------------------------------------------------------------------------

namespace {

// A heat number from 1; 0 (no heat) for anything below.
uint32_t Number(int number)
{
    // Negative values would turn into huge numbers in the cast, so they become 0 first.
    return number > 0 ? static_cast<uint32_t>(number) : 0;
}

} // namespace

template <class Ensure>
void TQOR_Group::GrowHeats(TQOR_HeatList &heats, int n, Ensure ensure)
{
    // The list grows but does not shrink: with 5 heats and n = 3 nothing is removed, and results
    // in heats 4 and 5 stay. The drivers are gone through even when no heat was added, so one who
    // joined later gets his heats as well.
    while (heats.Count() < n) {
        auto heat = std::make_unique<TQOR_Heat>(GetEngine());
        heat->SetGroupKey(GetKey());
        heat->SetTrack(m_track);
        heats.Add(std::move(heat));
    }
    for (int i = 0; i < m_participants.Count(); ++i)
        ensure(*m_participants.Item(i));
}

void TQOR_Group::SetPracticeHeatCount(int n)
{
    GrowHeats(m_practiceHeats, n, [n](TQOR_UserAdds &driver) { driver.EnsurePracticeHeats(n); });
}

void TQOR_Group::SetTrainingHeatCount(int n)
{
    GrowHeats(m_trainingHeats, n, [n](TQOR_UserAdds &driver) { driver.EnsureTrainingHeats(n); });
}

void TQOR_Group::SetQualyHeatCount(int n)
{
    GrowHeats(m_qualyHeats, n, [n](TQOR_UserAdds &driver) { driver.EnsureQualyHeats(n); });
}

void TQOR_Group::SetFinalHeats(int n, bool withWarmUp)
{
    // The list is about to be freed, so a current heat from it would be left dangling. A current
    // heat of another phase, or the online heat, stays selected.
    if (m_currentHeat && m_finalHeats.IndexOf(m_currentHeat) >= 0)
        m_currentHeat = nullptr;
    // Unlike the other phases, finals are rebuilt from nothing, so the old heats go even when the
    // count is unchanged.
    m_finalHeats.ClearAndFree();
    auto append = [this](uint32_t number, bool warmUp) {
        auto heat = std::make_unique<TQOR_Heat>(GetEngine());
        heat->SetGroupKey(GetKey());
        heat->SetHeatNumber(number);
        heat->SetWarmUp(warmUp ? 1 : 0);
        heat->SetTrack(m_track);
        m_finalHeats.Add(std::move(heat));
    };
    // The warm-up shares number 1 with the first race: n = 3 with warm-up gives the numbers 1, 1,
    // 2, 3. The number alone therefore does not identify a final heat, and its kind must be asked
    // for too.
    if (withWarmUp)
        append(1, true);
    for (int number = 1; number <= n; ++number)
        append(static_cast<uint32_t>(number), false);
    // A negative n already made no heats in the loop above; the drivers get 0 for it, so both
    // sides have the same count.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.Item(i)->CreateFinalHeats(GetKey(), static_cast<int32_t>(m_finalLevel), withWarmUp,
                                                  std::max(n, 0));
}

template <class Select>
void TQOR_Group::SelectPhaseHeat(TQOR_HeatList &heats, int number, Select select)
{
    // Heat numbers count from 1 and list places from 0, so number 3 takes place 2. With 0 or less
    // the group has no current heat, and the drivers are told 0, which means the same to them.
    m_currentHeat = number >= 1 ? heats.Get(number - 1) : nullptr;
    for (int i = 0; i < m_participants.Count(); ++i)
        select(*m_participants.Item(i));
}

void TQOR_Group::SelectPracticeHeat(int number)
{
    SelectPhaseHeat(m_practiceHeats, number, [number](TQOR_UserAdds &driver) { driver.SelectPracticeHeat(Number(number)); });
}

void TQOR_Group::SelectTrainingHeat(int number)
{
    SelectPhaseHeat(m_trainingHeats, number, [number](TQOR_UserAdds &driver) { driver.SelectTrainingHeat(Number(number)); });
}

void TQOR_Group::SelectQualyHeat(int number)
{
    SelectPhaseHeat(m_qualyHeats, number, [number](TQOR_UserAdds &driver) { driver.SelectQualyHeat(Number(number)); });
}

void TQOR_Group::SelectFinalHeat(int number, int kind)
{
    // Sought by number and kind instead of by place, because a warm-up in front shifts the places:
    // race 1 is then at place 1, not 0.
    m_currentHeat = number >= 1 ? m_finalHeats.FindByNumberAndKind(Number(number), kind) : nullptr;
    // The group's key goes along because a driver may be in more than one final and has heats for
    // each.
    for (int i = 0; i < m_participants.Count(); ++i)
        m_participants.Item(i)->SelectFinalHeatByKind(GetKey(), Number(number), kind);
}

TQOR_Heat *TQOR_Group::CreateOnlineHeat()
{
    auto heat = std::make_unique<TQOR_Heat>(GetEngine());
    heat->SetGroupKey(GetKey());
    heat->SetHeatNumber(1);
    heat->SetTrack(m_track);
    // Replaces an earlier online heat, which is destroyed by this assignment. If that one was
    // current, m_currentHeat dangles until the next line sets it. The group stays the owner; the
    // returned pointer is good until the next call or Reset.
    m_onlineHeat = std::move(heat);
    m_currentHeat = m_onlineHeat.get();
    return m_currentHeat;
}

TQOR_Heat *TQOR_Group::FindDriverHeat(const TQOR_UserAdds &registration, const TQOR_Heat &groupHeat) const
{
    return registration.FindHeatMatching(m_raceType, GetKey(), groupHeat);
}

void TQOR_Group::MarkHeatStarted(TQOR_Heat *heat)
{
    if (!heat)
        return;
    // The values are set before Update, so that one write stores identity, start time and started
    // flag together. A heat without data skips this part, but the drivers' heats are still marked
    // below.
    if (TQOR_HeatData *data = heat->GetHeatData()) {
        // A heat data never stored gets its heat's identity with its row.
        if (data->GetKey() == 0)
            data->SetIdentity(heat->GetGroupKey(), heat->GetHeatNumber(), heat->IsWarmUp());
        data->SetStartTime(WallClockNow());
        data->SetStarted(true);
        data->Update();
    }
    for (int i = 0; i < m_participants.Count(); ++i) {
        // A driver may have no heat matching the group's; he is passed over.
        if (TQOR_Heat *own = FindDriverHeat(*m_participants.Item(i), *heat))
            own->SetStarted(1);
    }
}

// ---- Schemes ------------------------------------------------------------------------

uint8_t TQOR_Group::GetStartMode() const
{
    const TQOR_Rule *rule = GetRule();
    if (!rule)
        return 0;
    const auto mode = static_cast<uint8_t>(rule->GetStartMode(m_raceType));
    if (m_raceType == TGroupType::gtFinal)
        return mode;
    // Outside finals just the modes 1 to 3 count, others become 0; a stored 4 gives 0 in
    // qualifying but stays 4 in a final.
    return mode >= 1 && mode <= 3 ? mode : 0;
}

TQOR_Group::TBestNSetting TQOR_Group::GetBestNSetting() const
{
    TBestNSetting setting;
    const TQOR_Rule *rule = GetRule();
    const TQOR_PhaseScheme *phase = nullptr;
    if (rule) {
        switch (m_raceType) {
        case TGroupType::gtPractice: phase = rule->GetPracticeScheme(); break;
        case TGroupType::gtTraining: phase = rule->GetTrainingScheme(); break;
        case TGroupType::gtQualy: phase = rule->GetQualifyingScheme(); break;
        default: break;
        }
    }
    // The final scheme keeps no best-laps count: finals rank best N with N 0.
    if (phase) {
        // Limited before the cast to a byte: 300 becomes 255 instead of wrapping to 44.
        setting.n = static_cast<uint8_t>(std::min<uint32_t>(phase->GetBestLapsCount(), UINT8_MAX));
        setting.kind = phase->GetBestLapsConsecutive();
    }
    // Set for finals and for groups without a rule too, since it depends on track, race type and
    // start mode and not on the phase scheme.
    setting.skip = static_cast<uint8_t>(FirstLapSkipCount(m_track, m_raceType, GetStartMode()));
    return setting;
}

int TQOR_Group::GetListedCount(bool all) const
{
    const int viewed = static_cast<int>(m_ranking.size());
    // The limit applies to finals of level 1 alone; other groups list their whole ranking, as does
    // a caller who asks for all.
    if (all || m_raceType != TGroupType::gtFinal || m_finalLevel != 1)
        return viewed;
    const TQOR_F_Scheme *scheme = GetFinalScheme();
    // Warm-up mode 1 lists every finalist.
    if (!scheme || scheme->GetFinalMode() != 0 || scheme->GetTrainingFinalAMode() != 0)
        return viewed;
    // The direct entries are an upper bound: with 8 of them, a ranking of 10 lists 8 and a ranking
    // of 6 lists 6.
    return std::min<int>(scheme->GetDirectEntryCount(1), viewed);
}

// ---- Conflicts ----------------------------------------------------------------------

bool TQOR_Group::TakesPart(const TQOR_UserAdds &registration)
{
    // A selector outside 1 to 4 leaves the driver out of the frequency checks, both as the one
    // tested and as the opponent.
    const uint8_t selector = registration.GetActiveFrequency();
    return selector >= 1 && selector <= 4;
}

uint32_t TQOR_Group::FrequencyDistance() const
{
    const TQOR_G_Scheme *scheme = m_track ? m_track->GetGScheme() : nullptr;
    // With distance 0 the comparisons with <= still catch equal frequencies, so a missing track or
    // scheme does not switch the check off.
    return scheme ? scheme->GetFreqDistance() : 0;
}

bool TQOR_Group::IsLockedAtTrack(uint32_t frequency) const
{
    // Locks belong to a host, and the track supplies it; without a track no frequency counts as
    // locked.
    return m_track && RaceServices().IsFrequencyLocked(frequency, m_track->GetHostId());
}

namespace {

uint32_t Distance(uint32_t first, uint32_t second)
{
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping: 27145 and
    // 27155 give 10 in either order.
    return first > second ? first - second : second - first;
}

// Whether the frequency is one of the other frequency's two images.
bool IsImageOf(uint32_t frequency, uint32_t other)
{
    uint32_t imageUp = 0;
    uint32_t imageDown = 0;
    // A frequency of 0 means none is set and has no images, so the service is not asked.
    return other != 0 && RaceServices().FindImageFrequencies(other, imageUp, imageDown)
           && (frequency == imageUp || frequency == imageDown);
}

} // namespace

bool TQOR_Group::HasFrequencyConflict(const TQOR_UserAdds *registration, uint32_t frequency) const
{
    // No frequency counts as a conflict, so a caller looking for a usable one cannot end up with
    // 0.
    if (frequency == 0 || IsLockedAtTrack(frequency))
        return true;
    const uint32_t distance = FrequencyDistance();
    for (int i = 0; i < m_participants.Count(); ++i) {
        const TQOR_UserAdds &other = *m_participants.Item(i);
        // The driver himself is left out, since the frequency he already uses would clash with
        // itself. With a null registration the whole group is compared.
        if (&other == registration || !TakesPart(other))
            continue;
        const uint32_t otherFrequency = other.GetActiveFrequencyKey();
        if (otherFrequency == 0)
            continue;
        // The distance itself is still too close: with 10 required, 27145 conflicts with 27155 but
        // not with 27156, unless one is an image of the other.
        if (Distance(frequency, otherFrequency) <= distance || IsImageOf(frequency, otherFrequency))
            return true;
    }
    return false;
}

void TQOR_Group::BuildConflictList(TQOR_ConflictMsgList &list) const
{
    TNexus_ServerEngine &engine = GetEngine();
    auto add = [&](uint8_t kind, TQOR_UserAdds *first, TQOR_UserAdds *second) {
        auto message = std::make_unique<TQOR_ConflictMsg>(engine, kind, first, second);
        // Set before the message is handed over, as the list takes ownership and the local pointer
        // is empty afterwards.
        message->SetGroup(this);
        list.AddUnique(std::move(message));
    };
    const uint32_t distance = FrequencyDistance();
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds *driver = m_participants.Item(i);
        if (!TakesPart(*driver))
            continue;
        const uint32_t frequency = driver->GetActiveFrequencyKey();
        if (frequency == 0) {
            // Without a frequency there is nothing to compare, so this is the only frequency
            // message raised from this driver's side.
            add(ConflictKind::kNoFrequency, driver, nullptr);
            continue;
        }
        // No jump to the next driver here: a locked frequency can also clash with others, and
        // those messages are wanted too.
        if (IsLockedAtTrack(frequency))
            add(ConflictKind::kLockedFrequency, driver, nullptr);
        // Starts at 0 and not at i + 1, because IsImageOf tests one direction and a pair has to be
        // seen from both sides. The symmetric conflicts therefore reach AddUnique twice, with the
        // drivers swapped.
        for (int j = 0; j < m_participants.Count(); ++j) {
            TQOR_UserAdds *other = m_participants.Item(j);
            if (other == driver || !TakesPart(*other))
                continue;
            const uint32_t otherFrequency = other->GetActiveFrequencyKey();
            if (otherFrequency == 0)
                continue;
            // Equal frequencies have distance 0 and would also pass the next test; the else keeps
            // such a pair to the more exact kind.
            if (otherFrequency == frequency)
                add(ConflictKind::kSameFrequency, driver, other);
            else if (Distance(frequency, otherFrequency) <= distance)
                add(ConflictKind::kFrequencyDistance, driver, other);
            // Tested apart from the two kinds above, so a pair can get an image message in
            // addition to one of them.
            if (IsImageOf(frequency, otherFrequency))
                add(ConflictKind::kImageFrequency, driver, other);
        }
    }
    for (int i = 0; i < m_participants.Count(); ++i) {
        TQOR_UserAdds *driver = m_participants.Item(i);
        // A mechanic id of 0 means none, so two drivers without a mechanic do not share one.
        // TakesPart is not asked here: a shared mechanic counts whatever frequency selector the
        // drivers have.
        if (driver->GetMechId() == 0)
            continue;
        for (int j = 0; j < m_participants.Count(); ++j) {
            TQOR_UserAdds *other = m_participants.Item(j);
            if (other != driver && other->GetMechId() == driver->GetMechId())
                add(ConflictKind::kSameMechanic, driver, other);
        }
    }
}

std::unique_ptr<TQOR_ConflictMsgList> TQOR_Group::BuildConflictList() const
{
    auto list = std::make_unique<TQOR_ConflictMsgList>(GetEngine());
    BuildConflictList(*list);
    return list;
}

// ---- Captions and keys --------------------------------------------------------------

QString TQOR_Group::GetDisplayName(const ITextSource &texts) const
{
    switch (m_raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy: {
        // The name is used only while the group id is 0. With an id set it is passed over, and the
        // caption is built from that id: id 7 and number 2 give the text followed by 7.
        if (!m_name.isEmpty() && m_groupId == 0)
            return m_name;
        const qlonglong number = m_groupId > 0 ? qlonglong(m_groupId) : qlonglong(m_number);
        return FillPlaceholders(QStringLiteral("%s %d"), {texts.GetText(TextId(12321)), number});
    }
    case TGroupType::gtFinal: return GetFinalName(texts);
    default: return {};
    }
}

QString TQOR_Group::GetFinalName(const ITextSource &texts) const
{
    const QString letter = GetFinalLetter(m_letterIndex);
    // Level 0 has no level caption in front; its text takes the letter alone.
    if (m_finalLevel == 0)
        return FillPlaceholders(texts.GetText(TextId(12524)), {letter});
    return FillPlaceholders(QStringLiteral("%s - %s"), {GetFinalLevelCaption(m_finalLevel, texts), letter});
}

QString TQOR_Group::GetFinalLevelName(const ITextSource &texts) const
{
    return GetFinalLevelCaption(m_finalLevel, texts);
}

QString TQOR_Group::GetHeatReportKey(int kind) const
{
    const QString letter = GetFinalLetter(m_letterIndex);
    switch (kind) {
    case ReportKeyKind::kLevelAndLetter:
    case ReportKeyKind::kLevelAndLetterToo:
        // Level 2 with letter index 1 gives "hB_s2". Level 1 has no special form here, unlike in
        // GetReportKey: letter A gives "hA_s1".
        return FillPlaceholders(QStringLiteral("h%s_s%d"), {letter, qulonglong(m_finalLevel)});
    case ReportKeyKind::kLetter: return FillPlaceholders(QStringLiteral("h%s"), {letter});
    default: return {};
    }
}

QString TQOR_Group::GetReportKey(int kind) const
{
    const QString letter = GetFinalLetter(m_letterIndex);
    switch (kind) {
    case ReportKeyKind::kLevelAndLetter:
    case ReportKeyKind::kLevelAndLetterToo:
        // Levels 0 and 1 share the key "Main" whatever their letter; from level 2 on the key tells
        // the groups apart, as in "gB_s2".
        if (m_finalLevel <= 1)
            return QStringLiteral("Main");
        return FillPlaceholders(QStringLiteral("g%s_s%d"), {letter, qulonglong(m_finalLevel)});
    case ReportKeyKind::kLetter: return FillPlaceholders(QStringLiteral("g%s"), {letter});
    case ReportKeyKind::kNone: return FillPlaceholders(QStringLiteral("g%s"), {QString()});
    default: return {};
    }
}

// ---- Report data --------------------------------------------------------------------

void TQOR_ReportData::SetGroup(const TQOR_Group *group)
{
    // Without a group the values stay as they were. The number is raised to 0 first, because -1
    // would become 4294967295 in the unsigned field.
    if (group)
        SetGroupValues(group->GetRaceType(), static_cast<uint32_t>(std::max(group->GetNumber(), 0)),
                       group->GetLetterIndex(), static_cast<int32_t>(group->GetFinalLevel()),
                       group->GetFinalNumber());
}

// ---- TQOR_GroupList -----------------------------------------------------------------

void TQOR_GroupList::SetGroupCount(int n, TGroupType raceType)
{
    n = std::max(n, 0);
    // Shrinking drops groups from the end and empties those that remain, drivers and heats
    // included. Growing, or an unchanged count, leaves the present groups as they are. With
    // raceType it is the same: it is given to new groups, not to those already there.
    if (Count() > n) {
        while (Count() > n)
            DeleteAt(Count() - 1);
        for (int i = 0; i < Count(); ++i)
            Item(i)->Reset();
        return;
    }
    while (Count() < n) {
        auto group = std::make_unique<TQOR_Group>(GetEngine());
        // The count before adding plus one, so an empty list starts with group 1.
        group->SetNumber(Count() + 1);
        group->SetRaceType(raceType);
        AddGroup(std::move(group));
    }
}

TQOR_Group *TQOR_GroupList::AddGroup(std::unique_ptr<TQOR_Group> group)
{
    if (!group)
        return nullptr;
    // Given before the group joins the list, so it has the same section and track as its
    // neighbours from the start. The plain pointer is taken before the move, which leaves group
    // empty.
    group->SetSection(m_section);
    group->SetTrack(m_track);
    TQOR_Group *added = group.get();
    Add(std::move(group));
    return added;
}

TQOR_Group *TQOR_GroupList::FindFinalGroup(uint32_t finalLevel, uint8_t letterIndex) const
{
    return FindFirst([&](const TQOR_Group &group) {
        return group.GetFinalLevel() == finalLevel && group.GetLetterIndex() == letterIndex;
    });
}

void TQOR_GroupList::SortLettersWithinLevels(bool ascending)
{
    NeighbourSortBy([ascending](const TQOR_Group &earlier, const TQOR_Group &later) {
        // Groups of different levels count as being in order, so the letters decide only between
        // groups of one level. Equal letters also give false and are not exchanged.
        if (earlier.GetFinalLevel() != later.GetFinalLevel())
            return false;
        return ascending ? later.GetLetterIndex() < earlier.GetLetterIndex()
                         : later.GetLetterIndex() > earlier.GetLetterIndex();
    });
}

void TQOR_GroupList::MoveGroup(int from, int to, bool save)
{
    // Both numbers count from 1, as shown to the user; one out of range changes nothing.
    if (from < 1 || from > Count() || to < 1 || to > Count())
        return;
    Move(from - 1, to - 1);
    for (int i = 0; i < Count(); ++i) {
        TQOR_Group *group = Item(i);
        // Groups that kept their number are not written: moving 2 to 4 in a list of five leaves 1
        // and 5 untouched. Without save the new numbers exist in memory only.
        if (group->GetNumber() == i + 1)
            continue;
        group->SetNumber(i + 1);
        if (save)
            group->Update();
    }
}

TQOR_GroupList &TQOR_GroupList::SetSection(TQOR_Section *section)
{
    // Kept for groups added later, which AddGroup gives the same section.
    m_section = section;
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetSection(section);
    return *this;
}

TQOR_GroupList &TQOR_GroupList::SetTrack(TQOR_Track *track)
{
    m_track = track;
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetTrack(track);
    return *this;
}
