/*
 * Ranks the drivers of one section in practice, training or qualifying, with one set of steps that
 * a traits record fits to the phase. A build fixes which heats count, orders each driver's heats
 * and applies punishments, then fills the section's classification list, sums figures per driver,
 * sorts, and numbers what is left. The order matters, because each step reads what earlier ones
 * wrote into the shared model objects: heat orders, heat marks and report figures. The steps
 * answer with a bool, and the first false ends the build with a posted message. The public builds
 * differ in how they prepare the heats, what they sum and how they compare two drivers.
 */
#include "race/PhaseTable.h"

#include "common/NeighbourSort.h"
#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"
#include "race/RaceConfig.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// "The classification of section '%s' (race type %s) could not be completed:
// %s. ..."
constexpr int kBuildFailedText = 21090;

// This and the two functions below give the traits something to call with a rule, so that Scheme()
// needs no switch over the phase.
const TQOR_PhaseScheme *PracticeScheme(const TQOR_Rule &rule)
{
    return rule.GetPracticeScheme();
}
const TQOR_PhaseScheme *TrainingScheme(const TQOR_Rule &rule)
{
    return rule.GetTrainingScheme();
}
const TQOR_PhaseScheme *QualyScheme(const TQOR_Rule &rule)
{
    return rule.GetQualifyingScheme();
}

// The last entry names the phase that can keep an excluded driver in the list: RemoveExcluded
// spares a driver with a nonzero position there. Practice and training look to qualifying,
// qualifying to the final.
const TRace_PhaseTraits kPractice{TGroupType::gtPractice, &PracticeScheme, &TCore_RaceConfig::PracticeIncludeAllPilots,
                                  TGroupType::gtQualy};
const TRace_PhaseTraits kTraining{TGroupType::gtTraining, &TrainingScheme, &TCore_RaceConfig::TrainingIncludeAllPilots,
                                  TGroupType::gtQualy};
const TRace_PhaseTraits kQualifying{TGroupType::gtQualy, &QualyScheme, &TCore_RaceConfig::QualyIncludeAllPilots,
                                    TGroupType::gtFinal};

// How many entries at the front of a heat order a scope sorts: all, none
// (a single heat), the first `heat`.
int SortExtent(const TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat)
{
    // Entries behind the extent keep the order they had. With five entries, scope kHeatsUpTo and
    // heat 2 give 2, so the last three stay put; heat 9 is cut to 5, which keeps the sort inside
    // the list.
    switch (scope) {
    case TableScope::kAllHeats: return static_cast<int>(order.size());
    case TableScope::kHeatsUpTo: return std::min(static_cast<int>(heat), static_cast<int>(order.size()));
    default: return 0;
    }
}

// Calls add(entry) for every heat a driver's figures sum: scope 1 the heat
// `heat` when it counts; scopes 0 and 2 the counted heats not struck among
// the first `counted` entries (scope 2: the first min(heat, counted)).
template <class Add>
void ForEachSummedHeat(const TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat, uint8_t counted, Add add)
{
    // The heat counts from 1, so heat 3 is entry 2, and heat 0 gives a null entry that
    // IsCountedHeat has to turn down. This works by position, so the order must already run by
    // heat number, which the prepare steps see to.
    if (scope == TableScope::kSingleHeat) {
        const TQOR_Heat *entry = heat >= 1 ? order.value(heat - 1) : nullptr;
        if (TRace_BaseTable::IsCountedHeat(entry))
            add(entry);
        return;
    }
    // The limit is one of position, not of heats added: a struck or uncounted entry among the
    // first ones uses up its place. With heat 2 and counted 3 the limit is 2; with heat 5 and
    // counted 3 it is 3.
    const int limit = scope == TableScope::kHeatsUpTo ? std::min<int>(heat, counted) : counted;
    for (int i = 0; i < order.size() && i < limit; ++i) {
        if (TRace_BaseTable::IsCountedHeat(order[i]) && !TRace_BaseTable::IsStruckHeat(order[i]))
            add(order[i]);
    }
}

// Frees the laps a best-N renewal loaded, however it ends.
class TLapsLoaded {
public:
    explicit TLapsLoaded(TQOR_LiveResult &result) : m_result(result) {}
    ~TLapsLoaded() { m_result.ClearLaps(); }
    TLapsLoaded(const TLapsLoaded &) = delete;
    TLapsLoaded &operator=(const TLapsLoaded &) = delete;

private:
    TQOR_LiveResult &m_result;
};

// The participation record's punishment of the kind for the phase.
bool Punished(const TQOR_UserAdds &member, TGroupType raceType, uint8_t kind)
{
    // True also tells the caller that the participation record exists, and the prepare steps rely
    // on that when they use GetParticipant() without a null test of their own.
    const TQOR_Participant *record = member.GetParticipant();
    return record && record->HasRaceTypePunishment(raceType, kind);
}

} // namespace

const TRace_PhaseTraits &TRace_PhaseTraits::Practice()
{
    return kPractice;
}
const TRace_PhaseTraits &TRace_PhaseTraits::Training()
{
    return kTraining;
}
const TRace_PhaseTraits &TRace_PhaseTraits::Qualifying()
{
    return kQualifying;
}

// Gives null for a phase other than these three, so a caller has to test the answer before
// building a table with it.
const TRace_PhaseTraits *TRace_PhaseTraits::Of(TGroupType phase)
{
    switch (phase) {
    case TGroupType::gtPractice: return &kPractice;
    case TGroupType::gtTraining: return &kTraining;
    case TGroupType::gtQualy: return &kQualifying;
    default: return nullptr;
    }
}

TRace_PhaseTable::TRace_PhaseTable(TQOR_Section &section, const TRace_PhaseTraits &traits,
                                   const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes)
    : TRace_BaseTable(&section, config),
      m_phaseSection(section),
      m_traits(traits),
      m_pointSchemes(pointSchemes)
{
}

// ---- What the steps read ----

const TQOR_PhaseScheme *TRace_PhaseTable::Scheme() const
{
    // Null without a rule. FirstLapsLeftOut and PointScheme test for it and fall back to 0 and
    // null.
    const TQOR_Rule *rule = m_phaseSection.GetRule();
    return rule ? m_traits.scheme(*rule) : nullptr;
}

TRace_GroupManager *TRace_PhaseTable::Groups() const
{
    // May be null: ForEachMember and HasAllWetGroup then act as if there were no groups.
    return m_phaseSection.GetGroupManager(m_traits.raceType);
}

TQOR_UserAddsList &TRace_PhaseTable::List() const
{
    // The section must hold a classification for this race type, since the pointer is used
    // untested. The list belongs to the section's own data, so a build rewrites it in place and a
    // failed build can leave it partly filled.
    return *m_phaseSection.Classification(m_traits.raceType);
}

TQOR_ReportData &TRace_PhaseTable::Figures(const TQOR_UserAdds &participant) const
{
    // The index is the distance from gtPractice, which itself gives 0. The enumerators' values and
    // the order of the report data therefore have to stay in step.
    return *participant.GetReportData(static_cast<int>(m_traits.raceType) - static_cast<int>(TGroupType::gtPractice));
}

TQOR_HeatEntryList &TRace_PhaseTable::HeatOrder(TQOR_UserAdds &participant) const
{
    return participant.GetHeatOrder(m_traits.raceType);
}

TQOR_HeatList *TRace_PhaseTable::Heats(const TQOR_UserAdds &participant) const
{
    return participant.GetPhaseHeats(m_traits.raceType);
}

TQOR_HeatList &TRace_PhaseTable::GroupHeats(TQOR_Group &group) const
{
    // The default stands for qualifying, the one race type left among the three traits records.
    switch (m_traits.raceType) {
    case TGroupType::gtPractice: return group.GetPracticeHeats();
    case TGroupType::gtTraining: return group.GetTrainingHeats();
    default: return group.GetQualyHeats();
    }
}

bool TRace_PhaseTable::IncludeAllPilots() const
{
    // The traits hold a pointer to a config member, so each phase reads its own flag through the
    // same expression.
    return GetConfig().*m_traits.includeAllPilots;
}

uint8_t TRace_PhaseTable::FirstLapsLeftOut() const
{
    // The laps a best-N classification counts leave each heat's first lap
    // out when the phase is rated by its best lap times and the track says
    // the first lap does not count, whatever the start mode. The best-N
    // time itself (ComputeBestLapsTime) leaves it out under group start
    // only, so with another start mode a driver's best-N time still holds
    // its first lap while its best-N laps do not.
    const TQOR_PhaseScheme *scheme = Scheme();
    if (!scheme || scheme->GetBestLapsMode() != TRatingScheme::csBestLapTimes)
        return 0;
    // Group start is passed as a fixed value, not the group's own start mode. The answer is 1 or
    // 0, and PrepareBestLapHeats adds it to N: with N = 5 and a first lap left out, a heat needs 6
    // laps.
    return FirstLapSkipCount(m_phaseSection.GetTrack(), m_traits.raceType,
                             static_cast<uint8_t>(TRaceStart::rsGroupStart)) == 1
               ? 1
               : 0;
}

// Null when there is no phase scheme or when the table was built without a list of point schemes.
const TQOR_P_Scheme *TRace_PhaseTable::PointScheme() const
{
    const TQOR_PhaseScheme *scheme = Scheme();
    return scheme && m_pointSchemes ? m_pointSchemes->FindByKey(scheme->GetPointsSchemeId()) : nullptr;
}

// Returns false in every case, so that a build can report and leave in one statement. Without a
// message service the failure still reaches the caller as false; without a text service the
// built-in English wording is used.
bool TRace_PhaseTable::Failed(const char *step) const
{
    IQOR_RaceServices &services = RaceServices();
    if (ICore_SystemMessages *messages = services.SystemMessages()) {
        const ITextSource *texts = services.GuiTexts();
        const QString text = texts ? texts->GetText(TextId(kBuildFailedText))
                                   : QStringLiteral("The classification of section '%s' (race type "
                                                    "%s) could not be completed: %s.");
        messages->PostText(smError, SystemMessageTitles::kReportManager,
                           FillPlaceholders(text, {m_phaseSection.GetName(), static_cast<int>(m_traits.raceType),
                                                   QString::fromLatin1(step)}));
    }
    return false;
}

// No group manager means nothing to visit and counts as success. The action has no return value,
// so it stops the walk by throwing a std::exception, which becomes false here. Members visited
// before that keep their changes.
bool TRace_PhaseTable::ForEachMember(const std::function<void(TQOR_Group &, TQOR_UserAdds &)> &action) const
{
    TRace_GroupManager *groups = Groups();
    if (!groups)
        return true;
    try {
        for (int g = 0; g < groups->GetGroupCount(); ++g) {
            TQOR_Group &group = *groups->GetGroup(g);
            for (int i = 0; i < group.GetParticipantCount(); ++i)
                action(group, *group.GetParticipant(i));
        }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// ---- Builds ----

bool TRace_PhaseTable::BuildWithoutPoints(const std::function<bool()> &prepare,
                                          const std::function<void(TQOR_UserAdds &)> &sum,
                                          const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap)
{
    // The wet rating comes before the heat order because it can stop heats from counting, which
    // the later steps read. Preparing walks the groups' members and not the classification list,
    // so it can run before the list is collected.
    ResetHeatMarks();
    if (!ApplyWetRating())
        return Failed("wet rating");
    if (!prepare())
        return Failed("heat order");
    if (!CollectParticipants())
        return Failed("participants");
    TQOR_UserAddsList &list = List();
    for (int i = 0; i < list.Count(); ++i)
        sum(*list.Item(i));
    // The comparisons read the figures that the sum step has just written, so every listed driver
    // must be summed first.
    if (!SortList(mustSwap))
        return Failed("ranking");
    RemoveWithoutLaps();
    AddHeatRowsAndPositions();
    return true;
}

bool TRace_PhaseTable::SortList(const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap)
{
    // mustSwap(a, b) gets a as the earlier driver and answers true when b has to go ahead of it.
    TQOR_UserAddsList &list = List();
    std::vector<TQOR_UserAdds *> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.Item(i));
    const bool settled = NeighbourSwapSort(items, [&](TQOR_UserAdds *a, TQOR_UserAdds *b) { return mustSwap(*a, *b); });
    // The same pointers are added back, so the registrations have to survive Clear. The list is
    // refilled even when the sort did not settle, so no driver is lost, and the caller learns of
    // it from the false.
    list.Clear();
    for (TQOR_UserAdds *item : items)
        list.Add(item);
    return settled;
}

bool TRace_PhaseTable::BuildByCountedFigures(uint8_t scope, uint8_t heat, uint8_t counted,
                                             const std::function<bool(TQOR_UserAdds &, TQOR_UserAdds &)> &mustSwap)
{
    // The lambdas hold references to the parameters, which is sound because BuildWithoutPoints
    // runs them all before it returns.
    return BuildWithoutPoints([&] { return PrepareHeats(scope, heat); },
                              [&](TQOR_UserAdds &participant) {
                                  SumCountedHeats(participant, scope, heat, counted);
                                  BuildCountedHeatText(participant, scope, heat, counted);
                              },
                              mustSwap);
}

bool TRace_PhaseTable::BuildByCountedHeats(uint8_t scope, uint8_t heat, uint8_t counted)
{
    // More laps go first, then the lower total time, then the better of the heats that did not
    // count. With 40 laps each, 598000 ms moves ahead of 600000 ms. Drivers level in all three are
    // not swapped and keep the order in which they were collected.
    return BuildByCountedFigures(scope, heat, counted, [&](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        const TQOR_ReportData &fa = Figures(a);
        const TQOR_ReportData &fb = Figures(b);
        if (fa.GetLaps() != fb.GetLaps())
            return fb.GetLaps() > fa.GetLaps();
        if (fa.TotalTime().GetMilliseconds() != fb.TotalTime().GetMilliseconds())
            return fb.TotalTime().GetMilliseconds() < fa.TotalTime().GetMilliseconds();
        return CompareBestRestHeat(HeatOrder(a), HeatOrder(b), counted) == 1;
    });
}

bool TRace_PhaseTable::BuildByLaps(uint8_t scope, uint8_t heat, uint8_t counted)
{
    return BuildByCountedFigures(scope, heat, counted, [&](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        const uint32_t la = Figures(a).GetLaps();
        const uint32_t lb = Figures(b).GetLaps();
        if (la != lb)
            return lb > la;
        // Equal laps: the heats that did not count, then the counted heats
        // one by one, then the best heat that did not count.
        const TQOR_HeatEntryList &oa = HeatOrder(a);
        const TQOR_HeatEntryList &ob = HeatOrder(b);
        // The comparisons answer 1 when b goes ahead and 0 when both are level; any other value
        // leaves a in front. Only a 0 may pass on to the next test, or a later test would overrule
        // an earlier one.
        switch (CompareRestLaps(oa, ob, counted)) {
        case 1: return true;
        case 0: break;
        default: return false;
        }
        switch (CompareCountedLaps(oa, ob, counted)) {
        case 1: return true;
        case 0: return CompareBestRestHeat(oa, ob, counted) == 1;
        default: return false;
        }
    });
}

bool TRace_PhaseTable::BuildByBestLaps(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive, uint8_t counted,
                                       uint8_t /*flag*/)
{
    // The laps a driver needs: N laps in every counted heat.
    const uint32_t required = uint32_t(n) * uint32_t(counted);
    return BuildWithoutPoints([&] { return PrepareBestLapHeats(scope, heat, n, consecutive); },
                              [&](TQOR_UserAdds &participant) {
                                  SumBestLaps(participant, scope, heat, n, counted);
                                  BuildCountedHeatText(participant, scope, heat, counted);
                              },
                              [&](TQOR_UserAdds &a, TQOR_UserAdds &b) {
                                  const TQOR_ReportData &fa = Figures(a);
                                  const TQOR_ReportData &fb = Figures(b);
                                  const uint32_t la = fa.GetLaps();
                                  const uint32_t lb = fb.GetLaps();
                                  const bool reachedA = la >= required;
                                  const bool reachedB = lb >= required;
                                  // A driver with all the required laps beats one without,
                                  // whatever the times: with 15 required, 15 laps in 200000 ms
                                  // stay ahead of 12 laps in 150000 ms.
                                  if (reachedA != reachedB)
                                      return reachedB;
                                  // Both have reached the target, so time alone decides.
                                  // SumBestLaps adds at most N laps per heat from at most the
                                  // counted number of heats, so neither can have more than the
                                  // required laps.
                                  if (reachedA)
                                      return fa.BestNTime().GetMilliseconds() > fb.BestNTime().GetMilliseconds();
                                  // When neither driver has a lap this answers false, so the pair
                                  // is never compared by best-N times that no lap stands behind.
                                  if (la == 0 || lb == 0)
                                      return la == 0 && lb > 0;
                                  if (la != lb)
                                      return lb > la;
                                  return fb.BestNTime().GetMilliseconds() < fa.BestNTime().GetMilliseconds();
                              });
}

// ---- Shared steps ----

void TRace_PhaseTable::ResetHeatMarks()
{
    // Runs at the start of a build, so that marks set later in the same build, such as the struck
    // mark, last until the summing.
    ForEachMember([this](TQOR_Group &, TQOR_UserAdds &member) {
        for (TQOR_Heat *heat : HeatOrder(member))
            heat->ResetRunFlags();
    });
}

bool TRace_PhaseTable::HasAllWetGroup() const
{
    TRace_GroupManager *groups = Groups();
    if (!groups)
        return false;
    for (int g = 0; g < groups->GetGroupCount(); ++g) {
        const TQOR_HeatList &heats = GroupHeats(*groups->GetGroup(g));
        // Heats not started are passed over, and a group without a started heat does not pass as
        // wet. Ratings 1, 1 and one heat not started give true; ratings 1 and 0 give false.
        bool started = false;
        bool allWet = true;
        for (int i = 0; i < heats.Count(); ++i) {
            const TQOR_HeatData *data = heats.Item(i)->GetHeatData();
            if (!data || !data->IsStarted())
                continue;
            started = true;
            allWet = allWet && data->GetRating() == 1;
        }
        if (started && allWet)
            return true;
    }
    return false;
}

bool TRace_PhaseTable::ApplyWetRating()
{
    // Having nothing to do is a success. HasAllWetGroup is false without a group manager, so the
    // pointer fetched below can be used untested.
    if (!GetConfig().WetRating || !HasAllWetGroup())
        return true;
    TRace_GroupManager *groups = Groups();
    bool changed = false;
    try {
        for (int g = 0; g < groups->GetGroupCount(); ++g) {
            TQOR_Group &group = *groups->GetGroup(g);
            const TQOR_HeatList &heats = GroupHeats(group);
            for (int i = 0; i < heats.Count(); ++i) {
                TQOR_HeatData *data = heats.Item(i)->GetHeatData();
                // One all-wet group is enough to stop the dry heats of every group from counting.
                // A heat that no longer counts is skipped, so a repeated build neither stores it
                // again nor announces a change.
                if (!data || !data->IsStarted() || data->GetRating() != 0 || !data->IsCounted())
                    continue;
                // A dry heat no longer counts once a group ran all wet: the
                // heat data is stored at once, so it stays so.
                data->SetCounted(false);
                bool stored = false;
                // The exception is caught here and not left to the outer handler, because the
                // counted flag has to be put back in memory before the step gives up.
                try {
                    stored = data->Update();
                } catch (const std::exception &) {
                    stored = false;
                }
                if (!stored) {
                    // The heat still counts as stored: so it stays in memory.
                    data->SetCounted(true);
                    return false;
                }
                changed = true;
                for (int m = 0; m < group.GetParticipantCount(); ++m) {
                    // The driver's own heat is found by the index of the group's heat, so both
                    // lists must run in parallel. A driver without that heat is skipped.
                    const TQOR_HeatList *own = Heats(*group.GetParticipant(m));
                    if (TQOR_Heat *heat = own ? own->Get(i) : nullptr)
                        heat->SetCounted(0);
                }
            }
        }
    } catch (const std::exception &) {
        return false;
    }
    // Sent once after all groups are done, and only when a heat really changed.
    if (changed)
        RaceServices().HeatStateChanged(m_phaseSection.GetKey(), m_traits.raceType);
    return true;
}

// Keeps repeated builds from adding up: with 2 laps to take off, a second build would otherwise
// take 4 in total. It walks the phase's heat list, so it does not depend on the current heat
// order.
void TRace_PhaseTable::UndoPunishments(TQOR_UserAdds &member) const
{
    const TQOR_HeatList *heats = Heats(member);
    for (int i = 0; heats && i < heats->Count(); ++i)
        heats->Item(i)->GiveBackPunishments();
}

namespace {

// Strikes the first `count` heats of the order (best-heat punishment).
void StrikeBestHeats(TQOR_HeatEntryList &order, uint32_t count)
{
    // With a count of 2, entries 0 and 1 are struck; a count above the size strikes them all. The
    // caller must have sorted the order, since best simply means in front.
    for (int i = 0; i < order.size() && uint32_t(i) < count; ++i) {
        order[i]->SetRanked(0);
        order[i]->SetStruck(1);
    }
}

// Lets a sort inside a ForEachMember action end the walk: the action returns nothing, and
// ForEachMember turns any std::exception into false.
class TSortFailed : public std::exception {
public:
    const char *what() const noexcept override { return "heat order did not settle"; }
};

} // namespace

bool TRace_PhaseTable::PrepareHeats(uint8_t scope, uint8_t heat)
{
    // An earlier build may have left the heats in order of merit. Sorting by number first makes
    // the first `heat` entries the heats 1 to `heat`, as long as the numbers run without gaps; the
    // sorts below then reorder just those, or none for a single heat.
    if (scope == TableScope::kSingleHeat || scope == TableScope::kHeatsUpTo)
        SortHeatsByNumber();
    const TGroupType raceType = m_traits.raceType;
    return ForEachMember([&](TQOR_Group &, TQOR_UserAdds &member) {
        // Must come before the first sort, which would otherwise rank the heats with the last
        // build's punishments still on them.
        UndoPunishments(member);
        TQOR_HeatEntryList &order = HeatOrder(member);
        const auto sort = [&] {
            if (!SortParticipantHeats(order, scope, heat))
                throw TSortFailed();
        };
        sort();
        // Sorted again after striking, so that HeatGoesAhead can place the struck heats anew
        // before the front entry is taken as the best heat for the lap and time punishments.
        if (Punished(member, raceType, PunishmentKind::kBestHeatStruck)) {
            StrikeBestHeats(order, member.GetParticipant()->GetBestHeatNr(raceType));
            sort();
        }
        const bool laps = Punished(member, raceType, PunishmentKind::kLapsOnBestHeat);
        const bool time = Punished(member, raceType, PunishmentKind::kTimeOnBestHeat);
        // For a single heat the order stays by number, so the front entry would be the first heat
        // and not the best one.
        if ((laps || time) && scope != TableScope::kSingleHeat && !order.isEmpty()) {
            TQOR_Heat &best = *order.front();
            TQOR_LiveResult *result = best.GetLiveResult();
            const uint16_t deduct = member.GetParticipant()->GetLapsOnBestHeat(raceType);
            // A deduction larger than the heat's laps is left out altogether, not cut down: 3 laps
            // off a heat with 2 takes nothing, while 2 off 2 leaves none.
            if (laps && result && deduct != 0 && deduct <= result->GetLaps())
                best.DeductLaps(deduct);
            if (time)
                best.AddTime(member.GetParticipant()->GetTimeOnBestHeatMs(raceType), false);
            // The punished heat may no longer be the best, so the order is settled once more
            // before heats are summed by position.
            sort();
        }
    });
}

bool TRace_PhaseTable::PrepareBestLapHeats(uint8_t scope, uint8_t heat, uint8_t n, uint8_t consecutive)
{
    if (scope == TableScope::kSingleHeat || scope == TableScope::kHeatsUpTo)
        SortHeatsByNumber();
    const TGroupType raceType = m_traits.raceType;
    // Every applied punishment is given back before a best-N time is
    // renewed: a renewed time holds no punishment, and taking one off it
    // afterwards would leave it too low.
    const bool renewed = ForEachMember([&](TQOR_Group &group, TQOR_UserAdds &member) {
        UndoPunishments(member);
        const TQOR_HeatList *heats = Heats(member);
        for (int i = 0; heats && i < heats->Count(); ++i) {
            TQOR_LiveResult *result = heats->Item(i)->GetLiveResult();
            // A stored best-N time is used again unless it is outdated for this N and mode, which
            // spares loading the laps from the database on every build.
            if (!result || !result->BestLapsOutdated(n, consecutive))
                continue;
            // Made before the load, so the laps are freed on the early continue and also when
            // loading, computing or storing throws.
            TLapsLoaded loaded(*result);
            result->LoadLaps(false);
            if (result->CountValidLaps() <= 0)
                continue;
            result->BestNTime().SetMilliseconds(RaceServices().ComputeBestLapsTime(
                *result, group.GetTrack(), raceType, group.GetStartMode(), n, consecutive));
            // N and mode are stored along with the time, because the time holds for that pair
            // only.
            result->SetBestNNumber(n);
            result->SetBestNMode(consecutive);
            // A result without its row says so itself (and is renewed at the
            // next load); a database error ends the build.
            result->Update();
        }
    });
    if (!renewed)
        return false;
    // The laps a heat must have to yield N rated ones: with N = 5 this is 6 when the first lap is
    // left out, otherwise 5.
    const uint32_t required = uint32_t(n) + FirstLapsLeftOut();
    return ForEachMember([&](TQOR_Group &, TQOR_UserAdds &member) {
        TQOR_HeatEntryList &order = HeatOrder(member);
        const auto sort = [&] {
            if (!SortParticipantHeatsBestLaps(order, scope, heat, required))
                throw TSortFailed();
        };
        sort();
        if (Punished(member, raceType, PunishmentKind::kBestHeatStruck)) {
            StrikeBestHeats(order, member.GetParticipant()->GetBestHeatNr(raceType));
            sort();
        }
        if (Punished(member, raceType, PunishmentKind::kTimeOnBestHeat) && scope != TableScope::kSingleHeat &&
            !order.isEmpty())
            order.front()->AddTime(member.GetParticipant()->GetTimeOnBestHeatMs(raceType), true);
    });
}

bool TRace_PhaseTable::CollectParticipants()
{
    TQOR_UserAddsList &list = List();
    // The list still holds the last build's drivers, so it is emptied before anything is added.
    list.Clear();
    const TGroupType raceType = m_traits.raceType;
    const auto add = [&list](TQOR_UserAdds *registration) {
        // A registration reached twice (through a combination) is listed
        // once.
        if (list.IndexOf(registration) < 0)
            list.Add(registration);
    };
    try {
        // A virtual section takes its drivers from the members of its groups, any other section
        // from its own registrations. Either way a position of 0 in this phase keeps a driver out.
        if (m_phaseSection.GetVirtual()) {
            if (!ForEachMember([&](TQOR_Group &, TQOR_UserAdds &member) {
                    if (member.GetPosition(raceType) != 0)
                        add(&member);
                }))
                return false;
        } else {
            const TRace_ParticipantManager &participants = m_phaseSection.GetParticipantManager();
            for (int i = 0; i < participants.GetCount(); ++i) {
                TQOR_UserAdds *registration = participants.GetParticipant(i);
                // A registration without the combination flag is replaced by the one it is
                // combined into, and is left out when there is none.
                if (registration && !registration->GetCombinationFlag())
                    registration = registration->FindCombinedRegistration();
                if (registration && registration->GetPosition(raceType) != 0)
                    add(registration);
            }
        }
        RemoveExcluded();
        if (!IncludeAllPilots())
            RemoveWithoutResults();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void TRace_PhaseTable::RemoveExcluded()
{
    TQOR_UserAddsList &list = List();
    // Walks backwards, as do the other removals, so that deleting an entry does not shift those
    // still to be visited.
    for (int i = list.Count() - 1; i >= 0; --i) {
        const TQOR_UserAdds &registration = *list.Item(i);
        const TQOR_Participant *record = registration.GetParticipant();
        if (record && record->HasPunishment(PunishmentKind::kExcluded) &&
            registration.GetPosition(m_traits.keepExcludedWith) == 0)
            list.Delete(i);
    }
}

void TRace_PhaseTable::RemoveWithoutResults()
{
    TQOR_UserAddsList &list = List();
    for (int i = list.Count() - 1; i >= 0; --i) {
        const TQOR_HeatList *heats = Heats(*list.Item(i));
        // Looks at all heats of the phase, whatever the build's scope. In a build up to heat 2, a
        // driver with laps only in heat 3 passes here and is dropped later by RemoveWithoutLaps,
        // whose figures cover just the summed heats.
        bool withLaps = false;
        for (int h = 0; heats && h < heats->Count() && !withLaps; ++h)
            withLaps = IsCountedHeat(heats->Item(h)) && HeatLaps(heats->Item(h)) > 0;
        if (!withLaps)
            list.Delete(i);
    }
}

void TRace_PhaseTable::SumCountedHeats(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t counted)
{
    TQOR_ReportData &figures = Figures(participant);
    figures.Clear();
    const TQOR_HeatEntryList &order = HeatOrder(participant);
    uint32_t laps = 0;
    uint32_t total = 0;
    const TQOR_Heat *first = nullptr;
    // Two heats of 20 laps in 300000 ms and 19 laps in 301000 ms give 39 laps and 601000 ms.
    ForEachSummedHeat(order, scope, heat, counted, [&](const TQOR_Heat *entry) {
        laps += HeatLaps(entry);
        total += HeatEndTime(entry);
        if (!first)
            first = entry;
    });
    figures.SetLaps(laps);
    figures.TotalTime().SetMilliseconds(total);
    // The best lap of the first heat that counted, which the reports print.
    if (first && first->GetLiveResult())
        figures.BestTime().SetMilliseconds(first->GetLiveResult()->BestTime().GetMilliseconds());
}

void TRace_PhaseTable::SumBestLaps(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t n, uint8_t counted)
{
    TQOR_ReportData &figures = Figures(participant);
    figures.Clear();
    figures.SetBestNFigures(true);
    const uint32_t skipped = FirstLapsLeftOut();
    // The laps a heat adds: its laps without the first one where that is
    // left out, at most N.
    const auto bestLaps = [&](const TQOR_Heat *entry) {
        const uint32_t laps = HeatLaps(entry);
        // With N = 5 and one lap left out, 8 laps give 5, 4 laps give 3 and 1 lap gives 0. The
        // comparison comes first because the subtraction is unsigned and would wrap for a heat
        // without laps.
        return laps > skipped ? std::min<uint32_t>(n, laps - skipped) : 0u;
    };
    const TQOR_HeatEntryList &order = HeatOrder(participant);
    uint32_t laps = 0;
    uint32_t time = 0;
    ForEachSummedHeat(order, scope, heat, counted, [&](const TQOR_Heat *entry) {
        time += HeatBestNTime(entry);
        laps += bestLaps(entry);
    });
    figures.SetLaps(laps);
    figures.BestNTime().SetMilliseconds(time);
    // Whole milliseconds, rounded down: 200000 ms over 15 laps gives 13333. Without laps there is
    // nothing to divide by and the average stays as Clear left it.
    if (laps > 0)
        figures.Average().SetMilliseconds(time / laps);
}

void TRace_PhaseTable::BuildCountedHeatText(TQOR_UserAdds &participant, uint8_t scope, uint8_t heat, uint8_t counted)
{
    TQOR_ReportData &figures = Figures(participant);
    TQOR_HeatOrderList &text = figures.HeatOrder();
    text.Clear();
    const TQOR_HeatEntryList &order = HeatOrder(participant);
    if (scope == TableScope::kSingleHeat) {
        TQOR_Heat *entry = heat >= 1 ? order.value(heat - 1) : nullptr;
        // A single heat shows its bare number, or no text when it does not count; the heat order
        // list stays empty.
        figures.SetCountedHeatText(IsCountedHeat(entry) ? QString::number(entry->GetHeatNumber()) : QString());
        return;
    }
    // Not limited by `counted`, because heats beyond it are listed too, marked as not counted.
    const int extent = scope == TableScope::kHeatsUpTo ? std::min<int>(heat, order.size()) : order.size();
    int started = 0;
    for (int i = 0; i < extent; ++i) {
        TQOR_Heat *entry = order[i];
        if (!entry->GetStarted())
            continue;
        if (IsCountedHeat(entry) && !IsStruckHeat(entry))
            text.AddHeat(entry, entry->GetHeatNumber(),
                         started < counted ? HeatOrderKind::kCounted : HeatOrderKind::kNotCounted);
        // Each started heat uses up a place, even one that is struck and not listed. With counted
        // 2 and three started heats, the first of them struck, the second is marked as counted and
        // the third as not counted.
        ++started;
    }
    figures.SetCountedHeatText(text.GetHtmlText());
}

void TRace_PhaseTable::RemoveWithoutLaps()
{
    // Runs after the sort and before the positions are given, so the drivers who stay are numbered
    // without gaps.
    if (IncludeAllPilots())
        return;
    TQOR_UserAddsList &list = List();
    for (int i = list.Count() - 1; i >= 0; --i) {
        if (Figures(*list.Item(i)).GetLaps() == 0)
            list.Delete(i);
    }
}

void TRace_PhaseTable::AddHeatRowsAndPositions()
{
    TQOR_UserAddsList &list = List();
    for (int i = list.Count() - 1; i >= 0; --i) {
        TQOR_UserAdds &participant = *list.Item(i);
        TQOR_ReportData &figures = Figures(participant);
        // A reduced copy gets a position but no heat rows.
        const TQOR_HeatList *heats = participant.IsReducedCopy() ? nullptr : Heats(participant);
        if (heats) {
            // One row per race heat, by number: three race heats give rows 1, 2 and 3, in that
            // order however the heats were ranked.
            const int races = heats->CountByKind(HeatKind::kRace);
            for (int number = 1; number <= races; ++number)
                figures.AddHeatEntry()->AssignResult(heats->FindByNumber(uint32_t(number)));
        }
        // The position is the place in the list, so two drivers whom no test could separate still
        // get different numbers.
        figures.SetPosition(static_cast<int16_t>(i + 1));
    }
}

void TRace_PhaseTable::SortHeatsByNumber()
{
    ForEachMember([this](TQOR_Group &, TQOR_UserAdds &member) {
        TQOR_HeatEntryList &order = HeatOrder(member);
        // The stable sort keeps heats with the same number in the order they had, so repeating it
        // changes nothing.
        std::stable_sort(order.begin(), order.end(), [](const TQOR_Heat *a, const TQOR_Heat *b) {
            return a->GetHeatNumber() < b->GetHeatNumber();
        });
    });
}

bool TRace_PhaseTable::SortParticipantHeats(TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat)
{
    // False when the sort did not settle, which the prepare steps turn into TSortFailed. For a
    // single heat the range is empty.
    return NeighbourSwapSort(order.begin(), order.begin() + SortExtent(order, scope, heat), &HeatGoesAhead);
}

bool TRace_PhaseTable::SortParticipantHeatsBestLaps(TQOR_HeatEntryList &order, uint8_t scope, uint8_t heat,
                                                    uint32_t required)
{
    // Same extent rule as SortParticipantHeats, but the comparison also needs the required laps,
    // which the lambda carries along.
    return NeighbourSwapSort(order.begin(), order.begin() + SortExtent(order, scope, heat),
                             [required](const TQOR_Heat *earlier, const TQOR_Heat *later) {
                                 return HeatGoesAheadByBestLaps(earlier, later, required);
                             });
}
