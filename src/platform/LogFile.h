#pragma once
// Plain text log files under the program folder's Logfile folder.
//
// Every entry is one line "ddmmyyyyhhnnss.zzz [I] text" ended by CR LF and
// written in Windows-1252 (characters the code page lacks become '?'). Files
// are appended to and never trimmed. The system, audit, debug, import, export
// and chip-card logs have fixed ids and folders; decoders and the FTP uploader
// add logs of their own in folders they name.
//
// Logs are written from worker threads too (a decoder's lines, decoder time
// offsets in the system log), so the manager and every log may be used from
// any thread: a log writes each line whole under its own lock, and the manager
// guards its list with another.
//
// A log that a device or peer can fill at its own pace (a decoder's
// communication log) gets limits (SetLimits): a budget of bytes per second and
// a size its file never grows beyond. What does not fit is left out before it
// is formatted, and the log says how many bytes it left out.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IMonotonicClock;

// Gives the local time for the time stamps and file names. Tests pass a fixed
// clock; by default it is the current local time. Must be safe to call from
// any thread.
using TCore_LogClock = std::function<QDateTime()>;

// Kinds of a log line; any other value writes nothing.
enum TCore_LogLineKind {
    lkInfo = 0,      // "[I]"
    lkError = 1,     // "[E]"
    lkReceived = 2,  // "[<]" data received from a device or peer
    lkSent = 3,      // "[>]" data sent
};

// How a log's file is named (from the moment the log object is made).
enum TCore_LogNameMode {
    nmDaily = 0,   // "LogFile [dd-mm-yyyy].log": one file per day
    nmPerRun = 1,  // "LogFile [dd-mm-yyyy hh.nn.ss].log": one file per run
};

// The limits of a log; 0 is no limit. Both count the bytes of whole lines as
// they reach the file (time stamp, mark, text, line end).
struct TCore_LogLimits {
    // Bytes of lines written in one second; a line that does not fit whole is
    // cut to what fits, the rest left out.
    int64_t BytesPerSecond = 0;
    // The size the file never grows beyond, also when it held lines before.
    int64_t MaxFileBytes = 0;
};

// One log file. The name is fixed when the object is made, so a daily log keeps
// writing to the file of the day it was made, also after midnight.
class TCore_Logfile {
public:
    // Remembers the name and its folder and creates the folder chain.
    explicit TCore_Logfile(const QString &fileName, TCore_LogClock clock = {});
    ~TCore_Logfile();
    TCore_Logfile(const TCore_Logfile &) = delete;
    TCore_Logfile &operator=(const TCore_Logfile &) = delete;

    // Closes the file, sets the id to -1 and keep-open to false, and creates
    // the folder with all missing parents.
    void Reset();

    // The reserve below a size limit that only the log's own notes may use,
    // so that the notes of what was left out still fit when data no longer
    // does.
    static constexpr int64_t NoteReserveBytes = 512;
    // How long the per-second budget lasts before it is renewed.
    static constexpr int64_t BudgetWindowMs = 1000;

    // Limits the log from now on, timing the budget on the clock, which must
    // outlive every further line (the notes written when the log is closed or
    // destroyed do not read it). Lines beyond a limit are left out: each
    // second in which bytes were left out gets a note "N bytes left out ..."
    // with the next line after it (or when the log is closed), and a file
    // that reached its size limit ends with a note saying so.
    void SetLimits(const TCore_LogLimits &limits, const IMonotonicClock &clock);
    TCore_LogLimits Limits() const;
    // Bytes of lines left out by the limits since the log was made: device
    // bytes for WriteBytes, bytes of text for WriteLine.
    int64_t BytesLeftOut() const;

    void WriteInfo(const QString &text);
    // Opens (or creates) the file, writes the time-stamped line and closes the
    // file again unless the log is kept open. A line that cannot be written is
    // lost without a report; the next line tries again.
    void WriteLine(const QString &text, int lineKind);
    // Logs raw device data: one character per byte, or with asHex the bytes as
    // upper-case hexadecimal digits ("02410D"). Raw bytes reach the file
    // unchanged. Bytes beyond the limits are not even formatted.
    void WriteBytes(const QByteArray &bytes, int lineKind, bool asHex);

    // Writes one time-stamped line to the open file, whatever the limits.
    // False when the file is not open, the kind is unknown or writing failed.
    bool FormatLine(const QString &text, int lineKind);
    // Opens the file for appending, creating it (and its folder chain) when
    // missing. True at once when already open.
    bool Open();
    // Closes the file when it is open, after the note of what the limits
    // left out, when one is due.
    bool Close();

    // Each character as its code in upper-case hexadecimal, at least two
    // digits, no separators: "AB" gives "4142".
    static QString BytesToHex(const QString &text);

    QString FileName() const { return m_fileName; }
    QString Folder() const { return m_folder; }
    bool IsOpen() const;
    bool KeepOpen() const;
    void SetKeepOpen(bool keepOpen);
    int32_t LogId() const;
    void SetLogId(int32_t logId);

private:
    // Writes a line whose text is payload, in the form the file holds: with
    // scale 2 the payload is bytes that go out as hexadecimal digits (two a
    // byte), with scale 1 as they are. The limits apply.
    void WriteEntry(const QByteArray &payload, int lineKind, int scale);
    // The bytes of a whole line around text of that many bytes.
    static int64_t LineBytes(int64_t textBytes);
    // Writes the time-stamped line of text bytes; counts the file's size.
    bool WriteFileLine(const QByteArray &text, int lineKind);
    // The note of the bytes left out that no note has told yet, when there
    // are any and it fits below the size limit; the file is open.
    void WriteLeftOutNote();
    // The file reached its size limit: the notes that say so, once.
    void ReachSizeLimit();
    // Closes the file without a note.
    void CloseFile();

    // Recursive: WriteLine holds the lock across Open, FormatLine and Close,
    // which are public and lock on their own as well.
    mutable std::recursive_mutex m_lock;
    QFile m_file;
    bool m_open = false;
    const QString m_fileName;
    const QString m_folder;
    bool m_keepOpen = false;
    // Atomic, so the manager can search its list while a log writes a line.
    std::atomic<int32_t> m_logId = -1;
    const TCore_LogClock m_clock;

    // The limits (none by default) and what they count, under m_lock.
    TCore_LogLimits m_limits;
    const IMonotonicClock *m_budgetClock = nullptr;
    bool m_budgetStarted = false;
    int64_t m_budgetStartMs = 0;
    int64_t m_budgetSpent = 0;
    // The size of the open file, read when it is opened.
    int64_t m_fileSize = 0;
    bool m_sizeLimitReached = false;
    // Left out in all, and not yet told by a note.
    int64_t m_leftOut = 0;
    int64_t m_leftOutUntold = 0;
};

// Owns the program's logs and finds them by log id. Log pointers it hands out
// stay valid until the manager is destroyed.
class TCore_LogManager {
public:
    static constexpr int32_t SystemLogId = 10000;
    static constexpr int32_t AuditLogId = 10001;
    static constexpr int32_t DebugLogId = 10002;
    static constexpr int32_t ImportLogId = 10010;
    static constexpr int32_t ExportLogId = 10011;
    static constexpr int32_t ChipCardLogId = 10020;

    // programFolder: the folder every log folder is relative to.
    explicit TCore_LogManager(const QString &programFolder, TCore_LogClock clock = {});
    ~TCore_LogManager();
    TCore_LogManager(const TCore_LogManager &) = delete;
    TCore_LogManager &operator=(const TCore_LogManager &) = delete;

    // The log with that id, or a new one in the id's folder named by nameMode.
    TCore_Logfile *GetLog(int32_t logId, int nameMode);
    // Writes a line to the log of that id; the import and export logs get one
    // file per run, every other id one file per day.
    void WriteLog(int32_t logId, const QString &text, int lineKind);
    void WriteLogEx(int32_t logId, int nameMode, const QString &text, int lineKind);
    // A new log in a folder relative to the program folder (either separator),
    // with an id of its own. The caller keeps the log and writes through it.
    TCore_Logfile *AddCustomLog(const QString &folder, bool keepOpen, int nameMode);

    static bool IsPerRunLog(int32_t logId);
    // Folder of a fixed log id relative to the program folder, with a trailing
    // '/'; "Logfile/" for any other id.
    static QString GetFolder(int32_t logId);
    // The file name for the current moment; any mode but nmPerRun is daily.
    QString GetFileName(int nameMode) const;

    // The first log with that id, or nullptr.
    TCore_Logfile *FindById(int32_t logId) const;
    int Count() const;
    // The log at the index, or nullptr when there is none.
    TCore_Logfile *Item(int index) const;

private:
    TCore_Logfile *FindLocked(int32_t logId) const;
    TCore_Logfile *AppendLocked(const QString &fileName, int32_t logId, bool keepOpen);

    const QString m_programFolder;
    const TCore_LogClock m_clock;
    mutable std::mutex m_lock;
    // Custom log ids count up from 2, far below the fixed ids.
    int32_t m_idCounter = 1;
    std::vector<std::unique_ptr<TCore_Logfile>> m_logs;
};
