/*
 * Builds the paged settings window for race measurement and moves its values between the controls
 * and the race configuration. The form class only creates the controls; the controller describes
 * each value in BuildBindings as a binding that can load it, report what is shown and, for values
 * that are saved, store it. LoadValues runs the bindings and remembers what the controls then show
 * in m_loaded, and SaveSettings stores only the bindings whose control now shows something else.
 * m_loaded runs parallel to m_bindings, so both must keep the same order. ApplyEnablingRules
 * recalculates which controls can be edited after a load and after a change, and controls listed
 * in m_shownOnly end up disabled whatever the other rules say.
 */
#include "gui/race/Measurement.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "gui/FormControls.h"
#include "platform/EventBus.h"
#include "race/RaceConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTime>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int kMeasurementHelpIndex = 76;
constexpr int kDaySeconds = 24 * 60 * 60;
// The bits of AutoStartingMode that have a box: practice, training,
// qualifying, final.
constexpr int kAutoStartBits = 1 | 2 | 4 | 8;

// ---- building the form

QLabel *Header(QWidget *page, const char *name, int textId) {
    // The page must already have its layout, which AddPage installs. The header is appended to it,
    // so the order of the calls in the constructor is the order on the screen.
    auto *header = Named(new QLabel(page), name, textId);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    page->layout()->addWidget(header);
    return header;
}

// Places the box on a line of its own straight away. Boxes that share a line with other controls
// are created with Named instead and handed to Row, which does the placing.
QCheckBox *Check(QWidget *page, const char *name, int textId) {
    auto *box = Named(new QCheckBox(page), name, textId);
    page->layout()->addWidget(box);
    return box;
}

// A row of the page: the widgets side by side, left-aligned.
QWidget *Row(QWidget *page, std::initializer_list<QWidget *> widgets) {
    auto *row = new QWidget(page);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets) {
        // The widgets were created as children of the page. From here on the row is their parent,
        // so it deletes them and they move, hide and show with it.
        widget->setParent(row);
        layout->addWidget(widget);
    }
    layout->addStretch();
    page->layout()->addWidget(row);
    return row;
}

// A group of radio buttons in a row of its own, so that they exclude each
// other and nothing else.
template <size_t N>
QWidget *RadioRow(QWidget *page, QRadioButton *(&buttons)[N], const char *const (&names)[N],
                  const int (&textIds)[N]) {
    // The row is the parent of the buttons because Qt applies auto-exclusion among radio buttons
    // with the same parent. Created directly on the page, two groups there would uncheck each
    // other. The array references make the compiler insist on equal numbers of buttons, names and
    // texts, which are matched by position.
    auto *row = new QWidget(page);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 0, 0);
    for (size_t i = 0; i < N; ++i) {
        buttons[i] = Named(new QRadioButton(row), names[i], textIds[i]);
        layout->addWidget(buttons[i]);
    }
    // The stretch stays the last item and keeps the buttons to the left. The print row in the
    // constructor counts on it when it inserts more widgets just before the end.
    layout->addStretch();
    page->layout()->addWidget(row);
    return row;
}

// ---- values

// Seconds as the time of day the time edit shows; whole days are dropped
// and a negative value shows midnight.
QTime TimeOfSeconds(int seconds) {
    // A QTime cannot hold 24 hours or more, hence the remainder. For example, 90000 seconds give
    // 90000 % 86400 = 3600 and show as 01:00:00, while -5 and 0 both show 00:00:00.
    return QTime(0, 0).addSecs(seconds > 0 ? seconds % kDaySeconds : 0);
}

} // namespace

// ---- the form -------------------------------------------------------------------

int TGUI_MeasurementDlg::SheetNumber(TPage page) {
    // Indexed by the page value, so the entries must follow the order of TPage, and a new page
    // needs an entry at its own position. The number only goes into the object name of the page
    // here; the position in the stack is the page value itself.
    static constexpr int kSheets[pgCount] = {0, 11, 10, 16, 2, 12, 8};
    return page >= 0 && page < pgCount ? kSheets[page] : -1;
}

QWidget *TGUI_MeasurementDlg::AddPage(TPage page) {
    auto *widget = new QWidget(cxPageControl);
    widget->setObjectName(QStringLiteral("cxTabSheet%1").arg(SheetNumber(page)));
    // Installs the layout on the page, where Header, Check, Row and RadioRow find it through
    // page->layout(). The casts to QVBoxLayout in the constructor also depend on this exact type.
    new QVBoxLayout(widget);
    // The stack index has to equal the page value. QStackedWidget appends a widget whose index
    // lies beyond its current count, so pages are to be added in rising order of TPage; skipping
    // one would shift the pages after it.
    cxPageControl->insertWidget(int(page), widget);
    return widget;
}

// Creates the controls page by page and then the window around them. The widgets are owned through
// their Qt parents and go with the form, so the member pointers must not be deleted. No values are
// set here: they come from the controller's bindings.
TGUI_MeasurementDlg::TGUI_MeasurementDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env) {
    setObjectName(QStringLiteral("frmMeasurement"));

    tvOptions = Named(new QTreeWidget(this), "tvOptions");
    tvOptions->setHeaderHidden(true);
    tvOptions->setColumnCount(1);
    tvOptions->setFixedWidth(230);
    cxPageControl = Named(new QStackedWidget(this), "cxPageControl");
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));

    // ---- the page of the group nodes
    {
        QWidget *page = AddPage(pgLogo);
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- timing: marks, finish mode, transponders, lap signals
    {
        QWidget *page = AddPage(pgTiming);
        Header(page, "pnlHeader25", TextId(17309));
        lMissTime = NamedLabel(page, "lMissTime", TextId(17310));
        // Shown in whole seconds, while the configuration holds milliseconds. The upper end of
        // 99999 becomes 99,999,000 when it is stored, which still fits a 32-bit int; a much larger
        // range would overflow there.
        sedtMediumTime = NamedSpinBox(page, "sedtMediumTime", 0, 99999);
        lMissFlag = NamedLabel(page, "lMissFlag", TextId(17311));
        edtMissFlag = Named(new QLineEdit(page), "edtMissFlag");
        // QLineEdit also cuts text set by the program to this length, so a longer stored flag
        // shows only its first character. SaveSettings leaves the longer one in place as long as
        // the field is not edited.
        edtMissFlag->setMaxLength(1);
        edtMissFlag->setFixedWidth(40);
        Row(page, {lMissTime, sedtMediumTime, lMissFlag, edtMissFlag});
        lLostTime = NamedLabel(page, "lLostTime", TextId(17312));
        sedtLostTime = NamedSpinBox(page, "sedtLostTime", 0, 99999);
        lLostFlag = NamedLabel(page, "lLostFlag", TextId(17313));
        edtLostFlag = Named(new QLineEdit(page), "edtLostFlag");
        edtLostFlag->setMaxLength(1);
        edtLostFlag->setFixedWidth(40);
        Row(page, {lLostTime, sedtLostTime, lLostFlag, edtLostFlag});
        cbFinishMode = Check(page, "cbFinishMode", TextId(17314));
        Header(page, "pnlHeader26", TextId(17316));
        cbTransponderLookup = Check(page, "cbTransponderLookup", TextId(17317));
        Header(page, "pnlHeader11", TextId(15275));
        cbLapMonitoring = Check(page, "cbLapMonitoring", TextId(15269));
        cbHitsMonitoring = Named(new QCheckBox(page), "cbHitsMonitoring", TextId(15270));
        lHitsLevel = NamedLabel(page, "lHitsLevel", TextId(15271));
        sedtHitsLevel = NamedSpinBox(page, "sedtHitsLevel", 0, 1000);
        Row(page, {cbHitsMonitoring, lHitsLevel, sedtHitsLevel});
        cbBatteryMonitoring = Named(new QCheckBox(page), "cbBatteryMonitoring", TextId(15272));
        lBatteryLevel = NamedLabel(page, "lBatteryLevel", TextId(15273));
        sedtBatteryLevel = NamedSpinBox(page, "sedtBatteryLevel", 0, 10);
        Row(page, {cbBatteryMonitoring, lBatteryLevel, sedtBatteryLevel});
        // Takes up the spare height below the last row. Without it the layout would spread the
        // rows over the whole page.
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- start modes, timeout, countdown
    {
        QWidget *page = AddPage(pgStart);
        Header(page, "pnlHeader10", TextId(15266));
        // RadioRow fills a local array, and the members are then taken from it in the same order
        // as the names. BuildBindings lists the members again with their stored values, so the
        // meaning of a button depends on that pairing and not on its place in the row.
        QRadioButton *single[2];
        RadioRow(page, single, {"rbSingleStartMode1", "rbSingleStartMode2"}, {TextId(15267), TextId(15268)});
        rbSingleStartMode1 = single[0];
        rbSingleStartMode2 = single[1];
        cbConsiderAfterTimeSingleStart = Check(page, "cbConsiderAfterTimeSingleStart", TextId(15291));
        Header(page, "pnlHeader15", TextId(15289));
        cbConsiderAfterTimeGroupStart = Check(page, "cbConsiderAfterTimeGroupStart", TextId(15292));
        Header(page, "pnlHeader12", TextId(15279));
        lTimeout = NamedLabel(page, "lTimeout", TextId(15280));
        tedtTimeout = Named(new QTimeEdit(page), "tedtTimeout");
        tedtTimeout->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        Row(page, {lTimeout, tedtTimeout});
        cbStartCountDown = Check(page, "cbStartCountDown", TextId(15286));
        Header(page, "pnlHeader16", TextId(15290));
        cbHideCountdown = Check(page, "cbHideCountdown", TextId(15276));
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- race window: checks, race grid, LED display
    {
        QWidget *page = AddPage(pgRaceWindow);
        Header(page, "pnlHeader21", TextId(17301));
        cbOfftimeMessage = Check(page, "cbOfftimeMessage", TextId(15220));
        cbFrequencyCheck = Check(page, "cbFrequencyCheck", TextId(17302));
        Header(page, "pnlHeader23", TextId(17307));
        cbSortyByForecast = Check(page, "cbSortyByForecast", TextId(17343));
        cbCorrectionPanels = Check(page, "cbCorrectionPanels", TextId(17808));
        Header(page, "pnlHeader32", TextId(17803));
        lLedContracst = NamedLabel(page, "lLedContracst", TextId(17804));
        // A stored contrast outside 1 to 10 is shown at the nearer end, because setValue clamps to
        // the range. Such a value is not rewritten unless the operator changes the box.
        sedtLEDContrast = NamedSpinBox(page, "sedtLEDContrast", 1, 10);
        Row(page, {lLedContracst, sedtLEDContrast});
        lLedColor = NamedLabel(page, "lLedColor", TextId(17805));
        bedtLEDColor = SettingsColors::CreateEdit(page, "bedtLEDColor");
        Row(page, {lLedColor, bedtLEDColor});
        lLedBackground = NamedLabel(page, "lLedBackground", TextId(17806));
        bedtLEDBackground = SettingsColors::CreateEdit(page, "bedtLEDBackground");
        Row(page, {lLedBackground, bedtLEDBackground});
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- automatic heat handling and printing
    {
        QWidget *page = AddPage(pgAutomation);
        Header(page, "pnlHeader1", TextId(15216));
        cbAutoConfirmHeat = Check(page, "cbAutoConfirmHeat", TextId(17303));
        cbAutoStartHeat = Check(page, "cbAutoStartHeat", TextId(15257));
        cbAutoStartHeatPractice = Named(new QCheckBox(page), "cbAutoStartHeatPractice", TextId(17345));
        cbAutoStartHeatTraining = Named(new QCheckBox(page), "cbAutoStartHeatTraining", TextId(17346));
        cbAutoStartHeatQualy = Named(new QCheckBox(page), "cbAutoStartHeatQualy", TextId(17347));
        cbAutoStartHeatFinal = Named(new QCheckBox(page), "cbAutoStartHeatFinal", TextId(17348));
        Row(page, {cbAutoStartHeatPractice, cbAutoStartHeatTraining, cbAutoStartHeatQualy, cbAutoStartHeatFinal});

        Header(page, "pnlHeader2", TextId(15217));
        cbDisplayDivergence = Check(page, "cbDisplayDivergence", TextId(15226));
        cbScheduleIntegration = Check(page, "cbScheduleIntegration", TextId(15254));
        cbAutoFinalizeHeat = Check(page, "cbAutoFinalizeHeat", TextId(15277));
        lMaxDelayTime = NamedLabel(page, "lMaxDelayTime", TextId(15249));
        sedtDelayTime = NamedSpinBox(page, "sedtDelayTime", 0, 9999);
        lSecondsDelay = NamedLabel(page, "lSecondsDelay", TextId(15260));
        cbUseDelayTime = Named(new QCheckBox(page), "cbUseDelayTime", TextId(15278));
        Row(page, {lMaxDelayTime, sedtDelayTime, lSecondsDelay, cbUseDelayTime});
        cbAutoCountdown = Named(new QCheckBox(page), "cbAutoCountdown", TextId(15258));
        lCountdown = NamedLabel(page, "lCountdown", TextId(15259));
        sedtCountdown = NamedSpinBox(page, "sedtCountdown", 0, 9999);
        lSecondsCountdown = NamedLabel(page, "lSecondsCountdown", TextId(15261));
        Row(page, {cbAutoCountdown, lCountdown, sedtCountdown, lSecondsCountdown});
        cbAutoSelectHeat = Check(page, "cbAutoSelectHeat", TextId(15227));
        QRadioButton *select[2];
        RadioRow(page, select, {"rbAfterPrint", "rbAfterConfirmation"}, {TextId(15230), TextId(15231)});
        rbAfterPrint = select[0];
        rbAfterConfirmation = select[1];
        lSelectDelay = NamedLabel(page, "lSelectDelay", TextId(17304));
        sedtHeatSelectDelay = NamedSpinBox(page, "sedtHeatSelectDelay", 0, 9999);
        lSelectDelaySeconds = NamedLabel(page, "lSelectDelaySeconds", TextId(15261));
        Row(page, {lSelectDelay, sedtHeatSelectDelay, lSelectDelaySeconds});

        Header(page, "pnlHeader4", TextId(15245));
        cbAutoConfirmBestTimes = Check(page, "cbAutoConfirmBestTimes", TextId(15236));
        QRadioButton *best[2];
        RadioRow(page, best, {"rbSkipBestTimes", "rbConfirmBestTimes"}, {TextId(15251), TextId(15250)});
        rbSkipBestTimes = best[0];
        rbConfirmBestTimes = best[1];

        Header(page, "pnlHeader5", TextId(15246));
        cbAutoResultPrinting = Check(page, "cbAutoResultPrinting", TextId(15237));
        QRadioButton *printing[2];
        QWidget *printRow =
            RadioRow(page, printing, {"rbSkipPrinting", "rbDoPrinting"}, {TextId(15253), TextId(15252)});
        rbSkipPrinting = printing[0];
        rbDoPrinting = printing[1];
        iPrintConfig = Named(new QLabel(printRow), "iPrintConfig");
        iPrintConfig->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(16, 16));
        aslPrintConfig = Named(new QPushButton(printRow), "aslPrintConfig", TextId(15264));
        aslPrintConfig->setFlat(true);
        aslPrintConfig->setCursor(Qt::PointingHandCursor);
        auto *printLayout = static_cast<QHBoxLayout *>(printRow->layout());
        // Inserts in front of the stretch that RadioRow put last. With two buttons and the stretch
        // the count is 3, so the icon goes to index 2; the count is then 4 and the link goes to
        // index 3, right after the icon.
        printLayout->insertWidget(printLayout->count() - 1, iPrintConfig);
        printLayout->insertWidget(printLayout->count() - 1, aslPrintConfig);

        Header(page, "pnlHeader6", TextId(15247));
        cbAutoRankingPrinting = Check(page, "cbAutoRankingPrinting", TextId(17318));
        cbPrintInBackground = Check(page, "cbPrintInBackground", TextId(17319));
        QRadioButton *series[2];
        RadioRow(page, series, {"rbSeriePerEvent", "rbSeriePerSection"}, {TextId(17320), TextId(17321)});
        rbSeriePerEvent = series[0];
        rbSeriePerSection = series[1];
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- reports and ranking lists
    {
        QWidget *page = AddPage(pgReports);
        Header(page, "pnlHeader13", TextId(15282));
        cbUseTimeScheduleOrder = Check(page, "cbUseTimeScheduleOrder", TextId(15283));
        cbShowInfoMessage = Check(page, "cbShowInfoMessage", TextId(17342));
        Header(page, "pnlHeader14", TextId(15284));
        cbLapListOrder = Check(page, "cbLapListOrder", TextId(15298));
        cbPrintLapPosition = Check(page, "cbPrintLapPosition", TextId(17305));
        lTop10 = NamedLabel(page, "lTop10", TextId(15285));
        sedtTop10 = NamedSpinBox(page, "sedtTop10", 0, 20);
        Row(page, {lTop10, sedtTop10});
        cbWetRating = Check(page, "cbWetRating", TextId(17341));
        Header(page, "pnlHeader17", TextId(15293));
        QRadioButton *compare[2];
        RadioRow(page, compare, {"rbCompareByPointsMode1", "rbCompareByPointsMode2"},
                 {TextId(17800), TextId(17801)});
        rbCompareByPointsMode1 = compare[0];
        rbCompareByPointsMode2 = compare[1];
        Header(page, "pnlHeader18", TextId(15294));
        cbIncAllPilotsToPRankList = Check(page, "cbIncAllPilotsToPRankList", TextId(17340));
        cbIncAllPilotsToTRankList = Check(page, "cbIncAllPilotsToTRankList", TextId(15295));
        cbIncAllPilotsToQRankList = Check(page, "cbIncAllPilotsToQRankList", TextId(15296));
        Header(page, "pnlHeader19", TextId(15297));
        cbUsePilotName = Check(page, "cbUsePilotName", TextId(17802));
        cbHideCarNumber = Check(page, "cbHideCarNumber", TextId(17344));
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- teams, pilot numbers, announcements
    {
        QWidget *page = AddPage(pgDisplay);
        Header(page, "pnlHeader7", TextId(15248));
        cbTeamPrintMenu = Check(page, "cbTeamPrintMenu", TextId(15219));
        cbTeamSummery = Check(page, "cbTeamSummery", TextId(15228));
        cbTeamDataInterface = Check(page, "cbTeamDataInterface", TextId(15229));
        Header(page, "pnlHeader8", TextId(15255));
        cbUsePilotNumbers = Check(page, "cbUsePilotNumbers", TextId(15238));
        cbCheckPilotNumbers = Check(page, "cbCheckPilotNumbers", TextId(15239));
        cbDisplayMessage = Check(page, "cbDisplayMessage", TextId(15240));
        Header(page, "pnlHeader9", TextId(15256));
        lPilotAnnouncement1 = NamedLabel(page, "lPilotAnnouncement1", TextId(17324));
        // RadioRow and Check place what they create, but a label made with NamedLabel has to be
        // put into a layout by hand, either through Row or, as here, directly on the page.
        page->layout()->addWidget(lPilotAnnouncement1);
        QRadioButton *names[4];
        RadioRow(page, names, {"rbName", "rbPrename", "rbNamePrename", "rbPrenameName"},
                 {TextId(17326), TextId(17327), TextId(17328), TextId(17329)});
        rbName = names[0];
        rbPrename = names[1];
        rbNamePrename = names[2];
        rbPrenameName = names[3];
        lPilotAnnouncement2 = NamedLabel(page, "lPilotAnnouncement2", TextId(17325));
        page->layout()->addWidget(lPilotAnnouncement2);
        QRadioButton *formats[3];
        // The names and texts are paired by position although the text ids run downwards.
        // BuildBindings gives the same buttons the values 10, 100 and 1000 in this order.
        RadioRow(page, formats, {"rbLapFormat10", "rbLapFormat100", "rbLapFormat1000"},
                 {TextId(17332), TextId(17331), TextId(17330)});
        rbLapFormat10 = formats[0];
        rbLapFormat100 = formats[1];
        rbLapFormat1000 = formats[2];
        static_cast<QVBoxLayout *>(page->layout())->addStretch();
    }

    // ---- the window
    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    body->addWidget(tvOptions);
    // The stretch factor gives extra width to the pages, while the tree keeps its fixed 230
    // pixels.
    body->addWidget(cxPageControl, 1);
    main->addLayout(body, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnClose);
    main->addLayout(buttons);

    // Switches of functions this program does not offer, and values that
    // only the configuration file changes, are shown but cannot be edited.
    for (QWidget *control : std::initializer_list<QWidget *>{
             cbScheduleIntegration, cbConsiderAfterTimeSingleStart, cbIncAllPilotsToPRankList,
             cbIncAllPilotsToTRankList, cbAutoStartHeatPractice, cbAutoStartHeatTraining, cbDisplayDivergence,
             cbUseTimeScheduleOrder, sedtTop10, lTop10})
        control->setEnabled(false);

    SetPlacement(DialogIds::Measurement, 828, 531);
    FormCreate();
}

// ---- the controller -------------------------------------------------------------

TFlow_Measurement::TFlow_Measurement(const TDialogEnvironment &env, TMeasurementServices services)
    : TFlow_SettingsDialog(env), m_services(std::move(services)) {
    // The order matters further down: the form has to exist before it is attached and connected,
    // and BuildBindings comes last because its bindings keep pointers to the finished controls.
    SetDialogGroup(DialogGroups::SettingsAndTools);
    SetDialogId(DialogIds::Measurement);
    // Fills in the standard colour dialog when the caller supplied no chooser. A caller can pass
    // its own function to pick colours without that dialog.
    if (!m_services.ChooseColor)
        m_services.ChooseColor = SettingsColors::ChooseInDialog;
    m_form.reset(new TGUI_MeasurementDlg(env));
    TGUI_MeasurementDlg *f = m_form.get();
    AttachSettingsForm(f, f->tvOptions, f->cxPageControl, f->btnSave, f->btnClose, f->btnCancel);
    // The form is the context object of these connections, so Qt drops them when the form is
    // destroyed and the lambdas are not called through a dead form.
    QObject::connect(SettingsColors::ButtonOf(f->bedtLEDColor), &QAction::triggered, f, [this] { ChooseLedColor(); });
    QObject::connect(SettingsColors::ButtonOf(f->bedtLEDBackground), &QAction::triggered, f,
                     [this] { ChooseLedBackground(); });
    QObject::connect(f->aslPrintConfig, &QPushButton::clicked, f, [this] { ConfigurePrinting(); });
    // Without a print wizard to open, the link is not offered.
    f->iPrintConfig->setVisible(bool(m_services.ConfigurePrinting));
    f->aslPrintConfig->setVisible(bool(m_services.ConfigurePrinting));
    // Does nothing without a race configuration. The dialog then has no bindings, its controls
    // keep their initial state and SaveSettings returns false.
    BuildBindings();
}

TFlow_Measurement::~TFlow_Measurement() {
    // Done in the destructor body because members are destroyed only after it, so the form and its
    // controls still exist at this point.
    DetachSettingsForm();
}

void TFlow_Measurement::Show() {
    // LoadValues is handed over as a callback, so the base class decides when the controls are
    // filled. The bindings must be in place by then, which the constructor has seen to.
    ShowSettingsForm(TextId(15200), kMeasurementHelpIndex, [this] { LoadValues(); });
}

void TFlow_Measurement::BuildTree() {
    using F = TGUI_MeasurementDlg;
    // Starts from an empty tree, so building it again does not double the nodes. Group nodes all
    // lead to the empty pgLogo page and each page node to a page of its own. A page without a node
    // here could not be reached through the tree.
    ClearTree();
    QTreeWidgetItem *race = AddGroupNode(TextId(15201), F::pgLogo);
    AddPageNode(race, TextId(15274), F::pgTiming, 24);
    AddPageNode(race, TextId(15265), F::pgStart, 43);
    AddPageNode(race, TextId(17306), F::pgRaceWindow, 25);
    AddPageNode(race, TextId(15204), F::pgAutomation, 89);
    QTreeWidgetItem *reports = AddGroupNode(TextId(15281), F::pgLogo);
    AddPageNode(reports, TextId(17339), F::pgReports, 93);
    QTreeWidgetItem *display = AddGroupNode(TextId(15241), F::pgLogo);
    AddPageNode(display, TextId(15263), F::pgDisplay, 98);
}

// ---- the values -------------------------------------------------------------------

void TFlow_Measurement::BuildBindings() {
    // The bindings keep plain pointers to the controls and to the configuration object found now.
    // Both must outlive them, and a different configuration in the environment would need the
    // bindings built again.
    TGUI_MeasurementDlg *f = m_form.get();
    TCore_RaceConfig *config = Environment().RaceConfig;
    if (!f || !config)
        return;
    TCore_RaceConfig &c = *config;
    // Both lists are emptied together, so that building again neither loads a control twice nor
    // leaves old pointers in m_shownOnly.
    m_bindings.clear();
    m_shownOnly.clear();

    // The basic pattern of the helpers below. With stored set to false the binding gets no Store
    // function, which SaveSettings takes as nothing to write, and the box goes into m_shownOnly,
    // which ApplyEnablingRules disables at its end. Both halves belong together: an editable box
    // without Store would lose its change.
    const auto check = [this](QCheckBox *box, bool TCore_RaceConfig::*field, bool stored = true) {
        TCore_RaceConfig *c = Environment().RaceConfig;
        TBinding b;
        b.Load = [box, c, field] { box->setChecked(c->*field); };
        b.Shown = [box] { return QVariant(box->isChecked()); };
        if (stored)
            b.Store = [box, c, field] { c->*field = box->isChecked(); };
        else
            m_shownOnly.push_back(box);
        m_bindings.push_back(std::move(b));
    };
    const auto spin = [this](QSpinBox *box, int TCore_RaceConfig::*field, bool stored = true) {
        TCore_RaceConfig *c = Environment().RaceConfig;
        TBinding b;
        // setValue clamps to the range of the box. A stored hits level of 1500 shows as 1000 and
        // 1000 is also what LoadValues remembers, so saving without an edit leaves the 1500 alone.
        b.Load = [box, c, field] { box->setValue(c->*field); };
        b.Shown = [box] { return QVariant(box->value()); };
        if (stored)
            b.Store = [box, c, field] { c->*field = box->value(); };
        else
            m_shownOnly.push_back(box);
        m_bindings.push_back(std::move(b));
    };
    // Radio buttons of a value each; none checked leaves the value as it is.
    const auto radios = [this](std::initializer_list<QRadioButton *> buttons, std::initializer_list<int> values,
                               std::function<int()> get, std::function<void(int)> set) {
        // Copied into vectors because the array behind an initializer_list ends with the call,
        // while the lambdas are kept in m_bindings and run much later. Buttons and values are
        // matched by index and must be equally long.
        const std::vector<QRadioButton *> list(buttons);
        const std::vector<int> numbers(values);
        TBinding b;
        b.Load = [list, numbers, get] {
            for (size_t i = 0; i < list.size(); ++i) {
                QRadioButton *button = list[i];
                const bool exclusive = button->autoExclusive();
                // An exclusive radio button that is checked ignores setChecked(false). Switching
                // the exclusion off for the moment allows a group with nothing checked, which is
                // the right picture for a stored value that no button stands for. With the values
                // 1 and 2 and a stored 0, the old choice would otherwise stay on the screen.
                button->setAutoExclusive(false);
                button->setChecked(numbers[i] == get());
                button->setAutoExclusive(exclusive);
            }
        };
        // Reports the position of the checked button, not its value, with -1 for none. That is
        // enough to notice a change: going from an unknown stored value to the first button is -1
        // to 0.
        b.Shown = [list] {
            for (size_t i = 0; i < list.size(); ++i) {
                if (list[i]->isChecked())
                    return QVariant(int(i));
            }
            return QVariant(-1);
        };
        // An empty set function marks the group as shown only, in the same way as stored = false
        // does for check and spin.
        if (set) {
            b.Store = [list, numbers, set] {
                for (size_t i = 0; i < list.size(); ++i) {
                    if (list[i]->isChecked()) {
                        set(numbers[i]);
                        return;
                    }
                }
            };
        } else {
            m_shownOnly.insert(m_shownOnly.end(), list.begin(), list.end());
        }
        m_bindings.push_back(std::move(b));
    };
    // A time in ms shown in whole seconds.
    const auto seconds = [this](QSpinBox *box, int TCore_RaceConfig::*field) {
        TCore_RaceConfig *c = Environment().RaceConfig;
        TBinding b;
        // The division drops the fraction: 2500 ms shows as 2. If the box still shows 2 on saving,
        // nothing is written and the 2500 stays; a change to 3 stores 3000. Going to 3 and back to
        // 2 counts as no change either.
        b.Load = [box, c, field] { box->setValue(c->*field / 1000); };
        b.Shown = [box] { return QVariant(box->value()); };
        b.Store = [box, c, field] { c->*field = box->value() * 1000; };
        m_bindings.push_back(std::move(b));
    };
    const auto text = [this](QLineEdit *edit, QString TCore_RaceConfig::*field) {
        TCore_RaceConfig *c = Environment().RaceConfig;
        TBinding b;
        // setText leaves the cursor behind the text, so it is moved back to the start.
        b.Load = [edit, c, field] {
            edit->setText(c->*field);
            edit->setCursorPosition(0);
        };
        b.Shown = [edit] { return QVariant(edit->text()); };
        b.Store = [edit, c, field] { c->*field = edit->text(); };
        m_bindings.push_back(std::move(b));
    };
    const auto color = [this](QString &working, QString TCore_RaceConfig::*field) {
        TCore_RaceConfig *c = Environment().RaceConfig;
        // The lambdas outlive this call, so they keep a pointer to the working text and not the
        // reference parameter. It has to point to a member of the controller, never to a local
        // variable.
        QString *w = &working;
        TBinding b;
        // The edit control only displays a colour; the value being edited is the working text, and
        // Shown and Store read that. ShowLedColors paints both colours, so during the first load
        // the background is drawn from its old working text until its own binding loads it a
        // moment later.
        b.Load = [this, w, c, field] {
            *w = c->*field;
            ShowLedColors();
        };
        b.Shown = [w] { return QVariant(*w); };
        b.Store = [w, c, field] { c->*field = *w; };
        m_bindings.push_back(std::move(b));
    };

    // ---- stored in memory or in the file, in the order they are saved
    check(f->cbSortyByForecast, &TCore_RaceConfig::SortByForecast);
    check(f->cbHideCountdown, &TCore_RaceConfig::HideCountdown);
    check(f->cbAutoConfirmHeat, &TCore_RaceConfig::AutoConfirmHeat);
    check(f->cbCorrectionPanels, &TCore_RaceConfig::CorrectionPanels);
    check(f->cbConsiderAfterTimeSingleStart, &TCore_RaceConfig::SingleStartConsiderDelayTime);
    check(f->cbConsiderAfterTimeGroupStart, &TCore_RaceConfig::GroupStartConsiderDelayTime);
    // Here c refers to the configuration object itself, so capturing it by reference stays valid
    // after this method returns, as long as that object lives.
    radios({f->rbSingleStartMode1, f->rbSingleStartMode2}, {1, 2}, [&c] { return c.SingleStartMode; },
           [&c](int mode) { c.SingleStartMode = mode; });
    spin(f->sedtLEDContrast, &TCore_RaceConfig::LedContrast);
    color(m_ledColor, &TCore_RaceConfig::LedColor);
    color(m_ledBackground, &TCore_RaceConfig::LedBackground);
    check(f->cbOfftimeMessage, &TCore_RaceConfig::OfftimeMsg);
    check(f->cbFrequencyCheck, &TCore_RaceConfig::FrequencyCheck);
    seconds(f->sedtMediumTime, &TCore_RaceConfig::MediumTime);
    text(f->edtMissFlag, &TCore_RaceConfig::MediumFlag);
    seconds(f->sedtLostTime, &TCore_RaceConfig::LostTime);
    text(f->edtLostFlag, &TCore_RaceConfig::LostFlag);
    check(f->cbFinishMode, &TCore_RaceConfig::FinishMode);
    check(f->cbTransponderLookup, &TCore_RaceConfig::TransponderLookup);
    {
        // The timeout in seconds, shown as a time of day.
        TBinding b;
        QTimeEdit *edit = f->tedtTimeout;
        // A timeout of 90 seconds shows as 00:01:30. One of a day or more shows only the
        // remainder, and since an untouched control is not stored, the full value survives a save.
        b.Load = [edit, &c] { edit->setTime(TimeOfSeconds(c.TimeoutTime)); };
        b.Shown = [edit] { return QVariant(edit->time()); };
        b.Store = [edit, &c] { c.TimeoutTime = DateTimeToSeconds(edit->time()); };
        m_bindings.push_back(std::move(b));
    }
    check(f->cbStartCountDown, &TCore_RaceConfig::TimeoutStartCountdown);
    check(f->cbUseTimeScheduleOrder, &TCore_RaceConfig::UseTimeScheduleOrder);
    check(f->cbShowInfoMessage, &TCore_RaceConfig::ShowInfoMessage);
    check(f->cbLapListOrder, &TCore_RaceConfig::LapListSorted);
    check(f->cbPrintLapPosition, &TCore_RaceConfig::PrintLapPosition);
    spin(f->sedtTop10, &TCore_RaceConfig::Top10TableSize);
    check(f->cbWetRating, &TCore_RaceConfig::WetRating);
    radios({f->rbCompareByPointsMode1, f->rbCompareByPointsMode2}, {0, 1}, [&c] { return int(c.CompareByPointsMode); },
           [&c](int mode) { c.CompareByPointsMode = uint16_t(mode); });
    check(f->cbUsePilotName, &TCore_RaceConfig::UsePilotName);
    check(f->cbHideCarNumber, &TCore_RaceConfig::HideCarNumber);
    check(f->cbIncAllPilotsToPRankList, &TCore_RaceConfig::PracticeIncludeAllPilots);
    check(f->cbIncAllPilotsToTRankList, &TCore_RaceConfig::TrainingIncludeAllPilots);
    check(f->cbIncAllPilotsToQRankList, &TCore_RaceConfig::QualyIncludeAllPilots);
    check(f->cbLapMonitoring, &TCore_RaceConfig::LapMonitoring);
    check(f->cbHitsMonitoring, &TCore_RaceConfig::HitsMonitoring);
    spin(f->sedtHitsLevel, &TCore_RaceConfig::HitsLevel);
    check(f->cbBatteryMonitoring, &TCore_RaceConfig::BatteryMonitoring);
    spin(f->sedtBatteryLevel, &TCore_RaceConfig::BatteryLevel);
    check(f->cbAutoStartHeat, &TCore_RaceConfig::AutoStarting);
    {
        // One box per bit; bits without a box keep their value.
        TBinding b;
        // The position in this vector is the bit number, so the order must match kAutoStartBits:
        // practice 1, training 2, qualifying 4, final 8.
        const std::vector<QCheckBox *> boxes{f->cbAutoStartHeatPractice, f->cbAutoStartHeatTraining,
                                             f->cbAutoStartHeatQualy, f->cbAutoStartHeatFinal};
        b.Load = [boxes, &c] {
            for (size_t i = 0; i < boxes.size(); ++i)
                boxes[i]->setChecked((c.AutoStartingMode & (1 << i)) != 0);
        };
        const auto bits = [boxes] {
            int mode = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                if (boxes[i]->isChecked())
                    mode |= 1 << i;
            }
            return mode;
        };
        b.Shown = [bits] { return QVariant(bits()); };
        // Clears the four known bits and puts in those of the boxes. With 18 stored (16 + 2) and
        // training and final checked, 18 & ~15 leaves 16, the boxes give 2 + 8 = 10, and the
        // result is 26: the bit 16 has no box and is kept.
        b.Store = [bits, &c] { c.AutoStartingMode = uint16_t((c.AutoStartingMode & ~kAutoStartBits) | bits()); };
        m_bindings.push_back(std::move(b));
    }

    // ---- shown only
    check(f->cbDisplayDivergence, &TCore_RaceConfig::DisplayDivergence, false);
    check(f->cbScheduleIntegration, &TCore_RaceConfig::ScheduleIntegration, false);
    check(f->cbAutoFinalizeHeat, &TCore_RaceConfig::AutoFinalizeHeat, false);
    spin(f->sedtDelayTime, &TCore_RaceConfig::ScheduleDelaySeconds, false);
    check(f->cbUseDelayTime, &TCore_RaceConfig::UseScheduleDelay, false);
    check(f->cbAutoConfirmBestTimes, &TCore_RaceConfig::AutoConfirmBestTimes, false);
    check(f->cbAutoResultPrinting, &TCore_RaceConfig::AutoResultPrinting, false);
    check(f->cbAutoRankingPrinting, &TCore_RaceConfig::AutoRankingPrinting, false);
    check(f->cbAutoCountdown, &TCore_RaceConfig::AutoCountdown, false);
    spin(f->sedtCountdown, &TCore_RaceConfig::CountdownSeconds, false);
    check(f->cbAutoSelectHeat, &TCore_RaceConfig::AutoSelectHeat, false);
    spin(f->sedtHeatSelectDelay, &TCore_RaceConfig::HeatSelectDelay, false);
    check(f->cbPrintInBackground, &TCore_RaceConfig::PrintInBackground, false);
    // The empty last argument is the missing set function, which makes this group shown only. The
    // same goes for the other groups below.
    radios({f->rbSkipBestTimes, f->rbConfirmBestTimes}, {1, 2}, [&c] { return c.BestTimesMode; }, {});
    radios({f->rbSkipPrinting, f->rbDoPrinting}, {1, 2}, [&c] { return c.PrintingMode; }, {});
    radios({f->rbSeriePerEvent, f->rbSeriePerSection}, {1, 2}, [&c] { return c.SeriesMode; }, {});
    radios({f->rbAfterPrint, f->rbAfterConfirmation}, {1, 2}, [&c] { return c.HeatSelectMode; }, {});
    check(f->cbTeamPrintMenu, &TCore_RaceConfig::TeamPrintMenu, false);
    check(f->cbTeamSummery, &TCore_RaceConfig::TeamSummary, false);
    check(f->cbTeamDataInterface, &TCore_RaceConfig::TeamDataInterface, false);
    check(f->cbUsePilotNumbers, &TCore_RaceConfig::UsePilotNumbers, false);
    check(f->cbCheckPilotNumbers, &TCore_RaceConfig::CheckPilotNumbers, false);
    check(f->cbDisplayMessage, &TCore_RaceConfig::DisplayMessage, false);
    radios({f->rbLapFormat10, f->rbLapFormat100, f->rbLapFormat1000}, {10, 100, 1000},
           [&c] { return c.LapFormat; }, {});
    radios({f->rbName, f->rbPrename, f->rbNamePrename, f->rbPrenameName}, {1, 2, 3, 4},
           [&c] { return c.NameFormat; }, {});
}

void TFlow_Measurement::LoadValues() {
    if (!m_form)
        return;
    {
        // The guard covers the filling of the controls and the reading of the baseline, and its
        // block ends before the enabling rules run.
        TLoadingGuard loading(*this);
        for (const TBinding &b : m_bindings)
            b.Load();
        m_loaded.clear();
        // The baseline is read back from the controls, not from the configuration. Values that a
        // control clamps, rounds or cuts would otherwise look changed at once. The separate loop
        // makes sure that all controls are filled first.
        for (const TBinding &b : m_bindings)
            m_loaded.push_back(b.Shown());
    }
    // The rules read the check boxes, so they can run only after the new states are in.
    ApplyEnablingRules();
}

bool TFlow_Measurement::SaveSettings() {
    TCore_RaceConfig *config = Environment().RaceConfig;
    if (!m_form || !config)
        return false;
    // Only what the user changed is written: a control left as it was
    // loaded keeps the stored value, also one it cannot show exactly.
    for (size_t i = 0; i < m_bindings.size(); ++i) {
        const TBinding &b = m_bindings[i];
        // Shown-only bindings have no Store and are passed over. A binding without a remembered
        // state counts as changed, so saving before any load would write all the stored ones.
        if (b.Store && (i >= m_loaded.size() || b.Shown() != m_loaded[i]))
            b.Store();
    }
    // On failure the remembered states are left as they are. The edited controls therefore still
    // count as changed, and the next attempt writes them again.
    if (!config->Save()) {
        ReportFileNotSaved(config->FileName());
        return false;
    }
    // What was saved is now what the controls start from.
    m_loaded.clear();
    for (const TBinding &b : m_bindings)
        m_loaded.push_back(b.Shown());
    // Sent only after the file was saved, so listeners are not told of a change that failed.
    // Without a bus the save still counts as successful.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogIds::Measurement, BusKindSettingsSaved, 0);
    return true;
}

void TFlow_Measurement::RevertSettings() {
    // Edits stay in the controls and the working colours until SaveSettings runs, so loading again
    // from the configuration in memory discards them. The file is not read.
    LoadValues();
}

int TFlow_Measurement::CancelQuestionTextId() const {
    return TextId(15223);
}

void TFlow_Measurement::AfterModified(QObject *) {
    // The control that changed does not matter, because the rules are worked out again from all
    // the boxes. They only enable and disable and change no value, so they do not count as a new
    // modification.
    ApplyEnablingRules();
}

// Can be called at any time and gives the same result for the same check marks. Later calls
// override earlier ones for the same control, so the loop over m_shownOnly has to remain last.
void TFlow_Measurement::ApplyEnablingRules() {
    TGUI_MeasurementDlg *f = m_form.get();
    if (!f)
        return;
    const auto enable = [](bool on, std::initializer_list<QWidget *> controls) {
        for (QWidget *control : controls)
            control->setEnabled(on);
    };

    // Lap-signal monitoring.
    const bool lap = f->cbLapMonitoring->isChecked();
    enable(lap, {f->cbHitsMonitoring, f->cbBatteryMonitoring});
    // A level can be edited only when lap monitoring and its own box are both on. Switching lap
    // monitoring off disables the levels but keeps the check marks, so they apply again when it is
    // switched back on.
    enable(lap && f->cbHitsMonitoring->isChecked(), {f->sedtHitsLevel, f->lHitsLevel});
    enable(lap && f->cbBatteryMonitoring->isChecked(), {f->sedtBatteryLevel, f->lBatteryLevel});

    // The per-race-type boxes of the automatic start stay disabled.
    enable(false, {f->cbAutoStartHeatPractice, f->cbAutoStartHeatTraining, f->cbAutoStartHeatQualy,
                   f->cbAutoStartHeatFinal});

    // The time schedule.
    const bool schedule = f->cbScheduleIntegration->isChecked();
    enable(schedule, {f->cbAutoCountdown, f->cbAutoSelectHeat});
    // The spin box and the check box of this row are also in m_shownOnly and end up disabled. For
    // the labels this rule is the last word, so they still show whether the delay applies. The two
    // rules below work the same way.
    enable(schedule && f->cbAutoFinalizeHeat->isChecked(),
           {f->sedtDelayTime, f->lMaxDelayTime, f->lSecondsDelay, f->cbUseDelayTime});
    enable(schedule && f->cbAutoSelectHeat->isChecked(),
           {f->rbAfterPrint, f->rbAfterConfirmation, f->sedtHeatSelectDelay, f->lSelectDelay,
            f->lSelectDelaySeconds});
    enable(schedule && f->cbAutoCountdown->isChecked(), {f->sedtCountdown, f->lCountdown, f->lSecondsCountdown});

    // Best times and printing.
    enable(f->cbAutoConfirmBestTimes->isChecked(), {f->rbSkipBestTimes, f->rbConfirmBestTimes});
    // The radio buttons are disabled again at the end, but the icon and the link to the print
    // settings are not in m_shownOnly. For these two the stored printing switch decides.
    enable(f->cbAutoResultPrinting->isChecked(), {f->rbSkipPrinting, f->rbDoPrinting, f->iPrintConfig,
                                                  f->aslPrintConfig});
    enable(f->cbAutoRankingPrinting->isChecked(), {f->cbPrintInBackground, f->rbSeriePerEvent,
                                                   f->rbSeriePerSection});

    // Pilot numbers and the info message.
    enable(f->cbUsePilotNumbers->isChecked(), {f->cbCheckPilotNumbers, f->cbDisplayMessage});
    f->cbShowInfoMessage->setEnabled(f->cbUseTimeScheduleOrder->isChecked());

    // Switches that nothing saves are shown as they stand and cannot be
    // changed: a change would be dropped by Save without a word.
    for (QWidget *control : m_shownOnly)
        control->setEnabled(false);
}

// ---- the LED colours ----------------------------------------------------------------

void TFlow_Measurement::ShowLedColors() {
    TGUI_MeasurementDlg *f = m_form.get();
    if (!f)
        return;
    // Pairs each edit with the text it displays, through pointers, so that the loop reads the
    // current working values and copies no strings.
    const std::pair<TButtonEdit *, const QString *> edits[] = {{f->bedtLEDColor, &m_ledColor},
                                                               {f->bedtLEDBackground, &m_ledBackground}};
    for (const auto &[edit, color] : edits) {
        SetEditorBackground(edit, SettingsColors::ColorOfText(*color));
        // The stored text itself, so it can be read even where the colour alone does not tell it.
        edit->setToolTip(*color);
    }
}

void TFlow_Measurement::ChooseColorOf(QString &working, TButtonEdit *edit) {
    if (!m_form || !m_services.ChooseColor)
        return;
    QColor color = SettingsColors::ColorOfText(working);
    // The chooser starts from the current colour and returns the new one in the same variable. A
    // refusal or an invalid colour ends here, with the working text, the display and the modified
    // state untouched.
    if (!m_services.ChooseColor(m_form.get(), color) || !color.isValid())
        return;
    working = SettingsColors::TextOfColor(color);
    ShowLedColors();
    // Follows the change of the working text, so that whatever reacts to the mark already finds
    // the new colour. The configuration gets it only in SaveSettings, and choosing the same colour
    // text again stores nothing there.
    MarkModified(edit);
}

void TFlow_Measurement::ChooseLedColor() {
    if (m_form)
        ChooseColorOf(m_ledColor, m_form->bedtLEDColor);
}

void TFlow_Measurement::ChooseLedBackground() {
    if (m_form)
        ChooseColorOf(m_ledBackground, m_form->bedtLEDBackground);
}

void TFlow_Measurement::ConfigurePrinting() {
    // Checked again although the link is hidden without this service, since the method can also be
    // called directly. The service gets the form to work with, and no values are loaded into the
    // controls afterwards.
    if (m_form && m_services.ConfigurePrinting)
        m_services.ConfigurePrinting(m_form.get());
}
