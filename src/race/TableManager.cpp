/*
 * Reads a phase's scheme into a build choice and runs that build on a phase table made for the one
 * call. The practice, training and qualifying entries differ only in the group type they pass on.
 * The final goes to its own builder, which is handed a callback into this manager to have the
 * qualifying table built. The manager keeps just the configuration reference and the point scheme
 * pointer, so it carries no result from one build to the next.
 */
#include "race/TableManager.h"

#include "model/PhaseSchemes.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "race/PhaseTable.h"

TRace_PhaseBuild TRace_PhaseBuild::Of(const TQOR_PhaseScheme &scheme)
{
    TRace_PhaseBuild build;
    build.counted = static_cast<uint8_t>(scheme.GetCountedHeatCount());
    build.n = static_cast<uint8_t>(scheme.GetBestLapsCount());
    build.consecutive = scheme.GetBestLapsConsecutive();
    const uint8_t mode = scheme.GetRatingCode();
    const uint8_t usePoints = scheme.GetUsePoints();
    // Tested before the points switch: further down, mode 2 would become BestLaps without points,
    // or a points build with rating 2.
    if (mode == 2) {
        build.method = Method::Laps;
        return build;
    }
    // Method is still None here, so BuildPhaseTable builds nothing, although the counts are
    // already filled in.
    if (mode > 2 || usePoints > 1)
        return build;
    if (usePoints == 0) {
        build.method = mode == 0 ? Method::CountedHeats : Method::BestLaps;
        return build;
    }
    // The scheme's ascending order (0) ranks the fewest points first.
    switch (scheme.GetPointsOrder()) {
    case 0: build.order = 1; break;
    case 1: build.order = 0; break;
    case 2: build.order = 2; break;
    default: return build;
    }
    // Set only once the order is known, so an unknown point order leaves the method at None.
    build.method = Method::Points;
    build.rating = mode;
    return build;
}

TRace_TableManager::TRace_TableManager(const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes)
    : m_config(config),
      m_pointSchemes(pointSchemes)
{
}

bool TRace_TableManager::BuildPracticeTable(TQOR_Section *section, uint8_t scope, uint8_t heat, uint8_t flag)
{
    return BuildPhaseTable(section, TGroupType::gtPractice, scope, heat, flag);
}

bool TRace_TableManager::BuildTrainingTable(TQOR_Section *section, uint8_t scope, uint8_t heat, uint8_t flag)
{
    return BuildPhaseTable(section, TGroupType::gtTraining, scope, heat, flag);
}

bool TRace_TableManager::BuildQualyTable(TQOR_Section *section, uint8_t scope, uint8_t heat, uint8_t flag)
{
    return BuildPhaseTable(section, TGroupType::gtQualy, scope, heat, flag);
}

bool TRace_TableManager::BuildPhaseTable(TQOR_Section *section, TGroupType phase, uint8_t scope, uint8_t heat,
                                         uint8_t flag)
{
    const TRace_PhaseTraits *traits = TRace_PhaseTraits::Of(phase);
    // A phase without traits ends here too, before the traits are used to get the scheme.
    if (!section || !traits || !section->GetRule())
        return true;
    const TQOR_PhaseScheme *scheme = traits->scheme(*section->GetRule());
    if (!scheme)
        return true;
    const TRace_PhaseBuild build = TRace_PhaseBuild::Of(*scheme);
    TRace_PhaseTable table(*section, *traits, m_config, m_pointSchemes);
    switch (build.method) {
    case TRace_PhaseBuild::Method::CountedHeats: return table.BuildByCountedHeats(scope, heat, build.counted);
    case TRace_PhaseBuild::Method::Laps: return table.BuildByLaps(scope, heat, build.counted);
    case TRace_PhaseBuild::Method::BestLaps:
        return table.BuildByBestLaps(scope, heat, build.n, build.consecutive, build.counted, flag);
    case TRace_PhaseBuild::Method::Points:
        return table.BuildByPoints(scope, heat, build.n, build.consecutive, build.counted, build.rating, build.order);
    case TRace_PhaseBuild::Method::None: break;
    }
    return true;
}

TFinalTableResult TRace_TableManager::BuildFinalTable(TQOR_Section *section, const TQOR_Group *lowest,
                                                      uint32_t combinedKey)
{
    // The callback passes no scope, so the qualifying table is built over all heats. It captures
    // this manager, which must live until BuildSection returns.
    return TRace_FinalTable::BuildSection(
        section, m_config, m_pointSchemes, [this](TQOR_Section &qualifying) { return BuildQualyTable(&qualifying); },
        lowest, combinedKey);
}

bool TRace_TableManager::BuildTable(TQOR_Section *section, TGroupType phase)
{
    // TakenOver counts as success here; a caller that must tell it from a table built here calls
    // BuildFinalTable itself.
    if (phase == TGroupType::gtFinal)
        return BuildFinalTable(section) != TFinalTableResult::Failed;
    return BuildPhaseTable(section, phase);
}
