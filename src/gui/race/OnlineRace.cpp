/*
 * Runs the free race window, from emptied event tables through the start and finish of a race to
 * the reports and best times of the day. Open archives live event data, PrepareOnlineRace hands a
 * section, a temporary rule and a driver group to the race manager, and then the controls are
 * wired and filled. StartRace, FinishRace and AbortRace drive the race state; a finished or
 * aborted race ends in ResetRace, which deletes the drivers' laps and empties the group for the
 * next one. Two timers from the race clock serve the countdown and the wait for late finishers.
 * The flags m_open, m_quiet, m_finishing and m_suspendFocus keep handlers from acting too early,
 * twice or on changes made by the code itself.
 */
#include "gui/race/OnlineRace.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/ArchiveProgressDlg.h"
#include "gui/race/AssignTx.h"
#include "gui/race/LapList.h"
#include "gui/race/TxSettings.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/OnlineManager.h"
#include "platform/SystemMessages.h"
#include "race/BaseRaceManager.h"
#include "race/BestTimeList.h"
#include "race/OnlineRaceManager.h"
#include "race/RaceClock.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLCDNumber>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int kOnlineRaceHelpIndex = 11;
// The flag of the host, event, track and section the free race makes for
// itself.
constexpr uint32_t kOnlineFlag = 1;
// The report kind of a heat result (the free race is rated as a
// qualifying heat).
constexpr int kHeatReportKind = 7;
// Limits the lines shown in the window, not the stored list: with 25 stored times the box shows
// the first 20 and the other five stay in the list.
constexpr int kMaxBestTimes = 20;

// Makes a label without a text. ApplyLanguageTags gives it one and pnlOnlineSettingsResize places
// it, so a new settings row needs an entry in both.
QLabel *SettingLabel(QWidget *parent, const char *name)
{
    auto *label = Named(new QLabel(parent), name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

// ---- TGUI_OnlineRaceDlg -------------------------------------------------------------

TGUI_OnlineRaceDlg::TGUI_OnlineRaceDlg(const TDialogEnvironment &env) : TGUI_BaseRaceDlg(env)
{
    setObjectName(QStringLiteral("TGUI_OnlineRaceDlg"));

    // ---- tool bar
    auto *toolLayout = static_cast<QHBoxLayout *>(pnlToolBar->layout());
    // The tool bar buttons take no keyboard focus, so a click leaves the focus where it was, and a
    // later press of the space bar does not trigger a race button by accident.
    auto button = [this](const char *name) {
        auto *b = Named(new QPushButton(pnlToolBar), name);
        b->setMinimumWidth(90);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    btnAbortRace = button("btnAbortRace");
    btnStartRace = button("btnStartRace");
    btnRaceDone = button("btnRaceDone");
    btnCountdown = button("btnCountdown");
    // Counting up the insert position puts the three buttons at 0, 1 and 2, in this order and
    // ahead of whatever the layout already holds. The countdown button is added at the end
    // instead.
    int at = 0;
    for (QPushButton *b : {btnAbortRace, btnStartRace, btnRaceDone})
        toolLayout->insertWidget(at++, b);
    toolLayout->addWidget(btnCountdown);
    btnAbortRace->setEnabled(false);
    btnRaceDone->setEnabled(false);

    // ---- the day's reports and the best times take the upper panel
    auto *topLayout = static_cast<QVBoxLayout *>(pnlTop->layout());
    gbReports = Named(new QGroupBox(pnlTop), "gbReports");
    {
        auto *layout = new QVBoxLayout(gbReports);
        layout->setContentsMargins(2, 2, 2, 2);
        lbReports = Named(new QListWidget(gbReports), "lbReports");
        layout->addWidget(lbReports);
    }
    topLayout->addWidget(gbReports, 1);
    gbBestTimes = Named(new QGroupBox(pnlTop), "gbBestTimes");
    {
        auto *layout = new QVBoxLayout(gbBestTimes);
        layout->setContentsMargins(2, 2, 2, 2);
        lbBestTimes = Named(new QListWidget(gbBestTimes), "lbBestTimes");
        // Several times can be marked at once; RemoveBestTimes deletes the whole selection.
        lbBestTimes->setSelectionMode(QAbstractItemView::ExtendedSelection);
        lbBestTimes->setContextMenuPolicy(Qt::CustomContextMenu);
        layout->addWidget(lbBestTimes);
    }
    topLayout->addWidget(gbBestTimes, 1);
    pmBestTimes = Named(new QMenu(this), "pmBestTimes");
    miRemoveBestTime = Named(new QAction(pmBestTimes), "miRemoveBestTime");
    pmBestTimes->addAction(miRemoveBestTime);

    // ---- settings, in the race settings box of the lower panel
    gbSettings = pnlHeader2;
    // A second name for the same widget, not a new panel: settings added here are children of the
    // race settings box, and the resize handling compares against this pointer.
    pnlOnlineSettings = pnlRaceSettings;
    lStartMode = SettingLabel(pnlOnlineSettings, "lStartMode");
    cbStartMode = Named(new QComboBox(pnlOnlineSettings), "cbStartMode");
    // The two empty entries hold the places for texts that ApplyLanguageTags sets by index. Their
    // order carries meaning: entry 0 stands for start mode 1 and entry 1 for start mode 0, as
    // StartModeChanged reads them.
    cbStartMode->addItem(QString());
    cbStartMode->addItem(QString());
    lCountFirstLap = SettingLabel(pnlOnlineSettings, "lCountFirstLap");
    cbCountFirstLap = Named(new QCheckBox(pnlOnlineSettings), "cbCountFirstLap");
    cbCountFirstLap->setEnabled(false);
    lRatingScheme = SettingLabel(pnlOnlineSettings, "lRatingScheme");
    cbRatingScheme = Named(new QComboBox(pnlOnlineSettings), "cbRatingScheme");
    cbRatingScheme->addItem(QString());
    cbRatingScheme->addItem(QString());
    lLockTime = SettingLabel(pnlOnlineSettings, "lLockTime");
    sedtOffTime = NewLockTimeEdit(pnlOnlineSettings);
    lRaceTime = SettingLabel(pnlOnlineSettings, "lRaceTime");
    tedtRaceTime = NewRaceTimeEdit(pnlOnlineSettings);
    // Room for the five rows that pnlOnlineSettingsResize lays out: 5 * 26 + 4 = 134. The last row
    // starts at 4 + 4 * 26 = 108 and is 22 high, so it ends at 130 and leaves a margin of 4.
    pnlOnlineSettings->setMinimumHeight(5 * 26 + 4);
    // The rows have fixed positions instead of a layout, so the dialog has to watch the panel's
    // events to place them again when its size changes.
    pnlOnlineSettings->installEventFilter(this);

    // ---- the race grid's menu
    pmRaceTools = Named(new QMenu(this), "pmRaceTools");
    miTransponder = Named(new QAction(pmRaceTools), "miTransponder");
    miFrequencies = Named(new QAction(pmRaceTools), "miFrequencies");
    miLapTimes = Named(new QAction(pmRaceTools), "miLapTimes");
    pmRaceTools->addActions({miTransponder, miFrequencies, miLapTimes});

    // The free race has no time schedule.
    pnlTimeSchedule->hide();
    FinishCreate();
    // Places the rows once for the current size, so the first display does not depend on a resize
    // of the panel.
    pnlOnlineSettingsResize();
}

TGUI_OnlineRaceDlg::~TGUI_OnlineRaceDlg() = default;

// Sets the texts by id, after the base class has set its own. The item indices must match the
// entries the constructor added to the two combo boxes.
void TGUI_OnlineRaceDlg::ApplyLanguageTags()
{
    TGUI_BaseRaceDlg::ApplyLanguageTags();
    SetTextId(btnAbortRace, TextId(12328));
    SetTextId(btnStartRace, TextId(12330));
    SetTextId(btnRaceDone, TextId(12329));
    SetTextId(btnCountdown, TextId(2669));
    SetTextId(lStartMode, TextId(12324));
    SetItemTextId(cbStartMode, 0, TextId(12401));
    SetItemTextId(cbStartMode, 1, TextId(12400));
    SetTextId(lCountFirstLap, TextId(17652));
    SetTextId(lRatingScheme, TextId(12327));
    SetItemTextId(cbRatingScheme, 0, TextId(12338));
    SetItemTextId(cbRatingScheme, 1, TextId(12340));
    SetTextId(lLockTime, TextId(12325));
    SetTextId(lRaceTime, TextId(12326));
    SetTextId(gbReports, TextId(17651));
    SetTextId(gbBestTimes, TextId(17650));
    SetTextId(miRemoveBestTime, TextId(17653));
    SetTextId(miTransponder, TextId(2645));
    SetTextId(miFrequencies, TextId(2646));
    SetTextId(miLapTimes, TextId(2648));
}

// Takes on the settings panel alone and answers true for it; for another widget it answers false
// and changes nothing.
bool TGUI_OnlineRaceDlg::HandlePanelResize(QObject *watched)
{
    if (watched != pnlOnlineSettings)
        return false;
    pnlOnlineSettingsResize();
    return true;
}

void TGUI_OnlineRaceDlg::pnlOnlineSettingsResize()
{
    // The edits start at 131 and end 4 before the right edge, which makes 135 to subtract: a panel
    // 300 wide gives edits of 165, from 131 to 296. A panel narrower than 135 gives width 0
    // instead of a negative one.
    const int editWidth = std::max(0, pnlOnlineSettings->width() - 135);
    const int labelWidth = 125;
    const int rowHeight = 26;
    const QList<QPair<QLabel *, QWidget *>> rows{{lStartMode, cbStartMode},
                                                 {lCountFirstLap, cbCountFirstLap},
                                                 {lRatingScheme, cbRatingScheme},
                                                 {lLockTime, sedtOffTime},
                                                 {lRaceTime, tedtRaceTime}};
    for (int i = 0; i < rows.size(); ++i) {
        rows[i].first->setGeometry(4, 4 + i * rowHeight, labelWidth, 22);
        rows[i].second->setGeometry(131, 4 + i * rowHeight, editWidth, 22);
    }
}

// ---- TGUI_BestTimeNameDlg -------------------------------------------------------------

TGUI_BestTimeNameDlg::TGUI_BestTimeNameDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner)
{
    setObjectName(QStringLiteral("TGUI_BestTimeNameDlg"));
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    auto *layout = new QVBoxLayout(this);
    lName = Named(new QLabel(this), "lName", TextId(4426));
    edtName = Named(new QLineEdit(this), "edtName");
    edtName->setMaxLength(100);
    layout->addWidget(lName);
    layout->addWidget(edtName);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    btnOk->setDefault(true);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // OK is available just while the field holds text, so an empty name cannot be confirmed. The
    // signal comes on changes only; the state for the first text is set by ExecuteBestTimeName.
    connect(edtName, &QLineEdit::textChanged, this,
            [this](const QString &text) { btnOk->setEnabled(!text.isEmpty()); });
    SetCaptionKey(TextId(4425), 0);
    resize(320, 120);
    FormCreate();
}

// Shows the name box modally and returns the new name, or the given one when the box is cancelled
// or closed. The caller therefore recognises "no change" by comparing the two names.
QString ExecuteBestTimeName(const TDialogEnvironment &env, QWidget *owner, const QString &name,
                            const std::function<void(TGUI_BestTimeNameDlg &)> &whileShown)
{
    TOwnedForm<TGUI_BestTimeNameDlg> form(new TGUI_BestTimeNameDlg(env, owner));
    form->edtName->setText(name);
    // Needed besides the textChanged connection: setting an empty text in an empty field sends no
    // signal, and the button would stay enabled.
    form->btnOk->setEnabled(!name.isEmpty());
    QString result = name;
    QObject::connect(form->btnOk, &QPushButton::clicked, form.get(), [&form, &result] {
        result = form->edtName->text();
        form->accept();
    });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form.get(), [&form] { form->reject(); });
    if (whileShown)
        QMetaObject::invokeMethod(
            form.get(), [&form, &whileShown] { whileShown(*form.get()); }, Qt::QueuedConnection);
    form->edtName->setFocus();
    form->exec();
    return result;
}

// ---- TFlow_OnlineRace: creation ---------------------------------------------------------

TFlow_OnlineRace::TFlow_OnlineRace(const TDialogEnvironment &env, TRaceDialogContext context)
    : TFlow_Base(env), m_context(std::move(context)), m_guard(std::make_unique<QObject>())
{
    SetDialogGroup(DialogGroups::RaceOperation);
    SetDialogId(DialogIds::OnlineRace);
    Q_ASSERT(m_context.RaceManager);
    m_form.reset(new TGUI_OnlineRaceDlg(env));
    AttachForm(*m_form.get());
    // The form asks this flow before it closes, which lets a race under way keep the window open.
    // The destructor takes the query away again.
    m_form->SetCloseQuery([this] { return CloseQuery(); });

    TRace_Clock &clock = RaceManager().GetClock();
    // Both timers come from the race manager's clock, the same one that supplies the ticks
    // RaceOverTick measures with. Every 500 ms is checked whether the race can be finished; the
    // countdown steps once a second.
    m_raceOverTimer = clock.CreateTimer([this] { RaceOverTick(); });
    m_raceOverTimer->SetInterval(500);
    m_countdownTimer = clock.CreateTimer([this] { CountdownTick(); });
    m_countdownTimer->SetInterval(1000);

    ApplyLedSettings();
    if (m_context.RaceGridColors)
        m_form->SetGridColors(m_context.RaceGridColors);
}

// Takes the window apart in an order that matters. An open race is reset and taken out of the race
// manager while the form, section and callbacks still exist; then the temporary rule, the
// callbacks and the window pointer go, then the timers and the form they draw on. The guard goes
// last and with it the calls still queued on it.
TFlow_OnlineRace::~TFlow_OnlineRace()
{
    TCore_RaceManager &race = RaceManager();
    if (m_raceOverTimer)
        m_raceOverTimer->SetEnabled(false);
    if (m_countdownTimer)
        m_countdownTimer->SetEnabled(false);
    if (m_open) {
        try {
            ResetRace();
        } catch (const std::exception &) {
            // The window goes whatever the database says.
        }
        race.AbortOnlineRace();
        if (m_section)
            m_section->GetOnlineManager().DeleteGroup();
        // The section is deselected before the section list is cleared, the same order as in the
        // failure path of Open.
        race.SelectSection(0);
        race.GetSectionManager().Clear(false);
        race.SetRaceState(TRaceState::rsIdle);
    }
    ReleaseOnlineRule();
    InstallCallbacks(false);
    // Another window may have registered itself meanwhile, so the pointer is cleared only if it
    // still names this one.
    if (race.GetRaceWindow() == this)
        race.SetRaceWindow(nullptr);
    if (m_form) {
        m_form->SetCloseQuery({});
        // The grid must not keep showing the race manager's model through a
        // form that goes now.
        m_form->SetGridModel(nullptr);
    }
    // The timer callbacks write to the form, so the timers are destroyed before it.
    m_raceOverTimer.reset();
    m_countdownTimer.reset();
    m_form.reset();
    SetRunningFlag(false);
    m_guard.reset();
}

TGUI_OnlineRaceDlg *TFlow_OnlineRace::Form() const { return m_form.get(); }

TCore_RaceManager &TFlow_OnlineRace::RaceManager() const { return *m_context.RaceManager; }

// The configuration passed in the context has priority; without one the race manager's own is
// used. Changes made here go to whichever of the two this returns.
TCore_RaceConfig &TFlow_OnlineRace::RaceConfig() const
{
    return m_context.RaceConfig ? *m_context.RaceConfig : RaceManager().RaceConfig();
}

// Null until PrepareOnlineRace has found its section, and whenever the section's manager holds no
// group. Callers have to check the result.
TQOR_Group *TFlow_OnlineRace::OnlineGroup() const
{
    return m_section ? m_section->GetOnlineManager().GetGroup() : nullptr;
}

bool TFlow_OnlineRace::IsCountdownRunning() const { return m_countdownTimer && m_countdownTimer->IsEnabled(); }

bool TFlow_OnlineRace::IsRaceOverTimerRunning() const { return m_raceOverTimer && m_raceOverTimer->IsEnabled(); }

// ---- Opening --------------------------------------------------------------------------

void TFlow_OnlineRace::Show()
{
    // A second call while the window is open only brings it to the front; running Open again would
    // archive the event tables and prepare a new race.
    if (m_open) {
        BringToFront();
        return;
    }
    if (Open())
        m_form->ShowForm();
}

void TFlow_OnlineRace::BringToFront()
{
    if (m_form && m_open)
        m_form->ShowForm();
}

// Returns true when the tables are ready for a free race. On false, cause holds the archive
// manager's error or the exception text; it stays empty when the archive manager or the master
// data are not set, since nothing was tried then.
bool TFlow_OnlineRace::EmptyEventTables(QString &cause)
{
    cause.clear();
    TCore_ArchiveManager *archive = m_context.ArchiveManager;
    if (!archive || !m_context.MasterData)
        return false;
    try {
        // Archives every event whose race data are live, then swaps in empty
        // event tables; without such an event it only resets them.
        QWidget *owner = Environment().MainWindow ? Environment().MainWindow : m_form.get();
        if (RunArchiveJob(Environment(), owner, *archive, nullptr, ArchiveMode::kArchiveOpenEvent))
            return true;
        cause = archive->LastError();
        return false;
    } catch (const std::exception &error) {
        cause = QString::fromUtf8(error.what());
        return false;
    }
}

// Prepares the race and the controls without showing the window. Both failures tell the user, post
// the closed message to the main window and leave m_open false, so a later Show tries again from
// the start. No race window pointer or callback is installed before preparation has succeeded, so
// the failure path has none to remove.
bool TFlow_OnlineRace::Open()
{
    if (m_open)
        return true;
    if (QString cause; !EmptyEventTables(cause)) {
        // The box and a system message say why, as the archive manager
        // found it.
        ICore_SystemMessages *messages =
            m_context.SystemMessages ? m_context.SystemMessages : RaceManager().SystemMessages();
        const QString text = TellArchiveRefusal(messages, RaceManagerTitle(), Text(TextId(17654)), cause);
        RunModal([this, text] {
            ShowMessageBoxOnForm(*m_form.get(), text, mkError, mbOk);
        });
        PostClosed();
        return false;
    }
    try {
        PrepareOnlineRace();
    } catch (const std::exception &error) {
        // Whatever was handed to the race manager goes again.
        m_form->SetGridModel(nullptr);
        // The section is deselected and removed from the race manager before its temporary rule
        // goes, so the manager no longer holds the section at the moment the rule is destroyed.
        if (m_section) {
            RaceManager().SelectSection(0);
            RaceManager().GetSectionManager().Clear(false);
            ReleaseOnlineRule();
            m_section = nullptr;
        }
        Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
        RunModal([this] {
            ShowMessageBoxOnForm(*m_form.get(), Text(TextId(17654)), mkError, mbOk);
        });
        PostClosed();
        return false;
    }
    m_open = true;
    SetRunningFlag(true);
    m_form->SetCaptionKey(TextId(16419), kOnlineRaceHelpIndex);
    // Comes after PrepareOnlineRace, which sets the grid model: a Qt view gets a new selection
    // model with each model, and a connection made earlier would listen to the old one. From here
    // on the control signals are live, which is why ShowSettings mutes them while it fills the
    // controls.
    WireEvents();
    TCore_RaceManager &race = RaceManager();
    race.SetRaceWindow(this);
    InstallCallbacks(true);

    m_raceOverTimer->SetEnabled(false);
    m_countdownTimer->SetEnabled(false);
    m_countdownRemaining = 0;
    m_countdownInterrupted = false;
    m_selected = nullptr;
    // A stored value outside the range is brought into 1 to 3600 for the edit: 0 is shown as 1 and
    // 5000 as 3600. The configuration itself is not changed by this.
    m_form->sedtCountdown->setValue(std::clamp(RaceConfig().Countdown, 1, 3600));
    m_form->ShowCountdownValue(RaceConfig().Countdown);
    m_form->btnStopCountdown->setEnabled(false);
    m_form->btnInterruptCountdown->setEnabled(false);

    ShowSettings();
    SetIdleButtons();
    FillBestTimes();
    FillReportList();
    return true;
}

// Loads the settings and hands a complete free race to the race manager. The order follows the
// dependencies: the section needs its track and rule before it is selected, the group is created
// on the selected section, and the grid is shown once the group exists. Exceptions pass to Open,
// which takes back what was handed over.
void TFlow_OnlineRace::PrepareOnlineRace()
{
    TCore_RaceManager &race = RaceManager();
    TCore_RaceConfig &config = RaceConfig();
    TCore_MasterData &master = *m_context.MasterData;
    // The stored value and the mode code are opposites: stored 0 gives mode 1, and another value
    // gives mode 0. StartModeChanged writes them back by the same rule.
    m_startMode = config.OnlineRaceStart == 0 ? 1 : 0;
    m_ratingScheme = config.OnlineRatingScheme == 1 ? 1 : 0;
    SetRaceTime(config.OnlineRaceTime);

    TQOR_Host *host = master.Hosts().GetOrCreateOnlineHost(kOnlineFlag);
    TQOR_Event *event = master.Events().GetOrCreateOnlineEvent(kOnlineFlag);
    if (host && event) {
        // The event is written to the database only when it names another host, so a normal
        // opening causes no update here.
        if (event->GetHostId() != host->GetKey()) {
            event->SetHostId(host->GetKey());
            event->Update();
        }
        event->BindHost(master.Hosts());
        race.GetCurrentEvent().Assign(*event);
    }
    race.SetStartMode(m_startMode);

    m_section = master.Sections().GetOnlineSection(kOnlineFlag);
    // The track hangs on the host, so without a host there is none. ShowSettings and
    // CountFirstLapChanged therefore check m_track before they use it.
    m_track = host ? host->Tracks().GetOnlineTrack(host->GetKey(), kOnlineFlag) : nullptr;
    if (m_track)
        m_section->SetTrack(m_track);
    BindOnlineRule();

    TRace_SectionManager &sections = race.GetSectionManager();
    // The section may already be in the list from an earlier opening; it is added only if its key
    // is not found, so it does not appear twice.
    if (!sections.FindByKey(m_section->GetKey()))
        sections.AddSection(m_section);
    race.SelectSection(m_section->GetKey());
    m_section->SelectRaceType(TGroupType::gtOnline);
    TQOR_Group *group = m_section->GetOnlineManager().CreateGroup();
    if (group) {
        group->SetTrack(m_track);
        group->SetSection(m_section);
    }
    race.SetRatingScheme(m_ratingScheme);
    m_form->SetGridModel(&race.OnlineManager().Grid());
    // The group, start mode and rating scheme are announced last, when the race manager already
    // holds the values the messages speak of.
    PostGroupInfo();
    race.Dispatcher().PostRaceMode(m_startMode);
    race.Dispatcher().PostRatingScheme(m_ratingScheme);
}

// Gives the section a rule that lives in memory for as long as this window needs it: a qualifying
// scheme with the chosen start mode and one heat, and a new final scheme. The flow owns all three
// objects and the section only points to them, so ReleaseOnlineRule must run before they go. An
// earlier rule is released first, which makes a repeated call possible.
void TFlow_OnlineRace::BindOnlineRule()
{
    ReleaseOnlineRule();
    TNexus_ServerEngine &engine = m_section->GetEngine();
    m_onlineRule = std::make_unique<TQOR_Rule>(engine);
    m_onlineQualifyingScheme = std::make_unique<TQOR_H_Scheme>(engine);
    m_onlineQualifyingScheme->SetStartModeCode(m_startMode);
    m_onlineQualifyingScheme->SetHeatCount(1);
    m_onlineFinalScheme = std::make_unique<TQOR_F_Scheme>(engine);
    m_onlineRule->SetQualifyingScheme(m_onlineQualifyingScheme.get());
    m_onlineRule->SetFinalScheme(m_onlineFinalScheme.get());
    // The section's stored rule key stays: should the section be saved
    // meanwhile, it must not name a rule that was never stored.
    const uint32_t storedRuleId = m_section->GetRuleId();
    m_section->SetRule(m_onlineRule.get());
    m_section->SetRuleId(storedRuleId);
}

void TFlow_OnlineRace::ReleaseOnlineRule()
{
    if (!m_onlineRule)
        return;
    // The section goes back to its stored rule (none for the section the
    // free race made), unless it was given another one meanwhile.
    if (m_section && m_section->GetRule() == m_onlineRule.get()) {
        // Key 0 means that no rule is stored, and a key that is no longer in the master data gives
        // null as well. In both cases the section is left without a rule rather than with a
        // pointer to the one destroyed below.
        TQOR_Rule *stored = m_context.MasterData && m_section->GetRuleId() != 0
                                ? m_context.MasterData->Rules().FindByKey(m_section->GetRuleId())
                                : nullptr;
        m_section->SetRule(stored);
    }
    // The rule goes before the two schemes because it was given plain pointers to them.
    m_onlineRule.reset();
    m_onlineQualifyingScheme.reset();
    m_onlineFinalScheme.reset();
}

void TFlow_OnlineRace::ShowSettings()
{
    TCore_RaceConfig &config = RaceConfig();
    {
        // The signals are already connected, so filling the controls would run their handlers and
        // write the values straight back, in the case of the race time and the lock time through
        // the configuration's setters. The flag holds them off until this block ends.
        QScopedValueRollback<bool> quiet(m_quiet, true);
        // Entry 0 belongs to mode 1, so the index is the reverse of the mode code: mode 1 selects
        // entry 0, mode 0 selects entry 1.
        m_form->cbStartMode->setCurrentIndex(m_startMode == 1 ? 0 : 1);
        const TQOR_G_Scheme *scheme = m_track ? m_track->GetGScheme() : nullptr;
        m_form->cbCountFirstLap->setChecked(scheme && scheme->GetCountFirstLapQT());
        m_form->cbRatingScheme->setCurrentIndex(m_ratingScheme);
        // The configuration keeps milliseconds and the edit shows seconds: 1500 becomes 1.5.
        m_form->sedtOffTime->setValue(config.GetLockTime() / 1000.0);
        m_form->tedtRaceTime->setTime(config.OnlineRaceTime);
        m_form->sedtCountdown->setValue(std::clamp(config.Countdown, 1, 3600));
    }
    // What the change handlers would take over in memory.
    StartModeChanged();
    // Called by hand because the muted signals did not run it. It also sets the visibility of the
    // BestN column, which nothing else in the filling does.
    RatingSchemeChanged();
    SetRaceTime(m_form->tedtRaceTime->time());
}

void TFlow_OnlineRace::WireEvents()
{
    // The form is the context object of the connections made on its widgets, so they end with the
    // form and no handler runs after it has gone.
    TGUI_OnlineRaceDlg *f = m_form.get();
    QObject::connect(f->btnStartRace, &QPushButton::clicked, f, [this] { StartRace(); });
    QObject::connect(f->btnRaceDone, &QPushButton::clicked, f, [this] { FinishRace(); });
    QObject::connect(f->btnAbortRace, &QPushButton::clicked, f, [this] { AbortRace(); });
    // The button switches the panel. isHidden asks for the panel's own state; isVisible would also
    // be false while a parent is not shown.
    QObject::connect(f->btnCountdown, &QPushButton::clicked, f,
                     [f] { f->pnlCountdown->setVisible(f->pnlCountdown->isHidden()); });
    QObject::connect(f->btnStartCountdown, &QPushButton::clicked, f, [this] { StartCountdown(); });
    QObject::connect(f->btnStopCountdown, &QPushButton::clicked, f, [this] { StopCountdown(); });
    QObject::connect(f->btnInterruptCountdown, &QPushButton::clicked, f, [this] { InterruptCountdown(); });
    QObject::connect(f->cbStartMode, qOverload<int>(&QComboBox::currentIndexChanged), f,
                     [this](int) { StartModeChanged(); });
    QObject::connect(f->cbCountFirstLap, &QCheckBox::toggled, f, [this](bool) { CountFirstLapChanged(); });
    QObject::connect(f->cbRatingScheme, qOverload<int>(&QComboBox::currentIndexChanged), f,
                     [this](int) { RatingSchemeChanged(); });
    QObject::connect(f->sedtOffTime, qOverload<double>(&QDoubleSpinBox::valueChanged), f,
                     [this](double) { LockTimeChanged(); });
    QObject::connect(f->tedtRaceTime, &QTimeEdit::timeChanged, f, [this](const QTime &) { RaceTimeChanged(); });
    QObject::connect(f->lbReports, &QListWidget::itemDoubleClicked, f,
                     [this, f](QListWidgetItem *item) { OpenReport(f->lbReports->row(item)); });
    QObject::connect(f->lbBestTimes, &QListWidget::itemDoubleClicked, f,
                     [this, f](QListWidgetItem *item) { RenameBestTime(f->lbBestTimes->row(item)); });
    QObject::connect(f->lbBestTimes, &QListWidget::customContextMenuRequested, f, [f](const QPoint &pos) {
        if (!f->lbBestTimes->selectedItems().isEmpty())
            f->pmBestTimes->popup(f->lbBestTimes->viewport()->mapToGlobal(pos));
    });
    QObject::connect(f->miRemoveBestTime, &QAction::triggered, f, [this] { RemoveBestTimes(); });
    QObject::connect(f->btnFieldSelection, &QToolButton::clicked, f,
                     [this] { RunModal([this] { ShowGridFieldChooser(m_form.get(), m_form->cxRaceTable); }); });

    QTableView *view = f->cxRaceTable;
    if (QItemSelectionModel *selection = view->selectionModel())
        QObject::connect(selection, &QItemSelectionModel::currentRowChanged, f,
                         [this](const QModelIndex &current, const QModelIndex &) {
                             GridRowFocused(current.isValid() ? current.row() : -1);
                         });
    QObject::connect(view, &QTableView::customContextMenuRequested, f, [this, view](const QPoint &pos) {
        // A right click first makes the row under the mouse current. That runs GridRowFocused and
        // sets m_selected, which PrepareGridMenu reads next. A click beside the rows keeps the
        // selection there was.
        const QModelIndex index = view->indexAt(pos);
        if (index.isValid())
            view->setCurrentIndex(index);
        if (QMenu *menu = PrepareGridMenu())
            menu->popup(view->viewport()->mapToGlobal(pos));
    });
    QObject::connect(view, &QTableView::doubleClicked, f,
                     [this](const QModelIndex &index) { AssignPlaceholder(index.row()); });
    // Runs an action from the event loop, after the menu's signal has returned. The guard object
    // is the receiver: the destructor deletes it, and Qt then drops the calls still waiting, so
    // none of them reaches a destroyed flow.
    const auto post = [this](auto action) {
        QMetaObject::invokeMethod(m_guard.get(), action, Qt::QueuedConnection);
    };
    QObject::connect(f->miTransponder, &QAction::triggered, f, [this, post] {
        if (TQOR_UserAdds *driver = m_selected) {
            // The key is passed on, not the pointer: the driver may have been removed from the
            // group by the time the queued call runs. OpenTxSettings looks the key up again.
            const int64_t key = driver->GetKey();
            post([this, key] { OpenTxSettings(key); });
        }
    });
    QObject::connect(f->miFrequencies, &QAction::triggered, f, [this, post] {
        if (TQOR_UserAdds *driver = m_selected) {
            const int64_t key = driver->GetKey();
            post([this, key] { OpenFrequencySettings(key); });
        }
    });
    QObject::connect(f->miLapTimes, &QAction::triggered, f, [this, post] { post([this] { OpenLapTimes(); }); });
}

// Installs or removes the handlers that call into this object. Removal does nothing unless they
// were installed here, so a window that failed to open does not take away handlers it never set.
// They capture this and must be gone before the object is.
void TFlow_OnlineRace::InstallCallbacks(bool install)
{
    if (!install && !m_installed)
        return;
    m_installed = install;
    TCore_RaceManager &race = RaceManager();
    race.GetBestTimeList().SetChangeHandler(install ? std::function<void()>([this] { FillBestTimes(); })
                                                    : std::function<void()>());
    if (m_context.SetCarFinishedHandler)
        m_context.SetCarFinishedHandler(install ? std::function<void(int64_t)>([this](int64_t number) {
            CarFinished(number);
        })
                                                : std::function<void(int64_t)>());
}

void TFlow_OnlineRace::PostGroupInfo()
{
    if (TQOR_Group *group = OnlineGroup())
        RaceManager().Dispatcher().PostGroupInfo(*group, QStringLiteral("-"), 0, false, 1, QStringLiteral("-"));
}

// ---- Race manager's callbacks -----------------------------------------------------------

void TFlow_OnlineRace::OnTimeChanged()
{
    if (!m_form)
        return;
    TCore_RaceManager &race = RaceManager();
    TGUI_BaseRaceDlg::ShowSeconds(m_form->lcdCurrentTime, race.GetElapsedSeconds());
    ShowRemaining(race.GetRemainingSeconds());
}

// The end of the race time does not finish the race yet: drivers may still be completing a lap.
// The tick is kept as the start of the waiting time, RaceOverTick begins to check, and the user
// can already finish by hand but no longer abort.
void TFlow_OnlineRace::OnRaceOver()
{
    if (!m_form)
        return;
    m_raceOverTick = RaceManager().GetClock().NowTick();
    m_raceOverTimer->SetEnabled(true);
    m_form->btnRaceDone->setEnabled(true);
    m_form->btnAbortRace->setEnabled(false);
}

TGUI_BaseRaceDlg *TFlow_OnlineRace::OutputForm() const
{
    return m_form.get();
}

// ---- Race -------------------------------------------------------------------------------

void TFlow_OnlineRace::StartRace()
{
    TCore_RaceManager &race = RaceManager();
    // Both the button and the end of the countdown lead here. A race that runs, or is over but not
    // yet finished, is not started again.
    if (!m_open || race.GetRaceState() == TRaceState::rsStarted || race.GetRaceState() == TRaceState::rsRaceOver)
        return;
    // A countdown still under way would start the race a second time when
    // it runs out.
    if (m_countdownInterrupted || IsCountdownRunning())
        StopCountdown();
    race.StartOnlineRace(m_startMode);
    m_raceOverTimer->SetEnabled(false);
    SetRunningButtons();
    // The list of finished cars belongs to the previous race; CarFinished appends to it, so it
    // must be empty before the new race's first finisher.
    m_form->pnlCarNumbers->clear();
}

// Closes the heat, offers the report for printing and prepares the next race. Returns true when
// the heat was closed, even if the report could not be printed; false when the user declines,
// nothing is there to finish, a call is already under way or the heat could not be closed.
bool TFlow_OnlineRace::FinishRace()
{
    if (m_finishing || !m_open)
        return false;
    // The question, the closing of the heat and the print box can let other events run, and a
    // timer tick or a second click would enter again. The flag turns these away, and the scope
    // guard clears it on each way out.
    m_finishing = true;
    auto release = qScopeGuard([this] { m_finishing = false; });
    TCore_RaceManager &race = RaceManager();
    const TRaceState state = race.GetRaceState();
    if (state == TRaceState::rsStarted) {
        // Only a race that still runs is questioned. One whose time is over is finished without
        // asking, which lets RaceOverTick do it unattended.
        if (!Ask(TextId(12404)))
            return false;
        race.EndRace();
    } else if (state != TRaceState::rsRaceOver) {
        return false;
    }
    m_raceOverTimer->SetEnabled(false);
    race.SetRaceState(TRaceState::rsIdle);
    race.StopTimers();

    TQOR_Group *group = OnlineGroup();
    const bool anyDriver = group && group->GetParticipantCount() > 0;
    // The report is named after the time of day with dots, as 14.05.09, since a colon is not
    // allowed in Windows file names.
    const QString reportName = race.GetClock().Now().time().toString(QStringLiteral("hh.mm.ss"));
    // The dash stands for "no report". If CloseHeat leaves it unchanged, the report part below is
    // skipped without a message; an empty or missing file, by contrast, is told to the user.
    m_reportFile = QStringLiteral("-");
    bool closed = true;
    {
        m_form->ShowReportProgress(true);
        auto hide = qScopeGuard([this] {
            if (m_form)
                m_form->ShowReportProgress(false);
        });
        try {
            closed = race.CloseHeat(this, reportName, m_reportFile);
        } catch (const std::exception &error) {
            Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
        }
    }
    if (!closed) {
        // The passings that wait could not be stored (the race manager has
        // told why): the race stays over, with its drivers and their
        // passings, to be closed again once they can be stored. It is done
        // for counting all the same: no later passing counts.
        race.SetRaceState(TRaceState::rsRaceOver);
        if (m_form) {
            SetRunningButtons();
            m_form->btnAbortRace->setEnabled(false);
        }
        return false;
    }
    SetIdleButtons();

    if (anyDriver && m_reportFile != QStringLiteral("-")) {
        if (m_reportFile.isEmpty() || !QFileInfo::exists(m_reportFile)) {
            Notify(2, ReportManagerTitle(), Text(TextId(12350)), 5000);
        } else if (m_context.ReportPrinter) {
            RunModal([this] {
                try {
                    m_context.ReportPrinter->PrintHeatReport(m_form.get(), m_section, m_reportFile, kHeatReportKind);
                } catch (const std::exception &error) {
                    Notify(0, ReportManagerTitle(), QString::fromUtf8(error.what()), 7000);
                }
            });
        }
    }
    if (!m_form)
        return true;
    // Follows the printing, because it deletes the laps and drivers of the race. The list is
    // filled afterwards so that the new report appears in it, and the group is announced again in
    // its emptied state.
    ResetRace();
    FillReportList();
    PostGroupInfo();
    return true;
}

void TFlow_OnlineRace::AbortRace()
{
    TCore_RaceManager &race = RaceManager();
    const TRaceState state = race.GetRaceState();
    if (!m_open || (state != TRaceState::rsStarted && state != TRaceState::rsRaceOver))
        return;
    if (!Ask(TextId(16421)))
        return;
    // Ends the race without closing the heat, so no report is written; ResetRace then deletes the
    // laps recorded so far.
    race.AbortOnlineRace();
    m_raceOverTimer->SetEnabled(false);
    SetIdleButtons();
    ResetRace();
}

void TFlow_OnlineRace::RaceOverTick()
{
    // Switched off while the drivers are checked and switched on again only if the wait goes on.
    // Once FinishRace has been called the timer stays off, so a heat that could not be closed is
    // not tried again every half second; the user does that with the button.
    m_raceOverTimer->SetEnabled(false);
    TCore_RaceManager &race = RaceManager();
    // Stays true when there is no group or no driver, so an empty race is finished at the first
    // tick. A driver without a result counts as not finished and is waited for until the delay has
    // passed.
    bool allFinished = true;
    if (const TQOR_Group *group = OnlineGroup()) {
        for (int i = 0; i < group->GetParticipantCount() && allFinished; ++i) {
            const TCore_RaceResults *result = RaceResultOf(group->GetParticipant(i));
            allFinished = result && result->IsFinished();
        }
    }
    const uint64_t passedMs = race.GetClock().NowTick() - m_raceOverTick;
    const uint64_t delaySeconds = uint64_t(std::max(0, RaceConfig().OnlineDelayTime));
    // Whole seconds are compared, and the delay must be exceeded: with a delay of 10, 10900 ms
    // count as 10 and the wait goes on, while 11000 ms count as 11 and finish the race. A negative
    // setting counts as 0.
    if (allFinished || passedMs / 1000 > delaySeconds)
        FinishRace();
    else
        m_raceOverTimer->SetEnabled(true);
}

// Returns to an idle race without drivers, after a finish, after an abort and on destruction.
// Database errors are reported and do not stop the work, so the group is emptied and the window
// usable even if laps could not be deleted.
void TFlow_OnlineRace::ResetRace()
{
    TCore_RaceManager &race = RaceManager();
    race.SetRaceState(TRaceState::rsIdle);
    try {
        race.ClearCurrentHeat();
    } catch (const std::exception &error) {
        Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
    }
    if (TQOR_Group *group = OnlineGroup()) {
        TRace_OnlineManager &owner = m_section->GetOnlineManager();
        TSqliteDb &db = race.Engine().GetDatabase();
        // Runs from the last driver to the first because each one is removed on the way: with
        // three drivers the indices are 2, 1, 0. Counting upwards would skip the one that moves
        // into the freed place.
        for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
            TQOR_UserAdds *driver = group->GetParticipant(i);
            if (driver) {
                try {
                    TSqliteStatement remove(
                        db, QStringLiteral(R"sql(DELETE FROM "laps" WHERE "group_id" = ?1 AND "pilot_id" = ?2)sql"));
                    remove.BindInt(1, group->GetKey());
                    remove.BindInt(2, driver->GetPilotKey(TGroupType::gtOnline));
                    remove.Execute();
                } catch (const std::exception &error) {
                    // The laps stay behind in the free race's group, which
                    // no event reads; the drivers are let go all the same.
                    Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
                }
                // A made-up driver goes with the group; a registered one is
                // free for the next race.
                if (!owner.IsTemporaryDriver(driver)) {
                    driver->Reset();
                    if (TQOR_User *person = driver->GetUser())
                        person->SetInUse(false);
                }
            }
            group->RemoveParticipantAt(i);
        }
    }
    // The pointer may name one of the drivers just removed, so it is cleared before another step
    // could use it.
    m_selected = nullptr;
    race.SetTimeScheduleEnabled(false);
    race.GetCurrentEvent().SetKey(0);
    race.CloseOnlineRace();
    if (m_form) {
        ClearGridSelection();
        // Sets the race times again from the edit, which also puts the clock displays back for the
        // next race.
        SetRaceTime(m_form->tedtRaceTime->time());
    }
    race.Dispatcher().PostRaceState(TRaceState::rsIdle);
}

void TFlow_OnlineRace::SetIdleButtons()
{
    TGUI_OnlineRaceDlg *f = m_form.get();
    f->btnStartRace->setEnabled(true);
    f->btnCountdown->setEnabled(true);
    f->btnStartCountdown->setEnabled(true);
    f->sedtCountdown->setEnabled(true);
    f->cbStartMode->setEnabled(true);
    f->cbRatingScheme->setEnabled(true);
    f->tedtRaceTime->setEnabled(true);
    // Counting the first lap can be chosen in start mode 1 only, the same condition as in
    // StartModeChanged.
    f->cbCountFirstLap->setEnabled(m_startMode == 1);
    f->btnAbortRace->setEnabled(false);
    f->btnRaceDone->setEnabled(false);
}

void TFlow_OnlineRace::SetRunningButtons()
{
    // Locks what must not change during a race. The lock time edit is left out on purpose of use:
    // LockTimeChanged applies a new value to the running race.
    TGUI_OnlineRaceDlg *f = m_form.get();
    f->btnStartRace->setEnabled(false);
    f->btnCountdown->setEnabled(false);
    f->btnStartCountdown->setEnabled(false);
    f->cbStartMode->setEnabled(false);
    f->cbRatingScheme->setEnabled(false);
    f->cbCountFirstLap->setEnabled(false);
    f->tedtRaceTime->setEnabled(false);
    f->btnAbortRace->setEnabled(true);
    f->btnRaceDone->setEnabled(true);
}

// ---- Countdown ----------------------------------------------------------------------------

void TFlow_OnlineRace::StartCountdown()
{
    TGUI_OnlineRaceDlg *f = m_form.get();
    f->sedtCountdown->setEnabled(false);
    f->btnStartCountdown->setEnabled(false);
    f->btnStopCountdown->setEnabled(true);
    f->btnInterruptCountdown->setEnabled(true);
    // A fresh start takes the seconds from the edit and keeps them as the new setting. After an
    // interruption the remaining time is used instead: a countdown of 60 stopped at 42 goes on
    // from 42.
    if (!m_countdownInterrupted) {
        m_countdownRemaining = f->sedtCountdown->value();
        RaceConfig().Countdown = m_countdownRemaining;
    }
    m_countdownInterrupted = false;
    m_countdownTimer->SetEnabled(true);
    f->ShowCountdownValue(m_countdownRemaining);
    RaceManager().Dispatcher().PostCountdown(m_countdownRemaining);
}

void TFlow_OnlineRace::CountdownTick()
{
    // A tick that arrives with nothing left is ignored, so the count does not go below 0 and the
    // race is not started twice.
    if (m_countdownRemaining <= 0)
        return;
    --m_countdownRemaining;
    m_form->ShowCountdownValue(m_countdownRemaining);
    IRace_Dispatcher &dispatcher = RaceManager().Dispatcher();
    dispatcher.PostCountdown(m_countdownRemaining);
    dispatcher.PostCountdown(m_countdownRemaining);
    if (m_countdownRemaining == 0) {
        // Must come before StartRace: stopping enables the countdown's start button again, and
        // StartRace then disables it for the race. In the other order it would stay enabled while
        // the race runs.
        StopCountdown();
        StartRace();
    }
}

// Ends the countdown for good, whether it runs or is interrupted: the next start begins anew.
// Listeners are told 0, while the window shows the configured seconds again.
void TFlow_OnlineRace::StopCountdown()
{
    TGUI_OnlineRaceDlg *f = m_form.get();
    f->sedtCountdown->setEnabled(true);
    f->btnStartCountdown->setEnabled(true);
    f->btnStopCountdown->setEnabled(false);
    f->btnInterruptCountdown->setEnabled(false);
    m_countdownInterrupted = false;
    m_countdownTimer->SetEnabled(false);
    RaceManager().Dispatcher().PostCountdown(0);
    f->ShowCountdownValue(RaceConfig().Countdown);
}

void TFlow_OnlineRace::InterruptCountdown()
{
    TGUI_OnlineRaceDlg *f = m_form.get();
    f->btnStartCountdown->setEnabled(true);
    f->btnStopCountdown->setEnabled(true);
    f->btnInterruptCountdown->setEnabled(false);
    // Marks the rest as still valid for StartCountdown. The edit stays disabled meanwhile, since a
    // value entered now would not be used when the countdown goes on.
    m_countdownInterrupted = true;
    m_countdownTimer->SetEnabled(false);
}

// ---- Settings ----------------------------------------------------------------------------

void TFlow_OnlineRace::SetRaceTime(const QTime &time)
{
    TCore_RaceManager &race = RaceManager();
    // Raised to 0 before the conversion, because a negative number would become a huge unsigned
    // one, -1 for example 4294967295 seconds.
    const uint32_t seconds = uint32_t(std::max(0, DateTimeToSeconds(time)));
    race.SetRaceTimes(seconds, seconds, 0);
    if (!m_form)
        return;
    TGUI_BaseRaceDlg::ShowSeconds(m_form->lcdRaceTime, race.GetClockSeconds());
    TGUI_BaseRaceDlg::ShowSeconds(m_form->lcdCurrentTime, race.GetElapsedSeconds());
    // In a running race the remaining time comes from OnTimeChanged; writing the full race time
    // here would overwrite it.
    if (race.GetRaceState() != TRaceState::rsStarted)
        ShowRemaining(race.GetClockSeconds());
}

void TFlow_OnlineRace::RaceTimeChanged()
{
    // Ignores changes made by the code and those before the race is prepared; only the user's own
    // input is stored.
    if (m_quiet || !m_open)
        return;
    const QTime time = m_form->tedtRaceTime->time();
    // Stored at once; a failed save is told by the configuration.
    RaceConfig().SetOnlineRaceTime(time);
    SetRaceTime(time);
}

void TFlow_OnlineRace::StartModeChanged()
{
    if (m_quiet)
        return;
    const int index = m_form->cbStartMode->currentIndex();
    // Entry 0 means mode 1 and is stored as 0; entry 1 means mode 0 and is stored as 1. Three
    // holders must agree on the choice: the race manager, the configuration and the temporary
    // qualifying scheme.
    m_startMode = index == 0 ? 1 : 0;
    RaceManager().SetStartMode(m_startMode);
    RaceConfig().OnlineRaceStart = index == 0 ? 0 : 1;
    // The heat page loads the laps of its lap chart by this start mode.
    if (m_onlineQualifyingScheme)
        m_onlineQualifyingScheme->SetStartModeCode(m_startMode);
    // The combo box is disabled during a race, so its state is asked too; otherwise this could
    // unlock the first-lap box while the other settings are locked.
    m_form->cbCountFirstLap->setEnabled(m_startMode == 1 && m_form->cbStartMode->isEnabled());
}

void TFlow_OnlineRace::CountFirstLapChanged()
{
    if (m_quiet || !m_track)
        return;
    TQOR_G_Scheme *scheme = m_track->GetGScheme();
    if (!scheme)
        return;
    // This setting belongs to the track's scheme in the database and not to the race
    // configuration. Without a track or a scheme the change has no effect.
    scheme->SetCountFirstLapQT(m_form->cbCountFirstLap->isChecked());
    try {
        scheme->Update();
    } catch (const std::exception &error) {
        Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
    }
}

void TFlow_OnlineRace::RatingSchemeChanged()
{
    if (m_quiet)
        return;
    m_ratingScheme = m_form->cbRatingScheme->currentIndex() == 1 ? 1 : 0;
    // The BestN column is shown with rating scheme 1 and hidden with scheme 0.
    m_form->cxRaceTable->setColumnHidden(int(TGridColumn::BestN), m_ratingScheme != 1);
    RaceManager().SetRatingScheme(m_ratingScheme);
    RaceConfig().OnlineRatingScheme = m_ratingScheme;
}

void TFlow_OnlineRace::LockTimeChanged()
{
    if (m_quiet || !m_open)
        return;
    // The edit is set again below, and its signal would call this method a second time; the flag
    // stops that.
    QScopedValueRollback<bool> quiet(m_quiet, true);
    const uint16_t milliseconds = DecimalSecondsToTenthMs(m_form->sedtOffTime->value());
    try {
        RaceConfig().SetLockTime(milliseconds);
    } catch (const std::exception &error) {
        Notify(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
    }
    // Reads the value back, so that the edit shows what the configuration really holds, also after
    // a failed or adjusted change.
    m_form->sedtOffTime->setValue(RaceConfig().GetLockTime() / 1000.0);
    if (OnlineGroup() && RaceManager().GetRaceState() == TRaceState::rsStarted)
        RaceManager().OnlineManager().ApplyLockTime();
}

// ---- Main window's messages ---------------------------------------------------------------

void TFlow_OnlineRace::CarFinished(int64_t carNumber)
{
    if (carNumber <= 0 || !m_form)
        return;
    QLabel *line = m_form->pnlCarNumbers;
    // The first car starts the line with the caption, later ones are added after a comma in the
    // order they arrive: the caption with 7, then the caption with 7, 12.
    if (line->text().isEmpty())
        line->setText(QStringLiteral("%1 %2").arg(Text(TextId(12518)), QString::number(carNumber)));
    else
        line->setText(QStringLiteral("%1, %2").arg(line->text(), QString::number(carNumber)));
}

// ---- The day's reports ------------------------------------------------------------------

QString TFlow_OnlineRace::ReportFolder(const QString &programFolder, const QDate &day)
{
    // The slash is added only where it is missing, so "D:/App" and "D:/App/" lead to the same
    // folder. An empty program folder gives a relative path; FillReportList stops before that
    // case.
    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Reports/OnlineRace/")
           + MakeFileNameSafe(day.toString(QStringLiteral("yyyy.MM.dd"))) + u'/';
}

QString TFlow_OnlineRace::ReportDisplayName(const QString &fileName)
{
    // Shows underscores as colons: a file 14_05_09 is listed as 14:05:09. ReportFileName turns the
    // colons back.
    QString shown = fileName;
    return shown.replace(u'_', u':');
}

QString TFlow_OnlineRace::ReportFileName(const QString &displayName)
{
    QString name = displayName;
    return name.replace(u':', u'_');
}

void TFlow_OnlineRace::FillReportList()
{
    if (!m_form)
        return;
    QListWidget *list = m_form->lbReports;
    list->clear();
    if (Environment().ProgramFolder.isEmpty())
        return;
    const QString folder = ReportFolder(Environment().ProgramFolder, RaceManager().GetClock().Now().date());
    // Lists the files of the current day by name. A folder that does not exist yet, as before the
    // first report of the day, gives an empty list.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(ReportDisplayName(name), list);
        // The file itself: a name that held a ":" would not come back from
        // its listed form.
        item->setData(Qt::UserRole, folder + name);
    }
}

void TFlow_OnlineRace::OpenReport(int row)
{
    if (!m_form)
        return;
    QListWidgetItem *item = m_form->lbReports->item(row);
    if (!item)
        return;
    QString file = item->data(Qt::UserRole).toString();
    // For an entry without a stored path, the name is rebuilt from the listed text and looked up
    // in today's folder.
    if (file.isEmpty())
        file = ReportFolder(Environment().ProgramFolder, RaceManager().GetClock().Now().date())
               + ReportFileName(item->text());
    if (!QFileInfo::exists(file)) {
        Notify(2, ReportManagerTitle(), Text(TextId(12350)), 5000);
        return;
    }
    if (m_context.ReportPrinter)
        m_context.ReportPrinter->PreviewHeatReport(m_form.get(), m_section, file, kHeatReportKind);
}

// ---- Best times -----------------------------------------------------------------------------

void TFlow_OnlineRace::FillBestTimes()
{
    // Also runs as the change handler of the best time list. The row numbers shown here are passed
    // back as indices by RenameBestTime and RemoveBestTimes, so the entries must keep the order of
    // the list.
    if (!m_form)
        return;
    QListWidget *list = m_form->lbBestTimes;
    list->clear();
    const TRace_BestTimeList &times = RaceManager().GetBestTimeList();
    for (int i = 0; i < times.GetCount() && i < kMaxBestTimes; ++i)
        if (const TBestTimeItem *item = times.GetItem(i))
            list->addItem(FormatBestTimeItem(*item));
}

void TFlow_OnlineRace::RenameBestTime(int row)
{
    TRace_BestTimeList &times = RaceManager().GetBestTimeList();
    const TBestTimeItem *item = times.GetItem(row);
    if (!item || !m_form)
        return;
    // Copied before the box opens, since the list can change while it is shown and the item
    // pointer might then no longer be valid.
    const QString old = item->CarName;
    QString name = old;
    RunModal([&] { name = AskBestTimeName ? AskBestTimeName(old) : ExecuteBestTimeName(Environment(), m_form.get(), old); });
    // An unchanged name, which is also what a cancelled box returns, saves nothing and reports
    // nothing.
    if (name == old)
        return;
    if (!times.RenameItem(row, name))
        Notify(0, RaceManagerTitle(), times.GetFileName(), 7000);
    FillBestTimes();
}

void TFlow_OnlineRace::RemoveBestTimes()
{
    if (!m_form)
        return;
    QList<int> rows;
    for (QListWidgetItem *item : m_form->lbBestTimes->selectedItems())
        rows.append(m_form->lbBestTimes->row(item));
    if (rows.isEmpty())
        return;
    if (!Ask(rows.size() < 2 ? TextId(16540) : TextId(16541)))
        return;
    // Deletes from the highest row down, so that the rows still to come keep their numbers: for 1,
    // 3 and 4 the order is 4, 3, 1. Deleting 1 first would move the others up by one.
    std::sort(rows.begin(), rows.end());
    TRace_BestTimeList &times = RaceManager().GetBestTimeList();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        times.DeleteItem(*it);
    FillBestTimes();
}

// ---- Race grid ------------------------------------------------------------------------------

void TFlow_OnlineRace::GridRowFocused(int row)
{
    if (m_suspendFocus || !m_form)
        return;
    const TRace_RaceGridModel *grid = m_form->GridModel();
    // Row -1 stands for "no current row". The selection is then dropped, so the menu has no driver
    // to act on.
    if (!grid || row < 0 || row >= int(grid->Rows().size())) {
        m_selected = nullptr;
        return;
    }
    // A borrowed pointer to a driver of the group; ResetRace and ClearGridSelection set it to
    // null.
    m_selected = grid->Rows()[size_t(row)].driver;
}

QMenu *TFlow_OnlineRace::PrepareGridMenu()
{
    // Null means no menu is shown, because its actions need a selected driver. The lap times can
    // be opened only while the race runs.
    if (!m_form || !m_selected)
        return nullptr;
    m_form->miLapTimes->setEnabled(RaceManager().GetRaceState() == TRaceState::rsStarted);
    m_form->miFrequencies->setVisible(false);
    return m_form->pmRaceTools;
}

void TFlow_OnlineRace::ClearGridSelection()
{
    if (!m_form)
        return;
    // Moving the current index sends currentRowChanged, which would call GridRowFocused in the
    // middle of the clearing. It is held off here and m_selected is cleared directly.
    QScopedValueRollback<bool> suspend(m_suspendFocus, true);
    m_form->cxRaceTable->clearSelection();
    m_form->cxRaceTable->setCurrentIndex(QModelIndex());
    m_selected = nullptr;
}

namespace {

// Finds a driver again by key after a queued call. Returns null for a missing group or a driver
// who has left it, and the callers then open no dialog.
TQOR_UserAdds *ParticipantOfKey(const TQOR_Group *group, int64_t key)
{
    for (int i = 0; group && i < group->GetParticipantCount(); ++i)
        if (TQOR_UserAdds *driver = group->GetParticipant(i); driver && int64_t(driver->GetKey()) == key)
            return driver;
    return nullptr;
}

} // namespace

void TFlow_OnlineRace::OpenTxSettings(int64_t participantKey)
{
    ClearGridSelection();
    TQOR_UserAdds *driver = ParticipantOfKey(OnlineGroup(), participantKey);
    if (!driver || !m_form)
        return;
    bool changed = false;
    RunModal([&] {
        TFlow_TXSettings dialog(Environment(), m_form.get());
        changed = dialog.Execute(driver, true);
    });
    // The grid is refreshed only if the dialog reports a change.
    if (changed)
        RaceManager().RefreshRaceDisplay(true);
}

void TFlow_OnlineRace::OpenFrequencySettings(int64_t participantKey)
{
    ClearGridSelection();
    TQOR_Group *group = OnlineGroup();
    TQOR_UserAdds *driver = ParticipantOfKey(group, participantKey);
    if (!driver || !m_form)
        return;
    RunModal([&] {
        TFlow_FrequencySettings dialog(Environment(), m_form.get(), m_context.ChannelManager, &RaceManager());
        dialog.Execute(group, driver);
    });
}

void TFlow_OnlineRace::OpenLapTimes()
{
    // Read before ClearGridSelection, which sets m_selected to null.
    TQOR_UserAdds *driver = m_selected;
    TQOR_Group *group = OnlineGroup();
    ClearGridSelection();
    if (!driver || !group || !m_form)
        return;
    // The list updates itself only if the race runs at the moment of opening; otherwise it can
    // just be closed.
    const uint8_t flags = RaceManager().GetRaceState() == TRaceState::rsStarted
                              ? uint8_t(TFlow_LapList::kFlagAutoUpdate | TFlow_LapList::kFlagClose)
                              : uint8_t(TFlow_LapList::kFlagClose);
    // A free-standing window that the core keeps until it is closed.
    auto laps = std::make_unique<TFlow_LapList>(Environment(), m_form.get(), false);
    if (m_context.PrepareLapList)
        m_context.PrepareLapList(*laps);
    TFlow_LapList *shown = laps.get();
    // Hands the window over when the method is left, after ExecuteFor and even if that throws.
    // Until then laps owns it, which keeps the plain pointer valid for the call. Without a
    // register function the window is destroyed on return.
    auto keep = qScopeGuard([&] {
        if (m_context.RegisterLapListWindow)
            m_context.RegisterLapListWindow(std::move(laps));
    });
    shown->ExecuteFor(group, group->GetCurrentHeat(), flags, driver);
}

void TFlow_OnlineRace::AssignPlaceholder(int row)
{
    TQOR_Group *group = OnlineGroup();
    const TRace_RaceGridModel *grid = m_form ? m_form->GridModel() : nullptr;
    if (!group || !grid || row < 0 || row >= int(grid->Rows().size()) || !m_section)
        return;
    TQOR_UserAdds *placeholder = grid->Rows()[size_t(row)].driver;
    // Only a made-up driver can be replaced; a double click on a registered one does nothing.
    if (!placeholder || !m_section->GetOnlineManager().IsTemporaryDriver(placeholder))
        return;
    bool assigned = false;
    RunModal([&] {
        TFlow_AssignTx dialog(Environment(), m_form.get(), RaceManager());
        assigned = dialog.Execute(m_section->GetKey(), group, placeholder);
    });
    if (!assigned)
        return;
    // The assignment may have exchanged the driver behind the selected row, so the selection is
    // cleared before the display is refreshed.
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
}

// ---- Closing ----------------------------------------------------------------------------------

bool TFlow_OnlineRace::CloseQuery()
{
    const TRaceState state = RaceManager().GetRaceState();
    // A running race, and one whose time is over but that is not finished
    // yet: closing would delete its laps before its report was written.
    if (m_open && (state == TRaceState::rsStarted || state == TRaceState::rsRaceOver))
        return false;
    // The transponder log goes with the window, and the running flag is cleared here already,
    // without waiting for the destructor. Neither happens when closing is refused above.
    if (RaceManager().IsTransponderLogShown())
        RaceManager().ShowTransponderLog(false);
    SetRunningFlag(false);
    return true;
}

// Tells the main window that this dialog has gone. The event is posted, not sent, so the caller
// finishes first; Qt takes over the event object and deletes it. Without a receiver nothing is
// sent.
void TFlow_OnlineRace::PostClosed()
{
    if (QObject *receiver = Environment().MessageReceiver)
        QCoreApplication::postEvent(receiver,
                                    new TMainWindowEvent(MainWindowMessage::DialogClosed, DialogId()));
}

void TFlow_OnlineRace::SetRunningFlag(bool running)
{
    // Reports changes only: after CloseQuery has cleared the flag, the destructor's call does not
    // tell the listener a second time.
    if (running == m_running)
        return;
    m_running = running;
    if (m_context.SetOnlineRaceRunning)
        m_context.SetOnlineRaceRunning(running);
}

// ---- Displays, boxes, texts ---------------------------------------------------------------------

void TFlow_OnlineRace::ShowRemaining(uint32_t seconds)
{
    TGUI_BaseRaceDlg::ShowSeconds(m_form->lcdRemainingTime, seconds);
    m_form->SetRemainingTimeMode(0);
}

void TFlow_OnlineRace::ApplyLedSettings()
{
    m_form->ApplyLedSettings(RaceConfig());
}


void TFlow_OnlineRace::Notify(int kind, const QString &title, const QString &text, int lifetimeMs)
{
    // Uses the context's message service, or the race manager's if none is set. With neither the
    // text is dropped, so callers need no check of their own.
    ICore_SystemMessages *messages =
        m_context.SystemMessages ? m_context.SystemMessages : RaceManager().SystemMessages();
    if (messages)
        messages->PostTimedText(kind, title, text, lifetimeMs);
}
