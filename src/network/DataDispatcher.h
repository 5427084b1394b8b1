#pragma once
// The data dispatcher: the race engine and the race windows post live race
// data as numbered items on the main thread; the dispatcher's thread hands a
// copy of each to every client interface, which sends it to its clients.
//
// Posting only builds one item and appends it under a short lock, then wakes
// the thread: it never waits for the network. The thread hands on everything
// queued, in order, each time it wakes.

#include "network/DispatcherItem.h"
#include "platform/WorkerThread.h"
#include "race/RaceOutput.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class TNet_SharedState;

class TCore_DataDispatcher final : public TCore_WorkerThread, public IRace_Dispatcher {
public:
    // Runs at once; items posted before there are targets are dropped.
    TCore_DataDispatcher();
    ~TCore_DataDispatcher() override;

    // Any thread: the interfaces that take the items, in the order they get
    // them (voice, board, signal, publisher). Empty: items are dropped.
    void SetTargets(std::vector<INet_ItemTarget *> targets);
    // Main thread: where item 201 takes the loaded event's name and date
    // from; none (the default) leaves them empty. Not owned.
    void SetSharedState(const TNet_SharedState *state);

    void Enqueue(std::unique_ptr<TDispatcherItem> item);
    // The item at that index, taken out of the queue; none past the end.
    std::unique_ptr<TDispatcherItem> Dequeue(int index);
    // Items waiting to be handed on.
    int QueuedCount() const;

    // The race engine's and the race windows' items.
    void PostRaceState(TRaceState state) override;
    void PostRaceTime(uint32_t raceSeconds, uint32_t elapsedSeconds, uint32_t remainingSeconds) override;
    void PostAfterTime(uint32_t seconds) override;
    void PostScheduleDivergence(uint32_t seconds, TScheduleState state) override;
    // Item 401 only: the main window's notice is the caller's.
    void PostRaceFinished(uint32_t carNumber, uint32_t pilotNumber) override;
    void PostGroupResults(const TQOR_Group &group) override;
    void PostLapData(const QString &name, const QString &firstName, uint32_t carNumber, uint32_t absoluteTime,
                     uint32_t lapTime, int32_t lapNumber) override;
    void PostLoopPassed() override;
    void PostCountdown(int seconds) override;
    void PostGroupInfo(const TQOR_Group &group, const QString &sectionName, int bestCount, bool bestN,
                       int heatNumber, const QString &caption) override;
    void PostOffTime(uint32_t lockTimeMs) override;
    void PostRecordInfo(const QString &name, const QString &bestLap, int kind, int laps) override;
    void PostRaceMode(uint8_t startMode) override;
    void PostRatingScheme(uint8_t ratingScheme) override;
    // Items 100 and 602, in that order.
    void PostEventData(int64_t eventKey) override;

    void PostRemainingMinutes(uint32_t minutes);
    void PostRemainingSeconds(uint32_t seconds);
    void PostLogoRefresh();
    void PostConfiguration();
    // Any code with the single key Value.
    void PostIntegerValue(int32_t code, int32_t value);
    void PostInt64Value(int32_t code, int64_t value);
    void PostTextValue(int32_t code, const QString &value);

private:
    void Execute() override;

    // Queued under the lock, and the thread woken.
    void Post(std::unique_ptr<TDispatcherItem> item);

    mutable std::mutex m_lock;
    std::condition_variable_any m_wake;
    std::deque<std::unique_ptr<TDispatcherItem>> m_queue;
    // Held while an item is handed on, so that targets replaced by
    // SetTargets get nothing more once it returns.
    std::mutex m_targetLock;
    std::vector<INet_ItemTarget *> m_targets;
    std::atomic<const TNet_SharedState *> m_state{nullptr};
};

// The participant rows of item 200 for the group's current ranking: Count
// and the 25 keys A n to Y n of each row (at most 30 rows). Exposed for tests.
void AddGroupResultRows(TDispatcherItem &item, const TQOR_Group &group);
