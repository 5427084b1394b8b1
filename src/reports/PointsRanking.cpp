/*
 * Builds two report pages: the points ranking of a section and the detailed list of a driver's
 * laps. For the ranking, Build prepares the template and header, ComputePoints refreshes the
 * qualifying and final tables and rewrites the section's own ranking list, and FillRow turns the
 * entries of that list into rows. Building the page therefore changes the section's data, not just
 * the report. For the laps, Make renders the table through BuildTable, puts it into a page
 * template and saves the result in the Temp folder, returning the file name. Both write cell texts
 * into columns of a template that must be looked up before a row is filled.
 */
#include "reports/PointsRanking.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/TextReplacer.h"
#include "common/TextSource.h"
#include "model/Lap.h"
#include "model/MasterData.h"
#include "model/PointsScheme.h"
#include "model/RaceServices.h"
#include "model/Ranking.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "race/RankingTable.h"
#include "race/SectionManager.h"
#include "race/TableManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace {

// Already HTML, so it is joined on after the texts beside it have been through ReportDataText.
const QString kSeparator = QStringLiteral("&nbsp;&nbsp;-&nbsp;&nbsp;");

// The templates of the miscellaneous folder.
constexpr int kRankingTemplate = 3;
constexpr int kLapListTemplate = 6;
// Rule type indexes the points are computed for.
constexpr int kStandardRule = 0;
constexpr int kTopPlusRule = 1;
// A larger page template is not read.
constexpr qint64 kMaxPointsTemplateBytes = 16 * 1024 * 1024;

// Null for a null configuration or a name the template lacks.
TReport_ConfigItem *Column(TReport_Configuration *configuration, const char *name)
{
    return configuration ? configuration->FindField(QString::fromLatin1(name)) : nullptr;
}

// The derived section of the kind (Top or Plus) whose parent is the section;
// none.
TQOR_Section *FindDerived(const TRace_SectionManager &sections, const TQOR_Section &parent, int16_t kind)
{
    // The first match in section order wins. The parent itself is excluded, even if its parent id
    // were its own key.
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        TQOR_Section *section = sections.GetSection(i);
        if (section && section != &parent && section->GetSectionData().GetParentId() == parent.GetKey()
            && section->GetSectionData().GetAuxiliary() == kind)
            return section;
    }
    return nullptr;
}

} // namespace

// ---- Points ranking ----------------------------------------------------------------------------

TReport_RankingTable::TReport_RankingTable(const TReport_Environment &env) : TReport_Base(env) {}
TReport_RankingTable::~TReport_RankingTable() = default;

QString TReport_RankingTable::KindInfoLine(int32_t level, int kind) const
{
    const QString points = ReportDataText(ReportText(TextId(12452)));
    // The section name is page text already.
    const QString head = points + kSeparator + m_sectionName;
    switch (kind) {
    case RankingFilter::kAll: return head;
    case RankingFilter::kLicensed: return head + kSeparator + ReportDataText(ReportText(TextId(12485)));
    case RankingFilter::kUnlicensed: return head + kSeparator + ReportDataText(ReportText(TextId(12486)));
    case RankingFilter::kLevel: {
        // Level 1 is A, 2 is B ...; a level without a letter ranks every
        // driver (0 or less) or is shown as its number.
        if (level <= 0)
            return head;
        // Level 3 gives 'A' + 2, which is C, and level 26 gives Z; level 27 is past the alphabet
        // and is written as "27".
        const QString mark = level <= 26 ? QString(QChar(u'A' + (level - 1))) : QString::number(level);
        return head + kSeparator + ReportDataText(ReportText(TextId(12523))) + u' ' + mark;
    }
    // Build refuses such kinds before it asks for the line.
    default: return QString();
    }
}

bool TReport_RankingTable::Build(TReport_Configuration *configuration, TQOR_Section &section, int32_t level, int kind)
{
    try {
        m_headerRow.clear();
        m_dataRows.clear();
        // Relies on kAll being the lowest and kLevel the highest kind. ComputePoints later narrows
        // the kind to eight bits, which this check keeps within range.
        if (kind < RankingFilter::kAll || kind > RankingFilter::kLevel)
            return false;
        // Has to come before the info line, which is made from m_sectionName.
        BindSection(&section);
        m_title = ReportDataText(section.GetCode()) + QStringLiteral(" - ") + ReportDataText(ReportText(TextId(12452)));
        SetInfoLine(KindInfoLine(level, kind));

        // From here on m_configuration is not null, which the header row below depends on.
        if (!UseTemplate(configuration))
            return false;
        if (!BuildHeaderBlock())
            return false;
        m_headerRow = m_configuration->BuildHeaderRow();
        // The build gives up before any points are computed, so the section's ranking list is
        // still as it was.
        if (m_headerRow.isEmpty())
            return false;

        if (!ComputePoints(section, level, kind))
            return false;

        const TQOR_RankingList &list = section.GetRankingList();
        for (int i = 0; i < list.Count(); ++i) {
            // The list index is passed on, so an empty entry gets no row but still uses up its
            // rank: with the second of three missing, the rows show 1 and 3.
            if (const TQOR_Ranking *entry = list.Item(i))
                m_dataRows += FillRow(*entry, i);
        }
        return true;
    } catch (...) {
        // Rows finished before the exception are dropped, so that a partial ranking cannot be
        // taken for a whole one.
        m_dataRows.clear();
        return false;
    }
}

// Chooses among three ways: a virtual section, a linked section, or the type of the section's
// rule. In each, the tables are built before points are taken from them, and a table that fails
// ends the computation with false.
bool TReport_RankingTable::ComputePoints(TQOR_Section &section, int32_t level, int kind)
{
    TRace_TableManager &tables = m_env.RaceManager.TableManager();
    const TRace_SectionManager &sections = m_env.RaceManager.GetSectionManager();
    const auto qualy = [&tables](TQOR_Section &s) { return tables.BuildQualyTable(&s); };
    const auto finals = [&tables](TQOR_Section &s) {
        // Only Failed counts as an error; any other result lets the computation go on.
        return tables.BuildFinalTable(&s) != TFinalTableResult::Failed;
    };

    // The master data's points schemes, as the race engine's tables read them.
    std::unique_ptr<TQOR_P_SchemeList> noSchemes;
    const TCore_MasterData *masterData = m_env.RaceManager.GetMasterData();
    // An empty list stands in when there is no master data. Its owner is declared ahead of
    // `ranking` and so is destroyed after it.
    if (!masterData)
        noSchemes = std::make_unique<TQOR_P_SchemeList>(m_env.RaceManager.Engine());
    TRace_RankingTable ranking(masterData ? masterData->PointsSchemes() : *noSchemes);
    const auto filter = static_cast<uint8_t>(kind);

    const TQOR_SectionData &data = section.GetSectionData();
    const auto findParent = [&sections, &data]() -> TQOR_Section * {
        // Key 0 means that the section has no parent and is not searched for.
        const uint32_t key = data.GetParentId();
        return key != 0 ? sections.FindByKey(key) : nullptr;
    };
    // False also for a missing section or one without a rule; the callers then use the section's
    // own table instead of the parent's.
    const auto runsTogether = [](const TQOR_Section *s, bool qualifying) {
        const TQOR_Rule *rule = s ? s->GetRule() : nullptr;
        return rule && (qualifying ? rule->GetQualyMode() : rule->GetFinalMode()) == RulePhaseMode::kTogether;
    };

    if (section.GetVirtual()) {
        TQOR_Section *parent = findParent();
        if (!parent) {
            // Nothing to compute from: no points of an earlier computation.
            ranking.Reset(section);
            return true;
        }
        // Qualifying and finals are decided separately. If the parent runs together only in
        // qualifying, its qualifying table is built, but the final table is the section's own.
        if (!qualy(runsTogether(parent, true) ? *parent : section))
            return false;
        if (!finals(runsTogether(parent, false) ? *parent : section))
            return false;
        return ranking.Build(section, filter, level);
    }

    const int16_t auxiliary = data.GetAuxiliary();
    if (auxiliary == SectionKind::kLinked3 || auxiliary == SectionKind::kLinked4) {
        // Must come before the first Add call, and also covers the return below: without a parent
        // this fails, unlike a virtual section, but leaves no old points behind.
        ranking.Reset(section);
        TQOR_Section *parent = findParent();
        if (!parent)
            return false;
        if (runsTogether(parent, true)) {
            if (!qualy(*parent))
                return false;
            // Takes both sections: the phase was run by the parent, while the points are wanted
            // for this section. The Of form in the other branch works from the section's own
            // table.
            ranking.AddQualyPoints(parent, section, 0);
        } else {
            if (!qualy(section))
                return false;
            ranking.AddQualyPointsOf(section, 0);
        }
        if (runsTogether(parent, false)) {
            if (!finals(*parent))
                return false;
            ranking.AddFinalPoints(parent, section, 0);
        } else {
            if (!finals(section))
                return false;
            ranking.AddFinalPointsOf(section, 0);
        }
        // Done once at the end, because the order depends on the points of both phases.
        ranking.Sort();
        return true;
    }

    // A section without a rule gets -1 and ends in the default branch.
    const TQOR_Rule *rule = section.GetRule();
    switch (rule ? rule->GetTypeIndex() : -1) {
    case kStandardRule:
        if (!qualy(section) || !finals(section))
            return false;
        return ranking.Build(section, filter, level);
    case kTopPlusRule: {
        ranking.Reset(section);
        TQOR_Section *top = FindDerived(sections, section, SectionKind::kTop);
        TQOR_Section *plus = FindDerived(sections, section, SectionKind::kPlus);
        // Emptied before their points are computed anew, so neither keeps entries of an earlier
        // run. Either section may be missing, here and below, and is then skipped without an
        // error.
        for (TQOR_Section *derived : {top, plus})
            if (derived)
                derived->GetRankingList().Clear();
        // The rule cannot be null here, as the type index came from it. With 10 top pilots, the
        // Plus section's points are added with offset 10 and the Top section's with 0.
        const int plusOffset = rule->GetTopPilotCount();
        // Run together, one table of the section itself serves the whole field; otherwise Top and
        // Plus each need their own. The final mode is tested in the same way further down and may
        // differ.
        if (rule->GetQualyMode() == RulePhaseMode::kTogether) {
            if (!qualy(section))
                return false;
            ranking.AddQualyPointsOf(section, 0);
        } else {
            if (top) {
                if (!qualy(*top))
                    return false;
                ranking.AddQualyPointsOf(*top, 0);
            }
            if (plus) {
                if (!qualy(*plus))
                    return false;
                ranking.AddQualyPointsOf(*plus, plusOffset);
            }
        }
        if (rule->GetFinalMode() == RulePhaseMode::kTogether) {
            if (!finals(section))
                return false;
            ranking.AddFinalPointsOf(section, 0);
        } else {
            if (top) {
                if (!finals(*top))
                    return false;
                ranking.AddFinalPointsOf(*top, 0);
            }
            if (plus) {
                if (!finals(*plus))
                    return false;
                ranking.AddFinalPointsOf(*plus, plusOffset);
            }
        }
        ranking.Sort();
        return true;
    }
    default:
        // No points are computed for other rules: the list the last
        // computation left would show points that no longer hold.
        ranking.Reset(section);
        return true;
    }
}

bool TReport_RankingTable::UseTemplate(TReport_Configuration *configuration)
{
    // The caller's template goes first; the one from the miscellaneous folder is only the
    // fallback.
    m_configuration = configuration
                          ? configuration
                          : m_env.Configs.FindByKey(TReport_TemplateType::Miscellaneous, kRankingTemplate);
    // Runs even when no template was found: the columns then become null instead of pointing into
    // an earlier template.
    FindColumns();
    return m_configuration != nullptr;
}

// The pointers belong to the current template, so this must run again whenever m_configuration
// changes.
void TReport_RankingTable::FindColumns()
{
    m_driver.Find(m_configuration);
    m_rank = Column(m_configuration, "Rank");
    m_attQualyPoints = Column(m_configuration, "AttQualyPoints");
    m_qualyPoints = Column(m_configuration, "QualyPoints");
    m_attFinalPoints = Column(m_configuration, "AttFinalPoints");
    m_finalPoints = Column(m_configuration, "FinalPoints");
    m_penalty = Column(m_configuration, "Penalty");
    m_pointTotal = Column(m_configuration, "PointTotal");
}

QString TReport_RankingTable::FillRow(const TQOR_Ranking &entry, int rowIndex)
{
    // The rank is the place in the list, so two drivers with equal points still get different
    // numbers.
    SetColumnText(m_rank, QString::number(rowIndex + 1));
    if (const TQOR_UserAdds *registration = entry.GetDriver())
        m_driver.Fill(*this, *registration);
    else
        m_driver.Clear();
    SetColumnInt(m_attQualyPoints, entry.QualyPoints().GetAttendance());
    SetColumnInt(m_qualyPoints, entry.QualyPoints().GetListPoints());
    SetColumnInt(m_attFinalPoints, entry.FinalPoints().GetAttendance());
    SetColumnInt(m_finalPoints, entry.FinalPoints().GetListPoints());
    // Kept as a signed number for the subtraction below: 20 points with a penalty of 25 give -5.
    const int penalty = entry.GetSecondaryTotal();
    SetColumnInt(m_penalty, penalty);
    // Negative when the penalties exceed the points.
    SetColumnInt(m_pointTotal, int(entry.GetTotalPoints()) - penalty);
    return m_configuration ? m_configuration->BuildDataRowPlain(rowIndex) : QString();
}

QString TReport_RankingTable::GetBlock() const
{
    return BuildTableFrame();
}

// ---- Detail lap list ---------------------------------------------------------------------------

TReport_DetailLapList::TReport_DetailLapList(const TReport_Environment &env) : TReport_Base(env) {}
TReport_DetailLapList::~TReport_DetailLapList() = default;

void TReport_DetailLapList::FindColumns()
{
    m_lapKey = Column(m_configuration, "LapKey");
    m_position = Column(m_configuration, "Position");
    m_absTime = Column(m_configuration, "AbsTime");
    m_lapTime = Column(m_configuration, "LapTime");
    m_transponder = Column(m_configuration, "Transponder");
    m_trackCondition = Column(m_configuration, "TrackCondition");
    m_classification = Column(m_configuration, "Classification");
    // The column names are spelled so in every template.
    m_counted = Column(m_configuration, "Couted");
    m_source = Column(m_configuration, "Source");
    m_hit = Column(m_configuration, "Hit");
    m_strength = Column(m_configuration, "Strength");
    m_battery = Column(m_configuration, "Battery");
    m_carId = Column(m_configuration, "CarId");
    m_voltage = Column(m_configuration, "Voltage");
    m_temperature = Column(m_configuration, "Temperatur");
}

// Needs m_configuration to be set, which BuildTable ensures before its first call. The columns
// keep their texts between rows, so a column added to FindColumns has to be written in both
// branches here.
QString TReport_DetailLapList::FillRow(const TQOR_Lap *lap, int rowIndex)
{
    // A missing lap becomes an empty row and keeps its row index, so the rows stay in step with
    // the list.
    if (!lap) {
        for (TReport_ConfigItem *column : {m_lapKey, m_position, m_absTime, m_lapTime, m_transponder,
                                           m_trackCondition, m_classification, m_counted, m_source, m_hit,
                                           m_strength, m_battery, m_carId, m_voltage, m_temperature})
            SetColumnText(column, QString());
        return m_configuration->BuildDataRowPlain(rowIndex);
    }
    SetColumnInt(m_lapKey, int(lap->GetKey()));
    SetColumnInt(m_position, int(lap->GetLapPosition()));
    SetColumnText(m_absTime, MsToTimeText(lap->GetLapTimeAbs()));
    SetColumnText(m_lapTime, MsToLapTimeText(lap->GetLapTime()));
    SetColumnText(m_transponder, ReportDataText(lap->GetTxNr()));
    // Tested here to save the text lookup when the template has no such column.
    if (m_trackCondition) {
        // 0 dry, 1 wet; no other condition has a text.
        const uint8_t condition = lap->GetTrackCondition();
        SetColumnText(m_trackCondition, condition == 0   ? ReportDataText(ReportText(TextId(16416)))
                                  : condition == 1 ? ReportDataText(ReportText(TextId(16415)))
                                                   : QString());
    }
    SetColumnText(m_classification, ReportDataText(lap->GetStateText()));
    SetColumnText(m_counted, ReportDataText(lap->GetValidText()));
    SetColumnText(m_source, ReportDataText(lap->GetDecoderName()));
    SetColumnInt(m_hit, int(lap->GetHitNr()));
    SetColumnInt(m_strength, int(lap->GetStrengthNr()));
    SetColumnInt(m_battery, int(lap->GetBatteryLoop()));
    SetColumnInt(m_carId, int(lap->GetCarId()));
    SetColumnText(m_voltage, ReportDataText(lap->GetVoltageText()));
    SetColumnText(m_temperature, ReportDataText(lap->GetTemperatureText()));
    return m_configuration->BuildDataRowPlain(rowIndex);
}

QString TReport_DetailLapList::BuildTable(const TQOR_LapList &laps)
{
    // A template already chosen by Make or an earlier call is kept. Without one, or without a
    // header row, the result is an empty string, which Make takes as no table.
    if (!m_configuration)
        m_configuration = m_env.Configs.FindByKey(TReport_TemplateType::Miscellaneous, kLapListTemplate);
    if (!m_configuration)
        return QString();
    FindColumns();
    m_headerRow = m_configuration->BuildHeaderRow();
    if (m_headerRow.isEmpty())
        return QString();
    QStringList rows;
    for (int i = 0; i < laps.Count(); ++i)
        rows << FillRow(laps.GetItem(i), i);
    // Every line ends in CR LF, as on every other page.
    QString table;
    for (const QString &line : {kReportTableOpen, QStringLiteral("<tr>"),
                                QStringLiteral("<td class=\"tableborder\" width=\"100%\">"), kReportTableOpen})
        AppendLine(line, table);
    table += m_headerRow;
    // A rendered row may already end in CR LF; adding one only where it is lacking avoids blank
    // lines in the page. The data rows are treated alike.
    if (!m_headerRow.endsWith(kReportCrLf))
        table += kReportCrLf;
    for (const QString &row : rows) {
        table += row;
        if (!row.endsWith(kReportCrLf))
            table += kReportCrLf;
    }
    for (const char *line : {"</table>", "</td>", "</tr>", "</table>"})
        AppendLine(QString::fromLatin1(line), table);
    return table;
}

// The result tells three outcomes apart: the file name, an empty string when the page template
// cannot be read, and kReportNoFile when the page cannot be saved.
QString TReport_DetailLapList::Make(const QString &firstText, const QString &secondText, const TQOR_LapList &laps)
{
    IReport_Services &services = m_env.Services;
    // Looked up again on each call, replacing what an earlier call left. A null result is
    // tolerated: BuildTable tries once more and then gives no table.
    m_configuration = m_env.Configs.FindByKey(TReport_TemplateType::Miscellaneous, kLapListTemplate);

    const QString templateFile = services.ProgramFolder() + QStringLiteral("Template/Analysis/Template.html");
    QString text;
    // The size is tested first, so a template above the limit is never read into memory.
    if (FileSizeOf(templateFile) > kMaxPointsTemplateBytes || !TextCodec::ReadTextFile(templateFile, text)) {
        services.LogLine(QStringLiteral("ReportManager: the lap list's page template cannot be read: ")
                         + templateFile);
        return QString();
    }
    TTextReplacer replacer(services.ReportTexts());
    replacer.SourceLines() = TextCodec::SplitLines(text);

    // The path is relative to the saved page: from Temp, "../Template/" leads to the Template
    // folder beside it in the program folder.
    replacer.AddPair(QStringLiteral("[$CSS_REFERENZ]"), QStringLiteral("../Template/") + GetStyleSheetRef());
    replacer.AddPair(QStringLiteral("[$ENCODING]"), ReportDataText(services.Encoding()));
    replacer.AddPair(QStringLiteral("[$REPORT_TITLE]"), m_eventName);
    replacer.AddPair(QStringLiteral("[$EVEMT_NAME]"), m_eventName);
    replacer.AddPair(QStringLiteral("[$QOR_INFO]"), m_productLine);
    // The template text and both inserted texts are converted separately, before they are joined.
    replacer.AddPair(QStringLiteral("[$REPORT_INFO]"),
                     FillPlaceholders(ReportDataText(ReportText(TextId(10367))),
                                      {ReportDataText(firstText), ReportDataText(secondText)}));
    // A failure here costs only the table; the page is still saved with its titles.
    try {
        const QString table = BuildTable(laps);
        if (!table.isEmpty())
            replacer.AddPair(QStringLiteral("[$DATA]"), table);
    } catch (const std::exception &) {
        // Without its pair the data placeholder disappears.
    }

    const QString folder = services.ProgramFolder() + QStringLiteral("Temp/");
    // An existing folder is used as it is. After mkpath the path is tested again with a new
    // QFileInfo, because an existing one may answer from what it read earlier.
    if (!QFileInfo(folder).isDir() && !(QDir().mkpath(folder) && QFileInfo(folder).isDir())) {
        services.ReportSaveFailure(kReportProductionTitle, folder + QStringLiteral(": the folder cannot be created"));
        return kReportNoFile;
    }
    // The name is fixed, so each run writes to the same file and callers should not expect an
    // earlier list to remain.
    const QString fileName = folder + QStringLiteral("DetailLapList.html");
    QString error;
    bool saved = false;
    try {
        // Execute must come before SaveResult, which writes what it produced. An exception from
        // either becomes the error text, and `saved` stays false, so both kinds of failure are
        // reported in one place below.
        replacer.Execute();
        saved = replacer.SaveResult(fileName, &error, TFlushToDisk::No);
    } catch (const std::exception &exception) {
        error = fileName + QStringLiteral(": ") + QString::fromUtf8(exception.what());
    }
    if (!saved) {
        // SaveResult may fail without giving a reason; a general one with the file name is then
        // reported.
        services.ReportSaveFailure(kReportProductionTitle,
                                   error.isEmpty() ? fileName + QStringLiteral(": cannot be written") : error);
        return kReportNoFile;
    }
    return fileName;
}
