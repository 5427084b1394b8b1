#pragma once
// The main-thread port: how worker threads hand work to the main thread.
//
// A worker (see platform/WorkerThread.h) uses it like this:
//
//     // Fire and forget, from any thread: runs on the main thread after
//     // everything posted before it.
//     port.Post([item] { dispatcher.Enqueue(item); });
//
//     // Hand over and wait for the answer (a decoder's passing, which the
//     // lap entry answers with the new lap's key):
//     int lapKey = 0;
//     if (!port.CallAndWait([passing] { return raceManager.AddPassing(passing); },
//                           StopToken(), 5000, lapKey))
//         return;  // being stopped, shutting down, or no answer in time
//
// What the port promises:
// - Posted functions and calls run on the main thread one after another, in
//   the order they reached the port; two posts of one thread keep their order.
// - CallAndWait returns false at once when the worker is being stopped (its
//   stop token) or the port is closing, and after timeoutMs without an answer
//   (negative: no time limit). A call whose caller gave up before it started
//   never runs; one that had started runs to its end and its result is
//   dropped. So shutting down never waits on a thread that waits on the main
//   thread.
// - Called on the main thread itself, CallAndWait runs the function at once
//   (ahead of what is still queued) instead of waiting for itself.
// - Close (the core's shut-down) drops what is queued, releases every waiting
//   caller, and makes every later Post and CallAndWait return false.
//
// Rules for the function: it runs on the main thread and may use widgets,
// the database and the race engine. It captures by value what it needs of its
// caller. An exception it throws reaches the caller of CallAndWait; one
// thrown by a posted function goes to the error handler.
//
// The core creates the port on the main thread before anything else and frees
// it last: it outlives every worker. Functions run when the main thread's
// event loop (or a local one, as in a modal dialog) processes events.

#include "platform/StopToken.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

class TCore_MainThreadPort {
public:
    // The thread that creates the port is its main thread.
    TCore_MainThreadPort();
    // Closes the port. Main thread.
    ~TCore_MainThreadPort();
    TCore_MainThreadPort(const TCore_MainThreadPort &) = delete;
    TCore_MainThreadPort &operator=(const TCore_MainThreadPort &) = delete;

    // Any thread: queues the function; false (and dropped) when the port is
    // closed.
    bool Post(std::function<void()> work);

    // Any thread: runs the function on the main thread and waits for it.
    // True with the function's value in result when it ran; result is left
    // alone otherwise.
    template <class F, class R>
    bool CallAndWait(F &&work, const TStopToken &stop, int timeoutMs, R &result) {
        static_assert(std::is_constructible_v<R, std::invoke_result_t<F &>>,
                      "the function's value must fit the result");
        // The answer lives as long as the function, not on the caller's
        // stack: a function that finishes after its caller gave up writes
        // into it harmlessly.
        auto answer = std::make_shared<std::optional<R>>();
        if (!Call([work = std::forward<F>(work), answer]() mutable { answer->emplace(work()); }, stop, timeoutMs))
            return false;
        result = std::move(**answer);
        return true;
    }
    // The same for a function without a value: true when it ran.
    bool CallAndWait(std::function<void()> work, const TStopToken &stop, int timeoutMs) {
        return Call(std::move(work), stop, timeoutMs);
    }

    // Drops what is queued, releases every waiting caller and refuses all
    // later work. A function running right now finishes.
    void Close();
    bool IsClosed() const;
    // Any thread: functions and calls queued and not yet started.
    int QueuedCount() const;
    // True on the port's main thread.
    bool IsMainThread() const;

    // Main thread: hears of an exception thrown by a posted function (its
    // text). Without one the text goes to the Qt warning output.
    void SetErrorHandler(std::function<void(const QString &text)> handler);

private:
    struct TCall;
    struct TTask {
        std::function<void()> Work;
        std::shared_ptr<TCall> Call;  // null for a posted function
    };

    bool Call(std::function<void()> work, const TStopToken &stop, int timeoutMs);
    // Under m_lock: appends the task and asks the main thread to run one
    // task.
    void EnqueueLocked(TTask task);
    // Main thread: runs the oldest queued task, if there is one.
    void RunNext();
    void ReportError(const std::exception_ptr &error) const;

    std::unique_ptr<QObject> m_receiver;
    mutable std::mutex m_lock;
    std::condition_variable_any m_changed;  // a call finished or the port closed
    std::deque<TTask> m_queue;              // guarded by m_lock
    bool m_closed = false;                  // guarded by m_lock
    std::function<void(const QString &)> m_onError;
};
