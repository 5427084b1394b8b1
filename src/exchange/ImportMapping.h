#pragma once
// Import mappings: small INI files in Config/Import/ of the program folder
// that pair the columns of a CSV or Excel file with the database columns of
// one data kind, so that the import wizard can pre-fill its pairing.
//
// A mapping file is UTF-16 INI text (files saved by other editors without a
// byte-order mark or as 8-bit text read as well):
//
//   [Mapping]            Name (default "-"), MapKey (default -1)
//   [<any name>]         one pairing per section, in file order:
//                        FieldType (default "STRING"), SourceField,
//                        DestinationField
//
// The [Mapping] section is found by its name wherever it stands. The program
// only reads these files; it never writes them.

#include <QString>

#include <memory>
#include <vector>

// One pairing of a mapping file.
struct TMapItem {
    // The name of the section that holds the pairing.
    QString Name;
    // Kept as read; nothing interprets it.
    QString FieldType = QStringLiteral("STRING");
    // The file column.
    QString SourceField;
    // The database column.
    QString DestinationField;
};

class TImportMapping {
public:
    TImportMapping();
    ~TImportMapping();
    TImportMapping(const TImportMapping &) = delete;
    TImportMapping &operator=(const TImportMapping &) = delete;

    // Replaces name, key and pairings by those of the file. False, leaving
    // the mapping empty (name "-", key -1), when the file cannot be read, is
    // far larger than any mapping, or holds binary data rather than text.
    bool LoadFromFile(const QString &fileName);
    // The same from the INI text.
    void LoadFromText(const QString &text);

    // The import scheme number (1..12) of the data kind; -1 for none.
    int MapKey = -1;
    QString Name = QStringLiteral("-");

    int Count() const { return static_cast<int>(m_items.size()); }
    // None when the index is out of range.
    const TMapItem *Get(int index) const;
    // Drops the pairings; name and key stay.
    void Clear();

private:
    std::vector<std::unique_ptr<TMapItem>> m_items;
};

// Every mapping of the program's mapping folder.
class TImportManager {
public:
    TImportManager();
    ~TImportManager();
    TImportManager(const TImportManager &) = delete;
    TImportManager &operator=(const TImportManager &) = delete;

    // The mapping folder of a program folder: <program folder>Config/Import/.
    static QString MappingFolder(const QString &programFolder);

    // Reads every file of the program's mapping folder (see LoadAll).
    int LoadMappings(const QString &programFolder);
    // Reads every file directly in the folder (sub-folders are not searched)
    // as a mapping and appends it; the list is not emptied first. Files are
    // taken in the order of their names (without regard to case, then exact),
    // so which of two mappings with one key comes first never depends on the
    // file system. A file that cannot be read as a mapping is skipped. A
    // missing folder adds nothing. Answers how many mappings were added.
    int LoadAll(const QString &folder);

    // The first mapping with that key, or none.
    const TImportMapping *FindByKey(int mapKey) const;

    int Count() const { return static_cast<int>(m_mappings.size()); }
    // None when the index is out of range.
    const TImportMapping *Get(int index) const;
    void Clear();

private:
    std::vector<std::unique_ptr<TImportMapping>> m_mappings;
};
