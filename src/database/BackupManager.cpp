/*
 * Prepares the backup paths; the program folder gets its trailing slash first because both
 * sub-folder names are simply appended.
 */
#include "database/BackupManager.h"

#include "common/FileUtils.h"

#include <QDir>

TCore_BackupManager::TCore_BackupManager(const QString &programFolder)
    : m_programFolder(FolderWithSlash(programFolder))
{
    m_hasBackupFolder = QDir().mkpath(GetBackupFolder());
    ListFiles(m_programFolder + QStringLiteral("Database/"), false, m_databaseFiles, true);
}
