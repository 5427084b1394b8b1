#pragma once
// The base of the program's worker threads: decoders, client servers and
// their sessions, the data dispatcher, the downloaders and the uploader.
//
// A worker is written like this:
//
//     class TMy_LineReader : public TCore_WorkerThread {
//     public:
//         TMy_LineReader(int fd, TCore_MainThreadPort &port)
//             : TCore_WorkerThread(QStringLiteral("line reader")), m_fd(fd), m_port(port) {
//             Resume();  // only for a worker that runs from its creation: last line
//         }
//         // First line of the most-derived destructor: the thread ends while
//         // the members it uses still exist.
//         ~TMy_LineReader() override { Stop(); }
//
//     private:
//         void Execute() override {
//             char buffer[256];
//             while (!StopRequested()) {
//                 const TReadResult read = ReadOrStop(m_fd, buffer, sizeof buffer, 1000, StopToken());
//                 if (read.State == TReadState::Closed || read.State == TReadState::Failed)
//                     WaitForStop(500);  // the line is gone: try again later
//                 if (read.State != TReadState::Data)
//                     continue;
//                 const TMy_Record record = Parse(buffer, read.Size);
//                 // Hand it to the main thread and wait for its answer; false
//                 // when we are being stopped, the program shuts down, or no
//                 // answer came in time.
//                 int key = 0;
//                 if (!m_port.CallAndWait([record] { return Store(record); }, StopToken(), 5000, key))
//                     continue;
//             }
//         }
//
//         const int m_fd;
//         TCore_MainThreadPort &m_port;
//     };
//
// The rules behind it:
// - Execute runs on the worker's own thread and returns once StopRequested()
//   is true. It blocks only where the stop token reaches it: WaitForStop,
//   ReadOrStop, the port's CallAndWait, a std::condition_variable_any waited
//   on with StopToken(), or a Qt waitFor... call with a time-out of a fraction
//   of a second in a loop that checks StopRequested().
// - It never touches widgets or the database: work for the main thread goes
//   through the main-thread port.
// - A worker is created suspended; Resume starts it, once. A worker asked to
//   stop before it was resumed never starts. A thread that the system cannot
//   create (no memory for its stack, too many threads) leaves the worker
//   suspended and Resume false: the owner reports that start as failed, as
//   it reports a device or a port that cannot be opened.
// - Stop(deadline) asks the thread to stop and joins it, but waits no longer
//   than the deadline: false tells the owner that the thread did not end in
//   time (the owner logs it and goes on). The most-derived class calls Stop()
//   in its destructor; the base destructor only catches a forgotten call.
// - The owner (the main thread) calls Resume and Stop; RequestStop and the
//   queries are safe from any thread.

#include "platform/StopToken.h"

#include <QString>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stop_token>

class QThread;

class TCore_WorkerThread {
public:
    // How long Stop waits for the thread by default.
    static constexpr int DefaultStopDeadlineMs = 2000;

    // Suspended. The name is the thread's name in the logs and the debugger.
    explicit TCore_WorkerThread(QString name);
    // The most-derived class must have stopped the thread (checked in debug
    // builds); a thread still running is stopped here as a last resort, and
    // one that does not end even then is left to itself and logged.
    virtual ~TCore_WorkerThread();
    TCore_WorkerThread(const TCore_WorkerThread &) = delete;
    TCore_WorkerThread &operator=(const TCore_WorkerThread &) = delete;

    const QString &Name() const { return m_name; }

    // Starts a suspended worker. True when its thread was started, now or
    // before; false when it has been asked to stop, or when the thread could
    // not be created (logged): the worker then stays suspended, and the next
    // Resume tries again.
    bool Resume();
    // The stack of the thread in bytes, for the next Resume; 0 (the default)
    // takes the system's.
    void SetStackSize(unsigned bytes) { m_stackSize = bytes; }
    // True until the worker was started.
    bool IsSuspended() const { return m_suspended; }
    // True from Resume until the thread has ended.
    bool IsRunning() const;

    // Any thread: asks the worker to stop and wakes every wait and read that
    // holds its stop token. Returns at once.
    void RequestStop();
    bool StopRequested() const { return m_stop.stop_requested(); }
    TStopToken StopToken() const { return m_stop.get_token(); }

    // RequestStop, then waits for the thread to end, at most deadlineMs (a
    // negative deadline counts as 0). True when it ended in time or never
    // started.
    bool Stop(int deadlineMs = DefaultStopDeadlineMs);

protected:
    // The thread's work; see the example above.
    virtual void Execute() = 0;
    // WaitForStop with the worker's own token: sleeps ms (negative: until
    // stop) and tells whether stop was requested.
    bool WaitForStop(int ms) const { return ::WaitForStop(StopToken(), ms); }

private:
    void Run();

    const QString m_name;
    std::stop_source m_stop;
    std::unique_ptr<QThread> m_thread;
    unsigned m_stackSize = 0;
    bool m_suspended = true;
    bool m_stopCalled = false;
    std::atomic<bool> m_executing = false;
};

// Stops several workers together at shut-down: asks every one to stop first,
// so that they end side by side, then joins each within what is left of one
// common deadline. Workers that were never started (and null entries) are
// skipped; for every other one onStopped hears whether it ended in time.
// True when all ended in time.
bool StopWorkers(std::initializer_list<TCore_WorkerThread *> workers, int deadlineMs,
                 const std::function<void(TCore_WorkerThread &worker, bool endedInTime)> &onStopped = {});
