#pragma once
// The final scheme of a rule (`f_scheme`, one row per rule): how a section's
// finals are built and run.
//
// A final size is the level of a final: 1 the main final (A final), 2 the
// 1/2 finals, 4 the 1/4 finals, then 8, 16 ... up to 65536. Settings are
// stored per size class:
//
//   main final       size 1                          columns ending in A
//   1/2 finals       size 2                          ... 2
//   1/4 finals       size 4                          ... 4
//   own subfinals    8 up to the last own size       ... 8andff
//   mixed subfinals  above the last own size         ... mix
//
// The last own size is set by `f_untilwhichfinal` (GetLastOwnFinalSize).
// The letter of a level is its last group: the final builder creates the
// groups "A" up to it on that level, "-" for none. The fe_ columns hold the
// settings of the mode "final heats", where groups up to the letter of
// `fe_untilmixfinal` are finals and later ones mix finals; the fm_ columns
// are stored, imported and copied only.

#include "model/Scheme.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// One value for each size class.
template <class T>
struct TFinalClasses {
    T main{};
    T half{};
    T quarter{};
    T own{};
    T mixed{};
    bool operator==(const TFinalClasses &) const = default;
};

// Move-up counts: into the main final, the 1/2 finals, the 1/4 finals, and
// each further level.
struct TFinalMoveUps {
    uint32_t intoMain{};
    uint32_t intoHalf{};
    uint32_t intoQuarter{};
    uint32_t further{};
    bool operator==(const TFinalMoveUps &) const = default;
};

class TQOR_F_Scheme : public TQOR_PointsRuleScheme {
public:
    // The largest final size; a chain that doubles beyond it gives one more.
    static constexpr uint32_t kLargestFinalSize = 65536;

    explicit TQOR_F_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();

    // sync_key and every column but the key, f_key and the flags.
    void AssignFrom(const TQOR_F_Scheme &other) { AssignColumnsFrom(other); }

    // ---- Accessors of the race engine ------------------------------------------

    // The final builder's mode from `f_finalmode`: 0 subfinals and main
    // final, 1 ABC mix mode (stored 2), 2 final heats (stored 1), 3 no finals;
    // any other stored value 0.
    uint8_t GetFinalMode() const;
    // `f_startmode` 0 ... 3; any other value rsNone.
    TRaceStart GetStartMode() const;
    // `f_endmode` 1 or 2; any other value 0.
    uint8_t GetEndMode() const { return EndModeFromCode(m_endMode); }
    int GetAfterTimeSeconds() const { return DurationSeconds(m_afterTime); }
    // 8 shifted left by `f_untilwhichfinal` for 0 ... 12 (8 ... 32768); 65536
    // for any other value.
    uint32_t GetLastOwnFinalSize() const;

    // Heat duration of a final of the size. Size 1: with `f_finalbyagemode`
    // 0 the main final's; with 1 the age group's when the age flag is set,
    // else the main final's; any other mode gives 0. Sizes 2 and 4 their
    // class's; every other size the own or mixed one.
    QDateTime GetRaceTime(uint32_t size, bool ageFlag) const;
    // Laps that end a heat: sizes 1, 2, 4 their class's, every other size the
    // own or mixed one.
    uint16_t GetMaxLaps(uint32_t size) const;
    // Heats of a final: 1, 2, 4 their class's, 8 and more own or mixed; any
    // other size 1. Low 8 bits.
    uint8_t GetFinalCount(uint32_t size) const;
    // Kind 0: heats minus counted heats (the struck heats, 8-bit arithmetic);
    // kind 1: counted heats; any other kind 1. Sizes as GetFinalCount; any
    // other size 1.
    uint8_t GetCountedFinalInfo(uint32_t size, int kind) const;
    // Direct qualifiers: 1, 2, 4 their class's, 8 and more own or mixed; any
    // other size 0. Low 8 bits.
    uint8_t GetDirectEntryCount(uint32_t size) const;
    // Drivers moving up out of a final of the size: 2 into the main final,
    // 4 into the 1/2 finals, 8 up to the last own size into the 1/4 finals,
    // larger sizes the further count; size 1 and any other size 0. Low 8 bits.
    uint8_t GetMoveUpCount(uint32_t size) const;
    // The same for the drivers moving up by a better result.
    uint8_t GetMoveUpBetterCount(uint32_t size) const;
    // Whether a warm-up heat precedes the final: size 1 as GetRaceTime with
    // the main final's and the age group's flags (any age mode other than 0
    // or 1 gives false); 2 and 4 their class's; more than 7 own or mixed; any
    // other size false.
    bool GetTrainingFlag(uint32_t size, bool ageFlag) const;
    // By GetFinalMode: 0 and 1 GetTrainingFlag (size, flag); 2
    // GetExtTrainingFlag with the flag taken as the letter index; else false.
    bool HasTrainingHeat(uint32_t size, uint8_t flag) const;

    // Final heats: the mix finals' value for a group whose letter comes after
    // the last final letter (`fe_untilmixfinal`), else the finals' value.
    // The warm-up flag also takes the finals' value when the last final
    // letter is "Z". A last final letter that is empty counts as "A", the
    // letter of a new scheme.
    bool GetExtTrainingFlag(uint8_t letterIndex) const;
    QDateTime GetExtRaceTime(uint8_t letterIndex) const;
    uint16_t GetExtMaxLaps(uint8_t letterIndex) const;
    uint32_t GetExtFinalCount(uint8_t letterIndex) const;
    // The larger of the finals' and the mix finals' heats, low 8 bits.
    uint8_t GetExtMaxFinalCount() const;

    // The last group letter of the level of the size: form 0 its position
    // (A = 1 ... Z = 26), form 1 its character code; 0 for a level without
    // finals ("-" or an empty letter), for a size that is no level and for
    // any other form or age flag. With the age flag 1 the main final's
    // letter is "A".
    uint8_t GetGroupLetter(uint32_t size, int ageFlag, int form) const;
    uint8_t GetGroupLetterCode(uint32_t size, int form) const { return GetGroupLetter(size, 0, form); }
    // The smallest size 1, 2, 4 ... 65536 whose level has a final; 1 when
    // none has.
    uint32_t GetFirstFinalSize() const;
    // The chain of finals, from the group of that size and letter index.
    // `f_startwithA` 0 (from A to Z): group A continues on the next level
    // with that level's last letter, any other group stays on its level with
    // the letter before. `f_startwithA` 1 (from Z to A): a group at or after
    // the level's last letter continues on the next level with "A", any other
    // stays with the letter after. Any other value: size 0, letter 0. A size
    // doubled beyond 65536 is 65537.
    uint32_t GetNextFinalSize(uint32_t size, uint8_t letterIndex) const;
    uint8_t GetNextGroupLetter(uint32_t size, uint8_t letterIndex) const;

    // ---- Stored settings ----------------------------------------------------------

    uint8_t GetFinalModeCode() const { return m_finalMode; }
    void SetFinalModeCode(uint8_t value) { m_finalMode = value; }
    uint8_t GetEndModeCode() const { return m_endMode; }
    void SetEndModeCode(uint8_t value) { m_endMode = value; }
    uint8_t GetStartModeCode() const { return m_startMode; }
    void SetStartModeCode(uint8_t value) { m_startMode = value; }
    uint8_t GetArrangementMode() const { return m_arrangementMode; }
    void SetArrangementMode(uint8_t value) { m_arrangementMode = value; }
    uint8_t GetRankingListMode() const { return m_rankingListMode; }
    void SetRankingListMode(uint8_t value) { m_rankingListMode = value; }
    uint8_t GetFinalByAgeMode() const { return m_finalByAgeMode; }
    void SetFinalByAgeMode(uint8_t value) { m_finalByAgeMode = value; }
    uint8_t GetFinalByAgeGroup() const { return m_finalByAgeGroup; }
    void SetFinalByAgeGroup(uint8_t value) { m_finalByAgeGroup = value; }
    uint8_t GetFinalByAgeArrangement() const { return m_finalByAgeArrangement; }
    void SetFinalByAgeArrangement(uint8_t value) { m_finalByAgeArrangement = value; }
    uint8_t GetRankAllDrivers() const { return m_rankAllDrivers; }
    void SetRankAllDrivers(uint8_t value) { m_rankAllDrivers = value; }
    uint16_t GetMaxDrivers() const { return m_maxDrivers; }
    void SetMaxDrivers(uint16_t value) { m_maxDrivers = value; }
    TFinalClasses<uint32_t> GetDirectEntries() const;
    void SetDirectEntries(const TFinalClasses<uint32_t> &values);
    int32_t GetUntilWhichFinal() const { return m_untilWhichFinal; }
    void SetUntilWhichFinal(int32_t value) { m_untilWhichFinal = value; }
    TFinalClasses<QDateTime> GetRaceTimes() const;
    void SetRaceTimes(const TFinalClasses<QDateTime> &values);
    const QDateTime &GetRaceTimeAgeGroup() const { return m_raceTimeAgeGroup; }
    void SetRaceTimeAgeGroup(const QDateTime &value) { m_raceTimeAgeGroup = value; }
    const QDateTime &GetAfterTime() const { return m_afterTime; }
    void SetAfterTime(const QDateTime &value) { m_afterTime = value; }
    uint32_t GetCountdown() const { return m_countdown; }
    void SetCountdown(uint32_t value) { m_countdown = value; }
    const QDateTime &GetTrainingTime() const { return m_trainingTime; }
    void SetTrainingTime(const QDateTime &value) { m_trainingTime = value; }
    TFinalClasses<QString> GetLetters() const;
    void SetLetters(const TFinalClasses<QString> &values);
    TFinalClasses<uint16_t> GetHeatCounts() const;
    void SetHeatCounts(const TFinalClasses<uint16_t> &values);
    TFinalClasses<uint16_t> GetCountedHeatCounts() const;
    void SetCountedHeatCounts(const TFinalClasses<uint16_t> &values);
    TFinalClasses<uint16_t> GetMaxLapCounts() const;
    void SetMaxLapCounts(const TFinalClasses<uint16_t> &values);
    TFinalClasses<bool> GetTrainingFlags() const;
    void SetTrainingFlags(const TFinalClasses<bool> &values);
    bool GetTrainingFinalAgeGroup() const { return m_trainingFinalAgeGroup; }
    void SetTrainingFinalAgeGroup(bool value) { m_trainingFinalAgeGroup = value; }
    uint8_t GetTrainingFinalAMode() const { return m_trainingFinalAMode; }
    void SetTrainingFinalAMode(uint8_t value) { m_trainingFinalAMode = value; }
    uint8_t GetUsePoints() const { return m_usePoints; }
    void SetUsePoints(uint8_t value) { m_usePoints = value; }
    uint16_t GetMoveUpType() const { return m_moveUpType; }
    void SetMoveUpType(uint16_t value) { m_moveUpType = value; }
    TFinalMoveUps GetMoveUps() const;
    void SetMoveUps(const TFinalMoveUps &values);
    TFinalMoveUps GetMoveUpsBetter() const;
    void SetMoveUpsBetter(const TFinalMoveUps &values);
    uint8_t GetOddEvenA() const { return m_oddEvenA; }
    void SetOddEvenA(uint8_t value) { m_oddEvenA = value; }
    uint8_t GetStartWithA() const { return m_startWithA; }
    void SetStartWithA(uint8_t value) { m_startWithA = value; }
    uint8_t GetOptimize() const { return m_optimize; }
    void SetOptimize(uint8_t value) { m_optimize = value; }
    bool GetExtMode() const { return m_extMode; }
    void SetExtMode(bool value) { m_extMode = value; }
    bool GetAbcMixMode() const { return m_abcMixMode; }
    void SetAbcMixMode(bool value) { m_abcMixMode = value; }
    const QString &GetAbcMixGroups() const { return m_abcMixGroups; }
    void SetAbcMixGroups(const QString &value) { m_abcMixGroups = value; }

    // Final heats ("fe_"): finals and mix finals.
    uint16_t GetExtMaxDrivers() const { return m_feMaxDrivers; }
    void SetExtMaxDrivers(uint16_t value) { m_feMaxDrivers = value; }
    // Drivers per final and per mix final of the mode "final heats": the own
    // count when its switch is on, else `fe_nrofdrmaxin`.
    uint16_t GetExtFinalDrivers() const { return m_feUseFinalDrivers ? m_feFinalDrivers : m_feMaxDrivers; }
    uint16_t GetExtMixDrivers() const { return m_feUseMixDrivers ? m_feMixDrivers : m_feMaxDrivers; }
    void SetExtFinalDrivers(bool use, uint16_t count)
    {
        m_feUseFinalDrivers = use;
        m_feFinalDrivers = count;
    }
    void SetExtMixDrivers(bool use, uint16_t count)
    {
        m_feUseMixDrivers = use;
        m_feMixDrivers = count;
    }
    const QString &GetUntilMixFinal() const { return m_feUntilMixFinal; }
    void SetUntilMixFinal(const QString &value) { m_feUntilMixFinal = value; }
    uint32_t GetExtFinalHeats() const { return m_feFinalHeats; }
    uint32_t GetExtFinalCountedHeats() const { return m_feFinalCounted; }
    void SetExtFinalHeats(uint32_t heats, uint32_t counted);
    uint32_t GetExtMixHeats() const { return m_feMixHeats; }
    uint32_t GetExtMixCountedHeats() const { return m_feMixCounted; }
    void SetExtMixHeats(uint32_t heats, uint32_t counted);
    void SetExtMaxLaps(uint16_t finals, uint16_t mix);
    void SetExtRaceTimes(const QDateTime &finals, const QDateTime &mix);
    void SetExtTrainingFlags(bool finals, bool mix);
    // The stored values of final heats and mix final heats as they stand
    // (the editors of the rule show them).
    const QDateTime &GetExtFinalRaceTime() const { return m_feFinalRaceTime; }
    const QDateTime &GetExtMixRaceTime() const { return m_feMixRaceTime; }
    uint16_t GetExtFinalMaxLaps() const { return m_feFinalMaxLaps; }
    uint16_t GetExtMixMaxLaps() const { return m_feMixMaxLaps; }
    bool GetExtFinalTraining() const { return m_feFinalTraining; }
    bool GetExtMixTraining() const { return m_feMixTraining; }
    bool GetExtUseFinalDrivers() const { return m_feUseFinalDrivers; }
    uint16_t GetExtFinalDriverCount() const { return m_feFinalDrivers; }
    bool GetExtUseMixDrivers() const { return m_feUseMixDrivers; }
    uint16_t GetExtMixDriverCount() const { return m_feMixDrivers; }
    uint32_t GetExtCountdown() const { return m_feCountdown; }
    void SetExtCountdown(uint32_t value) { m_feCountdown = value; }
    uint8_t GetExtPointsInFinal() const { return m_fePointsInFinal; }
    void SetExtPointsInFinal(uint8_t value) { m_fePointsInFinal = value; }
    uint32_t GetExtFinalPointsSchemeId() const { return m_feFinalPointsSchemeId; }
    void SetExtFinalPointsSchemeId(uint32_t value) { m_feFinalPointsSchemeId = value; }
    uint8_t GetExtPointsInMix() const { return m_fePointsInMix; }
    void SetExtPointsInMix(uint8_t value) { m_fePointsInMix = value; }
    uint32_t GetExtMixPointsSchemeId() const { return m_feMixPointsSchemeId; }
    void SetExtMixPointsSchemeId(uint32_t value) { m_feMixPointsSchemeId = value; }
    const QDateTime &GetExtAfterTime() const { return m_feAfterTime; }
    void SetExtAfterTime(const QDateTime &value) { m_feAfterTime = value; }
    const QDateTime &GetExtTrainingTime() const { return m_feTrainingTime; }
    void SetExtTrainingTime(const QDateTime &value) { m_feTrainingTime = value; }
    uint8_t GetExtTieRule() const { return m_feTieRule; }
    void SetExtTieRule(uint8_t value) { m_feTieRule = value; }
    // How the extended mode lists the drivers of one range: 0 final by
    // final, 1 (without points) every driver of the range together.
    uint8_t GetExtRankPerFinal() const { return m_feRankPerFinal; }
    void SetExtRankPerFinal(uint8_t value) { m_feRankPerFinal = value; }
    // The order of a range ranked together: 0 laps and total time, 1 laps
    // with the heat-by-heat tie-breaks.
    uint8_t GetExtFinalRankingMode() const { return m_feFinalRankingMode; }
    void SetExtFinalRankingMode(uint8_t value) { m_feFinalRankingMode = value; }
    // Ascending points of a driver without laps: 0 by rank, 1 the number of
    // drivers, 2 one more.
    uint8_t GetExtNotStartedMode() const { return m_feNotStartedMode; }
    void SetExtNotStartedMode(uint8_t value) { m_feNotStartedMode = value; }
    uint8_t GetExtStartOrder() const { return m_feStartOrder; }
    void SetExtStartOrder(uint8_t value) { m_feStartOrder = value; }

private:
    enum class TSizeClass { Main, Half, Quarter, Own, Mixed, None };
    // The class of a size: 1, 2, 4, 8 and more own or mixed, else none.
    TSizeClass ClassOf(uint32_t size) const;
    // Own for a size up to the last own size, mixed above it.
    TSizeClass OwnOrMixed(uint32_t size) const;
    // The five members of one setting, main to mixed, as one group.
    template <class T>
    using TClassMembers = std::array<T TQOR_F_Scheme::*, 5>;
    static const TClassMembers<uint32_t> kDirectEntries;
    static const TClassMembers<QDateTime> kRaceTimes;
    static const TClassMembers<QString> kLetters;
    static const TClassMembers<uint16_t> kHeatCounts;
    static const TClassMembers<uint16_t> kCountedHeatCounts;
    static const TClassMembers<uint16_t> kMaxLapCounts;
    static const TClassMembers<bool> kTrainingFlags;
    template <class T>
    TFinalClasses<T> Gather(const TClassMembers<T> &members) const;
    template <class T>
    void Scatter(const TClassMembers<T> &members, const TFinalClasses<T> &values);
    // The member of the size class (mixed for none).
    template <class T>
    const T &Pick(TSizeClass sizeClass, const TClassMembers<T> &members) const;
    // Whether the group of that letter is a mix final of the final heats.
    bool IsMixLetter(uint8_t letterIndex) const;
    uint8_t MoveUpCount(uint32_t size, const TFinalMoveUps &counts) const;

    uint8_t m_finalMode{};
    uint8_t m_endMode{};
    uint8_t m_startMode{};
    uint8_t m_arrangementMode{};
    uint8_t m_rankingListMode{};
    uint8_t m_finalByAgeMode{};
    uint8_t m_finalByAgeGroup{};
    uint8_t m_finalByAgeArrangement{};
    uint8_t m_rankAllDrivers{};
    uint16_t m_maxDrivers{};
    uint32_t m_directA{};
    uint32_t m_direct2{};
    uint32_t m_direct4{};
    uint32_t m_direct8{};
    uint32_t m_directMix{};
    int32_t m_untilWhichFinal{};
    QDateTime m_raceTimeA;
    QDateTime m_raceTime2;
    QDateTime m_raceTime4;
    QDateTime m_raceTime8;
    QDateTime m_raceTimeMix;
    QDateTime m_raceTimeAgeGroup;
    QDateTime m_afterTime;
    uint32_t m_countdown{};
    QDateTime m_trainingTime;
    QString m_letterA;
    QString m_letter2;
    QString m_letter4;
    QString m_letter8;
    QString m_letterMix;
    uint16_t m_heatsA{};
    uint16_t m_heats2{};
    uint16_t m_heats4{};
    uint16_t m_heats8{};
    uint16_t m_heatsMix{};
    uint16_t m_countedA{};
    uint16_t m_counted2{};
    uint16_t m_counted4{};
    uint16_t m_counted8{};
    uint16_t m_countedMix{};
    uint16_t m_maxLapsA{};
    uint16_t m_maxLaps2{};
    uint16_t m_maxLaps4{};
    uint16_t m_maxLaps8{};
    uint16_t m_maxLapsMix{};
    bool m_trainingA{};
    bool m_training2{};
    bool m_training4{};
    bool m_training8{};
    bool m_trainingMix{};
    bool m_trainingFinalAgeGroup{};
    uint8_t m_trainingFinalAMode{};
    uint8_t m_usePoints{};
    uint16_t m_moveUpType{};
    uint32_t m_moveUpInA{};
    uint32_t m_moveUpIn2{};
    uint32_t m_moveUpIn4{};
    uint32_t m_moveUpIn8{};
    uint32_t m_moveUpBetterInA{};
    uint32_t m_moveUpBetterIn2{};
    uint32_t m_moveUpBetterIn4{};
    uint32_t m_moveUpBetterIn8{};
    uint8_t m_oddEvenA{};
    uint8_t m_startWithA{};
    uint8_t m_optimize{};
    bool m_extMode{};
    bool m_abcMixMode{};
    QString m_abcMixGroups;

    uint16_t m_feMaxDrivers{};
    QString m_feUntilMixFinal;
    uint32_t m_feFinalHeats{};
    uint32_t m_feFinalCounted{};
    uint16_t m_feFinalMaxLaps{};
    bool m_feUseFinalDrivers{};
    uint16_t m_feFinalDrivers{};
    QDateTime m_feFinalRaceTime;
    bool m_feFinalTraining{};
    uint8_t m_fePointsInFinal{};
    uint32_t m_feFinalPointsSchemeId{};
    uint32_t m_feMixHeats{};
    uint32_t m_feMixCounted{};
    uint16_t m_feMixMaxLaps{};
    bool m_feUseMixDrivers{};
    uint16_t m_feMixDrivers{};
    QDateTime m_feMixRaceTime;
    bool m_feMixTraining{};
    uint8_t m_fePointsInMix{};
    uint32_t m_feMixPointsSchemeId{};
    QDateTime m_feAfterTime;
    uint32_t m_feCountdown{};
    QDateTime m_feTrainingTime;
    uint8_t m_feTieRule{};
    uint8_t m_feRankPerFinal{};
    uint8_t m_feFinalRankingMode{};
    uint8_t m_feStartOrder{};
    uint8_t m_feNotStartedMode{};

    // Stored, imported and copied only.
    bool m_fmActivated{};
    int32_t m_fmCountGF{};
    int32_t m_fmCountKF{};
    int32_t m_fmCount2{};
    int32_t m_fmCountHope{};
    int32_t m_fmCount4{};
    QDateTime m_fmRaceTimeGF;
    QDateTime m_fmRaceTimeKF;
    QDateTime m_fmRaceTime2;
    QDateTime m_fmRaceTimeHope;
    QDateTime m_fmRaceTime4;
    int32_t m_fmDirectTeamIn2{};
    int32_t m_fmDirectTeamIn4{};
    QString m_fmStartWith2;
    QString m_fmStartWith4;
    QString m_fmStartWithHope;
    QString m_fmFollowWith2;
};

class TQOR_F_SchemeList : public TRuleSchemeListOf<TQOR_F_Scheme> {
public:
    using TRuleSchemeListOf::TRuleSchemeListOf;
};
