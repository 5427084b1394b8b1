#pragma once
// One run of QOR Backup: finds the data root, lists what goes into the
// archive (the server executable, then the folders Config, Database,
// Languages, Archiv and Reports), and writes <root>Tools/Backups/<stamp>.zip.
// No widgets: the window runs it on a worker thread and turns the callbacks
// into queued signals.
//
// The archive is streamed to "<stamp>.zip.part" beside the target and takes
// the target's name only when it is complete, so a failed run leaves no
// partial file and an older backup of the same name stays as it was.
//
// While the server runs (it holds the lock file QOR_SINGLE_INSTANCE_MUTEX.lock
// in the program folder), each *.db is taken as a consistent copy through
// SQLite's online backup and archived under the database's name; its -wal,
// -shm and -journal files are left out, as they belong to the live file.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TBackupRun {
public:
    // The time the run takes as its stamp; the local time by default.
    using TClock = std::function<QDateTime()>;

    // Result codes of Run, also the program's exit code.
    enum TExitCode {
        ExitComplete = 0,   // every listed file is in the archive
        ExitNoArchive = 1,  // no archive was written (Message says why)
        ExitFilesLeftOut = 2 // archive written; LeftOut names what is missing
    };

    // Progress of a run. Every callback is optional and is called on the
    // thread that runs Run.
    struct TCallbacks {
        // Counting: the running total of files found so far.
        std::function<void(int total)> count;
        // Counting is over: the number of steps the adding will take.
        std::function<void(int total)> counted;
        // Adding: the entry being added (the text of the step line).
        std::function<void(const QString &entryName)> step;
        // Adding: the percentage (0 to 100) of the current file.
        std::function<void(int percent)> filePercent;
        // Adding: steps done of the total, after each step starts.
        std::function<void(int done, int total)> overall;
    };

    // One file of the archive, in archive order.
    struct TEntry {
        QString source;    // full path of the file
        QString name;      // entry name, with '/' between the parts
        bool database = false; // to be copied through SQLite's online backup
    };

    // The bare name of the server executable in the program folder.
    static QString ExecutableName();
    // The data folders in archive order.
    static QStringList DataFolders();

    // The data root: the first argument after the program name, when given and
    // not empty, with a trailing '/'; otherwise RootFromPath(programFolder).
    static QString RootFromArguments(const QStringList &arguments, const QString &programFolder);
    // The program folder cut before its last path component named exactly
    // "Tools" (so <root>Tools/Backup/ gives <root>); the program folder itself
    // (with trailing '/') when no component is named so.
    static QString RootFromPath(const QString &programFolder);
    // "MMddyyHHmmss" of the time.
    static QString Stamp(const QDateTime &time);

    explicit TBackupRun(const QString &root, TClock clock = {});

    const QString &Root() const { return root_; }
    // <root>Tools/Backups/
    QString TargetFolder() const;

    void SetCallbacks(const TCallbacks &callbacks) { callbacks_ = callbacks; }
    // Called once after counting and before adding (for tests).
    void SetBetweenPhasesHook(const std::function<void()> &hook) { betweenPhases_ = hook; }

    // True when the server holds its single-instance lock in the root.
    bool ServerRunning() const;
    // The archive's entries in order; with serverRunning the live databases
    // are marked and their -wal, -shm and -journal files left out.
    std::vector<TEntry> ListEntries(bool serverRunning) const;

    // Performs the whole run once and returns its exit code.
    int Run();

    // After Run: the archive path (also when none was written).
    const QString &TargetFile() const { return targetFile_; }
    // After Run: the entries counted (the executable counts 1 even when missing).
    int Total() const { return total_; }
    // After Run: the entry names that could not be added.
    const QStringList &LeftOut() const { return leftOut_; }
    // After Run: the result for the window and for standard error.
    const QString &Message() const { return message_; }

private:
    int Fail(const QString &reason);

    QString root_;
    TClock clock_;
    TCallbacks callbacks_;
    std::function<void()> betweenPhases_;
    QString targetFile_;
    QStringList leftOut_;
    QString message_;
    int total_ = 0;
};
