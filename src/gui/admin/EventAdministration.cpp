/*
 * Runs the dialog that lists the stored events and edits one at a time with its sections,
 * registration, logo and report folder. The form class builds the widgets; the flow class holds
 * the state. Choosing a row updates the event, then LoadEvent fills the editors with tracking off.
 * Edits arrive through Modified or SectionValueChanged and meet in ApplyModified. A save passes
 * through ValidateRecord, ReadRecord, StoreRecord and AfterSave, with m_pending carrying what
 * changed from the first to the last. Events and organisers are borrowed from the master data, so
 * a reset drops those pointers.
 */
#include "gui/admin/EventAdministration.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/CurrentRowRule.h"
#include "core/MessageBox.h"
#include "gui/FormControls.h"
#include "gui/admin/Choosers.h"
#include "gui/admin/CurrencyCodes.h"
#include "model/LogoPicture.h"
#include "model/MasterData.h"
#include "race/RaceConfig.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace {

// The background of a field that failed its check.
const QColor FailedColor(0xFF, 0xFF, 0x00);
// The row of the event the race engine holds, and a section row without a
// track of the organiser.
const QColor LoadedEventColor(0x00, 0xFF, 0x00);
const QColor MissingTrackColor(0xFF, 0x00, 0x00);

// The senders and kinds the dialog starts anew on.
constexpr int32_t kEventLoaderSender = 7;
// A kind has a meaning only together with its sender. OnBusEvent therefore tests the two as a
// pair, and a new message to react to needs both numbers here.
constexpr uint8_t kEventLoadedKind = 6;
constexpr int32_t kEventCloserSender = 80;
constexpr uint8_t kEventClosedKind = 7;
constexpr int32_t kImportSender = 8;
constexpr uint8_t kImportFinished = 0;
constexpr uint8_t kArchiveImported = 5;
// The removal of events: the event of the key has left the master data.
constexpr int32_t kEventRemoverSender = 21;
constexpr uint8_t kEventRemoved = 1;

// Texts of this dialog beyond those of its controls.
constexpr int kNotAPictureText = TextId(0x5E40);
constexpr int kLogoNotCopiedText = TextId(0x5E41);
constexpr int kUpdateFailedText = TextId(0x5E42);
constexpr int kRowsNotReadText = TextId(0x5E43);

// The normal colours again: those of the parent.
void SetNormal(QWidget *widget) {
    widget->setPalette(QPalette());
}

// A folder path without its closing separator.
QString WithoutSlash(const QString &folder) {
    // The size test keeps a lone "/" from being cut to nothing. An empty path stays empty, which
    // SetReportPath takes as "no folder". Equal folders must come out equal here, since the root
    // and the current path are compared as plain strings.
    QString path = QDir::cleanPath(folder);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// What activating the saved event reaches of the race engine, through the
// dialogs' view of it.
class TRaceViewActivation : public IQOR_EventActivation {
public:
    // Both arguments are kept as references, so the object must not outlive them. AfterSave makes
    // it on the stack just for the one Activate call.
    TRaceViewActivation(const TRaceView &race, TQOR_Event &loaded) : m_race(race), m_loaded(loaded) {}
    void SetActiveTransponderSet(TQOR_TransponderSet *set) override {
        // The race view may come without this function; the set is then simply not passed on.
        if (m_race.SetActiveTransponderSet)
            m_race.SetActiveTransponderSet(set);
    }
    TQOR_Event &CurrentEvent() override { return m_loaded; }

private:
    const TRaceView &m_race;
    TQOR_Event &m_loaded;
};

QDateTimeEdit *DateTimeBox(QWidget *parent, const char *name) {
    auto *box = Named(new QDateTimeEdit(parent), name);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    return box;
}

} // namespace

// ---- TGUI_EventAdministrationDlg ----------------------------------------------

TGUI_EventAdministrationDlg::TGUI_EventAdministrationDlg(const TDialogEnvironment &env)
    : TGUI_AdminDialogDlg(env, "cxEventTable") {
    setObjectName(QStringLiteral("TGUI_EventAdministrationDlg"));
    // Events are neither made nor deleted here.
    btnAdd->hide();
    btnRemove->hide();
    Grid()->setSelectionMode(QAbstractItemView::SingleSelection);

    cxPageControl1 = Named(new QTabWidget(cxTabSheet2), "cxPageControl1");
    (new QVBoxLayout(cxTabSheet2))->addWidget(cxPageControl1);
    // The tab gets an empty title and the text id goes to the sheet instead. The lambda returns
    // the sheet so that the caller can store it as the parent for that page's controls.
    const auto page = [this](const char *name, int textId) {
        auto *sheet = Named(new QWidget, name, textId);
        cxPageControl1->addTab(sheet, QString());
        return sheet;
    };
    // The order of these calls gives the tab indexes. Constants such as OnlinePage and
    // SectionsPage are passed to setTabVisible and setCurrentIndex, so a page inserted or moved
    // here has to be matched there.
    cxTabSheet3 = page("cxTabSheet3", TextId(3707));
    cxTabSheet7 = page("cxTabSheet7", TextId(3720));
    cxTabSheet4 = page("cxTabSheet4", TextId(3708));
    cxTabSheet6 = page("cxTabSheet6", TextId(3712));
    cxTabSheet8 = page("cxTabSheet8", TextId(3721));
    cxTabSheet5 = page("cxTabSheet5", TextId(3709));

    // ---- The event
    {
        auto *grid = new QGridLayout(cxTabSheet3);
        int row = 0;
        // Label and editor share a grid row and the label becomes the editor's buddy, so its
        // shortcut key leads to the editor. The editor must exist before the call, as it is handed
        // over by value, while the label is made here and stored through the reference.
        const auto add = [&](QLabel *&label, const char *labelName, int textId, QWidget *editor) {
            label = Named(new QLabel(cxTabSheet3), labelName, textId);
            label->setBuddy(editor);
            grid->addWidget(label, row, 0);
            grid->addWidget(editor, row, 1);
            ++row;
        };
        edtEventName = Named(new QLineEdit(cxTabSheet3), "edtEventName");
        edtEventName->setMaxLength(250);
        add(lEventName, "lEventName", TextId(2907), edtEventName);
        cbHost = Named(new QComboBox(cxTabSheet3), "cbHost");
        add(lHost, "lHost", TextId(2910), cbHost);
        cbTransponderSet = Named(new QComboBox(cxTabSheet3), "cbTransponderSet");
        add(lTransponderSet, "lTransponderSet", TextId(2906), cbTransponderSet);
        dtpRaceStart = NamedDateBox(cxTabSheet3, "dtpRaceStart");
        add(lRaceStart, "lRaceStart", TextId(2908), dtpRaceStart);
        dtpRaceEnd = NamedDateBox(cxTabSheet3, "dtpRaceEnd");
        add(lRaceEnd, "lRaceEnd", TextId(2909), dtpRaceEnd);
        sedtEventNr = NamedSpinBox(cxTabSheet3, "sedtEventNr", 100);
        add(lEventNr, "lEventNr", TextId(15850), sedtEventNr);
        cbSport = Named(new QComboBox(cxTabSheet3), "cbSport");
        // Item 0 is a blank entry for "no sport chosen"; the sports follow at 1 to 6, so that the
        // index equals the stored number. The text ids run on with the items: item 1 takes
        // TextId(3735), item 6 the one five further. ValidateRecord refuses index 0.
        cbSport->addItem(QString());
        for (int item = 1; item <= 6; ++item) {
            cbSport->addItem(QString());
            SetItemTextId(cbSport, item, TextId(3735) + item - 1);
        }
        add(lSport, "lSport", TextId(3733), cbSport);
        cbBlock = Named(new QComboBox(cxTabSheet3), "cbBlock");
        add(lBlock, "lBlock", TextId(2983), cbBlock);
        cbEventType = Named(new QComboBox(cxTabSheet3), "cbEventType");
        add(lEventType, "lEventType", TextId(2972), cbEventType);
        cbZoVOVUpload = Named(new QCheckBox(cxTabSheet3), "cbZoVOVUpload");
        add(lZoVOV, "lZoVOV", TextId(2993), cbZoVOVUpload);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
        // These three are the fields a save cannot do without. ResetFieldColours and
        // ValidateRecord put the same colour back after a failed check, so a further required
        // field has to be added there as well.
        for (QWidget *required : std::initializer_list<QWidget *>{edtEventName, cbHost, cbSport})
            SetEditorBackground(required, AdminForms::RequiredColor);
    }

    // ---- Online registration
    {
        auto *grid = new QGridLayout(cxTabSheet7);
        QWidget *p = cxTabSheet7;
        int row = 0;
        cbZoVOVTeams = Named(new QCheckBox(p), "cbZoVOVTeams", TextId(15853));
        grid->addWidget(cbZoVOVTeams, row++, 0, 1, 4);
        cbZoVOVClubs = Named(new QCheckBox(p), "cbZoVOVClubs", TextId(15854));
        grid->addWidget(cbZoVOVClubs, row++, 0, 1, 4);
        cbZoVOVRegistration = Named(new QCheckBox(p), "cbZoVOVRegistration", TextId(15855));
        grid->addWidget(cbZoVOVRegistration, row++, 0, 1, 4);
        dedtOpenRegistration = DateTimeBox(p, "dedtOpenRegistration");
        lTo = Named(new QLabel(p), "lTo", TextId(15851));
        dedtCloseRegistration = DateTimeBox(p, "dedtCloseRegistration");
        grid->addWidget(dedtOpenRegistration, row, 0);
        grid->addWidget(lTo, row, 1);
        grid->addWidget(dedtCloseRegistration, row++, 2);
        cbZoVOVWaitingList = Named(new QCheckBox(p), "cbZoVOVWaitingList", TextId(15856));
        grid->addWidget(cbZoVOVWaitingList, row++, 0, 1, 4);
        cbZoVOVShowWaitingList = Named(new QCheckBox(p), "cbZoVOVShowWaitingList", TextId(15857));
        grid->addWidget(cbZoVOVShowWaitingList, row++, 0, 1, 4);
        lMaxRegistrations = Named(new QLabel(p), "lMaxRegistrations", TextId(15852));
        sedtMaxRegistrations = NamedSpinBox(p, "sedtMaxRegistrations", 1000);
        grid->addWidget(lMaxRegistrations, row, 0);
        grid->addWidget(sedtMaxRegistrations, row++, 1);
        cbParticipantLimit = Named(new QCheckBox(p), "cbParticipantLimit", TextId(15866));
        grid->addWidget(cbParticipantLimit, row++, 0, 1, 4);
        cbZoVOVAccount = Named(new QCheckBox(p), "cbZoVOVAccount", TextId(15858));
        grid->addWidget(cbZoVOVAccount, row++, 0, 1, 4);
        cbPaypal = Named(new QCheckBox(p), "cbPaypal", TextId(15869));
        iPaypalInfo = Named(new QLabel(p), "iPaypalInfo");
        iPaypalInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
        // Without tracking, Qt reports mouse moves over a label just while a button is held. The
        // hover filter installed in WireEventForm needs them without a button.
        iPaypalInfo->setMouseTracking(true);
        grid->addWidget(cbPaypal, row, 0);
        grid->addWidget(iPaypalInfo, row++, 1, Qt::AlignLeft);
        lEntryFee = Named(new QLabel(p), "lEntryFee", TextId(15870));
        sedtEntryFee = NamedSpinBox(p, "sedtEntryFee", 1000);
        grid->addWidget(lEntryFee, row, 0);
        grid->addWidget(sedtEntryFee, row++, 1);
        lCurrency = Named(new QLabel(p), "lCurrency", TextId(15871));
        cbCurrency = Named(new QComboBox(p), "cbCurrency");
        cbCurrency->setEditable(true);
        // A typed code is not added to the list, so the entries stay those of IsoCurrencyCodes.
        // The validator lets through up to three capital letters: "CH" can stand while typing,
        // "chf" cannot be entered.
        cbCurrency->setInsertPolicy(QComboBox::NoInsert);
        cbCurrency->addItems(IsoCurrencyCodes());
        cbCurrency->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z]{0,3}")), cbCurrency));
        // This is the choice before an event is shown; SetCurrencyText replaces it as soon as one
        // is loaded or the editors are emptied.
        cbCurrency->setCurrentIndex(int(IsoCurrencyCodes().indexOf(QStringLiteral("CHF"))));
        grid->addWidget(lCurrency, row, 0);
        grid->addWidget(cbCurrency, row++, 1);
        cbSectionEntryFee = Named(new QCheckBox(p), "cbSectionEntryFee", TextId(18103));
        grid->addWidget(cbSectionEntryFee, row++, 0, 1, 4);
        Panel37 = Named(new QWidget(p), "Panel37");
        auto *link = new QHBoxLayout(Panel37);
        link->setContentsMargins(0, 0, 0, 0);
        lCustomerLink = Named(new QLabel(Panel37), "lCustomerLink", TextId(3732));
        edtCustomerLink = Named(new QLineEdit(Panel37), "edtCustomerLink");
        link->addWidget(lCustomerLink);
        link->addWidget(edtCustomerLink, 1);
        grid->addWidget(Panel37, row++, 0, 1, 4);
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(3, 1);
    }

    // ---- Sections
    {
        auto *layout = new QVBoxLayout(cxTabSheet4);
        lpSections = new TListPage(cxTabSheet4, "cxCategoryTable", TListPage::NoFilterBox);
        cxCategoryTable = lpSections->Grid();
        layout->addWidget(lpSections, 1);
        auto *bottom = new QHBoxLayout;
        layout->addLayout(bottom);

        grpParticipantLimit = Named(new QGroupBox(cxTabSheet4), "grpParticipantLimit", TextId(15865));
        auto *limit = new QVBoxLayout(grpParticipantLimit);
        sedtParticipantLimit = NamedSpinBox(grpParticipantLimit, "sedtParticipantLimit", 1000);
        // The dash takes the place of the number while the box stands at its minimum.
        sedtParticipantLimit->setSpecialValueText(QStringLiteral("-"));
        lParticipantLimit = Named(new QLabel(grpParticipantLimit), "lParticipantLimit", TextId(15867));
        lParticipantLimit->setWordWrap(true);
        limit->addWidget(sedtParticipantLimit);
        limit->addWidget(lParticipantLimit, 1);
        bottom->addWidget(grpParticipantLimit, 1);

        grpSectionEntryFee = Named(new QGroupBox(cxTabSheet4), "grpSectionEntryFee", TextId(18103));
        auto *fees = new QGridLayout(grpSectionEntryFee);
        lSectionEntryFee = Named(new QLabel(grpSectionEntryFee), "lSectionEntryFee", TextId(18101));
        sedtSectionEntryFee = NamedSpinBox(grpSectionEntryFee, "sedtSectionEntryFee", 1000);
        cbAgeGroupFee = Named(new QCheckBox(grpSectionEntryFee), "cbAgeGroupFee", TextId(18104));
        lYouth = Named(new QLabel(grpSectionEntryFee), "lYouth", TextId(18105));
        sedtYouth = NamedSpinBox(grpSectionEntryFee, "sedtYouth", 1000);
        lJunior = Named(new QLabel(grpSectionEntryFee), "lJunior", TextId(18106));
        sedtJunior = NamedSpinBox(grpSectionEntryFee, "sedtJunior", 1000);
        lSenior = Named(new QLabel(grpSectionEntryFee), "lSenior", TextId(18107));
        sedtSenior = NamedSpinBox(grpSectionEntryFee, "sedtSenior", 1000);
        fees->addWidget(lSectionEntryFee, 0, 0);
        fees->addWidget(sedtSectionEntryFee, 0, 1);
        fees->addWidget(cbAgeGroupFee, 1, 0, 1, 2);
        fees->addWidget(lYouth, 2, 0);
        fees->addWidget(sedtYouth, 2, 1);
        fees->addWidget(lJunior, 3, 0);
        fees->addWidget(sedtJunior, 3, 1);
        fees->addWidget(lSenior, 4, 0);
        fees->addWidget(sedtSenior, 4, 1);
        bottom->addWidget(grpSectionEntryFee, 1);
    }

    // ---- Report logo
    {
        auto *layout = new QVBoxLayout(cxTabSheet6);
        cbLogo = Named(new QCheckBox(cxTabSheet6), "cbLogo", TextId(3716));
        layout->addWidget(cbLogo);
        pnlLogo = Named(new QWidget(cxTabSheet6), "pnlLogo");
        auto *logo = new QVBoxLayout(pnlLogo);
        logo->setContentsMargins(0, 0, 0, 0);
        edtLogo = Named(new TButtonEdit(pnlLogo), "edtLogo");
        // The name is not typed. ChooseLogo sets it after the picture has been read, which keeps
        // the field in step with m_logoSource.
        edtLogo->setReadOnly(true);
        actChooseLogo = edtLogo->AddButton(style()->standardIcon(QStyle::SP_DirOpenIcon));
        actChooseLogo->setObjectName(QStringLiteral("actChooseLogo"));
        logo->addWidget(edtLogo);
        iReportLogo = Named(new QLabel(pnlLogo), "iReportLogo");
        iReportLogo->setMinimumSize(240, 60);
        iReportLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        logo->addWidget(iReportLogo, 1);
        lImageHeight = Named(new QLabel(pnlLogo), "lImageHeight");
        lImageWidth = Named(new QLabel(pnlLogo), "lImageWidth");
        lFileSize = Named(new QLabel(pnlLogo), "lFileSize");
        logo->addWidget(lImageHeight);
        logo->addWidget(lImageWidth);
        logo->addWidget(lFileSize);
        layout->addWidget(pnlLogo, 1);
    }

    // ---- Footer
    {
        auto *grid = new QGridLayout(cxTabSheet8);
        int row = 0;
        const auto add = [&](QLabel *&label, const char *labelName, QLineEdit *&edit, const char *name, int textId) {
            label = Named(new QLabel(cxTabSheet8), labelName, textId);
            edit = Named(new QLineEdit(cxTabSheet8), name);
            edit->setMaxLength(250);
            label->setBuddy(edit);
            grid->addWidget(label, row, 0);
            grid->addWidget(edit, row, 1);
            ++row;
        };
        add(lRaceDirector, "lRaceDirector", edtRaceDirector, "edtRaceDirector", TextId(3723));
        add(lTimekeeping, "lTimekeeping", edtTimekeeping, "edtTimekeeping", TextId(3724));
        add(lSportCommission, "lSportCommission", edtSportCommission, "edtSportCommission", TextId(3725));
        add(lTechnicalInspection, "lTechnicalInspection", edtTechnicalInspection, "edtTechnicalInspection",
            TextId(3726));
        add(lCustomField, "lCustomField", edtCustomField, "edtCustomField", TextId(3731));
        grid->setRowStretch(row, 1);
        grid->setColumnStretch(1, 1);
    }

    // ---- Report folder
    {
        auto *layout = new QVBoxLayout(cxTabSheet5);
        pnlReport = Named(new QWidget(cxTabSheet5), "pnlReport");
        auto *bar = new QHBoxLayout(pnlReport);
        bar->setContentsMargins(0, 0, 0, 0);
        edtPath = Named(new QLineEdit(pnlReport), "edtPath");
        edtPath->setReadOnly(true);
        btnUp = Named(new QPushButton(pnlReport), "btnUp");
        btnUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
        btnUp->setEnabled(false);
        bar->addWidget(edtPath, 1);
        bar->addWidget(btnUp);
        layout->addWidget(pnlReport);
        cxShellListView = Named(new QListView(cxTabSheet5), "cxShellListView");
        // The list view owns the model as its QObject parent. setModel does not take ownership, so
        // SetReportPath can take the model off the view and put it back later without losing it.
        ShellModel = new QFileSystemModel(cxShellListView);
        ShellModel->setObjectName(QStringLiteral("ShellModel"));
        ShellModel->setReadOnly(true);
        cxShellListView->setModel(ShellModel);
        cxShellListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        layout->addWidget(cxShellListView, 1);
    }

    // The online registration shows for events that take part only; the
    // flag itself is not the user's to set, nor is the association.
    cxPageControl1->setTabVisible(OnlinePage, false);
    lZoVOV->hide();
    // The box is out of sight but still works as the switch for the online page: the flag of the
    // event is loaded into it, and LoadEvent, ApplyModified and UpdateOnlineRegistrationControls
    // read its check mark.
    cbZoVOVUpload->hide();
    lBlock->setEnabled(false);
    cbBlock->setEnabled(false);

    resize(767, 529);
    SetPlacement(DialogIds::EventAdministration, 767, 529);
    FormCreate();
}

// ---- TFlow_EventAdministration ------------------------------------------------

TFlow_EventAdministration::TFlow_EventAdministration(const TDialogEnvironment &env)
    : TFlow_AdminDialogOf<TQOR_Event>(env, DialogIds::EventAdministration, TextId(16480), 12),
      m_form(new TGUI_EventAdministrationDlg(env)) {
    TBusyCursor busy;
    SetAdminForm(m_form);
    m_balloon = new TBalloonControl(m_form, m_form);
    m_balloon->SetControl(m_form->iPaypalInfo);
    // Both hooks start as functions that do nothing and report success, so a save works before
    // SetSaveHooks has been called.
    m_hooks.BuildWebStartPages = [] { return true; };
    m_hooks.EventSaved = [](const TQOR_Event &) { return true; };
    // Without an engine there is no section list and m_rows stays null. The methods below test it
    // before use and then treat the event as having no sections.
    if (env.Engine)
        m_rows = std::make_unique<TQOR_SectionDataList>(*env.Engine);

    using E = TQOR_Event;
    const auto yesNo = [this](bool value) { return m_form->GetText(value ? TextId(0x68) : TextId(0x69)); };
    // Key 0 means that no event is loaded. It is tested first so that a record whose own key is 0
    // is not coloured by mistake. The key is asked for at each call, so the colour follows the
    // race engine without the columns being set again.
    const auto loadedColour = [this](const E &event) {
        const uint32_t loaded = Race().LoadedEventKey();
        return loaded != 0 && event.GetKey() == loaded ? LoadedEventColor : QColor();
    };
    // The place in this list is the logical column number, which colKey, colFlag, colInfo and
    // colActive refer to. Where an entry has a second function, it gives the raw number, flag or
    // date instead of its text. The second column shows 1 for an archived event, while the fourth
    // turns the flag round and says yes for one that is not archived.
    TListColumns<E> columns = {
        {TextId(12300), 40, [](const E &e) { return QString::number(e.GetKey()); },
         [](const E &e) { return QVariant::fromValue(e.GetKey()); }},
        {0, 0, [](const E &e) { return QString::number(e.IsArchived() ? 1 : 0); }},
        {0, 0, [](const E &) { return QString(); }},
        {TextId(12542), 50, [yesNo](const E &e) { return yesNo(!e.IsArchived()); },
         [](const E &e) { return QVariant(!e.IsArchived()); }},
        {TextId(1907), 200, [](const E &e) { return e.GetEventName(); }},
        {TextId(1905), 140,
         [this](const E &e) { return MasterData() ? MasterData()->GetHostName(e.GetHostId()) : QString(); }},
        {TextId(1906), 120,
         [this](const E &e) {
             return MasterData() ? MasterData()->GetTransponderSetName(e.GetTransponderSetId()) : QString();
         }},
        {TextId(1908), 80, [](const E &e) { return DayText(e.GetStartDate()); },
         [](const E &e) { return QVariant(e.GetStartDate()); }},
        {TextId(1909), 80, [](const E &e) { return DayText(e.GetEndDate()); },
         [](const E &e) { return QVariant(e.GetEndDate()); }},
        {TextId(3705), 50, [](const E &e) { return e.GetVersionText(); },
         [](const E &e) { return QVariant(e.GetVersion()); }},
        {TextId(3710), 130, [](const E &e) { return e.GetFKeyText(); }},
    };
    // The same function goes to all the columns, so the whole row of the loaded event is coloured
    // and not a single cell.
    for (TListColumn<E> &column : columns)
        column.Background = loadedColour;
    // By the event's name or report prefix, letter case ignored.
    const auto filter = [](const E &event, const QString &text) {
        // An empty search text lets all events through. Otherwise both sides are turned to upper
        // case and a part is enough: "cup" finds "Spring Cup 2".
        if (text.isEmpty())
            return true;
        const QString wanted = UpperCaseUnicode(text);
        return UpperCaseUnicode(event.GetEventName()).contains(wanted) ||
               UpperCaseUnicode(event.GetReportPrefix()).contains(wanted);
    };
    SetRecords(env.MasterData ? &env.MasterData->Events() : nullptr, QStringLiteral("MasterDataEvent.ini"),
               std::move(columns), 0, colActive, filter);
    // Key, flag, info and active lead, whatever the saved layout says.
    QHeaderView *header = m_form->Grid()->horizontalHeader();
    // moveSection works with positions on screen, so each column is looked up by its logical
    // number first. Filling the positions from left to right keeps those already placed: the next
    // column lies at or to the right of its target, and moving it shifts just the ones between.
    const int leading[] = {colKey, colFlag, colInfo, colActive};
    for (int position = 0; position < 4; ++position)
        header->moveSection(header->visualIndex(leading[position]), position);

    using D = TQOR_SectionData;
    // One rule colours all cells of a section row. It is the test ValidateRecord applies, so a red
    // row is one that will stop the save once an organiser is chosen.
    const auto rowColour = [this](const D &row) { return HasValidTrack(row) ? QColor() : MissingTrackColor; };
    m_sectionModel = m_form->lpSections->SetColumns<D>(
        env, QString(),
        {
            {0, 0, [](const D &r) { return QString::number(r.GetTrackId()); }, {}, rowColour},
            {TextId(12300), 40, [](const D &r) { return QString::number(r.GetKey()); },
             [](const D &r) { return QVariant::fromValue(r.GetKey()); }, rowColour},
            {TextId(12320), 200, [this](const D &r) { return SectionText(r); }, {}, rowColour},
            {TextId(12363), 140, [this](const D &r) { return TrackText(r); }, {}, rowColour},
            {TextId(3730), 60, [](const D &r) { return r.GetMaxRegistrationsText(); }, {}, rowColour},
            {TextId(18102), 200,
             [this](const D &r) { return r.GetEntryFeeText(Current() ? Current()->GetCurrency() : QString()); }, {},
             rowColour},
        });
    // The indicator is set first because setSortingEnabled(true) sorts at once by whatever column
    // the header then shows. In this order the rows start out by key, ascending.
    m_form->cxCategoryTable->horizontalHeader()->setSortIndicator(scKey, Qt::AscendingOrder);
    m_form->cxCategoryTable->setSortingEnabled(true);

    // The editors of one event.
    TFieldBinder<E> &fields = Fields();
    TGUI_EventAdministrationDlg *f = m_form;
    fields.Bind(f->edtEventName, f->lEventName, TextId(2907), &E::GetEventName, &E::SetEventName);
    // SetDates takes both ends together, so each of the two editors passes the other end on
    // unchanged. The editors hold a day without a time, and storing one sets that end to midnight.
    fields.Bind(
        f->dtpRaceStart, f->lRaceStart, TextId(2908), [](const E &e) { return e.GetStartDate().date(); },
        [](E &e, const QDate &date) { e.SetDates(QDateTime(date, QTime(0, 0)), e.GetEndDate()); });
    fields.Bind(
        f->dtpRaceEnd, f->lRaceEnd, TextId(2909), [](const E &e) { return e.GetEndDate().date(); },
        [](E &e, const QDate &date) { e.SetDates(e.GetStartDate(), QDateTime(date, QTime(0, 0))); });
    fields.Bind(
        f->sedtEventNr, f->lEventNr, TextId(15850), [](const E &e) { return int(e.GetEventNumber()); },
        [](E &e, int value) { e.SetEventNumber(uint16_t(value)); });
    // A sport the box does not list shows as none, so that it must be
    // chosen before a save.
    fields.Bind(
        f->cbSport, f->lSport, TextId(3733),
        [](const E &e) { return e.GetSports() <= 6 ? int(e.GetSports()) : -1; },
        [](E &e, int index) {
            // The -1 of an unlisted sport is not written back. Cast to uint16_t it would become
            // 65535.
            if (index >= 0)
                e.SetSports(uint16_t(index));
        });
    fields.Bind(f->cbZoVOVUpload, f->lZoVOV, TextId(2993), &E::GetZovov, &E::SetZovov);
    fields.Bind(f->cbZoVOVTeams, nullptr, TextId(15853), &E::GetTransferTeams, &E::SetTransferTeams);
    fields.Bind(f->cbZoVOVClubs, nullptr, TextId(15854), &E::GetTransferClubs, &E::SetTransferClubs);
    fields.Bind(f->cbZoVOVRegistration, nullptr, TextId(15855), &E::GetRegistration, &E::SetRegistration);
    fields.Bind(f->dedtOpenRegistration, nullptr, 0, &E::GetOpenRegistration, &E::SetOpenRegistration);
    fields.Bind(f->dedtCloseRegistration, f->lTo, TextId(15851), &E::GetCloseRegistration, &E::SetCloseRegistration);
    fields.Bind(f->cbZoVOVWaitingList, nullptr, TextId(15856), &E::GetWaitingList, &E::SetWaitingList);
    fields.Bind(f->cbZoVOVShowWaitingList, nullptr, TextId(15857), &E::GetShowWaitingList, &E::SetShowWaitingList);
    fields.Bind(
        f->sedtMaxRegistrations, f->lMaxRegistrations, TextId(15852),
        [](const E &e) { return int(e.GetMaxRegistrations()); },
        [](E &e, int value) { e.SetMaxRegistrations(uint16_t(value)); });
    fields.Bind(f->cbParticipantLimit, nullptr, TextId(15866), &E::GetLimitBySection, &E::SetLimitBySection);
    fields.Bind(f->cbZoVOVAccount, nullptr, TextId(15858), &E::GetAccountRequired, &E::SetAccountRequired);
    fields.Bind(f->cbPaypal, nullptr, TextId(15869), &E::GetPayPal, &E::SetPayPal);
    fields.Bind(
        f->sedtEntryFee, f->lEntryFee, TextId(15870), [](const E &e) { return int(e.GetEntryFee()); },
        [](E &e, int value) { e.SetEntryFee(uint16_t(value)); });
    fields.Bind(f->cbSectionEntryFee, nullptr, TextId(18103), &E::GetSectionEntryFee, &E::SetSectionEntryFee);
    fields.Bind(f->edtCustomerLink, f->lCustomerLink, TextId(3732), &E::GetCustomerLink, &E::SetCustomerLink);
    fields.Bind(f->cbLogo, nullptr, TextId(3716), &E::GetLogo, &E::SetLogo);
    // Storing the name works out a print size straight away. For a newly chosen picture that size
    // is provisional, and AfterSave sets it again once the file has been copied.
    fields.Bind(f->edtLogo, nullptr, 0, &E::GetLogoFileName,
                [](E &e, const QString &name) { e.SetLogoFile(name, LogoPicture::EventLogoPrintSize(e, name)); });
    fields.Bind(f->edtRaceDirector, f->lRaceDirector, TextId(3723), &E::GetRaceDirector, &E::SetRaceDirector);
    fields.Bind(f->edtTimekeeping, f->lTimekeeping, TextId(3724), &E::GetTimekeeper, &E::SetTimekeeper);
    fields.Bind(f->edtSportCommission, f->lSportCommission, TextId(3725), &E::GetSportCommission,
                &E::SetSportCommission);
    fields.Bind(f->edtTechnicalInspection, f->lTechnicalInspection, TextId(3726), &E::GetTechnicalInspector,
                &E::SetTechnicalInspector);
    fields.Bind(f->edtCustomField, f->lCustomField, TextId(3731), &E::GetCustomField, &E::SetCustomField);

    // The signals are connected after the boxes are bound, and the editors start disabled because
    // no event has been chosen yet.
    WireEventForm();
    SetEditorsEnabled(false);
}

TFlow_EventAdministration::~TFlow_EventAdministration() {
    // The grids let go of the rows before they are freed.
    if (m_sectionModel)
        m_sectionModel->Clear();
    ReleaseForm();
}

void TFlow_EventAdministration::SetSaveHooks(TSaveHooks hooks) {
    // A hook left empty by the caller keeps what is already set. One of the two can thus be
    // replaced alone, and the default or earlier function of the other goes on being called.
    if (hooks.BuildWebStartPages)
        m_hooks.BuildWebStartPages = std::move(hooks.BuildWebStartPages);
    if (hooks.EventSaved)
        m_hooks.EventSaved = std::move(hooks.EventSaved);
}

void TFlow_EventAdministration::WireEventForm() {
    TGUI_EventAdministrationDlg *f = m_form;
    // The form is the context: the wires go with it.
    QObject::connect(f->cbHost, &QComboBox::currentIndexChanged, f, [this](int index) { HostChanged(index); });
    QObject::connect(f->cbBlock, &QComboBox::currentIndexChanged, f, [this](int index) { BlockChanged(index); });
    QObject::connect(f->cbTransponderSet, &QComboBox::currentIndexChanged, f,
                     [this](int index) { TransponderSetChanged(index); });
    // The check mark alone does not suffice: when the editors are switched off as a whole, cbLogo
    // is disabled too and the file name must stay disabled with it.
    QObject::connect(f->cbLogo, &QCheckBox::toggled, f,
                     [f](bool on) { f->edtLogo->setEnabled(on && f->cbLogo->isEnabled()); });
    QObject::connect(f->actChooseLogo, &QAction::triggered, f, [this] { ChooseLogo(); });

    QObject::connect(f->lpSections, &TListPage::CurrentRowChanged, f,
                     [this](int row) { SectionFocusedRecordChanged(row); });
    QObject::connect(f->lpSections, &TListPage::RowActivated, f, [this](int) { SectionGridDblClick(); });
    // Each section editor wraps its one setter in a function for SectionValueChanged, which does
    // the common part: checks, marking the row, refreshing the grid and entering the edit state. A
    // new section editor needs such a connection and an entry in the list of Modified, or its
    // change is reported twice.
    QObject::connect(f->sedtParticipantLimit, &QSpinBox::valueChanged, f, [this](int value) {
        SectionValueChanged([value](TQOR_SectionData &row) { row.SetMaxRegistrations(uint16_t(value)); });
    });
    QObject::connect(f->sedtSectionEntryFee, &QSpinBox::valueChanged, f, [this](int value) {
        SectionValueChanged([value](TQOR_SectionData &row) { row.SetEntryFee(uint16_t(value)); });
    });
    QObject::connect(f->cbAgeGroupFee, &QCheckBox::toggled, f, [this](bool on) {
        SectionValueChanged([on](TQOR_SectionData &row) { row.SetAgeGroupEntryFee(on); });
    });
    QObject::connect(f->sedtJunior, &QSpinBox::valueChanged, f, [this](int value) {
        SectionValueChanged([value](TQOR_SectionData &row) { row.SetJuniorEntryFee(uint16_t(value)); });
    });
    QObject::connect(f->sedtYouth, &QSpinBox::valueChanged, f, [this](int value) {
        SectionValueChanged([value](TQOR_SectionData &row) { row.SetYouthEntryFee(uint16_t(value)); });
    });
    QObject::connect(f->sedtSenior, &QSpinBox::valueChanged, f, [this](int value) {
        SectionValueChanged([value](TQOR_SectionData &row) { row.SetSeniorEntryFee(uint16_t(value)); });
    });

    // A double click goes down into a folder; on a file it does nothing. The way back is btnUp,
    // which stops at the event's own folder.
    QObject::connect(f->cxShellListView, &QAbstractItemView::doubleClicked, f, [this](const QModelIndex &index) {
        if (m_form->ShellModel->isDir(index))
            SetReportPath(m_form->ShellModel->filePath(index));
    });
    QObject::connect(f->btnUp, &QPushButton::clicked, f, [this] { ReportFolderUp(); });

    // The balloon over the PayPal mark.
    class THover : public QObject {
    public:
        explicit THover(TBalloonControl *balloon, QObject *parent) : QObject(parent), m_balloon(balloon) {}
        // The filter just watches. Returning false lets the label handle the event as well.
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
                m_balloon->ShowBalloon(TextId(19000), TextId(19001));
            return false;
        }

    private:
        TBalloonControl *m_balloon;
    };
    // The filter is a child of the label it watches and is deleted with it.
    f->iPaypalInfo->installEventFilter(new THover(m_balloon, f->iPaypalInfo));
}

// ---- Reset and the bus ---------------------------------------------------------

void TFlow_EventAdministration::ResetState() {
    // Nothing borrowed survives a reset: the master data may have been read
    // anew.
    SetCurrent(nullptr);
    m_chosenHost = nullptr;
    m_chosenSet = nullptr;
    m_logoSource.clear();
    ClearSectionRows();
    {
        // Refilling the boxes is not an edit by the user, so tracking is off for the block. The
        // three boxes carry keys of master data records and have to be filled again because those
        // records may have been replaced.
        AdminForms::TTrackingOff off(*this);
        FillHostBox();
        FillBlockBox();
        FillTransponderSetBox();
    }
    TFlow_AdminDialogOf::ResetState();
    SetEditorsEnabled(false);
}

void TFlow_EventAdministration::OnBusEvent(int32_t senderId, uint8_t kind, int32_t) {
    // The dialog's own messages, such as the one AfterSave sends, are left unanswered here, so
    // that saving does not drop the event on show.
    if (senderId == DialogId())
        return;
    // Loading or closing an event, a finished import and a removal can replace or free what the
    // dialog has borrowed, so each of them leads to a full reset. Other messages leave an edit in
    // progress alone.
    if ((senderId == kEventLoaderSender && kind == kEventLoadedKind) ||
        (senderId == kEventCloserSender && kind == kEventClosedKind) ||
        (senderId == kImportSender && (kind == kImportFinished || kind == kArchiveImported)) ||
        (senderId == kEventRemoverSender && kind == kEventRemoved))
        ResetState();
}

void TFlow_EventAdministration::Refresh() {
    // The picture is read from the event's folder again unless a new one has been chosen and not
    // yet saved. In that case the preview shows a file that has not reached the folder, and
    // reading again would put the old logo in its place.
    if (Current() && m_logoSource.isEmpty())
        ShowLogoInfo(*Current());
}

void TFlow_EventAdministration::ShowEvent(uint32_t key) {
    // The reset comes before the look-up, so an unknown key leaves the dialog with no event chosen
    // and not with the former one.
    ResetState();
    TQOR_Event *event = MasterData() ? MasterData()->Events().FindByKey(key) : nullptr;
    if (!event)
        return;
    SetCurrent(event);
    // With the detail page already open there is no page change to bring the record up, so it is
    // shown directly. Otherwise the page is switched with the event already set as the current
    // one.
    if (m_form->cxPageControl->currentIndex() == TGUI_AdminDialogDlg::DetailPage)
        ShowRecord(event);
    else
        ShowPage(TGUI_AdminDialogDlg::DetailPage);
}

void TFlow_EventAdministration::FillHostBox() {
    // The signals are blocked so that filling does not run HostChanged, which would take the
    // change for a choice by the user and could change the tracks of the sections.
    QSignalBlocker block(m_form->cbHost);
    m_form->cbHost->clear();
    if (TCore_MasterData *data = MasterData()) {
        for (int i = 0; i < data->Hosts().Count(); ++i)
            m_form->cbHost->addItem(data->Hosts()[i]->GetName(), data->Hosts()[i]->GetKey());
    }
    // Qt selects the first item added to an empty box. Index -1 undoes this, since otherwise the
    // first organiser would look chosen.
    m_form->cbHost->setCurrentIndex(-1);
}

void TFlow_EventAdministration::FillBlockBox() {
    QSignalBlocker block(m_form->cbBlock);
    m_form->cbBlock->clear();
    if (TCore_MasterData *data = MasterData()) {
        for (int i = 0; i < data->Blocks().Count(); ++i)
            m_form->cbBlock->addItem(data->Blocks()[i]->GetName(), data->Blocks()[i]->GetKey());
    }
    m_form->cbBlock->setCurrentIndex(-1);
    // The event types belong to the chosen association. With none chosen, the former list would be
    // out of date, so it goes too.
    QSignalBlocker types(m_form->cbEventType);
    m_form->cbEventType->clear();
}

void TFlow_EventAdministration::FillTransponderSetBox() {
    QSignalBlocker block(m_form->cbTransponderSet);
    m_form->cbTransponderSet->clear();
    if (TCore_MasterData *data = MasterData()) {
        for (int i = 0; i < data->TransponderSets().Count(); ++i)
            m_form->cbTransponderSet->addItem(data->TransponderSets()[i]->GetSetName(),
                                              data->TransponderSets()[i]->GetKey());
    }
    // Here too the automatic choice of the first item is undone; the set of an event is selected
    // later by SelectCombos, through the key in the item data.
    m_form->cbTransponderSet->setCurrentIndex(-1);
}

// ---- Selecting and showing an event -----------------------------------------------

bool TFlow_EventAdministration::UpdateEventData(TQOR_Event &event) {
    // With no update function the event counts as up to date. A std::exception counts as a failure
    // and its text is dropped, as the caller shows a text of its own; anything else thrown passes
    // through.
    const auto &update = Environment().UpdateEventData;
    if (!update)
        return true;
    TBusyCursor busy;
    try {
        return update(event);
    } catch (const std::exception &) {
        return false;
    }
}

void TFlow_EventAdministration::FocusedRowChanged(int row) {
    TQOR_Event *event = Model() ? Model()->RowAt(row) : nullptr;
    // No row current, or one of several highlighted: the base decides
    // whether that leaves no event.
    if (!event || HighlightedWithOthers(row)) {
        TFlow_AdminDialogOf::FocusedRowChanged(row);
        return;
    }
    // While an event is edited its editors stay bound to it.
    if (State() != TState::Browse)
        return;
    // The update works on the event itself, so the old version is noted before it. If it was 3 and
    // is 4 afterwards, the grid is told below to draw that row again.
    const int before = event->GetVersion();
    if (!UpdateEventData(*event)) {
        // Not brought up to date: nothing of it may be edited.
        SetCurrent(nullptr);
        ShowRecord(nullptr);
        // Said once the input that chose the event has highlighted it (a
        // mouse press selects the row after this handler).
        QTimer::singleShot(0, m_form, [this] { Warn(kUpdateFailedText); });
        return;
    }
    SetCurrent(event);
    ShowRecord(event);
    if (event->GetVersion() != before) {
        // The row is looked up again through the event and the number passed in is not reused. A
        // result below 0 means that the model does not show the event, and there is nothing to
        // redraw.
        const int shown = Model()->RowOf(event);
        if (shown >= 0)
            emit Model()->dataChanged(Model()->index(shown, 0), Model()->index(shown, Model()->columnCount() - 1));
    }
}

void TFlow_EventAdministration::ShowRecord(TQOR_Event *event) {
    if (!event) {
        // No event chosen: nothing of one shows, and nothing can be edited.
        SetTracking(false);
        m_chosenHost = nullptr;
        m_chosenSet = nullptr;
        m_logoSource.clear();
        ClearSectionRows();
        Fields().Clear();
        // Tracking is switched off a second time so that the steps below run untracked whatever
        // Fields().Clear() has left behind. LoadEvent does the same after Fields().Load().
        SetTracking(false);
        TGUI_EventAdministrationDlg *f = m_form;
        for (QComboBox *box : {f->cbHost, f->cbTransponderSet, f->cbBlock}) {
            QSignalBlocker block(box);
            box->setCurrentIndex(-1);
        }
        {
            // The event types are those of the association: none.
            QSignalBlocker block(f->cbEventType);
            f->cbEventType->clear();
        }
        SetCurrencyText(QString());
        for (QSpinBox *number : {f->sedtParticipantLimit, f->sedtSectionEntryFee, f->sedtYouth, f->sedtJunior,
                                 f->sedtSenior}) {
            QSignalBlocker block(number);
            // clear() empties the text of a spin box but does not set its value to 0. The box
            // looks blank, which tells "no section" apart from a real 0.
            number->clear();
        }
        {
            QSignalBlocker block(f->cbAgeGroupFee);
            f->cbAgeGroupFee->setChecked(false);
        }
        ClearLogoPicture();
        // An empty folder takes the file model off the list view, so no folder of the former event
        // remains on show.
        SetReportRoot(QString());
        SetEditorsEnabled(false);
        SetTracking(true);
        return;
    }
    LoadEvent(*event);
}

void TFlow_EventAdministration::SetEditorsEnabled(bool enabled) {
    TGUI_EventAdministrationDlg *f = m_form;
    // The field binder covers the bound editors; the list adds the ones filled by hand. Enabling
    // here is a first rough step: LoadSectionRows and UpdateOnlineRegistrationControls then switch
    // off what does not apply to the event.
    Fields().SetEnabled(enabled);
    for (QWidget *editor : std::initializer_list<QWidget *>{
             f->cbHost, f->cbTransponderSet, f->cbBlock, f->lBlock, f->cbEventType, f->cbCurrency, f->Panel37,
             f->cxCategoryTable, f->sedtParticipantLimit, f->lParticipantLimit, f->sedtSectionEntryFee,
             f->lSectionEntryFee, f->cbAgeGroupFee, f->sedtYouth, f->lYouth, f->sedtJunior, f->lJunior,
             f->sedtSenior, f->lSenior})
        editor->setEnabled(enabled);
}

void TFlow_EventAdministration::LoadEvent(TQOR_Event &event) {
    TGUI_EventAdministrationDlg *f = m_form;
    QString rowsNotRead;
    {
        AdminForms::TTrackingOff off(*this);
        // Beside tracking, this flag stops HostChanged, TransponderSetChanged, Modified and
        // SectionValueChanged from acting while the values are filled in. It must be false again
        // before the user can type, or edits would be lost.
        m_loading = true;
        m_logoSource.clear();
        m_chosenSet = nullptr;
        // Everything is enabled first and the steps below mostly switch off. Put after them, this
        // call would enable section editors with no row selected and registration fields that are
        // not in use.
        SetEditorsEnabled(true);
        Fields().Load(event);
        SetTracking(false);
        SetCurrencyText(event.GetCurrency());
        // The organiser must be known before the rows are loaded: SelectCombos sets m_chosenHost,
        // and the grid asks it for the track names and for the red marking.
        SelectCombos(event);
        rowsNotRead = LoadSectionRows(event.GetKey());
        ShowLogoInfo(event);

        // The report folder is created when the event is shown, so the file view has something to
        // list even before any report was written.
        const QString root = WithoutSlash(ReportFolderOf(event));
        if (QDir().mkpath(root))
            SetReportRoot(root);

        // An archived event has no sections page and keeps its organiser. The online page depends
        // on the check mark that Fields().Load() has just set, so these lines must follow it.
        f->cxPageControl1->setTabVisible(TGUI_EventAdministrationDlg::SectionsPage, !event.IsArchived());
        f->cxPageControl1->setTabVisible(TGUI_EventAdministrationDlg::OnlinePage, f->cbZoVOVUpload->isChecked());
        f->cbHost->setEnabled(!event.IsArchived());
        f->edtLogo->setEnabled(f->cbLogo->isChecked());
        // This reads the check marks and needs Current() to be set. FocusedRowChanged and
        // ShowEvent therefore call SetCurrent before they show the event.
        UpdateOnlineRegistrationControls();
        m_loading = false;
    }
    SetTracking(true);
    // Last: the event is not looked at after the box.
    if (!rowsNotRead.isEmpty())
        ShowError(kRowsNotReadText, rowsNotRead);
}

void TFlow_EventAdministration::SetCurrencyText(const QString &code) {
    QComboBox *box = m_form->cbCurrency;
    QSignalBlocker block(box);
    // The whole code has to match, capitals included. "CHF" is found and selected; "DEM" is not in
    // the list and gives -1. Selecting also changes the text of an editable box, so setEditText
    // must come after it to keep "DEM" readable and to store it again unchanged.
    const int index = box->findText(code, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index);
    // A stored code the list lacks stays as it is.
    box->setEditText(code);
}

void TFlow_EventAdministration::SelectCombos(const TQOR_Event &event) {
    TGUI_EventAdministrationDlg *f = m_form;
    TCore_MasterData *data = MasterData();
    // The organiser.
    m_chosenHost = nullptr;
    {
        QSignalBlocker block(f->cbHost);
        // Key 0 means no organiser and is not looked up. The signals are blocked, so HostChanged
        // does not run and m_chosenHost has to be set here. It stays null when the box does not
        // list the key.
        const int index = event.GetHostId() != 0 ? f->cbHost->findData(event.GetHostId()) : -1;
        f->cbHost->setCurrentIndex(index);
        m_chosenHost = index >= 0 && data ? data->Hosts().FindByKey(event.GetHostId()) : nullptr;
    }
    // The association, and its event types.
    {
        // The event keeps the association by name and not by key, so the box is searched by text,
        // exact and with letter case.
        QSignalBlocker blocker(f->cbBlock);
        const QString name = event.GetBlock();
        f->cbBlock->setCurrentIndex(name.isEmpty() ? -1 : f->cbBlock->findText(name, Qt::MatchExactly));
    }
    {
        QSignalBlocker block(f->cbEventType);
        f->cbEventType->clear();
    }
    // The signal was blocked above, so the handler is called by hand. It fills the event types and
    // selects a default, which is why the event's own type can be looked up and set just after it.
    BlockChanged(f->cbBlock->currentIndex());
    {
        QSignalBlocker block(f->cbEventType);
        // An event without a type must not take on the default that BlockChanged has selected, so
        // the choice is removed again.
        if (event.GetEventTypeName().isEmpty()) {
            f->cbEventType->setCurrentIndex(-1);
        } else if (f->cbBlock->currentIndex() >= 0) {
            const int index = f->cbEventType->findText(event.GetEventTypeName(), Qt::MatchExactly);
            if (index >= 0)
                f->cbEventType->setCurrentIndex(index);
        }
    }
    // The transponder set.
    m_chosenSet = nullptr;
    {
        QSignalBlocker block(f->cbTransponderSet);
        // The set follows the pattern of the organiser: key 0 selects nothing, and m_chosenSet is
        // set by hand. ReadRecord later stores this pointer and not the text of the box.
        const uint32_t key = event.GetTransponderSetId();
        const int index = key != 0 ? f->cbTransponderSet->findData(key) : -1;
        f->cbTransponderSet->setCurrentIndex(index);
        m_chosenSet = index >= 0 && data ? data->TransponderSets().FindByKey(key) : nullptr;
    }
}

// ---- The combo boxes ------------------------------------------------------------

void TFlow_EventAdministration::HostChanged(int index) {
    if (m_loading)
        return;
    // The old choice is dropped before the checks, so an index of -1 leaves no organiser behind.
    m_chosenHost = nullptr;
    TQOR_Event *event = Current();
    if (!event || index < 0 || !MasterData())
        return;
    m_chosenHost = MasterData()->Hosts().FindByKey(m_form->cbHost->itemData(index).toUInt());
    // The comparison is with the organiser stored in the event, which does not change until the
    // record is read for a save. If the new one has a single track with key 12, all rows get 12.
    // With two tracks or none they get 0, turn red, and hold up the save until tracks are chosen.
    if (m_chosenHost && m_chosenHost->GetKey() != event->GetHostId() && m_rows) {
        // Another organiser has other tracks: its only one, or none to be
        // chosen.
        const uint32_t track =
            m_chosenHost->GetTrackCount() == 1 ? m_chosenHost->GetTrack(0)->GetKey() : 0;
        for (int i = 0; i < m_rows->Count(); ++i) {
            TQOR_SectionData *row = m_rows->Item(i);
            // The current track is noted before the new one is set. AfterSave reads it back
            // through GetCurrentTrack as the previous track and decides by it whether that track
            // is still in use; in the reverse order the old one would be lost.
            row->UpdateCurrentTrack();
            row->SetTrackId(track);
            MarkRowModified(row);
        }
    }
    // The grid is filled again even if no row was changed, because track names and the red marking
    // are worked out from m_chosenHost.
    FillSectionGrid();
}

void TFlow_EventAdministration::BlockChanged(int index) {
    TCore_MasterData *data = MasterData();
    const TQOR_Block *block =
        data && index >= 0 ? data->Blocks().FindByKey(m_form->cbBlock->itemData(index).toUInt()) : nullptr;
    // With no association the type box is left as it is. SelectCombos and FillBlockBox empty it
    // themselves.
    if (!block)
        return;
    QComboBox *types = m_form->cbEventType;
    QSignalBlocker blocker(types);
    types->clear();
    for (int i = 0; i < block->GetEventTypeCount(); ++i)
        types->addItem(block->GetEventType(i)->GetName());
    if (types->count() == 0) {
        types->setCurrentIndex(-1);
        return;
    }
    // The event type from the race configuration is preferred if this association has it;
    // otherwise the first one is selected. With nothing configured the search is skipped and index
    // 0 is taken.
    const QString wanted = Environment().RaceConfig ? Environment().RaceConfig->EventType : QString();
    const int preferred = wanted.isEmpty() ? -1 : types->findText(wanted, Qt::MatchExactly);
    types->setCurrentIndex(preferred >= 0 ? preferred : 0);
}

void TFlow_EventAdministration::TransponderSetChanged(int index) {
    if (m_loading)
        return;
    // Just the choice is remembered here. The event gets the set in ReadRecord, so a cancelled
    // edit has not touched it through this handler.
    m_chosenSet = nullptr;
    if (!Current() || !MasterData())
        return;
    m_chosenSet = index >= 0 ? MasterData()->TransponderSets().FindByKey(
                                   m_form->cbTransponderSet->itemData(index).toUInt())
                             : nullptr;
}

// ---- Section rows ----------------------------------------------------------------

void TFlow_EventAdministration::ClearSectionRows() {
    // The selected row, the marks and the grid hold bare pointers into m_rows. They are let go
    // first and the rows freed last, so that none of them points to a freed row.
    m_selectedRow = nullptr;
    m_modifiedRows.clear();
    if (m_sectionModel)
        m_sectionModel->Clear();
    if (m_rows)
        m_rows->ClearAndFree();
}

QString TFlow_EventAdministration::LoadSectionRows(uint32_t eventKey) {
    ClearSectionRows();
    QString error;
    // Rows of the former event are gone by now, so key 0 or a missing section list leaves an empty
    // grid.
    if (m_rows && eventKey != 0) {
        try {
            m_rows->LoadByEvent(eventKey);
        } catch (const std::exception &failure) {
            // A load that fails halfway may have added some rows. They are freed so that the grid
            // shows none and not a part that looks complete.
            m_rows->ClearAndFree();
            error = QString::fromUtf8(failure.what());
            // LoadEvent takes an empty text for success. A failure without a message therefore
            // returns a dash, so that it is still reported.
            if (error.isEmpty())
                error = QStringLiteral("-");
        }
    }
    FillSectionGrid();
    // No row is selected: its editors wait for one.
    TGUI_EventAdministrationDlg *f = m_form;
    // LoadEvent has just enabled all editors, so those of a section are switched off again here.
    // SectionFocusedRecordChanged enables them once a row is selected.
    for (QWidget *editor : std::initializer_list<QWidget *>{
             f->sedtParticipantLimit, f->lParticipantLimit, f->sedtSectionEntryFee, f->lSectionEntryFee,
             f->cbAgeGroupFee, f->sedtYouth, f->lYouth, f->sedtJunior, f->lJunior, f->sedtSenior, f->lSenior})
        editor->setEnabled(false);
    return error;
}

void TFlow_EventAdministration::FillSectionGrid() {
    if (!m_sectionModel)
        return;
    std::vector<TQOR_SectionData *> rows;
    if (m_rows) {
        for (int i = 0; i < m_rows->Count(); ++i)
            rows.push_back(m_rows->Item(i));
    }
    // The model receives pointers and the rows stay the property of m_rows. After rows are loaded
    // or freed, the model has to be filled or cleared before it is used again.
    m_sectionModel->SetRows(std::move(rows));
}

void TFlow_EventAdministration::RefreshSectionRow(const TQOR_SectionData *row) {
    // The redraw covers the columns from the limit to the entry fee, where the values of the
    // section editors show. A change of track alters other columns and goes through
    // FillSectionGrid.
    const int shown = m_sectionModel ? m_sectionModel->RowOf(row) : -1;
    if (shown >= 0)
        emit m_sectionModel->dataChanged(m_sectionModel->index(shown, scLimit),
                                         m_sectionModel->index(shown, scEntryFee));
}

TQOR_SectionData *TFlow_EventAdministration::FindRow(uint32_t key) const {
    return m_rows ? m_rows->FindByKey(key) : nullptr;
}

QString TFlow_EventAdministration::SectionText(const TQOR_SectionData &row) const {
    const TCore_MasterData *data = MasterData();
    if (!data)
        return {};
    // A section known to the master data has its own display name. Other rows are named only if
    // they are a top or plus row: with a parent called "Juniors" the text is "Juniors  [Top]". If
    // the parent is not found, the name part is empty; any other kind gives an empty text.
    if (data->Sections().FindByKey(row.GetSectionId()))
        return data->GetSectionDisplayName(row.GetSectionId());
    const int16_t kind = row.GetAuxiliary();
    if (kind != SectionKind::kTop && kind != SectionKind::kPlus)
        return {};
    const TQOR_Section *parent = data->Sections().FindByKey(row.GetParentId());
    const QString word = kind == SectionKind::kTop ? QStringLiteral("Top") : QStringLiteral("Plus");
    return FormatCaption(QStringLiteral("%s  [%s]"), {parent ? parent->GetName() : QString(), word});
}

QString TFlow_EventAdministration::TrackText(const TQOR_SectionData &row) const {
    const TQOR_Track *track = m_chosenHost ? m_chosenHost->FindTrack(row.GetTrackId()) : nullptr;
    return track ? track->GetTrackName() : QStringLiteral("-");
}

bool TFlow_EventAdministration::HasValidTrack(const TQOR_SectionData &row) const {
    // Key 0 stands for "no track" and fails in any case. Without a chosen organiser there is
    // nothing to compare with, so any other key passes. ValidateRecord relies on this too, but
    // tests the rows just when an organiser is chosen.
    if (row.GetTrackId() == 0)
        return false;
    return !m_chosenHost || m_chosenHost->FindTrack(row.GetTrackId()) != nullptr;
}

void TFlow_EventAdministration::SectionFocusedRecordChanged(int row) {
    TGUI_EventAdministrationDlg *f = m_form;
    f->sedtParticipantLimit->setEnabled(false);
    f->lParticipantLimit->setEnabled(false);
    TQOR_SectionData *selected = row >= 0 && m_sectionModel ? m_sectionModel->RowAt(row) : nullptr;
    m_selectedRow = selected;
    if (!selected) {
        // No section row chosen: none of its values can be edited.
        SetSectionEditorsEnabled();
        return;
    }
    // Setting the values sends valueChanged, and m_selectedRow already points to the new row.
    // Without the flag, merely selecting a section would write the values back, mark the row as
    // modified and start an edit.
    m_loadingRow = true;
    f->sedtParticipantLimit->setValue(selected->GetMaxRegistrations());
    f->sedtSectionEntryFee->setValue(selected->GetEntryFee());
    f->cbAgeGroupFee->setChecked(selected->GetAgeGroupEntryFee());
    f->sedtYouth->setValue(selected->GetYouthEntryFee());
    f->sedtJunior->setValue(selected->GetJuniorEntryFee());
    f->sedtSenior->setValue(selected->GetSeniorEntryFee());
    m_loadingRow = false;
    // This follows the values because the three age fees depend on the check mark set above.
    SetSectionEditorsEnabled();
}

void TFlow_EventAdministration::SetSectionEditorsEnabled() {
    TGUI_EventAdministrationDlg *f = m_form;
    const bool row = m_selectedRow != nullptr;
    // Two settings of the event decide along with the row. A limit needs the waiting list and the
    // limit by section, a fee needs PayPal and the fee by section. If PayPal is checked but the
    // section fee is not, all fee editors stay off.
    const bool limit = row && f->cbZoVOVWaitingList->isChecked() && f->cbParticipantLimit->isChecked();
    f->sedtParticipantLimit->setEnabled(limit);
    f->lParticipantLimit->setEnabled(limit);
    const bool fee = row && f->cbPaypal->isChecked() && f->cbSectionEntryFee->isChecked();
    f->sedtSectionEntryFee->setEnabled(fee);
    f->lSectionEntryFee->setEnabled(fee);
    f->cbAgeGroupFee->setEnabled(fee);
    SetAgeGroupEditorsEnabled();
}

void TFlow_EventAdministration::SetAgeGroupEditorsEnabled() {
    TGUI_EventAdministrationDlg *f = m_form;
    // The enabled state of the check box counts as well as its mark, so a checked box that is
    // disabled keeps the three fees off. SetSectionEditorsEnabled therefore sets the box first and
    // calls this last.
    const bool byAge = f->cbAgeGroupFee->isEnabled() && f->cbAgeGroupFee->isChecked();
    for (QWidget *editor : std::initializer_list<QWidget *>{f->sedtYouth, f->lYouth, f->sedtJunior, f->lJunior,
                                                            f->sedtSenior, f->lSenior})
        editor->setEnabled(byAge);
}

void TFlow_EventAdministration::SectionValueChanged(const std::function<void(TQOR_SectionData &row)> &apply) {
    // Changes made while an event or a row is being filled in are not the user's. The other two
    // tests cover signals that arrive with no row or no event chosen.
    if (m_loading || m_loadingRow || !m_selectedRow || !Current())
        return;
    // The value goes straight into the row in memory. It is written to storage by StoreRecord,
    // which looks for the mark set here, so a row changed without MarkRowModified would not be
    // saved.
    apply(*m_selectedRow);
    MarkRowModified(m_selectedRow);
    RefreshSectionRow(m_selectedRow);
    ApplyModified(nullptr);
}

void TFlow_EventAdministration::SectionGridDblClick() {
    if (!m_selectedRow || !m_chosenHost || !Current())
        return;
    // Across the chooser's wait only keys are kept: a reset may free what
    // the dialog borrowed.
    const uint32_t eventKey = Current()->GetKey();
    const uint32_t hostKey = m_chosenHost->GetKey();
    const uint32_t rowKey = m_selectedRow->GetKey();
    uint32_t trackKey = 0;
    // The form is disabled while the chooser runs and enabled after the inner block, when the
    // chooser is gone. Just the key of the track leaves that block, not a pointer to it.
    m_form->Disable();
    {
        TFlow_ChooseTrack chooser(Environment(), m_form);
        if (chooser.ExecuteExcept(m_chosenHost, m_selectedRow->GetTrackId()) && chooser.Selected())
            trackKey = chooser.Selected()->GetKey();
    }
    m_form->EnableAndBringToFront();
    // Key 0 means that nothing was chosen. The choice also lapses if the event or the organiser is
    // no longer the one it was made for, since the track belongs to that organiser.
    if (trackKey == 0 || !Current() || Current()->GetKey() != eventKey || !m_chosenHost ||
        m_chosenHost->GetKey() != hostKey)
        return;
    // The row is fetched anew by its key, because the rows may have been loaded again during the
    // wait and the old pointer may be freed.
    TQOR_SectionData *row = FindRow(rowKey);
    if (!row)
        return;
    row->UpdateCurrentTrack();
    row->SetTrackId(trackKey);
    MarkRowModified(row);
    FillSectionGrid();
    ApplyModified(nullptr);
}

// ---- Modified and the editors' rules ----------------------------------------------

bool TFlow_EventAdministration::RegistrationDatesEnabled() const {
    return m_form->cbZoVOVUpload->isChecked() && m_form->cbZoVOVRegistration->isChecked();
}

void TFlow_EventAdministration::UpdateOnlineRegistrationControls() {
    TGUI_EventAdministrationDlg *f = m_form;
    // The rules apply to a chosen event. Without one, SetEditorsEnabled has already switched the
    // controls off and they must stay so.
    if (!Current()) {
        return;
    }
    const bool online = f->cbZoVOVUpload->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{f->cbZoVOVTeams, f->cbZoVOVClubs, f->cbZoVOVRegistration,
                                                             f->Panel37, f->edtCustomerLink})
        control->setEnabled(online);
    // The conditions build on each other: registration needs the online flag, and waiting list and
    // payment need registration. With registration unchecked, the entry fee is off even if PayPal
    // is still checked. The check marks are not changed, so they count again when the outer one
    // returns.
    const bool registration = online && f->cbZoVOVRegistration->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{f->lTo, f->dedtOpenRegistration,
                                                             f->dedtCloseRegistration, f->cbZoVOVWaitingList,
                                                             f->cbZoVOVAccount, f->cbPaypal})
        control->setEnabled(registration);
    const bool waiting = registration && f->cbZoVOVWaitingList->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{f->cbZoVOVShowWaitingList, f->sedtMaxRegistrations,
                                                             f->lMaxRegistrations, f->cbParticipantLimit})
        control->setEnabled(waiting);
    const bool paid = registration && f->cbPaypal->isChecked();
    for (QWidget *control : std::initializer_list<QWidget *>{f->sedtEntryFee, f->lEntryFee, f->cbCurrency,
                                                             f->lCurrency, f->cbSectionEntryFee})
        control->setEnabled(paid);
}

void TFlow_EventAdministration::Modified(QObject *sender) {
    TGUI_EventAdministrationDlg *f = m_form;
    // The checks that depend on who sent the change are made here. Callers that have already
    // decided, such as the section handlers and ChooseLogo, go directly to ApplyModified.
    if (m_loading)
        return;
    // The section editors report through their own handlers; the logo name
    // and the report path are no editors of the user.
    for (const QObject *own : std::initializer_list<const QObject *>{
             f->sedtParticipantLimit, f->sedtSectionEntryFee, f->cbAgeGroupFee, f->sedtJunior, f->sedtYouth,
             f->sedtSenior, f->edtLogo, f->edtPath}) {
        if (sender == own)
            return;
    }
    // Nothing is edited without an event.
    if (!Current() && sender != f->edtTools)
        return;
    ApplyModified(sender);
}

void TFlow_EventAdministration::ApplyModified(QObject *sender) {
    // The base class is named because a plain Modified would call the override above, which calls
    // this method again without end.
    TFlow_AdminDialog::Modified(sender);
    if (State() == TState::Browse)
        return;
    TGUI_EventAdministrationDlg *f = m_form;
    // The sender may be one of the check boxes the rules depend on, so page and controls are
    // worked out again after each change and not just for certain senders.
    f->cxPageControl1->setTabVisible(TGUI_EventAdministrationDlg::OnlinePage, f->cbZoVOVUpload->isChecked());
    UpdateOnlineRegistrationControls();
    SetAgeGroupEditorsEnabled();
}

void TFlow_EventAdministration::StateChanged() {
    // While something is edited the dialog cannot be closed with the button; the edit has to be
    // saved or cancelled first.
    m_form->btnClose->setEnabled(State() == TState::Browse);
}

QWidget *TFlow_EventAdministration::FirstEditor() const {
    return m_form->edtEventName;
}

// ---- Save and Cancel -------------------------------------------------------------

void TFlow_EventAdministration::ShowInnerPage(int page) {
    // The detail page comes first, since the inner pages lie on it.
    ShowPage(TGUI_AdminDialogDlg::DetailPage);
    m_form->cxPageControl1->setCurrentIndex(page);
}

bool TFlow_EventAdministration::FailValidation(QWidget *field, int innerPage, int textId) {
    // The page is shown before the focus is set, because a widget on a hidden page cannot take it.
    // The warning waits for the user, so it comes last, with the field already marked behind it.
    // The result is false in each case, so a check can return the call itself.
    SetEditorBackground(field, FailedColor);
    ShowInnerPage(innerPage);
    field->setFocus();
    Warn(textId);
    return false;
}

void TFlow_EventAdministration::ResetFieldColours() {
    TGUI_EventAdministrationDlg *f = m_form;
    // These are the six fields FailValidation can colour. Required ones go back to their own
    // colour, the others to that of the parent.
    SetEditorBackground(f->edtEventName, AdminForms::RequiredColor);
    SetEditorBackground(f->cbHost, AdminForms::RequiredColor);
    SetEditorBackground(f->cbSport, AdminForms::RequiredColor);
    SetNormal(f->dtpRaceEnd);
    SetNormal(f->dedtOpenRegistration);
    SetNormal(f->dedtCloseRegistration);
}

bool TFlow_EventAdministration::ValidateRecord() {
    TQOR_Event *event = Current();
    if (!event)
        return false;
    TGUI_EventAdministrationDlg *f = m_form;
    using P = TGUI_EventAdministrationDlg;
    // The checks stop at the first failure, so one message shows at a time. A field that passes
    // gets its usual colour back, which removes the mark of an earlier attempt. Blanks alone do
    // not count as a name.
    if (f->edtEventName->text().trimmed().isEmpty())
        return FailValidation(f->edtEventName, P::EventPage, TextId(16457));
    SetEditorBackground(f->edtEventName, AdminForms::RequiredColor);
    if (f->cbHost->currentText().isEmpty())
        return FailValidation(f->cbHost, P::EventPage, TextId(2994));
    SetEditorBackground(f->cbHost, AdminForms::RequiredColor);
    // Index 0 is the blank entry and -1 a stored sport the box does not list; neither can be
    // saved.
    if (f->cbSport->currentIndex() <= 0)
        return FailValidation(f->cbSport, P::EventPage, TextId(3734));
    SetEditorBackground(f->cbSport, AdminForms::RequiredColor);
    // An event of one day, with equal dates, passes.
    if (f->dtpRaceEnd->date() < f->dtpRaceStart->date())
        return FailValidation(f->dtpRaceEnd, P::EventPage, TextId(15859));
    SetNormal(f->dtpRaceEnd);
    if (RegistrationDatesEnabled()) {
        // The end of the event is a day without a time, so just the days are compared. For an
        // event ending on 12 May, registration may close that day at 23:00 but not on 13 May.
        // Opening and closing are then compared with their times, and equal values pass.
        if (f->dtpRaceEnd->date() < f->dedtCloseRegistration->date())
            return FailValidation(f->dedtCloseRegistration, P::OnlinePage, TextId(15860));
        if (f->dedtCloseRegistration->dateTime() < f->dedtOpenRegistration->dateTime())
            return FailValidation(f->dedtOpenRegistration, P::OnlinePage, TextId(15861));
    }

    // Every section needs a track of the organiser before anything is read
    // or stored.
    if (m_chosenHost && m_rows) {
        for (int i = 0; i < m_rows->Count(); ++i) {
            if (!HasValidTrack(*m_rows->Item(i))) {
                ShowInnerPage(P::SectionsPage);
                ShowErrorText(TextId(3729));
                return false;
            }
        }
    }

    // These differences can be seen just now, while the event still holds the old values and the
    // editors the new ones. ReadRecord levels them, and AfterSave needs them for the marks of the
    // organisers, the web pages and the message.
    m_pending.PreviousHost = event->GetHostId();
    m_pending.HostChanged = m_chosenHost && m_chosenHost->GetKey() != event->GetHostId();
    m_pending.LogoChanged = f->cbLogo->isChecked() != event->GetLogo() || !m_logoSource.isEmpty();
    return true;
}

std::unique_ptr<TQOR_Event> TFlow_EventAdministration::CopyRecord(const TQOR_Event &event) {
    auto copy = std::make_unique<TQOR_Event>(event.GetEngine());
    copy->Assign(event);
    // Sync key, lock and flag are set after Assign, so the copy carries them whatever Assign
    // itself takes over.
    copy->SetSyncKey(event.GetSyncKey());
    copy->SetLocked(event.GetLocked());
    copy->SetFlag(event.GetFlag());
    return copy;
}

void TFlow_EventAdministration::ReadRecord(TQOR_Event &event) {
    TGUI_EventAdministrationDlg *f = m_form;
    // The binder stores the bound editors. Currency, association, event type, set and organiser
    // are not bound and follow by hand, so a further editor of that sort needs a line here and one
    // in the loading.
    Fields().Store(event);
    event.SetCurrency(f->cbCurrency->currentText());
    event.SetBlock(f->cbBlock->currentText());
    event.SetEventTypeName(f->cbEventType->currentText());
    event.SetTransponderSet(m_chosenSet);
    // Organiser and set come from the remembered pointers and not from the boxes. With no
    // organiser, key 0 and an empty name are stored together so that the two agree.
    event.SetHostId(m_chosenHost ? m_chosenHost->GetKey() : 0);
    event.SetHostName(m_chosenHost ? m_chosenHost->GetName() : QString());
}

void TFlow_EventAdministration::StoreRecord(TQOR_Event &event, bool) {
    if (m_rows) {
        for (int i = 0; i < m_rows->Count(); ++i) {
            TQOR_SectionData *row = m_rows->Item(i);
            // Unmodified rows are skipped. An update that returns false is turned into an
            // exception, which ends the save before the event itself is written.
            if (IsSectionRowModified(row) && !row->Update())
                throw std::runtime_error("a section of the event is no longer stored");
        }
    }
    if (!event.Update())
        throw std::runtime_error("the event is no longer stored");
}

void TFlow_EventAdministration::AfterSave(TQOR_Event &event, bool) {
    TCore_MasterData *data = MasterData();
    // The tracks the sections now have are in use; one no section of the
    // event has any more is not.
    if (m_rows && data) {
        for (int i = 0; i < m_rows->Count(); ++i) {
            TQOR_SectionData *row = m_rows->Item(i);
            if (!IsSectionRowModified(row))
                continue;
            if (TQOR_Track *track = data->FindTrack(row->GetTrackId()))
                track->SetInUse(true);
            const uint32_t previous = row->GetCurrentTrack();
            // The former track is given up just when no row has it any more. If two sections had
            // track 5 and one moved to 8, track 5 stays in use; if both moved, its mark is taken
            // off. The inner loop looks at all rows, not only the modified ones.
            bool stillUsed = false;
            for (int j = 0; j < m_rows->Count(); ++j)
                stillUsed = stillUsed || m_rows->Item(j)->GetTrackId() == previous;
            if (!stillUsed) {
                if (TQOR_Track *track = data->FindTrack(previous))
                    track->SetInUse(false);
            }
        }
    }
    // The marks are cleared after the loop, which depends on them, and before the next edit, which
    // starts with none.
    m_modifiedRows.clear();
    FillSectionGrid();
    // The pending data is copied and reset at once, so that nothing of this save carries over into
    // the next one.
    const TPendingSave saved = m_pending;
    m_pending = {};
    if (saved.HostChanged && data) {
        if (TQOR_Host *previous = data->Hosts().FindByKey(saved.PreviousHost))
            previous->SetInUse(false);
        if (m_chosenHost)
            m_chosenHost->SetInUse(true);
    }

    QString logoNotCopied;
    if (!m_logoSource.isEmpty()) {
        QString why;
        // A failed copy does not undo the save, as the event is already stored. The reason is kept
        // for the message at the end; if there is none, the path of the picture is shown.
        if (!CopyLogo(event, why))
            logoNotCopied = why.isEmpty() ? m_logoSource : why;
        m_logoSource.clear();
    }
    // The logo is sized from its picture in the report folder, where a newly
    // chosen one lies only now.
    event.SetLogoFile(event.GetLogoFileName(), LogoPicture::EventLogoPrintSize(event, event.GetLogoFileName()));

    // The race engine's event takes the saved values, and its set with them.
    if (TQOR_Event *loaded = Race().LoadedEvent(); loaded && loaded->GetKey() == event.GetKey() && data) {
        TRaceViewActivation activation(Race(), *loaded);
        event.Activate(data->TransponderSets(), activation);
    }

    // This is noted before the hooks and the messages run, because it is needed after the first
    // box, when the event may no longer exist.
    const bool isArchived = event.IsArchived();
    if (saved.LogoChanged && m_hooks.BuildWebStartPages)
        m_hooks.BuildWebStartPages();
    if (!isArchived && m_hooks.EventSaved)
        m_hooks.EventSaved(event);
    // The message goes out under the dialog's own id, which OnBusEvent uses to leave it unanswered
    // here.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), KindEventSaved, 0);

    // The messages last: while a box waits, the master data may be read
    // anew, and nothing above is looked at afterwards.
    if (!logoNotCopied.isEmpty())
        ShowError(kLogoNotCopiedText, logoNotCopied);
    if (!isArchived && saved.HostChanged)
        ShowInformation(TextId(3728));
}

void TFlow_EventAdministration::Cancel() {
    if (State() == TState::Browse)
        return;
    TFlow_AdminDialogOf::Cancel();
    // A failed check may have left a field marked. The base restores the record, while the colours
    // belong to this dialog and are put back here.
    ResetFieldColours();
}

void TFlow_EventAdministration::ShowInformation(int textId) {
    ShowMessageBoxOnForm(*m_form, m_form->GetText(textId), mkInformation, mbOk);
}

void TFlow_EventAdministration::ShowErrorText(int textId) {
    ShowMessageBoxOnForm(*m_form, m_form->GetText(textId), mkError, mbOk);
}

// ---- The logo ---------------------------------------------------------------------

QString TFlow_EventAdministration::ReportFolderOf(const TQOR_Event &event) const {
    // The result ends in a slash and callers append to it directly. The program folder is joined
    // without a separator, so it must bring its own. An event with the folder name "Cup" gives
    // "Reports/Cup/" below it, and its logo lies in "Reports/Cup/Layout/Images/".
    return Environment().ProgramFolder + QStringLiteral("Reports/") + MakeFileNameSafe(event.GetReportFolderName()) +
           u'/';
}

QString TFlow_EventAdministration::LogoFolderOf(const TQOR_Event &event) const {
    return ReportFolderOf(event) + QStringLiteral("Layout/Images/");
}

bool TFlow_EventAdministration::ReadLogoPicture(const QString &path, QImage &picture) {
    const QFileInfo file(path);
    // The size in bytes is tested before the file is opened as a picture, and the picture size
    // further down before the pixels are decoded. A file that is too large is thus refused without
    // the memory being spent on it.
    if (!file.isFile() || file.size() > MaxLogoBytes)
        return false;
    QImageReader reader(path);
    // The format is taken from the content, so a PNG that was named .jpg can still be read.
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.width() > MaxLogoPixels || size.height() > MaxLogoPixels)
        return false;
    // The picture is read into a local image and handed over at the end, so the caller's image is
    // unchanged after a failure.
    QImage read;
    if (!reader.read(&read) || read.isNull())
        return false;
    picture = read;
    return true;
}

void TFlow_EventAdministration::ShowLogoPicture(const QImage &picture, qint64 fileSize) {
    TGUI_EventAdministrationDlg *f = m_form;
    QPixmap pixmap = QPixmap::fromImage(picture);
    const QSize room(480, 240);
    // The preview is made smaller but not larger, with its proportions kept: 960 by 300 becomes
    // 480 by 150. The labels below take their numbers from the original picture, not from the
    // preview.
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    f->iReportLogo->setPixmap(pixmap);
    const auto measure = [f](qint64 value, int unitTextId) {
        return FormatCaption(QStringLiteral("%s %s"), {QString::number(value), f->GetText(unitTextId)});
    };
    f->lImageHeight->setText(measure(picture.height(), TextId(5010)));
    f->lImageWidth->setText(measure(picture.width(), TextId(5010)));
    f->lFileSize->setText(measure(fileSize, TextId(5011)));
}

void TFlow_EventAdministration::ClearLogoPicture() {
    TGUI_EventAdministrationDlg *f = m_form;
    f->iReportLogo->clear();
    const QString zero = QStringLiteral("0");
    f->lImageHeight->setText(FormatCaption(QStringLiteral("%s %s"), {zero, f->GetText(TextId(5010))}));
    f->lImageWidth->setText(FormatCaption(QStringLiteral("%s %s"), {zero, f->GetText(TextId(5010))}));
    f->lFileSize->setText(FormatCaption(QStringLiteral("%s %s"), {zero, f->GetText(TextId(5011))}));
}

void TFlow_EventAdministration::ShowLogoInfo(const TQOR_Event &event) {
    // Clearing first means that a missing name and an unreadable file both leave an empty preview
    // with zeros, and not the logo of the event shown before.
    ClearLogoPicture();
    if (event.GetLogoFileName().isEmpty())
        return;
    const QString path = LogoFolderOf(event) + event.GetLogoFileName();
    QImage picture;
    if (ReadLogoPicture(path, picture))
        ShowLogoPicture(picture, QFileInfo(path).size());
}

void TFlow_EventAdministration::ChooseLogo() {
    if (!Current())
        return;
    // The file dialog runs its own event loop, in which a bus message may reset this dialog. The
    // key is kept to tell afterwards whether the same event is still chosen.
    const uint32_t eventKey = Current()->GetKey();
    QFileDialog dialog(m_form, m_form->GetText(TextId(3712)), Environment().ProgramFolder + QStringLiteral("Template"),
                       QStringLiteral("GIF / PNG / JPEG (*.gif *.png *.jpg *.jpeg);;GIF (*.gif);;PNG (*.png);;"
                                      "JPEG (*.jpg *.jpeg)"));
    dialog.setObjectName(QStringLiteral("dlgChooseLogo"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The wait may have reset the dialog.
    if (!Current() || Current()->GetKey() != eventKey)
        return;
    const QString path = dialog.selectedFiles().first();
    QImage picture;
    if (!ReadLogoPicture(path, picture)) {
        Warn(kNotAPictureText);
        return;
    }
    // Nothing is copied yet. The preview comes from the chosen file, and its path in m_logoSource
    // marks the logo as waiting for the save, which ValidateRecord and AfterSave look for.
    ShowLogoPicture(picture, QFileInfo(path).size());
    m_logoSource = path;
    {
        // The text is set untracked and the change reported by hand below, because Modified
        // ignores the logo field as a sender.
        AdminForms::TTrackingOff off(*this);
        m_form->edtLogo->setText(QFileInfo(path).fileName());
    }
    ApplyModified(m_form->edtLogo);
}

bool TFlow_EventAdministration::CopyLogo(const TQOR_Event &event, QString &why) const {
    const QString folder = LogoFolderOf(event);
    if (!QDir().mkpath(folder)) {
        why = folder;
        return false;
    }
    const QString target = folder + QFileInfo(m_logoSource).fileName();
    // A logo picked from the event's own image folder is already in place and must not be copied
    // onto itself. canonicalFilePath resolves links, so the same file is recognised by different
    // paths. It is empty for a missing file, hence the first test: two missing files would
    // otherwise look the same.
    const QString sourcePath = QFileInfo(m_logoSource).canonicalFilePath();
    if (!sourcePath.isEmpty() && sourcePath == QFileInfo(target).canonicalFilePath())
        return true;
    QFile source(m_logoSource);
    if (!source.open(QIODevice::ReadOnly)) {
        why = source.errorString();
        return false;
    }
    // One byte more than allowed is asked for. If it arrives, the file is too large, even if it
    // has grown since it was chosen; a file of exactly MaxLogoBytes passes.
    const QByteArray data = source.read(MaxLogoBytes + 1);
    if (source.error() != QFileDevice::NoError || data.size() > MaxLogoBytes) {
        why = source.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit. If writing fails, a
    // logo already there under that name is kept whole.
    QSaveFile copy(target);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(data) != data.size() || !copy.commit()) {
        why = copy.errorString();
        return false;
    }
    return true;
}

// ---- The report view -----------------------------------------------------------

void TFlow_EventAdministration::SetReportRoot(const QString &folder) {
    // The root is the highest folder btnUp can reach. It is set before the path, because
    // SetReportPath compares the two to decide whether the button is enabled.
    m_reportRoot = WithoutSlash(folder);
    SetReportPath(m_reportRoot);
}

void TFlow_EventAdministration::SetReportPath(const QString &folder) {
    TGUI_EventAdministrationDlg *f = m_form;
    m_reportPath = WithoutSlash(folder);
    // Without an event no folder is listed (the file model's top would list
    // the drives).
    QAbstractItemModel *shown = m_reportPath.isEmpty() ? nullptr : f->ShellModel;
    // setModel gives the view a new selection model, so the rule for the current row is installed
    // again. When the model is unchanged both steps are skipped.
    if (f->cxShellListView->model() != (shown ? shown : nullptr)) {
        f->cxShellListView->setModel(shown);
        CurrentRowRule::Install(f->cxShellListView);
    }
    if (!shown) {
        f->edtPath->clear();
        f->btnUp->setEnabled(false);
        return;
    }
    // The model is pointed at the folder before its index is asked for, so that the index used as
    // the root of the view belongs to the folder being listed.
    f->ShellModel->setRootPath(m_reportPath);
    f->cxShellListView->setRootIndex(f->ShellModel->index(m_reportPath));
    f->edtPath->setText(m_reportPath);
    f->btnUp->setEnabled(m_reportPath != m_reportRoot);
}

void TFlow_EventAdministration::ReportFolderUp() {
    // The last part of the path is cut off: "Reports/Cup/Layout" becomes "Reports/Cup". If that is
    // the root, the next call does nothing. A cut of 0 or -1 would leave no folder name and is
    // refused as well.
    const int cut = int(m_reportPath.lastIndexOf(u'/'));
    if (cut > 0 && m_reportPath != m_reportRoot)
        SetReportPath(m_reportPath.left(cut));
}
