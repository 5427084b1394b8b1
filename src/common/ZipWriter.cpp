/*
 * Writes a ZIP archive to disk as a stream: raw deflate output goes into a temporary file, and
 * index records collect in memory until the end. A TEntry carries what an entry's headers say;
 * TImpl holds the file, the write position, the buffers and the state flags that the public
 * methods check first. AddFile pulls a source through Stream, while BeginEntry, WriteEntry and
 * EndEntry push the caller's pieces through DeflatePiece; both ways meet in NewEntry before the
 * data and in CloseEntry after it. CloseEntry rewrites the local header with the real sizes and
 * then adds the central record. Open must come first, no entry may be under way at Finish, and a
 * failed write ends the use of the writer.
 */
#include "common/ZipWriter.h"

#include "common/ZipArchive.h"
#include "common/ZipFormat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace ZipFormat;

namespace {

constexpr uint16_t kExtraTimestamp = 0x5455;

// Made by Unix (upper byte 3), so that unzip takes the permission bits from
// the external attributes; the lower byte is the ZIP version (3.0, or 4.5
// for entries with ZIP64 fields).
constexpr uint16_t kMadeByUnix = 0x0300;
// ZIP versions are written times ten: 10 is 1.0, 20 is 2.0, 45 is 4.5.
constexpr uint16_t kVersionStored = 10;
constexpr uint16_t kVersionDeflated = 20;
constexpr uint16_t kVersionMadeBy = 30;
constexpr uint16_t kVersionZip64 = 45;

// These two limits are also the markers that send a reader to the ZIP64 fields, so a value equal
// to the limit already counts as not fitting. That is why the tests below use >=.
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMax16 = 0xFFFF;
// A source this large at the start gets the ZIP64 sizes in its local header,
// which cannot grow once the entry's data follows it. The margin is far more
// than deflate can add to incompressible data below 4 GiB.
constexpr int64_t kZip64LocalFrom = 0xF0000000LL;

// The size of both buffers and of the largest piece DeflatePiece feeds at once; it has to fit
// zlib's 32-bit counters.
constexpr int kChunk = 256 * 1024;

// The permission bits of a file in the Unix form.
uint32_t UnixPermissions(QFileDevice::Permissions p) {
    // Qt keeps one hexadecimal digit per class: owner at bit 12, group at bit 4, others at bit 0.
    // The digit at bit 8 (the current user) is skipped. For example 0x6044 gives 6, 4 and 4, so
    // 0644.
    const auto bits = static_cast<uint32_t>(p);
    return (((bits >> 12) & 7u) << 6) | (((bits >> 4) & 7u) << 3) | (bits & 7u);
}

bool IsAscii(const QByteArray &bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What one entry's headers say; the local header is made twice (before the
// data with zero CRC and sizes, then with the real ones), always of the same
// length.
struct TEntry {
    QByteArray name;
    uint16_t flags = 0;
    uint16_t method = kMethodDeflated;
    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    // Settled before the first local header is written and kept after that: it adds 9 bytes to the
    // header, whose length must not change.
    bool hasUnixTime = false;
    uint32_t unixTime = 0;
    // Like hasUnixTime, fixed before the first header; it adds 20 bytes there, whatever size the
    // entry has in the end.
    bool zip64Local = false;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    // Where the local header starts in the archive; PatchLocal writes there again and a dropped
    // entry is cut back to it.
    uint64_t offset = 0;
    uint32_t mode = 0100644;

    uint16_t VersionNeeded(bool zip64) const {
        if (zip64)
            return kVersionZip64;
        return method == kMethodStored ? kVersionStored : kVersionDeflated;
    }

    // The length depends on the name and the two flags, not on the sizes, CRC or method. A 5-byte
    // name with a Unix time and no ZIP64 field gives 30 + 5 + 9 = 44 bytes both times.
    QByteArray LocalHeader() const {
        QByteArray extra;
        if (zip64Local) {
            Put16(extra, kExtraZip64);
            Put16(extra, 16);
            // The local ZIP64 field must hold both sizes, the uncompressed one first.
            Put64(extra, size);
            Put64(extra, compressedSize);
        }
        if (hasUnixTime) {
            Put16(extra, kExtraTimestamp);
            Put16(extra, 5);
            // Flag bit 0 says that the modification time follows; flag and time make up the 5
            // bytes announced above.
            extra.append(char(1));
            Put32(extra, unixTime);
        }
        QByteArray h;
        h.reserve(30 + name.size() + extra.size());
        Put32(h, kLocalHeaderSig);
        Put16(h, VersionNeeded(zip64Local));
        Put16(h, flags);
        Put16(h, method);
        Put16(h, dosTime);
        Put16(h, dosDate);
        Put32(h, crc);
        // All ones in both 32-bit sizes send the reader to the ZIP64 field, even when the real
        // sizes would fit here.
        Put32(h, zip64Local ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(compressedSize));
        Put32(h, zip64Local ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(size));
        // The cast loses nothing, since NewEntry refuses names over 65,535 bytes.
        Put16(h, static_cast<uint16_t>(name.size()));
        Put16(h, static_cast<uint16_t>(extra.size()));
        h.append(name);
        h.append(extra);
        return h;
    }

    // Called once the sizes are final. An entry of 5 GiB that deflates to 1 GiB at offset 0 gets a
    // ZIP64 field of 8 bytes with its size alone; its compressed size and offset stay in the
    // 32-bit fields.
    void AppendCentral(QByteArray &out) const {
        // Only the fields that do not fit go to the ZIP64 field, in this order.
        QByteArray zip64;
        if (size >= kMax32)
            Put64(zip64, size);
        if (compressedSize >= kMax32)
            Put64(zip64, compressedSize);
        if (offset >= kMax32)
            Put64(zip64, offset);
        const bool isZip64 = !zip64.isEmpty();
        QByteArray extra;
        if (isZip64) {
            Put16(extra, kExtraZip64);
            Put16(extra, static_cast<uint16_t>(zip64.size()));
            extra.append(zip64);
        }
        if (hasUnixTime) {
            Put16(extra, kExtraTimestamp);
            Put16(extra, 5);
            extra.append(char(1));
            Put32(extra, unixTime);
        }
        // An entry that was expected to be large but came out small has a ZIP64 field in its local
        // header and none here; it still needs version 4.5 to be read.
        const bool anyZip64 = isZip64 || zip64Local;
        Put32(out, kCentralHeaderSig);
        Put16(out, kMadeByUnix | (anyZip64 ? kVersionZip64 : kVersionMadeBy));
        Put16(out, VersionNeeded(anyZip64));
        Put16(out, flags);
        Put16(out, method);
        Put16(out, dosTime);
        Put16(out, dosDate);
        Put32(out, crc);
        // A value that does not fit becomes 0xFFFFFFFF, the marker matching the ZIP64 field built
        // above. The tests above and these limits must stay in step.
        Put32(out, static_cast<uint32_t>(std::min<uint64_t>(compressedSize, kMax32)));
        Put32(out, static_cast<uint32_t>(std::min<uint64_t>(size, kMax32)));
        Put16(out, static_cast<uint16_t>(name.size()));
        Put16(out, static_cast<uint16_t>(extra.size()));
        Put16(out, 0); // comment
        Put16(out, 0); // disk
        Put16(out, 0); // internal attributes
        // The Unix mode sits in the upper 16 bits, with the type bits of a regular file put in
        // here: 0644 becomes 0100644, that is 0x81A4, and the field is 0x81A40000.
        Put32(out, (0100000u | (mode & 07777u)) << 16);
        Put32(out, static_cast<uint32_t>(std::min<uint64_t>(offset, kMax32)));
        out.append(name);
        out.append(extra);
    }
};

// The entry's modification time: in the DOS fields, and as a Unix time where
// it fits.
void StampTime(TEntry &entry, const QDateTime &when) {
    ToDosDateTime(when, entry.dosDate, entry.dosTime);
    if (!when.isValid())
        return;
    const qint64 secs = when.toSecsSinceEpoch();
    // A time before 1970 or past the unsigned 32-bit range gets no timestamp field; such an entry
    // has just the DOS time.
    if (secs >= 0 && static_cast<uint64_t>(secs) <= kMax32) {
        entry.hasUnixTime = true;
        entry.unixTime = static_cast<uint32_t>(secs);
    }
}

} // namespace

// The state behind the public class. The flags failed and finished are not cleared once set, and
// open stays true after a failure, so the checks have to look at all of them.
struct TZipStreamWriter::TImpl {
    QString target;
    // Empty when there is no file of ours to remove; Fail and Abort test for that.
    QString part;
    QFile file;
    bool open = false;
    bool finished = false;
    bool failed = false;
    QString error;
    // The end of the archive as written so far, and the offset the next entry gets. Whatever
    // writes, seeks or cuts the file must keep it in step.
    int64_t pos = 0;
    int64_t count = 0;
    // Grows only after an entry's header has been patched, so cutting an entry off needs no change
    // here or to count.
    QByteArray central;
    std::vector<char> in;
    // Shared by Stream and DeflatePiece. They cannot overlap, because NewEntry refuses a new entry
    // while another is under way.
    std::vector<char> out;
    int level = Z_BEST_SPEED;
    // The system's error number of the write that failed (ENOSPC ...).
    int errorNumber = 0;
    // The entry under way (BeginEntry to EndEntry).
    bool entryOpen = false;
    // Still read after EndDeflate has cleared entryOpen: EndEntry closes the entry from it and
    // CancelEntry takes its offset.
    TEntry current;
    z_stream entryZs{};
    uLong crc = 0;

    ~TImpl() { EndDeflate(); }

    // The test of entryOpen pairs one deflateEnd with one deflateInit2, so calling this twice, or
    // with no entry, does nothing.
    void EndDeflate() {
        if (entryOpen)
            deflateEnd(&entryZs);
        entryOpen = false;
    }

    // Whether a new entry may begin, and its name as the archive stores it
    // (with '/'), in name and in entry; false with the error said when not.
    bool NewEntry(const QString &entryName, QString &name, TEntry &entry) {
        if (!open || finished || failed || entryOpen) {
            // After a write error the first reason is kept, so LastError goes on naming the real
            // cause.
            if (!failed)
                error = entryOpen ? QStringLiteral("Another entry of the archive is under way")
                                  : QStringLiteral("The archive is not open");
            return false;
        }
        name = entryName;
        // Done before the check, so that the name is judged in the form that is stored:
        // "Config\Race\x.ini" is tested as "Config/Race/x.ini".
        name.replace(u'\\', u'/');
        const QByteArray rawName = name.toUtf8();
        // A name ending in '/' would mean a folder. The limit counts UTF-8 bytes, not characters:
        // 40,000 letters of two bytes each make 80,000 bytes and are refused.
        if (!TZipArchive::IsSafeEntryName(name) || name.endsWith(u'/') ||
            static_cast<uint64_t>(rawName.size()) > kMax16) {
            error = QStringLiteral("Not a valid name for an archive entry: \"%1\"").arg(entryName);
            return false;
        }
        entry.name = rawName;
        entry.flags = IsAscii(rawName) ? 0 : kFlagUtf8;
        return true;
    }

    // Ends an entry whose data are written: an empty one is stored, one past
    // what its local header can say is cut off again with tooLarge as the
    // error; otherwise its local header gets its sizes and the central
    // directory its record.
    bool CloseEntry(TEntry &entry, const QString &tooLarge) {
        if (entry.size == 0) {
            // Nothing to deflate: an empty entry is stored.
            entry.method = kMethodStored;
            entry.compressedSize = 0;
            // Deflate writes a few bytes even for empty input; they are cut off so that nothing
            // follows the header. The header on disk still says deflated, but its length is the
            // same, and PatchLocal corrects the method.
            if (!CutBack(static_cast<int64_t>(entry.offset) + entry.LocalHeader().size()))
                return false;
        }
        // Without the ZIP64 field the header has no room for such a size, and making it longer
        // would overwrite the data behind it.
        if (!entry.zip64Local && (entry.size >= kMax32 || entry.compressedSize >= kMax32)) {
            if (!CutBack(static_cast<int64_t>(entry.offset)))
                return false;
            error = tooLarge;
            return false;
        }
        // The header comes before the central record and the count, so an entry whose patch fails
        // is not listed.
        if (!PatchLocal(entry))
            return false;
        entry.AppendCentral(central);
        ++count;
        error.clear();
        return true;
    }

    // Marks the writer failed for good and removes the .part file.
    bool Fail(const QString &why) {
        error = why;
        failed = true;
        // Closed before removal. Callers that need the file's error text must fetch it before they
        // call Fail, as WriteFailed does.
        if (file.isOpen())
            file.close();
        if (!part.isEmpty())
            QFile::remove(part);
        return false;
    }

    // With a system error number the text comes from the system and the number is kept for
    // IsDiskFull; with 0 the text is QFile's and errorNumber stays as it was.
    bool WriteFailed(int number = 0) {
        if (number != 0)
            errorNumber = number;
        const QString cause = number != 0 ? qt_error_string(number) : file.errorString();
        return Fail(QStringLiteral("Cannot write the archive \"%1\": %2").arg(QDir::toNativeSeparators(part), cause));
    }

    // Writes on until all bytes are taken, since one call may accept only a part. A length of 0
    // succeeds without touching the file.
    bool Write(const char *data, int64_t length) {
        while (length > 0) {
            // Cleared so that a failure which sets no errno does not report an older one.
            errno = 0;
            const qint64 written = file.write(data, length);
            // Zero counts as a failure too; otherwise a file that takes nothing would keep this
            // loop running for ever.
            if (written <= 0)
                return WriteFailed(errno);
            data += written;
            length -= written;
            pos += written;
        }
        return true;
    }

    bool Write(const QByteArray &bytes) { return Write(bytes.constData(), bytes.size()); }

    // Cuts the archive back to where an entry began.
    bool CutBack(int64_t to) {
        // The seek makes the next write start at the new end, whatever the position was before. If
        // either step fails, leftover bytes could spoil the archive, so the whole writer fails.
        if (!file.resize(to) || !file.seek(to))
            return WriteFailed();
        pos = to;
        return true;
    }

    // Writes the local header again over the one at the entry's offset.
    bool PatchLocal(const TEntry &entry) {
        // Write advances pos, so pos is moved along with the file and put back afterwards. With a
        // 44-byte header at 1000 and the end at 9000, bytes 1000 to 1043 are replaced, pos passes
        // through 1044 and returns to 9000.
        const int64_t end = pos;
        if (!file.seek(static_cast<qint64>(entry.offset)))
            return WriteFailed();
        pos = static_cast<int64_t>(entry.offset);
        if (!Write(entry.LocalHeader()))
            return false;
        if (!file.seek(end))
            return WriteFailed();
        pos = end;
        return true;
    }

    // Deflates the bytes (all of them with finish) into the archive.
    bool DeflatePiece(const char *data, int64_t length, bool finish) {
        // Runs at least once, because EndEntry calls with no data just to finish the stream.
        // 600,000 bytes go in as 262,144, 262,144 and 75,712.
        do {
            const int64_t feed = std::min<int64_t>(length, kChunk);
            entryZs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
            entryZs.avail_in = static_cast<uInt>(feed);
            data += feed;
            length -= feed;
            // Z_FINISH may go only with the final piece; after it the stream takes no more input.
            const bool last = finish && length == 0;
            int rc = Z_OK;
            // A full output buffer means that deflate may hold more, so it is called again until
            // room is left, and when finishing until it reports the stream's end. Z_BUF_ERROR just
            // means there was nothing to do, so Z_STREAM_ERROR alone counts as a failure.
            do {
                entryZs.next_out = reinterpret_cast<Bytef *>(out.data());
                entryZs.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&entryZs, last ? Z_FINISH : Z_NO_FLUSH);
                if (rc == Z_STREAM_ERROR)
                    return Fail(QStringLiteral("Cannot compress the entry \"%1\"").arg(QString::fromUtf8(current.name)));
                const int64_t have = static_cast<int64_t>(out.size()) - entryZs.avail_out;
                if (have > 0 && !Write(out.data(), have))
                    return false;
                current.compressedSize += static_cast<uint64_t>(have);
            } while (entryZs.avail_out == 0 || (last && rc != Z_STREAM_END));
        } while (length > 0);
        return true;
    }

    // Reads the source to its end through deflate into the archive. On a read
    // error, readError is set and the reason given; on a write error the
    // writer is failed.
    bool Stream(QFile &source, int64_t sizeAtOpen, TEntry &entry, bool &readError,
                const TFileProgress &progress) {
        z_stream zs{};
        // The negative window bits ask for raw deflate without zlib's header and checksum, which
        // is what ZIP entries hold.
        if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            // Trouble with zlib is reported like a read error: it costs this entry, not the
            // archive, and AddFile cuts the entry off.
            readError = true;
            error = QStringLiteral("Cannot start compressing \"%1\"").arg(QDir::toNativeSeparators(source.fileName()));
            return false;
        }
        // Frees the zlib state on every way out of the function, the early returns included.
        struct TEnd {
            z_stream &zs;
            ~TEnd() { deflateEnd(&zs); }
        } end{zs};

        uLong crc = crc32_z(0, nullptr, 0);
        uint64_t total = 0;
        uint64_t compressed = 0;
        int lastPercent = 0;
        bool atEnd = false;
        while (!atEnd) {
            const qint64 got = source.read(in.data(), static_cast<qint64>(in.size()));
            if (got < 0) {
                readError = true;
                error = QStringLiteral("Cannot read \"%1\": %2")
                            .arg(QDir::toNativeSeparators(source.fileName()), source.errorString());
                return false;
            }
            // The end is an empty read, not the size at opening, so a file that grows meanwhile is
            // taken with its new bytes. That last round feeds no input and just finishes the
            // stream.
            atEnd = got == 0;
            if (got > 0) {
                crc = crc32_z(crc, reinterpret_cast<const Bytef *>(in.data()), static_cast<z_size_t>(got));
                total += static_cast<uint64_t>(got);
            }
            zs.next_in = reinterpret_cast<Bytef *>(in.data());
            zs.avail_in = static_cast<uInt>(got);
            const int flush = atEnd ? Z_FINISH : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                zs.next_out = reinterpret_cast<Bytef *>(out.data());
                zs.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&zs, flush);
                if (rc == Z_STREAM_ERROR) {
                    readError = true;
                    error = QStringLiteral("Cannot compress \"%1\"").arg(QDir::toNativeSeparators(source.fileName()));
                    return false;
                }
                const int64_t have = static_cast<int64_t>(out.size()) - zs.avail_out;
                if (have > 0 && !Write(out.data(), have))
                    return false;
                compressed += static_cast<uint64_t>(have);
            } while (zs.avail_out == 0 || (atEnd && rc != Z_STREAM_END));
            // A size of 0 would divide by zero. The value stops at 99, since a growing file can
            // pass its first size and 100 is left to AddFile. With 1,000,000 bytes, a first chunk
            // of 262,144 reports 26.
            if (progress && sizeAtOpen > 0 && !atEnd) {
                const int percent =
                    static_cast<int>(std::min<uint64_t>(99, total * 100 / static_cast<uint64_t>(sizeAtOpen)));
                if (percent > lastPercent) {
                    lastPercent = percent;
                    progress(percent);
                }
            }
        }
        // Set only when the whole source went through; after a failure AddFile needs nothing but
        // the offset, which it set itself.
        entry.crc = static_cast<uint32_t>(crc);
        entry.size = total;
        entry.compressedSize = compressed;
        return true;
    }
};

TZipStreamWriter::TZipStreamWriter() : d_(std::make_unique<TImpl>()) {}

TZipStreamWriter::~TZipStreamWriter() {
    if (d_->open && !d_->finished)
        Abort();
}

QString TZipStreamWriter::PartPathFor(const QString &target) {
    return target + QStringLiteral(".part");
}

bool TZipStreamWriter::Open(const QString &target) {
    if (d_->open || d_->failed || d_->finished) {
        d_->error = QStringLiteral("The archive writer is already in use");
        return false;
    }
    d_->target = target;
    d_->part = PartPathFor(target);
    d_->file.setFileName(d_->part);
    d_->open = true;
    // Unbuffered, so a write reaches the system during the call and errno in Write belongs to that
    // very write.
    if (!d_->file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString why = QStringLiteral("Cannot create the archive \"%1\": %2")
                                .arg(QDir::toNativeSeparators(d_->part), d_->file.errorString());
        // Nothing of ours is there to remove.
        d_->part.clear();
        return d_->Fail(why);
    }
    d_->in.resize(kChunk);
    d_->out.resize(kChunk);
    d_->error.clear();
    return true;
}

// The source is checked and opened before the first byte goes out, so the refusals up to there
// leave the archive as it was.
bool TZipStreamWriter::AddFile(const QString &sourcePath, const QString &entryName, const QDateTime &modified) {
    TImpl &d = *d_;
    QString name;
    TEntry entry;
    if (!d.NewEntry(entryName, name, entry))
        return false;
    const QString shownSource = QDir::toNativeSeparators(sourcePath);
    const QFileInfo info(sourcePath);
    if (info.isDir()) {
        d.error = QStringLiteral("Cannot add \"%1\": it is a folder").arg(shownSource);
        return false;
    }
    // A pipe, socket or device put in a file's place could block the reader.
    if (info.exists() && !info.isFile()) {
        d.error = QStringLiteral("Cannot add \"%1\": it is not a regular file").arg(shownSource);
        return false;
    }
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        d.error = QStringLiteral("Cannot open \"%1\": %2").arg(shownSource, source.errorString());
        return false;
    }
    const int64_t sizeAtOpen = source.size();

    StampTime(entry, modified.isValid() ? modified : source.fileTime(QFileDevice::FileModificationTime));
    entry.mode = UnixPermissions(source.permissions());
    // Decided from the size at opening, before the header is written; CloseEntry catches a file
    // that outgrows this choice.
    entry.zip64Local = sizeAtOpen >= kZip64LocalFrom;
    entry.offset = static_cast<uint64_t>(d.pos);

    if (!d.Write(entry.LocalHeader()))
        return false;
    if (OnFileProgress)
        OnFileProgress(0);
    bool readError = false;
    if (!d.Stream(source, sizeAtOpen, entry, readError, OnFileProgress)) {
        // Without readError the writer has already failed and its file is gone, so there is
        // nothing to cut back.
        if (!readError)
            return false; // the writer failed
        const QString why = d.error;
        if (!d.CutBack(static_cast<int64_t>(entry.offset)))
            return false;
        d.error = why;
        return false;
    }
    // Past what its local header can say: the file grew while it was read.
    if (!d.CloseEntry(entry, QStringLiteral("Cannot add \"%1\": it grew while it was read").arg(shownSource)))
        return false;
    if (OnFileProgress)
        OnFileProgress(100);
    return true;
}

bool TZipStreamWriter::BeginEntry(const QString &entryName, const QDateTime &modified, int64_t expectedSize) {
    TImpl &d = *d_;
    QString name;
    TEntry entry;
    if (!d.NewEntry(entryName, name, entry))
        return false;
    StampTime(entry, modified.isValid() ? modified : QDateTime::currentDateTime());
    // The default of -1, for an unknown size, gives a plain header.
    entry.zip64Local = expectedSize >= kZip64LocalFrom;
    entry.offset = static_cast<uint64_t>(d.pos);
    // zlib reads the allocator fields at the start; zeroed ones select its own allocator.
    d.entryZs = z_stream{};
    if (deflateInit2(&d.entryZs, d.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        d.error = QStringLiteral("Cannot start compressing the entry \"%1\"").arg(name);
        return false;
    }
    // Set as soon as the zlib state exists, so that EndDeflate frees it if the header cannot be
    // written.
    d.entryOpen = true;
    d.current = entry;
    d.crc = crc32_z(0, nullptr, 0);
    if (!d.Write(entry.LocalHeader())) {
        d.EndDeflate();
        return false;
    }
    d.error.clear();
    return true;
}

bool TZipStreamWriter::WriteEntry(const char *data, int64_t size) {
    TImpl &d = *d_;
    if (!d.entryOpen || d.failed) {
        if (!d.failed)
            d.error = QStringLiteral("No entry of the archive is under way");
        return false;
    }
    if (size <= 0)
        return true;
    // The CRC and size are those of the bytes before compression, as the headers want them.
    d.crc = crc32_z(d.crc, reinterpret_cast<const Bytef *>(data), static_cast<z_size_t>(size));
    d.current.size += static_cast<uint64_t>(size);
    if (!d.DeflatePiece(data, size, false)) {
        d.EndDeflate();
        return false;
    }
    return true;
}

bool TZipStreamWriter::EndEntry() {
    TImpl &d = *d_;
    if (!d.entryOpen || d.failed) {
        if (!d.failed)
            d.error = QStringLiteral("No entry of the archive is under way");
        return false;
    }
    const bool deflated = d.DeflatePiece(nullptr, 0, true);
    // Comes before any return, so the entry is no longer under way whether closing it succeeds or
    // not.
    d.EndDeflate();
    if (!deflated)
        return false;
    TEntry &entry = d.current;
    entry.crc = static_cast<uint32_t>(d.crc);
    return d.CloseEntry(entry, QStringLiteral("The entry \"%1\" reached 4 GiB, more than its header was made for")
                                   .arg(QString::fromUtf8(entry.name)));
}

void TZipStreamWriter::CancelEntry() {
    TImpl &d = *d_;
    if (!d.entryOpen)
        return;
    d.EndDeflate();
    // After a write failure the file is closed and removed, so there is nothing left to cut.
    if (!d.failed)
        d.CutBack(static_cast<int64_t>(d.current.offset));
}

bool TZipStreamWriter::IsEntryOpen() const { return d_->entryOpen; }

bool TZipStreamWriter::AddBytes(const QString &entryName, const QByteArray &bytes, const QDateTime &modified) {
    if (!BeginEntry(entryName, modified, bytes.size()))
        return false;
    if (!WriteEntry(bytes) || !EndEntry()) {
        // Does nothing when the entry has already ended with the failure, as it has when EndEntry
        // refuses it.
        CancelEntry();
        return false;
    }
    return true;
}

void TZipStreamWriter::SetCompressionLevel(int level) {
    // Out-of-range values go to the nearest end: 12 becomes 9 and -5 becomes -1. A stream already
    // started keeps its level.
    d_->level = std::clamp(level, int(Z_DEFAULT_COMPRESSION), int(Z_BEST_COMPRESSION));
}

bool TZipStreamWriter::Finish(const QString &target) {
    TImpl &d = *d_;
    // The same conditions as in Finish(), so a call that is refused there leaves the target's name
    // alone.
    if (d.open && !d.finished && !d.failed && !d.entryOpen)
        d.target = target;
    return Finish();
}

bool TZipStreamWriter::Finish() {
    TImpl &d = *d_;
    if (!d.open || d.finished || d.failed || d.entryOpen) {
        if (!d.failed)
            d.error = d.entryOpen ? QStringLiteral("An entry of the archive is still under way")
                                  : QStringLiteral("The archive is not open");
        return false;
    }
    // Taken before the directory is written, because the end records must point to its first byte.
    const uint64_t centralStart = static_cast<uint64_t>(d.pos);
    const uint64_t centralSize = static_cast<uint64_t>(d.central.size());
    const uint64_t count = static_cast<uint64_t>(d.count);
    if (!d.Write(d.central))
        return false;
    d.central = QByteArray();

    QByteArray tail;
    // A count of 65,535 is itself the marker, so 65,534 entries is the most a plain end record can
    // give.
    const bool zip64 = count >= kMax16 || centralStart >= kMax32 || centralSize >= kMax32;
    if (zip64) {
        // The locator has to give the offset of the ZIP64 end record, which starts here, right
        // behind the directory.
        const uint64_t zip64EndAt = static_cast<uint64_t>(d.pos);
        Put32(tail, kZip64EndSig);
        // The fields after it add up to 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44 bytes.
        Put64(tail, 44); // the record's size after this field
        Put16(tail, kMadeByUnix | kVersionZip64);
        Put16(tail, kVersionZip64);
        Put32(tail, 0); // this disk
        Put32(tail, 0); // the disk where the directory starts
        // Written twice: the entries on this disk and those in all, equal for an archive in one
        // piece.
        Put64(tail, count);
        Put64(tail, count);
        Put64(tail, centralSize);
        Put64(tail, centralStart);
        Put32(tail, kZip64LocatorSig);
        Put32(tail, 0);
        Put64(tail, zip64EndAt);
        Put32(tail, 1); // disks in all
    }
    // Closes plain and ZIP64 archives alike, with limited values where the ZIP64 record holds the
    // real ones. An archive without entries is just these 22 bytes.
    Put32(tail, kEndSig);
    Put16(tail, 0);
    Put16(tail, 0);
    Put16(tail, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
    Put16(tail, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
    Put32(tail, static_cast<uint32_t>(std::min<uint64_t>(centralSize, kMax32)));
    Put32(tail, static_cast<uint32_t>(std::min<uint64_t>(centralStart, kMax32)));
    Put16(tail, 0); // comment
    if (!d.Write(tail))
        return false;

    // On the disk before it replaces anything: a full disk may only show here.
    errno = 0;
    // Must come before close, since fsync needs the open handle.
    if (!d.file.flush() || ::fsync(d.file.handle()) != 0)
        return d.WriteFailed(errno);
    d.file.close();
    if (d.file.error() != QFileDevice::NoError)
        return d.WriteFailed();
    // The rename replaces an older target in one step; when it fails, Fail removes the .part file
    // and the older target stays.
    if (::rename(QFile::encodeName(d.part).constData(), QFile::encodeName(d.target).constData()) != 0) {
        return d.Fail(QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                          .arg(QDir::toNativeSeparators(d.part), QDir::toNativeSeparators(d.target),
                               qt_error_string(errno)));
    }
    // Make the rename itself durable; a failure here loses nothing.
    const QByteArray folder = QFile::encodeName(QFileInfo(d.target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    d.finished = true;
    d.open = false;
    // Gives back the memory of both buffers, as the writer object may live on after the archive is
    // done.
    d.in = {};
    d.out = {};
    d.error.clear();
    return true;
}

void TZipStreamWriter::Abort() {
    TImpl &d = *d_;
    d.EndDeflate();
    // After a successful Finish the archive stays; without this return a late Abort would go on to
    // clear the writer's state.
    if (d.finished)
        return;
    if (d.file.isOpen())
        d.file.close();
    if (d.open && !d.part.isEmpty())
        QFile::remove(d.part);
    d.open = false;
    d.central = QByteArray();
}

bool TZipStreamWriter::IsFailed() const { return d_->failed; }
// Stays false when a failure brought no system error number, as when cutting back fails.
bool TZipStreamWriter::IsDiskFull() const { return d_->errorNumber == ENOSPC || d_->errorNumber == EDQUOT; }
bool TZipStreamWriter::IsOpen() const { return d_->open && !d_->finished && !d_->failed; }
bool TZipStreamWriter::IsFinished() const { return d_->finished; }
QString TZipStreamWriter::LastError() const { return d_->error; }
int64_t TZipStreamWriter::Count() const { return d_->count; }
int64_t TZipStreamWriter::Size() const { return d_->pos; }
const QString &TZipStreamWriter::Target() const { return d_->target; }
