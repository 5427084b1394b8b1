/*
 * Maps track records to rows of one table, turns them into text and keeps them in a list that owns
 * them. A load first frees the old records, then sorts pointers to the new ones into views: by the
 * active flag for a whole track, by day or track record for one section. FindRecord searches the
 * day and track views alone. The views hold bare pointers, so a record must have left them before
 * it is freed.
 */
#include "model/Record.h"

#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "model/RaceTypes.h"
#include "model/Track.h"

#include <algorithm>

// ---- TQOR_Record --------------------------------------------------------------------

const TColumnMap &TQOR_Record::Columns()
{
    using namespace ColumnMap;
    using R = TQOR_Record;
    // Built once, on the first call, and shared by all records; Clone copies through it too. A new
    // stored member needs a line here, or it is neither loaded nor copied.
    static const TColumnMap map(QStringLiteral("record"), {
        Column("event_id", &R::m_eventId),
        Column("track_id", &R::m_trackId),
        Column("section_id", &R::m_sectionId),
        Column("heat_type", &R::m_heatType),
        Column("date", &R::m_date, kNow),
        Column("track_condition", &R::m_trackCondition),
        Column("track_temperature", &R::m_trackTemperature),
        Column("active", &R::m_active, true),
        Column("pilot", &R::m_pilot),
        Column("record_type", &R::m_recordType),
        Column("day_record", &R::m_dayRecord, true),
        Column("race_term", &R::m_raceTerm),
        Column("lap", &R::m_laps),
        Column("lap_nr", &R::m_lapNumber),
        Column("best_lap_n", &R::m_bestLapCount),
        Column("best_lap", &R::m_bestLap),
        Column("end_time", &R::m_endTime),
    });
    return map;
}

namespace {
const TRegisterEntity<TQOR_Record> recordRegistration;
} // namespace

std::unique_ptr<TQOR_Record> TQOR_Record::Clone() const
{
    auto copy = std::make_unique<TQOR_Record>(GetEngine());
    copy->SetKey(GetKey());
    copy->SetForeignKey(GetForeignKey());
    Columns().Copy(*copy, *this);
    return copy;
}

TGroupType TQOR_Record::GetRaceType() const
{
    const TGroupType raceType = RaceTypeFromStoredCode(m_heatType);
    return raceType == TGroupType::gtNone ? TGroupType::gtAll : raceType;
}

uint8_t TQOR_Record::GetRecordKind() const
{
    // Works because kBestLap is 0 and kBestLaps is 1: a stored 1 stays 1, a stored 7 becomes 2.
    // GetValueText uses this; FindRecord compares the stored value.
    return m_recordType <= RecordType::kBestLaps ? m_recordType : RecordType::kEndTime;
}

QString TQOR_Record::TimeText(uint32_t milliseconds)
{
    // The rest below a second is padded to three digits: 61007 splits into 61 s and 7 ms and gives
    // "01:01.007", not "01:01.7".
    return SecondsToClockText(milliseconds / 1000, false) + u'.'
           + QString::number(milliseconds % 1000).rightJustified(3, u'0');
}

QString TQOR_Record::GetBestLapText() const
{
    if (m_lapNumber == 0)
        return TimeText(m_bestLap);
    return FillPlaceholders(QStringLiteral("%s (%d)"), {TimeText(m_bestLap), m_lapNumber});
}

QString TQOR_Record::GetEndTimeText() const
{
    return TimeText(m_endTime);
}

QString TQOR_Record::GetValueText(const ITextSource &texts, bool withTimeOfDay, int displayMode) const
{
    const uint8_t kind = GetRecordKind();
    if (displayMode == 0) {
        if (kind == RecordType::kBestLap)
            return GetBestLapText();
        const QString time = kind == RecordType::kBestLaps ? TimeText(m_bestLap) : GetEndTimeText();
        return FillPlaceholders(QStringLiteral("%d %s  %s"), {m_laps, texts.GetText(TextId(12384)), time});
    }
    if (displayMode != 1)
        return {};
    QString text;
    switch (kind) {
    case RecordType::kBestLap:
        text = FillPlaceholders(texts.GetText(TextId(12423)), {TimeText(m_bestLap), m_pilot});
        break;
    case RecordType::kBestLaps:
        text = FillPlaceholders(texts.GetText(TextId(12424)), {m_laps, TimeText(m_bestLap), m_pilot});
        break;
    default:
        text = FillPlaceholders(texts.GetText(TextId(12425)), {m_laps, GetEndTimeText(), m_pilot});
        break;
    }
    // Display mode 0 has returned above, so only announcements get this prefix. An invalid date
    // formats as an empty string and leaves just the arrow in front of the text.
    if (withTimeOfDay)
        text = m_date.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  >>  ") + text;
    return text;
}

// ---- TQOR_RecordList ----------------------------------------------------------------

TQOR_RecordList::TQOR_RecordList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Record>(engine)
{
    InitTable();
}

void TQOR_RecordList::InitTable()
{
    m_eventKey = 0;
    m_trackKey = 0;
    m_sectionKey = 0;
    m_rule = nullptr;
    BindTable(TQOR_Record::Columns().GetTable());
}

void TQOR_RecordList::ClearAndFree()
{
    FreeRecords();
}

void TQOR_RecordList::ClearWorkLists()
{
    m_active.clear();
    m_inactive.clear();
}

void TQOR_RecordList::FreeRecords()
{
    m_day.clear();
    m_trackRecords.clear();
    m_active.clear();
    m_inactive.clear();
    m_deleted.clear();
    // Called with the class name, since a plain call would reach this class's override, which
    // calls FreeRecords again without end.
    TBaseListOf<TQOR_Record>::ClearAndFree();
}

void TQOR_RecordList::SetTrack(TQOR_Track *track)
{
    m_track = track;
    m_trackKey = track ? track->GetKey() : 0;
}

void TQOR_RecordList::LoadByTrack(uint32_t trackKey)
{
    FreeRecords();
    m_trackKey = trackKey;
    LoadWhere(QStringLiteral("\"track_id\" = ?1"), {trackKey});
    // The day and track views stay empty after this load, so FindRecord finds nothing until
    // AddCopy adds a record.
    for (int i = 0; i < Count(); ++i)
        (Item(i)->IsActive() ? m_active : m_inactive).append(Item(i));
}

void TQOR_RecordList::LoadActiveBySection(uint32_t trackKey, uint32_t sectionKey)
{
    FreeRecords();
    m_trackKey = trackKey;
    m_sectionKey = sectionKey;
    LoadWhere(QStringLiteral("\"track_id\" = ?1 AND \"section_id\" = ?2 AND \"active\" = 1"), {trackKey, sectionKey});
    // The current event is read while sorting, so SetEvent has to come before this load; setting
    // it later does not sort the records again. With event 5 set, a day record of event 4 enters
    // no view.
    for (int i = 0; i < Count(); ++i) {
        TQOR_Record *record = Item(i);
        if (!record->IsDayRecord())
            m_trackRecords.append(record);
        else if (record->GetEventId() == m_eventKey)
            m_day.append(record);
    }
}

TQOR_Record *TQOR_RecordList::AddCopy(const TQOR_Record &record)
{
    std::unique_ptr<TQOR_Record> copy = record.Clone();
    // Taken before the move below empties the pointer. The copy is appended last, where FindRecord
    // looks first, so it wins over earlier records of its type.
    TQOR_Record *added = copy.get();
    ViewOf(added->IsDayRecord()).append(added);
    Add(std::move(copy));
    return added;
}

void TQOR_RecordList::RemoveRecord(const TQOR_Record &record)
{
    // The record itself when the list holds it (unsaved records share key
    // 0), else the first with its key.
    int index = IndexOf(&record);
    for (int i = 0; index < 0 && i < Count(); ++i) {
        if (Item(i)->GetKey() == record.GetKey())
            index = i;
    }
    if (index < 0)
        return;
    TQOR_Record *held = Item(index);
    for (QList<TQOR_Record *> *view : {&m_day, &m_trackRecords, &m_active, &m_inactive})
        view->removeAll(held);
    // Remove only takes the entry out of the list; the record is freed by the delete. If the
    // caller passed the held record itself, that reference is dead afterwards.
    Remove(index);
    delete held;
}

TQOR_Record *TQOR_RecordList::AddToTrackView(std::unique_ptr<TQOR_Record> record)
{
    TQOR_Record *added = record.get();
    if (!added)
        return nullptr;
    (added->IsActive() ? m_active : m_inactive).append(added);
    Add(std::move(record));
    return added;
}

void TQOR_RecordList::ChangeActive(TQOR_Record *record, bool active)
{
    if (!record || IndexOf(record) < 0)
        return;
    // Leaving both views first puts the record into exactly one view, once, whatever view it was
    // in before. Only the object changes; nothing is saved here.
    m_active.removeAll(record);
    m_inactive.removeAll(record);
    record->SetActive(active);
    (active ? m_active : m_inactive).append(record);
}

// The views are not touched here, so the caller has to take the record out of them before
// DeleteRecord frees it.
void TQOR_RecordList::AddDeleted(std::unique_ptr<TQOR_Record> record)
{
    if (record)
        m_deleted.push_back(std::move(record));
}

void TQOR_RecordList::DeleteRecord(const TQOR_Record *record)
{
    const auto found = std::find_if(m_deleted.begin(), m_deleted.end(),
                                    [record](const std::unique_ptr<TQOR_Record> &held) { return held.get() == record; });
    if (found != m_deleted.end())
        m_deleted.erase(found);
}

TQOR_Record *TQOR_RecordList::FindRecord(TGroupType raceType, uint8_t recordType, bool day) const
{
    const QList<TQOR_Record *> &view = day ? m_day : m_trackRecords;
    for (qsizetype i = view.size() - 1; i >= 0; --i) {
        TQOR_Record *record = view.at(i);
        if (record->GetRecordType() != recordType)
            continue;
        if (recordType == RecordType::kEndTime && record->GetRaceType() != raceType)
            continue;
        return record;
    }
    return nullptr;
}
