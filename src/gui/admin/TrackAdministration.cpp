/*
 * Edits organisers, their tracks and the tracks' records in one dialog. A choice in the tree runs
 * through SelectionChanged to ShowSelection, which notes the keys of what is shown and loads its
 * page. An edit turns Browse into Modified and a New command turns it into New; until Save or
 * Cancel the tree is held at m_heldSelection. Saving writes in a transaction first, changes the
 * loaded master data after the commit and then rebuilds the tree. Objects are looked up again by
 * key, since a reload or a modal question can outdate pointers. m_quiet mutes reactions to the
 * code's own changes.
 */
#include "gui/admin/TrackAdministration.h"

#include "common/Routines.h"
#include "gui/admin/AdminDialog.h"
#include "gui/admin/RecordEditor.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Record.h"
#include "model/Section.h"
#include "platform/EventBus.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// RequiredColor marks the two name fields that must be filled, MissingColor replaces it when
// CheckRequired finds one blank, and InUseColor backs tree nodes that are in use.
const QColor TFlow_TrackAdministration::RequiredColor(0xFF, 0xFF, 0xCC);
const QColor TFlow_TrackAdministration::MissingColor(0xFF, 0x59, 0x59);
const QColor TFlow_TrackAdministration::InUseColor(0x00, 0xFF, 0x00);

namespace {

// Buttons start disabled unless asked otherwise; UpdateButtons turns them on as the state allows.
// Close is created enabled, because UpdateButtons does not handle it.
QPushButton *Button(QWidget *parent, const char *name, int textId, bool enabled = false) {
    auto *button = Named(new QPushButton(parent), name, textId);
    button->setEnabled(enabled);
    return button;
}

QTreeView *RecordView(QWidget *parent, const char *name, QStandardItemModel *model) {
    auto *view = Named(new QTreeView(parent), name);
    // The model must be set before columns are hidden: a tree view ignores setColumnHidden for a
    // column its header does not have yet. Setting the model also creates the selection model that
    // the flow connects to later.
    view->setModel(model);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setUniformRowHeights(true);
    // Event and section are hidden as columns because FillRecordGrid shows them as group rows
    // above the records.
    view->setColumnHidden(TGUI_TrackAdministrationDlg::rcEvent, true);
    view->setColumnHidden(TGUI_TrackAdministrationDlg::rcSection, true);
    SetColumnTextIds(view, {TextId(12300), TextId(627), TextId(628), TextId(12421), TextId(12386), TextId(629),
                            TextId(631), TextId(12333), TextId(630)});
    return view;
}

// The record key of a row of a record list; 0 for a group row.
uint32_t RecordKeyAt(const QModelIndex &index) {
    // KeyRole is set on a record row's first cell alone, so a click in another column is led back
    // to column 0. A group row has no such data, which reads as 0.
    return index.isValid() ? index.siblingAtColumn(0).data(TFlow_TrackAdministration::KeyRole).toUInt() : 0;
}

// A stored record's row for a write that takes its place only after the
// commit.
std::unique_ptr<TQOR_Record> RowCopy(const TQOR_Record &record) {
    // The copy is written to the database while the loaded record stays as it was, so a failed
    // transaction leaves nothing to undo in memory.
    auto copy = std::make_unique<TQOR_Record>(record.GetEngine());
    copy->CopyRowFrom(record);
    return copy;
}

// An organiser counts as in use through any one of its tracks too, so a host with two tracks, one
// of them in use, cannot be removed as a whole.
bool HostInUse(const TQOR_Host &host) {
    return host.GetInUse() || host.Tracks().AnyInUse();
}

// The heat as the record editor offers it.
int HeatTextId(const TQOR_Record &record) {
    return RecordHeatTextId(record.GetHeatType());
}

int RecordKindTextId(const TQOR_Record &record) {
    // Kinds other than the two named here share the default text, so the type column is filled for
    // every record.
    switch (record.GetRecordKind()) {
    case RecordType::kBestLap:
        return TextId(12340);
    case RecordType::kBestLaps:
        return TextId(12427);
    default:
        return TextId(12385);
    }
}

// Sets the flag while it lives, and back as it was after.
class TQuiet {
public:
    // The old value is put back instead of false, so the guards can be nested: an inner one
    // created while the flag is already true leaves it true when it ends, and the outer one still
    // mutes its whole block.
    explicit TQuiet(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~TQuiet() { m_flag = m_was; }
    TQuiet(const TQuiet &) = delete;
    TQuiet &operator=(const TQuiet &) = delete;

private:
    bool &m_flag;
    bool m_was;
};

} // namespace

// ---- TGUI_TrackAdministrationDlg --------------------------------------------

TGUI_TrackAdministrationDlg::TGUI_TrackAdministrationDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_TrackAdministrationDlg"));
    auto *layout = new QVBoxLayout(this);

    pnlToolBar = Named(new QWidget(this), "pnlToolBar");
    // A plain QWidget does not paint its palette's window colour by itself; without this the bar
    // would keep the look of the form behind it.
    pnlToolBar->setAutoFillBackground(true);
    QPalette silver = pnlToolBar->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pnlToolBar->setPalette(silver);
    auto *bar = new QHBoxLayout(pnlToolBar);
    btnNewHost = Button(pnlToolBar, "btnNewHost", TextId(504));
    btnNewTrack = Button(pnlToolBar, "btnNewTrack", TextId(503));
    btnSave = Button(pnlToolBar, "btnSave", TextId(115));
    btnCancel = Button(pnlToolBar, "btnCancel", TextId(102));
    btnRemove = Button(pnlToolBar, "btnRemove", TextId(116));
    btnClose = Button(pnlToolBar, "btnClose", TextId(107), true);
    // The order in this list is the order on the bar. The stretch that follows pushes Close to the
    // far right.
    for (QPushButton *button : {btnNewHost, btnNewTrack, btnSave, btnCancel, btnRemove})
        bar->addWidget(button);
    bar->addStretch(1);
    bar->addWidget(btnClose);
    layout->addWidget(pnlToolBar);

    auto *splitter = Named(new QSplitter(Qt::Horizontal, this), "splTree");
    tvHostTree = Named(new QTreeWidget(splitter), "tvHostTree");
    tvHostTree->setHeaderHidden(true);
    tvHostTree->setColumnCount(1);
    tvHostTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvHostTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvHostTree->setMouseTracking(true);  // hot tracking
    splitter->addWidget(tvHostTree);

    cxPageControl = Named(new QTabWidget(splitter), "cxPageControl");
    // The tree chooses the page.
    cxPageControl->tabBar()->hide();
    // The pages are created without a parent because addTab takes them into the tab widget, which
    // owns them from then on.
    cxTabSheet1 = Named(new QWidget, "cxTabSheet1", TextId(12288));
    cxTabSheet2 = Named(new QWidget, "cxTabSheet2", TextId(12289));
    // The pages are later chosen by index through HostPage and TrackPage, so the order of the two
    // addTab calls has to match those constants.
    cxPageControl->addTab(cxTabSheet1, QString());
    cxPageControl->addTab(cxTabSheet2, QString());
    splitter->addWidget(cxPageControl);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    // The organiser page: the nine edits in a group.
    grpHost = Named(new QGroupBox(cxTabSheet1), "grpHost", TextId(2910));
    {
        auto *grid = new QGridLayout(grpHost);
        int row = 0;
        CreateContactEditors(grpHost, grid, row, 20);
        grid->setColumnStretch(1, 1);
        auto *page = new QVBoxLayout(cxTabSheet1);
        page->addWidget(grpHost);
        page->addStretch(1);
    }

    // The track page: the settings and the records.
    cxPageControl1 = Named(new QTabWidget(cxTabSheet2), "cxPageControl1");
    cxTabSheet3 = Named(new QWidget, "cxTabSheet3", TextId(623));
    cxTabSheet4 = Named(new QWidget, "cxTabSheet4", TextId(624));
    // The settings page goes in before the records page; TrackSettingsPage is the index that
    // ResetState and NewTrack return to.
    cxPageControl1->addTab(cxTabSheet3, QString());
    cxPageControl1->addTab(cxTabSheet4, QString());
    (new QVBoxLayout(cxTabSheet2))->addWidget(cxPageControl1);

    grpTrack = Named(new QGroupBox(cxTabSheet3), "grpTrack", TextId(618));
    {
        auto *grid = new QGridLayout(grpTrack);
        lTrackName = Named(new QLabel(grpTrack), "lTrackName", TextId(12299));
        edtTrackName = Named(new QLineEdit(grpTrack), "edtTrackName");
        edtTrackName->setMaxLength(250);
        lTrackName->setBuddy(edtTrackName);
        lTrackLength = Named(new QLabel(grpTrack), "lTrackLength", TextId(0x5390));
        sedtTrackLength = Named(new QSpinBox(grpTrack), "sedtTrackLength");
        // 0: no length given (a track of a new organiser has none yet).
        sedtTrackLength->setRange(0, 10000);
        lTrackLength->setBuddy(sedtTrackLength);
        grid->addWidget(lTrackName, 0, 0);
        grid->addWidget(edtTrackName, 0, 1);
        grid->addWidget(lTrackLength, 1, 0);
        grid->addWidget(sedtTrackLength, 1, 1, Qt::AlignLeft);
        grid->setColumnStretch(1, 1);
    }
    grpSettings = Named(new QGroupBox(cxTabSheet3), "grpSettings", TextId(12307));
    {
        auto *grid = new QGridLayout(grpSettings);
        lMinFrequency = Named(new QLabel(grpSettings), "lMinFrequency", TextId(619));
        sedtMinFrequency = Named(new QSpinBox(grpSettings), "sedtMinFrequency");
        sedtMinFrequency->setRange(0, 100);
        sedtMinFrequency->setSingleStep(5);
        sedtMinFrequency->setValue(10);
        lMinFrequency->setBuddy(sedtMinFrequency);
        lOffTime = Named(new QLabel(grpSettings), "lOffTime", TextId(621));
        sedtOffTime = Named(new QDoubleSpinBox(grpSettings), "sedtOffTime");
        // Seconds, shown to the millisecond that is stored; the spin buttons
        // (and the arrow and page keys) step by a tenth and by a second, and
        // nothing can be typed.
        sedtOffTime->setLocale(QLocale::c());
        // The decimals come before range, step and value, because the box rounds what it is given
        // to the decimals it has at that moment.
        sedtOffTime->setDecimals(3);
        sedtOffTime->setRange(0.5, 50.0);
        sedtOffTime->setSingleStep(0.1);
        sedtOffTime->setValue(10.0);
        // The inner line edit is looked up as a child because the spin box's own accessor for it
        // is protected. Making only the text read-only leaves the stepping alive, which a
        // read-only spin box would not.
        if (auto *text = sedtOffTime->findChild<QLineEdit *>())
            text->setReadOnly(true);
        lOffTime->setBuddy(sedtOffTime);
        lSingleStart = Named(new QLabel(grpSettings), "lSingleStart", TextId(641));
        // The label's own font is copied and made bold, so both headings keep the form's font
        // family and size.
        QFont heading = lSingleStart->font();
        heading.setBold(true);
        lSingleStart->setFont(heading);
        lStartDelay = Named(new QLabel(grpSettings), "lStartDelay", TextId(643));
        tedtStartDelay = Named(new QTimeEdit(grpSettings), "tedtStartDelay");
        tedtStartDelay->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        lStartDelay->setBuddy(tedtStartDelay);
        lGroupStart = Named(new QLabel(grpSettings), "lGroupStart", TextId(642));
        lGroupStart->setFont(heading);
        cbCountFirstLapHeat = Named(new QCheckBox(grpSettings), "cbCountFirstLapHeat", TextId(632));
        cbCountFirstLapFinal = Named(new QCheckBox(grpSettings), "cbCountFirstLapFinal", TextId(633));
        // This box only displays its setting: SetTrackEditorsEnabled leaves it out, so it stays
        // disabled on a shown track. ReadTrack still writes its state back, which keeps the stored
        // value through a save.
        cbCountFirstLapFinal->setEnabled(false);
        int row = 0;
        grid->addWidget(lMinFrequency, row, 0);
        grid->addWidget(sedtMinFrequency, row++, 1, Qt::AlignLeft);
        grid->addWidget(lOffTime, row, 0);
        grid->addWidget(sedtOffTime, row++, 1, Qt::AlignLeft);
        grid->addWidget(lSingleStart, row++, 0, 1, 2);
        grid->addWidget(lStartDelay, row, 0);
        grid->addWidget(tedtStartDelay, row++, 1, Qt::AlignLeft);
        grid->addWidget(lGroupStart, row++, 0, 1, 2);
        grid->addWidget(cbCountFirstLapHeat, row++, 0, 1, 2);
        grid->addWidget(cbCountFirstLapFinal, row++, 0, 1, 2);
        grid->setColumnStretch(1, 1);
    }
    {
        auto *page = new QVBoxLayout(cxTabSheet3);
        page->addWidget(grpTrack);
        page->addWidget(grpSettings);
        page->addStretch(1);
    }

    const auto recordModel = [this] {
        // The form owns the model. The column count is fixed here at rcCount, so the header has
        // its sections while the list is still empty, and RecordView can hide and title them.
        auto *model = new QStandardItemModel(0, rcCount, this);
        return model;
    };
    // Both models have to exist before the views below are built on them. They are emptied and
    // refilled later but not replaced, which keeps the connections to the views' selection models
    // valid.
    m_activeModel = recordModel();
    m_inactiveModel = recordModel();
    grpActive = Named(new QGroupBox(cxTabSheet4), "grpActive", TextId(625));
    {
        tvActiveRecords = RecordView(grpActive, "tvActiveRecords", m_activeModel);
        btnNewRecord = Button(grpActive, "btnNewRecord", TextId(634));
        btnEditActive = Button(grpActive, "btnEditActive", TextId(635));
        btnSetInactive = Button(grpActive, "btnSetInactive", TextId(636));
        btnRemoveActive = Button(grpActive, "btnRemoveActive", TextId(637));
        auto *buttons = new QHBoxLayout;
        for (QPushButton *button : {btnNewRecord, btnEditActive, btnSetInactive, btnRemoveActive})
            buttons->addWidget(button);
        buttons->addStretch(1);
        auto *box = new QVBoxLayout(grpActive);
        box->addWidget(tvActiveRecords, 1);
        box->addLayout(buttons);
    }
    grpInactive = Named(new QGroupBox(cxTabSheet4), "grpInactive", TextId(626));
    {
        tvInactiveRecords = RecordView(grpInactive, "tvInactiveRecords", m_inactiveModel);
        btnEditInactive = Button(grpInactive, "btnEditInactive", TextId(638));
        btnSetActive = Button(grpInactive, "btnSetActive", TextId(639));
        btnRemoveInactive = Button(grpInactive, "btnRemoveInactive", TextId(640));
        auto *buttons = new QHBoxLayout;
        for (QPushButton *button : {btnEditInactive, btnSetActive, btnRemoveInactive})
            buttons->addWidget(button);
        buttons->addStretch(1);
        auto *box = new QVBoxLayout(grpInactive);
        box->addWidget(tvInactiveRecords, 1);
        box->addLayout(buttons);
    }
    {
        auto *page = new QVBoxLayout(cxTabSheet4);
        page->addWidget(grpActive, 1);
        page->addWidget(grpInactive, 1);
    }

    resize(840, 480);
    SetPlacement(DialogIds::TrackAdministration, 864, 525);
    FormCreate();
}

// ---- TFlow_TrackAdministration: creation and state --------------------------

TFlow_TrackAdministration::TFlow_TrackAdministration(const TDialogEnvironment &env)
    : TFlow_Template(env), m_form(new TGUI_TrackAdministrationDlg(env)) {
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(DialogIds::TrackAdministration);
    // Without an engine there is no record list; the record methods test m_records for that reason
    // and the two grids then stay empty.
    if (env.Engine)
        m_records = std::make_unique<TQOR_RecordList>(*env.Engine);
    TGUI_TrackAdministrationDlg *form = m_form.get();
    SetForm(form);

    using H = TQOR_Host;
    // Each binding ties an edit and its label to a getter and a setter of the organiser. Load,
    // Store and SetEnabled on m_hostFields then work through the bound fields, so a new field
    // needs its editor and a line here, and a place in ShowNothing's list.
    m_hostFields.Bind(form->edtInitial, form->lInitial, TextId(12304), &H::GetInitial, &H::SetInitial);
    m_hostFields.Bind(form->edtName, form->lName, TextId(12299), &H::GetName, &H::SetName);
    m_hostFields.Bind(form->edtAddress, form->lAddress, TextId(12292), &H::GetAddress, &H::SetAddress);
    m_hostFields.Bind(form->edtLocation, form->lLocation, TextId(12294), &H::GetLocation, &H::SetLocation);
    m_hostFields.Bind(form->edtCountry, form->lCountry, TextId(12295), &H::GetCountry, &H::SetCountry);
    m_hostFields.Bind(form->edtContact, form->lContact, TextId(12464), &H::GetContact, &H::SetContact);
    m_hostFields.Bind(form->edtPhone, form->lPhone, TextId(12296), &H::GetPhone, &H::SetPhone);
    m_hostFields.Bind(form->edtEMail, form->lEMail, TextId(12297), &H::GetEmail, &H::SetEmail);
    m_hostFields.Bind(form->edtWeb, form->lWeb, TextId(12465), &H::GetWeb, &H::SetWeb);

    // This object is the context of the connections below. Destroying it cuts them together, so no
    // lambda with a captured this can run once the destructor has begun to take the dialog apart.
    m_wiring = std::make_unique<QObject>();
    QObject *context = m_wiring.get();
    QObject::connect(form->btnNewHost, &QPushButton::clicked, context, [this] { NewHost(); });
    QObject::connect(form->btnNewTrack, &QPushButton::clicked, context, [this] { NewTrack(); });
    QObject::connect(form->btnSave, &QPushButton::clicked, context, [this] { Save(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, context, [this] { Cancel(); });
    QObject::connect(form->btnRemove, &QPushButton::clicked, context, [this] { Remove(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, context, [this] { Close(); });
    QObject::connect(form->tvHostTree, &QTreeWidget::itemSelectionChanged, context, [this] { SelectionChanged(); });
    // Folding changes the organiser's picture between open and closed folder, so the node's look
    // is worked out again on both signals.
    QObject::connect(form->tvHostTree, &QTreeWidget::itemExpanded, context,
                     [this](QTreeWidgetItem *item) { SetNodeLook(item); });
    QObject::connect(form->tvHostTree, &QTreeWidget::itemCollapsed, context,
                     [this](QTreeWidgetItem *item) { SetNodeLook(item); });
    QObject::connect(form->btnNewRecord, &QPushButton::clicked, context, [this] { NewRecord(); });
    QObject::connect(form->btnEditActive, &QPushButton::clicked, context, [this] { EditRecord(true); });
    QObject::connect(form->btnSetInactive, &QPushButton::clicked, context, [this] { SetRecordsActive(false); });
    QObject::connect(form->btnRemoveActive, &QPushButton::clicked, context, [this] { RemoveRecords(true); });
    QObject::connect(form->btnEditInactive, &QPushButton::clicked, context, [this] { EditRecord(false); });
    QObject::connect(form->btnSetActive, &QPushButton::clicked, context, [this] { SetRecordsActive(true); });
    QObject::connect(form->btnRemoveInactive, &QPushButton::clicked, context, [this] { RemoveRecords(false); });
    // One pass wires the active list, the next the inactive one. The flag is captured by value, so
    // each lambda keeps the side it was made for.
    for (const bool active : {true, false}) {
        QTreeView *view = active ? form->tvActiveRecords : form->tvInactiveRecords;
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, context,
                         [this, active](const QModelIndex &index) { RecordFocused(active, index); });
        HighlightedRows::Watch(view, context, [this] { UpdateButtons(); });
        // A double click on a group row has key 0 and opens no editor. On a record the row is
        // noted first and EditRecord then takes the highlighted record of the same list.
        QObject::connect(view, &QTreeView::doubleClicked, context, [this, active](const QModelIndex &index) {
            if (RecordKeyAt(index) == 0)
                return;
            RecordFocused(active, index);
            EditRecord(active);
        });
    }
    // Brings a freshly built dialog to the same state that Show starts from: tree filled, nothing
    // chosen, editors off.
    ResetState();
}

// The order matters. The shared flag goes false first, so that a command still waiting in a modal
// question sees on its return that this object is gone. Then the signals are cut and the edit
// tracking is stopped, and only after that is the form destroyed, whose controls could otherwise
// still call back.
TFlow_TrackAdministration::~TFlow_TrackAdministration() {
    *m_alive = false;
    m_wiring.reset();
    SetModifiedCallback({});
    SetTracking(false);
    m_form.reset();
}

// Showing starts afresh: unsaved edits and the earlier choice are dropped. BringToFront shows the
// same form without the reset and so keeps both.
void TFlow_TrackAdministration::Show() {
    ResetState();
    if (TGUI_TrackAdministrationDlg *form = m_form.get()) {
        form->ShowForm();
        form->tvHostTree->setFocus();
    }
}

void TFlow_TrackAdministration::BringToFront() {
    if (TGUI_TrackAdministrationDlg *form = m_form.get())
        form->ShowForm();
}

// Puts the dialog back to an empty Browse state and discards a new organiser or track that was not
// saved, without asking. The keys are zeroed before the tree is filled, and ShowNothing then
// clears the pages and turns edit tracking back on. UpdateButtons comes last because it reads all
// of this state.
void TFlow_TrackAdministration::ResetState() {
    SetTracking(false);
    m_newHost.reset();
    m_newTrack.reset();
    m_newScheme.reset();
    TFlow_Template::ResetState();
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    form->SetCaptionKey(TextId(16466), 16);
    m_state = TState::Browse;
    m_heldSelection.clear();
    m_hostKey = 0;
    m_trackKey = 0;
    // FillTree remembers by key which organisers were unfolded, so they stay so across the reset.
    FillTree();
    {
        // Clearing the selection would otherwise run SelectionChanged in the middle of the reset.
        const TQuiet quiet(m_quiet);
        form->tvHostTree->clearSelection();
    }
    if (m_records)
        m_records->ClearAndFree();
    ShowNothing();
    form->cxPageControl1->setCurrentIndex(TGUI_TrackAdministrationDlg::TrackSettingsPage);
    UpdateButtons();
}

void TFlow_TrackAdministration::HookEditControls() {
    TFlow_Template::HookEditControls();
    // The callback hands over the control that changed; Modified needs it to tell the spin edits
    // from the other fields.
    SetModifiedCallback([this](QObject *sender) { Modified(sender); });
}

// Opens the dialog's view at one organiser, or at one of its tracks when trackKey is not 0. The
// reset comes first, so with a key that is not found the dialog is left with nothing chosen
// instead of its earlier content.
void TFlow_TrackAdministration::ShowTrack(uint32_t hostKey, uint32_t trackKey) {
    ResetState();
    TQOR_Host *host = MasterData() ? MasterData()->Hosts().FindByKey(hostKey) : nullptr;
    if (!host)
        return;
    if (trackKey != 0 && !host->FindTrack(trackKey))
        return;
    SelectNode(hostKey, trackKey);
}

void TFlow_TrackAdministration::Close() {
    if (TGUI_TrackAdministrationDlg *form = m_form.get())
        form->CloseForm();
}

// Gives the unsaved organiser while one is being created, otherwise the one found by m_hostKey.
// For a new track this is the organiser it will belong to. The lookup is made on each call, so a
// reload of the master data cannot leave an old pointer behind; the result is null if the key no
// longer exists.
TQOR_Host *TFlow_TrackAdministration::CurrentHost() const {
    if (m_state == TState::New && m_target == TTarget::Host && m_newHost)
        return m_newHost.get();
    return MasterData() ? MasterData()->Hosts().FindByKey(m_hostKey) : nullptr;
}

// Gives the unsaved track while one is being created. With an organiser or nothing shown there is
// no current track; otherwise the track is looked up through its organiser by key.
TQOR_Track *TFlow_TrackAdministration::CurrentTrack() const {
    if (m_state == TState::New && m_target == TTarget::Track && m_newTrack)
        return m_newTrack.get();
    if (m_target != TTarget::Track)
        return nullptr;
    TQOR_Host *host = MasterData() ? MasterData()->Hosts().FindByKey(m_hostKey) : nullptr;
    return host ? host->FindTrack(m_trackKey) : nullptr;
}

// Lets go of the held selection, so a caller that still needs it, such as Cancel, has to copy it
// first.
void TFlow_TrackAdministration::EnterBrowse() {
    m_state = TState::Browse;
    m_heldSelection.clear();
    UpdateButtons();
}

// Only the first edit changes the state and notes the selection. Later edits leave both alone, and
// in New the state stays New, so that Save inserts the row instead of updating one.
void TFlow_TrackAdministration::EnterModified() {
    if (m_state == TState::Browse) {
        m_state = TState::Modified;
        m_heldSelection = SelectedKeys();
    }
    UpdateButtons();
}

// Works out every state-dependent button anew from the state, the tree's selection and the
// highlighted records. It is cheap to call twice, so each method that changes one of these ends
// with it.
void TFlow_TrackAdministration::UpdateButtons() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    const bool browse = m_state == TState::Browse;
    const QList<QTreeWidgetItem *> selected = form->tvHostTree->selectedItems();
    // One removable node is enough to offer Remove; nodes in use may be selected with it and are
    // left out when the removal runs.
    const bool anyRemovable =
        std::any_of(selected.begin(), selected.end(), [this](const QTreeWidgetItem *item) { return !NodeInUse(item); });
    // A new track needs an organiser to belong to. A selected track will do as well, because
    // m_hostKey then holds that track's organiser.
    const bool hostChosen = !selected.isEmpty() && m_target != TTarget::None && m_hostKey != 0 && CurrentHost();
    // While a track is edited or new, this is false and all record buttons go off, so records
    // change only for a stored track.
    const bool trackShown = browse && m_target == TTarget::Track && m_trackKey != 0 && m_records;
    form->btnNewHost->setEnabled(browse);
    form->btnNewTrack->setEnabled(browse && hostChosen);
    form->btnSave->setEnabled(!browse);
    form->btnCancel->setEnabled(!browse);
    form->btnRemove->setEnabled(browse && anyRemovable);
    form->btnNewRecord->setEnabled(trackShown);
    // Edit takes the one record highlighted; the others every record
    // highlighted.
    using HighlightedRows::Enables;
    using HighlightedRows::TNeeds;
    // The counts stay 0 unless a stored track is shown in Browse, which switches the six buttons
    // below off with no further test.
    int active = 0, inactive = 0;
    if (trackShown) {
        ChosenRecords(true, active);
        ChosenRecords(false, inactive);
    }
    form->btnEditActive->setEnabled(Enables(TNeeds::OneRow, active));
    form->btnSetInactive->setEnabled(Enables(TNeeds::Rows, active));
    form->btnRemoveActive->setEnabled(Enables(TNeeds::Rows, active));
    form->btnEditInactive->setEnabled(Enables(TNeeds::OneRow, inactive));
    form->btnSetActive->setEnabled(Enables(TNeeds::Rows, inactive));
    form->btnRemoveInactive->setEnabled(Enables(TNeeds::Rows, inactive));
}

// Reacts to a change in an editor. Changes made by the code itself under m_quiet, and changes
// while nothing is shown, do not count as edits.
void TFlow_TrackAdministration::Modified(QObject *sender) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form || m_quiet || m_target == TTarget::None)
        return;
    // A spin edit changed: the lock time holds whole tenths from now on.
    if (sender == form->sedtTrackLength || sender == form->sedtMinFrequency || sender == form->sedtOffTime) {
        // Setting the value can report a change of its own; the guard makes that inner call return
        // at once instead of running through here again.
        const TQuiet quiet(m_quiet);
        // The conversion gives milliseconds and the division turns them back to seconds: 10.1
        // becomes 10100 and then 10.1 again.
        form->sedtOffTime->setValue(DecimalSecondsToTenthMs(form->sedtOffTime->value()) / 1000.0);
    }
    EnterModified();
}

// ---- The tree ---------------------------------------------------------------

void TFlow_TrackAdministration::FillTree() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    const TQuiet quiet(m_quiet);
    QTreeWidget *tree = form->tvHostTree;
    // The unfolded organisers are noted by key before the clear, since the items themselves are
    // deleted by it.
    QList<uint32_t> expanded;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->isExpanded())
            expanded << tree->topLevelItem(i)->data(0, KeyRole).toUInt();
    }
    tree->clear();
    if (!MasterData())
        return;
    const TQOR_HostList &hosts = MasterData()->Hosts();
    for (int i = 0; i < hosts.Count(); ++i) {
        const TQOR_Host *host = hosts[i];
        auto *node = new QTreeWidgetItem(tree);
        // The number in brackets is the count of tracks, so an organiser with three tracks reads
        // "[3] Name".
        node->setText(0, QStringLiteral("[%1] %2").arg(host->GetTrackCount()).arg(host->GetName()));
        // The key has to be in place before the children are made: SetNodeLook on a child finds
        // its track through the parent's key.
        node->setData(0, KeyRole, host->GetKey());
        for (int t = 0; t < host->GetTrackCount(); ++t) {
            const TQOR_Track *track = host->GetTrack(t);
            auto *child = new QTreeWidgetItem(node);
            child->setText(0, track->GetTrackName());
            child->setData(0, KeyRole, track->GetKey());
            SetNodeLook(child);
        }
        // An organiser that was not in the tree before is not in the list and so starts folded.
        node->setExpanded(expanded.contains(host->GetKey()));
        SetNodeLook(node);
    }
    // No node is current until one is chosen: otherwise the focus reaching
    // the tree makes its first node current, drawn as chosen while nothing
    // is shown, and the arrow keys start below it.
    tree->setCurrentItem(nullptr);
}

// Sets picture and background of one node from the object its keys lead to. A node whose organiser
// or track can no longer be found keeps the look it has.
void TFlow_TrackAdministration::SetNodeLook(QTreeWidgetItem *item) const {
    if (!item)
        return;
    const QStyle *style = m_form ? m_form->style() : nullptr;
    if (!item->parent()) {
        TQOR_Host *host = HostOf(item);
        if (!host)
            return;
        item->setData(0, ImageRole, host->GetTreeImageIndex(item->isExpanded() ? 1 : 0));
        if (style)
            item->setIcon(0, style->standardIcon(item->isExpanded() ? QStyle::SP_DirOpenIcon : QStyle::SP_DirIcon));
        // The empty brush takes the colour away again when the organiser is no longer in use.
        // HostInUse covers the tracks, so a track in use is visible on the folded organiser as
        // well.
        item->setBackground(0, HostInUse(*host) ? QBrush(InUseColor) : QBrush());
        return;
    }
    const TQOR_Track *track = TrackOf(item);
    if (!track)
        return;
    item->setData(0, ImageRole, track->GetInUseImageIndex());
    if (style)
        item->setIcon(0, style->standardIcon(QStyle::SP_FileIcon));
    item->setBackground(0, track->GetInUse() ? QBrush(InUseColor) : QBrush());
}

// Renews the looks on the existing nodes instead of rebuilding the tree, so selection, folding and
// running edits are not disturbed. The buttons follow because Remove depends on what is in use.
void TFlow_TrackAdministration::RefreshTreeImages() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    QTreeWidget *tree = form->tvHostTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = tree->topLevelItem(i);
        SetNodeLook(node);
        for (int t = 0; t < node->childCount(); ++t)
            SetNodeLook(node->child(t));
    }
    tree->viewport()->update();
    UpdateButtons();
}

// Key 0 stands for no organiser and finds no node, even if a node without a key were in the tree.
QTreeWidgetItem *TFlow_TrackAdministration::HostNode(uint32_t hostKey) const {
    if (!m_form || hostKey == 0)
        return nullptr;
    QTreeWidget *tree = m_form->tvHostTree;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, KeyRole).toUInt() == hostKey)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// The loop condition covers the missing cases as well: without an organiser node or with track key
// 0 it does not run and the result is null.
QTreeWidgetItem *TFlow_TrackAdministration::TrackNode(uint32_t hostKey, uint32_t trackKey) const {
    QTreeWidgetItem *node = HostNode(hostKey);
    for (int t = 0; node && trackKey != 0 && t < node->childCount(); ++t) {
        if (node->child(t)->data(0, KeyRole).toUInt() == trackKey)
            return node->child(t);
    }
    return nullptr;
}

// Works for both levels: a track node answers with its parent's organiser. The result comes from
// the master data by key and is null when the organiser is no longer there.
TQOR_Host *TFlow_TrackAdministration::HostOf(const QTreeWidgetItem *item) const {
    if (!item || !MasterData())
        return nullptr;
    const QTreeWidgetItem *hostNode = item->parent() ? item->parent() : item;
    return MasterData()->Hosts().FindByKey(hostNode->data(0, KeyRole).toUInt());
}

// An organiser node has no parent and so gives null, which lets callers pass any node.
TQOR_Track *TFlow_TrackAdministration::TrackOf(const QTreeWidgetItem *item) const {
    if (!item || !item->parent())
        return nullptr;
    TQOR_Host *host = HostOf(item);
    return host ? host->FindTrack(item->data(0, KeyRole).toUInt()) : nullptr;
}

// A node that is missing, or whose object cannot be found, counts as in use. Remove and its button
// therefore leave it alone.
bool TFlow_TrackAdministration::NodeInUse(const QTreeWidgetItem *item) const {
    if (!item)
        return true;
    if (!item->parent()) {
        const TQOR_Host *host = HostOf(item);
        return !host || HostInUse(*host);
    }
    const TQOR_Track *track = TrackOf(item);
    return !track || track->GetInUse();
}

// Names each selected node by organiser key and track key, with 0 as track key for an organiser:
// organiser 4 gives (4, 0) and its track 9 gives (4, 9). Such pairs outlive the tree items, so a
// selection can be restored after FillTree.
QList<QPair<uint32_t, uint32_t>> TFlow_TrackAdministration::SelectedKeys() const {
    QList<QPair<uint32_t, uint32_t>> keys;
    if (!m_form)
        return keys;
    for (const QTreeWidgetItem *item : m_form->tvHostTree->selectedItems()) {
        if (item->parent())
            keys.append({item->parent()->data(0, KeyRole).toUInt(), item->data(0, KeyRole).toUInt()});
        else
            keys.append({item->data(0, KeyRole).toUInt(), 0u});
    }
    return keys;
}

// Selects again the nodes that the pairs name and skips those that are gone. It changes only the
// tree; the pages are left to the caller.
void TFlow_TrackAdministration::RestoreSelection(const QList<QPair<uint32_t, uint32_t>> &keys) {
    if (!m_form)
        return;
    const TQuiet quiet(m_quiet);
    QTreeWidget *tree = m_form->tvHostTree;
    tree->clearSelection();
    QTreeWidgetItem *shown = nullptr;
    QTreeWidgetItem *last = nullptr;
    for (const auto &[hostKey, trackKey] : keys) {
        QTreeWidgetItem *item = trackKey ? TrackNode(hostKey, trackKey) : HostNode(hostKey);
        if (!item)
            continue;
        item->setSelected(true);
        last = item;
        if (hostKey == m_hostKey && trackKey == (m_target == TTarget::Track ? m_trackKey : 0u))
            shown = item;
    }
    // The node shown on the page is preferred as current, otherwise the last one found. NoUpdate
    // moves the current node without touching the selection, which would shrink to a single node
    // by default.
    if (QTreeWidgetItem *current = shown ? shown : last)
        tree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

// Makes one node the whole selection and shows it, unfolding its organiser if it is a track.
// Returns false and changes nothing when there is no such node.
bool TFlow_TrackAdministration::SelectNode(uint32_t hostKey, uint32_t trackKey) {
    if (!m_form)
        return false;
    QTreeWidgetItem *item = trackKey ? TrackNode(hostKey, trackKey) : HostNode(hostKey);
    if (!item)
        return false;
    {
        // The guard keeps the tree's signal from running SelectionChanged; ShowSelection is called
        // once below, after the guard has ended.
        const TQuiet quiet(m_quiet);
        if (item->parent())
            item->parent()->setExpanded(true);
        m_form->tvHostTree->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    }
    ShowSelection();
    return true;
}

// Answers the user's change of selection. In Modified or New the old selection is put back, in
// Browse it is cut down to siblings and then shown.
void TFlow_TrackAdministration::SelectionChanged() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form || m_quiet)
        return;
    if (m_state != TState::Browse) {
        // The editors stay with what they edit until Save or Cancel.
        RestoreSelection(m_heldSelection);
        return;
    }
    // Several nodes only among siblings: those beside the current node's
    // parent are let go.
    QTreeWidget *tree = form->tvHostTree;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    QTreeWidgetItem *anchor = tree->currentItem();
    // The current node decides only while it is selected. After a Ctrl click that takes it out of
    // the selection, the last selected node takes its place.
    if (!anchor || !anchor->isSelected())
        anchor = selected.isEmpty() ? nullptr : selected.last();
    if (anchor) {
        const TQuiet quiet(m_quiet);
        // With tracks of organiser A selected, a Ctrl click on a track of B leaves just that track
        // of B. Organisers share the null parent and so stay together. Remove relies on this, as
        // it reads from the first node whether organisers or tracks are going.
        for (QTreeWidgetItem *item : selected) {
            if (item->parent() != anchor->parent())
                item->setSelected(false);
        }
    }
    ShowSelection();
}

// Shows the current node, or the last selected one if the current is not selected, and sets keys
// and target to match. Of several selected nodes just this one fills the page.
void TFlow_TrackAdministration::ShowSelection() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    QTreeWidget *tree = form->tvHostTree;
    QTreeWidgetItem *node = tree->currentItem();
    if (!node || !node->isSelected()) {
        const QList<QTreeWidgetItem *> selected = tree->selectedItems();
        node = selected.isEmpty() ? nullptr : selected.last();
    }
    if (!node) {
        // Nothing highlighted: no organiser or track is live.
        ShowNothing();
        m_hostKey = 0;
        m_trackKey = 0;
        UpdateButtons();
        return;
    }
    if (!node->parent()) {
        TQOR_Host *host = HostOf(node);
        // The node outlived its organiser in the master data; the page and the keys stay as they
        // are and only the buttons are renewed.
        if (!host) {
            UpdateButtons();
            return;
        }
        m_hostKey = host->GetKey();
        m_trackKey = 0;
        m_target = TTarget::Host;
        // An organiser page shows no records, so no record may stay marked as focused from the
        // track shown before.
        m_focusedActive = 0;
        m_focusedInactive = 0;
        ShowHost(host);
        {
            const TQuiet quiet(m_quiet);
            node->setExpanded(true);
        }
        SetNodeLook(node);
    } else {
        TQOR_Host *host = HostOf(node);
        TQOR_Track *track = TrackOf(node);
        if (!host || !track) {
            UpdateButtons();
            return;
        }
        m_hostKey = host->GetKey();
        m_trackKey = track->GetKey();
        m_target = TTarget::Track;
        // The records are loaded first, because FillRecordGrids below only draws what the record
        // list holds at that time.
        LoadRecords(m_trackKey);
        ShowTrackPage(track, track->GetGScheme());
        FillRecordGrids();
    }
    UpdateButtons();
}

// ---- The detail area --------------------------------------------------------

void TFlow_TrackAdministration::SetHostEditorsEnabled(bool enabled) {
    m_hostFields.SetEnabled(enabled);
}

// Switches the track editors together, except for the check box for finals, which stays as it was
// created.
void TFlow_TrackAdministration::SetTrackEditorsEnabled(bool enabled) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    for (QWidget *editor : {static_cast<QWidget *>(form->edtTrackName), static_cast<QWidget *>(form->sedtTrackLength),
                            static_cast<QWidget *>(form->sedtMinFrequency), static_cast<QWidget *>(form->sedtOffTime),
                            static_cast<QWidget *>(form->tedtStartDelay),
                            static_cast<QWidget *>(form->cbCountFirstLapHeat)})
        editor->setEnabled(enabled);
}

// Fills the organiser page from the given object, which may be one not stored yet. The required
// colour is set again here, as a failed check may have left the name field in the missing colour.
void TFlow_TrackAdministration::ShowHost(TQOR_Host *host) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    form->cxPageControl->setCurrentIndex(TGUI_TrackAdministrationDlg::HostPage);
    SetEditorBackground(form->edtName, RequiredColor);
    // Tracking is off while the fields are loaded, so that filling them is not taken for an edit
    // by the user; it goes on again at the end.
    SetTracking(false);
    SetHostEditorsEnabled(true);
    m_hostFields.Load(*host);
    SetTracking(true);
}

// Fills the track page from the track and its scheme, which may both be new ones. The records are
// not touched here; callers fill them separately.
void TFlow_TrackAdministration::ShowTrackPage(TQOR_Track *track, const TQOR_G_Scheme *scheme) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    form->cxPageControl->setCurrentIndex(TGUI_TrackAdministrationDlg::TrackPage);
    SetEditorBackground(form->edtTrackName, RequiredColor);
    SetTracking(false);
    SetTrackEditorsEnabled(true);
    form->edtTrackName->setText(track->GetTrackName());
    form->sedtTrackLength->setValue(track->GetTrackLength());
    // A track without a scheme shows the settings a new one starts with.
    const TQOR_G_Scheme defaults(track->GetEngine());
    const TQOR_G_Scheme &shown = scheme ? *scheme : defaults;
    form->sedtMinFrequency->setValue(int(shown.GetFreqDistance()));
    // The stored value is in milliseconds, the editor in seconds: 10000 shows as 10.000. The box
    // keeps what it is given within its range of 0.5 to 50.
    form->sedtOffTime->setValue(shown.GetOffTime() / 1000.0);
    form->cbCountFirstLapHeat->setChecked(shown.GetCountFirstLapQT());
    form->cbCountFirstLapFinal->setChecked(shown.GetCountFirstLapF());
    // The delay is shown as a time counted from midnight, so 90 seconds appear as 00:01:30;
    // ReadTrack counts them back the same way.
    form->tedtStartDelay->setTime(QTime(0, 0).addSecs(DurationSeconds(shown.GetStartDelay())));
    SetTracking(true);
}

// Empties both pages, disables their editors and clears the record grids. It sets the target to
// None but leaves m_hostKey, m_trackKey and the record list to the caller, so a caller that ends a
// choice has to reset the keys itself.
void TFlow_TrackAdministration::ShowNothing() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    SetTracking(false);
    m_target = TTarget::None;
    for (QLineEdit *edit : {form->edtInitial, form->edtName, form->edtAddress, form->edtLocation, form->edtCountry,
                            form->edtContact, form->edtPhone, form->edtEMail, form->edtWeb})
        edit->clear();
    SetHostEditorsEnabled(false);
    // The track page with the settings of a cleared page.
    form->edtTrackName->clear();
    form->sedtTrackLength->setValue(0);
    form->sedtMinFrequency->setValue(10);
    form->sedtOffTime->setValue(10.0);
    form->tedtStartDelay->setTime(QTime(0, 0));
    form->cbCountFirstLapHeat->setChecked(false);
    form->cbCountFirstLapFinal->setChecked(false);
    SetTrackEditorsEnabled(false);
    m_focusedActive = 0;
    m_focusedInactive = 0;
    form->ActiveModel()->removeRows(0, form->ActiveModel()->rowCount());
    form->InactiveModel()->removeRows(0, form->InactiveModel()->rowCount());
    form->cxPageControl->setCurrentIndex(TGUI_TrackAdministrationDlg::HostPage);
    SetTracking(true);
}

// Carries the editors' content into a track and its scheme. The scheme must already hold its
// stored or default values, since the start delay is compared with them. Callers pass new objects
// or copies, so the loaded ones stay unchanged until the commit.
void TFlow_TrackAdministration::ReadTrack(TQOR_Track &track, TQOR_G_Scheme &scheme, uint32_t hostKey) const {
    const TGUI_TrackAdministrationDlg *form = m_form.get();
    track.SetHostId(hostKey);
    track.SetTrackName(form->edtTrackName->text());
    // The cast to 16 bits loses nothing, because the editor allows at most 10000.
    track.SetTrackLength(int16_t(form->sedtTrackLength->value()));
    scheme.SetFreqDistance(uint32_t(form->sedtMinFrequency->value()));
    scheme.SetOffTime(DecimalSecondsToTenthMs(form->sedtOffTime->value()));
    scheme.SetCountFirstLapQT(form->cbCountFirstLapHeat->isChecked());
    scheme.SetCountFirstLapF(form->cbCountFirstLapFinal->isChecked());
    // The stored delay stays to the fraction while its seconds are shown
    // unchanged.
    const int seconds = QTime(0, 0).secsTo(form->tedtStartDelay->time());
    if (seconds != DurationSeconds(scheme.GetStartDelay()))
        scheme.SetStartDelay(DurationFromSeconds(seconds));
}

// A name made of blanks alone counts as missing. The field is put back to the required colour
// first, so a second try that succeeds also removes the mark of the first.
bool TFlow_TrackAdministration::CheckRequired(QLineEdit *editor) {
    SetEditorBackground(editor, RequiredColor);
    if (!editor->text().trimmed().isEmpty())
        return true;
    editor->setFocus();
    // The mark is set before the warning, so the user can see which field is meant while the
    // message is open.
    SetEditorBackground(editor, MissingColor);
    AdminForms::Warn(m_form.get(), TextId(16483));
    return false;
}

// ---- The commands -----------------------------------------------------------

void TFlow_TrackAdministration::NewHost() {
    TNexus_ServerEngine *engine = Environment().Engine;
    if (m_state != TState::Browse || !engine || !m_form)
        return;
    // The selection is noted before the state changes, so that Cancel can return to the node that
    // was shown when the command was given.
    m_heldSelection = SelectedKeys();
    m_newHost = std::make_unique<TQOR_Host>(*engine);
    m_state = TState::New;
    m_target = TTarget::Host;
    // The target is already Host here, and with the state New this makes CurrentHost answer with
    // the new object from now on.
    ShowHost(m_newHost.get());
    UpdateButtons();
    m_form->edtName->setFocus();
}

// Starts a new track under the current organiser with a scheme of its own. Neither is in the
// master data until SaveTrack has stored them, so the tree does not show the track yet.
void TFlow_TrackAdministration::NewTrack() {
    TNexus_ServerEngine *engine = Environment().Engine;
    TQOR_Host *host = CurrentHost();
    if (m_state != TState::Browse || !engine || !m_form || !host || m_target == TTarget::None ||
        m_form->tvHostTree->selectedItems().isEmpty())
        return;
    m_heldSelection = SelectedKeys();
    m_newTrack = std::make_unique<TQOR_Track>(*engine);
    m_newTrack->SetHostId(host->GetKey());
    m_newScheme = std::make_unique<TQOR_G_Scheme>(*engine);
    m_state = TState::New;
    m_target = TTarget::Track;
    m_hostKey = host->GetKey();
    // Key 0 marks the track as not stored, which among other things keeps the record commands off.
    m_trackKey = 0;
    // The list still holds the records of the track shown before; they must not appear under the
    // new one. Cancel loads them again through ShowSelection.
    if (m_records)
        m_records->ClearAndFree();
    m_focusedActive = 0;
    m_focusedInactive = 0;
    ShowTrackPage(m_newTrack.get(), m_newScheme.get());
    FillRecordGrids();
    m_form->cxPageControl1->setCurrentIndex(TGUI_TrackAdministrationDlg::TrackSettingsPage);
    UpdateButtons();
    m_form->edtTrackName->setFocus();
}

// Does nothing in Browse. The target, not the tree, decides which save runs, as a new organiser or
// track has no node in the tree.
void TFlow_TrackAdministration::Save() {
    if (m_state == TState::Browse || !m_form)
        return;
    if (m_target == TTarget::Host)
        SaveHost();
    else if (m_target == TTarget::Track)
        SaveTrack();
}

// Stores the shown organiser, by insert when it is new and by update otherwise. On a blank name or
// a failed write it returns false and the editors stay open with their content. After success it
// returns to Browse, rebuilds the tree, selects the organiser and tells the other listeners.
bool TFlow_TrackAdministration::SaveHost() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!CheckRequired(form->edtName) || !engine || !MasterData())
        return false;
    uint32_t key = 0;
    if (m_state == TState::New) {
        if (!m_newHost)
            return false;
        TQOR_Host &host = *m_newHost;
        // The keys are noted before the insert, because after a rollback the object must not keep
        // ones that name a row which does not exist.
        const uint32_t oldKey = host.GetKey();
        const int32_t syncKey = host.GetSyncKey();
        const int64_t foreignKey = host.GetForeignKey();
        m_hostFields.Store(host);
        if (!AdminForms::RunInTransaction(engine, form, AdminForms::StoreFailedText(), [&] { host.Insert(); })) {
            // Rolled back: still a new organiser.
            host.SetKey(oldKey);
            host.SetSyncKey(syncKey);
            host.SetForeignKey(foreignKey);
            return false;
        }
        // The list takes over the object here and m_newHost becomes empty, so the key is read
        // through the pointer that Add returns.
        key = MasterData()->Hosts().Add(std::move(m_newHost), true)->GetKey();
    } else {
        TQOR_Host *host = CurrentHost();
        if (!host) {
            Cancel();
            return false;
        }
        // The edits go into a copy and reach the loaded organiser only after the commit. If the
        // write fails, the copy is dropped and the rest of the program still sees the stored
        // values.
        auto copy = std::make_unique<TQOR_Host>(*engine);
        copy->CopyRowFrom(*host);
        m_hostFields.Store(*copy);
        if (!AdminForms::RunInTransaction(engine, form, AdminForms::StoreFailedText(), [&] { copy->Update(); }))
            return false;
        host->CopyRowFrom(*copy);
        // The edit may have changed what the list is ordered by, so it is sorted before FillTree
        // reads it in list order.
        MasterData()->Hosts().Sort();
        key = host->GetKey();
    }
    // Browse has to be back before the node is selected, as the buttons are worked out from the
    // state on the way.
    EnterBrowse();
    m_hostKey = key;
    FillTree();
    SelectNode(key, 0);
    // Sent last, when the master data and the tree hold the saved organiser. OnBusEvent drops this
    // message when it comes back, because it carries the dialog's own id.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), KindHostSaved, int32_t(key));
    return true;
}

// Stores the shown track together with its scheme in one transaction, so neither is written
// without the other. A missing organiser or track ends the edit through Cancel; a blank name or
// failed write returns false and leaves the editors open.
bool TFlow_TrackAdministration::SaveTrack() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (!CheckRequired(form->edtTrackName) || !engine || !MasterData())
        return false;
    TQOR_Host *host = MasterData()->Hosts().FindByKey(m_hostKey);
    if (!host) {
        // The organiser is gone (the master data were loaded anew).
        Cancel();
        return false;
    }
    TQOR_G_SchemeList &schemes = MasterData()->TrackSchemes();
    uint32_t trackKey = 0;
    if (m_state == TState::New) {
        if (!m_newTrack || !m_newScheme)
            return false;
        TQOR_Track &track = *m_newTrack;
        TQOR_G_Scheme &scheme = *m_newScheme;
        // In these arrays index 0 is the track and index 1 the scheme; they hold what has to be
        // put back if the transaction fails.
        const uint32_t keys[] = {track.GetKey(), scheme.GetKey()};
        const int32_t syncKeys[] = {track.GetSyncKey(), scheme.GetSyncKey()};
        const int64_t foreignKeys[] = {track.GetForeignKey(), scheme.GetForeignKey()};
        ReadTrack(track, scheme, host->GetKey());
        if (!AdminForms::RunInTransaction(engine, form, AdminForms::StoreFailedText(), [&] {
                // The track goes first: its insert returns the key that the scheme must carry in
                // order to belong to it.
                scheme.SetTrackId(track.Insert());
                scheme.Insert();
            })) {
            // Rolled back: the track and its scheme are still new ones.
            track.SetKey(keys[0]);
            scheme.SetKey(keys[1]);
            track.SetSyncKey(syncKeys[0]);
            scheme.SetSyncKey(syncKeys[1]);
            track.SetForeignKey(foreignKeys[0]);
            scheme.SetForeignKey(foreignKeys[1]);
            scheme.SetTrackId(0);
            return false;
        }
        // The scheme is handed to its list before the track is, so that the track can be linked to
        // the stored object that the list owns. Both unique pointers are empty afterwards.
        TQOR_G_Scheme *stored = schemes.Add(std::move(m_newScheme), false);
        m_newTrack->SetGScheme(stored);
        trackKey = host->AddTrack(std::move(m_newTrack))->GetKey();
    } else {
        TQOR_Track *track = host->FindTrack(m_trackKey);
        if (!track) {
            Cancel();
            return false;
        }
        TQOR_G_Scheme *scheme = track->GetGScheme();
        auto trackCopy = std::make_unique<TQOR_Track>(*engine);
        trackCopy->CopyRowFrom(*track);
        // A track without a scheme gets one with this save.
        auto schemeCopy = std::make_unique<TQOR_G_Scheme>(*engine);
        if (scheme)
            schemeCopy->CopyRowFrom(*scheme);
        else
            schemeCopy->SetTrackId(track->GetKey());
        ReadTrack(*trackCopy, *schemeCopy, host->GetKey());
        // Whether the scheme is updated or inserted depends on the loaded track having had one,
        // the same test that decided how the copy was prepared.
        if (!AdminForms::RunInTransaction(engine, form, AdminForms::StoreFailedText(), [&] {
                trackCopy->Update();
                if (scheme)
                    schemeCopy->Update();
                else
                    schemeCopy->Insert();
            }))
            return false;
        // The rows are copied into the loaded objects instead of replacing them, so pointers to
        // the track and its scheme stay valid.
        track->CopyRowFrom(*trackCopy);
        if (scheme)
            scheme->CopyRowFrom(*schemeCopy);
        else
            track->SetGScheme(schemes.Add(std::move(schemeCopy), false));
        // A changed name can move the track within its organiser; sorting comes before FillTree,
        // which takes the tracks in list order.
        host->Tracks().Sort();
        trackKey = track->GetKey();
    }
    EnterBrowse();
    const uint32_t hostKey = host->GetKey();
    FillTree();
    SelectNode(hostKey, trackKey);
    return true;
}

// Drops the edits and shows the stored state again. SaveHost and SaveTrack also call it when the
// object being edited no longer exists.
void TFlow_TrackAdministration::Cancel() {
    if (m_state == TState::Browse || !m_form)
        return;
    const bool wasNew = m_state == TState::New;
    // A copy is needed because EnterBrowse below clears m_heldSelection.
    const QList<QPair<uint32_t, uint32_t>> held = m_heldSelection;
    if (wasNew) {
        m_newHost.reset();
        m_newTrack.reset();
        m_newScheme.reset();
    }
    EnterBrowse();
    // What the tree selects shows again: the record that was edited, or the
    // node selected before New; nothing when none is.
    RestoreSelection(held);
    // The pages are cleared first, so that nothing of the dropped edit remains if ShowSelection
    // finds no node or no object to show.
    ShowNothing();
    ShowSelection();
    UpdateButtons();
}

// Removes the selected organisers or tracks after a question. Everything is deleted from the
// database in one transaction, and only when that succeeds are the loaded lists and the tree
// changed.
void TFlow_TrackAdministration::Remove() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (m_state != TState::Browse || !form || !engine || !MasterData())
        return;
    const QList<QTreeWidgetItem *> selected = form->tvHostTree->selectedItems();
    if (selected.isEmpty() ||
        std::all_of(selected.begin(), selected.end(), [this](const QTreeWidgetItem *item) { return NodeInUse(item); }))
        return;
    // SelectionChanged allows siblings only, so the first node tells the level of all of them.
    const bool hosts = !selected.first()->parent();
    const QList<QPair<uint32_t, uint32_t>> keys = SelectedKeys();
    // The question runs an event loop in which this dialog can be destroyed. The local copy keeps
    // the flag itself readable after that, and no member may be touched before it has been tested.
    const std::shared_ptr<bool> alive = m_alive;
    if (!AdminForms::Ask(form, keys.size() < 2 ? TextId(16540) : TextId(16541)) || !*alive)
        return;

    // The question waited for the user: the records are found again by
    // their keys; those in use stay.
    TQOR_HostList &hostList = MasterData()->Hosts();
    std::vector<TQOR_Host *> goingHosts;
    std::vector<std::pair<TQOR_Host *, TQOR_Track *>> goingTracks;
    // An organiser or track may have gone, or come into use, while the question was open, so each
    // pair is looked up and tested again.
    for (const auto &[hostKey, trackKey] : keys) {
        TQOR_Host *host = hostList.FindByKey(hostKey);
        if (!host)
            continue;
        if (hosts) {
            if (!HostInUse(*host))
                goingHosts.push_back(host);
        } else if (TQOR_Track *track = host->FindTrack(trackKey); track && !track->GetInUse()) {
            goingTracks.emplace_back(host, track);
        }
    }
    if (goingHosts.empty() && goingTracks.empty())
        return;
    // The loaded objects stay in their lists until the commit. If a delete fails, the master data
    // and the tree still hold what they held before.
    const bool stored = AdminForms::RunInTransaction(engine, form, AdminForms::DeleteFailedText(), [&] {
        const TBusyCursor busy;
        // An organiser goes with every track it has; the tracks' schemes
        // stay stored.
        for (TQOR_Host *host : goingHosts) {
            for (int t = host->GetTrackCount() - 1; t >= 0; --t)
                host->GetTrack(t)->Delete();
            host->Delete();
        }
        // A track removed by itself takes its scheme along, and the scheme goes before the track
        // it belongs to.
        for (const auto &[host, track] : goingTracks) {
            if (TQOR_G_Scheme *scheme = track->GetGScheme())
                scheme->Delete();
            track->Delete();
        }
    });
    if (!stored)
        return;

    // Notes whether the page shows something that is going. It is worked out before each removal,
    // while the object's key can still be read.
    bool shownGone = false;
    for (TQOR_Host *host : goingHosts) {
        shownGone = shownGone || host->GetKey() == m_hostKey;
        hostList.RemoveHost(host);
    }
    for (const auto &[host, track] : goingTracks) {
        shownGone = shownGone || (m_target == TTarget::Track && track->GetKey() == m_trackKey);
        // The scheme is fetched before DeleteTrack, because the track that leads to it is gone
        // afterwards.
        TQOR_G_Scheme *scheme = track->GetGScheme();
        host->DeleteTrack(track->GetKey());
        if (scheme)
            MasterData()->TrackSchemes().DeleteItem(scheme);
    }
    if (shownGone && m_records)
        m_records->ClearAndFree();
    // The old nodes still name removed objects, so the tree is rebuilt before anything is selected
    // in it again.
    FillTree();
    ShowNothing();
    m_hostKey = 0;
    m_trackKey = 0;
    // After tracks, their organiser is selected again.
    if (!hosts)
        SelectNode(keys.last().first, 0);
    UpdateButtons();
}

// ---- The records ------------------------------------------------------------

void TFlow_TrackAdministration::LoadRecords(uint32_t trackKey) {
    // The focused keys belong to the old records and are dropped even if there is no list to load
    // or the loading fails.
    m_focusedActive = 0;
    m_focusedInactive = 0;
    if (!m_records)
        return;
    try {
        m_records->LoadByTrack(trackKey);
    } catch (const std::exception &) {
        // Unreadable records show as none.
        m_records->ClearAndFree();
    }
}

void TFlow_TrackAdministration::FillRecordGrids() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    // Stands in for both lists when there is no record list, so the grids are emptied in the usual
    // way.
    static const QList<TQOR_Record *> none;
    FillRecordGrid(form->ActiveModel(), form->tvActiveRecords, m_records ? m_records->ActiveRecords() : none);
    FillRecordGrid(form->InactiveModel(), form->tvInactiveRecords, m_records ? m_records->InactiveRecords() : none);
}

void TFlow_TrackAdministration::FillRecordGrid(QStandardItemModel *model, QTreeView *view,
                                               const QList<TQOR_Record *> &records) {
    using F = TGUI_TrackAdministrationDlg;
    const F *form = m_form.get();
    // Only the rows go; the columns and the header settings made in RecordView stay.
    model->removeRows(0, model->rowCount());
    // Grouped by event, then by section code; the records in list order.
    struct TRow {
        QString Event;
        QString Section;
        const TQOR_Record *Record;
    };
    std::vector<TRow> rows;
    rows.reserve(size_t(records.size()));
    for (const TQOR_Record *record : records) {
        // The names are looked up once per record here, so the sort does not repeat the lookups.
        // Without master data they are empty and the records gather under "-".
        rows.push_back({MasterData() ? MasterData()->GetEventName(record->GetEventId()) : QString(),
                        MasterData() ? MasterData()->GetSectionCode(record->GetSectionId()) : QString(), record});
    }
    // The stable sort keeps records of the same event and section in the order of the list. Case
    // is ignored, so "cup" and "Cup" compare as equal.
    std::stable_sort(rows.begin(), rows.end(), [](const TRow &a, const TRow &b) {
        const int byEvent = QString::compare(a.Event, b.Event, Qt::CaseInsensitive);
        return byEvent != 0 ? byEvent < 0 : QString::compare(a.Section, b.Section, Qt::CaseInsensitive) < 0;
    });
    const TTableLineColors colours = Environment().LineColors();
    const auto groupText = [](const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; };
    QStandardItem *eventItem = nullptr;
    QStandardItem *sectionItem = nullptr;
    // A group row has a cell in every column (its text spans them), so that
    // the arrow keys pass it in whatever column the focus is.
    const auto groupRow = [](const QString &text) {
        QList<QStandardItem *> cells;
        cells.append(new QStandardItem(text));
        for (int column = 1; column < F::rcCount; ++column)
            cells.append(new QStandardItem);
        return cells;
    };
    int line = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TRow &row = rows[i];
        // For the rows A/S1, A/S1, A/S2, B/S2 this opens A with S1, puts the second record under
        // the same S1, adds S2 under A, and then opens B with an S2 of its own.
        if (!eventItem || (i > 0 && row.Event != rows[i - 1].Event)) {
            const QList<QStandardItem *> cells = groupRow(groupText(row.Event));
            eventItem = cells.first();
            model->appendRow(cells);
            // Without this a new event whose first section has the same code as the row before
            // would put its records under the section of the previous event.
            sectionItem = nullptr;
        }
        // The first row has no predecessor; the null section item settles the test before rows[i -
        // 1] is read.
        if (!sectionItem || row.Section != rows[i - 1].Section) {
            const QList<QStandardItem *> cells = groupRow(groupText(row.Section));
            sectionItem = cells.first();
            eventItem->appendRow(cells);
        }
        const TQOR_Record &record = *row.Record;
        // A heat text id of 0 means there is no heat to name, and the cell stays empty.
        const int heatText = HeatTextId(record);
        QList<QStandardItem *> cells(F::rcCount);
        cells[F::rcKey] = new QStandardItem(QString::number(record.GetKey()));
        cells[F::rcEvent] = new QStandardItem(row.Event);
        cells[F::rcSection] = new QStandardItem(row.Section);
        cells[F::rcDayRecord] = new QStandardItem(form->GetText(record.IsDayRecord() ? TextId(104) : TextId(105)));
        cells[F::rcHeat] = new QStandardItem(heatText ? form->GetText(heatText) : QString());
        cells[F::rcType] = new QStandardItem(form->GetText(RecordKindTextId(record)));
        cells[F::rcRecord] = new QStandardItem(record.GetValueText(*form, false, 0));
        cells[F::rcName] = new QStandardItem(record.GetPilot());
        cells[F::rcDate] = new QStandardItem(record.GetDate().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        // The key is stored as data beside its text, because RecordKeyAt reads it from there. It
        // looks in column 0, so rcKey has to be that column.
        cells[F::rcKey]->setData(record.GetKey(), KeyRole);
        // The counter runs over record rows alone and across the groups: the first record gets
        // Line1, the second Line2, the third Line1 again, even if a group row lies between them.
        const QBrush background(line++ % 2 == 0 ? colours.Line1 : colours.Line2);
        for (QStandardItem *cell : cells)
            cell->setBackground(background);
        sectionItem->appendRow(cells);
    }
    // Spanning is set per row in the view, so it waits until the rows are in the model. The outer
    // loop covers the event rows, the inner one the section rows below each.
    for (int e = 0; e < model->rowCount(); ++e) {
        view->setFirstColumnSpanned(e, QModelIndex(), true);
        const QModelIndex event = model->index(e, 0);
        for (int s = 0; s < model->rowCount(event); ++s)
            view->setFirstColumnSpanned(s, event, true);
    }
    view->expandAll();
}

TQOR_Record *TFlow_TrackAdministration::FocusedRecord(bool active) const {
    // The record highlighted alone; the current row is no choice of the
    // user's.
    int highlighted = 0;
    const std::vector<TQOR_Record *> records = ChosenRecords(active, highlighted);
    // With none or several records highlighted there is no single one to edit, and the result is
    // null.
    return records.size() == 1 ? records.front() : nullptr;
}

void TFlow_TrackAdministration::RecordFocused(bool active, const QModelIndex &index) {
    // No row focused changes nothing. A group row names no record: the
    // buttons that act on the focused record go off.
    if (!index.isValid())
        return;
    (active ? m_focusedActive : m_focusedInactive) = RecordKeyAt(index);
    // The buttons are renewed here as well, since moving the focus can come with a change of the
    // highlighted rows.
    UpdateButtons();
}

// Collects the highlighted records of one list and gives their number in selectedRows. Highlighted
// group rows do not count, so a section row with two of its records gives 2. The pointers belong
// to m_records; callers that open a question keep the keys instead.
std::vector<TQOR_Record *> TFlow_TrackAdministration::ChosenRecords(bool active, int &selectedRows) const {
    std::vector<TQOR_Record *> chosen;
    selectedRows = 0;
    const TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form || !m_records)
        return chosen;
    const QTreeView *view = active ? form->tvActiveRecords : form->tvInactiveRecords;
    const QList<TQOR_Record *> &list = active ? m_records->ActiveRecords() : m_records->InactiveRecords();
    std::vector<TQOR_Record *> selected;
    for (const QModelIndex &index : HighlightedRows::Of(view)) {
        const uint32_t key = RecordKeyAt(index);
        if (key == 0)
            continue;
        // The record is looked up in the same list that the view shows, and a key that is no
        // longer there is passed over.
        const auto found = std::find_if(list.begin(), list.end(),
                                        [key](const TQOR_Record *record) { return record->GetKey() == key; });
        if (found != list.end())
            selected.push_back(*found);
    }
    // Exactly the highlighted records, never the current row instead.
    selectedRows = int(selected.size());
    return selected;
}

// Redraws both lists after records were added, changed, moved or removed. Both are needed, because
// changing the active state moves a record from one to the other.
void TFlow_TrackAdministration::RecordsChanged() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (!form)
        return;
    // The selections are cleared while the old rows still exist. This reports an invalid current
    // row, which RecordFocused ignores, so the focused keys are reset by hand below.
    form->tvActiveRecords->selectionModel()->clear();
    form->tvInactiveRecords->selectionModel()->clear();
    m_focusedActive = 0;
    m_focusedInactive = 0;
    FillRecordGrids();
    UpdateButtons();
}

// Lets the record editor create a record for the shown track in m_records. If it was stored and is
// active, the loaded event gets a copy to count with.
void TFlow_TrackAdministration::NewRecord() {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    if (m_state != TState::Browse || m_target != TTarget::Track || m_trackKey == 0 || !m_records || !form)
        return;
    // The editor is modal, so this dialog may be gone when it returns; the flag is tested before a
    // member is used again.
    const std::shared_ptr<bool> alive = m_alive;
    bool stored = false;
    uint32_t key = 0;
    {
        TFlow_RecordEditor editor(Environment(), form);
        stored = editor.NewRecord(m_trackKey, *m_records);
        // The key is read inside the block, as the editor that knows the saved record ends with
        // it.
        if (stored && editor.SavedRecord())
            key = editor.SavedRecord()->GetKey();
    }
    if (!*alive || !stored)
        return;
    // An inactive record stays in the track's list but is not passed on to the loaded event.
    if (const TQOR_Record *record = m_records->FindByKey(key); record && record->IsActive())
        CopyToEvent(*record);
    RecordsChanged();
}

// Opens the editor on the one highlighted record of a list. Afterwards the loaded event's copy is
// replaced, if the record is active.
void TFlow_TrackAdministration::EditRecord(bool active) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TQOR_Record *record = FocusedRecord(active);
    if (m_state != TState::Browse || !record || !form)
        return;
    // The key serves to find the record again after the editor closes. The section is noted now
    // because the edit can change it.
    const uint32_t key = record->GetKey();
    const uint32_t sectionKey = record->GetSectionId();
    const std::shared_ptr<bool> alive = m_alive;
    bool stored = false;
    {
        TFlow_RecordEditor editor(Environment(), form);
        stored = editor.EditRecord(*record);
    }
    if (!*alive || !stored)
        return;
    // The loaded event counts the record as it is now.
    record = m_records ? m_records->FindByKey(key) : nullptr;
    if (record && record->IsActive()) {
        // The old copy is dropped by the section from before the edit: a record moved from section
        // 5 to 7 leaves the list of 5 and is then added to that of 7.
        DropFromEvent(key, sectionKey);
        CopyToEvent(*record);
    }
    RecordsChanged();
}

// Moves the highlighted records to the other list, after a question. The database is written first
// through copies, then the lists and the loaded event follow.
void TFlow_TrackAdministration::SetRecordsActive(bool active) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (m_state != TState::Browse || !form || !engine || !m_records)
        return;
    // Set active takes from the inactive list, Set inactive from the active.
    int selectedRows = 0;
    const std::vector<TQOR_Record *> chosen = ChosenRecords(!active, selectedRows);
    if (chosen.empty())
        return;
    // The keys are kept instead of the pointers, since the list may change while the question is
    // open.
    std::vector<uint32_t> keys;
    for (const TQOR_Record *record : chosen)
        keys.push_back(record->GetKey());
    // Both directions have one text for a single record and another for several.
    const int question = active ? (selectedRows < 2 ? TextId(645) : TextId(644))
                                : (selectedRows < 2 ? TextId(647) : TextId(646));
    const std::shared_ptr<bool> alive = m_alive;
    if (!AdminForms::Ask(form, question) || !*alive)
        return;
    std::vector<TQOR_Record *> records;
    for (uint32_t key : keys) {
        // A record that has vanished or already has the wanted state by now is left out, so it is
        // neither written nor counted a second time.
        if (TQOR_Record *record = m_records->FindByKey(key); record && record->IsActive() != active)
            records.push_back(record);
    }
    if (!AdminForms::RunInTransaction(engine, form, AdminForms::StoreFailedText(), [&] {
            for (const TQOR_Record *record : records) {
                // The loaded record keeps its old state until the commit; ChangeActive below then
                // switches it and moves it between the lists.
                std::unique_ptr<TQOR_Record> copy = RowCopy(*record);
                copy->SetActive(active);
                copy->Update();
            }
        }))
        return;
    // Reached only after the commit. Activated records are offered to the loaded event and
    // deactivated ones are taken out of it, so that it counts what is stored.
    for (TQOR_Record *record : records) {
        m_records->ChangeActive(record, active);
        if (active)
            CopyToEvent(*record);
        else
            DropFromEvent(record->GetKey(), record->GetSectionId());
    }
    RecordsChanged();
}

// Deletes the highlighted records of one list after a question, in one transaction. The lists in
// memory are changed only when the whole delete succeeded.
void TFlow_TrackAdministration::RemoveRecords(bool active) {
    TGUI_TrackAdministrationDlg *form = m_form.get();
    TNexus_ServerEngine *engine = Environment().Engine;
    if (m_state != TState::Browse || !form || !engine || !m_records)
        return;
    int selectedRows = 0;
    const std::vector<TQOR_Record *> chosen = ChosenRecords(active, selectedRows);
    if (chosen.empty())
        return;
    std::vector<uint32_t> keys;
    for (const TQOR_Record *record : chosen)
        keys.push_back(record->GetKey());
    const std::shared_ptr<bool> alive = m_alive;
    if (!AdminForms::Ask(form, selectedRows < 2 ? TextId(16540) : TextId(16541)) || !*alive)
        return;
    std::vector<TQOR_Record *> records;
    for (uint32_t key : keys) {
        // A record that was moved to the other list during the question is spared, as the user
        // chose it in its earlier state.
        if (TQOR_Record *record = m_records->FindByKey(key); record && record->IsActive() == active)
            records.push_back(record);
    }
    if (!AdminForms::RunInTransaction(engine, form, AdminForms::DeleteFailedText(), [&] {
            for (TQOR_Record *record : records)
                record->Delete();
        }))
        return;
    // For active records the event's copy goes first, because its key and section are read from
    // the record before the list lets it go. Inactive records were not passed to the event.
    for (TQOR_Record *record : records) {
        if (active)
            DropFromEvent(record->GetKey(), record->GetSectionId());
        m_records->RemoveRecord(*record);
    }
    RecordsChanged();
}

// Takes a record out of the loaded event's section list. It does nothing if the section is not
// part of the loaded event.
void TFlow_TrackAdministration::DropFromEvent(uint32_t recordKey, uint32_t sectionKey) {
    TQOR_Section *section = Environment().Race.FindEventSection(sectionKey);
    if (!section || recordKey == 0 || !Environment().Engine)
        return;
    // A temporary record with just the key is enough to name the one to remove, so this also works
    // when the section's copy differs from the stored record.
    TQOR_Record key(*Environment().Engine);
    key.SetKey(recordKey);
    section->GetRecordList().RemoveRecord(key);
}

// Gives the loaded event its own copy of a record, provided that the section is loaded and the
// record fits its list. The record itself stays with m_records.
void TFlow_TrackAdministration::CopyToEvent(const TQOR_Record &record) {
    TQOR_Section *section = Environment().Race.FindEventSection(record.GetSectionId());
    if (!section)
        return;
    TQOR_RecordList &counted = section->GetRecordList();
    // Only what the section would load for itself: a record of its track, a
    // day record only of the loaded event.
    if (counted.GetTrackKey() != record.GetTrackId())
        return;
    if (record.IsDayRecord() && record.GetEventId() != counted.GetEventKey())
        return;
    // An older copy is taken out first; otherwise a record that was there already would be counted
    // twice.
    counted.RemoveRecord(record);
    counted.AddCopy(record);
}

// ---- The event bus ----------------------------------------------------------

void TFlow_TrackAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    // The dialog's own messages are ignored: after SaveHost the tree is already up to date.
    if (senderId == DialogId())
        return;
    try {
        // An import can replace the loaded master data, so the tree and the page are matched
        // against it again. The other events can change only what is in use, for which new looks
        // and buttons are enough.
        if (senderId == ImportId && (kind == KindImportFinished || kind == KindImportReloaded)) {
            MasterDataReloaded();
            return;
        }
        if ((senderId == EventSectionsId && kind == KindEventSectionsChanged) ||
            (senderId == EventLoaderId && kind == KindEventLoaded) ||
            (senderId == CloseEventId && kind == KindEventClosed) ||
            (senderId == EventAdministrationId && kind == KindEventSaved))
            RefreshTreeImages();
    } catch (...) {
        // A message never breaks the dialog that hears it.
    }
}

// Fits the dialog to reloaded master data. In Browse the page is filled again from the new
// objects. In Modified or New the user's input stays in the editors as long as its organiser, and
// for an edited track also the track, still exists.
void TFlow_TrackAdministration::MasterDataReloaded() {
    if (!m_form)
        return;
    // The tree lets go of the old records; what it showed is found again by
    // its keys.
    const QList<QPair<uint32_t, uint32_t>> keys = m_state == TState::Browse ? SelectedKeys() : m_heldSelection;
    FillTree();
    RestoreSelection(keys);
    TQOR_Host *host = MasterData() ? MasterData()->Hosts().FindByKey(m_hostKey) : nullptr;
    TQOR_Track *track = host && m_target == TTarget::Track ? host->FindTrack(m_trackKey) : nullptr;
    const bool newOne = m_state == TState::New;
    const bool newHost = newOne && m_target == TTarget::Host;
    // A new organiser has no counterpart in the master data and so cannot be gone. A new track
    // depends on its organiser alone, because it is not stored itself.
    const bool gone = !newHost && (!host || (m_target == TTarget::Track && !newOne && !track));
    if (m_target != TTarget::None && gone) {
        // What was shown (or the organiser of a new track) is no more: its
        // edits go with it. The record list stays for a record editor that
        // may still be open on it.
        m_newTrack.reset();
        m_newScheme.reset();
        m_state = TState::Browse;
        m_heldSelection.clear();
        ShowNothing();
        m_hostKey = 0;
        m_trackKey = 0;
    } else if (m_state == TState::Browse) {
        // Shown again from the records as they are now.
        if (m_target == TTarget::Host)
            ShowHost(host);
        else if (m_target == TTarget::Track)
            ShowTrackPage(track, track->GetGScheme());
    }
    UpdateButtons();
}
