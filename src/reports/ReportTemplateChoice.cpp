// Which template configuration a page of a section was made with, chosen from
// the section's rule the same way the generators choose their templates.

#include "reports/ReportManager.h"

#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "reports/ReportConfigManager.h"

namespace {

// Race kinds of the pages.
constexpr int kPracticeKind = 5;
constexpr int kTrainingKind = 6;
constexpr int kQualyKind = 7;
constexpr int kFinalKind = 8;

// Page families.
constexpr int kHeatResult = 0;
constexpr int kRanking = 1;
constexpr int kTeamRanking = 2;
constexpr int kRulesPage = 3;

TGroupType PhaseOfKind(int raceKind)
{
    switch (raceKind) {
    case kPracticeKind: return TGroupType::gtPractice;
    case kTrainingKind: return TGroupType::gtTraining;
    default: return TGroupType::gtQualy;
    }
}

// The letter-final template by the points setting: 0 without points (key 2),
// 1 to 3 with points (key 1), anything else none.
int LetterFinalKey(uint8_t points)
{
    if (points == 0)
        return 2;
    return points <= 3 ? 1 : -1;
}

} // namespace

bool TRace_ReportManager::HasMoreFinalGroupsThanLetters(TQOR_Section &section)
{
    const TQOR_F_Scheme *scheme = FinalSchemeOf(&section);
    if (!scheme)
        return false;
    const QString &until = scheme->GetUntilMixFinal();
    // Without a last letter there are no mix finals to make room for.
    if (until.isEmpty())
        return false;
    return section.GetFinalManager().GetGroupCount() + 64 > int(until.at(0).unicode());
}

TReport_Configuration *TRace_ReportManager::FindReportConfiguration(TQOR_Section &section, int family, int raceKind)
{
    TReport_ConfigManager &configs = m_env.Configs;
    const TQOR_Rule *rule = section.GetRule();
    const bool phaseKind = raceKind == kPracticeKind || raceKind == kTrainingKind || raceKind == kQualyKind;

    switch (family) {
    case kHeatResult: {
        if (phaseKind) {
            const TQOR_PhaseScheme *scheme = rule ? rule->GetPhaseScheme(PhaseOfKind(raceKind)) : nullptr;
            if (!scheme)
                return nullptr;
            const bool bestLaps = scheme->GetBestLapsMode() == TRatingScheme::csBestLapTimes;
            return configs.FindByKey(TReport_TemplateType::Reports, bestLaps ? 2 : 1);
        }
        if (raceKind == kFinalKind)
            return configs.FindByKey(TReport_TemplateType::Reports, 1);
        return nullptr;
    }
    case kRanking: {
        if (phaseKind) {
            const TQOR_PhaseScheme *scheme = rule ? rule->GetPhaseScheme(PhaseOfKind(raceKind)) : nullptr;
            if (!scheme)
                return nullptr;
            const uint8_t kind = raceKind == kPracticeKind   ? TReport_TemplateKind::Practice
                                 : raceKind == kTrainingKind ? TReport_TemplateKind::Training
                                                             : TReport_TemplateKind::Qualy;
            const uint8_t points = scheme->GetUsePoints();
            int key = -1;
            if (points == 1)
                key = 1;
            else if (points == 0) {
                if (scheme->GetBestLapsMode() == TRatingScheme::csBestLapTimes)
                    key = 3;
                else
                    key = raceKind == kQualyKind ? 4 : 5;
            }
            return key < 0 ? nullptr : configs.Find(TReport_TemplateType::Ranking, kind, key);
        }
        if (raceKind != kFinalKind)
            return nullptr;
        const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
        if (!scheme)
            return nullptr;
        switch (scheme->GetFinalMode()) {
        case 0:
        case 1: {
            const uint8_t points = scheme->GetUsePoints();
            if (points > 1)
                return nullptr;
            return configs.Find(TReport_TemplateType::Ranking, TReport_TemplateKind::SubFinal, points == 1 ? 1 : 2);
        }
        case 2: {
            // With mix finals whose points differ from the letter finals' the
            // page holds two tables, the letter finals' first; the page is
            // printed with the template of that first table, so the letter
            // finals' points setting decides in every case. ("Z" leaves no
            // room for mix finals and never needs the number of groups.)
            const int key = LetterFinalKey(scheme->GetExtPointsInFinal());
            return key < 0 ? nullptr : configs.Find(TReport_TemplateType::Ranking, TReport_TemplateKind::Final, key);
        }
        default: return nullptr;
        }
    }
    case kTeamRanking: return configs.Find(TReport_TemplateType::Ranking, TReport_TemplateKind::Team, 6);
    case kRulesPage:
        if (raceKind >= kPracticeKind && raceKind <= kFinalKind)
            return configs.FindByKey(TReport_TemplateType::Rules, raceKind - kPracticeKind);
        return nullptr;
    default: return nullptr;
    }
}
