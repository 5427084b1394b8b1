#pragma once
// The result page of one heat of a group: the heat's event block and info
// line, the result table (one row per driver with laps, times, gaps and
// corrections) and the lap charts (every lap time of up to twenty drivers
// side by side, ten per chart).
//
// The results are read live (the heat just closed: each driver's current
// heat entry, rows from the group's live ranking view) or from the stored
// heat entries (rebuilding the reports: rows from the group's report list).
// Which heat entry belongs to which registration is kept in the page's own
// map; the registrations are not changed.
//
// A registration listed without a result, or a row list shorter than the
// rows asked for, gives an empty row and one log line; the page is still
// written. Without the lap-chart template (Reports key 4) or one of its
// columns the page has no lap charts (one log line).
//
// Main thread only. One object per page.

#include "reports/ReportBase.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <unordered_map>

class IReport_Services;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Lap;
class TQOR_LapList;
class TQOR_Section;
class TQOR_UserAdds;
class TReport_ConfigItem;
class TReport_Configuration;
class TTextReplacer;

// Where the heat page's results come from.
namespace ReportResultSource {
constexpr int kStored = 0;
constexpr int kLive = 1;
} // namespace ReportResultSource

class TReport_Heat : public TReport_Base {
public:
    explicit TReport_Heat(const TReport_Environment &env);
    ~TReport_Heat() override;

    // Empties the blocks and flags and looks up the lap-chart template and
    // its two columns.
    void Reset();
    // Builds the blocks of the heat's page. Rating kind 0 and 2: laps and
    // time (Reports template key 1); 1: best N laps (key 2); any other: no
    // result table. False when the heat header or the result template is
    // missing or an error stopped the build: no page then.
    bool Build(TQOR_Section *section, TQOR_Group &group, TQOR_Heat *heat, uint8_t ratingKind, int resultSource);
    // Fills the page's registration-to-result map for every participant of
    // the group.
    void SelectResults(TQOR_Group &group, const TQOR_Heat &heat, int resultSource);
    // The result of a registration (its heat entry for this page); none
    // when it has none.
    const TQOR_Heat *FindResult(const TQOR_UserAdds *registration) const;

    // [$REPORT_DATA]: the caption and the framed result table.
    QString GetDataBlock() const;
    // [$REPORT_ADDON_1]: the lap charts; empty without them.
    QString GetLapChartBlock() const;
    // [$REPORT_ADDON_3] to [$REPORT_ADDON_5] of heat pages: always empty.
    QString GetAddOn3Block() const { return QString(); }
    QString GetAddOn4Block() const { return QString(); }
    QString GetAddOn5Block() const { return QString(); }
    // The result template has an enabled column "Top10": the page gets the
    // phase's Top-N table.
    bool IsTopTableEnabled() const;

    const QString &ResultTable() const { return m_resultTable; }
    const QString &LapChart1() const { return m_lapChart1; }
    const QString &LapChart2() const { return m_lapChart2; }
    bool HasLapChart1() const { return m_chart1; }
    bool HasLapChart2() const { return m_chart2; }

private:
    struct TResultColumns;

    bool BuildResultTable(TQOR_Group &group, const TQOR_Heat &heat, int bestN, bool bestLaps);
    // Sets the columns' values of one row; false when the row has no
    // result (no driver, or a driver without result entry).
    bool WriteResultRow(TResultColumns &columns, int row, const TQOR_Group &group, const TQOR_UserAdds *registration,
                        bool bestLaps);
    // One lap list per participant of the group, with the settings of the
    // race type's scheme and the heat's laps.
    void LoadLapLists(TQOR_Group &group, const TQOR_Heat &heat);
    // The chart of the ten drivers from chart column `first` on.
    QString BuildLapChart(const TQOR_Group &group, const TQOR_Heat &heat, int first);
    // The drivers in the order of the result table's rows: the live ranking
    // view, or the report list the rebuild ordered from stored results.
    const QList<TQOR_UserAdds *> &RankedDrivers(const TQOR_Group &group) const;
    // The driver of a chart column: the ranked drivers' entry with
    // [Reports] LapListSorted, else the participant list's; none beyond.
    const TQOR_UserAdds *ChartDriver(const TQOR_Group &group, int column) const;
    QString LapCellText(const TQOR_Lap &lap) const;
    // Logs the line once per page.
    void LogOnce(const QString &line);

    QString m_resultTable;
    QString m_lapChart1;
    QString m_lapChart2;
    bool m_chart1 = false;
    bool m_chart2 = false;
    uint8_t m_finalMode = 0;
    bool m_numbered = false;
    int m_source = ReportResultSource::kLive;
    TReport_Configuration *m_lapChartTemplate = nullptr;
    TReport_ConfigItem *m_lapNumberColumn = nullptr;
    TReport_ConfigItem *m_driverColumn = nullptr;
    TReport_ConfigItem *m_top10Column = nullptr;
    std::unordered_map<const TQOR_UserAdds *, const TQOR_Heat *> m_results;
    std::unordered_map<const TQOR_UserAdds *, std::unique_ptr<TQOR_LapList>> m_lapLists;
    int m_mostLaps = 0;
    uint8_t m_lapStartMode = 4;
    uint8_t m_countFirstLap = 0;
    QStringList m_logged;
};

// The race-tree page holder of the web start pages: a text replacer with
// the lines of Template/RaceTree/Template.html (read on creation; a read
// error leaves them empty). No page is produced from it yet.
class TReport_RaceTree {
public:
    explicit TReport_RaceTree(IReport_Services &services);
    ~TReport_RaceTree();
    TReport_RaceTree(const TReport_RaceTree &) = delete;
    TReport_RaceTree &operator=(const TReport_RaceTree &) = delete;

    TTextReplacer &Replacer() { return *m_replacer; }
    const QStringList &TemplateLines() const;

private:
    std::unique_ptr<TTextReplacer> m_replacer;
};
