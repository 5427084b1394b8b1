/*
 * Stores a driver's result in a heat as a table row, tracks corrections and penalties as bits, and
 * builds the table cells of reports. A result is found by group, pilot and heat number; Update
 * inserts it while it has no key and updates its row afterwards. Corrections change the current
 * values, while a separate set of columns keeps the values from before. For reports, AssignResult
 * copies a heat's live result into a report entry, and a parent entry formats its heat entries
 * cell by cell, using its own heat order to pick out the counted ones.
 */
#include "model/Result.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/RaceServices.h"
#include "platform/SystemMessages.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// A lap time stored as whole milliseconds. Clearing the result leaves its
// lap times alone (Reset sets them to 0), so the column has no default of
// its own.
TColumn LapTimeColumn(const char *name, TQOR_LapTime TQOR_Result::*member)
{
    using namespace ColumnMap;
    TColumn column = Detail::Base(name, TColumnKind::Integer, member, [] { return TQOR_LapTime(); },
                                  TColumnUse::ReadWrite);
    column.setDefault = [](TBaseObject &) {};
    // The handlers capture the member pointer by value, because the column keeps them and runs
    // them long after this function has returned.
    column.bind = [member](const TBaseObject &entity, TSqliteStatement &statement, int parameter) {
        statement.BindInt(parameter, (Detail::As<TQOR_Result>(entity).*member).GetMilliseconds());
    };
    column.read = [member](TBaseObject &entity, const TNexusQuery &query, int field) {
        (Detail::As<TQOR_Result>(entity).*member).SetMilliseconds(
            Detail::IntegerFromField<uint32_t>(query.FieldInt(field)));
    };
    return column;
}

struct TFlagBit {
    uint16_t bit;
    int caption; // 0: none
};

constexpr std::array<TFlagBit, CorrectionKind::kCount> kCorrections{{
    {0x1, TextId(12442)},
    {0x2, TextId(12443)},
    {0x4, TextId(12444)},
    {0x8, TextId(12445)},
}};

// A kind is an index into this table, not a bit: kind 2 is bit 0x800, kind 4 is bit 0x4.
// Reordering entries changes what callers' kinds mean, and changing a bit changes how stored rows
// are read. Kinds with caption 0 are kept but add no text.
constexpr std::array<TFlagBit, kPunishmentKindCount> kPunishments{{
    {0x1, TextId(12446)},
    {0x2, TextId(12448)},
    {0x800, TextId(12513)},
    {0x1000, TextId(12514)},
    {0x4, TextId(12474)},
    {0x8, TextId(12475)},
    {0x10, TextId(12447)},
    {0x40, TextId(12480)},
    {0x80, TextId(12481)},
    {0x20, 0},
    {0x100, 0},
    {0x200, 0},
    {0x400, 0},
}};

// Sets or clears the kind's bit and marks the set; unknown kinds change
// nothing.
template <size_t N>
void SetFlag(const std::array<TFlagBit, N> &table, int kind, bool set, bool &mark, uint16_t &bits)
{
    if (kind < 0 || kind >= int(N))
        return;
    // Only setting touches the mark; clearing takes the bit away and leaves the mark as it was.
    // With bits 0x3, clearing correction kind 0 leaves 0x2.
    if (set) {
        mark = true;
        bits |= table[kind].bit;
    } else {
        bits &= uint16_t(~table[kind].bit);
    }
}

// Appends the captions of the bits set, in ascending bit order.
template <size_t N>
void AppendCaptions(QStringList &parts, const std::array<TFlagBit, N> &table, uint16_t bits, const ITextSource &texts)
{
    // The loop ends when the cast drops the bit shifted out of 0x8000 and leaves 0. Going by bit
    // makes the order independent of the table: penalty bits 0x804 give text 12474 and then 12513,
    // although 0x800 stands first in the table.
    for (uint16_t bit = 1; bit != 0; bit = uint16_t(bit << 1)) {
        if (!(bits & bit))
            continue;
        for (const TFlagBit &flag : table) {
            if (flag.bit == bit && flag.caption != 0)
                parts << texts.GetText(flag.caption);
        }
    }
}

// "+<laps> / <gap>" when a lap or more behind, else "<laps> / <gap>". Put
// together directly: the grid asks for two of these per driver at every
// refresh.
QString GapText(int16_t laps, const TQOR_LapTime &gap)
{
    QString text;
    text.reserve(32);
    if (laps >= 1)
        text += u'+';
    // A negative number brings its own minus sign, so only the plus has to be added by hand.
    text += QString::number(laps);
    text += QLatin1String(" / ");
    gap.AppendShortText(text);
    return text;
}

const QString kNotStoredFallback =
    QStringLiteral("Failed to update RaceResult!\r\n\r\nGroup Key: %d\r\nPilot Key: %d\r\nHeat Number: %d");

} // namespace

// ---- TQOR_Result --------------------------------------------------------------------

const TColumnMap &TQOR_Result::Columns()
{
    using namespace ColumnMap;
    using R = TQOR_Result;
    // The best-N average, the further time and the gaps to leader and previous driver have no
    // column. They are not stored, so Reset and Assign handle them outside this map.
    static const TColumnMap map(QStringLiteral("results"), {
        Column("group_id", &R::m_groupId),
        Column("pilot_id", &R::m_pilotId),
        Column("h_nr", &R::m_heatNumber),
        Column("is_training", &R::m_isTraining),
        Column("transponder", &R::m_transponder),
        Column("r_laps", &R::m_laps),
        Column("r_forecast", &R::m_forecast),
        LapTimeColumn("r_endtime", &R::m_endTime),
        LapTimeColumn("r_besttime", &R::m_bestTime),
        LapTimeColumn("r_besttime_n", &R::m_bestNTime),
        Column("r_besttime_n_nr", &R::m_bestNNumber),
        Column("r_besttime_n_mode", &R::m_bestNMode),
        LapTimeColumn("r_mediumtime", &R::m_mediumTime),
        LapTimeColumn("r_lastlaptime", &R::m_lastLapTime),
        Column("r_corrected", &R::m_corrected),
        Column("r_was_corrected", &R::m_wasCorrected),
        Column("r_punished", &R::m_punished),
        Column("r_was_punished", &R::m_wasPunished),
        Column("r_jury_text", &R::m_juryText),
        Column("r_jury_auto", &R::m_juryAuto),
        Column("r_punish_text", &R::m_punishText),
        Column("r_punish_auto", &R::m_punishAuto),
        Column("r_laps_ori", &R::m_lapsOriginal),
        LapTimeColumn("r_endtime_ori", &R::m_endTimeOriginal),
        LapTimeColumn("r_besttime_ori", &R::m_bestTimeOriginal),
        LapTimeColumn("r_besttime_n_ori", &R::m_bestNTimeOriginal),
        LapTimeColumn("r_penaltytime", &R::m_penaltyTime),
        LapTimeColumn("r_stopandgo", &R::m_stopAndGo),
        Column("r_bestheatnr", &R::m_bestHeatNumber),
        Column("r_laponbestheat", &R::m_lapsOnBestHeat),
        LapTimeColumn("r_timeonbestheat", &R::m_timeOnBestHeat),
        Column("r_timeout", &R::m_timeout),
        Column("r_timeout_time", &R::m_timeoutTime),
        LapTimeColumn("r_standard_deviation", &R::m_standardDeviation),
    }, {}, TRowRules{.resolveByForeignKey = false});
    return map;
}

namespace {
const TRegisterEntity<TQOR_Result> resultRegistration;
} // namespace

// Has to name each lap time member, stored or not. Reset relies on it, since the lap time columns
// do nothing when cleared: a member left out would keep its old value.
std::vector<TQOR_LapTime *> TQOR_Result::LapTimes()
{
    return {&m_endTime,         &m_bestTime,        &m_bestNTime,         &m_bestNAverage,
            &m_furtherTime,     &m_mediumTime,      &m_lastLapTime,       &m_gapToPrevious,
            &m_gapToLeader,     &m_endTimeOriginal, &m_bestTimeOriginal,  &m_bestNTimeOriginal,
            &m_penaltyTime,     &m_stopAndGo,       &m_timeOnBestHeat,    &m_standardDeviation};
}

void TQOR_Result::Reset()
{
    // These values say whose result this is and have to survive the reset. Clear would set them
    // back to their column defaults, so they are saved first and put back after it.
    const uint32_t groupId = m_groupId;
    const uint32_t pilotId = m_pilotId;
    const uint32_t heatNumber = m_heatNumber;
    const bool training = m_isTraining;
    const int64_t foreignKey = GetForeignKey();
    TBaseObject::Clear();
    SetForeignKey(foreignKey);
    m_groupId = groupId;
    m_pilotId = pilotId;
    m_heatNumber = heatNumber;
    m_isTraining = training;
    for (TQOR_LapTime *time : LapTimes())
        time->Reset();
    m_lapsToLeader = 0;
    m_lapsToPrevious = 0;
}

void TQOR_Result::Assign(const TQOR_Result &other)
{
    if (&other == this)
        return;
    // With the key copied, both objects stand for the same row, and Update on either one writes to
    // it.
    SetKey(other.GetKey());
    Columns().Copy(*this, other);
    m_bestNAverage = other.m_bestNAverage;
    m_furtherTime = other.m_furtherTime;
    m_gapToPrevious = other.m_gapToPrevious;
    m_gapToLeader = other.m_gapToLeader;
}

bool TQOR_Result::Update()
{
    // A key means the row exists. Without one, a row is inserted only when group, pilot and heat
    // number are all set, as LoadByHeat finds it by these three. Just the missing-value case posts
    // a message; a failed update or insert is reported by the return value alone.
    if (GetKey() != 0)
        return UpdateRow();
    if (m_groupId != 0 && m_pilotId != 0 && m_heatNumber != 0)
        return Insert() != 0;
    ReportNotStored();
    return false;
}

void TQOR_Result::ReportNotStored() const
{
    IQOR_RaceServices &services = RaceServices();
    ICore_SystemMessages *messages = services.SystemMessages();
    if (!messages)
        return;
    const QString text = TextOr(services.GuiTexts(), TextId(11037), kNotStoredFallback);
    messages->PostText(smError, SystemMessageTitles::kRaceManager,
                       FillPlaceholders(text, {m_groupId, m_pilotId, m_heatNumber}));
}

void TQOR_Result::CorrectLaps(uint32_t laps)
{
    // The forecast moves by the same number of laps as the correction: with 12 laps and a forecast
    // of 20, correcting to 11 gives 19. The sum is done in 64 bits because m_laps is unsigned and
    // a smaller new count would wrap; the clamp keeps the result from 0 to the int32_t maximum. It
    // has to run before m_laps is overwritten.
    const int64_t forecast = int64_t(m_forecast) + int64_t(laps) - int64_t(m_laps);
    m_forecast = int32_t(std::clamp<int64_t>(forecast, 0, std::numeric_limits<int32_t>::max()));
    m_laps = laps;
}

void TQOR_Result::SetCorrectionFlag(bool set, int kind)
{
    SetFlag(kCorrections, kind, set, m_corrected, m_wasCorrected);
}

void TQOR_Result::SetPunishmentFlag(bool set, int kind)
{
    SetFlag(kPunishments, kind, set, m_punished, m_wasPunished);
}

bool TQOR_Result::HasPunishment(int kind) const
{
    // Wraps the kind into 0 to 127, also for negative values: 130 becomes 2 and tests bit 0x800,
    // while -1 becomes 127, which is past the table and gives false.
    const int index = ((kind % 128) + 128) % 128;
    return index < kPunishmentKindCount && (m_wasPunished & kPunishments[index].bit) != 0;
}

QString TQOR_Result::GetCorrectionText(const ITextSource &texts) const
{
    QStringList parts;
    AppendCaptions(parts, kCorrections, m_wasCorrected, texts);
    return parts.join(QStringLiteral(", "));
}

QString TQOR_Result::GetFlagsText(const ITextSource &texts) const
{
    QStringList parts;
    // The texts follow the bits and not the marks, so a result without bits gives an empty string.
    // Corrections come before penalties.
    AppendCaptions(parts, kCorrections, m_wasCorrected, texts);
    AppendCaptions(parts, kPunishments, m_wasPunished, texts);
    return parts.join(QStringLiteral(", "));
}

void TQOR_Result::SaveUncorrectedValues()
{
    // Overwrites the saved values on each call, so it has to run before a correction changes the
    // current ones; a later call would save the corrected values as the originals.
    m_lapsOriginal = static_cast<int32_t>(m_laps);
    m_endTimeOriginal = m_endTime;
    m_bestTimeOriginal = m_bestTime;
    m_bestNTimeOriginal = m_bestNTime;
}

QString TQOR_Result::GetGapToLeaderText() const
{
    return GapText(m_lapsToLeader, m_gapToLeader);
}

QString TQOR_Result::GetGapToPreviousText() const
{
    return GapText(m_lapsToPrevious, m_gapToPrevious);
}

bool TQOR_Result::LoadByHeat(uint32_t groupKey, uint32_t pilotKey, uint32_t heatNumber)
{
    return LoadByFilter(QStringLiteral("\"group_id\" = ?1 AND \"pilot_id\" = ?2 AND \"h_nr\" = ?3"),
                        {groupKey, pilotKey, heatNumber});
}

bool TQOR_Result::LoadByFilter(const QString &condition, const QVariantList &parameters)
{
    return LoadFirst(condition, parameters);
}

// ---- TQOR_ResultList ----------------------------------------------------------------

int TQOR_ResultList::LoadByGroup(uint32_t groupKey)
{
    return LoadByFilter(QStringLiteral("\"group_id\" = ?1"), {groupKey});
}

int TQOR_ResultList::LoadByFilter(const QString &condition, const QVariantList &parameters)
{
    return LoadWhere(condition, parameters);
}

// ---- TQOR_ReportData ----------------------------------------------------------------

void TQOR_ReportData::ResetValues()
{
    m_laps = 0;
    m_corrected = false;
    m_correctionBits = 0;
    m_juryText.clear();
    m_markValue = 0;
    m_groupType = TGroupType::gtNone;
    m_groupNumber = 0;
    m_finalLetter = static_cast<uint8_t>(TFinalChar::fcNone);
    m_subFinalNumber = 0;
    m_finalNumber = 0;
    m_byteValue = 0;
    m_rankingValue = 65535;
    m_heatOrderText.clear();
    m_secondText.clear();
    m_flag = 0;
    // GetCellText writes "(X)" for 0, so an entry that was never assigned a heat is not shown that
    // way.
    m_markerKind = 1;
    m_struck = false;
    m_finalFlag = 0;
}

void TQOR_ReportData::Clear()
{
    ResetValues();
    for (TQOR_LapTime *time : {&m_endTime, &m_bestTime, &m_bestNTime, &m_bestNAverage, &m_mediumTime, &m_lastLapTime})
        time->Reset();
    m_heatEntries.clear();
    m_extraEntries.clear();
    m_heatOrder.Clear();
}

TQOR_ReportData *TQOR_ReportData::AddHeatEntry()
{
    // Each entry is an object of its own on the heap, so the returned pointer stays valid while
    // more entries are added, until Clear or ClearEntries frees it.
    return m_heatEntries.emplace_back(std::make_unique<TQOR_ReportData>()).get();
}

TQOR_ReportData *TQOR_ReportData::AddExtraEntry()
{
    return m_extraEntries.emplace_back(std::make_unique<TQOR_ReportData>()).get();
}

TQOR_ReportData *TQOR_ReportData::GetHeatEntry(int index) const
{
    return index >= 0 && index < GetHeatEntryCount() ? m_heatEntries[index].get() : nullptr;
}

TQOR_ReportData *TQOR_ReportData::GetExtraEntry(int index) const
{
    return index >= 0 && index < GetExtraEntryCount() ? m_extraEntries[index].get() : nullptr;
}

void TQOR_ReportData::ClearEntries()
{
    m_heatEntries.clear();
    m_extraEntries.clear();
}

void TQOR_ReportData::SetGroupValues(TGroupType raceType, uint32_t groupNumber, uint8_t finalLetter,
                                     int32_t subFinalNumber, uint32_t finalNumber)
{
    m_groupType = raceType;
    m_groupNumber = groupNumber;
    m_finalLetter = finalLetter;
    m_subFinalNumber = subFinalNumber;
    m_finalNumber = finalNumber;
}

void TQOR_ReportData::AssignResult(const TQOR_Heat *heat)
{
    const TQOR_LiveResult *result = heat ? heat->GetLiveResult() : nullptr;
    // Without a heat or a live result the entry keeps the values it had. Past this check heat
    // cannot be null, which the reads of its mark values below rely on.
    if (!result)
        return;
    m_endTime = result->EndTime();
    m_bestTime = result->BestTime();
    m_bestNTime = result->BestNTime();
    m_bestNAverage = result->BestNAverage();
    m_mediumTime = result->MediumTime();
    m_lastLapTime = result->LastLapTime();
    m_laps = result->GetLaps();
    m_corrected = result->IsCorrected();
    m_correctionBits = static_cast<int16_t>(result->GetCorrectionBits());
    m_juryText = result->GetJuryText();
    m_markValue = static_cast<uint16_t>(heat->GetMarkValue());
    m_markerKind = heat->GetCounted();
    m_struck = heat->GetStruck() != 0;
}

// Form 0 shows laps and end time; form 1 shows the best-N time (timeKind 0) or its average
// (timeKind 1). Marker 1 adds a suffix: with 12 laps and mark value 3, form 0 gives "12", the end
// time and "(3)". Other forms, markers or, in form 1, time kinds give "n/a".
QString TQOR_ReportData::GetCellText(int marker, int form, int timeKind) const
{
    if ((form != 0 && form != 1) || (marker != 0 && marker != 1))
        return QStringLiteral("n/a");
    // Tested before the time kind, so an entry without laps gives a dash even for an unknown kind,
    // and it is never struck through.
    if (m_laps == 0)
        return marker == 0 ? QStringLiteral("-") : FillPlaceholders(QStringLiteral("- (%d)"), {m_markValue});

    QString value;
    if (form == 0) {
        value = FillPlaceholders(QStringLiteral("%d %s"), {m_laps, m_endTime.ToShortHourText()});
    } else if (timeKind == 0 || timeKind == 1) {
        value = (timeKind == 0 ? m_bestNTime : m_bestNAverage).ToShortHourText();
    } else {
        return QStringLiteral("n/a");
    }

    if (marker == 1) {
        // Marker kind 0 wins over struck for the suffix, but a struck entry still gets the strike
        // markup below, so it can show "(X)" and be struck through.
        if (m_markerKind == 0)
            value += QStringLiteral(" (X)");
        else if (m_struck)
            value += QStringLiteral(" (-)");
        else
            value = FillPlaceholders(QStringLiteral("%s (%d)"), {value, m_markValue});
    }
    return m_struck ? QStringLiteral("<strike>") + value + QStringLiteral("</strike>") : value;
}

QString TQOR_ReportData::GetHeatCellText(int marker, int form, int heatIndex, int timeKind) const
{
    const TQOR_ReportData *entry = GetHeatEntry(heatIndex);
    if (!entry)
        return QStringLiteral("-");
    const QString text = entry->GetCellText(marker, form, timeKind);
    // The heat order counts from 1 and the entries from 0, so index 0 asks for heat 1. Negative
    // indexes have already returned the dash above, so the cast does not wrap. The order comes
    // from this parent object, the text from the entry; counted heats are shown in bold around any
    // strike markup.
    if (m_heatOrder.IsCounted(static_cast<uint32_t>(heatIndex) + 1))
        return QStringLiteral("<b>") + text + QStringLiteral("</b>");
    return text;
}
