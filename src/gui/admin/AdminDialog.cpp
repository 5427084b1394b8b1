/*
 * Builds a form with a tool bar over a list page and a detail page, and runs the controller base
 * that drives it. WireForm routes the form's signals to the controller's methods, most of the work
 * behind them being left to the derived record layer. Those methods report back through
 * EnterBrowse, EnterModified and EnterNew, which keep m_state and the buttons in step. Database
 * writes go through AdminForms::RunInTransaction, whose result tells the caller whether the
 * records in memory may follow. SetAdminForm has to run before there is a form to show.
 */
#include "gui/admin/AdminDialog.h"

#include "common/TextSource.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace {

QPushButton *ToolButton(QWidget *bar, const char *name, int textId, bool enabled) {
    auto *button = Named(new QPushButton(bar), name, textId);
    button->setEnabled(enabled);
    return button;
}

} // namespace

// ---- TGUI_AdminDialogDlg ----------------------------------------------------

TGUI_AdminDialogDlg::TGUI_AdminDialogDlg(const TDialogEnvironment &env, const char *gridName)
    : TGUI_BaseFormDlg(env) {
    auto *layout = new QVBoxLayout(this);

    pnlToolBar = Named(new QWidget(this), "pnlToolBar");
    // A plain child widget does not paint its own background; without this the palette colour set
    // below would not appear.
    pnlToolBar->setAutoFillBackground(true);
    QPalette silver = pnlToolBar->palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pnlToolBar->setPalette(silver);
    auto *bar = new QHBoxLayout(pnlToolBar);
    btnAdd = ToolButton(pnlToolBar, "btnAdd", TextId(302), true);
    btnSave = ToolButton(pnlToolBar, "btnSave", TextId(115), false);
    btnCancel = ToolButton(pnlToolBar, "btnCancel", TextId(102), false);
    btnRemove = ToolButton(pnlToolBar, "btnRemove", TextId(116), false);
    btnClose = ToolButton(pnlToolBar, "btnClose", TextId(107), true);
    for (QPushButton *button : {btnAdd, btnSave, btnCancel, btnRemove})
        bar->addWidget(button);
    bar->addStretch(1);
    bar->addWidget(btnClose);
    layout->addWidget(pnlToolBar);

    cxPageControl = Named(new QTabWidget(this), "cxPageControl");
    cxPageControl->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 150px; }"));
    cxTabSheet1 = Named(new QWidget, "cxTabSheet1", TextId(12288));
    cxTabSheet2 = Named(new QWidget, "cxTabSheet2", TextId(12289));
    // The order of the two addTab calls fixes the indexes: cxTabSheet1 becomes 0 (ListPage) and
    // cxTabSheet2 becomes 1 (DetailPage). The tab widget also takes over the pages, which were
    // created without a parent.
    cxPageControl->addTab(cxTabSheet1, QString());
    cxPageControl->addTab(cxTabSheet2, QString());
    layout->addWidget(cxPageControl, 1);

    lpList = new TListPage(cxTabSheet1, gridName);
    (new QVBoxLayout(cxTabSheet1))->addWidget(lpList);
    edtTools = lpList->edtTools;
    // Ctrl and Shift can highlight several rows, which SelectedRows then hands to Delete.
    lpList->Grid()->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

QTableView *TGUI_AdminDialogDlg::Grid() const {
    return lpList->Grid();
}

// ---- TFlow_AdminDialog ------------------------------------------------------

TFlow_AdminDialog::TFlow_AdminDialog(const TDialogEnvironment &env, int32_t dialogId, int captionTextId,
                                     int32_t helpIndex)
    : TFlow_Template(env), m_captionTextId(captionTextId), m_helpIndex(helpIndex) {
    SetDialogGroup(DialogGroups::Administration);
    SetDialogId(dialogId);
}

// TFlow_AdminDialogOf has already released the form in its own destructor, while its overrides
// could still be called. This second call then finds m_form empty, and covers controllers that
// derive directly from this class.
TFlow_AdminDialog::~TFlow_AdminDialog() {
    ReleaseForm();
}

void TFlow_AdminDialog::SetAdminForm(TGUI_AdminDialogDlg *form) {
    ReleaseForm();
    m_form.reset(form);
    SetForm(form);
    WireForm();
}

void TFlow_AdminDialog::ReleaseForm() {
    // Destroying the context object disconnects every signal bound to it. This comes first so that
    // a page or selection change during the form's teardown cannot call into the controller.
    m_wiring.reset();
    SetModifiedCallback({});
    SetTracking(false);
    // The close query is a stored callback that captures this, not a signal connection, so
    // resetting m_wiring does not cut it.
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->SetCloseQuery({});
    m_form.reset();
}

void TFlow_AdminDialog::WireForm() {
    TGUI_AdminDialogDlg *form = m_form.get();
    if (!form)
        return;
    m_wiring = std::make_unique<QObject>();
    QObject *context = m_wiring.get();
    QObject::connect(form->btnAdd, &QPushButton::clicked, context, [this] { New(); });
    QObject::connect(form->btnSave, &QPushButton::clicked, context, [this] { Save(); });
    QObject::connect(form->btnCancel, &QPushButton::clicked, context, [this] { Cancel(); });
    QObject::connect(form->btnRemove, &QPushButton::clicked, context, [this] { Delete(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, context, [this] { Close(); });
    QObject::connect(form->lpList, &TListPage::CurrentRowChanged, context, [this](int row) { FocusedRowChanged(row); });
    QObject::connect(form->lpList, &TListPage::RowActivated, context, [this](int row) { RowActivated(row); });
    QObject::connect(form->lpList, &TListPage::HighlightChanged, context, [this] { HighlightChanged(); });
    QObject::connect(form->lpList, &TListPage::FilterChanged, context,
                     [this](const QString &text) { SetSearchText(text); });
    QObject::connect(form->cxPageControl, &QTabWidget::currentChanged, context, [this](int page) { PageChanged(page); });
    form->SetCloseQuery([this] { return CanClose(); });
}

void TFlow_AdminDialog::Show() {
    // A virtual call: TFlow_AdminDialogOf drops an unsaved new record here. To keep an edit in
    // progress, use BringToFront instead.
    ResetState();
    if (TGUI_AdminDialogDlg *form = m_form.get()) {
        form->ShowForm();
        form->edtTools->setFocus();
    }
}

void TFlow_AdminDialog::BringToFront() {
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->ShowForm();
}

void TFlow_AdminDialog::ResetState() {
    TFlow_Template::ResetState();
    TGUI_AdminDialogDlg *form = m_form.get();
    if (!form)
        return;
    form->SetCaptionKey(m_captionTextId, m_helpIndex);
    form->lpList->ClearFilter();
    FillGrid();
    // Leaves a Modified or New state and switches the list tab back on before ShowPage turns to
    // it.
    EnterBrowse();
    ShowPage(TGUI_AdminDialogDlg::ListPage);
    form->edtTools->setFocus();
}

void TFlow_AdminDialog::HookEditControls() {
    TFlow_Template::HookEditControls();
    SetModifiedCallback([this](QObject *sender) { Modified(sender); });
}

void TFlow_AdminDialog::Close() {
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->CloseForm();
}

void TFlow_AdminDialog::Modified(QObject *sender) {
    TGUI_AdminDialogDlg *form = m_form.get();
    // A change without a sender counts as an edit. The object name is compared as well, so a
    // different object named edtTools is also ignored.
    if (!form || (sender && (sender == form->edtTools || sender->objectName() == QLatin1String("edtTools"))))
        return;
    EnterModified();
}

// ---- States -----------------------------------------------------------------

void TFlow_AdminDialog::EnterBrowse() {
    // Set before anything else because callers depend on it: after Save, UpdateRemove would switch
    // Remove off if the state were still Modified.
    m_state = TState::Browse;
    if (TGUI_AdminDialogDlg *form = m_form.get()) {
        form->btnAdd->setEnabled(true);
        form->btnSave->setEnabled(false);
        form->btnCancel->setEnabled(false);
    }
    SetListTabEnabled(true);
    StateChanged();
}

void TFlow_AdminDialog::EnterModified() {
    // The first keystroke in a new record arrives here through Modified; the test keeps State() at
    // New instead of turning it into Modified.
    if (m_state != TState::New)
        m_state = TState::Modified;
    if (TGUI_AdminDialogDlg *form = m_form.get()) {
        form->btnAdd->setEnabled(false);
        form->btnSave->setEnabled(true);
        form->btnCancel->setEnabled(true);
        form->btnRemove->setEnabled(false);
    }
    SetListTabEnabled(false);
    StateChanged();
}

void TFlow_AdminDialog::EnterNew() {
    // Must precede EnterModified, which keeps New only if it is already set.
    m_state = TState::New;
    EnterModified();
}

void TFlow_AdminDialog::SetRemoveEnabled(bool enabled) {
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->btnRemove->setEnabled(enabled);
}

void TFlow_AdminDialog::SetListTabEnabled(bool enabled) {
    if (!m_listTab)
        return;
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->cxPageControl->setTabEnabled(TGUI_AdminDialogDlg::ListPage, enabled);
}

void TFlow_AdminDialog::ShowPage(int page) {
    // QTabWidget signals only a real change of index. Asking for the page already shown does not
    // run PageChanged, so New calls ShowRecord itself and RowActivated checks the current page
    // first.
    if (TGUI_AdminDialogDlg *form = m_form.get())
        form->cxPageControl->setCurrentIndex(page);
}

QList<int> TFlow_AdminDialog::SelectedRows() const {
    return m_form ? m_form->lpList->HighlightedRows() : QList<int>();
}

void TFlow_AdminDialog::SetDefaultSort(int column) {
    // Only sets the indicator while sorting is off. SetRecords calls this before the columns and
    // enables sorting last, and that step sorts by whatever indicator then stands.
    if (m_form)
        m_form->Grid()->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
}

// ---- Questions and messages -------------------------------------------------

bool AdminForms::Ask(TGUI_BaseFormDlg *form, int textId) {
    // Any answer but mrOk counts as no, and so does a missing form, so Delete removes nothing
    // unless the user agreed.
    return form && ShowMessageBoxOnForm(*form, form->GetText(textId), mkConfirmation, mbOk | mbCancel) == mrOk;
}

void AdminForms::Warn(TGUI_BaseFormDlg *form, int textId) {
    if (form)
        ShowMessageBoxOnForm(*form, form->GetText(textId), mkWarning, mbOk);
}

void AdminForms::ShowError(TGUI_BaseFormDlg *form, int textId, const QString &detail) {
    if (form)
        ShowMessageBoxOnForm(*form, FormatCaption(form->GetText(textId), {detail}), mkError, mbOk);
}

int AdminForms::StoreFailedText() {
    return TextId(0x52B0);
}

int AdminForms::DeleteFailedText() {
    return TextId(0x52B1);
}

bool AdminForms::RunInTransaction(TNexus_ServerEngine *engine, TGUI_BaseFormDlg *form, int failureTextId,
                                  const std::function<void()> &writes) {
    if (!engine)
        return false;
    // Filled in a handler and shown after the try block. By then the transaction object is
    // destroyed, so no transaction stays open while the user reads the box.
    QString error;
    try {
        TSqliteTransaction transaction(engine->GetDatabase());
        // A rollback undoes the database only, not fields the writes changed in memory. Save
        // therefore puts back the key, sync key and foreign key of a new record itself, and
        // changes the master data only after a true result.
        writes();
        transaction.Commit();
        return true;
    } catch (const TSqliteError &failure) {
        error = failure.GetMessage();
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    ShowError(form, failureTextId, error);
    return false;
}

bool TFlow_AdminDialog::Ask(int textId) {
    return AdminForms::Ask(m_form.get(), textId);
}

void TFlow_AdminDialog::Warn(int textId) {
    AdminForms::Warn(m_form.get(), textId);
}

void TFlow_AdminDialog::ShowError(int textId, const QString &detail) {
    AdminForms::ShowError(m_form.get(), textId, detail);
}

int TFlow_AdminDialog::StoreFailedText() {
    return AdminForms::StoreFailedText();
}

int TFlow_AdminDialog::DeleteFailedText() {
    return AdminForms::DeleteFailedText();
}

bool TFlow_AdminDialog::RunInTransaction(int failureTextId, const std::function<void()> &writes) {
    // A null engine gives false without an error box, and a null form only suppresses the box;
    // Save and Delete treat either false as a failed store and return early.
    return AdminForms::RunInTransaction(Environment().Engine, m_form.get(), failureTextId, writes);
}
