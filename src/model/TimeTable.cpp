/*
 * Maps time tables, their items and their delays per section to database tables, and searches the
 * loaded rows. A time table loads its items and configurations by its own key; on insert it gets
 * that key first and hands it to both lists before the configurations are saved. The four race
 * phases go through one table of member pointers, used by the column map and by the access by race
 * type. The searches walk the lists in their present order and give pointers to the items in them,
 * not copies.
 */
#include "model/TimeTable.h"

#include "common/Routines.h"
#include "model/CommonTypes.h"
#include "model/FinalLetters.h"

#include <QByteArray>

#include <algorithm>

namespace {

// A time of day as the time tables store it: on the day numbers' day 0.
QDateTime TimeOfDay(int hour)
{
    return QDateTime(QDate(1899, 12, 30), QTime(hour, 0));
}

// The index 0 to 3 of practice, training, qualifying and final; -1 for any
// other race type.
int PhaseIndex(int raceType)
{
    // The result is an index into Phases() and into the delay members, so both must keep the order
    // practice, training, qualifying, final. Qualifying, race type 3, gives 2.
    const int first = static_cast<int>(TGroupType::gtPractice);
    const int last = static_cast<int>(TGroupType::gtFinal);
    return raceType >= first && raceType <= last ? raceType - first : -1;
}

// An invalid date, such as a default QDate, stands for the current day.
QDate DayOrToday(const QDate &day)
{
    return day.isValid() ? day : WallClockNow().date();
}

} // namespace

bool ItemTypeMatchesRaceType(uint8_t itemType, int raceType)
{
    switch (static_cast<TGroupType>(raceType)) {
    case TGroupType::gtPractice: return itemType == TimeTableItemType::kPractice;
    case TGroupType::gtTraining: return itemType == TimeTableItemType::kTraining;
    case TGroupType::gtQualy: return itemType == TimeTableItemType::kQualifying;
    // Finals are stored under two item types, and a search for finals accepts both.
    case TGroupType::gtFinal:
        return itemType == TimeTableItemType::kFinalMode2 || itemType == TimeTableItemType::kFinal;
    default: return false;
    }
}

// ---- TQOR_TimeTableItem -------------------------------------------------------------

const TColumnMap &TQOR_TimeTableItem::Columns()
{
    using namespace ColumnMap;
    using I = TQOR_TimeTableItem;
    // The map is built at the first call and then shared by all items. The strings are the names
    // in the database, so changing one changes which column is read and written, whereas a member
    // can be renamed freely. A third argument gives the column's default, such as true for
    // "counted".
    static const TColumnMap map(QStringLiteral("timetable_item"), {
        Column("timetable_id", &I::m_timeTableId),
        Column("section_id", &I::m_sectionId),
        Column("group_id", &I::m_groupId),
        Column("heat_id", &I::m_heatId),
        Column("type", &I::m_type, TimeTableItemType::kNone),
        Column("section", &I::m_section),
        Column("group", &I::m_group),
        Column("heat", &I::m_heat),
        Column("marshals", &I::m_marshals),
        Column("break", &I::m_break),
        Column("report_group", &I::m_reportGroup),
        Column("report_heat", &I::m_reportHeat),
        Column("counted", &I::m_counted, true),
        Column("groupnr", &I::m_groupNr),
        Column("heatnr", &I::m_heatNr),
        Column("finalchar", &I::m_finalChar),
        Column("subfinalnr", &I::m_subFinalNr),
        Column("icon", &I::m_icon, 36),
        Column("position", &I::m_position),
        Column("race_time", &I::m_raceTime),
        Column("start_time", &I::m_startTime, kNow),
        Column("end_time", &I::m_endTime, kNow),
        Column("applied", &I::m_applied),
        Column("manually_set", &I::m_manuallySet),
        Column("calculated", &I::m_calculated),
        Column("special_item", &I::m_specialItem),
        Column("backgroundcolor", &I::m_backgroundColor, QStringLiteral("#FFFF00")),
    });
    return map;
}

// ---- TQOR_TimeTableItemList ---------------------------------------------------------

void TQOR_TimeTableItemList::Sort()
{
    // Equal positions give false, as a sorting predicate requires.
    SortBy([](const TQOR_TimeTableItem &later, const TQOR_TimeTableItem &earlier) {
        return later.GetPosition() < earlier.GetPosition();
    });
}

TQOR_TimeTableItem *TQOR_TimeTableItemList::Add(std::unique_ptr<TQOR_TimeTableItem> item, bool resort)
{
    // The item takes the key of this list, whatever it carried before. This has to happen before
    // the next line, which moves the pointer away.
    item->SetTimeTableId(m_timeTableKey);
    return TBaseListOf::Add(std::move(item), resort);
}

void TQOR_TimeTableItemList::LoadByTimeTable(uint32_t timeTableKey)
{
    // The key is kept so that items added after loading are given the same time table.
    m_timeTableKey = timeTableKey;
    LoadWhere(QStringLiteral("\"timetable_id\" = ?1"), {timeTableKey});
    Sort();
}

// ---- TQOR_TimeTableConfig -----------------------------------------------------------

const TColumnMap &TQOR_TimeTableConfig::Columns()
{
    using namespace ColumnMap;
    using C = TQOR_TimeTableConfig;
    static const TColumnMap map(QStringLiteral("timetable_config"), {
        Column("timetable_id", &C::m_timeTableId),
        Column("section_id", &C::m_sectionId),
        Column("participants", &C::m_participants),
        Column("p_timedelay", &C::m_practiceDelay),
        Column("t_timedelay", &C::m_trainingDelay),
        Column("q_timedelay", &C::m_qualifyingDelay),
        Column("f_timedelay", &C::m_finalDelay),
    });
    return map;
}

namespace {
// These objects are there for their construction alone, which happens while the program's static
// objects are initialised.
const TRegisterEntity<TQOR_TimeTableItem> itemRegistration;
const TRegisterEntity<TQOR_TimeTableConfig> configRegistration;
const TRegisterEntity<TQOR_TimeTable> timeTableRegistration;
} // namespace

// Gives a pointer to the data member that holds the delay, so that reading and writing share one
// mapping from race type to member. It is null for a race type outside the four phases, which both
// callers must check before using it.
uint32_t TQOR_TimeTableConfig::*TQOR_TimeTableConfig::DelayMember(int raceType)
{
    using C = TQOR_TimeTableConfig;
    // The order must match PhaseIndex: race type 3 gives index 2 and so the qualifying delay.
    static const std::array<uint32_t C::*, 4> delays{&C::m_practiceDelay, &C::m_trainingDelay,
                                                     &C::m_qualifyingDelay, &C::m_finalDelay};
    const int index = PhaseIndex(raceType);
    return index < 0 ? nullptr : delays[index];
}

// An unknown race type gives 0, the same as a phase configured without delay.
uint32_t TQOR_TimeTableConfig::GetTimeDelay(int raceType) const
{
    const auto member = DelayMember(raceType);
    return member ? this->*member : 0;
}

void TQOR_TimeTableConfig::SetTimeDelay(int raceType, uint32_t delay)
{
    if (const auto member = DelayMember(raceType))
        this->*member = delay;
}

// ---- TQOR_TimeTableConfigList -------------------------------------------------------

void TQOR_TimeTableConfigList::SetTimeTableKey(uint32_t key)
{
    // Configurations can be in the list before their time table has a row; TQOR_TimeTable::Insert
    // calls this so that they are saved with the new key.
    m_timeTableKey = key;
    for (int i = 0; i < Count(); ++i)
        Item(i)->SetTimeTableId(key);
}

void TQOR_TimeTableConfigList::LoadByTimeTable(uint32_t timeTableKey)
{
    m_timeTableKey = timeTableKey;
    LoadWhere(QStringLiteral("\"timetable_id\" = ?1"), {timeTableKey});
}

void TQOR_TimeTableConfigList::SaveAll()
{
    for (int i = 0; i < Count(); ++i) {
        TQOR_TimeTableConfig *config = Item(i);
        // Key 0 marks a configuration that has no row yet.
        if (config->GetKey() != 0)
            config->Update();
        else
            config->Insert();
    }
}

// ---- TQOR_TimeTable -----------------------------------------------------------------

TQOR_TimeTable::TQOR_TimeTable(TNexus_ServerEngine &engine)
    : TBaseObject(engine, Columns()), m_items(engine), m_configs(engine)
{
    // Clear waits for the constructor body because the members of this class do not exist yet
    // while the base class constructor runs.
    Clear();
}

const std::array<std::pair<const char *, TQOR_TimeTable::TPhaseMembers>, 4> &TQOR_TimeTable::Phases()
{
    using T = TQOR_TimeTable;
    // The rows stand in the order of PhaseIndex, and the pointers within a row in the order of the
    // fields of TPhaseMembers. Swapping two pointers of the same type would still compile, but
    // would exchange two columns and two values of GetPhase.
    static const std::array<std::pair<const char *, TPhaseMembers>, 4> phases{{
        {"p_", {&T::m_pStartDate, &T::m_pTolerance, &T::m_pGroupBreak, &T::m_pTimeInterval, &T::m_pUseHeatBreak,
                &T::m_pHeatBreak}},
        {"t_", {&T::m_tStartDate, &T::m_tTolerance, &T::m_tGroupBreak, &T::m_tTimeInterval, &T::m_tUseHeatBreak,
                &T::m_tHeatBreak}},
        {"q_", {&T::m_qStartDate, &T::m_qTolerance, &T::m_qGroupBreak, &T::m_qTimeInterval, &T::m_qUseHeatBreak,
                &T::m_qHeatBreak}},
        {"f_", {&T::m_fStartDate, &T::m_fTolerance, &T::m_fGroupBreak, &T::m_fTimeInterval, &T::m_fUseHeatBreak,
                &T::m_fHeatBreak}},
    }};
    return phases;
}

const TColumnMap &TQOR_TimeTable::Columns()
{
    using namespace ColumnMap;
    using T = TQOR_TimeTable;
    // A lambda builds the list, since the columns of the four phases come from a loop; it runs
    // once, at the first call.
    static const TColumnMap map = [] {
        std::vector<TColumn> columns{
            Column("event_id", &T::m_eventId),
            Column("name", &T::m_name),
            Column("sortindex", &T::m_sortIndex),
            Column("observe_breaks", &T::m_observeBreaks, true),
            Column("morning", &T::m_morning, TimeOfDay(8)),
            Column("noon_from", &T::m_noonFrom, TimeOfDay(12)),
            Column("noon_to", &T::m_noonTo, TimeOfDay(13)),
            Column("evening", &T::m_evening, TimeOfDay(19)),
        };
        // The four race-type blocks, each with its six values in this order.
        const TTimeTablePhase defaults;
        for (const auto &[prefix, members] : Phases()) {
            // Joins the phase's prefix and the value's name: "q_" and "tolerance" give
            // "q_tolerance". The QByteArray is a temporary, so the pointer from constData() is
            // valid only until the end of the statement that calls this.
            const auto name = [prefix](const char *value) { return QByteArray(prefix) + value; };
            columns.push_back(Column(name("startdate").constData(), members.startDate, kNow));
            columns.push_back(Column(name("tolerance").constData(), members.tolerance, defaults.tolerance));
            columns.push_back(Column(name("groupbreak").constData(), members.groupBreak, defaults.groupBreak));
            columns.push_back(Column(name("timeinterval").constData(), members.timeInterval, defaults.timeInterval));
            columns.push_back(Column(name("use_heatbreak").constData(), members.useHeatBreak, defaults.useHeatBreak));
            columns.push_back(Column(name("heatbreak").constData(), members.heatBreak, defaults.heatBreak));
        }
        // Columns of earlier schema steps that nothing reads any more.
        return TColumnMap(QStringLiteral("timetable"), std::move(columns),
                          {QStringLiteral("heatbreak"), QStringLiteral("tolerance"), QStringLiteral("groupbreak"),
                           QStringLiteral("use_heatbreak"), QStringLiteral("date_training"),
                           QStringLiteral("date_qualy"), QStringLiteral("date_final")});
    }();
    return map;
}

uint32_t TQOR_TimeTable::Insert()
{
    // The row comes first because its key is what the configurations refer to. The items only take
    // the key here, while the configurations are saved as well.
    const uint32_t key = InsertRow();
    m_items.SetTimeTableKey(key);
    m_configs.SetTimeTableKey(key);
    m_configs.SaveAll();
    return key;
}

bool TQOR_TimeTable::Update()
{
    const bool updated = UpdateRow();
    // The configurations are saved whatever UpdateRow returned; the result speaks only of the time
    // table's own row.
    m_configs.SaveAll();
    return updated;
}

void TQOR_TimeTable::LoadItems()
{
    // Both lists are selected by this object's key, so the time table's own row must be loaded or
    // inserted before.
    m_items.LoadByTimeTable(GetKey());
    m_configs.LoadByTimeTable(GetKey());
}

TTimeTablePhase TQOR_TimeTable::GetPhase(int raceType) const
{
    const int index = PhaseIndex(raceType);
    if (index < 0)
        return {};
    const TPhaseMembers &m = Phases()[index].second;
    // The values are listed in the field order of TTimeTablePhase. The result is a copy: a change
    // to it reaches the time table only through SetPhase.
    return {this->*m.startDate, this->*m.tolerance,    this->*m.groupBreak,
            this->*m.timeInterval, this->*m.useHeatBreak, this->*m.heatBreak};
}

void TQOR_TimeTable::SetPhase(int raceType, const TTimeTablePhase &phase)
{
    const int index = PhaseIndex(raceType);
    if (index < 0)
        return;
    // All six values are replaced together, so to change one of them, take the phase from
    // GetPhase, alter it and pass it back. Only the object changes here, not its row.
    const TPhaseMembers &m = Phases()[index].second;
    this->*m.startDate = phase.startDate;
    this->*m.tolerance = phase.tolerance;
    this->*m.groupBreak = phase.groupBreak;
    this->*m.timeInterval = phase.timeInterval;
    this->*m.useHeatBreak = phase.useHeatBreak;
    this->*m.heatBreak = phase.heatBreak;
}

// ---- TQOR_TimeTableList -------------------------------------------------------------

void TQOR_TimeTableList::Sort()
{
    // The name decides only between equal sort indexes, without regard to case: "b" with 1, "A"
    // with 1 and "z" with 0 end up as z, A, b.
    SortBy([](const TQOR_TimeTable &later, const TQOR_TimeTable &earlier) {
        if (later.GetSortIndex() != earlier.GetSortIndex())
            return later.GetSortIndex() < earlier.GetSortIndex();
        return UpperCaseUnicode(later.GetName()) < UpperCaseUnicode(earlier.GetName());
    });
}

void TQOR_TimeTableList::LoadByEvent(uint32_t eventKey)
{
    // Only the time tables added by this call load their items. With 2 in the list and 3 more
    // read, the loop covers the indexes 2 to 4. Sorting must wait until after it, because it can
    // mix old and new entries and the start index would no longer separate them.
    const int first = Count();
    LoadWhere(QStringLiteral("\"event_id\" = ?1"), {eventKey});
    for (int i = first; i < Count(); ++i)
        Item(i)->LoadItems();
    Sort();
}

QString TQOR_TimeTableList::GetNameByKey(uint32_t key) const
{
    const TQOR_TimeTable *table = FindByKey(key);
    return table ? table->GetName() : QStringLiteral("n/a");
}

bool TQOR_TimeTableList::HasItemsOnDay(const QDateTime &day) const
{
    const QDate date = day.date();
    // Both searches stop at their first hit, so one item starting on the day is enough.
    return FindFirst([&date](const TQOR_TimeTable &table) {
               return table.Items().FindFirst([&date](const TQOR_TimeTableItem &item) {
                   return item.StartsOn(date);
               }) != nullptr;
           }) != nullptr;
}

// Collects representatives rather than all items of a race type. Outside the finals these are the
// items of heat 1, so a group with four heats appears once. In the finals it is one item for each
// combination of section, sub-final number and letter.
TTimeTableItemRefs TQOR_TimeTableList::CollectItemsOfType(int raceType) const
{
    TTimeTableItemRefs items;
    const bool finals = raceType == static_cast<int>(TGroupType::gtFinal);
    for (int t = 0; t < Count(); ++t) {
        const TQOR_TimeTableItemList &list = Item(t)->Items();
        for (int i = 0; i < list.Count(); ++i) {
            TQOR_TimeTableItem *item = list[i];
            if (!ItemTypeMatchesRaceType(item->GetType(), raceType))
                continue;
            if (!finals) {
                if (item->GetHeatId() == 1)
                    items.push_back(item);
                continue;
            }
            // Finals leave out items that are not counted and those without a heat.
            if (!item->IsCounted() || item->GetHeatId() == 0)
                continue;
            // The first item met stands for its final: heats 1 to 3 of the A final of section 5,
            // with the same sub-final number, give only the one that comes first in the lists.
            const bool known = std::any_of(items.begin(), items.end(), [item](const TQOR_TimeTableItem *taken) {
                return taken->GetSectionId() == item->GetSectionId()
                       && taken->GetSubFinalNr() == item->GetSubFinalNr()
                       && taken->GetFinalChar() == item->GetFinalChar();
            });
            if (!known)
                items.push_back(item);
        }
    }
    return items;
}

// Works in two passes over all time tables: the first counts the section's items per heat number,
// the second collects the items of the most frequent number. With 3 items in heat 1 and 4 each in
// heats 2 and 3, the result is the 4 items of heat 2.
TTimeTableItemRefs TQOR_TimeTableList::CollectItemsOfSection(int32_t sectionKey, int raceType) const
{
    const auto ofSection = [&](const TQOR_TimeTableItem &item) {
        return item.GetSectionId() == sectionKey && ItemTypeMatchesRaceType(item.GetType(), raceType);
    };
    // Indexed directly by heat number, so 1 to 10 are used and element 0 stays out of the search
    // for the maximum.
    std::array<int, 11> counts{};
    for (int t = 0; t < Count(); ++t) {
        const TQOR_TimeTableItemList &list = Item(t)->Items();
        for (int i = 0; i < list.Count(); ++i) {
            const int heat = list[i]->GetHeatId();
            // The range test comes first because it protects the array index. Items with a heat
            // number above 10 are not counted, so they can never be chosen.
            if (heat >= 1 && heat <= 10 && ofSection(*list[i]))
                ++counts[heat];
        }
    }
    // The first of the largest counts: the smallest heat number on ties.
    const auto most = std::max_element(counts.begin() + 1, counts.end());
    TTimeTableItemRefs items;
    // With nothing counted, max_element still points at heat 1, so the empty case has to be caught
    // here.
    if (*most == 0)
        return items;
    const int heat = static_cast<int>(most - counts.begin());
    for (int t = 0; t < Count(); ++t) {
        const TQOR_TimeTableItemList &list = Item(t)->Items();
        for (int i = 0; i < list.Count(); ++i) {
            if (list[i]->GetHeatId() == heat && ofSection(*list[i]))
                items.push_back(list[i]);
        }
    }
    return items;
}

// Without an item, this gives the first item of the day that is no special item; with one, the
// next such item after it in the same time table.
TQOR_TimeTableItem *TQOR_TimeTableList::FindNextItemOnDay(const TQOR_TimeTableItem *item,
                                                          const QDateTime &day) const
{
    const QDate date = day.date();
    for (int t = 0; t < Count(); ++t) {
        const TQOR_TimeTableItemList &list = Item(t)->Items();
        bool afterItem = false;
        for (int i = 0; i < list.Count(); ++i) {
            TQOR_TimeTableItem *candidate = list[i];
            // This filter also applies to the item searched for: if that is a special item or
            // starts on another day, it is never recognised and the result is none.
            if (candidate->IsSpecialItem() || !candidate->StartsOn(date))
                continue;
            // Tested before the comparison below, so that the item itself is not returned as its
            // own successor.
            if (!item || afterItem)
                return candidate;
            if (candidate == item)
                afterItem = true;
        }
        // Only the item's own time table can hold the one after it.
        if (afterItem)
            return nullptr;
    }
    return nullptr;
}

// Finds the first item of the day that isHeat accepts and returns an item after it, not the match
// itself. With the match at index 4, a special item at 5 and a heat of the same day at 6, skip
// false gives index 5 and skip true gives 6.
template <class IsHeat>
TQOR_TimeTableItem *TQOR_TimeTableList::FindAfterHeat(IsHeat isHeat, bool skip, const QDate &today) const
{
    const QDate day = DayOrToday(today);
    for (int t = 0; t < Count(); ++t) {
        const TQOR_TimeTableItemList &list = Item(t)->Items();
        int match = -1;
        for (int i = 0; i < list.Count() && match < 0; ++i) {
            if (list[i]->StartsOn(day) && isHeat(*list[i]))
                match = i;
        }
        // Each time table needs a match of its own; one without is passed over.
        if (match < 0)
            continue;
        if (!skip) {
            // The direct neighbour is taken as it is, even when it is a special item or starts on
            // another day. If the match is the last item, the search goes on in the next time
            // table.
            if (TQOR_TimeTableItem *next = list.Get(match + 1))
                return next;
            continue;
        }
        for (int i = match + 1; i < list.Count(); ++i) {
            if (list[i]->StartsOn(day) && !list[i]->IsSpecialItem())
                return list[i];
        }
    }
    return nullptr;
}

// The heat is described by its section, type, group, number and counted flag, all of which must
// agree; the result is what follows it.
TQOR_TimeTableItem *TQOR_TimeTableList::FindItem(int32_t sectionKey, uint8_t itemType, int32_t groupKey,
                                                 uint32_t heatNr, bool counted, bool skip,
                                                 const QDate &today) const
{
    return FindAfterHeat(
        [&](const TQOR_TimeTableItem &item) {
            return item.GetSectionId() == sectionKey && item.GetType() == itemType && item.GetGroupId() == groupKey
                   && item.GetHeatNr() == heatNr && item.IsCounted() == counted;
        },
        skip, today);
}

TQOR_TimeTableItem *TQOR_TimeTableList::FindItemEx(int32_t sectionKey, uint8_t itemType, uint32_t subFinalNr,
                                                   uint8_t finalLetterIndex, uint32_t heatNr, bool counted,
                                                   bool skip, const QDate &today) const
{
    // Items store the letter as text, so the index is converted once before the walk.
    const QString letter = GetFinalLetter(finalLetterIndex);
    // Identifies a final by its sub-final number and letter where FindItem uses the group key; the
    // walk and the meaning of skip are the same.
    return FindAfterHeat(
        [&](const TQOR_TimeTableItem &item) {
            return item.GetSectionId() == sectionKey && item.GetType() == itemType
                   && item.GetSubFinalNr() == subFinalNr && item.GetFinalChar() == letter
                   && item.GetHeatNr() == heatNr && item.IsCounted() == counted;
        },
        skip, today);
}
