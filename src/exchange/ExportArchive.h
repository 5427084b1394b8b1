#pragma once
// The archive level of the export chain: the program's own export archive
// (.arv), a zip of the index "Export.ini", one file list per written part,
// one XML table document per exported table ("Database\users" ...) and the
// plain files copied from folders of the program folder.
//
// Parts: AddOnData, MasterData (the master tables of selected sections),
// ChampionshipData (everything one championship needs), EventData (the
// open event's tables and the master rows it uses), EventReport (its report
// folder), ReportTemplates, MediaConfiguration and LogEvent.
//
// In a run (BeginExport to SaveArchive) the archive is written to the target
// folder as it is made: every entry goes to the disk at once, a table
// document in pieces as its rows are read, so that an event of any size
// costs the memory of one piece. It is written under a provisional name
// ending in ".part" and takes its title only once it is complete; a run that
// fails removes it and leaves no file. A table whose document would hold
// more than the import reads of one table (ArchiveLimits) is refused, with
// that cause: before anything is written where the table's size shows it
// (the tables that go whole), else once its document reaches the bound.
// The parts written outside a run go into the in-memory zip of the XML
// level.

#include "exchange/ExportXml.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

enum class TArchivePart;
class TFileSyncList;
class TQOR_Event;
class TZipStreamWriter;

class TExportQORFile : public TExportXMLFile {
public:
    explicit TExportQORFile(TImportServices services);
    ~TExportQORFile() override;

    // Refills the skip masks, then the levels below.
    void Reset() override;

    // Counts the steps of the enabled parts into StepTotal and stores each
    // part's DataFiles in the job; empties the picture list. An event export
    // makes the active event the open one (EnsureActiveEvent).
    void BeginExport();

    // One part each (file list saved into Temp/ and added to the zip).
    void WriteMasterData(int mode);
    void WriteChampionshipData();
    void WriteAddOnData();
    void WriteEventData();
    void WriteEventReport();
    void WriteReportTemplates();
    void WriteMediaConfiguration();
    void WriteLogEvent();

    // Writes the index (MasterData DataFiles counts the tables written and
    // the pictures actually taken, not those counted at the start) and
    // saves the archive as "<title>.arv" in the target folder
    // (made when missing), setting ResultFile. Raises TExportError when the
    // index cannot be written, the folder cannot be made or the archive
    // cannot be saved (an older file then stays).
    void SaveArchive();
    // Empties the buffers of the XML level and drops an archive file that a
    // run began and did not finish.
    void ClearBuffers();
    // The folder the archive goes to: the job's target folder, or Export/ of
    // the program folder; with a trailing separator.
    QString ArchiveFolder() const;
    // The archive's title (without ".arv") for the job and that time stamp.
    QString ArchiveTitle(const QDateTime &now) const;

    // The 22 master tables, in the order the master-data part writes them.
    static const QStringList &MasterTables();
    // The data-kind code of a table (users 0 ... team 38, others 43).
    static int GetDataKind(const QString &table);
    // Whether the row of that key of the table goes into the archive.
    bool AcceptRecord(const QString &table, int64_t key, bool filter, int mode);
    // False for the skip masks ("*.FF2", "*.nx1", "*.DB", "*.avi", any case).
    bool IsFileAllowed(const QString &fileName) const;
    // Adds an existing picture file to the picture list (once, any case).
    void AddPictureFile(const QString &path);
    // Copies the folder (relative to the program folder, with trailing
    // separator): sub-folders first, then its allowed files; with
    // picturesOnly only the files of the picture list. Links are never
    // followed; a file whose name holds "\" is left out and reported.
    void AddFolder(const QString &folder, bool picturesOnly);
    // The allowed files of the folder and its sub-folders.
    int CountFolderFiles(const QString &folder) const;

    int32_t PictureCount = 0;
    const QStringList &PictureList() const { return m_pictureList; }
    // Files a folder copy left out (their paths relative to the program
    // folder): links, names holding "\", files that could not be read.
    const QStringList &LeftOut() const { return m_leftOut; }

protected:
    // Clears the master data's marks and marks the selected sections, their
    // rules (and ranking-list rules) and the persons and registrations in
    // them. Raises TExportError for a selected section without a rule or a
    // rule without a qualifying-heat scheme.
    void MarkSelectedSections();
    // Mode 0 counts the selected master tables, the others all of them.
    int CountMasterData(int mode);
    int CountChampionshipData();
    int CountAddOnData();
    int CountEventData();
    int CountEventReport();
    int CountReportTemplates();
    int CountMediaConfiguration();
    int CountLogEvent();

    // Writes one table document ("Database\" + table) with its rows that
    // AcceptRecord takes, adding to rowCounter; a table that cannot be
    // written is left out and the run goes on.
    void WriteTableToStream(const QString &table, int32_t &rowCounter, bool filter, int mode);

private:
    struct TAcceptSets;
    bool AcceptKind(int kind, int64_t key, bool filter, int mode);
    // The key sets of the mode, made on first use after they were dropped.
    const TAcceptSets &AcceptSets(int mode);
    void BuildAcceptSets(TAcceptSets &sets);
    // The picture a taken row names in the database (a person or
    // registration that is not in memory).
    void AddStoredPicture(const TAcceptSets &sets, int kind, int64_t key);
    // "Reports\<folder of the active event>\"; empty without one.
    QString ReportFolder() const;
    void StartPart();
    // Saves the part's list into Temp/ and adds it to the archive.
    void FinishPart(TArchivePart part);
    // Adds the entry to the zip, yielding while it is deflated.
    bool AddDeflated(const QString &entryName, const QByteArray &data);
    // Adds the file to the archive (the run's file, else the zip). False
    // when the file cannot be read; raises TExportError when the archive
    // cannot be written.
    bool AddFileEntry(const QString &sourceFile, const QString &entryName);
    // Raises TExportError with why the run's archive file cannot take the
    // entry (a full disk named as such).
    [[noreturn]] void ThrowWriteError(const QString &entryName) const;
    // Refuses a table of the list whose document would hold more than the
    // import reads of one table.
    void CheckTableSizes(const QStringList &tables);
    QString TooLargeText(const QString &table, qint64 bytes) const;
    // Opens the run's archive file in the target folder.
    void OpenArchiveFile();
    void WriteTables(const QStringList &tables, int32_t &rowCounter, bool filter, int mode);

    std::unique_ptr<TAcceptSets> m_accept;
    // The archive file of the run; none outside a run.
    std::unique_ptr<TZipStreamWriter> m_writer;
    // Files the current part added (tables and copied files).
    int32_t m_partFiles = 0;
    std::unique_ptr<TFileSyncList> m_partList;
    QStringList m_pictureList;
    QSet<QString> m_pictureKeys;
    QStringList m_skipMasks;
    QStringList m_leftOut;
};
