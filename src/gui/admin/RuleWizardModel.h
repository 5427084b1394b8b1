#pragma once
// The plain model behind the rule wizard: what the wizard's controls show
// and edit, without a widget.
//
//   TRuleWizardModel   working copies of one rule row and its five scheme
//                      rows (practice, training, qualifying, final,
//                      championship) and the names shown by the chooser
//                      fields. The copies are the form's values: the master
//                      data's objects are never touched while editing.
//   RuleFields()       one row per control of the wizard's setting pages:
//                      control name, page, kind, text ids, range, the value
//                      a new rule starts with, and the get/set of its value
//                      on the model. The dialog builds its pages from it and
//                      binds every control through Get/Set.
//   CheckPage ...      the page checks run by Next and Save: each returns
//                      the names of the failing controls (empty: passed).
//   SaveRule,          the store operations, each one transaction; the
//   DeleteRule(s)      master data (rule list, scheme lists, the rule
//                      objects) changes only after the commit, so that a
//                      failed store leaves disk and memory as they were.
//
// How the dialog uses it:
//
//   TRuleWizardModel model(engine);
//   model.ResetToNewRule();                        // form reset (new rule)
//   model.LoadFromMasterData(*rule, masterData);   // editing a rule
//   for (const TRuleField &f : RuleFields())       // build and bind
//       binder.Bind(editorOf(f), labelOf(f), f.TextId,
//                   [&f](const TRuleWizardModel &m) { return f.Get(m).toInt(); },
//                   [&f](TRuleWizardModel &m, int v) { f.Set(m, v); });
//   QStringList bad = CheckPage(page, model, isEnabled);   // colour yellow
//   TRuleStoreResult r = SaveRule(TRuleWizardMode::Edit, model, masterData, rule);
//
// Values travel as QVariant by kind (see TRuleFieldKind). Spin ranges are
// those of new input: a stored or new value outside them (laps 0, days
// beyond 5) is kept as it is, so a spin box must widen its range to show it
// rather than clamp it.
//
// Main thread only. No widget.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ITextSource;
class TCore_MasterData;
class TNexus_ServerEngine;
class TQOR_CH_Scheme;
class TQOR_E_Scheme;
class TQOR_F_Scheme;
class TQOR_H_Scheme;
class TQOR_Rule;
class TQOR_T_Scheme;

// The modes of the wizard, as the item index of its mode choice.
enum class TRuleWizardMode { Edit = 0, New = 1, Copy = 2, Delete = 3 };

// The fields whose value is chosen with a chooser: a stored key (a column of
// the rule or of a scheme) and the name the field shows.
enum class TRuleChoice {
    QualyChampPoints,   // ch_scheme.pointsq_id            edtPointsQualy
    FinalChampPoints,   // ch_scheme.pointsf_id            edtPointsFinalMain
    FinalChampPoints2,  // ch_scheme.pointsf2_id           edtPointsFinal2nd
    FinalChampPoints3,  // ch_scheme.pointsf3_id           edtPointsFinal3rd
    TopRule,            // rules.tp_top_rule_id            edtTopRule
    PlusRule,           // rules.tp_plus_rule_id           edtPlusRule
    Section1,           // rules.cb_section_1_id           edtSection1, edtOpenSection
    Section2,           // rules.cb_section_2_id           edtSection2, edtPromoSection
    Section3,
    Section4,
    Section5,
    Section6,
    PracticePoints,     // e_scheme.t_pointscheme_id       edtPointSchemePractice
    TrainingPoints,     // t_scheme.t_pointscheme_id       edtPointSchemeTraining
    QualyPoints,        // h_scheme.h_pointscheme_id       edtPointSchemeQualy
    SubfinalPoints,     // f_scheme.f_pointscheme_id       edtPointSchemeSubFinal
    FinalHeatPoints,    // f_scheme.fe_final_pointscheme_id edtPointSchemeFinal
    MixFinalPoints,     // f_scheme.fe_finalmix_pointscheme_id edtPointSchemeMixFinal
    RankingListRule,    // h_scheme.h_rankinglist_rule_id  edtRankingListRule
};
inline constexpr int kRuleChoiceCount = int(TRuleChoice::RankingListRule) + 1;

// Which chooser a chooser field runs.
enum class TRuleChooser {
    None,
    PointsScheme, // TFlow_ChoosePoint.Execute
    Rule,         // TFlow_ChooseRule.ExecuteExcept (the edited rule's key, 0 when new)
    Section,      // TFlow_ChooseSection.ExecuteExcept (the six chosen section keys)
};

// ---- Days and time ----------------------------------------------------------

// Race times of finals are edited as a number of days and a time of day and
// stored as one date-time value: days >= 1 as the date 1900-01-<days> with
// the time of day, 0 days as the time of day alone (day zero, 1899-12-30).
namespace RuleDaysTime {
QDateTime Encode(int days, const QTime &time);
// The day of the stored date when its month is January, else 0.
int Days(const QDateTime &value);
// The stored time of day; 00:00:00 for an invalid value.
QTime Time(const QDateTime &value);
// Days and time together in seconds (the value the checks compare with 0).
int64_t TotalSeconds(const QDateTime &value);
} // namespace RuleDaysTime

// A duration edited in a time field (stored on day zero) and back.
QDateTime RuleTimeValue(const QTime &time);
QTime RuleTimeOf(const QDateTime &value);

// ---- Subfinal levels and group letters ----------------------------------------

// The items of the last-own-level combo: "8", "16", ... "65536" (14 items);
// its item index is stored in f_untilwhichfinal.
QStringList RuleLevelItems();
// The items of the group-letter combos: "-", "A" .. "Z". Outside final mode
// 2 the main final's combo offers only "-" and "A".
QStringList RuleLetterItems(bool allLetters = true);
// The items of the last-own-final combo (cbUntilWhichFinal): "A" .. "Z".
QStringList RuleFinalLetterItems();
// The number of groups a letter stands for: "A" 1 ... "Z" 26; "-", an empty
// text or anything else 0 (never negative).
int RuleLetterGroups(const QString &letter);

// The two ranges the level labels show (text 963 with two numbers): for the
// last own level n the rows (8, n) and (m, 65536), m = 2n or 65536 when
// n >= 65536; a level text that is not a number counts as 32768.
struct TRuleLevelLabels {
    QPair<int, int> Own;
    QPair<int, int> Mix;
    bool operator==(const TRuleLevelLabels &other) const { return Own == other.Own && Mix == other.Mix; }
};
TRuleLevelLabels RuleLevelLabels(const QString &levelText);
TRuleLevelLabels RuleLevelLabels(int levelItemIndex);
// Text 963 filled with the two numbers of a row.
QString RuleLevelLabelText(const ITextSource &texts, const QPair<int, int> &range);

// ---- The model ----------------------------------------------------------------

class TRuleWizardModel {
public:
    // Every copy at its entity defaults (a fresh form), no names.
    explicit TRuleWizardModel(TNexus_ServerEngine &engine);
    ~TRuleWizardModel();
    TRuleWizardModel(const TRuleWizardModel &) = delete;
    TRuleWizardModel &operator=(const TRuleWizardModel &) = delete;

    TNexus_ServerEngine &Engine() const { return *m_engine; }

    // The working copies. The rule copy's type, name, description, dates,
    // Top/Plus settings, combined sections and phase modes are the header
    // and category fields (pages 14 and 18).
    TQOR_Rule &Rule() { return *m_rule; }
    const TQOR_Rule &Rule() const { return *m_rule; }
    TQOR_E_Scheme &Practice() { return *m_practice; }
    const TQOR_E_Scheme &Practice() const { return *m_practice; }
    TQOR_T_Scheme &Training() { return *m_training; }
    const TQOR_T_Scheme &Training() const { return *m_training; }
    TQOR_H_Scheme &Qualifying() { return *m_qualifying; }
    const TQOR_H_Scheme &Qualifying() const { return *m_qualifying; }
    TQOR_F_Scheme &Final() { return *m_final; }
    const TQOR_F_Scheme &Final() const { return *m_final; }
    TQOR_CH_Scheme &Championship() { return *m_championship; }
    const TQOR_CH_Scheme &Championship() const { return *m_championship; }

    // The rule type of the type buttons (1 standard ... 5 performance).
    int RuleType() const;

    // Chooser fields: the key lives in its column of the copy, the name is
    // what the field shows. SetChoice sets both; ClearChoice forgets both.
    uint32_t ChoiceKey(TRuleChoice choice) const;
    const QString &ChoiceName(TRuleChoice choice) const { return m_names[size_t(choice)]; }
    void SetChoice(TRuleChoice choice, uint32_t key, const QString &name);
    void ClearChoice(TRuleChoice choice) { SetChoice(choice, 0, QString()); }
    // The six combined-section keys, for the section chooser to leave out.
    std::vector<uint32_t> SectionKeys() const;

    // The copy page (15): the new rule's header when copying.
    QString CopyName;
    QString CopyDescription;
    QDateTime CopyValidFrom;
    QDateTime CopyValidTo;

    // The values of a new rule (the form reset): every field with a
    // new-rule value gets it; the fields that are not reset keep theirs (the
    // six per-phase points schemes and the ranking-list rule with their
    // names, the move-up type, the practice placement, the warm-up of the
    // age group, the not-started points mode); every column no field shows
    // goes back to its entity default; the Top/Plus rules, the six sections
    // and the four championship points schemes are forgotten; names,
    // descriptions empty and the four dates today.
    void ResetToNewRule();

    // Loads the rule and its five schemes into the copies, each scheme
    // looked up with the get-or-create of its master list (a missing scheme
    // row is inserted with its defaults, appended and tied to the rule), and
    // the chooser names from the master data (points schemes by key, rules
    // by name, sections by display name; empty for a key that nothing has).
    // The copy page keeps its values. A rule that was never stored (key 0)
    // loads with schemes at their defaults, none stored. Database errors
    // reach the caller; the copies are then as before.
    void LoadFromMasterData(TQOR_Rule &rule, TCore_MasterData &masterData);

    // The chooser names looked up again from the master data for the keys
    // the copies hold.
    void RefreshChoiceNames(const TCore_MasterData &masterData);

    // The label texts the model gives: lPlusFrom (Top drivers + 1) and
    // lblUpToMixFinal (the letter after the last own final, "Z" when that is
    // "Z").
    QString PlusFromText() const;
    QString MixFinalLetterText() const;

    // Move-up (page 17): the fastest drivers of the four levels set to 0
    // (type 1), or taken again from the stored final scheme of the rule
    // (types 0 and 2; type 2 sets the main final's to 0). The stored scheme
    // is only looked up, never created; without one the entity defaults
    // count.
    void ZeroFastest();
    void ReloadFastest(TCore_MasterData &masterData, const TQOR_Rule *current, int moveUpType);

private:
    TNexus_ServerEngine *m_engine;
    std::unique_ptr<TQOR_Rule> m_rule;
    std::unique_ptr<TQOR_E_Scheme> m_practice;
    std::unique_ptr<TQOR_T_Scheme> m_training;
    std::unique_ptr<TQOR_H_Scheme> m_qualifying;
    std::unique_ptr<TQOR_F_Scheme> m_final;
    std::unique_ptr<TQOR_CH_Scheme> m_championship;
    std::array<QString, kRuleChoiceCount> m_names;
};

// ---- The field tables -----------------------------------------------------------

// The kinds of control and the QVariant their value travels as.
enum class TRuleFieldKind {
    RadioGroup,   // int: item index; Items: the item text ids
    RadioButton,  // bool: checked when the model's value is ButtonValue;
                  // setting true stores ButtonValue, false changes nothing.
                  // The buttons of one choice: the five rule types, and the
                  // together/separated pair of each phase (the first button
                  // of a pair carries the row's text id)
    SpinBox,      // int, Min..Max for new input
    CheckBox,     // bool
    Time,         // QTime: a duration or time of day
    Days,         // int: the days half of a days+time pair (Partner: the time)
    DaysTime,     // QTime: the time half of a days+time pair (Partner: the days)
    LetterCombo,  // QString: "-", "A".."Z" (RuleLetterItems)
    LevelCombo,   // int: item index into RuleLevelItems()
    FinalLetter,  // QString: "A".."Z" (RuleFinalLetterItems)
    ItemCombo,    // int: item index; Items: the item text ids
    Chooser,      // QString: the name shown, read-only; Set takes no effect
                  // (choices go through TRuleWizardModel::SetChoice)
    Text,         // QString: a line edit
    Memo,         // QString: a multi-line edit
    Date,         // QDateTime: a date without time
    Label,        // QString: a label whose text the model gives; Set ignored
    LevelLabel,   // QVariantList of two ints: the level range the label
                  // shows (RuleLevelLabelText); Set ignored
    Caption,      // no value: a fixed label showing TextId
};

struct TRuleField {
    const char *Control = "";   // the control's objectName
    int Page = 0;               // page index 0..24
    TRuleFieldKind Kind = TRuleFieldKind::SpinBox;
    int TextId = 0;             // caption (group) or label text id; 0 none
    int SecondTextId = 0;       // a second label of the field; 0 none
    std::vector<int> Items;     // item text ids (RadioGroup, ItemCombo)
    int Min = 0;                // SpinBox, Days: range of new input
    int Max = 0;
    // The value of a new rule; invalid: not reset (keeps its value). A
    // chooser with a valid new value is emptied; a date with NewIsToday
    // gets today's date.
    QVariant NewValue;
    bool NewIsToday = false;
    // RadioButton: the stored value the button stands for.
    int ButtonValue = 0;
    // Days / DaysTime: the other half's control.
    const char *Partner = nullptr;
    // Chooser: which chooser, its choice, whether choosing marks the rule
    // modified, whether the field has a clear button (the section fields).
    TRuleChooser Chooser = TRuleChooser::None;
    TRuleChoice Choice = TRuleChoice::QualyChampPoints;
    bool ChoiceMarksModified = false;
    bool HasClearButton = false;
    // Never enabled (shown only), and hidden.
    bool AlwaysDisabled = false;
    bool Hidden = false;

    std::function<QVariant(const TRuleWizardModel &)> Get;
    std::function<void(TRuleWizardModel &, const QVariant &)> Set;
};

// Every field of the setting pages (14, 15, 18, 21-23, 1, 2, 19, 3, 4, 20,
// 5, 6, 7, 17, 24, 8, 10, 11, 12), in the wizard's order of the pages and,
// within a page, in the order the form shows them. The item texts of most
// choices are the text ids 27136 ... 27208 of the language
// file's [Rule wizard] section.
const std::vector<TRuleField> &RuleFields();
// The fields of one page, in table order.
std::vector<const TRuleField *> RuleFieldsOfPage(int page);
// The field of that control; nullptr for a control the table lacks.
const TRuleField *FindRuleField(const QString &control);

// The pages: index, tab name, header text ids (second: 0 none).
struct TRuleWizardPage {
    int Page;
    const char *Tab;
    int HeaderTextId;
    int SecondHeaderTextId;
};
const std::vector<TRuleWizardPage> &RuleWizardPages();

// ---- Checks ---------------------------------------------------------------------

// Whether a control is enabled on the form; an empty function counts every
// control enabled.
using TRuleIsEnabled = std::function<bool(const QString &control)>;

// The check of a page: times and counts (22, 2, 4), points (23, 19, 5, 24),
// subfinal levels (7), move-up (17), final heats (8), qualifying
// championship (11), final championship (12), categories (18, by the
// model's rule type). Returns the controls that fail, each once, in the
// order of the tests; empty when the page passes or has no check. All tests
// run: no stop at the first failure.
QStringList CheckPage(int page, const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled);
// Every control the page's check tested for these values (white when it
// passed); empty for a page without check.
QStringList CheckedControls(int page, const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled);
// A move-up test of page 17 that failed, with the values it was made with:
// the warning says which condition fails.
struct TMoveUpFailure {
    enum TKind {
        Overfull,            // direct qualifiers and movers are more than a final takes
        FastestNotShared,    // the fastest do not divide by the groups below
        FastestWithoutGroups // fastest drivers from a level without groups
    };
    TKind Kind = Overfull;
    int Level = 0;          // 0 main final, 1 the 1/2, 2 the 1/4, 3 the levels from 1/8
    int64_t Movers = 0;     // fixed movers (into the main final: from each 1/2 group)
    int Groups = 0;         // groups of the level below
    int64_t Fastest = 0;    // fastest drivers moving up
    int64_t Direct = 0;     // direct qualifiers of the level
    int64_t Drivers = 0;    // the drivers the level's final would take (Overfull)
    int64_t MaxDrivers = 0; // the drivers of a final
};
// The move-up tests that fail for these values, in the order of the levels.
std::vector<TMoveUpFailure> MoveUpFailures(const TRuleWizardModel &model, const TRuleIsEnabled &isEnabled);
// The line of the warning that names the failure and its numbers.
QString MoveUpFailureText(const TMoveUpFailure &failure, const ITextSource &texts);
// Whether the page has a check at all.
bool PageHasCheck(int page);
// The name checks: the trimmed rule name (edtEditRuleName) and the trimmed
// copy name (edtNewSchemeName) must not be empty.
QStringList CheckRuleName(const TRuleWizardModel &model);
QStringList CheckCopyName(const TRuleWizardModel &model);

// ---- Structure ------------------------------------------------------------------

// Whether a setting that shapes already-run races differs between the model
// and the stored rule: the heats of practice, training and qualifying; the
// heats and warm-up flags of the main final, the 1/2, 1/4, 1/8-and-further
// and mix levels; the heats and warm-up flags of final heats and mix final
// heats; for rule types 3 and 4 the five phase modes. A scheme the stored
// rule lacks counts as its entity defaults.
bool StructureChanged(const TRuleWizardModel &model, const TQOR_Rule &stored);

// ---- Storing --------------------------------------------------------------------

struct TRuleStoreResult {
    bool Ok = false;
    // The database's error text when not Ok.
    QString Error;
    // The stored rule of the master data: the edited one, or the new one
    // (listed after the commit); nullptr when not Ok.
    TQOR_Rule *Rule = nullptr;
    // Save: a setting that shapes already-run races changed
    // (StructureChanged against the rule before the save; edit mode only).
    bool StructureChanged = false;
};

// Stores the model, all in one transaction:
// - Edit: the current rule takes type, name, description and dates; type 2
//   also the Top/Plus settings, types 3 and 4 the six sections and the
//   five phase modes; Update.
// - New: a new rule with the entity defaults gets the same; Insert.
// - Copy: a new rule with the type, the copy page's name, description and
//   dates, and the type's settings as for new; Insert.
// Then each scheme, practice to championship: the rule's scheme found in
// its master list (never created) takes the model's values and is updated;
// without one a new scheme of the rule is inserted. Every column of the
// model's scheme copies is written (a copy keeps every setting of its
// source). Only after the commit the master data changes: the edited rule
// and schemes take the stored values, a new rule joins the rule list
// (sorted) and new schemes their lists, tied to the rule. On failure
// nothing changed, on disk or in memory. The name checks and page checks
// are the caller's; current is needed in edit mode only.
TRuleStoreResult SaveRule(TRuleWizardMode mode, const TRuleWizardModel &model, TCore_MasterData &masterData,
                          TQOR_Rule *current);

// Deletes the rule with its schemes (found in the master lists by rule key,
// none created): practice, training, qualifying, final, championship, then
// the rule row; one transaction. After the commit the schemes leave their
// lists and the rule the rule list, and they are freed. Whether a section
// still uses the rule is the caller's concern.
TRuleStoreResult DeleteRule(TCore_MasterData &masterData, TQOR_Rule *rule);
// Several rules in one transaction: all or none.
TRuleStoreResult DeleteRules(TCore_MasterData &masterData, const std::vector<TQOR_Rule *> &rules);
