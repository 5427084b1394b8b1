/*
 * Lets the user edit transponder sets, each a list of series whose transponders take the positions
 * 1 to 10. A highlighted row or a page change leads to ShowRecord, which fills the series tree,
 * and SerieClick then loads the ten editor pairs of the chosen series. Typed values wait in
 * m_typed under the transponder's key until Save writes them all in one transaction. New, AddSerie
 * and RemoveSerie write to the database at once, so Cancel of a new set has to delete rows. The
 * dialog remembers sets and series by key, because an import can replace the objects behind the
 * pointers.
 */
#include "gui/admin/TransponderAdministration.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Event.h"
#include "model/MasterData.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The background of the row of the active set.
const QColor ActiveSetColor(0x00, 0xFF, 0x00);

// The event-bus messages of the import (sender DialogIds::DataImport) after
// which the master data was loaded anew: master data imported, events
// imported from an archive.
constexpr uint8_t KindMasterDataImported = 0;
constexpr uint8_t KindEventsImported = 5;

// The labels of the positions 1 to 10.
constexpr std::array<int, TGUI_TxAdministrationDlg::PositionCount> PositionTextIds = {
    TextId(12310), TextId(12311), TextId(12312), TextId(12313), TextId(12314),
    TextId(12315), TextId(12316), TextId(12317), TextId(12318), TextId(12319),
};

// A name with the position: "edtTxNumer_3", "lNr3".
QByteArray PositionName(const char *prefix, int position) {
    // The result is a temporary at the call sites, so the constData() taken from it there is valid
    // only until the end of that statement.
    return QByteArray(prefix) + QByteArray::number(position);
}

// The stored row of a transponder as it stands in memory: its mapped
// columns, key, sync_key, f_key and lock.
void CopyRow(TQOR_Transponder &to, const TQOR_Transponder &from) {
    // Save writes through such a copy, so the copy needs the key and the other row fields beside
    // the mapped columns to stand for the same row.
    TQOR_Transponder::Columns().Copy(to, from);
    to.SetKey(from.GetKey());
    to.SetSyncKey(from.GetSyncKey());
    to.SetForeignKey(from.GetForeignKey());
    to.SetLocked(from.GetLocked());
}

} // namespace

// ---- TGUI_TxAdministrationDlg -----------------------------------------------

TGUI_TxAdministrationDlg::TGUI_TxAdministrationDlg(const TDialogEnvironment &env)
    : TGUI_AdminDialogDlg(env, "cxTxTable") {
    setObjectName(QStringLiteral("TGUI_TxAdministrationDlg"));
    SetTextId(btnAdd, TextId(3601));
    // The grid and its frame by the names the layout keeps.
    lpList->setObjectName(QStringLiteral("cxGridTransponder"));

    auto *page = new QVBoxLayout(cxTabSheet2);

    pnlHeader2 = Named(new QGroupBox(cxTabSheet2), "pnlHeader2", TextId(3686));
    auto *header = new QGridLayout(pnlHeader2);
    lSetName = Named(new QLabel(pnlHeader2), "lSetName", TextId(3602));
    edtSetName = Named(new QLineEdit(pnlHeader2), "edtSetName");
    edtSetName->setMaxLength(40);
    // Only the Base colour changes in a copy of the editor's own palette, so its other colours
    // stay as they were.
    QPalette required = edtSetName->palette();
    required.setColor(QPalette::Base, AdminForms::RequiredColor);
    edtSetName->setPalette(required);
    lSetName->setBuddy(edtSetName);
    header->addWidget(lSetName, 0, 0);
    header->addWidget(edtSetName, 0, 1);
    header->setColumnStretch(1, 1);
    page->addWidget(pnlHeader2);

    pnlHeader3 = Named(new QGroupBox(cxTabSheet2), "pnlHeader3", TextId(3687));
    auto *series = new QHBoxLayout(pnlHeader3);

    auto *tree = new QVBoxLayout;
    tvSeries = Named(new QTreeWidget(pnlHeader3), "tvSeries");
    tvSeries->setHeaderHidden(true);
    tvSeries->setColumnCount(1);
    tvSeries->setRootIsDecorated(false);
    tvSeries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvSeries->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->addWidget(tvSeries, 1);
    btnAddSerie = Named(new QPushButton(pnlHeader3), "btnAddSerie", TextId(3688));
    btnRemoveSerie = Named(new QPushButton(pnlHeader3), "btnRemoveSerie", TextId(3689));
    tree->addWidget(btnAddSerie);
    tree->addWidget(btnRemoveSerie);
    series->addLayout(tree, 1);

    auto *pairs = new QGridLayout;
    lTransponderNr1 = Named(new QLabel(pnlHeader3), "lTransponderNr1", TextId(12308));
    lVehicle1 = Named(new QLabel(pnlHeader3), "lVehicle1", TextId(12309));
    pairs->addWidget(lTransponderNr1, 0, 1);
    pairs->addWidget(lVehicle1, 0, 3);
    // Hexadecimal digits; empty until the code is known.
    const QRegularExpression hexDigits(QStringLiteral("[0-9A-Fa-f]*"));
    // Arrays count from 0, positions from 1, and grid row 0 holds the headings. With i = 2 the
    // position is 3: the widgets are lNr3, edtTxNumer_3, lArrow3 and sedtCarNumber_3, they stand
    // in grid row 3, and the label text is PositionTextIds[2].
    for (int i = 0; i < PositionCount; ++i) {
        const int position = i + 1;
        lNr[size_t(i)] = Named(new QLabel(pnlHeader3), PositionName("lNr", position).constData(),
                               PositionTextIds[size_t(i)]);
        edtTxNumer[size_t(i)] = Named(new QLineEdit(pnlHeader3), PositionName("edtTxNumer_", position).constData());
        // The edit owns its validator and frees it. The star in the pattern lets an empty field
        // pass, and the validator restrains typing only, not setText.
        edtTxNumer[size_t(i)]->setValidator(new QRegularExpressionValidator(hexDigits, edtTxNumer[size_t(i)]));
        lArrow[size_t(i)] = Named(new QLabel(pnlHeader3), PositionName("lArrow", position).constData(), TextId(12306));
        sedtCarNumber[size_t(i)] =
            Named(new QSpinBox(pnlHeader3), PositionName("sedtCarNumber_", position).constData());
        // The lower bound is also what ShowSerie puts into a position without a transponder, and
        // the upper bound keeps the uint16_t casts in Save free of loss.
        sedtCarNumber[size_t(i)]->setRange(1, 1000);
        lNr[size_t(i)]->setBuddy(edtTxNumer[size_t(i)]);
        pairs->addWidget(lNr[size_t(i)], position, 0);
        pairs->addWidget(edtTxNumer[size_t(i)], position, 1);
        pairs->addWidget(lArrow[size_t(i)], position, 2);
        pairs->addWidget(sedtCarNumber[size_t(i)], position, 3);
    }
    pairs->setColumnStretch(1, 1);
    // The row below the last position takes the spare height, so the ten pairs stay together at
    // the top.
    pairs->setRowStretch(PositionCount + 1, 1);
    series->addLayout(pairs, 2);
    page->addWidget(pnlHeader3, 1);

    resize(722, 405);
    SetPlacement(DialogIds::TransponderAdministration, 746, 444);
    FormCreate();
}

// ---- TFlow_TransponderAdministration ----------------------------------------

TFlow_TransponderAdministration::TFlow_TransponderAdministration(const TDialogEnvironment &env)
    : TFlow_AdminDialogOf<TQOR_TransponderSet>(env, DialogIds::TransponderAdministration, TextId(16478), 17),
      m_form(new TGUI_TxAdministrationDlg(env)) {
    SetAdminForm(m_form);

    using S = TQOR_TransponderSet;
    // The row of the set the transponder manager uses now is green.
    const auto activeSet = [this](const S &set) {
        // Key 0 is ruled out first, so that a set without a key never matches an active key that
        // is 0 as well.
        return set.GetKey() != 0 && set.GetKey() == Race().ActiveTransponderSetKey() ? ActiveSetColor : QColor();
    };
    // Each column gives a display text and beside it a typed value: the numbers as numbers, the
    // name in upper case. Without master data the list passed here is null, which is why the
    // methods below test MasterList() before they use it.
    SetRecords(env.MasterData ? &env.MasterData->TransponderSets() : nullptr,
               QStringLiteral("MasterDataTransponder.ini"),
               {
                   {TextId(12300), 40, [](const S &s) { return QString::number(s.GetKey()); },
                    [](const S &s) { return QVariant::fromValue(s.GetKey()); }, activeSet},
                   {TextId(12299), 240, [](const S &s) { return s.GetSetName(); },
                    [](const S &s) { return QVariant(UpperCaseUnicode(s.GetSetName())); }, activeSet},
                   {TextId(3685), 80, [](const S &s) { return QString::number(s.GetSerieCount()); },
                    [](const S &s) { return QVariant(s.GetSerieCount()); }, activeSet},
               },
               0, colName);

    // Every connection made here has this object as its context, so deleting it cuts them all at
    // once.
    m_wiring = std::make_unique<QObject>();
    QObject *context = m_wiring.get();
    // clear() and setCurrentItem() emit this signal too. The flag keeps SerieClick from running on
    // a half-built tree, and code that fills the tree calls SerieClick itself when it is needed.
    QObject::connect(m_form->tvSeries, &QTreeWidget::currentItemChanged, context, [this] {
        if (!m_fillingTree)
            SerieClick();
    });
    // Remove series follows the highlighted node, not the current item.
    HighlightedRows::Watch(m_form->tvSeries, context, [this] {
        if (!m_fillingTree)
            UpdateRemoveSerie();
    });
    QObject::connect(m_form->btnAddSerie, &QPushButton::clicked, context, [this] { AddSerie(); });
    QObject::connect(m_form->btnRemoveSerie, &QPushButton::clicked, context, [this] { RemoveSerie(); });
    ShowRecord(nullptr);
}

// The connections go before the members do, so a signal from the form while it is torn down no
// longer reaches this controller.
TFlow_TransponderAdministration::~TFlow_TransponderAdministration() {
    m_wiring.reset();
}

QWidget *TFlow_TransponderAdministration::FirstEditor() const {
    return m_form->edtSetName;
}

// Pointer and key change together. MasterDataReloaded relies on the key to find the set again when
// the pointer is no longer valid, so code here should not call SetCurrent directly.
void TFlow_TransponderAdministration::SetCurrentSet(TQOR_TransponderSet *set) {
    SetCurrent(set);
    m_currentKey = set ? set->GetKey() : 0;
}

// A new set is not the current one until Save makes it so. It is found through m_newSetKey, while
// Current() keeps the set chosen before, which Cancel shows again. The result may be null in
// either mode.
TQOR_TransponderSet *TFlow_TransponderAdministration::EditedSet() const {
    if (EditMode() != emNew)
        return Current();
    return MasterList() ? MasterList()->FindByKey(m_newSetKey) : nullptr;
}

// The series is looked up at each call, so no series pointer has to survive a reload or a removal.
TQOR_TransponderSerie *TFlow_TransponderAdministration::CurrentSerie() const {
    const TQOR_TransponderSet *set = EditedSet();
    return set ? set->Series().FindByKey(m_serieKey) : nullptr;
}

// The current item and the highlighted one can differ, since a Ctrl+click takes the highlight away
// and leaves the item current. Anything but exactly one highlighted node gives null.
TQOR_TransponderSerie *TFlow_TransponderAdministration::HighlightedSerie() const {
    const TQOR_TransponderSet *set = EditedSet();
    const QList<QTreeWidgetItem *> nodes = m_form->tvSeries->selectedItems();
    if (!set || nodes.size() != 1)
        return nullptr;
    return set->Series().FindByKey(nodes.first()->data(0, Qt::UserRole).toUInt());
}

void TFlow_TransponderAdministration::UpdateRemoveSerie() {
    m_form->btnRemoveSerie->setEnabled(HighlightedSerie() != nullptr);
}

// Both the key and the pointer are compared, for the loaded event as for the active set, so a
// match in either one is enough to keep the set. Delete asks this twice, before and after its
// question.
bool TFlow_TransponderAdministration::CanDelete(const TQOR_TransponderSet &set) const {
    if (set.GetKey() == 0)
        return false;
    if (const TQOR_Event *event = Race().LoadedEvent()) {
        if (event->GetTransponderSetId() == set.GetKey() || event->GetTransponderSet() == &set)
            return false;
    }
    return set.GetKey() != Race().ActiveTransponderSetKey() && Race().GetActiveTransponderSet() != &set;
}

// The dash stands for no current event, no master list, or a set id that finds no set.
QString TFlow_TransponderAdministration::EventSetName() const {
    const TQOR_Event *event = Race().CurrentEvent ? Race().CurrentEvent() : nullptr;
    const TQOR_TransponderSet *set =
        event && MasterList() ? MasterList()->FindByKey(event->GetTransponderSetId()) : nullptr;
    return set ? set->GetSetName() : QStringLiteral("-");
}

// ---- Showing ------------------------------------------------------------------

void TFlow_TransponderAdministration::ResetState() {
    // The leftovers of an earlier edit go before the base resets, so that nothing shown during the
    // reset can pick them up.
    m_newSetKey = 0;
    m_typed.clear();
    TFlow_AdminDialogOf::ResetState();
    m_form->SetCaptionFormat1(TextId(16478), EventSetName(), 17);
}

// The set is looked up only after Show has reset the dialog, because the reset would otherwise
// undo the choice. An unknown key leaves the dialog as Show made it, and a new set that cannot be
// deleted keeps the dialog on that set.
void TFlow_TransponderAdministration::ShowTransponderSet(uint32_t setKey) {
    // A new set that was not saved does not stay behind.
    if (!DropNewSet()) {
        BringToFront();
        return;
    }
    Show();
    TQOR_TransponderSet *set = MasterList() ? MasterList()->FindByKey(setKey) : nullptr;
    if (!set)
        return;
    SetCurrentSet(set);
    // The change of page shows it.
    ShowPage(TGUI_AdminDialogDlg::DetailPage);
}

// Cancel reports no result, but it leaves the state at New when the deletion fails, so the state
// afterwards tells whether the set is gone. In the other states nothing is done and the answer is
// true.
bool TFlow_TransponderAdministration::DropNewSet() {
    if (State() == TState::New)
        Cancel();
    return State() != TState::New;
}

bool TFlow_TransponderAdministration::CanClose() {
    // New stored the set already: closing without Save deletes it again, and
    // a dialog that cannot delete it stays open with it.
    return DropNewSet();
}

void TFlow_TransponderAdministration::FocusedRowChanged(int row) {
    TQOR_TransponderSet *set = Model() ? Model()->RowAt(row) : nullptr;
    if (!set || HighlightedWithOthers(row)) {
        // No row current, or one of several highlighted: the base decides
        // whether that leaves no set.
        TFlow_AdminDialogOf::FocusedRowChanged(row);
        if (!Current())
            m_currentKey = 0;
        return;
    }
    // While something is edited, a move to another row must not exchange the set under the
    // editors.
    if (State() != TState::Browse)
        return;
    SetCurrentSet(set);
    ShowRecord(set);
    UpdateRemove();
}

// The page number does not matter: either page change loads the edited set anew, which is the new
// set while one is being made.
void TFlow_TransponderAdministration::PageChanged(int) {
    ShowRecord(EditedSet());
}

// m_serieKey is cleared before the tree is filled. Outside Browse, SerieClick first reads the
// editors into m_typed for the series shown so far, and with the old key it could store the
// previous contents again just after m_typed was emptied. Tracking is off meanwhile, so that
// filling the editors does not count as a change by the user.
void TFlow_TransponderAdministration::ShowRecord(TQOR_TransponderSet *set) {
    SetTracking(false);
    m_serieKey = 0;
    m_typed.clear();
    if (!set) {
        m_form->edtSetName->clear();
        m_form->edtSetName->setEnabled(false);
        m_fillingTree = true;
        m_form->tvSeries->clear();
        m_fillingTree = false;
        ShowSerie(nullptr);
        SetSerieEditorsEnabled(false);
        m_form->btnAddSerie->setEnabled(false);
        m_form->btnRemoveSerie->setEnabled(false);
        SetTracking(true);
        return;
    }
    m_form->edtSetName->setEnabled(true);
    m_form->edtSetName->setText(set->GetSetName());
    FillSeriesTree(*set);
    SetTracking(true);
}

// This switches all ten pairs alike, whether or not the series has a transponder there. It
// therefore has to run before ShowSerie, which then turns off the positions that are missing.
void TFlow_TransponderAdministration::SetSerieEditorsEnabled(bool enabled) {
    m_form->tvSeries->setEnabled(enabled);
    for (int i = 0; i < TGUI_TxAdministrationDlg::PositionCount; ++i) {
        m_form->edtTxNumer[size_t(i)]->setEnabled(enabled);
        m_form->sedtCarNumber[size_t(i)]->setEnabled(enabled);
    }
}

// Rebuilds the nodes without making one current, and returns the one the caller should choose.
// With series keys 7, 8 and 9, selectKey 8 gives the second node, while 5 or 0 gives the first; a
// set without series gives null. m_fillingTree is a plain flag and is false again on return, so a
// caller that sets the current item has to raise it once more.
QTreeWidgetItem *TFlow_TransponderAdministration::FillSeriesNodes(const TQOR_TransponderSet &set,
                                                                  uint32_t selectKey) {
    QTreeWidget *tree = m_form->tvSeries;
    m_fillingTree = true;
    tree->clear();
    QTreeWidgetItem *first = nullptr;
    QTreeWidgetItem *wanted = nullptr;
    for (int i = 0; i < set.GetSerieCount(); ++i) {
        const TQOR_TransponderSerie *serie = set.GetSerie(i);
        auto *item = new QTreeWidgetItem(tree, QStringList{serie->GetName()});
        item->setData(0, Qt::UserRole, QVariant::fromValue(serie->GetKey()));
        if (!first)
            first = item;
        if (!wanted && selectKey != 0 && serie->GetKey() == selectKey)
            wanted = item;
    }
    m_fillingTree = false;
    return wanted ? wanted : first;
}

void TFlow_TransponderAdministration::FillSeriesTree(TQOR_TransponderSet &set, uint32_t selectKey) {
    QTreeWidgetItem *selected = FillSeriesNodes(set, selectKey);
    m_form->btnAddSerie->setEnabled(true);
    if (!selected) {
        // A set without series: only a series can be added.
        AdminForms::TTrackingOff off(*this);
        m_serieKey = 0;
        ShowSerie(nullptr);
        SetSerieEditorsEnabled(false);
        m_form->btnRemoveSerie->setEnabled(false);
        return;
    }
    SetSerieEditorsEnabled(true);
    // setCurrentItem also highlights the node, which HighlightedSerie depends on. Its signal is
    // held back and SerieClick called by hand, so the series is loaded exactly once, whatever
    // signals the tree sends.
    m_fillingTree = true;
    m_form->tvSeries->setCurrentItem(selected);
    m_fillingTree = false;
    SerieClick();
}

// The Remove button goes off first and comes back only at the end, so the early return for no
// series leaves it off. The tree itself stays enabled then, and the user can choose again.
void TFlow_TransponderAdministration::SerieClick() {
    m_form->btnRemoveSerie->setEnabled(false);
    TQOR_TransponderSet *set = EditedSet();
    const QTreeWidgetItem *item = m_form->tvSeries->currentItem();
    TQOR_TransponderSerie *serie =
        set && item ? set->Series().FindByKey(item->data(0, Qt::UserRole).toUInt()) : nullptr;
    // What was typed for the series shown so far stays with it.
    if (State() != TState::Browse) {
        // This has to come before m_serieKey moves on. If the user types in series A and clicks B,
        // CurrentSerie() is still A here and the editors still hold A's values. They go to
        // m_typed, and a later click on A brings them back through ShowSerie.
        if (const TQOR_TransponderSerie *shown = CurrentSerie())
            ReadSerie(*shown);
    }
    if (!serie) {
        // No series chosen (a Ctrl+click took it out): none is shown or
        // edited.
        m_serieKey = 0;
        AdminForms::TTrackingOff off(*this);
        ShowSerie(nullptr);
        return;
    }
    m_serieKey = serie->GetKey();
    {
        AdminForms::TTrackingOff off(*this);
        ShowSerie(serie);
    }
    UpdateRemoveSerie();
}

// The place follows from the transponder's number, not from its order in the series. Number 3 goes
// to index 2, a second transponder with number 3 is passed over, and so are the numbers 0 and 11.
// Those passed over are neither shown nor read, and Save writes them with the values they have.
std::array<TQOR_Transponder *, TGUI_TxAdministrationDlg::PositionCount>
TFlow_TransponderAdministration::TranspondersByPosition(const TQOR_TransponderSerie &serie) const {
    std::array<TQOR_Transponder *, TGUI_TxAdministrationDlg::PositionCount> byPosition{};
    for (int i = 0; i < serie.GetTransponderCount(); ++i) {
        TQOR_Transponder *transponder = serie.GetTransponder(i);
        const int position = transponder->GetTxNr();
        if (position >= 1 && position <= TGUI_TxAdministrationDlg::PositionCount && !byPosition[size_t(position - 1)])
            byPosition[size_t(position - 1)] = transponder;
    }
    return byPosition;
}

void TFlow_TransponderAdministration::ShowSerie(const TQOR_TransponderSerie *serie) {
    std::array<TQOR_Transponder *, TGUI_TxAdministrationDlg::PositionCount> byPosition{};
    if (serie)
        byPosition = TranspondersByPosition(*serie);
    for (int i = 0; i < TGUI_TxAdministrationDlg::PositionCount; ++i) {
        QLineEdit *number = m_form->edtTxNumer[size_t(i)];
        QSpinBox *car = m_form->sedtCarNumber[size_t(i)];
        const TQOR_Transponder *transponder = byPosition[size_t(i)];
        // A position the series lacks shows nothing to edit.
        number->setEnabled(transponder != nullptr);
        car->setEnabled(transponder != nullptr);
        if (!transponder) {
            number->clear();
            car->setValue(car->minimum());
            continue;
        }
        // A typed value wins over the stored one, so that changing between series does not lose
        // unsaved input.
        const auto typed = m_typed.find(transponder->GetKey());
        if (typed != m_typed.end()) {
            number->setText(typed->second.Number);
            car->setValue(typed->second.CarNumber);
        } else {
            number->setText(transponder->GetTxNumber());
            car->setValue(transponder->GetCarNumber());
        }
    }
}

// The editors must be showing this very series, for the values are taken by position alone. All
// its positions are recorded, changed or not, and from then on m_typed decides what ShowSerie
// displays for them.
void TFlow_TransponderAdministration::ReadSerie(const TQOR_TransponderSerie &serie) {
    const auto byPosition = TranspondersByPosition(serie);
    for (int i = 0; i < TGUI_TxAdministrationDlg::PositionCount; ++i) {
        if (const TQOR_Transponder *transponder = byPosition[size_t(i)])
            m_typed[transponder->GetKey()] = {m_form->edtTxNumer[size_t(i)]->text(),
                                              m_form->sedtCarNumber[size_t(i)]->value()};
    }
}

// ---- Writing ------------------------------------------------------------------

std::unique_ptr<TQOR_TransponderSerie>
TFlow_TransponderAdministration::StoreNewSerie(const TQOR_TransponderSet &set) const {
    // Has to run inside the caller's transaction, as the series and its ten transponders are
    // separate inserts. The series is inserted before the transponders that belong to it. It is
    // not attached to the set here: the caller does that once the transaction has succeeded. The
    // name takes the count plus one, so the first series of a new set gets 1 and a set with two
    // series gets 3.
    TNexus_ServerEngine &engine = set.GetEngine();
    auto serie = std::make_unique<TQOR_TransponderSerie>(engine);
    serie->SetSetId(set.GetKey());
    serie->SetName(FillPlaceholders(m_form->GetText(TextId(3690)), {set.GetSerieCount() + 1}));
    serie->Insert();
    for (int position = 1; position <= TGUI_TxAdministrationDlg::PositionCount; ++position) {
        auto transponder = std::make_unique<TQOR_Transponder>(engine);
        transponder->SetTxNr(uint8_t(position));
        // The car number starts out equal to the position, so position 4 drives car 4 until the
        // user changes it.
        transponder->SetCarNumber(uint16_t(position));
        // The move below empties the unique_ptr, so the reference is taken first to reach the
        // object for its Insert.
        TQOR_Transponder &stored = *transponder;
        serie->AddTransponder(std::move(transponder));
        stored.Insert();
    }
    return serie;
}

// Deletes rows only, from the transponders up to the set, so that no row loses its parent before
// it goes. The objects in memory stay, and a rollback therefore leaves them matching the database.
// Needs a transaction around it.
void TFlow_TransponderAdministration::DeleteSetRows(TQOR_TransponderSet &set) {
    for (int s = 0; s < set.GetSerieCount(); ++s) {
        TQOR_TransponderSerie &serie = *set.GetSerie(s);
        for (int t = 0; t < serie.GetTransponderCount(); ++t)
            serie.GetTransponder(t)->Delete();
        serie.Delete();
    }
    set.Delete();
}

// The memory side of a deletion, to be run after the rows are gone for good. DeleteItem frees the
// set, so every pointer to it is cleared before that call.
void TFlow_TransponderAdministration::RemoveFromMasterData(TQOR_TransponderSet *set) {
    if (!set)
        return;
    // No event keeps pointing to a freed set; the loaded event's set is
    // never deleted here.
    if (TCore_MasterData *data = MasterData()) {
        for (int i = 0; i < data->Events().Count(); ++i) {
            if (TQOR_Event *event = data->Events().Item(i); event->GetTransponderSet() == set)
                event->SetTransponderSet(nullptr);
        }
    }
    // The current event is checked apart from the list, so it is covered even when it is not one
    // of the listed events.
    if (TQOR_Event *event = Race().CurrentEvent ? Race().CurrentEvent() : nullptr;
        event && event->GetTransponderSet() == set)
        event->SetTransponderSet(nullptr);
    if (Current() == set)
        SetCurrentSet(nullptr);
    if (MasterList())
        MasterList()->DeleteItem(set);
}

void TFlow_TransponderAdministration::New() {
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!engine || !MasterList() || State() != TState::Browse)
        return;
    // The set, its first series and that series' transponders, stored
    // together; the master data takes the set only when they all are.
    auto set = std::make_unique<TQOR_TransponderSet>(*engine);
    std::unique_ptr<TQOR_TransponderSerie> serie;
    // If an insert fails, the two unique_ptrs free what was built, the master data was never
    // touched and the dialog stays in Browse.
    if (!RunInTransaction(StoreFailedText(), [&] {
            set->Insert();
            serie = StoreNewSerie(*set);
        }))
        return;
    set->AttachSerie(std::move(serie));
    TQOR_TransponderSet *added = MasterList()->Add(std::move(set), true);
    m_newSetKey = added->GetKey();
    m_typed.clear();
    SetEditMode(emNew);
    FillGrid();
    // With the detail page already open there is no page change to load the set, so it is shown
    // directly.
    if (AdminForm()->cxPageControl->currentIndex() == TGUI_AdminDialogDlg::DetailPage)
        ShowRecord(added);
    else
        ShowPage(TGUI_AdminDialogDlg::DetailPage);
    EnterNew();
    m_form->edtSetName->setFocus();
}

void TFlow_TransponderAdministration::Save() {
    if (State() == TState::Browse)
        return;
    TQOR_TransponderSet *set = EditedSet();
    if (!set)
        return;
    // Taken now because the edit mode is set back further down, before the last use of this value.
    const bool wasNew = EditMode() == emNew;
    const QString name = m_form->edtSetName->text();
    // Series visited earlier are in m_typed already through SerieClick; only the one on screen
    // still has its input in the editors alone.
    if (const TQOR_TransponderSerie *shown = CurrentSerie())
        ReadSerie(*shown);

    // Every transponder of the set, then the set's row, written from copies:
    // the set itself takes the values only once they are all stored.
    if (!RunInTransaction(StoreFailedText(), [&] {
            // All transponders of the set are written, including untouched ones. If one write is
            // refused, the set in memory and m_typed are unchanged, so the user can correct the
            // input and save again.
            TNexus_ServerEngine &engine = set->GetEngine();
            for (int s = 0; s < set->GetSerieCount(); ++s) {
                const TQOR_TransponderSerie &serie = *set->GetSerie(s);
                for (int t = 0; t < serie.GetTransponderCount(); ++t) {
                    const TQOR_Transponder &transponder = *serie.GetTransponder(t);
                    TQOR_Transponder stored(engine);
                    CopyRow(stored, transponder);
                    const auto typed = m_typed.find(transponder.GetKey());
                    if (typed != m_typed.end()) {
                        stored.SetTxNumber(typed->second.Number);
                        stored.SetCarNumber(uint16_t(typed->second.CarNumber));
                    }
                    stored.Update();
                }
            }
            std::unique_ptr<TQOR_TransponderSet> stored = CopyRecord(*set);
            stored->SetSetName(name);
            stored->Update();
        }))
        return;

    // The second pass repeats the typed values on the objects in memory, now that the database has
    // them. m_typed may be emptied only after it.
    for (int s = 0; s < set->GetSerieCount(); ++s) {
        const TQOR_TransponderSerie &serie = *set->GetSerie(s);
        for (int t = 0; t < serie.GetTransponderCount(); ++t) {
            TQOR_Transponder &transponder = *serie.GetTransponder(t);
            const auto typed = m_typed.find(transponder.GetKey());
            if (typed != m_typed.end()) {
                transponder.SetTxNumber(typed->second.Number);
                transponder.SetCarNumber(uint16_t(typed->second.CarNumber));
            }
        }
    }
    set->SetSetName(name);
    m_typed.clear();
    // The master list keeps its order by name.
    MasterList()->Sort();
    // Only now does the new set become the current one, and its temporary key is given up so that
    // a later Cancel cannot find it.
    if (wasNew) {
        m_newSetKey = 0;
        SetCurrentSet(set);
    }
    EnterBrowse();
    SetEditMode(emExisting);
    FillGrid();
    // A stored set stays highlighted, for Remove to take; a new one waits
    // for the user to choose a row.
    if (!wasNew && Model())
        AdminForm()->lpList->HoldRow(Model()->RowOf(set));
    UpdateRemove();
}

void TFlow_TransponderAdministration::Cancel() {
    if (State() == TState::Browse)
        return;
    if (EditMode() == emNew) {
        // The new set was stored by New: it goes again, whole.
        if (TQOR_TransponderSet *set = EditedSet()) {
            // On failure the mode and state stay at New, which is how DropNewSet learns that the
            // set is still there.
            if (!RunInTransaction(DeleteFailedText(), [&] { DeleteSetRows(*set); }))
                return;
            // The grid model drops its rows before the set behind one of them is freed.
            Model()->Clear();
            RemoveFromMasterData(set);
        }
        m_newSetKey = 0;
        SetEditMode(emExisting);
        EnterBrowse();
        FillGrid();
        ShowRecord(Current());
        return;
    }
    // Nothing typed has reached the set yet, so showing the current record again is enough:
    // ShowRecord empties m_typed and reloads the stored values.
    SetEditMode(emExisting);
    EnterBrowse();
    ShowRecord(Current());
    UpdateRemove();
}

void TFlow_TransponderAdministration::Delete() {
    if (!Model() || !MasterList() || State() != TState::Browse)
        return;
    // The keys of the sets the highlighted rows show now; never the
    // current row instead.
    std::vector<uint32_t> keys;
    for (const TQOR_TransponderSet *set : HighlightedRecords())
        keys.push_back(set->GetKey());
    // A set the race engine uses stays, whichever rows are selected.
    std::erase_if(keys, [this](uint32_t key) {
        const TQOR_TransponderSet *set = MasterList()->FindByKey(key);
        return !set || !CanDelete(*set);
    });
    // The wording follows what is left after the filter: of three highlighted sets with one in
    // use, two remain and the plural text is asked. With none left there is no question at all.
    if (keys.empty() || !Ask(keys.size() < 2 ? TextId(16540) : TextId(16541)))
        return;

    // The question waited for the user: the sets anew by their keys.
    std::vector<TQOR_TransponderSet *> sets;
    // CanDelete is asked again because a set may have come into use, or vanished, while the user
    // was deciding.
    for (uint32_t key : keys) {
        if (TQOR_TransponderSet *set = MasterList()->FindByKey(key); set && CanDelete(*set))
            sets.push_back(set);
    }
    if (sets.empty())
        return;
    // One transaction covers all the sets, so a single refused deletion keeps every one of them.
    if (!RunInTransaction(DeleteFailedText(), [&] {
            for (TQOR_TransponderSet *set : sets)
                DeleteSetRows(*set);
        }))
        return;
    // The grid lets go of the rows before the master list frees them.
    ClearGridSelection(AdminForm()->Grid());
    Model()->Clear();
    SetCurrentSet(nullptr);
    for (TQOR_TransponderSet *set : sets)
        RemoveFromMasterData(set);
    FillGrid();
    ShowPage(TGUI_AdminDialogDlg::ListPage);
    ShowRecord(nullptr);
    SetRemoveEnabled(false);
}

// The series is stored at once in its own transaction, whatever the state, so Cancel on an
// existing set does not take it back. For a new set Cancel deletes it along with the rest.
void TFlow_TransponderAdministration::AddSerie() {
    TQOR_TransponderSet *set = EditedSet();
    if (!set)
        return;
    std::unique_ptr<TQOR_TransponderSerie> serie;
    if (!RunInTransaction(StoreFailedText(), [&] { serie = StoreNewSerie(*set); }))
        return;
    // Read before the move, after which serie is empty.
    const uint32_t key = serie->GetKey();
    set->AttachSerie(std::move(serie));
    // The tree anew with the new series shown; what was typed for the
    // series shown so far stays with it.
    FillSeriesTree(*set, key);
    // The series count in the list is computed from the set, so a repaint is enough to show the
    // new number.
    AdminForm()->Grid()->viewport()->update();
}

void TFlow_TransponderAdministration::RemoveSerie() {
    // The highlighted series, never the current item instead.
    const TQOR_TransponderSet *set = EditedSet();
    const TQOR_TransponderSerie *serie = HighlightedSerie();
    if (!set || !serie)
        return;
    const uint32_t serieKey = serie->GetKey();
    // A series of the new set goes without a question.
    if (EditMode() != emNew && !Ask(TextId(3691)))
        return;

    // The question waited for the user: set and series anew by their keys.
    TQOR_TransponderSet *edited = EditedSet();
    TQOR_TransponderSerie *removed = edited ? edited->Series().FindByKey(serieKey) : nullptr;
    if (!removed)
        return;
    if (!RunInTransaction(DeleteFailedText(), [&] {
            for (int t = 0; t < removed->GetTransponderCount(); ++t)
                removed->GetTransponder(t)->Delete();
            removed->Delete();
        }))
        return;
    // The typed values go while the transponders still exist to give their keys; DeleteItem below
    // frees them.
    for (int t = 0; t < removed->GetTransponderCount(); ++t)
        m_typed.erase(removed->GetTransponder(t)->GetKey());
    // If the removed series was on screen, FillSeriesTree gets 0 and chooses the first one left.
    // If another was shown, it stays chosen.
    if (m_serieKey == serieKey)
        m_serieKey = 0;
    edited->Series().DeleteItem(removed);
    FillSeriesTree(*edited, m_serieKey);
    AdminForm()->Grid()->viewport()->update();
}

// ---- An import reloaded the master data ---------------------------------------

void TFlow_TransponderAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    if (senderId != DialogIds::DataImport || (kind != KindMasterDataImported && kind != KindEventsImported))
        return;
    try {
        MasterDataReloaded();
    } catch (...) {
        // A notification never breaks the dialog that hears it.
    }
}

void TFlow_TransponderAdministration::MasterDataReloaded() {
    // Every set, series and transponder the dialog pointed to is gone; the
    // keys tell which of the new ones they are.
    TQOR_TransponderSet *current = MasterList() ? MasterList()->FindByKey(m_currentKey) : nullptr;
    // This has to precede EditedSet() below, which returns the current set for an existing record
    // and would otherwise hand out the old pointer. A set that no longer exists also clears
    // m_currentKey.
    SetCurrentSet(current);
    FillGrid();
    TQOR_TransponderSet *edited = EditedSet();
    if (State() == TState::Browse || !edited) {
        // Nothing typed, or nothing left to store it in.
        if (EditMode() == emNew && !edited)
            m_newSetKey = 0;
        SetEditMode(emExisting);
        EnterBrowse();
        ShowRecord(Current());
        UpdateRemove();
        return;
    }
    // The set being edited is there: what was typed stays in the editors.
    if (edited->Series().FindByKey(m_serieKey)) {
        // The series shown is there too: its edit pairs stay as typed.
        QTreeWidgetItem *shown = FillSeriesNodes(*edited, m_serieKey);
        // The node cannot be null here, since the series was just found. SerieClick is left out on
        // purpose, as it would load the editors again over what the user sees.
        m_fillingTree = true;
        m_form->tvSeries->setCurrentItem(shown);
        m_fillingTree = false;
    } else {
        // The editors still hold values of a series that is gone. With the key at 0 SerieClick
        // does not read them, and the first series is shown instead. Values in m_typed stay for
        // transponders whose keys still exist.
        m_serieKey = 0;
        FillSeriesTree(*edited);
    }
}
