#include "race/BlackList.h"

#include "common/IniFile.h"

TCore_BlackListManager::TCore_BlackListManager(const QString &programFolder) {
    Load(programFolder + QStringLiteral("Config/BlackList/TransponderList.ini"));
}

void TCore_BlackListManager::Load(const QString &fileName) {
    m_transponders.clear();
    const TIniFile file(fileName);
    for (const QString &section : file.ReadSections()) {
        const QString numbers = file.ReadString(section, QStringLiteral("TransponderNr"), QString());
        for (const QString &number : numbers.split(u',')) {
            const QString trimmed = number.trimmed();
            if (!trimmed.isEmpty())
                m_transponders.insert(trimmed);
        }
    }
}

bool TCore_BlackListManager::IsBlackListed(const QString &transponder) const {
    return m_transponders.contains(transponder.trimmed());
}
