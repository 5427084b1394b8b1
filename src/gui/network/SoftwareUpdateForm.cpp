/*
 * Builds the widget tree of the update wizard: a stack of four pages above one row of buttons that
 * belongs to the dialog and so stays in view on every page. Small helpers create the recurring
 * widgets and pass them through Named with an object name and a text id. The constructor fills the
 * public pointers, lays out each page and sets the opening state, which has to agree with the
 * defaults of TUpdateWizardButtons. What happens after that comes from outside, apart from the
 * file chooser, which is a replaceable function.
 */
#include "gui/network/SoftwareUpdateForm.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// This helper and the ones below return what Named gives back, so a widget is created, parented
// and named in one expression. Text id 0 is passed where a widget has no fixed caption, as with
// logs, bars and value labels.
QGroupBox *Group(const char *name, int textId, QWidget *parent) {
    return Named(new QGroupBox(parent), name, textId);
}

QLabel *Label(const char *name, int textId, QWidget *parent) { return Named(new QLabel(parent), name, textId); }

// A log view: the user can select and copy but not type, and long lines scroll sideways instead of
// wrapping, so one entry stays one line.
QPlainTextEdit *Memo(const char *name, QWidget *parent) {
    auto *memo = Named(new QPlainTextEdit(parent), name, 0);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    return memo;
}

// The value is a percentage from 0 to 100, so whoever sets it must scale byte or file counts
// first.
QProgressBar *Bar(const char *name, QWidget *parent) {
    auto *bar = Named(new QProgressBar(parent), name, 0);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QPushButton *Button(const char *name, int textId, QWidget *parent) {
    return Named(new QPushButton(parent), name, textId);
}

}  // namespace

// The function object is built at the first call and returned by reference. Assigning to it
// therefore changes the chooser for every later call in the process until it is assigned again.
TGUI_SoftwareUpdateDlg::TPackageFileChooser &TGUI_SoftwareUpdateDlg::PackageFileChooser() {
    static TPackageFileChooser chooser = &TGUI_SoftwareUpdateDlg::ChoosePackageFile;
    return chooser;
}

// Runs a nested event loop in exec(), so timers and signals of the wizard go on arriving while the
// file dialog is open. Cancelling and accepting without a file both give an empty string.
QString TGUI_SoftwareUpdateDlg::ChoosePackageFile(QWidget *parent) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("QOR Update Package Configuration (*.upc)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The widget pointers have no initial value in the class, so each must be assigned here before
// other code reads it. Qt's parent links own the widgets; nothing is deleted by hand.
TGUI_SoftwareUpdateDlg::TGUI_SoftwareUpdateDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("frmSoftwareUpdate"));
    auto *main = new QVBoxLayout(this);
    pgcPages = Named(new QStackedWidget(this), "pgcPages", 0);
    // With stretch 1 the stack takes the spare height, and the button row added at the end keeps
    // its natural height.
    main->addWidget(pgcPages, 1);

    // ---- page 0: the source
    auto *page0 = Named(new QWidget(pgcPages), "tsSource", 0);
    auto *l0 = new QVBoxLayout(page0);
    pnlHeader2 = Group("pnlHeader2", TextId(0x2D84), page0);
    edtQORWebServer = Named(new QLineEdit(pnlHeader2), "edtQORWebServer", 0);
    edtQORWebServer->setReadOnly(true);
    (new QVBoxLayout(pnlHeader2))->addWidget(edtQORWebServer);
    pnlHeader3 = Group("pnlHeader3", TextId(0x2D85), page0);
    // Both radio buttons have pnlHeader3 as parent, which makes Qt treat them as one exclusive
    // group. With different parents both could be checked at once.
    rbDownloadUpdate = Named(new QRadioButton(pnlHeader3), "rbDownloadUpdate", TextId(0x2D92));
    rbImportUpdate = Named(new QRadioButton(pnlHeader3), "rbImportUpdate", TextId(0x2D91));
    cbKeepUpdate = Named(new QCheckBox(pnlHeader3), "cbKeepUpdate", TextId(0x2D93));
    // Agrees with TUpdateWizardState, which starts in DownloadMode.
    rbDownloadUpdate->setChecked(true);
    auto *l3 = new QVBoxLayout(pnlHeader3);
    l3->addWidget(rbDownloadUpdate);
    auto *keepRow = new QHBoxLayout;
    // The indent shows that the check box belongs to the download choice above it.
    keepRow->addSpacing(20);
    keepRow->addWidget(cbKeepUpdate);
    l3->addLayout(keepRow);
    l3->addWidget(rbImportUpdate);
    pnlHeader4 = Group("pnlHeader4", TextId(0x2D86), page0);
    lPackageFile = Label("lPackageFile", TextId(0x2D94), pnlHeader4);
    edtUpdatePackage = Named(new TButtonEdit(pnlHeader4), "edtUpdatePackage", 0);
    // The path cannot be typed; it has to be set by code, for which btnChoosePackage is the
    // trigger.
    edtUpdatePackage->setReadOnly(true);
    btnChoosePackage = edtUpdatePackage->AddButton(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnChoosePackage->setObjectName(QStringLiteral("btnChoosePackage"));
    auto *l4 = new QHBoxLayout(pnlHeader4);
    l4->addWidget(lPackageFile);
    l4->addWidget(edtUpdatePackage, 1);
    // The package file matters in import mode, and the wizard opens in download mode, where
    // PackageFileEnabled is false.
    lPackageFile->setEnabled(false);
    edtUpdatePackage->setEnabled(false);
    l0->addWidget(pnlHeader2);
    l0->addWidget(pnlHeader3);
    l0->addWidget(pnlHeader4);
    l0->addStretch(1);
    pgcPages->addWidget(page0);

    // ---- page 1: the package list
    auto *page1 = Named(new QWidget(pgcPages), "tsPackages", 0);
    auto *l1 = new QVBoxLayout(page1);
    pnlHeader6 = Group("pnlHeader6", TextId(0x2D88), page1);
    cxPackageGrid = Named(new QTreeView(pnlHeader6), "cxPackageGrid", 0);
    // The five columns follow the order of the col enum in the class. The view does not take
    // ownership through setModel, so the view is passed as parent to have the model deleted with
    // it.
    PackageModel = new QStandardItemModel(0, 5, cxPackageGrid);
    cxPackageGrid->setModel(PackageModel);
    cxPackageGrid->setRootIsDecorated(true);
    cxPackageGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxPackageGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The ids are given by position, so a new column needs an entry here as well as in the enum.
    // The second entry is 0 because colKind is hidden on the next line and needs no heading.
    SetColumnTextIds(cxPackageGrid, {TextId(0x2DA0), 0, TextId(0x2DA1), TextId(0x2DA2), TextId(0x2DA3)});
    cxPackageGrid->setColumnHidden(colKind, true);
    // Without this the size column would also stretch and share the spare width with the
    // description. The resize mode below needs the model to be set already, since the header has
    // no section for colDescription before that.
    cxPackageGrid->header()->setStretchLastSection(false);
    cxPackageGrid->header()->setSectionResizeMode(colDescription, QHeaderView::Stretch);
    (new QVBoxLayout(pnlHeader6))->addWidget(cxPackageGrid);
    pnlHeader7 = Group("pnlHeader7", TextId(0x2D89), page1);
    mUpdateLog = Memo("mUpdateLog", pnlHeader7);
    (new QVBoxLayout(pnlHeader7))->addWidget(mUpdateLog);
    // The list and its log share the height 3 to 2: of 500 spare pixels about 300 go to the grid
    // and 200 to the log.
    l1->addWidget(pnlHeader6, 3);
    l1->addWidget(pnlHeader7, 2);
    pgcPages->addWidget(page1);

    // ---- page 2: the download
    auto *page2 = Named(new QWidget(pgcPages), "tsDownload", 0);
    auto *l2 = new QVBoxLayout(page2);
    pnlHeader9 = Group("pnlHeader9", TextId(0x2D8B), page2);
    mDownload = Memo("mDownload", pnlHeader9);
    (new QVBoxLayout(pnlHeader9))->addWidget(mDownload);
    pnlHeader10 = Group("pnlHeader10", TextId(0x2D8C), page2);
    lCurrentPackage = Label("lCurrentPackage", TextId(0x2D96), pnlHeader10);
    pbPackage = Bar("pbPackage", pnlHeader10);
    lAllPackage = Label("lAllPackage", TextId(0x2D97), pnlHeader10);
    pbDownload = Bar("pbDownload", pnlHeader10);
    auto *g10 = new QGridLayout(pnlHeader10);
    g10->addWidget(lCurrentPackage, 0, 0);
    g10->addWidget(pbPackage, 0, 1);
    g10->addWidget(lAllPackage, 1, 0);
    g10->addWidget(pbDownload, 1, 1);
    pnlHeader15 = Group("pnlHeader15", TextId(0x2DA5), page2);
    lTransmittedData = Label("lTransmittedData", TextId(0x2D95), pnlHeader15);
    lElapsedSize = Label("lElapsedSize", 0, pnlHeader15);
    lRemaining = Label("lRemaining", TextId(0x2DA9), pnlHeader15);
    lRemainingSize = Label("lRemainingSize", 0, pnlHeader15);
    auto *g15 = new QGridLayout(pnlHeader15);
    g15->addWidget(lTransmittedData, 0, 0);
    g15->addWidget(lElapsedSize, 0, 1);
    // The unit labels are not kept in members, as their text does not change with the figures;
    // they can be reached by object name.
    g15->addWidget(Label("lElapsedSizeUnit", TextId(0x2DAC), pnlHeader15), 0, 2);
    g15->addWidget(lRemaining, 1, 0);
    g15->addWidget(lRemainingSize, 1, 1);
    g15->addWidget(Label("lRemainingSizeUnit", TextId(0x2DAC), pnlHeader15), 1, 2);
    pnlHeader14 = Group("pnlHeader14", TextId(0x2DA4), page2);
    lElapsedTimeText = Label("lElapsedTimeText", TextId(0x2DA6), pnlHeader14);
    lElapsedTime = Label("lElapsedTime", 0, pnlHeader14);
    lRemainingTimeText = Label("lRemainingTimeText", TextId(0x2DA7), pnlHeader14);
    lRemainingTime = Label("lRemainingTime", 0, pnlHeader14);
    lSpeedText = Label("lSpeedText", TextId(0x2DA8), pnlHeader14);
    lSpeed = Label("lSpeed", 0, pnlHeader14);
    auto *g14 = new QGridLayout(pnlHeader14);
    g14->addWidget(lElapsedTimeText, 0, 0);
    g14->addWidget(lElapsedTime, 0, 1);
    g14->addWidget(Label("lElapsedTimeUnit", TextId(0x2DAA), pnlHeader14), 0, 2);
    g14->addWidget(lRemainingTimeText, 1, 0);
    g14->addWidget(lRemainingTime, 1, 1);
    g14->addWidget(Label("lRemainingTimeUnit", TextId(0x2DAA), pnlHeader14), 1, 2);
    g14->addWidget(lSpeedText, 2, 0);
    g14->addWidget(lSpeed, 2, 1);
    g14->addWidget(Label("lSpeedUnit", TextId(0x2DAB), pnlHeader14), 2, 2);
    // The starting figures are the texts a fresh TDownloadMeter gives for its zeros, so the page
    // looks the same before and just after a start.
    for (QLabel *value : {lElapsedSize, lRemainingSize})
        value->setText(QStringLiteral("0"));
    for (QLabel *value : {lElapsedTime, lRemainingTime})
        value->setText(QStringLiteral("00:00"));
    lSpeed->setText(QStringLiteral("0"));
    auto *figures = new QHBoxLayout;
    figures->addWidget(pnlHeader15);
    figures->addWidget(pnlHeader14);
    l2->addWidget(pnlHeader9, 1);
    l2->addWidget(pnlHeader10);
    l2->addLayout(figures);
    pgcPages->addWidget(page2);

    // ---- page 3: the installation
    auto *page3 = Named(new QWidget(pgcPages), "tsInstall", 0);
    auto *lp3 = new QVBoxLayout(page3);
    pnlHeader12 = Group("pnlHeader12", TextId(0x2D8E), page3);
    mInstallLog = Memo("mInstallLog", pnlHeader12);
    (new QVBoxLayout(pnlHeader12))->addWidget(mInstallLog);
    pnlHeader13 = Group("pnlHeader13", TextId(0x2D8F), page3);
    lInstalledFiles = Label("lInstalledFiles", TextId(0x2D98), pnlHeader13);
    lFileCount = Label("lFileCount", 0, pnlHeader13);
    lPackageInstallation = Label("lPackageInstallation", TextId(0x2D99), pnlHeader13);
    pbInstallPackage = Bar("pbInstallPackage", pnlHeader13);
    lPackagesInstallation = Label("lPackagesInstallation", TextId(0x2D9A), pnlHeader13);
    pbInstall = Bar("pbInstall", pnlHeader13);
    auto *g13 = new QGridLayout(pnlHeader13);
    g13->addWidget(lInstalledFiles, 0, 0);
    g13->addWidget(lFileCount, 0, 1);
    g13->addWidget(lPackageInstallation, 1, 0);
    g13->addWidget(pbInstallPackage, 1, 1);
    g13->addWidget(lPackagesInstallation, 2, 0);
    g13->addWidget(pbInstall, 2, 1);
    lp3->addWidget(pnlHeader12, 1);
    lp3->addWidget(pnlHeader13);
    pgcPages->addWidget(page3);

    // ---- the buttons
    auto *buttons = new QHBoxLayout;
    aProgress = Named(new QProgressBar(this), "aProgress", 0);
    // A range of 0 to 0 turns a QProgressBar into a moving busy sign without a percentage, which
    // suits work of unknown length. Its parent is the dialog, so it can show on any page.
    aProgress->setRange(0, 0);
    aProgress->setTextVisible(false);
    aProgress->setMaximumWidth(160);
    aProgress->hide();
    btnCheckUpdate = Button("btnCheckUpdate", TextId(0x2D9B), this);
    btnStart = Button("btnStart", TextId(0x2D9F), this);
    btnImport = Button("btnImport", TextId(0x2D9D), this);
    btnBack = Button("btnBack", TextId(0x71), this);
    btnNext = Button("btnNext", TextId(0x70), this);
    btnCancel = Button("btnCancel", TextId(0x66), this);
    btnClose = Button("btnClose", TextId(0x6B), this);
    // These calls match the defaults of TUpdateWizardButtons; a change on one side needs the same
    // change on the other.
    btnCheckUpdate->hide();
    btnStart->hide();
    btnImport->hide();
    btnBack->setEnabled(false);
    btnNext->setDefault(true);
    buttons->addWidget(aProgress);
    buttons->addWidget(btnCheckUpdate);
    buttons->addWidget(btnStart);
    buttons->addWidget(btnImport);
    // The stretch separates the busy sign and the action buttons on the left from navigation on
    // the right. Hidden widgets take no room, so the visible ones close up.
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    main->addLayout(buttons);

    SetPlacement(DialogIds::SoftwareUpdate, 760, 560);
    SetCaptionKey(TextId(0x2D82), 82);
    // Comes last, when all widgets exist and have their names and text ids.
    FormCreate();
}
