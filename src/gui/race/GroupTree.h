#pragma once
// The group tree of the heat classification dialogs (qualifying and finals):
// the operator edits the groups by hand in it.
//
// - drag a driver from the candidate grid into a group (onto the group node:
//   at the first placeholder or the end; onto a member node: in front of
//   that member),
// - move a driver inside its group or to another group,
// - drag a driver back onto the candidate grid (out of its group),
// - insert the focused candidate with Enter or a double click in the grid,
// - reorder qualifying groups by dragging a group onto another,
// - rename a qualifying group in place (an empty name brings back the
//   default caption),
// - open a driver's frequency or transponder settings (pop-up pmTools or a
//   double click on the member node),
// - see the drivers of the conflict focused in the conflict grid marked.
//
// One component, TFlow_GroupTree, does all of it over the view
// TGUI_GroupTreeView (`tvGroupTree`, created by the dialog's form). What a
// kind of group allows and how a change is kept is its policy
// (IGroupTreePolicy): TQualyGroupTreePolicy and TFinalGroupTreePolicy store
// every change in the event database; the race wizard edits its groups in
// memory with a policy of its own (TWizardGroupTreePolicy, RaceWizardGroups.h).
//
//   // form:        tvGroupTree = new TGUI_GroupTreeView(panel);
//   // controller:
//   TGroupTreeHooks hooks;
//   hooks.MembersChanged = [this] { BuildCandidateList(); FillConflictGrid(); };
//   hooks.ConflictsChanged = [this] { FillConflictGrid(); };
//   hooks.RemoveGroupEnabled = [this](bool on) { m_form->btnRemoveGroup->setEnabled(on); };
//   hooks.Broadcast = [this](int kind, int64_t object) { Broadcast(6, kind, object); };
//   m_tree = std::make_unique<TFlow_GroupTree>(env, context, m_form->tvGroupTree, *m_form,
//       std::make_unique<TQualyGroupTreePolicy>(*env.Engine, context.RaceManager), hooks);
//   m_tree->AttachCandidateGrid(m_form->participantGrid,
//       [this](const QModelIndex &row) { return CandidateAt(row); });
//   ...
//   m_tree->SetShowFrequency(true);
//   m_tree->Fill(section);          // on every section choice / refresh
//   m_tree->MarkConflict(conflict); // on a focused conflict row (none: unmark)
//
// Drags carry our own MIME type (GroupTreeMimeType) with the keys of what
// is dragged; a drop whose keys do not match the drag state of this tree is
// refused. Every decision and every effect is a method that works on the
// drag state and on nodes, so that it can be run without a mouse:
//
//   tree.StartTreeDrag(memberNode);          // or StartGridDrag(candidate)
//   if (tree.TreeDragOver(targetNode)) tree.DropOnTree();
//
// Whole or nothing: every drop, insert and take-out that writes several
// rows runs in one database transaction. When it fails, the groups it
// touched are put back as they were (as stored), the tree is filled again
// from them and the reason is shown (the hook ShowFailure, else an error
// system message from "Race Manager").
//
// Images of the tree (the program's image list, TRaceDialogContext::Images):
// 2 group, 97 the marked group (selection, drop target), 3 member, 82 a
// member named by the focused conflict.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"
#include "model/CommonTypes.h"

#include <QAbstractItemView>
#include <QByteArray>
#include <QMenu>
#include <QModelIndex>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <memory>

class ITextSource;
class QAction;
class QMimeData;
class TCore_RaceManager;
class TNexus_ServerEngine;
class TQOR_ErrorMsg;
class TQOR_Group;
class TQOR_Section;
class TQOR_UserAdds;

// The MIME type of a drag in the group tree and between tree and grid.
QString GroupTreeMimeType();

// What a drag carries: where it starts and the keys of what is dragged.
struct TGroupTreeDragKeys {
    uint8_t SourceKind = TDragDropData::skNone;  // skGrid or skTree
    uint32_t ParticipantKey = 0;                 // the registration, 0 for a group
    uint32_t SourceGroupKey = 0;                 // 0 from the grid
    uint64_t TreeId = 0;                         // the tree component that started it

    QByteArray Encode() const;
    // False for data of another form.
    static bool Decode(const QByteArray &data, TGroupTreeDragKeys &keys);
};

// ---- Policies -----------------------------------------------------------------

// What a kind of group tree allows and how it keeps a change. The effects
// are whole or nothing: false (with the reason in `why`) leaves the stored
// rows as they were; the tree component then puts the groups it saw touched
// back and fills the tree again.
class IGroupTreePolicy {
public:
    virtual ~IGroupTreePolicy() = default;

    // gtQualy or gtFinal.
    virtual TGroupType RaceType() const = 0;
    // Fills the tree with the section's groups of the race type; true when
    // the section has such groups.
    virtual bool FillTree(QTreeWidget *tree, TQOR_Section *section, int captionMode, const ITextSource &texts) = 0;

    // ---- Decisions ----
    // Whether the groups of the section can be edited at all (finals built
    // by no final mode: no).
    virtual bool EditsGroups(const TQOR_Section *section) const = 0;
    virtual bool CanRenameGroups() const = 0;
    virtual bool CanReorderGroups() const = 0;
    // A new driver (from the candidate grid) may go into the target group.
    virtual bool CanTakeNewDriver(TQOR_Group *target) const = 0;
    // The driver dragged in the tree (drag.Participant, drag.SourceGroup)
    // may go into drag.TargetGroup; decides drag.MoveUp where the policy
    // knows it.
    virtual bool CanMoveDriver(TDragDropData &drag) const = 0;
    // The group dragged (drag.SourceGroup, no participant) may be dropped
    // onto drag.TargetGroup.
    virtual bool CanMoveGroup(const TDragDropData &drag) const = 0;
    // A driver of the group may be taken out of it (dragged onto the grid).
    virtual bool CanTakeOut(TQOR_Group *source) const = 0;
    // The focused candidate may be inserted into the target group; when not,
    // the text id of the timed warning to show (0: none).
    virtual bool CanInsert(TQOR_Group *target, int &refusalTextId) const = 0;
    // btnRemoveGroup for a selected group node.
    virtual bool CanRemoveGroup(TQOR_Group *group) const = 0;

    // ---- Effects ----
    // The driver joins the target: at the index (0..count), or for a
    // negative index at the first placeholder or the end. fromDrop: a drop
    // from the grid (takes over the group's heat data where the policy
    // does), else an insert by Enter or double click.
    virtual bool AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop, QString &why) = 0;
    // The driver goes from source to another target group, at the index
    // (negative: the end). copy (the move-up mark): it stays in the source
    // too.
    virtual bool MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver, bool copy,
                            QString &why) = 0;
    // Inside one group: the driver at `from` goes before the driver at `to`
    // (to = count: to the end).
    virtual bool MoveWithinGroup(TQOR_Group &group, int from, int to, QString &why) = 0;
    // The driver leaves the group (back to the candidates).
    virtual bool TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &why) = 0;
    // The source group takes the target group's number; all groups are
    // numbered anew.
    virtual bool MoveGroup(TQOR_Group &source, TQOR_Group &target, QString &why) = 0;
    // The trimmed name becomes the group's name (empty: the default
    // caption shows).
    virtual bool RenameGroup(TQOR_Group &group, const QString &name, QString &why) = 0;
    // The driver's heats of the race type take over number, started and
    // counted flags of the group's heats, and the driver's stored results
    // of those heats.
    virtual void TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver) = 0;

    // The database a change is stored in, as one transaction; none for a
    // policy that keeps its changes in memory.
    virtual TNexus_ServerEngine *Engine() const { return nullptr; }

    // The texts the reasons are given in (the tree component sets its own).
    void SetTexts(const ITextSource *texts) { m_texts = texts; }

protected:
    // The group holds the most drivers a group may hold.
    static bool IsFull(const TQOR_Group &group);
    // Whether the driver may join the target: not when it holds him
    // already, nor when it is full (`why` says so then).
    bool CanJoin(const TQOR_Group &target, const TQOR_UserAdds &driver, QString &why) const;

    const ITextSource *m_texts = nullptr;
};

// What the qualifying policies share, whether they store every change
// (Engine() set) or keep the groups in memory: the qualifying tree,
// renaming and reordering of groups, moves inside a group.
class TQualyGroupTreePolicyBase : public IGroupTreePolicy {
public:
    TGroupType RaceType() const override;
    bool FillTree(QTreeWidget *tree, TQOR_Section *section, int captionMode, const ITextSource &texts) override;
    bool CanRenameGroups() const override { return true; }
    bool CanReorderGroups() const override { return true; }
    bool MoveWithinGroup(TQOR_Group &group, int from, int to, QString &why) override;
    bool MoveGroup(TQOR_Group &source, TQOR_Group &target, QString &why) override;
    bool RenameGroup(TQOR_Group &group, const QString &name, QString &why) override;

protected:
    // Whether the changes are written to the event database.
    bool Stores() const { return Engine() != nullptr; }
};

// Qualifying groups, every change stored. A full group (30 drivers) takes
// nobody, also where CanDropIntoGroup lets the driver through (no active
// section): nothing changes and `why` says so.
class TQualyGroupTreePolicy : public TQualyGroupTreePolicyBase {
public:
    // race: the running heat's section and state (none: no group is held
    // by a running heat).
    TQualyGroupTreePolicy(TNexus_ServerEngine &engine, TCore_RaceManager *race);

    // True without active section or without target. With a source group:
    // the same group, or a target below 30 members; without: below 30 when
    // sizeCheck, else true. Then false when the target is the current
    // qualifying group of the active section while it runs qualifying and
    // its heat is started, interrupted or prepared.
    bool CanDropIntoGroup(TQOR_Group *source, TQOR_Group *target, bool sizeCheck) const;

    TNexus_ServerEngine *Engine() const override { return &m_engine; }
    bool EditsGroups(const TQOR_Section *section) const override;
    bool CanTakeNewDriver(TQOR_Group *target) const override;
    bool CanMoveDriver(TDragDropData &drag) const override;
    bool CanMoveGroup(const TDragDropData &drag) const override;
    bool CanTakeOut(TQOR_Group *source) const override;
    bool CanInsert(TQOR_Group *target, int &refusalTextId) const override;
    bool CanRemoveGroup(TQOR_Group *group) const override;
    bool AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop, QString &why) override;
    bool MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver, bool copy,
                    QString &why) override;
    bool TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &why) override;
    void TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver) override;

private:
    TNexus_ServerEngine &m_engine;
    TCore_RaceManager *m_race;
};

// Final groups, every change stored.
class TFinalGroupTreePolicy : public IGroupTreePolicy {
public:
    TFinalGroupTreePolicy(TNexus_ServerEngine &engine, TCore_RaceManager *race);

    // The final mode of the group's section's rule (final scheme); 3 (no
    // finals) without one.
    static int FinalModeOf(const TQOR_Group *group);
    // False without group and in final mode 2 or more; else whether a race
    // heat (not the warm-up) of the group has been run.
    static bool GroupHasRunRaceHeat(const TQOR_Group *group);
    // True without source or target and in final mode 2 or more. From a
    // source with a run race heat: only into a better final (smaller level
    // number) that does not hold the driver yet, with drag.MoveUp set (the
    // driver is copied). Otherwise the same group, or another that does
    // not hold the driver (drag.MoveUp cleared). The mark is decided anew
    // on every call. The driver is drag.Participant.
    static bool CanMoveBetweenGroups(TQOR_Group *source, TQOR_Group *target, TDragDropData &drag);

    TNexus_ServerEngine *Engine() const override { return &m_engine; }
    TGroupType RaceType() const override;
    bool FillTree(QTreeWidget *tree, TQOR_Section *section, int captionMode, const ITextSource &texts) override;
    bool EditsGroups(const TQOR_Section *section) const override;
    bool CanRenameGroups() const override { return false; }
    bool CanReorderGroups() const override { return false; }
    bool CanTakeNewDriver(TQOR_Group *target) const override;
    bool CanMoveDriver(TDragDropData &drag) const override;
    bool CanMoveGroup(const TDragDropData &drag) const override;
    bool CanTakeOut(TQOR_Group *source) const override;
    bool CanInsert(TQOR_Group *target, int &refusalTextId) const override;
    bool CanRemoveGroup(TQOR_Group *group) const override;
    // A group that is full (30 drivers) takes nobody: nothing is stored or
    // changed and `why` says so. Under final levels (modes 0 and 1) a
    // driver gets a new seat of the target final; moved without the copy,
    // its seat of the source final is deleted (as when it is taken out),
    // so that the next load of the event does not seat it there again.
    bool AddDriver(TQOR_Group &target, int index, TQOR_UserAdds &driver, bool fromDrop, QString &why) override;
    bool MoveDriver(TQOR_Group &source, TQOR_Group &target, int index, TQOR_UserAdds &driver, bool copy,
                    QString &why) override;
    bool MoveWithinGroup(TQOR_Group &group, int from, int to, QString &why) override;
    bool TakeOutDriver(TQOR_Group &group, TQOR_UserAdds &driver, QString &why) override;
    bool MoveGroup(TQOR_Group &source, TQOR_Group &target, QString &why) override;
    bool RenameGroup(TQOR_Group &group, const QString &name, QString &why) override;
    void TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver) override;

private:
    TNexus_ServerEngine &m_engine;
    TCore_RaceManager *m_race;
};

// ---- Hooks ---------------------------------------------------------------------

// What the dialog does after the tree changed something. Every hook may be
// left unset.
struct TGroupTreeHooks {
    // After any change of a group's members (drop, insert, take-out, moves
    // and group reordering): rebuild the candidate list and the conflict
    // grid.
    std::function<void()> MembersChanged;
    // After a frequency edit: the conflict marks are gone; rebuild the
    // conflict grid.
    std::function<void()> ConflictsChanged;
    // btnRemoveGroup on or off (on every selection in the tree).
    std::function<void(bool enabled)> RemoveGroupEnabled;
    // A bus message of the dialog (the dialog adds its own sender id):
    // (2, group key) after a qualifying group was renamed.
    std::function<void(int kind, int64_t object)> Broadcast;
    // Shows why a change failed (a message box on the dialog); unset: an
    // error system message from "Race Manager".
    std::function<void(const QString &why)> ShowFailure;
};

// ---- View ----------------------------------------------------------------------

class TFlow_GroupTree;

// The tree control `tvGroupTree`: a QTreeWidget that hands its mouse, drag,
// drop, edit and key events to its TFlow_GroupTree. Without one it is a
// plain read-only tree.
class TGUI_GroupTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TGUI_GroupTreeView(QWidget *parent = nullptr);
    ~TGUI_GroupTreeView() override;

    void SetController(TFlow_GroupTree *controller) { m_controller = controller; }
    TFlow_GroupTree *Controller() const { return m_controller; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // An in-place edit of a group caption ends: the controller renames.
    void commitData(QWidget *editor) override;
    // A click on a highlighted group renames it; a Ctrl or Shift click
    // changes the highlight only.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    TFlow_GroupTree *m_controller = nullptr;
};

// ---- The component ---------------------------------------------------------------

class TFlow_GroupTree {
public:
    // texts: the dialog's form (the captions). The tree gets this
    // component as controller until the component goes.
    TFlow_GroupTree(const TDialogEnvironment &env, const TRaceDialogContext &context, TGUI_GroupTreeView *tree,
                    const ITextSource &texts, std::unique_ptr<IGroupTreePolicy> policy, TGroupTreeHooks hooks = {});
    ~TFlow_GroupTree();
    TFlow_GroupTree(const TFlow_GroupTree &) = delete;
    TFlow_GroupTree &operator=(const TFlow_GroupTree &) = delete;

    IGroupTreePolicy &Policy() const { return *m_policy; }
    TGUI_GroupTreeView *Tree() const { return m_tree; }
    TDragDropData &DragState() { return m_drag; }
    const TDragDropData &DragState() const { return m_drag; }

    // ---- Filling ----
    // Member captions with the driver's frequency (the dialog is shown).
    void SetShowFrequency(bool on) { m_showFrequency = on; }
    bool ShowFrequency() const { return m_showFrequency; }
    // The section's groups into the tree; the drag state is reset. True
    // when the section has groups of the policy's race type.
    bool Fill(TQOR_Section *section);
    // The same section again.
    bool Refill();
    TQOR_Section *Section() const { return m_section; }
    // Nothing dragged, nothing targeted.
    void ResetDragState() { m_drag.Reset(); }
    // The group node of the group, none when it has none.
    QTreeWidgetItem *FindGroupNode(const TQOR_Group *group) const;
    // The member node of the driver in the group (first match), or none.
    QTreeWidgetItem *FindMemberNode(const TQOR_Group *group, const TQOR_UserAdds *driver) const;
    // The group of the node selected in the tree (a group node or a member
    // node's group); none without. The group for btnRemoveGroup.
    TQOR_Group *SelectedGroup() const;
    // The selected node when it is a group node, else none.
    QTreeWidgetItem *SelectedGroupNode() const;
    // The group btnRemoveGroup removes: the selected group node's, else a
    // group chosen by a click without a current node (TreeClick); none
    // without.
    TQOR_Group *GroupToRemove() const;

    // ---- Selection and mouse ----
    // The node becomes the selection (none: btnRemoveGroup off and nothing
    // else).
    void TreeClick(QTreeWidgetItem *node);
    // Nothing highlighted in the tree any more: btnRemoveGroup off, and
    // (unless a drag runs) no target group or node for an insert, no group
    // marked.
    void ForgetTarget();
    // Selects the node under the mouse and remembers its row height; the
    // right button on a member node opens pmTools at the global position.
    void TreeMouseDown(QTreeWidgetItem *node, Qt::MouseButton button, const QPoint &globalPos);
    // Double click on a member node: the frequency settings.
    void TreeDblClick(QTreeWidgetItem *node);
    // In-place rename of a qualifying group node (trimmed; empty shows the
    // default caption); broadcasts (2, group key).
    void TreeEdited(QTreeWidgetItem *node, const QString &text);

    // ---- Dragging ----
    // A drag starts in the tree at the node: a group or a member.
    void StartTreeDrag(QTreeWidgetItem *node);
    // A drag starts in the grid with the candidate.
    void StartGridDrag(TQOR_UserAdds *candidate);
    // The data a started drag carries.
    QMimeData *MakeDragData() const;
    // Whether the dragged thing may be dropped on the node; sets the target
    // in the drag state and marks the target group (image 97).
    bool TreeDragOver(QTreeWidgetItem *node);
    // The cursor at the position (viewport coordinates) during a drag: the
    // node the auto-scroll rule gives (previous visible node near the top,
    // next near the bottom, else the node under the cursor), made current;
    // then TreeDragOver on it.
    bool TreeDragOverAt(const QPoint &viewportPos);
    // Whether the drag may be dropped onto the candidate grid.
    bool GridDragOver() const;
    // Whether the data belongs to the drag under way in this tree.
    bool MatchesDrag(const QMimeData *data) const;
    // The drop on the tree, with the drag state as TreeDragOver left it;
    // true when something changed.
    bool DropOnTree();
    // The drop onto the candidate grid: the dragged driver leaves its
    // group; true when it did.
    bool DropOnGrid();
    // A drag that ended elsewhere (Escape, outside): the drag is over,
    // nothing changes; the marks go back to the selection.
    void CancelDrag();

    // ---- The candidate grid ----
    // The grid becomes a drag source and drop target of this tree: mouse
    // drags start StartGridDrag with the candidate of the pressed row; drops
    // of a tree drag run DropOnGrid; Enter and a double click run
    // InsertSelectedParticipant; the focused row sets the drag state's
    // participant. candidateAt maps a row (none for a row it cannot map).
    void AttachCandidateGrid(QAbstractItemView *grid, std::function<TQOR_UserAdds *(const QModelIndex &)> candidateAt);
    // For a dialog that handles its grid itself: drag-over and drop of
    // foreign data are refused.
    bool GridDragOver(const QMimeData *data) const;
    bool GridDragDrop(const QMimeData *data);
    // The focused candidate becomes the participant of the drag state
    // (none: empty).
    void ParticipantFocusChanged(TQOR_UserAdds *candidate);
    // Enter or double click on a candidate: it joins the selected group at
    // the end; true when it did.
    bool InsertSelectedParticipant();

    // ---- Frequencies, transponders, conflicts ----
    // The frequency settings of the member node's driver; on OK the node's
    // caption is rebuilt, the conflict marks removed, ConflictsChanged
    // runs. True when saved.
    bool EditFrequency(QTreeWidgetItem *node);
    // The transponder settings of the member node's driver.
    bool EditTransponder(QTreeWidgetItem *node);
    // Every member node image 3; with a conflict the nodes of its driver
    // (and for two-driver kinds its second driver) in its group image 82,
    // the first made visible.
    void MarkConflict(const TQOR_ErrorMsg *conflict);

    // The group's heat data and the driver's stored results of them
    // (policy).
    void TakeOverGroupHeats(TQOR_Group &group, TQOR_UserAdds &driver) { m_policy->TakeOverGroupHeats(group, driver); }

    // The pop-up pmTools with miEditFrequency and miEditTransponder.
    QMenu *ToolsMenu() const { return m_tools.data(); }

    // ---- For the view ----
    void ViewDragEnter(QDragEnterEvent *event);
    void ViewDragMove(QDragMoveEvent *event);
    void ViewDrop(QDropEvent *event);
    void ViewStartDrag();

private:
    class TGridFilter;
    class TGroupSnapshot;

    int CaptionMode() const;
    // Runs the policy's step in one transaction (when the policy stores);
    // false when it refused or failed, the reason in why.
    bool RunWhole(const std::function<bool()> &step, QString &why);
    // A failed change: the groups as they were, the tree filled again, the
    // reason shown.
    void Fail(TGroupSnapshot &snapshot, const QString &why);
    void ShowReason(const QString &why) const;
    // The group node's members as the group holds them, renumbered.
    void SyncGroupNode(const TQOR_Group *group);
    // Every group node image 2, the node (when given) 97.
    void MarkGroupNode(QTreeWidgetItem *groupNode);
    void UpdateRemoveGroup();
    void ApplyItemFlags();
    void AfterMembersChanged();
    // A drag from the candidate grid with the candidate, until it ends.
    void RunGridDrag(TQOR_UserAdds *candidate);

    const ITextSource &m_texts;
    TDialogEnvironment m_env;
    TRaceDialogContext m_context;
    QPointer<TGUI_GroupTreeView> m_tree;
    std::unique_ptr<IGroupTreePolicy> m_policy;
    TGroupTreeHooks m_hooks;
    TDragDropData m_drag;
    TQOR_Section *m_section = nullptr;
    bool m_showFrequency = false;
    bool m_dragging = false;
    bool m_applyingFlags = false;
    QMetaObject::Connection m_rowsInserted;
    int m_rowHeight = 0;
    QPointer<QMenu> m_tools;
    QAction *m_editFrequency = nullptr;
    QAction *m_editTransponder = nullptr;
    TQOR_UserAdds *m_focusedCandidate = nullptr;
    QPointer<QAbstractItemView> m_grid;
    std::function<TQOR_UserAdds *(const QModelIndex &)> m_candidateAt;
    std::unique_ptr<TGridFilter> m_gridFilter;
    uint64_t m_id;
};
