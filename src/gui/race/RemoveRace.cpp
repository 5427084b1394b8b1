/*
 * Lets the operator choose stored events in a grid and removes them one after another, archiving
 * each one first where that has not been done. Highlight, current-row and filter signals all end
 * in FocusedRowChanged, which sets the chosen event and the Remove button. The Remove button and a
 * double click both ask first, look the events up again by key and hand them to RemoveEvents,
 * which runs RemoveEvent on each and refills the grid in between. The flow holds plain pointers
 * into the master data's event list, so m_chosen is reset whenever events may have been freed.
 * While m_removing is set, bus events and further removal clicks are ignored.
 */
#include "gui/race/RemoveRace.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "core/ListPage.h"
#include "core/MessageBox.h"
#include "gui/ArchiveProgressDlg.h"
#include "gui/race/EventGrid.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// Text ids of the caption, the three questions and the closing message; the questions differ for
// one highlighted event, several, and a double-clicked row.
constexpr int RemoveRaceCaptionText = 16460;
constexpr int RemoveRaceHelpIndex = 3;
constexpr int RemoveOneQuestion = 16540;
constexpr int RemoveManyQuestion = 16541;
constexpr int RemoveRowQuestion = 16461;
constexpr int EventsKeptText = 16462;
constexpr int RemoveRaceDefaultWidth = 793;
constexpr int RemoveRaceDefaultHeight = 411;
const QString RemoveRaceLayoutFile = QStringLiteral("RaceManagerRemoveRace.ini");

// What other dialogs publish when the master data's events changed.
constexpr int32_t EventLoaderSender = 7;
// Sender and kind are compared as a pair for loading (7, 6) and closing (80, 7); for an import the
// sender alone decides.
constexpr uint8_t EventLoaded = 6;
constexpr int32_t EventCloserSender = 80;
constexpr uint8_t EventClosed = 7;
constexpr int32_t ImportSender = 8;

} // namespace

// ---- TGUI_RemoveRaceDlg -----------------------------------------------------

TGUI_RemoveRaceDlg::TGUI_RemoveRaceDlg(const TDialogEnvironment &env, uint32_t openEventKey)
    : TGUI_EventGridDlg(env, "TGUI_RemoveRaceDlg", openEventKey)
{
    // Ctrl and Shift clicks select several rows, so the current row alone does not say what is to
    // be removed.
    cxEventTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnRemove = Named(new QPushButton(this), "btnRemove", TextId(116));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(107));
    // Off until FocusedRowChanged finds a highlighted event that may be removed.
    btnRemove->setEnabled(false);
    LayOut({btnRemove, btnCancel});

    resize(RemoveRaceDefaultWidth, RemoveRaceDefaultHeight);
    SetPlacement(DialogIds::RemoveRace, RemoveRaceDefaultWidth, RemoveRaceDefaultHeight);
    SetCaptionKey(TextId(RemoveRaceCaptionText), RemoveRaceHelpIndex);
    FormCreate();
}

// ---- TFlow_RemoveRace -------------------------------------------------------

TFlow_RemoveRace::TFlow_RemoveRace(const TDialogEnvironment &env, const TRaceDialogContext &context)
    : TFlow_EventHandle(env), m_context(context)
{
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(DialogIds::RemoveRace);
    // Falls back to the environment's master data, so that the other methods need to look only at
    // m_context.MasterData.
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
}

// The model pointer is dropped before the form it was set up on goes; it is not deleted here.
TFlow_RemoveRace::~TFlow_RemoveRace()
{
    m_events = nullptr;
    m_form.reset();
}

// The form is built on the first call only; later calls show the same one with its grid as it
// stands.
void TFlow_RemoveRace::Show()
{
    if (!m_form)
        CreateForm();
    m_form->ShowForm();
}

void TFlow_RemoveRace::BringToFront()
{
    if (m_form)
        m_form->ShowForm();
}

// Builds the form, sets up its grid, fills it and only then connects the signals, so the first
// fill runs no handler. The closing call to FocusedRowChanged brings the button into line with the
// filled grid.
void TFlow_RemoveRace::CreateForm()
{
    const uint32_t openKey =
        m_context.RaceManager ? m_context.RaceManager->GetCurrentEvent().GetKey() : Environment().Race.LoadedEventKey();
    m_form.reset(new TGUI_RemoveRaceDlg(Environment(), openKey));
    AttachForm(*m_form.get());
    TGUI_RemoveRaceDlg *form = m_form.get();
    // The order of the columns must stay that of TColumn, whose values are the logical indexes:
    // Key is 0, Flag 1, up to End at 8. A text id of 0 stands where a column is given no heading
    // text.
    m_events = SetUpEventGrid(*form->lpEvents, Environment(), m_context.MasterData, RemoveRaceLayoutFile, openKey,
                              {{TEventGridField::Key, TextId(3202)},
                               {TEventGridField::Flag, 0},
                               {TEventGridField::Info, 0},
                               {TEventGridField::Active, TextId(12542)},
                               {TEventGridField::Host, TextId(3203)},
                               {TEventGridField::TxSet, TextId(3204)},
                               {TEventGridField::Event, TextId(3205)},
                               {TEventGridField::Start, TextId(3206)},
                               {TEventGridField::End, TextId(3207)}});
    m_chosen = nullptr;
    FillEventGrid();

    // Each of these three signals can change which rows count as highlighted, so they share one
    // handler. The form is the context object, which ends the connections together with it.
    QObject::connect(form->cxEventTable->selectionModel(), &QItemSelectionModel::currentRowChanged, form,
                     [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::HighlightChanged, form, [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::FilterChanged, form, [this] { FocusedRowChanged(); });
    QObject::connect(form->lpEvents, &TListPage::RowActivated, form, [this] { OnRowDoubleClick(); });
    QObject::connect(form->btnRemove, &QPushButton::clicked, form, [this] { OnRemoveClick(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [this] { Cancel(); });
    FocusedRowChanged();
}

void TFlow_RemoveRace::FillEventGrid()
{
    // The leading :: picks the free function of the event grid; without it the name would find
    // this member, which takes no arguments.
    if (m_events)
        ::FillEventGrid(*m_events, m_context.MasterData);
}

void TFlow_RemoveRace::OnBusEvent(int32_t senderId, uint8_t kind, int32_t)
{
    // During a removal RemoveEvents refills the grid itself after each event.
    if (!m_form || m_removing)
        return;
    if ((senderId == EventLoaderSender && kind == EventLoaded) || (senderId == EventCloserSender && kind == EventClosed)
        || senderId == ImportSender || senderId == DialogIds::EventAdministration) {
        // The selection goes first, so that FocusedRowChanged finds nothing highlighted and sets
        // m_chosen to null instead of leaving it on an event the reload may have freed.
        m_form->cxEventTable->clearSelection();
        FillEventGrid();
        FocusedRowChanged();
    }
}

// Key 0 is never looked up, so an event without a stored row is not found this way.
TQOR_Event *TFlow_RemoveRace::FindEvent(uint32_t key) const
{
    return m_context.MasterData && key != 0 ? m_context.MasterData->Events().FindByKey(key) : nullptr;
}

// The open event is asked for at each call, since another one may be opened while the dialog is
// up. An open key of 0 means none is open, and then no event matches, not even one whose own key
// is 0.
bool TFlow_RemoveRace::IsOpenEvent(const TQOR_Event &event) const
{
    const uint32_t openKey =
        m_context.RaceManager ? m_context.RaceManager->GetCurrentEvent().GetKey() : Environment().Race.LoadedEventKey();
    return openKey != 0 && event.GetKey() == openKey;
}

void TFlow_RemoveRace::FocusedRowChanged()
{
    if (!m_form || !m_events)
        return;
    // The highlighted rows, not the current one: a Ctrl+click that takes
    // a row out leaves the current row on it.
    const std::vector<TQOR_Event *> events = HighlightedEvents();
    // With the open event and two others highlighted, nothing is chosen but Remove is on; with the
    // open event alone it is the chosen one and Remove is off.
    m_chosen = events.size() == 1 ? events.front() : nullptr;
    const bool removable =
        std::any_of(events.begin(), events.end(), [this](const TQOR_Event *event) { return !IsOpenEvent(*event); });
    m_form->btnRemove->setEnabled(removable && !m_removing);
}

std::vector<TQOR_Event *> TFlow_RemoveRace::HighlightedEvents() const
{
    std::vector<TQOR_Event *> events;
    if (!m_form || !m_events)
        return events;
    QList<int> rows = m_form->lpEvents->HighlightedRows();
    // The selection may list the rows in another order than the grid shows them, and the events
    // are removed in the order returned here.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        if (TQOR_Event *event = m_events->RowAt(row))
            events.push_back(event);
    }
    return events;
}

// Only Yes counts; any other way of ending the box is a no.
bool TFlow_RemoveRace::Confirmed(int textId)
{
    return ShowMessageBoxOnForm(*m_form.get(), m_form->GetText(TextId(textId)), mkConfirmation, mbYes | mbNo)
           == mrYes;
}

void TFlow_RemoveRace::OnRemoveClick()
{
    if (!m_form || !m_events || m_removing)
        return;
    // The events highlighted when the question is asked, in the order the
    // grid shows them, by key: found again after the answer, as the master
    // data may have been read anew while the box waited.
    std::vector<uint32_t> keys;
    for (const TQOR_Event *event : HighlightedEvents())
        keys.push_back(event->GetKey());
    if (keys.empty())
        return;
    // One key asks question 16540, two or more ask 16541. The open event may be among them;
    // RemoveEvent leaves it alone later.
    if (!Confirmed(keys.size() < 2 ? RemoveOneQuestion : RemoveManyQuestion))
        return;
    std::vector<TQOR_Event *> taken;
    for (uint32_t key : keys) {
        // An event that went away while the box was open is left out without a message.
        if (TQOR_Event *event = FindEvent(key))
            taken.push_back(event);
    }
    RemoveEvents(taken);
}

// Works on m_chosen, so a double click does nothing while no row or several rows are highlighted.
void TFlow_RemoveRace::OnRowDoubleClick()
{
    if (!m_form || m_removing)
        return;
    if (!m_chosen || IsOpenEvent(*m_chosen))
        return;
    // Only the key is kept across the question, as m_chosen may point to a freed event by the time
    // it is answered.
    const uint32_t key = m_chosen->GetKey();
    if (!Confirmed(RemoveRowQuestion))
        return;
    if (TQOR_Event *chosen = FindEvent(key))
        RemoveEvents({chosen});
}

// Takes pointers that must be valid at the call. One event that is kept does not stop the others;
// its name is gathered in m_kept and shown in a single message at the end.
void TFlow_RemoveRace::RemoveEvents(const std::vector<TQOR_Event *> &events)
{
    if (events.empty() || !m_form)
        return;
    m_kept.clear();
    // Set before the first archive job, because its progress window lets events come in that would
    // otherwise refill the grid or start a second removal.
    m_removing = true;
    m_form->setEnabled(false);
    for (TQOR_Event *event : events) {
        RemoveEvent(*event);
        // The grid shows at once what is left: the rows of a freed event
        // must not be painted while the next archive job runs.
        FillEventGrid();
    }
    m_removing = false;
    if (!m_form)
        return;
    m_form->cxEventTable->clearSelection();
    FillEventGrid();
    // The chosen event may be one of those just freed.
    m_chosen = nullptr;
    m_form->btnRemove->setEnabled(false);
    m_form->setEnabled(true);
    if (!m_kept.isEmpty()) {
        // The names go into the message text as one argument, for example "Spring Cup, Club Race".
        const QString text = FormatCaption(m_form->GetText(TextId(EventsKeptText)),
                                           {m_kept.join(QStringLiteral(", "))});
        ShowMessageBoxOnForm(*m_form.get(), text, mkError, mbOk);
    }
}

// Works in a fixed order: archive, delete the row, take the event off the list, tell the bus. The
// open event gives false without an entry in m_kept, so the closing message does not mention it.
bool TFlow_RemoveRace::RemoveEvent(TQOR_Event &event)
{
    if (IsOpenEvent(event) || !m_context.MasterData)
        return false;
    const QString name = event.GetEventName();
    if (!event.IsArchived()) {
        // Archived first, which also empties the event tables that hold its
        // race data; without the archive its data would be lost.
        TCore_ArchiveManager *archive = m_context.ArchiveManager;
        if (!archive
            || !RunArchiveJob(Environment(), m_form.get(), *archive, &event, ArchiveMode::kArchiveEvent)) {
            // A missing archive manager counts like a failed job: the event keeps its row and its
            // data.
            m_kept.append(name);
            return false;
        }
    }
    try {
        // False only when the row is gone already: the event leaves the list
        // all the same.
        event.Delete();
    } catch (const std::exception &) {
        m_kept.append(name);
        return false;
    }
    // Key read before the next call frees the event; from there on the reference must not be used.
    const uint32_t key = event.GetKey();
    m_context.MasterData->Events().RemoveEvent(&event);
    // Sent after the event has left the list, so a receiver that reads the list anew no longer
    // finds it.
    if (TCore_EventHandle *bus = EventBus())
        bus->Broadcast(DialogId(), KindEventRemoved, int32_t(key));
    return true;
}

void TFlow_RemoveRace::Cancel()
{
    if (m_form)
        m_form->CloseForm();
}
