/*
 * Answers questions from the race data by passing them to the race configuration or, once one is
 * set, to the race manager. Without a race manager the look-ups give null, an empty list or the
 * idle state, so callers need no check of their own for that phase. Tables and live results are
 * built afresh on each call and nothing of them is kept here.
 */
#include "race/EngineServices.h"

#include "model/Host.h"
#include "model/MasterData.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"
#include "race/TableManager.h"

#include <algorithm>

int TRace_EngineServices::GetLicenceMode() const
{
    return m_raceConfig.LicenceMode;
}

bool TRace_EngineServices::GetClubTxEnabled() const
{
    return m_raceConfig.ClubTxEnabled;
}

bool TRace_EngineServices::GetPilotNumberSwitch() const
{
    return m_raceConfig.UsePilotNumbers;
}

uint16_t TRace_EngineServices::GetLockTime() const
{
    return m_raceConfig.GetLockTime();
}

const TQOR_Event *TRace_EngineServices::GetLoadedEvent() const
{
    return m_raceManager && m_raceManager->IsEventLoaded() ? &m_raceManager->GetCurrentEvent() : nullptr;
}

TQOR_Host *TRace_EngineServices::GetCurrentEventHost() const
{
    // Goes through GetLoadedEvent, so no loaded event gives no host; a host id of 0 is not looked
    // up and gives none either.
    const TQOR_Event *event = GetLoadedEvent();
    return event && event->GetHostId() != 0 ? MasterData().Hosts().FindByKey(event->GetHostId()) : nullptr;
}

std::vector<TQOR_Section *> TRace_EngineServices::GetLoadedSections() const
{
    // The list is a snapshot; its pointers pass on no ownership.
    std::vector<TQOR_Section *> sections;
    if (!m_raceManager)
        return sections;
    const TRace_SectionManager &manager = m_raceManager->GetSectionManager();
    sections.reserve(size_t(manager.GetSectionCount()));
    for (int i = 0; i < manager.GetSectionCount(); ++i)
        sections.push_back(manager.GetSection(i));
    return sections;
}

TQOR_Section *TRace_EngineServices::FindSection(uint32_t key) const
{
    return m_raceManager ? m_raceManager->GetSectionManager().FindByKey(key) : nullptr;
}

TRaceState TRace_EngineServices::GetRaceState() const
{
    return m_raceManager ? m_raceManager->GetRaceState() : TRaceState::rsIdle;
}

TQOR_Group *TRace_EngineServices::GetRunningGroup(TGroupType raceType) const
{
    return m_raceManager ? m_raceManager->GetRunningGroup(raceType) : nullptr;
}

void TRace_EngineServices::HeatStateChanged(uint32_t sectionKey, TGroupType raceType)
{
    if (m_onHeatStateChanged)
        m_onHeatStateChanged(sectionKey, raceType);
}

void TRace_EngineServices::RebuildTableAndReport(TQOR_Section &section, TGroupType phase)
{
    TRace_TableManager tables(m_raceConfig, &MasterData().PointsSchemes());
    tables.BuildTable(&section, phase);
}

std::unique_ptr<TQOR_LiveResult> TRace_EngineServices::CreateLiveResult(TNexus_ServerEngine &engine)
{
    auto result = std::make_unique<TCore_RaceResults>(engine);
    // The offset is clamped before the cast to unsigned: a configured -5 becomes 0, where a bare
    // cast would turn it into 4294967291.
    result->SetTrendOffset(static_cast<uint32_t>(std::max(0, m_raceConfig.TrendOffset)));
    result->SetContext(m_raceManager);
    return result;
}
