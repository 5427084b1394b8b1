#pragma once
// The manager of the final heats of the active section: the current final
// group of the section's final manager under the final scheme. It works as
// the practice manager does, save what the finals do otherwise: lap limits
// by level or letter, the final pilot rows, no best-N time, no delay time,
// and the rows a main final lists.
//
// Main thread only.

#include "race/HeatRaceManager.h"

class TQOR_F_Scheme;

class TRace_FinalRaceManager final : public TRace_HeatRaceManager {
public:
    explicit TRace_FinalRaceManager(TCore_RaceManager &raceManager);

    // Each driver keeps its own clock; the race clock runs on as it is.
    void IntervalStart() override;

    // The lap limit of the current group: by level (final modes 0 and 1),
    // by letter (mode 2), else 0.
    uint16_t LapLimit(const TQOR_Group &group) const;
    // The final scheme of the active section's rule; none without.
    TQOR_F_Scheme *FinalScheme() const;

protected:
    // Without finals (final mode 3) no results are stored. A warm-up heat
    // and race heat 1 share the number: the training flag keeps their
    // results apart.
    bool ResultsKeyOf(const TQOR_Group &group, TResultsKey &key) const override;
    // The final scheme's start mode and end mode, the after time of the
    // final mode and the group's lap limit; no delay time and no best-N
    // laps.
    TPhaseSettings PhaseSettings() const override;
    // The driver's pilot row of the group's level and letter.
    uint32_t PilotKeyOf(const TQOR_UserAdds &driver, const TQOR_Group &group) const override;
    // The laps and results of a final are stored under the pilot row of the
    // group's level and letter, not under the race type alone.
    void AssignPilotKey(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t key) const override;
    // The final heats of the group by the final scheme, its current heat
    // selected.
    void EnsureDriverHeats(TQOR_UserAdds &driver, const TQOR_Group &group) const override;
    // The practice manager's order; without finals by start position only,
    // and the level finals renumbered before the heat runs.
    void OrderGrid(TQOR_Group &group, TRaceState raceState) override;
    // From heat 2 of the final heats by letter: the previous heat's order
    // (start order 1) or the final classification's (2).
    void ApplyStartOrder(TQOR_Group &group, const TPhaseSettings &settings) override;
    // The best-N time shown; at most the group's listed count of rows.
    TRace_GridOptions GridOptions() const override;

private:
    // The best-N count stored with the results of the final mode.
    uint8_t StoredBestNCount(const TQOR_F_Scheme &scheme, const TQOR_Group &group) const;
    // The order of the heat before the current one of the same kind, when
    // that heat was run.
    void OrderByPreviousHeat(TQOR_Group &group) const;
};
