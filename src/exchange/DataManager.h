#pragma once
// The import and export facade: the core creates it at start-up with the
// services of both chains and keeps it for the life of the program. The
// import wizard prepares a job (PrepareImport reads what the file offers)
// and runs it (RunImport); the export wizard runs its job (RunExport).

#include "exchange/ImportHost.h"

#include <QString>

#include <memory>

class TDataExport;
class TDataImport;
class TExportFactory;
class TImportFactory;
class TImportItemList;

class TDataManager {
public:
    explicit TDataManager(TImportServices services);
    ~TDataManager();
    TDataManager(const TDataManager &) = delete;
    TDataManager &operator=(const TDataManager &) = delete;

    // By import kind: 2 text, 3 Excel, 4 archive (its index), 5 association
    // package; false for other kinds, for no job and on any failure.
    bool PrepareImport(TDataImport *job);
    // Runs the job whole or not at all; true for no job. On false,
    // LastError says why.
    bool RunImport(TDataImport *job, TImportItemList *sectionMapping = nullptr);
    // Writes the job's file whole or not at all; true for no job. On false,
    // LastError says why.
    bool RunExport(TDataExport *job);
    // The cause of the last failed run (import or export).
    const QString &LastError() const;
    // Empties both factories' archives, streams and documents.
    void Reset();

    TImportFactory &Factory() { return *m_factory; }
    TExportFactory &ExportFactory() { return *m_exportFactory; }

private:
    std::unique_ptr<TImportFactory> m_factory;
    std::unique_ptr<TExportFactory> m_exportFactory;
    QString m_lastError;
};
