/*
 * Keeps one installed set of person settings that reads share by const reference and installing
 * overwrites in place, so a reference taken earlier shows the new values.
 */
#include "model/PersonSettings.h"

#include "model/Parameter.h"

namespace {

TQOR_PersonSettings &Installed()
{
    static TQOR_PersonSettings settings;
    return settings;
}

} // namespace

const TQOR_PersonSettings &PersonSettings()
{
    return Installed();
}

void SetPersonSettings(const TQOR_PersonSettings &settings)
{
    Installed() = settings;
}

TQOR_PersonSettings PersonSettingsFrom(const TCore_Parameter &parameter)
{
    TQOR_PersonSettings settings;
    settings.displayName = parameter.DisplayName;
    settings.displayFrequency = parameter.DisplayFrequency;
    // Zero and negative values give 0, since a cast alone would turn -1 into 4294967295.
    settings.defaultAssociation =
        parameter.DefaultAssociation > 0 ? static_cast<uint32_t>(parameter.DefaultAssociation) : 0;
    settings.syncUserClub = parameter.SyncUserClub;
    settings.syncUserBlock = parameter.SyncUserBlock;
    settings.syncUserCountry = parameter.SyncUserCountry;
    settings.syncPilotTeam = parameter.SyncPilotTeam;
    settings.syncPilotMech = parameter.SyncPilotMech;
    return settings;
}

// The copy of the present set is taken before the body replaces it, so nested scopes must end in
// reverse order.
TPersonSettingsScope::TPersonSettingsScope(const TQOR_PersonSettings &settings) : m_previous(PersonSettings())
{
    SetPersonSettings(settings);
}

TPersonSettingsScope::~TPersonSettingsScope()
{
    SetPersonSettings(m_previous);
}
