#pragma once
// One line of a Unix-style FTP directory listing ("drwxr-xr-x 2 u g 4096
// Jan 12 10:30 Reports"), as the downloaders and the report uploader read
// it.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TSyncItem {
public:
    QString Parent;
    QString Name;  // link target removed
    int32_t Size = 0;
    int16_t Year = 2000;
    int16_t Month = 1;
    int16_t Day = 1;
    QString Time = QStringLiteral("00:00");
    bool Link = false;
    QDateTime DateTime;  // invalid ("0") unless stored
    bool Folder = false;
    // Created for folders only; nothing fills it.
    std::unique_ptr<std::vector<TSyncItem>> Children;

    // Fills the item from a listing line. dateMode 0 stores parent and name
    // of a file, 1 also its date-time, any other mode nothing of a file.
    // currentYear stands in for lines that give a time instead of a year
    // (0: this year).
    void Parse(const QString &parent, const QString &line, int dateMode, int currentYear = 0);
    // A folder other than "." and "..".
    bool IsFolder() const;
};
