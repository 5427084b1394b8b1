// The worker-thread base: created suspended, started once, stopped through
// every kind of blocking a worker may do, joined with a deadline; and the
// read that a stop request ends.

#include "platform/MainThreadPort.h"
#include "platform/WorkerThread.h"

#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace ThreadTest;

namespace {

TEST(WorkerThread, IsCreatedSuspendedAndResumeStartsItOnce) {
    TProbeWorker worker([](TProbeWorker &self) { self.WaitForStop(-1); });
    EXPECT_TRUE(worker.IsSuspended());
    EXPECT_FALSE(worker.IsRunning());

    worker.Resume();
    worker.Resume();
    EXPECT_FALSE(worker.IsSuspended());
    ASSERT_TRUE(SpinUntil([&] { return worker.Runs == 1; }));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_TRUE(worker.Stop(1000));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.Ended);

    worker.Resume();  // a stopped worker does not start again
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.Runs, 1);
}

TEST(WorkerThread, AWorkerNeverResumedOrStoppedBeforeHasNothingToEnd) {
    TProbeWorker never([](TProbeWorker &) {});
    const TElapsed watch;
    EXPECT_TRUE(never.Stop(1000));
    EXPECT_LT(watch.Ms(), 50);

    TProbeWorker stoppedFirst([](TProbeWorker &) {});
    stoppedFirst.RequestStop();
    stoppedFirst.Resume();
    EXPECT_TRUE(stoppedFirst.IsSuspended());
    EXPECT_TRUE(stoppedFirst.Stop(0));
    EXPECT_EQ(never.Runs + stoppedFirst.Runs, 0);
}

// Every place a worker may block sees the stop request within a fraction of
// a second, however long the wait would have been.
TEST(WorkerThread, StopReachesAWorkerWhereverItBlocks) {
    TSocketPair socket;
    TPseudoTerminal line;
    ASSERT_TRUE(socket.IsValid());
    ASSERT_TRUE(line.IsValid());
    TCore_MainThreadPort port;  // nobody runs its calls: the main thread stays in this test

    const struct {
        const char *name;
        std::function<std::string(TProbeWorker &)> block;
    } cases[] = {
        {"wait", [](TProbeWorker &w) { return std::string(w.WaitForStop(60000) ? "stopped" : "slept"); }},
        {"socket read",
         [&](TProbeWorker &w) {
             char buffer[16];
             return ReadOrStop(socket.fd[0], buffer, sizeof buffer, 60000, w.StopToken()).State == TReadState::Stopped
                        ? "stopped"
                        : "read";
         }},
        {"serial line read",
         [&](TProbeWorker &w) {
             char buffer[16];
             return ReadOrStop(line.master, buffer, sizeof buffer, -1, w.StopToken()).State == TReadState::Stopped
                        ? "stopped"
                        : "read";
         }},
        {"own queue",
         [](TProbeWorker &w) {
             std::mutex lock;
             std::condition_variable_any itemArrived;
             std::unique_lock guard(lock);
             return itemArrived.wait(guard, w.StopToken(), [] { return false; }) ? "item" : "stopped";
         }},
        {"call to the main thread",
         [&](TProbeWorker &w) {
             int key = 0;
             return port.CallAndWait([] { return 1; }, w.StopToken(), -1, key) ? "answered" : "stopped";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome;
        TProbeWorker worker([&](TProbeWorker &self) { outcome = c.block(self); });
        worker.Resume();
        ASSERT_TRUE(SpinUntil([&] { return worker.Runs == 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside its wait by now

        const TElapsed watch;
        EXPECT_TRUE(worker.Stop(1000));
        EXPECT_LT(watch.Ms(), 200);
        EXPECT_EQ(outcome, "stopped");
    }
    EXPECT_EQ(port.QueuedCount(), 0);
}

TEST(WorkerThread, ReadOrStopTellsHowTheReadEnded) {
    TSocketPair socket;
    TPseudoTerminal line;
    ASSERT_TRUE(socket.IsValid());
    ASSERT_TRUE(line.IsValid());
    ASSERT_EQ(::write(socket.fd[1], "\x02" "A\r", 3), 3);
    char buffer[64];

    TReadResult read = ReadOrStop(socket.fd[0], buffer, sizeof buffer, 1000, TStopToken());
    ASSERT_EQ(read.State, TReadState::Data);
    EXPECT_EQ(std::string(buffer, read.Size), "\x02" "A\r");

    const TElapsed watch;
    EXPECT_EQ(ReadOrStop(socket.fd[0], buffer, sizeof buffer, 80, TStopToken()).State, TReadState::TimedOut);
    EXPECT_GE(watch.Ms(), 80);
    EXPECT_EQ(ReadOrStop(socket.fd[0], buffer, sizeof buffer, 0, TStopToken()).State, TReadState::TimedOut);

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(ReadOrStop(socket.fd[0], buffer, sizeof buffer, -1, stopped.get_token()).State, TReadState::Stopped);

    // What was sent before the other end closed is still read, then the end.
    ASSERT_EQ(::write(socket.fd[1], "last", 4), 4);
    socket.CloseSide(1);
    read = ReadOrStop(socket.fd[0], buffer, sizeof buffer, 1000, TStopToken());
    ASSERT_EQ(read.State, TReadState::Data);
    EXPECT_EQ(std::string(buffer, read.Size), "last");
    EXPECT_EQ(ReadOrStop(socket.fd[0], buffer, sizeof buffer, 1000, TStopToken()).State, TReadState::Closed);

    // A serial device that goes away.
    ASSERT_EQ(::write(line.device, "1", 1), 1);
    read = ReadOrStop(line.master, buffer, sizeof buffer, 1000, TStopToken());
    EXPECT_EQ(read.State, TReadState::Data);
    line.CloseDevice();
    EXPECT_EQ(ReadOrStop(line.master, buffer, sizeof buffer, 1000, TStopToken()).State, TReadState::Closed);

    read = ReadOrStop(-1, buffer, sizeof buffer, 1000, TStopToken());
    EXPECT_EQ(read.State, TReadState::Failed);
    EXPECT_EQ(read.Error, EBADF);
}

// A thread that does not end in time is reported and not waited for any
// longer than the deadline.
TEST(WorkerThread, StopWaitsNoLongerThanItsDeadline) {
    TProbeWorker stubborn([](TProbeWorker &) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    stubborn.Resume();
    ASSERT_TRUE(SpinUntil([&] { return stubborn.Runs == 1; }));

    const TElapsed watch;
    EXPECT_FALSE(stubborn.Stop(50));
    EXPECT_LT(watch.Ms(), 250);
    EXPECT_TRUE(stubborn.IsRunning());
    EXPECT_TRUE(stubborn.Stop(2000));
    EXPECT_TRUE(stubborn.Ended);
}

TEST(WorkerThread, AnErrorEndsTheThreadButNotTheProgram) {
    TProbeWorker failing([](TProbeWorker &) { throw std::runtime_error("port vanished"); });
    failing.Resume();
    ASSERT_TRUE(SpinUntil([&] { return !failing.IsRunning(); }));
    EXPECT_FALSE(failing.Ended);
    EXPECT_TRUE(failing.Stop(0));
}

// Workers stopped together end side by side: the shut-down takes as long as
// the slowest, not as long as all of them one after another.
TEST(WorkerThread, StopWorkersStopsThemSideBySideWithinOneDeadline) {
    const auto endsLate = [](TProbeWorker &self) {
        self.WaitForStop(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    TProbeWorker a(endsLate, "a"), b(endsLate, "b"), c(endsLate, "c"), suspended(endsLate, "suspended");
    for (TProbeWorker *w : {&a, &b, &c})
        w->Resume();
    ASSERT_TRUE(SpinUntil([&] { return a.Runs + b.Runs + c.Runs == 3; }));

    QStringList heard;
    const TElapsed watch;
    EXPECT_TRUE(StopWorkers({&a, nullptr, &suspended, &b, &c}, 1000, [&](TCore_WorkerThread &w, bool inTime) {
        heard << w.Name() + (inTime ? " ended" : " late");
    }));
    EXPECT_LT(watch.Ms(), 400);
    EXPECT_EQ(heard, QStringList({"a ended", "b ended", "c ended"}));

    // One that does not end is reported; the others are still joined, and
    // the whole takes no longer than the deadline.
    TProbeWorker stubborn([](TProbeWorker &) { std::this_thread::sleep_for(std::chrono::milliseconds(600)); },
                          "stubborn");
    TProbeWorker quick([](TProbeWorker &self) { self.WaitForStop(-1); }, "quick");
    stubborn.Resume();
    quick.Resume();
    ASSERT_TRUE(SpinUntil([&] { return stubborn.Runs + quick.Runs == 2; }));
    heard.clear();
    const TElapsed second;
    EXPECT_FALSE(StopWorkers({&stubborn, &quick}, 100, [&](TCore_WorkerThread &w, bool inTime) {
        heard << w.Name() + (inTime ? " ended" : " late");
    }));
    EXPECT_LT(second.Ms(), 350);
    EXPECT_EQ(heard, QStringList({"stubborn late", "quick ended"}));
}

} // namespace
