#pragma once
// Printing and previewing a heat report from a race window: the print dialog
// or the print preview with the template the heat page was made with.
//
// Main thread only.

#include "gui/race/RaceDialogContext.h"
#include "gui/reports/PrintEnvironment.h"

#include <functional>

class TRace_ReportManager;
class TReport_Configuration;

class TReport_HeatReportPrinter : public IRace_HeatReportPrinter {
public:
    // environment: the print environment now (printers and settings may
    // change between prints); reports: the report manager (none: the pages
    // print without template).
    TReport_HeatReportPrinter(std::function<TPrintEnvironment()> environment,
                              std::function<TRace_ReportManager *()> reports);

    void PrintHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName, int reportKind) override;
    void PreviewHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName, int reportKind) override;
    QString HeatReportFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) override;
    bool HasReportConfiguration(TQOR_Section *section, int reportKind) override;

private:
    TReport_Configuration *ConfigurationOf(TQOR_Section *section, int reportKind) const;

    std::function<TPrintEnvironment()> m_environment;
    std::function<TRace_ReportManager *()> m_reports;
};
