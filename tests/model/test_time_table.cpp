/*
 * Tests time tables, their items and their section settings, first in storage and then in the
 * look-ups. The storage tests insert objects through the fixture's engine and load them into fresh
 * lists, so that the values compared come from the database. The look-up tests store nothing:
 * AddTable fills list_ in memory from short item descriptions, and results are compared by the
 * item names. Results that depend on the current moment are fixed by a TFixedWallClock or by
 * passing the day.
 */
#include "model/TimeTable.h"

#include "common/Clock.h"
#include "common/Routines.h"
#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

const QDate kToday(2026, 5, 16);
// Derived from kToday, which must stay defined above it: constants of one file are initialised in
// the order of their definitions.
const QDate kTomorrow = kToday.addDays(1);

// Race types count from 1 and item types from 0. Item types 0 to 2 belong to race types 1 to 3,
// and item types 3 and 4 both belong to kFinals.
constexpr int kPractice = 1;
constexpr int kTraining = 2;
constexpr int kQualifying = 3;
constexpr int kFinals = 4;

// One item as the look-up tests describe it; `name` tells the items apart.
struct Spec {
    // Has to be unique within a test, since Named() returns the first item that carries it.
    const char *name;
    // The defaults describe a counted qualifying heat of today, so a test names only what differs.
    // Designated initialisers must follow the order of these members; moving one breaks the lists
    // below.
    int32_t section = 1;
    uint8_t type = TimeTableItemType::kQualifying;
    int32_t heatId = 1;
    uint32_t heatNr = 1;
    int32_t group = 0;
    bool counted = true;
    bool special = false;
    // Only the date; AddTable works out the time of day.
    QDate day = kToday;
    uint32_t subFinal = 0;
    const char *letter = "";
};

// The fixture is built anew for each test, so list_ starts empty and tables added by one test are
// not seen by another.
class TimeTableTest : public TEngineFixture {
protected:
    // A time table in memory with the items in their order (positions 1, 2 ...).
    TQOR_TimeTable &AddTable(const QString &name, std::initializer_list<Spec> specs)
    {
        auto table = std::make_unique<TQOR_TimeTable>(*engine_);
        table->SetName(name);
        // The number of tables already in the list, so the sort index follows the order of the
        // AddTable calls.
        table->SetSortIndex(static_cast<uint16_t>(list_->Count()));
        int position = 0;
        for (const Spec &spec : specs) {
            auto item = std::make_unique<TQOR_TimeTableItem>(*engine_);
            item->SetSection(QString::fromLatin1(spec.name));
            item->SetSectionId(spec.section);
            item->SetType(spec.type);
            item->SetHeatId(spec.heatId);
            item->SetHeatNr(spec.heatNr);
            item->SetGroupId(spec.group);
            item->SetCounted(spec.counted);
            item->SetSpecialItem(spec.special);
            // Uses the position before it is raised below: the first item starts at 9:00 and gets
            // position 1, the second starts at 9:10 and gets position 2. The ten-minute steps run
            // on across items of different days.
            item->SetStartTime(QDateTime(spec.day, QTime(9, 0).addSecs(600 * position)));
            item->SetSubFinalNr(spec.subFinal);
            item->SetFinalChar(QString::fromLatin1(spec.letter));
            item->SetPosition(++position);
            table->Items().Add(std::move(item), false);
        }
        // The list takes over the table and returns its index, through which the reference is
        // fetched. The unique_ptr is empty after the move and can't be used for it.
        return *list_->Item(list_->Add(std::move(table)));
    }

    // Searches the time tables in list order and gives null for an unknown name. FindNextItemOnDay
    // takes null as "from the start of the day", so a mistyped name in a case asks a different
    // question instead of failing.
    TQOR_TimeTableItem *Named(const char *name) const
    {
        for (int t = 0; t < list_->Count(); ++t) {
            const TQOR_TimeTableItemList &items = (*list_)[t]->Items();
            if (auto *item = items.FindFirst([name](const TQOR_TimeTableItem &i) {
                    return i.GetSection() == QString::fromLatin1(name);
                }))
                return item;
        }
        return nullptr;
    }

    static QStringList Names(const TTimeTableItemRefs &items)
    {
        QStringList names;
        for (const TQOR_TimeTableItem *item : items)
            names << item->GetSection();
        return names;
    }
    // Turns a missing item into "-", so the case tables can expect "nothing found" as a plain
    // text. No item may be named "-".
    static QString NameOf(const TQOR_TimeTableItem *item) { return item ? item->GetSection() : QStringLiteral("-"); }

    void SetUp() override
    {
        // Must come first, because the list is built on the engine of the base fixture.
        TEngineFixture::SetUp();
        list_ = std::make_unique<TQOR_TimeTableList>(*engine_);
    }

    std::unique_ptr<TQOR_TimeTableList> list_;
};

// ---- Defaults and storage --------------------------------------------------------------

TEST_F(TimeTableTest, NewItemsAndTimeTablesHoldTheirDefaultsWithTheWallClocksMoment)
{
    const QDateTime now(kToday, QTime(7, 30, 15));
    // Set before the objects are made, since they take their start values from the wall clock in
    // the constructor.
    TFixedWallClock clock(now);

    TQOR_TimeTableItem item(*engine_);
    // 255 is no kind of heat; it matches no race type until a type is set.
    EXPECT_EQ(item.GetType(), 255);
    EXPECT_EQ(item.GetIcon(), 36);
    EXPECT_TRUE(item.IsCounted());
    EXPECT_EQ(item.GetBackgroundColor(), QStringLiteral("#FFFF00"));
    EXPECT_EQ(item.GetFinalChar(), QString());
    EXPECT_EQ(item.GetStartTime(), now);
    EXPECT_EQ(item.GetEndTime(), now);
    EXPECT_FALSE(item.IsActive());

    TQOR_TimeTable table(*engine_);
    EXPECT_TRUE(table.GetObserveBreaks());
    // Only the time of day is compared for these four, not the date that comes with it.
    EXPECT_EQ(table.GetMorning().time(), QTime(8, 0));
    EXPECT_EQ(table.GetNoonFrom().time(), QTime(12, 0));
    EXPECT_EQ(table.GetNoonTo().time(), QTime(13, 0));
    EXPECT_EQ(table.GetEvening().time(), QTime(19, 0));
    for (int raceType : {kPractice, kTraining, kQualifying, kFinals}) {
        const TTimeTablePhase phase = table.GetPhase(raceType);
        EXPECT_EQ(phase.startDate, now) << raceType;
        EXPECT_EQ(phase.tolerance, 300u) << raceType;
        EXPECT_EQ(phase.groupBreak, 180u) << raceType;
        EXPECT_EQ(phase.timeInterval, 0u) << raceType;
        EXPECT_FALSE(phase.useHeatBreak) << raceType;
        EXPECT_EQ(phase.heatBreak, 3600u) << raceType;
    }
    // Race types without a block of their own read the defaults and are
    // not written.
    TTimeTablePhase changed;
    // Differs from the default 300, so a write that landed in the block of a neighbouring race
    // type would show up below in kPractice or kFinals.
    changed.tolerance = 1;
    table.SetPhase(0, changed);
    table.SetPhase(5, changed);
    for (int raceType : {0, 5, kPractice, kFinals})
        EXPECT_EQ(table.GetPhase(raceType).tolerance, 300u) << raceType;
}

TEST_F(TimeTableTest, TimeTablesRoundTripWithItemsAndSectionSettingsAndWriteNoAuditLines)
{
    const QDateTime start(kToday, QTime(9, 15));
    TQOR_TimeTable table(*engine_);
    table.SetEventId(7);
    table.SetName(QStringLiteral("Saturday 100%"));
    table.SetSortIndex(2);
    table.SetObserveBreaks(false);
    table.SetMorning(QDateTime(QDate(1899, 12, 30), QTime(7, 45)));
    table.SetEvening(QDateTime(QDate(1899, 12, 30), QTime(20, 30)));
    const int raceTypes[] = {kPractice, kTraining, kQualifying, kFinals};
    for (int raceType : raceTypes) {
        // The values are derived from the race type, so that mixed-up columns or blocks are
        // noticed. Qualifying (3) gets tolerance 103, group break 203, interval 303 and heat break
        // 403 without the heat break flag; finals (4) get the flag because 4 is even.
        TTimeTablePhase phase;
        phase.startDate = start.addDays(raceType);
        phase.tolerance = 100 + raceType;
        phase.groupBreak = 200 + raceType;
        phase.timeInterval = 300 + raceType;
        phase.useHeatBreak = raceType % 2 == 0;
        phase.heatBreak = 400 + raceType;
        table.SetPhase(raceType, phase);
    }
    // Gets no time table id here, as the table has no key yet; Insert has to pass it on.
    auto config = std::make_unique<TQOR_TimeTableConfig>(*engine_);
    config->SetSectionId(3);
    config->SetParticipants(24);
    for (int raceType : raceTypes)
        config->SetTimeDelay(raceType, 10 * raceType);
    table.Configs().Add(std::move(config));

    const uint32_t key = table.Insert();
    // The rest of the test looks rows up by this key, so it stops here if there is none.
    ASSERT_GT(key, 0u);
    // The new key reaches the item list and the settings, which are stored.
    EXPECT_EQ(table.Items().GetTimeTableKey(), key);
    ASSERT_EQ(table.Configs().Count(), 1);
    EXPECT_EQ(table.Configs()[0]->GetTimeTableId(), key);
    EXPECT_GT(table.Configs()[0]->GetKey(), 0u);

    // Made only after the table is stored, so that adding it can hand over the key. It is saved by
    // its own Insert below.
    auto item = std::make_unique<TQOR_TimeTableItem>(*engine_);
    item->SetSectionId(3);
    item->SetGroupId(11);
    item->SetHeatId(2);
    item->SetType(TimeTableItemType::kFinal);
    item->SetSection(QStringLiteral("Touring 1:10"));
    item->SetGroup(QStringLiteral("Final A"));
    item->SetHeat(QStringLiteral("Heat 2"));
    item->SetMarshals(QStringLiteral("Group 3"));
    item->SetBreak(QStringLiteral("Lunch"));
    item->SetReportGroup(QStringLiteral("A"));
    item->SetReportHeat(QStringLiteral("2"));
    // Set against its default of true, as the flags further down are set to true. A column that
    // was not stored would come back with the default and fail the comparison.
    item->SetCounted(false);
    item->SetGroupNr(4);
    item->SetHeatNr(2);
    item->SetFinalChar(QStringLiteral("A"));
    item->SetSubFinalNr(2);
    item->SetIcon(40);
    item->SetPosition(5);
    item->SetRaceTime(300);
    item->SetStartTime(start);
    item->SetEndTime(start.addSecs(330));
    item->SetActive(true);
    item->SetManuallySet(true);
    item->SetCalculated(true);
    item->SetSpecialItem(true);
    item->SetBackgroundColor(QStringLiteral("#00FF7F"));
    // The list owns the item from here on; the reference replaces the emptied pointer.
    TQOR_TimeTableItem &added = *table.Items().Add(std::move(item), true);
    EXPECT_EQ(added.GetTimeTableId(), key);
    const uint32_t itemKey = added.Insert();
    ASSERT_GT(itemKey, 0u);

    // A fresh list, so everything compared below has been read back from storage.
    TQOR_TimeTableList loaded(*engine_);
    loaded.LoadByEvent(7);
    ASSERT_EQ(loaded.Count(), 1);
    const TQOR_TimeTable &copy = *loaded[0];
    EXPECT_EQ(copy.GetKey(), key);
    EXPECT_EQ(copy.GetName(), table.GetName());
    EXPECT_EQ(copy.GetSortIndex(), 2);
    EXPECT_FALSE(copy.GetObserveBreaks());
    EXPECT_EQ(copy.GetMorning(), table.GetMorning());
    // Was not set above, so this shows that an untouched default is stored and read as well.
    EXPECT_EQ(copy.GetNoonFrom(), table.GetNoonFrom());
    EXPECT_EQ(copy.GetEvening(), table.GetEvening());
    for (int raceType : raceTypes)
        EXPECT_EQ(copy.GetPhase(raceType), table.GetPhase(raceType)) << raceType;
    // Reads the row itself, because a pair of columns swapped in both saving and loading would
    // pass the comparisons above. 103 is 100 + 3 for qualifying, and 1 is the flag of finals.
    EXPECT_EQ(Stored(QStringLiteral("timetable"), key, QStringLiteral("q_tolerance")), QStringLiteral("103"));
    EXPECT_EQ(Stored(QStringLiteral("timetable"), key, QStringLiteral("f_use_heatbreak")), QStringLiteral("1"));

    ASSERT_EQ(copy.GetItemCount(), 1);
    // An index past the end gives null.
    EXPECT_EQ(copy.GetItem(1), nullptr);
    const TQOR_TimeTableItem &itemCopy = *copy.GetItem(0);
    EXPECT_EQ(itemCopy.GetKey(), itemKey);
    EXPECT_EQ(itemCopy.GetSectionId(), 3);
    EXPECT_EQ(itemCopy.GetGroupId(), 11);
    EXPECT_EQ(itemCopy.GetHeatId(), 2);
    EXPECT_EQ(itemCopy.GetType(), TimeTableItemType::kFinal);
    EXPECT_EQ(itemCopy.GetSection(), QStringLiteral("Touring 1:10"));
    EXPECT_EQ(itemCopy.GetGroup(), QStringLiteral("Final A"));
    EXPECT_EQ(itemCopy.GetHeat(), QStringLiteral("Heat 2"));
    EXPECT_EQ(itemCopy.GetMarshals(), QStringLiteral("Group 3"));
    EXPECT_EQ(itemCopy.GetBreak(), QStringLiteral("Lunch"));
    EXPECT_EQ(itemCopy.GetReportGroup(), QStringLiteral("A"));
    EXPECT_EQ(itemCopy.GetReportHeat(), QStringLiteral("2"));
    EXPECT_FALSE(itemCopy.IsCounted());
    EXPECT_EQ(itemCopy.GetGroupNr(), 4u);
    EXPECT_EQ(itemCopy.GetHeatNr(), 2u);
    EXPECT_EQ(itemCopy.GetFinalChar(), QStringLiteral("A"));
    EXPECT_EQ(itemCopy.GetSubFinalNr(), 2u);
    EXPECT_EQ(itemCopy.GetIcon(), 40);
    EXPECT_EQ(itemCopy.GetPosition(), 5);
    EXPECT_EQ(itemCopy.GetRaceTime(), 300);
    EXPECT_EQ(itemCopy.GetStartTime(), start);
    EXPECT_EQ(itemCopy.GetEndTime(), start.addSecs(330));
    EXPECT_TRUE(itemCopy.IsActive());
    EXPECT_TRUE(itemCopy.IsManuallySet());
    EXPECT_TRUE(itemCopy.IsCalculated());
    EXPECT_TRUE(itemCopy.IsSpecialItem());
    EXPECT_EQ(itemCopy.GetBackgroundColor(), QStringLiteral("#00FF7F"));

    ASSERT_EQ(copy.Configs().Count(), 1);
    const TQOR_TimeTableConfig &configCopy = *copy.Configs()[0];
    EXPECT_EQ(configCopy.GetTimeTableId(), key);
    EXPECT_EQ(configCopy.GetSectionId(), 3u);
    EXPECT_EQ(configCopy.GetParticipants(), 24);
    for (int raceType : raceTypes)
        EXPECT_EQ(configCopy.GetTimeDelay(raceType), 10u * raceType) << raceType;
    // Race type 0 has no delay of its own and reads as 0.
    EXPECT_EQ(configCopy.GetTimeDelay(0), 0u);

    // An update rewrites the row and saves the settings: the stored one is
    // updated, a new one inserted.
    TQOR_TimeTable &edited = *loaded[0];
    edited.SetName(QStringLiteral("Sunday"));
    edited.Configs()[0]->SetParticipants(30);
    auto second = std::make_unique<TQOR_TimeTableConfig>(*engine_);
    // Set by hand, because the table already has its key; the first settings got theirs through
    // Insert.
    second->SetTimeTableId(key);
    second->SetSectionId(4);
    edited.Configs().Add(std::move(second));
    ASSERT_TRUE(edited.Update());
    EXPECT_EQ(Stored(QStringLiteral("timetable"), key, QStringLiteral("name")), QStringLiteral("Sunday"));
    TQOR_TimeTableConfigList configs(*engine_);
    configs.LoadByTimeTable(key);
    // Two rows, not three: the stored settings were updated in place rather than inserted again.
    ASSERT_EQ(configs.Count(), 2);
    EXPECT_EQ(configs[0]->GetParticipants(), 30);
    EXPECT_EQ(configs[1]->GetSectionId(), 4u);

    // Deleting the time table leaves its items and settings stored.
    ASSERT_TRUE(edited.Delete());
    // "<no row>" is what Stored gives once the row is gone.
    EXPECT_EQ(Stored(QStringLiteral("timetable"), key, QStringLiteral("name")), QStringLiteral("<no row>"));
    EXPECT_EQ(Stored(QStringLiteral("timetable_item"), itemKey, QStringLiteral("timetable_id")),
              QString::number(key));
    TQOR_TimeTableConfigList remaining(*engine_);
    remaining.LoadByTimeTable(key);
    EXPECT_EQ(remaining.Count(), 2);

    // Comes last so that it covers the inserts, the update and the delete above.
    EXPECT_EQ(AuditLines(), QStringList());
}

TEST_F(TimeTableTest, AnEventsTimeTablesLoadBySortIndexThenNameWithItemsByPosition)
{
    struct Row {
        uint32_t event;
        const char *name;
        uint16_t sortIndex;
    };
    // Inserted in an order other than the expected one. Friday leads by its index 0, Saturday and
    // sunday share index 1 and are ordered by name, and event 6 must stay out of the first load.
    const Row rows[] = {{5, "sunday", 1}, {5, "Saturday", 1}, {6, "Other event", 0}, {5, "Friday", 0}};
    uint32_t saturday = 0;
    for (const Row &row : rows) {
        TQOR_TimeTable table(*engine_);
        table.SetEventId(row.event);
        table.SetName(QString::fromLatin1(row.name));
        table.SetSortIndex(row.sortIndex);
        const uint32_t key = table.Insert();
        if (QLatin1String(row.name) == QLatin1String("Saturday"))
            saturday = key;
    }
    // Stored out of order, so the ascending positions checked below can only come from sorting.
    // The items are saved on their own, with the key of their time table set by hand.
    for (int position : {3, 1, 2}) {
        TQOR_TimeTableItem item(*engine_);
        item.SetTimeTableId(saturday);
        item.SetPosition(position);
        item.Insert();
    }

    TQOR_TimeTableList tables(*engine_);
    tables.LoadByEvent(5);
    QStringList names;
    for (int i = 0; i < tables.Count(); ++i)
        names << tables[i]->GetName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("sunday")}));
    const TQOR_TimeTable &table = *tables[1];
    ASSERT_EQ(table.GetItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.GetItem(i)->GetPosition(), i + 1);
    EXPECT_EQ(table.Items().GetTimeTableKey(), saturday);
    // A second load adds to what the list holds.
    tables.LoadByEvent(6);
    // The list stays sorted across loads. "Other event" has index 0 like Friday and follows it by
    // name, which moves Saturday from index 1 to 2.
    ASSERT_EQ(tables.Count(), 4);
    EXPECT_EQ(tables[1]->GetName(), QStringLiteral("Other event"));

    struct NameCase {
        uint32_t key;
        const char *name;
    };
    // Key 0 and a key that no loaded table has give the placeholder name.
    const NameCase names_[] = {{saturday, "Saturday"}, {0, "n/a"}, {999, "n/a"}};
    for (const NameCase &c : names_)
        EXPECT_EQ(tables.GetNameByKey(c.key), QString::fromUtf8(c.name)) << c.key;
}

// ---- Look-ups ----------------------------------------------------------------------------

TEST_F(TimeTableTest, ItemKindsMatchTheirRaceTypes)
{
    struct Case {
        uint8_t type;
        int raceType;
        bool matches;
    };
    // The first five pairs match. The others cross kinds, use the type 255 of a new item, or use
    // the race types 0 and 5, which match nothing.
    const Case cases[] = {
        {0, kPractice, true},    {1, kTraining, true},  {2, kQualifying, true}, {3, kFinals, true},
        {4, kFinals, true},      {0, kTraining, false}, {2, kFinals, false},    {4, kQualifying, false},
        {255, kPractice, false}, {255, kFinals, false}, {0, 0, false},          {3, 5, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ItemTypeMatchesRaceType(c.type, c.raceType), c.matches) << int(c.type) << " " << c.raceType;
}

TEST_F(TimeTableTest, ItemsOfARaceTypeTakeTheFirstHeatOrOneCountedItemPerFinal)
{
    // Two items belong to the same final when section, sub-final and letter agree. So fA2 and fA3
    // repeat fA1, while fA-semi and the A final of section 2 count as finals of their own. The B
    // final has no usable item on this day: one is not counted, the other has heat 0.
    AddTable(QStringLiteral("Day 1"), {
        {.name = "q1", .type = 2, .heatId = 1},
        {.name = "q2", .type = 2, .heatId = 2},
        {.name = "p1", .type = 0, .heatId = 1},
        {.name = "t1", .type = 1, .heatId = 1},
        {.name = "fA1", .type = 4, .heatId = 1, .subFinal = 0, .letter = "A"},
        {.name = "fA2", .type = 4, .heatId = 2, .subFinal = 0, .letter = "A"},
        {.name = "fB-uncounted", .type = 4, .heatId = 1, .counted = false, .letter = "B"},
        {.name = "fB-heat0", .type = 4, .heatId = 0, .letter = "B"},
    });
    AddTable(QStringLiteral("Day 2"), {
        {.name = "q1-other", .section = 2, .type = 2, .heatId = 1},
        {.name = "fB", .type = 3, .heatId = 2, .letter = "B"},
        {.name = "fA-other-section", .section = 2, .type = 4, .heatId = 1, .letter = "A"},
        {.name = "fA-semi", .type = 4, .heatId = 1, .subFinal = 2, .letter = "A"},
        {.name = "fA3", .type = 4, .heatId = 3, .letter = "A"},
    });

    struct Case {
        int raceType;
        QStringList names;
    };
    // Practice, training and qualifying take only items of heat 1, so q2 is left out, but each
    // section gives its own. For finals the first usable item counts whatever its heat: fB has
    // heat 2. The repeats are recognised across time tables, which is why fA3 of Day 2 is missing.
    const Case cases[] = {
        {kPractice, {"p1"}},
        {kTraining, {"t1"}},
        {kQualifying, {"q1", "q1-other"}},
        {kFinals, {"fA1", "fB", "fA-other-section", "fA-semi"}},
        {0, {}},
        {5, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Names(list_->CollectItemsOfType(c.raceType)), c.names) << c.raceType;
}

TEST_F(TimeTableTest, ItemsOfASectionAreThoseOfItsMostPlannedHeat)
{
    // Heats are counted over both time tables but only within one section and race type. For
    // qualifying in section 1, heat 2 has two items here and one in Day 2, which makes three;
    // heats 1 and 3 reach two each.
    AddTable(QStringLiteral("Day 1"), {
        {.name = "h1a", .heatId = 1},
        {.name = "h2a", .heatId = 2},
        {.name = "h2b", .heatId = 2},
        {.name = "h3a", .heatId = 3},
        {.name = "other-section", .section = 2, .heatId = 2},
        {.name = "practice", .type = 0, .heatId = 1},
        {.name = "h11", .heatId = 11},
        {.name = "h11b", .heatId = 11},
        {.name = "h11c", .heatId = 11},
    });
    AddTable(QStringLiteral("Day 2"), {
        {.name = "h1b", .heatId = 1},
        {.name = "h3b", .heatId = 3},
        {.name = "h2c", .heatId = 2},
        {.name = "s3-h4", .section = 3, .heatId = 4},
        {.name = "s3-h5", .section = 3, .heatId = 5},
        {.name = "s4-h0", .section = 4, .heatId = 0},
    });

    // An empty list is expected for a section with only heat 0, for a race type without items and
    // for an unknown section.
    struct Case {
        int32_t section;
        int raceType;
        QStringList names;
    };
    const Case cases[] = {
        // Heat 2 has three items, heats 1 and 3 two; heat 11 is past the
        // heats looked at.
        {1, kQualifying, {"h2a", "h2b", "h2c"}},
        {1, kPractice, {"practice"}},
        // A tie goes to the smaller heat number.
        {3, kQualifying, {"s3-h4"}},
        {4, kQualifying, {}},
        {1, kFinals, {}},
        {9, kQualifying, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Names(list_->CollectItemsOfSection(c.section, c.raceType)), c.names)
            << c.section << " " << c.raceType;
}

TEST_F(TimeTableTest, TheNextItemOfADaySkipsSpecialItemsAndStaysInItsTimeTable)
{
    AddTable(QStringLiteral("Day 1"), {
        {.name = "yesterday", .day = kToday.addDays(-1)},
        {.name = "a"},
        {.name = "break", .special = true},
        {.name = "b"},
        {.name = "tomorrow", .day = kTomorrow},
    });
    AddTable(QStringLiteral("Day 2"), {
        {.name = "c"},
        {.name = "d"},
        {.name = "c-tomorrow", .day = kTomorrow},
    });

    struct Case {
        // Null asks for the first item of the day.
        const char *after;
        QDate day;
        const char *next;
    };
    const Case cases[] = {
        {nullptr, kToday, "a"},
        {"a", kToday, "b"},
        // The last of its time table: the other time table is not asked.
        {"b", kToday, "-"},
        {"c", kToday, "d"},
        {"d", kToday, "-"},
        // An item that does not take part is not found.
        {"break", kToday, "-"},
        {"yesterday", kToday, "-"},
        {nullptr, kTomorrow, "tomorrow"},
        {"tomorrow", kTomorrow, "-"},
        {nullptr, kToday.addDays(5), "-"},
    };
    for (const Case &c : cases) {
        // The null test keeps a case without a starting item away from Named(), which builds a
        // QString from the name.
        const TQOR_TimeTableItem *after = c.after ? Named(c.after) : nullptr;
        // The time 23:59 lies after all the start times, so an item is found only if the date
        // alone decides.
        EXPECT_EQ(NameOf(list_->FindNextItemOnDay(after, QDateTime(c.day, QTime(23, 59)))),
                  QString::fromLatin1(c.next))
            << (c.after ? c.after : "none") << " " << c.day.toString(Qt::ISODate).toStdString();
    }
    // The first and the last minute of a day count as that day, although the items start at 9:00
    // or later.
    EXPECT_TRUE(list_->HasItemsOnDay(QDateTime(kTomorrow, QTime(0, 0))));
    EXPECT_TRUE(list_->HasItemsOnDay(QDateTime(kToday.addDays(-1), QTime(23, 59))));
    EXPECT_FALSE(list_->HasItemsOnDay(QDateTime(kToday.addDays(2), QTime(12, 0))));
}

TEST_F(TimeTableTest, TheItemAfterAHeatIsFoundAmongTodaysItems)
{
    AddTable(QStringLiteral("Day 1"), {
        {.name = "g1-yesterday", .group = 1, .day = kToday.addDays(-1)},
        {.name = "g1", .heatNr = 1, .group = 1},
        {.name = "break", .group = 0, .special = true},
        {.name = "g2", .heatNr = 1, .group = 2},
        {.name = "g3-tomorrow", .heatNr = 1, .group = 3, .day = kTomorrow},
    });
    AddTable(QStringLiteral("Day 2"), {
        {.name = "g3", .heatNr = 1, .group = 3},
        {.name = "g3-uncounted", .heatNr = 1, .group = 3, .counted = false},
        {.name = "g4", .heatNr = 1, .group = 4},
    });

    // The search first finds the heat by section, kind, group, heat number and counted flag among
    // the items of the day, then steps on from it. For group 1 with skip, g1-yesterday is passed
    // over by its day, g1 matches, the break is skipped and g2 is the result.
    struct Case {
        int32_t group;
        // Must equal the flag of the heat searched for; it puts no condition on the item that is
        // returned.
        bool counted;
        bool skip;
        const char *result;
    };
    const Case cases[] = {
        {1, true, true, "g2"},
        // Without skip the item right after, whatever its kind or day.
        {1, true, false, "break"},
        {2, true, false, "g3-tomorrow"},
        // The last regular item of today in its time table gives none there;
        // the search goes on in the next time table, which has no group 2.
        {2, true, true, "-"},
        // Group 3 of tomorrow does not take part; today's is in Day 2, and
        // an uncounted heat is a regular item.
        {3, true, true, "g3-uncounted"},
        {3, false, true, "g4"},
        {3, true, false, "g3-uncounted"},
        {4, true, true, "-"},
        {4, true, false, "-"},
        {9, true, true, "-"},
    };
    // The day is passed in, so the result does not depend on the clock.
    for (const Case &c : cases)
        EXPECT_EQ(NameOf(list_->FindItem(1, TimeTableItemType::kQualifying, c.group, 1, c.counted, c.skip, kToday)),
                  QString::fromLatin1(c.result))
            << c.group << " " << c.counted << " " << c.skip;

    // Other section, kind or heat number: no match.
    EXPECT_EQ(list_->FindItem(2, TimeTableItemType::kQualifying, 1, 1, true, true, kToday), nullptr);
    EXPECT_EQ(list_->FindItem(1, TimeTableItemType::kTraining, 1, 1, true, true, kToday), nullptr);
    EXPECT_EQ(list_->FindItem(1, TimeTableItemType::kQualifying, 1, 2, true, true, kToday), nullptr);
    // Tomorrow only group 3 of Day 1 takes part: the last item of its time
    // table, and no other time table has tomorrow's heat.
    EXPECT_EQ(list_->FindItem(1, TimeTableItemType::kQualifying, 3, 1, true, true, kTomorrow), nullptr);
    EXPECT_EQ(list_->FindItem(1, TimeTableItemType::kQualifying, 3, 1, true, false, kTomorrow), nullptr);
}

TEST_F(TimeTableTest, TodayIsTheWallClocksDayUnlessADayIsGiven)
{
    // Groups 1 and 2 occur on both days, so the day alone decides which heat is matched: group 1
    // leads to b today and to d tomorrow.
    AddTable(QStringLiteral("Day 1"), {
        {.name = "a", .group = 1},
        {.name = "b", .group = 2},
        {.name = "c", .group = 1, .day = kTomorrow},
        {.name = "d", .group = 2, .day = kTomorrow},
    });
    {
        // The last second of today; the next clock shows the first moment of tomorrow. Each has
        // its own block, so that one is gone before the other is set.
        TFixedWallClock clock(QDateTime(kToday, QTime(23, 59, 59)));
        EXPECT_EQ(NameOf(list_->FindItem(1, TimeTableItemType::kQualifying, 1, 1, true, true)), QStringLiteral("b"));
    }
    {
        TFixedWallClock clock(QDateTime(kTomorrow, QTime(0, 0)));
        EXPECT_EQ(NameOf(list_->FindItem(1, TimeTableItemType::kQualifying, 1, 1, true, true)), QStringLiteral("d"));
        // The day given wins over the clock, which already shows tomorrow.
        EXPECT_EQ(NameOf(list_->FindItem(1, TimeTableItemType::kQualifying, 1, 1, true, true, kToday)),
                  QStringLiteral("b"));
    }
}

TEST_F(TimeTableTest, TheItemAfterAFinalIsFoundBySubFinalAndLetter)
{
    // The finals share section and group, so kind, sub-final, letter and heat number have to tell
    // them apart. A1 and A1-mode2 differ only in their type, 4 and 3.
    AddTable(QStringLiteral("Finals"), {
        {.name = "B1", .type = 4, .heatNr = 1, .subFinal = 0, .letter = "B"},
        {.name = "A-semi", .type = 4, .heatNr = 1, .subFinal = 2, .letter = "A"},
        {.name = "A1", .type = 4, .heatNr = 1, .subFinal = 0, .letter = "A"},
        {.name = "A1-mode2", .type = 3, .heatNr = 1, .subFinal = 0, .letter = "A"},
        {.name = "A2", .type = 4, .heatNr = 2, .subFinal = 0, .letter = "A"},
        {.name = "none", .type = 4, .heatNr = 1, .subFinal = 0, .letter = "-"},
        {.name = "last", .type = 4, .heatNr = 3, .subFinal = 0, .letter = "A"},
    });

    struct Case {
        uint8_t type;
        uint32_t subFinal;
        // An index into the alphabet: 0 is A and 1 is B. With 4, 0, 0, 1 the search passes B1 by
        // its letter and A-semi by its sub-final, matches A1 and returns the item after it,
        // A1-mode2.
        uint8_t letter;
        uint32_t heatNr;
        const char *result;
    };
    // The cases that expect "-" are the last item of the table, the letter C, which no item has,
    // and sub-final 1, which does not occur.
    const Case cases[] = {
        {4, 0, 1, 1, "A-semi"},
        {4, 2, 0, 1, "A1"},
        {4, 0, 0, 1, "A1-mode2"},
        {3, 0, 0, 1, "A2"},
        {4, 0, 0, 2, "none"},
        // Letter index 26 is no letter: "-".
        {4, 0, 26, 1, "last"},
        {4, 0, 0, 3, "-"},
        {4, 0, 2, 1, "-"},
        {4, 1, 0, 1, "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameOf(list_->FindItemEx(1, c.type, c.subFinal, c.letter, c.heatNr, true, true, kToday)),
                  QString::fromLatin1(c.result))
            << int(c.type) << " " << c.subFinal << " " << int(c.letter) << " " << c.heatNr;
}

} // namespace
