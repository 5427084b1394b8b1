#include "exchange/DataManager.h"

#include "exchange/DataExport.h"
#include "exchange/DataImport.h"
#include "exchange/ExportFactory.h"
#include "exchange/ImportFactory.h"

#include <exception>
#include <new>

TDataManager::TDataManager(TImportServices services)
    : m_factory(std::make_unique<TImportFactory>(services)),
      m_exportFactory(std::make_unique<TExportFactory>(std::move(services)))
{
    Reset();
}

TDataManager::~TDataManager()
{
    // The import chain goes first, then the export chain.
    m_factory.reset();
    m_exportFactory.reset();
}

bool TDataManager::PrepareImport(TDataImport *job)
{
    if (!job)
        return false;
    try {
        switch (job->ImportKind) {
        case ImportKind::kCsv: return m_factory->PrepareText(*job);
        case ImportKind::kExcel: return m_factory->PrepareExcel(*job);
        case ImportKind::kArchive: return m_factory->PrepareArchive(*job);
        case ImportKind::kAssociation: return m_factory->PrepareAssociationPackage(*job);
        default: return false;
        }
    } catch (const std::bad_alloc &) {
        // A file that takes more memory than there is: named with that
        // cause, and what was read of it given back.
        return m_factory->PrepareBrokenOff(job->FileName, true, QString());
    } catch (const std::exception &error) {
        return m_factory->PrepareBrokenOff(job->FileName, false, QString::fromUtf8(error.what()));
    } catch (...) {
        return m_factory->PrepareBrokenOff(job->FileName, false, QString());
    }
}

bool TDataManager::RunImport(TDataImport *job, TImportItemList *sectionMapping)
{
    if (!job)
        return true;
    m_factory->SetJob(job, sectionMapping);
    const bool done = m_factory->Run();
    m_lastError = done ? QString() : m_factory->LastError();
    return done;
}

bool TDataManager::RunExport(TDataExport *job)
{
    if (!job)
        return true;
    // The factory catches every failure of the run; nothing may escape into
    // the wizard's event handler all the same.
    bool done = false;
    try {
        done = m_exportFactory->Run(job);
        m_lastError = done ? QString() : m_exportFactory->LastError();
    } catch (const std::exception &error) {
        m_lastError = QString::fromUtf8(error.what());
    } catch (...) {
        m_lastError = m_exportFactory->LastError();
    }
    return done;
}

const QString &TDataManager::LastError() const
{
    return m_lastError;
}

void TDataManager::Reset()
{
    m_factory->Clear();
    m_exportFactory->ClearBuffers();
}
