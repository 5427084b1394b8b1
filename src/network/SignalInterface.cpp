/*
 * Turns dispatcher items into text messages for two kinds of client, a horn and an announcer. The
 * free Build functions pick a message by the item's code and need no session; the two interface
 * classes decide when it is broadcast. The announcer's items go straight from Build to
 * broadcasting. The horn holds a race time back until the race has started and spaces out loop
 * passings, using members kept between calls of HandleItem and RetryIn to have a held item handled
 * again.
 */
#include "network/SignalInterface.h"

#include "common/Clock.h"
#include "model/CommonTypes.h"
#include "network/ClientSession.h"
#include "network/DispatcherItem.h"
#include "network/TextMessage.h"

#include <QString>

namespace {

// Shared form of the announcer messages that carry one number. An item without Value goes out as
// 0, which the client cannot tell from a real zero.
TNet_TextMessage IntegerValue(const char *name, const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage(name);
    message.AddInteger(QStringLiteral("Value"), item.GetInteger(QStringLiteral("Value"), 0));
    return message;
}

} // namespace

namespace SignalCommands {

std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex)
{
    switch (item.Code()) {
    case dcRaceTime: {
        TNet_TextMessage message = CommandMessage("RACETIME");
        message.AddInteger(QStringLiteral("RaceTime"), item.GetInteger(QStringLiteral("RaceTime"), 0));
        message.AddInteger(QStringLiteral("RemainingTime"), item.GetInteger(QStringLiteral("RemainingTime"), 0));
        return message;
    }
    case dcCountdown:
        return NetCommands::Countdown(item);
    // HandleItem sends race states through SendRaceState and does not come here for them; this
    // case serves direct callers of Build.
    case dcRaceState:
        return NetCommands::RaceState(item, QStringLiteral("RACE_STATE"));
    case dcRaceFinished:
        return CommandMessage("RACE_FINISHED");
    case dcRaceMode:
        return NetCommands::RaceMode(item);
    case dcLoopPassed:
        return CommandMessage("LOOP_PASSED");
    // The item only triggers this message; its content depends on the index the caller passes in.
    case dcConfiguration:
        return NetCommands::Configuration(languageIndex);
    default:
        return std::nullopt;
    }
}

} // namespace SignalCommands

namespace VoiceCommands {

TNet_TextMessage RaceState(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RACESTATE");
    // Stays undefined unless the name is recognised. An item without Value is read as the name of
    // rsUndefined, so it ends without a State field, just as an unknown name does.
    TRaceState state = TRaceState::rsUndefined;
    if (!RaceStateFromName(item.GetText(QStringLiteral("Value"), RaceStateName(TRaceState::rsUndefined)), state))
        return message;
    switch (state) {
    case TRaceState::rsStarted:
        message.AddInteger(QStringLiteral("State"), 1);
        break;
    // Three states share 0, so the client cannot tell an interrupted race from one that is
    // prepared or idle.
    case TRaceState::rsInterrupted:
    case TRaceState::rsPrepared:
    case TRaceState::rsIdle:
        message.AddInteger(QStringLiteral("State"), 0);
        break;
    case TRaceState::rsRaceOver:
        message.AddInteger(QStringLiteral("State"), 2);
        break;
    // The field is left out instead of sent as 0, because 0 already means a race that is not
    // running.
    default:
        break;
    }
    return message;
}

TNet_TextMessage RaceFinished(const TDispatcherItem &item)
{
    TNet_TextMessage message = CommandMessage("RACEFINISHED");
    // With PilotNumber 12 and CarNumber 7 the message carries 12; with PilotNumber 0 or missing it
    // carries 7. When both are missing it carries 0.
    const int64_t pilot = item.GetInteger(QStringLiteral("PilotNumber"), 0);
    message.AddInteger(QStringLiteral("CarNumber"),
                       pilot > 0 ? pilot : item.GetInteger(QStringLiteral("CarNumber"), 0));
    return message;
}

std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex)
{
    switch (item.Code()) {
    case dcCountdown:
        return NetCommands::Countdown(item);
    case dcOffTime:
        return IntegerValue("OFFTIME", item);
    case dcRemainingMinutes:
        return IntegerValue("REMAINING-MIN", item);
    case dcRemainingSeconds:
        return IntegerValue("REMAINING-SEC", item);
    case dcRaceState:
        return RaceState(item);
    case dcRaceFinished:
        return RaceFinished(item);
    case dcDischarge:
        return IntegerValue("DISCHARGE", item);
    case dcLapData:
        return NetCommands::LapData(item);
    case dcTicketing: {
        TNet_TextMessage message = CommandMessage("TICKETING");
        message.AddText(QStringLiteral("Name"), item.GetText(QStringLiteral("Name")));
        message.AddText(QStringLiteral("Prename"), item.GetText(QStringLiteral("Prename")));
        message.AddInteger(QStringLiteral("CarNumber"), item.GetInteger(QStringLiteral("CarNumber"), 0));
        message.AddInteger(QStringLiteral("MsgType"), item.GetInteger(QStringLiteral("MsgType"), 0));
        return message;
    }
    case dcConfiguration:
        return NetCommands::Configuration(languageIndex);
    case dcReset:
        return CommandMessage("RESET");
    default:
        return std::nullopt;
    }
}

} // namespace VoiceCommands

// ---- the horn ----

TSignal_Interface::TSignal_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports)
    : TBase_Interface(TNet_InterfaceKind::Signal, services, ports)
{
}

TSignal_Interface::~TSignal_Interface()
{
    // The server thread calls HandleItem of this kind: end it first.
    Stop();
}

std::unique_ptr<TBase_Client> TSignal_Interface::NewSession(int socket)
{
    return std::make_unique<TSignal_Client>(*this, socket);
}

void TSignal_Interface::HandleItem(const TDispatcherItem &item)
{
    // Race time, loop passing and race state depend on what happened before, so they have their
    // own paths and return; the remaining codes need only Build.
    switch (item.Code()) {
    case dcRaceTime:
        HandleRaceTime(item);
        return;
    case dcLoopPassed:
        HandleLoopPassed(item);
        return;
    case dcRaceState:
        // Also keeps the interface's last race state, which gates RACETIME.
        SendRaceState(item, QStringLiteral("RACE_STATE"));
        // The state is read after SendRaceState has updated it, so this sees the start that has
        // just arrived. The flag is cleared before the retry, so one start asks for one retry.
        if (m_raceTimeWaiting && LastRaceState() == TRaceState::rsStarted) {
            // The race time handled before this state in the queue waited for
            // the start: let it go out now.
            m_raceTimeWaiting = false;
            RetryIn(0);
        }
        return;
    default:
        break;
    }
    BroadcastBuilt(item, &SignalCommands::Build);
}

void TSignal_Interface::HandleRaceTime(const TDispatcherItem &item)
{
    // The horn follows the clock only while the race runs.
    if (LastRaceState() != TRaceState::rsStarted) {
        // Nothing is broadcast here. The flag tells the race state branch of HandleItem that a
        // retry is needed once the start arrives.
        m_raceTimeWaiting = true;
        return;
    }
    m_raceTimeWaiting = false;
    const QString key = QString::number(item.Code());
    // The result is dereferenced unchecked, which relies on Build having a case for dcRaceTime.
    // The index -1 is unused, as only the configuration message reads it.
    Broadcast(*SignalCommands::Build(item, -1), key, item.Stamp());
}

void TSignal_Interface::HandleLoopPassed(const TDispatcherItem &item)
{
    // An item already sent goes again only to sessions that have not had it
    // (a client that joined later); a new one waits until the interval since
    // the last passing sent is over, and the latest passing then goes out.
    const QString key = QString::number(item.Code());
    const int64_t now = Clock().NowMs();
    // The stamp counts only once something was sent, so the initial stamp 0 cannot pass for an
    // item already sent. A repeated item skips this block and leaves the time of the last passing
    // as it is.
    if (item.Stamp() != m_loopPassedStamp || !m_loopPassedSent) {
        // With the last passing sent at 1000 ms, a new one at 1020 asks for a retry in 30 ms; at
        // 1050 the difference is 50, no longer below the interval, and it goes out. Stamp and time
        // stay unchanged on the early return, so the retry still sees a new item.
        if (m_loopPassedSent && now - m_lastLoopPassedMs < LoopPassedIntervalMs) {
            RetryIn(LoopPassedIntervalMs - (now - m_lastLoopPassedMs));
            return;
        }
        m_loopPassedSent = true;
        m_loopPassedStamp = item.Stamp();
        m_lastLoopPassedMs = now;
    }
    Broadcast(*SignalCommands::Build(item, -1), key, item.Stamp());
}

// ---- the announcer ----

TVoice_Interface::TVoice_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports)
    : TBase_Interface(TNet_InterfaceKind::Voice, services, ports)
{
}

TVoice_Interface::~TVoice_Interface()
{
    // The server thread calls HandleItem of this kind: end it first.
    Stop();
}

std::unique_ptr<TBase_Client> TVoice_Interface::NewSession(int socket)
{
    return std::make_unique<TVoice_Client>(*this, socket);
}

void TVoice_Interface::HandleItem(const TDispatcherItem &item)
{
    // The announcer's race state does not change the interface's last race
    // state.
    BroadcastBuilt(item, &VoiceCommands::Build);
}
