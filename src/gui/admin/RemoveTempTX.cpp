/*
 * Empties the temporary transponders in the database and in the loaded registrations, from a small
 * window that the user confirms or leaves. Execute shows the window and waits in a local event
 * loop while the clicks move m_state from Waiting to Running and on to Done. OkClick runs
 * ClearAll, which stores first and changes memory second, and then starts the pause timer;
 * PauseOver publishes the event and calls Finish, which ends the loop. A failed store leads back
 * to Waiting, so that OK can be tried again. CloseClick and CloseQuery end the wait from Waiting,
 * and a close is refused while Running.
 */
#include "gui/admin/RemoveTempTX.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "common/Timers.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/MasterData.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/EventBus.h"
#include "platform/LogFile.h"

#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Caption, explanation and the message of a store that failed.
constexpr int kRemoveTempTxCaption = TextId(5600);
constexpr int kExplanationText = TextId(5601);
constexpr int kFailedText = TextId(5602);
constexpr int kRemoveTempTxHelpIndex = 79;

} // namespace

// The result counts the registrations walked, not those changed: two persons with 2 and 1
// registrations, of which one holds a transponder, give 3 although the setter runs once. An
// exception from the store leaves before the loop over the persons is reached.
int ClearTemporaryTransponders(TNexus_ServerEngine &engine, TQOR_UserList &persons)
{
    // The engine's table gives the qualified name; when it knows no such table, the quoted bare
    // name is used and the database decides.
    const TNexusTable *table = engine.FindTable(QStringLiteral("user_adds"));
    const QString name = table ? table->GetQualifiedName() : QuoteIdentifier(QStringLiteral("user_adds"));
    {
        // One statement in one transaction: every row or none. Rows that
        // hold nothing already are left alone, so that a run writes only
        // what it changes.
        TSqliteTransaction transaction(engine.GetDatabase());
        {
            // The inner block ends the query guard before the commit, so no guarded query outlives
            // its transaction.
            TQueryGuard query(engine);
            // In SQLite, IS NOT treats NULL as an ordinary value, so rows with NULL are matched
            // too; a comparison with <> would pass over them.
            query->SetSQL(QStringLiteral("UPDATE ") + name
                          + QStringLiteral(" SET \"temp_transponder\" = '' WHERE \"temp_transponder\" IS NOT ''"));
            query->ExecSQL();
        }
        transaction.Commit();
    }
    // Stored: now memory follows, all in one go, so that nothing handled on
    // the main thread meanwhile sees half of the registrations cleared.
    int walked = 0;
    for (int i = 0; i < persons.Count(); ++i) {
        const TQOR_User *person = persons.Item(i);
        for (int j = 0; j < person->GetPilotCount(); ++j) {
            TQOR_UserAdds *registration = person->GetPilot(j);
            if (!registration->GetTempTransponder().isEmpty())
                registration->SetTempTransponder(QString());
            // Counted whether changed or not, because ClearAll sets the progress bar to this
            // number.
            ++walked;
        }
    }
    return walked;
}

// ---- The form ---------------------------------------------------------------

TGUI_ClearTempTxDlg::TGUI_ClearTempTxDlg(const TDialogEnvironment &env)
    : TGUI_BaseFormDlg(env)
{
    setObjectName(QStringLiteral("TGUI_ClearTempTxDlg"));
    pnlText = Named(new QGroupBox(this), "pnlText");
    pbProgress = Named(new QProgressBar(pnlText), "pbProgress");
    // A range of 0 to 0 makes Qt show a busy bar without a percentage; ClearAll sets a real range
    // once a run starts.
    pbProgress->setRange(0, 0);
    pbProgress->setValue(0);
    auto *textLayout = new QVBoxLayout(pnlText);
    textLayout->addWidget(pbProgress);

    bvlButtons = Named(new QFrame(this), "bvlButtons");
    bvlButtons->setFrameShape(QFrame::HLine);
    bvlButtons->setFrameShadow(QFrame::Sunken);

    btnOk = Named(new QPushButton(this), "btnOk");
    btnOk->setDefault(true);
    btnClose = Named(new QPushButton(this), "btnClose");
    for (QPushButton *button : {btnOk, btnClose})
        button->setFixedSize(75, 25);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(pnlText, 1);
    layout->addWidget(bvlButtons);
    layout->addLayout(buttons);

    setFixedSize(466, 107);
    // A small tool above the main window, centred on it; the title bar has
    // only the close button.
    SetFormStyle(fsStayOnTop);
    SetBorder(bsDialog);
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowCloseButtonHint) &
                   ~Qt::WindowMinMaxButtonsHint);
    FormCreate();
}

void TGUI_ClearTempTxDlg::ApplyLanguageTags()
{
    SetTextId(pnlText, kExplanationText);
    SetTextId(btnOk, TextId(101));
    SetTextId(btnClose, TextId(102));
}

// ---- The controller ---------------------------------------------------------

TFlow_RemoveTempTX::TFlow_RemoveTempTX(const TDialogEnvironment &env)
    : TFlow_RemoveTempTX(env, QtTimerFactory())
{
}

// The timer callback captures this, so the destructor stops the timer before the controller goes.
TFlow_RemoveTempTX::TFlow_RemoveTempTX(const TDialogEnvironment &env, ITimerFactory &timers)
    : m_env(env), m_timers(timers)
{
    m_form.reset(new TGUI_ClearTempTxDlg(m_env));
    m_pause = m_timers.CreateSingleShot([this] { PauseOver(); });
}

TFlow_RemoveTempTX::~TFlow_RemoveTempTX()
{
    if (m_pause)
        m_pause->Stop();
    if (m_loop)
        m_loop->quit();
}

void TFlow_RemoveTempTX::Execute()
{
    ShowDialog();
    // Calling quit before exec has no effect on a QEventLoop, so a tool that is already Done must
    // not enter the loop, or it would wait with nothing left to end it.
    if (m_state != TState::Done) {
        QEventLoop loop;
        m_loop = &loop;
        // Also ends when the application quits, so that shut-down is never
        // held up by a window nobody answers.
        loop.exec();
        // The loop lives in this block only; Finish and the destructor test the pointer before
        // they use it.
        m_loop = nullptr;
    }
    if (TGUI_ClearTempTxDlg *form = m_form.get()) {
        form->hide();
        form->SetModalState(false);
    }
}

void TFlow_RemoveTempTX::ShowDialog()
{
    m_state = TState::Waiting;
    TGUI_ClearTempTxDlg *form = m_form.get();
    if (!form)
        return;
    form->SetCaptionKey(kRemoveTempTxCaption, kRemoveTempTxHelpIndex);
    HookEvents();
    form->btnOk->setEnabled(true);
    form->btnClose->setEnabled(true);
    // Centred on the main window, which stays disabled while the tool is
    // open: nothing else changes the registrations meanwhile.
    form->CenterOnOwner();
    form->ShowForm();
}

void TFlow_RemoveTempTX::HookEvents()
{
    // Connecting a second time would make one click run its handler twice, so a repeated
    // ShowDialog keeps the first connections.
    if (m_hooked)
        return;
    m_hooked = true;
    TGUI_ClearTempTxDlg *form = m_form.get();
    QObject::connect(form->btnOk, &QPushButton::clicked, form, [this] { OkClick(); });
    QObject::connect(form->btnClose, &QPushButton::clicked, form, [this] { CloseClick(); });
    form->SetCloseQuery([this] { return CloseQuery(); });
}

void TFlow_RemoveTempTX::OkClick()
{
    TGUI_ClearTempTxDlg *form = m_form.get();
    if (m_state != TState::Waiting || !form)
        return;
    // Set before the store begins: from here a second OK click is ignored and CloseQuery refuses
    // to close the window.
    m_state = TState::Running;
    form->btnOk->setEnabled(false);
    form->btnClose->setEnabled(false);

    QString error;
    if (!ClearAll(error)) {
        ReportFailure(error);
        // The message box handles events while it is open, so the state and the form are looked at
        // anew before the buttons are switched on again.
        if (m_state != TState::Running)
            return;
        m_state = TState::Waiting;
        if ((form = m_form.get())) {
            form->btnOk->setEnabled(true);
            form->btnClose->setEnabled(true);
        }
        return;
    }
    // The state stays Running through the pause, which keeps the window open with the full bar
    // until PauseOver.
    m_pause->Start(PauseMs);
}

void TFlow_RemoveTempTX::CloseClick()
{
    if (m_state == TState::Waiting)
        Finish();
}

// Once Done the window may close without a further Finish.
bool TFlow_RemoveTempTX::CloseQuery()
{
    if (m_state == TState::Running)
        return false;
    if (m_state == TState::Waiting)
        Finish();
    return true;
}

bool TFlow_RemoveTempTX::ClearAll(QString &error)
{
    TQOR_UserList *persons = m_env.MasterData ? &m_env.MasterData->Users() : nullptr;
    TGUI_ClearTempTxDlg *form = m_form.get();
    if (form) {
        form->pbProgress->setRange(0, persons ? persons->GetUserAddsCount() : 0);
        form->pbProgress->setValue(0);
    }
    if (!m_env.Engine || !m_env.Engine->IsOpen() || !persons) {
        error = QStringLiteral("the database is not open");
        return false;
    }
    int walked = 0;
    // Exceptions end here and become an error text, since the caller is a click handler run by Qt.
    try {
        walked = ClearTemporaryTransponders(*m_env.Engine, *persons);
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
    if ((form = m_form.get()))
        form->pbProgress->setValue(walked);
    return true;
}

void TFlow_RemoveTempTX::PauseOver()
{
    if (m_state != TState::Running)
        return;
    // Published before Finish, so the broadcast is made while Execute is still waiting.
    if (m_env.EventBus)
        m_env.EventBus->Broadcast(SenderId, KindTempTranspondersCleared, 0);
    Finish();
}

void TFlow_RemoveTempTX::ReportFailure(const QString &error)
{
    TGUI_ClearTempTxDlg *form = m_form.get();
    const QString format = form ? form->GetText(kFailedText) : QString();
    const QString text = FillPlaceholders(format, {error});
    if (m_env.Services) {
        if (TCore_LogManager *log = m_env.Services().LogManager)
            log->WriteLog(TCore_LogManager::SystemLogId,
                          QStringLiteral("Temporary transponders not cleared: ") + error, lkError);
    }
    if (!form)
        return;
    ShowMessageBoxOnForm(*form, text, mkError, mbOk);
}

// Works without a running loop as well: Execute then sees Done and does not start one.
void TFlow_RemoveTempTX::Finish()
{
    m_state = TState::Done;
    if (m_loop)
        m_loop->quit();
}
