#pragma once
// The result of one pilot in one heat (one row of table `results`), lists
// of results, and the report data that ranking and report builders fill per
// driver from results.
//
// A result keeps its times as lap times: the twelve stored ones (whole
// milliseconds in integer columns) and four kept only in memory (the best-N
// average of the group's best-N ranking, the further value the race engine
// keeps, and the gaps to the previous driver and to the leader).
//
// Corrections and punishments are bit sets with a "corrected" and a
// "punished" mark that stays once any kind was set:
//
//   correction kind  0     1     2     3
//   bit              0x1   0x2   0x4   0x8
//   caption          12442 12443 12444 12445
//
//   punishment kind  0     1     2     3     4     5     6     7     8     9..12
//   bit              0x1   0x2   0x800 0x1000 0x4  0x8   0x10  0x40  0x80  0x20, 0x100, 0x200, 0x400
//   caption          12446 12448 12513 12514 12474 12475 12447 12480 12481 none
//
// Storing: Insert and Update write every stored column; Update of a result
// that has no key yet inserts it when group, pilot and heat number are set,
// and otherwise posts the system message "Race Manager" of GUI text 11037
// (race services, model/RaceServices.h) and stores nothing. Database errors
// reach the caller. No audit lines.

#include "database/BaseObject.h"
#include "model/CommonTypes.h"
#include "model/HeatOrder.h"
#include "model/LapTime.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class ITextSource;
class TQOR_Group;
class TQOR_Heat;

// Correction kinds.
namespace CorrectionKind {
constexpr int kLaps = 0;
constexpr int kEndTime = 1;
constexpr int kBestTime = 2;
constexpr int kBestNTime = 3;
constexpr int kCount = 4;
} // namespace CorrectionKind

constexpr int kPunishmentKindCount = 13;

class TQOR_Result : public TBaseObject {
public:
    explicit TQOR_Result(TNexus_ServerEngine &engine) : TBaseObject(engine, Columns()) { Clear(); }

    static const TColumnMap &Columns();

    // Clear (the base's): the base fields, group, pilot, heat and every
    // stored number, flag and text; the lap times and the lap differences
    // stay as they are.
    // Key, lap differences, every stored number, flag and text and all
    // sixteen lap times to 0; group, pilot, heat number and warm-up stay.
    void Reset() override;
    // With a key: rewrites the stored row (false when it is gone). Without:
    // see the head of this file.
    bool Update() override;
    // Copies key, group, pilot, heat number, warm-up, every stored value and
    // all sixteen lap times; not the lap differences.
    virtual void Assign(const TQOR_Result &other);

    // Set (true) or clear (false) a correction kind 0..3 or a punishment
    // kind 0..12; other kinds change nothing. Clearing a kind leaves the
    // corrected or punished mark as it is.
    void SetCorrectionFlag(bool set, int kind);
    void SetPunishmentFlag(bool set, int kind);
    // Whether the bit of the punishment kind (taken modulo 128) is set.
    bool HasPunishment(int kind) const;
    // The captions of the correction bits set, joined with ", ".
    QString GetCorrectionText(const ITextSource &texts) const;
    // The correction captions, then the punishment captions of the bits set
    // in the order 0x1, 0x2, 0x4, 0x8, 0x10, 0x40, 0x80, 0x800, 0x1000.
    QString GetFlagsText(const ITextSource &texts) const;
    // Laps, end time, best time and best-N time into their values before
    // correction.
    void SaveUncorrectedValues();
    // "+2 / 1:02.345" for a lap difference of 1 or more, else "0 / 0.345"
    // or "-2 / ...": the lap difference and the gap in short form.
    QString GetGapToLeaderText() const;
    QString GetGapToPreviousText() const;

    // The first row of the group, pilot and heat number; false, the result
    // left as it was, when there is none. Database errors reach the caller.
    bool LoadByHeat(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber);
    // The first row that matches the condition (SQL after WHERE, values as
    // parameters ?1, ?2 ...); the in-memory times stay as they are.
    bool LoadByFilter(const QString &condition, const QVariantList &parameters = {});

    // The stored values.
    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t key) { m_groupId = key; }
    uint32_t GetPilotId() const { return m_pilotId; }
    void SetPilotId(uint32_t key) { m_pilotId = key; }
    uint32_t GetHeatNumber() const { return m_heatNumber; }
    void SetHeatNumber(uint32_t number) { m_heatNumber = number; }
    bool IsTraining() const { return m_isTraining; }
    void SetTraining(bool training) { m_isTraining = training; }
    const QString &GetTransponder() const { return m_transponder; }
    void SetTransponder(const QString &transponder) { m_transponder = transponder; }
    uint32_t GetLaps() const { return m_laps; }
    void SetLaps(uint32_t laps) { m_laps = laps; }
    // The lap count corrected after the heat: the forecast moves by as many
    // laps, so that a driver who had reached his forecast (shown finished)
    // still has, and one who had not still has not, when the heat is read
    // again.
    void CorrectLaps(uint32_t laps);
    int32_t GetForecast() const { return m_forecast; }
    void SetForecast(int32_t forecast) { m_forecast = forecast; }
    uint16_t GetBestNNumber() const { return m_bestNNumber; }
    void SetBestNNumber(uint16_t n) { m_bestNNumber = n; }
    uint16_t GetBestNMode() const { return m_bestNMode; }
    void SetBestNMode(uint16_t mode) { m_bestNMode = mode; }
    bool IsCorrected() const { return m_corrected; }
    void SetCorrected(bool corrected) { m_corrected = corrected; }
    uint16_t GetCorrectionBits() const { return m_wasCorrected; }
    void SetCorrectionBits(uint16_t bits) { m_wasCorrected = bits; }
    bool IsPunished() const { return m_punished; }
    void SetPunished(bool punished) { m_punished = punished; }
    uint16_t GetPunishmentBits() const { return m_wasPunished; }
    void SetPunishmentBits(uint16_t bits) { m_wasPunished = bits; }
    const QString &GetJuryText() const { return m_juryText; }
    void SetJuryText(const QString &text) { m_juryText = text; }
    const QString &GetJuryAuto() const { return m_juryAuto; }
    void SetJuryAuto(const QString &text) { m_juryAuto = text; }
    const QString &GetPunishText() const { return m_punishText; }
    void SetPunishText(const QString &text) { m_punishText = text; }
    const QString &GetPunishAuto() const { return m_punishAuto; }
    void SetPunishAuto(const QString &text) { m_punishAuto = text; }
    int32_t GetLapsOriginal() const { return m_lapsOriginal; }
    void SetLapsOriginal(int32_t laps) { m_lapsOriginal = laps; }
    uint16_t GetBestHeatNumber() const { return m_bestHeatNumber; }
    void SetBestHeatNumber(uint16_t number) { m_bestHeatNumber = number; }
    uint16_t GetLapsOnBestHeat() const { return m_lapsOnBestHeat; }
    void SetLapsOnBestHeat(uint16_t laps) { m_lapsOnBestHeat = laps; }
    bool HasTimeout() const { return m_timeout; }
    void SetTimeout(bool timeout) { m_timeout = timeout; }
    int32_t GetTimeoutTime() const { return m_timeoutTime; }
    void SetTimeoutTime(int32_t time) { m_timeoutTime = time; }

    // The lap times, stored ones first.
    TQOR_LapTime &EndTime() { return m_endTime; }
    const TQOR_LapTime &EndTime() const { return m_endTime; }
    TQOR_LapTime &BestTime() { return m_bestTime; }
    const TQOR_LapTime &BestTime() const { return m_bestTime; }
    TQOR_LapTime &BestNTime() { return m_bestNTime; }
    const TQOR_LapTime &BestNTime() const { return m_bestNTime; }
    TQOR_LapTime &MediumTime() { return m_mediumTime; }
    const TQOR_LapTime &MediumTime() const { return m_mediumTime; }
    TQOR_LapTime &LastLapTime() { return m_lastLapTime; }
    const TQOR_LapTime &LastLapTime() const { return m_lastLapTime; }
    TQOR_LapTime &EndTimeOriginal() { return m_endTimeOriginal; }
    const TQOR_LapTime &EndTimeOriginal() const { return m_endTimeOriginal; }
    TQOR_LapTime &BestTimeOriginal() { return m_bestTimeOriginal; }
    const TQOR_LapTime &BestTimeOriginal() const { return m_bestTimeOriginal; }
    TQOR_LapTime &BestNTimeOriginal() { return m_bestNTimeOriginal; }
    const TQOR_LapTime &BestNTimeOriginal() const { return m_bestNTimeOriginal; }
    TQOR_LapTime &PenaltyTime() { return m_penaltyTime; }
    const TQOR_LapTime &PenaltyTime() const { return m_penaltyTime; }
    TQOR_LapTime &StopAndGoTime() { return m_stopAndGo; }
    const TQOR_LapTime &StopAndGoTime() const { return m_stopAndGo; }
    TQOR_LapTime &TimeOnBestHeat() { return m_timeOnBestHeat; }
    const TQOR_LapTime &TimeOnBestHeat() const { return m_timeOnBestHeat; }
    TQOR_LapTime &StandardDeviation() { return m_standardDeviation; }
    const TQOR_LapTime &StandardDeviation() const { return m_standardDeviation; }
    // In memory only.
    TQOR_LapTime &BestNAverage() { return m_bestNAverage; }
    const TQOR_LapTime &BestNAverage() const { return m_bestNAverage; }
    TQOR_LapTime &FurtherTime() { return m_furtherTime; }
    const TQOR_LapTime &FurtherTime() const { return m_furtherTime; }
    TQOR_LapTime &GapToPrevious() { return m_gapToPrevious; }
    const TQOR_LapTime &GapToPrevious() const { return m_gapToPrevious; }
    TQOR_LapTime &GapToLeader() { return m_gapToLeader; }
    const TQOR_LapTime &GapToLeader() const { return m_gapToLeader; }

    // Own laps minus the leader's, and minus those of the driver before.
    int16_t GetLapsToLeader() const { return m_lapsToLeader; }
    void SetLapsToLeader(int16_t laps) { m_lapsToLeader = laps; }
    int16_t GetLapsToPrevious() const { return m_lapsToPrevious; }
    void SetLapsToPrevious(int16_t laps) { m_lapsToPrevious = laps; }

private:
    // Every lap time of the result, for the operations that treat them alike.
    std::vector<TQOR_LapTime *> LapTimes();
    // Posts the message of a result that cannot be stored.
    void ReportNotStored() const;

    uint32_t m_groupId{};
    uint32_t m_pilotId{};
    uint32_t m_heatNumber{};
    bool m_isTraining{};
    QString m_transponder;
    uint32_t m_laps{};
    int32_t m_forecast{};
    TQOR_LapTime m_endTime;
    TQOR_LapTime m_bestTime;
    TQOR_LapTime m_bestNTime;
    uint16_t m_bestNNumber{};
    uint16_t m_bestNMode{};
    TQOR_LapTime m_mediumTime;
    TQOR_LapTime m_lastLapTime;
    bool m_corrected{};
    uint16_t m_wasCorrected{};
    bool m_punished{};
    uint16_t m_wasPunished{};
    QString m_juryText;
    QString m_juryAuto;
    QString m_punishText;
    QString m_punishAuto;
    int32_t m_lapsOriginal{};
    TQOR_LapTime m_endTimeOriginal;
    TQOR_LapTime m_bestTimeOriginal;
    TQOR_LapTime m_bestNTimeOriginal;
    TQOR_LapTime m_penaltyTime;
    TQOR_LapTime m_stopAndGo;
    uint16_t m_bestHeatNumber{};
    uint16_t m_lapsOnBestHeat{};
    TQOR_LapTime m_timeOnBestHeat;
    bool m_timeout{};
    int32_t m_timeoutTime{};
    TQOR_LapTime m_standardDeviation;

    TQOR_LapTime m_bestNAverage;
    TQOR_LapTime m_furtherTime;
    TQOR_LapTime m_gapToPrevious;
    TQOR_LapTime m_gapToLeader;
    int16_t m_lapsToLeader{};
    int16_t m_lapsToPrevious{};
};

// Results loaded together; the list owns them.
class TQOR_ResultList : public TBaseListOf<TQOR_Result> {
public:
    explicit TQOR_ResultList(TNexus_ServerEngine &engine) : TBaseListOf<TQOR_Result>(engine) {}

    // Appends the results of the group, in key order; gives how many.
    int LoadByGroup(uint32_t groupKey);
    // Appends the results that match the condition (SQL after WHERE, values
    // as parameters ?1, ?2 ...), in key order; gives how many.
    int LoadByFilter(const QString &condition, const QVariantList &parameters = {});
};

// The figures of one driver for a report row: the values of one heat,
// child entries per heat and a second child list, and the heat order that
// says which heats count.
class TQOR_ReportData {
public:
    TQOR_ReportData() { ResetValues(); }
    TQOR_ReportData(const TQOR_ReportData &) = delete;
    TQOR_ReportData &operator=(const TQOR_ReportData &) = delete;

    // Laps, corrections, jury text and mark value 0 or empty, no race type
    // and no final letter, ranking value 65535, marker kind 1, not struck,
    // the texts empty. The lap times and the children stay.
    void ResetValues();
    // The values and the lap times reset, both child lists and the heat
    // order emptied.
    void Clear();

    // Frees both child lists (heat rows and extra rows); the values stay.
    void ClearEntries();
    // A new child entry, appended; the report data owns it.
    TQOR_ReportData *AddHeatEntry();
    TQOR_ReportData *AddExtraEntry();
    int GetHeatEntryCount() const { return static_cast<int>(m_heatEntries.size()); }
    int GetExtraEntryCount() const { return static_cast<int>(m_extraEntries.size()); }
    // The child at the index; none outside the list.
    TQOR_ReportData *GetHeatEntry(int index) const;
    TQOR_ReportData *GetExtraEntry(int index) const;

    // The group's race type, number, final letter, sub-final and final
    // number.
    void SetGroupValues(TGroupType raceType, uint32_t groupNumber, uint8_t finalLetter, int32_t subFinalNumber,
                        uint32_t finalNumber);
    // The same values from the group: race type, number, final letter,
    // final level and final number. Nothing for none.
    void SetGroup(const TQOR_Group *group);
    // From the driver heat's live result the end, best, best-N time and
    // best-N average, medium and last lap time, laps, corrected mark,
    // correction bits and jury text; from the heat its mark value, counted
    // flag (as marker kind) and struck flag. Nothing for none or a heat
    // without live result.
    void AssignResult(const TQOR_Heat *heat);

    // The text of a report cell. Form 0 shows laps and end time, form 1 the
    // best-N time (time kind 0) or the best-N average (time kind 1). Marker
    // 0 shows the value alone; marker 1 adds "(X)" for a heat that does not
    // count (marker kind 0) or the mark value for one that counts (marker
    // kind 1). A struck entry is wrapped in <strike>. A heat without laps
    // shows "-", with marker 1 "- (mark value)". "n/a" for anything else.
    QString GetCellText(int marker, int form, int timeKind) const;
    // The cell of the heat entry at the index ("-" when there is none),
    // bold when heat number index + 1 counts in the heat order.
    QString GetHeatCellText(int marker, int form, int heatIndex, int timeKind) const;

    TQOR_LapTime &EndTime() { return m_endTime; }
    const TQOR_LapTime &EndTime() const { return m_endTime; }
    TQOR_LapTime &BestTime() { return m_bestTime; }
    const TQOR_LapTime &BestTime() const { return m_bestTime; }
    TQOR_LapTime &BestNTime() { return m_bestNTime; }
    const TQOR_LapTime &BestNTime() const { return m_bestNTime; }
    const TQOR_LapTime &GetBestNTime() const { return m_bestNTime; }
    TQOR_LapTime &BestNAverage() { return m_bestNAverage; }
    const TQOR_LapTime &BestNAverage() const { return m_bestNAverage; }
    TQOR_LapTime &MediumTime() { return m_mediumTime; }
    const TQOR_LapTime &MediumTime() const { return m_mediumTime; }
    TQOR_LapTime &LastLapTime() { return m_lastLapTime; }
    const TQOR_LapTime &LastLapTime() const { return m_lastLapTime; }

    uint32_t GetLaps() const { return m_laps; }
    void SetLaps(uint32_t laps) { m_laps = laps; }
    bool IsCorrected() const { return m_corrected; }
    int16_t GetCorrectionBits() const { return m_correctionBits; }
    const QString &GetJuryText() const { return m_juryText; }
    uint16_t GetMarkValue() const { return m_markValue; }
    void SetMarkValue(uint16_t value) { m_markValue = value; }
    TGroupType GetGroupType() const { return m_groupType; }
    uint32_t GetGroupNumber() const { return m_groupNumber; }
    uint8_t GetFinalLetter() const { return m_finalLetter; }
    int32_t GetSubFinalNumber() const { return m_subFinalNumber; }
    uint32_t GetFinalNumber() const { return m_finalNumber; }
    uint8_t GetByteValue() const { return m_byteValue; }
    void SetByteValue(uint8_t value) { m_byteValue = value; }
    uint16_t GetRankingValue() const { return m_rankingValue; }
    void SetRankingValue(uint16_t value) { m_rankingValue = value; }
    const QString &GetHeatOrderText() const { return m_heatOrderText; }
    void SetHeatOrderText(const QString &text) { m_heatOrderText = text; }
    const QString &GetSecondText() const { return m_secondText; }
    void SetSecondText(const QString &text) { m_secondText = text; }
    uint8_t GetFlag() const { return m_flag; }
    void SetFlag(uint8_t flag) { m_flag = flag; }
    uint8_t GetMarkerKind() const { return m_markerKind; }
    void SetMarkerKind(uint8_t kind) { m_markerKind = kind; }
    bool IsStruck() const { return m_struck; }
    void SetStruck(bool struck) { m_struck = struck; }
    uint8_t GetFinalFlag() const { return m_finalFlag; }
    void SetFinalFlag(uint8_t flag) { m_finalFlag = flag; }
    TQOR_HeatOrderList &HeatOrder() { return m_heatOrder; }
    const TQOR_HeatOrderList &HeatOrder() const { return m_heatOrder; }

    // ---- The figures of a classification ----
    // The classification tables fill the values above under these names:
    // the summed points are the mark value, the position the ranking value
    // (-1, the value after ResetValues, for a driver not ranked), the total
    // time the end time, the average the best-N average, the final level
    // the sub-final number, the final kind (0 with its final group, 1 place
    // by place from wet finals, 2 qualified without a final) the final
    // flag, and the flag marks figures summed by best N laps. The
    // counted-heat text (counted heats bold, the others in brackets) is the
    // heat-order text; the heat text with a label per heat is the second
    // text.
    uint16_t GetPoints() const { return m_markValue; }
    void SetPoints(uint16_t points) { m_markValue = points; }
    int16_t GetPosition() const { return static_cast<int16_t>(m_rankingValue); }
    void SetPosition(int16_t position) { m_rankingValue = static_cast<uint16_t>(position); }
    TQOR_LapTime &TotalTime() { return m_endTime; }
    const TQOR_LapTime &TotalTime() const { return m_endTime; }
    TQOR_LapTime &Average() { return m_bestNAverage; }
    const TQOR_LapTime &Average() const { return m_bestNAverage; }
    int32_t GetFinalLevel() const { return m_subFinalNumber; }
    void SetFinalLevel(int32_t level) { m_subFinalNumber = level; }
    uint8_t GetFinalKind() const { return m_finalFlag; }
    void SetFinalKind(uint8_t kind) { m_finalFlag = kind; }
    bool IsBestNFigures() const { return m_flag != 0; }
    void SetBestNFigures(bool bestN) { m_flag = bestN ? 1 : 0; }
    const QString &GetCountedHeatText() const { return m_heatOrderText; }
    void SetCountedHeatText(const QString &text) { m_heatOrderText = text; }
    const QString &GetHeatText() const { return m_secondText; }
    void SetHeatText(const QString &text) { m_secondText = text; }

private:
    std::vector<std::unique_ptr<TQOR_ReportData>> m_heatEntries;
    std::vector<std::unique_ptr<TQOR_ReportData>> m_extraEntries;
    TQOR_LapTime m_endTime;
    TQOR_LapTime m_bestTime;
    TQOR_LapTime m_bestNTime;
    TQOR_LapTime m_bestNAverage;
    TQOR_LapTime m_mediumTime;
    TQOR_LapTime m_lastLapTime;
    uint32_t m_laps = 0;
    bool m_corrected = false;
    int16_t m_correctionBits = 0;
    QString m_juryText;
    uint16_t m_markValue = 0;
    TGroupType m_groupType = TGroupType::gtNone;
    uint32_t m_groupNumber = 0;
    uint8_t m_finalLetter = 0;
    int32_t m_subFinalNumber = 0;
    uint32_t m_finalNumber = 0;
    uint8_t m_byteValue = 0;
    uint16_t m_rankingValue = 0;
    QString m_heatOrderText;
    QString m_secondText;
    uint8_t m_flag = 0;
    uint8_t m_markerKind = 0;
    bool m_struck = false;
    TQOR_HeatOrderList m_heatOrder;
    uint8_t m_finalFlag = 0;
};
