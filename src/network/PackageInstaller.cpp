#include "network/PackageInstaller.h"

#include "common/FileUtils.h"
#include "common/ZipArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole package file is read into memory; a bigger one is refused
// before a byte of it is read.
constexpr qint64 kMaxPackageFileBytes = qint64(2) << 30;
// Room left on the disk beyond the unpacked files (folders, the settings
// file written afterwards).
constexpr int64_t kFreeSpaceMargin = int64_t(1) << 20;

QByteArray Native(const QString &path) {
    return QFile::encodeName(path);
}

QString ParentPart(const QString &relativePath) {
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relativePath.left(slash);
}

bool Exists(const QString &path) {
    struct stat st{};
    return ::lstat(Native(path).constData(), &st) == 0;
}

// Renames a file; where source and target lie on different file systems
// (a folder of the program folder that is a mount point) it copies the
// file and removes the source. A target that did not exist before is
// gone again when the move fails.
bool MoveFile(const QString &source, const QString &target) {
    if (::rename(Native(source).constData(), Native(target).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    const bool targetExisted = Exists(target);
    if (!CopyOneFile(source, target, true, false))
        return false;
    if (::unlink(Native(source).constData()) == 0)
        return true;
    if (!targetExisted)
        ::unlink(Native(target).constData());
    return false;
}

// An entry name that may become a path below the program folder: relative,
// no "..", "." or empty part, no drive, no control character, and nothing
// below the installer's own work folder.
bool IsInstallableName(const QString &path) {
    if (!TZipArchive::IsSafeEntryName(path) || path.contains(u'\\'))
        return false;
    QString name = path;
    if (name.endsWith(u'/'))
        name.chop(1);
    const QStringList parts = name.split(u'/');
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return !(parts.size() >= 2 && parts[0].compare(u"Update", Qt::CaseInsensitive) == 0
             && parts[1].compare(u"Temp", Qt::CaseInsensitive) == 0);
}

QString Line(const char *prefix, const QString &name) {
    return QLatin1String(prefix) + name + u']';
}

// The real sub-folders of a folder (links to folders are no sub-folders).
QStringList SubFolders(const QString &folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
}

// Removes the empty folders below folder, deepest first; true when folder
// holds nothing any more (it stays itself).
bool PruneEmptyFolders(const QString &folder) {
    for (const QString &sub : SubFolders(folder)) {
        if (PruneEmptyFolders(folder + sub + u'/'))
            ::rmdir(Native(folder + sub).constData());
    }
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// Moves every file and link below source into target, keeping the relative
// paths; true when all of them moved.
bool MoveTreeFiles(const QString &source, const QString &target) {
    bool ok = QDir().mkpath(target);
    const QStringList subs = SubFolders(source);
    for (const QString &name :
         QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (subs.contains(name))
            ok = MoveTreeFiles(source + name + u'/', target + name + u'/') && ok;
        else
            ok = MoveFile(source + name, target + name) && ok;
    }
    return ok;
}

} // namespace

// What a package changed in the program folder, so that it can be undone:
// the files moved in (with the kept file each replaced) and the folders
// made, both in the order done.
struct TPackageInstaller::TJournal {
    struct TMoved {
        QString target;
        QString kept; // empty when no file was replaced
    };
    std::vector<TMoved> moved;
    QStringList createdFolders;
};

TPackageInstaller::TPackageInstaller(TInstallSettings settings) : m_settings(std::move(settings)) {}

QString TPackageInstaller::ProgramFolder() const {
    return FolderWithSlash(m_settings.ProgramFolder);
}

bool TPackageInstaller::Fail(const QString &why) {
    m_lastError = why;
    return false;
}

namespace {

// Opens a package, refusing one too big to be read into memory.
bool OpenPackage(TZipArchive &zip, const QString &zipPath, QString &why) {
    const QFileInfo info(zipPath);
    if (!info.isFile()) {
        why = QStringLiteral("the package file is missing: ") + zipPath;
        return false;
    }
    if (info.size() > kMaxPackageFileBytes) {
        why = QStringLiteral("the package file is larger than 2 GiB: ") + zipPath;
        return false;
    }
    if (!zip.OpenFile(zipPath)) {
        why = QStringLiteral("the package file is no readable ZIP archive: ") + zipPath;
        return false;
    }
    return true;
}

} // namespace

int TPackageInstaller::CountEntries(const QString &zipPath) {
    TZipArchive zip;
    QString why;
    return OpenPackage(zip, zipPath, why) ? zip.Count() : 0;
}

QString TPackageInstaller::CheckPackage(const QString &zipPath) const {
    TZipArchive zip;
    QString why;
    if (!OpenPackage(zip, zipPath, why))
        return why;
    return Check(zip);
}

QString TPackageInstaller::Check(const TZipArchive &zip) const {
    if (zip.Count() > m_settings.MaxEntries)
        return QStringLiteral("the package holds %1 entries, more than %2").arg(zip.Count()).arg(m_settings.MaxEntries);

    // Names as they would meet on a file system that ignores letter case.
    QSet<QString> files;
    QSet<QString> folders;
    int64_t total = 0;
    for (int i = 0; i < zip.Count(); ++i) {
        const TZipFile *entry = zip.GetEntry(i);
        const QString &path = entry->Path();
        if (!IsInstallableName(path))
            return QStringLiteral("the package holds an unsafe entry name: ") + path;
        if (entry->IsSymlink())
            return QStringLiteral("the package holds a symbolic link: ") + path;
        QString key = path.toCaseFolded();
        const bool folder = key.endsWith(u'/');
        if (folder) {
            key.chop(1);
            if (files.contains(key))
                return QStringLiteral("the package holds a file and a folder of the same name: ") + path;
            folders.insert(key);
        } else {
            if (files.contains(key) || folders.contains(key))
                return QStringLiteral("the package holds two entries of the same name: ") + path;
            files.insert(key);
            if (entry->UncompressedSize() > m_settings.MaxUnpackedBytes - total)
                return QStringLiteral("the package unpacks to more than %1 bytes").arg(m_settings.MaxUnpackedBytes);
            total += entry->UncompressedSize();
        }
        for (qsizetype slash = key.indexOf(u'/'); slash >= 0; slash = key.indexOf(u'/', slash + 1)) {
            const QString parent = key.left(slash);
            if (files.contains(parent))
                return QStringLiteral("the package holds a file and a folder of the same name: ") + path;
            folders.insert(parent);
        }
    }

    const QString program = ProgramFolder();
    const int64_t free = m_settings.FreeSpace ? m_settings.FreeSpace(program)
                                              : QStorageInfo(program).bytesAvailable();
    if (free >= 0 && total + kFreeSpaceMargin > free)
        return QStringLiteral("the package needs %1 bytes, the disk has %2 free").arg(total).arg(free);
    return QString();
}

QString TPackageInstaller::ReplacedFolder() const {
    return ProgramFolder() + QStringLiteral("Update/Temp/replaced/");
}

void TPackageInstaller::ClearStage() const {
    DeleteFolderContents(ProgramFolder() + QStringLiteral("Update/Temp/stage/"), true, true);
}

void TPackageInstaller::ClearWork() const {
    ClearStage();
    DeleteFolderContents(ReplacedFolder(), true, true);
}

// The files kept aside in replaced/ are the only copy of what the program
// folder held: whatever a roll-back could not put back (or an installation
// cut off half-way left there) is never deleted but moved, as one folder,
// to a new Update/Backup/rollback-<yyyyMMdd-HHmmss>[-n]/.
bool TPackageInstaller::KeepReplaced(QString &keptIn) const {
    const QString replaced = ReplacedFolder();
    keptIn.clear();
    if (!QFileInfo(replaced).isDir())
        return true;
    if (PruneEmptyFolders(replaced)) {
        ::rmdir(Native(replaced).constData());
        return true;
    }

    keptIn = replaced;
    const QString backup = ProgramFolder() + QStringLiteral("Update/Backup/");
    if (!QDir().mkpath(backup))
        return false;
    // mkdir reserves the name; the rename then replaces the empty folder.
    const QString stamp =
        QStringLiteral("rollback-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString folder;
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? stamp : stamp + u'-' + QString::number(n);
        if (::mkdir(Native(backup + name).constData(), 0755) == 0) {
            folder = backup + name;
            break;
        }
        if (errno != EEXIST || n >= 1000)
            return false;
    }
    if (::rename(Native(replaced.chopped(1)).constData(), Native(folder).constData()) == 0) {
        keptIn = folder + u'/';
        return true;
    }
    // Update/Backup on another file system: file by file.
    MoveTreeFiles(replaced, folder + u'/');
    const bool leftBehind = !PruneEmptyFolders(replaced);
    const bool moved = !PruneEmptyFolders(folder + u'/');
    if (!moved)
        ::rmdir(Native(folder).constData());
    keptIn = moved && leftBehind ? folder + QStringLiteral("/ and ") + replaced
             : moved             ? folder + u'/'
                                 : replaced;
    return !leftBehind;
}

bool TPackageInstaller::MakeFolders(const QString &relativeFolder, TJournal &journal) {
    if (relativeFolder.isEmpty())
        return true;
    QString path = ProgramFolder();
    for (const QString &part : relativeFolder.split(u'/')) {
        path += part;
        const QFileInfo info(path);
        if (!info.exists()) {
            if (::mkdir(Native(path).constData(), 0755) != 0)
                return Fail(QStringLiteral("the folder cannot be made: ") + path);
            journal.createdFolders.append(path);
        } else if (!info.isDir()) {
            return Fail(QStringLiteral("a file is in the place of the folder: ") + path);
        }
        path += u'/';
    }
    return true;
}

bool TPackageInstaller::StageAndMove(TZipArchive &zip, const TInstallProgress &progress,
                                     const std::atomic<bool> *cancel, TJournal &journal) {
    const QString program = ProgramFolder();
    const QString stage = program + QStringLiteral("Update/Temp/stage/");
    const QString replaced = program + QStringLiteral("Update/Temp/replaced/");
    const int count = zip.Count();
    const auto cancelled = [cancel] { return cancel && cancel->load(); };

    // Every entry is unpacked (and its size and CRC checked) before the
    // program folder is touched. Files still kept from an earlier
    // installation go to Update/Backup/ first; where they cannot, nothing
    // is installed over them.
    QString keptIn;
    if (!KeepReplaced(keptIn))
        return Fail(QStringLiteral("the files kept from an earlier installation cannot be moved to Update/Backup/, "
                                   "they stay in ")
                    + keptIn);
    ClearWork();
    if (!QDir().mkpath(stage))
        return Fail(QStringLiteral("the folder cannot be made: ") + stage);
    for (int i = 0; i < count; ++i) {
        if (cancelled())
            return Fail(QStringLiteral("the installation was cancelled"));
        const TZipFile *entry = zip.GetEntry(i);
        const QString &path = entry->Path();
        if (entry->IsFolder()) {
            if (!QDir().mkpath(stage + path))
                return Fail(QStringLiteral("the folder cannot be made: ") + stage + path);
        } else {
            if (!QDir().mkpath(stage + ParentPart(path)))
                return Fail(QStringLiteral("the folder cannot be made: ") + stage + ParentPart(path));
            if (progress.Log)
                progress.Log(Line("[I] Installing File > [", path));
            if (!zip.ExtractEntryToFile(i, stage + path))
                return Fail(QStringLiteral("the entry is damaged or cannot be unpacked: ") + path);
        }
        if (progress.Entries)
            progress.Entries(i + 1, count, m_completedFiles + i + 1);
    }

    // Then each file takes its place; the file it replaces is kept aside.
    for (int i = 0; i < count; ++i) {
        if (cancelled())
            return Fail(QStringLiteral("the installation was cancelled"));
        const TZipFile *entry = zip.GetEntry(i);
        QString path = entry->Path();
        if (entry->IsFolder()) {
            path.chop(1);
            if (!MakeFolders(path, journal))
                return false;
            continue;
        }
        if (!MakeFolders(ParentPart(path), journal))
            return false;
        const QString target = program + path;
        const QByteArray nativeTarget = Native(target);
        struct stat old{};
        const bool replacing = ::lstat(nativeTarget.constData(), &old) == 0;
        if (replacing) {
            if (S_ISDIR(old.st_mode))
                return Fail(QStringLiteral("a folder is in the place of the file: ") + target);
            if (!S_ISLNK(old.st_mode) && ::access(nativeTarget.constData(), W_OK) != 0)
                return Fail(QStringLiteral("the file cannot be replaced: ") + target);
            const QString kept = replaced + path;
            if (!QDir().mkpath(replaced + ParentPart(path)) || !MoveFile(target, kept))
                return Fail(QStringLiteral("the file cannot be replaced: ") + target);
            journal.moved.push_back({target, kept});
        }
        if (!MoveFile(stage + path, target)) {
            return Fail(QStringLiteral("the file cannot be written: ") + target);
        }
        if (!replacing)
            journal.moved.push_back({target, QString()});
        // A replaced file hands its permissions on; a new one that the
        // package marks executable becomes rwxr-xr-x.
        if (replacing && !S_ISLNK(old.st_mode))
            ::chmod(nativeTarget.constData(), old.st_mode & 0777);
        else if (entry->UnixMode() & 0100)
            ::chmod(nativeTarget.constData(), 0755);
    }
    return true;
}

void TPackageInstaller::RollBack(TJournal &journal) {
    QStringList failed;
    for (auto it = journal.moved.rbegin(); it != journal.moved.rend(); ++it) {
        if (it->kept.isEmpty()) {
            if (::unlink(Native(it->target).constData()) != 0 && errno != ENOENT)
                failed.append(it->target);
        } else if (!MoveFile(it->kept, it->target)) {
            failed.append(it->target);
        }
    }
    for (auto it = journal.createdFolders.crbegin(); it != journal.createdFolders.crend(); ++it)
        ::rmdir(Native(*it).constData());
    journal = TJournal();
    if (!failed.isEmpty())
        m_lastError += QStringLiteral("; not put back: ") + failed.join(QStringLiteral(", "));
}

bool TPackageInstaller::Install(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                                const std::atomic<bool> *cancel, bool software) {
    const auto log = [&progress](const QString &line) {
        if (progress.Log)
            progress.Log(line);
    };
    m_lastError.clear();
    if (software && !BackupExecutable()) {
        log(Line("[E] Installing Package failed [", name));
        return false;
    }
    const auto failed = [&](const char *line) {
        if (software)
            RestoreExecutable();
        ClearStage();
        QString keptIn;
        const bool moved = KeepReplaced(keptIn);
        if (!keptIn.isEmpty() && !m_lastError.contains(keptIn)) {
            m_lastError += (moved ? QStringLiteral("; the replaced files are kept in ")
                                  : QStringLiteral("; the replaced files cannot be moved to Update/Backup/, they stay in "))
                           + keptIn;
        }
        log(Line(line, name));
        return false;
    };

    log(Line("[I] Installing Package [", name));
    TZipArchive zip;
    QString why;
    if (!OpenPackage(zip, zipPath, why)) {
        m_lastError = why;
        return failed("[E] Loading Package failed [");
    }
    why = Check(zip);
    if (!why.isEmpty()) {
        m_lastError = why;
        return failed("[E] Installing Package failed [");
    }

    TJournal journal;
    bool ok = StageAndMove(zip, progress, cancel, journal);
    if (ok && software) {
        if (!ExecutableExists())
            ok = Fail(QStringLiteral("the package holds no program file ") + m_settings.ExecutablePath);
        else if (::chmod(Native(m_settings.ExecutablePath).constData(), 0755) != 0)
            ok = Fail(QStringLiteral("the program file cannot be made executable: ") + m_settings.ExecutablePath);
    }
    if (!ok) {
        RollBack(journal);
        return failed("[E] Installing Package failed [");
    }

    ClearWork();
    // The moved files are on the disk before anyone relies on them.
    const int fd = ::open(Native(ProgramFolder()).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    m_completedFiles += zip.Count();
    log(Line("[I] Package successfully installed [", name));
    return true;
}

bool TPackageInstaller::InstallZip(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                                   const std::atomic<bool> *cancel) {
    return Install(zipPath, name, progress, cancel, false);
}

bool TPackageInstaller::InstallSoftware(const QString &zipPath, const QString &name, const TInstallProgress &progress,
                                        const std::atomic<bool> *cancel) {
    return Install(zipPath, name, progress, cancel, true);
}

bool TPackageInstaller::BackupExecutable() {
    const QString executable = m_settings.ExecutablePath;
    if (!QFileInfo(executable).isFile())
        return Fail(QStringLiteral("the program file is missing: ") + executable);
    const QString folder = ProgramFolder() + QStringLiteral("Update/Backup/");
    if (!QDir().mkpath(folder))
        return Fail(QStringLiteral("the folder cannot be made: ") + folder);
    QString name;
    do {
        name.clear();
        for (int i = 0; i < 20; ++i)
            name += QChar(u'0' + QRandomGenerator::system()->bounded(10));
        name += QStringLiteral(".exe");
    } while (Exists(folder + name));
    if (!MoveFile(executable, folder + name))
        return Fail(QStringLiteral("the program file cannot be moved aside: ") + executable);
    if (m_settings.StoreBackupName && !m_settings.StoreBackupName(name)) {
        MoveFile(folder + name, executable);
        return Fail(QStringLiteral("the backup name cannot be stored"));
    }
    m_backupName = name;
    return true;
}

bool TPackageInstaller::ExecutableExists() const {
    return QFileInfo(m_settings.ExecutablePath).isFile();
}

bool TPackageInstaller::RestoreExecutable() {
    QString name = m_backupName;
    if (name.isEmpty() && m_settings.StoredBackupName)
        name = m_settings.StoredBackupName();
    // The stored name comes from a settings file: only a bare file name.
    if (name.isEmpty() || !TZipArchive::IsSafeEntryName(name) || name.contains(u'/') || name.contains(u'\\'))
        return false;
    const QString backup = ProgramFolder() + QStringLiteral("Update/Backup/") + name;
    if (!QFileInfo(backup).isFile() || !MoveFile(backup, m_settings.ExecutablePath))
        return false;
    if (m_settings.StoreBackupName)
        m_settings.StoreBackupName(QString());
    m_backupName.clear();
    return true;
}

void TPackageInstaller::ClearTemp() const {
    // Links are removed as links; what they point at stays. replaced/ is
    // left alone: the installer empties it itself, and what stays in it
    // are the only copies of files a roll-back could not put back.
    const QString temp = ProgramFolder() + QStringLiteral("Update/Temp/");
    DeleteFolderFiles(temp, false);
    for (const QString &sub : SubFolders(temp)) {
        if (sub != u"replaced")
            DeleteFolderFiles(temp + sub, true);
    }
}
