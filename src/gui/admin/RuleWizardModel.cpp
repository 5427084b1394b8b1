/*
 * Keeps a private working copy of one rule with its five schemes (practice, training, qualifying,
 * final, championship), so that editing leaves the master data alone until saving. The helpers at
 * the top turn day, time, level and letter inputs into stored values and back. The model is filled
 * by loading or resetting, then tested page by page; a check returns the names of the controls it
 * looked at or found wrong. Saving writes the rule and its schemes in one transaction and changes
 * the master data only after the commit; deleting follows the same order.
 */
#include "gui/admin/RuleWizardModel.h"

#include "common/Clock.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextSource.h"
#include "database/SqliteDb.h"
#include "model/FinalScheme.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The level constants belong together: 14 items that start at 8 and double each time end at 8 <<
// 13 = 65536, the largest level. Change one and the others must follow.
constexpr int kSecondsPerDay = 86400;
constexpr int kLevelItems = 14;
constexpr int kSmallestLevel = 8;
constexpr int kLargestLevel = 65536;
constexpr int kUnreadableLevel = 32768;

// Midnight at the start of the current day, so that validity dates carry no time of day.
QDateTime Today()
{
    return QDateTime(WallClockNow().date(), QTime(0, 0));
}

} // namespace

// ---- Days and time ----------------------------------------------------------

QDateTime RuleDaysTime::Encode(int days, const QTime &time)
{
    // An invalid time counts as midnight, so the day part is still stored.
    const QTime timeOfDay = time.isValid() ? time : QTime(0, 0);
    // Day 1 of January 1900 is day number 2 (day 0 is 30 December 1899).
    const double day = days >= 1 ? double(days) + 1.0 : 0.0;
    // The time is added as a fraction of a day: 1 day and 06:00 become 2.0 + 0.25 = 2.25. With no
    // days the number is only the fraction, which falls on 30 December 1899.
    return DayNumberToDateTime(day + double(timeOfDay.msecsSinceStartOfDay()) / (1000.0 * kSecondsPerDay));
}

// The reverse of Encode. Only a January date counts, so the December 1899 date that Encode uses
// for "no days" reads as 0, as does an invalid date. The range that can be read back is therefore
// 0 to 31 days.
int RuleDaysTime::Days(const QDateTime &value)
{
    const QDate date = value.date();
    return date.isValid() && date.month() == 1 ? date.day() : 0;
}

// An invalid time reads as midnight, as Encode writes it.
QTime RuleDaysTime::Time(const QDateTime &value)
{
    const QTime time = value.time();
    return time.isValid() ? time : QTime(0, 0);
}

// Days and time as one length, for tests such as "longer than zero": 1 day and 02:00 give 86400 +
// 7200 = 93600. Fractions of a second are cut off.
int64_t RuleDaysTime::TotalSeconds(const QDateTime &value)
{
    return int64_t(Days(value)) * kSecondsPerDay + Time(value).msecsSinceStartOfDay() / 1000;
}

// For durations without a day part; an invalid time gives zero seconds and milliseconds are
// dropped.
QDateTime RuleTimeValue(const QTime &time)
{
    return DurationFromSeconds(time.isValid() ? time.msecsSinceStartOfDay() / 1000 : 0);
}

// Reads only the time of day; a day part in the value is ignored.
QTime RuleTimeOf(const QDateTime &value)
{
    return RuleDaysTime::Time(value);
}

// ---- Levels and letters ---------------------------------------------------------

QStringList RuleLevelItems()
{
    QStringList items;
    // Each shift doubles the level: item 0 is 8, item 4 is 128, item 13 is 65536. RuleLevelLabels
    // takes an index into this same order.
    for (int i = 0; i < kLevelItems; ++i)
        items << QString::number(kSmallestLevel << i);
    return items;
}

// The first item "-" stands for no groups. After it comes either "A" alone or the whole range "A"
// to "Z", so with all letters an item's index equals its number of groups.
QStringList RuleLetterItems(bool allLetters)
{
    QStringList items{QStringLiteral("-")};
    const char last = allLetters ? 'Z' : 'A';
    for (char c = 'A'; c <= last; ++c)
        items << QString(QChar::fromLatin1(c));
    return items;
}

// The same letters without "-", so here index 0 is "A".
QStringList RuleFinalLetterItems()
{
    QStringList items = RuleLetterItems(true);
    items.removeFirst();
    return items;
}

// The number of groups up to and including the letter: "A" gives 1, "C" gives 3. Only the first
// character counts, and an empty text, "-" or a lower case letter gives 0.
int RuleLetterGroups(const QString &letter)
{
    if (letter.isEmpty())
        return 0;
    const char16_t c = letter.at(0).unicode();
    return c >= u'A' && c <= u'Z' ? int(c - u'A') + 1 : 0;
}

// Splits the levels into two ranges, up to the chosen level and from the next one on. "128" gives
// 8 to 128 and 256 to 65536. Text that is no number counts as 32768, which leaves 65536 to 65536
// for the second range.
TRuleLevelLabels RuleLevelLabels(const QString &levelText)
{
    bool ok = false;
    int level = levelText.trimmed().toInt(&ok);
    if (!ok)
        level = kUnreadableLevel;
    // Stops at the largest level: 65536 has no next level and is not doubled.
    const int next = level >= kLargestLevel ? kLargestLevel : level * 2;
    return {{kSmallestLevel, level}, {next, kLargestLevel}};
}

// Takes the index of an item from RuleLevelItems. An index out of range yields an empty text
// there, which the overload above treats as unreadable instead of failing.
TRuleLevelLabels RuleLevelLabels(int levelItemIndex)
{
    return RuleLevelLabels(RuleLevelItems().value(levelItemIndex));
}

QString RuleLevelLabelText(const ITextSource &texts, const QPair<int, int> &range)
{
    return FillPlaceholders(texts.GetText(TextId(963)), {range.first, range.second});
}

// ---- The model ------------------------------------------------------------------

TRuleWizardModel::TRuleWizardModel(TNexus_ServerEngine &engine)
    : m_engine(&engine), m_rule(std::make_unique<TQOR_Rule>(engine)),
      m_practice(std::make_unique<TQOR_E_Scheme>(engine)), m_training(std::make_unique<TQOR_T_Scheme>(engine)),
      m_qualifying(std::make_unique<TQOR_H_Scheme>(engine)), m_final(std::make_unique<TQOR_F_Scheme>(engine)),
      m_championship(std::make_unique<TQOR_CH_Scheme>(engine))
{
    // A copy starts out valid for one day, today. Both ends take the same value, so they cannot
    // fall on different days when midnight passes in between.
    CopyValidFrom = Today();
    CopyValidTo = CopyValidFrom;
}

// The owned entities are destroyed here, where the included model headers define their types in
// full.
TRuleWizardModel::~TRuleWizardModel() = default;

// A stored type outside the range kStandard to kPerformance is treated as standard.
// WriteRuleHeader stores this result, so saving also replaces such a type in the rule.
int TRuleWizardModel::RuleType() const
{
    const int type = m_rule->GetType();
    return type >= RuleType::kStandard && type <= RuleType::kPerformance ? type : int(RuleType::kStandard);
}

// Maps a choice to the column that holds its key. The model keeps no second copy of the key, so
// the entity is the only source; SetChoice has to map the same choices to the same columns.
uint32_t TRuleWizardModel::ChoiceKey(TRuleChoice choice) const
{
    switch (choice) {
    case TRuleChoice::QualyChampPoints: return m_championship->GetQualyPointsSchemeId();
    case TRuleChoice::FinalChampPoints: return m_championship->GetFinalPointsSchemeId();
    case TRuleChoice::FinalChampPoints2: return m_championship->GetFinalPointsScheme2Id();
    case TRuleChoice::FinalChampPoints3: return m_championship->GetFinalPointsScheme3Id();
    case TRuleChoice::TopRule: return m_rule->GetTopRuleId();
    case TRuleChoice::PlusRule: return m_rule->GetPlusRuleId();
    case TRuleChoice::Section1:
    case TRuleChoice::Section2:
    case TRuleChoice::Section3:
    case TRuleChoice::Section4:
    case TRuleChoice::Section5:
    case TRuleChoice::Section6:
        // Sections are numbered from 1, so Section1 gives 1 and Section3 gives 3. This needs the
        // six section values of the enum to stay consecutive.
        return m_rule->GetCombinedSectionKey(int(choice) - int(TRuleChoice::Section1) + 1);
    case TRuleChoice::PracticePoints: return m_practice->GetPointsSchemeId();
    case TRuleChoice::TrainingPoints: return m_training->GetPointsSchemeId();
    case TRuleChoice::QualyPoints: return m_qualifying->GetPointsSchemeId();
    case TRuleChoice::SubfinalPoints: return m_final->GetPointsSchemeId();
    case TRuleChoice::FinalHeatPoints: return m_final->GetExtFinalPointsSchemeId();
    case TRuleChoice::MixFinalPoints: return m_final->GetExtMixPointsSchemeId();
    case TRuleChoice::RankingListRule: return m_qualifying->GetRankingListRuleId();
    }
    // Reached only by a value that has no case above; it counts as nothing chosen.
    return 0;
}

// Writes the key into the entity and keeps the name beside it in the model. The two must change
// together, because some page checks look at the key and others at the name.
void TRuleWizardModel::SetChoice(TRuleChoice choice, uint32_t key, const QString &name)
{
    switch (choice) {
    case TRuleChoice::QualyChampPoints: m_championship->SetQualyPointsSchemeId(key); break;
    case TRuleChoice::FinalChampPoints: m_championship->SetFinalPointsSchemeId(key); break;
    case TRuleChoice::FinalChampPoints2: m_championship->SetFinalPointsScheme2Id(key); break;
    case TRuleChoice::FinalChampPoints3: m_championship->SetFinalPointsScheme3Id(key); break;
    case TRuleChoice::TopRule: m_rule->SetTopRuleId(key); break;
    case TRuleChoice::PlusRule: m_rule->SetPlusRuleId(key); break;
    case TRuleChoice::Section1:
    case TRuleChoice::Section2:
    case TRuleChoice::Section3:
    case TRuleChoice::Section4:
    case TRuleChoice::Section5:
    case TRuleChoice::Section6:
        m_rule->SetCombinedSectionKey(int(choice) - int(TRuleChoice::Section1) + 1, key);
        break;
    case TRuleChoice::PracticePoints: m_practice->SetPointsSchemeId(key); break;
    case TRuleChoice::TrainingPoints: m_training->SetPointsSchemeId(key); break;
    case TRuleChoice::QualyPoints: m_qualifying->SetPointsSchemeId(key); break;
    case TRuleChoice::SubfinalPoints: m_final->SetPointsSchemeId(key); break;
    case TRuleChoice::FinalHeatPoints: m_final->SetExtFinalPointsSchemeId(key); break;
    case TRuleChoice::MixFinalPoints: m_final->SetExtMixPointsSchemeId(key); break;
    case TRuleChoice::RankingListRule: m_qualifying->SetRankingListRuleId(key); break;
    }
    m_names[size_t(choice)] = name;
}

// The keys in section order, section n at index n - 1. Nothing is filtered, so the positions stay
// meaningful even when a section has no key.
std::vector<uint32_t> TRuleWizardModel::SectionKeys() const
{
    std::vector<uint32_t> keys;
    for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
        keys.push_back(m_rule->GetCombinedSectionKey(n));
    return keys;
}

// Brings the model to the state of a new rule in three steps: remember the fields without a
// new-rule value, set everything to the entity defaults, then put the remembered values back and
// apply the new-rule values. The field table decides which group a field falls into.
void TRuleWizardModel::ResetToNewRule()
{
    // What is not reset survives the return to the entity defaults.
    struct TKept {
        // A chooser uses key and name, other kinds use value; the unused members stay empty.
        const TRuleField *field;
        QVariant value;
        uint32_t key;
        QString name;
    };
    std::vector<TKept> kept;
    for (const TRuleField &field : RuleFields()) {
        // These fields get their value in the last loop, so there is nothing to remember.
        if (field.NewValue.isValid() || field.NewIsToday)
            continue;
        switch (field.Kind) {
        // Labels and captions are only display and hold no value to carry over.
        case TRuleFieldKind::Label:
        case TRuleFieldKind::LevelLabel:
        case TRuleFieldKind::Caption:
            break;
        case TRuleFieldKind::Chooser:
            kept.push_back({&field, {}, ChoiceKey(field.Choice), ChoiceName(field.Choice)});
            break;
        default:
            kept.push_back({&field, field.Get(*this), 0, {}});
            break;
        }
    }

    // Remembering has to be finished before this point, since the values are read from the very
    // entities cleared here. The names live in the model and not in the entities, so they are
    // cleared separately.
    m_rule->Clear();
    m_practice->Clear();
    m_training->Clear();
    m_qualifying->Clear();
    m_final->Clear();
    m_championship->Clear();
    for (QString &name : m_names)
        name.clear();

    // Choosers go back through SetChoice so that key and name return as a pair; the other kinds
    // use the setter from the field table.
    for (const TKept &item : kept) {
        if (item.field->Kind == TRuleFieldKind::Chooser)
            SetChoice(item.field->Choice, item.key, item.name);
        else
            item.field->Set(*this, item.value);
    }
    for (const TRuleField &field : RuleFields()) {
        // Today's date has to be worked out at reset time, so it is a flag in the table and takes
        // precedence over a fixed value.
        if (field.NewIsToday)
            field.Set(*this, Today());
        else if (field.NewValue.isValid() && field.Kind == TRuleFieldKind::Chooser)
            ClearChoice(field.Choice);
        else if (field.NewValue.isValid())
            field.Set(*this, field.NewValue);
    }
    // The inputs for a copy belong to the model and not to an entity, so the Clear calls above do
    // not reach them.
    CopyName.clear();
    CopyDescription.clear();
    CopyValidFrom = Today();
    CopyValidTo = CopyValidFrom;
}

// Fills the model with copies of a rule and its schemes from the master data. Schemes that are not
// listed yet for a stored rule are created on the way, so this call can change the master data
// although it only looks like reading.
void TRuleWizardModel::LoadFromMasterData(TQOR_Rule &rule, TCore_MasterData &masterData)
{
    const uint32_t key = rule.GetKey();
    if (key == 0) {
        // A rule never stored has no schemes: none is made for key 0.
        m_rule->CopyRowFrom(rule);
        m_practice->Clear();
        m_training->Clear();
        m_qualifying->Clear();
        m_final->Clear();
        m_championship->Clear();
        // The rule itself may still refer to other rules or sections, so the names are needed even
        // without schemes.
        RefreshChoiceNames(masterData);
        return;
    }
    TRuleSchemeLists lists{masterData.PracticeSchemes(), masterData.TrainingSchemes(), masterData.HeatSchemes(),
                           masterData.FinalSchemes(), masterData.ChampionshipSchemes()};
    // Has to be evaluated before the GetOrCreateForRule calls below: after them every scheme is
    // found and a gap would no longer show.
    const bool complete = lists.practice.FindByRule(key) && lists.training.FindByRule(key)
                          && lists.qualifying.FindByRule(key) && lists.final.FindByRule(key)
                          && lists.championship.FindByRule(key);
    // Returns the listed scheme of the rule or makes one, so from here on each of the five
    // references names a scheme in the master lists.
    const TQOR_E_Scheme &practice = lists.practice.GetOrCreateForRule(key);
    const TQOR_T_Scheme &training = lists.training.GetOrCreateForRule(key);
    const TQOR_H_Scheme &qualifying = lists.qualifying.GetOrCreateForRule(key);
    const TQOR_F_Scheme &final = lists.final.GetOrCreateForRule(key);
    const TQOR_CH_Scheme &championship = lists.championship.GetOrCreateForRule(key);
    // The rule keeps pointers to its schemes. They are set again only when a scheme had to be made
    // or a pointer does not lead to the listed scheme.
    if (!complete || rule.GetPracticeScheme() != &practice || rule.GetTrainingScheme() != &training
        || rule.GetQualifyingScheme() != &qualifying || rule.GetFinalScheme() != &final
        || rule.GetChampionshipScheme() != &championship)
        rule.TieSchemes(lists); // every scheme is listed now: nothing more is stored

    // Row copies, so that edits in the model do not show in the master data before SaveRule takes
    // them over.
    m_rule->CopyRowFrom(rule);
    m_practice->CopyRowFrom(practice);
    m_training->CopyRowFrom(training);
    m_qualifying->CopyRowFrom(qualifying);
    m_final->CopyRowFrom(final);
    m_championship->CopyRowFrom(championship);
    // Comes last because the names are looked up from the keys just copied.
    RefreshChoiceNames(masterData);
}

// Looks up the names again from the keys held by the entities. It must run whenever the entities
// were filled without SetChoice, or the names would belong to the previous rule.
void TRuleWizardModel::RefreshChoiceNames(const TCore_MasterData &masterData)
{
    // The loop number serves both as the choice and as the index into the names, so the choices
    // have to be numbered from 0 without gaps.
    for (int i = 0; i < kRuleChoiceCount; ++i) {
        const auto choice = TRuleChoice(i);
        const uint32_t key = ChoiceKey(choice);
        QString name;
        switch (choice) {
        case TRuleChoice::TopRule:
        case TRuleChoice::PlusRule:
        case TRuleChoice::RankingListRule:
            name = masterData.GetRuleName(key);
            break;
        case TRuleChoice::Section1:
        case TRuleChoice::Section2:
        case TRuleChoice::Section3:
        case TRuleChoice::Section4:
        case TRuleChoice::Section5:
        case TRuleChoice::Section6:
            name = masterData.GetSectionDisplayName(key);
            break;
        default:
            // The remaining choices are points schemes. Key 0 means none and gets an empty name
            // without a lookup.
            name = key ? masterData.PointsSchemes().GetNameByKey(key) : QString();
            break;
        }
        m_names[size_t(i)] = name;
    }
}

// Plus starts right behind the last Top place: with 10 Top drivers the text is "11".
QString TRuleWizardModel::PlusFromText() const
{
    return QString::number(int(m_rule->GetTopPilotCount()) + 1);
}

// The letter that follows the last final group: with "C" there are 3 groups and the text is "D",
// and an empty last letter gives "B".
QString TRuleWizardModel::MixFinalLetterText() const
{
    const QString &last = m_final->GetUntilMixFinal();
    // An empty last letter counts as "A", as the final scheme reads it.
    const int groups = last.isEmpty() ? 1 : RuleLetterGroups(last);
    // No letter follows "Z", so it stays "Z".
    if (groups == 26)
        return QStringLiteral("Z");
    // A text that starts with no capital letter, such as "-", has no groups and so no following
    // letter.
    if (groups <= 0)
        return QStringLiteral("---");
    return QString(QChar(u'A' + groups));
}

void TRuleWizardModel::ZeroFastest()
{
    m_final->SetMoveUpsBetter({});
}

// Sets the counts of fastest drivers to match the chosen move-up type. Type 1 has none; other
// types take the stored counts again, which replaces whatever was entered in the model. With type
// 2 no fastest drivers go into the main final.
void TRuleWizardModel::ReloadFastest(TCore_MasterData &masterData, const TQOR_Rule *current, int moveUpType)
{
    if (moveUpType == 1) {
        ZeroFastest();
        return;
    }
    // Without a current rule there is nothing to reload, and the entered counts stay.
    if (!current)
        return;
    const TQOR_F_Scheme *stored = masterData.FinalSchemes().FindByRule(current->GetKey());
    // When the rule has no listed final scheme, a temporary scheme supplies the entity defaults.
    TFinalMoveUps fastest = stored ? stored->GetMoveUpsBetter() : TQOR_F_Scheme(*m_engine).GetMoveUpsBetter();
    if (moveUpType == 2)
        fastest.intoMain = 0;
    m_final->SetMoveUpsBetter(fastest);
}

// ---- Checks -----------------------------------------------------------------------

namespace {

// Runs the tests of one check: which controls were tested and which
// failed, each once, in the order of the tests.
class TCheckRun {
public:
    // The predicate is kept by reference and not copied, so it has to live as long as On is
    // called. The functions that take over a finished run read only its lists.
    explicit TCheckRun(const TRuleIsEnabled &isEnabled) : m_isEnabled(isEnabled) {}

    // Without a predicate every control counts as enabled, so a check can also run with no dialog
    // present.
    bool On(const char *control) const { return !m_isEnabled || m_isEnabled(QString::fromLatin1(control)); }

    // One test over the controls that go yellow when it fails.
    void Test(bool passed, std::initializer_list<const char *> controls)
    {
        // A control may take part in several tests. One failure is enough to keep it in Failed; a
        // later test that passes does not remove it.
        for (const char *control : controls) {
            const QString name = QString::fromLatin1(control);
            if (!Tested.contains(name))
                Tested << name;
            if (!passed && !Failed.contains(name))
                Failed << name;
        }
    }
    // A control a test looks at that stays white either way.
    void Look(const char *control) { Test(true, {control}); }

    // Holds every control passed to Test or Look, so Failed is always a subset of it.
    QStringList Tested;
    QStringList Failed;

private:
    const TRuleIsEnabled &m_isEnabled;
};

// The control names of one phase, so that CheckTiming can serve practice, training and qualifying
// with the same tests.
struct TTimingNames {
    const char *maxDrivers;
    const char *raceTime;
    const char *laps;
    const char *heats;
    const char *counted;
    const char *bestLaps;
    const char *delay;
    const char *interval;
    const char *afterTime;
    const char *countdown;
    const char *blocks; // qualifying only
};

// These strings are passed to the predicate and returned as results, so they must match the
// control names letter by letter, unusual spellings included.
const TTimingNames kPracticeTiming{"sedtNrOfMaxDrInP", "tedtRaceTimePractice", "sedtNrOfLapsPractice",
                                   "sedtNrOfPractice", "sedtNrOfCountedPractice", "sedtNrOfBLapsPractice",
                                   "tedtDelayTimePractice", "tedtIntervallTimePractice", "tedtAfterTimePractice",
                                   "sedtCountdownnPractice", nullptr};
const TTimingNames kTrainingTiming{"sedtNrOfMaxDrInT", "tedtRaceTimeTraining", "sedtNrOfLapsTraining",
                                   "sedtNrOfTraining", "sedtNrOfCountedTraining", "sedtNrOfBLapsTraining",
                                   "tedtDelayTimeTraining", "tedtIntervallTimeTraining", "tedtAfterTimeTraining",
                                   "sedtCountdownnTraining", nullptr};
const TTimingNames kQualyTiming{"sedtNrOfMaxDrInH", "tedtRaceTimeQualy", "sedtNrOfLapsQualy", "sedtnrOfQualy",
                                "sedtNrOfCountedQualy", "sedtNrOfBLapsQualy", "tedtDelayTimeQualy",
                                "tedtIntervallTimeQualy", "tedtAfterTimeQualy", "sedtCountdownnQualy",
                                "sedtNumberOfBlocks"};

// Tests one phase: first each value by itself, then the pairs that depend on each other. Most
// tests run only while their control is enabled, so a value that cannot be entered does not block
// the page.
void CheckTiming(TCheckRun &run, const TQOR_PhaseScheme &scheme, const TTimingNames &names, int blockCount)
{
    // Read once, as it is needed alone and again in the comparison with the interval.
    const int raceTime = DurationSeconds(scheme.GetRaceTime());
    // The number of drivers is tested whether or not its control is enabled.
    run.Test(scheme.GetMaxDrivers() != 0, {names.maxDrivers});
    if (run.On(names.raceTime))
        run.Test(raceTime > 0, {names.raceTime});
    if (run.On(names.laps))
        run.Test(scheme.GetMaxLaps() > 0, {names.laps});
    if (run.On(names.heats))
        run.Test(scheme.GetHeatCount() > 0, {names.heats});
    if (run.On(names.counted))
        run.Test(scheme.GetCountedHeatCount() > 0, {names.counted});
    if (run.On(names.bestLaps))
        run.Test(scheme.GetBestLapsCount() > 0, {names.bestLaps});
    if (run.On(names.delay))
        run.Test(DurationSeconds(scheme.GetDelayTime()) > 0, {names.delay});
    if (run.On(names.interval))
        run.Test(DurationSeconds(scheme.GetIntervalTime()) > 0, {names.interval});
    // After-time and countdown cannot be negative here.
    run.Look(names.afterTime);
    run.Look(names.countdown);
    // Practice and training have no name for this control; the null pointer skips the test, and
    // the block count of 0 they pass is never looked at.
    if (names.blocks && run.On(names.blocks))
        run.Test(blockCount >= 1, {names.blocks});
    // Counting as many heats as are driven is allowed; 3 counted out of 2 marks both fields, since
    // either may be the wrong one. Only the heat control decides whether the test runs.
    if (run.On(names.heats))
        run.Test(scheme.GetCountedHeatCount() <= scheme.GetHeatCount(), {names.counted, names.heats});
    // A heat must fit into the interval: 600 seconds of race time with an interval of 540 fails,
    // equal lengths pass. This runs even while the race time itself is disabled.
    if (run.On(names.interval))
        run.Test(raceTime <= DurationSeconds(scheme.GetIntervalTime()), {names.raceTime, names.interval});
}

struct TPointsNames {
    const char *rank1;
    const char *offset;
    const char *scheme;
    // The gaps between neighbouring ranks, in the same order as the values that CheckPoints
    // collects.
    const char *deltas[5];
};

const TPointsNames kPracticePoints{"sedtPointsForRank1Practice", "sedtOffsetPointsPractice", "edtPointSchemePractice",
                                   {"sedtDeltaPoints12Practice", "sedtDeltaPoints23Practice",
                                    "sedtDeltaPoints34Practice", "sedtDeltaPoints45Practice",
                                    "sedtDeltaPoints5fPractice"}};
const TPointsNames kTrainingPoints{"sedtPointsForRank1Training", "sedtOffsetPointsTraining", "edtPointSchemeTraining",
                                   {"sedtDeltaPoints12Training", "sedtDeltaPoints23Training",
                                    "sedtDeltaPoints34Training", "sedtDeltaPoints45Training",
                                    "sedtDeltaPoints5fTraining"}};
const TPointsNames kQualyPoints{"sedtPointsForRank1Qualy", "sedtOffsetPointsQualy", "edtPointSchemeQualy",
                                {"sedtDeltaPoints12Qualy", "sedtDeltaPoints23Qualy", "sedtDeltaPoints34Qualy",
                                 "sedtDeltaPoints45Qualy", "sedtDeltaPoints5fQualy"}};
const TPointsNames kSubfinalPoints{"sedtPointsForRank1SubFinal", "sedtOffsetPointsSubFinal", "edtPointSchemeSubFinal",
                                   {"sedtDeltaPoints12SubFinal", "sedtDeltaPoints23SubFinal",
                                    "sedtDeltaPoints34SubFinal", "sedtDeltaPoints45SubFinal",
                                    "sedtDeltaPoints5fSubFinal"}};

// Tests the points of one phase. The same code serves the subfinals, because all four schemes
// passed in share the points columns.
void CheckPoints(TCheckRun &run, const TQOR_PointsRuleScheme &scheme, const TPointsNames &names)
{
    // The points for rank 1 matter only with points order 1; in another order a 0 is accepted.
    if (run.On(names.rank1) && scheme.GetPointsOrder() == 1)
        run.Test(scheme.GetPointsForRank1() != 0, {names.rank1});
    if (run.On(names.offset))
        run.Look(names.offset);
    if (run.On(names.scheme))
        run.Test(scheme.GetPointsSchemeId() != 0, {names.scheme});
    const uint32_t deltas[5] = {scheme.GetGap12(), scheme.GetGap23(), scheme.GetGap34(), scheme.GetGap45(),
                                scheme.GetGap5f()};
    // The gaps are tested without asking whether their controls are enabled, and each must be
    // greater than 0.
    for (int i = 0; i < 5; ++i)
        run.Test(deltas[i] > 0, {names.deltas[i]});
}

// The rows of the subfinal levels: main final, 1/2, 1/4, 1/8 and further,
// mix.
const char *const kLetterControls[5] = {"cbFinalGroups", "cbSubFinalGroups2", "cbSubFinalGroups4",
                                        "cbSubFinalGroups8FF", "cbSubFinalGroupsMix"};
// In this and the following tables index 0 is the main final and index 4 the mix row. The order
// has to match Rows, since names and values are paired by index alone.
const char *const kDirectControls[5] = {"sedtNrOfDirectDrInA", "sedtNrOfDirectDrIn2", "sedtNrOfDirectDrIn4",
                                        "sedtNrOfDirectDrIn8andFF", "sedtNrOfDirectDrInMix"};
const char *const kHeatControls[5] = {"sedtNrOfFinal1", "sedtNrOfSubFinal2", "sedtNrOfSubFinal4",
                                      "sedtNrOfSubFinal8andFF", "sedtNrOfSubFinalMix"};
const char *const kCountedControls[5] = {"sedtNrOfCountedFinal1", "sedtNrOfCountedSubFinal2",
                                         "sedtNrOfCountedSubFinal4", "sedtNrOfCountedSubFinal8andFF",
                                         "sedtNrOfCountedSubFinalMix"};
const char *const kDayControls[5] = {"sedtRaceDayA", "sedtRaceDay2", "sedtRaceDay4", "sedtRaceDay8andFF",
                                     "sedtRaceDayMix"};
const char *const kTimeControls[5] = {"tedtRaceTimeA", "tedtRaceTime2", "tedtRaceTime4", "tedtRaceTime8andFF",
                                      "tedtRaceTimeMix"};
const char *const kLapControls[5] = {"sedtNrOfLaps1", "sedtNrOfLaps2", "sedtNrOfLaps4", "sedtNrOfLaps8andFF",
                                     "sedtNrOfLapsMix"};

// Puts the values of the final classes into the row order of the control tables, so that the
// checks can loop over them. The member own supplies the row for 1/8 and further.
template <class T>
std::array<T, 5> Rows(const TFinalClasses<T> &values)
{
    return {values.main, values.half, values.quarter, values.own, values.mixed};
}

// Tests the subfinal table column by column. The first four rows are tested regardless of their
// controls, except for the laps; the mix row is tested only where its control in that column is
// enabled.
void CheckSubfinalLevels(TCheckRun &run, const TQOR_F_Scheme &scheme)
{
    const auto direct = Rows(scheme.GetDirectEntries());
    const auto heats = Rows(scheme.GetHeatCounts());
    const auto counted = Rows(scheme.GetCountedHeatCounts());
    const auto laps = Rows(scheme.GetMaxLapCounts());
    const auto times = Rows(scheme.GetRaceTimes());
    const int mix = 4;

    run.Test(scheme.GetMaxDrivers() > 0, {"sedtNrOfMaxDrInSandF"});
    // The four upper rows may have no direct qualifiers, so 0 is fine there; only the mix row
    // needs some.
    for (int row = 0; row < mix; ++row)
        run.Look(kDirectControls[row]);
    if (run.On(kDirectControls[mix]))
        run.Test(direct[mix] > 0, {kDirectControls[mix]});
    for (int row = 0; row <= mix; ++row) {
        if (row < mix || run.On(kHeatControls[mix]))
            run.Test(heats[size_t(row)] > 0, {kHeatControls[row]});
        if (row < mix || run.On(kCountedControls[mix]))
            run.Test(counted[size_t(row)] > 0, {kCountedControls[row]});
    }
    // The control of the first row switches the laps test for the whole column; the mix row needs
    // its own control enabled as well.
    if (run.On(kLapControls[0])) {
        for (int row = 0; row <= mix; ++row) {
            if (row < mix || run.On(kLapControls[mix]))
                run.Test(laps[size_t(row)] > 0, {kLapControls[row]});
        }
    }
    for (int row = 0; row <= mix; ++row) {
        // Day and time count together, so 1 day with 00:00 passes as 86400 seconds. Only when both
        // are zero does the test fail, and then both fields are marked.
        if (row < mix || run.On(kTimeControls[mix]))
            run.Test(RuleDaysTime::TotalSeconds(times[size_t(row)]) > 0, {kDayControls[row], kTimeControls[row]});
    }
    run.Look("tedtAfterTimeSubFinal");
    run.Look("sedtCountdownnSubFinal");
    // A pass of its own after the single values, so the controls are still reported column by
    // column.
    for (int row = 0; row <= mix; ++row) {
        if (row < mix || run.On(kHeatControls[mix]))
            run.Test(counted[size_t(row)] <= heats[size_t(row)], {kCountedControls[row], kHeatControls[row]});
    }
}

// The controls of one level's move-up test.
struct TMoveUpControls {
    const char *fixed;
    const char *fastest;
    const char *direct;
};
// Indexed by the Level of a TMoveUpFailure: 0 is the main final, 3 is 1/8 and further.
constexpr TMoveUpControls kMoveUpControls[4] = {
    {"sedtMoveUpInA", "sedtBetterAorBInFinal", "sedtNrOfDirectDrInA"},
    {"sedtMoveUpIn2", "sedtBetterAorBIn2", "sedtNrOfDirectDrIn2"},
    {"sedtMoveUpIn4", "sedtBetterAorBIn4", "sedtNrOfDirectDrIn4"},
    {"sedtMoveUpIn8andFF", "sedtBetterAorBIn8andFF", "sedtNrOfDirectDrIn8andFF"},
};

// The move-up tests of the levels. The main final takes the fixed movers of
// every 1/2 group, the fastest and its direct qualifiers. Into a lower level
// the fastest come from the groups of the level below in equal numbers:
// they must divide by those groups, and a level without groups ("-") sends
// nobody, so it takes no fastest drivers at all; its final then takes the
// fixed movers, its share of the fastest and its direct qualifiers. The
// next level is tested only while the mix letter is offered.
std::vector<TMoveUpFailure> CollectMoveUpFailures(const TQOR_F_Scheme &scheme, bool mixLevel)
{
    const TFinalMoveUps fixed = scheme.GetMoveUps();
    const TFinalMoveUps fastest = scheme.GetMoveUpsBetter();
    const auto direct = Rows(scheme.GetDirectEntries());
    const auto letters = Rows(scheme.GetLetters());
    const int64_t maxDrivers = scheme.GetMaxDrivers();
    // Widened to 64 bits before the sums and products below are formed.
    const int64_t fixedOf[4] = {fixed.intoMain, fixed.intoHalf, fixed.intoQuarter, fixed.further};
    const int64_t fastestOf[4] = {fastest.intoMain, fastest.intoHalf, fastest.intoQuarter, fastest.further};

    std::vector<TMoveUpFailure> failures;
    for (int level = 0; level < (mixLevel ? 4 : 3); ++level) {
        TMoveUpFailure f;
        f.Level = level;
        f.Movers = fixedOf[level];
        f.Fastest = fastestOf[level];
        f.Direct = int64_t(direct[size_t(level)]);
        f.MaxDrivers = maxDrivers;
        // The groups that send drivers into a level are those of the next row: the main final
        // reads the 1/2 letter, level 3 the mix letter.
        f.Groups = RuleLetterGroups(letters[size_t(level) + 1]);
        if (level == 0) {
            // With 2 fixed movers, the letter "C" for 3 groups, 2 fastest and 2 direct qualifiers
            // the main final gets 2 * 3 + 2 + 2 = 10 drivers.
            f.Drivers = f.Movers * f.Groups + f.Fastest + f.Direct;
        } else if (f.Groups <= 0) {
            // Zero groups must be handled before the remainder below, which would otherwise divide
            // by zero. With no fastest drivers the level is still measured against the limit.
            if (f.Fastest != 0) {
                f.Kind = TMoveUpFailure::FastestWithoutGroups;
                failures.push_back(f);
                continue;
            }
            f.Drivers = f.Movers + f.Direct;
        } else if (f.Fastest % f.Groups != 0) {
            f.Kind = TMoveUpFailure::FastestNotShared;
            failures.push_back(f);
            continue;
        } else {
            // The division leaves no remainder here. With 3 movers, 4 fastest from 2 groups and 4
            // direct qualifiers one final holds 3 + 2 + 4 = 9 drivers.
            f.Drivers = f.Movers + f.Fastest / f.Groups + f.Direct;
        }
        // A final that is exactly full passes.
        if (f.Drivers > maxDrivers) {
            f.Kind = TMoveUpFailure::Overfull;
            failures.push_back(f);
        }
    }
    return failures;
}

// Yellow goes only to the fields whose values break a test: of a final
// that takes too many drivers the parts that add drivers to it (a part of
// none cannot be what is too much), of fastest drivers that cannot be
// shared the fastest field. The other fields the tests read stay white.
void CheckMoveUp(TCheckRun &run, const TQOR_F_Scheme &scheme)
{
    const bool mixLevel = run.On("cbSubFinalGroupsMix");
    // Lists the controls of the levels that are tested, using the same limit as
    // CollectMoveUpFailures, so that they are known as tested even when nothing fails.
    for (int level = 0; level < (mixLevel ? 4 : 3); ++level) {
        run.Look(kMoveUpControls[level].fixed);
        run.Look(kMoveUpControls[level].fastest);
        run.Look(kMoveUpControls[level].direct);
    }
    run.Look("sedtNrOfMaxDrInSandF");
    for (const TMoveUpFailure &f : CollectMoveUpFailures(scheme, mixLevel)) {
        const TMoveUpControls &controls = kMoveUpControls[f.Level];
        // Both other kinds of failure concern the fastest drivers alone, so no other field is
        // marked.
        if (f.Kind != TMoveUpFailure::Overfull) {
            run.Test(false, {controls.fastest});
            continue;
        }
        // For the main final the movers count once per group. With 3 movers but no groups they add
        // 0 drivers, and their field stays white.
        const int64_t fromMovers = f.Level == 0 ? f.Movers * f.Groups : f.Movers;
        if (fromMovers > 0)
            run.Test(false, {controls.fixed});
        if (f.Fastest > 0)
            run.Test(false, {controls.fastest});
        if (f.Direct > 0)
            run.Test(false, {controls.direct});
    }
}

// Tests the final run in heats. The values of the main part are mostly required at all times,
// those of the mix final only while their controls are enabled.
void CheckFinalHeats(TCheckRun &run, const TRuleWizardModel &model)
{
    const TQOR_F_Scheme &scheme = model.Final();
    run.Test(scheme.GetExtMaxDrivers() > 0, {"sedtNrOfMaxDrInF"});
    run.Test(scheme.GetExtFinalHeats() > 0, {"sedtNrOfFinal"});
    run.Test(scheme.GetExtFinalCountedHeats() > 0, {"sedtNrOfCountedFinal"});
    if (run.On("sedtNrOfFinalLaps"))
        run.Test(scheme.GetExtFinalMaxLaps() > 0, {"sedtNrOfFinalLaps"});
    // As in the subfinal table, day and time are added, so one of them may be zero.
    run.Test(RuleDaysTime::TotalSeconds(scheme.GetExtFinalRaceTime()) > 0, {"sedtRaceDayFinal", "tedtRaceTimeFinal"});
    run.Look("tedtAfterTimeFinal");
    run.Look("sedtCountdownnFinal");
    if (run.On("sedtNrOfMixFinal"))
        run.Test(scheme.GetExtMixHeats() > 0, {"sedtNrOfMixFinal"});
    if (run.On("sedtnrOfCountedMixFinal"))
        run.Test(scheme.GetExtMixCountedHeats() > 0, {"sedtnrOfCountedMixFinal"});
    if (run.On("tedtRaceTimeMixFinal"))
        run.Test(RuleDaysTime::TotalSeconds(scheme.GetExtMixRaceTime()) > 0,
                 {"sedtRaceDayMixFinal", "tedtRaceTimeMixFinal"});
    if (run.On("edtPointSchemeFinal"))
        run.Test(scheme.GetExtFinalPointsSchemeId() != 0, {"edtPointSchemeFinal"});
    if (run.On("edtPointSchemeMixFinal"))
        run.Test(scheme.GetExtMixPointsSchemeId() != 0, {"edtPointSchemeMixFinal"});
    // Compares the two heat counts after each was tested alone; a failure marks both fields. The
    // mix pair below follows the same rule.
    run.Test(scheme.GetExtFinalCountedHeats() <= scheme.GetExtFinalHeats(), {"sedtNrOfCountedFinal", "sedtNrOfFinal"});
    if (run.On("sedtNrOfMixFinal"))
        run.Test(scheme.GetExtMixCountedHeats() <= scheme.GetExtMixHeats(),
                 {"sedtnrOfCountedMixFinal", "sedtNrOfMixFinal"});
}

void CheckQualyChampionship(TCheckRun &run, const TRuleWizardModel &model)
{
    const TQOR_CH_Scheme &scheme = model.Championship();
    if (run.On("sedtAttendeePointsQualy"))
        run.Test(scheme.GetQualyAttendancePoints() != 0, {"sedtAttendeePointsQualy"});
    // Goes by the name and not by the key, so it relies on SetChoice or RefreshChoiceNames having
    // kept the names up to date.
    if (run.On("edtPointsQualy"))
        run.Test(!model.ChoiceName(TRuleChoice::QualyChampPoints).isEmpty(), {"edtPointsQualy"});
}

// Each value is required only while its control is enabled. The second and third points schemes
// come with a limit of their own, which must not be 0 once it can be entered.
void CheckFinalChampionship(TCheckRun &run, const TRuleWizardModel &model)
{
    const TQOR_CH_Scheme &scheme = model.Championship();
    if (run.On("sedtAttendeePointsFinal"))
        run.Test(scheme.GetFinalAttendancePoints() != 0, {"sedtAttendeePointsFinal"});
    if (run.On("edtPointsFinalMain"))
        run.Test(!model.ChoiceName(TRuleChoice::FinalChampPoints).isEmpty(), {"edtPointsFinalMain"});
    if (run.On("sedtLessParticFor2nd"))
        run.Test(scheme.GetSecondSchemeLimit() != 0, {"sedtLessParticFor2nd"});
    if (run.On("edtPointsFinal2nd"))
        run.Test(!model.ChoiceName(TRuleChoice::FinalChampPoints2).isEmpty(), {"edtPointsFinal2nd"});
    if (run.On("sedtLessParticFor3rd"))
        run.Test(scheme.GetThirdSchemeLimit() != 0, {"sedtLessParticFor3rd"});
    if (run.On("edtPointsFinal3rd"))
        run.Test(!model.ChoiceName(TRuleChoice::FinalChampPoints3).isEmpty(), {"edtPointsFinal3rd"});
}

// The test depends on the type of the rule. Top and Plus need two different, named rules, and a
// Plus limit has to lie above the Top count: with 10 Top drivers 11 passes, 10 fails.
void CheckCategories(TCheckRun &run, const TRuleWizardModel &model)
{
    const TQOR_Rule &rule = model.Rule();
    switch (model.RuleType()) {
    case RuleType::kTopPlus: {
        // Two empty choices have the same key 0 and so count as equal. Both fields are then marked
        // at once, and the names need no test of their own.
        const bool distinct = rule.GetTopRuleId() != rule.GetPlusRuleId();
        run.Test(distinct, {"edtTopRule", "edtPlusRule"});
        if (distinct) {
            run.Test(!model.ChoiceName(TRuleChoice::TopRule).isEmpty(), {"edtTopRule"});
            run.Test(!model.ChoiceName(TRuleChoice::PlusRule).isEmpty(), {"edtPlusRule"});
        }
        // Plus up to 0: no limit.
        run.Test(rule.GetPlusPilotCount() == 0 || rule.GetPlusPilotCount() > rule.GetTopPilotCount(),
                 {"sedtPlusTo"});
        break;
    }
    // Open and Promo have no columns of their own here: they are the first two combined sections.
    case RuleType::kOpenPromo:
        run.Test(!model.ChoiceName(TRuleChoice::Section1).isEmpty(), {"edtOpenSection"});
        run.Test(!model.ChoiceName(TRuleChoice::Section2).isEmpty(), {"edtPromoSection"});
        break;
    default:
        break;
    }
}

// Picks the check for a page number. PageHasCheck lists the same numbers, so a page added here has
// to be added there too.
TCheckRun RunCheck(int page, const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled)
{
    TCheckRun run(isEnabled);
    switch (page) {
    case 22: CheckTiming(run, model.Practice(), kPracticeTiming, 0); break;
    case 2: CheckTiming(run, model.Training(), kTrainingTiming, 0); break;
    case 4: CheckTiming(run, model.Qualifying(), kQualyTiming, model.Qualifying().GetBlockCount()); break;
    case 23: CheckPoints(run, model.Practice(), kPracticePoints); break;
    case 19: CheckPoints(run, model.Training(), kTrainingPoints); break;
    case 5: CheckPoints(run, model.Qualifying(), kQualyPoints); break;
    case 24: CheckPoints(run, model.Final(), kSubfinalPoints); break;
    case 7: CheckSubfinalLevels(run, model.Final()); break;
    case 17: CheckMoveUp(run, model.Final()); break;
    case 8: CheckFinalHeats(run, model); break;
    case 11: CheckQualyChampionship(run, model); break;
    case 12: CheckFinalChampionship(run, model); break;
    case 18: CheckCategories(run, model); break;
    // A page without a check yields empty lists, which reads as "nothing wrong".
    default: break;
    }
    return run;
}

} // namespace

// The controls to mark as wrong; an empty list means that the page passed.
QStringList CheckPage(int page, const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled)
{
    return RunCheck(page, model, isEnabled).Failed;
}

// Runs the same check again and returns every control it looked at. Those not in the result of
// CheckPage for the same state have passed.
QStringList CheckedControls(int page, const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled)
{
    return RunCheck(page, model, isEnabled).Tested;
}

std::vector<TMoveUpFailure> MoveUpFailures(const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled)
{
    // The same condition as in CheckMoveUp, so the failures explained in words are those that
    // caused the marked fields.
    const bool mixLevel = !isEnabled || isEnabled(QStringLiteral("cbSubFinalGroupsMix"));
    return CollectMoveUpFailures(model.Final(), mixLevel);
}

// Builds the sentence for one failure. The order of the values in each list is the order of the
// placeholders in the text, so the two can only be changed together.
QString MoveUpFailureText(const TMoveUpFailure &failure, const ITextSource &texts)
{
    static constexpr int kLevelNames[4] = {TextId(27280), TextId(27281), TextId(27282), TextId(27283)};
    // The level is limited to 0 to 3, so a bad value cannot read outside the table.
    const QString level = texts.GetText(kLevelNames[std::clamp(failure.Level, 0, 3)]);
    const auto n = [](int64_t value) { return QVariant(qlonglong(value)); };
    switch (failure.Kind) {
    case TMoveUpFailure::FastestNotShared:
        return FillPlaceholders(texts.GetText(TextId(27296)), {level, n(failure.Fastest), n(failure.Groups)});
    case TMoveUpFailure::FastestWithoutGroups:
        return FillPlaceholders(texts.GetText(TextId(27297)), {level, n(failure.Fastest)});
    // An overfull final needs the full sum, which is put together below in one of two forms.
    case TMoveUpFailure::Overfull:
        break;
    }
    // The main final names the groups and all fastest drivers, since its sum is movers * groups +
    // fastest + direct qualifiers.
    if (failure.Level == 0)
        return FillPlaceholders(texts.GetText(TextId(27294)),
                                {level, n(failure.Direct), n(failure.Movers), n(failure.Groups), n(failure.Fastest),
                                 n(failure.Drivers), n(failure.MaxDrivers)});
    // A lower final takes only its share of the fastest: 4 from 2 groups give 2. Without groups
    // the share is 0, which fits the sum, because an overfull level without groups has no fastest
    // drivers.
    const int64_t share = failure.Groups > 0 ? failure.Fastest / failure.Groups : 0;
    return FillPlaceholders(texts.GetText(TextId(27295)), {level, n(failure.Direct), n(failure.Movers), n(share),
                                                           n(failure.Drivers), n(failure.MaxDrivers)});
}

// Must name exactly the pages that RunCheck handles.
bool PageHasCheck(int page)
{
    switch (page) {
    case 2: case 4: case 5: case 7: case 8: case 11: case 12: case 17: case 18: case 19: case 22: case 23: case 24:
        return true;
    default:
        return false;
    }
}

// Returns the control to mark, or an empty list. A name made only of spaces counts as missing.
QStringList CheckRuleName(const TRuleWizardModel &model)
{
    return model.Rule().GetRuleName().trimmed().isEmpty() ? QStringList{QStringLiteral("edtEditRuleName")}
                                                            : QStringList();
}

// The same test for the name a copy will get, which the model keeps apart from the name of the
// rule.
QStringList CheckCopyName(const TRuleWizardModel &model)
{
    return model.CopyName.trimmed().isEmpty() ? QStringList{QStringLiteral("edtNewSchemeName")} : QStringList();
}

// ---- Structure ----------------------------------------------------------------------

namespace {

// The stored scheme, or one with the entity defaults in its place.
template <class S>
const S &StoredOrDefault(const S *stored, std::unique_ptr<S> &fallback, TNexus_ServerEngine &engine)
{
    // A default scheme is owned by the caller's fallback pointer, so the returned reference is
    // valid only as long as that pointer keeps it.
    if (stored)
        return *stored;
    fallback = std::make_unique<S>(engine);
    return *fallback;
}

// The structure test against the stored rule and the stored schemes given
// (none: the entity defaults).
bool StructureChangedAgainst(const TRuleWizardModel &model, const TQOR_Rule &stored,
                             const TQOR_E_Scheme *storedPractice, const TQOR_T_Scheme *storedTraining,
                             const TQOR_H_Scheme *storedQualifying, const TQOR_F_Scheme *storedFinal)
{
    TNexus_ServerEngine &engine = model.Engine();
    // Declared here so that default schemes live until the comparisons are done; each stays empty
    // when a stored scheme exists.
    std::unique_ptr<TQOR_E_Scheme> noPractice;
    std::unique_ptr<TQOR_T_Scheme> noTraining;
    std::unique_ptr<TQOR_H_Scheme> noQualifying;
    std::unique_ptr<TQOR_F_Scheme> noFinal;
    const auto &practice = StoredOrDefault(storedPractice, noPractice, engine);
    const auto &training = StoredOrDefault(storedTraining, noTraining, engine);
    const auto &qualifying = StoredOrDefault(storedQualifying, noQualifying, engine);
    const auto &final = StoredOrDefault(storedFinal, noFinal, engine);

    // Structure means how many heats are run, which training is switched on and, for combined
    // rules, the modes. Times, points and names are not compared, so changing them alone gives
    // false.
    if (practice.GetHeatCount() != model.Practice().GetHeatCount()
        || training.GetHeatCount() != model.Training().GetHeatCount()
        || qualifying.GetHeatCount() != model.Qualifying().GetHeatCount())
        return true;
    const TQOR_F_Scheme &edited = model.Final();
    if (final.GetHeatCounts() != edited.GetHeatCounts() || final.GetTrainingFlags() != edited.GetTrainingFlags()
        || final.GetExtFinalHeats() != edited.GetExtFinalHeats()
        || final.GetExtFinalTraining() != edited.GetExtFinalTraining()
        || final.GetExtMixHeats() != edited.GetExtMixHeats()
        || final.GetExtMixTraining() != edited.GetExtMixTraining())
        return true;
    const int type = model.RuleType();
    // The modes matter only for these two types. The type is that of the edited model, not that of
    // the stored rule.
    if (type == RuleType::kCombination || type == RuleType::kOpenPromo) {
        const TQOR_Rule &rule = model.Rule();
        if (stored.GetPracticeMode() != rule.GetPracticeMode() || stored.GetTrainingMode() != rule.GetTrainingMode()
            || stored.GetQualyMode() != rule.GetQualyMode() || stored.GetFinalMode() != rule.GetFinalMode()
            || stored.GetRankingListMode() != rule.GetRankingListMode())
            return true;
    }
    return false;
}

} // namespace

// Compares with the schemes the stored rule points to. SaveRule uses the schemes it found in the
// master lists instead.
bool StructureChanged(const TRuleWizardModel &model, const TQOR_Rule &stored)
{
    return StructureChangedAgainst(model, stored, stored.GetPracticeScheme(), stored.GetTrainingScheme(),
                                   stored.GetQualifyingScheme(), stored.GetFinalScheme());
}

// ---- Storing ------------------------------------------------------------------------

namespace {

// Bundles the five scheme lists of the master data, so that finding, adding and tying schemes all
// work on the same ones.
TRuleSchemeLists SchemeLists(TCore_MasterData &masterData)
{
    return {masterData.PracticeSchemes(), masterData.TrainingSchemes(), masterData.HeatSchemes(),
            masterData.FinalSchemes(), masterData.ChampionshipSchemes()};
}

// The header and the category settings of the model into the rule to
// store, by mode and type.
void WriteRuleHeader(TRuleWizardMode mode, const TRuleWizardModel &model, TQOR_Rule &rule)
{
    const TQOR_Rule &edited = model.Rule();
    const int type = model.RuleType();
    // Takes the checked type from RuleType, so that a type out of range is stored as standard.
    rule.SetType(uint16_t(type));
    // A copy gets its name, description and validity from the separate copy inputs; the remaining
    // settings still come from the edited rule.
    if (mode == TRuleWizardMode::Copy) {
        rule.SetRuleName(model.CopyName);
        rule.SetRuleDescription(model.CopyDescription);
        rule.SetValidity(model.CopyValidFrom, model.CopyValidTo);
    } else {
        rule.SetRuleName(edited.GetRuleName());
        rule.SetRuleDescription(edited.GetRuleDescription());
        rule.SetValidity(edited.GetValidFrom(), edited.GetValidTo());
    }
    // Shared by the two branches below, as both kinds of rule store the modes.
    const auto modes = [&] {
        rule.SetPracticeMode(edited.GetPracticeMode());
        rule.SetTrainingMode(edited.GetTrainingMode());
        rule.SetQualyMode(edited.GetQualyMode());
        rule.SetFinalMode(edited.GetFinalMode());
        rule.SetRankingListMode(edited.GetRankingListMode());
    };
    // For other types nothing more is written: an edited rule keeps the category settings it had,
    // a new one the entity defaults.
    if (type == RuleType::kTopPlus) {
        rule.SetTopRuleId(edited.GetTopRuleId());
        rule.SetPlusRuleId(edited.GetPlusRuleId());
        rule.SetTopPilotCount(edited.GetTopPilotCount());
        rule.SetPlusPilotCount(edited.GetPlusPilotCount());
        modes();
    } else if (type == RuleType::kCombination || type == RuleType::kOpenPromo) {
        for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n)
            rule.SetCombinedSectionKey(n, edited.GetCombinedSectionKey(n));
        modes();
    }
}

// One scheme kind on its way to the table: the row as it is stored, and the
// master list's scheme it replaces (none: a new row).
template <class S>
struct TSchemeWrite {
    // Owned here until TakeOver; a new row then moves into the master list.
    std::unique_ptr<S> row;
    // Not owned: it points to the scheme in the master list, which stays unchanged until the
    // commit.
    S *listed = nullptr;

    // The model's copy as the rule's scheme: every column; the identity
    // (key, sync_key, f_key, locked) of the listed scheme, or none.
    void Prepare(const S &edited, S *existing)
    {
        // The row copy also brings the identity of the model's scheme along, so it is always
        // overwritten. With an existing scheme the row updates that scheme's record; without one,
        // key 0 makes it a new record even when the model was loaded from another rule.
        listed = existing;
        row = std::make_unique<S>(edited.GetEngine());
        row->CopyRowFrom(edited);
        if (existing) {
            row->SetKey(existing->GetKey());
            row->SetSyncKey(existing->GetSyncKey());
            row->SetForeignKey(existing->GetForeignKey());
            row->SetLocked(existing->GetLocked());
        } else {
            row->SetKey(0);
            row->SetSyncKey(0);
            row->SetForeignKey(0);
            row->SetLocked(false);
        }
    }
    // Inside the transaction.
    void Store(uint32_t ruleKey)
    {
        // The key of a new rule is known only after its insert, so the link to the rule is set
        // here and not in Prepare.
        row->SetRuleId(ruleKey);
        if (listed) {
            // An update that finds no row is turned into an exception, so that SaveRule leaves
            // before the commit.
            if (!row->Update())
                throw std::runtime_error("A scheme of the rule is no longer stored.");
        } else {
            row->Insert();
        }
    }
    // After the commit.
    template <class List>
    void TakeOver(List &list)
    {
        // An existing scheme is changed in place, so pointers to it stay valid. A new one is
        // handed over to the list, and row is empty afterwards.
        if (listed)
            listed->CopyRowFrom(*row);
        else
            list.Add(std::move(row));
    }
};

// Database errors carry their own message text; for other exceptions what() is read as UTF-8.
QString FailureMessage(const std::exception &failure)
{
    if (const auto *sqlite = dynamic_cast<const TSqliteError *>(&failure))
        return sqlite->GetMessage();
    return QString::fromUtf8(failure.what());
}

} // namespace

// Stores the model as a new rule, a copy or a change of the current rule. Everything is prepared
// first, then written in one transaction, and only then taken over into the master data. When
// writing fails, the result carries the message and the master data is as before.
TRuleStoreResult SaveRule(TRuleWizardMode mode, const TRuleWizardModel &model, TCore_MasterData &masterData,
                          TQOR_Rule *current)
{
    TRuleStoreResult result;
    TNexus_ServerEngine &engine = model.Engine();
    const bool edit = mode == TRuleWizardMode::Edit;
    if (edit && !current) {
        result.Error = QStringLiteral("No rule is being edited.");
        return result;
    }
    if (mode == TRuleWizardMode::Delete) {
        result.Error = QStringLiteral("Nothing is stored in delete mode.");
        return result;
    }

    // The new values go into a separate rule, so current is not touched if storing fails. In edit
    // mode it starts from current, which keeps the key and the columns that the header does not
    // write.
    auto rule = std::make_unique<TQOR_Rule>(engine);
    if (edit)
        rule->CopyRowFrom(*current);
    WriteRuleHeader(mode, model, *rule);

    TRuleSchemeLists lists = SchemeLists(masterData);
    const uint32_t oldKey = edit ? current->GetKey() : 0;
    TSchemeWrite<TQOR_E_Scheme> practice;
    TSchemeWrite<TQOR_T_Scheme> training;
    TSchemeWrite<TQOR_H_Scheme> qualifying;
    TSchemeWrite<TQOR_F_Scheme> final;
    TSchemeWrite<TQOR_CH_Scheme> championship;
    // Only an edit looks for schemes to replace. New rules and copies pass null and get new rows,
    // and so does an edited rule for a scheme that is not listed.
    practice.Prepare(model.Practice(), edit ? lists.practice.FindByRule(oldKey) : nullptr);
    training.Prepare(model.Training(), edit ? lists.training.FindByRule(oldKey) : nullptr);
    qualifying.Prepare(model.Qualifying(), edit ? lists.qualifying.FindByRule(oldKey) : nullptr);
    final.Prepare(model.Final(), edit ? lists.final.FindByRule(oldKey) : nullptr);
    championship.Prepare(model.Championship(), edit ? lists.championship.FindByRule(oldKey) : nullptr);
    // Has to be worked out before TakeOver and AssignFrom, because they overwrite the old values
    // it compares with.
    const bool structureChanged = edit && StructureChangedAgainst(model, *current, practice.listed, training.listed,
                                                                  qualifying.listed, final.listed);

    try {
        TSqliteTransaction transaction(engine.GetDatabase());
        if (edit) {
            if (!rule->Update())
                throw std::runtime_error("The rule is no longer stored.");
        } else {
            rule->Insert();
        }
        // Read only after Insert or Update: a new rule has its key from here on, and the schemes
        // need it for their link.
        const uint32_t key = rule->GetKey();
        practice.Store(key);
        training.Store(key);
        qualifying.Store(key);
        final.Store(key);
        championship.Store(key);
        transaction.Commit();
    } catch (const std::exception &failure) {
        result.Error = FailureMessage(failure);
        return result;
    }

    // Committed: now the master data.
    TQOR_Rule *stored = current;
    // The edited rule keeps its object, so pointers to it stay good; a new one is owned by the
    // master data from now on, and stored points to it there.
    if (edit)
        current->AssignFrom(*rule);
    else
        stored = masterData.Rules().Add(std::move(rule), true);
    practice.TakeOver(lists.practice);
    training.TakeOver(lists.training);
    qualifying.TakeOver(lists.qualifying);
    final.TakeOver(lists.final);
    championship.TakeOver(lists.championship);
    stored->TieSchemes(lists); // finds every scheme listed: nothing is stored

    result.Ok = true;
    result.Rule = stored;
    result.StructureChanged = structureChanged;
    return result;
}

// Handles a missing rule itself and leaves the rest to DeleteRules, so one rule and many are
// deleted in the same way.
TRuleStoreResult DeleteRule(TCore_MasterData &masterData, TQOR_Rule *rule)
{
    if (!rule) {
        TRuleStoreResult result;
        result.Error = QStringLiteral("No rule to delete.");
        return result;
    }
    return DeleteRules(masterData, {rule});
}

// Deletes several rules with their schemes as one unit: the database part is a single transaction,
// and the master lists are changed only after its commit.
TRuleStoreResult DeleteRules(TCore_MasterData &masterData, const std::vector<TQOR_Rule *> &rules)
{
    TRuleStoreResult result;
    TRuleSchemeLists lists = SchemeLists(masterData);
    // One rule with the schemes listed for it; a null pointer means that there is no such scheme.
    struct TDoomed {
        TQOR_Rule *rule;
        TQOR_E_Scheme *practice;
        TQOR_T_Scheme *training;
        TQOR_H_Scheme *qualifying;
        TQOR_F_Scheme *final;
        TQOR_CH_Scheme *championship;
    };
    std::vector<TDoomed> doomed;
    for (TQOR_Rule *rule : rules) {
        // Null entries and repeats are passed over: the same rule given twice is handled once, as
        // the second round would work on a rule already removed.
        if (!rule || std::any_of(doomed.begin(), doomed.end(), [rule](const TDoomed &d) { return d.rule == rule; }))
            continue;
        const uint32_t key = rule->GetKey();
        // The schemes are looked up now, by key, so that the deletion and the later clean-up of
        // the lists use the same objects.
        doomed.push_back({rule, lists.practice.FindByRule(key), lists.training.FindByRule(key),
                          lists.qualifying.FindByRule(key), lists.final.FindByRule(key),
                          lists.championship.FindByRule(key)});
    }
    // Checked after the filtering, so a list of nothing but null pointers is also an error. The
    // front() call below relies on at least one entry.
    if (doomed.empty()) {
        result.Error = QStringLiteral("No rule to delete.");
        return result;
    }

    try {
        // The transaction runs on the database of the first rule, so the rules passed together
        // must belong to the same one.
        TSqliteTransaction transaction(doomed.front().rule->GetEngine().GetDatabase());
        for (const TDoomed &d : doomed) {
            // A scheme row that is gone already is no failure.
            for (TBaseObject *scheme : std::initializer_list<TBaseObject *>{d.practice, d.training, d.qualifying,
                                                                           d.final, d.championship}) {
                if (scheme)
                    scheme->Delete();
            }
            // The rule's own row goes after the rows of its schemes.
            d.rule->Delete();
        }
        transaction.Commit();
    } catch (const std::exception &failure) {
        result.Error = FailureMessage(failure);
        return result;
    }

    // Reached only after the commit; on a failure the function has returned and the lists still
    // hold everything. The schemes leave their lists before the rule is removed.
    for (const TDoomed &d : doomed) {
        if (d.practice)
            lists.practice.DeleteItem(d.practice);
        if (d.training)
            lists.training.DeleteItem(d.training);
        if (d.qualifying)
            lists.qualifying.DeleteItem(d.qualifying);
        if (d.final)
            lists.final.DeleteItem(d.final);
        if (d.championship)
            lists.championship.DeleteItem(d.championship);
        masterData.Rules().RemoveRule(d.rule);
    }
    result.Ok = true;
    return result;
}
