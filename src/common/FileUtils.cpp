/*
 * Lists, copies and deletes folder trees, replaces files whole and loads folders into lists of
 * dated files. The tree walks share one way of reading a folder's entries and build paths by plain
 * concatenation, so a folder text must end in '/' before it enters them. File copies go through
 * the atomic writer, which is used in the order Open, Write, Commit: the bytes gather in a
 * temporary file beside the target, and a failure or the destructor removes it. Folder copies are
 * in turn built on single-file copies.
 */
#include "common/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every entry of a folder but "." and "..", in the order the file system
// returns them.
QFileInfoList EntriesOf(const QString &folder) {
    // System also brings in pipes, sockets and links whose target is gone. Deletion has to see
    // these to empty a folder; listing and copying drop them again through IsListedFile.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Unsorted);
}

// A real sub-folder; a symbolic link to a folder does not count (see the header).
bool IsFolder(const QFileInfo &entry) {
    // isDir follows links and is true for a link to a folder, hence the second test.
    return entry.isDir() && !entry.isSymLink();
}

// A file that can be read: a regular file or a link to one (no devices,
// pipes or sockets, which could block a reader).
bool IsListedFile(const QFileInfo &entry) {
    return entry.isFile();
}

void AddFiles(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    // QDir takes an empty path for the working directory, so without this test an empty setting
    // would list whatever folder the process runs in.
    if (folder.isEmpty())
        return;
    for (const QFileInfo &entry : EntriesOf(folder)) {
        if (IsFolder(entry)) {
            if (recursive)
                AddFiles(folder + entry.fileName() + u'/', true, list, fullPaths);
        } else if (IsListedFile(entry)) {
            // A link to a folder also reaches this branch, but isFile follows the link and is
            // false for it, so it is left out.
            list.append(fullPaths ? folder + entry.fileName() : entry.fileName());
        }
    }
}

// Works from the bottom up, because rmdir removes only an empty folder: sub-folders first, then
// the files, then the folder itself. The empty-path test keeps a blank folder name from deleting
// the files of the working directory.
void DeleteTree(const QString &folder, bool recursive, bool removeFolder) {
    if (folder.isEmpty())
        return;
    const QFileInfoList entries = EntriesOf(folder);
    if (recursive)
        for (const QFileInfo &entry : entries)
            if (IsFolder(entry))
                DeleteTree(folder + entry.fileName() + u'/', true, removeFolder);
    // Takes everything that is not a real folder, links to folders included; removing a link
    // leaves the folder it names alone.
    for (const QFileInfo &entry : entries)
        if (!IsFolder(entry))
            QFile::remove(folder + entry.fileName());
    if (removeFolder)
        QDir().rmdir(folder);
}

// The absolute path with every symbolic link of its existing part resolved,
// so that two spellings of the same folder compare equal.
QString ResolvedPath(const QString &path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // canonicalFilePath gives an empty text for a path that does not exist, so missing parts are
    // moved from the end into rest first. With /data/link pointing to /srv/x, the path
    // /data/link/new/sub leaves "/new/sub" in rest and becomes /srv/x/new/sub.
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return (canonical.isEmpty() ? existing : canonical) + rest;
}

bool CopyTree(const QString &source, const QString &target) {
    bool ok = QDir().mkpath(target);
    if (!ok)
        return false;
    // The entries are read once before anything is copied. One that is neither a readable file nor
    // a real folder, such as a pipe or a link to a folder, is passed over without making the
    // result false.
    const QFileInfoList entries = EntriesOf(source);
    for (const QFileInfo &entry : entries)
        if (IsListedFile(entry) && !CopyOneFile(source + entry.fileName(), target + entry.fileName(), true, false))
            ok = false;
    for (const QFileInfo &entry : entries)
        if (IsFolder(entry) && !CopyTree(source + entry.fileName() + u'/', target + entry.fileName() + u'/'))
            ok = false;
    return ok;
}

// The caller must make sure that from + count lies within the text. Only the ASCII digits count,
// so a sign or a blank, which toInt would accept, is refused.
bool IsDateDigits(const QString &text, qsizetype from, qsizetype count) {
    for (qsizetype i = from; i < from + count; ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return false;
    return true;
}

} // namespace

QString FolderWithSlash(const QString &folder) {
    QString result = folder;
    // Backslashes are replaced before the ending is tested, so "data\" becomes "data/" and gets no
    // second slash.
    result.replace(u'\\', u'/');
    if (!result.isEmpty() && !result.endsWith(u'/'))
        result += u'/';
    return result;
}

void ListFiles(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    list.clear();
    AddFiles(FolderWithSlash(folder), recursive, list, fullPaths);
}

void ListFilesRecursive(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    AddFiles(folder, recursive, list, fullPaths);
}

void ListFilesForBackup(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    AddFiles(FolderWithSlash(folder), recursive, list, fullPaths);
}

void ListFolders(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    ListFoldersRecursive(FolderWithSlash(folder), recursive, list, fullPaths);
}

void ListFoldersRecursive(const QString &folder, bool recursive, QStringList &list, bool fullPaths) {
    if (folder.isEmpty())
        return;
    for (const QFileInfo &entry : EntriesOf(folder)) {
        if (!IsFolder(entry))
            continue;
        list.append(fullPaths ? folder + entry.fileName() : entry.fileName());
        if (recursive)
            ListFoldersRecursive(folder + entry.fileName() + u'/', true, list, fullPaths);
    }
}

QString ExtractFileExt(const QString &fileName) {
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in a folder name does not count: in "/data.d/readme" the last dot is at 5 and the last
    // slash at 7, so the result is empty. A name such as ".profile" is all extension.
    return dot > slash ? fileName.mid(dot) : QString();
}

void KeepFilesWithExtension(QStringList &list, const QString &extension) {
    KeepFilesWithExtensions(list, QStringList{extension});
}

void KeepFilesWithExtensions(QStringList &list, const QStringList &extensions) {
    QStringList wanted;
    for (const QString &extension : extensions)
        wanted.append(u'.' + extension.toUpper());
    // Runs from the back so that a removal does not shift the entries still to be visited. With no
    // extensions given, every entry goes.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (!wanted.contains(ExtractFileExt(list[i]).toUpper()))
            list.removeAt(i);
}

void DeleteFolderFiles(const QString &folder, bool recursive) {
    DeleteTree(FolderWithSlash(folder), recursive, false);
}

void DeleteFolderContents(const QString &folder, bool recursive, bool removeFolder) {
    DeleteTree(FolderWithSlash(folder), recursive, removeFolder);
}

bool CopyOneFile(const QString &source, const QString &target, bool overwrite, bool clearAttributes) {
    const QFileInfo from(source);
    const QFileInfo to(target);
    if (!from.isFile())
        return false;
    // exists() is false for a link whose target is gone; the second test makes such a link count
    // as an existing target, so it is not replaced without overwrite.
    if (to.exists() || to.isSymLink()) {
        // Replacing a file by itself would first empty it.
        if (!overwrite || to.isDir() || to.canonicalFilePath() == from.canonicalFilePath())
            return false;
    }

    QFile in(source);
    TAtomicFileWriter out(target);
    // The source is opened first, so an unreadable one fails before a temporary file is created.
    if (!in.open(QIODevice::ReadOnly) || !out.Open())
        return false;
    QByteArray block(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            // The writer knows nothing of a failed read, so it is told to drop its file; after a
            // failed Write or Commit it has already done so.
            out.Cancel();
            return false;
        }
        if (n == 0)
            break;
        if (!out.Write(block.constData(), n))
            return false;
    }
    if (!out.Commit())
        return false;

    // Like a copy on Windows, keep the source's modification time and attributes.
    QFile copied(target);
    // Opened for reading as well, because opening for writing alone would empty the finished copy.
    // If it cannot be opened, the copy still counts as done, with its own time.
    if (copied.open(QIODevice::ReadWrite)) {
        copied.setFileTime(from.lastModified(), QFileDevice::FileModificationTime);
        copied.close();
    }
    // The "user" flags tell what the running user may do (root may write
    // anything) and would set the owner's bits; only the file's own bits count.
    const QFileDevice::Permissions userFlags =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QFileDevice::Permissions permissions = from.permissions() & ~userFlags;
    if (clearAttributes)
        permissions |= QFileDevice::WriteOwner;
    // Set last: the permissions of a read-only source would stop the target from being opened
    // above to set its time.
    QFile::setPermissions(target, permissions);
    return true;
}

bool CopyFolder(const QString &sourceFolder, const QString &targetFolder) {
    if (sourceFolder.isEmpty() || targetFolder.isEmpty() || !QFileInfo(sourceFolder).isDir())
        return false;
    const QString source = ResolvedPath(sourceFolder);
    const QString target = ResolvedPath(targetFolder);
    // The added slash keeps neighbours apart: /data/ab is not inside /data/a, though its path
    // starts with the same text.
    if (target == source || target.startsWith(source + u'/'))
        return false;
    return CopyTree(FolderWithSlash(sourceFolder), FolderWithSlash(targetFolder));
}

// --- TAtomicFileWriter ------------------------------------------------------

TAtomicFileWriter::TAtomicFileWriter(const QString &path, TFlushToDisk flush) : path_(path), flush_(flush) {}

// After a successful Commit there is no open descriptor and no temporary name left, so this does
// nothing.
TAtomicFileWriter::~TAtomicFileWriter() {
    Discard();
}

// May be called again on the same writer: an unfinished temporary file and the old error are
// dropped first.
bool TAtomicFileWriter::Open() {
    Discard();
    error_.clear();
    errno_ = 0;
    if (path_.isEmpty())
        return Fail(QStringLiteral("no file name"));

    // A link is kept: the file it names is the one replaced.
    const QFileInfo info(path_);
    // A link whose target is gone has no canonical path; its own path is used then, and the rename
    // replaces the link itself.
    target_ = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath()
                                                                      : info.absoluteFilePath();
    const QByteArray target = QFile::encodeName(target_);
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Fail(QStringLiteral("is a folder"));
    if (exists && !S_ISREG(existing.st_mode))
        return Fail(QStringLiteral("is not a regular file"));
    // A rename needs write permission on the folder only, so without this test a write-protected
    // file would be replaced all the same.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return FailWithErrno();

    // A hidden name in the same folder, so that the rename stays on one file
    // system and a listing of the folder does not take the new file for data.
    const QFileInfo targetInfo(target_);
    // For /data/a.ini the new file is named /data/.a.ini. followed by eight random characters.
    const QString prefix = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + u'.';
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 8; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
        // O_EXCL refuses a name already in use, so two writers never share a temporary file. Only
        // that refusal leads to another try; any other error ends Open.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = name;
        } else if (errno != EEXIST) {
            return FailWithErrno();
        }
    }
    if (fd_ < 0)
        return Fail(QStringLiteral("no free name for the new file"));
    // A new target has no mode to take over and keeps 0666 less the process's umask.
    if (exists) {
        // Best effort: a file the process does not own keeps its owner only
        // when the process may give it away.
        (void)::fchmod(fd_, existing.st_mode & 07777);
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            && ::fchown(fd_, existing.st_uid, existing.st_gid) != 0) {
            // The new file stays the process's own.
        }
    }
    return true;
}

bool TAtomicFileWriter::Write(const char *data, qint64 size) {
    // After a failure the descriptor is closed and the first error stays as it is; "not open" is
    // reported only when there is no earlier error to keep.
    if (fd_ < 0)
        return error_.isEmpty() ? Fail(QStringLiteral("not open")) : false;
    // One write call may take only part of the bytes: if 4096 of 65536 are taken, the loop goes on
    // with the remaining 61440.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(size));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR)
                continue;
            return FailWithErrno();
        }
        if (n == 0)
            return Fail(QStringLiteral("nothing could be written"));
        data += n;
        size -= n;
    }
    return true;
}

// The order matters: flush, close, rename, then flush the folder. Until the rename succeeds the
// target is untouched, and every failure before that removes the temporary file.
bool TAtomicFileWriter::Commit() {
    if (fd_ < 0)
        return error_.isEmpty() ? Fail(QStringLiteral("not open")) : false;
    // Flushed before the rename: a file system that reports a full disk only
    // when the data reaches it (or a failing disk) must not cost the target.
    if (flush_ == TFlushToDisk::Yes && ::fsync(fd_) != 0)
        return FailWithErrno();
    // Failing from here on, Discard removes the new file.
    if (::close(std::exchange(fd_, -1)) != 0)
        return FailWithErrno();
    if (::rename(QFile::encodeName(tempPath_).constData(), QFile::encodeName(target_).constData()) != 0)
        return FailWithErrno();
    // The temporary name no longer belongs to this writer; left set, it would make Discard try to
    // delete it.
    tempPath_.clear();
    if (flush_ == TFlushToDisk::No)
        return true;
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is ignored, since the target has already been replaced and the result can no
    // longer be false.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void TAtomicFileWriter::Cancel() {
    Discard();
}

void TAtomicFileWriter::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Tested apart from the descriptor, because Commit closes the file before the rename and a
    // failure there still leaves the file to be removed. Calling this twice does no harm.
    if (!tempPath_.isEmpty()) {
        ::unlink(QFile::encodeName(tempPath_).constData());
        tempPath_.clear();
    }
}

bool TAtomicFileWriter::Fail(const QString &cause) {
    // Only the first cause is kept; later failures usually just follow from it.
    if (error_.isEmpty())
        error_ = path_ + QStringLiteral(": ") + cause;
    Discard();
    return false;
}

bool TAtomicFileWriter::FailWithErrno() {
    // Saved at once, because building the message and the close and unlink in Discard may change
    // errno.
    const int number = errno;
    if (error_.isEmpty())
        errno_ = number;
    return Fail(qt_error_string(number));
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error, TFlushToDisk flush) {
    TAtomicFileWriter writer(path, flush);
    const bool written = writer.Open() && writer.Write(bytes) && writer.Commit();
    // Set on success too, to an empty text, so an old message in the caller's variable does not
    // survive.
    if (error)
        *error = writer.ErrorString();
    return written;
}

qint64 FileSizeOf(const QString &file) {
    const QFileInfo info(file);
    return info.isFile() ? info.size() : 0;
}

bool ReadFileBytes(const QString &file, QByteArray &bytes) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray read = f.readAll();
    // readAll has no failure result of its own, so a read that broke off shows only in the error
    // state.
    if (f.error() != QFileDevice::NoError)
        return false;
    bytes = std::move(read);
    return true;
}

bool HasUtf16Bom(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(2) == QByteArrayLiteral("\xFF\xFE");
}

TFileEncoding DetectFileEncoding(const QString &file) {
    return HasUtf16Bom(file) ? TFileEncoding::Utf16 : TFileEncoding::Ascii;
}

// --- TFileItem -------------------------------------------------------------

TFileItem::TFileItem(const QString &fullName) {
    // Without a slash the index is -1, which leaves the folder part empty and takes the whole text
    // as the name.
    const qsizetype slash = fullName.lastIndexOf(u'/');
    path_ = fullName.left(slash + 1);
    name_ = fullName.mid(slash + 1);
    extension_ = ExtractFileExt(name_);

    QDate date;
    // The length is tested first, as the positions up to 9 are read after it. "05.03.2024_log.txt"
    // gives 5 March 2024; "31.02.2024" passes the digit test but is no valid date and falls back
    // to the current time below.
    if (name_.size() >= 10 && name_[2] == u'.' && name_[5] == u'.' && IsDateDigits(name_, 0, 2)
        && IsDateDigits(name_, 3, 2) && IsDateDigits(name_, 6, 4))
        date = QDate(name_.mid(6, 4).toInt(), name_.mid(3, 2).toInt(), name_.left(2).toInt());
    date_ = date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime::currentDateTime();
}

QString TFileItem::GetDateText() const {
    const QDate d = date_.date();
    return QString::asprintf("%02d.%02d.%04d", d.day(), d.month(), d.year());
}

// --- TFileList -------------------------------------------------------------

void TFileList::Load(const QString &folder, const QString &extension) {
    Clear();
    QStringList files;
    // Full paths are asked for because TFileItem takes its folder part from the text it is given.
    ListFiles(folder, false, files, true);
    const QString wanted = u'.' + extension;
    for (const QString &file : files)
        if (ExtractFileExt(file) == wanted)
            Add(TFileItem(file));
}

void TFileList::SortByDate() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const TFileItem &a, const TFileItem &b) { return a.Date() < b.Date(); });
}

const TFileItem *TFileList::GetItem(int index) const {
    // The pointer leads into the vector: adding, clearing, reloading or sorting may leave it
    // invalid or pointing at another file.
    return index >= 0 && index < Count() ? &items_[index] : nullptr;
}

// --- TDirectoryItem, TDirectoryList ----------------------------------------

int TDirectoryItem::GetNumber() const {
    bool ok = false;
    // Only the last part counts: "Heat_2_07" gives 7. A folder numbered 0 cannot be told from one
    // without a number.
    const int number = name_.mid(name_.lastIndexOf(u'_') + 1).toInt(&ok, 10);
    return ok ? number : 0;
}

void TDirectoryList::Load(const QString &folder, const QString &extension) {
    Clear();
    QStringList names;
    ListFolders(folder, false, names, false);
    for (const QString &name : names) {
        TDirectoryItem item(FolderWithSlash(folder), name);
        // Files are loaded and sorted before Add, which stores a copy; changes made to item
        // afterwards would not reach the list.
        item.LoadFiles(extension);
        item.SortFiles();
        Add(item);
    }
}

void TDirectoryList::SortByName() {
    std::stable_sort(items_.begin(), items_.end(), [](const TDirectoryItem &a, const TDirectoryItem &b) {
        return QString::compare(a.Name(), b.Name(), Qt::CaseInsensitive) < 0;
    });
}

const TDirectoryItem *TDirectoryList::GetItem(int index) const {
    // As with the file list, the pointer is good only until the list is next changed or sorted.
    return index >= 0 && index < Count() ? &items_[index] : nullptr;
}
