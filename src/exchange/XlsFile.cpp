/*
 * Reads the first worksheet of an Excel 97-2003 workbook into rows of text and writes a one-sheet
 * workbook from text and number cells. Reading runs inwards: TCompoundReader takes the workbook
 * stream out of the compound file, TRecordWalker cuts it into BIFF8 records, and TContinuedData
 * joins strings split over CONTINUE records. The workbook globals must be read before the sheet,
 * because its cells point into the shared strings and cell formats collected there. Writing runs
 * the other way: WorkbookStream turns the cells into records and CompoundDocumentOf wraps them in
 * sectors. Failures come back as false with a message.
 */
#include "exchange/XlsFile.h"

#include "common/DateTimeFormat.h"
#include "common/FileUtils.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// --- Little-endian helpers ---------------------------------------------------

uint16_t Get16(const QByteArray &bytes, qsizetype at) {
    // There is no bounds check here, so the caller must have made sure that two bytes stand at
    // this position. The bytes are read as unsigned, since a char of 0x80 or more would otherwise
    // spread its sign into the upper byte.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const QByteArray &bytes, qsizetype at) {
    // Like Get16, this leaves the bounds to the caller; the bytes are widened before the shift so
    // that the top one does not run into the sign bit of an int.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData()) + at;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Put8(QByteArray &out, unsigned value) {
    // The mask lets callers pass a wider value and have its low byte taken, which Put16 relies on:
    // 0x1234 goes out as 34 12.
    out.append(static_cast<char>(value & 0xFF));
}

void Put16(QByteArray &out, unsigned value) {
    Put8(out, value);
    Put8(out, value >> 8);
}

void Put32(QByteArray &out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Overwrites four bytes that must already exist, unlike the Put functions, which append. It serves
// values known only after the bytes around them were written, such as the offset of the sheet.
void Set32(QByteArray &out, qsizetype at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// --- Compound document ---------------------------------------------------------

const unsigned char kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
// Sector numbers above this are marks and not places in the file; code that follows a chain must
// test for them before it computes an offset.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
// The same bits as kFreeSector, but used for the links between directory entries and not in the
// allocation table.
constexpr uint32_t kNoStream = 0xFFFFFFFF;

bool HasCompoundSignature(const QByteArray &bytes) {
    // The size is tested first because memcmp reads eight bytes whatever the length of the array.
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), kCompoundSignature, 8) == 0;
}

// A read-only view of a compound document held whole in memory: its
// allocation tables and directory, and the streams named there.
class TCompoundReader {
public:
    struct TEntry {
        QString Name;
        int Type = 0; // 1 storage, 2 stream, 5 root
        // The first sector of the data. For a stream below the mini cutoff it counts 64-byte
        // sectors of the mini stream, otherwise sectors of the file.
        uint32_t Start = 0;
        uint64_t Size = 0;
    };

    // False with the cause (without the file name) for anything that is no
    // sound compound document.
    bool Parse(const QByteArray &bytes, QString *cause) {
        // Set before anything else, because SectorOffset and ReadChain measure against m_bytes and
        // not against the parameter. QByteArray shares its data, so this does not double the
        // memory.
        m_bytes = bytes;
        if (!HasCompoundSignature(bytes))
            return Broken(cause, QStringLiteral("no compound document"));
        // With 512 bytes present the fixed header offsets read below need no further check: the
        // last one, 76 + 4 * 108, ends exactly at byte 512.
        if (bytes.size() < 512)
            return Broken(cause, QStringLiteral("the header is cut short"));
        // The size is stored as a power of two: 9 gives 512-byte sectors, 12 gives 4096.
        const uint16_t shift = Get16(bytes, 30);
        if (shift != 9 && shift != 12)
            return Broken(cause, QStringLiteral("unknown sector size"));
        m_sectorSize = 1u << shift;
        // ReadStream works with 64-byte mini sectors as a fixed number, so another shift has to be
        // refused here.
        const uint16_t miniShift = Get16(bytes, 32);
        if (miniShift != 6)
            return Broken(cause, QStringLiteral("unknown mini sector size"));
        m_miniCutoff = Get32(bytes, 56);

        // The sectors of the allocation table: 109 in the header, the rest in
        // the chain of DIFAT sectors.
        std::vector<uint32_t> fatSectors;
        // The count comes from the file. Holding it against the number of sectors that fit in the
        // file bounds the loops and the reservation below.
        const uint32_t fatCount = Get32(bytes, 44);
        const uint64_t sectorsInFile = (static_cast<uint64_t>(bytes.size()) / m_sectorSize);
        if (fatCount > sectorsInFile)
            return Broken(cause, QStringLiteral("the allocation table is larger than the file"));
        for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(Get32(bytes, 76 + 4 * i));
        uint32_t difat = Get32(bytes, 68);
        uint64_t difatSeen = 0;
        // Entered when the table has more than 109 sectors. The walk fails when the chain ends too
        // early or takes more steps than the file has sectors.
        while (fatSectors.size() < fatCount) {
            if (difat > kMaxRegularSector || ++difatSeen > sectorsInFile)
                return Broken(cause, QStringLiteral("the allocation table is incomplete"));
            const qsizetype at = SectorOffset(difat);
            if (at < 0)
                return Broken(cause, QStringLiteral("the allocation table lies beyond the end of the file"));
            // The last word of a DIFAT sector is the number of the next one, so a 512-byte sector
            // lists 127 table sectors and not 128.
            const uint32_t perSector = m_sectorSize / 4 - 1;
            for (uint32_t i = 0; i < perSector && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(Get32(bytes, at + 4 * i));
            difat = Get32(bytes, at + 4 * perSector);
        }
        m_fat.clear();
        m_fat.reserve(fatSectors.size() * (m_sectorSize / 4));
        // The order matters: the table is indexed by sector number, so with 512-byte sectors the
        // first table sector describes sectors 0 to 127, the second 128 to 255. A skipped sector
        // would shift everything after it, hence the failure instead.
        for (uint32_t sector : fatSectors) {
            const qsizetype at = SectorOffset(sector);
            if (at < 0)
                return Broken(cause, QStringLiteral("the allocation table lies beyond the end of the file"));
            for (uint32_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(Get32(bytes, at + 4 * i));
        }

        QByteArray directory;
        // The directory is itself a chain of sectors, starting at the sector named at header
        // offset 48, so m_fat must be complete by now.
        if (!ReadChain(m_fat, Get32(bytes, 48), m_sectorSize, nullptr, directory))
            return Broken(cause, QStringLiteral("the directory is damaged"));
        m_entries.clear();
        // Directory entries are 128 bytes long; a remainder shorter than that is left out.
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128) {
            TEntry entry;
            const uint16_t nameBytes = Get16(directory, at + 64);
            entry.Type = static_cast<unsigned char>(directory[at + 66]);
            // The length counts bytes and includes the closing zero: "Workbook" is stored with 18,
            // and 18 / 2 - 1 gives its 8 characters. With a length out of range the name stays
            // empty, and the entry is not found by name.
            if (nameBytes >= 2 && nameBytes <= 64) {
                for (int i = 0; i < nameBytes / 2 - 1; ++i)
                    entry.Name.append(QChar(Get16(directory, at + 2 * i)));
            }
            entry.Start = Get32(directory, at + 116);
            entry.Size = Get32(directory, at + 120);
            // The upper half of the size counts only in files with 4096-byte sectors; with
            // 512-byte sectors it may hold leftovers and is ignored.
            if (m_sectorSize == 4096)
                entry.Size |= static_cast<uint64_t>(Get32(directory, at + 124)) << 32;
            m_entries.push_back(entry);
        }
        // ReadStream takes the start of the mini stream from the first entry, so that entry must
        // exist and be the root.
        if (m_entries.empty() || m_entries.front().Type != 5)
            return Broken(cause, QStringLiteral("the directory has no root entry"));
        return true;
    }

    // The stream of that name (names compare without case); none when absent.
    const TEntry *FindStream(const QString &name) const {
        // Goes through the flat list and not the tree of siblings and children, so a stream inside
        // a storage is found as well and the first match wins. The pointer leads into m_entries
        // and holds until the next Parse or the end of the reader.
        for (const TEntry &entry : m_entries)
            if (entry.Type == 2 && entry.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &entry;
        return nullptr;
    }

    bool ReadStream(const TEntry &entry, QByteArray &out, QString *cause) {
        // Checked before the size is used: it may be a 64-bit number from the file, and the casts
        // to qsizetype below rely on it being no larger than the data in memory.
        if (entry.Size > static_cast<uint64_t>(m_bytes.size()))
            return Broken(cause, QStringLiteral("a stream is longer than the file"));
        const uint64_t size = entry.Size;
        // The cutoff from the header decides where the stream lives. ReadChain delivers whole
        // sectors, so the result is cut back to the stated size: 5000 bytes arrive as ten sectors
        // of 512, that is 5120 bytes, and lose the last 120.
        if (size >= m_miniCutoff) {
            if (!ReadChain(m_fat, entry.Start, m_sectorSize, nullptr, out) || static_cast<uint64_t>(out.size()) < size)
                return Broken(cause, QStringLiteral("a stream is cut short"));
            out.truncate(static_cast<qsizetype>(size));
            return true;
        }
        // Small streams live in the mini stream, the root entry's data, in
        // 64-byte sectors chained by the mini allocation table.
        QByteArray miniFatBytes;
        QByteArray miniStream;
        // Both parts are chains of ordinary sectors: the mini allocation table starts where header
        // offset 60 says, the mini stream where the root entry says. They are read again on each
        // call for a small stream.
        if (!ReadChain(m_fat, Get32(m_bytes, 60), m_sectorSize, nullptr, miniFatBytes) ||
            !ReadChain(m_fat, m_entries.front().Start, m_sectorSize, nullptr, miniStream))
            return Broken(cause, QStringLiteral("the mini stream is damaged"));
        std::vector<uint32_t> miniFat;
        for (qsizetype at = 0; at + 4 <= miniFatBytes.size(); at += 4)
            miniFat.push_back(Get32(miniFatBytes, at));
        // Here the start counts in 64-byte units within miniStream, so the mini table and the
        // container must be passed together.
        if (!ReadChain(miniFat, entry.Start, 64, &miniStream, out) || static_cast<uint64_t>(out.size()) < size)
            return Broken(cause, QStringLiteral("a stream is cut short"));
        out.truncate(static_cast<qsizetype>(size));
        return true;
    }

private:
    // Answers false in every case, so that a caller can return its result directly. The cause may
    // be null, as IsExcel97Workbook passes it.
    static bool Broken(QString *cause, const QString &text) {
        if (cause)
            *cause = text;
        return false;
    }

    // Byte offset of a whole sector in the file; -1 when it lies beyond.
    qsizetype SectorOffset(uint32_t sector) const {
        // The header takes the place of one sector, so sector 0 begins one sector size into the
        // file and sector 3 of a 512-byte file at 2048. The sum is made in 64 bits, since a large
        // sector number would overflow 32. A last sector that is cut short counts as lying beyond.
        const uint64_t at = (static_cast<uint64_t>(sector) + 1) * m_sectorSize;
        if (sector > kMaxRegularSector || at + m_sectorSize > static_cast<uint64_t>(m_bytes.size()))
            return -1;
        return static_cast<qsizetype>(at);
    }

    // Follows a chain of sectors of the given size, from the file or (when
    // container is given) from the mini stream. False for a chain that leaves
    // the data, loops or breaks.
    bool ReadChain(const std::vector<uint32_t> &table, uint32_t start, uint32_t sectorSize, const QByteArray *container,
                   QByteArray &out) const {
        out.clear();
        // A start equal to the end mark gives an empty result and success, which is how a file
        // without a mini stream passes.
        uint32_t sector = start;
        size_t steps = 0;
        while (sector != kEndOfChain) {
            // A sound chain visits a sector once at most, so more steps than the table has entries
            // mean a loop. The first test also stops on marks such as kFreeSector, which exceed
            // the size of the table.
            if (sector >= table.size() || ++steps > table.size())
                return false;
            if (container) {
                const uint64_t at = static_cast<uint64_t>(sector) * sectorSize;
                if (at + sectorSize > static_cast<uint64_t>(container->size()))
                    return false;
                out.append(container->constData() + at, sectorSize);
            } else {
                const qsizetype at = SectorOffset(sector);
                if (at < 0)
                    return false;
                // Appending copies the bytes, so the result stays valid after the reader and the
                // file's bytes are gone.
                out.append(m_bytes.constData() + at, sectorSize);
            }
            sector = table[sector];
        }
        return true;
    }

    QByteArray m_bytes;
    uint32_t m_sectorSize = 512;
    uint32_t m_miniCutoff = 4096;
    // For a sector number, the number of the sector that follows it in its chain, or a mark.
    std::vector<uint32_t> m_fat;
    std::vector<TEntry> m_entries;
};

// Writes a compound document (version 3, 512-byte sectors) holding a single
// stream. A stream not longer than the mini-stream cutoff is padded with
// zero bytes past it (readers stop at the EOF record), so that no mini
// stream is needed.
QByteArray CompoundDocumentOf(const QString &streamName, QByteArray stream) {
    constexpr uint32_t kSector = 512;
    constexpr uint32_t kPerFatSector = kSector / 4;
    constexpr uint32_t kCutoff = 4096;
    // Past the cutoff, not up to it: freexl takes a stream of exactly the
    // cutoff's size for a mini stream.
    if (static_cast<uint32_t>(stream.size()) <= kCutoff)
        stream.append(QByteArray(kCutoff + kSector - stream.size(), '\0'));
    // Measured after the padding, so the directory entry states the padded length: a stream of
    // 1000 bytes is recorded as 4608 bytes, nine sectors, and one of exactly 4096 bytes likewise.
    const uint32_t streamSize = static_cast<uint32_t>(stream.size());
    // Rounds up to whole sectors: 5000 bytes need ten, and 120 zero bytes fill the last one. This
    // filling is not part of the streamSize given in the directory.
    const uint32_t streamSectors = (streamSize + kSector - 1) / kSector;
    stream.append(QByteArray(streamSectors * kSector - streamSize, '\0'));

    // Sectors: the stream, one directory sector, the DIFAT sectors, then the
    // FAT sectors, which must also describe themselves.
    uint32_t fatSectors = 0;
    uint32_t difatSectors = 0;
    // The table sectors need table entries of their own, so the counts are repeated until they no
    // longer change. With 127 stream sectors the first round sees 128 sectors and asks for one
    // table sector, the second sees 129 and asks for two, the third sees 130, still two, and
    // stops.
    for (;;) {
        const uint32_t total = streamSectors + 1 + fatSectors + difatSectors;
        const uint32_t needFat = (total + kPerFatSector - 1) / kPerFatSector;
        // The header names 109 table sectors and a DIFAT sector 127 more: 110 to 236 table sectors
        // need one DIFAT sector, 237 need two.
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // These numbers fix the order in which the parts are appended below: stream, directory, DIFAT,
    // FAT. Moving one of the parts without changing them makes the table point at the wrong
    // sectors.
    const uint32_t directorySector = streamSectors;
    const uint32_t firstDifat = directorySector + 1;
    const uint32_t firstFat = firstDifat + difatSectors;
    const uint32_t totalSectors = firstFat + fatSectors;

    // Starts out as free throughout, which leaves the right mark in the entries of the last table
    // sector that lie past the end of the file.
    std::vector<uint32_t> fat(static_cast<size_t>(fatSectors) * kPerFatSector, kFreeSector);
    // The stream lies in consecutive sectors from 0 on, so each entry names the next number and
    // the last one carries the end mark.
    for (uint32_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : kEndOfChain;
    fat[directorySector] = kEndOfChain;
    for (uint32_t i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifatSector;
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFatSector;

    QByteArray out;
    // One sector more than totalSectors, for the header, which has no sector number.
    out.reserve(static_cast<qsizetype>(totalSectors + 1) * kSector);
    // Header.
    out.append(reinterpret_cast<const char *>(kCompoundSignature), 8);
    out.append(QByteArray(16, '\0')); // class id
    Put16(out, 0x003E);                // minor version
    Put16(out, 0x0003);                // major version
    Put16(out, 0xFFFE);                // byte order
    Put16(out, 9);                     // sector shift
    Put16(out, 6);                     // mini sector shift
    out.append(QByteArray(6, '\0'));
    Put32(out, 0); // directory sectors (version 3: 0)
    Put32(out, fatSectors);
    Put32(out, directorySector);
    Put32(out, 0); // transaction signature
    Put32(out, kCutoff);
    // The padding keeps the stream above the cutoff, so there is no mini allocation table to point
    // to.
    Put32(out, kEndOfChain); // first mini FAT sector
    Put32(out, 0);
    Put32(out, difatSectors ? firstDifat : kEndOfChain);
    Put32(out, difatSectors);
    // The 109 numbers start at offset 76 and bring the header to exactly 512 bytes. Slots without
    // a table sector are marked free.
    for (uint32_t i = 0; i < 109; ++i)
        Put32(out, i < fatSectors ? firstFat + i : kFreeSector);

    out.append(stream);

    // Directory: the root entry and the stream, two unused entries.
    auto entry = [&out](const QString &name, int type, uint32_t child, uint32_t start, uint32_t size) {
        // The record starts as 128 zero bytes and the fields are set at the offsets Parse reads:
        // name length at 64, type at 66, start at 116, size at 120.
        QByteArray record(128, '\0');
        // The name field is 64 bytes long, room for 31 characters and the closing zero.
        const int chars = std::min<int>(static_cast<int>(name.size()), 31);
        for (int i = 0; i < chars; ++i) {
            record[2 * i] = static_cast<char>(name.at(i).unicode() & 0xFF);
            record[2 * i + 1] = static_cast<char>(name.at(i).unicode() >> 8);
        }
        // The closing zero counts too, so "Workbook" gives 18, while an unused entry without a
        // name gives 0.
        const int nameBytes = chars ? (chars + 1) * 2 : 0;
        record[64] = static_cast<char>(nameBytes);
        record[66] = static_cast<char>(type);
        record[67] = 1; // black
        // The two sibling links stay empty, because the root has a single child and there is
        // nothing to order.
        Set32(record, 68, kNoStream);
        Set32(record, 72, kNoStream);
        Set32(record, 76, child);
        Set32(record, 116, start);
        Set32(record, 120, size);
        out.append(record);
    };
    // The child number 1 is the index of the stream's entry, so that entry must be appended
    // second. The start and size say that the root holds no mini stream.
    entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    // The stream starts at sector 0, directly after the header. Together with the two unused
    // entries below, the directory fills one sector of 4 * 128 bytes.
    entry(streamName, 2, kNoStream, 0, streamSize);
    entry(QString(), 0, kNoStream, 0, 0);
    entry(QString(), 0, kNoStream, 0, 0);

    // DIFAT sectors: 127 FAT sector numbers and the next DIFAT sector each.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        for (uint32_t i = 0; i < 127; ++i) {
            // Goes on where the header stopped: the first DIFAT sector starts with table sector
            // 109, the second with 236.
            const uint32_t index = 109 + d * 127 + i;
            Put32(out, index < fatSectors ? firstFat + index : kFreeSector);
        }
        Put32(out, d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }
    // Comes last, to match firstFat; its length is already a whole number of sectors.
    for (uint32_t value : fat)
        Put32(out, value);
    return out;
}

// --- BIFF8 records -------------------------------------------------------------

constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kFilePass = 0x002F;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kLabelSst = 0x00FD;
// Counts the data of a record without its four header bytes.
constexpr int kMaxRecordData = 8224;
// The position of the plain cell format among the XF records that WorkbookStream writes. It
// changes when a record is added before it there.
constexpr uint16_t kCellXf = 15;

// The length field has 16 bits and nothing is split here; a caller with more than kMaxRecordData
// bytes has to make CONTINUE records itself, as SharedStringRecords does.
void PutRecord(QByteArray &out, uint16_t type, const QByteArray &body) {
    Put16(out, type);
    Put16(out, static_cast<unsigned>(body.size()));
    out.append(body);
}

// Such text can be stored with one byte per character, half the size of UTF-16.
bool IsLatin1(const QString &text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// A short Unicode string (8-bit length) as UTF-16.
void PutShortString(QByteArray &out, const QString &text) {
    // The length is a single byte, so the text may have 255 characters at most; the sheet name is
    // cut to 31 before it gets here. The byte after it says that the characters take two bytes
    // each.
    Put8(out, static_cast<unsigned>(text.size()));
    Put8(out, 1);
    for (QChar c : text)
        Put16(out, c.unicode());
}

QByteArray FontRecord(const QString &name) {
    QByteArray body;
    Put16(body, 200);    // height in twips
    Put16(body, 0);      // attributes
    Put16(body, 0x7FFF); // automatic colour
    Put16(body, 400);    // normal weight
    Put16(body, 0);      // no super/subscript
    Put8(body, 0);       // no underline
    Put8(body, 0);       // family
    Put8(body, 0);       // character set
    Put8(body, 0);
    PutShortString(body, name);
    return body;
}

QByteArray XfRecord(uint16_t font, uint16_t format, bool style, uint8_t usedAttributes) {
    QByteArray body;
    Put16(body, font);
    Put16(body, format);
    Put16(body, style ? 0xFFF5 : 0x0001); // locked; style XF / parent 0
    Put8(body, 0x20);                     // bottom aligned
    Put8(body, 0);                        // no rotation
    Put8(body, 0);                        // no indent
    // In a cell XF the bit 0x04 says that the number format is the cell's own and does not come
    // from the parent style.
    Put8(body, usedAttributes);
    Put32(body, 0); // borders
    Put32(body, 0); // border colours
    Put16(body, 0x20C0); // pattern colours: automatic
    return body;
}

QByteArray BuiltInStyle(uint16_t xf, uint8_t styleId) {
    QByteArray body;
    // The top bit marks a built-in style, which is known by its number and carries no name.
    Put16(body, 0x8000 | xf);
    Put8(body, styleId);
    Put8(body, 0xFF);
    return body;
}

// The first index of the number formats a workbook defines itself (the
// ones below are built in).
constexpr uint16_t kFirstOwnFormat = 164;

// A FORMAT record: the index and the Excel pattern.
QByteArray FormatRecord(uint16_t index, const QString &pattern) {
    QByteArray body;
    Put16(body, index);
    // The length takes two bytes here, unlike in PutShortString, so that function cannot be used
    // for patterns.
    Put16(body, static_cast<unsigned>(pattern.size()));
    Put8(body, 1);
    for (QChar c : pattern)
        Put16(body, c.unicode());
    return body;
}

// The cell XF of a number format (see the XF records of the writer).
uint16_t NumberXf(TXlsWriter::TNumberFormat format) {
    // The numbers are positions in the list of XF records written by WorkbookStream: 21 shows
    // whole numbers, 22 to 24 the formats 164 to 166 for date, time and both. The two places must
    // be changed together.
    switch (format) {
    case TXlsWriter::TNumberFormat::Integer: return 21;
    case TXlsWriter::TNumberFormat::Date: return 22;
    case TXlsWriter::TNumberFormat::Time: return 23;
    case TXlsWriter::TNumberFormat::DateTime: return 24;
    case TXlsWriter::TNumberFormat::General:
    default: return kCellXf;
    }
}

// The shared string table as SST and CONTINUE records followed by EXTSST;
// streamOffset is where the SST record will stand in the stream.
QByteArray SharedStringRecords(const std::vector<QString> &strings, uint32_t references, uint32_t streamOffset) {
    // The first body becomes the SST record, the others CONTINUE records. They are collected
    // without headers, since the split is decided while the strings are laid down.
    std::vector<QByteArray> bodies(1);
    // First the number of cells that use a shared string, then the number of different strings:
    // the cells "a", "b", "a" give 3 and 2.
    Put32(bodies[0], references);
    Put32(bodies[0], static_cast<uint32_t>(strings.size()));

    // At least 8 strings to a bucket, and more for a large table so that no more than 128 buckets
    // arise: 10000 strings give 79 per bucket and 127 buckets. This keeps the EXTSST record far
    // below the limit of one record.
    const uint32_t perBucket = std::max<uint32_t>(8, static_cast<uint32_t>(strings.size() / 128 + 1));
    // Remembers a place as body and offset, because stream positions are known only once the
    // records are put together.
    struct TBucket {
        size_t Body;
        int Offset;
    };
    std::vector<TBucket> buckets;

    for (size_t index = 0; index < strings.size(); ++index) {
        const QString &text = strings[index];
        const bool wide = !IsLatin1(text);
        const int unit = wide ? 2 : 1;
        // A string starts only where its header and its first two characters
        // fit, so neither the header nor a surrogate pair at its start is cut.
        if (kMaxRecordData - bodies.back().size() < 3 + 2 * unit)
            bodies.emplace_back();
        // Noted after a new body may have been opened, so that the bucket points to where the
        // string's header really lands.
        if (index % perBucket == 0)
            buckets.push_back({bodies.size() - 1, static_cast<int>(bodies.back().size())});
        Put16(bodies.back(), static_cast<unsigned>(text.size()));
        Put8(bodies.back(), wide ? 1 : 0);
        qsizetype done = 0;
        while (done < text.size()) {
            // Room is counted in characters. For a first Latin-1 string of 10000 characters the
            // body already holds 8 + 3 bytes, so 8213 characters go here and the other 1787 into a
            // CONTINUE record.
            qsizetype room = (kMaxRecordData - bodies.back().size()) / unit;
            qsizetype count = std::min(room, text.size() - done);
            // A surrogate pair is kept in one record: when the piece would end with its first
            // half, that half moves on to the next record. The test for more than one character
            // makes sure that the loop still advances.
            if (done + count < text.size() && count > 1 && text.at(done + count - 1).isHighSurrogate())
                --count;
            // Good for this piece alone: the emplace_back below may move the bodies and leave the
            // reference dangling.
            QByteArray &body = bodies.back();
            for (qsizetype i = done; i < done + count; ++i) {
                if (wide)
                    Put16(body, text.at(i).unicode());
                else
                    Put8(body, text.at(i).unicode());
            }
            done += count;
            if (done < text.size()) {
                // The rest goes on in a CONTINUE record that repeats the
                // string's option flags first.
                bodies.emplace_back();
                Put8(bodies.back(), wide ? 1 : 0);
            }
        }
    }

    QByteArray out;
    std::vector<uint32_t> bodyStart; // stream offset of each record's header
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Taken before the record is appended, so it is the position of the record's header in the
        // whole stream. It is right only if the caller appends the result exactly at streamOffset.
        bodyStart.push_back(streamOffset + static_cast<uint32_t>(out.size()));
        PutRecord(out, i == 0 ? kSst : kContinue, bodies[i]);
    }
    QByteArray ext;
    Put16(ext, perBucket);
    for (const TBucket &bucket : buckets) {
        // Position in the stream, then the offset within the record, both counting the four header
        // bytes. The first string follows the two counts at offset 8, so its bucket says SST start
        // + 12, and 12.
        Put32(ext, bodyStart[bucket.Body] + 4 + bucket.Offset);
        Put16(ext, static_cast<unsigned>(4 + bucket.Offset));
        Put16(ext, 0);
    }
    PutRecord(out, kExtSst, ext);
    return out;
}

// --- Reading -------------------------------------------------------------------

constexpr uint16_t kDateMode = 0x0022;
constexpr uint16_t kFormat = 0x041E;
constexpr uint16_t kXf = 0x00E0;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kDimensions = 0x0200;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kRString = 0x00D6;
constexpr uint16_t kNumber = 0x0203;
constexpr uint16_t kRk = 0x027E;
constexpr uint16_t kMulRk = 0x00BD;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kString = 0x0207;

// The data of one record and of the CONTINUE records after it, read as one
// run of bytes; Unicode character data that passes into a CONTINUE record
// starts there with a fresh option byte.
class TContinuedData {
public:
    // The segments may be views into the stream the walker runs over, so the stream has to outlive
    // this object.
    void Add(const QByteArray &segment) { m_segments.push_back(segment); }

    // Runs on from one segment into the next without expecting an option byte, so it suits headers
    // and formatting runs but not characters. With a null out the bytes are skipped.
    bool Bytes(qsizetype count, QByteArray *out) {
        while (count > 0) {
            if (!NextIfDone())
                return false;
            const QByteArray &segment = m_segments[m_segment];
            const qsizetype take = std::min(count, segment.size() - m_pos);
            if (out)
                out->append(segment.constData() + m_pos, take);
            m_pos += take;
            count -= take;
        }
        return true;
    }

    bool Word(uint32_t *value, int size) {
        // Collected in a buffer first, because the value may lie across the border of two records.
        QByteArray bytes;
        if (!Bytes(size, &bytes))
            return false;
        *value = size == 1 ? static_cast<unsigned char>(bytes[0]) : size == 2 ? Get16(bytes, 0) : Get32(bytes, 0);
        return true;
    }

    bool AtEnd() {
        // Steps over segments that are used up, which is why it is not const. A string that starts
        // in a fresh record has no extra option byte, so it can be read straight from there.
        return !NextIfDone();
    }

    // An XLUnicodeString (16-bit count) or its rich and extended form.
    bool UnicodeString(QString *text, bool extended) {
        uint32_t count = 0;
        uint32_t options = 0;
        if (!Word(&count, 2) || !Word(&options, 1))
            return false;
        uint32_t runs = 0;
        uint32_t extra = 0;
        // The order is fixed by the format: the number of formatting runs comes before the size of
        // the extra block. In the plain form these two bits are ignored.
        if (extended && (options & 0x08) && !Word(&runs, 2))
            return false;
        if (extended && (options & 0x04) && !Word(&extra, 4))
            return false;
        text->clear();
        text->reserve(static_cast<qsizetype>(count));
        // The low option bit tells two-byte from one-byte characters.
        bool wide = options & 0x01;
        uint32_t done = 0;
        while (done < count) {
            // Tested here and not through NextIfDone, which would move on silently and take the
            // option byte of the next record for a character.
            if (m_segment < m_segments.size() && m_pos >= m_segments[m_segment].size()) {
                // The characters go on in the next record, after its own
                // option byte.
                ++m_segment;
                m_pos = 0;
                uint32_t flags = 0;
                if (!Word(&flags, 1))
                    return false;
                // The width may change from record to record, so a string can start in UTF-16 and
                // go on with one byte per character.
                wide = flags & 0x01;
            }
            if (m_segment >= m_segments.size())
                return false;
            const QByteArray &segment = m_segments[m_segment];
            const auto *data = reinterpret_cast<const unsigned char *>(segment.constData());
            const int unit = wide ? 2 : 1;
            const qsizetype room = (segment.size() - m_pos) / unit;
            // A single byte left over in a two-byte run ends here as a failure; without this test
            // the loop would not advance.
            if (room == 0)
                return false;
            const qsizetype take = std::min<qsizetype>(room, count - done);
            for (qsizetype i = 0; i < take; ++i) {
                const qsizetype at = m_pos + i * unit;
                text->append(QChar(wide ? static_cast<char16_t>(data[at] | (data[at + 1] << 8))
                                        : static_cast<char16_t>(data[at])));
            }
            m_pos += take * unit;
            done += static_cast<uint32_t>(take);
        }
        // The formatting behind the characters is passed over so that the next string starts in
        // the right place: 3 runs and 20 extra bytes make 32 bytes. A table that ends within them
        // is a failure.
        return Bytes(static_cast<qsizetype>(runs) * 4, nullptr) && Bytes(extra, nullptr);
    }

private:
    bool NextIfDone() {
        // A loop and not a single step, since a record may be empty.
        while (m_segment < m_segments.size() && m_pos >= m_segments[m_segment].size()) {
            ++m_segment;
            m_pos = 0;
        }
        return m_segment < m_segments.size();
    }

    std::vector<QByteArray> m_segments;
    size_t m_segment = 0;
    qsizetype m_pos = 0;
};

// Walks the records of a BIFF stream.
class TRecordWalker {
public:
    // The stream is held by reference and must outlive the walker.
    TRecordWalker(const QByteArray &stream, qsizetype start) : m_stream(stream), m_next(start) {}

    // False at the end of the stream; Broken() tells a record cut short.
    bool Next() {
        // Fewer than four bytes cannot hold a record header and count as the ordinary end of the
        // stream.
        if (m_next + 4 > m_stream.size())
            return false;
        const uint16_t size = Get16(m_stream, m_next + 2);
        if (m_next + 4 + size > m_stream.size()) {
            m_broken = true;
            return false;
        }
        Type = Get16(m_stream, m_next);
        // A view into the stream without a copy: it is valid as long as the stream is, and the
        // next call of Next replaces it. A caller that needs something from the record after that
        // must take it out first.
        Body = QByteArray::fromRawData(m_stream.constData() + m_next + 4, size);
        m_next += 4 + size;
        return true;
    }
    uint16_t PeekType() const {
        // Lets the caller see whether a CONTINUE record follows without consuming a record that
        // belongs to the main loop. At the end of the stream it gives 0, which differs from the
        // types compared with it.
        return m_next + 4 <= m_stream.size() ? Get16(m_stream, m_next) : 0;
    }
    bool Broken() const { return m_broken; }

    uint16_t Type = 0;
    QByteArray Body;

private:
    const QByteArray &m_stream;
    qsizetype m_next;
    bool m_broken = false;
};

enum class TNumberKind { Plain, Date, Time, DateTime };

// Whether a number format shows a date, a time or both. Quoted text,
// escaped characters and bracketed parts ([Red], [$-407]) do not count;
// elapsed-time brackets ([h], [mm], [ss]) do.
TNumberKind KindOfFormat(const QString &format) {
    bool date = false;
    bool time = false;
    // Kept apart because "m" stands for months or minutes, and which one is known only after the
    // whole pattern was read.
    bool month = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i).toLower();
        if (c == QLatin1Char('"')) {
            // Continues at the closing quote, which the loop then steps over; without one the rest
            // of the pattern counts as quoted.
            const qsizetype end = format.indexOf(QLatin1Char('"'), i + 1);
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three characters take the next one as plain text, a width or a filler, so a
            // "d" after a backslash is no day.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = format.indexOf(QLatin1Char(']'), i + 1);
            // Elapsed time consists of one repeated letter: in "hh" the count of "h" equals the
            // length, in "Red" no letter reaches it.
            const QString inside = format.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            if (!inside.isEmpty() && (inside.count(QLatin1Char('h')) == inside.size() ||
                                      inside.count(QLatin1Char('m')) == inside.size() ||
                                      inside.count(QLatin1Char('s')) == inside.size()))
                time = true;
            i = end < 0 ? format.size() : end;
        } else if (c == QLatin1Char('y') || c == QLatin1Char('d')) {
            date = true;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('s')) {
            time = true;
        } else if (c == QLatin1Char('m')) {
            month = true;
        }
    }
    // Without hours or seconds an "m" means months: "mmm" gives Date, "mm:ss" gives Time, and
    // "dd.mm.yyyy hh:mm" gives DateTime through its "d" and "h".
    if (month && !time)
        date = true;
    if (date && time)
        return TNumberKind::DateTime;
    if (date)
        return TNumberKind::Date;
    return time ? TNumberKind::Time : TNumberKind::Plain;
}

// The numbers below 164 have a fixed meaning in Excel. KindOfXf comes here only for a number the
// workbook does not define itself.
TNumberKind KindOfBuiltInFormat(uint32_t format) {
    if (format >= 14 && format <= 17)
        return TNumberKind::Date;
    if ((format >= 18 && format <= 21) || (format >= 45 && format <= 47))
        return TNumberKind::Time;
    if (format == 22)
        return TNumberKind::DateTime;
    return TNumberKind::Plain;
}

QString NumberText(double value) {
    // Whole numbers below 2^53 are written out in full, so 1e15 becomes "1000000000000000" and not
    // "1e+15". Infinity and NaN are excluded first, as converting them to an integer is undefined.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        return QString::number(static_cast<long long>(value));
    char buffer[64];
    // The shortest digits that read back to the same double, without regard to the locale; 64
    // bytes are more than this form can take.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

double RkValue(uint32_t rk) {
    double value = 0;
    // An RK value packs a number into 32 bits. Bit 1 says that the upper 30 bits are a signed
    // integer, else they are the top of a double whose other bits are zero; bit 0 asks for a
    // division by 100. Thus 0xC0E7 is 12345 / 100 = 123.45, and 0x3FF00000 is 1.
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100.0 : value;
}

QString ErrorText(unsigned code) {
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    // A code outside the list is shown as "#N/A" too, so the cell does not look empty.
    default: return QStringLiteral("#N/A");
    }
}

// The workbook's number formats: what each cell format shows.
struct TFormats {
    bool Mode1904 = false;
    std::map<uint32_t, TNumberKind> Custom; // format id -> kind
    std::vector<uint32_t> XfFormat;          // cell format -> format id

    TNumberKind KindOfXf(uint32_t xf) const {
        // A cell format the workbook does not hold leaves the number plain. A format the workbook
        // defines goes before the built-in meaning of the same number.
        if (xf >= XfFormat.size())
            return TNumberKind::Plain;
        const uint32_t format = XfFormat[xf];
        const auto custom = Custom.find(format);
        return custom != Custom.end() ? custom->second : KindOfBuiltInFormat(format);
    }
};

QString Formatted(const QString &pattern, const QDateTime &when, const TXlsReader::TOptions &options) {
    const std::optional<QString> text =
        FormatDateTimePattern(pattern, when, options.DateSeparator, options.TimeSeparator);
    // Used when the pattern yields no text; it shows date and time together, whichever of the two
    // was asked for.
    return text ? *text : when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString NumberCellText(double value, uint32_t xf, const TFormats &formats, const TXlsReader::TOptions &options) {
    const TNumberKind kind = formats.KindOfXf(xf);
    // Serial day numbers up to 31.12.9999.
    if (kind == TNumberKind::Plain || !std::isfinite(value) || value < 0 || value >= 2958466.0)
        return NumberText(value);
    // The whole part is the day, the fraction the time: 45000.5 gives day 45000 and 43200 seconds,
    // shown as 15.03.2023 12:00.
    long long days = static_cast<long long>(std::floor(value));
    long long seconds = std::llround((value - static_cast<double>(days)) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds and must become midnight of day
    // 2. QTime would wrap round to midnight of day 1.
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    // Day 0 is 31.12.1899 (1904 system: 01.01.1904); the count keeps the
    // leap day 29.02.1900 that never was, so later days start a day earlier.
    QDate base = formats.Mode1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    // Serial 59 is 28.02.1900 from the first base and 61 is 01.03.1900 from the second. Serial 60,
    // the day that never was, comes out as 28.02.1900 as well.
    if (!formats.Mode1904 && days >= 60)
        base = QDate(1899, 12, 30);
    // In UTC: a clock time that a change to summer time skips locally stays.
    const QDateTime when(base.addDays(days), QTime(0, 0).addSecs(static_cast<int>(seconds)), Qt::UTC);
    // Plain has returned above, so the default branch stands for date with time.
    switch (kind) {
    case TNumberKind::Date:
        return Formatted(options.DateFormat, when, options);
    case TNumberKind::Time:
        return Formatted(options.TimeFormat, when, options);
    default:
        return Formatted(options.DateFormat, when, options) + QLatin1Char(' ') +
               Formatted(options.TimeFormat, when, options);
    }
}

} // namespace

// --- TXlsReader ------------------------------------------------------------------

bool TXlsReader::IsExcel97Workbook(const QString &fileName) {
    // Reads the whole file but looks only at the container and the name of the stream, so Open can
    // still refuse the workbook, for instance for its password.
    QByteArray bytes;
    if (!ReadFileBytes(fileName, bytes) || !HasCompoundSignature(bytes))
        return false;
    TCompoundReader compound;
    return compound.Parse(bytes, nullptr) && compound.FindStream(QStringLiteral("Workbook")) != nullptr;
}

bool TXlsReader::Fail(const QString &cause) {
    // Drops whatever was read so far, so a failed Open leaves an empty table and not half of one.
    // It returns false so that callers can return it directly.
    m_error = cause;
    m_rows.clear();
    m_rowCount = 0;
    m_columnCount = 0;
    return false;
}

bool TXlsReader::RefuseCells(const QString &name, qint64 limit) {
    // The message goes into m_error as for other failures; the flag set afterwards tells a table
    // that is too large from a damaged file.
    Fail(QStringLiteral("The Excel file %1 holds more than %2 cells.").arg(name).arg(limit));
    m_tooManyCells = true;
    return false;
}

bool TXlsReader::RefuseChars(const QString &name, qint64 limit) {
    Fail(QStringLiteral("The Excel file %1 holds more than %2 characters.").arg(name).arg(limit));
    m_tooManyChars = true;
    return false;
}

bool TXlsReader::Open(const QString &fileName) {
    return Open(fileName, TOptions());
}

bool TXlsReader::Open(const QString &fileName, const TOptions &options) {
    // The results of an earlier call are cleared first, so one reader can open several files in
    // turn.
    m_error.clear();
    m_tooManyCells = false;
    m_tooManyChars = false;
    m_rows.clear();
    m_rowCount = 0;
    m_columnCount = 0;
    const QString name = QDir::toNativeSeparators(fileName);
    const QString older = QStringLiteral("%1 is an Excel 5.0/95 or older workbook; only Excel 97-2003 workbooks "
                                         "(.xls) can be read.")
                              .arg(name);
    auto damaged = [&name](const QString &cause) {
        return QStringLiteral("The Excel file %1 is damaged: %2.").arg(name, cause);
    };

    if (!QFileInfo(fileName).isFile())
        return Fail(QStringLiteral("The Excel file %1 does not exist.").arg(name));
    // The workbook stream is all that is read of the file: the file's bytes
    // go once the stream is out of them.
    QByteArray stream;
    {
        QByteArray bytes;
        if (!ReadFileBytes(fileName, bytes))
            return Fail(QStringLiteral("The Excel file %1 cannot be read.").arg(name));
        // The mark of a ZIP archive, the container of .xlsx files. It is tested before the general
        // signature check to give the more helpful message.
        if (bytes.startsWith("PK\x03\x04"))
            return Fail(QStringLiteral("%1 is an Excel 2007 or later workbook (.xlsx); only Excel 97-2003 workbooks "
                                       "(.xls) can be read.")
                            .arg(name));
        // Older workbooks can stand in the file without a container. They then begin with a BOF
        // record, whose type is 0x0009, 0x0209, 0x0409 or 0x0809 depending on the version.
        if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0x09 &&
            (bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04 || bytes[1] == 0x08))
            return Fail(older);
        if (!HasCompoundSignature(bytes))
            return Fail(QStringLiteral("%1 is no Excel 97-2003 workbook (.xls).").arg(name));

        TCompoundReader compound;
        QString cause;
        if (!compound.Parse(bytes, &cause))
            return Fail(damaged(cause));
        // Excel 97 and later name the stream "Workbook", Excel 5.0/95 "Book". A file that holds
        // both is read through the newer one. The entry belongs to compound and must not be used
        // after this block.
        const TCompoundReader::TEntry *workbook = compound.FindStream(QStringLiteral("Workbook"));
        if (!workbook) {
            if (compound.FindStream(QStringLiteral("Book")))
                return Fail(older);
            return Fail(QStringLiteral("%1 is a compound document without an Excel workbook.").arg(name));
        }
        if (!compound.ReadStream(*workbook, stream, &cause))
            return Fail(damaged(cause));
    }

    // Workbook globals: version, protection, number formats, the sheets and
    // the shared strings.
    TRecordWalker globals(stream, 0);
    if (!globals.Next() || globals.Type != kBof || globals.Body.size() < 4)
        return Fail(damaged(QStringLiteral("the workbook does not begin with a BOF record")));
    // The version number of BIFF8; the record layouts used below hold for this version.
    if (Get16(globals.Body, 0) != 0x0600)
        return Fail(older);
    TFormats formats;
    std::vector<QString> strings;
    // Stays negative until a worksheet is found, since 0 is a possible offset.
    qsizetype sheetAt = -1;
    bool ended = false;
    while (!ended && globals.Next()) {
        const QByteArray &body = globals.Body;
        switch (globals.Type) {
        // The records after this one are encrypted, so reading stops before anything is taken from
        // them.
        case kFilePass:
            return Fail(QStringLiteral("The Excel file %1 is protected by a password.").arg(name));
        case kDateMode:
            formats.Mode1904 = body.size() >= 2 && Get16(body, 0) == 1;
            break;
        case kFormat: {
            if (body.size() < 5)
                return Fail(damaged(QStringLiteral("a number format is cut short")));
            TContinuedData data;
            data.Add(body.mid(2));
            QString format;
            if (!data.UnicodeString(&format, false))
                return Fail(damaged(QStringLiteral("a number format is cut short")));
            // The kind is worked out once per format here, so that cells need a lookup only.
            // KindOfXf finds the format by this number.
            formats.Custom[Get16(body, 0)] = KindOfFormat(format);
            break;
        }
        case kXf:
            // Cells name their format by its position among the XF records, so the order of the
            // push_back calls is what gives XfFormat its meaning.
            if (body.size() >= 4)
                formats.XfFormat.push_back(Get16(body, 2));
            break;
        case kBoundSheet:
            // Takes the first sheet whose type byte is 0, a worksheet, and passes over charts and
            // macro sheets. The visibility byte before it is not looked at, so a hidden worksheet
            // counts too.
            if (body.size() >= 6 && sheetAt < 0 && static_cast<unsigned char>(body[5]) == 0)
                sheetAt = Get32(body, 0);
            break;
        case kSst: {
            if (body.size() < 8)
                return Fail(damaged(QStringLiteral("the shared string table is cut short")));
            // (body follows the walker: read it before the CONTINUE records.)
            const uint32_t unique = Get32(body, 4);
            TContinuedData data;
            data.Add(body.mid(8));
            // Looks ahead before it steps, so the first record that is no CONTINUE is left for the
            // main loop.
            while (globals.PeekType() == kContinue && globals.Next())
                data.Add(globals.Body);
            // The count comes from the file, so the reservation is capped; a longer table grows as
            // its strings are really read.
            strings.reserve(std::min<uint32_t>(unique, 65536u));
            qint64 stringChars = 0;
            // A table with fewer strings than announced is accepted here. A cell that refers to
            // one of the absent strings is refused later.
            for (uint32_t i = 0; i < unique && !data.AtEnd(); ++i) {
                QString text;
                if (!data.UnicodeString(&text, true))
                    return Fail(damaged(QStringLiteral("the shared string table is cut short")));
                // More strings than the sheet may hold cells, or more
                // characters than it may hold, are more than the workbook of
                // a table file shares.
                if (options.MaxCells > 0 && qint64(i) >= options.MaxCells)
                    return RefuseCells(name, options.MaxCells);
                stringChars += text.size();
                if (options.MaxChars > 0 && stringChars > options.MaxChars)
                    return RefuseChars(name, options.MaxChars);
                strings.push_back(std::move(text));
            }
            break;
        }
        case kEof:
            ended = true;
            break;
        default:
            break;
        }
    }
    // Set by the EOF record alone, so a stream that simply runs out is told apart from one that
    // was read to its end.
    if (!ended)
        return Fail(damaged(QStringLiteral("the workbook globals are cut short")));
    if (sheetAt < 0)
        return Fail(QStringLiteral("The Excel file %1 holds no worksheet.").arg(name));

    // The first worksheet.
    TRecordWalker sheet(stream, sheetAt);
    if (!sheet.Next() || sheet.Type != kBof)
        return Fail(damaged(QStringLiteral("the worksheet does not begin with a BOF record")));
    // Rows have different lengths, each reaching to its last filled column; CellText makes up for
    // the difference.
    std::vector<QStringList> table;
    uint32_t rowCount = 0;
    uint32_t columnCount = 0;
    qint64 heldCells = 0;
    bool tooManyCells = false;
    // The characters of the cells: a shared string costs nothing here, but
    // a copy in every record that holds it.
    qint64 heldChars = 0;
    bool tooManyChars = false;
    auto put = [&](uint32_t row, uint32_t column, const QString &text) {
        if (column >= static_cast<uint32_t>(TXlsWriter::kMaxColumns) || tooManyCells || tooManyChars)
            return;
        if (row >= table.size())
            table.resize(row + 1);
        QStringList &cells = table[row];
        if (cells.size() <= static_cast<qsizetype>(column)) {
            // Counts the empty cells that fill the gap as well, since they take memory too: a row
            // of 3 cells that gets a text in column 9 adds 7. The limit is tested before the row
            // grows.
            heldCells += column + 1 - cells.size();
            if (options.MaxCells > 0 && heldCells > options.MaxCells) {
                tooManyCells = true;
                return;
            }
            cells.resize(column + 1);
        }
        // A second record for the same cell adds only the difference: a text of 8 characters over
        // one of 5 adds 3.
        heldChars += text.size() - cells[column].size();
        if (options.MaxChars > 0 && heldChars > options.MaxChars) {
            tooManyChars = true;
            return;
        }
        cells[column] = text;
        rowCount = std::max(rowCount, row + 1);
        columnCount = std::max(columnCount, column + 1);
    };
    auto refuseCells = [&] { return RefuseCells(name, options.MaxCells); };
    auto refuseChars = [&] { return RefuseChars(name, options.MaxChars); };
    // The BOF record of the worksheet itself has been read already, so its own EOF brings the
    // depth to 0.
    int depth = 1;
    int formulaRow = -1;
    int formulaColumn = -1;
    while (depth > 0 && sheet.Next()) {
        // The put lambda cannot leave Open, so it sets a flag that is tested at the next record,
        // and once more after the loop for the last one.
        if (tooManyCells)
            return refuseCells();
        if (tooManyChars)
            return refuseChars();
        const QByteArray &body = sheet.Body;
        const uint16_t type = sheet.Type;
        if (type == kBof) {
            ++depth; // an embedded chart or object
            continue;
        }
        if (type == kEof) {
            --depth;
            continue;
        }
        if (depth > 1)
            continue;
        // A formula with a text result leaves its cell position in formulaRow and formulaColumn,
        // and the text arrives in this record. Without a waiting formula the record is passed
        // over.
        if (type == kString && formulaRow >= 0) {
            TContinuedData data;
            data.Add(body);
            while (sheet.PeekType() == kContinue && sheet.Next())
                data.Add(sheet.Body);
            QString text;
            if (!data.UnicodeString(&text, false))
                return Fail(damaged(QStringLiteral("a formula result is cut short")));
            put(formulaRow, formulaColumn, text);
            formulaRow = -1;
            continue;
        }
        formulaRow = -1;
        if (type == kDimensions) {
            if (body.size() >= 12) {
                // The sheet states its last row and column plus one, which may go beyond the cells
                // that hold something. The numbers come from the file, so they are capped at what
                // the format allows.
                rowCount = std::max(rowCount, std::min<uint32_t>(Get32(body, 4), TXlsWriter::kMaxRows));
                columnCount =
                    std::max<uint32_t>(columnCount, std::min<uint32_t>(Get16(body, 10), TXlsWriter::kMaxColumns));
            }
            continue;
        }
        if (type != kLabelSst && type != kLabel && type != kRString && type != kNumber && type != kRk &&
            type != kMulRk && type != kBoolErr && type != kFormula)
            continue;
        // Cell records begin with row, column and cell format, two bytes each. The longer sizes
        // are tested by type below.
        if (body.size() < 6)
            return Fail(damaged(QStringLiteral("a cell record is cut short")));
        const uint32_t row = Get16(body, 0);
        const uint32_t column = Get16(body, 2);
        const uint32_t xf = Get16(body, 4);
        switch (type) {
        case kLabelSst: {
            if (body.size() < 10)
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            const uint32_t index = Get32(body, 6);
            // The index comes from the file and must be tested before it is used on the vector.
            if (index >= strings.size())
                return Fail(damaged(QStringLiteral("a cell refers to a missing shared string")));
            put(row, column, strings[index]);
            break;
        }
        case kLabel:
        case kRString: {
            TContinuedData data;
            // The text follows the six bytes read above. Formatting runs behind the text of an
            // RSTRING record are left unread, since nothing after them is needed.
            data.Add(body.mid(6));
            QString text;
            if (!data.UnicodeString(&text, false))
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            put(row, column, text);
            break;
        }
        case kNumber: {
            if (body.size() < 14)
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            double value = 0;
            // Copied and not read through a pointer, because the double need not be aligned within
            // the record.
            std::memcpy(&value, body.constData() + 6, sizeof value);
            put(row, column, NumberCellText(value, xf, formats, options));
            break;
        }
        case kRk:
            if (body.size() < 10)
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            put(row, column, NumberCellText(RkValue(Get32(body, 6)), xf, formats, options));
            break;
        case kMulRk: {
            // Column first, then format and value per cell, the last column.
            const qsizetype cells = (body.size() - 6) / 6;
            // Six bytes frame the list: row and first column before it, last column after it. A
            // record of 24 bytes therefore holds (24 - 6) / 6 = 3 cells, at offsets 4, 10 and 16.
            for (qsizetype i = 0; i < cells; ++i) {
                const qsizetype at = 4 + 6 * i;
                put(row, column + static_cast<uint32_t>(i),
                    NumberCellText(RkValue(Get32(body, at + 2)), Get16(body, at), formats, options));
            }
            break;
        }
        case kBoolErr:
            if (body.size() < 8)
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            // The second byte tells an error from a Boolean, the first one holds the error code or
            // the truth value.
            if (body[7])
                put(row, column, ErrorText(static_cast<unsigned char>(body[6])));
            else
                put(row, column, body[6] ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case kFormula: {
            if (body.size() < 14)
                return Fail(damaged(QStringLiteral("a cell record is cut short")));
            // The result takes bytes 6 to 13. When its last two bytes are 0xFFFF it is no number:
            // byte 6 then tells the kind of result, and byte 8 holds the Boolean or the error
            // code.
            if (Get16(body, 12) != 0xFFFF) {
                double value = 0;
                std::memcpy(&value, body.constData() + 6, sizeof value);
                put(row, column, NumberCellText(value, xf, formats, options));
                break;
            }
            switch (static_cast<unsigned char>(body[6])) {
            case 0: // text, in the STRING record that follows
                formulaRow = static_cast<int>(row);
                formulaColumn = static_cast<int>(column);
                break;
            case 1:
                put(row, column, body[8] ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case 2:
                put(row, column, ErrorText(static_cast<unsigned char>(body[8])));
                break;
            // Other kinds, such as an empty text, leave the cell without an entry, which reads as
            // empty.
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    if (tooManyCells)
        return refuseCells();
    if (tooManyChars)
        return refuseChars();
    if (depth > 0)
        return Fail(damaged(QStringLiteral("the worksheet is cut short")));

    // The members are filled after the last check, so the reader holds either the complete sheet
    // or nothing.
    m_rows = std::move(table);
    m_rowCount = rowCount;
    // Both the DIMENSIONS record and the put lambda keep the count at or below kMaxColumns.
    m_columnCount = static_cast<uint16_t>(columnCount);
    return true;
}

QString TXlsReader::CellText(uint32_t row, uint16_t column) const {
    // Positions outside the stored cells read as empty text. They do occur, because rows differ in
    // length and the counts may come from DIMENSIONS.
    if (row >= m_rows.size() || column >= m_rows[row].size())
        return QString();
    return m_rows[row].at(column);
}

// --- TXlsWriter ------------------------------------------------------------------

TXlsWriter::TXlsWriter(const QString &sheetName) {
    QString name;
    for (QChar c : sheetName) {
        if (c.unicode() < 0x20 || QStringLiteral("[]:*?/\\").contains(c))
            name.append(QLatin1Char('_'));
        else
            name.append(c);
    }
    // A name neither begins nor ends with an apostrophe.
    if (name.startsWith(QLatin1Char('\'')))
        name[0] = QLatin1Char('_');
    // Cut before the test of the last character, since the cut itself can leave an apostrophe at
    // the end.
    name.truncate(31);
    if (name.endsWith(QLatin1Char('\'')))
        name[name.size() - 1] = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("Sheet1");
    m_sheetName = name;
}

bool TXlsWriter::SetCell(int row, int column, const QString &text) {
    // A refusal leaves the cell as it was.
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns || text.size() > kMaxCellLength)
        return false;
    // An empty text removes the cell, and the row with its last cell, so cleared cells do not
    // widen the sheet's dimensions or enter the shared strings.
    if (text.isEmpty()) {
        auto found = m_cells.find(row);
        if (found != m_cells.end()) {
            found->second.erase(column);
            if (found->second.empty())
                m_cells.erase(found);
        }
        return true;
    }
    // A fresh cell replaces whatever stood there, a number included. The text stays text even when
    // it looks like a number.
    TCell cell;
    cell.Text = text;
    m_cells[row][column] = cell;
    return true;
}

bool TXlsWriter::SetNumber(int row, int column, double value, TNumberFormat format) {
    // Infinity and NaN are refused, since an Excel cell cannot hold them as numbers.
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns || !std::isfinite(value))
        return false;
    TCell cell;
    cell.Number = value;
    cell.IsNumber = true;
    cell.Format = format;
    m_cells[row][column] = cell;
    return true;
}

void TXlsWriter::SetDatePattern(const QString &pattern) {
    // An empty pattern keeps the one in force, so the empty answer of ExcelPattern can be passed
    // on without a test.
    if (!pattern.isEmpty())
        m_datePattern = pattern;
}

void TXlsWriter::SetTimePattern(const QString &pattern) {
    if (!pattern.isEmpty())
        m_timePattern = pattern;
}

std::optional<double> TXlsWriter::SerialOfDate(const QDate &date) {
    // Serial 1 is 01.01.1900; earlier dates have no serial number in this system.
    if (!date.isValid() || date < QDate(1900, 1, 1))
        return std::nullopt;
    // Counted from 30.12.1899, so that 01.03.1900 gives 61, as in Excel. For 01.01.1900 the count
    // is 2 and the correction below makes it 1; for 28.02.1900 it makes 59. The number 60 does not
    // arise.
    const qint64 days = QDate(1899, 12, 30).daysTo(date);
    // Excel counts a 29.02.1900 that never was: before March the serials
    // are one less.
    return static_cast<double>(date < QDate(1900, 3, 1) ? days - 1 : days);
}

QString TXlsWriter::ExcelPattern(const QString &displayPattern, QChar dateSeparator, QChar timeSeparator) {
    QString out;
    // Becomes true with the first date or time part. A pattern of mere text or separators yields
    // an empty string, since it would hide the value.
    bool shows = false;
    // The backslash keeps Excel from reading the character as a format code; a space needs none.
    // "dd/nn" parts are joined this way, and "dd/mm/yyyy hh:nn" with "." and ":" becomes
    // "dd\.mm\.yyyy hh\:mm".
    const auto literal = [&out](QChar c) {
        if (c != QLatin1Char(' '))
            out += QLatin1Char('\\');
        out += c;
    };
    for (qsizetype i = 0; i < displayPattern.size();) {
        const QChar c = displayPattern.at(i).toLower();
        // Repeated letters are taken together regardless of case, because their number chooses the
        // form, such as "d" or "dddd".
        qsizetype run = 1;
        while (i + run < displayPattern.size() && displayPattern.at(i + run).toLower() == c)
            ++run;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Quoted text stands as it is.
            const qsizetype end = displayPattern.indexOf(displayPattern.at(i), i + 1);
            const QString text = displayPattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            for (QChar t : text)
                literal(t);
            i = end < 0 ? displayPattern.size() : end + 1;
            continue;
        }
        // These two markers must be tested before the single letters: otherwise the "m" would be
        // read as a month and the slash as the date separator.
        if (displayPattern.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("AM/PM");
            i += 5;
            continue;
        }
        if (displayPattern.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += QStringLiteral("A/P");
            i += 3;
            continue;
        }
        if (c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('h') || c == QLatin1Char('s')) {
            // Longer runs are cut to what the part can mean: four letters for days and months, two
            // for hours and seconds.
            out += QString(std::min<qsizetype>(run, c == QLatin1Char('d') || c == QLatin1Char('m') ? 4 : 2), c);
            shows = true;
        } else if (c == QLatin1Char('n')) {
            // Minutes: Excel reads "mm" next to hours or seconds as minutes.
            out += QString(std::min<qsizetype>(run, 2), QLatin1Char('m'));
            shows = true;
        } else if (c == QLatin1Char('y')) {
            out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            shows = true;
        } else if (c == QLatin1Char('z')) {
            // Milliseconds show as hundredths at most in Excel; left out.
        } else if (c == QLatin1Char('/')) {
            for (qsizetype k = 0; k < run; ++k)
                literal(dateSeparator);
        } else if (c == QLatin1Char(':')) {
            for (qsizetype k = 0; k < run; ++k)
                literal(timeSeparator);
        } else {
            // Taken from the pattern again and not from c, which is in lower case.
            for (qsizetype k = 0; k < run; ++k)
                literal(displayPattern.at(i + k));
        }
        i += run;
    }
    return shows ? out : QString();
}

QByteArray TXlsWriter::WorkbookStream() const {
    // Shared strings, each text once.
    std::vector<QString> strings;
    QHash<QString, uint32_t> indexOf;
    uint32_t references = 0;
    // With -1 an empty sheet ends up with the dimensions 0 by 0.
    int lastRow = -1;
    int lastColumn = -1;
    for (const auto &[row, cells] : m_cells) {
        for (const auto &[column, cell] : cells) {
            lastRow = std::max(lastRow, row);
            lastColumn = std::max(lastColumn, column);
            // Numbers are stored in their own cell records and need no shared string, but they
            // have counted towards the extent of the sheet above.
            if (cell.IsNumber)
                continue;
            // Counts the uses and not the different texts; both numbers go into the SST record.
            ++references;
            if (!indexOf.contains(cell.Text)) {
                indexOf.insert(cell.Text, static_cast<uint32_t>(strings.size()));
                strings.push_back(cell.Text);
            }
        }
    }

    QByteArray out;
    QByteArray body;
    // Opens both parts of the stream: kind 0x0005 is the workbook globals, 0x0010 a worksheet.
    auto bof = [&out](uint16_t kind) {
        QByteArray b;
        Put16(b, 0x0600); // BIFF8
        Put16(b, kind);
        Put16(b, 0x0DBB); // build
        Put16(b, 0x07CC); // year
        Put32(b, 0);      // file history
        Put32(b, 0x0006); // lowest version
        PutRecord(out, kBof, b);
    };

    // Workbook globals.
    bof(0x0005);
    body.clear();
    Put16(body, 0x04B0);
    PutRecord(out, 0x0042, body); // CODEPAGE: UTF-16
    body.clear();
    Put16(body, 0);      // left
    Put16(body, 0);      // top
    Put16(body, 0x4000); // width
    Put16(body, 0x2000); // height
    Put16(body, 0x0038); // scroll bars and sheet tabs shown
    Put16(body, 0);      // active sheet
    Put16(body, 0);      // first visible tab
    Put16(body, 1);      // selected sheets
    Put16(body, 0x0258); // tab bar width
    PutRecord(out, 0x003D, body); // WINDOW1
    body.clear();
    Put16(body, 0);
    PutRecord(out, 0x0022, body); // DATEMODE: 1900
    // Five fonts; index 4 is never referenced.
    for (int i = 0; i < 5; ++i)
        PutRecord(out, 0x0031, FontRecord(QStringLiteral("Arial")));
    // The number formats of date, time and date-time cells.
    const QString patterns[3] = {m_datePattern, m_timePattern, m_datePattern + QLatin1Char(' ') + m_timePattern};
    // Written in the order 164 date, 165 time, 166 both, which the XF records 22 to 24 below
    // repeat.
    for (int i = 0; i < 3; ++i)
        PutRecord(out, kFormat, FormatRecord(static_cast<uint16_t>(kFirstOwnFormat + i), patterns[i]));
    // XF 0-14 style records, XF 15 the cell record, XF 16-20 the built-in
    // number styles, XF 21-24 the cells of whole numbers, dates, times and
    // dates with times.
    PutRecord(out, 0x00E0, XfRecord(0, 0, true, 0x00));
    for (int i = 1; i < 15; ++i)
        PutRecord(out, 0x00E0, XfRecord(i <= 2 ? 1 : (i <= 4 ? 2 : 0), 0, true, 0xF4));
    PutRecord(out, 0x00E0, XfRecord(0, 0, false, 0x00));
    // The order belongs to the style records below: XF 0x10 is Comma, 0x11 Comma [0], 0x12
    // Currency, 0x13 Currency [0] and 0x14 Percent.
    const uint16_t numberFormats[5] = {0x2B, 0x29, 0x2C, 0x2A, 0x09};
    for (uint16_t format : numberFormats)
        PutRecord(out, 0x00E0, XfRecord(1, format, true, 0xF8));
    PutRecord(out, 0x00E0, XfRecord(0, 0x01, false, 0x04)); // "0"
    for (int i = 0; i < 3; ++i)
        PutRecord(out, 0x00E0, XfRecord(0, static_cast<uint16_t>(kFirstOwnFormat + i), false, 0x04));
    PutRecord(out, 0x0293, BuiltInStyle(0x10, 3)); // Comma
    PutRecord(out, 0x0293, BuiltInStyle(0x11, 6)); // Comma [0]
    PutRecord(out, 0x0293, BuiltInStyle(0x12, 4)); // Currency
    PutRecord(out, 0x0293, BuiltInStyle(0x13, 7)); // Currency [0]
    PutRecord(out, 0x0293, BuiltInStyle(0x00, 0)); // Normal
    PutRecord(out, 0x0293, BuiltInStyle(0x14, 5)); // Percent
    // The place of the sheet offset: the body of the BOUNDSHEET record starts four bytes after the
    // present end. Nothing may be appended to out between this line and that record.
    const qsizetype sheetOffsetAt = out.size() + 4;
    body.clear();
    Put32(body, 0); // patched below
    Put8(body, 0);  // visible
    Put8(body, 0);  // worksheet
    PutShortString(body, m_sheetName);
    PutRecord(out, 0x0085, body); // BOUNDSHEET
    // The present size is where the SST record will stand; its index of string positions is
    // computed from it.
    out.append(SharedStringRecords(strings, references, static_cast<uint32_t>(out.size())));
    PutRecord(out, kEof, QByteArray());

    // The sheet.
    Set32(out, sheetOffsetAt, static_cast<uint32_t>(out.size()));
    bof(0x0010);
    body.clear();
    Put32(body, 0);
    // One past the last used row and column, the form in which Open reads them back.
    Put32(body, static_cast<uint32_t>(lastRow + 1));
    Put16(body, 0);
    Put16(body, static_cast<unsigned>(lastColumn + 1));
    Put16(body, 0);
    PutRecord(out, 0x0200, body); // DIMENSIONS
    for (const auto &[row, cells] : m_cells) {
        for (const auto &[column, cell] : cells) {
            body.clear();
            Put16(body, static_cast<unsigned>(row));
            Put16(body, static_cast<unsigned>(column));
            if (cell.IsNumber) {
                Put16(body, NumberXf(cell.Format));
                uint64_t bits = 0;
                static_assert(sizeof bits == sizeof cell.Number);
                std::memcpy(&bits, &cell.Number, sizeof bits);
                // The low half goes first, so the eight bytes come out as a little-endian double.
                Put32(body, static_cast<uint32_t>(bits));
                Put32(body, static_cast<uint32_t>(bits >> 32));
                PutRecord(out, 0x0203, body); // NUMBER
                continue;
            }
            Put16(body, kCellXf);
            // The first pass over the cells has entered each text, so the lookup finds it; the
            // cells must not change in between.
            Put32(body, indexOf.value(cell.Text));
            PutRecord(out, kLabelSst, body);
        }
    }
    body.clear();
    Put16(body, 0x06B6); // grid, headers, zeros, default colours, outline, selected, paged
    Put16(body, 0);      // top row
    Put16(body, 0);      // left column
    Put32(body, 0x40);   // grid colour: automatic
    Put16(body, 0);
    Put16(body, 0);
    Put32(body, 0);
    PutRecord(out, 0x023E, body); // WINDOW2
    PutRecord(out, kEof, QByteArray());
    return out;
}

QByteArray TXlsWriter::ToBytes() const {
    // The stream name is the one that Open and IsExcel97Workbook look for.
    return CompoundDocumentOf(QStringLiteral("Workbook"), WorkbookStream());
}

bool TXlsWriter::SaveToFile(const QString &fileName, QString *error) const {
    QString cause;
    // The whole workbook is built in memory before the file is touched.
    if (WriteFileAtomically(fileName, ToBytes(), &cause))
        return true;
    if (error)
        *error = QStringLiteral("The Excel file %1 cannot be written: %2")
                     .arg(QDir::toNativeSeparators(fileName), cause);
    return false;
}
