// The points build of the phase tables: every heat is ranked on its own,
// every driver gets points for its place in that heat, each driver's best
// heats by points are summed, and the section is ordered by the sums with
// the scheme's chain of tie-breaks.
//
// Point orders: 0 descending (the winner gets the most points, more is
// better), 1 ascending (the winner gets the fewest, fewer is better), 2 from
// the rule's point scheme, whose own order (0 descending, 1 ascending, 3 no
// places) then takes over for the sums and the ranking.
//
// Points are 16-bit unsigned values: sums and steps wrap at 65536, as the
// stored figures hold them.

#include "race/PhaseTable.h"

#include "common/NeighbourSort.h"
#include "common/TextSource.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/HeatOrder.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Result.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr int kPointSchemeMissingText = TextId(21011);
constexpr int kPointSchemeTooShortText = TextId(21012);

// Point orders of a build.
constexpr uint8_t kDescending = 0;
constexpr uint8_t kAscending = 1;
constexpr uint8_t kFromPointScheme = 2;

// Ratings of a points build: counted heats by laps and time, or best N laps.
constexpr uint8_t kRatingCountedHeats = 0;
constexpr uint8_t kRatingBestLaps = 1;

// How the winner's points of a descending order are found.
constexpr uint8_t kWinnerByListedDrivers = 0;
constexpr uint8_t kWinnerBySetPoints = 1;
constexpr uint8_t kWinnerByGroupedDrivers = 2;

// The rank a driver's heat points go by.
constexpr uint8_t kRankInSection = 0;
constexpr uint8_t kRankInGroup = 1;

uint32_t Laps(const TQOR_Heat *heat) { return TRace_BaseTable::HeatLaps(heat); }
uint32_t EndTime(const TQOR_Heat *heat) { return TRace_BaseTable::HeatEndTime(heat); }
uint32_t BestNTime(const TQOR_Heat *heat) { return TRace_BaseTable::HeatBestNTime(heat); }
uint32_t BestLap(const TQOR_Heat *heat)
{
    return heat && heat->GetLiveResult() ? heat->GetLiveResult()->BestTime().GetMilliseconds() : 0;
}
bool Counts(const TQOR_Heat *heat) { return TRace_BaseTable::IsCountedHeat(heat); }
bool Struck(const TQOR_Heat *heat) { return TRace_BaseTable::IsStruckHeat(heat); }
bool Started(const TQOR_Heat *heat) { return heat && heat->GetStarted() != 0; }

uint16_t Points16(uint32_t value) { return static_cast<uint16_t>(value); }

// The step between the points of rank r - 1 and rank r (r from 1): the
// scheme's steps 1-2, 2-3, 3-4, 4-5, then the one step between any two
// later ranks.
uint16_t PointStep(const TQOR_PhaseScheme &scheme, int rank)
{
    switch (rank) {
    case 1: return Points16(scheme.GetGap12());
    case 2: return Points16(scheme.GetGap23());
    case 3: return Points16(scheme.GetGap34());
    case 4: return Points16(scheme.GetGap45());
    default: return Points16(scheme.GetGap5f());
    }
}

// Equal points of two heats of one driver, by laps and end time.
bool LaterEqualPointsAhead(const TQOR_Heat *earlier, const TQOR_Heat *later)
{
    if (Laps(earlier) != Laps(later))
        return Laps(later) > Laps(earlier);
    return EndTime(later) < EndTime(earlier);
}

// Equal points of two heats of one driver, by best-N rules: a heat that
// reached N laps ahead; both reached: more laps, then the lower best-N time;
// neither: a heat without laps behind, then more laps, then the lower
// best-N time.
bool LaterEqualPointsAheadBestLaps(const TQOR_Heat *earlier, const TQOR_Heat *later, uint32_t n)
{
    const uint32_t lapsEarlier = Laps(earlier);
    const uint32_t lapsLater = Laps(later);
    const bool reachedEarlier = lapsEarlier >= n;
    const bool reachedLater = lapsLater >= n;
    if (reachedEarlier != reachedLater)
        return reachedLater;
    if (!reachedEarlier && (lapsEarlier == 0 || lapsLater == 0))
        return lapsEarlier == 0 && lapsLater > 0;
    if (lapsEarlier != lapsLater)
        return lapsLater > lapsEarlier;
    return BestNTime(later) < BestNTime(earlier);
}

// The heat order of a driver in a points build: started heats ahead of heats
// not started, counted ahead of not counted, then by points in the order
// (equal points, or an order that does not rank by points, by the tie rule
// given).
template <class EqualPoints>
bool LaterHeatAheadByPoints(const TQOR_Heat *earlier, const TQOR_Heat *later, uint8_t order, EqualPoints equalPoints)
{
    if (Started(earlier) != Started(later))
        return Started(later);
    if (!Started(earlier))
        return false;
    if (Counts(earlier) != Counts(later))
        return Counts(later);
    if (!Counts(earlier))
        return false;
    const uint16_t pointsEarlier = earlier->GetPoints();
    const uint16_t pointsLater = later->GetPoints();
    if (pointsEarlier != pointsLater) {
        if (order == kDescending)
            return pointsLater > pointsEarlier;
        if (order == kAscending)
            return pointsLater < pointsEarlier;
        return false;
    }
    return equalPoints(earlier, later);
}

// The extent at the front of a heat order that a scope sorts and sums.
int ScopeExtent(int entries, uint8_t scope, uint8_t heat)
{
    switch (scope) {
    case TableScope::kAllHeats: return entries;
    case TableScope::kHeatsUpTo: return std::min<int>(heat, entries);
    default: return 0;
    }
}

void PostReportMessage(int textId)
{
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostTextId(smError, SystemMessageTitles::kReportManager, textId);
}

// The driver's heat h of the phase (its h-th heat); none for a driver with
// fewer heats.
TQOR_Heat *HeatOfNumber(const TRace_PhaseTable &table, const TQOR_UserAdds &participant, uint32_t h)
{
    const TQOR_HeatList *heats = table.Heats(participant);
    return heats && h >= 1 ? heats->Get(static_cast<int>(h - 1)) : nullptr;
}

// The driver's group of the phase (the first that holds it), or none.
const TQOR_Group *GroupOfParticipant(const TRace_PhaseTable &table, const TQOR_UserAdds &participant)
{
    TRace_GroupManager *groups = table.Groups();
    for (int g = 0; groups && g < groups->GetGroupCount(); ++g) {
        if (groups->GetGroup(g)->ContainsParticipant(&participant))
            return groups->GetGroup(g);
    }
    return nullptr;
}

// The most heats any listed driver has in the phase.
uint32_t MostHeatsListed(const TRace_PhaseTable &table)
{
    const TQOR_UserAddsList &list = table.List();
    int most = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (const TQOR_HeatList *heats = table.Heats(*list.Item(i)))
            most = std::max(most, heats->Count());
    }
    return static_cast<uint32_t>(most);
}

} // namespace

// ---- The build ----

bool TRace_PhaseTable::BuildByPoints(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive, uint8_t counted,
                                     uint8_t rating, uint8_t order)
{
    // The order the sums and the ranking go by: a point scheme's own order.
    uint8_t resolved = order;
    if (order == kFromPointScheme) {
        if (const TQOR_P_Scheme *pointScheme = PointScheme())
            resolved = pointScheme->GetOrder();
        else
            PostReportMessage(kPointSchemeMissingText);
    }

    ResetHeatMarks();
    if (!ApplyWetRating())
        return Failed("wet rating");
    // The drivers are collected on their heats as driven: what the last
    // build took from a best heat is given back first (the preparation
    // below applies what holds now), else a driver whose best heat lost all
    // its laps would drop out of every later build.
    if (!ForEachMember([this](TQOR_Group &, TQOR_UserAdds &member) { UndoPunishments(member); }))
        return Failed("heat order");
    if (!CollectParticipants())
        return Failed("participants");

    if (rating == kRatingCountedHeats || rating == kRatingBestLaps) {
        const bool prepared =
            rating == kRatingCountedHeats ? PrepareHeats(scope, heat) : PrepareBestLapHeats(scope, heat, n, consecutive);
        if (!prepared)
            return Failed("heat order");
        SortHeatsByNumber();

        uint32_t firstHeat = 1;
        uint32_t lastHeat = heat;
        if (scope == TableScope::kAllHeats) {
            // Every heat of the scheme; none past the last heat any listed
            // driver has, which would rank nobody.
            const TQOR_PhaseScheme *scheme = Scheme();
            lastHeat = std::min(scheme ? scheme->GetHeatCount() : 0u, MostHeatsListed(*this));
        } else if (scope == TableScope::kSingleHeat) {
            firstHeat = heat;
        }
        for (uint32_t h = firstHeat; h <= lastHeat && h >= 1; ++h) {
            const bool sorted = rating == kRatingCountedHeats ? SortByHeat(h) : SortByHeatBestLaps(h, n);
            if (!sorted)
                return Failed("heat ranking");
            // The heat points go by the order asked for: a point scheme
            // gives them by its places, whatever its own order.
            AwardHeatPoints(h, order);
        }

        if (rating == kRatingCountedHeats)
            SumPointsByCountedHeats(scope, heat, resolved, counted);
        else
            SumPointsByBestLaps(scope, heat, resolved, counted, n);
        const TQOR_PhaseScheme *scheme = Scheme();
        if (!SortByPoints(scope, heat, counted, scheme ? scheme->GetTieRule() : 0, resolved))
            return Failed("ranking");
    }

    // Drivers without laps stay listed in a points classification.
    AddHeatRowsAndPositions();
    return true;
}

// ---- One heat ----

bool TRace_PhaseTable::SortByHeat(uint32_t h)
{
    // A driver without heat h counts as one whose heat does not count.
    return SortList([this, h](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        return HeatGoesAhead(HeatOfNumber(*this, a, h), HeatOfNumber(*this, b, h));
    });
}

bool TRace_PhaseTable::SortByHeatBestLaps(uint32_t h, uint8_t n)
{
    return SortList([this, h, n](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        return HeatGoesAheadByBestLaps(HeatOfNumber(*this, a, h), HeatOfNumber(*this, b, h), n);
    });
}

void TRace_PhaseTable::AwardHeatPoints(uint32_t h, uint8_t order)
{
    const TQOR_PhaseScheme *scheme = Scheme();
    if (!scheme)
        return;
    TQOR_UserAddsList &list = List();
    const int count = list.Count();
    const bool started = IsHeatStarted(h);
    const uint16_t worst = GetWorstAscendingPoints(count);
    const uint8_t assignment = scheme->GetPointsAssignment();

    const TQOR_P_Scheme *pointScheme = order == kFromPointScheme ? PointScheme() : nullptr;
    uint16_t maxPoints = 0;
    uint8_t schemeOrder = 0;
    if (pointScheme) {
        maxPoints = Points16(pointScheme->GetMaxPoints());
        schemeOrder = pointScheme->GetOrder();
        int places = 0;
        if (assignment == kRankInSection) {
            places = count;
        } else if (assignment == kRankInGroup) {
            if (TRace_GroupManager *groups = Groups())
                for (int g = 0; g < groups->GetGroupCount(); ++g)
                    places = std::max(places, groups->GetGroup(g)->GetParticipantCount());
        }
        if (pointScheme->GetItemCount() < places)
            PostReportMessage(kPointSchemeTooShortText);
    }

    // The points a heat gets that ranks nowhere (struck, or without laps
    // where that gives the worst points); none when it keeps its points.
    const auto lastPlacePoints = [&](bool afterTheLast) -> std::optional<uint16_t> {
        switch (order) {
        case kDescending: return uint16_t(0);
        case kAscending: return afterTheLast ? uint16_t(worst + 1) : uint16_t(0);
        case kFromPointScheme:
            if (schemeOrder == 0)
                return uint16_t(0);
            if (schemeOrder == 1)
                return uint16_t(maxPoints + 1);
            return std::nullopt;
        default: return std::nullopt;
        }
    };

    // The points of the last driver with laps: what its rank gave
    // (`computed`, the base of the next rank's step) and what it received
    // (a tie with the driver before it gives that driver's points). Ranked
    // in the group, each group keeps its own.
    struct TLast {
        bool any = false;
        uint32_t laps = 0;
        uint32_t endTime = 0;
        uint16_t computed = 0;
        uint16_t received = 0;
    };
    std::map<const TQOR_Group *, TLast> lastOf;

    for (int i = 0; i < count; ++i) {
        TQOR_UserAdds &participant = *list.Item(i);
        TQOR_Heat *entry = HeatOfNumber(*this, participant, h);
        if (!entry || !Counts(entry))
            continue;
        if (Struck(entry) || Laps(entry) == 0) {
            if (const auto points = lastPlacePoints(Struck(entry) || started))
                entry->SetPoints(*points);
            continue;
        }

        int rank = 0;
        const TQOR_Group *group = nullptr;
        if (assignment == kRankInSection) {
            rank = i;
        } else if (assignment == kRankInGroup) {
            rank = GetGroupRank(participant);
            group = GroupOfParticipant(*this, participant);
        }
        TLast &last = lastOf[group];

        std::optional<uint16_t> computed;
        switch (order) {
        case kDescending:
            if (rank == 0) {
                switch (scheme->GetRank1PointsMode()) {
                case kWinnerByListedDrivers: computed = Points16(count + scheme->GetPointsOffset()); break;
                case kWinnerBySetPoints:
                    computed = Points16(scheme->GetPointsForRank1() + scheme->GetPointsOffset());
                    break;
                case kWinnerByGroupedDrivers:
                    computed = Points16(uint32_t(GetSection()->CountGroupedParticipants()) + scheme->GetPointsOffset());
                    break;
                default: break;
                }
            } else {
                const uint16_t step = PointStep(*scheme, rank);
                computed = step > last.computed ? uint16_t(0) : uint16_t(last.computed - step);
            }
            break;
        case kAscending:
            computed = rank == 0 ? Points16(scheme->GetPointsForRank1())
                                 : uint16_t(last.computed + PointStep(*scheme, rank));
            break;
        case kFromPointScheme:
            // Without its point scheme no heat has points: those of an
            // earlier build must not be summed again.
            computed = pointScheme ? Points16(pointScheme->GetPointsForRank(rank + 1)) : uint16_t(0);
            break;
        default: break;
        }

        const bool tie = last.any && Laps(entry) == last.laps && EndTime(entry) == last.endTime;
        if (tie)
            entry->SetPoints(last.received);
        else if (computed)
            entry->SetPoints(*computed);
        last.any = true;
        last.laps = Laps(entry);
        last.endTime = EndTime(entry);
        last.computed = computed.value_or(0);
        last.received = entry->GetPoints();
    }
}

// ---- A driver's heats ----

namespace {

// Per listed driver: the counted-heat text, the front of the heat order
// best first by laterAhead, the sums of the counted heats, and the heat text
// with each heat's points. With bestLaps (N) the average of the first
// summed heat is its best-N time over N laps, or over its laps when it has
// no more than N.
void SumPoints(TRace_PhaseTable &table, uint8_t scope, uint8_t heat, uint8_t counted,
               const std::function<bool(const TQOR_Heat *, const TQOR_Heat *)> &laterAhead,
               std::optional<uint8_t> bestLaps)
{
    TQOR_UserAddsList &list = table.List();
    for (int p = 0; p < list.Count(); ++p) {
        TQOR_UserAdds &participant = *list.Item(p);
        TQOR_ReportData &figures = table.Figures(participant);
        TQOR_HeatEntryList &order = table.HeatOrder(participant);

        // The figures are cleared first so that the counted-heat text stays.
        figures.Clear();
        table.BuildCountedHeatText(participant, scope, heat, counted);

        // The front of the heat order, best by points first.
        const int extent = ScopeExtent(static_cast<int>(order.size()), scope, heat);
        NeighbourSwapSort(order.begin(), order.begin() + extent, laterAhead);

        // The sums.
        uint16_t points = 0;
        uint32_t laps = 0;
        uint32_t total = 0;
        const TQOR_Heat *first = nullptr;
        const auto add = [&](const TQOR_Heat *entry) {
            points = uint16_t(points + entry->GetPoints());
            laps += Laps(entry);
            total += EndTime(entry);
        };
        if (scope == TableScope::kSingleHeat) {
            const TQOR_Heat *entry = heat >= 1 ? order.value(heat - 1) : nullptr;
            if (Started(entry) && Counts(entry)) {
                add(entry);
                first = entry;
            }
        } else {
            const int limit = scope == TableScope::kHeatsUpTo ? std::min<int>(heat, counted) : counted;
            for (int i = 0; i < order.size() && i < limit; ++i) {
                const TQOR_Heat *entry = order[i];
                if (!Started(entry) || !Counts(entry))
                    continue;
                add(entry);
                if (i == 0)
                    first = entry;
            }
        }
        figures.SetPoints(points);
        figures.SetLaps(laps);
        figures.TotalTime().SetMilliseconds(total);
        if (first) {
            figures.BestTime().SetMilliseconds(BestLap(first));
            figures.BestNTime().SetMilliseconds(BestNTime(first));
            const uint32_t firstLaps = Laps(first);
            if (bestLaps && firstLaps > 0) {
                const uint32_t divisor = firstLaps > *bestLaps ? *bestLaps : firstLaps;
                if (divisor > 0)
                    figures.Average().SetMilliseconds(BestNTime(first) / divisor);
            }
        }

        // The heat text: each heat with its points, "-" for a heat not run,
        // "X" for a struck heat.
        TQOR_HeatOrderList &labels = figures.HeatOrder();
        labels.Clear();
        if (scope == TableScope::kSingleHeat) {
            TQOR_Heat *entry = heat >= 1 ? order.value(heat - 1) : nullptr;
            if (Counts(entry)) {
                if (Started(entry))
                    labels.AddHeatWithNumber(entry, entry->GetHeatNumber(), HeatOrderKind::kCounted,
                                             entry->GetPoints());
                else
                    labels.AddHeatWithText(entry, entry->GetHeatNumber(), HeatOrderKind::kCounted,
                                           QStringLiteral("-"));
            }
        } else {
            const int walked = scope == TableScope::kHeatsUpTo ? std::min<int>(heat, order.size()) : order.size();
            for (int k = 0; k < walked; ++k) {
                TQOR_Heat *entry = order[k];
                if (!Counts(entry))
                    continue;
                const int kind = k < counted ? HeatOrderKind::kCounted : HeatOrderKind::kNotCounted;
                if (Struck(entry))
                    labels.AddHeatWithText(entry, entry->GetHeatNumber(), HeatOrderKind::kNotCounted,
                                           QStringLiteral("X"));
                else if (Started(entry))
                    labels.AddHeatWithNumber(entry, entry->GetHeatNumber(), kind, entry->GetPoints());
                else
                    labels.AddHeatWithText(entry, entry->GetHeatNumber(), kind, QStringLiteral("-"));
            }
        }
        figures.SetHeatText(labels.GetHtmlText());
    }
}

} // namespace

void TRace_PhaseTable::SumPointsByCountedHeats(uint8_t scope, uint8_t heat, uint8_t order, uint8_t counted)
{
    SumPoints(*this, scope, heat, counted, [order](const TQOR_Heat *earlier, const TQOR_Heat *later) {
        return LaterHeatAheadByPoints(earlier, later, order, &LaterEqualPointsAhead);
    }, std::nullopt);
}

void TRace_PhaseTable::SumPointsByBestLaps(uint8_t scope, uint8_t heat, uint8_t order, uint8_t counted, uint8_t n)
{
    SumPoints(*this, scope, heat, counted, [order, n](const TQOR_Heat *earlier, const TQOR_Heat *later) {
        return LaterHeatAheadByPoints(earlier, later, order, [n](const TQOR_Heat *a, const TQOR_Heat *b) {
            return LaterEqualPointsAheadBestLaps(a, b, n);
        });
    }, n);
}

// ---- The section ----

bool TRace_PhaseTable::SortByPoints(uint8_t scope, uint8_t /*heat*/, uint8_t counted, uint8_t chain, uint8_t order)
{
    return SortList([&](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        const TQOR_ReportData &figuresA = Figures(a);
        const TQOR_ReportData &figuresB = Figures(b);
        if (figuresA.GetPoints() != figuresB.GetPoints()) {
            if (order == kDescending)
                return figuresB.GetPoints() > figuresA.GetPoints();
            if (order == kAscending)
                return figuresB.GetPoints() < figuresA.GetPoints();
            return false;
        }
        if (scope == TableScope::kSingleHeat) {
            if (figuresA.GetLaps() != figuresB.GetLaps())
                return figuresB.GetLaps() > figuresA.GetLaps();
            return figuresB.TotalTime().GetMilliseconds() < figuresA.TotalTime().GetMilliseconds();
        }
        return ComparePointsTieBreak(a, b, counted, chain, order) == 1;
    });
}

int TRace_PhaseTable::ComparePointsTieBreak(TQOR_UserAdds &a, TQOR_UserAdds &b, uint8_t counted, uint8_t chain,
                                            uint8_t order)
{
    const TQOR_HeatEntryList &orderA = HeatOrder(a);
    const TQOR_HeatEntryList &orderB = HeatOrder(b);
    bool undecided = true;
    int answer = -1;
    switch (chain) {
    case 0:
        answer = CompareCountedPoints(undecided, orderA, orderB, counted, order);
        if (undecided)
            answer = CompareRestPoints(undecided, orderA, orderB, counted, order);
        break;
    case 1:
        answer = CompareCountedPoints(undecided, orderA, orderB, counted, order);
        if (undecided)
            answer = CompareBestCountedHeat(orderA, orderB, counted);
        break;
    case 2:
        answer = CompareRestPoints(undecided, orderA, orderB, counted, order);
        if (undecided)
            answer = CompareBestCountedHeat(orderA, orderB, counted);
        break;
    case 3:
        answer = CompareRestPoints(undecided, orderA, orderB, counted, order);
        if (undecided)
            answer = CompareCountedPoints(undecided, orderA, orderB, counted, order);
        break;
    default: break;
    }
    return answer;
}

// ---- What the points read ----

int TRace_PhaseTable::GetGroupRank(const TQOR_UserAdds &participant) const
{
    const TQOR_Group *group = GroupOfParticipant(*this, participant);
    if (!group)
        return 0;
    const TQOR_UserAddsList &list = List();
    int rank = 0;
    for (int i = 0; i < list.Count() && list.Item(i) != &participant; ++i) {
        if (group->ContainsParticipant(list.Item(i)))
            ++rank;
    }
    return rank;
}

bool TRace_PhaseTable::IsHeatStarted(uint32_t h) const
{
    TRace_GroupManager *groups = Groups();
    for (int g = 0; groups && g < groups->GetGroupCount(); ++g) {
        const TQOR_Heat *heat = GroupHeats(*groups->GetGroup(g)).FindByNumberAndKind(h, HeatKind::kRace);
        if (heat && heat->GetHeatData() && heat->GetHeatData()->IsStarted())
            return true;
    }
    return false;
}

uint16_t TRace_PhaseTable::GetWorstAscendingPoints(int count) const
{
    const TQOR_PhaseScheme *scheme = Scheme();
    if (!scheme)
        return 0;
    uint16_t points = Points16(scheme->GetPointsForRank1());
    for (int rank = 1; rank < count && rank < 5; ++rank)
        points = uint16_t(points + PointStep(*scheme, rank));
    if (count > 5)
        points = uint16_t(points + uint32_t(count - 5) * Points16(scheme->GetGap5f()));
    return points;
}
