// Shut-down figure of blocked workers: a decoder that waits for the main
// thread to enter its passing and a client session that waits in a read,
// stopped the way the core's shut-down does it (the main-thread port closed,
// then the workers stopped side by side). Neither wait has a time limit of
// its own, so the figure is how fast a stop request reaches them.

#include "platform/MainThreadPort.h"
#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

QCoreApplication &Application()
{
    static int argc = 1;
    static char name[] = "bench_workers";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// Two connected local stream sockets.
struct TSocketPair {
    TSocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~TSocketPair()
    {
        for (int side : fd)
            if (side >= 0)
                ::close(side);
    }
    int fd[2] = {-1, -1};
};

// Reads a passing from its line and hands it to the main thread, waiting
// for the lap entry's answer.
class TBenchDecoder : public TCore_WorkerThread {
public:
    TBenchDecoder(int fd, TCore_MainThreadPort &port)
        : TCore_WorkerThread(QStringLiteral("decoder")), m_fd(fd), m_port(port)
    {
        Resume();
    }
    ~TBenchDecoder() override { Stop(); }

private:
    void Execute() override
    {
        char buffer[64];
        while (!StopRequested()) {
            const TReadResult read = ReadOrStop(m_fd, buffer, sizeof buffer, -1, StopToken());
            if (read.State != TReadState::Data)
                continue;
            int lapKey = 0;
            m_port.CallAndWait([] { return 1; }, StopToken(), -1, lapKey);
        }
    }

    const int m_fd;
    TCore_MainThreadPort &m_port;
};

// Waits in a read for its client's next message.
class TBenchSession : public TCore_WorkerThread {
public:
    explicit TBenchSession(int fd) : TCore_WorkerThread(QStringLiteral("session")), m_fd(fd) { Resume(); }
    ~TBenchSession() override { Stop(); }

    std::atomic<bool> Reading = false;

private:
    void Execute() override
    {
        char buffer[64];
        while (!StopRequested()) {
            Reading = true;
            ReadOrStop(m_fd, buffer, sizeof buffer, -1, StopToken());
        }
    }

    const int m_fd;
};

template <class F>
bool WaitFor(F done)
{
    const QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        ::usleep(200);
    }
    return true;
}

void BM_ShutdownOfBlockedWorkers(benchmark::State &state)
{
    Application();
    for (auto _ : state) {
        state.PauseTiming();
        auto port = std::make_unique<TCore_MainThreadPort>();
        TSocketPair line, client;
        auto decoder = std::make_unique<TBenchDecoder>(line.fd[0], *port);
        auto session = std::make_unique<TBenchSession>(client.fd[0]);
        // The decoder's passing waits for the main thread, which is busy
        // shutting down; the session waits in its read.
        if (::write(line.fd[1], "4711\n", 5) != 5 ||
            !WaitFor([&] { return port->QueuedCount() == 1 && session->Reading; })) {
            state.SkipWithError("the workers did not get into their waits");
            break;
        }
        state.ResumeTiming();

        port->Close();
        const bool ended = StopWorkers({decoder.get(), session.get()}, 30000);

        state.PauseTiming();
        if (!ended) {
            state.SkipWithError("a worker did not end");
            break;
        }
        decoder.reset();
        session.reset();
        port.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ShutdownOfBlockedWorkers)->Unit(benchmark::kMicrosecond);
