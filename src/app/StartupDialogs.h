#pragma once
// The program's own small windows around start-up and the Help menu:
//
//   splash screen        TGUI_SplashScreenDlg / TFlow_SplashScreen
//                        the progress of the start-up; cannot be closed by
//                        the user while the start-up runs
//   close confirmation   TGUI_CloseConfirmationDlg / TFlow_CloseConfirmation
//                        asked before the main window closes while an event
//                        is loaded; Ask answers 1 (Ok) or 2 (Cancel)
//   about window         TGUI_AboutDlg / TFlow_About
//                        program, database and configuration versions
//   release history      TGUI_ReleaseHistoryDlg / TFlow_ReleaseHistory
//                        the change tickets of the running version, fetched
//                        from the maker's history service
//
// The close confirmation, the about window and the release history wait for
// the user in a local event loop (Ask, WaitClosed): timers, posted messages
// and the rest of the program keep running meanwhile. None of them has a
// dialog id: the caller creates the controller, waits and frees it, so the
// main window gets no close message from them.
//
// Main thread only.

#include "app/SystemInfo.h"
#include "common/Timers.h"
#include "core/BaseForm.h"
#include "core/Flow.h"

#include <QDate>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QEventLoop;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QToolBar;
class TNexus_ServerEngine;

// ---- Waiting for the user ---------------------------------------------------

// The done flag of a window that is waited for: Wait runs a local event loop
// until Set is called (or the application quits).
class TDoneFlag {
public:
    void Reset() { m_done = false; }
    void Set();
    bool Done() const { return m_done; }
    void Wait();

private:
    bool m_done = false;
    QEventLoop *m_loop = nullptr;
};

// ---- The program's icon -----------------------------------------------------

// The sizes, in pixels, at which the program's icon is drawn.
inline constexpr int ProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icon of every window of the program. No icon file ships with the
// program; the icon is its product picture (the splash screen's dark blue
// with the chequered band of a finish line), square, with a "Q" in white.
QIcon ProgramIcon();

// ---- Splash screen ----------------------------------------------------------

// Borderless, above every other window, centred on the screen: the picture
// (imgSplash), the action text at the bottom (lActionText) and a thin
// progress bar under it (pbStartup).
class TGUI_SplashScreenDlg : public QWidget {
public:
    static constexpr int FormWidth = 476;
    static constexpr int FormHeight = 313;

    TGUI_SplashScreenDlg();

    QLabel *imgSplash;
    QLabel *lActionText;
    QProgressBar *pbStartup;

    // Only while it is set may the window be closed; Alt+F4 and any other
    // close request are refused during the start-up.
    bool MayClose = false;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// The main window creates the splash before everything else and hands it to
// the start-up phases, which label and step it; it finishes it when the
// start-up ends, successfully or not:
//
//   TFlow_SplashScreen splash;
//   splash.SetActionText("Initializing Application");
//   splash.ShowStart();
//   ...   splash.SetActionText("Loading master data"); splash.Step();   ...
//   splash.Finish();
class TFlow_SplashScreen : public TFlow_Handle {
public:
    // The start-up has this many steps; further steps leave the bar full.
    static constexpr int StepCount = 27;
    // The pause after each step, so that the texts can be read.
    static constexpr uint32_t StepPauseMs = 160;

    // delay: how a step pauses; empty: DelayWithMessages, which keeps the
    // events flowing.
    explicit TFlow_SplashScreen(TDelayFunction delay = {});
    ~TFlow_SplashScreen() override;

    // Refuses closing, empties the bar (0 of 27) and shows the window.
    void ShowStart();
    // The action text becomes "... <text> ...", painted at once.
    void SetActionText(const QString &text);
    // One step further, painted at once, then the pause; at the end of the
    // bar nothing happens, not even the pause.
    void Step();
    // Allows closing and closes the window.
    void Finish();

    TGUI_SplashScreenDlg *Form() const { return m_form.get(); }

private:
    std::unique_ptr<TGUI_SplashScreenDlg> m_form;
    TDelayFunction m_delay;
};

// ---- Close confirmation -----------------------------------------------------

// Above every other window, single border, centred over the main window: a
// picture (imgPicture), the question (lMessage), btnOk and btnCancel, the
// default button.
class TGUI_CloseConfirmationDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_CloseConfirmationDlg(const TDialogEnvironment &env);

    QLabel *imgPicture;
    QLabel *lMessage;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Called when the window is closed by other means than its buttons (its
    // close button, Alt+F4, Escape).
    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

// The main window's close query:
//
//   TFlow_CloseConfirmation confirmation(env);
//   const bool close = confirmation.Ask() == TFlow_CloseConfirmation::ResultOk;
class TFlow_CloseConfirmation : public TFlow_Handle {
public:
    static constexpr int ResultOk = 1;
    static constexpr int ResultCancel = 2;

    explicit TFlow_CloseConfirmation(const TDialogEnvironment &env);
    ~TFlow_CloseConfirmation() override;

    // Shows the question with the focus on Cancel, keeps the main window
    // disabled and waits: Ok answers 1; Cancel, closing the window and a
    // quitting application answer 2.
    int Ask();
    int Result() const { return m_result; }

    TGUI_CloseConfirmationDlg *Form() const { return m_form.get(); }

private:
    void Answer(int result);

    TOwnedForm<TGUI_CloseConfirmationDlg> m_form;
    TDoneFlag m_done;
    int m_result = ResultCancel;
};

// ---- About window -----------------------------------------------------------

// A child window of the main window, single border, centred over it: a
// background picture (imgBackground), the title (lTitle), the caption and
// value labels of the versions and facts, and btnClose.
class TGUI_AboutDlg : public TGUI_BaseFormDlg {
public:
    explicit TGUI_AboutDlg(const TDialogEnvironment &env);

    QLabel *imgBackground;
    QLabel *lTitle;
    QLabel *lQORVersionCaption, *lQORVersion;
    QLabel *lDeveloperCaption, *lDeveloper;
    QLabel *lProductCaption, *lProduct;
    QLabel *lCopyrightCaption, *lCopyright;
    QLabel *lDBVersionCaption, *lDBVersion;
    QLabel *lIniVersionCaption, *lIniVersion;
    QPushButton *btnClose;

    // Called when the window is closed (its button, its close button,
    // Escape).
    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

// The about texts, each worked out on its own so that it can be checked.

// "v<file version>  [ <executable date> ]".
QString AboutProgramVersionText(const QString &fileVersion, const QString &exeDate);
// The newest row of the schema journal (db_update): "v<version>  [ <short
// date> ]"; empty when the journal has no row; "v-  []" when the journal
// cannot be read (no engine, a closed database, no table).
QString AboutDatabaseVersionText(TNexus_ServerEngine *engine);
// Config/Update/FileUpdate.ini below the program folder: "v<[Version]
// Number>  [ <short date of [Version] Date> ]"; a missing number counts 0, a
// missing date is today; a date that cannot be read gives "v-  []".
QString AboutConfigurationVersionText(const QString &programFolder, const QDate &today);
// The program's short date: "dd.mm.yyyy".
QString ShortDateText(const QDate &date);

// Help, About:
//
//   TFlow_About about(env, system, &engine);
//   about.WaitClosed();
class TFlow_About : public TFlow_Handle {
public:
    static constexpr int32_t HelpIndex = 83;

    // Fills the labels from the executable's version facts (system) and the
    // database (engine; none shows "v-  []").
    TFlow_About(const TDialogEnvironment &env, const TCore_System &system, TNexus_ServerEngine *engine);
    ~TFlow_About() override;

    void Show() override;
    // Shows the window unless it is on screen, and waits until it is closed.
    void WaitClosed();
    bool Done() const { return m_done.Done(); }

    TGUI_AboutDlg *Form() const { return m_form.get(); }

private:
    TOwnedForm<TGUI_AboutDlg> m_form;
    TDoneFlag m_done;
};

// ---- Release history --------------------------------------------------------

// One change ticket of the release history, with title and description
// already decoded (TTicket.GetTitle, TTicket.GetDescription).
struct TReleaseTicket {
    int32_t PrimaryKey = 0;
    QString Title;
    QString Description;
    QString Priority;
    QString Status;
    QString Type;
    QString Tag;  // the program version the ticket belongs to
    QString SeqNumber;
};
using TReleaseTicketList = QList<TReleaseTicket>;

// What the release history needs of the rest of the program.
struct TReleaseHistorySources {
    // The tickets of the running version (TCore_HttpManager.
    // LoadReleaseHistory); none without a connection. An exception counts
    // as none. It runs on a thread of its own while the window stays
    // responsive.
    std::function<std::optional<TReleaseTicketList>()> LoadReleaseHistory;
    // Stops a load under way (the window was closed); any thread.
    std::function<void()> CancelLoad;
    // The history service ([Update] ReleaseHistoryAddress); a ticket's link
    // is this address followed by "?seq=" and the ticket's SeqNumber.
    QString ServiceAddress;
    // The table row colours of the configuration (red in the lowest byte):
    // even rows, the first row being 0, and odd rows.
    int32_t RowColor1 = 0xFFFFFF;
    int32_t RowColor2 = 0xFFE9D9;
    // Shows the error message; empty: the program's message box on the form.
    std::function<void(TGUI_BaseFormDlg *form, const QString &text)> ShowError;
};

// caption: text 39; a tool bar (tbTools) with btnClose and the busy
// animation aProgress (a bar that runs while the tickets load); three header group boxes: pnlHeader1 around the grid
// cxHistoryTable, pnlHeader2 around the description memo mDescription,
// pnlHeader3 around the link panel pnlTicketLink with the link label lLink.
class TGUI_ReleaseHistoryDlg : public TGUI_BaseFormDlg {
public:
    // Grid columns.
    enum { colKey, colVersion, colTitle, colStatus, colPriority, colType, ColumnCount };

    explicit TGUI_ReleaseHistoryDlg(const TDialogEnvironment &env);

    QToolBar *tbTools;
    QPushButton *btnClose;
    QProgressBar *aProgress;
    QGroupBox *pnlHeader1;
    QTableView *cxHistoryTable;
    QStandardItemModel *cxHistoryModel;
    QGroupBox *pnlHeader2;
    QPlainTextEdit *mDescription;
    QGroupBox *pnlHeader3;
    QWidget *pnlTicketLink;
    QLabel *lLink;

    std::function<void()> OnCloseRequest;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
};

// Help, Release history:
//
//   TReleaseHistorySources sources;
//   sources.LoadReleaseHistory = [&] { ...TCore_HttpManager::LoadReleaseHistory, converted... };
//   sources.RowColor1 = config.GetTableLineColor1(); sources.RowColor2 = config.GetTableLineColor2();
//   TFlow_ReleaseHistory history(env, sources);
//   history.WaitClosed();
//
// The tickets are loaded 500 ms after the window was shown, so that it is on
// screen while the service is asked.
class TFlow_ReleaseHistory : public TFlow_EventHandle {
public:
    static constexpr int32_t HelpIndex = 81;
    static constexpr int LoadDelayMs = 500;

    TFlow_ReleaseHistory(const TDialogEnvironment &env, TReleaseHistorySources sources,
                         ITimerFactory &timers = QtTimerFactory());
    ~TFlow_ReleaseHistory() override;

    // Shows the window with the header at 0 tickets, the busy cursor on,
    // and starts the loading timer.
    void Show() override;
    // Shows the window unless it was shown, and waits until it is closed.
    void WaitClosed();
    // The header again, in the new language.
    void Refresh() override;

    const TReleaseTicketList &Tickets() const { return m_tickets; }
    // The link of a ticket: the service address, "?seq=" and its SeqNumber.
    QString TicketLink(const TReleaseTicket &ticket) const;
    bool Done() const { return m_done.Done(); }

    TGUI_ReleaseHistoryDlg *Form() const { return m_form.get(); }

private:
    void LoadTickets();
    void FillGrid();
    void ShowHeader();
    void ShowTicket(int row);
    void CloseRequested();

    TOwnedForm<TGUI_ReleaseHistoryDlg> m_form;
    TReleaseHistorySources m_sources;
    std::unique_ptr<ISingleShotTimer> m_timer;
    TReleaseTicketList m_tickets;
    TDoneFlag m_done;
    bool m_shown = false;
    bool m_loadPending = false;
    bool m_loading = false;
};
