#pragma once
// Export archives (.arv) written by a test: the index "Export.ini", one file
// list per part, table documents made from rows, plain files, and whatever a
// hostile archive holds (any entry name, any bytes, an entry whose declared
// size lies, a cut archive, a wrong CRC).
//
//   TArchiveBuilder arv;                                  // UTF-16, as the program writes
//   arv.AddTable(TArchivePart::MasterData, "clubs", {{{"key", "7"}, {"club_name", "MSC"}}});
//   arv.AddPlain(TArchivePart::MasterData, "Images\\", "logo.jpg", jpegBytes);
//   arv.SetValue("Event", "IdentKey", "123456");
//   arv.Save(path);
//
// The ZIP file is written here byte by byte (stored or deflated with zlib,
// ZIP64 sizes where a declared size needs them), so names the program's own
// archive class refuses ("../x", "/etc/x", "C:\x") can be written too.
//
// Entry names: a listed file's entry is its file path followed by its file
// name, with '/' for '\' as the program writes it; a raw entry keeps its
// name byte for byte (UTF-8).

#include "common/TextCodec.h"
#include "common/XmlDocument.h"
#include "exchange/DataImport.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class TArchiveBuilder {
public:
    // One row of a table: column name and value text, in column order.
    using TRow = std::vector<std::pair<QString, QString>>;
    using TRows = std::vector<TRow>;

    enum class TMethod { Stored, Deflated };

    // One entry of the ZIP file as it will be written.
    struct TEntry {
        QByteArray name;            // as stored (UTF-8)
        QByteArray payload;         // the bytes after the local header
        TMethod method = TMethod::Deflated;
        uint32_t crc = 0;
        uint64_t declaredSize = 0;  // uncompressed size in the headers
        uint32_t externalAttributes = 0;  // a Unix mode in the upper 16 bits
    };

    TArchiveBuilder() = default;

    // ---- Index --------------------------------------------------------------------
    // The encoding of the index, the part lists and the table documents.
    TArchiveBuilder &SetEncoding(TImportEncoding encoding)
    {
        encoding_ = encoding;
        return *this;
    }
    TImportEncoding Encoding() const { return encoding_; }

    // Any value of the index; wins over what the builder writes itself
    // ([Metadata] Version "2.0.1.93", each used part's Enabled, DataCount,
    // DataFiles and FileList).
    TArchiveBuilder &SetValue(const QString &section, const QString &key, const QString &value)
    {
        Section(section)[key] = value;
        return *this;
    }
    // Leaves a value the builder would write out of the index.
    TArchiveBuilder &RemoveValue(const QString &section, const QString &key)
    {
        removed_.emplace_back(section, key);
        return *this;
    }

    // Marks the part enabled in the index; its counts are those given, or
    // (for -1) the rows and data files the builder holds for it. A part a
    // file is added to is enabled by itself.
    TArchiveBuilder &EnablePart(TArchivePart part, int dataCount = -1, int dataFiles = -1)
    {
        TPart &p = Part(part);
        p.enabled = true;
        p.dataCount = dataCount;
        p.dataFiles = dataFiles;
        return *this;
    }
    // Leaves the part's list and entries in the archive, Enabled 0.
    TArchiveBuilder &DisablePart(TArchivePart part)
    {
        Part(part).enabled = false;
        return *this;
    }
    // Writes no list for the part even though files were added to it.
    TArchiveBuilder &OmitPartList(TArchivePart part)
    {
        Part(part).omitList = true;
        return *this;
    }

    // The values of the [Event] section an event part needs.
    TArchiveBuilder &SetEvent(int eventKey, const QString &identKey, const QString &name)
    {
        SetValue(QStringLiteral("Event"), QStringLiteral("EventKey"), QString::number(eventKey));
        SetValue(QStringLiteral("Event"), QStringLiteral("IdentKey"), identKey);
        SetValue(QStringLiteral("Event"), QStringLiteral("EventName"), name);
        return *this;
    }

    // ---- Files ----------------------------------------------------------------------
    // A table document "Database\<table>" made from the rows, listed as a data
    // file of the part.
    TArchiveBuilder &AddTable(TArchivePart part, const QString &table, const TRows &rows)
    {
        Part(part).rows += int(rows.size());
        return AddTableDocument(part, table, TableDocument(table, rows, encoding_));
    }
    // A data file "Database\<table>" with these bytes as its document (a cut
    // or hostile document).
    TArchiveBuilder &AddTableDocument(TArchivePart part, const QString &table, const QByteArray &bytes)
    {
        ListFile(part, QStringLiteral("Database\\"), table, true);
        AddEntry(EntryName(QStringLiteral("Database\\") + table), bytes);
        return *this;
    }
    // A plain file of the part at file path + file name.
    TArchiveBuilder &AddPlain(TArchivePart part, const QString &filePath, const QString &fileName,
                              const QByteArray &bytes)
    {
        ListFile(part, filePath, fileName, false);
        AddEntry(EntryName(filePath + fileName), bytes);
        return *this;
    }
    // A plain file of the part that is a symbolic link to linkTarget, as
    // Info-ZIP's zip -y stores one: the link's text as its bytes, its Unix
    // mode saying "link".
    TArchiveBuilder &AddSymlink(TArchivePart part, const QString &filePath, const QString &fileName,
                                const QString &linkTarget)
    {
        ListFile(part, filePath, fileName, false);
        TEntry entry = Made(EntryName(filePath + fileName), linkTarget.toUtf8(), TMethod::Stored);
        entry.externalAttributes = 0120777u << 16;
        files_.push_back(std::move(entry));
        return *this;
    }
    // Lists an item in the part's file list without adding an entry.
    TArchiveBuilder &ListFile(TArchivePart part, const QString &filePath, const QString &fileName, bool dataFile)
    {
        TPart &p = Part(part);
        if (!p.enabled.has_value())
            p.enabled = true;
        (dataFile ? p.data : p.plain).push_back({filePath, fileName});
        return *this;
    }
    // An entry under exactly that name (UTF-8), listed nowhere.
    TArchiveBuilder &AddRawEntry(const QString &name, const QByteArray &bytes, TMethod method = TMethod::Deflated)
    {
        AddEntry(name.toUtf8(), bytes, method);
        return *this;
    }
    TArchiveBuilder &AddRawEntry(const QByteArray &name, const QByteArray &bytes, TMethod method = TMethod::Deflated)
    {
        AddEntry(name, bytes, method);
        return *this;
    }
    // A deflated entry of zeros: `inflated` bytes of data, headers declaring
    // `declared` bytes (ZIP64 sizes above 4 GiB), CRC of the first
    // min(declared, inflated) bytes. declared < inflated: a stream that goes
    // on past what its entry promises; declared > inflated: a size the
    // entry does not hold.
    TArchiveBuilder &AddZeroBomb(const QString &name, uint64_t declared, uint64_t inflated)
    {
        TEntry entry;
        entry.name = name.toUtf8();
        entry.method = TMethod::Deflated;
        entry.payload = DeflateZeros(inflated);
        entry.declaredSize = declared;
        entry.crc = CrcOfZeros(std::min(declared, inflated));
        extra_.push_back(std::move(entry));
        return *this;
    }
    // Flips the CRC of the entry of that name (as stored) when it is built.
    TArchiveBuilder &CorruptCrc(const QString &entryName)
    {
        corruptCrc_.push_back(entryName.toUtf8());
        return *this;
    }

    // ---- Output -----------------------------------------------------------------------
    // Index, part lists, table documents and plain files in the order added,
    // the raw entries after them.
    QByteArray Build() const
    {
        std::vector<TEntry> entries;
        entries.push_back(Made("Export.ini", Encode(IndexText())));
        for (int i = 0; i < kArchivePartCount; ++i) {
            const auto found = parts_.find(i);
            if (found == parts_.end() || found->second.omitList)
                continue;
            const TArchivePart part = static_cast<TArchivePart>(i);
            entries.push_back(Made(ArchivePartListName(part).toUtf8(), Encode(ListText(found->second))));
        }
        for (const TEntry &entry : files_)
            entries.push_back(entry);
        for (const TEntry &entry : extra_)
            entries.push_back(entry);
        for (TEntry &entry : entries) {
            for (const QByteArray &name : corruptCrc_) {
                if (entry.name == name)
                    entry.crc ^= 0xFFu;
            }
        }
        return WriteZip(entries);
    }
    bool Save(const QString &path) const { return SaveBytes(path, Build()); }

    static bool SaveBytes(const QString &path, const QByteArray &bytes)
    {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    }

    // ---- Pieces ------------------------------------------------------------------------
    // The text of a table document: declaration, the table element, one
    // "DataRecord" per row with one element per column. Values are escaped
    // as the program's own writer does ("<" as "@3C", "@" as "@40").
    static QString TableText(const QString &table, const TRows &rows)
    {
        QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<") + table + QStringLiteral(">\r\n");
        for (const TRow &row : rows) {
            text += QStringLiteral("  <DataRecord>\r\n");
            for (const auto &[column, value] : row)
                text += QStringLiteral("    <%1>%2</%1>\r\n").arg(column, EscapeLessThan(value));
            text += QStringLiteral("  </DataRecord>\r\n");
        }
        text += QStringLiteral("</") + table + QStringLiteral(">\r\n");
        return text;
    }
    static QByteArray TableDocument(const QString &table, const TRows &rows, TImportEncoding encoding)
    {
        return Encode(TableText(table, rows), encoding);
    }
    // UTF-16 LE with the mark, or 8-bit (Windows-1252).
    static QByteArray Encode(const QString &text, TImportEncoding encoding)
    {
        return encoding == TImportEncoding::Utf16 ? TextCodec::ToUtf16Le(text, true) : TextCodec::ToCp1252(text);
    }
    QByteArray Encode(const QString &text) const { return Encode(text, encoding_); }

    // The first n bytes of an archive.
    static QByteArray Truncate(const QByteArray &bytes, qsizetype n) { return bytes.left(n); }

    // Flips a byte of the CRC of the named entry in an archive's local header
    // and central directory; false when the entry is not found.
    static bool FlipCrcByte(QByteArray &zip, const QByteArray &entryName)
    {
        const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
        if (end < 0 || end + 22 > zip.size())
            return false;
        qsizetype pos = qsizetype(Get32(zip, end + 16));
        const int count = Get16(zip, end + 10);
        for (int i = 0; i < count && pos + 46 <= zip.size(); ++i) {
            const int nameLength = Get16(zip, pos + 28);
            const int extraLength = Get16(zip, pos + 30);
            const int commentLength = Get16(zip, pos + 32);
            const qsizetype local = qsizetype(Get32(zip, pos + 42));
            if (zip.mid(pos + 46, nameLength) == entryName) {
                zip[pos + 16] = char(zip[pos + 16] ^ 0x5A);
                zip[local + 14] = char(zip[local + 14] ^ 0x5A);
                return true;
            }
            pos += 46 + nameLength + extraLength + commentLength;
        }
        return false;
    }

    // Raw deflate (no zlib header) of the bytes.
    static QByteArray Deflate(const QByteArray &data)
    {
        z_stream zs{};
        if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("ArchiveBuilder: deflateInit2");
        QByteArray out;
        out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))) + 64);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zs.avail_in = uInt(data.size());
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        const int ret = deflate(&zs, Z_FINISH);
        out.resize(qsizetype(zs.total_out));
        deflateEnd(&zs);
        if (ret != Z_STREAM_END)
            throw std::runtime_error("ArchiveBuilder: deflate");
        return out;
    }
    // Raw deflate of that many zero bytes, made in blocks (never held whole).
    static QByteArray DeflateZeros(uint64_t count)
    {
        z_stream zs{};
        if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("ArchiveBuilder: deflateInit2");
        const QByteArray block(1 << 20, '\0');
        QByteArray out;
        QByteArray buffer(1 << 16, '\0');
        uint64_t left = count;
        int ret = Z_OK;
        do {
            const uInt chunk = uInt(std::min<uint64_t>(left, uint64_t(block.size())));
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.constData()));
            zs.avail_in = chunk;
            left -= chunk;
            const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
                zs.avail_out = uInt(buffer.size());
                ret = deflate(&zs, flush);
                out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
            } while (zs.avail_out == 0);
        } while (left > 0);
        deflateEnd(&zs);
        if (ret != Z_STREAM_END)
            throw std::runtime_error("ArchiveBuilder: deflate of zeros");
        return out;
    }
    static uint32_t CrcOfZeros(uint64_t count)
    {
        const QByteArray block(1 << 20, '\0');
        uLong crc = crc32(0L, Z_NULL, 0);
        while (count > 0) {
            const uInt chunk = uInt(std::min<uint64_t>(count, uint64_t(block.size())));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(block.constData()), chunk);
            count -= chunk;
        }
        return uint32_t(crc);
    }
    static uint32_t Crc(const QByteArray &data)
    {
        return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    }

    // A ZIP file of the entries, in their order.
    static QByteArray WriteZip(const std::vector<TEntry> &entries)
    {
        QByteArray out;
        QByteArray central;
        for (const TEntry &entry : entries) {
            const bool zip64 = entry.declaredSize >= 0xFFFFFFFFull || uint64_t(entry.payload.size()) >= 0xFFFFFFFFull;
            const bool utf8 = !IsAscii(entry.name);
            const uint16_t method = entry.method == TMethod::Stored ? 0 : 8;
            const uint16_t version = zip64 ? 45 : 20;
            const uint16_t flags = utf8 ? 0x0800 : 0;
            QByteArray extra;
            if (zip64) {
                Put16(extra, 0x0001);
                Put16(extra, 16);
                Put64(extra, entry.declaredSize);
                Put64(extra, uint64_t(entry.payload.size()));
            }
            const uint32_t size32 = zip64 ? 0xFFFFFFFFu : uint32_t(entry.declaredSize);
            const uint32_t compressed32 = zip64 ? 0xFFFFFFFFu : uint32_t(entry.payload.size());
            const uint32_t offset = uint32_t(out.size());
            // From the flags to the extra field's length the local and the
            // central header hold the same.
            const auto putShared = [&](QByteArray &header) {
                Put16(header, flags);
                Put16(header, method);
                Put16(header, kDosTime);
                Put16(header, kDosDate);
                Put32(header, entry.crc);
                Put32(header, compressed32);
                Put32(header, size32);
                Put16(header, uint16_t(entry.name.size()));
                Put16(header, uint16_t(extra.size()));
            };

            Put32(out, 0x04034b50);
            Put16(out, version);
            putShared(out);
            out += entry.name;
            out += extra;
            out += entry.payload;

            Put32(central, 0x02014b50);
            // Made by Unix when the entry carries a Unix mode.
            Put16(central, entry.externalAttributes != 0 ? uint16_t(0x0300 | version) : version);
            Put16(central, version);
            putShared(central);
            Put16(central, 0); // comment
            Put16(central, 0); // disk
            Put16(central, 0); // internal attributes
            Put32(central, entry.externalAttributes);
            Put32(central, offset);
            central += entry.name;
            central += extra;
        }
        const uint32_t centralOffset = uint32_t(out.size());
        out += central;
        Put32(out, 0x06054b50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, uint16_t(entries.size()));
        Put16(out, uint16_t(entries.size()));
        Put32(out, uint32_t(central.size()));
        Put32(out, centralOffset);
        Put16(out, 0);
        return out;
    }

    // An entry of the bytes, deflated (or stored), with its true CRC and size.
    static TEntry Made(const QByteArray &name, const QByteArray &bytes, TMethod method = TMethod::Deflated)
    {
        TEntry entry;
        entry.name = name;
        entry.method = method;
        entry.payload = method == TMethod::Stored ? bytes : Deflate(bytes);
        entry.crc = Crc(bytes);
        entry.declaredSize = uint64_t(bytes.size());
        return entry;
    }

    // The index text as it will be written (before encoding).
    QString IndexText() const
    {
        std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> sections;
        auto put = [&](const QString &section, const QString &key, const QString &value) {
            for (const auto &[s, k] : removed_) {
                if (s == section && k == key)
                    return;
            }
            auto found = std::find_if(sections.begin(), sections.end(), [&](const auto &s) { return s.first == section; });
            if (found == sections.end()) {
                sections.push_back({section, {}});
                found = sections.end() - 1;
            }
            for (auto &kv : found->second) {
                if (kv.first == key) {
                    kv.second = value;
                    return;
                }
            }
            found->second.push_back({key, value});
        };
        put(QStringLiteral("Metadata"), QStringLiteral("Version"), QStringLiteral("2.0.1.93"));
        for (int i = 0; i < kArchivePartCount; ++i) {
            const auto found = parts_.find(i);
            if (found == parts_.end())
                continue;
            const TPart &p = found->second;
            const TArchivePart part = static_cast<TArchivePart>(i);
            const QString name = ArchivePartName(part);
            put(name, QStringLiteral("Enabled"), p.enabled.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"));
            put(name, QStringLiteral("DataCount"), QString::number(p.dataCount >= 0 ? p.dataCount : p.rows));
            put(name, QStringLiteral("DataFiles"),
                QString::number(p.dataFiles >= 0 ? p.dataFiles : int(p.data.size() + p.plain.size())));
            put(name, QStringLiteral("FileList"), ArchivePartListName(part));
        }
        for (const auto &[section, values] : values_) {
            for (const auto &[key, value] : values)
                put(section, key, value);
        }
        QString text;
        for (const auto &[section, values] : sections) {
            text += u'[' + section + QStringLiteral("]\r\n");
            for (const auto &[key, value] : values)
                text += key + u'=' + value + QStringLiteral("\r\n");
            text += QStringLiteral("\r\n");
        }
        return text;
    }

private:
    struct TListed {
        QString filePath;
        QString fileName;
    };
    struct TPart {
        std::optional<bool> enabled;
        int dataCount = -1;
        int dataFiles = -1;
        int rows = 0;
        bool omitList = false;
        std::vector<TListed> data;
        std::vector<TListed> plain;
    };

    TPart &Part(TArchivePart part) { return parts_[static_cast<int>(part)]; }
    std::map<QString, QString> &Section(const QString &section)
    {
        for (auto &[name, values] : values_) {
            if (name == section)
                return values;
        }
        values_.push_back({section, {}});
        return values_.back().second;
    }

    // Data files first, then plain files, numbered across both.
    static QString ListText(const TPart &part)
    {
        QString text;
        int n = 0;
        auto write = [&](const TListed &item, bool data) {
            text += QStringLiteral("[File-%1]\r\nFilePath=%2\r\nFileName=%3\r\nSyncItem=%4\r\n\r\n")
                        .arg(++n)
                        .arg(item.filePath, item.fileName, data ? QStringLiteral("1") : QStringLiteral("0"));
        };
        for (const TListed &item : part.data)
            write(item, true);
        for (const TListed &item : part.plain)
            write(item, false);
        return text;
    }

    static QByteArray EntryName(QString name) { return name.replace(u'\\', u'/').toUtf8(); }

    void AddEntry(const QByteArray &name, const QByteArray &bytes, TMethod method = TMethod::Deflated)
    {
        files_.push_back(Made(name, bytes, method));
    }

    static bool IsAscii(const QByteArray &bytes)
    {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    }
    static void Put16(QByteArray &out, uint16_t v)
    {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    static void Put32(QByteArray &out, uint32_t v)
    {
        Put16(out, uint16_t(v & 0xFFFF));
        Put16(out, uint16_t(v >> 16));
    }
    static void Put64(QByteArray &out, uint64_t v)
    {
        Put32(out, uint32_t(v & 0xFFFFFFFFu));
        Put32(out, uint32_t(v >> 32));
    }
    static uint32_t Get16(const QByteArray &b, qsizetype at)
    {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
    }
    static uint32_t Get32(const QByteArray &b, qsizetype at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

    // 12:00:00 on 1 June 2026.
    static constexpr uint16_t kDosTime = 12 << 11;
    static constexpr uint16_t kDosDate = ((2026 - 1980) << 9) | (6 << 5) | 1;

    TImportEncoding encoding_ = TImportEncoding::Utf16;
    std::vector<std::pair<QString, std::map<QString, QString>>> values_;
    std::vector<std::pair<QString, QString>> removed_;
    std::map<int, TPart> parts_;
    std::vector<TEntry> files_;
    std::vector<TEntry> extra_;
    std::vector<QByteArray> corruptCrc_;
};
