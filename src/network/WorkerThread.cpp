/*
 * Runs a worker on two flags under one lock: Wake sets one that the next wait uses up, Terminate
 * sets one that stays, and both notify the condition WaitForWork sleeps on.
 */
#include "network/WorkerThread.h"

#include <chrono>

TNet_WorkerThread::~TNet_WorkerThread() {
    Stop();
}

void TNet_WorkerThread::Resume() {
    if (!m_suspended)
        return;
    // Never set back, so a later Resume cannot restart an ended thread.
    m_suspended = false;
    start();
}

void TNet_WorkerThread::Terminate() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock; otherwise a waiter between its check and its sleep would miss the
        // notify.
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

bool TNet_WorkerThread::IsTerminated() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_terminated;
}

void TNet_WorkerThread::Execute() {
    while (!WaitForWork(-1)) {
    }
}

bool TNet_WorkerThread::WaitForWork(int ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto ready = [this] { return m_terminated || m_woken; };
    if (ms < 0)
        m_wake.wait(guard, ready);
    else
        m_wake.wait_for(guard, std::chrono::milliseconds(ms), ready);
    // Uses up the wake: three Wake calls before a wait end only that one.
    m_woken = false;
    return m_terminated;
}

void TNet_WorkerThread::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_woken = true;
    }
    m_wake.notify_all();
}
