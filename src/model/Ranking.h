#pragma once
// The points ranking of one section on one race day: one entry per driver
// with the qualifying and final points the race engine gave him, ordered by
// total points. Not stored; each section holds one list, which the race
// engine fills anew (after Clear) whenever it computes the ranking, and the
// ranking report prints.

#include "database/BaseObject.h"
#include "model/PointsScheme.h"

#include <cstdint>

class TQOR_UserAdds;

// One driver's entry. Never stored: Insert gives 0, Update and Delete do
// nothing.
class TQOR_Ranking : public TBaseObject {
public:
    explicit TQOR_Ranking(TNexus_ServerEngine &engine) : TBaseObject(engine) { Clear(); }

    // Extra value 0, no driver, both points 0.
    void Clear() override;
    void Reset() override { Clear(); }

    // Attendance and list points of both phases (16-bit, wrapping around).
    uint16_t GetTotalPoints() const;
    // The fourth values of both phases plus the extra value (16-bit,
    // wrapping around).
    uint16_t GetSecondaryTotal() const;

    uint16_t GetExtraValue() const { return m_extraValue; }
    void SetExtraValue(uint16_t value) { m_extraValue = value; }
    // The driver's registration; not owned.
    TQOR_UserAdds *GetDriver() const { return m_driver; }
    void SetDriver(TQOR_UserAdds *driver) { m_driver = driver; }
    TQOR_Points &QualyPoints() { return m_qualyPoints; }
    const TQOR_Points &QualyPoints() const { return m_qualyPoints; }
    TQOR_Points &FinalPoints() { return m_finalPoints; }
    const TQOR_Points &FinalPoints() const { return m_finalPoints; }

private:
    uint16_t m_extraValue = 0;
    TQOR_UserAdds *m_driver = nullptr;
    TQOR_Points m_qualyPoints;
    TQOR_Points m_finalPoints;
};

// The entries of one section's ranking; owns them.
class TQOR_RankingList : public TBaseListOf<TQOR_Ranking> {
public:
    using TBaseListOf::TBaseListOf;

    // Frees every entry (unlike TBaseList::Clear, which only lets go).
    void Clear() { ClearAndFree(); }

    // Frees and removes, last to first, every entry whose driver is
    // excluded from the event (punishment kind 6 on his participation).
    void RemoveExcluded();
    // Removes the excluded drivers, then orders by passes of neighbour
    // swaps: more total points first; equal totals by more laps in the
    // driver's final figures, then by the shorter end time. A pair whose
    // figures cannot be compared (no driver, no figures) keeps its order.
    void Sort() override;
};
