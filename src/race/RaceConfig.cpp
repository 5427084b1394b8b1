#include "race/RaceConfig.h"

#include "common/IniFile.h"

namespace {
const QString kGeneral = QStringLiteral("General");
const QString kClubTxEnabled = QStringLiteral("ClubTxEnabled");
} // namespace

void TCore_RaceConfig::Load(const QString &fileName) {
    m_fileName = fileName;
    const TIniFile file(fileName);
    ClubTxEnabled = file.ReadBool(kGeneral, kClubTxEnabled, false);
}

bool TCore_RaceConfig::Save() {
    if (m_fileName.isEmpty())
        return false;
    TIniFile file(m_fileName);
    file.WriteBool(kGeneral, kClubTxEnabled, ClubTxEnabled);
    if (file.UpdateFile())
        return true;
    ReportSaveFailure(m_services, QStringLiteral("Race Configuration"), file.ErrorString());
    return false;
}
