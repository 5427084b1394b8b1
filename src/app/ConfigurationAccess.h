#pragma once
// The general configuration's view of config.ini: its fonts and colours read
// from and written to the application's configuration, and saving the file
// with the main window's placement.

#include "gui/admin/Configuration.h"

#include <functional>

class TApp_Config;

// The services of the configuration dialog over the configuration object;
// save writes config.ini and answers whether it was saved. The chooser
// members stay unset (the dialog's real choosers).
TConfigurationServices ConfigurationServicesOf(TApp_Config &config, std::function<bool()> save);
