/*
 * Turns tree descriptions from the model into Qt tree items, edits single member and group nodes
 * afterwards, and selects rows in grids. Full fills go through PutTreeNodes, which clears the
 * tree, builds the items recursively, opens nodes and tells persons about their items. Later edits
 * reuse the same item builder, so the stored object, kind and image are set alike. The icons are
 * kept as a property of the tree, so they must be set before the tree is filled.
 */
#include "gui/RaceTreeWidgets.h"

#include "core/Flow.h"
#include "model/MasterData.h"
#include "model/User.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <type_traits>
#include <variant>

namespace {

// The icon list travels with the tree under this name, so later edits of a single node can find it
// without a further parameter.
const char *const kImagesProperty = "raceTreeImages";

QList<QIcon> ImagesOf(const QTreeWidget *tree) {
    // A tree that was never given images yields an empty list, and its nodes then appear without
    // icons.
    return tree ? tree->property(kImagesProperty).value<QList<QIcon>>() : QList<QIcon>();
}

void SetNodeImage(QTreeWidgetItem *item, int image, const QList<QIcon> &images) {
    item->setData(0, RaceTreeRoles::NodeImageRole, image);
    // The number is stored in the role in any case. One outside the list, such as -1, leaves the
    // icon untouched.
    if (image >= 0 && image < images.size())
        item->setIcon(0, images.at(image));
}

// The object's address and kind on the item; a person remembers its node.
void SetNodeObject(QTreeWidgetItem *item, const TNodeObject &object) {
    // Each pointer type is reduced to a plain address. An alternative that is not a pointer counts
    // as "no object" and gives 0.
    const quintptr address =
        std::visit([](auto value) -> quintptr {
            if constexpr (std::is_pointer_v<decltype(value)>)
                return reinterpret_cast<quintptr>(value);
            else
                return 0;
        }, object);
    item->setData(0, RaceTreeRoles::NodeObjectRole, QVariant::fromValue(address));
    // The address alone does not tell its type, so the variant's index is kept beside it. That
    // ties the stored kind to the order of the alternatives in TNodeObject.
    item->setData(0, RaceTreeRoles::NodeKindRole, int(object.index()));
}

// Walks the whole subtree, so persons are found at any depth below the given item.
void RememberPersonNodes(QTreeWidgetItem *item) {
    if (TQOR_User *person = NodeObject<TQOR_User>(item))
        person->SetTreeNode(item);
    for (int i = 0; i < item->childCount(); ++i)
        RememberPersonNodes(item->child(i));
}

// Walks items and description side by side. This works because MakeTreeItem adds the children in
// the order of the description; the double bound stops at the shorter of the two.
void ApplyExpansion(QTreeWidgetItem *item, const TTreeNodeDesc &node) {
    item->setExpanded(node.expanded);
    for (int i = 0; i < item->childCount() && i < int(node.children.size()); ++i)
        ApplyExpansion(item->child(i), node.children[size_t(i)]);
}

QTreeWidgetItem *MakeMemberItem(TQOR_UserAdds *registration, const QString &caption, const QList<QIcon> &images) {
    TTreeNodeDesc node;
    node.caption = caption;
    node.image = NodeImage::kMember;
    node.object = registration;
    // The new item belongs to no tree yet; the caller has to insert it.
    return MakeTreeItem(node, images);
}

void MakeVisible(QTreeWidgetItem *item) {
    // An item outside a tree has no widget to scroll. For one inside, Qt also opens collapsed
    // parents to bring it into view.
    if (QTreeWidget *tree = item->treeWidget())
        tree->scrollToItem(item);
}

int RowCount(const QAbstractItemView *view) {
    // Counts the rows below the view's root index, which is what the view shows. No view or no
    // model counts as 0.
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    return model ? model->rowCount(view->rootIndex()) : 0;
}

// The row becomes current, selected whole and focused.
void FocusRow(QAbstractItemView *view, int row) {
    // The caller must have made sure that the view has a model and that the row exists; neither is
    // checked here.
    const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
    if (QItemSelectionModel *selection = view->selectionModel())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
    view->setFocus();
}

// The cell's text read as an integer; -1 when it is none.
int CellNumber(const QAbstractItemModel &model, const QModelIndex &index) {
    bool ok = false;
    // Reads the displayed text, not a stored number: "12" gives 12, while "abc" and an empty cell
    // give -1.
    const int value = model.data(index).toString().toInt(&ok);
    return ok ? value : -1;
}

} // namespace

// ---- Trees -------------------------------------------------------------------------

void SetTreeImages(QTreeWidget *tree, const QList<QIcon> &images) {
    // Only stores the list. Nodes already in the tree keep their icons; the new ones take effect
    // with the next node made or changed.
    if (tree)
        tree->setProperty(kImagesProperty, QVariant::fromValue(images));
}

QTreeWidgetItem *MakeTreeItem(const TTreeNodeDesc &node, const QList<QIcon> &images) {
    auto *item = new QTreeWidgetItem;
    item->setText(0, node.caption);
    SetNodeObject(item, node.object);
    SetNodeImage(item, node.image, images);
    // Depth first, in the order of the description. Each child is owned by its parent item, so
    // deleting the top item frees the whole branch.
    for (const TTreeNodeDesc &child : node.children)
        item->addChild(MakeTreeItem(child, images));
    return item;
}

void PutTreeNodes(QTreeWidget *tree, const TTreeNodes &nodes) {
    if (!tree)
        return;
    // The earlier state is saved and put back, so a caller that has already switched updates off
    // does not find them on again.
    const bool updates = tree->updatesEnabled();
    tree->setUpdatesEnabled(false);
    // Deletes each item of the tree, so item pointers kept from before the call are no longer
    // valid.
    tree->clear();
    const QList<QIcon> images = ImagesOf(tree);
    for (const TTreeNodeDesc &node : nodes) {
        QTreeWidgetItem *item = MakeTreeItem(node, images);
        tree->addTopLevelItem(item);
        // Only a node in the tree can be opened.
        ApplyExpansion(item, node);
        RememberPersonNodes(item);
    }
    tree->setUpdatesEnabled(updates);
}

void FillSectionTree(const QString &rootCaption, QTreeWidget *tree, const TRace_SectionManager &sections,
                     const TCore_MasterDataSettings &display) {
    PutTreeNodes(tree, {BuildSectionTree(rootCaption, sections, display)});
}

void FillParticipantTree(QTreeWidget *tree, const TRace_SectionManager &sections, TQOR_Section *section,
                         const ITextSource &texts) {
    PutTreeNodes(tree, BuildParticipantTree(sections, section, texts));
}

bool FillQualyGroupTree(TQOR_Section *section, QTreeWidget *tree, int mode, const ITextSource &texts) {
    const TGroupTree groups = BuildQualyGroupTree(section, mode, texts);
    // The tree is filled even when there are no groups; the flag is just passed on for the caller
    // to act upon.
    PutTreeNodes(tree, groups.nodes);
    return groups.hasGroups;
}

bool FillFinalGroupTree(TQOR_Section *section, QTreeWidget *tree, int mode, const ITextSource &texts) {
    const TGroupTree groups = BuildFinalGroupTree(section, mode, texts);
    PutTreeNodes(tree, groups.nodes);
    return groups.hasGroups;
}

void FillPersonTree(QTreeWidget *tree, const TCore_MasterData &masterData, const ITextSource &texts) {
    if (!tree)
        return;
    PutTreeNodes(tree, {BuildPersonTree(masterData, texts)});
    // Selecting the root and taking the focus sets this fill apart from the others, which leave
    // both alone.
    if (QTreeWidgetItem *root = tree->topLevelItem(0)) {
        tree->setCurrentItem(root);
        tree->setFocus();
    }
}

void SetTreeNodeImage(QTreeWidgetItem *node, int image) {
    // The icons come from the tree the node sits in. For a node outside a tree just the number is
    // stored.
    if (node)
        SetNodeImage(node, image, ImagesOf(node->treeWidget()));
}

void FillQualyHeatTree(QTreeWidget *tree, TQOR_Section *section, const ITextSource &texts) {
    PutTreeNodes(tree, BuildQualyHeatTree(section, texts));
}

void FillFinalHeatTree(QTreeWidget *tree, TQOR_Section *section, const ITextSource &texts) {
    PutTreeNodes(tree, BuildFinalHeatTree(section, texts));
}

// ---- Member nodes ------------------------------------------------------------------

void RenumberParticipantNodes(QTreeWidgetItem *groupNode, int mode, const ITextSource &texts) {
    if (!groupNode)
        return;
    // The number is the position in the group, counted from 1. A child without a registration
    // keeps its text but still uses up its position, so the child after it does not move up.
    for (int i = 0; i < groupNode->childCount(); ++i) {
        QTreeWidgetItem *child = groupNode->child(i);
        if (const TQOR_UserAdds *registration = NodeObject<TQOR_UserAdds>(child)) {
            // No caption means that the text stays as it is.
            if (const auto caption = MemberCaption(*registration, i + 1, mode, texts))
                child->setText(0, *caption);
        }
    }
}

void SetParticipantNodeText(QTreeWidgetItem *node, TQOR_UserAdds *registration, int number, int mode,
                            const ITextSource &texts) {
    if (!node || !registration)
        return;
    if (const auto caption = MemberCaption(*registration, number, mode, texts))
        node->setText(0, *caption);
}

bool AddParticipantNode(QTreeWidgetItem *node, TQOR_UserAdds *registration, int number, int mode,
                        const ITextSource &texts) {
    // True means "nothing went wrong", not "a node was added": missing arguments and a missing
    // caption also return true. Only an exception gives false.
    if (!node || !registration)
        return true;
    try {
        // With a member selected, the new one goes into the same group: level 1 is a member, so
        // its parent is the target. Otherwise the node itself is taken as the group.
        QTreeWidgetItem *target = TreeNodeLevel(node) == 1 ? node->parent() : node;
        const auto caption = MemberCaption(*registration, number, mode, texts);
        if (!caption)
            return true;
        QTreeWidgetItem *item = MakeMemberItem(registration, *caption, ImagesOf(target->treeWidget()));
        // Appended at the end, so the members before it keep their positions and need no
        // renumbering.
        target->addChild(item);
        MakeVisible(item);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void DeleteParticipantNode(QTreeWidgetItem *node, int mode, const ITextSource &texts) {
    if (!node)
        return;
    // The parent must be read before the node is deleted. Deleting an item also takes it out of
    // its parent, so the renumbering sees the closed gap: with the second of four gone, the last
    // two become 2 and 3. A top-level node has no parent, and the renumbering then does nothing.
    QTreeWidgetItem *parent = node->parent();
    delete node;
    RenumberParticipantNodes(parent, mode, texts);
}

bool InsertPlaceholderNode(QTreeWidgetItem *node, TQOR_UserAdds *registration, int mode,
                           const ITextSource &texts) {
    if (!node || !registration)
        return true;
    // Only a member has a place in a group to insert before; for other nodes nothing happens and
    // the result is still true.
    if (TreeNodeLevel(node) != 1)
        return true;
    try {
        QTreeWidgetItem *parent = node->parent();
        // The dash is a provisional text; the renumbering below replaces it when the registration
        // has a caption for its position.
        QTreeWidgetItem *item = MakeMemberItem(registration, QStringLiteral("-"), ImagesOf(parent->treeWidget()));
        // Goes in front of the given node. If that node was third, the new one becomes number 3
        // and the old one number 4.
        parent->insertChild(parent->indexOfChild(node), item);
        MakeVisible(item);
        RenumberParticipantNodes(parent, mode, texts);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool AddGroupNode(QTreeWidget *tree, TQOR_Group *group, const ITextSource &texts) {
    if (!tree || !group)
        return true;
    try {
        QTreeWidgetItem *item = MakeTreeItem(GroupNode(*group, texts), ImagesOf(tree));
        // Adds the group after the existing ones without clearing the tree, so other items and
        // pointers to them survive.
        tree->addTopLevelItem(item);
        MakeVisible(item);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Section box -------------------------------------------------------------------

int FillSectionComboBox(QComboBox *box, const TRace_SectionManager &sections, int phase, bool filter,
                        bool includeMembers, const TCore_MasterDataSettings &display) {
    if (!box)
        return 0;
    box->clear();
    // The key is stored as a plain int in the item data, so it can be read back without knowing
    // the key's own type.
    for (const TSectionChoice &choice : ListSectionChoices(sections, phase, filter, includeMembers, display))
        box->addItem(choice.name, QVariant::fromValue(int(choice.key)));
    if (box->count() > 0)
        box->setCurrentIndex(0);
    return box->count();
}

// ---- Grids -------------------------------------------------------------------------

void SelectGridRecordByKey(int key, QAbstractItemView *view, bool firstColumnOnly, int startRow) {
    const QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    const QModelIndex root = view->rootIndex();
    // The minimum keeps a model without columns at 0 instead of asking for a column that does not
    // exist.
    const int columns = firstColumnOnly ? std::min(1, model->columnCount(root)) : model->columnCount(root);
    // The search begins after startRow: -1 starts at row 0, and 4 starts at row 5, which allows
    // searching on from the last hit. It does not wrap round, and without a hit the selection
    // stays as it was.
    for (int row = std::max(startRow + 1, 0); row < model->rowCount(root); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (CellNumber(*model, model->index(row, column, root)) == key) {
                FocusRow(view, row);
                return;
            }
        }
    }
}

void SelectFirstGridRowAndEnable(QAbstractItemView *view, QWidget *button) {
    // A row is selected only when there is no choice to make. With none or several the selection
    // is cleared and the button disabled, so the user has to pick.
    const bool single = RowCount(view) == 1;
    if (single)
        FocusRow(view, 0);
    else
        TFlow_Template::ClearGridSelection(view);
    if (button)
        button->setEnabled(single);
}

void SelectFirstGridRow(QAbstractItemView *view) {
    SelectFirstGridRowAndEnable(view, nullptr);
}

void FocusGridAndSelectFirst(QAbstractItemView *view, QWidget *gridControl) {
    if (gridControl)
        gridControl->setFocus();
    // Here one row or more is enough, unlike in SelectFirstGridRow. FocusRow also moves the focus
    // to the view, so gridControl keeps it only when the grid is empty.
    if (RowCount(view) > 0)
        FocusRow(view, 0);
}

bool ShowGridFieldChooser(TGUI_BaseFormDlg *form, QAbstractItemView *view) {
    return TFlow_Handle::ShowGridFieldChooser(form, view);
}
