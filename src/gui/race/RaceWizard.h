#pragma once
// The new-event wizard: event data, sections, online registration, section
// limits and entry fees, participants and qualifying groups in one modeless
// dialog; Save stores the event (TRaceWizardStore) and opens it.
//
// The form is a stack of six pages (see RaceWizardPages.h). Pages 0 (event
// data) and 4 (online registration) are the wizard's own; the sections and
// limits pages, the participants page and the groups page are components
// the wizard composes.
//
// Start: the event tables hold the race data of one event only, so the
// event open or stored last is archived and the tables emptied before the
// wizard shows. When that fails the wizard does not open at all (the new
// event's rows would land beside the old event's); the stored events stay
// as they were. The wizard is refused while a heat is started, interrupted
// or over (race states 0, 1 and 4): closing the open event resets the race
// manager, which frees the race windows and would lose the heat.
//
// The wizard ends by Save (the new event becomes the open event) or by
// Cancel or closing the form after the user confirmed (the race manager is
// reset; nothing is stored but registrations made for virtual pilots). A
// Save that fails keeps the wizard open, so that it can be tried again.
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"
#include "gui/race/RaceWizardPages.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class TBalloonControl;
class TQOR_Event;
class TRaceWizardGroupsPage;
class TRaceWizardParticipantsPage;
class TRaceWizardSectionsPage;

// ---- The wizard's rules, free of widgets ------------------------------------

// The pages of the wizard's stack.
namespace RaceWizardPage {
constexpr int EventData = 0;
constexpr int Sections = 1;
constexpr int Participants = 2;
constexpr int Groups = 3;
constexpr int Online = 4;
constexpr int Limits = 5;
constexpr int Count = 6;
} // namespace RaceWizardPage

// What decides the way through the pages: Upload, the event is published
// on the online service; Registration, drivers register online; Limits,
// waiting list and participant limit are both checked, or PayPal and the
// entry fee per section are both checked.
struct TRaceWizardFlow {
    bool Upload = false;
    bool Registration = false;
    bool Limits = false;
};

bool RaceWizardLimits(bool waitingList, bool participantLimit, bool payPal, bool sectionEntryFee);
// The page Next leads to from the page; the page itself where Next goes
// nowhere (the groups page, a page out of range).
int RaceWizardNextPage(int page, const TRaceWizardFlow &flow);
// The page Back leads to; the page itself on the event data page (and out
// of range).
int RaceWizardBackPage(int page, const TRaceWizardFlow &flow);

// The event data checked before the page changes and before Save.
struct TRaceWizardEventData {
    QString Name;
    QString HostText;
    int SportIndex = 0;  // 0: none chosen
    QDate Start;
    QDate End;
    bool RegistrationDatesEnabled = false;
    QDate OpenRegistration;
    QDate CloseRegistration;
};

// The field the check stopped at.
enum class TRaceWizardField { None, Name, Host, Sport, End, CloseRegistration, OpenRegistration };

struct TRaceWizardCheck {
    TRaceWizardField Field = TRaceWizardField::None;
    int TextId = 0;  // the message naming the problem; 0 when all passed
    bool Passed() const { return Field == TRaceWizardField::None; }
};

// The first field that fails, in the order name, organiser, sport, end
// before start, and (only while the registration dates are enabled)
// registration closing after the end, registration opening after it closes.
TRaceWizardCheck CheckRaceWizardEventData(const TRaceWizardEventData &data);

// The entry a list of the event data page starts on: the one named like
// the stored default; the first when no default is stored; none (-1) when
// the default names none of them or the list is empty.
int RaceWizardDefaultIndex(const QStringList &names, const QString &stored);
// The event type a block's list starts on: the one named like the stored
// default, else the first; -1 for an empty list.
int RaceWizardEventTypeIndex(const QStringList &names, const QString &stored);

// Which controls of the online registration page are enabled. Disabling a
// box never clears it.
struct TRaceWizardOnlineEnabling {
    bool Teams = false;
    bool Clubs = false;
    bool Registration = false;
    bool RegistrationDates = false;  // both dates and the "to" label
    bool WaitingList = false;
    bool Account = false;
    bool PayPal = false;
    bool ShowWaitingList = false;
    bool MaxRegistrations = false;  // with its label
    bool ParticipantLimit = false;
    bool EntryFee = false;          // with its label
    bool Currency = false;          // with its label
    bool SectionEntryFee = false;
    bool operator==(const TRaceWizardOnlineEnabling &other) const;
};

TRaceWizardOnlineEnabling RaceWizardOnlineEnabling(bool upload, bool registration, bool waitingList, bool payPal);

// ---- The form ---------------------------------------------------------------

class TGUI_RaceWizardDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 1030;
    static constexpr int DefaultHeight = 626;

    explicit TGUI_RaceWizardDlg(const TDialogEnvironment &env);

    QStackedWidget *cxPageControl;
    // By page index: cxTabSheet1, 2, 3, 4, 9, 10; each with an empty
    // vertical layout the page's owner fills.
    std::array<QWidget *, RaceWizardPage::Count> Pages{};

    // ---- Event data (page 0)
    QLabel *lEventName;
    QLineEdit *edtEventName;
    QLabel *lHost;
    QComboBox *cbHost;
    QLabel *lTransponderSet;
    QComboBox *cbTransponderSet;
    QLabel *lRaceStart;
    QDateEdit *dtpRaceStart;
    QLabel *lRaceEnd;
    QDateEdit *dtpRaceEnd;
    QLabel *lBlock;
    QComboBox *cbBlock;
    QLabel *lEventType;
    QComboBox *cbEventType;
    QLabel *lEventNr;
    QSpinBox *sedtEventNr;
    QLabel *lSport;
    QComboBox *cbSport;
    QLabel *lZoVOV;
    QCheckBox *cbZoVOVUpload;

    // ---- Online registration (page 4)
    QCheckBox *cbZoVOVTeams;
    QCheckBox *cbZoVOVClubs;
    QCheckBox *cbZoVOVRegistration;
    QDateEdit *dedtOpenRegistration;
    QLabel *lTo;
    QDateEdit *dedtCloseRegistration;
    QCheckBox *cbZoVOVWaitingList;
    QCheckBox *cbZoVOVShowWaitingList;
    QLabel *lMaxRegistrations;
    QSpinBox *sedtMaxRegistrations;
    QCheckBox *cbZoVOVAccount;
    QCheckBox *cbParticipantLimit;
    QCheckBox *cbPaypal;
    QLabel *iPaypalInfo;
    QLabel *lEntryFee;
    QSpinBox *sedtEntryFee;
    QLabel *lCurrency;
    QComboBox *cbCurrency;
    QCheckBox *cbSectionEntryFee;
    QLabel *lCustomerLink;
    QLineEdit *edtCustomerLink;

    QPushButton *btnBack;
    QPushButton *btnNext;
    QPushButton *btnSave;
    QPushButton *btnCancel;

private:
    void BuildEventDataPage(QWidget *page);
    void BuildOnlinePage(QWidget *page);
};

// ---- The controller ---------------------------------------------------------

class TFlow_RaceWizard : public TFlow_EventHandle {
public:
    // The colours of a failed check and of a passed required field.
    static const QColor FailedColour;
    static const QColor RequiredColour;

    TFlow_RaceWizard(const TDialogEnvironment &env, const TRaceDialogContext &context);
    ~TFlow_RaceWizard() override;

    // The start sequence: refused during a heat; the open event closed when
    // the user agrees; the event tables archived and emptied; then the form
    // on the event data page. Whenever the wizard does not open, the main
    // window is asked to free it.
    void Show() override;
    void BringToFront() override;
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // The source of the report prefix's six digits handed to the store;
    // unset: random digits.
    void SetRandomDigits(std::function<QString()> generator) { m_randomDigits = std::move(generator); }
    // For tests: a failure injected into the store before the section at
    // that index; -1 none.
    void SetStoreFailBeforeSection(int index) { m_failBeforeSection = index; }

    // Whether the wizard may start in the race manager's state now.
    bool StartAllowed() const;

    // ---- What the form's controls run
    bool Next();
    bool Back();
    // Stores the event; true when it was stored (the wizard then closes).
    bool SaveEvent();
    // Cancel: the form's close asks the user (CloseQuery).
    void CancelWizard();
    // Asked when the form is about to close: true lets it close.
    bool CloseQuery();
    // The question of Cancel: true when the user agrees to drop the new
    // event (or the wizard is going anyway).
    bool AskDiscard();
    // What a confirmed Cancel does, without asking: the race manager lets
    // go of the sections chosen and the new event is dropped. For the
    // wizard that must go because the master data it lists are about to
    // be freed (an import loads them again).
    void Discard();
    bool ValidateEventData();
    void UpdateOnlineEnabling();

    // ---- State, for the pages and tests
    TGUI_RaceWizardDlg *Form() const { return m_form.get(); }
    int PageIndex() const { return m_page; }
    TQOR_Event *Event() const { return m_shared.Event; }
    TRaceWizardFlow Flow() const;
    TRaceWizardOnline OnlineState() const;
    TRaceWizardSectionsPage *SectionsPage() const { return m_sections.get(); }
    TRaceWizardParticipantsPage *ParticipantsPage() const { return m_participants.get(); }
    TRaceWizardGroupsPage *GroupsPage() const { return m_groups.get(); }
    // The text shown when the event tables could not be prepared.
    QString TablesNotReadyText() const;
    // Puts the event fields of the controls into the new event.
    void TakeEventFields();

private:
    bool PrepareEventTables();
    void CreateForm();
    void Initialise();
    void WireEvents();
    void FillHosts();
    void FillBlocks();
    void FillTransponderSets();
    void FillEventTypes();
    void HostChanged();
    void BlockChanged();
    void EventTypeChanged();
    void TransponderSetChanged();
    void DatesChanged(bool endChanged);
    void ShowPage(int page);
    void AskToBeFreed();
    int Ask(const QString &text, int kind, int buttons);
    QString Text(int textId) const;
    void FreePages();

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_RaceWizardDlg> m_form;
    std::unique_ptr<TQOR_Event> m_event;
    TRaceWizardShared m_shared;
    std::unique_ptr<TRaceWizardSectionsPage> m_sections;
    std::unique_ptr<TRaceWizardParticipantsPage> m_participants;
    std::unique_ptr<TRaceWizardGroupsPage> m_groups;
    TBalloonControl *m_balloon = nullptr;
    std::function<QString()> m_randomDigits;
    int m_failBeforeSection = -1;
    int m_page = 0;
    // Off while the lists are filled by the wizard's own hand outside the
    // start (the organisers again after a change elsewhere).
    bool m_storeDefaults = true;
    // The form goes without asking (after Save).
    bool m_closing = false;
    bool m_layoutsSaved = false;
};
