#pragma once
// The schedule of an event: its time tables (table `timetable`), each with
// its items (one scheduled heat or break each, table `timetable_item`) and
// its per-section settings (table `timetable_config`), and the list of an
// event's time tables with the look-ups the race window, the reports and the
// race manager ask of it. The time tables are written by the import of an
// event archive; no audit lines.
//
// Race types are those of TGroupType: practice 1, training 2, qualifying 3,
// final 4. An item's `type` names its kind: 0 practice, 1 training,
// 2 qualifying, 3 a final under final mode 2, 4 a final under final modes 0
// and 1; 255 (a new item) matches no race type.

#include "database/BaseObject.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The item kinds.
namespace TimeTableItemType {
constexpr uint8_t kPractice = 0;
constexpr uint8_t kTraining = 1;
constexpr uint8_t kQualifying = 2;
constexpr uint8_t kFinalMode2 = 3;
constexpr uint8_t kFinal = 4;
constexpr uint8_t kNone = 255;
} // namespace TimeTableItemType

// Whether an item of that kind belongs to the race type: practice (1) takes
// kind 0, training (2) kind 1, qualifying (3) kind 2, finals (4) kinds 3 and
// 4; any other race type none.
bool ItemTypeMatchesRaceType(uint8_t itemType, int raceType);

// One scheduled heat or break.
class TQOR_TimeTableItem : public TBaseObject {
public:
    explicit TQOR_TimeTableItem(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    // Marks the item as the active one (`applied`).
    void SetActive(bool value) { m_applied = value; }
    bool IsActive() const { return m_applied; }

    uint32_t GetTimeTableId() const { return m_timeTableId; }
    void SetTimeTableId(uint32_t key) { m_timeTableId = key; }
    int32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(int32_t key) { m_sectionId = key; }
    int32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(int32_t key) { m_groupId = key; }
    // The heat number of the item, 1-based.
    int32_t GetHeatId() const { return m_heatId; }
    void SetHeatId(int32_t heat) { m_heatId = heat; }
    uint8_t GetType() const { return m_type; }
    void SetType(uint8_t type) { m_type = type; }
    const QString &GetSection() const { return m_section; }
    void SetSection(const QString &text) { m_section = text; }
    const QString &GetGroup() const { return m_group; }
    void SetGroup(const QString &text) { m_group = text; }
    const QString &GetHeat() const { return m_heat; }
    void SetHeat(const QString &text) { m_heat = text; }
    const QString &GetMarshals() const { return m_marshals; }
    void SetMarshals(const QString &text) { m_marshals = text; }
    const QString &GetBreak() const { return m_break; }
    void SetBreak(const QString &text) { m_break = text; }
    const QString &GetReportGroup() const { return m_reportGroup; }
    void SetReportGroup(const QString &text) { m_reportGroup = text; }
    const QString &GetReportHeat() const { return m_reportHeat; }
    void SetReportHeat(const QString &text) { m_reportHeat = text; }
    bool IsCounted() const { return m_counted; }
    void SetCounted(bool counted) { m_counted = counted; }
    uint32_t GetGroupNr() const { return m_groupNr; }
    void SetGroupNr(uint32_t number) { m_groupNr = number; }
    uint32_t GetHeatNr() const { return m_heatNr; }
    void SetHeatNr(uint32_t number) { m_heatNr = number; }
    // The final letter "A", "B" ...
    const QString &GetFinalChar() const { return m_finalChar; }
    void SetFinalChar(const QString &letter) { m_finalChar = letter; }
    // 0 no sub-final, 1 main final with sub-finals, 2 semi-final ...
    uint32_t GetSubFinalNr() const { return m_subFinalNr; }
    void SetSubFinalNr(uint32_t number) { m_subFinalNr = number; }
    int32_t GetIcon() const { return m_icon; }
    void SetIcon(int32_t icon) { m_icon = icon; }
    int32_t GetPosition() const { return m_position; }
    void SetPosition(int32_t position) { m_position = position; }
    int32_t GetRaceTime() const { return m_raceTime; }
    void SetRaceTime(int32_t raceTime) { m_raceTime = raceTime; }
    const QDateTime &GetStartTime() const { return m_startTime; }
    void SetStartTime(const QDateTime &time) { m_startTime = time; }
    const QDateTime &GetEndTime() const { return m_endTime; }
    void SetEndTime(const QDateTime &time) { m_endTime = time; }
    bool IsManuallySet() const { return m_manuallySet; }
    void SetManuallySet(bool value) { m_manuallySet = value; }
    bool IsCalculated() const { return m_calculated; }
    void SetCalculated(bool value) { m_calculated = value; }
    // A special entry, not a regular heat.
    bool IsSpecialItem() const { return m_specialItem; }
    void SetSpecialItem(bool value) { m_specialItem = value; }
    // "#RRGGBB".
    const QString &GetBackgroundColor() const { return m_backgroundColor; }
    void SetBackgroundColor(const QString &color) { m_backgroundColor = color; }

    // Whether the item's start lies on the day.
    bool StartsOn(const QDate &day) const { return m_startTime.date() == day; }

private:
    uint32_t m_timeTableId{};
    int32_t m_sectionId{};
    int32_t m_groupId{};
    int32_t m_heatId{};
    uint8_t m_type{};
    QString m_section;
    QString m_group;
    QString m_heat;
    QString m_marshals;
    QString m_break;
    QString m_reportGroup;
    QString m_reportHeat;
    bool m_counted{};
    uint32_t m_groupNr{};
    uint32_t m_heatNr{};
    QString m_finalChar;
    uint32_t m_subFinalNr{};
    int32_t m_icon{};
    int32_t m_position{};
    int32_t m_raceTime{};
    QDateTime m_startTime;
    QDateTime m_endTime;
    bool m_applied{};
    bool m_manuallySet{};
    bool m_calculated{};
    bool m_specialItem{};
    QString m_backgroundColor;
};

// Items of the time tables as the look-ups hand them out: the time tables
// keep owning them.
using TTimeTableItemRefs = std::vector<TQOR_TimeTableItem *>;

// The items of one time table, by position; owns them.
class TQOR_TimeTableItemList : public TBaseListOf<TQOR_TimeTableItem> {
public:
    using TBaseListOf::TBaseListOf;

    // Ascending by position; equal positions keep their order.
    void Sort() override;

    uint32_t GetTimeTableKey() const { return m_timeTableKey; }
    void SetTimeTableKey(uint32_t key) { m_timeTableKey = key; }
    // Appends the item (owned from now on) as one of the list's time table;
    // sorts when asked.
    TQOR_TimeTableItem *Add(std::unique_ptr<TQOR_TimeTableItem> item, bool resort);
    // Takes the key as the list's, appends the items of that time table and
    // sorts.
    void LoadByTimeTable(uint32_t timeTableKey);

private:
    uint32_t m_timeTableKey = 0;
};

// The settings of one section in a time table.
class TQOR_TimeTableConfig : public TBaseObject {
public:
    explicit TQOR_TimeTableConfig(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    uint32_t GetTimeTableId() const { return m_timeTableId; }
    void SetTimeTableId(uint32_t key) { m_timeTableId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    // The estimated number of participants.
    uint16_t GetParticipants() const { return m_participants; }
    void SetParticipants(uint16_t count) { m_participants = count; }
    // The time delay to the previous group of the race type (TGroupType:
    // practice 1, training 2, qualifying 3, final 4); 0 for any other.
    uint32_t GetTimeDelay(int raceType) const;
    void SetTimeDelay(int raceType, uint32_t delay);

private:
    // The delay member of the race type; none for any other race type.
    static uint32_t TQOR_TimeTableConfig::*DelayMember(int raceType);

    uint32_t m_timeTableId{};
    uint32_t m_sectionId{};
    uint16_t m_participants{};
    uint32_t m_practiceDelay{};
    uint32_t m_trainingDelay{};
    uint32_t m_qualifyingDelay{};
    uint32_t m_finalDelay{};
};

// The per-section settings of one time table, in load order; owns them.
class TQOR_TimeTableConfigList : public TBaseListOf<TQOR_TimeTableConfig> {
public:
    using TBaseListOf::TBaseListOf;

    uint32_t GetTimeTableKey() const { return m_timeTableKey; }
    // Takes the key as the list's and writes it into every setting.
    void SetTimeTableKey(uint32_t key);
    // Takes the key as the list's and appends the settings of that time
    // table.
    void LoadByTimeTable(uint32_t timeTableKey);
    // Updates the stored settings and inserts the others.
    void SaveAll();

private:
    uint32_t m_timeTableKey = 0;
};

// The start and break settings of one race type in a time table.
struct TTimeTablePhase {
    QDateTime startDate;
    uint32_t tolerance = 300;
    uint32_t groupBreak = 180;
    uint32_t timeInterval = 0;
    bool useHeatBreak = false;
    uint32_t heatBreak = 3600;

    bool operator==(const TTimeTablePhase &) const = default;
};

// One named time table of an event with its items and per-section settings.
class TQOR_TimeTable : public TBaseObject {
public:
    explicit TQOR_TimeTable(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();
    void Reset() override { Clear(); }

    // Stores the row; then the item list takes the new key, and the
    // per-section settings take it too and are saved.
    uint32_t Insert() override;
    // Rewrites the row, then saves the per-section settings.
    bool Update() override;
    // Delete removes the row alone: its items and settings stay stored.

    // Appends the items and the per-section settings stored for its key.
    void LoadItems();
    TQOR_TimeTableItemList &Items() { return m_items; }
    const TQOR_TimeTableItemList &Items() const { return m_items; }
    TQOR_TimeTableConfigList &Configs() { return m_configs; }
    const TQOR_TimeTableConfigList &Configs() const { return m_configs; }
    int GetItemCount() const { return m_items.Count(); }
    // The item at the index; none past the end.
    TQOR_TimeTableItem *GetItem(int index) const { return m_items.Get(index); }

    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    const QString &GetName() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    uint16_t GetSortIndex() const { return m_sortIndex; }
    void SetSortIndex(uint16_t index) { m_sortIndex = index; }
    bool GetObserveBreaks() const { return m_observeBreaks; }
    void SetObserveBreaks(bool value) { m_observeBreaks = value; }
    // The resting times: the morning's end, noon from and to, the
    // evening's start (times of day).
    const QDateTime &GetMorning() const { return m_morning; }
    void SetMorning(const QDateTime &time) { m_morning = time; }
    const QDateTime &GetNoonFrom() const { return m_noonFrom; }
    void SetNoonFrom(const QDateTime &time) { m_noonFrom = time; }
    const QDateTime &GetNoonTo() const { return m_noonTo; }
    void SetNoonTo(const QDateTime &time) { m_noonTo = time; }
    const QDateTime &GetEvening() const { return m_evening; }
    void SetEvening(const QDateTime &time) { m_evening = time; }

    // The settings of a race type (TGroupType: practice 1, training 2,
    // qualifying 3, final 4); the defaults for any other race type, which
    // SetPhase ignores.
    TTimeTablePhase GetPhase(int raceType) const;
    void SetPhase(int raceType, const TTimeTablePhase &phase);

private:
    struct TPhaseMembers {
        QDateTime TQOR_TimeTable::*startDate;
        uint32_t TQOR_TimeTable::*tolerance;
        uint32_t TQOR_TimeTable::*groupBreak;
        uint32_t TQOR_TimeTable::*timeInterval;
        bool TQOR_TimeTable::*useHeatBreak;
        uint32_t TQOR_TimeTable::*heatBreak;
    };
    // The members of practice, training, qualifying and final, with the
    // prefix of their columns.
    static const std::array<std::pair<const char *, TPhaseMembers>, 4> &Phases();

    uint32_t m_eventId{};
    QString m_name;
    uint16_t m_sortIndex{};
    bool m_observeBreaks{};
    QDateTime m_morning;
    QDateTime m_noonFrom;
    QDateTime m_noonTo;
    QDateTime m_evening;
    QDateTime m_pStartDate, m_tStartDate, m_qStartDate, m_fStartDate;
    uint32_t m_pTolerance{}, m_tTolerance{}, m_qTolerance{}, m_fTolerance{};
    uint32_t m_pGroupBreak{}, m_tGroupBreak{}, m_qGroupBreak{}, m_fGroupBreak{};
    uint32_t m_pTimeInterval{}, m_tTimeInterval{}, m_qTimeInterval{}, m_fTimeInterval{};
    bool m_pUseHeatBreak{}, m_tUseHeatBreak{}, m_qUseHeatBreak{}, m_fUseHeatBreak{};
    uint32_t m_pHeatBreak{}, m_tHeatBreak{}, m_qHeatBreak{}, m_fHeatBreak{};

    TQOR_TimeTableItemList m_items;
    TQOR_TimeTableConfigList m_configs;
};

// The time tables of an event, by sort index and name; owns them.
//
// The look-ups that ask for "today" take the day of the wall clock
// (common/Clock.h) unless a day is given.
class TQOR_TimeTableList : public TBaseListOf<TQOR_TimeTable> {
public:
    using TBaseListOf::TBaseListOf;

    // Ascending by sort index, equal ones by name with letter case ignored;
    // equal ones keep their order.
    void Sort() override;

    // Appends the time tables of the event, each with its items and
    // settings, and sorts. The list is not emptied first.
    void LoadByEvent(uint32_t eventKey);
    // Nothing to bring up to date: the list holds what it loaded.
    void Refresh() {}

    // The name of the first time table with the key; "n/a" when none.
    QString GetNameByKey(uint32_t key) const;
    // Whether an item of any time table starts on the day of the moment.
    bool HasItemsOnDay(const QDateTime &day) const;

    // Of the race type (TGroupType 1 to 4), from every time table in order:
    // practice, training and qualifying give their items of heat 1; finals
    // give one counted item of a heat per section, sub-final number and
    // final letter. Any other race type gives none.
    TTimeTableItemRefs CollectItemsOfType(int raceType) const;
    // The items of the section and race type of the heat number (1 to 10)
    // that most such items carry (the smallest number on ties); none when
    // the section has no items of the race type in heats 1 to 10.
    TTimeTableItemRefs CollectItemsOfSection(int32_t sectionKey, int raceType) const;
    // Of the regular items (not special) that start on the day of the
    // moment: without an item the first; with one, the next after it in its
    // own time table (none when the item is not one of them).
    TQOR_TimeTableItem *FindNextItemOnDay(const TQOR_TimeTableItem *item, const QDateTime &day) const;
    // The item after the heat: the first item starting today with that
    // section, kind, group, heat number and counted flag is the heat's; with
    // skip, the result is the next regular item starting today after it in
    // its time table, else the item directly after it whatever its day or
    // kind. A time table that gives no result hands on to the next.
    TQOR_TimeTableItem *FindItem(int32_t sectionKey, uint8_t itemType, int32_t groupKey, uint32_t heatNr,
                                 bool counted, bool skip, const QDate &today = {}) const;
    // The same for finals, by sub-final number and final-letter index (0 to
    // 25 for "A" to "Z") in place of the group.
    TQOR_TimeTableItem *FindItemEx(int32_t sectionKey, uint8_t itemType, uint32_t subFinalNr,
                                   uint8_t finalLetterIndex, uint32_t heatNr, bool counted, bool skip,
                                   const QDate &today = {}) const;

private:
    template <class IsHeat>
    TQOR_TimeTableItem *FindAfterHeat(IsHeat isHeat, bool skip, const QDate &today) const;
};
