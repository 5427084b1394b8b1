/*
 * Checks the registration of a person for a section: its transponder slots, frequencies and car
 * numbers, its race state, and the list that loads and holds such registrations. Tests of single
 * values work on an object in memory, while those on loading and cleaning go through the table
 * with Store, StoreRaw and Stored. A registration carries two kinds of state, the registration
 * itself and what a race adds to it, and the last test shows which of them Reset and Clear drop.
 * The list comes in an owning and a non-owning form, which differ in who frees the registrations.
 */
#include "model/UserAdds.h"

#include "database/BaseObject.h"
#include "model/FrequencyFormat.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// The text that the frequency tests expect when no frequency is active.
const TMapTexts kFrequencyTexts({{12450, QStringLiteral("none")}});

class UserAddsTest : public TEngineFixture {
protected:
    // Returns the key of the new row. The object ends with the call, so a test that needs the
    // registration again has to load it.
    uint32_t Store(uint32_t userId, uint32_t sectionId = 1)
    {
        TQOR_UserAdds registration(*engine_);
        registration.SetUserId(userId);
        registration.SetSectionId(sectionId);
        return registration.Insert();
    }

    // Writes the column past the setters, which would clean the value first. This is how a test
    // gets a row with "0" or outer blanks. The column name is quoted since it cannot be bound,
    // while value and key are.
    void StoreRaw(uint32_t key, const QString &column, const QString &value)
    {
        TSqliteStatement update = Db().Prepare(QStringLiteral("UPDATE \"user_adds\" SET ") + QuoteIdentifier(column)
                                               + QStringLiteral(" = ?1 WHERE key = ?2"));
        update.BindText(1, value).BindInt(2, key);
        update.Execute();
    }

    // Gives the keys in list order, so a comparison checks the order as well as the content.
    static QList<uint32_t> Keys(const TQOR_UserAddsList &list)
    {
        QList<uint32_t> keys;
        for (int i = 0; i < list.Count(); ++i)
            keys << list.GetItem(i)->GetKey();
        return keys;
    }
};

// The five transponder slots through their own getter and setter.
struct TSlot {
    // Used in failure messages, to tell which slot broke.
    const char *name;
    QString (TQOR_UserAdds::*get)() const;
    void (TQOR_UserAdds::*set)(const QString &);
};
const TSlot kSlots[] = {
    {"1", &TQOR_UserAdds::GetTransponder1, &TQOR_UserAdds::SetTransponder1},
    {"2", &TQOR_UserAdds::GetTransponder2, &TQOR_UserAdds::SetTransponder2},
    {"3", &TQOR_UserAdds::GetTransponder3, &TQOR_UserAdds::SetTransponder3},
    {"4", &TQOR_UserAdds::GetTransponder4, &TQOR_UserAdds::SetTransponder4},
    {"temporary", &TQOR_UserAdds::GetTempTransponder, &TQOR_UserAdds::SetTempTransponder},
};

TEST_F(UserAddsTest, ANewRegistrationHasNoActiveFrequencySkill200AndNoRaceState)
{
    TQOR_UserAdds registration(*engine_);
    EXPECT_FALSE(registration.IsReducedCopy());
    EXPECT_TRUE(TQOR_UserAdds(*engine_, true).IsReducedCopy());
    EXPECT_EQ(registration.GetActiveFrequency(), ActiveFrequency::kNone);
    EXPECT_EQ(registration.GetSkill(), 200u);
    // This flag starts out true, unlike the racing flag, and Clear sets it back to true.
    EXPECT_TRUE(registration.GetCombinationFlag());
    EXPECT_FALSE(registration.IsRacing());
    EXPECT_FALSE(registration.IsCurrentTransponderSet());
    EXPECT_EQ(registration.GetPilotKeyCount(), 0);
    EXPECT_EQ(registration.GetTable(), engine_->FindTable(QStringLiteral("user_adds")));

    const uint32_t key = registration.Insert();
    // "No active frequency" is stored as 5, not as 0. The frequency tests below treat the two
    // differently.
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), key, QStringLiteral("active_frequency")), QStringLiteral("5"));
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), key, QStringLiteral("skill")), QStringLiteral("200"));
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), key, QStringLiteral("picture_type")), QStringLiteral("BMP"));
}

TEST_F(UserAddsTest, TransponderNumbersLoseOuterBlanksAndZeroMeansNone)
{
    struct Case {
        QString given;
        QString kept;
    };
    // The blanks go first and the rest is then compared with "0" as text. So " 0 " becomes empty,
    // while "00" stays because it is not the same text, and the inner blank of "A 1" is kept.
    const Case cases[] = {
        {QStringLiteral(" 0 "), QString()},     {QStringLiteral("0"), QString()},
        {QStringLiteral("\t0"), QString()},     {QStringLiteral(" 4711 "), QStringLiteral("4711")},
        {QStringLiteral("00"), QStringLiteral("00")}, {QStringLiteral("10"), QStringLiteral("10")},
        {QStringLiteral("A 1"), QStringLiteral("A 1")}, {QString(), QString()},
    };
    for (const TSlot &slot : kSlots) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(slot.name) + " <" + c.given.toStdString() + ">");
            // A new object for each case, so that a number left by the case before cannot hide a
            // setter that does nothing.
            TQOR_UserAdds registration(*engine_);
            (registration.*slot.set)(c.given);
            EXPECT_EQ((registration.*slot.get)(), c.kept);
        }
    }
}

TEST_F(UserAddsTest, StoredZeroOrBlankedNumbersLoadCleanAndAreWrittenBackClean)
{
    const QString columns[] = {QStringLiteral("transponder_id1"), QStringLiteral("transponder_id2"),
                               QStringLiteral("transponder_id3"), QStringLiteral("transponder_id4"),
                               QStringLiteral("temp_transponder")};
    // The slots are still empty here; the raw values follow, one for each column, in the order in
    // which the results are compared below.
    const uint32_t key = Store(7);
    StoreRaw(key, columns[0], QStringLiteral("0"));
    StoreRaw(key, columns[1], QStringLiteral(" 0 "));
    StoreRaw(key, columns[2], QStringLiteral(" 815 "));
    StoreRaw(key, columns[3], QStringLiteral("0815"));
    StoreRaw(key, columns[4], QStringLiteral("0 "));

    TQOR_UserAddsList list(*engine_);
    list.Load(7);
    ASSERT_EQ(list.Count(), 1);
    TQOR_UserAdds &loaded = *list.GetItem(0);
    EXPECT_EQ(loaded.GetTransponder1(), QString());
    EXPECT_EQ(loaded.GetTransponder2(), QString());
    EXPECT_EQ(loaded.GetTransponder3(), QStringLiteral("815"));
    // Numbers are text, so a leading zero belongs to them: "0815" and "815" are different
    // transponders.
    EXPECT_EQ(loaded.GetTransponder4(), QStringLiteral("0815"));
    EXPECT_EQ(loaded.GetTempTransponder(), QString());
    // A "0" never matches a passing.
    EXPECT_FALSE(loaded.HasTransponder(QStringLiteral("0"), 0));

    // Loading cleans the object, not the row. It takes this update to replace " 815 " by "815" and
    // the zeros by empty texts in the table.
    ASSERT_TRUE(loaded.Update());
    const QString expected[] = {QString(), QString(), QStringLiteral("815"), QStringLiteral("0815"), QString()};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Stored(QStringLiteral("user_adds"), key, columns[i]), expected[i]) << columns[i].toStdString();

    // Insert is the other way into the table, and a "0" given to the setter must not arrive there
    // either.
    TQOR_UserAdds fresh(*engine_);
    fresh.SetTransponder1(QStringLiteral("0"));
    const uint32_t freshKey = fresh.Insert();
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), freshKey, columns[0]), QString());
}

TEST_F(UserAddsTest, HasTransponderLetTheFirstSlotWithTheNumberDecideByCarNumber)
{
    TQOR_UserAdds registration(*engine_);
    // Slots 1 and 2 hold the same number with different cars, so that the cases can tell whether
    // the search stops at the first match.
    registration.SetTransponder1(QStringLiteral("100"));
    registration.SetCarId(1, 3);
    registration.SetTransponder2(QStringLiteral("100"));
    registration.SetCarId(2, 5);
    registration.SetTransponder4(QStringLiteral("300"));
    registration.SetCarId(4, 9);
    registration.SetTempTransponder(QStringLiteral("200"));
    registration.SetTempCarId(0);

    struct Case {
        QString number;
        uint16_t car;
        bool has;
    };
    // A car number of 0 in the question accepts whatever car the slot has, so "100" with 0 is
    // found. A 0 in the slot is no such wildcard: "200" is stored with car 0 and is not found for
    // car 7. Numbers must match in full, which rules out "10" and " 100".
    const Case cases[] = {
        {QStringLiteral("100"), 5, false}, // slot 1 decides: its car is 3
        {QStringLiteral("100"), 3, true},  {QStringLiteral("100"), 0, true},
        {QStringLiteral("300"), 9, true},  {QStringLiteral("300"), 8, false},
        {QStringLiteral("200"), 0, true},  {QStringLiteral("200"), 7, false},
        {QStringLiteral("10"), 0, false},  {QStringLiteral(" 100"), 0, false},
        // An empty slot holds no transponder, so an empty number is carried by none.
        {QString(), 0, false},             {QString(), 3, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(registration.HasTransponder(c.number, c.car), c.has)
            << "<" << c.number.toStdString() << "> car " << c.car;
    }

    // Here a part of the number is enough, and the temporary slot is searched too: "20" is found
    // in its "200". An empty text finds nothing, although it is part of every number.
    EXPECT_TRUE(registration.HasTransponderContaining(QStringLiteral("30")));
    EXPECT_TRUE(registration.HasTransponderContaining(QStringLiteral("20")));
    EXPECT_FALSE(registration.HasTransponderContaining(QStringLiteral("400")));
    EXPECT_FALSE(registration.HasTransponderContaining(QString()));
}

TEST_F(UserAddsTest, TransponderTextsGiveNumberAndCarNumber)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetTransponder1(QStringLiteral("12"));
    registration.SetCarId(1, 3);
    registration.SetCarId(2, 4); // a car number without transponder
    registration.SetTransponder4(QStringLiteral("44"));
    registration.SetTempTransponder(QStringLiteral("T9"));
    registration.SetTempCarId(17);

    // The slots of GetTransponderText count from 0, those of SetCarId from 1: index 0 is
    // transponder 1, index 3 is transponder 4 and index 4 is the temporary one. Without a number
    // the text is empty even if a car number is set, but with a number a car number of 0 is
    // written out, as in "44/0".
    const QString expected[] = {QStringLiteral("12/3"), QString(), QString(), QStringLiteral("44/0"),
                                QStringLiteral("T9/17"), QString()};
    for (int slot = -1; slot <= 5; ++slot) {
        // The loop starts at -1 to try an index below the range, which must not be used on the
        // array of expected texts.
        const QString want = slot < 0 ? QString() : expected[slot];
        EXPECT_EQ(registration.GetTransponderText(slot), want) << "slot " << slot;
    }

    // The current transponder has a car number of its own: slot 4 also holds "44", but with car 0,
    // and the text still gives the 2 set here.
    registration.SetCurrentTransponder(QStringLiteral("44"));
    registration.SetCurrentCarNumber(2);
    EXPECT_TRUE(registration.IsCurrentTransponderSet());
    EXPECT_EQ(registration.GetCurrentTransponder(), QStringLiteral("44"));
    EXPECT_EQ(registration.GetCurrentTransponderText(), QStringLiteral("44/2"));
    // There is no separate flag: setting an empty number is what makes the current transponder
    // count as not set.
    registration.SetCurrentTransponder(QString());
    EXPECT_FALSE(registration.IsCurrentTransponderSet());
}

TEST_F(UserAddsTest, TheFrequencyTextIsTheActiveFrequencyWithTheSynthesizerMark)
{
    struct Case {
        uint8_t active;
        bool synthesizer;
        const char *text;
        uint32_t key;
    };
    // Frequencies 27145, 40685, 433920 (too long) and 0.
    const Case cases[] = {
        {1, false, "27.145", 27145},     {2, false, "40.685", 40685},     {3, false, "00.000", 433920},
        {4, false, "00.000", 0},         {1, true, "27.145 (S)", 27145}, {4, true, "00.000 (S)", 0},
        {5, false, "none", 0},           {5, true, "none", 0},           {0, false, "", 0},
        {6, true, "", 0},
    };
    // The text has two digits, a point and three digits, so 27145 becomes "27.145". The six digits
    // of 433920 do not fit and show as "00.000", yet the key keeps the full value. At 5 the text
    // comes from the map and takes no synthesizer mark; 0 and 6 give an empty text.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << int(c.active) << " synthesizer " << c.synthesizer);
        TQOR_UserAdds registration(*engine_);
        registration.SetFrequency(1, 27145);
        registration.SetFrequency(2, 40685);
        registration.SetFrequency(3, 433920);
        registration.SetActiveFrequency(c.active);
        registration.SetSynthesizer(c.synthesizer);
        EXPECT_EQ(registration.GetFrequencyText(kFrequencyTexts), QString::fromLatin1(c.text));
        EXPECT_EQ(registration.GetActiveFrequencyKey(), c.key);
    }
}

TEST_F(UserAddsTest, AlternativeFrequenciesAreTheOthersInSlotOrder)
{
    TQOR_UserAdds registration(*engine_);
    // Slot 1 gets 11000, slot 2 gets 22000 and so on, so each text tells which slot it came from.
    for (int slot = 1; slot <= 4; ++slot)
        registration.SetFrequency(slot, 11000u * slot);
    const auto text = [](int slot) { return FrequencyValueToText(11000u * slot); };

    struct Case {
        uint8_t active;
        int others[3]; // the slot for n = 1, 2, 3
    };
    // The active slot is left out and the rest move up: with slot 2 active, n = 2 gives slot 3.
    // With 5 no slot is left out, so n = 1 to 3 give slots 1 to 3 and slot 4 does not appear.
    const Case cases[] = {
        {1, {2, 3, 4}}, {2, {1, 3, 4}}, {3, {1, 2, 4}}, {4, {1, 2, 3}}, {5, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        registration.SetActiveFrequency(c.active);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(registration.GetAlternativeFrequencyText(n, kFrequencyTexts), text(c.others[n - 1]))
                << "active " << int(c.active) << " n " << n;
        EXPECT_EQ(registration.GetAlternativeFrequencyText(0, kFrequencyTexts), QString());
        EXPECT_EQ(registration.GetAlternativeFrequencyText(4, kFrequencyTexts), QString());
    }
    // 0 is not the same as 5 here: it gives no alternatives at all.
    registration.SetActiveFrequency(0);
    EXPECT_EQ(registration.GetAlternativeFrequencyText(1, kFrequencyTexts), QString());
    registration.SetActiveFrequency(2);
    // The synthesizer mark belongs to the registration, not to the active frequency, so the
    // alternatives carry it as well.
    registration.SetSynthesizer(true);
    EXPECT_EQ(registration.GetAlternativeFrequencyText(1, kFrequencyTexts), text(1) + QStringLiteral(" (S)"));
}

TEST_F(UserAddsTest, SlotsOutsideOneToFourHoldNothing)
{
    TQOR_UserAdds registration(*engine_);
    // Setting such a slot is ignored without an error, and reading it gives 0.
    for (int slot : {0, 5, -1}) {
        registration.SetFrequency(slot, 27145);
        registration.SetCarId(slot, 9);
        EXPECT_EQ(registration.GetFrequency(slot), 0u);
        EXPECT_EQ(registration.GetCarId(slot), 0);
    }
    // Shows that the ignored writes did not land in a neighbouring slot.
    for (int slot = 1; slot <= 4; ++slot) {
        EXPECT_EQ(registration.GetFrequency(slot), 0u);
        EXPECT_EQ(registration.GetCarId(slot), 0);
    }
}

TEST_F(UserAddsTest, LoadTakesThePersonsRowsOrEveryRowSortedByPerson)
{
    // In these names the letter gives the order of insertion and the digit the person, so the
    // expected lists can be read without knowing the keys.
    const uint32_t a5 = Store(5, 1);
    const uint32_t b2 = Store(2, 1);
    const uint32_t c5 = Store(5, 2);
    const uint32_t d1 = Store(1, 3);
    const uint32_t e2 = Store(2, 4);

    TQOR_UserAddsList person(*engine_);
    person.Load(5);
    EXPECT_EQ(Keys(person), (QList<uint32_t>{a5, c5}));
    // Loading appends.
    person.Load(1);
    EXPECT_EQ(Keys(person), (QList<uint32_t>{a5, c5, d1}));
    // A person without registrations adds nothing and leaves the list as it was.
    person.Load(99);
    EXPECT_EQ(person.Count(), 3);

    TQOR_UserAddsList all(*engine_);
    // 0 in place of a person loads the registrations of all persons.
    all.Load(0);
    // By person; registrations of one person keep their order.
    EXPECT_EQ(Keys(all), (QList<uint32_t>{d1, b2, e2, a5, c5}));
    EXPECT_EQ(all.FindBySection(2), all.FindByKey(c5));
    // Two registrations have section 1, and the first in list order is found. That is the one of
    // person 2, although person 5's was stored earlier.
    EXPECT_EQ(all.FindBySection(1)->GetKey(), b2);
    EXPECT_EQ(all.FindBySection(9), nullptr);
}

TEST_F(UserAddsTest, AListThatDoesNotOwnItsRegistrationsNeverFreesThem)
{
    TQOR_UserAddsList owner(*engine_);
    for (uint32_t key : {11u, 12u, 13u}) {
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetKey(key);
        // Gives 110, 120 and 130, values that the test reads back later to see that the objects
        // are still there.
        registration->SetSectionId(key * 10);
        owner.Add(std::move(registration));
    }
    {
        // With false the list keeps plain pointers to registrations that the owner goes on
        // holding, so the owner has to outlive it.
        TQOR_UserAddsList view(*engine_, false);
        view.Add(owner.GetItem(2));
        // Goes in front of 13, and 12 is then added at the end, which makes the order 11, 13, 12.
        view.Insert(0, owner.GetItem(0));
        view.Add(owner.GetItem(1));
        EXPECT_EQ(Keys(view), (QList<uint32_t>{11, 13, 12}));
        // In this list the call takes the registration out without freeing it, and the result
        // tells whether the key was there.
        EXPECT_TRUE(view.FreeByKey(13));
        EXPECT_FALSE(view.FreeByKey(13));
        view.Remove(owner.GetItem(0));
        EXPECT_EQ(Keys(view), (QList<uint32_t>{12}));
        // Loading creates registrations, and this list would free none of them, so it refuses
        // instead.
        EXPECT_THROW(view.Load(0), std::logic_error);
        view.Add(owner.GetItem(0));
        // Despite its name the call just empties this list; the same registration is added again
        // below and is still held by the owner.
        view.ClearAndFree();
        EXPECT_EQ(view.Count(), 0);
        view.Add(owner.GetItem(0));
    } // the view ends holding a registration of the owner
    EXPECT_EQ(Keys(owner), (QList<uint32_t>{11, 12, 13}));
    EXPECT_EQ(owner.GetItem(2)->GetSectionId(), 130u);

    // Taking out leaves the registration to the caller; freeing by key frees.
    std::unique_ptr<TQOR_UserAdds> taken(owner.GetItem(0));
    // The pointer had to be fetched before this call, since index 0 is key 12 afterwards. Without
    // the unique_ptr nobody would free the registration taken out.
    owner.Delete(0);
    // An index outside the list is ignored.
    owner.Delete(5);
    owner.Delete(-1);
    EXPECT_EQ(Keys(owner), (QList<uint32_t>{12, 13}));
    EXPECT_EQ(owner.GetItem(2), nullptr);
    EXPECT_EQ(owner.GetItem(-1), nullptr);
    EXPECT_TRUE(owner.FreeByKey(12));
    EXPECT_FALSE(owner.FreeByKey(0));
    EXPECT_EQ(Keys(owner), (QList<uint32_t>{13}));
    EXPECT_EQ(owner.FindByKey(12), nullptr);
}

TEST_F(UserAddsTest, OnlineAndQualifyingShareOneGroupPosition)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetGroupPosition(1, TGroupType::gtPractice);
    registration.SetGroupPosition(2, TGroupType::gtTraining);
    registration.SetGroupPosition(3, TGroupType::gtQualy);
    registration.SetGroupPosition(4, TGroupType::gtFinal);
    // These two types have no position of their own, so the 9 must not show up under any other
    // type.
    registration.SetGroupPosition(9, TGroupType::gtAll);
    registration.SetGroupPosition(9, TGroupType::gtNone);

    struct Case {
        TGroupType raceType;
        uint8_t position;
    };
    // The type is read without its highest bit: 0x84 becomes 4 and gives the position of the
    // final, and 0x80 becomes 0 and gives the shared 3.
    const Case cases[] = {
        {TGroupType::gtOnline, 3},  {TGroupType::gtPractice, 1},           {TGroupType::gtTraining, 2},
        {TGroupType::gtQualy, 3},   {TGroupType::gtFinal, 4},              {TGroupType::gtAll, 0},
        {TGroupType::gtNone, 0},    {static_cast<TGroupType>(0x84), 4}, // the highest bit does not count
        {static_cast<TGroupType>(0x80), 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(registration.GetGroupPosition(c.raceType), c.position) << int(c.raceType);
        EXPECT_EQ(registration.GetPosition(c.raceType), c.position) << int(c.raceType);
    }

    // Writing as online changes what qualifying reads, so the position is shared in both
    // directions.
    registration.SetGroupPosition(7, TGroupType::gtOnline);
    EXPECT_EQ(registration.GetGroupPosition(TGroupType::gtQualy), 7);
    // The highest bit is dropped on writing too: 0x81 becomes 1, the practice type.
    registration.SetGroupPosition(8, static_cast<TGroupType>(0x81));
    EXPECT_EQ(registration.GetGroupPosition(TGroupType::gtPractice), 8);
}

TEST_F(UserAddsTest, PilotKeysAreKeptPerRaceTypeAndPerFinal)
{
    TQOR_UserAdds registration(*engine_);
    // Unlike the group position, the pilot key of online is kept apart from that of qualifying.
    registration.SetPilotKey(10, TGroupType::gtOnline);
    registration.SetPilotKey(11, TGroupType::gtPractice);
    registration.SetPilotKey(12, TGroupType::gtTraining);
    registration.SetPilotKey(13, TGroupType::gtQualy);
    // The setters take key, level, race type and letter, while the getters take level, letter and
    // race type. Level and letter are plain numbers, so swapping them still compiles.
    registration.SetPilotKeyFull(40, 4, TGroupType::gtFinal, 1);     // quarter-final B
    registration.SetPilotKeyFor(41, 1, TGroupType::gtFinal, 0);      // main final A
    registration.SetPilotKeyFor(99, 1, TGroupType::gtAll, 0);        // ignored
    registration.SetPilotKeyFull(98, 0, TGroupType::gtNone, 26);     // ignored
    // Four keys outside the final and two finals; the two ignored calls leave no entry behind.
    EXPECT_EQ(registration.GetPilotKeyCount(), 6);

    struct Case {
        uint32_t level;
        uint8_t letter;
        TGroupType raceType;
        uint32_t key;
    };
    // A final is found when level and letter both match: 4 with letter 1 gives 40, but 4 with
    // letter 0 gives 0. Letter 129 loses its highest bit and becomes 1.
    const Case cases[] = {
        {0, 26, TGroupType::gtOnline, 10}, {0, 26, TGroupType::gtPractice, 11},
        {0, 26, TGroupType::gtTraining, 12}, {0, 26, TGroupType::gtQualy, 13},
        {4, 1, TGroupType::gtFinal, 40},   {1, 0, TGroupType::gtFinal, 41},
        {4, 0, TGroupType::gtFinal, 0},    {2, 1, TGroupType::gtFinal, 0},
        {4, 129, TGroupType::gtFinal, 40}, // the letter counts without its highest bit
        {0, 26, TGroupType::gtFinal, 0},   {1, 0, TGroupType::gtAll, 0},
        {0, 26, TGroupType::gtNone, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " letter " << int(c.letter) << " type "
                                        << int(c.raceType));
        EXPECT_EQ(registration.GetPilotKeyFull(c.level, c.letter, c.raceType), c.key);
        EXPECT_EQ(registration.GetPilotKeyFor(c.level, c.letter, c.raceType), c.key);
    }
    // The non-final getter of the final reads the final without level and letter.
    EXPECT_EQ(registration.GetPilotKey(TGroupType::gtFinal), 0u);
    // Without level and letter the key goes to level 0 and letter 26, an entry of its own beside
    // the two finals.
    registration.SetPilotKey(50, TGroupType::gtFinal);
    EXPECT_EQ(registration.GetPilotKeyFull(0, 26, TGroupType::gtFinal), 50u);

    // A new key replaces the old; key 0 removes the entry.
    registration.SetPilotKey(14, TGroupType::gtQualy);
    EXPECT_EQ(registration.GetPilotKey(TGroupType::gtQualy), 14u);
    registration.SetPilotKey(0, TGroupType::gtQualy);
    EXPECT_EQ(registration.GetPilotKey(TGroupType::gtQualy), 0u);
    // Removes the quarter-final alone; the main final keeps its key.
    registration.SetPilotKeyFull(0, 4, TGroupType::gtFinal, 1);
    EXPECT_EQ(registration.GetPilotKeyFull(4, 1, TGroupType::gtFinal), 0u);
    EXPECT_EQ(registration.GetPilotKeyFull(1, 0, TGroupType::gtFinal), 41u);
    // Six entries, plus the final without level and letter, minus qualifying and the
    // quarter-final, leave five. Replacing 13 by 14 did not add one.
    EXPECT_EQ(registration.GetPilotKeyCount(), 5);
}

TEST_F(UserAddsTest, ResetDropsTheRaceStateAndKeepsTheRegistration)
{
    TQOR_UserAdds registration(*engine_);
    TQOR_Track track(*engine_);
    registration.SetKey(5);
    registration.SetUserId(3);
    registration.SetTransponder1(QStringLiteral("77"));
    registration.SetCurrentTransponder(QStringLiteral("77"));
    registration.SetInUse(true);
    registration.SetRacing(true);
    registration.SetTrack(&track);
    registration.SetCombinationKey(8);
    // Set against its default, so that the return to true after Clear can be seen.
    registration.SetCombinationFlag(false);
    registration.SetScratchGroupKey(4);
    registration.SetListedAbove(true);
    registration.SetPlaceholder(true);
    const TGroupType raceTypes[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy,
                                    TGroupType::gtFinal};
    // Positions and pilot keys are filled for each of these types, so that a Reset which misses
    // one of them is noticed.
    for (TGroupType raceType : raceTypes) {
        registration.SetGroupPosition(2, raceType);
        registration.SetPilotKey(20, raceType);
    }

    registration.Reset();
    EXPECT_FALSE(registration.GetInUse());
    EXPECT_FALSE(registration.IsRacing());
    EXPECT_EQ(registration.GetCurrentHeat(), nullptr);
    for (TGroupType raceType : raceTypes) {
        EXPECT_EQ(registration.GetGroupPosition(raceType), 0) << int(raceType);
        EXPECT_EQ(registration.GetPilotKey(raceType), 0u) << int(raceType);
    }
    EXPECT_EQ(registration.GetPilotKeyCount(), 0);
    EXPECT_EQ(registration.GetScratchGroupKey(), 0u);
    EXPECT_FALSE(registration.GetListedAbove());
    EXPECT_FALSE(registration.GetPlaceholder());
    // The registration itself stays.
    EXPECT_EQ(registration.GetKey(), 5u);
    EXPECT_EQ(registration.GetUserId(), 3u);
    EXPECT_EQ(registration.GetTransponder1(), QStringLiteral("77"));
    // The current transponder, the track and the combination key survive Reset although they can
    // look like race state; Clear is what drops them.
    EXPECT_EQ(registration.GetCurrentTransponder(), QStringLiteral("77"));
    EXPECT_EQ(registration.GetTrack(), &track);
    EXPECT_EQ(registration.GetCombinationKey(), 8u);

    // Clear goes further and also empties key, person and transponders, which leaves the object
    // without a link to its row.
    registration.Clear();
    EXPECT_EQ(registration.GetKey(), 0u);
    EXPECT_EQ(registration.GetUserId(), 0u);
    EXPECT_EQ(registration.GetTransponder1(), QString());
    EXPECT_FALSE(registration.IsCurrentTransponderSet());
    EXPECT_EQ(registration.GetTrack(), nullptr);
    EXPECT_EQ(registration.GetCombinationKey(), 0u);
    EXPECT_TRUE(registration.GetCombinationFlag());
}

} // namespace
