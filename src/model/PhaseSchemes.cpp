/*
 * Maps the practice, training, qualifying, championship and track schemes to their tables and
 * holds the few rules that go beyond plain fields. Each scheme class hands the column map from its
 * static Columns method to its base and then calls Clear, so that a new object starts out with the
 * defaults. The three phase schemes build their maps from one shared column list, varied by
 * prefix, heat names and defaults. Minimum lap times pass through SetOffTime on loading, so a
 * value stored in seconds becomes milliseconds in memory.
 */
#include "model/PhaseSchemes.h"

#include "common/Routines.h"

#include <string>

namespace {

// Default durations of a new scheme.
const int kRaceTimeSeconds = 5 * 60;
const int kDelayTimeSeconds = 30;
const int kIntervalTimeSeconds = 10 * 60;
// For the track scheme only; the durations above belong to the phase schemes.
const int kStartDelaySeconds = 2 * 60;

// Minimum lap times: values below this are seconds; no lap is shorter than
// the floor.
const uint16_t kOffTimeSecondsBelow = 50;
// Applied after seconds are converted, so an entered 1 gives 1000 and is not raised.
const uint16_t kOffTimeFloorMs = 500;
// Given in milliseconds (10 s) because the column default is tied to the field directly, not
// through SetOffTime.
const uint16_t kDefaultOffTimeMs = 10000;

} // namespace

// ---- Practice, training and qualifying --------------------------------------------

std::vector<TColumn> TQOR_PhaseScheme::PhaseColumns(const TPhaseColumnNames &names, uint8_t phaseRunDefault,
                                                    uint32_t heatsDefault)
{
    using namespace ColumnMap;
    using S = TQOR_PhaseScheme;
    // Puts the prefix before a shared column name: h_ and racetime give h_racetime.
    const auto name = [&names](const char *column) { return std::string(names.prefix) + column; };
    // The two heat counts and the tie rule come with their full names, as the prefix alone cannot
    // form them (t_nrofpractise, h_nrofqualy). Both heat counts take the same default, so a new
    // scheme counts all its heats.
    return JoinColumns({
        RuleColumn(),
        Column(name("nrofmaxdrin").c_str(), &S::m_maxDrivers, 10),
        Column(name("yn").c_str(), &S::m_phaseRun, phaseRunDefault),
        Column(name("endmode").c_str(), &S::m_endMode),
        Column(name("startmode").c_str(), &S::m_startMode),
        Column(name("reseedingmode").c_str(), &S::m_reseedingMode),
        Column(name("use_bl").c_str(), &S::m_rating),
        Column(name("use_points").c_str(), &S::m_usePoints),
        Column(name("racetime").c_str(), &S::m_raceTime, DurationFromSeconds(kRaceTimeSeconds)),
        Column(name("aftertime").c_str(), &S::m_afterTime, DurationFromSeconds(0)),
        Column(name("countdown").c_str(), &S::m_countdown),
        Column(name("nroflaps").c_str(), &S::m_maxLaps),
        Column(names.heats, &S::m_heats, heatsDefault),
        Column(names.countedHeats, &S::m_countedHeats, heatsDefault),
        Column(name("nrofblaps").c_str(), &S::m_bestLaps),
        Column(name("blapscoherent").c_str(), &S::m_consecutive),
        Column(name("blapscalculate").c_str(), &S::m_bestLapsCalculation),
        Column(name("p_assignment").c_str(), &S::m_pointsAssignment),
    }, PointsColumns(names.prefix, names.tieRule), {
        Column(name("delaytime").c_str(), &S::m_delayTime, DurationFromSeconds(kDelayTimeSeconds)),
        Column(name("intervalltime").c_str(), &S::m_intervalTime, DurationFromSeconds(kIntervalTimeSeconds)),
        Column(name("use_startorder").c_str(), &S::m_startOrder),
    });
}

std::vector<TColumn> TQOR_TrainingSchemeBase::MapColumns(uint8_t phaseRunDefault)
{
    // Both tables use the t_ prefix, e_scheme included.
    static const TPhaseColumnNames names{"t_", "t_nrofpractise", "t_nrofcountedpractice", "t_pcalcnotcountedpractice"};
    return JoinColumns(PhaseColumns(names, phaseRunDefault, 1),
                       {ColumnMap::Column("t_useforseats", &TQOR_TrainingSchemeBase::m_useForSeeding)}, {});
}

TQOR_T_Scheme::TQOR_T_Scheme(TNexus_ServerEngine &engine) : TQOR_TrainingSchemeBase(engine, Columns())
{
    // Has to wait until the base classes are built: field initialisers run after the constructor
    // of the class below them and would zero any defaults set earlier.
    Clear();
}

const TColumnMap &TQOR_T_Scheme::Columns()
{
    // Built on the first call and shared by all training schemes. The 0 is the default of t_yn,
    // where 0 means the phase is run.
    static const TColumnMap map(QStringLiteral("t_scheme"), MapColumns(0));
    return map;
}

TQOR_E_Scheme::TQOR_E_Scheme(TNexus_ServerEngine &engine) : TQOR_TrainingSchemeBase(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_E_Scheme::Columns()
{
    // The 1 makes a new practice scheme start as not run.
    static const TColumnMap map(QStringLiteral("e_scheme"), MapColumns(1));
    return map;
}

// ---- Qualifying -------------------------------------------------------------------

TQOR_H_Scheme::TQOR_H_Scheme(TNexus_ServerEngine &engine) : TQOR_PhaseScheme(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_H_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_H_Scheme;
    static const TPhaseColumnNames names{"h_", "h_nrofqualy", "h_nrofcountedqualy", "h_pcalcnotcountedqualy"};
    // A new scheme has qualifying run with 4 heats, all counted, and 2 blocks: 60 drivers in the
    // first, 20 in the second.
    static const TColumnMap map(QStringLiteral("h_scheme"), JoinColumns(PhaseColumns(names, 0, 4), {
        Column("h_nrofblocks", &S::m_blocks, 2),
        Column("h_nrofpilotsblock1", &S::m_block1, 60),
        Column("h_nrofpilotsblock2", &S::m_block2, 20),
        Column("h_nrofpilotsblock3", &S::m_block3, 20),
        Column("h_nrofpilotsblock4", &S::m_block4, 20),
        Column("h_nrofpilotsblockN", &S::m_blockN, 20),
        Column("h_rankinglist_mode", &S::m_rankingListMode),
        Column("h_rankinglist_rule_id", &S::m_rankingListRuleId),
    }, {}));
    return map;
}

uint8_t TQOR_H_Scheme::GetBlockSize(int block) const
{
    switch (block) {
    case 1:
        return m_block1;
    case 2:
        return m_block2;
    case 3:
        return m_block3;
    case 4:
        return m_block4;
    default:
        // Blocks from 5 on share one size; 0 and negative numbers give 0.
        return block > 4 ? m_blockN : uint8_t(0);
    }
}

void TQOR_H_Scheme::SetBlockSizes(uint8_t block1, uint8_t block2, uint8_t block3, uint8_t block4, uint8_t blockN)
{
    m_block1 = block1;
    m_block2 = block2;
    m_block3 = block3;
    m_block4 = block4;
    m_blockN = blockN;
}

// ---- Championship points ----------------------------------------------------------

TQOR_CH_Scheme::TQOR_CH_Scheme(TNexus_ServerEngine &engine) : TQOR_RuleScheme(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_CH_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_CH_Scheme;
    static const TColumnMap map(QStringLiteral("ch_scheme"), {
        RuleColumn(),
        Column("pointsq_id", &S::m_pointsQ),
        Column("pointsf_id", &S::m_pointsF),
        Column("pointsf2_id", &S::m_pointsF2),
        Column("pointsf3_id", &S::m_pointsF3),
        Column("ch_attpointsqualy", &S::m_attQualy),
        Column("ch_champpointsqualy", &S::m_champQualy),
        Column("ch_attpointsfinal", &S::m_attFinal),
        Column("ch_champpointsfinal", &S::m_champFinal),
        Column("ch_champpointsfinalmore", &S::m_champFinalMore),
        Column("ch_nrofattpointsqualy", &S::m_attPointsQualy),
        Column("ch_nrofattpointsfinal", &S::m_attPointsFinal),
        Column("ch_pointswetqualy", &S::m_wetQualy),
        Column("ch_pointswetfinal", &S::m_wetFinal),
        Column("ch_lessparticfor2nd", &S::m_lessFor2nd),
        Column("ch_lessparticfor3rd", &S::m_lessFor3rd),
    });
    return map;
}

uint32_t TQOR_CH_Scheme::GetFinalPointsSchemeFor(uint32_t finalists) const
{
    // Only the exact value 1 turns grading on; with any other the number of finalists does not
    // matter.
    if (m_champFinalMore == 1) {
        // The third limit is tested first, as a count below it is normally below the second limit
        // too. With limits 10 and 5, 4 finalists take the third scheme, 5 to 9 the second, and 10
        // the final points scheme. A limit of 0 never applies.
        if (finalists < m_lessFor3rd)
            return m_pointsF3;
        if (finalists < m_lessFor2nd)
            return m_pointsF2;
    }
    return m_pointsF;
}

// ---- Track scheme -----------------------------------------------------------------

TQOR_G_Scheme::TQOR_G_Scheme(TNexus_ServerEngine &engine) : TQOR_Scheme(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_G_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_G_Scheme;
    // Tied to its owner by track_id, where the other schemes here have the rule column.
    static const TColumnMap map(QStringLiteral("g_scheme"), {
        Column("track_id", &S::m_trackId),
        Column("freq_distance", &S::m_freqDistance, 10),
        Column("count_first_lap_qt", &S::m_countFirstLapQT),
        Column("count_first_lap_f", &S::m_countFirstLapF),
        Column("off_time", &S::m_offTime, kDefaultOffTimeMs),
        Column("start_delay", &S::m_startDelay, DurationFromSeconds(kStartDelaySeconds)),
        Column("tx_serie_1", &S::m_txSerie1),
        Column("tx_serie_2", &S::m_txSerie2),
        Column("tx_serie_3", &S::m_txSerie3),
        Column("tx_serie_4", &S::m_txSerie4),
        Column("running_in_phase", &S::m_runningInPhase),
        Column("rest_phase", &S::m_restPhase),
        Column("start_phase", &S::m_startPhase),
    });
    return map;
}

void TQOR_G_Scheme::SetOffTime(uint16_t value)
{
    // 30 becomes 30000, and 49, the highest value taken as seconds, gives 49000, which still fits
    // 16 bits. 50 already counts as milliseconds.
    uint16_t ms = value < kOffTimeSecondsBelow ? uint16_t(value * 1000) : value;
    // Both 0 and 200 end at 500. No result is below 500, so passing a stored value through again
    // leaves it unchanged.
    m_offTime = ms < kOffTimeFloorMs ? kOffTimeFloorMs : ms;
}

uint8_t TQOR_G_Scheme::GetTxSerie(int n) const
{
    switch (n) {
    case 1:
        return m_txSerie1;
    case 2:
        return m_txSerie2;
    case 3:
        return m_txSerie3;
    case 4:
        return m_txSerie4;
    default:
        return 0;
    }
}

void TQOR_G_Scheme::SetTxSerie(int n, uint8_t value)
{
    switch (n) {
    case 1:
        m_txSerie1 = value;
        break;
    case 2:
        m_txSerie2 = value;
        break;
    case 3:
        m_txSerie3 = value;
        break;
    case 4:
        m_txSerie4 = value;
        break;
    default:
        // A number outside 1 to 4 changes nothing and is not reported.
        break;
    }
}

void TQOR_G_Scheme::SetPhases(int32_t runningIn, int32_t rest, int32_t start)
{
    m_runningInPhase = runningIn;
    m_restPhase = rest;
    m_startPhase = start;
}

void TQOR_G_Scheme::MergeFrom(const TQOR_G_Scheme &other)
{
    SetSyncKey(other.GetSyncKey());
    // Copied untested, because false is a real setting and cannot be told from a missing one; a
    // false in the other scheme clears a flag set here.
    m_countFirstLapQT = other.m_countFirstLapQT;
    m_countFirstLapF = other.m_countFirstLapF;
    TakeWhenGiven(m_trackId, other.m_trackId);
    TakeWhenGiven(m_offTime, other.m_offTime);
    TakeWhenGiven(m_txSerie1, other.m_txSerie1);
    TakeWhenGiven(m_txSerie2, other.m_txSerie2);
    TakeWhenGiven(m_txSerie3, other.m_txSerie3);
    TakeWhenGiven(m_txSerie4, other.m_txSerie4);
    // The delay is a duration held as a date and time, so it is compared through its day number; a
    // zero delay keeps the present one.
    if (DateTimeToDayNumber(other.m_startDelay) != 0)
        m_startDelay = other.m_startDelay;
    TakeWhenGiven(m_freqDistance, other.m_freqDistance);
    TakeWhenGiven(m_runningInPhase, other.m_runningInPhase);
    TakeWhenGiven(m_restPhase, other.m_restPhase);
    TakeWhenGiven(m_startPhase, other.m_startPhase);
}

void TQOR_G_SchemeList::Load()
{
    // Taken before loading, so that the loop leaves items already in the list alone.
    const int first = Count();
    LoadWhere();
    // Writing the value back to itself is what applies the seconds rule and the floor; the loop
    // changes the objects only and stores no row.
    for (int i = first; i < Count(); ++i)
        Item(i)->SetOffTime(Item(i)->GetOffTime());
}

namespace {
// One object per scheme class, constructed during static initialisation; nothing here refers to
// them later, so their effect lies in being constructed.
const TRegisterEntity<TQOR_T_Scheme> trainingSchemeRegistration;
const TRegisterEntity<TQOR_E_Scheme> practiceSchemeRegistration;
const TRegisterEntity<TQOR_H_Scheme> qualifyingSchemeRegistration;
const TRegisterEntity<TQOR_CH_Scheme> championshipSchemeRegistration;
const TRegisterEntity<TQOR_G_Scheme> trackSchemeRegistration;
} // namespace
