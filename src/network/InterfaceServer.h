#pragma once
// A client interface: the TCP server of one kind of client (publisher,
// board, signal, voice). It listens on its port, accepts sessions, keeps the
// latest dispatcher item of every code and turns the items into text
// messages for its sessions.
//
// Threads:
// - The main thread starts, reconfigures and stops the interface. Start binds
//   the listener and starts the server thread; Stop asks the thread to end,
//   joins it, then tells every live session goodbye and closes it.
// - The dispatcher thread calls QueueItem, which replaces a waiting item of
//   the same code and wakes the server thread. A lap is an event, not a
//   state: each lap waits in order until the server thread takes it, and goes
//   once to each session that was accepted when the lap was made. At most
//   MaxWaitingLaps laps wait; beyond that the oldest give way, with one log
//   line for each spell of overflow. The latest lap also stays, as the latest
//   item of a state code does: a session accepted after it was made gets it
//   once, in its place among the state items.
// - The server thread owns the listener and the sessions. It waits in one
//   poll over the listener, the sessions and a wake-up descriptor, and wakes
//   when an item arrives, a socket is ready, a session's timer is due or a
//   session's next cycle begins (at least once a second, so that the
//   manager can tell that it is alive). A session that has had its frame of
//   a cycle is not asked about its input until its next cycle.
//   Each time items arrived, a session was accepted or a retry fell due, it
//   hands every queued item to HandleItem; Broadcast sends each session the
//   message of an item once.

#include "model/CommonTypes.h"
#include "network/DispatcherItem.h"
#include "network/NetServices.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class IMonotonicClock;
class TBase_Client;
class TCore_LockList;
class TCore_Parameter;
class TNet_TextMessage;
struct TCore_InterfaceSettings;

// The listener ports the four interfaces are configured with, for the port
// a reject names. Written on the main thread, read by the server threads.
struct TNet_ListenerPorts {
    std::atomic<int> Publisher{30000};
    std::atomic<int> Board{30001};
    std::atomic<int> Signal{30002};
    std::atomic<int> Voice{30003};
    // The port of the interface that serves the client type; 0 for others.
    int ForClientType(int code) const;
};

// The settings section of a kind (the horn's is the Signal kind's).
TCore_InterfaceSettings &InterfaceSettingsOf(TCore_Parameter &parameters, TNet_InterfaceKind kind);
const TCore_InterfaceSettings &InterfaceSettingsOf(const TCore_Parameter &parameters, TNet_InterfaceKind kind);

class TBase_Interface : public INet_ItemTarget {
public:
    // The most laps that wait for the server thread (a few minutes of a
    // busy heat; they fit a session's send queue at once).
    static constexpr int MaxWaitingLaps = 2048;

    TBase_Interface(TNet_InterfaceKind kind, const TNet_Services &services, const TNet_ListenerPorts &ports);
    // The server thread calls the kind's HandleItem: the most-derived
    // destructor calls Stop() first, while the kind's members still exist.
    ~TBase_Interface() override;
    TBase_Interface(const TBase_Interface &) = delete;
    TBase_Interface &operator=(const TBase_Interface &) = delete;

    TNet_InterfaceKind Kind() const { return m_kind; }

    // ---- main thread ----
    // The settings object whose section of this kind the interface reads.
    void SetParameters(const TCore_Parameter *parameters);
    // When the effective address or the port differs from those in use, stops
    // listening; then, when the section is activated and nothing listens,
    // binds the listener and starts the server thread. A bind failure writes
    // a log line and posts a warning. True when listening afterwards.
    bool Start();
    // Deactivated: Stop; activated: Start; MaxConnections takes effect at once.
    void ApplySettings();
    // Ends the server thread, says goodbye to the live sessions, closes them
    // and the listener, and shows the count 0. Nothing when not listening.
    void Stop();
    bool IsListening() const { return m_listening; }
    int PortInUse() const { return m_port; }
    QString AddressInUse() const { return m_address; }
    // True when the address text or the port differs from those in use.
    bool NeedsRestart(const QString &address, int port) const;
    // The address to listen on: the configured one when this machine has it,
    // 127.0.0.1 when the machine reports no address, else its first address.
    QString EffectiveAddress(const QString &configured) const;

    // ---- any thread ----
    // A state item replaces the waiting item of its code; an event item (a
    // lap) becomes the latest lap and is appended to the waiting laps (not
    // while nothing listens: no session was there when it was made).
    void QueueItem(const TDispatcherItem &item) override;
    // Wakes the server thread (tests that step their clock use it).
    void Wake();
    // Sessions at the moment, accepted or not.
    int ClientCount() const { return m_clientCount; }
    // Clock reading of the server thread's last wake-up; 0 before it ran.
    int64_t LoopStampMs() const { return m_loopStamp; }
    // "Publishers", "Boards" ... (the status bar shows " Publishers: 2"), and
    // the status-bar panel.
    QString StatusText() const;
    int StatusPanel() const;
    // The section of the settings file the kind reads ("Publisher Interface").
    QString SectionName() const;
    // Items waiting: one per state code, and the laps not yet taken.
    int QueuedCount() const;

    // ---- for the sessions (server thread) ----
    IMonotonicClock &Clock() const;
    // The clock of the service cycles and the length of one: a session
    // handles one frame a cycle (50 ms; the board's 100 ms).
    IMonotonicClock &CycleClock() const;
    int64_t CycleMs() const { return m_kind == TNet_InterfaceKind::Board ? 100 : 50; }
    const TCore_LockList *LockList() const;
    int PortForClientType(int code) const { return m_ports.ForClientType(code); }
    TNet_Snapshot Snapshot() const;
    const TNet_Services &Services() const { return m_services; }
    // A session accepted a hello: the queued items go to it at once.
    void NoteAccepted();

protected:
    // ---- server thread ----
    virtual std::unique_ptr<TBase_Client> NewSession(int socket) = 0;
    // Builds and broadcasts the message of one queued item; codes the kind
    // does not handle are skipped. A state item is handed on again whenever
    // the queue is handled, so it relies on Broadcast's once-per-session rule;
    // not called while every accepted session has had the item under the key
    // of its code (the code in decimal). An event item is handed on once.
    virtual void HandleItem(const TDispatcherItem &item) = 0;

    // Sends the message to every accepted session that has not had the item
    // (key, stamp): plain, or for a compressible message compressed to
    // sessions with compression option 1 and not at all to those with an
    // option other than 0 and 1. While an event item is handed on, its
    // message goes to every session accepted before the item was made; while
    // the latest lap is handed on to the sessions accepted later, to those of
    // them that have not had it.
    void Broadcast(const TNet_TextMessage &message, const QString &key, uint64_t stamp);
    // Handle the queue again no later than ms from now (a rate-limited item
    // that waits).
    void RetryIn(int64_t ms);

    // True when some accepted session has not had the item (key, stamp).
    // The queue handler asks it for the key of the item's code before it
    // hands the item on, so a kind that keys by code never builds a message
    // nobody needs.
    bool AnySessionNeeds(const QString &key, uint64_t stamp) const;

    // Builds the item's message with the kind's builder (a configuration
    // item with the language index of the snapshot) and broadcasts it under
    // the key of its code.
    using TItemBuilder = std::optional<TNet_TextMessage> (*)(const TDispatcherItem &item, int32_t languageIndex);
    void BroadcastBuilt(const TDispatcherItem &item, TItemBuilder build);

    int SessionCount() const;
    TBase_Client *GetClient(int index) const;

    // The commands several kinds share.
    void SendRaceState(const TDispatcherItem &item, const QString &command);
    void SendCountdown(const TDispatcherItem &item);
    void SendLapData(const TDispatcherItem &item);
    void SendRaceMode(const TDispatcherItem &item);
    void SendConfiguration(const TDispatcherItem &item);
    // The race state of the last race-state message built (rsUndefined at
    // first; an unknown name gives an out-of-range value).
    TRaceState LastRaceState() const { return m_lastRaceState; }
    void SetLastRaceState(TRaceState state) { m_lastRaceState = state; }

private:
    class TLoop;
    friend class TLoop;

    const TNet_InterfaceKind m_kind;
    const TNet_Services m_services;
    const TNet_ListenerPorts &m_ports;
    const TCore_Parameter *m_parameters = nullptr;

    // A waiting item and its place in the order of arrival.
    struct TQueued {
        uint64_t Arrival = 0;
        std::unique_ptr<TDispatcherItem> Item;
        // The latest lap, for the sessions accepted after it was made.
        bool CatchUp = false;
    };
    mutable std::mutex m_queueLock;
    // The latest item of each state code, in the order they last came.
    std::vector<TQueued> m_queue;
    // The event items not yet taken by the server thread, oldest first.
    std::deque<TQueued> m_events;
    // The latest event item (lap), kept for the sessions that join later.
    TQueued m_latestEvent;
    uint64_t m_arrivals = 0;
    // An overflow spell was logged; it ends when the server thread takes
    // the laps and none was dropped since it took them before.
    bool m_eventOverflow = false;
    bool m_droppedSinceTake = false;

    // Writes the status text of the count when it differs from the one last
    // shown (server thread while listening, main thread otherwise).
    void SetShownCount(int count);
    // Copies of the queued state items and the waiting event items, handed to
    // HandleItem in the order they came. Without an accepted session the
    // event items are dropped (no session was served when they were made).
    void HandleQueue(bool anyAccepted);
    // True when some accepted session takes the event item of that stamp.
    bool AnySessionTakes(uint64_t stamp) const;
    // True when some session accepted after the latest event item was made
    // has not had it under the key.
    bool AnySessionCatchesUp(const QString &key, uint64_t stamp) const;
    void LogLine(const QString &text) const;
    // Writes a line to the system log; false when it could not be written
    // (no descriptor free for the file), so that the caller tries again.
    bool TryLogLine(const QString &text, int kind) const;
    // An accept failed for want of descriptors or memory (error): a system
    // message, once an episode; gives back the line for the system log,
    // which the server thread writes once a descriptor is free. The episode
    // ended (accepts worked and none failed for a while): a notice in place
    // of that message. Server thread.
    QString TellAcceptFailing(int error) const;
    void TellAcceptWorks() const;
    QString AcceptNoticeKey() const;

    std::unique_ptr<TLoop> m_loop;
    // The wake-up descriptor (an eventfd) the loop polls; lives as long as
    // the interface, so that QueueItem may write it at any time.
    int m_wakeFd = -1;
    // Items arrived or a session was accepted since the loop last handled
    // the queue.
    std::atomic<bool> m_workPending{false};
    // Server thread: clock reading at which the queue is handled again; -1
    // for none.
    int64_t m_retryDueMs = -1;
    // Server thread: the stamp of the event item being handed on; 0 for none.
    uint64_t m_eventStamp = 0;
    // Server thread: that item is the latest lap, handed on to the sessions
    // accepted after it was made.
    bool m_eventCatchUp = false;
    int m_configuredPort = 0;
    std::atomic<bool> m_listening{false};
    std::atomic<int> m_maxConnections{0};
    std::atomic<int> m_clientCount{0};
    std::atomic<int64_t> m_loopStamp{0};
    int m_port = 0;
    QString m_address;
    int m_shownCount = -1;
    TRaceState m_lastRaceState = TRaceState::rsUndefined;
};

// The common command builders, exposed for tests: the whole message each of
// the Send... operations above broadcasts. Integers default to 0 and texts
// to empty when the item lacks the key.
namespace NetCommands {
// Command, then State from the item's Value (rsStarted 1, rsInterrupted 3,
// rsPrepared 2, rsRaceOver 4, rsFinalized 5, rsIdle 0; none for the others).
TNet_TextMessage RaceState(const TDispatcherItem &item, const QString &command);
TNet_TextMessage Countdown(const TDispatcherItem &item);
TNet_TextMessage LapData(const TDispatcherItem &item);
TNet_TextMessage RaceMode(const TDispatcherItem &item);
TNet_TextMessage Configuration(int32_t languageIndex);
} // namespace NetCommands
