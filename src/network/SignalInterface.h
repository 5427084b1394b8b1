#pragma once
// The signal interface (a start horn) and the voice interface (an
// announcer): two small command sets over the shared interface server.

#include "network/InterfaceServer.h"

#include <cstdint>
#include <optional>

class TNet_TextMessage;

// Race state, start mode, countdown, the race clock while the race runs,
// every loop passing and finishing cars.
class TSignal_Interface final : public TBase_Interface {
public:
    // Loop passings closer together than this go out as one.
    static constexpr int64_t LoopPassedIntervalMs = 50;

    TSignal_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports);
    ~TSignal_Interface() override;

protected:
    std::unique_ptr<TBase_Client> NewSession(int socket) override;
    void HandleItem(const TDispatcherItem &item) override;

private:
    void HandleRaceTime(const TDispatcherItem &item);
    void HandleLoopPassed(const TDispatcherItem &item);

    // When the last LOOP_PASSED went out, and the item it was built from.
    int64_t m_lastLoopPassedMs = 0;
    bool m_loopPassedSent = false;
    uint64_t m_loopPassedStamp = 0;
    // A race time waited for the start when the queue was last handled.
    bool m_raceTimeWaiting = false;
};

// Race state in a coarser form, remaining minutes and seconds, off time,
// countdown, laps, finishing cars and the announcer's own messages.
class TVoice_Interface final : public TBase_Interface {
public:
    TVoice_Interface(const TNet_Services &services, const TNet_ListenerPorts &ports);
    ~TVoice_Interface() override;

protected:
    std::unique_ptr<TBase_Client> NewSession(int socket) override;
    void HandleItem(const TDispatcherItem &item) override;
};

// The horn's messages. Integers default to 0 and texts to empty when the
// item lacks the key. The interface sends RACETIME only while the race runs
// and LOOP_PASSED at most once per LoopPassedIntervalMs.
namespace SignalCommands {
// The message of the item's code; nothing for a code the horn does not handle.
std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex);
} // namespace SignalCommands

// The announcer's messages.
namespace VoiceCommands {
// The message of the item's code; nothing for a code the voice does not handle.
std::optional<TNet_TextMessage> Build(const TDispatcherItem &item, int32_t languageIndex);
// RACESTATE: State 1 started, 0 interrupted, prepared or idle, 2 race over;
// no State for the others.
TNet_TextMessage RaceState(const TDispatcherItem &item);
// RACEFINISHED: CarNumber is the pilot number when above 0, else the car's.
TNet_TextMessage RaceFinished(const TDispatcherItem &item);
} // namespace VoiceCommands
