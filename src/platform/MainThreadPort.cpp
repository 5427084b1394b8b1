#include "platform/MainThreadPort.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>

// One CallAndWait as its caller and the main thread share it.
struct TCore_MainThreadPort::TCall {
    enum TState { Queued, Running, Done };
    TState State = Queued;           // guarded by the port's lock
    std::exception_ptr Error;        // set before State becomes Done
};

TCore_MainThreadPort::TCore_MainThreadPort() : m_receiver(std::make_unique<QObject>()) {}

TCore_MainThreadPort::~TCore_MainThreadPort() {
    Close();
    // Run requests still waiting in the event queue go with the receiver.
    m_receiver.reset();
}

bool TCore_MainThreadPort::Post(std::function<void()> work) {
    std::lock_guard guard(m_lock);
    if (m_closed)
        return false;
    EnqueueLocked({std::move(work), nullptr});
    return true;
}

bool TCore_MainThreadPort::Call(std::function<void()> work, const TStopToken &stop, int timeoutMs) {
    if (stop.stop_requested())
        return false;
    if (IsMainThread()) {
        if (IsClosed())
            return false;
        work();
        return true;
    }

    std::unique_lock guard(m_lock);
    if (m_closed)
        return false;
    const auto call = std::make_shared<TCall>();
    EnqueueLocked({std::move(work), call});
    const auto settled = [&] { return call->State == TCall::Done || m_closed; };
    if (timeoutMs < 0)
        m_changed.wait(guard, stop, settled);
    else
        m_changed.wait_for(guard, stop, std::chrono::milliseconds(timeoutMs), settled);

    if (call->State == TCall::Done) {
        if (call->Error)
            std::rethrow_exception(call->Error);
        return true;
    }
    if (call->State == TCall::Queued) {
        // Withdrawn: it will never run. Its function (and what it captured)
        // is destroyed outside the lock.
        const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                     [&](const TTask &task) { return task.Call == call; });
        if (it != m_queue.end()) {
            TTask withdrawn = std::move(*it);
            m_queue.erase(it);
            guard.unlock();
        }
    }
    return false;
}

void TCore_MainThreadPort::EnqueueLocked(TTask task) {
    m_queue.push_back(std::move(task));
    // One run request per task; posted events to one receiver arrive in the
    // order they were posted. A request whose task was withdrawn finds
    // nothing or runs the next one, which has a request of its own behind.
    QMetaObject::invokeMethod(m_receiver.get(), [this] { RunNext(); }, Qt::QueuedConnection);
}

void TCore_MainThreadPort::RunNext() {
    TTask task;
    {
        std::lock_guard guard(m_lock);
        if (m_queue.empty())
            return;
        task = std::move(m_queue.front());
        m_queue.pop_front();
        if (task.Call)
            task.Call->State = TCall::Running;
    }
    std::exception_ptr error;
    try {
        task.Work();
    } catch (...) {
        error = std::current_exception();
    }
    if (!task.Call) {
        if (error)
            ReportError(error);
        return;
    }
    std::lock_guard guard(m_lock);
    task.Call->Error = error;
    task.Call->State = TCall::Done;
    m_changed.notify_all();
}

void TCore_MainThreadPort::Close() {
    std::deque<TTask> dropped;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        dropped.swap(m_queue);
        m_changed.notify_all();
    }
    // The dropped functions are destroyed here, outside the lock.
}

bool TCore_MainThreadPort::IsClosed() const {
    std::lock_guard guard(m_lock);
    return m_closed;
}

int TCore_MainThreadPort::QueuedCount() const {
    std::lock_guard guard(m_lock);
    return int(m_queue.size());
}

bool TCore_MainThreadPort::IsMainThread() const {
    return QThread::currentThread() == m_receiver->thread();
}

void TCore_MainThreadPort::SetErrorHandler(std::function<void(const QString &)> handler) {
    m_onError = std::move(handler);
}

void TCore_MainThreadPort::ReportError(const std::exception_ptr &error) const {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    text = QStringLiteral("A task of a worker thread failed on the main thread: ") + text;
    if (m_onError)
        m_onError(text);
    else
        qWarning("%s", qPrintable(text));
}
