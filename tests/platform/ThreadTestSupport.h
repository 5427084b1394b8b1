#pragma once
// What the tests of the main-thread port and the worker threads share: waits
// with a limit (HangGuard.h), a worker that runs a given body, one that holds
// out against a stop, and the two kinds of line a worker reads from (a socket
// pair and a pseudo-terminal).

#include "platform/WorkerThread.h"

#include "HangGuard.h"

#include <QFile>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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

// The kernel's id of the calling thread.
inline pid_t ThreadId() {
    return pid_t(::syscall(SYS_gettid));
}

// True while the thread of this process sleeps in the kernel: it blocks in a
// wait or a read.
inline bool IsAsleep(pid_t thread) {
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "tid (name) state ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.size() > end + 2 && line[end + 2] == 'S';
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
    std::atomic<pid_t> Thread = 0;  // the kernel's id of its thread, once it runs

private:
    void Execute() override {
        Thread = ThreadId();
        ++Runs;
        m_body(*this);
        Ended = true;
    }

    std::function<void(TProbeWorker &)> m_body;
};

// A worker that does not end when it is asked to stop, only once the test
// lets it go (at the latest when it is freed): one that does not end in time.
class THeldWorker : public TCore_WorkerThread {
public:
    explicit THeldWorker(QString name = QStringLiteral("held")) : TCore_WorkerThread(std::move(name)) {}
    ~THeldWorker() override {
        LetGo();
        Stop();
    }

    void LetGo() {
        {
            std::lock_guard guard(m_lock);
            m_letGo = true;
        }
        m_changed.notify_all();
    }

    std::atomic<int> Runs = 0;
    std::atomic<bool> Ended = false;

private:
    void Execute() override {
        ++Runs;
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_letGo; });
        Ended = true;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_letGo = false;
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
