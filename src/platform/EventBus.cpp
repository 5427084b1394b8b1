#include "platform/EventBus.h"


#include <QtGlobal>

#include <algorithm>

// ---- TCore_EventHandle ------------------------------------------------------

void TCore_EventHandle::Register(ICore_BusListener *listener) {
    if (listener)
        m_listeners.push_back(listener);
}

void TCore_EventHandle::Unregister(ICore_BusListener *listener) {
    if (!listener)
        return;
    const auto last = std::find(m_listeners.rbegin(), m_listeners.rend(), listener);
    if (last == m_listeners.rend())
        return;
    if (m_broadcastDepth > 0)
        *last = nullptr; // the running broadcast skips it; Compact removes it
    else
        m_listeners.erase(std::next(last).base());
}

void TCore_EventHandle::Broadcast(int32_t senderId, uint8_t kind, int32_t object) {
    // Leaves the depth right also when a listener throws.
    struct Depth {
        TCore_EventHandle &bus;
        explicit Depth(TCore_EventHandle &b) : bus(b) { ++bus.m_broadcastDepth; }
        ~Depth() {
            if (--bus.m_broadcastDepth == 0)
                bus.Compact();
        }
    } depth(*this);

    // Listeners registered meanwhile are appended behind `count` and wait for
    // the next message.
    const size_t count = m_listeners.size();
    for (size_t i = 0; i < count; ++i) {
        if (ICore_BusListener *listener = m_listeners[i])
            listener->OnBusEvent(senderId, kind, object);
    }
}

int TCore_EventHandle::Count() const {
    return static_cast<int>(std::count_if(m_listeners.begin(), m_listeners.end(),
                                          [](const ICore_BusListener *l) { return l != nullptr; }));
}

bool TCore_EventHandle::IsRegistered(const ICore_BusListener *listener) const {
    return listener && std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void TCore_EventHandle::Compact() {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), nullptr), m_listeners.end());
}

// ---- TObservable ------------------------------------------------------------

TObservable::~TObservable() {
    Q_ASSERT_X(m_observers.empty(), "TObservable", "Not all observers deregistered");
}

void TObservable::Attach(TObserver *observer) {
    if (observer)
        m_observers.push_back(observer);
}

void TObservable::Detach(TObserver *observer) {
    const auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it != m_observers.end())
        m_observers.erase(it);
}

void TObservable::Notify() {
    if (!m_enabled)
        return;
    // A callback may detach observers (its own or others); work on a copy and
    // call only those still attached, so a detached and freed observer is
    // never touched.
    const std::vector<TObserver *> observers = m_observers;
    for (TObserver *observer : observers) {
        if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
            continue;
        if (observer->m_enabled && observer->m_callback)
            observer->m_callback(*this);
    }
}
