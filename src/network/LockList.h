#pragma once
// An address lock list of the client interfaces (Config/Locks/<Kind>.ini):
// clients from these addresses are refused.
//
// The file is an INI file (UTF-16 as the program writes them; UTF-16 without
// mark and UTF-8 are read too), one section per locked client, the section
// name free. Keys: Address (an IPv4 address compared exactly as written;
// default "127.0.0.1"), Active (default true) and LockTime (a date and time in
// the program's [Format] date and time forms, or a day number as older files
// hold; default the moment of loading). The lock time has no effect on the
// check. Users edit these files; the program never writes them. The lists are
// read on the main thread before the interfaces start and only read after
// that, so the session threads may consult them.

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

struct TCore_LockItem {
    QString Address = QStringLiteral("127.0.0.1");
    bool Active = true;
    QDateTime LockTime = QDateTime::currentDateTime();
    // The section the entry came from and its position in the file (from 0).
    QString SectionName;
    int Index = 0;
};

// The date and time forms a LockTime is read in: the patterns of the settings
// file's [Format] Date and Time (see common/DateTimeFormat.h), date first.
struct TCore_LockTimeForms {
    QString DateFormat = QStringLiteral("DD.MM.YYYY");
    QString TimeFormat = QStringLiteral("HH:NN:SS");
};

class TCore_LockList {
public:
    // Appends an entry for every section of the file (the list is not emptied
    // first: loading twice doubles the entries) and remembers the path. A
    // missing or unreadable file adds nothing. The file is never changed.
    void LoadFromFile(const QString &fileName, const TCore_LockTimeForms &forms = TCore_LockTimeForms());

    // True when an active entry has exactly this address (character for
    // character: 192.168.001.020 is not 192.168.1.20).
    bool IsLocked(const QString &address) const;

    int Count() const { return int(m_items.size()); }
    // The entry at the index; null outside the list.
    const TCore_LockItem *GetItem(int index) const;
    void Clear() { m_items.clear(); }

    // The path of the file loaded last.
    const QString &FileName() const { return m_fileName; }

    // A LockTime text in those forms (or a day number); none when it is
    // neither.
    static std::optional<QDateTime> ReadLockTime(const QString &text, const TCore_LockTimeForms &forms);

private:
    std::vector<TCore_LockItem> m_items;
    QString m_fileName;
};
