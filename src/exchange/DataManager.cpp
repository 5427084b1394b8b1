#include "exchange/DataManager.h"

#include "exchange/DataImport.h"
#include "exchange/ImportFactory.h"

#include <exception>

TDataManager::TDataManager(TImportServices services)
    : m_factory(std::make_unique<TImportFactory>(std::move(services)))
{
}

TDataManager::~TDataManager() = default;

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
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
}

bool TDataManager::RunImport(TDataImport *job, TImportItemList *sectionMapping)
{
    if (!job)
        return true;
    m_factory->SetJob(job, sectionMapping);
    return m_factory->Run();
}

const QString &TDataManager::LastError() const
{
    return m_factory->LastError();
}

void TDataManager::Reset()
{
    m_factory->Clear();
}
