#pragma once
// The program's monotonic millisecond clock.
//
// Everything that measures durations or schedules ticks (stop watches, the
// periodic timers, the race clock) reads time through IMonotonicClock, so that
// tests can put a clock of their own in its place and step it by hand.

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
