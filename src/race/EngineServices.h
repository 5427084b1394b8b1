#pragma once
// The race services of the race engine: the master data's look-ups, and the
// answers the race configuration gives (licence mode, club transponders,
// pilot numbers, lock time). The core installs them once the master data and
// the race configuration exist; the race engine adds its own answers here.
//
// Main thread only.

#include "model/MasterDataServices.h"

class TCore_RaceConfig;

class TRace_EngineServices : public TMasterDataRaceServices {
public:
    // Both outlive the services.
    TRace_EngineServices(TCore_MasterData &masterData, const TCore_RaceConfig &raceConfig)
        : TMasterDataRaceServices(masterData), m_raceConfig(raceConfig) {}

    int GetLicenceMode() const override;
    bool GetClubTxEnabled() const override;
    bool GetPilotNumberSwitch() const override;
    uint16_t GetLockTime() const override;

protected:
    const TCore_RaceConfig &RaceConfig() const { return m_raceConfig; }

private:
    const TCore_RaceConfig &m_raceConfig;
};
