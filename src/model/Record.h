#pragma once
// Track records (one row of table `record`) and the record list of a track
// and section.
//
// A record is the best performance driven on a track in a section: the
// fastest lap (record type 0), the best time over a number of laps (1), or
// the best heat result, laps and end time (2). A track record holds for all
// events on the track; a day record only for the event it was set in. Every
// section keeps the active records of its track in a record list; the
// track administration loads all records of a track into one.
//
// Texts: the record texts of the announcements are GUI texts 12423 (best
// lap: time, driver), 12424 (best laps: laps, time, driver) and 12425 (end
// time: laps, time, driver); the lists put GUI text 12384 ("Laps") between
// laps and time. They are filled with FillPlaceholders, so a translated text
// whose placeholders do not match never breaks the program.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ITextSource;
class TQOR_Rule;
class TQOR_Track;

// Values of `record_type`.
namespace RecordType {
constexpr uint8_t kBestLap = 0;
constexpr uint8_t kBestLaps = 1;
constexpr uint8_t kEndTime = 2;
} // namespace RecordType

class TQOR_Record : public TBaseObject {
public:
    explicit TQOR_Record(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    void Reset() override { Clear(); }

    // A new record with the same key, f_key and columns.
    std::unique_ptr<TQOR_Record> Clone() const;

    // The race type of the stored heat type: 0 training, 1 qualifying,
    // 2 final, 3 practice; any other value gives gtAll, which no race type
    // asked for matches.
    TGroupType GetRaceType() const;
    // The record type: 0, 1, or 2 for any other value.
    uint8_t GetRecordKind() const;
    // The best-lap time, followed by " (<lap number>)" when the lap number
    // is not 0: 61234 ms in lap 7 gives "01:01.234 (7)".
    QString GetBestLapText() const;
    QString GetEndTimeText() const;
    // The record's text. Display mode 0 (lists): the best-lap text; for
    // types 1 and 2 laps, GUI text 12384 and the time ("12 Laps  05:01.234").
    // Display mode 1 (announcements): the record text of its type (see the
    // head of this file) with the driver; with the time of day preceded by
    // the record's time "hh:mm:ss  >>  ". Any other mode: empty.
    QString GetValueText(const ITextSource &texts, bool withTimeOfDay, int displayMode) const;

    // A record time as "mm:ss.zzz" of the time of day the milliseconds
    // reach; hours and days are dropped (3725004 gives "02:05.004").
    static QString TimeText(uint32_t milliseconds);

    uint32_t GetEventId() const { return m_eventId; }
    void SetEventId(uint32_t key) { m_eventId = key; }
    uint32_t GetTrackId() const { return m_trackId; }
    void SetTrackId(uint32_t key) { m_trackId = key; }
    uint32_t GetSectionId() const { return m_sectionId; }
    void SetSectionId(uint32_t key) { m_sectionId = key; }
    uint8_t GetHeatType() const { return m_heatType; }
    void SetHeatType(uint8_t type) { m_heatType = type; }
    const QDateTime &GetDate() const { return m_date; }
    void SetDate(const QDateTime &date) { m_date = date; }
    uint8_t GetTrackCondition() const { return m_trackCondition; }
    void SetTrackCondition(uint8_t condition) { m_trackCondition = condition; }
    uint8_t GetTrackTemperature() const { return m_trackTemperature; }
    void SetTrackTemperature(uint8_t temperature) { m_trackTemperature = temperature; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    const QString &GetPilot() const { return m_pilot; }
    void SetPilot(const QString &pilot) { m_pilot = pilot; }
    uint8_t GetRecordType() const { return m_recordType; }
    void SetRecordType(uint8_t type) { m_recordType = type; }
    bool IsDayRecord() const { return m_dayRecord; }
    void SetDayRecord(bool dayRecord) { m_dayRecord = dayRecord; }
    int32_t GetRaceTerm() const { return m_raceTerm; }
    void SetRaceTerm(int32_t term) { m_raceTerm = term; }
    uint16_t GetLaps() const { return m_laps; }
    void SetLaps(uint16_t laps) { m_laps = laps; }
    uint16_t GetLapNumber() const { return m_lapNumber; }
    void SetLapNumber(uint16_t number) { m_lapNumber = number; }
    uint16_t GetBestLapCount() const { return m_bestLapCount; }
    void SetBestLapCount(uint16_t count) { m_bestLapCount = count; }
    uint32_t GetBestLap() const { return m_bestLap; }
    void SetBestLap(uint32_t milliseconds) { m_bestLap = milliseconds; }
    uint32_t GetEndTime() const { return m_endTime; }
    void SetEndTime(uint32_t milliseconds) { m_endTime = milliseconds; }

private:
    uint32_t m_eventId{};
    uint32_t m_trackId{};
    uint32_t m_sectionId{};
    uint8_t m_heatType{};
    QDateTime m_date;
    uint8_t m_trackCondition{};
    uint8_t m_trackTemperature{};
    bool m_active{};
    QString m_pilot;
    uint8_t m_recordType{};
    bool m_dayRecord{};
    int32_t m_raceTerm{};
    uint16_t m_laps{};      // lap
    uint16_t m_lapNumber{}; // lap_nr
    uint16_t m_bestLapCount{};
    uint32_t m_bestLap{};
    uint32_t m_endTime{};
};

// The records of a track (and section). The list owns the records it
// holds; the day, track, active and inactive lists are views on them, and
// every load or clearing of the records empties the views too, so that no
// view keeps a freed record.
class TQOR_RecordList : public TBaseListOf<TQOR_Record> {
public:
    explicit TQOR_RecordList(TNexus_ServerEngine &engine);

    void InitTable() override;
    // Frees the records and empties the views; the deleted records too.
    void ClearAndFree() override;
    // Empties the active and inactive views; the records stay in the list
    // (which frees them) and in the day and track views, so the records a
    // race window shows are kept.
    void ClearWorkLists();

    // The event whose day records count as the current ones: the event the
    // race engine has loaded (0 while none is).
    void SetEvent(uint32_t eventKey) { m_eventKey = eventKey; }
    uint32_t GetEventKey() const { return m_eventKey; }
    uint32_t GetTrackKey() const { return m_trackKey; }
    uint32_t GetSectionKey() const { return m_sectionKey; }
    // The section's rule, kept for the section.
    void SetRule(TQOR_Rule *rule) { m_rule = rule; }
    TQOR_Rule *GetRule() const { return m_rule; }
    // The track, with its key (none: key 0).
    void SetTrack(TQOR_Track *track);
    TQOR_Track *GetTrack() const { return m_track; }

    // Every record of the track, in key order; the active ones also in the
    // active view, the others in the inactive view.
    void LoadByTrack(uint32_t trackKey);
    // The active records of the track and section, in key order: track
    // records into the track view, day records of the current event into
    // the day view; day records of other events stay only in the list.
    void LoadActiveBySection(uint32_t trackKey, uint32_t sectionKey);

    // Adds a copy of the record to the list and to the day view (a day
    // record) or the track view.
    TQOR_Record *AddCopy(const TQOR_Record &record);
    // Frees the list's record (the record itself when the list holds it,
    // else the first with its key) and takes it out of every view.
    void RemoveRecord(const TQOR_Record &record);
    void RemoveFromActive(TQOR_Record *record) { m_active.removeOne(record); }
    void RemoveFromInactive(TQOR_Record *record) { m_inactive.removeOne(record); }
    // Takes the record (owned from now on) into the list and appends it to
    // the active or the inactive view by its active column.
    TQOR_Record *AddToTrackView(std::unique_ptr<TQOR_Record> record);
    // Sets the active column of a record the list holds and moves the record
    // to the end of the active or the inactive view; nothing for a record
    // the list does not hold.
    void ChangeActive(TQOR_Record *record, bool active);

    // Records taken away to be deleted: the list owns them until
    // DeleteRecord frees one.
    void AddDeleted(std::unique_ptr<TQOR_Record> record);
    // Frees a record held as deleted; nothing when it is not held.
    void DeleteRecord(const TQOR_Record *record);
    const std::vector<std::unique_ptr<TQOR_Record>> &Deleted() const { return m_deleted; }

    // The newest record of the type in the day view (day) or the track view,
    // searched from the last entry; end-time records must also be of the
    // race type. None when nothing matches.
    TQOR_Record *FindRecord(TGroupType raceType, uint8_t recordType, bool day) const;

    const QList<TQOR_Record *> &DayRecords() const { return m_day; }
    const QList<TQOR_Record *> &TrackRecords() const { return m_trackRecords; }
    const QList<TQOR_Record *> &ActiveRecords() const { return m_active; }
    const QList<TQOR_Record *> &InactiveRecords() const { return m_inactive; }

private:
    // Frees the records and the deleted ones, and empties every view.
    void FreeRecords();
    QList<TQOR_Record *> &ViewOf(bool dayRecord) { return dayRecord ? m_day : m_trackRecords; }

    uint32_t m_eventKey = 0;
    uint32_t m_trackKey = 0;
    uint32_t m_sectionKey = 0;
    TQOR_Rule *m_rule = nullptr;
    TQOR_Track *m_track = nullptr;

    QList<TQOR_Record *> m_day;
    QList<TQOR_Record *> m_trackRecords;
    QList<TQOR_Record *> m_active;
    QList<TQOR_Record *> m_inactive;
    std::vector<std::unique_ptr<TQOR_Record>> m_deleted;
};
