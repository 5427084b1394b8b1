/*
 * Keeps the heats of a race: their stored rows, the results driven in them and the lists that hold
 * them. A heat built from the engine alone carries heat data for the table, while one from
 * CreateWithResult owns a live result instead, so the methods check which of the two is there. Lap
 * and time punishments change the live result directly and are recorded in the heat so that they
 * can be undone. A heat list either frees its heats or only refers to them. Finals keep a list per
 * group key, created on first use, and can drop what was added since a snapshot of the counts.
 */
#include "model/Heat.h"

#include "common/TextSource.h"
#include "model/LiveResult.h"
#include "model/RaceServices.h"

#include <algorithm>

// ---- TQOR_HeatData ------------------------------------------------------------------

const TColumnMap &TQOR_HeatData::Columns()
{
    using namespace ColumnMap;
    using H = TQOR_HeatData;
    // The map is built on the first call and shared by every object. Its row rule switches off
    // resolving by foreign key, because ResolveKey below decides itself when that key is used.
    static const TColumnMap map(QStringLiteral("heat_data"), {
        Column("group_id", &H::m_groupId),
        Column("h_nr", &H::m_heatNumber),
        Column("endmode", &H::m_endMode),
        Column("startmode", &H::m_startMode),
        Column("starttime", &H::m_startTime, kNow),
        Column("endtime", &H::m_endTime, kNow),
        Column("rating", &H::m_rating),
        Column("running", &H::m_running),
        Column("started", &H::m_started),
        Column("confirmed", &H::m_confirmed),
        Column("is_training", &H::m_isTraining),
        Column("counted", &H::m_counted, true),
        Column("note", &H::m_note),
        Column("decodertime", &H::m_decoderTime),
    }, {}, TRowRules{.resolveByForeignKey = false});
    return map;
}

namespace {
const TRegisterEntity<TQOR_HeatData> heatDataRegistration;
} // namespace

// Makes sure there is a row to work on: a known key is enough, then the foreign key decides, and
// only an object with neither inserts a new row. With a foreign key set, the result is that of the
// lookup and the insert below is not reached.
bool TQOR_HeatData::ResolveKey()
{
    if (GetKey() != 0)
        return true;
    if (GetForeignKey() != 0)
        return ResolveKeyByForeignKey();
    return InsertRow() != 0;
}

// May create the row first through ResolveKey. Without a key there is nothing to write to, so a
// failed resolve ends the update.
bool TQOR_HeatData::Update()
{
    if (!ResolveKey())
        return false;
    return UpdateRow();
}

// A heat counts until it is told otherwise, hence the one flag set to true. Identity, modes and
// times stay as they are.
void TQOR_HeatData::ResetStatus()
{
    m_rating = 0;
    m_counted = true;
    m_running = false;
    m_started = false;
    m_confirmed = false;
}

void TQOR_HeatData::SetIdentity(uint32_t groupKey, uint32_t heatNumber, bool warmUp)
{
    m_groupId = groupKey;
    m_heatNumber = heatNumber;
    m_isTraining = warmUp;
}

// Each mode is checked on its own and a value out of range keeps the old one: SetModes(4, 1)
// leaves the start mode alone and sets the end mode to 1.
void TQOR_HeatData::SetModes(uint8_t startMode, uint8_t endMode)
{
    if (startMode <= 3)
        m_startMode = startMode;
    if (endMode <= 2)
        m_endMode = endMode;
}

// Group, number and warm-up flag together identify a row, since a warm-up and a race heat of one
// group can share a number.
bool TQOR_HeatData::LoadByHeat(uint32_t groupKey, uint32_t heatNumber, bool warmUp)
{
    SetIdentity(groupKey, heatNumber, warmUp);
    return LoadFirst(QStringLiteral("\"group_id\" = ?1 AND \"h_nr\" = ?2 AND \"is_training\" = ?3"),
                     {groupKey, heatNumber, warmUp});
}

namespace {

// The text of value 0 or 1; empty for any other value.
QString TextOfZeroOrOne(const ITextSource &texts, uint8_t value, int textOfZero, int textOfOne)
{
    if (value > 1)
        return {};
    return texts.GetText(value == 0 ? textOfZero : textOfOne);
}

} // namespace

QString TQOR_HeatData::GetRatingText(const ITextSource &texts) const
{
    return TextOfZeroOrOne(texts, m_rating, TextId(12398), TextId(12399));
}

// Only start modes 0 and 1 have a text; 2 and 3, which SetModes also accepts, give an empty
// string.
QString TQOR_HeatData::GetStartModeText(const ITextSource &texts) const
{
    return TextOfZeroOrOne(texts, m_startMode, TextId(12400), TextId(12401));
}

// ---- TQOR_Heat ----------------------------------------------------------------------

TQOR_Heat::TQOR_Heat(TNexus_ServerEngine &engine)
    : TBaseObject(engine), m_heatData(std::make_unique<TQOR_HeatData>(engine))
{
    Clear();
}

// Members are initialised in the order of their declaration, so m_liveResult must stay declared
// before m_ownedResult; otherwise the pointer would be read after the move and be null. No heat
// data is created here.
TQOR_Heat::TQOR_Heat(TNexus_ServerEngine &engine, std::unique_ptr<TQOR_LiveResult> result, uint32_t groupKey)
    : TBaseObject(engine), m_liveResult(result.get()), m_ownedResult(std::move(result))
{
    Clear();
    // Has to follow Clear, which sets the group key to 0.
    m_groupKey = groupKey;
}

std::unique_ptr<TQOR_Heat> TQOR_Heat::CreateWithResult(TNexus_ServerEngine &engine, uint32_t groupKey)
{
    return std::unique_ptr<TQOR_Heat>(new TQOR_Heat(engine, RaceServices().CreateLiveResult(engine), groupKey));
}

// Defined here, where LiveResult.h is included, so that the owned result is destroyed as a
// complete type.
TQOR_Heat::~TQOR_Heat() = default;

// Resets plain values only; heat data, live result and track stay attached. Heat number 0 means
// not numbered yet, and TQOR_HeatList::Add then assigns one.
void TQOR_Heat::Clear()
{
    TBaseObject::Clear();
    m_firstValue = 16;
    m_warmUp = 0;
    m_groupKey = 0;
    m_secondValue = 5;
    m_thirdValue = 17;
    m_heatNumber = 0;
    m_counted = 1;
    m_started = 0;
    m_ranked = 1;
    m_struck = 0;
    m_markValue = 0;
    m_fourthValue = 0;
    m_fifthValue = 0;
}

uint32_t TQOR_Heat::Insert()
{
    if (!m_heatData)
        return 0;
    // The heat's own fields are the valid ones, so they are copied into the row just before it is
    // written.
    m_heatData->SetIdentity(m_groupKey, m_heatNumber, m_warmUp != 0);
    return m_heatData->Insert();
}

void TQOR_Heat::SetTrack(TQOR_Track *track)
{
    m_track = track;
    if (m_liveResult)
        m_liveResult->SetTrack(track);
}

void TQOR_Heat::ResetRunFlags()
{
    m_ranked = 1;
    m_struck = 0;
}

// Never takes more laps than there are: with 12 laps and 15 to deduct, 12 are taken and 0 remain.
// One deduction is remembered, so call GiveBackPunishments before deducting anew.
void TQOR_Heat::DeductLaps(uint16_t laps)
{
    if (!m_liveResult)
        return;
    // The amount kept is the amount taken, so that giving it back restores
    // the laps exactly.
    const auto taken = static_cast<uint16_t>(std::min<uint32_t>(laps, m_liveResult->GetLaps()));
    m_liveResult->SetLaps(m_liveResult->GetLaps() - taken);
    m_lapsDeducted = taken;
}

void TQOR_Heat::AddTime(int64_t milliseconds, bool bestN)
{
    if (!m_liveResult || milliseconds <= 0)
        return;
    TQOR_LapTime &time = bestN ? m_liveResult->BestNTime() : m_liveResult->EndTime();
    time.SetMilliseconds(static_cast<uint32_t>(time.GetMilliseconds() + milliseconds));
    m_timeAdded = milliseconds;
    m_timeAddedToBestN = bestN;
    // The sum is remembered so that GiveBackPunishments can tell whether the time still contains
    // the addition.
    m_timeAfterAdding = time.GetMilliseconds();
}

// Undoes DeductLaps and AddTime, then forgets both, so a second call changes nothing. Example:
// 60000 ms plus 5000 gives 65000; if the time is still 65000 it returns to 60000, but if it has
// since been rewritten to 58000 it stays.
void TQOR_Heat::GiveBackPunishments()
{
    if (m_liveResult && m_lapsDeducted != 0)
        m_liveResult->SetLaps(m_liveResult->GetLaps() + m_lapsDeducted);
    if (m_liveResult && m_timeAdded != 0) {
        // A time written anew since the addition holds none of it.
        TQOR_LapTime &time = m_timeAddedToBestN ? m_liveResult->BestNTime() : m_liveResult->EndTime();
        if (time.GetMilliseconds() == m_timeAfterAdding)
            time.SetMilliseconds(static_cast<uint32_t>(time.GetMilliseconds() - m_timeAdded));
    }
    m_lapsDeducted = 0;
    m_timeAdded = 0;
    m_timeAddedToBestN = false;
    m_timeAfterAdding = 0;
}

// Takes over number, started and counted only; group key and warm-up flag keep the heat's own
// values.
void TQOR_Heat::ApplyHeatData(const TQOR_HeatData &data)
{
    m_heatNumber = data.GetHeatNumber();
    m_started = data.IsStarted() ? 1 : 0;
    m_counted = data.IsCounted() ? 1 : 0;
}

bool TQOR_Heat::LoadHeatData(uint32_t groupKey)
{
    return m_heatData && m_heatData->LoadByHeat(groupKey, m_heatNumber, m_warmUp != 0);
}

// Only the ownership moves. The heat goes on pointing to the result, so the new owner must keep it
// alive while the heat uses it.
std::unique_ptr<TQOR_LiveResult> TQOR_Heat::ReleaseLiveResult()
{
    return std::move(m_ownedResult);
}

// Frees a result the heat owned before, so pointers to that one end here. The new result gets the
// heat's track; none leaves the heat without a result.
void TQOR_Heat::SetLiveResult(std::unique_ptr<TQOR_LiveResult> result)
{
    m_ownedResult = std::move(result);
    m_liveResult = m_ownedResult.get();
    if (m_liveResult)
        m_liveResult->SetTrack(m_track);
}

// ---- TQOR_HeatList ------------------------------------------------------------------

namespace {

// Every kind other than kWarmUp is treated as a race heat.
bool IsOfKind(const TQOR_Heat &heat, int kind)
{
    return heat.IsWarmUp() == (kind == HeatKind::kWarmUp);
}

} // namespace

TQOR_HeatList::TQOR_HeatList(TNexus_ServerEngine &engine, bool owns) : TBaseListOf<TQOR_Heat>(engine)
{
    InitTable();
    // Set after InitTable, which turns ownership on for an empty list.
    m_owns = owns;
}

TQOR_HeatList::~TQOR_HeatList()
{
    // The base frees whatever is still listed.
    ClearAndFree();
}

void TQOR_HeatList::InitTable()
{
    TBaseListOf<TQOR_Heat>::InitTable();
    if (IsEmpty())
        m_owns = true;
    m_groupKey = 0;
    m_value = 0;
    m_track = nullptr;
}

// Without ownership the list is emptied before the adopted heats are destroyed, so it never holds
// pointers to freed heats. Heats added as plain pointers live on with their owners.
void TQOR_HeatList::ClearAndFree()
{
    if (m_owns) {
        TBaseListOf<TQOR_Heat>::ClearAndFree();
    } else {
        TBaseList::Clear();
        m_adopted.clear();
    }
}

// Ownership can change only while the list is empty, since one rule must hold for all its heats.
// Later the answer just tells whether the wish matches the present state.
bool TQOR_HeatList::SetOwns(bool owns)
{
    if (!IsEmpty())
        return owns == m_owns;
    m_owns = owns;
    return true;
}

int TQOR_HeatList::Add(TQOR_Heat *heat)
{
    if (!heat)
        return -1;
    // An unnumbered heat gets its place in the list, so the third one becomes 3; a number already
    // set is kept.
    if (heat->GetHeatNumber() == 0)
        heat->SetHeatNumber(static_cast<uint32_t>(Count()) + 1);
    return TBaseList::Add(heat);
}

// The list takes charge of the heat in either mode. An owning list frees what it lists, so the
// pointer is released to it; otherwise m_adopted holds the heat.
int TQOR_HeatList::Add(std::unique_ptr<TQOR_Heat> heat)
{
    if (!heat)
        return -1;
    TQOR_Heat *added = heat.get();
    if (m_owns)
        heat.release();
    else
        m_adopted.push_back(std::move(heat));
    return Add(added);
}

void TQOR_HeatList::DeleteAt(int index)
{
    TQOR_Heat *heat = Get(index);
    if (!heat)
        return;
    Remove(index);
    if (m_owns) {
        delete heat;
        return;
    }
    // Frees the heat only if it was adopted; one added as a plain pointer is merely taken off the
    // list.
    std::erase_if(m_adopted, [heat](const std::unique_ptr<TQOR_Heat> &held) { return held.get() == heat; });
}

TQOR_Heat *TQOR_HeatList::FindByNumber(uint32_t number) const
{
    return FindFirst([number](const TQOR_Heat &heat) { return heat.GetHeatNumber() == number; });
}

TQOR_Heat *TQOR_HeatList::FindByNumberAndKind(uint32_t number, int kind) const
{
    return FindFirst(
        [number, kind](const TQOR_Heat &heat) { return heat.GetHeatNumber() == number && IsOfKind(heat, kind); });
}

int TQOR_HeatList::CountByKind(int kind) const
{
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        count += IsOfKind(*Item(i), kind) ? 1 : 0;
    return count;
}

bool TQOR_HeatList::AnyStarted() const
{
    return FindFirst([](const TQOR_Heat &heat) { return heat.GetHeatData() && heat.GetHeatData()->IsStarted(); });
}

// Looks for a race heat that is not finished with: without data, not started or not confirmed.
// Warm-ups are ignored, so an empty list or one with warm-ups alone gives true.
bool TQOR_HeatList::AllConfirmed() const
{
    return !FindFirst([](const TQOR_Heat &heat) {
        if (heat.IsWarmUp())
            return false;
        const TQOR_HeatData *data = heat.GetHeatData();
        return !data || !data->IsStarted() || !data->IsConfirmed();
    });
}

bool TQOR_HeatList::AnyResults() const
{
    return FindFirst([](const TQOR_Heat &heat) {
        return !heat.IsWarmUp() && heat.GetLiveResult() && heat.GetLiveResult()->GetLaps() > 0;
    });
}

void TQOR_HeatList::SetTrack(TQOR_Track *track)
{
    m_track = track;
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetTrack(track);
}

// ---- TQOR_FinalHeatList -------------------------------------------------------------

TQOR_FinalHeatList::TQOR_FinalHeatList(TNexus_ServerEngine &engine, bool owns) : m_engine(engine), m_owns(owns)
{
}

// Ownership is on afterwards, even if the object was constructed without it; it applies to the
// lists ListOf creates from then on.
void TQOR_FinalHeatList::InitTable()
{
    ClearAndFree();
    m_owns = true;
    m_track = nullptr;
}

void TQOR_FinalHeatList::ClearAndFree()
{
    m_lists.clear();
}

// A snapshot for AddedSince and TakeBackTo. Both go by position, so lists and heats may only be
// appended in between, not moved or removed.
std::vector<int> TQOR_FinalHeatList::HeatCounts() const
{
    std::vector<int> counts;
    counts.reserve(m_lists.size());
    for (const auto &list : m_lists)
        counts.push_back(list->Count());
    return counts;
}

bool TQOR_FinalHeatList::AddedSince(const std::vector<int> &counts, const TQOR_Heat *heat) const
{
    for (size_t i = 0; heat && i < m_lists.size(); ++i) {
        // A list younger than the snapshot has no count, so all its heats are new. With counts {3,
        // 2} and lists now holding 4, 2 and 1 heats, the new ones are index 3 of the first list
        // and index 0 of the third.
        const int kept = i < counts.size() ? counts[i] : 0;
        for (int h = kept; h < m_lists[i]->Count(); ++h) {
            if (m_lists[i]->Get(h) == heat)
                return true;
        }
    }
    return false;
}

void TQOR_FinalHeatList::TakeBackTo(const std::vector<int> &counts)
{
    // Lists created since the snapshot go as a whole; after this every remaining list has an entry
    // in counts.
    if (m_lists.size() > counts.size())
        m_lists.resize(counts.size());
    for (size_t i = 0; i < m_lists.size(); ++i) {
        // Runs from the end so that the indices still to be visited stay valid.
        for (int h = m_lists[i]->Count() - 1; h >= counts[i]; --h)
            m_lists[i]->DeleteAt(h);
    }
}

// The value is used only when the list is created; an existing list keeps its own. The reference
// survives later additions because each list is allocated separately.
TQOR_HeatList &TQOR_FinalHeatList::ListOf(uint32_t groupKey, int32_t value)
{
    if (TQOR_HeatList *list = FindList(groupKey))
        return *list;
    auto list = std::make_unique<TQOR_HeatList>(m_engine, m_owns);
    list->SetGroupKey(groupKey);
    list->SetValue(value);
    return *m_lists.emplace_back(std::move(list));
}

int TQOR_FinalHeatList::AddHeat(uint32_t groupKey, int32_t value, TQOR_Heat *heat)
{
    // Checked before ListOf, which would otherwise leave an empty list behind for the group.
    if (!heat)
        return -1;
    return ListOf(groupKey, value).Add(heat);
}

int TQOR_FinalHeatList::AddHeat(uint32_t groupKey, int32_t value, std::unique_ptr<TQOR_Heat> heat)
{
    if (!heat)
        return -1;
    return ListOf(groupKey, value).Add(std::move(heat));
}

TQOR_HeatList *TQOR_FinalHeatList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_lists[index].get() : nullptr;
}

TQOR_HeatList *TQOR_FinalHeatList::FindList(uint32_t groupKey) const
{
    for (const auto &list : m_lists) {
        if (list->GetGroupKey() == groupKey)
            return list.get();
    }
    return nullptr;
}

// Counts warm-ups too, unlike CountRaceHeatsOfGroup.
int TQOR_FinalHeatList::GetHeatCountOfGroup(uint32_t groupKey) const
{
    const TQOR_HeatList *list = FindList(groupKey);
    return list ? list->Count() : 0;
}

int TQOR_FinalHeatList::CountRaceHeatsOfGroup(uint32_t groupKey) const
{
    int count = 0;
    ForEachListOf(groupKey, [&count](const TQOR_HeatList &list) { count += list.CountByKind(HeatKind::kRace); });
    return count;
}

// Positions count from 0 and are checked against each list; one that is out of range leaves that
// list unchanged.
void TQOR_FinalHeatList::MoveHeat(uint32_t groupKey, int from, int to)
{
    ForEachListOf(groupKey, [from, to](TQOR_HeatList &list) {
        if (from >= 0 && from < list.Count() && to >= 0 && to < list.Count())
            list.Move(from, to);
    });
}

TQOR_Heat *TQOR_FinalHeatList::GetHeatOfGroup(uint32_t groupKey, int index) const
{
    const TQOR_HeatList *list = FindList(groupKey);
    return list ? list->Get(index) : nullptr;
}

// The kind is needed because a warm-up and a race heat may both have number 1. The first match
// wins.
TQOR_Heat *TQOR_FinalHeatList::FindHeat(uint32_t groupKey, uint32_t number, int kind) const
{
    TQOR_Heat *found = nullptr;
    ForEachListOf(groupKey, [&](const TQOR_HeatList &list) {
        if (!found)
            found = list.FindByNumberAndKind(number, kind);
    });
    return found;
}

void TQOR_FinalHeatList::SetTrack(TQOR_Track *track)
{
    m_track = track;
    for (const auto &list : m_lists)
        list->SetTrack(track);
}
