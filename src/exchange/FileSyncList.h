#pragma once
// The file list of one part of an export archive ("MasterData.ini" ...):
// data files (XML table documents, merged into the database) and plain files
// (extracted as they are). Written by the export as an INI file into Temp/
// and read back from Temp/ by the import.
//
//   [File-1]
//   FilePath=Database\ (the folder with its trailing separator)
//   FileName=users
//   SyncItem=1

#include "exchange/DataImport.h"

#include <QString>

#include <memory>
#include <vector>

class TFileSyncItem {
public:
    // True: a data file (XML table document); false: a plain file.
    bool SyncItem = false;
    // The file name (for data files the table name, such as "users").
    QString FileName;
    // The folder relative to the program folder, with a trailing separator
    // ("Database\").
    QString FilePath;
    // FilePath followed by FileName: the entry name in the archive and the
    // target below the program folder.
    QString EntryName() const { return FilePath + FileName; }
};

class TFileSyncList {
public:
    // The program folder (with trailing '/') whose Temp/ holds list files.
    explicit TFileSyncList(QString programFolder);

    void Add(const QString &fileName, const QString &filePath, bool syncItem);
    // Writes the list into Temp/ under that name; the full path, or empty
    // when Temp/ cannot be made or the file cannot be written.
    QString WriteToTemp(const QString &listFileName) const;
    // Appends the items of the list file of that name in Temp/; nothing when
    // it does not exist.
    void ReadFromTemp(const QString &listFileName, TImportEncoding encoding);
    // The same from the list file's bytes (the import reads them from the
    // archive in memory).
    void ReadFromBytes(const QByteArray &bytes, TImportEncoding encoding);

    int DataCount() const { return static_cast<int>(m_data.size()); }
    const TFileSyncItem *GetData(int index) const;
    int PlainCount() const { return static_cast<int>(m_plain.size()); }
    const TFileSyncItem *GetPlain(int index) const;
    void Clear();

private:
    QString m_programFolder;
    std::vector<std::unique_ptr<TFileSyncItem>> m_data;
    std::vector<std::unique_ptr<TFileSyncItem>> m_plain;
};
