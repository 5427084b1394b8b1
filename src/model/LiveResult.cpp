/*
 * Keeps a driver's laps in two parallel containers, an owning list and a view of plain pointers
 * whose order may differ. Loading and appending fill both, clearing empties both, and the
 * non-const view getter rebuilds the view when the counts differ. The race services' default
 * methods at the end create, keep and evaluate such results.
 */
#include "model/LiveResult.h"

#include "model/BestLapsTime.h"
#include "model/Lap.h"
#include "model/RaceServices.h"

TQOR_LiveResult::TQOR_LiveResult(TNexus_ServerEngine &engine)
    : TQOR_Result(engine), m_laps(std::make_unique<TQOR_LapList>(engine))
{
}

TQOR_LiveResult::~TQOR_LiveResult() = default;

int TQOR_LiveResult::LoadLaps(bool validOnly)
{
    ClearLaps();
    try {
        const int read = m_laps->Load(m_track, m_startMode, validOnly, IsTraining(), GetPilotId(), GetHeatNumber(),
                                      GetGroupId(), m_raceType);
        RefillLapView();
        return read;
    } catch (...) {
        // A failed read may leave some laps behind, so both containers are emptied before the
        // error goes on.
        ClearLaps();
        throw;
    }
}

void TQOR_LiveResult::ClearLaps()
{
    // The view goes first, so it never points at freed laps.
    m_lapView.clear();
    m_laps->ClearAndFree();
}

TQOR_Lap *TQOR_LiveResult::AppendLap(std::unique_ptr<TQOR_Lap> lap)
{
    TQOR_Lap *appended = lap.get();
    // Brings the view level with the list before both grow by one.
    GetLapView();
    m_laps->Add(std::move(lap));
    m_lapView.append(appended);
    return appended;
}

QList<TQOR_Lap *> &TQOR_LiveResult::GetLapView()
{
    // Only counts are compared, so a reordered view keeps its order.
    if (m_lapView.size() != m_laps->Count())
        RefillLapView();
    return m_lapView;
}

void TQOR_LiveResult::RefillLapView()
{
    m_lapView.clear();
    m_lapView.reserve(m_laps->Count());
    for (int i = 0; i < m_laps->Count(); ++i)
        m_lapView.append(m_laps->Item(i));
}

TQOR_Lap *TQOR_LiveResult::GetLap(int index) const
{
    return m_laps->GetItem(index);
}

int TQOR_LiveResult::CountValidLaps() const
{
    return m_laps->CountValidLaps();
}

bool TQOR_LiveResult::BestLapsOutdated(uint8_t n, uint8_t mode) const
{
    if (BestNTime().GetMilliseconds() == 0 && GetLaps() > 0)
        return true;
    // A stored N of 0 is no mismatch; stored 3 against requested 5 is.
    return GetBestNNumber() != 0 && (GetBestNNumber() != n || GetBestNMode() != mode);
}

// Until the race engine installs its own results, driver heats hold the
// data model's.
std::unique_ptr<TQOR_LiveResult> IQOR_RaceServices::CreateLiveResult(TNexus_ServerEngine &engine)
{
    return std::make_unique<TQOR_LiveResult>(engine);
}

void IQOR_RaceServices::KeepRunningResult(std::unique_ptr<TQOR_LiveResult> result)
{
    if (result)
        m_keptResults.push_back(std::move(result));
}

uint32_t IQOR_RaceServices::ComputeBestLapsTime(TQOR_LiveResult &result, const TQOR_Track *track,
                                                TGroupType raceType, uint8_t startMode, uint8_t n, uint8_t mode)
{
    // The leading :: picks the free function; without it this method would call itself.
    return ::ComputeBestLapsTime(result, track, raceType, startMode, n, mode);
}
