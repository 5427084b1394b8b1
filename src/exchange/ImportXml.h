#pragma once
// The XML level of the import chain: XML table documents, one database table
// per document, one child element per row, one child of a row per column:
//
//   <?xml version="1.0" encoding="UTF-16"?>
//   <users>
//     <DataRecord><key>12</key><last_name>Mueller</last_name>...</DataRecord>
//   </users>
//
// The XML file import reads one such file (ImportFile); the archive import
// loads each table document of an archive into the same document and runs
// the same row readers. Each row reader turns rows into new entities,
// translates their references into local keys (by name, or by the sync keys
// the earlier tables of the run left) and hands them to the merge routines.
//
// Documents are read by the program's own parser: a document type
// declaration is skipped unread, texts decode only the five predefined
// entities and character references; any other entity reference (&xxe;)
// stays text, and nothing is ever read from outside the document.

#include "exchange/ImportCsv.h"

#include <QByteArray>
#include <QStringView>
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

class TXMLNode;

// How a reader finds the rows its references point to.
enum class TResolveMode {
    // The XML file import: references hold names.
    Name,
    // The archive import: references hold the source's keys, found through
    // the sync keys of the rows imported before.
    SyncKey,
};

// What a reference element points to.
enum class TReferenceKind {
    User,
    Section,
    Team,
    Rule,
    PointsScheme,
    TransponderSet,
    TransponderSerie,
    Host,
    Track,
    Block,
    // Always by sync key:
    Club,
    Frequency,
    Championship,
    ChampionshipEvent,
    Registration,
};

// The data kind of a table name (exact, case-sensitive); 43 for any other.
namespace DataKind {
constexpr int kUnknown = 43;
int OfTable(const QString &tableName);
} // namespace DataKind

class TImportXMLFile : public TImportCSVFile {
public:
    explicit TImportXMLFile(TImportServices services);
    ~TImportXMLFile() override;

    void Reset() override;

    // Imports the job's XML file with the merge flags. A file that cannot be
    // read, is larger than kMaxXmlFileBytes, goes beyond a limit of table
    // documents, breaks off, holds no table element or a table that the
    // XML file import does not read raises TImportError
    // naming the file, before anything is imported; the document is cleared
    // on every path.
    bool ImportFile(int flags);
    // Loads the file into the document and identifies its table; none when
    // the file cannot be read or parsed whole or holds no table element.
    // A file beyond a limit of table documents (below) raises TImportError
    // naming the file and the limit, before a node is made.
    TXMLNode *LoadTableNode(const QString &filePath);
    // The table element of the loaded document (none without one); sets the
    // job's data kind (43 for an unknown name).
    TXMLNode *IdentifyTable();
    void ClearDocument();

    // Runs the row reader of the data kind (as an XML file import or an
    // archive part selects it); false when the kind has no reader.
    bool RunReader(int dataKind, TXMLNode *table, int flags, const QString &sourceName, bool setTotal,
                   TResolveMode mode);
    // Whether a data kind has a row reader (the archive import runs all of
    // them), and whether the XML file import reads it (21 of them).
    static bool HasReader(int dataKind);
    static bool XmlFileReads(int dataKind);

    // The bytes of a table document read into the document: UTF-16 with or
    // without its mark (either byte order), UTF-8 with or without its mark,
    // or Windows-1252; a document type declaration and comments before the
    // table element are skipped unread. True when the document was read
    // whole (TXMLDocument::IsComplete). A document beyond the nesting or
    // tag limits below is not read (the document stays empty; false).
    // These are the documents of the program's own archives: in the older
    // form their texts are read as written, without decoding anything that
    // looks like an entity reference (the older form knows none).
    static bool ParseTableDocument(TXMLDocument &document, const QByteArray &bytes);

    // Limits of a table document that no real one comes near (a table
    // nests three levels: table, row, column), checked on the text before a
    // node is made, so that a damaged or hostile file cannot take the
    // program's memory.
    static constexpr int kMaxXmlDepth = 64;
    static constexpr int kMaxXmlTagChars = 64 * 1024;
    // Elements of a table document of the XML file import.
    static constexpr qint64 kMaxXmlElements = 1'500'000;
    // Rows of a table document of the XML file import: every row becomes a
    // person (with a registration) held in memory beside the document, so
    // this bounds what an import takes of the program's memory; the same
    // bound as the table files' (TGridData::kMaxTextRecords).
    static constexpr int kMaxXmlRows = 150'000;
    // The characters of a file of the XML file import (its text as read,
    // whatever the encoding), counted before the text is made.
    static constexpr qint64 kMaxXmlChars = qint64(64) << 20;
    // A file of more bytes holds more characters in every encoding the
    // reader knows (UTF-8 takes the most: three bytes for a character as
    // the program holds it, after a byte-order mark of three; the XML export
    // writes UTF-16, two bytes a character): it is refused unread.
    static constexpr qint64 kMaxXmlFileBytes = 3 * kMaxXmlChars + 3;
    enum class TShapeFault { None, TooDeep, TagTooLong, TooManyElements, TooManyRows };
    // The first limit the document text goes beyond, read as the document
    // reader reads it ("<" starts a tag, ">" ends it). Rows are the
    // elements directly inside the table element.
    static TShapeFault CheckTableShape(QStringView text, qint64 maxElements,
                                       qint64 maxRows = std::numeric_limits<qint64>::max());
    // Decodes the five predefined entities and decimal and hexadecimal
    // character references; anything else after "&" stays as written.
    static QString DecodeEntities(const QString &text);

    // ---- Value readers: (row, element name, default) -> value -----------------
    // A missing element gives the default; so does an empty one, except for
    // texts (which give the empty text). Texts of an XML table file in the
    // older form decode the predefined entities and character references
    // (DecodeEntities), as other programs' files hold them; texts of the
    // standard form were decoded as they were read, and those of an
    // archive's documents stand as written (ParseTableDocument).
    static QString ReadText(const TXMLNode *row, const QString &name, const QString &defaultValue = {});
    static int32_t ReadInteger(const TXMLNode *row, const QString &name, int32_t defaultValue = 0);
    static int64_t ReadInt64(const TXMLNode *row, const QString &name, int64_t defaultValue = 0);
    static bool ReadBoolean(const TXMLNode *row, const QString &name, bool defaultValue = false);
    static QDate ReadDate(const TXMLNode *row, const QString &name, const QDate &defaultValue);
    static QTime ReadTime(const TXMLNode *row, const QString &name, const QTime &defaultValue);
    static QDateTime ReadDateTime(const TXMLNode *row, const QString &name, const QDateTime &defaultValue);
    // "JPG" 1, "GIF" 2, "BMP" 0, else the default.
    static int ReadPictureType(const TXMLNode *row, const QString &name, int defaultValue = 0);
    // The date and time parts of a value ("dd.mm.yyyy hh:mm:ss").
    static QString DatePart(const QString &text);
    static QString TimePart(const QString &text);
    // The first child of the row with exactly that name, or none.
    static const TXMLNode *FindField(const TXMLNode *row, const QString &name);

    // ---- Row readers (table element, merge flags, source name, set-total
    // flag, resolution mode) ------------------------------------------------
    void ReadUsers(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadUserAdds(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadUserData(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadParticipants(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadClubs(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadTeams(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadSections(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadRules(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadESchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadTSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadHSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadFSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadCHSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadTransponderSets(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadTransponderSeries(TXMLNode *table, int flags, const QString &source, bool setTotal,
                               TResolveMode mode);
    void ReadTransponders(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadHosts(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadTracks(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadGSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadPSchemes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadPointItems(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadRecords(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadCountries(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadFrequencies(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadFrequencyLocks(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadBlocks(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadEventTypes(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadChampionships(TXMLNode *table, int flags, const QString &source, bool setTotal, TResolveMode mode);
    void ReadChampionshipEvents(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                TResolveMode mode);
    void ReadChampionshipRanks(TXMLNode *table, int flags, const QString &source, bool setTotal,
                               TResolveMode mode);
    void ReadChampionshipResults(TXMLNode *table, int flags, const QString &source, bool setTotal,
                                 TResolveMode mode);

protected:
    // ---- The row pipeline shared by the row readers --------------------------
    // Drops the sync-key index of the readers, then ResetTableSyncKeys.
    void ResetSyncKeys(const QString &statusText, const std::function<void()> &clearInMemory,
                       const QString &tableName);
    // Status 12558 " > " source, and with setTotal the total = rowCount.
    void BeginRows(const QString &sourceName, bool setTotal, int rowCount);
    using TImportBaseFile::EndRow;
    // The local key a reference element stands for (0 when none). In name
    // mode a person is created when createUser is set and none of that name
    // exists.
    uint32_t Resolve(const TXMLNode *row, const QString &element, TReferenceKind kind, TResolveMode mode,
                     bool createUser = false);
    using TImportBaseFile::SyncError;
    // The version adjustments of T- and H-schemes (by the job's data
    // version).
    void AdjustTScheme(TQOR_T_Scheme &scheme) const;
    void AdjustHScheme(TQOR_H_Scheme &scheme) const;

private:
    enum class TLoadFailure {
        None,
        Unreadable,
        TooLarge,
        Incomplete,
        NoTable,
        TooDeep,
        TagTooLong,
        TooManyElements,
        TooManyRows,
        TooManyChars
    };
    TXMLNode *LoadTable(const QString &filePath, TLoadFailure &failure);
    // The text of that id filled with the values; the file is added when
    // the text does not show it.
    QString FailureText(int textId, const QString &filePath, const QString &tableName = {}) const;
    // The text of a limit the file goes beyond (%s the file, %d the limit).
    QString LimitText(int textId, const QString &filePath, qint64 limit) const;
    // Raises TImportError for a failure that is a limit; nothing else.
    void RefuseBeyondLimit(TLoadFailure failure, const QString &filePath) const;
    // A person row of an XML file (fromFile) without any name is refused
    // and logged with its row number; true then.
    bool RefusedWithoutName(const TQOR_User &person, bool fromFile, int rowNumber);

    // Persons and registrations by sync key, for the look-ups of the big
    // tables: built on first use inside one RunReader of a table that
    // changes neither list's sync keys, dropped when the table ends.
    struct TSyncKeyIndex;
    std::unique_ptr<TSyncKeyIndex> m_syncIndex;
    int m_readingKind = -1;
    uint32_t UserBySyncKey(int32_t syncKey);
    uint32_t RegistrationBySyncKey(int32_t syncKey);
};
