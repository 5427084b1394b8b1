#pragma once
// The backups of the database files under Backup/.
//
// For now the core only creates and frees it; making and restoring backups
// come with the event archive and backup.

class TCore_BackupManager {
public:
    TCore_BackupManager() = default;
    TCore_BackupManager(const TCore_BackupManager &) = delete;
    TCore_BackupManager &operator=(const TCore_BackupManager &) = delete;
};
