/*
 * Adds up a driver's qualifying and final points and orders a section's ranking by them. Sorting
 * first drops excluded drivers, then compares totals and falls back on the figures of the finals
 * for ties.
 */
#include "model/Ranking.h"

#include "model/Participant.h"
#include "model/Result.h"
#include "model/UserAdds.h"

namespace {

// The driver's figures of the finals: the day's ranking ties go by them.
const TQOR_ReportData *FinalFigures(const TQOR_Ranking &entry)
{
    return entry.GetDriver() ? entry.GetDriver()->GetReportData(ReportDataSlot::kFinal) : nullptr;
}

} // namespace

void TQOR_Ranking::Clear()
{
    TBaseObject::Clear();
    m_extraValue = 0;
    m_driver = nullptr;
    m_qualyPoints.Reset();
    m_finalPoints.Reset();
}

uint16_t TQOR_Ranking::GetTotalPoints() const
{
    return uint16_t(m_qualyPoints.GetSum() + m_finalPoints.GetSum());
}

uint16_t TQOR_Ranking::GetSecondaryTotal() const
{
    return uint16_t(m_qualyPoints.GetFourth() + m_finalPoints.GetFourth() + m_extraValue);
}

void TQOR_RankingList::RemoveExcluded()
{
    // Running backwards keeps the indexes still to be visited valid after a deletion.
    for (int i = Count() - 1; i >= 0; --i) {
        const TQOR_UserAdds *driver = Item(i)->GetDriver();
        if (driver && IsExcludedFromEvent(*driver))
            DeleteAt(i);
    }
}

void TQOR_RankingList::Sort()
{
    RemoveExcluded();
    NeighbourSortBy([](const TQOR_Ranking &earlier, const TQOR_Ranking &later) {
        // True means the later entry moves ahead. With equal totals, 12 laps beat 11, and at 12
        // laps each an end time of 300000 ms beats 301000.
        if (later.GetTotalPoints() != earlier.GetTotalPoints())
            return later.GetTotalPoints() > earlier.GetTotalPoints();
        const TQOR_ReportData *own = FinalFigures(earlier);
        const TQOR_ReportData *other = FinalFigures(later);
        if (!own || !other)
            return false;
        if (other->GetLaps() != own->GetLaps())
            return other->GetLaps() > own->GetLaps();
        return other->EndTime().GetMilliseconds() < own->EndTime().GetMilliseconds();
    });
}
