#pragma once
// The participants page of the new-event wizard: which registered drivers
// take part in each section of the new event.
//
// On the left the section box and the section's participants as a tree; on
// the right the candidates, the registrations of the section's drivers that
// are not participants yet, in a filtered grid (the candidate grid of the
// participants dialog, TParticipantCandidateGrid, with the wizard's columns
// and layout file). The organiser moves drivers between the two with the
// buttons, a double click, Enter, or by dragging a candidate onto the tree
// or a participant onto the grid.
//
// Nothing of the new event is stored here: the participants live in their
// section's participant manager until the wizard saves the event. The one
// exception is a registration made for a person without one (the box of
// further drivers, [General] VirtualUser): it is stored the moment it is
// added, and (5, 4, section key) is announced once per single add and once
// per add-all run. Removing a participant takes him out of the participant
// manager, out of any practice, training or qualifying group of the section
// and out of a combining section he joined, all in memory, and makes him a
// candidate again.
//
// The page owns its candidate list; registrations made here that were never
// stored are taken from their persons and freed with it.
//
// Main thread only.

#include "gui/race/Participants.h"
#include "gui/race/RaceWizardPages.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

// The controls and entities named here are declared with the participants
// dialog's candidate grid and participant tree (Participants.h).

class TRaceWizardParticipantsPage : public QObject {
    Q_OBJECT
public:
    // The layout file of the candidate grid (below Config/GridRegistration/).
    static QString LayoutFileName() { return QStringLiteral("RaceWizardUser.ini"); }

    // Builds the page's controls into `page` (which keeps owning them).
    TRaceWizardParticipantsPage(TRaceWizardShared &shared, QWidget *page);
    // Frees the registrations made here that were never stored, taken from
    // their persons first. The page widget may be gone already.
    ~TRaceWizardParticipantsPage() override;

    // ---- What the wizard runs
    // Entering the page: the section box lists the event's sections (the
    // first chosen), which loads its tree and candidates.
    void FillParticipantsPage();
    // (12, 1, current section key) and the imports (8, 0) and (8, 4)
    // reload the candidates, unless the wizard sent them.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object);
    // The candidate grid's layout written.
    void SaveLayouts();

    // ---- What the controls run (public for the tests)
    // The section of the box's current item becomes the current one: its
    // tree, its candidates, page 5's participant limit.
    void OnParticipantSectionChanged();
    // Frees the candidate list and reads the section's candidates anew
    // (none for no section); the grid is filled.
    void LoadCandidates(TQOR_Section *section);
    // The candidates that pass the filter, no row chosen, Add and Remove off.
    void FillCandidateGrid();
    // The participant tree of the current section built anew.
    void FillParticipantTree();
    // 0 stored and not a participant of the current section, 1 a
    // participant of it, 2 not stored yet (CandidateState).
    int GetRegistrationState(const TQOR_UserAdds &registration) const;
    // The registration joins the current section. A registration without
    // key is stored first; `single` announces it, refreshes the tree and
    // takes the registration out of the candidates. False when nothing was
    // added (no section, none, a participant already, or storing the
    // registration failed: then the reason was shown).
    bool AddCandidate(TQOR_UserAdds *registration, bool single);
    // The participant leaves the current section (and its groups) and is a
    // candidate again; `single` updates the tree node by node. False when
    // he is no participant of it.
    bool RemoveFromSection(TQOR_UserAdds *registration, bool single);
    // Every candidate the grid shows, in the order shown, joins the section;
    // the registrations among them not stored yet are stored together (all
    // or none). The number added.
    int AddAllCandidates();
    // Every participant of the current section leaves it; the number removed.
    int RemoveAllParticipants();
    // The buttons: the highlighted registrations added, the chosen
    // participant removed.
    bool AddChosen();
    bool RemoveChosen();
    // A candidate row became current (none: nullptr), or the highlighted
    // rows changed: Add on while a highlighted candidate may join.
    void CandidateFocused(TQOR_UserAdds *candidate);
    // A node of the participant tree was clicked.
    void ParticipantNodeClicked(QTreeWidgetItem *node);
    // The box of further drivers: [General] VirtualUser written at once and
    // the candidates loaded again.
    void SetVirtualPilots(bool on);
    // Drops between the grid and the tree.
    bool CanDropOnTree(const TParticipantDrag &drag) const;
    bool DropOnTree(const TParticipantDrag &drag);
    bool CanDropOnGrid(const TParticipantDrag &drag) const;
    bool DropOnGrid(const TParticipantDrag &drag);
    TParticipantDrag TreeDrag() const;

    // ---- State
    TQOR_Section *CurrentSection() const { return m_section; }
    TQOR_UserAdds *ChosenRegistration() const { return m_chosen; }
    const std::vector<TQOR_UserAdds *> &Candidates() const { return m_candidates; }
    TParticipantCandidateGrid *CandidateGrid() const { return m_grid.data(); }
    // The participant tree's node of the registration; none.
    QTreeWidgetItem *ParticipantNode(const TQOR_UserAdds *registration) const;

    // ---- Controls (none once the page widget is gone)
    QPointer<QGroupBox> gbSection;             // 2202
    QPointer<QComboBox> cbSectionSelection1;
    QPointer<QGroupBox> gbParticipants;        // 2213
    QPointer<QTreeWidget> tvParticipantTree;
    QPointer<QPushButton> btnAddPilot;         // 2973
    QPointer<QPushButton> btnRemovePilot;      // 2974
    QPointer<QPushButton> btnAddPilots;        // 2975
    QPointer<QPushButton> btnRemovePilots;     // 2976
    QPointer<QGroupBox> gbCandidates;          // 2204
    QPointer<TListPage> lpUsers;               // filter box and grid
    QPointer<TButtonEdit> edtUser;             // the filter box
    QPointer<QTableView> cxUserTable;
    QPointer<QCheckBox> cbVirtualPilot;        // 2978
    QPointer<QPushButton> btnActivatePilot;    // 2979

private:
    void BuildControls(QWidget *page);
    void Wire();
    TCore_MasterData *MasterData() const;
    TCore_RaceConfig *RaceConfig() const;
    bool VirtualUser() const;
    TQOR_Section *SectionOfKey(uint32_t key) const;
    void Publish(uint32_t sectionKey);
    void ShowFailure(const QString &reason);
    void FreeCandidates();
    void ForgetCandidate(TQOR_UserAdds *registration);
    void SetButton(QPushButton *button, bool enabled);
    void ShowLimit();
    // Stores registrations made here together, all or none; false (their
    // keys 0 again) on failure.
    bool StoreRegistrations(const std::vector<TQOR_UserAdds *> &registrations, QString &failure);
    // Takes the participant out of the section, its groups and its combining
    // section, in memory.
    void TakeOut(TQOR_UserAdds *registration);
    void RenumberTree();

    TRaceWizardShared &m_shared;
    QPointer<QWidget> m_page;
    // The candidate grid; its list page owns it.
    QPointer<TParticipantCandidateGrid> m_grid;
    TQOR_Section *m_section = nullptr;
    TQOR_UserAdds *m_chosen = nullptr;
    QTreeWidgetItem *m_chosenNode = nullptr;
    // The candidate list, and those of them made here (no key when made).
    std::vector<TQOR_UserAdds *> m_candidates;
    std::vector<TQOR_UserAdds *> m_made;
    bool m_filling = false;
};
