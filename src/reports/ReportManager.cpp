/*
 * Names, builds and saves the HTML pages of an event's reports below the program folder's Reports
 * directory. A maker first asks a file-name method for the path, which also creates the folders,
 * then lets a report object build its tables and hands the finished blocks to WritePage or
 * WriteValues, which fill the template lines through m_replacer and save the result. The pages
 * made from m_pageTemplate pass CanWrite before anything is built, so a missing template costs no
 * table work. kReportNoFile travels through all these steps as the mark for "no page"; some name
 * methods also return an empty text, which the makers turn into that mark. The overloads with an
 * outFile parameter wrap the makers for the race engine and turn exceptions into a log line and a
 * false result.
 */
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
#include "model/TimeTable.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/TableManager.h"
#include "reports/FinalTable.h"
#include "reports/GroupList.h"
#include "reports/ParticipantList.h"
#include "reports/PointsRanking.h"
#include "reports/RankingTable.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportHeader.h"
#include "reports/ReportHeat.h"
#include "reports/ReportRules.h"
#include "reports/ReportServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <utility>

namespace {

// Puts the folder in front of the values, so a pattern passed here has to begin with the %s that
// takes it. The folder must already end in a slash, because nothing is inserted between it and the
// name.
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
    // The empty text for other race types is what the heat list name methods test before they
    // touch a folder, so an unsupported type creates no directory.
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
    // The template lines are kept from here on: a template file changed afterwards is used only
    // after another LoadPageTemplate call. A failed read does not stop the construction;
    // HasPageTemplate tells the user when the first page is asked for.
    LoadPageTemplate(m_env.Services.ProgramFolder() + QStringLiteral("Template/Report/Template.html"));
}

TRace_ReportManager::~TRace_ReportManager() = default;

// Replaces the source of the current time, which names the online race pages and their day
// folders.
void TRace_ReportManager::SetClock(TNowSource now)
{
    // m_now is called without a test elsewhere, so it must never hold an empty function; passing
    // one puts the system clock back.
    m_now = now ? std::move(now) : TNowSource([] { return QDateTime::currentDateTime(); });
}

// ---- Folders -----------------------------------------------------------------------

bool TRace_ReportManager::ForceFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // The second check uses a new QFileInfo because the first object may keep the state it read
    // before mkpath ran. It also refuses a path that exists but is not a directory.
    if (info.isDir() || (QDir().mkpath(folder) && QFileInfo(folder).isDir())) {
        // Forgetting the folder once it exists means that a later failure of the same folder is
        // reported again instead of being swallowed as already known.
        m_reportedFolders.removeAll(folder);
        return true;
    }
    // Reported once while it keeps failing: every page of a heat asks for
    // the same folders.
    if (!m_reportedFolders.contains(folder)) {
        // Keeps the list at 64 entries at most by dropping the oldest. A dropped folder that still
        // fails is reported once more when it is next asked for.
        if (m_reportedFolders.size() >= 64)
            m_reportedFolders.removeFirst();
        m_reportedFolders.append(folder);
        m_env.Services.ReportSaveFailure(kReportProductionTitle,
                                         folder + QStringLiteral(": the folder cannot be created"));
    }
    return false;
}

// Only composes the path and creates nothing; callers pass it to ForceFolder themselves. It ends
// in a slash, and ProgramFolder() must do so too, since "Reports/" is appended to it directly.
QString TRace_ReportManager::EventFolder() const
{
    return m_env.Services.ProgramFolder() + QStringLiteral("Reports/") +
           MakeFileNameSafe(m_env.RaceManager.GetCurrentEvent().GetReportFolderName()) + u'/';
}

// The event folder, the section folder and the page folder below it, each
// made when missing; empty when one cannot be.
QString TRace_ReportManager::SectionFolder(const TQOR_Section &section, const QString &pageFolder)
{
    // The levels are made from the outside in, and the first one that fails ends the method, so
    // the user gets one message naming that level rather than one for each level below it.
    // pageFolder must end in a slash because the callers append the bare file name.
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

// Works like SectionFolder one level higher: the page folder lies directly in the event folder.
// Pages stored here therefore reach the event's Layout folder with "../" where section pages need
// "../../".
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

// The name methods accept modes 0 to 3. The 255 returned without a rule or a scheme lies above
// that range, so their "mode > 3" test answers kReportNoFile without a null check of their own.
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
    // Asking for the name already does work on disk: it makes the day folder and copies the layout
    // into it. An exception on the way becomes kReportNoFile, so the caller has one failure value
    // to test.
    try {
        const QDateTime now = m_now();
        const QString dayFolder = m_env.Services.ProgramFolder() + QStringLiteral("Reports/OnlineRace/") +
                                  MakeFileNameSafe(now.date().toString(QStringLiteral("yyyy.MM.dd"))) + u'/';
        if (!ForceFolder(dayFolder))
            return kReportNoFile;
        // Online pages lie outside the event folder, so the logo and the style sheets are placed
        // beside them. The result is ignored on purpose of keeping the page: a logo or style sheet
        // that could not be copied does not prevent it.
        CopyLayout(dayFolder, true);
        return dayFolder + MakeFileNameSafe(name) + QStringLiteral(".html");
    } catch (...) {
        return kReportNoFile;
    }
}

// Shared by the practice, training and qualifying names. The number after "h" is the group's and
// the one after "r" is the heat's: prefix Q, group 3 and heat 2 give "Q_h3_r2.html" in the page
// folder.
QString TRace_ReportManager::HeatFileName(const TQOR_Section &section, const QString &pageFolder,
                                          const QString &prefix, const TQOR_Group &group, const TQOR_Heat &heat)
{
    try {
        const QString folder = SectionFolder(section, pageFolder);
        if (folder.isEmpty())
            return kReportNoFile;
        return FileNameOf(folder, QStringLiteral("%s") + prefix + QStringLiteral("_h%d_r%d.html"),
                          {qlonglong(group.GetNumber()), qulonglong(heat.GetHeatNumber())});
    } catch (...) {
        return kReportNoFile;
    }
}

QString TRace_ReportManager::GetPracticeHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                     const TQOR_Heat &heat)
{
    return HeatFileName(section, QStringLiteral("FreePractice/"), QStringLiteral("P"), group, heat);
}

// Training pages carry the same prefix P as the practice pages, so the folder alone keeps the two
// apart: "FreePractice/" there, "Practice/" here. Merging the folders would let the pages
// overwrite each other.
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

// Finals are named by the group's report key for the section's final mode instead of the group
// number, so a section without a final scheme has no name for them. The mode is tested before any
// folder is made.
QString TRace_ReportManager::GetFinalHeatFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                  const TQOR_Heat &heat)
{
    try {
        const uint8_t mode = FinalMode(section);
        if (mode > 3)
            return kReportNoFile;
        const QString folder = SectionFolder(section, QStringLiteral("Final/"));
        if (folder.isEmpty())
            return kReportNoFile;
        // The letter before the number separates warm-ups from race heats: heat number 2 ends in
        // "_p2.html" as a warm-up and in "_r2.html" otherwise. With one letter for both, heats of
        // the same number would share a file.
        const QString pattern = heat.IsWarmUp() ? QStringLiteral("%sF_%s_p%d.html") : QStringLiteral("%sF_%s_r%d.html");
        return FileNameOf(folder, pattern, {group.GetHeatReportKey(mode), qulonglong(heat.GetHeatNumber())});
    } catch (...) {
        return kReportNoFile;
    }
}

// Adds a fixed file name to the event's Ranking folder, so making an event ranking again writes
// over the former page.
QString TRace_ReportManager::EventRankingName(const QString &fileName)
{
    const QString folder = EventSubFolder(QStringLiteral("Ranking/"));
    return folder.isEmpty() ? kReportNoFile : folder + fileName;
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
    // Variant 0 gives for example "Q_Ranking.html" and variant 1 "Q_Ranking_M.html". Any other
    // number is refused before the folders are made.
    if (variant != 0 && variant != 1)
        return kReportNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kReportNoFile;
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

// Final mode 3 answers with an empty text and an unknown mode with kReportNoFile. CanWrite refuses
// both, but a caller that compares with kReportNoFile alone would take the empty text for a file
// name.
QString TRace_ReportManager::GetFinalGroupRankingFileName(const TQOR_Section &section, const TQOR_Group &group)
{
    const uint8_t mode = FinalMode(section);
    if (mode == 3)
        return QString();
    if (mode > 3)
        return kReportNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kReportNoFile;
    // Under mode 2 the group's key is asked for as kLetter, under modes 0 and 1 as
    // kLevelAndLetter. GroupHeatListName makes the same choice, and both must change together if
    // the ranking and the heat list of a group are to carry the same key.
    const int kind = mode == 2 ? ReportKeyKind::kLetter : ReportKeyKind::kLevelAndLetter;
    return folder + QStringLiteral("F_Ranking_") + group.GetReportKey(kind) + QStringLiteral(".html");
}

// The template key is part of the name, so lists made from different templates stand side by side:
// key 12 gives "Participants_12.html". The section's list has the same file name but lies in the
// section's own Lists folder.
QString TRace_ReportManager::GetParticipantListFileName(int templateKey)
{
    const QString folder = EventSubFolder(QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return FileNameOf(folder, QStringLiteral("%sParticipants_%d.html"), {qlonglong(templateKey)});
}

QString TRace_ReportManager::GetSectionParticipantListFileName(const TQOR_Section &section, int templateKey)
{
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return FileNameOf(folder, QStringLiteral("%sParticipants_%d.html"), {qlonglong(templateKey)});
}

// The text, not the template key, tells these lists apart. Two templates used for the same section
// and country therefore write to the same file.
QString TRace_ReportManager::GetCountryParticipantListFileName(const TQOR_Section &section, const QString &text)
{
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return folder + QStringLiteral("Participants_") + MakeFileNameSafe(text) + QStringLiteral(".html");
}

// The race type is checked before the folder, so a type without heats fails without leaving an
// empty Lists folder. For qualifying and template key 5 the name is "Q_Heats_5.html".
QString TRace_ReportManager::GetHeatListFileName(TGroupType raceType, int templateKey)
{
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kReportNoFile;
    const QString folder = EventSubFolder(QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return FileNameOf(folder, QStringLiteral("%s%s_%d.html"), {part, qlonglong(templateKey)});
}

QString TRace_ReportManager::GetSectionHeatListFileName(const TQOR_Section &section, TGroupType raceType,
                                                        int templateKey)
{
    const QString part = HeatsPart(raceType);
    if (part.isEmpty())
        return kReportNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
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
        return kReportNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return folder + part + u'_' + MakeFileNameSafe(text) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetCountryGroupHeatListFileName(const TQOR_Section &section, const TQOR_Group &group,
                                                             const QString &text)
{
    // Passing the address of the text is what asks for the country suffix; the plain group list
    // passes a null pointer.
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
        return kReportNoFile;
    QString key;
    // Finals are identified by their report key and the other race types by the group number. The
    // mode checks stand before SectionFolder, so a final without a usable mode creates no
    // directory.
    if (raceType == TGroupType::gtFinal) {
        const uint8_t mode = FinalMode(section);
        if (mode == 3)
            return QString();
        if (mode > 3)
            return kReportNoFile;
        key = group.GetReportKey(mode == 2 ? ReportKeyKind::kLetter : ReportKeyKind::kLevelAndLetter);
    } else {
        // Group number 7 gives the key "g7", and for qualifying the whole name "Q_Heats_g7.html".
        key = FillPlaceholders(QStringLiteral("g%d"), {qlonglong(group.GetNumber())});
    }
    const QString folder = SectionFolder(section, QStringLiteral("Lists/"));
    if (folder.isEmpty())
        return kReportNoFile;
    QString name = folder + part + u'_' + key;
    // Tests the pointer and not the content, so an empty text still adds the underscore and stays
    // apart from the list of the whole group.
    if (text)
        name += u'_' + MakeFileNameSafe(*text);
    return name + QStringLiteral(".html");
}

QString TRace_ReportManager::GetRankingListFileName(const TQOR_Section &section, int kind)
{
    static const char *const kNames[] = {"Ranking", "RankingLic", "RankingUnlic", "RankingLevel"};
    // The kind is used directly as index into kNames, so this range and the number of names must
    // change together. Kind 0 gives "Ranking.html" and kind 3 "RankingLevel.html".
    if (kind < 0 || kind > 3)
        return kReportNoFile;
    const QString folder = SectionFolder(section, QStringLiteral("Ranking/"));
    if (folder.isEmpty())
        return kReportNoFile;
    return folder + QLatin1String(kNames[kind]) + QStringLiteral(".html");
}

QString TRace_ReportManager::GetTimeSchedulePath(const QString &name)
{
    const QString folder = EventSubFolder(QStringLiteral("TimeSchedule/"));
    if (folder.isEmpty())
        return kReportNoFile;
    // An empty name asks for the folder itself, with its closing slash, and not for a file.
    return name.isEmpty() ? folder : folder + name + QStringLiteral(".html");
}

// ---- Layout copies -----------------------------------------------------------------

bool TRace_ReportManager::CopyLayout(const QString &folder, bool logoOnly)
{
    // Copies the images, or with logoOnly just the logo, and in both cases the style sheets from
    // the program's Template/Layout into a Layout folder below the given one. A failure in one
    // half does not keep the other from being tried.
    const QString source = m_env.Services.ProgramFolder() + QStringLiteral("Template/Layout/");
    bool ok = true;
    const QString images = folder + QStringLiteral("Layout/Images/");
    if (ForceFolder(images)) {
        QStringList files;
        if (logoOnly) {
            // A logo that is not set or not there is left out without counting as a failure; only
            // a copy that was tried and failed makes the result false.
            const QString logo = m_env.Services.LogoFileName();
            if (!logo.isEmpty() && QFileInfo(source + QStringLiteral("Images/") + logo).isFile())
                files.append(logo);
        } else {
            ListFiles(source + QStringLiteral("Images/"), false, files, false);
        }
        // The copy stands before "&& ok" so that it runs for each file even after an earlier one
        // failed. Turned round, the first failure would skip all the remaining files.
        for (const QString &file : files)
            ok = CopyOneFile(source + QStringLiteral("Images/") + file, images + file, true, true) && ok;
    } else {
        ok = false;
    }
    const QString css = folder + QStringLiteral("Layout/CSS/");
    if (ForceFolder(css)) {
        QStringList files;
        ListFiles(source + QStringLiteral("CSS/"), false, files, false);
        // Other files lying in the CSS folder are dropped from the list and are not copied to the
        // reports.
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
    // No loaded event counts as success, since there is nothing to copy and a false result would
    // look like a copy error.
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
    // Without a loaded event there is no event folder to fill.
    if (!m_env.RaceManager.IsEventLoaded())
        return true;
    // Every section's header, index and empty page with filetime.php.
    bool ok = BuildSectionStartPages(m_env);
    // The layout first: the event's own logo then replaces the shipped
    // image of that name.
    ok = CopyEventLayout() && ok;
    // As with the step before it, the call stands to the left of "&& ok", so the logo is copied
    // even when the start pages or the layout failed, while the result still tells of the failure.
    ok = CopyEventLogo(m_env, EventFolder()) && ok;
    return ok;
}

// ---- Page template -----------------------------------------------------------------

void TRace_ReportManager::LoadPageTemplate(const QString &file)
{
    // Both are reset before the read: a file that then fails leaves no lines of the former
    // template behind, and the user can be told anew that the template is missing.
    m_pageTemplate.clear();
    m_templateMissingReported = false;
    // The size is checked before the file is read, so an oversized template never gets into
    // memory.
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
    // m_lastSaveFailed describes the latest save only, and a later page that succeeds sets it back
    // to false; m_saveFailures keeps counting. A page given up before this point changes neither
    // of them.
    m_lastSaveFailed = !m_replacer.SaveResult(fileName, &error, TFlushToDisk::No);
    if (m_lastSaveFailed) {
        ++m_saveFailures;
        // The error text of the replacer is preferred; when it gave none, the user still sees
        // which file could not be written.
        m_env.Services.ReportSaveFailure(kReportProductionTitle,
                                         error.isEmpty() ? fileName + QStringLiteral(": cannot be written") : error);
    }
    return !m_lastSaveFailed;
}

// Joins what each page object supplies itself, such as title, event name and event block, with the
// blocks its maker has gathered. The page must have been built before, and its template choice
// decides the style sheet unless the blocks name another.
QString TRace_ReportManager::WritePage(const QStringList &templateLines, TReport_Base &page,
                                       const TPageBlocks &blocks, const QString &fileName)
{
    TPageValues values;
    // The prefix leads from the page to the folder that holds Layout. A page in
    // <event>/<section>/Qualifying/ needs "../../" to reach the event folder, while an online race
    // page has Layout beside it and leaves the prefix empty.
    values.Css = blocks.CssPrefix + (blocks.StyleSheet.isEmpty() ? page.GetStyleSheetRef() : blocks.StyleSheet);
    values.Title = page.Title();
    values.EventName = page.EventName();
    values.ProductLine = page.ProductLine();
    values.EventBlock = page.EventBlock();
    values.Info = blocks.Info;
    values.Data = blocks.Data;
    for (int i = 0; i < 5; ++i)
        values.AddOns[i] = blocks.AddOns[i];
    return WriteValues(templateLines, values, fileName);
}

QString TRace_ReportManager::WriteValues(const QStringList &templateLines, const TPageValues &values,
                                         const QString &fileName)
{
    // Starts each page from an empty replacer, because the pairs below are added one by one and
    // those of the page before must not take part.
    m_replacer.Clear();
    m_replacer.SourceLines() = templateLines;
    // The spelling of each placeholder has to agree with the template files letter for letter. A
    // changed text here without the same change there leaves the placeholder unreplaced on the
    // page.
    const std::pair<QString, QString> pairs[] = {
        {QStringLiteral("[$CSS_REFERENZ]"), values.Css},
        {QStringLiteral("[$ENCODING]"), m_env.Services.Encoding()},
        {QStringLiteral("[$REPORT_TITLE]"), values.Title},
        {QStringLiteral("[$EVEMT_NAME]"), values.EventName},
        {QStringLiteral("[$QOR_INFO]"), values.ProductLine},
        {QStringLiteral("[$REPORT_HEADER]"), values.EventBlock},
        {QStringLiteral("[$REPORT_INFO]"), values.Info},
        {QStringLiteral("[$REPORT_DATA]"), values.Data},
        {QStringLiteral("[$REPORT_ADDON_1]"), values.AddOns[0]},
        {QStringLiteral("[$REPORT_ADDON_2]"), values.AddOns[1]},
        {QStringLiteral("[$REPORT_ADDON_3]"), values.AddOns[2]},
        {QStringLiteral("[$REPORT_ADDON_4]"), values.AddOns[3]},
        {QStringLiteral("[$REPORT_ADDON_5]"), values.AddOns[4]},
        {QStringLiteral("[$REPORT_FOOTER]"), QString()},
    };
    // A template that repeats a placeholder very often would multiply the
    // page's blocks: such a page is not made.
    qsizetype estimate = 0;
    // Each line counts with 2 characters more for its line end.
    for (const QString &line : templateLines)
        estimate += line.size() + 2;
    for (const auto &[placeholder, value] : pairs) {
        m_replacer.AddPair(placeholder, value);
        // Adds the value's length for each place it will fill: a template of 10000 characters with
        // a data block of 50000 used three times comes to 160000. The placeholders' own lengths
        // are not taken off, so the figure lies slightly high. Once the limit is passed the
        // counting stops, as the page is refused anyway.
        if (!value.isEmpty() && estimate <= kMaxPageChars)
            estimate += CountOccurrences(templateLines, placeholder) * value.size();
    }
    if (estimate > kMaxPageChars) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the page template repeats its placeholders too often; "
                                              "page not written: ") +
                               fileName);
        // Drops the large values again, since no save follows that would use them.
        m_replacer.Clear();
        return kReportNoFile;
    }

    m_replacer.Execute();
    // The file name goes back only after a successful save, so callers may take any other result
    // than kReportNoFile as a page on disk.
    return SavePage(fileName) ? fileName : kReportNoFile;
}

QString TRace_ReportManager::TopBlock(TGroupType raceType, TQOR_Section &section, const TReport_Heat &page)
{
    // Both the column in the heat page's result template and a table size above 0 are needed. The
    // page must therefore have been built before, or its column is not yet known.
    if (!page.IsTopTableEnabled() || m_env.RaceManager.RaceConfig().Top10TableSize <= 0)
        return QString();
    // Only the first places are built: every heat page of a section would
    // otherwise write the section's whole table again to show ten rows.
    switch (raceType) {
    case TGroupType::gtPractice: {
        TReport_PracticeTable table(m_env);
        table.BuildTop(&section);
        return table.GetTopBlock();
    }
    case TGroupType::gtTraining: {
        TReport_TrainingTable table(m_env);
        table.BuildTop(&section);
        return table.GetTopBlock();
    }
    case TGroupType::gtQualy: {
        TReport_QualyTable table(m_env);
        table.BuildTop(&section);
        return table.GetTopBlock();
    }
    default: return QString();
    }
}

// The given race type decides the name, not the type stored in the group. A type without heat
// pages gets an empty text, which CanWrite refuses.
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
    // there may be: no page is written, and the user learns it once.
    if (!m_pageTemplate.isEmpty())
        return true;
    // One message serves all pages until LoadPageTemplate resets the flag; closing a heat asks for
    // several pages and would otherwise repeat it for each.
    if (!m_templateMissingReported) {
        m_templateMissingReported = true;
        m_env.Services.ReportSaveFailure(
            kReportProductionTitle,
            m_env.Services.ProgramFolder() + QStringLiteral("Template/Report/Template.html") +
                QStringLiteral(": the page template is missing or empty; no report page is written (") + fileName +
                u')');
    }
    return false;
}

// The common gate of the makers, to be passed before a report object is built. The name is tested
// first, so the message about a missing template appears only for a page that would really have
// been written.
bool TRace_ReportManager::CanWrite(const QString &fileName)
{
    return !fileName.isEmpty() && fileName != kReportNoFile && HasPageTemplate(fileName);
}

// Common path of the four heat pages, both for live results and for rebuilding from stored ones.
// The name is settled before the page object is built, so a heat that cannot be saved costs no
// result table and no lap charts.
QString TRace_ReportManager::MakeHeatPage(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat,
                                          uint8_t ratingKind, int resultSource, TGroupType raceType)
{
    const QString fileName = HeatPageFileName(raceType, section, group, heat);
    if (!CanWrite(fileName))
        return kReportNoFile;
    auto page = std::make_unique<TReport_Heat>(m_env);
    // A failed build leaves an existing page of this heat untouched, because nothing has been
    // written yet.
    if (!page->Build(&section, group, &heat, ratingKind, resultSource))
        return kReportNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = page->InfoBlock();
    blocks.Data = page->GetDataBlock();
    blocks.AddOns[0] = page->GetLapChartBlock();
    // Finals never show the Top-N table, whatever their template says. For the other types
    // TopBlock decides from the page built above.
    blocks.AddOns[1] = raceType == TGroupType::gtFinal ? QString() : TopBlock(raceType, section, *page);
    blocks.AddOns[2] = page->GetAddOn3Block();
    blocks.AddOns[3] = page->GetAddOn4Block();
    blocks.AddOns[4] = page->GetAddOn5Block();
    return WritePage(m_pageTemplate, *page, blocks, fileName);
}

// Builds the ranking page of one phase of a section. The table type has to offer Build, InfoBlock,
// GetRankingBlock and GetExcludedBlock; the excluded drivers go into the first add-on place, below
// or beside the ranking as the template arranges it.
template <class Table>
QString TRace_ReportManager::MakePhaseRankingPage(TQOR_Section &section, const QString &fileName)
{
    if (!CanWrite(fileName))
        return kReportNoFile;
    Table table(m_env);
    if (!table.Build(&section))
        return kReportNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = table.InfoBlock();
    blocks.Data = table.GetRankingBlock();
    blocks.AddOns[0] = table.GetExcludedBlock();
    return WritePage(m_pageTemplate, table, blocks, fileName);
}

// The variant takes part in the file name alone; the table is built from the section in the same
// way for both. An unknown variant yields kReportNoFile as name and ends in CanWrite.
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

// Not made by MakePhaseRankingPage because the final table delivers its content as one text
// through GetDataText and has no separate block of excluded drivers.
QString TRace_ReportManager::MakeSectionFinalRanking(TQOR_Section &section, int variant)
{
    const QString fileName = GetSectionFinalRankingFileName(section, variant);
    if (!CanWrite(fileName))
        return kReportNoFile;
    TReport_FinalTable table(m_env);
    if (!table.Build(&section))
        return kReportNoFile;
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = table.InfoBlock();
    blocks.Data = table.GetDataText();
    return WritePage(m_pageTemplate, table, blocks, fileName);
}

// Under final mode 3 the file name is empty, so CanWrite ends the method and the caller receives
// kReportNoFile, not the empty text.
QString TRace_ReportManager::MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group)
{
    const QString fileName = GetFinalGroupRankingFileName(section, group);
    if (!CanWrite(fileName))
        return kReportNoFile;
    TReport_FinalTable table(m_env);
    if (!table.BuildGroup(&section, &group))
        return kReportNoFile;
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

// Makes the page of the group's current heat from live results. It does not use CanWrite, because
// it has a template of its own and must work even when the ordinary page template is missing.
QString TRace_ReportManager::MakeOnlineRaceReport(const QString &name, uint8_t ratingKind, TQOR_Group &group,
                                                  TQOR_Section &section)
{
    const QString fileName = GetOnlineRaceFileName(name);
    if (fileName.isEmpty() || fileName == kReportNoFile)
        return kReportNoFile;
    auto page = std::make_unique<TReport_Heat>(m_env);
    if (!page->Build(&section, group, group.GetCurrentHeat(), ratingKind, ReportResultSource::kLive))
        return kReportNoFile;
    // The online template is read for each page, so that a changed one is
    // used at once.
    const QString templateFile = m_env.Services.ProgramFolder() + QStringLiteral("Template/Report/Template_online.html");
    // A template that cannot be read costs the page, never the closing of
    // the heat; the user learns it.
    if (FileSizeOf(templateFile) > kMaxTemplateBytes) {
        m_env.Services.ReportSaveFailure(
            kReportProductionTitle,
            templateFile + QStringLiteral(": the online page template is too large to be read; "
                                          "no online race page: ") +
                fileName);
        return kReportNoFile;
    }
    QString text;
    if (!TextCodec::ReadTextFile(templateFile, text)) {
        m_env.Services.ReportSaveFailure(
            kReportProductionTitle,
            templateFile + QStringLiteral(": the online page template cannot be read; no online race page: ") +
                fileName);
        return kReportNoFile;
    }
    // CssPrefix stays empty because GetOnlineRaceFileName has put the Layout folder beside the
    // page. Info and the other add-ons are left empty, so their placeholders vanish from the page.
    TPageBlocks blocks;
    blocks.Data = page->GetDataBlock();
    blocks.AddOns[0] = page->GetLapChartBlock();
    return WritePage(TextCodec::SplitLines(text), *page, blocks, fileName);
}

// ---- The race engine's writer -------------------------------------------------------

bool TRace_ReportManager::RunWriter(const QString &page, QString &outFile, const std::function<QString()> &make)
{
    // Set before the call so that outFile holds a defined answer on each way out, also when make
    // throws before it returns a name.
    outFile = kReportNoFile;
    try {
        outFile = make();
    } catch (const std::exception &error) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the ") + page + QStringLiteral(" failed: ") +
                               QString::fromLocal8Bit(error.what()));
        outFile = kReportNoFile;
    } catch (...) {
        m_env.Services.LogLine(QStringLiteral("ReportManager: the ") + page + QStringLiteral(" failed"));
        outFile = kReportNoFile;
    }
    // Compares with kReportNoFile alone, so an empty text returned by make would count as success.
    // Makers passed in here must turn empty names into kReportNoFile, as CanWrite and the check in
    // the online maker do.
    return outFile != kReportNoFile;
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
        // Calls the overload that takes the name first and returns the path; the differing
        // arguments keep it from calling itself.
        return MakeOnlineRaceReport(name, ratingScheme, group, section);
    });
}

bool TRace_ReportManager::MakeHeatReport(TGroupType raceType, TQOR_Section &section, TQOR_Group &group,
                                         TQOR_Heat *heat, uint8_t ratingScheme, QString &outFile)
{
    // The lambda below dereferences the heat, so a missing one has to be answered before it, with
    // outFile set as RunWriter would have done.
    if (!heat) {
        outFile = kReportNoFile;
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
    // The race type picks the table class. A type without a ranking gives kReportNoFile and thus
    // false, without a log line, since that is no error.
    return RunWriter(QStringLiteral("section ranking page"), outFile, [&] {
        switch (raceType) {
        case TGroupType::gtPractice: return MakeSectionPracticeRanking(section, variant);
        case TGroupType::gtTraining: return MakeSectionTrainingRanking(section, variant);
        case TGroupType::gtQualy: return MakeSectionQualyRanking(section, variant);
        case TGroupType::gtFinal: return MakeSectionFinalRanking(section, variant);
        default: return kReportNoFile;
        }
    });
}

// ---- Lists and points rankings --------------------------------------------------

// The "values per page kind" of the single list pages: every one lies in a
// section's sub-folder.
TRace_ReportManager::TPageBlocks TRace_ReportManager::BlocksOf(TReport_Participant &page)
{
    // MakeSinglePage picks one of these overloads by the type of its page object, so a further
    // page type needs a BlocksOf of its own. The participant list fills only the data place and
    // leaves the info place empty.
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Data = page.GetBlock();
    return blocks;
}

TRace_ReportManager::TPageBlocks TRace_ReportManager::BlocksOf(TReport_Group &page)
{
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = page.InfoBlock();
    blocks.Data = page.GetData();
    return blocks;
}

TRace_ReportManager::TPageBlocks TRace_ReportManager::BlocksOf(TReport_RankingTable &page)
{
    TPageBlocks blocks;
    blocks.CssPrefix = QStringLiteral("../../");
    blocks.Info = page.InfoBlock();
    blocks.Data = page.GetBlock();
    return blocks;
}

// Frame for a page made by one report object: check the name, create the object, let the callback
// build it, collect its blocks and write. The callback returns false when there is nothing to
// show, and then no file is touched.
template <class Page, class Build>
QString TRace_ReportManager::MakeSinglePage(const QString &fileName, Build build, const QString &styleSheet)
{
    if (!CanWrite(fileName))
        return kReportNoFile;
    Page page(m_env);
    if (!build(page))
        return kReportNoFile;
    TPageBlocks blocks = BlocksOf(page);
    // An empty style sheet leaves the choice to the page object, see WritePage; the section heat
    // lists pass the default one to override it.
    blocks.StyleSheet = styleSheet;
    return WritePage(m_pageTemplate, page, blocks, fileName);
}

namespace {

// The template key of a list configuration; -1 without one.
int TemplateKeyOf(const TReport_Configuration *configuration)
{
    return configuration ? configuration->GetTemplateKey() : -1;
}

// A section's block on an event-wide ranking page.
QString SectionRankingBlock(const TReport_PhaseTable &table)
{
    // Event-wide pages have a single info place for all sections, so each section carries its info
    // block and its excluded drivers along inside its data.
    return table.InfoBlock() + table.GetRankingBlock() + table.GetExcludedBlock();
}

// Overload for finals, chosen by the table type in MakeEventRanking; GetDataText already holds all
// of the final table's content.
QString SectionRankingBlock(const TReport_FinalTable &table) { return table.InfoBlock() + table.GetDataText(); }

} // namespace

QString TRace_ReportManager::MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &section)
{
    // Checked before the name is formed, because TemplateKeyOf would otherwise put -1 into it.
    if (!configuration)
        return kReportNoFile;
    return MakeSinglePage<TReport_Participant>(
        GetSectionParticipantListFileName(section, TemplateKeyOf(configuration)),
        [&](TReport_Participant &page) { return page.Build(configuration, section); });
}

QString TRace_ReportManager::MakeSectionParticipantListForCountry(TReport_Configuration *configuration,
                                                                  TQOR_Section &section, const QString &country)
{
    if (!configuration)
        return kReportNoFile;
    return MakeSinglePage<TReport_Participant>(
        GetCountryParticipantListFileName(section, country),
        [&](TReport_Participant &page) { return page.BuildCountry(configuration, section, country); });
}

// A group under final mode 3 has an empty list name, so no page is made for it and the callback is
// not run.
QString TRace_ReportManager::MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                               TQOR_Group &group)
{
    if (!configuration)
        return kReportNoFile;
    return MakeSinglePage<TReport_Group>(GetGroupHeatListFileName(section, group), [&](TReport_Group &page) {
        return page.BuildGroup(configuration, section, 0, group);
    });
}

QString TRace_ReportManager::MakeGroupHeatListForCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                                         const QString &country, TQOR_Group &group)
{
    if (!configuration)
        return kReportNoFile;
    return MakeSinglePage<TReport_Group>(GetCountryGroupHeatListFileName(section, group, country),
                                         [&](TReport_Group &page) {
                                             return page.BuildGroupCountry(configuration, section, country, group);
                                         });
}

QString TRace_ReportManager::MakeSectionHeatListForCountry(TReport_Configuration *configuration,
                                                           TQOR_Section &section, const QString &country,
                                                           TGroupType raceType)
{
    if (!configuration)
        return kReportNoFile;
    return MakeSinglePage<TReport_Group>(GetCountrySectionHeatListFileName(section, raceType, country),
                                         [&](TReport_Group &page) {
                                             return page.BuildCountry(configuration, section, country, raceType);
                                         });
}

// Unlike the list makers this one accepts a null configuration and hands it on to Build;
// MakeRankingTableDefault relies on that. The kind serves twice, for the file name and for the
// content.
QString TRace_ReportManager::MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &section,
                                              int32_t level, int kind)
{
    return MakeSinglePage<TReport_RankingTable>(GetRankingListFileName(section, kind), [&](TReport_RankingTable &page) {
        return page.Build(configuration, section, level, kind);
    });
}

QString TRace_ReportManager::MakeRankingTableDefault(TQOR_Section &section, int kind)
{
    return MakeRankingTable(nullptr, section, -1, kind);
}

// ---- Pages gathered from several sections or groups -------------------------------

void TRace_ReportManager::TakeHead(TGatheredPage &gathered, TReport_Base &page) const
{
    // Copies the head texts of one page object, as the gathered page has no object of its own.
    // HasHead lets the list of chosen groups see whether a head was already taken.
    gathered.Values.Title = page.Title();
    gathered.Values.EventName = page.EventName();
    gathered.Values.ProductLine = page.ProductLine();
    gathered.Values.EventBlock = page.EventBlock();
    gathered.HasHead = true;
}

// Each block gets a full-width table of its own, so the blocks of several sections or groups stand
// below each other. The order of the calls is the order on the page.
void TRace_ReportManager::AppendBlock(TGatheredPage &gathered, const QString &block)
{
    gathered.Values.Data += QStringLiteral("<table width=\"100%\"><tr><td>");
    gathered.Values.Data += block;
    gathered.Values.Data += QStringLiteral("</td></tr></table>");
}

QString TRace_ReportManager::DefaultStyleSheet()
{
    // A fresh page object has chosen no template: the default style sheet.
    return TReport_Base(m_env).GetStyleSheetRef();
}

void TRace_ReportManager::PostNoScheduleEntries(bool anyGroups)
{
    // The message is meant for users who chose schedule order but have no entries. Without groups
    // of that race type the list would be empty in either order, so nothing is said.
    if (anyGroups && m_env.RaceManager.RaceConfig().ShowInfoMessage)
        m_env.Services.PostInformation(kReportProductionTitle, 21043, 5000);
}

// Rebuilds the classification of each section and gathers the tables on one page. The result is
// the first section's configuration with the output file set. A null result does not prove that no
// page exists: it also comes when the first section gave no table but the page was written.
template <class Table>
TReport_Configuration *TRace_ReportManager::MakeEventRanking(const QString &fileName, TGroupType raceType)
{
    if (!CanWrite(fileName))
        return nullptr;
    TGatheredPage gathered;
    // Without the first section's table the page still finds its style
    // sheet.
    gathered.Values.Css = QStringLiteral("../Layout/CSS/qor.css");
    TReport_Configuration *configuration = nullptr;
    const TRace_SectionManager &sections = m_env.RaceManager.GetSectionManager();
    TRace_TableManager &tables = m_env.RaceManager.TableManager();
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        TQOR_Section *section = sections.GetSection(i);
        if (!section)
            continue;
        // The classification of the phase anew; a section whose rebuild
        // fails is left out like one without a table.
        try {
            // The classification has to be rebuilt before the table object below is filled, or the
            // page would show the standings of an earlier run. The default case serves the finals.
            switch (raceType) {
            case TGroupType::gtPractice: tables.BuildPracticeTable(section, 0, 0, 0); break;
            case TGroupType::gtTraining: tables.BuildTrainingTable(section, 0, 0, 0); break;
            case TGroupType::gtQualy: tables.BuildQualyTable(section, 0, 0, 0); break;
            default: tables.BuildFinalTable(section, nullptr, 0); break;
            }
        } catch (const std::exception &error) {
            m_env.Services.LogLine(QStringLiteral("ReportManager: the classification of ") + section->GetCode() +
                                   QStringLiteral(" could not be built: ") + QString::fromLocal8Bit(error.what()));
            continue;
        }
        Table table(m_env);
        if (!table.Build(section))
            continue;
        // The first section's page object gives the page its head; when
        // that section gave no table, the page has none.
        if (i == 0) {
            // Tests the section's index, not the first success. If section 0 is skipped and
            // section 1 delivers, the page shows section 1's table under an empty head and the
            // style sheet set above.
            configuration = table.Configuration();
            gathered.Values.Css = QStringLiteral("../") + table.GetStyleSheetRef();
            TakeHead(gathered, table);
        }
        AppendBlock(gathered, SectionRankingBlock(table));
    }
    // Written even when no section gave a table; the page then has an empty data block and
    // replaces an older one.
    if (WriteValues(m_pageTemplate, gathered.Values, fileName) == kReportNoFile)
        return nullptr;
    // The configuration learns its output file only after the save succeeded, so it does not point
    // to a page that could not be written.
    if (configuration)
        configuration->SetOutputFile(fileName);
    return configuration;
}

TReport_Configuration *TRace_ReportManager::MakeEventPracticeRanking()
{
    return MakeEventRanking<TReport_PracticeTable>(GetEventPracticeRankingFileName(), TGroupType::gtPractice);
}

TReport_Configuration *TRace_ReportManager::MakeEventTrainingRanking()
{
    return MakeEventRanking<TReport_TrainingTable>(GetEventTrainingRankingFileName(), TGroupType::gtTraining);
}

TReport_Configuration *TRace_ReportManager::MakeEventQualyRanking()
{
    return MakeEventRanking<TReport_QualyTable>(GetEventQualyRankingFileName(), TGroupType::gtQualy);
}

TReport_Configuration *TRace_ReportManager::MakeEventFinalRanking()
{
    return MakeEventRanking<TReport_FinalTable>(GetEventFinalRankingFileName(), TGroupType::gtFinal);
}

QString TRace_ReportManager::MakeEventParticipantList(TReport_Configuration *configuration)
{
    if (!configuration)
        return kReportNoFile;
    const QString fileName = GetParticipantListFileName(TemplateKeyOf(configuration));
    if (!CanWrite(fileName))
        return kReportNoFile;
    TGatheredPage gathered;
    // One "../" is enough, as the event's Lists folder lies directly below the event folder that
    // holds Layout. This value stays when the first section gives no list.
    gathered.Values.Css = QStringLiteral("../Layout/CSS/qor.css");
    const TRace_SectionManager &sections = m_env.RaceManager.GetSectionManager();
    for (int i = 0; i < sections.GetSectionCount(); ++i) {
        TQOR_Section *section = sections.GetSection(i);
        if (!section)
            continue;
        TReport_Participant page(m_env);
        if (!page.Build(configuration, *section))
            continue;
        // As with the event rankings, the head and the style sheet come from the section with
        // index 0 or not at all; the later sections add only their blocks.
        if (i == 0) {
            gathered.Values.Css = QStringLiteral("../") + page.GetStyleSheetRef();
            TakeHead(gathered, page);
        }
        AppendBlock(gathered, page.GetBlock());
    }
    return WriteValues(m_pageTemplate, gathered.Values, fileName);
}

// Lists the heats of one race type for all sections, either group by group in the order of the
// time schedule or section by section. The schedule order needs the setting and at least one entry
// of this type; otherwise the section order is used.
QString TRace_ReportManager::MakeEventHeatList(TReport_Configuration *configuration, TGroupType raceType)
{
    if (!configuration)
        return kReportNoFile;
    const QString fileName = GetHeatListFileName(raceType, TemplateKeyOf(configuration));
    if (!CanWrite(fileName))
        return kReportNoFile;
    TGatheredPage gathered;
    // The heat lists always use the default style sheet.
    gathered.Values.Css = QStringLiteral("../") + DefaultStyleSheet();
    const TRace_SectionManager &sections = m_env.RaceManager.GetSectionManager();
    const bool bySchedule = m_env.RaceManager.RaceConfig().UseTimeScheduleOrder;
    // With the setting off the collection stays empty, so the one test below covers both "not
    // wanted" and "nothing scheduled".
    const TTimeTableItemRefs entries =
        bySchedule ? m_env.RaceManager.TimeSchedule().CollectItemsOfType(int(raceType)) : TTimeTableItemRefs();
    if (!entries.empty()) {
        // In schedule order; an entry whose section or group is gone is
        // left out (and when it is the first, so is the page's head).
        for (size_t j = 0; j < entries.size(); ++j) {
            // Entries hold keys, not pointers, and may refer to a section that no longer exists;
            // then the group is not looked up and the entry is passed over.
            TQOR_Section *section = sections.FindByKey(uint32_t(entries[j]->GetSectionId()));
            TQOR_Group *group = section ? sections.FindGroup(raceType, *entries[j]) : nullptr;
            if (!group)
                continue;
            TReport_Group page(m_env);
            if (!page.BuildGroup(configuration, *section, 1, *group))
                continue;
            if (j == 0)
                TakeHead(gathered, page);
            // The info block is left out here, while the section order below puts it before each
            // section's data.
            AppendBlock(gathered, page.GetData());
        }
    } else {
        bool anyGroups = false;
        for (int i = 0; i < sections.GetSectionCount(); ++i) {
            TQOR_Section *section = sections.GetSection(i);
            if (!section)
                continue;
            // Counted before the build, so groups also count when their section gives no list; the
            // message afterwards depends on this.
            anyGroups = anyGroups || section->HasGroups(raceType);
            TReport_Group page(m_env);
            if (!page.BuildAll(configuration, *section, raceType))
                continue;
            if (i == 0)
                TakeHead(gathered, page);
            AppendBlock(gathered, page.InfoBlock() + page.GetData());
        }
        // Only with the setting on is the section order a fallback the user should hear about.
        if (bySchedule)
            PostNoScheduleEntries(anyGroups);
    }
    return WriteValues(m_pageTemplate, gathered.Values, fileName);
}

// Serves both the list of all groups and the list of chosen ones; a null pointer for chosen means
// all. An empty list is not the same: it lets no scheduled group through. Both use the same file
// name, so the latest call decides what the page shows.
QString TRace_ReportManager::MakeSectionHeatListOf(TReport_Configuration *configuration, TQOR_Section &section,
                                                  TGroupType raceType, const QList<const TQOR_Group *> *chosen)
{
    if (!configuration)
        return kReportNoFile;
    const QString fileName = GetSectionHeatListFileName(section, raceType, TemplateKeyOf(configuration));
    if (!CanWrite(fileName))
        return kReportNoFile;
    // The heat lists always use the default style sheet.
    const QString styleSheet = DefaultStyleSheet();
    const bool bySchedule = m_env.RaceManager.RaceConfig().UseTimeScheduleOrder;
    const TTimeTableItemRefs entries =
        bySchedule ? m_env.RaceManager.TimeSchedule().CollectItemsOfSection(int32_t(section.GetKey()), int(raceType))
                   : TTimeTableItemRefs();
    if (!entries.empty()) {
        TGatheredPage gathered;
        gathered.Values.Css = QStringLiteral("../../") + styleSheet;
        const TRace_SectionManager &sections = m_env.RaceManager.GetSectionManager();
        for (size_t j = 0; j < entries.size(); ++j) {
            TQOR_Group *group = sections.FindGroup(raceType, *entries[j]);
            // Groups are compared by pointer, so the chosen list must hold the same objects that
            // the section manager returns.
            if (!group || (chosen && !chosen->contains(group)))
                continue;
            TReport_Group page(m_env);
            if (!page.BuildGroup(configuration, section, 0, *group))
                continue;
            // All groups: the head of the first entry; chosen groups: of
            // the first group written.
            if (chosen ? !gathered.HasHead : j == 0)
                TakeHead(gathered, page);
            // The last group written gives the info block.
            gathered.Values.Info = page.InfoBlock();
            AppendBlock(gathered, page.GetData());
        }
        // Written even when no entry passed the tests above; the page then has empty data and no
        // head.
        return WriteValues(m_pageTemplate, gathered.Values, fileName);
    }
    if (bySchedule)
        PostNoScheduleEntries(section.HasGroups(raceType));
    // Reached without schedule entries: one page object builds the whole list in the section's own
    // order. The style sheet is passed without a prefix here because BlocksOf adds the "../../"
    // that the schedule branch put in front itself.
    return MakeSinglePage<TReport_Group>(
        fileName,
        [&](TReport_Group &page) {
            return chosen ? page.BuildSelected(configuration, section, raceType, *chosen)
                          : page.BuildAll(configuration, section, raceType);
        },
        styleSheet);
}

QString TRace_ReportManager::MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                                 TGroupType raceType)
{
    return MakeSectionHeatListOf(configuration, section, raceType, nullptr);
}

QString TRace_ReportManager::MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                                        TGroupType raceType, const QList<const TQOR_Group *> &groups)
{
    return MakeSectionHeatListOf(configuration, section, raceType, &groups);
}

// ---- Pages that write themselves ---------------------------------------------------

QString TRace_ReportManager::MakeRulesPage(TQOR_Section *section, int raceKind)
{
    // The page object picks the file name and saves by itself, so CanWrite, the page template held
    // here and the count of failed saves play no part. Its empty name for a failure is turned into
    // kReportNoFile, as callers of the other makers expect.
    TReport_Rules page(m_env);
    const QString fileName = page.MakeRulesPage(section, raceKind);
    return fileName.isEmpty() ? kReportNoFile : fileName;
}

QString TRace_ReportManager::MakeDetailLapList(const QString &firstText, const QString &secondText,
                                               const TQOR_LapList &laps)
{
    // The laps are only read for the length of this call. As with the rules page, an empty name
    // means that no page was written.
    TReport_DetailLapList page(m_env);
    const QString fileName = page.Make(firstText, secondText, laps);
    return fileName.isEmpty() ? kReportNoFile : fileName;
}
