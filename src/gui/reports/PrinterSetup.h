#pragma once
// One chosen printer made ready for a report, its state, and the small
// printer dialog that edits an entry's copy settings.
//
// - PrintCopies / PrintOrientation: how many copies and which orientation a
//   job on an entry takes.
// - PrepareForReport: the printer object of one job, set up by those rules,
//   titled "Tavolen"; none when the printer has gone from the system (the
//   caller warns and skips it: the job never goes to another printer).
// - CheckPrinterStatus: reads the printer's state and warns ("Print
//   Manager", a message that stays) about the first reason set.
// - TFlow_Printer / TGUI_PrinterDlg: "use the template's copies" and the
//   entry's own copy count.
// - TPrinterControls: the copies spin edit and the printer check list of a
//   printing form (print dialog, batch forms), one line per printer entry.
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/reports/PrintEnvironment.h"

#include <QMetaObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPrinter;
class QPushButton;
class QSpinBox;
class TReport_Configuration;
struct TApp_Printer;

// The title of every message of printing.
inline QString PrintManagerTitle() { return QStringLiteral("Print Manager"); }

// The user-interface text of the id, the English text where the language
// lacks it.
QString PrintText(const TPrintEnvironment &env, int textId, const QString &english);

// The copies of a job on the entry: its own Copies with UseDefault off;
// else the template's CopyNumber when the template's DefaultCopies is off,
// else (also without template) the application's default copy count.
// Never below 1.
int PrintCopies(const TApp_Printer &entry, const TReport_Configuration *configuration, int defaultCopies);
// The template's orientation; without template the application's.
QPageLayout::Orientation PrintOrientation(const TReport_Configuration *configuration, bool landscapeDefault);

// The printer object for one job of the report on the entry's printer:
// orientation and copies as above, document name "Tavolen". None when the
// system has no printer of exactly that name.
std::unique_ptr<QPrinter> PrepareForReport(IPrinterSystem &system, const TApp_Printer &entry,
                                           const TReport_Configuration *configuration,
                                           const TPrintSettings &settings);

// The text id of the first reason set in the state, in the order error,
// paper jam, paper out, paper problem, offline, output bin full, not
// available, no toner, out of memory, door open; 0 for none.
int PrinterStatusTextId(uint32_t state);

// Reads the printer's state and, when a reason is set, posts a warning that
// stays (title "Print Manager", the reason's text with the printer name).
// False, with the cause in `error`, when the state cannot be read.
bool CheckPrinterStatus(const TPrintEnvironment &env, const QString &printerName, uint32_t *state = nullptr,
                        QString *error = nullptr);

// What a copies spin edit shows: the template's CopyNumber when its
// DefaultCopies is off, else the application's default copy count.
int ShownCopies(const TPrintEnvironment &env, const TReport_Configuration *configuration);
// An edited copy count goes where ShownCopies read it from; a template is
// saved at once.
void StoreShownCopies(const TPrintEnvironment &env, TReport_Configuration *configuration, int copies);

// ---- The printer check list ---------------------------------------------------

// The copies spin edit of a printing form (sedtNrOfPrints, 1 to 150) and
// its printer check list (cbPrinters, in a fixed-pitch font so that the
// copies in front of each name line up).
QSpinBox *MakeCopiesEdit(QWidget *parent);
QListWidget *MakePrinterCheckList(QWidget *parent);

// One checkable line per printer entry, ticked when the entry is enabled,
// the last line current; no itemChanged signal while filling. The number
// of lines.
int FillPrinterCheckList(QListWidget *list, const TPrintEnvironment &env);
// The line's entry (the entry at its position: two entries may show the
// same line) takes the line's check mark as its Enabled flag; a changed
// entry is written to the file.
void ApplyPrinterCheck(const QListWidgetItem *item, const TPrintEnvironment &env);
// The line's entry in the printer dialog, `form` disabled meanwhile; on OK
// the entry is written and its line renewed. Safe when `form` is closed
// while the printer dialog is open.
void EditPrinterLine(QListWidgetItem *item, const TPrintEnvironment &env, TGUI_BaseFormDlg *form);

// The copies spin edit and the printer check list of a printing form: the
// edit shows and writes through the copies of the current template, a tick
// enables the line's entry, a double click edits it. Lives no longer than
// the form's controls.
class TPrinterControls {
public:
    TPrinterControls(const TPrintEnvironment &env, TGUI_BaseFormDlg &form, QSpinBox &copies, QListWidget &printers);
    ~TPrinterControls();
    TPrinterControls(const TPrinterControls &) = delete;
    TPrinterControls &operator=(const TPrinterControls &) = delete;

    // The copies the spin edit shows for the configuration (none: the
    // application's default); later edits are written through.
    void SetConfiguration(TReport_Configuration *configuration);
    // Fills the check list afresh from the printer entries.
    void Refill();
    bool HasPrinters() const;

private:
    TPrintEnvironment m_env;
    QPointer<TGUI_BaseFormDlg> m_form;
    QPointer<QSpinBox> m_copies;
    QPointer<QListWidget> m_printers;
    TReport_Configuration *m_configuration = nullptr;
    bool m_writeThrough = false;
    QMetaObject::Connection m_connections[3];
};

// ---- The printer dialog -------------------------------------------------------

class TGUI_PrinterDlg : public TGUI_BaseFormDlg {
public:
    TGUI_PrinterDlg(const TDialogEnvironment &env, QWidget *owner);

    QGroupBox *gbPrinter;
    QCheckBox *cbUseDefault;
    QLabel *lblCopies;
    QSpinBox *sedtCopies;
    QPushButton *btnOk;
    QPushButton *btnCancel;
};

class TFlow_Printer {
public:
    TFlow_Printer(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_Printer();
    TFlow_Printer(const TFlow_Printer &) = delete;
    TFlow_Printer &operator=(const TFlow_Printer &) = delete;

    // Shows the entry and waits for OK or Cancel. OK copies the check box
    // into UseDefault and the spin value into Copies and gives true; the
    // caller writes the file.
    bool Edit(TApp_Printer &entry);

    TGUI_PrinterDlg *Form() const { return m_form.get(); }

private:
    void Changed();

    TOwnedForm<TGUI_PrinterDlg> m_form;
    bool m_filling = false;
};
