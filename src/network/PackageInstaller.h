#pragma once
// Installs downloaded update packages (ZIP archives) into the program
// folder, each whole or not at all.
//
// Before anything is written a package is checked: every entry name must
// be a safe relative path (no "..", no absolute or drive path, no
// backslash tricks), no symbolic links, no two names that clash once
// normalised (case and separators), no entry that inflates past its
// declared size, an unpacked total within 4 GiB and the free space, and
// nothing below the installer's own work folder Update/Temp/. A package file
// is read into memory whole, so one larger than 2 GiB is refused unread. The
// entries are unpacked into Update/Temp/stage/, then moved into place; the
// files they replace are kept aside and put back when any step fails, so a
// failed package leaves the program folder as it was. Should a kept file
// not go back, what is left of them is moved to a new folder
// Update/Backup/rollback-<yyyyMMdd-HHmmss>[-n]/ (relative paths kept) that
// LastError names; kept files are never deleted. A replaced file hands
// its permissions on to the new one. Where a folder of the program folder
// lies on another file system, files are copied across instead of renamed.
//
// A Software package replaces the running executable by rename (the new
// one must be executable, mode 0755); the old one goes to Update/Backup/
// under a random name kept in [Update] Backup until it is no longer needed.
//
// Blocking: the wizard runs it on a worker thread. Cancel is honoured
// between entries (the package is then rolled back).

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

class TZipArchive;

struct TInstallSettings {
    QString ProgramFolder;  // ending with '/'
    // QCoreApplication::applicationFilePath() of the running program.
    QString ExecutablePath;
    // Stores the backup name in [Update] Backup; false when it cannot.
    std::function<bool(const QString &name)> StoreBackupName;
    std::function<QString()> StoredBackupName;
    int64_t MaxUnpackedBytes = int64_t(4) << 30;
    int MaxEntries = 65535;
    // Free bytes of the folder's disk; tests replace it.
    std::function<int64_t(const QString &folder)> FreeSpace;
};

struct TInstallProgress {
    // Entries handled of this package (files and folders), and of all.
    std::function<void(int packageDone, int packageTotal, int64_t allDone)> Entries;
    // One line of the installation log ("[I] Installing File > [%s]", ...).
    std::function<void(const QString &line)> Log;
};

class TPackageInstaller {
public:
    explicit TPackageInstaller(TInstallSettings settings);

    // Number of entries of a package ZIP; 0 when unreadable.
    static int CountEntries(const QString &zipPath);
    // Why the package cannot be installed; empty when it passes every check.
    QString CheckPackage(const QString &zipPath) const;
    // Unpacks the package into the program folder, whole or nothing.
    // name is the package's description for the log lines.
    bool InstallZip(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                    const std::atomic<bool> *cancel = nullptr);
    // The Software package: executable aside, unpack, check the new
    // executable (exists, 0755), restore everything on failure.
    bool InstallSoftware(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                         const std::atomic<bool> *cancel = nullptr);
    bool BackupExecutable();
    bool ExecutableExists() const;
    bool RestoreExecutable();
    // Deletes every file below Update/Temp/ (folders stay) except below
    // Update/Temp/replaced/, which may hold the only copy of replaced files.
    void ClearTemp() const;
    QString LastError() const { return m_lastError; }
    int64_t CompletedFiles() const { return m_completedFiles; }

private:
    struct TJournal;

    bool Install(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                 const std::atomic<bool> *cancel, bool software);
    QString Check(const TZipArchive &zip) const;
    bool StageAndMove(TZipArchive &zip, const TInstallProgress &progress, const std::atomic<bool> *cancel,
                      TJournal &journal);
    bool MakeFolders(const QString &relativeFolder, TJournal &journal);
    void RollBack(TJournal &journal);
    void ClearWork() const;
    void ClearStage() const;
    QString ReplacedFolder() const;
    // Moves what is left in replaced/ to a new folder below Update/Backup/;
    // keptIn names where the files now lie (empty when none were left).
    // False when some stay in replaced/.
    bool KeepReplaced(QString &keptIn) const;
    QString ProgramFolder() const;
    bool Fail(const QString &why);

    TInstallSettings m_settings;
    QString m_lastError;
    QString m_backupName;
    int64_t m_completedFiles = 0;
};
