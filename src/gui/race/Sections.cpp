/*
 * Runs the dialog that moves sections between the master data and the loaded event and keeps
 * stored rows and memory in step. The form holds a tree of the event's sections and a grid of the
 * ones that can still be added; clicks, double clicks and drags on either end in AddSection,
 * RemoveSection or MoveSection. Adding and removing write the rows in one transaction and touch
 * the section manager after the commit, while a move reorders memory first and undoes that on
 * failure. Tree and grid share one chosen section, m_current, and a refill makes earlier tree
 * nodes invalid, so work that refills them is queued and carries sections or keys instead of
 * nodes.
 */
#include "gui/race/Sections.h"
#include "gui/reports/RaceOverview.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/FormControls.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/admin/Choosers.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "platform/SystemMessages.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QDrag>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

constexpr int SectionsCaptionText = 11600;
constexpr int SectionsHelpIndex = 66;
constexpr int SectionsDefaultWidth = 805;
constexpr int SectionsDefaultHeight = 464;
const QString SectionsLayoutFile = QStringLiteral("RaceManagerSection.ini");
const QString EventManagerTitle = QStringLiteral("EventManager");

// The sender ids and kinds on the bus.
constexpr int32_t SectionAdministrationId = 14;
// Used in both directions: Publish sends this kind with the dialog's own id as sender, and
// OnBusEvent reacts to it when the section administration is the sender.
constexpr uint8_t KindSectionsChanged = 3;

// The rule type indexes (TQOR_Rule::GetTypeIndex) that matter here.
constexpr int TypeIndexTopPlus = 1;
constexpr int TypeIndexCombination = 2;
constexpr int TypeIndexOpenPromo = 3;

// True means that the section has a rule, because CombinedMemberKind yields a linked kind from a
// rule's type index alone. AddSection relies on this when it dereferences GetRule() without a
// check.
bool IsCombining(const TQOR_Section &section)
{
    return CombinedMemberKind(section) != SectionKind::kOrdinary;
}

// A derived Top or Plus section (made from its parent in memory).
bool IsDerivedTopPlus(const TQOR_Section &section)
{
    // Works by exclusion: whatever is neither ordinary nor one of the two linked kinds counts as
    // derived. A new kind added to SectionKind would therefore be treated as derived here, and
    // could be neither dragged nor removed by hand.
    const int16_t kind = section.GetSectionData().GetAuxiliary();
    return kind != SectionKind::kOrdinary && kind != SectionKind::kLinked3 && kind != SectionKind::kLinked4;
}

// Reads the event data of the sections again from their stored rows: what
// stands in memory after a write that was rolled back. A section the event
// does not hold keeps no event data.
void ReloadSectionData(const std::vector<TQOR_Section *> &sections, const TRace_SectionManager &manager,
                       uint32_t eventKey)
{
    for (TQOR_Section *section : sections) {
        // Clearing comes before the membership test on purpose, so that a section whose entry into
        // the event failed ends up with empty data, while one that was already in the event gets
        // its stored row back.
        TQOR_SectionData &data = section->GetSectionData();
        data.Clear();
        if (!manager.Contains(section))
            continue;
        data.LoadByEventAndSection(eventKey, section->GetKey());
        data.UpdateCurrentTrack();
    }
}

} // namespace

// Gives the kind that the members of this section's rule carry in the event, not the kind of the
// section itself. A missing rule counts as index -1 and matches nothing; index 2 gives kLinked3,
// index 3 gives kLinked4, and index 1 stays ordinary.
int16_t CombinedMemberKind(const TQOR_Section &section)
{
    const TQOR_Rule *rule = section.GetRule();
    const int index = rule ? rule->GetTypeIndex() : -1;
    if (index == TypeIndexCombination)
        return SectionKind::kLinked3;
    if (index == TypeIndexOpenPromo)
        return SectionKind::kLinked4;
    return SectionKind::kOrdinary;
}

// ---- The drag ---------------------------------------------------------------

QMimeData *TSectionDrag::ToMime() const
{
    // The payload is the source word followed by one decimal key per line: keys 7 and 12 dragged
    // from the grid become "grid", "7" and "12" separated by line feeds. FromMime splits on the
    // same character, so both must change together.
    QByteArray payload = Source == FromTree ? QByteArrayLiteral("tree") : QByteArrayLiteral("grid");
    for (uint32_t key : Keys)
        payload += '\n' + QByteArray::number(key);
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(SectionDragMime), payload);
    return mime;
}

// Takes a payload whole or refuses it: an unknown source word, a part that is no number, a key of
// 0 or a list without keys gives false. On false the drag may already hold the source and the keys
// read before the bad part, so callers must not use it then.
bool TSectionDrag::FromMime(const QMimeData *mime, TSectionDrag &drag)
{
    const QString format = QString::fromLatin1(SectionDragMime);
    if (!mime || !mime->hasFormat(format))
        return false;
    const QList<QByteArray> parts = mime->data(format).split('\n');
    if (parts.isEmpty())
        return false;
    if (parts.first() == "tree")
        drag.Source = FromTree;
    else if (parts.first() == "grid")
        drag.Source = FromGrid;
    else
        return false;
    drag.Keys.clear();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        bool ok = false;
        const uint32_t key = parts[i].toUInt(&ok);
        if (!ok || key == 0)
            return false;
        drag.Keys.push_back(key);
    }
    return !drag.Keys.empty();
}

// ---- The tree ---------------------------------------------------------------

TSectionTree::TSectionTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Dragging copies, it does not move: the nodes are rebuilt from the section manager after a
    // drop, so the view itself must not take any out or put any in.
    setDefaultDropAction(Qt::CopyAction);
    setAutoScroll(true);
}

QStringList TSectionTree::mimeTypes() const
{
    return {QString::fromLatin1(SectionDragMime)};
}

// Without data the view starts no drag. This is how derived sections stay put: the flow's DragOf
// returns a drag without keys for them, and likewise for the root node.
QMimeData *TSectionTree::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    if (items.size() != 1 || !DragOf)
        return nullptr;
    const TSectionDrag drag = DragOf(items.first());
    return drag.Keys.empty() ? nullptr : drag.ToMime();
}

Qt::DropActions TSectionTree::supportedDropActions() const
{
    // A drag that ended as a move would take the nodes out of the tree.
    return Qt::CopyAction;
}

// The base class runs first for its own bookkeeping and may accept or ignore the event by its own
// rules; the decision made afterwards from the payload is the one that stands.
void TSectionTree::dragEnterEvent(QDragEnterEvent *event)
{
    QTreeWidget::dragEnterEvent(event);
    TSectionDrag drag;
    if (TSectionDrag::FromMime(event->mimeData(), drag)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TSectionTree::dragMoveEvent(QDragMoveEvent *event)
{
    // The view scrolls near its edges.
    QTreeWidget::dragMoveEvent(event);
    TSectionDrag drag;
    // Looks at the payload and not at the node below the pointer, so a drag can be dropped on
    // empty space too. The handler then gets no node.
    if (TSectionDrag::FromMime(event->mimeData(), drag)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Does not call the base class, which would try to insert the dropped data into the tree. The end
// of the drag has to be handled here instead: scrolling stopped, the view's state set back from
// dragging, and the drop marker painted away.
void TSectionTree::dropEvent(QDropEvent *event)
{
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    TSectionDrag drag;
    if (!TSectionDrag::FromMime(event->mimeData(), drag)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (Dropped)
        Dropped(drag, itemAt(event->position().toPoint()));
}

// The root node, which stands for the event, has no parent and gives null just as a missing node
// does. Callers that must tell the two apart test the node itself, as HandleDropsLater does.
TQOR_Section *TSectionTree::SectionOf(const QTreeWidgetItem *node)
{
    return node && node->parent() ? NodeObject<TQOR_Section>(node) : nullptr;
}

// Searches the direct children of the first root node and compares addresses without reading the
// section passed in. The queued handlers depend on that, since their section may have left the
// event before they run.
QTreeWidgetItem *TSectionTree::NodeOf(const TQOR_Section *section) const
{
    if (!section)
        return nullptr;
    QTreeWidgetItem *root = topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        if (SectionOf(root->child(i)) == section)
            return root->child(i);
    }
    return nullptr;
}

void TSectionTree::HandleDropsLater(QObject *context,
                                    std::function<void(const TSectionDrag &drag, QTreeWidgetItem *node)> handler)
{
    // The node is turned into its section at once because a refill before the queued call would
    // delete the node. Drag and handler are held by value, as this function has returned by the
    // time they are used.
    Dropped = [this, context, handler = std::move(handler)](const TSectionDrag &drag, QTreeWidgetItem *node) {
        // The node goes by its section (none for the root node).
        const TQOR_Section *target = SectionOf(node);
        const bool onRoot = node && !target;
        // Queued on the context object, so the call is dropped when that object is destroyed
        // first; the QPointer covers the tree itself going away. A drop on the root finds the root
        // of the tree as it is then, and a drop on empty space passes a null node on.
        QMetaObject::invokeMethod(
            context,
            [tree = QPointer<TSectionTree>(this), handler, drag, target, onRoot] {
                if (!tree)
                    return;
                QTreeWidgetItem *node = target ? tree->NodeOf(target) : nullptr;
                if (!node && onRoot)
                    node = tree->topLevelItem(0);
                if (target && !node)
                    return; // the section left the event meanwhile
                handler(drag, node);
            },
            Qt::QueuedConnection);
    };
}

// ---- The grid's model -------------------------------------------------------

Qt::ItemFlags TSectionGridModel::flags(const QModelIndex &index) const
{
    // The drop flag is set for the invalid index too, which stands for the area below the rows.
    // Without it a grid with few or no rows would refuse sections dragged out of the event.
    Qt::ItemFlags flags = TListModel::flags(index) | Qt::ItemIsDropEnabled;
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList TSectionGridModel::mimeTypes() const
{
    return {QString::fromLatin1(SectionDragMime)};
}

Qt::DropActions TSectionGridModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

Qt::DropActions TSectionGridModel::supportedDropActions() const
{
    return Qt::CopyAction;
}

QMimeData *TSectionGridModel::mimeData(const QModelIndexList &indexes) const
{
    TSectionDrag drag;
    drag.Source = TSectionDrag::FromGrid;
    // The view passes one index per cell, so a selected row comes in once per column: two rows
    // across four columns make eight indexes but must give two keys. The search by key removes the
    // repeats and keeps the order of first appearance.
    for (const QModelIndex &index : indexes) {
        const TQOR_Section *section = RowAt(index.row());
        if (section && std::find(drag.Keys.begin(), drag.Keys.end(), section->GetKey()) == drag.Keys.end())
            drag.Keys.push_back(section->GetKey());
    }
    return drag.Keys.empty() ? nullptr : drag.ToMime();
}

// Row, column and parent are ignored, because the place of a drop in the grid has no meaning: the
// flow fills the list from the master data. Without an Accepts callback any readable section drag
// is taken.
bool TSectionGridModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    TSectionDrag drag;
    return TSectionDrag::FromMime(data, drag) && (!Accepts || Accepts(drag));
}

// Inserts no rows itself. It hands the drag to the callback and reports the drop as handled; the
// new row appears when the flow fills the grid again. The payload is decoded once more because
// canDropMimeData keeps its result to itself.
bool TSectionGridModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                     const QModelIndex &parent)
{
    TSectionDrag drag;
    if (!canDropMimeData(data, action, row, column, parent) || !TSectionDrag::FromMime(data, drag))
        return false;
    if (Dropped)
        Dropped(drag);
    return true;
}

// ---- TGUI_SectionsDlg -------------------------------------------------------

TGUI_SectionsDlg::TGUI_SectionsDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_SectionsDlg"));

    gbEvent = Named(new QGroupBox(this), "gbEvent", TextId(11602));
    tvSectionTree = Named(new TSectionTree(gbEvent), "tvSectionTree");
    (new QVBoxLayout(gbEvent))->addWidget(tvSectionTree);

    gbFacts = Named(new QGroupBox(this), "gbFacts", TextId(11610));
    lblParticipants = Named(new QLabel(gbFacts), "lblParticipants", TextId(11611));
    lblArrangements = Named(new QLabel(gbFacts), "lblArrangements", TextId(11612));
    lblResults = Named(new QLabel(gbFacts), "lblResults", TextId(11613));
    // The dash is also what ShowSectionFacts shows while no section is chosen, so the panel looks
    // the same before the first choice and after one is dropped.
    lblParticipantsValue = Named(new QLabel(QStringLiteral("-"), gbFacts), "lblParticipantsValue");
    lblArrangementsValue = Named(new QLabel(QStringLiteral("-"), gbFacts), "lblArrangementsValue");
    lblResultsValue = Named(new QLabel(QStringLiteral("-"), gbFacts), "lblResultsValue");
    auto *facts = new QGridLayout(gbFacts);
    facts->addWidget(lblParticipants, 0, 0);
    facts->addWidget(lblParticipantsValue, 0, 1);
    facts->addWidget(lblArrangements, 1, 0);
    facts->addWidget(lblArrangementsValue, 1, 1);
    facts->addWidget(lblResults, 2, 0);
    facts->addWidget(lblResultsValue, 2, 1);
    facts->setColumnStretch(1, 1);

    btnAddSection = Named(new QPushButton(this), "btnAddSection", TextId(11604));
    btnRemoveSection = Named(new QPushButton(this), "btnRemoveSection", TextId(11605));
    btnAddSections = Named(new QPushButton(this), "btnAddSections", TextId(11606));
    btnRemoveSections = Named(new QPushButton(this), "btnRemoveSections", TextId(11607));
    // The buttons start disabled. The flow enables the two for a single section as a highlight
    // changes in grid or tree, and the two for whole lists in UpdateButtons.
    for (QPushButton *button : {btnAddSection, btnRemoveSection, btnAddSections, btnRemoveSections})
        button->setEnabled(false);
    // The column of buttons stands in the middle of its panel's height.
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAddSection);
    buttons->addWidget(btnRemoveSection);
    buttons->addSpacing(12);
    buttons->addWidget(btnAddSections);
    buttons->addWidget(btnRemoveSections);
    buttons->addStretch(1);

    gbSections = Named(new QGroupBox(this), "gbSections", TextId(11603));
    lpSections = new TListPage(gbSections, "cxSectionTable");
    lpSections->setObjectName(QStringLiteral("cxGridSection"));
    edtTools = lpSections->edtTools;
    cxSectionTable = lpSections->Grid();
    cxSectionTable->setDragEnabled(true);
    cxSectionTable->setAcceptDrops(true);
    cxSectionTable->setDragDropMode(QAbstractItemView::DragDrop);
    cxSectionTable->setDefaultDropAction(Qt::CopyAction);
    // A line between two rows would promise an insert position, which the grid's model ignores.
    cxSectionTable->setDropIndicatorShown(false);
    (new QVBoxLayout(gbSections))->addWidget(lpSections);

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));

    auto *left = new QVBoxLayout;
    left->addWidget(gbEvent, 1);
    left->addWidget(gbFacts);
    auto *top = new QHBoxLayout;
    // Tree side and grid share the width 2 to 3, and the button column between them takes just
    // what it needs: of 500 pixels for both sides, the left gets 200 and the grid 300, as far as
    // their minimum sizes allow.
    top->addLayout(left, 2);
    top->addLayout(buttons);
    top->addWidget(gbSections, 3);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    auto *column = new QVBoxLayout(this);
    column->addLayout(top, 1);
    column->addLayout(bottom);

    resize(SectionsDefaultWidth, SectionsDefaultHeight);
    SetPlacement(DialogIds::Sections, SectionsDefaultWidth, SectionsDefaultHeight);
    SetCaptionKey(TextId(SectionsCaptionText), SectionsHelpIndex);
    FormCreate();
}

// ---- TFlow_Sections ---------------------------------------------------------

TFlow_Sections::TFlow_Sections(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context)
{
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::Sections);
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
    CreateForm();
}

TFlow_Sections::~TFlow_Sections()
{
    // The grid pointer is cleared before the form is destroyed, so that a highlight signal raised
    // while the controls go finds no grid and GridHighlightChanged returns at once.
    m_grid = nullptr;
    m_form.reset();
}

// Builds the form and connects it, without filling in any section; Show does that. The constructor
// calls it, and Show calls it again if the form is missing.
void TFlow_Sections::CreateForm()
{
    m_form.reset(new TGUI_SectionsDlg(Environment()));
    AttachForm(*m_form.get());
    TGUI_SectionsDlg *form = m_form.get();

    // Key and check mark supply a typed value besides their text. As a number 9 comes before 10,
    // which the texts alone would order the other way round.
    TListColumns<TQOR_Section> columns = {
        {TextId(12300), 50, [](const TQOR_Section &s) { return QString::number(s.GetKey()); },
         [](const TQOR_Section &s) { return QVariant(s.GetKey()); }},
        {TextId(12299), 200, [](const TQOR_Section &s) { return s.GetName(); }},
        {TextId(12305), 80, [](const TQOR_Section &s) { return s.GetCode(); }},
        {TextId(2918), 60, [](const TQOR_Section &s) { return CheckMark(s.GetIsEFRASection()); },
         [](const TQOR_Section &s) { return QVariant(s.GetIsEFRASection()); }},
    };
    m_grid = new TSectionGridModel(std::move(columns));
    form->lpSections->SetModel(m_grid, Environment(), SectionsLayoutFile);
    m_grid->SetFilter([](const TQOR_Section &s, const QString &filter) { return s.MatchesFilter(filter); });

    // The drops run after the drag has ended: what they do may open a
    // chooser or a message box and fills the tree and the grid anew.
    m_grid->Accepts = [](const TSectionDrag &drag) { return GridAccepts(drag); };
    // Sends the drop through the event loop with the form as receiver, so a form destroyed in
    // between cancels it. The drag is captured by value for the same reason.
    m_grid->Dropped = [this, form](const TSectionDrag &drag) {
        QMetaObject::invokeMethod(form, [this, drag] { DropOnGrid(drag); }, Qt::QueuedConnection);
    };
    // Returning no keys is the refusal: TSectionTree::mimeData then starts no drag. The root node
    // has no section and is refused by the same test.
    form->tvSectionTree->DragOf = [](QTreeWidgetItem *node) {
        TSectionDrag drag;
        drag.Source = TSectionDrag::FromTree;
        if (const TQOR_Section *section = SectionOfNode(node); section && !IsDerivedTopPlus(*section))
            drag.Keys.push_back(section->GetKey());
        return drag;
    };
    form->tvSectionTree->HandleDropsLater(
        form, [this](const TSectionDrag &drag, QTreeWidgetItem *node) { DropOnTree(drag, node); });

    QObject::connect(form->lpSections, &TListPage::HighlightChanged, form, [this] { GridHighlightChanged(); });
    // Adding refills the grid that is still sending this signal, so the work waits until the grid
    // has finished with the double click or key press.
    QObject::connect(form->lpSections, &TListPage::RowActivated, form, [this](int) {
        QMetaObject::invokeMethod(m_form.get(), [this] { AddSectionClick(); }, Qt::QueuedConnection);
    });
    // The node highlighted in the tree is the chosen one: a press, the arrow
    // keys, a Ctrl+click that takes it out (none then).
    QObject::connect(form->tvSectionTree, &QTreeWidget::itemSelectionChanged, form, [this] {
        // Refilling the tree changes its selection and raises this signal. Without the guard each
        // refill would run TreeClick with no node and lose the chosen section.
        if (!m_fillingTree)
            TreeClick(HighlightedTreeNode());
    });
    QObject::connect(form->tvSectionTree, &QTreeWidget::itemDoubleClicked, form, [this](QTreeWidgetItem *node) {
        const TQOR_Section *section = SectionOfNode(node);
        if (!section)
            return;
        // Carries the section and looks its node up when the call runs, as the tree may have been
        // filled anew by then. If the section has gone, the lookup gives null and TreeDoubleClick
        // does nothing.
        QMetaObject::invokeMethod(
            m_form.get(), [this, section] { TreeDoubleClick(NodeOfSection(section)); }, Qt::QueuedConnection);
    });
    QObject::connect(form->btnAddSection, &QPushButton::clicked, form, [this] { AddSectionClick(); });
    QObject::connect(form->btnRemoveSection, &QPushButton::clicked, form, [this] { RemoveSectionClick(); });
    QObject::connect(form->btnAddSections, &QPushButton::clicked, form, [this] { AddAllClick(); });
    QObject::connect(form->btnRemoveSections, &QPushButton::clicked, form, [this] { RemoveAllClick(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [form] { form->CloseForm(); });
}

// The order counts. Initialise clears the old filter first, the list of available sections must be
// built before the grid shows it, and UpdateButtons comes after both fills because it reads the
// rows shown in the grid and the nodes in the tree.
void TFlow_Sections::Show()
{
    if (!m_form)
        CreateForm();
    Initialise();
    BuildAvailableList();
    FillTree();
    FillGrid();
    UpdateButtons();
    m_form->ShowForm();
}

// Shows the form with the content it has. Nothing is read again, so the chosen section and the
// filter stay as they are.
void TFlow_Sections::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

void TFlow_Sections::Initialise()
{
    // Both pointers go before anything is refilled: the section may belong to an event that is no
    // longer loaded, and the node to an earlier filling of the tree.
    m_current = nullptr;
    m_currentNode = nullptr;
    if (!m_form)
        return;
    m_form->SetCaptionKey(TextId(SectionsCaptionText), SectionsHelpIndex);
    m_form->lpSections->ClearFilter();
    ShowSectionFacts();
}

void TFlow_Sections::OnBusEvent(int32_t senderId, uint8_t kind, int32_t)
{
    // Kind and sender must both match. A message of the same kind from another sender, or another
    // kind from the section administration, leaves the lists alone.
    if (senderId == SectionAdministrationId && kind == KindSectionsChanged)
        Refresh();
}

// Brings every view in line with the section manager and the master data, after successful changes
// and after writes that failed. The choice is dropped first because the chosen section may be
// gone, so callers that still need the section keep their own pointer.
void TFlow_Sections::Refresh()
{
    m_current = nullptr;
    m_currentNode = nullptr;
    if (!m_form)
        return;
    BuildAvailableList();
    FillTree();
    FillGrid();
    UpdateButtons();
    // UpdateButtons leaves these two alone, and filling the grid may have raised highlight signals
    // that enabled Add. With the choice dropped, both must end up disabled.
    m_form->btnAddSection->setEnabled(false);
    m_form->btnRemoveSection->setEnabled(false);
    ShowSectionFacts();
    if (m_context.Overview)
        m_context.Overview->Rebuild();
}

// ---- Lists, tree and grid ---------------------------------------------------

void TFlow_Sections::BuildAvailableList()
{
    // A section is on offer when the event does not hold it yet and its rule configuration is
    // valid for the points schemes. Without master data or a race manager the list stays empty,
    // and so does the grid.
    m_available.clear();
    if (!m_context.MasterData || !m_context.RaceManager)
        return;
    const TRace_SectionManager &manager = m_context.RaceManager->GetSectionManager();
    const TQOR_P_SchemeList &points = m_context.MasterData->PointsSchemes();
    const TQOR_SectionList &sections = m_context.MasterData->Sections();
    for (int i = 0; i < sections.Count(); ++i) {
        TQOR_Section *section = sections.Item(i);
        if (section && !manager.Contains(section) && section->ValidateRuleConfiguration(points, false))
            m_available.push_back(section);
    }
}

void TFlow_Sections::FillTree()
{
    if (!m_form)
        return;
    TSectionTree *tree = m_form->tvSectionTree;
    if (!m_context.RaceManager) {
        // The guard covers clear() as well, since removing a selected node raises the selection
        // signal just as a filling does.
        const QScopedValueRollback filling(m_fillingTree, true);
        tree->clear();
        m_currentNode = nullptr;
        return;
    }
    const TCore_MasterDataSettings display =
        m_context.MasterData ? m_context.MasterData->Settings() : TCore_MasterDataSettings();
    {
        // The rollback object sits in its own block, so the guard is lifted as soon as the nodes
        // are in place and also if the filling throws.
        const QScopedValueRollback filling(m_fillingTree, true);
        FillSectionTree(m_context.RaceManager->GetCurrentEvent().GetEventName(), tree,
                        m_context.RaceManager->GetSectionManager(), display);
    }
    // The old node died with the refill, so it is looked up again by section. After a move this
    // keeps the choice; for a section chosen in the grid it gives null, as that one has no node.
    m_currentNode = m_current ? NodeOfSection(m_current) : nullptr;
}

void TFlow_Sections::FillGrid()
{
    if (m_grid)
        m_grid->SetRows(m_available);
}

void TFlow_Sections::UpdateButtons()
{
    if (!m_form)
        return;
    // Add all depends on the rows the grid shows, so this must run after FillGrid. Remove all is
    // enabled as soon as the tree has a root node, even one without sections; RemoveAllClick
    // handles that case by returning early.
    const bool eventLoaded = m_context.RaceManager && m_context.RaceManager->IsEventLoaded();
    m_form->btnAddSections->setEnabled(eventLoaded && m_grid && !m_grid->ShownRows().empty());
    m_form->btnRemoveSections->setEnabled(m_form->tvSectionTree->topLevelItemCount() > 0);
}

std::vector<TQOR_Section *> TFlow_Sections::ViewSections() const
{
    return m_grid ? m_grid->ShownRows() : std::vector<TQOR_Section *>();
}

TQOR_Section *TFlow_Sections::SectionOfNode(const QTreeWidgetItem *node)
{
    return TSectionTree::SectionOf(node);
}

QTreeWidgetItem *TFlow_Sections::NodeOfSection(const TQOR_Section *section) const
{
    return m_form ? m_form->tvSectionTree->NodeOf(section) : nullptr;
}

// ---- Selection and facts ----------------------------------------------------

TQOR_Section *TFlow_Sections::HighlightedGridSection() const
{
    return m_form && m_grid ? m_grid->RowAt(m_form->lpSections->HighlightedRow()) : nullptr;
}

// The choice is shared with the tree, so losing the highlight here must not always clear it. A
// section picked in the tree is contained in the event and stays chosen; one picked in the grid is
// not, and its facts disappear along with the highlight.
void TFlow_Sections::GridHighlightChanged()
{
    if (!m_form || !m_grid)
        return;
    // The section highlighted in the grid is the one Add takes; the current
    // row alone may be one the user took out.
    TQOR_Section *section = HighlightedGridSection();
    if (section && section != m_current) {
        m_current = section;
        ShowSectionFacts();
    } else if (!section && m_current && m_context.RaceManager
               && !m_context.RaceManager->GetSectionManager().Contains(m_current)) {
        // The grid's section is no longer highlighted (or gone); one chosen
        // in the tree stays.
        m_current = nullptr;
        ShowSectionFacts();
    }
    // The button follows the highlighted grid row and not m_current, which may be a section chosen
    // in the tree that is already in the event.
    const bool eventLoaded = m_context.RaceManager && m_context.RaceManager->IsEventLoaded();
    m_form->btnAddSection->setEnabled(section && eventLoaded);
}

void TFlow_Sections::TreeClick(QTreeWidgetItem *node)
{
    if (!m_form)
        return;
    // Everything is reset before the node is looked at, so a click on the root node or a node
    // taken out by Ctrl+click ends with no choice, Remove disabled and dashes as facts.
    m_currentNode = node;
    m_current = nullptr;
    m_form->btnRemoveSection->setEnabled(false);
    // Applies to calls from code with a node that is not highlighted yet. Selecting it would raise
    // the selection signal and enter this method a second time, hence the guard.
    if (node && !node->isSelected()) {
        const QScopedValueRollback filling(m_fillingTree, true);
        m_form->tvSectionTree->setCurrentItem(node);
    }
    TQOR_Section *section = SectionOfNode(node);
    if (section) {
        m_current = section;
        // Derived sections live and die with their parent. They can be chosen to see their facts,
        // but neither dragged nor removed on their own.
        const bool derived = IsDerivedTopPlus(*section);
        m_form->tvSectionTree->setDragEnabled(!derived);
        m_form->btnRemoveSection->setEnabled(!derived);
    }
    ShowSectionFacts();
}

// Stricter than the Remove button: members of a combining section are left out too, so a double
// click takes out ordinary sections and nothing else. TreeClick runs first because
// RemoveSectionClick works on the node highlighted in the tree.
void TFlow_Sections::TreeDoubleClick(QTreeWidgetItem *node)
{
    TQOR_Section *section = SectionOfNode(node);
    if (!section || section->GetSectionData().GetAuxiliary() != SectionKind::kOrdinary)
        return;
    TreeClick(node);
    RemoveSectionClick();
}

void TFlow_Sections::ShowSectionFacts()
{
    if (!m_form)
        return;
    if (!m_current) {
        m_form->lblParticipantsValue->setText(QStringLiteral("-"));
        m_form->lblArrangementsValue->setText(QStringLiteral("-"));
        m_form->lblResultsValue->setText(QStringLiteral("-"));
        return;
    }
    // Two database counts follow on the main thread, so the wait cursor stays until the method
    // returns.
    TBusyCursor busy;
    m_form->lblParticipantsValue->setText(QString::number(m_current->GetParticipantManager().GetCount()));
    const uint32_t key = m_current->GetKey();
    // A count that fails counts as none.
    const auto count = [this, key](const QString &sql) -> uint32_t {
        // A missing engine or a failed query gives 0, which the labels show as none. The facts are
        // for information, so a failure here must not stop the choice of a section.
        TNexus_ServerEngine *engine = Environment().Engine;
        if (!engine)
            return 0;
        try {
            return TBaseObject::CountRows(*engine, sql, {key});
        } catch (const std::exception &) {
            return 0;
        }
    };
    // The condition names the section but not the event. The number itself is not shown either;
    // what matters below is whether it is above 0.
    const uint32_t groups = count(QStringLiteral("SELECT count(*) FROM linkup WHERE section_id = ?1"));
    const uint32_t results = count(QStringLiteral(
        "SELECT count(*) FROM linkup l, results r WHERE r.group_id = l.group_id AND l.section_id = ?1"));
    m_form->lblArrangementsValue->setText(m_form->GetText(TextId(groups > 0 ? 11614 : 11615)));
    m_form->lblResultsValue->setText(m_form->GetText(TextId(results > 0 ? 11616 : 11617)));
}

// ---- Buttons ----------------------------------------------------------------

void TFlow_Sections::AddSectionClick()
{
    // Takes the section from the grid's highlight and not from m_current, which may come from the
    // tree.
    TQOR_Section *section = HighlightedGridSection();
    if (!section)
        return;
    m_current = section;
    // AddSection returns false when the choice of a track ended without one. The button then stays
    // enabled, so the user can try again with the same row.
    if (AddSection(section, true) && m_form)
        m_form->btnAddSection->setEnabled(false);
}

QTreeWidgetItem *TFlow_Sections::HighlightedTreeNode() const
{
    if (!m_form)
        return nullptr;
    // Reads the selection and not the current item: after a Ctrl+click the node is still current
    // but no longer selected, and it must not be removed then.
    const QList<QTreeWidgetItem *> selected = m_form->tvSectionTree->selectedItems();
    return selected.size() == 1 ? selected.front() : nullptr;
}

void TFlow_Sections::RemoveSectionClick()
{
    // The section highlighted in the tree, whatever the grid shows.
    TQOR_Section *section = SectionOfNode(HighlightedTreeNode());
    if (!section || IsDerivedTopPlus(*section))
        return;
    RemoveChosenSection(section);
}

void TFlow_Sections::RemoveChosenSection(TQOR_Section *section)
{
    const TQOR_Rule *rule = section->GetRule();
    // Only sections with a Top/Plus rule ask for their derived sections to be collected too.
    // Members of a combining section need no flag, since RemoveSection finds them itself.
    const bool topPlus = rule && rule->GetTypeIndex() == TypeIndexTopPlus;
    RemoveSection(section, true, topPlus);
}

void TFlow_Sections::AddAllClick()
{
    if (!m_context.RaceManager || !m_context.RaceManager->IsEventLoaded())
        return;
    // The list as it stands now; adding a combining section takes members
    // out of it, which are then skipped as event sections.
    const std::vector<TQOR_Section *> sections = m_available;
    // Walks over a copy because a failed write inside AddSection calls Refresh, which rebuilds
    // m_available and would invalidate the iteration.
    for (TQOR_Section *section : sections) {
        // Leaving the track chooser without a track ends the whole run. A section that is refused
        // or could not be stored returns true, so the run goes on with the next one.
        if (!AddSection(section, false))
            break;
    }
    // The single calls were made without notification, so views and bus are brought up to date
    // once for the whole run. The object 0 stands in place of a section key, as the change
    // concerns more than one section.
    Refresh();
    Publish(0);
}

void TFlow_Sections::RemoveAllClick()
{
    if (!m_form || !m_context.RaceManager)
        return;
    TRace_SectionManager &manager = m_context.RaceManager->GetSectionManager();
    if (manager.GetSectionCount() == 0)
        return;
    if (ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(TextId(11609)), mkConfirmation, mbOk | mbCancel)
        != mrOk)
        return;
    // One call can take several sections: with five in the event and a combining section with two
    // members in first place, the count falls from 5 to 2. The loop therefore asks for the first
    // section each time instead of counting an index.
    while (manager.GetSectionCount() > 0) {
        const int before = manager.GetSectionCount();
        // Stops on a refusal, such as a section whose heat is running, and also when the count did
        // not fall, which would otherwise loop forever.
        if (!RemoveSection(manager.GetSection(0), false) || manager.GetSectionCount() >= before)
            break;
    }
    // Runs after an early stop as well, since the sections removed up to then are already
    // committed, each call in its own transaction.
    Refresh();
    Publish(0);
}

// ---- Drag and drop ----------------------------------------------------------

void TFlow_Sections::DropOnTree(const TSectionDrag &drag, QTreeWidgetItem *node)
{
    if (!m_context.MasterData || !m_context.RaceManager || drag.Keys.empty())
        return;
    // A section from the grid is looked up in the master data, as the event does not hold it yet.
    // The node is ignored: AddSection puts new sections at the end. Of several dragged keys the
    // first one counts.
    if (drag.Source == TSectionDrag::FromGrid) {
        TQOR_Section *section = m_context.MasterData->Sections().FindByKey(drag.Keys.front());
        if (!section)
            return;
        m_current = section;
        AddSection(section, true);
        return;
    }
    // Within the tree: onto the place of the node dropped on (the root node
    // is the first place).
    TRace_SectionManager &manager = m_context.RaceManager->GetSectionManager();
    TQOR_Section *section = manager.FindByKey(drag.Keys.front());
    if (!section || !node)
        return;
    // The place is the node's position among its siblings at the time of the drop. Dropped on the
    // third child a section goes to index 2, and dropped on the root node to index 0.
    const int index = node->parent() ? node->parent()->indexOfChild(node) : 0;
    MoveSection(section, index);
}

void TFlow_Sections::DropOnGrid(const TSectionDrag &drag)
{
    // The drag is tested again because the drop was queued, and the event may have changed since
    // the grid accepted it.
    if (!GridAccepts(drag) || !m_context.RaceManager || drag.Keys.empty())
        return;
    TQOR_Section *section = m_context.RaceManager->GetSectionManager().FindByKey(drag.Keys.front());
    if (!section || IsDerivedTopPlus(*section))
        return;
    m_current = section;
    RemoveChosenSection(section);
}

// ---- Adding -----------------------------------------------------------------

bool TFlow_Sections::AddSection(TQOR_Section *section, bool notify)
{
    // The result tells a batch whether to go on, not whether the section was added. False comes
    // from a track choice that ended without a track; missing input, a section already in the
    // event, an invalid rule and a failed write all return true.
    if (!section || !m_context.RaceManager || !m_context.MasterData || !m_context.RaceManager->IsEventLoaded())
        return true;
    TCore_RaceManager &race = *m_context.RaceManager;
    TRace_SectionManager &manager = race.GetSectionManager();
    TCore_MasterData &masterData = *m_context.MasterData;
    const TQOR_P_SchemeList &points = masterData.PointsSchemes();
    // A section of the event is never entered twice.
    if (manager.Contains(section) || !section->ValidateRuleConfiguration(points, true))
        return true;

    // The track of the organiser.
    const uint32_t eventKey = race.GetCurrentEvent().GetKey();
    // Three cases follow. Without a known host or without tracks, an error is posted and the
    // section is entered with no track; a single track is taken without asking; with two or more
    // the user has to choose.
    TQOR_Host *host = masterData.Hosts().FindByKey(race.GetCurrentEvent().GetHostId());
    TQOR_Track *track = nullptr;
    if (!host || host->GetTrackCount() == 0) {
        if (m_context.SystemMessages && m_form) {
            const QString hostName = host ? host->GetName() : race.GetCurrentEvent().GetHostName();
            m_context.SystemMessages->PostText(smError, EventManagerTitle,
                                               FillPlaceholders(m_form->GetText(TextId(21002)), {hostName}));
        }
    } else if (host->GetTrackCount() == 1) {
        track = host->GetTrack(0);
    } else {
        TGUI_SectionsDlg *form = m_form.get();
        // The form is disabled while the chooser is open, so no second add or remove can start
        // from its controls, and it is enabled again before the result is examined, so that
        // leaving early cannot keep it locked.
        if (form)
            form->setEnabled(false);
        bool chosen = false;
        {
            TFlow_ChooseTrack chooser(Environment(), form);
            chosen = chooser.Execute(host);
            track = chosen ? chooser.Selected() : nullptr;
        }
        if (form)
            form->setEnabled(true);
        if (!chosen || !track)
            return false;
    }

    // The member sections a combining rule brings along.
    struct TMember {
        TQOR_Section *section;
        // Noted before anything is changed. Later on the manager also contains the members entered
        // here, so asking it again could no longer tell which ones were there before.
        bool inEvent;
    };
    std::vector<TMember> members;
    int16_t memberKind = SectionKind::kOrdinary;
    if (IsCombining(*section)) {
        const TQOR_Rule &rule = *section->GetRule();
        memberKind = CombinedMemberKind(*section);
        // The rule's places count from 1. A place whose key finds no section in the master data is
        // skipped, as is a member whose own rule configuration is not valid; the combining section
        // is then entered with the members that remain.
        for (int n = 1; n <= TQOR_Rule::kCombinedSections; ++n) {
            TQOR_Section *member = masterData.Sections().FindByKey(rule.GetCombinedSectionKey(n));
            // Named twice, or the combining section itself: entered once.
            if (!member || member == section
                || std::any_of(members.begin(), members.end(), [member](const TMember &m) { return m.section == member; }))
                continue;
            if (!member->ValidateRuleConfiguration(points, true))
                continue;
            members.push_back({member, manager.Contains(member)});
        }
    }

    // The rows first, whole or not at all.
    std::vector<TQOR_Section *> touched = {section};
    // Runs parallel to touched, index for index, so the error branch can give each section its
    // former track back.
    std::vector<TQOR_Track *> tracksBefore = {section->GetTrack()};
    for (const TMember &member : members) {
        touched.push_back(member.section);
        tracksBefore.push_back(member.section->GetTrack());
    }
    // Starts from cleared data, so nothing from an earlier event gets into the new row. Without a
    // track the track id is set to 0 explicitly. A failed insert throws, which leaves the block
    // before Commit and leads to the one error branch for all rows.
    const auto enter = [eventKey, track](TQOR_Section &entered, uint32_t sortIndex, uint32_t parent, int16_t kind) {
        TQOR_SectionData &data = entered.GetSectionData();
        data.Clear();
        entered.SetTrack(track);
        if (!track)
            data.SetTrackId(0);
        entered.SetEvent(eventKey);
        data.SetSortIndex(sortIndex);
        data.SetParentId(parent);
        data.SetAuxiliary(kind);
        data.UpdateCurrentTrack();
        if (data.Insert() == 0)
            throw std::runtime_error("the section data were not stored");
    };
    try {
        TNexus_ServerEngine &engine = section->GetEngine();
        TSqliteTransaction transaction(engine.GetDatabase());
        // Asked once, because the manager does not know the new sections until after the commit.
        // From there each new member adds 10: with a next index of 40, the section gets 40 and two
        // new members get 50 and 60. A member already in the event uses up no number.
        uint32_t sortIndex = manager.NextSortIndex();
        enter(*section, sortIndex, 0, SectionKind::kOrdinary);
        for (const TMember &member : members) {
            // A member that is already in the event keeps its row with track and sort index; it
            // just gets the combining section as parent and the linked kind.
            if (member.inEvent) {
                TQOR_SectionData &data = member.section->GetSectionData();
                data.SetParentId(section->GetKey());
                data.SetAuxiliary(memberKind);
                if (!data.Update())
                    throw std::runtime_error("the section data were not found");
            } else {
                sortIndex += 10;
                enter(*member.section, sortIndex, section->GetKey(), memberKind);
            }
        }
        transaction.Commit();
    } catch (const std::exception &error) {
        // Sections outside the event have no row to recover from, so their track is put back by
        // hand. Those in the event get theirs from the stored row in ReloadSectionData, which runs
        // afterwards and also empties the data of the others.
        for (size_t i = 0; i < touched.size(); ++i) {
            if (!manager.Contains(touched[i]))
                touched[i]->SetTrack(tracksBefore[i]);
        }
        ReloadSectionData(touched, manager, eventKey);
        Refresh();
        if (m_form)
            ShowMessageBoxOnForm(*m_form.get(),
                                 FillPlaceholders(m_form->GetText(TextId(11618)), {QString::fromUtf8(error.what())}),
                                 mkError, mbOk);
        return true;
    }

    // Then the event in memory.
    section->SetInUse(true);
    if (TQOR_Rule *rule = section->GetRule())
        rule->SetInUse(true);
    if (host)
        host->SetInUse(true);
    if (track)
        track->SetInUse(true);
    // Follows the commit, so the manager never holds a section whose row was rolled back.
    manager.AddSection(section);
    QString loadError;
    // A load error is kept as text and not thrown: the rows are committed and the section is in
    // the event, so the remaining steps must still run. Should several loads fail, the last reason
    // is the one shown.
    const auto loadParticipants = [&loadError](TQOR_Section &loaded) {
        try {
            loaded.GetParticipantManager().LoadParticipants(loaded.GetKey());
        } catch (const std::exception &error) {
            loadError = QString::fromUtf8(error.what());
        }
    };
    for (const TMember &member : members) {
        // A member that was in the event before has been marked as used and entered already;
        // adding it again would list it twice.
        if (member.inEvent)
            continue;
        member.section->SetInUse(true);
        if (TQOR_Rule *rule = member.section->GetRule())
            rule->SetInUse(true);
        manager.AddSection(member.section);
        loadParticipants(*member.section);
    }
    // A combining section takes its drivers from its members instead of loading its own. This must
    // therefore come after the loop above, which loads the participants of the new members.
    if (IsCombining(*section))
        CopyLinkedSectionParticipants(*section);
    else
        loadParticipants(*section);
    if (!loadError.isEmpty() && m_form)
        ShowMessageBoxOnForm(*m_form.get(), loadError, mkError, mbOk);

    // A single add refreshes and publishes here; AddAllClick passes false and does both once at
    // the end.
    if (notify) {
        Refresh();
        Publish(int32_t(section->GetKey()));
    }
    return true;
}

// ---- Removing ---------------------------------------------------------------

bool TFlow_Sections::RemoveSection(TQOR_Section *section, bool confirm, bool withDerived)
{
    // True means that the section has left both the database and the event. A section not in the
    // event, a refused confirmation, a heat under way and a failed write give false and leave the
    // event's sections in place.
    if (!section || !m_context.RaceManager)
        return false;
    TCore_RaceManager &race = *m_context.RaceManager;
    TRace_SectionManager &manager = race.GetSectionManager();
    if (!manager.Contains(section))
        return false;
    if (confirm && m_form
        && ShowMessageBoxOnForm(*m_form.get(), FillPlaceholders(m_form->GetText(TextId(11608)), {section->GetName()}),
                                mkConfirmation, mbOk | mbCancel)
               != mrOk)
        return false;

    // What goes: the members of a combining rule (from the last to the
    // first), the section, then its derived Top and Plus sections.
    const uint32_t key = section->GetKey();
    // Collected completely before anything is deleted, so that the heat check and the transaction
    // cover the whole group. For a combining section with members M1 and M2, in that order in the
    // event, the list is M2, M1 and then the section itself.
    std::vector<TQOR_Section *> removed;
    const bool combining = IsCombining(*section);
    for (int i = manager.GetSectionCount() - 1; i >= 0; --i) {
        TQOR_Section *other = manager.GetSection(i);
        if (combining && other != section && other->GetSectionData().GetParentId() == key)
            removed.push_back(other);
    }
    removed.push_back(section);
    if (withDerived) {
        for (int i = 0; i < manager.GetSectionCount(); ++i) {
            TQOR_Section *other = manager.GetSection(i);
            const TQOR_SectionData &data = other->GetSectionData();
            if (other != section && data.GetParentId() == key
                && (data.GetAuxiliary() == SectionKind::kTop || data.GetAuxiliary() == SectionKind::kPlus))
                removed.push_back(other);
        }
    }

    // The section whose heat is prepared or running stays: the race manager
    // and the race window work on its groups.
    const TRaceState state = race.GetRaceState();
    const bool heatUnderWay = state == TRaceState::rsStarted || state == TRaceState::rsInterrupted
                              || state == TRaceState::rsPrepared || state == TRaceState::rsRaceOver;
    // Tests the whole list and not just the chosen section: a running heat of one member keeps its
    // combining section in the event too. The list holds no null, so a match also proves that
    // there is an active section whose name can be shown.
    if (heatUnderWay && std::find(removed.begin(), removed.end(), race.GetActiveSection()) != removed.end()) {
        if (m_form)
            ShowMessageBoxOnForm(*m_form.get(),
                                 FillPlaceholders(m_form->GetText(TextId(11619)), {race.GetActiveSection()->GetName()}),
                                 mkWarning, mbOk);
        return false;
    }

    // The rows first, whole or not at all.
    const uint32_t eventKey = race.GetCurrentEvent().GetKey();
    try {
        TSqliteTransaction transaction(section->GetEngine().GetDatabase());
        for (TQOR_Section *gone : removed) {
            TQOR_SectionData &data = gone->GetSectionData();
            // Data without a key have no stored row, so there is nothing to delete for them.
            if (data.GetKey() != 0)
                data.Delete();
        }
        transaction.Commit();
    } catch (const std::exception &error) {
        // Some of the data objects may have gone through Delete before the failure. Since the
        // manager still contains their sections, their state is read back from the rows that the
        // rollback kept.
        ReloadSectionData(removed, manager, eventKey);
        Refresh();
        if (m_form)
            ShowMessageBoxOnForm(*m_form.get(),
                                 FillPlaceholders(m_form->GetText(TextId(11618)), {QString::fromUtf8(error.what())}),
                                 mkError, mbOk);
        return false;
    }

    // Then the event in memory. Rules and tracks stay marked while another
    // section of the event still uses them.
    std::vector<TQOR_Rule *> rules;
    std::vector<TQOR_Track *> tracks;
    std::vector<uint32_t> parents;
    // Parent, rule and track are read before DeleteSection, because a derived section no longer
    // exists after it. The chosen section is dropped first for the same reason.
    for (TQOR_Section *gone : removed) {
        if (gone == m_current)
            m_current = nullptr;
        if (const uint32_t parent = gone->GetSectionData().GetParentId(); parent != 0)
            parents.push_back(parent);
        if (TQOR_Rule *rule = gone->GetRule())
            rules.push_back(rule);
        if (TQOR_Track *track = gone->GetTrack())
            tracks.push_back(track);
        gone->SetInUse(false);
        // The index is looked up for each section anew, as every deletion shifts the ones behind
        // it.
        manager.DeleteSection(manager.IndexOf(gone)); // a derived section is freed here
    }
    const auto usedByEvent = [&manager](const auto &uses) {
        for (int i = 0; i < manager.GetSectionCount(); ++i) {
            if (uses(*manager.GetSection(i)))
                return true;
        }
        return false;
    };
    // Checked after all deletions, so that only the sections left in the event count. If two
    // sections share a rule and one goes, the rule stays marked; when the second goes, it is
    // released. A rule listed twice just gets the same answer twice.
    for (TQOR_Rule *rule : rules)
        rule->SetInUse(usedByEvent([rule](const TQOR_Section &s) { return s.GetRule() == rule; }));
    for (TQOR_Track *track : tracks)
        track->SetInUse(usedByEvent([track](const TQOR_Section &s) { return s.GetTrack() == track; }));
    // A combining section that stays keeps the drivers of its remaining
    // members only.
    for (uint32_t parent : parents) {
        // If the combining section went together with its members, the lookup finds nothing and
        // there is nothing to copy. It succeeds when a single member was taken out of a combining
        // section that stays.
        if (TQOR_Section *combining = manager.FindByKey(parent))
            CopyLinkedSectionParticipants(*combining);
    }
    // The node may stand for a section that has just been removed, and without a refresh here
    // nothing else would reset it.
    m_currentNode = nullptr;

    // The flag for asking also decides who reports: a removal without a question is part of a
    // batch, whose caller refreshes and publishes once. The key was copied at the start, so it
    // does not depend on the section here.
    if (confirm) {
        Refresh();
        Publish(int32_t(key));
    }
    return true;
}

// ---- Moving -----------------------------------------------------------------

bool TFlow_Sections::MoveSection(TQOR_Section *section, int index)
{
    if (!section || !m_context.RaceManager)
        return false;
    TRace_SectionManager &manager = m_context.RaceManager->GetSectionManager();
    const int from = manager.IndexOf(section);
    if (from < 0)
        return false;
    // The manager reorders in memory first and returns the place the section really got, which may
    // differ from the one asked for. If that is the old place, nothing is written.
    const int to = manager.MoveSection(section, index);
    if (to == from)
        return false;
    std::vector<TQOR_Section *> sections;
    for (int b = 0; b < manager.GetSectionCount(); ++b)
        sections.push_back(manager.GetSection(b));
    try {
        TSqliteTransaction transaction(section->GetEngine().GetDatabase());
        for (size_t b = 0; b < sections.size(); ++b) {
            // The new order is numbered 10, 20, 30 and so on, so the third section gets 30.
            // Sections that already have their number are skipped, which leaves those outside the
            // moved range unwritten if they were numbered this way before.
            const uint32_t sortIndex = uint32_t(10 * b + 10);
            if (sections[b]->GetSortIndex() != sortIndex)
                sections[b]->SetSortIndex(sortIndex);
        }
        transaction.Commit();
    } catch (const std::exception &error) {
        // Memory already has the new order here. The stored sort indexes have to be read back
        // first, since Sort orders by them and would otherwise keep the order that was not saved.
        ReloadSectionData(sections, manager, m_context.RaceManager->GetCurrentEvent().GetKey());
        manager.Sort();
        FillTree();
        if (m_form)
            ShowMessageBoxOnForm(*m_form.get(),
                                 FillPlaceholders(m_form->GetText(TextId(11618)), {QString::fromUtf8(error.what())}),
                                 mkError, mbOk);
        return false;
    }
    // A move changes neither the available sections nor the choice, so the tree and the overview
    // are enough; the grid is not refilled and nothing is sent on the bus.
    FillTree();
    if (m_context.Overview)
        m_context.Overview->Rebuild();
    return true;
}

// Object is the key of the one section concerned, or 0 after a batch. Without an event bus the
// message is simply not sent.
void TFlow_Sections::Publish(int32_t object) const
{
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), KindSectionsChanged, object);
}
