/*
 * Prints batches of reports, one per country or one per participant, behind a small form with
 * printer controls. A public Print call fills the form, shows it and then blocks in a local event
 * loop, while the work itself runs inside the click handler of OK. That handler makes a report
 * file, loads it into the viewer and sends it to the chosen printers before it goes on to the next
 * one. Close, the close box and the end of a batch all go through the same wait object, which
 * stops the loop and lets the blocked call return whether something was printed. The third form is
 * a plain modal choice of final groups and uses none of this machinery.
 */
#include "gui/reports/PrintCountry.h"

#include "common/TextSource.h"
#include "core/FormSetup.h"
#include "gui/reports/PrintDialog.h"
#include "gui/reports/PrinterSetup.h"
#include "model/Club.h"
#include "model/CommonTypes.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/ParticipantManager.h"
#include "platform/SystemMessages.h"
#include "reports/HtmlViewer.h"
#include "reports/PrinterList.h"
#include "reports/PrinterSystem.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>

namespace {

// Title of the messages posted when a batch has no configuration or one of its reports fails.
const QString kReportManager = QStringLiteral("Report Manager");

constexpr int kCaptionText = 16443;
constexpr int kNoCountryText = 12500;
constexpr int kNoConfigurationText = 21007;
constexpr int kCountryFailedText = 21141;
constexpr int kDataSheetFailedText = 21142;

// Templates of the batches: the Groups template 4 for group lists, the
// Participants template 6 for participant lists, the Miscellaneous template
// 2 for data sheets.
constexpr int kCountryGroupsTemplate = 4;
constexpr int kCountryParticipantsTemplate = 6;
constexpr int kDataSheetTemplate = 2;

// Creating the item with its list appends it at once, so on a connected list the calls below
// already emit itemChanged. Callers therefore fill the list before connecting, or raise a flag
// that their handler tests.
QListWidgetItem *AddCheckLine(QListWidget *list, const QString &text, bool checked)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

void ApplyMode(TGUI_BaseFormDlg &form, int mode)
{
    // Any mode other than 1 gives the child window, the same split that TBatch::Setup makes when
    // it chooses the owner.
    if (mode == 1) {
        form.SetFormStyle(TGUI_BaseFormDlg::fsStayOnTop);
        form.SetBorder(TGUI_BaseFormDlg::bsDialog);
    } else {
        form.SetFormStyle(TGUI_BaseFormDlg::fsMDIChild);
        form.SetBorder(TGUI_BaseFormDlg::bsSingle);
    }
}

// The printer half of a batch form, the same on both forms: copies,
// printer check list, progress label and bar, laid out in `layout`.
template <class Form>
void BuildPrinterPart(Form &form, QWidget *parent, QVBoxLayout *layout)
{
    form.lPrinter = Named(new QLabel(parent), "lPrinter", TextId(2304));
    form.lPrintCount = Named(new QLabel(parent), "lPrintCount", TextId(2305));
    form.sedtNrOfPrints = MakeCopiesEdit(parent);
    form.cbPrinters = MakePrinterCheckList(parent);
    form.lProgress = Named(new QLabel(parent), "lProgress", TextId(2306));
    form.pbPrint = Named(new QProgressBar(parent), "pbPrint");
    // A range of 0 to 1 with value 0 draws an empty bar. Qt shows a range of 0 to 0 as a moving
    // busy indicator, which is why the batches also keep their maximum at 1 or more.
    form.pbPrint->setRange(0, 1);
    form.pbPrint->setValue(0);
    auto *copiesRow = new QHBoxLayout;
    copiesRow->addWidget(form.lPrintCount);
    copiesRow->addWidget(form.sedtNrOfPrints);
    copiesRow->addStretch(1);
    layout->addLayout(copiesRow);
    layout->addWidget(form.lPrinter);
    layout->addWidget(form.cbPrinters, 1);
    layout->addWidget(form.lProgress);
    layout->addWidget(form.pbPrint);
}

// Runs a local event loop until `done` is set or the application quits.
class TWait {
public:
    void Run()
    {
        // A Finish that came between Reset and this call has no loop to quit. The flag makes Run
        // return at once instead of waiting for an end that has already happened.
        if (m_done)
            return;
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        // The loop lives on this stack frame, so the pointer must be cleared before returning; a
        // later Finish would otherwise call quit on a dead object.
        m_loop = nullptr;
    }
    void Finish()
    {
        // The flag is set as well as the loop being quit because a running batch polls Done
        // between reports. The batch runs inside an event handled by this loop, so Run returns
        // only after the batch's Print has returned.
        m_done = true;
        if (m_loop)
            m_loop->quit();
    }
    bool Done() const { return m_done; }
    // Needed before each new wait: a finished wait keeps its flag, and the next Run would return
    // without waiting.
    void Reset() { m_done = false; }

private:
    QEventLoop *m_loop = nullptr;
    bool m_done = false;
};

// The page count the page footer's total shows: the document on the paper
// of the system's default printer, in the configuration's orientation.
void StoreCountryPageTotal(const TPrintEnvironment &env, const TReport_Configuration *configuration)
{
    // Must run after the viewer has loaded the report, since the pages counted are those of the
    // loaded document, and before printing, so that the footer's total is there when the pages are
    // drawn. Without a receiver for the total there is nothing to do.
    if (!env.SetPageTotal || !env.Viewer)
        return;
    const QPageLayout::Orientation orientation = PrintOrientation(configuration, env.CurrentSettings().Landscape);
    // Without a printer system the count is made for A4 with zero margins in the same orientation.
    const QPageLayout layout = env.PrinterSystem
                                   ? env.PrinterSystem->DefaultPageLayout(orientation)
                                   : QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF());
    env.SetPageTotal(env.Viewer->PageCount(layout));
}

void PostError(const TPrintEnvironment &env, const QString &title, const QString &text)
{
    if (env.Messages)
        env.Messages->PostText(smError, title, text);
}

// Whether a batch can print: without template an error is posted; either
// way a batch that cannot print ends the wait.
bool ReadyToPrint(const TPrintEnvironment &env, const TReport_Configuration *configuration,
                  const TRace_ReportManager *reports, TWait &wait)
{
    if (!configuration) {
        if (env.Messages)
            env.Messages->PostTextId(smError, kReportManager, kNoConfigurationText);
        wait.Finish();
        return false;
    }
    // Unlike the missing configuration, a missing report manager or viewer ends the batch without
    // a message.
    if (!reports || !env.Viewer) {
        wait.Finish();
        return false;
    }
    return true;
}

// One report of a batch: `make` writes its file, which is loaded and
// printed on the chosen printers. A failure is posted with the form's text
// `failedText` naming `name`. True when it printed somewhere.
bool MakeAndPrint(const TPrintEnvironment &env, const TReport_Configuration *configuration, TGUI_BaseFormDlg *form,
                  int failedText, const QString &name, const std::function<QString()> &make)
{
    // The try block spans making, loading and printing, so a standard exception from one report is
    // posted and costs that report alone; the caller's loop goes on with the next.
    try {
        const QString file = make();
        // An empty name, a dash or a path that is no existing file counts as no report made. That
        // is not treated as an error: nothing is posted, and the caller just sees false.
        if (file.isEmpty() || file == QStringLiteral("-") || !QFileInfo(file).isFile())
            return false;
        QString error;
        if (!env.Viewer->LoadFromFile(file, &error)) {
            // The message gets two values, the report's name and then the file with the viewer's
            // reason after a colon. The handler for exceptions below has no file to name and
            // passes the exception's text in that place.
            PostError(env, kReportManager,
                      FormatCaption(form->GetText(failedText), {name, file + QStringLiteral(": ") + error}));
            return false;
        }
        StoreCountryPageTotal(env, configuration);
        return RunPrintSequence(env, configuration, form).Printed > 0;
    } catch (const std::exception &error) {
        PostError(env, kReportManager,
                  FormatCaption(form->GetText(failedText), {name, QString::fromLocal8Bit(error.what())}));
    }
    return false;
}

// Close and the close box end a batch form's wait (a batch under way stops
// after the report being printed).
void WireClose(TGUI_BaseFormDlg *form, QPushButton *close, TWait &wait)
{
    // Both handlers hold the wait by reference, so the wait must outlive the form. The close query
    // also answers true, which lets the form close even while a batch is under way.
    QObject::connect(close, &QPushButton::clicked, form, [&wait] { wait.Finish(); });
    form->SetCloseQuery([&wait] {
        wait.Finish();
        return true;
    });
}

// What both batch flows hold: the form with its printer controls, the
// wait for its end, and whether anything was printed.
template <class Form>
struct TBatch {
    TPrintEnvironment env;
    int mode = 0;
    TRace_ReportManager *reports = nullptr;
    TReport_ConfigManager *configs = nullptr;
    TOwnedForm<Form> form;
    std::unique_ptr<TPrinterControls> printers;
    TWait wait;
    // True while Print works through its reports. It keeps a second click on OK, or a new call of
    // the flow, from starting another batch on the same form.
    bool running = false;
    // Set when at least one report of the current call reached a printer, and returned to the
    // caller. Later failures do not clear it.
    bool printed = false;

    // Makes the form (mode 0: a child window of `owner`; 1: stand-alone)
    // with its printer controls; Close and the close box end the wait.
    void Setup(const TPrintEnvironment &environment, QWidget *owner, int formMode, TRace_ReportManager *reportManager,
               TReport_ConfigManager *configManager)
    {
        // The environment is stored first because the form and the printer controls are built from
        // this copy. The controls come after the form, as they take references to its copies edit
        // and printer list.
        env = environment;
        mode = formMode;
        reports = reportManager;
        configs = configManager;
        form.reset(new Form(env.Dialogs, mode == 1 ? nullptr : owner, mode));
        Form *f = form.get();
        printers = std::make_unique<TPrinterControls>(env, *f, *f->sedtNrOfPrints, *f->cbPrinters);
        WireClose(f, f->btnClose, wait);
    }

    // The controls go before the form they work on.
    void Release()
    {
        // Done by hand rather than left to the destructors: the wait is declared after the form
        // and would be destroyed before it, while the form's close handlers still refer to it.
        printers.reset();
        form.reset();
    }

    // Shows the form and waits until it is closed or the batch ended.
    void ShowAndWait()
    {
        // Reset has to come before the form is shown, because from then on Close or OK may finish
        // the wait, and a later reset would lose that.
        wait.Reset();
        form->ShowForm();
        wait.Run();
        // When the batch ended by itself the form is still on screen and is closed here; after
        // Close or the close box it may already be hidden. The form is tested again because events
        // ran during the wait.
        if (form && form->FormWindow()->isVisible())
            static_cast<QDialog *>(form.get())->done(QDialog::Rejected);
    }
};

} // namespace

// ---- Forms ---------------------------------------------------------------------------------

TGUI_PrintCountryDlg::TGUI_PrintCountryDlg(const TDialogEnvironment &env, QWidget *owner, int mode)
    : TGUI_BaseFormDlg(env, owner)
{
    // The constructor only builds the two pages and the button row. Select, Next, Back and OK are
    // connected by TImpl::Wire, and Close by TBatch::Setup, so the form does nothing on its own.
    setObjectName(QStringLiteral("TGUI_PrintCountryDlg"));
    pcPages = Named(new QStackedWidget(this), "pcPages");

    tsCountry = Named(new QWidget(pcPages), "tsCountry");
    lSelectCountry = Named(new QLabel(tsCountry), "lSelectCountry", TextId(2307));
    cbCountry = Named(new QListWidget(tsCountry), "cbCountry");
    btnSelect = Named(new QPushButton(tsCountry), "btnSelect", TextId(2308));
    btnDeselect = Named(new QPushButton(tsCountry), "btnDeselect", TextId(2309));
    auto *countryButtons = new QHBoxLayout;
    countryButtons->addWidget(btnSelect);
    countryButtons->addWidget(btnDeselect);
    countryButtons->addStretch(1);
    auto *countryLayout = new QVBoxLayout(tsCountry);
    countryLayout->addWidget(lSelectCountry);
    countryLayout->addWidget(cbCountry, 1);
    countryLayout->addLayout(countryButtons);
    pcPages->addWidget(tsCountry);

    tsPrinter = Named(new QWidget(pcPages), "tsPrinter");
    BuildPrinterPart(*this, tsPrinter, new QVBoxLayout(tsPrinter));
    pcPages->addWidget(tsPrinter);

    btnBack = Named(new QPushButton(this), "btnBack", TextId(113));
    btnNext = Named(new QPushButton(this), "btnNext", TextId(112));
    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *button : {btnBack, btnNext, btnOk, btnClose})
        buttons->addWidget(button);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pcPages, 1);
    layout->addLayout(buttons);

    resize(460, 420);
    ApplyMode(*this, mode);
    SetCaptionKey(TextId(kCaptionText), 0);
    FormCreate();
}

TGUI_PrintDataSheetsDlg::TGUI_PrintDataSheetsDlg(const TDialogEnvironment &env, QWidget *owner, int mode)
    : TGUI_BaseFormDlg(env, owner)
{
    // The same printer part as on the wizard's second page, here placed directly on the form. OK
    // is connected by the flow's constructor.
    setObjectName(QStringLiteral("TGUI_PrintDataSheetsDlg"));
    auto *layout = new QVBoxLayout(this);
    BuildPrinterPart(*this, this, layout);
    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnClose = Named(new QPushButton(this), "btnClose", TextId(107));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    resize(420, 360);
    ApplyMode(*this, mode);
    SetCaptionKey(TextId(kCaptionText), 0);
    FormCreate();
}

TGUI_SubFinalSelectDlg::TGUI_SubFinalSelectDlg(const TDialogEnvironment &env, QWidget *owner)
    : TGUI_BaseFormDlg(env, owner)
{
    // Builds the controls only; Choose fills the list and connects the buttons.
    setObjectName(QStringLiteral("TGUI_SubFinalSelectDlg"));
    gbHeader = Named(new QGroupBox(this), "gbHeader", TextId(15901));
    cxCheckListBox = Named(new QListWidget(gbHeader), "cxCheckListBox");
    btnSelectAll = Named(new QPushButton(gbHeader), "btnSelectAll", TextId(2308));
    btnDeselectAll = Named(new QPushButton(gbHeader), "btnDeselectAll", TextId(2309));
    btnOk = Named(new QPushButton(this), "btnOk", TextId(101));
    btnCancel = Named(new QPushButton(this), "btnCancel", TextId(102));

    auto *selectRow = new QHBoxLayout;
    selectRow->addWidget(btnSelectAll);
    selectRow->addWidget(btnDeselectAll);
    selectRow->addStretch(1);
    auto *groupLayout = new QVBoxLayout(gbHeader);
    groupLayout->addWidget(cxCheckListBox, 1);
    groupLayout->addLayout(selectRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbHeader, 1);
    layout->addLayout(buttons);

    resize(320, 360);
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    SetCaptionKey(TextId(15900), 0);
    FormCreate();
}

// ---- Per-country printing ------------------------------------------------------------------

struct TFlow_PrintCountry::TImpl : TBatch<TGUI_PrintCountryDlg> {
    QPointer<QWidget> owner;
    int kind = GroupLists;
    // Section and group are borrowed from the caller for one call of Run and must stay alive until
    // it returns, as the handlers use them while the form is open. The group is null unless a
    // single group is printed.
    TQOR_Section *section = nullptr;
    TQOR_Group *group = nullptr;
    TGroupType raceType = TGroupType::gtNone;
    // The country entries behind the check list. Their include marks, not the check boxes, decide
    // what Next counts and Print handles, so each change of a tick has to be written through to
    // them.
    std::unique_ptr<TCountryList> countries;
    // True while code changes the check list, so that the itemChanged handler ignores those
    // changes and reacts to the user's ticks alone.
    bool fillingCountries = false;
    // Looked up anew by each Run and null when no configuration is found; Print then posts the
    // error and ends the wait.
    TReport_Configuration *configuration = nullptr;
    QString lastFile;
    TListHook listHook;

    void Wire();
    bool Run(TQOR_Section &target, TQOR_Group *targetGroup, TGroupType type, int listKind);
    void BuildCountryList();
    void SetAllCountries(bool include);
    void Next();
    void Back();
    void Print();
    QString MakeList(const QString &filter);
};

TFlow_PrintCountry::TFlow_PrintCountry(const TPrintEnvironment &env, QWidget *owner, int mode,
                                       TRace_ReportManager *reports, TReport_ConfigManager *configs)
    : m_impl(std::make_unique<TImpl>())
{
    m_impl->owner = owner;
    m_impl->Setup(env, owner, mode, reports, configs);
    m_impl->Wire();
}

TFlow_PrintCountry::~TFlow_PrintCountry() { m_impl->Release(); }

TGUI_PrintCountryDlg *TFlow_PrintCountry::Form() const { return m_impl->form.get(); }

void TFlow_PrintCountry::SetListHook(TListHook hook) { m_impl->listHook = std::move(hook); }

bool TFlow_PrintCountry::PrintSection(TQOR_Section &section, int kind)
{
    return m_impl->Run(section, nullptr, TGroupType::gtNone, kind);
}

bool TFlow_PrintCountry::PrintGroup(TQOR_Section &section, TQOR_Group &group, int kind)
{
    return m_impl->Run(section, &group, group.GetRaceType(), kind);
}

bool TFlow_PrintCountry::PrintRaceType(TQOR_Section &section, TGroupType raceType, int kind)
{
    return m_impl->Run(section, nullptr, raceType, kind);
}

// Connects the wizard's own buttons once for the life of the form. The handlers capture the
// address of this object, which stays the same because the flow holds it through a pointer.
void TFlow_PrintCountry::TImpl::Wire()
{
    TGUI_PrintCountryDlg *f = form.get();
    QObject::connect(f->btnSelect, &QPushButton::clicked, f, [this] { SetAllCountries(true); });
    QObject::connect(f->btnDeselect, &QPushButton::clicked, f, [this] { SetAllCountries(false); });
    QObject::connect(f->cbCountry, &QListWidget::itemChanged, f, [this](QListWidgetItem *item) {
        if (fillingCountries || !countries)
            return;
        // The row number serves as the index into the country list.
        if (TCountry *country = countries->GetItem(form->cbCountry->row(item)))
            country->SetInclude(item->checkState() == Qt::Checked);
    });
    QObject::connect(f->btnNext, &QPushButton::clicked, f, [this] { Next(); });
    QObject::connect(f->btnBack, &QPushButton::clicked, f, [this] { Back(); });
    QObject::connect(f->btnOk, &QPushButton::clicked, f, [this] { Print(); });
}

// Prepares a fresh pass of the wizard and blocks until it ends. All the printing happens inside
// ShowAndWait through Print, which is why the result is read from the printed flag afterwards.
// Without a form, or during a batch, it returns false and leaves the current state untouched.
bool TFlow_PrintCountry::TImpl::Run(TQOR_Section &target, TQOR_Group *targetGroup, TGroupType type, int listKind)
{
    TGUI_PrintCountryDlg *f = form.get();
    if (!f || running)
        return false;
    section = &target;
    group = targetGroup;
    raceType = type;
    // Any kind other than ParticipantLists is taken as group lists.
    kind = listKind == ParticipantLists ? ParticipantLists : GroupLists;
    printed = false;
    lastFile.clear();
    BuildCountryList();
    configuration = nullptr;
    if (configs)
        configuration = kind == GroupLists
                            ? configs->FindByKey(TReport_TemplateType::Groups, kCountryGroupsTemplate)
                            : configs->FindByKey(TReport_TemplateType::Participants, kCountryParticipantsTemplate);
    // The printer controls must get the configuration before HasPrinters is asked for the state of
    // OK.
    printers->SetConfiguration(configuration);

    f->pcPages->setCurrentWidget(f->tsCountry);
    f->btnBack->setEnabled(false);
    f->btnNext->setEnabled(true);
    f->btnOk->setEnabled(printers->HasPrinters());
    f->pbPrint->setRange(0, 1);
    f->pbPrint->setValue(0);

    ShowAndWait();
    return printed;
}

// Asks the participant manager for the section's countries again on each run, so ticks from an
// earlier run are not carried over by the form. The new lines take their ticks from the include
// marks of the entries.
void TFlow_PrintCountry::TImpl::BuildCountryList()
{
    TGUI_PrintCountryDlg *f = form.get();
    if (env.Dialogs.MasterData) {
        countries = section->GetParticipantManager().GetCountries(env.Dialogs.MasterData->Countries(), *f);
    } else {
        // Without master data every country stays as the person's record
        // names it.
        const TQOR_CountryList none(section->GetEngine());
        countries = section->GetParticipantManager().GetCountries(none, *f);
    }
    fillingCountries = true;
    f->cbCountry->clear();
    for (int i = 0; countries && i < countries->GetCount(); ++i) {
        if (const TCountry *country = countries->GetItem(i))
            AddCheckLine(f->cbCountry, country->GetName(), country->GetInclude());
    }
    fillingCountries = false;
}

void TFlow_PrintCountry::TImpl::SetAllCountries(bool include)
{
    TGUI_PrintCountryDlg *f = form.get();
    fillingCountries = true;
    for (int i = 0; i < f->cbCountry->count(); ++i) {
        f->cbCountry->item(i)->setCheckState(include ? Qt::Checked : Qt::Unchecked);
        // The handler is muted by the flag here, so the include mark is written beside the check
        // box to keep the two in step.
        if (TCountry *country = countries ? countries->GetItem(i) : nullptr)
            country->SetInclude(include);
    }
    fillingCountries = false;
}

void TFlow_PrintCountry::TImpl::Next()
{
    TGUI_PrintCountryDlg *f = form.get();
    // With three countries and none ticked the count is 0: the printer page still opens, but OK
    // stays off until the user goes back and ticks one. The same happens with ticked countries and
    // no printer.
    const int included = countries ? countries->CountIncluded() : 0;
    f->btnBack->setEnabled(true);
    f->btnNext->setEnabled(false);
    f->btnOk->setEnabled(printers->HasPrinters() && included > 0);
    f->pcPages->setCurrentWidget(f->tsPrinter);
}

void TFlow_PrintCountry::TImpl::Back()
{
    TGUI_PrintCountryDlg *f = form.get();
    f->btnBack->setEnabled(false);
    // After going back OK stays off until Next has counted the ticked countries again, since the
    // user may now untick them all.
    f->btnOk->setEnabled(false);
    f->btnNext->setEnabled(true);
    f->pcPages->setCurrentWidget(f->tsCountry);
}

// Picks the report by kind first: a participant list covers the whole section, whatever group or
// race type the call named. For group lists a given group comes before the race type, which is
// used only when there is no group.
QString TFlow_PrintCountry::TImpl::MakeList(const QString &filter)
{
    if (kind == ParticipantLists)
        return reports->MakeSectionParticipantListForCountry(configuration, *section, filter);
    if (group)
        return reports->MakeGroupHeatListForCountry(configuration, *section, filter, *group);
    return reports->MakeSectionHeatListForCountry(configuration, *section, filter, raceType);
}

// The click handler of OK, running inside the loop that Run waits in. It goes through the included
// countries in list order, and one that fails does not stop the others. Ending the wait at the end
// is what closes the form and lets Run return.
void TFlow_PrintCountry::TImpl::Print()
{
    TGUI_PrintCountryDlg *f = form.get();
    if (running || !f)
        return;
    // The bar counts the countries ticked now, whether or not the printer
    // page was visited.
    const int included = countries ? countries->CountIncluded() : 0;
    f->pbPrint->setRange(0, std::max(included, 1));
    f->pbPrint->setValue(0);
    if (!ReadyToPrint(env, configuration, reports, wait))
        return;

    running = true;
    // Close is left enabled so that the user can still end the batch.
    for (QPushButton *button : {f->btnOk, f->btnNext, f->btnBack, f->btnSelect, f->btnDeselect})
        button->setEnabled(false);
    // The entry for participants without country is recognised by comparing its name with this
    // text.
    const QString noCountry = f->GetText(kNoCountryText);
    int handled = 0;
    // Done is asked before each country, so closing the form lets the current list finish and
    // skips the rest.
    for (int i = 0; countries && i < countries->GetCount() && !wait.Done(); ++i) {
        const TCountry *country = countries->GetItem(i);
        if (!country || !country->GetInclude())
            continue;
        const QString name = country->GetName();
        // The participants without country are found by the empty name.
        const QString filter = name == noCountry ? QString() : name;
        const bool done = MakeAndPrint(env, configuration, f, kCountryFailedText, name, [&] {
            lastFile = MakeList(filter);
            // The hook is called even if no file was made and then gets whatever name MakeList
            // returned. It runs inside the try block of MakeAndPrint, so a standard exception from
            // it counts as a failure of this country.
            if (listHook)
                listHook(name, lastFile);
            return lastFile;
        });
        if (done)
            printed = true;
        // Counts failed countries too, so the bar still fills up. With three included countries of
        // which the second fails it goes 1, 2, 3, and the batch still reports true.
        ++handled;
        if (form)
            form->pbPrint->setValue(handled);
    }
    running = false;
    wait.Finish();
}

// ---- Sub-final choice ----------------------------------------------------------------------

namespace {

// Whether one of the group's race heats (warm-ups not counted) has started.
bool AnyRaceHeatStarted(const TQOR_Group &group)
{
    const TQOR_HeatList &heats = group.GetFinalHeats();
    for (int i = 0; i < heats.Count(); ++i) {
        const TQOR_Heat *heat = heats.Get(i);
        if (!heat || heat->IsWarmUp())
            continue;
        // Either sign is enough: the heat's own started value or the started state of its data,
        // which may be absent. A group without race heats counts as not started.
        if (heat->GetStarted() != 0 || (heat->GetHeatData() && heat->GetHeatData()->IsStarted()))
            return true;
    }
    return false;
}

bool AnyTicked(const QListWidget *list)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            return true;
    return false;
}

} // namespace

bool TGUI_SubFinalSelectDlg::Choose(const TDialogEnvironment &env, std::vector<TQOR_Group *> &chosen,
                                    TRace_FinalManager &finals, QWidget *parent)
{
    // Emptied before the dialog opens, so after Cancel the caller finds no groups left over from
    // an earlier choice.
    chosen.clear();
    TOwnedForm<TGUI_SubFinalSelectDlg> owned(new TGUI_SubFinalSelectDlg(env, parent));
    TGUI_SubFinalSelectDlg *form = owned.get();
    std::vector<TQOR_Group *> lines;
    for (int i = 0; i < finals.GetGroupCount(); ++i) {
        TQOR_Group *group = finals.GetGroup(i);
        if (!group)
            continue;
        // The lines are added before itemChanged is connected, so filling triggers no refresh; the
        // call of refresh further down sets OK once for the initial ticks.
        AddCheckLine(form->cxCheckListBox, group->GetDisplayName(*form), !AnyRaceHeatStarted(*group));
        // Null groups get neither a line nor an entry, so row i of the check list matches lines[i]
        // even where it differs from the group's index in the manager. With groups A, null and B,
        // B is row 1 and lines[1].
        lines.push_back(group);
    }
    const auto refresh = [form] { form->btnOk->setEnabled(AnyTicked(form->cxCheckListBox)); };
    const auto setAll = [form, refresh](bool ticked) {
        for (int i = 0; i < form->cxCheckListBox->count(); ++i)
            form->cxCheckListBox->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        refresh();
    };
    QObject::connect(form->cxCheckListBox, &QListWidget::itemChanged, form, [refresh](QListWidgetItem *) { refresh(); });
    QObject::connect(form->btnSelectAll, &QPushButton::clicked, form, [setAll] { setAll(true); });
    QObject::connect(form->btnDeselectAll, &QPushButton::clicked, form, [setAll] { setAll(false); });
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [form] { form->accept(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, form, [form] { form->reject(); });
    refresh();

    const int result = form->exec();
    if (result != QDialog::Accepted || !owned)
        return false;
    // For A not started and B started the dialog opens with A ticked alone, and OK at once gives
    // just A. If the user ticks B as well, the result is A, B, in line order and not in the order
    // of ticking.
    for (int i = 0; i < form->cxCheckListBox->count() && i < int(lines.size()); ++i)
        if (form->cxCheckListBox->item(i)->checkState() == Qt::Checked)
            chosen.push_back(lines[size_t(i)]);
    return true;
}

// ---- Data sheets ---------------------------------------------------------------------------

struct TFlow_PrintDataSheets::TImpl : TBatch<TGUI_PrintDataSheetsDlg> {
    // Borrowed from the caller of PrintSection, which must keep the section alive until that call
    // returns.
    TQOR_Section *section = nullptr;

    void Print();
};

TFlow_PrintDataSheets::TFlow_PrintDataSheets(const TPrintEnvironment &env, QWidget *owner, int mode,
                                             TRace_ReportManager *reports, TReport_ConfigManager *configs)
    : m_impl(std::make_unique<TImpl>())
{
    TImpl *impl = m_impl.get();
    impl->Setup(env, owner, mode, reports, configs);
    TGUI_PrintDataSheetsDlg *f = impl->form.get();
    // The handler captures the implementation object, not the flow, and is released with the form
    // in the destructor.
    QObject::connect(f->btnOk, &QPushButton::clicked, f, [impl] { impl->Print(); });
}

TFlow_PrintDataSheets::~TFlow_PrintDataSheets() { m_impl->Release(); }

TGUI_PrintDataSheetsDlg *TFlow_PrintDataSheets::Form() const { return m_impl->form.get(); }

bool TFlow_PrintDataSheets::PrintSection(TQOR_Section &section)
{
    TImpl &d = *m_impl;
    TGUI_PrintDataSheetsDlg *f = d.form.get();
    if (!f || d.running)
        return false;
    d.section = &section;
    d.printed = false;
    // The copies edit the application's default copy count.
    d.printers->SetConfiguration(nullptr);
    // Here OK depends on the printers alone. A section without participants may still be started;
    // its loop does nothing and the call returns false.
    f->btnOk->setEnabled(d.printers->HasPrinters());
    f->pbPrint->setRange(0, std::max(section.GetParticipantManager().GetCount(), 1));
    f->pbPrint->setValue(0);
    d.ShowAndWait();
    return d.printed;
}

void TFlow_PrintDataSheets::TImpl::Print()
{
    TGUI_PrintDataSheetsDlg *f = form.get();
    if (running || !f || !section)
        return;
    // Looked up when OK is clicked and not when the form opens, so a missing template is reported
    // only at that point.
    TReport_Configuration *configuration =
        configs ? configs->FindByKey(TReport_TemplateType::Miscellaneous, kDataSheetTemplate) : nullptr;
    if (!ReadyToPrint(env, configuration, reports, wait))
        return;
    running = true;
    f->btnOk->setEnabled(false);
    const TRace_ParticipantManager &participants = section->GetParticipantManager();
    const int count = participants.GetCount();
    f->pbPrint->setRange(0, std::max(count, 1));
    for (int i = 0; i < count && !wait.Done(); ++i) {
        TQOR_UserAdds *participant = participants.GetParticipant(i);
        if (participant) {
            const TQOR_User *person = participant->GetUser();
            // A participant without a person record is named by its key, so that an error message
            // can still point to it.
            const QString name = person ? person->GetDisplayName() : QString::number(participant->GetKey());
            if (MakeAndPrint(env, configuration, f, kDataSheetFailedText, name,
                             [&] { return reports->MakeDataSheet(configuration, *section, *participant); }))
                printed = true;
        }
        if (form)
            form->pbPrint->setValue(i + 1);
    }
    running = false;
    // Ends the wait that PrintSection blocks in, also when no sheet was printed; the form then
    // closes and the printed flag is returned.
    wait.Finish();
}
