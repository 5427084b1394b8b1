#pragma once
// The phase schemes: the settings by which practice (`e_scheme`), training
// (`t_scheme`) and qualifying heats (`h_scheme`) are run and scored, the
// championship points of a rule (`ch_scheme`), each one row per rule, and the
// scheme of a track (`g_scheme`, one row per track). Their lists live in the
// master data; the rules tie their schemes through GetOrCreateForRule.
//
// Codes shared by the practice, training and qualifying schemes:
//   *_yn              0 the phase is run, 1 it is not
//   *_endmode         0 by time, 1 by laps, 2 by time or laps
//   *_startmode       0 single, 1 group, 2 single with delay, 3 single with interval
//   *_use_bl          0 laps and time, 1 best lap times, 2 total laps
//   *_use_startorder  0 start number, 1 previous heat, 2 previous heat reversed,
//                     3 current ranking, 4 configured per heat; qualifying:
//                     5 first heat by training ranking, then current ranking
//   *_p_incr          0 ascending, 1 descending, 2 from the points scheme

#include "model/Scheme.h"

#include <QDateTime>

#include <cstdint>

// What the practice, training and qualifying schemes share: how the heats of
// the phase are run and rated. Their columns differ only in the prefix (t_,
// h_) and the names of the two heat counts.
class TQOR_PhaseScheme : public TQOR_PointsRuleScheme {
public:
    using TQOR_PointsRuleScheme::TQOR_PointsRuleScheme;

    uint16_t GetMaxDrivers() const { return m_maxDrivers; }
    void SetMaxDrivers(uint16_t value) { m_maxDrivers = value; }
    // 0 the phase is run, 1 it is not.
    uint8_t GetPhaseRun() const { return m_phaseRun; }
    void SetPhaseRun(uint8_t value) { m_phaseRun = value; }
    uint8_t GetEndModeCode() const { return m_endMode; }
    void SetEndModeCode(uint8_t value) { m_endMode = value; }
    uint8_t GetStartModeCode() const { return m_startMode; }
    void SetStartModeCode(uint8_t value) { m_startMode = value; }
    uint8_t GetRatingCode() const { return m_rating; }
    void SetRatingCode(uint8_t value) { m_rating = value; }
    // 0 linear, 1 alternating; qualifying also 2 block mode.
    uint8_t GetReseedingMode() const { return m_reseedingMode; }
    void SetReseedingMode(uint8_t value) { m_reseedingMode = value; }
    uint8_t GetUsePoints() const { return m_usePoints; }
    void SetUsePoints(uint8_t value) { m_usePoints = value; }
    const QDateTime &GetRaceTime() const { return m_raceTime; }
    void SetRaceTime(const QDateTime &value) { m_raceTime = value; }
    const QDateTime &GetAfterTime() const { return m_afterTime; }
    void SetAfterTime(const QDateTime &value) { m_afterTime = value; }
    uint32_t GetCountdown() const { return m_countdown; }
    void SetCountdown(uint32_t value) { m_countdown = value; }
    uint32_t GetMaxLaps() const { return m_maxLaps; }
    void SetMaxLaps(uint32_t value) { m_maxLaps = value; }
    uint32_t GetHeatCount() const { return m_heats; }
    void SetHeatCount(uint32_t value) { m_heats = value; }
    uint32_t GetCountedHeatCount() const { return m_countedHeats; }
    void SetCountedHeatCount(uint32_t value) { m_countedHeats = value; }
    uint32_t GetBestLapsCount() const { return m_bestLaps; }
    void SetBestLapsCount(uint32_t value) { m_bestLaps = value; }
    uint8_t GetBestLapsConsecutive() const { return m_consecutive; }
    void SetBestLapsConsecutive(uint8_t value) { m_consecutive = value; }
    uint8_t GetBestLapsCalculation() const { return m_bestLapsCalculation; }
    void SetBestLapsCalculation(uint8_t value) { m_bestLapsCalculation = value; }
    uint8_t GetPointsAssignment() const { return m_pointsAssignment; }
    void SetPointsAssignment(uint8_t value) { m_pointsAssignment = value; }
    const QDateTime &GetDelayTime() const { return m_delayTime; }
    void SetDelayTime(const QDateTime &value) { m_delayTime = value; }
    const QDateTime &GetIntervalTime() const { return m_intervalTime; }
    void SetIntervalTime(const QDateTime &value) { m_intervalTime = value; }
    uint8_t GetStartOrder() const { return m_startOrder; }
    void SetStartOrder(uint8_t value) { m_startOrder = value; }

    int GetAfterTimeSeconds() const { return DurationSeconds(m_afterTime); }
    int GetDelayTimeSeconds() const { return DurationSeconds(m_delayTime); }
    TRaceStart GetStartMode() const { return StartModeFromCode(m_startMode); }
    TRatingScheme GetBestLapsMode() const { return RatingFromCode(m_rating); }
    uint8_t GetEndMode() const { return EndModeFromCode(m_endMode); }

protected:
    struct TPhaseColumnNames {
        const char *prefix;       // "t_" or "h_"
        const char *heats;        // the number of heats
        const char *countedHeats; // the heats that count
        const char *tieRule;      // the tie rule of the points
    };
    // The shared columns, with the defaults of a new scheme: maximum 10
    // drivers, the phase run as given, heats and counted heats as given,
    // race time 00:05:00, delay 00:00:30, interval 00:10:00.
    static std::vector<TColumn> PhaseColumns(const TPhaseColumnNames &names, uint8_t phaseRunDefault,
                                             uint32_t heatsDefault);

private:
    uint16_t m_maxDrivers{};
    uint8_t m_phaseRun{};
    uint8_t m_endMode{};
    uint8_t m_startMode{};
    uint8_t m_reseedingMode{};
    uint8_t m_rating{};
    uint8_t m_usePoints{};
    QDateTime m_raceTime;
    QDateTime m_afterTime;
    uint32_t m_countdown{};
    uint32_t m_maxLaps{};
    uint32_t m_heats{};
    uint32_t m_countedHeats{};
    uint32_t m_bestLaps{};
    uint8_t m_consecutive{};
    uint8_t m_bestLapsCalculation{};
    uint8_t m_pointsAssignment{};
    QDateTime m_delayTime;
    QDateTime m_intervalTime;
    uint8_t m_startOrder{};
};

// The practice and training schemes: the same columns in two tables.
class TQOR_TrainingSchemeBase : public TQOR_PhaseScheme {
public:
    using TQOR_PhaseScheme::TQOR_PhaseScheme;

    // 1: the result of this phase seeds the qualifying heats.
    uint8_t GetUseForSeeding() const { return m_useForSeeding; }
    void SetUseForSeeding(uint8_t value) { m_useForSeeding = value; }

protected:
    // The map of both tables; they differ in the default of `t_yn` only.
    static std::vector<TColumn> MapColumns(uint8_t phaseRunDefault);

private:
    uint8_t m_useForSeeding{};
};

// The training scheme of a rule (`t_scheme`); a new one runs training.
class TQOR_T_Scheme : public TQOR_TrainingSchemeBase {
public:
    explicit TQOR_T_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();
    void AssignFrom(const TQOR_T_Scheme &other) { AssignColumnsFrom(other); }
};

// The practice scheme of a rule (`e_scheme`); a new one does not run practice.
class TQOR_E_Scheme : public TQOR_TrainingSchemeBase {
public:
    explicit TQOR_E_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();
    void AssignFrom(const TQOR_E_Scheme &other) { AssignColumnsFrom(other); }
};

// The qualifying-heat scheme of a rule (`h_scheme`).
class TQOR_H_Scheme : public TQOR_PhaseScheme {
public:
    explicit TQOR_H_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();
    void AssignFrom(const TQOR_H_Scheme &other) { AssignColumnsFrom(other); }

    // Block-mode reseeding: the number of blocks and the drivers of block
    // 1 ... 4 and of each further block (n of 5 or more).
    uint8_t GetBlockCount() const { return m_blocks; }
    void SetBlockCount(uint8_t value) { m_blocks = value; }
    uint8_t GetBlockSize(int block) const;
    void SetBlockSizes(uint8_t block1, uint8_t block2, uint8_t block3, uint8_t block4, uint8_t blockN);
    // 0 this rule's ranking, 1 a ranking computed under another rule
    // (GetRankingListRuleId).
    uint8_t GetRankingListMode() const { return m_rankingListMode; }
    void SetRankingListMode(uint8_t value) { m_rankingListMode = value; }
    uint32_t GetRankingListRuleId() const { return m_rankingListRuleId; }
    void SetRankingListRuleId(uint32_t value) { m_rankingListRuleId = value; }

private:
    uint8_t m_blocks{};
    uint8_t m_block1{};
    uint8_t m_block2{};
    uint8_t m_block3{};
    uint8_t m_block4{};
    uint8_t m_blockN{};
    uint8_t m_rankingListMode{};
    uint32_t m_rankingListRuleId{};
};

// The championship points of a rule (`ch_scheme`): which points schemes give
// the list points of the qualifying and final ranking lists, and the
// attendance points.
class TQOR_CH_Scheme : public TQOR_RuleScheme {
public:
    explicit TQOR_CH_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();
    void AssignFrom(const TQOR_CH_Scheme &other) { AssignColumnsFrom(other); }

    uint32_t GetQualyPointsSchemeId() const { return m_pointsQ; }
    void SetQualyPointsSchemeId(uint32_t value) { m_pointsQ = value; }
    uint32_t GetFinalPointsSchemeId() const { return m_pointsF; }
    void SetFinalPointsSchemeId(uint32_t value) { m_pointsF = value; }
    uint32_t GetFinalPointsScheme2Id() const { return m_pointsF2; }
    void SetFinalPointsScheme2Id(uint32_t value) { m_pointsF2 = value; }
    uint32_t GetFinalPointsScheme3Id() const { return m_pointsF3; }
    void SetFinalPointsScheme3Id(uint32_t value) { m_pointsF3 = value; }
    // 0 none, 1 per qualifying heat driven, 2 once per place in the list.
    uint8_t GetQualyAttendanceMode() const { return m_attQualy; }
    void SetQualyAttendanceMode(uint8_t value) { m_attQualy = value; }
    uint8_t GetQualyPoints() const { return m_champQualy; }
    void SetQualyPoints(uint8_t value) { m_champQualy = value; }
    uint8_t GetFinalAttendanceMode() const { return m_attFinal; }
    void SetFinalAttendanceMode(uint8_t value) { m_attFinal = value; }
    uint8_t GetFinalPoints() const { return m_champFinal; }
    void SetFinalPoints(uint8_t value) { m_champFinal = value; }
    // 1: the final points scheme depends on the number of finalists.
    uint8_t GetGradedFinalPoints() const { return m_champFinalMore; }
    void SetGradedFinalPoints(uint8_t value) { m_champFinalMore = value; }
    uint32_t GetQualyAttendancePoints() const { return m_attPointsQualy; }
    void SetQualyAttendancePoints(uint32_t value) { m_attPointsQualy = value; }
    uint32_t GetFinalAttendancePoints() const { return m_attPointsFinal; }
    void SetFinalAttendancePoints(uint32_t value) { m_attPointsFinal = value; }
    // Wet races: 0 points unchanged, 1 halved (rounded up).
    uint8_t GetWetRuleQualy() const { return m_wetQualy; }
    void SetWetRuleQualy(uint8_t value) { m_wetQualy = value; }
    uint8_t GetWetRuleFinal() const { return m_wetFinal; }
    void SetWetRuleFinal(uint8_t value) { m_wetFinal = value; }
    uint32_t GetSecondSchemeLimit() const { return m_lessFor2nd; }
    void SetSecondSchemeLimit(uint32_t value) { m_lessFor2nd = value; }
    uint32_t GetThirdSchemeLimit() const { return m_lessFor3rd; }
    void SetThirdSchemeLimit(uint32_t value) { m_lessFor3rd = value; }

    // The points scheme of the final ranking list for that many finalists:
    // with graded final points the third scheme below the third limit, else
    // the second below the second limit, else the final points scheme.
    uint32_t GetFinalPointsSchemeFor(uint32_t finalists) const;

private:
    uint32_t m_pointsQ{};
    uint32_t m_pointsF{};
    uint32_t m_pointsF2{};
    uint32_t m_pointsF3{};
    uint8_t m_attQualy{};
    uint8_t m_champQualy{};
    uint8_t m_attFinal{};
    uint8_t m_champFinal{};
    uint8_t m_champFinalMore{};
    uint32_t m_attPointsQualy{};
    uint32_t m_attPointsFinal{};
    uint8_t m_wetQualy{};
    uint8_t m_wetFinal{};
    uint32_t m_lessFor2nd{};
    uint32_t m_lessFor3rd{};
};

// The scheme of a track (`g_scheme`): minimum lap time, start delay,
// frequency distance and the first-lap rules.
class TQOR_G_Scheme : public TQOR_Scheme {
public:
    explicit TQOR_G_Scheme(TNexus_ServerEngine &engine);
    static const TColumnMap &Columns();

    uint32_t GetTrackId() const { return m_trackId; }
    void SetTrackId(uint32_t trackKey) { m_trackId = trackKey; }
    uint32_t OwnerKey() const { return m_trackId; }

    // The minimum lap time in milliseconds (the lock time).
    uint16_t GetOffTime() const { return m_offTime; }
    // Stores the minimum lap time: a value below 50 is taken as seconds, and
    // a result below 500 ms becomes 500 (0 gives 500, 49 gives 49000).
    void SetOffTime(uint16_t value);
    uint32_t GetFreqDistance() const { return m_freqDistance; }
    void SetFreqDistance(uint32_t value) { m_freqDistance = value; }
    // Whether the first lap is left out under group start: in practice,
    // training and qualifying, or in finals.
    bool GetCountFirstLapQT() const { return m_countFirstLapQT; }
    void SetCountFirstLapQT(bool value) { m_countFirstLapQT = value; }
    bool GetCountFirstLapF() const { return m_countFirstLapF; }
    void SetCountFirstLapF(bool value) { m_countFirstLapF = value; }
    const QDateTime &GetStartDelay() const { return m_startDelay; }
    void SetStartDelay(const QDateTime &value) { m_startDelay = value; }
    // Series 1 ... 4; 0 for any other n.
    uint8_t GetTxSerie(int n) const;
    void SetTxSerie(int n, uint8_t value);
    int32_t GetRunningInPhase() const { return m_runningInPhase; }
    int32_t GetRestPhase() const { return m_restPhase; }
    int32_t GetStartPhase() const { return m_startPhase; }
    void SetPhases(int32_t runningIn, int32_t rest, int32_t start);

    // The import merge: sync_key and both first-lap flags always; the track,
    // off_time, each series, start_delay, freq_distance and each phase only
    // when the other's value is not 0.
    void MergeFrom(const TQOR_G_Scheme &other);

private:
    uint32_t m_trackId{};
    uint32_t m_freqDistance{};
    bool m_countFirstLapQT{};
    bool m_countFirstLapF{};
    uint16_t m_offTime{};
    QDateTime m_startDelay;
    uint8_t m_txSerie1{};
    uint8_t m_txSerie2{};
    uint8_t m_txSerie3{};
    uint8_t m_txSerie4{};
    int32_t m_runningInPhase{};
    int32_t m_restPhase{};
    int32_t m_startPhase{};
};

class TQOR_E_SchemeList : public TRuleSchemeListOf<TQOR_E_Scheme> {
public:
    using TRuleSchemeListOf::TRuleSchemeListOf;
};

class TQOR_T_SchemeList : public TRuleSchemeListOf<TQOR_T_Scheme> {
public:
    using TRuleSchemeListOf::TRuleSchemeListOf;
};

class TQOR_H_SchemeList : public TRuleSchemeListOf<TQOR_H_Scheme> {
public:
    using TRuleSchemeListOf::TRuleSchemeListOf;
};

class TQOR_CH_SchemeList : public TRuleSchemeListOf<TQOR_CH_Scheme> {
public:
    using TRuleSchemeListOf::TRuleSchemeListOf;
};

// The track schemes, one per track. The track administration and the track
// create a track's scheme; the list has no get-or-create.
class TQOR_G_SchemeList : public TSchemeListOf<TQOR_G_Scheme> {
public:
    using TSchemeListOf::TSchemeListOf;

    // Every row of the table, in key order, each minimum lap time passed
    // through SetOffTime (a stored 0 loads as 500, a stored 30 as 30000).
    void Load();

    TQOR_G_Scheme *FindByTrack(uint32_t trackKey) const { return FindByOwner(trackKey); }
    TQOR_G_Scheme *FindSameTrack(const TQOR_G_Scheme &scheme) const { return FindByOwner(scheme.GetTrackId()); }
    bool DeleteByTrack(uint32_t trackKey) { return DeleteByOwner(trackKey); }
};
