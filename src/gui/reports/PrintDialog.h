#pragma once
// Printing a report file on the chosen printers.
//
// - TFlow_PrintWizard: the print dialog (copies, the check list of chosen
//   printers, OK, Close and a preview button); without a file it is the
//   printer settings dialog (only Close; the copies edit the application's
//   default copy count).
// - TCore_PrintManager: the silent print after a heat, without a dialog.
// - RunPrintSequence: what both (and the batch printers) do for one loaded
//   document: every enabled printer in list order, page by page behind a
//   small status window with Cancel, the event loop running between pages.
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/reports/PrintEnvironment.h"

#include <QString>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;
struct TApp_Printer;
class TReport_Configuration;

// How a print sequence ended.
struct TPrintSequenceResult {
    // Printers that printed the whole document.
    int Printed = 0;
    // Printers whose job the user cancelled.
    int Cancelled = 0;
    // Printers that failed (reported), missing ones included.
    int Failed = 0;
};

// Prints the document loaded in the environment's viewer on every enabled
// printer of the list; the status windows are owned by `owner`. A printer
// missing from the system is warned about and dropped from the list; a
// printer that fails is reported ("Print Manager", with printer and cause)
// and the next one printed. Without an enabled printer entry one warning
// says that nothing was printed. The page total is set to the page count
// on each printer's paper before it prints.
// Drops the entry of a printer the system no longer has (its section goes
// from the file) and warns "Print Manager" (text 21000) for 5 seconds.
void ReportMissingPrinter(const TPrintEnvironment &env, const TApp_Printer *entry);

// No printer entry is set up at all: nothing can be chosen to print on.
bool HasNoPrinter(const TPrintEnvironment &env);
// What the print dialog says in place of an empty printer list.
QString NoPrinterSetUpText(const TPrintEnvironment &env);
// The information notice that a finished heat's report was not printed
// because no printer is set up.
void ReportHeatNotPrinted(const TPrintEnvironment &env);

TPrintSequenceResult RunPrintSequence(const TPrintEnvironment &env, const TReport_Configuration *configuration,
                                      QWidget *owner);

// The print dialog's form: caption text 16443. Mode 0 is a child window of
// the main window; mode 1 a stand-alone window that stays on top.
class TGUI_PrintDialogDlg : public TGUI_BaseFormDlg {
public:
    TGUI_PrintDialogDlg(const TDialogEnvironment &env, QWidget *owner, int mode);

    QLabel *lblCopies;
    QSpinBox *sedtNrOfPrints;
    QLabel *lblPrinters;
    // Shown in place of the empty printer list: no printer is set up.
    QLabel *lblNoPrinter;
    // One checkable line per printer entry, in list order.
    QListWidget *cbPrinters;
    QPushButton *btnOk;
    QPushButton *btnPreview;
    QPushButton *btnClose;
};

class TFlow_PrintWizard {
public:
    // mode 0: the form is a child window of the main window; 1: a stand-alone
    // window that stays on top, the main window disabled while it is open.
    TFlow_PrintWizard(const TPrintEnvironment &env, QWidget *owner, int mode);
    ~TFlow_PrintWizard();
    TFlow_PrintWizard(const TFlow_PrintWizard &) = delete;
    TFlow_PrintWizard &operator=(const TFlow_PrintWizard &) = delete;

    // Shows the dialog for the file (none: the printer settings dialog) and
    // returns when it was closed: true when something was printed. The wait
    // runs the event loop; the window is not modal in Qt's sense (mode 1
    // disables the main window instead), so the preview it opens stays
    // usable.
    bool Execute(TReport_Configuration *configuration, const QString &fileName, bool allowPreview);
    // Ends the wait as Close does.
    void Close();

    TGUI_PrintDialogDlg *Form() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};

// The silent print.
class TCore_PrintManager {
public:
    // owner: the window that owns the status windows (the race window).
    TCore_PrintManager(const TPrintEnvironment &env, QWidget *owner);
    // Loads the file and runs the print sequence; true when at least one
    // printer printed it. A file that cannot be loaded is reported.
    bool PrintReport(const TReport_Configuration *configuration, const QString &fileName);

private:
    TPrintEnvironment m_env;
    QWidget *m_owner;
};
