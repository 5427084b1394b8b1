#pragma once
// ZIP files written byte by byte for the package download and installation
// tests: names, sizes, checksums and attributes say whatever the test wants,
// so the archive can lie the way a hostile or broken server's package does.
//
//   TRawZip zip;
//   zip.Add(TRawEntry::File("../evil.txt", "x"));
//   ASSERT_TRUE(zip.WriteTo(dir + "/pack.zip"));
//
// The ready-made packages below cover the usual attacks; GoodPackage builds
// an honest one (files map, folder entries for the folders) to compare with.
// Everything is deflated through zlib as ordinary ZIP writers do.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace BadPackages {

// Unix file modes as ZIP writers on Unix keep them in the upper 16 bits of
// the external attributes.
inline constexpr uint32_t ModeFile = 0100644u;
inline constexpr uint32_t ModeExecutable = 0100755u;
inline constexpr uint32_t ModeFolder = 0040755u;
inline constexpr uint32_t ModeSymlink = 0120777u;

// One entry as it is written. Only Name and Data are needed; the rest is
// what a lying archive changes.
struct TRawEntry {
    // Stored as these bytes (UTF-8 flag set when not ASCII).
    QByteArray Name;
    // The name in the local header when it should differ from the directory's.
    std::optional<QByteArray> LocalName;
    // The content; inflated by a reader to exactly these bytes unless the
    // sizes below lie.
    QByteArray Data;
    bool Deflate = true;
    uint32_t UnixMode = ModeFile;
    // Lies: the uncompressed size and CRC-32 written in both headers.
    std::optional<uint64_t> DeclaredSize;
    std::optional<uint32_t> DeclaredCrc;
    // Content made on the fly instead of Data (huge entries of one repeated
    // byte that would not fit in memory): ZeroBytes bytes of Fill.
    uint64_t ZeroBytes = 0;
    char Fill = 0;
    // Lies about the stream itself: these bytes as they lie in the archive
    // instead of Data's (cut or foreign streams), and the method code
    // written in both headers (8 deflated, 0 stored, anything else unknown).
    std::optional<QByteArray> Stored;
    std::optional<uint16_t> Method;

    static TRawEntry File(const QByteArray &name, const QByteArray &data, uint32_t mode = ModeFile)
    {
        TRawEntry e;
        e.Name = name;
        e.Data = data;
        e.UnixMode = mode;
        return e;
    }
    static TRawEntry Folder(QByteArray name)
    {
        if (!name.endsWith('/'))
            name += '/';
        TRawEntry e;
        e.Name = name;
        e.Deflate = false;
        e.UnixMode = ModeFolder;
        return e;
    }
    // A symbolic link as Info-ZIP stores one: the target is the content.
    static TRawEntry Symlink(const QByteArray &name, const QByteArray &target)
    {
        TRawEntry e;
        e.Name = name;
        e.Data = target;
        e.Deflate = false;
        e.UnixMode = ModeSymlink;
        return e;
    }
    // size bytes of fill, deflated as they are made.
    static TRawEntry Repeated(const QByteArray &name, uint64_t size, char fill = 0)
    {
        TRawEntry e;
        e.Name = name;
        e.ZeroBytes = size;
        e.Fill = fill;
        return e;
    }
};

namespace detail {

inline void Put16(QByteArray &out, uint32_t v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
inline void Put32(QByteArray &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, (v >> 16) & 0xFFFF);
}
inline void Put64(QByteArray &out, uint64_t v)
{
    Put32(out, uint32_t(v & 0xFFFFFFFFu));
    Put32(out, uint32_t(v >> 32));
}

// Raw deflate of a stream handed over in pieces by next (false: no more).
inline QByteArray Deflate(const std::function<bool(QByteArray &piece)> &next)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray piece;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    bool more = true;
    while (more) {
        piece.clear();
        more = next(piece);
        zs.next_in = reinterpret_cast<Bytef *>(piece.data());
        zs.avail_in = uInt(piece.size());
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        int ret = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            ret = deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    deflateEnd(&zs);
    return out;
}

inline bool IsAscii(const QByteArray &name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x80; });
}

} // namespace detail

// CRC-32 and raw deflate (no header) of bytes, for entries that lie about
// their stream.
inline uint32_t Crc(const QByteArray &bytes)
{
    return uint32_t(crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                            z_size_t(bytes.size())));
}

inline QByteArray RawDeflate(const QByteArray &data)
{
    bool given = false;
    return detail::Deflate([&](QByteArray &piece) {
        if (!given)
            piece = data;
        given = true;
        return false;
    });
}

// A ZIP file put together entry by entry. More than 65,535 entries get the
// ZIP64 end records; an entry whose (declared) size passes 4 GiB gets the
// ZIP64 extra field.
class TRawZip {
public:
    void Add(const TRawEntry &entry) { m_entries.push_back(entry); }
    size_t Count() const { return m_entries.size(); }

    QByteArray Bytes() const
    {
        using namespace detail;
        QByteArray out;
        QByteArray central;
        for (const TRawEntry &e : m_entries) {
            uint32_t crc = 0;
            uint64_t size = 0;
            QByteArray stored;
            if (e.ZeroBytes > 0) {
                uint64_t left = e.ZeroBytes;
                const QByteArray block(1024 * 1024, e.Fill);
                uLong c = crc32_z(0, nullptr, 0);
                stored = Deflate([&](QByteArray &piece) {
                    const uint64_t n = std::min<uint64_t>(left, uint64_t(block.size()));
                    piece = block.left(qsizetype(n));
                    c = crc32_z(c, reinterpret_cast<const Bytef *>(piece.constData()), z_size_t(n));
                    left -= n;
                    return left > 0;
                });
                crc = uint32_t(c);
                size = e.ZeroBytes;
            } else {
                crc = Crc(e.Data);
                size = uint64_t(e.Data.size());
                stored = e.Deflate && !e.Stored ? RawDeflate(e.Data) : e.Data;
            }
            if (e.Stored)
                stored = *e.Stored;
            const uint32_t method = e.Method.value_or(e.Deflate || e.ZeroBytes > 0 ? 8 : 0);
            const uint64_t declared = e.DeclaredSize.value_or(size);
            const uint32_t declaredCrc = e.DeclaredCrc.value_or(crc);
            const uint64_t compressed = uint64_t(stored.size());
            const bool zip64 = declared >= 0xFFFFFFFFull || compressed >= 0xFFFFFFFFull;
            const uint32_t flags = IsAscii(e.Name) ? 0 : (1u << 11);
            const uint64_t offset = uint64_t(out.size());
            const QByteArray localName = e.LocalName.value_or(e.Name);

            QByteArray extra;
            if (zip64) {
                Put16(extra, 0x0001);
                Put16(extra, 16);
                Put64(extra, declared);
                Put64(extra, compressed);
            }
            // Local header
            Put32(out, 0x04034b50);
            Put16(out, zip64 ? 45 : 20);
            Put16(out, flags);
            Put16(out, method);
            Put16(out, 0);      // time
            Put16(out, 0x5A21); // 2025-01-01
            Put32(out, declaredCrc);
            Put32(out, zip64 ? 0xFFFFFFFFu : uint32_t(compressed));
            Put32(out, zip64 ? 0xFFFFFFFFu : uint32_t(declared));
            Put16(out, uint32_t(localName.size()));
            Put16(out, uint32_t(extra.size()));
            out += localName;
            out += extra;
            out += stored;

            // Directory entry
            Put32(central, 0x02014b50);
            Put16(central, (3u << 8) | (zip64 ? 45 : 20)); // made on Unix
            Put16(central, zip64 ? 45 : 20);
            Put16(central, flags);
            Put16(central, method);
            Put16(central, 0);
            Put16(central, 0x5A21);
            Put32(central, declaredCrc);
            Put32(central, zip64 ? 0xFFFFFFFFu : uint32_t(compressed));
            Put32(central, zip64 ? 0xFFFFFFFFu : uint32_t(declared));
            Put16(central, uint32_t(e.Name.size()));
            Put16(central, uint32_t(extra.size()));
            Put16(central, 0); // comment
            Put16(central, 0); // disk
            Put16(central, 0); // internal attributes
            Put32(central, (e.UnixMode << 16) | ((e.UnixMode & 0170000u) == 0040000u ? 0x10u : 0u));
            Put32(central, uint32_t(offset));
            central += e.Name;
            central += extra;
        }
        const uint64_t centralOffset = uint64_t(out.size());
        const uint64_t count = m_entries.size();
        out += central;
        if (count > 0xFFFE) {
            const uint64_t zip64End = uint64_t(out.size());
            Put32(out, 0x06064b50);
            Put64(out, 44);
            Put16(out, (3u << 8) | 45);
            Put16(out, 45);
            Put32(out, 0);
            Put32(out, 0);
            Put64(out, count);
            Put64(out, count);
            Put64(out, uint64_t(central.size()));
            Put64(out, centralOffset);
            Put32(out, 0x07064b50); // locator
            Put32(out, 0);
            Put64(out, zip64End);
            Put32(out, 1);
        }
        Put32(out, 0x06054b50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, count > 0xFFFE ? 0xFFFF : uint32_t(count));
        Put16(out, count > 0xFFFE ? 0xFFFF : uint32_t(count));
        Put32(out, uint32_t(central.size()));
        Put32(out, uint32_t(centralOffset));
        Put16(out, 0);
        return out;
    }

    bool WriteTo(const QString &path) const { return WriteBytes(path, Bytes()); }

    static bool WriteBytes(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private:
    std::vector<TRawEntry> m_entries;
};

// An honest package: every file of the map (name with '/' between folders,
// content), a folder entry for every folder before its files.
inline QByteArray GoodPackage(const std::map<QByteArray, QByteArray> &files)
{
    TRawZip zip;
    std::vector<QByteArray> folders;
    for (const auto &[name, data] : files) {
        int slash = name.indexOf('/');
        while (slash > 0) {
            const QByteArray folder = name.left(slash + 1);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
                zip.Add(TRawEntry::Folder(folder));
            }
            slash = name.indexOf('/', slash + 1);
        }
        zip.Add(TRawEntry::File(name, data));
    }
    return zip.Bytes();
}

// A good file and then one entry with the given name: "../x", "/abs/x",
// "C:\\x", "a\\..\\..\\x", ...
inline QByteArray PackageWithEntry(const QByteArray &name, const QByteArray &data = "planted\n")
{
    TRawZip zip;
    zip.Add(TRawEntry::File("Readme.txt", "good\n"));
    zip.Add(TRawEntry::File(name, data));
    return zip.Bytes();
}

// The names a package must never write outside its target folder with.
inline std::vector<QByteArray> EscapingNames()
{
    return {"../x.txt",         "../../x.txt",     "a/../../x.txt",    "/abs/x.txt", "/x.txt",
            "C:\\x.txt",        "C:/x.txt",        "c:x.txt",          "a\\..\\..\\x.txt",
            "..\\x.txt",        "\\\\server\\share\\x.txt", "a/./../../x.txt", ".."};
}

// A good file, then a symbolic link "link" pointing at target, then a file
// written through the link ("link/x.txt") as a malicious archive would.
inline QByteArray SymlinkPackage(const QByteArray &target = "/tmp")
{
    TRawZip zip;
    zip.Add(TRawEntry::File("Readme.txt", "good\n"));
    zip.Add(TRawEntry::Symlink("link", target));
    zip.Add(TRawEntry::File("link/x.txt", "through the link\n"));
    return zip.Bytes();
}

// An entry of mebibytes MiB of zeros whose stream is made in a moment: one
// MiB deflated once and ended with a full flush (so that it stands on its
// own), that piece repeated, then an empty last block. A GiB costs about a
// MiB of stream. The directory states declaredSize when given, else the true
// size, and the true CRC.
inline TRawEntry TiledZeros(const QByteArray &name, uint64_t mebibytes, std::optional<uint64_t> declaredSize = {})
{
    const QByteArray mebibyte(1 << 20, '\0');
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    const auto run = [&](const QByteArray &in, int flush) {
        QByteArray out;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        zs.avail_in = uInt(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
        return out;
    };
    const QByteArray piece = run(mebibyte, Z_FULL_FLUSH);
    const QByteArray last = run(QByteArray(), Z_FINISH);
    deflateEnd(&zs);

    QByteArray stream;
    stream.reserve(qsizetype(uint64_t(piece.size()) * mebibytes) + last.size());
    const uLong pieceCrc = crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef *>(mebibyte.constData()),
                                   z_size_t(mebibyte.size()));
    uLong crc = crc32_z(0, nullptr, 0);
    for (uint64_t i = 0; i < mebibytes; ++i) {
        stream += piece;
        crc = crc32_combine(crc, pieceCrc, z_off_t(mebibyte.size()));
    }
    stream += last;

    TRawEntry e;
    e.Name = name;
    e.Stored = stream;
    e.Method = 8;
    e.DeclaredSize = declaredSize.value_or(mebibytes << 20);
    e.DeclaredCrc = uint32_t(crc);
    return e;
}

// A bomb: the entry says declaredSize bytes but inflates to realSize bytes
// of zeros (both headers and the CRC tell the small size's lie).
inline QByteArray BombPackage(uint64_t realSize = 64ull * 1024 * 1024, uint64_t declaredSize = 1000)
{
    TRawZip zip;
    zip.Add(TRawEntry::File("Readme.txt", "good\n"));
    TRawEntry bomb = TRawEntry::Repeated("bomb.bin", realSize);
    bomb.DeclaredSize = declaredSize;
    zip.Add(bomb);
    return zip.Bytes();
}

// Honest entries of zeros of the given sizes (a 1 GiB entry deflates to
// about 1 MiB but takes a few seconds to make).
inline QByteArray RepeatedPackage(const std::vector<uint64_t> &sizes)
{
    TRawZip zip;
    int n = 0;
    for (uint64_t size : sizes)
        zip.Add(TRawEntry::Repeated("big" + QByteArray::number(++n) + ".bin", size));
    return zip.Bytes();
}

// Entries that claim more than 4 GiB together (each declares declaredEach
// bytes but holds a few): for the size check made before anything is
// unpacked.
inline QByteArray OverDeclaredPackage(int entries = 2, uint64_t declaredEach = 0xF0000000ull)
{
    TRawZip zip;
    for (int i = 0; i < entries; ++i) {
        TRawEntry e = TRawEntry::File("part" + QByteArray::number(i) + ".bin", QByteArray(100, 'x'));
        e.DeclaredSize = declaredEach;
        zip.Add(e);
    }
    return zip.Bytes();
}

// A package cut after keep bytes (negative: that many bytes short of the end).
inline QByteArray Truncated(const QByteArray &package, qsizetype keep)
{
    return keep >= 0 ? package.left(keep) : package.left(std::max<qsizetype>(0, package.size() + keep));
}

// A package whose entry's content does not match the CRC-32 the headers give.
inline QByteArray CrcMismatchPackage()
{
    TRawZip zip;
    zip.Add(TRawEntry::File("Readme.txt", "good\n"));
    TRawEntry e = TRawEntry::File("data.txt", "the bytes that were sent\n");
    e.DeclaredCrc = 0x12345678u;
    zip.Add(e);
    return zip.Bytes();
}

// An entry whose headers give a size other than its content's (the CRC is
// right for the content).
inline QByteArray WrongSizePackage(qint64 delta = 7)
{
    TRawZip zip;
    const QByteArray data(5000, 'q');
    TRawEntry e = TRawEntry::File("data.txt", data);
    e.DeclaredSize = uint64_t(data.size() + delta);
    zip.Add(e);
    return zip.Bytes();
}

// count small files f00000.txt ... (70,000 by default: more than the
// 16-bit count of the plain end record, so the ZIP64 end records are used).
inline QByteArray ManyEntriesPackage(int count = 70000)
{
    TRawZip zip;
    for (int i = 0; i < count; ++i) {
        TRawEntry e = TRawEntry::File("f" + QByteArray::number(i).rightJustified(5, '0') + ".txt", "x");
        e.Deflate = false;
        zip.Add(e);
    }
    return zip.Bytes();
}

// Two entries whose names are one file on a case-blind file system.
inline QByteArray CaseClashPackage()
{
    TRawZip zip;
    zip.Add(TRawEntry::File("A.txt", "upper\n"));
    zip.Add(TRawEntry::File("a.txt", "lower\n"));
    return zip.Bytes();
}

// Pairs of names that are the same file once separators and case are made
// alike.
inline std::vector<std::pair<QByteArray, QByteArray>> ClashingNames()
{
    return {{"A.txt", "a.txt"},
            {"Dir/x.txt", "dir/x.txt"},
            {"a/b.txt", "a\\b.txt"},
            {"a/b.txt", "a//b.txt"},
            {"a/b.txt", "./a/b.txt"},
            {"same.txt", "same.txt"}};
}

inline QByteArray PackageWithNames(const QByteArray &first, const QByteArray &second)
{
    TRawZip zip;
    zip.Add(TRawEntry::File(first, "first\n"));
    zip.Add(TRawEntry::File(second, "second\n"));
    return zip.Bytes();
}

// The directory names a harmless file, the local header a path outside.
inline QByteArray LocalNameLiePackage()
{
    TRawZip zip;
    TRawEntry e = TRawEntry::File("Readme.txt", "planted\n");
    e.LocalName = QByteArray("../Readme.txt");
    zip.Add(e);
    return zip.Bytes();
}

} // namespace BadPackages
