#pragma once
// The archive of events. The live event database (Database/event.db) holds
// the race data of one event at a time: the event whose `archived` flag is
// false. Every other event keeps its race data in an archive file of its
// own, Archiv/<f_key of the event>: a ZIP archive with one entry, "event.db",
// a consistent copy of the event database as it was when the event was
// archived.
//
// The archive manager moves race data between the live database and the
// archive files: it archives the open event before a new event is set up or
// an event is removed, swaps in an empty event database (reset) and brings
// an archived event back (restore), after which the event migrations bring
// an older file up to date.
//
// Nothing is ever lost on the way:
// - an event is flagged archived only once its archive file is written
//   whole; a failed archive leaves the flag unset and the live data alone;
// - opening an archived event (mode 0) reads and checks its archive before
//   the open event is archived, and a failure after the swap (the flag,
//   the migrations) puts the open event back from the archive just
//   written: the job succeeds whole or leaves both events as they were;
// - the reset refuses while an event's race data live only in the live
//   database (an event that is not archived), and the restore refuses while
//   another event is open;
// - the event database is replaced in one rename by a file prepared and
//   checked beside it, and only after the database closed; when closing
//   fails, nothing is replaced;
// - of an archive only the entry "event.db" is read, and written to a file
//   of our own naming: entry names never become paths.
//
// The manager itself shows nothing: each job reports its steps (1 saving
// the database, 2 loading the database, 3 clearing the database, 4
// finalizing the archive, with the time the step stays on view) through
// OnStep, which the progress window follows.
//
// Main thread only. While a job runs the database is closed for a moment
// (around the swap); nothing else may use it meanwhile.

#include <QString>

#include <exception>
#include <functional>

class TNexus_ServerEngine;
class TQOR_Event;
class TQOR_EventList;
class TSqliteDb;

// The jobs of TCore_ArchiveManager::Process.
namespace ArchiveMode {
// Archive the open event (when there is one; every one, should there be
// more), then restore the given archived event.
constexpr int kOpenArchived = 0;
// Archive the given event (unless archived already), then reset.
constexpr int kArchiveEvent = 1;
// Archive the open event (when there is one; every one, should there be
// more), then reset.
constexpr int kArchiveOpenEvent = 2;
} // namespace ArchiveMode

// The steps the progress window shows, and how long each stays on view.
namespace ArchiveStep {
constexpr int kSaving = 1;
constexpr int kLoading = 2;
constexpr int kClearing = 3;
constexpr int kFinalizing = 4;
constexpr int kStepMs = 400;
constexpr int kFinalMs = 1500;
} // namespace ArchiveStep

class TCore_ArchiveManager {
public:
    // Closes or opens the database (every table object with it); false on
    // any error.
    using TDatabaseSwitch = std::function<bool()>;
    // Brings the race data of a restored event up to the current data
    // version; false when a step failed.
    using TEventUpdate = std::function<bool(TQOR_Event &event)>;
    // A step of a job (ArchiveStep) and the time in ms it stays on view.
    using TStepEvent = std::function<void(int step, int pauseMs)>;

    // The program folder holds Archiv/, Database/ and Temp/. The events are
    // the master data's list, whose `archived` flags tell which event is
    // open. Until SetDatabaseSwitch, the engine is closed and opened
    // directly; until SetEventUpdate, a restored event is taken as it is.
    TCore_ArchiveManager(const QString &programFolder, TNexus_ServerEngine &engine, TQOR_EventList &events);
    TCore_ArchiveManager(const TCore_ArchiveManager &) = delete;
    TCore_ArchiveManager &operator=(const TCore_ArchiveManager &) = delete;

    void SetDatabaseSwitch(TDatabaseSwitch close, TDatabaseSwitch open);
    void SetEventUpdate(TEventUpdate update) { m_eventUpdate = std::move(update); }
    // The most an event database may be to be archived or restored
    // (ArchiveLimits::kMaxEventDatabaseSize unless set; tests set less).
    void SetMaxEventDatabaseSize(qint64 bytes) { m_maxEventDatabaseSize = bytes; }
    TStepEvent OnStep;

    // One job (ArchiveMode); returns its success. A job stops at the first
    // part that fails: an archive that could not be written is never
    // followed by a reset or a restore. Modes 1 and 2 without an event to
    // work on, mode 0 with an event that is not archived and unknown modes
    // do nothing and give true.
    bool Process(TQOR_Event *event, int mode);

    // True when some event of the list is not archived.
    bool HasOpenEvent() const;

    // Writes the event's archive from the live database and flags the event
    // archived (its update writes the audit line). An event archived
    // already is left alone (its archive holds its data) and gives true.
    // False, with flag and live data untouched, when the archive file could
    // not be written whole or the event has no f_key to name it.
    bool ArchiveEvent(TQOR_Event &event);
    // Brings the archived event's race data back into the live database,
    // clears its flag and runs the event migrations on it. An event that is
    // not archived is open already and gives true. False, with nothing
    // changed, while another event is open (its race data would be lost),
    // or when the archive is missing or unreadable; false also when the
    // migrations failed after the data came back.
    bool RestoreEvent(TQOR_Event &event);
    // Swaps in an empty event database made from the schema. False, with
    // the live database untouched, while an event is open or when the
    // database cannot be closed; false also when it cannot be opened again.
    bool ResetEventTables();
    // Why the last ArchiveEvent, RestoreEvent or ResetEventTables failed:
    // the file and the cause in plain words ("<file>: <cause>"), empty when
    // it succeeded or said nothing more.
    const QString &LastError() const { return m_lastError; }

    // Writes a consistent copy of the live event database into the archive
    // file of that name (a bare file name) in Archiv/, created when
    // missing. The copy (in Temp/) is compressed into the archive a piece
    // at a time, so memory stays small however large the database. The file
    // is replaced only once the new one is complete; a failure leaves no
    // part of the new one, and LastError names the cause (a full disk is
    // said of the folder, with a system message).
    bool WriteArchive(const QString &name);
    // Reads the archive file of that name and writes its event database to
    // the target file, checked and with every missing event table added.
    // An archive without entries gives an empty event database. Only the
    // entry "event.db" (without folder part, letter case ignored; of two,
    // the later) is read, a piece at a time straight into the file: an
    // event database that states more than an event database may be
    // (ArchiveLimits) or more than the disk has free is refused before a
    // byte is written. With an owner, an event database whose race data
    // name another event is refused too, whether or not they name the owner
    // beside it (rows of no event and an event without race data are the
    // owner's). Each refusal leaves
    // no target file and posts a system message that says why: the archive
    // is missing, empty, unreadable or holds no event database, is too
    // large, belongs to another event (naming the file), or the disk is
    // full (naming the folder); LastError says the same.
    bool ExtractArchive(const QString &name, const QString &targetFile, const TQOR_Event *owner = nullptr);
    // Creates every event table the database file lacks (its "main"
    // schema), in one transaction. Database errors reach the caller.
    static void FillMissingTables(TSqliteDb &db);

    // Removes what a job cut short (the program killed, the machine down)
    // left behind: the event database a reset or restore prepared beside
    // the live one, its journal and unfinished files, the copies in Temp/
    // an archive is made from and the unfinished archives ("*.part") in
    // Archiv/. For the start, before any job runs.
    void RemoveLeftovers() const;

    // Archiv/ below the program folder, with trailing '/'.
    QString GetArchiveFolder() const;
    QString GetArchivePath(const QString &name) const { return GetArchiveFolder() + name; }
    // The name of the one entry of an archive file.
    static QString EventEntryName() { return QStringLiteral("event.db"); }

private:
    bool ArchiveOpenEvent();
    void ShowStep(int step, int pauseMs) const;
    // The event database in the target file: a new one when it is missing,
    // checked, missing tables added, left without journal files. On false,
    // diskFull (may be null) tells whether a full disk was the cause.
    bool PrepareEventFile(const QString &file, bool *diskFull = nullptr);
    // True when the event database in the file holds the owner's race data
    // (see ExtractArchive); otherwise posts why and keeps it as LastError.
    bool BelongsTo(const QString &file, const TQOR_Event &owner);
    // Closes the database, puts the prepared file in place of the event
    // database and opens the database again.
    bool SwapInEventFile(const QString &preparedFile);
    // The file beside the event database that a reset or restore prepares.
    QString PreparedEventFile() const;
    bool SetArchivedFlag(TQOR_Event &event, bool archived);
    void PostError(const QString &text) const;
    // Keeps the file and the cause of the first failure of a job; false.
    bool Fail(const QString &file, const QString &cause);
    // A database error as its cause, without the statement and the files it
    // names in front.
    QString DatabaseCause(const std::exception &error) const;

    QString m_programFolder;
    TNexus_ServerEngine &m_engine;
    TQOR_EventList &m_events;
    TDatabaseSwitch m_closeDatabase;
    TDatabaseSwitch m_openDatabase;
    TEventUpdate m_eventUpdate;
    QString m_lastError;
    qint64 m_maxEventDatabaseSize;
};
