#pragma once
// The points ranking of a section over qualifying and finals (all drivers,
// licensed, unlicensed or one level), computed by the race engine and
// written as a table; and the detail lap list of one driver, a page of its
// own in the Temp folder.
//
// Points ranking. The race engine computes the championship points into the
// section's ranking list (TRace_RankingTable); which classifications it
// reads depends on the section:
//   - a virtual section: the parent's classification for a phase the parent
//     runs together (tp_qualy_mode / tp_final_mode 1), else its own;
//   - a linked section (auxiliary kind 3 or 4): the same, with the points
//     of the parent's classification given to the section's drivers;
//   - a Top/Plus rule (rule type index 1): the section's own classification
//     for a phase run together, else the Top section's and the Plus
//     section's, the Plus section ranked after the Top section's driver
//     count;
//   - a standard rule (index 0): the section's own.
// Any other rule type computes nothing: the ranking list is emptied, so the
// page shows the header row only and never the points of an earlier
// computation. A classification the race engine fails to build fails the
// page.
//
// Detail lap list. Every lap of one driver, one row each, in the Temp
// folder's DetailLapList.html (each call overwrites it). A page template
// that cannot be read gives an empty answer; a Temp folder that cannot be
// made or a page that cannot be saved gives "-", reported under
// "ReportManager", so that no stale page is shown or printed.
//
// A page object lives for one page. Main thread only.

#include "reports/ReportBase.h"
#include "reports/RankingTable.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TQOR_Lap;
class TQOR_LapList;
class TQOR_Ranking;
class TQOR_Section;
class TReport_ConfigItem;
class TReport_Configuration;

class TReport_RankingTable final : public TReport_Base {
public:
    explicit TReport_RankingTable(const TReport_Environment &env);
    ~TReport_RankingTable() override;

    // Has the points computed and builds the rows. Without a configuration
    // the miscellaneous template 3. Kind 0 all, 1 licensed, 2 unlicensed,
    // 3 by level.
    bool Build(TReport_Configuration *configuration, TQOR_Section &section, int32_t level, int kind);
    // The table in the standard frame.
    QString GetBlock() const;

    // ---- Parts of the build, open for tests ----
    // The info line of the kind for the bound section; empty for an
    // unknown kind.
    QString KindInfoLine(int32_t level, int kind) const;
    // Takes the configuration (none: the miscellaneous template 3) and
    // finds its columns; false without a template.
    bool UseTemplate(TReport_Configuration *configuration);
    // The data row of the entry at that index (rank index + 1), after
    // UseTemplate.
    QString FillRow(const TQOR_Ranking &entry, int rowIndex);

private:
    // The race engine's computation of the section's ranking list; false
    // when a classification or the computation failed.
    bool ComputePoints(TQOR_Section &section, int32_t level, int kind);
    void FindColumns();

    TReport_DriverColumns m_driver;
    TReport_ConfigItem *m_rank = nullptr;
    TReport_ConfigItem *m_attQualyPoints = nullptr;
    TReport_ConfigItem *m_qualyPoints = nullptr;
    TReport_ConfigItem *m_attFinalPoints = nullptr;
    TReport_ConfigItem *m_finalPoints = nullptr;
    TReport_ConfigItem *m_penalty = nullptr;
    TReport_ConfigItem *m_pointTotal = nullptr;
};

class TReport_DetailLapList final : public TReport_Base {
public:
    explicit TReport_DetailLapList(const TReport_Environment &env);
    ~TReport_DetailLapList() override;

    // Writes <program folder>Temp/DetailLapList.html and answers its name;
    // empty when the page template cannot be read, "-" when nothing was
    // written.
    QString Make(const QString &firstText, const QString &secondText, const TQOR_LapList &laps);

    // The lap table that fills [$DATA]; empty without a header row.
    QString BuildTable(const TQOR_LapList &laps);

private:
    void FindColumns();
    // The data row of the lap (an empty row for none).
    QString FillRow(const TQOR_Lap *lap, int rowIndex);

    TReport_ConfigItem *m_lapKey = nullptr;
    TReport_ConfigItem *m_position = nullptr;
    TReport_ConfigItem *m_absTime = nullptr;
    TReport_ConfigItem *m_lapTime = nullptr;
    TReport_ConfigItem *m_transponder = nullptr;
    TReport_ConfigItem *m_trackCondition = nullptr;
    TReport_ConfigItem *m_classification = nullptr;
    TReport_ConfigItem *m_counted = nullptr;
    TReport_ConfigItem *m_source = nullptr;
    TReport_ConfigItem *m_hit = nullptr;
    TReport_ConfigItem *m_strength = nullptr;
    TReport_ConfigItem *m_battery = nullptr;
    TReport_ConfigItem *m_carId = nullptr;
    TReport_ConfigItem *m_voltage = nullptr;
    TReport_ConfigItem *m_temperature = nullptr;
};
