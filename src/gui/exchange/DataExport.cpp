/*
 * Builds an eight-page export wizard and runs the export chain from it. The form lays out the
 * pages; the controller keeps the choices in a job object and two check box models, and draws the
 * boxes again from the models after a change. Which page follows and which buttons are on is asked
 * of TExportWizardState with a snapshot of those choices. A run takes place inside ExportClick:
 * the factory's events call back into the controller, which updates the run page and lets window
 * events through, so Cancel arrives while the export is still on the stack. m_running blocks
 * navigation and a second run meanwhile; m_applying marks widget changes made by the code itself.
 */
#include "gui/exchange/DataExport.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/GridModel.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "exchange/DataExport.h"
#include "exchange/DataManager.h"
#include "exchange/ExportFactory.h"
#include "exchange/GridData.h"
#include "gui/exchange/FolderDialog.h"
#include "model/Championship.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Rule.h"
#include "model/Section.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace {

// Help index of the wizard.
constexpr int32_t kExportHelpIndex = 31;
// At most this often the run lets the window's events run (ms).
constexpr qint64 kPumpIntervalMs = 30;

// One clock for every wizard in the process, started by the first call. The validity test matters
// because Qt leaves elapsed() undefined on a timer that was never started.
QElapsedTimer &PumpClock() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}

// The states of a row of check boxes shown on their boxes, in the order of
// the boxes' enum.
template <class Box, class States, size_t Count>
void ShowBoxStates(const States &states, const std::array<QCheckBox *, Count> &boxes) {
    // setChecked emits toggled whenever the state changes. Callers therefore hold m_applying
    // around this loop; without it each box would report back to the model that is just being
    // shown.
    for (size_t i = 0; i < Count; ++i) {
        const TExportBox &state = states[Box(i)];
        boxes[i]->setChecked(state.Checked);
        boxes[i]->setEnabled(state.Enabled);
        boxes[i]->setVisible(state.Visible);
    }
}

QGroupBox *NewGroup(QWidget *parent, const char *name, int textId) {
    return Named(new QGroupBox(parent), name, textId);
}

// Appends a page holding one group box, and hands the group back through the reference for the
// caller to fill. ShowPage uses the ExportPage constants directly as stack indexes, so the order
// of the NewPage calls is part of the contract: a page inserted in the middle shifts all later
// ones.
QWidget *NewPage(QStackedWidget *pages, QGroupBox *&group, const char *groupName, int textId) {
    auto *page = new QWidget(pages);
    // The count is taken before addWidget, so the numbering starts at 0 and the object name
    // carries the page's own stack index.
    page->setObjectName(QStringLiteral("tsPage%1").arg(pages->count()));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    group = NewGroup(page, groupName, textId);
    layout->addWidget(group);
    pages->addWidget(page);
    return page;
}

} // namespace

// ---- The form ------------------------------------------------------------------

TGUI_DataExportDlg::TGUI_DataExportDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("frmDataExport"));
    resize(577, 349);

    auto *main = new QVBoxLayout(this);
    cxPageControl = Named(new QStackedWidget(this), "cxPageControl");
    main->addWidget(cxPageControl, 1);

    // Page 0: format, records, target folder.
    NewPage(cxPageControl, pnlHeader4, "pnlHeader4", TextId(5123));
    {
        auto *layout = new QGridLayout(pnlHeader4);
        pnlHeader5 = NewGroup(pnlHeader4, "pnlHeader5", TextId(5124));
        auto *formats = new QVBoxLayout(pnlHeader5);
        // Qt makes radio buttons with the same parent exclusive. Format and mode buttons sit in
        // two different group boxes, so choosing in one box leaves the other alone.
        rbExportType1 = Named(new QRadioButton(pnlHeader5), "rbExportType1", TextId(5127));
        rbExportType2 = Named(new QRadioButton(pnlHeader5), "rbExportType2", TextId(5128));
        rbExportType3 = Named(new QRadioButton(pnlHeader5), "rbExportType3", TextId(5129));
        rbExportType4 = Named(new QRadioButton(pnlHeader5), "rbExportType4", TextId(1492));
        // Set before the controller connects its handlers, so nothing reacts here; Init calls
        // FormatChanged itself to bring the default into the job as format 3.
        rbExportType3->setChecked(true);
        for (QRadioButton *button : {rbExportType1, rbExportType2, rbExportType3, rbExportType4})
            formats->addWidget(button);
        formats->addStretch(1);
        pnlHeader6 = NewGroup(pnlHeader4, "pnlHeader6", TextId(5125));
        auto *modes = new QVBoxLayout(pnlHeader6);
        rbExportMode1 = Named(new QRadioButton(pnlHeader6), "rbExportMode1", TextId(5130));
        rbExportMode2 = Named(new QRadioButton(pnlHeader6), "rbExportMode2", TextId(5131));
        rbExportMode1->setChecked(true);
        rbExportMode2->setEnabled(false);
        modes->addWidget(rbExportMode1);
        modes->addWidget(rbExportMode2);
        modes->addStretch(1);
        lExportDirectory = NewGroup(pnlHeader4, "lExportDirectory", TextId(5102));
        auto *folder = new QHBoxLayout(lExportDirectory);
        edtExportDirectory = Named(new TButtonEdit(lExportDirectory), "edtExportDirectory");
        // The path is not typed. Init and ChooseFolder copy it from the job, so the box shows what
        // the job holds.
        edtExportDirectory->setReadOnly(true);
        actChooseFolder = edtExportDirectory->AddButton(style()->standardIcon(QStyle::SP_DirOpenIcon));
        actChooseFolder->setObjectName(QStringLiteral("actChooseFolder"));
        folder->addWidget(edtExportDirectory);
        layout->addWidget(pnlHeader5, 0, 0);
        layout->addWidget(pnlHeader6, 0, 1);
        layout->addWidget(lExportDirectory, 1, 0, 1, 2);
    }

    // Page 1: archive parts.
    NewPage(cxPageControl, pnlHeader1, "pnlHeader1", TextId(5120));
    {
        auto *layout = new QVBoxLayout(pnlHeader1);
        // A freshly made model supplies the starting states, which keeps the defaults in one
        // place. Init later resets the controller's own model and shows that one on the same
        // boxes.
        const TExportPartBoxes initial;
        for (int i = 0; i < kExportPartBoxCount; ++i) {
            const auto box = TExportPartBox(i);
            auto *check = new QCheckBox(pnlHeader1);
            check->setObjectName(QString::fromLatin1(TExportPartBoxes::ObjectName(box)));
            SetTextId(check, TExportPartBoxes::BoxTextId(box));
            check->setChecked(initial[box].Checked);
            check->setEnabled(initial[box].Enabled);
            check->setVisible(initial[box].Visible);
            PartBoxes[size_t(i)] = check;
            layout->addWidget(check);
        }
        layout->addStretch(1);
    }

    // Page 2: data kinds.
    NewPage(cxPageControl, pnlHeader7, "pnlHeader7", TextId(5126));
    {
        static const int ids[12] = {TextId(1459), TextId(1460), TextId(1420), TextId(1461),
                                    TextId(1421), TextId(1462), TextId(1463), TextId(1464),
                                    TextId(1465), TextId(1466), TextId(1478), TextId(12351)};
        auto *layout = new QHBoxLayout(pnlHeader7);
        pnlHeader9 = NewGroup(pnlHeader7, "pnlHeader9", TextId(5132));
        pnlHeader10 = NewGroup(pnlHeader7, "pnlHeader10", TextId(5133));
        auto *grid = new QGridLayout(pnlHeader9);
        auto *other = new QVBoxLayout(pnlHeader10);
        // One group for all twelve: choosing one clears the others, also
        // across the two boxes.
        DataKindGroup = new QButtonGroup(this);
        DataKindGroup->setExclusive(true);
        for (int n = 1; n <= 12; ++n) {
            // Buttons 1 to 11 go into the left box, button 12 into the right one. As they have
            // different parents, Qt's exclusivity by parent would not reach across; the button
            // group does that.
            QWidget *parent = n <= 11 ? static_cast<QWidget *>(pnlHeader9) : pnlHeader10;
            auto *button = new QRadioButton(parent);
            button->setObjectName(QStringLiteral("rbExportScheme%1").arg(n));
            SetTextId(button, ids[n - 1]);
            button->setEnabled(!TExportWizardState::DataKindButtonDisabledAtStart(n));
            // The id is the button's number, 1 to 12. DataKindChanged reads it back with checkedId
            // and has it translated into an export kind; without an explicit id Qt would assign
            // negative ones.
            DataKindGroup->addButton(button, n);
            DataKindButtons[size_t(n - 1)] = button;
            // Six rows, filled column by column: n = 6 gives row 5, column 0; n = 7 gives row 0,
            // column 1; n = 11 gives row 4, column 1.
            if (n <= 11)
                grid->addWidget(button, (n - 1) % 6, (n - 1) / 6);
            else
                other->addWidget(button);
        }
        DataKindButtons[0]->setChecked(true);
        other->addStretch(1);
        layout->addWidget(pnlHeader9, 3);
        layout->addWidget(pnlHeader10, 1);
    }

    // Page 3: columns.
    NewPage(cxPageControl, pnlHeader8, "pnlHeader8", TextId(5139));
    {
        auto *layout = new QVBoxLayout(pnlHeader8);
        clbFields = Named(new QListWidget(pnlHeader8), "clbFields");
        layout->addWidget(clbFields);
    }

    // Page 4: championships.
    NewPage(cxPageControl, pnlHeader2, "pnlHeader2", TextId(5121));
    {
        auto *layout = new QVBoxLayout(pnlHeader2);
        cxChampTable = Named(new QTableView(pnlHeader2), "cxChampTable");
        cxChampTable->setSelectionBehavior(QAbstractItemView::SelectRows);
        cxChampTable->setSelectionMode(QAbstractItemView::SingleSelection);
        cxChampTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        cxChampTable->verticalHeader()->hide();
        const TCore_MasterData *masterData = env.MasterData;
        const TCore_Parameter *parameter = env.Parameter;
        TListColumns<TQOR_Championship> columns;
        // cxChampTableColumnID, Name, Year, Section.
        columns.emplace_back(
            TextId(12300), 50, [](const TQOR_Championship &c) { return QString::number(c.GetKey()); },
            [](const TQOR_Championship &c) { return QVariant(qulonglong(c.GetKey())); });
        columns.emplace_back(TextId(12299), 220, [](const TQOR_Championship &c) { return c.GetName(); });
        columns.emplace_back(
            TextId(5747), 60, [](const TQOR_Championship &c) { return QString::number(c.GetYear()); },
            [](const TQOR_Championship &c) { return QVariant(int(c.GetYear())); });
        // The section is looked up by key each time the text is asked for. An unknown key gives an
        // empty cell, and without parameters the plain name is shown. The function keeps both raw
        // pointers, so master data and parameters must outlive the table.
        columns.emplace_back(TextId(12320), 180, [masterData, parameter](const TQOR_Championship &c) {
            const TQOR_Section *section =
                masterData ? masterData->Sections().FindByKey(c.GetSectionId()) : nullptr;
            if (!section)
                return QString();
            return parameter ? section->GetDisplayName(*parameter) : section->GetName();
        });
        ChampionshipModel = new TListModel<TQOR_Championship>(std::move(columns), cxChampTable);
        ChampionshipModel->SetLineColors(env.TableLineColors);
        // setModel gives the view a new selection model, and Wire connects to that object. So the
        // model has to be set before Wire runs, and setting another one later would silently cut
        // off the choice of a championship.
        cxChampTable->setModel(ChampionshipModel);
        SetColumnTextIds(cxChampTable, ChampionshipModel->ColumnTextIds());
        // The widths follow setModel because the header has no columns to size until the view has
        // its model.
        const QList<int> widths = ChampionshipModel->ColumnWidths();
        for (int i = 0; i < widths.size(); ++i)
            cxChampTable->setColumnWidth(i, widths[i]);
        layout->addWidget(cxChampTable);
    }

    // Page 5: the run.
    NewPage(cxPageControl, pnlHeader3, "pnlHeader3", TextId(5122));
    {
        auto *layout = new QGridLayout(pnlHeader3);
        lFileCountText = Named(new QLabel(pnlHeader3), "lFileCountText", TextId(5109));
        lFileCount = Named(new QLabel(pnlHeader3), "lFileCount");
        lFileNameText = Named(new QLabel(pnlHeader3), "lFileNameText", TextId(5110));
        lFileName = Named(new QLabel(pnlHeader3), "lFileName");
        lExportStateText = Named(new QLabel(pnlHeader3), "lExportStateText", TextId(5111));
        lExportState = Named(new QLabel(pnlHeader3), "lExportState");
        // Both texts can be long, such as a file path or a state message; wrapped, they grow
        // downwards instead of forcing the window wider.
        lExportState->setWordWrap(true);
        lFileName->setWordWrap(true);
        layout->addWidget(lFileCountText, 0, 0);
        layout->addWidget(lFileCount, 0, 1);
        layout->addWidget(lFileNameText, 1, 0);
        layout->addWidget(lFileName, 1, 1);
        layout->addWidget(lExportStateText, 2, 0);
        layout->addWidget(lExportState, 2, 1);
        lProgress = NewGroup(pnlHeader3, "lProgress", TextId(5112));
        auto *progress = new QVBoxLayout(lProgress);
        cxProgressBar = Named(new QProgressBar(lProgress), "cxProgressBar");
        cxProgressBar->setRange(0, 100);
        cxProgressBar->setValue(0);
        progress->addWidget(cxProgressBar);
        layout->addWidget(lProgress, 3, 0, 1, 2);
        layout->setColumnStretch(1, 1);
        layout->setRowStretch(4, 1);
    }

    // Page 6: master tables.
    NewPage(cxPageControl, pnlHeader11, "pnlHeader11", TextId(5137));
    {
        auto *layout = new QGridLayout(pnlHeader11);
        // As with the archive parts, the defaults come from a fresh model; the controller's own
        // m_tableBoxes takes over as soon as it is applied.
        const TExportTableBoxes initial;
        for (int i = 0; i < kExportTableBoxCount; ++i) {
            const auto box = TExportTableBox(i);
            auto *check = new QCheckBox(pnlHeader11);
            check->setObjectName(QString::fromLatin1(TExportTableBoxes::ObjectName(box)));
            SetTextId(check, TExportTableBoxes::BoxTextId(box));
            check->setChecked(initial[box].Checked);
            check->setEnabled(initial[box].Enabled);
            TableBoxes[size_t(i)] = check;
            // Five boxes to a column: i = 4 gives row 4, column 0, and i = 7 gives row 2, column
            // 1. Rows 0 to 4 are thus taken, which is why the two buttons below use row 5.
            layout->addWidget(check, i % 5, i / 5);
        }
        btnSelectOptions = Named(new QPushButton(pnlHeader11), "btnSelectOptions", TextId(5149));
        btnDeselectOptions = Named(new QPushButton(pnlHeader11), "btnDeselectOptions", TextId(5152));
        layout->addWidget(btnSelectOptions, 5, 0);
        layout->addWidget(btnDeselectOptions, 5, 1);
        layout->setRowStretch(6, 1);
    }

    // Page 7: sections.
    NewPage(cxPageControl, pnlHeader12, "pnlHeader12", TextId(5138));
    {
        auto *layout = new QGridLayout(pnlHeader12);
        clbSections = Named(new QListWidget(pnlHeader12), "clbSections");
        btnSelectItems = Named(new QPushButton(pnlHeader12), "btnSelectItems", TextId(5153));
        btnDeselectItems = Named(new QPushButton(pnlHeader12), "btnDeselectItems", TextId(5154));
        layout->addWidget(clbSections, 0, 0, 1, 2);
        layout->addWidget(btnSelectItems, 1, 0);
        layout->addWidget(btnDeselectItems, 1, 1);
    }

    // The button bar.
    auto *bar = new QHBoxLayout();
    btnBack = Named(new QPushButton(this), "btnBack", TextId(113));
    btnNext = Named(new QPushButton(this), "btnNext", TextId(112));
    btnExport = Named(new QPushButton(this), "btnExport", TextId(5100));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    bar->addStretch(1);
    for (QPushButton *button : {btnBack, btnNext, btnExport, btnCancel, btnClose}) {
        // In a Qt dialog an auto-default button is pressed by Enter. Switched off, Enter typed in
        // a list or a field does not turn the page or start an export.
        button->setAutoDefault(false);
        bar->addWidget(button);
    }
    main->addLayout(bar);

    SetPlacement(DialogIds::DataExport, 577, 349);
    FormCreate();
}

// ---- The controller -----------------------------------------------------------

TFlow_DataExport::TFlow_DataExport(const TDialogEnvironment &env, const TExchangeContext &context)
    : m_context(context) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::DataExport);
    // The job comes before the form and its handlers, since they read and write it without testing
    // for null.
    m_job = std::make_unique<TDataExport>(m_context.Services);
    m_form.reset(new TGUI_DataExportDlg(env));
    AttachForm(*m_form.get());
    // The window refuses to close during a run. ExportClick is then still on the stack and goes on
    // using the form's labels after the chain returns.
    m_form->SetCloseQuery([this] { return !m_running; });
    Wire();
}

// The factory belongs to the data manager and may live longer than this object, while its events
// capture this; they are cleared so that no later call reaches a freed controller. A run still
// going is asked to stop first. The form goes before the job because its connected handlers use
// the job.
TFlow_DataExport::~TFlow_DataExport() {
    if (m_context.DataManager) {
        TExportFactory &factory = m_context.DataManager->ExportFactory();
        if (m_running)
            factory.RequestStop();
        factory.ClearEvents();
    }
    m_form.reset();
    m_job.reset();
}

// Runs Init before showing, so the wizard opens on the format page with the archive part boxes
// reset.
void TFlow_DataExport::Show() {
    Init();
    if (m_form)
        m_form->ShowForm();
}

// Unlike Show, leaves the page and the choices as they are.
void TFlow_DataExport::BringToFront() {
    if (m_form)
        m_form->ShowForm();
}

QString TFlow_DataExport::Text(int textId) const {
    return m_form ? m_form->GetText(textId) : QString();
}

// Connects the widgets once, at construction. The form is the context object of each connection,
// so they end when the form is destroyed, and the captured this is not used after that.
void TFlow_DataExport::Wire() {
    TGUI_DataExportDlg *f = m_form.get();
    QObject::connect(f->btnNext, &QPushButton::clicked, f, [this] { GoNext(); });
    QObject::connect(f->btnBack, &QPushButton::clicked, f, [this] { GoBack(); });
    QObject::connect(f->btnCancel, &QPushButton::clicked, f, [this] { CancelClick(); });
    QObject::connect(f->btnClose, &QPushButton::clicked, f, [this] {
        if (m_form)
            m_form->CloseForm();
    });
    QObject::connect(f->btnExport, &QPushButton::clicked, f, [this] { ExportClick(); });
    QObject::connect(f->actChooseFolder, &QAction::triggered, f, [this] { ChooseFolder(); });

    // Changing the choice makes two buttons emit toggled, the one switched off and the one
    // switched on. Only the second is acted on, so the format is set once per change.
    for (QRadioButton *button : {f->rbExportType1, f->rbExportType2, f->rbExportType3, f->rbExportType4}) {
        QObject::connect(button, &QRadioButton::toggled, f, [this](bool on) {
            if (on)
                FormatChanged();
        });
    }
    // Again two signals per change, of which the one with on set counts. The handler also waits
    // for m_handlersActive, which Init sets just before it fills the column list itself.
    QObject::connect(f->DataKindGroup, &QButtonGroup::idToggled, f, [this](int, bool on) {
        if (on && m_handlersActive)
            DataKindChanged();
    });
    // This signal also comes while DataKindChanged fills the list. The test of m_applying sits
    // inside FieldClickCheck rather than here.
    QObject::connect(f->clbFields, &QListWidget::itemChanged, f,
                     [this](QListWidgetItem *item) { FieldClickCheck(item); });

    for (int i = 0; i < kExportPartBoxCount; ++i) {
        // The index is captured by value because the loop variable is gone when the signal
        // arrives. With m_applying set the change came from ShowBoxStates, and the model already
        // has it.
        QObject::connect(f->PartBoxes[size_t(i)], &QCheckBox::toggled, f, [this, i](bool on) {
            if (!m_applying)
                PartBoxChanged(TExportPartBox(i), on);
        });
    }
    for (int i = 0; i < kExportTableBoxCount; ++i) {
        QObject::connect(f->TableBoxes[size_t(i)], &QCheckBox::toggled, f, [this, i](bool on) {
            if (!m_applying)
                TableBoxChanged(TExportTableBox(i), on);
        });
    }
    QObject::connect(f->btnSelectOptions, &QPushButton::clicked, f, [this] {
        m_tableBoxes.SelectOptions();
        ApplyTableBoxes();
    });
    QObject::connect(f->btnDeselectOptions, &QPushButton::clicked, f, [this] {
        m_tableBoxes.DeselectOptions();
        ApplyTableBoxes();
    });

    // Covers mouse and keyboard alike. FillChampionships makes the current index invalid, which is
    // also reported here and must not count as a choice.
    QObject::connect(f->cxChampTable->selectionModel(), &QItemSelectionModel::currentRowChanged, f,
                     [this](const QModelIndex &current, const QModelIndex &) {
                         if (current.isValid())
                             ChampionshipFocused(current.row());
                     });
    // Chooses the row and goes on in one step. The choice is tested first because
    // ChampionshipFocused can refuse, for instance when no championship stands behind the row.
    QObject::connect(f->cxChampTable, &QTableView::doubleClicked, f, [this](const QModelIndex &index) {
        if (index.isValid())
            ChampionshipFocused(index.row());
        if (m_championship && m_page == ExportPage::kChampionship)
            GoNext();
    });

    // Sections have no box model: the ticks live in the list items until CollectSections reads
    // them. A change therefore only needs the buttons computed again.
    QObject::connect(f->clbSections, &QListWidget::itemChanged, f, [this](QListWidgetItem *) {
        if (!m_applying)
            ApplyButtons();
    });
    QObject::connect(f->btnSelectItems, &QPushButton::clicked, f, [this] { TickAllSections(true); });
    QObject::connect(f->btnDeselectItems, &QPushButton::clicked, f, [this] { TickAllSections(false); });
}

// The factory has a single set of events, shared by whoever exports through this data manager.
// Init calls this on each start, so the wizard started last receives them, even if another one
// took them in between.
void TFlow_DataExport::WireChainEvents() {
    if (!m_context.DataManager)
        return;
    TExportFactory &factory = m_context.DataManager->ExportFactory();
    // Whatever another wizard left there goes first.
    factory.ClearEvents();
    factory.OnProgress = [this](int32_t position, int32_t maximum) { ExportProgress(position, maximum); };
    factory.OnCounter = [this](int32_t count) { ExportFileCount(count); };
    factory.OnStatus = [this](const QString &text) { ExportFileName(text); };
    factory.OnFinished = [this] { ExportFinished(); };
}

// Brings the wizard back to its first page, both when it is shown and after a run that succeeded
// or failed. The archive part boxes are reset and the championship choice is dropped; the format,
// the data kind, the table boxes and the job's target folder stay as the user left them.
void TFlow_DataExport::Init() {
    TGUI_DataExportDlg *f = m_form.get();
    if (!f)
        return;
    m_championship = nullptr;
    m_handlersActive = true;
    f->lExportState->setText(Text(TextId(5114)));
    f->lFileCount->setText(QStringLiteral("0"));
    f->lFileName->setText(QStringLiteral("-"));
    f->cxProgressBar->setValue(0);
    f->edtExportDirectory->setText(m_job->TargetFolder());
    m_partBoxes.ResetForInit();
    ApplyPartBoxes();
    WireChainEvents();
    f->SetCaptionKey(TextId(16403), kExportHelpIndex);
    // ApplyPartBoxes above has set the buttons, but for the page shown until now; ShowPage
    // computes them again for the format page.
    ShowPage(ExportPage::kFormat);
    // Called directly, since the checked button has not changed and so emits nothing. This fills
    // the column list for the first time.
    DataKindChanged();
    FormatChanged();
}

// The choices that decide the route through the pages, gathered anew on each Next or Back, so a
// box changed meanwhile counts at once. The part flags come from the job, where ApplyPartBoxes
// puts them; the section box comes from the table model directly.
TExportFlow TFlow_DataExport::Flow() const {
    TExportFlow flow;
    flow.Format = m_job->Format;
    flow.ChampionshipData = m_job->Part(TArchivePart::ChampionshipData).Enabled;
    flow.MasterData = m_job->Part(TArchivePart::MasterData).Enabled;
    flow.SectionBox = m_tableBoxes[TExportTableBox::Section].Checked;
    return flow;
}

bool TFlow_DataExport::AnyColumnTicked() const {
    const QListWidget *list = m_form->clbFields;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            return true;
    }
    return false;
}

bool TFlow_DataExport::AnySectionTicked() const {
    const QListWidget *list = m_form->clbSections;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked)
            return true;
    }
    return false;
}

// Collects the inputs for all pages, whichever one is shown, and leaves the decision to
// PageButtons. Nothing watches these inputs: code that changes one of them has to call this
// afterwards, or the buttons keep their old state.
void TFlow_DataExport::ApplyButtons() {
    TGUI_DataExportDlg *f = m_form.get();
    if (!f)
        return;
    TExportPageInputs inputs;
    inputs.TargetFolderExists = m_job->TargetFolderExists();
    inputs.JobReady = m_job->IsReady();
    inputs.AnyColumnTicked = AnyColumnTicked();
    inputs.AnyTableBox = m_tableBoxes.AnyChecked();
    inputs.AnySectionTicked = AnySectionTicked();
    inputs.ChampionshipSelected = m_championship != nullptr;
    inputs.Running = m_running;
    const TExportButtons buttons = TExportWizardState::PageButtons(m_page, inputs);
    f->btnBack->setEnabled(buttons.BackEnabled);
    f->btnNext->setEnabled(buttons.NextEnabled);
    // Without a data manager the wizard can choose but not run.
    f->btnExport->setEnabled(buttons.ExportEnabled && m_context.DataManager);
    f->btnCancel->setEnabled(buttons.CancelEnabled);
    f->btnClose->setVisible(buttons.CloseVisible);
}

// Switches the page and prepares it on entry. Since lists are filled here, coming back to a page
// starts it over: the championship must be chosen again, and the sections are all ticked again.
void TFlow_DataExport::ShowPage(int page) {
    TGUI_DataExportDlg *f = m_form.get();
    // Set first, because ApplyButtons and the championship handler go by m_page and not by the
    // stack's index.
    m_page = page;
    f->cxPageControl->setCurrentIndex(page);
    switch (page) {
    case ExportPage::kChampionship:
        FillChampionships();
        break;
    case ExportPage::kRun:
        f->cxProgressBar->setValue(0);
        break;
    case ExportPage::kSections:
        FillSections();
        break;
    default:
        break;
    }
    // Comes after the filling, since the buttons depend on what the lists now hold.
    ApplyButtons();
}

// Asks for the following page and, when leaving the tables or sections page, copies the choices
// made there into the job. GoBack does not copy, so the job receives them only on the way forward.
void TFlow_DataExport::GoNext() {
    if (m_running)
        return;
    const int target = TExportWizardState::NextPage(m_page, Flow());
    if (m_page == ExportPage::kTables)
        m_job->SelectedTables = m_tableBoxes.CollectTables();
    if (m_page == ExportPage::kSections)
        m_job->SelectedSectionKeys = CollectSections();
    // NextPage may answer with the current page; then nothing is shown anew, which would otherwise
    // refill the lists and lose the ticks.
    if (target != m_page)
        ShowPage(target);
}

void TFlow_DataExport::GoBack() {
    if (m_running)
        return;
    const int target = TExportWizardState::BackPage(m_page, Flow());
    if (target != m_page)
        ShowPage(target);
}

// Has two meanings. During a run it only asks for a stop and returns; ExportClick reports the
// outcome once the chain has come back. Otherwise it leads to the first page and leaves the window
// open and the job's choices in place.
void TFlow_DataExport::CancelClick() {
    if (m_running) {
        // The chain stops at its next row or file and leaves no file.
        m_cancelRequested = true;
        if (m_context.DataManager)
            m_context.DataManager->ExportFactory().RequestStop();
        return;
    }
    ShowPage(ExportPage::kFormat);
}

void TFlow_DataExport::ChooseFolder() {
    if (m_running)
        return;
    QWidget *owner = m_form->Environment().MainWindow ? m_form->Environment().MainWindow : m_form.get();
    const QString folder = BrowseForFolder(owner, m_form.get(), m_job->TargetFolder(), false);
    // An empty answer keeps the folder set before. After a choice the box is filled from the job
    // and not from the answer, so it shows the folder the job really uses.
    if (!folder.isEmpty()) {
        m_job->SetTargetFolder(folder);
        m_form->edtExportDirectory->setText(m_job->TargetFolder());
    }
    // Done without a choice too: whether the folder exists is asked again, and that may have
    // changed while the dialog was open.
    ApplyButtons();
}

// Translates the checked button into the job's format number. The numbers do not follow the button
// names: buttons 1, 2, 4 and 3 give 0, 1, 2 and 3.
void TFlow_DataExport::FormatChanged() {
    const TGUI_DataExportDlg *f = m_form.get();
    if (f->rbExportType1->isChecked())
        m_job->Format = 0;
    else if (f->rbExportType2->isChecked())
        m_job->Format = 1;
    else if (f->rbExportType4->isChecked())
        m_job->Format = 2;
    else if (f->rbExportType3->isChecked())
        m_job->Format = 3;
}

// Takes over the data kind and fills the column list from the factory's grid. List row i stands
// for grid column i, which FieldClickCheck relies on, so the list must be neither sorted nor
// filtered. Without a data manager, or when the columns cannot be prepared, the list stays empty
// and no column counts as ticked.
void TFlow_DataExport::DataKindChanged() {
    TGUI_DataExportDlg *f = m_form.get();
    const int button = f->DataKindGroup->checkedId();
    const int kind = TExportWizardState::ExportKindOfButton(button);
    // A button without an export kind leaves the job and the column list untouched.
    if (kind == 0)
        return;
    m_job->ExportKind = uint8_t(kind);
    m_applying = true;
    f->clbFields->clear();
    if (m_context.DataManager) {
        TExportFactory &factory = m_context.DataManager->ExportFactory();
        if (factory.PrepareColumns(kind)) {
            const TFieldNames &columns = factory.Grid().Columns();
            for (int i = 0; i < columns.Count(); ++i) {
                const TFieldItem *column = columns.Get(i);
                // With the list as parent the item belongs to it at once, so setting the flags and
                // the tick below already emits itemChanged. m_applying keeps these signals from
                // being taken for clicks.
                auto *item = new QListWidgetItem(column->Name, f->clbFields);
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setCheckState(column->Export ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    m_applying = false;
    ApplyButtons();
}

// Writes the tick into the Export flag of the factory's own column and not into the job. The row
// number is the column index; a row for which the grid has no column is passed over.
void TFlow_DataExport::FieldClickCheck(QListWidgetItem *item) {
    if (m_applying || !item)
        return;
    if (m_context.DataManager) {
        const int row = m_form->clbFields->row(item);
        TFieldItem *column = m_context.DataManager->ExportFactory().Grid().Columns().Get(row);
        if (column)
            column->Export = item->checkState() == Qt::Checked;
    }
    ApplyButtons();
}

// The model gets the click first and then all boxes are drawn from it, so whatever Change does to
// other boxes shows as well.
void TFlow_DataExport::PartBoxChanged(TExportPartBox box, bool checked) {
    m_partBoxes.Change(box, checked);
    ApplyPartBoxes();
}

// Shows the model and copies it into the job in one go. Flow and the run read the job, so a change
// to m_partBoxes without this call would not reach them. Most boxes enable an archive part; the
// template box and the configuration box set flags of their own.
void TFlow_DataExport::ApplyPartBoxes() {
    m_applying = true;
    ShowBoxStates<TExportPartBox>(m_partBoxes, m_form->PartBoxes);
    m_applying = false;
    TDataExport &job = *m_job;
    job.Part(TArchivePart::MasterData).Enabled = m_partBoxes[TExportPartBox::MasterData].Checked;
    job.Part(TArchivePart::ChampionshipData).Enabled = m_partBoxes[TExportPartBox::Championship].Checked;
    job.Part(TArchivePart::AddOnData).Enabled = m_partBoxes[TExportPartBox::AddOnData].Checked;
    job.Part(TArchivePart::EventData).Enabled = m_partBoxes[TExportPartBox::EventData].Checked;
    job.Event.IsTemplate = m_partBoxes[TExportPartBox::EventAsTemplate].Checked;
    job.Part(TArchivePart::EventReport).Enabled = m_partBoxes[TExportPartBox::EventReports].Checked;
    job.Configuration = m_partBoxes[TExportPartBox::Configuration].Checked;
    job.Part(TArchivePart::ReportTemplates).Enabled = m_partBoxes[TExportPartBox::ReportTemplates].Checked;
    job.Part(TArchivePart::LogEvent).Enabled = m_partBoxes[TExportPartBox::EventLog].Checked;
    ApplyButtons();
}

void TFlow_DataExport::TableBoxChanged(TExportTableBox box, bool checked) {
    m_tableBoxes.Change(box, checked);
    ApplyTableBoxes();
}

// Differs from ApplyPartBoxes in that the job is left alone: the tables are collected when GoNext
// leaves their page.
void TFlow_DataExport::ApplyTableBoxes() {
    m_applying = true;
    ShowBoxStates<TExportTableBox>(m_tableBoxes, m_form->TableBoxes);
    m_applying = false;
    ApplyButtons();
}

// Lists all championships of the master data with none chosen, so Next depends on a choice made on
// this visit.
void TFlow_DataExport::FillChampionships() {
    TGUI_DataExportDlg *f = m_form.get();
    m_championship = nullptr;
    const TCore_MasterData *masterData = m_context.Services.MasterData;
    std::vector<TQOR_Championship *> rows;
    if (masterData) {
        const TQOR_ChampionshipList &list = masterData->Championships();
        for (int i = 0; i < list.Count(); ++i)
            rows.push_back(list.Get(i));
    }
    f->ChampionshipModel->SetRows(std::move(rows));
    f->cxChampTable->selectionModel()->clearSelection();
    // clearSelection leaves the current index alone. If row 2 stayed current, a click on row 2
    // would bring no currentRowChanged, and the championship could not be chosen.
    f->cxChampTable->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

// Makes the row the chosen championship. Focus changes on another page or during a run are
// ignored, so they cannot alter the job.
void TFlow_DataExport::ChampionshipFocused(int row) {
    if (m_page != ExportPage::kChampionship || m_running)
        return;
    TQOR_Championship *championship = m_form->ChampionshipModel->RowAt(row);
    if (!championship)
        return;
    try {
        championship->EnsureLoaded(false);
    } catch (const std::exception &) {
        // The archive export loads what it needs itself and reports a
        // failure; the choice stands.
    }
    // The pointer serves the buttons and the double click, and FillChampionships drops it again;
    // the job gets the keys.
    m_championship = championship;
    m_job->ChampionshipSectionKey = championship->GetSectionId();
    m_job->ChampionshipKey = championship->GetKey();
    ApplyButtons();
}

// Fills the list and m_sectionKeys side by side: entry i of one belongs to row i of the other.
// Both are cleared together and grow together, and must stay in step because the items themselves
// carry no key.
void TFlow_DataExport::FillSections() {
    TGUI_DataExportDlg *f = m_form.get();
    m_applying = true;
    f->clbSections->clear();
    m_sectionKeys.clear();
    const TCore_MasterData *masterData = m_context.Services.MasterData;
    const TCore_Parameter *parameter = m_context.Services.Parameter;
    if (masterData) {
        // Every master section is offered, however many there are.
        const TQOR_SectionList &sections = masterData->Sections();
        for (int i = 0; i < sections.Count(); ++i) {
            const TQOR_Section *section = sections.Get(i);
            const QString name = parameter ? section->GetDisplayName(*parameter) : section->GetName();
            auto *item = new QListWidgetItem(name, f->clbSections);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(Qt::Checked);
            m_sectionKeys.push_back(section->GetKey());
        }
    }
    m_applying = false;
}

void TFlow_DataExport::TickAllSections(bool ticked) {
    QListWidget *list = m_form->clbSections;
    // Each changed tick would otherwise compute the buttons again; held back, this happens once,
    // after the loop.
    m_applying = true;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    m_applying = false;
    ApplyButtons();
}

// Turns the rows into plain entries with key, tick and, where the section has a rule, the rule's
// type and combined sections; which keys go into the export is then decided by TExportWizardState.
// The loop stops at the shorter of list and key vector. A section is looked up again by key, and
// one not found is still passed on, without a rule.
QList<uint32_t> TFlow_DataExport::CollectSections() const {
    std::vector<TExportSectionEntry> entries;
    const QListWidget *list = m_form->clbSections;
    const TCore_MasterData *masterData = m_context.Services.MasterData;
    for (int i = 0; i < list->count() && i < int(m_sectionKeys.size()); ++i) {
        TExportSectionEntry entry;
        entry.Key = m_sectionKeys[size_t(i)];
        entry.Ticked = list->item(i)->checkState() == Qt::Checked;
        const TQOR_Section *section = masterData ? masterData->Sections().FindByKey(entry.Key) : nullptr;
        const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
        if (rule) {
            entry.HasRule = true;
            entry.RuleType = rule->GetType();
            // The rule counts its combined sections from 1, the array from 0: number 1 goes to
            // slot 0 and number 6 to slot 5.
            for (int n = 1; n <= 6; ++n)
                entry.CombinedKeys[size_t(n - 1)] = rule->GetCombinedSectionKey(n);
        }
        entries.push_back(entry);
    }
    return TExportWizardState::CollectSections(entries);
}

// ---- The run ------------------------------------------------------------------

void TFlow_DataExport::PumpMessages(bool force) {
    // Lets window events run, but not for every exported row. With the last time at 100 ms, a call
    // at 120 does nothing and one at 130 goes through; force skips the test. Handlers run inside
    // this call, CancelClick among them, so m_cancelRequested may have changed when it returns.
    const qint64 now = PumpClock().elapsed();
    if (!force && now - m_lastPump < kPumpIntervalMs)
        return;
    m_lastPump = now;
    QCoreApplication::processEvents();
}

// Runs the job from start to end before returning. Success and failure end in a message box and
// Init; a cancelled run stays on the run page.
void TFlow_DataExport::ExportClick() {
    if (m_running || !m_context.DataManager || m_page != ExportPage::kRun)
        return;
    TGUI_DataExportDlg *f = m_form.get();
    // Set before ApplyButtons so that the buttons are computed for a running job, and before any
    // event is let through, so that a second click on Export is turned away at the top.
    m_running = true;
    m_cancelRequested = false;
    ApplyButtons();
    f->lExportState->setText(Text(TextId(5115)));
    f->lFileCount->setText(QStringLiteral("0"));
    f->lFileName->setText(QStringLiteral("-"));
    IImportHost *host = m_context.Services.Host;
    bool done = false;
    {
        TBusyCursor busy;
        // The application keeps the parts of the main window usable that
        // carry this mark while a job runs: Cancel must stay reachable. Only
        // the running window has it, so no other exchange dialog starts a
        // second run meanwhile.
        f->setProperty("runsExchangeJob", true);
        if (host)
            host->SetBusy(true);
        // Forced, so that the new texts and buttons are painted before the chain takes over the
        // thread.
        PumpMessages(true);
        // A Cancel pressed while the window's events ran above is a stop
        // the run must see from its start.
        if (m_cancelRequested) {
            done = false;
        } else {
            done = m_context.DataManager->RunExport(m_job.get());
        }
        if (host)
            host->SetBusy(false);
        if (m_form)
            f->setProperty("runsExchangeJob", false);
    }
    // Cleared before the outcome is handled: Init and ApplyButtons below must compute the buttons
    // for a wizard at rest, and the window may close again.
    m_running = false;
    // The wizard may have been closed meanwhile only by its owner freeing
    // it, which a run refuses; the form is still there.
    if (!m_form)
        return;
    // Success is tested before the cancel flag. A Cancel that came too late to stop the chain thus
    // still ends in the success message, since the export is complete.
    if (done) {
        f->lExportState->setText(Text(TextId(5116)));
        ShowMessageBoxOnForm(*f, Text(TextId(5117)), mkInformation, mbOk);
        Init();
        return;
    }
    if (m_cancelRequested) {
        // No file was written; the run page says so and the user may go
        // back or export again.
        f->lExportState->setText(Text(TextId(5113)));
        f->cxProgressBar->setValue(0);
        ApplyButtons();
        return;
    }
    // The data manager's own message is shown when it has one; otherwise a general text takes its
    // place.
    const QString cause = m_context.DataManager->LastError();
    f->lExportState->setText(Text(TextId(5116)));
    ShowMessageBoxOnForm(*f, cause.isEmpty() ? Text(TextId(5108)) : cause, mkError, mbOk);
    Init();
}

// Called by the chain as it advances; besides the bar it gives the window its chance to react, at
// most once per pump interval.
void TFlow_DataExport::ExportProgress(int32_t position, int32_t maximum) {
    if (!m_form)
        return;
    QProgressBar *bar = m_form->cxProgressBar;
    // A Qt progress bar whose range is 0 to 0 turns into a busy indicator, so a maximum of 0
    // becomes 1. The maximum is set before the value because setValue ignores a value outside the
    // range.
    bar->setMaximum(maximum > 0 ? maximum : 1);
    // Position 7 of 5 shows as 5, and a negative position as 0; unclamped, such a value would be
    // ignored and the bar would stay where it was.
    bar->setValue(qBound(0, int(position), bar->maximum()));
    // A Cancel pressed before the chain cleared its stop flag counts too.
    if (m_cancelRequested && m_context.DataManager)
        m_context.DataManager->ExportFactory().RequestStop();
    PumpMessages(false);
}

// Does not let events run itself; the new count is painted with the next pump.
void TFlow_DataExport::ExportFileCount(int32_t count) {
    if (m_form)
        m_form->lFileCount->setText(QString::number(count));
}

void TFlow_DataExport::ExportFileName(const QString &text) {
    if (m_form)
        m_form->lFileName->setText(text);
    PumpMessages(false);
}

// The pump is forced because the last one may be less than the interval ago, and the final state
// would then not be painted. ExportClick sets the state text again according to the outcome.
void TFlow_DataExport::ExportFinished() {
    if (!m_form)
        return;
    m_form->lExportState->setText(Text(TextId(5116)));
    PumpMessages(true);
}
