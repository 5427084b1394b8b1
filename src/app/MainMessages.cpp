/*
 * Turns numbered main window messages into calls on the targets object or on handlers installed
 * from outside. Dispatch returns whether it knows the message number, not whether anything was
 * done: a message dropped because of the race state, a bad parameter or an unset handler still
 * returns true. A Command message goes on to RunCommand, which serves some codes on the targets
 * directly and looks the others up among the handlers that SetCommandHandler stored.
 */
#include "app/MainMessages.h"

#include "core/MainWindowEvents.h"

#include <algorithm>
#include <iterator>

namespace {

// Table kind 0 to 2 of a ranking table, or race type less one 0 to 3, as the
// race type 1 to 4; 0 for anything else.
int RaceTypeOf(int64_t value) {
    // The range is tested before the cast to int, so a large 64-bit value cannot wrap into a valid
    // type: 2 gives 3, while -1 and 4 give 0.
    return value >= 0 && value <= 3 ? int(value) + 1 : 0;
}

bool HeatMayChange(TRaceState state) {
    return state == TRaceState::rsPrepared || state == TRaceState::rsIdle;
}

} // namespace

void TMainMessageDispatcher::SetCommandHandler(int32_t code, TValueHandler handler) {
    // A code outside kCommandSlots is ignored without notice; setting a listed code again replaces
    // its handler.
    if (std::find(std::begin(kCommandSlots), std::end(kCommandSlots), code) != std::end(kCommandSlots))
        m_commandHandlers[code] = std::move(handler);
}

bool TMainMessageDispatcher::Dispatch(int message, int64_t param1, int64_t param2) {
    using namespace MainWindowMessage;
    switch (message) {
    case DialogClosed:
        m_targets.CloseDialog(int32_t(param1));
        return true;
    case CloseForRestart:
        m_targets.CloseMainWindow();
        return true;
    case DecoderSettingsChanged:
        // In any other race state the request is dropped, not kept for later.
        if (HeatMayChange(m_targets.RaceState()))
            m_targets.RestartDecoder();
        return true;
    case PreviewClosed:
        m_targets.RemovePreview(param1);
        return true;
    case LapListClosed:
        m_targets.FreeLapListWindow(int32_t(param1));
        return true;
    case Command:
        RunCommand(int32_t(param1), param2);
        return true;
    case DownloadProgress:
        if (DownloadProgressHandler)
            DownloadProgressHandler(param1);
        return true;
    case CarFinished:
        if (CarFinishedHandler)
            CarFinishedHandler(param1);
        return true;
    case TableChanged:
    case HeatConfirmed: {
        const int raceType = RaceTypeOf(param2);
        const TSectionHandler &handler = message == TableChanged ? TableChangedHandler : HeatConfirmedHandler;
        if (raceType != 0 && handler)
            handler(param1, raceType);
        return true;
    }
    case TransponderLogClosed:
        m_targets.ToggleTransponderLog();
        return true;
    case RefreshRaceDisplay:
        m_targets.RefreshRaceDisplay();
        return true;
    case ParticipantChanged:
        // Values other than 0 and 1 are dropped here, so a 2 is not taken for true.
        if (m_targets.RaceState() == TRaceState::rsStarted && (param2 == 0 || param2 == 1) && ParticipantChangedHandler)
            ParticipantChangedHandler(param1, param2 != 0);
        return true;
    case DecoderOffset:
        if (m_targets.RaceState() == TRaceState::rsStarted)
            m_targets.StoreDecoderOffset();
        return true;
    default:
        return false;
    }
}

void TMainMessageDispatcher::RunCommand(int32_t code, int64_t argument) {
    switch (code) {
    case 101:
        m_targets.CloseEvent();
        break;
    case 200:
        m_targets.HandleWindowCommand(int32_t(argument), true);
        break;
    case 201:
        m_targets.UnregisterWindowCommand(int32_t(argument));
        break;
    case 300:
        // Stored before the call, so the value is current while the handler runs, and it is kept
        // even when no handler is set.
        m_argumentB = argument;
        CallCommandHandler(code, argument);
        break;
    case 301:
        m_argumentA = argument;
        CallCommandHandler(code, argument);
        break;
    default:
        // 100, 401 and 404, 402, 403, 405 and 406 do nothing in this
        // program; the others go to their slot, and unknown codes nowhere.
        CallCommandHandler(code, argument);
        break;
    }
}

void TMainMessageDispatcher::CallCommandHandler(int32_t code, int64_t argument) {
    const auto it = m_commandHandlers.find(code);
    // Calling an empty std::function would throw, so a slot set to an empty handler counts as
    // unset.
    if (it != m_commandHandlers.end() && it->second)
        it->second(argument);
}
