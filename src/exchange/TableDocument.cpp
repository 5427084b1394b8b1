// The table document of the export archive.

#include "exchange/TableDocument.h"

#include "common/XmlDocument.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QHash>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Column name -> kind of every registered map, by table; built once.
const QHash<QString, QHash<QString, TColumnKind>> &MappedKinds()
{
    static const QHash<QString, QHash<QString, TColumnKind>> kinds = [] {
        QHash<QString, QHash<QString, TColumnKind>> result;
        for (const TEntityRegistry::TEntry &entry : TEntityRegistry::All()) {
            const TColumnMap &map = entry.columns();
            QHash<QString, TColumnKind> &table = result[map.GetTable()];
            for (const TColumn &column : map.GetColumns()) {
                // Two entities over one table: the first map's kind counts.
                if (!table.contains(column.name))
                    table.insert(column.name, column.kind);
            }
        }
        return result;
    }();
    return kinds;
}

TColumnKind KindOfDeclaredType(const QString &declaredType)
{
    const QString type = declaredType.trimmed().toUpper();
    if (type.contains(QLatin1String("INT")))
        return TColumnKind::Integer;
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
        || type.contains(QLatin1String("DOUB")))
        return TColumnKind::Real;
    if (type.contains(QLatin1String("BLOB")))
        return TColumnKind::Blob;
    return TColumnKind::Text;
}

QString ValueText(const TSqliteStatement &row, int index, TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::Boolean:
        return row.ColumnInt(index) != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case TColumnKind::DateTime: {
        // Fractions of a second (a passing's time stamp) follow the seconds
        // as milliseconds; a whole second is written as it always was.
        const QDateTime value = row.ColumnDateTime(index);
        if (!value.isValid())
            return QStringLiteral("30.12.1899 00:00:00");
        return value.toString(value.time().msec() != 0 ? QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")
                                                       : QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    case TColumnKind::Real:
        return TableDocument::RealText(row.ColumnDouble(index));
    case TColumnKind::Blob:
        return QString::fromLatin1(row.ColumnBlob(index).toHex().toUpper());
    case TColumnKind::Integer:
    case TColumnKind::Int64:
    case TColumnKind::ForeignKey:
    case TColumnKind::Text:
        // SQLite gives a whole number as its decimal text; a text as stored.
        return row.ColumnText(index);
    }
    return row.ColumnText(index);
}

} // namespace

namespace TableDocument {

TColumnKind ColumnKindOf(const QString &table, const QString &column, const QString &declaredType)
{
    const auto &kinds = MappedKinds();
    const auto tableIt = kinds.constFind(table);
    if (tableIt != kinds.constEnd()) {
        const auto columnIt = tableIt->constFind(column);
        if (columnIt != tableIt->constEnd())
            return *columnIt;
    }
    return KindOfDeclaredType(declaredType);
}

QString RealText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

namespace {

// Walks the table's rows in table order: onStart(names, rows) once the
// columns are known (rows: the table's row count when countRows, else -1), onRecord(names, kinds, row) for every row taken, afterRow after every
// row. Answers the number of rows taken.
template <class OnStart, class OnRecord>
int WalkRows(TNexus_ServerEngine &engine, const QString &table, const TAcceptRow &accept, const TAfterRow &afterRow,
             bool countRows, OnStart onStart, OnRecord onRecord)
{
    TNexusTable *found = engine.FindTable(table);
    if (!found || !found->IsOpen())
        throw std::runtime_error("table " + table.toStdString() + " is not in the database");

    TSqliteDb &db = engine.GetDatabase();
    // The declared types of the columns, in their order.
    QStringList names;
    std::vector<TColumnKind> kinds;
    {
        TSqliteStatement info = db.Prepare(QStringLiteral("PRAGMA ") + QuoteIdentifier(found->GetSchemaName())
                                           + QStringLiteral(".table_info(") + QuoteIdentifier(table)
                                           + QStringLiteral(")"));
        const int nameField = info.ColumnIndex(QStringLiteral("name"));
        const int typeField = info.ColumnIndex(QStringLiteral("type"));
        while (info.Step()) {
            const QString name = info.ColumnText(nameField);
            names << name;
            kinds.push_back(ColumnKindOf(table, name, info.ColumnText(typeField)));
        }
    }
    if (names.isEmpty())
        throw std::runtime_error("table " + table.toStdString() + " has no columns");
    int64_t rowCount = -1;
    if (countRows) {
        TSqliteStatement count =
            db.Prepare(QStringLiteral("SELECT count(*) FROM ") + found->GetQualifiedName());
        if (count.Step())
            rowCount = count.ColumnInt(0);
    }
    onStart(names, rowCount);

    QStringList quoted;
    for (const QString &name : names)
        quoted << QuoteIdentifier(name);
    TSqliteStatement rows = db.Prepare(QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", "))
                                       + QStringLiteral(" FROM ") + found->GetQualifiedName()
                                       + QStringLiteral(" ORDER BY rowid"));
    int taken = 0;
    while (rows.Step()) {
        const int64_t key = rows.ColumnInt(0);
        if (!accept || accept(key)) {
            ++taken;
            onRecord(names, kinds, rows);
        }
        if (afterRow)
            afterRow();
    }
    return taken;
}

// The rows after which the document's room is made, and the most made.
constexpr int64_t kRowsToEstimate = 256;
constexpr double kMostToReserve = 1024.0 * 1024.0 * 1024.0;

// Text appended straight as UTF-16 LE bytes, so the finished document needs
// no conversion (a big table's document is tens of megabytes).
class TUtf16Writer {
public:
    explicit TUtf16Writer(QByteArray &bytes) : m_bytes(bytes) {}

    TUtf16Writer &operator<<(QStringView text)
    {
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            m_bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        } else {
            for (QChar c : text) {
                const char16_t u = c.unicode();
                m_bytes.append(char(u & 0xFF));
                m_bytes.append(char(u >> 8));
            }
        }
        return *this;
    }
    TUtf16Writer &operator<<(const QString &text) { return *this << QStringView(text); }
    TUtf16Writer &operator<<(const char16_t *text) { return *this << QStringView(text); }

    // An element text as TXMLDocument writes it.
    void Escaped(const QString &value)
    {
        // Also a value that begins or ends with a blank or control
        // character, which the reader would trim.
        if (value.contains(u'<') || value.contains(u'@') || value.front().unicode() <= 0x20
            || value.back().unicode() <= 0x20)
            *this << EscapeLessThan(value);
        else
            *this << value;
    }

private:
    QByteArray &m_bytes;
};

} // namespace

int Build(TNexus_ServerEngine &engine, const QString &table, TXMLDocument &document, const TAcceptRow &accept,
          const TAfterRow &afterRow)
{
    document.NewDocument();
    TXMLNode *root = nullptr;
    return WalkRows(
        engine, table, accept, afterRow, false,
        [&](const QStringList &, int64_t) {
            root = document.Root().NewChild();
            root->name = table;
        },
        [&](const QStringList &names, const std::vector<TColumnKind> &kinds, const TSqliteStatement &row) {
            TXMLNode *record = root->NewChild();
            record->name = QStringLiteral("DataRecord");
            for (int i = 0; i < int(names.size()); ++i) {
                if (row.IsNull(i))
                    continue;
                TXMLNode *field = record->NewChild();
                field->name = names[i];
                field->text = ValueText(row, i, kinds[size_t(i)]);
            }
        });
}

namespace {

const char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
// "  <DataRecord/>\r\n", the least a row gives.
constexpr qint64 kLeastRecordChars = 17;
// "    <" name "/>\r\n" less the name: the least a value gives.
constexpr qint64 kLeastValueChars = 9;

// The document into bytes; with flush, the bytes are handed to it whenever
// they reach a piece and then dropped.
int Produce(TNexus_ServerEngine &engine, const QString &table, QByteArray &bytes, const TSink *flush,
            const TAcceptRow &accept, const TAfterRow &afterRow)
{
    bytes = QByteArray("\xFF\xFE", 2);
    if (flush)
        bytes.reserve(kPieceSize + kPieceSize / 4);
    TUtf16Writer out(bytes);
    out << kDeclaration;
    // The start and end tags of the fields, made once per table.
    QStringList openTags, closeTags, emptyTags;
    bool anyRecord = false;
    // A document of tens of megabytes grown step by step would be copied
    // whole at every step, each copy one long pause between two rows; the
    // room is made once instead, from the size of the first rows.
    int64_t rowCount = -1;
    int64_t visited = 0;
    const TAfterRow reserveAfterRow = [&] {
        if (flush) {
            if (bytes.size() >= kPieceSize) {
                (*flush)(bytes);
                bytes.resize(0);
            }
        } else if (++visited == kRowsToEstimate && rowCount > visited) {
            const double estimate = double(bytes.size()) / double(visited) * double(rowCount) * 1.125 + 65536.0;
            if (estimate > double(bytes.capacity()))
                bytes.reserve(qsizetype(std::min(estimate, kMostToReserve)));
        }
        if (afterRow)
            afterRow();
    };
    const int taken = WalkRows(
        engine, table, accept, reserveAfterRow, !flush,
        [&](const QStringList &names, int64_t rows) {
            rowCount = rows;
            for (const QString &name : names) {
                openTags << QStringLiteral("    <") + name + u'>';
                closeTags << QStringLiteral("</") + name + QStringLiteral(">\r\n");
                emptyTags << QStringLiteral("    <") + name + QStringLiteral("/>\r\n");
            }
        },
        [&](const QStringList &names, const std::vector<TColumnKind> &kinds, const TSqliteStatement &row) {
            if (!anyRecord) {
                out << u"<" << table << u">\r\n";
                anyRecord = true;
            }
            const int count = int(names.size());
            bool anyField = false;
            for (int i = 0; i < count && !anyField; ++i)
                anyField = !row.IsNull(i);
            if (!anyField) {
                out << u"  <DataRecord/>\r\n";
                return;
            }
            out << u"  <DataRecord>\r\n";
            for (int i = 0; i < count; ++i) {
                if (row.IsNull(i))
                    continue;
                const QString value = ValueText(row, i, kinds[size_t(i)]);
                if (value.isEmpty()) {
                    out << emptyTags[i];
                } else {
                    out << openTags[i];
                    out.Escaped(value);
                    out << closeTags[i];
                }
            }
            out << u"  </DataRecord>\r\n";
        });
    if (anyRecord)
        out << u"</" << table << u">\r\n";
    else
        out << u"<" << table << u"/>\r\n";
    if (flush) {
        (*flush)(bytes);
        bytes.resize(0);
    }
    return taken;
}

} // namespace

int BuildBytes(TNexus_ServerEngine &engine, const QString &table, QByteArray &bytes, const TAcceptRow &accept,
               const TAfterRow &afterRow)
{
    return Produce(engine, table, bytes, nullptr, accept, afterRow);
}

int WriteBytes(TNexus_ServerEngine &engine, const QString &table, const TSink &sink, const TAcceptRow &accept,
               const TAfterRow &afterRow)
{
    QByteArray piece;
    return Produce(engine, table, piece, &sink, accept, afterRow);
}

qint64 LeastBytes(TNexus_ServerEngine &engine, const QString &table)
{
    TNexusTable *found = engine.FindTable(table);
    if (!found || !found->IsOpen())
        throw std::runtime_error("table " + table.toStdString() + " is not in the database");
    TSqliteDb &db = engine.GetDatabase();
    QStringList names;
    {
        TSqliteStatement info = db.Prepare(QStringLiteral("PRAGMA ") + QuoteIdentifier(found->GetSchemaName())
                                           + QStringLiteral(".table_info(") + QuoteIdentifier(table)
                                           + QStringLiteral(")"));
        const int nameField = info.ColumnIndex(QStringLiteral("name"));
        while (info.Step())
            names << info.ColumnText(nameField);
    }
    QStringList counts{QStringLiteral("count(*)")};
    for (const QString &name : names)
        counts << QStringLiteral("count(") + QuoteIdentifier(name) + u')';
    TSqliteStatement count = db.Prepare(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", "))
                                        + QStringLiteral(" FROM ") + found->GetQualifiedName());
    // The mark and the declaration; the root's tags are left out.
    qint64 chars = qint64(std::char_traits<char16_t>::length(kDeclaration));
    if (count.Step()) {
        chars += count.ColumnInt(0) * kLeastRecordChars;
        for (int i = 0; i < int(names.size()); ++i)
            chars += count.ColumnInt(i + 1) * (kLeastValueChars + names[i].size());
    }
    return 2 + 2 * chars;
}

} // namespace TableDocument
