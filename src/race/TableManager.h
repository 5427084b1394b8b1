#pragma once
// The one entry point of the classification tables: given a section and a
// phase it picks the table and the build from the phase's scheme and runs
// it. The race manager, the race-type managers, the heat classification
// dialogs, the finals building and the report rebuild all come here.
//
// Practice, training and qualifying (the phase's scheme):
//   best-laps mode 0: by counted heats, or by points (rating 0) with points
//   best-laps mode 1: by best N laps, or by points (rating 1) with points
//   best-laps mode 2: by laps, whatever the points switch says
// A points switch other than 0 and 1, a point order (`p_incr`) other than
// 0, 1 and 2 with points, any other best-laps mode and a section without
// rule or scheme build nothing. Point order 0 (ascending in the scheme)
// ranks by order 1 (fewer points ahead), 1 by order 0 (more ahead), 2 by the
// point scheme.
//
// A build answers false when it failed (the table posted why); nothing may
// then be reported from the half-built list. A missing section and a build
// that has nothing to do answer true. The final table tells a linked
// section that took its parent's classification over from a failure.
//
// Headless: it holds the race configuration and the master data's point
// schemes, nothing else. Main thread only.

#include "model/CommonTypes.h"
#include "race/FinalTable.h"

#include <cstdint>

class TCore_RaceConfig;
class TQOR_Group;
class TQOR_P_SchemeList;
class TQOR_PhaseScheme;
class TQOR_Section;

// The build a phase scheme asks for.
struct TRace_PhaseBuild {
    enum class Method { None, CountedHeats, Laps, BestLaps, Points };
    Method method = Method::None;
    // Points builds: 0 by counted heats, 1 by best N laps.
    uint8_t rating = 0;
    // Points builds: 0 more points ahead, 1 fewer ahead, 2 the point scheme.
    uint8_t order = 0;
    uint8_t counted = 0;
    uint8_t n = 0;
    uint8_t consecutive = 0;

    static TRace_PhaseBuild Of(const TQOR_PhaseScheme &scheme);
};

class TRace_TableManager {
public:
    // Both outlive the manager; without point schemes every point scheme is
    // missing.
    TRace_TableManager(const TCore_RaceConfig &config, const TQOR_P_SchemeList *pointSchemes);

    // Scope 0 all heats, 1 the heat `heat` alone, 2 heats 1 to `heat`; the
    // flag is accepted and not used.
    bool BuildPracticeTable(TQOR_Section *section, uint8_t scope = 0, uint8_t heat = 0, uint8_t flag = 0);
    bool BuildTrainingTable(TQOR_Section *section, uint8_t scope = 0, uint8_t heat = 0, uint8_t flag = 0);
    bool BuildQualyTable(TQOR_Section *section, uint8_t scope = 0, uint8_t heat = 0, uint8_t flag = 0);
    // The table of practice, training or qualifying; true, building nothing,
    // for any other race type.
    bool BuildPhaseTable(TQOR_Section *section, TGroupType phase, uint8_t scope = 0, uint8_t heat = 0,
                         uint8_t flag = 0);

    // The final classification by the final scheme's mode (0 and 1 by
    // levels, 2 by letters, anything else nothing); its qualifying
    // classification is built first through this manager. The lowest final
    // group limits the points to its level and below (none: all), a
    // combined section key to the drivers combined with that section (0:
    // all). A linked member section that takes its parent's classification
    // over answers TakenOver, which is no failure.
    TFinalTableResult BuildFinalTable(TQOR_Section *section, const TQOR_Group *lowest = nullptr,
                                      uint32_t combinedKey = 0);
    // The table of the phase (practice to final) with every heat; false
    // only when the build failed.
    bool BuildTable(TQOR_Section *section, TGroupType phase);

private:
    const TCore_RaceConfig &m_config;
    const TQOR_P_SchemeList *m_pointSchemes;
};
