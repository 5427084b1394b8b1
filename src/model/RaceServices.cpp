#include "model/RaceServices.h"

namespace {

IQOR_RaceServices *g_installed = nullptr;

IQOR_RaceServices &Defaults()
{
    static IQOR_RaceServices defaults;
    return defaults;
}

} // namespace

IQOR_RaceServices &RaceServices()
{
    return g_installed ? *g_installed : Defaults();
}

void SetRaceServices(IQOR_RaceServices *services)
{
    g_installed = services;
}

TRaceServicesScope::TRaceServicesScope(IQOR_RaceServices &services) : m_previous(g_installed)
{
    g_installed = &services;
}

TRaceServicesScope::~TRaceServicesScope()
{
    g_installed = m_previous;
}

// The pilot-row look-ups are in PilotRecords.cpp. Creating a pilot row comes
// with the registrations, the best-N time with the lap lists; until then
// they answer none.

uint32_t IQOR_RaceServices::CreatePilotRecord(TQOR_UserAdds &, uint32_t, uint8_t, TGroupType)
{
    return 0;
}

uint32_t IQOR_RaceServices::ComputeBestLapsTime(TQOR_LiveResult &, const TQOR_Track *, TGroupType, uint8_t, uint8_t,
                                                uint8_t)
{
    return 0;
}

bool IQOR_RaceServices::FindImageFrequencies(uint32_t, uint32_t &, uint32_t &)
{
    return false;
}
