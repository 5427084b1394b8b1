#pragma once
// The race dialogs' trees, section boxes and grids, filled from what
// race/RaceTrees.h describes.
//
// Every node carries the object it shows as item data in column 0: the
// object's address (quintptr) under NodeObjectRole, what kind of object it
// is under NodeKindRole, and its image index under NodeImageRole.
// NodeObject<T>(item) gives the object back, none when the node shows
// something else. The images themselves are the dialog's: SetTreeImages
// gives a tree its image list, and every node put in from then on shows the
// icon of its index.
//
// A member node is a node on level 1 under a group node (level 0); the
// member-node helpers caption it by the caption mode (MemberCaption) with
// the texts of the user interface. They do nothing and answer true without
// node, registration, tree or group.
//
// The section box item carries the section key (integer) under
// Qt::UserRole.
//
// Main thread only.

#include "race/RaceTrees.h"

#include <QIcon>
#include <QList>
#include <QTreeWidgetItem>

#include <cstdint>

class QAbstractItemView;
class QComboBox;
class QTreeWidget;
class QWidget;
class TCore_MasterData;
class TGUI_BaseFormDlg;

namespace RaceTreeRoles {
constexpr int NodeObjectRole = Qt::UserRole;
constexpr int NodeImageRole = Qt::UserRole + 1;
constexpr int NodeKindRole = Qt::UserRole + 2;
} // namespace RaceTreeRoles

// The kind stored under NodeKindRole: the index of the object's type in
// TNodeObject (0 for none).
template <class T>
constexpr int NodeKindOf() {
    return int(TNodeObject(static_cast<T *>(nullptr)).index());
}

// The object the node shows when it is a T; none otherwise and without node.
template <class T>
T *NodeObject(const QTreeWidgetItem *node) {
    if (!node || node->data(0, RaceTreeRoles::NodeKindRole).toInt() != NodeKindOf<T>())
        return nullptr;
    return reinterpret_cast<T *>(node->data(0, RaceTreeRoles::NodeObjectRole).value<quintptr>());
}

// The level of a tree node: 0 for a top-level node, 1 below it, and so on;
// 0 without node.
inline int TreeNodeLevel(const QTreeWidgetItem *node) {
    int level = 0;
    for (const QTreeWidgetItem *parent = node ? node->parent() : nullptr; parent; parent = parent->parent())
        ++level;
    return level;
}

// ---- Trees ---------------------------------------------------------------------

// The dialog's image list for the tree's nodes (by image index).
void SetTreeImages(QTreeWidget *tree, const QList<QIcon> &images);

// Empties the tree and puts the nodes in, opening those marked so; a person
// node is remembered by its person. Updates are held back while it fills.
void PutTreeNodes(QTreeWidget *tree, const TTreeNodes &nodes);
// One node with its children, not yet in a tree.
QTreeWidgetItem *MakeTreeItem(const TTreeNodeDesc &node, const QList<QIcon> &images = {});
// Gives a node in a tree another image index (and the icon of the tree's
// image list for it).
void SetTreeNodeImage(QTreeWidgetItem *node, int image);

void FillSectionTree(const QString &rootCaption, QTreeWidget *tree, const TRace_SectionManager &sections,
                     const TCore_MasterDataSettings &display);
void FillParticipantTree(QTreeWidget *tree, const TRace_SectionManager &sections, TQOR_Section *section,
                         const ITextSource &texts);
// True when the section has qualifying (final) groups.
bool FillQualyGroupTree(TQOR_Section *section, QTreeWidget *tree, int mode, const ITextSource &texts);
bool FillFinalGroupTree(TQOR_Section *section, QTreeWidget *tree, int mode, const ITextSource &texts);
// The root is opened one level, made current and focused.
void FillPersonTree(QTreeWidget *tree, const TCore_MasterData &masterData, const ITextSource &texts);
void FillQualyHeatTree(QTreeWidget *tree, TQOR_Section *section, const ITextSource &texts);
void FillFinalHeatTree(QTreeWidget *tree, TQOR_Section *section, const ITextSource &texts);

// ---- Member nodes --------------------------------------------------------------

// Each child of the group node gets the caption of the mode from its own
// registration with its place among the children (from 1); another mode
// leaves the captions.
void RenumberParticipantNodes(QTreeWidgetItem *groupNode, int mode, const ITextSource &texts);
void SetParticipantNodeText(QTreeWidgetItem *node, TQOR_UserAdds *registration, int number, int mode,
                            const ITextSource &texts);
// Appends a member node (image 3, made visible) to the node's group: the
// node's parent for a member node, else the node itself. No node for
// another mode.
bool AddParticipantNode(QTreeWidgetItem *node, TQOR_UserAdds *registration, int number, int mode,
                        const ITextSource &texts);
// Deletes the node and renumbers its former siblings.
void DeleteParticipantNode(QTreeWidgetItem *node, int mode, const ITextSource &texts);
// Only for a member node: a node "-" with the registration (image 3, made
// visible) in front of it, then the group's members renumbered.
bool InsertPlaceholderNode(QTreeWidgetItem *node, TQOR_UserAdds *registration, int mode,
                           const ITextSource &texts);
// A top-level group node (GroupNode), made visible.
bool AddGroupNode(QTreeWidget *tree, TQOR_Group *group, const ITextSource &texts);

// ---- Section box ---------------------------------------------------------------

// Empties the box and lists the sections ListSectionChoices gives; the first
// is selected. The number of items.
int FillSectionComboBox(QComboBox *box, const TRace_SectionManager &sections, int phase, bool filter,
                        bool includeMembers, const TCore_MasterDataSettings &display);

// ---- Grids ---------------------------------------------------------------------

// Searches the rows after startRow (-1: all) for the first whose first
// column (or any column) reads as the key; that row becomes current,
// selected and focused. No match changes nothing.
void SelectGridRecordByKey(int key, QAbstractItemView *view, bool firstColumnOnly, int startRow);
// Exactly one row: it is selected and focused; otherwise no row is
// selected or current. The button (when given) is enabled exactly for one
// row.
void SelectFirstGridRowAndEnable(QAbstractItemView *view, QWidget *button);
void SelectFirstGridRow(QAbstractItemView *view);
// The grid control takes the focus; the first row, when there is one, is
// selected and focused.
void FocusGridAndSelectFirst(QAbstractItemView *view, QWidget *gridControl);
// The column chooser of the grid, opened from the form
// (TFlow_Handle::ShowGridFieldChooser); true when the user pressed OK.
bool ShowGridFieldChooser(TGUI_BaseFormDlg *form, QAbstractItemView *view);
