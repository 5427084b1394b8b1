#include "gui/reports/HeatReportPrinter.h"

#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrintPreview.h"
#include "model/Group.h"
#include "platform/SystemMessages.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include <memory>

TReport_HeatReportPrinter::TReport_HeatReportPrinter(std::function<TPrintEnvironment()> environment,
                                                     std::function<TRace_ReportManager *()> reports)
    : m_environment(std::move(environment)), m_reports(std::move(reports)) {}

TReport_Configuration *TReport_HeatReportPrinter::ConfigurationOf(TQOR_Section *section, int reportKind) const {
    TRace_ReportManager *reports = m_reports ? m_reports() : nullptr;
    if (!reports || !section)
        return nullptr;
    return reports->FindReportConfiguration(*section, 0, reportKind);
}

void TReport_HeatReportPrinter::PrintHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName,
                                                int reportKind) {
    const TPrintEnvironment env = m_environment();
    // With no printer set up the dialog could only be closed again: after
    // every heat that would hold up the organiser for nothing.
    if (HasNoPrinter(env)) {
        ReportHeatNotPrinted(env);
        return;
    }
    TReport_Configuration *configuration = ConfigurationOf(section, reportKind);
    // The printed page header and footer link the template's own style
    // sheet, as the preview's do.
    if (configuration)
        configuration->ApplyStyleSheet();
    TFlow_PrintWizard wizard(env, owner, env.DialogMode());
    wizard.Execute(configuration, fileName, true);
}

void TReport_HeatReportPrinter::PreviewHeatReport(QWidget *owner, TQOR_Section *section, const QString &fileName,
                                                  int reportKind) {
    (void)owner;
    TReport_Configuration *configuration = ConfigurationOf(section, reportKind);
    // The page header and footer of the preview link the template's own
    // style sheet, not the one the last page written left behind.
    if (configuration)
        configuration->ApplyStyleSheet();
    const TPrintEnvironment env = m_environment();
    const int mode = env.DialogMode();
    auto preview = std::make_unique<TFlow_PrintPreview>(env, mode);
    if (!preview->Execute(configuration, fileName, true)) {
        if (env.Messages)
            env.Messages->PostTimedTextId(smError, QStringLiteral("Print Manager"), 21005, 3000);
        return;
    }
    if (mode == 0 && env.AddPreview)
        env.AddPreview(std::move(preview));
}

QString TReport_HeatReportPrinter::HeatReportFileName(TQOR_Section &section, TQOR_Group &group, TQOR_Heat &heat) {
    TRace_ReportManager *reports = m_reports ? m_reports() : nullptr;
    if (!reports)
        return kReportNoFile;
    const QString name = reports->HeatPageFileName(group.GetRaceType(), section, group, heat);
    return name.isEmpty() ? kReportNoFile : name;
}

bool TReport_HeatReportPrinter::HasReportConfiguration(TQOR_Section *section, int reportKind) {
    return ConfigurationOf(section, reportKind) != nullptr;
}
