#pragma once
// A client interface in miniature for the data dispatcher's tests: it takes
// every item the dispatcher hands on and keeps a copy, in order. A test posts
// what it examines, then a marker item, and waits for the marker: all that
// was posted before it has arrived by then.

#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"

#include "HangGuard.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class TRecordingTarget : public INet_ItemTarget {
public:
    // A code no part of the program posts.
    static constexpr int32_t kMarkerCode = 9999;

    void QueueItem(const TDispatcherItem &item) override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_items.push_back(item.Clone());
        }
        m_arrived.notify_all();
    }

    // Waits until count items have arrived; false after the hang limit.
    bool WaitForCount(size_t count, int limitMs = HangGuardMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(limitMs),
                                  [this, count] { return m_items.size() >= count; });
    }

    // Posts a marker with the value and waits for it; gives the items that
    // arrived before it since the last marker (the marker left out).
    std::vector<std::unique_ptr<TDispatcherItem>> Drain(TCore_DataDispatcher &dispatcher, bool *ok = nullptr)
    {
        const int32_t marker = ++m_markers;
        dispatcher.PostIntegerValue(kMarkerCode, marker);
        std::unique_lock<std::mutex> lock(m_lock);
        const bool arrived = m_arrived.wait_for(lock, std::chrono::milliseconds(HangGuardMs), [this, marker] {
            for (const auto &item : m_items)
                if (item->Code() == kMarkerCode && item->GetInteger(QStringLiteral("Value")) == marker)
                    return true;
            return false;
        });
        if (ok)
            *ok = arrived;
        std::vector<std::unique_ptr<TDispatcherItem>> taken;
        for (auto &item : m_items) {
            if (item->Code() == kMarkerCode)
                break;
            taken.push_back(std::move(item));
        }
        m_items.clear();
        return taken;
    }

    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items.size();
    }
    // A copy of the item at that place.
    std::unique_ptr<TDispatcherItem> At(size_t index) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return index < m_items.size() ? m_items[index]->Clone() : nullptr;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<std::unique_ptr<TDispatcherItem>> m_items;
    int32_t m_markers = 0;
};
