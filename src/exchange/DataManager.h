#pragma once
// The import and export facade: the core creates it at start-up with the
// services of the import chain and keeps it for the life of the program.
// The import wizard prepares a job (PrepareImport reads what the file
// offers) and runs it (RunImport). Exports come with the export chain.

#include "exchange/ImportHost.h"

#include <QString>

#include <memory>

class TDataImport;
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
    const QString &LastError() const;
    // Empties the factory's archive and document.
    void Reset();

    TImportFactory &Factory() { return *m_factory; }

private:
    std::unique_ptr<TImportFactory> m_factory;
};
