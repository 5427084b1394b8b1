#pragma once
// The transponder black list Config/BlackList/TransponderList.ini below the
// program folder: passings of these transponders are not counted.
//
// The file is read only. Each section describes one owner; its key
// TransponderNr holds one or more transponder numbers separated by commas.
//
// Main thread only.

#include <QSet>
#include <QString>

class TCore_BlackListManager {
public:
    // Loads the list of the program folder (with a trailing '/').
    explicit TCore_BlackListManager(const QString &programFolder);
    TCore_BlackListManager(const TCore_BlackListManager &) = delete;
    TCore_BlackListManager &operator=(const TCore_BlackListManager &) = delete;

    // Reads the file anew; a missing file gives an empty list.
    void Load(const QString &fileName);
    // Exact comparison of the trimmed number.
    bool IsBlackListed(const QString &transponder) const;
    int Count() const { return int(m_transponders.size()); }

private:
    QSet<QString> m_transponders;
};
