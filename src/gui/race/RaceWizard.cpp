/*
 * Runs the wizard that sets up a new event, from the first question to storing it. The free
 * functions at the top hold the rules on page order, field checks and enabling, without any
 * widgets; TGUI_RaceWizardDlg builds the form, and TFlow_RaceWizard drives it. Show closes and
 * archives an open event first, then creates form, new event and pages, in that order, because the
 * pages work on the other two through m_shared. Next validates, fills the coming page and shows
 * it; SaveEvent copies the fields into the event and stores it. m_closing separates a finished
 * wizard from one whose event must still be discarded.
 */
#include "gui/race/RaceWizard.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "gui/ArchiveProgressDlg.h"
#include "gui/FormControls.h"
#include "gui/admin/CurrencyCodes.h"
#include "gui/race/LoadRace.h"
#include "gui/race/RaceWizardGroups.h"
#include "gui/race/RaceWizardParticipants.h"
#include "gui/race/RaceWizardSections.h"
#include "gui/race/RaceWizardStore.h"
#include "model/ArchiveManager.h"
#include "model/Block.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Transponder.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "gui/reports/RaceOverview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

constexpr int RaceWizardCaptionText = 16454;
constexpr int RaceWizardHelpIndex = 1;
constexpr int CloseOpenEventText = 16455;
constexpr int CancelText = 16458;
constexpr int TablesNotReadyTextId = 11036;
const QString kEventManagerTitle = QStringLiteral("Event Manager");
constexpr int RefusedDuringHeatText = 16459;
constexpr int StoreFailedText = 11024;
constexpr int DefaultEntryFee = 120;

// Indexed by the RaceWizardPage constants, so the order here must follow their values; the
// constructor names each page widget from it.
const char *const PageNames[RaceWizardPage::Count] = {"cxTabSheet1", "cxTabSheet2", "cxTabSheet3",
                                                      "cxTabSheet4", "cxTabSheet9", "cxTabSheet10"};

int IndexOfName(const QStringList &names, const QString &name)
{
    return int(names.indexOf(name));
}

// The message boxes shown before the form exists take their texts from
// the form setup.
class TEnvironmentTexts : public ITextSource {
public:
    // Keeps a reference to the environment and no copy, so an object of this class must not
    // outlive the environment it was given.
    explicit TEnvironmentTexts(const TDialogEnvironment &env) : m_env(env) {}
    QString GetText(int textId) const override
    {
        return m_env.FormSetup ? m_env.FormSetup->GetText(textId) : TCore_LanguageManager::IdText(textId);
    }

private:
    const TDialogEnvironment &m_env;
};

// Shows the balloon of the PayPal mark while the mouse is over it.
class TBalloonHover : public QObject {
public:
    TBalloonHover(TBalloonControl *balloon, QObject *parent) : QObject(parent), m_balloon(balloon) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Plain moves arrive only because BuildOnlinePage turns mouse tracking on for the label;
        // Qt otherwise reports moves only while a button is held.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter)
            m_balloon->ShowBalloon(TextId(19000), TextId(19001));
        // False lets the event go on to the label, so the filter only watches.
        return false;
    }

private:
    TBalloonControl *m_balloon;
};

} // namespace

// ---- The wizard's rules -------------------------------------------------------

bool RaceWizardLimits(bool waitingList, bool participantLimit, bool payPal, bool sectionEntryFee)
{
    // Each limit needs its pair: a participant limit counts only with the waiting list, a section
    // entry fee only with PayPal. Ticking one box of a pair does not bring the limits page in.
    return (waitingList && participantLimit) || (payPal && sectionEntryFee);
}

int RaceWizardNextPage(int page, const TRaceWizardFlow &flow)
{
    using namespace RaceWizardPage;
    // With upload, registration and limits the way is EventData, Online, Sections, Limits,
    // Participants, Groups. Without upload it is EventData, Sections, Participants, Groups. A page
    // with no successor returns itself, which Next takes as nowhere to go.
    switch (page) {
    case EventData: return flow.Upload ? Online : Sections;
    case Sections: return flow.Upload && flow.Registration && flow.Limits ? Limits : Participants;
    case Participants: return Groups;
    case Online: return Sections;
    case Limits: return Participants;
    default: return page;
    }
}

int RaceWizardBackPage(int page, const TRaceWizardFlow &flow)
{
    using namespace RaceWizardPage;
    // Mirror of RaceWizardNextPage for the same flow; a change to one needs the matching change in
    // the other, or Back would lead to a page the user never passed.
    switch (page) {
    case Sections: return flow.Upload ? Online : EventData;
    case Participants: return flow.Upload && flow.Registration && flow.Limits ? Limits : Sections;
    case Groups: return Participants;
    case Online: return EventData;
    case Limits: return Sections;
    default: return page;
    }
}

TRaceWizardCheck CheckRaceWizardEventData(const TRaceWizardEventData &data)
{
    // The first failing check wins, so the order decides which field is marked and which message
    // appears when several are wrong.
    if (data.Name.isEmpty())
        return {TRaceWizardField::Name, 16457};
    if (data.HostText.isEmpty())
        return {TRaceWizardField::Host, 2994};
    // Index 0 is the blank entry the sport list begins with and -1 is no selection at all; both
    // count as not chosen.
    if (data.SportIndex <= 0)
        return {TRaceWizardField::Sport, 3734};
    // Equal dates pass, so an event of a single day is valid.
    if (data.End < data.Start)
        return {TRaceWizardField::End, 15859};
    // The registration dates count only while their fields are enabled. For an event ending on the
    // 10th, closing on the 10th passes and closing on the 11th fails; opening on the same day as
    // closing passes.
    if (data.RegistrationDatesEnabled) {
        if (data.CloseRegistration > data.End)
            return {TRaceWizardField::CloseRegistration, 15860};
        if (data.OpenRegistration > data.CloseRegistration)
            return {TRaceWizardField::OpenRegistration, 15861};
    }
    return {};
}

int RaceWizardDefaultIndex(const QStringList &names, const QString &stored)
{
    if (names.isEmpty())
        return -1;
    if (stored.isEmpty())
        return 0;
    // A stored name that is no longer listed gives -1, so nothing is preselected and the user has
    // to choose. Only an empty stored name falls back to the first entry.
    return IndexOfName(names, stored);
}

int RaceWizardEventTypeIndex(const QStringList &names, const QString &stored)
{
    if (names.isEmpty())
        return -1;
    const int index = stored.isEmpty() ? -1 : IndexOfName(names, stored);
    // Unlike RaceWizardDefaultIndex, an unknown stored name also falls back to the first entry.
    // The stored type may belong to another block, and a block with event types should start with
    // one selected.
    return index >= 0 ? index : 0;
}

bool TRaceWizardOnlineEnabling::operator==(const TRaceWizardOnlineEnabling &o) const
{
    // Every field has to be compared here by hand; one added to the struct must be added to this
    // list too.
    return Teams == o.Teams && Clubs == o.Clubs && Registration == o.Registration
           && RegistrationDates == o.RegistrationDates && WaitingList == o.WaitingList && Account == o.Account
           && PayPal == o.PayPal && ShowWaitingList == o.ShowWaitingList && MaxRegistrations == o.MaxRegistrations
           && ParticipantLimit == o.ParticipantLimit && EntryFee == o.EntryFee && Currency == o.Currency
           && SectionEntryFee == o.SectionEntryFee;
}

TRaceWizardOnlineEnabling RaceWizardOnlineEnabling(bool upload, bool registration, bool waitingList, bool payPal)
{
    TRaceWizardOnlineEnabling e;
    e.Teams = e.Clubs = e.Registration = upload;
    // The switches are nested: registration counts only with upload, and the waiting list and
    // PayPal groups count only with registration. With upload, registration and PayPal on but no
    // waiting list, the entry fee is enabled and the maximum of registrations is not.
    const bool registering = upload && registration;
    e.RegistrationDates = e.WaitingList = e.Account = e.PayPal = registering;
    e.ShowWaitingList = e.MaxRegistrations = e.ParticipantLimit = registering && waitingList;
    e.EntryFee = e.Currency = e.SectionEntryFee = registering && payPal;
    return e;
}

// ---- TGUI_RaceWizardDlg ---------------------------------------------------------

TGUI_RaceWizardDlg::TGUI_RaceWizardDlg(const TDialogEnvironment &env) : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_RaceWizardDlg"));
    cxPageControl = Named(new QStackedWidget(this), "cxPageControl");
    // The pages are added in the order of their constants, so a page constant is also the index in
    // the stacked widget. ShowPage depends on that.
    for (int index = 0; index < RaceWizardPage::Count; ++index) {
        QWidget *page = Named(new QWidget(cxPageControl), PageNames[index]);
        new QVBoxLayout(page);
        cxPageControl->addWidget(page);
        Pages[size_t(index)] = page;
    }
    // Only these two pages get their controls here. The others stay empty until Initialise hands
    // them to their page objects.
    BuildEventDataPage(Pages[RaceWizardPage::EventData]);
    BuildOnlinePage(Pages[RaceWizardPage::Online]);

    btnBack = Named(new QPushButton(this), "btnBack", TextId(113));
    btnNext = Named(new QPushButton(this), "btnNext", TextId(112));
    btnSave = Named(new QPushButton(this), "btnSave", TextId(115));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnBack->setEnabled(false);
    // In a Qt dialog an auto-default button is pressed by Enter; with this off, Enter in an edit
    // field cannot move to another page or cancel the wizard.
    for (QPushButton *button : {btnBack, btnNext, btnSave, btnCancel})
        button->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addWidget(cxPageControl, 1);
    column->addLayout(buttons);

    resize(DefaultWidth, DefaultHeight);
    SetPlacement(DialogIds::RaceWizard, DefaultWidth, DefaultHeight);
    FormCreate();
}

void TGUI_RaceWizardDlg::BuildEventDataPage(QWidget *page)
{
    auto *group = Named(new QGroupBox(page), "grpEventData", TextId(2980));
    page->layout()->addWidget(group);
    static_cast<QVBoxLayout *>(page->layout())->addStretch(1);
    auto *grid = new QGridLayout(group);
    int row = 0;
    // Puts one label and its editor on the next grid row and stores the label in the member passed
    // by reference. The buddy makes the label's shortcut key lead to the editor.
    const auto add = [&](QLabel *&label, const char *labelName, int textId, QWidget *editor) {
        label = Named(new QLabel(group), labelName, textId);
        label->setBuddy(editor);
        grid->addWidget(label, row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
    };
    edtEventName = Named(new QLineEdit(group), "edtEventName");
    edtEventName->setMaxLength(250);
    add(lEventName, "lEventName", TextId(2907), edtEventName);
    cbHost = Named(new QComboBox(group), "cbHost");
    add(lHost, "lHost", TextId(2910), cbHost);
    cbTransponderSet = Named(new QComboBox(group), "cbTransponderSet");
    add(lTransponderSet, "lTransponderSet", TextId(2906), cbTransponderSet);
    dtpRaceStart = NamedDateBox(group, "dtpRaceStart");
    add(lRaceStart, "lRaceStart", TextId(2908), dtpRaceStart);
    dtpRaceEnd = NamedDateBox(group, "dtpRaceEnd");
    add(lRaceEnd, "lRaceEnd", TextId(2909), dtpRaceEnd);
    cbBlock = Named(new QComboBox(group), "cbBlock");
    add(lBlock, "lBlock", TextId(2983), cbBlock);
    cbEventType = Named(new QComboBox(group), "cbEventType");
    add(lEventType, "lEventType", TextId(2972), cbEventType);
    sedtEventNr = NamedSpinBox(group, "sedtEventNr", 100);
    add(lEventNr, "lEventNr", TextId(15850), sedtEventNr);
    cbSport = Named(new QComboBox(group), "cbSport");
    cbSport->addItem(QString());
    // Item 0 stays blank and means no sport. Item 1 takes the id TextId(3735) and item 6 the id
    // five higher. The index is also what TakeEventFields stores as the sport, so the order of the
    // items must not change.
    for (int item = 1; item <= 6; ++item) {
        cbSport->addItem(QString());
        SetItemTextId(cbSport, item, TextId(3735) + item - 1);
    }
    add(lSport, "lSport", TextId(3733), cbSport);
    cbZoVOVUpload = Named(new QCheckBox(group), "cbZoVOVUpload");
    add(lZoVOV, "lZoVOV", TextId(2993), cbZoVOVUpload);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 180);
}

void TGUI_RaceWizardDlg::BuildOnlinePage(QWidget *p)
{
    auto *group = Named(new QGroupBox(p), "grpOnlineRegistration", TextId(2982));
    p->layout()->addWidget(group);
    static_cast<QVBoxLayout *>(p->layout())->addStretch(1);
    auto *grid = new QGridLayout(group);
    int row = 0;
    cbZoVOVTeams = Named(new QCheckBox(group), "cbZoVOVTeams", TextId(15853));
    grid->addWidget(cbZoVOVTeams, row++, 0, 1, 4);
    cbZoVOVClubs = Named(new QCheckBox(group), "cbZoVOVClubs", TextId(15854));
    grid->addWidget(cbZoVOVClubs, row++, 0, 1, 4);
    cbZoVOVRegistration = Named(new QCheckBox(group), "cbZoVOVRegistration", TextId(15855));
    grid->addWidget(cbZoVOVRegistration, row++, 0, 1, 4);
    dedtOpenRegistration = NamedDateBox(group, "dedtOpenRegistration");
    lTo = Named(new QLabel(group), "lTo", TextId(15851));
    dedtCloseRegistration = NamedDateBox(group, "dedtCloseRegistration");
    grid->addWidget(dedtOpenRegistration, row, 0);
    grid->addWidget(lTo, row, 1);
    grid->addWidget(dedtCloseRegistration, row++, 2);
    cbZoVOVWaitingList = Named(new QCheckBox(group), "cbZoVOVWaitingList", TextId(15856));
    grid->addWidget(cbZoVOVWaitingList, row++, 0, 1, 4);
    cbZoVOVShowWaitingList = Named(new QCheckBox(group), "cbZoVOVShowWaitingList", TextId(15857));
    grid->addWidget(cbZoVOVShowWaitingList, row++, 0, 1, 4);
    lMaxRegistrations = Named(new QLabel(group), "lMaxRegistrations", TextId(15852));
    sedtMaxRegistrations = NamedSpinBox(group, "sedtMaxRegistrations", 1000);
    grid->addWidget(lMaxRegistrations, row, 0);
    grid->addWidget(sedtMaxRegistrations, row++, 1);
    cbParticipantLimit = Named(new QCheckBox(group), "cbParticipantLimit", TextId(15866));
    grid->addWidget(cbParticipantLimit, row++, 0, 1, 4);
    cbZoVOVAccount = Named(new QCheckBox(group), "cbZoVOVAccount", TextId(15858));
    grid->addWidget(cbZoVOVAccount, row++, 0, 1, 4);
    cbPaypal = Named(new QCheckBox(group), "cbPaypal", TextId(15869));
    iPaypalInfo = Named(new QLabel(group), "iPaypalInfo");
    iPaypalInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    // Needed by TBalloonHover, which reacts to moves without a pressed button.
    iPaypalInfo->setMouseTracking(true);
    grid->addWidget(cbPaypal, row, 0);
    grid->addWidget(iPaypalInfo, row++, 1, Qt::AlignLeft);
    lEntryFee = Named(new QLabel(group), "lEntryFee", TextId(15870));
    sedtEntryFee = NamedSpinBox(group, "sedtEntryFee", 1000);
    sedtEntryFee->setValue(DefaultEntryFee);
    grid->addWidget(lEntryFee, row, 0);
    grid->addWidget(sedtEntryFee, row++, 1);
    lCurrency = Named(new QLabel(group), "lCurrency", TextId(15871));
    cbCurrency = Named(new QComboBox(group), "cbCurrency");
    cbCurrency->setEditable(true);
    // A code typed by hand stays in the edit field and is not added to the list.
    cbCurrency->setInsertPolicy(QComboBox::NoInsert);
    cbCurrency->addItems(IsoCurrencyCodes());
    // Three capital letters.
    cbCurrency->lineEdit()->setInputMask(QStringLiteral(">AAA"));
    // Starts without a currency; Initialise puts in the configured one if there is a race
    // configuration.
    cbCurrency->setCurrentIndex(-1);
    grid->addWidget(lCurrency, row, 0);
    grid->addWidget(cbCurrency, row++, 1);
    cbSectionEntryFee = Named(new QCheckBox(group), "cbSectionEntryFee", TextId(18103));
    grid->addWidget(cbSectionEntryFee, row++, 0, 1, 4);
    auto *linkPanel = Named(new QWidget(group), "Panel37");
    auto *link = new QHBoxLayout(linkPanel);
    link->setContentsMargins(0, 0, 0, 0);
    lCustomerLink = Named(new QLabel(linkPanel), "lCustomerLink", TextId(3732));
    edtCustomerLink = Named(new QLineEdit(linkPanel), "edtCustomerLink");
    link->addWidget(lCustomerLink);
    link->addWidget(edtCustomerLink, 1);
    grid->addWidget(linkPanel, row++, 0, 1, 4);
    grid->setColumnStretch(3, 1);
}

// ---- TFlow_RaceWizard -----------------------------------------------------------

const QColor TFlow_RaceWizard::FailedColour(0xFF, 0xFF, 0x00);
const QColor TFlow_RaceWizard::RequiredColour(0xFF, 0xFF, 0xCC);

TFlow_RaceWizard::TFlow_RaceWizard(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context)
{
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(DialogIds::RaceWizard);
    // Master data and race configuration given in the context win; the environment only fills the
    // gaps. The other members of the context have no such fallback and are tested for null where
    // they are used.
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
    if (!m_context.RaceConfig)
        m_context.RaceConfig = env.RaceConfig;
}

TFlow_RaceWizard::~TFlow_RaceWizard()
{
    // Reached with layouts unsaved when the wizard is destroyed without its close query having
    // gone through. Saving must come before FreePages, because the page objects do the saving.
    if (m_form && !m_layoutsSaved) {
        if (m_sections)
            m_sections->SaveLayouts();
        if (m_participants)
            m_participants->SaveLayouts();
        if (m_groups)
            m_groups->SaveLayouts();
    }
    FreePages();
    m_form.reset();
}

// Called by the destructor just before the form is released.
void TFlow_RaceWizard::FreePages()
{
    // The participants page frees its unsaved registrations; the pages go
    // before the form whose widgets they hold.
    m_groups.reset();
    m_participants.reset();
    m_sections.reset();
}

QString TFlow_RaceWizard::Text(int textId) const
{
    return TEnvironmentTexts(Environment()).GetText(textId);
}

int TFlow_RaceWizard::Ask(const QString &text, int kind, int buttons)
{
    // With a form the box belongs to it. Before that, Show asks its questions over the main
    // window, and the box gets its texts from the environment; texts is a local that lives until
    // the box has been answered.
    if (m_form)
        return ShowMessageBoxOnForm(*m_form.get(), text, TMsgDlgKind(kind), TMsgDlgButtons(buttons));
    const TEnvironmentTexts texts(Environment());
    TMessageBoxServices services;
    services.Texts = &texts;
    return ShowMessageBoxOnForm(services, Environment().MainWindow, text, TMsgDlgKind(kind),
                                TMsgDlgButtons(buttons));
}

// Every way out of Show that leaves the wizard without a form ends here, so the main window learns
// that this dialog is finished.
void TFlow_RaceWizard::AskToBeFreed()
{
    PostMainWindowMessage(Environment().MessageReceiver, MainWindowMessage::DialogClosed, DialogId());
}

// False without a race manager. Show relies on this when it uses the race manager afterwards
// without testing it again.
bool TFlow_RaceWizard::StartAllowed() const
{
    // The event loader and closing the event keep the same rule.
    return m_context.RaceManager && EventChangeAllowed(m_context.RaceManager->GetRaceState());
}

QString TFlow_RaceWizard::TablesNotReadyText() const
{
    const QString folder =
        m_context.ArchiveManager ? m_context.ArchiveManager->GetArchiveFolder() : Environment().ProgramFolder;
    QString format = Text(TextId(TablesNotReadyTextId));
    if (format.isEmpty() || format == TCore_LanguageManager::IdText(TextId(TablesNotReadyTextId)))
        format = QStringLiteral("The event database could not be prepared for a new event (archive folder: %s). "
                                "The new event cannot be set up; the stored events are unchanged.");
    return FormatCaption(format, {folder});
}

bool TFlow_RaceWizard::PrepareEventTables()
{
    TCore_ArchiveManager *archive = m_context.ArchiveManager;
    // Without an archive manager nothing can vouch for empty tables, so the answer is false and
    // Show opens no wizard.
    if (!archive)
        return false;
    // An event still in the tables is archived first, with the progress shown over the main
    // window. Only when there is none are the tables simply reset.
    if (archive->HasOpenEvent())
        return RunArchiveJob(Environment(), Environment().MainWindow, *archive, nullptr,
                             ArchiveMode::kArchiveOpenEvent);
    return archive->ResetEventTables();
}

void TFlow_RaceWizard::Show()
{
    // A second call while the wizard is open only brings it forward; the entries made so far stay.
    if (m_form) {
        BringToFront();
        return;
    }
    if (!StartAllowed()) {
        Ask(Text(TextId(RefusedDuringHeatText)), mkWarning, mbOk);
        AskToBeFreed();
        return;
    }
    TCore_RaceManager *race = m_context.RaceManager;
    // An event is open in the race manager: the user must agree before it is closed. Anything but
    // yes ends the wizard with nothing changed.
    if (race->IsScheduleEnabled()) {
        if (Ask(Text(TextId(CloseOpenEventText)), mkConfirmation, mbYes | mbNo) != mrYes) {
            AskToBeFreed();
            return;
        }
        if (m_context.Overview)
            m_context.Overview->Clear();
        // Without a reset the old event's sections would stay beside the
        // new ones.
        if (!race->Reset()) {
            Ask(TablesNotReadyText(), mkWarning, mbOk);
            AskToBeFreed();
            return;
        }
        // Told only after the reset has succeeded, so listeners never hear of a closing that did
        // not happen.
        if (m_context.EventClosed)
            m_context.EventClosed();
    }
    // The new event's rows must never land beside another event's: without
    // empty event tables there is no wizard.
    if (!PrepareEventTables()) {
        // The box and a system message say why, as the archive manager
        // found it (an event database too large to archive, a full disk,
        // a folder that cannot be written).
        const QString cause = m_context.ArchiveManager ? m_context.ArchiveManager->LastError() : QString();
        Ask(TellArchiveRefusal(m_context.SystemMessages, kEventManagerTitle, TablesNotReadyText(), cause), mkWarning,
            mbOk);
        AskToBeFreed();
        return;
    }
    // The order matters: Initialise puts the pages on the form's widgets, and ShowPage needs the
    // form and tells the groups page of the change. The focus is set last, when the form is on the
    // screen.
    CreateForm();
    Initialise();
    ShowPage(RaceWizardPage::EventData);
    m_form->ShowForm();
    m_form->edtEventName->setFocus();
}

void TFlow_RaceWizard::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

void TFlow_RaceWizard::CreateForm()
{
    m_form.reset(new TGUI_RaceWizardDlg(Environment()));
    AttachForm(*m_form.get());
    TGUI_RaceWizardDlg *form = m_form.get();
    form->SetCaptionText(form->GetText(TextId(RaceWizardCaptionText)), RaceWizardHelpIndex);
    // Every closing, by the Cancel button, after saving or by the window itself, is decided in
    // CloseQuery.
    form->SetCloseQuery([this] { return CloseQuery(); });
    m_balloon = new TBalloonControl(form, form);
    m_balloon->SetControl(form->iPaypalInfo);
    // The filter is a child of the label it watches, so Qt deletes it together with the label.
    form->iPaypalInfo->installEventFilter(new TBalloonHover(m_balloon, form->iPaypalInfo));
    form->iPaypalInfo->setToolTip(form->GetText(TextId(19001)));
}

void TFlow_RaceWizard::Initialise()
{
    TGUI_RaceWizardDlg *form = m_form.get();
    // The event is owned here while the pages reach it through the plain pointer in m_shared.
    // Whoever frees the event must clear that pointer first, as Discard does.
    m_event = std::make_unique<TQOR_Event>(m_context.RaceManager->Engine());
    m_shared.Env = Environment();
    m_shared.Context = m_context;
    m_shared.Form = form;
    m_shared.Event = m_event.get();
    // A function and not a snapshot, so the pages see the ticks of the online page as they are at
    // the moment of asking.
    m_shared.Online = [this] { return OnlineState(); };

    m_sections = std::make_unique<TRaceWizardSectionsPage>(m_shared, form->Pages[RaceWizardPage::Sections],
                                                           form->Pages[RaceWizardPage::Limits]);
    // Lets the other pages reach the limits through the sections page, which was given the Limits
    // widget. It can be set only once that page is being made, and it is in place before the
    // participants page is created.
    m_shared.ShowParticipantLimit = [this](const TQOR_Section *section) {
        if (m_sections)
            m_sections->ShowParticipantLimit(section);
    };
    m_participants =
        std::make_unique<TRaceWizardParticipantsPage>(m_shared, form->Pages[RaceWizardPage::Participants]);
    m_groups = std::make_unique<TRaceWizardGroupsPage>(m_shared, form->Pages[RaceWizardPage::Groups]);
    m_groups->LoadOptions();
    // The pages' controls came after the form was registered: their texts
    // and fonts now.
    if (TCore_FormSetup *setup = Environment().FormSetup) {
        setup->ApplyLanguage(form);
        setup->ApplyFonts(form);
    }

    // Wired before the lists are filled, because choosing the stored default must run the
    // handlers: they put host and transponder set into the event and fill the event types for the
    // block.
    WireEvents();
    FillHosts();
    FillBlocks();
    FillTransponderSets();

    const QDate today = QDate::currentDate();
    form->dtpRaceStart->setDate(today);
    form->dtpRaceEnd->setDate(today);
    form->dedtOpenRegistration->setDate(today);
    form->dedtCloseRegistration->setDate(today);
    // Set explicitly because a date box signals only a real change; if it already showed today,
    // DatesChanged would not have run.
    m_event->SetDates(today.startOfDay(), today.startOfDay());
    form->sedtEventNr->setValue(m_event->GetEventNumber());
    form->sedtMaxRegistrations->setValue(m_event->GetMaxRegistrations());
    if (m_context.RaceConfig)
        form->cbCurrency->setCurrentText(m_context.RaceConfig->Currency);
    // No box has been toggled yet, so the first enabling has to be worked out by hand.
    UpdateOnlineEnabling();
    m_sections->FillSectionGrid();
    m_page = RaceWizardPage::EventData;
}

void TFlow_RaceWizard::WireEvents()
{
    // The form is the context object of every connection, so Qt drops them when the form is
    // destroyed.
    TGUI_RaceWizardDlg *f = m_form.get();
    QObject::connect(f->btnNext, &QPushButton::clicked, f, [this] { Next(); });
    QObject::connect(f->btnBack, &QPushButton::clicked, f, [this] { Back(); });
    QObject::connect(f->btnSave, &QPushButton::clicked, f, [this] { SaveEvent(); });
    QObject::connect(f->btnCancel, &QPushButton::clicked, f, [this] { CancelWizard(); });
    // The name goes into the event while it is typed, so the pages can show it before saving;
    // TakeEventFields takes it once more at the end.
    QObject::connect(f->edtEventName, &QLineEdit::textChanged, f, [this](const QString &name) {
        if (m_event)
            m_event->SetEventName(name);
    });
    QObject::connect(f->dtpRaceStart, &QDateEdit::dateChanged, f, [this] { DatesChanged(false); });
    QObject::connect(f->dtpRaceEnd, &QDateEdit::dateChanged, f, [this] { DatesChanged(true); });
    QObject::connect(f->cbHost, &QComboBox::currentIndexChanged, f, [this] { HostChanged(); });
    QObject::connect(f->cbBlock, &QComboBox::currentIndexChanged, f, [this] { BlockChanged(); });
    QObject::connect(f->cbEventType, &QComboBox::currentIndexChanged, f, [this] { EventTypeChanged(); });
    QObject::connect(f->cbTransponderSet, &QComboBox::currentIndexChanged, f, [this] { TransponderSetChanged(); });
    for (QCheckBox *box :
         {f->cbZoVOVUpload, f->cbZoVOVRegistration, f->cbZoVOVWaitingList, f->cbParticipantLimit, f->cbPaypal})
        QObject::connect(box, &QCheckBox::toggled, f, [this] { UpdateOnlineEnabling(); });
}

// ---- The lists of the event data page ----------------------------------------------

namespace {

// The default the race configuration keeps for a list (none without one).
QString StoredDefault(const TCore_RaceConfig *config, QString TCore_RaceConfig::*field)
{
    // The pointer to member lets one function serve every stored default, such as
    // &TCore_RaceConfig::Host.
    return config ? config->*field : QString();
}

// Fills the list with the entries' names (their keys as item data) without
// a change signal, then starts it on the stored default: that change runs
// the list's handler.
template <class List, class NameOf>
void FillDefaultList(QComboBox *box, const List *list, NameOf nameOf, const QString &stored)
{
    QStringList names;
    {
        QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; list && i < list->Count(); ++i) {
            names << nameOf(*(*list)[i]);
            box->addItem(names.back(), (*list)[i]->GetKey());
        }
        // Qt selects the first entry itself when items are added to an empty box. Going back to -1
        // while signals are blocked makes the selection below a real change, so the handler runs
        // even for index 0.
        box->setCurrentIndex(-1);
    }
    box->setCurrentIndex(RaceWizardDefaultIndex(names, stored));
}

} // namespace

void TFlow_RaceWizard::FillHosts()
{
    FillDefaultList(m_form->cbHost, m_context.MasterData ? &m_context.MasterData->Hosts() : nullptr,
                    [](const TQOR_Host &host) { return host.GetName(); },
                    StoredDefault(m_context.RaceConfig, &TCore_RaceConfig::Host));
}

void TFlow_RaceWizard::FillBlocks()
{
    // When no default is found the index stays at -1 and no signal comes, so BlockChanged does not
    // run. The direct call to FillEventTypes below covers that case.
    FillDefaultList(m_form->cbBlock, m_context.MasterData ? &m_context.MasterData->Blocks() : nullptr,
                    [](const TQOR_Block &block) { return block.GetName(); },
                    StoredDefault(m_context.RaceConfig, &TCore_RaceConfig::Block));
    // No block chosen: no event types either.
    if (m_form->cbBlock->currentIndex() < 0)
        FillEventTypes();
}

void TFlow_RaceWizard::FillTransponderSets()
{
    FillDefaultList(m_form->cbTransponderSet,
                    m_context.MasterData ? &m_context.MasterData->TransponderSets() : nullptr,
                    [](const TQOR_TransponderSet &set) { return set.GetSetName(); },
                    StoredDefault(m_context.RaceConfig, &TCore_RaceConfig::TransponderSet));
}

void TFlow_RaceWizard::FillEventTypes()
{
    QComboBox *box = m_form->cbEventType;
    QStringList names;
    {
        QSignalBlocker quiet(box);
        box->clear();
        const int blockIndex = m_form->cbBlock->currentIndex();
        // The row in the box is used as the index into the block list, so the box must hold the
        // blocks in list order, as FillDefaultList puts them in.
        const TQOR_Block *block =
            m_context.MasterData && blockIndex >= 0 ? m_context.MasterData->Blocks().Get(blockIndex) : nullptr;
        if (block) {
            for (int i = 0; i < block->GetEventTypeCount(); ++i)
                names << block->GetEventType(i)->GetName();
        }
        box->addItems(names);
        box->setCurrentIndex(-1);
        box->setEditText(QString());
    }
    // The handler runs only when an entry is chosen. With a stored type the block does not have,
    // the first entry is taken, and EventTypeChanged keeps that one as the new default.
    box->setCurrentIndex(
        RaceWizardEventTypeIndex(names, StoredDefault(m_context.RaceConfig, &TCore_RaceConfig::EventType)));
}

void TFlow_RaceWizard::HostChanged()
{
    if (!m_event || !m_form)
        return;
    const int index = m_form->cbHost->currentIndex();
    const TQOR_Host *host = m_context.MasterData && index >= 0 ? m_context.MasterData->Hosts().Get(index) : nullptr;
    // Key 0 with an empty name stands for no host; OnBusEvent tests the id against 0 in the same
    // sense.
    m_event->SetHostId(host ? host->GetKey() : 0);
    m_event->SetHostName(host ? host->GetName() : QString());
    // A selection becomes the default for the next event. OnBusEvent switches m_storeDefaults off
    // while it lists the hosts again, so that its reselection is not taken for a choice by the
    // user.
    if (host && m_storeDefaults && m_context.RaceConfig)
        m_context.RaceConfig->SetHost(host->GetName());
}

void TFlow_RaceWizard::BlockChanged()
{
    if (!m_form)
        return;
    const int index = m_form->cbBlock->currentIndex();
    if (index >= 0 && m_storeDefaults && m_context.RaceConfig)
        m_context.RaceConfig->SetBlock(m_form->cbBlock->currentText());
    // Runs for a cleared block as well, which empties the list of event types. The block's name
    // itself enters the event only in TakeEventFields.
    FillEventTypes();
}

void TFlow_RaceWizard::EventTypeChanged()
{
    if (!m_form)
        return;
    if (m_form->cbEventType->currentIndex() >= 0 && m_storeDefaults && m_context.RaceConfig)
        m_context.RaceConfig->SetEventType(m_form->cbEventType->currentText());
}

void TFlow_RaceWizard::TransponderSetChanged()
{
    if (!m_event || !m_form)
        return;
    const int index = m_form->cbTransponderSet->currentIndex();
    TQOR_TransponderSet *set =
        m_context.MasterData && index >= 0 ? m_context.MasterData->TransponderSets().Get(index) : nullptr;
    // Runs with null as well, so clearing the selection takes the set out of the event again. Only
    // a real set is kept as the default.
    m_event->SetTransponderSet(set);
    if (set && m_storeDefaults && m_context.RaceConfig)
        m_context.RaceConfig->SetTransponderSet(set->GetSetName());
}

void TFlow_RaceWizard::DatesChanged(bool endChanged)
{
    if (!m_event || !m_form)
        return;
    const QDate start = m_form->dtpRaceStart->date();
    const QDate end = m_form->dtpRaceEnd->date();
    m_event->SetDates(start.startOfDay(), end.startOfDay());
    // Registration closes with the event unless the user then changes it. Moving the end to the
    // 12th sets the closing date to the 12th, which also replaces a date picked by hand earlier. A
    // new start date leaves both registration dates alone.
    if (endChanged)
        m_form->dedtCloseRegistration->setDate(end);
}

// ---- Online registration -----------------------------------------------------------

TRaceWizardOnline TFlow_RaceWizard::OnlineState() const
{
    TRaceWizardOnline online;
    // Without a form the answer is a default state, so the function can be called at any time.
    if (!m_form)
        return online;
    const TGUI_RaceWizardDlg *f = m_form.get();
    online.Upload = f->cbZoVOVUpload->isChecked();
    online.Registration = f->cbZoVOVRegistration->isChecked();
    online.WaitingList = f->cbZoVOVWaitingList->isChecked();
    online.ParticipantLimit = f->cbParticipantLimit->isChecked();
    online.PayPal = f->cbPaypal->isChecked();
    online.SectionEntryFee = f->cbSectionEntryFee->isChecked();
    online.Currency = f->cbCurrency->currentText();
    return online;
}

TRaceWizardFlow TFlow_RaceWizard::Flow() const
{
    // Worked out anew for each step, so a tick on the online page changes the way at once. Ticks
    // are read even from disabled boxes; the tests of upload and registration in the page rules
    // and the pairs in RaceWizardLimits keep those from counting.
    const TRaceWizardOnline online = OnlineState();
    TRaceWizardFlow flow;
    flow.Upload = online.Upload;
    flow.Registration = online.Registration;
    flow.Limits = RaceWizardLimits(online.WaitingList, online.ParticipantLimit, online.PayPal, online.SectionEntryFee);
    return flow;
}

void TFlow_RaceWizard::UpdateOnlineEnabling()
{
    if (!m_form)
        return;
    TGUI_RaceWizardDlg *f = m_form.get();
    // Only the enabling follows the four ticks. The ticks and values of disabled controls stay, so
    // they are back when the user switches the group on again.
    const TRaceWizardOnlineEnabling e =
        RaceWizardOnlineEnabling(f->cbZoVOVUpload->isChecked(), f->cbZoVOVRegistration->isChecked(),
                                 f->cbZoVOVWaitingList->isChecked(), f->cbPaypal->isChecked());
    f->cbZoVOVTeams->setEnabled(e.Teams);
    f->cbZoVOVClubs->setEnabled(e.Clubs);
    f->cbZoVOVRegistration->setEnabled(e.Registration);
    f->lTo->setEnabled(e.RegistrationDates);
    f->dedtOpenRegistration->setEnabled(e.RegistrationDates);
    f->dedtCloseRegistration->setEnabled(e.RegistrationDates);
    f->cbZoVOVWaitingList->setEnabled(e.WaitingList);
    f->cbZoVOVAccount->setEnabled(e.Account);
    f->cbPaypal->setEnabled(e.PayPal);
    f->cbZoVOVShowWaitingList->setEnabled(e.ShowWaitingList);
    f->sedtMaxRegistrations->setEnabled(e.MaxRegistrations);
    f->lMaxRegistrations->setEnabled(e.MaxRegistrations);
    f->cbParticipantLimit->setEnabled(e.ParticipantLimit);
    f->sedtEntryFee->setEnabled(e.EntryFee);
    f->lEntryFee->setEnabled(e.EntryFee);
    f->cbCurrency->setEnabled(e.Currency);
    f->lCurrency->setEnabled(e.Currency);
    f->cbSectionEntryFee->setEnabled(e.SectionEntryFee);
}

// ---- Validation and the page flow ------------------------------------------------

bool TFlow_RaceWizard::ValidateEventData()
{
    if (!m_form)
        return false;
    TGUI_RaceWizardDlg *f = m_form.get();
    TRaceWizardEventData data;
    data.Name = f->edtEventName->text();
    data.HostText = f->cbHost->currentText();
    data.SportIndex = f->cbSport->currentIndex();
    data.Start = f->dtpRaceStart->date();
    data.End = f->dtpRaceEnd->date();
    // The enabled state tells whether registration is in use. Qt reports a widget as disabled
    // while its form is disabled, so validation must run before SaveEvent disables the form, or
    // these dates would go unchecked.
    data.RegistrationDatesEnabled = f->dedtCloseRegistration->isEnabled();
    data.OpenRegistration = f->dedtOpenRegistration->date();
    data.CloseRegistration = f->dedtCloseRegistration->date();
    const TRaceWizardCheck check = CheckRaceWizardEventData(data);

    // Required fields pale yellow, dates the window colour, the failing
    // field yellow.
    for (QWidget *required : std::initializer_list<QWidget *>{f->edtEventName, f->cbHost, f->cbSport})
        SetEditorBackground(required, RequiredColour);
    // All colours are set afresh before the result is looked at, so the mark of an earlier failure
    // disappears once the field is right.
    for (QWidget *date : std::initializer_list<QWidget *>{f->dtpRaceEnd, f->dedtCloseRegistration,
                                                          f->dedtOpenRegistration})
        SetEditorBackground(date, QApplication::palette(date).color(QPalette::Base));
    if (check.Passed())
        return true;
    QWidget *field = nullptr;
    switch (check.Field) {
    case TRaceWizardField::Name: field = f->edtEventName; break;
    case TRaceWizardField::Host: field = f->cbHost; break;
    case TRaceWizardField::Sport: field = f->cbSport; break;
    case TRaceWizardField::End: field = f->dtpRaceEnd; break;
    case TRaceWizardField::CloseRegistration: field = f->dedtCloseRegistration; break;
    case TRaceWizardField::OpenRegistration: field = f->dedtOpenRegistration; break;
    case TRaceWizardField::None: break;
    }
    if (field) {
        SetEditorBackground(field, FailedColour);
        // The dates of the online page show it when the check fails there.
        if (field == f->dedtCloseRegistration || field == f->dedtOpenRegistration)
            ShowPage(RaceWizardPage::Online);
        else if (m_page != RaceWizardPage::EventData)
            ShowPage(RaceWizardPage::EventData);
        // The page was switched first, so the field is visible when it gets the focus. The message
        // follows last, when the marked field can already be seen behind it.
        field->setFocus();
    }
    Ask(f->GetText(TextId(check.TextId)), mkWarning, mbOk);
    return false;
}

void TFlow_RaceWizard::ShowPage(int page)
{
    // An index outside the pages is ignored and the current page stays.
    if (!m_form || page < 0 || page >= RaceWizardPage::Count)
        return;
    m_page = page;
    m_form->cxPageControl->setCurrentIndex(page);
    m_form->btnBack->setEnabled(page != RaceWizardPage::EventData);
    m_form->btnNext->setEnabled(page != RaceWizardPage::Groups);
    // The groups page hears of every change of page, also of those that lead away from it or do
    // not concern it.
    if (m_groups)
        m_groups->PageChanged();
}

bool TFlow_RaceWizard::Next()
{
    // The event data is checked on every step forward and not just on the first page. A field that
    // has become wrong later takes the user back to its own page instead of onward.
    if (!m_form || m_page == RaceWizardPage::Groups || !ValidateEventData())
        return false;
    const int from = m_page;
    const int to = RaceWizardNextPage(from, Flow());
    if (to == from)
        return false;
    // The coming page is filled before it is shown, so it never appears with the state of an
    // earlier visit. Only going forward fills pages.
    if (to == RaceWizardPage::Sections && m_sections)
        m_sections->EnterSectionsPage();
    else if (to == RaceWizardPage::Participants && m_participants)
        m_participants->FillParticipantsPage();
    else if (to == RaceWizardPage::Limits && m_sections)
        m_sections->FillCategoryGrid();
    else if (to == RaceWizardPage::Groups && m_groups)
        m_groups->FillGroupsPage();
    ShowPage(to);
    return true;
}

bool TFlow_RaceWizard::Back()
{
    // Going back neither validates nor refills: the user must be able to return to a page in order
    // to correct it, and it appears as it was left.
    if (!m_form || m_page == RaceWizardPage::EventData)
        return false;
    const int to = RaceWizardBackPage(m_page, Flow());
    if (to == m_page)
        return false;
    ShowPage(to);
    return true;
}

// ---- Save ---------------------------------------------------------------------------

void TFlow_RaceWizard::TakeEventFields()
{
    if (!m_form || !m_event)
        return;
    const TGUI_RaceWizardDlg *f = m_form.get();
    TQOR_Event &e = *m_event;
    e.SetEventName(f->edtEventName->text());
    e.SetDates(f->dtpRaceStart->date().startOfDay(), f->dtpRaceEnd->date().startOfDay());
    // An index of -1 becomes 0, no sport; cast directly to uint16_t it would turn into 65535.
    e.SetSports(uint16_t(qMax(0, f->cbSport->currentIndex())));
    e.SetBlock(f->cbBlock->currentText());
    e.SetEventTypeName(f->cbEventType->currentText());
    e.SetEventNumber(uint16_t(f->sedtEventNr->value()));
    e.SetZovov(f->cbZoVOVUpload->isChecked());
    e.SetTransferClubs(f->cbZoVOVClubs->isChecked());
    e.SetTransferTeams(f->cbZoVOVTeams->isChecked());
    e.SetRegistration(f->cbZoVOVRegistration->isChecked());
    e.SetOpenRegistration(f->dedtOpenRegistration->date().startOfDay());
    e.SetCloseRegistration(f->dedtCloseRegistration->date().startOfDay());
    e.SetWaitingList(f->cbZoVOVWaitingList->isChecked());
    e.SetShowWaitingList(f->cbZoVOVShowWaitingList->isChecked());
    e.SetLimitBySection(f->cbParticipantLimit->isChecked());
    e.SetMaxRegistrations(uint16_t(f->sedtMaxRegistrations->value()));
    e.SetAccountRequired(f->cbZoVOVAccount->isChecked());
    e.SetPayPal(f->cbPaypal->isChecked());
    e.SetEntryFee(uint16_t(f->sedtEntryFee->value()));
    e.SetCurrency(f->cbCurrency->currentText());
    e.SetSectionEntryFee(f->cbSectionEntryFee->isChecked());
    e.SetCustomerLink(f->edtCustomerLink->text());
}

bool TFlow_RaceWizard::SaveEvent()
{
    // The check comes first, while the form is still enabled, and leaves the event untouched when
    // it fails.
    if (!m_form || !m_event || !ValidateEventData())
        return false;
    QString why;
    bool stored = false;
    {
        // The busy cursor lives only in this block, and the form is enabled again before the block
        // ends, so a failure message is shown over a form that can be used.
        TBusyCursor busy;
        m_form->setEnabled(false);
        TakeEventFields();
        TRaceWizardStore store(Environment(), m_context);
        if (m_randomDigits)
            store.SetRandomDigits(m_randomDigits);
        store.SetFailBeforeSection(m_failBeforeSection);
        stored = store.Save(m_event, why);
        m_form->setEnabled(true);
    }
    if (!stored) {
        // The store reports the failure as a system message; without one
        // the box says it. The wizard stays open for another try.
        if (!m_context.SystemMessages)
            Ask(m_form->GetText(TextId(StoreFailedText)) + QStringLiteral("\r\n") + why, mkWarning, mbOk);
        return false;
    }
    // Tells CloseQuery that the wizard is done. Without it, closing would ask whether to discard,
    // and a yes would reset the race manager right after the event was stored.
    m_closing = true;
    m_form->CloseForm();
    return true;
}

// ---- Cancel and close ---------------------------------------------------------------

void TFlow_RaceWizard::CancelWizard()
{
    // Cancel only asks the form to close; the question and the discarding happen in CloseQuery,
    // the same as for closing the window.
    if (m_form)
        m_form->CloseForm();
}

bool TFlow_RaceWizard::CloseQuery()
{
    // After a save neither question nor discard is wanted. Otherwise a no returns false, which
    // keeps the form open with everything as it was.
    if (!m_closing) {
        if (!AskDiscard())
            return false;
        Discard();
    }
    if (!m_layoutsSaved) {
        // Set so that the layouts are saved once: the destructor finds the flag and does not save
        // them again.
        m_layoutsSaved = true;
        if (m_sections)
            m_sections->SaveLayouts();
        if (m_participants)
            m_participants->SaveLayouts();
        if (m_groups)
            m_groups->SaveLayouts();
    }
    return true;
}

bool TFlow_RaceWizard::AskDiscard()
{
    return m_closing || Ask(Text(TextId(CancelText)), mkConfirmation, mbYes | mbNo) == mrYes;
}

void TFlow_RaceWizard::Discard()
{
    if (m_closing)
        return;
    // Set before the reset, so bus events that arrive from here on are ignored by OnBusEvent and a
    // second Discard does nothing.
    m_closing = true;
    if (m_context.RaceManager)
        m_context.RaceManager->Reset();
    // The pages' pointer is cleared before the event is freed, so none of them can reach a deleted
    // event.
    m_shared.Event = nullptr;
    m_event.reset();
}

// ---- The bus -------------------------------------------------------------------------

void TFlow_RaceWizard::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object)
{
    // Once the wizard is closing the event may already be gone, so changes from elsewhere no
    // longer matter.
    if (!m_form || m_closing)
        return;
    // The participants page picks the changes of registrations it lists.
    if (m_participants)
        m_participants->OnBusEvent(senderId, kind, object);
    if (senderId == 14 && kind == 3 && m_sections)
        m_sections->FillSectionGrid();
    if (senderId == 19 && kind == 12) {
        // The organisers changed elsewhere: listed again, the new event's
        // organiser kept (the default one while it has none).
        const QString keep = m_event && m_event->GetHostId() != 0 ? m_event->GetHostName()
                             : m_context.RaceConfig                ? m_context.RaceConfig->Host
                                                                   : QString();
        // Choosing the organiser again below runs HostChanged. With this off it updates the event
        // but leaves the configured default alone.
        m_storeDefaults = false;
        QComboBox *box = m_form->cbHost;
        {
            QSignalBlocker quiet(box);
            box->clear();
            if (m_context.MasterData) {
                const TQOR_HostList &hosts = m_context.MasterData->Hosts();
                for (int i = 0; i < hosts.Count(); ++i)
                    box->addItem(hosts[i]->GetName(), hosts[i]->GetKey());
            }
            // As in FillDefaultList, starting from -1 with signals blocked makes the next
            // selection a change that HostChanged hears.
            box->setCurrentIndex(-1);
        }
        const uint32_t key = m_event ? m_event->GetHostId() : 0;
        // The key is tried first, so an organiser that was renamed is found again and HostChanged
        // brings the new name into the event. The name serves only when the event has no organiser
        // yet or its key is gone. With no match the box stays empty and ValidateEventData stops at
        // the host field.
        const int byKey = key != 0 ? box->findData(key) : -1;
        box->setCurrentIndex(byKey >= 0 ? byKey : box->findText(keep));
        m_storeDefaults = true;
    }
}
