#pragma once
// The participants of the sections of the loaded event: which registered
// drivers take part in each section (car class), and their pilot numbers.
//
// On the left the section box and the section's participants as a tree; on
// the right the candidates, the registrations of the section's drivers that
// are not participants yet, in a filtered grid. The director moves drivers
// between the two with the buttons, a double click, Enter, or by dragging a
// candidate onto the tree or a participant onto the grid. The second page
// numbers the participants (pilot numbers) of the section or of all sections.
//
// Adding a driver stores, in one transaction, the registration itself when
// it was made here for a person without one (the tools menu's "further
// drivers" switch, [General] VirtualUser of the race configuration), the
// participant row and the three pilot rows of practice, training and
// qualifying; adding all candidates and removing all participants are one
// transaction each as well. When a step fails nothing stays stored, the
// participants in memory are read again from the stored rows and the reason
// is shown. A participant placed in a group of its section (or of the
// section it is linked to) cannot be taken out.
//
// On the event bus the dialog (sender 5) announces (5, 4, section key) for
// the section whose participants changed and for the section it is linked
// to; it hears the persons administration (12), the data import (8), the
// sections of the event (63) and the section administration (14).
//
// The candidate grid is a component of its own (TParticipantCandidateGrid)
// over a list page of any form, so that other dialogs can show candidates
// the same way.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QMenu;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QIcon;
class QMimeData;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidgetItem;
class QVBoxLayout;
class QWidget;
class TButtonEdit;
class TCore_MasterData;
class TCore_RaceConfig;
class TListPage;
class TQOR_Section;
class TQOR_UserAdds;
class TQOR_UserAddsList;
template <class Row>
class TListModel;

// ---- Drag and drop between candidates and participants ----------------------

// What is dragged between the candidate grid and the participant tree: the
// dragged registrations, each by its key and its person's key (a
// registration made here for a person without one has no key yet).
struct TParticipantDragItem {
    uint32_t registrationKey = 0;
    uint32_t personKey = 0;
};
struct TParticipantDrag {
    // Where the drag started.
    enum TSource { FromGrid, FromTree };
    TSource source = FromGrid;
    std::vector<TParticipantDragItem> items;
};
// The MIME type of such a drag.
inline constexpr const char *ParticipantDragMimeType = "application/x-qor-participant-drag";
// The drag as MIME data, and back; false (and the drag unchanged) for data
// of another kind or damaged data.
std::unique_ptr<QMimeData> ParticipantDragToMime(const TParticipantDrag &drag);
bool ParticipantDragFromMime(const QMimeData *mime, TParticipantDrag &drag);

// The participant tree: a drag source of its chosen participant (what
// MakeDrag gives) and a drop target for what CanDrop accepts (Drop runs it).
class TParticipantTreeWidget : public QTreeWidget {
public:
    explicit TParticipantTreeWidget(QWidget *parent);

    std::function<bool(TParticipantDrag &)> MakeDrag;
    std::function<bool(const TParticipantDrag &)> CanDrop;
    std::function<void(const TParticipantDrag &)> Drop;

protected:
    void startDrag(Qt::DropActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void Judge(QDropEvent *event);
};

// ---- The candidate grid -----------------------------------------------------

// Candidate states.
namespace CandidateState {
constexpr int kAddable = 0;        // a stored registration that can be added
constexpr int kParticipant = 1;    // already a participant of the section
constexpr int kUnsaved = 2;        // made here for a person without one
} // namespace CandidateState

// The candidates of a list page: one row per registration, with its state
// in a painted column, multi-select rows, sorted by name, and a drag source
// of TParticipantDrag (FromGrid); Enter and a double click activate a row.
// The page owns the component (a Qt child) and keeps owning its grid; the
// component neither owns the registrations nor decides what a state is.
class TParticipantCandidateGrid : public QObject {
    Q_OBJECT
public:
    // Logical columns, in this order after the layout is loaded.
    enum TColumn {
        ColNumber,       // running row number from 1 (hidden in the form)
        ColState,        // the state 0, 1 or 2 (always hidden)
        ColStateMark,    // the state, painted by its colour
        ColLicence,
        ColName,
        ColMechanic,
        ColClub,
        ColBlock,
        ColCountry,
        ColTeam,
        ColPilotNumber,
        ColumnCount
    };
    // Which columns the grid has: the participants dialog's above, or the
    // new-event wizard's, which shows the registration's section in place
    // of the mechanic and ends after the country.
    enum class TColumnSet { ParticipantsDialog, RaceWizard };
    static constexpr int ColSection = ColMechanic;
    static constexpr int WizardColumnCount = ColCountry + 1;
    // The state of a candidate (CandidateState).
    using TStateOf = std::function<int(const TQOR_UserAdds &registration)>;

    // page: a list page with its filter box; layoutFile below
    // Config/GridRegistration/ (empty: no layout is kept). The master data
    // name mechanics, teams and blocks (may be none: those cells stay empty).
    TParticipantCandidateGrid(TListPage *page, const TDialogEnvironment &env, TCore_MasterData *masterData,
                              const QString &layoutFile, TStateOf stateOf,
                              TColumnSet columnSet = TColumnSet::ParticipantsDialog);
    ~TParticipantCandidateGrid() override;

    // The painted colour of a state: "#00FF00" for 0, "#FF0000" for 1,
    // "#FFFF00" for 2; invalid for others.
    static QColor StateColour(int state);

    // The rows shown anew: those of the registrations that pass the filter
    // (TQOR_UserAdds::MatchesFilter), no row selected.
    void SetCandidates(const std::vector<TQOR_UserAdds *> &candidates);
    // The rows filtered and painted again (the states may have changed).
    void Refill();

    TListPage *Page() const { return m_page; }
    QTableView *Grid() const;
    TListModel<TQOR_UserAdds> *Model() const { return m_model; }
    int RowCount() const;
    // The registration of a shown row; none outside.
    TQOR_UserAdds *CandidateAt(int row) const;
    // The registration of the current row; none without one.
    TQOR_UserAdds *CurrentCandidate() const;
    // The highlighted registrations in the order shown; never the current
    // row instead.
    std::vector<TQOR_UserAdds *> SelectedCandidates() const;
    // Every shown registration in the order shown.
    std::vector<TQOR_UserAdds *> ShownCandidates() const;
    int StateOf(const TQOR_UserAdds &registration) const { return m_stateOf ? m_stateOf(registration) : 0; }

    // Lets drops of that check onto the grid (the participant tree dragging
    // back); unset: the grid takes no drops.
    void SetDropHandlers(std::function<bool(const TParticipantDrag &)> canDrop,
                         std::function<void(const TParticipantDrag &)> drop);

signals:
    // The current row changed (none: nullptr).
    void CurrentCandidateChanged(TQOR_UserAdds *candidate);
    // A double click or Enter on a row.
    void CandidateActivated(TQOR_UserAdds *candidate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TModel;
    TListPage *m_page;
    TListModel<TQOR_UserAdds> *m_model = nullptr;
    TStateOf m_stateOf;
    // The names' sort keys, worked out once per registration shown.
    std::shared_ptr<std::unordered_map<const TQOR_UserAdds *, QString>> m_nameKeys;
    std::function<bool(const TParticipantDrag &)> m_canDrop;
    std::function<void(const TParticipantDrag &)> m_drop;
};

// ---- What every page that picks participants shares --------------------------
// Such a page (this dialog, the new-event wizard's participants page) keeps
// the candidates of its current section in a list of its own, together with
// the registrations it made for persons without one, which it owns until
// they are stored.

// The left side of such a page: the section box (2202) with its combo box
// over the participant tree (2213), the controls named as given, in one
// column in which the tree takes the height.
struct TParticipantSideControls {
    QGroupBox *gbSection = nullptr;
    QComboBox *sectionBox = nullptr;
    QGroupBox *gbParticipants = nullptr;
    TParticipantTreeWidget *tree = nullptr;
    QVBoxLayout *column = nullptr;
};
TParticipantSideControls BuildParticipantSide(QWidget *parent, const char *sectionBoxName, const char *treeName);

// The four buttons between the tree and the candidates: add, remove, add
// all, remove all, named and titled in that order. The single ones start
// disabled, and none is a default button: Enter belongs to the grid and the
// filter box (adding the candidate).
struct TParticipantButtons {
    QPushButton *add = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *addAll = nullptr;
    QPushButton *removeAll = nullptr;
};
TParticipantButtons BuildParticipantButtons(QWidget *parent, const char *const (&names)[4], const int (&textIds)[4]);

// The participant tree takes the images of the dialog's image source (no
// source: the tree keeps what it has).
void SetParticipantTreeImages(QTreeWidget *tree, const std::function<QIcon(int)> &images);
// The state (CandidateState) of a registration for the section; with no
// section no registration is a participant.
int CandidateStateIn(const TQOR_Section *section, const TQOR_UserAdds &registration);
// Appends the master data's registrations for the section (with further
// drivers when `virtualUser`) that are no participants of it to
// `candidates`, in the master data's order; those made for persons without
// one go to `made` as well.
void ReadSectionCandidates(TCore_MasterData &masterData, const TQOR_Section &section, bool virtualUser,
                           std::vector<TQOR_UserAdds *> &candidates, std::vector<TQOR_UserAdds *> &made);
// Frees the registrations of the list that were never stored, taken from
// their persons first (one stored since belongs to its person), and empties
// the list.
void FreeUnstoredRegistrations(std::vector<TQOR_UserAdds *> &made);
// The candidate a dragged item names (by its registration key; without key
// the registration made for its person); none.
TQOR_UserAdds *CandidateOfDragItem(const std::vector<TQOR_UserAdds *> &candidates,
                                   const TParticipantDragItem &item);
// The candidates a drag names, in its order (none for an item that is no
// candidate).
std::vector<TQOR_UserAdds *> DraggedCandidates(const std::vector<TQOR_UserAdds *> &candidates,
                                               const TParticipantDrag &drag);
// Whether a drag may drop on the participant tree: it comes from the grid,
// names something, and every item is a candidate that is no participant of
// the section yet.
bool CanDropCandidates(const TQOR_Section *section, const std::vector<TQOR_UserAdds *> &candidates,
                       const TParticipantDrag &drag);
// The participant of the section that a drag from the tree carries (one
// stored registration); none.
TQOR_UserAdds *DraggedParticipantOf(const TQOR_Section *section, const TParticipantDrag &drag);
// The tree's drag (FromTree) of its current node: no item when that is no
// participant.
TParticipantDrag ParticipantTreeDrag(const QTreeWidget *tree);
// The participant tree's node of the registration; none.
QTreeWidgetItem *ParticipantNodeOf(const QTreeWidget *tree, const TQOR_UserAdds *registration);

// The drags between the tree and the grid run through the page's TreeDrag,
// CanDropOnTree, DropOnTree, CanDropOnGrid and DropOnGrid (the page outlives
// both controls).
template <class Page>
void ConnectParticipantDrops(TParticipantTreeWidget &tree, TParticipantCandidateGrid &grid, Page &page)
{
    grid.SetDropHandlers([&page](const TParticipantDrag &drag) { return page.CanDropOnGrid(drag); },
                         [&page](const TParticipantDrag &drag) { page.DropOnGrid(drag); });
    tree.MakeDrag = [&page](TParticipantDrag &drag) {
        drag = page.TreeDrag();
        return !drag.items.empty();
    };
    tree.CanDrop = [&page](const TParticipantDrag &drag) { return page.CanDropOnTree(drag); };
    tree.Drop = [&page](const TParticipantDrag &drag) { page.DropOnTree(drag); };
}

// ---- The form ---------------------------------------------------------------

class TGUI_ParticipantsDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_ParticipantsDlg(const TDialogEnvironment &env);
    ~TGUI_ParticipantsDlg() override;

    // Left: the section box and the participant tree.
    QGroupBox *gbSection;               // 2202
    QComboBox *cbSectionSelection;
    QGroupBox *gbParticipants;          // 2213
    QTreeWidget *tvParticipants;        // drag source, takes drops from the grid
    // Between them, vertically centred.
    QPushButton *btnAdd;                // 2215
    QPushButton *btnRemove;             // 2216
    QPushButton *btnAddAll;             // 2217
    QPushButton *btnRemoveAll;          // 2218
    // Right: the pages.
    QTabWidget *pcPages;
    QWidget *tsCandidates;              // 12364
    QGroupBox *gbCandidates;            // 2204
    TListPage *lpCandidates;            // filter box and grid
    TButtonEdit *edtTools;              // the filter box
    QAction *actTools;                  // its fourth button: the tools menu
    QTableView *cxCandidateTable;
    QMenu *pmTools;
    QAction *actVirtualUser;            // 2221, checked while VirtualUser is on
    QAction *actArchiveDrivers;         // 2222, without function
    QWidget *tsNumbering;               // 2534
    QGroupBox *gbNumbering;             // 2550
    QGroupBox *gbSectionNumbering;      // 2548
    QPushButton *btnCreatePilotNumber;  // 2535
    QPushButton *btnResetPilotNumber;   // 2543
    QGroupBox *gbCrossNumbering;        // 2552
    QPushButton *btnCreateCrossPilotNr; // 2535
    QPushButton *btnResetCrossPilotNr;  // 2543
    QCheckBox *cbNumberByNation;        // 15868
    QPushButton *btnClose;              // 107
};

// ---- The controller ---------------------------------------------------------

class TFlow_Participants : public TFlow_EventHandle {
public:
    // The layout file of the candidate grid.
    static QString LayoutFileName() { return QStringLiteral("RaceManagerParticipant.ini"); }

    TFlow_Participants(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_Participants() override;

    // Open: caption, the section box filled and its first section chosen.
    void Show() override;
    void BringToFront() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // ---- What the form's controls run (public for the tests)
    // The section of that key becomes the current one (none: 0).
    void SelectSection(uint32_t sectionKey);
    void FillSectionCombo();
    // Frees the candidates made here, reads them again and fills the grid.
    void LoadCandidates();
    void FillGrid();
    void FillTree();
    void FilterChanged(const QString &text);
    void GridFocusChanged(TQOR_UserAdds *candidate);
    // Add on while a highlighted candidate may join; off with none.
    void GridHighlightChanged();
    void TreeNodeClicked(QTreeWidgetItem *node);

    // The highlighted registrations join the section, in one transaction;
    // false when nothing was added (none highlighted, refused, or a
    // failure: then the reason was shown and nothing is stored).
    bool AddSelected();
    // These candidates join the section in one transaction (add all, a drop
    // of several); the number added, 0 on failure (nothing stored then).
    int AddCandidates(const std::vector<TQOR_UserAdds *> &candidates);
    bool AddAll();
    // The selected participant leaves the section; false when it may not
    // (none selected, placed in a group) or a failure (nothing changed).
    bool RemoveSelected();
    // Asks (2219) and takes every participant not placed in a group out;
    // the number removed.
    int RemoveAll();

    // Whether the participant may leave the section now.
    bool CanRemove(const TQOR_UserAdds *participant) const;
    // The drops: a drag from the grid onto the tree adds, one from the tree
    // onto the grid removes.
    bool CanDropOnTree(const TParticipantDrag &drag) const;
    bool DropOnTree(const TParticipantDrag &drag);
    bool CanDropOnGrid(const TParticipantDrag &drag) const;
    bool DropOnGrid(const TParticipantDrag &drag);
    // The drag the tree starts for its selected participant node.
    TParticipantDrag TreeDrag() const;

    // Page 2.
    void CreateSectionNumbers();
    void ResetSectionNumbers();
    void CreateAllNumbers();
    void ResetAllNumbers();
    // The tools menu's switch for further drivers of the master data.
    void ToggleVirtualUser();

    // ---- State
    TGUI_ParticipantsDlg *Form() const { return m_form.get(); }
    TParticipantCandidateGrid *CandidateGrid() const { return m_grid.data(); }
    TQOR_Section *CurrentSection() const { return m_section; }
    TQOR_UserAdds *SelectedRegistration() const { return m_selected; }
    // The candidates of the current section (the grid shows those passing
    // the filter).
    const std::vector<TQOR_UserAdds *> &Candidates() const { return m_candidates; }
    int CandidateStateOf(const TQOR_UserAdds &registration) const;
    // The participant tree's node of the registration; none.
    QTreeWidgetItem *ParticipantNode(const TQOR_UserAdds *registration) const;

private:
    void CreateForm();
    void Wire();
    TCore_MasterData *MasterData() const;
    TCore_RaceConfig *RaceConfig() const;
    bool VirtualUser() const;
    uint32_t LoadedEventKey() const;
    void UpdateNumberingButtons();
    // (5, 4, key); nothing for key 0.
    void Publish(uint32_t sectionKey);
    // For the section and the section it is linked to.
    void PublishWithLinked(const TQOR_Section *section);
    // The section named as the section's parent, when it is loaded.
    TQOR_Section *LinkedSection(const TQOR_Section *section) const;
    void FreeCandidates();
    bool Confirm(int textId);
    // Runs the change of pilot numbers in one transaction: when it fails,
    // the numbers of the sections' participants go back to what they were
    // and the reason is shown. Then the buttons and the tree follow.
    bool ChangeNumbers(const std::vector<TQOR_Section *> &sections, const std::function<void()> &change);
    std::vector<TQOR_Section *> AllSections() const;
    void ShowFailure(int textId, const QString &reason);
    // The section's participants read again from the stored rows (a
    // combining section's from its members).
    void ReloadParticipants(TQOR_Section &section);
    // After a failed transaction: the registrations added lose what the
    // failure left them, those stored in it their key; the participants of
    // the section, of the sections linked to the same parent and of that
    // parent are read again from the stored rows.
    void RebuildFromStoredRows(const std::vector<TQOR_UserAdds *> &failed,
                               const std::vector<TQOR_UserAdds *> &inserted);
    // One candidate joins the section inside the caller's transaction;
    // throws when a step fails.
    void AddOne(TQOR_UserAdds *registration, std::vector<TQOR_UserAdds *> &added,
                std::vector<TQOR_UserAdds *> &inserted);
    // One participant leaves the section inside the caller's transaction;
    // throws when a step fails.
    void RemoveOne(TQOR_UserAdds *participant, std::vector<TQOR_UserAdds *> &removed);
    // The participants leave the section in one transaction; the number
    // removed, 0 on failure (the reason shown).
    int RemoveParticipants(const std::vector<TQOR_UserAdds *> &targets);

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_ParticipantsDlg> m_form;
    // The candidate grid; its page owns it.
    QPointer<TParticipantCandidateGrid> m_grid;
    QString m_filter;
    QTreeWidgetItem *m_selectedNode = nullptr;
    TQOR_UserAdds *m_selected = nullptr;
    TQOR_Section *m_section = nullptr;
    // The candidate list, and the registrations made here (no key) that it
    // owns.
    std::vector<TQOR_UserAdds *> m_candidates;
    std::vector<TQOR_UserAdds *> m_made;
    bool m_filling = false;
};
