// Moving the best drivers of a lower final up into the finals one level
// higher, and taking them out again when a lower final is reopened.

#include "model/phases/FinalManager.h"

#include "common/NeighbourSort.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/FinalScheme.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/RaceServices.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"

#include <algorithm>

namespace {

// Keys from here on belong to participants created on the fly for
// transponders without a registration.
constexpr uint32_t kFirstTemporaryKey = 100000000;
// Kind of punishment that excludes from the whole event.
constexpr uint8_t kEventExclusion = 6;
// What the finals' race window is told when movers leave its prepared final.
constexpr int32_t kMoveUpSender = 81;
// Broadcast together with the key of the current group, once the removal of its movers has been
// committed.
constexpr uint8_t kGroupChanged = 10;

// A warm-up counts as done whatever its state. A race heat needs heat data that is confirmed, so
// one without data holds the move-up back.
bool HeatDone(const TQOR_Heat &heat)
{
    return heat.IsWarmUp() || (heat.GetHeatData() && heat.GetHeatData()->IsConfirmed());
}

// A group without heats counts as done, because the loop then finds nothing open.
bool AllHeatsDone(const TQOR_Group &group)
{
    const TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        if (!HeatDone(*heats[i]))
            return false;
    }
    return true;
}

// One heat with rating 1 is enough to make the whole group wet. Heats without data are passed
// over.
bool AnyHeatWet(const TQOR_Group &group)
{
    const TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        if (heats[i]->GetHeatData() && heats[i]->GetHeatData()->GetRating() == 1)
            return true;
    }
    return false;
}

// A registration without a participant counts as not excluded.
bool Excluded(const TQOR_UserAdds &registration)
{
    return registration.GetParticipant() && registration.GetParticipant()->HasPunishment(kEventExclusion);
}

// Whether the driver has laps in one of its heats of the final group.
bool HasLapsIn(const TQOR_UserAdds &registration, const TQOR_Group &group)
{
    // The loop has no upper bound: it ends at the first index for which the driver has no heat of
    // this group, so heats after a gap would not be seen.
    for (int i = 0;; ++i) {
        const TQOR_Heat *heat = registration.GetFinalHeat(group.GetKey(), i);
        if (!heat)
            return false;
        if (heat->GetLiveResult() && heat->GetLiveResult()->GetLaps() > 0)
            return true;
    }
}

// The configured number of groups of a level (its last letter: A one).
int ConfiguredGroups(const TQOR_F_Scheme &scheme, uint32_t level)
{
    // The letter code is turned into a count: 'C' is 67, less 64 gives 3 groups. A code below 'A'
    // means that no group is configured, and the answer is 0.
    const uint8_t letter = scheme.GetGroupLetterCode(level, 1);
    return letter >= 'A' ? letter - ('A' - 1) : 0;
}

} // namespace

// ---- Letter cycle ----------------------------------------------------------------

uint8_t TRace_FinalManager::TLetterCycle::Next()
{
    // The counter moves on with each call, whether or not the caller can then seat a driver in
    // that letter. The constructor raises a group count below 1 to 1, so the divisions by m_count
    // below cannot be by zero.
    const int counter = m_counter++;
    if (!m_snake)
        return static_cast<uint8_t>(counter % m_count);
    // One snake round is twice the group count. With 3 groups the turns 0 to 5 give 0, 1, 2, 2, 1,
    // 0, so the last letter comes twice in a row, and A does too where two rounds meet.
    const int turn = counter % (2 * m_count);
    return static_cast<uint8_t>(turn < m_count ? turn : 2 * m_count - 1 - turn);
}

// ---- Order by final result -------------------------------------------------------

bool TRace_FinalManager::SortByFinalResult(QList<TQOR_UserAdds *> &list) const
{
    const TQOR_F_Scheme *scheme = Scheme();
    if (scheme && scheme->GetUsePoints() == 1) {
        // The final classification's points order: the section's final list.
        const TQOR_Section *section = RaceServices().FindSection(m_sectionKey);
        // Without the section there is no points order to go by; the list stays as it was and the
        // caller gets false.
        if (!section)
            return false;
        const TQOR_UserAddsList &ranking = section->FinalClassification();
        // A driver missing from the classification gets the rank behind its last entry, so he
        // sorts after all the classified ones.
        auto rank = [&ranking](const TQOR_UserAdds *registration) {
            const int index = ranking.IndexOf(registration);
            return index < 0 ? ranking.Count() : index;
        };
        // The comparison asks whether the later of two entries belongs before the earlier one. It
        // is strict, so two drivers of equal rank give no reason to swap.
        return NeighbourSwapSort(list, [&rank](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
            return rank(later) < rank(earlier);
        });
    }
    // Exclusion is looked at before any result, so an excluded driver ranks behind the others even
    // with more laps. Among the rest, 20 laps in 300000 ms beat 20 laps in 301000 ms, and both
    // beat 19 laps.
    auto better = [](const TQOR_UserAdds *a, const TQOR_UserAdds *b) {
        if (Excluded(*a) != Excluded(*b))
            return Excluded(*b);
        const TQOR_ReportData *fa = a->GetReportData(ReportDataSlot::kFinal);
        const TQOR_ReportData *fb = b->GetReportData(ReportDataSlot::kFinal);
        // With a final result missing on either side neither driver is better, so this pair gives
        // no reason to swap.
        if (!fa || !fb)
            return false;
        if (fa->GetLaps() != fb->GetLaps())
            return fa->GetLaps() > fb->GetLaps();
        return fa->EndTime().GetMilliseconds() < fb->EndTime().GetMilliseconds();
    };
    return NeighbourSwapSort(list, [&better](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
        return better(later, earlier);
    });
}

// ---- Busy and placing ------------------------------------------------------------

bool TRace_FinalManager::IsBusy(const TQOR_Group *group) const
{
    // Only the manager's current group can be busy. A final that is merely prepared is not, which
    // is why its movers can still be taken out; RemoveMovedUpFrom then tells the race window.
    if (RaceServices().GetRaceKind() != 4 || !group || group != m_currentGroup)
        return false;
    const TRaceState state = RaceServices().GetRaceState();
    return state == TRaceState::rsStarted || state == TRaceState::rsInterrupted || state == TRaceState::rsRaceOver;
}

// The checks come first, then the snapshot, then the changes in memory, and the stored seat last.
// A refusal answers false and lets the caller go on with the next driver, while a seat that cannot
// be stored throws and ends the whole move-up.
bool TRace_FinalManager::PlaceInto(TQOR_Group &target, TQOR_UserAdds &registration, QList<TQOR_Group *> &received,
                                   TPlacedMover &placed)
{
    if (!received.contains(&target))
        received.append(&target);
    const TQOR_F_Scheme *scheme = Scheme();
    // The scheme's limit applies when it is above zero, otherwise the group's own maximum.
    // FillLettersFromRanking works out the same limit and must stay in step with this line.
    const int maxDrivers = scheme && scheme->GetMaxDrivers() > 0 ? scheme->GetMaxDrivers() : TQOR_Group::kMaxDrivers;
    if (target.GetParticipantCount() >= maxDrivers || target.ContainsParticipant(&registration))
        return false;
    // The snapshot has to be taken before the driver is appended: position, track, seat key and
    // heats are what TakeBack restores, and the steps below change them.
    placed = {&target,
              &registration,
              registration.GetGroupPosition(TGroupType::gtFinal),
              registration.GetTrack(),
              target.GetPilotRowKey(registration),
              registration.MarkFinalHeats()};
    if (target.AppendParticipant(&registration, false) < 0)
        return false;
    if (const TQOR_Section *section = RaceServices().FindSection(m_sectionKey))
        section->CreateFinalHeatsForPilot(target, registration);
    // The driver is taken back here because Place records him only after this method has returned.
    // The rollback in MoveUp, which walks that record, would not know of him.
    try {
        SaveSeat(target, registration);
    } catch (...) {
        TakeBack(placed);
        throw;
    }
    return true;
}

// Works on memory alone; the stored rows are undone by the transaction that was not committed. The
// driver leaves the target first, and his remembered values are written afterwards so that they
// are the ones that remain.
void TRace_FinalManager::TakeBack(const TPlacedMover &placed)
{
    placed.target->RemoveParticipant(placed.mover, false);
    // He drives the final he came from still: his seat there is his final
    // position again.
    placed.mover->SetGroupPosition(placed.position, TGroupType::gtFinal);
    placed.mover->SetTrack(placed.track);
    // The seat key is kept per final level and letter, so it is put back under those of the
    // target, not of the final he came from.
    placed.mover->SetPilotKeyFull(placed.seatKey, placed.target->GetFinalLevel(), TGroupType::gtFinal,
                                  placed.target->GetLetterIndex());
    // The heats of the target created for him go with him.
    placed.mover->TakeBackFinalHeats(placed.heats);
}

// ---- The move-up -----------------------------------------------------------------

// One move-up out of a lower final: the level's groups, its counts and the
// selection procedures.
class TRace_FinalManager::TMoveUp {
public:
    // The higher level is half the lower one, so level 4 feeds level 2 and level 2 feeds level 1.
    // The letter cycle is sized by the configured groups of the higher level, and ranking list
    // mode 1 selects the snake.
    TMoveUp(TRace_FinalManager &manager, const TQOR_F_Scheme &scheme, TQOR_Group &group, TQOR_Section &section)
        : m(manager), scheme(scheme), group(group), ranking(section.FinalClassification()), L(group.GetFinalLevel()),
          H(L / 2), cycle(ConfiguredGroups(scheme, L / 2), scheme.GetRankingListMode() == 1)
    {
        for (int i = 0; i < m.GetGroupCount(); ++i) {
            if (m.GetGroup(i)->GetFinalLevel() == L)
                lowerGroups.append(m.GetGroup(i));
        }
        // The level's groups in letter order.
        NeighbourSwapSort(lowerGroups, [](const TQOR_Group *earlier, const TQOR_Group *later) {
            return later->GetLetterIndex() < earlier->GetLetterIndex();
        });
    }

    void Run(uint8_t finalMode);

    QList<TQOR_Group *> received;
    // Kept in the order of placing, so that MoveUp can undo a failed run from the last driver back
    // to the first.
    std::vector<TPlacedMover> placed;

private:
    // Sorts a copy of the member list; the order of the group itself, which carries the grid,
    // stays untouched.
    QList<TQOR_UserAdds *> Sorted(const TQOR_Group &source) const
    {
        QList<TQOR_UserAdds *> members;
        for (int i = 0; i < source.GetParticipantCount(); ++i)
            members.append(source.GetParticipant(i));
        m.SortByFinalResult(members);
        return members;
    }
    // False covers a missing target as well as a full one or one that already holds the driver.
    // Drivers that were really seated are the ones recorded for the undo.
    bool Place(TQOR_Group *target, TQOR_UserAdds *registration)
    {
        TPlacedMover mover;
        if (!target || !registration || !m.PlaceInto(*target, *registration, received, mover))
            return false;
        placed.push_back(mover);
        return true;
    }
    // Into the higher group of the cycle's next letter.
    bool PlaceByCycle(TQOR_UserAdds *registration) { return Place(m.FindGroup(H, cycle.Next()), registration); }
    // The count is capped by the length of the list. A driver who is refused still uses up his
    // letter of the cycle, and no further driver from the list replaces him.
    void PlaceAll(const QList<TQOR_UserAdds *> &list, int count)
    {
        for (int i = 0; i < std::min(count, static_cast<int>(list.size())); ++i)
            PlaceByCycle(list[i]);
    }
    bool AllDoneAtLevel() const
    {
        return std::all_of(lowerGroups.begin(), lowerGroups.end(), [](const TQOR_Group *g) { return AllHeatsDone(*g); });
    }
    bool WetAtLevel() const
    {
        return std::any_of(lowerGroups.begin(), lowerGroups.end(), [](const TQOR_Group *g) { return AnyHeatWet(*g); });
    }

    // Sends drivers straight to one given final without touching the letter cycle. Members beyond
    // the first n do not step in for one who is refused.
    void FromGroup(const TQOR_Group &source, TQOR_Group *target, int n)
    {
        const QList<TQOR_UserAdds *> members = Sorted(source);
        for (int i = 0; i < std::min(n, static_cast<int>(members.size())); ++i)
            Place(target, members[i]);
    }
    // Of each group the members at sorted positions from .. from + n - 1.
    QList<TQOR_UserAdds *> SlicesOfEachGroup(int from, int n) const
    {
        // The slices stand group by group in letter order, not by overall result, so callers that
        // need one ranking sort them afterwards. A group with no member at that position adds
        // nothing.
        QList<TQOR_UserAdds *> collected;
        for (const TQOR_Group *source : lowerGroups)
            collected.append(Sorted(*source).mid(from, n));
        return collected;
    }
    void TopOfEachGroup(int n)
    {
        // The best of all groups are merged and sorted before they are dealt out. With 2 lower
        // groups, n = 3 and two higher finals without the snake, overall ranks 1, 3 and 5 go to A
        // and 2, 4 and 6 to B.
        QList<TQOR_UserAdds *> collected = SlicesOfEachGroup(0, n);
        m.SortByFinalResult(collected);
        PlaceAll(collected, static_cast<int>(collected.size()));
    }
    // Takes n candidates from each group, since the n best of the remaining drivers could all come
    // from the same one. The start position skips those who move up by their place: from = 3 and n
    // = 2 looks at the fourth and fifth of each group.
    void NextBest(int n, int from)
    {
        QList<TQOR_UserAdds *> collected = SlicesOfEachGroup(from, n);
        // With fewer than n candidates in total nobody moves by this rule.
        if (collected.size() < n)
            return;
        m.SortByFinalResult(collected);
        PlaceAll(collected, n);
    }
    // Goes round by round: the first of each group, then the second, and so on. Drivers without
    // laps in the group's heats are left out before counting, so the second place is the second
    // driver who has laps.
    void ByPlace(int n)
    {
        for (int place = 0; place < n; ++place) {
            QList<TQOR_UserAdds *> collected;
            for (const TQOR_Group *source : lowerGroups) {
                QList<TQOR_UserAdds *> withLaps;
                for (TQOR_UserAdds *member : Sorted(*source)) {
                    if (HasLapsIn(*member, *source))
                        withLaps.append(member);
                }
                if (place < withLaps.size())
                    collected.append(withLaps[place]);
            }
            // Within a round the drivers go by result when this setting is 1, otherwise by the
            // letter of their group.
            if (scheme.GetOddEvenA() == 1)
                m.SortByFinalResult(collected);
            PlaceAll(collected, static_cast<int>(collected.size()));
        }
    }
    // Shares the count over the groups and fills the remainder by result. For 7 drivers from 3
    // groups the first two of each make 6, and the best of the three third-placed drivers is the
    // seventh.
    QList<TQOR_UserAdds *> CollectEvenly(int count) const
    {
        QList<TQOR_UserAdds *> collected;
        const int groups = static_cast<int>(lowerGroups.size());
        // Guards the division and the remainder below against a level without groups.
        if (groups == 0)
            return collected;
        const int places = count / groups;
        for (int place = 0; place < places; ++place) {
            for (const TQOR_Group *source : lowerGroups) {
                const QList<TQOR_UserAdds *> members = Sorted(*source);
                if (place < members.size())
                    collected.append(members[place]);
            }
        }
        QList<TQOR_UserAdds *> rest = SlicesOfEachGroup(places, 1);
        m.SortByFinalResult(rest);
        collected.append(rest.mid(0, count % groups));
        return collected;
    }
    // Looks for drivers with no seat at the higher level yet, so it has to run after the fixed
    // share has been placed. Run earlier, it would pick from those drivers too.
    void NotYetUp(int n)
    {
        QList<TQOR_UserAdds *> collected;
        for (const TQOR_Group *source : lowerGroups) {
            for (int i = 0; i < source->GetParticipantCount(); ++i) {
                TQOR_UserAdds *member = source->GetParticipant(i);
                if (!InLevel(member, H))
                    collected.append(member);
            }
        }
        m.SortByFinalResult(collected);
        PlaceAll(collected, n);
    }
    // Reads the groups in memory, so drivers seated earlier in the same run already count.
    bool InLevel(const TQOR_UserAdds *registration, uint32_t level) const
    {
        for (int i = 0; i < m.GetGroupCount(); ++i) {
            const TQOR_Group *g = m.GetGroup(i);
            if (g->GetFinalLevel() == level && g->ContainsParticipant(registration))
                return true;
        }
        return false;
    }
    // The given drivers are joined by the n best of the others, then all are sorted together so
    // that the letter cycle follows the overall result. A list of 6 with n = 2 and b = 6 places up
    // to 8.
    void WithList(QList<TQOR_UserAdds *> list, int n, int b)
    {
        QList<TQOR_UserAdds *> others;
        for (const TQOR_Group *source : lowerGroups) {
            for (int i = 0; i < source->GetParticipantCount(); ++i) {
                if (!list.contains(source->GetParticipant(i)))
                    others.append(source->GetParticipant(i));
            }
        }
        m.SortByFinalResult(others);
        list.append(others.mid(0, n));
        m.SortByFinalResult(list);
        PlaceAll(list, n + b);
    }
    void WithTopList(int n, int u)
    {
        // The candidates are the first u of each group and the n behind them: with u = 3, n = 2
        // and two groups that is 6 + 4 = 10.
        QList<TQOR_UserAdds *> list = SlicesOfEachGroup(0, u);
        list.append(SlicesOfEachGroup(u, n));
        if (list.size() < n)
            return;
        m.SortByFinalResult(list);
        // The best u of each group and the next n move: n + 2u, as the
        // level of semi-finals it serves has two groups.
        PlaceAll(list, n + 2 * u);
    }
    // Deals the groups out in turn, place by place. If the winner of B beat the winner of A, the
    // order is B1, A1, B2, A2, so the better winner gets the first letter of the cycle.
    void Alternating(int n)
    {
        QList<QList<TQOR_UserAdds *>> orders;
        for (const TQOR_Group *source : lowerGroups)
            orders.append(Sorted(*source));
        bool reversed = false;
        if (scheme.GetUsePoints() == 1) {
            reversed = !lowerGroups.isEmpty() && lowerGroups.first()->GetLetterIndex() != 0;
        } else {
            // Compares the winners of neighbouring groups and stops at the first pair in which the
            // later group has the better one. Pairs with an empty group are skipped.
            for (int g = 1; g < orders.size() && !reversed; ++g) {
                if (orders[g].isEmpty() || orders[g - 1].isEmpty())
                    continue;
                QList<TQOR_UserAdds *> winners{orders[g - 1].first(), orders[g].first()};
                m.SortByFinalResult(winners);
                reversed = winners.first() == orders[g].first();
            }
        }
        if (reversed)
            std::reverse(orders.begin(), orders.end());
        for (int place = 0; place < n; ++place) {
            for (const QList<TQOR_UserAdds *> &members : orders) {
                if (place < members.size())
                    PlaceByCycle(members[place]);
            }
        }
    }
    // Here n is the total for the level, not a share per group. Temporary participants are sorted
    // out before the cycle is asked, so they use up no letter, and the count grows by drivers who
    // really got a seat.
    void ByFinalRanking(int n)
    {
        int moved = 0;
        for (int i = 0; i < ranking.Count() && moved < n; ++i) {
            TQOR_UserAdds *registration = ranking.GetItem(i);
            if (registration && registration->GetKey() < kFirstTemporaryKey && PlaceByCycle(registration))
                ++moved;
        }
    }
    // Fills the final with letter index 1 at level 1 from one age group; an arrangement value of 0
    // selects age group 1. Drivers beyond its capacity are refused by Place, so the sorting
    // decides who gets in.
    void AgeGroup()
    {
        const uint8_t ageGroup = static_cast<uint8_t>(scheme.GetFinalByAgeArrangement() + 1);
        const bool rankAll = scheme.GetRankAllDrivers() == 1;
        QList<TQOR_UserAdds *> collected;
        for (int i = 0; i < m.GetGroupCount(); ++i) {
            const TQOR_Group *source = m.GetGroup(i);
            // When all drivers are ranked, the level 1 finals are no source, and the check further
            // down also drops those who sit in one of them through another group.
            if (rankAll && source->GetFinalLevel() < 2)
                continue;
            for (int j = 0; j < source->GetParticipantCount(); ++j) {
                TQOR_UserAdds *member = source->GetParticipant(j);
                // The same driver can be a member of several finals, so he is collected once.
                if (member->GetAgeGroup() != ageGroup || collected.contains(member))
                    continue;
                if (rankAll && InLevel(member, 1))
                    continue;
                collected.append(member);
            }
        }
        m.SortByFinalResult(collected);
        TQOR_Group *target = m.FindGroup(1, 1);
        for (TQOR_UserAdds *member : collected)
            Place(target, member);
    }
    // The letters after A of the higher level, each filled up from the
    // final ranking where the previous letter stopped. A driver already
    // seated at that level (in the A final or moved up by the letter cycle)
    // is passed over: nobody gets two finals of one level. A letter that
    // is full stops, so that the next one gets the drivers that follow.
    void FillLettersFromRanking()
    {
        const int letters = ConfiguredGroups(scheme, H);
        const int maxDrivers = scheme.GetMaxDrivers() > 0 ? scheme.GetMaxDrivers() : TQOR_Group::kMaxDrivers;
        // The position in the ranking is shared by all letters. The inner loop tests for a full
        // group before it moves on, so the driver at which B stopped is the first one looked at
        // for C.
        int walk = 0;
        for (int letter = 1; letter < letters; ++letter) {
            TQOR_Group *target = m.FindGroup(H, static_cast<uint8_t>(letter));
            if (!target)
                continue;
            for (; walk < ranking.Count() && target->GetParticipantCount() < maxDrivers; ++walk) {
                TQOR_UserAdds *registration = ranking.GetItem(walk);
                if (registration && !registration->IsReducedCopy() && !InLevel(registration, H))
                    Place(target, registration);
            }
        }
    }

    TRace_FinalManager &m;
    const TQOR_F_Scheme &scheme;
    TQOR_Group &group;
    const TQOR_UserAddsList &ranking;
    // The members are initialised in the order of their declaration: H is computed from L and must
    // stay declared after it.
    const uint32_t L;
    const uint32_t H;
    // One cycle serves the whole run, so a second batch of drivers continues with the letter after
    // the one at which the first batch stopped.
    TLetterCycle cycle;
    QList<TQOR_Group *> lowerGroups;
};

void TRace_FinalManager::TMoveUp::Run(uint8_t finalMode)
{
    // A level is short when the scheme optimises, it is the highest one and fewer groups were
    // built than configured. Its count C is then set to 0, so that it does not pass for a level
    // with as many groups as the higher one.
    const bool shortLevel = scheme.GetOptimize() == 1 && L == m.GetHighestLevel()
                            && m.CountGroupsAtLevel(L) < ConfiguredGroups(scheme, L);
    const int C = shortLevel ? 0 : ConfiguredGroups(scheme, L);
    const int CH = ConfiguredGroups(scheme, H);
    const int U = scheme.GetMoveUpCount(L);
    int B = scheme.GetMoveUpBetterCount(L);
    // The shares of a short level go by the groups that were built there.
    const int shares = std::max(shortLevel ? static_cast<int>(lowerGroups.size()) : C, 1);
    // A single wet heat makes the whole level wet. The extra places B are then split into equal
    // shares per group instead of going to the best across groups; with B = 3 and 2 shares each
    // group gets 1, and the remainder is dropped.
    const bool wet = WetAtLevel();
    // With equal group counts each letter feeds the same letter above. Without extra places, or
    // when wet, this group moves as soon as its own heats are done. Otherwise the whole level has
    // to finish, because the extra places compare drivers of different groups, and then all groups
    // move at once.
    if (CH == C) {
        if (!AllHeatsDone(group))
            return;
        if (B == 0) {
            FromGroup(group, m.FindGroup(H, group.GetLetterIndex()), U);
        } else if (wet) {
            FromGroup(group, m.FindGroup(H, group.GetLetterIndex()), U + B / shares);
        } else if (AllDoneAtLevel()) {
            for (const TQOR_Group *source : lowerGroups)
                FromGroup(*source, m.FindGroup(H, source->GetLetterIndex()), U);
            // Starts at position U, right behind the drivers who have just moved by their place.
            NextBest(B, U);
        }
    } else if (AllDoneAtLevel()) {
        const uint16_t type = scheme.GetMoveUpType();
        if (type == 1) {
            ByFinalRanking(U);
        } else {
            // The total of the fixed places: U = 3 with 2 shares gives 6.
            const int V = U * shares;
            if (B > 0 && wet) {
                if (shortLevel) {
                    B = B / shares;
                    // The total is a multiple of the number of groups, so CollectEvenly has no
                    // remainder to fill by comparing groups. With U = 2, B = 3 and 3 groups B
                    // becomes 1, and 9 drivers move, three from each.
                    PlaceAll(CollectEvenly(shares * (U + B)), shares * (U + B));
                } else {
                    ByPlace(U + B / shares);
                }
            } else if (B > 0 && shortLevel) {
                // With one higher final the fixed and the extra drivers enter in a single order by
                // result. With several, the fixed share is dealt out first and the extra drivers
                // follow.
                if (CH < 2) {
                    WithList(CollectEvenly(V), B, V);
                } else {
                    PlaceAll(CollectEvenly(V), V);
                    NotYetUp(B);
                }
            } else if (B > 0) {
                if (L == 2) {
                    WithTopList(B, U);
                } else {
                    TopOfEachGroup(U);
                    NextBest(B, U);
                }
            } else if (type == 2 && L == 2) {
                Alternating(U);
            } else if (shortLevel) {
                PlaceAll(CollectEvenly(V), V);
            } else {
                TopOfEachGroup(U);
            }
            // Runs after the regular movers are seated, so that AgeGroup can see who already has a
            // place at level 1.
            if (L == 2 && finalMode == 0 && scheme.GetFinalByAgeGroup() == 1)
                AgeGroup();
        }
    }
    // Comes last for the same reason: drivers who got a seat above are passed over when the
    // remaining letters are filled.
    if (finalMode == 1 && L == 2 && AllDoneAtLevel())
        FillLettersFromRanking();
}

std::unique_ptr<QList<TQOR_Group *>> TRace_FinalManager::MoveUp(TQOR_Group *group, uint8_t finalMode)
{
    const TQOR_F_Scheme *scheme = Scheme();
    if ((finalMode != 0 && finalMode != 1) || !group || !scheme)
        return nullptr;
    auto received = std::make_unique<QList<TQOR_Group *>>();
    // Level 1 has nothing above it. That is no error, so the answer is an empty list rather than
    // none.
    if (group->GetFinalLevel() <= 1)
        return received;
    TQOR_Section *section = RaceServices().FindSection(m_sectionKey);
    if (!section)
        return nullptr;
    // The results have to be brought up to date before the selection, since both the sorting and
    // the ranking walk read them.
    RaceServices().RebuildTableAndReport(*section, TGroupType::gtFinal);
    // Created outside the try block so that its record of placed drivers is still there when the
    // catch block undoes them.
    TMoveUp move(*this, *scheme, *group, *section);
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        move.Run(finalMode);
        transaction.Commit();
    } catch (const std::exception &) {
        // Nothing was stored: the movers leave their new groups again.
        for (auto it = move.placed.rbegin(); it != move.placed.rend(); ++it)
            TakeBack(*it);
        return nullptr;
    }
    *received = move.received;
    return received;
}

// ---- Undo ------------------------------------------------------------------------

bool TRace_FinalManager::RemoveMovedUpRows(TQOR_Group &group)
{
    const TQOR_F_Scheme *scheme = Scheme();
    const uint8_t mode = FinalMode();
    if (!scheme || mode >= 2)
        return false;
    // The direct entries sit at the front of the group and the movers behind them, so this count
    // is the index of the first mover.
    int direct = scheme->GetDirectEntryCount(group.GetFinalLevel());
    // In mode 1 the level 1 finals after A are filled from the ranking and have no direct entries,
    // so all their members leave.
    if (group.GetFinalLevel() == 1 && mode == 1 && group.GetLetterIndex() != 0)
        direct = 0;
    bool removed = false;
    // Walks from the back, so a removal does not shift the members still to be visited. With 10
    // members and 6 direct entries the indexes 9, 8, 7 and 6 leave.
    for (int i = group.GetParticipantCount() - 1; i >= direct; --i) {
        TQOR_UserAdds *member = group.GetParticipant(i);
        // The stored seat goes first: if that fails, the exception leaves this member in the
        // group.
        DeleteSeat(group, *member);
        group.RemoveParticipantAt(i);
        // He still drives the final he came from: his final position is his
        // seat there, not "in no final".
        for (int g = 0; g < GetGroupCount(); ++g) {
            // A grid number of 0 means that he is not in that group. He has already left the group
            // being emptied, so the search cannot find his old seat there.
            if (const uint8_t seat = GetGroup(g)->GetGridNumber(*member)) {
                member->SetGroupPosition(seat, TGroupType::gtFinal);
                break;
            }
        }
        removed = true;
    }
    return removed;
}

bool TRace_FinalManager::RemoveMovedUp(TQOR_Group *group)
{
    return group && RemoveMovedUpFrom({group});
}

bool TRace_FinalManager::RemoveMovedUpFrom(const QList<TQOR_Group *> &groups)
{
    struct TSeat {
        TQOR_Group *group;
        TQOR_UserAdds *member;
        uint32_t pilotKey;
    };
    // The seats are noted before anything is deleted, because DeleteSeat makes the driver forget
    // the pilot key that a failed transaction has to give back.
    std::vector<TSeat> seats;
    for (TQOR_Group *group : groups) {
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            seats.push_back({group, group->GetParticipant(i), group->GetPilotRowKey(*group->GetParticipant(i))});
    }
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        for (TQOR_Group *group : groups)
            RemoveMovedUpRows(*group);
        transaction.Commit();
    } catch (const std::exception &) {
        // Nothing was deleted: the drivers taken out come back to their seats.
        for (const TSeat &seat : seats) {
            if (seat.group->ContainsParticipant(seat.member))
                continue;
            // The seats were noted in grid order and removals come from the back of a group, so
            // appending the missing drivers in that order restores the old line-up.
            seat.group->AppendParticipant(seat.member, true);
            seat.member->SetPilotKeyFull(seat.pilotKey, seat.group->GetFinalLevel(), TGroupType::gtFinal,
                                         seat.group->GetLetterIndex());
        }
        return false;
    }
    // Told only after the commit, and only when the prepared final in the race window is among the
    // changed groups.
    if (RaceServices().GetRaceKind() == 4 && m_currentGroup && groups.contains(m_currentGroup)
        && RaceServices().GetRaceState() == TRaceState::rsPrepared) {
        if (TCore_EventHandle *bus = RaceServices().EventBus())
            bus->Broadcast(kMoveUpSender, kGroupChanged, static_cast<int32_t>(m_currentGroup->GetKey()));
    }
    return true;
}

bool TRace_FinalManager::UndoMoveUp(TQOR_Group *group)
{
    const TQOR_F_Scheme *scheme = Scheme();
    if (!group || !scheme)
        return false;
    const uint32_t level = group->GetFinalLevel();
    const uint32_t higher = level / 2;
    QList<TQOR_Group *> targets;
    bool wet = false;
    for (int i = 0; i < GetGroupCount(); ++i) {
        if (GetGroup(i)->GetFinalLevel() == level)
            wet = wet || AnyHeatWet(*GetGroup(i));
    }
    // Mirrors the choice made in Run. Movers can sit in any higher final when the group counts
    // differ or when extra places were given across groups in the dry; otherwise they went to the
    // same letter.
    if (CountGroupsAtLevel(level) != CountGroupsAtLevel(higher)
        || (scheme->GetMoveUpBetterCount(level) > 0 && !wet)) {
        for (int i = 0; i < GetGroupCount(); ++i) {
            if (GetGroup(i)->GetFinalLevel() == higher)
                targets.append(GetGroup(i));
        }
    } else if (TQOR_Group *same = FindGroup(higher, group->GetLetterIndex())) {
        targets.append(same);
    }
    // A final that runs, or has run a heat, keeps its drivers.
    for (const TQOR_Group *target : targets) {
        // All targets are checked before the first driver is taken out, so a refusal leaves every
        // final as it was.
        if (IsBusy(target) || target->GetFinalHeats().AnyStarted())
            return false;
    }
    return RemoveMovedUpFrom(targets);
}

bool TRace_FinalManager::ReopenLowerFinals(TQOR_Group *group)
{
    if (!group)
        return false;
    const uint32_t lower = group->GetFinalLevel() * 2;
    QList<TQOR_Group *> feeders;
    // With equal group counts only the final with the same letter feeds this one; otherwise all
    // finals of the lower level do.
    if (CountGroupsAtLevel(lower) == CountGroupsAtLevel(group->GetFinalLevel())) {
        if (TQOR_Group *same = FindGroup(lower, group->GetLetterIndex()))
            feeders.append(same);
    } else {
        for (int i = 0; i < GetGroupCount(); ++i) {
            if (GetGroup(i)->GetFinalLevel() == lower)
                feeders.append(GetGroup(i));
        }
    }
    QList<TQOR_HeatData *> reopened;
    try {
        TSqliteTransaction transaction(m_groups.GetEngine().GetDatabase());
        for (TQOR_Group *feeder : feeders) {
            TQOR_HeatList &heats = feeder->GetFinalHeats();
            for (int i = 0; i < heats.Count(); ++i) {
                TQOR_HeatData *data = heats[i]->GetHeatData();
                // Heats that were not confirmed are left out, so the catch block does not confirm
                // a heat that was open before.
                if (!data || !data->IsConfirmed())
                    continue;
                data->SetConfirmed(false);
                // Noted before the update, so that a heat whose own update fails is set back as
                // well.
                reopened.append(data);
                data->Update();
            }
        }
        transaction.Commit();
    } catch (const std::exception &) {
        for (TQOR_HeatData *data : reopened)
            data->SetConfirmed(true);
        return false;
    }
    return true;
}

bool TRace_FinalManager::AllHeatsOfNumberStarted(uint32_t heatNumber, bool warmUp) const
{
    if (FinalMode() != 2)
        return false;
    for (int i = 0; i < GetGroupCount(); ++i) {
        const TQOR_Heat *heat = GetGroup(i)->GetFinalHeats().FindByNumberAndKind(
            heatNumber, warmUp ? HeatKind::kWarmUp : HeatKind::kRace);
        // A group that has no heat of this number and kind makes the answer false, just like one
        // that has not started it. Without any groups the answer is true.
        if (!heat || !heat->GetHeatData() || !heat->GetHeatData()->IsStarted())
            return false;
    }
    return true;
}
