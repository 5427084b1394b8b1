/*
 * Checks how an imported registration or person is merged into the stored copy, and which texts a
 * registration yields: licence data, age group, filter match and audit lines. The two large merge
 * tests run from tables whose rows hold small steps that prepare both objects, the expected result
 * of MergeFrom and a check on the stored object. The loop under a table puts the row's settings in
 * force, builds fresh objects on the shared engine, runs the steps, merges and then checks. The
 * later tests share one licensed person, which they attach to registrations through a plain
 * pointer.
 */
#include "model/UserAdds.h"

#include "model/PersonSettings.h"
#include "model/User.h"

#include "EngineFixture.h"
#include "MapTexts.h"
#include "PersonFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using TRegistrationStep = std::function<void(TQOR_UserAdds &)>;
using TPersonStep = std::function<void(TQOR_User &)>;

// One merge rule at work: what the stored and the imported copy hold, the
// settings, and what the stored copy holds afterwards.
struct TRegistrationCase {
    const char *name;
    TRegistrationStep stored;
    TRegistrationStep imported;
    std::function<void(const TQOR_UserAdds &)> check;
    // Expected return value of MergeFrom. It isn't the same as "the value differs": for some
    // fields an equal imported value counts too, as in the pilot number row, where 12 over 12
    // gives true.
    bool changed;
    // Last and with a default, so that a row can leave it out. The rows without it run with the
    // switches as TQOR_PersonSettings sets them by itself.
    TQOR_PersonSettings settings = {};
};

const TRegistrationStep kNothing = [](TQOR_UserAdds &) {};

// An imported registration that brings nothing: its defaults that count as
// values (active frequency 5, skill 200) zeroed.
void Blank(TQOR_UserAdds &imported)
{
    imported.SetActiveFrequency(0);
    imported.SetSkill(0);
}

// Adds nothing to the base fixture; it names the suite, and its tests reach engine_ through the
// base.
class RegistrationMergeTest : public TEngineFixture {};

TEST_F(RegistrationMergeTest, EachFieldFollowsItsRule)
{
    // Each of these objects turns one switch off and leaves the others alone. With the switch off,
    // a stored mechanic 4 stays although 5 is imported, and a missing team is still filled with 6.
    TQOR_PersonSettings mechanicsKept;
    mechanicsKept.syncPilotMech = false;
    TQOR_PersonSettings teamsKept;
    teamsKept.syncPilotTeam = false;
    // A dash is an explicit "clear this", unlike an empty value, which brings nothing. Text fields
    // such as the licence code carry the dash in the field itself; numbers, ids and flags can't
    // hold one, so their rows put it in the matching ImportText member.
    const TRegistrationCase cases[] = {
        {"nothing imported changes nothing", kNothing, kNothing, [](const TQOR_UserAdds &) {}, false},
        {"a body that differs", [](TQOR_UserAdds &s) { s.SetBody(QStringLiteral("Blitz")); },
         [](TQOR_UserAdds &i) { i.SetBody(QStringLiteral("blitz")); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetBody(), QStringLiteral("blitz")); }, true},
        {"the same comment", [](TQOR_UserAdds &s) { s.SetComment(QStringLiteral("ok")); },
         [](TQOR_UserAdds &i) { i.SetComment(QStringLiteral("ok")); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetComment(), QStringLiteral("ok")); }, false},
        {"a dash clears a licence code", [](TQOR_UserAdds &s) { s.SetLicCode(QStringLiteral("L1")); },
         [](TQOR_UserAdds &i) { i.SetLicCode(QStringLiteral("-")); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetLicCode(), QString()); }, true},
        {"skill dash gives 200", [](TQOR_UserAdds &s) { s.SetSkill(350); },
         [](TQOR_UserAdds &i) { i.SkillImportText = QStringLiteral("-"); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetSkill(), 200u); }, true},
        {"an equal pilot number still counts", [](TQOR_UserAdds &s) { s.SetPilotNr(12); },
         [](TQOR_UserAdds &i) { i.SetPilotNr(12); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetPilotNr(), 12u); }, true},
        {"pilot number dash gives 0", [](TQOR_UserAdds &s) { s.SetPilotNr(12); },
         [](TQOR_UserAdds &i) { i.PilotNrImportText = QStringLiteral("-"); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetPilotNr(), 0u); }, true},
        {"frequency 3 dash gives 0",
         [](TQOR_UserAdds &s) {
             // Two frequencies are stored so that the row can show that the dash reaches just one.
             // SetFrequency counts from 1 while FrequencyImportTexts is indexed from 0, so index 2
             // belongs to frequency 3.
             s.SetFrequency(2, 27145);
             s.SetFrequency(3, 40685);
         },
         [](TQOR_UserAdds &i) { i.FrequencyImportTexts[2] = QStringLiteral("-"); },
         [](const TQOR_UserAdds &s) {
             // The neighbour must survive: an index that is off by one would zero 27145 here and
             // leave 40685 below.
             EXPECT_EQ(s.GetFrequency(2), 27145u);
             EXPECT_EQ(s.GetFrequency(3), 0u);
         },
         true},
        {"an age group is taken", kNothing, [](TQOR_UserAdds &i) { i.SetAgeGroup(2); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetAgeGroup(), 2); }, true},
        {"the mechanic replaces another", [](TQOR_UserAdds &s) { s.SetMechId(4); },
         [](TQOR_UserAdds &i) { i.SetMechId(5); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetMechId(), 5u); }, true},
        {"with the switch off the mechanic stays", [](TQOR_UserAdds &s) { s.SetMechId(4); },
         [](TQOR_UserAdds &i) { i.SetMechId(5); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetMechId(), 4u); }, false, mechanicsKept},
        {"with the switch off a missing team is filled", kNothing, [](TQOR_UserAdds &i) { i.SetTeamId(6); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetTeamId(), 6u); }, true, teamsKept},
        {"a team dash clears whatever the switch", [](TQOR_UserAdds &s) { s.SetTeamId(6); },
         [](TQOR_UserAdds &i) { i.TeamImportText = QStringLiteral("-"); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetTeamId(), 0u); }, true, teamsKept},
        {"a flag needs its import text", [](TQOR_UserAdds &s) { s.SetRegistered(false); },
         [](TQOR_UserAdds &i) { i.SetRegistered(true); },
         [](const TQOR_UserAdds &s) { EXPECT_FALSE(s.GetRegistered()); }, false},
        {"a flag with its text is taken", kNothing,
         [](TQOR_UserAdds &i) {
             // A bool can't say "not given", so the import text does. The row before shows true
             // without a text being ignored; here true together with a text is taken.
             i.SetSynthesizer(true);
             i.SynthesizerImportText = QStringLiteral("Ja");
         },
         [](const TQOR_UserAdds &s) { EXPECT_TRUE(s.GetSynthesizer()); }, true},
        {"a flag dash gives false", [](TQOR_UserAdds &s) { s.SetOpenComplain(true); },
         [](TQOR_UserAdds &i) {
             // The imported value is true on purpose: the dash must win over it, so the stored
             // true becomes false.
             i.SetOpenComplain(true);
             i.OpenComplainImportText = QStringLiteral("-");
         },
         [](const TQOR_UserAdds &s) { EXPECT_FALSE(s.GetOpenComplain()); }, true},
        {"a transponder that differs comes with its car number",
         [](TQOR_UserAdds &s) {
             // The slot is 2 for the setters but index 1 for GetTransponderText, which joins
             // transponder and car number with a slash. Stored "111/1" thus becomes "222/4": both
             // parts move together.
             s.SetTransponder2(QStringLiteral("111"));
             s.SetCarId(2, 1);
         },
         [](TQOR_UserAdds &i) {
             i.SetTransponder2(QStringLiteral("222"));
             i.SetCarId(2, 4);
         },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetTransponderText(1), QStringLiteral("222/4")); }, true},
        {"an equal transponder keeps the stored car number",
         [](TQOR_UserAdds &s) {
             // The temporary transponder is read back at index 4. Since "333" is equal on both
             // sides, the imported car number 4 is ignored, the text stays "333/1" and no change
             // is reported.
             s.SetTempTransponder(QStringLiteral("333"));
             s.SetTempCarId(1);
         },
         [](TQOR_UserAdds &i) {
             i.SetTempTransponder(QStringLiteral("333"));
             i.SetTempCarId(4);
         },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetTransponderText(4), QStringLiteral("333/1")); }, false},
        {"a transponder dash empties the slot",
         [](TQOR_UserAdds &s) {
             // The dash has to take the car number along: "444" with car 3 ends as an empty text
             // with car 0, so no car number is left without its transponder.
             s.SetTransponder4(QStringLiteral("444"));
             s.SetCarId(4, 3);
         },
         [](TQOR_UserAdds &i) { i.SetTransponder4(QStringLiteral("-")); },
         [](const TQOR_UserAdds &s) {
             EXPECT_EQ(s.GetTransponder4(), QString());
             EXPECT_EQ(s.GetCarId(4), 0);
         },
         true},
        {"the person is taken, equal or not", [](TQOR_UserAdds &s) { s.SetUserId(8); },
         [](TQOR_UserAdds &i) { i.SetUserId(8); },
         [](const TQOR_UserAdds &s) { EXPECT_EQ(s.GetUserId(), 8u); }, true},
    };
    for (const TRegistrationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // MergeFrom is given no settings, so the row's switches reach it through this scope, which
        // therefore has to be in place before the merge.
        TPersonSettingsScope scope(c.settings);
        TQOR_UserAdds stored(*engine_);
        TQOR_UserAdds imported(*engine_);
        // Must come before the row's own step, or it would wipe an active frequency or skill that
        // the step sets.
        Blank(imported);
        c.stored(stored);
        c.imported(imported);
        // EXPECT rather than ASSERT lets the check below run even if the return value is wrong, so
        // a failing row shows both results.
        EXPECT_EQ(stored.MergeFrom(imported, true), c.changed);
        c.check(stored);
    }
}

TEST_F(RegistrationMergeTest, TheSyncKeyAndSectionComeOnlyWhenAsked)
{
    // The first two members are input, the last two what the stored registration must hold
    // afterwards.
    struct TCase {
        bool takeSyncKey;
        uint32_t importedSection;
        int32_t syncKey;
        uint32_t section;
    };
    // Stored starts with sync key 5 and section 3, the import has key 77. When asked, key and
    // section are taken (77, 9), but an imported section 0 leaves the 3. When not asked, the
    // section stays 3, yet the sync key doesn't stay 5: it becomes 0.
    const TCase cases[] = {{true, 9, 77, 9}, {true, 0, 77, 3}, {false, 9, 0, 3}};
    for (const TCase &c : cases) {
        TQOR_UserAdds stored(*engine_);
        stored.SetSyncKey(5);
        stored.SetSectionId(3);
        TQOR_UserAdds imported(*engine_);
        imported.SetSyncKey(77);
        imported.SetSectionId(c.importedSection);
        // The result is ignored, which is why the imported defaults needn't be zeroed with Blank
        // here.
        stored.MergeFrom(imported, c.takeSyncKey);
        EXPECT_EQ(stored.GetSyncKey(), c.syncKey);
        EXPECT_EQ(stored.GetSectionId(), c.section);
    }
}

// The person's counterpart of TRegistrationCase, read the same way. TQOR_User::MergeFrom has no
// flag for the sync key, so its loop checks the keys in every row.
struct TPersonCase {
    const char *name;
    TPersonStep stored;
    TPersonStep imported;
    std::function<void(const TQOR_User &)> check;
    bool changed;
    TQOR_PersonSettings settings = {};
};

class PersonMergeTest : public TEngineFixture {};

TEST_F(PersonMergeTest, EachFieldFollowsItsRule)
{
    // Same fill-only rule as for the teams: with the switch off, a stored club 3 stays against 4,
    // while a missing one becomes 4. For the country, an empty text is what counts as missing.
    TQOR_PersonSettings clubsKept;
    clubsKept.syncUserClub = false;
    TQOR_PersonSettings countriesKept;
    countriesKept.syncUserCountry = false;
    // Some steps below capture this by reference; it lives in the same scope as the table, so it
    // is still there when the loop runs them.
    const QDateTime day(QDate(1990, 5, 17), QTime(0, 0));
    const TPersonStep none = [](TQOR_User &) {};
    // Two comparisons are at work. The last name is compared exactly, so "müller" gives way to
    // "Müller". Street and exhibitor are compared without regard to case, and when they match, the
    // stored spelling stays: "amt" isn't replaced by "AMT".
    const TPersonCase cases[] = {
        {"nothing imported changes nothing", none, none, [](const TQOR_User &) {}, false},
        {"a last name differing in case only", [](TQOR_User &s) { s.SetLastName(QStringLiteral("müller")); },
         [](TQOR_User &i) { i.SetLastName(QStringLiteral("Müller")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetLastName(), QStringLiteral("Müller")); }, true},
        {"a street differing in case only", [](TQOR_User &s) { s.SetStreet(QStringLiteral("hauptstraße 1")); },
         [](TQOR_User &i) { i.SetStreet(QStringLiteral("HAUPTSTRAßE 1")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetStreet(), QStringLiteral("hauptstraße 1")); }, false},
        {"ß upper-cased is SS: the same street", [](TQOR_User &s) { s.SetStreet(QStringLiteral("Straße")); },
         [](TQOR_User &i) { i.SetStreet(QStringLiteral("STRASSE")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetStreet(), QStringLiteral("Straße")); }, false},
        {"but not the same last name", [](TQOR_User &s) { s.SetLastName(QStringLiteral("Strauß")); },
         [](TQOR_User &i) { i.SetLastName(QStringLiteral("Strauss")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetLastName(), QStringLiteral("Strauss")); }, true},
        {"a dash clears the e-mail", [](TQOR_User &s) { s.SetEmail(QStringLiteral("a@b")); },
         [](TQOR_User &i) { i.SetEmail(QStringLiteral("-")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetEmail(), QString()); }, true},
        {"an equal birthday still counts", [&](TQOR_User &s) { s.SetBirthday(day); },
         [&](TQOR_User &i) { i.SetBirthday(day); },
         [&](const TQOR_User &s) { EXPECT_EQ(s.GetBirthday(), day); }, true},
        {"a birthday dash clears", [&](TQOR_User &s) { s.SetBirthday(day); },
         [](TQOR_User &i) { i.BirthdayImportText = QStringLiteral("-"); },
         [](const TQOR_User &s) { EXPECT_FALSE(s.GetBirthday().isValid()); }, true},
        {"club switch off keeps a stored club", [](TQOR_User &s) { s.SetClubId(3); },
         [](TQOR_User &i) { i.SetClubId(4); }, [](const TQOR_User &s) { EXPECT_EQ(s.GetClubId(), 3u); }, false,
         clubsKept},
        {"club switch off fills a missing club", none, [](TQOR_User &i) { i.SetClubId(4); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetClubId(), 4u); }, true, clubsKept},
        {"club dash clears whatever the switch", [](TQOR_User &s) { s.SetClubId(3); },
         [](TQOR_User &i) { i.ClubImportText = QStringLiteral("-"); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetClubId(), 0u); }, true, clubsKept},
        {"club switch on replaces", [](TQOR_User &s) { s.SetClubId(3); }, [](TQOR_User &i) { i.SetClubId(4); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetClubId(), 4u); }, true},
        {"block dash gives 0", [](TQOR_User &s) { s.SetBlockNr(2); },
         [](TQOR_User &i) { i.BlockImportText = QStringLiteral("-"); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetBlockNr(), 0u); }, true},
        {"country switch off keeps a stored country", [](TQOR_User &s) { s.SetCountry(QStringLiteral("Österreich")); },
         [](TQOR_User &i) { i.SetCountry(QStringLiteral("Schweiz")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetCountry(), QStringLiteral("Österreich")); }, false,
         countriesKept},
        {"country switch off fills a missing country", none,
         [](TQOR_User &i) { i.SetCountry(QStringLiteral("Schweiz")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetCountry(), QStringLiteral("Schweiz")); }, true, countriesKept},
        {"exhibitor differing in case only", [](TQOR_User &s) { s.SetExhibitor(QStringLiteral("amt")); },
         [](TQOR_User &i) { i.SetExhibitor(QStringLiteral("AMT")); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetExhibitor(), QStringLiteral("amt")); }, false},
        {"a validity that differs", none, [](TQOR_User &i) { i.SetValidity(30); },
         [](const TQOR_User &s) { EXPECT_EQ(s.GetValidity(), 30u); }, true},
        {"the licence flag needs its import text", none, [](TQOR_User &i) { i.SetIsLicenced(true); },
         [](const TQOR_User &s) { EXPECT_FALSE(s.GetIsLicenced()); }, false},
        {"the licence flag with its text", none,
         [](TQOR_User &i) {
             // Flag and text are both needed; the row before sets the flag alone and expects it to
             // stay false.
             i.SetIsLicenced(true);
             i.IsLicencedImportText = QStringLiteral("Ja");
         },
         [](const TQOR_User &s) { EXPECT_TRUE(s.GetIsLicenced()); }, true},
    };
    for (const TPersonCase &c : cases) {
        SCOPED_TRACE(c.name);
        TPersonSettingsScope scope(c.settings);
        TQOR_User stored(*engine_);
        TQOR_User imported(*engine_);
        c.stored(stored);
        c.imported(imported);
        // Set after the row's step and in every row, including those that expect false. That is
        // how the loop shows that these two keys get across without being reported as a change.
        imported.SetSyncKey(31);
        imported.SetZovovId(41);
        EXPECT_EQ(stored.MergeFrom(imported), c.changed);
        c.check(stored);
        // Taken always, never counted as a change.
        EXPECT_EQ(stored.GetSyncKey(), 31);
        EXPECT_EQ(stored.GetZovovId(), 41u);
    }
}

// Holds one person whose licence values start with "P-", so that a test can tell them from a
// registration's "R-" values.
class RegistrationTextsTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the person below is built on *engine_.
        TEngineFixture::SetUp();
        person_ = std::make_unique<TQOR_User>(*engine_);
        person_->SetLastName(QStringLiteral("Weiß"));
        person_->SetFirstName(QStringLiteral("Ärne"));
        // The opposite of what the licence test gives its registrations, so IsLicenced() also
        // reveals whose licence was used.
        person_->SetIsLicenced(true);
        person_->SetLicCode(QStringLiteral("P-CODE"));
        person_->SetLicAddOn(QStringLiteral("P-ADD"));
        person_->SetLicCountryCode(QStringLiteral("P-CC"));
        person_->SetLicLicenser(QStringLiteral("P-LIC"));
    }

    TPersonRaceServices services_;
    // Owned here; registrations get the raw pointer. They are locals of the test bodies and so are
    // gone before the fixture releases the person.
    std::unique_ptr<TQOR_User> person_;
};

TEST_F(RegistrationTextsTest, TheLicenceModeChoosesWhoseLicenceCounts)
{
    // The last argument says whether the section requires a licence, which decides mode 3. Section
    // 9 is deliberately not added and serves as the unknown one.
    services_.AddSection(*engine_, 1, true);
    services_.AddSection(*engine_, 2, false);
    TRaceServicesScope scope(services_);
    struct TCase {
        const char *name;
        int mode;
        uint32_t section;
        bool withPerson;
        QString code;   // "P" the person's, "R" the registration's, "" none
    };
    // Modes 1 and 2 ignore the section: mode 1 gives the person's licence although section 1
    // requires one, and mode 2 the registration's although section 2 doesn't. Mode 3 depends on
    // it: section 1 gives "R-CODE", section 2 "P-CODE".
    const TCase cases[] = {
        {"mode 1: the person's", 1, 1, true, QStringLiteral("P")},
        {"mode 2: the registration's", 2, 2, true, QStringLiteral("R")},
        {"mode 3, licence required: the registration's", 3, 1, true, QStringLiteral("R")},
        {"mode 3, no licence required: the person's", 3, 2, true, QStringLiteral("P")},
        {"mode 3, unknown section", 3, 9, true, QString()},
        {"another mode", 0, 1, true, QString()},
        {"the person's without a person", 1, 1, false, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the object the scope was opened on, so one scope serves all rows.
        services_.licenceMode = c.mode;
        TQOR_UserAdds registration(*engine_);
        registration.SetSectionId(c.section);
        registration.SetIsLicenced(false);
        registration.SetLicCode(QStringLiteral("R-CODE"));
        registration.SetLicAddOn(QStringLiteral("R-ADD"));
        registration.SetLicCountryCode(QStringLiteral("R-CC"));
        registration.SetLicLicenser(QStringLiteral("R-LIC"));
        registration.SetUser(c.withPerson ? person_.get() : nullptr);
        // Builds "P-CODE" from "P" and "CODE". Without a licence the whole text must be empty, not
        // "-CODE".
        const auto expected = [&](const char *field) {
            return c.code.isEmpty() ? QString() : c.code + u'-' + QString::fromLatin1(field);
        };
        EXPECT_EQ(registration.GetLicenceCode(), expected("CODE"));
        EXPECT_EQ(registration.GetLicenceAddOn(), expected("ADD"));
        EXPECT_EQ(registration.GetLicenceCountryCode(), expected("CC"));
        EXPECT_EQ(registration.GetLicenser(), expected("LIC"));
        // True just for the person's licence: the registration's flag is false, and a row without
        // any licence expects false as well.
        EXPECT_EQ(registration.IsLicenced(), c.code == QStringLiteral("P"));
    }
}

TEST_F(RegistrationTextsTest, AgeGroupsHaveTheirTexts)
{
    // The text numbers don't follow the group numbers: group 1 takes 12516, group 2 takes 12515
    // and group 3 takes 12517. Groups 0 and 4, on either side of the range, give an empty text.
    const TMapTexts texts({{12515, QStringLiteral("Jugend")}, {12516, QStringLiteral("Junior")},
                           {12517, QStringLiteral("Senior")}});
    const std::pair<uint8_t, QString> cases[] = {{0, QString()},
                                                 {1, QStringLiteral("Junior")},
                                                 {2, QStringLiteral("Jugend")},
                                                 {3, QStringLiteral("Senior")},
                                                 {4, QString()}};
    for (const auto &[group, text] : cases) {
        TQOR_UserAdds registration(*engine_);
        registration.SetAgeGroup(group);
        // The cast makes a failure print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(registration.GetAgeGroupText(texts), text) << int(group);
    }
}

TEST_F(RegistrationTextsTest, TheFilterLooksAtThePersonsNames)
{
    TQOR_UserAdds registration(*engine_);
    // An empty filter matches even without a person, whereas any text needs a name to be found in.
    EXPECT_TRUE(registration.MatchesFilter(QString()));
    EXPECT_FALSE(registration.MatchesFilter(QStringLiteral("w"))); // no person
    registration.SetUser(person_.get());
    // ß upper-cased is SS.
    for (const QString &filter : {QStringLiteral("WEIß"), QStringLiteral("weiss"), QStringLiteral("ärn"),
                                  QStringLiteral("EI")})
        EXPECT_TRUE(registration.MatchesFilter(filter)) << filter.toStdString();
    // Case is ignored but umlauts are not reduced: "arne" doesn't find "Ärne", although "ärn"
    // does. Part of a name is enough, as "EI" shows above.
    for (const QString &filter : {QStringLiteral("arne"), QStringLiteral("Jörg")})
        EXPECT_FALSE(registration.MatchesFilter(filter)) << filter.toStdString();
}

TEST_F(RegistrationTextsTest, AuditLinesNameThePersonWhenThereIsOne)
{
    TQOR_UserAdds registration(*engine_);
    registration.SetUserId(4);
    registration.SetSectionId(6);
    // Inserted before the person is attached, so the first audit line can only give the user key.
    // The key is kept for the expected texts because it is assigned by the insert.
    const uint32_t key = registration.Insert();
    registration.SetUser(person_.get());
    registration.Update();
    registration.Delete();
    const QString k = QString::number(key);
    // Compares the whole list, so an additional line or another order fails too. The user key
    // stays 4 after SetUser; the person adds the name, last name first.
    EXPECT_EQ(AuditLines(),
              (QStringList{QStringLiteral("Inserted Pilot [Key: %1] [User Key: 4] [Section Key: 6]").arg(k),
                           QStringLiteral("Updated Pilot [Key: %1] [User: \"Weiß Ärne\" / Key: 4] [Section Key: 6]")
                               .arg(k),
                           QStringLiteral("Deleted Pilot [Key: %1] [User: \"Weiß Ärne\" / Key: 4] [Section Key: 6]")
                               .arg(k)}));
}

} // namespace
