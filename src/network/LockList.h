#pragma once
// An address lock list of the client interfaces (Config/Locks/<Kind>.ini):
// clients from these addresses are refused.
//
// The file is a UTF-16 INI file with one section per locked client and the
// keys Address (default "127.0.0.1"), Active (default true) and LockTime (a
// day number; default now). The list is read once at start-up and not
// changed afterwards, so the session threads may read it.

#include <QDateTime>
#include <QString>

#include <vector>

struct TCore_LockEntry {
    QString Address;
    bool Active = true;
    QDateTime LockTime;
};

class TCore_LockList {
public:
    // Replaces the entries by those of the file; a missing file gives an
    // empty list (nobody is locked).
    void LoadFromFile(const QString &fileName);

    int Count() const { return int(m_entries.size()); }
    const TCore_LockEntry &Item(int index) const { return m_entries.at(size_t(index)); }

private:
    std::vector<TCore_LockEntry> m_entries;
};
