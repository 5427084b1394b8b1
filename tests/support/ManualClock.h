#pragma once
// A race clock the test moves on by hand: Advance(ms) fires every timer that
// falls due on the way, in order of its due time (timers due at the same
// moment in order of creation), with "now" set to the moment it fires.
// Timers a handler enables or changes count from that moment.

#include "race/RaceClock.h"

#include <algorithm>
#include <memory>
#include <vector>

class TRace_ManualClock final : public TRace_Clock {
public:
    explicit TRace_ManualClock(QDateTime start = QDateTime(QDate(2026, 6, 13), QTime(10, 0)))
        : m_start(std::move(start)), m_state(std::make_shared<TState>())
    {
    }

    uint64_t NowTick() const override { return m_state->now; }
    QDateTime Now() const override { return m_start.addMSecs(static_cast<qint64>(m_state->now)); }

    std::unique_ptr<TRace_Timer> CreateTimer(std::function<void()> handler) override
    {
        return std::make_unique<TTimer>(m_state, std::move(handler), m_state->nextOrder++);
    }

    // Moves the clock on by ms, firing the timers that fall due.
    void Advance(uint64_t ms)
    {
        const uint64_t end = m_state->now + ms;
        for (;;) {
            TTimer *next = nullptr;
            for (TTimer *t : m_state->timers)
                if (t->Armed() && t->due <= end &&
                    (next == nullptr || t->due < next->due || (t->due == next->due && t->order < next->order)))
                    next = t;
            if (next == nullptr)
                break;
            // A timer overdue after Skip fires at the present moment.
            m_state->now = std::max(m_state->now, next->due);
            next->due += next->interval;
            next->Fire();
        }
        m_state->now = end;
    }
    // Moves the clock on by ms without firing anything, as on a busy main
    // thread: the timers that fell due fire at the next Advance.
    void Skip(uint64_t ms) { m_state->now += ms; }
    // Moves the clock on by ms as a main thread busy all that time sees it
    // under Qt's timers: each timer that fell due meanwhile fires once, at
    // the end, however many periods it missed, and counts its next period
    // from there.
    void Stall(uint64_t ms)
    {
        m_state->now += ms;
        for (TTimer *t : m_state->timers)
            if (t->Armed() && t->due < m_state->now)
                t->due = m_state->now;
        Advance(0);
    }
    // Moves the wall clock's start (the tick stays).
    void SetStart(QDateTime start) { m_start = std::move(start); }
    // How many timers are running now.
    int RunningTimers() const
    {
        return static_cast<int>(std::count_if(m_state->timers.begin(), m_state->timers.end(),
                                              [](const TTimer *t) { return t->Armed(); }));
    }

private:
    class TTimer;
    struct TState {
        uint64_t now = 0;
        uint64_t nextOrder = 0;
        std::vector<TTimer *> timers;
    };
    class TTimer final : public TRace_Timer {
    public:
        TTimer(std::shared_ptr<TState> state, std::function<void()> handler, uint64_t order)
            : order(order), m_state(std::move(state)), m_handler(std::move(handler))
        {
            m_state->timers.push_back(this);
        }
        ~TTimer() override { std::erase(m_state->timers, this); }
        void SetInterval(uint32_t ms) override
        {
            interval = ms;
            due = m_state->now + ms;
        }
        uint32_t GetInterval() const override { return interval; }
        void SetEnabled(bool on) override
        {
            if (on && !enabled)
                due = m_state->now + interval;
            enabled = on;
        }
        bool IsEnabled() const override { return enabled; }
        bool Armed() const { return enabled && interval > 0; }
        void Fire()
        {
            if (m_handler)
                m_handler();
        }
        uint64_t order;
        uint64_t due = 0;
        uint32_t interval = 0;
        bool enabled = false;

    private:
        std::shared_ptr<TState> m_state;
        std::function<void()> m_handler;
    };

    QDateTime m_start;
    std::shared_ptr<TState> m_state;
};
