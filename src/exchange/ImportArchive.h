#pragma once
// The archive level of the import chain: the program's own export archive
// (.arv, a ZIP file) with its index "Export.ini", one file list per part
// ("MasterData.ini" ...), database tables as XML table documents under
// Database\ and plain files (pictures, report pages, templates, style sheets,
// media settings).
//
// The parts are imported in a fixed order (AddOnData, MasterData,
// ChampionshipData, EventData, EventReport, ReportTemplates,
// MediaConfiguration); a whole event replaces the event held in the event
// tables (ImportArchiveEvent.cpp).
//
// Safety: the archive is checked whole before anything changes
// (CheckArchive): every listed entry must exist, unpack with a good CRC and,
// for tables, parse whole; every plain file's name must be safe and lie in
// the folders of its part, and no two plain files (nor a plain file and
// what the program folder holds) may be a file and a folder of one name;
// sizes must fit the disk. No entry is unpacked past a limit of its kind
// (256 MB for a table, 64 MB for any other file), whatever its headers say. Plain files are never
// written into the program folder during the run: they are staged in a
// folder of Temp/ and put in place by CommitStagedFiles only after the
// database transaction committed (DropStagedFiles otherwise).

#include "exchange/ImportXml.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

enum class TArchivePart;
class TFileSyncItem;
class TFileSyncList;
class TImportItemList;
class TQOR_Event;
struct TArchiveEventMaps;

class TImportQORFile : public TImportXMLFile {
public:
    explicit TImportQORFile(TImportServices services);
    ~TImportQORFile() override;

    // Refills the never-extract masks ("*.FF2", "*.nx1", "*.DB") and resets
    // the level above.
    void Reset() override;

    // Reads the index of the job's archive into the job (through Temp/);
    // false when the archive cannot be opened or has no readable index.
    bool PrepareArchive(TDataImport &job);
    // The sections of the archive's "Database\sections" table, for the
    // section mapping; empty when there is none.
    std::unique_ptr<TImportItemList> ReadSectionList();

    // Checks the job's archive whole for the enabled parts without changing
    // anything (see above); raises TImportError naming the entry or the
    // fault. Leaves the archive open.
    void CheckArchive();

    // The run of an archive import with merge flags 1, 2, 3 or 8 (8 imports
    // nothing). Raises on any failure.
    bool RunArchive(int flags);
    bool OpenArchive();
    void CloseArchive();

    // Unpacks the entry and parses it as a table document in the archive's
    // encoding; the table element (the job's data kind set), or none when
    // the entry is missing, larger than a table may be, or cannot be
    // unpacked or parsed.
    TXMLNode *LoadDataFile(const QString &entryName);
    // False when the file name matches a never-extract mask.
    bool IsExtractable(const QString &fileName) const;
    void ResetSkipMasks();
    // Closes the master-data dialogs, then clears and reloads all master
    // data (status 12563).
    void ReloadMasterData();

    // ---- Plain files of the run --------------------------------------------
    // Raises TImportError naming them when staged files would clash when put
    // in place: a file where another needs a folder, or where the program
    // folder has a folder, or a folder needed where it has a file. The
    // factory calls it before the run's transaction commits, so that such
    // an archive is refused whole.
    void CheckStagedFiles() const;
    // Moves the staged files into their places below the program folder
    // (replacing what is there), then drops the staging folder. False when
    // a file could not be put in place; the others still are.
    bool CommitStagedFiles(QStringList *failed = nullptr);
    // Drops the staged files and the staging folder.
    void DropStagedFiles();
    // Whether the run imported report templates (the report engine is then
    // reloaded after the commit).
    bool TemplatesImported() const { return m_templatesImported; }
    // Whether the run imported the master-data part (the master data are
    // then reloaded after the commit).
    bool MasterDataImported() const { return m_masterDataImported; }
    // The files staged so far (staged copy, target), for the tests and the
    // factory's report.
    int StagedCount() const { return static_cast<int>(m_staged.size()); }
    // The most bytes one entry was unpacked to since the last check of an
    // archive, also of an entry that was refused (for the tests).
    qint64 LargestUnpacked() const { return m_largestUnpacked; }

    // ---- The event data part -------------------------------------------------
    // Archives the event held in the event tables and empties them; the
    // factory calls it before the run's transaction starts (the swap of the
    // event database cannot happen inside one). False when archiving failed.
    bool PrepareEventTables();
    // Why PrepareEventTables failed: that the held event could not be
    // archived, then the file and the cause the archive manager gave.
    QString ArchiveEventFailure() const;
    // The event that PrepareEventTables archived (its key), 0 for none.
    uint32_t ArchivedEventKey() const { return m_archivedEventKey; }
    void ImportEventData(int flags);
    uint32_t CreateImportedEvent();
    uint32_t MapGroup(int32_t archiveKey) const;
    uint32_t MapPilot(int32_t archiveKey) const;
    uint32_t MapEvent(int32_t archiveKey) const;
    uint32_t MapTimeTable(int32_t archiveKey) const;
    void ClearKeyMaps();
    // The event migration steps queued by the event import ("17").
    const QStringList &MigrationSteps() const { return m_migrationSteps; }

private:
    // The reader of one event table (data kinds 20 to 31): every row is
    // inserted with its references renumbered, or counted as skipped when
    // one it needs is not found.
    void ReadEventRows(int dataKind, TXMLNode *table, bool setTotal);
    // The key maps, made on first use.
    TArchiveEventMaps &EventMaps();

protected:
    // A part's common steps: its list, its plain files (extracted, filtered
    // or not at all), its data files by the part's data kinds.
    void ImportPart(TArchivePart part, int flags);
    void ImportMasterData(int flags);

    std::vector<QString> m_skipMasks;
    QStringList m_migrationSteps;
    uint32_t m_newEventKey = 0;
    uint32_t m_archivedEventKey = 0;
    bool m_eventTablesPrepared = false;
    bool m_templatesImported = false;
    // Staged plain files: the staged copy and its target (full paths).
    struct TStagedFile {
        QString Staged;
        QString Target;
    };
    std::vector<TStagedFile> m_staged;
    QString m_stageFolder;
    std::unique_ptr<TArchiveEventMaps> m_eventMaps;

private:
    // Unpacks the entry a piece at a time into the sink, its CRC checked,
    // never more than maxSize bytes: refused unread when its headers declare
    // more, stopped as soon as the bytes pass the limit. Raises TImportError
    // naming the entry when it is missing, too large or damaged; the number
    // of bytes, or -1 when the sink stopped the unpacking.
    qint64 UnpackEntry(const QString &entryName, qint64 maxSize,
                       const std::function<bool(const char *, qint64)> &sink);
    // The bytes of an entry (UnpackEntry into memory).
    QByteArray ExtractEntry(const QString &entryName, qint64 maxSize);
    // Unpacks the entry only to test it, holding nothing; its size.
    qint64 CheckEntry(const QString &entryName, qint64 maxSize);
    // Parses the bytes as a table document in the document of the import
    // object: the table element (the job's data kind set), or none.
    TXMLNode *ParseDataFile(const QByteArray &bytes);
    // The part list of the part from the open archive; false when the
    // archive has none.
    bool ReadPartList(TArchivePart part, TFileSyncList &list);
    // Checks one part's list: data files and plain files (see CheckArchive).
    // The targets of its plain files (relative to the program folder) are
    // added to targets.
    void CheckPart(TArchivePart part, QString &reportFolder, QHash<QString, qint64> &needByFolder,
                   QStringList &targets);
    // Unpacks a plain file of the part into the staging folder (nothing for
    // a never-extract name of a filtered part); raises for a refused entry.
    void StagePlainFile(TArchivePart part, const TFileSyncItem &item);
    QString EnsureStageFolder();

    bool m_archiveOpen = false;
    bool m_masterDataImported = false;
    qint64 m_largestUnpacked = 0;
    // The one report folder below Reports/ that the event report part of
    // the run writes into.
    QString m_reportFolder;
    // Target (full path) -> index in m_staged.
    QHash<QString, int> m_stagedIndex;
};

// True when the text is at least as long as the prefix and begins with it
// (letter case counts).
bool StartsWith(const QString &text, const QString &prefix);
