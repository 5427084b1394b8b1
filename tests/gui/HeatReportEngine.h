#pragma once
// The program's heat report printer over the report engine in a test's
// program folder, for the race window tests that read the pages written.

#include "../reports/ReportFakes.h"
#include "common/FileUtils.h"

#include "gui/reports/HeatReportPrinter.h"
#include "gui/reports/PrintDialog.h"
#include "race/RaceManager.h"
#include "reports/HeaderManager.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include <stdexcept>

// The program's heat report printer over the report engine in the
// fixture's program folder: the report manager names the pages of the race
// manager's event, the template configurations are the shipped ones (or
// none at all).
class TReportEngine {
public:
    TReportEngine(const QString &programFolder, TCore_RaceManager &race, bool templates)
        : services(programFolder), header(services), configs(services),
          reports(TReport_Environment{services, race, configs, header}),
          printer([this] { return print; }, [this] { return &reports; })
    {
        if (templates && !CopyFolder(QStringLiteral(QOR_DATA_DIR "/Config/Template"),
                                     programFolder + QStringLiteral("Config/Template")))
            throw std::runtime_error("the shipped report templates could not be copied");
        header.Load();
        configs.LoadAll();
    }

    TFakeReportServices services;
    // What the printer prints with; left empty: no printer is set up.
    TPrintEnvironment print;
    TReport_HeaderManager header;
    TReport_ConfigManager configs;
    TRace_ReportManager reports;
    TReport_HeatReportPrinter printer;
};
