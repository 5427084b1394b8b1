// The plain model of the rule wizard on a real SQLite program folder: the
// field tables, the values of a new rule, the days+time codec, the level
// labels, the page checks, the structure test, and storing, copying and
// deleting a rule with its five schemes in one transaction.

#include "gui/admin/RuleWizardModel.h"

#include "common/Clock.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "MapTexts.h"
#include "SmallDisk.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using M = TRuleWizardModel;
using K = TRuleFieldKind;

// Looks a row of the field table up by its control name. An unknown name throws instead of giving
// null, so a misspelled control in a test ends that test with the name in the message and not with
// a null access.
const TRuleField &Field(const char *control)
{
    const TRuleField *field = FindRuleField(QString::fromLatin1(control));
    if (!field)
        throw std::runtime_error(std::string("no field ") + control);
    return *field;
}

// Reads a setting the way a page would, through the accessor in the field table and not through a
// scheme's own getter. A test that uses this therefore covers the table's mapping as well. The
// result is a QVariant, so an expected value must have the type the field delivers.
QVariant Get(const M &model, const char *control) { return Field(control).Get(model); }
// Writes through the table's setter. For a days or time control this changes one half of a shared
// stored value, and for a button it changes the choice behind a group of buttons.
void Set(M &model, const char *control, const QVariant &value) { Field(control).Set(model, value); }

// Every control enabled but those named.
TRuleIsEnabled AllBut(std::set<std::string> disabled)
{
    // The set is captured by value because the returned function outlives the parameter. Names are
    // compared as plain text and not looked up in the field table, so a name that matches no
    // control disables nothing and raises no error.
    return [disabled](const QString &control) { return !disabled.count(control.toStdString()); };
}

// Gives each test its own program folder with a new database, and master data loaded from it.
// Tests store rules through the wizard model, then compare three places: the model, the objects in
// the master data, and the rows read with plain SQL. Pointers into the master data are good only
// until Reload, so tests carry keys across it.
class RuleWizardModelTest : public ::testing::Test {
protected:
    // Declared before the engine and the master data, so it is destroyed after them: the folder is
    // removed only once the database in it is closed.
    QTemporaryDir dir;
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> master;
    // New rules are valid from this day on.
    TFixedWallClock clock{QDateTime(QDate(2026, 5, 17), QTime(14, 30))};

    // A failed assertion here keeps the test body from running, so the tests can use the engine
    // and the master data without checking them. The master data is built on the engine and can
    // load only after the database is open.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        master = std::make_unique<TCore_MasterData>(*engine);
        master->LoadAll();
    }
    void TearDown() override
    {
        // The master data goes first because it was built with a reference to the engine. A test
        // that has reset both already may still come through here, since resetting an empty
        // pointer does nothing.
        master.reset();
        engine.reset();
    }

    TSqliteDb &Db() { return engine->GetDatabase(); }
    // The table name is pasted into the SQL unquoted, so pass only fixed names from the test
    // itself. The number covers the rows of all rules; tests that want one rule add a condition on
    // rules_id in their own query.
    int64_t Count(const QString &table) { return Db().QueryInt(QStringLiteral("SELECT count(*) FROM ") + table); }
    QString Stored(const QString &sql) { return Db().QueryText(sql); }

    // The master data read again from the database, as at a start.
    void Reload()
    {
        // Without the Clear the objects of the first load would still be there. Callers take the
        // keys they need before this call and look the objects up again afterwards.
        master->Clear();
        master->LoadAll();
    }

    // The reset matters: a model just constructed does not yet have the values of a new rule. Each
    // call gives an independent model, so a test can replace its model halfway and start from new
    // values again.
    std::unique_ptr<M> NewModel()
    {
        auto model = std::make_unique<M>(*engine);
        model->ResetToNewRule();
        return model;
    }

    // A new rule of that name stored through the model; its master object.
    TQOR_Rule *StoreNew(const QString &name, const std::function<void(M &)> &edit = {})
    {
        // The edit runs after the name is set and before the save, so it can change any setting,
        // the name included. A failed save is reported with EXPECT because ASSERT cannot be used
        // in a function that returns a value; callers that need the rule therefore check the
        // pointer for null themselves.
        auto model = NewModel();
        model->Rule().SetRuleName(name);
        if (edit)
            edit(*model);
        const TRuleStoreResult result = SaveRule(TRuleWizardMode::New, *model, *master, nullptr);
        EXPECT_TRUE(result.Ok) << result.Error.toStdString();
        return result.Rule;
    }

    uint32_t StorePointsScheme(const QString &name)
    {
        // Writes the row directly and leaves the master data as it is. A test that wants the
        // master data to know the scheme's name must call Reload afterwards; the returned key
        // alone is enough to make a choice.
        TQOR_P_Scheme scheme(*engine);
        scheme.SetPointName(name);
        return scheme.Insert();
    }

    // Every write of that kind to the table fails as a full disk would.
    void FailWrites(const QString &table, const char *operation)
    {
        // ABORT undoes only the statement that fired the trigger and leaves the transaction open,
        // so earlier writes of the same save go away only if the code under test rolls back. The
        // trigger's name is built from both arguments: f_scheme and UPDATE give
        // fail_f_scheme_UPDATE, the name to drop when writes should work again.
        Db().Exec(QStringLiteral("CREATE TRIGGER \"fail_%1_%2\" BEFORE %2 ON \"%1\" "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                      .arg(table, QString::fromLatin1(operation)));
    }
};

// ---- The field table ----------------------------------------------------------------

TEST(RuleFieldTable, ControlsAreNamedOnceAndPairsFitTogether)
{
    // Collects the names seen so far, as a lookup by name could reach only one of two rows with
    // the same control.
    QSet<QString> names;
    for (const TRuleField &field : RuleFields()) {
        const QString name = QString::fromLatin1(field.Control);
        EXPECT_FALSE(names.contains(name)) << field.Control;
        names.insert(name);
        EXPECT_TRUE(field.Get) << field.Control;
        EXPECT_TRUE(field.Set) << field.Control;
        // A stored race time of days plus time is edited in two controls, and each must name the
        // other. Checking kind, name and page from both ends catches a pair where only one side
        // was changed.
        if (field.Kind == K::Days || field.Kind == K::DaysTime) {
            ASSERT_NE(field.Partner, nullptr) << field.Control;
            // Throws when the partner's name is not in the table, so a dangling partner fails here
            // too.
            const TRuleField &partner = Field(field.Partner);
            EXPECT_EQ(partner.Kind, field.Kind == K::Days ? K::DaysTime : K::Days) << field.Control;
            // Compares the characters, not the pointers, because the two names may be separate
            // literals.
            EXPECT_STREQ(partner.Partner, field.Control);
            EXPECT_EQ(partner.Page, field.Page);
        }
        // The tests below also pick an item with n modulo the item count, which needs a list that
        // is not empty.
        if (field.Kind == K::RadioGroup || field.Kind == K::ItemCombo) {
            EXPECT_GE(field.Items.size(), 2u) << field.Control;
        }
        // A range of one value could not be edited. The value tests rely on the order too: they
        // take n modulo (Max - Min + 1), which must be above 0.
        if (field.Kind == K::SpinBox) {
            EXPECT_LT(field.Min, field.Max) << field.Control;
        }
        // A chooser field needs to say which kind of record it picks; None is the value of fields
        // that pick no record.
        if (field.Kind == K::Chooser) {
            EXPECT_NE(field.Chooser, TRuleChooser::None) << field.Control;
        }
    }
    // Every page with settings has fields; the pages of the list, the copy
    // source, the delete and the empty page have none.
    for (int page : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24})
        EXPECT_FALSE(RuleFieldsOfPage(page).empty()) << page;
    // Together with the 21 pages above these four account for the numbers 0 to 24, which is the
    // page count of 25 expected below. A page that is added or that gains its first field needs a
    // change in these lists.
    for (int page : {0, 9, 13, 16})
        EXPECT_TRUE(RuleFieldsOfPage(page).empty()) << page;
    EXPECT_EQ(RuleWizardPages().size(), 25u);
    EXPECT_EQ(FindRuleField(QStringLiteral("noSuchControl")), nullptr);
}

// Each value field reaches a column of its own: every field set to a value
// of its own reads back that value, whatever the others were set to.
TEST(RuleFieldTable, EveryValueFieldHasAColumnOfItsOwn)
{
    QTemporaryDir dir;
    // The engine is not opened: the field accessors work on the model in memory and need no
    // database.
    TNexus_ServerEngine engine(dir.path());
    M model(engine);
    std::map<std::string, QVariant> given;
    int n = 0;
    for (const TRuleField &field : RuleFields()) {
        // Counts skipped fields as well, so a field's value depends on its position in the table.
        // Small ranges repeat values, for instance a check box has only two, so two fields sharing
        // a column are found only where their values differ.
        ++n;
        QVariant value;
        switch (field.Kind) {
        case K::RadioGroup:
        case K::ItemCombo: value = int(n % field.Items.size()); break;
        // Stays inside the range for any n: with Min 0, Max 10 and n = 12 this gives 0 + 12 % 11 =
        // 1.
        case K::SpinBox: value = field.Min + n % (field.Max - field.Min + 1); break;
        case K::CheckBox: value = n % 2 == 0; break;
        case K::Time: value = QTime(0, n % 60, n % 7); break;
        // One to five days, never 0, so that a time setter that dropped the days of its partner
        // would be noticed.
        case K::Days: value = 1 + n % 5; break;
        // The minutes run from 7 to 56, so the time is never 00:00 and a days setter that cleared
        // the time would be noticed.
        case K::DaysTime: value = QTime(n % 24, 7 + n % 50, 0); break;
        // There are 27 items, the dash for no groups and the letters A to Z. The final letters two
        // cases below have no dash and so are taken modulo 26.
        case K::LetterCombo: value = RuleLetterItems().at(n % 27); break;
        case K::LevelCombo: value = n % 14; break;
        case K::FinalLetter: value = RuleFinalLetterItems().at(n % 26); break;
        case K::Text:
        case K::Memo: value = QStringLiteral("text %1").arg(n); break;
        case K::Date: value = QDateTime(QDate(2020, 1, 1).addDays(n), QTime(0, 0)); break;
        default: continue; // choosers, labels, type and placement buttons
        }
        // All fields are set before the first one is read back. A setter that writes into another
        // field's column then shows up as a wrong value, which reading each field right after
        // setting it would miss.
        field.Set(model, value);
        given[field.Control] = value;
    }
    // The map is sorted by control name, so the reading order differs from the order of setting.
    // That is harmless as reading changes no value.
    for (const auto &[control, value] : given)
        EXPECT_EQ(Get(model, control.c_str()), value) << control;
}

TEST(RuleFieldTable, ButtonsOfOneChoiceExcludeEachOther)
{
    // The buttons have no value of their own: each shows whether the type or the phase mode in the
    // model is the one it stands for.
    QTemporaryDir dir;
    TNexus_ServerEngine engine(dir.path());
    M model(engine);
    const char *const types[] = {"rbStandardRule", "rbTopPlusRule", "rbCombinationRule", "rbOpenPromo",
                                 "rbPerformanceRule"};
    // The order of the array is the order of the stored types, so button t stands for type t + 1:
    // rbStandardRule is 1 and rbPerformanceRule is 5.
    for (int t = 0; t < 5; ++t) {
        Set(model, types[t], true);
        EXPECT_EQ(model.RuleType(), t + 1);
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(Get(model, types[other]).toBool(), other == t) << types[other];
        // Unchecks a button that is already off, the next one in the circle; for t = 4 that is
        // button 0. If the setter took false as a choice, the type would move away from t + 1.
        Set(model, types[(t + 1) % 5], false); // an unchecked button changes nothing
        EXPECT_EQ(model.RuleType(), t + 1);
    }
    // The phase modes work like the types: checking the separate button also turns the together
    // button off, since both read the same mode.
    Set(model, "rbQualySeparated", true);
    EXPECT_EQ(model.Rule().GetQualyMode(), RulePhaseMode::kSeparately);
    EXPECT_FALSE(Get(model, "rbQualyTogether").toBool());
    // A stored type no button stands for shows as a standard rule.
    model.Rule().SetType(0);
    EXPECT_TRUE(Get(model, "rbStandardRule").toBool());
}

// ---- A new rule ---------------------------------------------------------------------

TEST_F(RuleWizardModelTest, NewRuleStartsWithTheValuesOfANewRule)
{
    auto model = NewModel();
    const QTime fiveMinutes(0, 5);
    // These are the values a user sees on the pages of a new rule. The clock stands at 14:30, yet
    // the dates are expected at 00:00: validity counts in whole days. The label lSubFinal8FF
    // follows from level 13, which is 1/65536, so its range runs from 8 to 65536 and the mix label
    // has only 65536 left.
    const struct {
        const char *control;
        QVariant value;
    } expected[] = {
        {"rgYNPractice", 1},           {"rgYNTraining", 0},           {"rgYNQualy", 0},
        {"sedtnrOfQualy", 4},          {"sedtNrOfCountedQualy", 1},   {"tedtRaceTimeQualy", fiveMinutes},
        {"tedtRaceTimePractice", fiveMinutes}, {"sedtNrOfMaxDrInH", 10}, {"sedtNrOfMaxDrInT", 10},
        {"sedtNrOfLapsQualy", 0},      {"sedtNrOfLapsTraining", 0},   {"tedtDelayTimeQualy", QTime(0, 0)},
        {"tedtIntervallTimeQualy", QTime(0, 0)}, {"rgCalcNotCountedPractice", 1}, {"rgCalcParticAutoQualy", 1},
        {"sedtPointsForRank1Qualy", 1}, {"sedtDeltaPoints5fSubFinal", 1}, {"sedtNumberOfBlocks", 2},
        {"sedtNrOfPilotBlock1", 60},   {"sedtNrOfPilotBlockN", 20},   {"rgRaceModeFinal", 1},
        {"cbFinalGroups", QStringLiteral("A")}, {"cbSubFinalGroupsMix", QStringLiteral("B")},
        {"sedtNrOfDirectDrInA", 4},    {"sedtNrOfDirectDrIn8andFF", 7}, {"cbUntilWhichSubfinal", 13},
        {"sedtRaceDayA", 0},           {"tedtRaceTimeA", QTime(0, 45)}, {"tedtRaceTime2", QTime(0, 30)},
        {"tedtRaceTimeMix", QTime(0, 15)}, {"tedtRaceTimeAgeGroup", QTime(0, 20)}, {"tedtTrainingTime", QTime(0, 10)},
        {"sedtMoveUpInA", 2},          {"sedtMoveUpIn4", 3},          {"sedtBetterAorBInFinal", 2},
        {"sedtBetterAorBIn2", 0},      {"cbUntilWhichFinal", QStringLiteral("Z")}, {"sedtNrOfFinalLaps", 60},
        {"tedtRaceTimeFinal", QTime(0, 20)}, {"sedtNrOfFinalDrivers", 10}, {"rgCalcNotCountedFinal", 1},
        {"tedtFinalTraining", QTime(0, 10)}, {"sedtTopTo", 38},        {"sedtPlusTo", 0},
        {"rbStandardRule", true},      {"rbTrainingTogether", true},  {"rbQualyTogether", true},
        {"rbFinalSeparated", true},    {"rbRankingListSeparated", true}, {"edtEditRuleName", QString()},
        {"dedtEditRuleValidFrom", QDateTime(QDate(2026, 5, 17), QTime(0, 0))},
        {"dedtNewRuleValidTo", QDateTime(QDate(2026, 5, 17), QTime(0, 0))},
        {"lSubFinal8FF", QVariantList{8, 65536}}, {"lbMixSubFinal", QVariantList{65536, 65536}},
    };
    // Compares as QVariant, so the table must hold the type a field returns: QTime for times,
    // QString for letters, QVariantList for the range labels.
    for (const auto &row : expected)
        EXPECT_EQ(Get(*model, row.control), row.value) << row.control;

    // And every field that has a new value shows it.
    for (const TRuleField &field : RuleFields()) {
        // A chooser has a key and a name rather than one plain value, so its new state is tested
        // as key 0, no record chosen, and not against NewValue.
        if (field.Kind == K::Chooser && field.NewValue.isValid()) {
            EXPECT_EQ(model->ChoiceKey(field.Choice), 0u) << field.Control;
        } else if (field.NewValue.isValid()) {
            EXPECT_EQ(field.Get(*model), field.NewValue) << field.Control;
        }
    }
    EXPECT_TRUE(model->CopyName.isEmpty());
    EXPECT_EQ(model->CopyValidFrom, QDateTime(QDate(2026, 5, 17), QTime(0, 0)));
}

TEST_F(RuleWizardModelTest, ResetKeepsWhatANewRuleDoesNotResetAndForgetsTheRest)
{
    // Starts from a model that has been reset once, so that whatever the second reset leaves
    // behind comes from the settings made here.
    auto model = NewModel();
    // Kept.
    model->SetChoice(TRuleChoice::PracticePoints, 7, QStringLiteral("Scheme 7"));
    model->SetChoice(TRuleChoice::MixFinalPoints, 8, QStringLiteral("Scheme 8"));
    model->SetChoice(TRuleChoice::RankingListRule, 9, QStringLiteral("Rule 9"));
    Set(*model, "rgMoveUpType", 2);
    Set(*model, "rbPracticeSeparated", true);
    Set(*model, "rgCalcModeNotStartedPilots", 2);
    Set(*model, "cbSubFinalAgeGroupTraining", true);
    // Forgotten.
    model->SetChoice(TRuleChoice::TopRule, 3, QStringLiteral("Top"));
    model->SetChoice(TRuleChoice::Section4, 4, QStringLiteral("Section"));
    model->SetChoice(TRuleChoice::FinalChampPoints2, 5, QStringLiteral("Second"));
    // Settings without a control matter as well: they are copied with a rule, so a leftover from
    // the rule edited before would end up in the next new one.
    model->Practice().SetUseForSeeding(1); // shown nowhere: back to its default
    model->Final().SetExtMode(true);
    Set(*model, "sedtnrOfQualy", 9);
    Set(*model, "rbTopPlusRule", true);
    Set(*model, "rbTrainingSeparated", true);
    model->CopyName = QStringLiteral("Copy");

    // The reset is selective. Some choices and modes stay as last used, while the category
    // choices, the second championship scheme and the heat numbers go back.
    model->ResetToNewRule();

    EXPECT_EQ(model->ChoiceKey(TRuleChoice::PracticePoints), 7u);
    // Key and name must be kept or cleared together, otherwise a page would show the name of a
    // record the rule does not refer to.
    EXPECT_EQ(model->ChoiceName(TRuleChoice::PracticePoints), QStringLiteral("Scheme 7"));
    EXPECT_EQ(model->ChoiceKey(TRuleChoice::MixFinalPoints), 8u);
    EXPECT_EQ(model->ChoiceName(TRuleChoice::RankingListRule), QStringLiteral("Rule 9"));
    // The ranking list rule is a choice for the wizard but is stored in the qualifying scheme, so
    // resetting that scheme must not lose it.
    EXPECT_EQ(model->Qualifying().GetRankingListRuleId(), 9u);
    EXPECT_EQ(Get(*model, "rgMoveUpType"), 2);
    EXPECT_TRUE(Get(*model, "rbPracticeSeparated").toBool());
    EXPECT_EQ(Get(*model, "rgCalcModeNotStartedPilots"), 2);
    EXPECT_TRUE(Get(*model, "cbSubFinalAgeGroupTraining").toBool());

    EXPECT_EQ(model->ChoiceKey(TRuleChoice::TopRule), 0u);
    EXPECT_TRUE(model->ChoiceName(TRuleChoice::TopRule).isEmpty());
    EXPECT_EQ(model->ChoiceKey(TRuleChoice::Section4), 0u);
    EXPECT_EQ(model->ChoiceKey(TRuleChoice::FinalChampPoints2), 0u);
    EXPECT_EQ(model->Practice().GetUseForSeeding(), 0);
    EXPECT_FALSE(model->Final().GetExtMode());
    EXPECT_EQ(Get(*model, "sedtnrOfQualy"), 4);
    EXPECT_EQ(model->RuleType(), 1);
    EXPECT_TRUE(Get(*model, "rbTrainingTogether").toBool());
    EXPECT_TRUE(model->CopyName.isEmpty());
}

// ---- Days and time, levels, letters -----------------------------------------------------

TEST(RuleDaysTime, DaysAndTimeAreOneStoredValue)
{
    // Day 0 is 1899-12-30, and from 1 on the days are the dates of January 1900. The codec thus
    // skips 1899-12-31: one day is 1900-01-01, not the day after the zero date. Code that adds
    // days to the zero date would be off by one.
    const struct {
        int days;
        QTime time;
        QDate storedDate;
    } cases[] = {
        {1, QTime(0, 30), QDate(1900, 1, 1)},
        {0, QTime(0, 45), QDate(1899, 12, 30)},
        {5, QTime(23, 59, 59), QDate(1900, 1, 5)},
        {2, QTime(0, 0), QDate(1900, 1, 2)},
    };
    for (const auto &c : cases) {
        const QDateTime stored = RuleDaysTime::Encode(c.days, c.time);
        EXPECT_EQ(stored.date(), c.storedDate) << c.days;
        EXPECT_EQ(stored.time(), c.time) << c.days;
        EXPECT_EQ(RuleDaysTime::Days(stored), c.days);
        EXPECT_EQ(RuleDaysTime::Time(stored), c.time);
        // The number of days counts here, not the distance between the dates: 1 day and 00:30 are
        // 86400 + 1800 = 88200 seconds, though the stored date lies two days after the zero date.
        EXPECT_EQ(RuleDaysTime::TotalSeconds(stored), c.days * 86400LL + c.time.msecsSinceStartOfDay() / 1000);
    }
    // A stored date outside January has no days; its time of day stays.
    const QDateTime june(QDate(2025, 6, 15), QTime(14, 33));
    // Only dates in January 1900 or the zero date carry days, so an ordinary date left in the
    // column does not turn into thousands of days.
    EXPECT_EQ(RuleDaysTime::Days(june), 0);
    EXPECT_EQ(RuleDaysTime::Time(june), QTime(14, 33));
    // An empty value gives 0 days and 00:00, a valid time and not a null one, so the controls have
    // something to show.
    EXPECT_EQ(RuleDaysTime::Days(QDateTime()), 0);
    EXPECT_EQ(RuleDaysTime::Time(QDateTime()), QTime(0, 0));
}

TEST_F(RuleWizardModelTest, DaysAndTimeAreStoredAsOneDayNumber)
{
    // Two rows with opposite halves: the main final has days and a time, the 1/2 final a time
    // alone.
    TQOR_Rule *rule = StoreNew(QStringLiteral("Days"), [](M &m) {
        Set(m, "sedtRaceDayA", 1);
        Set(m, "tedtRaceTimeA", QTime(0, 30));
        Set(m, "sedtRaceDay2", 0);
        Set(m, "tedtRaceTime2", QTime(0, 45));
    });
    ASSERT_NE(rule, nullptr);
    // Starts with a space because it is appended directly to the column name in the queries below.
    const QString where = QStringLiteral(" FROM f_scheme WHERE rules_id = %1").arg(rule->GetKey());
    // 1900-01-01 is day 2; 00:30 is 1/48 of a day.
    EXPECT_NEAR(Stored(QStringLiteral("SELECT f_racetimeA") + where).toDouble(), 2.0 + 1.0 / 48, 1e-9);
    // 45 minutes are 0.75 of an hour, so 0.75 / 24 = 0.03125 of a day. With no days the whole part
    // is 0, which stands for 1899-12-30.
    EXPECT_NEAR(Stored(QStringLiteral("SELECT f_racetime2") + where).toDouble(), 0.75 / 24, 1e-9);
    const uint32_t key = rule->GetKey();
    Reload();
    M model(*engine);
    // A new model filled from the master data that was just read again, so the values can come
    // only from the database.
    model.LoadFromMasterData(*master->Rules().FindByKey(key), *master);
    EXPECT_EQ(Get(model, "sedtRaceDayA"), 1);
    EXPECT_EQ(Get(model, "tedtRaceTimeA"), QTime(0, 30));
    EXPECT_EQ(Get(model, "sedtRaceDay2"), 0);
    EXPECT_EQ(Get(model, "tedtRaceTime2"), QTime(0, 45));
}

// Knows a single text, the pattern for a level range, and gives an empty string for other ids. A
// label that asked for a different id would fail the comparison.
class TLevelTexts : public ITextSource {
public:
    QString GetText(int id) const override { return id == 963 ? QStringLiteral("1/%d - 1/%d") : QString(); }
};

TEST(RuleLevels, LabelsShowTheOwnAndTheMixRange)
{
    // The own range runs from 8 to the chosen level and the mix range from its double to 65536:
    // 1024 gives 8 to 1024 and 2048 to 65536. At 65536 there is no double left, so the mix range
    // stays at 65536 to 65536. A text that is no number counts as 32768.
    const struct {
        QString text;
        QPair<int, int> own, mix;
    } cases[] = {
        {QStringLiteral("1024"), {8, 1024}, {2048, 65536}},
        {QStringLiteral("65536"), {8, 65536}, {65536, 65536}},
        {QStringLiteral("8"), {8, 8}, {16, 65536}},
        {QStringLiteral("32768"), {8, 32768}, {65536, 65536}},
        {QStringLiteral("abc"), {8, 32768}, {65536, 65536}},
    };
    for (const auto &c : cases) {
        const TRuleLevelLabels labels = RuleLevelLabels(c.text);
        EXPECT_EQ(labels.Own, c.own) << c.text.toStdString();
        EXPECT_EQ(labels.Mix, c.mix) << c.text.toStdString();
    }
    EXPECT_EQ(RuleLevelItems().size(), 14);
    // The 14 items are powers of two starting at 8, so item i is 8 x 2^i: item 7 is 8 x 128 = 1024
    // and item 13 is 8 x 8192 = 65536. The stored value is the index, so the order of the items
    // must stay.
    EXPECT_EQ(RuleLevelLabels(7), RuleLevelLabels(QStringLiteral("1024")));
    EXPECT_EQ(RuleLevelLabels(13), RuleLevelLabels(QStringLiteral("65536")));
    EXPECT_EQ(RuleLevelLabels(14).Own.second, 32768); // a stored index no item has
    TLevelTexts texts;
    // Both numbers go into the pattern in order, first the lower and then the upper end of the
    // range.
    EXPECT_EQ(RuleLevelLabelText(texts, {2048, 65536}), QStringLiteral("1/2048 - 1/65536"));
}

TEST(RuleLevels, LettersCountGroupsAndNeverNegatively)
{
    // A letter counts the groups from A up to itself. Characters outside A to Z count 0, including
    // the lower case a and the bracket, the character right after Z; of a longer text only the
    // first letter counts.
    const struct {
        QString letter;
        int groups;
    } cases[] = {{"A", 1}, {"B", 2}, {"Z", 26}, {"-", 0}, {"", 0}, {"a", 0}, {"[", 0}, {"AB", 1}};
    for (const auto &c : cases)
        EXPECT_EQ(RuleLetterGroups(c.letter), c.groups) << c.letter.toStdString();
    EXPECT_EQ(RuleLetterItems().size(), 27);
    // Without the full alphabet the list still offers the dash, so a level can be switched off.
    EXPECT_EQ(RuleLetterItems(false), (QStringList{"-", "A"}));
    // The last letter of the finals has no dash: the list starts at A, which is one group.
    EXPECT_EQ(RuleFinalLetterItems().first(), QStringLiteral("A"));
}

TEST_F(RuleWizardModelTest, ModelGivesTheLabelTexts)
{
    auto model = NewModel();
    // The Plus rule takes over where the Top rule ends, so its first place is one more than the
    // new value of sedtTopTo: 38 + 1 = 39.
    EXPECT_EQ(Get(*model, "lPlusFrom"), QStringLiteral("39"));
    // The label shows the letter after the last one: C gives D. Z has no successor and stays Z, an
    // empty letter counts as A and gives B, and a character that is no letter gives dashes.
    const struct {
        QString last;
        QString label;
    } cases[] = {{"Z", "Z"}, {"A", "B"}, {"C", "D"}, {"Y", "Z"}, {"", "B"}, {"?", "---"}};
    for (const auto &c : cases) {
        model->Final().SetUntilMixFinal(c.last);
        EXPECT_EQ(Get(*model, "lblUpToMixFinal"), c.label) << c.last.toStdString();
    }
    // Level 7 is 1/1024, so both labels change with one combo box: up to 1024 for the own range,
    // from 2048 on for the mix.
    Set(*model, "cbUntilWhichSubfinal", 7);
    EXPECT_EQ(Get(*model, "lMoveUp8FF"), (QVariantList{8, 1024}));
    EXPECT_EQ(Get(*model, "lMoveUpMix"), (QVariantList{2048, 65536}));
}

// ---- Checks ---------------------------------------------------------------------------

struct TCheckCase {
    // Printed when the case fails; with one loop over the whole table it is the only hint at which
    // row went wrong.
    const char *name;
    int page;
    // May be empty, which leaves the values of a new rule as they are; the loop tests for that
    // before the call.
    std::function<void(M &)> edit;
    // Controls the check has to treat as switched off. All others count as enabled, so a case must
    // list whatever a page would disable in that state.
    std::set<std::string> disabled;
    // The expected controls in the order the check reports them, since the comparison joins the
    // names into one text.
    QStringList failing;
};

TEST_F(RuleWizardModelTest, PageChecksNameTheFailingControls)
{
    // A scheme that really exists, for the case that needs a valid points scheme chosen.
    const uint32_t pointsKey = StorePointsScheme(QStringLiteral("Scheme"));
    const auto finalHeats = [](M &m) { Set(m, "rgFinalMode", 1); };
    // The controls of the mix finals row plus the finals' own scheme field. Cases that want part
    // of the row checked spell out a shorter list instead.
    const std::set<std::string> mixOff = {"sedtNrOfMixFinal", "sedtnrOfCountedMixFinal", "tedtRaceTimeMixFinal",
                                          "sedtRaceDayMixFinal", "edtPointSchemeMixFinal", "edtPointSchemeFinal"};
    const std::set<std::string> subMixOff = {"sedtNrOfDirectDrInMix", "sedtNrOfSubFinalMix",
                                             "sedtNrOfCountedSubFinalMix", "sedtNrOfLapsMix", "tedtRaceTimeMix",
                                             "sedtRaceDayMix", "cbSubFinalGroupsMix"};
    // End by time, single start: laps, delay and interval are off.
    const std::set<std::string> timeEnd = {"sedtNrOfLapsQualy", "tedtDelayTimeQualy", "tedtIntervallTimeQualy",
                                           "sedtNumberOfBlocks"};
    // Cases mostly come in pairs, one just inside a limit and one just outside or one with the
    // control enabled and one disabled. When a check changes, look for both halves of its pair.
    const std::vector<TCheckCase> cases = {
        {"new rule, qualifying times pass", 4, {}, timeEnd, {}},
        {"counted heats above heats", 4, [](M &m) { Set(m, "sedtNrOfCountedQualy", 5); }, timeEnd,
         {"sedtNrOfCountedQualy", "sedtnrOfQualy"}},
        {"counted heats equal heats", 4, [](M &m) { Set(m, "sedtNrOfCountedQualy", 4); }, timeEnd, {}},
        {"race time longer than the interval", 4, [](M &m) {
             // The interval control is missing from the disabled list here, so the two times are
             // compared: 5 minutes of race do not fit into 4 minutes, and both controls are
             // marked.
             Set(m, "tedtIntervallTimeQualy", QTime(0, 4));
         }, {"sedtNrOfLapsQualy", "tedtDelayTimeQualy", "sedtNumberOfBlocks"},
         {"tedtRaceTimeQualy", "tedtIntervallTimeQualy"}},
        {"race time equal to the interval", 4, [](M &m) {
             // 5 minutes in a 5 minute interval pass, so the race time may equal the interval and
             // only has to stay within it.
             Set(m, "tedtIntervallTimeQualy", QTime(0, 5));
         }, {"sedtNrOfLapsQualy", "tedtDelayTimeQualy", "sedtNumberOfBlocks"}, {}},
        {"disabled race time 0", 22, [](M &m) {
             // The race end is by laps in this state: the time control is off, so its 0 is
             // ignored, and the laps are filled so that they pass.
             Set(m, "tedtRaceTimePractice", QTime(0, 0));
             Set(m, "sedtNrOfLapsPractice", 5);
         },
         {"tedtRaceTimePractice", "tedtDelayTimePractice", "tedtIntervallTimePractice"}, {}},
        {"enabled race time 0", 22, [](M &m) { Set(m, "tedtRaceTimePractice", QTime(0, 0)); },
         {"sedtNrOfLapsPractice", "tedtDelayTimePractice", "tedtIntervallTimePractice"}, {"tedtRaceTimePractice"}},
        {"end by laps with the new 0 laps", 2, [](M &m) { Set(m, "rgEndModeTraining", 1); },
         {"tedtRaceTimeTraining", "tedtDelayTimeTraining", "tedtIntervallTimeTraining"}, {"sedtNrOfLapsTraining"}},
        {"end by laps with laps", 2, [](M &m) { Set(m, "sedtNrOfLapsTraining", 12); },
         {"tedtRaceTimeTraining", "tedtDelayTimeTraining", "tedtIntervallTimeTraining"}, {}},
        {"no drivers per heat", 2, [](M &m) { Set(m, "sedtNrOfMaxDrInT", 0); },
         {"sedtNrOfLapsTraining", "tedtDelayTimeTraining", "tedtIntervallTimeTraining"}, {"sedtNrOfMaxDrInT"}},
        {"blocks on but none", 4, [](M &m) { m.Qualifying().SetBlockCount(0); },
         {"sedtNrOfLapsQualy", "tedtDelayTimeQualy", "tedtIntervallTimeQualy"}, {"sedtNumberOfBlocks"}},
        {"new rule, points pass", 5, {}, {"edtPointSchemeQualy"}, {}},
        {"delta 0 while the deltas are disabled", 5, [pointsKey](M &m) {
             // Deltas are checked without asking whether their controls are enabled: the one set
             // to 0 is reported though it is on the disabled list. The scheme is chosen because
             // the scheme order without a scheme would add a second failure.
             Set(m, "rgPointsIncrQualy", 2);
             m.SetChoice(TRuleChoice::QualyPoints, pointsKey, QStringLiteral("Scheme"));
             Set(m, "sedtDeltaPoints12Qualy", 0);
         }, {"sedtDeltaPoints12Qualy", "sedtDeltaPoints23Qualy", "sedtDeltaPoints34Qualy", "sedtDeltaPoints45Qualy",
             "sedtDeltaPoints5fQualy", "sedtPointsForRank1Qualy", "sedtOffsetPointsQualy"},
         {"sedtDeltaPoints12Qualy"}},
        {"descending without points for rank 1", 23, [](M &m) {
             // With points falling from rank to rank, 0 for rank 1 leaves nothing to hand out. The
             // case after this one sets the same 0 without this order and passes.
             Set(m, "rgPointsIncrPractice", 1);
             Set(m, "sedtPointsForRank1Practice", 0);
         }, {"edtPointSchemePractice"}, {"sedtPointsForRank1Practice"}},
        {"ascending without points for rank 1", 23, [](M &m) { Set(m, "sedtPointsForRank1Practice", 0); },
         {"edtPointSchemePractice"}, {}},
        {"scheme order without a scheme", 24, [](M &m) { Set(m, "rgPointsIncrSubFinal", 2); },
         {"sedtPointsForRank1SubFinal", "sedtOffsetPointsSubFinal"}, {"edtPointSchemeSubFinal"}},
        {"new rule, subfinal levels pass", 7, {}, subMixOff, {}},
        {"no race time of the main final", 7, [](M &m) { Set(m, "tedtRaceTimeA", QTime(0, 0)); }, subMixOff,
         {"sedtRaceDayA", "tedtRaceTimeA"}},
        {"one day is a race time", 7, [](M &m) {
             // Days and time are judged as one sum: 1 day and 00:00 make 86400 seconds, so the
             // zero time alone is no failure. The case before has 0 in both and marks both
             // controls.
             Set(m, "tedtRaceTimeA", QTime(0, 0));
             Set(m, "sedtRaceDayA", 1);
         }, subMixOff, {}},
        {"disabled mix row with no heats", 7, [](M &m) { Set(m, "sedtNrOfSubFinalMix", 0); }, subMixOff, {}},
        {"enabled mix row with no heats", 7, [](M &m) { Set(m, "sedtNrOfSubFinalMix", 0); }, {},
         {"sedtNrOfSubFinalMix", "sedtNrOfCountedSubFinalMix"}},
        {"counted finals above heats at 1/4", 7, [](M &m) { Set(m, "sedtNrOfCountedSubFinal4", 2); }, subMixOff,
         {"sedtNrOfCountedSubFinal4", "sedtNrOfSubFinal4"}},
        {"main final of 10 for 10 drivers", 17, [](M &m) {
             // Group letter B is 2 groups, so the main final gets 2 x 2 movers + 2 fastest + 4
             // direct = 10 drivers, which fills the limit of 10 exactly and passes.
             Set(m, "cbSubFinalGroups2", QStringLiteral("B"));
             Set(m, "sedtMoveUpInA", 2);
             Set(m, "sedtBetterAorBInFinal", 2);
             Set(m, "sedtNrOfDirectDrInA", 4);
             Set(m, "sedtNrOfMaxDrInSandF", 10);
             Set(m, "sedtNrOfDirectDrIn2", 4);
             Set(m, "sedtNrOfDirectDrIn4", 4);
         }, {"cbSubFinalGroupsMix"}, {}},
        {"main final of 10 for 9 drivers", 17, [](M &m) {
             // The same 10 drivers against a limit of 9. The three parts of the sum are marked and
             // the limit itself is not. The direct drivers of the 1/2 and 1/4 levels are kept at 4
             // so that these levels stay under the lower limit as well.
             Set(m, "cbSubFinalGroups2", QStringLiteral("B"));
             Set(m, "sedtMoveUpInA", 2);
             Set(m, "sedtBetterAorBInFinal", 2);
             Set(m, "sedtNrOfDirectDrInA", 4);
             Set(m, "sedtNrOfMaxDrInSandF", 9);
             Set(m, "sedtNrOfDirectDrIn2", 4);
             Set(m, "sedtNrOfDirectDrIn4", 4);
         }, {"cbSubFinalGroupsMix"}, {"sedtMoveUpInA", "sedtBetterAorBInFinal", "sedtNrOfDirectDrInA"}},
        {"fastest into 1/2 not divisible by the 1/4 groups", 17, [](M &m) {
             // C is 3 groups, and 2 fastest drivers cannot be spread evenly over 3. The 30 direct
             // drivers are over the limit as well, yet only the fastest field is expected: while
             // the division fails, the sum of that level is not reported.
             Set(m, "cbSubFinalGroups4", QStringLiteral("C"));
             Set(m, "sedtBetterAorBIn2", 2);
             Set(m, "sedtNrOfDirectDrIn2", 30);
         }, {"cbSubFinalGroupsMix"}, {"sedtBetterAorBIn2"}},
        {"fastest into 1/2 divisible by the 1/4 groups", 17, [](M &m) {
             // 3 fastest over 3 groups is one from each, so the division passes, and with 6 direct
             // drivers the sum stays within the limit too.
             Set(m, "cbSubFinalGroups4", QStringLiteral("C"));
             Set(m, "sedtBetterAorBIn2", 3);
             Set(m, "sedtNrOfDirectDrIn2", 6);
         }, {"cbSubFinalGroupsMix"}, {}},
        {"1/2 level over the drivers per final", 17, [](M &m) {
             // 7 direct and 3 fixed movers already make 10, so any fastest driver takes the level
             // over 10. The 2 fastest do divide evenly by the 2 groups of letter B, which leaves
             // the sum as the only failure.
             Set(m, "cbSubFinalGroups4", QStringLiteral("B"));
             Set(m, "sedtBetterAorBIn2", 2);
             Set(m, "sedtMoveUpIn2", 3);
             Set(m, "sedtNrOfDirectDrIn2", 7);
         }, {"cbSubFinalGroupsMix"}, {"sedtMoveUpIn2", "sedtBetterAorBIn2", "sedtNrOfDirectDrIn2"}},
        {"next level checked while the mix letter is on", 17, [](M &m) {
             // The mix letter C is 3 groups, and 4 fastest do not divide by 3. The level is tested
             // because the letter's combo box is not in the disabled list.
             Set(m, "cbSubFinalGroupsMix", QStringLiteral("C"));
             Set(m, "sedtBetterAorBIn8andFF", 4);
         }, {}, {"sedtBetterAorBIn8andFF"}},
        {"next level skipped while the mix letter is off", 17, [](M &m) {
             // Same values as in the case before; the disabled letter alone takes the test of this
             // level away.
             Set(m, "cbSubFinalGroupsMix", QStringLiteral("C"));
             Set(m, "sedtBetterAorBIn8andFF", 4);
         }, {"cbSubFinalGroupsMix"}, {}},
        {"no 1/2 groups move nobody into the main final", 17, [](M &m) {
             // The dash counts 0 groups, so 30 movers per group are 30 x 0 = 0. With 2 fastest and
             // 4 direct drivers the sum is 6, well within the limit.
             Set(m, "cbSubFinalGroups2", QStringLiteral("-"));
             Set(m, "sedtMoveUpInA", 30);
         }, {"cbSubFinalGroupsMix"}, {}},
        {"no 1/4 groups and no fastest into 1/2", 17, [](M &m) {
             Set(m, "cbSubFinalGroups4", QStringLiteral("-"));
         }, {"cbSubFinalGroupsMix"}, {}},
        // "-" once counted -19 groups: 19 fastest divided evenly by it.
        {"no 1/4 groups but fastest into 1/2", 17, [](M &m) {
             Set(m, "cbSubFinalGroups4", QStringLiteral("-"));
             Set(m, "sedtBetterAorBIn2", 19);
         }, {"cbSubFinalGroupsMix"}, {"sedtBetterAorBIn2"}},
        {"final heats with last letter Z skip the mix row", 8, [](M &m) {
             Set(m, "sedtNrOfMixFinal", 0);
             Set(m, "sedtnrOfCountedMixFinal", 0);
         }, mixOff, {}},
        {"final heats with mix finals check the mix row", 8, [](M &m) {
             // Any last letter before Z leaves mix finals to be run, so the row is enabled here
             // and its 0 heats are reported together with the counted heats.
             Set(m, "cbUntilWhichFinal", QStringLiteral("C"));
             Set(m, "sedtNrOfMixFinal", 0);
             Set(m, "sedtnrOfCountedMixFinal", 0);
         }, {"edtPointSchemeMixFinal", "edtPointSchemeFinal"}, {"sedtNrOfMixFinal", "sedtnrOfCountedMixFinal"}},
        {"points scheme of the finals chosen by points", 8, [](M &m) { Set(m, "rgPointsForFinal", 3); },
         {"edtPointSchemeMixFinal", "sedtNrOfMixFinal", "sedtnrOfCountedMixFinal", "tedtRaceTimeMixFinal"},
         {"edtPointSchemeFinal"}},
        {"stock car: the scheme fields are off", 8, [](M &m) {
             // The same points choice as in the case before, which wanted a scheme. Here both
             // scheme fields are in the disabled list, so the missing scheme is not reported.
             Set(m, "rgFinalRankingMode", 1);
             Set(m, "rgPointsForFinal", 3);
         }, mixOff, {}},
        {"final heats without heats", 8, [finalHeats](M &m) {
             // Starts from the shared edit that sets the final mode to heats. With 0 heats the
             // heats and the counted heats are marked together.
             finalHeats(m);
             Set(m, "sedtNrOfFinal", 0);
         }, mixOff, {"sedtNrOfFinal", "sedtNrOfCountedFinal"}},
        {"qualifying attendance without points", 11, {}, {"edtPointsQualy"}, {"sedtAttendeePointsQualy"}},
        {"qualifying championship off", 11, {}, {"edtPointsQualy", "sedtAttendeePointsQualy"}, {}},
        {"qualifying championship without scheme", 11, [](M &m) { Set(m, "sedtAttendeePointsQualy", 3); }, {},
         {"edtPointsQualy"}},
        {"final championship rows", 12, [](M &m) {
             // Main row complete, second row half filled, third row empty: of the second only the
             // missing scheme is marked, of the third both controls. The rows are tested because
             // they are enabled.
             Set(m, "sedtAttendeePointsFinal", 3);
             m.SetChoice(TRuleChoice::FinalChampPoints, 1, QStringLiteral("Main"));
             Set(m, "sedtLessParticFor2nd", 5);
         }, {}, {"edtPointsFinal2nd", "sedtLessParticFor3rd", "edtPointsFinal3rd"}},
        {"final championship second and third rows off", 12, [](M &m) {
             // The main row alone is enough when the controls of the other two are disabled.
             Set(m, "sedtAttendeePointsFinal", 3);
             m.SetChoice(TRuleChoice::FinalChampPoints, 1, QStringLiteral("Main"));
         }, {"sedtLessParticFor2nd", "edtPointsFinal2nd", "sedtLessParticFor3rd", "edtPointsFinal3rd"}, {}},
        {"standard rule has no categories", 18, {}, {}, {}},
        {"Top and Plus both unset", 18, [](M &m) { Set(m, "rbTopPlusRule", true); }, {},
         {"edtTopRule", "edtPlusRule"}},
        {"Top equal to Plus", 18, [](M &m) {
             // Both choices are filled, but a rule cannot be the Top and the Plus part at once, so
             // equal keys mark both fields.
             Set(m, "rbTopPlusRule", true);
             m.SetChoice(TRuleChoice::TopRule, 5, QStringLiteral("Five"));
             m.SetChoice(TRuleChoice::PlusRule, 5, QStringLiteral("Five"));
         }, {}, {"edtTopRule", "edtPlusRule"}},
        {"Top and Plus, Plus without limit", 18, [](M &m) {
             // 0 in sedtPlusTo means no limit and passes, although it is below the 38 of the Top
             // rule.
             Set(m, "rbTopPlusRule", true);
             m.SetChoice(TRuleChoice::TopRule, 5, QStringLiteral("Five"));
             m.SetChoice(TRuleChoice::PlusRule, 6, QStringLiteral("Six"));
             Set(m, "sedtPlusTo", 0);
         }, {}, {}},
        {"Plus up to no more than Top", 18, [](M &m) {
             // The Plus range begins at 39, after the Top's 38. An end at 38 would leave it empty,
             // so the end has to be higher than the Top's and equal is not enough.
             Set(m, "rbTopPlusRule", true);
             m.SetChoice(TRuleChoice::TopRule, 5, QStringLiteral("Five"));
             m.SetChoice(TRuleChoice::PlusRule, 6, QStringLiteral("Six"));
             Set(m, "sedtPlusTo", 38);
         }, {}, {"sedtPlusTo"}},
        {"Plus rule unnamed", 18, [](M &m) {
             // Key 6 is set but its name is empty, and the field still fails: a choice needs a
             // name as well as a key. The limit of 40 is above 38 and passes.
             Set(m, "rbTopPlusRule", true);
             m.SetChoice(TRuleChoice::TopRule, 5, QStringLiteral("Five"));
             m.SetChoice(TRuleChoice::PlusRule, 6, QString());
             Set(m, "sedtPlusTo", 40);
         }, {}, {"edtPlusRule"}},
        {"Open/Promo without sections", 18, [](M &m) { Set(m, "rbOpenPromo", true); }, {},
         {"edtOpenSection", "edtPromoSection"}},
        {"combination always passes", 18, [](M &m) { Set(m, "rbCombinationRule", true); }, {}, {}},
        {"a page without check", 6, [](M &m) { Set(m, "rgFinalMode", 2); }, {}, {}},
    };
    for (const TCheckCase &c : cases) {
        // A fresh model for each case, so no edit can leak into the next one and the cases can be
        // reordered.
        auto model = NewModel();
        if (c.edit)
            c.edit(*model);
        // The lists are joined into plain strings because the test framework then prints the names
        // readably. This also makes the order of the failing controls part of the expectation.
        EXPECT_EQ(CheckPage(c.page, *model, AllBut(c.disabled)).join(u' ').toStdString(),
                  c.failing.join(u' ').toStdString())
            << c.name;
        // What failed was tested.
        const QStringList tested = CheckedControls(c.page, *model, AllBut(c.disabled));
        for (const QString &control : c.failing)
            EXPECT_TRUE(tested.contains(control)) << c.name << ": " << control.toStdString();
    }
    // Page 6 stands for the pages without a check; for those CheckPage gives an empty list
    // whatever the values are, as the last case above shows.
    EXPECT_FALSE(PageHasCheck(6));
    EXPECT_TRUE(PageHasCheck(17));
}

// A final that would take too many drivers marks only the parts that add
// drivers to it (a part of none stays white, and so does the limit), and
// the failure carries the numbers the warning names.
TEST_F(RuleWizardModelTest, MoveUpFailuresNameTheConditionAndMarkOnlyWhatBreaksIt)
{
    // Each condition has a pattern of its own shape, so the finished text shows which one was
    // broken as well as its numbers and their order. The first two texts are the names of the
    // levels.
    const TMapTexts texts({{27280, QStringLiteral("Main final")},
                           {27281, QStringLiteral("1/2 final")},
                           {27294, QStringLiteral("%s: %d + %d x %d + %d = %d > %d")},
                           {27295, QStringLiteral("%s: %d + %d + %d = %d > %d")},
                           {27296, QStringLiteral("%s: %d / %d")},
                           {27297, QStringLiteral("%s: %d, no groups")}});
    const TRuleIsEnabled mixOff = AllBut({"cbSubFinalGroupsMix"});

    // The main final by its fixed movers alone: 3 x 2 groups + 0 fastest
    // + 4 direct = 10 for 9.
    auto model = NewModel();
    // A limit of 9 with 10 drivers. The fastest are set to 0 so that their field is a part that
    // adds nobody and must stay unmarked.
    Set(*model, "sedtNrOfMaxDrInSandF", 9);
    Set(*model, "sedtMoveUpInA", 3);
    Set(*model, "sedtBetterAorBInFinal", 0);
    // Few fixed movers in the 1/2 and 1/4 levels keep these within the limit, so the main final
    // remains the only failure.
    Set(*model, "sedtMoveUpIn2", 2);
    Set(*model, "sedtMoveUpIn4", 2);
    EXPECT_EQ(CheckPage(17, *model, mixOff), (QStringList{"sedtMoveUpInA", "sedtNrOfDirectDrInA"}));
    // The unmarked controls took part in the test all the same: they are listed as tested and
    // shown as passed, not left out.
    const QStringList tested = CheckedControls(17, *model, mixOff);
    for (const char *white : {"sedtBetterAorBInFinal", "sedtNrOfMaxDrInSandF", "sedtMoveUpIn2"})
        EXPECT_TRUE(tested.contains(QString::fromLatin1(white))) << white;
    std::vector<TMoveUpFailure> failures = MoveUpFailures(*model, mixOff);
    // Stops the test unless there is exactly one failure, since the lines below index the first
    // element.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].Kind, TMoveUpFailure::Overfull);
    // Level 0 is the main final; higher numbers go down to the 1/2 level and further.
    EXPECT_EQ(failures[0].Level, 0);
    // The numbers are in the order direct, fixed movers x groups, fastest, sum and limit.
    EXPECT_EQ(MoveUpFailureText(failures[0], texts), QStringLiteral("Main final: 4 + 3 x 2 + 0 = 10 > 9"));

    // The 1/2 level by its direct qualifiers: 9 + 2 fixed + 0 fastest.
    model = NewModel();
    // For a level below the main final the movers are counted per final, so there is no product in
    // the text: 9 + 2 + 0 = 11 against the new limit of 10.
    Set(*model, "sedtNrOfDirectDrIn2", 9);
    Set(*model, "sedtMoveUpIn2", 2);
    EXPECT_EQ(CheckPage(17, *model, mixOff), (QStringList{"sedtMoveUpIn2", "sedtNrOfDirectDrIn2"}));
    failures = MoveUpFailures(*model, mixOff);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(MoveUpFailureText(failures[0], texts), QStringLiteral("1/2 final: 9 + 2 + 0 = 11 > 10"));

    // Fastest drivers that the groups below cannot share, and fastest from
    // a level without groups: only the fastest field.
    model = NewModel();
    // 2 fastest from 3 groups: the text carries just these two numbers, since the sum of the level
    // plays no part in this condition.
    Set(*model, "cbSubFinalGroups4", QStringLiteral("C"));
    Set(*model, "sedtBetterAorBIn2", 2);
    EXPECT_EQ(CheckPage(17, *model, mixOff), QStringList{"sedtBetterAorBIn2"});
    failures = MoveUpFailures(*model, mixOff);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(MoveUpFailureText(failures[0], texts), QStringLiteral("1/2 final: 2 / 3"));
    // The same model with only the letter changed. The 2 fastest are still set but now come from 0
    // groups, which is a condition with its own text and not a division by zero.
    Set(*model, "cbSubFinalGroups4", QStringLiteral("-"));
    failures = MoveUpFailures(*model, mixOff);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(MoveUpFailureText(failures[0], texts), QStringLiteral("1/2 final: 2, no groups"));

    // What passes has no failure.
    EXPECT_TRUE(MoveUpFailures(*NewModel(), mixOff).empty());
}

TEST_F(RuleWizardModelTest, NameChecksWantAName)
{
    // A new rule has neither a name nor a name for the copy, so both checks fail at once, each
    // with the control of its own page.
    auto model = NewModel();
    EXPECT_EQ(CheckRuleName(*model), QStringList{QStringLiteral("edtEditRuleName")});
    EXPECT_EQ(CheckCopyName(*model), QStringList{QStringLiteral("edtNewSchemeName")});
    // Blanks and a tab count as no name. Blanks around a real name are no failure, as the last
    // part shows.
    model->Rule().SetRuleName(QStringLiteral("   "));
    model->CopyName = QStringLiteral("\t");
    EXPECT_FALSE(CheckRuleName(*model).isEmpty());
    EXPECT_FALSE(CheckCopyName(*model).isEmpty());
    model->Rule().SetRuleName(QStringLiteral(" Rule "));
    model->CopyName = QStringLiteral("Copy");
    EXPECT_TRUE(CheckRuleName(*model).isEmpty());
    EXPECT_TRUE(CheckCopyName(*model).isEmpty());
}

// ---- Structure ---------------------------------------------------------------------------

TEST_F(RuleWizardModelTest, StructureChangesWithHeatsAndWarmUpsAndCombinedModes)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Structure"));
    ASSERT_NE(rule, nullptr);
    // Changed means that the number of heats, the warm-ups or the way categories run together
    // would differ. Times and counted heats do not matter.
    const struct {
        const char *name;
        std::function<void(M &)> edit;
        bool changed;
    } cases[] = {
        {"nothing", [](M &) {}, false},
        {"race time", [](M &m) { Set(m, "tedtRaceTimeQualy", QTime(0, 7)); }, false},
        {"qualifying heats", [](M &m) { Set(m, "sedtnrOfQualy", 5); }, true},
        {"practice heats", [](M &m) { Set(m, "sedtNrOfPractice", 3); }, true},
        {"training heats", [](M &m) { Set(m, "sedtNrOfTraining", 2); }, true},
        {"1/4 heats", [](M &m) { Set(m, "sedtNrOfSubFinal4", 2); }, true},
        {"1/4 counted heats", [](M &m) { Set(m, "sedtNrOfCountedSubFinal4", 0); }, false},
        {"mix warm-up", [](M &m) { Set(m, "cbSubFinalMixTraining", true); }, true},
        {"final heats", [](M &m) { Set(m, "sedtNrOfFinal", 3); }, true},
        {"final heats warm-up", [](M &m) { Set(m, "cbTraining", true); }, true},
        {"mix final heats", [](M &m) { Set(m, "sedtNrOfMixFinal", 2); }, true},
        {"mix final heats warm-up", [](M &m) { Set(m, "cbTrainingMix", true); }, true},
        {"combination phase mode", [](M &m) {
             // Sets the type and separates the qualifying: with combined categories, the mode
             // decides whether a phase is run once or per category.
             Set(m, "rbCombinationRule", true);
             Set(m, "rbQualySeparated", true);
         }, true},
        {"Open/Promo phase mode", [](M &m) {
             Set(m, "rbOpenPromo", true);
             Set(m, "rbFinalTogether", true);
         }, true},
        {"Top/Plus phase mode", [](M &m) {
             // The type changes from standard to Top/Plus and the phase mode changes too, yet
             // neither counts as a change of structure.
             Set(m, "rbTopPlusRule", true);
             Set(m, "rbQualySeparated", true);
         }, false},
    };
    for (const auto &c : cases) {
        // Each case loads the stored rule into a new model. The edits stay in that model, so the
        // rule serves as the unchanged side of the comparison in every case.
        M model(*engine);
        model.LoadFromMasterData(*rule, *master);
        c.edit(model);
        EXPECT_EQ(StructureChanged(model, *rule), c.changed) << c.name;
    }
}

// ---- Loading ----------------------------------------------------------------------------

TEST_F(RuleWizardModelTest, LoadingInsertsAMissingSchemeRow)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Gappy"));
    ASSERT_NE(rule, nullptr);
    const uint32_t key = rule->GetKey();
    // Creates the gap: the rule stays but its qualifying scheme is gone from the database, as the
    // count below confirms.
    ASSERT_TRUE(master->HeatSchemes().DeleteByRule(key));
    // A subquery in brackets, so it becomes a full query with SELECT in front of it.
    const QString count = QStringLiteral("(SELECT count(*) FROM h_scheme WHERE rules_id = %1)").arg(key);
    ASSERT_EQ(Db().QueryInt(QStringLiteral("SELECT ") + count), 0);

    M model(*engine);
    // Loading has a side effect on the database here: a missing scheme row is inserted with
    // default values, added to the master data and linked to the rule.
    model.LoadFromMasterData(*rule, *master);

    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT ") + count), 1);
    TQOR_H_Scheme *listed = master->HeatSchemes().FindByRule(key);
    ASSERT_NE(listed, nullptr);
    // The rule must point to the very object in the list. A second object for the same row would
    // miss later changes.
    EXPECT_EQ(rule->GetQualifyingScheme(), listed);
    EXPECT_EQ(model.Qualifying().GetKey(), listed->GetKey());
    // The 4 heats are the default, since the former row cannot be read any more.
    EXPECT_EQ(Get(model, "sedtnrOfQualy"), 4); // the defaults of a new scheme
    // Loading again stores nothing more.
    model.LoadFromMasterData(*rule, *master);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT ") + count), 1);
    EXPECT_EQ(Count(QStringLiteral("e_scheme")), 1);
}

TEST_F(RuleWizardModelTest, LoadingARuleNeverStoredStoresNoScheme)
{
    // Lives in the test alone and was never inserted, so there is no rule row that scheme rows
    // could belong to.
    TQOR_Rule unsaved(*engine);
    unsaved.SetRuleName(QStringLiteral("Unsaved"));
    auto model = NewModel();
    // A leftover value in the model. Loading must replace it by the default 4, or the form would
    // show the settings of the rule edited before.
    Set(*model, "sedtnrOfQualy", 9);
    model->LoadFromMasterData(unsaved, *master);
    EXPECT_EQ(model->Rule().GetRuleName(), QStringLiteral("Unsaved"));
    EXPECT_EQ(Get(*model, "sedtnrOfQualy"), 4);
    // The missing schemes are filled in the model only. Rows written here would belong to no rule.
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"})
        EXPECT_EQ(Count(QString::fromLatin1(table)), 0) << table;
    EXPECT_EQ(master->HeatSchemes().Count(), 0);
}

TEST_F(RuleWizardModelTest, LoadingShowsTheNamesOfTheChosenRecords)
{
    const uint32_t points = StorePointsScheme(QStringLiteral("Club points"));
    TQOR_Rule *stored = StoreNew(QStringLiteral("Other"));
    ASSERT_NE(stored, nullptr);
    // Taken before the Reload, after which the rule has to be looked up again by this key.
    const uint32_t otherKey = stored->GetKey();
    TQOR_Section section(*engine);
    section.SetName(QStringLiteral("Touring"));
    section.SetCode(QStringLiteral("TC"));
    const uint32_t sectionKey = section.Insert();
    // The points scheme and the section were inserted directly into the database, so the master
    // data learns their names only from this second load.
    Reload();
    TQOR_Rule *other = master->Rules().FindByKey(otherKey);
    ASSERT_NE(other, nullptr);
    // The names given with the choices are deliberately wrong. Only the keys are stored, and the
    // names expected below must be looked up in the master data.
    TQOR_Rule *rule = StoreNew(QStringLiteral("Chosen"), [&](M &m) {
        m.SetChoice(TRuleChoice::QualyChampPoints, points, QStringLiteral("typed"));
        m.SetChoice(TRuleChoice::RankingListRule, other->GetKey(), QStringLiteral("typed"));
        m.SetChoice(TRuleChoice::Section3, sectionKey, QStringLiteral("typed"));
        // A key that belongs to no rule. As the rule is a combination, the Top key is not written
        // and reads back as 0.
        m.SetChoice(TRuleChoice::TopRule, 999, QStringLiteral("gone"));
        Set(m, "rbCombinationRule", true);
    });
    ASSERT_NE(rule, nullptr);
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    EXPECT_EQ(model.ChoiceName(TRuleChoice::QualyChampPoints), QStringLiteral("Club points"));
    EXPECT_EQ(model.ChoiceName(TRuleChoice::RankingListRule), QStringLiteral("Other"));
    EXPECT_EQ(model.ChoiceName(TRuleChoice::Section3), master->GetSectionDisplayName(sectionKey));
    EXPECT_FALSE(model.ChoiceName(TRuleChoice::Section3).isEmpty());
    // A combination rule stores no Top rule.
    EXPECT_EQ(model.ChoiceKey(TRuleChoice::TopRule), 0u);
    // Six places, one for each section choice, with 0 for those not chosen. Section3 is the third,
    // at index 2.
    EXPECT_EQ(model.SectionKeys(), (std::vector<uint32_t>{0, 0, sectionKey, 0, 0, 0}));
}

// ---- Saving -------------------------------------------------------------------------------

// Every value field set to a value of its own survives the way to the
// database and back.
TEST_F(RuleWizardModelTest, EverySettingIsStoredAndReadBack)
{
    std::map<std::string, QVariant> given;
    TQOR_Rule *rule = StoreNew(QStringLiteral("All settings"), [&given](M &m) {
        // Start and step differ from those of the column test, so the fields get a different mix
        // of values here and in the memory-only test.
        int n = 3;
        for (const TRuleField &field : RuleFields()) {
            n += 5;
            QVariant value;
            switch (field.Kind) {
            case K::RadioGroup:
            case K::ItemCombo: value = int(n % field.Items.size()); break;
            case K::SpinBox: value = field.Min + n % (field.Max - field.Min + 1); break;
            case K::CheckBox: value = n % 2 == 0; break;
            case K::Time: value = QTime(0, n % 60, n % 7); break;
            case K::Days: value = 1 + n % 5; break;
            case K::DaysTime: value = QTime(n % 24, 7 + n % 50, 0); break;
            case K::LetterCombo: value = RuleLetterItems().at(n % 27); break;
            case K::LevelCombo: value = n % 14; break;
            case K::FinalLetter: value = RuleFinalLetterItems().at(n % 26); break;
            case K::Memo: value = QStringLiteral("memo %1").arg(n); break;
            case K::Date: value = QDateTime(QDate(2020, 1, 1).addDays(n), QTime(0, 0)); break;
            default: continue;
            }
            // The fields of page 15 belong to the copy and not to the stored rule. The rule's name
            // was set by StoreNew and is left alone.
            if (field.Page == 15 || field.Control == std::string("edtEditRuleName"))
                continue; // the copy page; the name stays
            field.Set(m, value);
            given[field.Control] = value;
        }
        // Set after the loop, which skips the buttons. With the Top/Plus type the Top and Plus
        // keys are written, so they can be tested together with the other choices.
        Set(m, "rbTopPlusRule", true);
        Set(m, "rbPracticeSeparated", true);
        m.SetChoice(TRuleChoice::TopRule, 11, QString());
        m.SetChoice(TRuleChoice::PlusRule, 12, QString());
        // Gives each remaining choice a key of its own, 100 + i, so two choices sharing a column
        // would show. The sections are left out, as a Top/Plus rule does not use them; the range
        // test needs Section1 to Section6 to stay adjacent in the enum.
        for (int i = 0; i < kRuleChoiceCount; ++i) {
            const auto choice = TRuleChoice(i);
            if (choice != TRuleChoice::TopRule && choice != TRuleChoice::PlusRule
                && (choice < TRuleChoice::Section1 || choice > TRuleChoice::Section6))
                m.SetChoice(choice, uint32_t(100 + i), QString());
        }
    });
    ASSERT_NE(rule, nullptr);
    const uint32_t key = rule->GetKey();
    // The objects made by the save are dropped here, so a setting kept in memory but missing in
    // the SQL fails the comparison below.
    Reload();
    TQOR_Rule *loaded = master->Rules().FindByKey(key);
    ASSERT_NE(loaded, nullptr);
    M model(*engine);
    model.LoadFromMasterData(*loaded, *master);
    for (const auto &[control, value] : given)
        EXPECT_EQ(Get(model, control.c_str()), value) << control;
    EXPECT_EQ(model.RuleType(), 2);
    EXPECT_TRUE(Get(model, "rbPracticeSeparated").toBool());
    EXPECT_EQ(model.ChoiceKey(TRuleChoice::TopRule), 11u);
    EXPECT_EQ(model.ChoiceKey(TRuleChoice::PlusRule), 12u);
    for (int i = 0; i < kRuleChoiceCount; ++i) {
        const auto choice = TRuleChoice(i);
        if (choice != TRuleChoice::TopRule && choice != TRuleChoice::PlusRule
            && (choice < TRuleChoice::Section1 || choice > TRuleChoice::Section6)) {
            EXPECT_EQ(model.ChoiceKey(choice), uint32_t(100 + i)) << i;
        }
    }
}

TEST_F(RuleWizardModelTest, NewRuleJoinsTheMasterDataAfterTheCommit)
{
    // Stored first but last by name, so the order of the list below shows sorting and not the
    // order of saving.
    StoreNew(QStringLiteral("Zulu"));
    TQOR_Rule *rule = StoreNew(QStringLiteral("Alpha"));
    ASSERT_NE(rule, nullptr);
    EXPECT_NE(rule->GetKey(), 0u);
    ASSERT_EQ(master->Rules().Count(), 2);
    EXPECT_EQ(master->Rules().Item(0), rule); // sorted by name
    EXPECT_EQ(rule->GetValidFrom().date(), QDate(2026, 5, 17));
    ASSERT_NE(rule->GetFinalScheme(), nullptr);
    // The rule's link and the master data's list must share one object for each scheme.
    EXPECT_EQ(rule->GetFinalScheme(), master->FinalSchemes().FindByRule(rule->GetKey()));
    EXPECT_EQ(rule->GetQualifyingScheme()->GetHeatCount(), 4u);
    // One row for each of the two rules: a save writes all five schemes, including those whose
    // pages were never changed.
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"})
        EXPECT_EQ(Count(QString::fromLatin1(table)), 2) << table;
    EXPECT_EQ(Stored(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(rule->GetKey())),
              QStringLiteral("Alpha"));
}

TEST_F(RuleWizardModelTest, EditedRuleTakesTheStoredValues)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Edit me"));
    ASSERT_NE(rule, nullptr);
    // Remembered to show that an edit updates the existing row. A delete followed by an insert
    // would give another key.
    const uint32_t qualyKey = rule->GetQualifyingScheme()->GetKey();
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    model.Rule().SetRuleName(QStringLiteral("Edited"));
    Set(model, "sedtnrOfQualy", 6);
    Set(model, "tedtRaceTimeQualy", QTime(0, 8));
    Set(model, "rgChampFinalPoints", 1);

    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Edit, model, *master, rule);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    // The edit keeps the rule object, so pointers held elsewhere stay usable and see the new
    // values.
    EXPECT_EQ(result.Rule, rule);
    // Comes from the heats changed from 4 to 6; the new race time and name alone would not set it.
    EXPECT_TRUE(result.StructureChanged);
    EXPECT_EQ(rule->GetRuleName(), QStringLiteral("Edited"));
    EXPECT_EQ(rule->GetQualifyingScheme()->GetKey(), qualyKey);
    EXPECT_EQ(rule->GetQualifyingScheme()->GetHeatCount(), 6u);
    EXPECT_EQ(rule->GetChampionshipScheme()->GetFinalPoints(), 1);
    EXPECT_EQ(Count(QStringLiteral("h_scheme")), 1);
    const uint32_t key = rule->GetKey();
    // Up to here the objects in memory were tested; after this load the same values must come from
    // the database.
    Reload();
    TQOR_Rule *loaded = master->Rules().FindByKey(key);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetRuleName(), QStringLiteral("Edited"));
    EXPECT_EQ(loaded->GetQualifyingScheme()->GetHeatCount(), 6u);
    EXPECT_EQ(DurationSeconds(loaded->GetQualifyingScheme()->GetRaceTime()), 8 * 60);
}

// A wizard cancelled midway: the edits lived in the model only.
TEST_F(RuleWizardModelTest, EditingTheModelLeavesTheStoredRuleAlone)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Top/Plus"), [](M &m) { Set(m, "rbTopPlusRule", true); });
    ASSERT_NE(rule, nullptr);
    // Stored changes leave lines in the message table, so an unchanged count shows that the model
    // wrote nothing in between.
    const int64_t audit = Count(QStringLiteral("message"));
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    EXPECT_TRUE(Get(model, "rbTopPlusRule").toBool());
    Set(model, "rbCombinationRule", true);
    Set(model, "sedtnrOfQualy", 9);
    Set(model, "cbFinalGroups", QStringLiteral("C"));
    model.Rule().SetRuleName(QStringLiteral("Renamed"));
    // Even the reset works on the model's own copies and leaves the loaded rule as it is.
    model.ResetToNewRule();

    EXPECT_EQ(rule->GetType(), RuleType::kTopPlus);
    EXPECT_EQ(rule->GetRuleName(), QStringLiteral("Top/Plus"));
    EXPECT_EQ(rule->GetQualifyingScheme()->GetHeatCount(), 4u);
    EXPECT_EQ(rule->GetFinalScheme()->GetLetters().main, QStringLiteral("A"));
    EXPECT_EQ(Count(QStringLiteral("message")), audit);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT type FROM rules WHERE key = %1").arg(rule->GetKey())), 2);
}

TEST_F(RuleWizardModelTest, StandardRuleKeepsItsStoredCategorySettings)
{
    // Stores a Top rule and its limit, to be left behind when the rule becomes a standard one.
    TQOR_Rule *rule = StoreNew(QStringLiteral("Top"), [](M &m) {
        Set(m, "rbTopPlusRule", true);
        m.SetChoice(TRuleChoice::TopRule, 21, QString());
        Set(m, "sedtTopTo", 12);
    });
    ASSERT_NE(rule, nullptr);
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    // Changing to a standard rule skips the category settings on saving instead of clearing them.
    // The stored 21 and 12 remain, so they are there again if the type is changed back.
    Set(model, "rbStandardRule", true);
    Set(model, "sedtTopTo", 99); // not written for a standard rule
    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Edit, model, *master, rule);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(rule->GetType(), 1);
    EXPECT_EQ(rule->GetTopRuleId(), 21u);
    EXPECT_EQ(rule->GetTopPilotCount(), 12);
}

TEST_F(RuleWizardModelTest, SavingAnEditedRuleInsertsAMissingSchemeRow)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Missing"));
    ASSERT_NE(rule, nullptr);
    const uint32_t key = rule->GetKey();
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    // Both schemes vanish after the model was loaded, so the model still holds values for rows
    // that no longer exist. An update alone would change no row; the save has to notice this and
    // insert.
    ASSERT_TRUE(master->ChampionshipSchemes().DeleteByRule(key));
    ASSERT_TRUE(master->FinalSchemes().DeleteByRule(key));
    Set(model, "rgChampQualyPoints", 1);
    Set(model, "sedtNrOfSubFinal2", 2);

    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Edit, model, *master, rule);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    // Against the defaults of the missing final scheme, the 1/2 heats changed.
    EXPECT_TRUE(result.StructureChanged);
    ASSERT_NE(master->FinalSchemes().FindByRule(key), nullptr);
    // The new scheme has to be both in the list and linked to the rule, and it must carry the
    // model's value of 2 and not the default.
    EXPECT_EQ(rule->GetFinalScheme(), master->FinalSchemes().FindByRule(key));
    EXPECT_EQ(rule->GetFinalScheme()->GetHeatCounts().half, 2);
    TQOR_CH_Scheme *listed = master->ChampionshipSchemes().FindByRule(key);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(rule->GetChampionshipScheme(), listed);
    EXPECT_EQ(listed->GetQualyPoints(), 1);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM ch_scheme WHERE rules_id = %1 AND "
                                           "ch_champpointsqualy = 1")
                                .arg(key)),
              1);
}

TEST_F(RuleWizardModelTest, CopyKeepsTypeAndEverySchemeSetting)
{
    // Settings from the rule itself and from several schemes, with values that differ from those
    // of a new rule, so a default that slipped into the copy would show.
    TQOR_Rule *source = StoreNew(QStringLiteral("Source"), [](M &m) {
        Set(m, "rbTopPlusRule", true);
        m.SetChoice(TRuleChoice::TopRule, 31, QString());
        m.SetChoice(TRuleChoice::PlusRule, 32, QString());
        Set(m, "sedtTopTo", 20);
        Set(m, "sedtPlusTo", 30);
        Set(m, "sedtnrOfQualy", 7);
        Set(m, "cbSubFinalGroups4", QStringLiteral("D"));
        Set(m, "rgFinalMode", 2);
        m.Training().SetUseForSeeding(1); // shown nowhere, kept all the same
        m.Final().SetExtMode(true);
    });
    ASSERT_NE(source, nullptr);
    M model(*engine);
    model.LoadFromMasterData(*source, *master);
    // The copy takes its name from here. The rule's own name in the model is still that of the
    // source and must not be used for the copy.
    model.CopyName = QStringLiteral("Copy of source");
    model.CopyDescription = QStringLiteral("copied");
    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Copy, model, *master, source);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    TQOR_Rule *copy = result.Rule;
    ASSERT_NE(copy, nullptr);
    // Unlike an edit, a copy gives a new object with a new key, and the source passed as the last
    // argument stays as it was.
    EXPECT_NE(copy, source);
    EXPECT_NE(copy->GetKey(), source->GetKey());
    EXPECT_EQ(copy->GetRuleName(), QStringLiteral("Copy of source"));
    EXPECT_EQ(copy->GetRuleDescription(), QStringLiteral("copied"));
    EXPECT_EQ(copy->GetType(), RuleType::kTopPlus);
    EXPECT_EQ(copy->GetTopRuleId(), 31u);
    EXPECT_EQ(copy->GetPlusPilotCount(), 30);
    EXPECT_EQ(source->GetRuleName(), QStringLiteral("Source"));

    const uint32_t copyKey = copy->GetKey(), sourceKey = source->GetKey();
    // Both rules are read again because the links of the copy's schemes matter most in the
    // database. The keys were taken one line earlier.
    Reload();
    copy = master->Rules().FindByKey(copyKey);
    source = master->Rules().FindByKey(sourceKey);
    ASSERT_TRUE(copy && source);
    EXPECT_EQ(copy->GetType(), RuleType::kTopPlus);
    // Own rows for the copy: with a shared scheme row a later edit of one rule would change the
    // other.
    EXPECT_NE(copy->GetQualifyingScheme()->GetKey(), source->GetQualifyingScheme()->GetKey());
    EXPECT_EQ(copy->GetQualifyingScheme()->GetHeatCount(), 7u);
    EXPECT_EQ(copy->GetFinalScheme()->GetLetters().quarter, QStringLiteral("D"));
    EXPECT_EQ(copy->GetFinalScheme()->GetFinalModeCode(), 2);
    EXPECT_EQ(copy->GetTrainingScheme()->GetUseForSeeding(), 1);
    EXPECT_TRUE(copy->GetFinalScheme()->GetExtMode());
    // Each scheme must point back to its own rule, otherwise the next load would attach both to
    // one of them.
    EXPECT_EQ(copy->GetQualifyingScheme()->GetRuleId(), copy->GetKey());
    EXPECT_EQ(source->GetQualifyingScheme()->GetRuleId(), source->GetKey());
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"})
        EXPECT_EQ(Count(QString::fromLatin1(table)), 2) << table;
}

// ---- Deleting -------------------------------------------------------------------------------

TEST_F(RuleWizardModelTest, DeleteRemovesTheRuleWithItsSchemesAndCreatesNone)
{
    TQOR_Rule *keep = StoreNew(QStringLiteral("Keep"));
    TQOR_Rule *doomed = StoreNew(QStringLiteral("Doomed"));
    ASSERT_TRUE(keep && doomed);
    // Taken now because the checks after the delete need the key and must not ask the deleted rule
    // for it.
    const uint32_t key = doomed->GetKey();
    // One scheme row is gone already: the delete creates none for it.
    ASSERT_TRUE(master->FinalSchemes().DeleteByRule(key));

    const TRuleStoreResult result = DeleteRule(*master, doomed);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(master->Rules().Count(), 1);
    EXPECT_EQ(master->Rules().Item(0), keep);
    for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"}) {
        // The row left in each table is the one of the rule that is kept; the query below makes
        // sure that it is not a leftover of the deleted rule.
        EXPECT_EQ(Count(QString::fromLatin1(table)), 1) << table;
        EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM %1 WHERE rules_id = %2")
                                    .arg(QString::fromLatin1(table))
                                    .arg(key)),
                  0)
            << table;
    }
    // The lists in memory must shrink with the tables, or a lookup by the old key would still find
    // a scheme.
    EXPECT_EQ(master->PracticeSchemes().Count(), 1);
    EXPECT_EQ(master->FinalSchemes().Count(), 1);
    EXPECT_EQ(master->PracticeSchemes().FindByRule(key), nullptr);
    EXPECT_EQ(Count(QStringLiteral("rules")), 1);
    // No rule is an ordinary failure result and not a crash.
    EXPECT_FALSE(DeleteRule(*master, nullptr).Ok);
}

TEST_F(RuleWizardModelTest, SeveralRulesAreDeletedAllOrNone)
{
    TQOR_Rule *a = StoreNew(QStringLiteral("A"));
    TQOR_Rule *b = StoreNew(QStringLiteral("B"));
    TQOR_Rule *c = StoreNew(QStringLiteral("C"));
    ASSERT_TRUE(a && b && c);
    // The second rule's row cannot be deleted: neither goes.
    Db().Exec(QStringLiteral("CREATE TRIGGER fail_b BEFORE DELETE ON rules WHEN old.rulename = 'B' "
                             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
    // Rule A can be deleted and comes first in the list, so its removal has to be taken back when
    // B fails.
    TRuleStoreResult result = DeleteRules(*master, {a, b});
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("full"))) << result.Error.toStdString();
    EXPECT_EQ(master->Rules().Count(), 3);
    EXPECT_EQ(Count(QStringLiteral("rules")), 3);
    EXPECT_EQ(Count(QStringLiteral("h_scheme")), 3);
    EXPECT_EQ(master->HeatSchemes().Count(), 3);
    // The link from the rule to its scheme must survive too: memory may change only after the
    // database has accepted the whole deletion.
    EXPECT_EQ(a->GetQualifyingScheme(), master->HeatSchemes().FindByRule(a->GetKey()));

    // With the trigger gone the same call works for another pair, which also shows that the failed
    // attempt left no transaction open.
    Db().Exec(QStringLiteral("DROP TRIGGER fail_b"));
    result = DeleteRules(*master, {a, c});
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(master->Rules().Count(), 1);
    EXPECT_EQ(master->Rules().Item(0), b);
    EXPECT_EQ(Count(QStringLiteral("f_scheme")), 1);
}

// ---- Failing midway -------------------------------------------------------------------------

// A save whose fourth scheme cannot be written leaves the rule and all its
// schemes as they were, on disk and in memory.
TEST_F(RuleWizardModelTest, EditFailingAtTheFourthSchemeChangesNothing)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Stable"));
    ASSERT_NE(rule, nullptr);
    const uint32_t key = rule->GetKey();
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    // One change in the rule and one in each of three schemes, so a partial save would be visible
    // in whichever part was written before the failure.
    model.Rule().SetRuleName(QStringLiteral("Changed"));
    Set(model, "sedtNrOfPractice", 9);
    Set(model, "sedtnrOfQualy", 9);
    Set(model, "sedtNrOfFinal1", 3);
    // Blocks updates only. The rows exist already, so an edit reaches this table with an update.
    FailWrites(QStringLiteral("f_scheme"), "UPDATE");

    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Edit, model, *master, rule);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("full"))) << result.Error.toStdString();
    // A failed save hands out no rule, and the text in Error is the database's own message.
    EXPECT_EQ(result.Rule, nullptr);
    // Memory.
    EXPECT_EQ(rule->GetRuleName(), QStringLiteral("Stable"));
    EXPECT_EQ(rule->GetPracticeScheme()->GetHeatCount(), 1u);
    EXPECT_EQ(rule->GetQualifyingScheme()->GetHeatCount(), 4u);
    EXPECT_EQ(rule->GetFinalScheme()->GetHeatCounts().main, 1);
    // Disk.
    EXPECT_EQ(Stored(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), QStringLiteral("Stable"));
    // These schemes are written before the failing one, so the old values 1 and 4 show that the
    // rollback reached them.
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT t_nrofpractise FROM e_scheme WHERE rules_id = %1").arg(key)), 1);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT h_nrofqualy FROM h_scheme WHERE rules_id = %1").arg(key)), 4);
    // The form keeps its values for another try.
    EXPECT_EQ(model.Rule().GetRuleName(), QStringLiteral("Changed"));
    Db().Exec(QStringLiteral("DROP TRIGGER fail_f_scheme_UPDATE"));
    // The same model and the same rule object are used again without a new load, as a user would
    // press the button a second time.
    ASSERT_TRUE(SaveRule(TRuleWizardMode::Edit, model, *master, rule).Ok);
    EXPECT_EQ(rule->GetRuleName(), QStringLiteral("Changed"));
    EXPECT_EQ(rule->GetFinalScheme()->GetHeatCounts().main, 3);
}

TEST_F(RuleWizardModelTest, NewRuleFailingAtTheFourthSchemeLeavesNoTrace)
{
    StoreNew(QStringLiteral("Existing"));
    const int64_t audit = Count(QStringLiteral("message"));
    // Blocks inserts this time, as a new rule and a copy create their rows. The trigger stays for
    // both rounds of the loop.
    FailWrites(QStringLiteral("f_scheme"), "INSERT");
    for (TRuleWizardMode mode : {TRuleWizardMode::New, TRuleWizardMode::Copy}) {
        auto model = NewModel();
        // Both names are filled, so the round does not depend on which of the two its mode uses.
        model->Rule().SetRuleName(QStringLiteral("Doomed"));
        model->CopyName = QStringLiteral("Doomed copy");
        const TRuleStoreResult result = SaveRule(mode, *model, *master, master->Rules().Item(0));
        EXPECT_FALSE(result.Ok);
        // The count stays at the one existing rule: the new object must not enter the list before
        // the commit.
        EXPECT_EQ(master->Rules().Count(), 1);
        EXPECT_EQ(Count(QStringLiteral("rules")), 1);
        for (const char *table : {"e_scheme", "t_scheme", "h_scheme", "f_scheme", "ch_scheme"})
            EXPECT_EQ(Count(QString::fromLatin1(table)), 1) << table;
        // Schemes written before the failing one must not be left in the lists in memory either.
        EXPECT_EQ(master->PracticeSchemes().Count(), 1);
        EXPECT_EQ(master->HeatSchemes().Count(), 1);
        EXPECT_EQ(Count(QStringLiteral("message")), audit); // the audit lines went with the rollback
    }
}

TEST_F(RuleWizardModelTest, SaveOnAFullDiskChangesNothing)
{
    TQOR_Rule *rule = StoreNew(QStringLiteral("Disk"));
    ASSERT_NE(rule, nullptr);
    const uint32_t key = rule->GetKey();
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    // The database has to be closed before a file system is mounted on its folder, master data
    // first and then the engine. The rule pointer is invalid from here on, which is why its key
    // was taken above.
    master.reset();
    engine.reset();

    TSmallDisk disk;
    // Gives an empty text on success or else the reason. Mounting can be impossible on a machine,
    // and then the test is skipped and not failed.
    const QString why = disk.Mount(dir.path() + QStringLiteral("/Database"), 1024);
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    engine = std::make_unique<TNexus_ServerEngine>(dir.path());
    engine->Open(true);
    master = std::make_unique<TCore_MasterData>(*engine);
    master->LoadAll();
    // The variable is filled again from the new master data. A second model is needed as well,
    // because the first one was built on the engine that is gone.
    rule = master->Rules().FindByKey(key);
    ASSERT_NE(rule, nullptr);
    M edit(*engine);
    edit.LoadFromMasterData(*rule, *master);
    edit.Rule().SetRuleName(QString(200000, QChar(u'x'))); // more than the disk holds
    Set(edit, "sedtnrOfQualy", 8);
    // Filled only after everything is loaded, so that opening and loading have room and just the
    // save runs out of it.
    ASSERT_TRUE(disk.Fill());

    const TRuleStoreResult result = SaveRule(TRuleWizardMode::Edit, edit, *master, rule);
    EXPECT_FALSE(result.Ok);
    // Memory is compared while the disk is still full; the database is read only after room has
    // been made.
    EXPECT_EQ(rule->GetRuleName(), QStringLiteral("Disk"));
    EXPECT_EQ(rule->GetQualifyingScheme()->GetHeatCount(), 4u);
    ASSERT_TRUE(disk.MakeRoom());
    EXPECT_EQ(Stored(QStringLiteral("SELECT rulename FROM rules WHERE key = %1").arg(key)), QStringLiteral("Disk"));
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT h_nrofqualy FROM h_scheme WHERE rules_id = %1").arg(key)), 4);
    // The small disk is local to this test and goes away before TearDown runs, so the database on
    // it has to be closed here.
    master.reset();
    engine.reset();
}

// ---- Move-up reload -----------------------------------------------------------------------------

TEST_F(RuleWizardModelTest, FastestMoversComeBackFromTheStoredScheme)
{
    // Four different values, so that a value landing at the wrong level would be seen.
    TQOR_Rule *rule = StoreNew(QStringLiteral("Movers"), [](M &m) {
        Set(m, "sedtBetterAorBInFinal", 3);
        Set(m, "sedtBetterAorBIn2", 4);
        Set(m, "sedtBetterAorBIn4", 5);
        Set(m, "sedtBetterAorBIn8andFF", 6);
    });
    ASSERT_NE(rule, nullptr);
    M model(*engine);
    model.LoadFromMasterData(*rule, *master);
    // With 1 the four values become 0, although the load before had brought the stored ones into
    // the model.
    model.ReloadFastest(*master, rule, 1);
    EXPECT_EQ(model.Final().GetMoveUpsBetter(), (TFinalMoveUps{0, 0, 0, 0}));
    // With 0 all four come back from the stored scheme, in the order main final, 1/2, 1/4 and the
    // levels from 1/8 on.
    model.ReloadFastest(*master, rule, 0);
    EXPECT_EQ(model.Final().GetMoveUpsBetter(), (TFinalMoveUps{3, 4, 5, 6}));
    // Cleared first, so that whatever appears afterwards was reloaded. With 2 the main final stays
    // at 0 and the other three levels return.
    model.ZeroFastest();
    model.ReloadFastest(*master, rule, 2);
    EXPECT_EQ(model.Final().GetMoveUpsBetter(), (TFinalMoveUps{0, 4, 5, 6}));
    // Without a rule (a new one) nothing is reloaded.
    model.ZeroFastest();
    model.ReloadFastest(*master, nullptr, 0);
    EXPECT_EQ(model.Final().GetMoveUpsBetter(), (TFinalMoveUps{0, 0, 0, 0}));
    // Reloading only reads: there is still just the one scheme row.
    EXPECT_EQ(Count(QStringLiteral("f_scheme")), 1);
}

} // namespace
