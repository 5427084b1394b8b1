#pragma once
// What the import and export dialogs need beyond the dialog environment: the
// data manager that runs their jobs and the services both chains work on.
// The application object fills it when it opens one of them.

#include "exchange/ImportHost.h"

#include <QIcon>

#include <functional>

class TDataManager;

struct TExchangeContext {
    // Runs the jobs; none: the dialogs can choose but not run.
    TDataManager *DataManager = nullptr;
    // The program folder, master data, settings, race configuration, log
    // manager, texts and race manager.
    TImportServices Services;
    // Whether the race manager has an event loaded.
    std::function<bool()> EventLoaded;
    // The progress of loading the hidden persons during an import run
    // (loaded, total) goes to the sink given here while it is set; an empty
    // sink stops it. Unset: no loading progress is shown.
    std::function<void(std::function<void(int loaded, int total)> sink)> ListenLoadingProgress;
    // The picture of an image index of the program's image list; unset: no
    // pictures.
    std::function<QIcon(int imageIndex)> Images;
};
