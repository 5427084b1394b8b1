#pragma once
// The import factory: the last level of the import chain and the one import
// object the program talks to. It takes an import job, runs it whole or not
// at all, and ends it.
//
// A run (Run):
//   1. checks the source without changing anything (an archive: CheckArchive;
//      an XML file: it must load whole and hold a known table);
//   2. BeginImport: counters, Temp/ emptied, hidden persons loaded so the
//      import can match them, the import log of the run;
//   3. the race manager's open event closed when the run changes master
//      data (its sections and registrations are master-data objects); for
//      an archive with event data the held event archived and the event
//      tables emptied;
//   4. one transaction over the master-data and event databases takes every
//      merge, the new event and its rows, the migration steps and the end
//      steps of EndImport, and commits;
//   5. after the commit the staged plain files are put in place, the master
//      data and the report engine reloaded as the import needs, and the
//      event closed in step 3 opened again (unless the import archived it).
// On a failure or Cancel the transaction is rolled back, staged files are
// dropped, the archived event is restored and opened again, the master data
// reloaded (the merges changed the lists in memory), the hidden persons
// removed and Temp/ emptied: the program is as it was, and LastError says
// why.

#include "exchange/ImportArchive.h"

class TImportFactory : public TImportQORFile {
public:
    explicit TImportFactory(TImportServices services);
    ~TImportFactory() override;

    // Zeroes the counters, empties the document, refills the masks.
    void Reset() override;
    // Empties the archive object and the document.
    void Clear();
    // Remembers the job and the section mapping (both borrowed).
    TImportFactory &SetJob(TDataImport *job, TImportItemList *sectionMapping = nullptr);

    // The whole run of the job set by SetJob (steps above). False when it
    // failed or was cancelled (see LastError, Cancelled); the program is then
    // as before the run.
    bool Run();
    const QString &LastError() const { return m_lastError; }
    bool Cancelled() const { return m_cancelled; }

    void BeginImport();
    // By merge mode 0..3 the entry point of flags 1, 2, 3 or 8; any other
    // mode does nothing.
    void RunXml();
    void RunGrid();
    void RunArchive();
    void RunAssociation();
    void EndImport();
    // Deletes what lies directly in Temp/ (files and links; sub-folders
    // stay).
    void ClearTemp();

    // The progress total of an archive job by its enabled parts.
    static int32_t ArchiveTotal(const TDataImport &job);
    // The merge flags of a merge mode (0 for an unknown mode).
    static int FlagsOfMode(int mergeMode);

private:
    // Step 1 of a run: raises TImportError when the source is not whole.
    void CheckSource();
    // The run step of the job's import kind.
    void RunStep();
    // EndImport but Finish: inside the run's transaction.
    void RunEndSteps();
    // The queued data scripts on the event held in the event tables.
    void RunMigrationSteps();
    // Every synchronised rule without a practice scheme gets one.
    void EnsurePracticeSchemes();
    // Whether the run brings an event (an archive whose event part lists
    // event tables); the archive must be open.
    bool ImportsEventData() const;
    bool ImportsMasterData() const;
    // Step 5: files put in place, what the import changed reloaded.
    void AfterCommit(uint32_t openBefore);
    // The way back after a failure or Cancel. A source refused before the
    // run began keeps its own text (it says that nothing was imported).
    void Undo(bool began, uint32_t openBefore, const QString &error, bool refused = false);
    // ReloadMasterData with the race manager's event closed first; what
    // fails is added to the problems.
    void ReloadMasterDataClosed(QStringList &problems);
    // Opens the event again unless it is open, gone or archived.
    void ReopenEvent(uint32_t eventKey, QStringList &problems);
    // A database error of the run as the organiser reads it: the files the
    // run writes and the cause, without SQL.
    QString NotStoredText(const QString &error) const;
    // A failure: a line in the import log and a system message.
    void Report(const QString &text);

    QString m_lastError;
    bool m_cancelled = false;
    // ImportsEventData of the run under way.
    bool m_importsEvent = false;
};
