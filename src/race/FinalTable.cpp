/*
 * Builds the final classification of a section: it awards points or sums laps and times per final,
 * then lists and ranks the drivers in the section's own list. BuildSection picks the kind by final
 * mode and runs Build on a short-lived table, which builds the qualifying first because ties and
 * non-finalists are settled from it. Build then goes through levels or letters, or takes the list
 * over from a parent section. Within both kinds the order is fixed: punishments, points or sums
 * into the drivers' final figures, filling the list, sorting. The figures, the heat orders and the
 * groups' ranking views are shared state that a build overwrites, so steps read what earlier ones
 * left there.
 */
#include "race/FinalTable.h"

#include "common/NeighbourSort.h"
#include "common/TextSource.h"
#include "model/FinalLetters.h"
#include "model/phases/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <utility>

namespace {

using PunishmentKind::kBestHeatStruck;
using PunishmentKind::kLapsOnBestHeat;
using PunishmentKind::kNoLapsBehind;
using PunishmentKind::kTimeOnBestHeat;
// The letter beyond which the extended mode has no mix finals.
const QString kLastLetter = QStringLiteral("Z");
// The levels of a ladder end here.
constexpr uint32_t kLargestLevel = 65536;

// A registration without a participant counts as unpunished, and punishments of other race types
// are not looked at.
bool HasFinalPunishment(const TQOR_UserAdds &registration, uint8_t kind)
{
    return registration.GetParticipant()
           && registration.GetParticipant()->HasRaceTypePunishment(TGroupType::gtFinal, kind);
}

// Reduced copies are the placeholders that hold a place for a final not yet run. They have no
// results, so the comparisons leave them where they were listed.
bool IsReal(const TQOR_UserAdds *registration)
{
    return registration && !registration->IsReducedCopy();
}

uint32_t Laps(const TQOR_Heat &heat)
{
    return TRace_BaseTable::HeatLaps(heat);
}

uint32_t EndTime(const TQOR_Heat &heat)
{
    return TRace_BaseTable::HeatEndTime(heat);
}

bool Started(const TQOR_Heat &heat)
{
    return heat.GetStarted() != 0;
}

bool Counted(const TQOR_Heat &heat)
{
    return heat.GetCounted() != 0;
}

bool Struck(const TQOR_Heat &heat)
{
    return heat.GetStruck() != 0;
}

// The race heats of a group, each with its stored heat data, that satisfy
// the test.
template <class Test>
bool AnyRaceHeat(const TQOR_Group &group, Test test)
{
    // Warm-ups and heats without stored heat data are passed over, so a group whose heats have no
    // data yet answers false to every test.
    const TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        const TQOR_Heat *heat = heats[i];
        if (heat && !heat->IsWarmUp() && heat->GetHeatData() && test(*heat->GetHeatData()))
            return true;
    }
    return false;
}

int RaceHeatCount(const TQOR_Group &group)
{
    return group.GetFinalHeats().CountByKind(HeatKind::kRace);
}

// The registration's race heat of that number in the group; none.
TQOR_Heat *RaceHeat(const TQOR_UserAdds &registration, const TQOR_Group &group, int number)
{
    // The kind is part of the search because a warm-up and race heat 1 share the number.
    const TQOR_FinalHeatList *heats = registration.GetFinalHeats();
    return heats ? heats->FindHeatEntry(group.GetKey(), static_cast<uint32_t>(number), HeatKind::kRace) : nullptr;
}

// One heat row per race heat of the group (the registration's own heat
// where it has one).
void AddHeatRows(TQOR_ReportData &figures, const TQOR_UserAdds &registration, const TQOR_Group &group)
{
    // A heat the driver does not have still gets its row, with no result assigned, so that row n
    // always belongs to race heat n of the group.
    const int heats = RaceHeatCount(group);
    for (int number = 1; number <= heats; ++number)
        figures.AddHeatEntry()->AssignResult(RaceHeat(registration, group, number));
}

// The step between rank r - 1 and rank r of a points scheme (r from 2).
uint32_t PointStep(const TQOR_PointsRuleScheme &scheme, int rank)
{
    // From rank 6 on the steps are equal: rank 6 and rank 9 both lie GetGap5f behind the rank
    // before them.
    switch (rank) {
    case 2:
        return scheme.GetGap12();
    case 3:
        return scheme.GetGap23();
    case 4:
        return scheme.GetGap34();
    case 5:
        return scheme.GetGap45();
    default:
        return scheme.GetGap5f();
    }
}

// Sorts an entity list by passes of neighbour swaps on its items of type T;
// mustSwap(earlier, later). False when the pass cap ended the sort.
template <class T, class List, class MustSwap>
bool SortItems(List &list, MustSwap mustSwap)
{
    // The sort works on a plain copy of the pointers; the list itself is touched only afterwards,
    // when the order is known.
    QList<T *> items;
    for (int i = 0; i < list.Count(); ++i)
        items.append(static_cast<T *>(list.Get(i)));
    const bool settled =
        NeighbourSwapSort(items, [&mustSwap](T *earlier, T *later) { return mustSwap(*earlier, *later); });
    // Places before i are settled already, so the item for place i is found at i or later and the
    // move cannot disturb them. The order is written back even when the pass cap ended the sort.
    for (int i = 0; i < items.size(); ++i) {
        const int at = list.IndexOf(items[i]);
        if (at != i)
            list.Move(at, i);
    }
    return settled;
}

// Without system messages the error is dropped silently; the build goes on either way.
void PostReportError(int textId)
{
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostTextId(smError, SystemMessageTitles::kReportManager, textId);
}

} // namespace

// The point schemes are kept as a bare pointer and must outlive the table. They may be null:
// PointScheme then finds none.
TRace_FinalTable::TRace_FinalTable(TQOR_Section &section, const TCore_RaceConfig &config,
                                   const TQOR_P_SchemeList *pointSchemes, TRace_QualifyingBuild buildQualifying)
    : TRace_BaseTable(&section, config), m_pointSchemes(pointSchemes), m_buildQualifying(std::move(buildQualifying))
{
}

// ---- What the steps read -------------------------------------------------------------

TRace_FinalManager &TRace_FinalTable::Finals() const
{
    return GetSection()->GetFinalManager();
}

// Null when the section has no rule. AwardOrder, BuildRange and FillRange use the answer
// unchecked, so they may run only after a caller has found a scheme.
const TQOR_F_Scheme *TRace_FinalTable::Scheme() const
{
    const TQOR_Rule *rule = GetSection()->GetRule();
    return rule ? rule->GetFinalScheme() : nullptr;
}

// The list is the section's own, not a copy: each entry added or sorted here changes the
// classification others see at once.
TQOR_UserAddsList &TRace_FinalTable::List() const
{
    return GetSection()->FinalClassification();
}

// A registration has one set of final figures, whichever finals it drove. What is summed last for
// a driver in several finals is what remains. The slot must exist, since it is dereferenced
// without a check.
TQOR_ReportData &TRace_FinalTable::Figures(const TQOR_UserAdds &registration)
{
    return *registration.GetReportData(ReportDataSlot::kFinal);
}

// This order is a list of its own beside GetFinalHeats. The steps here may sort it by result,
// while RaceHeat goes on finding heats by their number.
TQOR_HeatList *TRace_FinalTable::HeatOrderOf(const TQOR_UserAdds &registration, const TQOR_Group &group)
{
    const TQOR_FinalHeatList *order = registration.GetFinalRaceHeats();
    return order ? order->FindList(group.GetKey()) : nullptr;
}

TRace_HeatEntries TRace_FinalTable::EntriesOf(const TQOR_UserAdds &registration, const TQOR_Group &group)
{
    TRace_HeatEntries entries;
    if (const TQOR_HeatList *order = HeatOrderOf(registration, group)) {
        for (int i = 0; i < order->Count(); ++i)
            entries.push_back((*order)[i]);
    }
    return entries;
}

// The first match in the final manager's order wins. Level numbers grow towards the lower finals
// (1 is the main final, 2 the half finals), so a fromLevel of 2 leaves the main final out.
const TQOR_Group *TRace_FinalTable::FirstGroupOf(const TQOR_UserAdds &registration, uint32_t fromLevel) const
{
    for (int i = 0; i < Finals().GetGroupCount(); ++i) {
        const TQOR_Group *group = Finals().GetGroup(i);
        if (group->GetFinalLevel() >= fromLevel && group->ContainsParticipant(&registration))
            return group;
    }
    return nullptr;
}

// The level and letter in the figures name the final the driver is listed with. They are believed
// only if the driver really sits in that group; otherwise the first group with the driver is
// taken. The level -1 of a driver without a final is raised to 0 for the search.
const TQOR_Group *TRace_FinalTable::FindFinalGroupOf(const TQOR_UserAdds &registration) const
{
    const TQOR_ReportData &figures = Figures(registration);
    const TQOR_Group *group =
        Finals().FindGroup(static_cast<uint32_t>(std::max(figures.GetFinalLevel(), 0)), figures.GetFinalLetter());
    if (group && group->ContainsParticipant(&registration))
        return group;
    return FirstGroupOf(registration);
}

const TQOR_P_Scheme *TRace_FinalTable::PointScheme(uint32_t key) const
{
    return m_pointSchemes && key != 0 ? m_pointSchemes->FindByKey(key) : nullptr;
}

// Translates the scheme's setting into the order used by the awards and sums: 0 means more points
// are better, 1 means fewer are better, 2 means the points come from a point scheme.
int TRace_FinalTable::AwardOrder() const
{
    switch (Scheme()->GetPointsOrder()) {
    case 1:
        return 0;
    case 2:
        return 2;
    default:
        return 1;
    }
}

// Order 2 says where points come from but not which sum is better, so it is resolved to the point
// scheme's own order. A missing scheme gives 3, with which SumFinalPoints skips the comparison of
// points and goes on to laps.
int TRace_FinalTable::SumOrder(int awardOrder, uint32_t schemeKey) const
{
    if (awardOrder != 2)
        return awardOrder;
    const TQOR_P_Scheme *scheme = PointScheme(schemeKey);
    return scheme ? scheme->GetOrder() : 3;
}

// Differs from SumOrder when the point scheme is missing: the classification then treats more
// points as better (0) instead of leaving points uncompared.
int TRace_FinalTable::ComparisonOrder() const
{
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme)
        return 1;
    switch (scheme->GetPointsOrder()) {
    case 1:
        return 0;
    case 2: {
        const TQOR_P_Scheme *points = PointScheme(scheme->GetPointsSchemeId());
        return points ? points->GetOrder() : 0;
    }
    default:
        return 1;
    }
}

// A driver missing from the qualifying classification gets the largest index and so ranks behind
// each driver who is in it; two such drivers are equal and keep their order.
int TRace_FinalTable::QualyIndex(const TQOR_UserAdds &registration) const
{
    const int index = GetSection()->QualyClassification().IndexOf(&registration);
    return index < 0 ? INT_MAX : index;
}

// The driver's total in the section's ranking list, 0 without an entry there. Enter shows it in
// the points column when the finals are not decided by points.
uint16_t TRace_FinalTable::ChampionshipPoints(const TQOR_UserAdds &registration) const
{
    const TQOR_RankingList &ranking = GetSection()->GetRankingList();
    for (int i = 0; i < ranking.Count(); ++i) {
        if (ranking[i]->GetDriver() == &registration)
            return ranking[i]->GetTotalPoints();
    }
    return 0;
}

// A heat must be both started and counted here, unlike in HasStartedRaceHeat. This test decides
// whether a final lists its drivers or placeholders.
bool TRace_FinalTable::HasRunRaceHeat(const TQOR_Group &group)
{
    return AnyRaceHeat(group, [](const TQOR_HeatData &data) { return data.IsStarted() && data.IsCounted(); });
}

bool TRace_FinalTable::HasStartedRaceHeat(const TQOR_Group &group)
{
    return AnyRaceHeat(group, [](const TQOR_HeatData &data) { return data.IsStarted(); });
}

bool TRace_FinalTable::HasWetRaceHeat(const TQOR_Group &group)
{
    return AnyRaceHeat(group, [](const TQOR_HeatData &data) { return data.GetRating() == 1; });
}

// With final-by-age mode 1 the level 1 group of letter index 1 is kept out of the sums without
// points and out of the level lists. Without a scheme every group counts.
bool TRace_FinalTable::CountsForClassification(const TQOR_Group &group) const
{
    const TQOR_F_Scheme *scheme = Scheme();
    return !(scheme && scheme->GetFinalByAgeMode() == 1 && group.GetFinalLevel() == 1 && group.GetLetterIndex() == 1);
}

// One wet race heat in any group of the level is enough, so that all groups of a level are ranked
// by the same method.
bool TRace_FinalTable::IsLevelWet(uint32_t level) const
{
    for (int i = 0; i < Finals().GetGroupCount(); ++i) {
        const TQOR_Group *group = Finals().GetGroup(i);
        if (group->GetFinalLevel() == level && HasWetRaceHeat(*group))
            return true;
    }
    return false;
}

// ---- Build ---------------------------------------------------------------------------

TFinalTableResult TRace_FinalTable::BuildSection(TQOR_Section *section, const TCore_RaceConfig &config,
                                                 const TQOR_P_SchemeList *pointSchemes,
                                                 const TRace_QualifyingBuild &buildQualifying, const TQOR_Group *lowest,
                                                 uint32_t combinedKey)
{
    // A null section, a section without a rule or final scheme, and a final mode above 2 all give
    // Built: there is nothing to do, and the list stays as it was.
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    if (!scheme)
        return TFinalTableResult::Built;
    uint8_t kind = kNothing;
    switch (scheme->GetFinalMode()) {
    case 0:
    case 1:
        kind = kByLevels;
        break;
    case 2:
        kind = kByLetters;
        break;
    default:
        return TFinalTableResult::Built;
    }
    TRace_FinalTable table(*section, config, pointSchemes, buildQualifying);
    return table.Build(kind, lowest, combinedKey);
}

// An unset callback counts as success; the qualifying classification is then used as it stands.
bool TRace_FinalTable::BuildQualifying(TQOR_Section &section)
{
    return !m_buildQualifying || m_buildQualifying(section);
}

TFinalTableResult TRace_FinalTable::Build(uint8_t kind, const TQOR_Group *lowest, uint32_t combinedKey)
{
    // An exception from any step is turned into Failed. The list may be partly filled by then, so
    // a caller should not show it as a result after Failed.
    try {
        TQOR_Section &section = *GetSection();
        const TQOR_SectionData &data = section.GetSectionData();
        TQOR_Section *parent = nullptr;
        // Only the two linked kinds look for a parent. If it cannot be found, the section is built
        // on its own like an ordinary one.
        if (data.IsAuxiliaryKind(SectionKind::kLinked3) || data.IsAuxiliaryKind(SectionKind::kLinked4))
            parent = RaceServices().FindSection(data.GetParentId());
        if (parent) {
            const TQOR_Rule *parentRule = parent->GetRule();
            // With the parent's qualifying mode 1 the parent's qualifying is built in place of the
            // section's own. The parent's final mode is asked separately, so a section may use the
            // parent's qualifying and still rank its own finals.
            if (!BuildQualifying(parentRule && parentRule->GetQualyMode() == 1 ? *parent : section))
                return TFinalTableResult::Failed;
            if (parentRule && parentRule->GetFinalMode() == 1)
                return TakeOverParent(*parent);
        } else if (!BuildQualifying(section)) {
            return TFinalTableResult::Failed;
        }
        // Has to come before the awards and sums: ApplyPunishments marks struck heats anew in each
        // build, and marks left from the last one would count for a punishment that has since been
        // lifted.
        ResetFinalHeatMarks();
        switch (kind) {
        case kByLevels:
            return BuildByLevels(lowest, combinedKey) ? TFinalTableResult::Built : TFinalTableResult::Failed;
        case kByLetters:
            return BuildByLetters(lowest, combinedKey) ? TFinalTableResult::Built : TFinalTableResult::Failed;
        default:
            return TFinalTableResult::Built;
        }
    } catch (const std::exception &) {
        return TFinalTableResult::Failed;
    }
}

TFinalTableResult TRace_FinalTable::TakeOverParent(TQOR_Section &parent)
{
    TQOR_Section &section = *GetSection();
    const uint32_t key = section.GetKey();
    // The parent is built with this section's key as the combined key, so that only drivers who
    // also belong to this section earn points and take ranks there. The parent's own list is
    // rebuilt on the way.
    if (BuildSection(&parent, GetConfig(), m_pointSchemes, m_buildQualifying, nullptr, key)
        == TFinalTableResult::Failed)
        return TFinalTableResult::Failed;
    section.FreeTemporaryPilots();
    const TQOR_UserAddsList &parentList = parent.FinalClassification();
    for (int i = 0; i < parentList.Count(); ++i) {
        const TQOR_UserAdds *entry = parentList.GetItem(i);
        // Placeholders and drivers without a combination in this section are dropped and the rest
        // close up: if only the parent's second and fourth belong here, they become first and
        // second.
        if (!IsReal(entry) || !entry->HasCombinationInSection(key))
            continue;
        if (TQOR_UserAdds *combined = entry->FindCombinedRegistration()) {
            List().Add(combined);
            Figures(*combined).SetPosition(static_cast<int16_t>(List().Count()));
        }
    }
    return TFinalTableResult::TakenOver;
}

void TRace_FinalTable::ResetFinalHeatMarks()
{
    // The inner loops go over the driver's heats of all finals, not just those of group g; a
    // driver seated in two finals is simply reset twice.
    for (int g = 0; g < Finals().GetGroupCount(); ++g) {
        const TQOR_Group *group = Finals().GetGroup(g);
        for (int m = 0; m < group->GetParticipantCount(); ++m) {
            const TQOR_FinalHeatList *heats = group->GetParticipant(m)->GetFinalHeats();
            for (int l = 0; heats && l < heats->Count(); ++l) {
                const TQOR_HeatList &list = *heats->Get(l);
                for (int h = 0; h < list.Count(); ++h)
                    list[h]->ResetRunFlags();
            }
        }
    }
}

// ---- Finals by levels ----------------------------------------------------------------

bool TRace_FinalTable::BuildByLevels(const TQOR_Group *lowest, uint32_t combinedKey)
{
    try {
        TQOR_Section &section = *GetSection();
        section.FreeTemporaryPilots();
        // QualyIndex and AddNonFinalists read the qualifying classification, so without it no
        // final classification is made.
        if (!BuildQualifying(section))
            return false;
        const TQOR_F_Scheme *scheme = Scheme();
        if (!scheme)
            return true;
        const int awardOrder = AwardOrder();
        const int sumOrder = SumOrder(awardOrder, scheme->GetPointsSchemeId());
        // Higher finals than the given group are not summed: with a lowest group of level 2 the
        // main final (level 1) is skipped, while levels 2, 4 and so on are worked out. Without a
        // group the limit is 0 and nothing is skipped.
        const uint32_t lowestLevel = lowest ? lowest->GetFinalLevel() : 0;
        bool wet = false;
        // Walks from the last group to the first because each sum clears the driver's single set
        // of final figures. A driver who moved up from a half final to the main final thus ends
        // with the main final's figures.
        for (int i = Finals().GetGroupCount() - 1; i >= 0; --i) {
            TQOR_Group &group = *Finals().GetGroup(i);
            // Noted before the group may be skipped: a single wet heat anywhere switches the whole
            // list to the filling by wet levels.
            wet = wet || HasWetRaceHeat(group);
            if ((lowest && group.GetFinalLevel() < lowestLevel) || !HasRunRaceHeat(group))
                continue;
            const int counted = scheme->GetCountedFinalInfo(group.GetFinalLevel(), 1);
            if (scheme->GetUsePoints() == 1) {
                AwardFinalHeatPoints(group, scheme->GetExtMaxDrivers(), combinedKey, kAwardByLevels, awardOrder);
                SumFinalPoints(group, counted, sumOrder);
            } else if (scheme->GetUsePoints() == 0 && CountsForClassification(group)) {
                SumFinalHeats(group, counted);
            }
        }
        if (!(wet ? FillByLevelsWet() : FillByGroups()))
            return false;
        // Comes after the filling, because the positions are set there; the drivers added now
        // simply follow at the end.
        if (scheme->GetRankingListMode() == 1)
            AddNonFinalists();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Punishments ---------------------------------------------------------------------

void TRace_FinalTable::UndoPunishments(TQOR_UserAdds &member, const TQOR_Group &group)
{
    // Gives back what an earlier build took, so that repeated builds do not add up. A heat of 20
    // laps punished by 2 shows 18, returns to 20 here and is set to 18 again, not to 16.
    TQOR_HeatList *order = HeatOrderOf(member, group);
    for (int i = 0; order && i < order->Count(); ++i)
        (*order)[i]->GiveBackPunishments();
}

// Counted heats come first, among them the struck ones, then by most laps and shortest time.
// Struck heats lead so that they use up places among the counted heats: with two to count and
// heats of 20 (struck), 19 and 18 laps, SumFinalHeats adds only the 19.
bool TRace_FinalTable::SortParticipantHeats(TQOR_UserAdds &member, const TQOR_Group &group)
{
    TQOR_HeatList *order = HeatOrderOf(member, group);
    if (!order)
        return true;
    return SortItems<TQOR_Heat>(*order, [](const TQOR_Heat &earlier, const TQOR_Heat &later) {
        if (Counted(earlier) && Counted(later)) {
            if (Struck(earlier) != Struck(later))
                return Struck(earlier);
            if (Laps(earlier) != Laps(later))
                return Laps(later) > Laps(earlier);
            return EndTime(later) < EndTime(earlier);
        }
        return !Counted(earlier) && Counted(later);
    });
}

void TRace_FinalTable::ApplyPunishments(TQOR_UserAdds &member, const TQOR_Group &group)
{
    const TQOR_Participant *participant = member.GetParticipant();
    TQOR_HeatList *order = HeatOrderOf(member, group);
    if (!participant || !order || order->Count() == 0)
        return;
    // Strikes the leading heats of the order, so the order must have been sorted by result before.
    // A number larger than the heats the driver has strikes them all.
    if (HasFinalPunishment(member, kBestHeatStruck)) {
        const uint32_t struck = participant->GetBestHeatNr(TGroupType::gtFinal);
        for (int i = 0; i < order->Count() && uint32_t(i) < struck; ++i) {
            (*order)[i]->SetRanked(0);
            (*order)[i]->SetStruck(1);
        }
        SortParticipantHeats(member, group);
    }
    // The laps and time punishments go to the heat that leads the order after any striking.
    TQOR_Heat &best = *(*order)[0];
    TQOR_LiveResult *result = best.GetLiveResult();
    if (!result)
        return;
    bool punished = false;
    if (HasFinalPunishment(member, kLapsOnBestHeat)) {
        // Only an amount below the heat's laps is taken; what is taken is
        // kept on the heat, so that the next build gives back exactly that.
        const uint16_t laps = participant->GetLapsOnBestHeat(TGroupType::gtFinal);
        if (laps < result->GetLaps()) {
            best.DeductLaps(laps);
            punished = true;
        }
    }
    if (HasFinalPunishment(member, kTimeOnBestHeat)) {
        // The time is added only if it is above 0 and below the heat's own end time. On a heat of
        // 300 seconds 10 seconds are added, while 300 or more are ignored.
        const int64_t time = participant->GetTimeOnBestHeatMs(TGroupType::gtFinal);
        if (time > 0 && time < int64_t(result->EndTime().GetMilliseconds())) {
            best.AddTime(time, false);
            punished = true;
        }
    }
    // The punished heat may no longer be the best: 20 laps less 2 fall behind a heat of 19, and
    // the sums take the heats by their place in this order.
    if (punished)
        SortParticipantHeats(member, group);
}

// The order of the three steps matters: the best heat can be found only when old punishments have
// been given back, and only then may the new ones be applied to it.
void TRace_FinalTable::PreparePunishments(TQOR_UserAdds &member, const TQOR_Group &group)
{
    UndoPunishments(member, group);
    SortParticipantHeats(member, group);
    ApplyPunishments(member, group);
}

// ---- Points --------------------------------------------------------------------------

void TRace_FinalTable::AwardFinalHeatPoints(TQOR_Group &group, uint32_t startPoints, uint32_t combinedKey, int mode,
                                            int order)
{
    // Ranks the group anew for each race heat and walks that ranking to give the points. The
    // group's ranking view is left in the order of its last race heat, which AddMembers later
    // starts from.
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme)
        return;
    const uint32_t members = static_cast<uint32_t>(group.GetParticipantCount());
    const TQOR_P_Scheme *points = nullptr;
    // A point scheme is looked up for order 2 only; which of the three keys applies depends on the
    // kind of range being awarded.
    if (order == 2) {
        const uint32_t key = mode == kAwardMixFinals  ? scheme->GetExtMixPointsSchemeId()
                             : mode == kAwardByLevels ? scheme->GetPointsSchemeId()
                                                      : scheme->GetExtFinalPointsSchemeId();
        points = PointScheme(key);
        // A missing scheme is as short as a scheme can be: every rank gets 0.
        if (!points || uint32_t(points->GetItemCount()) < members)
            PostReportError(mode == kAwardMixFinals ? TextId(21014) : TextId(21013));
    }
    // Done for all participants before the first heat is ranked, because the ranking compares laps
    // and end times that the punishments change.
    for (int i = 0; i < group.GetParticipantCount(); ++i)
        PreparePunishments(*group.GetParticipant(i), group);

    const uint8_t finalMode = scheme->GetFinalMode();
    const int schemeOrder = points ? points->GetOrder() : 3;
    const int heats = RaceHeatCount(group);
    for (int number = 1; number <= heats; ++number) {
        // Tells whether the earlier driver must go behind the later one: no counted heat, then
        // excluded from the event, then fewer laps, then the longer time. Among drivers without
        // laps the one with the punishment for it goes behind, and after that the higher grid
        // number does.
        group.ReorderRanking([&group, number](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
            const TQOR_Heat *a = RaceHeat(*earlier, group, number);
            const TQOR_Heat *b = RaceHeat(*later, group, number);
            const bool countedA = a && Counted(*a);
            const bool countedB = b && Counted(*b);
            if (!countedA || !countedB)
                return !countedA && countedB;
            if (IsExcludedFromEvent(*earlier) != IsExcludedFromEvent(*later))
                return IsExcludedFromEvent(*earlier);
            if (Laps(*a) != Laps(*b))
                return Laps(*b) > Laps(*a);
            if (Laps(*a) > 0)
                return EndTime(*b) < EndTime(*a);
            const bool behindA = a->GetLiveResult() && a->GetLiveResult()->HasPunishment(kNoLapsBehind);
            const bool behindB = b->GetLiveResult() && b->GetLiveResult()->HasPunishment(kNoLapsBehind);
            if (behindA != behindB)
                return behindA;
            return group.GetGridNumber(*later) < group.GetGridNumber(*earlier);
        });

        int rank = 0;
        // The start value for the running points. In final mode 2 with more points being better, a
        // start of 10 gives 10, 9, 8 and so on, stopping at 0.
        uint32_t previous = startPoints;
        // The ladder of final modes 0 and 1 (orders 0 and 1) steps over the
        // drivers it gives points to: a struck heat or one not run, wherever
        // the heat's order puts it, takes no step, so that a struck heat on
        // top of the heat leaves the winner's points to the next driver.
        int placed = 0;
        const QList<TQOR_UserAdds *> &ranking = group.GetRankingView();
        for (TQOR_UserAdds *member : ranking) {
            TQOR_Heat *heat = RaceHeat(*member, group, number);
            if (!heat)
                continue;
            // Points of an earlier build never stay: a heat that earns none
            // gets 0.
            uint32_t given = 0;
            // A driver outside the combined section gets 0 and takes no rank, because the count
            // comes after this test. The next driver who belongs to the section moves up.
            if (combinedKey != 0 && !member->HasCombinationInSection(combinedKey)) {
                heat->SetPoints(0);
                continue;
            }
            ++rank;
            const bool run = Started(*heat) && Counted(*heat);
            if (finalMode > 2) {
                given = 0;
            } else if (order == 0) {
                // Struck heats and heats not run fall through with 0 and leave the running value
                // alone: from 10 the awards may read 10, 0 for a struck heat, then 9.
                if (run && !Struck(*heat)) {
                    if (finalMode == 2) {
                        given = previous;
                        previous = previous > 0 ? previous - 1 : 0;
                    } else {
                        if (++placed == 1) {
                            // The winner's base is the number of participants (mode 0), the fixed
                            // points for rank 1 (mode 1) or the start points, plus the offset.
                            // With 10 participants in mode 0 and an offset of 2 the winner gets
                            // 12; a first gap of 3 then gives the second 9.
                            const uint8_t first = scheme->GetRank1PointsMode();
                            const uint32_t base = first == 0   ? members
                                                  : first == 1 ? scheme->GetPointsForRank1()
                                                               : previous;
                            given = base + scheme->GetPointsOffset();
                        } else {
                            const uint32_t step = PointStep(*scheme, placed);
                            // Stops at 0 instead of wrapping round in the unsigned subtraction: a
                            // step of 5 from 3 points gives 0.
                            given = step > previous ? 0 : previous - step;
                        }
                        previous = given;
                    }
                }
            } else if (order == 1) {
                if (!run) {
                    given = 0;
                } else if (Struck(*heat)) {
                    // With 10 participants a struck heat gets 11, one more than the highest
                    // running rank that final mode 2 can give.
                    given = members + 1;
                } else if (finalMode == 2) {
                    // The running count of the participants; one without
                    // laps by the rule for drivers who did not start.
                    given = uint32_t(rank);
                    // Of 8 participants, one without laps gets 8 points in mode 1 and 9 in mode 2.
                    // In any other mode the rank stands.
                    const uint8_t notStarted = scheme->GetExtNotStartedMode();
                    if (Laps(*heat) == 0 && notStarted == 1)
                        given = members;
                    else if (Laps(*heat) == 0 && notStarted == 2)
                        given = members + 1;
                } else {
                    ++placed;
                    // Here the gaps are added, since fewer points are better: with 1 point for the
                    // winner and gaps of 2 and 1 the next drivers get 3 and 4.
                    given = placed == 1 ? scheme->GetPointsForRank1() : previous + PointStep(*scheme, placed);
                    previous = given;
                }
            } else if (order == 2 && run && points) {
                // The rank used here also counts drivers with a struck heat or none run, unlike
                // the ladder's own count. A struck heat earns points only if the scheme prefers
                // fewer: with 10 participants those of rank 11. Otherwise it stays at 0.
                if (!Struck(*heat))
                    given = points->GetPointsForRank(rank);
                else if (schemeOrder == 1)
                    given = points->GetPointsForRank(int32_t(members) + 1);
            }
            heat->SetPoints(static_cast<uint16_t>(given));
        }
    }
}

// Expects the heat order as SumFinalPoints has just sorted it, because a heat's place in it
// decides whether it is shown as counted.
void TRace_FinalTable::BuildPointsHeatText(TQOR_ReportData &figures, TQOR_HeatList &order, int counted)
{
    TQOR_HeatOrderList &text = figures.HeatOrder();
    text.Clear();
    for (int k = 0; k < order.Count(); ++k) {
        TQOR_Heat *heat = order[k];
        if (!Counted(*heat))
            continue;
        // The place k runs over the whole order, as in the sum. With two heats to count, the third
        // and later ones are shown as not counted.
        const int kind = k < counted ? HeatOrderKind::kCounted : HeatOrderKind::kNotCounted;
        if (Struck(*heat))
            text.AddHeatWithText(heat, heat->GetHeatNumber(), HeatOrderKind::kNotCounted, QStringLiteral("X"));
        else if (Started(*heat))
            text.AddHeatWithNumber(heat, heat->GetHeatNumber(), kind, heat->GetPoints());
        else
            text.AddHeatWithText(heat, heat->GetHeatNumber(), kind, QStringLiteral("-"));
    }
    figures.SetHeatText(text.GetHtmlText());
}

// Reads the points AwardFinalHeatPoints stored on the heats, so the award has to run first for the
// same group.
void TRace_FinalTable::SumFinalPoints(TQOR_Group &group, int counted, int order)
{
    for (int m = 0; m < group.GetParticipantCount(); ++m) {
        TQOR_UserAdds &member = *group.GetParticipant(m);
        TQOR_ReportData &figures = Figures(member);
        figures.Clear();
        TQOR_HeatList *heats = HeatOrderOf(member, group);
        if (!heats)
            continue;
        // Whether a heat was started is compared before its points: where fewer points are better,
        // the 0 of a heat not run would otherwise lead the order. Equal points, or an order other
        // than 0 and 1, fall back to laps and time.
        SortItems<TQOR_Heat>(*heats, [order](const TQOR_Heat &earlier, const TQOR_Heat &later) {
            if (Started(earlier) != Started(later))
                return Started(later);
            if (Counted(earlier) != Counted(later))
                return Counted(later);
            if (earlier.GetPoints() != later.GetPoints() && (order == 0 || order == 1))
                return order == 0 ? later.GetPoints() > earlier.GetPoints() : later.GetPoints() < earlier.GetPoints();
            if (Laps(earlier) != Laps(later))
                return Laps(later) > Laps(earlier);
            return EndTime(later) < EndTime(earlier);
        });
        uint16_t sum = 0;
        // Limits the sum to the heats that exist, and a negative setting to none.
        const int summed = std::min(heats->Count(), std::max(counted, 0));
        for (int k = 0; k < summed; ++k) {
            const TQOR_Heat &heat = *(*heats)[k];
            if (!Started(heat) || !Counted(heat))
                continue;
            // A struck heat adds the points it was given for being struck:
            // none where more points are better, the worst where fewer are,
            // so that the punishment never betters a driver's sum.
            sum = static_cast<uint16_t>(sum + heat.GetPoints());
            // Laps and times come from the best heat alone, not from a sum. If that heat is struck
            // or has no result, the cleared figures stay.
            if (k == 0 && !Struck(heat) && heat.GetLiveResult()) {
                const TQOR_LiveResult &result = *heat.GetLiveResult();
                figures.SetLaps(result.GetLaps());
                figures.BestTime() = result.BestTime();
                figures.BestNTime() = result.BestNTime();
                figures.TotalTime() = result.EndTime();
            }
        }
        figures.SetPoints(sum);
        BuildPointsHeatText(figures, *heats, counted);
    }
}

// ---- Sums without points -------------------------------------------------------------

void TRace_FinalTable::SumFinalHeats(TQOR_Group &group, int counted)
{
    // Unlike the sum of points, this one prepares the punishments itself, since no award has run
    // before it. That also sorts each driver's heats, on which the choice of counted heats rests.
    for (int m = 0; m < group.GetParticipantCount(); ++m) {
        TQOR_UserAdds &member = *group.GetParticipant(m);
        PreparePunishments(member, group);
        TQOR_ReportData &figures = Figures(member);
        figures.Clear();
        TQOR_HeatList *heats = HeatOrderOf(member, group);
        if (!heats)
            continue;
        uint32_t laps = 0;
        uint64_t time = 0;
        // The first places of the order are taken, not the first usable heats. A struck heat or
        // one not run among them lowers the sum and is not replaced by a later one.
        const int summed = std::min(heats->Count(), std::max(counted, 0));
        for (int k = 0; k < summed; ++k) {
            const TQOR_Heat &heat = *(*heats)[k];
            if (Started(heat) && Counted(heat) && !Struck(heat)) {
                laps += Laps(heat);
                time += EndTime(heat);
            }
        }
        figures.SetLaps(laps);
        figures.TotalTime().SetMilliseconds(static_cast<uint32_t>(time));

        TQOR_HeatOrderList &text = figures.HeatOrder();
        text.Clear();
        // The text also shows started heats beyond the counted number, marked as not counted, so
        // that the reader sees which results were dropped. Heats without the counted flag are left
        // out.
        for (int k = 0; k < heats->Count(); ++k) {
            TQOR_Heat *heat = (*heats)[k];
            if (!Counted(*heat))
                continue;
            const uint32_t number = heat->GetHeatNumber();
            if (Struck(*heat))
                text.AddHeatWithText(heat, number, HeatOrderKind::kNotCounted, QStringLiteral("X"));
            else if (Started(*heat))
                text.AddHeat(heat, number, k < counted ? HeatOrderKind::kCounted : HeatOrderKind::kNotCounted);
            else
                text.AddHeatWithText(heat, number, HeatOrderKind::kNotCounted, QString());
        }
        figures.SetCountedHeatText(text.GetHtmlText());
    }
}

// Gives laps and time of one group without touching the driver's figures, which may belong to a
// higher final. It does sort the driver's heat order of that group, and it gives 0 laps and 0 time
// when there is no order or no scheme.
std::pair<uint32_t, uint32_t> TRace_FinalTable::SumGroupHeats(const TQOR_Group &group, TQOR_UserAdds &registration)
{
    TQOR_HeatList *heats = HeatOrderOf(registration, group);
    const TQOR_F_Scheme *scheme = Scheme();
    if (!heats || !scheme)
        return {0, 0};
    SortItems<TQOR_Heat>(*heats, [](const TQOR_Heat &earlier, const TQOR_Heat &later) {
        if (Counted(earlier) != Counted(later))
            return Counted(later);
        if (Laps(earlier) != Laps(later))
            return Laps(later) > Laps(earlier);
        return EndTime(later) < EndTime(earlier);
    });
    uint32_t laps = 0;
    uint64_t time = 0;
    const int summed = std::min<int>(heats->Count(), scheme->GetCountedFinalInfo(group.GetFinalLevel(), 1));
    for (int k = 0; k < summed; ++k) {
        const TQOR_Heat &heat = *(*heats)[k];
        if (Started(heat) && Counted(heat)) {
            laps += Laps(heat);
            time += EndTime(heat);
        }
    }
    return {laps, static_cast<uint32_t>(time)};
}

// ---- Filling the list ----------------------------------------------------------------

void TRace_FinalTable::ClearListedMarks()
{
    // The mark says that a driver met in a lower final is already listed from a higher one.
    // MustSwapWithoutLaps reads it, so marks from an earlier build must go before the list is
    // filled.
    for (int g = 0; g < Finals().GetGroupCount(); ++g) {
        const TQOR_Group *group = Finals().GetGroup(g);
        for (int m = 0; m < group->GetParticipantCount(); ++m)
            group->GetParticipant(m)->SetListedAbove(false);
    }
}

// A final of the last level holds a place for each participant, since nobody can come up into it.
// A higher one holds places for its direct entries only, at most its participants: 8 direct
// entries with 6 drivers seated give 6.
int TRace_FinalTable::GetPlaceholderCount(const TQOR_Group &group) const
{
    const int members = group.GetParticipantCount();
    const TQOR_Group *last = Finals().GetLastGroup();
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme || (last && last->GetFinalLevel() == group.GetFinalLevel()))
        return members;
    int direct = 0;
    if (group.GetFinalLevel() == 1) {
        const uint8_t mode = scheme->GetFinalMode();
        // In final mode 1 only the main final of letter index 0 has direct entries; the other
        // letters get no placeholders from here.
        if (mode == 0 || (mode == 1 && group.GetLetterIndex() == 0))
            direct = scheme->GetDirectEntryCount(1);
    } else {
        direct = scheme->GetDirectEntryCount(group.GetFinalLevel());
    }
    return std::min(direct, members);
}

// The one way into the list. The extended form, used by the finals by letters, leaves out the rows
// of lower finals and the championship points, because neither belongs to that mode.
void TRace_FinalTable::Enter(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind, bool extended)
{
    TQOR_ReportData &figures = Figures(registration);
    // The next free place, as the entry is added last. SetPositions replaces it for the level
    // finals, while entries by letters and drivers without a final keep it.
    figures.SetPosition(static_cast<int16_t>(List().Count() + 1));
    if (extended || !registration.IsReducedCopy())
        figures.SetFinalKind(kind);
    if (group) {
        // Old rows go before the new ones are added, otherwise each build would append another
        // set.
        figures.ClearEntries();
        figures.SetGroup(group);
        if (!registration.IsReducedCopy())
            AddHeatRows(figures, registration, *group);
        if (!extended)
            AddLowerFinalRows(registration, *group);
    }
    // Finals without points leave the points column free, so it shows the driver's championship
    // points.
    if (!extended && Scheme() && Scheme()->GetUsePoints() == 0)
        figures.SetPoints(ChampionshipPoints(registration));
    List().Add(&registration);
}

void TRace_FinalTable::AddParticipant(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind)
{
    Enter(registration, group, kind, false);
}

void TRace_FinalTable::AppendEntry(TQOR_UserAdds &registration, const TQOR_Group *group, uint8_t kind)
{
    Enter(registration, group, kind, true);
}

void TRace_FinalTable::AddPlaceholder(const TQOR_Group &group, uint8_t kind, bool extended)
{
    // The section keeps the copy until its final classification is emptied.
    TQOR_UserAdds &placeholder =
        GetSection()->AddTemporaryPilot(std::make_unique<TQOR_UserAdds>(GetSection()->GetEngine(), true));
    // Cleared before Enter, which sets position and group in these same figures.
    Figures(placeholder).Clear();
    Enter(placeholder, &group, kind, extended);
}

void TRace_FinalTable::AddPlaceholders(const TQOR_Group &group, uint8_t kind)
{
    const int count = GetPlaceholderCount(group);
    for (int i = 0; i < count; ++i)
        AddPlaceholder(group, kind, false);
}

void TRace_FinalTable::AddMembers(const TQOR_Group &group, uint8_t kind)
{
    // The lists are filled from the main final downwards, so a driver already present was listed
    // from a higher final. That entry stands, and the driver is only marked instead of being
    // listed twice.
    for (TQOR_UserAdds *member : group.GetRankingView()) {
        if (List().IndexOf(member) >= 0)
            member->SetListedAbove(true);
        else
            AddParticipant(*member, &group, kind);
    }
}

void TRace_FinalTable::AddLowerFinalRows(TQOR_UserAdds &registration, const TQOR_Group &group)
{
    TQOR_ReportData &figures = Figures(registration);
    for (int i = 0; i < Finals().GetGroupCount(); ++i) {
        const TQOR_Group &lower = *Finals().GetGroup(i);
        // A larger level number is a lower final. A driver listed in the main final after a
        // quarter and a half final gets extra rows for levels 2 and 4.
        if (lower.GetFinalLevel() <= group.GetFinalLevel() || !lower.ContainsParticipant(&registration))
            continue;
        TQOR_ReportData &row = *figures.AddExtraEntry();
        row.SetGroup(&lower);
        AddHeatRows(row, registration, lower);
        row.SetFinalKind(IsLevelWet(lower.GetFinalLevel()) ? kPlaceByPlace : kWithGroup);
        const auto [laps, time] = SumGroupHeats(lower, registration);
        row.SetLaps(laps);
        row.TotalTime().SetMilliseconds(time);
    }
}

bool TRace_FinalTable::SortFinalList()
{
    // Any points setting other than 0 and 1 leaves the list in the order it was filled.
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme)
        return true;
    if (scheme->GetUsePoints() == 0)
        return SortClassification();
    if (scheme->GetUsePoints() == 1)
        return SortClassificationByPoints(List());
    return true;
}

bool TRace_FinalTable::FillByGroups()
{
    try {
        ClearListedMarks();
        for (int i = 0; i < Finals().GetGroupCount(); ++i) {
            const TQOR_Group &group = *Finals().GetGroup(i);
            // Has to be tested before placeholders are added too, or the group left out would
            // still take up places.
            if (!CountsForClassification(group))
                continue;
            if (HasRunRaceHeat(group))
                AddMembers(group, kWithGroup);
            else
                AddPlaceholders(group, kWithGroup);
        }
        // A sort that the pass cap ended leaves the list in the order of the
        // last pass: still a classification to show.
        SortFinalList();
        // Rule 0 numbers the entries one after another, placeholders included.
        SetPositions(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Strict, so two drivers with equal laps and time are not better than each other and keep their
// order. An excluded driver is behind any driver who is not excluded.
bool TRace_FinalTable::BetterByLapsAndTime(const TQOR_UserAdds &a, const TQOR_UserAdds &b)
{
    if (IsExcludedFromEvent(a) != IsExcludedFromEvent(b))
        return IsExcludedFromEvent(b);
    const TQOR_ReportData &fa = Figures(a);
    const TQOR_ReportData &fb = Figures(b);
    if (fa.GetLaps() != fb.GetLaps())
        return fa.GetLaps() > fb.GetLaps();
    return fa.TotalTime().GetMilliseconds() < fb.TotalTime().GetMilliseconds();
}

// Reads the list as it grows: once the best driver is added, the next call gives the second. The
// answer is null when all members are listed, and on equal results the one earlier in the ranking
// view is taken.
TQOR_UserAdds *TRace_FinalTable::GetBestUnlistedMember(const TQOR_Group &group) const
{
    TQOR_UserAdds *best = nullptr;
    for (TQOR_UserAdds *member : group.GetRankingView()) {
        if (List().IndexOf(member) < 0 && (!best || BetterByLapsAndTime(*member, *best)))
            best = member;
    }
    return best;
}

bool TRace_FinalTable::FillByLevelsWet()
{
    try {
        ClearListedMarks();
        const TQOR_F_Scheme *scheme = Scheme();
        const TQOR_Group *last = Finals().GetLastGroup();
        const uint32_t lastLevel = last ? last->GetFinalLevel() : 0;
        // The levels double: 1, 2, 4, 8 up to the last group's level. The fixed upper limit also
        // ends the loop before the doubling could overflow to 0 and never finish.
        for (uint32_t level = 1; scheme && level <= lastLevel && level <= kLargestLevel; level *= 2) {
            QList<const TQOR_Group *> groups;
            int run = 0;
            int largest = 0;
            for (int i = 0; i < Finals().GetGroupCount(); ++i) {
                const TQOR_Group *group = Finals().GetGroup(i);
                if (group->GetFinalLevel() != level)
                    continue;
                // Counts groups with a started heat, whether or not it counts yet, and includes a
                // group that is left out of the classification.
                run += HasStartedRaceHeat(*group) ? 1 : 0;
                largest = std::max(largest, group->GetParticipantCount());
                if (CountsForClassification(*group))
                    groups.append(group);
            }
            if (run == 0) {
                for (const TQOR_Group *group : groups)
                    AddPlaceholders(*group, kWithGroup);
            } else if (IsLevelWet(level)) {
                // The letter code of index 0 serves as the number of groups of the level. If fewer
                // have started, the places of those not run come before the drivers of the ones
                // that did.
                if (run < scheme->GetGroupLetterCode(level, 0)) {
                    for (const TQOR_Group *group : groups) {
                        if (!HasRunRaceHeat(*group))
                            AddPlaceholders(*group, kWithGroup);
                    }
                }
                QList<const TQOR_Group *> ran;
                for (const TQOR_Group *group : groups) {
                    if (HasRunRaceHeat(*group))
                        ran.append(group);
                }
                // Main finals are listed one whole final after another, since an A final ranks as
                // a block. Lower finals of equal standing are merged by place.
                if (level == 1) {
                    for (const TQOR_Group *group : ran)
                        AddMembers(*group, kPlaceByPlace);
                } else {
                    AddPlaceByPlace(ran, largest);
                }
            } else {
                // A dry level between wet ones is filled as FillByGroups does it.
                for (const TQOR_Group *group : groups) {
                    if (HasRunRaceHeat(*group))
                        AddMembers(*group, kWithGroup);
                    else
                        AddPlaceholders(*group, kWithGroup);
                }
            }
        }
        SortFinalList();
        // Rule 1 lets drivers of the same place in a merged level share a position.
        SetPositions(1);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TRace_FinalTable::AddPlaceByPlace(const QList<const TQOR_Group *> &groups, int places)
{
    // Drivers listed from a higher final already keep that entry.
    for (const TQOR_Group *group : groups) {
        for (TQOR_UserAdds *member : group->GetRankingView()) {
            if (List().IndexOf(member) >= 0)
                member->SetListedAbove(true);
        }
    }
    // Each round takes the next best driver of every group and sorts these by laps and time. With
    // two half finals the two winners come first, then the two second-placed drivers. A smaller
    // group that has run out simply adds nobody.
    for (int place = 0; place < places; ++place) {
        QList<QPair<TQOR_UserAdds *, const TQOR_Group *>> entries;
        for (const TQOR_Group *group : groups) {
            if (TQOR_UserAdds *best = GetBestUnlistedMember(*group))
                entries.append({best, group});
        }
        NeighbourSwapSort(entries, [](const auto &earlier, const auto &later) {
            return BetterByLapsAndTime(*later.first, *earlier.first);
        });
        for (const auto &entry : entries)
            AddParticipant(*entry.first, entry.second, kPlaceByPlace);
    }
}

void TRace_FinalTable::SetPositions(int rule)
{
    TQOR_UserAddsList &list = List();
    const TQOR_F_Scheme *scheme = Scheme();
    int32_t blockLevel = -1;
    QList<uint8_t> blockLetters;
    int16_t blockPosition = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_ReportData &figures = Figures(*list.GetItem(i));
        const int16_t position = static_cast<int16_t>(i + 1);
        if (rule == 0 || figures.GetFinalKind() == kWithGroup) {
            figures.SetPosition(position);
            continue;
        }
        // Entries of any other kind keep the position Enter gave them.
        if (figures.GetFinalKind() != kPlaceByPlace)
            continue;
        const int32_t level = figures.GetFinalLevel();
        if (level <= 1) {
            figures.SetPosition(position);
            continue;
        }
        // The entries of one place of a wet level share the position of the
        // first of them: a block holds one entry per group of the level. A
        // group met again opens the next block, so that a level where not
        // every group ran, or a place that some group has no driver for,
        // never puts two drivers of one final on one position.
        const int perBlock = scheme ? scheme->GetGroupLetterCode(uint32_t(level), 0) : 0;
        // Example: after 10 main finalists two half finals give 11, 11, 13, 13. The third entry
        // finds the block full with two letters and opens the next one at its own place in the
        // list.
        const uint8_t letter = figures.GetFinalLetter();
        if (level != blockLevel || blockLetters.size() >= perBlock || blockLetters.contains(letter)) {
            blockLevel = level;
            blockLetters.clear();
            blockPosition = position;
        }
        blockLetters.append(letter);
        figures.SetPosition(blockPosition);
    }
}

void TRace_FinalTable::AddNonFinalists()
{
    const TQOR_UserAddsList &qualified = GetSection()->QualyClassification();
    for (int i = 0; i < qualified.Count(); ++i) {
        TQOR_UserAdds *registration = qualified.GetItem(i);
        // Left out are drivers seated in any final, even one not yet run, and those already
        // listed. The rest follow in qualifying order.
        if (!registration || Finals().ContainsParticipant(registration) || List().IndexOf(registration) >= 0)
            continue;
        TQOR_ReportData &figures = Figures(*registration);
        figures.Clear();
        // Level -1 keeps these entries apart from the finals.
        figures.SetFinalLevel(-1);
        AddParticipant(*registration, nullptr, kWithoutFinal);
    }
}

// ---- Orderings -----------------------------------------------------------------------

bool TRace_FinalTable::SortRegistrations(QList<TQOR_UserAdds *> &list, const TMemberOrder &mustSwap)
{
    // Returns false when the pass cap ended the sort, and the list is then in the order of the
    // last pass. Comparisons handed in here should be strict, because a pair that asks to be
    // swapped both ways never settles.
    return NeighbourSwapSort(
        list, [&mustSwap](TQOR_UserAdds *earlier, TQOR_UserAdds *later) { return mustSwap(*earlier, *later); });
}

bool TRace_FinalTable::SortList(const TMemberOrder &mustSwap)
{
    return SortItems<TQOR_UserAdds>(List(), mustSwap);
}

// Gives 1 if b did better in the lower finals, 0 if a did or both are equal, and -1 if neither has
// laps there and nothing can be said. The groups looked at are the first ones from the given level
// on.
int TRace_FinalTable::CompareLowerFinals(TQOR_UserAdds &a, TQOR_UserAdds &b, uint32_t fromLevel)
{
    const TQOR_Group *groupA = FirstGroupOf(a, fromLevel);
    const TQOR_Group *groupB = FirstGroupOf(b, fromLevel);
    const auto [lapsA, timeA] = groupA ? SumGroupHeats(*groupA, a) : std::pair<uint32_t, uint32_t>{0, 0};
    const auto [lapsB, timeB] = groupB ? SumGroupHeats(*groupB, b) : std::pair<uint32_t, uint32_t>{0, 0};
    if (lapsA == 0 && lapsB == 0)
        return -1;
    if (lapsA == lapsB)
        return timeB < timeA ? 1 : 0;
    return lapsB > lapsA ? 1 : 0;
}

bool TRace_FinalTable::MustSwapWithoutLaps(TQOR_UserAdds &a, TQOR_UserAdds &b, int32_t level, bool stayOnEqual)
{
    const bool markA = a.GetListedAbove();
    const bool markB = b.GetListedAbove();
    if (markA && !markB)
        return true;
    if (markA && markB) {
        // Both drivers came up from a lower final, so that final is compared. Doubling the level
        // starts the search one step down: from the main final at level 2, from a half final at
        // level 4.
        const int lower = CompareLowerFinals(a, b, uint32_t(std::max(level, 0)) * 2);
        if (lower == 1)
            return true;
        // With stayOnEqual an answer of 0 is final and the pair keeps its order. Without it the
        // qualifying still decides.
        if (lower == 0 && stayOnEqual)
            return false;
    }
    return QualyIndex(b) < QualyIndex(a);
}

// Neighbours of different levels and pairs with a placeholder are never swapped, so the sorting
// moves drivers within their level and the blocks stay as they were filled.
bool TRace_FinalTable::AtSameLevel(const TQOR_UserAdds &a, const TQOR_UserAdds &b)
{
    return IsReal(&a) && IsReal(&b) && Figures(a).GetFinalLevel() == Figures(b).GetFinalLevel();
}

bool TRace_FinalTable::MustSwapByLaps(TQOR_UserAdds &a, TQOR_UserAdds &b)
{
    if (!AtSameLevel(a, b))
        return false;
    const TQOR_ReportData &fa = Figures(a);
    const TQOR_ReportData &fb = Figures(b);
    const int32_t level = fa.GetFinalLevel();
    if (IsExcludedFromEvent(a) != IsExcludedFromEvent(b))
        return IsExcludedFromEvent(a);
    // Main-final entries of different letters keep their order.
    if (level == 1 && fa.GetFinalLetter() != fb.GetFinalLetter())
        return false;
    const bool bothWithGroup = fa.GetFinalKind() == kWithGroup && fb.GetFinalKind() == kWithGroup;
    if (!bothWithGroup && level != 1) {
        // Place-by-place entries keep the order of their places; only pairs
        // without laps are ordered.
        if (fa.GetLaps() != 0 || fb.GetLaps() != 0)
            return false;
        return MustSwapWithoutLaps(a, b, level, false);
    }
    // More laps first, then the shorter time. With no laps on either side times say nothing, so
    // the lower finals and the qualifying decide.
    if (fa.GetLaps() != fb.GetLaps())
        return fb.GetLaps() > fa.GetLaps();
    if (fa.GetLaps() > 0)
        return fb.TotalTime().GetMilliseconds() < fa.TotalTime().GetMilliseconds();
    return MustSwapWithoutLaps(a, b, level, bothWithGroup);
}

bool TRace_FinalTable::SortClassification()
{
    return SortList([this](TQOR_UserAdds &a, TQOR_UserAdds &b) { return MustSwapByLaps(a, b); });
}

// Settles equal points; 1 means that b goes ahead. The chain picks which two comparisons run, and
// the second is asked only while the first leaves the pair undecided. Chain 4 goes straight to the
// qualifying, and an unknown chain keeps the order.
int TRace_FinalTable::ComparePointsTieBreak(TQOR_UserAdds &a, TQOR_UserAdds &b, int order, int chain, int counted) const
{
    const TQOR_Group *groupA = FindFinalGroupOf(a);
    const TQOR_Group *groupB = FindFinalGroupOf(b);
    const TRace_HeatEntries entriesA = groupA ? EntriesOf(a, *groupA) : TRace_HeatEntries{};
    const TRace_HeatEntries entriesB = groupB ? EntriesOf(b, *groupB) : TRace_HeatEntries{};
    const auto byQualifying = [this, &a, &b] { return QualyIndex(b) < QualyIndex(a) ? 1 : -1; };
    bool undecided = true;
    int answer = -1;
    switch (chain) {
    case 0:
        answer = CompareCountedPoints(undecided, entriesA, entriesB, counted, order);
        return undecided ? CompareRestPoints(undecided, entriesA, entriesB, counted, order) : answer;
    case 1:
        answer = CompareCountedPoints(undecided, entriesA, entriesB, counted, order);
        return undecided ? CompareBestCountedHeat(entriesA, entriesB, counted) : answer;
    case 2:
        answer = CompareRestPoints(undecided, entriesA, entriesB, counted, order);
        return undecided ? byQualifying() : answer;
    case 3:
        answer = CompareRestPoints(undecided, entriesA, entriesB, counted, order);
        return undecided ? CompareBestRestHeat(entriesA, entriesB, counted) : answer;
    case 4:
        return byQualifying();
    default:
        return -1;
    }
}

bool TRace_FinalTable::MustSwapByPoints(TQOR_UserAdds &a, TQOR_UserAdds &b) const
{
    if (!AtSameLevel(a, b))
        return false;
    const TQOR_ReportData &fa = Figures(a);
    const TQOR_ReportData &fb = Figures(b);
    const int32_t level = fa.GetFinalLevel();
    // Unlike the sort by laps, which leaves main finals of different letters as listed, this one
    // puts them into letter order and never compares points across them.
    if (level == 1 && fa.GetFinalLetter() != fb.GetFinalLetter())
        return IndexToLetterCode(fb.GetFinalLetter()) < IndexToLetterCode(fa.GetFinalLetter());
    if (IsExcludedFromEvent(a) != IsExcludedFromEvent(b))
        return IsExcludedFromEvent(a);
    const int order = ComparisonOrder();
    if (fa.GetPoints() != fb.GetPoints()) {
        if (order == 0)
            return fb.GetPoints() > fa.GetPoints();
        if (order == 1)
            return fb.GetPoints() < fa.GetPoints();
        // Without a known direction different points cannot be ranked, so the pair stays as it is.
        return false;
    }
    const TQOR_F_Scheme *scheme = Scheme();
    if (!scheme)
        return false;
    // The tie-break needs to know where the counted heats end and the rest begin, which depends on
    // the level.
    const int counted = scheme->GetCountedFinalInfo(uint32_t(std::max(level, 0)), 1);
    return ComparePointsTieBreak(a, b, order, scheme->GetTieRule(), counted) == 1;
}

bool TRace_FinalTable::SortClassificationByPoints(QList<TQOR_UserAdds *> &list) const
{
    return SortRegistrations(list, [this](TQOR_UserAdds &a, TQOR_UserAdds &b) { return MustSwapByPoints(a, b); });
}

bool TRace_FinalTable::SortClassificationByPoints(TQOR_UserAddsList &list) const
{
    return SortItems<TQOR_UserAdds>(
        list, [this](TQOR_UserAdds &earlier, TQOR_UserAdds &later) { return MustSwapByPoints(earlier, later); });
}

// ---- Finals by letters ---------------------------------------------------------------

bool TRace_FinalTable::BuildByLetters(const TQOR_Group *, uint32_t combinedKey)
{
    // The lowest group has no effect in this mode: all letters are worked out each time.
    try {
        GetSection()->FreeTemporaryPilots();
        const TQOR_F_Scheme *scheme = Scheme();
        if (!scheme)
            return true;
        // The build walks the groups in letter order; the final manager
        // keeps its own order.
        QList<TQOR_Group *> groups;
        for (int i = 0; i < Finals().GetGroupCount(); ++i)
            groups.append(Finals().GetGroup(i));
        NeighbourSwapSort(groups, [](const TQOR_Group *earlier, const TQOR_Group *later) {
            return later->GetLetterIndex() < earlier->GetLetterIndex();
        });
        if (groups.isEmpty())
            return true;

        // Spaces and case are removed first, so that " z" is still recognised as the letter for a
        // single range.
        const QString until = scheme->GetUntilMixFinal().trimmed().toUpper();
        TLetterRange finals{{},
                            int(scheme->GetExtFinalCountedHeats()),
                            scheme->GetExtPointsInFinal(),
                            kAwardFinals,
                            scheme->GetExtFinalPointsSchemeId()};
        TLetterRange mix{{},
                         int(scheme->GetExtMixCountedHeats()),
                         scheme->GetExtPointsInMix(),
                         kAwardMixFinals,
                         scheme->GetExtMixPointsSchemeId()};
        if (until == kLastLetter) {
            finals.awardMode = kAwardOneRange;
            finals.groups = groups;
        } else {
            // An empty last final letter counts as "A", that of a new scheme.
            const uint8_t lastFinal = ParseFinalLetter(until.isEmpty() ? QStringLiteral("A") : until.left(1));
            // With a last final letter of C the groups A to C are finals and those from D on are
            // mix finals, each range with its own counted heats and point mode.
            for (TQOR_Group *group : groups)
                (group->GetLetterIndex() <= lastFinal ? finals : mix).groups.append(group);
        }
        for (TLetterRange *range : {&finals, &mix}) {
            // The figures of the range must be complete before it is listed, since FillRange sorts
            // by them. The finals go first, so the mix finals follow them in the list.
            BuildRange(*range, combinedKey);
            FillRange(*range);
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TRace_FinalTable::BuildRange(TLetterRange &range, uint32_t combinedKey)
{
    const TQOR_F_Scheme &scheme = *Scheme();
    // Point modes of the extended mode: 1 ascending, 2 descending, 3 from
    // the point scheme.
    int awardOrder = -1;
    switch (range.pointMode) {
    case 1:
        awardOrder = 1;
        break;
    case 2:
        awardOrder = 0;
        break;
    case 3:
        awardOrder = 2;
        break;
    default:
        break;
    }
    // -1 stands for a range without points, and FillRange tests for it. A missing point scheme
    // gives 3 instead, so such a range is still treated as one with points.
    range.sumOrder = awardOrder < 0 ? -1 : SumOrder(awardOrder, range.schemeKey);
    for (TQOR_Group *group : range.groups) {
        if (awardOrder >= 0) {
            AwardFinalHeatPoints(*group, scheme.GetExtMaxDrivers(), combinedKey, range.awardMode, awardOrder);
            SumFinalPoints(*group, range.counted, range.sumOrder);
        } else {
            SumFinalHeats(*group, range.counted);
        }
    }
}

// Gives 1 when b goes ahead, -1 when a stays ahead and 0 only for equal laps above 0. Callers
// settle that last case in their own way; drivers without laps are already separated here by the
// qualifying.
int TRace_FinalTable::CompareByLaps(const TQOR_UserAdds &a, const TQOR_UserAdds &b) const
{
    if (IsExcludedFromEvent(a) != IsExcludedFromEvent(b))
        return IsExcludedFromEvent(a) ? 1 : -1;
    const uint32_t lapsA = Figures(a).GetLaps();
    const uint32_t lapsB = Figures(b).GetLaps();
    if (lapsA != lapsB)
        return lapsB > lapsA ? 1 : -1;
    if (lapsA == 0)
        return QualyIndex(b) < QualyIndex(a) ? 1 : -1;
    return 0;
}

bool TRace_FinalTable::MustSwapByLapsInRange(TQOR_UserAdds &a, TQOR_UserAdds &b) const
{
    // The cast-free test works because both 1 and -1 count as decided; only 0 goes on to compare
    // the total times.
    if (const int decided = CompareByLaps(a, b))
        return decided == 1;
    return Figures(b).TotalTime().GetMilliseconds() < Figures(a).TotalTime().GetMilliseconds();
}

bool TRace_FinalTable::SortGroupByLaps(QList<TQOR_UserAdds *> &members) const
{
    return SortRegistrations(members,
                             [this](TQOR_UserAdds &a, TQOR_UserAdds &b) { return MustSwapByLapsInRange(a, b); });
}

bool TRace_FinalTable::SortRangeByLaps(QList<TQOR_UserAdds *> &members) const
{
    return SortGroupByLaps(members);
}

bool TRace_FinalTable::SortRangeWithTieBreaks(QList<TQOR_UserAdds *> &members, int counted) const
{
    return SortRegistrations(members, [this, counted](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        if (const int decided = CompareByLaps(a, b))
            return decided == 1;
        // Equal laps: the heat-by-heat tie-breaks of the qualifying.
        const TQOR_Group *groupA = FindFinalGroupOf(a);
        const TQOR_Group *groupB = FindFinalGroupOf(b);
        const TRace_HeatEntries entriesA = groupA ? EntriesOf(a, *groupA) : TRace_HeatEntries{};
        const TRace_HeatEntries entriesB = groupB ? EntriesOf(b, *groupB) : TRace_HeatEntries{};
        // The heats beyond the counted ones are compared first, then the laps of the counted
        // heats, then the best of the remaining heats. The total time plays no part in this
        // ranking.
        const int rest = CompareRestLaps(entriesA, entriesB, counted);
        if (rest != 0)
            return rest == 1;
        const int countedLaps = CompareCountedLaps(entriesA, entriesB, counted);
        if (countedLaps != 0)
            return countedLaps == 1;
        return CompareBestRestHeat(entriesA, entriesB, counted) == 1;
    });
}

bool TRace_FinalTable::SortGroupByPoints(QList<TQOR_UserAdds *> &members, int order, int chain, int counted) const
{
    // All members come from one group, so neither level nor letter is compared here, unlike in
    // MustSwapByPoints.
    return SortRegistrations(members, [this, order, chain, counted](TQOR_UserAdds &a, TQOR_UserAdds &b) {
        if (IsExcludedFromEvent(a) != IsExcludedFromEvent(b))
            return IsExcludedFromEvent(a);
        const uint16_t pointsA = Figures(a).GetPoints();
        const uint16_t pointsB = Figures(b).GetPoints();
        if (pointsA != pointsB) {
            if (order == 0)
                return pointsB > pointsA;
            if (order == 1)
                return pointsB < pointsA;
            return false;
        }
        return ComparePointsTieBreak(a, b, order, chain, counted) == 1;
    });
}

void TRace_FinalTable::FillRange(const TLetterRange &range)
{
    const TQOR_F_Scheme &scheme = *Scheme();
    const bool points = range.sumOrder >= 0;
    const auto addPlaceholders = [this](const TQOR_Group &group) {
        for (int i = 0; i < group.GetParticipantCount(); ++i)
            AddPlaceholder(group, kWithGroup, true);
    };
    // Ranking the finals of a range together is possible only without points, since points are
    // given within each group.
    if (scheme.GetExtRankPerFinal() == 1 && !points) {
        // The drivers of every final of the range that ran, ranked together.
        QList<TQOR_UserAdds *> members;
        for (const TQOR_Group *group : range.groups) {
            if (HasRunRaceHeat(*group))
                members.append(group->GetRankingView());
        }
        if (scheme.GetExtFinalRankingMode() == 1)
            SortRangeWithTieBreaks(members, int(scheme.GetExtFinalCountedHeats()));
        else
            SortRangeByLaps(members);
        // The merged list no longer says which final a driver came from, so the group is looked up
        // for each entry.
        for (TQOR_UserAdds *member : members)
            AppendEntry(*member, FindFinalGroupOf(*member), kWithGroup);
        // Finals not yet run come after all ranked drivers of the range, whatever their letter,
        // while in the ranking per final below their places stay in letter order.
        for (const TQOR_Group *group : range.groups) {
            if (!HasRunRaceHeat(*group))
                addPlaceholders(*group);
        }
        return;
    }
    for (const TQOR_Group *group : range.groups) {
        if (!HasRunRaceHeat(*group)) {
            addPlaceholders(*group);
            continue;
        }
        // A copy, so sorting for the classification leaves the group's own ranking view alone.
        QList<TQOR_UserAdds *> members = group->GetRankingView();
        if (points)
            SortGroupByPoints(members, range.sumOrder, scheme.GetExtTieRule(), range.counted);
        else
            SortGroupByLaps(members);
        for (TQOR_UserAdds *member : members)
            AppendEntry(*member, group, kWithGroup);
    }
}
