#include "common/Timers.h"

#include "common/FakeTimers.h"

#include "HangGuard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using Ticks = std::vector<int64_t>;

// A timer on a hand-stepped clock whose handler records the time of every tick
// and then runs `work` (which may advance the clock to play a busy handler).
class ThreadedTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        timer->SetOnTimer([this](TThreadedTimer &t) {
            ticks.push_back(clock.NowMs());
            if (work)
                work(t);
        });
    }

    TFakeClock clock;
    TFakeTimerFactory timers{clock};
    std::unique_ptr<TThreadedTimer> timer = std::make_unique<TThreadedTimer>(clock, timers);
    Ticks ticks;
    std::function<void(TThreadedTimer &)> work;
};

TEST_F(ThreadedTimerTest, StartsDisabledWithTheDefaults) {
    EXPECT_FALSE(timer->GetEnabled());
    EXPECT_EQ(timer->GetInterval(), 1000);
    EXPECT_EQ(timer->GetResolution(), 10);
    EXPECT_EQ(timer->GetTickCount(), 0u);
    EXPECT_TRUE(timers.RunUntil(5000));
    EXPECT_TRUE(ticks.empty());
}

TEST_F(ThreadedTimerTest, TicksAtWholeMultiplesOfTheIntervalWithoutDrift) {
    // Each tick's handler takes 300 ms; a timer that waited one interval after
    // each tick would drift to 2300 and 3600.
    work = [this](TThreadedTimer &) { clock.Advance(300); };
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(3500));
    EXPECT_EQ(ticks, (Ticks{1000, 2000, 3000}));
    EXPECT_EQ(timer->GetTickCount(), 3u);
}

TEST_F(ThreadedTimerTest, MissedTicksFollowOneResolutionApart) {
    for (int resolution : {10, 1}) {
        SCOPED_TRACE(resolution);
        clock.Set(0);
        ticks.clear();
        timer->SetEnabled(false);
        timer->SetResolution(resolution);
        // The first tick's handler blocks the main thread for 2500 ms.
        work = [this](TThreadedTimer &t) {
            if (t.GetTickCount() == 1)
                clock.Advance(2500);
        };
        timer->SetEnabled(true);
        ASSERT_TRUE(timers.RunUntil(4500));
        EXPECT_EQ(ticks, (Ticks{1000, 3500, 3500 + resolution, 4000}));
        EXPECT_EQ(timer->GetTickCount(), 4u);
    }
}

TEST_F(ThreadedTimerTest, ZeroIntervalCannotRun) {
    timer->SetInterval(0);
    timer->SetEnabled(true);
    EXPECT_FALSE(timer->GetEnabled());

    // Setting it on a running timer stops the timer; a negative one counts as 0.
    timer->SetInterval(1000);
    timer->SetEnabled(true);
    timer->SetInterval(-5);
    EXPECT_EQ(timer->GetInterval(), 0);
    EXPECT_FALSE(timer->GetEnabled());

    EXPECT_TRUE(timers.RunUntil(10000));
    EXPECT_TRUE(ticks.empty());
    EXPECT_EQ(timers.PendingCount(), 0);
}

TEST_F(ThreadedTimerTest, NewIntervalRestartsTheCount) {
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(1700));
    timer->SetInterval(500);
    EXPECT_TRUE(timer->GetEnabled());
    EXPECT_EQ(timer->GetTickCount(), 0u);
    ASSERT_TRUE(timers.RunUntil(2800));
    EXPECT_EQ(ticks, (Ticks{1000, 2200, 2700}));

    // The same interval again changes nothing.
    timer->SetInterval(500);
    ASSERT_TRUE(timers.RunUntil(3200));
    EXPECT_EQ(ticks.back(), 3200);
}

TEST_F(ThreadedTimerTest, EnablingAgainRestartsFromTheNewStart) {
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(1500));
    timer->SetEnabled(false);
    ASSERT_TRUE(timers.RunUntil(5300));
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(7400));
    EXPECT_EQ(ticks, (Ticks{1000, 6300, 7300}));
    EXPECT_EQ(timer->GetTickCount(), 2u);
}

TEST_F(ThreadedTimerTest, ThrowingHandlerKeepsTheTimerRunning) {
    work = [](TThreadedTimer &) { throw std::runtime_error("handler failed"); };
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(3000));
    EXPECT_EQ(ticks, (Ticks{1000, 2000, 3000}));
    EXPECT_TRUE(timer->GetEnabled());
}

TEST_F(ThreadedTimerTest, HandlerMayStopOrDestroyItsTimer) {
    work = [](TThreadedTimer &t) {
        if (t.GetTickCount() == 2)
            t.SetEnabled(false);
    };
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(5000));
    EXPECT_EQ(ticks, (Ticks{1000, 2000}));

    work = [this](TThreadedTimer &) { timer.reset(); };
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(9000));
    EXPECT_EQ(ticks, (Ticks{1000, 2000, 6000}));
    EXPECT_EQ(timers.PendingCount(), 0);
}

TEST_F(ThreadedTimerTest, HandlerRunningAnEventLoopIsNotEnteredTwice) {
    // The first tick's handler runs a nested event loop (a modal dialog) for
    // 2500 ms; the ticks due meanwhile wait until it returns.
    int depth = 0;
    int maxDepth = 0;
    work = [&](TThreadedTimer &t) {
        maxDepth = std::max(maxDepth, ++depth);
        if (t.GetTickCount() == 1)
            timers.RunFor(2500);
        --depth;
    };
    timer->SetEnabled(true);
    ASSERT_TRUE(timers.RunUntil(4500));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(ticks, (Ticks{1000, 3510, 3520, 4000}));
}

TEST(StopWatch, MeasuresFromStartOnTheClock) {
    TFakeClock clock;
    clock.Set(77);
    TStopWatch watch(clock);
    clock.Advance(40);
    EXPECT_EQ(watch.ElapsedMs(), 40);

    watch.Start();
    EXPECT_EQ(watch.ElapsedMs(), 0);
    clock.Advance(1234);
    EXPECT_EQ(watch.ElapsedMs(), 1234);
    watch.Restart();
    EXPECT_EQ(watch.ElapsedMs(), 0);
}

// The production wiring: precise QTimers on the real clock, in a real event
// loop. Three ticks of 20 ms, each no earlier than its due time; the loop is
// cut short only when they do not come at all.
TEST(ThreadedTimerQt, TicksInARealEventLoop) {
    static int argc = 1;
    static char name[] = "test_common";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // kept for the rest of the process

    QEventLoop loop;
    Ticks ticks;
    TThreadedTimer timer;
    timer.SetInterval(20);
    timer.SetOnTimer([&](TThreadedTimer &) {
        ticks.push_back(SystemClock().NowMs());
        if (ticks.size() == 3)
            loop.quit();
    });
    QTimer::singleShot(HangGuardMs, &loop, &QEventLoop::quit);

    const int64_t before = SystemClock().NowMs();
    timer.SetEnabled(true);
    loop.exec();

    ASSERT_EQ(ticks.size(), 3u);
    for (size_t k = 0; k < ticks.size(); ++k)
        EXPECT_GE(ticks[k] - before, 20 * static_cast<int64_t>(k + 1)) << "tick " << k + 1;
    EXPECT_EQ(timer.GetTickCount(), 3u);
}

} // namespace
