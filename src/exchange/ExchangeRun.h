#pragma once
// What the import and the export runs share about running on the main
// thread: the stop flag the wizard sets, the pacing of the window's events
// during the long loops, and the emptying of the program's Temp/ folder
// around a run.

#include <QString>

#include <atomic>
#include <cstdint>

struct TImportServices;

// The run control of one chain (import or export): a stop asked for from
// any thread, and the window's events let run (the host's ProcessEvents) at
// most every 50 ms on the services' clock, or at once when forced.
class TRunPacer {
public:
    TRunPacer() = default;
    TRunPacer(const TRunPacer &) = delete;
    TRunPacer &operator=(const TRunPacer &) = delete;

    // Asks the running job to stop at its next check; any thread.
    void RequestStop() { m_stop.store(true); }
    bool StopRequested() const { return m_stop.load(); }
    // Zeroes the stop flag (a run starts).
    void ClearStop() { m_stop.store(false); }

    // The host's ProcessEvents when 50 ms have passed on the services' clock
    // (the system clock without one) since the last time, the first time,
    // or at once with force.
    void Yield(const TImportServices &services, bool force);

private:
    std::atomic<bool> m_stop{false};
    int64_t m_lastYield = 0;
    bool m_yielded = false;
};

// Removes what lies directly in <program folder>Temp/: files, hidden ones
// and links (a link itself goes, also one to a folder, and is never
// followed). Sub-folders and what they hold stay. Nothing when there is no
// Temp/ folder.
void EmptyTempFolder(const QString &programFolder);

// A run's message with the value (a cause, a file name) in its placeholder;
// a translation that lost the placeholder still shows the value, after ": ".
QString FillRunText(const QString &text, const QString &value);
