#pragma once
// The backups of the database files: at creation the manager makes sure the
// Backup folder exists below the program folder and lists the files of the
// Database folder. Making the backups themselves is QOR Backup's work, which
// reads the data folders on its own.

#include <QString>
#include <QStringList>

class TCore_BackupManager {
public:
    // Creates Backup/ below the program folder when missing and lists the
    // files of Database/ (not its sub-folders) with their full paths.
    explicit TCore_BackupManager(const QString &programFolder);
    TCore_BackupManager(const TCore_BackupManager &) = delete;
    TCore_BackupManager &operator=(const TCore_BackupManager &) = delete;

    const QString &GetProgramFolder() const { return m_programFolder; }
    // Backup/ below the program folder, with trailing '/'.
    QString GetBackupFolder() const { return m_programFolder + QStringLiteral("Backup/"); }
    // Whether the Backup folder existed or could be created.
    bool HasBackupFolder() const { return m_hasBackupFolder; }
    // The files of the Database folder as they were at creation.
    const QStringList &GetDatabaseFiles() const { return m_databaseFiles; }

private:
    QString m_programFolder;
    bool m_hasBackupFolder = false;
    QStringList m_databaseFiles;
};
