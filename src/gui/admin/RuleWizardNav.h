#pragma once
// Navigation of the rule wizard: which page Next and Back lead to, which
// page check a move needs, the Save/Next/Back/Cancel/Close buttons per page,
// and the enable rules (which controls a choice turns on or off, and the
// values some choices force). Pure and table driven: it reads a snapshot of
// the form's values by control name and returns what the dialog applies.
// No widgets, no database.
//
// How the dialog uses this
// ------------------------
// Snapshot: before every call the dialog fills a TRuleChoices from its
// controls, by objectName: radio group -> item index, check box and radio
// button -> 0/1, spin box -> value, combo box -> item index in Value() and
// current text in Text(). The rule type T is read from the five type
// buttons (rbStandardRule .. rbPerformanceRule) and the mode from
// rgWhatToDo; HasCurrentRule tells whether a stored rule is being edited.
//
// Next and Back (btnNext, btnBack):
//     TRuleNavStep s = TRuleWizardNav::Next(page, choices);   // or Back
//     Apply(s.before);                         // also when what follows fails
//     if (s.checkPage >= 0 && !<page check of s.checkPage passes>) {
//         Warn(s.checkFailTextId); return;     // 960 for page 14, else 16502
//     }
//     if (s.action != TRuleNavAction::None && !<run s.action>) return;
//     if (s.target != page) SetPage(s.target); // runs the page-change handler
//     Apply(s.after);
//     Apply(TRuleWizardNav::EnableRules(s.enablePages, <fresh snapshot>));
//
// Page-change handler (every change of the page control, also those made by
// Save, Cancel and the mode actions):
//     Apply(TRuleWizardNav::PageButtons(newPage, choices));
//     Apply(TRuleWizardNav::EnableRules(TRuleWizardNav::PageChangeEnablePages(newPage), choices));
//   The page extras of pages 13, 14 and 15 (header text, labels, focus,
//   grid multi-select, structure-changed flag off) stay with the dialog.
//
// Modified callback (a hooked control changed while tracking is on), after
// marking the rule modified and showing Cancel/hiding Close:
//     Apply(TRuleWizardNav::ModifiedButtons(page, choices));
//     int t = TRuleWizardNav::TriggerPage(sender->objectName());
//     if (t == TRuleWizardNav::kTriggerLeaveEditor) <LeaveEditor>;
//     else if (t >= 0) Apply(TRuleWizardNav::EnableRules(t, choices));
//   and for the controls with change handlers of their own (the last own
//   subfinal level, the last own final letter, the Top driver count):
//     Apply(TRuleWizardNav::ChangeHandlerEffects(sender->objectName(), choices));
//
// Or let the drivers of TRuleWizardNav (GoNext, GoBack, PageChanged,
// EditorChanged, ControlChanged) run these recipes on an IRuleWizardView.
//
// Applying effects: for each effect in order, on the control of that name:
// items (refill a combo; keep its current text when the new items hold it,
// else the first item), then value or text, then enabled, visible, height,
// then the flags (see TRuleEffectFlag). A field's label follows its field's
// enabled state. Value effects are already taken into account by the later
// effects of the same list, so the dialog need not re-run triggers for
// them; they are programmatic changes, not user changes.

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The modes of the rule dialog (item index of rgWhatToDo).
namespace RuleWizardMode {
constexpr int kEdit = 0;
constexpr int kNew = 1;
constexpr int kCopy = 2;
constexpr int kDelete = 3;
} // namespace RuleWizardMode

// The race phases whose placement page 18 chooses (together or separated).
enum class TRulePhase { Practice, Training, Qualifying, Finals, RankingList };

// The values of the wizard's controls by control name.
class TRuleChoices {
public:
    // Radio group item index, check box / radio button 0 or 1, spin value,
    // combo item index; def when the control is not in the snapshot.
    int Value(const QString &control, int def = 0) const;
    // A combo box's current text (empty when not in the snapshot).
    QString Text(const QString &control) const;
    bool Has(const QString &control) const;
    void Set(const QString &control, int value) { m_values[control] = value; }
    void SetText(const QString &control, const QString &text) { m_texts[control] = text; }

    // The rule type T: the first checked of rbStandardRule (1),
    // rbTopPlusRule (2), rbCombinationRule (3), rbOpenPromo (4),
    // rbPerformanceRule (5); 1 when none is checked.
    int RuleType() const;
    // Checks the type button of t (1..5) and unchecks the other four.
    void SetRuleType(int t);
    // The mode: the item index of rgWhatToDo (RuleWizardMode).
    int Mode() const { return Value(QStringLiteral("rgWhatToDo")); }

    // A phase is own when T is 1, or when T is 2..4 and its together button
    // on page 18 is checked; separated otherwise (also for T = 5).
    bool PhaseOwn(TRulePhase phase) const;

    // Whether a stored rule is being edited (the dialog's current rule in
    // edit mode); false in new mode.
    bool HasCurrentRule() const { return m_hasCurrentRule; }
    void SetHasCurrentRule(bool has) { m_hasCurrentRule = has; }

    const std::map<QString, int> &Values() const { return m_values; }
    const std::map<QString, QString> &Texts() const { return m_texts; }

private:
    std::map<QString, int> m_values;
    std::map<QString, QString> m_texts;
    bool m_hasCurrentRule = false;
};

// Button changes; an unset entry leaves its button as it is.
struct TRuleButtonState {
    std::optional<bool> nextEnabled;
    std::optional<bool> backEnabled;
    std::optional<bool> saveVisible;
    std::optional<bool> saveEnabled;
    std::optional<bool> copyVisible;
    std::optional<bool> copyEnabled;
    std::optional<bool> deleteVisible;
    std::optional<bool> deleteEnabled;
    std::optional<bool> cancelVisible;
    std::optional<bool> closeVisible;

    // "Last" page: Save enabled and Next disabled; not last: the reverse.
    void SetLast(bool last);
    // Takes over every entry that later sets.
    void Merge(const TRuleButtonState &later);
    bool Empty() const;
    bool operator==(const TRuleButtonState &other) const;
};

// What the dialog runs as part of a move (Next or Back), after the page
// check and before the page changes; when it fails the page stays and
// `after` and the enable rules are not applied.
enum class TRuleNavAction {
    None,
    // Next on page 0: the mode's side effects (structure-changed flag off;
    // edit: read-only list fields disabled, labels 925/926, grid selection
    // cleared; new: rbStandardRule checked, read-only fields enabled, labels
    // 927/928; copy: the form reset to a new rule; delete: grid selection
    // cleared). Never fails.
    StartMode,
    // Next on page 13 in edit mode: load the current rule into the form
    // (warning 16429 without one, 16428 when loading fails: both fail).
    EditSelectedRule,
    // Next on page 13 in copy / delete mode: fill the read-only source
    // fields of page 15 / page 16 from the current rule.
    FillCopyPage,
    FillDeletePage,
    // Back on page 14 in edit mode: leave the editor (question 16425 when
    // Save is visible and enabled, reset of the form). Never fails.
    LeaveEditor,
};

// One Next or Back.
struct TRuleNavStep {
    int from = 0;
    int target = 0;          // the page after the move; == from when it stays
    int checkPage = -1;      // the page whose check must pass first; -1 none
    int checkFailTextId = 0; // warning when the check fails (960 or 16502)
    TRuleNavAction action = TRuleNavAction::None;
    TRuleButtonState before; // applied first, whatever happens next
    TRuleButtonState after;  // applied after the page is set (and its handler ran)
    std::vector<int> enablePages; // enable rules to apply on arrival, in order

    bool Moves() const { return target != from; }
};

// What an effect asks of the dialog beyond enabled/value/visibility.
namespace TRuleEffectFlag {
// Set this fastest-driver field (page 17) from the current rule's stored
// final scheme (its get-or-create look-up), column by control:
// sedtBetterAorBInFinal f_moveupbetterinA, sedtBetterAorBIn2 .._in2,
// sedtBetterAorBIn4 .._in4, sedtBetterAorBIn8andFF .._in8andff.
constexpr unsigned kReloadFastestFromStoredScheme = 1u << 0;
// Rewrite the level labels lSubFinal8FF, lbMixSubFinal, lMoveUp8FF and
// lMoveUpMix from the last own subfinal level.
constexpr unsigned kRewriteLevelLabels = 1u << 1;
// Caption of this group := text 17614 formatted with the current text of
// cbFinalByAgeGroup (the plain text 17614 when formatting fails).
constexpr unsigned kFormatAgeGroupCaption = 1u << 2;
// Load the category settings of rule type T (Top/Plus, combination or
// Open/Promo, with the five phase modes) from the current rule into page 18.
constexpr unsigned kLoadCategorySettings = 1u << 3;
} // namespace TRuleEffectFlag

// One effect of an enable rule on one control.
struct TRuleEnableEffect {
    QString control;
    std::optional<bool> enabled;
    std::optional<int> value;         // item index, 0/1, spin value
    std::optional<QString> text;      // a label's text, or a combo's text to choose
    std::optional<QStringList> items; // a combo's new items (before value/text)
    std::optional<bool> visible;
    std::optional<int> height;        // a panel's height in pixels
    unsigned flags = 0;               // TRuleEffectFlag bits

    bool operator==(const TRuleEnableEffect &other) const;
};

using TRuleEffects = std::vector<TRuleEnableEffect>;

// The panels of page 18 whose layout follows the rule type.
namespace RuleCategoryPanels {
inline const char *const kTop = "pnlCategoryTop";          // holds the type's panels; height 72 or 170
inline const char *const kTopPlusRules = "pnlTopPlusRules"; // edtTopRule, edtPlusRule
inline const char *const kTopPlusPilots = "pnlTopPlusPilots"; // sedtTopTo, lPlusFrom, sedtPlusTo
inline const char *const kCombination = "pnlCombinationSections"; // edtSection1 .. edtSection6
inline const char *const kOpenPromo = "pnlOpenPromoSections"; // edtOpenSection, edtPromoSection
} // namespace RuleCategoryPanels

// The dialog's side of a move, for the drivers GoNext, GoBack, PageChanged,
// EditorChanged and ControlChanged of TRuleWizardNav (optional: the dialog
// may as well follow the recipe above by hand).
class IRuleWizardView {
public:
    virtual ~IRuleWizardView() = default;
    // The form's values now.
    virtual TRuleChoices Snapshot() const = 0;
    // Runs the check of `page` (colouring its fields); on failure shows
    // warning failTextId and returns false.
    virtual bool RunPageCheck(int page, int failTextId) = 0;
    // Runs an action of a move (or LeaveEditor for rgWhatToDo); false when
    // it failed (the page stays).
    virtual bool RunAction(TRuleNavAction action) = 0;
    // Shows the page; the page control's change handler is expected to call
    // TRuleWizardNav::PageChanged.
    virtual void ShowPage(int page) = 0;
    virtual void ApplyButtons(const TRuleButtonState &buttons) = 0;
    virtual void ApplyEffects(const TRuleEffects &effects) = 0;
};

class TRuleWizardNav {
public:
    static constexpr int kPageCount = 25;

    // TriggerPage results besides a page number.
    static constexpr int kTriggerNone = -1;
    static constexpr int kTriggerLeaveEditor = -2;

    // Next and Back from `page`.
    static TRuleNavStep Next(int page, const TRuleChoices &choices);
    static TRuleNavStep Back(int page, const TRuleChoices &choices);

    // The Save/Next state the page-change handler gives `page`.
    static TRuleButtonState PageButtons(int page, const TRuleChoices &choices);
    // The enable rules the page-change handler applies on arrival at
    // `page` (page 6's, on every arrival).
    static std::vector<int> PageChangeEnablePages(int page);
    // The Save/Next update of the current page after a user change.
    static TRuleButtonState ModifiedButtons(int page, const TRuleChoices &choices);

    // The enable rules of one page (empty for pages without rules).
    // Page 18 gives the layout of the rule type (applied by Next from
    // page 14 only).
    static TRuleEffects EnableRules(int page, const TRuleChoices &choices);
    // The enable rules of several pages in order; each page sees the
    // values the pages before it forced.
    static TRuleEffects EnableRules(const std::vector<int> &pages, const TRuleChoices &choices);

    // The page whose enable rules a changed control triggers;
    // kTriggerLeaveEditor for rgWhatToDo; kTriggerNone for the others.
    static int TriggerPage(const QString &control);
    // The effects of the controls with change handlers of their own:
    // cbUntilWhichSubfinal (mix level of page 7 and the level labels),
    // cbUntilWhichFinal (final points scheme and mix finals of page 8; in
    // stock-car ranking mode the mix points forced to none and off),
    // sedtTopTo (lPlusFrom shows the count + 1). Empty for other controls.
    static TRuleEffects ChangeHandlerEffects(const QString &control, const TRuleChoices &choices);

    // The choices after the value and text effects (for a fresh snapshot
    // without reading the widgets again).
    static TRuleChoices Applied(const TRuleChoices &choices, const TRuleEffects &effects);

    // Drivers that run the recipes above on a view. GoNext and GoBack
    // return the page shown afterwards.
    static int GoNext(int page, IRuleWizardView &view);
    static int GoBack(int page, IRuleWizardView &view);
    // The page-change handler's part: Save/Next state and page 6's rules.
    static void PageChanged(int page, IRuleWizardView &view);
    // The modified callback's part (after the dialog marked the rule
    // modified): Save/Next update of `page`, then the triggered rules or
    // LeaveEditor (through RunAction).
    static void EditorChanged(int page, const QString &control, IRuleWizardView &view);
    // The change handlers of their own (cbUntilWhichSubfinal,
    // cbUntilWhichFinal, sedtTopTo); they run also while nothing is tracked.
    static void ControlChanged(const QString &control, IRuleWizardView &view);

private:
    static int Run(const TRuleNavStep &step, IRuleWizardView &view);
};
