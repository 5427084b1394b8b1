// The main-thread port: order of what workers post, typed answers of
// CallAndWait, and every way a waiting caller is let go (time-out, stop,
// closing) without the function running later or writing into a caller that
// has left.

#include "platform/MainThreadPort.h"

#include "ThreadTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ThreadTest;

namespace {

TEST(MainThreadPort, PostsOfSeveralThreadsRunOnTheMainThreadEachInItsThreadsOrder) {
    TCore_MainThreadPort port;
    constexpr int kThreads = 4;
    constexpr int kPosts = 300;
    QThread *const mainThread = QThread::currentThread();

    std::vector<std::vector<int>> seen(kThreads + 1);
    int offMainThread = 0;
    const auto poster = [&](int who) {
        for (int i = 0; i < kPosts; ++i)
            ASSERT_TRUE(port.Post([&, who, i] {
                if (QThread::currentThread() != mainThread)
                    ++offMainThread;
                seen[size_t(who)].push_back(i);
            }));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(poster, t);
    poster(kThreads);  // the main thread posts too: queued behind, never run at once
    EXPECT_TRUE(seen[kThreads].empty());
    for (std::thread &t : threads)
        t.join();

    ASSERT_TRUE(PumpUntil([&] { return port.QueuedCount() == 0; }));
    std::vector<int> expected(kPosts);
    for (int i = 0; i < kPosts; ++i)
        expected[size_t(i)] = i;
    for (int t = 0; t <= kThreads; ++t)
        EXPECT_EQ(seen[size_t(t)], expected) << "thread " << t;
    EXPECT_EQ(offMainThread, 0);
}

TEST(MainThreadPort, PostsAndCallsOfOneThreadRunInTheOrderTheyWereMade) {
    TCore_MainThreadPort port;
    std::vector<std::string> order;
    std::atomic<bool> done = false;
    TScopedThread worker(
        [&] {
            port.Post([&] { order.push_back("post 1"); });
            port.Post([&] { order.push_back("post 2"); });
            port.CallAndWait([&] { order.push_back("call"); }, TStopToken(), -1);
            port.Post([&] { order.push_back("post 3"); });
            done = true;
        },
        [&] { port.Close(); });
    ASSERT_TRUE(PumpUntil([&] { return done && port.QueuedCount() == 0; }));
    worker.Join();
    EXPECT_EQ(order, (std::vector<std::string>{"post 1", "post 2", "call", "post 3"}));
}

// What a decoder hands over: many fields, not two numbers.
struct TPassing {
    std::string Transponder;
    int64_t DecoderTime = 0;
    int Hits = 0;
    int Strength = 0;
    double Voltage = 0;
    int Temperature = 0;
    int LapKey = 0;
    bool EnteredOnMainThread = false;
    bool operator==(const TPassing &) const = default;
};

TEST(MainThreadPort, CallAndWaitHandsTheFunctionsTypedValueBack) {
    TCore_MainThreadPort port;
    QThread *const mainThread = QThread::currentThread();
    const TPassing read{"4711123", 9'876'543'210LL, 57, 112, 4.2, 31, 0, false};
    const auto enter = [read, mainThread] {
        TPassing entered = read;
        entered.LapKey = 815;
        entered.EnteredOnMainThread = QThread::currentThread() == mainThread;
        return entered;
    };

    TPassing answer;
    std::atomic<bool> ok = false;
    // A time limit of its own, longer than the test waits for the call.
    TScopedThread decoder([&] { ok = port.CallAndWait(enter, TStopToken(), 2 * HangGuardMs, answer); },
                          [&] { port.Close(); });
    // Hold the call until the decoder waits for it: it needs the main thread.
    ASSERT_TRUE(SpinUntil([&] { return port.QueuedCount() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return port.QueuedCount() == 0; }));
    decoder.Join();
    ASSERT_TRUE(ok);
    TPassing expected = read;
    expected.LapKey = 815;
    expected.EnteredOnMainThread = true;
    EXPECT_EQ(answer, expected);

    // On the main thread itself the function runs at once.
    TPassing direct;
    ASSERT_TRUE(port.CallAndWait(enter, TStopToken(), 0, direct));
    EXPECT_EQ(direct, expected);
    std::string text;
    ASSERT_TRUE(port.CallAndWait([] { return std::string("lap entered"); }, TStopToken(), -1, text));
    EXPECT_EQ(text, "lap entered");
}

TEST(MainThreadPort, ErrorsOfCallsReachTheCallerAndErrorsOfPostsTheHandler) {
    TCore_MainThreadPort port;
    QStringList reported;
    port.SetErrorHandler([&](const QString &text) { reported << text; });

    std::string caught;
    TScopedThread worker(
        [&] {
            try {
                int unused = 0;
                port.CallAndWait([]() -> int { throw std::runtime_error("no such heat"); }, TStopToken(), -1,
                                 unused);
            } catch (const std::runtime_error &e) {
                caught = e.what();
            }
        },
        [&] { port.Close(); });
    ASSERT_TRUE(SpinUntil([&] { return port.QueuedCount() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return port.QueuedCount() == 0; }));
    worker.Join();
    EXPECT_EQ(caught, "no such heat");

    // A failing post does not stop the ones behind it.
    bool later = false;
    port.Post([] { throw std::runtime_error("lap table locked"); });
    port.Post([&] { later = true; });
    ASSERT_TRUE(PumpUntil([&] { return later; }));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains("lap table locked"));
}

// Every way a caller is let go while the main thread does not run its
// call. The call never runs afterwards, and the caller's result stays as it
// was. But for the time-out, the caller waits without a limit of its own:
// only what lets it go ends its wait.
TEST(MainThreadPort, AWaitingCallerIsLetGoAtOnceAndItsCallNeverRuns) {
    enum TTrigger { TimeOut, StopWhileWaiting, StoppedBefore, CloseWhileWaiting, ClosedBefore };
    const struct {
        const char *name;
        TTrigger trigger;
    } cases[] = {
        {"time-out", TimeOut},
        {"stop while waiting", StopWhileWaiting},
        {"stopped before the call", StoppedBefore},
        {"port closed while waiting", CloseWhileWaiting},
        {"port closed before the call", ClosedBefore},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TCore_MainThreadPort port;
        std::stop_source stop;
        if (c.trigger == StoppedBefore)
            stop.request_stop();
        if (c.trigger == ClosedBefore)
            port.Close();
        const bool waits = c.trigger == TimeOut || c.trigger == StopWhileWaiting || c.trigger == CloseWhileWaiting;

        std::atomic<bool> ran = false;
        std::atomic<bool> returned = false;
        std::atomic<bool> ok = true;
        int result = -1;
        const TElapsed sinceCall;
        TScopedThread worker(
            [&] {
                ok = port.CallAndWait([&] { ran = true; return 7; }, stop.get_token(),
                                      c.trigger == TimeOut ? 60 : -1, result);
                returned = true;
            },
            [&] {
                stop.request_stop();
                port.Close();
            });
        // The caller that times out may be gone before it could be seen
        // waiting.
        if (waits && c.trigger != TimeOut) {
            ASSERT_TRUE(SpinUntil([&] { return port.QueuedCount() == 1; }));
        }
        if (c.trigger == StopWhileWaiting)
            stop.request_stop();
        if (c.trigger == CloseWhileWaiting)
            port.Close();
        ASSERT_TRUE(SpinUntil([&] { return returned.load(); }));
        if (c.trigger == TimeOut) {
            EXPECT_GE(sinceCall.Ms(), 60);
        }
        worker.Join();

        EXPECT_FALSE(ok);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(port.QueuedCount(), 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(ran);
    }
}

// A call that had started when its caller gave up runs to its end on the
// main thread; its value goes nowhere, in particular not into the caller's
// stack, which is gone by then.
TEST(MainThreadPort, ACallThatStartedFinishesAfterItsCallerLeft) {
    enum TTrigger { TimeOut, StopFromTheCall };
    for (const TTrigger trigger : {TimeOut, StopFromTheCall}) {
        SCOPED_TRACE(trigger == TimeOut ? "time-out" : "stop from the call");
        // A busy main thread may not have started the call before its caller
        // timed out: that call was withdrawn and never runs (the case above).
        // Then the caller tries again with a longer time-out.
        bool started = false;
        for (int timeoutMs = 100; !started; timeoutMs *= 4) {
            ASSERT_LE(timeoutMs, 2 * HangGuardMs) << "the main thread never started the call";
            TCore_MainThreadPort port;
            std::stop_source stop;
            std::atomic<bool> callerLeft = false;
            std::atomic<bool> ok = true;
            bool finished = false;

            TScopedThread worker(
                [&] {
                    std::string result = "untouched";
                    ok = port.CallAndWait(
                        [&] {
                            started = true;
                            if (trigger == StopFromTheCall)
                                stop.request_stop();
                            EXPECT_TRUE(SpinUntil([&] { return callerLeft.load(); }));
                            finished = true;
                            return std::string(100000, 'x');
                        },
                        stop.get_token(), trigger == TimeOut ? timeoutMs : -1, result);
                    EXPECT_EQ(result, "untouched");
                    callerLeft = true;
                },
                [&] {
                    stop.request_stop();
                    port.Close();
                });
            // A call runs within one round of the event loop: once it started,
            // it has finished when the loop looks again.
            ASSERT_TRUE(PumpUntil([&] { return finished || callerLeft; }));
            worker.Join();
            EXPECT_FALSE(ok);
            EXPECT_EQ(finished, started);
        }
    }
}

TEST(MainThreadPort, AClosedPortDropsWhatWasQueuedAndRefusesMore) {
    TCore_MainThreadPort port;
    int ran = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            port.Post([&] { ++ran; });
    });
    worker.join();
    ASSERT_EQ(port.QueuedCount(), 3);

    port.Close();
    EXPECT_TRUE(port.IsClosed());
    EXPECT_EQ(port.QueuedCount(), 0);
    EXPECT_FALSE(port.Post([&] { ++ran; }));
    EXPECT_FALSE(port.CallAndWait([&] { ++ran; }, TStopToken(), -1));  // also on the main thread
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

// The run requests of a port wait in the event queue; a port freed before
// they are delivered takes them along instead of leaving them to run on a
// freed port.
TEST(MainThreadPort, RunRequestsDoNotOutliveThePort) {
    int ran = 0;
    auto port = std::make_unique<TCore_MainThreadPort>();
    for (int i = 0; i < 3; ++i)
        port->Post([&] { ++ran; });
    port.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

} // namespace
