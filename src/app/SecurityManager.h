#pragma once
// Keeps the main window's menus and race actions in step with the program's
// state: whether an event is loaded and which race window runs.
//
// An online race and an event exclude each other: with an event loaded the
// online race is off; without one the event's race windows are off. A running
// qualifying window keeps the final race off and the other way round, and the
// final manager asks which race kind runs.
//
// The security manager also has the five address lock lists of the client
// interfaces (server, voice, board, signal, publisher) loaded, once, at
// creation.
//
// Main thread only.

#include <QString>

#include <cstdint>
#include <functional>

// The race window that runs.
enum TCore_RaceKind : uint8_t {
    rkOnline = 0,
    rkQualy = 3,
    rkFinal = 4,
    rkNone = 5,
};

// The main window's top-level menus the security manager switches.
enum class TCore_MainMenu {
    File,
    MasterData,
    Settings,
    Tools,
    Windows,
    Help,
    ListAdministration,
    Classification,
};

// The main window's actions the security manager switches, by their action
// names.
enum class TCore_MainAction {
    PracticeRace,   // actPracticeRace
    TrainingRace,   // actTrainingRace
    QualyRace,      // actQualyRace
    FinalRace,      // actFinalRace
    CloseRace,      // actCloseRace
    OnlineRace,     // actOnlineRace
    ImportData,     // actImportData
};

// The address lock lists, in the order they are loaded.
enum class TCore_LockListKind {
    Server,
    Voice,
    Board,
    Signal,
    Publisher,
};

// What the security manager acts on: the main window's menus, actions and
// caption, and the race manager's event.
class ICore_SecurityHost {
public:
    virtual ~ICore_SecurityHost() = default;
    virtual void SetMenuEnabled(TCore_MainMenu menu, bool enabled) = 0;
    virtual void SetActionEnabled(TCore_MainAction action, bool enabled) = 0;
    virtual void SetActionVisible(TCore_MainAction action, bool visible) = 0;
    // The main window's event name.
    virtual void SetEventCaption(const QString &eventName) = 0;
    // The name of the race manager's event.
    virtual QString GetEventName() const = 0;
    // Clears the race manager's event object.
    virtual void ResetEvent() = 0;
};

// Loads one lock list from the full path of its file; a missing file gives an
// empty list (nobody is locked).
using TCore_LockListLoader = std::function<void(TCore_LockListKind kind, const QString &path)>;

class TCore_SecurityManager {
public:
    // programFolder: the folder the lock files are relative to (with or
    // without a trailing '/'). Runs Init.
    TCore_SecurityManager(const QString &programFolder, ICore_SecurityHost &host,
                          TCore_LockListLoader loadLockList = {});

    TCore_SecurityManager(const TCore_SecurityManager &) = delete;
    TCore_SecurityManager &operator=(const TCore_SecurityManager &) = delete;

    // No event, no race: the File, Master data, Settings, Tools, Windows and
    // Help menus on, List administration and Classification off, the event's
    // race actions and closing the event off, the online race visible and
    // on. Then loads the lock lists in the order Server, Voice, Board,
    // Signal, Publisher from Config/Locks/<Kind>.ini.
    void Init();

    // An event was loaded: List administration and Classification on, the
    // import and the event's race actions on, the online race off; the
    // caption shows the event's name.
    void EventOpened();
    // The event was closed or a new one is being set up: the race manager's
    // event is reset, List administration and Classification off, the import
    // on, the event's race actions off, the online race on; the caption shows
    // the reset event's name.
    void EventClosed();

    // Called with true when that race window starts, with false when it
    // closes. The race kind follows (back to rkNone on false). A qualifying
    // window switches the practice, training and final races off while it
    // runs, a final window the practice, training and qualifying races; they
    // come back on when it closes, unless no event is loaded any more.
    void SetQualyRaceRunning(bool running);
    void SetFinalRaceRunning(bool running);
    void SetOnlineRaceRunning(bool running);

    TCore_RaceKind GetRaceKind() const { return m_raceKind; }
    bool IsEventOpen() const { return m_eventOpen; }

    // The lock file of the kind relative to the program folder:
    // "Config/Locks/Server.ini" and so on.
    static QString LockFileName(TCore_LockListKind kind);

private:
    void SetEventMenus(bool eventOpen);
    void SetEventRaceActions(bool enabled);
    // The race window of that kind starts or closes: practice, training and
    // the other of qualifying and final are off while it runs.
    void SetRaceRunning(TCore_RaceKind kind, bool running, TCore_MainAction otherRace);

    const QString m_programFolder;
    ICore_SecurityHost &m_host;
    const TCore_LockListLoader m_loadLockList;
    bool m_eventOpen = false;
    TCore_RaceKind m_raceKind = rkNone;
};
