#pragma once
// The data dispatcher: the queue of numbered race items that the client
// interfaces send to their clients, and the thread that hands them on.
//
// The thread starts when the dispatcher is created and waits for items. For
// now no client interface exists to take an item, so each is taken from the
// queue and dropped; the interfaces come with the client network.
//
// Add may be called from any thread.

#include "network/WorkerThread.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// One race item: its dispatcher code and the keys it concerns.
struct TDispatcherItem {
    int32_t Code = 0;
    std::vector<int64_t> Keys;
};

class TCore_DataDispatcher : public TNet_WorkerThread {
public:
    // Runs at once.
    TCore_DataDispatcher();
    ~TCore_DataDispatcher() override;

    // Appends the item and wakes the thread.
    void Add(TDispatcherItem item);
    // Items not yet handed on.
    int WaitingCount() const;

protected:
    void Execute() override;

private:
    mutable std::mutex m_queueLock;
    std::deque<TDispatcherItem> m_queue;
};
