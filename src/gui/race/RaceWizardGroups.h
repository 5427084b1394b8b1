#pragma once
// Page 3 of the new-event wizard: the qualifying groups of each section of
// the new event, with pilot and group numbers.
//
// The operator picks a section (cbSectionSelection2), chooses the seeding
// (strength class, championship points of last or this year, by lot) and
// its options, sets the group size (drivers per group against group count,
// 1 to 20 each) and creates the groups; then edits them by hand in the
// group tree (tvGroupTree: drag drivers between groups and from the list of
// unplaced drivers, rename and reorder groups, edit a driver's
// frequencies), adds and removes groups, numbers drivers and groups, and
// looks at the conflicts inside the groups.
//
// Nothing is stored here: the new event has no rows yet. The groups live in
// the section's qualifying group manager and are written by the wizard's
// Save (RaceWizardStore.h); every group operation runs with "not stored".
// The seeding choices and options are kept in the race configuration
// ([RaceWizard]) as soon as they change.
//
// Main thread only.

#include "gui/race/ClassificationGrids.h"
#include "gui/race/GroupTree.h"
#include "gui/race/RaceWizardPages.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TCore_MasterData;
class TCore_RaceConfig;
class TQOR_ErrorMsg;
class TQOR_ErrorMsgList;
class TQOR_Group;
class TQOR_Section;
class TQOR_UserAdds;
class TQualyNumbering;
class TRace_GroupManager;

// ---- In-memory group tree policy --------------------------------------------------

// Qualifying groups of the new event: every change is made in memory only
// (no database, Engine() is none). A full group takes nobody. A driver
// inserted by Enter or a double click goes, like a drop, to the group's
// first placeholder or its end.
class TWizardGroupTreePolicy : public TQualyGroupTreePolicyBase {
public:
    bool EditsGroups(const TQOR_Section *section) const override { return section != nullptr; }
    bool CanTakeNewDriver(TQOR_Group *target) const override;
    bool CanMoveDriver(TDragDropData &drag) const override;
    bool CanMoveGroup(const TDragDropData &drag) const override;
    bool CanTakeOut(TQOR_Group *source) const override;
    bool CanInsert(TQOR_Group *target, int &refusalTextId) const override;
    bool CanRemoveGroup(TQOR_Group *group) const override { return group != nullptr; }
    bool AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop, QString &why) override;
    bool MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver, bool copy,
                    QString &why) override;
    bool TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &why) override;
    // A new event has no heat data to take over.
    void TakeOverGroupHeats(TQOR_Group &, TQOR_UserAdds &) override {}
};

// ---- The page ---------------------------------------------------------------------

class TRaceWizardGroupsPage {
public:
    // Builds the page's controls into `page` (its layout).
    TRaceWizardGroupsPage(TRaceWizardShared &shared, QWidget *page);
    ~TRaceWizardGroupsPage();
    TRaceWizardGroupsPage(const TRaceWizardGroupsPage &) = delete;
    TRaceWizardGroupsPage &operator=(const TRaceWizardGroupsPage &) = delete;

    // The seeding choice and options from [RaceWizard] into the controls
    // (wizard start), storing nothing.
    void LoadOptions();
    // Entering the page: the sections taking part in qualifying listed, the
    // first one chosen.
    void FillGroupsPage();
    // The section chosen in cbSectionSelection2 becomes the current one.
    void OnGroupSectionChanged();
    // Any page change of the wizard: group count from drivers per group,
    // spins and Add group by the qualifying scheme's run flag.
    void PageChanged();
    // The wizard closes (the page's grids keep their layouts).
    void SaveLayouts();

    // ---- Operations ----
    // Drivers per group from the qualifying scheme, the group count for it,
    // the count of drivers to place shown.
    void ApplyGroupDefaults();
    void CreateClassification();
    void ClearClassification();
    void AddGroup();
    void RemoveGroup();
    // The section's participants without a qualifying place, and their
    // count in the information box.
    void FillUnplacedGrid();
    void ShowDriversToPlace();
    void FillConflictGrid();
    // The drivers of the conflict marked in the tree (none: all unmarked).
    void MarkConflict(const TQOR_ErrorMsg *conflict);

    // ---- For the wizard and for tests ----
    TQOR_Section *CurrentSection() const { return m_section; }
    // The current section's qualifying group manager; none without section.
    TRace_GroupManager *QualyManager() const;
    // Chooses the section of the key as the combo would; false when it is
    // not listed.
    bool ChooseSection(uint32_t sectionKey);
    TFlow_GroupTree *Tree() const { return m_tree.get(); }
    TConflictGrid *ConflictGrid() const { return m_conflictGrid.get(); }
    const std::vector<TQOR_UserAdds *> &Unplaced() const { return m_unplaced; }
    const TQOR_ErrorMsgList *Conflicts() const { return m_conflicts.get(); }
    // The year championship seeding counts from (0: this year by the clock).
    void SetCurrentYear(int year) { m_currentYear = year; }

    // Controls (named as their object names).
    QComboBox *cbSectionSelection2 = nullptr;
    TGUI_GroupTreeView *tvGroupTree = nullptr;
    QTabWidget *pcGroupPages = nullptr;
    TSeedingControls seeding;          // rbStrengthClass, rbPreviousYearTable, rbChampionshipPoints, rbRandomize
    QLabel *lParticipants = nullptr;
    QLabel *lErrorMessages = nullptr;
    QLabel *iError = nullptr;
    QPushButton *btnAddGroup = nullptr;
    QPushButton *btnRemoveGroup = nullptr;
    QSpinBox *sedtDriverPerGroup = nullptr;   // 1..20, default 10
    QSpinBox *sedtGroupCount = nullptr;       // 1..20, default 1
    QPushButton *btnCreateClassification = nullptr;
    QPushButton *btnClearClassification = nullptr;
    TPilotNumberControls numbers;      // btnCreatePilotNumber ... cbEfraCrossPilotNr
    QPushButton *btnCreateGroupNumber = nullptr;
    QPushButton *btnResetGroupNumber = nullptr;
    TListPage *lpParticipants = nullptr;      // edtParticipant over cxParticipantTable
    TListPage *lpMessages = nullptr;          // cxMessageTable

private:
    void BuildControls(QWidget *page);
    void WireEvents();
    // The tree, the numbering buttons, the grids and defaults for the
    // current section (entering it or after a change of its groups).
    void Refresh();
    void SetNumberingButtons();
    // Create/Clear, the spins and Add group by the scheme's run flag.
    void SetClassificationButtons();
    bool SchemeRunsGroups() const;
    void StoreOptions();
    int ParticipantCount() const;
    int CurrentYear() const;
    void ShowWarning(const QString &text);
    bool Confirm(const QString &text);
    const ITextSource &Texts() const;
    // The context's, else the environment's / the race manager's.
    TCore_MasterData *MasterData() const;
    TCore_RaceConfig *RaceConfig() const;

    TRaceWizardShared &m_shared;
    QPointer<QWidget> m_page;
    TQOR_Section *m_section = nullptr;
    std::unique_ptr<TFlow_GroupTree> m_tree;
    std::unique_ptr<TCandidateGrid> m_candidateGrid;
    std::unique_ptr<TConflictGrid> m_conflictGrid;
    QPointer<TGroupSizeCoupling> m_coupling;
    // The numbering page's buttons (numbers, btnCreateGroupNumber,
    // btnResetGroupNumber), in memory.
    std::unique_ptr<TQualyNumbering> m_numbering;
    std::vector<TQOR_UserAdds *> m_unplaced;
    std::unique_ptr<TQOR_ErrorMsgList> m_conflicts;
    bool m_loading = false;
    int m_currentYear = 0;
};
