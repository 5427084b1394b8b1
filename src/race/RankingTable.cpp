/*
 * Fills a section's championship ranking list with attendance and rank points taken from the
 * qualifying and final classifications. Build does it in one go: it collects the drivers who may
 * score, empties the list, adds the qualifying part, then the final part, and sorts. The same can
 * be done in steps with Reset, AddQualyPoints, AddFinalPoints and Sort. The steps share the target
 * list, the filter and the set of eligible drivers as members, so a target must be chosen before
 * points are awarded. Both parts of a driver's points land in one ranking entry, whose total is
 * kept within 16 bits.
 */
#include "race/RankingTable.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/phases/ParticipantManager.h"
#include "model/PhaseSchemes.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

// Points and ranks are 16-bit.
constexpr uint32_t kMaxPoints = 0xFFFF;
// Attendance modes of the championship scheme; rank points are on at 1.
constexpr uint8_t kPerRun = 1;
// Points are given one time for being in the classification, without looking at runs; kPerRun
// multiplies them by the number of runs and gives nothing for zero runs.
constexpr uint8_t kOnce = 2;
constexpr uint8_t kRankPointsOn = 1;
// Graded final points: 0 the first final points scheme, 1 by the size of
// the final classification.
constexpr uint8_t kLastGradingMode = 1;
// How a Top/Plus rule's championship ranking list is kept.
constexpr uint16_t kCommonRankingList = 1;
constexpr uint16_t kSeparateRankingLists = 2;

// Null when the section names no parent (id 0) or when the lookup finds none; callers have to
// check.
TQOR_Section *FindParent(const TQOR_Section &section)
{
    const uint32_t parentKey = section.GetSectionData().GetParentId();
    return parentKey != 0 ? RaceServices().FindSection(parentKey) : nullptr;
}

// The parent's rule when it runs both qualifying and finals for its derived
// sections together; none otherwise.
const TQOR_Rule *RuleRunningAllTogether(const TQOR_Section *parent)
{
    const TQOR_Rule *rule = parent ? parent->GetRule() : nullptr;
    // Both phases must be run together. If only one is, the parent's final classification does not
    // decide who belongs to the derived section, and CollectEligible goes by the section's groups
    // instead.
    if (rule && rule->GetQualyMode() == RulePhaseMode::kTogether
        && rule->GetFinalMode() == RulePhaseMode::kTogether)
        return rule;
    return nullptr;
}

// The ranks a points scheme must reach for a classification of `count`
// entries ranked from rankOffset + 1 on.
int RanksNeeded(int count, int rankOffset)
{
    // With 12 entries and an offset of 10, the last possible rank is 22, so the scheme needs 22
    // items. An empty classification needs none, whatever the offset.
    return count > 0 ? rankOffset + count : 0;
}

// A missing heat list counts as one without results, so callers can pass what the registration
// returns unchecked.
bool HasHeatWithLaps(const TQOR_HeatList *heats)
{
    return heats && heats->AnyResults();
}

// The qualifying heats of the registration with laps.
int QualyRuns(const TQOR_UserAdds &registration)
{
    const TQOR_HeatList *heats = registration.GetQualyHeats();
    int count = 0;
    for (int i = 0; heats && i < heats->Count(); ++i) {
        const TQOR_Heat *heat = heats->Item(i);
        // Warm-ups, heats without a live result and heats with zero laps earn no attendance
        // points.
        if (!heat->IsWarmUp() && heat->GetLiveResult() && heat->GetLiveResult()->GetLaps() > 0)
            ++count;
    }
    return count;
}

// The final group heat lists of the registration that hold results.
int FinalRuns(const TQOR_UserAdds &registration)
{
    // Counts lists, not heats: a driver with results in two finals of three heats each has 2 runs,
    // not 6.
    const TQOR_FinalHeatList *finals = registration.GetFinalHeats();
    int count = 0;
    for (int i = 0; finals && i < finals->Count(); ++i)
        count += HasHeatWithLaps(finals->Get(i)) ? 1 : 0;
    return count;
}

void PostMessage(int kind, const QString &text)
{
    // Without a message service the text is dropped, and the ranking goes on as before.
    if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
        messages->PostText(kind, SystemMessageTitles::kReportManager, text);
}

} // namespace

TRace_RankingTable::TRace_RankingTable(const TQOR_P_SchemeList &pointSchemes) : m_pointSchemes(pointSchemes) {}

// ---- Whole builds ------------------------------------------------------------

bool TRace_RankingTable::Build(TQOR_Section &section, uint8_t filter, int32_t level)
{
    try {
        m_rankings = &section.GetRankingList();
        m_level = level;
        m_filter = filter;
        // Runs before the list is emptied, so an exception while collecting leaves the previous
        // entries in place. One thrown later leaves the list partly filled and unsorted, and Build
        // returns false.
        CollectEligible(section);
        m_rankings->Clear();

        // An ordinary section uses its own rule and classifications. A virtual one depends on its
        // parent: without a parent or a parent rule its list stays empty, and Build still returns
        // true.
        if (!section.GetVirtual()) {
            if (const TQOR_CH_Scheme *scheme = OwnScheme(section)) {
                AddQualyPart(*scheme, section, 0);
                AddFinalPart(*scheme, section, 0);
            }
        } else if (const TQOR_Section *parent = FindParent(section); parent && parent->GetRule()) {
            const TQOR_Rule &parentRule = *parent->GetRule();
            const TQOR_CH_Scheme *scheme = nullptr;
            // The common list scores by the parent's championship scheme, separate lists by the
            // section's own. Any other mode leaves the scheme null, so no points are added.
            if (parentRule.GetRankingListMode() == kCommonRankingList)
                scheme = OwnScheme(*parent);
            else if (parentRule.GetRankingListMode() == kSeparateRankingLists)
                scheme = OwnScheme(section);
            // Ranks of a Plus section continue behind the Top section: with a top pilot count of
            // 10 its first driver gets rank 11. The offset is used only for a phase the section
            // runs by itself.
            const int offset =
                section.GetSectionData().GetAuxiliary() == SectionKind::kPlus ? parentRule.GetTopPilotCount() : 0;
            if (scheme) {
                // Each phase is decided separately, so qualifying can come from the parent's
                // classification while the finals come from the section's. Drivers in the parent's
                // list who are not eligible here are passed over by Ranks.
                if (parentRule.GetQualyMode() == RulePhaseMode::kTogether)
                    AddQualyPart(*scheme, *parent, 0);
                else
                    AddQualyPart(*scheme, section, offset);
                if (parentRule.GetFinalMode() == RulePhaseMode::kTogether)
                    AddFinalPart(*scheme, *parent, 0);
                else
                    AddFinalPart(*scheme, section, offset);
            }
        }
        m_rankings->Sort();
        return true;
    } catch (const std::exception &) {
        return false;
    } catch (...) {
        return false;
    }
}

// Starts a stepwise build: later AddQualyPoints and AddFinalPoints calls write into this section's
// list with no filter. Attendance points accumulate, so adding the same part twice without a Reset
// counts them twice.
void TRace_RankingTable::Reset(TQOR_Section &section)
{
    m_filter = RankingFilter::kAll;
    m_rankings = &section.GetRankingList();
    m_rankings->Clear();
}

void TRace_RankingTable::AddQualyPoints(const TQOR_Section *source, const TQOR_Section &section, int rankOffset)
{
    AddPartOf(&TRace_RankingTable::AddQualyPart, source, section, rankOffset);
}

void TRace_RankingTable::AddFinalPoints(const TQOR_Section *source, const TQOR_Section &section, int rankOffset)
{
    AddPartOf(&TRace_RankingTable::AddFinalPart, source, section, rankOffset);
}

void TRace_RankingTable::AddPartOf(TPart part, const TQOR_Section *source, const TQOR_Section &section,
                                   int rankOffset)
{
    // Eligibility is taken from the section, even when the classification comes from another
    // source, and it is collected anew on each call because the section may differ from the last
    // one.
    CollectEligible(section);
    // A list chosen earlier by Reset or Build remains the target; the section's own list is used
    // only when none has been chosen yet.
    if (!m_rankings)
        m_rankings = &section.GetRankingList();
    if (const TQOR_CH_Scheme *scheme = OwnScheme(section))
        (this->*part)(*scheme, source ? *source : section, rankOffset);
}

void TRace_RankingTable::Sort()
{
    if (m_rankings)
        m_rankings->Sort();
}

void TRace_RankingTable::SortSection(TQOR_Section &section)
{
    section.GetRankingList().Sort();
}

// ---- Who may score -----------------------------------------------------------

void TRace_RankingTable::CollectEligible(const TQOR_Section &section)
{
    m_eligible.clear();
    m_eligibleSet.clear();
    m_eligibleOf = &section;
    // The set drops null and repeated registrations, for example a driver who sits in two groups,
    // while the vector keeps the order in which they were found.
    const auto take = [this](TQOR_UserAdds *registration) {
        if (registration && m_eligibleSet.insert(registration).second)
            m_eligible.push_back(registration);
    };

    if (!section.GetVirtual()) {
        const TRace_ParticipantManager &participants = section.GetParticipantManager();
        for (int i = 0; i < participants.GetCount(); ++i)
            take(participants.GetParticipant(i));
        return;
    }
    const TQOR_Section *parent = FindParent(section);
    // A rule returned here also means that parent is not null, which the use of its final
    // classification below relies on.
    if (const TQOR_Rule *parentRule = RuleRunningAllTogether(parent)) {
        // The parent's final classification split at the Top section's
        // driver count.
        const TQOR_UserAddsList &finalList = parent->FinalClassification();
        const int topCount = parentRule->GetTopPilotCount();
        const bool top = section.GetSectionData().GetAuxiliary() == SectionKind::kTop;
        const int first = top ? 0 : topCount;
        // With a top count of 10 and 25 entries, Top takes indexes 0 to 9 and Plus 10 to 24. With
        // only 8 entries Top stops at index 7 and the Plus loop does not run at all.
        const int end = top ? std::min(topCount, finalList.Count()) : finalList.Count();
        for (int i = first; i < end; ++i)
            take(finalList.GetItem(i));
        return;
    }
    // Qualifying groups decide who belongs to the section. The final groups step in when there is
    // no qualifying manager or it holds no groups.
    const TRace_GroupManager *qualifying = section.GetGroupManager(TGroupType::gtQualy);
    const TRace_PhaseManager &groups = qualifying && qualifying->GetGroupCount() > 0
                                           ? static_cast<const TRace_PhaseManager &>(*qualifying)
                                           : section.GetFinalManager();
    for (int g = 0; g < groups.GetGroupCount(); ++g) {
        const TQOR_Group *group = groups.GetGroup(g);
        for (int i = 0; i < group->GetParticipantCount(); ++i)
            take(group->GetParticipant(i));
    }
}

// A driver must be in the collected set and pass the filter, so CollectEligible has to run before
// any points are awarded.
bool TRace_RankingTable::Ranks(const TQOR_UserAdds *registration) const
{
    return registration && m_eligibleSet.count(registration) > 0 && PassesFilter(*registration);
}

bool TRace_RankingTable::PassesFilter(const TQOR_UserAdds &registration) const
{
    switch (m_filter) {
    case RankingFilter::kLicensed:
        return registration.IsLicenced();
    case RankingFilter::kUnlicensed:
        return !registration.IsLicenced();
    case RankingFilter::kLevel:
        // A level of 0 or less means no particular level and lets everyone pass.
        return m_level <= 0 || registration.GetLevel() == m_level;
    default:
        return true;
    }
}

// Results of any phase count, training included, so a driver without a final race heat can still
// be ranked from the final classification.
bool TRace_RankingTable::HasAnyResult(const TQOR_UserAdds &registration)
{
    if (const TQOR_FinalHeatList *finals = registration.GetFinalHeats()) {
        for (int i = 0; i < finals->Count(); ++i) {
            if (finals->Get(i)->CountByKind(HeatKind::kRace) > 0)
                return true;
        }
    }
    return HasHeatWithLaps(registration.GetQualyHeats()) || HasHeatWithLaps(registration.GetTrainingHeats());
}

// Finds the driver's entry by registration pointer or adds a new one. Qualifying and final points
// therefore meet in the same entry, and drivers who earn nothing get none. The target list must be
// set.
TQOR_Ranking &TRace_RankingTable::GetRanking(TQOR_UserAdds &registration)
{
    TQOR_RankingList &rankings = *m_rankings;
    if (TQOR_Ranking *entry =
            rankings.FindFirst([&](const TQOR_Ranking &ranking) { return ranking.GetDriver() == &registration; }))
        return *entry;
    auto entry = std::make_unique<TQOR_Ranking>(rankings.GetEngine());
    entry->SetDriver(&registration);
    // The reference is taken before the move, because entry no longer owns the object afterwards.
    TQOR_Ranking &added = *entry;
    rankings.Add(std::move(entry));
    return added;
}

const TQOR_CH_Scheme *TRace_RankingTable::OwnScheme(const TQOR_Section &section)
{
    return section.GetRule() ? section.GetRule()->GetChampionshipScheme() : nullptr;
}

// ---- Qualifying --------------------------------------------------------------

void TRace_RankingTable::AddQualyPart(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset)
{
    // Attendance goes first, so close to the 16-bit limit it takes the remaining room and the rank
    // points are cut.
    if (scheme.GetQualyAttendanceMode() > 0)
        AwardQualyAttendance(scheme, source);
    if (scheme.GetQualyPoints() == kRankPointsOn)
        AwardQualyRankPoints(scheme, source, rankOffset);
}

void TRace_RankingTable::AwardQualyAttendance(const TQOR_CH_Scheme &scheme, const TQOR_Section &source)
{
    AwardAttendance(source.QualyClassification(), scheme.GetQualyAttendanceMode(),
                    scheme.GetQualyAttendancePoints(), &QualyRuns, &TQOR_Ranking::QualyPoints);
}

void TRace_RankingTable::AwardQualyRankPoints(const TQOR_CH_Scheme &scheme, const TQOR_Section &source,
                                              int rankOffset)
{
    const TQOR_UserAddsList &list = source.QualyClassification();
    const TQOR_P_Scheme *points =
        UsableScheme(scheme.GetQualyPointsSchemeId(), true, RanksNeeded(list.Count(), rankOffset));
    if (!points)
        return;
    // Counts only drivers who rank here, so skipped ones leave no gap: with offset 10 and the list
    // A, B, C, where B is not eligible, A gets 11 and C gets 12.
    int ranked = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_UserAdds *registration = list.GetItem(i);
        if (!Ranks(registration))
            continue;
        const int rank = rankOffset + ++ranked;
        TQOR_Ranking &entry = GetRanking(*registration);
        SetRankPoints(entry, entry.QualyPoints(), points->GetPointsForRank(rank), rank);
    }
}

// ---- Finals ------------------------------------------------------------------

void TRace_RankingTable::AddFinalPart(const TQOR_CH_Scheme &scheme, const TQOR_Section &source, int rankOffset)
{
    if (scheme.GetFinalAttendanceMode() > 0)
        AwardFinalAttendance(scheme, source);
    if (scheme.GetFinalPoints() == kRankPointsOn)
        AwardFinalRankPoints(scheme, source, rankOffset);
}

void TRace_RankingTable::AwardFinalAttendance(const TQOR_CH_Scheme &scheme, const TQOR_Section &source)
{
    AwardAttendance(source.FinalClassification(), scheme.GetFinalAttendanceMode(),
                    scheme.GetFinalAttendancePoints(), &FinalRuns, &TQOR_Ranking::FinalPoints);
}

// Shared by both phases: countRuns tells how runs are counted, and record picks the qualifying or
// final points of the entry. An unknown mode gives nothing.
void TRace_RankingTable::AwardAttendance(const TQOR_UserAddsList &list, uint8_t mode, uint32_t points,
                                         int (*countRuns)(const TQOR_UserAdds &), TRecordOf record)
{
    if (mode != kPerRun && mode != kOnce)
        return;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_UserAdds *registration = list.GetItem(i);
        if (!registration || registration->IsReducedCopy() || !Ranks(registration))
            continue;
        const int times = mode == kPerRun ? countRuns(*registration) : 1;
        if (times > 0) {
            TQOR_Ranking &entry = GetRanking(*registration);
            // Multiplied in 64 bits so that a large point value cannot wrap before AddAttendance
            // limits it.
            AddAttendance(entry, (entry.*record)(), uint64_t(times) * points);
        }
    }
}

void TRace_RankingTable::AwardFinalRankPoints(const TQOR_CH_Scheme &scheme, const TQOR_Section &source,
                                              int rankOffset)
{
    const TQOR_UserAddsList &list = source.FinalClassification();
    const bool knownGrading = scheme.GetGradedFinalPoints() <= kLastGradingMode;
    // The size passed is the whole classification, including entries the loop below skips. An
    // unknown grading mode yields no key, and UsableScheme then reports the scheme as not found.
    const uint32_t key = knownGrading ? scheme.GetFinalPointsSchemeFor(uint32_t(list.Count())) : 0;
    const TQOR_P_Scheme *points = UsableScheme(key, knownGrading, RanksNeeded(list.Count(), rankOffset));
    if (!points)
        return;
    // With every driver ranked, the seat of a final not run yet keeps its
    // rank for the driver who will take it, when the list is the section's
    // own or the seat is one of the section's.
    const bool seatsKeepRanks = m_filter == RankingFilter::kAll;
    int ranked = 0;
    bool scoredBefore = false;
    int16_t previousPosition = 0;
    int previousRank = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TQOR_UserAdds *registration = list.GetItem(i);
        if (!registration)
            continue;
        if (registration->IsReducedCopy()) {
            // The seat uses up a rank but gets no entry: for driver, open seat, driver the ranks
            // given are 1 and 3.
            if (seatsKeepRanks && (&source == m_eligibleOf || m_eligibleSet.count(registration) > 0))
                ++ranked;
            continue;
        }
        if (!HasAnyResult(*registration) || !Ranks(registration))
            continue;
        int rank = rankOffset + ++ranked;
        // Drivers the final classification places equal (finals run in the
        // wet) share the rank of the first of them; a driver without a
        // final position (0 or less) shares with none.
        const int16_t position = registration->GetReportData(ReportDataSlot::kFinal)->GetPosition();
        // Positions 1, 2, 2, 4 give ranks 1, 2, 2, 4: the counter still advances for the tied
        // driver, so the next one does not move up. With a filter on, ranks simply run on without
        // sharing.
        if (m_filter == RankingFilter::kAll && scoredBefore && position > 0 && position == previousPosition)
            rank = previousRank;
        TQOR_Ranking &entry = GetRanking(*registration);
        SetRankPoints(entry, entry.FinalPoints(), points->GetPointsForRank(rank), rank);
        scoredBefore = true;
        previousPosition = position;
        previousRank = rank;
    }
}

// ---- Points ------------------------------------------------------------------

const TQOR_P_Scheme *TRace_RankingTable::UsableScheme(uint32_t key, bool known, int ranksNeeded) const
{
    const TQOR_P_Scheme *scheme = known ? m_pointSchemes.FindByKey(key) : nullptr;
    if (!scheme) {
        PostMessage(smError, RaceGuiText(TextId(21011), QStringLiteral("The point scheme named by the rule was not found: "
                                                                   "no points were given by it.")));
        return nullptr;
    }
    // A scheme that is too short is refused as a whole: with 20 items and 22 ranks needed, nobody
    // gets rank points from it, not even the first 20.
    if (scheme->GetItemCount() < ranksNeeded) {
        const QString text = RaceGuiText(TextId(21024), QStringLiteral("Points scheme '%s' is too short: the ranking "
                                                                   "needs %d ranks, the scheme has %d. No points "
                                                                   "were given for them."));
        PostMessage(smWarning, FillPlaceholders(text, {scheme->GetPointName(), ranksNeeded, scheme->GetItemCount()}));
        return nullptr;
    }
    return scheme;
}

void TRace_RankingTable::AddAttendance(TQOR_Ranking &entry, TQOR_Points &record, uint64_t points)
{
    // The limit applies to the driver's total over both phases: at a total of 65500, an award of
    // 100 adds only 35. The total must not exceed the limit, or this subtraction would wrap.
    const uint64_t room = kMaxPoints - entry.GetTotalPoints();
    record.SetAttendance(uint16_t(record.GetAttendance() + std::min(points, room)));
}

void TRace_RankingTable::SetRankPoints(TQOR_Ranking &entry, TQOR_Points &record, uint32_t points, int rank)
{
    // The list points already in this record are about to be replaced, so they are taken out of
    // the total first. With a total of 120, of which 20 are this record's list points, the room is
    // 65535 - 100 = 65435.
    const uint32_t room = kMaxPoints - (entry.GetTotalPoints() - record.GetListPoints());
    record.SetListPoints(uint16_t(std::min(points, room)), uint16_t(std::min<uint32_t>(uint32_t(rank), kMaxPoints)));
}
