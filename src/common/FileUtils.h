#pragma once
// File-system helpers: listing a folder's files and sub-folders, filtering by
// extension, deleting and copying folder contents, writing a file whole or not
// at all, reading a whole file, file size and encoding checks, and lists of
// dated files and of folders with their files.
//
// Folder arguments go through FolderWithSlash (the ...Recursive variants
// expect that done already): '/' is the separator, a '\' counts as one, and a
// trailing '/' is added where one is needed. Listings come in the order the
// file system returns the entries. Symbolic links to folders are never
// entered or listed as folders, so a link that points back up the tree
// cannot make a listing, a copy or a deletion run forever or reach outside
// the folder it was given.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// --- Listing ---------------------------------------------------------------

// A folder as every data path of the program is built on: '/' as separator
// (a configured path may hold a backslash) and a trailing '/'. An empty text stays
// empty: it never turns into the root of the file system.
QString FolderWithSlash(const QString &folder);

// Clears the list and adds the folder's files (every entry that is not a
// folder, hidden files included). With fullPaths the entry is folder + name,
// otherwise the bare name. With recursive, every sub-folder is searched the
// same way, depth first where the search meets it; bare names of files in
// sub-folders come without their sub-folder part. A missing folder gives an
// empty list.
void ListFiles(const QString &folder, bool recursive, QStringList &list, bool fullPaths);
// As ListFiles for a folder that already ends in '/', without clearing the list.
void ListFilesRecursive(const QString &folder, bool recursive, QStringList &list, bool fullPaths);

// The listing QOR Backup uses: as ListFiles, but it does not clear the list.
// On Windows it took only files with at least one of the attributes
// read-only, hidden, system, volume label or archive set. The archive bit is
// set on every file that was written, so that filter let through all data
// files except those whose bit another backup tool had cleared. Linux has
// neither the attributes nor an archive bit, and a backup should not leave
// out a file for a flag unrelated to its data: every file is listed.
void ListFilesForBackup(const QString &folder, bool recursive, QStringList &list, bool fullPaths);

// Adds the folder's sub-folders (hidden ones included) without clearing the
// list, as bare names or as folder + name without trailing '/'. With
// recursive, each sub-folder's own sub-folders follow directly after it.
void ListFolders(const QString &folder, bool recursive, QStringList &list, bool fullPaths);
// As ListFolders for a folder that already ends in '/'.
void ListFoldersRecursive(const QString &folder, bool recursive, QStringList &list, bool fullPaths);

// The extension of a file name or path: from its last '.' on (dot included),
// empty when the name part has no '.'.
QString ExtractFileExt(const QString &fileName);

// Removes every entry whose extension, letter case ignored, is not "." +
// extension (the argument comes without dot, such as "lng").
void KeepFilesWithExtension(QStringList &list, const QString &extension);
// The same for a set of extensions: an entry stays when it has one of them.
void KeepFilesWithExtensions(QStringList &list, const QStringList &extensions);

// --- Deleting and copying --------------------------------------------------

// With recursive, first handles every sub-folder the same way; then deletes
// every file of the folder itself. Folders stay; failures are ignored.
void DeleteFolderFiles(const QString &folder, bool recursive);
// As DeleteFolderFiles; after a folder's files are gone, with removeFolder the
// folder itself is removed when it is empty (so with recursive the whole tree
// goes). Symbolic links are removed as links; what they point at stays.
void DeleteFolderContents(const QString &folder, bool recursive, bool removeFolder);

// Copies one file. False when the source does not exist or is no file, when
// source and target are the same file, or when the target exists and
// overwrite is false (the target is then left untouched). The target is
// replaced only once the copy is complete, so a failed copy leaves the old
// target as it was. The copy keeps the source's modification time and
// permissions; with clearAttributes the target is made writable.
bool CopyOneFile(const QString &source, const QString &target, bool overwrite, bool clearAttributes);

// Creates the target folder with its missing parents and copies every file of
// the source folder into it (overwriting), then every sub-folder the same way.
// True when the whole tree was copied: every folder created and every file
// copied, so an empty source folder gives true once the target exists. A
// failed copy does not stop the rest but makes the result false. False, with
// nothing copied, when the target lies inside the source (the copy would
// copy itself without end).
bool CopyFolder(const QString &sourceFolder, const QString &targetFolder);

// --- Writing a file whole --------------------------------------------------

// Whether a file written whole is flushed to the disk before it takes the
// old one's place. Files the program cannot make again (settings, data) are;
// report pages, which are made again from the database at any time, need
// not be: they are still replaced whole or not at all, only a crash of the
// machine may cost the newest page.
enum class TFlushToDisk : uint8_t { Yes, No };

// Writes a file whole or not at all. The bytes go to a new file beside the
// target; only once every byte is written and flushed to the disk does the new
// file take the target's place, in one rename. Any failure on the way (a full
// disk, a write error, a folder that takes no new file) removes the new file
// and leaves the target exactly as it was; ErrorString then names the file and
// the cause. A target that exists keeps its permissions (and, where the
// process may set it, its owner); a symbolic link keeps pointing at the file
// it names, which is the file replaced. An existing target that the process
// may not write, a folder and a device are refused. Every file the program
// writes whole goes through this class or WriteFileAtomically.
class TAtomicFileWriter {
public:
    explicit TAtomicFileWriter(const QString &path, TFlushToDisk flush = TFlushToDisk::Yes);
    // Drops a new file that was not committed.
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter &) = delete;
    TAtomicFileWriter &operator=(const TAtomicFileWriter &) = delete;

    // Creates the new file. False when the target cannot be replaced.
    bool Open();
    // Appends the bytes. False once anything failed; later calls then write
    // nothing.
    bool Write(const char *data, qint64 size);
    bool Write(const QByteArray &bytes) { return Write(bytes.constData(), bytes.size()); }
    // Flushes the new file to the disk (unless told not to) and puts it in
    // the target's place.
    // False when anything failed since Open: the target is then unchanged.
    bool Commit();
    // Drops the new file; the target stays as it was.
    void Cancel();

    // "<path>: <cause>" of the first failure; empty while nothing failed.
    const QString &ErrorString() const { return error_; }
    // The system's error number of the first failure (ENOSPC for a full
    // disk); 0 when nothing failed or the cause was no system error.
    int ErrorNumber() const { return errno_; }

private:
    bool Fail(const QString &cause);
    bool FailWithErrno();
    void Discard();

    QString path_;
    QString target_;
    QString tempPath_;
    int fd_ = -1;
    TFlushToDisk flush_ = TFlushToDisk::Yes;
    QString error_;
    int errno_ = 0;
};

// Writes the bytes as the whole file through TAtomicFileWriter. False, with
// the target unchanged and the cause in *error (when given), on any failure.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                         TFlushToDisk flush = TFlushToDisk::Yes);

// --- Files -----------------------------------------------------------------

// Size in bytes; 0 when the file does not exist or is no file.
qint64 FileSizeOf(const QString &file);

// Reads the whole file into bytes. False when it cannot be opened or a read
// fails part-way; bytes are then left as they were, so a caller never goes on
// with a truncated file.
bool ReadFileBytes(const QString &file, QByteArray &bytes);

// True when the file starts with the UTF-16 little-endian mark FF FE. A file
// shorter than two bytes, or one that cannot be opened, gives false.
bool HasUtf16Bom(const QString &file);

// How a text file is to be read: Utf16 when it has the UTF-16 LE mark, else
// Ascii, meaning 8-bit text (read through TextCodec::DecodeText8 so that no
// character is lost).
enum class TFileEncoding { Ascii, Utf16 };
TFileEncoding DetectFileEncoding(const QString &file);

// --- File and folder lists -------------------------------------------------

// One file of a listing.
class TFileItem {
public:
    // Splits a full file name into folder part (with trailing '/'), name and
    // extension. The date is the first 10 characters of the name read as
    // "dd.MM.yyyy" (two-digit day and month, four-digit year, '.' between), at
    // midnight local time; the current date and time when they are no such date.
    explicit TFileItem(const QString &fullName);

    QString GetFullName() const { return path_ + name_; }
    QString GetDateText() const;

    const QString &Path() const { return path_; }
    const QString &Name() const { return name_; }
    const QString &Extension() const { return extension_; }
    const QDateTime &Date() const { return date_; }

private:
    QString path_;
    QString name_;
    QString extension_;
    QDateTime date_;
};

// An ordered list of files.
class TFileList {
public:
    // Clears the list and adds, with dates parsed, every file of the folder
    // (not recursive) whose extension is "." + extension, letter case counting.
    void Load(const QString &folder, const QString &extension);
    // Oldest first; files of equal date keep their order.
    void SortByDate();

    void Add(const TFileItem &item) { items_.push_back(item); }
    // None when the index is out of range.
    const TFileItem *GetItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<TFileItem> items_;
};

// One sub-folder with its files.
class TDirectoryItem {
public:
    // parentFolder with trailing '/'.
    TDirectoryItem(const QString &parentFolder, const QString &name)
        : parentFolder_(parentFolder), name_(name) {}

    void LoadFiles(const QString &extension) { files_.Load(parentFolder_ + name_, extension); }
    void SortFiles() { files_.SortByDate(); }
    int FileCount() const { return files_.Count(); }
    const TFileItem *GetFile(int index) const { return files_.GetItem(index); }

    // The text after the last '_' of the name (the whole name without '_')
    // read as a decimal integer; 0 when it is none. "Heat_12" gives 12.
    int GetNumber() const;

    const QString &ParentFolder() const { return parentFolder_; }
    const QString &Name() const { return name_; }

private:
    QString parentFolder_;
    QString name_;
    TFileList files_;
};

// An ordered list of sub-folders.
class TDirectoryList {
public:
    // Clears the list and adds one item per sub-folder of the folder (not
    // recursive, listing order), each with its files of that extension sorted
    // by date.
    void Load(const QString &folder, const QString &extension);
    // By name, letter case ignored, ascending; equal names keep their order.
    void SortByName();

    void Add(const TDirectoryItem &item) { items_.push_back(item); }
    // None when the index is out of range.
    const TDirectoryItem *GetItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<TDirectoryItem> items_;
};
