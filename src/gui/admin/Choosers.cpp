/*
 * Builds the modal pick lists for persons, tracks, sections, rules, points schemes, countries,
 * teams, clubs and associations. An Execute method, where a chooser has its own, first sets which
 * records are on offer and then calls Run, which fills the model, shows the dialog and reports
 * whether a record was chosen. Each fill goes from the model back into the flow through
 * CollectRows, and the texts of a row come from the RowTexts of the chooser at hand. Highlighting
 * a row and confirming it both write the selected key that Run checks at the end. The offer
 * therefore has to stand before Run starts.
 */
#include "gui/admin/Choosers.h"

#include "common/Containers.h"
#include "common/NameOrder.h"
#include "common/TextSource.h"
#include "model/RaceServices.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// ---- TChooserModel ----------------------------------------------------------

TChooserModel::TChooserModel(TChooserColumns columns, TCollect collect, QObject *parent)
    : TListModelBase(int(columns.size()), parent), m_columns(std::move(columns)), m_collect(std::move(collect)) {}

// Keeps the order of the columns given to the constructor, as ColumnWidths does, so that position
// i in both lists means column i of the model.
QList<int> TChooserModel::ColumnTextIds() const {
    QList<int> ids;
    for (const TChooserColumn &column : m_columns)
        ids.append(column.TextId);
    return ids;
}

QList<int> TChooserModel::ColumnWidths() const {
    QList<int> widths;
    for (const TChooserColumn &column : m_columns)
        widths.append(column.Width);
    return widths;
}

// Replaces all rows within one model reset. The collector gets the current filter text, and a
// model without a collector ends up empty. Both the normal way and the caught exception run on to
// endResetModel, since a reset that was begun must also be ended.
void TChooserModel::Refilter() {
    beginResetModel();
    try {
        m_rows = m_collect ? m_collect(FilterText()) : std::vector<TChooserRow>();
    } catch (const std::exception &) {
        // A list that cannot be read now (persons whose loading was put off
        // and fails) offers nothing; the user can only cancel. A fill runs
        // from the filter box's signal, which must not let it out.
        m_rows.clear();
    }
    // Numbers the rows 0 to n-1 in the order the collector gave them, before anything moves.
    // SortRows breaks ties with these numbers and sort() uses them as vector indexes, so they must
    // have no gaps or repeats.
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i].Ordinal = i;
    // The sort column and direction outlive a fill, so a list narrowed by a new filter text comes
    // up in the order the user last picked.
    SortRows();
    endResetModel();
}

// Rows have no children, so a valid parent has to give 0, as Qt expects of a flat table.
int TChooserModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Column 0 is the key and column c above it is Texts[c - 1]; column 2 reads Texts[1]. A row with
// fewer texts than columns gives an empty string there, because value() checks the range.
QVariant TChooserModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= int(m_columns.size()))
        return {};
    const TChooserRow &row = m_rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? QString::number(row.Key) : row.Texts.value(column - 1);
    // Hands out the key as a number where the display role gives its digits as text, so a reader
    // of this role can compare 9 and 10 by value.
    case Qt::UserRole:
        return column == 0 ? QVariant(qulonglong(row.Key)) : QVariant(row.Texts.value(column - 1));
    case Qt::BackgroundRole:
        // Goes by the row's present position, not its ordinal, so the colours stay with the places
        // in the list when a sort moves the records.
        return LineColor(index.row());
    default:
        return {};
    }
}

// Reorders the rows without a reset, so that selection and current row stay on their records.
// Suppose ordinals 0, 1, 2 hold C, A, B: sorted ascending, the rows hold ordinals 1, 2, 0, and
// rowOfOrdinal becomes {2, 0, 1}. An index that stood on row 0 (C) is then moved to row 2.
void TChooserModel::sort(int column, Qt::SortOrder order) {
    if (column >= int(m_columns.size()))
        return;
    // Has to come before the persistent indexes are read: selection models and views may create
    // such indexes when they hear this signal, and a list taken earlier would miss them.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each row is known by its place in the chooser's order while the rows
    // move.
    const QModelIndexList before = persistentIndexList();
    std::vector<size_t> ordinalsBefore;
    for (const QModelIndex &index : before)
        ordinalsBefore.push_back(m_rows[size_t(index.row())].Ordinal);
    // Any negative column becomes -1, which SortRows takes as the order of the fill.
    m_sortColumn = std::max(column, -1);
    m_sortOrder = order;
    SortRows();
    std::vector<int> rowOfOrdinal(m_rows.size());
    for (size_t row = 0; row < m_rows.size(); ++row)
        rowOfOrdinal[m_rows[row].Ordinal] = int(row);
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOfOrdinal[ordinalsBefore[size_t(i)]], before[i].column()));
    // Must precede layoutChanged, since listeners use their persistent indexes as soon as that
    // signal arrives.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TChooserModel::SortRows() {
    // The chooser's order is the order of the fill; a sort column orders by
    // its values, ties kept in the chooser's order. Texts compare in the
    // order of names people read (the locale's collation, letter case aside).
    if (m_sortColumn < 0) {
        // Sorting by ordinal brings the fill order back without collecting the records again.
        std::sort(m_rows.begin(), m_rows.end(),
                  [](const TChooserRow &a, const TChooserRow &b) { return a.Ordinal < b.Ordinal; });
        return;
    }
    const int column = m_sortColumn;
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // Gives a negative, zero or positive result like NameOrder::Compare. Keys are unsigned, so
    // they are compared and not subtracted: 3 - 5 would wrap to a huge positive number.
    const auto compare = [column](const TChooserRow &a, const TChooserRow &b) {
        if (column == 0)
            return a.Key < b.Key ? -1 : a.Key > b.Key ? 1 : 0;
        return NameOrder::Compare(a.Texts.value(column - 1), b.Texts.value(column - 1));
    };
    // Descending order swaps the operands of the comparison but not the tie-break: two equal names
    // with ordinals 2 and 5 stay in that order both ways. std::sort does not keep ties in place by
    // itself, so the ordinal is what makes the result definite.
    std::sort(m_rows.begin(), m_rows.end(), [&](const TChooserRow &a, const TChooserRow &b) {
        const int order = ascending ? compare(a, b) : compare(b, a);
        return order != 0 ? order < 0 : a.Ordinal < b.Ordinal;
    });
}

// Gives 0 for a row outside the list, -1 for "no row" included.
uint32_t TChooserModel::KeyAt(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].Key : 0;
}

// Searches the rows as they are sorted now, so the result holds only until the next sort or fill.
// With a repeated key the topmost row wins, and -1 means the key is not listed.
int TChooserModel::RowOfKey(uint32_t key) const {
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [key](const TChooserRow &row) { return row.Key == key; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

// Matches the internal column name exactly, letter case included, not the translated heading; -1
// if no column has it.
int TChooserModel::ColumnOf(const QString &name) const {
    for (size_t column = 0; column < m_columns.size(); ++column) {
        if (name == QLatin1String(m_columns[column].Name))
            return int(column);
    }
    return -1;
}

// ---- TGUI_ChooserDlg --------------------------------------------------------

TGUI_ChooserDlg::TGUI_ChooserDlg(const TDialogEnvironment &env, QWidget *owner, const TChooserLayout &layout)
    : TGUI_BaseFormDlg(env, owner) {
    // The object names come from the layout, so the choosers share this one form and still differ
    // in the names of form, list and grid.
    setObjectName(QString::fromLatin1(layout.FormName));

    lpGrid = new TListPage(this, layout.ViewName);
    lpGrid->setObjectName(QString::fromLatin1(layout.GridName));
    lpGrid->layout()->setSpacing(3);
    edtTools = lpGrid->edtTools;
    // The search mark only marks the box.
    lpGrid->actSearch->setEnabled(false);
    View = lpGrid->Grid();
    View->setFrameShape(QFrame::NoFrame);

    bvlBottom = Named(new QFrame(this), "bvlBottom");
    bvlBottom->setFrameShape(QFrame::HLine);
    bvlBottom->setFrameShadow(QFrame::Sunken);
    pnlBottom = Named(new QWidget(this), "pnlBottom");
    pnlBottom->setFixedHeight(35);
    btnOk = Named(new QPushButton(pnlBottom), "btnOk", TextId(101));
    btnOk->setFixedSize(75, 25);
    // Off until a row is highlighted; TFlow_Chooser switches it with the highlight. Cancel starts
    // as the default button for the same reason: there is nothing yet that Enter could confirm.
    btnOk->setEnabled(false);
    btnCancel = Named(new QPushButton(pnlBottom), "btnCancel", TextId(102));
    btnCancel->setFixedSize(75, 25);
    btnCancel->setDefault(true);

    auto *bar = new QHBoxLayout(pnlBottom);
    bar->setContentsMargins(0, 0, 8, 0);
    bar->addStretch(1);
    bar->addWidget(btnOk);
    bar->addWidget(btnCancel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Only the list has a stretch factor, so it takes the extra height while the line and the
    // button bar keep theirs.
    column->addWidget(lpGrid, 1);
    column->addWidget(bvlBottom);
    column->addWidget(pnlBottom);

    resize(layout.Width, layout.Height);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    FormCreate();
}

// ---- TFlow_Chooser ----------------------------------------------------------

namespace {

// Hands the key presses of a widget to a function first; true from it ends
// the key there.
class TKeyPressHook : public QObject {
public:
    // The watched widget becomes the parent, so the hook is deleted along with it and whoever
    // creates one need not keep the pointer.
    TKeyPressHook(QWidget *widget, std::function<bool(const QKeyEvent &)> onKey)
        : QObject(widget), m_onKey(std::move(onKey)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The type test has to stand first: only a key press may be cast to QKeyEvent, and the
        // function must not run for other events.
        if (event->type() == QEvent::KeyPress && m_onKey(*static_cast<QKeyEvent *>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    // Called without a test for emptiness, so a hook has to be built with a real function.
    std::function<bool(const QKeyEvent &)> m_onKey;
};

} // namespace

// Wires one form to one model; this is done once, while Run may then be called with different
// offers. The handlers capture this flow and use the form as their context object, so Qt drops the
// connections when the form is destroyed.
TFlow_Chooser::TFlow_Chooser(const TDialogEnvironment &env, TGUI_ChooserDlg *form, int captionTextId,
                             TChooserColumns columns, int sortColumn)
    : m_env(env), m_captionTextId(captionTextId), m_form(form) {
    m_model = new TChooserModel(std::move(columns), [this](const QString &text) { return CollectRows(text); });
    // No layout file: a chooser keeps no grid layout.
    form->lpGrid->SetModel(m_model, env, QString());

    QTableView *view = form->View;
    QHeaderView *header = view->horizontalHeader();
    const TChooserColumns &shown = m_model->Columns();
    for (int column = 0; column < int(shown.size()); ++column) {
        if (shown[size_t(column)].Fixed)
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        // A hidden column still counts in the model, so RowTexts has to supply its text and the
        // numbers of the columns after it do not shift.
        view->setColumnHidden(column, shown[size_t(column)].Hidden);
    }
    // The indicator is set before sorting is switched on, because setSortingEnabled(true) sorts at
    // once by whatever column the header shows.
    header->setSortIndicator(sortColumn, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    // A click on the header of a column that does not sort goes back to the
    // order before. The view has sorted by the clicked column already: this
    // is connected after the view's own handler.
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, form, [this, view](int column, Qt::SortOrder order) {
        const TChooserColumns &columns = m_model->Columns();
        if (column >= 0 && column < int(columns.size()) && columns[size_t(column)].Unsortable) {
            view->sortByColumn(m_previousSortColumn, m_previousSortOrder);
        } else {
            m_previousSortColumn = column;
            m_previousSortOrder = order;
        }
    });
    // Set by hand because the indicator was placed before the handler was connected, so the
    // handler did not hear of it.
    m_previousSortColumn = sortColumn;

    // The highlighted row is the choice, not the current row: a Ctrl+click
    // that takes the row out leaves the current row on it.
    QObject::connect(form->lpGrid, &TListPage::HighlightChanged, form,
                     [this] { RowFocused(m_form->lpGrid->HighlightedRow()); });
    // The row in the signal is ignored; Confirm reads the highlighted row itself, so double-click,
    // Enter and OK all choose by the same rule.
    QObject::connect(form->lpGrid, &TListPage::RowActivated, form, [this](int) { Confirm(); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { Confirm(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, &QDialog::reject);
    // Enter in the grid chooses the highlighted row; without one it does
    // nothing (and presses no default button either).
    new TKeyPressHook(view, [this](const QKeyEvent &key) {
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
            return false;
        // Enter on the number pad carries KeypadModifier, which is masked out here. With Ctrl,
        // Shift or Alt held the key goes on to the grid as usual.
        if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        Confirm();
        return true;
    });
}

TFlow_Chooser::~TFlow_Chooser() = default;

// The form is the text source, which lets RowTexts of the rules translate a type.
const ITextSource &TFlow_Chooser::Texts() const {
    return *m_form.get();
}

// Shows the dialog and returns true only for a confirmed record. The key is cleared before the
// fill, since highlighting a row writes it. After a cancel it may still hold the last highlighted
// row, so a caller has to go by the return value and not by the key.
bool TFlow_Chooser::Run() {
    TGUI_ChooserDlg &form = *m_form.get();
    form.SetCaptionKey(m_captionTextId, 0);
    m_selectedKey = 0;
    m_confirmed = false;
    {
        // The fill below is the first; emptying the box fills nothing.
        const QSignalBlocker quiet(form.edtTools);
        form.edtTools->clear();
    }
    form.lpGrid->actSearch->setVisible(true);
    form.lpGrid->actClear->setVisible(false);
    m_model->SetFilterText(QString());
    // Read from the list once it is filled, so that OK matches the highlight even if the fill
    // changed none and sent no signal.
    form.btnOk->setEnabled(form.lpGrid->HighlightedRow() >= 0);
    form.edtTools->setFocus();
    const int result = form.exec();
    // The key is looked up again after the dialog closes, because the record could have gone from
    // the master data while it was open.
    return result == QDialog::Accepted && m_confirmed && HasRecord(m_selectedKey);
}

// Follows the highlight: row -1 turns OK off, any other row stores its key and makes OK the
// default button.
void TFlow_Chooser::RowFocused(int row) {
    TGUI_ChooserDlg &form = *m_form.get();
    if (row < 0) {
        // The chosen key stays as it was.
        form.btnOk->setEnabled(false);
        return;
    }
    m_selectedKey = m_model->KeyAt(row);
    form.btnOk->setEnabled(true);
    // From the first focused row on, Enter means OK.
    form.btnCancel->setDefault(false);
    form.btnOk->setDefault(true);
}

// Takes the key from the highlight afresh, as RowFocused keeps the old key when the highlight goes
// away. Without a highlighted row the dialog stays open. The flag is set before accept() so that
// Run finds it once exec() returns.
void TFlow_Chooser::Confirm() {
    TGUI_ChooserDlg &form = *m_form.get();
    const int row = form.lpGrid->HighlightedRow();
    if (row < 0)
        return;
    m_selectedKey = m_model->KeyAt(row);
    m_confirmed = true;
    form.accept();
}

// ---- The members ------------------------------------------------------------

namespace {

// The key column of the choosers: its width, fixed or not, sortable or not.
TChooserColumn KeyColumn(const char *name, int width, bool fixed, bool unsortable = false) {
    // The key belongs in column 0, where the model reads Key instead of a text. The columns listed
    // after it in a constructor must stand in the order of the texts that RowTexts returns.
    return {name, TextId(12300), width, fixed, unsortable};
}

} // namespace

// ---- Persons

TFlow_ChooseUser::TFlow_ChooseUser(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_UserSelectionDlg(env, owner), TextId(16399),
                              {KeyColumn("cxUserTableDBColumnID", 82, true, true),
                               {"cxUserTableDBColumnName", TextId(12299), 314},
                               {"cxUserTableDBColumnClub", TextId(12298), 131},
                               {"cxUserTableDBColumnCountry", TextId(12295), 74}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_UserList & { return data.Users(); }) {}

bool TFlow_ChooseUser::ExecuteForSection(int32_t sectionKey) {
    return ExecuteForSectionExcept(sectionKey, nullptr);
}

// Section key 0 offers every person and leaves registrationKeys unused. Otherwise a person must be
// in the section, and the registration there must not be in the list: with section 5 and a list
// holding 12, someone whose registration for section 5 is 12 is left out, and one with 13 is
// offered. The list is held by pointer and read during the fills, so it must live until Run
// returns; null excludes nobody.
bool TFlow_ChooseUser::ExecuteForSectionExcept(int32_t sectionKey, const TLongList *registrationKeys) {
    if (sectionKey == 0) {
        OfferAll();
    } else {
        const auto section = uint32_t(sectionKey);
        OfferWhere([section, registrationKeys](const TQOR_User &person) {
            if (!person.HasSection(section))
                return false;
            return !registrationKeys || registrationKeys->IndexOf(int32_t(person.GetPilotKeyOfSection(section))) < 0;
        });
    }
    return Run();
}

// Prepares the initials for one fill, so that RowTexts needs one hash look-up per person instead
// of a search through the clubs. The map is emptied first, so without master data no initials from
// an earlier fill are left. Key 0 is kept out, which gives persons with club id 0 an empty club
// text.
void TFlow_ChooseUser::BeginFill() {
    m_clubInitials.clear();
    if (!MasterData())
        return;
    const TQOR_ClubList &clubs = MasterData()->Clubs();
    for (int i = 0; i < clubs.Count(); ++i) {
        // The first club of a key, as a look-up by key finds it.
        const TQOR_Club &club = *clubs.Item(i);
        if (club.GetKey() != 0 && !m_clubInitials.contains(club.GetKey()))
            m_clubInitials.insert(club.GetKey(), club.GetClubInitial());
    }
}

// A club id that is not in the map gives an empty text; the person is listed all the same.
QStringList TFlow_ChooseUser::RowTexts(const TQOR_User &person) const {
    return {person.GetDisplayName(), m_clubInitials.value(person.GetClubId()), person.GetCountry()};
}

// ---- Tracks

TFlow_ChooseTrack::TFlow_ChooseTrack(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_ChooserOf(env, new TGUI_TrackSelectionDlg(env, owner), TextId(16482),
                      {KeyColumn("cxTrackTableDBColumnKey", 57, true),
                       {"cxTrackTableDBColumnName", TextId(12299), 441}},
                      1) {}

bool TFlow_ChooseTrack::Execute(const TQOR_Host *host) {
    return ExecuteExcept(host, 0);
}

// The host has to be stored before Run, since the fill reads its tracks through Host(). Execute
// passes 0 as the key when no track is to be left out.
bool TFlow_ChooseTrack::ExecuteExcept(const TQOR_Host *host, uint32_t trackKey) {
    m_host = host;
    m_hostKey = host ? host->GetKey() : 0;
    OfferAll();
    LeaveOutOnce(trackKey);
    return Run();
}

// With master data the host is looked up by key on each call, and the pointer the caller passed is
// not followed. That pointer counts only when there is no master data, so it must then stay valid
// while the dialog is open.
const TQOR_Host *TFlow_ChooseTrack::Host() const {
    if (MasterData())
        return MasterData()->Hosts().FindByKey(m_hostKey);
    return m_host;
}

// Tracks belong to a host and not to a master list of their own, hence this override; without a
// host the list is simply empty.
std::vector<TQOR_Track *> TFlow_ChooseTrack::SourceRecords() const {
    const TQOR_Host *host = Host();
    return host ? ItemsOf(host->Tracks()) : std::vector<TQOR_Track *>();
}

// Searches the same host as SourceRecords, so a key is found only among the tracks that the list
// draws on.
TQOR_Track *TFlow_ChooseTrack::FindRecord(uint32_t key) const {
    const TQOR_Host *host = Host();
    return host ? host->FindTrack(key) : nullptr;
}

QStringList TFlow_ChooseTrack::RowTexts(const TQOR_Track &track) const {
    return {track.GetTrackName()};
}

// ---- Sections

TFlow_ChooseSection::TFlow_ChooseSection(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_SectionSelectionDlg(env, owner), TextId(16398),
                              {KeyColumn("cxSectionTableDBColumnNumber", 57, true),
                               {"cxSectionTableDBColumnName", TextId(12299), 304},
                               {"cxSectionTableDBColumnCode", TextId(12305), 112}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_SectionList & { return data.Sections(); }) {}

// With the flag set, a section is offered only if the race services do not find its key. The test
// runs per section during the fill.
bool TFlow_ChooseSection::Execute(bool leaveOutEventSections) {
    if (leaveOutEventSections)
        OfferWhere([](const TQOR_Section &section) { return RaceServices().FindSection(section.GetKey()) == nullptr; });
    else
        OfferAll();
    return Run();
}

// Offers sections whose rule has type index 0 and whose key is not in the list; a section without
// a rule is never offered. The list is captured by reference, so it must live until Run returns.
bool TFlow_ChooseSection::ExecuteExcept(const QList<uint32_t> &sectionKeys) {
    OfferWhere([&sectionKeys](const TQOR_Section &section) {
        const TQOR_Rule *rule = section.GetRule();
        return rule && rule->GetTypeIndex() == 0 && !sectionKeys.contains(section.GetKey());
    });
    return Run();
}

// Offers sections that have a rule other than a combination and in which the person is not yet
// registered. If the person is not found, nothing is left out on their account and just the rule
// test applies.
bool TFlow_ChooseSection::ExecuteUnregistered(uint32_t personKey) {
    const TQOR_User *person = MasterData() ? MasterData()->Users().FindByKey(personKey) : nullptr;
    OfferWhere([person](const TQOR_Section &section) {
        const TQOR_Rule *rule = section.GetRule();
        return rule && rule->GetType() != RuleType::kCombination && !(person && person->HasSection(section.GetKey()));
    });
    return Run();
}

// Offers the sections of the person's registrations, except the one given. With registrations 11
// for section 3, 12 for section 4 and 13 for section 9, a registrationKey of 12 and no section 9
// in the master data, the keys are {3}. A section is dropped by registration and not by section
// key, so another registration for the same section would still bring it in.
bool TFlow_ChooseSection::ExecuteRegistered(const TQOR_User &person, uint32_t registrationKey) {
    std::vector<uint32_t> keys;
    for (int i = 0; i < person.GetPilotCount(); ++i) {
        const TQOR_UserAdds *registration = person.GetPilot(i);
        if (registration->GetKey() == registrationKey)
            continue;
        if (FindRecord(registration->GetSectionId()))
            keys.push_back(registration->GetSectionId());
    }
    // Keys are passed on instead of pointers, and the person is not used after this point.
    OfferKeys(std::move(keys));
    return Run();
}

QStringList TFlow_ChooseSection::RowTexts(const TQOR_Section &section) const {
    return {section.GetName(), section.GetCode()};
}

// ---- Rules

TFlow_ChooseRule::TFlow_ChooseRule(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_RuleSelectionDlg(env, owner), TextId(16397),
                              {KeyColumn("cxRuleTableDBColumnNumber", 50, false),
                               {"cxRuleTableDBColumnName", TextId(12299), 206},
                               {"cxRuleTableDBColumnDescription", TextId(3403), 241},
                               {"cxRuleTableDBColumnType", TextId(24588), 150}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_RuleList & { return data.Rules(); }) {}

// Key 0 means no exception, so the first test lets every rule through, even one whose own key is
// 0.
bool TFlow_ChooseRule::ExecuteExcept(uint32_t ruleKey) {
    OfferWhere([ruleKey](const TQOR_Rule &rule) { return ruleKey == 0 || rule.GetKey() != ruleKey; });
    return Run();
}

// The type is not stored as text: the rule makes it from the form's text source, so it is filtered
// and sorted as the user reads it.
QStringList TFlow_ChooseRule::RowTexts(const TQOR_Rule &rule) const {
    return {rule.GetRuleName(), rule.GetRuleDescription(), rule.GetTypeText(Texts())};
}

// ---- Points schemes

TFlow_ChoosePoint::TFlow_ChoosePoint(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_PointSelectionDlg(env, owner), TextId(3420),
                              {KeyColumn("cxPointTableDBColumnNumber", 57, true),
                               {"cxPointTableDBColumnName", TextId(12299), 494},
                               {"cxPointTableDBColumnDescription", TextId(3421), 333, false, false, true}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_P_SchemeList & { return data.PointsSchemes(); }) {}

// The name comes first because column 1 is the starting sort column.
QStringList TFlow_ChoosePoint::RowTexts(const TQOR_P_Scheme &scheme) const {
    return {scheme.GetPointName(), scheme.GetPointDescription()};
}

// ---- Countries

TFlow_ChooseCountry::TFlow_ChooseCountry(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_CountrySelectionDlg(env, owner), TextId(10650),
                              {KeyColumn("cxCountryTableColumnNumber", 50, true),
                               {"cxCountryTableColumnName", TextId(10651), 183},
                               {"cxCountryTableColumnISOCode1", TextId(10653), 80},
                               {"cxCountryTableColumnISOCode2", TextId(10652), 80},
                               {"cxCountryTableColumnISOCode3", TextId(10654), 80}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_CountryList & { return data.Countries(); }) {}

// The codes are counted from 0 here and from 1 in the column names: GetCode0 fills the column
// ending in ISOCode1, and GetCode2 the one ending in ISOCode3.
QStringList TFlow_ChooseCountry::RowTexts(const TQOR_Country &country) const {
    return {country.GetName(), country.GetCode0(), country.GetCode1(), country.GetCode2()};
}

// ---- Teams

TFlow_ChooseTeam::TFlow_ChooseTeam(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_TeamSelectionDlg(env, owner), TextId(10850),
                              {KeyColumn("cxTeamTableColumnID", 45, true, true),
                               {"cxTeamTableColumnName", TextId(12299), 294},
                               {"cxTeamTableColumnLocation", TextId(12294), 138, false, false, true},
                               {"cxTeamTableColumnCountry", TextId(12295), 182}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_TeamList & { return data.Teams(); }) {}

// The location must stay in second place even where its column is not shown; without it the
// country would land in column 2.
QStringList TFlow_ChooseTeam::RowTexts(const TQOR_Team &team) const {
    return {team.GetName(), team.GetLocation(), team.GetCountry()};
}

// ---- Clubs

TFlow_ChooseClub::TFlow_ChooseClub(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_ClubSelectionDlg(env, owner), TextId(16396),
                              {KeyColumn("cxClubTableDBColumnID", 82, true, true),
                               {"cxClubTableDBColumnInitial", TextId(12304), 182},
                               {"cxClubTableDBColumnName", TextId(12299), 157},
                               {"cxClubTableDBColumnLocation", TextId(12294), 162}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_ClubList & { return data.Clubs(); }) {}

// The initial stands before the name, so the list opens sorted by initial, column 1, and clubs
// with the same initial keep the order of the fill.
QStringList TFlow_ChooseClub::RowTexts(const TQOR_Club &club) const {
    return {club.GetClubInitial(), club.GetClubName(), club.GetLocation()};
}

// ---- Associations

TFlow_ChooseBlock::TFlow_ChooseBlock(const TDialogEnvironment &env, QWidget *owner)
    : TFlow_MasterListChooser(env, new TGUI_BlockSelectionDlg(env, owner), TextId(10800),
                              {KeyColumn("cxBlockTableColumnID", 40, true, true),
                               {"cxBlockTableColumnInitial", TextId(12304), 107},
                               {"cxBlockTableColumnName", TextId(12299), 225},
                               {"cxBlockTableColumnCountry", TextId(12295), 162}},
                              1,
                              [](TCore_MasterData &data) -> TQOR_BlockList & { return data.Blocks(); }) {}

// As with the clubs, the initial is in column 1 and decides the opening order.
QStringList TFlow_ChooseBlock::RowTexts(const TQOR_Block &block) const {
    return {block.GetInitial(), block.GetName(), block.GetCountry()};
}
