#include "network/LockList.h"

#include "common/IniFile.h"
#include "common/Routines.h"

void TCore_LockList::LoadFromFile(const QString &fileName) {
    m_entries.clear();
    const TIniFile file(fileName);
    const double now = DateTimeToDayNumber(QDateTime::currentDateTime());
    for (const QString &section : file.ReadSections()) {
        TCore_LockEntry entry;
        entry.Address = file.ReadString(section, QStringLiteral("Address"), QStringLiteral("127.0.0.1"));
        entry.Active = file.ReadBool(section, QStringLiteral("Active"), true);
        entry.LockTime = DayNumberToDateTime(file.ReadFloat(section, QStringLiteral("LockTime"), now));
        m_entries.push_back(entry);
    }
}
