/*
 * Edits the page margins, orientation, logo and the header and footer fields of the reports, with
 * a picture of a sample page that follows the margins. The form class builds the pages and
 * widgets; the controller connects them, fills them from the injected services and field managers,
 * and writes changes back on Save. Field edits go straight into the managers' items and reach the
 * files on Save, while margins and orientation stay in the widgets and the logo as a path until
 * then. Filling the widgets runs under a loading guard, which the change handlers test so that a
 * load does not count as an edit. The preview boxes point into the pages held by the controller,
 * so they are given the first page anew after a successful rendering.
 */
#include "gui/admin/ReportEditor.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "gui/FormControls.h"
#include "reports/FooterManager.h"
#include "reports/HeaderManager.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterSystem.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kReportEditorCaption = TextId(5000);
// "The picture could not be loaded: %s"
constexpr int kPictureNotLoaded = TextId(5092);
// Units that ShowLogoInfo puts behind the picture's height, width and file size.
constexpr int kPixels = TextId(5010);
constexpr int kBytes = TextId(5011);

// Tree nodes: texts and pictures.
constexpr int kPageGroup = TextId(5055);
// Tree entries pair a text id with the image number further down; BuildTree joins both with the
// page an entry opens.
constexpr int kMarginsNode = TextId(5050);
constexpr int kOrientationNode = TextId(5054);
constexpr int kHeaderFooterGroup = TextId(5056);
constexpr int kHeaderNode = TextId(5052);
constexpr int kFooterNode = TextId(5053);
constexpr int kLogoGroup = TextId(5057);
constexpr int kLogoNode = TextId(5051);
constexpr int kMarginsImage = 77;
constexpr int kOrientationImage = 78;
constexpr int kHeaderImage = 81;
constexpr int kFooterImage = 79;
constexpr int kLogoImage = 80;

// Margins are edited in whole millimetres; the spin edits take three
// digits so that a value beyond the allowed range reaches the controller,
// which ignores it.
constexpr int kLowestMargin = 0;
// The bounds include both ends: 0 and 100 mm are accepted, 101 is refused by MarginChanged.
constexpr int kHighestMargin = 100;
constexpr int kMarginEditLimit = 999;

// These paths are appended to the program folder by plain concatenation, so that folder has to end
// with a slash.
const QString kLogoFolder = QStringLiteral("Template/Layout/Images/");
const QString kPreviewFile = QStringLiteral("Template/BorderPreview.html");
const QString kLogoFilter = QStringLiteral(
    "GIF / PNG / JPEG (*.gif *.png *.jpg *.jpeg);;GIF (*.gif);;PNG (*.png);;JPEG (*.jpg *.jpeg)");

// The placeholders of a footer value, in menu order; a separator after the
// third.
struct TPlaceholder {
    // Object name of the menu action, the id of its translated text, and the literal text that is
    // added to the footer value.
    const char *Action;
    int TextId;
    const char *Text;
};
// The tools menu is built from this table alone: a new row gives a new menu entry, and its click
// needs no code of its own.
constexpr TPlaceholder kPlaceholders[] = {
    {"actTime", TextId(5085), "[TIME]"},
    {"actDate", TextId(5086), "[DATE]"},
    {"actDateTime", TextId(5087), "[DATETIME]"},
    {"actRaceDirector", TextId(5088), "[RACEDIRECTOR]"},
    {"actTimekeeper", TextId(5089), "[TIMEKEEPER]"},
    {"actSportCommission", TextId(5090), "[SPORTCOMMISSION]"},
    {"actTechnicalInspection", TextId(5091), "[TECHNICALINSPECTION]"},
    {"actCustomField", TextId(3731), "[CUSTOMFIELD]"},
};
// Index of the entry that gets the separator in front of it; it has to grow when another time or
// date entry is put before the others.
constexpr int kTimePlaceholders = 3;

// Sorting and header clicks are off because the row order is the order of the fields, which the Up
// and Down buttons change. Cells are not edited in place; the details box below the grid does
// that.
void SetUpFieldGrid(QTableView *grid) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->setAlternatingRowColors(false);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
}

// Reads the whole picture file and writes it whole in the target's place:
// a copy that fails leaves the target as it was. Copying a file onto itself
// is no copy and succeeds.
bool CopyPicture(const QString &source, const QString &target, QString &error) {
    // Canonical paths resolve links and relative parts, so two spellings of one file are
    // recognised. The target's existence is tested first because the canonical path of a missing
    // file is empty, and two missing files would compare equal.
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return true;
    // The source is read completely before the folder or the target is touched, so an unreadable
    // picture changes nothing on the disk.
    QByteArray bytes;
    if (!ReadFileBytes(source, bytes)) {
        error = source + QStringLiteral(": cannot be read");
        return false;
    }
    // mkpath also succeeds when the folder is there already, so a failure means that the folder
    // could not be made.
    if (!QDir().mkpath(to.absolutePath())) {
        error = to.absolutePath() + QStringLiteral(": the folder cannot be made");
        return false;
    }
    QString cause;
    if (!WriteFileAtomically(target, bytes, &cause)) {
        // The writer's own cause is preferred; the general text stands in when it gives none.
        error = cause.isEmpty() ? target + QStringLiteral(": cannot be written") : cause;
        return false;
    }
    return true;
}

} // namespace

// ---- TReportPagePreview -----------------------------------------------------

// A preview box: the first page of the rendered preview stretched over the
// whole box (paper to box, each direction on its own).
class TReportPagePreview : public QWidget {
public:
    explicit TReportPagePreview(QWidget *parent) : QWidget(parent) {}

    // The page and the paper it was drawn on, in the page's pixels; none
    // draws the empty paper.
    void SetPage(const QPicture *page, const QSize &paper) {
        // The pointer is borrowed and not freed here. Its owner may replace the picture, but must
        // call SetPage again before the next paint.
        m_page = page;
        m_paper = paper;
        update();
    }
    // An empty paper counts as no page, which also keeps paintEvent from dividing by a width or
    // height of zero.
    bool HasPage() const { return m_page && !m_paper.isEmpty(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (HasPage()) {
            painter.save();
            // Both directions scale on their own: a paper of 800 by 1000 in a box of 200 by 125 is
            // drawn at 0.25 across and 0.125 down. This is how a box lying on its side shows the
            // same page.
            painter.scale(double(width()) / m_paper.width(), double(height()) / m_paper.height());
            painter.drawPicture(0, 0, *m_page);
            painter.restore();
        }
        painter.setPen(QColor(0x80, 0x80, 0x80));
        // Drawn after restore, so that the frame is not scaled with the page. One pixel less on
        // the right and at the bottom keeps its lines inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    const QPicture *m_page = nullptr;
    QSize m_paper;
};

// ---- TGUI_ReportEditorDlg ---------------------------------------------------

TGUI_ReportEditorDlg::TGUI_ReportEditorDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("TGUI_ReportEditorDlg"));

    btnSave = NamedButton(this, "btnSave", TextId(115));
    btnCancel = NamedButton(this, "btnCancel", TextId(102));
    btnClose = NamedButton(this, "btnClose", TextId(107));
    btnSave->setEnabled(false);
    btnCancel->setEnabled(false);

    tvReportParts = Named(new QTreeWidget(this), "tvReportParts");
    tvReportParts->setHeaderHidden(true);
    tvReportParts->setColumnCount(1);
    tvReportParts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvReportParts->setMinimumWidth(180);
    tvReportParts->setMaximumWidth(240);

    // The page control's tabs are hidden: a stacked widget.
    pcReportParts = Named(new QStackedWidget(this), "pcReportParts");
    // The order of these calls gives each page its index in the stack. BuildTree names pages by
    // the form's pg constants, so moving or inserting a page here calls for a look at those as
    // well.
    pcReportParts->addWidget(BuildOverviewPage());
    pcReportParts->addWidget(BuildMarginsPage());
    pcReportParts->addWidget(BuildOrientationPage());
    pcReportParts->addWidget(BuildLogoPage());
    pcReportParts->addWidget(BuildHeaderPage());
    pcReportParts->addWidget(BuildFooterPage());

    auto *top = new QHBoxLayout;
    top->addWidget(btnSave);
    top->addWidget(btnCancel);
    top->addStretch(1);
    top->addWidget(btnClose);
    auto *body = new QHBoxLayout;
    body->addWidget(tvReportParts);
    body->addWidget(pcReportParts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    resize(720, 453);
    SetPlacement(DialogIds::ReportEditor, 720, 453);
    // Comes last, when the widgets exist and carry their names and text ids.
    FormCreate();
}

QWidget *TGUI_ReportEditorDlg::BuildOverviewPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsOverview");
    PB0 = Named(new TReportPagePreview(page), "PB0");
    // Half as large again as the other previews. Multiplying before dividing loses at most half a
    // pixel: 141 * 3 / 2 gives 211, while 141 * (3 / 2) would stay 141.
    PB0->setFixedSize(PreviewShort * 3 / 2, PreviewLong * 3 / 2);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(PB0, 0, Qt::AlignCenter);
    return page;
}

QWidget *TGUI_ReportEditorDlg::BuildMarginsPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsMargins");
    auto *margins = Named(new QGroupBox(page), "gbMargins", TextId(5025));
    sedtMarginTop = NamedSpinBox(margins, "sedtMarginTop", kLowestMargin, kMarginEditLimit);
    sedtMarginBottom = NamedSpinBox(margins, "sedtMarginBottom", kLowestMargin, kMarginEditLimit);
    sedtMarginLeft = NamedSpinBox(margins, "sedtMarginLeft", kLowestMargin, kMarginEditLimit);
    sedtMarginRight = NamedSpinBox(margins, "sedtMarginRight", kLowestMargin, kMarginEditLimit);
    auto *form = new QFormLayout(margins);
    form->addRow(Named(new QLabel(margins), "lblMarginTop", TextId(5006)), sedtMarginTop);
    form->addRow(Named(new QLabel(margins), "lblMarginBottom", TextId(5007)), sedtMarginBottom);
    form->addRow(Named(new QLabel(margins), "lblMarginLeft", TextId(5008)), sedtMarginLeft);
    form->addRow(Named(new QLabel(margins), "lblMarginRight", TextId(5009)), sedtMarginRight);

    auto *preview = Named(new QGroupBox(page), "gbPagePreview", TextId(5026));
    pnlMarginPreview = Named(new QWidget(preview), "pnlMarginPreview");
    pnlMarginPreview->setFixedSize(PreviewShort, PreviewLong);
    PB1 = Named(new TReportPagePreview(pnlMarginPreview), "PB1");
    auto *inner = new QVBoxLayout(pnlMarginPreview);
    // Without inner margins the preview fills its panel exactly, so the panel's fixed size is the
    // size of the paper shown.
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(PB1);
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(pnlMarginPreview, 0, Qt::AlignCenter);

    auto *layout = new QHBoxLayout(page);
    layout->addWidget(margins, 0, Qt::AlignTop);
    layout->addWidget(preview, 1);
    return page;
}

QWidget *TGUI_ReportEditorDlg::BuildOrientationPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsOrientation");
    auto *choice = Named(new QGroupBox(page), "gbOrientation", TextId(5027));
    rbPortrait = Named(new QRadioButton(choice), "rbPortrait", TextId(5013));
    rbLandscape = Named(new QRadioButton(choice), "rbLandscape", TextId(5012));
    rbPortrait->setChecked(true);
    auto *choices = new QVBoxLayout(choice);
    choices->addWidget(rbPortrait);
    choices->addWidget(rbLandscape);
    choices->addStretch(1);

    auto *preview = Named(new QGroupBox(page), "gbOrientationPreview", TextId(5028));
    pnlOrientation = Named(new QWidget(preview), "pnlOrientation");
    // Upright to begin with; ShapeOrientationPanel swaps the two sides for landscape, and the
    // layout inside makes the preview follow.
    pnlOrientation->setFixedSize(PreviewShort, PreviewLong);
    OB1 = Named(new TReportPagePreview(pnlOrientation), "OB1");
    auto *inner = new QVBoxLayout(pnlOrientation);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(OB1);
    auto *previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(pnlOrientation, 0, Qt::AlignCenter);

    auto *layout = new QHBoxLayout(page);
    layout->addWidget(choice, 0, Qt::AlignTop);
    layout->addWidget(preview, 1);
    return page;
}

QWidget *TGUI_ReportEditorDlg::BuildLogoPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsLogo");
    auto *picture = Named(new QGroupBox(page), "gbLogo", TextId(5032));
    iReportLogo = Named(new QLabel(picture), "iReportLogo");
    // The picture is stretched to the label whatever its proportions; the real measures stand in
    // the labels below.
    iReportLogo->setScaledContents(true);
    iReportLogo->setMinimumSize(200, 80);
    auto *pictureLayout = new QVBoxLayout(picture);
    pictureLayout->addWidget(iReportLogo, 1);

    auto *info = Named(new QGroupBox(page), "gbLogoInfo", TextId(5033));
    lblLogoHeight = Named(new QLabel(info), "lblLogoHeight");
    lblLogoWidth = Named(new QLabel(info), "lblLogoWidth");
    lblLogoSize = Named(new QLabel(info), "lblLogoSize");
    // Text id 0, since this button shows just an icon.
    btnLoadNewLogo = NamedButton(info, "btnLoadNewLogo", 0);
    btnLoadNewLogo->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    auto *form = new QFormLayout;
    form->addRow(Named(new QLabel(info), "lblHeightCaption", TextId(5003)), lblLogoHeight);
    form->addRow(Named(new QLabel(info), "lblWidthCaption", TextId(5004)), lblLogoWidth);
    form->addRow(Named(new QLabel(info), "lblSizeCaption", TextId(5005)), lblLogoSize);
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->addLayout(form, 1);
    infoLayout->addWidget(btnLoadNewLogo, 0, Qt::AlignBottom);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(picture, 1);
    layout->addWidget(info);
    return page;
}

QWidget *TGUI_ReportEditorDlg::BuildHeaderPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsHeader");
    auto *list = Named(new QGroupBox(page), "gbHeaderFields", TextId(5029));
    cxHeaderFields = Named(new QTableView(list), "cxHeaderFields");
    SetUpFieldGrid(cxHeaderFields);
    btnHeaderAdd = NamedButton(list, "btnHeaderAdd", TextId(5070));
    btnHeaderDelete = NamedButton(list, "btnHeaderDelete", TextId(5071));
    btnHeaderUp = NamedButton(list, "btnHeaderUp", TextId(5072));
    btnHeaderDown = NamedButton(list, "btnHeaderDown", TextId(5073));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnHeaderAdd);
    buttons->addWidget(btnHeaderDelete);
    buttons->addSpacing(12);
    buttons->addWidget(btnHeaderUp);
    buttons->addWidget(btnHeaderDown);
    buttons->addStretch(1);
    auto *listLayout = new QHBoxLayout(list);
    listLayout->addWidget(cxHeaderFields, 1);
    listLayout->addLayout(buttons);

    auto *details = Named(new QGroupBox(page), "gbHeaderField", TextId(5047));
    // This box edits the field focused in the grid. LoadHeaderDetails fills it and
    // HeaderDetailsEdited writes it back.
    cbEnabled = Named(new QCheckBox(details), "cbEnabled", TextId(5048));
    edtHeaderField = Named(new QLineEdit(details), "edtHeaderField");
    edtFieldKey = Named(new QLineEdit(details), "edtFieldKey");
    auto *form = new QFormLayout(details);
    form->addRow(QString(), cbEnabled);
    form->addRow(Named(new QLabel(details), "lblHeaderField", TextId(5083)), edtHeaderField);
    form->addRow(Named(new QLabel(details), "lblFieldKey", TextId(5049)), edtFieldKey);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(list, 1);
    layout->addWidget(details);
    return page;
}

QWidget *TGUI_ReportEditorDlg::BuildFooterPage() {
    auto *page = Named(new QWidget(pcReportParts), "tsFooter");
    auto *list = Named(new QGroupBox(page), "gbFooterFields", TextId(5030));
    cxFooterFields = Named(new QTableView(list), "cxFooterFields");
    SetUpFieldGrid(cxFooterFields);
    btnFooterAdd = NamedButton(list, "btnFooterAdd", TextId(5074));
    btnFooterDelete = NamedButton(list, "btnFooterDelete", TextId(5075));
    btnFooterUp = NamedButton(list, "btnFooterUp", TextId(5072));
    btnFooterDown = NamedButton(list, "btnFooterDown", TextId(5073));
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(btnFooterAdd);
    buttons->addWidget(btnFooterDelete);
    buttons->addSpacing(12);
    buttons->addWidget(btnFooterUp);
    buttons->addWidget(btnFooterDown);
    buttons->addStretch(1);
    auto *listLayout = new QHBoxLayout(list);
    listLayout->addWidget(cxFooterFields, 1);
    listLayout->addLayout(buttons);

    auto *details = Named(new QGroupBox(page), "gbFooterField", TextId(5031));
    cbFieldEnabled = Named(new QCheckBox(details), "cbFieldEnabled", TextId(5048));
    edtFieldDescription = Named(new QLineEdit(details), "edtFieldDescription");
    edtFieldName = Named(new QLineEdit(details), "edtFieldName");
    edtFieldValue = Named(new TButtonEdit(details), "edtFieldValue");
    // The button inside the value edit opens the placeholder menu; Wire connects it.
    actFieldValueTools = Named(edtFieldValue->AddButton(style()->standardIcon(QStyle::SP_ArrowDown)),
                               "actFieldValueTools");
    pmTools = Named(new QMenu(this), "pmTools");
    for (int i = 0; i < int(std::size(kPlaceholders)); ++i) {
        if (i == kTimePlaceholders)
            pmTools->addSeparator();
        // The action carries its placeholder as data, which Wire reads on a click, so the
        // translated menu text plays no part in what is inserted.
        QAction *action = Named(pmTools->addAction(QString()), kPlaceholders[i].Action, kPlaceholders[i].TextId);
        action->setData(QString::fromLatin1(kPlaceholders[i].Text));
    }
    // Percent, from 1 to 100. LoadFooterDetails shows 1 when there is no field, because the editor
    // cannot show 0.
    sedtFieldWidth = NamedSpinBox(details, "sedtFieldWidth", 1, 100);
    cbAllignment = Named(new QComboBox(details), "cbAllignment");
    // Three empty entries that get their texts by id. Their index is what FooterDetailsEdited
    // stores as the align mode, so the order must not change.
    cbAllignment->addItems({QString(), QString(), QString()});
    SetItemTextId(cbAllignment, 0, TextId(5022));
    SetItemTextId(cbAllignment, 1, TextId(5023));
    SetItemTextId(cbAllignment, 2, TextId(5024));

    auto *width = new QHBoxLayout;
    width->addWidget(sedtFieldWidth);
    width->addWidget(Named(new QLabel(QStringLiteral("[%]"), details), "lblPercent"));
    width->addStretch(1);
    auto *form = new QFormLayout(details);
    form->addRow(QString(), cbFieldEnabled);
    form->addRow(Named(new QLabel(details), "lblFieldDescription", TextId(5082)), edtFieldDescription);
    form->addRow(Named(new QLabel(details), "lblFieldName", TextId(5016)), edtFieldName);
    form->addRow(Named(new QLabel(details), "lblFieldValue", TextId(5017)), edtFieldValue);
    form->addRow(Named(new QLabel(details), "lblFieldWidth", TextId(5015)), width);
    form->addRow(Named(new QLabel(details), "lblAllignment", TextId(5014)), cbAllignment);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(list, 1);
    layout->addWidget(details);
    return page;
}

// ---- TFlow_ReportEditor -----------------------------------------------------

class TFlow_ReportEditor::THeaderModel : public TListModel<TReport_HeaderItem> {
public:
    using TListModel::TListModel;
};

class TFlow_ReportEditor::TFooterModel : public TListModel<TReport_FooterItem> {
public:
    using TListModel::TListModel;
};

// Keeps the loaded document between renderings, so that a changed margin costs a new layout but no
// new reading of the file.
struct TFlow_ReportEditor::TPreview {
    // The editor's own engine: rendering the margins preview never touches
    // the document a report print is working on.
    THtmlViewer Viewer;
    // The preview boxes hold a pointer to the first of these pages; RepaintPreviews must follow
    // whenever they are replaced.
    THtmlRenderedPages Pages;
    bool Loaded = false;
};

TFlow_ReportEditor::TFlow_ReportEditor(const TDialogEnvironment &env)
    : TFlow_ReportEditor(env, TReportEditorServices()) {}

// Builds the form, then the grid models, then the connections. Nothing is loaded here; Show does
// that.
TFlow_ReportEditor::TFlow_ReportEditor(const TDialogEnvironment &env, TReportEditorServices services)
    : TFlow_SettingsDialog(env), m_services(std::move(services)), m_preview(std::make_unique<TPreview>()) {
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::ReportEditor);
    if (m_services.Images)
        SetImageSource(m_services.Images);
    m_form.reset(new TGUI_ReportEditorDlg(env));
    TGUI_ReportEditorDlg &form = *m_form.get();
    // Hands the tree, the page stack and the three buttons to the settings dialog base, which is
    // done before the controller's own connections are made.
    AttachSettingsForm(&form, form.tvReportParts, form.pcReportParts, form.btnSave, form.btnClose, form.btnCancel);

    using Row = const TReport_HeaderItem &;
    // A column is a text id for the heading, a width and a function that gives the cell text.
    // Cells are asked from the item itself, so an edited item needs just a dataChanged to show its
    // new values.
    m_headerModel = new THeaderModel(
        {
            {TextId(5046), 50, [](Row r) { return r.GetOriginText(); }},
            {TextId(5045), 60, [](Row r) { return r.GetEnabledText(); }},
            {TextId(5084), 160, [](Row r) { return r.GetCaption(); }},
            {TextId(5044), 260, [](Row r) { return r.GetPattern(); }},
        },
        &form);
    using FRow = const TReport_FooterItem &;
    m_footerModel = new TFooterModel(
        {
            {TextId(5046), 50, [](FRow r) { return r.GetOriginText(); }},
            {TextId(5045), 60, [](FRow r) { return r.GetEnabledText(); }},
            {TextId(5018), 130, [](FRow r) { return r.GetCaption(); }},
            {TextId(5043), 150, [](FRow r) { return r.GetPattern(); }},
            {TextId(5019), 150, [](FRow r) { return r.GetValue(); }},
            {TextId(5020), 60, [](FRow r) { return r.GetWidthText(); }},
            {TextId(5021), 80, [](FRow r) { return r.GetAlignText(); }},
        },
        &form);
    // Fields marked deleted stay in the managers' lists until saved; the
    // grids do not show them.
    m_headerModel->SetFilter([](Row r, const QString &) { return !r.IsDeleted(); });
    m_footerModel->SetFilter([](FRow r, const QString &) { return !r.IsDeleted(); });
    // Shared by both grids. The model is set first, because heading texts and column widths need
    // the columns to exist.
    const auto attach = [&env](QTableView *grid, TListModelBase *model) {
        model->SetLineColors(env.TableLineColors);
        grid->setModel(model);
        const QList<int> ids = model->ColumnTextIds();
        const QList<int> widths = model->ColumnWidths();
        SetColumnTextIds(grid, ids);
        for (int column = 0; column < widths.size(); ++column)
            grid->setColumnWidth(column, widths[column]);
        if (env.FormSetup)
            env.FormSetup->ApplyTextByKind(grid);
    };
    attach(form.cxHeaderFields, m_headerModel);
    attach(form.cxFooterFields, m_footerModel);
    // Has to follow the attaching of the models: a view has no selection model before setModel,
    // and Wire connects to it.
    Wire();
}

TFlow_ReportEditor::~TFlow_ReportEditor() {
    // Nothing the form does while it is freed reaches the controller.
    DetachSettingsForm();
    // Frees the form while m_preview still exists, because the form's preview boxes point to pages
    // stored there.
    m_form.reset();
}

// The form is the context of the connections, so they end with it. Text edits use textEdited,
// which setText does not raise; toggled, valueChanged and currentIndexChanged are also raised by
// code, and the handlers rely on the loading guard to ignore those.
void TFlow_ReportEditor::Wire() {
    TGUI_ReportEditorDlg &form = *m_form.get();
    QObject *context = &form;
    for (int margin = 0; margin < mCount; ++margin)
        QObject::connect(MarginEdit(margin), &QSpinBox::valueChanged, context,
                         [this, margin](int value) { MarginChanged(margin, value); });
    // One radio button is enough: the two exclude each other, so the landscape button toggles on a
    // change in either direction.
    QObject::connect(form.rbLandscape, &QRadioButton::toggled, context, [this] { OrientationChanged(); });
    QObject::connect(form.btnLoadNewLogo, &QPushButton::clicked, context, [this] { ChooseLogo(); });

    // A current index that is not valid, as after the rows are gone, becomes row -1, which stands
    // for no field.
    QObject::connect(form.cxHeaderFields->selectionModel(), &QItemSelectionModel::currentRowChanged, context,
                     [this](const QModelIndex &current) { HeaderRowFocused(current.isValid() ? current.row() : -1); });
    QObject::connect(form.btnHeaderAdd, &QPushButton::clicked, context, [this] { AddHeaderField(); });
    QObject::connect(form.btnHeaderDelete, &QPushButton::clicked, context, [this] { DeleteHeaderField(); });
    QObject::connect(form.btnHeaderUp, &QPushButton::clicked, context, [this] { MoveHeaderField(-1); });
    QObject::connect(form.btnHeaderDown, &QPushButton::clicked, context, [this] { MoveHeaderField(1); });
    QObject::connect(form.cbEnabled, &QCheckBox::toggled, context, [this] { HeaderDetailsEdited(); });
    QObject::connect(form.edtHeaderField, &QLineEdit::textEdited, context, [this] { HeaderDetailsEdited(); });
    QObject::connect(form.edtFieldKey, &QLineEdit::textEdited, context, [this] { HeaderDetailsEdited(); });

    QObject::connect(form.cxFooterFields->selectionModel(), &QItemSelectionModel::currentRowChanged, context,
                     [this](const QModelIndex &current) { FooterRowFocused(current.isValid() ? current.row() : -1); });
    QObject::connect(form.btnFooterAdd, &QPushButton::clicked, context, [this] { AddFooterField(); });
    QObject::connect(form.btnFooterDelete, &QPushButton::clicked, context, [this] { DeleteFooterField(); });
    QObject::connect(form.btnFooterUp, &QPushButton::clicked, context, [this] { MoveFooterField(-1); });
    QObject::connect(form.btnFooterDown, &QPushButton::clicked, context, [this] { MoveFooterField(1); });
    QObject::connect(form.cbFieldEnabled, &QCheckBox::toggled, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.edtFieldDescription, &QLineEdit::textEdited, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.edtFieldName, &QLineEdit::textEdited, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.edtFieldValue, &QLineEdit::textEdited, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.sedtFieldWidth, &QSpinBox::valueChanged, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.cbAllignment, &QComboBox::currentIndexChanged, context, [this] { FooterDetailsEdited(); });
    QObject::connect(form.actFieldValueTools, &QAction::triggered, context, [this] {
        TGUI_ReportEditorDlg &f = *m_form.get();
        f.pmTools->popup(f.edtFieldValue->mapToGlobal(f.edtFieldValue->rect().topRight()));
    });
    // Separators are actions of the menu too, but carry no placeholder.
    for (QAction *action : form.pmTools->actions()) {
        if (action->isSeparator())
            continue;
        QObject::connect(action, &QAction::triggered, context,
                         [this, action] { AppendPlaceholder(action->data().toString()); });
    }
}

// The three group nodes lead to the overview page, and the nodes below them to the page they name.
void TFlow_ReportEditor::BuildTree() {
    ClearTree();
    QTreeWidgetItem *page = AddGroupNode(kPageGroup, TGUI_ReportEditorDlg::pgOverview);
    AddPageNode(page, kMarginsNode, TGUI_ReportEditorDlg::pgMargins, kMarginsImage);
    AddPageNode(page, kOrientationNode, TGUI_ReportEditorDlg::pgOrientation, kOrientationImage);
    QTreeWidgetItem *fields = AddGroupNode(kHeaderFooterGroup, TGUI_ReportEditorDlg::pgOverview);
    AddPageNode(fields, kHeaderNode, TGUI_ReportEditorDlg::pgHeader, kHeaderImage);
    AddPageNode(fields, kFooterNode, TGUI_ReportEditorDlg::pgFooter, kFooterImage);
    QTreeWidgetItem *logo = AddGroupNode(kLogoGroup, TGUI_ReportEditorDlg::pgOverview);
    AddPageNode(logo, kLogoNode, TGUI_ReportEditorDlg::pgLogo, kLogoImage);
}

void TFlow_ReportEditor::Show() {
    TGUI_ReportEditorDlg *form = m_form.get();
    if (!form)
        return;
    form->SetCaptionKey(kReportEditorCaption, HelpIndex);
    // The tree is made before the values are loaded, and the form is shown only after MarkClean,
    // so that it opens with its contents in place and nothing marked as changed.
    RebuildTree();
    {
        TLoadingGuard loading(*this);
        LoadAll();
    }
    // A picture chosen in an earlier showing but never saved must not be copied by the next Save.
    m_chosenLogo.clear();
    SetShown(true);
    MarkClean();
    form->ShowForm();
}

void TFlow_ReportEditor::Refresh() {
    TFlow_SettingsDialog::Refresh();
    // The grids' texts (yes and no, alignments) in the new language.
    TLoadingGuard loading(*this);
    // Filling the grids anew can lose the focused rows, so the two fields are remembered by
    // pointer and looked up again afterwards. The items themselves are not reloaded, so the
    // pointers stay good.
    TReport_HeaderItem *header = m_currentHeader;
    TReport_FooterItem *footer = m_currentFooter;
    FillHeaderGrid();
    FillFooterGrid();
    if (header)
        FocusHeaderRow(m_headerModel->RowOf(header));
    if (footer)
        FocusFooterRow(m_footerModel->RowOf(footer));
}

// ---- loading ----------------------------------------------------------------

TReportPageSettings TFlow_ReportEditor::CurrentSettings() const {
    // Starts from the stored settings so that values without an editor here, such as the logo file
    // name, go back unchanged. The edits are in millimetres and the settings in centimetres: 15
    // becomes 1.5.
    TReportPageSettings settings = m_services.ReadSettings ? m_services.ReadSettings() : TReportPageSettings();
    const TGUI_ReportEditorDlg &form = *m_form.get();
    settings.MarginLeft = form.sedtMarginLeft->value() / 10.0;
    settings.MarginRight = form.sedtMarginRight->value() / 10.0;
    settings.MarginTop = form.sedtMarginTop->value() / 10.0;
    settings.MarginBottom = form.sedtMarginBottom->value() / 10.0;
    settings.Landscape = form.rbLandscape->isChecked();
    return settings;
}

// Maps a margin index to its edit, the same index that m_margins uses. An index other than the
// first three gives the right margin.
QSpinBox *TFlow_ReportEditor::MarginEdit(int margin) const {
    switch (margin) {
    case mTop:
        return m_form->sedtMarginTop;
    case mBottom:
        return m_form->sedtMarginBottom;
    case mLeft:
        return m_form->sedtMarginLeft;
    default:
        return m_form->sedtMarginRight;
    }
}

// Expects the caller to hold a loading guard, as Show does, since filling the margin and
// orientation widgets raises their change signals.
void TFlow_ReportEditor::LoadAll() {
    const TReportPageSettings settings =
        m_services.ReadSettings ? m_services.ReadSettings() : TReportPageSettings();
    LoadMargins(settings);
    LoadOrientation(settings);
    LoadLogo(settings);
    // Cleared before the grids are filled, so that the details start empty and no pointer from an
    // earlier load is used.
    m_currentHeader = nullptr;
    m_currentFooter = nullptr;
    FillHeaderGrid();
    FillFooterGrid();
    LoadHeaderDetails();
    LoadFooterDetails();
    UpdateHeaderButtons();
    UpdateFooterButtons();
    // Set here because MarginChanged returns at once during a load and would leave the old values.
    // The rendering at the end takes its margins from this array.
    m_margins[mTop] = settings.MarginTop;
    m_margins[mBottom] = settings.MarginBottom;
    m_margins[mLeft] = settings.MarginLeft;
    m_margins[mRight] = settings.MarginRight;
    RenderPreview();
}

// Rounds to the nearest millimetre, halves upwards: 1.5 cm shows as 15 and 1.25 cm as 13. This
// touches the edits alone; the working margins are set by the callers.
void TFlow_ReportEditor::LoadMargins(const TReportPageSettings &settings) {
    // Centimetres to whole millimetres; the configuration keeps whole
    // tenths of a centimetre.
    const auto millimetres = [](double cm) { return int(std::lround(cm * 10.0)); };
    m_form->sedtMarginTop->setValue(millimetres(settings.MarginTop));
    m_form->sedtMarginBottom->setValue(millimetres(settings.MarginBottom));
    m_form->sedtMarginLeft->setValue(millimetres(settings.MarginLeft));
    m_form->sedtMarginRight->setValue(millimetres(settings.MarginRight));
}

void TFlow_ReportEditor::LoadOrientation(const TReportPageSettings &settings) {
    if (settings.Landscape)
        m_form->rbLandscape->setChecked(true);
    else
        m_form->rbPortrait->setChecked(true);
    // Called directly, because setChecked raises no signal when the button already was in that
    // state, and the panel would then keep its old shape.
    ShapeOrientationPanel();
}

void TFlow_ReportEditor::LoadLogo(const TReportPageSettings &settings) {
    // Zeros and an empty picture come first, so that the early returns below (no name, no file, an
    // unreadable picture) leave no trace of an earlier logo.
    ShowLogoInfo(0, 0, 0);
    m_form->iReportLogo->clear();
    const QString &name = settings.LogoFileName;
    if (name.isEmpty() || Environment().ProgramFolder.isEmpty())
        return;
    const QString path = Environment().ProgramFolder + kLogoFolder + name;
    if (!QFileInfo(path).isFile())
        return;
    QImage picture;
    if (!picture.load(path))
        return;
    m_form->iReportLogo->setPixmap(QPixmap::fromImage(picture));
    // Height and width are those of the picture itself, and the size is that of the file, not of
    // the unpacked image.
    ShowLogoInfo(picture.height(), picture.width(), FileSizeOf(path));
}

void TFlow_ReportEditor::ShowLogoInfo(int height, int width, qint64 size) {
    const TGUI_ReportEditorDlg &form = *m_form.get();
    const QString pixels = form.GetText(kPixels);
    form.lblLogoHeight->setText(QString::number(height) + u' ' + pixels);
    form.lblLogoWidth->setText(QString::number(width) + u' ' + pixels);
    form.lblLogoSize->setText(QString::number(size) + u' ' + form.GetText(kBytes));
}

// ---- the preview ------------------------------------------------------------

int TFlow_ReportEditor::PreviewPageCount() const {
    return int(m_preview->Pages.Pages.size());
}

// Lays out the sample page with the working margins and gives it to the boxes. It is the one place
// that replaces the stored pages. The counter goes up for attempts that end without a picture as
// well.
void TFlow_ReportEditor::RenderPreview() {
    ++m_renderCount;
    TPreview &preview = *m_preview;
    THtmlViewer &viewer = preview.Viewer;
    // Copied before any early return, because MarginChanged compares with these values to tell
    // whether the margins differ from those last used.
    viewer.PrintMarginTop = m_margins[mTop];
    viewer.PrintMarginBottom = m_margins[mBottom];
    viewer.PrintMarginLeft = m_margins[mLeft];
    viewer.PrintMarginRight = m_margins[mRight];
    // A preview that cannot be made keeps the last picture.
    try {
        // The flag is set after a successful load only, so a file that could not be read is tried
        // again at the next rendering.
        if (!preview.Loaded) {
            if (Environment().ProgramFolder.isEmpty())
                return;
            QString error;
            if (!viewer.LoadFromFile(Environment().ProgramFolder + kPreviewFile, &error))
                return;
            preview.Loaded = true;
        }
        // Always portrait: the landscape preview shows the same page stretched into a box lying on
        // its side. Without a printer system, A4 without layout margins is used.
        const QPageLayout layout =
            m_services.PrinterSystem
                ? m_services.PrinterSystem->DefaultPageLayout(QPageLayout::Portrait)
                : QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
        THtmlRenderedPages pages = viewer.RenderPages(layout, 96);
        // Tested before the old pages are replaced, so an empty result leaves the earlier picture
        // standing.
        if (pages.Pages.empty() || pages.PageSize.isEmpty())
            return;
        // From here until RepaintPreviews the boxes point to pages that are gone. No paint comes
        // between, as both run in one call and repaints wait for the event loop.
        preview.Pages = std::move(pages);
    } catch (...) {
        return;
    }
    RepaintPreviews();
}

void TFlow_ReportEditor::RepaintPreviews() {
    // Without any page the boxes get a null pointer and draw empty paper.
    const THtmlRenderedPages &pages = m_preview->Pages;
    const QPicture *first = pages.Pages.empty() ? nullptr : &pages.Pages.front();
    for (TReportPagePreview *box : {m_form->PB0, m_form->PB1, m_form->OB1})
        box->SetPage(first, pages.PageSize);
}

void TFlow_ReportEditor::MarginChanged(int margin, int value) {
    if (IsLoading())
        return;
    if (value < kLowestMargin || value > kHighestMargin) {
        // Ignored: the edit shows the working margin again, so that Save
        // never stores what was refused.
        TLoadingGuard loading(*this);
        // The guard above makes the valueChanged raised by this call return at once. Typing 150
        // over a working margin of 2.5 cm brings 25 back.
        MarginEdit(margin)->setValue(int(std::lround(m_margins[margin] * 10.0)));
        return;
    }
    // Millimetres to centimetres: 25 becomes 2.5.
    m_margins[margin] = value / 10.0;
    // The viewer still holds the margins of the last rendering. An exact comparison of doubles is
    // enough, since they were copied from m_margins and not computed.
    const THtmlViewer &viewer = m_preview->Viewer;
    if (m_margins[mTop] != viewer.PrintMarginTop || m_margins[mBottom] != viewer.PrintMarginBottom ||
        m_margins[mLeft] != viewer.PrintMarginLeft || m_margins[mRight] != viewer.PrintMarginRight)
        RenderPreview();
    MarkModified(MarginEdit(margin));
}

void TFlow_ReportEditor::OrientationChanged() {
    // Done during a load too, so that the panel fits the button; marking as modified is left to
    // changes by the user.
    ShapeOrientationPanel();
    if (IsLoading())
        return;
    MarkModified(m_form->rbLandscape);
    m_form->OB1->update();
}

// Takes the shape from the radio button instead of a stored value, so it may be called at any time
// and any number of times.
void TFlow_ReportEditor::ShapeOrientationPanel() {
    const bool landscape = m_form->rbLandscape->isChecked();
    if (landscape)
        m_form->pnlOrientation->setFixedSize(TGUI_ReportEditorDlg::PreviewLong, TGUI_ReportEditorDlg::PreviewShort);
    else
        m_form->pnlOrientation->setFixedSize(TGUI_ReportEditorDlg::PreviewShort, TGUI_ReportEditorDlg::PreviewLong);
}

// ---- the logo ---------------------------------------------------------------

void TFlow_ReportEditor::ChooseLogo() {
    TGUI_ReportEditorDlg &form = *m_form.get();
    const QString folder = Environment().ProgramFolder + QStringLiteral("Template/");
    // The service, when given, replaces the file dialog. Either way an empty path means that
    // nothing was chosen and the editor stays as it was.
    const QString path = m_services.ChooseLogoFile
                             ? m_services.ChooseLogoFile(&form, folder, kLogoFilter)
                             : QFileDialog::getOpenFileName(&form, QString(), folder, kLogoFilter);
    if (path.isEmpty())
        return;
    // A reader is used in place of QImage::load because it can say why a picture failed. A failure
    // leaves the shown logo and the earlier choice alone.
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        ShowMessageBoxOnForm(form,
                             FillPlaceholders(form.GetText(kPictureNotLoaded),
                                              {QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                                               reader.errorString()}),
                             mkError, mbOk);
        return;
    }
    form.iReportLogo->setPixmap(QPixmap::fromImage(picture));
    ShowLogoInfo(picture.height(), picture.width(), FileSizeOf(path));
    // Just the path is kept. SaveLogo reads the file again when it copies, so the file has to
    // exist until then.
    m_chosenLogo = path;
    MarkModified(form.btnLoadNewLogo);
}

// Copies the chosen picture to the program's image folder and, when there is an event report
// folder, to that as well. Having nothing to copy counts as success. A failure adds its text to
// the list and keeps the choice for the next Save.
bool TFlow_ReportEditor::SaveLogo(QStringList &failures) {
    if (m_chosenLogo.isEmpty() || Environment().ProgramFolder.isEmpty())
        return true;
    // The picture keeps its file name in both places: club.png goes to
    // Template/Layout/Images/club.png and to Layout/Images/club.png below the event folder. A file
    // of that name already there is replaced.
    const QString name = QFileInfo(m_chosenLogo).fileName();
    QString error;
    // The configuration names the new picture only once it is in place.
    if (!CopyPicture(m_chosenLogo, Environment().ProgramFolder + kLogoFolder + name, error)) {
        failures << error;
        return false;
    }
    if (m_services.SetLogoFileName)
        m_services.SetLogoFileName(name);
    // No service or an empty answer means that there is no event to supply, and the program's copy
    // is enough.
    const QString eventFolder = m_services.EventReportFolder ? m_services.EventReportFolder() : QString();
    if (!eventFolder.isEmpty()) {
        const QString folder = FolderWithSlash(eventFolder) + QStringLiteral("Layout/Images/");
        if (!CopyPicture(m_chosenLogo, folder + name, error)) {
            // Kept as chosen: the next Save copies it again.
            failures << error;
            return false;
        }
    }
    // Reached when the copies are made, so a later Save without a new choice copies nothing.
    m_chosenLogo.clear();
    return true;
}

void TFlow_ReportEditor::AppendPlaceholder(const QString &placeholder) {
    if (!m_currentFooter || IsLoading())
        return;
    // Added at the end of the text, not at the cursor: "Start " with the time entry becomes "Start
    // [TIME]". As setText raises no textEdited, the edit is reported by hand on the next line.
    m_form->edtFieldValue->setText(m_form->edtFieldValue->text() + placeholder);
    FooterDetailsEdited();
}

// ---- the grids --------------------------------------------------------------

void TFlow_ReportEditor::FillHeaderGrid() {
    // Hands over the manager's items in their list order, including those marked deleted, which
    // the model's filter hides. Row numbers of the grid and places in the manager's list can
    // therefore differ. Without a manager the grid is empty.
    std::vector<TReport_HeaderItem *> rows;
    if (TReport_HeaderManager *headers = m_services.Headers)
        for (int i = 0; i < headers->Count(); ++i)
            rows.push_back(headers->GetItem(i));
    m_headerModel->SetRows(std::move(rows));
}

void TFlow_ReportEditor::FillFooterGrid() {
    // Built like the header rows: borrowed pointers that have to be filled again after the manager
    // frees or reorders items.
    std::vector<TReport_FooterItem *> rows;
    if (TReport_FooterManager *footers = m_services.Footers)
        for (int i = 0; i < footers->Count(); ++i)
            rows.push_back(footers->GetItem(i));
    m_footerModel->SetRows(std::move(rows));
}

// Gives a row of the filtered grid, or -1 when none is current. Use RowAt to get the item; the
// number is no index into the manager's list.
int TFlow_ReportEditor::FocusedHeaderRow() const {
    const QModelIndex current = m_form->cxHeaderFields->currentIndex();
    return current.isValid() ? current.row() : -1;
}

int TFlow_ReportEditor::FocusedFooterRow() const {
    const QModelIndex current = m_form->cxFooterFields->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Accepts a row out of range, such as -1 for a field that is no longer shown, and then empties the
// details instead.
void TFlow_ReportEditor::FocusHeaderRow(int row) {
    QTableView *grid = m_form->cxHeaderFields;
    if (row < 0 || row >= m_headerModel->rowCount()) {
        grid->clearSelection();
        HeaderRowFocused(-1);
        return;
    }
    grid->setCurrentIndex(m_headerModel->index(row, 0));
    grid->selectRow(row);
    // The same row as before tells nothing: load it anyway.
    HeaderRowFocused(row);
}

// As for the header, the details are loaded even if the row did not change, because a refill may
// have put another field at the same row.
void TFlow_ReportEditor::FocusFooterRow(int row) {
    QTableView *grid = m_form->cxFooterFields;
    if (row < 0 || row >= m_footerModel->rowCount()) {
        grid->clearSelection();
        FooterRowFocused(-1);
        return;
    }
    grid->setCurrentIndex(m_footerModel->index(row, 0));
    grid->selectRow(row);
    FooterRowFocused(row);
}

// The single path by which a focused row becomes the current field; row -1 leaves no current
// field. The details follow m_currentHeader, so they are loaded after it is set.
void TFlow_ReportEditor::HeaderRowFocused(int row) {
    m_currentHeader = m_headerModel->RowAt(row);
    LoadHeaderDetails();
    UpdateHeaderButtons();
}

void TFlow_ReportEditor::FooterRowFocused(int row) {
    m_currentFooter = m_footerModel->RowAt(row);
    LoadFooterDetails();
    UpdateFooterButtons();
}

// Fills the details box from the current header field, or empties and disables it when there is
// none. The guard keeps the toggled signal of the check box from writing half-filled editors back
// into the item.
void TFlow_ReportEditor::LoadHeaderDetails() {
    TLoadingGuard loading(*this);
    TGUI_ReportEditorDlg &form = *m_form.get();
    const TReport_HeaderItem *item = m_currentHeader;
    form.cbEnabled->setChecked(item && item->Enabled());
    form.edtHeaderField->setText(item ? item->GetCaption() : QString());
    form.edtFieldKey->setText(item ? item->GetPattern() : QString());
    // The enabled mark and the pattern can be changed on system fields as well.
    form.cbEnabled->setEnabled(item != nullptr);
    form.edtFieldKey->setEnabled(item != nullptr);
    // A system field keeps its caption and cannot be deleted.
    const bool userField = item && !item->IsSystemItem();
    form.edtHeaderField->setEnabled(userField);
    form.btnHeaderDelete->setEnabled(userField);
}

// The guard matters more here than for the header: the width and alignment editors signal changes
// by code too, and would write the other editors' old contents into the field just focused.
void TFlow_ReportEditor::LoadFooterDetails() {
    TLoadingGuard loading(*this);
    TGUI_ReportEditorDlg &form = *m_form.get();
    const TReport_FooterItem *item = m_currentFooter;
    form.cbFieldEnabled->setChecked(item && item->Enabled());
    form.edtFieldDescription->setText(item ? item->GetCaption() : QString());
    form.edtFieldName->setText(item ? item->GetPattern() : QString());
    form.edtFieldValue->setText(item ? item->GetValue() : QString());
    form.sedtFieldWidth->setValue(item ? item->GetWidth() : 1);
    // A mode outside the list shows no choice: with three entries, 0 to 2 are selected and 3 gives
    // -1, as does having no field.
    const int align = item ? item->GetAlignMode() : -1;
    form.cbAllignment->setCurrentIndex(align >= 0 && align < form.cbAllignment->count() ? align : -1);
    for (QWidget *editor : std::initializer_list<QWidget *>{form.cbFieldEnabled, form.edtFieldName,
                                                            form.edtFieldValue, form.sedtFieldWidth,
                                                            form.cbAllignment})
        editor->setEnabled(item != nullptr);
    const bool userField = item && !item->IsSystemItem();
    // The description follows the same rule as a header's caption: fixed for system fields, free
    // for the user's own.
    form.edtFieldDescription->setEnabled(userField);
    form.btnFooterDelete->setEnabled(userField);
}

void TFlow_ReportEditor::HeaderDetailsEdited() {
    TReport_HeaderItem *item = m_currentHeader;
    if (IsLoading() || !item)
        return;
    const TGUI_ReportEditorDlg &form = *m_form.get();
    // The item in the manager is changed at once, so the grid and a later Save see it; Cancel gets
    // the old values back by reloading the manager.
    item->SetEnabled(form.cbEnabled->isChecked());
    item->SetPattern(form.edtFieldKey->text());
    if (!item->IsSystemItem())
        item->SetFieldName(form.edtHeaderField->text());
    MarkModified(form.cxHeaderFields);
    // Telling the view that one row changed redraws it and keeps the focus, which filling the grid
    // anew for each key pressed might not.
    const int row = m_headerModel->RowOf(item);
    if (row >= 0)
        emit m_headerModel->dataChanged(m_headerModel->index(row, 0),
                                        m_headerModel->index(row, m_headerModel->columnCount() - 1));
}

// Writes all the editors back, whichever of them changed. That is correct because
// LoadFooterDetails filled them from this same item.
void TFlow_ReportEditor::FooterDetailsEdited() {
    TReport_FooterItem *item = m_currentFooter;
    if (IsLoading() || !item)
        return;
    const TGUI_ReportEditorDlg &form = *m_form.get();
    item->SetEnabled(form.cbFieldEnabled->isChecked());
    item->SetPattern(form.edtFieldName->text());
    item->SetValue(form.edtFieldValue->text());
    item->SetWidth(form.sedtFieldWidth->value());
    // With no choice shown, the stored mode is left alone, so editing another value does not
    // overwrite a mode that the list cannot show.
    if (form.cbAllignment->currentIndex() >= 0)
        item->SetAlignMode(uint8_t(form.cbAllignment->currentIndex()));
    if (!item->IsSystemItem())
        item->SetFieldName(form.edtFieldDescription->text());
    MarkModified(form.cxFooterFields);
    const int row = m_footerModel->RowOf(item);
    if (row >= 0)
        emit m_footerModel->dataChanged(m_footerModel->index(row, 0),
                                        m_footerModel->index(row, m_footerModel->columnCount() - 1));
}

// Looks at visible rows: with three of them, row 0 can go down only, row 2 up only, and row -1
// neither way. The delete button is not handled here but in LoadHeaderDetails.
void TFlow_ReportEditor::UpdateHeaderButtons() {
    TGUI_ReportEditorDlg &form = *m_form.get();
    const int row = FocusedHeaderRow();
    const int rows = m_headerModel->rowCount();
    form.btnHeaderAdd->setEnabled(m_services.Headers != nullptr);
    form.btnHeaderUp->setEnabled(row > 0 && row < rows);
    form.btnHeaderDown->setEnabled(row >= 0 && row < rows - 1);
}

// Call it after the footer grid is filled or its focus moves, since both the row and the number of
// rows count.
void TFlow_ReportEditor::UpdateFooterButtons() {
    TGUI_ReportEditorDlg &form = *m_form.get();
    const int row = FocusedFooterRow();
    const int rows = m_footerModel->rowCount();
    form.btnFooterAdd->setEnabled(m_services.Footers != nullptr);
    form.btnFooterUp->setEnabled(row > 0 && row < rows);
    form.btnFooterDown->setEnabled(row >= 0 && row < rows - 1);
}

// ---- the field lists ---------------------------------------------------------

void TFlow_ReportEditor::AddHeaderField() {
    if (!m_services.Headers)
        return;
    // The grid is filled again to show the new item, and the last row is then focused so that its
    // details can be typed at once.
    m_services.Headers->AddItem();
    FillHeaderGrid();
    FocusHeaderRow(m_headerModel->rowCount() - 1);
    MarkModified(m_form->btnHeaderAdd);
}

// Does nothing without a footer manager. The new field exists in the manager at once, but reaches
// the file on Save.
void TFlow_ReportEditor::AddFooterField() {
    if (!m_services.Footers)
        return;
    // The width editor starts at 1 %.
    m_services.Footers->AddItem()->SetWidth(1);
    FillFooterGrid();
    FocusFooterRow(m_footerModel->rowCount() - 1);
    MarkModified(m_form->btnFooterAdd);
}

// Only marks the field, so that Cancel can bring it back by a reload. System fields are refused
// here too, not just by the disabled button.
void TFlow_ReportEditor::DeleteHeaderField() {
    TReport_HeaderItem *item = m_currentHeader;
    if (!m_services.Headers || !item || item->IsSystemItem())
        return;
    // Marked before the grid is filled, because the filter asks the item whether it is deleted.
    m_services.Headers->MarkDeleted(item);
    // The field is gone from the grid: no field is current.
    m_currentHeader = nullptr;
    m_form->cxHeaderFields->clearSelection();
    FillHeaderGrid();
    LoadHeaderDetails();
    MarkModified(m_form->btnHeaderDelete);
    UpdateHeaderButtons();
    m_form->btnHeaderDelete->setEnabled(false);
}

void TFlow_ReportEditor::DeleteFooterField() {
    TReport_FooterItem *item = m_currentFooter;
    if (!m_services.Footers || !item || item->IsSystemItem())
        return;
    m_services.Footers->MarkDeleted(item);
    // Saving frees the marked fields, so the pointer must not be kept: SaveSettings looks up the
    // current field after the managers have saved.
    m_currentFooter = nullptr;
    m_form->cxFooterFields->clearSelection();
    FillFooterGrid();
    LoadFooterDetails();
    MarkModified(m_form->btnFooterDelete);
    UpdateFooterButtons();
    m_form->btnFooterDelete->setEnabled(false);
}

// Step is -1 for up and 1 for down. The neighbour is sought among the visible rows, so one press
// always moves past a visible field.
void TFlow_ReportEditor::MoveHeaderField(int step) {
    TReport_HeaderManager *headers = m_services.Headers;
    const int row = FocusedHeaderRow();
    const int other = row + step;
    if (!headers || row < 0 || other < 0 || other >= m_headerModel->rowCount())
        return;
    // Remembered as a pointer, since its row number is no longer right once the items have moved.
    TReport_HeaderItem *item = m_headerModel->RowAt(row);
    // Places in the whole list, where fields marked deleted still stand.
    headers->MoveItem(headers->IndexOf(item), headers->IndexOf(m_headerModel->RowAt(other)));
    FillHeaderGrid();
    // The focus goes with the moved field, so pressing the button again moves the same field
    // further.
    FocusHeaderRow(m_headerModel->RowOf(item));
    MarkModified(step < 0 ? m_form->btnHeaderUp : m_form->btnHeaderDown);
}

void TFlow_ReportEditor::MoveFooterField(int step) {
    TReport_FooterManager *footers = m_services.Footers;
    const int row = FocusedFooterRow();
    const int other = row + step;
    if (!footers || row < 0 || other < 0 || other >= m_footerModel->rowCount())
        return;
    TReport_FooterItem *item = m_footerModel->RowAt(row);
    // Example with A, B marked deleted, and C: moving C up goes from visible row 1 to 0, but from
    // place 2 to place 0 in the manager's list. Using the row numbers would move B instead.
    footers->MoveItem(footers->IndexOf(item), footers->IndexOf(m_footerModel->RowAt(other)));
    FillFooterGrid();
    FocusFooterRow(m_footerModel->RowOf(item));
    MarkModified(step < 0 ? m_form->btnFooterUp : m_form->btnFooterDown);
}

// ---- Save and Cancel ---------------------------------------------------------

bool TFlow_ReportEditor::SaveSettings() {
    QStringList failures;
    {
        // The block ends the busy cursor and the loading guard before a failure is shown, so the
        // message appears with the normal cursor.
        TBusyCursor busy;
        // Settings and logo name are handed over before the configuration is saved, so that one
        // write covers both.
        if (m_services.StoreSettings)
            m_services.StoreSettings(CurrentSettings());
        // The result is not needed: a failure is in the list already, and the remaining steps are
        // still tried, so one bad file does not keep the others from being saved.
        SaveLogo(failures);
        if (m_services.SaveConfig && !m_services.SaveConfig())
            failures << m_services.ConfigFileName;
        // Saving frees the fields marked deleted: the grids are filled
        // again at once, the current fields kept.
        TLoadingGuard loading(*this);
        // These fields outlast the save, because deleting a field clears the current pointer
        // first.
        TReport_HeaderItem *header = m_currentHeader;
        TReport_FooterItem *footer = m_currentFooter;
        if (m_services.Headers && !m_services.Headers->Save())
            failures << m_services.Headers->FilePath();
        if (m_services.Footers && !m_services.Footers->Save())
            failures << m_services.Footers->FilePath();
        FillHeaderGrid();
        FillFooterGrid();
        FocusHeaderRow(m_headerModel->RowOf(header));
        FocusFooterRow(m_footerModel->RowOf(footer));
    }
    // Any failure makes the whole save count as failed, with the causes shown together, one per
    // line.
    if (!failures.isEmpty()) {
        QStringList shown;
        for (const QString &failure : failures)
            shown << QDir::toNativeSeparators(failure);
        ReportFileNotSaved(shown.join(u'\n'));
        return false;
    }
    m_form->btnHeaderDelete->setEnabled(false);
    m_form->btnFooterDelete->setEnabled(false);
    UpdateHeaderButtons();
    UpdateFooterButtons();
    return true;
}

// Puts back the stored settings and reloads both field lists from the managers, dropping unsaved
// edits, new fields and deletion marks.
void TFlow_ReportEditor::RevertSettings() {
    TBusyCursor busy;
    const TReportPageSettings settings =
        m_services.ReadSettings ? m_services.ReadSettings() : TReportPageSettings();
    LoadMargins(settings);
    LoadOrientation(settings);
    LoadLogo(settings);
    m_chosenLogo.clear();

    // The fields of the files: the current ones are freed by the reload.
    const int headerRow = FocusedHeaderRow();
    const int footerRow = FocusedFooterRow();
    m_currentHeader = nullptr;
    m_currentFooter = nullptr;
    if (m_services.Headers)
        m_services.Headers->Reload();
    if (m_services.Footers)
        m_services.Footers->Reload();
    FillHeaderGrid();
    FillFooterGrid();
    // Limited to the last row: row 4 with three rows left becomes row 2. An empty grid gives -1,
    // and so does having had no focused row.
    FocusHeaderRow(std::min(headerRow, m_headerModel->rowCount() - 1));
    FocusFooterRow(std::min(footerRow, m_footerModel->rowCount() - 1));
    m_form->btnHeaderDelete->setEnabled(false);
    m_form->btnFooterDelete->setEnabled(false);

    // The preview follows the margins loaded again.
    const double loaded[mCount] = {settings.MarginTop, settings.MarginBottom, settings.MarginLeft,
                                   settings.MarginRight};
    // The comparison saves a rendering when the margins never changed. The loaded values must
    // stand in the order of the margin indexes, as they are compared and copied by position.
    if (!std::equal(std::begin(loaded), std::end(loaded), std::begin(m_margins))) {
        std::copy(std::begin(loaded), std::end(loaded), std::begin(m_margins));
        RenderPreview();
    } else {
        RepaintPreviews();
    }
}
