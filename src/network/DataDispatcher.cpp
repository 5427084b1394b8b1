#include "network/DataDispatcher.h"

TCore_DataDispatcher::TCore_DataDispatcher() {
    Resume();
}

TCore_DataDispatcher::~TCore_DataDispatcher() {
    Stop();
}

void TCore_DataDispatcher::Add(TDispatcherItem item) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.push_back(std::move(item));
    }
    Wake();
}

int TCore_DataDispatcher::WaitingCount() const {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return int(m_queue.size());
}

void TCore_DataDispatcher::Execute() {
    for (;;) {
        for (;;) {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_queue.empty())
                break;
            m_queue.pop_front();
        }
        if (WaitForWork(-1))
            return;
    }
}
