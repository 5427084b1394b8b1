#include "model/RaceServices.h"

#include "common/TextSource.h"
#include "model/LiveResult.h"

namespace {

IQOR_RaceServices *g_installed = nullptr;

IQOR_RaceServices &Defaults()
{
    static IQOR_RaceServices defaults;
    return defaults;
}

} // namespace

IQOR_RaceServices::IQOR_RaceServices() = default;

IQOR_RaceServices::~IQOR_RaceServices()
{
    // Services that go while installed leave the defaults behind, never a
    // freed object.
    if (g_installed == this)
        g_installed = nullptr;
}

IQOR_RaceServices &RaceServices()
{
    return g_installed ? *g_installed : Defaults();
}

QString RaceGuiText(int id, const QString &english)
{
    return TextOr(RaceServices().GuiTexts(), id, english);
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

// The pilot-row routines are in PilotRecords.cpp, the best-N time and the
// live results in LiveResult.cpp.

bool IQOR_RaceServices::FindImageFrequencies(uint32_t, uint32_t &, uint32_t &)
{
    return false;
}
