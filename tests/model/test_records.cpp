/*
 * Checks how race records are built, stored, turned into text and kept in a TQOR_RecordList. The
 * fixture makes records on track 3 and section 4; tests store them in the engine's database, load
 * them into a list and compare the keys in the list's views. A track load fills the active and
 * inactive views, a section load the day and track views, and a track load drops what the list
 * held before. Adding copies and removing records is tested in memory, without stored rows.
 */
#include "model/Record.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/BaseObject.h"

#include "EngineFixture.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

const TMapTexts kEnglish({{12384, QStringLiteral("Laps")},
                          {12423, QStringLiteral("Best lap %s by %s")},
                          {12424, QStringLiteral("Best %d laps in %s by %s")},
                          {12425, QStringLiteral("%d laps in %s by %s")}});

class RecordTest : public TEngineFixture {
protected:
    // Builds the record in memory only: it has no key until a test inserts it or calls SetKey. The
    // active state is not set here and stays at the constructor's true.
    std::unique_ptr<TQOR_Record> NewRecord(uint8_t recordType, bool dayRecord, uint32_t eventKey = 1,
                                           uint8_t heatType = 1)
    {
        auto record = std::make_unique<TQOR_Record>(*engine_);
        record->SetTrackId(3);
        record->SetSectionId(4);
        record->SetEventId(eventKey);
        record->SetRecordType(recordType);
        record->SetDayRecord(dayRecord);
        record->SetHeatType(heatType);
        return record;
    }

    // Inserts the record and lets the object go, so only the row is left and the returned key is
    // the way to recognise it after a load.
    uint32_t Store(uint8_t recordType, bool dayRecord, uint32_t eventKey = 1, uint8_t heatType = 1,
                   bool active = true, const QString &pilot = {})
    {
        auto record = NewRecord(recordType, dayRecord, eventKey, heatType);
        record->SetActive(active);
        record->SetPilot(pilot);
        return record->Insert();
    }

    // Keeps the order of the view, so comparing two key lists checks the order as well as the
    // content.
    static QList<uint32_t> Keys(const QList<TQOR_Record *> &records)
    {
        QList<uint32_t> keys;
        for (const TQOR_Record *record : records)
            keys << record->GetKey();
        return keys;
    }
};

TEST_F(RecordTest, ANewRecordIsAnActiveDayRecordOfNow)
{
    const QDateTime before = QDateTime::currentDateTime();
    TQOR_Record record(*engine_);
    EXPECT_TRUE(record.IsActive());
    EXPECT_TRUE(record.IsDayRecord());
    EXPECT_GE(record.GetDate(), before);
    EXPECT_LE(record.GetDate(), QDateTime::currentDateTime());
    EXPECT_EQ(record.GetRecordType(), 0);
    EXPECT_EQ(record.GetBestLap(), 0u);
}

TEST_F(RecordTest, EveryColumnRoundTripsAndNoAuditLineIsWritten)
{
    // Event, track and section get 11, 12 and 13, so a mix-up of these columns shows. Active and
    // day record are set to false, against the constructor's true, so a column that is not read
    // back shows too.
    TQOR_Record record(*engine_);
    record.SetEventId(11);
    record.SetTrackId(12);
    record.SetSectionId(13);
    record.SetHeatType(2);
    record.SetDate(QDateTime(QDate(2026, 5, 17), QTime(14, 3, 9, 250)));
    record.SetTrackCondition(3);
    record.SetTrackTemperature(31);
    record.SetActive(false);
    record.SetPilot(QStringLiteral("Anna 100% Schnell"));
    record.SetRecordType(RecordType::kEndTime);
    record.SetDayRecord(false);
    record.SetRaceTerm(300);
    record.SetLaps(27);
    record.SetLapNumber(9);
    record.SetBestLapCount(3);
    record.SetBestLap(11234);
    record.SetEndTime(305123);
    const uint32_t key = record.Insert();
    ASSERT_GT(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("record"), key, QStringLiteral("f_key")), QString::number(record.GetForeignKey()));
    // Stored as a day number: a millisecond is about 1.2e-8 days.
    EXPECT_NEAR(Stored(QStringLiteral("record"), key, QStringLiteral("date")).toDouble(),
                DateTimeToDayNumber(record.GetDate()), 1e-9);

    TQOR_RecordList list(*engine_);
    list.LoadByTrack(12);
    ASSERT_EQ(list.Count(), 1);
    const TQOR_Record &loaded = *list[0];
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetForeignKey(), record.GetForeignKey());
    EXPECT_EQ(loaded.GetEventId(), 11u);
    EXPECT_EQ(loaded.GetTrackId(), 12u);
    EXPECT_EQ(loaded.GetSectionId(), 13u);
    EXPECT_EQ(loaded.GetHeatType(), 2);
    EXPECT_EQ(loaded.GetDate(), record.GetDate());
    EXPECT_EQ(loaded.GetTrackCondition(), 3);
    EXPECT_EQ(loaded.GetTrackTemperature(), 31);
    EXPECT_FALSE(loaded.IsActive());
    EXPECT_EQ(loaded.GetPilot(), record.GetPilot());
    EXPECT_EQ(loaded.GetRecordType(), RecordType::kEndTime);
    EXPECT_FALSE(loaded.IsDayRecord());
    EXPECT_EQ(loaded.GetRaceTerm(), 300);
    EXPECT_EQ(loaded.GetLaps(), 27);
    EXPECT_EQ(loaded.GetLapNumber(), 9);
    EXPECT_EQ(loaded.GetBestLapCount(), 3);
    EXPECT_EQ(loaded.GetBestLap(), 11234u);
    EXPECT_EQ(loaded.GetEndTime(), 305123u);

    list[0]->SetActive(true);
    list[0]->SetLaps(28);
    ASSERT_TRUE(list[0]->Update());
    EXPECT_EQ(Stored(QStringLiteral("record"), key, QStringLiteral("active")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("record"), key, QStringLiteral("lap")), QStringLiteral("28"));
    ASSERT_TRUE(list[0]->Delete());
    EXPECT_EQ(Stored(QStringLiteral("record"), key, QStringLiteral("lap")), QStringLiteral("<no row>"));
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(RecordTest, HeatTypesGiveRaceTypesAndRecordTypesKinds)
{
    struct Case {
        uint8_t heatType;
        TGroupType raceType;
    };
    // Heat types 0 to 3 have a race type of their own, the values above them fall to gtAll: 4 is
    // the first of these and 255 the last a uint8_t can hold.
    const Case races[] = {{0, TGroupType::gtTraining}, {1, TGroupType::gtQualy}, {2, TGroupType::gtFinal},
                          {3, TGroupType::gtPractice}, {4, TGroupType::gtAll},   {255, TGroupType::gtAll}};
    TQOR_Record record(*engine_);
    for (const Case &c : races) {
        record.SetHeatType(c.heatType);
        EXPECT_EQ(record.GetRaceType(), c.raceType) << int(c.heatType);
    }
    // Types 0 and 1 are their own kind; the higher ones tried here share kind 2.
    const uint8_t kinds[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {200, 2}};
    for (const auto &[type, kind] : kinds) {
        record.SetRecordType(type);
        EXPECT_EQ(record.GetRecordKind(), kind) << int(type);
    }
}

TEST_F(RecordTest, TimesShowMinutesSecondsAndMillisecondsOfTheTimeOfDay)
{
    struct Case {
        uint32_t ms;
        const char *text;
    };
    // Whole days and hours drop out. 3725004 ms is 1 h 2 min 5.004 s and shows as 02:05.004. The
    // largest uint32_t is 49 days and 61367295 ms, which is 17 h 2 min 47.295 s, so 02:47.295 is
    // left.
    const Case cases[] = {{0, "00:00.000"},       {61234, "01:01.234"},       {3725004, "02:05.004"},
                          {59999, "00:59.999"},   {86400000 + 5, "00:00.005"}, {4294967295u, "02:47.295"}};
    for (const Case &c : cases)
        EXPECT_EQ(TQOR_Record::TimeText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST_F(RecordTest, RecordTextsOfListsAndAnnouncements)
{
    struct Case {
        uint8_t recordType;
        uint16_t lapNumber;
        int displayMode;
        bool withTimeOfDay;
        const char *text;
    };
    // Types 0 and 1 show the best lap time, 61234 ms as 01:01.234; types 2 and 3 show the end
    // time, 305123 ms as 05:05.123. In mode 0, type 0 adds the lap number in brackets unless it is
    // 0. In mode 1 the time of day can go in front. Modes 2 and -1 give an empty text, even when
    // the time of day is asked for.
    const Case cases[] = {
        {0, 7, 0, false, "01:01.234 (7)"},
        {0, 0, 0, false, "01:01.234"},
        {1, 7, 0, false, "12 Laps  01:01.234"},
        {2, 7, 0, false, "12 Laps  05:05.123"},
        {3, 7, 0, false, "12 Laps  05:05.123"},
        {0, 7, 1, false, "Best lap 01:01.234 by Anna"},
        {1, 7, 1, false, "Best 12 laps in 01:01.234 by Anna"},
        {2, 7, 1, false, "12 laps in 05:05.123 by Anna"},
        {0, 7, 1, true, "14:03:09  >>  Best lap 01:01.234 by Anna"},
        {2, 7, 1, true, "14:03:09  >>  12 laps in 05:05.123 by Anna"},
        {0, 7, 2, false, ""},
        {2, 7, -1, true, ""},
    };
    TQOR_Record record(*engine_);
    record.SetBestLap(61234);
    record.SetEndTime(305123);
    record.SetLaps(12);
    record.SetPilot(QStringLiteral("Anna"));
    record.SetDate(QDateTime(QDate(2026, 5, 17), QTime(14, 3, 9)));
    for (const Case &c : cases) {
        record.SetRecordType(c.recordType);
        record.SetLapNumber(c.lapNumber);
        EXPECT_EQ(record.GetValueText(kEnglish, c.withTimeOfDay, c.displayMode), QString::fromLatin1(c.text))
            << int(c.recordType) << " mode " << c.displayMode;
    }
    EXPECT_EQ(record.GetEndTimeText(), QStringLiteral("05:05.123"));
}

// A translation whose placeholders do not match the values handed over (the
// best-lap text with the best-laps placeholders and the other way round, a
// "%" in the driver's name) gives a text and never reads past the values.
TEST_F(RecordTest, MismatchedTranslationsStillGiveAText)
{
    const TMapTexts swapped({{12423, QStringLiteral("%d laps in %s by %s")},
                             {12424, QStringLiteral("Best lap %s by %s")},
                             {12425, QStringLiteral("%s%s%s%s%d%n%p")}});
    struct Case {
        uint8_t recordType;
        const char *text;
    };
    // Values are used up in order, whatever letter the placeholder has. Type 0 hands over time and
    // driver, so %d takes the time, the first %s the driver and the last %s nothing. Type 1 hands
    // over 12, time and driver; two placeholders leave the driver out. For type 2 three values
    // fill three %s, the next %s and %d give nothing, and %n%p stay as written. The %s inside the
    // name is not filled.
    const Case cases[] = {{0, "01:01.234 laps in 50% %s by "},
                          {1, "Best lap 12 by 01:01.234"},
                          {2, "1205:05.12350% %s%n%p"}};
    TQOR_Record record(*engine_);
    record.SetBestLap(61234);
    record.SetEndTime(305123);
    record.SetLaps(12);
    record.SetPilot(QStringLiteral("50% %s"));
    for (const Case &c : cases) {
        record.SetRecordType(c.recordType);
        EXPECT_EQ(record.GetValueText(swapped, false, 1), QString::fromLatin1(c.text)) << int(c.recordType);
    }
}

TEST_F(RecordTest, ATrackLoadSplitsActiveFromInactiveRecords)
{
    // Two active records and one inactive one on track 3, from events 1 and 2: a track load looks
    // neither at the event nor at whether a record is a day record.
    const uint32_t a = Store(0, true, 1, 1, true);
    const uint32_t b = Store(0, false, 1, 1, false);
    const uint32_t c = Store(2, false, 2, 1, true);
    auto other = NewRecord(0, false);
    other->SetTrackId(99);
    other->Insert();

    TQOR_RecordList list(*engine_);
    list.LoadByTrack(3);
    EXPECT_EQ(list.GetTrackKey(), 3u);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Keys(list.ActiveRecords()), (QList<uint32_t>{a, c}));
    EXPECT_EQ(Keys(list.InactiveRecords()), QList<uint32_t>{b});

    // Loading again replaces the records, and no view keeps one of the old.
    list.LoadByTrack(99);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ActiveRecords().size(), 1);
    EXPECT_TRUE(list.InactiveRecords().isEmpty());
}

TEST_F(RecordTest, ASectionLoadKeepsTrackRecordsAndTheDayRecordsOfTheCurrentEvent)
{
    const uint32_t dayOfThis = Store(0, true, 5);
    const uint32_t dayOfOther = Store(0, true, 6);
    const uint32_t track = Store(0, false, 6);
    Store(0, false, 5, 1, false); // inactive
    auto otherSection = NewRecord(0, false, 5);
    otherSection->SetSectionId(8);
    otherSection->Insert();

    TQOR_RecordList list(*engine_);
    list.SetEvent(5);
    list.LoadActiveBySection(3, 4);
    EXPECT_EQ(list.GetSectionKey(), 4u);
    // The day record of event 6 is loaded, which makes the count 3, but it goes into neither view.
    // The track record is also from event 6 and is kept, because the event narrows down only the
    // day records.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(Keys(list.DayRecords()), QList<uint32_t>{dayOfThis});
    EXPECT_EQ(Keys(list.TrackRecords()), QList<uint32_t>{track});
    EXPECT_FALSE(Keys(list.DayRecords()).contains(dayOfOther));

    // A track load after it leaves no view pointing at the freed records.
    list.LoadByTrack(3);
    EXPECT_TRUE(list.DayRecords().isEmpty());
    EXPECT_TRUE(list.TrackRecords().isEmpty());
    // Gives nothing although the track load has read dayOfThis, a day record of type 0 with heat
    // type 1, because the day view is empty now.
    EXPECT_EQ(list.FindRecord(TGroupType::gtQualy, 0, true), nullptr);
}

TEST_F(RecordTest, FindRecordGivesTheNewestMatch)
{
    // Keys in order of storing; the later of each pair is the newer.
    const uint32_t lap1 = Store(0, false, 1, 1);
    const uint32_t lap2 = Store(0, false, 1, 2);
    const uint32_t endQualy = Store(2, false, 1, 1);
    const uint32_t endFinal1 = Store(2, false, 1, 2);
    const uint32_t endFinal2 = Store(2, false, 1, 2);
    // Heat type 9 has no race type of its own, so GetRaceType gives gtAll, and the gtAll case
    // below finds it.
    const uint32_t endOdd = Store(2, false, 1, 9);
    const uint32_t dayLap = Store(0, true, 1, 0);
    const uint32_t dayLaps = Store(1, true, 1, 0);

    TQOR_RecordList list(*engine_);
    list.SetEvent(1);
    list.LoadActiveBySection(3, 4);
    struct Case {
        TGroupType raceType;
        uint8_t recordType;
        bool day;
        uint32_t key; // 0: none
    };
    // The race type decides among the track records of type 2: gtFinal passes over endOdd and the
    // older endFinal1 and gives endFinal2. For type 0 lap2 wins under both race types, and the day
    // records, stored with heat type 0, are found under gtQualy as well.
    const Case cases[] = {
        {TGroupType::gtQualy, 0, false, lap2},       // lap records of any race type
        {TGroupType::gtFinal, 0, false, lap2},
        {TGroupType::gtQualy, 2, false, endQualy},
        {TGroupType::gtFinal, 2, false, endFinal2},
        {TGroupType::gtTraining, 2, false, 0},
        {TGroupType::gtAll, 2, false, endOdd},      // heat type 9: no race type that is asked for
        {TGroupType::gtPractice, 1, false, 0},
        {TGroupType::gtQualy, 0, true, dayLap},
        {TGroupType::gtQualy, 1, true, dayLaps},
        {TGroupType::gtQualy, 2, true, 0},
    };
    for (const Case &c : cases) {
        const TQOR_Record *found = list.FindRecord(c.raceType, c.recordType, c.day);
        EXPECT_EQ(found ? found->GetKey() : 0u, c.key)
            << int(c.raceType) << " type " << int(c.recordType) << " day " << c.day;
    }
    (void)lap1;
    (void)endFinal1;

    // A copy added later is the newest.
    auto newer = NewRecord(2, false, 1, 2);
    newer->SetKey(500);
    list.AddCopy(*newer);
    EXPECT_EQ(list.FindRecord(TGroupType::gtFinal, 2, false)->GetKey(), 500u);
}

TEST_F(RecordTest, CopiesGoToTheirViewAndAreRemovedFromAnyPlaceInIt)
{
    TQOR_RecordList list(*engine_);
    for (uint32_t key : {1u, 2u, 3u}) {
        auto record = NewRecord(0, key != 2);
        record->SetKey(key);
        TQOR_Record *copy = list.AddCopy(*record);
        EXPECT_NE(copy, record.get());
        EXPECT_EQ(copy->GetKey(), key);
    }
    EXPECT_EQ(Keys(list.DayRecords()), (QList<uint32_t>{1, 3}));
    EXPECT_EQ(Keys(list.TrackRecords()), QList<uint32_t>{2});

    // The first entry of the day view, by an equal record that is not held.
    auto first = NewRecord(0, true);
    first->SetKey(1);
    list.RemoveRecord(*first);
    EXPECT_EQ(Keys(list.DayRecords()), QList<uint32_t>{3});
    EXPECT_EQ(list.Count(), 2);

    // The held record itself, the only entry of the track view.
    list.RemoveRecord(*list.TrackRecords().first());
    EXPECT_TRUE(list.TrackRecords().isEmpty());
    EXPECT_EQ(list.Count(), 1);

    auto absent = NewRecord(0, true);
    absent->SetKey(77);
    list.RemoveRecord(*absent);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(RecordTest, RecordsTakenAwayAreFreedOnlyWhenHeld)
{
    TQOR_RecordList list(*engine_);
    list.AddDeleted(NewRecord(0, true));
    list.AddDeleted(NewRecord(1, true));
    const TQOR_Record *second = list.Deleted()[1].get();
    TQOR_Record stranger(*engine_);
    // stranger was given no key, and neither were the two held records, so a match by key would
    // take one of them. Nothing is removed, which shows that the address decides.
    list.DeleteRecord(&stranger);
    EXPECT_EQ(list.Deleted().size(), 2u);
    // second is dangling after this call. The record type tells which one is left: 0 belongs to
    // the first one added.
    list.DeleteRecord(second);
    ASSERT_EQ(list.Deleted().size(), 1u);
    EXPECT_EQ(list.Deleted()[0]->GetRecordType(), 0);

    // The temporary record lives until the end of this statement, which is long enough for the
    // list to make its copy.
    TQOR_Record *active = list.AddCopy(*NewRecord(0, true));
    // Empties the deleted records as well as the held ones and their views, so active must not be
    // followed afterwards.
    list.ClearAndFree();
    EXPECT_TRUE(list.Deleted().empty());
    EXPECT_TRUE(list.DayRecords().isEmpty());
    EXPECT_EQ(list.Count(), 0);
    (void)active;
}

} // namespace
