#pragma once
// A decoder without a device for tests of the decoder base: a race engine
// that records the passings it gets, a clock that tests step from any thread,
// and a decoder whose thread hands over the passings a test queues.
//
// No test asserts how fast something ran: a wait for a condition gives up only
// after HangGuardMs, so a busy machine passes the same tests.

#include "decoders/DecoderBase.h"
#include "platform/LogFile.h"
#include "platform/MainThreadPort.h"

#include "FakeRaceServices.h"
#include "HangGuard.h"
#include "MapTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

// A monotonic clock that the test steps; safe to read from the decoder thread.
class TSteppedClock final : public IMonotonicClock {
public:
    int64_t NowMs() const override { return m_now.load(); }
    void Set(int64_t ms) { m_now = ms; }
    void Advance(int64_t ms) { m_now += ms; }

private:
    std::atomic<int64_t> m_now = 0;
};

// The race engine's side: records every passing with the thread it reached.
class TRecordingSink final : public IDecoder_PassingSink {
public:
    TRaceState GetRaceState() const override { return raceState.load(); }
    void AddPassing(const TDecoder_Passing &passing) override {
        if (failEntry)
            throw std::runtime_error("lap entry failed");
        passings.push_back(passing);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        if (onEntry)
            onEntry();
    }
    void DecoderOffsetChanged(int64_t decoderOffset) override { offsets.push_back(decoderOffset); }

    std::atomic<TRaceState> raceState = TRaceState::rsIdle;
    bool failEntry = false;
    // Runs in every lap entry, as the race engine's work takes its time
    // there (a test steps the clock with it).
    std::function<void()> onEntry;
    // Main thread only.
    std::vector<TDecoder_Passing> passings;
    std::vector<bool> onMainThread;
    std::vector<int64_t> offsets;
};

// A device that connects, initialises and disconnects as the test says, and
// whose thread hands over the passings queued with Queue, one per round.
class TTestDecoder final : public TBase_Decoder {
public:
    static constexpr int NameTextId = 1191;
    static constexpr int16_t SourceCode = 3;

    explicit TTestDecoder(const TDecoder_Services &services) : TBase_Decoder(services, NameTextId, SourceCode) {}
    ~TTestDecoder() override { Stop(); }

    bool SettingsChanged() override { return settingsChanged; }
    bool Connect() override {
        AddCall("Connect");
        SetConnected(connectResult);
        return connectResult;
    }
    bool Disconnect() override {
        AddCall("Disconnect");
        if (throwOnDisconnect)
            throw std::runtime_error("port gone");
        return disconnectResult;
    }
    bool Initialize() override {
        AddCall("Initialize");
        return initializeResult;
    }
    bool SyncDecoderTime(TRaceStart) override {
        AddCall("Sync");
        return true;
    }

    // Any thread: a passing for the decoder thread to hand over.
    void Queue(TDecoder_Passing passing) {
        std::lock_guard guard(m_lock);
        m_queued.push_back(std::move(passing));
    }
    int HandedOver() const { return m_handedOver.load(); }
    int Refused() const { return m_refused.load(); }

    using TBase_Decoder::LinkLost;
    using TBase_Decoder::PostMessage;
    using TBase_Decoder::RecoverLink;
    using TBase_Decoder::ReleaseOverdueHeldPassings;

    // Any thread: the calls so far, in order ("Connect", "Initialize",
    // "Sync", "Disconnect", "CloseLink").
    std::vector<std::string> Calls() const {
        std::lock_guard guard(m_callLock);
        return m_calls;
    }
    void ClearCalls() {
        std::lock_guard guard(m_callLock);
        m_calls.clear();
    }

    bool settingsChanged = true;
    std::atomic<bool> connectResult = true;
    bool disconnectResult = true;
    bool initializeResult = true;
    bool throwOnDisconnect = false;

protected:
    void CloseLink() override { AddCall("CloseLink"); }

    void RunRound() override {
        std::optional<TDecoder_Passing> next;
        {
            std::lock_guard guard(m_lock);
            if (!m_queued.empty()) {
                next = std::move(m_queued.front());
                m_queued.pop_front();
            }
        }
        if (!next) {
            TBase_Decoder::RunRound();
            return;
        }
        DataReceived();
        if (HandOverPassing(std::move(*next)))
            ++m_handedOver;
        else
            ++m_refused;
    }

private:
    void AddCall(std::string call) {
        std::lock_guard guard(m_callLock);
        m_calls.push_back(std::move(call));
    }

    mutable std::mutex m_callLock;
    std::vector<std::string> m_calls;  // guarded by m_callLock
    std::mutex m_lock;
    std::deque<TDecoder_Passing> m_queued;
    std::atomic<int> m_handedOver = 0;
    std::atomic<int> m_refused = 0;
};

// Everything a decoder needs, in a temporary program folder.
struct TDecoderTestServices {
    TDecoderTestServices()
        : logManager(folder.path()), texts({{1191, QStringLiteral("AMBrc3")},
                                            {21028, QStringLiteral("No data from '%s'")},
                                            {21020, QStringLiteral("Passing lost: [%s]")},
                                            {TBase_Decoder::LinkLostTextId, QStringLiteral("Link to '%s' lost")},
                                            {TBase_Decoder::LinkBackTextId, QStringLiteral("Link to '%s' back")}}) {}

    TDecoder_Services Services() {
        TDecoder_Services services;
        services.MainThread = &port;
        services.SystemMessages = &messages;
        services.LogManager = &logManager;
        services.Sink = &sink;
        services.Texts = &texts;
        services.Clock = &clock;
        return services;
    }

    // Runs the main thread's events until the condition holds or the time is
    // up; whether it holds.
    static bool PumpUntil(const std::function<bool()> &condition, int timeoutMs = HangGuardMs) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }
    // Lets the decoders' clock run in steps while the main thread's events
    // run, until the condition holds; whether it does before the hang guard.
    // Step by step a decoder sees every retry fall due.
    bool StepClockUntil(const std::function<bool()> &condition, int stepMs = 100) {
        return PumpUntil([&] {
            if (condition())
                return true;
            clock.Advance(stepMs);
            QThread::msleep(2);
            return false;
        });
    }

    // What the System log holds, all its files.
    QString SystemLog() const {
        QDir logs(folder.filePath(TCore_LogManager::GetFolder(TCore_LogManager::SystemLogId)));
        QString all;
        for (const QString &name : logs.entryList(QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromLatin1(file.readAll());
        }
        return all;
    }

    QTemporaryDir folder;
    TCore_MainThreadPort port;
    TRecordedSystemMessages messages;
    TCore_LogManager logManager;
    TRecordingSink sink;
    TMapTexts texts;
    TSteppedClock clock;
};

// Initialize as the manager calls it, then the outcome of the start-up
// handshake that it may have begun on the decoder thread: the main thread's
// events run meanwhile, as the outcome arrives there.
inline bool InitializeAndAwaitStartUp(TBase_Decoder &decoder, int timeoutMs = HangGuardMs) {
    if (!decoder.Initialize())
        return false;
    if (!decoder.IsStartingUp())
        return true;
    return TDecoderTestServices::PumpUntil([&] { return !decoder.IsStartingUp(); }, timeoutMs) &&
           decoder.LastStartUpSucceeded();
}

// What the decoder manager's FreeDecoder relies on: told to stop, the thread
// ends (whatever it was waiting for) rather than hanging.
inline void ExpectStopsPromptly(TBase_Decoder &decoder) {
    EXPECT_TRUE(decoder.Stop(HangGuardMs));
}
// The earlier name of the same check.
inline void ExpectStopsWithinASecond(TBase_Decoder &decoder) {
    ExpectStopsPromptly(decoder);
}
