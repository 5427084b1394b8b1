/*
 * Implements the system clock on Qt: ticks come from one shared QElapsedTimer, and each race timer
 * wraps a precise QTimer whose timeout calls the handler. The wrapper keeps its own interval and
 * enabled state, and lets the QTimer run only while the timer is enabled with an interval above 0.
 */
#include "race/RaceClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

QElapsedTimer &SteadyTimer()
{
    // Started by the first call and shared afterwards, so the ticks of different clock objects can
    // be subtracted from each other.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

class TQtRaceTimer final : public TRace_Timer {
public:
    explicit TQtRaceTimer(std::function<void()> handler)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this, handler = std::move(handler)] {
            if (handler)
                handler();
        });
    }
    void SetInterval(uint32_t ms) override
    {
        m_interval = ms;
        m_timer.setInterval(static_cast<int>(ms));
        if (m_enabled) {
            m_timer.stop();
            if (ms > 0)
                m_timer.start();
        }
    }
    uint32_t GetInterval() const override { return m_interval; }
    void SetEnabled(bool on) override
    {
        if (on == m_enabled)
            return;
        m_enabled = on;
        // A QTimer with interval 0 would fire on every pass of the event loop, so such a timer
        // counts as enabled but does not run; a later SetInterval above 0 starts it.
        if (on && m_interval > 0)
            m_timer.start();
        else
            m_timer.stop();
    }
    bool IsEnabled() const override { return m_enabled; }

private:
    QTimer m_timer;
    uint32_t m_interval = 0;
    bool m_enabled = false;
};

} // namespace

TRace_SystemClock::TRace_SystemClock() { SteadyTimer(); }

uint64_t TRace_SystemClock::NowTick() const { return static_cast<uint64_t>(SteadyTimer().elapsed()); }

QDateTime TRace_SystemClock::Now() const { return QDateTime::currentDateTime(); }

std::unique_ptr<TRace_Timer> TRace_SystemClock::CreateTimer(std::function<void()> handler)
{
    return std::make_unique<TQtRaceTimer>(std::move(handler));
}

TRace_Clock &SystemRaceClock()
{
    static TRace_SystemClock clock;
    return clock;
}
