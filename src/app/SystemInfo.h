#pragma once
// What the program knows about itself and the machine, and the two checks
// that keep a second copy of the program from running.
//
// Version information: every executable of the program carries a version
// block, a marker followed by "Key=Value" texts (FileVersion, FileDescription,
// ProductName ...), which TInfGetVersion finds in any file by scanning it.
// TCore_System reads the running executable's block once, so the version
// facts are those of the file on disk, as for any other file.
//
// Single instance: TApp_SingleInstanceLock is the program entry's lock, a file
// lock that the kernel drops when the process ends, however it ends.
// TCore_System.IsSingleInstance is the core's second check: it looks for other
// running processes of the same executable name and the same user under
// /proc, wherever their executable lies, and waits up to five seconds for
// them to end, as an instance started by a restart must wait for the one
// that is still ending.

#include "common/Clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// Waits the milliseconds; the program's default keeps events flowing
// (DelayWithMessages). Tests step a fake clock instead.
using TDelayFunction = std::function<void(uint32_t ms)>;

// The lock that lets one copy of the program run: an exclusive lock on the
// file "QOR_SINGLE_INSTANCE_MUTEX.lock" in the program folder, held for the
// object's life. Another process, or another object on the same file, cannot
// take it meanwhile.
class TApp_SingleInstanceLock {
public:
    explicit TApp_SingleInstanceLock(const QString &fileName);
    // Releases the lock.
    ~TApp_SingleInstanceLock();
    TApp_SingleInstanceLock(const TApp_SingleInstanceLock &) = delete;
    TApp_SingleInstanceLock &operator=(const TApp_SingleInstanceLock &) = delete;

    // The lock file of the program folder (with or without a trailing '/').
    static QString DefaultFileName(const QString &programFolder);

    // Takes the lock. While another holder keeps it, tries again every 100 ms
    // until waitMs have passed (an instance started by a restart waits so for
    // the one that is ending). False when the lock stays taken, or when the
    // file cannot be opened or created. True at once when already held.
    bool Acquire(int waitMs = 0, const IMonotonicClock &clock = SystemClock(),
                 const TDelayFunction &delay = {});
    bool IsHeld() const { return m_fd >= 0; }
    void Release();

private:
    bool TryOnce();

    const QString m_fileName;
    int m_fd = -1;
};

// Reads the version block of a file.
class TInfGetVersion {
public:
    // Build flags of the block's FileFlags value.
    struct TBuildInfo {
        bool isDebug = false;       // 1
        bool isPrerelease = false;  // 2
        bool isPatch = false;       // 4
        bool isPrivate = false;     // 8
        bool isSpecial = false;     // 0x20
    };

    // Shows a message box (text, caption); the owner supplies it. Without it
    // a read error is only reported by the result.
    using TShowError = std::function<void(const QString &text, const QString &caption)>;
    explicit TInfGetVersion(TShowError showError = {});

    // False when the name is empty or no such file exists. A file without a
    // version block gives empty texts and true. A block that is cut short or
    // malformed shows "Could not obtain version information." (caption
    // "Error") and gives false.
    bool ReadFile(const QString &fileName);

    // The bytes a version block starts with, for tools that write one.
    static QByteArray BlockMarker();

    TBuildInfo BuildInfo;
    // "Application", "DLL", "Device driver", "Font file", "Virtual device",
    // "Static library" for the FileType codes 1 to 5 and 7, else "Unknown".
    QString FileType;
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    // Free for callers; never read from a file.
    QString OSVersion;

private:
    void Clear();
    TShowError m_showError;
};

// Settings of the process scan; the defaults are those of the running program.
struct TCore_InstanceScan {
    // Where the running processes are listed, one folder per process id.
    QString ProcRoot = QStringLiteral("/proc");
    // This process, which is not counted.
    qint64 OwnPid = -1;  // -1: the running process
    // The user whose processes are counted (real user id); the processes of
    // other users are not.
    qint64 OwnUid = -1;  // -1: the user running this process
    // How long other instances are waited for, in ms.
    int WaitMs = 5000;
    const IMonotonicClock *Clock = &SystemClock();
    // Pause between two scans (1000 ms); empty: DelayWithMessages.
    TDelayFunction Delay;
};

class TCore_System {
public:
    // programFolder: the folder every data path is relative to; it gets a
    // trailing '/' and '/' as separator. executablePath: the running
    // executable (empty: the application's own file), whose version facts
    // and date are read once here.
    explicit TCore_System(const QString &programFolder, const QString &executablePath = {});

    TCore_System(const TCore_System &) = delete;
    TCore_System &operator=(const TCore_System &) = delete;

    // Program folder, file description, executable date, file version and
    // major version of the executable.
    void ReadProgramInfo();

    // The program folder with a trailing '/'.
    QString GetProgramFolder() const { return m_programFolder; }
    // A data path: the program folder followed by the relative path, whose
    // '\' become '/'.
    QString GetDataPath(const QString &relativePath) const;
    QString GetExecutablePath() const { return m_executablePath; }

    // A short text for page headers and report pages: "QOR Server" and the
    // file version.
    QString GetProductText() const { return m_productText; }
    QString GetFileDescription() const { return m_fileDescription; }
    QString GetFileVersion() const { return m_fileVersion; }
    // The file version up to its first "."; empty without a ".".
    QString GetMajorVersion() const { return m_majorVersion; }
    // The executable's modification date as "dd.mm.yyyy".
    QString GetExeDate() const { return m_exeDate; }

    // The FileVersion of any file's version block; empty when the file is
    // missing or has none.
    static QString GetFileVersionOf(const QString &fileName);
    static QString MajorVersionOf(const QString &fileVersion);

    // Reads this process's resident memory (current and peak) in KB.
    void ReadMemoryUsage();
    // ReadMemoryUsage, then the current value.
    uint32_t GetMemoryKB();
    uint32_t WorkingSetKB() const { return m_workingSetKB; }
    uint32_t PeakWorkingSetKB() const { return m_peakWorkingSetKB; }

    // This machine's IPv4 addresses as dotted texts; empty when none is found.
    QStringList GetLocalAddresses() const;

    // The core's second single-instance check. Counts the other running
    // processes whose executable has this program's file name (letter case
    // ignored; an executable replaced on disk while it runs still counts);
    // processes this user may not inspect are not seen. While others run, it
    // scans again each second until the wait is over. True when no other
    // instance runs; false when one still runs at the end of the wait, or
    // when the processes cannot be listed at all.
    bool IsSingleInstance(const TCore_InstanceScan &scan = {}) const;

    // Cursor codes of SetCursorAll.
    static constexpr int crDefault = 0;
    static constexpr int crHourGlass = -11;
    // crHourGlass shows the wait cursor over every window of the program,
    // crDefault takes it away again; then pending events except user input
    // are processed so that the change shows at once.
    void SetCursorAll(int cursor);

    // The help system that ShowHelpContext asks; the help manager installs it.
    void SetHelpHandler(std::function<void(int context)> handler) { m_helpHandler = std::move(handler); }
    void ShowHelpContext(int context) const;

    // The installed printers' names; the printing code installs the source.
    void SetPrinterNameSource(std::function<QStringList()> source) { m_printerNames = std::move(source); }
    // True when the installed printers include the name (letter case
    // ignored); false without a printer source.
    bool PrinterExists(const QString &printerName) const;

private:
    QString m_programFolder;
    const QString m_executablePath;
    QString m_productText;
    QString m_fileDescription;
    QString m_fileVersion;
    QString m_majorVersion;
    QString m_exeDate;
    uint32_t m_workingSetKB = 0;
    uint32_t m_peakWorkingSetKB = 0;
    std::function<void(int)> m_helpHandler;
    std::function<QStringList()> m_printerNames;
};
