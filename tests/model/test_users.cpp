/*
 * Tests persons and the list that holds them: storing and reading back, name order, hidden
 * persons, filtering, key replacement, and the registrations and clubs attached to a person.
 * Entities are built in memory or written through small helpers, then loaded into a TQOR_UserList
 * and compared by key, pointer or display name. The display name and the load order depend on
 * person settings that a scope object puts in force, and sorting depends on a locale set for the
 * comparison, so both must be active while the list is used. The last test turns the parameter
 * values into those settings.
 */
#include "model/User.h"

#include "common/NameOrder.h"
#include "model/Block.h"
#include "model/Parameter.h"
#include "model/PersonSettings.h"

#include "EngineFixture.h"
#include "NameOrderLocale.h"
#include "PersonFakes.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Settings that differ from the defaults only in the name form. With 2 the first name comes first;
// the tests treat other values like 1, last name first.
TQOR_PersonSettings Settings(uint8_t displayName)
{
    TQOR_PersonSettings settings;
    settings.displayName = displayName;
    return settings;
}

// Helpers that either build a person in memory or write rows directly, so a test can choose what
// the list has to find in the database.
class UsersTest : public TEngineFixture {
protected:
    // The person is not stored, so it has no row until the caller inserts it.
    std::unique_ptr<TQOR_User> Person(const QString &last, const QString &first)
    {
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetLastName(last);
        person->SetFirstName(first);
        return person;
    }

    uint32_t StorePerson(const QString &last, const QString &first, bool visible = true)
    {
        auto person = Person(last, first);
        person->SetVisible(visible);
        return person->Insert();
    }

    // The person's key is not checked, which lets tests store registrations of persons that do not
    // exist.
    uint32_t StoreRegistration(uint32_t userId, uint32_t sectionId)
    {
        TQOR_UserAdds registration(*engine_);
        registration.SetUserId(userId);
        registration.SetSectionId(sectionId);
        return registration.Insert();
    }

    // Display names are formed at the time of the call, so the settings scope a test wants must
    // still be alive here.
    static QStringList Names(const TQOR_UserList &list)
    {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list[i]->GetDisplayName();
        return names;
    }
};

TEST_F(UsersTest, AStoredPersonReadsBackWhole)
{
    TQOR_User person(*engine_);
    person.SetZovovId(77);
    person.SetLastName(QStringLiteral("Müller"));
    person.SetFirstName(QStringLiteral("Jürgen"));
    person.SetStreet(QStringLiteral("Hauptstraße 5"));
    person.SetZipCode(QStringLiteral("12345"));
    person.SetLocation(QStringLiteral("Köln"));
    person.SetCountry(QStringLiteral("Deutschland"));
    person.SetPhone(QStringLiteral("0221"));
    person.SetEmail(QStringLiteral("j@example.org"));
    // A leap day, which exists only in leap years, so a date shifted or rebuilt wrongly would
    // show.
    person.SetBirthday(QDateTime(QDate(1980, 2, 29), QTime(0, 0)));
    person.SetBlockNr(3);
    person.SetClubId(4);
    person.SetIsLicenced(true);
    person.SetLicCode(QStringLiteral("L-1"));
    person.SetLicAddOn(QStringLiteral("A"));
    person.SetLicCountryCode(QStringLiteral("DE"));
    person.SetLicLicenser(QStringLiteral("DMC"));
    person.SetIssueDate(QDateTime(QDate(2024, 1, 15), QTime(0, 0)));
    person.SetValidity(730);
    person.SetExhibitor(QStringLiteral("Office"));
    person.SetVoiceKey(9);
    // A new person is visible and this one is not, so the flag can only read back right if it was
    // really stored.
    person.SetVisible(false);
    person.SetLocked(true);
    // Given in lower case and stored in upper case, as the check on the row shows.
    person.SetPictureTypeText(QStringLiteral("gif"));
    person.SetPictureFile(QStringLiteral("face.gif"));
    const uint32_t key = person.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("users"), key, QStringLiteral("picture_type")), QStringLiteral("GIF"));
    EXPECT_EQ(Stored(QStringLiteral("users"), key, QStringLiteral("visible")), QStringLiteral("0"));

    // A second object, so the values compared below can only come from the database.
    TQOR_User loaded(*engine_);
    ASSERT_TRUE(loaded.LoadByKey(key));
    EXPECT_EQ(loaded.GetZovovId(), 77u);
    EXPECT_EQ(loaded.GetDisplayName(), QStringLiteral("Müller Jürgen"));
    EXPECT_EQ(loaded.GetStreet(), QStringLiteral("Hauptstraße 5"));
    EXPECT_EQ(loaded.GetZipCode(), QStringLiteral("12345"));
    EXPECT_EQ(loaded.GetLocation(), QStringLiteral("Köln"));
    EXPECT_EQ(loaded.GetCountry(), QStringLiteral("Deutschland"));
    EXPECT_EQ(loaded.GetPhone(), QStringLiteral("0221"));
    EXPECT_EQ(loaded.GetEmail(), QStringLiteral("j@example.org"));
    EXPECT_EQ(loaded.GetBirthday().date(), QDate(1980, 2, 29));
    EXPECT_EQ(loaded.GetBlockNr(), 3u);
    EXPECT_EQ(loaded.GetClubId(), 4u);
    EXPECT_TRUE(loaded.GetIsLicenced());
    EXPECT_EQ(loaded.GetLicCode(), QStringLiteral("L-1"));
    EXPECT_EQ(loaded.GetLicAddOn(), QStringLiteral("A"));
    EXPECT_EQ(loaded.GetLicCountryCode(), QStringLiteral("DE"));
    EXPECT_EQ(loaded.GetLicLicenser(), QStringLiteral("DMC"));
    EXPECT_EQ(loaded.GetIssueDate().date(), QDate(2024, 1, 15));
    EXPECT_EQ(loaded.GetValidity(), 730u);
    EXPECT_EQ(loaded.GetExhibitor(), QStringLiteral("Office"));
    EXPECT_EQ(loaded.GetVoiceKey(), 9u);
    EXPECT_FALSE(loaded.GetVisible());
    EXPECT_TRUE(loaded.GetLocked());
    EXPECT_EQ(loaded.GetPictureType(), PictureType::kGif);
    EXPECT_EQ(loaded.GetPictureFile(), QStringLiteral("face.gif"));

    TQOR_User missing(*engine_);
    EXPECT_FALSE(missing.LoadByKey(key + 10));
    // The key that was asked for stays in the object although no row was found, so the key alone
    // does not tell that a load succeeded.
    EXPECT_EQ(missing.GetKey(), key + 10);

    // The log lines carry the name held at the time of each step: the insert says Jürgen, the
    // update and the delete say Jörg. The failed load leaves no line.
    loaded.SetFirstName(QStringLiteral("Jörg"));
    EXPECT_TRUE(loaded.Update());
    EXPECT_TRUE(loaded.Delete());
    const QString k = QString::number(key);
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted User \"Müller Jürgen\" [Key: %1]").arg(k),
                                         QStringLiteral("Updated User \"Müller Jörg\" [Key: %1]").arg(k),
                                         QStringLiteral("Deleted User \"Müller Jörg\" [Key: %1]").arg(k)}));
}

// Defaults are taken from the settings when a person is created and again when it is cleared.
TEST_F(UsersTest, ANewPersonTakesTheAssociationOfTheSettingsAndAYearsValidity)
{
    for (const uint32_t association : {1u, 6u}) {
        TQOR_PersonSettings settings;
        settings.defaultAssociation = association;
        // Has to stand before the person, whose constructor reads the settings in force.
        TPersonSettingsScope scope(settings);
        TQOR_User person(*engine_);
        EXPECT_EQ(person.GetBlockNr(), association);
        EXPECT_EQ(person.GetValidity(), 365u);
        EXPECT_EQ(person.GetPictureType(), PictureType::kBmp);
        EXPECT_TRUE(person.GetVisible());
        // Clearing keeps the registrations.
        person.AddPilot(std::make_unique<TQOR_UserAdds>(*engine_));
        // 99 is neither of the two associations, so Clear must really have put the default back.
        person.SetBlockNr(99);
        person.Clear();
        EXPECT_EQ(person.GetBlockNr(), association);
        EXPECT_EQ(person.GetPilotCount(), 1);
    }
}

TEST_F(UsersTest, TheDisplayNameSettingChoosesNameFormAndLoadOrder)
{
    // Stored out of order, so neither expected order can come from the order of the keys.
    StorePerson(QStringLiteral("Öztürk"), QStringLiteral("Zoë"));
    StorePerson(QStringLiteral("Abel"), QStringLiteral("Ängel"));
    StorePerson(QStringLiteral("Abel"), QStringLiteral("Bernd"));
    StorePerson(QStringLiteral("Straße"), QStringLiteral("Anna"));
    StorePerson(QStringLiteral("Hidden"), QStringLiteral("Hans"), false);

    struct TCase {
        uint8_t setting;
        QStringList loadOrder;   // as the database orders, unsorted
    };
    // The database orders by code point: "Ä" and "Ö" after every letter
    // A to Z.
    const TCase cases[] = {
        {1, {QStringLiteral("Abel Bernd"), QStringLiteral("Abel Ängel"), QStringLiteral("Straße Anna"),
             QStringLiteral("Öztürk Zoë")}},
        {2, {QStringLiteral("Anna Straße"), QStringLiteral("Bernd Abel"), QStringLiteral("Zoë Öztürk"),
             QStringLiteral("Ängel Abel")}},
        // Any other value orders and names as 1.
        {0, {QStringLiteral("Abel Bernd"), QStringLiteral("Abel Ängel"), QStringLiteral("Straße Anna"),
             QStringLiteral("Öztürk Zoë")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.setting);
        // Stays alive through Load and Names, because the setting governs both the order of the
        // rows and the form of the names.
        TPersonSettingsScope scope(Settings(c.setting));
        TQOR_UserList users(*engine_);
        users.Load(true, false, false);
        EXPECT_EQ(Names(users), c.loadOrder);
        // With false the list holds only the hidden person. The count of 1 also shows that Load
        // replaces the four persons from before instead of adding to them.
        users.Load(false, false, false);
        EXPECT_EQ(Names(users).size(), 1);
    }
}

TEST_F(UsersTest, SortingComparesUpperCasedNamesWithTheShorterFirst)
{
    TQOR_UserList users(*engine_);
    for (const auto &[last, first] : {std::pair{QStringLiteral("zander"), QStringLiteral("a")},
                                      std::pair{QStringLiteral("Ärger"), QStringLiteral("b")},
                                      std::pair{QStringLiteral("abel"), QStringLiteral("é")},
                                      std::pair{QStringLiteral("Abel"), QStringLiteral("")},
                                      std::pair{QStringLiteral("äRGER"), QStringLiteral("a")}})
        users.Add(Person(last, first), false);
    // By the German collation: "Abel " before "abel é"; "Ä" with the A's;
    // "äRGER a" before "Ärger b" although "ä" and "Ä" differ.
    NameOrder::SetLocale(QLocale(QLocale::German, QLocale::Germany));
    // The locale is shared state, so it is set just for the sort and reset at once. The names keep
    // the order they got.
    users.Sort();
    NameOrder::ResetLocale();
    // The name form joins both parts with a blank even when the first name is empty, hence "Abel "
    // with a blank at its end.
    EXPECT_EQ(Names(users), (QStringList{QStringLiteral("Abel "), QStringLiteral("abel é"),
                                         QStringLiteral("äRGER a"), QStringLiteral("Ärger b"),
                                         QStringLiteral("zander a")}));
}

TEST_F(UsersTest, LoadingWithRegistrationsHandsThemTheirPersonAndClub)
{
    TPersonRaceServices services;
    // The club is known to the services before the persons are loaded, since the registrations get
    // their club during the load.
    TQOR_Club *club = services.AddClub(*engine_, 5);
    TRaceServicesScope scope(services);
    auto stored = Person(QStringLiteral("Berg"), QStringLiteral("Ute"));
    stored->SetClubId(5);
    const uint32_t key = stored->Insert();
    const uint32_t first = StoreRegistration(key, 10);
    const uint32_t second = StoreRegistration(key, 20);
    // Belongs to a key no person has; it must not turn up among the registrations of the person
    // above.
    StoreRegistration(key + 1, 10);

    TQOR_UserList users(*engine_);
    users.Load(true, true, true);
    ASSERT_EQ(users.Count(), 1);
    TQOR_User *person = users[0];
    ASSERT_EQ(person->GetPilotCount(), 2);
    EXPECT_EQ(person->GetPilot(0)->GetKey(), first);
    EXPECT_EQ(person->GetPilot(1)->GetKey(), second);
    // An index past the end gives null instead of failing.
    EXPECT_EQ(person->GetPilot(2), nullptr);
    for (int i = 0; i < 2; ++i) {
        // The link back must point to the person in the list, not to a copy.
        EXPECT_EQ(person->GetPilot(i)->GetUser(), person);
        EXPECT_EQ(person->GetPilot(i)->GetClub(), club);
    }
    // Loaded once: a second call adds nothing.
    person->LoadPilots();
    EXPECT_EQ(person->GetPilotCount(), 2);
    EXPECT_EQ(users.GetUserAddsCount(), 2);
    EXPECT_EQ(users.FindUserAddsByKey(second), person->GetPilot(1));
    // Key 0 stands for no registration and must match nothing.
    EXPECT_EQ(users.FindUserAddsByKey(0), nullptr);
}

// Registrations are loaded person after person (start-up, imports): the
// select is parsed once for all of them, and each person still gets its own.
TEST_F(UsersTest, LoadingRegistrationsPersonAfterPersonParsesTheSelectOnce)
{
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> stored;
    // The number of registrations runs through 0, 1 and 2: person 4 has one with section 10,
    // person 5 has two with sections 10 and 11. Neighbours thus differ, and rows left over from
    // the previous person would be noticed.
    for (int i = 0; i < 12; ++i) {
        const uint32_t key = StorePerson(QStringLiteral("Person%1").arg(i), QStringLiteral("A"));
        std::vector<uint32_t> registrations;
        for (int section = 0; section < i % 3; ++section)
            registrations.push_back(StoreRegistration(key, 10 + uint32_t(section)));
        stored.emplace_back(key, registrations);
    }

    TQOR_UserList users(*engine_);
    users.Load(true, false, false);
    ASSERT_EQ(users.Count(), 12);
    // Taken after the persons are loaded, so that only the statements parsed by LoadPilots are
    // counted.
    const int64_t prepared = Db().GetPrepareCount();
    for (int i = 0; i < users.Count(); ++i)
        users[i]->LoadPilots();
    // Twelve persons would cost twelve if each call parsed its own select. None at all is fine
    // too, should the statement have been parsed before.
    EXPECT_LE(Db().GetPrepareCount() - prepared, 1);

    for (const auto &[key, registrations] : stored) {
        const TQOR_User *person = users.FindByKey(key);
        ASSERT_NE(person, nullptr);
        std::vector<uint32_t> loaded;
        for (int i = 0; i < person->GetPilotCount(); ++i) {
            loaded.push_back(person->GetPilot(i)->GetKey());
            EXPECT_EQ(person->GetPilot(i)->GetUser(), person);
        }
        // Compares the order as well: the registrations come back in the order they were stored.
        EXPECT_EQ(loaded, registrations) << "person " << key;
    }
}

TEST_F(UsersTest, HiddenPersonsLoadWithProgressAndGoAgain)
{
    // First name first is set on purpose, to show that LoadHidden orders by last name regardless
    // of it.
    TPersonSettingsScope scope(Settings(2));
    // The numbers are padded to two digits so that text order equals number order: Hidden02 comes
    // before Hidden10, which it would not as Hidden2.
    for (int i = 0; i < 25; ++i)
        StorePerson(QStringLiteral("Hidden%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("X"), false);
    StorePerson(QStringLiteral("Shown"), QStringLiteral("Y"));
    TQOR_UserList users(*engine_);
    users.Load(true, false, true);
    ASSERT_EQ(users.Count(), 1);

    std::vector<std::pair<int, int>> progress;
    users.LoadHidden([&](int loaded, int total) { progress.emplace_back(loaded, total); });
    // Progress is reported after every tenth person and not at the end: 25 persons give calls at
    // 10 and 20, so a caller must not wait for 25 of 25.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{10, 25}, {20, 25}}));
    ASSERT_EQ(users.Count(), 26);
    // Appended by last name whatever the setting, the visible one first.
    EXPECT_EQ(users[0]->GetLastName(), QStringLiteral("Shown"));
    EXPECT_EQ(users[1]->GetLastName(), QStringLiteral("Hidden00"));
    EXPECT_EQ(users[25]->GetLastName(), QStringLiteral("Hidden24"));

    // Takes the hidden persons out of the list again and leaves the visible one where it was.
    users.RemoveHidden();
    ASSERT_EQ(users.Count(), 1);
    EXPECT_EQ(users[0]->GetLastName(), QStringLiteral("Shown"));
}

// A new person goes behind those with an equal name: "DORN" after Berg and Dorn gets index 2, and
// "berg" lands at 1, between Berg and Dorn. Upper and lower case make no difference to the place.
TEST_F(UsersTest, InsertSortedPlacesByDisplayName)
{
    struct TCase {
        const char *name;
        QStringList listed;   // already in display-name order
        QString inserted;
        int index;
    };
    const TCase cases[] = {
        {"into an empty list", {}, QStringLiteral("Mann"), 0},
        {"into a list of one, sorted", {QStringLiteral("Zorn")}, QStringLiteral("Abt"), 0},
        {"below the first", {QStringLiteral("Berg"), QStringLiteral("Dorn")}, QStringLiteral("abt"), 0},
        {"equal to the last goes to the end", {QStringLiteral("Berg"), QStringLiteral("Dorn")},
         QStringLiteral("DORN"), 2},
        {"between two", {QStringLiteral("Berg"), QStringLiteral("Dorn"), QStringLiteral("Zorn")},
         QStringLiteral("Conrad"), 1},
        {"behind its equal in the middle", {QStringLiteral("Berg"), QStringLiteral("Dorn"), QStringLiteral("Zorn")},
         QStringLiteral("berg"), 1},
        // By the collation as Sort compares: "ñ" with the n's, "Ä" with the
        // a's and "Ö" with the o's, not by their codes beyond "Z".
        {"a letter beyond A to Z",
         {QStringLiteral("Ärger"), QStringLiteral("Öl"), QStringLiteral("Zorn")}, QStringLiteral("ñandu"), 1},
    };
    // Holds for the whole test, since InsertSorted and Sort have to compare by the same collation.
    const TNameOrderLocale german(TNameOrderLocale::German());
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TQOR_UserList users(*engine_);
        for (const QString &name : c.listed)
            users.Add(Person(name, {}));
        const int index = users.InsertSorted(Person(c.inserted, {}));
        EXPECT_EQ(index, c.index);
        ASSERT_EQ(users.Count(), c.listed.size() + 1);
        EXPECT_EQ(users[index]->GetLastName(), c.inserted);
        // The list is still in the order Sort gives.
        const QStringList before = Names(users);
        // Sort serves as the measure: if it moves nothing, the index was right. The comparison
        // also needs equal names such as Berg and berg to keep their places.
        users.Sort();
        EXPECT_EQ(Names(users), before);
    }
}

TEST_F(UsersTest, InsertSortedIntoAListOutOfOrderStillListsThePerson)
{
    // Sorted by last name; then the names are shown first name first.
    const QStringList listed{QStringLiteral("Abel Zoe"), QStringLiteral("Berg Anna"), QStringLiteral("Clou Zack"),
                             QStringLiteral("Dorn Emil")};
    for (const QString &inserted : {QStringLiteral("Eck Max"), QStringLiteral("Abt Zyx"), QStringLiteral("Ax Bo")}) {
        SCOPED_TRACE(inserted.toStdString());
        TQOR_UserList users(*engine_);
        for (const QString &name : listed)
            users.Add(Person(name.section(u' ', 0, 0), name.section(u' ', 1)));
        // Switched only after the list is filled. The names now read "Zoe Abel", "Anna Berg",
        // "Zack Clou", "Emil Dorn", which is no ascending order, so a search that relies on order
        // may end anywhere. The index is left open; the person just has to be at the one returned.
        TPersonSettingsScope scope(Settings(2));
        auto person = Person(inserted.section(u' ', 0, 0), inserted.section(u' ', 1));
        // Taken before the move, which leaves person empty.
        const TQOR_User *added = person.get();
        const int index = users.InsertSorted(std::move(person));
        ASSERT_EQ(users.Count(), 5);
        EXPECT_EQ(users[index], added);
    }
}

// The filter has to occur as a part of one of the searched fields, as "JÜR" does in Jürgen; an
// empty filter matches everyone. The licence code is set only to prove that it is left out.
TEST_F(UsersTest, TheFilterLooksAtNamesAddressAndContactsIgnoringCase)
{
    auto person = Person(QStringLiteral("Groß"), QStringLiteral("Jürgen"));
    person->SetStreet(QStringLiteral("Ölweg 1"));
    person->SetEmail(QStringLiteral("jg@example.org"));
    person->SetLicCode(QStringLiteral("LIC-42"));
    struct TCase {
        QString filter;
        bool matches;
    };
    const TCase cases[] = {
        {QString(), true},
        {QStringLiteral("gROß"), true},
        {QStringLiteral("JÜR"), true},
        {QStringLiteral("ölWEG"), true},
        {QStringLiteral("EXAMPLE"), true},
        {QStringLiteral("gross"), false},  // ß stays ß in upper case
        {QStringLiteral("lic-42"), false}, // the licence is not searched
        {QStringLiteral("jg@example.org"), true},   // as long as the longest field
        {QStringLiteral("jg@example.orgx"), false}, // longer than every field
        {QString(10000, u'a'), false},              // a pasted page
    };
    for (const TCase &c : cases)
        EXPECT_EQ(person->MatchesFilter(c.filter), c.matches) << c.filter.toStdString();
}

// Only the person's own row gets the new key. The registration keeps pointing to the old one, so
// after this call it no longer belongs to the person in the database.
TEST_F(UsersTest, ReplacingTheKeyMovesTheRowButNotTheRegistrations)
{
    const uint32_t key = StorePerson(QStringLiteral("Platz"), QStringLiteral("Halter"));
    const uint32_t registration = StoreRegistration(key, 1);
    TQOR_User person(*engine_);
    ASSERT_TRUE(person.LoadByKey(key));
    // Far enough from the stored key to be free in this small table.
    const uint32_t newKey = key + 100;
    EXPECT_TRUE(person.ReplaceKey(newKey));
    EXPECT_EQ(person.GetKey(), newKey);
    EXPECT_EQ(Stored(QStringLiteral("users"), key, QStringLiteral("last_name")), QStringLiteral("<no row>"));
    EXPECT_EQ(Stored(QStringLiteral("users"), newKey, QStringLiteral("last_name")), QStringLiteral("Platz"));
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), registration, QStringLiteral("user_id")), QString::number(key));

    const auto rows = LoadEntities<TEventLog>(*engine_);
    ASSERT_FALSE(rows.empty());
    // The earlier inserts may have left lines of their own, so only the last line is examined. It
    // names both the old and the new key.
    EXPECT_EQ(rows.back()->GetMsg(), QStringLiteral("Replacing Key of existing User \"Platz Halter\" [Key: %1 -> %2]")
                                         .arg(key)
                                         .arg(newKey));
    EXPECT_EQ(rows.back()->GetMsgType(), EventLogType::kWarning);
    EXPECT_EQ(rows.back()->GetMsgSource(), EventLogSource::kDataManager);
}

// Works in memory only: the keys are set by hand and no row is stored.
TEST_F(UsersTest, RegistrationsOfAPersonBySection)
{
    TPersonRaceServices services;
    TQOR_Club *club = services.AddClub(*engine_, 3);
    TRaceServicesScope scope(services);
    TQOR_User person(*engine_);
    const auto add = [&](uint32_t key, uint32_t section, bool inUse) {
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetKey(key);
        registration->SetSectionId(section);
        registration->SetInUse(inUse);
        // The person takes ownership below; the plain pointer lets the test go on looking at the
        // registration.
        TQOR_UserAdds *added = registration.get();
        person.AddPilot(std::move(registration));
        return added;
    };
    TQOR_UserAdds *a = add(1, 10, true);
    TQOR_UserAdds *b = add(2, 20, false);
    TQOR_UserAdds *c = add(3, 30, true);
    EXPECT_EQ(a->GetClub(), nullptr); // the person has no club yet
    // A section without a registration gives key 0.
    EXPECT_EQ(person.GetPilotKeyOfSection(20), 2u);
    EXPECT_EQ(person.GetPilotKeyOfSection(40), 0u);
    EXPECT_TRUE(person.HasSection(30));
    EXPECT_FALSE(person.HasSection(40));

    // Both sections need a registration that is in use. Section 20 has one that is not, so it
    // fails as either argument.
    EXPECT_TRUE(person.DrivesBothSections(10, 30));
    EXPECT_FALSE(person.DrivesBothSections(10, 20)); // B not in use
    EXPECT_FALSE(person.DrivesBothSections(20, 30)); // A not in use
    EXPECT_FALSE(person.DrivesBothSections(10, 40)); // no B

    // Marked beforehand to show that marking by section adds marks and does not clear those of
    // other sections.
    b->SetMark(true);
    // One hit is enough: 30 is found, 50 belongs to nobody, and the result is still true. The
    // person's own mark follows the result, so the call with 50 alone takes it away again.
    EXPECT_TRUE(person.MarkPilotsOfSections({30, 50}));
    EXPECT_TRUE(person.GetMark());
    EXPECT_FALSE(a->GetMark());
    EXPECT_TRUE(b->GetMark()); // others keep their mark
    EXPECT_TRUE(c->GetMark());
    EXPECT_FALSE(person.MarkPilotsOfSections({50}));
    EXPECT_FALSE(person.GetMark());

    person.ClearPilotsInUse();
    EXPECT_FALSE(a->GetInUse());
    EXPECT_FALSE(c->GetInUse());

    person.SetClubId(3);
    // Changing the club number does not reach the registrations by itself; this call looks the
    // club up and hands it on. A number the services do not know, such as 4, replaces the old club
    // by null.
    person.BindClubToPilots();
    EXPECT_EQ(b->GetClub(), club);
    person.SetClubId(4);
    person.BindClubToPilots();
    EXPECT_EQ(b->GetClub(), nullptr);

    person.RemovePilot(b);
    EXPECT_EQ(person.GetPilotCount(), 2);
    EXPECT_EQ(person.FindPilotByKey(2), nullptr);
    // RemovePilot gives the registration back instead of deleting it, so the caller has to free
    // it.
    delete b;
}

// The list searches the registrations of its persons in list order. Person 3 has none and must
// simply be passed over.
TEST_F(UsersTest, ListLookUpsGoPersonByPerson)
{
    TQOR_UserList users(*engine_);
    const auto personWith = [&](uint32_t key, std::initializer_list<std::pair<uint32_t, QString>> registrations) {
        auto person = Person(QStringLiteral("P%1").arg(key), {});
        person->SetKey(key);
        for (const auto &[section, transponder] : registrations) {
            auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
            // Makes each key readable: person 1 with section 2 gets 12, person 2 with section 1
            // gets 21.
            registration->SetKey(key * 10 + section);
            registration->SetSectionId(section);
            registration->SetUserId(key);
            registration->SetTransponder1(transponder);
            registration->SetSyncKey(5);
            person->AddPilot(std::move(registration));
        }
        users.Add(std::move(person));
    };
    personWith(1, {{1, QString()}, {2, QStringLiteral("777")}});
    personWith(2, {{1, QStringLiteral("777")}});
    personWith(3, {});
    EXPECT_EQ(users.GetUserAddsCount(), 3);
    // Both 12 and 21 carry 777; the registration of the earlier person is the one returned.
    EXPECT_EQ(users.FindUserAddsByTransponder(QStringLiteral("777"), 0)->GetKey(), 12u);
    // Registration 11 has an empty transponder, yet searching for an empty number must not find
    // it.
    EXPECT_EQ(users.FindUserAddsByTransponder(QString(), 0), nullptr);

    // Serves only as a question: its person and section are compared, and its own key plays no
    // part. A person number of 0 finds nothing.
    TQOR_UserAdds asked(*engine_);
    asked.SetUserId(2);
    asked.SetSectionId(1);
    EXPECT_EQ(users.FindMatchingUserAdds(asked)->GetKey(), 21u);
    asked.SetSectionId(2);
    EXPECT_EQ(users.FindMatchingUserAdds(asked), nullptr);
    asked.SetUserId(0);
    EXPECT_EQ(users.FindMatchingUserAdds(asked), nullptr);

    // This row exists only in the database, while the registrations in the list exist only in
    // memory. Clearing the sync keys has to reach both, so each side is checked separately.
    const uint32_t storedKey = StoreRegistration(9, 1);
    // Put there by SQL so that the stored value is not 0 already before the clearing.
    TSqliteStatement sync = Db().Prepare(QStringLiteral("UPDATE \"user_adds\" SET \"sync_key\" = 8"));
    sync.Execute();
    users.ClearUserAddsSyncKeys();
    EXPECT_EQ(users.FindUserAddsByKey(12)->GetSyncKey(), 0);
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), storedKey, QStringLiteral("sync_key")), QStringLiteral("0"));

    // The index equal to the count is the first one past the end and gives null.
    EXPECT_EQ(users.Get(users.Count()), nullptr);
    EXPECT_TRUE(users.RemoveByKey(2));
    EXPECT_EQ(users.FindByKey(2), nullptr);
    EXPECT_EQ(users.Count(), 2);
}

// A person holds only the number of the association; its initial is looked up in the list passed
// in. A number missing from that list gives an empty text and no error.
TEST_F(UsersTest, TheBlockNameIsTheAssociationsInitial)
{
    TQOR_Block block(*engine_);
    block.SetInitial(QStringLiteral("DMC"));
    const uint32_t key = block.Insert();
    TQOR_BlockList blocks(*engine_);
    // Loaded after the insert, or the list would not contain the new association.
    blocks.LoadAll();
    auto person = Person(QStringLiteral("A"), QStringLiteral("B"));
    person->SetBlockNr(key);
    EXPECT_EQ(person->GetBlockName(blocks), QStringLiteral("DMC"));
    person->SetBlockNr(key + 1);
    EXPECT_EQ(person->GetBlockName(blocks), QString());
}

TEST(PersonSettingsTest, TheSettingsFileGivesThePersonSettings)
{
    // The folder does not exist; the values tested are those assigned below, not ones from a file.
    TCore_Parameter parameter(QStringLiteral("/nonexistent/"));
    parameter.DisplayName = 2;
    parameter.DefaultAssociation = 7;
    // The five switches alternate between false and true, so mixing up two neighbours in the
    // conversion would fail the checks.
    parameter.SyncUserClub = false;
    parameter.SyncUserBlock = true;
    parameter.SyncUserCountry = false;
    parameter.SyncPilotTeam = true;
    parameter.SyncPilotMech = false;
    const TQOR_PersonSettings settings = PersonSettingsFrom(parameter);
    // A display name setting of 2 is what puts the first name first.
    EXPECT_TRUE(settings.FirstNameFirst());
    EXPECT_EQ(settings.defaultAssociation, 7u);
    EXPECT_FALSE(settings.syncUserClub);
    EXPECT_TRUE(settings.syncUserBlock);
    EXPECT_FALSE(settings.syncUserCountry);
    EXPECT_TRUE(settings.syncPilotTeam);
    EXPECT_FALSE(settings.syncPilotMech);
    // A negative association in the file is none, not a huge key.
    parameter.DefaultAssociation = -3;
    EXPECT_EQ(PersonSettingsFrom(parameter).defaultAssociation, 0u);
}

} // namespace
