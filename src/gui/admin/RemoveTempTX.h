#pragma once
// Clearing the temporary transponders: the small tool that empties the
// temporary transponder of every registration at once, in the database and
// in the master data in memory, showing its progress. The application
// object creates the controller, runs Execute once and frees it.
//
// The database is changed by one statement in one transaction; the
// registrations in memory are changed only once that transaction is
// committed, so a store that fails (a full disk, a read-only database)
// leaves the database and memory as they were, and the user is told why.
// The temporary car numbers stay as they are.
//
// Main thread only. Nothing here sleeps: Execute waits in a local event
// loop and the pause after a run is a timer, so timers, bus messages and
// passings handed to the main thread are handled all the while.

#include "common/Timers.h"
#include "core/BaseForm.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QEventLoop;
class QFrame;
class QGroupBox;
class QProgressBar;
class QPushButton;
class TNexus_ServerEngine;
class TQOR_UserList;

// Empties the temporary transponder of every row of user_adds, also of rows
// whose registration is not loaded, in one transaction; once that is
// committed, empties it in every registration of the persons that holds one
// (the others are not touched). Gives the number of registrations walked.
// A failing store throws TSqliteError and changes nothing, in the database
// or in memory.
int ClearTemporaryTransponders(TNexus_ServerEngine &engine, TQOR_UserList &persons);

// The tool's window: the explanation with the progress bar, OK and Cancel.
class TGUI_ClearTempTxDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_ClearTempTxDlg(const TDialogEnvironment &env);

    void ApplyLanguageTags() override;

    QGroupBox *pnlText;
    QProgressBar *pbProgress;
    QFrame *bvlButtons;
    QPushButton *btnOk;
    QPushButton *btnClose;
};

class TFlow_RemoveTempTX {
public:
    // What the tool publishes on the event bus after a completed run:
    // (88, 14, 0), temporary transponders cleared.
    static constexpr int32_t SenderId = 88;
    static constexpr uint8_t KindTempTranspondersCleared = 14;
    // The pause after a run, while the full progress bar shows.
    static constexpr int PauseMs = 1010;

    enum class TState { Waiting, Running, Done };

    // Creates the form. The master data, the engine, the event bus and the
    // user-interface language come from the environment; the pause timer
    // from the factory (tests hand in one of their own).
    explicit TFlow_RemoveTempTX(const TDialogEnvironment &env);
    TFlow_RemoveTempTX(const TDialogEnvironment &env, ITimerFactory &timers);
    ~TFlow_RemoveTempTX();
    TFlow_RemoveTempTX(const TFlow_RemoveTempTX &) = delete;
    TFlow_RemoveTempTX &operator=(const TFlow_RemoveTempTX &) = delete;

    // Shows the window and returns when the user closed it or a run is done
    // (or the application quits meanwhile).
    void Execute();

    // OK: clears everything, waits the pause, publishes and ends. A store
    // that fails is shown in a message box; both buttons are then usable
    // again, to try once more or to leave.
    void OkClick();
    // Cancel: ends without clearing anything.
    void CloseClick();
    // Closing the window: ends without clearing anything while no run is
    // under way; during a run the window stays open.
    bool CloseQuery();

    TState State() const { return m_state; }
    bool IsDone() const { return m_state == TState::Done; }
    TGUI_ClearTempTxDlg *Form() const { return m_form.get(); }

private:
    void ShowDialog();
    void HookEvents();
    // The store and the memory; false with the cause when the store failed.
    bool ClearAll(QString &error);
    void PauseOver();
    void ReportFailure(const QString &error);
    void Finish();

    TDialogEnvironment m_env;
    ITimerFactory &m_timers;
    TOwnedForm<TGUI_ClearTempTxDlg> m_form;
    std::unique_ptr<ISingleShotTimer> m_pause;
    TState m_state = TState::Waiting;
    bool m_hooked = false;
    QEventLoop *m_loop = nullptr;
};
