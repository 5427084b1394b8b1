#pragma once
// The CSV and Excel level of the import chain: master data from CSV, TXT and
// Excel files and association packages, with the columns paired to the
// program's fields.
//
// Only the entry points exist so far; each answers false (nothing read,
// nothing imported) until the tabular import is built.

#include "exchange/ImportBase.h"

class TImportCSVFile : public TImportBaseFile {
public:
    explicit TImportCSVFile(TImportServices services);
    ~TImportCSVFile() override;

    void Reset() override;

    bool PrepareText(TDataImport &job);
    bool PrepareExcel(TDataImport &job);
    bool PrepareAssociationPackage(TDataImport &job);
    // The rows of the prepared file, merged by the flags; false when nothing
    // was prepared.
    bool RunRows(int flags);
};
