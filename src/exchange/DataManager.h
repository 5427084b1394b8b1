#pragma once
// The import and export facade with its import and export factories.
//
// For now the core only creates and frees it; the imports and exports come
// with the import and export.

class TDataManager {
public:
    TDataManager() = default;
    TDataManager(const TDataManager &) = delete;
    TDataManager &operator=(const TDataManager &) = delete;
};
