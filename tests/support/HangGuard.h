#pragma once
// Waiting in a test on a machine that may be busy. A test waits for the
// condition it needs, never for a fixed time that has to be long enough, and
// gives up only after HangGuardMs: reaching that limit means a hang, not a
// slow machine. A thread the test starts is a TScopedThread, so that a failed
// ASSERT, which returns from the test early, leaves no joinable thread behind
// (its destructor would end the whole run).

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// How long a test waits for what must happen before it calls it a hang. The
// address sanitizer makes every test several times slower, as ctest's limit
// allows for too.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int HangGuardMs = 4 * 30000;
#else
inline constexpr int HangGuardMs = 30000;
#endif

// Runs the calling thread's event loop until done() holds; false after
// limitMs.
inline bool PumpUntil(const std::function<bool()> &done, int limitMs = HangGuardMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Waits for done() without running the event loop: the main thread stays busy
// as it is during a shut-down. False after limitMs.
inline bool SpinUntil(const std::function<bool()> &done, int limitMs = HangGuardMs) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread that is joined when it goes out of scope. Should the test leave
// before it joined the thread (a failed ASSERT), `release` runs first: it lets
// go a thread that waits for something the test will no longer do (it closes
// the port the thread waits on, or requests its stop).
class TScopedThread {
public:
    template <class F>
    explicit TScopedThread(F &&body, std::function<void()> release = {})
        : m_release(std::move(release)), m_thread(std::forward<F>(body)) {}
    TScopedThread(TScopedThread &&) noexcept = default;
    TScopedThread &operator=(TScopedThread &&) = delete;
    ~TScopedThread() {
        if (!m_thread.joinable())
            return;
        if (m_release)
            m_release();
        m_thread.join();
    }

    void Join() { m_thread.join(); }

private:
    std::function<void()> m_release;
    std::thread m_thread;
};

// Guards a call that must return (a free, a stop, a connect that gives up):
// should it not have returned within HangGuardMs, the test program says
// which call hung and ends, instead of hanging the run. How long the call
// took is no test's business; figures belong in a benchmark.
//
//     {
//         THangWatchdog watchdog("FreeDecoder");
//         manager->FreeDecoder();
//     }
class THangWatchdog {
public:
    explicit THangWatchdog(std::string what, int limitMs = HangGuardMs)
        : m_what(std::move(what)), m_thread([this, limitMs] {
              std::unique_lock lock(m_lock);
              if (m_done.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return m_returned; }))
                  return;
              std::fprintf(stderr, "hang: %s did not return within %d ms\n", m_what.c_str(), limitMs);
              std::fflush(stderr);
              std::abort();
          }) {}
    THangWatchdog(const THangWatchdog &) = delete;
    THangWatchdog &operator=(const THangWatchdog &) = delete;
    ~THangWatchdog() {
        {
            std::lock_guard lock(m_lock);
            m_returned = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::string m_what;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_returned = false;
    std::thread m_thread;
};
