#pragma once
// The qualifying heat classification: the operator divides the drivers of
// one section into qualifying groups.
//
// The operator picks the section (cbSectionSelection), chooses how the
// groups are seeded (seven radio buttons: practice or training groups,
// training result, strength class, by lot, championship points of last or
// this year) and the seeding options, sets the group size (drivers per
// group against group count, coupled) and creates the groups with their
// qualifying heats. In the same dialog groups are added and removed, the
// groups are reseeded by the qualifying ranking once a heat was run, pilot
// and group numbers are given and taken back, the groups are edited by hand
// in the group tree (gui/race/GroupTree.h), and the conflicts inside the
// groups are listed.
//
// The seeding itself is the section's qualifying group manager's
// (TRace_GroupManager); the dialog collects the choices, guards them and
// keeps the views current.
//
// Whole or nothing: creating, reseeding, clearing, adding and removing a
// group each run in one database transaction (the group manager's own
// steps nest in it as savepoints). When one fails, nothing of it is stored,
// the section's qualifying groups are read again from the stored rows, and
// the operator is told why.
//
// Derived sections (Top and Plus sections made from a parent section) take
// their candidates from the parent's training ranking; the size check and
// the group-size coupling count those candidates.
//
// Bus: sender 6. Publishes (6, 10, section key) after creating, clearing,
// adding or removing groups; (6, 2, 0) after each numbering; the tree
// publishes (6, 2, group key) after a rename. Listens to (14, 3) (sections
// changed: the first section is taken anew) and (*, 4, section key)
// (participants of the section changed).
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/ClassificationGrids.h"
#include "gui/race/RaceDialogContext.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QWidget;
class TFlow_GroupTree;
class TGUI_GroupTreeView;
class TQOR_ErrorMsgList;
class TQOR_Group;
class TQOR_Section;
class TQOR_UserAdds;
class TQualyNumbering;
class TRace_GroupManager;

class TGUI_QualyHeatClassificationDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_QualyHeatClassificationDlg(const TDialogEnvironment &env);

    QComboBox *cbSectionSelection;
    QSplitter *splitter;
    QWidget *pnlTree;                   // 2503
    TGUI_GroupTreeView *tvGroupTree;
    QTabWidget *pcPages;
    QWidget *tsGroupData;               // 2504
    QWidget *tsFunctions;               // 2534
    QWidget *tsParticipants;            // 2513
    QWidget *tsMessages;                // 2524

    // Group data.
    QPushButton *btnReseeding;
    QLabel *lDriverPerGroup;
    QSpinBox *sedtDriverPerGroup;       // 1..30
    QLabel *lGroupCount;
    QSpinBox *sedtGroupCount;           // 1..20
    QPushButton *btnCreateClassification;
    QPushButton *btnClearClassification;
    QPushButton *btnAddGroup;
    QPushButton *btnRemoveGroup;
    TSeedingControls seeding;           // the radio buttons and option boxes, cbIncAllPilots
    QLabel *lParticipants;              // the candidate count
    QLabel *lErrorMessages;             // the conflict count
    QLabel *iError;                     // shown while there are conflicts

    // Additional functions.
    TPilotNumberControls numbers;
    QPushButton *btnCreateGroupNumber;
    QPushButton *btnResetGroupNumber;

    // Participant list and error messages.
    TListPage *lpParticipants;          // edtTools over cxParticipantTable
    TListPage *lpMessages;              // cxMessageTable

    QPushButton *btnClose;
};

class TFlow_QualyHeatClassification : public TFlow_EventHandle {
public:
    TFlow_QualyHeatClassification(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_QualyHeatClassification() override;

    void Show() override;
    void BringToFront() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // ---- Sections ----
    void SelectFirstSection();
    // The combo's current item (a non-zero key) becomes the section.
    void SectionChange();
    // The section of the key becomes the current one, as a choice in the
    // combo does; false for a key the race manager does not hold.
    bool ChooseSection(uint32_t sectionKey);
    TQOR_Section *CurrentSection() const { return m_section; }

    // ---- Seeding options ----
    void LoadOptions();
    void ApplyModeDefaults();
    // Writes the radio choice / the option boxes into the race
    // configuration and saves it (only while handlers are enabled).
    void StoreOptions();

    // ---- Candidates and group size ----
    void BuildCandidateList();
    const std::vector<TQOR_UserAdds *> &Candidates() const { return m_candidates; }
    // N of the size coupling and the size check: the candidates of a
    // derived section, the participants otherwise.
    int SizeCount() const;
    void ResetGroupSize();
    void DriversPerGroupChange();
    void GroupCountChange();
    void FillConflictGrid();
    bool CanClearClassification() const;

    // ---- Operations ----
    void CreateClassification();
    void ClearClassification();
    void Reseed();
    void AddGroup();
    void RemoveGroup();

    // The year the championship seeding counts from (0: this year by the
    // clock); for tests.
    void SetCurrentYear(int year) { m_currentYear = year; }

    TGUI_QualyHeatClassificationDlg *Form() const { return m_form.get(); }
    TFlow_GroupTree *GroupTree() const { return m_tree.get(); }
    TCandidateGrid *CandidateGrid() const { return m_candidateGrid.get(); }
    TConflictGrid *ConflictGrid() const { return m_conflictGrid.get(); }

private:
    void WireEvents();
    void Refresh(bool applyModeDefaults);
    void SetPilotNumberButtons();
    void SetClassificationButtons();
    void AfterGroupsChanged();
    // The report navigator's trees of the event.
    void RebuildOverview();
    TRace_GroupManager *QualyManager() const;
    TQOR_Section *ParentOf(const TQOR_Section &section) const;
    bool IsDerived(const TQOR_Section &section) const;
    void WriteArrangement();
    // Runs the change in one transaction; on failure (false, or an
    // exception) everything it stored is rolled back, the qualifying groups
    // are read again from the stored rows, and the reason is shown.
    bool RunWhole(const std::function<bool(QString &why)> &change);
    // The section's qualifying groups as stored: link-ups, groups, pilot
    // rows, heats with their heat data and results.
    void ReloadQualyGroups();
    void ShowWarning(const QString &text);
    bool Confirm(const QString &text);
    void Broadcast(uint8_t kind, int32_t object);
    int CurrentYear() const;
    void FormClosing();

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_QualyHeatClassificationDlg> m_form;
    std::unique_ptr<TFlow_GroupTree> m_tree;
    std::unique_ptr<TCandidateGrid> m_candidateGrid;
    std::unique_ptr<TConflictGrid> m_conflictGrid;
    // A child of the form: it goes with the form.
    QPointer<TGroupSizeCoupling> m_coupling;
    // The numbering page's buttons; each numbering publishes (6, 2, 0).
    std::unique_ptr<TQualyNumbering> m_numbering;
    std::unique_ptr<TQOR_ErrorMsgList> m_conflicts;
    TQOR_Section *m_section = nullptr;
    std::vector<TQOR_UserAdds *> m_candidates;
    bool m_handlersEnabled = false;
    bool m_shown = false;
    bool m_closed = false;
    int m_currentYear = 0;
};
