/*
 * Fills list pages with candidate and conflict rows and builds the seeding and pilot number
 * controls that go with them. Both grids describe their columns as small functions that read the
 * row objects when asked, so the page's model holds pointers, and a change of selection or an
 * activation in the page goes out again as a signal carrying the row object. The candidate grid
 * also filters input events to turn mouse moves and drops into calls of the caller's hooks. The
 * seeding controls translate between radio buttons, seeding codes, wizard codes and arrangement
 * modes, with -1 standing for no choice throughout. The group size coupling keeps two spin boxes
 * consistent by blocking the signals of whichever one it writes.
 */
#include "gui/race/ClassificationGrids.h"

#include "common/TextSource.h"
#include "model/Club.h"
#include "model/ConflictMsg.h"
#include "model/HeatOrder.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/GroupManager.h"
#include "model/phases/ParticipantManager.h"
#include "race/RaceConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An environment without a text source gives an empty string, so the columns can be built and
// drawn without one.
QString Text(const TClassificationGridSource &source, int textId) {
    return source.Texts ? source.Texts->GetText(textId) : QString();
}

// The source holds a function rather than a pointer, so the section is looked up anew on each
// call. The result can be null, and callers have to test it.
const TQOR_Section *SectionOf(const TClassificationGridSource &source) {
    return source.Section ? source.Section() : nullptr;
}

// Column indexes of the final dialog's fixed columns.
constexpr int kMarkColumn = 1;
// These indexes are logical ones, fixed by the push_back order in the TCandidateGrid constructor.
// Inserting a column ahead of them there means changing them here.
constexpr int kFlagColumn = 2;

} // namespace

// ---- Candidate grid -------------------------------------------------------------

TListPage *NewCandidatePage(QWidget *parent) {
    return new TListPage(parent, "cxParticipantTable", TListPage::WithFilterBox);
}

// The page belongs to the caller. The column functions capture this and read m_model when called,
// but m_model is set only by SetColumns near the end, so none of them may be called earlier in the
// constructor.
TCandidateGrid::TCandidateGrid(TListPage *page, const TDialogEnvironment &env, TClassificationGridSource source,
                               TCandidateGridOptions options)
    : m_page(page), m_source(std::move(source)), m_options(std::move(options)) {
    using TRow = TQOR_UserAdds;
    TListColumns<TRow> columns;
    // The row index of the shown candidate, from 0.
    columns.push_back({TextId(12300), 30, [this](const TRow &row) { return QString::number(m_model->RowOf(&row)); },
                       [this](const TRow &row) { return m_model->RowOf(&row); }});
    // With a mark function three more columns follow the row number: 1 the raw mark, 2 a coloured
    // strip and 3 the mark as a word. PinLeadingColumns and LeadingColumnCount count on exactly
    // this order.
    if (m_options.QualifiedMark) {
        const auto mark = m_options.QualifiedMark;
        columns.push_back({0, 20, [mark](const TRow &row) { return QString::number(mark(row)); },
                           [mark](const TRow &row) { return mark(row); }});
        // The strip has no text of its own. The mark serves as its sort key, so sorting by this
        // column groups equal marks.
        columns.push_back({0, 10, [](const TRow &) { return QString(); }, [mark](const TRow &row) { return mark(row); },
                           [mark](const TRow &row) {
                               // Only the value 1 counts as marked. Every other value gives red
                               // here and the second text in the next column, so the two columns
                               // have to use the same test.
                               return mark(row) == 1 ? QColor(QStringLiteral("#00FF00"))
                                                     : QColor(QStringLiteral("#FF0000"));
                           }});
        columns.push_back({TextId(1529), 80,
                           [this, mark](const TRow &row) {
                               return Text(m_source, mark(row) == 1 ? TextId(104) : TextId(105));
                           },
                           [mark](const TRow &row) { return mark(row); }});
    }
    columns.push_back({TextId(12323), 90, [](const TRow &row) { return row.GetLicenceCode(); }});
    columns.push_back({TextId(12299), 180, [](const TRow &row) {
                           return row.GetUser() ? row.GetUser()->GetDisplayName() : QString();
                       }});
    columns.push_back({m_options.FrequencyTextId, 110, [this](const TRow &row) {
                           return m_source.Texts ? row.GetFrequencyText(*m_source.Texts) : QString();
                       }});
    // An id of 0 means that no mechanic is entered, so it is not looked up and the cell stays
    // empty. The team column treats its id the same way.
    columns.push_back({TextId(12301), 140, [this](const TRow &row) {
                           return m_source.MasterData && row.GetMechId() != 0
                                      ? m_source.MasterData->GetUserName(row.GetMechId())
                                      : QString();
                       }});
    columns.push_back({TextId(12298), 140, [](const TRow &row) {
                           return row.GetClub() ? row.GetClub()->GetClubName() : QString();
                       }});
    columns.push_back({TextId(12322), 100, [this](const TRow &row) {
                           return row.GetUser() && m_source.MasterData
                                      ? row.GetUser()->GetBlockName(m_source.MasterData->Blocks())
                                      : QString();
                       }});
    // Unlike the other master data columns, this one falls back to the stored country value when
    // there is no master data, so the cell still tells something.
    columns.push_back({TextId(12295), 100, [this](const TRow &row) {
                           if (!row.GetUser())
                               return QString();
                           return m_source.MasterData
                                      ? m_source.MasterData->GetCountryDisplayName(row.GetUser()->GetCountry())
                                      : row.GetUser()->GetCountry();
                       }});
    columns.push_back({TextId(12466), 120, [this](const TRow &row) {
                           return m_source.MasterData && row.GetTeamId() != 0
                                      ? m_source.MasterData->GetTeamName(row.GetTeamId())
                                      : QString();
                       }});
    // The code depends on the section as well as on the candidate. The section is asked for on
    // each call, so a change of section shows without rebuilding the columns.
    columns.push_back({TextId(12541), 70, [this](const TRow &row) {
                           const TQOR_Section *section = SectionOf(m_source);
                           return section ? section->GetPilotSectionCode(row) : QString();
                       }});
    columns.push_back({TextId(281), 90, [this](const TRow &row) {
                           return m_source.Texts ? row.GetAgeGroupText(*m_source.Texts) : QString();
                       }});
    // The second function gives a numeric sort key. Sorted by the text alone, 10 would come before
    // 9.
    columns.push_back({TextId(235), 70, [](const TRow &row) { return QString::number(row.GetPilotNr()); },
                       [](const TRow &row) { return qulonglong(row.GetPilotNr()); }});

    m_model = m_page->SetColumns<TRow>(env, LayoutFile(m_options.Suffix), std::move(columns));
    m_model->SetFilter([](const TRow &row, const QString &text) { return MatchesFilter(row, text); });
    // This has to come after SetColumns, because the columns must exist before they can be moved,
    // and a stored layout may have put them in another order.
    PinLeadingColumns();

    QTableView *grid = m_page->Grid();
    grid->installEventFilter(this);
    // Key presses arrive at the table view itself, but mouse and drag events arrive at its
    // viewport, so both need the filter. The eventFilter method tells them apart by the watched
    // object.
    grid->viewport()->installEventFilter(this);
    // The candidate is passed on without a test, so receivers of CandidateFocused must expect null
    // when the row has none. CandidateActivated is sent only with a candidate.
    connect(m_page, &TListPage::CurrentRowChanged, this,
            [this](int row) { emit CandidateFocused(m_model->RowAt(row)); });
    connect(m_page, &TListPage::RowActivated, this, [this](int row) {
        if (TQOR_UserAdds *candidate = m_model->RowAt(row))
            emit CandidateActivated(candidate);
    });
    connect(m_page, &TListPage::FilterChanged, this, &TCandidateGrid::FilterChanged);
}

TCandidateGrid::~TCandidateGrid() = default;

// The suffix keeps the layouts of different dialogs apart: the suffix Final gives
// RaceManagerUser_Final.ini. Two grids with the same suffix share one file name.
QString TCandidateGrid::LayoutFile(const QString &suffix) {
    return QStringLiteral("RaceManagerUser_%1.ini").arg(suffix);
}

// Four are the row number and the three mark columns. Without a mark function only the row number
// is pinned.
int TCandidateGrid::LeadingColumnCount() const {
    return m_options.QualifiedMark ? 4 : 1;
}

// Undoes a changed order or visibility of the leading columns, while the columns behind them keep
// their order among themselves.
void TCandidateGrid::PinLeadingColumns() {
    QHeaderView *header = m_page->Grid()->horizontalHeader();
    // Going upwards matters, since each move leaves the positions already settled alone. From the
    // visual order 2, 0, 1, 3 the first step gives 0, 2, 1, 3 and the second 0, 1, 2, 3.
    for (int logical = 0; logical < LeadingColumnCount(); ++logical) {
        const int visual = header->visualIndex(logical);
        if (visual != logical && visual >= 0)
            header->moveSection(visual, logical);
    }
    if (m_options.QualifiedMark) {
        QTableView *grid = m_page->Grid();
        grid->setColumnHidden(0, false);
        // The raw mark stays in the model but out of sight. Visibility is set for all four
        // columns, so whatever state they had before does not matter.
        grid->setColumnHidden(kMarkColumn, true);
        grid->setColumnHidden(kFlagColumn, false);
        grid->setColumnHidden(3, false);
        QHeaderView *columns = grid->horizontalHeader();
        // The header raises any smaller width to its minimum section size, so the minimum must
        // drop to 10 before the strip can be made 10 wide. The std::min keeps a minimum that is
        // already lower.
        columns->setMinimumSectionSize(std::min(columns->minimumSectionSize(), 10));
        grid->setColumnWidth(kFlagColumn, 10);
    }
}

QTableView *TCandidateGrid::Grid() const {
    return m_page ? m_page->Grid() : nullptr;
}

// The grid stores plain pointers and deletes none of them. The candidates must outlive their stay
// in the grid, because the column functions read them at each repaint.
void TCandidateGrid::SetCandidates(const std::vector<TQOR_UserAdds *> &candidates) {
    m_candidates = candidates;
    if (m_page)
        m_model->SetRows(m_candidates);
}

// The full list as last set, whatever the filter hides. ShownCandidates gives the rows the model
// currently shows.
const std::vector<TQOR_UserAdds *> &TCandidateGrid::Candidates() const {
    return m_candidates;
}

const std::vector<TQOR_UserAdds *> &TCandidateGrid::ShownCandidates() const {
    // The function returns a reference, so the empty list for a grid without a page has to live on
    // after the call.
    static const std::vector<TQOR_UserAdds *> none;
    return m_page ? m_model->ShownRows() : none;
}

TQOR_UserAdds *TCandidateGrid::CurrentCandidate() const {
    return m_page ? m_model->RowAt(m_page->CurrentRow()) : nullptr;
}

// Tells the view that every cell changed, so the column functions are asked again. Use it after
// candidates were altered in place; the list itself is not set anew. With no rows there is no last
// cell to name, hence the test of the row count.
void TCandidateGrid::Repaint() {
    if (m_page && m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0),
                                  m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
}

// The text is looked for in the last name and the first name separately. For Anna Berg, both "ann"
// and "BER" match, but "anna b" does not, since neither name contains it.
bool TCandidateGrid::MatchesFilter(const TQOR_UserAdds &candidate, const QString &filterText) {
    if (filterText.isEmpty())
        return true;
    const TQOR_User *user = candidate.GetUser();
    // A candidate without a user has no name to compare, so it disappears as soon as any filter
    // text is entered and returns when the text is cleared.
    if (!user)
        return false;
    return user->GetLastName().contains(filterText, Qt::CaseInsensitive) ||
           user->GetFirstName().contains(filterText, Qt::CaseInsensitive);
}

// Can be called again to replace the hooks. Dropping is switched on only if there is a Drop hook,
// yet CanDrop is needed too, because without it eventFilter ignores every drag.
void TCandidateGrid::SetDragHooks(TCandidateDragHooks hooks) {
    m_hooks = std::move(hooks);
    if (!m_page)
        return;
    m_page->Grid()->setAcceptDrops(bool(m_hooks.Drop));
    m_page->Grid()->viewport()->setAcceptDrops(bool(m_hooks.Drop));
}

// Returning false lets the table handle the event as usual, and returning true keeps it from the
// table. Presses, releases and keys are only observed, so selection still works; drag and drop
// events on the viewport are taken over completely.
bool TCandidateGrid::eventFilter(QObject *watched, QEvent *event) {
    if (!IsUserInputEvent(event) || !m_page)
        return false;
    QTableView *grid = m_page->Grid();
    if (watched == grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The candidate highlighted alone, not the current row.
            if (TQOR_UserAdds *candidate = m_model->RowAt(m_page->HighlightedRow()))
                emit CandidateActivated(candidate);
        }
        return false;
    }
    if (watched != grid->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a left press arms a drag. Pressing another button disarms it again.
        m_pressed = mouse->button() == Qt::LeftButton;
        m_pressPos = mouse->position().toPoint();
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        return false;
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton) || !m_hooks.StartDrag)
            return false;
        // Small movements during a click must not start a drag, so the pointer first has to travel
        // the platform's drag distance from the press point.
        if ((mouse->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
            return false;
        // Cleared before the drag runs, because exec returns only when the drag is over and the
        // button release that ended it does not reach this filter. Left set, the flag could start
        // another drag on a later move.
        m_pressed = false;
        // The row is taken from where the button went down, since by now the pointer may already
        // be over a neighbouring row.
        TQOR_UserAdds *candidate = m_model->RowAt(grid->indexAt(m_pressPos).row());
        QMimeData *data = candidate ? m_hooks.StartDrag(candidate) : nullptr;
        // The hook can refuse the drag by returning null. The press is used up by then, so the
        // hook is not asked again until the next one.
        if (!data)
            return false;
        auto *drag = new QDrag(grid);
        // The drag takes ownership of the data, so neither the hook nor this method may delete it
        // afterwards.
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
        // Called after every finished drag, also a cancelled one. The argument is true only if a
        // target accepted the drop.
        if (m_hooks.DragEnded)
            m_hooks.DragEnded(result != Qt::IgnoreAction);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases because QDragEnterEvent derives from QDragMoveEvent.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (m_hooks.CanDrop && m_hooks.CanDrop(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // The data is checked again at the drop, so the Drop hook runs only with data that CanDrop
        // has just accepted.
        if (m_hooks.Drop && m_hooks.CanDrop && m_hooks.CanDrop(drop->mimeData())) {
            drop->acceptProposedAction();
            m_hooks.Drop(drop->mimeData());
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- Conflict grid --------------------------------------------------------------

TListPage *NewConflictPage(QWidget *parent) {
    return new TListPage(parent, "cxMessageTable", TListPage::NoFilterBox);
}

// The count label and the icon are optional. The options are read only while constructing, so no
// column function may capture them.
TConflictGrid::TConflictGrid(TListPage *page, const TDialogEnvironment &env, TClassificationGridSource source,
                             QLabel *count, QWidget *icon, TConflictGridOptions options)
    : m_page(page), m_source(std::move(source)), m_count(count), m_icon(icon) {
    using TRow = TQOR_ErrorMsg;
    TListColumns<TRow> columns;
    // The number is the message's place in m_rows, counted from 1, and not its place on screen, so
    // it stays with the message when the grid is sorted. It doubles as the sort key. A row that is
    // not in m_rows gives 0.
    const auto number = [this](const TRow &row) {
        const auto it = std::find(m_rows.begin(), m_rows.end(), &row);
        return it == m_rows.end() ? 0 : int(it - m_rows.begin()) + 1;
    };
    columns.push_back({TextId(12300), 30, [number](const TRow &row) { return QString::number(number(row)); }, number});
    columns.push_back({options.KindTextId, 180, [this](const TRow &row) {
                           const TQOR_Section *section = SectionOf(m_source);
                           return m_source.Texts ? row.GetKindText(section ? section->GetTrack() : nullptr,
                                                                   *m_source.Texts)
                                                 : QString();
                       }});
    columns.push_back({options.MessageTextId, 400, [this](const TRow &row) {
                           return m_source.Texts ? row.GetText(*m_source.Texts) : QString();
                       }});
    m_model = m_page->SetColumns<TRow>(env, LayoutFile(options.Suffix), std::move(columns));
    connect(m_page, &TListPage::CurrentRowChanged, this,
            [this](int row) { emit ConflictFocused(m_model->RowAt(row)); });
    // Starts the grid in a defined state: no rows, a count of 0 and a hidden icon. It needs
    // m_model, so it has to follow SetColumns.
    SetConflicts(nullptr);
}

TConflictGrid::~TConflictGrid() = default;

QString TConflictGrid::LayoutFile(const QString &suffix) {
    return QStringLiteral("RaceManagerMsg_%1.ini").arg(suffix);
}

// Null is treated like an empty list. The rows remain pointers to the messages of the given list,
// so set a new list or null before those messages are destroyed.
void TConflictGrid::SetConflicts(const TQOR_ErrorMsgList *conflicts) {
    m_rows.clear();
    if (conflicts) {
        for (int i = 0; i < conflicts->Count(); ++i)
            m_rows.push_back(conflicts->Get(i));
    }
    // m_rows is filled before the model gets the rows, because the number column looks each
    // message up in it.
    if (m_page)
        m_model->SetRows(m_rows);
    if (m_count)
        m_count->setText(QString::number(int(m_rows.size())));
    if (m_icon)
        m_icon->setVisible(!m_rows.empty());
}

int TConflictGrid::Count() const {
    return int(m_rows.size());
}

// ---- Seeding controls ------------------------------------------------------------

namespace {

// Arrangement mode by code.
constexpr int kModeOfCode[SeedingCode::kCount] = {1, 3, 5, 8, 6, 7, 0};
// SeedingCode by wizard code.
constexpr int kCodeOfWizardCode[WizardSeedingCode::kCount] = {
    SeedingCode::kStrengthClass, SeedingCode::kPreviousYearTable, SeedingCode::kChampionshipPoints,
    SeedingCode::kRandomize};

// The entry of the table at the index; -1 for an index outside it.
template <int N>
int EntryAt(const int (&table)[N], int index) {
    return index >= 0 && index < N ? table[index] : -1;
}

// The index of the first entry of the table that is the value; -1 for none.
template <int N>
int IndexOfEntry(const int (&table)[N], int value) {
    for (int index = 0; index < N; ++index) {
        if (table[index] == value)
            return index;
    }
    return -1;
}

} // namespace

// For example code 3 gives mode 8 and code 6 gives mode 0. As 0 is a real mode, callers have to
// test for a negative result and not for zero. A code of -1 from SelectedCode gives -1 again.
int ArrangementModeOfCode(int code) {
    return EntryAt(kModeOfCode, code);
}

// The inverse of ArrangementModeOfCode, which works because no mode appears twice in the table.
// Mode 8 gives code 3; modes 2 and 4 have no entry and give -1.
int CodeOfArrangementMode(int mode) {
    return IndexOfEntry(kModeOfCode, mode);
}

int SeedingCodeOfWizardCode(int wizardCode) {
    return EntryAt(kCodeOfWizardCode, wizardCode);
}

// The wizard offers only four of the seeding codes, so the others give -1 here, as does -1 itself.
int WizardCodeOfSeedingCode(int code) {
    return IndexOfEntry(kCodeOfWizardCode, code);
}

// Collects what ApplyModeDefaults needs to know, so that the rules there work on plain values
// without the section.
TSeedingFacts TSeedingFacts::FromSection(const TQOR_Section &section) {
    TSeedingFacts facts;
    const TQOR_SectionData &data = section.GetSectionData();
    facts.HasParent = data.GetParentId() != 0;
    facts.Auxiliary = data.GetAuxiliary();
    // The auxiliary values 1 and 2 count as derived only together with a parent. ApplyModeDefaults
    // handles 3 and 4 separately.
    facts.Derived = facts.HasParent && (facts.Auxiliary == 1 || facts.Auxiliary == 2);
    facts.HasParticipants = section.GetParticipantManager().GetCount() > 0;
    const TRace_GroupManager *training = section.GetGroupManager(TGroupType::gtTraining);
    facts.HasTrainingGroups = training && training->GetGroupCount() > 0;
    // Without a rule, or without the scheme in question, the two scheme values keep the defaults
    // of TSeedingFacts.
    if (const TQOR_Rule *rule = section.GetRule()) {
        if (const TQOR_T_Scheme *scheme = rule->GetTrainingScheme())
            facts.TrainingUseForSeeding = scheme->GetUseForSeeding();
        if (const TQOR_H_Scheme *scheme = rule->GetQualifyingScheme())
            facts.QualyReseedingMode = scheme->GetReseedingMode();
    }
    return facts;
}

// Besides unknown codes, a code whose button the wizard does not build has no usable button, so
// callers test the result before using it.
QRadioButton *TSeedingControls::RadioOfCode(int code) const {
    switch (code) {
    case SeedingCode::kTrainingGroups:
        return rbTrainingGroups;
    case SeedingCode::kTrainingClassification:
        return rbTrainingClassification;
    case SeedingCode::kStrengthClass:
        return rbStrengthClass;
    case SeedingCode::kRandomize:
        return rbRandomize;
    case SeedingCode::kPreviousYearTable:
        return rbPreviousYearTable;
    case SeedingCode::kChampionshipPoints:
        return rbChampionshipPoints;
    case SeedingCode::kPracticeGroups:
        return rbPracticeGroups;
    default:
        return nullptr;
    }
}

int TSeedingControls::SelectedCode() const {
    for (int code = 0; code < SeedingCode::kCount; ++code) {
        const QRadioButton *button = RadioOfCode(code);
        if (button && button->isChecked())
            return code;
    }
    return -1;
}

// A code without a button, such as -1, clears the selection instead of leaving the old one, and
// SelectedCode then gives -1.
void TSeedingControls::SelectCode(int code) const {
    if (QRadioButton *button = RadioOfCode(code)) {
        button->setChecked(true);
        return;
    }
    // Radio buttons of one parent check exclusively: unchecking the checked
    // one takes the exclusivity off for a moment.
    for (int other = 0; other < SeedingCode::kCount; ++other) {
        QRadioButton *button = RadioOfCode(other);
        if (button && button->isChecked()) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
}

// Load and Store must be called with the same wizardCodes, since the two numberings order the
// options differently. A wizard code outside its table leaves no radio button checked.
void TSeedingControls::Load(const TRace_ArrangementSettings &settings, bool wizardCodes) const {
    SelectCode(wizardCodes ? SeedingCodeOfWizardCode(settings.Arrangement) : settings.Arrangement);
    cbMechanic->setChecked(settings.MechanicCheck);
    cbFrequency->setChecked(settings.FrequencyCheck);
    cbBestPilotLastGroup->setChecked(settings.BestPilotLastGroup);
    cbMixedArrangement->setChecked(settings.MixGroupArrangement);
}

void TSeedingControls::Store(TRace_ArrangementSettings &settings, bool wizardCodes) const {
    const int code = wizardCodes ? WizardCodeOfSeedingCode(SelectedCode()) : SelectedCode();
    // With nothing selected, or a selection the wizard numbering lacks, the stored arrangement is
    // kept. The check boxes are written in any case.
    if (code >= 0)
        settings.Arrangement = code;
    settings.MechanicCheck = cbMechanic->isChecked();
    settings.FrequencyCheck = cbFrequency->isChecked();
    settings.BestPilotLastGroup = cbBestPilotLastGroup->isChecked();
    settings.MixGroupArrangement = cbMixedArrangement->isChecked();
}

void TSeedingControls::WriteArrangement(TQOR_Arrangement &arrangement, int driversPerGroup, int groupCount) const {
    const int mode = ArrangementModeOfCode(SelectedCode());
    // Without a selection the arrangement keeps its mode. The test includes 0, which is the mode
    // of the last code.
    if (mode >= 0)
        arrangement.SetArrangementMode(uint8_t(mode));
    arrangement.SetCheckMechanics(cbMechanic->isChecked() ? 1 : 0);
    arrangement.SetCheckFrequencies(cbFrequency->isChecked() ? 1 : 0);
    arrangement.SetBestDriverLast(cbBestPilotLastGroup->isChecked() ? 1 : 0);
    arrangement.SetFurtherSwitch(cbMixedArrangement->isChecked() ? 1 : 0);
    // Negative sizes become 0 before the cast, since -1 would otherwise turn into 4294967295.
    arrangement.SetBlockSize(uint32_t(std::max(driversPerGroup, 0)));
    arrangement.SetGroupCount(uint32_t(std::max(groupCount, 0)));
}

// Enables the choices that fit the section and checks a default. It uses all seven radio buttons
// without testing for null, so it needs the controls of BuildSeedingControls and not the wizard's.
void TSeedingControls::ApplyModeDefaults(const TSeedingFacts &facts) const {
    // Only the reseeding rule below disables these; a section before may
    // have done so, and the next section must get them back.
    for (QRadioButton *button : {rbStrengthClass, rbRandomize, rbPreviousYearTable, rbChampionshipPoints})
        button->setEnabled(true);
    // This is the fallback. The buttons exclude each other, so any setChecked further down
    // replaces it.
    rbStrengthClass->setChecked(true);

    // A derived section starts from the training classification and has no groups to choose. The
    // early return also means that the reseeding rule at the end is not applied to it.
    if (facts.Derived) {
        rbPracticeGroups->setEnabled(false);
        rbTrainingGroups->setEnabled(false);
        rbTrainingClassification->setEnabled(true);
        rbTrainingClassification->setChecked(true);
        return;
    }
    if (!facts.HasParent) {
        // For a section without a parent, practice groups can be chosen only once it has
        // participants, while both training choices depend on existing training groups.
        rbPracticeGroups->setEnabled(facts.HasParticipants);
        if (!facts.HasTrainingGroups) {
            rbTrainingGroups->setEnabled(false);
            rbTrainingClassification->setEnabled(false);
        } else {
            rbTrainingGroups->setEnabled(true);
            rbTrainingClassification->setEnabled(true);
            if (facts.TrainingUseForSeeding == 1)
                rbTrainingClassification->setChecked(true);
        }
    } else if (facts.Auxiliary == 3 || facts.Auxiliary == 4) {
        rbPracticeGroups->setEnabled(false);
        rbTrainingGroups->setEnabled(false);
        rbTrainingClassification->setEnabled(true);
        rbTrainingClassification->setChecked(true);
    }
    // Comes last so that it overrides the defaults above: the classification is checked and the
    // other six buttons are locked.
    if (facts.QualyReseedingMode == 2) {
        rbTrainingClassification->setChecked(true);
        for (QRadioButton *button : {rbStrengthClass, rbRandomize, rbPracticeGroups, rbTrainingGroups,
                                     rbPreviousYearTable, rbChampionshipPoints})
            button->setEnabled(false);
    }
}

namespace {

// Box 2960 with the four seeding options; its layout, for more.
QVBoxLayout *BuildSeedingOptions(TSeedingControls &c, QWidget *parent) {
    c.gbOptions = Named(new QGroupBox(parent), "gbOptions", TextId(2960));
    auto *options = new QVBoxLayout(c.gbOptions);
    c.cbMechanic = Named(new QCheckBox(c.gbOptions), "cbMechanic", TextId(12301));
    c.cbFrequency = Named(new QCheckBox(c.gbOptions), "cbFrequency", TextId(12407));
    c.cbBestPilotLastGroup = Named(new QCheckBox(c.gbOptions), "cbBestPilotLastGroup", TextId(2967));
    c.cbMixedArrangement = Named(new QCheckBox(c.gbOptions), "cbMixedArrangement", TextId(2968));
    for (QCheckBox *box : {c.cbMechanic, c.cbFrequency, c.cbBestPilotLastGroup, c.cbMixedArrangement})
        options->addWidget(box);
    return options;
}

} // namespace

// The radio buttons share gbArrangement as parent, which makes them exclude each other. Both group
// boxes belong to the given parent but are not in a layout of it yet, so the caller has to place
// them.
TSeedingControls BuildSeedingControls(QWidget *parent, bool withIncludeAll) {
    TSeedingControls c;
    c.gbArrangement = Named(new QGroupBox(parent), "gbArrangement", TextId(2959));
    auto *radios = new QVBoxLayout(c.gbArrangement);
    c.rbTrainingGroups = Named(new QRadioButton(c.gbArrangement), "rbTrainingGroups", TextId(2530));
    c.rbTrainingClassification =
        Named(new QRadioButton(c.gbArrangement), "rbTrainingClassification", TextId(2529));
    c.rbStrengthClass = Named(new QRadioButton(c.gbArrangement), "rbStrengthClass", TextId(2962));
    c.rbRandomize = Named(new QRadioButton(c.gbArrangement), "rbRandomize", TextId(2989));
    c.rbPreviousYearTable = Named(new QRadioButton(c.gbArrangement), "rbPreviousYearTable", TextId(2963));
    c.rbChampionshipPoints = Named(new QRadioButton(c.gbArrangement), "rbChampionshipPoints", TextId(2964));
    c.rbPracticeGroups = Named(new QRadioButton(c.gbArrangement), "rbPracticeGroups", TextId(17551));
    for (QRadioButton *button : {c.rbPracticeGroups, c.rbTrainingGroups, c.rbTrainingClassification,
                                 c.rbStrengthClass, c.rbRandomize, c.rbPreviousYearTable, c.rbChampionshipPoints})
        radios->addWidget(button);

    QVBoxLayout *options = BuildSeedingOptions(c, parent);
    // Load, Store and WriteArrangement leave this box alone, so a caller that asks for it has to
    // set and read it itself.
    if (withIncludeAll) {
        c.cbIncAllPilots = Named(new QCheckBox(c.gbOptions), "cbIncAllPilots", TextId(2537));
        options->addWidget(c.cbIncAllPilots);
    }
    return c;
}

// Shows four of the seven choices, in the order of the wizard codes. The buttons for the training
// and practice choices are not created.
TSeedingControls BuildWizardSeedingControls(QWidget *parent) {
    TSeedingControls c;
    c.gbArrangement = Named(new QGroupBox(parent), "gbArrangement", TextId(2959));
    auto *radios = new QVBoxLayout(c.gbArrangement);
    c.rbStrengthClass = Named(new QRadioButton(c.gbArrangement), "rbStrengthClass", TextId(2962));
    c.rbPreviousYearTable = Named(new QRadioButton(c.gbArrangement), "rbPreviousYearTable", TextId(2963));
    c.rbChampionshipPoints = Named(new QRadioButton(c.gbArrangement), "rbChampionshipPoints", TextId(2964));
    c.rbRandomize = Named(new QRadioButton(c.gbArrangement), "rbRandomize", TextId(2989));
    for (QRadioButton *button : {c.rbStrengthClass, c.rbPreviousYearTable, c.rbChampionshipPoints, c.rbRandomize})
        radios->addWidget(button);

    BuildSeedingOptions(c, parent);
    // The box is locked but still exists, because Load and Store use all four option boxes. A
    // loaded value therefore passes through unchanged.
    c.cbMixedArrangement->setEnabled(false);
    return c;
}

// ---- Group size ------------------------------------------------------------------

int DivideRoundingUp(int participants, int divisor) {
    // A divisor of 0 or less gives 0 instead of dividing. Otherwise 25 participants with a divisor
    // of 10 give (25 + 9) / 10 = 3, and 20 give 29 / 10 = 2.
    if (divisor <= 0)
        return 0;
    return participants <= 0 ? 0 : (participants + divisor - 1) / divisor;
}

TGroupSizeCoupling::TGroupSizeCoupling(QSpinBox *driversPerGroup, QSpinBox *groupCount,
                                       std::function<int()> participants, QObject *parent)
    : QObject(parent), m_drivers(driversPerGroup), m_groups(groupCount), m_participants(std::move(participants)) {
    // Connecting writes nothing to the spin boxes. The function for the participants is called at
    // each change, so the current number counts, but a change of that number alone does not update
    // the boxes.
    connect(m_drivers, &QSpinBox::valueChanged, this, [this] { DriversPerGroupChanged(); });
    connect(m_groups, &QSpinBox::valueChanged, this, [this] { GroupCountChanged(); });
}

void TGroupSizeCoupling::Reset(int maxDrivers) {
    {
        // Blocked so that the update below runs exactly once. Relying on the signal would not do,
        // because setValue sends none when the value stays the same.
        const QSignalBlocker block(m_drivers);
        m_drivers->setValue(maxDrivers);
    }
    DriversPerGroupChanged();
}

void TGroupSizeCoupling::DriversPerGroupChanged() {
    const int participants = m_participants ? m_participants() : 0;
    // Without the block the new group count would come back and change the user's entry: 25
    // participants at 10 per group give 3 groups, and GroupCountChanged would then turn the 10
    // into 9. Other listeners of this spin box miss the change as well.
    const QSignalBlocker block(m_groups);
    m_groups->setValue(DivideRoundingUp(participants, m_drivers->value()));
}

void TGroupSizeCoupling::GroupCountChanged() {
    const int participants = m_participants ? m_participants() : 0;
    // A group count that leaves more than the maximum to a group steps up
    // until the groups hold them, as far as the spin edit goes.
    for (;;) {
        // With 25 participants, 2 groups and m_maxDrivers at 10, the first round gives 13, which
        // is too many; the count steps to 3, and the second round gives 9, which is written.
        // Without participants the result is 0, which the spin box raises to its own minimum if
        // that is higher.
        const int drivers = DivideRoundingUp(participants, m_groups->value());
        if (drivers <= m_maxDrivers) {
            const QSignalBlocker block(m_drivers);
            m_drivers->setValue(drivers);
            return;
        }
        // At the upper limit of the spin box the loop has to end, and the drivers per group stay
        // as they were.
        if (m_groups->value() >= m_groups->maximum())
            return;
        // Blocked because the signal would call this method again from within its own loop.
        const QSignalBlocker block(m_groups);
        m_groups->setValue(m_groups->value() + 1);
    }
}

// ---- Pilot numbers ---------------------------------------------------------------

TPilotNumberControls BuildPilotNumberControls(QWidget *parent, TPilotNumberTexts texts) {
    // Most texts come from the caller, so dialogs can word the same controls differently. No
    // signals are connected here; the caller connects the buttons and boxes and places gbNumbers
    // in its layout.
    TPilotNumberControls c;
    c.gbNumbers = Named(new QGroupBox(parent), "gbPilotNumbers", texts.NumbersBoxTextId);
    auto *outer = new QVBoxLayout(c.gbNumbers);

    c.gbSection = Named(new QGroupBox(c.gbNumbers), "gbSectionPilotNumbers", texts.SectionBoxTextId);
    auto *section = new QGridLayout(c.gbSection);
    c.btnCreatePilotNumber = Named(new QPushButton(c.gbSection), "btnCreatePilotNumber", texts.CreateTextId);
    c.btnResetPilotNumber = Named(new QPushButton(c.gbSection), "btnResetPilotNumber", texts.ResetTextId);
    c.cbConsecutivelyNr = Named(new QCheckBox(c.gbSection), "cbConsecutivelyNr", texts.ConsecutiveTextId);
    c.lOffset = Named(new QLabel(c.gbSection), "lOffset", TextId(3742));
    c.sedtOffset = Named(new QSpinBox(c.gbSection), "sedtOffset");
    // A spin box goes only up to 99 by default and would cut larger offsets down to that, so the
    // range must be set before any value.
    c.sedtOffset->setRange(0, 100000);
    c.lOffset->setBuddy(c.sedtOffset);
    section->addWidget(c.btnCreatePilotNumber, 0, 0);
    section->addWidget(c.btnResetPilotNumber, 0, 1);
    section->addWidget(c.cbConsecutivelyNr, 1, 0, 1, 2);
    section->addWidget(c.lOffset, 2, 0);
    section->addWidget(c.sedtOffset, 2, 1);
    outer->addWidget(c.gbSection);

    c.gbAllSections = Named(new QGroupBox(c.gbNumbers), "gbCrossPilotNumbers", texts.CrossBoxTextId);
    auto *all = new QGridLayout(c.gbAllSections);
    c.btnCreateCrossPilotNr = Named(new QPushButton(c.gbAllSections), "btnCreateCrossPilotNr", texts.CrossCreateTextId);
    c.btnResetCrossPilotNr = Named(new QPushButton(c.gbAllSections), "btnResetCrossPilotNr", texts.CrossResetTextId);
    c.cbEfraCrossPilotNr = Named(new QCheckBox(c.gbAllSections), "cbEfraCrossPilotNr", TextId(15868));
    all->addWidget(c.btnCreateCrossPilotNr, 0, 0);
    all->addWidget(c.btnResetCrossPilotNr, 0, 1);
    all->addWidget(c.cbEfraCrossPilotNr, 1, 0, 1, 2);
    outer->addWidget(c.gbAllSections);
    return c;
}

// The offset is usable only with consecutive numbering. Nothing here calls this by itself, so it
// has to run once after the check box is first set and again at each change. A disabled offset
// keeps its value.
void TPilotNumberControls::EnableOffset() const {
    const bool consecutive = cbConsecutivelyNr->isChecked();
    sedtOffset->setEnabled(consecutive);
    lOffset->setEnabled(consecutive);
}
