#pragma once
// The base of the program's long-running worker threads (data dispatcher,
// software update, HTTP manager, FTP uploader).
//
// A worker is created suspended and starts with Resume (a worker that runs
// from its creation calls Resume at the end of its own constructor, so that
// the thread never sees a half-built object); once started it runs Execute
// until it is asked to end. Ending is
// two steps, as the core's shut-down takes them: Terminate asks the thread to
// end and wakes it, WaitFor blocks until it has ended. A worker that was never
// resumed has nothing to end.
//
// A subclass with state of its own calls Stop in its destructor, so that the
// thread has ended before that state goes.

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
    bool IsTerminated() const;

protected:
    // The thread's work. It returns once IsTerminated is true; this base
    // waits for that.
    virtual void Execute();
    // Waits until Wake or Terminate is called, or the milliseconds pass (a
    // negative value waits without limit). True when terminated.
    bool WaitForWork(int ms);
    // Ends one wait of WaitForWork.
    void Wake();

private:
    void run() override { Execute(); }

    bool m_suspended = true;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_terminated = false;
    bool m_woken = false;
};
