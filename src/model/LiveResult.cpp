#include "model/LiveResult.h"

#include "common/TextSource.h"

#include "model/Lap.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

TQOR_LiveResult::TQOR_LiveResult(TNexus_ServerEngine &engine)
    : TQOR_Result(engine), m_laps(std::make_unique<TQOR_LapList>(engine))
{
}

TQOR_LiveResult::~TQOR_LiveResult() = default;

int TQOR_LiveResult::LoadLaps(bool validOnly)
{
    ClearLaps();
    try {
        return m_laps->Load(m_track, m_startMode, validOnly, IsTraining(), GetPilotId(), GetHeatNumber(),
                            GetGroupId(), m_raceType);
    } catch (...) {
        ClearLaps();
        throw;
    }
}

void TQOR_LiveResult::ClearLaps()
{
    m_laps->ClearAndFree();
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
    if (mode != BestNKind::kAny && mode != BestNKind::kConsecutive)
        return 0;
    try {
        if (result.CountValidLaps() == 0)
            return 0;
        if (mode == BestNKind::kConsecutive && result.GetLaps() == 0) {
            if (ICore_SystemMessages *messages = SystemMessages())
                messages->PostTextId(smError, QStringLiteral("Race Manager"), TextId(11038));
            return 0;
        }
        if (n == 0)
            return 0;
        // The lap list evaluates with its own settings: lend it these and
        // give it its own back afterwards.
        TQOR_LapList &laps = result.GetLapList();
        const uint8_t savedMode = laps.GetBestLapsMode();
        const uint8_t savedN = laps.GetBestN();
        const uint8_t savedKind = laps.GetBestNKind();
        const uint8_t savedStartMode = laps.GetStartMode();
        const TGroupType savedRaceType = laps.GetRaceType();
        TQOR_Track *savedTrack = laps.GetTrack();
        laps.SetBestLapsMode(BestLapsMode::kBestN);
        laps.SetBestN(n);
        laps.SetBestNKind(mode);
        laps.SetStartMode(startMode);
        laps.SetRaceType(raceType);
        // The lap list only reads the track.
        laps.SetTrack(const_cast<TQOR_Track *>(track));
        const uint32_t sum = laps.GetBestNLapsSumKeepingLaps();
        laps.SetBestLapsMode(savedMode);
        laps.SetBestN(savedN);
        laps.SetBestNKind(savedKind);
        laps.SetStartMode(savedStartMode);
        laps.SetRaceType(savedRaceType);
        laps.SetTrack(savedTrack);
        return sum;
    } catch (...) {
        return 0;
    }
}
