/*
 * Prints one loaded report on the enabled printers, either from a dialog or silently. Both routes
 * first load the file into the shared viewer and store a page total for the default paper. They
 * then call RunPrintSequence, which prints whatever document the viewer holds and counts the
 * outcome per printer. The dialog waits in a local event loop that Finish ends; OK, the Close
 * button, closing the window and Close() all go through it. Printers that the system no longer has
 * are removed from the shared list while printing, so the dialog refills its check list
 * afterwards.
 */
#include "gui/reports/PrintDialog.h"

#include "core/ScreenPlacement.h"
#include "gui/reports/PrintPreview.h"
#include "gui/reports/PrintStatus.h"
#include "gui/reports/PrinterSetup.h"
#include "platform/SystemMessages.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterList.h"
#include "reports/PrinterSystem.h"
#include "reports/ReportConfigManager.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr int kMissingPrinterText = TextId(21000);
// Used both when Execute cannot load the file and when ShowPreview cannot open the preview. Both
// fill the two places in the same order, file name then cause, so a changed text must keep that
// order.
constexpr int kLoadFailedText = TextId(21005);
constexpr int kSilentPrintFailedText = TextId(21031);
constexpr int kNoPrinterText = TextId(21090);
constexpr int kPrinterFailedText = TextId(21091);
constexpr int kNoPrinterSetUpText = TextId(21092);
constexpr int kHeatNotPrintedText = TextId(21093);

// A lifetime above 0 posts a timed text, for example 5000 for a missing printer; 0 posts it
// without a time, as printer failures do. Without a message target the text is dropped and the
// caller carries on.
void Post(const TPrintEnvironment &env, int kind, const QString &text, int lifetimeMs) {
    if (!env.Messages)
        return;
    if (lifetimeMs > 0)
        env.Messages->PostTimedText(kind, PrintManagerTitle(), text, lifetimeMs);
    else
        env.Messages->PostText(kind, PrintManagerTitle(), text);
}

// The margins are state of the shared viewer, so they are written again before each page count and
// print here; otherwise the values of an earlier use would still apply.
void SetMargins(THtmlViewer &viewer, const TPrintSettings &settings) {
    viewer.PrintMarginLeft = settings.MarginLeft;
    viewer.PrintMarginRight = settings.MarginRight;
    viewer.PrintMarginTop = settings.MarginTop;
    viewer.PrintMarginBottom = settings.MarginBottom;
}


// The cause comes from the status check or from the print result. The two places in the text take
// the printer name first and the cause second.
void ReportPrinterFailure(const TPrintEnvironment &env, const QString &printerName, const QString &cause) {
    const QString format =
        PrintText(env, kPrinterFailedText, QStringLiteral("The report could not be printed on the printer %s: %s"));
    Post(env, smError, FormatCaption(format, {printerName, cause}), 0);
}

// The page count of the loaded document on the default paper in the
// report's orientation: the total the page footer prints.
void StorePageTotal(const TPrintEnvironment &env, const TReport_Configuration *configuration) {
    if (!env.Viewer || !env.SetPageTotal || !env.PrinterSystem)
        return;
    const TPrintSettings settings = env.CurrentSettings();
    // The margins go in before the count, because they decide how much fits on a page.
    SetMargins(*env.Viewer, settings);
    // This total is provisional: RunPrintSequence replaces it for each printer with the count for
    // that printer's own paper.
    env.SetPageTotal(
        env.Viewer->PageCount(env.PrinterSystem->DefaultPageLayout(PrintOrientation(configuration, settings.Landscape))));
}

} // namespace

void ReportMissingPrinter(const TPrintEnvironment &env, const TApp_Printer *entry) {
    // The name is copied before Remove, because the entry belongs to the list and must not be read
    // once it has been taken out. Callers must likewise stop using their pointer to it.
    const QString name = entry->PrinterName;
    env.Printers->Remove(entry);
    const QString format =
        PrintText(env, kMissingPrinterText,
                  QStringLiteral("Printer '%s' has been removed from the system\r\n\r\n--> Printing has been skipped"));
    Post(env, smWarning, FormatCaption(format, {name}), 5000);
}

QString NoPrinterSetUpText(const TPrintEnvironment &env) {
    return PrintText(env, kNoPrinterSetUpText,
                     QStringLiteral("No printer is set up for printing reports. Choose the printers in the interface "
                                    "settings; on Linux the package printer-driver-cups-pdf adds a PDF printer."));
}

// Counts entries whether enabled or not, and takes an absent list as empty. A list with two
// disabled printers therefore gives false here, while RunPrintSequence still warns that none is
// chosen.
bool HasNoPrinter(const TPrintEnvironment &env) { return !env.Printers || env.Printers->Count() == 0; }

void ReportHeatNotPrinted(const TPrintEnvironment &env) {
    Post(env, smInformation,
         PrintText(env, kHeatNotPrintedText,
                   QStringLiteral("No printer is set up: the heat report was not printed. It can be opened and "
                                  "printed from the report tree.")),
         8000);
}

// ---- The print sequence ---------------------------------------------------------

TPrintSequenceResult RunPrintSequence(const TPrintEnvironment &env, const TReport_Configuration *configuration,
                                      QWidget *owner) {
    TPrintSequenceResult result;
    // Without a viewer, list or printer system the result is all zeros and no message is posted,
    // so callers see only that nothing was printed.
    if (!env.Viewer || !env.Printers || !env.PrinterSystem)
        return result;
    // Checked before the main loop so that a list without enabled entries gives one warning
    // instead of passing silently.
    bool anyEnabled = false;
    for (int i = 0; i < env.Printers->Count(); ++i)
        anyEnabled = anyEnabled || env.Printers->GetItem(i)->Enabled;
    if (!anyEnabled) {
        Post(env, smWarning,
             PrintText(env, kNoPrinterText,
                       QStringLiteral("No printer is chosen for printing reports: nothing was printed.")),
             5000);
        return result;
    }

    // The event loop runs while a document prints, so the owner may be destroyed between two
    // printers. The guarded pointer then turns null, and the next status window gets no owner
    // instead of a dangling one.
    QPointer<QWidget> guardedOwner(owner);
    // The index advances only in the body, because a missing printer is removed during the walk.
    // With A, B, C and A missing, A goes at index 0, B moves to 0 and the index stays there;
    // advancing it would skip B.
    for (int index = 0; index < env.Printers->Count();) {
        TApp_Printer *entry = env.Printers->GetItem(index);
        if (!entry->Enabled) {
            ++index;
            continue;
        }
        const QString name = entry->PrinterName;
        // Read again for each printer, so settings changed while an earlier one was printing apply
        // to the next.
        const TPrintSettings settings = env.CurrentSettings();
        // The system's list is asked afresh for every printer: one may have
        // gone while the dialog was open or an earlier printer printed.
        std::unique_ptr<QPrinter> printer = PrepareForReport(*env.PrinterSystem, *entry, configuration, settings);
        if (!printer) {
            ReportMissingPrinter(env, entry);
            ++result.Failed;
            continue; // the next entry has moved up to this index
        }
        // From here on the entry stays in the list, so the step is taken before the remaining
        // exits. A printer that fails below is then not tried again.
        ++index;
        QString error;
        // Asked before the page count and the status window, so a printer that is not ready is
        // reported without starting either.
        if (!CheckPrinterStatus(env, name, nullptr, &error)) {
            ReportPrinterFailure(env, name, error);
            ++result.Failed;
            continue;
        }
        // Set before counting, so that the total in the footer matches the pages printed with
        // these margins on this paper.
        SetMargins(*env.Viewer, settings);
        if (env.SetPageTotal)
            env.SetPageTotal(env.Viewer->PrinterPageCount(*printer));

        THtmlPrintResult printed;
        bool cancelled = false;
        {
            // The inner block destroys the status window before the outcome is reported and the
            // next printer starts, so at most one is open per sequence.
            TPrnStatusForm status(guardedOwner.data());
            cancelled = status.Print(*env.Viewer, *printer, 1, 9999, &printed);
        }
        // Cancellation is tested before the error text: a stopped job that also left an error
        // counts as cancelled and posts no failure.
        if (cancelled || printed.Stopped) {
            ++result.Cancelled;
        } else if (!printed.Error.isEmpty()) {
            ReportPrinterFailure(env, name, printed.Error);
            ++result.Failed;
        } else {
            ++result.Printed;
        }
    }
    return result;
}

// ---- The form ---------------------------------------------------------------------

TGUI_PrintDialogDlg::TGUI_PrintDialogDlg(const TDialogEnvironment &env, QWidget *owner, int mode)
    : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_PrintDialogDlg"));
    lblCopies = Named(new QLabel(this), "lblCopies", TextId(2305));
    sedtNrOfPrints = MakeCopiesEdit(this);
    lblPrinters = Named(new QLabel(this), "lblPrinters", TextId(2304));
    cbPrinters = MakePrinterCheckList(this);
    lblNoPrinter = Named(new QLabel(this), "lblNoPrinter");
    lblNoPrinter->setWordWrap(true);
    // Stays hidden until FillPrinters finds that there is no printer to show.
    lblNoPrinter->setVisible(false);

    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnOk->setDefault(true);
    btnPreview = Named(new QPushButton(this), "btnPreview", TextId(2303));
    // In Qt an auto default button takes Enter while it has the focus. Turned off here and for
    // Close, Enter goes to whichever button FillPrinters made the default.
    btnPreview->setAutoDefault(false);
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    btnClose->setAutoDefault(false);

    auto *grid = new QGridLayout;
    grid->addWidget(lblCopies, 0, 0);
    grid->addWidget(sedtNrOfPrints, 0, 1);
    // The empty third column takes the spare width and keeps the copies edit next to its label.
    grid->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnPreview);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(lblPrinters);
    column->addWidget(cbPrinters, 1);
    column->addWidget(lblNoPrinter);
    column->addLayout(buttons);

    resize(420, 320);
    // Mode 1 is the free-standing window; any other value gives the plain border of a child
    // window.
    if (mode == 1) {
        // Free-standing, it is placed as the other dialogs: centred over
        // its owner and whole on the screen.
        SetFormStyle(fsStayOnTop);
        SetBorder(bsDialog);
        SetDefaultPosition(true);
    } else {
        SetBorder(bsSingle);
    }
    FormCreate();
}

// ---- The print dialog ---------------------------------------------------------------

struct TFlow_PrintWizard::TImpl {
    TPrintEnvironment Env;
    int Mode = 0;
    TOwnedForm<TGUI_PrintDialogDlg> Form;
    // Declared after Form and therefore destroyed before it, since it is built on the form's
    // widgets.
    std::unique_ptr<TPrinterControls> Printers;
    // Remembers that the dialog was ended even when no loop is running yet; Execute checks it
    // before waiting.
    bool Done = false;
    bool Result = false;
    QString FileName;
    TReport_Configuration *Configuration = nullptr;
    // Points to the loop on Execute's stack and is null whenever Execute is not waiting.
    QEventLoop *Loop = nullptr;
    // Free-standing previews when nobody takes them over.
    std::vector<std::unique_ptr<TFlow_PrintPreview>> Previews;

    // Can be called at any time and more than once: the flag covers a call before the wait, the
    // quit a call during it.
    void Finish() {
        Done = true;
        if (Loop)
            Loop->quit();
    }
    void FillPrinters();
    void Print();
    void ShowPreview();
};

void TFlow_PrintWizard::TImpl::FillPrinters() {
    // Refilled first, so that the answer below is for the current list and not the one shown
    // before.
    Printers->Refill();
    const bool any = Printers->HasPrinters();
    Form->btnOk->setEnabled(any);
    // Without a printer the dialog says so, and Enter closes it.
    Form->lblNoPrinter->setText(any ? QString() : NoPrinterSetUpText(Env));
    Form->lblNoPrinter->setVisible(!any);
    // Both buttons are set each time, because this also runs after printing, when the last printer
    // may have been removed and the default must pass from OK to Close.
    Form->btnOk->setDefault(any);
    Form->btnClose->setDefault(!any);
    if (!any)
        Form->btnClose->setFocus();
}

void TFlow_PrintWizard::TImpl::Print() {
    TGUI_PrintDialogDlg *form = Form.get();
    if (!form)
        return;
    // The status windows are modal: the dialog waits behind them.
    const TPrintSequenceResult printed = RunPrintSequence(Env, Configuration, form);
    // Form is tested again because the event loop ran during printing. The refill is needed
    // because missing printers have been dropped from the list.
    if (Form)
        FillPrinters();
    // One success is enough: with two enabled printers of which one fails, the result is true. The
    // dialog ends in either case, also after a cancel or a failure.
    Result = printed.Printed > 0;
    Finish();
}

void TFlow_PrintWizard::TImpl::ShowPreview() {
    TGUI_PrintDialogDlg *form = Form.get();
    if (!form || FileName.isEmpty())
        return;
    // A free-standing dialog takes no input while its preview is open, so OK cannot start printing
    // the document from behind it.
    if (Mode == 1)
        form->setEnabled(false);
    auto preview = std::make_unique<TFlow_PrintPreview>(Env, Mode);
    // The viewer keeps the document when the preview closes: this dialog
    // still prints it.
    if (!preview->Execute(Configuration, FileName, false)) {
        const QString format =
            PrintText(Env, kLoadFailedText, QStringLiteral("The report file %s could not be loaded for printing: %s"));
        Post(Env, smError, FormatCaption(format, {FileName, QStringLiteral("the preview could not be opened")}), 3000);
    } else if (Mode == 0) {
        if (Env.AddPreview)
            Env.AddPreview(std::move(preview));
        else
            Previews.push_back(std::move(preview));
    }
    // After a move the pointer is empty and this does nothing. A preview that failed to open, or
    // one in mode 1, is destroyed here, before the form accepts input again.
    preview.reset();
    if (Mode == 1 && Form)
        Form->setEnabled(true);
}

TFlow_PrintWizard::TFlow_PrintWizard(const TPrintEnvironment &env, QWidget *owner, int mode)
    : m_impl(std::make_unique<TImpl>()) {
    TImpl &impl = *m_impl;
    impl.Env = env;
    // Anything other than 1 becomes 0, so a mode of 2 gives a child window and the later
    // comparisons have two cases only.
    impl.Mode = mode == 1 ? 1 : 0;
    impl.Form.reset(new TGUI_PrintDialogDlg(env.Dialogs, owner, impl.Mode));
    TGUI_PrintDialogDlg *form = impl.Form.get();
    form->SetCaptionKey(TextId(16443), 0);
    // The handlers keep this plain pointer. The TImpl lives on the heap at a fixed address, and
    // using the form as context drops the connections when the form is destroyed.
    TImpl *p = &impl;
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [p] { p->Print(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [p] { p->Finish(); });
    QObject::connect(form->btnPreview, &QPushButton::clicked, form, [p] { p->ShowPreview(); });
    // Closing the window itself must also end the wait, or Execute would go on waiting for a
    // window that is gone. Returning true lets the close proceed.
    form->SetCloseQuery([p] {
        p->Finish();
        return true;
    });
    // Needs the form's widgets, and must exist before FillPrinters, which uses it at once.
    impl.Printers = std::make_unique<TPrinterControls>(env, *form, *form->sedtNrOfPrints, *form->cbPrinters);
    impl.FillPrinters();
}

TFlow_PrintWizard::~TFlow_PrintWizard() {
    if (m_impl->Loop)
        m_impl->Loop->quit();
}

TGUI_PrintDialogDlg *TFlow_PrintWizard::Form() const { return m_impl->Form.get(); }

void TFlow_PrintWizard::Close() { m_impl->Finish(); }

bool TFlow_PrintWizard::Execute(TReport_Configuration *configuration, const QString &fileName, bool allowPreview) {
    TImpl &impl = *m_impl;
    TGUI_PrintDialogDlg *form = impl.Form.get();
    if (!form)
        return false;
    impl.FileName = fileName;
    impl.Configuration = configuration;
    // Cleared on each call; a flag left from an earlier run would make Execute return without
    // waiting.
    impl.Done = false;
    impl.Result = false;

    impl.Printers->SetConfiguration(configuration);

    // Stays false without a message when no file is given; the dialog then serves for the settings
    // alone. A file that fails to load gives the same buttons, but with an error posted.
    bool loaded = false;
    if (!fileName.isEmpty() && impl.Env.Viewer) {
        QString error;
        loaded = impl.Env.Viewer->LoadFromFile(fileName, &error);
        if (loaded) {
            StorePageTotal(impl.Env, configuration);
        } else {
            const QString format = PrintText(impl.Env, kLoadFailedText,
                                             QStringLiteral("The report file %s could not be loaded for printing: %s"));
            Post(impl.Env, smError, FormatCaption(format, {fileName, error}), 3000);
        }
    }
    // What could not be loaded cannot be printed nor previewed.
    form->btnOk->setVisible(loaded);
    form->btnPreview->setVisible(loaded && allowPreview);

    form->ShowForm();
    // A child window of the main window's client area is placed by the area
    // beside the windows there, which may be partly outside it: it comes up
    // in the middle of the area, whole.
    if (QMdiSubWindow *window = form->SubWindow()) {
        if (const QWidget *area = window->parentWidget()) {
            // Geometry and area share the parent's coordinates. In an area of 1000 by 600 the
            // centre is (499, 299), so a window of 420 by 320 gets its top left corner at (290,
            // 140).
            QRect placed = window->geometry();
            placed.moveCenter(area->rect().center());
            window->setGeometry(placed);
            MoveOntoScreen(window);
        }
    }
    // The dialog may already have been ended while it was being shown. Finish found no loop to
    // quit then, so starting one now would wait for a signal that has already passed.
    if (!impl.Done) {
        QEventLoop loop;
        impl.Loop = &loop;
        loop.exec();
        impl.Loop = nullptr;
    }
    // The form is fetched again, since the pointer taken at the start may no longer be valid after
    // the wait.
    if (TGUI_PrintDialogDlg *shown = impl.Form.get()) {
        shown->hide();
        shown->SetModalState(false);
    }
    return impl.Result;
}

// ---- The silent print -------------------------------------------------------------

TCore_PrintManager::TCore_PrintManager(const TPrintEnvironment &env, QWidget *owner) : m_env(env), m_owner(owner) {}

bool TCore_PrintManager::PrintReport(const TReport_Configuration *configuration, const QString &fileName) {
    if (!m_env.Viewer)
        return false;
    QString error;
    // A failed load must return here, because the sequence prints whatever the viewer holds and
    // does not check which file that is.
    if (!m_env.Viewer->LoadFromFile(fileName, &error)) {
        const QString format =
            PrintText(m_env, kSilentPrintFailedText, QStringLiteral("The report file %s could not be printed: %s"));
        Post(m_env, smError, FormatCaption(format, {fileName, error}), 4000);
        return false;
    }
    StorePageTotal(m_env, configuration);
    // The owner is guarded only from inside the sequence on, so it must still exist when
    // PrintReport is called.
    return RunPrintSequence(m_env, configuration, m_owner).Printed > 0;
}
