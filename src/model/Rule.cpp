/*
 * Maps a row of `rules` to a rule object, ties it to its five schemes and answers questions that
 * depend on them. Loading builds each rule from its row, ties its schemes by key, hands it to the
 * list and sorts once at the end. The validity checks, start modes and ranking-list lookup read
 * the tied schemes, so they give false or none before tying. Passing on the in-use flag also needs
 * the back pointer that the list sets when a rule is added.
 */
#include "model/Rule.h"

#include "common/Routines.h"
#include "common/TextSource.h"

// ---- TQOR_Rule ----------------------------------------------------------------------

TQOR_Rule::TQOR_Rule(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_Rule::Columns()
{
    using namespace ColumnMap;
    using R = TQOR_Rule;
    // Built once, on first use. AssignFrom copies through the same map, so a column added here is
    // copied too. A third argument is the column's default.
    static const TColumnMap map(QStringLiteral("rules"), {
        Column("type", &R::m_type, RuleType::kStandard),
        Column("rulename", &R::m_ruleName),
        Column("ruledescription", &R::m_ruleDescription),
        Column("validfrom", &R::m_validFrom, kNow),
        Column("validto", &R::m_validTo, kNow),
        Column("tp_top_rule_id", &R::m_topRuleId),
        Column("tp_plus_rule_id", &R::m_plusRuleId),
        Column("tp_practice_mode", &R::m_practiceMode, RulePhaseMode::kTogether),
        Column("tp_training_mode", &R::m_trainingMode, RulePhaseMode::kTogether),
        Column("tp_qualy_mode", &R::m_qualyMode, RulePhaseMode::kTogether),
        Column("tp_final_mode", &R::m_finalMode, RulePhaseMode::kSeparately),
        Column("tp_rankinglist_mode", &R::m_rankingListMode, RulePhaseMode::kTogether),
        Column("tp_top_pilot_count", &R::m_topPilotCount, 38),
        Column("tp_plus_pilot_count", &R::m_plusPilotCount),
        Column("cb_section_1_id", &R::m_cbSection1),
        Column("cb_section_2_id", &R::m_cbSection2),
        Column("cb_section_3_id", &R::m_cbSection3),
        Column("cb_section_4_id", &R::m_cbSection4),
        Column("cb_section_5_id", &R::m_cbSection5),
        Column("cb_section_6_id", &R::m_cbSection6),
    });
    return map;
}

namespace {
// Constructed during static initialisation for the effect of its constructor. Columns() keeps its
// map in a function-local static, so it can be used even that early.
const TRegisterEntity<TQOR_Rule> ruleRegistration;
} // namespace

const std::array<uint32_t TQOR_Rule::*, TQOR_Rule::kCombinedSections> &TQOR_Rule::CombinedSectionMembers()
{
    // Position n - 1 holds section n, so the order here fixes what the numbered getter and setter
    // reach.
    static const std::array<uint32_t TQOR_Rule::*, kCombinedSections> members = {
        &TQOR_Rule::m_cbSection1, &TQOR_Rule::m_cbSection2, &TQOR_Rule::m_cbSection3,
        &TQOR_Rule::m_cbSection4, &TQOR_Rule::m_cbSection5, &TQOR_Rule::m_cbSection6,
    };
    return members;
}

void TQOR_Rule::Clear()
{
    TBaseObject::Clear();
    // The marker and the scheme pointers are not columns, so they are reset by hand. The schemes
    // are only let go, not freed, because their lists own them. The list pointer stays, as the
    // rule is still in its list.
    m_inUseMarker = 0;
    m_practiceScheme = nullptr;
    m_trainingScheme = nullptr;
    m_qualifyingScheme = nullptr;
    m_finalScheme = nullptr;
    m_championshipScheme = nullptr;
}

QString TQOR_Rule::AuditText(TRowOperation operation) const
{
    // Both arguments go into one arg() call, so a rule name that itself contains "%2" is not
    // replaced by the key.
    return AuditLine(operation, QStringLiteral("Rule \"%1\" [Key: %2]").arg(m_ruleName, QString::number(GetKey())));
}

void TQOR_Rule::AssignFrom(const TQOR_Rule &other)
{
    if (&other == this)
        return;
    // The sync key is not in the column map and has to be copied separately.
    SetSyncKey(other.GetSyncKey());
    Columns().Copy(*this, other);
}

void TQOR_Rule::TieSchemes(const TRuleSchemeLists &lists)
{
    // The rule needs its key by now, since the schemes are looked up, or created, under it. If a
    // call throws, the schemes tied before it stay tied.
    const uint32_t key = GetKey();
    m_practiceScheme = &lists.practice.GetOrCreateForRule(key);
    m_trainingScheme = &lists.training.GetOrCreateForRule(key);
    m_qualifyingScheme = &lists.qualifying.GetOrCreateForRule(key);
    m_finalScheme = &lists.final.GetOrCreateForRule(key);
    m_championshipScheme = &lists.championship.GetOrCreateForRule(key);
}

TQOR_Rule *TQOR_Rule::FindRankingListRule() const
{
    const TQOR_H_Scheme *qualifying = m_qualifyingScheme;
    // Phase run 0 means that the phase is run; other values mean it is skipped, as in
    // IsPhaseSchemeValid.
    if (!qualifying || !m_list || qualifying->GetPhaseRun() != 0)
        return nullptr;
    const uint8_t startOrder = qualifying->GetStartOrder();
    if ((startOrder != 3 && startOrder != 5) || qualifying->GetRankingListMode() != 1)
        return nullptr;
    return m_list->FindByKey(qualifying->GetRankingListRuleId());
}

void TQOR_Rule::SetInUse(bool flag)
{
    TBaseObject::SetInUse(flag);
    if (TQOR_Rule *other = FindRankingListRule()) {
        // The marker names the rule passing the flag on; a rule met again
        // while its marker is set ends the chain.
        if (other->m_inUseMarker == 0) {
            // Set before the recursive call, so that a cycle ends. With rules 1 and 2 naming each
            // other, rule 1 marks 2, rule 2 marks 1, and rule 1, entered again, finds 2 marked and
            // stops.
            other->m_inUseMarker = GetKey();
            other->SetInUse(flag);
        } else {
            other->m_inUseMarker = 0;
        }
    }
    // Cleared on the way out, so the next call starts with unmarked rules.
    m_inUseMarker = 0;
}

bool TQOR_Rule::MatchesFilter(const QString &filter) const
{
    if (filter.isEmpty())
        return true;
    const QString wanted = UpperCaseUnicode(filter);
    return UpperCaseUnicode(m_ruleName).contains(wanted) || UpperCaseUnicode(m_ruleDescription).contains(wanted);
}

int TQOR_Rule::GetTypeIndex() const
{
    return m_type >= RuleType::kStandard && m_type <= RuleType::kPerformance ? m_type - 1 : 5;
}

QString TQOR_Rule::GetTypeText(const ITextSource &texts) const
{
    switch (m_type) {
    case RuleType::kStandard: return texts.GetText(TextId(12495));
    case RuleType::kTopPlus: return texts.GetText(TextId(12496));
    case RuleType::kCombination: return texts.GetText(TextId(12497));
    case RuleType::kOpenPromo: return QStringLiteral("Open / Promo");
    case RuleType::kPerformance: return texts.GetText(TextId(12498));
    default: return QStringLiteral("< ! >");
    }
}

uint32_t TQOR_Rule::GetSectionCount() const
{
    return CountRows(GetEngine(), QStringLiteral("SELECT count(*) FROM \"sections\" WHERE \"rule_id\" = ?1"), {GetKey()});
}

bool TQOR_Rule::IsPhaseSchemeValid(const TQOR_PhaseScheme &scheme)
{
    if (scheme.GetPhaseRun() != 0)
        return true;
    // Four heats with three counted pass, three with four counted fail. Rating code 1 is the one
    // that needs a number of best laps.
    return scheme.GetMaxDrivers() != 0 && DurationSeconds(scheme.GetRaceTime()) != 0 && scheme.GetHeatCount() != 0
           && scheme.GetHeatCount() >= scheme.GetCountedHeatCount()
           && !(scheme.GetRatingCode() == 1 && scheme.GetBestLapsCount() == 0);
}

bool TQOR_Rule::IsFinalSchemeValid(const TQOR_F_Scheme &scheme)
{
    // Mode 2 takes its driver count from a separate field; modes above 2 pass without a check.
    switch (scheme.GetFinalMode()) {
    case 0:
    case 1: return scheme.GetMaxDrivers() != 0;
    case 2: return scheme.GetExtMaxDrivers() != 0;
    default: return true;
    }
}

bool TQOR_Rule::IsChampionshipSchemeValid(const TQOR_CH_Scheme &scheme, const TQOR_P_SchemeList &pointsSchemes)
{
    // Key 0 means no scheme chosen and fails before the list is asked.
    const auto names = [&pointsSchemes](uint32_t key) { return key != 0 && pointsSchemes.Contains(key); };
    if (scheme.GetQualyPoints() == 1 && !names(scheme.GetQualyPointsSchemeId()))
        return false;
    if (scheme.GetFinalPoints() == 1 && !names(scheme.GetFinalPointsSchemeId()))
        return false;
    // Graded final points need both the second and the third points scheme.
    if (scheme.GetGradedFinalPoints() == 1
        && !(names(scheme.GetFinalPointsScheme2Id()) && names(scheme.GetFinalPointsScheme3Id())))
        return false;
    return true;
}

bool TQOR_Rule::IsConfigurationValid(const TQOR_P_SchemeList &pointsSchemes) const
{
    // Each pointer is tested before it is dereferenced, so the order within each pair matters. The
    // practice scheme takes no part.
    return m_trainingScheme && IsPhaseSchemeValid(*m_trainingScheme) && m_qualifyingScheme
           && IsPhaseSchemeValid(*m_qualifyingScheme) && m_finalScheme && IsFinalSchemeValid(*m_finalScheme)
           && m_championshipScheme && IsChampionshipSchemeValid(*m_championshipScheme, pointsSchemes);
}

TQOR_PhaseScheme *TQOR_Rule::GetPhaseScheme(TGroupType raceType) const
{
    switch (raceType) {
    case TGroupType::gtPractice: return m_practiceScheme;
    case TGroupType::gtTraining: return m_trainingScheme;
    case TGroupType::gtQualy: return m_qualifyingScheme;
    default: return nullptr;
    }
}

TRaceStart TQOR_Rule::GetStartMode(TGroupType raceType) const
{
    // The final scheme is handled here because GetPhaseScheme gives none for finals.
    if (raceType == TGroupType::gtFinal)
        return m_finalScheme ? m_finalScheme->GetStartMode() : TRaceStart::rsNone;
    const TQOR_PhaseScheme *phase = GetPhaseScheme(raceType);
    return phase ? phase->GetStartMode() : TRaceStart::rsNone;
}

uint32_t TQOR_Rule::GetCombinedSectionKey(int n) const
{
    if (n < 1 || n > kCombinedSections)
        return 0;
    return this->*CombinedSectionMembers()[n - 1];
}

void TQOR_Rule::SetCombinedSectionKey(int n, uint32_t sectionKey)
{
    if (n >= 1 && n <= kCombinedSections)
        this->*CombinedSectionMembers()[n - 1] = sectionKey;
}

void TQOR_Rule::SetValidity(const QDateTime &from, const QDateTime &to)
{
    m_validFrom = from;
    m_validTo = to;
}

// ---- TQOR_RuleList ------------------------------------------------------------------

void TQOR_RuleList::Sort()
{
    SortByTextIgnoringCase([](const TQOR_Rule &rule) { return rule.GetRuleName(); });
}

void TQOR_RuleList::Load(const TRuleSchemeLists &schemes)
{
    ForEachLoaded<TQOR_Rule>(GetEngine(), {}, {}, {}, [&](std::unique_ptr<TQOR_Rule> rule) {
        // Tied before the rule is added, so a rule whose schemes fail to load or store does not
        // enter the list.
        rule->TieSchemes(schemes);
        Add(std::move(rule));
    });
    Sort();
}

TQOR_Rule *TQOR_RuleList::Add(std::unique_ptr<TQOR_Rule> rule, bool resort)
{
    // Set before the move, which empties the pointer. Without it FindRankingListRule finds nothing
    // and the in-use flag is not passed on.
    rule->m_list = this;
    return TBaseListOf::Add(std::move(rule), resort);
}

TQOR_Rule *TQOR_RuleList::FindByName(const TQOR_Rule &rule) const
{
    const QString &wanted = rule.GetRuleName();
    // Letter case counts here, unlike in Sort. If the given rule is itself in the list, it can be
    // the one found.
    return FindFirst([&wanted](const TQOR_Rule &item) { return item.GetRuleName() == wanted; });
}
