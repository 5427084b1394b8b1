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
#include <QVariantList>

#include <memory>
#include <vector>

class TQOR_PhaseScheme;
class TQOR_User;
class TQOR_UserAddsList;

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
    // A lap entered by hand for the driver at the position (from 1) of the
    // running group: fills the lap's heat values, puts it on the heat clock
    // as of now (the moment it was entered, for one that waited to be
    // stored) and counts it by the start mode. Gives the driver (none when
    // there is none at that position or the lap was not taken). Errors are
    // caught and logged here.
    TQOR_UserAdds *AddManualLap(int number, TQOR_Lap &lap, TRaceState raceState);
    void RefreshDisplay(TRaceState raceState, bool post) override;
    // Every driver's result closed (end of the after time).
    void MarkFinished();
    // Stores every driver's result; false on an error (logged).
    bool SaveHeat();
    // Stores every driver's result of the heat and, in the same
    // transaction, what `alongside` stores (the heat's own data): all of it
    // or nothing. Only once all is stored does the heat stop running here
    // (its clocks and start phases done). A failure throws the error and
    // leaves the heat as it was: every result keeps the key it had.
    void StoreHeat(const std::function<void()> &alongside = {});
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
    // The key of the driver's pilot row the laps and results of the group
    // are stored under.
    virtual uint32_t PilotKeyOf(const TQOR_UserAdds &driver, const TQOR_Group &group) const;

    // Frees the drivers made for unknown transponders, after taking them out
    // of the groups and classification lists of the race manager's sections.
    ~TRace_HeatRaceManager() override;

protected:
    // What the results of a heat of the group are stored under.
    struct TResultsKey {
        uint32_t heatNumber = 0;
        bool training = false;
        uint16_t bestNCount = 0;
        uint8_t bestNMode = 0;
    };
    // The key of the results of the group's current heat; false when the
    // phase stores none for it.
    virtual bool ResultsKeyOf(const TQOR_Group &group, TResultsKey &key) const;
    // What the phase's scheme says about running its heats.
    struct TPhaseSettings {
        uint8_t startMode = 0;         // 0 single, 1 group, 2 delay, 3 interval
        uint8_t endMode = 0;           // 0 time, 1 laps, 2 time or laps
        uint32_t delaySeconds = 0;     // the delay of a delay start
        uint32_t afterSeconds = 0;     // the after time
        uint16_t lapLimit = 0;         // laps to drive in end modes 1 and 2
        uint8_t bestLapsMode = 0;      // 0 laps and time, 1 best N laps, 2 laps only
        uint8_t bestLapsCount = 0;     // N
        uint8_t bestLapsConsecutive = 0; // 0 the N fastest, 1 N consecutive
        uint8_t bestNCalculation = 0;  // 0 best-N time shown, 1 its average
        uint32_t heatCount = 0;        // heats of a driver of the phase
        uint8_t startOrder = 0;        // the start-order mode
    };
    // The settings of the active section's scheme of the phase; the
    // defaults without scheme.
    virtual TPhaseSettings PhaseSettings() const;
    // Gives a driver made on the fly the heats of the phase and selects the
    // group's current heat.
    virtual void EnsureDriverHeats(TQOR_UserAdds &driver, const TQOR_Group &group) const;
    // Stores the dummy key of a driver made on the fly as its pilot key of
    // the group.
    virtual void AssignPilotKey(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t key) const;
    // Puts the group's grid into the order of the race state.
    virtual void OrderGrid(TQOR_Group &group, TRaceState raceState);
    // The grid options of the phase.
    virtual TRace_GridOptions GridOptions() const;

    // The best-N time of the driver's result by the scheme (best-laps mode
    // 1 and valid laps only).
    void UpdateBestLapsTime(TQOR_UserAdds &driver, TQOR_Group &group);
    // The driver of the group that carries the lap's transponder, directly
    // or as the club transponder number; sets the club number and posts the
    // club-transponder warnings.
    TQOR_UserAdds *FindDriver(TQOR_Group &group, const TQOR_Lap &lap, int32_t &clubNumber);
    // Hands the passing to the driver's result by the group's start mode,
    // starts the clocks, keeps the best-N time, refreshes the grid and
    // stores the lap's grid position; the laps row and its position are one
    // transaction.
    void CountPassing(TQOR_UserAdds &driver, TQOR_Group &group, TQOR_Lap &lap, TRaceState raceState,
                      uint8_t groupStartMode);
    // The part of CountPassing inside the passing's transaction.
    void EnterPassing(TQOR_UserAdds &driver, TQOR_Group &group, TCore_RaceResults &result, TQOR_Lap &lap,
                      TRaceState raceState, uint8_t groupStartMode);
    // Prepares one driver's result for the heat (start modes 0 to 3 only).
    void PrepareDriver(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t raceSeconds, uint8_t startMode,
                       uint8_t endMode, bool allPilotNumbers, const QDateTime &startTime);
    // Every driver whose clock has not started starts it at the offset;
    // true when any did.
    bool StartWaitingClocks(int32_t offsetMs);
    // Whether the heat has been started.
    static bool IsStarted(const TQOR_Heat *heat);
    // Whether the race is under way or over (not prepared or idle).
    static bool IsRunning(TRaceState raceState);
    // The ranking of a started heat by best-laps mode.
    static void SortStartedHeat(TQOR_Group &group, uint8_t bestLapsMode);
    // The ranking view in the order of the classification list (drivers
    // not in it keep their order behind).
    static void OrderByList(TQOR_Group &group, const TQOR_UserAddsList &list);
    // Start-order modes 1 to 5 on a group in start order.
    virtual void ApplyStartOrder(TQOR_Group &group, const TPhaseSettings &settings);
    // Posts a system message of the manager (kind 1), timed when lifetimeMs
    // is above 0; the text of the id filled with the values, the English
    // fallback when the language has none.
    void PostWarning(int textId, const QString &fallback, const QVariantList &values, int lifetimeMs) const;

    // Transponders refused this heat because the group was full.
    QSet<QString> m_refusedTransponders;

private:
    // The previous heat's order (reversed when asked), from heat 2 on.
    void OrderByPreviousHeat(TQOR_Group &group, const TPhaseSettings &settings, bool reversed);
    void OrderByClassification(TQOR_Group &group, const TPhaseSettings &settings);
    void OrderByStartOrderList(TQOR_Group &group);
    void SelectGroupHeat(TQOR_Group &group, int number) const;

    TGroupType m_raceType;
    // The persons made for unknown transponders; each owns its registration.
    std::vector<std::unique_ptr<TQOR_User>> m_temporaryDrivers;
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
