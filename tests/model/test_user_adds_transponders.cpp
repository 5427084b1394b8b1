/*
 * Checks how a registration's five transponder slots change when a number is assigned or removed,
 * and how a list of registrations finds the one that carries a number. The fixture installs fake
 * race services for the length of a test and compares the slots as number/car texts, in memory and
 * after reading the row back. Those services shape the outcomes: the loaded event, the club
 * transponder switch, the message texts and the posted messages are all taken from them. The last
 * two tests cover services without texts and rows that cannot be updated.
 */
#include "model/UserAdds.h"

#include "model/Event.h"
#include "model/Transponder.h"
#include "model/User.h"

#include "EngineFixture.h"
#include "FailingWrites.h"
#include "PersonFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The five filled as "number/car" texts, empty filled as "".
QStringList SlotTexts(const TQOR_UserAdds &registration)
{
    QStringList texts;
    // Slots count from 0 here and kTemporary is included, so the temporary slot is the last of the
    // five texts. SetCarId in the fixture counts from 1 instead.
    for (int slot = 0; slot <= TransponderSlot::kTemporary; ++slot)
        texts << registration.GetTransponderText(slot);
    return texts;
}

// Keeps the services, the club set and the event alive for the code under test, which reaches them
// through plain pointers. A test builds a registration, changes it and compares SlotTexts with
// StoredSlots.
class TranspondersTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        // Tests change services_ after this point and rely on the change being seen, so the scope
        // has to refer to this very object and not to a copy.
        scope_ = std::make_unique<TRaceServicesScope>(services_);
    }
    // Ends the scope while services_, the event and the club set still exist.
    void TearDown() override { scope_.reset(); }

    // A stored registration with the filled given as (number, car) pairs,
    // slot 1 first; a fifth pair is the temporary slot.
    std::unique_ptr<TQOR_UserAdds> Registration(const std::vector<std::pair<QString, uint16_t>> &filled)
    {
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        // At most five pairs may be given, as a sixth would index past the four setters. An empty
        // pair {} stands for an empty number with car number 0 and keeps the later pairs at their
        // positions.
        for (size_t i = 0; i < filled.size(); ++i) {
            const auto &[number, car] = filled[i];
            if (i == 4) {
                registration->SetTempTransponder(number);
                registration->SetTempCarId(car);
                continue;
            }
            // Two countings meet here: the setters are indexed from 0, the car numbers from 1. The
            // third pair has i = 2, so it uses setters[2], which is SetTransponder3, and
            // SetCarId(3, car).
            const int slot = static_cast<int>(i) + 1;
            const std::array<void (TQOR_UserAdds::*)(const QString &), 4> setters{
                &TQOR_UserAdds::SetTransponder1, &TQOR_UserAdds::SetTransponder2, &TQOR_UserAdds::SetTransponder3,
                &TQOR_UserAdds::SetTransponder4};
            ((*registration).*setters[i])(number);
            registration->SetCarId(slot, car);
        }
        // The row has to exist before a test assigns or removes, because those calls update it,
        // and StoredSlots finds it by the key given here.
        registration->Insert();
        return registration;
    }

    // The registration as stored now.
    QStringList StoredSlots(uint32_t key)
    {
        TQOR_UserAdds loaded(*engine_);
        // An ASSERT cannot be used in a method that returns a value. With a missing row the test
        // is marked as failed and the comparison still runs on whatever the object holds.
        EXPECT_TRUE(loaded.LoadFirst(QStringLiteral("\"key\" = ?1"), {key}));
        return SlotTexts(loaded);
    }

    // An event whose club set holds the number.
    void LoadEventWithClubSet(const QString &number)
    {
        // Each transponder belongs to its series and the series to the set, but the event gets
        // only a plain pointer to the set and the services one to the event. The fixture therefore
        // holds both.
        set_ = std::make_unique<TQOR_TransponderSet>(*engine_);
        auto serie = std::make_unique<TQOR_TransponderSerie>(*engine_);
        auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
        transponder->SetTxNumber(number);
        serie->AddTransponder(std::move(transponder));
        set_->AttachSerie(std::move(serie));
        event_ = std::make_unique<TQOR_Event>(*engine_);
        event_->SetTransponderSet(set_.get());
        services_.loadedEvent = event_.get();
    }

    TPersonRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    // Declared before event_, so that the event, which points to this set, is destroyed first.
    std::unique_ptr<TQOR_TransponderSet> set_;
    std::unique_ptr<TQOR_Event> event_;
};

// A new number goes to slot 1 with its car number and the slots above the end move down by one:
// 1/1 2/2 3/3 4/4 becomes 100/7 1/1 2/2 3/3. If slot 3 already holds the number, only slots 1 and
// 2 move, slot 4 stays, and the old car number 5 gives way to 7.
TEST_F(TranspondersTest, AssigningMovesTheSlotsDownWithTheirCarNumbers)
{
    struct TCase {
        const char *name;
        std::vector<std::pair<QString, uint16_t>> before;
        QString number;
        QStringList after;
    };
    // QString compares a null and an empty string as equal, so this fits an empty slot either way.
    const QString n = QString();
    const TCase cases[] = {
        {"into an empty registration", {}, QStringLiteral("100"), {"100/7", n, n, n, n}},
        {"four full: the fourth is dropped",
         {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}}, QStringLiteral("100"), {"100/7", "1/1", "2/2", "3/3", n}},
        {"a gap moves down as it is", {{"1", 1}, {"", 0}, {"3", 3}}, QStringLiteral("100"),
         {"100/7", "1/1", n, "3/3", n}},
        {"a number held already moves up and nothing is dropped",
         {{"1", 1}, {"2", 2}, {"100", 5}, {"4", 4}}, QStringLiteral("100"), {"100/7", "1/1", "2/2", "4/4", n}},
        {"blanks around the number do not count", {{"1", 1}}, QStringLiteral(" 100 "), {"100/7", "1/1", n, n, n}},
        {"the temporary slot stays", {{"1", 1}, {}, {}, {}, {"55", 9}}, QStringLiteral("100"),
         {"100/7", "1/1", n, n, "55/9"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto registration = Registration(c.before);
        EXPECT_TRUE(registration->AssignTransponder(c.number, 7));
        EXPECT_EQ(SlotTexts(*registration), c.after);
        // No Update is called here: AssignTransponder itself has to write the moved slots to the
        // row.
        EXPECT_EQ(StoredSlots(registration->GetKey()), c.after);
    }
}

// A number of the club set goes to the temporary slot only while club transponders are off and an
// event is loaded. Then 1/1 stays in slot 1 and 900/3 lands in the last slot; otherwise 900/3
// takes slot 1 and pushes 1/1 to slot 2.
TEST_F(TranspondersTest, ANumberOfTheEventsClubSetGoesToTheTemporarySlot)
{
    LoadEventWithClubSet(QStringLiteral("900"));
    struct TCase {
        const char *name;
        bool clubTxEnabled;
        bool eventLoaded;
        QString number;
        QStringList after;
    };
    const QString n = QString();
    const TCase cases[] = {
        {"club number, club transponders off", false, true, QStringLiteral("900"), {"1/1", n, n, n, "900/3"}},
        {"club number, club transponders on", true, true, QStringLiteral("900"), {"900/3", "1/1", n, n, n}},
        {"other number", false, true, QStringLiteral("901"), {"901/3", "1/1", n, n, n}},
        {"no event loaded", false, false, QStringLiteral("900"), {"900/3", "1/1", n, n, n}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        services_.clubTxEnabled = c.clubTxEnabled;
        // Set anew in each round, since the last case takes away the event that
        // LoadEventWithClubSet installed.
        services_.loadedEvent = c.eventLoaded ? event_.get() : nullptr;
        auto registration = Registration({{"1", 1}});
        EXPECT_TRUE(registration->AssignTransponder(c.number, 3));
        EXPECT_EQ(StoredSlots(registration->GetKey()), c.after);
    }
}

// A null text, "0" and blanks alone all count as no number. Removing must refuse them too, or the
// call could match an empty slot.
TEST_F(TranspondersTest, AnEmptyNumberIsNeitherAssignedNorRemoved)
{
    const QStringList full{"1/1", "2/2", "3/3", "4/4", QString()};
    for (const QString &empty : {QString(), QStringLiteral("0"), QStringLiteral("  ")}) {
        SCOPED_TRACE(empty.toStdString());
        auto registration = Registration({{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}});
        EXPECT_FALSE(registration->AssignTransponder(empty, 1));
        // No slot has car number 99, so any write to the output parameter would show.
        uint16_t car = 99;
        EXPECT_FALSE(registration->RemoveTransponder(empty, car));
        EXPECT_EQ(car, 99);
        EXPECT_EQ(SlotTexts(*registration), full);
    }
}

// Removing leaves a gap and moves nothing up. B sits in slots 2 and 3: only slot 2 is emptied and
// its car number 2 is returned. The text has to match exactly, so " A" does not find A, although
// assigning ignores such blanks.
TEST_F(TranspondersTest, RemovingEmptiesTheFirstSlotWithTheNumber)
{
    struct TCase {
        const char *name;
        QString number;
        bool removed;
        uint16_t car;
        QStringList after;
    };
    const QString n = QString();
    const TCase cases[] = {
        {"slot 2", QStringLiteral("B"), true, 2, {"A/1", n, "B/3", n, "T/8"}},
        {"the temporary slot", QStringLiteral("T"), true, 8, {"A/1", "B/2", "B/3", n, n}},
        {"a number nobody holds", QStringLiteral("Z"), false, 0, {"A/1", "B/2", "B/3", n, "T/8"}},
        {"blanks make another number", QStringLiteral(" A"), false, 0, {"A/1", "B/2", "B/3", n, "T/8"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto registration = Registration({{"A", 1}, {"B", 2}, {"B", 3}, {"", 0}, {"T", 8}});
        uint16_t car = 0;
        EXPECT_EQ(registration->RemoveTransponder(c.number, car), c.removed);
        EXPECT_EQ(car, c.car);
        EXPECT_EQ(StoredSlots(registration->GetKey()), c.after);
    }
}

// Adds persons who own their registrations, and a list over those same registrations on which the
// search runs.
class FindByTransponderTest : public TranspondersTest {
protected:
    void SetUp() override
    {
        TranspondersTest::SetUp();
        // Pilot hands the registrations to their persons, so this list must not delete them as
        // well.
        list_ = std::make_unique<TQOR_UserAddsList>(*engine_, false);
    }

    TQOR_UserAdds *Pilot(const QString &last, std::vector<std::pair<QString, uint16_t>> filled)
    {
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetLastName(last);
        person->SetFirstName(QStringLiteral("Jörg"));
        auto registration = Registration(filled);
        // Taken before the move below, which leaves registration empty; the tests compare the
        // search result with this pointer.
        TQOR_UserAdds *added = registration.get();
        person->AddPilot(std::move(registration));
        list_->Add(added);
        persons_.push_back(std::move(person));
        return added;
    }

    std::vector<std::unique_ptr<TQOR_User>> persons_;
    // Gathers the registrations the persons own.
    std::unique_ptr<TQOR_UserAddsList> list_;
};

// The car number matters only when several registrations carry the number. 500 is carried twice,
// so 500/2 finds the second pilot and 500/3 finds nobody, while 600/9 finds its only carrier
// although that slot has car number 4.
TEST_F(FindByTransponderTest, ASharedNumberIsToldApartByCarNumber)
{
    TQOR_UserAdds *first = Pilot(QStringLiteral("Eins"), {{"500", 1}});
    TQOR_UserAdds *second = Pilot(QStringLiteral("Zwei"), {{"9", 0}, {"500", 2}});
    TQOR_UserAdds *alone = Pilot(QStringLiteral("Drei"), {{"600", 4}});
    struct TCase {
        QString number;
        uint16_t car;
        TQOR_UserAdds *found;
    };
    const TCase cases[] = {
        {QStringLiteral("500"), 2, second},
        {QStringLiteral("500"), 1, first},
        {QStringLiteral("500"), 3, nullptr},   // shared: the car number must fit
        {QStringLiteral("600"), 9, alone},     // carried once: the car number does not count
        {QStringLiteral("700"), 0, nullptr},
        {QString(), 0, nullptr},               // the empty filled of everyone match nothing
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.number).arg(c.car).toStdString());
        EXPECT_EQ(list_->FindByTransponder(c.number, c.car), c.found);
        if (c.found) {
            EXPECT_EQ(c.found->GetCurrentTransponder(), c.number);
            // A hit also records what was asked for: after 600/9 the current car number is 9, not
            // the 4 of the slot.
            EXPECT_EQ(c.found->GetCurrentCarNumber(), c.car);
            EXPECT_TRUE(c.found->IsCurrentTransponderSet());
        }
    }
}

// The warning depends on the current transponder left by the previous search. A1 sets it silently,
// A1 again changes nothing, B2 differs from A1 and posts one message, and B2 again is silent.
TEST_F(FindByTransponderTest, SwitchingTransponderWarnsOnce)
{
    // The three places are filled with the pilot's display name and the two numbers.
    services_.texts = TMapTexts({{11009, QStringLiteral("%s: 2 TX %s / %s")}});
    TQOR_UserAdds *pilot = Pilot(QStringLiteral("Groß"), {{"A1", 0}, {"B2", 0}});
    ASSERT_EQ(list_->FindByTransponder(QStringLiteral("A1"), 0), pilot);
    EXPECT_TRUE(services_.messages.posts.empty());
    ASSERT_EQ(list_->FindByTransponder(QStringLiteral("A1"), 0), pilot);
    EXPECT_TRUE(services_.messages.posts.empty());
    ASSERT_EQ(list_->FindByTransponder(QStringLiteral("B2"), 0), pilot);
    ASSERT_EQ(services_.messages.posts.size(), 1u);
    const auto &post = services_.messages.posts[0];
    EXPECT_EQ(post.kind, 1);
    EXPECT_EQ(post.title, QStringLiteral("Race Manager"));
    EXPECT_EQ(post.lifetimeMs, 5000);
    EXPECT_EQ(post.text, QStringLiteral("Groß Jörg: 2 TX A1 / B2"));
    EXPECT_EQ(pilot->GetCurrentTransponder(), QStringLiteral("B2"));
    ASSERT_EQ(list_->FindByTransponder(QStringLiteral("B2"), 0), pilot);
    EXPECT_EQ(services_.messages.posts.size(), 1u);
}

TEST(FindByTransponderFallbackTest, WithoutTextsTheEnglishTextIsFilled)
{
    // Services with messages but no language: the built-in text.
    class TNoTexts : public TFakeRaceServices {
    public:
        const ITextSource *GuiTexts() const override { return nullptr; }
    } services;
    TRaceServicesScope scope(services);
    // Declared before the engine, so the folder is removed only after the engine is gone.
    QTemporaryDir folder;
    TNexus_ServerEngine engine(folder.path());
    engine.Open(true);
    TQOR_UserAddsList list(engine);
    auto registration = std::make_unique<TQOR_UserAdds>(engine);
    registration->SetTransponder1(QStringLiteral("1"));
    registration->SetTransponder2(QStringLiteral("2"));
    // No person owns this registration, so release hands it over to the list. Without a person the
    // name is empty, which is why the expected text begins with a blank.
    list.Add(registration.release());
    list.FindByTransponder(QStringLiteral("1"), 0);
    // The second number differs from the one just made current, and that triggers the message.
    list.FindByTransponder(QStringLiteral("2"), 0);
    ASSERT_EQ(services.messages.posts.size(), 1u);
    EXPECT_EQ(services.messages.posts[0].text, QStringLiteral(" has 2 active Transponders:\n\nTX1: 1\nTX2: 2"));
}

} // namespace

// A registration that cannot be stored keeps the transponders it had, in
// memory as on disk, whether the store fails or the row is gone.
TEST_F(TranspondersTest, ATransponderThatCannotBeStoredLeavesTheSlotsAsTheyWere)
{
    const QStringList before{"1/1", "2/2", QString(), QString(), QString()};
    {
        SCOPED_TRACE("the write fails");
        auto registration = Registration({{"1", 1}, {"2", 2}});
        // Set up after Registration has inserted its row; from here on the updates of that table
        // fail.
        FailingWrites::Fail(*engine_, "user_adds", "UPDATE");
        EXPECT_ANY_THROW(registration->AssignTransponder(QStringLiteral("100"), 7));
        EXPECT_EQ(SlotTexts(*registration), before);
        uint16_t car = 0;
        EXPECT_ANY_THROW(registration->RemoveTransponder(QStringLiteral("2"), car));
        // Slot 2 has car number 2, yet the output stays 0: it must not be written when the store
        // fails.
        EXPECT_EQ(car, 0);
        EXPECT_EQ(SlotTexts(*registration), before);
        FailingWrites::Allow(*engine_, "user_adds", "UPDATE");
        EXPECT_EQ(StoredSlots(registration->GetKey()), before);
    }
    {
        SCOPED_TRACE("the row is gone");
        auto registration = Registration({{"1", 1}, {"2", 2}});
        // The row goes behind the object's back. The update then finds no row, which is reported
        // by false and not by an exception, and the slots still have to return to their former
        // state.
        engine_->GetDatabase().Exec(QStringLiteral("DELETE FROM user_adds WHERE key = %1").arg(registration->GetKey()));
        EXPECT_FALSE(registration->AssignTransponder(QStringLiteral("100"), 7));
        EXPECT_EQ(SlotTexts(*registration), before);
        uint16_t car = 0;
        EXPECT_FALSE(registration->RemoveTransponder(QStringLiteral("1"), car));
        EXPECT_EQ(SlotTexts(*registration), before);
    }
}
