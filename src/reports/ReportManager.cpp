#include "reports/ReportManager.h"

#include "common/FileUtils.h"
#include "common/Placeholders.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/FinalTable.h"
#include "reports/RankingTable.h"
#include "reports/ReportHeat.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <utility>

namespace {

const QString kNoFile = QStringLiteral("-");
const QString kTitle = QStringLiteral("ReportManager");

QString FileNameOf(const QString &folder, const QString &pattern, const QList<QVariant> &values)
{
    QList<QVariant> all{folder};
    all.append(values);
    return FillPlaceholders(pattern, all);
}

// "P_Heats", "T_Heats", "Q_Heats", "F_Heats" by race type 1 to 4; empty for
// any other.
QString HeatsPart(TGroupType raceType)
{
    switch (raceType) {
    case TGroupType::gtPractice: return QStringLiteral("P_Heats");
    case TGroupType::gtTraining: return QStringLiteral("T_Heats");
    case TGroupType::gtQualy: return QStringLiteral("Q_Heats");
    case TGroupType::gtFinal: return QStringLiteral("F_Heats");
    default: return QString();
    }
}

// How often the token occurs in the lines.
qsizetype CountOccurrences(const QStringList &lines, const QString &token)
{
    qsizetype count = 0;
    for (const QString &line : lines)
        count += line.count(token);
    return count;
}

} // namespace

TRace_ReportManager::TRace_ReportManager(const TReport_Environment &env)
    : m_env(env), m_replacer(env.Services.ReportTexts()), m_now([] { return QDateTime::currentDateTime(); })
{
    LoadPageTemplate(m_env.Services.ProgramFolder() + QStringLiteral("Template/Report/Template.html"));
}

TRace_ReportManager::~TRace_ReportManager() = default;

void TRace_ReportManager::SetClock(TNowSource now)
{
    m_now = now ? std::move(now) : TNowSource([] { return QDateTime::currentDateTime(); });
}

// ---- Folders -----------------------------------------------------------------------

bool TRace_ReportManager::ForceFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isDir() || (QDir().mkpath(folder) && QFileInfo(folder).isDir())) {
        m_reportedFolders.removeAll(folder);
        return true;
    }
    // Reported once while it keeps failing: every page of a heat asks for
    // the same folders.
    if (!m_reportedFolders.contains(folder)) {
        if (m_reportedFolders.size() >= 64)
            m_reportedFolders.removeFirst();
        m_reportedFolders.append(folder);
        m_env.Services.ReportSaveFailure(kTitle, folder + QStringLiteral(": the folder cannot be created"));
    }
    return false;
}

QString TRace_ReportManager::EventFolder() const
{
    return m_env.Services.ProgramFolder() + QStringLiteral("Reports/") +
           MakeFileNameSafe(m_env.RaceManager.GetCurrentEvent().GetReportFolderName()) + u'/';
}

// The event folder, the section folder and the page folder below it, each
// made when missing; empty when one cannot be.
QString TRace_ReportManager::SectionFolder(const TQOR_Section &section, const QString &pageFolder)
{
    const QString event = EventFolder();
    if (!ForceFolder(event))
        return QString();
    const QString sectionFolder = event + MakeFileNameSafe(section.GetCode()) + u'/';
    if (!ForceFolder(sectionFolder))
        return QString();
    const QString folder = sectionFolder + pageFolder;
    if (!ForceFolder(folder))
        return QString();
    return folder;
}

QString TRace_ReportManager::EventSubFolder(const QString &pageFolder)
{
    const QString event = EventFolder();
    if (!ForceFolder(event))
        return QString();
    const QString folder = event + pageFolder;
    if (!ForceFolder(folder))
        return QString();
    return folder;
}

uint8_t TRace_ReportManager::FinalMode(const TQOR_Section &section) const
{
    const TQOR_Rule *rule = section.GetRule();
    const TQOR_F_Scheme *scheme = rule ? rule->GetFinalScheme() : nullptr;
    // Without a final scheme there is no final page of any kind.
    return scheme ? scheme->GetFinalMode() : uint8_t(255);
}

// ---- Names -------------------------------------------------------------------------

QString TRace_ReportManager::GetOnlineRaceFileName(const QString &name)
{
    try {
        const QDateTime now = m_now();
        const QString dayFolder = m_env.Services.ProgramFolder() + QStringLiteral("Reports/OnlineRace/") +
                                  MakeFileNameSafe(now.date().toString(QStringLiteral("yyyy.MM.dd"))) + u'/';
        if (!ForceFolder(dayFolder))
            return kNoFile;
        CopyLayout(dayFolder, true);
        return dayFolder + MakeFileNameSafe(name) + QStringLiteral(".html");
    } catch (...) {
        return kNoFile;
    }
}

QString TRace_ReportManager::HeatFileName(const TQOR_Section &section, const QString &pageFolder,
                                          const QString &prefix, const TQOR_Group &group, const TQOR_Heat &heat)
{
    try {
        const QString folder = SectionFolder(section, pageFolder);
        if (folder.isEmpty())
            return kNoFile;
        return FileNameOf(folder, QStringLiteral("%s") + prefix + QStringLiteral("_h%d_r%d.html"),
                          {qlonglong(group.GetNumber()), qulonglong(heat.GetHeatNumber())});
    } catch (...) {
        return kNoFile;
    }
}

QString TRace_ReportManager::GetPracticeHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                     const TQOR_Heat &heat)
{
    return HeatFileName(section, QStringLiteral("FreePractice/"), QStringLiteral("P"), group, heat);
}

QString TRace_ReportManager::GetTrainingHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                     const TQOR_Heat &heat)
{
    return HeatFileName(section, QStringLiteral("Practice/"), QStringLiteral("P"), group, heat);
}

QString TRace_ReportManager::GetQualyHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                  const TQOR_Heat &heat)
{
    return HeatFileName(section, QStringLiteral("Qualifying/"), QStringLiteral("Q"), group, heat);
}

QString TRace_ReportManager::GetFinalHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                  const TQOR_Heat &heat)
{
    try {
        const uint8_t mode = FinalMode(section);
        if (mode > 3)
            return kNoFile;
        const QString folder = SectionFolder(section, QStringLiteral("Final/"));
        if (folder.isEmpty())
            return kNoFile;
        const QString pattern = heat.IsWarmUp() ? QStringLiteral("%sF_%s_p%d.html") : QStringLiteral("%sF_%s_r%d.html");
        return FileNameOf(folder, pattern, {group.GetHeatReportKey(mode), qulonglong(heat.GetHeatNumber())});
    } catch (...) {
        return kNoFile;
    }
}

QString TRace_ReportManager::EventRankingName(const QString &fileName)
{
    const QString folder = EventSubFolder(QStringLiteral("Ranking/"));
    return folder.isEmpty() ? kNoFile : folder + fileName;
}

QString TRace_ReportManager::GetEventPracticeRankingFileName()
{
    return EventRankingName(QStringLiteral("P_Ranking.html"));
}

QString TRace_ReportManager::GetEventTrainingRankingFileName()
{
    return EventRankingName(QStringLiteral("T_Ranking.html"));
}

QString TRace_ReportManager::GetEventQualyRankingFileName()
{
    return EventRankingName(QStringLiteral("Q_Ranking.html"));
}

QString TRace_ReportManager::GetEventFinalRankingFileName()
{
    return EventRankingName(QStringLiteral("F_Ranking.html"));
}

QString TRace_ReportManager::SectionRankingName(const TQOR_Section &section, int variant, const QString &base)
{
    if (variant != 0 && variant != 1)
        return kNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kNoFile;
    return folder + base + (variant == 1 ? QStringLiteral("_M.html") : QStringLiteral(".html"));
}

QString TRace_ReportManager::GetSectionPracticeRankingFileName(const TQOR_Section &section, int variant)
{
    return SectionRankingName(section, variant, QStringLiteral("P_Ranking"));
}

QString TRace_ReportManager::GetSectionTrainingRankingFileName(const TQOR_Section &section, int variant)
{
    return SectionRankingName(section, variant, QStringLiteral("T_Ranking"));
}

QString TRace_ReportManager::GetSectionQualyRankingFileName(const TQOR_Section &section, int variant)
{
    return SectionRankingName(section, variant, QStringLiteral("Q_Ranking"));
}

QString TRace_ReportManager::GetSectionFinalRankingFileName(const TQOR_Section &section, int variant)
{
    return SectionRankingName(section, variant, QStringLiteral("F_Ranking"));
}

QString TRace_ReportManager::GetFinalGroupRankingFileName(const TQOR_Section &section, const TQOR_Group &group)
{
    const uint8_t mode = FinalMode(section);
    if (mode == 3)
        return QString();
    if (mode > 3)
        return kNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kNoFile;
    const int kind = mode == 2 ? ReportKeyKind::kLetter : ReportKeyKind::kLevelAndLetter;
    return folder + QStringLiteral("F_Ranking_") + group.GetReportKey(kind) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetParticipantListFileName(int templateKey)
{
    const QString folder = EventSubFolder(QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return FileNameOf(folder, QStringLiteral("%sParticipants_%d.html"), {qlonglong(templateKey)});
}

QString TRace_ReportManager::GetSectionParticipantListFileName(const TQOR_Section &section, int templateKey)
{
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return FileNameOf(folder, QStringLiteral("%sParticipants_%d.html"), {qlonglong(templateKey)});
}

QString TRace_ReportManager::GetCountryParticipantListFileName(const TQOR_Section &section, const QString &text)
{
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return folder + QStringLiteral("Participants_") + MakeFileNameSafe(text) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetHeatListFileName(TGroupType raceType, int templateKey)
{
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kNoFile;
    const QString folder = EventSubFolder(QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return FileNameOf(folder, QStringLiteral("%s%s_%d.html"), {part, qlonglong(templateKey)});
}

QString TRace_ReportManager::GetSectionHeatListFileName(const TQOR_Section &section, TGroupType raceType,
                                                        int templateKey)
{
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return FileNameOf(folder, QStringLiteral("%s%s_%d.html"), {part, qlonglong(templateKey)});
}

QString TRace_ReportManager::GetGroupHeatListFileName(const TQOR_Section &section, const TQOR_Group &group)
{
    return GroupHeatListName(section, group, nullptr);
}

QString TRace_ReportManager::GetCountrySectionHeatListFileName(const TQOR_Section &section, TGroupType raceType,
                                                               const QString &text)
{
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    return folder + part + u'_' + MakeFileNameSafe(text) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetCountryGroupHeatListFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                             const QString &text)
{
    return GroupHeatListName(section, group, &text);
}

// "<X>_Heats_g<number>" for race types 1 to 3, "F_Heats_<group key>" for
// finals, with "_<text>" for a country; empty under final mode 3.
QString TRace_ReportManager::GroupHeatListName(const TQOR_Section &section, const TQOR_Group &group,
                                               const QString *text)
{
    const TGroupType raceType = group.GetRaceType();
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kNoFile;
    QString key;
    if (raceType == TGroupType::gtFinal) {
        const uint8_t mode = FinalMode(section);
        if (mode == 3)
            return QString();
        if (mode > 3)
            return kNoFile;
        key = group.GetReportKey(mode == 2 ? ReportKeyKind::kLetter : ReportKeyKind::kLevelAndLetter);
    } else {
        key = FillPlaceholders(QStringLiteral("g%d"), {qlonglong(group.GetNumber())});
    }
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kNoFile;
    QString name = folder + part + u'_' + key;
    if (text)
        name += u'_' + MakeFileNameSafe(*text);
    return name + QStringLiteral(".html");
}

QString TRace_ReportManager::GetRankingListFileName(const TQOR_Section &section, int kind)
{
    static const char *const kNames[] = {"Ranking", "RankingLic", "RankingUnlic", "RankingLevel"};
    if (kind < 0 || kind > 3)
        return kNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kNoFile;
    return folder + QLatin1String(kNames[kind]) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetTimeSchedulePath(const QString &name)
{
    const QString folder = EventSubFolder(QStringLiteral("TimeSchedule/"));
    if (folder.isEmpty())
        return kNoFile;
    return name.isEmpty() ? folder : folder + name + QStringLiteral(".html");
}

// ---- Layout copies -----------------------------------------------------------------

bool TRace_ReportManager::CopyLayout(const QString &folder, bool logoOnly)
{
    const QString source = m_env.Services.ProgramFolder() + QStringLiteral("Template/Layout/");
    bool ok = true;
    const QString images = folder + QStringLiteral("Layout/Images/");
    if (ForceFolder(images)) {
        QStringList files;
        if (logoOnly) {
            const QString logo = m_env.Services.LogoFileName();
            if (!logo.isEmpty() && QFileInfo(source + QStringLiteral("Images/") + logo).isFile())
                files.append(logo);
        } else {
            ListFiles(source + QStringLiteral("Images/"), false, files, false);
        }
        for (const QString &file : files)
            ok = CopyOneFile(source + QStringLiteral("Images/") + file, images + file, true, true) && ok;
    } else {
        ok = false;
    }
    const QString css = folder + QStringLiteral("Layout/CSS/");
    if (ForceFolder(css)) {
        QStringList files;
        ListFiles(source + QStringLiteral("CSS/"), false, files, false);
        KeepFilesWithExtension(files, QStringLiteral("css"));
        for (const QString &file : files)
            ok = CopyOneFile(source + QStringLiteral("CSS/") + file, css + file, true, true) && ok;
    } else {
        ok = false;
    }
    return ok;
}

bool TRace_ReportManager::CopyEventLayout()
{
    if (!m_env.RaceManager.IsEventLoaded())
        return true;
    const QString event = EventFolder();
    if (!ForceFolder(event))
        return false;
    const bool ok = CopyLayout(event, false);
    if (!ok)
        m_env.Services.LogLine(QStringLiteral("ReportManager: the layout files could not all be copied to ") + event);
    return ok;
}

bool TRace_ReportManager::BuildWebStartPages()
{
    CopyEventLayout();
    return true;
}

// ---- Page template -----------------------------------------------------------------

void TRace_ReportManager::LoadPageTemplate(const QString &file)
{
    m_pageTemplate.clear();
    const qint64 size = FileSizeOf(file);
    if (size > kMaxTemplateBytes) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the page template is too large to be read: ") + file);
        return;
    }
    QString text;
    if (!TextCodec::ReadTextFile(file, text)) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the page template cannot be read: ") + file);
        return;
    }
    m_pageTemplate = TextCodec::SplitLines(text);
}

// ---- Makers ------------------------------------------------------------------------

bool TRace_ReportManager::SavePage(const QString &fileName)
{
    QString error;
    m_lastSaveFailed = !m_replacer.SaveResult(fileName, &error);
    if (m_lastSaveFailed)
        m_env.Services.ReportSaveFailure(kTitle, error.isEmpty() ? fileName + QStringLiteral(": cannot be written")
                                                                 : error);
    return !m_lastSaveFailed;
}

QString TRace_ReportManager::WritePage(const QStringList &templateLines, TReport_Base &page,
                                       const TPageBlocks &blocks, const QString &fileName)
{
    m_replacer.Clear();
    m_replacer.SourceLines() = templateLines;
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("[$CSS_REFERENZ]"), blocks.CssPrefix + page.GetStyleSheetRef()},
        {QStringLiteral("[$ENCODING]"), m_env.Services.Encoding()},
        {QStringLiteral("[$REPORT_TITLE]"), page.Title()},
        {QStringLiteral("[$EVEMT_NAME]"), page.EventName()},
        {QStringLiteral("[$QOR_INFO]"), page.ProductLine()},
        {QStringLiteral("[$REPORT_HEADER]"), page.EventBlock()},
        {QStringLiteral("[$REPORT_INFO]"), blocks.Info},
        {QStringLiteral("[$REPORT_DATA]"), blocks.Data},
        {QStringLiteral("[$REPORT_ADDON_1]"), blocks.AddOns[0]},
        {QStringLiteral("[$REPORT_ADDON_2]"), blocks.AddOns[1]},
        {QStringLiteral("[$REPORT_ADDON_3]"), blocks.AddOns[2]},
        {QStringLiteral("[$REPORT_ADDON_4]"), blocks.AddOns[3]},
        {QStringLiteral("[$REPORT_ADDON_5]"), blocks.AddOns[4]},
        {QStringLiteral("[$REPORT_FOOTER]"), QString()},
    };
    // A template that repeats a placeholder very often would multiply the
    // page's blocks: such a page is not made.
    qsizetype estimate = 0;
    for (const QString &line : templateLines)
        estimate += line.size() + 2;
    for (const auto &[placeholder, value] : pairs) {
        m_replacer.AddPair(placeholder, value);
        if (!value.isEmpty() && estimate <= kMaxPageChars)
            estimate += CountOccurrences(templateLines, placeholder) * value.size();
    }
    if (estimate > kMaxPageChars) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the page template repeats its placeholders too often; "
                                              "page not written: ") +
                               fileName);
        m_replacer.Clear();
        return kNoFile;
    }

    m_replacer.Execute();
    return SavePage(fileName) ? fileName : kNoFile;
}

QString TRace_ReportManager::TopBlock(TGroupType raceType, TQOR_Section &section, const TReport_Heat &page)
{
    if (!page.IsTopTableEnabled() || m_env.RaceManager.RaceConfig().Top10TableSize <= 0)
        return QString();
    switch (raceType) {
    case TGroupType::gtPractice: {
        TReport_PracticeTable table(m_env);
        table.Build(&section);
        return table.GetTopBlock();
    }
    case TGroupType::gtTraining: {
        TReport_TrainingTable table(m_env);
        table.Build(&section);
        return table.GetTopBlock();
    }
    case TGroupType::gtQualy: {
        TReport_QualyTable table(m_env);
        table.Build(&section);
        return table.GetTopBlock();
    }
    default: return QString();
    }
}

QString TRace_ReportManager::HeatPageFileName(TGroupType raceType, const TQOR_Section &section,
                                              const TQOR_Group &group, const TQOR_Heat &heat)
{
    switch (raceType) {
    case TGroupType::gtPractice: return GetPracticeHeatFileName(section, group, heat);
    case TGroupType::gtTraining: return GetTrainingHeatFileName(section, group, heat);
    case TGroupType::gtQualy: return GetQualyHeatFileName(section, group, heat);
    case TGroupType::gtFinal: return GetFinalHeatFileName(section, group, heat);
    default: return QString();
    }
}

bool TRace_ReportManager::HasPageTemplate(const QString &fileName)
{
    // Without a page template a page would be saved empty over the one
    // there may be.
    if (!m_pageTemplate.isEmpty())
        return true;
    m_env.Services.LogLine(QStringLiteral("ReportManager: no page template (Template/Report/Template.html); "
                                          "page not written: ") +
                           fileName);
    return false;
}

QString TRace_ReportManager::MakeHeatPage(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                          uint8_t ratingKind, int resultSource, TGroupType raceType)
{
    const QString fileName = HeatPageFileName(raceType, section, group, heat);
    if (fileName.isEmpty() || fileName == kNoFile || !HasPageTemplate(fileName))
        return kNoFile;
    auto page = std::make_unique<TReport_Heat>(m_env);
    if (!page->Build(&section, group, &heat, ratingKind, resultSource))
        return kNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = page->InfoBlock();
    blocks.Data = page->GetDataBlock();
    blocks.AddOns[0] = page->GetLapChartBlock();
    blocks.AddOns[1] = raceType == TGroupType::gtFinal ? QString() : TopBlock(raceType, section, *page);
    blocks.AddOns[2] = page->GetAddOn3Block();
    blocks.AddOns[3] = page->GetAddOn4Block();
    blocks.AddOns[4] = page->GetAddOn5Block();
    return WritePage(m_pageTemplate, *page, blocks, fileName);
}

template <class Table>
QString TRace_ReportManager::MakePhaseRankingPage(TQOR_Section &section, const QString &fileName)
{
    if (fileName.isEmpty() || fileName == kNoFile || !HasPageTemplate(fileName))
        return kNoFile;
    Table table(m_env);
    if (!table.Build(&section))
        return kNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = table.InfoBlock();
    blocks.Data = table.GetRankingBlock();
    blocks.AddOns[0] = table.GetExcludedBlock();
    return WritePage(m_pageTemplate, table, blocks, fileName);
}

QString TRace_ReportManager::MakeSectionPracticeRanking(TQOR_Section &section, int variant)
{
    return MakePhaseRankingPage<TReport_PracticeTable>(section, GetSectionPracticeRankingFileName(section, variant));
}

QString TRace_ReportManager::MakeSectionTrainingRanking(TQOR_Section &section, int variant)
{
    return MakePhaseRankingPage<TReport_TrainingTable>(section, GetSectionTrainingRankingFileName(section, variant));
}

QString TRace_ReportManager::MakeSectionQualyRanking(TQOR_Section &section, int variant)
{
    return MakePhaseRankingPage<TReport_QualyTable>(section, GetSectionQualyRankingFileName(section, variant));
}

QString TRace_ReportManager::MakeSectionFinalRanking(TQOR_Section &section, int variant)
{
    const QString fileName = GetSectionFinalRankingFileName(section, variant);
    if (fileName.isEmpty() || fileName == kNoFile || !HasPageTemplate(fileName))
        return kNoFile;
    TReport_FinalTable table(m_env);
    if (!table.Build(&section))
        return kNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = table.InfoBlock();
    blocks.Data = table.GetDataText();
    return WritePage(m_pageTemplate, table, blocks, fileName);
}

QString TRace_ReportManager::MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group)
{
    const QString fileName = GetFinalGroupRankingFileName(section, group);
    if (fileName.isEmpty() || fileName == kNoFile || !HasPageTemplate(fileName))
        return kNoFile;
    TReport_FinalTable table(m_env);
    if (!table.BuildGroup(&section, &group))
        return kNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = table.InfoBlock();
    blocks.Data = table.GetDataText();
    return WritePage(m_pageTemplate, table, blocks, fileName);
}

QString TRace_ReportManager::MakePracticeHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                                    uint8_t ratingKind, int resultSource)
{
    return MakeHeatPage(section, group, heat, ratingKind, resultSource, TGroupType::gtPractice);
}

QString TRace_ReportManager::MakeTrainingHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                                    uint8_t ratingKind, int resultSource)
{
    return MakeHeatPage(section, group, heat, ratingKind, resultSource, TGroupType::gtTraining);
}

QString TRace_ReportManager::MakeQualyHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                                 uint8_t ratingKind, int resultSource)
{
    return MakeHeatPage(section, group, heat, ratingKind, resultSource, TGroupType::gtQualy);
}

QString TRace_ReportManager::MakeFinalHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                                 uint8_t ratingKind, int resultSource)
{
    return MakeHeatPage(section, group, heat, ratingKind, resultSource, TGroupType::gtFinal);
}

QString TRace_ReportManager::MakeOnlineRaceReport(const QString &name, uint8_t ratingKind, TQOR_Group &group,
                                                  TQOR_Section &section)
{
    const QString fileName = GetOnlineRaceFileName(name);
    if (fileName.isEmpty() || fileName == kNoFile)
        return kNoFile;
    auto page = std::make_unique<TReport_Heat>(m_env);
    if (!page->Build(&section, group, group.GetCurrentHeat(), ratingKind, ReportResultSource::kLive))
        return kNoFile;
    // The online template is read for each page, so that a changed one is
    // used at once.
    const QString templateFile = m_env.Services.ProgramFolder() + QStringLiteral("Template/Report/Template_online.html");
    if (FileSizeOf(templateFile) > kMaxTemplateBytes) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the online page template is too large to be read; "
                                              "no online race page: ") +
                               templateFile);
        return kNoFile;
    }
    QString text;
    if (!TextCodec::ReadTextFile(templateFile, text)) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the online page template cannot be read; "
                                              "no online race page: ") +
                               templateFile);
        return kNoFile;
    }
    TPageBlocks blocks;
    blocks.Data = page->GetDataBlock();
    blocks.AddOns[0] = page->GetLapChartBlock();
    return WritePage(TextCodec::SplitLines(text), *page, blocks, fileName);
}

// ---- The race engine's writer -------------------------------------------------------

bool TRace_ReportManager::RunWriter(const QString &page, QString &outFile, const std::function<QString()> &make)
{
    outFile = kNoFile;
    try {
        outFile = make();
    } catch (const std::exception &error) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the ") + page + QStringLiteral(" failed: ") +
                               QString::fromLocal8Bit(error.what()));
        outFile = kNoFile;
    } catch (...) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the ") + page + QStringLiteral(" failed"));
        outFile = kNoFile;
    }
    return outFile != kNoFile;
}

bool TRace_ReportManager::MakeOnlineRaceReport(const QString &reportName, const QString &caption,
                                               TQOR_Section &section, TQOR_Group &group, uint8_t ratingScheme,
                                               QString &outFile)
{
    Q_UNUSED(caption);
    return RunWriter(QStringLiteral("online race page"), outFile, [&] {
        // Without a name the page is named by the time of closing.
        const QString name =
            reportName.isEmpty() ? m_now().time().toString(QStringLiteral("HH.mm.ss")) : reportName;
        return MakeOnlineRaceReport(name, ratingScheme, group, section);
    });
}

bool TRace_ReportManager::MakeHeatReport(TGroupType raceType, TQOR_Section &section, TQOR_Group &group,
                                         TQOR_Heat *heat, uint8_t ratingScheme, QString &outFile)
{
    if (!heat) {
        outFile = kNoFile;
        return false;
    }
    // Race types without heat pages get no file name, hence no page.
    return RunWriter(QStringLiteral("heat page"), outFile, [&] {
        return MakeHeatPage(section, group, *heat, ratingScheme, ReportResultSource::kLive, raceType);
    });
}

bool TRace_ReportManager::MakeSectionRanking(TGroupType raceType, TQOR_Section &section, int variant,
                                             QString &outFile)
{
    return RunWriter(QStringLiteral("section ranking page"), outFile, [&] {
        switch (raceType) {
        case TGroupType::gtPractice: return MakeSectionPracticeRanking(section, variant);
        case TGroupType::gtTraining: return MakeSectionTrainingRanking(section, variant);
        case TGroupType::gtQualy: return MakeSectionQualyRanking(section, variant);
        case TGroupType::gtFinal: return MakeSectionFinalRanking(section, variant);
        default: return kNoFile;
        }
    });
}
