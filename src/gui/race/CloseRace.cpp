#include "gui/race/CloseRace.h"

#include "core/EventBus.h"

void TFlow_CloseRace::Show() {
    if (m_confirm && !m_confirm())
        return;
    if (m_eventClosed)
        m_eventClosed();
    if (m_bus)
        m_bus->Broadcast(SenderId, KindEventClosed, 0);
}
