#include "exchange/ImportCsv.h"

TImportCSVFile::TImportCSVFile(TImportServices services) : TImportBaseFile(std::move(services)) {}

TImportCSVFile::~TImportCSVFile() = default;

void TImportCSVFile::Reset()
{
    TImportBaseFile::Reset();
}

bool TImportCSVFile::PrepareText(TDataImport &)
{
    return false;
}

bool TImportCSVFile::PrepareExcel(TDataImport &)
{
    return false;
}

bool TImportCSVFile::PrepareAssociationPackage(TDataImport &)
{
    return false;
}

bool TImportCSVFile::RunRows(int)
{
    return false;
}
