#pragma once
// What the tests of the main-thread port and the worker threads share: waits
// with a limit, a worker that runs a given body, and the two kinds of line a
// worker reads from (a socket pair and a pseudo-terminal).

#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace ThreadTest {

// Milliseconds since the watch was made.
class TElapsed {
public:
    int64_t Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Runs the main thread's event loop until done() holds; false after limitMs.
inline bool PumpUntil(const std::function<bool()> &done, int limitMs = 5000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Waits for done() without running the event loop: the main thread stays busy
// as it is during a shut-down. False after limitMs.
inline bool SpinUntil(const std::function<bool()> &done, int limitMs = 5000) {
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A worker whose Execute runs the given body.
class TProbeWorker : public TCore_WorkerThread {
public:
    explicit TProbeWorker(std::function<void(TProbeWorker &)> body, QString name = QStringLiteral("probe"))
        : TCore_WorkerThread(std::move(name)), m_body(std::move(body)) {}
    ~TProbeWorker() override { Stop(); }

    using TCore_WorkerThread::WaitForStop;

    std::atomic<int> Runs = 0;
    std::atomic<bool> Ended = false;

private:
    void Execute() override {
        ++Runs;
        m_body(*this);
        Ended = true;
    }

    std::function<void(TProbeWorker &)> m_body;
};

// Two connected local stream sockets.
struct TSocketPair {
    TSocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~TSocketPair() {
        CloseSide(0);
        CloseSide(1);
    }
    void CloseSide(int side) {
        if (fd[side] >= 0)
            ::close(fd[side]);
        fd[side] = -1;
    }
    bool IsValid() const { return fd[0] >= 0 && fd[1] >= 0; }
    int fd[2] = {-1, -1};
};

// A pseudo-terminal: the device side stands in for a serial decoder line,
// the program reads the master side.
struct TPseudoTerminal {
    TPseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        if (const char *name = ::ptsname(master))
            device = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~TPseudoTerminal() {
        CloseDevice();
        if (master >= 0)
            ::close(master);
    }
    void CloseDevice() {
        if (device >= 0)
            ::close(device);
        device = -1;
    }
    bool IsValid() const { return master >= 0 && device >= 0; }
    int master = -1;
    int device = -1;
};

} // namespace ThreadTest
