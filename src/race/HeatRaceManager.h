#pragma once
// The managers of the heats of the practice, training, qualifying and final
// phases of the active section. One class does the work of all three
// qualifying phases, told apart by their race type (scheme, group, heat
// lists, message title); the final manager derives from it and changes
// what the finals do otherwise.
//
// Each works on its phase's current group: it prepares every driver's live
// result at heat start, takes each passing from the lap entry, finds or
// creates the driver, hands the passing to the driver's result by start
// mode, starts the group's clocks, keeps the best-N time, refreshes the
// race grid and stores the results when the heat is closed.
//
// Main thread only.

#include "race/BaseRaceManager.h"

#include <QSet>
#include <QString>

class TQOR_PhaseScheme;

class TRace_HeatRaceManager : public TRace_BaseRaceManager {
public:
    // raceType: practice, training, qualifying or final.
    TRace_HeatRaceManager(TCore_RaceManager &raceManager, TGroupType raceType);

    TGroupType GetRaceType() const { return m_raceType; }
    // The section's current group of the phase.
    TQOR_Group *CurrentGroup() const override;

    // Prepares every driver's result of the current group for the heat.
    virtual void PrepareHeat(uint32_t resultRaceSeconds, uint8_t startMode, uint8_t endMode,
                             const QDateTime &startTime);
    // One passing: fills the lap's heat values, finds or creates the driver
    // and counts the passing for it. Gives the driver (none when the
    // passing was not taken) and sets the club number for the transponder
    // log (left alone unless club transponders say otherwise). Errors are
    // caught and logged here.
    virtual TQOR_UserAdds *AddPassing(TQOR_Lap &lap, TRaceState raceState, int32_t &clubNumber);
    virtual void RefreshDisplay(TRaceState raceState, bool post);
    // Every driver's result closed (end of the after time).
    void MarkFinished();
    // Stores every driver's result; false on an error.
    virtual bool SaveHeat();
    // After a change of race time or lock time: revalidates every driver's
    // laps.
    virtual void ApplyRaceChange();
    virtual void SetLockTime(uint32_t lockTimeMs);
    // A driver for an unknown transponder; none when the group takes no
    // further driver.
    virtual TQOR_UserAdds *AddParticipantOnTheFly(TQOR_Group &group, const QString &transponder, uint32_t carId,
                                                  uint8_t startMode);
    virtual void StartClocks(TQOR_UserAdds &driver);
    virtual void DelayStart(TQOR_UserAdds &driver);
    virtual void IntervalStart();
    void OnStartPhaseEnd() override;
    void OnDelayEnd() override;

    // The title of the manager's system messages.
    QString MessageTitle() const;
    // The scheme of the phase of the active section's rule; none without.
    TQOR_PhaseScheme *Scheme() const;

protected:
    // The driver's current result, none without.
    static TCore_RaceResults *ResultOf(const TQOR_UserAdds &driver);
    // The best-N time of the driver's result by the scheme (best-laps mode
    // 1 and valid laps only).
    void UpdateBestLapsTime(TQOR_UserAdds &driver, TQOR_Group &group);
    // Transponders refused this heat because the group was full.
    QSet<QString> m_refusedTransponders;

private:
    TGroupType m_raceType;
};

class TRace_PracticeRaceManager final : public TRace_HeatRaceManager {
public:
    explicit TRace_PracticeRaceManager(TCore_RaceManager &raceManager)
        : TRace_HeatRaceManager(raceManager, TGroupType::gtPractice)
    {
    }
};

class TRace_TrainingRaceManager final : public TRace_HeatRaceManager {
public:
    explicit TRace_TrainingRaceManager(TCore_RaceManager &raceManager)
        : TRace_HeatRaceManager(raceManager, TGroupType::gtTraining)
    {
    }
};

class TRace_QualyRaceManager final : public TRace_HeatRaceManager {
public:
    explicit TRace_QualyRaceManager(TCore_RaceManager &raceManager)
        : TRace_HeatRaceManager(raceManager, TGroupType::gtQualy)
    {
    }
};
