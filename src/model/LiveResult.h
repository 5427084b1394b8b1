#pragma once
// The live result of a driver heat: the result the race engine keeps up to
// date while a heat runs. The data model holds it with the in-memory values
// it reads; the race engine's result derives from it.

#include "model/CommonTypes.h"
#include "model/Result.h"

#include <QList>

#include <cstdint>
#include <memory>

class TQOR_Lap;
class TQOR_LapList;
class TQOR_Track;

class TQOR_LiveResult : public TQOR_Result {
public:
    explicit TQOR_LiveResult(TNexus_ServerEngine &engine);
    ~TQOR_LiveResult() override;

    // The predicted time: the result's further value.
    TQOR_LapTime &PredictedTime() { return FurtherTime(); }
    const TQOR_LapTime &PredictedTime() const { return FurtherTime(); }

    uint8_t GetFocusMark() const { return m_focusMark; }
    void SetFocusMark(uint8_t mark) { m_focusMark = mark; }

    // The track of the heat; not owned.
    TQOR_Track *GetTrack() const { return m_track; }
    virtual void SetTrack(TQOR_Track *track) { m_track = track; }

    // The heat's race type and start mode (the race engine sets them when
    // it prepares the heat); they choose how the laps are read and whether
    // the first lap counts.
    TGroupType GetRaceType() const { return m_raceType; }
    void SetRaceType(TGroupType raceType) { m_raceType = raceType; }
    uint8_t GetStartMode() const { return m_startMode; }
    void SetStartMode(uint8_t startMode) { m_startMode = startMode; }

    // ---- Laps ----
    // Empties the lap list, then reads the driver's laps of the heat (group,
    // pilot row, heat number and warm-up flag of the result), only the
    // valid ones with validOnly, in key order. Gives how many it read.
    // Database errors reach the caller; the lap list is then empty.
    int LoadLaps(bool validOnly);
    // Frees the laps and empties the lap view.
    void ClearLaps();
    // Appends a lap of the heat to the lap list, which owns it from now on,
    // and to the lap view; gives the lap.
    TQOR_Lap *AppendLap(std::unique_ptr<TQOR_Lap> lap);
    // The laps read last; empty before LoadLaps. (GetLaps is the lap count.)
    // Laps go in through LoadLaps and AppendLap and out through ClearLaps,
    // so that the lap view holds the same laps.
    TQOR_LapList &GetLapList() { return *m_laps; }
    const TQOR_LapList &GetLapList() const { return *m_laps; }
    // The lap view: the lap list's laps, not owned, in order of arrival
    // until the best-N time reorders it (ComputeBestLapsTime in
    // model/BestLapsTime.h). Should the lap list have gained or lost laps
    // past AppendLap and ClearLaps, the view is taken anew from the list
    // here, so that it never holds a lap the list has freed.
    QList<TQOR_Lap *> &GetLapView();
    const QList<TQOR_Lap *> &GetLapView() const { return m_lapView; }
    // The lap at the index; none past the end.
    TQOR_Lap *GetLap(int index) const;
    int CountValidLaps() const;
    // Whether the best-N time must be computed again for N and the mode:
    // it is missing although the result has laps, or it was computed for
    // another N or mode.
    bool BestLapsOutdated(uint8_t n, uint8_t mode) const;

private:
    // The lap view := the lap list's laps in the list's order.
    void RefillLapView();

    uint8_t m_focusMark = 0;
    TQOR_Track *m_track = nullptr;
    TGroupType m_raceType = TGroupType::gtNone;
    uint8_t m_startMode = 0;
    std::unique_ptr<TQOR_LapList> m_laps;
    QList<TQOR_Lap *> m_lapView;
};
