// Excel 97-2003 workbooks: what the writer puts into the file (compound
// document, records, shared strings split by CONTINUE), what the reader
// makes of the cells other programs write (numbers, dates, formulas,
// booleans), and the files it refuses with a cause instead of reading
// garbage or crashing.

#include "exchange/XlsFile.h"

#include "common/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

// --- Bytes ----------------------------------------------------------------------

uint16_t U16(const QByteArray &b, qsizetype at) {
    // The casts to unsigned char matter where char is signed: a byte such as 0xD0 would otherwise
    // widen to a negative int and the OR would set the whole upper half. The low byte comes first,
    // and at + 1 must lie within b.
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

uint32_t U32(const QByteArray &b, qsizetype at) {
    // The upper half is widened before the shift because a uint16_t is promoted to int, and 0xFFFF
    // << 16 does not fit there. End marks such as 0xFFFFFFFE depend on this.
    return U16(b, at) | (static_cast<uint32_t>(U16(b, at + 2)) << 16);
}

// Writes the low byte first and keeps only the low 16 bits of v, so larger values wrap without
// notice: 0x1FFFF is stored as FF FF.
void Add16(QByteArray &b, unsigned v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}

void Add32(QByteArray &b, uint32_t v) {
    Add16(b, v & 0xFFFF);
    Add16(b, v >> 16);
}

void AddDouble(QByteArray &b, double v) {
    char raw[8];
    // The bytes are copied in the order of the host, which matches the little-endian file format
    // only on a little-endian machine.
    std::memcpy(raw, &v, 8);
    b.append(raw, 8);
}

// Appends one record: type, body length, body. The length field has 16 bits and nothing is split
// into CONTINUE records here, so callers must keep each body within what one record can hold.
void Record(QByteArray &stream, uint16_t type, const QByteArray &body) {
    Add16(stream, type);
    Add16(stream, static_cast<unsigned>(body.size()));
    stream.append(body);
}

// An XLUnicodeString, compressed when every character fits in 8 bits.
QByteArray UnicodeString(const QString &text) {
    QByteArray b;
    // The count is in UTF-16 units, not bytes. One wide character makes the whole string wide:
    // "Name" takes 2 + 1 + 4 = 7 bytes, while "Zeit €" takes 2 + 1 + 12 = 15 because of the euro
    // sign.
    Add16(b, static_cast<unsigned>(text.size()));
    bool wide = false;
    for (QChar c : text)
        wide = wide || c.unicode() > 0xFF;
    b.append(static_cast<char>(wide ? 1 : 0));
    for (QChar c : text) {
        if (wide)
            Add16(b, c.unicode());
        else
            b.append(static_cast<char>(c.unicode()));
    }
    return b;
}

// --- A compound document of the test's own ---------------------------------------

// The 512-byte header of a version 3 compound document with one FAT sector
// and no DIFAT sectors.
void AppendHeader(QByteArray &out, uint32_t dir, uint32_t miniFatStart, uint32_t miniFatSectors, uint32_t fatSector) {
    out.append(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    out.append(QByteArray(16, '\0'));
    Add16(out, 0x3E);
    Add16(out, 3);
    Add16(out, 0xFFFE);
    // Sector sizes are stored as powers of two: 2^9 = 512 bytes for a sector and, on the next
    // line, 2^6 = 64 bytes for a mini sector. The size computations of the builders below rely on
    // both.
    Add16(out, 9);
    Add16(out, 6);
    out.append(QByteArray(10, '\0'));
    Add32(out, 1);   // FAT sectors
    Add32(out, dir); // first directory sector
    Add32(out, 0);
    // Streams shorter than this many bytes are looked up in the mini stream, all others through
    // the FAT. Both builders below have to choose their layout to suit it.
    Add32(out, 4096);
    Add32(out, miniFatStart);
    Add32(out, miniFatSectors);
    Add32(out, 0xFFFFFFFE); // no DIFAT sectors
    Add32(out, 0);
    Add32(out, fatSector);
    // The list in the header has 109 places and the first is taken above. The other 108 are marked
    // free, which brings the header to exactly 76 + 109 * 4 = 512 bytes, so that sector 0 begins
    // at offset 512.
    for (int i = 1; i < 109; ++i)
        Add32(out, 0xFFFFFFFF);
}

// One 128-byte directory entry (no siblings).
void AppendEntry(QByteArray &out, const QString &name, int type, uint32_t child, uint32_t start, uint32_t length) {
    QByteArray e(128, '\0');
    // Only the low byte of each UTF-16 unit is written and the high byte stays zero, so names must
    // be plain Latin-1. At most 31 characters fit before the length field at offset 64, with room
    // for the terminating zero.
    for (int i = 0; i < name.size(); ++i)
        e[2 * i] = static_cast<char>(name.at(i).unicode());
    // The length is in bytes and counts the terminating zero: "Workbook" gives (8 + 1) * 2 = 18.
    // An unused entry has length 0.
    e[64] = static_cast<char>(name.isEmpty() ? 0 : (name.size() + 1) * 2);
    e[66] = static_cast<char>(type);
    e[67] = 1;
    QByteArray tail;
    // Left and right sibling are both set to "none"; the child that follows is an index into the
    // directory entries, not a sector number.
    Add32(tail, 0xFFFFFFFF);
    Add32(tail, 0xFFFFFFFF);
    Add32(tail, child);
    e.replace(68, 12, tail);
    QByteArray pos;
    Add32(pos, start);
    Add32(pos, length);
    e.replace(116, 8, pos);
    out.append(e);
}

// The root, the one stream and two unused entries: one directory sector.
void AppendDirectory(QByteArray &out, const QString &streamName, uint32_t streamSize, uint32_t rootStart,
                     uint32_t rootSize) {
    // Type 5 is the root, 2 a stream and 0 an unused entry. The root's child 1 is the entry
    // appended next, so the order of these calls matters, and four entries of 128 bytes fill one
    // 512-byte sector. The stream starts at 0 in either layout: sector 0 of the file, or mini
    // sector 0 when the root carries a mini stream.
    AppendEntry(out, QStringLiteral("Root Entry"), 5, 1, rootStart, rootSize);
    AppendEntry(out, streamName, 2, 0xFFFFFFFF, 0, streamSize);
    AppendEntry(out, QString(), 0, 0xFFFFFFFF, 0, 0);
    AppendEntry(out, QString(), 0, 0xFFFFFFFF, 0, 0);
}

// The one FAT sector: a chain over the first sectors, then the sectors of
// one sector each (mini FAT, directory), then the FAT sector itself.
void AppendFat(QByteArray &out, uint32_t sectors, int singleSectors) {
    // Each entry holds the number of the next sector. With 9 stream sectors and one single sector,
    // entries 0 to 7 hold 1 to 8, entry 8 ends the chain, entry 9 ends the directory and entry 10
    // marks the FAT itself. All entries together must not exceed 128, or they no longer fit the
    // single sector that the header announces.
    QByteArray fat;
    for (uint32_t i = 0; i < sectors; ++i)
        Add32(fat, i + 1 < sectors ? i + 1 : 0xFFFFFFFE);
    for (int i = 0; i < singleSectors; ++i)
        Add32(fat, 0xFFFFFFFE);
    Add32(fat, 0xFFFFFFFD);
    while (fat.size() < 512)
        Add32(fat, 0xFFFFFFFF);
    out.append(fat);
}

// One stream in a version 3 compound document (one FAT sector: up to about
// 60 KB), made independently of the writer under test.
QByteArray CompoundOf(const QString &streamName, QByteArray stream) {
    // A short stream is filled up with zeros to 4,608 bytes, nine sectors, because below the
    // 4,096-byte limit a reader would look for it in the mini stream, which this layout does not
    // have. The zeros come after the last EOF record and count as part of the stream's length.
    if (stream.size() <= 4096)
        stream.append(QByteArray(4608 - stream.size(), '\0'));
    const uint32_t size = static_cast<uint32_t>(stream.size());
    const uint32_t sectors = (size + 511) / 512;
    stream.append(QByteArray(sectors * 512 - size, '\0'));
    // Sectors are laid out as stream, directory, FAT. A stream of 4,608 bytes takes sectors 0 to
    // 8, so the directory is sector 9 and the FAT sector 10; the appends below must keep this
    // order.
    const uint32_t dir = sectors;
    const uint32_t fatSector = sectors + 1;
    QByteArray out;
    AppendHeader(out, dir, 0xFFFFFFFE, 0, fatSector);
    out.append(stream);
    AppendDirectory(out, streamName, size, 0xFFFFFFFE, 0);
    AppendFat(out, sectors, 1); // directory
    return out;
}

// The same with a stream under 4,096 bytes kept in the mini stream, as
// other programs store small workbooks.
QByteArray MiniCompoundOf(const QString &streamName, const QByteArray &stream) {
    const uint32_t size = static_cast<uint32_t>(stream.size());
    // Traced for 300 bytes: 5 mini sectors make a container of 320 bytes, which is filled up to
    // one sector of 512. The container is then sector 0, the mini FAT sector 1, the directory
    // sector 2 and the FAT sector 3.
    const uint32_t miniSectors = (size + 63) / 64;
    QByteArray container = stream;
    container.append(QByteArray(miniSectors * 64 - size, '\0'));
    const uint32_t containerSize = static_cast<uint32_t>(container.size());
    // The outer remainder keeps a container that already ends on a sector boundary from getting a
    // whole extra sector of zeros. containerSize was taken before this step, so the root's length
    // covers the mini sectors only.
    container.append(QByteArray((512 - containerSize % 512) % 512, '\0'));
    const uint32_t sectors = static_cast<uint32_t>(container.size()) / 512;
    const uint32_t miniFatSector = sectors;
    const uint32_t dir = sectors + 1;
    const uint32_t fatSector = sectors + 2;
    QByteArray out;
    AppendHeader(out, dir, miniFatSector, 1, fatSector);
    out.append(container);
    QByteArray miniFat;
    // This chain counts mini sectors of 64 bytes, unlike the FAT, which counts sectors of 512. One
    // mini FAT sector has 128 entries and thus covers 8,192 bytes, more than a stream below the
    // limit can need.
    for (uint32_t i = 0; i < miniSectors; ++i)
        Add32(miniFat, i + 1 < miniSectors ? i + 1 : 0xFFFFFFFE);
    while (miniFat.size() < 512)
        Add32(miniFat, 0xFFFFFFFF);
    out.append(miniFat);
    // The root entry's start and length describe the container that holds the mini sectors; the
    // stream's own start 0 is a mini sector inside it.
    AppendDirectory(out, streamName, size, 0, containerSize);
    AppendFat(out, sectors, 2); // mini FAT, directory
    return out;
}

// The named stream of a compound document, following the FAT as any reader
// would (header FAT list and DIFAT chain).
QByteArray StreamOf(const QByteArray &file, const QString &name) {
    // Up to 109 FAT sectors are listed in the header itself, from offset 76; further ones come
    // from the DIFAT chain. The count at offset 44 ends both loops.
    const uint32_t fatCount = U32(file, 44);
    std::vector<uint32_t> fatSectors;
    for (int i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(U32(file, 76 + 4 * i));
    uint32_t difat = U32(file, 68);
    while (fatSectors.size() < fatCount && difat < 0xFFFFFFFA) {
        // The header takes the place of one sector, so sector n begins at (n + 1) * 512. A DIFAT
        // sector holds 127 FAT sector numbers, and its last entry is the number of the next DIFAT
        // sector.
        const qsizetype at = (qsizetype(difat) + 1) * 512;
        for (int i = 0; i < 127 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(file, at + 4 * i));
        difat = U32(file, at + 4 * 127);
    }
    std::vector<uint32_t> fat;
    for (uint32_t s : fatSectors)
        for (int i = 0; i < 128; ++i)
            fat.push_back(U32(file, (qsizetype(s) + 1) * 512 + 4 * i));
    // Collects whole sectors from start to an end mark; numbers from 0xFFFFFFFA up are marks, not
    // sectors. The size check ends a chain that runs in a circle, and fat.at throws on a sector
    // outside the FAT, which fails the test instead of reading stray memory.
    auto chain = [&](uint32_t start) {
        QByteArray data;
        for (uint32_t s = start; s < 0xFFFFFFFA && data.size() < file.size(); s = fat.at(s))
            data.append(file.mid((qsizetype(s) + 1) * 512, 512));
        return data;
    };
    const QByteArray dir = chain(U32(file, 48));
    // Goes through the entries in storage order and ignores the sibling tree, so a match says
    // nothing about whether the tree links are right.
    for (qsizetype at = 0; at + 128 <= dir.size(); at += 128) {
        QString entryName;
        // The stored length counts the terminating zero, hence i + 1: a length of 18 gives 9
        // units, of which 8 are read.
        for (int i = 0; i + 1 < U16(dir, at + 64) / 2; ++i)
            entryName.append(QChar(U16(dir, at + 2 * i)));
        // The chain comes in whole sectors, so it is cut to the length in the entry. It follows
        // the FAT, not the mini FAT, so the stream asked for must be kept in ordinary sectors.
        if (entryName == name)
            return chain(U32(dir, at + 116)).left(U32(dir, at + 120));
    }
    return QByteArray();
}

// At is the stream offset of the record's 4-byte header, not of its body; the EXTSST check
// compares positions against it. Body leaves the header out.
struct TRec {
    uint16_t Type;
    qsizetype At;
    QByteArray Body;
};

// Splits a stream into records. From 0 it runs on past EOF records into the sheet, up to padding
// or the end of the stream; from a later offset it stops after the first EOF, so it returns just
// the one substream that begins there. CONTINUE records stay separate entries.
std::vector<TRec> RecordsOf(const QByteArray &stream, qsizetype from = 0) {
    std::vector<TRec> records;
    for (qsizetype at = from; at + 4 <= stream.size();) {
        const uint16_t type = U16(stream, at);
        const uint16_t size = U16(stream, at + 2);
        if (type == 0 && size == 0)
            break; // padding
        records.push_back({type, at, stream.mid(at + 4, size)});
        at += 4 + size;
        if (type == 0x000A && from > 0)
            break;
    }
    return records;
}

QString SheetNameOf(const QByteArray &stream) {
    for (const TRec &r : RecordsOf(stream)) {
        if (r.Type == 0x0085) {
            // The body starts with the sheet's 4-byte offset and two bytes for visibility and
            // type. Byte 6 is the length in characters, byte 7 tells 16-bit from 8-bit characters,
            // and the name starts at byte 8.
            const int count = static_cast<unsigned char>(r.Body[6]);
            QString name;
            for (int i = 0; i < count; ++i)
                name.append(r.Body[7] ? QChar(U16(r.Body, 8 + 2 * i)) : QChar(static_cast<unsigned char>(r.Body[8 + i])));
            return name;
        }
    }
    return QString();
}

// --- A hand-made BIFF8 workbook -------------------------------------------------

struct TBiffBook {
    // LabelSst cells refer to these by position, starting at 0. Nothing compares the two, so a
    // test can build a cell whose string does not exist.
    std::vector<QString> Strings;
    QByteArray GlobalsExtra; // after the BOF (FILEPASS, DATEMODE, FORMAT, XF)
    QByteArray Cells;        // cell records of the sheet
    // Goes into the BOF of the globals and of the sheet alike: 0x0600 is BIFF8, 0x0500 the older
    // format of Excel 5.0/95.
    uint16_t Version = 0x0600;

    QByteArray Stream() const {
        QByteArray s;
        QByteArray bof;
        Add16(bof, Version);
        Add16(bof, 0x0005);
        Add32(bof, 0);
        Add32(bof, 0);
        Add32(bof, 0);
        Record(s, 0x0809, bof);
        s.append(GlobalsExtra);
        // Place of the sheet offset, the first field of the record written next; the 4 skips that
        // record's header. The value is known only once the globals are complete, so a zero is
        // stored now and replaced further down.
        const qsizetype offsetAt = s.size() + 4;
        QByteArray sheet;
        Add32(sheet, 0);
        sheet.append('\0');   // visible
        sheet.append('\0');   // worksheet
        sheet.append('\x04'); // name length
        sheet.append('\0');   // compressed
        sheet.append("Data", 4);
        Record(s, 0x0085, sheet);
        QByteArray sst;
        // The first count is meant for references and the second for unique strings. Both get the
        // size of the list, however many cells use it.
        Add32(sst, static_cast<uint32_t>(Strings.size()));
        Add32(sst, static_cast<uint32_t>(Strings.size()));
        for (const QString &t : Strings)
            sst.append(UnicodeString(t));
        Record(s, 0x00FC, sst);
        Record(s, 0x000A, QByteArray());
        const uint32_t sheetAt = static_cast<uint32_t>(s.size());
        // Puts the sheet's offset into the place kept for it, low byte first. Without extras and
        // strings the globals take 20 + 16 + 12 + 4 = 52 bytes, so the sheet starts at 52.
        for (int i = 0; i < 4; ++i)
            s[offsetAt + i] = static_cast<char>((sheetAt >> (8 * i)) & 0xFF);
        QByteArray sbof;
        Add16(sbof, Version);
        Add16(sbof, 0x0010);
        Add32(sbof, 0);
        Add32(sbof, 0);
        Add32(sbof, 0);
        Record(s, 0x0809, sbof);
        s.append(Cells);
        Record(s, 0x000A, QByteArray());
        return s;
    }
};

// Binds a pattern to an id that Xf can then name. Custom formats are numbered from 164; ids below
// that, such as 14 or 22, are built in and need no such record.
QByteArray Format(uint16_t id, const QString &pattern) {
    QByteArray b;
    Add16(b, id);
    b.append(UnicodeString(pattern));
    QByteArray r;
    Record(r, 0x041E, b);
    return r;
}

// An XF record has no number of its own: cells refer to it by its position among the XF records.
// Adding one in front of others therefore shifts the format of every cell that uses a later one.
QByteArray Xf(uint16_t format) {
    QByteArray b;
    Add16(b, 0);
    Add16(b, format);
    b.append(QByteArray(16, '\0'));
    QByteArray r;
    Record(r, 0x00E0, b);
    return r;
}

QByteArray CellHead(int row, int column, int xf) {
    QByteArray b;
    Add16(b, row);
    Add16(b, column);
    Add16(b, xf);
    return b;
}

QByteArray Number(int row, int column, int xf, double v) {
    QByteArray b = CellHead(row, column, xf);
    AddDouble(b, v);
    QByteArray r;
    Record(r, 0x0203, b);
    return r;
}

// An RK value keeps a 30-bit integer above two flag bits: 2 means integer, 1 means divide by 100.
// So 123 with hundredths gives 492 | 3 = 495 and reads as 1.23. The cast comes before the shift so
// that negative values move as plain bits: -7 becomes 0xFFFFFFE6.
QByteArray RkInt(int row, int column, int xf, int v, bool hundredths = false) {
    QByteArray b = CellHead(row, column, xf);
    Add32(b, (static_cast<uint32_t>(v) << 2) | 0x02 | (hundredths ? 1 : 0));
    QByteArray r;
    Record(r, 0x027E, b);
    return r;
}

QByteArray MulRk(int row, int firstColumn, const std::vector<std::pair<int, int>> &xfAndInts) {
    QByteArray b;
    Add16(b, row);
    Add16(b, firstColumn);
    for (const auto &[xf, v] : xfAndInts) {
        Add16(b, xf);
        Add32(b, (static_cast<uint32_t>(v) << 2) | 0x02);
    }
    // The record ends with its last column, from which a reader can tell the number of cells. Four
    // cells from column 2 give 2 + 4 - 1 = 5.
    Add16(b, firstColumn + static_cast<int>(xfAndInts.size()) - 1);
    QByteArray r;
    Record(r, 0x00BD, b);
    return r;
}

// The last byte decides how the value is read: 0 makes it a boolean, 1 an error code, where 0x07
// stands for #DIV/0!.
QByteArray BoolErr(int row, int column, int value, bool error) {
    QByteArray b = CellHead(row, column, 0);
    b.append(static_cast<char>(value));
    b.append(static_cast<char>(error ? 1 : 0));
    QByteArray r;
    Record(r, 0x0205, b);
    return r;
}

QByteArray LabelSst(int row, int column, uint32_t index) {
    QByteArray b = CellHead(row, column, 0);
    Add32(b, index);
    QByteArray r;
    Record(r, 0x00FD, b);
    return r;
}

QByteArray Label(int row, int column, const QString &text) {
    QByteArray b = CellHead(row, column, 0);
    b.append(UnicodeString(text));
    QByteArray r;
    Record(r, 0x0204, b);
    return r;
}

// A formula cell with a number result, or (text set) a text result in the
// STRING record after it; kind 1 a boolean result.
QByteArray Formula(int row, int column, int xf, double number, const QString *text = nullptr, int boolean = -1) {
    QByteArray b = CellHead(row, column, xf);
    if (text || boolean >= 0) {
        // A result that is no number uses the same 8 bytes as a double. The last two are 0xFFFF,
        // the first byte gives the kind (0 text, 1 boolean) and the third the boolean's value. As
        // a double this pattern would be a NaN, so it cannot be mistaken for an ordinary number.
        // If both are passed, text wins.
        b.append(static_cast<char>(text ? 0 : 1));
        b.append('\0');
        b.append(static_cast<char>(boolean > 0 ? 1 : 0));
        b.append(QByteArray(3, '\0'));
        Add16(b, 0xFFFF);
    } else {
        AddDouble(b, number);
    }
    Add16(b, 0);
    Add32(b, 0);
    Add16(b, 0); // no formula tokens needed to read the result
    QByteArray r;
    Record(r, 0x0006, b);
    // The cell record only says that the result is a text; the text itself must follow directly,
    // so both records are returned as one piece and stay together when cells are joined.
    if (text) {
        Record(r, 0x0207, UnicodeString(*text));
    }
    return r;
}

// GoogleTest makes a new fixture object for each test, so every test has its own temporary folder
// and equal file names in different tests do not meet. The folder goes away with the object.
class XlsFileTest : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // Returns the path so that a call can be nested in Open. The file is closed on leaving the
    // function, before the caller reads it, and an existing file of the same name is replaced,
    // which the loops over many variants use.
    QString Save(const QString &name, const QByteArray &bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return Path(name);
    }

    QTemporaryDir m_dir;
};

// --- Writer ---------------------------------------------------------------------

TEST_F(XlsFileTest, WrittenCellsReadBackExactly) {
    const std::vector<std::pair<std::pair<int, int>, QString>> cells = {
        {{0, 0}, QStringLiteral("Nachname")},
        {{0, 1}, QStringLiteral("Vorname")},
        {{0, 3}, QStringLiteral("Ort")}, // a gap at column 2
        {{1, 0}, QStringLiteral("Müller-Lüdenscheidt")},
        {{1, 1}, QStringLiteral("Łukasz")},
        {{1, 3}, QStringLiteral("Łódź €")},
        {{2, 0}, QStringLiteral("  leading and trailing  ")},
        {{2, 1}, QStringLiteral("0042")},    // stays text, no number
        {{2, 3}, QStringLiteral("=1+2")},    // stays text, no formula
        {{4, 0}, QStringLiteral("🏁 Zielflagge")}, // a surrogate pair; row 3 empty
        {{4, 255}, QStringLiteral("last column")},
        {{65535, 0}, QStringLiteral("last row")},
    };
    TXlsWriter writer(QStringLiteral("Persons"));
    for (const auto &[at, text] : cells)
        ASSERT_TRUE(writer.SetCell(at.first, at.second, text));
    QString error;
    ASSERT_TRUE(writer.SaveToFile(Path("cells.xls"), &error)) << error.toStdString();

    EXPECT_TRUE(TXlsReader::IsExcel97Workbook(Path("cells.xls")));
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(Path("cells.xls"))) << reader.Error().toStdString();
    // The counts are the highest used index plus one, not the number of filled rows or columns:
    // the cell in row 65535 gives 65536, although only a few rows hold anything.
    EXPECT_EQ(reader.RowCount(), 65536u);
    EXPECT_EQ(reader.ColumnCount(), 256);
    for (const auto &[at, text] : cells)
        EXPECT_EQ(reader.CellText(at.first, at.second), text) << at.first << "," << at.second;
    // A gap within a row, an empty row and a row beyond the sheet all read as an empty text, with
    // no error.
    EXPECT_EQ(reader.CellText(0, 2), QString());
    EXPECT_EQ(reader.CellText(3, 0), QString());
    EXPECT_EQ(reader.CellText(70000, 0), QString());
}

TEST_F(XlsFileTest, SetCellRefusesWhatBiff8CannotHold) {
    struct TCase {
        int Row;
        int Column;
        int Length;
        bool Accepted;
    };
    // Each limit is tried on both sides: rows 0 to 65535, columns 0 to 255 and up to 32,767
    // characters. The longest accepted text also has to pass several record ends, since one record
    // holds at most 8,224 bytes.
    const TCase cases[] = {
        {0, 0, 1, true},           {65535, 255, 1, true},    {0, 0, 32767, true},
        {-1, 0, 1, false},         {65536, 0, 1, false},     {0, -1, 1, false},
        {0, 256, 1, false},        {0, 0, 32768, false},
    };
    for (const TCase &c : cases) {
        TXlsWriter writer;
        ASSERT_TRUE(writer.SetCell(1, 1, QStringLiteral("before")));
        EXPECT_EQ(writer.SetCell(c.Row, c.Column, QString(c.Length, QLatin1Char('y'))), c.Accepted)
            << c.Row << "," << c.Column << " length " << c.Length;
        // A refused cell changes nothing, and an empty text clears a cell.
        ASSERT_TRUE(writer.SaveToFile(Path("limits.xls")));
        TXlsReader reader;
        ASSERT_TRUE(reader.Open(Path("limits.xls"))) << reader.Error().toStdString();
        EXPECT_EQ(reader.CellText(1, 1), QStringLiteral("before"));
        if (c.Accepted) {
            EXPECT_EQ(reader.CellText(c.Row, c.Column).size(), c.Length);
        }
    }
    TXlsWriter writer;
    ASSERT_TRUE(writer.SetCell(0, 0, QStringLiteral("a")));
    ASSERT_TRUE(writer.SetCell(0, 1, QStringLiteral("b")));
    ASSERT_TRUE(writer.SetCell(0, 1, QString()));
    ASSERT_TRUE(writer.SaveToFile(Path("cleared.xls")));
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(Path("cleared.xls")));
    // Had the cleared cell been kept as an empty one, the sheet would still count two columns.
    EXPECT_EQ(reader.ColumnCount(), 1);
    EXPECT_EQ(reader.CellText(0, 1), QString());
}

TEST_F(XlsFileTest, SheetNameIsMadeLegal) {
    // Each illegal character becomes one underscore, so the length stays the same before the cut
    // to 31 characters. An apostrophe at either end and a tab count as illegal, and an empty name
    // is replaced by a default.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Persons"), QStringLiteral("Persons")},
        {QStringLiteral("Clubs [A/B]: *?\\"), QStringLiteral("Clubs _A_B__ ___")},
        {QString(40, QLatin1Char('n')), QString(31, QLatin1Char('n'))},
        {QString(), QStringLiteral("Sheet1")},
        {QStringLiteral("'quoted'"), QStringLiteral("_quoted_")},
        {QStringLiteral("Fahrer\tListe"), QStringLiteral("Fahrer_Liste")},
    };
    for (const auto &[given, expected] : cases) {
        TXlsWriter writer(given);
        writer.SetCell(0, 0, QStringLiteral("x"));
        EXPECT_EQ(SheetNameOf(StreamOf(writer.ToBytes(), QStringLiteral("Workbook"))), expected) << given.toStdString();
    }
}

TEST_F(XlsFileTest, WorkbookStructureHoldsTheRules) {
    // Strings of 100 characters: the 80th of the first kind and some of the
    // wide kind pass the end of a record and go on in a CONTINUE record.
    TXlsWriter writer(QStringLiteral("Kind"));
    // The row number makes the texts of the first two columns unique, since the letters repeat
    // after 26 rows. That gives 300 + 300 + 1 = 601 unique strings for 900 cells, the two counts
    // expected of the SST below.
    for (int i = 0; i < 300; ++i) {
        writer.SetCell(i, 0, QString(100, QChar(u'a' + i % 26)) + QString::number(i));
        writer.SetCell(i, 1, QString(100, QChar(0x0141)) + QString::number(i));
        writer.SetCell(i, 2, QStringLiteral("same")); // shared, stored once
    }
    const QByteArray file = writer.ToBytes();
    ASSERT_EQ(file.left(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_EQ(U16(file, 26), 3);     // version 3
    EXPECT_EQ(U16(file, 30), 9);     // 512-byte sectors
    EXPECT_EQ(file.size() % 512, 0);
    const QByteArray stream = StreamOf(file, QStringLiteral("Workbook"));
    ASSERT_GT(stream.size(), 4096);

    // Read from 0, the list goes on past the EOF of the globals, so the sheet's records are in it
    // too and the size limit below is checked on them as well.
    const std::vector<TRec> globals = RecordsOf(stream);
    ASSERT_FALSE(globals.empty());
    EXPECT_EQ(globals.front().Type, 0x0809);
    EXPECT_EQ(U16(globals.front().Body, 0), 0x0600);
    EXPECT_EQ(U16(globals.front().Body, 2), 0x0005);
    int fonts = 0, xfs = 0, continues = 0, boundSheets = 0;
    uint32_t sheetAt = 0;
    bool codepage = false;
    for (const TRec &r : globals) {
        EXPECT_LE(r.Body.size(), 8224) << "record " << r.Type;
        fonts += r.Type == 0x0031;
        xfs += r.Type == 0x00E0;
        continues += r.Type == 0x003C;
        codepage = codepage || (r.Type == 0x0042 && U16(r.Body, 0) == 1200);
        if (r.Type == 0x0085) {
            ++boundSheets;
            sheetAt = U32(r.Body, 0);
        }
        if (r.Type == 0x00FC) {
            EXPECT_EQ(U32(r.Body, 0), 900u); // references
            EXPECT_EQ(U32(r.Body, 4), 601u); // unique strings
        }
    }
    // EXTSST points at the first string of each bucket: its record (SST or
    // CONTINUE) and its place there.
    std::vector<QString> order;
    // Rebuilds the order expected in the string table, which is the order of first use, row by
    // row. "same" therefore comes third and only once.
    for (int i = 0; i < 300; ++i) {
        order.push_back(QString(100, QChar(u'a' + i % 26)) + QString::number(i));
        order.push_back(QString(100, QChar(0x0141)) + QString::number(i));
        if (i == 0)
            order.push_back(QStringLiteral("same"));
    }
    const auto ext = std::find_if(globals.begin(), globals.end(), [](const TRec &r) { return r.Type == 0x00FF; });
    ASSERT_NE(ext, globals.end());
    const uint16_t perBucket = U16(ext->Body, 0);
    ASSERT_GE(perBucket, 8);
    const qsizetype buckets = (ext->Body.size() - 2) / 8;
    // Rounded up, as the last bucket may be partly filled: with 8 strings to a bucket, (601 + 7) /
    // 8 gives 76, and the last one starts at string 600.
    EXPECT_EQ(buckets, (601 + perBucket - 1) / perBucket);
    for (qsizetype j = 0; j < buckets; ++j) {
        const uint32_t at = U32(ext->Body, 2 + 8 * j);
        const uint16_t inRecord = U16(ext->Body, 6 + 8 * j);
        // A string begins with its 16-bit length, so reading there must give the length of the
        // bucket's first string. An offset that is off by a few bytes would hit text or another
        // length.
        EXPECT_EQ(U16(stream, at), order.at(j * perBucket).size()) << "bucket " << j;
        // The second number counts from the record's header, so taking it from the stream offset
        // must land exactly on the start of a record. The first string, for instance, lies 4 + 8 =
        // 12 bytes into the SST: the header and the two counts.
        const auto record = std::find_if(globals.begin(), globals.end(),
                                         [&](const TRec &r) { return r.At == qsizetype(at) - inRecord; });
        ASSERT_NE(record, globals.end()) << "bucket " << j;
        EXPECT_TRUE(record->Type == 0x00FC || record->Type == 0x003C) << "bucket " << j;
    }

    EXPECT_TRUE(codepage);
    EXPECT_GE(fonts, 5);
    EXPECT_GE(xfs, 21);
    EXPECT_EQ(boundSheets, 1);
    // The strings take about 94,000 bytes even with the first column stored in 8 bits, which is
    // more than eleven full records, so the bound leaves some room.
    EXPECT_GE(continues, 8);
    // If no sheet record had been found, sheetAt would still be 0 and the list would begin with
    // the globals, which the 0x0010 check below catches. With the right offset it ends at the
    // sheet's own EOF.
    const std::vector<TRec> sheet = RecordsOf(stream, sheetAt);
    ASSERT_GE(sheet.size(), 3u);
    EXPECT_EQ(sheet.front().Type, 0x0809);
    EXPECT_EQ(U16(sheet.front().Body, 2), 0x0010);
    EXPECT_EQ(sheet.back().Type, 0x000A);
    int labels = 0;
    for (const TRec &r : sheet)
        labels += r.Type == 0x00FD;
    EXPECT_EQ(labels, 900);

    QFile out(Path("kind.xls"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(Path("kind.xls"))) << reader.Error().toStdString();
    // The structure checks do not look at the text itself. Reading it back shows that strings cut
    // by a CONTINUE record are joined again without loss.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(reader.CellText(i, 0), QString(100, QChar(u'a' + i % 26)) + QString::number(i));
        ASSERT_EQ(reader.CellText(i, 1), QString(100, QChar(0x0141)) + QString::number(i));
    }
}

TEST_F(XlsFileTest, SavingReplacesOnlyWhenWritten) {
    TXlsWriter first;
    first.SetCell(0, 0, QStringLiteral("first"));
    ASSERT_TRUE(first.SaveToFile(Path("a.xls")));
    TXlsWriter second;
    second.SetCell(0, 0, QStringLiteral("second"));
    ASSERT_TRUE(second.SaveToFile(Path("a.xls")));
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(Path("a.xls")));
    EXPECT_EQ(reader.CellText(0, 0), QStringLiteral("second"));

    QString error;
    const QString missing = Path("no/such/folder/b.xls");
    EXPECT_FALSE(second.SaveToFile(missing, &error));
    // The message must name the path as the user knows it, with the separators of the platform.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(missing))) << error.toStdString();
}

// --- Reader ---------------------------------------------------------------------

TEST_F(XlsFileTest, ReaderTurnsCellsOfOtherProgramsIntoTexts) {
    TBiffBook book;
    book.Strings = {QStringLiteral("Name"), QStringLiteral("Grüße aus Łódź")};
    // Cells name these by position: 0 general, 1 date (14), 2 time (20), 3 date and time (22), 4
    // to 6 the custom formats 164 to 166, and 7 elapsed time (46). The third argument of the cells
    // below is this position.
    book.GlobalsExtra = Format(164, QStringLiteral("DD.MM.YYYY hh:mm")) + Format(165, QStringLiteral("0.00\" h\"")) +
                        Format(166, QStringLiteral("[$-407]mmm yy")) + Xf(0) + Xf(14) + Xf(20) + Xf(22) + Xf(164) +
                        Xf(165) + Xf(166) + Xf(46);
    const QString summe = QStringLiteral("Summe");
    // Serial 45000 is 15.03.2023 and the fraction is the time of day, so .25 is 06:00 and .75 is
    // 18:00. The MulRk cells 59 and 61 lie on either side of serial 60, the 29.02.1900 that Excel
    // counts although that day never existed.
    book.Cells = LabelSst(0, 0, 0) + LabelSst(0, 1, 1) + Label(0, 2, QStringLiteral("Zeit €")) +
                 Number(1, 0, 0, 3.0) + Number(1, 1, 0, 0.1) + Number(1, 2, 1, 45000.0) + Number(1, 3, 2, 0.5) +
                 Number(1, 4, 3, 45000.75) + Number(1, 5, 4, 45000.25) + Number(1, 6, 5, 2.5) +
                 Number(1, 7, 6, 45000.0) + Number(1, 8, 7, 1.5) + RkInt(2, 0, 0, 42) + RkInt(2, 1, 0, 123, true) +
                 MulRk(2, 2, {{0, -7}, {1, 45000}, {1, 59}, {1, 61}}) + BoolErr(3, 0, 1, false) +
                 BoolErr(3, 1, 0, false) + BoolErr(3, 2, 0x07, true) + Formula(4, 0, 0, 6.0) +
                 Formula(4, 1, 0, 0, &summe) + Formula(4, 2, 0, 0, nullptr, 1) + Formula(4, 3, 1, 45000.0) +
                 Number(5, 0, 0, 1e20) + Number(5, 1, 0, -0.5) + Number(5, 2, 0, 1.0 / 3.0) +
                 Number(5, 3, 0, -0.0) + Number(5, 4, 0, 123456789012.0);
    const QString path = Save(QStringLiteral("other.xls"), CompoundOf(QStringLiteral("Workbook"), book.Stream()));

    // A cell's pattern only decides whether it is a date, a time or both; the layout comes from
    // the options. So "mmm yy" still gives a full date, and "hh:mm" gives seconds as well.
    const std::map<std::pair<int, int>, QString> expected = {
        {{0, 0}, QStringLiteral("Name")},
        {{0, 1}, QStringLiteral("Grüße aus Łódź")},
        {{0, 2}, QStringLiteral("Zeit €")},
        {{1, 0}, QStringLiteral("3")},
        {{1, 1}, QStringLiteral("0.1")},
        {{1, 2}, QStringLiteral("15.03.2023")},
        {{1, 3}, QStringLiteral("12:00:00")},
        {{1, 4}, QStringLiteral("15.03.2023 18:00:00")},
        {{1, 5}, QStringLiteral("15.03.2023 06:00:00")},
        {{1, 6}, QStringLiteral("2.5")}, // "h" in quotes is no hour
        {{1, 7}, QStringLiteral("15.03.2023")},
        {{1, 8}, QStringLiteral("12:00:00")}, // elapsed time [h]:mm:ss
        {{2, 0}, QStringLiteral("42")},
        {{2, 1}, QStringLiteral("1.23")},
        {{2, 2}, QStringLiteral("-7")},
        {{2, 3}, QStringLiteral("15.03.2023")},
        {{2, 4}, QStringLiteral("28.02.1900")},
        {{2, 5}, QStringLiteral("01.03.1900")},
        {{3, 0}, QStringLiteral("1")},
        {{3, 1}, QStringLiteral("0")},
        {{3, 2}, QStringLiteral("#DIV/0!")},
        {{4, 0}, QStringLiteral("6")},
        {{4, 1}, QStringLiteral("Summe")},
        {{4, 2}, QStringLiteral("1")},
        {{4, 3}, QStringLiteral("15.03.2023")},
        {{5, 0}, QStringLiteral("1e+20")},
        {{5, 1}, QStringLiteral("-0.5")},
        {{5, 2}, QStringLiteral("0.3333333333333333")},
        {{5, 3}, QStringLiteral("0")},
        {{5, 4}, QStringLiteral("123456789012")},
    };
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error().toStdString();
    EXPECT_EQ(reader.RowCount(), 6u);
    EXPECT_EQ(reader.ColumnCount(), 9);
    for (const auto &[at, text] : expected)
        EXPECT_EQ(reader.CellText(at.first, at.second), text) << at.first << "," << at.second;

    // Other display patterns of the settings.
    TXlsReader::TOptions options;
    // The slash only marks where the separator goes, so this pattern gives 2023-03-15. NN stands
    // for the minutes, which keeps them apart from the months in MM.
    options.DateFormat = QStringLiteral("YYYY/MM/DD");
    options.DateSeparator = QLatin1Char('-');
    options.TimeFormat = QStringLiteral("HH:NN");
    ASSERT_TRUE(reader.Open(path, options));
    EXPECT_EQ(reader.CellText(1, 2), QStringLiteral("2023-03-15"));
    EXPECT_EQ(reader.CellText(1, 3), QStringLiteral("12:00"));
    EXPECT_EQ(reader.CellText(1, 4), QStringLiteral("2023-03-15 18:00"));
}

TEST_F(XlsFileTest, Mode1904CountsFromItsOwnDay) {
    TBiffBook book;
    QByteArray mode;
    Add16(mode, 1);
    Record(book.GlobalsExtra, 0x0022, mode);
    book.GlobalsExtra += Xf(0) + Xf(14);
    // With DATEMODE set to 1, serial 0 is 01.01.1904. That year is a leap year, so 366 days later
    // is exactly 01.01.1905. Both cells use position 1, the date format.
    book.Cells = Number(0, 0, 1, 0.0) + Number(0, 1, 1, 366.0);
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(Save(QStringLiteral("1904.xls"), CompoundOf(QStringLiteral("Workbook"), book.Stream()))));
    EXPECT_EQ(reader.CellText(0, 0), QStringLiteral("01.01.1904"));
    EXPECT_EQ(reader.CellText(0, 1), QStringLiteral("01.01.1905"));
}

TEST_F(XlsFileTest, SmallWorkbookInTheMiniStreamIsRead) {
    TBiffBook book;
    book.Strings = {QStringLiteral("Name"), QStringLiteral("Müller")};
    book.GlobalsExtra = Xf(0);
    book.Cells = LabelSst(0, 0, 0) + LabelSst(1, 0, 1) + RkInt(1, 1, 0, 7);
    // The mini stream holds only streams below the limit named in the header, so a larger workbook
    // would make the container wrong and the test meaningless.
    ASSERT_LT(book.Stream().size(), 4096);
    const QString path = Save(QStringLiteral("mini.xls"), MiniCompoundOf(QStringLiteral("Workbook"), book.Stream()));
    EXPECT_TRUE(TXlsReader::IsExcel97Workbook(path));
    TXlsReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error().toStdString();
    EXPECT_EQ(reader.CellText(0, 0), QStringLiteral("Name"));
    EXPECT_EQ(reader.CellText(1, 0), QStringLiteral("Müller"));
    EXPECT_EQ(reader.CellText(1, 1), QStringLiteral("7"));
}

TEST_F(XlsFileTest, RefusedFilesGiveTheirCause) {
    TXlsWriter writer;
    writer.SetCell(0, 0, QStringLiteral("Name"));
    for (int i = 1; i < 200; ++i)
        writer.SetCell(i, 0, QStringLiteral("Person %1").arg(i));
    const QByteArray good = writer.ToBytes();

    TZipArchive zip;
    ASSERT_TRUE(zip.AddStream(QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")));
    ASSERT_TRUE(zip.AddStream(QStringLiteral("xl/workbook.xml"), QByteArray("<workbook/>")));
    ASSERT_TRUE(zip.SaveToFile(Path("modern.xlsx")));

    TBiffBook biff5;
    biff5.Version = 0x0500;
    // The same old content under the stream name of newer workbooks: the refusal has to come from
    // the version in the BOF, not just from the name "Book".
    TBiffBook biff5InWorkbook = biff5;
    TBiffBook password;
    QByteArray filePass;
    Add16(filePass, 1);
    filePass.append(QByteArray(52, '\x5A'));
    // The record alone announces encryption; the strings and cells after it are plain. The refusal
    // must therefore come from the record and not from a failure to make sense of the data.
    Record(password.GlobalsExtra, 0x002F, filePass);
    password.Strings = {QStringLiteral("encrypted")};
    password.Cells = LabelSst(0, 0, 0);
    TBiffBook missingString;
    // Index 5 points into an empty string table.
    missingString.Cells = LabelSst(0, 0, 5);

    // Cause is only a part of the expected message, so the wording around it can change without
    // touching the test.
    struct TCase {
        QString Name;
        QByteArray Bytes; // empty: the file is made otherwise
        QString Cause;
    };
    const std::vector<TCase> cases = {
        {QStringLiteral("modern.xlsx"), {}, QStringLiteral(".xlsx")},
        {QStringLiteral("excel5.xls"), CompoundOf(QStringLiteral("Book"), biff5.Stream()),
         QStringLiteral("Excel 5.0/95")},
        {QStringLiteral("excel5b.xls"), CompoundOf(QStringLiteral("Workbook"), biff5InWorkbook.Stream()),
         QStringLiteral("Excel 5.0/95")},
        {QStringLiteral("biff4.xls"), QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10),
         QStringLiteral("older")},
        {QStringLiteral("password.xls"), CompoundOf(QStringLiteral("Workbook"), password.Stream()),
         QStringLiteral("password")},
        {QStringLiteral("nostring.xls"), CompoundOf(QStringLiteral("Workbook"), missingString.Stream()),
         QStringLiteral("damaged")},
        {QStringLiteral("other.xls"), CompoundOf(QStringLiteral("WordDocument"), QByteArray("text")),
         QStringLiteral("without an Excel workbook")},
        {QStringLiteral("text.xls"), QByteArray("Name;Vorname\r\nMüller;Hans\r\n"),
         QStringLiteral("no Excel 97-2003 workbook")},
        {QStringLiteral("empty.xls"), QByteArray(), QStringLiteral("no Excel 97-2003 workbook")},
        {QStringLiteral("cut100.xls"), good.left(100), QStringLiteral("damaged")},
        {QStringLiteral("cut600.xls"), good.left(600), QStringLiteral("damaged")},
        {QStringLiteral("cuthalf.xls"), good.left(good.size() / 2), QStringLiteral("damaged")},
        {QStringLiteral("cutlast.xls"), good.left(good.size() - 1), QStringLiteral("damaged")},
        {QStringLiteral("missing.xls"), {}, QStringLiteral("does not exist")},
    };
    for (const TCase &c : cases) {
        QString path = Path(c.Name);
        // The first of these files was written by the archive above and the second must not exist.
        // The choice goes by name because empty bytes are also a real case: empty.xls is saved
        // with length 0.
        if (c.Name != QLatin1String("modern.xlsx") && c.Name != QLatin1String("missing.xls"))
            path = Save(c.Name, c.Bytes);
        TXlsReader reader;
        // A reader that held a sheet before holds none after a refusal.
        ASSERT_TRUE(reader.Open(Save(QStringLiteral("good.xls"), good)));
        EXPECT_FALSE(reader.Open(path)) << c.Name.toStdString();
        EXPECT_TRUE(reader.Error().contains(c.Cause)) << c.Name.toStdString() << ": " << reader.Error().toStdString();
        EXPECT_TRUE(reader.Error().contains(QDir::toNativeSeparators(path))) << reader.Error().toStdString();
        EXPECT_EQ(reader.RowCount(), 0u);
        EXPECT_EQ(reader.CellText(0, 0), QString());
        // Only a sound container with a "Workbook" stream counts as one.
        const bool workbookStream = c.Name == QLatin1String("excel5b.xls") || c.Name == QLatin1String("password.xls") ||
                                    c.Name == QLatin1String("nostring.xls");
        // The check looks for the container and the stream, not at the contents. An old version, a
        // password or a missing string thus still counts as a workbook here, although Open refuses
        // all three.
        EXPECT_EQ(TXlsReader::IsExcel97Workbook(path), workbookStream) << c.Name.toStdString();
    }
    EXPECT_TRUE(TXlsReader::IsExcel97Workbook(Save(QStringLiteral("good.xls"), good)));
    EXPECT_FALSE(TXlsReader::IsExcel97Workbook(Path("excel5.xls")));
    EXPECT_FALSE(TXlsReader::IsExcel97Workbook(Path("modern.xlsx")));
    EXPECT_FALSE(TXlsReader::IsExcel97Workbook(m_dir.path()));
}

TEST_F(XlsFileTest, EveryCutOfAWorkbookIsRefusedOrReadWithoutCrash) {
    TXlsWriter writer;
    for (int i = 0; i < 400; ++i)
        writer.SetCell(i, i % 3, QString(60, QChar(u'a' + i % 26)) + QStringLiteral("€"));
    const QByteArray good = writer.ToBytes();
    // Damage at many places: cut short, or a run of bytes overwritten.
    for (qsizetype at = 0; at < good.size(); at += 97) {
        TXlsReader reader;
        if (reader.Open(Save(QStringLiteral("cut.xls"), good.left(at))))
            ADD_FAILURE() << "a file cut at " << at << " was read";
        QByteArray damaged = good;
        damaged.replace(at, std::min<qsizetype>(8, good.size() - at), QByteArray(8, '\xFF'));
        // Overwritten bytes may hit text or unused space, where the damage cannot be noticed, so
        // both outcomes are allowed. Only a refusal has to come with a message; beyond that the
        // test just has to get through every variant.
        if (!reader.Open(Save(QStringLiteral("damaged.xls"), damaged))) {
            EXPECT_FALSE(reader.Error().isEmpty());
        }
    }
}

} // namespace
