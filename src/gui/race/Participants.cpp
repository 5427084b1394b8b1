/*
 * Lets the operator put registrations into a section of the loaded event, take them out again and
 * hand out pilot numbers. The form builds the controls; TFlow_Participants holds the chosen
 * section and the candidate list, which the grid shows without owning. Buttons, Enter and drops
 * between grid and tree end in AddCandidates or RemoveParticipants, which write within one
 * transaction and, on failure, rebuild memory from the stored rows. After a successful add or
 * remove, the grid, tree and buttons are refilled and the section's key goes out on the bus.
 * Registrations with key 0 exist in memory alone until they are added, and the grid must let go of
 * them before they are freed.
 */
#include "gui/race/Participants.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/GridLayout.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "model/Club.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/ParticipantManager.h"
#include "model/phases/PilotRecords.h"
#include "model/phases/SectionManagers.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceTrees.h"
#include "race/SectionManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace {

// These numbers are text ids and go through TextId() where they are used. The three Failed texts
// are shown by ShowFailure, which puts the reason of the failure into them.
constexpr int ParticipantsCaptionText = 16439;
constexpr int ParticipantsHelpIndex = 4;
constexpr int ParticipantsDefaultWidth = 1000;
constexpr int ParticipantsDefaultHeight = 600;
constexpr int TextRemoveAllQuestion = 2219;
constexpr int TextRenumberQuestion = 12487;
constexpr int TextResetNumbersQuestion = 12520;
constexpr int TextAddFailed = 2223;
constexpr int TextRemoveFailed = 2224;
constexpr int TextNumbersFailed = 2225;
// Sender id and kind of what the dialog announces and hears.
constexpr int BusKindParticipantsChanged = 4;
// The senders OnBusEvent listens to. The kind numbers it compares have a meaning per sender, so
// the same kind from two senders is not the same message.
constexpr int SenderPersons = DialogIds::UserAdministration;
constexpr int SenderImport = DialogIds::DataImport;
constexpr int SenderSections = DialogIds::Sections;
constexpr int SenderSectionAdministration = DialogIds::SectionAdministration;
// The race types that have a pilot row without group per participant.
const TGroupType HeatRaceTypes[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy};
constexpr uint32_t NoFinalLevel = 0;
constexpr uint8_t NoLetter = 26;

// The failed step's message.
[[noreturn]] void Fail(const QString &what)
{
    // The throw leaves the open TSqliteTransaction before its Commit. The catch in AddCandidates,
    // RemoveParticipants or ChangeNumbers then repairs the memory and shows this text as the
    // reason.
    throw std::runtime_error(what.toStdString());
}

} // namespace

// ---- The participant tree ---------------------------------------------------------

TParticipantTreeWidget::TParticipantTreeWidget(QWidget *parent) : QTreeWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drag events of a scroll area arrive at its viewport, so the viewport has to accept drops as
    // well as the widget.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the one action used throughout. The nodes change place because the controller
    // refills the tree after a drop, not because the view moves them.
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
    setAutoScroll(true);
}

// Replaces the drag of the base class: the payload comes from the MakeDrag callback and not from
// the tree's items. No drag starts when the callback is not set or returns false. The actions
// asked for by the view are ignored in favour of copy.
void TParticipantTreeWidget::startDrag(Qt::DropActions)
{
    TParticipantDrag drag;
    if (!MakeDrag || !MakeDrag(drag))
        return;
    auto *started = new QDrag(this);
    // setMimeData takes over the data, hence the release(). The QDrag itself is not deleted here,
    // as Qt disposes of it after the drag.
    started->setMimeData(ParticipantDragToMime(drag).release());
    started->exec(Qt::CopyAction, Qt::CopyAction);
}

void TParticipantTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    Judge(event);
}

void TParticipantTreeWidget::dragMoveEvent(QDragMoveEvent *event)
{
    // Judged twice on purpose. The first verdict decides whether the base class gets the event at
    // all, and the base class then sets its own verdict by the tree's items. The last Judge puts
    // ours back.
    Judge(event);
    // Scrolling near the edges while dragging.
    if (event->isAccepted())
        QTreeWidget::dragMoveEvent(event);
    Judge(event);
}

// Does not call the base class, which would try to insert the dropped data as tree items. The
// payload is checked again here, because the candidates may have changed since the last move
// event.
void TParticipantTreeWidget::dropEvent(QDropEvent *event)
{
    TParticipantDrag drag;
    if (!ParticipantDragFromMime(event->mimeData(), drag) || !CanDrop || !CanDrop(drag)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (Drop)
        Drop(drag);
}

// Shared by the enter and the move event, both of which derive from QDropEvent. A payload that
// cannot be read, an unset CanDrop and a refusal by CanDrop all end in ignore().
void TParticipantTreeWidget::Judge(QDropEvent *event)
{
    TParticipantDrag drag;
    if (ParticipantDragFromMime(event->mimeData(), drag) && CanDrop && CanDrop(drag)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- Drag and drop -------------------------------------------------------------

std::unique_ptr<QMimeData> ParticipantDragToMime(const TParticipantDrag &drag)
{
    // Layout of the payload: one byte for the source, four for the count, then eight per item
    // (registration key, person key). Two items make 5 + 2 * 8 = 21 bytes. ParticipantDragFromMime
    // checks this size exactly, so both functions must change together.
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << quint8(drag.source) << quint32(drag.items.size());
    for (const TParticipantDragItem &item : drag.items)
        out << quint32(item.registrationKey) << quint32(item.personKey);
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QString::fromLatin1(ParticipantDragMimeType), data);
    return mime;
}

// Reads what ParticipantDragToMime wrote. On a false result the caller's drag is left as it was,
// because the items are gathered in a local value and moved over at the very end.
bool ParticipantDragFromMime(const QMimeData *mime, TParticipantDrag &drag)
{
    const QString type = QString::fromLatin1(ParticipantDragMimeType);
    if (!mime || !mime->hasFormat(type))
        return false;
    const QByteArray data = mime->data(type);
    QDataStream in(data);
    // For 21 bytes the check below compares count * 8 with 21 - 5 = 16, so just a count of 2
    // passes. It calculates in 64 bits because a large 32-bit count times 8 would wrap round and
    // could match by accident. It also stands before the loop, so a damaged count never drives the
    // reading.
    quint8 source = 0;
    quint32 count = 0;
    in >> source >> count;
    // Each item takes eight bytes: a count beyond the data is damage.
    if (in.status() != QDataStream::Ok || source > TParticipantDrag::FromTree ||
        qint64(count) * 8 != qint64(data.size()) - 5)
        return false;
    TParticipantDrag read;
    read.source = TParticipantDrag::TSource(source);
    for (quint32 i = 0; i < count; ++i) {
        quint32 key = 0, person = 0;
        in >> key >> person;
        read.items.push_back({key, person});
    }
    if (in.status() != QDataStream::Ok)
        return false;
    drag = std::move(read);
    return true;
}

// ---- The candidate grid ----------------------------------------------------------

// The list model with the running row number and the grid's drag.
class TParticipantCandidateGrid::TModel : public TListModel<TQOR_UserAdds> {
public:
    using TListModel<TQOR_UserAdds>::TListModel;

    // The row number belongs to the position in the grid and not to the registration, so it is
    // made here from the index: row 0 shows "1" and gives the number 0 for the user role. After
    // sorting or filtering the numbers still run from 1 downwards. Other columns and roles go to
    // the list model.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (index.isValid() && index.column() == ColNumber && (role == Qt::DisplayRole || role == Qt::UserRole))
            return role == Qt::DisplayRole ? QVariant(QString::number(index.row() + 1)) : QVariant(index.row());
        return TListModel<TQOR_UserAdds>::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags flags = TListModel<TQOR_UserAdds>::flags(index);
        if (index.isValid())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }
    QStringList mimeTypes() const override { return {QString::fromLatin1(ParticipantDragMimeType)}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    // The caller takes ownership of the result. A null result when no row yields a candidate keeps
    // the view from starting a drag.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        TParticipantDrag drag;
        drag.source = TParticipantDrag::FromGrid;
        // The view passes one index per cell, so a highlighted row comes several times. Sorted and
        // made unique, the rows 3, 1, 3, 1 become 1, 3, and each candidate is dragged once, in
        // grid order.
        std::vector<int> rows;
        for (const QModelIndex &index : indexes)
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows) {
            // An unsaved candidate has key 0, which several candidates may share. The person key
            // goes along so that CandidateOfDragItem can still tell them apart.
            if (const TQOR_UserAdds *candidate = RowAt(row))
                drag.items.push_back({candidate->GetKey(), candidate->GetUserId()});
        }
        return drag.items.empty() ? nullptr : ParticipantDragToMime(drag).release();
    }
};

namespace {

// The state as the grid writes it.
QString StateText(int state)
{
    return QStringLiteral("     %1").arg(state);
}

} // namespace

TParticipantCandidateGrid::TParticipantCandidateGrid(TListPage *page, const TDialogEnvironment &env,
                                                     TCore_MasterData *masterData, const QString &layoutFile,
                                                     TStateOf stateOf, TColumnSet columnSet)
    : QObject(page), m_page(page), m_stateOf(std::move(stateOf))
{
    // The sort key of the names, worked out once per registration.
    auto nameKeys = std::make_shared<std::unordered_map<const TQOR_UserAdds *, QString>>();
    // The map is shared with the name column's sort function, which holds its own reference.
    // SetCandidates can therefore refill it through m_nameKeys, and the column stays valid
    // whichever of the two goes first.
    m_nameKeys = nameKeys;
    const auto personOf = [](const TQOR_UserAdds &r) { return r.GetUser(); };
    TListColumns<TQOR_UserAdds> columns;
    // The Col constants used further down are positions in this list, so inserting or moving a
    // column means changing them too. The row number has no getter, since TModel::data answers for
    // it.
    columns.emplace_back(TextId(12300), 40, nullptr);
    // The state as a bare number, with the same number to sort by. This column is hidden below;
    // the mark column next to it shows the state as a colour.
    columns.emplace_back(0, 0, [this](const TQOR_UserAdds &r) { return QString::number(StateOf(r)); },
                         [this](const TQOR_UserAdds &r) { return StateOf(r); });
    // The wizard's in-use cell is its colour alone.
    const bool stateAsText = columnSet == TColumnSet::ParticipantsDialog;
    columns.emplace_back(0, 40,
                         [this, stateAsText](const TQOR_UserAdds &r) {
                             return stateAsText ? StateText(StateOf(r)) : QString();
                         },
                         [this](const TQOR_UserAdds &r) { return StateOf(r); },
                         [this](const TQOR_UserAdds &r) { return StateColour(StateOf(r)); });
    columns.emplace_back(TextId(12323), 80, [](const TQOR_UserAdds &r) { return r.GetLicenceCode(); });
    // Shows the display name but sorts by its upper-case form, so that case does not split the
    // order. The sort key comes from the prepared map, as a sort asks for it many times per row. A
    // registration missing from the map has its key worked out on the spot.
    columns.emplace_back(
        TextId(12299), 200,
        [personOf](const TQOR_UserAdds &r) {
            const TQOR_User *person = personOf(r);
            return person ? person->GetDisplayName() : QString();
        },
        [nameKeys, personOf](const TQOR_UserAdds &r) -> QVariant {
            const auto found = nameKeys->find(&r);
            if (found != nameKeys->end())
                return found->second;
            const TQOR_User *person = personOf(r);
            return person ? UpperCaseUnicode(person->GetDisplayName()) : QString();
        });
    const bool wizard = columnSet == TColumnSet::RaceWizard;
    if (wizard) {
        // Section name for the wizard, mechanic for the dialog. Either way exactly one column
        // stands at this place, so the columns behind it up to the country have the same position
        // in both sets.
        columns.emplace_back(TextId(12320), 150, [masterData](const TQOR_UserAdds &r) {
            return masterData ? masterData->GetSectionDisplayName(r.GetSectionId()) : QString();
        });
    } else {
        columns.emplace_back(TextId(12301), 150, [masterData](const TQOR_UserAdds &r) {
            return masterData && r.GetMechId() != 0 ? masterData->GetUserName(r.GetMechId()) : QString();
        });
    }
    columns.emplace_back(TextId(12298), 150, [](const TQOR_UserAdds &r) {
        return r.GetClub() ? r.GetClub()->GetClubName() : QString();
    });
    columns.emplace_back(TextId(12322), 120, [masterData, personOf](const TQOR_UserAdds &r) {
        const TQOR_User *person = personOf(r);
        return person && masterData ? person->GetBlockName(masterData->Blocks()) : QString();
    });
    columns.emplace_back(TextId(12295), 80, [personOf](const TQOR_UserAdds &r) {
        const TQOR_User *person = personOf(r);
        return person ? person->GetCountry() : QString();
    });
    if (!wizard) {
        columns.emplace_back(TextId(12466), 120, [masterData](const TQOR_UserAdds &r) {
            return masterData && r.GetTeamId() != 0 ? masterData->GetTeamName(r.GetTeamId()) : QString();
        });
        // The second function gives the number itself for sorting. By the shown text, 10 would
        // come before 9.
        columns.emplace_back(
            TextId(235), 70, [](const TQOR_UserAdds &r) { return QString::number(r.GetPilotNr()); },
            [](const TQOR_UserAdds &r) { return r.GetPilotNr(); });
    }

    m_model = new TModel(std::move(columns));
    m_model->SetFilter([](const TQOR_UserAdds &r, const QString &text) { return r.MatchesFilter(text); });
    QTableView *grid = m_page->Grid();
    // Sorted by name unless the saved layout says otherwise.
    grid->setSortingEnabled(true);
    // Set before SetModel, which is handed the layout file and may replace this order by the saved
    // one.
    grid->horizontalHeader()->setSortIndicator(ColName, Qt::AscendingOrder);
    m_page->SetModel(m_model, env, layoutFile);
    m_model->setHeaderData(ColStateMark, Qt::Horizontal, QStringLiteral("i"));

    QHeaderView *header = grid->horizontalHeader();
    // A damaged or missing layout leaves the row number hidden, as the
    // form shows it at first.
    const bool restored = !layoutFile.isEmpty() && !env.ProgramFolder.isEmpty() &&
                          RestoreGridLayout(grid, GridLayoutFileName(env.ProgramFolder, layoutFile));
    if (!restored)
        grid->setColumnHidden(ColNumber, true);
    // Row number, state and its mark come first; the state stays hidden.
    header->moveSection(header->visualIndex(ColNumber), 0);
    header->moveSection(header->visualIndex(ColState), 1);
    header->moveSection(header->visualIndex(ColStateMark), 2);
    // Set after the restore for the same reason: a saved layout can neither bring the raw state
    // into view nor hide its mark.
    grid->setColumnHidden(ColState, true);
    grid->setColumnHidden(ColStateMark, false);
    // The restored sort column may lie outside this column set, which has fewer columns for the
    // wizard than for the dialog. The name takes over then, before the index is used to sort.
    if (header->sortIndicatorSection() < 0 || header->sortIndicatorSection() >= m_model->columnCount())
        header->setSortIndicator(ColName, Qt::AscendingOrder);
    m_model->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());

    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->setDragEnabled(true);
    grid->setDragDropMode(QAbstractItemView::DragDrop);
    grid->setDefaultDropAction(Qt::CopyAction);
    grid->setDropIndicatorShown(false);
    grid->setAcceptDrops(true);
    grid->viewport()->setAcceptDrops(true);
    // Two filters are needed: drag events reach the viewport, key presses reach the grid itself.
    // eventFilter tells them apart by the watched object.
    grid->viewport()->installEventFilter(this);
    grid->installEventFilter(this);

    // This signal may carry null when there is no candidate at the row, and its receivers must
    // allow for that. CandidateActivated below is sent for an existing candidate only.
    connect(m_page, &TListPage::CurrentRowChanged, this,
            [this](int row) { emit CurrentCandidateChanged(CandidateAt(row)); });
    connect(m_page, &TListPage::RowActivated, this, [this](int row) {
        if (TQOR_UserAdds *candidate = CandidateAt(row))
            emit CandidateActivated(candidate);
    });
}

TParticipantCandidateGrid::~TParticipantCandidateGrid() = default;

// Any other state gives an invalid QColor, which means no colour of its own.
QColor TParticipantCandidateGrid::StateColour(int state)
{
    switch (state) {
    case CandidateState::kAddable: return QColor(0x00, 0xFF, 0x00);
    case CandidateState::kParticipant: return QColor(0xFF, 0x00, 0x00);
    case CandidateState::kUnsaved: return QColor(0xFF, 0xFF, 0x00);
    default: return QColor();
    }
}

// Takes the candidates to show but not their ownership; null entries are not allowed. The caller
// must pass a new or empty list before it frees a registration shown here, since both the rows and
// the name keys hold its address.
void TParticipantCandidateGrid::SetCandidates(const std::vector<TQOR_UserAdds *> &candidates)
{
    // The keys are rebuilt before SetRows, so that a sort of the new rows finds them. Old entries
    // have to go: a new registration may get the address of a freed one and would sort by the
    // wrong name.
    m_nameKeys->clear();
    for (const TQOR_UserAdds *candidate : candidates) {
        const TQOR_User *person = candidate->GetUser();
        m_nameKeys->emplace(candidate, person ? UpperCaseUnicode(person->GetDisplayName()) : QString());
    }
    m_model->SetRows(std::vector<TQOR_UserAdds *>(candidates));
    TFlow_Template::ClearGridSelection(Grid());
}

// Filters the rows already held once more, without a new list. The name keys are not rebuilt, so a
// person renamed in the meantime needs SetCandidates to sort by the new name.
void TParticipantCandidateGrid::Refill()
{
    m_model->Refilter();
    TFlow_Template::ClearGridSelection(Grid());
}

QTableView *TParticipantCandidateGrid::Grid() const
{
    return m_page->Grid();
}

int TParticipantCandidateGrid::RowCount() const
{
    return m_model->rowCount();
}

TQOR_UserAdds *TParticipantCandidateGrid::CandidateAt(int row) const
{
    return m_model->RowAt(row);
}

TQOR_UserAdds *TParticipantCandidateGrid::CurrentCandidate() const
{
    return CandidateAt(m_page->CurrentRow());
}

std::vector<TQOR_UserAdds *> TParticipantCandidateGrid::SelectedCandidates() const
{
    // Exactly the highlighted rows: the current row may be one the user
    // took out of them.
    QList<int> rows = m_page->HighlightedRows();
    // Top to bottom as shown. The Enter key relies on this order when it takes the front entry as
    // the topmost row.
    std::sort(rows.begin(), rows.end());
    std::vector<TQOR_UserAdds *> selected;
    for (int row : rows) {
        if (TQOR_UserAdds *candidate = CandidateAt(row))
            selected.push_back(candidate);
    }
    return selected;
}

std::vector<TQOR_UserAdds *> TParticipantCandidateGrid::ShownCandidates() const
{
    return m_model->ShownRows();
}

// Without a canDrop the grid refuses drags; without a drop an accepted one has no effect. The
// checks run on each move of the mouse, so canDrop should be quick and change nothing.
void TParticipantCandidateGrid::SetDropHandlers(std::function<bool(const TParticipantDrag &)> canDrop,
                                                std::function<void(const TParticipantDrag &)> drop)
{
    m_canDrop = std::move(canDrop);
    m_drop = std::move(drop);
}

bool TParticipantCandidateGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Other events are passed on before Grid() is asked, which goes through m_page.
    if (!IsUserInputEvent(event))
        return false;
    QTableView *grid = Grid();
    if (watched == grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Only the topmost highlighted candidate is announced, as a signal that an activation
            // took place. The dialog answers it with AddSelected, which takes all the highlighted
            // rows.
            const std::vector<TQOR_UserAdds *> chosen = SelectedCandidates();
            if (!chosen.empty())
                emit CandidateActivated(chosen.front());
            // Consumed even when nothing is highlighted, so the view does not act on the key as
            // well.
            return true;
        }
    }
    if (watched == grid->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, which makes one cast
            // enough for the two cases.
            auto *drop = static_cast<QDropEvent *>(event);
            TParticipantDrag drag;
            if (ParticipantDragFromMime(drop->mimeData(), drag) && m_canDrop && m_canDrop(drag)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            // Stops the event here. Passed on, the view would judge the drag again by its model
            // and could overrule the verdict.
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            TParticipantDrag drag;
            if (ParticipantDragFromMime(drop->mimeData(), drag) && m_canDrop && m_canDrop(drag)) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                if (m_drop)
                    m_drop(drag);
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---- What every page that picks participants shares ------------------------------

TParticipantSideControls BuildParticipantSide(QWidget *parent, const char *sectionBoxName, const char *treeName)
{
    // Builds the section box above the participant tree. The returned column is a layout without a
    // parent: the caller has to add it to a layout of its own. The tree's group box has the
    // stretch, so it takes the spare height.
    TParticipantSideControls side;
    side.gbSection = Named(new QGroupBox(parent), "gbSection", TextId(2202));
    side.sectionBox = Named(new QComboBox(side.gbSection), sectionBoxName);
    // The section box takes the width of its panel minus 16.
    side.sectionBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *sectionBox = new QVBoxLayout(side.gbSection);
    sectionBox->setContentsMargins(8, 8, 8, 8);
    sectionBox->addWidget(side.sectionBox);

    side.gbParticipants = Named(new QGroupBox(parent), "gbParticipants", TextId(2213));
    side.tree = Named(new TParticipantTreeWidget(side.gbParticipants), treeName);
    side.tree->setHeaderHidden(true);
    auto *treeBox = new QVBoxLayout(side.gbParticipants);
    treeBox->addWidget(side.tree);

    side.column = new QVBoxLayout;
    side.column->addWidget(side.gbSection);
    side.column->addWidget(side.gbParticipants, 1);
    return side;
}

TParticipantButtons BuildParticipantButtons(QWidget *parent, const char *const (&names)[4], const int (&textIds)[4])
{
    TParticipantButtons buttons;
    // Pairs the buttons with names and textIds by position: add, remove, add all, remove all.
    // Callers must pass both arrays in this order. None is an auto-default button, so Enter
    // pressed elsewhere in a dialog does not trigger one.
    QPushButton **each[] = {&buttons.add, &buttons.remove, &buttons.addAll, &buttons.removeAll};
    for (int i = 0; i < 4; ++i) {
        *each[i] = Named(new QPushButton(parent), names[i], textIds[i]);
        (*each[i])->setAutoDefault(false);
    }
    // These two depend on a highlighted row or node and start off. The two buttons for all need no
    // selection and stay on.
    buttons.add->setEnabled(false);
    buttons.remove->setEnabled(false);
    return buttons;
}

void SetParticipantTreeImages(QTreeWidget *tree, const std::function<QIcon(int)> &images)
{
    if (!tree || !images)
        return;
    QList<QIcon> icons;
    // The place in the list is the image index the tree nodes refer to, so the 22 images from 0 to
    // 21 are asked for in order and without gaps.
    for (int index = 0; index <= 21; ++index)
        icons.append(images(index));
    SetTreeImages(tree, icons);
}

// The order of the tests counts. Key 0 is checked first, so an unstored registration is reported
// as unsaved whatever the section holds. Without a section, a stored registration counts as
// addable.
int CandidateStateIn(const TQOR_Section *section, const TQOR_UserAdds &registration)
{
    if (registration.GetKey() == 0)
        return CandidateState::kUnsaved;
    if (section && section->GetParticipantManager().Contains(&registration))
        return CandidateState::kParticipant;
    return CandidateState::kAddable;
}

void ReadSectionCandidates(TCore_MasterData &masterData, const TQOR_Section &section, bool virtualUser,
                           std::vector<TQOR_UserAdds *> &candidates, std::vector<TQOR_UserAdds *> &made)
{
    // Appends to both lists and clears neither, so the caller empties them first. The list object
    // ends with this function, while the pointers to its registrations live on in candidates and
    // made.
    const std::unique_ptr<TQOR_UserAddsList> pilots = masterData.GetPilotsOfSection(section.GetKey(), virtualUser);
    const TRace_ParticipantManager &participants = section.GetParticipantManager();
    for (int i = 0; i < pilots->Count(); ++i) {
        TQOR_UserAdds *registration = pilots->GetItem(i);
        // A registration without a key was made for this list and has no row yet. It goes into
        // made as well as into candidates, because the caller has to free it with
        // FreeUnstoredRegistrations unless it gets stored.
        if (registration->GetKey() == 0)
            made.push_back(registration);
        else if (participants.Contains(registration))
            continue;
        candidates.push_back(registration);
    }
}

void FreeUnstoredRegistrations(std::vector<TQOR_UserAdds *> &made)
{
    // An entry that received a key in the meantime is stored and in use elsewhere, so it is left
    // alone. The others are first taken out of their person's list, which would otherwise keep a
    // pointer to freed memory. No grid or selection may still refer to them at this point.
    for (TQOR_UserAdds *registration : made) {
        if (registration->GetKey() != 0)
            continue;
        if (TQOR_User *person = registration->GetUser())
            person->RemovePilot(registration);
        delete registration;
    }
    made.clear();
}

// A stored item is found by its registration key alone, an unstored one by its person among the
// candidates without a key. The item {12, 7} matches key 12 whoever the person is; {0, 7} matches
// the unsaved registration of person 7 and never a stored one.
TQOR_UserAdds *CandidateOfDragItem(const std::vector<TQOR_UserAdds *> &candidates, const TParticipantDragItem &item)
{
    for (TQOR_UserAdds *candidate : candidates) {
        if (item.registrationKey != 0 ? candidate->GetKey() == item.registrationKey
                                      : candidate->GetKey() == 0 && candidate->GetUserId() == item.personKey)
            return candidate;
    }
    return nullptr;
}

std::vector<TQOR_UserAdds *> DraggedCandidates(const std::vector<TQOR_UserAdds *> &candidates,
                                               const TParticipantDrag &drag)
{
    // One entry per item, in the same order, with null for an item that matches no candidate. Call
    // CanDropCandidates first, which refuses a drag with such an item.
    std::vector<TQOR_UserAdds *> dragged;
    for (const TParticipantDragItem &item : drag.items)
        dragged.push_back(CandidateOfDragItem(candidates, item));
    return dragged;
}

// All or nothing: one item that is no longer a candidate, or already a participant, refuses the
// whole drag. A drag that began in the tree is refused too, as are an empty one and one without a
// section to drop into.
bool CanDropCandidates(const TQOR_Section *section, const std::vector<TQOR_UserAdds *> &candidates,
                       const TParticipantDrag &drag)
{
    if (!section || drag.source != TParticipantDrag::FromGrid || drag.items.empty())
        return false;
    for (const TParticipantDragItem &item : drag.items) {
        const TQOR_UserAdds *candidate = CandidateOfDragItem(candidates, item);
        if (!candidate || CandidateStateIn(section, *candidate) == CandidateState::kParticipant)
            return false;
    }
    return true;
}

// Answers for exactly one dragged participant. The key is looked up among the section's current
// participants, so a drag from before a change of section finds nobody unless the registration
// takes part here too.
TQOR_UserAdds *DraggedParticipantOf(const TQOR_Section *section, const TParticipantDrag &drag)
{
    // A participant's registration is stored: an item without key names
    // none.
    if (!section || drag.source != TParticipantDrag::FromTree || drag.items.size() != 1 ||
        drag.items.front().registrationKey == 0)
        return nullptr;
    const TRace_ParticipantManager &participants = section->GetParticipantManager();
    for (int i = 0; i < participants.GetCount(); ++i) {
        TQOR_UserAdds *participant = participants.GetParticipant(i);
        if (participant->GetKey() == drag.items.front().registrationKey)
            return participant;
    }
    return nullptr;
}

// With no participant as the current node the items stay empty. Both DraggedParticipantOf and
// CanDropCandidates refuse such a drag.
TParticipantDrag ParticipantTreeDrag(const QTreeWidget *tree)
{
    TParticipantDrag drag;
    drag.source = TParticipantDrag::FromTree;
    if (const TQOR_UserAdds *participant = tree ? NodeObject<TQOR_UserAdds>(tree->currentItem()) : nullptr)
        drag.items.push_back({participant->GetKey(), participant->GetUserId()});
    return drag;
}

// Looks at the direct children of the top-level nodes only. Participants placed deeper in the tree
// would not be found.
QTreeWidgetItem *ParticipantNodeOf(const QTreeWidget *tree, const TQOR_UserAdds *registration)
{
    if (!tree || !registration)
        return nullptr;
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem *root = tree->topLevelItem(top);
        for (int i = 0; i < root->childCount(); ++i) {
            if (NodeObject<TQOR_UserAdds>(root->child(i)) == registration)
                return root->child(i);
        }
    }
    return nullptr;
}

// ---- The form ----------------------------------------------------------------------

TGUI_ParticipantsDlg::TGUI_ParticipantsDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_ParticipantsDlg"));

    // Left: the section box and the participants.
    const TParticipantSideControls side = BuildParticipantSide(this, "cbSectionSelection", "tvParticipants");
    gbSection = side.gbSection;
    cbSectionSelection = side.sectionBox;
    gbParticipants = side.gbParticipants;
    tvParticipants = side.tree;
    QVBoxLayout *left = side.column;

    // The buttons between, vertically centred.
    const TParticipantButtons buttons =
        BuildParticipantButtons(this, {"btnAdd", "btnRemove", "btnAddAll", "btnRemoveAll"},
                                {TextId(2215), TextId(2216), TextId(2217), TextId(2218)});
    btnAdd = buttons.add;
    btnRemove = buttons.remove;
    btnAddAll = buttons.addAll;
    btnRemoveAll = buttons.removeAll;
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    // Stretches above and below keep the four buttons in the middle of the height.
    for (QPushButton *button : {btnAdd, btnRemove, btnAddAll, btnRemoveAll})
        middle->addWidget(button);
    middle->addStretch(1);

    // Right: the candidates and the numbering.
    pcPages = Named(new QTabWidget(this), "pcPages");
    tsCandidates = Named(new QWidget(pcPages), "tsCandidates", TextId(12364));
    gbCandidates = Named(new QGroupBox(tsCandidates), "gbCandidates", TextId(2204));
    lpCandidates = new TListPage(gbCandidates, "cxCandidateTable");
    edtTools = lpCandidates->edtTools;
    cxCandidateTable = lpCandidates->Grid();
    actTools = Named(edtTools->AddButton(style()->standardIcon(QStyle::SP_ArrowDown)), "actTools");
    // The search sign is a sign only.
    lpCandidates->actSearch->setEnabled(false);
    pmTools = Named(new QMenu(this), "pmTools");
    actVirtualUser = Named(pmTools->addAction(QString()), "actVirtualUser", TextId(2221));
    actVirtualUser->setCheckable(true);
    actArchiveDrivers = Named(pmTools->addAction(QString()), "actArchiveDrivers", TextId(2222));
    auto *candidateBox = new QVBoxLayout(gbCandidates);
    candidateBox->addWidget(lpCandidates);
    auto *candidatePage = new QVBoxLayout(tsCandidates);
    candidatePage->addWidget(gbCandidates);
    pcPages->addTab(tsCandidates, QString());

    tsNumbering = Named(new QWidget(pcPages), "tsNumbering", TextId(2534));
    gbNumbering = Named(new QGroupBox(tsNumbering), "gbNumbering", TextId(2550));
    gbSectionNumbering = Named(new QGroupBox(gbNumbering), "gbSectionNumbering", TextId(2548));
    btnCreatePilotNumber = Named(new QPushButton(gbSectionNumbering), "btnCreatePilotNumber", TextId(2535));
    btnResetPilotNumber = Named(new QPushButton(gbSectionNumbering), "btnResetPilotNumber", TextId(2543));
    // Off until UpdateNumberingButtons finds a section with participants. The button for all
    // sections starts the same way.
    btnCreatePilotNumber->setEnabled(false);
    auto *sectionNumbering = new QHBoxLayout(gbSectionNumbering);
    sectionNumbering->addWidget(btnCreatePilotNumber);
    sectionNumbering->addWidget(btnResetPilotNumber);
    sectionNumbering->addStretch(1);
    gbCrossNumbering = Named(new QGroupBox(gbNumbering), "gbCrossNumbering", TextId(2552));
    btnCreateCrossPilotNr = Named(new QPushButton(gbCrossNumbering), "btnCreateCrossPilotNr", TextId(2535));
    btnResetCrossPilotNr = Named(new QPushButton(gbCrossNumbering), "btnResetCrossPilotNr", TextId(2543));
    cbNumberByNation = Named(new QCheckBox(gbCrossNumbering), "cbNumberByNation", TextId(15868));
    btnCreateCrossPilotNr->setEnabled(false);
    auto *crossNumbering = new QVBoxLayout(gbCrossNumbering);
    auto *crossButtons = new QHBoxLayout;
    crossButtons->addWidget(btnCreateCrossPilotNr);
    crossButtons->addWidget(btnResetCrossPilotNr);
    crossButtons->addStretch(1);
    crossNumbering->addLayout(crossButtons);
    crossNumbering->addWidget(cbNumberByNation);
    auto *numbering = new QVBoxLayout(gbNumbering);
    numbering->addWidget(gbSectionNumbering);
    numbering->addWidget(gbCrossNumbering);
    numbering->addStretch(1);
    auto *numberingPage = new QVBoxLayout(tsNumbering);
    numberingPage->addWidget(gbNumbering);
    pcPages->addTab(tsNumbering, QString());

    auto *body = new QHBoxLayout;
    // The button column has no stretch and keeps its natural width. The rest is divided 2 to 3: of
    // 500 pixels the participants get 200 and the tabs 300, as far as minimum sizes allow.
    body->addLayout(left, 2);
    body->addLayout(middle);
    body->addWidget(pcPages, 3);

    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    // The remaining buttons follow the rule of BuildParticipantButtons. Enter in the filter box is
    // meant for adding a candidate and must not press Close or start a numbering.
    for (QPushButton *button : {btnCreatePilotNumber, btnResetPilotNumber, btnCreateCrossPilotNr,
                                btnResetCrossPilotNr, btnClose})
        button->setAutoDefault(false);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnClose);

    auto *form = new QVBoxLayout(this);
    form->addLayout(body, 1);
    form->addLayout(bottom);

    resize(ParticipantsDefaultWidth, ParticipantsDefaultHeight);
    SetPlacement(DialogIds::Participants, ParticipantsDefaultWidth, ParticipantsDefaultHeight);
    // Called last, when the controls have their names and text ids and the placement is set.
    FormCreate();
}

TGUI_ParticipantsDlg::~TGUI_ParticipantsDlg() = default;

// ---- The controller ------------------------------------------------------------------

TFlow_Participants::TFlow_Participants(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context)
{
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::Participants);
    CreateForm();
}

TFlow_Participants::~TFlow_Participants()
{
    // The grid goes before the registrations it shows.
    if (m_grid)
        m_grid->SetCandidates({});
    // Must come before the form goes, because it reaches the grid once more. It deletes the
    // registrations that never got a key.
    FreeCandidates();
    m_form.reset();
}

// The order is fixed: the grid needs the form's list page, and Wire connects to the grid. The grid
// asks CandidateStateOf for each state it shows, so the colours follow m_section without being
// stored.
void TFlow_Participants::CreateForm()
{
    m_form.reset(new TGUI_ParticipantsDlg(Environment()));
    AttachForm(*m_form.get());
    // The page owns the component: it goes with the form.
    m_grid = new TParticipantCandidateGrid(m_form->lpCandidates, Environment(), MasterData(), LayoutFileName(),
                                           [this](const TQOR_UserAdds &registration) {
                                               return CandidateStateOf(registration);
                                           });
    SetParticipantTreeImages(m_form->tvParticipants, m_context.Images);
    // setChecked does not emit triggered, the signal ToggleVirtualUser hangs on. Showing the
    // setting here therefore does not change it.
    m_form->actVirtualUser->setChecked(VirtualUser());
    Wire();
}

// The form is the context object of these connections, so they end with it. The lambdas hold this
// and rely on the controller living longer than its form, which the destructor ensures.
void TFlow_Participants::Wire()
{
    TGUI_ParticipantsDlg *form = m_form.get();
    // m_filling is set while FillSectionCombo works on the box. Without it, each change of index
    // during the filling would reload tree and candidates.
    QObject::connect(form->cbSectionSelection, qOverload<int>(&QComboBox::currentIndexChanged), form, [this](int) {
        if (!m_filling)
            SelectSection(m_form->cbSectionSelection->currentData().toUInt());
    });
    QObject::connect(form->btnAdd, &QPushButton::clicked, form, [this] { AddSelected(); });
    QObject::connect(form->btnRemove, &QPushButton::clicked, form, [this] { RemoveSelected(); });
    QObject::connect(form->btnAddAll, &QPushButton::clicked, form, [this] { AddAll(); });
    QObject::connect(form->btnRemoveAll, &QPushButton::clicked, form, [this] { RemoveAll(); });
    QObject::connect(form->btnCreatePilotNumber, &QPushButton::clicked, form, [this] { CreateSectionNumbers(); });
    QObject::connect(form->btnResetPilotNumber, &QPushButton::clicked, form, [this] { ResetSectionNumbers(); });
    QObject::connect(form->btnCreateCrossPilotNr, &QPushButton::clicked, form, [this] { CreateAllNumbers(); });
    QObject::connect(form->btnResetCrossPilotNr, &QPushButton::clicked, form, [this] { ResetAllNumbers(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { m_form->CloseForm(); });
    QObject::connect(form->actVirtualUser, &QAction::triggered, form, [this] { ToggleVirtualUser(); });
    QObject::connect(form->actTools, &QAction::triggered, form, [this] {
        // Opens the menu at the lower right of the box, 15 pixels in from its edge. For a box 200
        // wide and 24 high that is the point (185, 24) in the box.
        TButtonEdit *edit = m_form->edtTools;
        m_form->pmTools->popup(edit->mapToGlobal(QPoint(edit->width() - 15, edit->height())));
    });

    QObject::connect(form->lpCandidates, &TListPage::FilterChanged, form,
                     [this](const QString &text) { FilterChanged(text); });
    // Enter in the filter box adds the one candidate the filter left.
    QObject::connect(form->edtTools, &QLineEdit::returnPressed, form, [this] {
        if (!m_grid->SelectedCandidates().empty())
            AddSelected();
    });
    HighlightedRows::Watch(m_grid->Grid(), form, [this] { GridHighlightChanged(); });
    QObject::connect(m_grid.data(), &TParticipantCandidateGrid::CurrentCandidateChanged, form,
                     [this](TQOR_UserAdds *candidate) { GridFocusChanged(candidate); });
    // The focus handler runs first to bring the buttons in line with the grid. The add then takes
    // the highlighted rows, which may be more than the candidate passed in.
    QObject::connect(m_grid.data(), &TParticipantCandidateGrid::CandidateActivated, form,
                     [this](TQOR_UserAdds *candidate) {
                         GridFocusChanged(candidate);
                         AddSelected();
                     });

    // BuildParticipantSide made this widget as a TParticipantTreeWidget, which is what makes the
    // static cast valid.
    auto *tree = static_cast<TParticipantTreeWidget *>(form->tvParticipants);
    // Both signals are needed. currentItemChanged covers the keyboard, but a click on the node
    // that is already current does not raise it. After work in the grid, that click must still
    // switch the buttons back to the tree.
    QObject::connect(tree, &QTreeWidget::itemClicked, form,
                     [this](QTreeWidgetItem *node, int) { TreeNodeClicked(node); });
    QObject::connect(tree, &QTreeWidget::currentItemChanged, form,
                     [this](QTreeWidgetItem *node) { TreeNodeClicked(node); });
    ConnectParticipantDrops(*tree, *m_grid, *this);
}

void TFlow_Participants::Show()
{
    m_form->SetCaptionKey(TextId(ParticipantsCaptionText), ParticipantsHelpIndex);
    // Forgets the section of the last showing, so FillSectionCombo does not look for it again and
    // takes what the box offers. Filter, sections and lists are set before the form appears.
    m_section = nullptr;
    m_filter.clear();
    m_form->lpCandidates->ClearFilter();
    FillSectionCombo();
    m_form->ShowForm();
}

void TFlow_Participants::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

// The race context's master data goes before the environment's. The result may be null, and
// callers check it.
TCore_MasterData *TFlow_Participants::MasterData() const
{
    return m_context.MasterData ? m_context.MasterData : Environment().MasterData;
}

// An explicitly given configuration goes before the one of the race manager. With neither the
// result is null, and VirtualUser() then answers false.
TCore_RaceConfig *TFlow_Participants::RaceConfig() const
{
    if (m_context.RaceConfig)
        return m_context.RaceConfig;
    return m_context.RaceManager ? &m_context.RaceManager->RaceConfig() : nullptr;
}

bool TFlow_Participants::VirtualUser() const
{
    const TCore_RaceConfig *config = RaceConfig();
    return config && config->VirtualUser;
}

// 0 when no race manager is there. AddCandidates and ReloadParticipants stop on 0, since
// participant rows are stored and read under the event's key.
uint32_t TFlow_Participants::LoadedEventKey() const
{
    return m_context.RaceManager ? m_context.RaceManager->GetCurrentEvent().GetKey() : 0;
}

// ---- Sections ---------------------------------------------------------------------------

void TFlow_Participants::FillSectionCombo()
{
    QComboBox *box = m_form->cbSectionSelection;
    // Remembered before the filling, because filling the box replaces its entries and its choice.
    const uint32_t before = m_section ? m_section->GetKey() : 0;
    int count = 0;
    m_filling = true;
    if (m_context.RaceManager) {
        const TCore_MasterData *masterData = MasterData();
        count = FillSectionComboBox(box, m_context.RaceManager->GetSectionManager(), SectionBoxPhase::kAll, true,
                                    true, masterData ? masterData->Settings() : TCore_MasterDataSettings());
    } else {
        box->clear();
    }
    // The section shown before stays chosen while it is listed.
    if (before != 0) {
        const int index = box->findData(before);
        if (index >= 0)
            box->setCurrentIndex(index);
    }
    m_filling = false;
    // SelectSection is called once here for the whole filling, even when the same section stays
    // chosen. A refill therefore also brings the tree, the candidates and the buttons up to date.
    if (count > 0 && box->currentIndex() >= 0) {
        SelectSection(box->currentData().toUInt());
        return;
    }
    // The direct call with 0 is needed although the change of index can lead there too: when the
    // box already stood at -1, no signal comes and the old section would stay.
    box->setCurrentIndex(-1);
    SelectSection(0);
}

// Key 0 or an unknown key leaves no section, and tree and grid then come out empty. The section is
// set first because the fill steps below read it.
void TFlow_Participants::SelectSection(uint32_t sectionKey)
{
    m_section = m_context.RaceManager && sectionKey != 0
                    ? m_context.RaceManager->GetSectionManager().FindByKey(sectionKey)
                    : nullptr;
    // Dropped before the reload. The selection may point to an unsaved registration that
    // LoadCandidates frees, and the node is destroyed when the tree is filled.
    m_selected = nullptr;
    m_selectedNode = nullptr;
    FillTree();
    LoadCandidates();
    UpdateNumberingButtons();
}

// The section named as parent in the section's data. Null when the parent id is 0 or the parent is
// not among the loaded sections.
TQOR_Section *TFlow_Participants::LinkedSection(const TQOR_Section *section) const
{
    if (!section || !m_context.RaceManager)
        return nullptr;
    const uint32_t parent = section->GetSectionData().GetParentId();
    return parent != 0 ? m_context.RaceManager->GetSectionManager().FindByKey(parent) : nullptr;
}

void TFlow_Participants::UpdateNumberingButtons()
{
    // Numbering all sections also requires a chosen section with participants, since
    // CreateAllNumbers takes the engine from it. The two reset buttons need complete numbering, in
    // the chosen section for the one and across the sections for the other.
    const bool withParticipants = m_section && m_section->GetParticipantManager().GetCount() > 0;
    m_form->btnCreatePilotNumber->setEnabled(withParticipants);
    m_form->btnCreateCrossPilotNr->setEnabled(withParticipants);
    m_form->btnResetPilotNumber->setEnabled(m_section && m_section->AllPilotNumbersSet());
    m_form->btnResetCrossPilotNr->setEnabled(m_context.RaceManager &&
                                             m_context.RaceManager->GetSectionManager().AllPilotNumbersAssigned());
}

// ---- Candidates ---------------------------------------------------------------------------

int TFlow_Participants::CandidateStateOf(const TQOR_UserAdds &registration) const
{
    return CandidateStateIn(m_section, registration);
}

// The order protects against stale pointers. First the grid lets go of the rows, then m_selected
// is compared with m_made while the list is still filled, and then the unstored registrations are
// deleted. A selected registration that is stored stays selected.
void TFlow_Participants::FreeCandidates()
{
    if (m_grid)
        m_grid->SetCandidates({});
    if (m_selected && std::find(m_made.begin(), m_made.end(), m_selected) != m_made.end())
        m_selected = nullptr;
    FreeUnstoredRegistrations(m_made);
    m_candidates.clear();
}

void TFlow_Participants::LoadCandidates()
{
    FreeCandidates();
    TCore_MasterData *masterData = MasterData();
    // Without master data or section the list stays empty, and FillGrid still runs to clear the
    // grid.
    if (masterData && m_section)
        ReadSectionCandidates(*masterData, *m_section, VirtualUser(), m_candidates, m_made);
    FillGrid();
}

// SetCandidates also clears the highlight, so nothing is left for Add to take and both buttons go
// off.
void TFlow_Participants::FillGrid()
{
    m_grid->SetCandidates(m_candidates);
    m_form->btnAdd->setEnabled(false);
    m_form->btnRemove->setEnabled(false);
}

void TFlow_Participants::FillTree()
{
    QTreeWidget *tree = m_form->tvParticipants;
    // The old nodes are destroyed by the filling. m_selected is left alone here, and
    // RemoveSelected copes with that by asking for a matching node.
    m_selectedNode = nullptr;
    if (m_section && m_context.RaceManager)
        FillParticipantTree(tree, m_context.RaceManager->GetSectionManager(), m_section, *m_form.get());
    else
        tree->clear();
    m_form->btnRemove->setEnabled(false);
}

void TFlow_Participants::FilterChanged(const QString &text)
{
    m_filter = text;
    // The rows were filtered and the one row left highlighted: the buttons
    // follow it; without one both are off.
    m_form->btnRemove->setEnabled(false);
    GridHighlightChanged();
}

void TFlow_Participants::GridFocusChanged(TQOR_UserAdds *candidate)
{
    // The grid is where the user works now; what Add takes is what is
    // highlighted there.
    if (candidate)
        m_form->btnRemove->setEnabled(false);
    GridHighlightChanged();
}

void TFlow_Participants::GridHighlightChanged()
{
    const std::vector<TQOR_UserAdds *> chosen = m_grid->SelectedCandidates();
    // m_selected follows the grid when exactly one row is highlighted. With none or several it
    // keeps its value, which does no harm to adding, as AddSelected reads the highlight itself.
    if (chosen.size() == 1)
        m_selected = chosen.front();
    if (!chosen.empty())
        m_form->btnRemove->setEnabled(false);
    // One addable or unsaved candidate among the highlighted rows is enough. With nothing
    // highlighted any_of returns false and Add goes off.
    m_form->btnAdd->setEnabled(std::any_of(chosen.begin(), chosen.end(), [this](const TQOR_UserAdds *candidate) {
        return CandidateStateOf(*candidate) != CandidateState::kParticipant;
    }));
}

void TFlow_Participants::TreeNodeClicked(QTreeWidgetItem *node)
{
    // Recorded together with m_selected, because RemoveSelected acts only when the two agree. A
    // node that is no participant turns Remove off and leaves m_selected as it was.
    m_selectedNode = node;
    TQOR_UserAdds *participant = NodeObject<TQOR_UserAdds>(node);
    if (!participant) {
        m_form->btnRemove->setEnabled(false);
        return;
    }
    m_selected = participant;
    m_form->btnAdd->setEnabled(false);
    // CanRemove keeps the button off for a participant who is already in a group of this section.
    m_form->btnRemove->setEnabled(CanRemove(participant));
}

QTreeWidgetItem *TFlow_Participants::ParticipantNode(const TQOR_UserAdds *registration) const
{
    return ParticipantNodeOf(m_form->tvParticipants, registration);
}

// ---- Publishing and failures -----------------------------------------------------------

void TFlow_Participants::Publish(uint32_t sectionKey)
{
    // Key 0 sends nothing, so PublishWithLinked can hand over the parent id without testing it
    // first. The message carries the section's key as its object.
    if (TCore_EventHandle *bus = EventBus(); bus && sectionKey != 0)
        bus->Broadcast(DialogIds::Participants, BusKindParticipantsChanged, int32_t(sectionKey));
}

void TFlow_Participants::PublishWithLinked(const TQOR_Section *section)
{
    if (!section)
        return;
    Publish(section->GetKey());
    Publish(section->GetSectionData().GetParentId());
}

void TFlow_Participants::ShowFailure(int textId, const QString &reason)
{
    ShowMessageBoxOnForm(*m_form.get(), FormatCaption(m_form->GetText(TextId(textId)), {reason}), mkError, mbOk);
}

// Brings the section's participant list in memory back to what the database holds. An exception
// while reading is passed on to RebuildFromStoredRows.
void TFlow_Participants::ReloadParticipants(TQOR_Section &section)
{
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    const TQOR_Rule *rule = section.GetRule();
    // These rule types own no rows to read here; their list is put together from the linked
    // sections. Those must be reloaded before, which is why RebuildFromStoredRows takes the parent
    // last.
    if (rule && (rule->GetTypeIndex() == 2 || rule->GetTypeIndex() == 3)) {
        // A combining section's participants are those of its members.
        CopyLinkedSectionParticipants(section);
        return;
    }
    const uint32_t eventKey = LoadedEventKey();
    if (eventKey == 0)
        return;
    // Read first: when reading fails the list stays as it is.
    TQOR_ParticipantList rows(section.GetEngine());
    rows.LoadByEventSection(eventKey, section.GetKey());
    participants.Release();
    for (int i = 0; i < rows.Count(); ++i) {
        TQOR_Participant *row = rows.Item(i);
        // A row whose registration is not known in memory, or is already in the list, is passed
        // over.
        TQOR_UserAdds *registration = RaceServices().FindRegistration(row->GetPilotId());
        if (!registration || participants.Contains(registration))
            continue;
        // Compares the stored row with the record in memory. If both have key 31, the object in
        // memory is kept and updated. If the registration has no record or one with another key,
        // the row read here becomes its record.
        TQOR_Participant *record = registration->GetParticipant();
        if (record && record->GetKey() == row->GetKey()) {
            // The record in memory stays (others may hold it): it takes the
            // stored combination again.
            participants.AddParticipant(registration, section.GetKey());
            record->SetCombiKey(row->GetCombiKey());
            record->SetCombiItem(row->IsCombiItem());
            // The combination is kept twice, in the record and in the registration, and both must
            // be put back to agree.
            registration->SetCombinationKey(row->GetCombiKey());
            registration->SetCombinationFlag(row->IsCombiItem());
            registration->SetInUse(true);
            if (TQOR_User *person = registration->GetUser())
                person->SetInUse(true);
        } else {
            participants.TakeParticipantRow(*registration, std::unique_ptr<TQOR_Participant>(row),
                                            section.GetKey());
        }
    }
}

void TFlow_Participants::RebuildFromStoredRows(const std::vector<TQOR_UserAdds *> &failed,
                                               const std::vector<TQOR_UserAdds *> &inserted)
{
    // The rows stored for them are gone with the transaction.
    for (TQOR_UserAdds *registration : inserted)
        registration->SetKey(0);
    // These were entered in memory during the failed add. Their record goes first, as its row no
    // longer exists, and UpdateUserVisibility runs once the record and the state are cleared.
    for (TQOR_UserAdds *registration : failed) {
        registration->SetParticipant(nullptr);
        registration->Reset();
        UpdateUserVisibility(registration);
    }
    if (!m_section || !m_context.RaceManager)
        return;
    const TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    try {
        // The section, the sections linked to the same parent (a partner may
        // have moved there), then the parent.
        TQOR_Section *parent = LinkedSection(m_section);
        // The siblings follow because one change can touch several sections of the same parent.
        // The parent is left for the end, since its list may be copied from those reloaded before
        // it.
        ReloadParticipants(*m_section);
        if (parent) {
            for (int i = 0; i < sections.GetSectionCount(); ++i) {
                TQOR_Section *sibling = sections.GetSection(i);
                if (sibling != m_section && sibling != parent &&
                    sibling->GetSectionData().GetParentId() == parent->GetKey())
                    ReloadParticipants(*sibling);
            }
            ReloadParticipants(*parent);
        }
    } catch (const std::exception &) {
        // The database fails to read as well: what memory holds stays.
    }
}

// ---- Adding ---------------------------------------------------------------------------------

void TFlow_Participants::AddOne(TQOR_UserAdds *registration, std::vector<TQOR_UserAdds *> &added,
                                std::vector<TQOR_UserAdds *> &inserted)
{
    // A registration made here is stored first: no participant row may
    // name a registration that has no row.
    if (registration->GetKey() == 0) {
        // Insert returns the new key, 0 meaning failure. The entry in inserted lets
        // RebuildFromStoredRows take the key away again if a later step fails.
        if (registration->Insert() == 0)
            Fail(QStringLiteral("the registration was not stored"));
        inserted.push_back(registration);
    }
    // A registration the section does not take is passed over without an error. It is missing from
    // added, so AddCandidates does not count it and leaves it among the candidates.
    if (!AddParticipantToSection(*m_section, registration))
        return;
    // Noted before the participant row is written, so that a failure in any step below finds the
    // registration in the list to repair.
    added.push_back(registration);
    registration->SetInUse(true);
    if (TQOR_User *person = registration->GetUser())
        person->SetInUse(true);
    auto record = std::make_unique<TQOR_Participant>(registration->GetEngine());
    record->SetEventId(LoadedEventKey());
    record->SetSectionId(m_section->GetKey());
    record->SetPilotId(registration->GetKey());
    record->SetCombiKey(registration->GetCombinationKey());
    record->SetCombiItem(registration->GetCombinationFlag());
    const uint32_t key = record->Insert();
    // The pilot rows are tried only when the participant row has a key.
    const bool pilotRows = key != 0 && CreatePilotRecordsForHeats(*registration);
    // The record is handed over before either result is judged. In both failures the registration
    // then owns it, and RebuildFromStoredRows clears it in one way.
    registration->SetParticipant(std::move(record));
    if (key == 0)
        Fail(QStringLiteral("the participant row was not stored"));
    if (!pilotRows)
        Fail(QStringLiteral("the pilot rows were not stored"));
}

// Adds all candidates or, on an error, none, and returns how many the section took. The entries
// must not be null. Nothing happens without a section or a loaded event, as the new rows need both
// keys.
int TFlow_Participants::AddCandidates(const std::vector<TQOR_UserAdds *> &candidates)
{
    if (!m_section || candidates.empty() || LoadedEventKey() == 0)
        return 0;
    std::vector<TQOR_UserAdds *> added, inserted;
    {
        // Held by pointer so that it can be ended before the message box opens. A single candidate
        // is added without the busy cursor.
        std::unique_ptr<TBusyCursor> busy;
        if (candidates.size() > 1)
            busy = std::make_unique<TBusyCursor>();
        try {
            // Lives inside the try block, so it is already undone when the catch block reads the
            // stored rows again.
            TSqliteTransaction transaction(m_section->GetEngine().GetDatabase());
            for (TQOR_UserAdds *candidate : candidates)
                AddOne(candidate, added, inserted);
            transaction.Commit();
        } catch (const std::exception &error) {
            // Has to come before LoadCandidates. It sets the keys of the registrations inserted
            // here back to 0, and by that key FreeUnstoredRegistrations knows which of m_made to
            // delete. It also takes them out of the section's list before they are freed.
            RebuildFromStoredRows(added, inserted);
            busy.reset();
            LoadCandidates();
            FillTree();
            UpdateNumberingButtons();
            ShowFailure(TextAddFailed, QString::fromStdString(error.what()));
            return 0;
        }
    }
    for (TQOR_UserAdds *registration : added) {
        m_candidates.erase(std::remove(m_candidates.begin(), m_candidates.end(), registration), m_candidates.end());
        // A registration stored just now belongs to the section and is no longer this dialog's to
        // free.
        m_made.erase(std::remove(m_made.begin(), m_made.end(), registration), m_made.end());
    }
    FillGrid();
    FillTree();
    UpdateNumberingButtons();
    // Sent after the commit and the refill, so a listener that reads the rows or asks this dialog
    // finds the new state.
    if (!added.empty())
        PublishWithLinked(m_section);
    m_form->btnAdd->setEnabled(false);
    return int(added.size());
}

bool TFlow_Participants::AddSelected()
{
    // Every highlighted candidate, never the current row instead.
    std::vector<TQOR_UserAdds *> chosen;
    for (TQOR_UserAdds *registration : m_grid->SelectedCandidates()) {
        // A highlighted row counts only if it is still a candidate. The pointer is compared and
        // not followed, so this test holds for an outdated one too.
        if (std::find(m_candidates.begin(), m_candidates.end(), registration) != m_candidates.end())
            chosen.push_back(registration);
    }
    if (chosen.empty() || !m_section)
        return false;
    return AddCandidates(chosen) > 0;
}

bool TFlow_Participants::AddAll()
{
    if (!m_section)
        return false;
    // Takes the rows the grid shows, not all of m_candidates. With a filter that leaves 3 of 40
    // candidates, 3 are added.
    return AddCandidates(m_grid->ShownCandidates()) > 0;
}

// ---- Removing ---------------------------------------------------------------------------------

bool TFlow_Participants::CanRemove(const TQOR_UserAdds *participant) const
{
    // Null is allowed and gives false, which lets callers pass a failed lookup straight in. A
    // participant already placed in a group of this section has to stay.
    return m_section && participant && m_section->GetParticipantManager().Contains(participant) &&
           !IsParticipantInGroups(participant, m_section);
}

void TFlow_Participants::RemoveOne(TQOR_UserAdds *participant, std::vector<TQOR_UserAdds *> &removed)
{
    TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    // Passes over a target that is named twice or has already left the section.
    if (participants.IndexOf(participant) < 0)
        return;
    removed.push_back(participant);
    // The record in memory goes before the rows do. If the removal fails later, ReloadParticipants
    // finds no record here and takes over the one it reads.
    participant->SetParticipant(nullptr);
    UpdateUserVisibility(participant);
    TNexus_ServerEngine &engine = participant->GetEngine();
    // Runs for practice, training and qualifying. A missing row only resets the pilot key in
    // memory, while a row that is there but cannot be deleted fails the whole removal.
    for (TGroupType raceType : HeatRaceTypes) {
        // A row that is not there (an older event) is nothing to delete.
        if (FindPilotRecordKey(engine, participant->GetKey(), raceType) == 0) {
            participant->SetPilotKey(0, raceType);
            continue;
        }
        if (!DeletePilotRecord(*participant, raceType, NoFinalLevel, NoLetter))
            Fail(QStringLiteral("a pilot row was not deleted"));
    }
    RemoveFromLinkedSection(*m_section, participant);
    participants.RemoveParticipant(participant, m_section->GetKey(), true);
}

// Removes all targets or, on an error, none, and returns the number removed. Whether a target may
// be removed is for the caller to check with CanRemove or the group test beforehand.
int TFlow_Participants::RemoveParticipants(const std::vector<TQOR_UserAdds *> &targets)
{
    if (!m_section || targets.empty())
        return 0;
    std::vector<TQOR_UserAdds *> removed;
    try {
        TSqliteTransaction transaction(m_section->GetEngine().GetDatabase());
        for (TQOR_UserAdds *participant : targets)
            RemoveOne(participant, removed);
        transaction.Commit();
    } catch (const std::exception &error) {
        // Nothing to hand over here: no registration was inserted, and those removed are still
        // stored. They return to the section with the rows read again, so LoadCandidates must
        // follow and not precede it.
        RebuildFromStoredRows({}, {});
        LoadCandidates();
        FillTree();
        UpdateNumberingButtons();
        ShowFailure(TextRemoveFailed, QString::fromStdString(error.what()));
        return 0;
    }
    // The removed participants become candidates again without a new read. The search keeps one
    // from being listed twice.
    for (TQOR_UserAdds *participant : removed) {
        if (std::find(m_candidates.begin(), m_candidates.end(), participant) == m_candidates.end())
            m_candidates.push_back(participant);
    }
    if (std::find(removed.begin(), removed.end(), m_selected) != removed.end())
        m_selected = nullptr;
    FillTree();
    FillGrid();
    UpdateNumberingButtons();
    if (!removed.empty())
        PublishWithLinked(m_section);
    return int(removed.size());
}

bool TFlow_Participants::RemoveSelected()
{
    TQOR_UserAdds *participant = m_selected;
    // The highlight in the grid may have moved m_selected on since the node was clicked. Node and
    // selection must name the same participant, or a removal would hit somebody other than the one
    // marked in the tree.
    if (!m_selectedNode || NodeObject<TQOR_UserAdds>(m_selectedNode) != participant || !CanRemove(participant))
        return false;
    return RemoveParticipants({participant}) > 0;
}

// Removes the participants that are in no group, after a question, and returns their number. The
// others stay in the section.
int TFlow_Participants::RemoveAll()
{
    if (!m_section)
        return 0;
    if (ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(TextId(TextRemoveAllQuestion)), mkConfirmation,
                             mbOk | mbCancel) != mrOk)
        return 0;
    // Created after the question was answered, so the message box appears with the normal cursor.
    TBusyCursor busy;
    const TRace_ParticipantManager &participants = m_section->GetParticipantManager();
    // Gathered completely before anything is removed, because removing shortens the list this loop
    // walks through.
    std::vector<TQOR_UserAdds *> targets;
    for (int i = participants.GetCount() - 1; i >= 0; --i) {
        TQOR_UserAdds *participant = participants.GetParticipant(i);
        if (!IsParticipantInGroups(participant, m_section))
            targets.push_back(participant);
    }
    return RemoveParticipants(targets);
}

// ---- Drag and drop ------------------------------------------------------------------------

TParticipantDrag TFlow_Participants::TreeDrag() const
{
    return ParticipantTreeDrag(m_form->tvParticipants);
}

bool TFlow_Participants::CanDropOnTree(const TParticipantDrag &drag) const
{
    return CanDropCandidates(m_section, m_candidates, drag);
}

bool TFlow_Participants::DropOnTree(const TParticipantDrag &drag)
{
    // Asked again at the drop, since the list may have changed during the drag. It also guarantees
    // that DraggedCandidates below returns no null entry.
    if (!CanDropOnTree(drag))
        return false;
    const std::vector<TQOR_UserAdds *> candidates = DraggedCandidates(m_candidates, drag);
    if (candidates.size() == 1)
        m_selected = candidates.front();
    return AddCandidates(candidates) > 0;
}

bool TFlow_Participants::CanDropOnGrid(const TParticipantDrag &drag) const
{
    // DraggedParticipantOf returns null for a drag from the grid, for several items and for an
    // unknown key, and CanRemove turns null into false.
    return CanRemove(DraggedParticipantOf(m_section, drag));
}

bool TFlow_Participants::DropOnGrid(const TParticipantDrag &drag)
{
    TQOR_UserAdds *participant = DraggedParticipantOf(m_section, drag);
    if (!CanRemove(participant))
        return false;
    // Brings selection and node in line with the dragged participant, as a click in the tree
    // would. RemoveParticipants clears m_selected again once the removal succeeded.
    m_selected = participant;
    m_selectedNode = ParticipantNode(participant);
    return RemoveParticipants({participant}) > 0;
}

// ---- Pilot numbers ----------------------------------------------------------------------

bool TFlow_Participants::Confirm(int textId)
{
    return ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(TextId(textId)), mkConfirmation, mbOk | mbCancel) == mrOk;
}

// Frame for the four numbering commands: runs change in one transaction and returns true when it
// was committed. change reports a failure by throwing. The transaction is opened through the first
// section, so the sections passed in must share its database.
bool TFlow_Participants::ChangeNumbers(const std::vector<TQOR_Section *> &sections,
                                       const std::function<void()> &change)
{
    if (sections.empty())
        return false;
    // The numbers as they were before the change. If a participant with number 7 became 12 and the
    // storing fails, 7 is set again. One who is in two sections is listed twice with the same
    // number, which does no harm.
    std::vector<std::pair<TQOR_UserAdds *, uint32_t>> before;
    for (const TQOR_Section *section : sections) {
        const TRace_ParticipantManager &participants = section->GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i)
            before.emplace_back(participants.GetParticipant(i), participants.GetParticipant(i)->GetPilotNr());
    }
    QString failure;
    {
        // The inner block ends the busy cursor before the failure message is shown.
        TBusyCursor busy;
        try {
            TSqliteTransaction transaction(sections.front()->GetEngine().GetDatabase());
            change();
            transaction.Commit();
        } catch (const std::exception &error) {
            // Nothing was stored: the numbers in memory go back as well.
            for (const auto &[registration, number] : before)
                registration->SetPilotNr(number);
            failure = QString::fromStdString(error.what());
        }
    }
    if (!failure.isEmpty())
        ShowFailure(TextNumbersFailed, failure);
    // Done after success and failure alike, as the numbers in memory were touched in both cases.
    UpdateNumberingButtons();
    FillTree();
    return failure.isEmpty();
}

// Empty without a race manager, and ChangeNumbers returns false for an empty list.
std::vector<TQOR_Section *> TFlow_Participants::AllSections() const
{
    std::vector<TQOR_Section *> sections;
    if (m_context.RaceManager) {
        const TRace_SectionManager &manager = m_context.RaceManager->GetSectionManager();
        for (int i = 0; i < manager.GetSectionCount(); ++i)
            sections.push_back(manager.GetSection(i));
    }
    return sections;
}

void TFlow_Participants::CreateSectionNumbers()
{
    if (!m_section)
        return;
    // Asks only when each participant already has a number. A section numbered in part is numbered
    // again without a question.
    if (m_section->AllPilotNumbersSet() && !Confirm(TextRenumberQuestion))
        return;
    ChangeNumbers({m_section}, [this] { m_section->NumberParticipants(); });
}

void TFlow_Participants::ResetSectionNumbers()
{
    if (!m_section || !Confirm(TextResetNumbersQuestion))
        return;
    ChangeNumbers({m_section}, [this] { m_section->ClearParticipantNumbers(); });
}

void TFlow_Participants::CreateAllNumbers()
{
    if (!m_section || !m_context.RaceManager)
        return;
    const TRace_SectionManager &sections = m_context.RaceManager->GetSectionManager();
    if (sections.AllPilotNumbersAssigned() && !Confirm(TextRenumberQuestion))
        return;
    // sections is captured by reference, which works because ChangeNumbers runs the function
    // before it returns.
    ChangeNumbers(AllSections(), [this, &sections] {
        const TCore_MasterData *masterData = MasterData();
        // Takes the place of the country list when there is no master data. It is a local variable
        // because the call below needs a list that outlives the expression.
        TQOR_CountryList noCountries(m_section->GetEngine());
        if (!sections.AssignPilotNumbers(m_form->cbNumberByNation->isChecked(),
                                         masterData ? masterData->Countries() : noCountries, *m_form.get()))
            Fail(QStringLiteral("the numbers were not stored"));
    });
}

void TFlow_Participants::ResetAllNumbers()
{
    if (!m_context.RaceManager || !m_section || !Confirm(TextResetNumbersQuestion))
        return;
    // Clears the numbers of the whole event, while ResetSectionNumbers touches the chosen section
    // alone. m_section is required above although it is not used here.
    ChangeNumbers(AllSections(), [this] { m_context.RaceManager->GetSectionManager().ResetPilotNumbers(); });
}

// ---- Tools and the bus -------------------------------------------------------------------

void TFlow_Participants::ToggleVirtualUser()
{
    // The click has already flipped the check mark. It is set again from the configuration, so
    // without one it falls back to unchecked. The candidates are read anew because
    // ReadSectionCandidates depends on this setting.
    if (TCore_RaceConfig *config = RaceConfig())
        config->SetVirtualUser(!config->VirtualUser);
    m_form->actVirtualUser->setChecked(VirtualUser());
    LoadCandidates();
}

void TFlow_Participants::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object)
{
    // The dialog's own messages are skipped: it has refilled its lists before publishing. Nothing
    // can be refilled without a form either.
    if (senderId == DialogIds::Participants || !m_form)
        return;
    switch (senderId) {
    case SenderPersons:
        // For kind 1 the object is a section key, and just the candidates of that section are read
        // again. Kind 0 names no section here and refreshes the tree as well.
        if (kind == 1 && m_section && uint32_t(object) == m_section->GetKey()) {
            LoadCandidates();
        } else if (kind == 0 && m_section) {
            LoadCandidates();
            FillTree();
        }
        break;
    case SenderImport:
        if (kind == 4 && m_section) {
            LoadCandidates();
            FillTree();
        }
        break;
    case SenderSections:
    case SenderSectionAdministration:
        // Refilling the box selects a section again, so tree, candidates and buttons are reloaded
        // along with it. This also works when no section was chosen before.
        if (kind == 3)
            FillSectionCombo();
        break;
    default:
        break;
    }
}
