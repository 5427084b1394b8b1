#pragma once
// The clock and the timers of the race engine.
//
// Everything that runs a heat (the race manager, the race-type managers and
// the drivers' live results) asks this clock for "now" and makes its timers
// through it, so that a whole heat can run in a test in milliseconds: the
// program uses the system clock, whose timers are Qt timers on the main
// thread; the tests use a clock they advance by hand.
//
// Main thread only.

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

// A repeating timer. While enabled it calls its handler every interval
// milliseconds on the main thread. An interval of 0 never fires.
class TRace_Timer {
public:
    virtual ~TRace_Timer() = default;
    // Changing the interval of a running timer starts its period afresh.
    virtual void SetInterval(uint32_t ms) = 0;
    virtual uint32_t GetInterval() const = 0;
    // Enabling a stopped timer starts a period from now; enabling a running
    // one changes nothing. A handler may stop its own timer.
    virtual void SetEnabled(bool on) = 0;
    virtual bool IsEnabled() const = 0;
};

class TRace_Clock {
public:
    virtual ~TRace_Clock() = default;
    // Monotonic milliseconds; only differences mean something.
    virtual uint64_t NowTick() const = 0;
    // The wall clock.
    virtual QDateTime Now() const = 0;
    // A new timer, stopped, interval 0, calling the handler when it fires.
    virtual std::unique_ptr<TRace_Timer> CreateTimer(std::function<void()> handler) = 0;
};

// The system clock: the steady clock for ticks, the local time for "now",
// precise Qt timers.
class TRace_SystemClock final : public TRace_Clock {
public:
    TRace_SystemClock();
    uint64_t NowTick() const override;
    QDateTime Now() const override;
    std::unique_ptr<TRace_Timer> CreateTimer(std::function<void()> handler) override;
};

// Another clock as of a moment of its past (a tick of it): "now" is that
// moment, on the monotonic and on the wall clock; timers are the other
// clock's. Work done late (a passing that waited to be stored) reads the
// moment it belongs to.
class TRace_AsOfClock final : public TRace_Clock {
public:
    explicit TRace_AsOfClock(TRace_Clock &clock) : m_clock(clock) {}
    void SetTick(uint64_t tick) { m_tick = tick; }
    uint64_t NowTick() const override { return m_tick; }
    QDateTime Now() const override
    {
        const uint64_t now = m_clock.NowTick();
        return m_clock.Now().addMSecs(-static_cast<qint64>(now > m_tick ? now - m_tick : 0));
    }
    std::unique_ptr<TRace_Timer> CreateTimer(std::function<void()> handler) override
    {
        return m_clock.CreateTimer(std::move(handler));
    }

private:
    TRace_Clock &m_clock;
    uint64_t m_tick = 0;
};

// The system clock every part uses that was given no other.
TRace_Clock &SystemRaceClock();
