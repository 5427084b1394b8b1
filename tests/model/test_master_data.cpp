/*
 * Checks how TCore_MasterData loads, links, finds, creates and frees persons, registrations,
 * clubs, sections and the other master data. A typical test stores rows through the model classes,
 * builds the master data on the fixture's engine, calls LoadAll and then compares the lists in
 * memory with the keys it stored; rows and settings have to be in place before the call that uses
 * them. Persons own their registrations, while sections and pilot lists just point at them, so
 * several tests watch the order of freeing. The matching tests put persons straight into the list
 * without a database row. The race services tests go through the global RaceServices(), which has
 * to be put back when a test ends.
 */
#include "model/MasterData.h"

#include "common/Routines.h"
#include "model/MasterDataServices.h"
#include "model/Parameter.h"

#include "EngineFixture.h"
#include "FreedProbe.h"
#include "NameOrderLocale.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

class MasterDataTest : public TEngineFixture {
protected:
    // A club key of 0 means no club. With visible set to false the person gets a row but is left
    // out by LoadAll, which the tests of hidden persons build on.
    uint32_t StorePerson(const QString &last, const QString &first, bool visible = true, uint32_t club = 0)
    {
        return Store<TQOR_User>([&](TQOR_User &person) {
            person.SetLastName(last);
            person.SetFirstName(first);
            person.SetVisible(visible);
            person.SetClubId(club);
        });
    }

    // The person key is not checked against the stored persons, so a test can store a registration
    // whose person has no row.
    uint32_t StoreRegistration(uint32_t person, uint32_t section, const QString &licCode = {})
    {
        return Store<TQOR_UserAdds>([&](TQOR_UserAdds &registration) {
            registration.SetUserId(person);
            registration.SetSectionId(section);
            registration.SetLicCode(licCode);
        });
    }

    uint32_t StoreClub(const QString &initial, const QString &name = {})
    {
        return Store<TQOR_Club>([&](TQOR_Club &club) {
            club.SetInitial(initial);
            club.SetName(name);
        });
    }

    // Counts rows in the database, not entries of a list, so a test can tell a saved object from
    // one that lives in memory alone. A table name cannot be bound as a parameter, hence the
    // quoted identifier; COUNT(*) gives one row even for an empty table, so the field can be read
    // at once.
    int StoredRows(const QString &table)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(table));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }

    // Keeps the person's own order of registrations, so a comparison checks the order as well as
    // the keys.
    static std::vector<uint32_t> PilotKeys(const TQOR_User &person)
    {
        std::vector<uint32_t> keys;
        for (int i = 0; i < person.GetPilotCount(); ++i)
            keys.push_back(person.GetPilot(i)->GetKey());
        return keys;
    }

    static QStringList Names(const TQOR_UserList &persons)
    {
        QStringList names;
        for (int i = 0; i < persons.Count(); ++i)
            names << persons[i]->GetDisplayName();
        return names;
    }
};

// ---- Loading ----------------------------------------------------------------------

TEST_F(MasterDataTest, LoadAllBindsSchemesAndClubsAndKeepsOnlyVisiblePersonsRegistrations)
{
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Öhringen")); });
    const uint32_t track = Store<TQOR_Track>([host](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(QStringLiteral("Große Runde"));
    });
    // The link is stored on the scheme's side: the scheme names the track, and the load has to
    // give the track a pointer to its scheme.
    const uint32_t scheme = Store<TQOR_G_Scheme>([track](TQOR_G_Scheme &s) { s.SetTrackId(track); });
    const uint32_t club = StoreClub(QStringLiteral("RCN"), QStringLiteral("RC Nord"));
    const uint32_t driver = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"), true, club);
    const uint32_t clubless = StorePerson(QStringLiteral("Adam"), QStringLiteral("Eva"), true, 0);
    const uint32_t hidden = StorePerson(QStringLiteral("Bauer"), QStringLiteral("Uli"), false, club);
    // The driver's three registrations are stored with others in between, one of a hidden person
    // and one of a person with no row, so handing them out has to go by person key and not by
    // neighbouring rows.
    const uint32_t first = StoreRegistration(driver, 5);
    const uint32_t ofHidden = StoreRegistration(hidden, 5);
    const uint32_t second = StoreRegistration(driver, 6);
    const uint32_t orphan = StoreRegistration(driver + 100, 5);
    const uint32_t third = StoreRegistration(driver, 7);
    const uint32_t evasOwn = StoreRegistration(clubless, 5);

    TCore_MasterData data(*engine_);
    data.LoadAll();

    const TQOR_Track *loadedTrack = data.FindTrack(track);
    ASSERT_NE(loadedTrack, nullptr);
    ASSERT_NE(loadedTrack->GetGScheme(), nullptr);
    EXPECT_EQ(loadedTrack->GetGScheme()->GetKey(), scheme);

    // Eva Adam was stored after Zöllner but comes first, so the list is sorted by name; the hidden
    // Bauer is missing.
    ASSERT_EQ(Names(data.Users()), QStringList({QStringLiteral("Adam Eva"), QStringLiteral("Zöllner Jörg")}));
    const TQOR_User &person = *data.FindUserObject(driver);
    // Handed over from the last buffered registration to the first.
    EXPECT_EQ(PilotKeys(person), std::vector<uint32_t>({third, second, first}));
    for (int i = 0; i < person.GetPilotCount(); ++i) {
        // Both pointers are compared by what they lead to: the registration must know the very
        // person object that holds it, and its club comes from that person's club key.
        EXPECT_EQ(person.GetPilot(i)->GetUser(), &person);
        ASSERT_NE(person.GetPilot(i)->GetClub(), nullptr);
        EXPECT_EQ(person.GetPilot(i)->GetClub()->GetKey(), club);
    }
    const TQOR_User &eva = *data.FindUserObject(clubless);
    EXPECT_EQ(PilotKeys(eva), std::vector<uint32_t>({evasOwn}));
    // A person with club key 0 leaves the registration without a club, so users of GetClub have to
    // expect null.
    EXPECT_EQ(eva.GetPilot(0)->GetClub(), nullptr);
    EXPECT_TRUE(person.PilotsLoaded());

    EXPECT_EQ(data.Users().FindUserAddsByKey(ofHidden), nullptr);
    EXPECT_EQ(data.Users().FindUserAddsByKey(orphan), nullptr);
    // Six registrations are stored; the three of the driver and the one of Eva remain.
    EXPECT_EQ(data.Users().GetUserAddsCount(), 4);
    // The buffer must end empty even though two registrations found no person; they are dropped
    // and do not wait for a later load.
    EXPECT_TRUE(data.RegistrationBuffer().IsEmpty());
}

TEST_F(MasterDataTest, ClearEmptiesEveryListSoThatAReloadGivesTheSameData)
{
    const uint32_t club = StoreClub(QStringLiteral("RCN"));
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"), true, club);
    StoreRegistration(person, 5);
    Store<TQOR_Team>([](TQOR_Team &t) { t.SetName(QStringLiteral("Team Süd")); });
    Store<TQOR_Country>([](TQOR_Country &c) { c.SetName(QStringLiteral("Österreich")); });
    Store<TQOR_Frequency>([](TQOR_Frequency &f) { f.SetFrequency(27145); });
    Store<TQOR_FrequencyLock>([](TQOR_FrequencyLock &l) { l.SetFrequencyId(1); });
    Store<TQOR_Championship>([](TQOR_Championship &c) { c.SetName(QStringLiteral("Cup")); });

    TCore_MasterData data(*engine_);
    data.LoadAll();
    // Reads the lists afresh at each call, so the same lambda gives the counts after the load,
    // after Clear and after the reload.
    const auto counts = [&data] {
        return std::vector<int>{data.Users().Count(),     data.Users().GetUserAddsCount(), data.Clubs().Count(),
                                data.Teams().Count(),     data.Countries().Count(),        data.Frequencies().Count(),
                                data.FrequencyLocks().Count(), data.Championships().Count()};
    };
    const std::vector<int> loaded = counts();
    // One of each also shows that no list stayed empty on the first load, without which the
    // comparison after Clear would prove nothing.
    EXPECT_EQ(loaded, std::vector<int>({1, 1, 1, 1, 1, 1, 1, 1}));

    data.Clear();
    EXPECT_EQ(counts(), std::vector<int>(loaded.size(), 0));
    data.LoadAll();
    EXPECT_EQ(counts(), loaded);
    // Compared as pointers: after the reload the registration must point at the new club object
    // and not at the one that Clear freed.
    EXPECT_EQ(data.Users()[0]->GetPilot(0)->GetClub(), data.Clubs()[0]);
}

// A section that notes, as its teardown begins, whether a registration it
// lists has been freed already: the teardown of its lists would read it.
class TListingSection : public TQOR_Section {
public:
    // Both flags are taken by reference, since the first is read and the second written at
    // teardown. They must outlive the section.
    TListingSection(TNexus_ServerEngine &engine, const bool &listedFreed, bool &sawFreed)
        : TQOR_Section(engine), m_listedFreed(listedFreed), m_sawFreed(sawFreed)
    {
    }
    // The body of a derived destructor runs before the base class and its members are torn down,
    // so this notes the state just before the classifications go.
    ~TListingSection() override { m_sawFreed = m_listedFreed; }

private:
    const bool &m_listedFreed;
    bool &m_sawFreed;
};

// Freeing the master data, on a reload after an import and at shut-down: a
// section goes before the registrations its classifications list, and takes
// its own placeholder copies with it.
TEST_F(MasterDataTest, SectionsGoBeforeTheRegistrationsTheyList)
{
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"));
    const uint32_t section = Store<TQOR_Section>([](TQOR_Section &s) { s.SetName(QStringLiteral("1:10 Elektro")); });
    StoreRegistration(person, section);
    // The row is stored once, and each pass builds its own master data from it: one is emptied by
    // Clear, the other destroyed.
    for (const bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "shut-down" : "reload");
        // Held by pointer so that the shut-down pass can destroy it in the middle of the loop
        // body, while the flags declared below still exist.
        auto data = std::make_unique<TCore_MasterData>(*engine_);
        data->LoadAll();
        ASSERT_EQ(data->Users().Count(), 1);
        bool registrationFreed = false;
        bool placeholderFreed = false;
        bool sawFreed = false;
        TQOR_User &holder = *data->Users()[0];
        // The probe reports through its flag that it was freed. It goes to a person as an ordinary
        // registration, so the person owns it from here on.
        holder.AddPilot(std::make_unique<TFreedProbe<TQOR_UserAdds>>(*engine_, registrationFreed));
        // AddPilot puts the new registration at the end, so the last index is the probe; index 0
        // is the one loaded from the database.
        TQOR_UserAdds *registration = holder.GetPilot(holder.GetPilotCount() - 1);
        // The list takes ownership and gives back a plain pointer, which is no longer valid after
        // the teardown below.
        TQOR_Section *listing =
            data->Sections().Add(std::make_unique<TListingSection>(*engine_, registrationFreed, sawFreed));
        // As the race engine lists them: the person's registrations and a
        // placeholder for a seat of a final not yet run.
        listing->FinalClassification().Add(registration);
        listing->FinalClassification().Add(data->Users()[0]->GetPilot(0));
        // AddTemporaryPilot takes the placeholder over, so the section owns it and the
        // classification just lists it. Its flag therefore shows whether the section frees its own
        // copies.
        listing->FinalClassification().Add(
            &listing->AddTemporaryPilot(std::make_unique<TFreedProbe<TQOR_UserAdds>>(*engine_, placeholderFreed)));
        // The same registration stands in two classifications of the section and belongs to the
        // person; neither list may free it.
        listing->QualyClassification().Add(registration);

        if (shutDown) {
            data.reset();
        } else {
            data->Clear();
            EXPECT_TRUE(data->Sections().IsEmpty());
            EXPECT_EQ(data->Users().Count(), 0);
        }
        // Both probes must be gone. Without these two checks the order check below would also pass
        // if the registration had never been freed.
        EXPECT_TRUE(registrationFreed);
        EXPECT_TRUE(placeholderFreed);
        EXPECT_FALSE(sawFreed) << "the section was freed after a registration it lists";
        // Empty after the shut-down pass, so the reload is tried in the other pass alone.
        if (data) {
            data->LoadAll();
            // Two registrations were there before Clear, the stored one and the probe. The probe
            // never had a row, so one comes back.
            EXPECT_EQ(data->Users().GetUserAddsCount(), 1);
            EXPECT_EQ(data->Sections().Count(), 1);
        }
    }
}

TEST_F(MasterDataTest, ClearMarksLeavesTheMarksOfTheRegistrations)
{
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"));
    StoreRegistration(person, 5);
    StoreClub(QStringLiteral("RCN"));
    TCore_MasterData data(*engine_);
    data.LoadAll();
    TQOR_User &loaded = *data.Users()[0];
    // Marks are set on three objects: a person, a registration of that person and a club. The
    // first and the last are entries of the master data's own lists, while the registration hangs
    // below a person.
    loaded.SetMark(true);
    loaded.GetPilot(0)->SetMark(true);
    data.Clubs()[0]->SetMark(true);

    data.ClearMarks();

    EXPECT_FALSE(loaded.GetMark());
    EXPECT_FALSE(data.Clubs()[0]->GetMark());
    // The registration keeps its mark, so code that marks registrations has to reset them itself.
    EXPECT_TRUE(loaded.GetPilot(0)->GetMark());
}

TEST_F(MasterDataTest, ClubsAndTrackSchemesBindAgainOnRequest)
{
    const uint32_t north = StoreClub(QStringLiteral("RCN"));
    const uint32_t south = StoreClub(QStringLiteral("RCS"));
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"), true, north);
    StoreRegistration(person, 5);
    StoreRegistration(person, 6);
    // Stored for track key 40 without a track of that key; binding goes by the key alone.
    const uint32_t scheme = Store<TQOR_G_Scheme>([](TQOR_G_Scheme &s) { s.SetTrackId(40); });
    TCore_MasterData data(*engine_);
    data.LoadAll();

    TQOR_User &loaded = *data.FindUserObject(person);
    loaded.SetClubId(south);
    // The club key was changed in memory after the load. The call has to point both registrations
    // at the new club, without a reload.
    data.BindClubsToPilots();
    for (int i = 0; i < loaded.GetPilotCount(); ++i)
        EXPECT_EQ(loaded.GetPilot(i)->GetClub(), data.Clubs().FindByKey(south));
    loaded.SetClubId(0);
    // With no club on the person, binding has to clear the pointer set before and not just skip
    // the registration.
    data.BindClubsToPilots();
    EXPECT_EQ(loaded.GetPilot(0)->GetClub(), nullptr);

    // A track that is in no list and has no row: BindTrackScheme needs nothing of it but its key.
    TQOR_Track track(*engine_);
    track.SetKey(40);
    data.BindTrackScheme(&track);
    ASSERT_NE(track.GetGScheme(), nullptr);
    EXPECT_EQ(track.GetGScheme()->GetKey(), scheme);
    // A track without a scheme of its own keeps the one it has.
    track.SetKey(41);
    data.BindTrackScheme(&track);
    EXPECT_EQ(track.GetGScheme()->GetKey(), scheme);
    // A null track must be accepted; the call has to return without touching it.
    data.BindTrackScheme(nullptr);
}

TEST_F(MasterDataTest, PersonsOnlyLeavesTheRegistrationsInTheDatabase)
{
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"));
    StoreRegistration(person, 5);
    TCore_MasterData data(*engine_);

    // With true the persons come without their registrations.
    data.LoadUsers(true);

    ASSERT_EQ(data.Users().Count(), 1);
    EXPECT_EQ(data.Users()[0]->GetPilotCount(), 0);
    // This flag tells a person whose registrations were not loaded from one who has none; the
    // count is 0 in both cases.
    EXPECT_FALSE(data.Users()[0]->PilotsLoaded());
    EXPECT_TRUE(data.RegistrationBuffer().IsEmpty());
}

// Persons put off by the start load on the first use of anything that
// reads them, bound to their clubs as LoadAll binds them; each reader loads
// them by itself.
TEST_F(MasterDataTest, PersonsPutOffLoadOnTheirFirstUse)
{
    const uint32_t club = StoreClub(QStringLiteral("RCN"));
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"), true, club);
    const uint32_t registration = StoreRegistration(person, 5);

    // Each entry is one way to reach the persons. They run on separate master data, because the
    // first use ends the pending state and a second reader would find the persons loaded already.
    const struct {
        const char *name;
        std::function<void(TCore_MasterData &)> use;
    } readers[] = {
        {"the list", [](TCore_MasterData &data) { data.Users(); }},
        {"a person by key", [person](TCore_MasterData &data) { EXPECT_NE(data.FindUserObject(person), nullptr); }},
        {"a name by key",
         [person](TCore_MasterData &data) { EXPECT_EQ(data.GetUserName(person), QStringLiteral("Zöllner Jörg")); }},
        {"a registration's person",
         [registration](TCore_MasterData &data) {
             // The false forbids bringing in a hidden person; loading the persons that were put
             // off has to happen all the same.
             EXPECT_EQ(data.GetUserNameOfPilot(registration, false), QStringLiteral("Zöllner Jörg"));
         }},
        {"the pilots of a section",
         [](TCore_MasterData &data) { EXPECT_EQ(data.GetPilotsOfSection(5, false)->Count(), 1); }},
        {"a person by names",
         [](TCore_MasterData &data) {
             EXPECT_NE(data.FindUser(QStringLiteral("Zöllner"), QStringLiteral("Jörg"), {}, {}, {}), nullptr);
         }},
        {"on request", [](TCore_MasterData &data) { data.LoadPendingPersons(); }},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.name);
        TCore_MasterData data(*engine_);
        // Clubs and the other lists load now; persons and their registrations wait.
        data.LoadAll(TCore_MasterData::TPersons::Later);
        // Asking whether persons are pending does not load them, nor does reading the clubs in the
        // next check.
        EXPECT_TRUE(data.PersonsPending());
        EXPECT_EQ(data.Clubs().Count(), 1);

        reader.use(data);

        // Has to stand before the call of Users() below, which would itself load the persons and
        // so hide a reader that failed to do it.
        EXPECT_FALSE(data.PersonsPending());
        ASSERT_EQ(Names(data.Users()), QStringList({QStringLiteral("Zöllner Jörg")}));
        ASSERT_EQ(data.Users()[0]->GetPilotCount(), 1);
        // The clubs were loaded long before the persons, so the late load has to bind the two
        // itself.
        EXPECT_EQ(data.Users()[0]->GetPilot(0)->GetClub(), data.Clubs()[0]);
    }
}

// A load that fails leaves nothing half-loaded and the persons pending: the
// next use, with the cause gone, loads them whole. A reload after Clear
// loads them with everything else.
TEST_F(MasterDataTest, PersonsPutOffStayPendingWhenTheirLoadFails)
{
    const uint32_t person = StorePerson(QStringLiteral("Zöllner"), QStringLiteral("Jörg"));
    StoreRegistration(person, 5);
    TCore_MasterData data(*engine_);
    data.LoadAll(TCore_MasterData::TPersons::Later);

    // With the registrations' table renamed, persons can still be read but their registrations
    // cannot, so the load fails part of the way through.
    engine_->GetDatabase().Exec(R"(ALTER TABLE "user_adds" RENAME TO "user_adds_away")");
    EXPECT_THROW(data.LoadPendingPersons(), TSqliteError);
    EXPECT_TRUE(data.PersonsPending());
    // Registrations left in the buffer by a failed try would be handed out again at the next one.
    EXPECT_TRUE(data.RegistrationBuffer().IsEmpty());
    // Every use tries again.
    EXPECT_THROW(data.Users(), TSqliteError);
    EXPECT_TRUE(data.PersonsPending());

    engine_->GetDatabase().Exec(R"(ALTER TABLE "user_adds_away" RENAME TO "user_adds")");
    // Two loads have failed by now. The count of 1 shows that neither left a person behind that
    // the third load would have doubled.
    ASSERT_EQ(data.Users().Count(), 1);
    EXPECT_EQ(data.Users()[0]->GetPilotCount(), 1);
    EXPECT_FALSE(data.PersonsPending());

    data.Clear();
    // Without an argument LoadAll takes the persons at once, so nothing is pending afterwards.
    data.LoadAll();
    EXPECT_FALSE(data.PersonsPending());
    EXPECT_EQ(data.Users().Count(), 1);
}

// ---- Look-ups ----------------------------------------------------------------------

TEST_F(MasterDataTest, NamesByKeyAndKeysBySyncKey)
{
    // Each object gets a sync key of its own, from 81 to 87, so a look-up that searches the wrong
    // list finds nothing instead of passing by chance.
    const uint32_t club = Store<TQOR_Club>([](TQOR_Club &c) {
        c.SetInitial(QStringLiteral("MSC"));
        c.SetName(QStringLiteral("Modellsportclub"));
        c.SetSyncKey(81);
    });
    const uint32_t team = Store<TQOR_Team>([](TQOR_Team &t) {
        t.SetName(QStringLiteral("Team Straße"));
        t.SetSyncKey(82);
    });
    const uint32_t person = Store<TQOR_User>([](TQOR_User &p) {
        p.SetLastName(QStringLiteral("Groß"));
        p.SetFirstName(QStringLiteral("Änne"));
        p.SetSyncKey(83);
    });
    const uint32_t registration = Store<TQOR_UserAdds>([person](TQOR_UserAdds &r) {
        r.SetUserId(person);
        r.SetSyncKey(84);
    });
    const uint32_t frequency = Store<TQOR_Frequency>([](TQOR_Frequency &f) {
        f.SetFrequency(40685);
        f.SetSyncKey(85);
    });

    TCore_MasterData data(*engine_);
    data.LoadAll();
    // Championships and their events keep no sync key in the database:
    // importers give it in memory.
    auto championship = std::make_unique<TQOR_Championship>(*engine_);
    // Neither object is inserted, so the keys 31 and 32 are given by hand for the look-ups to
    // return.
    championship->SetKey(31);
    championship->SetSyncKey(86);
    auto event = std::make_unique<TQOR_CH_Event>(*engine_);
    event->SetKey(32);
    event->SetSyncKey(87);
    // The event goes into its championship before the championship is moved into the master data,
    // since the local pointer is empty after that move. The event is then found through its
    // championship alone.
    championship->Events().Add(std::move(event));
    data.Championships().Add(std::move(championship));

    struct NameCase {
        const char *what;
        std::function<QString(uint32_t)> name;
        uint32_t key;
        QString expected;
    };
    // A club is shown by its initial, so the result is MSC and not Modellsportclub; a person is
    // shown as last name, then first name.
    const NameCase names[] = {
        {"club", [&](uint32_t k) { return data.GetClubName(k); }, club, QStringLiteral("MSC")},
        {"team", [&](uint32_t k) { return data.GetTeamName(k); }, team, QStringLiteral("Team Straße")},
        {"user", [&](uint32_t k) { return data.GetUserName(k); }, person, QStringLiteral("Groß Änne")},
    };
    for (const NameCase &c : names) {
        EXPECT_EQ(c.name(c.key), c.expected) << c.what;
        // Key 0 and a key that no entry has both give an empty string, not an error, so callers
        // can pass a reference that is not set.
        EXPECT_EQ(c.name(0), QString()) << c.what;
        EXPECT_EQ(c.name(c.key + 1000), QString()) << c.what;
    }

    struct SyncCase {
        const char *what;
        std::function<uint32_t(int32_t)> find;
        int32_t syncKey;
        uint32_t expected;
    };
    const SyncCase syncKeys[] = {
        {"club", [&](int32_t s) { return data.FindClubBySyncKey(s); }, 81, club},
        {"team", [&](int32_t s) { return data.FindTeamBySyncKey(s); }, 82, team},
        {"user", [&](int32_t s) { return data.FindUserBySyncKey(s); }, 83, person},
        {"pilot", [&](int32_t s) { return data.FindPilotBySyncKey(s); }, 84, registration},
        {"frequency", [&](int32_t s) { return data.FindFrequencyBySyncKey(s); }, 85, frequency},
        {"championship", [&](int32_t s) { return data.FindChampionshipBySyncKey(s); }, 86, 31},
        {"championship event", [&](int32_t s) { return data.FindChampionshipEventBySyncKey(s); }, 87, 32},
    };
    for (const SyncCase &c : syncKeys) {
        EXPECT_EQ(c.find(c.syncKey), c.expected) << c.what;
        // Adding 100 gives 181 to 187, which no object carries.
        EXPECT_EQ(c.find(c.syncKey + 100), 0u) << c.what;
        // 0 stands for no sync key. It must find nothing, or the first entry that was never
        // synchronised would be taken for a match.
        EXPECT_EQ(c.find(0), 0u) << c.what;
    }
}

TEST_F(MasterDataTest, SectionsByKeyCodeNameAndSyncKey)
{
    const uint32_t rule = Store<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("EFRA")); });
    // Binds each section to the same rule, so that the load can be checked for linking section and
    // rule.
    const auto storeSection = [&](const QString &name, const QString &code, int32_t syncKey, bool isVirtual) {
        return Store<TQOR_Section>([&](TQOR_Section &s) {
            s.SetName(name);
            s.SetCode(code);
            s.SetSyncKey(syncKey);
            s.SetRuleId(rule);
            s.SetVirtual(isVirtual);
        });
    };
    const uint32_t buggy = storeSection(QStringLiteral("Verbrenner 1:8"), QStringLiteral("V8"), 91, false);
    // Its code is the other section's name: codes are looked at first.
    const uint32_t electric = storeSection(QStringLiteral("Elektro"), QStringLiteral("Verbrenner 1:8"), 92, false);
    const uint32_t hidden = storeSection(QStringLiteral("Größe"), QStringLiteral("GR"), 93, true);
    TCore_MasterData data(*engine_);
    data.LoadAll();

    // Three sections are stored; the virtual one is left out of the list, and so out of the
    // look-ups by key, text and sync key below.
    ASSERT_EQ(data.Sections().Count(), 2);
    ASSERT_NE(data.Sections().FindByKey(buggy)->GetRule(), nullptr);
    EXPECT_EQ(data.Sections().FindByKey(buggy)->GetRule()->GetKey(), rule);

    EXPECT_EQ(data.GetSectionCode(buggy), QStringLiteral("V8"));
    EXPECT_EQ(data.GetSectionCode(0), QString());
    EXPECT_EQ(data.GetSectionCode(hidden), QString());
    TCore_MasterDataSettings settings;
    // With this display value the name is followed by two spaces and the code between prefix and
    // suffix. The settings can be changed after the load and apply to the next call.
    settings.displaySection = 3;
    settings.codePrefix = QStringLiteral("<");
    settings.codeSuffix = QStringLiteral(">");
    data.SetSettings(settings);
    EXPECT_EQ(data.GetSectionDisplayName(buggy), QStringLiteral("Verbrenner 1:8  <V8>"));
    EXPECT_EQ(data.GetSectionDisplayName(0), QString());

    struct Case {
        QString text;
        uint32_t expected;
    };
    // The first text finds the code V8 despite blanks and case. The second is the name of one
    // section and the code of the other, and the code wins. The name Größe belongs to the virtual
    // section and finds nothing, as does blank text.
    const Case cases[] = {
        {QStringLiteral(" v8 "), buggy},
        {QStringLiteral("VERBRENNER 1:8"), electric},
        {QStringLiteral("elektro"), electric},
        {QStringLiteral("Größe"), 0},
        {QStringLiteral(" "), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(data.FindSectionByCodeOrName(c.text), c.expected) << c.text.toStdString();

    EXPECT_EQ(data.FindSectionBySyncKey(92), electric);
    EXPECT_EQ(data.FindSectionBySyncKey(93), 0u);
    EXPECT_EQ(data.FindSectionBySyncKey(0), 0u);

    TMasterDataRaceServices services(data);
    // The services hand out the section object of the list itself, not a copy.
    EXPECT_EQ(services.FindMasterSection(electric), data.Sections().FindByKey(electric));
    EXPECT_EQ(services.FindMasterSection(hidden), nullptr);
}

TEST_F(MasterDataTest, PersonsByOnlineAccountAndPilotNames)
{
    const uint32_t withoutAccount = StorePerson(QStringLiteral("Adam"), QStringLiteral("Eva"));
    const uint32_t withAccount = Store<TQOR_User>([](TQOR_User &p) {
        p.SetLastName(QStringLiteral("Öz"));
        p.SetFirstName(QStringLiteral("Ali"));
        // The online account number is a reference of its own, apart from the person's key and
        // sync key.
        p.SetZovovId(4711);
    });
    const uint32_t registration = StoreRegistration(withAccount, 5);
    TCore_MasterData data(*engine_);
    data.LoadAll();

    ASSERT_NE(data.FindUserByOnlineId(4711), nullptr);
    EXPECT_EQ(data.FindUserByOnlineId(4711)->GetKey(), withAccount);
    // 0 is no account: it must not pick a person who has none.
    EXPECT_EQ(data.FindUserByOnlineId(0), nullptr);
    EXPECT_EQ(data.FindUserByOnlineId(4712), nullptr);
    // Shows that the person without an account is loaded, so the null for account 0 above does not
    // come from an empty list.
    EXPECT_EQ(data.FindUserObject(withoutAccount)->GetLastName(), QStringLiteral("Adam"));
    EXPECT_EQ(data.FindUserObject(0), nullptr);

    const TQOR_UserAdds *pilot = data.Users().FindUserAddsByKey(registration);
    EXPECT_EQ(TCore_MasterData::GetPilotName(pilot), QStringLiteral("Öz Ali"));
    // The static look-up takes null, and also a registration that no person holds, as in the next
    // case; both give an empty name.
    EXPECT_EQ(TCore_MasterData::GetPilotName(nullptr), QString());
    TQOR_UserAdds unbound(*engine_);
    EXPECT_EQ(TCore_MasterData::GetPilotName(&unbound), QString());
    EXPECT_EQ(data.GetUserNameOfPilot(registration, false), QStringLiteral("Öz Ali"));
    // With key 0 nothing is searched for in the database either, although true allows loading a
    // person.
    EXPECT_EQ(data.GetUserNameOfPilot(0, true), QString());
}

TEST_F(MasterDataTest, CountriesShowAsTheDisplaySettingSays)
{
    Store<TQOR_Country>([](TQOR_Country &c) {
        c.SetName(QStringLiteral("Österreich"));
        c.SetCode1(QStringLiteral("AT"));
        c.SetCode2(QStringLiteral("AUT"));
    });
    TCore_MasterData data(*engine_);
    data.LoadAll();

    struct Case {
        uint8_t display;
        QString text;
        QString expected;
    };
    // The text is compared with the country's name regardless of case and outer blanks, and the
    // setting picks the first or second code. A text that matches no country, such as Schweiz
    // here, comes back unchanged, so free text in a person's record is not lost.
    const Case cases[] = {
        {CountryDisplay::kCode1, QStringLiteral("österreich"), QStringLiteral("AT")},
        {CountryDisplay::kCode2, QStringLiteral(" Österreich "), QStringLiteral("AUT")},
        {CountryDisplay::kCode1, QStringLiteral("Schweiz"), QStringLiteral("Schweiz")},
        {CountryDisplay::kCode2, QString(), QString()},
    };
    for (const Case &c : cases) {
        TCore_MasterDataSettings settings;
        settings.displayCountry = c.display;
        // The settings are replaced while the countries stay loaded, so the code is picked at the
        // time of the call.
        data.SetSettings(settings);
        EXPECT_EQ(data.GetCountryDisplayName(c.text), c.expected) << c.text.toStdString();
    }
}

// ---- Find or create -------------------------------------------------------------

TEST_F(MasterDataTest, PersonsByNameTextSplitAtTheLinkDelimiter)
{
    // Kept for the whole test, because both the place a created person takes in the list and the
    // comparison further down depend on the name order in force.
    const TNameOrderLocale german(TNameOrderLocale::German());
    const uint32_t stored = StorePerson(QStringLiteral("Müller"), QStringLiteral("Hans"));
    StorePerson(QStringLiteral("Strauß"), QStringLiteral("Jörg"));

    struct Case {
        QString delimiter;
        QString text;
        bool create;
        bool expectStored; // the stored Müller, Hans
        bool expectCreated;
        QString last;
        QString first;
    };
    // The text must split into two parts that are not blank, else nothing is found or created:
    // "Müller Hans" has no delimiter, "Müller,  " has a blank first name, and an empty delimiter
    // splits nothing. Stored names match regardless of case and outer blanks. The delimiter counts
    // as a whole, so " - " does not split "Weber-Anna". A new person keeps the parts as they
    // stand: "Ähm, Ölaf" stores the first name with its leading blank.
    const Case cases[] = {
        {",", " müller , HANS ", true, true, false, {}, {}},
        {";", "MÜLLER;hans", false, true, false, {}, {}},
        {",", "Müller Hans", true, false, false, {}, {}},
        {",", ",Hans", true, false, false, {}, {}},
        {",", "Müller,", true, false, false, {}, {}},
        {",", "Müller,  ", true, false, false, {}, {}},
        {",", "", true, false, false, {}, {}},
        {"", "Müller,Hans", true, false, false, {}, {}},
        {",", "STRASSE,Jörg", false, false, false, {}, {}},
        {",", "Schmidt,Ute", false, false, false, {}, {}},
        {",", "Schmidt,Ute", true, false, true, "Schmidt", "Ute"},
        {",", "Ähm, Ölaf", true, false, true, "Ähm", " Ölaf"},
        {" - ", "Weber - Anna", true, false, true, "Weber", "Anna"},
        {" - ", "Weber-Anna", true, false, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.delimiter.toStdString());
        // Built afresh for each case, so a person created by the case before is not in the list.
        TCore_MasterData data(*engine_);
        data.LoadAll();
        TCore_MasterDataSettings settings;
        settings.linkDelimiter = c.delimiter;
        data.SetSettings(settings);
        // Counted before the call, so the checks can tell whether it wrote a row.
        const int rows = StoredRows(QStringLiteral("users"));

        const uint32_t key = data.FindOrCreateUserByName(c.text, c.create);

        if (c.expectStored) {
            EXPECT_EQ(key, stored);
        } else if (c.expectCreated) {
            // Stops here on key 0, since the checks that follow look up the row and the person by
            // this key.
            ASSERT_NE(key, 0u);
            // Read from the database: creating a person stores it at once and does not wait for a
            // later save.
            EXPECT_EQ(Stored(QStringLiteral("users"), key, QStringLiteral("last_name")), c.last);
            EXPECT_EQ(Stored(QStringLiteral("users"), key, QStringLiteral("first_name")), c.first);
            const TQOR_User *person = data.FindUserObject(key);
            ASSERT_NE(person, nullptr);
            // Placed by display name among the others, in the order the
            // list sorts names.
            for (int i = 1; i < data.Users().Count(); ++i)
                EXPECT_LE(NameOrder::Compare(data.Users()[i - 1]->GetDisplayName(),
                                             data.Users()[i]->GetDisplayName()),
                          0);
            EXPECT_EQ(StoredRows(QStringLiteral("users")), rows + 1);
            // The next case starts from the two stored persons again.
            TQOR_User created(*engine_);
            created.SetKey(key);
            created.Delete();
        } else {
            EXPECT_EQ(key, 0u);
            // Neither the table nor the list may grow when the text is refused or creating is
            // switched off.
            EXPECT_EQ(StoredRows(QStringLiteral("users")), rows);
            EXPECT_EQ(data.Users().Count(), 2);
        }
    }
}

TEST_F(MasterDataTest, ClubsTeamsAndBlocksByNameOrCreated)
{
    const TNameOrderLocale german(TNameOrderLocale::German());
    const uint32_t club = StoreClub(QStringLiteral("RCN"), QStringLiteral("RC Nord"));
    const uint32_t team = Store<TQOR_Team>([](TQOR_Team &t) { t.SetName(QStringLiteral("Team Öhlins")); });
    const uint32_t block = Store<TQOR_Block>([](TQOR_Block &b) { b.SetName(QStringLiteral("DMC")); });
    TCore_MasterData data(*engine_);
    data.LoadAll();

    struct Case {
        const char *what;
        std::function<uint32_t(const QString &, bool)> findOrCreate;
        QString text;
        bool create;
        uint32_t expected; // 0: none; kCreated: a new one
    };
    // A marker for the expected column and no real key. The key of a new row is not known
    // beforehand, so such a case asks for any key above 0.
    constexpr uint32_t kCreated = ~0u;
    // Clubs are found by their initial alone: "rc nord" is a stored club name and still finds
    // nothing. Blank text creates nothing even with creating switched on. The two cases that
    // create stand last, and the checks after the loop count on what they added to the same master
    // data.
    const Case cases[] = {
        {"club initial", [&](const QString &t, bool c) { return data.FindOrCreateClub(t, c); }, " rcn ", true, club},
        {"club long name", [&](const QString &t, bool c) { return data.FindOrCreateClub(t, c); }, "rc nord", false, 0},
        {"club empty", [&](const QString &t, bool c) { return data.FindOrCreateClub(t, c); }, "  ", true, 0},
        {"team", [&](const QString &t, bool c) { return data.FindOrCreateTeam(t, c); }, "TEAM ÖHLINS", true, team},
        {"team unknown", [&](const QString &t, bool c) { return data.FindOrCreateTeam(t, c); }, "Team X", false, 0},
        {"block", [&](const QString &t, bool c) { return data.FindOrCreateBlock(t, c); }, "dmc", true, block},
        {"new club", [&](const QString &t, bool c) { return data.FindOrCreateClub(t, c); }, "ÄSC", true, kCreated},
        {"new team", [&](const QString &t, bool c) { return data.FindOrCreateTeam(t, c); }, "Alpha", true, kCreated},
    };
    for (const Case &c : cases) {
        const uint32_t key = c.findOrCreate(c.text, c.create);
        if (c.expected == kCreated)
            EXPECT_GT(key, 0u) << c.what;
        else
            EXPECT_EQ(key, c.expected) << c.what;
    }

    // A created club has its text as initial and as name (lists and reports
    // print the name); the lists sort what they take ("Ä" with the a's).
    ASSERT_EQ(data.Clubs().Count(), 2);
    EXPECT_EQ(data.Clubs()[0]->GetClubInitial(), QStringLiteral("ÄSC"));
    EXPECT_EQ(data.Clubs()[1]->GetClubInitial(), QStringLiteral("RCN"));
    EXPECT_EQ(Stored(QStringLiteral("clubs"), data.Clubs()[0]->GetKey(), QStringLiteral("clubname")),
              QStringLiteral("ÄSC"));
    ASSERT_EQ(data.Teams().Count(), 2);
    EXPECT_EQ(data.Teams()[0]->GetName(), QStringLiteral("Alpha"));
    EXPECT_EQ(StoredRows(QStringLiteral("team")), 2);
    // The club made above is found again in lower case, so asking twice with creating switched on
    // does not make a second one.
    EXPECT_EQ(data.FindOrCreateClub(QStringLiteral("äsc"), true), data.Clubs()[0]->GetKey());
}

// ---- Matching persons ---------------------------------------------------------

class MasterDataMatchingTest : public MasterDataTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the master data is built on the fixture's engine.
        MasterDataTest::SetUp();
        data_ = std::make_unique<TCore_MasterData>(*engine_);
        // In the list's order: two of the same name, one with an online
        // account, one without registrations, one with two.
        Add(1, "Meier", "Jan", "Deutschland", "L1", "A", 0, 0, {});
        // Same name as person 1 but for case and a trailing blank, so the two match just when both
        // are ignored. The sync key 5 makes this one the synchronised of the pair.
        Add(2, "MEIER ", "jan", "Österreich", "L2", "B", 0, 5, {});
        Add(3, "Kurz", "Eva", "", "", "", 777, 0, {});
        Add(4, "Lang", "Tom", "", "", "", 0, 0, {});
        // This person has no licence of her own; the codes stand on the two registrations, each
        // with a different add-on, so pairs can be mixed up on purpose.
        Add(5, "Roth", "Ida", "", "", "", 0, 0, {{"R1", "X"}, {"R2", "Y"}});
    }

    // 0 as online account or sync key means that the person has none. The registrations get no
    // key, since matching looks at their licence and add-on.
    void Add(uint32_t key, const char *last, const char *first, const QString &country, const char *licCode,
             const char *licAddOn, uint32_t onlineId, int32_t syncKey,
             std::initializer_list<std::pair<const char *, const char *>> registrations)
    {
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetKey(key);
        person->SetLastName(QString::fromUtf8(last));
        person->SetFirstName(QString::fromUtf8(first));
        person->SetCountry(country);
        person->SetLicCode(QString::fromUtf8(licCode));
        person->SetLicAddOn(QString::fromUtf8(licAddOn));
        person->SetZovovId(onlineId);
        person->SetSyncKey(syncKey);
        for (const auto &[code, addOn] : registrations) {
            auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
            registration->SetLicCode(QString::fromUtf8(code));
            registration->SetLicAddOn(QString::fromUtf8(addOn));
            person->AddPilot(std::move(registration));
        }
        data_->Users().Add(std::move(person));
    }

    // Starts from default settings each time, so a switch set by the case before does not carry
    // over.
    void Switches(bool country, bool licence, bool addOn)
    {
        TCore_MasterDataSettings settings;
        settings.uniqueUserCountry = country;
        settings.uniqueUserLicence = licence;
        settings.uniqueUserLicenceAddOn = addOn;
        data_->SetSettings(settings);
    }

    // Turns a missing person into 0, which no person here has as key, so one column can hold both
    // kinds of result.
    static uint32_t KeyOf(const TQOR_User *person) { return person ? person->GetKey() : 0; }

    std::unique_ptr<TCore_MasterData> data_;
};

TEST_F(MasterDataMatchingTest, FindUserTakesTheFirstPersonPassingTheSwitchedOnChecks)
{
    struct Case {
        bool country, licence, addOn;
        const char *last, *first;
        QString countryText;
        const char *licCode, *licAddOn;
        uint32_t expected;
    };
    // Persons 1 and 2 share the name, so the checks decide. With all off the first wins. "l2"
    // picks person 2, but the add-on "a" alone picks person 1 although the licence given is L2,
    // because that check is off. Deutschland with L2 fits neither: 1 has the country and 2 the
    // licence, and one person must pass both.
    const Case cases[] = {
        {false, false, false, " meier", "JAN ", "", "", "", 1},
        {true, false, false, "Meier", "Jan", QStringLiteral("ÖSTERREICH"), "", "", 2},
        {false, true, false, "Meier", "Jan", "", "l2", "", 2},
        {false, false, true, "Meier", "Jan", "", "L2", "a", 1},
        {true, true, false, "Meier", "Jan", QStringLiteral("Deutschland"), "L2", "", 0},
        {true, false, false, "Meier", "Jan", QStringLiteral("Schweiz"), "", "", 0},
        {false, false, false, "Meier", "Jana", "", "", "", 0},
    };
    for (const Case &c : cases) {
        Switches(c.country, c.licence, c.addOn);
        EXPECT_EQ(KeyOf(data_->FindUser(QString::fromUtf8(c.last), QString::fromUtf8(c.first), c.countryText,
                                        QString::fromUtf8(c.licCode), QString::fromUtf8(c.licAddOn))),
                  c.expected)
            << c.last << " " << c.first << " switches " << c.country << c.licence << c.addOn;
    }
}

TEST_F(MasterDataMatchingTest, FindMatchingUserByAccountThenFromTheLastPerson)
{
    struct Case {
        const char *what;
        bool country, licence, addOn;
        const char *last, *first;
        QString countryText;
        const char *licCode, *licAddOn, *registrationCode, *registrationAddOn;
        uint32_t onlineId;
        bool onlyUnsynced;
        uint8_t strict, source;
        uint32_t expected;
    };
    // Names are searched from the end, so Meier Jan gives 2 here and 1 with FindUser. Account 777
    // beats a name that does not fit; the unknown 778 falls back to names. Skipping synchronised
    // persons leads from 2 to 1. With strict 1, source 0 compares the person's own licence and
    // source 1 those of the registrations; source 2 compares none. One registration must carry
    // both parts: R2 with Y passes, R1 with Y does not, and a person without registrations passes
    // as well.
    const Case cases[] = {
        {"same names: the later", false, false, false, "Meier", "Jan", "", "", "", "", "", 0, false, 0, 0, 2},
        {"online account wins over names", false, false, false, "Anders", "Max", "", "", "", "", "", 777, false, 1, 0,
         3},
        {"unknown account falls back to names", false, false, false, "Meier", "Jan", "", "", "", "", "", 778, false,
         0, 0, 2},
        {"only unsynced skips a synced one", false, false, false, "Meier", "Jan", "", "", "", "", "", 0, true, 0, 0,
         1},
        {"strict: country", true, false, false, "Meier", "Jan", QStringLiteral("deutschland"), "", "", "", "", 0,
         false, 1, 0, 1},
        {"strict: own licence", false, true, false, "Meier", "Jan", "", "l1", "", "", "", 0, false, 1, 0, 1},
        {"strict: own licence nowhere", false, true, false, "Meier", "Jan", "", "L9", "", "", "", 0, false, 1, 0, 0},
        {"not strict: licence not checked", false, true, true, "Meier", "Jan", "", "L9", "Z", "", "", 0, false, 2, 0,
         2},
        {"registrations: none passes", false, true, false, "Lang", "Tom", "", "", "", "R7", "", 0, false, 1, 1, 4},
        {"registrations: one carries it", false, true, true, "Roth", "Ida", "", "", "", "r2", "y", 0, false, 1, 1, 5},
        {"registrations: code and add-on of different ones", false, true, true, "Roth", "Ida", "", "", "", "R1",
         "Y", 0, false, 1, 1, 0},
        {"registrations: licence switches off", false, false, false, "Roth", "Ida", "", "", "", "R9", "", 0, false,
         1, 1, 5},
        {"other source checks no licence", false, true, true, "Roth", "Ida", "", "L9", "Q", "R9", "Q", 0, false, 1,
         2, 5},
    };
    for (const Case &c : cases) {
        Switches(c.country, c.licence, c.addOn);
        // The imported person is a loose object that never enters the list; matching reads its
        // names, country, licence and account.
        TQOR_User imported(*engine_);
        imported.SetLastName(QString::fromUtf8(c.last));
        imported.SetFirstName(QString::fromUtf8(c.first));
        imported.SetCountry(c.countryText);
        imported.SetLicCode(QString::fromUtf8(c.licCode));
        imported.SetLicAddOn(QString::fromUtf8(c.licAddOn));
        // The licence of the imported registration travels in these two fields beside the person's
        // own, so one person object can be matched in either way.
        imported.RegistrationLicCode = QString::fromUtf8(c.registrationCode);
        imported.RegistrationLicAddOn = QString::fromUtf8(c.registrationAddOn);
        imported.SetZovovId(c.onlineId);
        EXPECT_EQ(KeyOf(data_->FindMatchingUser(imported, c.onlyUnsynced, c.strict, c.source)), c.expected)
            << c.what;
    }
}

// ---- Registrations of one section and persons loaded on demand --------------

TEST_F(MasterDataTest, PilotsOfASectionInPersonOrderCreatedWhereMissing)
{
    const uint32_t club = StoreClub(QStringLiteral("RCN"));
    const uint32_t anna = StorePerson(QStringLiteral("Arndt"), QStringLiteral("Anna"));
    const uint32_t bert = StorePerson(QStringLiteral("Böhm"), QStringLiteral("Bert"), true, club);
    const uint32_t carl = StorePerson(QStringLiteral("Cäsar"), QStringLiteral("Carl"));
    // Anna and Carl have a registration for section 5, Bert has none, and Carl has a second one
    // for section 6. The order of the persons by name is Anna, Bert, Carl.
    const uint32_t annas = StoreRegistration(anna, 5);
    const uint32_t carlsOther = StoreRegistration(carl, 6);
    const uint32_t carls = StoreRegistration(carl, 5);
    TCore_MasterData data(*engine_);
    data.LoadAll();

    {
        // With false nothing is created, so Bert is left out and the list has two entries.
        const auto pilots = data.GetPilotsOfSection(5, false);
        // The registrations belong to the persons; the returned list points at them and must not
        // free them when it goes at the end of this block.
        EXPECT_FALSE(pilots->OwnsRegistrations());
        // In the order of the persons, not of the section's registrations in any list of their
        // own.
        EXPECT_EQ(ListKeys(*pilots), std::vector<uint32_t>({annas, carls}));
        EXPECT_TRUE(data.GetPilotsOfSection(9, false)->IsEmpty());
        // 0 is no section, so nothing is created for it although creating is switched on;
        // otherwise each person would get a registration without a section.
        EXPECT_TRUE(data.GetPilotsOfSection(0, true)->IsEmpty());
    }
    // The list went without freeing what the persons hold.
    EXPECT_EQ(data.FindUserObject(carl)->FindPilotOfSection(5)->GetKey(), carls);
    EXPECT_EQ(data.FindUserObject(carl)->FindPilotByKey(carlsOther)->GetSectionId(), 6u);
    EXPECT_EQ(data.Users().GetUserAddsCount(), 3);

    const auto pilots = data.GetPilotsOfSection(5, true);
    ASSERT_EQ(pilots->Count(), 3);
    // Bert's place between Anna and Carl. The reference stays valid after the list is gone,
    // because Bert holds the new registration.
    const TQOR_UserAdds &created = *pilots->GetItem(1);
    // Key 0 shows that the registration was not inserted; the row count below stays at 3. Person,
    // section and club are filled in all the same, so it can be used like a stored one.
    EXPECT_EQ(created.GetKey(), 0u);
    EXPECT_EQ(created.GetUserId(), bert);
    EXPECT_EQ(created.GetSectionId(), 5u);
    EXPECT_EQ(created.GetUser(), data.FindUserObject(bert));
    ASSERT_NE(created.GetClub(), nullptr);
    EXPECT_EQ(created.GetClub()->GetKey(), club);
    EXPECT_EQ(StoredRows(QStringLiteral("user_adds")), 3);
    // Asked again, the person has its registration of the section now.
    EXPECT_EQ(data.GetPilotsOfSection(5, true)->GetItem(1), &created);
    // Three stored registrations and the unsaved one, which the persons' count includes.
    EXPECT_EQ(data.Users().GetUserAddsCount(), 4);
}

TEST_F(MasterDataTest, APilotOfAHiddenPersonBringsThePersonIn)
{
    const uint32_t visible = StorePerson(QStringLiteral("Zander"), QStringLiteral("Zoe"));
    const uint32_t club = StoreClub(QStringLiteral("RCN"));
    const uint32_t hidden = StorePerson(QStringLiteral("Huber"), QStringLiteral("Hanna"), false, club);
    const uint32_t hiddens = StoreRegistration(hidden, 5);
    const uint32_t hiddensOther = StoreRegistration(hidden, 6);
    // No person has this key, so the registration can be read but leads to nobody.
    const uint32_t orphan = StoreRegistration(hidden + 100, 5);
    StoreRegistration(visible, 5);
    TCore_MasterData data(*engine_);
    data.LoadAll();

    // With false the look-up stays with the loaded persons: the name is empty, the list does not
    // grow and the stored visibility does not change.
    EXPECT_EQ(data.GetUserNameOfPilot(hiddens, false), QString());
    EXPECT_EQ(data.Users().Count(), 1);
    EXPECT_EQ(Stored(QStringLiteral("users"), hidden, QStringLiteral("visible")), QStringLiteral("0"));

    // With true the person is read from the database through the registration, and made visible
    // there, so the next LoadAll includes her. The look-up thus writes to the database.
    EXPECT_EQ(data.GetUserNameOfPilot(hiddens, true), QStringLiteral("Huber Hanna"));
    EXPECT_EQ(Stored(QStringLiteral("users"), hidden, QStringLiteral("visible")), QStringLiteral("1"));
    // The person is placed by name ahead of Zander and not added at the end.
    EXPECT_EQ(Names(data.Users()), QStringList({QStringLiteral("Huber Hanna"), QStringLiteral("Zander Zoe")}));
    const TQOR_User &loaded = *data.FindUserObject(hidden);
    // The person comes with her other registration too, bound to her and to the club, just as if
    // LoadAll had taken her.
    ASSERT_NE(loaded.FindPilotByKey(hiddensOther), nullptr);
    EXPECT_EQ(loaded.FindPilotByKey(hiddensOther)->GetUser(), &loaded);
    ASSERT_NE(loaded.FindPilotByKey(hiddens)->GetClub(), nullptr);
    EXPECT_EQ(loaded.FindPilotByKey(hiddens)->GetClub()->GetKey(), club);

    // Found among the loaded persons now; nothing loads a second time.
    EXPECT_EQ(data.GetUserNameOfPilot(hiddensOther, true), QStringLiteral("Huber Hanna"));
    EXPECT_EQ(data.Users().Count(), 2);

    // A registration whose person has no row brings no empty person in.
    EXPECT_EQ(data.GetUserNameOfPilot(orphan, true), QString());
    // Two different failures give null: here the registration exists without a person, in the next
    // line the registration itself does not exist.
    EXPECT_EQ(data.LoadUserOfPilot(orphan), nullptr);
    EXPECT_EQ(data.LoadUserOfPilot(orphan + 100), nullptr);
    EXPECT_EQ(data.Users().Count(), 2);
}

TEST_F(MasterDataTest, AHiddenPersonListedAlreadyIsNotLoadedTwice)
{
    const uint32_t hidden = StorePerson(QStringLiteral("Huber"), QStringLiteral("Hanna"), false);
    const uint32_t registration = StoreRegistration(hidden, 5);
    TCore_MasterData data(*engine_);
    data.LoadAll();
    // The administration lists the hidden persons without registrations.
    data.Users().LoadHidden();
    ASSERT_EQ(data.Users().Count(), 1);

    // The person is in the list by now but without registrations, so the look-up by registration
    // key misses her there and has to go through the database.
    const TQOR_User *person = data.LoadUserOfPilot(registration);

    // The same object must come back. A second one for the same key would split later changes
    // between two persons and leave pointers to either.
    EXPECT_EQ(person, data.Users()[0]);
    EXPECT_EQ(data.Users().Count(), 1);
    // The registrations are added to the person already listed, and she becomes visible in the
    // database as well.
    EXPECT_NE(person->FindPilotByKey(registration), nullptr);
    EXPECT_EQ(Stored(QStringLiteral("users"), hidden, QStringLiteral("visible")), QStringLiteral("1"));
}

// ---- Race services -----------------------------------------------------------------

TEST_F(MasterDataTest, RaceServicesAnswerFromTheMasterData)
{
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC")); });
    // The two image frequencies are stored with the frequency and are given back as stored by the
    // look-up further down.
    const uint32_t frequency = Store<TQOR_Frequency>([](TQOR_Frequency &f) {
        f.SetFrequency(27145);
        f.SetMirrorFrequencyUp(27600);
        f.SetMirrorFrequencyDown(26690);
    });
    // The lock names host, track and the key of the frequency, while the question below passes the
    // value 27145, so the value has to be turned into a key first.
    Store<TQOR_FrequencyLock>([&](TQOR_FrequencyLock &l) {
        l.SetHostId(host);
        l.SetTrackId(99);
        l.SetFrequencyId(frequency);
    });
    const uint32_t club = StoreClub(QStringLiteral("RCN"));
    const uint32_t person = StorePerson(QStringLiteral("Groß"), QStringLiteral("Änne"), true, club);
    TCore_MasterData data(*engine_);
    data.LoadAll();
    TMasterDataRaceServices services(data);
    // Installs the services as the global ones for the rest of the test. Declared after them, the
    // scope ends before they are destroyed.
    TRaceServicesScope scope(services);
    IQOR_RaceServices &race = RaceServices();

    EXPECT_EQ(race.GetUserName(person), QStringLiteral("Groß Änne"));
    EXPECT_EQ(race.FindClub(club), data.Clubs()[0]);
    // Names are written in thousands with three decimals, so 27145 is found as 27.145. The text
    // has to fit exactly: 27.1450 is the same number and still finds nothing.
    ASSERT_NE(race.FindFrequencyByName(QStringLiteral("27.145")), nullptr);
    EXPECT_EQ(race.FindFrequencyByName(QStringLiteral("27.145"))->GetKey(), frequency);
    EXPECT_EQ(race.FindFrequencyByName(QStringLiteral("27.1450")), nullptr);

    // Locked for the host that the lock names, whichever track is meant; another host or another
    // frequency is free.
    EXPECT_TRUE(race.IsFrequencyLocked(27145, host));
    EXPECT_FALSE(race.IsFrequencyLocked(27145, host + 1));
    EXPECT_FALSE(race.IsFrequencyLocked(40685, host));

    struct ImageCase {
        uint32_t value;
        bool known;
        uint32_t up, down;
    };
    // For a value not in the list the images lie 455 above and below: 40685 gives 41140 and 40230.
    // 456 is the lowest value that still works, with 1 as its lower image; 455 would give 0 and is
    // refused.
    const ImageCase images[] = {
        {27145, true, 27600, 26690}, {40685, true, 41140, 40230}, {456, true, 911, 1}, {455, false, 0, 0},
    };
    for (const ImageCase &c : images) {
        // Set to 0 for each case, so the refused value also shows that the call leaves both
        // results alone.
        uint32_t up = 0, down = 0;
        EXPECT_EQ(race.FindImageFrequencies(c.value, up, down), c.known) << c.value;
        EXPECT_EQ(up, c.up) << c.value;
        EXPECT_EQ(down, c.down) << c.value;
    }
    // The unknown values live unsaved in the list; still never locked.
    ASSERT_EQ(data.Frequencies().Count(), 3);
    EXPECT_EQ(data.Frequencies()[1]->GetKey(), 0u);
    EXPECT_EQ(StoredRows(QStringLiteral("frequency")), 1);
    // Asked again now that the value is in the list with key 0, which must not match a lock.
    EXPECT_FALSE(race.IsFrequencyLocked(40685, host));

    // A registration a person takes finds the club through the services.
    auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
    // Taken before the move below, after which the owning pointer is empty.
    TQOR_UserAdds *added = registration.get();
    data.FindUserObject(person)->AddPilot(std::move(registration));
    // Nothing binds the club here by hand: AddPilot asks the global services for it, so this works
    // while the scope above is alive.
    EXPECT_EQ(added->GetClub(), data.Clubs()[0]);
}

TEST_F(MasterDataTest, RaceServicesUninstallThemselvesWhenTheyGo)
{
    TCore_MasterData data(*engine_);
    // Remembers what is installed outside this test, to compare the address once the services have
    // gone.
    IQOR_RaceServices *before = &RaceServices();
    {
        TMasterDataRaceServices services(data);
        // Installed directly and not through a scope object, so nothing but the destructor of the
        // services can take the pointer back.
        SetRaceServices(&services);
        EXPECT_EQ(&RaceServices(), &services);
    }
    // Without this the global pointer would lead to a destroyed object for whatever runs next.
    EXPECT_EQ(&RaceServices(), before);
    // What is installed without master data must still answer, with null for a club.
    EXPECT_EQ(RaceServices().FindClub(1), nullptr);
}

TEST_F(MasterDataTest, SettingsComeFromTheSettingsFile)
{
    // Three values are set on the object and not saved, so the second parameter object below, on
    // the same folder, does not see them.
    TCore_Parameter parameter(folder_.path());
    parameter.LinkDelimiter = QStringLiteral(" / ");
    parameter.DisplayCountry = 2;
    parameter.UniqueUserLicence = true;
    const TCore_MasterDataSettings settings = MasterDataSettingsFrom(parameter);
    EXPECT_EQ(settings.linkDelimiter, QStringLiteral(" / "));
    EXPECT_EQ(settings.displayCountry, 2);
    // Of the three switches just the licence is set. The two others must stay off, which shows
    // that the fields are not crossed when they are copied.
    EXPECT_FALSE(settings.uniqueUserCountry);
    EXPECT_TRUE(settings.uniqueUserLicence);
    EXPECT_FALSE(settings.uniqueUserLicenceAddOn);

    // Parameters nobody has changed: persons are then split at a comma, and countries are shown by
    // display value 1.
    const TCore_MasterDataSettings defaults = MasterDataSettingsFrom(TCore_Parameter(folder_.path()));
    EXPECT_EQ(defaults.linkDelimiter, QStringLiteral(","));
    EXPECT_EQ(defaults.displayCountry, 1);
}

} // namespace
