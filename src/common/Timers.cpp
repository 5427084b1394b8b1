#include "common/Timers.h"

#include <QTimer>

#include <algorithm>

namespace {

class TQtSingleShotTimer final : public ISingleShotTimer {
public:
    explicit TQtSingleShotTimer(std::function<void()> onTimeout) {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, std::move(onTimeout));
    }
    void Start(int delayMs) override { FTimer.start(delayMs); }
    void Stop() override { FTimer.stop(); }

private:
    QTimer FTimer;
};

class TQtTimerFactory final : public ITimerFactory {
public:
    std::unique_ptr<ISingleShotTimer> CreateSingleShot(std::function<void()> onTimeout) override {
        return std::make_unique<TQtSingleShotTimer>(std::move(onTimeout));
    }
};

} // namespace

ITimerFactory &QtTimerFactory() {
    static TQtTimerFactory factory;
    return factory;
}

TThreadedTimer::TThreadedTimer(IMonotonicClock &clock, ITimerFactory &factory)
    : FClock(clock), FCheckTimer(factory.CreateSingleShot([this] { Check(); })) {}

TThreadedTimer::~TThreadedTimer() {
    FEnabled = false;
    FCheckTimer->Stop();
}

void TThreadedTimer::SetOnTimer(THandler handler) {
    FHandler = std::move(handler);
}

void TThreadedTimer::SetEnabled(bool enabled) {
    if (enabled == FEnabled)
        return;
    if (!enabled) {
        FEnabled = false;
        FCheckTimer->Stop();
        return;
    }
    if (FInterval == 0)
        return;
    FEnabled = true;
    FTickCount = 0;
    FStartCount = FClock.NowMs();
    ScheduleNextCheck(0);
}

void TThreadedTimer::SetInterval(int ms) {
    ms = std::max(ms, 0);
    if (ms == FInterval)
        return;
    const bool wasEnabled = FEnabled;
    SetEnabled(false);
    FInterval = ms;
    FTickCount = 0;
    if (wasEnabled)
        SetEnabled(true);
}

void TThreadedTimer::SetResolution(int ms) {
    FResolution = std::max(ms, 0);
}

// One check: fire the tick that is due, if any, and arrange the next check.
// Between ticks the timer sleeps until the next one is due; while it is behind
// it checks again after the resolution, so missed ticks come one at a time.
void TThreadedTimer::Check() {
    if (!FEnabled)
        return;
    if (FInHandler) {
        // The handler runs a nested event loop (a modal dialog, say). The
        // handler never runs twice at once: the due tick waits until it returns.
        FCheckTimer->Start(std::max(FResolution, 1));
        return;
    }
    const int64_t elapsed = FClock.NowMs() - FStartCount;
    if (elapsed / FInterval <= FTickCount) {
        ScheduleNextCheck(elapsed);
        return;
    }
    ++FTickCount;
    // The next check is arranged before the handler runs, so that the handler
    // is free to disable, restart or destroy the timer.
    if (elapsed / FInterval > FTickCount)
        FCheckTimer->Start(FResolution);
    else
        ScheduleNextCheck(elapsed);
    DoThreadedTimer();
}

// Sleeps until the next tick is due.
void TThreadedTimer::ScheduleNextCheck(int64_t elapsedMs) {
    const int64_t due = (static_cast<int64_t>(FTickCount) + 1) * FInterval;
    FCheckTimer->Start(static_cast<int>(std::max<int64_t>(due - elapsedMs, 0)));
}

void TThreadedTimer::DoThreadedTimer() {
    if (!FHandler)
        return;
    // The handler may replace itself or destroy the timer while it runs.
    const THandler handler = FHandler;
    const std::weak_ptr<int> alive = FLifeToken;
    FInHandler = true;
    try {
        handler(*this);
    } catch (...) {
        // A failing handler must not stop the race clock.
    }
    if (!alive.expired())
        FInHandler = false;
}

TStopWatch::TStopWatch(const IMonotonicClock &clock) : FClock(clock), FStartCount(clock.NowMs()) {}

void TStopWatch::Start() {
    FStartCount = FClock.NowMs();
}

void TStopWatch::Restart() {
    Start();
}

int64_t TStopWatch::ElapsedMs() const {
    return FClock.NowMs() - FStartCount;
}
