#pragma once
// The event bus between open dialogs, and a small subject-observer pair.
//
// Dialogs learn of changes that other dialogs or the race engine make through
// the bus: a publisher broadcasts (sender id, kind, object) and every
// registered listener receives it in OnBusEvent, the sender itself included,
// synchronously and in registration order. The sender id is the dialog id of
// the publisher (or of the dialog on whose behalf it speaks), the kind says
// what happened, and the object is as a rule the key of the record concerned,
// or 0.
//
// Each listener keeps its own rules: it ignores messages with its own dialog
// id, reacts to section-bound messages only for its own section, and never
// broadcasts from inside OnBusEvent.
//
// The bus and the observers belong to the main thread; nothing here locks.
// A worker thread broadcasts by posting the broadcast to the main thread
// through the main-thread port (platform/MainThreadPort.h).

#include <cstdint>
#include <functional>
#include <vector>

// A listener of the bus. The listening dialog controllers (ICore_BusListener
// of core/Flow.h) register themselves for their lifetime; the race engine and
// other services below the dialogs implement it directly.
class ICore_BusListener {
public:
    virtual ~ICore_BusListener() = default;
    // A message of the bus (sender id, kind, object: as a rule a record key
    // or 0).
    virtual void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) = 0;
};

// The event bus. It keeps references to its listeners, never owns them, and
// tells them nothing when it is destroyed: every listener must have
// unregistered by then.
class TCore_EventHandle {
public:
    TCore_EventHandle() = default;
    TCore_EventHandle(const TCore_EventHandle &) = delete;
    TCore_EventHandle &operator=(const TCore_EventHandle &) = delete;

    // Appends the listener; registering twice makes it hear every message
    // twice.
    void Register(ICore_BusListener *listener);
    // Removes the last registration of the listener; nothing when it has none.
    void Unregister(ICore_BusListener *listener);

    // Calls OnBusEvent of every listener from the first registered to the
    // last, the sender's own controller included, and returns when all have
    // returned. An exception thrown by a listener travels back to the caller
    // and the remaining listeners are not called.
    //
    // A listener that is unregistered during the broadcast (a dialog that
    // closes another one, or itself) is not called any more; one registered
    // during it hears only later messages.
    void Broadcast(int32_t senderId, uint8_t kind, int32_t object);

    // Listeners in registration order.
    int Count() const;
    bool IsRegistered(const ICore_BusListener *listener) const;

private:
    void Compact();

    // Entries of listeners unregistered during a broadcast are set to null
    // and removed when the outermost broadcast ends.
    std::vector<ICore_BusListener *> m_listeners;
    int m_broadcastDepth = 0;
};

class TObservable;

// One observer of a subject. Its owner sets the callback, attaches it to a
// subject, and detaches it again before destroying it.
class TObserver {
public:
    using Callback = std::function<void(TObservable &subject)>;

    TObserver() = default;
    explicit TObserver(Callback callback) : m_callback(std::move(callback)) {}

    void SetCallback(Callback callback) { m_callback = std::move(callback); }
    // A disabled observer is skipped by Notify.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

private:
    friend class TObservable;
    Callback m_callback;
    bool m_enabled = true;
};

// A subject that tells its attached observers when it changed. It keeps
// references to them and never owns them; all must have detached before the
// subject is destroyed ("Not all observers deregistered" otherwise, checked
// in debug builds).
class TObservable {
public:
    TObservable() = default;
    virtual ~TObservable();
    TObservable(const TObservable &) = delete;
    TObservable &operator=(const TObservable &) = delete;

    // Appends the observer (an observer attached twice is called twice).
    void Attach(TObserver *observer);
    // Removes the first attachment of the observer; nothing when absent.
    void Detach(TObserver *observer);
    // When the subject is enabled, calls in attachment order the callback of
    // every enabled observer that has one, passing the subject. An observer
    // detached by a callback during Notify is not called any more.
    void Notify();

    // A disabled subject notifies nobody.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int ObserverCount() const { return static_cast<int>(m_observers.size()); }

private:
    std::vector<TObserver *> m_observers;
    bool m_enabled = true;
};
