/*
 * Maps the stored settings of a final scheme to database columns and answers questions about a
 * final from its size, or from its letter in the mode "final heats". A size is first turned into a
 * size class by ClassOf; Pick then reads the member of that class through a table of five member
 * pointers. Gather and Scatter use the same tables to read and write a whole setting at once.
 * GetNextFinalSize and GetNextGroupLetter together take one step along the chain of finals and
 * have to be called with the same size and letter. The getters read the members afresh on each
 * call, so a changed setting counts at once.
 */
#include "model/FinalScheme.h"

#include "model/FinalLetters.h"

#include <algorithm>

namespace {

// The durations are in seconds, written as minutes times 60. They serve only as column defaults in
// Columns; the getters read the stored members.
const int kFinalRaceTimeSeconds = 45 * 60;
const int kHalfRaceTimeSeconds = 30 * 60;
const int kQuarterRaceTimeSeconds = 20 * 60;
const int kSubfinalRaceTimeSeconds = 15 * 60;
const int kAgeGroupRaceTimeSeconds = 20 * 60;
const int kTrainingTimeSeconds = 10 * 60;

// `f_untilwhichfinal` 0 ... 12 select 8 ... 32768 as the last own size.
const int32_t kLastOwnSizeCodes = 12;
// Both the shift base of GetLastOwnFinalSize and the lower bound in ClassOf. Because the last own
// size is never below it, size 8 is always an own subfinal.
const uint32_t kSmallestOwnSize = 8;

// The character code of the first letter of a letter text, or none for an
// empty text. Codes above 8 bits are taken by their low 8 bits, as letter
// codes are bytes.
bool FirstLetterCode(const QString &text, uint8_t &code)
{
    // The code is left untouched for an empty text; IsMixLetter relies on this to keep its preset
    // "A".
    if (text.isEmpty())
        return false;
    // The low byte alone counts, so U+0141 is taken as 0x41, the code of "A". ParseFinalLetter
    // differs here and reads such a character as no letter.
    code = uint8_t(text.at(0).unicode() & 0xFF);
    return true;
}

} // namespace

TQOR_F_Scheme::TQOR_F_Scheme(TNexus_ServerEngine &engine) : TQOR_PointsRuleScheme(engine, Columns())
{
    Clear();
}

const TColumnMap &TQOR_F_Scheme::Columns()
{
    using namespace ColumnMap;
    using S = TQOR_F_Scheme;
    const QString letterA = QStringLiteral("A");
    const QString letterB = QStringLiteral("B");
    // Built once, on the first call, and shared by all schemes. That works because the entries
    // hold member pointers and not addresses inside one object. The third argument of a column is
    // its default, for example one heat and 60 laps per final.
    static const TColumnMap map(QStringLiteral("f_scheme"), JoinColumns({
        RuleColumn(),
        Column("f_finalmode", &S::m_finalMode),
        Column("f_endmode", &S::m_endMode),
        Column("f_startmode", &S::m_startMode),
        Column("f_arrangementmode", &S::m_arrangementMode),
        Column("f_rankinglistmode", &S::m_rankingListMode),
        Column("f_finalbyagemode", &S::m_finalByAgeMode),
        Column("f_finalbyagegroup", &S::m_finalByAgeGroup),
        Column("f_finalbyagearrangement", &S::m_finalByAgeArrangement),
        Column("f_rankalldrivers", &S::m_rankAllDrivers),
        Column("f_nrofmaxdrin", &S::m_maxDrivers, 10),
        Column("f_nrofdirectdrinA", &S::m_directA, 4),
        Column("f_nrofdirectdrin2", &S::m_direct2, 7),
        Column("f_nrofdirectdrin4", &S::m_direct4, 7),
        Column("f_nrofdirectdrin8andff", &S::m_direct8, 7),
        Column("f_nrofdirectdrinmix", &S::m_directMix, 7),
        Column("f_untilwhichfinal", &S::m_untilWhichFinal),
        Column("f_racetimeA", &S::m_raceTimeA, DurationFromSeconds(kFinalRaceTimeSeconds)),
        Column("f_racetime2", &S::m_raceTime2, DurationFromSeconds(kHalfRaceTimeSeconds)),
        Column("f_racetime4", &S::m_raceTime4, DurationFromSeconds(kQuarterRaceTimeSeconds)),
        Column("f_racetime8andff", &S::m_raceTime8, DurationFromSeconds(kSubfinalRaceTimeSeconds)),
        Column("f_racetimemix", &S::m_raceTimeMix, DurationFromSeconds(kSubfinalRaceTimeSeconds)),
        Column("f_racetimeagegroup", &S::m_raceTimeAgeGroup, DurationFromSeconds(kAgeGroupRaceTimeSeconds)),
        Column("f_aftertime", &S::m_afterTime, DurationFromSeconds(0)),
        Column("f_countdown", &S::m_countdown),
        Column("f_trainingtime", &S::m_trainingTime, DurationFromSeconds(kTrainingTimeSeconds)),
        Column("f_groupnrfinalA", &S::m_letterA, letterA),
        Column("f_groupnrfinal2", &S::m_letter2, letterB),
        Column("f_groupnrfinal4", &S::m_letter4, letterB),
        Column("f_groupnrfinal8andff", &S::m_letter8, letterB),
        Column("f_groupnrfinalmix", &S::m_letterMix, letterB),
        Column("f_nroffinalA", &S::m_heatsA, 1),
        Column("f_nroffinal2", &S::m_heats2, 1),
        Column("f_nroffinal4", &S::m_heats4, 1),
        Column("f_nroffinal8andff", &S::m_heats8, 1),
        Column("f_nroffinalmix", &S::m_heatsMix, 1),
        Column("f_nrofcountedfinalA", &S::m_countedA, 1),
        Column("f_nrofcountedfinal2", &S::m_counted2, 1),
        Column("f_nrofcountedfinal4", &S::m_counted4, 1),
        Column("f_nrofcountedfinal8andff", &S::m_counted8, 1),
        Column("f_nrofcountedfinalmix", &S::m_countedMix, 1),
        Column("f_nrofmaxlapsA", &S::m_maxLapsA, 60),
        Column("f_nrofmaxlaps2", &S::m_maxLaps2, 60),
        Column("f_nrofmaxlaps4", &S::m_maxLaps4, 60),
        Column("f_nrofmaxlaps8andff", &S::m_maxLaps8, 60),
        Column("f_nrofmaxlapsmix", &S::m_maxLapsMix, 60),
        Column("f_trainingfinalA", &S::m_trainingA),
        Column("f_trainingfinal2", &S::m_training2),
        Column("f_trainingfinal4", &S::m_training4),
        Column("f_trainingfinal8andff", &S::m_training8),
        Column("f_trainingfinalmix", &S::m_trainingMix),
        Column("f_trainingfinalagegroup", &S::m_trainingFinalAgeGroup),
        Column("f_trainingfinalAmode", &S::m_trainingFinalAMode),
        Column("f_usepoints", &S::m_usePoints),
        Column("f_moveuptype", &S::m_moveUpType),
        Column("f_moveupinA", &S::m_moveUpInA, 2),
        Column("f_moveupin2", &S::m_moveUpIn2, 3),
        Column("f_moveupin4", &S::m_moveUpIn4, 3),
        Column("f_moveupin8andff", &S::m_moveUpIn8, 3),
        Column("f_moveupbetterinA", &S::m_moveUpBetterInA, 2),
        Column("f_moveupbetterin2", &S::m_moveUpBetterIn2),
        Column("f_moveupbetterin4", &S::m_moveUpBetterIn4),
        Column("f_moveupbetterin8andff", &S::m_moveUpBetterIn8),
        Column("f_oddevenA", &S::m_oddEvenA),
        Column("f_startwithA", &S::m_startWithA),
        Column("f_optimize", &S::m_optimize),
        Column("f_extmode", &S::m_extMode),
        Column("f_abcmixmode", &S::m_abcMixMode),
        Column("f_abcmixgroups", &S::m_abcMixGroups, QStringLiteral("C")),
    }, PointsColumns("f_", "f_pcalcnotcountedfinal"), {
        Column("fe_nrofdrmaxin", &S::m_feMaxDrivers, 10),
        Column("fe_untilmixfinal", &S::m_feUntilMixFinal, letterA),
        Column("fe_nroffinal", &S::m_feFinalHeats),
        Column("fe_nrofcountedfinal", &S::m_feFinalCounted),
        Column("fe_nrofmaxfinallaps", &S::m_feFinalMaxLaps, 60),
        Column("fe_usenroffinaldrivers", &S::m_feUseFinalDrivers),
        Column("fe_nroffinaldrivers", &S::m_feFinalDrivers, 10),
        Column("fe_racetimefinal", &S::m_feFinalRaceTime, kNow),
        Column("fe_training", &S::m_feFinalTraining),
        Column("fe_pointsinfinal", &S::m_fePointsInFinal),
        Column("fe_final_pointscheme_id", &S::m_feFinalPointsSchemeId),
        Column("fe_nrofmix", &S::m_feMixHeats),
        Column("fe_nrofcountedmix", &S::m_feMixCounted),
        Column("fe_nrofmaxfinallapsmix", &S::m_feMixMaxLaps, 60),
        Column("fe_usenrofmixdrivers", &S::m_feUseMixDrivers),
        Column("fe_nrofmixdrivers", &S::m_feMixDrivers, 10),
        Column("fe_racetimemix", &S::m_feMixRaceTime, kNow),
        Column("fe_trainingmix", &S::m_feMixTraining),
        Column("fe_pointsinmix", &S::m_fePointsInMix),
        Column("fe_finalmix_pointscheme_id", &S::m_feMixPointsSchemeId),
        Column("fe_aftertime", &S::m_feAfterTime, DurationFromSeconds(0)),
        Column("fe_countdown", &S::m_feCountdown),
        Column("fe_trainingtime", &S::m_feTrainingTime, DurationFromSeconds(kTrainingTimeSeconds)),
        Column("fe_calcnotcountedfinal", &S::m_feTieRule),
        Column("fe_rankperfinal", &S::m_feRankPerFinal),
        Column("fe_finalrankingmode", &S::m_feFinalRankingMode),
        Column("fe_use_startorder", &S::m_feStartOrder),
        Column("fe_calcmodenotstartedpilot", &S::m_feNotStartedMode),
        Column("fm_activated", &S::m_fmActivated),
        Column("fm_nrofgf", &S::m_fmCountGF),
        Column("fm_nrofkf", &S::m_fmCountKF),
        Column("fm_nrof2", &S::m_fmCount2),
        Column("fm_nrofhope", &S::m_fmCountHope),
        Column("fm_nrof4", &S::m_fmCount4),
        Column("fm_racetimegf", &S::m_fmRaceTimeGF, kNow),
        Column("fm_racetimekf", &S::m_fmRaceTimeKF, kNow),
        Column("rm_racetime2", &S::m_fmRaceTime2, kNow),
        Column("fm_racetimehope", &S::m_fmRaceTimeHope, kNow),
        Column("fm_racetime4", &S::m_fmRaceTime4, kNow),
        Column("fm_nrofdirectteamin2", &S::m_fmDirectTeamIn2),
        Column("fm_nrofdirectteamin4", &S::m_fmDirectTeamIn4),
        Column("fm_startwith2", &S::m_fmStartWith2),
        Column("fm_startwith4", &S::m_fmStartWith4),
        Column("fm_startwithhope", &S::m_fmStartWithHope),
        Column("fm_followwith2", &S::m_fmFollowWith2),
    }));
    return map;
}

namespace {
const TRegisterEntity<TQOR_F_Scheme> finalSchemeRegistration;
} // namespace

// ---- Size classes -----------------------------------------------------------------

TQOR_F_Scheme::TSizeClass TQOR_F_Scheme::OwnOrMixed(uint32_t size) const
{
    // With `f_untilwhichfinal` 2 the last own size is 32: 8, 16 and 32 are own, 64 and above are
    // mixed. Sizes below 8 always come out as own here, which GetRaceTime and GetMaxLaps use for
    // sizes without a class.
    return size <= GetLastOwnFinalSize() ? TSizeClass::Own : TSizeClass::Mixed;
}

TQOR_F_Scheme::TSizeClass TQOR_F_Scheme::ClassOf(uint32_t size) const
{
    switch (size) {
    case 1:
        return TSizeClass::Main;
    case 2:
        return TSizeClass::Half;
    case 4:
        return TSizeClass::Quarter;
    default:
        // Sizes 0, 3, 5, 6 and 7 have no class. From 8 upwards a size is not tested for being a
        // power of two, so 9 is classed like its neighbours.
        return size >= kSmallestOwnSize ? OwnOrMixed(size) : TSizeClass::None;
    }
}

// The order in this and the following tables is main, half, quarter, own, mixed. Gather, Scatter
// and Pick address the entries by position, so two swapped entries would still compile but
// exchange the settings of two classes.
const TQOR_F_Scheme::TClassMembers<uint32_t> TQOR_F_Scheme::kDirectEntries = {
    &TQOR_F_Scheme::m_directA, &TQOR_F_Scheme::m_direct2, &TQOR_F_Scheme::m_direct4, &TQOR_F_Scheme::m_direct8,
    &TQOR_F_Scheme::m_directMix};
const TQOR_F_Scheme::TClassMembers<QDateTime> TQOR_F_Scheme::kRaceTimes = {
    &TQOR_F_Scheme::m_raceTimeA, &TQOR_F_Scheme::m_raceTime2, &TQOR_F_Scheme::m_raceTime4, &TQOR_F_Scheme::m_raceTime8,
    &TQOR_F_Scheme::m_raceTimeMix};
const TQOR_F_Scheme::TClassMembers<QString> TQOR_F_Scheme::kLetters = {
    &TQOR_F_Scheme::m_letterA, &TQOR_F_Scheme::m_letter2, &TQOR_F_Scheme::m_letter4, &TQOR_F_Scheme::m_letter8,
    &TQOR_F_Scheme::m_letterMix};
const TQOR_F_Scheme::TClassMembers<uint16_t> TQOR_F_Scheme::kHeatCounts = {
    &TQOR_F_Scheme::m_heatsA, &TQOR_F_Scheme::m_heats2, &TQOR_F_Scheme::m_heats4, &TQOR_F_Scheme::m_heats8,
    &TQOR_F_Scheme::m_heatsMix};
const TQOR_F_Scheme::TClassMembers<uint16_t> TQOR_F_Scheme::kCountedHeatCounts = {
    &TQOR_F_Scheme::m_countedA, &TQOR_F_Scheme::m_counted2, &TQOR_F_Scheme::m_counted4, &TQOR_F_Scheme::m_counted8,
    &TQOR_F_Scheme::m_countedMix};
const TQOR_F_Scheme::TClassMembers<uint16_t> TQOR_F_Scheme::kMaxLapCounts = {
    &TQOR_F_Scheme::m_maxLapsA, &TQOR_F_Scheme::m_maxLaps2, &TQOR_F_Scheme::m_maxLaps4, &TQOR_F_Scheme::m_maxLaps8,
    &TQOR_F_Scheme::m_maxLapsMix};
const TQOR_F_Scheme::TClassMembers<bool> TQOR_F_Scheme::kTrainingFlags = {
    &TQOR_F_Scheme::m_trainingA, &TQOR_F_Scheme::m_training2, &TQOR_F_Scheme::m_training4, &TQOR_F_Scheme::m_training8,
    &TQOR_F_Scheme::m_trainingMix};

template <class T>
TFinalClasses<T> TQOR_F_Scheme::Gather(const TClassMembers<T> &members) const
{
    // The values fill TFinalClasses in the order its members are declared, so a reordering there
    // has to be matched here and in the tables. The result is a copy.
    return {this->*members[0], this->*members[1], this->*members[2], this->*members[3], this->*members[4]};
}

template <class T>
void TQOR_F_Scheme::Scatter(const TClassMembers<T> &members, const TFinalClasses<T> &values)
{
    // Overwrites all five members. To change one class, take the group from the matching getter,
    // alter it and hand the whole group back.
    this->*members[0] = values.main;
    this->*members[1] = values.half;
    this->*members[2] = values.quarter;
    this->*members[3] = values.own;
    this->*members[4] = values.mixed;
}

template <class T>
const T &TQOR_F_Scheme::Pick(TSizeClass sizeClass, const TClassMembers<T> &members) const
{
    // Returns a reference into this scheme, valid as long as the scheme lives and showing later
    // changes. None ends in the default branch with the mixed value, so callers that want another
    // answer for sizes without a class test for None before calling.
    switch (sizeClass) {
    case TSizeClass::Main:
        return this->*members[0];
    case TSizeClass::Half:
        return this->*members[1];
    case TSizeClass::Quarter:
        return this->*members[2];
    case TSizeClass::Own:
        return this->*members[3];
    default:
        return this->*members[4];
    }
}

uint32_t TQOR_F_Scheme::GetLastOwnFinalSize() const
{
    // The lower bound matters because the code is signed and a shift by a negative count is
    // undefined. Code 0 gives 8, code 3 gives 64 and code 12 gives 32768.
    if (m_untilWhichFinal >= 0 && m_untilWhichFinal <= kLastOwnSizeCodes)
        return kSmallestOwnSize << m_untilWhichFinal;
    return kLargestFinalSize;
}

// ---- Modes ----------------------------------------------------------------------

uint8_t TQOR_F_Scheme::GetFinalMode() const
{
    // Stored codes 1 and 2 change places on the way out. HasTrainingHeat switches on the
    // translated value, so a comparison with a stored code has to use GetFinalModeCode instead.
    switch (m_finalMode) {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

TRaceStart TQOR_F_Scheme::GetStartMode() const
{
    // The cast needs the enumerators of TRaceStart to keep the values 0 to 3 of the stored codes.
    // The member is unsigned, so the upper bound is the only check needed.
    return m_startMode <= 3 ? static_cast<TRaceStart>(m_startMode) : TRaceStart::rsNone;
}

// ---- Values by size ---------------------------------------------------------------

QDateTime TQOR_F_Scheme::GetRaceTime(uint32_t size, bool ageFlag) const
{
    // The main final is handled first because it alone depends on the age mode. For other sizes
    // the age flag has no effect.
    if (size == 1) {
        switch (m_finalByAgeMode) {
        case 0:
            return m_raceTimeA;
        case 1:
            return ageFlag ? m_raceTimeAgeGroup : m_raceTimeA;
        default:
            return DurationFromSeconds(0);
        }
    }
    // A size without a class gets the own subfinals' time instead of a fixed answer: size 3 lies
    // below every possible last own size, so OwnOrMixed returns Own for it.
    const TSizeClass sizeClass = ClassOf(size) == TSizeClass::None ? OwnOrMixed(size) : ClassOf(size);
    return Pick(sizeClass, kRaceTimes);
}

uint16_t TQOR_F_Scheme::GetMaxLaps(uint32_t size) const
{
    // Same fallback as in GetRaceTime: size 3 reads the own subfinals' laps, while GetFinalCount
    // answers 1 for it. There is no separate lap limit for age groups.
    const TSizeClass sizeClass = ClassOf(size) == TSizeClass::None ? OwnOrMixed(size) : ClassOf(size);
    return Pick(sizeClass, kMaxLapCounts);
}

uint8_t TQOR_F_Scheme::GetFinalCount(uint32_t size) const
{
    const TSizeClass sizeClass = ClassOf(size);
    if (sizeClass == TSizeClass::None)
        return 1;
    // The stored count has 16 bits and the result 8, so 256 heats would come back as 0.
    return uint8_t(Pick(sizeClass, kHeatCounts));
}

uint8_t TQOR_F_Scheme::GetCountedFinalInfo(uint32_t size, int kind) const
{
    const TSizeClass sizeClass = ClassOf(size);
    if (sizeClass == TSizeClass::None)
        return 1;
    const auto counted = uint8_t(Pick(sizeClass, kCountedHeatCounts));
    if (kind == 1)
        return counted;
    if (kind != 0)
        return 1;
    const auto heats = uint8_t(Pick(sizeClass, kHeatCounts));
    // With 3 heats of which 2 count, 1 heat is struck. The result is cut to 8 bits, so 1 heat with
    // 2 counted gives 255; the setters do not compare the two numbers.
    return uint8_t(heats - counted);
}

uint8_t TQOR_F_Scheme::GetDirectEntryCount(uint32_t size) const
{
    const TSizeClass sizeClass = ClassOf(size);
    if (sizeClass == TSizeClass::None)
        return 0;
    // The member has 32 bits; only values up to 255 come through unchanged.
    return uint8_t(Pick(sizeClass, kDirectEntries));
}

uint8_t TQOR_F_Scheme::MoveUpCount(uint32_t size, const TFinalMoveUps &counts) const
{
    // The size names the final the drivers leave, while the counts are named after the final they
    // enter, hence the shift by one level. With the default counts 2, 3, 3, 3 a 1/2 final sends 2
    // drivers into the main final and a 1/4 final sends 3 into the 1/2 finals. All own sizes, 16
    // and 32 included where they are own, use intoQuarter. The main final ends in the default
    // branch, as nothing lies above it.
    switch (ClassOf(size)) {
    case TSizeClass::Half:
        return uint8_t(counts.intoMain);
    case TSizeClass::Quarter:
        return uint8_t(counts.intoHalf);
    case TSizeClass::Own:
        return uint8_t(counts.intoQuarter);
    case TSizeClass::Mixed:
        return uint8_t(counts.further);
    default:
        return 0;
    }
}

uint8_t TQOR_F_Scheme::GetMoveUpCount(uint32_t size) const
{
    return MoveUpCount(size, GetMoveUps());
}

uint8_t TQOR_F_Scheme::GetMoveUpBetterCount(uint32_t size) const
{
    // Shares the level mapping with GetMoveUpCount, so both counts always refer to the same pair
    // of levels.
    return MoveUpCount(size, GetMoveUpsBetter());
}

bool TQOR_F_Scheme::GetTrainingFlag(uint32_t size, bool ageFlag) const
{
    const TSizeClass sizeClass = ClassOf(size);
    if (sizeClass == TSizeClass::Main) {
        // The same age mode cases as in GetRaceTime; a new mode has to be added in both places, or
        // a warm-up heat and its race would follow different settings.
        switch (m_finalByAgeMode) {
        case 0:
            return m_trainingA;
        case 1:
            return ageFlag ? m_trainingFinalAgeGroup : m_trainingA;
        default:
            return false;
        }
    }
    // This test has to come before Pick, which would otherwise return the mixed flag for a size
    // such as 3.
    if (sizeClass == TSizeClass::None)
        return false;
    return Pick(sizeClass, kTrainingFlags);
}

bool TQOR_F_Scheme::HasTrainingHeat(uint32_t size, uint8_t flag) const
{
    // The flag has two meanings. In modes 0 and 1 anything but 0 means an age group final; in mode
    // 2 it is the letter index, and the size is ignored. So the value 2 stands for an age group in
    // the first case and for group C in the second.
    switch (GetFinalMode()) {
    case 0:
    case 1:
        return GetTrainingFlag(size, flag != 0);
    case 2:
        return GetExtTrainingFlag(flag);
    default:
        return false;
    }
}

// ---- Final heats --------------------------------------------------------------------

bool TQOR_F_Scheme::IsMixLetter(uint8_t letterIndex) const
{
    // The preset stays when the stored text is empty, so the result of the call below can be
    // ignored. With "B" stored, group C (67) comes after 66 and is a mix final, while A and B are
    // finals. An index above 25 has the code 0 and is never a mix final. A stored "-" has the code
    // 45, which makes every letter a mix final.
    uint8_t lastFinal = kFinalLetterCodeA;
    FirstLetterCode(m_feUntilMixFinal, lastFinal);
    return lastFinal < IndexToLetterCode(letterIndex);
}

bool TQOR_F_Scheme::GetExtTrainingFlag(uint8_t letterIndex) const
{
    // The conditional operator binds weaker than &&, so both conditions have to hold for the mix
    // finals' flag.
    return m_feUntilMixFinal != QStringLiteral("Z") && IsMixLetter(letterIndex) ? m_feMixTraining
                                                                                  : m_feFinalTraining;
}

QDateTime TQOR_F_Scheme::GetExtRaceTime(uint8_t letterIndex) const
{
    // The letter alone decides; the size classes and the age mode play no part in final heats.
    return IsMixLetter(letterIndex) ? m_feMixRaceTime : m_feFinalRaceTime;
}

uint16_t TQOR_F_Scheme::GetExtMaxLaps(uint8_t letterIndex) const
{
    return IsMixLetter(letterIndex) ? m_feMixMaxLaps : m_feFinalMaxLaps;
}

uint32_t TQOR_F_Scheme::GetExtFinalCount(uint8_t letterIndex) const
{
    return IsMixLetter(letterIndex) ? m_feMixHeats : m_feFinalHeats;
}

uint8_t TQOR_F_Scheme::GetExtMaxFinalCount() const
{
    // The maximum is taken on the full 32-bit values and cut to 8 bits afterwards, so 256 and 2
    // heats give 0, not 2.
    return uint8_t(std::max(m_feFinalHeats, m_feMixHeats));
}

// ---- Letters and the chain of finals --------------------------------------------------

uint8_t TQOR_F_Scheme::GetGroupLetter(uint32_t size, int ageFlag, int form) const
{
    uint8_t code = 0;
    // An age group's main final is always "A", whatever letter is stored. The age flag is looked
    // at for size 1 only; for other sizes any flag leads to the stored letter.
    if (size == 1 && ageFlag == 1) {
        code = kFinalLetterCodeA;
    } else if (size == 1 && ageFlag != 0) {
        return 0;
    } else {
        const TSizeClass sizeClass = ClassOf(size);
        if (sizeClass == TSizeClass::None
            || !FirstLetterCode(Pick(sizeClass, kLetters), code))
            return 0;
    }
    // Has to come before the form is applied: "-" has the code 45, and its position would wrap
    // around to 237 instead of 0.
    if (code == '-')
        return 0;
    switch (form) {
    case 0:
        // Subtracts 64 so that positions start at 1: "B" is 66 and gives 2. This leaves 0 free to
        // mean no finals, unlike the letter indexes, where 0 is "A".
        return uint8_t(code - (kFinalLetterCodeA - 1));
    case 1:
        return code;
    default:
        return 0;
    }
}

uint32_t TQOR_F_Scheme::GetFirstFinalSize() const
{
    // Visits the 17 sizes from 1 to 65536; the last doubling gives 131072, which ends the loop
    // well within 32 bits. A level set to "-" answers 0 and is passed over, so with "-" for the
    // main final and "B" for the 1/2 finals the result is 2.
    for (uint32_t size = 1; size <= kLargestFinalSize; size *= 2) {
        if (GetGroupLetterCode(size, 1) >= kFinalLetterCodeA)
            return size;
    }
    return 1;
}

namespace {

// Twice the size, at most one past the largest size.
uint32_t NextLevel(uint32_t size)
{
    // Comparing with half the limit before doubling keeps large sizes from overflowing: 32768
    // gives 65536, and anything above gives 65537. That value still belongs to the mixed class and
    // has a letter, so the end of the chain can be seen from the size only.
    return size > TQOR_F_Scheme::kLargestFinalSize / 2 ? TQOR_F_Scheme::kLargestFinalSize + 1 : size * 2;
}

} // namespace

uint32_t TQOR_F_Scheme::GetNextFinalSize(uint32_t size, uint8_t letterIndex) const
{
    switch (m_startWithA) {
    case 0:
        return letterIndex == 0 ? NextLevel(size) : size;
    case 1:
        // A level without finals has the code 0, which every letter reaches, so the chain leaves
        // such a level at once. With "B" as the last letter of the 1/2 finals, group A stays on
        // size 2 and group B goes on to size 4.
        return IndexToLetterCode(letterIndex) >= GetGroupLetterCode(size, 1) ? NextLevel(size) : size;
    default:
        return 0;
    }
}

uint8_t TQOR_F_Scheme::GetNextGroupLetter(uint32_t size, uint8_t letterIndex) const
{
    // The conditions have to match those in GetNextFinalSize, or size and letter would belong to
    // different levels. With the default letters A, B, B and `f_startwithA` 0 the chain runs 1 A,
    // 2 B, 2 A, 4 B.
    switch (m_startWithA) {
    case 0:
        // If the next level is set to "-", its code 0 turns into index 26, no letter. A caller has
        // to check for this before the next step, which would lead from 26 to 25, group Z, on the
        // same level.
        return letterIndex == 0 ? LetterCodeToIndex(GetGroupLetterCode(NextLevel(size), 1))
                                : uint8_t(letterIndex - 1);
    case 1:
        // With the default letters the chain runs 1 A, 2 A, 2 B, 4 A. The letter is raised only
        // while it lies before the level's last one.
        return IndexToLetterCode(letterIndex) >= GetGroupLetterCode(size, 1) ? uint8_t(0)
                                                                            : uint8_t(letterIndex + 1);
    default:
        return 0;
    }
}

// ---- Grouped settings -----------------------------------------------------------------

TFinalClasses<uint32_t> TQOR_F_Scheme::GetDirectEntries() const
{
    // A copy of the five members; changes to it reach the scheme only through SetDirectEntries.
    // The other grouped getters and setters below work in the same way.
    return Gather(kDirectEntries);
}

void TQOR_F_Scheme::SetDirectEntries(const TFinalClasses<uint32_t> &values)
{
    Scatter(kDirectEntries, values);
}

TFinalClasses<QDateTime> TQOR_F_Scheme::GetRaceTimes() const
{
    return Gather(kRaceTimes);
}

void TQOR_F_Scheme::SetRaceTimes(const TFinalClasses<QDateTime> &values)
{
    Scatter(kRaceTimes, values);
}

TFinalClasses<QString> TQOR_F_Scheme::GetLetters() const
{
    return Gather(kLetters);
}

void TQOR_F_Scheme::SetLetters(const TFinalClasses<QString> &values)
{
    Scatter(kLetters, values);
}

TFinalClasses<uint16_t> TQOR_F_Scheme::GetHeatCounts() const
{
    return Gather(kHeatCounts);
}

void TQOR_F_Scheme::SetHeatCounts(const TFinalClasses<uint16_t> &values)
{
    Scatter(kHeatCounts, values);
}

TFinalClasses<uint16_t> TQOR_F_Scheme::GetCountedHeatCounts() const
{
    return Gather(kCountedHeatCounts);
}

void TQOR_F_Scheme::SetCountedHeatCounts(const TFinalClasses<uint16_t> &values)
{
    Scatter(kCountedHeatCounts, values);
}

TFinalClasses<uint16_t> TQOR_F_Scheme::GetMaxLapCounts() const
{
    return Gather(kMaxLapCounts);
}

void TQOR_F_Scheme::SetMaxLapCounts(const TFinalClasses<uint16_t> &values)
{
    Scatter(kMaxLapCounts, values);
}

TFinalClasses<bool> TQOR_F_Scheme::GetTrainingFlags() const
{
    return Gather(kTrainingFlags);
}

void TQOR_F_Scheme::SetTrainingFlags(const TFinalClasses<bool> &values)
{
    Scatter(kTrainingFlags, values);
}

TFinalMoveUps TQOR_F_Scheme::GetMoveUps() const
{
    // Four counts and not five, so the class tables do not fit. The order has to follow the
    // declaration of TFinalMoveUps, since all four have the same type and a swap would compile.
    return {m_moveUpInA, m_moveUpIn2, m_moveUpIn4, m_moveUpIn8};
}

void TQOR_F_Scheme::SetMoveUps(const TFinalMoveUps &values)
{
    m_moveUpInA = values.intoMain;
    m_moveUpIn2 = values.intoHalf;
    m_moveUpIn4 = values.intoQuarter;
    m_moveUpIn8 = values.further;
}

TFinalMoveUps TQOR_F_Scheme::GetMoveUpsBetter() const
{
    return {m_moveUpBetterInA, m_moveUpBetterIn2, m_moveUpBetterIn4, m_moveUpBetterIn8};
}

void TQOR_F_Scheme::SetMoveUpsBetter(const TFinalMoveUps &values)
{
    // Writes all four counts, so a caller changing one of them starts from GetMoveUpsBetter.
    m_moveUpBetterInA = values.intoMain;
    m_moveUpBetterIn2 = values.intoHalf;
    m_moveUpBetterIn4 = values.intoQuarter;
    m_moveUpBetterIn8 = values.further;
}

void TQOR_F_Scheme::SetExtFinalHeats(uint32_t heats, uint32_t counted)
{
    // Both numbers are stored as given; keeping the counted heats within the heats is up to the
    // caller.
    m_feFinalHeats = heats;
    m_feFinalCounted = counted;
}

void TQOR_F_Scheme::SetExtMixHeats(uint32_t heats, uint32_t counted)
{
    m_feMixHeats = heats;
    m_feMixCounted = counted;
}

void TQOR_F_Scheme::SetExtMaxLaps(uint16_t finals, uint16_t mix)
{
    // Finals come first and mix finals second, as in the setters below. Both arguments have the
    // same type, so the compiler does not notice swapped ones.
    m_feFinalMaxLaps = finals;
    m_feMixMaxLaps = mix;
}

void TQOR_F_Scheme::SetExtRaceTimes(const QDateTime &finals, const QDateTime &mix)
{
    m_feFinalRaceTime = finals;
    m_feMixRaceTime = mix;
}

void TQOR_F_Scheme::SetExtTrainingFlags(bool finals, bool mix)
{
    m_feFinalTraining = finals;
    m_feMixTraining = mix;
}
