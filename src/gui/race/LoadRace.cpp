#include "gui/race/LoadRace.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "core/EnterKey.h"
#include "core/FormSetup.h"
#include "core/Language.h"
#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "gui/ArchiveProgressDlg.h"
#include "gui/race/EventGrid.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "platform/PlatformServices.h"
#include "platform/SystemMessages.h"
#include "race/EventLoader.h"
#include "race/RaceManager.h"

#include <QItemSelectionModel>
#include <QMetaObject>
#include <QPushButton>
#include <QTableView>

#include <utility>

namespace {

constexpr int LoadRaceCaptionText = 16417;
constexpr int LoadRaceHelpIndex = 2;
constexpr int LoadRaceDefaultWidth = 793;
constexpr int LoadRaceDefaultHeight = 411;
const QString LoadRaceLayoutFile = QStringLiteral("RaceManagerLoadRace.ini");
const QString EventLoaderTitle = QStringLiteral("Event Loader");
// The archived event did not come back; the events stay as they were.
constexpr int EventNotRestoredText = TextId(0x5300);
// Nor did the event open before: it is closed, its data in its archive.
constexpr int OpenEventNotPutBackText = TextId(0x5301);

// An archived event keeps its race data in its archive, and the event
// tables hold the open event's: the archive brings the chosen event back in
// place of the open one, which goes to its archive. False, with a system
// message, when it could not come back; the events then stay as they were,
// or, should the event open before not come back either, that one is
// closed (its race data are in its archive).
bool RestoreArchivedEvent(const TDialogEnvironment &env, const TRaceDialogContext &context, QWidget *owner,
                          TQOR_Event &event)
{
    const QString name = event.GetEventName();
    TQOR_EventList &events = context.MasterData->Events();
    const TQOR_Event *openBefore = events.FindFirstNotArchived();
    const uint32_t openKey = openBefore ? openBefore->GetKey() : 0;
    TCore_ArchiveManager *archive = context.ArchiveManager;
    QString cause = QStringLiteral("no event archive");
    if (archive) {
        if (RunArchiveJob(env, owner, *archive, &event, ArchiveMode::kOpenArchived))
            return true;
        cause = archive->LastError();
    }
    // The open event is archived now when the job could not put it back:
    // the event tables no longer hold what the race manager shows.
    const TQOR_Event *open = openKey != 0 ? events.FindByKey(openKey) : nullptr;
    const bool kept = !open || !open->IsArchived();
    if (!kept && context.RaceManager->IsEventLoaded()) {
        context.RaceManager->Reset();
        if (context.EventClosed)
            context.EventClosed();
    }
    ICore_SystemMessages *messages = nullptr;
    if (env.Services)
        messages = env.Services().SystemMessages;
    if (!messages)
        messages = context.SystemMessages;
    if (messages) {
        const int textId = kept ? EventNotRestoredText : OpenEventNotPutBackText;
        QString format = env.FormSetup ? env.FormSetup->GetText(textId) : QString();
        if (format.trimmed().isEmpty() || format == TCore_LanguageManager::IdText(textId))
            format = kept ? QStringLiteral("The event \"%s\" could not be brought back from its archive and was not "
                                           "loaded; the events stay as they were:\r\n%s")
                          : QStringLiteral("The event \"%s\" could not be brought back from its archive, nor could the "
                                           "event open before: that one was closed, and its race data are kept in its "
                                           "archive. Load it again with Load event...:\r\n%s");
        messages->PostText(smError, EventLoaderTitle, FillPlaceholders(format, {name, cause}));
    }
    return false;
}

} // namespace

// ---- TGUI_LoadRaceDlg -------------------------------------------------------

TGUI_LoadRaceDlg::TGUI_LoadRaceDlg(const TDialogEnvironment &env, uint32_t openEventKey)
    : TGUI_EventGridDlg(env, "TGUI_LoadRaceDlg", openEventKey)
{
    btnLoad = Named(new QPushButton(this), "btnLoad", TextId(1902));
    btnReload = Named(new QPushButton(this), "btnReload", TextId(1910));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(107));
    btnLoad->setEnabled(false);
    btnReload->setEnabled(false);
    LayOut({btnLoad, btnReload, btnCancel});

    resize(LoadRaceDefaultWidth, LoadRaceDefaultHeight);
    SetPlacement(DialogIds::LoadEvent, LoadRaceDefaultWidth, LoadRaceDefaultHeight);
    SetCaptionKey(TextId(LoadRaceCaptionText), LoadRaceHelpIndex);
    FormCreate();
}

// ---- TFlow_LoadRace ---------------------------------------------------------

TFlow_LoadRace::TFlow_LoadRace(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context), m_requests(std::make_unique<QObject>())
{
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(DialogIds::LoadRace);
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
}

TFlow_LoadRace::~TFlow_LoadRace()
{
    m_form.reset();
}

void TFlow_LoadRace::Show()
{
    if (!m_form)
        CreateForm();
    FocusFirstActiveRow();
    m_form->ShowForm();
}

void TFlow_LoadRace::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

void TFlow_LoadRace::CreateForm()
{
    const uint32_t openKey =
        m_context.RaceManager ? m_context.RaceManager->GetCurrentEvent().GetKey() : Environment().Race.LoadedEventKey();
    m_form.reset(new TGUI_LoadRaceDlg(Environment(), openKey));
    AttachForm(*m_form.get());
    TGUI_LoadRaceDlg *form = m_form.get();
    m_events = SetUpEventGrid(*form->lpEvents, Environment(), m_context.MasterData, LoadRaceLayoutFile, openKey,
                              {{TEventGridField::Key, TextId(1904)},
                               {TEventGridField::Flag, 0},
                               {TEventGridField::Info, 0},
                               {TEventGridField::Active, TextId(12542)},
                               {TEventGridField::Zovov, TextId(1911)},
                               {TEventGridField::Host, TextId(1905)},
                               {TEventGridField::Event, TextId(1907)},
                               {TEventGridField::TxSet, TextId(1906)},
                               {TEventGridField::Start, TextId(1908)},
                               {TEventGridField::End, TextId(1909)}});

    FillEventGrid();

    // A mouse press makes the row current before it selects it: the chosen
    // event follows both, so that it is always the highlighted row.
    QObject::connect(form->cxEventTable->selectionModel(), &QItemSelectionModel::currentRowChanged, form,
                     [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::HighlightChanged, form, [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::FilterChanged, form, [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::RowActivated, form, [this] { RequestLoad(); });
    RunOnEnterKey(form->cxEventTable, [this] { RequestLoad(); });
    QObject::connect(form->btnLoad, &QPushButton::clicked, form, [this] { RequestLoad(); });
    QObject::connect(form->btnReload, &QPushButton::clicked, form, [this] { RequestLoad(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    m_chosen = nullptr;
    FocusedRowChanged();
}

void TFlow_LoadRace::FillEventGrid()
{
    if (m_events)
        ::FillEventGrid(*m_events, m_context.MasterData);
}

void TFlow_LoadRace::FocusFirstActiveRow()
{
    if (!m_form || !m_events)
        return;
    const std::vector<TQOR_Event *> &shown = m_events->ShownRows();
    for (size_t row = 0; row < shown.size(); ++row) {
        if (!shown[row]->IsArchived()) {
            m_form->lpEvents->SelectRow(int(row));
            break;
        }
    }
    FocusedRowChanged();
}

bool EventChangeAllowed(TRaceState state)
{
    switch (state) {
    case TRaceState::rsStarted:
    case TRaceState::rsInterrupted:
    case TRaceState::rsRaceOver: return false;
    default: return true;
    }
}

bool TFlow_LoadRace::LoadAllowed() const
{
    return m_context.RaceManager && EventChangeAllowed(m_context.RaceManager->GetRaceState());
}

void TFlow_LoadRace::FocusedRowChanged()
{
    if (!m_form || !m_events)
        return;
    // The one highlighted row, not the current one: a Ctrl+click that takes
    // the row out leaves the current row on it.
    m_chosen = m_events->RowAt(m_form->lpEvents->HighlightedRow());
    const bool allowed = LoadAllowed() && !m_requestPending;
    const bool isOpen = m_chosen && m_context.RaceManager && m_context.RaceManager->IsEventLoaded()
                        && m_chosen->GetKey() == m_context.RaceManager->GetCurrentEvent().GetKey();
    m_form->btnLoad->setEnabled(m_chosen && !isOpen && allowed);
    m_form->btnReload->setEnabled(m_chosen && isOpen && allowed);
}

void TFlow_LoadRace::RequestLoad()
{
    if (!m_chosen || !LoadAllowed() || m_requestPending)
        return;
    m_requestPending = true;
    FocusedRowChanged();
    QMetaObject::invokeMethod(m_requests.get(), [this] { OnLoadRequest(); }, Qt::QueuedConnection);
}

void TFlow_LoadRace::Cancel()
{
    if (m_form)
        m_form->CloseForm();
}

void TFlow_LoadRace::OnLoadRequest()
{
    m_requestPending = false;
    TQOR_Event *event = m_chosen;
    // Checked again: the state may have changed since the click.
    if (!event || !LoadAllowed()) {
        FocusedRowChanged();
        return;
    }
    m_chosen = nullptr;
    m_events = nullptr;
    m_form.reset();
    if (LoadEvent(*event) && m_context.ShowReportsOfLoadedEvent)
        m_context.ShowReportsOfLoadedEvent();
    PostMainWindowMessage(Environment().MessageReceiver, MainWindowMessage::DialogClosed, DialogId());
}

bool TFlow_LoadRace::LoadEventByKey(uint32_t eventKey)
{
    if (!m_context.MasterData)
        return false;
    TQOR_Event *event = m_context.MasterData->Events().FindByKey(eventKey);
    return event && LoadEvent(*event);
}

bool TFlow_LoadRace::LoadEvent(TQOR_Event &event)
{
    if (!m_context.RaceManager || !m_context.MasterData || !LoadAllowed())
        return false;
    if (event.IsArchived()) {
        // The race windows close while the event tables still hold the open
        // event: a free race window deletes its group's rows by key as it
        // closes, and after the restore those keys are the chosen event's.
        m_context.RaceManager->CloseRaceDialogs();
        QWidget *owner = m_form ? static_cast<QWidget *>(m_form.get()) : Environment().MainWindow;
        if (!RestoreArchivedEvent(Environment(), m_context, owner, event))
            return false;
    }
    TBusyCursor busy;
    TRace_EventLoaderServices services;
    services.RaceManager = m_context.RaceManager;
    services.MasterData = m_context.MasterData;
    services.ProgramFolder = Environment().ProgramFolder;
    const TCore_PlatformServicesSource platform = Environment().Services;
    TCore_EventHandle *bus = Environment().EventBus;
    ICore_SystemMessages *messages = m_context.SystemMessages;
    services.Platform = [platform, bus, messages] {
        TCore_PlatformServices shared = platform ? platform() : TCore_PlatformServices();
        if (!shared.EventBus)
            shared.EventBus = bus;
        if (!shared.SystemMessages)
            shared.SystemMessages = messages;
        return shared;
    };
    services.SetActiveTransponderSet = Environment().Race.SetActiveTransponderSet;
    services.EventOpened = m_context.EventOpened;
    services.BuildWebStartPages = m_context.BuildWebStartPages;
    TRace_EventLoader loader(std::move(services));
    return loader.LoadEvent(event);
}
