#pragma once
// What printing a report, its preview and the batch printers use of the
// program. The application object fills it once; the print dialogs take it
// by value.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QString>

#include <functional>
#include <memory>

class ICore_SystemMessages;
class IPrinterSystem;
class TApp_PrinterList;
class TFlow_PrintPreview;
class THtmlViewer;

// The page settings of the configuration (config.ini [Report] and
// [Printer]).
struct TPrintSettings {
    // Print margins in centimetres.
    double MarginLeft = 1.0;
    double MarginRight = 0.5;
    double MarginTop = 3.1;
    double MarginBottom = 1.5;
    // The application's orientation (templates that follow the default,
    // and a page printed without template).
    bool Landscape = false;
    // The application's default copy count.
    int DefaultCopies = 1;
};

struct TPrintEnvironment {
    // Texts, window positions, the main window and where its messages go.
    TDialogEnvironment Dialogs;
    // The core's print engine: the document being printed or previewed.
    THtmlViewer *Viewer = nullptr;
    // The chosen printers (Config/Printer/Printers.ini).
    TApp_PrinterList *Printers = nullptr;
    // The installed printers.
    IPrinterSystem *PrinterSystem = nullptr;
    // Where warnings and errors are posted; none: not shown.
    ICore_SystemMessages *Messages = nullptr;
    // The page settings now; unset: the defaults above.
    std::function<TPrintSettings()> Settings;
    // Stores a new default copy count in the configuration and saves it.
    std::function<void(int copies)> SetDefaultCopies;
    // The page total the page footer prints as [TOTAL].
    std::function<void(int total)> SetPageTotal;
    // Hands an open free-standing (mode 0) preview to the report navigator,
    // which numbers it and frees it when its window is closed; unset: the
    // preview is freed when its window closes.
    std::function<void(std::unique_ptr<TFlow_PrintPreview> preview)> AddPreview;

    TPrintSettings CurrentSettings() const { return Settings ? Settings() : TPrintSettings(); }
    // 1 (stand-alone, stay on top, main window disabled) when the form setup
    // forces free-standing windows or a child window of the main window is
    // maximised; else 0 (child windows of the main window).
    int DialogMode() const;
};
