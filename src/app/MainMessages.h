#pragma once
// The dispatch table of the messages posted to the main window
// (core/MainWindowEvents.h), apart from any window, so that it can be
// tested on its own.
//
// Some messages go to a fixed target (the application object, the core, the
// race manager, the decoder manager), which the main window reaches through
// IMainMessageTargets. Others go to a handler slot that a dialog fills while
// it is open and empties before it goes (the race window's car finished,
// table changed and participant changed handlers, the software update's
// download progress); a message for an empty slot is dropped. Parameters
// outside the handled range drop the message too.
//
// Main thread only.

#include "model/CommonTypes.h"

#include <cstdint>
#include <functional>
#include <map>

// The fixed targets of the messages.
class IMainMessageTargets {
public:
    virtual ~IMainMessageTargets() = default;
    virtual TRaceState RaceState() const = 0;
    // Frees the controller of the dialog id.
    virtual void CloseDialog(int32_t dialogId) = 0;
    // Closes the main window the normal way.
    virtual void CloseMainWindow() = 0;
    virtual void RestartDecoder() = 0;
    // Frees the print preview (its form as a number).
    virtual void RemovePreview(int64_t preview) = 0;
    virtual void FreeLapListWindow(int32_t id) = 0;
    virtual void ToggleTransponderLog() = 0;
    virtual void RefreshRaceDisplay() = 0;
    // Copies the current decoder's race-start time into the running heat.
    virtual void StoreDecoderOffset() = 0;
    // The commands of the command message.
    virtual void CloseEvent() = 0;
    virtual void HandleWindowCommand(int32_t code, bool registerCode) = 0;
    virtual void UnregisterWindowCommand(int32_t code) = 0;
};

class TMainMessageDispatcher {
public:
    // The command codes with a handler slot.
    static constexpr int32_t kCommandSlots[] = {102, 103, 104, 105, 300, 301, 400, 407, 408, 409};

    using TValueHandler = std::function<void(int64_t value)>;
    using TSectionHandler = std::function<void(int64_t sectionKey, int raceType)>;
    using TParticipantHandler = std::function<void(int64_t value, bool assigned)>;

    explicit TMainMessageDispatcher(IMainMessageTargets &targets) : m_targets(targets) {}

    // Runs the message's handler. False for a number the main window does
    // not handle.
    bool Dispatch(int message, int64_t param1, int64_t param2);

    // Handler slots; an empty function empties the slot.
    void SetCommandHandler(int32_t code, TValueHandler handler);
    TValueHandler DownloadProgressHandler;
    TValueHandler CarFinishedHandler;
    // The table changed and heat confirmed handlers get the race type 1 to 4
    // (practice, training, qualifying, final).
    TSectionHandler TableChangedHandler;
    TSectionHandler HeatConfirmedHandler;
    TParticipantHandler ParticipantChangedHandler;

    // The last arguments of the commands 301 and 300; -1 until then.
    int64_t CommandArgumentA() const { return m_argumentA; }
    int64_t CommandArgumentB() const { return m_argumentB; }

private:
    void RunCommand(int32_t code, int64_t argument);
    void CallCommandHandler(int32_t code, int64_t argument);

    IMainMessageTargets &m_targets;
    std::map<int32_t, TValueHandler> m_commandHandlers;
    int64_t m_argumentA = -1;
    int64_t m_argumentB = -1;
};
