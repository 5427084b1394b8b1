// The worker-thread base: created suspended, started once, stopped through
// every kind of blocking a worker may do, joined with a deadline; and the
// read that a stop request ends. Nothing here depends on how fast the machine
// is: a worker that must not end in time is held until the test lets it go,
// and every wait for what must happen is a generous hang guard.

#include "platform/MainThreadPort.h"
#include "platform/WorkerThread.h"

#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_TRUE(worker.Stop(HangGuardMs));
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.Ended);

    worker.Resume();  // a stopped worker does not start again
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.Runs, 1);
}

TEST(WorkerThread, AWorkerNeverResumedOrStoppedBeforeHasNothingToEnd) {
    TProbeWorker never([](TProbeWorker &) {});
    // Nothing to wait for: a Stop that sat out its deadline would take twice
    // the hang guard.
    const TElapsed watch;
    EXPECT_TRUE(never.Stop(2 * HangGuardMs));
    EXPECT_LT(watch.Ms(), HangGuardMs);

    TProbeWorker stoppedFirst([](TProbeWorker &) {});
    stoppedFirst.RequestStop();
    stoppedFirst.Resume();
    EXPECT_TRUE(stoppedFirst.IsSuspended());
    EXPECT_TRUE(stoppedFirst.Stop(0));
    EXPECT_EQ(never.Runs + stoppedFirst.Runs, 0);
}

// Every place a worker may block sees the stop request, however long the
// wait would have been (a minute, or without end): the worker ends well
// within the hang guard.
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
        // Stopped once it sleeps inside its wait.
        ASSERT_TRUE(SpinUntil([&] { return worker.Runs == 1 && IsAsleep(worker.Thread); }));

        EXPECT_TRUE(worker.Stop(HangGuardMs));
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

    TReadResult read = ReadOrStop(socket.fd[0], buffer, sizeof buffer, HangGuardMs, TStopToken());
    ASSERT_EQ(read.State, TReadState::Data);
    EXPECT_EQ(std::string(buffer, read.Size), "\x02" "A\r");

    // Nothing to read: the read waits out its time-out (at least).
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
    read = ReadOrStop(socket.fd[0], buffer, sizeof buffer, HangGuardMs, TStopToken());
    ASSERT_EQ(read.State, TReadState::Data);
    EXPECT_EQ(std::string(buffer, read.Size), "last");
    EXPECT_EQ(ReadOrStop(socket.fd[0], buffer, sizeof buffer, HangGuardMs, TStopToken()).State, TReadState::Closed);

    // A serial device that goes away (the terminal hands its bytes on in the
    // kernel's own time).
    ASSERT_EQ(::write(line.device, "1", 1), 1);
    read = ReadOrStop(line.master, buffer, sizeof buffer, HangGuardMs, TStopToken());
    EXPECT_EQ(read.State, TReadState::Data);
    line.CloseDevice();
    EXPECT_EQ(ReadOrStop(line.master, buffer, sizeof buffer, HangGuardMs, TStopToken()).State, TReadState::Closed);

    read = ReadOrStop(-1, buffer, sizeof buffer, HangGuardMs, TStopToken());
    EXPECT_EQ(read.State, TReadState::Failed);
    EXPECT_EQ(read.Error, EBADF);
}

// A thread that does not end in time is reported and not waited for any
// longer than the deadline: Stop gives up while the thread still runs.
TEST(WorkerThread, StopWaitsNoLongerThanItsDeadline) {
    THeldWorker stubborn;
    stubborn.Resume();
    ASSERT_TRUE(SpinUntil([&] { return stubborn.Runs == 1; }));

    EXPECT_FALSE(stubborn.Stop(50));
    EXPECT_TRUE(stubborn.IsRunning());
    EXPECT_FALSE(stubborn.Ended);
    stubborn.LetGo();
    EXPECT_TRUE(stubborn.Stop(HangGuardMs));
    EXPECT_TRUE(stubborn.Ended);
}

TEST(WorkerThread, AnErrorEndsTheThreadButNotTheProgram) {
    TProbeWorker failing([](TProbeWorker &) { throw std::runtime_error("port vanished"); });
    failing.Resume();
    ASSERT_TRUE(SpinUntil([&] { return !failing.IsRunning(); }));
    EXPECT_FALSE(failing.Ended);
    // The run has ended; the thread itself may still take a moment to exit
    // on a busy machine, so the stop gets the hang guard, not no time.
    EXPECT_TRUE(failing.Stop(HangGuardMs));
}

// A thread that the system cannot create is a failed start the owner hears
// of: Resume is false, the worker stays suspended and has nothing to stop,
// and a later Resume tries again. Once with a stack below the least a thread
// takes, once for real in a child process whose address space has no room
// for the thread's stack.
TEST(WorkerThread, AThreadThatCannotBeCreatedIsAFailedStart) {
    const auto tryStart = [](unsigned impossibleStack) {
        std::string told;
        TProbeWorker worker([](TProbeWorker &self) { self.WaitForStop(-1); });
        worker.SetStackSize(impossibleStack);
        told += worker.Resume() ? "started" : "not started";
        told += worker.IsSuspended() ? " suspended" : " resumed";
        told += worker.IsRunning() ? " running" : "";
        told += worker.Stop(0) ? " stopped" : " still running";
        told += worker.Runs == 0 ? "" : " ran";
        // The same worker with a stack the system gives starts.
        TProbeWorker again([](TProbeWorker &self) { self.WaitForStop(-1); });
        again.SetStackSize(impossibleStack);
        (void)again.Resume();
        again.SetStackSize(0);
        told += again.Resume() && !again.IsSuspended() ? ", then started" : ", then not started";
        told += SpinUntil([&] { return again.Runs == 1; }) ? " and ran" : "";
        told += again.Stop(HangGuardMs) ? " and stopped" : " and did not stop";
        return told;
    };
    const std::string expected = "not started suspended stopped, then started and ran and stopped";

    EXPECT_EQ(tryStart(1), expected);

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own mappings end a process at its address-space limit.
    GTEST_SKIP() << "the address sanitizer ends a process that reaches its address-space limit";
#endif
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        std::string told = "no limit";
        // 256 MB left: enough for the system's own stack, not for 1 GB.
        rlim_t now = 0;
        if (FILE *status = fopen("/proc/self/status", "r")) {
            char line[256];
            while (fgets(line, sizeof line, status))
                if (strncmp(line, "VmSize:", 7) == 0)
                    now = rlim_t(strtoull(line + 7, nullptr, 10)) * 1024;
            fclose(status);
        }
        const rlimit limit{now + (rlim_t(256) << 20), now + (rlim_t(256) << 20)};
        if (now > 0 && setrlimit(RLIMIT_AS, &limit) == 0)
            told = tryStart(1u << 30);
        const ssize_t written = write(channel[1], told.data(), told.size());
        (void)written;
        close(channel[1]);
        _exit(0);
    }
    close(channel[1]);
    std::string told;
    pollfd wait{channel[0], POLLIN, 0};
    char buffer[256];
    while (poll(&wait, 1, HangGuardMs) > 0) {
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        told.append(buffer, size_t(got));
    }
    close(channel[0]);
    if (waitpid(child, nullptr, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(told, expected);
}

// Workers stopped together end side by side: every one is asked to stop
// before the first is waited for. Each of these ends only once all three saw
// the stop request; stopped one after another, the first would never end in
// time.
TEST(WorkerThread, StopWorkersStopsThemSideBySideWithinOneDeadline) {
    std::atomic<int> stopsSeen = 0;
    const auto endsWithTheOthers = [&stopsSeen](TProbeWorker &self) {
        self.WaitForStop(-1);
        ++stopsSeen;
        SpinUntil([&] { return stopsSeen >= 3; }, 2 * HangGuardMs);
    };
    TProbeWorker a(endsWithTheOthers, "a"), b(endsWithTheOthers, "b"), c(endsWithTheOthers, "c"),
        suspended(endsWithTheOthers, "suspended");
    for (TProbeWorker *w : {&a, &b, &c})
        w->Resume();
    ASSERT_TRUE(SpinUntil([&] { return a.Runs + b.Runs + c.Runs == 3; }));

    QStringList heard;
    EXPECT_TRUE(StopWorkers({&a, nullptr, &suspended, &b, &c}, HangGuardMs, [&](TCore_WorkerThread &w, bool inTime) {
        heard << w.Name() + (inTime ? " ended" : " late");
    }));
    EXPECT_EQ(heard, QStringList({"a ended", "b ended", "c ended"}));
    EXPECT_EQ(suspended.Runs, 0);

    // One that does not end is reported and not waited for beyond the
    // deadline; the ones behind it are still joined. The quick one gets what
    // is left of the deadline, next to nothing: it is let end first, as it
    // does meanwhile on a machine that is not busy.
    THeldWorker stubborn(QStringLiteral("stubborn"));
    TProbeWorker quick([](TProbeWorker &self) { self.WaitForStop(-1); }, "quick");
    stubborn.Resume();
    quick.Resume();
    ASSERT_TRUE(SpinUntil([&] { return stubborn.Runs + quick.Runs == 2; }));
    heard.clear();
    EXPECT_FALSE(StopWorkers({&stubborn, &quick}, 100, [&](TCore_WorkerThread &w, bool inTime) {
        heard << w.Name() + (inTime ? " ended" : " late");
        if (&w == &stubborn) {
            EXPECT_TRUE(SpinUntil([&] { return !quick.IsRunning(); }));
        }
    }));
    EXPECT_EQ(heard, QStringList({"stubborn late", "quick ended"}));
    EXPECT_TRUE(stubborn.IsRunning());
}

} // namespace
