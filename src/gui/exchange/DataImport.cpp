/*
 * Builds the window of an import wizard and drives it from file choice to finished run. The form
 * holds a stack of pages and a button bar; the controller connects their signals to handlers that
 * write the user's choices into one job object and tell a state object which step was taken.
 * ApplyState then copies the button states worked out there back to the form. Moving to a page may
 * first read the source, and the run hands the job to the data manager, whose factory reports
 * progress through callbacks installed on first show and removed in the destructor. The matching
 * and mapping pages borrow a grid and a list they do not own, so they must be told to let go
 * before either is refilled or freed.
 */
#include "gui/exchange/DataImport.h"

#include "core/MessageBox.h"
#include "exchange/DataImport.h"
#include "exchange/DataManager.h"
#include "exchange/FieldMatching.h"
#include "exchange/GridData.h"
#include "exchange/ImportFactory.h"
#include "exchange/ImportItem.h"
#include "exchange/ImportMapping.h"
#include "gui/FormControls.h"
#include "gui/exchange/FieldMatchPage.h"
#include "gui/exchange/FileViewerDlg.h"
#include "gui/exchange/SectionMappingPage.h"
#include "model/MasterData.h"
#include "model/Parameter.h"
#include "model/Section.h"
#include "platform/EventBus.h"
#include "platform/LogFile.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
// Texts of the dialog.
constexpr int kTextBack = TextId(0x71);
constexpr int kTextNext = TextId(0x70);
constexpr int kTextImport = TextId(0x57C);
constexpr int kTextCancelButton = TextId(0x66);
constexpr int kTextCloseButton = TextId(0x6B);
constexpr int kTextCaption = TextId(0x4012);
constexpr int kTextFinished = TextId(0x4014);
constexpr int kTextFinishedRejected = TextId(0x40A2);
constexpr int kTextFailed = TextId(0x4015);
constexpr int kTextSourceUnreadable = TextId(0x57D);
constexpr int kTextCancelledNothing = TextId(0x57E);
constexpr int kTextStopping = TextId(0x583);
constexpr int kTextArchiveUnreadable = TextId(0x3188);
constexpr int kTextNothingToImport = TextId(0x3187);
constexpr int kImportHelpIndex = 30;
// The source of the dialog's lines in the message log.
constexpr int kEventLogSource = 8;
// The dialog's bus messages: an import ran; a participant list came in.
constexpr uint8_t kBusImported = 0;
constexpr uint8_t kBusParticipantList = 4;
// Compared with the job's data kind after a successful run; a match sends the participant list
// message in addition to the general one.
constexpr int kParticipantListKind = 24;

QGroupBox *Group(QWidget *parent, const char *name, int textId)
{
    return Named(new QGroupBox(parent), name, textId);
}

// One radio button of a group: where it goes, its name and its text.
struct TRadioItem {
    // A reference to the dialog's own pointer member, so RadioGroup can store the new button
    // straight into it. The item has to be built from a real member, not from a temporary.
    QRadioButton *&button;
    const char *name;
    int textId;
};

// A titled group of radio buttons one below the other.
QGroupBox *RadioGroup(QWidget *parent, const char *name, int textId, std::initializer_list<TRadioItem> items)
{
    QGroupBox *group = Group(parent, name, textId);
    auto *layout = new QVBoxLayout(group);
    for (const TRadioItem &item : items) {
        // Writes through the reference, which sets the dialog's member. Sharing one parent also
        // makes the buttons exclude one another, as Qt does for sibling radio buttons.
        item.button = Named(new QRadioButton(group), item.name, item.textId);
        layout->addWidget(item.button);
    }
    return group;
}

} // namespace

// ---- The form -----------------------------------------------------------------------

TGUI_DataImportDlg::TGUI_DataImportDlg(const TDialogEnvironment &env, const TCore_Parameter &settings)
    : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("frmDataImport"));
    SetBorder(bsSingle);

    auto *main = new QVBoxLayout(this);
    // The order in which pages are added below is their index. ShowCurrentPage passes the state's
    // page number straight to setCurrentIndex, so this order and the ImportWizardPage numbers must
    // agree.
    cxPageControl = Named(new QStackedWidget(this), "cxPageControl");
    main->addWidget(cxPageControl, 1);

    // Page 0: file, kind, mode.
    {
        auto *page = new QWidget(cxPageControl);
        page->setObjectName(QStringLiteral("tsFile"));
        auto *layout = new QVBoxLayout(page);
        QGroupBox *header = Group(page, "pnlHeader1", TextId(0x5BE));
        auto *headerLayout = new QVBoxLayout(header);
        QGroupBox *fileBox = Group(header, "Label1", TextId(0x588));
        auto *fileLayout = new QHBoxLayout(fileBox);
        // The path may be chosen with the button, typed or pasted.
        edtImportFile = Named(new TButtonEdit(fileBox), "edtImportFile");
        actChooseFile = edtImportFile->AddButton(style()->standardIcon(QStyle::SP_DialogOpenButton));
        actChooseFile->setObjectName(QStringLiteral("actChooseFile"));
        fileLayout->addWidget(edtImportFile);
        headerLayout->addWidget(fileBox);

        auto *row = new QHBoxLayout;
        QGroupBox *kinds = RadioGroup(header, "pnlHeader7", TextId(0x5C4),
                                      {{rbImportFile1, "rbImportFile1", TextId(0x585)},
                                       {rbImportFile2, "rbImportFile2", TextId(0x586)},
                                       {rbImportFile3, "rbImportFile3", TextId(0x5A9)},
                                       {rbImportFile4, "rbImportFile4", TextId(0x5D4)}});
        QGroupBox *modes = RadioGroup(header, "pnlHeader8", TextId(0x5C5),
                                      {{rbImportMode1, "rbImportMode1", TextId(0x57F)},
                                       {rbImportMode2, "rbImportMode2", TextId(0x580)},
                                       {rbImportMode3, "rbImportMode3", TextId(0x581)},
                                       {rbImportMode4, "rbImportMode4", TextId(0x582)}});
        // Ticked before WireEvents has connected the button, so ModeChanged does not hear of it.
        // The job's own starting mode has to be 2, the number ModeButton gives this button, for
        // the two to agree.
        rbImportMode3->setChecked(true);
        row->addWidget(kinds);
        row->addWidget(modes);
        headerLayout->addLayout(row);
        layout->addWidget(header);
        cxPageControl->addWidget(page);
    }

    // Page 1: data kinds.
    {
        auto *page = new QWidget(cxPageControl);
        page->setObjectName(QStringLiteral("tsDataKind"));
        auto *layout = new QVBoxLayout(page);
        QGroupBox *header = Group(page, "pnlHeader2", TextId(0x5BF));
        auto *headerLayout = new QHBoxLayout(header);
        QGroupBox *master = Group(header, "pnlHeader9", TextId(0x5C8));
        auto *masterLayout = new QGridLayout(master);
        QGroupBox *event = Group(header, "pnlHeader10", TextId(0x5C9));
        auto *eventLayout = new QVBoxLayout(event);
        static const int kTexts[12] = {0x5B3, 0x5B4, 0x58C, 0x5B5, 0x58D, 0x5B6,
                                       0x5B7, 0x5B8, 0x5B9, 0x5BA, 0x5C6, 0x303F};
        // The twelve buttons sit in two different group boxes, and Qt's automatic exclusion works
        // only among siblings. The button group makes them one choice across both boxes.
        schemeGroup = new QButtonGroup(this);
        for (int i = 0; i < 12; ++i) {
            const QByteArray name = "rbImportScheme" + QByteArray::number(i + 1);
            QWidget *parent = i < 11 ? static_cast<QWidget *>(master) : event;
            rbImportScheme[i] = Named(new QRadioButton(parent), name.constData(), kTexts[i]);
            // The id is one-based, so checkedId returns the same number that DataKindOfButton and
            // m_dataKindButton work with.
            schemeGroup->addButton(rbImportScheme[i], i + 1);
            // The first eleven buttons fill the grid column by column, six to a column: index 4
            // lands in row 4, column 0, and index 7 in row 1, column 1. Index 11 goes into the
            // second box instead.
            if (i < 11)
                masterLayout->addWidget(rbImportScheme[i], i % 6, i / 6);
            else
                eventLayout->addWidget(rbImportScheme[i]);
        }
        // Button in the table of kinds is one-based as well, hence the minus one. An entry outside
        // 1 to 12 would index past the array.
        for (const TImportDataKind &kind : ImportDataKinds())
            rbImportScheme[kind.Button - 1]->setEnabled(kind.Enabled);
        // Has to match the button number 1 that Init stores by hand, because no handler is
        // connected yet.
        rbImportScheme[0]->setChecked(true);
        eventLayout->addStretch(1);
        headerLayout->addWidget(master, 2);
        headerLayout->addWidget(event, 1);
        layout->addWidget(header);
        cxPageControl->addWidget(page);
    }

    // Page 2: the stored sections (filled, never shown).
    {
        // The page holds a place in the stack: taking it out would shift the index of the pages
        // added after it, which the state object addresses by number.
        QGroupBox *page = Group(cxPageControl, "pnlHeader3", TextId(0x5C0));
        auto *layout = new QVBoxLayout(page);
        cxSectionTable = Named(new QTableView(page), "cxSectionTable");
        cxSectionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        SetColumnTextIds(cxSectionTable, {TextId(0x300C), TextId(0x300B), TextId(0x3011)});
        layout->addWidget(cxSectionTable);
        cxPageControl->addWidget(page);
    }

    // Page 3: field matching.
    {
        QGroupBox *page = Group(cxPageControl, "pnlHeader4", TextId(0x5C1));
        auto *layout = new QVBoxLayout(page);
        lblSourceError = NamedLabel(page, "lblSourceError");
        lblSourceError->setWordWrap(true);
        lblSourceError->setStyleSheet(QStringLiteral("color: #B00000;"));
        // ReadTableSource shows this label when a table file cannot be read. A good read hides it
        // again, and so do both ways back to the first page.
        lblSourceError->hide();
        fieldMatchPage = new TFieldMatchPage(*this, env.TableLineColors, page);
        fieldMatchPage->setObjectName(QStringLiteral("fieldMatchPage"));
        layout->addWidget(lblSourceError);
        layout->addWidget(fieldMatchPage, 1);
        cxPageControl->addWidget(page);
    }

    // Page 4: archive parts.
    {
        QGroupBox *page = Group(cxPageControl, "pnlHeader5", TextId(0x5C2));
        auto *layout = new QVBoxLayout(page);
        cbMasterData = Named(new QCheckBox(page), "cbMasterData", TextId(0x5AD));
        cbChampionship = Named(new QCheckBox(page), "cbChampionship", TextId(0x5AE));
        cbAddOnData = Named(new QCheckBox(page), "cbAddOnData", TextId(0x5B1));
        cbEventData = Named(new QCheckBox(page), "cbEventData", TextId(0x5AF));
        cbEventReports = Named(new QCheckBox(page), "cbEventReports", TextId(0x5B0));
        cbConfiguration = Named(new QCheckBox(page), "cbConfiguration", TextId(0x5B2));
        cbReportTemplates = Named(new QCheckBox(page), "cbReportTemplates", TextId(0x5CA));
        cbSectionMapping = Named(new QCheckBox(page), "cbSectionMapping", TextId(0x5CF));
        lblArchiveError = NamedLabel(page, "lblArchiveError");
        lblArchiveError->setWordWrap(true);
        lblArchiveError->setStyleSheet(QStringLiteral("color: #B00000;"));
        lblArchiveError->hide();
        layout->addWidget(lblArchiveError);
        for (QCheckBox *box : {cbMasterData, cbChampionship, cbAddOnData, cbEventData, cbEventReports,
                               cbConfiguration, cbReportTemplates, cbSectionMapping}) {
            // The boxes stay off until ReadArchiveIndex has seen which parts the archive holds;
            // ApplyPartBoxes then enables the matching ones.
            box->setEnabled(false);
            layout->addWidget(box);
        }
        layout->addStretch(1);
        cxPageControl->addWidget(page);
    }

    // Page 5: the run.
    {
        QGroupBox *page = Group(cxPageControl, "pnlHeader6", TextId(0x5C3));
        auto *layout = new QGridLayout(page);
        // Adds a caption and its value label in one grid row and returns the value label, so the
        // factory's callbacks can write to it later.
        const auto counter = [&](int row, const char *captionName, int textId, const char *name) {
            layout->addWidget(NamedLabel(page, captionName, textId), row, 0);
            QLabel *value = NamedLabel(page, name);
            value->setText(QStringLiteral("0"));
            layout->addWidget(value, row, 1);
            return value;
        };
        lInsertedRecords = counter(0, "lblInsertedRecords", TextId(0x5A3), "lInsertedRecords");
        lUpdatedRecords = counter(1, "lblUpdatedRecords", TextId(0x5A4), "lUpdatedRecords");
        lRemovedRecords = counter(2, "lblRemovedRecords", TextId(0x5AB), "lRemovedRecords");
        lUnusedRecords = counter(3, "lblUnusedRecords", TextId(0x5AA), "lUnusedRecords");
        lImportErrors = counter(4, "lblImportErrors", TextId(0x5A7), "lImportErrors");
        lImportErrors->setCursor(Qt::PointingHandCursor);
        lImportErrors->setStyleSheet(QStringLiteral("color: #0000C0; text-decoration: underline;"));
        // A QLabel has no clicked signal. The dialog watches the label's events itself and turns a
        // mouse release into ImportErrorsClicked, which opens the import log.
        lImportErrors->installEventFilter(this);
        lImportStep = counter(5, "lblImportStep", TextId(0x5C7), "lImportStep");
        lImportStep->setText(QStringLiteral("-"));
        lImportStep->setWordWrap(true);
        QGroupBox *progress = Group(page, "Label2", TextId(0x5A2));
        auto *progressLayout = new QVBoxLayout(progress);
        cxProgressBar = Named(new QProgressBar(progress), "cxProgressBar");
        cxLoadingProgress = Named(new QProgressBar(progress), "cxLoadingProgress");
        cxProgressBar->setValue(0);
        cxLoadingProgress->setValue(0);
        // Made visible by the factory's OnLoading callback; its value comes from the separate
        // loading progress listener set in Init.
        cxLoadingProgress->hide();
        progressLayout->addWidget(cxProgressBar);
        progressLayout->addWidget(cxLoadingProgress);
        layout->addWidget(progress, 6, 0, 1, 2);
        // The progress box ends in row 6. The empty row 7 takes up spare height, so the counters
        // stay together at the top.
        layout->setRowStretch(7, 1);
        cxPageControl->addWidget(page);
    }

    // Page 6: section mapping.
    {
        QGroupBox *page = Group(cxPageControl, "pnlHeader11", TextId(0x5CC));
        auto *layout = new QVBoxLayout(page);
        sectionMappingPage = new TSectionMappingPage(*this, env.TableLineColors, settings, page);
        sectionMappingPage->setObjectName(QStringLiteral("sectionMappingPage"));
        layout->addWidget(sectionMappingPage);
        cxPageControl->addWidget(page);
    }

    // The button bar.
    auto *bar = new QHBoxLayout;
    btnBack = Named(new QPushButton(this), "btnBack", kTextBack);
    btnNext = Named(new QPushButton(this), "btnNext", kTextNext);
    btnImport = Named(new QPushButton(this), "btnImport", kTextImport);
    btnCancel = Named(new QPushButton(this), "btnCancel", kTextCancelButton);
    btnClose = Named(new QPushButton(this), "btnClose", kTextCloseButton);
    bar->addStretch(1);
    for (QPushButton *button : {btnBack, btnNext, btnImport, btnCancel, btnClose}) {
        // An auto-default button in a Qt dialog can be triggered by Enter pressed in another
        // field. With this off, Enter after typing a path does not press a wizard button.
        button->setAutoDefault(false);
        bar->addWidget(button);
    }
    btnBack->setEnabled(false);
    btnNext->setEnabled(false);
    btnImport->setEnabled(false);
    main->addLayout(bar);

    // At least as large as the pages need: the pairing page shows every
    // column of both its grids.
    const QSize designed = QSize(575, 324).expandedTo(minimumSizeHint());
    // Done after the pages and the bar exist, because minimumSizeHint is computed from their
    // layouts.
    resize(designed);
    SetPlacement(DialogIds::DataImport, designed.width(), designed.height());
    FormCreate();
}

// Takes the one-based button number and returns nullptr outside 1 to 4. Callers here use the
// result without a test, so they must stay inside that range.
QRadioButton *TGUI_DataImportDlg::FileKindButton(int button) const
{
    switch (button) {
    case 1: return rbImportFile1;
    case 2: return rbImportFile2;
    case 3: return rbImportFile3;
    case 4: return rbImportFile4;
    default: return nullptr;
    }
}

// Modes count from zero while the button names count from one: mode 2, the default, is
// rbImportMode3.
QRadioButton *TGUI_DataImportDlg::ModeButton(int mode) const
{
    switch (mode) {
    case 0: return rbImportMode1;
    case 1: return rbImportMode2;
    case 2: return rbImportMode3;
    case 3: return rbImportMode4;
    default: return nullptr;
    }
}

// A new TBox value needs a case here. WireEvents and ApplyPartBoxes loop from 0 up to BoxCount and
// use the returned box without a test for nullptr.
QCheckBox *TGUI_DataImportDlg::PartBox(TImportPartBoxes::TBox box) const
{
    switch (box) {
    case TImportPartBoxes::MasterData: return cbMasterData;
    case TImportPartBoxes::Championship: return cbChampionship;
    case TImportPartBoxes::AddOnData: return cbAddOnData;
    case TImportPartBoxes::EventData: return cbEventData;
    case TImportPartBoxes::EventReports: return cbEventReports;
    case TImportPartBoxes::Configuration: return cbConfiguration;
    case TImportPartBoxes::ReportTemplates: return cbReportTemplates;
    case TImportPartBoxes::SectionMapping: return cbSectionMapping;
    default: return nullptr;
    }
}

// Returning true ends the handling of the release on the error count; other events go on to the
// base class.
bool TGUI_DataImportDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lImportErrors && event->type() == QEvent::MouseButtonRelease) {
        emit ImportErrorsClicked();
        return true;
    }
    return TGUI_BaseFormDlg::eventFilter(watched, event);
}

// ---- The controller ---------------------------------------------------------------------

TFlow_DataImport::TFlow_DataImport(const TDialogEnvironment &env, const TExchangeContext &context)
    : m_env(env), m_context(context)
{
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::DataImport);
    // One job serves the controller for its whole life. Choices made on the pages collect in it,
    // and a failed run leaves them there for another try.
    m_job = std::make_unique<TDataImport>(m_context.Services);
    const TCore_Parameter *settings = m_context.Services.Parameter;
    // The mapping page is given these settings by reference. Without a shared object the
    // controller makes and owns one, which outlives the form because the destructor resets the
    // form first.
    if (!settings) {
        m_ownSettings = std::make_unique<TCore_Parameter>(m_context.Services.ProgramFolder);
        settings = m_ownSettings.get();
    }
    m_form.reset(new TGUI_DataImportDlg(env, *settings));
    AttachForm(*m_form.get());
    // The query answers false while a run is active, because Run is then still on the stack and
    // goes on using the form after the import returns.
    m_form->SetCloseQuery([this] { return !m_state.Running(); });
    m_chooseFile = [](QWidget *parent, const QString &folder, const QString &filter) {
        QFileDialog dialog(parent, QString(), folder, filter);
        dialog.setObjectName(QStringLiteral("dlgImportFile"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // A name typed by hand is taken as it is; Next stays off when there
        // is no such file.
        dialog.setFileMode(QFileDialog::AnyFile);
        // Cancelling gives an empty string, which ChooseFile takes to mean that the current file
        // stays as it is. An empty selection ends the same way through value(0).
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        return dialog.selectedFiles().value(0);
    };
}

// The order matters: first the callbacks from outside are cut off, then the pages give up what
// they borrow, and then the form goes. Resetting the form here, and not leaving it to member
// destruction, keeps the list and the settings alive until it is gone.
TFlow_DataImport::~TFlow_DataImport()
{
    WireFactory(false);
    // The flag is set only after this controller has registered its listener. One that was not
    // initialised therefore does not clear a listener somebody else has set.
    if (m_listening && m_context.ListenLoadingProgress)
        m_context.ListenLoadingProgress({});
    // The pages borrow the list and the chain's grid: they let go first.
    if (m_form) {
        m_form->sectionMappingPage->SetList(nullptr, nullptr);
        m_form->fieldMatchPage->SetGrid(nullptr);
    }
    m_form.reset();
}

// The set-up waits for the first call. Later calls find m_initialized set and just show the form
// with its state as it was.
void TFlow_DataImport::Show()
{
    if (!m_initialized)
        Init();
    if (m_form)
        m_form->ShowForm();
}

void TFlow_DataImport::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

// Gives null until ShowImportLog has created the viewer.
TGUI_FileViewerDlg *TFlow_DataImport::LogViewer() const { return m_logViewer.data(); }

// Filters in Qt's file dialog form, where two semicolons part the entries: button 2 offers CSV and
// TXT files. A number outside 1 to 4 gives an empty filter.
QString TFlow_DataImport::FileFilter(int fileButton)
{
    switch (fileButton) {
    case 1: return QStringLiteral("XML File (*.xml)");
    case 2: return QStringLiteral("CSV File (*.csv);;TXT File (*.txt)");
    case 3: return QStringLiteral("QOR Export (*.arv)");
    case 4: return QStringLiteral("XLS File (*.xls)");
    default: return QString();
    }
}

// The signals are connected before SetFileKindButtons runs, since that may tick another mode
// button and relies on ModeChanged to carry the change into the job.
void TFlow_DataImport::Init()
{
    m_initialized = true;
    m_sectionMapping.reset();
    m_handlersActive = true;
    ResetCounters();
    WireEvents();
    WireFactory(true);
    if (m_context.ListenLoadingProgress) {
        // The listener is held by someone else and may be called after the bar is gone; the
        // guarded pointer is then null and the call does nothing.
        QPointer<QProgressBar> bar = m_form->cxLoadingProgress;
        m_context.ListenLoadingProgress([bar](int loaded, int total) {
            if (!bar)
                return;
            // A QProgressBar whose range is 0 to 0 shows an endless busy animation, so the maximum
            // is at least 1. The value is held inside the range: 7 of 5 shows as 5, and 3 of 0 as
            // 1 of 1.
            bar->setMaximum(qMax(total, 1));
            bar->setValue(qBound(0, loaded, qMax(total, 1)));
        });
        m_listening = true;
    }
    m_form->SetCaptionKey(kTextCaption, kImportHelpIndex);
    // The section choice shows the pictures of the program's image list.
    m_form->sectionMappingPage->SetImages(m_context.Images);
    FillSectionTable();
    // The first button was ticked before its handler was connected, so its data kind has to be put
    // into the job by hand.
    m_dataKindButton = 1;
    m_job->DataKind = DataKindOfButton(m_dataKindButton);
    SetFileKindButtons();
    ApplyState();
}

// Picks the file kind to start with. With an event loaded the archive button is disabled and
// button 2 is ticked; otherwise button 3, the archive, is ticked. ResetWizard calls this too, so
// the question is asked afresh after an import.
void TFlow_DataImport::SetFileKindButtons()
{
    const bool eventLoaded = m_context.EventLoaded && m_context.EventLoaded();
    const int button = eventLoaded ? 2 : 3;
    {
        // Keeps the toggled signals of both buttons quiet while they change, so that
        // FileKindChanged runs once, through the call below, and also when the wanted button was
        // ticked already and would emit nothing.
        const QSignalBlocker block(m_form->rbImportFile2);
        const QSignalBlocker block3(m_form->rbImportFile3);
        m_form->rbImportFile3->setEnabled(!eventLoaded);
        m_form->FileKindButton(button)->setChecked(true);
    }
    FileKindChanged(button);
    // Has to follow FileKindChanged, which has just stored the import kind that is passed on here.
    m_state.Start(m_job->ImportKind);
}

// The form is the context object of the connections, so Qt drops them when the form is destroyed
// and the lambdas cannot run on after it. Calling this twice would run each handler twice, which
// is why it belongs to the one-time set-up.
void TFlow_DataImport::WireEvents()
{
    TGUI_DataImportDlg *form = m_form.get();
    QObject::connect(form->btnNext, &QPushButton::clicked, form, [this] { NextClick(); });
    QObject::connect(form->btnBack, &QPushButton::clicked, form, [this] { BackClick(); });
    QObject::connect(form->btnImport, &QPushButton::clicked, form, [this] { ImportClick(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { CancelClick(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] {
        if (m_form)
            m_form->CloseForm();
    });
    QObject::connect(form->actChooseFile, &QAction::triggered, form, [this] { ChooseFile(); });
    // textEdited reports what the user types or pastes, not setText or clear called by the
    // program. ChooseFile therefore calls TakeFile itself, and clearing the field does not come
    // back here.
    QObject::connect(form->edtImportFile, &QLineEdit::textEdited, form, [this](const QString &text) { FileTyped(text); });
    QObject::connect(form, &TGUI_DataImportDlg::ImportErrorsClicked, form, [this] { ShowImportLog(); });
    // A change of choice emits toggled twice, once for the button going off and once for the one
    // going on. Acting on the second alone handles the change once.
    for (int button = 1; button <= 4; ++button)
        QObject::connect(form->FileKindButton(button), &QRadioButton::toggled, form, [this, button](bool on) {
            if (on && !m_updating)
                FileKindChanged(button);
        });
    for (int mode = 0; mode < 4; ++mode)
        QObject::connect(form->ModeButton(mode), &QRadioButton::toggled, form, [this, mode](bool on) {
            if (on)
                ModeChanged(mode);
        });
    for (int i = 0; i < 12; ++i)
        QObject::connect(form->rbImportScheme[i], &QRadioButton::toggled, form, [this, i](bool on) {
            if (on && m_handlersActive)
                DataKindChanged(i + 1);
        });
    // m_updating drops the signals ApplyPartBoxes causes itself when it sets the boxes, so only a
    // tick by the user reaches PartBoxChanged.
    for (int box = 0; box < TImportPartBoxes::BoxCount; ++box) {
        const auto which = static_cast<TImportPartBoxes::TBox>(box);
        QObject::connect(form->PartBox(which), &QCheckBox::toggled, form, [this, which](bool on) {
            if (!m_updating)
                PartBoxChanged(which, on);
        });
    }
    QObject::connect(form->fieldMatchPage, &TFieldMatchPage::MatchesChanged, form, [this] { ApplyState(); });
}

// Installs the display callbacks on the data manager's factory, or removes them. The factory is
// not owned here and can outlive this controller, so the destructor has to call this with false.
void TFlow_DataImport::WireFactory(bool on)
{
    if (!m_context.DataManager)
        return;
    TImportFactory &factory = m_context.DataManager->Factory();
    if (!on) {
        factory.OnProgress = nullptr;
        factory.OnStatus = nullptr;
        factory.OnLoading = nullptr;
        factory.OnStep = nullptr;
        factory.OnCounters = nullptr;
        factory.OnFinished = nullptr;
        return;
    }
    // The callbacks hold a guarded pointer to the form, not the controller, and do nothing once
    // the form is gone.
    QPointer<TGUI_DataImportDlg> form = m_form.get();
    factory.OnProgress = [form](int position, int total) {
        if (!form)
            return;
        form->cxProgressBar->setMaximum(qMax(total, 1));
        form->cxProgressBar->setValue(qBound(0, position, qMax(total, 1)));
    };
    factory.OnStatus = [form](const QString &text) {
        if (form)
            form->lImportStep->setText(text);
    };
    factory.OnLoading = [form](bool shown) {
        if (form)
            form->cxLoadingProgress->setVisible(shown);
    };
    factory.OnStep = [](int) {};
    // The order of the parameters is not the order on the page. Records skipped as new are shown
    // as import errors, and ImportFinished decides by the same figure whether to warn; records
    // skipped as existing are shown as unused.
    factory.OnCounters = [form](int inserted, int skippedNew, int skippedExisting, int deleted, int updated) {
        if (!form)
            return;
        form->lInsertedRecords->setText(QString::number(inserted));
        form->lUpdatedRecords->setText(QString::number(updated));
        form->lRemovedRecords->setText(QString::number(deleted));
        form->lUnusedRecords->setText(QString::number(skippedExisting));
        form->lImportErrors->setText(QString::number(skippedNew));
    };
    factory.OnFinished = [] {};
}

// Resets the counters and the step text but not the progress bars, which are set back on entering
// the run page and at the start of a run.
void TFlow_DataImport::ResetCounters()
{
    for (QLabel *label : {m_form->lInsertedRecords, m_form->lUpdatedRecords, m_form->lRemovedRecords,
                          m_form->lUnusedRecords, m_form->lImportErrors})
        label->setText(QStringLiteral("0"));
    m_form->lImportStep->setText(QStringLiteral("-"));
}

void TFlow_DataImport::FillSectionTable()
{
    auto *model = new QStandardItemModel(m_form->cxSectionTable);
    model->setColumnCount(3);
    const TTableLineColors colors = m_env.LineColors();
    if (const TCore_MasterData *master = m_context.Services.MasterData) {
        const TQOR_SectionList &sections = master->Sections();
        for (int i = 0; i < sections.Count(); ++i) {
            const TQOR_Section *section = sections[i];
            // An empty entry gives no row but still uses up its number: if the second of three
            // sections is missing, the rows read 1 and 3. The line colours go by the rows present,
            // so they still alternate.
            if (!section)
                continue;
            auto *number = new QStandardItem;
            number->setData(i + 1, Qt::DisplayRole);
            const QList<QStandardItem *> row = {number, new QStandardItem(section->GetName()),
                                                new QStandardItem(section->GetCode())};
            // The first, third, ... row in the first line colour.
            for (QStandardItem *cell : row)
                cell->setBackground(model->rowCount() % 2 == 0 ? colors.Line1 : colors.Line2);
            model->appendRow(row);
        }
    }
    // setModel does not delete the model it replaces. The old one is fetched first and deleted
    // only if the table is its parent, so a model owned elsewhere would be left alone.
    QAbstractItemModel *old = m_form->cxSectionTable->model();
    m_form->cxSectionTable->setModel(model);
    if (old && old->parent() == m_form->cxSectionTable)
        old->deleteLater();
}

// The one place where the state object's answer reaches the buttons. Handlers change the state
// first and call this afterwards; a change without the call would leave the buttons showing the
// step before.
void TFlow_DataImport::ApplyState()
{
    if (!m_form)
        return;
    const TImportWizardState::TButtons buttons = m_state.Buttons();
    m_form->btnBack->setEnabled(buttons.Back);
    m_form->btnNext->setEnabled(buttons.Next);
    m_form->btnImport->setEnabled(buttons.Import);
    m_form->btnCancel->setEnabled(buttons.Cancel);
    m_form->btnClose->setVisible(buttons.Close);
    const bool running = m_state.Running();
    // During a run the other pages are locked so that the job cannot change under the import. The
    // run page stays enabled, as a disabled error count would not receive the click that opens the
    // log.
    for (int page = 0; page < m_form->cxPageControl->count(); ++page)
        if (page != ImportWizardPage::kRun)
            m_form->cxPageControl->widget(page)->setEnabled(!running);
}

void TFlow_DataImport::ShowCurrentPage()
{
    m_form->cxPageControl->setCurrentIndex(m_state.Page());
    ApplyState();
}

void TFlow_DataImport::ChooseFile()
{
    if (m_state.Running() || !m_chooseFile)
        return;
    int button = 1;
    // The ticked kind chooses the filter; with none ticked the value 1 set above stands.
    for (int b = 1; b <= 4; ++b)
        if (m_form->FileKindButton(b)->isChecked())
            button = b;
    const QString folder = m_job->ImportFolder;
    const QString chosen = m_chooseFile(m_form.get(), folder, FileFilter(button));
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    // Setting the text by program does not emit textEdited, so the file has to be handed on
    // explicitly.
    m_form->edtImportFile->setText(info.absoluteFilePath());
    TakeFile(info);
}

// Runs for each edit of the field, so half-typed paths pass through here too. They are stored in
// the job, but Next becomes available only when the path names an existing file.
void TFlow_DataImport::FileTyped(const QString &text)
{
    if (m_state.Running())
        return;
    const QString path = TypedFilePath(text);
    if (path.isEmpty()) {
        m_job->FileName.clear();
        m_state.FileChosen(false);
        ApplyState();
        return;
    }
    TakeFile(QFileInfo(path));
}

// Common end of choosing and typing. The name is stored as an absolute path even if no such file
// exists, and the state hears whether it does; a folder does not count as a file.
void TFlow_DataImport::TakeFile(const QFileInfo &info)
{
    m_job->FileName = info.absoluteFilePath();
    // The folder follows existing files only, so a half-typed path does not move the place where
    // the file dialog opens next time.
    if (info.isFile())
        m_job->ImportFolder = info.absolutePath() + u'/';
    m_state.FileChosen(info.isFile());
    ApplyState();
}

// The steps build on one another: blanks go first, so that quotes are found at the ends, and
// quotes before the URL and home folder tests, which look at the start. A quoted ~/in/a.csv with
// blanks around it becomes the home folder followed by /in/a.csv.
QString TFlow_DataImport::TypedFilePath(const QString &text)
{
    // What a file manager or a shell puts on the clipboard: blanks around
    // the path, quotes around it, or a file URL.
    QString path = text.trimmed();
    // The length test comes first because front and back need a character to look at. It also
    // keeps a lone quote, which is its own first and last character, from counting as a pair.
    if (path.size() >= 2 && (path.front() == u'"' || path.front() == u'\'') && path.back() == path.front())
        path = path.mid(1, path.size() - 2).trimmed();
    // toLocalFile also turns percent codes back into characters. A URL that does not name a local
    // file stays as typed.
    if (path.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    // mid(1) drops the tilde and keeps the slash after it. A name such as ~other is not expanded.
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    return path;
}

void TFlow_DataImport::FileKindChanged(int button)
{
    const int kind = ImportKindOfFileButton(button);
    if (kind < 0)
        return;
    // Stored first, because UpdateModeButtons reads the kind from the job.
    m_job->ImportKind = kind;
    // A file chosen for the former kind no longer fits, so path and field are emptied, but only on
    // the file page. On other pages the file is left to the caller.
    if (m_state.Page() == ImportWizardPage::kFile) {
        m_job->FileName.clear();
        m_form->edtImportFile->clear();
    }
    m_state.FileKindChanged(kind);
    UpdateModeButtons();
    ApplyState();
}

// Offers the modes the current import kind allows. Ticking the default in place of a forbidden
// mode emits toggled, so ModeChanged brings the job's merge mode into line.
void TFlow_DataImport::UpdateModeButtons()
{
    for (int mode = 0; mode < 4; ++mode) {
        QRadioButton *button = m_form->ModeButton(mode);
        const bool enabled = TImportWizardState::ModeEnabled(m_job->ImportKind, mode);
        button->setEnabled(enabled);
        // The delete mode imports nothing from an archive: the default mode
        // takes its place.
        if (!enabled && button->isChecked())
            m_form->rbImportMode3->setChecked(true);
    }
}

void TFlow_DataImport::ModeChanged(int mode) { m_job->MergeMode = mode; }

// Keeps both numbers: the button number is the key under which ApplyMappingFile looks up a
// mapping, while the kind goes into the job.
void TFlow_DataImport::DataKindChanged(int button)
{
    const int kind = DataKindOfButton(button);
    if (kind < 0)
        return;
    m_dataKindButton = button;
    m_job->DataKind = kind;
    m_state.DataKindChanged();
    ApplyState();
}

void TFlow_DataImport::NextClick()
{
    if (!m_state.Next())
        return;
    // The source is read before the new page is shown, so the page appears with its content or its
    // error text, and the buttons already reflect whether the read worked.
    PageChanged(m_state.Page());
    ShowCurrentPage();
}

void TFlow_DataImport::BackClick()
{
    if (!m_state.Back())
        return;
    // Going back passes through the same step as going forward. Landing on the archive page
    // prepares the archive again, while the matching page reads its table only if the state still
    // calls for it.
    PageChanged(m_state.Page());
    ShowCurrentPage();
}

void TFlow_DataImport::PageChanged(int page)
{
    switch (page) {
    case ImportWizardPage::kFieldMatch:
        // Without the pending test, returning to this page would prepare the file again and apply
        // the stored mapping anew, over whatever was paired by hand.
        if (TImportWizardState::ReadsTable(m_job->ImportKind) && m_state.SourcePending())
            ReadTableSource();
        break;
    case ImportWizardPage::kArchiveParts:
        if (m_job->ImportKind == ImportKind::kArchive)
            ReadArchiveIndex();
        break;
    case ImportWizardPage::kRun:
        m_form->cxProgressBar->setValue(0);
        m_form->cxLoadingProgress->setValue(0);
        break;
    default: break;
    }
}

// Reads the choice from the button itself, not from the job, whose data kind a run may have
// changed. If the button has no kind, the job stays as it is.
void TFlow_DataImport::TakeCheckedDataKind()
{
    const int button = m_form->schemeGroup->checkedId();
    const int kind = DataKindOfButton(button);
    if (kind < 0)
        return;
    m_dataKindButton = button;
    m_job->DataKind = kind;
}

// Prepares a table file for matching and reports the outcome to the state and to the error label.
// Without a data manager it counts as a failed read.
void TFlow_DataImport::ReadTableSource()
{
    TFieldMatchPage *page = m_form->fieldMatchPage;
    // The page borrows the factory's own grid, which PrepareImport fills anew. It lets go first
    // and gets the grid back only after a good read.
    page->SetGrid(nullptr);
    // An archive or XML run sets the job's data kind to each table it
    // reads: a table file is read as the kind whose button is ticked.
    TakeCheckedDataKind();
    bool ok = false;
    QString cause;
    if (m_context.DataManager) {
        TImportFactory &factory = m_context.DataManager->Factory();
        const TBusyCursor busy;
        ok = m_context.DataManager->PrepareImport(m_job.get());
        cause = factory.PrepareError();
        // A file without a single column has nothing to import.
        if (ok && factory.Grid().GetFieldCount() == 0)
            ok = false;
        if (ok) {
            // Applied before the page gets the grid, so the page starts out with the stored pairs
            // in place.
            ApplyMappingFile();
            page->SetGrid(&factory.Grid());
        }
    }
    m_state.SourceRead(ok);
    if (ok) {
        m_form->lblSourceError->clear();
        m_form->lblSourceError->hide();
    } else {
        // A read can fail without a stated cause, for example when the file has no columns. The
        // message then names the file without its folder.
        if (cause.isEmpty())
            cause = QFileInfo(m_job->FileName).fileName();
        m_form->lblSourceError->setText(FormatCaption(m_form->GetText(kTextSourceUnreadable), {cause}));
        m_form->lblSourceError->show();
    }
}

// Looks for a mapping under the button number, not under the data kind, and writes its pairs into
// the grid's matches. Without such a mapping the matches stay as PrepareImport left them. Entries
// that found no free destination do not fail the read; they are only noted in the import log.
void TFlow_DataImport::ApplyMappingFile()
{
    const TImportMapping *mapping = m_job->Mappings().FindByKey(m_dataKindButton);
    if (!mapping || !m_context.DataManager)
        return;
    TGridData &grid = m_context.DataManager->Factory().Grid();
    QStringList unplaced;
    FieldMatching::ApplyMapping(*mapping, grid.Columns(), grid.Matches(), &unplaced);
    if (unplaced.isEmpty() || !m_context.Services.LogManager)
        return;
    TCore_Logfile *log = m_context.Services.LogManager->GetLog(TCore_LogManager::ImportLogId, nmPerRun);
    if (!log)
        return;
    for (const QString &item : unplaced)
        log->WriteLine(QStringLiteral("Mapping \"%1\": no free destination for %2").arg(mapping->Name, item),
                       lkInfo);
}

// Prepares the archive and sets the part boxes by what it holds. The text collected in why decides
// about the error label at the end: empty hides it.
void TFlow_DataImport::ReadArchiveIndex()
{
    if (!m_context.DataManager)
        return;
    bool ok = false;
    {
        // The inner block ends the busy cursor as soon as the archive has been read.
        const TBusyCursor busy;
        ok = m_context.DataManager->PrepareImport(m_job.get());
    }
    m_state.SourceRead(ok);
    const QString file = QFileInfo(m_job->FileName).fileName();
    QString why;
    if (!ok) {
        why = m_context.DataManager->Factory().PrepareError();
        if (why.isEmpty())
            why = FormatCaption(m_form->GetText(kTextArchiveUnreadable), {file});
    } else {
        // A copy of the archive's contents, taken before ApplyPartBoxes writes the ticked
        // selection over the same Enabled flags. The check further down must look at what is
        // present, not at what is ticked.
        TImportPartBoxes::TParts present{};
        for (int part = 0; part < kArchivePartCount; ++part)
            present[size_t(part)] = m_job->Parts[size_t(part)].Enabled;
        m_parts.Load(present);
        ApplyPartBoxes();
        // The message log of the program is never imported.
        bool any = false;
        // An archive holding nothing but pLogEvent leaves this false and shows the
        // nothing-to-import text, although the read itself succeeded.
        for (int part = 0; part < kArchivePartCount; ++part)
            any = any || (present[size_t(part)] && part != TImportPartBoxes::pLogEvent);
        if (!any)
            why = FormatCaption(m_form->GetText(kTextNothingToImport), {file});
    }
    m_form->lblArchiveError->setText(why);
    m_form->lblArchiveError->setVisible(!why.isEmpty());
}

// Carries m_parts to both sides: to the boxes on the page and to the part flags of the job. It is
// the one place that writes these flags, so page and job cannot drift apart.
void TFlow_DataImport::ApplyPartBoxes()
{
    // setChecked emits toggled. Without this flag the signal would reach PartBoxChanged, which
    // calls this method again while the loop is half done.
    m_updating = true;
    for (int box = 0; box < TImportPartBoxes::BoxCount; ++box) {
        const auto which = static_cast<TImportPartBoxes::TBox>(box);
        QCheckBox *check = m_form->PartBox(which);
        check->setEnabled(m_parts.Enabled(which));
        check->setChecked(m_parts.Checked(which));
    }
    m_updating = false;
    const TImportPartBoxes::TParts parts = m_parts.JobParts();
    for (int part = 0; part < kArchivePartCount; ++part)
        m_job->Parts[size_t(part)].Enabled = parts[size_t(part)];
}

void TFlow_DataImport::PartBoxChanged(TImportPartBoxes::TBox box, bool checked)
{
    m_parts.SetChecked(box, checked);
    // Refreshes the whole set and not just the clicked box, so whatever m_parts makes of the tick
    // is shown and reaches the job.
    ApplyPartBoxes();
}

void TFlow_DataImport::ImportClick()
{
    if (m_state.Running() || !m_form->btnImport->isEnabled())
        return;
    // Second press of Import: the section list has been read and shown on this page, so the run
    // can start with it.
    if (m_state.Page() == ImportWizardPage::kSectionMapping) {
        Run();
        return;
    }
    if (m_job->ImportKind == ImportKind::kArchive && m_form->cbSectionMapping->isChecked()
        && m_context.DataManager) {
        TImportFactory &factory = m_context.DataManager->Factory();
        // The factory has to know the job before ReadSectionList is called. No mapping is passed,
        // as this step is what produces it.
        factory.SetJob(m_job.get(), nullptr);
        std::unique_ptr<TImportItemList> list = factory.ReadSectionList();
        // The page still points to the list of an earlier attempt, which the assignment below
        // frees.
        m_form->sectionMappingPage->SetList(nullptr, nullptr);
        m_sectionMapping = std::move(list);
        // With sections in the archive the wizard stops at the mapping page and waits for a second
        // press. Without them it goes straight on to the run.
        if (m_sectionMapping && m_sectionMapping->Count() > 0) {
            const TQOR_SectionList *sections =
                m_context.Services.MasterData ? &m_context.Services.MasterData->Sections() : nullptr;
            // Proposals need the program's own sections. Without master data the list is shown
            // unmatched, with a null section list.
            if (sections)
                m_sectionMapping->PreMatch(*sections);
            m_form->sectionMappingPage->SetList(m_sectionMapping.get(), sections);
            m_state.ShowSectionMapping();
            ShowCurrentPage();
            return;
        }
    } else {
        // Drops a list left from an earlier attempt; otherwise it would be passed to this run,
        // which asked for no mapping.
        m_form->sectionMappingPage->SetList(nullptr, nullptr);
        m_sectionMapping.reset();
    }
    Run();
}

void TFlow_DataImport::Run()
{
    // Taken again right before the run, because the job's data kind may have been changed since
    // the button was ticked.
    if (TImportWizardState::ReadsTable(m_job->ImportKind))
        TakeCheckedDataKind();
    // Running has to be set before the import begins: it locks the pages, turns ChooseFile and
    // ImportClick away, refuses to close the form and makes Cancel a request to stop.
    m_state.RunStarted();
    ShowCurrentPage();
    m_form->cxProgressBar->setValue(0);
    bool ok = false;
    bool cancelled = false;
    QString error;
    {
        const TBusyCursor busy;
        WriteLogLine(QStringLiteral("Data Import has been started [File: \"%1\"]"), EventLogType::kInformation);
        if (m_context.DataManager) {
            // The host keeps this window usable while the run disables the
            // rest of the main window; only the window that runs a job has
            // the mark, so another exchange dialog cannot start a second one.
            m_form->setProperty("runsExchangeJob", true);
            ok = m_context.DataManager->RunImport(m_job.get(), m_sectionMapping.get());
            // The window handles events during the run, so the form is tested again before it is
            // used.
            if (m_form)
                m_form->setProperty("runsExchangeJob", false);
            // A stop request counts only if the run did not succeed. When the import was already
            // through, it is reported as finished and not as cancelled.
            cancelled = !ok && m_context.DataManager->Factory().Cancelled();
            error = m_context.DataManager->LastError();
        } else {
            error = QStringLiteral("-");
        }
    }
    // Comes before the message boxes, so that the buttons are usable and the form may close again
    // by the time one is shown.
    m_state.RunEnded();
    ApplyState();
    if (!m_form)
        return;
    if (ok) {
        if (TCore_EventHandle *bus = m_env.EventBus) {
            bus->Broadcast(DialogId(), kBusImported, 0);
            if (m_job->DataKind == kParticipantListKind)
                bus->Broadcast(DialogId(), kBusParticipantList, 0);
        }
        WriteLogLine(QStringLiteral("Data Import has been finished [File: \"%1\"]"), EventLogType::kInformation);
        ImportFinished();
        return;
    }
    WriteLogLine(QStringLiteral("Data Import has failed [File: \"%1\"]"), EventLogType::kError);
    // A cancelled run left nothing behind, so a plain notice will do. Other failures show an error
    // with the manager's text below it, when there is one.
    if (cancelled) {
        m_form->lImportStep->setText(m_form->GetText(kTextCancelledNothing));
        ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(kTextCancelledNothing), mkInformation, mbOk);
    } else {
        QString text = m_form->GetText(kTextFailed);
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        ShowMessageBoxOnForm(*m_form.get(), text, mkError, mbOk);
    }
    // The dialog may have gone away while the message box was open, so it is tested before the
    // wizard is set back.
    if (m_form)
        KeepChoicesForRetry();
}

// Reports a successful run. If no new records were skipped, a plain notice is shown; otherwise a
// warning offers the import log, and Yes opens it.
void TFlow_DataImport::ImportFinished()
{
    const TImportFactory *factory = m_context.DataManager ? &m_context.DataManager->Factory() : nullptr;
    if (!factory || factory->SkippedNew < 1) {
        ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(kTextFinished), mkInformation, mbOk);
    } else {
        // Registrations left out take their transponders with them: the
        // message says how many and why, not only where to look, and ends
        // on the question its Yes and No answer.
        QString text = m_form->GetText(kTextFinishedRejected);
        if (const QString leftOut = factory->LeftOutRegistrationsText(); !leftOut.isEmpty())
            text = leftOut + QStringLiteral("\n\n") + text;
        if (ShowMessageBoxOnForm(*m_form.get(), text, mkWarning, mbYes | mbNo) == mrYes)
            ShowImportLog();
    }
    if (m_form)
        ResetWizard();
}

// Prepares for a fresh import after a success: file, mode and mapping go back to their starting
// values, while the ticked data kind stays.
void TFlow_DataImport::ResetWizard()
{
    ResetCounters();
    m_form->edtImportFile->clear();
    m_form->lblSourceError->hide();
    m_form->rbImportMode3->setChecked(true);
    // The page lets go before the list it points to is freed in the next step.
    m_form->sectionMappingPage->SetList(nullptr, nullptr);
    m_sectionMapping.reset();
    // Also starts the state object again, so the page shown afterwards is the one it begins with.
    SetFileKindButtons();
    ShowCurrentPage();
}

void TFlow_DataImport::KeepChoicesForRetry()
{
    // Back to the first page with the file, its kind, the mode and the data
    // kind as they were: once the cause is gone the run can be made again.
    ResetCounters();
    m_form->lblSourceError->hide();
    m_form->sectionMappingPage->SetList(nullptr, nullptr);
    m_sectionMapping.reset();
    m_state.Cancel();
    // Cancelling the state does not tell it about the file still held in the job, so that is
    // reported again. The disk is asked anew, since the file may have vanished during the run.
    m_state.FileChosen(QFileInfo(m_job->FileName).isFile());
    ShowCurrentPage();
}

void TFlow_DataImport::CancelClick()
{
    // During a run this leaves the state alone and only asks the factory to stop. Run is still on
    // the stack; it ends the state itself and shows the cancelled notice once RunImport returns.
    if (m_state.Running()) {
        // The chain stops at its next row and rolls everything back.
        if (m_context.DataManager)
            m_context.DataManager->Factory().RequestStop();
        m_form->lImportStep->setText(m_form->GetText(kTextStopping));
        return;
    }
    m_state.Cancel();
    ShowCurrentPage();
}

// Finds the log file in two steps: the log manager's import log comes first, and the factory's own
// log replaces it when there is one. With neither, the viewer gets an empty name.
void TFlow_DataImport::ShowImportLog()
{
    QString file;
    if (TCore_LogManager *logs = m_context.Services.LogManager) {
        if (TCore_Logfile *log = logs->FindById(TCore_LogManager::ImportLogId))
            file = log->FileName();
    }
    if (m_context.DataManager && m_context.DataManager->Factory().ImportLog())
        file = m_context.DataManager->Factory().ImportLog()->FileName();
    // One viewer is kept and reused; LoadFile runs each time, so a second call shows the log as it
    // is by then.
    if (!m_logViewer)
        m_logViewer = new TGUI_FileViewerDlg(m_env);
    m_logViewer->LoadFile(file);
    m_logViewer->ShowForm();
}

// The format needs a %1, which takes the file name without its folder: /data/list.csv is logged as
// list.csv.
void TFlow_DataImport::WriteLogLine(const QString &format, int type) const
{
    WriteEventLog(format.arg(QFileInfo(m_job->FileName).fileName()), type, kEventLogSource);
}
