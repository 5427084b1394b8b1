// Shutting down while workers are blocked: a decoder that waits for the main
// thread to enter its passing and a client session that waits in a read are
// both stopped, the way the core's shut-down does it. Neither wait has a time
// limit of its own, so only the shut-down can end them.

#include "platform/MainThreadPort.h"
#include "platform/WorkerThread.h"

#include "ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ThreadTest;

namespace {

// Reads passings from its serial line and hands each to the main thread,
// waiting for the lap entry's answer.
class TTestDecoder : public TCore_WorkerThread {
public:
    // entered: the lap entry on the main thread.
    TTestDecoder(int fd, TCore_MainThreadPort &port, std::vector<std::string> &entered)
        : TCore_WorkerThread(QStringLiteral("decoder")), m_fd(fd), m_port(port), m_entered(entered) {
        Resume();
    }
    ~TTestDecoder() override { Stop(); }

    std::atomic<bool> HandOverRefused = false;

private:
    void Execute() override {
        char buffer[64];
        while (!StopRequested()) {
            const TReadResult read = ReadOrStop(m_fd, buffer, sizeof buffer, 1000, StopToken());
            if (read.State != TReadState::Data)
                continue;
            const std::string passing(buffer, read.Size);
            int lapKey = 0;
            const auto enter = [passing, &entered = m_entered] {
                entered.push_back(passing);
                return int(entered.size());
            };
            if (!m_port.CallAndWait(enter, StopToken(), -1, lapKey))
                HandOverRefused = true;
        }
    }

    const int m_fd;
    TCore_MainThreadPort &m_port;
    std::vector<std::string> &m_entered;
};

// Waits in a read for its client's next message.
class TTestSession : public TCore_WorkerThread {
public:
    explicit TTestSession(int fd) : TCore_WorkerThread(QStringLiteral("session")), m_fd(fd) { Resume(); }
    ~TTestSession() override { Stop(); }

    std::atomic<bool> Reading = false;
    std::atomic<TReadState> LastRead = TReadState::Failed;

private:
    void Execute() override {
        char buffer[64];
        while (!StopRequested()) {
            Reading = true;
            LastRead = ReadOrStop(m_fd, buffer, sizeof buffer, -1, StopToken()).State;
        }
    }

    const int m_fd;
};

TEST(Shutdown, WorkersWaitingOnTheMainThreadAndInReadsAreStoppedByTheShutdown) {
    TPseudoTerminal line;
    TSocketPair client;
    ASSERT_TRUE(line.IsValid());
    ASSERT_TRUE(client.IsValid());
    TCore_MainThreadPort port;
    std::vector<std::string> entered;
    TTestDecoder decoder(line.master, port, entered);
    TTestSession session(client.fd[0]);

    // One passing goes through while the main thread runs its loop ...
    ASSERT_EQ(::write(line.device, "4711\n", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return entered.size() == 1; }));
    // ... the next arrives while the main thread is busy shutting down: the
    // decoder waits for it in CallAndWait, the session in its read.
    ASSERT_EQ(::write(line.device, "4712\n", 5), 5);
    ASSERT_TRUE(SpinUntil([&] { return port.QueuedCount() == 1 && session.Reading; }));

    port.Close();
    QStringList late;
    const bool allEnded = StopWorkers({&decoder, &session}, HangGuardMs, [&](TCore_WorkerThread &w, bool inTime) {
        if (!inTime)
            late << w.Name();
    });

    EXPECT_TRUE(allEnded) << late.join(", ").toStdString();
    EXPECT_FALSE(decoder.IsRunning());
    EXPECT_FALSE(session.IsRunning());
    EXPECT_TRUE(decoder.HandOverRefused);
    EXPECT_EQ(session.LastRead.load(), TReadState::Stopped);
    QCoreApplication::processEvents();
    // The second passing was dropped with the port.
    EXPECT_EQ(entered, std::vector<std::string>{"4711\r\n"});
}

} // namespace
