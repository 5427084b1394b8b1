#pragma once
// A ZIP archive written straight to disk, one file at a time, so that the
// archive can be far larger than memory.
//
// The archive goes to "<target>.part" beside the target; Finish writes the
// central directory, flushes the file to the disk and only then renames it
// over the target, so an older file of that name stays as it was until the
// new archive is complete. Abort (and the destructor of a writer that was
// not finished) removes the .part file.
//
// Every entry is read from its source in chunks and deflated (raw deflate,
// fastest level: a backup of gigabytes should take minutes, and the default
// level saves only a few per cent more) while its CRC-32 is computed; the local header is written
// first with zero CRC and sizes and patched in place once the entry is done
// (no data descriptors). The entries follow the rules of TZipArchive: names
// in UTF-8 with the language-encoding flag when not ASCII, '/' between the
// folder parts ('\' given in a name is stored as '/'), the file's
// modification time as DOS date and time (local time, two-second steps) plus
// the exact time in the extended-timestamp field, made by Unix with the
// file's permission bits. An empty file is stored, not deflated.
//
// ZIP64 comes by itself where it is needed: a ZIP64 extra field for an entry
// of 4 GiB or more (or one that starts past 4 GiB) and the ZIP64 end records
// when the archive holds more than 65,534 entries or its central directory
// lies or reaches past 4 GiB. Smaller archives are plain ZIP files.
//
// Memory stays bounded: a chunk of input and a chunk of output, plus the
// central directory records (about 60 bytes and the name per entry) that
// are held until Finish writes them.
//
// Errors come in two kinds:
// - the source of one entry cannot be opened or read: AddFile returns false
//   and that entry is left out entirely; when reading fails part-way, the
//   output is cut back to where the entry began. The writer stays usable and
//   the caller decides whether to go on (IsFailed() stays false).
// - the archive cannot be written (a full disk, a removed folder) or cut
//   back: the writer becomes failed (IsFailed() true), the .part file is
//   removed at once, and every later AddFile and Finish returns false.
// In both cases LastError() says why, in English, naming the file.
//
// A writer is used by one thread at a time; it owns no Qt object, so it can
// be made on one thread and used on a worker thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class TZipStreamWriter {
public:
    // Called while AddFile runs with the percentage (0 to 100) of the file's
    // bytes done: 0 once the source is open, rising as chunks are read (each
    // value at most once), 100 when the entry is complete. Not called for an
    // entry whose source cannot be opened. Runs on the thread that called
    // AddFile.
    using TFileProgress = std::function<void(int percent)>;

    TZipStreamWriter();
    // Aborts a writer that is open and not finished.
    ~TZipStreamWriter();
    TZipStreamWriter(const TZipStreamWriter &) = delete;
    TZipStreamWriter &operator=(const TZipStreamWriter &) = delete;

    TFileProgress OnFileProgress;

    // "<target>.part".
    static QString PartPathFor(const QString &target);

    // Starts an archive for the target: creates (or empties a stale) .part
    // file beside it. The target's folder must exist. False with the reason
    // when the .part file cannot be created; the writer is then failed. A
    // writer is opened once.
    bool Open(const QString &target);

    // Adds the source file's bytes under the entry name ("Config/Race/x.ini";
    // '\' is taken as '/'), with its modification time, or with `modified`
    // when that is valid (a temporary copy archived under the original's
    // name and time, say). False, with the reason in LastError():
    // - for an unsafe entry name (see TZipArchive::IsSafeEntryName), a source
    //   that is missing, a folder, not a regular file (a pipe, say), or cannot be opened or read to its end:
    //   nothing of the entry is in the archive and the writer can go on;
    // - when the writer is not open, already finished or failed, or when the
    //   archive cannot be written: the writer is then failed.
    // The same entry name may be added twice; readers take the later one.
    bool AddFile(const QString &sourcePath, const QString &entryName, const QDateTime &modified = QDateTime());

    // An entry whose bytes the caller makes as it goes: BeginEntry, then
    // WriteEntry with each piece (deflated and written at once, so the entry
    // is never held whole), then EndEntry; CancelEntry drops it instead. The
    // entry gets the time `modified` (now when invalid) and rw-r--r--. An
    // entry expected to reach 4 GiB (expectedSize) gets the ZIP64 sizes in
    // its local header; one that reaches 4 GiB without them is refused by
    // EndEntry. No other entry may be added while one is under way.
    // False with the reason in LastError(): BeginEntry for an unsafe name
    // or a writer that is not open, finished or failed; WriteEntry and
    // EndEntry when the archive cannot be written (the writer is then
    // failed) or, for EndEntry, the entry is too large (it is then cut out
    // and the writer can go on).
    bool BeginEntry(const QString &entryName, const QDateTime &modified = QDateTime(), int64_t expectedSize = -1);
    bool WriteEntry(const char *data, int64_t size);
    bool WriteEntry(const QByteArray &bytes) { return WriteEntry(bytes.constData(), bytes.size()); }
    bool EndEntry();
    // Cuts the entry under way out of the archive; harmless without one.
    void CancelEntry();
    bool IsEntryOpen() const;
    // The whole entry from bytes in memory.
    bool AddBytes(const QString &entryName, const QByteArray &bytes, const QDateTime &modified = QDateTime());

    // The zlib level of the entries added from now on (0 to 9, or
    // Z_DEFAULT_COMPRESSION -1); the fastest (1) unless set.
    void SetCompressionLevel(int level);

    // Writes the central directory and the end records, flushes the file to
    // the disk and renames the .part file over the target (replacing an
    // older file only now). False with the reason when any of that fails;
    // the .part file is then removed and an older target is untouched. An
    // archive without entries is a valid empty ZIP file.
    bool Finish();
    // The same, the archive taking the name `target` (in the folder of the
    // target it was opened for: the .part file is renamed) in place of the
    // one given to Open; for an archive whose name is known only at its end.
    bool Finish(const QString &target);

    // Stops the archive: closes and removes the .part file. An older target
    // is untouched. Harmless when nothing is open.
    void Abort();

    // True after a write error: no more entries can be added and the
    // archive will not be finished.
    bool IsFailed() const;
    // True when the write error was a full disk (or quota).
    bool IsDiskFull() const;
    bool IsOpen() const;
    bool IsFinished() const;
    // Why the last AddFile, Open or Finish returned false; empty when it
    // succeeded.
    QString LastError() const;
    // Entries in the archive so far.
    int64_t Count() const;
    // Bytes of the archive written so far (the .part file's size).
    int64_t Size() const;
    const QString &Target() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d_;
};
