#pragma once
// What the client interfaces take from above them: the platform services,
// the clock, this machine's addresses, the status bar and a snapshot of the
// application state their messages need.
//
// The interface threads never read the race manager, the database or the
// application's configuration. The main thread copies what they need into
// a TNet_SharedState whenever it changes (language switch, event loaded, logo
// changed), and the threads read the latest copy.

#include "platform/PlatformServices.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <mutex>

class IMonotonicClock;
class TCore_LockList;

// The application state as the interfaces see it.
struct TNet_Snapshot {
    // File index of the user-interface language; -1 before one was chosen.
    int32_t LanguageIndex = -1;
    // The configured report logo: its full path (under Template/Layout/Images).
    QString LogoFile;
    // The loaded event: key 0 when none is loaded.
    int64_t EventKey = 0;
    QString EventName;
    // The event's date as the reports write it.
    QString EventDate;
    // The full path of the event's own logo when its logo flag is set and the
    // file exists; empty otherwise (the configured logo is used).
    QString EventLogoFile;
};

// The latest snapshot, written on the main thread and read on any.
class TNet_SharedState {
public:
    void Set(const TNet_Snapshot &snapshot) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_snapshot = snapshot;
    }
    TNet_Snapshot Get() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_snapshot;
    }

private:
    mutable std::mutex m_lock;
    TNet_Snapshot m_snapshot;
};

// The four client interfaces, in the order the manager keeps them.
enum class TNet_InterfaceKind { Voice = 0, Board = 1, Signal = 2, Publisher = 3 };

struct TNet_Services {
    // Logs, system messages and the main-thread port; any may be null.
    TCore_PlatformServices Platform;
    // Time for keep-alives, stop watches and the rate limits; the system's
    // when null.
    IMonotonicClock *Clock = nullptr;
    // Time of the service cycles, which pace the frames read from each
    // client (one a cycle); the system's when null. Apart from Clock so that
    // a test may step the time-outs by hand while its clients are served as
    // they send, or hold the cycles to see what one of them does.
    IMonotonicClock *CycleClock = nullptr;
    // This machine's IPv4 addresses; GetLocalIpAddresses when empty.
    std::function<QStringList()> LocalAddresses;
    // Writes a status-bar panel; called on the main thread (through the
    // main-thread port when there is one, else directly).
    std::function<void(int panel, const QString &text)> ShowStatus;
    // Any thread: posts a system message of that kind and title whose text
    // is the user-interface text of textId with its placeholders filled by
    // the values in order (FillPlaceholders); the core looks the text up on
    // the main thread. Nothing when unset.
    std::function<void(int kind, const QString &title, int textId, const QVariantList &values)> PostNotice;
    // The application state; an empty snapshot when null.
    const TNet_SharedState *State = nullptr;
    // The address lock list of each kind, by TNet_InterfaceKind; null: none
    // is locked. Read-only once the interfaces run.
    const TCore_LockList *LockLists[4] = {nullptr, nullptr, nullptr, nullptr};
};
