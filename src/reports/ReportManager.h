#pragma once
// Report production: names the report pages of the loaded event (and
// creates their folders), builds a page with its generator, fills the page
// template with the generator's blocks and saves the page.
//
// Every page lies below <program folder>Reports/: the event's pages in its
// event folder (Reports/<event folder>/<section code>/<phase>/...), an
// online race's page in the day folder Reports/OnlineRace/<yyyy_mm_dd>/.
// The pages refer to their style sheets and images relatively, so the event
// folder and every day folder get their own copies of Template/Layout/.
//
// A naming operation answers "-" when one of the page's folders cannot be
// made; the maker then writes nothing. A page is written whole (UTF-16 LE
// with byte-order mark, CR LF lines) or not at all: a save that fails keeps
// the page that was there, is reported (title "ReportManager") and makes
// the race engine's writer answer false. Without a page template no page
// is written at all (not an empty one over the page there is); that is
// reported once until the template is read again.
//
// Pages gathered from several sections or groups (the event-wide rankings,
// participant and heat lists, the heat lists in time-schedule order) are
// put together in memory and saved once, like every other page.
//
// The race engine reaches the manager through IRace_ReportWriter; the core
// installs it. Main thread only.

#include "race/RaceOutput.h"
#include "reports/ReportBase.h"

#include "common/TextReplacer.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TQOR_Group;
class TQOR_Heat;
class TQOR_LapList;
class TQOR_Section;
class TQOR_UserAdds;
class TReport_Group;
class TReport_Heat;
class TReport_Participant;
class TReport_RankingTable;

class TRace_ReportManager final : public IRace_ReportWriter {
public:
    // Reads the page template Template/Report/Template.html. Every
    // reference of the environment must outlive the manager.
    explicit TRace_ReportManager(const TReport_Environment &env);
    ~TRace_ReportManager() override;
    TRace_ReportManager(const TRace_ReportManager &) = delete;
    TRace_ReportManager &operator=(const TRace_ReportManager &) = delete;

    // The local date and time the online race pages are named by; the
    // system clock unless a test sets another.
    using TNowSource = std::function<QDateTime()>;
    void SetClock(TNowSource now);

    // ---- Page and folder names ------------------------------------------
    // Each creates the folders the page needs and answers "-" when one of
    // them cannot be made (or the arguments name no page); an empty name
    // means that no such page exists.
    QString GetOnlineRaceFileName(const QString &name);
    QString GetPracticeHeatFileName(const TQOR_Section &section, const TQOR_Group &group, const TQOR_Heat &heat);
    QString GetTrainingHeatFileName(const TQOR_Section &section, const TQOR_Group &group, const TQOR_Heat &heat);
    QString GetQualyHeatFileName(const TQOR_Section &section, const TQOR_Group &group, const TQOR_Heat &heat);
    QString GetFinalHeatFileName(const TQOR_Section &section, const TQOR_Group &group, const TQOR_Heat &heat);
    // The heat page's file name by race type (practice to final); empty for
    // the other race types.
    QString HeatPageFileName(TGroupType raceType, const TQOR_Section &section, const TQOR_Group &group,
                             const TQOR_Heat &heat);
    QString GetEventPracticeRankingFileName();
    QString GetEventTrainingRankingFileName();
    QString GetEventQualyRankingFileName();
    QString GetEventFinalRankingFileName();
    // Variant 0 the normal page, 1 the "_M" page.
    QString GetSectionPracticeRankingFileName(const TQOR_Section &section, int variant);
    QString GetSectionTrainingRankingFileName(const TQOR_Section &section, int variant);
    QString GetSectionQualyRankingFileName(const TQOR_Section &section, int variant);
    QString GetSectionFinalRankingFileName(const TQOR_Section &section, int variant);
    QString GetFinalGroupRankingFileName(const TQOR_Section &section, const TQOR_Group &group);
    QString GetParticipantListFileName(int templateKey);
    QString GetSectionParticipantListFileName(const TQOR_Section &section, int templateKey);
    QString GetCountryParticipantListFileName(const TQOR_Section &section, const QString &text);
    // Race types 1 to 4.
    QString GetHeatListFileName(TGroupType raceType, int templateKey);
    QString GetSectionHeatListFileName(const TQOR_Section &section, TGroupType raceType, int templateKey);
    QString GetGroupHeatListFileName(const TQOR_Section &section, const TQOR_Group &group);
    QString GetCountrySectionHeatListFileName(const TQOR_Section &section, TGroupType raceType, const QString &text);
    QString GetCountryGroupHeatListFileName(const TQOR_Section &section, const TQOR_Group &group,
                                            const QString &text);
    // Kind 0 "Ranking", 1 "RankingLic", 2 "RankingUnlic", 3 "RankingLevel".
    QString GetRankingListFileName(const TQOR_Section &section, int kind);
    // With a name the page in the event's TimeSchedule/ folder, without one
    // the folder itself (ending in '/').
    QString GetTimeSchedulePath(const QString &name);

    // The event folder: <program folder>Reports/<event folder name>/ (not
    // created).
    QString EventFolder() const;

    // ---- Page template --------------------------------------------------
    // Replaces the page template by the file's lines; a file that cannot be
    // read (or is too large to be a template) leaves it empty.
    void LoadPageTemplate(const QString &file);
    const QStringList &PageTemplate() const { return m_pageTemplate; }

    // ---- Makers ---------------------------------------------------------
    // Each answers the written page's file name, "-" when it wrote none.
    // Rating kind: 0 laps and time, 1 best N laps, 2 as 0. Result source:
    // 0 stored results, 1 live results.
    QString MakeOnlineRaceReport(const QString &name, uint8_t ratingKind, TQOR_Group &group, TQOR_Section &section);
    QString MakePracticeHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat, uint8_t ratingKind,
                                   int resultSource);
    QString MakeTrainingHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat, uint8_t ratingKind,
                                   int resultSource);
    QString MakeQualyHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat, uint8_t ratingKind,
                                int resultSource);
    QString MakeFinalHeatReport(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat, uint8_t ratingKind,
                                int resultSource);
    // The section's ranking page of the phase from its classification as
    // the race engine left it; variant 0 the normal page, 1 the "_M" page.
    QString MakeSectionPracticeRanking(TQOR_Section &section, int variant);
    QString MakeSectionTrainingRanking(TQOR_Section &section, int variant);
    QString MakeSectionQualyRanking(TQOR_Section &section, int variant);
    QString MakeSectionFinalRanking(TQOR_Section &section, int variant);
    // The ranking page of one final group (none under final mode 3).
    QString MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group);

    // Event-wide rankings: every section's classification of the phase
    // rebuilt and gathered on one page. The configuration of the first
    // section's table (its output file set to the page), none when that
    // section gave no table or no page was written.
    TReport_Configuration *MakeEventPracticeRanking();
    TReport_Configuration *MakeEventTrainingRanking();
    TReport_Configuration *MakeEventQualyRanking();
    TReport_Configuration *MakeEventFinalRanking();

    // Participant lists through the participants template given.
    QString MakeEventParticipantList(TReport_Configuration *configuration);
    QString MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &section);
    QString MakeSectionParticipantListForCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                                 const QString &country);
    // Heat lists (group divisions) through the groups template given; in
    // the order of the time schedule when the race configuration says so.
    QString MakeEventHeatList(TReport_Configuration *configuration, TGroupType raceType);
    QString MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType);
    QString MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                       TGroupType raceType, const QList<const TQOR_Group *> &groups);
    QString MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &section, TQOR_Group &group);
    QString MakeGroupHeatListForCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                        const QString &country, TQOR_Group &group);
    QString MakeSectionHeatListForCountry(TReport_Configuration *configuration, TQOR_Section &section,
                                          const QString &country, TGroupType raceType);
    // The points ranking; kind 0 all, 1 licensed, 2 unlicensed, 3 by level.
    QString MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &section, int32_t level, int kind);
    QString MakeRankingTableDefault(TQOR_Section &section, int kind);
    // The rules page of race kind 5 (practice) to 8 (finals).
    QString MakeRulesPage(TQOR_Section *section, int raceKind);
    // The data sheet of one participant of the section: a label and value
    // table of the template's enabled columns (Miscellaneous key 2).
    QString MakeDataSheet(TReport_Configuration *configuration, TQOR_Section &section, TQOR_UserAdds &participant);
    // The driver's detail lap page in the Temp folder.
    QString MakeDetailLapList(const QString &firstText, const QString &secondText, const TQOR_LapList &laps);

    // The template a page of the section was made with, for printing it:
    // family 0 heat result, 1 ranking, 2 team ranking, 3 rules page; race
    // kind 5 practice, 6 training, 7 qualifying, 8 finals. None when the
    // section's rule names no such page or no template matches.
    TReport_Configuration *FindReportConfiguration(TQOR_Section &section, int family, int raceKind);
    // True when the section has more final groups than there are letters
    // from "A" to the rule's last group before the mixed finals.
    bool HasMoreFinalGroupsThanLetters(TQOR_Section &section);

    // Copies Template/Layout/Images/ and the style sheets of
    // Template/Layout/CSS/ into the loaded event's folder, so that its
    // pages find them. False when an event is loaded and a folder could not
    // be made or a file not copied.
    bool CopyEventLayout();
    // The web start pages of the loaded event: every section's header,
    // index and empty page with filetime.php, and the layout files (with
    // the event's own logo) in the event folder. False when something could
    // not be written (it has been reported).
    bool BuildWebStartPages();

    // Whether the last page save failed (the failure has been reported).
    bool LastSaveFailed() const { return m_lastSaveFailed; }
    // Page saves that failed since the manager was made (each reported).
    int SaveFailureCount() const { return m_saveFailures; }

    // ---- The race engine's writer ---------------------------------------
    bool MakeOnlineRaceReport(const QString &reportName, const QString &caption, TQOR_Section &section,
                              TQOR_Group &group, uint8_t ratingScheme, QString &outFile) override;
    bool MakeHeatReport(TGroupType raceType, TQOR_Section &section, TQOR_Group &group, TQOR_Heat *heat,
                        uint8_t ratingScheme, QString &outFile) override;
    bool MakeSectionRanking(TGroupType raceType, TQOR_Section &section, int variant, QString &outFile) override;

    // The largest page template read, in bytes.
    static constexpr qint64 kMaxTemplateBytes = qint64(32) << 20;
    // The largest page written, in characters.
    static constexpr qsizetype kMaxPageChars = qsizetype(64) << 20;

private:
    // The folder made, with its missing parents; false (reported once per
    // folder) when it cannot be.
    bool ForceFolder(const QString &folder);
    QString SectionFolder(const TQOR_Section &section, const QString &pageFolder);
    QString EventSubFolder(const QString &pageFolder);
    QString HeatFileName(const TQOR_Section &section, const QString &pageFolder, const QString &prefix,
                         const TQOR_Group &group, const TQOR_Heat &heat);
    // The file in the event's Ranking/ folder; "-" when it cannot be made.
    QString EventRankingName(const QString &fileName);
    QString SectionRankingName(const TQOR_Section &section, int variant, const QString &base);
    QString GroupHeatListName(const TQOR_Section &section, const TQOR_Group &group, const QString *text);
    uint8_t FinalMode(const TQOR_Section &section) const;
    // Copies Template/Layout/Images/ (only the logo when logoOnly) and
    // Template/Layout/CSS/*.css into the folder's Layout/.
    bool CopyLayout(const QString &folder, bool logoOnly);

    // outFile := what make answers; an exception is logged ("the <page>
    // failed") and gives "-". Whether a page was written.
    bool RunWriter(const QString &page, QString &outFile, const std::function<QString()> &make);
    QString MakeHeatPage(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat, uint8_t ratingKind,
                         int resultSource, TGroupType raceType);
    // What a page shows besides the base texts of its page object:
    // [$REPORT_INFO], [$REPORT_DATA] and [$REPORT_ADDON_1] to
    // [$REPORT_ADDON_5], and what goes before the style-sheet reference.
    struct TPageBlocks {
        QString CssPrefix;
        QString Info;
        QString Data;
        QString AddOns[5];
        // The style-sheet reference when the page's own one is not wanted
        // (the heat lists always use the default style sheet).
        QString StyleSheet;
    };
    // Every value a page template is filled with, in the order the pairs
    // are added; an empty value removes its placeholder.
    struct TPageValues {
        QString Css;
        QString Title;
        QString EventName;
        QString ProductLine;
        QString EventBlock;
        QString Info;
        QString Data;
        QString AddOns[5];
    };
    // Fills the template lines with the page's pairs and saves the page;
    // the file name, or "-" when the page was not written.
    QString WritePage(const QStringList &templateLines, TReport_Base &page, const TPageBlocks &blocks,
                      const QString &fileName);
    QString WriteValues(const QStringList &templateLines, const TPageValues &values, const QString &fileName);
    // Whether the name names a page to write and the page template is
    // there; without a page template the failure is reported once.
    bool CanWrite(const QString &fileName);
    bool HasPageTemplate(const QString &fileName);
    // One page of a list or points ranking: the page object built by
    // `build`, its blocks by page kind, the page written; "-" when the
    // build fails.
    template <class Page, class Build>
    QString MakeSinglePage(const QString &fileName, Build build, const QString &styleSheet = QString());
    // What each page kind shows besides the base texts.
    static TPageBlocks BlocksOf(TReport_Participant &page);
    static TPageBlocks BlocksOf(TReport_Group &page);
    static TPageBlocks BlocksOf(TReport_RankingTable &page);

    // A page gathered from several sections or groups: the head (title,
    // event name, product line, event block) of one page object, the blocks
    // one after the other.
    struct TGatheredPage {
        TPageValues Values;
        bool HasHead = false;
    };
    void TakeHead(TGatheredPage &gathered, TReport_Base &page) const;
    static void AppendBlock(TGatheredPage &gathered, const QString &block);
    // An event-wide ranking: every section's classification of the phase
    // rebuilt, its page object built and gathered.
    template <class Table>
    TReport_Configuration *MakeEventRanking(const QString &fileName, TGroupType raceType);
    // The heat list of a section (all groups or the chosen ones); in the
    // order of the time schedule when the race configuration says so.
    QString MakeSectionHeatListOf(TReport_Configuration *configuration, TQOR_Section &section, TGroupType raceType,
                                  const QList<const TQOR_Group *> *chosen);
    // Information 21043 when the schedule order is wanted but the schedule
    // has no entries of the race type although there are groups.
    void PostNoScheduleEntries(bool anyGroups);
    // The default style sheet's reference ("Layout/CSS/qor.css").
    QString DefaultStyleSheet();
    // A section ranking page of practice, training or qualifying.
    template <class Table>
    QString MakePhaseRankingPage(TQOR_Section &section, const QString &fileName);
    bool SavePage(const QString &fileName);
    // The phase's Top-N block for the heat page of the section.
    QString TopBlock(TGroupType raceType, TQOR_Section &section, const TReport_Heat &page);

    TReport_Environment m_env;
    TTextReplacer m_replacer;
    QStringList m_pageTemplate;
    TNowSource m_now;
    QStringList m_reportedFolders;
    bool m_lastSaveFailed = false;
    int m_saveFailures = 0;
    // The missing page template has been reported (once per load).
    bool m_templateMissingReported = false;
};
