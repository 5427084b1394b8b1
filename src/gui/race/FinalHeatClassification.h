#pragma once
// The final heat classification: the operator builds the finals of one
// section of the open event, deletes them again, adds and removes single
// final groups, numbers the drivers and edits the final groups by hand in
// the group tree.
//
// Which drivers reach the finals: the section's own qualifying ranking; for
// a member of a combined section whose parent ranks its qualifying together
// (rule type index 3, qualifying mode 1) the parent's ranking; for a
// derived Top or Plus section a range of the parent's ranking (Top: the
// first tp_top_pilot_count, Plus: the places after them up to
// tp_plus_pilot_count, or to the end for 0). With "include all pilots"
// ticked the drivers who did not qualify may take part too. Each candidate
// of the participant grid shows a red (not qualified) or green (qualified)
// flag.
//
// Whole or nothing: building, deleting, adding and removing a group store
// all their rows in one transaction. When a step fails nothing is stored,
// the groups in memory stay as they were stored and the reason is shown.
// When the qualifying ranking cannot be built the finals are not built.
// The race configuration's "include all pilots" switch of the qualifying
// ranking is off while the ranking is built here and is put back afterwards
// in any case.
//
// Event bus: sender 15; (15, 10, section key) after the finals or a final
// group changed, (15, 2, 0) after numbering. Listens to the section
// administration (14, 3) and to the participants of the current section
// changing (any sender, kind 4).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QWidget;
class TButtonEdit;
class TCandidateGrid;
class TConflictGrid;
class TFlow_GroupTree;
class TGUI_GroupTreeView;
class TListPage;
class TQOR_ErrorMsg;
class TQOR_ErrorMsgList;
class TQOR_Group;
class TQOR_Section;
class TQOR_UserAdds;
class TQOR_UserAddsList;

// One row of the participant grid: a registration that may still be put
// into a final, with its mark (1 qualified for the finals, 0 not).
struct TFinalCandidate {
    TQOR_UserAdds *Registration = nullptr;
    uint8_t Qualified = 0;
    // The row's place in the candidate list, from 0.
    int Index = 0;
};

class TGUI_FinalHeatClassificationDlg : public TGUI_BaseFormDlg {
public:
    // treeWidth: the width of the tree panel.
    TGUI_FinalHeatClassificationDlg(const TDialogEnvironment &env, int treeWidth);

    QComboBox *cbSectionSelection;
    QSplitter *spSplitter;
    QWidget *pnlTree;
    TGUI_GroupTreeView *tvGroupTree;
    QTabWidget *pcPages;
    QWidget *tsGroupData;
    QWidget *tsParticipants;
    QWidget *tsErrors;
    QWidget *tsFunctions;

    // Group data.
    QPushButton *btnAddGroup;
    QPushButton *btnRemoveGroup;
    QPushButton *btnBuildClassification;
    QPushButton *btnDeleteClassification;
    QCheckBox *cbIncAllPilots;
    QLabel *lParticipants;
    QLabel *lErrorMessages;
    QLabel *iError;

    // Additional functions.
    QPushButton *btnCreatePilotNumber;
    QPushButton *btnResetPilotNumber;
    QCheckBox *cbConsecutivelyNr;
    QLabel *lOffset;
    QSpinBox *sedtOffset;
    QPushButton *btnCreateCrossPilotNr;
    QPushButton *btnResetCrossPilotNr;
    QCheckBox *cbEfraCrossPilotNr;

    // The participant list: the filter box over the candidate grid.
    TListPage *lpParticipants;
    TButtonEdit *edtTools;
    QTableView *cxParticipantTable;
    // The conflicts.
    TListPage *lpMessages;
    QTableView *cxMessageTable;
    QPushButton *btnClose;
};

class TFlow_FinalHeatClassification : public TFlow_EventHandle {
public:
    static constexpr int32_t kSenderId = 15;
    // The leading columns of the participant grid, by logical index.
    enum TParticipantColumn { ColNumber, ColQFlag, ColFlag, ColQualified };

    TFlow_FinalHeatClassification(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_FinalHeatClassification() override;

    void Show() override;
    void BringToFront() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // ---- Section
    // Fills the section box (sections running finals, derived ones too) and
    // takes the first.
    void SelectFirstSection();
    // The section of the box item at the index becomes the current one.
    void SectionChange(int index);
    TQOR_Section *CurrentSection() const { return m_section; }

    // ---- Qualified drivers and candidates
    // Builds the qualifying ranking the section's finals take their drivers
    // from and fills the section's qualified list (when building with the
    // box ticked, every participant not qualified is appended). False, with
    // the reason in `error` when asked, when the ranking could not be
    // built: nothing may then be built from the list.
    bool PrepareQualifiedList(TQOR_Section *section, bool building, QString *error = nullptr);
    // The drivers of the current section that may still be put into a
    // final, each with its mark; the grid and the count label follow.
    void BuildCandidateList();
    const std::deque<TFinalCandidate> &Candidates() const { return m_candidates; }
    // True when a candidate is marked qualified.
    bool AnyQualifiedCandidate() const;
    // The finals may be deleted: the build button is off and no final heat
    // has run.
    bool CanDeleteFinals() const;

    // ---- Buttons
    void BuildFinalsClick();
    void DeleteFinalsClick();
    // Adds the next final group of the final scheme's chain; false when
    // none was added.
    bool AddGroup();
    // Removes the selected final group when it has no members (after the
    // confirmation).
    void RemoveGroup();
    void IncludeAllPilotsChange();
    void ConsecutiveNumbersChange();
    void CreatePilotNumbers();
    void ResetPilotNumbers();
    void CreateCrossPilotNumbers();
    void ResetCrossPilotNumbers();
    void Close();

    // ---- Tree and grids
    // The selected final group of the tree (the selected group node, else
    // the group of the last selection); none.
    TQOR_Group *SelectedGroup() const;
    void FillConflictGrid();
    const TQOR_ErrorMsgList *Conflicts() const { return m_conflicts.get(); }
    // The filter box's text after a change.
    void FilterChanged(const QString &text);
    const QString &FilterText() const { return m_filterText; }

    TGUI_FinalHeatClassificationDlg *Form() const { return m_form.get(); }
    TFlow_GroupTree *GroupTree() const { return m_tree.get(); }
    TCandidateGrid *CandidateGrid() const { return m_grid.get(); }
    TConflictGrid *ConflictGrid() const { return m_conflictGrid.get(); }
    // The candidate entry of the registration; none when it is no candidate.
    const TFinalCandidate *CandidateOf(const TQOR_UserAdds *registration) const;
    // The mark of the registration among the candidates (0 for none).
    int MarkOf(const TQOR_UserAdds *registration) const;

private:
    void CreateForm();
    void WireEvents();
    // The tree, the numbering buttons, build and delete buttons, the
    // candidates and the conflicts of the current section.
    void RefreshSection();
    void FillTree();
    void CreateTreeAndGrids();
    void UpdateNumberingButtons();
    void UpdateBuildButtons();
    // The rows of the final groups as stored, after a step that failed.
    void ShowFailure(const QString &reason);
    // After a numbering step: the tree, the numbering notice on the bus and
    // the failure notice when the numbers could not be stored.
    void FinishNumbering(bool done);
    void Publish(uint8_t kind, int32_t object);
    void RebuildOverview();
    bool Confirm(int textId, const QString &extra = QString());
    QString Text(int textId, const QString &english) const;
    const ITextSource &Texts() const;

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_FinalHeatClassificationDlg> m_form;
    std::unique_ptr<TCandidateGrid> m_grid;
    std::unique_ptr<TConflictGrid> m_conflictGrid;
    // The group tree with its drag state.
    std::unique_ptr<TFlow_GroupTree> m_tree;
    TQOR_Section *m_section = nullptr;
    std::deque<TFinalCandidate> m_candidates;
    // Why the ranking the candidates come from could not be built; empty
    // when it was.
    QString m_candidateFailure;
    QHash<const TQOR_UserAdds *, int> m_candidateIndex;
    std::unique_ptr<TQOR_ErrorMsgList> m_conflicts;
    QString m_filterText;
    bool m_handlersEnabled = false;
};
