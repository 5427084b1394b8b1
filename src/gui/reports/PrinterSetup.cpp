/*
 * Works out the copies and orientation of a print job, builds its printer object, warns about the
 * printer's state, and runs the controls that edit these settings. The copy count has up to three
 * sources, the printer entry, the template and the application default, and the functions that
 * read, show and store it must choose between them by the same tests. TPrinterControls ties a
 * form's spin edit and check list to those functions; a double click there leads through
 * EditPrinterLine to the modal TFlow_Printer. Showing a value and editing it raise the same
 * signals, so signal blockers and flags keep a mere display from being saved.
 */
#include "gui/reports/PrinterSetup.h"

#include "core/Language.h"
#include "platform/SystemMessages.h"
#include "reports/PrinterList.h"
#include "reports/PrinterSystem.h"
#include "reports/ReportConfigManager.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The state reasons in the order they are looked at, with their texts.
struct TStatusText {
    // Tested with a bitwise and, so one state can match several rows.
    uint32_t Bit;
    int TextId;
    const char *English;
};
// The row order is the ranking: both readers stop at the first match. A state with PaperJam and
// PaperOut set gives 21065 and never mentions the missing paper.
const TStatusText kStatusTexts[] = {
    {TPrinterState::Error, TextId(21064), "The printer %s reports an error."},
    {TPrinterState::PaperJam, TextId(21065), "The printer %s has a paper jam."},
    {TPrinterState::PaperOut, TextId(21066), "The printer %s is out of paper."},
    {TPrinterState::PaperProblem, TextId(21067), "The printer %s has a paper problem."},
    {TPrinterState::Offline, TextId(21072), "The printer %s is offline or stopped."},
    {TPrinterState::OutputBinFull, TextId(21068), "The output bin of the printer %s is full."},
    {TPrinterState::NotAvailable, TextId(21069), "The printer %s is not available."},
    {TPrinterState::NoToner, TextId(21070), "The printer %s is out of toner."},
    {TPrinterState::OutOfMemory, TextId(21071), "The printer %s is out of memory."},
    {TPrinterState::DoorOpen, TextId(21073), "A door of the printer %s is open."},
};

// The name every print job carries.
const QString kJobTitle = QStringLiteral("Tavolen");

} // namespace

QString PrintText(const TPrintEnvironment &env, int textId, const QString &english) {
    const TCore_Language *language = env.Dialogs.GuiLanguage;
    // Asked before GetText, so that an id the language lacks ends in the English text.
    if (language && language->Table().HasText(textId))
        return language->GetText(textId);
    return english;
}

int PrintCopies(const TApp_Printer &entry, const TReport_Configuration *configuration, int defaultCopies) {
    // With UseDefault on, a template whose DefaultCopies is off and whose CopyNumber is 3 gives 3
    // against a default of 2; switch the template's DefaultCopies on and the result is 2.
    int copies = defaultCopies;
    if (!entry.UseDefault)
        copies = entry.Copies;
    else if (configuration && !configuration->GetDefaultCopies())
        copies = configuration->GetCopyNumber();
    // A stored count of 0 or less still prints one copy.
    return std::max(1, copies);
}

QPageLayout::Orientation PrintOrientation(const TReport_Configuration *configuration, bool landscapeDefault) {
    // A template decides alone: any orientation value but 1 is portrait, even when the
    // application's setting is landscape.
    const bool landscape = configuration ? configuration->GetOrientation() == 1 : landscapeDefault;
    return landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

std::unique_ptr<QPrinter> PrepareForReport(IPrinterSystem &system, const TApp_Printer &entry,
                                           const TReport_Configuration *configuration,
                                           const TPrintSettings &settings) {
    // Checked before creating, and with case, so that a similar name never stands in for the
    // chosen printer.
    if (!system.PrinterNames().contains(entry.PrinterName, Qt::CaseSensitive))
        return nullptr;
    std::unique_ptr<QPrinter> printer = system.CreatePrinter(entry.PrinterName);
    if (!printer)
        return nullptr;
    printer->setPageOrientation(PrintOrientation(configuration, settings.Landscape));
    printer->setCopyCount(PrintCopies(entry, configuration, settings.DefaultCopies));
    printer->setDocName(kJobTitle);
    return printer;
}

int PrinterStatusTextId(uint32_t state) {
    for (const TStatusText &status : kStatusTexts) {
        if (state & status.Bit)
            return status.TextId;
    }
    // Also reached when bits are set that no row of the table covers.
    return 0;
}

bool CheckPrinterStatus(const TPrintEnvironment &env, const QString &printerName, uint32_t *stateOut,
                        QString *errorOut) {
    uint32_t state = 0;
    QString error;
    // The left test keeps ReadState from being called without a printer system; that case gets a
    // fixed error text instead. On either failure stateOut is left untouched.
    if (!env.PrinterSystem || !env.PrinterSystem->ReadState(printerName, state, error)) {
        if (!env.PrinterSystem)
            error = QStringLiteral("no printer system");
        if (errorOut)
            *errorOut = error;
        return false;
    }
    if (stateOut)
        *stateOut = state;
    for (const TStatusText &status : kStatusTexts) {
        if (!(state & status.Bit))
            continue;
        // Without a message service the state is still read and handed back; just the warning is
        // dropped.
        if (env.Messages) {
            const QString format = PrintText(env, status.TextId, QString::fromLatin1(status.English));
            env.Messages->PostText(smWarning, PrintManagerTitle(), FormatCaption(format, {printerName}));
        }
        // One warning per check, for the highest-ranked reason, however many bits are set.
        break;
    }
    // True means that the state could be read, not that the printer is ready: a paper jam also
    // ends here. Callers that care look at stateOut.
    return true;
}

int ShownCopies(const TPrintEnvironment &env, const TReport_Configuration *configuration) {
    // StoreShownCopies makes the same test. The two must stay in step, or an edit would be stored
    // in a place other than the one it was shown from.
    if (configuration && !configuration->GetDefaultCopies())
        return configuration->GetCopyNumber();
    return env.CurrentSettings().DefaultCopies;
}

void StoreShownCopies(const TPrintEnvironment &env, TReport_Configuration *configuration, int copies) {
    if (configuration && !configuration->GetDefaultCopies()) {
        configuration->SetCopyNumber(copies);
        configuration->Save();
    } else if (env.SetDefaultCopies) {
        env.SetDefaultCopies(copies);
    }
}

// ---- The printer check list ---------------------------------------------------

QSpinBox *MakeCopiesEdit(QWidget *parent) {
    auto *edit = Named(new QSpinBox(parent), "sedtNrOfPrints");
    // The spin box clamps what it is given, so a stored count of 0 shows as 1 and one of 200 as
    // 150.
    edit->setRange(1, 150);
    return edit;
}

QListWidget *MakePrinterCheckList(QWidget *parent) {
    auto *list = Named(new QListWidget(parent), "cbPrinters");
    QFont courier(QStringLiteral("Courier"));
    courier.setStyleHint(QFont::TypeWriter);
    list->setFont(courier);
    return list;
}

int FillPrinterCheckList(QListWidget *list, const TPrintEnvironment &env) {
    // Clearing, adding and ticking lines would otherwise emit itemChanged, which TPrinterControls
    // answers by writing check marks to the entries.
    const QSignalBlocker block(list);
    list->clear();
    const int count = env.Printers ? env.Printers->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const TApp_Printer *entry = env.Printers->GetItem(i);
        if (!entry)
            continue;
        auto *item = new QListWidgetItem(TApp_PrinterList::DisplayText(*entry), list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry->Enabled ? Qt::Checked : Qt::Unchecked);
    }
    if (list->count() > 0)
        list->setCurrentRow(list->count() - 1);
    return list->count();
}

void ApplyPrinterCheck(const QListWidgetItem *item, const TPrintEnvironment &env) {
    if (!env.Printers || !item || !item->listWidget())
        return;
    // The row number is used as the entry's index in the printer list, so the lines must not be
    // sorted or moved.
    TApp_Printer *entry = env.Printers->GetItem(item->listWidget()->row(item));
    if (!entry)
        return;
    const bool checked = item->checkState() == Qt::Checked;
    // itemChanged reports any change of a line, its text included; comparing first avoids needless
    // writes to the file.
    if (entry->Enabled == checked)
        return;
    entry->Enabled = checked;
    env.Printers->UpdateInFile(*entry);
}

void EditPrinterLine(QListWidgetItem *item, const TPrintEnvironment &env, TGUI_BaseFormDlg *form) {
    if (!form || !env.Printers || !item || !item->listWidget())
        return;
    QListWidget *list = item->listWidget();
    TApp_Printer *entry = env.Printers->GetItem(list->row(item));
    if (!entry)
        return;
    // The nested event loop of the printer dialog can let the form be closed and freed.
    QPointer<TGUI_BaseFormDlg> guarded(form);
    form->setEnabled(false);
    bool changed = false;
    {
        // The inner block destroys the printer dialog before the form is looked at or enabled
        // again.
        TFlow_Printer dialog(env.Dialogs, form);
        changed = dialog.Edit(*entry);
    }
    // The form's list and item must not be touched once the form is gone.
    if (!guarded)
        return;
    if (changed) {
        env.Printers->UpdateInFile(*entry);
        // The new text is no tick, so ApplyPrinterCheck should not hear of it.
        const QSignalBlocker block(list);
        item->setText(TApp_PrinterList::DisplayText(*entry));
    }
    form->setEnabled(true);
}

TPrinterControls::TPrinterControls(const TPrintEnvironment &env, TGUI_BaseFormDlg &form, QSpinBox &copies,
                                   QListWidget &printers)
    : m_env(env), m_form(&form), m_copies(&copies), m_printers(&printers) {
    // The form as context ends the connection when the form dies first; the destructor ends it
    // when this object dies first, since the lambda captures this.
    m_connections[0] = QObject::connect(&copies, qOverload<int>(&QSpinBox::valueChanged), &form, [this](int value) {
        if (m_writeThrough)
            StoreShownCopies(m_env, m_configuration, value);
    });
    m_connections[1] = QObject::connect(&printers, &QListWidget::itemChanged, &form,
                                        [this](QListWidgetItem *item) { ApplyPrinterCheck(item, m_env); });
    m_connections[2] = QObject::connect(&printers, &QListWidget::itemDoubleClicked, &form,
                                        [this](QListWidgetItem *item) { EditPrinterLine(item, m_env, m_form); });
    Refill();
}

TPrinterControls::~TPrinterControls() {
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
}

void TPrinterControls::SetConfiguration(TReport_Configuration *configuration) {
    m_configuration = configuration;
    // Off while the value is set, because valueChanged fires for that too and would save the
    // template or the application default merely by showing it. It also starts off, so nothing is
    // stored before the first call.
    m_writeThrough = false;
    if (m_copies)
        m_copies->setValue(ShownCopies(m_env, configuration));
    m_writeThrough = true;
}

void TPrinterControls::Refill() {
    if (m_printers)
        FillPrinterCheckList(m_printers, m_env);
}

bool TPrinterControls::HasPrinters() const { return m_printers && m_printers->count() > 0; }

// ---- The printer dialog -------------------------------------------------------

TGUI_PrinterDlg::TGUI_PrinterDlg(const TDialogEnvironment &env, QWidget *owner) : TGUI_BaseFormDlg(env, owner) {
    setObjectName(QStringLiteral("TGUI_PrinterDlg"));
    gbPrinter = Named(new QGroupBox(this), "gbPrinter");
    cbUseDefault = Named(new QCheckBox(gbPrinter), "cbUseDefault", TextId(5452));
    lblCopies = Named(new QLabel(gbPrinter), "lblCopies", TextId(5451));
    sedtCopies = Named(new QSpinBox(gbPrinter), "sedtCopies");
    sedtCopies->setRange(1, 40);
    auto *grid = new QGridLayout(gbPrinter);
    grid->addWidget(cbUseDefault, 0, 0, 1, 2);
    grid->addWidget(lblCopies, 1, 0);
    grid->addWidget(sedtCopies, 1, 1);
    grid->setColumnStretch(1, 1);

    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));
    // Keeps Cancel from taking over as the default button when it has the focus.
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *column = new QVBoxLayout(this);
    column->addWidget(gbPrinter);
    column->addLayout(buttons);

    resize(320, 160);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    FormCreate();
}

TFlow_Printer::TFlow_Printer(const TDialogEnvironment &env, QWidget *owner) : m_form(new TGUI_PrinterDlg(env, owner)) {
    TGUI_PrinterDlg *form = m_form.get();
    form->SetCaptionKey(TextId(5450), 0);
    QObject::connect(form->cbUseDefault, &QCheckBox::toggled, form, [this] { Changed(); });
    QObject::connect(form->sedtCopies, qOverload<int>(&QSpinBox::valueChanged), form, [this] { Changed(); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [form] { form->accept(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [form] { form->reject(); });
}

TFlow_Printer::~TFlow_Printer() = default;

void TFlow_Printer::Changed() {
    TGUI_PrinterDlg *form = m_form.get();
    // While Edit fills the controls their signals end here, so OK stays disabled until the user
    // changes something. It is not disabled again when the change is undone.
    if (!form || m_filling)
        return;
    form->btnOk->setEnabled(true);
    form->sedtCopies->setEnabled(!form->cbUseDefault->isChecked());
}

bool TFlow_Printer::Edit(TApp_Printer &entry) {
    TGUI_PrinterDlg *form = m_form.get();
    if (!form)
        return false;
    m_filling = true;
    form->gbPrinter->setTitle(entry.PrinterName);
    form->cbUseDefault->setChecked(entry.UseDefault);
    // Clamped to the spin box's range: 0 shows as 1, 60 as 40. OK writes the shown value back to
    // the entry.
    form->sedtCopies->setValue(std::clamp(entry.Copies, 1, 40));
    form->sedtCopies->setEnabled(!entry.UseDefault);
    form->btnOk->setEnabled(false);
    m_filling = false;
    // The form is tested again because exec runs an event loop in which it may go away. On Cancel
    // the entry has not been touched.
    if (form->exec() != QDialog::Accepted || !m_form)
        return false;
    entry.UseDefault = form->cbUseDefault->isChecked();
    entry.Copies = form->sedtCopies->value();
    return true;
}
