/*
 * Takes the open event out of use in one pass: Show runs CloseEvent, which tests the race state on
 * both sides of the question and then works from the log entry to the bus message. ClearInUse
 * drops the in-use marks while the race manager still holds the event, and the manager's reset
 * comes after it. A false from any test ends the pass there, so later steps can rely on the
 * earlier ones.
 */
#include "gui/race/CloseRace.h"

#include "core/MessageBox.h"
#include "database/BaseObject.h"
#include "gui/race/LoadRace.h"
#include "model/Event.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/phases/ParticipantManager.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"
#include "gui/reports/RaceOverview.h"

#include <utility>

namespace {

constexpr int CloseQuestion = 16527;

} // namespace

TFlow_CloseRace::TFlow_CloseRace(const TDialogEnvironment &env, const TRaceDialogContext &context,
                                 std::function<bool()> confirm)
    : m_env(env), m_context(context), m_confirm(std::move(confirm))
{
    if (!m_context.MasterData)
        m_context.MasterData = env.MasterData;
}

void TFlow_CloseRace::Show()
{
    CloseEvent();
}

bool TFlow_CloseRace::CloseAllowed() const
{
    // A missing race manager also answers false, which is why CloseEvent may dereference the
    // pointer after this check.
    return m_context.RaceManager && EventChangeAllowed(m_context.RaceManager->GetRaceState());
}

bool TFlow_CloseRace::Confirm() const
{
    if (m_confirm)
        return m_confirm();
    TMessageBoxServices services;
    services.Texts = m_env.GuiLanguage;
    const QString question =
        m_env.GuiLanguage ? m_env.GuiLanguage->GetText(TextId(CloseQuestion)) : QString::number(CloseQuestion);
    return ShowMessageBoxOnForm(services, m_env.MainWindow, question, mkConfirmation, mbYes | mbNo) == mrYes;
}

bool TFlow_CloseRace::CloseEvent()
{
    if (!CloseAllowed() || !Confirm())
        return false;
    // Asked again: a heat may have been started while the box was open.
    if (!CloseAllowed())
        return false;
    TCore_RaceManager &race = *m_context.RaceManager;
    const TQOR_Event &event = race.GetCurrentEvent();
    // Written before the reset, because event is a reference obtained from the race manager and
    // name and key are read through it.
    event.WriteEventLog(QStringLiteral("Closing Event \"%1\" [Key: %2]").arg(event.GetEventName()).arg(event.GetKey()),
                        EventLogType::kInformation, EventLogSource::kEventLoader);
    ClearInUse();
    if (m_context.Overview)
        m_context.Overview->Clear();
    if (!race.Reset())
        return false;
    if (m_context.EventClosed)
        m_context.EventClosed();
    if (m_env.EventBus)
        m_env.EventBus->Broadcast(SenderId, KindEventClosed, 0);
    return true;
}

void TFlow_CloseRace::ClearInUse()
{
    // Stands before the test for master data, so the transponder set is let go even when there are
    // no marks to clear.
    if (m_env.Race.SetActiveTransponderSet)
        m_env.Race.SetActiveTransponderSet(nullptr);
    TCore_MasterData *masterData = m_context.MasterData;
    if (!masterData)
        return;
    ResetSectionsInMemory(*masterData);
    const TQOR_HostList &hosts = masterData->Hosts();
    for (int i = 0; i < hosts.Count(); ++i)
        hosts.Item(i)->SetInUse(false);
}
