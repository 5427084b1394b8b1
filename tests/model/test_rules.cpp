/*
 * Tests a rule's whole life against the engine of the fixture: defaults, storing and loading,
 * lookup, sorting, copying, validity and the in-use flag. Rules reach the tables through Insert,
 * and TCore_MasterData::LoadAll reads them back, ties the five schemes to each and stores default
 * schemes where a rule has none. Tests that need schemes therefore insert first, load next, and
 * then work on the loaded rule. Stored, SchemeRows and AuditLines look past the objects at what
 * was written. The in-use tests link several loaded rules through their qualifying schemes and
 * watch the flag travel.
 */
#include "model/Rule.h"
#include "model/MasterData.h"

#include "common/Clock.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"

#include "EngineFixture.h"
#include "MapTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// The instant at which the clock is held in the defaults test, and so the validity a new rule is
// expected to carry.
const QDateTime kNoon(QDate(2026, 3, 14), QTime(12, 0));

// GoogleTest builds a new fixture object for each test. The tests expect exact numbers of rules,
// schemes and audit lines, so they rely on starting with empty tables.
class RuleTest : public TEngineFixture {
protected:
    // Only the row and its key outlive the call, since the rule object is local. A test that needs
    // an object loads it through the master data. Each call also writes one audit line, which
    // matters where lines are counted.
    uint32_t InsertRule(const QString &name, uint16_t type = RuleType::kStandard)
    {
        TQOR_Rule rule(*engine_);
        rule.SetRuleName(name);
        rule.SetType(type);
        return rule.Insert();
    }

    // This overload hides the base function of the same name, so the call inside must be qualified
    // to reach the version that takes a table. A key whose row is gone yields the text "<no row>".
    QString Stored(uint32_t key, const QString &column)
    {
        return TEngineFixture::Stored(QStringLiteral("rules"), key, column);
    }

    // The rows of each scheme table, practice to championship.
    std::vector<size_t> SchemeRows()
    {
        // These are totals over whole tables, not per rule: two rows could be one for each of two
        // rules or both for the same one. Tests that care also check the rule id of the schemes.
        return {LoadEntities<TQOR_E_Scheme>(*engine_).size(), LoadEntities<TQOR_T_Scheme>(*engine_).size(),
                LoadEntities<TQOR_H_Scheme>(*engine_).size(), LoadEntities<TQOR_F_Scheme>(*engine_).size(),
                LoadEntities<TQOR_CH_Scheme>(*engine_).size()};
    }

    void InsertSection(uint32_t ruleKey)
    {
        // The guard borrows a query from the engine's pool and gives it back at the end of the
        // scope, so the helper leaves no slot in use.
        TQueryGuard query(*engine_);
        // The rule key is written as given, and it need not belong to a stored rule; the section
        // count test uses this.
        query->SetSQL(QStringLiteral("INSERT INTO sections (section_name, rule_id) VALUES ('S', ?1)"));
        query->Params().BindInt(1, ruleKey);
        query->ExecSQL();
    }

    // The names of the list in its order.
    static QStringList Names(const TQOR_RuleList &list)
    {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list[i]->GetRuleName();
        return names;
    }
};

TEST_F(RuleTest, ANewRuleStoresTheDefaultsOfItsColumns)
{
    // The clock must be in place before the rule is built, because the new rule already has the
    // current time as both ends of its validity. It stays in force until the end of the test, so
    // Insert sees the same time.
    TFixedWallClock clock(kNoon);
    TQOR_Rule rule(*engine_);
    EXPECT_EQ(rule.GetValidFrom(), kNoon);
    EXPECT_EQ(rule.GetValidTo(), kNoon);
    // A rule that did not come through the master data has no schemes; the getters return null
    // rather than a default scheme.
    EXPECT_EQ(rule.GetPracticeScheme(), nullptr);
    EXPECT_EQ(rule.GetChampionshipScheme(), nullptr);
    const uint32_t key = rule.Insert();

    struct Case {
        const char *column;
        const char *value;
    };
    // Values are compared as text, as Stored returns them. Final mode is the one mode whose
    // default is 2 instead of 1. Sections 1 and 6 check both ends of the six columns.
    const Case cases[] = {
        {"type", "1"},
        {"rulename", ""},
        {"ruledescription", ""},
        {"tp_top_rule_id", "0"},
        {"tp_plus_rule_id", "0"},
        {"tp_practice_mode", "1"},
        {"tp_training_mode", "1"},
        {"tp_qualy_mode", "1"},
        {"tp_final_mode", "2"},
        {"tp_rankinglist_mode", "1"},
        {"tp_top_pilot_count", "38"},
        {"tp_plus_pilot_count", "0"},
        {"cb_section_1_id", "0"},
        {"cb_section_6_id", "0"},
        {"locked", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Stored(key, QString::fromLatin1(c.column)), QString::fromLatin1(c.value)) << c.column;
    // The dates are stored as day numbers, so the text is read as a double and turned back into a
    // date before it is compared.
    for (const char *column : {"validfrom", "validto"})
        EXPECT_EQ(DayNumberToDateTime(Stored(key, QString::fromLatin1(column)).toDouble()), kNoon) << column;
    // The expected value is read from the object after Insert, so the test asks only that row and
    // object agree and not how the number arises.
    EXPECT_EQ(Stored(key, QStringLiteral("f_key")), QString::number(rule.GetForeignKey()));
}

TEST_F(RuleTest, InsertLoadUpdateAndDeleteWithTheirAuditLines)
{
    TQOR_Rule rule(*engine_);
    // The "%1" is there on purpose: with chained QString::arg calls, a marker inside text already
    // filled in would be replaced by the next argument and spoil the audit line.
    rule.SetRuleName(QStringLiteral("GT8 100% %1"));
    rule.SetRuleDescription(QStringLiteral("1:8 GT"));
    rule.SetType(RuleType::kTopPlus);
    rule.SetValidity(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
    rule.SetTopRuleId(11);
    rule.SetPlusRuleId(12);
    // The modes and pilot counts differ from the column defaults (final mode 1 against 2, the
    // other modes 2 against 1, top pilots 20 against 38), so a column left out when storing or
    // loading would show.
    rule.SetPracticeMode(2);
    rule.SetTrainingMode(2);
    rule.SetQualyMode(2);
    rule.SetFinalMode(1);
    rule.SetRankingListMode(2);
    rule.SetTopPilotCount(20);
    rule.SetPlusPilotCount(15);
    // Sections 1 to 6 get the keys 101 to 106, each different, so that two swapped columns cannot
    // go unnoticed.
    for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
        rule.SetCombinedSectionKey(n, 100 + n);
    rule.SetSyncKey(42);
    rule.SetLocked(true);
    const uint32_t key = rule.Insert();
    ASSERT_GT(key, 0u);

    TCore_MasterData master(*engine_);
    master.LoadAll();
    // An assertion that ends the test, because the next line takes element 0 of the list.
    ASSERT_EQ(master.Rules().Count(), 1);
    // The reference points into the list held by the master data, so master has to stay alive
    // while it is used.
    TQOR_Rule &loaded = *master.Rules()[0];
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetSyncKey(), 42);
    EXPECT_EQ(loaded.GetRuleName(), rule.GetRuleName());
    EXPECT_EQ(loaded.GetRuleDescription(), rule.GetRuleDescription());
    EXPECT_EQ(loaded.GetType(), RuleType::kTopPlus);
    EXPECT_EQ(loaded.GetValidFrom(), rule.GetValidFrom());
    EXPECT_EQ(loaded.GetValidTo(), rule.GetValidTo());
    EXPECT_EQ(loaded.GetTopRuleId(), 11u);
    EXPECT_EQ(loaded.GetPlusRuleId(), 12u);
    EXPECT_EQ(loaded.GetPracticeMode(), 2);
    EXPECT_EQ(loaded.GetTrainingMode(), 2);
    EXPECT_EQ(loaded.GetQualyMode(), 2);
    EXPECT_EQ(loaded.GetFinalMode(), 1);
    EXPECT_EQ(loaded.GetRankingListMode(), 2);
    EXPECT_EQ(loaded.GetTopPilotCount(), 20);
    EXPECT_EQ(loaded.GetPlusPilotCount(), 15);
    for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
        EXPECT_EQ(loaded.GetCombinedSectionKey(n), uint32_t(100 + n)) << n;
    // The stored lock is read back, so that an update does not lift it.
    EXPECT_TRUE(loaded.GetLocked());

    loaded.SetRuleName(QStringLiteral("GT8 Open"));
    loaded.SetTopPilotCount(30);
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(key, QStringLiteral("rulename")), QStringLiteral("GT8 Open"));
    EXPECT_EQ(Stored(key, QStringLiteral("tp_top_pilot_count")), QStringLiteral("30"));
    EXPECT_EQ(Stored(key, QStringLiteral("locked")), QStringLiteral("1"));
    // The update goes through the loaded object, yet the row must still hold the foreign key which
    // the first object received on Insert.
    EXPECT_EQ(Stored(key, QStringLiteral("f_key")), QString::number(rule.GetForeignKey()));

    ASSERT_TRUE(loaded.Delete());
    EXPECT_EQ(Stored(key, QStringLiteral("rulename")), QStringLiteral("<no row>"));
    // The first object still carries the key of the deleted row. Its update finds nothing to
    // change, returns false and leaves no audit line, as the three lines expected below show.
    EXPECT_FALSE(rule.Update());

    // The schemes the load stored write no line, and deleting the rule keeps
    // them.
    EXPECT_EQ(SchemeRows(), (std::vector<size_t>{1, 1, 1, 1, 1}));
    // The "%1" of the stored name stays as it is.
    const QString keyText = QString::number(key);
    // Each line names the rule as it was called at that moment: the insert has the old name, the
    // update already the new one.
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted Rule \"GT8 100% %1\" [Key: ") + keyText + u']',
                                         QStringLiteral("Updated Rule \"GT8 Open\" [Key: ") + keyText + u']',
                                         QStringLiteral("Deleted Rule \"GT8 Open\" [Key: ") + keyText + u']'}));
}

// LoadAll writes to the database here. Two of the ten schemes needed are inserted by hand, so the
// load has to add eight, five for the first rule and three for the second, which makes two rows in
// each table.
TEST_F(RuleTest, ARuleWithoutSchemesGetsOneOfEachKindAndReloadingAddsNone)
{
    const uint32_t bare = InsertRule(QStringLiteral("Bare"));
    // A rule with a qualifying and a final scheme of its own gets only the
    // three it lacks.
    const uint32_t partly = InsertRule(QStringLiteral("Partly"));
    TQOR_H_Scheme heat(*engine_);
    heat.SetRuleId(partly);
    // A value set by hand, to show later that the loaded scheme carries the stored data.
    heat.SetMaxDrivers(12);
    const uint32_t heatKey = heat.Insert();
    TQOR_F_Scheme final(*engine_);
    final.SetRuleId(partly);
    const uint32_t finalKey = final.Insert();

    {
        // The block ends the first master data before the second is loaded, so the second has to
        // find its schemes in the tables.
        TCore_MasterData master(*engine_);
        master.LoadAll();
        EXPECT_EQ(SchemeRows(), (std::vector<size_t>{2, 2, 2, 2, 2}));
        for (uint32_t key : {bare, partly}) {
            const TQOR_Rule *rule = master.Rules().FindByKey(key);
            // These checks stop the test on null, because the lines after them dereference the
            // pointers.
            ASSERT_NE(rule, nullptr);
            ASSERT_NE(rule->GetPracticeScheme(), nullptr);
            ASSERT_NE(rule->GetTrainingScheme(), nullptr);
            ASSERT_NE(rule->GetQualifyingScheme(), nullptr);
            ASSERT_NE(rule->GetFinalScheme(), nullptr);
            ASSERT_NE(rule->GetChampionshipScheme(), nullptr);
            EXPECT_EQ(rule->GetPracticeScheme()->GetRuleId(), key);
            EXPECT_EQ(rule->GetTrainingScheme()->GetRuleId(), key);
            EXPECT_EQ(rule->GetQualifyingScheme()->GetRuleId(), key);
            EXPECT_EQ(rule->GetFinalScheme()->GetRuleId(), key);
            EXPECT_EQ(rule->GetChampionshipScheme()->GetRuleId(), key);
            // The schemes are the master data's own.
            EXPECT_EQ(rule->GetPracticeScheme(), master.PracticeSchemes().FindByRule(key));
            EXPECT_EQ(rule->GetChampionshipScheme(), master.ChampionshipSchemes().FindByRule(key));
            // A key above zero shows that the added scheme was really stored and not merely
            // created in memory.
            EXPECT_GT(rule->GetChampionshipScheme()->GetKey(), 0u);
        }
        const TQOR_Rule *rule = master.Rules().FindByKey(partly);
        // The key proves that the rule is tied to the row inserted by hand and not to a default
        // put beside it.
        EXPECT_EQ(rule->GetQualifyingScheme()->GetKey(), heatKey);
        EXPECT_EQ(rule->GetQualifyingScheme()->GetMaxDrivers(), 12);
        EXPECT_EQ(rule->GetFinalScheme()->GetKey(), finalKey);
    }

    TCore_MasterData again(*engine_);
    again.LoadAll();
    // Still two rows in each table: the defaults stored by the first load are found again and not
    // added a second time.
    EXPECT_EQ(SchemeRows(), (std::vector<size_t>{2, 2, 2, 2, 2}));
    EXPECT_EQ(again.Rules().FindByKey(bare)->GetTrainingScheme()->GetRuleId(), bare);
    // The two lines come from the two InsertRule calls. Neither the schemes inserted by hand nor
    // those stored by the load write one.
    EXPECT_EQ(AuditLines().size(), 2);
}

TEST_F(RuleTest, TheListSortsByNameIgnoringCaseAndKeepsEqualNamesInOrder)
{
    struct Case {
        QStringList before;
        QStringList after;
    };
    // The first two cases differ only in the order of "A" and "a", and each keeps its own order. A
    // sort that broke ties by case would give the same result for both and fail one of them. The
    // third case puts a name before a longer one that begins with it.
    const Case cases[] = {
        {{"b", "A", "a"}, {"A", "a", "b"}},
        {{"b", "a", "A"}, {"a", "A", "b"}},
        {{"ab", "a"}, {"a", "ab"}},
        {{"GT8", "Elektro 1:10", "gt8 open"}, {"Elektro 1:10", "GT8", "gt8 open"}},
    };
    for (const Case &c : cases) {
        TQOR_RuleList list(*engine_);
        for (const QString &name : c.before) {
            auto rule = std::make_unique<TQOR_Rule>(*engine_);
            rule->SetRuleName(name);
            // The list takes over ownership, so the local pointer must not be used after this.
            list.Add(std::move(rule));
        }
        list.Sort();
        EXPECT_EQ(Names(list), c.after) << c.before.join(u',').toStdString();
    }

    // Loading sorts too.
    InsertRule(QStringLiteral("b"));
    InsertRule(QStringLiteral("A"));
    InsertRule(QStringLiteral("a"));
    TCore_MasterData master(*engine_);
    master.LoadAll();
    // The rows went in as "b", "A", "a"; the two names that are equal without case come out in the
    // order of their insertion.
    EXPECT_EQ(Names(master.Rules()), (QStringList{"A", "a", "b"}));
}

TEST_F(RuleTest, FindByNameIsExactAndRemovingKeepsTheRow)
{
    const uint32_t key = InsertRule(QStringLiteral("Touring"));
    TCore_MasterData master(*engine_);
    master.LoadAll();
    TQOR_RuleList &rules = master.Rules();

    // The lookup takes a rule and compares its name, so a rule that was never stored can serve as
    // the search value. Unlike sorting, it heeds case, and a trailing space counts too.
    TQOR_Rule probe(*engine_);
    probe.SetRuleName(QStringLiteral("Touring"));
    EXPECT_EQ(rules.FindByName(probe), rules.FindByKey(key));
    probe.SetRuleName(QStringLiteral("touring"));
    EXPECT_EQ(rules.FindByName(probe), nullptr);
    probe.SetRuleName(QStringLiteral("Touring "));
    EXPECT_EQ(rules.FindByName(probe), nullptr);

    // The list has one entry, at index 0. An index past the end gives null.
    EXPECT_EQ(rules.Get(1), nullptr);
    rules.RemoveRule(rules.FindByKey(key));
    EXPECT_EQ(rules.Count(), 0);
    // The rule has left the list, so removing it again by key finds nothing and reports false.
    EXPECT_FALSE(rules.RemoveByKey(key));
    // Removal affects the loaded list alone; it is Delete on the rule that takes the row out of
    // the table.
    EXPECT_EQ(Stored(key, QStringLiteral("rulename")), QStringLiteral("Touring"));
}

TEST_F(RuleTest, MatchesFilterLooksInNameAndDescription)
{
    TQOR_Rule rule(*engine_);
    rule.SetRuleName(QStringLiteral("GT8 Open"));
    rule.SetRuleDescription(QStringLiteral("Straßenklasse Verbrenner"));
    struct Case {
        const char *filter;
        bool matches;
    };
    // An empty filter matches every rule. Otherwise the filter is sought as one piece, ignoring
    // case: "T8 o" is found across the space in "GT8 Open". Case is ignored letter by letter, so
    // "STRAßE" matches "Straßenklasse" while "STRASSE" does not, as ß is not taken for ss.
    const Case cases[] = {
        {"", true},        {"gt", true},      {"T8 o", true},  {"verbrenner", true},
        {"STRASSE", false}, {"STRAßE", true}, {"elektro", false}, {"gt9", false},
    };
    // The filters contain ß, which takes two bytes in UTF-8; fromLatin1 would turn it into two
    // wrong characters.
    for (const Case &c : cases)
        EXPECT_EQ(rule.MatchesFilter(QString::fromUtf8(c.filter)), c.matches) << c.filter;
}

TEST_F(RuleTest, TypeIndexAndTypeText)
{
    // The maps hold no entry for "Open / Promo": type 4 has the same fixed text in both languages,
    // while the other valid types take theirs from the map.
    const TMapTexts english({{12495, QStringLiteral("Standard")},
                         {12496, QStringLiteral("Top / Plus")},
                         {12497, QStringLiteral("Combination")},
                         {12498, QStringLiteral("Performance")}});
    const TMapTexts german({{12495, QStringLiteral("Standard")},
                        {12496, QStringLiteral("Top / Plus")},
                        {12497, QStringLiteral("Kombination")},
                        {12498, QStringLiteral("Leistung")}});
    struct Case {
        uint16_t type;
        int index;
        const char *english;
        const char *german;
    };
    // Types 1 to 5 map to the index one below them, so type 5 gives 4. Values outside that range
    // share index 5 and the text "< ! >". Type 0 is covered because subtracting one would go below
    // the range, and 65535 because it is the largest value the field can hold.
    const Case cases[] = {
        {0, 5, "< ! >", "< ! >"},
        {1, 0, "Standard", "Standard"},
        {2, 1, "Top / Plus", "Top / Plus"},
        {3, 2, "Combination", "Kombination"},
        {4, 3, "Open / Promo", "Open / Promo"},
        {5, 4, "Performance", "Leistung"},
        {6, 5, "< ! >", "< ! >"},
        {65535, 5, "< ! >", "< ! >"},
    };
    TQOR_Rule rule(*engine_);
    for (const Case &c : cases) {
        rule.SetType(c.type);
        EXPECT_EQ(rule.GetTypeIndex(), c.index) << c.type;
        EXPECT_EQ(rule.GetTypeText(english), QString::fromLatin1(c.english)) << c.type;
        EXPECT_EQ(rule.GetTypeText(german), QString::fromLatin1(c.german)) << c.type;
    }
}

TEST_F(RuleTest, CombinedSectionKeysOutsideOneToSixAreZero)
{
    TQOR_Rule rule(*engine_);
    for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
        rule.SetCombinedSectionKey(n, 10 * n);
    // Writes to 0 and 7 are ignored. That sections 1 and 6 still read 10 and 60 afterwards shows
    // that the 99 did not land in a neighbour.
    rule.SetCombinedSectionKey(0, 99);
    rule.SetCombinedSectionKey(7, 99);
    const std::pair<int, uint32_t> cases[] = {{-1, 0}, {0, 0}, {1, 10}, {3, 30}, {6, 60}, {7, 0}};
    for (const auto &[n, key] : cases)
        EXPECT_EQ(rule.GetCombinedSectionKey(n), key) << n;
}

TEST_F(RuleTest, AssignFromCopiesTheStoredValuesButNotKeyFlagsOrSchemes)
{
    const uint32_t key = InsertRule(QStringLiteral("Source"), RuleType::kCombination);
    TCore_MasterData master(*engine_);
    master.LoadAll();
    // The source has to be a loaded rule, with a key and schemes of its own; otherwise the checks
    // for an empty key and missing schemes in the copy would prove nothing.
    TQOR_Rule &source = *master.Rules().FindByKey(key);
    source.SetSyncKey(9);
    source.SetRuleDescription(QStringLiteral("Desc"));
    source.SetTopRuleId(3);
    source.SetPlusRuleId(4);
    source.SetRankingListMode(2);
    source.SetPlusPilotCount(7);
    source.SetCombinedSectionKey(6, 66);
    source.SetLocked(true);
    source.SetInUse(true);

    TQOR_Rule copy(*engine_);
    copy.AssignFrom(source);
    // The copy stays a rule not yet stored: no key, no foreign key, neither flag and no schemes.
    // The sync key, by contrast, does come along.
    EXPECT_EQ(copy.GetKey(), 0u);
    EXPECT_EQ(copy.GetForeignKey(), 0);
    EXPECT_FALSE(copy.GetLocked());
    EXPECT_FALSE(copy.GetInUse());
    EXPECT_EQ(copy.GetQualifyingScheme(), nullptr);
    EXPECT_EQ(copy.GetSyncKey(), 9);
    EXPECT_EQ(copy.GetRuleName(), QStringLiteral("Source"));
    EXPECT_EQ(copy.GetRuleDescription(), QStringLiteral("Desc"));
    EXPECT_EQ(copy.GetType(), RuleType::kCombination);
    EXPECT_EQ(copy.GetValidFrom(), source.GetValidFrom());
    EXPECT_EQ(copy.GetTopRuleId(), 3u);
    EXPECT_EQ(copy.GetPlusRuleId(), 4u);
    EXPECT_EQ(copy.GetRankingListMode(), 2);
    // Final mode was never set in this test, so 2 is the default, carried over from the source.
    EXPECT_EQ(copy.GetFinalMode(), 2);
    EXPECT_EQ(copy.GetPlusPilotCount(), 7);
    EXPECT_EQ(copy.GetCombinedSectionKey(6), 66u);
}

TEST_F(RuleTest, SectionCountCountsTheSectionsOfTheRule)
{
    const uint32_t used = InsertRule(QStringLiteral("Used"));
    const uint32_t unused = InsertRule(QStringLiteral("Unused"));
    InsertSection(used);
    InsertSection(used);
    // The sum of two positive keys equals neither of them, so this third section must not appear
    // in either count.
    InsertSection(used + unused);
    // Setting the key is enough: the count is taken from the sections table and needs no loaded
    // rule.
    TQOR_Rule rule(*engine_);
    rule.SetKey(used);
    EXPECT_EQ(rule.GetSectionCount(), 2u);
    rule.SetKey(unused);
    EXPECT_EQ(rule.GetSectionCount(), 0u);
    // The borrowed query went back to the pool each time.
    for (int i = 0; engine_->GetPoolSlot(i); ++i)
        EXPECT_FALSE(engine_->GetPoolSlot(i)->GetInUse()) << i;
}

// The rule is loaded through the master data with its default schemes,
// which are valid; each case changes the schemes and says whether the rule
// stays valid.
TEST_F(RuleTest, ConfigurationValidityChecksTrainingQualifyingFinalAndChampionship)
{
    const uint32_t key = InsertRule(QStringLiteral("Checked"));
    // Each change is made to a freshly loaded rule with default schemes, so a case lists only what
    // departs from a valid setup.
    struct Case {
        const char *what;
        std::function<void(TQOR_Rule &)> change;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"defaults", [](TQOR_Rule &) {}, true},
        {"training 3 heats, 4 counted",
         [](TQOR_Rule &r) {
             r.GetTrainingScheme()->SetHeatCount(3);
             // Counted heats may equal the heats held but not exceed them: 4 of 3 fails, 3 of 3
             // passes. A phase run value of 1 takes the phase out of the check, so the same
             // numbers then pass.
             r.GetTrainingScheme()->SetCountedHeatCount(4);
         },
         false},
        {"the same, training not run",
         [](TQOR_Rule &r) {
             r.GetTrainingScheme()->SetHeatCount(3);
             r.GetTrainingScheme()->SetCountedHeatCount(4);
             r.GetTrainingScheme()->SetPhaseRun(1);
         },
         true},
        {"training 3 heats, 3 counted",
         [](TQOR_Rule &r) {
             r.GetTrainingScheme()->SetHeatCount(3);
             r.GetTrainingScheme()->SetCountedHeatCount(3);
         },
         true},
        {"training no drivers", [](TQOR_Rule &r) { r.GetTrainingScheme()->SetMaxDrivers(0); }, false},
        {"training no race time",
         [](TQOR_Rule &r) { r.GetTrainingScheme()->SetRaceTime(DurationFromSeconds(0)); }, false},
        {"training no heats",
         [](TQOR_Rule &r) {
             r.GetTrainingScheme()->SetHeatCount(0);
             // The counted heats go to zero as well, so that the case fails for the missing heats
             // and not because more are counted than held.
             r.GetTrainingScheme()->SetCountedHeatCount(0);
         },
         false},
        {"training best laps without a number",
         [](TQOR_Rule &r) {
             // Rating code 1 rates by best laps and so needs a number of laps above zero.
             r.GetTrainingScheme()->SetRatingCode(1);
             r.GetTrainingScheme()->SetBestLapsCount(0);
         },
         false},
        {"training best laps with a number",
         [](TQOR_Rule &r) {
             r.GetTrainingScheme()->SetRatingCode(1);
             r.GetTrainingScheme()->SetBestLapsCount(3);
         },
         true},
        {"qualifying no drivers", [](TQOR_Rule &r) { r.GetQualifyingScheme()->SetMaxDrivers(0); }, false},
        {"qualifying not run, no drivers",
         [](TQOR_Rule &r) {
             r.GetQualifyingScheme()->SetMaxDrivers(0);
             r.GetQualifyingScheme()->SetPhaseRun(1);
         },
         true},
        {"qualifying more counted than heats",
         [](TQOR_Rule &r) {
             TQOR_H_Scheme &heat = *r.GetQualifyingScheme();
             // One more than the heats held, whatever their default number is.
             heat.SetCountedHeatCount(heat.GetHeatCount() + 1);
         },
         false},
        {"practice takes no part",
         [](TQOR_Rule &r) {
             r.GetPracticeScheme()->SetMaxDrivers(0);
             // Here the phase is not taken out by its run value, as it is in the qualifying case;
             // practice without drivers passes because practice is not checked at all.
             r.GetPracticeScheme()->SetPhaseRun(0);
         },
         true},
        {"final mode 0 without drivers", [](TQOR_Rule &r) { r.GetFinalScheme()->SetMaxDrivers(0); }, false},
        {"final mode 1 without drivers",
         [](TQOR_Rule &r) {
             // The numbers in the case names are not the codes set: "final mode 1" goes with code
             // 2 and "final mode 2" with code 1, while 3 is the same in both. Code 2 needs the
             // ordinary driver count, code 1 the separate ext count, and code 3 neither.
             r.GetFinalScheme()->SetFinalModeCode(2);
             r.GetFinalScheme()->SetMaxDrivers(0);
         },
         false},
        {"final mode 2 without drivers of its own",
         [](TQOR_Rule &r) {
             r.GetFinalScheme()->SetFinalModeCode(1);
             r.GetFinalScheme()->SetExtMaxDrivers(0);
         },
         false},
        {"final mode 2 needs only its own drivers",
         [](TQOR_Rule &r) {
             r.GetFinalScheme()->SetFinalModeCode(1);
             r.GetFinalScheme()->SetMaxDrivers(0);
         },
         true},
        {"final mode 3 needs nothing",
         [](TQOR_Rule &r) {
             r.GetFinalScheme()->SetFinalModeCode(3);
             r.GetFinalScheme()->SetMaxDrivers(0);
             r.GetFinalScheme()->SetExtMaxDrivers(0);
         },
         true},
        {"qualifying points without a scheme",
         [](TQOR_Rule &r) { r.GetChampionshipScheme()->SetQualyPoints(1); }, false},
        {"qualifying points with an unknown scheme",
         [](TQOR_Rule &r) {
             r.GetChampionshipScheme()->SetQualyPoints(1);
             // The key must be found in the list passed to the check. Only 5 and 6 are added to it
             // below, so 99 is unknown.
             r.GetChampionshipScheme()->SetQualyPointsSchemeId(99);
         },
         false},
        {"qualifying points with a scheme",
         [](TQOR_Rule &r) {
             r.GetChampionshipScheme()->SetQualyPoints(1);
             r.GetChampionshipScheme()->SetQualyPointsSchemeId(5);
         },
         true},
        {"a scheme named but no points asked",
         [](TQOR_Rule &r) { r.GetChampionshipScheme()->SetQualyPointsSchemeId(99); }, true},
        {"final points with a scheme",
         [](TQOR_Rule &r) {
             r.GetChampionshipScheme()->SetFinalPoints(1);
             r.GetChampionshipScheme()->SetFinalPointsSchemeId(6);
         },
         true},
        {"final points without a scheme", [](TQOR_Rule &r) { r.GetChampionshipScheme()->SetFinalPoints(1); }, false},
        {"graded final points with both schemes",
         [](TQOR_Rule &r) {
             // Graded points need the second and the third scheme; the next case leaves out the
             // third and fails.
             r.GetChampionshipScheme()->SetGradedFinalPoints(1);
             r.GetChampionshipScheme()->SetFinalPointsScheme2Id(5);
             r.GetChampionshipScheme()->SetFinalPointsScheme3Id(6);
         },
         true},
        {"graded final points without the third",
         [](TQOR_Rule &r) {
             r.GetChampionshipScheme()->SetGradedFinalPoints(1);
             r.GetChampionshipScheme()->SetFinalPointsScheme2Id(5);
         },
         false},
    };
    for (const Case &c : cases) {
        // New master data for each case, so that one case's changes do not reach the next. The
        // changes are never stored; the row and its default schemes stay as they were.
        TCore_MasterData master(*engine_);
        master.LoadAll();
        for (uint32_t pointsKey : {5u, 6u}) {
            auto points = std::make_unique<TQOR_P_Scheme>(*engine_);
            // A key is all that is needed here: the schemes are added to the list in memory and
            // not inserted.
            points->SetKey(pointsKey);
            master.PointsSchemes().Add(std::move(points));
        }
        TQOR_Rule &rule = *master.Rules().FindByKey(key);
        c.change(rule);
        EXPECT_EQ(rule.IsConfigurationValid(master.PointsSchemes()), c.valid) << c.what;
    }

    // A rule without its schemes is not valid.
    TQOR_Rule untied(*engine_);
    TQOR_P_SchemeList none(*engine_);
    // All scheme pointers are null in this rule, so the check has to answer false without
    // following them.
    EXPECT_FALSE(untied.IsConfigurationValid(none));
}

// Rules whose qualifying start order comes from another rule's ranking list:
// each case stores its own rules and loads them into master data of its own
// (the rules of earlier cases load with their stored schemes, which pass
// nothing on).
class RuleInUseTest : public RuleTest {
protected:
    struct TRules {
        TCore_MasterData master;
        std::vector<uint32_t> keys;
        explicit TRules(TNexus_ServerEngine &engine) : master(engine) {}
        // Rules are found by key and not by list position, because the list also holds rules of
        // earlier cases under the same names "R0", "R1" and so on. keys keeps the order of the
        // links.
        TQOR_Rule &operator[](size_t i) { return *master.Rules().FindByKey(keys[i]); }
        std::vector<bool> InUse()
        {
            std::vector<bool> flags;
            for (size_t i = 0; i < keys.size(); ++i)
                flags.push_back((*this)[i].GetInUse());
            return flags;
        }
    };

    // Rule i takes its ranking list from rule links[i] (an index; -1 none).
    std::unique_ptr<TRules> MakeRules(const std::vector<int> &links, uint8_t startOrder = 3,
                                      uint8_t rankingListMode = 1, uint8_t qualifyingRun = 0)
    {
        auto rules = std::make_unique<TRules>(*engine_);
        // All rules are stored before the load, which gives them their schemes, and linked only
        // afterwards: a link may point forward to a rule whose key would not exist yet in a single
        // pass.
        for (size_t i = 0; i < links.size(); ++i)
            rules->keys.push_back(InsertRule(QStringLiteral("R%1").arg(i)));
        rules->master.LoadAll();
        for (size_t i = 0; i < links.size(); ++i) {
            TQOR_H_Scheme &heat = *(*rules)[i].GetQualifyingScheme();
            heat.SetStartOrder(startOrder);
            heat.SetRankingListMode(rankingListMode);
            heat.SetPhaseRun(qualifyingRun);
            // With links {1, 0}, rule 0 gets the key of rule 1 and the other way round. -1 becomes
            // 0, which names no rule. The change stays in memory and is not stored.
            heat.SetRankingListRuleId(links[i] < 0 ? 0 : rules->keys[size_t(links[i])]);
        }
        return rules;
    }
};

TEST_F(RuleInUseTest, TwoRulesNamingEachOtherAreBothMarkedWithoutEndlessRecursion)
{
    auto rules = MakeRules({1, 0});
    (*rules)[0].SetInUse(true);
    // The flag goes from rule 0 to rule 1, which names rule 0 again; the passing has to end there.
    // Clearing it from the other side must reach both as well.
    EXPECT_EQ(rules->InUse(), (std::vector<bool>{true, true}));
    (*rules)[1].SetInUse(false);
    EXPECT_EQ(rules->InUse(), (std::vector<bool>{false, false}));
}

TEST_F(RuleInUseTest, TheFlagIsPassedAlongAChainAndAroundACycle)
{
    struct Case {
        std::vector<int> links;
        size_t start;
        std::vector<bool> inUse;
    };
    // The flag runs from a rule to the one whose ranking list it uses. In {1, 2, 1, -1} it goes
    // from 0 to 1 to 2 and back to 1, where it stops; rule 3 is linked to nothing and stays
    // unmarked.
    const Case cases[] = {
        {{1, 2, -1, -1}, 0, {true, true, true, false}},
        {{1, 2, 0}, 1, {true, true, true}},
        {{0, -1}, 0, {true, false}},                   // a rule naming itself
        {{1, 2, 1, -1}, 0, {true, true, true, false}}, // a cycle behind a chain
        {{-1, 0}, 0, {true, false}},                   // the flag goes one way only
    };
    for (const Case &c : cases) {
        auto rules = MakeRules(c.links);
        (*rules)[c.start].SetInUse(true);
        EXPECT_EQ(rules->InUse(), c.inUse) << c.links.size() << " rules from " << c.start;
    }
}

TEST_F(RuleInUseTest, TheFlagIsPassedOnlyWhenTheQualifyingOrderComesFromTheOthersRankingList)
{
    struct Case {
        const char *what;
        uint8_t startOrder;
        uint8_t rankingListMode;
        uint8_t qualifyingRun;
        bool passedOn;
    };
    // Each failing case changes one value of the first, passing case, so every condition is seen
    // to block the flag by itself. Start orders 3 and 5 pass it on, but 4 between them does not,
    // so a range test would not do.
    const Case cases[] = {
        {"start order 3", 3, 1, 0, true},
        {"start order 5", 5, 1, 0, true},
        {"start order 4", 4, 1, 0, false},
        {"own ranking list", 3, 0, 0, false},
        {"no qualifying", 3, 1, 1, false},
    };
    for (const Case &c : cases) {
        auto rules = MakeRules({1, -1}, c.startOrder, c.rankingListMode, c.qualifyingRun);
        (*rules)[0].SetInUse(true);
        // Rule 0 is marked in every case; only the flag of rule 1 tells whether it was passed on.
        EXPECT_EQ(rules->InUse(), (std::vector<bool>{true, c.passedOn})) << c.what;
    }
}

} // namespace
