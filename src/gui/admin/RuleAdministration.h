#pragma once
// The administration of the rules and their five schemes (practice,
// training, qualifying, finals, championship points): a wizard of 25 pages
// in one page control with hidden tabs, whose page index is the dialog's
// state, and a bottom bar with Back, Next, Save, Copy, Delete, Cancel and
// Close.
//
//   page 0    what to do: edit a rule, new rule, copy a rule, delete a rule
//   page 13   the rule list (filter box, grid, the selected rule below)
//   page 14   name, description, validity and type of the rule
//   page 15   copy: the source rule and the name of the copy
//   page 16   delete: the rule to delete
//   others    the settings of the phases, the categories and the
//             championship points, built from the wizard's field tables
//             (gui/admin/RuleWizardModel.h) and bound to its model
//
// Next and Back move by the wizard's navigation (gui/admin/RuleWizardNav.h)
// from a snapshot of the controls, run the page check a move needs
// (failing fields yellow, warning 16502) and apply the enable rules of the
// page reached. Save, Copy and Delete store through the model, each in one
// transaction: the master data change only after the commit, and a failed
// store changes nothing on disk or in memory.
//
// The list counts the sections of every rule in one grouped query. A rule
// that a section uses is never deleted (also when its sections cannot be
// counted); rules in use by the loaded event are green.
//
// Main thread only.

#include "gui/admin/RuleWizardPages.h"

#include "core/Flow.h"
#include "gui/admin/BusMessages.h"
#include "gui/admin/RuleWizardModel.h"
#include "gui/admin/RuleWizardNav.h"

#include <QColor>
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class TQOR_Rule;

class TGUI_RuleAdministrationDlg : public TGUI_BaseFormDlg {
public:
    static constexpr int PageCount = 25;

    explicit TGUI_RuleAdministrationDlg(const TDialogEnvironment &env);
    ~TGUI_RuleAdministrationDlg() override;

    // The page of that index (cxTabSheet<index + 1>).
    QWidget *Page(int index) const { return index >= 0 && index < PageCount ? m_pages[size_t(index)] : nullptr; }
    // What the page shows, in a scroll area on the page.
    QWidget *PageContent(int index) const {
        return index >= 0 && index < PageCount ? m_contents[size_t(index)] : nullptr;
    }
    // The header group of the page (its controls go in there) and the
    // second one of the pages that have two; none for a page without.
    QGroupBox *PageHeader(int index) const;
    QGroupBox *SecondPageHeader(int index) const;
    QTableView *Grid() const { return lpRules->Grid(); }
    // Every control of the pages by name.
    TRuleWizardControls &Controls() { return m_controls; }
    const TRuleWizardControls &Controls() const { return m_controls; }

    QWidget *pnlWizzard;
    QTabWidget *cxPageControl;
    QWidget *pnlToolBar;
    QPushButton *btnBack;    // 113
    QPushButton *btnNext;    // 112, the default button
    QPushButton *btnSave;    // 115
    QPushButton *btnCopy;    // 707
    QPushButton *btnDelete;  // 708
    QPushButton *btnCancel;  // 102
    QPushButton *btnClose;   // 107

    // Page 0.
    TRadioGroup *rgWhatToDo;

    // Page 13: the header (text set when the page shows), the filter box and
    // the grid, and below them the selected rule, read-only.
    QLabel *pnlHeader14;
    TListPage *lpRules;
    TButtonEdit *edtTools;
    QWidget *pnlHeader16;
    QLabel *lblRuleNameLoad;
    QLineEdit *edtRuleNameLoad;
    QLabel *lblRuleDescriptionLoad;
    QPlainTextEdit *memDescriptionLoad;
    QDateEdit *dedtRuleValidFromLoad;
    QDateEdit *dedtRuleValidToLoad;

    // Page 14: the rule itself.
    QLabel *lRuleName;
    QLineEdit *edtEditRuleName;
    QLabel *lRuleDescription;
    QPlainTextEdit *memEditDescription;
    QDateEdit *dedtEditRuleValidFrom;
    QDateEdit *dedtEditRuleValidTo;
    QRadioButton *rbStandardRule;     // 1
    QRadioButton *rbTopPlusRule;      // 2
    QRadioButton *rbCombinationRule;  // 3
    QRadioButton *rbOpenPromo;        // 4
    QRadioButton *rbPerformanceRule;  // 5, always disabled

    // Page 15: the source rule (read-only) and the copy.
    QLineEdit *edtCopyRuleName;
    QPlainTextEdit *memCopyDescription;
    QDateEdit *dedtCopyRuleValidFrom;
    QDateEdit *dedtCopyRuleValidTo;
    QLineEdit *edtNewSchemeName;
    QPlainTextEdit *mNewDescription;
    QDateEdit *dedtNewRuleValidFrom;
    QDateEdit *dedtNewRuleValidTo;

    // Page 16: the rule to delete, read-only.
    QLineEdit *edtRemoveRuleName;
    QPlainTextEdit *memRemoveDescription;
    QDateEdit *dedtRemoveRuleValidFrom;
    QDateEdit *dedtRemoveRuleValidTo;

private:
    void BuildFrame();
    void BuildModePage();
    void BuildListPage();
    void BuildRulePage();
    void BuildCopyPage();
    void BuildDeletePage();

    std::vector<QWidget *> m_pages;
    std::vector<QWidget *> m_contents;
    std::vector<QGroupBox *> m_headers;
    std::vector<QGroupBox *> m_secondHeaders;
    TRuleWizardControls m_controls;
};

class TFlow_RuleAdministration : public TFlow_Template, public TMasterDataBusMessages {
public:
    // The modes of rgWhatToDo.
    enum TMode { modeEdit = 0, modeNew = 1, modeCopy = 2, modeDelete = 3 };
    // The pages the dialog itself looks after.
    static constexpr int ModePage = 0;
    static constexpr int ListPage = 13;
    static constexpr int RulePage = 14;
    static constexpr int CopyPage = 15;
    static constexpr int DeletePage = 16;
    static constexpr int MoveUpPage = 17;
    static constexpr int CategoriesPage = 18;

    // The grid's columns, by logical index.
    enum TColumn {
        colLocked,  // hidden: 1 for a rule in use by the loaded event
        colFlag,    // hidden, empty
        colNumber,
        colName,
        colType,
        colLinkUp,  // the number of sections that use the rule
        colValid,
        colValidFrom,
        colValidTo,
    };
    // The section count of a rule whose sections could not be counted.
    static constexpr uint32_t UnknownSectionCount = 99999;
    // Rows of rules in use.
    static const QColor InUseColor;

    explicit TFlow_RuleAdministration(const TDialogEnvironment &env);
    ~TFlow_RuleAdministration() override;

    // Resets and shows the form.
    void Show() override;
    // Only brings the form forward: page, rule and edits stay.
    void BringToFront() override;
    // The reset: caption, page 0, no current rule, modified and structure
    // changed off, tracking on, the list filled. The mode stays.
    void ResetState() override;
    void HookEditControls() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // The reset, edit mode, and the rule of that key opened on page 14; a
    // key that no rule has leaves the dialog on page 0.
    void ShowRule(uint32_t ruleKey);

    // The buttons.
    void GoNext();
    void GoBack();
    void SaveClick();
    void CopyClick();
    void DeleteClick();
    void CancelEdit();
    // Runs on Back from page 14 in edit mode and whenever the mode changes:
    // asks before unsaved changes are dropped. False when the editor stays
    // (the changes could not be stored).
    bool LeaveEditor();

    TGUI_RuleAdministrationDlg *Form() const { return m_form.get(); }
    TListModel<TQOR_Rule> *Model() const { return m_rules; }
    // The page shown.
    int State() const { return m_state; }
    TMode Mode() const;
    // Set by the user's changes; only decides whether Cancel asks.
    bool IsModified() const { return m_modified; }
    // Set by the last save when a setting that shapes already-run races
    // changed; cleared on the rule list.
    bool StructureChanged() const { return m_structureChanged; }
    // The rule selected in the list, being edited, copied or deleted.
    TQOR_Rule *CurrentRule() const;
    // The values the form holds, as the last Next, Save or check read them.
    const TRuleWizardModel *WizardModel() const { return m_model.get(); }
    // The number of sections that use the rule, as the list counted them;
    // UnknownSectionCount when they could not be counted.
    uint32_t ListedSectionCount(const TQOR_Rule &rule) const;
    // The values of the form's controls for the navigation.
    TRuleChoices Choices() const;

private:
    enum class TSaveResult { Saved, Refused, Failed };

    // ---- The list
    void FillRuleGrid();
    void CountSections();
    void RuleFocused(int row);
    void RuleDoubleClick(int row);
    // The highlighted rows make the current rule (the one highlighted; of
    // several, the current row's when it is one of them, else the first;
    // without one it stays) and set Next: in edit and copy mode on with exactly one
    // row highlighted, in delete mode with one or more unless the one is
    // used by a section. The current row alone chooses nothing.
    void UpdateListNext();
    void ShowSelectedRule(const TQOR_Rule *rule);
    // Shows no rule on the list page: none is highlighted.
    void ShowNoRule();
    void ClearListSelection();
    // The highlighted rows, in the order they were highlighted.
    QList<int> SelectedRows() const;

    // ---- Pages, moves and buttons
    void SetPage(int page);
    void PageChanged(int page);
    void Move(const TRuleNavStep &step);
    bool RunAction(TRuleNavAction action);
    void StartMode();
    void SetMode(TMode mode);
    // The labels of the list page's rule fields: those of a new rule in new
    // mode, of a listed rule in every other.
    void LabelListFields();
    void SetReadOnlyFieldsEnabled(bool enabled);
    void FillSourcePage(bool copy, const TQOR_Rule &rule);
    bool EditSelectedRule();
    bool LoadRuleIntoForm(TQOR_Rule &rule);
    // The form at the values of a new rule.
    void ResetForm();
    // The model into the controls, with what the binder does not show.
    void LoadForm();
    void ApplyButtons(const TRuleButtonState &state);
    void ApplyEffects(const TRuleEffects &effects);
    void RewriteLevelLabels();
    void LoadCategorySettings();
    void ReloadFastest();
    // The page's check on the controls' values; failing fields yellow,
    // passing ones white (the names: pale red or pale yellow).
    bool RunPageCheck(int page);
    void ResetCheckColours();
    // The rule being edited: the current rule in edit mode.
    TQOR_Rule *EditedRule() const;

    // ---- Storing
    TSaveResult SaveRule();
    void AfterSaved();
    void EditorChanged(QObject *sender);

    // ---- Choosers
    void RunChooser(const TRuleField &field);
    void ClearChooser(const TRuleField &field);
    void ShowChoice(const TRuleField &chosen, bool countsAsChange);

    // ---- Messages
    void SetCaption(const QString &ruleName = {});
    void Warn(int textId);
    // The warning of a failed page check; the move-up page names the
    // conditions that fail.
    void WarnCheckFailed(int page, int textId);
    int Ask(int textId, int buttons, int kind);
    void ShowStoreError(int textId, const QString &detail);

    TOwnedForm<TGUI_RuleAdministrationDlg> m_form;
    std::unique_ptr<TRuleWizardModel> m_model;
    TFieldBinder<TRuleWizardModel> m_fields{this};
    TListModel<TQOR_Rule> *m_rules = nullptr;
    QHash<uint32_t, uint32_t> m_sectionCounts;
    bool m_countsKnown = false;

    int m_state = 0;
    bool m_modified = false;
    bool m_structureChanged = false;
    bool m_settingPage = false;
    // Set while the dialog itself clears the rule list's highlight (on its
    // way to the editor, or back to a list that starts with none): the
    // rule chosen stays.
    bool m_clearingList = false;
    QString m_lastStoreError;
    // The current rule by key: a chooser's or a question's wait may see the
    // master data loaded anew.
    uint32_t m_currentKey = 0;
    // The rules that Delete takes: those highlighted when Next left the
    // list for the delete page.
    std::vector<uint32_t> m_deleteKeys;
    // The connections from the form to the controller; cut before the form
    // goes.
    std::unique_ptr<QObject> m_wiring;
    // Cleared when the controller goes: a modal wait finds out whether it is
    // still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
