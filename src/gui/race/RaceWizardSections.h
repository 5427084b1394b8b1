#pragma once
// Pages 1 and 5 of the new-event wizard: the sections of the new event and,
// per section, its track, participant limit and entry fees.
//
// Page 1: left the event tree "tvCategoryTree" (the event's name, one node
// per section "[n] - name"), right the filter box "edtSection" above the
// grid "cxSectionTable" of the sections that may still be added (not in the
// event, rule configuration valid). Enter or a double click on a grid row,
// or a grid row dropped onto the tree adds its section; a tree node dropped
// onto the grid removes it; a tree node dropped onto another node moves it
// to that place (sort indexes 10, 20, 30 ...). Only sections of their own
// (not members of a combining section, not derived) are dragged.
//
// Adding takes a track of the event's organiser: the only one, or the one
// chosen in the track chooser; an organiser without track (or no organiser)
// refuses the add with a system message. A section whose rule combines
// others brings its member sections along, each naming it as parent.
//
// Page 5: the grid "cxCategoryTable" with one row per section of the event
// (track, participant limit, entry fee), the participant-limit spin and the
// fee spins of the focused row's section. A double click on a row chooses
// another track of the organiser.
//
// Nothing is stored here: the sections live in the race manager's section
// manager with their section data in memory, and the wizard's Save stores
// them.
//
// Main thread only.

#include "gui/race/RaceWizardPages.h"
#include "gui/race/Sections.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTableView;
class QTreeWidgetItem;
class TButtonEdit;
class TCore_MasterData;
class TListPage;
class TQOR_Host;
class TQOR_Section;

class TRaceWizardSectionsPage {
public:
    // The section grid's columns, by logical index.
    enum TSectionColumn { ColNumber, ColName, ColType, ColCode, ColEfra };
    // The category grid's columns, by logical index.
    enum TCategoryColumn { ColTrackKey, ColPrimaryKey, ColCategory, ColTrack, ColLimit, ColEntryFee };

    // Builds the controls of page 1 into sectionsPage and those of page 5
    // into limitsPage (each has an empty layout).
    TRaceWizardSectionsPage(TRaceWizardShared &shared, QWidget *sectionsPage, QWidget *limitsPage);
    ~TRaceWizardSectionsPage();
    TRaceWizardSectionsPage(const TRaceWizardSectionsPage &) = delete;
    TRaceWizardSectionsPage &operator=(const TRaceWizardSectionsPage &) = delete;

    // ---- Page 1
    // The working list built anew and shown, the grid selection cleared: at
    // start, after every add and remove, on the filter box, on (14, 3).
    void FillSectionGrid();
    // Entering page 1: the tree rebuilt with the event name as root.
    void EnterSectionsPage();
    // The sections of the master data, in its order, that are not in the
    // event, whose rule configuration is valid and that match the filter.
    std::vector<TQOR_Section *> FilterSections() const;
    // Adds the section (with the members of a combining rule); false when
    // nothing was added.
    bool AddSection(TQOR_Section *section);
    // Takes the chosen section (with its members) out of the event; needs a
    // chosen tree node. False when nothing was removed.
    bool RemoveSection();
    // Moves the section to the index and numbers the sort indexes 10, 20,
    // 30 ... in the new order; false when nothing moved.
    bool MoveSection(TQOR_Section *section, int index);

    // What the controls of page 1 run (public for the tests).
    void GridRowFocused(int row);
    void TreeClick(QTreeWidgetItem *node);
    void DropOnTree(const TSectionDrag &drag, QTreeWidgetItem *node);
    void DropOnGrid(const TSectionDrag &drag);
    // Enter or a double click on a grid row: its section is added.
    void AddFocusedSection();

    // ---- Page 5
    // Entering page 5: one row per section of the event.
    void FillCategoryGrid();
    // The row of the section shows its values anew.
    void RefreshCategoryRow(const TQOR_Section *section);
    // A double click on a row: another track of the organiser.
    void ChooseCategoryTrack();
    // The highlighted row of the category grid changed (-1: none, and the
    // limit and fee controls are off).
    void OnCategoryRowChanged(int row);
    // The participant-limit spin shows the section's limit.
    void ShowParticipantLimit(const TQOR_Section *section);

    // The form closes: the grids' layouts are kept.
    void SaveLayouts();

    // ---- State (for the wizard and the tests)
    TQOR_Section *ChosenSection() const { return m_chosen; }
    QTreeWidgetItem *ChosenNode() const { return m_chosenNode; }
    // The sections the section grid shows, in its order.
    std::vector<TQOR_Section *> ShownSections() const;
    // The sections shown in the category grid, in its order.
    std::vector<TQOR_Section *> CategorySections() const;
    // The tree's node of an event section; none when it has none.
    QTreeWidgetItem *NodeOfSection(const TQOR_Section *section) const;
    static TQOR_Section *SectionOfNode(const QTreeWidgetItem *node);
    // Whether the section's track was changed on page 5.
    bool TrackChanged(const TQOR_Section *section) const { return m_trackChanged.count(section) > 0; }
    // The texts of a category grid row by column; empty past the end.
    QStringList CategoryRowTexts(int row) const;
    // The section grid's and the category grid's list pages.
    TListPage *SectionList() const { return m_sectionList; }
    TListPage *CategoryList() const { return m_categoryList; }

    // The texts of the category grid's cells: the organiser's track the
    // section data name ("-" without organiser or without such a track),
    // and the entry fees in the currency.
    static QString TrackText(const TQOR_Section &section, const TQOR_Host *host);
    static QString EntryFeeText(const TQOR_Section &section, const QString &currency);
    // The new event's organiser in the master data; none without one.
    TQOR_Host *EventHost() const;

private:
    void BuildSectionsPage(QWidget *page);
    void BuildLimitsPage(QWidget *page);
    void FillTree();
    void UpdateFeeControls();
    // The section of the category grid's one highlighted row; none.
    TQOR_Section *HighlightedCategory() const;
    // The highlighted section's data take the control's value (only while
    // the user edits it).
    void LimitEdited();
    void FeeEdited();
    QString Text(int textId) const;
    QWidget *Owner() const;
    // The context's master data, else the environment's.
    TCore_MasterData *MasterData() const;

    TRaceWizardShared &m_shared;
    QPointer<QWidget> m_sectionsPage;
    QPointer<QWidget> m_limitsPage;

    // Page 1.
    QPointer<TSectionTree> m_tree;
    QPointer<TListPage> m_sectionList;
    TSectionGridModel *m_sectionGrid = nullptr; // owned by its page
    // Page 5.
    QPointer<TListPage> m_categoryList;
    TListModel<TQOR_Section> *m_categoryGrid = nullptr; // owned by its page
    QPointer<QGroupBox> m_limitGroup;
    QPointer<QSpinBox> m_limit;
    QPointer<QLabel> m_limitMemo;
    QPointer<QGroupBox> m_feeGroup;
    QPointer<QSpinBox> m_fee;
    QPointer<QLabel> m_feeLabel;
    QPointer<QCheckBox> m_ageGroupFee;
    QPointer<QSpinBox> m_youth;
    QPointer<QLabel> m_youthLabel;
    QPointer<QSpinBox> m_junior;
    QPointer<QLabel> m_juniorLabel;
    QPointer<QSpinBox> m_senior;
    QPointer<QLabel> m_seniorLabel;

    TQOR_Section *m_chosen = nullptr;
    QTreeWidgetItem *m_chosenNode = nullptr;
    std::vector<TQOR_Section *> m_filtered;
    QString m_currency;
    // Off while the controls of page 5 are filled: their change handlers
    // then write nothing.
    bool m_tracking = true;
    std::set<const TQOR_Section *> m_trackChanged;
};
