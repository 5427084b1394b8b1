/*
 * Exercises a race section from its stored row to its managers: loading and merging, the check of
 * its rule, display names, the data it keeps per event, and the groups, heats and classifications
 * of its phases. A test sets sections, rules and registrations up in memory or in the test
 * database, calls the section and compares return values, stored columns, audit lines or posted
 * messages. The fixtures stack: the base supplies engine_, SectionTest installs fake race services
 * on top, and the two derived fixtures add a section with a rule. Sections reach held sections,
 * the organiser, texts and message posts through those services, so a test changes the services to
 * change the surroundings. Ownership stays with fixture members, locals and lists, while the raw
 * pointers passed around only refer to them.
 */
#include "model/Section.h"

#include "common/Routines.h"
#include "database/BaseObject.h"
#include "model/Frequency.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/Parameter.h"
#include "model/PointsScheme.h"
#include "model/Record.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/phases/SectionManagers.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "PersonFakes.h"
#include "FreedProbe.h"
#include "NameOrderLocale.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// The race engine with the sections of a loaded event and the organiser of
// its current event; without a language unless one is given.
class TSectionServices : public TFakeRaceServices {
public:
    // Null stands for "no language loaded": the rule check then uses its built-in English texts,
    // which the expected messages below spell out. One test switches the flag on to see the text
    // come from the map instead.
    const ITextSource *GuiTexts() const override { return language ? &texts : nullptr; }
    TQOR_Section *FindSection(uint32_t key) const override
    {
        // A key that is not in the map gives null, as for a parent that is not loaded. The display
        // name and pilot code tests use 99 as such a key.
        const auto found = sections.find(key);
        return found != sections.end() ? found->second : nullptr;
    }
    TQOR_Host *GetCurrentEventHost() const override { return host; }

    bool language = false;
    // Plain pointers; the sections belong to held_ of the fixture.
    std::map<uint32_t, TQOR_Section *> sections;
    // Null until a test sets it, which is how the loading test gets an event without organiser.
    TQOR_Host *host = nullptr;
};

// Base of the section tests. It owns the persons and the held sections, so tests can work with
// plain pointers and references to them until the end of the test.
class SectionTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the derived fixtures build their rules and sections on
        // engine_ right after this SetUp returns.
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
    }
    // Ends the scope while services_ and the other members still exist; they are destroyed only
    // after TearDown.
    void TearDown() override { scope_.reset(); }

    // Builds a section in memory only. With key 0 it counts as not stored; a test that needs a row
    // calls Insert and takes the key from there, and one that only needs lookups passes a key of
    // its choice.
    std::unique_ptr<TQOR_Section> NewSection(const QString &name, const QString &code, uint32_t key = 0)
    {
        auto section = std::make_unique<TQOR_Section>(*engine_);
        section->SetName(name);
        section->SetCode(code);
        section->SetKey(key);
        return section;
    }
    // A section the race engine holds for the loaded event.
    TQOR_Section *Held(const QString &name, const QString &code, uint32_t key)
    {
        // Growing the vector moves the unique_ptrs, not the sections, so pointers handed out by
        // earlier calls stay valid.
        held_.push_back(NewSection(name, code, key));
        // A second call with the same key replaces the entry in the map, while the earlier section
        // stays alive in held_.
        services_.sections[key] = held_.back().get();
        return held_.back().get();
    }

    // A registration of the person for the section, stored.
    TQOR_UserAdds *Registration(TQOR_User &person, uint32_t sectionKey)
    {
        return StoreRegistration(*engine_, person, sectionKey);
    }
    // Makes a new person in memory on each call, even for a key used before. The participant test
    // relies on this when it asks for Person(0) twice and needs two separate persons.
    TQOR_User &Person(uint32_t key)
    {
        persons_.push_back(std::make_unique<TQOR_User>(*engine_));
        persons_.back()->SetKey(key);
        return *persons_.back();
    }

    // Declared before scope_, so it is destroyed after it and the scope cannot outlive the
    // services it was given.
    TSectionServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::vector<std::unique_ptr<TQOR_Section>> held_;
};

// ---- Stored sections ---------------------------------------------------------------------

TEST_F(SectionTest, ANewSectionHasTheDefaultsOfAClassWithoutRuleOrTrack)
{
    TQOR_Section section(*engine_);
    EXPECT_EQ(section.GetJuniorAge(), 14);
    EXPECT_EQ(section.GetYouthAge(), 18);
    EXPECT_EQ(section.GetSeniorAge(), 40);
    // Each of the four race types has its own voice profile, so each is checked for the default of
    // 1.
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy, TGroupType::gtFinal})
        EXPECT_EQ(section.GetVoiceProfile(raceType), 1u);
    // gtAll is the state before any race type is selected; the section then has no current group
    // either.
    EXPECT_EQ(section.GetCurrentRaceType(), TGroupType::gtAll);
    EXPECT_EQ(section.GetRule(), nullptr);
    EXPECT_EQ(section.GetTrackName(), QString());
    EXPECT_EQ(section.GetCurrentGroup(), nullptr);
}

// Three sections are stored and two are expected back: the virtual one is left out by LoadAll. The
// rule is not loaded with the section but looked up in the given list by the stored rule key.
TEST_F(SectionTest, StoredSectionsLoadWithTheirRuleAndTheSortColumnStaysTen)
{
    TTiedRule tied(*engine_);
    tied.rule->SetRuleName("Touring");
    TQOR_RuleList rules(*engine_);
    // The key has to be read before the move below, which leaves tied.rule empty.
    const uint32_t ruleKey = tied.rule->GetKey();
    rules.Add(std::move(tied.rule));

    auto section = NewSection(QString::fromUtf8("Tourenwagen Größe 1:10"), "TW10");
    section->SetRule(rules.FindByKey(ruleKey));
    section->SetLicRequired(true);
    section->SetVoiceProfile(TGroupType::gtFinal, 4);
    section->SetJuniorAge(12);
    const uint32_t key = section->Insert();
    ASSERT_NE(key, 0u);
    auto lost = NewSection("Lost rule", "LR");
    // No rule in the list has this key. Loading must then leave the rule null but keep the id
    // 9999, so that the reference is not lost when the section is stored again.
    lost->SetRuleId(9999);
    lost->Insert();
    auto hidden = NewSection("Top", "TOP");
    hidden->SetVirtual(true);
    hidden->Insert();

    TQOR_SectionList list(*engine_);
    list.LoadAll(rules);
    ASSERT_EQ(list.Count(), 2);
    const TQOR_Section *loaded = list.FindByKey(key);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), QString::fromUtf8("Tourenwagen Größe 1:10"));
    EXPECT_EQ(loaded->GetRule(), rules.FindByKey(ruleKey));
    EXPECT_TRUE(loaded->GetLicRequired());
    EXPECT_EQ(loaded->GetVoiceProfile(TGroupType::gtFinal), 4u);
    EXPECT_EQ(loaded->GetJuniorAge(), 12);
    EXPECT_EQ(loaded->GetList(), &list);
    EXPECT_EQ(list.FindByCode("LR")->GetRule(), nullptr);
    EXPECT_EQ(list.FindByCode("LR")->GetRuleId(), 9999u);
    // The column of the section row holds 10 although no test step sets it; the sort order that
    // counts is the one in the section data of an event.
    EXPECT_EQ(Stored("sections", key, "sortindex"), "10");
    EXPECT_TRUE(list.IsLicenceRequired(key));
    // An unknown key answers false instead of failing.
    EXPECT_FALSE(list.IsLicenceRequired(12345));
}

// Each line carries the name at the time of the action, hence "Buggy" for the insert and "Buggy
// 1:8" afterwards. The last Update finds no row after the Delete, returns false and must add no
// fourth line.
TEST_F(SectionTest, AuditLinesNameTheSectionAndAnUpdateOfNoRowWritesNone)
{
    auto section = NewSection("Buggy", "B");
    const uint32_t key = section->Insert();
    section->SetName("Buggy 1:8");
    EXPECT_TRUE(section->Update());
    EXPECT_TRUE(section->Delete());
    EXPECT_FALSE(section->Update());
    const QString k = QString::number(key);
    EXPECT_EQ(AuditLines(), QStringList({"Inserted Section \"Buggy\" [Key: " + k + "]",
                                         "Updated Section \"Buggy 1:8\" [Key: " + k + "]",
                                         "Deleted Section \"Buggy 1:8\" [Key: " + k + "]"}));
}

// Both sides of the comparison are trimmed and folded, the stored code as well as the one searched
// for: " Größe " is found by "größe" and by "GRÖßE ".
TEST_F(SectionTest, CodesCompareTrimmedAndWithoutLetterCase)
{
    TQOR_SectionList list(*engine_);
    list.Add(NewSection("A", QString::fromUtf8(" Größe "), 1));
    list.Add(NewSection("B", "tw", 2));
    struct Case {
        // The section that asks, so that it can keep its own code; 0 stands for a new section,
        // against which all in the list count.
        uint32_t key;
        QString code;
        bool exists;
    };
    // Only section 2 has the code "tw". Asking as 2 finds no other owner and gives false, asking
    // as 1 or 0 gives true. "T" is only the start of a code and does not match.
    const Case cases[] = {
        {0, "TW", true},
        {2, " tW ", false}, // the section itself does not count
        {1, "TW", true},
        {0, QString::fromUtf8("größe"), true},
        {0, "T", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.CodeExists(c.key, c.code), c.exists) << c.key << " " << c.code.toStdString();
    EXPECT_EQ(list.FindByCode(QString::fromUtf8("GRÖßE "))->GetKey(), 1u);
    EXPECT_TRUE(list.CodeInUse("Tw"));
    // The new section has key 0, so section 2 is a different one with the same code and is
    // returned.
    EXPECT_EQ(list.FindSameCode(*NewSection("X", "TW")), list.FindByKey(2));
}

TEST_F(SectionTest, SectionsSortBySortIndexThenByNameKeepingEqualOnesInOrder)
{
    TQOR_SectionList list(*engine_);
    // Writes the index straight into the section data, which is where the sort order is read from.
    const auto add = [&](const char *name, uint32_t sortIndex, uint32_t key) {
        auto section = NewSection(QString::fromUtf8(name), "", key);
        section->GetSectionData().SetSortIndex(sortIndex);
        list.Add(std::move(section));
    };
    add("zeta", 10, 1);
    add("Beta", 20, 2);
    add("Ärger", 10, 3);
    add("alpha", 10, 4);
    add("ALPHA", 10, 5);
    add("Gamma", 5, 6);
    // Names by the collation: "Ärger" with the a's, after the alphas.
    const TNameOrderLocale german(TNameOrderLocale::German());
    list.Sort();
    // Index 5 puts key 6 first and index 20 puts key 2 last. Among the four with index 10, "alpha"
    // (4) and "ALPHA" (5) are equal by name and keep the order they were added in, then come
    // "Ärger" (3) and "zeta" (1).
    EXPECT_EQ(ListKeys(list), (std::vector<uint32_t>{6, 4, 5, 3, 1, 2}));
}

// The first request finds no section with the flag, so it creates one, stores it and adds it to
// the list. The second request must return that same section, which leaves the count at 2 together
// with the plain one.
TEST_F(SectionTest, TheOnlineSectionIsFoundByItsFlagOrCreatedOnce)
{
    TQOR_SectionList list(*engine_);
    list.Add(NewSection("Plain", "P", 1));
    TQOR_Section *online = list.GetOnlineSection(SectionFlag::kOnline);
    ASSERT_NE(online, nullptr);
    EXPECT_NE(online->GetKey(), 0u);
    EXPECT_EQ(online->GetName(), "Online");
    EXPECT_EQ(online->GetCode(), "Online");
    EXPECT_EQ(Stored("sections", online->GetKey(), "flag"), "1");
    EXPECT_EQ(list.GetOnlineSection(SectionFlag::kOnline), online);
    EXPECT_EQ(list.Count(), 2);
}

// An empty name, an age of 0 and a voice profile of 0 mean "not given" in the imported section, so
// the stored values survive. Sync key, licence flag and rule are taken in both modes.
TEST_F(SectionTest, MergingTakesTheFlagsAlwaysAndOtherValuesOnlyWhenGiven)
{
    TTiedRule tied(*engine_);
    auto imported = NewSection("", "NEW");
    imported->SetSyncKey(77);
    imported->SetLicRequired(true);
    imported->SetJuniorAge(0);
    imported->SetSeniorAge(50);
    imported->SetVoiceProfile(TGroupType::gtPractice, 0);
    imported->SetRule(tied.rule.get());

    // With flagsOnly the code and the senior age stay as they were: "OLD" and the default 40
    // instead of "NEW" and 50. A fresh stored section per pass keeps the first merge from showing
    // in the second.
    for (bool flagsOnly : {false, true}) {
        auto stored = NewSection("Old", "OLD");
        stored->SetJuniorAge(13);
        stored->SetVoiceProfile(TGroupType::gtPractice, 3);
        stored->MergeFrom(*imported, flagsOnly);
        EXPECT_EQ(stored->GetSyncKey(), 77);
        EXPECT_TRUE(stored->GetLicRequired());
        EXPECT_EQ(stored->GetRule(), tied.rule.get());
        EXPECT_EQ(stored->GetRuleId(), tied.rule->GetKey());
        EXPECT_EQ(stored->GetName(), "Old");
        EXPECT_EQ(stored->GetCode(), flagsOnly ? "OLD" : "NEW");
        EXPECT_EQ(stored->GetJuniorAge(), 13);
        EXPECT_EQ(stored->GetSeniorAge(), flagsOnly ? 40 : 50);
        EXPECT_EQ(stored->GetVoiceProfile(TGroupType::gtPractice), 3u);
    }
}

// Matching ignores letter case, umlauts included, and accepts a part of the text; an empty filter
// lets everything through. A section without rule simply has no rule name to match, so "renn"
// fails until a rule is set.
TEST_F(SectionTest, TheFilterLooksAtNameCodeAndRuleName)
{
    TTiedRule tied(*engine_);
    tied.rule->SetRuleName(QString::fromUtf8("Straßenrennen"));
    auto section = NewSection(QString::fromUtf8("Übergröße"), "XL");
    EXPECT_TRUE(section->MatchesFilter(""));
    EXPECT_TRUE(section->MatchesFilter(QString::fromUtf8("übergr")));
    EXPECT_TRUE(section->MatchesFilter("xl"));
    EXPECT_FALSE(section->MatchesFilter("renn"));
    section->SetRule(tied.rule.get());
    EXPECT_TRUE(section->MatchesFilter(QString::fromUtf8("straß")));
}

// The section holds no registrations itself here; the number comes from the database. Two of the
// three stored rows name this section, the third names the next key and must not count.
TEST_F(SectionTest, RegistrationsAreCountedFromTheStoredRows)
{
    auto section = NewSection("Count", "C");
    section->Insert();
    TQOR_User &a = Person(1);
    TQOR_User &b = Person(2);
    Registration(a, section->GetKey());
    Registration(b, section->GetKey());
    Registration(b, section->GetKey() + 1);
    EXPECT_EQ(section->CountRegistrations(), 2u);
}

// ---- Rule validation ----------------------------------------------------------------

// A rule whose training, qualifying, final and championship schemes can all
// be raced.
void MakeRaceable(TQOR_Rule &rule)
{
    // The casts give both list entries the common base type, which the initializer list needs to
    // deduce one element type.
    for (TQOR_PhaseScheme *phase : {static_cast<TQOR_PhaseScheme *>(rule.GetTrainingScheme()),
                                    static_cast<TQOR_PhaseScheme *>(rule.GetQualifyingScheme())}) {
        // 0 means that the phase is run; the table below uses 1 for a training that is not run and
        // is therefore not checked.
        phase->SetPhaseRun(0);
        phase->SetMaxDrivers(10);
        phase->SetRaceTime(DurationFromSeconds(300));
        phase->SetHeatCount(2);
        // 0 counted heats is valid with 2 heats. Only a number above the heat count fails, such as
        // 4 of 3.
        phase->SetCountedHeatCount(0);
        // Rating 0 needs no number of best laps, while rating 1 fails as long as that number is 0.
        phase->SetRatingCode(0);
        phase->SetBestLapsCount(0);
    }
    rule.GetFinalScheme()->SetFinalModeCode(0);
    rule.GetFinalScheme()->SetMaxDrivers(10);
    TQOR_CH_Scheme *championship = rule.GetChampionshipScheme();
    // Without points to give, the championship needs no points scheme. The scheme ids are not
    // touched here, so an id set by one case of the table is still there in the next.
    championship->SetQualyPoints(0);
    championship->SetFinalPoints(0);
    championship->SetGradedFinalPoints(0);
}

// These four texts contain the section name, code and rule name that RuleValidationTest sets up;
// changing one of them there means changing it here too. They are the texts used without a
// language.
const QString kCheckTraining = QStringLiteral(
    "Section 'Tourenwagen' [TW] has an invalid Rule Configuration !\r\n\r\nCheck Training Configuration of Rule:\r\n> EFRA 2026");
const QString kCheckQualy = QStringLiteral(
    "Section 'Tourenwagen' [TW] has an invalid Rule Configuration !\r\n\r\nCheck Qualy Configuration of Rule:\r\n> EFRA 2026");
const QString kCheckFinal = QStringLiteral(
    "Section 'Tourenwagen' [TW] has an invalid Rule Configuration !\r\n\r\nCheck Final Configuration of Rule:\r\n> EFRA 2026");
const QString kCheckChampionship = QStringLiteral(
    "Section 'Tourenwagen' [TW] has an invalid Rule Configuration !\r\n\r\nCheck Championship Configuration of Rule:\r\n> EFRA 2026");

// A section whose rule passes every check, and a list with one stored points scheme. A test breaks
// single values and looks at the result and the posts.
class RuleValidationTest : public SectionTest {
protected:
    void SetUp() override
    {
        SectionTest::SetUp();
        tied_ = std::make_unique<TTiedRule>(*engine_);
        tied_->rule->SetRuleName("EFRA 2026");
        MakeRaceable(*tied_->rule);
        section_ = NewSection("Tourenwagen", "TW");
        section_->SetRule(tied_->rule.get());
        points_ = std::make_unique<TQOR_P_SchemeList>(*engine_);
        auto points = std::make_unique<TQOR_P_Scheme>(*engine_);
        // Taken before the scheme moves into the list. The list holds only this scheme, so
        // pointsKey_ + 1 is certain to be unknown to it.
        pointsKey_ = points->Insert();
        points_->Add(std::move(points));
    }

    // Reduces the posts to kind and text, the parts that differ between the tests, and checks on
    // the way that each one carries the expected title.
    std::vector<std::pair<int, QString>> Posts() const
    {
        std::vector<std::pair<int, QString>> posts;
        for (const auto &post : services_.messages.posts) {
            EXPECT_EQ(post.title, "EventManager");
            posts.emplace_back(post.kind, post.text);
        }
        return posts;
    }

    // Declared before section_ and so destroyed after it, since the section only points to the
    // rule.
    std::unique_ptr<TTiedRule> tied_;
    std::unique_ptr<TQOR_Section> section_;
    std::unique_ptr<TQOR_P_SchemeList> points_;
    uint32_t pointsKey_ = 0;
};

// Each case starts from the raceable rule, changes as little as needed and names the one message
// that must follow.
TEST_F(RuleValidationTest, EachSchemeThatCannotBeRacedFailsWithItsMessage)
{
    using Change = std::function<void(TQOR_Rule &, uint32_t pointsKey)>;
    struct Case {
        const char *what;
        Change change;
        QString message; // empty: valid
    };
    // Shorthand for the cases, which capture these two by reference; both live as long as the
    // table.
    const auto training = [](TQOR_Rule &rule) { return rule.GetTrainingScheme(); };
    const auto qualifying = [](TQOR_Rule &rule) { return rule.GetQualifyingScheme(); };
    const Case cases[] = {
        {"all schemes raceable", [](TQOR_Rule &, uint32_t) {}, {}},
        {"training not run, every value 0",
         [&](TQOR_Rule &r, uint32_t) {
             // With the phase switched off, zero drivers, heats and race time are all accepted.
             training(r)->SetPhaseRun(1);
             training(r)->SetMaxDrivers(0);
             training(r)->SetHeatCount(0);
             training(r)->SetRaceTime(DurationFromSeconds(0));
         },
         {}},
        {"training 3 heats, 4 counted",
         [&](TQOR_Rule &r, uint32_t) {
             // More counted heats than heats is the fault here; the other values stay raceable.
             training(r)->SetHeatCount(3);
             training(r)->SetCountedHeatCount(4);
         },
         kCheckTraining},
        {"training 0 heats, 0 counted", [&](TQOR_Rule &r, uint32_t) { training(r)->SetHeatCount(0); }, kCheckTraining},
        {"training without drivers", [&](TQOR_Rule &r, uint32_t) { training(r)->SetMaxDrivers(0); }, kCheckTraining},
        {"training without race time",
         [&](TQOR_Rule &r, uint32_t) { training(r)->SetRaceTime(DurationFromSeconds(0)); }, kCheckTraining},
        {"training by best laps without their number",
         [&](TQOR_Rule &r, uint32_t) { training(r)->SetRatingCode(1); }, kCheckTraining},
        {"training by 3 best laps",
         [&](TQOR_Rule &r, uint32_t) {
             // The counterpart of the case above: the same rating passes once the number of best
             // laps is given.
             training(r)->SetRatingCode(1);
             training(r)->SetBestLapsCount(3);
         },
         {}},
        {"qualifying 3 heats, 4 counted",
         [&](TQOR_Rule &r, uint32_t) {
             qualifying(r)->SetHeatCount(3);
             qualifying(r)->SetCountedHeatCount(4);
         },
         kCheckQualy},
        {"finals without drivers", [](TQOR_Rule &r, uint32_t) { r.GetFinalScheme()->SetMaxDrivers(0); }, kCheckFinal},
        {"final heats without drivers",
         [](TQOR_Rule &r, uint32_t) {
             // In this mode the final heats have their own driver limit, which is checked as well.
             // The ordinary limit is still 10 from MakeRaceable, so only the second one can cause
             // the failure.
             r.GetFinalScheme()->SetFinalModeCode(1);
             r.GetFinalScheme()->SetExtMaxDrivers(0);
         },
         kCheckFinal},
        {"no finals, no drivers",
         [](TQOR_Rule &r, uint32_t) {
             // Mode 3 has no finals, so their driver limit does not matter.
             r.GetFinalScheme()->SetFinalModeCode(3);
             r.GetFinalScheme()->SetMaxDrivers(0);
         },
         {}},
        {"qualifying points without scheme",
         [](TQOR_Rule &r, uint32_t) { r.GetChampionshipScheme()->SetQualyPoints(1); }, kCheckChampionship},
        {"qualifying points of an unknown scheme",
         [](TQOR_Rule &r, uint32_t key) {
             // Setting the points flag alone was the case before. Here an id is given but the list
             // has no such scheme, which must fail in the same way. The case without any id has to
             // stay ahead of the ones that set it, as the id is not reset between cases.
             r.GetChampionshipScheme()->SetQualyPoints(1);
             r.GetChampionshipScheme()->SetQualyPointsSchemeId(key + 1);
         },
         kCheckChampionship},
        {"qualifying points of a known scheme",
         [](TQOR_Rule &r, uint32_t key) {
             r.GetChampionshipScheme()->SetQualyPoints(1);
             r.GetChampionshipScheme()->SetQualyPointsSchemeId(key);
         },
         {}},
        {"graded final points with only the second scheme",
         [](TQOR_Rule &r, uint32_t key) {
             // Graded final points need the first scheme too; giving the second one alone is not
             // enough.
             r.GetChampionshipScheme()->SetGradedFinalPoints(1);
             r.GetChampionshipScheme()->SetFinalPointsScheme2Id(key);
         },
         kCheckChampionship},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the previous case changed, so that the cases do not add up.
        MakeRaceable(*tied_->rule);
        c.change(*tied_->rule, pointsKey_);
        services_.messages.posts.clear();
        // The check is called twice: silently first, which must give the same answer but post
        // nothing, then with messages on. A valid rule posts nothing in either call.
        EXPECT_EQ(section_->ValidateRuleConfiguration(*points_, false), c.message.isEmpty());
        EXPECT_TRUE(services_.messages.posts.empty());
        EXPECT_EQ(section_->ValidateRuleConfiguration(*points_, true), c.message.isEmpty());
        if (c.message.isEmpty())
            EXPECT_TRUE(Posts().empty());
        else
            EXPECT_EQ(Posts(), (std::vector<std::pair<int, QString>>{{smWarning, c.message}}));
    }
}

// Training, finals and championship are broken while qualifying stays raceable. Three posts in the
// order of the stages show that a failure does not stop the later checks.
TEST_F(RuleValidationTest, EveryStageRunsSoOneCallReportsEachFailingScheme)
{
    tied_->rule->GetTrainingScheme()->SetMaxDrivers(0);
    tied_->rule->GetFinalScheme()->SetMaxDrivers(0);
    tied_->rule->GetChampionshipScheme()->SetFinalPoints(1);
    EXPECT_FALSE(section_->ValidateRuleConfiguration(*points_, true));
    EXPECT_EQ(Posts(), (std::vector<std::pair<int, QString>>{
                           {smWarning, kCheckTraining}, {smWarning, kCheckFinal}, {smWarning, kCheckChampionship}}));
}

// A missing rule or scheme is posted as an error, unlike the warning for a scheme with wrong
// values. Without a rule there is nothing more to check, so one post follows; a rule without
// schemes gives one post for each of the four.
TEST_F(RuleValidationTest, MissingRuleOrSchemesAreErrors)
{
    auto noRule = NewSection("Leer", "L");
    EXPECT_FALSE(noRule->ValidateRuleConfiguration(*points_, true));
    EXPECT_EQ(Posts(), (std::vector<std::pair<int, QString>>{
                           {smError, "Configuration Error !\r\n\r\nNo Rule defined for Section: Leer"}}));

    // The posts pile up in the services, so the first error has to go before the second call is
    // compared.
    services_.messages.posts.clear();
    TQOR_Rule untied(*engine_);
    untied.SetRuleName("Bare");
    noRule->SetRule(&untied);
    EXPECT_FALSE(noRule->ValidateRuleConfiguration(*points_, true));
    EXPECT_EQ(Posts(), (std::vector<std::pair<int, QString>>{
                           {smError, "Configuration Error !\r\n\r\nNo Training Configuration found in Rule:\r\n> Bare"},
                           {smError, "Configuration Error !\r\n\r\nNo Qualy Configuration found in Rule:\r\n> Bare"},
                           {smError, "Configuration Error !\r\n\r\nNo Final Configuration found in Rule:\r\n> Bare"},
                           {smError, "Configuration Error !\r\n\r\nNo Championship Configuration found in Rule:\r\n> Bare"}}));
}

// The template has three %s, filled with name, code and rule name. The name "50% Scale" contains a
// percent sign of its own, which must come out unchanged and must not swallow a later value.
TEST_F(RuleValidationTest, TheLanguageGivesTheTextAndValuesNeverActAsPlaceholders)
{
    services_.language = true;
    // Only the training text is needed, because training is the only scheme broken here.
    services_.texts = TMapTexts({{21034, "Training of %s (%s) under %s"}});
    section_->SetName("50% Scale");
    tied_->rule->GetTrainingScheme()->SetMaxDrivers(0);
    EXPECT_FALSE(section_->ValidateRuleConfiguration(*points_, true));
    EXPECT_EQ(Posts(), (std::vector<std::pair<int, QString>>{{smWarning, "Training of 50% Scale (TW) under EFRA 2026"}}));
}

// ---- Display names, race types and pilot codes ----------------------------------------

TEST_F(SectionTest, DisplayNamesFollowTheModeAndShowTopAndPlusWithTheirParent)
{
    // The parent is found through the race services by its key, so it has to be a held section;
    // the section under test does not.
    Held("Elektro", "E10", 40);
    auto own = NewSection("Nitro", "N8", 41);
    struct Case {
        int16_t kind;
        uint32_t parentKey;
        uint8_t mode;
        QString expected;
    };
    // Modes 1 to 4 show name, code, name with code, and code with name; other values give the
    // error mark. Top and plus sections show the parent instead, by name in modes 1 and 3 and by
    // code in modes 2 and 4. Linked sections show their own texts, yet still need a parent that
    // can be found.
    const Case cases[] = {
        {SectionKind::kOrdinary, 0, 1, "Nitro"},
        {SectionKind::kOrdinary, 0, 2, "N8"},
        {SectionKind::kOrdinary, 0, 3, "Nitro  [N8]"},
        {SectionKind::kOrdinary, 0, 4, "N8  [Nitro]"},
        {SectionKind::kOrdinary, 0, 5, "< ! >"},
        {SectionKind::kOrdinary, 0, 0, "< ! >"},
        {SectionKind::kTop, 40, 1, "Elektro  [Top]"},
        {SectionKind::kTop, 40, 2, "E10  [Top]"},
        {SectionKind::kTop, 40, 3, "Elektro  [Top]"},
        {SectionKind::kPlus, 40, 4, "E10  [Plus]"},
        {SectionKind::kPlus, 40, 1, "Elektro  [Plus]"},
        {SectionKind::kLinked3, 40, 1, "Nitro"},
        {SectionKind::kLinked4, 40, 4, "N8  [Nitro]"},
        {SectionKind::kTop, 99, 1, "< ! >"},     // parent not held
        {SectionKind::kLinked3, 99, 2, "< ! >"}, // parent not held
        {7, 40, 1, "< ! >"},                     // unknown kind
    };
    for (const Case &c : cases) {
        // One section is reused for all cases, so kind and parent are both set anew each time.
        own->GetSectionData().SetAuxiliary(c.kind);
        own->GetSectionData().SetParentId(c.parentKey);
        EXPECT_EQ(own->GetDisplayName(c.mode, "[", "]"), c.expected) << c.kind << "/" << int(c.mode);
    }
    TCore_Parameter settings(folder_.path());
    settings.DisplaySection = 4;
    settings.CodePrefix = "<";
    settings.CodeSuffix = ">";
    // The last case left an unknown kind behind, which would give the error mark. Back to
    // ordinary, mode 4 with the configured signs turns "N8" and "Nitro" into "N8  <Nitro>".
    own->GetSectionData().SetAuxiliary(SectionKind::kOrdinary);
    EXPECT_EQ(own->GetDisplayName(settings), "N8  <Nitro>");
}

// A combined rule can run a phase together (mode 1) or apart (mode 2). Run apart, the ordinary
// section leaves the phase to its linked sections; run together, the linked ones leave it to their
// parent. The same expectations hold for qualifying and finals.
TEST_F(SectionTest, QualifyingAndFinalsRunByRuleTypeModeAndParent)
{
    TTiedRule parentRule(*engine_);
    TTiedRule ownRule(*engine_);
    // The parent is looked up in the list the section belongs to, not through the race services,
    // which hold nothing in this test.
    TQOR_SectionList master(*engine_);
    TQOR_Section *parent = master.Add(NewSection("Parent", "P", 50));
    parent->SetRule(parentRule.rule.get());
    TQOR_Section *own = master.Add(NewSection("Own", "O", 51));
    own->SetRule(ownRule.rule.get());
    auto loose = NewSection("Loose", "L", 52); // in no list

    struct Case {
        const char *what;
        int16_t kind;
        uint32_t parentKey;
        uint16_t ruleType;
        uint16_t ownMode;
        uint16_t parentMode;
        // The expected answer for both phases, not only for qualifying.
        bool qualifying;
    };
    // The own mode matters for an ordinary section with a combination or open/promo rule, the
    // parent's mode for a linked one. "Linked, parent apart" therefore runs with parent mode 2,
    // while "linked, parent together" with 1 does not. Other rule types run the phase whatever the
    // mode says.
    const Case cases[] = {
        {"standard rule", SectionKind::kOrdinary, 0, RuleType::kStandard, 2, 2, true},
        {"top/plus rule, whatever its mode", SectionKind::kOrdinary, 0, RuleType::kTopPlus, 2, 1, true},
        {"combination run together", SectionKind::kOrdinary, 0, RuleType::kCombination, 1, 2, true},
        {"combination run apart", SectionKind::kOrdinary, 0, RuleType::kCombination, 2, 1, false},
        {"open/promo run apart", SectionKind::kOrdinary, 0, RuleType::kOpenPromo, 2, 2, false},
        {"open/promo run together", SectionKind::kOrdinary, 0, RuleType::kOpenPromo, 1, 2, true},
        {"performance", SectionKind::kOrdinary, 0, RuleType::kPerformance, 2, 2, true},
        {"unknown rule type", SectionKind::kOrdinary, 0, 9, 2, 2, true},
        {"top section", SectionKind::kTop, 50, RuleType::kTopPlus, 2, 1, true},
        {"linked, parent apart", SectionKind::kLinked3, 50, RuleType::kTopPlus, 2, 2, true},
        {"linked, parent together", SectionKind::kLinked4, 50, RuleType::kTopPlus, 2, 1, false},
        {"linked, parent absent", SectionKind::kLinked3, 77, RuleType::kTopPlus, 2, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        own->GetSectionData().SetAuxiliary(c.kind);
        own->GetSectionData().SetParentId(c.parentKey);
        ownRule.rule->SetType(c.ruleType);
        // Each case is played for qualifying and for finals. The mode of the phase not asked about
        // is set to 0, so that reading the wrong one of the two would give itself away in the
        // cases that expect false.
        for (bool qualifying : {true, false}) {
            ownRule.rule->SetQualyMode(qualifying ? c.ownMode : 0);
            ownRule.rule->SetFinalMode(qualifying ? 0 : c.ownMode);
            parentRule.rule->SetQualyMode(qualifying ? c.parentMode : 0);
            parentRule.rule->SetFinalMode(qualifying ? 0 : c.parentMode);
            EXPECT_EQ(own->RunsRaceType(qualifying ? TGroupType::gtQualy : TGroupType::gtFinal), c.qualifying);
        }
        // Training is not affected by the modes and runs in each case.
        EXPECT_TRUE(own->RunsRaceType(TGroupType::gtTraining));
    }
    // A linked section outside the master data finds no parent and runs.
    loose->GetSectionData().SetAuxiliary(SectionKind::kLinked3);
    // Key 50 exists, but this section belongs to no list in which to look for it.
    loose->GetSectionData().SetParentId(50);
    EXPECT_TRUE(loose->RunsRaceType(TGroupType::gtQualy));
    // A parent without rule does not run the phase apart; a section without
    // rule runs it.
    TQOR_Section bare(*engine_);
    // Has no rule at all. Add hands back the section it now owns, so the key can still be set
    // afterwards.
    master.Add(std::make_unique<TQOR_Section>(*engine_))->SetKey(60);
    own->GetSectionData().SetAuxiliary(SectionKind::kLinked3);
    own->GetSectionData().SetParentId(60);
    EXPECT_FALSE(own->RunsRaceType(TGroupType::gtFinal));
    EXPECT_TRUE(bare.RunsRaceType(TGroupType::gtFinal));
}

// Under an open/promo rule the code tells which of the two combined sections a person drives: "0"
// for the first, "P" for the second, "0+P" for both. Without such a rule it is the code of the
// section the registration names.
TEST_F(SectionTest, ThePilotCodeOfAnOpenPromoRuleNamesTheSectionsDriven)
{
    TTiedRule combination(*engine_);
    combination.rule->SetType(RuleType::kOpenPromo);
    // The numbers 1 and 2 decide which section gives "0" and which gives "P".
    combination.rule->SetCombinedSectionKey(1, 71);
    combination.rule->SetCombinedSectionKey(2, 72);
    TQOR_Section *open = Held("Open", "OPN", 71);
    Held("Promo", "PRM", 72);
    open->SetRule(combination.rule.get());
    TQOR_Section *child = Held("Child", "CH", 73);
    // The child has no rule of its own; it must give the same codes as its parent, whose rule
    // applies.
    child->GetSectionData().SetParentId(71);
    TQOR_Section *plain = Held("Plain", "PL", 74);

    TQOR_User &both = Person(1);
    TQOR_UserAdds *bothOpen = Registration(both, 71);
    TQOR_UserAdds *bothPromo = Registration(both, 72);
    // The registration passed in counts by its section alone, as onlyPromo shows, which is not in
    // use and still gives "P". The person's other registration counts only while it is in use.
    bothOpen->SetInUse(true);
    bothPromo->SetInUse(true);
    TQOR_User &openOnly = Person(2);
    TQOR_UserAdds *onlyOpen = Registration(openOnly, 71);
    onlyOpen->SetInUse(true);
    TQOR_User &promoOnly = Person(3);
    TQOR_UserAdds *onlyPromo = Registration(promoOnly, 72);
    TQOR_User &elsewhere = Person(4);
    TQOR_UserAdds *inPlain = Registration(elsewhere, 74);
    TQOR_UserAdds *inUnknown = Registration(elsewhere, 99);

    // The registration is for section 71, which gives "0", and the person also has one in use for
    // 72, which adds "P". The next line starts from the other registration and must reach the same
    // text.
    EXPECT_EQ(open->GetPilotSectionCode(*bothOpen), "0+P");
    EXPECT_EQ(child->GetPilotSectionCode(*bothPromo), "0+P");
    EXPECT_EQ(open->GetPilotSectionCode(*onlyOpen), "0");
    EXPECT_EQ(open->GetPilotSectionCode(*onlyPromo), "P");
    // Section 74 is neither of the two combined sections, so there is no code to show.
    EXPECT_EQ(open->GetPilotSectionCode(*inPlain), "-");
    bothPromo->SetInUse(false); // the promo registration no longer drives
    EXPECT_EQ(open->GetPilotSectionCode(*bothOpen), "0");
    EXPECT_EQ(plain->GetPilotSectionCode(*inPlain), "PL");
    EXPECT_EQ(plain->GetPilotSectionCode(*onlyPromo), "PRM");
    // Section 99 is not held and has no code to offer.
    EXPECT_EQ(plain->GetPilotSectionCode(*inUnknown), "-");
}

// Two conditions have to meet: start mode 1 in the scheme of the phase, and the flag of the track
// scheme for that phase. Training fails on its start mode 0, the finals fail on their flag until
// it is set, and the online race type never skips here.
TEST_F(SectionTest, TheFirstLapIsSkippedUnderGroupStartWhereTheTrackSaysSo)
{
    TTiedRule tied(*engine_);
    TQOR_G_Scheme trackScheme(*engine_);
    TQOR_Track track(*engine_);
    track.SetGScheme(&trackScheme);
    auto section = NewSection("S", "S");
    section->SetRule(tied.rule.get());
    section->SetTrack(&track);
    tied.rule->GetQualifyingScheme()->SetStartModeCode(1);
    tied.rule->GetTrainingScheme()->SetStartModeCode(0);
    tied.rule->GetFinalScheme()->SetStartModeCode(1);
    // True is the value under which the first lap is skipped. Qualifying and the finals have
    // separate flags, so they are set differently to tell them apart.
    trackScheme.SetCountFirstLapQT(true);
    trackScheme.SetCountFirstLapF(false);
    EXPECT_TRUE(section->SkipsFirstLap(TGroupType::gtQualy));
    EXPECT_FALSE(section->SkipsFirstLap(TGroupType::gtTraining));
    EXPECT_FALSE(section->SkipsFirstLap(TGroupType::gtFinal));
    EXPECT_FALSE(section->SkipsFirstLap(TGroupType::gtOnline));
    trackScheme.SetCountFirstLapF(true);
    EXPECT_TRUE(section->SkipsFirstLap(TGroupType::gtFinal));
}

// ---- Section data ---------------------------------------------------------------------

TEST_F(SectionTest, SectionDataStoreAndLoadPerEventInSortOrder)
{
    // Stores one row with values that are easy to recognise again: the parent is the section key
    // plus 100, so section 10 comes back with parent 110.
    const auto store = [&](uint32_t eventKey, uint32_t sectionKey, uint32_t sortIndex, uint32_t trackKey) {
        TQOR_SectionData data(*engine_);
        data.SetEventId(eventKey);
        data.SetSectionId(sectionKey);
        data.SetSortIndex(sortIndex);
        data.SetTrackId(trackKey);
        data.SetParentId(sectionKey + 100);
        data.SetAuxiliary(SectionKind::kPlus);
        // Above the largest signed 16-bit value, 32767, so a narrowing on the way to the database
        // and back would show.
        data.SetMaxRegistrations(60000);
        data.SetAgeGroupEntryFee(true);
        data.SetJuniorEntryFee(5);
        return data.Insert();
    };
    // The rows of event 1 go in with indexes 30, 10 and 20, out of order on purpose. Loading must
    // give sections 11, 13 and 10.
    store(1, 10, 30, 7);
    store(1, 11, 10, 8);
    store(2, 12, 20, 9);
    store(1, 13, 20, 0);

    TQOR_SectionDataList list(*engine_);
    list.LoadByEvent(1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->GetSectionId(), 11u);
    EXPECT_EQ(list[1]->GetSectionId(), 13u);
    EXPECT_EQ(list[2]->GetSectionId(), 10u);
    EXPECT_EQ(list[2]->GetTrackId(), 7u);
    EXPECT_EQ(list[2]->GetParentId(), 110u);
    EXPECT_EQ(list[2]->GetAuxiliary(), SectionKind::kPlus);
    EXPECT_EQ(list[2]->GetMaxRegistrations(), 60000);
    EXPECT_TRUE(list[2]->GetAgeGroupEntryFee());
    EXPECT_EQ(list[2]->GetJuniorEntryFee(), 5);
    // Event 0 means all events. The count is 4 and not 7, so loading also replaces what the list
    // held before.
    list.LoadByEvent(0);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(4), nullptr);

    TQOR_SectionData one(*engine_);
    EXPECT_TRUE(one.LoadByEventAndSection(2, 12));
    EXPECT_EQ(one.GetTrackId(), 9u);
    // The current track is not filled by loading; UpdateCurrentTrack copies it from the planned
    // track. A planned track of 0 leaves it alone, so 9 remains after the second call.
    EXPECT_EQ(one.GetCurrentTrack(), 0u);
    one.UpdateCurrentTrack();
    EXPECT_EQ(one.GetCurrentTrack(), 9u);
    one.SetTrackId(0);
    one.UpdateCurrentTrack();
    EXPECT_EQ(one.GetCurrentTrack(), 9u);
    // No row: the values stay; a key of 0 reads nothing.
    EXPECT_TRUE(one.LoadByEventAndSection(2, 99));
    EXPECT_EQ(one.GetSectionId(), 12u);
    EXPECT_TRUE(one.LoadByEventAndSection(0, 10));
    EXPECT_EQ(one.GetSectionId(), 12u);
    // Section data are stored without audit lines, unlike the sections themselves.
    EXPECT_TRUE(AuditLines().isEmpty());
}

// With the key set to 0, Update has to find the row through its event and section, and it takes
// the key over from there. Delete then sets the key back to 0, so the object counts as not stored
// again.
TEST_F(SectionTest, SectionDataUpdateFindsTheRowByForeignKeyAndDeleteForgetsTheKey)
{
    TQOR_SectionData data(*engine_);
    data.SetEventId(3);
    const uint32_t key = data.Insert();
    data.SetKey(0);
    data.SetSortIndex(40);
    EXPECT_TRUE(data.Update());
    EXPECT_EQ(data.GetKey(), key);
    EXPECT_EQ(Stored("section_data", key, "sortindex"), "40");
    EXPECT_TRUE(data.Delete());
    EXPECT_EQ(data.GetKey(), 0u);
    EXPECT_EQ(Stored("section_data", key, "key"), "<no row>");
}

TEST_F(SectionTest, ASectionDataRowThatCannotBeReadIsLeftOutAndLogged)
{
    // An event file of an older layout lacks a column the section data read.
    TQOR_SectionData first(*engine_);
    first.SetEventId(1);
    first.SetTrackId(5);
    first.Insert();
    TQOR_SectionData second(*engine_);
    second.SetEventId(1);
    second.Insert();
    // The raw statement goes past the entity layer, so it needs the full table name.
    const QString table = engine_->FindTable("section_data")->GetQualifiedName();
    // Dropped only now, because both rows had to be inserted with the complete layout.
    Db().Exec("ALTER TABLE " + table + " DROP COLUMN \"seniorentryfee\"");

    TQOR_SectionDataList list(*engine_);
    list.LoadByEvent(1);
    // One bad row is skipped and the load goes on: neither row is listed, and the log gets one
    // entry for each instead of a single one for the first failure.
    EXPECT_EQ(list.Count(), 0);
    const auto rows = LoadEntities<TEventLog>(*engine_);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto &row : rows) {
        EXPECT_EQ(row->GetMsgType(), EventLogType::kError);
        EXPECT_EQ(row->GetMsgSource(), EventLogSource::kEventLoader);
        EXPECT_TRUE(row->GetMsg().contains("seniorentryfee")) << row->GetMsg().toStdString();
    }
    // The message names the key of the row, so a user can tell which section data are missing.
    EXPECT_TRUE(rows[0]->GetMsg().startsWith("Section data [Key: " + QString::number(first.GetKey()) + "]"));
}

// Zero is shown as "-" when it stands alone, but the fees by age are listed in full, zeros
// included, with the general fee at the end.
TEST_F(SectionTest, EntryFeeAndRegistrationLimitTexts)
{
    TQOR_SectionData data(*engine_);
    struct Case {
        bool byAge;
        uint16_t fee;
        uint16_t junior;
        uint16_t youth;
        uint16_t senior;
        QString expected;
    };
    // The first case has age fees of 5 that must be ignored while fees by age are off. The last
    // one puts 10, 15 and 20 before the general 30.
    const Case cases[] = {
        {false, 0, 5, 5, 5, "-"},
        {false, 25, 0, 0, 0, QString::fromUtf8("25 €")},
        {true, 0, 0, 0, 0, QString::fromUtf8("J: 0 € / Y: 0 € / S: 0 € / 0 €")},
        {true, 30, 10, 15, 20, QString::fromUtf8("J: 10 € / Y: 15 € / S: 20 € / 30 €")},
    };
    for (const Case &c : cases) {
        data.SetAgeGroupEntryFee(c.byAge);
        data.SetEntryFee(c.fee);
        data.SetJuniorEntryFee(c.junior);
        data.SetYouthEntryFee(c.youth);
        data.SetSeniorEntryFee(c.senior);
        EXPECT_EQ(data.GetEntryFeeText(QString::fromUtf8("€")), c.expected);
    }
    EXPECT_EQ(data.GetMaxRegistrationsText(), "-");
    data.SetMaxRegistrations(120);
    EXPECT_EQ(data.GetMaxRegistrationsText(), "120");
    // A kind counts only together with a parent: it is false without the kind, still false with
    // the kind alone, and true once parent 4 is set.
    EXPECT_FALSE(data.IsAuxiliaryKind(SectionKind::kTop));
    data.SetAuxiliary(SectionKind::kTop);
    EXPECT_FALSE(data.IsAuxiliaryKind(SectionKind::kTop)); // no parent
    data.SetParentId(4);
    EXPECT_TRUE(data.IsAuxiliaryKind(SectionKind::kTop));
    EXPECT_FALSE(data.IsAuxiliaryKind(SectionKind::kPlus));
}

// Setting the index changes the value in memory each time, but it is written to the database only
// when the section data already have a key. With key 0 no row appears; after the Insert the 50
// arrives in the row at once.
TEST_F(SectionTest, TheSortIndexIsStoredOnlyForStoredSectionData)
{
    auto section = NewSection("S", "S", 5);
    section->SetEvent(8);
    section->SetSortIndex(30);
    EXPECT_EQ(section->GetSortIndex(), 30u);
    EXPECT_EQ(section->GetSectionData().GetKey(), 0u);
    const uint32_t key = section->GetSectionData().Insert();
    // The section passed its own key and the event on to its section data, so the row can be found
    // by both later.
    EXPECT_EQ(Stored("section_data", key, "section_id"), "5");
    EXPECT_EQ(Stored("section_data", key, "event_id"), "8");
    section->SetSortIndex(50);
    EXPECT_EQ(Stored("section_data", key, "sortindex"), "50");
}

// ---- Loading the event data -----------------------------------------------------------

TEST_F(SectionTest, LoadingTheEventDataBindsTheTrackOfTheOrganiser)
{
    TQOR_Host host(*engine_);
    host.SetName("RC Nord");
    auto ownTrack = std::make_unique<TQOR_Track>(*engine_);
    ownTrack->SetTrackName("Halle 2");
    // Key first, then the move: the host owns the track from here on, and the returned pointer
    // serves for comparisons.
    const uint32_t trackKey = ownTrack->Insert();
    TQOR_Track *track = host.AddTrack(std::move(ownTrack));

    auto section = NewSection("Buggy", "B");
    const uint32_t sectionKey = section->Insert();
    TQOR_SectionData stored(*engine_);
    stored.SetEventId(3);
    stored.SetSectionId(sectionKey);
    // Names a track the organiser does not have; the row is corrected further down for the
    // successful load.
    stored.SetTrackId(trackKey + 1);
    stored.SetSortIndex(20);
    stored.Insert();
    // A record for this track and section. It can be found only after the track is bound, so it
    // shows that loading goes on to the records.
    TQOR_Record record(*engine_);
    record.SetTrackId(trackKey);
    record.SetSectionId(sectionKey);
    record.SetDayRecord(false);
    record.Insert();
    // Frequency changes of this section in this event, another section and
    // another event: only the first is the section's history.
    for (const auto &[event, sectionOf, pilot] :
         {std::tuple{3, sectionKey, 41u}, std::tuple{3, sectionKey + 1, 42u}, std::tuple{4, sectionKey, 43u}}) {
        TQOR_FrequencyHistory change(*engine_);
        change.SetEventId(event);
        change.SetSectionId(sectionOf);
        change.SetPilotId(pilot);
        change.Insert();
    }

    // Each load starts from a reset section and without old posts, as when a new event is opened.
    const auto load = [&] {
        services_.messages.posts.clear();
        section->Reset();
        section->LoadEventData(3, sectionKey);
    };
    // The assertion on the number of posts leaves only this lambda when it fails, which is enough
    // to protect the access to the first post.
    const auto expectError = [&](const QString &text) {
        ASSERT_EQ(services_.messages.posts.size(), 1u);
        EXPECT_EQ(services_.messages.posts[0].kind, smError);
        EXPECT_EQ(services_.messages.posts[0].title, "Race Manager");
        EXPECT_EQ(services_.messages.posts[0].text, text);
        EXPECT_EQ(section->GetTrack(), nullptr);
        EXPECT_EQ(section->GetSortIndex(), 20u); // the section data are read all the same
    };

    load(); // the race engine has no current organiser
    expectError("Section \"Buggy\": the event has no organiser, so its track cannot be found.");

    services_.host = &host;
    load(); // the row names a track the organiser does not have
    expectError("Section \"Buggy\": its track was not found at the organiser \"RC Nord\".");
    // The organiser is marked as used although its track was not found, while the track itself
    // stays unmarked until the section is bound to it.
    EXPECT_TRUE(host.GetInUse());
    EXPECT_FALSE(track->GetInUse());

    stored.SetTrackId(trackKey);
    stored.Update();
    load();
    EXPECT_TRUE(services_.messages.posts.empty());
    EXPECT_EQ(section->GetTrack(), track);
    EXPECT_EQ(section->GetTrackName(), "Halle 2");
    EXPECT_EQ(section->GetTrackKey(), trackKey);
    EXPECT_TRUE(track->GetInUse());
    EXPECT_EQ(section->GetRecordList().TrackRecords().size(), 1);
    // Three changes are stored: one of this section and event, one of another section and one of
    // another event. Only pilot 41 belongs here.
    ASSERT_EQ(section->GetFrequencyHistory().Count(), 1);
    EXPECT_EQ(section->GetFrequencyHistory()[0]->GetPilotId(), 41u);
    load(); // loading again does not list the history twice
    EXPECT_EQ(section->GetFrequencyHistory().Count(), 1);
    // The track reaches the managers of the phases as well, so they need no lookup of their own.
    EXPECT_EQ(section->GetFinalManager().GetTrack(), track);
    EXPECT_EQ(section->GetGroupManager(TGroupType::gtQualy)->GetTrack(), track);
}

// ---- The managers ---------------------------------------------------------------------

// A temporary copy of a registration that tells when it is freed.
class TTemporaryCopy : public TQOR_UserAdds {
public:
    // The flag is held by reference and written in the destructor, so it has to outlive the copy.
    TTemporaryCopy(TNexus_ServerEngine &engine, bool &freed) : TQOR_UserAdds(engine, true), m_freed(freed) {}
    ~TTemporaryCopy() override { m_freed = true; }

private:
    bool &m_freed;
};

// Adds a stored section with a rule, and a way to put groups into its managers without going
// through a group draw.
class SectionManagersTest : public SectionTest {
protected:
    void SetUp() override
    {
        SectionTest::SetUp();
        tied_ = std::make_unique<TTiedRule>(*engine_);
        section_ = NewSection("S", "S");
        // Gives the section a key, which the registrations and groups of the tests refer to.
        section_->Insert();
        section_->SetRule(tied_->rule.get());
    }

    // A group of the race type holding the registrations, added to the
    // phase's manager.
    TQOR_Group *AddGroup(TGroupType raceType, std::vector<TQOR_UserAdds *> members, uint32_t level = 1,
                         uint8_t letter = 0)
    {
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(raceType);
        group->SetFinalLevel(level);
        group->SetLetterIndex(letter);
        // Stored after the fields are set, so the row has them too and the group gets the key that
        // the heats and pilot keys use.
        group->Insert();
        // GetGroupManager returns null for the finals, which have a manager of a type of their
        // own. The cast brings both branches to the common base type.
        TRace_PhaseManager *manager = raceType == TGroupType::gtFinal
                                          ? static_cast<TRace_PhaseManager *>(&section_->GetFinalManager())
                                          : section_->GetGroupManager(raceType);
        // The manager takes the group over; the pointer it returns stays valid until the groups
        // are cleared or the section is reset.
        TQOR_Group *added = manager->AddLoadedGroup(std::move(group));
        for (TQOR_UserAdds *member : members)
            added->AppendParticipant(member, false);
        return added;
    }

    std::unique_ptr<TTiedRule> tied_;
    std::unique_ptr<TQOR_Section> section_;
};

// Each phase ranks by the result of the one before: training by the practice classification,
// qualifying by that of training, and the finals by that of qualifying. A mix-up here would build
// groups from the wrong results.
TEST_F(SectionManagersTest, TheSectionWiresItsManagersToItsListsRuleAndKey)
{
    TQOR_Section &s = *section_;
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
        TRace_GroupManager *manager = s.GetGroupManager(raceType);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetRaceType(), raceType);
        EXPECT_EQ(manager->GetParticipants(), &s.GetParticipantManager());
        EXPECT_EQ(manager->GetRule(), tied_->rule.get());
        EXPECT_EQ(manager->Groups().GetSection(), &s);
    }
    // Finals and online have managers of other types, so callers have to expect null for them.
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtFinal), nullptr);
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtOnline), nullptr);
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtTraining)->GetRankingList(), &s.PracticeClassification());
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtQualy)->GetRankingList(), &s.TrainingClassification());
    EXPECT_EQ(s.GetFinalManager().GetQualifiedList(), &s.QualyClassification());
    EXPECT_EQ(s.GetFinalManager().GetRule(), tied_->rule.get());
    EXPECT_EQ(s.GetFinalManager().GetSectionKey(), s.GetKey());
    EXPECT_EQ(s.GetRecordList().GetRule(), tied_->rule.get());

    TQOR_Section fresh(*engine_);
    const uint32_t key = fresh.Insert();
    // The key did not exist when the final manager was made, so Insert has to pass it on.
    EXPECT_EQ(fresh.GetFinalManager().GetSectionKey(), key);
}

// The current group of the section is the one of the selected race type. Selecting a type clears
// the current group of its manager, so a group has to be set again after each selection.
TEST_F(SectionManagersTest, SelectingARaceTypeGivesItsManagerWithoutCurrentGroup)
{
    TQOR_Section &s = *section_;
    TQOR_Group *qualy = AddGroup(TGroupType::gtQualy, {});
    TQOR_Group *final = AddGroup(TGroupType::gtFinal, {});
    auto onlineGroup = std::make_unique<TQOR_Group>(*engine_);
    TQOR_Group *online = onlineGroup.get();
    s.GetOnlineManager().SetGroup(std::move(onlineGroup));

    EXPECT_EQ(s.SelectRaceType(TGroupType::gtQualy), s.GetGroupManager(TGroupType::gtQualy));
    EXPECT_EQ(s.GetCurrentGroup(), nullptr);
    s.GetGroupManager(TGroupType::gtQualy)->SetCurrentGroup(qualy);
    EXPECT_EQ(s.GetCurrentGroup(), qualy);
    EXPECT_EQ(s.SelectRaceType(TGroupType::gtFinal), &s.GetFinalManager());
    s.GetFinalManager().SetCurrentGroup(final);
    EXPECT_EQ(s.GetCurrentGroup(), final);
    // Online has no phase manager, hence null, yet the race type is selected and its single group
    // becomes the current one without being set.
    EXPECT_EQ(s.SelectRaceType(TGroupType::gtOnline), nullptr);
    EXPECT_EQ(s.GetCurrentGroup(), online);
    EXPECT_EQ(s.GetCurrentRaceType(), TGroupType::gtOnline);
    // Selecting qualifying again forgets its current group.
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtQualy)->GetCurrentGroup(), qualy);
    // The group was still remembered while another race type was selected; only selecting
    // qualifying again clears it.
    s.SelectRaceType(TGroupType::gtQualy);
    EXPECT_EQ(s.GetGroupManager(TGroupType::gtQualy)->GetCurrentGroup(), nullptr);
    EXPECT_EQ(s.SelectRaceType(TGroupType::gtAll), nullptr);
    EXPECT_EQ(s.GetCurrentGroup(), nullptr);

    EXPECT_TRUE(s.HasGroups(TGroupType::gtQualy));
    EXPECT_TRUE(s.HasGroups(TGroupType::gtFinal));
    EXPECT_FALSE(s.HasGroups(TGroupType::gtTraining));
    // The online group set above does not count here.
    EXPECT_FALSE(s.HasGroups(TGroupType::gtOnline));
}

// Driver 0 is in training and in qualifying but counts once, so with drivers 1 and 2 the sum is 3.
// Driver 3 has only a practice group of this section, which does not count.
TEST_F(SectionManagersTest, ParticipantsAreCountedByTheGroupsOfThisSectionAndOfItsParent)
{
    TQOR_Section &s = *section_;
    std::vector<TQOR_UserAdds *> drivers;
    for (uint32_t person = 1; person <= 6; ++person)
        drivers.push_back(Registration(Person(person), s.GetKey()));
    // AddParticipant returns the position in the list, so 0 or more means that the driver was
    // accepted.
    for (TQOR_UserAdds *driver : drivers)
        EXPECT_GE(s.GetParticipantManager().AddParticipant(driver, s.GetKey()), 0);
    AddGroup(TGroupType::gtTraining, {drivers[0]});
    AddGroup(TGroupType::gtQualy, {drivers[0], drivers[1]});
    AddGroup(TGroupType::gtFinal, {drivers[2]});
    AddGroup(TGroupType::gtPractice, {drivers[3]}); // practice does not count
    EXPECT_EQ(s.CountGroupedParticipants(), 3);

    TQOR_Section *parent = Held("Parent", "P", 900);
    auto parentGroup = std::make_unique<TQOR_Group>(*engine_);
    parentGroup->SetRaceType(TGroupType::gtPractice);
    // Practice groups of the parent do count, unlike those of the section itself, so driver 4
    // brings the sum to 4 once the parent is named.
    parent->GetGroupManager(TGroupType::gtPractice)->AddLoadedGroup(std::move(parentGroup))->AppendParticipant(drivers[4], false);
    EXPECT_EQ(s.CountGroupedParticipants(), 3); // no parent named yet
    s.GetSectionData().SetParentId(900);
    EXPECT_EQ(s.CountGroupedParticipants(), 4);
    EXPECT_TRUE(IsParticipantInGroups(drivers[4], parent));
    EXPECT_TRUE(IsParticipantInGroups(drivers[4], &s));
    // The question for a single driver includes the own practice groups, which the count above
    // leaves out.
    EXPECT_TRUE(IsParticipantInGroups(drivers[3], &s));
    EXPECT_FALSE(IsParticipantInGroups(drivers[5], &s));
    EXPECT_FALSE(IsParticipantInGroups(nullptr, &s));
}

// The person decides, not the registration: a second registration of person 1 is refused with -1.
// Persons with key 0 are unknown and cannot be compared, so both of them get in, at positions 1
// and 2.
TEST_F(SectionManagersTest, APersonTakesPartOnceAndTheCombinationMarksSaySo)
{
    TRace_ParticipantManager &participants = section_->GetParticipantManager();
    TQOR_User &person = Person(1);
    TQOR_UserAdds *first = Registration(person, section_->GetKey());
    TQOR_UserAdds *second = Registration(person, section_->GetKey() + 1);
    TQOR_UserAdds *nobody = Registration(Person(0), section_->GetKey());
    TQOR_UserAdds *nobodyElse = Registration(Person(0), section_->GetKey());
    EXPECT_EQ(participants.AddParticipant(first, 5), 0);
    EXPECT_EQ(participants.AddParticipant(second, 6), -1);
    EXPECT_EQ(participants.AddParticipant(nobody, 5), 1);
    EXPECT_EQ(participants.AddParticipant(nobodyElse, 5), 2);
    EXPECT_EQ(participants.AddParticipant(nullptr, 5), -1);
    EXPECT_TRUE(first->GetCombinationFlag());
    EXPECT_FALSE(second->GetCombinationFlag());
    // The refused registration still gets the combination key 6, but its flag stays false; the
    // flag is what marks the registration that takes part.
    EXPECT_EQ(second->GetCombinationKey(), 6u);
    EXPECT_EQ(participants.GetCount(), 3);
    EXPECT_EQ(participants.GetParticipant(0), first);
    EXPECT_EQ(participants.GetParticipant(3), nullptr);
    EXPECT_FALSE(participants.Contains(second));
}

// Numbers start at 1 and follow the order in which the participants were added. Giving and
// clearing them both write to the database at once.
TEST_F(SectionManagersTest, PilotNumbersAreGivenInParticipantOrderAndStored)
{
    TQOR_Section &s = *section_;
    // An empty list answers false, so a section without participants does not pass as numbered.
    EXPECT_FALSE(s.AllPilotNumbersSet());
    std::vector<TQOR_UserAdds *> drivers;
    for (uint32_t person = 1; person <= 3; ++person) {
        drivers.push_back(Registration(Person(person), s.GetKey()));
        s.GetParticipantManager().AddParticipant(drivers.back(), s.GetKey());
    }
    EXPECT_FALSE(s.AllPilotNumbersSet());
    s.NumberParticipants();
    EXPECT_TRUE(s.AllPilotNumbersSet());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Stored("user_adds", drivers[i]->GetKey(), "pilot_nr"), QString::number(i + 1));
    s.ClearParticipantNumbers();
    EXPECT_FALSE(s.AllPilotNumbersSet());
    EXPECT_EQ(Stored("user_adds", drivers[2]->GetKey(), "pilot_nr"), "0");
}

// Reset empties the section for the next event: classifications, participants, groups, temporary
// copies and section data go from memory, while rows in the database and the rule stay.
TEST_F(SectionManagersTest, ResetDropsWhatTheRaceEngineBuiltButKeepsStoredGroups)
{
    TQOR_Section &s = *section_;
    TQOR_UserAdds *driver = Registration(Person(1), s.GetKey());
    driver->SetInUse(true);
    s.GetParticipantManager().AddParticipant(driver, s.GetKey());
    s.PracticeClassification().Add(driver);
    s.TrainingClassification().Add(driver);
    s.QualyClassification().Add(driver);
    bool copyFreed = false;
    // The section owns the temporary copy and the classification only points to it, so both have
    // to go in the same Reset. The flag is a local, and Reset frees the copy before it goes out of
    // scope.
    s.FinalClassification().Add(&s.AddTemporaryPilot(std::make_unique<TTemporaryCopy>(*engine_, copyFreed)));
    s.FinalClassification().Add(driver);
    TQOR_Group *final = AddGroup(TGroupType::gtFinal, {driver});
    const uint32_t finalKey = final->GetKey();
    s.GetFinalManager().SetCurrentGroup(final);
    bool groupFreed = false;
    // A group that reports its own end, to prove that the manager frees it and does not just drop
    // the pointer.
    s.GetGroupManager(TGroupType::gtQualy)->AddLoadedGroup(std::make_unique<TFreedProbe<TQOR_Group>>(*engine_, groupFreed));
    s.GetSectionData().SetSortIndex(30);

    s.Reset();
    EXPECT_TRUE(copyFreed);
    EXPECT_TRUE(groupFreed);
    EXPECT_EQ(s.PracticeClassification().Count() + s.TrainingClassification().Count() + s.QualyClassification().Count() + s.FinalClassification().Count(), 0);
    EXPECT_EQ(s.GetParticipantManager().GetCount(), 0);
    EXPECT_FALSE(driver->GetInUse()); // the participant was reset
    for (TGroupType raceType : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy})
        EXPECT_EQ(s.GetGroupManager(raceType)->GetGroupCount(), 0);
    EXPECT_EQ(s.GetFinalManager().GetGroupCount(), 0);
    EXPECT_EQ(s.GetFinalManager().GetCurrentGroup(), nullptr);
    EXPECT_FALSE(s.GetFinalManager().IsBuilt());
    EXPECT_EQ(s.GetSortIndex(), 0u);
    // The group is gone from memory, but its row remains and can be loaded again.
    EXPECT_EQ(Stored("groups", finalKey, "key"), QString::number(finalKey));
    // The rule and the wiring stay for the next event.
    EXPECT_EQ(s.GetFinalManager().GetRule(), tied_->rule.get());
}

// Unlike a reset, Clear with true also deletes the groups and the rows that depend on them from
// the database.
TEST_F(SectionManagersTest, ClearingTheFinalsTakesTheDriversOutAndCanDeleteTheStoredGroups)
{
    TQOR_UserAdds *driver = Registration(Person(1), section_->GetKey());
    TQOR_Group *a = AddGroup(TGroupType::gtFinal, {driver}, 1, 0);
    const uint32_t aKey = a->GetKey();
    driver->SetGroupPosition(3, TGroupType::gtFinal);
    // The getter further down takes the same 1 and 0, but before the race type.
    driver->SetPilotKeyFull(55, 1, TGroupType::gtFinal, 0);
    Db().Exec("INSERT INTO \"linkup\" (\"group_id\") VALUES (" + QString::number(aKey) + ")");
    Db().Exec("INSERT INTO \"pilot\" (\"group_id\") VALUES (" + QString::number(aKey) + ")");
    // Belongs to the next group key, to show that only the rows of the cleared group are deleted.
    Db().Exec("INSERT INTO \"pilot\" (\"group_id\") VALUES (" + QString::number(aKey + 1) + ")");

    section_->GetFinalManager().Clear(true);
    EXPECT_EQ(section_->GetFinalManager().GetGroupCount(), 0);
    EXPECT_EQ(driver->GetPosition(TGroupType::gtFinal), 0);
    EXPECT_EQ(driver->GetPilotKeyFull(1, 0, TGroupType::gtFinal), 0u);
    EXPECT_EQ(Stored("groups", aKey, "key"), "<no row>");
    EXPECT_EQ(Db().QueryInt("SELECT count(*) FROM \"linkup\""), 0);
    EXPECT_EQ(Db().QueryInt("SELECT count(*) FROM \"pilot\""), 1); // another group's row stays
}

// Heats can be made for a single driver or for all groups of a phase; both take their number from
// the scheme of that phase. The three different counts 2, 3 and 4 show that no phase reads the
// scheme of another.
TEST_F(SectionManagersTest, HeatsComeFromTheSchemesOfTheRule)
{
    TQOR_Section &s = *section_;
    TQOR_Rule &rule = *tied_->rule;
    rule.GetPracticeScheme()->SetHeatCount(2);
    rule.GetTrainingScheme()->SetHeatCount(3);
    rule.GetQualifyingScheme()->SetHeatCount(4);
    TQOR_UserAdds *driver = Registration(Person(1), s.GetKey());
    s.EnsurePracticeHeats(*driver);
    s.EnsureTrainingHeats(*driver);
    s.EnsureQualyHeats(*driver);
    EXPECT_EQ(driver->GetPracticeHeatCount(), 2);
    EXPECT_EQ(driver->GetTrainingHeatCount(), 3);
    EXPECT_EQ(driver->GetQualyHeatCount(), 4);

    TQOR_Group *training = AddGroup(TGroupType::gtTraining, {});
    TQOR_Group *qualy = AddGroup(TGroupType::gtQualy, {});
    s.CreateTrainingHeats();
    s.CreateQualyHeats();
    EXPECT_EQ(training->GetTrainingHeatCount(), 3);
    EXPECT_EQ(qualy->GetQualyHeatCount(), 4);

    // Finals: heats of the final level, and none under a scheme without
    // finals or when the section does not run its finals.
    rule.GetFinalScheme()->SetFinalModeCode(0);
    // One count per final level, starting with level 1, so the main final gets 3 heats.
    rule.GetFinalScheme()->SetHeatCounts({3, 2, 2, 1, 1});
    rule.GetFinalScheme()->SetTrainingFlags({});
    TQOR_Group *mainFinal = AddGroup(TGroupType::gtFinal, {}, 1, 0);
    s.CreateFinalHeats();
    EXPECT_EQ(mainFinal->GetFinalHeatCount(), 3);
    s.CreateFinalHeatsForPilot(*mainFinal, *driver);
    EXPECT_NE(driver->GetFinalHeat(mainFinal->GetKey(), 2), nullptr);

    TQOR_Group *semi = AddGroup(TGroupType::gtFinal, {}, 2, 1);
    rule.SetType(RuleType::kCombination);
    // An ordinary section leaves finals that are run apart to its linked sections, so no heats are
    // made for the semi-final.
    rule.SetFinalMode(RulePhaseMode::kSeparately);
    s.CreateFinalHeats();
    EXPECT_EQ(semi->GetFinalHeatCount(), 0);
    // Back to a rule under which the finals do run, so that the missing heats can only come from
    // mode 3, the scheme without finals.
    rule.SetType(RuleType::kStandard);
    rule.GetFinalScheme()->SetFinalModeCode(3);
    s.CreateFinalHeats();
    EXPECT_EQ(semi->GetFinalHeatCount(), 0);
}

// Both drivers are in the qualifying classification, but only one is in a final group. The
// position 4 of the other is a leftover from an earlier grouping and becomes 0, while the grouped
// driver keeps position 2.
TEST_F(SectionManagersTest, UngroupedFinalistsLoseTheirFinalPosition)
{
    TQOR_UserAdds *inGroup = Registration(Person(1), section_->GetKey());
    TQOR_UserAdds *outside = Registration(Person(2), section_->GetKey());
    AddGroup(TGroupType::gtFinal, {inGroup});
    inGroup->SetGroupPosition(2, TGroupType::gtFinal);
    outside->SetGroupPosition(4, TGroupType::gtFinal);
    section_->QualyClassification().Add(inGroup);
    section_->QualyClassification().Add(outside);
    section_->ResetUngroupedFinalPositions();
    EXPECT_EQ(inGroup->GetPosition(TGroupType::gtFinal), 2);
    EXPECT_EQ(outside->GetPosition(TGroupType::gtFinal), 0);
    // Losing the position does not remove the driver from the finalists: taking part in the finals
    // follows from the qualifying classification, not from a group.
    EXPECT_TRUE(section_->IsParticipantOfRaceType(outside, TGroupType::gtFinal));
    EXPECT_FALSE(section_->IsParticipantOfRaceType(outside, TGroupType::gtQualy));
    EXPECT_FALSE(section_->IsParticipantOfRaceType(outside, TGroupType::gtPractice));
}

} // namespace
