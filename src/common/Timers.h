#pragma once
// Periodic timer without drift, and a millisecond stop watch.
//
// TThreadedTimer fires its handler at whole multiples of its interval counted
// from the moment it was enabled: tick k is due k × interval ms after the start.
// A late tick does not shift the later ones, and ticks missed while the main
// thread was busy follow one per check, `resolution` ms apart, until the count
// has caught up. The race clock and the race window run on it.
//
// Despite its name it runs no thread of its own: it lives on the thread that
// creates it (the main thread) and calls its handler there. It is driven by
// one-shot timers from an ITimerFactory and reads time from an
// IMonotonicClock, both of which tests replace by fakes.

#include "common/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>

// A one-shot timer that calls back on the thread that owns it. Starting it
// while a call is pending replaces that call.
class ISingleShotTimer {
public:
    virtual ~ISingleShotTimer() = default;
    virtual void Start(int delayMs) = 0;
    virtual void Stop() = 0;
};

class ITimerFactory {
public:
    virtual ~ITimerFactory() = default;
    virtual std::unique_ptr<ISingleShotTimer> CreateSingleShot(std::function<void()> onTimeout) = 0;
};

// The real factory: precise QTimer objects owned by the calling thread, which
// must run a Qt event loop.
ITimerFactory &QtTimerFactory();

class TThreadedTimer {
public:
    using THandler = std::function<void(TThreadedTimer &)>;

    // Disabled, interval 1000 ms, resolution 10 ms, tick count 0.
    explicit TThreadedTimer(IMonotonicClock &clock = SystemClock(),
                            ITimerFactory &factory = QtTimerFactory());
    // Stops the timer: no handler call follows.
    ~TThreadedTimer();

    TThreadedTimer(const TThreadedTimer &) = delete;
    TThreadedTimer &operator=(const TThreadedTimer &) = delete;

    // The handler gets the timer itself. It may change or destroy the timer;
    // an exception it throws is swallowed and the timer keeps running.
    void SetOnTimer(THandler handler);

    bool GetEnabled() const { return FEnabled; }
    // Enabling restarts the count from now: tick count 0, first tick one
    // interval later. It does nothing while the interval is 0.
    void SetEnabled(bool enabled);

    int GetInterval() const { return FInterval; }
    // A new interval restarts the count from now when the timer runs. A
    // negative interval counts as 0, which stops a running timer.
    void SetInterval(int ms);

    // Spacing of the ticks that catch up after the main thread was busy; a
    // negative value counts as 0. Takes effect at the next check.
    int GetResolution() const { return FResolution; }
    void SetResolution(int ms);

    // Ticks fired since the timer was last enabled or its interval set.
    uint32_t GetTickCount() const { return FTickCount; }

private:
    void Check();
    void ScheduleNextCheck(int64_t elapsedMs);
    void DoThreadedTimer();

    IMonotonicClock &FClock;
    std::unique_ptr<ISingleShotTimer> FCheckTimer;
    THandler FHandler;
    int64_t FStartCount = 0;
    int FInterval = 1000;
    int FResolution = 10;
    uint32_t FTickCount = 0;
    bool FEnabled = false;
    bool FInHandler = false;
    // Expires with the timer, so that a handler may destroy it.
    std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
};

// Milliseconds since Start, on the monotonic clock. Used by one thread at a time.
class TStopWatch {
public:
    // Starts at once, so ElapsedMs is meaningful even without Start.
    explicit TStopWatch(const IMonotonicClock &clock = SystemClock());

    void Start();
    void Restart();
    int64_t ElapsedMs() const;

private:
    const IMonotonicClock &FClock;
    int64_t FStartCount;
};
