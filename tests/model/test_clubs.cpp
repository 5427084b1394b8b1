/*
 * Checks how clubs, teams and countries are stored, merged, sorted, searched and shown, all
 * against the fixture's engine_. Some tests write rows first and then Load a list, so they see
 * table order and audit lines; others Add unsaved entities to a list, where the position in the
 * test data serves as the expected index. The merge tests share two tables: one holds the rule for
 * a single text, the other the setter and getter of every contact text, and running one against
 * the other covers each field with each case.
 */
#include "model/Club.h"

#include "database/BaseObject.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "NameOrderLocale.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Each helper builds a throwaway entity on engine_, inserts it and returns what Insert gives back,
// the new row's key. Nothing of the entity outlives the call, so a test that wants the object
// again has to Load a list.
class ClubTest : public TEngineFixture {
protected:
    uint32_t StoreClub(const QString &initial)
    {
        TQOR_Club club(*engine_);
        club.SetInitial(initial);
        return club.Insert();
    }
    uint32_t StoreTeam(const QString &name)
    {
        TQOR_Team team(*engine_);
        team.SetName(name);
        return team.Insert();
    }
    // Codes and name may be empty: the country text test stores one row with just the middle code
    // and a name, and another with codes but no name.
    uint32_t StoreCountry(const QString &code0, const QString &code1, const QString &code2, const QString &name)
    {
        TQOR_Country country(*engine_);
        country.SetCode0(code0);
        country.SetCode1(code1);
        country.SetCode2(code2);
        country.SetName(name);
        return country.Insert();
    }
};

// The import rule for one text: stored, imported, expected, changed.
struct TextMergeCase {
    // The three texts are UTF-8 bytes and have to go through QString::fromUtf8 before use, as
    // "Süd" shows.
    const char *stored;
    const char *imported;
    const char *expected;
    // The value MergeFrom must return for a club. The team and country tests walk the same rows
    // but compare just the resulting text.
    bool changed;
};
const TextMergeCase kTextMerges[] = {
    {"Nord", "", "Nord", false},  // empty keeps
    {"Nord", "-", "", true},      // "-" clears
    {"", "-", "", false},         // nothing to clear
    {"Nord", "Süd", "Süd", true}, // a new text replaces
    {"Nord", "NORD", "NORD", true}, // letter case counts
    {"Nord", "Nord", "Nord", false},
};

using ContactSetter = void (TContactEntity::*)(const QString &);
using ContactGetter = const QString &(TContactEntity::*)() const;
// The member pointers are typed on TContactEntity, so the same table drives clubs and teams. Its
// order matters: the storage test pairs its texts with these rows by index.
const std::pair<ContactSetter, ContactGetter> kContactTexts[] = {
    {&TContactEntity::SetInitial, &TContactEntity::GetInitial},
    {&TContactEntity::SetName, &TContactEntity::GetName},
    {&TContactEntity::SetAddress, &TContactEntity::GetAddress},
    {&TContactEntity::SetLocation, &TContactEntity::GetLocation},
    {&TContactEntity::SetCountry, &TContactEntity::GetCountry},
    {&TContactEntity::SetContact, &TContactEntity::GetContact},
    {&TContactEntity::SetPhone, &TContactEntity::GetPhone},
    {&TContactEntity::SetEmail, &TContactEntity::GetEmail},
    {&TContactEntity::SetWeb, &TContactEntity::GetWeb},
};

TEST_F(ClubTest, ClubsTeamsAndCountriesGoThroughTheirTablesWithAuditLines)
{
    TQOR_Club club(*engine_);
    EXPECT_FALSE(club.GetZovov());
    // One text per row of kContactTexts, in the same order. The loops below run to the size of
    // kContactTexts, so a row added there needs a text here too, or they read past the end.
    const char *const clubTexts[] = {"MSC 50%", "Modellsport", "Ringstr. 4", "Nordhausen", "Deutschland",
                                     "A. Meier",  "0123",        "a@b.example", "msc.example"};
    for (size_t i = 0; i < std::size(kContactTexts); ++i)
        (club.*kContactTexts[i].first)(QString::fromUtf8(clubTexts[i]));
    club.SetZovov(true);
    club.SetSyncKey(9);
    const uint32_t clubKey = club.Insert();
    // Reading two columns by name catches what the round trip below cannot: if saving and loading
    // mixed up the same two columns, the loaded club would still look right.
    EXPECT_EQ(Stored(QStringLiteral("clubs"), clubKey, QStringLiteral("clubort")), QStringLiteral("Nordhausen"));
    EXPECT_EQ(Stored(QStringLiteral("clubs"), clubKey, QStringLiteral("clubkontakt")), QStringLiteral("A. Meier"));

    TQOR_ClubList clubs(*engine_);
    clubs.Load();
    // ASSERT rather than EXPECT, because the following lines dereference clubs[0].
    ASSERT_EQ(clubs.Count(), 1);
    for (size_t i = 0; i < std::size(kContactTexts); ++i)
        EXPECT_EQ((clubs[0]->*kContactTexts[i].second)(), QString::fromUtf8(clubTexts[i])) << i;
    EXPECT_TRUE(clubs[0]->GetZovov());
    EXPECT_EQ(clubs[0]->GetSyncKey(), 9);
    // Nothing was edited since Load, yet the update must succeed and leave its own audit line,
    // which the list at the end of the test expects.
    ASSERT_TRUE(clubs[0]->Update());
    ASSERT_TRUE(clubs[0]->Delete());

    TQOR_Team team(*engine_);
    team.SetInitial(QStringLiteral("TR"));
    team.SetName(QStringLiteral("Team Rot"));
    team.SetNumber(42);
    team.SetComment(QStringLiteral("seit 1999"));
    const uint32_t teamKey = team.Insert();
    TQOR_TeamList teams(*engine_);
    teams.Load();
    ASSERT_EQ(teams.Count(), 1);
    EXPECT_EQ(teams[0]->GetNumber(), 42u);
    EXPECT_EQ(teams[0]->GetComment(), QStringLiteral("seit 1999"));
    EXPECT_EQ(teams[0]->GetInitial(), QStringLiteral("TR"));
    // The table still holds 42 at this point. Finding 7 after Reset shows that it neither clears
    // the number nor reads the stored one back; the Update then writes the 7.
    teams[0]->SetNumber(7);
    teams[0]->Reset(); // a team keeps its stored fields
    EXPECT_EQ(teams[0]->GetNumber(), 7u);
    ASSERT_TRUE(teams[0]->Update());
    EXPECT_EQ(Stored(QStringLiteral("team"), teamKey, QStringLiteral("number")), QStringLiteral("7"));

    const uint32_t countryKey = StoreCountry(QStringLiteral("D"), QStringLiteral("DE"), QStringLiteral("DEU"),
                                             QStringLiteral("Deutschland"));
    TQOR_CountryList countries(*engine_);
    countries.Load();
    ASSERT_EQ(countries.Count(), 1);
    TQOR_Country &country = *countries[0];
    EXPECT_EQ(country.GetCode2(), QStringLiteral("DEU"));
    // In contrast to a team, a country loses all its texts on Reset. That happens in memory alone:
    // the audit list below has no further line for the country.
    country.Reset();
    EXPECT_TRUE(country.GetCode0().isEmpty() && country.GetCode1().isEmpty() && country.GetCode2().isEmpty()
                && country.GetName().isEmpty());

    // The whole log is compared, so order counts and an extra line fails the test. Clubs and teams
    // are labelled by their initial, countries by their name. The percent sign in "MSC 50%" checks
    // that an initial survives the building of the line; here it is followed by a quote, so arg()
    // replaces %1 alone.
    EXPECT_EQ(AuditLines(), (QStringList{
                                QStringLiteral("Inserted Club \"MSC 50%\" [Key: %1]").arg(clubKey),
                                QStringLiteral("Updated Club \"MSC 50%\" [Key: %1]").arg(clubKey),
                                QStringLiteral("Deleted Club \"MSC 50%\" [Key: %1]").arg(clubKey),
                                QStringLiteral("Inserted Team \"TR\" [Key: %1]").arg(teamKey),
                                QStringLiteral("Updated Team \"TR\" [Key: %1]").arg(teamKey),
                                QStringLiteral("Inserted Country \"Deutschland\" [Key: %1]").arg(countryKey),
                            }));
}

TEST_F(ClubTest, ClubMergeTakesEveryTextByTheImportRuleAndReportsChanges)
{
    for (const TextMergeCase &c : kTextMerges) {
        // Six rules times nine fields give 54 merges, each on fresh objects so that no result
        // leaks into the next one.
        for (size_t field = 0; field < std::size(kContactTexts); ++field) {
            SCOPED_TRACE(testing::Message() << "field " << field << " stored " << c.stored << " imported "
                                            << c.imported);
            const auto [set, get] = kContactTexts[field];
            TQOR_Club club(*engine_);
            TQOR_Club imported(*engine_);
            // Fills every field first, then the field under test is overwritten, so this order
            // must stay. The other fields of the import remain empty, which by the rule keeps
            // "kept", and the returned flag therefore depends on the one field alone.
            for (const auto &[otherSet, otherGet] : kContactTexts)
                (club.*otherSet)(QStringLiteral("kept"));
            (club.*set)(QString::fromUtf8(c.stored));
            (imported.*set)(QString::fromUtf8(c.imported));
            // The sync key is taken over in every row, including those where MergeFrom must return
            // false, so a new sync key by itself does not count as a change.
            imported.SetSyncKey(31);
            EXPECT_EQ(club.MergeFrom(imported), c.changed);
            EXPECT_EQ((club.*get)(), QString::fromUtf8(c.expected));
            EXPECT_EQ(club.GetSyncKey(), 31);
            for (const auto &[otherSet, otherGet] : kContactTexts) {
                // Skips the field under test, recognised by its getter; the other eight must be
                // untouched.
                if (otherGet != get) {
                    EXPECT_EQ((club.*otherGet)(), QStringLiteral("kept"));
                }
            }
        }
    }
}

TEST_F(ClubTest, TheZovovFlagFollowsTheImportTextWithoutCountingAsAChange)
{
    struct Case {
        bool stored;
        // The text decides whether importFlag is looked at. Empty keeps the stored flag, "-"
        // clears it, and other texts let the flag through.
        const char *importText;
        bool importFlag;
        bool expected;
    };
    // The first row has "-" with the flag set and still ends false, so clearing beats the flag.
    // The third has an empty text with the flag set and stays false, so the flag is ignored. "ja"
    // and "nein" end with the flag that came along.
    const Case cases[] = {
        {true, "-", true, false},    {true, "", false, true},      {false, "", true, false},
        {false, "ja", true, true},   {true, "nein", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " text " << c.importText);
        TQOR_Club club(*engine_);
        TQOR_Team team(*engine_);
        TQOR_Club importedClub(*engine_);
        TQOR_Team importedTeam(*engine_);
        club.SetZovov(c.stored);
        team.SetZovov(c.stored);
        importedClub.SetZovovImport(QString::fromUtf8(c.importText));
        importedTeam.SetZovovImport(QString::fromUtf8(c.importText));
        importedClub.SetZovov(c.importFlag);
        importedTeam.SetZovov(c.importFlag);
        // Must be false even in the rows where the flag flips, such as stored false with "ja". A
        // caller that relies on the result alone will not notice a changed flag.
        EXPECT_FALSE(club.MergeFrom(importedClub));
        team.MergeFrom(importedTeam);
        EXPECT_EQ(club.GetZovov(), c.expected);
        EXPECT_EQ(team.GetZovov(), c.expected);
    }
}

TEST_F(ClubTest, TeamAndCountryMergesTakeTextsByTheImportRuleButNeverTheTeamsInitial)
{
    for (const TextMergeCase &c : kTextMerges) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored << " imported " << c.imported);
        const QString stored = QString::fromUtf8(c.stored);
        const QString imported = QString::fromUtf8(c.imported);
        const QString expected = QString::fromUtf8(c.expected);

        for (const auto &[set, get] : kContactTexts) {
            TQOR_Team team(*engine_);
            TQOR_Team import(*engine_);
            (team.*set)(stored);
            (import.*set)(imported);
            team.MergeFrom(import);
            // The initial is the exception for teams: with "Nord" stored and "Süd" imported the
            // name becomes "Süd", but the initial stays "Nord". Even "-" does not clear it.
            EXPECT_EQ((team.*get)(), get == &TContactEntity::GetInitial ? stored : expected);
        }
        TQOR_Team team(*engine_);
        TQOR_Team import(*engine_);
        team.SetComment(stored);
        import.SetComment(imported);
        team.MergeFrom(import);
        EXPECT_EQ(team.GetComment(), expected);

        using Setter = void (TQOR_Country::*)(const QString &);
        using Getter = const QString &(TQOR_Country::*)() const;
        // Country texts have accessors of their own class, so they need a separate table instead
        // of kContactTexts.
        const std::pair<Setter, Getter> countryTexts[] = {{&TQOR_Country::SetCode0, &TQOR_Country::GetCode0},
                                                          {&TQOR_Country::SetCode1, &TQOR_Country::GetCode1},
                                                          {&TQOR_Country::SetCode2, &TQOR_Country::GetCode2},
                                                          {&TQOR_Country::SetName, &TQOR_Country::GetName}};
        for (const auto &[set, get] : countryTexts) {
            TQOR_Country country(*engine_);
            TQOR_Country importedCountry(*engine_);
            (country.*set)(stored);
            (importedCountry.*set)(imported);
            country.MergeFrom(importedCountry);
            EXPECT_EQ((country.*get)(), expected);
        }
    }

    // The team's number: 0 in the import keeps the stored one.
    TQOR_Team team(*engine_);
    TQOR_Team import(*engine_);
    team.SetNumber(5);
    import.SetSyncKey(12);
    // The two values behave differently in one merge: the import's number was not set and leaves 5
    // in place, while its sync key 12 is taken.
    team.MergeFrom(import);
    EXPECT_EQ(team.GetNumber(), 5u);
    EXPECT_EQ(team.GetSyncKey(), 12);
    import.SetNumber(8);
    // The same import is merged again, now with a number, and 8 replaces 5.
    team.MergeFrom(import);
    EXPECT_EQ(team.GetNumber(), 8u);
}

TEST_F(ClubTest, ClubsSortByInitialAndTeamsByNameIgnoringCaseKeepingEqualOnesInTableOrder)
{
    // Table order; "abc" and "ABC" are equal ignoring case and keep their
    // order; by the German collation "É" sorts with the E's and "ß" as "ss",
    // just after it.
    const TNameOrderLocale german(TNameOrderLocale::German());
    // The order here is the order of insertion and thus of the keys. "Straße" goes in before
    // "Strasse" but has to come out after it, so these two are told apart by collation and do not
    // count as equal.
    const char *const names[] = {"zeta", "ABD", "abc", "Straße", "Éclair", "Ab", "ABC", "Strasse", "Zulu"};
    const char *const sorted[] = {"Ab", "abc", "ABC", "ABD", "Éclair", "Strasse", "Straße", "zeta", "Zulu"};
    for (const char *name : names) {
        StoreClub(QString::fromUtf8(name));
        StoreTeam(QString::fromUtf8(name));
    }
    TQOR_ClubList clubs(*engine_);
    TQOR_TeamList teams(*engine_);
    // No sort is requested anywhere: Load itself has to deliver the lists in name order.
    clubs.Load();
    teams.Load();
    QStringList expected;
    for (const char *name : sorted)
        expected << QString::fromUtf8(name);
    QStringList clubOrder;
    QStringList teamOrder;
    for (int i = 0; i < clubs.Count(); ++i)
        clubOrder << clubs[i]->GetInitial();
    for (int i = 0; i < teams.Count(); ++i)
        teamOrder << teams[i]->GetName();
    EXPECT_EQ(clubOrder, expected);
    EXPECT_EQ(teamOrder, expected);

    // "abc" came before "ABC" in the table.
    const int lower = static_cast<int>(clubOrder.indexOf(QStringLiteral("abc")));
    // indexOf compares with letter case by default, so it finds "abc" and not "ABC". The neighbour
    // after it must have the larger key, which proves that equal names were not swapped.
    EXPECT_LT(clubs[lower]->GetKey(), clubs[lower + 1]->GetKey());

    // Adding with a re-sort places a new club at once.
    auto club = std::make_unique<TQOR_Club>(*engine_);
    club->SetInitial(QStringLiteral("aaa"));
    // The list takes over the club, and the returned pointer is what the test keeps for the
    // comparison. "aaa" belongs before "Ab", because the second letter decides, hence index 0.
    TQOR_Club *added = clubs.Add(std::move(club), true);
    EXPECT_EQ(clubs[0], added);
}

TEST_F(ClubTest, NameLookUpsTrimFoldOnlyTheUmlautsAndNeverMatchAnEmptyName)
{
    const char *const stored[] = {"", "Müller Racing", "Straße", "Élan", "Ödland"};
    TQOR_TeamList teams(*engine_);
    TQOR_CountryList countries(*engine_);
    for (const char *name : stored) {
        auto team = std::make_unique<TQOR_Team>(*engine_);
        team->SetName(QString::fromUtf8(name));
        // Added without asking for a re-sort, so each entry stays at its index in stored. The
        // expectations below rely on that when they use found as a list position.
        teams.Add(std::move(team));
        auto country = std::make_unique<TQOR_Country>(*engine_);
        country->SetName(QString::fromUtf8(name));
        countries.Add(std::move(country));
    }
    struct Case {
        const char *wanted;
        int found; // index into stored, -1 for none
    };
    // Folding covers A to Z and the umlauts, nothing more. "ÉLAN" finds "Élan" because the É is
    // identical and the rest folds, while "élan" misses. "STRAßE" matches with its ß kept, but
    // "STRASSE" does not, and "MUELLER" is no spelling of "MÜLLER". Blank input finds nothing
    // although an entry with an empty name sits at index 0.
    const Case cases[] = {
        {"Müller Racing", 1}, {"MÜLLER RACING", 1}, {"  müller racing ", 1}, {"MUELLER RACING", -1},
        {"STRAßE", 2},        {"straße", 2},        {"STRASSE", -1},         {"ÉLAN", 3},
        {"élan", -1},         {"ödland", 4},        {"", -1},                {"   ", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted);
        TQOR_Team team(*engine_);
        team.SetName(QString::fromUtf8(c.wanted));
        TQOR_Country country(*engine_);
        country.SetName(QString::fromUtf8(c.wanted));
        // Compares addresses, so the entry held by the list must come back, not an equal copy or
        // the entity passed in.
        EXPECT_EQ(teams.FindByName(team), c.found < 0 ? nullptr : teams[c.found]);
        EXPECT_EQ(countries.FindByName(country), c.found < 0 ? nullptr : countries[c.found]);
    }
}

TEST_F(ClubTest, ClubsAreFoundByTheirInitialWithLetterCaseCounting)
{
    TQOR_ClubList clubs(*engine_);
    // "MSC" is there twice, at 1 and 3, and the look-up must return the first. The empty initial
    // at 0 must not be found by "" or " ".
    for (const char *initial : {"", "MSC", "Ölpfad", "MSC"}) {
        auto club = std::make_unique<TQOR_Club>(*engine_);
        club->SetInitial(QString::fromUtf8(initial));
        clubs.Add(std::move(club));
    }
    struct Case {
        const char *wanted;
        int found;
    };
    const Case cases[] = {{"MSC", 1}, {" MSC  ", 1}, {"msc", -1}, {"Ölpfad", 2}, {"ölpfad", -1}, {"", -1}, {" ", -1}};
    for (const Case &c : cases) {
        TQOR_Club club(*engine_);
        club.SetInitial(QString::fromUtf8(c.wanted));
        EXPECT_EQ(clubs.FindByInitial(club), c.found < 0 ? nullptr : clubs[c.found]) << c.wanted;
    }
    // Four clubs were added, so 4 is the first index past the end and gives null.
    EXPECT_EQ(clubs.Get(4), nullptr);
    // None of these clubs was inserted, and key 0 must still find none of them.
    EXPECT_EQ(clubs.FindByKey(0), nullptr);
}

TEST_F(ClubTest, FiltersSearchTheirOwnTextsOnly)
{
    TQOR_Club club(*engine_);
    TQOR_Team team(*engine_);
    // The filler "x" occurs in none of the filters used below, so a hit can come only from the
    // texts set afterwards.
    for (const auto &[set, get] : kContactTexts) {
        (club.*set)(QStringLiteral("x"));
        (team.*set)(QStringLiteral("x"));
    }
    club.SetContact(QStringLiteral("Jörg Kontakt"));
    club.SetWeb(QStringLiteral("www.straße.example"));
    team.SetInitial(QStringLiteral("Jörg Kürzel"));
    team.SetComment(QStringLiteral("Gründung 1999"));
    TQOR_Country country(*engine_);
    country.SetName(QStringLiteral("Österreich"));
    country.SetCode1(QStringLiteral("AT"));

    // An empty filter lets everything through.
    EXPECT_TRUE(club.MatchesFilter(QString()));
    EXPECT_FALSE(club.MatchesFilter(QStringLiteral("jörg"))); // the contact person is not searched
    EXPECT_FALSE(club.MatchesFilter(QStringLiteral("STRASSE")));
    EXPECT_TRUE(club.MatchesFilter(QStringLiteral("STRAßE")));
    EXPECT_FALSE(team.MatchesFilter(QStringLiteral("kürzel"))); // the initial is not searched
    EXPECT_TRUE(team.MatchesFilter(QStringLiteral("GRÜNDUNG")));
    EXPECT_TRUE(country.MatchesFilter(QStringLiteral("öster")));
    // "at" does not occur in "Österreich", so this hit has to come from the code "AT". The line
    // before it shows that part of a name is enough and that Ö folds.
    EXPECT_TRUE(country.MatchesFilter(QStringLiteral("at")));
    EXPECT_FALSE(country.MatchesFilter(QStringLiteral("de")));
}

TEST_F(ClubTest, CountryTextsAreShownByCodeAndResolvedFromCodesOrNames)
{
    StoreCountry(QStringLiteral("D"), QStringLiteral("DE"), QStringLiteral("DEU"), QStringLiteral("Deutschland"));
    StoreCountry(QStringLiteral("A"), QStringLiteral("AT"), QStringLiteral("AUT"), QStringLiteral("Österreich"));
    StoreCountry(QString(), QStringLiteral("LU"), QString(), QStringLiteral("Luxemburg"));
    // Has codes but no name. It is the trap for empty texts, which must not match it, and it makes
    // "xx" resolve to an empty name below.
    StoreCountry(QStringLiteral("X"), QStringLiteral("XX"), QStringLiteral("XXX"), QString());
    TQOR_CountryList countries(*engine_);
    countries.Load();

    struct DisplayCase {
        const char *text;
        // 1 asks for the two-letter code, 2 for the three-letter one; 0 and 3 both show the name.
        uint8_t display;
        const char *shown;
    };
    // The text is looked up as a name, trimmed and with letter case ignored, so " ÖSTERREICH "
    // with display 1 gives "AT". A text without a matching country, such as "Frankreich", comes
    // back as it was.
    const DisplayCase displays[] = {
        {"Deutschland", 1, "DE"}, {"deutschland", 2, "DEU"}, {" ÖSTERREICH ", 1, "AT"},
        {"Deutschland", 3, "Deutschland"}, {"Deutschland", 0, "Deutschland"}, {"Frankreich", 1, "Frankreich"},
        {"Luxemburg", 2, "Luxemburg"}, // no three-letter code: the name stays
        {"", 1, ""},                   // no country: the nameless one is no match
    };
    for (const DisplayCase &c : displays)
        EXPECT_EQ(countries.GetCountryDisplayName(QString::fromUtf8(c.text), c.display), QString::fromUtf8(c.shown))
            << c.text << " display " << int(c.display);

    struct ResolveCase {
        const char *text;
        const char *name;
    };
    // A code must match as a whole, in whatever letter case: "d", "de" and "DEU" all lead to
    // "Deutschland", but "DEUT" goes past the code, is no name either and is returned unchanged,
    // like the unknown "ch".
    const ResolveCase resolves[] = {
        {"de", "Deutschland"},        {"DEU", "Deutschland"}, {"d", "Deutschland"}, {"at", "Österreich"},
        {"österreich", "Österreich"}, {"lu", "Luxemburg"},    {"ch", "ch"},         {"DEUT", "DEUT"},
        {"", ""},                     {"xx", ""},
    };
    for (const ResolveCase &c : resolves)
        EXPECT_EQ(countries.ResolveCountryName(QString::fromUtf8(c.text)), QString::fromUtf8(c.name)) << c.text;
}

TEST_F(ClubTest, CountryGroupsSortByNameAndTheirRegistrationsByPersonLeavingGapsInPlace)
{
    // Owns the registrations, while the groups get plain pointers. Growing the vector moves the
    // unique_ptrs but not the objects, so the pointers handed out and used as keys in names stay
    // valid.
    std::vector<std::unique_ptr<TQOR_UserAdds>> registrations;
    std::map<const TQOR_UserAdds *, QString> names;
    const auto registration = [&](const char *name) {
        registrations.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        names[registrations.back().get()] = QString::fromUtf8(name);
        return registrations.back().get();
    };
    // Takes a reference and throws for an item not in names, so a sort may call it only for
    // registrations that exist, never for a gap.
    const auto displayName = [&names](const TQOR_UserAdds &item) { return names.at(&item); };

    TCountryList groups;
    for (const char *name : {"Österreich", "deutschland", "Belgien"})
        groups.AddCountry(QString::fromUtf8(name));
    EXPECT_EQ(groups.CountIncluded(), 3);
    // Excludes "Österreich" while it is at index 0. After sorting, the flag is expected at index
    // 2, so it has to travel with its group.
    groups.GetItem(0)->SetInclude(false);
    EXPECT_EQ(groups.CountIncluded(), 2);
    EXPECT_EQ(groups.GetItem(3), nullptr);
    EXPECT_EQ(groups.FindCountry(QStringLiteral("DEUTSCHLAND")), groups.GetItem(1));

    TCountry &germany = *groups.GetItem(1);
    TQOR_UserAdds *zander = registration("Zander");
    TQOR_UserAdds *becker = registration("becker");
    TQOR_UserAdds *arndt = registration("Arndt");
    TQOR_UserAdds *adler = registration("Adler");
    // The cast gives all entries of the braced list one type; with a bare nullptr the element type
    // could not be deduced. The null becomes a slot of its own between becker and arndt.
    for (TQOR_UserAdds *item : {zander, becker, static_cast<TQOR_UserAdds *>(nullptr), arndt, adler})
        germany.Add(item);
    TCountry &belgium = *groups.GetItem(2);
    TQOR_UserAdds *peeters = registration("Peeters");
    TQOR_UserAdds *janssens = registration("Janssens");
    belgium.Add(peeters);
    belgium.Add(janssens);

    groups.Sort(displayName);
    EXPECT_EQ(groups.GetItem(0)->GetName(), QStringLiteral("Belgien"));
    EXPECT_EQ(groups.GetItem(1)->GetName(), QStringLiteral("deutschland"));
    EXPECT_EQ(groups.GetItem(2)->GetName(), QStringLiteral("Österreich"));
    EXPECT_FALSE(groups.GetItem(2)->GetInclude());

    // belgium was taken at index 2 and its group is now at 0. The reference still has to reach the
    // same group, so sorting must reorder the groups without moving their contents between
    // objects.
    EXPECT_EQ(belgium.GetItem(0), janssens);
    EXPECT_EQ(belgium.GetItem(1), peeters);
    // The missing registration is never swapped: each side sorts alone.
    const std::vector<TQOR_UserAdds *> germanOrder{becker, zander, nullptr, adler, arndt};
    for (int i = 0; i < germany.GetCount(); ++i)
        EXPECT_EQ(germany.GetItem(i), germanOrder[static_cast<size_t>(i)]) << i;
    // Null past the end looks the same as the gap at index 2, so a loop over a group has to stop
    // at GetCount and not at the first null.
    EXPECT_EQ(germany.GetItem(5), nullptr);

    // germany and belgium refer to groups held by this list and must not be used from here on; the
    // registrations live on in their vector.
    groups.Clear();
    EXPECT_EQ(groups.GetCount(), 0);
}

} // namespace
