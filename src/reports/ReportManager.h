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
// the race engine's writer answer false.
//
// The race engine reaches the manager through IRace_ReportWriter; the core
// installs it. Main thread only.

#include "race/RaceOutput.h"
#include "reports/ReportBase.h"

#include "common/TextReplacer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;
class TReport_Heat;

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

    // Copies Template/Layout/Images/ and the style sheets of
    // Template/Layout/CSS/ into the loaded event's folder, so that its
    // pages find them. False when an event is loaded and a folder could not
    // be made or a file not copied.
    bool CopyEventLayout();
    // The web start pages of the loaded event; for now the layout copies.
    bool BuildWebStartPages();

    // Whether the last page save failed (the failure has been reported).
    bool LastSaveFailed() const { return m_lastSaveFailed; }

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
    // The heat page's file name by race type (practice to final); empty for
    // the other race types.
    QString HeatPageFileName(TGroupType raceType, const TQOR_Section &section, const TQOR_Group &group,
                             const TQOR_Heat &heat);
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
    };
    // Fills the template lines with the page's pairs and saves the page;
    // the file name, or "-" when the page was not written.
    QString WritePage(const QStringList &templateLines, TReport_Base &page, const TPageBlocks &blocks,
                      const QString &fileName);
    // False (and a log line naming the page) without a page template.
    bool HasPageTemplate(const QString &fileName);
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
};
