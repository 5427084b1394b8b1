#pragma once
// A hand-stepped clock and timer factory for tests of anything that runs on
// TThreadedTimer or reads an IMonotonicClock: time moves only when the test
// (or code under test, to simulate a busy main thread) advances it.

#include "common/Timers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFakeClock final : public IMonotonicClock {
public:
    int64_t NowMs() const override { return FNow; }
    void Set(int64_t ms) { FNow = ms; }
    void Advance(int64_t ms) { FNow += ms; }

private:
    int64_t FNow = 0;
};

class TFakeTimerFactory final : public ITimerFactory {
public:
    explicit TFakeTimerFactory(TFakeClock &clock) : FClock(clock) {}

    std::unique_ptr<ISingleShotTimer> CreateSingleShot(std::function<void()> onTimeout) override {
        return std::make_unique<TShot>(*this, std::move(onTimeout));
    }

    // Fires every pending timer that is due up to `ms`, earliest first, moving
    // the clock to each due time (a timer that is already overdue fires at the
    // current time, as a real one does once the event loop is free), then
    // moves the clock to `ms` unless a callback moved it further. Gives up
    // after `maxFirings` calls so that a timer that keeps re-arming itself with
    // no delay shows as a failure instead of a hang; returns false then.
    bool RunUntil(int64_t ms, int maxFirings = 100000) {
        for (int n = 0;; ++n) {
            TShot *next = NextDue(ms);
            if (!next)
                break;
            if (n == maxFirings)
                return false;
            FClock.Set(std::max(FClock.NowMs(), next->FDue));
            next->FActive = false;
            const std::function<void()> callback = next->FCallback;
            callback();
        }
        FClock.Set(std::max(FClock.NowMs(), ms));
        return true;
    }
    bool RunFor(int64_t ms) { return RunUntil(FClock.NowMs() + ms); }

    // Timers that would still fire, at any time.
    int PendingCount() const {
        return static_cast<int>(std::count_if(FShots.begin(), FShots.end(),
                                              [](const TShot *s) { return s->FActive; }));
    }

private:
    struct TShot final : ISingleShotTimer {
        TShot(TFakeTimerFactory &owner, std::function<void()> callback)
            : FOwner(owner), FCallback(std::move(callback)) {
            FOwner.FShots.push_back(this);
        }
        ~TShot() override { std::erase(FOwner.FShots, this); }
        void Start(int delayMs) override {
            FActive = true;
            FDue = FOwner.FClock.NowMs() + delayMs;
            FSeq = ++FOwner.FSeq;
        }
        void Stop() override { FActive = false; }

        TFakeTimerFactory &FOwner;
        std::function<void()> FCallback;
        bool FActive = false;
        int64_t FDue = 0;
        uint64_t FSeq = 0;
    };

    TShot *NextDue(int64_t ms) const {
        TShot *best = nullptr;
        for (TShot *s : FShots)
            if (s->FActive && s->FDue <= ms &&
                (!best || s->FDue < best->FDue || (s->FDue == best->FDue && s->FSeq < best->FSeq)))
                best = s;
        return best;
    }

    TFakeClock &FClock;
    std::vector<TShot *> FShots;
    uint64_t FSeq = 0;
};
