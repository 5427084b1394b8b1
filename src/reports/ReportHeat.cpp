/*
 * Builds the parts of one heat's report page, a result table and up to two lap charts, and keeps
 * them as HTML text until GetDataBlock and GetLapChartBlock wrap them. Build sets the order: it
 * notes the heat entry of each driver, writes the result table from these entries, then loads the
 * lap lists and draws the charts. Rows are made by setting values in the column objects of a
 * template configuration and then asking that configuration for the row, so values must be set
 * before the row is built. TReport_RaceTree is separate and just holds the lines of its own
 * template.
 */
#include "reports/ReportHeat.h"

#include "common/TextReplacer.h"
#include "common/TextSource.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"
#include "race/SectionManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <algorithm>
#include <exception>

namespace {

// Reports template keys of the heat page.
constexpr int kResultTemplate = 1;
// Taken for rating kind 1; the one result table in which the "Bestzeit [N]" column is looked up
// and filled.
constexpr int kBestLapsTemplate = 2;
constexpr int kLapChartTemplate = 4;
// Driver columns of one lap chart, and the drivers of both.
constexpr int kChartColumns = 10;

// The content in one bordered cell, then a line break.
void AppendBorderedCell(const QString &content, QString &block)
{
    // The content goes in as finished HTML, since it is itself a whole table here. Texts from the
    // data must have been made fit for HTML when their cells were filled.
    TReport_Base::AppendLine(kReportTableOpen, block);
    TReport_Base::AppendLine(QStringLiteral("<tr>"), block);
    TReport_Base::AppendLine(QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), block);
    TReport_Base::AppendLine(content, block);
    for (const char *line : {"</td>", "</tr>", "</table>", "<br>"})
        TReport_Base::AppendLine(QString::fromLatin1(line), block);
}

// The driver's stored heat entry of this heat: the phase heat at index heat
// number - 1, for finals the final heat of group, number and kind.
const TQOR_Heat *StoredHeatEntry(const TQOR_UserAdds &registration, const TQOR_Group &group, const TQOR_Heat &heat)
{
    const int index = static_cast<int>(heat.GetHeatNumber()) - 1;
    switch (group.GetRaceType()) {
    case TGroupType::gtPractice: return registration.GetPracticeHeat(index);
    case TGroupType::gtTraining: return registration.GetTrainingHeat(index);
    case TGroupType::gtQualy: return registration.GetQualyHeat(index);
    case TGroupType::gtFinal: {
        // Finals are searched by group key, heat number and kind instead of by index, so a warm-up
        // and a race heat with the same number are told apart. A driver without a list of finals
        // has no entry.
        const TQOR_FinalHeatList *finals = registration.GetFinalHeats();
        return finals ? finals->FindHeat(group.GetKey(), heat.GetHeatNumber(),
                                         heat.IsWarmUp() ? HeatKind::kWarmUp : HeatKind::kRace)
                      : nullptr;
    }
    // Other race types, gtOnline among them, have no stored entry, so their rows stay without a
    // result when the stored source is chosen.
    default: return nullptr;
    }
}

// A registration without a user gives an empty text. Used for the result table and for the
// headings of the lap charts.
QString UserName(const TQOR_UserAdds &registration)
{
    const TQOR_User *user = registration.GetUser();
    return user ? ReportDataText(user->GetDisplayName()) : QString();
}

} // namespace

// The result table's columns; none for a column the template lacks.
struct TReport_Heat::TResultColumns {
    // These pointers are borrowed from the configuration that BuildResultTable found and are not
    // freed here. The same column objects serve all rows of the table.
    TReport_ConfigItem *pos = nullptr;
    TReport_ConfigItem *nr = nullptr;
    TReport_ConfigItem *name = nullptr;
    TReport_ConfigItem *team = nullptr;
    TReport_ConfigItem *liz = nullptr;
    TReport_ConfigItem *lizAddOn = nullptr;
    TReport_ConfigItem *lizCountryCode = nullptr;
    TReport_ConfigItem *lizLicenser = nullptr;
    TReport_ConfigItem *pilotNumber = nullptr;
    TReport_ConfigItem *rnd = nullptr;
    TReport_ConfigItem *endTime = nullptr;
    TReport_ConfigItem *bestTime = nullptr;
    // Looked up for the best-laps table alone, so it is null in the plain table even when that
    // template has such a column.
    TReport_ConfigItem *bestN = nullptr;
    TReport_ConfigItem *mediumTime = nullptr;
    TReport_ConfigItem *speed = nullptr;
    TReport_ConfigItem *correction = nullptr;
    TReport_ConfigItem *nat = nullptr;
    TReport_ConfigItem *ageGroup = nullptr;
    TReport_ConfigItem *gapToLeader = nullptr;
    TReport_ConfigItem *gapToPrevious = nullptr;
    TReport_ConfigItem *deviation = nullptr;
    TReport_ConfigItem *club = nullptr;
    // The code of the driver's own section, which can differ from the section the report is made
    // for.
    TReport_ConfigItem *section = nullptr;
};

TReport_Heat::TReport_Heat(const TReport_Environment &env) : TReport_Base(env)
{
    // Needed at construction too, because Reset also looks up the lap-chart template and its two
    // columns.
    Reset();
}

TReport_Heat::~TReport_Heat() = default;

// Build raises m_chart1 and m_chart2 but has no line that lowers them. An object used for a second
// heat therefore needs this call first, or a small group could show the second chart of a larger
// one.
void TReport_Heat::Reset()
{
    TReport_Base::Reset();
    m_resultTable.clear();
    m_lapChart1.clear();
    m_lapChart2.clear();
    m_chart1 = false;
    m_chart2 = false;
    m_finalMode = 0;
    m_numbered = false;
    m_top10Column = nullptr;
    m_results.clear();
    m_lapLists.clear();
    m_mostLaps = 0;
    // From here on a message that was already logged may be logged again, for the next heat.
    m_logged.clear();
    // The template or either column may be null afterwards; Build tests all three before it draws
    // a chart, and BuildLapChart relies on that test.
    m_lapChartTemplate = m_env.Configs.FindByKey(TReport_TemplateType::Reports, kLapChartTemplate);
    m_lapNumberColumn = m_lapChartTemplate ? m_lapChartTemplate->FindField(QStringLiteral("# Nr.")) : nullptr;
    m_driverColumn = m_lapChartTemplate ? m_lapChartTemplate->FindField(QStringLiteral("Nr. %d")) : nullptr;
}

// The whole line is compared, so the same message under another report caption counts as a new
// one. The memory lasts until Reset.
void TReport_Heat::LogOnce(const QString &line)
{
    if (m_logged.contains(line))
        return;
    m_logged << line;
    m_env.Services.LogLine(line);
}

// Settles once, before the table is written, which heat entry counts for each driver: the one from
// the stored lists, or the driver's current heat for any other source. A driver without an entry
// is put into the map with null.
void TReport_Heat::SelectResults(TQOR_Group &group, const TQOR_Heat &heat, int resultSource)
{
    m_results.clear();
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        const TQOR_UserAdds *registration = group.GetParticipant(i);
        if (!registration)
            continue;
        const TQOR_Heat *entry = resultSource == ReportResultSource::kStored
                                     ? StoredHeatEntry(*registration, group, heat)
                                     : registration->GetCurrentHeat();
        m_results[registration] = entry;
    }
}

// Null means either that the driver is not in the group or that there is no entry. The caller
// treats both alike and leaves the result cells blank.
const TQOR_Heat *TReport_Heat::FindResult(const TQOR_UserAdds *registration) const
{
    const auto found = m_results.find(registration);
    return found != m_results.end() ? found->second : nullptr;
}

// False means that there is no page: no heat, no heat header, no result template, or an exception.
// Missing lap charts alone still give true, because the result table is worth printing without
// them.
bool TReport_Heat::Build(TQOR_Section *section, TQOR_Group &group, TQOR_Heat *heat, uint8_t ratingKind,
                         int resultSource)
{
    if (!heat)
        return false;
    try {
        // Bound first, since the scheme lookups below and the section column of the result table
        // read m_section.
        BindSection(section);
        SelectResults(group, *heat, resultSource);
        m_numbered = group.AllHavePilotNumbers(false);
        if (!BuildHeatHeader(group, *heat))
            return false;

        // Stays 1 for a phase without a scheme, for finals and for the remaining race types. It
        // ends up as the argument of the "Bestzeit [N]" heading.
        int bestN = 1;
        switch (group.GetRaceType()) {
        case TGroupType::gtPractice:
        case TGroupType::gtTraining:
        case TGroupType::gtQualy:
            if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(m_section, group.GetRaceType()))
                bestN = static_cast<int>(scheme->GetBestLapsCount());
            break;
        case TGroupType::gtFinal:
            // Used later by LoadLapLists, which loads the laps of a final only up to a certain
            // mode, so it has to be set before that call.
            if (const TQOR_F_Scheme *scheme = FinalSchemeOf(m_section))
                m_finalMode = scheme->GetFinalMode();
            break;
        default: break;
        }

        bool built = true;
        // Set before the table is built, because RankedDrivers chooses its list by it, both for
        // the table rows and for sorted lap-chart columns.
        m_source = resultSource;
        // Kinds 0 and 2 share the plain table and kind 1 takes the best-laps table. Another kind
        // writes no result table and goes on to the lap charts.
        if (ratingKind == 0 || ratingKind == 2)
            built = BuildResultTable(group, *heat, bestN, false);
        else if (ratingKind == 1)
            built = BuildResultTable(group, *heat, bestN, true);
        if (!built)
            return false;

        if (!m_lapChartTemplate || !m_lapNumberColumn || !m_driverColumn) {
            LogOnce(QStringLiteral("Heat report \"") + m_caption +
                    QStringLiteral("\": the lap-chart template (Reports key 4 with the columns \"# Nr.\" and "
                                   "\"Nr. %d\") is missing; the page has no lap charts"));
            return true;
        }
        // This inner block keeps a failed read of the laps from reaching the outer handler, which
        // would give up the finished result table as well.
        try {
            LoadLapLists(group, *heat);
        } catch (const std::exception &) {
            LogOnce(QStringLiteral("Heat report \"") + m_caption +
                    QStringLiteral("\": the laps could not be read; the page has no lap charts"));
            // An exception may have come halfway through the drivers; the lists made so far are
            // dropped, so that no partly filled chart is drawn.
            m_lapLists.clear();
            return true;
        }
        m_chart1 = true;
        m_lapChart1 = BuildLapChart(group, *heat, 0);
        // Ten participants fit into the first chart. The eleventh brings the second one, which
        // begins at column index 10 and ends at index 19.
        if (group.GetParticipantCount() > kChartColumns) {
            m_chart2 = true;
            m_lapChart2 = BuildLapChart(group, *heat, kChartColumns);
        }
        // The charts are finished text by now, so the laps need not be held in memory any longer.
        m_lapLists.clear();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// The bestLaps flag decides three things: which template is used, whether the "Bestzeit [N]"
// column is looked up, and whether the table has a row for each participant or just for the listed
// count.
bool TReport_Heat::BuildResultTable(TQOR_Group &group, const TQOR_Heat &heat, int bestN, bool bestLaps)
{
    m_resultTable.clear();
    m_configuration =
        m_env.Configs.FindByKey(TReport_TemplateType::Reports, bestLaps ? kBestLapsTemplate : kResultTemplate);
    if (!m_configuration) {
        LogOnce(QStringLiteral("Heat report \"") + m_caption + QStringLiteral("\": the result template (Reports key ") +
                QString::number(bestLaps ? kBestLapsTemplate : kResultTemplate) +
                QStringLiteral(") is missing; no page is written"));
        return false;
    }
    const TReport_Configuration &config = *m_configuration;
    TResultColumns columns;
    // These strings are the field names in the template, not texts shown to the reader; changing
    // one here would cut the column off from its values. A field that is not found stays null and
    // is passed over when the rows are filled.
    columns.pos = config.FindField(QStringLiteral("Pos"));
    columns.nr = config.FindField(QStringLiteral("Nr"));
    columns.name = config.FindField(QStringLiteral("Name"));
    columns.team = config.FindField(QStringLiteral("Team"));
    columns.liz = config.FindField(QStringLiteral("Liz"));
    columns.lizAddOn = config.FindField(QStringLiteral("LizAddOn"));
    columns.lizCountryCode = config.FindField(QStringLiteral("LizCountryCode"));
    columns.lizLicenser = config.FindField(QStringLiteral("LizLicenser"));
    columns.pilotNumber = config.FindField(QStringLiteral("PilotNumber"));
    columns.rnd = config.FindField(QStringLiteral("Rnd"));
    columns.endTime = config.FindField(QStringLiteral("Absolutzeit"));
    columns.bestTime = config.FindField(QStringLiteral("Bestzeit"));
    columns.bestN = bestLaps ? config.FindField(QStringLiteral("Bestzeit [N]")) : nullptr;
    columns.mediumTime = config.FindField(QStringLiteral("Mediumzeit"));
    columns.speed = config.FindField(QStringLiteral("Speed"));
    columns.correction = config.FindField(QStringLiteral("Korrektur"));
    columns.nat = config.FindField(QStringLiteral("Nat"));
    columns.ageGroup = config.FindField(QStringLiteral("AgeGroup"));
    columns.gapToLeader = config.FindField(QStringLiteral("GapToLeaderCar"));
    columns.gapToPrevious = config.FindField(QStringLiteral("GapToPreviousCar"));
    columns.deviation = config.FindField(QStringLiteral("Deviation"));
    columns.club = config.FindField(QStringLiteral("Club"));
    columns.section = config.FindField(QStringLiteral("Section"));
    // No row value is set for this field. It is kept for IsTopTableEnabled, which can therefore
    // answer true only after the table has been built.
    m_top10Column = config.FindField(QStringLiteral("Top10"));
    // The argument has to be in place before BuildHeaderRow below makes the heading.
    if (columns.bestN)
        columns.bestN->SetHeaderArgument(bestN);

    AppendLine(kReportTableOpen, m_resultTable);
    m_resultTable += config.BuildHeaderRow();

    // A race heat asks for the listed count with true and a warm-up with false, so the two can
    // differ in their number of rows.
    const int rows = bestLaps ? group.GetParticipantCount() : group.GetListedCount(!heat.IsWarmUp());
    const QList<TQOR_UserAdds *> &list = RankedDrivers(group);
    int withoutResult = 0;
    for (int i = 0; i < rows; ++i) {
        // The row count and the driver list come from different calls, so the list can be shorter.
        // With 8 rows and 6 drivers, the last two rows carry the positions 7 and 8 and are
        // otherwise blank.
        const TQOR_UserAdds *registration = i < list.size() ? list.at(i) : nullptr;
        if (!WriteResultRow(columns, i, group, registration, bestLaps))
            ++withoutResult;
        // Must follow WriteResultRow, which leaves this row's values in the columns.
        m_resultTable += config.BuildDataRowPlain(i);
    }
    // The rows are counted and reported together, so a heat without results gives one log line and
    // not one for each driver.
    if (withoutResult > 0)
        LogOnce(QStringLiteral("Heat report \"") + m_caption + QStringLiteral("\": ") +
                QString::number(withoutResult) + QStringLiteral(" of ") + QString::number(rows) +
                QStringLiteral(" rows written without a result (") + QString::number(list.size()) +
                QStringLiteral(" drivers listed)"));
    AppendLine(QStringLiteral("</table>"), m_resultTable);
    return true;
}

// Fills the columns in two halves, the driver's data and then the result. A half without data is
// written as blanks, because the columns are reused and an unwritten cell could still show the
// driver of the row above. False means that the result half is blank, even when the driver is
// known.
bool TReport_Heat::WriteResultRow(TResultColumns &columns, int row, const TQOR_Group &group,
                                  const TQOR_UserAdds *registration, bool bestLaps)
{
    const auto setText = [](TReport_ConfigItem *column, const QString &text) {
        if (column)
            column->SetValueText(text);
    };
    const auto setInt = [](TReport_ConfigItem *column, int value) {
        if (column)
            column->SetValueInt(value);
    };
    const ITextSource &texts = m_env.Services.ReportTexts();
    const TGroupType raceType = group.GetRaceType();

    // The position is the place in the list, not a value from the result, so it is also written
    // for a row without a driver.
    setInt(columns.pos, row + 1);
    if (registration) {
        const TQOR_User *user = registration->GetUser();
        setInt(columns.nr, group.GetGridNumber(*registration));
        setText(columns.name, UserName(*registration));
        setText(columns.team, ReportDataText(RaceServices().GetTeamName(registration->GetTeamId())));
        setText(columns.liz, ReportDataText(registration->GetLicenceCode()));
        setText(columns.lizAddOn, ReportDataText(registration->GetLicenceAddOn()));
        setText(columns.lizCountryCode, ReportDataText(registration->GetLicenceCountryCode()));
        setText(columns.lizLicenser, ReportDataText(registration->GetLicenser()));
        setInt(columns.pilotNumber, static_cast<int>(registration->GetPilotNr()));
        setText(columns.nat, user ? ReportDataText(user->GetCountry()) : QString());
        setText(columns.ageGroup, registration->GetAgeGroupText(texts));
        setText(columns.club, registration->GetClub() ? ReportDataText(registration->GetClub()->GetClubName())
                                                      : QString());
        if (columns.section) {
            // The report's section is tried first, then a search by key for a driver who belongs
            // to another one. The dash remains when neither fits.
            QString code = QStringLiteral("-");
            if (m_section && registration->GetSectionId() == m_section->GetKey())
                code = m_section->GetCode();
            else if (const TQOR_Section *own =
                         m_env.RaceManager.GetSectionManager().FindByKey(registration->GetSectionId()))
                code = own->GetCode();
            columns.section->SetValueText(ReportDataText(code));
        }
    } else {
        for (TReport_ConfigItem *column : {columns.nr, columns.name, columns.team, columns.liz, columns.lizAddOn,
                                           columns.lizCountryCode, columns.lizLicenser, columns.pilotNumber,
                                           columns.nat, columns.ageGroup, columns.club, columns.section})
            setText(column, QString());
    }

    const TQOR_Heat *entry = registration ? FindResult(registration) : nullptr;
    const TQOR_LiveResult *result = entry ? entry->GetLiveResult() : nullptr;
    // Three cases meet here: no driver in this row, a driver without a heat entry, and an entry
    // that holds no live result.
    if (!result) {
        for (TReport_ConfigItem *column :
             {columns.rnd, columns.endTime, columns.bestTime, columns.bestN, columns.mediumTime, columns.speed,
              columns.correction, columns.gapToLeader, columns.gapToPrevious, columns.deviation})
            setText(column, QString());
        return false;
    }
    setInt(columns.rnd, static_cast<int>(result->GetLaps()));
    setText(columns.endTime, result->EndTime().ToShortHourText());
    setText(columns.bestTime, result->BestTime().ToShortText());
    if (columns.bestN && bestLaps) {
        // Starts empty and is written below in any case, so a case without a value clears the
        // cell. For the phases the scheme chooses: calculation 0 shows BestNTime, 1 shows
        // BestNAverage, and another value or a missing scheme shows nothing. Finals use BestNTime
        // without asking a scheme.
        QString text;
        switch (raceType) {
        case TGroupType::gtPractice:
        case TGroupType::gtTraining:
        case TGroupType::gtQualy:
            if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(m_section, raceType)) {
                if (scheme->GetBestLapsCalculation() == 0)
                    text = result->BestNTime().ToShortText();
                else if (scheme->GetBestLapsCalculation() == 1)
                    text = result->BestNAverage().ToShortText();
            }
            break;
        case TGroupType::gtFinal: text = result->BestNTime().ToShortText(); break;
        default: break;
        }
        columns.bestN->SetValueText(text);
    }
    setText(columns.mediumTime, result->MediumTime().ToShortText());
    if (columns.speed) {
        // The speed text is offered by TCore_RaceResults; for a result of another type the cast
        // gives null and the cell is blank.
        const auto *live = dynamic_cast<const TCore_RaceResults *>(result);
        columns.speed->SetValueText(live ? live->GetSpeedText() : QString());
    }
    setText(columns.correction, result->GetFlagsText(texts));
    setText(columns.gapToLeader, result->GetGapToLeaderText());
    setText(columns.gapToPrevious, result->GetGapToPreviousText());
    setText(columns.deviation, result->StandardDeviation().ToShortText());
    return true;
}

// Makes a lap list for each participant and finds the longest one, which sets the number of chart
// rows. The start mode and the first-lap setting are worked out first, because they decide whether
// laps are loaded, and later how BuildLapChart numbers the rows.
void TReport_Heat::LoadLapLists(TQOR_Group &group, const TQOR_Heat &heat)
{
    m_lapLists.clear();
    m_mostLaps = 0;
    const TGroupType raceType = group.GetRaceType();
    // A report built without a section falls back to the section of the group, so that the rule
    // can still be found.
    const TQOR_Section *section = m_section ? m_section : group.GetSection();
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    const TQOR_PhaseScheme *phase = nullptr;
    // 4 stands for no start mode found. It lies above the limits 1 and 3 tested below, so no laps
    // are loaded, and BuildLapChart sets no lap number for it.
    uint8_t startMode = 4;
    if (rule) {
        switch (raceType) {
        case TGroupType::gtOnline:
            if (rule->GetQualifyingScheme())
                startMode = static_cast<uint8_t>(rule->GetQualifyingScheme()->GetStartMode());
            break;
        case TGroupType::gtPractice:
        case TGroupType::gtTraining:
        case TGroupType::gtQualy:
            phase = rule->GetPhaseScheme(raceType);
            if (phase)
                startMode = static_cast<uint8_t>(phase->GetStartMode());
            break;
        case TGroupType::gtFinal:
            if (rule->GetFinalScheme())
                startMode = static_cast<uint8_t>(rule->GetFinalScheme()->GetStartMode());
            break;
        default: break;
        }
    }
    TQOR_Track *track = group.GetTrack();
    const TQOR_G_Scheme *trackScheme = track ? track->GetGScheme() : nullptr;
    // Finals have their own track setting; the types up to gtQualy share the other one, a test
    // that rests on the numeric order of TGroupType. Without a track scheme the value stays 0.
    uint8_t countFirstLap = 0;
    if (trackScheme) {
        if (raceType == TGroupType::gtFinal)
            countFirstLap = trackScheme->GetCountFirstLapF() ? 1 : 0;
        else if (static_cast<int>(raceType) <= static_cast<int>(TGroupType::gtQualy))
            countFirstLap = trackScheme->GetCountFirstLapQT() ? 1 : 0;
    }
    m_lapStartMode = startMode;
    m_countFirstLap = countFirstLap;

    // A final with start mode 2 and final mode 3 loads no laps, while a qualifying heat with start
    // mode 2 does. Online groups load with start modes 0 and 1 alone.
    bool load = false;
    switch (raceType) {
    case TGroupType::gtPractice:
    case TGroupType::gtTraining:
    case TGroupType::gtQualy: load = startMode <= 3; break;
    case TGroupType::gtFinal: load = startMode <= 3 && m_finalMode <= 2; break;
    case TGroupType::gtOnline: load = startMode <= 1; break;
    default: break;
    }
    const bool validOnly = startMode == 1 && countFirstLap == 1;
    const bool online = raceType == TGroupType::gtOnline;

    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        const TQOR_UserAdds *registration = group.GetParticipant(i);
        if (!registration)
            continue;
        auto list = std::make_unique<TQOR_LapList>(group.GetEngine());
        // These settings are made before the laps are loaded and the best ones marked. Finals and
        // online groups have no phase scheme here and keep the list's own defaults.
        if (phase) {
            list->SetBestLapsMode(phase->GetRatingCode());
            // The list takes an 8-bit count, so larger numbers are held at 255. Without the limit,
            // 300 would wrap round to 44.
            list->SetBestN(static_cast<uint8_t>(std::min<uint32_t>(phase->GetBestLapsCount(), 255)));
            list->SetBestNKind(phase->GetBestLapsConsecutive());
        }
        if (load) {
            // In a final the key also depends on the final level and the letter of the group;
            // elsewhere the race type is enough.
            const uint32_t pilotKey =
                raceType == TGroupType::gtFinal
                    ? registration->GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), raceType)
                    : registration->GetPilotKey(raceType);
            // Online laps are asked for with heat number 0 and not as a warm-up, whatever heat was
            // handed in.
            list->Load(track, startMode, validOnly, online ? false : heat.IsWarmUp(), pilotKey,
                       online ? 0 : heat.GetHeatNumber(), group.GetKey(), raceType);
            // Comes before the marking and before the count below, so that both work on the laps
            // that remain for the chart.
            list->DeleteInvalidLaps(1);
            list->MarkBestLaps(3);
        }
        // Lists of 12, 15 and 9 laps give 15 chart rows. A list that was not loaded is stored as
        // well.
        m_mostLaps = std::max(m_mostLaps, list->Count());
        m_lapLists[registration] = std::move(list);
    }
}

// Table rows and sorted chart columns both take their order from here, so they agree for either
// source. The result is a reference to a list, not a copy of it.
const QList<TQOR_UserAdds *> &TReport_Heat::RankedDrivers(const TQOR_Group &group) const
{
    return m_source == ReportResultSource::kStored ? group.ReportList() : group.GetRankingView();
}

// The column index runs through both charts, so index 10 is the first column of the second one.
// Sorted charts may get null when the ranked list is shorter than the chart.
const TQOR_UserAdds *TReport_Heat::ChartDriver(const TQOR_Group &group, int column) const
{
    if (m_env.RaceManager.RaceConfig().LapListSorted) {
        // The result table's order: the same columns live and rebuilt.
        const QList<TQOR_UserAdds *> &ranked = RankedDrivers(group);
        return column < ranked.size() ? ranked.at(column) : nullptr;
    }
    // The index is not tested here; BuildLapChart compares it with the listed or the participant
    // count before it calls.
    return group.GetParticipant(column);
}

// The order of the steps shapes the cell: the star belongs to the time and is set in bold with it,
// while the position stays outside. A manual best lap of time T at position 2 reads (2) and then
// *T in bold.
QString TReport_Heat::LapCellText(const TQOR_Lap &lap) const
{
    QString time = FormatLapTime(lap.GetLapTime());
    if (lap.IsManualLap())
        time.prepend(u'*');
    if (lap.IsBestLap())
        time = QStringLiteral("<b>") + time + QStringLiteral("</b>");
    if (m_env.RaceManager.RaceConfig().PrintLapPosition)
        time = QStringLiteral("(") + QString::number(lap.GetLapPosition()) + QStringLiteral(") ") + time;
    return time;
}

// Draws ten columns starting at the given index, which Build passes as 0 or 10; columns without a
// driver are filled with blanks so that both charts have the same shape. Build must have found the
// template and both columns and loaded the lap lists before.
QString TReport_Heat::BuildLapChart(const TQOR_Group &group, const TQOR_Heat &heat, int first)
{
    QString chart;
    try {
        const TCore_RaceConfig &config = m_env.RaceManager.RaceConfig();
        AppendLine(kReportTableOpen, chart);
        // Set before the headings and cells, which are addressed by their number within the
        // repeated column.
        m_driverColumn->SetRepeatCount(kChartColumns);

        const int listed = group.GetListedCount(!heat.IsWarmUp());
        const int participants = group.GetParticipantCount();
        for (int sub = 0; sub < kChartColumns; ++sub) {
            // In the second chart, sub-column 3 is driver index 13.
            const int column = first + sub;
            QString heading = kReportNbsp;
            if (column < listed) {
                if (const TQOR_UserAdds *registration = ChartDriver(group, column)) {
                    // The first setting that applies wins. For a driver with grid number 4 and
                    // pilot number 27 the heading is the name, "27", "4/27" or "# 4", the last
                    // when m_numbered is false.
                    if (config.UsePilotName)
                        heading = UserName(*registration);
                    else if (m_numbered && config.HideCarNumber)
                        heading = QString::number(registration->GetPilotNr());
                    else if (m_numbered)
                        heading = QString::number(group.GetGridNumber(*registration)) + u'/' +
                                  QString::number(registration->GetPilotNr());
                    else
                        heading = QStringLiteral("# ") + QString::number(group.GetGridNumber(*registration));
                }
            }
            // Written for empty columns too, so that no heading of the first chart remains in the
            // second.
            m_driverColumn->SetSubHeaderText(heading, sub);
        }
        chart += m_lapChartTemplate->BuildHeaderRow();

        for (int r = 0; r < m_mostLaps; ++r) {
            // Start modes 0, 2 and 3 number the first row 0. Mode 1 does the same when the first
            // lap is not counted and begins with 1 when it is.
            switch (m_lapStartMode) {
            case 0:
            case 2:
            case 3: m_lapNumberColumn->SetValueInt(r); break;
            case 1:
                if (m_countFirstLap == 0)
                    m_lapNumberColumn->SetValueInt(r);
                else if (m_countFirstLap == 1)
                    m_lapNumberColumn->SetValueInt(r + 1);
                break;
            default: break;
            }
            for (int sub = 0; sub < kChartColumns; ++sub) {
                const int column = first + sub;
                QString cell = kReportNbsp;
                if (column < participants) {
                    const TQOR_UserAdds *registration = ChartDriver(group, column);
                    // The end iterator also stands for a column without a driver, so the single
                    // test below covers both that case and a driver without a lap list.
                    const auto found = registration ? m_lapLists.find(registration) : m_lapLists.end();
                    if (found != m_lapLists.end()) {
                        // The chart is as long as the longest list; where a driver has no lap for
                        // this row, the cell keeps its blank.
                        if (const TQOR_Lap *lap = found->second->GetItem(r))
                            cell = LapCellText(*lap);
                    }
                }
                m_driverColumn->SetSubValueText(cell, sub);
            }
            chart += m_lapChartTemplate->BuildDataRowPlain(r);
        }
        AppendLine(QStringLiteral("</table>"), chart);
    } catch (const std::exception &) {
        // The chart keeps what it holds; the page is still written.
        LogOnce(QStringLiteral("Heat report \"") + m_caption + QStringLiteral("\": a lap chart stopped early"));
    }
    return chart;
}

// Meant to be called after a successful Build; straight after Reset it would wrap an empty table
// text.
QString TReport_Heat::GetDataBlock() const
{
    QString block = CaptionBlock(m_caption);
    AppendBorderedCell(m_resultTable, block);
    return block;
}

QString TReport_Heat::GetLapChartBlock() const
{
    // Without a chart the caption is left out as well, so the page does not show a heading with
    // nothing below it.
    if (!m_chart1)
        return QString();
    QString block = CaptionBlock(ReportText(TextId(16047)));
    AppendBorderedCell(m_lapChart1, block);
    // The second chart follows in a cell of its own under the same caption.
    if (m_chart2)
        AppendBorderedCell(m_lapChart2, block);
    return block;
}

bool TReport_Heat::IsTopTableEnabled() const
{
    // Null before the result table has been built and when its template has no "Top10" field; both
    // count as not enabled.
    return m_top10Column && m_top10Column->IsEnabled();
}

// ---- Race tree ----------------------------------------------------------------------------

TReport_RaceTree::TReport_RaceTree(IReport_Services &services)
    : m_replacer(std::make_unique<TTextReplacer>(services.ReportTexts()))
{
    // A missing or unreadable template leaves the lines empty.
    m_replacer->LoadTemplate(services.ProgramFolder() + QStringLiteral("Template/RaceTree/Template.html"));
}

TReport_RaceTree::~TReport_RaceTree() = default;

const QStringList &TReport_RaceTree::TemplateLines() const
{
    // The replacer hands out its lines for writing; here they leave as a const reference that
    // stays valid as long as this object lives. The list is empty when the template could not be
    // read.
    return const_cast<TTextReplacer &>(*m_replacer).SourceLines();
}
