#include "backup/BackupRun.h"

#include "common/FileUtils.h"
#include "common/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kLockFileName = QStringLiteral("QOR_SINGLE_INSTANCE_MUTEX.lock");

bool IsDatabaseName(const QString &fileName) {
    return fileName.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive);
}

// A file that belongs to a live database beside it: its write-ahead log,
// shared-memory index or rollback journal.
bool IsDatabaseCompanion(const QString &fileName, const QStringList &files) {
    static const char *const suffixes[] = {"-wal", "-shm", "-journal"};
    for (const char *suffix : suffixes) {
        const QString text = QString::fromLatin1(suffix);
        if (fileName.endsWith(text)) {
            const QString base = fileName.left(fileName.size() - text.size());
            if (IsDatabaseName(base) && files.contains(base))
                return true;
        }
    }
    return false;
}

// Sub-folders first (each completely), then the folder's own files, both in
// the order the directory search returns them.
void AddFolderEntries(const QString &root, const QString &relative, bool serverRunning,
                      std::vector<TBackupRun::TEntry> &entries) {
    const QString folder = root + relative + u'/';
    QStringList folders;
    ListFolders(folder, false, folders, false);
    for (const QString &name : folders)
        AddFolderEntries(root, relative + u'/' + name, serverRunning, entries);
    QStringList files;
    ListFilesForBackup(folder, false, files, false);
    for (const QString &name : files) {
        if (serverRunning && IsDatabaseCompanion(name, files))
            continue;
        TBackupRun::TEntry entry;
        entry.source = folder + name;
        entry.name = relative + u'/' + name;
        entry.database = serverRunning && IsDatabaseName(name);
        entries.push_back(entry);
    }
}

// How long a database that stays locked is waited for. A writer that lets
// others read holds its lock for a moment only; the running server keeps its
// databases locked for as long as it runs, so waiting longer gains nothing.
const int kLockedWaitMs = 5000;

// Copies a database that another process may be writing through SQLite's
// online backup, which yields a consistent snapshot. Empty when done,
// otherwise why not.
//
// The live file is only read: the connection is read-only, so it never
// checkpoints or removes the writer's log when it closes. The shared-memory
// index SQLite makes beside a database in WAL mode is removed again when
// this copy made it (a server that keeps its database to itself holds that
// index in its own memory and never uses the file).
QString CopyDatabase(const QString &source, const QString &target) {
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    QString why;
    const QString shm = source + QStringLiteral("-shm");
    const bool shmBefore = QFileInfo::exists(shm);
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray targetPath = QFile::encodeName(target);
    if (sqlite3_open_v2(sourcePath.constData(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = from ? QString::fromUtf8(sqlite3_errmsg(from)) : QStringLiteral("out of memory");
    } else if (sqlite3_open_v2(targetPath.constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
               SQLITE_OK) {
        why = to ? QString::fromUtf8(sqlite3_errmsg(to)) : QStringLiteral("out of memory");
    } else {
        sqlite3_busy_timeout(from, 250);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            why = QString::fromUtf8(sqlite3_errmsg(to));
        } else {
            const QDeadlineTimer deadline(kLockedWaitMs);
            int rc = SQLITE_OK;
            for (;;) {
                rc = sqlite3_backup_step(backup, -1);
                if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired()) {
                    QThread::msleep(20);
                    continue;
                }
                if (rc != SQLITE_OK)
                    break;
            }
            sqlite3_backup_finish(backup);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                why = QStringLiteral("it is kept locked by the running QOR Server; close QOR Server and run the "
                                     "backup again");
            else if (rc != SQLITE_DONE)
                why = QString::fromUtf8(sqlite3_errstr(rc));
        }
    }
    sqlite3_close(to);
    sqlite3_close(from);
    if (!shmBefore)
        QFile::remove(shm);
    return why;
}

} // namespace

QString TBackupRun::ExecutableName() {
    return QStringLiteral("qor-server");
}

QStringList TBackupRun::DataFolders() {
    return {QStringLiteral("Config"), QStringLiteral("Database"), QStringLiteral("Languages"),
            QStringLiteral("Archiv"), QStringLiteral("Reports")};
}

QString TBackupRun::RootFromArguments(const QStringList &arguments, const QString &programFolder) {
    if (arguments.size() > 1 && !arguments.at(1).isEmpty())
        return FolderWithSlash(arguments.at(1));
    return RootFromPath(programFolder);
}

QString TBackupRun::RootFromPath(const QString &programFolder) {
    const QString folder = FolderWithSlash(programFolder);
    // Search the components from the end: ".../Tools/" ends a component named Tools.
    qsizetype end = folder.size() - 1; // index of the '/' that ends a component
    while (end > 0) {
        const qsizetype start = folder.lastIndexOf(u'/', end - 1) + 1;
        if (QStringView(folder).mid(start, end - start) == u"Tools")
            return folder.left(start);
        end = start - 1;
    }
    return folder;
}

QString TBackupRun::Stamp(const QDateTime &time) {
    return time.toString(QStringLiteral("MMddyyHHmmss"));
}

TBackupRun::TBackupRun(const QString &root, TClock clock)
    : root_(FolderWithSlash(root)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] { return QDateTime::currentDateTime(); };
}

QString TBackupRun::TargetFolder() const {
    return root_ + QStringLiteral("Tools/Backups/");
}

bool TBackupRun::ServerRunning() const {
    const QByteArray path = QFile::encodeName(root_ + kLockFileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The server holds an exclusive lock; a shared one is refused meanwhile.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd); // releases a lock we got
    return held;
}

std::vector<TBackupRun::TEntry> TBackupRun::ListEntries(bool serverRunning) const {
    std::vector<TEntry> entries;
    for (const QString &folder : DataFolders())
        AddFolderEntries(root_, folder, serverRunning, entries);
    return entries;
}

int TBackupRun::Fail(const QString &reason) {
    message_ = QStringLiteral("No backup written: %1").arg(reason);
    return ExitNoArchive;
}

int TBackupRun::Run() {
    leftOut_.clear();
    message_.clear();
    total_ = 0;
    const QString folder = TargetFolder();
    targetFile_ = folder + Stamp(clock_()) + QStringLiteral(".zip");
    // A mistyped root must not become a new folder with an empty backup.
    if (!QFileInfo(root_).isDir())
        return Fail(QStringLiteral("the data folder %1 does not exist").arg(QDir::toNativeSeparators(root_)));

    // Counting: the executable always counts one, whether it exists or not.
    const bool serverRunning = ServerRunning();
    const std::vector<TEntry> entries = ListEntries(serverRunning);
    total_ = 1;
    if (callbacks_.count)
        callbacks_.count(total_);
    for (size_t i = 0; i < entries.size(); ++i) {
        ++total_;
        if (callbacks_.count)
            callbacks_.count(total_);
    }
    if (callbacks_.counted)
        callbacks_.counted(total_);
    if (betweenPhases_)
        betweenPhases_();

    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("the folder %1 cannot be created").arg(QDir::toNativeSeparators(folder)));

    TZipStreamWriter writer;
    writer.OnFileProgress = [this](int percent) {
        if (callbacks_.filePercent)
            callbacks_.filePercent(percent);
    };
    if (!writer.Open(targetFile_))
        return Fail(writer.LastError());
    int done = 0;
    QStringList reasons; // why each file of leftOut_ is missing
    const auto showStep = [&](const QString &name) {
        if (callbacks_.step)
            callbacks_.step(name);
        if (callbacks_.filePercent)
            callbacks_.filePercent(0);
        ++done;
        if (callbacks_.overall)
            callbacks_.overall(done, total_);
    };
    // Adds one file; false only when the archive itself failed. A source that
    // cannot be read is left out and named.
    const auto add = [&](const QString &source, const QString &name, const QDateTime &modified = QDateTime()) {
        if (writer.AddFile(source, name, modified))
            return true;
        if (writer.IsFailed())
            return false;
        leftOut_.append(name);
        reasons.append(writer.LastError());
        return true;
    };

    const QString executable = ExecutableName();
    showStep(executable);
    // The root may be a data folder without the program: nothing to add then.
    if (QFileInfo(root_ + executable).isFile() && !add(root_ + executable, executable))
        return Fail(writer.LastError());

    std::unique_ptr<QTemporaryDir> copies;
    for (const TEntry &entry : entries) {
        showStep(entry.name);
        if (!entry.database) {
            if (!add(entry.source, entry.name))
                return Fail(writer.LastError());
            continue;
        }
        if (!copies) {
            // Beside the archive: the copies may be as large as the databases.
            copies = std::make_unique<QTemporaryDir>(folder + QStringLiteral(".qor-backup-XXXXXX"));
        }
        const QString copy = copies->isValid() ? copies->filePath(QFileInfo(entry.source).fileName()) : QString();
        const QString why = copy.isEmpty() ? copies->errorString() : CopyDatabase(entry.source, copy);
        if (!why.isEmpty()) {
            QFile::remove(copy);
            leftOut_.append(entry.name);
            reasons.append(QStringLiteral("%1: %2").arg(entry.name, why));
            continue;
        }
        const bool ok = add(copy, entry.name, QFileInfo(entry.source).lastModified());
        QFile::remove(copy);
        if (!ok)
            return Fail(writer.LastError());
    }
    copies.reset();

    if (!writer.Finish())
        return Fail(writer.LastError());
    if (!leftOut_.isEmpty()) {
        message_ = QStringLiteral("Backup written to %1, but %2 file(s) could not be read and were left out: %3\n%4")
                       .arg(QDir::toNativeSeparators(targetFile_), QString::number(leftOut_.size()),
                            leftOut_.join(QStringLiteral(", ")), reasons.join(u'\n'));
        return ExitFilesLeftOut;
    }
    message_ = QStringLiteral("Backup written to %1").arg(QDir::toNativeSeparators(targetFile_));
    return ExitComplete;
}
