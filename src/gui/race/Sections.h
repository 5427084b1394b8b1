#pragma once
// The sections of the loaded event: which sections (car classes) of the
// master data take part in the event and in which order they are listed.
//
// Left the event tree "tvSectionTree" (the event's name, one node per event
// section), in the middle four buttons (add, remove, add all, remove all),
// right the filter box and the grid of the sections that may still be added
// (not in the event, rule configuration valid), and below the facts of the
// current section: its participants, whether groups and race results exist.
//
// Adding a section binds it to a track of the event's organiser (the only
// one, or the one chosen in the track chooser; without track the section is
// added all the same, with a system message), enters it into the event with
// its per-event section data and loads its participants. A section whose
// rule combines others brings those member sections along (their section
// data name it as parent). Removing takes the members along too, and for a
// Top/Plus rule the derived Top and Plus sections. Each add and each remove
// is whole or nothing: the section data rows are written in one transaction
// before anything in memory changes; when that fails, the sections' data in
// memory are read again from the stored rows and the reason is shown.
//
// A section is entered once, also when a combining rule names it twice; the
// section whose heat is prepared or running (the active section in race
// states started, interrupted, prepared or over) is not removed, as the race
// engine and the race window work on its groups. A member section removed
// alone takes its drivers out of the combining section too.
//
// Drag and drop carries section keys under our own MIME type
// (SectionDragMime): from the grid onto the tree adds the section; within
// the tree moves it onto the place of the node under the drop (sort indexes
// 10, 20, 30 ... stored); from the tree onto the grid removes it. The
// decisions are the controller's (DropOnTree, DropOnGrid).
//
// Publishes (63, 3, section key) after a single add or remove and (63, 3, 0)
// after add all or remove all; listens to (14, 3) from the section
// administration.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/ListPage.h"
#include "gui/race/RaceDialogContext.h"

#include <QByteArray>
#include <QList>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QMimeData;
class QPushButton;
class QTableView;
class TButtonEdit;
class TListPage;
class TQOR_Section;

// The kind the member sections of a combining section take: linked 3 for
// a combination rule, linked 4 for an open promo rule; ordinary (0) when
// the section's rule combines none (or it has no rule).
int16_t CombinedMemberKind(const TQOR_Section &section);

// The MIME type of a dragged section: where it comes from and its key.
inline constexpr const char *SectionDragMime = "application/x-qor-section-keys";

// What a dragged section carries.
struct TSectionDrag {
    enum TSource { FromGrid, FromTree };
    TSource Source = FromGrid;
    std::vector<uint32_t> Keys;

    // The MIME data of the drag; the caller owns it.
    QMimeData *ToMime() const;
    // Reads the MIME data; false when they are not a section drag.
    static bool FromMime(const QMimeData *mime, TSectionDrag &drag);
};

// The event tree: a drag source and a drop target for sections. It asks
// its owner what a drag carries and hands every drop over.
class TSectionTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TSectionTree(QWidget *parent = nullptr);

    // The drag of the node; an empty drag starts none.
    std::function<TSectionDrag(QTreeWidgetItem *node)> DragOf;
    // A section drag dropped on the node (none: on no node).
    std::function<void(const TSectionDrag &drag, QTreeWidgetItem *node)> Dropped;

    // The section a node stands for; none for the root node (the event) and
    // for no node.
    static TQOR_Section *SectionOf(const QTreeWidgetItem *node);
    // The node of an event section; none when the tree shows none.
    QTreeWidgetItem *NodeOf(const TQOR_Section *section) const;
    // Sets Dropped to hand each drop to the handler once the drag has ended,
    // queued on the context. The node may be gone by then: it is found again
    // by its section (the root node stays the root node), and the drop onto
    // a section's node that is gone meanwhile is not handed over.
    void HandleDropsLater(QObject *context,
                          std::function<void(const TSectionDrag &drag, QTreeWidgetItem *node)> handler);

protected:
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    Qt::DropActions supportedDropActions() const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// A grid of sections (the sections that may still be added): a drag
// source (the section's key) and a drop target for sections dragged out of
// the tree. The columns are the owner's.
class TSectionGridModel : public TListModel<TQOR_Section> {
public:
    using TListModel::TListModel;

    std::function<void(const TSectionDrag &drag)> Dropped;
    std::function<bool(const TSectionDrag &drag)> Accepts;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
};

class TGUI_SectionsDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_SectionsDlg(const TDialogEnvironment &env);

    QGroupBox *gbEvent;            // 11602
    TSectionTree *tvSectionTree;
    QPushButton *btnAddSection;    // 11604
    QPushButton *btnRemoveSection; // 11605
    QPushButton *btnAddSections;   // 11606
    QPushButton *btnRemoveSections; // 11607
    QGroupBox *gbSections;         // 11603
    TListPage *lpSections;         // filter box and grid
    TButtonEdit *edtTools;
    QTableView *cxSectionTable;
    QGroupBox *gbFacts;            // 11610
    QLabel *lblParticipants;       // 11611
    QLabel *lblArrangements;       // 11612
    QLabel *lblResults;            // 11613
    QLabel *lblParticipantsValue;
    QLabel *lblArrangementsValue;
    QLabel *lblResultsValue;
    QPushButton *btnClose;         // 107
};

class TFlow_Sections : public TFlow_EventHandle {
public:
    // The grid's columns, by logical index.
    enum TColumn { ColKey, ColName, ColCode, ColEfra };

    TFlow_Sections(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_Sections() override;

    void Show() override;
    void BringToFront() override;
    // (14, 3) from the section administration: Refresh.
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;
    // No current section or node, both single buttons off, the available
    // list, tree and grid built anew.
    void Refresh() override;

    // ---- What the form's controls run (public for the tests)
    void AddSectionClick();
    void RemoveSectionClick();
    void AddAllClick();
    void RemoveAllClick();
    // Add section on while one section of the grid is highlighted (and an
    // event is loaded); off otherwise. The facts show the highlighted
    // section, or the one chosen in the tree.
    void GridHighlightChanged();
    // The one section highlighted in the grid; none with none or several.
    TQOR_Section *HighlightedGridSection() const;
    // A node of the tree chosen (none: nothing highlighted).
    void TreeClick(QTreeWidgetItem *node);
    // The one node highlighted in the tree; none.
    QTreeWidgetItem *HighlightedTreeNode() const;
    void TreeDoubleClick(QTreeWidgetItem *node);
    // A drag dropped on the tree (onto that node, or none) and on the grid.
    void DropOnTree(const TSectionDrag &drag, QTreeWidgetItem *node);
    void DropOnGrid(const TSectionDrag &drag);
    // Whether the grid accepts the drag: only one from the tree.
    static bool GridAccepts(const TSectionDrag &drag) { return drag.Source == TSectionDrag::FromTree; }

    // ---- The work
    // Enters the section (and, for a combining rule, its member sections)
    // into the event. True unless the track choice was cancelled; also true
    // when nothing was added (no section, rule configuration invalid, the
    // section in the event already, no event loaded, storing failed).
    bool AddSection(TQOR_Section *section, bool notify);
    // Takes the section (with the member sections of a combining rule) out
    // of the event; with withDerived also its derived Top and Plus
    // sections. False without a section, for a section the event does not
    // hold, when not confirmed, refused (its heat prepared or running) or
    // when storing failed.
    bool RemoveSection(TQOR_Section *section, bool confirm, bool withDerived = false);
    // Moves the event section to the index and numbers the sort indexes
    // 10, 20, 30 ... in the new order; false when nothing moved.
    bool MoveSection(TQOR_Section *section, int index);

    // ---- State
    TGUI_SectionsDlg *Form() const { return m_form.get(); }
    TQOR_Section *CurrentSection() const { return m_current; }
    QTreeWidgetItem *CurrentNode() const { return m_currentNode; }
    // The sections that may be added, in master-data order, and those of
    // them the grid shows.
    const std::vector<TQOR_Section *> &AvailableSections() const { return m_available; }
    std::vector<TQOR_Section *> ViewSections() const;
    // The section of a tree node; none for the root and no node.
    static TQOR_Section *SectionOfNode(const QTreeWidgetItem *node);
    // The tree's node of an event section; none when it has none.
    QTreeWidgetItem *NodeOfSection(const TQOR_Section *section) const;

private:
    void CreateForm();
    void Initialise();
    void BuildAvailableList();
    void FillTree();
    void FillGrid();
    void UpdateButtons();
    void ShowSectionFacts();
    // Removes the section as Remove does (a Top/Plus rule's derived
    // sections with it), asking first.
    void RemoveChosenSection(TQOR_Section *section);
    // (63, 3, object) on the bus.
    void Publish(int32_t object) const;

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_SectionsDlg> m_form;
    TSectionGridModel *m_grid = nullptr; // owned by the page
    std::vector<TQOR_Section *> m_available;
    TQOR_Section *m_current = nullptr;
    QTreeWidgetItem *m_currentNode = nullptr;
    // Set while the dialog fills or chooses in the tree itself.
    bool m_fillingTree = false;
};
