#pragma once
// The settings dialogs' view of config.ini: the general configuration's
// fonts and colours and the report page editor's margins, orientation and
// logo, read from and written to the application's configuration, and
// saving the file with the main window's placement.

#include "gui/admin/Configuration.h"
#include "gui/admin/ReportEditor.h"

#include <functional>

class TApp_Config;

// The services of the configuration dialog over the configuration object;
// save writes config.ini and answers whether it was saved. The chooser
// members stay unset (the dialog's real choosers).
TConfigurationServices ConfigurationServicesOf(TApp_Config &config, std::function<bool()> save);

// The report page editor's settings over the configuration object; save
// writes config.ini (configFile names it in messages). The managers, the
// printer system and the event folder stay unset.
TReportEditorServices ReportEditorServicesOf(TApp_Config &config, std::function<bool()> save, const QString &configFile);
