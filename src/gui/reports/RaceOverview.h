#pragma once
// The report navigator of the main window's print panel (pnlPrintMenu):
//
// - the report-files tree tvEventOverview (upper half): the event and the
//   HTML pages of the event's time-schedule folder, one folder node per
//   time-table entry, one node per page captioned with its date;
// - the section box cbCategory and the race tree tvRaceOverview (lower
//   half): one section's rules pages, participant-list templates,
//   qualifying groups with their heats, final levels and final groups with
//   their heats.
//
// A right-click on a node selects it and opens one of the print popup menus
// (gui/reports/PrintMenus.h); the handlers of the menu entries produce the
// node's report (GetReportFile) and hand it to the print dialog, the print
// preview or a batch printer. Free-standing previews are kept, numbered,
// until their window closes (RemovePreview).
//
// Each node carries a TTreeData: kind, sub-kind and the object it shows
// (the table in TOverviewNode). The navigator is registered with the form
// setup, so a language change rebuilds both trees.
//
// Main thread only.

#include "common/TextSource.h"
#include "common/TreeData.h"
#include "core/Flow.h"
#include "gui/reports/PrintEnvironment.h"
#include "model/CommonTypes.h"

#include <QDate>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TCore_RaceManager;
class TFlow_PrintPreview;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Section;
class TRace_FinalManager;
class TRace_ReportManager;
class TReport_ConfigManager;
class TReport_Configuration;
struct TPrintMenus;

// Kinds and sub-kinds of the navigator's nodes.
namespace OverviewNode {
// Kinds.
constexpr uint8_t Group = 0;
constexpr uint8_t Heat = 1;
constexpr uint8_t ParticipantTemplate = 4;
constexpr uint8_t QualyPhase = 15;   // also the qualifying rules page (sub-kind 3)
constexpr uint8_t FinalPhase = 16;   // also the final rules page (sub-kind 3)
constexpr uint8_t FinalLevel = 17;
constexpr uint8_t ReportFile = 18;
constexpr uint8_t Folder = 25;       // also the event nodes (sub-kind 0)
// Sub-kinds.
constexpr uint8_t Event = 0;
constexpr uint8_t Files = 2;
constexpr uint8_t Rules = 3;
constexpr uint8_t Participants = 5;
constexpr uint8_t Qualifying = 8;
constexpr uint8_t Finals = 9;
} // namespace OverviewNode

// Image indexes of the navigator's nodes (the program's image list).
namespace OverviewImage {
constexpr int Group = 2;
constexpr int Participants = 3;
constexpr int PhaseOpen = 9;
constexpr int Phase = 27;
constexpr int RulesFolder = 42;
constexpr int TimeTableFolder = 59;
constexpr int Event = 65;
constexpr int Page = 93;
constexpr int HtmlFolder = 96;
} // namespace OverviewImage

// A page of the report-files tree.
struct TOverviewFile {
    QString Path;  // full path
    QString Name;  // file name
    QDate Date;    // from the first ten characters "dd.mm.YYYY"; invalid when none
};
// A folder of the event's time-schedule folder with its pages, oldest first.
struct TOverviewFolder {
    QString Name;
    std::vector<TOverviewFile> Files;
};

// What the navigator asks of report production; TRaceOverviewReports puts
// it onto the report manager and the table manager, a test puts a fake in.
class IRaceOverviewReports {
public:
    virtual ~IRaceOverviewReports() = default;
    virtual TReport_Configuration *FindReportConfiguration(TQOR_Section &section, int family, int raceKind) = 0;
    virtual QString MakeRulesPage(TQOR_Section &section, int raceKind) = 0;
    virtual QString MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &section) = 0;
    virtual QString MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                      TQOR_Group &group) = 0;
    virtual QString MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                        TGroupType raceType) = 0;
    virtual QString MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                               const QList<const TQOR_Group *> &groups) = 0;
    virtual QString MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group) = 0;
    virtual QString GetQualyHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) = 0;
    virtual QString GetFinalHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) = 0;
    virtual QString MakeSectionQualyRanking(TQOR_Section &section) = 0;
    virtual QString GetSectionQualyRankingFileName(TQOR_Section &section) = 0;
    virtual QString MakeSectionFinalRanking(TQOR_Section &section) = 0;
    virtual QString GetSectionFinalRankingFileName(TQOR_Section &section) = 0;
    // The points ranking; kind 0 all, 1 licensed, 2 unlicensed, 3 by level
    // (1 to 6 for A to F).
    virtual QString MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &section, int level,
                                     int kind) = 0;
    // The event's time-schedule folder (made when missing), ending in '/'.
    virtual QString GetTimeSchedulePath() = 0;
    virtual void BuildQualyTable(TQOR_Section &section) = 0;
    // For one final group (its level and below), or all groups.
    virtual void BuildFinalTable(TQOR_Section &section, const TQOR_Group *group) = 0;
    // The configuration's style sheet becomes the core's current style-sheet
    // reference (a page printed as it lies on disk).
    virtual void UseStyleSheetOf(TReport_Configuration &configuration) = 0;
};

// The report manager (pages), the race manager's table manager (tables) and
// the template's style sheet as the navigator uses them.
class TRaceOverviewReports final : public IRaceOverviewReports {
public:
    // The report manager is asked at every call (none: nothing is made).
    TRaceOverviewReports(std::function<TRace_ReportManager *()> reports, TCore_RaceManager &race);
    TReport_Configuration *FindReportConfiguration(TQOR_Section &section, int family, int raceKind) override;
    QString MakeRulesPage(TQOR_Section &section, int raceKind) override;
    QString MakeSectionParticipantList(TReport_Configuration *configuration, TQOR_Section &section) override;
    QString MakeGroupHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                              TQOR_Group &group) override;
    QString MakeSectionHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                TGroupType raceType) override;
    QString MakeSelectedFinalsHeatList(TReport_Configuration *configuration, TQOR_Section &section,
                                       const QList<const TQOR_Group *> &groups) override;
    QString MakeFinalGroupRanking(TQOR_Section &section, TQOR_Group &group) override;
    QString GetQualyHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) override;
    QString GetFinalHeatFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) override;
    QString MakeSectionQualyRanking(TQOR_Section &section) override;
    QString GetSectionQualyRankingFileName(TQOR_Section &section) override;
    QString MakeSectionFinalRanking(TQOR_Section &section) override;
    QString GetSectionFinalRankingFileName(TQOR_Section &section) override;
    QString MakeRankingTable(TReport_Configuration *configuration, TQOR_Section &section, int level,
                             int kind) override;
    QString GetTimeSchedulePath() override;
    void BuildQualyTable(TQOR_Section &section) override;
    void BuildFinalTable(TQOR_Section &section, const TQOR_Group *group) override;
    void UseStyleSheetOf(TReport_Configuration &configuration) override;

private:
    TRace_ReportManager *Manager() const { return m_reports ? m_reports() : nullptr; }

    std::function<TRace_ReportManager *()> m_reports;
    TCore_RaceManager &m_race;
};

// What the navigator works with. Widgets and managers are borrowed and must
// outlive it (or be guarded by the caller); what is left unset is done
// without.
struct TRaceOverviewParts {
    // The panel and its controls.
    QWidget *Panel = nullptr;
    QAbstractButton *HideButton = nullptr;
    QComboBox *SectionBox = nullptr;
    QTreeWidget *RaceTree = nullptr;
    QTreeWidget *FilesTree = nullptr;
    // The print actions and popup menus (owned by the main window).
    TPrintMenus *Menus = nullptr;

    // The event, its sections, the active section of a race window and the
    // final managers.
    TCore_RaceManager *RaceManager = nullptr;
    // Page production; none: nothing is produced.
    std::shared_ptr<IRaceOverviewReports> Reports;
    // The report manager the batch printers make their pages with, and the
    // template configurations; asked at every use (both are made anew after
    // an import of report templates).
    std::function<TRace_ReportManager *()> ReportManager;
    std::function<TReport_ConfigManager *()> Configs;
    // The printing environment, asked at every print (Viewer, Messages,
    // AddPreview, DialogMode). Unset: an empty environment.
    std::function<TPrintEnvironment()> PrintEnvironment;
    // The program's image list by index; unset: no icons.
    std::function<QIcon(int index)> Image;
    // The core's current section follows the navigator's choice.
    std::function<void(TQOR_Section *section)> SectionChosen;
    // Whether a race window is open (its section is then the one shown).
    std::function<bool()> RaceWindowOpen;

    // The dialogs, replaceable by a test. Unset: the real ones.
    // The print dialog over the file with the preview button allowed.
    std::function<void(const TPrintEnvironment &env, TReport_Configuration *configuration, const QString &file,
                       int mode)>
        RunPrintDialog;
    // The print preview of the file in the mode; mode 0 previews are handed
    // back to AddPreview by the navigator.
    std::function<std::unique_ptr<TFlow_PrintPreview>(const TPrintEnvironment &env, int mode)> CreatePreview;
    // The sub-final choice; false when cancelled.
    std::function<bool(std::vector<TQOR_Group *> &chosen, TRace_FinalManager &finals)> ChooseFinalGroups;
    // The per-country batch: of one group (kind 0 group lists) or of the
    // whole section (kind 1 participant lists).
    std::function<void(const TPrintEnvironment &env, TQOR_Section &section, TQOR_Group *group, int kind)>
        PrintPerCountry;
    // The data-sheet batch of the section.
    std::function<void(const TPrintEnvironment &env, TQOR_Section &section)> PrintDataSheets;
    // Rebuilds the reports of the section (none: of the whole event); unset:
    // the rebuild entries are hidden.
    std::function<void(TQOR_Section *section)> RebuildReports;
    // Opens a popup menu at the global position; unset: QMenu::popup.
    std::function<void(QMenu *menu, const QPoint &globalPos)> OpenMenu;
};

// The controls of the main window's print panel found by their names
// (btnHidePrintMenu, cbCategory, tvRaceOverview, tvEventOverview), and the
// print menus of the panel's window; the rest is left unset.
TRaceOverviewParts RaceOverviewPanelParts(QWidget *panel);

class TRace_Overview : public TFlow_Base {
public:
    // Wires the close button, the section box, the trees' context menus and
    // expanding, and the print actions; the panel stays as it is.
    TRace_Overview(const TDialogEnvironment &env, TRaceOverviewParts parts);
    // Over the print panel's own controls alone (RaceOverviewPanelParts):
    // no event, no reports.
    explicit TRace_Overview(QWidget *panel);
    // Frees the open previews and clears both trees.
    ~TRace_Overview() override;

    // ---- What the program calls ------------------------------------------
    // After an event was loaded: forgets the section, refills the section
    // box and shows the panel (which builds both trees).
    void ShowForLoadedEvent();
    // After the event was closed: empties the section box, forgets the
    // section and hides the panel.
    void Clear();
    void HidePanel();
    // Showing rebuilds.
    void SetPanelVisible(bool visible);
    void ShowPanel() { SetPanelVisible(true); }
    bool IsPanelVisible() const;
    // The section of an open race window becomes current; the section box,
    // the race tree and the report-files tree are built again.
    void Rebuild();
    // Nothing while the panel is hidden; key 0 rebuilds the report-files
    // tree; the current section's key refreshes its heat nodes of the race
    // type (3 qualifying, 4 finals).
    void RefreshHeatState(uint32_t sectionKey, int raceType);
    // Takes over an open free-standing preview and numbers it (from 1).
    void AddPreview(std::unique_ptr<TFlow_PrintPreview> preview);
    // Frees the open preview with that number.
    void RemovePreview(int number);
    int PreviewCount() const { return int(m_previews.size()); }
    // A language change: both trees anew.
    void Refresh() override;

    // ---- Trees -------------------------------------------------------------
    void BuildRaceTree();
    void BuildReportFilesTree();
    void FillSectionBox();
    bool ShowsQualifying(const TQOR_Section &section) const;
    bool ShowsFinals(const TQOR_Section &section) const;
    TQOR_Section *CurrentSection() const { return m_section; }
    // The node's payload; none for a node the navigator did not make.
    static const TTreeData *NodeData(const QTreeWidgetItem *node);
    // The image index the node shows (-1 none).
    static int NodeImage(const QTreeWidgetItem *node);
    // The folders of the report-files tree as last loaded.
    const std::vector<TOverviewFolder> &Folders() const { return m_folders; }
    // The time-schedule folders with their ".html" pages: folders by name,
    // pages by the date their names start with, oldest first.
    static std::vector<TOverviewFolder> LoadReportFolders(const QString &folder);
    // The time-table key a folder name stands for: the number after the
    // last "_" (the whole name without "_"); 0 when it is no number.
    static uint32_t FolderTimeTableKey(const QString &folderName);

    // ---- Popup menus and handlers -------------------------------------------
    // The menu of the node (none: no menu).
    QMenu *MenuForNode(const QTreeWidget *tree, const QTreeWidgetItem *node) const;
    // A right-click on the tree at the position (viewport coordinates):
    // selects the node there and opens its menu.
    void RequestPopup(QTreeWidget *tree, const QPoint &pos);
    // The report of the node for the action: produced on the spot, or the
    // name of a page written earlier. Sets ChosenConfiguration; without one
    // the error panel 21007 is shown.
    QString GetReportFile(QTreeWidgetItem *node, int action);
    TReport_Configuration *ChosenConfiguration() const { return m_chosen; }
    // The node the handlers work on: the race tree's when it was used last,
    // else the report-files tree's.
    QTreeWidgetItem *SelectedNode() const;
    // Print or preview the selected node's report for the action (17 the
    // node's own report, 0 to 3 the group lists, 6 the final group ranking).
    void PrintSelected(int action, bool preview);
    // Day-end rankings: kind 0 all, 1 licensed, 2 unlicensed, 3 by level
    // (1 to 6).
    void PrintRankingList(int kind, int level);
    // The final groups the last sub-final choice gave.
    const std::vector<TQOR_Group *> &ChosenFinalGroups() const { return m_chosenGroups; }

    // Titles and lifetimes of the panels.
    static constexpr const char *kTitle = "Report Manager";
    static constexpr int kNoConfigurationText = TextId(21007);
    static constexpr int kNoConfigurationMs = 7000;
    static constexpr int kNoFileText = TextId(12350);
    static constexpr int kNoFileMs = 5000;

private:
    QString Text(int id) const;
    QIcon Icon(int index) const;
    TPrintEnvironment PrintEnv() const;
    QTreeWidgetItem *AddNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &caption, int image,
                             uint8_t kind, uint8_t subKind, void *object);
    void SetNodeImage(QTreeWidgetItem *node, int image);
    void AddHeatNodes(QTreeWidgetItem *groupNode, TQOR_Group &group, bool qualifying, uint8_t finalMode);
    void CaptionHeatNode(QTreeWidgetItem *node, TQOR_Heat &heat, int number, bool qualifying, uint8_t finalMode);
    QTreeWidgetItem *FindHeatNode(QTreeWidgetItem *from, const TQOR_Heat *heat) const;
    void ClearTree(QTreeWidget *tree);
    void SectionBoxChanged(int index);
    void WireActions();
    void Post(int kind, int textId, int ms) const;
    bool IsFinalsPhaseWithLevels(const QTreeWidgetItem *node) const;
    uint8_t FinalMode() const;
    void ShowFile(TReport_Configuration *configuration, const QString &file, bool preview);
    void FinalGroupRanking(bool preview);
    void PrintCountry(bool group);
    void DataSheets();

    TRaceOverviewParts m_parts;
    TQOR_Section *m_section = nullptr;
    QTreeWidgetItem *m_eventNode = nullptr;
    QTreeWidgetItem *m_rulesNode = nullptr;
    QTreeWidgetItem *m_participantsNode = nullptr;
    QTreeWidgetItem *m_qualyNode = nullptr;
    QTreeWidgetItem *m_finalsNode = nullptr;
    std::vector<std::unique_ptr<TFlow_PrintPreview>> m_previews;
    int m_nextPreview = 1;
    std::vector<TReport_Configuration *> m_participantTemplates;
    std::vector<TQOR_Group *> m_chosenGroups;
    std::vector<TOverviewFolder> m_folders;
    TReport_Configuration *m_chosen = nullptr;
    bool m_fillingBox = false;
    TReport_ConfigManager *ConfigManager() const;
    TRace_ReportManager *ReportManager() const;
    // The tree used last (right-click or focus).
    QPointer<QTreeWidget> m_lastTree;
    std::unique_ptr<QObject> m_context;
    // The menus found on the panel's window, when none were given.
    std::unique_ptr<TPrintMenus> m_foundMenus;
};
