#include "platform/WorkerThread.h"

TNet_WorkerThread::~TNet_WorkerThread() {
    Stop();
}

void TNet_WorkerThread::Resume() {
    if (!m_suspended)
        return;
    m_suspended = false;
    start();
}

void TNet_WorkerThread::Terminate() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_terminated = true;
    }
    m_wake.notify_all();
}

void TNet_WorkerThread::WaitFor() {
    if (!m_suspended)
        wait();
}

void TNet_WorkerThread::Stop() {
    Terminate();
    WaitFor();
}

void TNet_WorkerThread::run() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_wake.wait(guard, [this] { return m_terminated; });
}
