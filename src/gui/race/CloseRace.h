#pragma once
// Closing the loaded event: after the user confirmed, the event is closed,
// the menus return to the state without an event, and the other dialogs hear
// of it on the event bus (sender 80, kind 7).
//
// Run once by the application object (Show) and freed at once.

#include <functional>

class TCore_EventHandle;

class TFlow_CloseRace {
public:
    // Event-bus sender id and kind of "the event was closed".
    static constexpr int SenderId = 80;
    static constexpr int KindEventClosed = 7;

    // confirm asks the user and answers true to go on; eventClosed closes
    // the event and resets the menus. Any of them may be unset (that step is
    // left out), the bus none.
    TFlow_CloseRace(std::function<bool()> confirm, std::function<void()> eventClosed, TCore_EventHandle *bus)
        : m_confirm(std::move(confirm)), m_eventClosed(std::move(eventClosed)), m_bus(bus) {}

    void Show();

private:
    std::function<bool()> m_confirm;
    std::function<void()> m_eventClosed;
    TCore_EventHandle *m_bus;
};
