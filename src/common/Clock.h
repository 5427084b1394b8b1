#pragma once
// The program's clocks: the monotonic millisecond clock and the wall clock.
//
// Everything that measures durations or schedules ticks (stop watches, the
// periodic timers, the race clock) reads time through IMonotonicClock, so that
// tests can put a clock of their own in its place and step it by hand.
//
// Every "now" that the data model stores (the dates an entity gets when it is
// cleared, the stamps of the message log) reads the wall clock through
// WallClockNow: the local date and time of the system, or, while a test
// holds a TFixedWallClock, the moment that clock was set to.

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdint>

class IMonotonicClock {
public:
    virtual ~IMonotonicClock() = default;
    // Milliseconds since an arbitrary fixed point; never goes backwards, and
    // is not affected by changes of the wall-clock time.
    virtual int64_t NowMs() const = 0;
};

// The real clock: std::chrono::steady_clock. Safe to read from any thread.
class TSteadyClock final : public IMonotonicClock {
public:
    int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The one real clock of the program, the default of every clock user.
inline IMonotonicClock &SystemClock() {
    static TSteadyClock clock;
    return clock;
}

// A source of the local date and time.
class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual QDateTime Now() const = 0;
};

namespace ClockDetail {
// The wall clock in place of the system's; none for the system's.
inline std::atomic<const IWallClock *> &WallClockSlot() {
    static std::atomic<const IWallClock *> clock{nullptr};
    return clock;
}
} // namespace ClockDetail

// The local date and time of the system clock, in the time zone the process
// read once (see LocalFromUtc of common/Routines.h): QDateTime's own
// currentDateTime asks the C library, which looks at /etc/localtime again on
// every call.
QDateTime SystemLocalNow();

// The local date and time of the process's wall clock. Safe on any thread.
inline QDateTime WallClockNow() {
    const IWallClock *clock = ClockDetail::WallClockSlot().load();
    return clock ? clock->Now() : SystemLocalNow();
}

// For tests: a wall clock standing at one moment, the process's wall clock
// while it lives (the one before it again afterwards); it counts how often
// it is read. Create and destroy such clocks in nested order.
class TFixedWallClock final : public IWallClock {
public:
    explicit TFixedWallClock(const QDateTime &now) : now_(now), previous_(ClockDetail::WallClockSlot().exchange(this)) {}
    ~TFixedWallClock() override { ClockDetail::WallClockSlot().store(previous_); }
    TFixedWallClock(const TFixedWallClock &) = delete;
    TFixedWallClock &operator=(const TFixedWallClock &) = delete;

    QDateTime Now() const override
    {
        ++reads_;
        return now_;
    }
    // How often the clock was read.
    int GetReadCount() const { return reads_.load(); }

private:
    QDateTime now_;
    const IWallClock *previous_;
    mutable std::atomic<int> reads_{0};
};
