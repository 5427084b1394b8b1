/*
 * Reads, extends and writes ZIP archives. After OpenFile the entries' bytes stay in the opened
 * file behind fd_; the first AddEntry calls LoadData, which moves them into data_ and closes the
 * file, and DataSize, ReadData, SaveToFile and StreamData choose between the two by fd_. The
 * directory is held twice in the same order: central_ has the raw records that SaveToFile writes,
 * directory_ the parsed ones used for look-ups, and RebuildEntries derives entries_ from the
 * latter. Extraction and verification meet in StreamData, which checks sizes and checksum.
 * Additions change memory only until SaveToFile is called.
 */
#include "common/ZipArchive.h"

#include "common/FileUtils.h"
#include "common/TextCodec.h"
#include "common/ZipFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStorageInfo>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFormat;

namespace {

// Fixed parts of the ZIP records in bytes; names, extra fields and comments follow with lengths of
// their own. A central record with a 5-byte name and nothing else takes 46 + 5 = 51 bytes.
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndSize = 22;
constexpr qint64 kZip64EndSize = 56;
constexpr qint64 kZip64LocatorSize = 20;

// Bit 0 of an entry's flags, and the id of the extra field that carries a UTF-8 copy of the name
// beside the header's own.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kExtraUnicodePath = 0x7075;

// The largest values of 32-bit and 16-bit fields. In sizes, offsets and counts they also mark that
// the real value stands in a ZIP64 structure, so a value equal to them already counts as too large
// in SaveToFile.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;

// Deflate cannot expand data by more than this factor; an entry that claims
// more is damaged, and its claim is not worth the memory.
constexpr qint64 kMaxDeflateRatio = 1032;
// Bytes handed to zlib per call: bounds zlib's 32-bit counters and sets the
// step of the progress events.
constexpr qint64 kChunk = 256 * 1024;

// Code points of the bytes 0x80 to 0xFF in code page 437, the character set
// of ZIP names written without the language-encoding flag by DOS-era tools.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The cast to unsigned char comes first because plain char may be signed. Byte 0x81 then gives
// table index 1, U+00FC; bytes below 0x80 keep their code.
QString FromCp437(const QByteArray &bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(QChar(b < 0x80 ? char16_t(b) : kCp437High[b - 0x80]));
    }
    return out;
}

// Puts the value together byte by byte, lowest first, so neither the alignment of p nor the byte
// order of the machine matters: the bytes 50 4B give 0x4B50.
uint16_t Get16(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

uint32_t Get32(const char *p) {
    // The upper half is widened before the shift; left as a promoted int, a half of 0x8000 or more
    // would not fit after shifting by 16.
    return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16);
}

uint64_t Get64(const char *p) {
    return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Set16 and Set32 overwrite bytes that already exist, for the local header that AddEntry fills in
// afterwards; records that grow at their end use the Put functions instead.
void Set16(char *p, uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void Set32(char *p, uint32_t v) {
    Set16(p, static_cast<uint16_t>(v & 0xFFFF));
    Set16(p + 2, static_cast<uint16_t>(v >> 16));
}

// True when n bytes from pos lie within a buffer of the given size.
bool Fits(uint64_t pos, uint64_t n, qint64 size) {
    // Compares with what is left after pos instead of adding pos and n, a sum that could wrap
    // around for 64-bit values from a file. With size 100, pos 90 and n 20 the test is 20 <= 10,
    // so false.
    return pos <= static_cast<uint64_t>(size) && n <= static_cast<uint64_t>(size) - pos;
}

// Calls f(id, data, size) for each well-formed field of an extra-field block;
// a field that runs past the block ends the walk.
template <class F>
void ForEachExtraField(const char *extra, qint64 length, F f) {
    // A field is a 2-byte id, a 2-byte size and that many bytes, so fewer than 4 remaining bytes
    // end the walk. In a 9-byte block a field of size 5 just fits: 9 - 0 - 4 = 5, and pos moves to
    // 9.
    qint64 pos = 0;
    while (length - pos >= 4) {
        const uint16_t id = Get16(extra + pos);
        const uint16_t size = Get16(extra + pos + 2);
        if (size > length - pos - 4)
            return;
        f(id, extra + pos + 4, qint64(size));
        pos += 4 + size;
    }
}

// The date packs years since 1980 in 7 bits, the month in 4 and the day in 5; the time counts
// seconds in steps of two. 0x5A21 gives 1980 + 45, month 1, day 1: 1 January 2025.
QDateTime FromDosDateTime(uint16_t dosDate, uint16_t dosTime) {
    const QDate date(1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F);
    const QTime time(dosTime >> 11, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2);
    // A date field of zero has month 0 and day 0 and is invalid, as is a seconds field of 30 (60
    // seconds); such entries show the moment their list item was made.
    if (!date.isValid() || !time.isValid())
        return QDateTime::currentDateTime();
    return QDateTime(date, time);
}

uint32_t Crc32Of(const QByteArray &bytes) {
    return static_cast<uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData()), static_cast<z_size_t>(bytes.size())));
}

// Decides in AddEntry whether a name needs the UTF-8 flag; pure ASCII reads the same with or
// without it.
bool IsAscii(const QString &text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Reads n bytes at pos of the file; false unless all of them came.
bool ReadAt(int fd, qint64 pos, char *out, qint64 n) {
    // pread may deliver less than asked or be interrupted by a signal, so the loop goes on until n
    // is used up. A result of 0 is the end of the file and counts as failure. The descriptor's own
    // file position is not used.
    while (n > 0) {
        const ssize_t got = ::pread(fd, out, static_cast<size_t>(n), static_cast<off_t>(pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        pos += got;
        n -= got;
    }
    return true;
}

// Gives names one spelling of the folder separator, so that "a\b" and "a/b" mean the same entry
// when stored, looked up or checked.
QString Normalised(const QString &entryName) {
    QString name = entryName;
    name.replace(u'\\', u'/');
    return name;
}

} // namespace

// Where an entry lies and how it is stored, as the central directory says.
struct TZipArchive::TDirEntry {
    // Element i describes the i-th record in central_; whatever adds to one must add to the other,
    // or SaveToFile would write a count that does not match the records.
    QString name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dosTime = 0;
    uint16_t dosDate = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t externalAttributes = 0;
    // Offset of the local header as the archive records it (without prefix).
    uint64_t localOffset = 0;
};

TZipArchive::TZipArchive() = default;

TZipArchive::~TZipArchive() {
    CloseFile();
}

// With fd_ back at -1, DataSize and ReadData turn to data_. LoadData therefore fills data_ before
// it calls this.
void TZipArchive::CloseFile() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    dataSize_ = 0;
}

// Also destroys the TZipFile objects, so pointers obtained from GetEntry end here.
void TZipArchive::Clear() {
    CloseFile();
    dataSize_ = 0;
    data_.clear();
    central_.clear();
    comment_.clear();
    prefix_ = 0;
    directory_.clear();
    entries_.clear();
}

// A failure leaves an empty archive, not the one that was open before, because Clear runs first.
bool TZipArchive::OpenFile(const QString &file) {
    Clear();
    // Asked before open, since opening a FIFO for reading would block until a writer comes;
    // ReadArchive checks the opened descriptor once more.
    if (!QFileInfo(file).isFile())
        return false;
    fd_ = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 || !ReadArchive()) {
        Clear();
        return false;
    }
    RebuildEntries();
    return true;
}

// Length of the part in front of the central directory, including any foreign bytes before the
// first entry; the directory itself is not counted.
qint64 TZipArchive::DataSize() const {
    return fd_ >= 0 ? dataSize_ : data_.size();
}

// Positions count from the start of the file, so callers add prefix_ to recorded offsets first. A
// range that leaves the data part is refused before out is touched.
bool TZipArchive::ReadData(uint64_t pos, char *out, qint64 n) const {
    if (n < 0 || !Fits(pos, static_cast<uint64_t>(n), DataSize()))
        return false;
    if (fd_ < 0) {
        std::memcpy(out, data_.constData() + pos, static_cast<size_t>(n));
        return true;
    }
    return ReadAt(fd_, static_cast<qint64>(pos), out, n);
}

// Switches from file to memory before the first addition. If reading fails, the archive stays as
// it was, still backed by its file. Positions and prefix_ stay valid because the same bytes are
// taken from position 0.
bool TZipArchive::LoadData() {
    if (fd_ < 0)
        return true;
    QByteArray bytes(static_cast<qsizetype>(dataSize_), Qt::Uninitialized);
    if (!ReadData(0, bytes.data(), dataSize_))
        return false;
    data_ = std::move(bytes);
    CloseFile();
    return true;
}

// Works from the back of the file: end record, ZIP64 record if present, central directory. The
// members are set only at the very end, so a damaged directory never leaves half of its entries
// behind.
bool TZipArchive::ReadArchive() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const qint64 size = info.st_size;
    if (size < kEndSize)
        return false;
    // The end record lies in the last bytes: its comment is at most 64 KiB,
    // and the ZIP64 end record and locator directly in front of it.
    const qint64 tailStart = std::max<qint64>(0, size - (kEndSize + kMax16 + kZip64LocatorSize + kZip64EndSize));
    QByteArray tail(static_cast<qsizetype>(size - tailStart), Qt::Uninitialized);
    if (!ReadAt(fd_, tailStart, tail.data(), tail.size()))
        return false;
    // The byte at that position of the file, which lies in the tail.
    const auto at = [&tail, tailStart](qint64 pos) { return tail.constData() + (pos - tailStart); };

    // The end record: the last signature whose comment fits into the file.
    qint64 end = -1;
    // Searches backwards, because a comment may follow the record. In a file of 1000 bytes without
    // a comment the first try, at 978, matches: 978 + 22 + 0 = 1000. A signature whose stated
    // comment would run past the end of the file is passed over.
    for (qint64 pos = size - kEndSize; pos >= tailStart && pos >= size - kEndSize - kMax16; --pos) {
        if (Get32(at(pos)) == kEndSig && pos + kEndSize + Get16(at(pos + 20)) <= size) {
            end = pos;
            break;
        }
    }
    if (end < 0)
        return false;
    uint32_t disk = Get16(at(end + 4));
    uint32_t centralDisk = Get16(at(end + 6));
    uint64_t count = Get16(at(end + 10));
    uint64_t centralSize = Get32(at(end + 12));
    uint64_t centralOffset = Get32(at(end + 16));
    qint64 centralEnd = end;

    // The ZIP64 end record: Info-ZIP, Python and SaveToFile put it directly in
    // front of its locator, so it is looked for there.
    const qint64 record = end - kZip64LocatorSize - kZip64EndSize;
    if (record >= tailStart && Get32(at(end - kZip64LocatorSize)) == kZip64LocatorSig
        && Get32(at(record)) == kZip64EndSig) {
        // Once the ZIP64 record is found, its values replace all the short ones, whether or not
        // those hold the marker values, and the directory is taken to end where this record
        // begins.
        disk = Get32(at(record + 16));
        centralDisk = Get32(at(record + 20));
        count = Get64(at(record + 32));
        centralSize = Get64(at(record + 40));
        centralOffset = Get64(at(record + 48));
        centralEnd = record;
    }
    const QByteArray comment(at(end + kEndSize), Get16(at(end + 20)));
    // Archives split over several volumes are not read.
    if (disk != 0 || centralDisk != 0)
        return false;
    if (centralSize > static_cast<uint64_t>(centralEnd))
        return false;
    // The directory is located by its end and size, not by its recorded offset, which allows for
    // foreign bytes in front of the archive. With the end at 1100, a size of 100 and a recorded
    // offset of 900 it starts at 1000, and prefix_ becomes 100.
    const qint64 centralStart = centralEnd - static_cast<qint64>(centralSize);
    if (centralOffset > static_cast<uint64_t>(centralStart))
        return false;
    // Each record takes at least 46 bytes, so a larger count is false; tested here because reserve
    // below would allocate memory for it.
    if (count > centralSize / kCentralHeaderSize)
        return false;

    // The central directory, read whole: it holds the names, not the data.
    QByteArray central(static_cast<qsizetype>(centralSize), Qt::Uninitialized);
    if (!ReadAt(fd_, centralStart, central.data(), central.size()))
        return false;
    const char *c = central.constData();
    const qint64 centralLength = central.size();

    std::vector<TDirEntry> directory;
    directory.reserve(count);
    qint64 pos = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (!Fits(pos, kCentralHeaderSize, centralLength) || Get32(c + pos) != kCentralHeaderSig)
            return false;
        const char *h = c + pos;
        const qint64 nameLength = Get16(h + 28);
        const qint64 extraLength = Get16(h + 30);
        const qint64 commentLength = Get16(h + 32);
        const qint64 recordLength = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (!Fits(pos, recordLength, centralLength))
            return false;

        TDirEntry entry;
        entry.flags = Get16(h + 8);
        entry.method = Get16(h + 10);
        entry.dosTime = Get16(h + 12);
        entry.dosDate = Get16(h + 14);
        entry.crc = Get32(h + 16);
        entry.compressedSize = Get32(h + 20);
        entry.uncompressedSize = Get32(h + 24);
        entry.externalAttributes = Get32(h + 38);
        entry.localOffset = Get32(h + 42);
        const QByteArray rawName(h + kCentralHeaderSize, nameLength);
        const char *extra = h + kCentralHeaderSize + nameLength;

        // The callback can only leave itself, not this loop, so it reports a ZIP64 field that is
        // too short through this flag.
        bool zip64Ok = true;
        QString unicodeName;
        ForEachExtraField(extra, extraLength, [&](uint16_t id, const char *field, qint64 fieldSize) {
            if (id == kExtraZip64) {
                // Holds, in this order, only the values the header marks as too large.
                for (uint64_t *value : {&entry.uncompressedSize, &entry.compressedSize, &entry.localOffset}) {
                    // Values that are not marked take no room in the field. If only the local
                    // offset is marked, the first 8 bytes of the field are the offset.
                    if (*value != kMax32)
                        continue;
                    if (fieldSize < 8) {
                        zip64Ok = false;
                        return;
                    }
                    *value = Get64(field);
                    field += 8;
                    fieldSize -= 8;
                }
            } else if (id == kExtraUnicodePath && fieldSize >= 5 && field[0] == 1) {
                // Used only while its check value still matches the header's name.
                const QByteArray utf8(field + 5, fieldSize - 5);
                if (Get32(field + 1) == Crc32Of(rawName)
                    && TextCodec::IsValidUtf8(utf8))
                    unicodeName = QString::fromUtf8(utf8);
            }
        });
        if (!zip64Ok)
            return false;

        // The order of preference: the flag that declares UTF-8, then the checked Unicode field,
        // then a guess by validity, and code page 437 last. That one has a character for every
        // byte and so cannot fail.
        if (entry.flags & kFlagUtf8)
            entry.name = QString::fromUtf8(rawName);
        else if (!unicodeName.isEmpty())
            entry.name = unicodeName;
        else if (TextCodec::IsValidUtf8(rawName))
            entry.name = QString::fromUtf8(rawName);
        else
            entry.name = FromCp437(rawName);
        // Archives made on Windows may separate the folder parts with '\'.
        entry.name = Normalised(entry.name);
        directory.push_back(std::move(entry));
        pos += recordLength;
    }

    // The data part ends where the directory starts; the old directory and end record are left out
    // of it, and SaveToFile writes both anew.
    dataSize_ = centralStart;
    // Drops bytes after the last counted record, so that the records AddEntry appends follow the
    // others directly.
    central.truncate(pos);
    central_ = std::move(central);
    comment_ = comment;
    prefix_ = centralStart - static_cast<qint64>(centralOffset);
    directory_ = std::move(directory);
    return true;
}

// Writes the data part, central_ and a new end record, in this order. The archive object itself
// does not change and keeps its source, file or memory.
bool TZipArchive::SaveToFile(const QString &file) const {
    const uint64_t count = directory_.size();
    const uint64_t centralSize = central_.size();
    // Recorded offsets leave out the foreign bytes in front, as the offsets in central_ do; this
    // way ReadArchive computes the same prefix_ from the saved file.
    const uint64_t centralOffset = DataSize() - prefix_;

    QByteArray end;
    // One value at its limit is enough for the ZIP64 record, which then holds all of them. 65535
    // entries already need it, because 0xFFFF in the short field is the marker.
    if (count >= kMax16 || centralSize >= kMax32 || centralOffset >= kMax32) {
        Put32(end, kZip64EndSig);
        // The size stated in the record leaves out the signature and this field itself: 56 - 4 - 8
        // = 44.
        Put64(end, kZip64EndSize - 12);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, count);
        Put64(end, count);
        Put64(end, centralSize);
        Put64(end, centralOffset);
        Put32(end, kZip64LocatorSig);
        Put32(end, 0);
        // Where the ZIP64 record begins, directly behind the directory, again counted without the
        // foreign bytes in front.
        Put64(end, centralOffset + centralSize);
        Put32(end, 1);
    }
    Put32(end, kEndSig);
    Put16(end, 0);
    Put16(end, 0);
    // Values that do not fit are cut to the marker, which sends readers to the ZIP64 record above.
    Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
    Put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, kMax16)));
    Put32(end, static_cast<uint32_t>(std::min<uint64_t>(centralSize, kMax32)));
    Put32(end, static_cast<uint32_t>(std::min<uint64_t>(centralOffset, kMax32)));
    Put16(end, static_cast<uint16_t>(comment_.size()));
    end.append(comment_);

    TAtomicFileWriter out(file);
    if (!out.Open())
        return false;
    if (fd_ >= 0) {
        // The entries are copied from the archive's file a piece at a time.
        QByteArray chunk(static_cast<qsizetype>(std::min<qint64>(dataSize_, kChunk)), Qt::Uninitialized);
        for (qint64 done = 0; done < dataSize_;) {
            const qint64 n = std::min<qint64>(dataSize_ - done, kChunk);
            if (!ReadData(static_cast<uint64_t>(done), chunk.data(), n) || !out.Write(chunk.constData(), n))
                return false;
            done += n;
        }
    } else if (!out.Write(data_)) {
        return false;
    }
    // Commit comes last and only after every write succeeded; the && chain stops at the first
    // failure.
    return out.Write(central_) && out.Write(end) && out.Commit();
}

// Reads the whole file into memory and gives the entry the file's modification time; the stream
// variants use the current time.
bool TZipArchive::AddFile(const QString &sourceFile, const QString &entryName) {
    const QFileInfo info(sourceFile);
    QByteArray bytes;
    if (!info.isFile() || !ReadFileBytes(sourceFile, bytes))
        return false;
    return AddEntry(entryName, bytes, info.lastModified());
}

bool TZipArchive::AddStream(const QString &entryName, QIODevice &stream) {
    // A stream that can seek is read from its start, wherever it stands; a sequential one from its
    // present position.
    if (!stream.isReadable() || (!stream.isSequential() && !stream.seek(0)))
        return false;
    return AddEntry(entryName, stream.readAll(), QDateTime::currentDateTime());
}

bool TZipArchive::AddStream(const QString &entryName, const QByteArray &data) {
    return AddEntry(entryName, data, QDateTime::currentDateTime());
}

// Deflates the data and appends the result to out. The compressed size, or -1
// (out then holds a part of it) when the data does not shrink.
qint64 TZipArchive::Deflate(const QByteArray &data, QByteArray &out) {
    const qint64 size = data.size();
    if (size == 0)
        return -1;
    z_stream zs{};
    // Negative window bits select raw deflate without the zlib header and trailer, the form a ZIP
    // entry holds. StreamData opens its inflater the same way.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    const qint64 start = out.size();
    const auto *in = reinterpret_cast<const Bytef *>(data.constData());
    qint64 fed = 0;
    qint64 written = 0;
    int ret = Z_OK;
    // Compressed output is allowed to grow up to the data's own size only.
    out.resize(start + size);
    // Any result but Z_OK ends the loop: Z_STREAM_END when finished, otherwise an error. Both are
    // told apart after deflateEnd, which has to run in either case.
    while (ret == Z_OK) {
        if (zs.avail_in == 0 && fed < size) {
            const qint64 chunk = std::min(size - fed, kChunk);
            zs.next_in = const_cast<Bytef *>(in + fed);
            zs.avail_in = static_cast<uInt>(chunk);
            fed += chunk;
        }
        // No room left means that the output has reached the size of the input. Ten bytes that
        // would deflate to twelve stop here at 10 with ret still Z_OK, and the result is -1.
        const qint64 room = std::min(size - written, kChunk);
        if (room <= 0)
            break;
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + start + written);
        zs.avail_out = static_cast<uInt>(room);
        // Z_FINISH is given once the last piece has been handed over, and again on further calls
        // until the stream end has been written.
        ret = deflate(&zs, fed == size ? Z_FINISH : Z_NO_FLUSH);
        written += room - zs.avail_out;
        DoProgress(static_cast<int>((fed - zs.avail_in) * 100 / size));
    }
    deflateEnd(&zs);
    if (ret != Z_STREAM_END || written >= size)
        return -1;
    out.truncate(start + written);
    return written;
}

// Appends the entry to data_, central_ and directory_. The local header is filled in after the
// data, when method and compressed size are known. A name that already exists is not replaced:
// both entries stay, and FindEntry then prefers the newer one.
bool TZipArchive::AddEntry(const QString &entryName, const QByteArray &data, const QDateTime &date) {
    const QString name = Normalised(entryName);
    const QByteArray rawName = name.toUtf8();
    const bool folder = name.endsWith(u'/');
    // Has to come before the offset is taken from data_. The archive stays in memory afterwards,
    // even when a check below refuses the entry.
    if (!LoadData())
        return false;
    // Counted without the foreign bytes in front, like the offsets read from a file: with 1100
    // bytes in data_ and a prefix_ of 100 the entry is recorded at 1000.
    const uint64_t localOffset = data_.size() - prefix_;
    // Sizes and offsets stay below 4 GiB, so no entry needs ZIP64 fields.
    if (!IsSafeEntryName(name) || rawName.size() > kMax16 || (folder && !data.isEmpty())
        || static_cast<uint64_t>(data.size()) >= kMax32 || localOffset >= kMax32)
        return false;

    lastPercent_ = -1;
    DoProgress(0);
    const qint64 start = data_.size();
    const qint64 dataStart = start + kLocalHeaderSize + rawName.size();
    const qint64 size = data.size();
    const uint32_t crc = Crc32Of(data);
    // Room for header, name and the largest result Deflate may produce, so the buffer need not
    // move while it works. At least doubling the capacity keeps the copying low when many files
    // are added.
    const qint64 needed = dataStart + size;
    if (needed > data_.capacity())
        data_.reserve(std::max(needed, 2 * data_.capacity()));
    // Leaves a gap for the header and the name, which are written below.
    data_.resize(dataStart);
    // Data that does not shrink is stored as it is, as Info-ZIP does.
    qint64 compressedSize = Deflate(data, data_);
    const uint16_t method = compressedSize >= 0 ? kMethodDeflated : kMethodStored;
    if (compressedSize < 0) {
        // Deflate may have left part of its output behind the gap; it is cut off before the plain
        // data goes there.
        data_.truncate(dataStart);
        data_.append(data);
        compressedSize = size;
    }

    uint16_t dosDate = 0;
    uint16_t dosTime = 0;
    ToDosDateTime(date, dosDate, dosTime);
    // The flag is set only when the name needs it.
    const uint16_t flags = IsAscii(name) ? 0 : kFlagUtf8;
    // The version needed to extract: 2.0 for deflate and for folders, 1.0 for a plain stored file.
    const uint16_t version = method == kMethodDeflated || folder ? 20 : 10;

    // Taken only now, because the resizing and appending above may have moved the buffer.
    char *h = data_.data() + start;
    Set32(h, kLocalHeaderSig);
    Set16(h + 4, version);
    Set16(h + 6, flags);
    Set16(h + 8, method);
    Set16(h + 10, dosTime);
    Set16(h + 12, dosDate);
    Set32(h + 14, crc);
    Set32(h + 18, static_cast<uint32_t>(compressedSize));
    Set32(h + 22, static_cast<uint32_t>(size));
    Set16(h + 26, static_cast<uint16_t>(rawName.size()));
    // No extra field, so the data begins directly after the name, at dataStart.
    Set16(h + 28, 0);
    std::memcpy(h + kLocalHeaderSize, rawName.constData(), rawName.size());

    // Made by Unix, version 3.0, so that unzip restores the permissions of
    // the external attributes: rw-r--r-- files, rwxr-xr-x folders (with the
    // DOS folder bit).
    Put32(central_, kCentralHeaderSig);
    Put16(central_, 0x031E);
    Put16(central_, version);
    Put16(central_, flags);
    Put16(central_, method);
    Put16(central_, dosTime);
    Put16(central_, dosDate);
    Put32(central_, crc);
    Put32(central_, static_cast<uint32_t>(compressedSize));
    Put32(central_, static_cast<uint32_t>(size));
    Put16(central_, static_cast<uint16_t>(rawName.size()));
    // Extra-field length, comment length, disk number and internal attributes, all zero.
    Put16(central_, 0);
    Put16(central_, 0);
    Put16(central_, 0);
    Put16(central_, 0);
    // The Unix mode goes into the upper 16 bits: 0x41ED0010 for a folder and 0x81A40000 for a
    // file.
    const uint32_t attributes = folder ? (040755u << 16) | 0x10 : 0100644u << 16;
    Put32(central_, attributes);
    Put32(central_, static_cast<uint32_t>(localOffset));
    central_.append(rawName);

    TDirEntry entry;
    entry.name = name;
    entry.flags = flags;
    entry.method = method;
    entry.dosTime = dosTime;
    entry.dosDate = dosDate;
    entry.crc = crc;
    entry.compressedSize = static_cast<uint64_t>(compressedSize);
    entry.uncompressedSize = static_cast<uint64_t>(size);
    entry.externalAttributes = attributes;
    entry.localOffset = localOffset;
    directory_.push_back(std::move(entry));
    // The entry list grows with the directory; rebuilding it whole after
    // every addition would make adding many files quadratic.
    RebuildEntries();
    DoProgress(100);
    return true;
}

// Unpacks the whole entry into memory first, so a damaged entry writes nothing to the stream. A
// short write gives false.
bool TZipArchive::ExtractToStream(const QString &entryName, QIODevice &stream) {
    QByteArray data;
    if (!ExtractToStream(entryName, data))
        return false;
    return stream.write(data) == data.size();
}

bool TZipArchive::ExtractToStream(const QString &entryName, QByteArray &data) {
    return ExtractToStream(entryName, data, std::numeric_limits<qint64>::max(), nullptr);
}

// On failure data keeps its old content, because the entry is unpacked into a separate array.
// tooLarge becomes true only when the stated size exceeds maxSize; every other failure leaves it
// false.
bool TZipArchive::ExtractToStream(const QString &entryName, QByteArray &data, qint64 maxSize, bool *tooLarge) {
    if (tooLarge)
        *tooLarge = false;
    const TDirEntry *entry = FindEntry(entryName);
    if (!entry || entry->name.endsWith(u'/'))
        return false;
    // A negative limit counts as 0; cast directly to unsigned it would become a huge one.
    if (entry->uncompressedSize > static_cast<uint64_t>(std::max<qint64>(maxSize, 0))) {
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    lastPercent_ = -1;
    DoProgress(0);
    QByteArray unpacked;
    if (!Unpack(*entry, unpacked))
        return false;
    DoProgress(100);
    data = std::move(unpacked);
    return true;
}

// Looks the entry up by name and goes on by index. The name is checked as it was asked for; where
// the file goes is decided by targetFile alone.
bool TZipArchive::ExtractToFile(const QString &targetFile, const QString &entryName) {
    const TDirEntry *entry = IsSafeEntryName(entryName) ? FindEntry(entryName) : nullptr;
    if (!entry)
        return false;
    // FindEntry returns a pointer into directory_, so the distance to its first element is the
    // index.
    const int index = static_cast<int>(entry - directory_.data());
    return ExtractEntryToFile(index, targetFile, std::numeric_limits<qint64>::max(), nullptr, nullptr, true);
}

// Finds where the entry's bytes start. False also for encrypted entries and for methods other than
// stored and deflated, and when header or data do not fit in front of the directory.
bool TZipArchive::LocateData(const TDirEntry &entry, uint64_t &dataStart) const {
    if ((entry.flags & kFlagEncrypted) || (entry.method != kMethodStored && entry.method != kMethodDeflated))
        return false;
    // The entry's bytes must lie within the archive in front of its directory.
    const qint64 size = DataSize();
    const uint64_t header = entry.localOffset + static_cast<uint64_t>(prefix_);
    char h[kLocalHeaderSize];
    // The offset is compared on its own first, since a ZIP64 value can be so large that adding
    // prefix_ wraps around to a small position.
    if (entry.localOffset > static_cast<uint64_t>(size) || !ReadData(header, h, kLocalHeaderSize)
        || Get32(h) != kLocalHeaderSig)
        return false;
    // The lengths come from the local header, whose extra field may be longer or shorter than the
    // one in the central directory.
    dataStart = header + kLocalHeaderSize + Get16(h + 26) + Get16(h + 28);
    return Fits(dataStart, entry.compressedSize, size);
}

bool TZipArchive::ExtractEntryToFile(int index, const QString &targetFile, bool flush) {
    return ExtractEntryToFile(index, targetFile, std::numeric_limits<qint64>::max(), nullptr, nullptr, flush);
}

// Checks the index, place, sizes and free space before the target is opened, then streams the
// entry into the writer and commits only when size and checksum were right. failure and why may be
// null; failure starts as None, why is set only on failure.
bool TZipArchive::ExtractEntryToFile(int index, const QString &targetFile, qint64 maxSize, TExtractFailure *failure,
                                     QString *why, bool flush) {
    const auto fail = [failure, why](TExtractFailure kind, const QString &reason) {
        if (failure)
            *failure = kind;
        if (why)
            *why = reason;
        return false;
    };
    if (failure)
        *failure = TExtractFailure::None;
    if (index < 0 || static_cast<size_t>(index) >= directory_.size())
        return fail(TExtractFailure::Damaged, QStringLiteral("no such entry"));
    const TDirEntry &entry = directory_[static_cast<size_t>(index)];
    uint64_t dataStart = 0;
    if (entry.name.endsWith(u'/'))
        return fail(TExtractFailure::Damaged, QStringLiteral("a folder entry"));
    if (!LocateData(entry, dataStart))
        return fail(TExtractFailure::Damaged, QStringLiteral("the entry lies outside the archive"));
    if (entry.method == kMethodStored && entry.compressedSize != entry.uncompressedSize)
        return fail(TExtractFailure::Damaged, QStringLiteral("stored sizes differ"));
    // The stated size is checked before anything is written; no more than it
    // is ever unpacked.
    if (entry.uncompressedSize > static_cast<uint64_t>(std::max<qint64>(maxSize, 0)))
        return fail(TExtractFailure::TooLarge,
                    QStringLiteral("the entry states %1 bytes, more than the %2 allowed")
                        .arg(entry.uncompressedSize)
                        .arg(maxSize));
    const QString folder = QFileInfo(targetFile).absolutePath();
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0
        && entry.uncompressedSize > static_cast<uint64_t>(storage.bytesAvailable()))
        return fail(TExtractFailure::DiskFull, QStringLiteral("the entry needs %1 bytes, the disk has %2 free")
                                                   .arg(entry.uncompressedSize)
                                                   .arg(storage.bytesAvailable()));

    TAtomicFileWriter out(targetFile, flush ? TFlushToDisk::Yes : TFlushToDisk::No);
    // Reads the error from the writer at the moment of the call. A full disk and a used-up quota
    // both count as DiskFull.
    const auto writeFailed = [&out, &fail] {
        const int number = out.ErrorNumber();
        return fail(number == ENOSPC || number == EDQUOT ? TExtractFailure::DiskFull : TExtractFailure::CannotWrite,
                    out.ErrorString());
    };
    if (!out.Open())
        return writeFailed();
    QString reason;
    // StreamEntry returns false for damaged data and for a refused write alike; this flag tells
    // them apart, so that the writer's own error is reported for the second.
    bool writeFailure = false;
    const bool whole = StreamEntry(
        index,
        [&out, &writeFailure](const char *bytes, qint64 size) {
            writeFailure = !out.Write(bytes, size);
            return !writeFailure;
        },
        nullptr, &reason);
    if (writeFailure)
        return writeFailed();
    // The checksum is known only after the last byte has been written, so a damaged entry is
    // noticed here and the output given up.
    if (!whole) {
        out.Cancel();
        return fail(TExtractFailure::Damaged, reason);
    }
    if (!out.Commit())
        return writeFailed();
    // An empty entry passes no step of the loops and gets its 100 here; where 100 was already
    // reported, DoProgress drops the repetition.
    DoProgress(100);
    return true;
}

// Runs the full extraction into a sink that accepts everything, so sizes, deflate data and
// checksum are tested without writing. cancel may be null; once it is true the entry counts as
// failed with the reason "cancelled".
bool TZipArchive::VerifyEntry(int index, const std::atomic<bool> *cancel, QString *why) {
    QString reason;
    const bool ok = StreamEntry(index, [](const char *, qint64) { return true; }, cancel, &reason);
    if (ok)
        DoProgress(100);
    else if (why)
        *why = reason;
    return ok;
}

// The sink receives pieces before the checksum is known. After false the caller must discard what
// it got, since it may be incomplete or wrong.
bool TZipArchive::ExtractEntryToSink(int index, const TSink &sink, QString *why) {
    QString reason;
    const bool ok = StreamEntry(index, sink, nullptr, &reason);
    if (ok)
        DoProgress(100);
    else if (why)
        *why = reason;
    return ok;
}

// Adds the checks of index and folder to StreamData, which takes the directory entry as given.
bool TZipArchive::StreamEntry(int index, const std::function<bool(const char *, qint64)> &sink,
                              const std::atomic<bool> *cancel, QString *why) {
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (index < 0 || static_cast<size_t>(index) >= directory_.size())
        return fail(QStringLiteral("no such entry"));
    const TDirEntry &entry = directory_[static_cast<size_t>(index)];
    if (entry.name.endsWith(u'/'))
        return fail(QStringLiteral("a folder entry"));
    return StreamData(entry, sink, cancel, why);
}

// Passes the unpacked bytes to the sink in pieces of at most 256 KiB and computes the checksum
// along the way. The sink stops the run by returning false, cancel between two pieces. True means
// that the size and the checksum both agree with the directory.
bool TZipArchive::StreamData(const TDirEntry &entry, const std::function<bool(const char *, qint64)> &sink,
                             const std::atomic<bool> *cancel, QString *why) {
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    uint64_t dataStart = 0;
    if (!LocateData(entry, dataStart))
        return fail(QStringLiteral("the entry lies outside the archive"));
    if (entry.flags & kFlagEncrypted)
        return fail(QStringLiteral("the entry is encrypted"));
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        return fail(QStringLiteral("unknown compression method %1").arg(entry.method));
    const qint64 total = static_cast<qint64>(entry.compressedSize);
    // The stored bytes a piece at a time: straight from memory, or read from
    // the archive's file into one buffer of a piece.
    QByteArray readBuffer;
    // When reading from the file, each call overwrites the one before. The loops below use up a
    // piece before they ask for the next, so one buffer is enough.
    const auto piece = [&](qint64 at, qint64 n) -> const Bytef * {
        if (fd_ < 0)
            return reinterpret_cast<const Bytef *>(data_.constData() + dataStart + at);
        if (readBuffer.size() < n)
            readBuffer.resize(static_cast<qsizetype>(n));
        if (!ReadData(dataStart + static_cast<uint64_t>(at), readBuffer.data(), n))
            return nullptr;
        return reinterpret_cast<const Bytef *>(readBuffer.constData());
    };
    const qint64 expected = static_cast<qint64>(entry.uncompressedSize);
    if (entry.method == kMethodStored && total != expected)
        return fail(QStringLiteral("stored sizes differ"));

    lastPercent_ = -1;
    DoProgress(0);
    uLong crc = crc32_z(0, nullptr, 0);
    if (entry.method == kMethodStored) {
        // An empty entry skips the loop, which also keeps the percentage from dividing by zero.
        for (qint64 done = 0; done < total;) {
            if (cancelled())
                return fail(QStringLiteral("cancelled"));
            const qint64 chunk = std::min(total - done, kChunk);
            const Bytef *in = piece(done, chunk);
            if (!in)
                return fail(QStringLiteral("the archive file cannot be read"));
            if (!sink(reinterpret_cast<const char *>(in), chunk))
                return fail(QStringLiteral("cannot write"));
            crc = crc32_z(crc, in, static_cast<z_size_t>(chunk));
            done += chunk;
            DoProgress(static_cast<int>(done * 100 / total));
        }
    } else {
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return fail(QStringLiteral("cannot inflate"));
        QByteArray buffer(static_cast<qsizetype>(kChunk), Qt::Uninitialized);
        qint64 fed = 0;
        qint64 done = 0;
        QString reason;
        int ret = Z_OK;
        while (ret == Z_OK) {
            if (cancelled()) {
                reason = QStringLiteral("cancelled");
                break;
            }
            // New input is fetched only when inflate has consumed the old, as zs.next_in still
            // points into it. One piece of input may yield many rounds of output.
            if (zs.avail_in == 0) {
                if (fed == total)
                    break; // the data ends before the deflate stream does
                const qint64 chunk = std::min(total - fed, kChunk);
                const Bytef *in = piece(fed, chunk);
                if (!in) {
                    reason = QStringLiteral("the archive file cannot be read");
                    break;
                }
                zs.next_in = const_cast<Bytef *>(in);
                zs.avail_in = static_cast<uInt>(chunk);
                fed += chunk;
            }
            // Past the stated size one byte of room is enough to show that
            // the stream would produce more than the directory says.
            const qint64 room = std::max<qint64>(1, std::min(expected - done, kChunk));
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = static_cast<uInt>(room);
            ret = inflate(&zs, Z_NO_FLUSH);
            // With 10 bytes stated and 10 done, room is 1: a stream that ends there produces 0 and
            // passes, one that goes on produces 1, more than the 0 still expected, and is refused
            // before the sink sees the byte.
            const qint64 produced = room - zs.avail_out;
            if (produced > expected - done) {
                reason = QStringLiteral("the entry inflates past its stated size of %1 bytes").arg(expected);
                break;
            }
            if (produced > 0) {
                if (!sink(buffer.constData(), produced)) {
                    reason = QStringLiteral("cannot write");
                    break;
                }
                crc = crc32_z(crc, reinterpret_cast<const Bytef *>(buffer.constData()), static_cast<z_size_t>(produced));
                done += produced;
            }
            if (total > 0)
                DoProgress(static_cast<int>((fed - zs.avail_in) * 100 / total));
        }
        // Every way out of the loop is a break, not a return, so that zlib's state is released
        // here before the result is judged.
        inflateEnd(&zs);
        if (!reason.isEmpty())
            return fail(reason);
        if (ret != Z_STREAM_END && ret != Z_OK)
            return fail(QStringLiteral("damaged deflate data"));
        // Z_OK means that the input ran out before the end of the stream; done differs from
        // expected when the stream ended properly but gave too few bytes.
        if (ret != Z_STREAM_END || done != expected)
            return fail(QStringLiteral("the entry ends before its stated size of %1 bytes").arg(expected));
    }
    if (static_cast<uint32_t>(crc) != entry.crc)
        return fail(QStringLiteral("wrong checksum"));
    return true;
}

// For a deflated entry of 100 bytes, up to 100 * 1032 + 64 = 103264 bytes are accepted as the
// stated size; the extra 64 leave room for very small entries. On failure out may hold a part of
// the data.
bool TZipArchive::Unpack(const TDirEntry &entry, QByteArray &out) {
    // The stated size is trusted for the buffer only within the ratio that
    // deflate can reach; the stream itself never writes past it.
    if (entry.method != kMethodStored && entry.uncompressedSize > entry.compressedSize * kMaxDeflateRatio + 64)
        return false;
    out.clear();
    out.reserve(static_cast<qsizetype>(entry.uncompressedSize));
    return StreamData(
        entry,
        [&out](const char *bytes, qint64 size) {
            out.append(bytes, static_cast<qsizetype>(size));
            return true;
        },
        nullptr, nullptr);
}

// Searches from the back, so of several entries with the same name the last added wins. The
// pointer is valid only until directory_ changes.
const TZipArchive::TDirEntry *TZipArchive::FindEntry(const QString &entryName) const {
    const QString name = Normalised(entryName);
    for (auto it = directory_.rbegin(); it != directory_.rend(); ++it)
        if (it->name == name)
            return &*it;
    // Then letter case ignored, when all matches are spelt the same.
    const TDirEntry *found = nullptr;
    // With "A.txt" and "a.txt" present, a search for "a.TXT" gives null, as either could be meant;
    // with "A.txt" there twice, it gives the later one.
    for (auto it = directory_.rbegin(); it != directory_.rend(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (found && found->name != it->name)
            return nullptr;
        if (!found)
            found = &*it;
    }
    return found;
}

// Asks entries_, not directory_: after ClearEntries it finds nothing until the list is rebuilt,
// while FindEntry still works. Letter case is ignored.
bool TZipArchive::HasEntry(const QString &name) const {
    const QString wanted = Normalised(name);
    if (wanted.isEmpty())
        return false;
    return std::any_of(entries_.begin(), entries_.end(), [&](const std::unique_ptr<TZipFile> &entry) {
        return entry->FileName().compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

TZipFile *TZipArchive::GetEntry(int index) const {
    return index >= 0 && index < Count() ? entries_[index].get() : nullptr;
}

// Empties only the list of objects and ends the pointers GetEntry gave out; directory and data
// remain, and the next addition builds the list anew.
void TZipArchive::ClearEntries() {
    entries_.clear();
}

void TZipArchive::RebuildEntries() {
    // Only the entries the list lacks are made; the rest are kept as they are.
    if (entries_.size() > directory_.size())
        entries_.clear();
    // Objects made earlier stay at their address when entries are added, so pointers from GetEntry
    // outlast an AddEntry. Their index_ stays right too, as directory_ only grows at its end.
    for (size_t i = entries_.size(); i < directory_.size(); ++i) {
        const TDirEntry &d = directory_[i];
        auto entry = std::make_unique<TZipFile>();
        entry->archive_ = this;
        entry->index_ = static_cast<int>(i);
        entry->path_ = d.name;
        // Without a slash lastIndexOf gives -1 and the whole name is taken; "a/b.txt" gives
        // "b.txt", and a folder "a/b/" gives an empty file name.
        entry->fileName_ = d.name.mid(d.name.lastIndexOf(u'/') + 1);
        entry->date_ = FromDosDateTime(d.dosDate, d.dosTime);
        // A ZIP64 size may exceed the signed range; without the limit it would turn negative.
        entry->compressedSize_ = static_cast<qint64>(std::min<uint64_t>(d.compressedSize, INT64_MAX));
        entry->uncompressedSize_ = static_cast<qint64>(std::min<uint64_t>(d.uncompressedSize, INT64_MAX));
        entry->externalAttributes_ = d.externalAttributes;
        entries_.push_back(std::move(entry));
    }
}

// Refuses names that could lead out of a target folder: absolute paths, drive letters such as "C:"
// and ".." as a whole path part; "a..b" passes. Backslashes are converted first, so "..\x" is
// caught as well. AddEntry applies it to names it stores, ExtractToFile to the name asked for;
// ReadArchive keeps names as found.
bool TZipArchive::IsSafeEntryName(const QString &entryName) {
    const QString name = Normalised(entryName);
    if (name.isEmpty() || name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':' && name[0].isLetter()))
        return false;
    // A NUL would cut the path short where the file system reads it, and no
    // control character belongs in a file name.
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return false;
    return !name.split(u'/').contains(QStringLiteral(".."));
}

// Reports a percentage only when it differs from the last one, which keeps the many small steps of
// a large entry from flooding the handlers. Operations set lastPercent_ to -1 at their start, so
// that their 0 gets through even after another 0.
void TZipArchive::DoProgress(int percent) {
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    if (OnFileProgress)
        OnFileProgress(*this, percent);
    if (OnProgress)
        OnProgress(*this, percent);
}
