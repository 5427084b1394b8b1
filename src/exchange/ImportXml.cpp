/*
 * Loads an XML table document into a tree, takes its data kind from the name of the first element
 * and runs the reader method registered for that kind. ImportFile drives this for a job: LoadTable
 * checks size and shape before the tree is built, IdentifyTable stores the kind in the job,
 * RunReader calls the reader, and the tree is emptied at the end. The value readers turn child
 * elements of a row into typed values, and Resolve turns references into master data keys.
 * RunReader and the sync key lookups share m_readingKind and m_syncIndex, so an index lasts no
 * longer than one reader run.
 */
#include "exchange/ImportXml.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/TextCodec.h"
#include "common/TextSource.h"
#include "common/XmlDocument.h"
#include "database/ServerEngine.h"
#include "exchange/DataImport.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QStringView>

#include <algorithm>
#include <limits>
#include <vector>

// ---------------------------------------------------------------------------
// Data kinds

namespace {

// Several names may share one kind: "participant" and "participants" both give 24.
struct TTableKind {
    const char *name;
    int kind;
};

// Every table name a table document may carry, with its data kind (42 has
// no table of its own).
constexpr TTableKind kTableKinds[] = {
    {"users", 0},          {"user_adds", 1},          {"clubs", 2},          {"sections", 3},
    {"points", 4},         {"rules", 5},              {"ch_scheme", 6},      {"h_scheme", 7},
    {"f_scheme", 8},       {"p_scheme", 9},           {"t_scheme", 10},      {"e_scheme", 11},
    {"g_scheme", 12},      {"transponder_set", 13},   {"transponder_serie", 14}, {"transponder", 15},
    {"host", 16},          {"track", 17},             {"record", 18},        {"frequency", 19},
    {"groups", 20},        {"heat_data", 21},         {"laps", 22},          {"linkup", 23},
    {"participant", 24},   {"participants", 24},      {"pilot", 25},         {"results", 26},
    {"section_data", 27},  {"timetable", 28},         {"timetable_config", 29}, {"timetable_item", 30},
    {"frequency_history", 31}, {"country_code", 32},  {"frequency_lock", 33}, {"ch_championship", 34},
    {"ch_events", 35},     {"ch_rank", 36},           {"ch_results", 37},    {"team", 38},
    {"association", 39},   {"event_type", 40},        {"userdata", 41},
};

using TTableReadMethod = void (TImportXMLFile::*)(TXMLNode *, int, const QString &, bool, TResolveMode);

// Pairs a kind with the member function that reads its table. Having a table name doesn't imply
// having a reader: "groups" (20) and "laps" (22) are known names without an entry here.
struct TReaderEntry {
    int kind;
    TTableReadMethod reader;
    // Read by the XML file import too (the archive import runs every entry).
    bool xmlFile;
};

// An entry marked false is still found by HasReader and RunReader, but ImportFile refuses it: a
// "points" document is recognised as kind 4 and then ends in the 0x3193 error.
const TReaderEntry kReaders[] = {
    {0, &TImportXMLFile::ReadUsers, true},
    {1, &TImportXMLFile::ReadUserAdds, true},
    {2, &TImportXMLFile::ReadClubs, true},
    {3, &TImportXMLFile::ReadSections, true},
    {4, &TImportXMLFile::ReadPointItems, false},
    {5, &TImportXMLFile::ReadRules, true},
    {6, &TImportXMLFile::ReadCHSchemes, true},
    {7, &TImportXMLFile::ReadHSchemes, true},
    {8, &TImportXMLFile::ReadFSchemes, true},
    {9, &TImportXMLFile::ReadPSchemes, false},
    {10, &TImportXMLFile::ReadTSchemes, true},
    {11, &TImportXMLFile::ReadESchemes, true},
    {12, &TImportXMLFile::ReadGSchemes, true},
    {13, &TImportXMLFile::ReadTransponderSets, true},
    {14, &TImportXMLFile::ReadTransponderSeries, false},
    {15, &TImportXMLFile::ReadTransponders, true},
    {16, &TImportXMLFile::ReadHosts, true},
    {17, &TImportXMLFile::ReadTracks, true},
    {18, &TImportXMLFile::ReadRecords, false},
    {19, &TImportXMLFile::ReadFrequencies, true},
    {24, &TImportXMLFile::ReadParticipants, true},
    {32, &TImportXMLFile::ReadCountries, true},
    {33, &TImportXMLFile::ReadFrequencyLocks, false},
    {34, &TImportXMLFile::ReadChampionships, false},
    {35, &TImportXMLFile::ReadChampionshipEvents, false},
    {36, &TImportXMLFile::ReadChampionshipRanks, false},
    {37, &TImportXMLFile::ReadChampionshipResults, false},
    {38, &TImportXMLFile::ReadTeams, true},
    {39, &TImportXMLFile::ReadBlocks, true},
    {40, &TImportXMLFile::ReadEventTypes, false},
    {41, &TImportXMLFile::ReadUserData, true},
};

// The result points into the static table, so it stays valid for the whole run; null means that
// the kind has no reader.
const TReaderEntry *FindReader(int kind)
{
    for (const TReaderEntry &entry : kReaders) {
        if (entry.kind == kind)
            return &entry;
    }
    return nullptr;
}

bool IsBlankChar(QChar c)
{
    // Takes the space and every control character below it as blank; a no-break space (0xA0) is
    // not.
    return c.unicode() <= 0x20;
}

// The end (one past the last character) of the markup declaration that
// starts at `from` ("<!DOCTYPE ..."), with its internal subset in brackets
// and quoted literals, or -1 when it does not end.
qsizetype EndOfDeclaration(QStringView text, qsizetype from)
{
    // A ">" ends the declaration only outside quotes and brackets. In <!DOCTYPE t [<!ENTITY a
    // "x>y">]> the first one is quoted, the second stands at depth 1, and the last one, at depth
    // 0, is the end.
    int depth = 0;
    QChar quote;
    for (qsizetype i = from + 2; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside a literal only the same quote character closes it, so brackets and the other kind
        // of quote have no effect there.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            // A stray "]" is ignored; a negative depth would keep the closing ">" from ever being
            // accepted.
            if (depth > 0)
                --depth;
        } else if (c == u'>' && depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// The text with the document type declaration and the comments between the
// declarations and the first element taken out; the rest stays as it is.
QString WithoutPrologMarkup(const QString &text)
{
    // Text is copied in pieces: everything from copiedUpTo to the start of a cut, then the
    // remainder after the last one. For <?xml?><!--a--><t/> the first piece is <?xml?>, copiedUpTo
    // moves behind the comment, and the final append adds <t/>.
    QString kept;
    bool changed = false;
    qsizetype pos = 0;
    qsizetype copiedUpTo = 0;
    const QStringView view(text);
    for (;;) {
        while (pos < view.size() && IsBlankChar(view[pos]))
            ++pos;
        qsizetype end = -1;
        // Processing instructions are stepped over without moving copiedUpTo, so they are kept
        // with the next piece copied.
        if (view.mid(pos).startsWith(u"<?")) {
            const qsizetype close = view.indexOf(u"?>", pos + 2);
            if (close < 0)
                break;
            pos = close + 2;
            continue;
        }
        if (view.mid(pos).startsWith(u"<!--")) {
            const qsizetype close = view.indexOf(u"-->", pos + 4);
            end = close < 0 ? -1 : close + 3;
        } else if (view.mid(pos).startsWith(u"<!")) {
            end = EndOfDeclaration(view, pos);
        }
        // Reached at the first element, at the end of the text and at markup that never closes. In
        // each case the remainder is kept as it stands.
        if (end < 0)
            break;
        kept.append(view.mid(copiedUpTo, pos - copiedUpTo));
        copiedUpTo = end;
        pos = end;
        changed = true;
    }
    // With nothing cut, "kept" is still empty, so the original text is handed back, shared rather
    // than copied.
    if (!changed)
        return text;
    kept.append(view.mid(copiedUpTo));
    return kept;
}

// Accepts ASCII digits only, so signs and blanks that toInt would take are refused. The length
// limits used by the callers also keep the later toInt from overflowing.
bool AllDigits(QStringView text, int minLength, int maxLength)
{
    if (text.size() < minLength || text.size() > maxLength)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// "dd.mm.yyyy" (day and month of one or two digits); invalid otherwise.
QDate ParseXmlDate(QStringView text)
{
    // Empty parts are kept by the split, so "1..2024" has three parts and fails on the empty
    // month. A day that the calendar lacks, such as 31.02.2024, passes the digit checks and comes
    // out of QDate as invalid.
    const auto parts = text.split(u'.');
    if (parts.size() != 3 || !AllDigits(parts[0], 1, 2) || !AllDigits(parts[1], 1, 2) ||
        !AllDigits(parts[2], 4, 4))
        return QDate();
    return QDate(parts[2].toInt(), parts[1].toInt(), parts[0].toInt());
}

// "hh:mm:ss" or "hh:mm", each part of one or two digits, seconds optionally
// with up to three decimals ("12:00:05.250"); invalid otherwise.
QTime ParseXmlTime(QStringView text)
{
    const auto parts = text.split(u':');
    if (parts.size() < 2 || parts.size() > 3 || !AllDigits(parts[0], 1, 2) || !AllDigits(parts[1], 1, 2))
        return QTime();
    int seconds = 0;
    int ms = 0;
    if (parts.size() == 3) {
        QStringView sec = parts[2];
        const qsizetype dot = sec.indexOf(u'.');
        if (dot >= 0) {
            const QStringView fraction = sec.mid(dot + 1);
            if (!AllDigits(fraction, 1, 3))
                return QTime();
            ms = fraction.toInt();
            // Decimals are scaled to milliseconds by their place: ".5" goes from 5 over 50 to 500,
            // ".25" becomes 250, and ".250" stays 250.
            for (qsizetype i = fraction.size(); i < 3; ++i)
                ms *= 10;
            sec = sec.left(dot);
        }
        if (!AllDigits(sec, 1, 2))
            return QTime();
        seconds = sec.toInt();
    }
    // The range is left to QTime: "24:00" or "12:60" passes the digit checks and yields an invalid
    // time.
    return QTime(parts[0].toInt(), parts[1].toInt(), seconds, ms);
}

// Day zero of OLE Automation dates; ReadDateTime puts a time that comes without a date on this
// day.
QDate XmlZeroDate()
{
    return QDate(1899, 12, 30);
}

} // namespace

int DataKind::OfTable(const QString &tableName)
{
    // The map is built once, on the first call. The lookup is exact in case, so "Users" is unknown
    // while "users" gives 0.
    static const QHash<QString, int> kinds = [] {
        QHash<QString, int> map;
        for (const TTableKind &entry : kTableKinds)
            map.insert(QString::fromLatin1(entry.name), entry.kind);
        return map;
    }();
    return kinds.value(tableName, kUnknown);
}

// ---------------------------------------------------------------------------
// Life cycle

TImportXMLFile::TImportXMLFile(TImportServices services) : TImportCSVFile(std::move(services))
{
    // Named with its class because a call made during construction runs this class's version, even
    // when a derived class overrides it.
    TImportXMLFile::Reset();
}

// Maps sync keys to keys for one reader run. Each list has its own flag, as it is indexed only
// when first asked for, and an empty map may already be a finished one.
struct TImportXMLFile::TSyncKeyIndex {
    bool usersBuilt = false;
    QHash<int32_t, uint32_t> users;
    bool registrationsBuilt = false;
    QHash<int32_t, uint32_t> registrations;
};

// Defaulted here, after TSyncKeyIndex is defined, because deleting the index needs its complete
// type.
TImportXMLFile::~TImportXMLFile() = default;

void TImportXMLFile::Reset()
{
    TImportCSVFile::Reset();
}

// ---------------------------------------------------------------------------
// The XML file import

QString TImportXMLFile::FailureText(int textId, const QString &filePath, const QString &tableName) const
{
    // A null table name means that the text has no second value; an empty name that isn't null is
    // still passed on.
    QVariantList values{filePath};
    if (!tableName.isNull())
        values.append(tableName);
    QString text = FillPlaceholders(Text(textId), values);
    // A translation without the placeholder still names the file.
    if (!filePath.isEmpty() && !text.contains(filePath))
        text += QStringLiteral(": ") + filePath;
    return text;
}

QString TImportXMLFile::LimitText(int textId, const QString &filePath, qint64 limit) const
{
    // The path is the first value and the limit the second, so translated texts have to number
    // their placeholders in that order.
    QString text = FillPlaceholders(Text(textId), {filePath, limit});
    if (!filePath.isEmpty() && !text.contains(filePath))
        text += QStringLiteral(": ") + filePath;
    return text;
}

bool TImportXMLFile::ImportFile(int flags)
{
    // Set up before anything can throw, so the tree is also released when loading is refused or a
    // reader fails halfway.
    const auto clear = qScopeGuard([this] { ClearDocument(); });
    // Without a job the path is empty, LoadTable answers Unreadable and the switch throws; that is
    // why Job() can be used unchecked further down.
    const QString path = Job() ? Job()->FileName : QString();
    TLoadFailure failure = TLoadFailure::None;
    TXMLNode *table = LoadTable(path, failure);
    // Only None gets past this switch: the first errors throw here, and RefuseBeyondLimit throws
    // for each of the limit cases. From there on the table is not null.
    switch (failure) {
    case TLoadFailure::None:
        break;
    case TLoadFailure::Unreadable:
        throw TImportError(FailureText(TextId(0x3190), path));
    case TLoadFailure::Incomplete:
        throw TImportError(FailureText(TextId(0x3191), path));
    case TLoadFailure::NoTable:
        throw TImportError(FailureText(TextId(0x3192), path));
    case TLoadFailure::TooLarge:
    case TLoadFailure::TooDeep:
    case TLoadFailure::TagTooLong:
    case TLoadFailure::TooManyElements:
    case TLoadFailure::TooManyRows:
    case TLoadFailure::TooManyChars:
        RefuseBeyondLimit(failure, path);
        break;
    }
    // IdentifyTable stored this kind during LoadTable, replacing whatever the job held before.
    const int kind = Job()->DataKind;
    if (!XmlFileReads(kind))
        throw TImportError(FailureText(TextId(0x3193), path, table->name));
    RunReader(kind, table, flags, QFileInfo(path).fileName(), true, TResolveMode::Name);
    return true;
}

TXMLNode *TImportXMLFile::LoadTableNode(const QString &filePath)
{
    // A file over a limit throws; an unreadable or incomplete file, or one without a table, gives
    // null. The node belongs to m_document and is gone after ClearDocument or the next load.
    TLoadFailure failure = TLoadFailure::None;
    TXMLNode *table = LoadTable(filePath, failure);
    RefuseBeyondLimit(failure, filePath);
    return table;
}

void TImportXMLFile::RefuseBeyondLimit(TLoadFailure failure, const QString &filePath) const
{
    // Throws TImportRefused for limits only. Other failures return quietly, so the caller has to
    // deal with them: ImportFile through its own TImportError texts, LoadTableNode by returning
    // null.
    switch (failure) {
    case TLoadFailure::TooLarge:
        // The size text of the table files, in MB.
        throw TImportRefused(LimitText(TextId(0x314B), filePath, kMaxXmlFileBytes >> 20));
    case TLoadFailure::TooDeep:
        throw TImportRefused(LimitText(TextId(0x3194), filePath, kMaxXmlDepth));
    case TLoadFailure::TagTooLong:
        throw TImportRefused(LimitText(TextId(0x3195), filePath, kMaxXmlTagChars));
    case TLoadFailure::TooManyElements:
        throw TImportRefused(LimitText(TextId(0x3196), filePath, kMaxXmlElements));
    case TLoadFailure::TooManyRows:
        throw TImportRefused(LimitText(TextId(0x3159), filePath, kMaxXmlRows));
    case TLoadFailure::TooManyChars:
        // The text of the table files.
        throw TImportRefused(LimitText(TextId(0x314F), filePath, kMaxXmlChars));
    default:
        break;
    }
}

TXMLNode *TImportXMLFile::LoadTable(const QString &filePath, TLoadFailure &failure)
{
    // Ends the previous tree first, so nodes from an earlier load must no longer be in use.
    ClearDocument();
    // Preset for the early returns below, which don't each name their failure.
    failure = TLoadFailure::Unreadable;
    if (filePath.isEmpty())
        return nullptr;
    const QFileInfo info(filePath);
    if (!info.isFile())
        return nullptr;
    // Tested on the file's size before reading, so an oversized file is never brought into memory.
    if (info.size() > kMaxXmlFileBytes) {
        failure = TLoadFailure::TooLarge;
        return nullptr;
    }
    QString text;
    {
        // The inner block frees the raw bytes before parsing, so that they don't take up memory
        // beside the text and the tree.
        QByteArray bytes;
        if (!ReadFileBytes(filePath, bytes))
            return nullptr;
        // The length is worked out from the bytes, which lets an overlong text be refused before
        // it is built.
        if (TextCodec::DecodedLength(bytes) > kMaxXmlChars) {
            failure = TLoadFailure::TooManyChars;
            return nullptr;
        }
        text = WithoutPrologMarkup(TextCodec::DecodeTextFile(bytes));
    }
    // Runs before LoadFromText, because each element becomes a node: the limits have to hold
    // before the tree is built, not after.
    switch (CheckTableShape(text, kMaxXmlElements, kMaxXmlRows)) {
    case TShapeFault::None: break;
    case TShapeFault::TooDeep: failure = TLoadFailure::TooDeep; return nullptr;
    case TShapeFault::TagTooLong: failure = TLoadFailure::TagTooLong; return nullptr;
    case TShapeFault::TooManyElements: failure = TLoadFailure::TooManyElements; return nullptr;
    case TShapeFault::TooManyRows: failure = TLoadFailure::TooManyRows; return nullptr;
    }
    m_document->LoadFromText(text);
    text.clear();
    const bool whole = m_document->IsComplete();
    if (!whole) {
        // A partly read tree is dropped, so that no rows are taken from a document that was cut
        // off.
        ClearDocument();
        failure = TLoadFailure::Incomplete;
        return nullptr;
    }
    // A table with an unknown name still counts as loaded; its kind is then kUnknown, and it is
    // for the caller to decide what to do with it.
    TXMLNode *table = IdentifyTable();
    failure = table ? TLoadFailure::None : TLoadFailure::NoTable;
    return table;
}

bool TImportXMLFile::ParseTableDocument(TXMLDocument &document, const QByteArray &bytes)
{
    const QString text = WithoutPrologMarkup(TextCodec::DecodeTextFile(bytes));
    // The number of elements is left unlimited here, while depth and tag length keep their limits.
    if (CheckTableShape(text, std::numeric_limits<qint64>::max()) != TShapeFault::None) {
        document.Clear();
        return false;
    }
    document.LoadFromText(text);
    // The program's own archives write their documents in the older form,
    // where "&" is an ordinary character: a text such as "Tom &amp; Jerry"
    // is what was stored, and no reference in it is decoded (ReadText).
    if (document.Escaping() == TXMLEscaping::AtCodes) {
        // Visits the nodes with a list of its own instead of recursion. Each one is marked as
        // decoded although nothing was decoded, since that flag makes ReadText hand out the text
        // unchanged. The order of the visit doesn't matter.
        std::vector<TXMLNode *> pending{&document.Root()};
        while (!pending.empty()) {
            TXMLNode *node = pending.back();
            pending.pop_back();
            node->entitiesDecoded = true;
            for (int i = 0; i < node->ChildCount(); ++i)
                pending.push_back(node->Child(i));
        }
    }
    // An incomplete document also answers false, but unlike the shape fault above it keeps the
    // nodes read so far.
    return document.IsComplete();
}

TImportXMLFile::TShapeFault TImportXMLFile::CheckTableShape(QStringView text, qint64 maxElements, qint64 maxRows)
{
    // Counts in one pass over the characters, without building nodes. For <t><r><a/></r></t> the
    // depth goes 1, 2, 2, 1, 0, with three elements and one row: <r> opens at depth 1, <a/> at
    // depth 2.
    int depth = 0;
    qint64 elements = 0;
    qint64 rows = 0;
    qsizetype tagStart = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'<') {
            // A "<" inside a tag starts a new one (and makes the document
            // incomplete, which the reader tells).
            tagStart = i;
        } else if (c == u'>' && tagStart >= 0) {
            // The character after "<" tells closing tags, instructions and declarations from
            // elements; it is null for "<>". A ">" outside a tag is plain text and never gets
            // here.
            const QChar second = i > tagStart + 1 ? text[tagStart + 1] : QChar();
            if (second == u'/') {
                --depth;
            } else {
                // Instructions such as <?xml?> count towards this limit too, though they neither
                // count as rows nor change the depth.
                ++elements;
                // An element opened inside the table element is a row.
                if (depth == 1 && second != u'?' && second != u'!' && ++rows > maxRows)
                    return TShapeFault::TooManyRows;
                // A tag ending in "/>" closes itself, so it leaves the depth as it is.
                if (second != u'?' && text[i - 1] != u'/')
                    ++depth;
            }
            if (depth > kMaxXmlDepth)
                return TShapeFault::TooDeep;
            if (elements > maxElements)
                return TShapeFault::TooManyElements;
            tagStart = -1;
        }
        // Tested on every character rather than at the closing ">", so a tag that never ends is
        // caught as well.
        if (tagStart >= 0 && i - tagStart > kMaxXmlTagChars)
            return TShapeFault::TagTooLong;
    }
    return TShapeFault::None;
}

TXMLNode *TImportXMLFile::IdentifyTable()
{
    // Reset first, so that a document without any element doesn't leave the job with the kind of
    // an earlier one.
    if (Job())
        Job()->DataKind = DataKind::kUnknown;
    const TXMLNode &root = m_document->Root();
    for (int i = 0; i < root.ChildCount(); ++i) {
        TXMLNode *node = root.Child(i);
        // Declarations such as <?xml?> are nodes of the root too. The first other node is the
        // table; anything after it is ignored.
        if (node->declaration)
            continue;
        if (Job())
            Job()->DataKind = DataKind::OfTable(node->name);
        return node;
    }
    return nullptr;
}

void TImportXMLFile::ClearDocument()
{
    if (m_document)
        m_document->Clear();
}

bool TImportXMLFile::HasReader(int dataKind)
{
    return FindReader(dataKind) != nullptr;
}

bool TImportXMLFile::XmlFileReads(int dataKind)
{
    const TReaderEntry *entry = FindReader(dataKind);
    return entry && entry->xmlFile;
}

bool TImportXMLFile::RunReader(int dataKind, TXMLNode *table, int flags, const QString &sourceName, bool setTotal,
                               TResolveMode mode)
{
    const TReaderEntry *entry = FindReader(dataKind);
    if (!entry)
        return false;
    // Tells the sync key lookups which table is being read, and so whether they may use an index.
    // An index from before is dropped, as the lists may have changed since.
    m_readingKind = dataKind;
    m_syncIndex.reset();
    // Also runs when the reader throws; otherwise later lookups would take this kind as still
    // being read and could answer from an outdated index.
    const auto done = qScopeGuard([this] {
        m_readingKind = -1;
        m_syncIndex.reset();
    });
    (this->*entry->reader)(table, flags, sourceName, setTotal, mode);
    return true;
}

// ---------------------------------------------------------------------------
// Value readers

const TXMLNode *TImportXMLFile::FindField(const TXMLNode *row, const QString &name)
{
    if (!row)
        return nullptr;
    // Looks at direct children only and compares names exactly in case. When a row holds an
    // element twice, the first one counts.
    const int count = row->ChildCount();
    for (int i = 0; i < count; ++i) {
        const TXMLNode *child = row->Child(i);
        if (child->name == name)
            return child;
    }
    return nullptr;
}

QString TImportXMLFile::DecodeEntities(const QString &text)
{
    return UnescapeXmlEntities(text);
}

QString TImportXMLFile::ReadText(const TXMLNode *row, const QString &name, const QString &defaultValue)
{
    // The default stands in for a missing element only; one that is present but empty gives an
    // empty text.
    const TXMLNode *field = FindField(row, name);
    if (!field)
        return defaultValue;
    // A document in standard XML form had its references decoded as it was
    // read; decoding again would turn a written "&amp;lt;" into "<".
    return field->entitiesDecoded ? field->text : DecodeEntities(field->text);
}

int32_t TImportXMLFile::ReadInteger(const TXMLNode *row, const QString &name, int32_t defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field)
        return defaultValue;
    bool ok = false;
    // Text that isn't entirely a number, or is out of range, gives the default: "12.5" does, and
    // so does "3000000000", which ReadInt64 can read.
    const int32_t value = field->text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

int64_t TImportXMLFile::ReadInt64(const TXMLNode *row, const QString &name, int64_t defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field)
        return defaultValue;
    bool ok = false;
    const int64_t value = field->text.trimmed().toLongLong(&ok, 10);
    return ok ? value : defaultValue;
}

bool TImportXMLFile::ReadBoolean(const TXMLNode *row, const QString &name, bool defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field)
        return defaultValue;
    const QString text = field->text.trimmed();
    // A single character is decided here without the default: "1" is true, while "0", "T" or "Y"
    // is false.
    if (text.size() == 1)
        return text == u'1';
    if (text.isEmpty())
        return defaultValue;
    const QString upper = text.toUpper();
    if (upper == u"TRUE")
        return true;
    if (upper == u"FALSE")
        return false;
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (ok)
        return number != 0;
    const double real = text.toDouble(&ok);
    if (ok)
        return real != 0.0;
    return defaultValue;
}

QString TImportXMLFile::DatePart(const QString &text)
{
    // Nineteen characters is the full form "dd.mm.yyyy hh:mm:ss": ten for the date, one separator,
    // eight for the time. Cutting by position works whatever the separator is.
    if (text.size() == 19)
        return text.left(10);
    // A date-only value ("dd.mm.yyyy", as table files and date columns
    // carry it) is the whole text.
    const qsizetype blank = text.indexOf(u' ');
    // Shorter forms are cut at the first blank: "5.3.2024 14:30" gives "5.3.2024".
    return blank < 0 ? text : text.left(blank);
}

QString TImportXMLFile::TimePart(const QString &text)
{
    if (text.size() == 19)
        return text.mid(11, 8);
    const qsizetype blank = text.indexOf(u' ');
    // Text without a blank is returned whole, so "14:30" reads as a time. A date alone comes back
    // whole as well and then fails in ParseXmlTime, which gives the default.
    return blank < 0 ? text : text.mid(blank + 1);
}

QDate TImportXMLFile::ReadDate(const TXMLNode *row, const QString &name, const QDate &defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    // Here an empty element counts as missing, unlike in ReadText.
    if (!field || field->text.isEmpty())
        return defaultValue;
    const QDate date = ParseXmlDate(DatePart(field->text));
    return date.isValid() ? date : defaultValue;
}

QTime TImportXMLFile::ReadTime(const TXMLNode *row, const QString &name, const QTime &defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field || field->text.isEmpty())
        return defaultValue;
    // Only the time part is judged, so a full date and time still gives its time when the date in
    // it is wrong.
    const QTime time = ParseXmlTime(TimePart(field->text));
    return time.isValid() ? time : defaultValue;
}

QDateTime TImportXMLFile::ReadDateTime(const TXMLNode *row, const QString &name, const QDateTime &defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field || field->text.isEmpty())
        return defaultValue;
    const QStringView text(field->text);
    const qsizetype blank = text.indexOf(u' ');
    // The date is tried first: "05.03.2024" becomes midnight of that day, while "14:30" fails as a
    // date and becomes 30.12.1899 14:30.
    if (blank < 0) {
        // A date alone, or a time alone (on the zero date).
        const QDate date = ParseXmlDate(text);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
        const QTime time = ParseXmlTime(text);
        return time.isValid() ? QDateTime(XmlZeroDate(), time) : defaultValue;
    }
    // Both halves have to be valid; a good date with a bad time gives the default, not midnight.
    // Trimming allows several blanks between them.
    const QDate date = ParseXmlDate(text.left(blank));
    const QTime time = ParseXmlTime(text.mid(blank + 1).trimmed());
    return date.isValid() && time.isValid() ? QDateTime(date, time) : defaultValue;
}

int TImportXMLFile::ReadPictureType(const TXMLNode *row, const QString &name, int defaultValue)
{
    const TXMLNode *field = FindField(row, name);
    if (!field || field->text.isEmpty())
        return defaultValue;
    // Blanks and case don't matter, but the name has to match whole: " jpg " gives 1, while "JPEG"
    // falls through to the default.
    const QString upper = field->text.trimmed().toUpper();
    if (upper == u"JPG")
        return 1;
    if (upper == u"GIF")
        return 2;
    if (upper == u"BMP")
        return 0;
    return defaultValue;
}

// ---------------------------------------------------------------------------
// The row pipeline

void TImportXMLFile::ResetSyncKeys(const QString &statusText, const std::function<void()> &clearInMemory,
                                   const QString &tableName)
{
    // An index built earlier in this run holds the sync keys from before the reset; the next
    // lookup that needs one builds it again.
    m_syncIndex.reset();
    ResetTableSyncKeys(statusText, clearInMemory, tableName);
}

void TImportXMLFile::BeginRows(const QString &sourceName, bool setTotal, int rowCount)
{
    // With setTotal false the Total already set is kept and rowCount goes unused.
    ShowStatus(Text(TextId(0x310E)) + QStringLiteral(" > ") + sourceName);
    if (setTotal)
        Total = rowCount;
}

uint32_t TImportXMLFile::Resolve(const TXMLNode *row, const QString &element, TReferenceKind kind, TResolveMode mode,
                                 bool createUser)
{
    // Zero means "no reference" throughout this method, whether master data is absent, the element
    // is missing or the text is blank.
    TCore_MasterData *data = Services().MasterData;
    if (!data)
        return 0;
    // A table file names a person's club by its initial and association by
    // its name (as the program's own table export writes them); a whole
    // number is a sync key. Neither is made anew.
    if ((kind == TReferenceKind::Club || kind == TReferenceKind::Block) && mode == TResolveMode::Name) {
        // "17" is looked up as sync key 17, "ABC" as a club initial or association name. A number
        // too large for 32 bits still counts as a number, and ReadInteger then turns it into 0, so
        // nothing is found.
        const QString text = ReadText(row, element).trimmed();
        bool number = false;
        text.toLongLong(&number);
        if (text.isEmpty())
            return 0;
        if (!number) {
            return kind == TReferenceKind::Club ? data->FindOrCreateClub(text, false)
                                                : data->FindOrCreateBlock(text, false);
        }
        mode = TResolveMode::SyncKey;
    }
    // These kinds are looked up by sync key whatever mode the caller asks for. A club gets here in
    // Name mode only through the switch above, which has already changed the mode.
    switch (kind) {
    case TReferenceKind::Club:
    case TReferenceKind::Frequency:
    case TReferenceKind::Championship:
    case TReferenceKind::ChampionshipEvent:
    case TReferenceKind::Registration:
        mode = TResolveMode::SyncKey;
        break;
    default:
        break;
    }
    if (mode == TResolveMode::SyncKey) {
        const int32_t syncKey = ReadInteger(row, element, 0);
        // ReadInteger also gives 0 for a missing or unreadable element, so those end here without
        // a search.
        if (syncKey == 0)
            return 0;
        switch (kind) {
        // Persons and registrations go through this class's own lookups, which may answer from an
        // index; the other kinds ask the master data directly.
        case TReferenceKind::User: return UserBySyncKey(syncKey);
        case TReferenceKind::Section: return data->FindSectionBySyncKey(syncKey);
        case TReferenceKind::Team: return data->FindTeamBySyncKey(syncKey);
        case TReferenceKind::Rule: return data->FindRuleBySyncKey(syncKey);
        case TReferenceKind::PointsScheme: return data->FindPointsSchemeBySyncKey(syncKey);
        case TReferenceKind::TransponderSet: return data->FindTransponderSetBySyncKey(syncKey);
        case TReferenceKind::TransponderSerie: return data->FindSerieBySyncKey(syncKey);
        case TReferenceKind::Host: return data->FindHostBySyncKey(syncKey);
        case TReferenceKind::Track: return data->FindTrackBySyncKey(syncKey);
        case TReferenceKind::Block: return data->FindBlockBySyncKey(syncKey);
        case TReferenceKind::Club: return data->FindClubBySyncKey(syncKey);
        case TReferenceKind::Frequency: return data->FindFrequencyBySyncKey(syncKey);
        case TReferenceKind::Championship: return data->FindChampionshipBySyncKey(syncKey);
        case TReferenceKind::ChampionshipEvent: return data->FindChampionshipEventBySyncKey(syncKey);
        case TReferenceKind::Registration: return RegistrationBySyncKey(syncKey);
        }
        return 0;
    }
    if (kind == TReferenceKind::User) {
        // "<last><delimiter><first>"; a missing element is the delimiter
        // alone and finds nobody.
        const QString delimiter = data->Settings().linkDelimiter;
        // Only this path uses createUser; the other references, and persons given by sync key,
        // ignore it.
        return data->FindOrCreateUserByName(ReadText(row, element, delimiter), createUser);
    }
    const QString name = ReadText(row, element);
    // Trimming serves the blank check only; the name is passed on with the blanks it has.
    if (name.trimmed().isEmpty())
        return 0;
    switch (kind) {
    case TReferenceKind::Section: return data->FindSectionByCodeOrName(name);
    case TReferenceKind::Team: return data->FindOrCreateTeam(name, false);
    case TReferenceKind::Rule: return data->FindRuleByName(name);
    case TReferenceKind::PointsScheme: return data->FindPointsSchemeByName(name);
    case TReferenceKind::TransponderSet: return data->FindTransponderSetByName(name);
    case TReferenceKind::TransponderSerie: return data->FindSerieByName(name);
    case TReferenceKind::Host: return data->FindHostByName(name);
    case TReferenceKind::Track: return data->FindTrackByName(name);
    case TReferenceKind::Block: return data->FindOrCreateBlock(name, false);
    default: return 0;
    }
}

// The tables whose reader merges persons (users, userdata, participants)
// or registrations (user_adds, userdata, participants): while one of them
// is read, that list's sync keys change from row to row.
namespace {
// A negative kind means that no reader is running. It counts as changing, because only RunReader
// limits how long an index lives.
bool ChangesPersonSyncKeys(int kind)
{
    return kind < 0 || kind == 0 || kind == 24 || kind == 41;
}
// Differs from the check for persons in one kind: user_adds (1) takes the place of users (0), so
// while users are read, registrations may still come from an index.
bool ChangesRegistrationSyncKeys(int kind)
{
    return kind < 0 || kind == 1 || kind == 24 || kind == 41;
}
} // namespace

uint32_t TImportXMLFile::UserBySyncKey(int32_t syncKey)
{
    // Needs master data to be present; Resolve has checked that before it calls.
    TCore_MasterData &data = *Services().MasterData;
    // While the list itself is changing, an index would miss keys set by earlier rows, so the list
    // is searched each time. Otherwise one pass builds the index: 1000 rows against 5000 persons
    // take 5000 steps and 1000 hash lookups instead of up to 5,000,000 comparisons.
    if (syncKey == 0 || ChangesPersonSyncKeys(m_readingKind))
        return data.FindUserBySyncKey(syncKey);
    if (!m_syncIndex)
        m_syncIndex = std::make_unique<TSyncKeyIndex>();
    if (!m_syncIndex->usersBuilt) {
        // The first person in list order wins, as in the list's own search.
        const TQOR_UserList &persons = data.Users();
        for (int i = 0; i < persons.Count(); ++i) {
            const TQOR_User &person = *persons.Item(i);
            // The contains check keeps the first person, as insert would replace the entry with a
            // later one. Zero means no sync key and is left out.
            if (person.GetSyncKey() != 0 && !m_syncIndex->users.contains(person.GetSyncKey()))
                m_syncIndex->users.insert(person.GetSyncKey(), person.GetKey());
        }
        m_syncIndex->usersBuilt = true;
    }
    return m_syncIndex->users.value(syncKey, 0);
}

uint32_t TImportXMLFile::RegistrationBySyncKey(int32_t syncKey)
{
    TCore_MasterData &data = *Services().MasterData;
    // Follows the same pattern as UserBySyncKey, but with its own set of changing tables.
    if (syncKey == 0 || ChangesRegistrationSyncKeys(m_readingKind))
        return data.FindPilotBySyncKey(syncKey);
    if (!m_syncIndex)
        m_syncIndex = std::make_unique<TSyncKeyIndex>();
    if (!m_syncIndex->registrationsBuilt) {
        const TQOR_UserList &persons = data.Users();
        // Registrations hang below persons, so this walks every person's list. Of duplicate sync
        // keys the first one counts, by order of persons and then by order within a person.
        for (int i = 0; i < persons.Count(); ++i) {
            const TQOR_UserAddsList &registrations = persons.Item(i)->Pilots();
            for (int j = 0; j < registrations.Count(); ++j) {
                const TQOR_UserAdds &registration = *registrations.Item(j);
                if (registration.GetSyncKey() != 0 && !m_syncIndex->registrations.contains(registration.GetSyncKey()))
                    m_syncIndex->registrations.insert(registration.GetSyncKey(), registration.GetKey());
            }
        }
        m_syncIndex->registrationsBuilt = true;
    }
    return m_syncIndex->registrations.value(syncKey, 0);
}

void TImportXMLFile::AdjustTScheme(TQOR_T_Scheme &scheme) const
{
    // Without a job the version counts as 0, so the shift is applied. A start order of 2 becomes 3
    // and 254 becomes 255; 0, 1 and 255 stay, and leaving out 255 keeps the byte from wrapping to
    // 0. Call this once per scheme, as a second call would shift again.
    const int version = Job() ? Job()->DataVersion : 0;
    // Sources before version 105 number the start orders from 2 on one
    // lower.
    if (version < 105 && scheme.GetStartOrder() > 1 && scheme.GetStartOrder() < 255)
        scheme.SetStartOrder(uint8_t(scheme.GetStartOrder() + 1));
}

void TImportXMLFile::AdjustHScheme(TQOR_H_Scheme &scheme) const
{
    const int version = Job() ? Job()->DataVersion : 0;
    // The same boundary as in AdjustTScheme: version 104 is still adjusted, 105 is not.
    if (version > 104)
        return;
    // The reseeding mode shifts from 1 on, the start order only from 2 on: a scheme holding 1 in
    // both comes out with mode 2 and start order 1. A value of 255 stays in both, since adding one
    // would wrap it to 0.
    if (scheme.GetReseedingMode() != 0 && scheme.GetReseedingMode() < 255)
        scheme.SetReseedingMode(uint8_t(scheme.GetReseedingMode() + 1));
    if (scheme.GetStartOrder() > 1 && scheme.GetStartOrder() < 255)
        scheme.SetStartOrder(uint8_t(scheme.GetStartOrder() + 1));
}
