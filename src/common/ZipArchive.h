#pragma once
// A ZIP archive: opened from a file or started empty, filled from files or
// streams, read out into files or streams, and written to a file in one step.
//
// An archive opened from a file reads only its directory into memory; the
// entries stay in the file, which is kept open, and are read from it a piece
// at a time when they are unpacked, so a large archive costs no more memory
// than its directory. Entries added are held in memory (an archive opened
// from a file takes its entries' bytes into memory before the first
// addition) until SaveToFile writes them.
//
// The archives are ordinary ZIP files: stored or deflated entries, CRC-32,
// DOS date and time, entry names in UTF-8 (with the language-encoding flag
// when a name is not ASCII). Reading also takes what Info-ZIP zip and
// Python's zipfile write: data descriptors, ZIP64 extra fields and end
// records, names in code page 437 and the Info-ZIP Unicode path field.
// Every size read from an archive is checked against its bytes, so a damaged
// archive or entry gives false and never more.
//
// Entry names keep their folder part with '/' between the parts. Names given
// with '\' (as the program spells relative paths) are stored and looked up
// with '/' in its place, and so are the names of archives made on Windows
// that hold '\' ("Config\Race\x.ini" is the entry Config/Race/x.ini), so
// either spelling finds an entry. Folder entries ("dir/") are kept as
// entries.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;
class TZipArchive;

// One entry of the archive's directory.
class TZipFile {
public:
    TZipArchive *Archive() const { return archive_; }
    // Position in the archive's directory.
    int Index() const { return index_; }
    // The name without its folder part; empty for a folder entry.
    const QString &FileName() const { return fileName_; }
    // Folder part and name, as the directory holds it, with '/' between the
    // parts ("Config/Race/x.ini").
    const QString &Path() const { return path_; }
    // Modification date and time (local time, two-second steps); the current
    // time when the stored value is no valid date.
    const QDateTime &Date() const { return date_; }
    qint64 CompressedSize() const { return compressedSize_; }
    qint64 UncompressedSize() const { return uncompressedSize_; }
    bool IsFolder() const { return path_.endsWith(u'/'); }
    // The external attributes as the directory holds them. Archives made on
    // Unix (and those this class writes) keep the file's mode in the upper
    // 16 bits.
    uint32_t ExternalAttributes() const { return externalAttributes_; }
    // The Unix mode (file type and permission bits); 0 when the archive
    // records none, as archives made on Windows do.
    uint32_t UnixMode() const { return externalAttributes_ >> 16; }
    // True for an entry that unzip would make a symbolic link: its mode's
    // file type says so, whichever system the archive names as its maker.
    bool IsSymlink() const { return (UnixMode() & 0170000u) == 0120000u; }

private:
    friend class TZipArchive;
    TZipArchive *archive_ = nullptr;
    int index_ = 0;
    uint32_t externalAttributes_ = 0;
    QString fileName_;
    QString path_;
    QDateTime date_;
    qint64 compressedSize_ = 0;
    qint64 uncompressedSize_ = 0;
};

class TZipArchive {
public:
    // Called with the archive and the percentage (0 to 100) done, from 0 at
    // the start to 100 at the end of a successful operation. Handlers must
    // not change the archive.
    using TProgressEvent = std::function<void(TZipArchive &sender, int percent)>;

    TZipArchive();
    ~TZipArchive();
    TZipArchive(const TZipArchive &) = delete;
    TZipArchive &operator=(const TZipArchive &) = delete;

    // Progress of the whole operation (an addition or an extraction).
    TProgressEvent OnProgress;
    // Progress of the one file being added or extracted; QOR Backup shows it
    // while AddFile compresses a file. As every operation handles one entry,
    // both events report the same steps.
    TProgressEvent OnFileProgress;

    // Empties the archive: no bytes, no entries.
    void Clear();

    // Clears, then reads the file's directory and keeps the file open for
    // reading the entries. False, leaving the archive empty, when the file is
    // missing, unreadable or no ZIP archive.
    bool OpenFile(const QString &file);
    // Writes the whole archive to the file, replacing it only once all bytes
    // are written. An archive without entries is written as an empty ZIP file.
    bool SaveToFile(const QString &file) const;

    // Adds the file's bytes under the entry name, with the file's
    // modification time. False on any error; the archive is then unchanged.
    bool AddFile(const QString &sourceFile, const QString &entryName);
    // Adds the whole content of the stream (rewound to its start when it can
    // seek) under the entry name, with the current time. A name ending in '/'
    // adds a folder entry and needs an empty stream. False, the archive
    // unchanged, for an empty, absolute or climbing ("..") name or when the
    // stream cannot be read.
    bool AddStream(const QString &entryName, QIODevice &stream);
    bool AddStream(const QString &entryName, const QByteArray &data);

    // Unpacks the entry of that name, its CRC checked, and writes it to the
    // stream at its current position (nothing is written when unpacking
    // fails). The name is looked up exactly first, then with letter case
    // ignored when that matches only one entry; when the archive holds a name
    // twice, the later entry counts. False for a missing entry, a folder
    // entry, a damaged entry or one with an unknown method or encryption.
    bool ExtractToStream(const QString &entryName, QIODevice &stream);
    bool ExtractToStream(const QString &entryName, QByteArray &data);
    // As above, for an entry that may hold at most maxSize bytes: one that
    // states more is not unpacked (false, and tooLarge, which may be null,
    // set). No entry unpacks past its stated size, so nothing past the
    // limit is ever held.
    bool ExtractToStream(const QString &entryName, QByteArray &data, qint64 maxSize, bool *tooLarge);
    // Unpacks the entry into the target file a piece at a time (never held
    // whole in memory), replacing it only when the entry was unpacked whole
    // and is on the disk. False as ExtractToStream, for entry names that are
    // absolute or hold a ".." part, and as ExtractEntryToFile.
    bool ExtractToFile(const QString &targetFile, const QString &entryName);
    // Unpacks the entry at that position of the directory into the target
    // file a piece at a time, so that a large entry is never held whole in
    // memory, its CRC checked. The target is replaced only when the entry was
    // unpacked whole; otherwise no new file is left and an existing target
    // stays as it was. False for a folder entry, a damaged entry, an unknown
    // method or encryption, a wrong CRC, a target that cannot be written, and
    // for a deflate stream that gives more bytes than the directory states
    // (a "bomb": unpacking stops at the stated size) or fewer. With flush the
    // file is on the disk before it replaces the target.
    bool ExtractEntryToFile(int index, const QString &targetFile, bool flush = false);
    // Why a bounded extraction to a file failed.
    enum class TExtractFailure {
        None,
        // No such entry, a folder entry, a damaged entry, an unknown method
        // or encryption, a wrong CRC, or a stream that gives more or fewer
        // bytes than the directory states.
        Damaged,
        // The entry states more bytes than the caller allows.
        TooLarge,
        // The disk of the target's folder has no room for it: the entry
        // states more bytes than the disk has free, or a write ran out of
        // room (or of quota).
        DiskFull,
        // The target cannot be written for another reason.
        CannotWrite,
    };
    // As above, bounded: an entry that states more than maxSize bytes, or
    // more than the disk of the target's folder has free, is refused before
    // a byte is unpacked or written, so a "bomb" costs neither memory nor
    // disk nor time. On false no new file is left, an existing target stays
    // as it was, and failure and why (each may be null) say what was wrong.
    bool ExtractEntryToFile(int index, const QString &targetFile, qint64 maxSize, TExtractFailure *failure,
                            QString *why = nullptr, bool flush = false);
    // Unpacks the entry at that position of the directory a piece at a time
    // and throws the bytes away, only to test it: true when it inflates to
    // exactly its stated size with the right CRC. Never more than the stated
    // size is unpacked and nothing is held whole in memory, so a lying entry
    // costs no more than an honest one. The cancel flag (may be null) is read
    // between pieces. On false, why (may be null) says what was wrong.
    bool VerifyEntry(int index, const std::atomic<bool> *cancel = nullptr, QString *why = nullptr);
    // Receives unpacked bytes a piece at a time; false stops the unpacking.
    using TSink = std::function<bool(const char *bytes, qint64 size)>;
    // Unpacks the entry at that position a piece at a time into the sink,
    // its CRC checked at the end, so that a caller can hold, write or count
    // the bytes as they come and stop at a limit of its own. Never more than
    // the stated size is unpacked. False as VerifyEntry, and when the sink
    // stops the unpacking; on false, why (may be null) says what was wrong.
    bool ExtractEntryToSink(int index, const TSink &sink, QString *why = nullptr);

    // True when some entry's file name (without folder part) equals the name,
    // letter case ignored. A name with a folder part never matches.
    bool HasEntry(const QString &name) const;

    int Count() const { return static_cast<int>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }
    // None when the index is negative or not below the count.
    TZipFile *GetEntry(int index) const;

    // Frees the entry list; the archive's bytes and directory stay.
    void ClearEntries();
    // Brings the entry list in line with the archive's directory: one entry
    // per directory record, in directory order.
    void RebuildEntries();

    // False for an entry name that is empty, absolute ("/x", "C:x"), holds a
    // ".." part (either separator) or a control character (a NUL among
    // them). Every routine that makes a file path from an entry name of an
    // archive must check it first.
    static bool IsSafeEntryName(const QString &entryName);

private:
    struct TDirEntry;

    // Reads the end records and the central directory of the open file.
    bool ReadArchive();
    // The bytes in front of the central directory: in the file for an
    // archive opened from one, else in data_.
    qint64 DataSize() const;
    // Copies n bytes of that region from pos; false when they are not all
    // there (or the file cannot be read).
    bool ReadData(uint64_t pos, char *out, qint64 n) const;
    // Takes the entries' bytes from the file into data_ and lets the file
    // go, before an addition; false when the file cannot be read.
    bool LoadData();
    void CloseFile();
    bool AddEntry(const QString &entryName, const QByteArray &data, const QDateTime &date);
    qint64 Deflate(const QByteArray &data, QByteArray &out);
    const TDirEntry *FindEntry(const QString &entryName) const;
    bool Unpack(const TDirEntry &entry, QByteArray &data);
    // The entry's bytes in pieces to sink (false from it stops), at most its
    // stated size, CRC checked at the end.
    bool StreamEntry(int index, const std::function<bool(const char *, qint64)> &sink,
                     const std::atomic<bool> *cancel, QString *why);
    // The same for a located entry (no index or folder check).
    bool StreamData(const TDirEntry &entry, const std::function<bool(const char *, qint64)> &sink,
                    const std::atomic<bool> *cancel, QString *why);
    // Where the entry's stored bytes start within data_; false when the
    // entry's header or bytes do not lie within the archive.
    bool LocateData(const TDirEntry &entry, uint64_t &dataStart) const;
    void DoProgress(int percent);

    // The archive's bytes up to its central directory (the local headers and
    // entry data), the central directory records and the archive comment; the
    // end records are written by SaveToFile. Held apart so that an addition
    // only appends. For an archive opened from a file, the first of them
    // stays in the file (fd_, read-only; dataSize_ bytes from its start) and
    // data_ is empty.
    int fd_ = -1;
    qint64 dataSize_ = 0;
    QByteArray data_;
    QByteArray central_;
    QByteArray comment_;
    // Bytes in front of the first entry (a self-extractor stub, say): the
    // offsets the archive records are that much smaller than the positions.
    qint64 prefix_ = 0;
    std::vector<TDirEntry> directory_;
    std::vector<std::unique_ptr<TZipFile>> entries_;
    int lastPercent_ = -1;
};
