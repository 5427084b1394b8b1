#include "platform/WorkerThread.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtGlobal>

#include <exception>

namespace {

// How long the base destructor still waits for a thread that was not stopped
// (or did not end when it was).
constexpr int LastResortDeadlineMs = 5000;

} // namespace

TCore_WorkerThread::TCore_WorkerThread(QString name) : m_name(std::move(name)) {}

TCore_WorkerThread::~TCore_WorkerThread() {
    if (!m_thread)
        return;
    // Execute still running here means that it runs on a half-destroyed
    // object: the most-derived destructor forgot to call Stop.
    Q_ASSERT_X(m_stopCalled || !m_executing, "TCore_WorkerThread",
               "the most-derived destructor must call Stop()");
    if (!Stop(LastResortDeadlineMs)) {
        // Destroying a running QThread ends the program; a thread that will
        // not end is left to itself instead.
        qCritical("Worker thread \"%s\" did not end and is abandoned", qPrintable(m_name));
        (void)m_thread.release();
    }
}

bool TCore_WorkerThread::Resume() {
    if (StopRequested())
        return false;
    if (!m_suspended)
        return true;
    std::unique_ptr<QThread> thread(QThread::create([this] { Run(); }));
    thread->setObjectName(m_name);
    if (m_stackSize != 0)
        thread->setStackSize(m_stackSize);
    thread->start();
    // QThread::start tells a thread it could not create only with a warning:
    // such a thread neither runs nor has ended (one that started has at
    // least one of the two set, however quickly it ended).
    if (!thread->isRunning() && !thread->isFinished()) {
        qCritical("Worker thread \"%s\" could not be started", qPrintable(m_name));
        return false;
    }
    m_thread = std::move(thread);
    m_suspended = false;
    return true;
}

bool TCore_WorkerThread::IsRunning() const {
    return m_thread && m_thread->isRunning();
}

void TCore_WorkerThread::RequestStop() {
    m_stop.request_stop();
}

bool TCore_WorkerThread::Stop(int deadlineMs) {
    m_stopCalled = true;
    RequestStop();
    if (!m_thread)
        return true;
    return m_thread->wait(QDeadlineTimer(qMax(deadlineMs, 0)));
}

void TCore_WorkerThread::Run() {
    m_executing = true;
    try {
        Execute();
    } catch (const std::exception &e) {
        // An exception leaving a thread would end the program.
        qCritical("Worker thread \"%s\" ended by an error: %s", qPrintable(m_name), e.what());
    } catch (...) {
        qCritical("Worker thread \"%s\" ended by an unknown error", qPrintable(m_name));
    }
    m_executing = false;
}

bool StopWorkers(std::initializer_list<TCore_WorkerThread *> workers, int deadlineMs,
                 const std::function<void(TCore_WorkerThread &, bool)> &onStopped) {
    for (TCore_WorkerThread *worker : workers)
        if (worker)
            worker->RequestStop();
    const QDeadlineTimer deadline(qMax(deadlineMs, 0));
    bool allEnded = true;
    for (TCore_WorkerThread *worker : workers) {
        if (!worker || worker->IsSuspended())
            continue;
        const bool ended = worker->Stop(int(deadline.remainingTime()));
        allEnded = allEnded && ended;
        if (onStopped)
            onStopped(*worker, ended);
    }
    return allEnded;
}
