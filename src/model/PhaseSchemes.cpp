#include "model/PhaseSchemes.h"

#include "common/Routines.h"

namespace {

// Default durations of a new scheme.
const int kRaceTimeSeconds = 5 * 60;
const int kDelayTimeSeconds = 30;
const int kIntervalTimeSeconds = 10 * 60;
const int kStartDelaySeconds = 2 * 60;

// Minimum lap times: values below this are seconds; no lap is shorter than
// the floor.
const uint16_t kOffTimeSecondsBelow = 50;
const uint16_t kOffTimeFloorMs = 500;
const uint16_t kDefaultOffTimeMs = 10000;

} // namespace

// ---- Practice and training ------------------------------------------------------

void TQOR_TrainingSchemeBase::SetGaps(uint32_t gap12, uint32_t gap23, uint32_t gap34, uint32_t gap45, uint32_t gap5f)
{
    m_gap12 = gap12;
    m_gap23 = gap23;
    m_gap34 = gap34;
    m_gap45 = gap45;
    m_gap5f = gap5f;
}

std::vector<TColumn> TQOR_TrainingSchemeBase::MapColumns(uint8_t phaseRunDefault)
{
    using namespace ColumnMap;
    using S = TQOR_TrainingSchemeBase;
    return {
        RuleColumn(),
        Column("t_nrofmaxdrin", &S::m_maxDrivers, 10),
        Column("t_yn", &S::m_phaseRun, phaseRunDefault),
        Column("t_endmode", &S::m_endMode),
        Column("t_startmode", &S::m_startMode),
        Column("t_reseedingmode", &S::m_reseedingMode),
        Column("t_use_bl", &S::m_rating),
        Column("t_use_points", &S::m_usePoints),
        Column("t_useforseats", &S::m_useForSeeding),
        Column("t_racetime", &S::m_raceTime, DurationFromSeconds(kRaceTimeSeconds)),
        Column("t_aftertime", &S::m_afterTime, DurationFromSeconds(0)),
        Column("t_countdown", &S::m_countdown),
        Column("t_nroflaps", &S::m_maxLaps),
        Column("t_nrofpractise", &S::m_heats, 1),
        Column("t_nrofcountedpractice", &S::m_countedHeats, 1),
        Column("t_nrofblaps", &S::m_bestLaps),
        Column("t_blapscoherent", &S::m_consecutive),
        Column("t_blapscalculate", &S::m_bestLapsCalculation),
        Column("t_p_assignment", &S::m_pointsAssignment),
        Column("t_p_incr", &S::m_pointsOrder),
        Column("t_pcalcnotcountedpractice", &S::m_tieRule),
        Column("t_calcparticauto", &S::m_rank1PointsMode),
        Column("t_pointscheme_id", &S::m_pointsSchemeId),
        Column("t_pforrank1", &S::m_pointsForRank1),
        Column("t_poffset", &S::m_pointsOffset),
        Column("t_pdelta12", &S::m_gap12, 1),
        Column("t_pdelta23", &S::m_gap23, 1),
        Column("t_pdelta34", &S::m_gap34, 1),
        Column("t_pdelta45", &S::m_gap45, 1),
        Column("t_pdelta5f", &S::m_gap5f, 1),
        Column("t_delaytime", &S::m_delayTime, DurationFromSeconds(kDelayTimeSeconds)),
        Column("t_intervalltime", &S::m_intervalTime, DurationFromSeconds(kIntervalTimeSeconds)),
        Column("t_use_startorder", &S::m_startOrder),
    };
}

TQOR_T_Scheme::TQOR_T_Scheme(TNexus_ServerEngine &engine) : TQOR_TrainingSchemeBase(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_T_Scheme::Columns()
{
    static const TColumnMap map(QStringLiteral("t_scheme"), MapColumns(0));
    return map;
}

TQOR_E_Scheme::TQOR_E_Scheme(TNexus_ServerEngine &engine) : TQOR_TrainingSchemeBase(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_E_Scheme::Columns()
{
    static const TColumnMap map(QStringLiteral("e_scheme"), MapColumns(1));
    return map;
}

// ---- Qualifying -------------------------------------------------------------------

TQOR_H_Scheme::TQOR_H_Scheme(TNexus_ServerEngine &engine) : TQOR_RuleScheme(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_H_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_H_Scheme;
    static const TColumnMap map(QStringLiteral("h_scheme"), {
        RuleColumn(),
        Column("h_yn", &S::m_phaseRun),
        Column("h_nrofmaxdrin", &S::m_maxDrivers, 10),
        Column("h_endmode", &S::m_endMode),
        Column("h_startmode", &S::m_startMode),
        Column("h_reseedingmode", &S::m_reseedingMode),
        Column("h_use_bl", &S::m_rating),
        Column("h_use_points", &S::m_usePoints),
        Column("h_racetime", &S::m_raceTime, DurationFromSeconds(kRaceTimeSeconds)),
        Column("h_aftertime", &S::m_afterTime, DurationFromSeconds(0)),
        Column("h_countdown", &S::m_countdown),
        Column("h_nroflaps", &S::m_maxLaps),
        Column("h_nrofqualy", &S::m_heats, 4),
        Column("h_nrofcountedqualy", &S::m_countedHeats, 4),
        Column("h_nrofblaps", &S::m_bestLaps),
        Column("h_blapscoherent", &S::m_consecutive),
        Column("h_blapscalculate", &S::m_bestLapsCalculation),
        Column("h_nrofblocks", &S::m_blocks, 2),
        Column("h_nrofpilotsblock1", &S::m_block1, 60),
        Column("h_nrofpilotsblock2", &S::m_block2, 20),
        Column("h_nrofpilotsblock3", &S::m_block3, 20),
        Column("h_nrofpilotsblock4", &S::m_block4, 20),
        Column("h_nrofpilotsblockN", &S::m_blockN, 20),
        Column("h_p_assignment", &S::m_pointsAssignment),
        Column("h_p_incr", &S::m_pointsOrder),
        Column("h_pcalcnotcountedqualy", &S::m_tieRule),
        Column("h_calcparticauto", &S::m_rank1PointsMode),
        Column("h_pointscheme_id", &S::m_pointsSchemeId),
        Column("h_pforrank1", &S::m_pointsForRank1),
        Column("h_poffset", &S::m_pointsOffset),
        Column("h_pdelta12", &S::m_gap12, 1),
        Column("h_pdelta23", &S::m_gap23, 1),
        Column("h_pdelta34", &S::m_gap34, 1),
        Column("h_pdelta45", &S::m_gap45, 1),
        Column("h_pdelta5f", &S::m_gap5f, 1),
        Column("h_delaytime", &S::m_delayTime, DurationFromSeconds(kDelayTimeSeconds)),
        Column("h_intervalltime", &S::m_intervalTime, DurationFromSeconds(kIntervalTimeSeconds)),
        Column("h_use_startorder", &S::m_startOrder),
        Column("h_rankinglist_mode", &S::m_rankingListMode),
        Column("h_rankinglist_rule_id", &S::m_rankingListRuleId),
    });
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

void TQOR_H_Scheme::SetGaps(uint32_t gap12, uint32_t gap23, uint32_t gap34, uint32_t gap45, uint32_t gap5f)
{
    m_gap12 = gap12;
    m_gap23 = gap23;
    m_gap34 = gap34;
    m_gap45 = gap45;
    m_gap5f = gap5f;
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
    if (m_champFinalMore == 1) {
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
    uint16_t ms = value < kOffTimeSecondsBelow ? uint16_t(value * 1000) : value;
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
    m_countFirstLapQT = other.m_countFirstLapQT;
    m_countFirstLapF = other.m_countFirstLapF;
    const auto takeSet = [](auto &mine, const auto &theirs) {
        if (theirs != 0)
            mine = theirs;
    };
    takeSet(m_trackId, other.m_trackId);
    takeSet(m_offTime, other.m_offTime);
    takeSet(m_txSerie1, other.m_txSerie1);
    takeSet(m_txSerie2, other.m_txSerie2);
    takeSet(m_txSerie3, other.m_txSerie3);
    takeSet(m_txSerie4, other.m_txSerie4);
    if (DateTimeToDayNumber(other.m_startDelay) != 0)
        m_startDelay = other.m_startDelay;
    takeSet(m_freqDistance, other.m_freqDistance);
    takeSet(m_runningInPhase, other.m_runningInPhase);
    takeSet(m_restPhase, other.m_restPhase);
    takeSet(m_startPhase, other.m_startPhase);
}

void TQOR_G_SchemeList::Load()
{
    const int first = Count();
    LoadWhere();
    for (int i = first; i < Count(); ++i)
        Item(i)->SetOffTime(Item(i)->GetOffTime());
}

namespace {
const TRegisterEntity<TQOR_T_Scheme> trainingSchemeRegistration;
const TRegisterEntity<TQOR_E_Scheme> practiceSchemeRegistration;
const TRegisterEntity<TQOR_H_Scheme> qualifyingSchemeRegistration;
const TRegisterEntity<TQOR_CH_Scheme> championshipSchemeRegistration;
const TRegisterEntity<TQOR_G_Scheme> trackSchemeRegistration;
} // namespace
