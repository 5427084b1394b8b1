#pragma once
// The manager of the free race of the active section: drivers join by
// driving. It prepares the results at the start, takes passings, turns
// unknown transponders into drivers of the free race, keeps their clocks
// and refreshes the free race's grid.
//
// Main thread only.

#include "race/BaseRaceManager.h"

#include <QSet>
#include <QString>

class TRace_OnlineRaceManager final : public TRace_BaseRaceManager {
public:
    explicit TRace_OnlineRaceManager(TCore_RaceManager &raceManager);

    // The active section's free-race group; none without.
    TQOR_Group *CurrentGroup() const override;

    void ApplyLockTime();
    void PrepareRace(uint32_t resultRaceSeconds, uint8_t startMode, const QDateTime &startTime);
    // One passing; gives the driver it was counted for, none without.
    // Errors are caught and logged here, and give none.
    TQOR_UserAdds *AddPassing(TQOR_Lap &lap, uint8_t startMode, TRaceState raceState);
    void RefreshDisplay(TRaceState raceState, bool post) override;
    // Active off; the grid emptied.
    void CloseRace();
    void SetRatingScheme(uint8_t scheme) { m_ratingScheme = scheme; }
    uint8_t GetRatingScheme() const { return m_ratingScheme; }
    // A driver of the free race for the passing's transponder.
    TQOR_UserAdds *AddDriver(TQOR_Group &group, TQOR_Lap &lap, uint8_t startMode);
    void OnStartPhaseEnd() override;
    void OnDelayEnd() override;

    // The last key given to a temporary driver of the free race.
    uint32_t GetDummyKey() const { return m_dummyKey; }

private:
    // The first counted lap of the race: the clocks of every driver start
    // with its passing time.
    void StartGroupClocks(TQOR_Group &group, TCore_RaceResults &first);
    // Every driver whose clock has not started starts it at the offset;
    // true when any did.
    bool StartWaitingClocks(uint32_t offsetMs);

    uint32_t m_dummyKey = 100000000;
    uint8_t m_ratingScheme = 0;
    // Transponders a full group refused in this race.
    QSet<QString> m_refusedTransponders;
};
