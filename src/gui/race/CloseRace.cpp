#include "gui/race/CloseRace.h"

#include "platform/EventBus.h"

void TFlow_CloseRace::Show() {
    if (m_confirm && !m_confirm())
        return;
    if (m_eventClosed)
        m_eventClosed();
    if (m_bus)
        m_bus->Broadcast(SenderId, KindEventClosed, 0);
}
