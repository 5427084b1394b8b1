#pragma once
// The base of the program's long-running worker threads (data dispatcher,
// software update, HTTP manager, FTP uploader).
//
// A worker is created suspended and starts with Resume (a worker that runs
// from its creation calls Resume at the end of its own constructor, so that
// the thread never sees a half-built object). Ending is two steps, as the
// core's shut-down takes them: Terminate asks the thread to end and wakes
// it, WaitFor blocks until it has ended. A worker that was never resumed has
// nothing to end.
//
// For now no worker has work of its own: a started thread only waits to be
// ended. The work comes with the client network and the software update.

#include <QThread>

#include <condition_variable>
#include <mutex>

class TNet_WorkerThread : public QThread {
public:
    TNet_WorkerThread() = default;
    ~TNet_WorkerThread() override;

    // Starts a suspended worker; nothing otherwise.
    void Resume();
    // True until the worker was started.
    bool IsSuspended() const { return m_suspended; }
    // Asks the thread to end and wakes it.
    void Terminate();
    // Blocks until the thread has ended; at once for a suspended worker.
    void WaitFor();
    // Terminate and WaitFor.
    void Stop();

private:
    // Waits until Terminate is called.
    void run() override;

    bool m_suspended = true;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_terminated = false;
};
