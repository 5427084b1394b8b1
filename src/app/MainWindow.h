#pragma once
// The main window: an MDI frame whose creation drives the start-up of the
// program (splash screen, core object, application object) and whose
// destruction drives the shut-down.
//
// Every administration, settings and race window is a child window of its
// MDI area. Worker threads and dialogs hand work to the main thread by
// posting messages to it (core/MainWindowEvents.h), which the dispatch table
// of app/MainMessages.h hands on. It owns the menu bar and its actions, the
// status bar with the decoder, client, FTP and memory panels, and the print
// panel and event tools panel that the report navigator fills.
//
// Menus and actions: every menu entry (named dxBb...) is linked to an action
// (named act...). The actions belong to the window, so their keyboard
// shortcuts work whether or not their entry is visible; an entry follows the
// enabled, checked and visible state of its action, and the entries this
// program does not offer stay hidden while their actions keep their
// shortcuts.
//
// Main thread only.

#include "app/Core.h"
#include "app/MainMessages.h"
#include "app/SecurityManager.h"
#include "decoders/DecoderManager.h"
#include "platform/EventBus.h"

#include <QColor>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IMonotonicClock;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class TApp;
struct TApp_Host;
class TGUI_BaseFormDlg;

// The environment variable with which the main window starts the program
// again after an update: the new instance then waits for the ending one to
// let go of the single-instance lock.
inline constexpr const char *RestartEnvironmentVariable = "QOR_RESTARTED";

// The splash screen as the main window drives it.
class IMainSplash : public ICore_Splash {
public:
    // Shows the splash with its bar at the start.
    virtual void ShowStart() = 0;
    // Closes it once the start-up ended, well or not.
    virtual void Finish() = 0;
};

// What the main window needs from the program around it; every member may
// be left unset.
struct TMainDlg_Options {
    // The program folder (empty: the executable's) and the executable
    // (empty: the application's own).
    QString ProgramFolder;
    QString ExecutablePath;
    // Makes the splash screen of the start-up; none without it.
    std::function<std::unique_ptr<IMainSplash>(QWidget *owner)> CreateSplash;
    // Shows an error message of the start-up (the program's message box
    // when unset).
    std::function<void(const QString &text)> ShowError;
    // Shows a warning of the language loader (a plain warning box when
    // unset).
    std::function<void(const QString &text)> ShowWarning;
    // The scan for other running instances.
    TCore_InstanceScan InstanceScan;
    // The decoders' monotonic clock (the system's when unset).
    IMonotonicClock *DecoderClock = nullptr;
    // Asked before the window closes while an event is loaded: 1 closes, 2
    // keeps the program running. Unset: the close confirmation dialog.
    std::function<int(QWidget *owner)> AskCloseConfirmation;
    // The about and release history windows, shown and waited for. Unset:
    // the program's own.
    std::function<void(QWidget *owner)> ShowAbout;
    std::function<void(QWidget *owner)> ShowReleaseHistory;
    // Help for F1: of a form in a mode (1 child window, 3 stay on top), or
    // of a help index. Unset: the program's help.
    std::function<void(TGUI_BaseFormDlg &form, int mode)> ShowFormHelp;
    std::function<void(int helpIndex)> ShowHelpIndex;
    // Starts the program again after this one ended (the restart after an
    // update). Unset: the executable is started with
    // RestartEnvironmentVariable set.
    std::function<void()> Restart;
    // Hears the core's start-up and shut-down steps.
    std::function<void(const QString &step)> Trace;
};

class TMainDlg : public QMainWindow,
                 public ICore_SecurityHost,
                 private IMainMessageTargets,
                 private IDecoder_StatusDisplay {
public:
    static constexpr int StatusPanelCount = 12;
    static constexpr int DecoderPanel = 0;
    static constexpr int RemotePanel = 6;
    static constexpr int MemoryPanel = 10;
    // Help indexes of F1 without a dialog: with the print panel shown, and
    // without it.
    static constexpr int PrintPanelHelpIndex = 34;
    static constexpr int MainHelpIndex = 36;

    // Builds the window with its menus, actions, panels and status bar; the
    // start-up runs in FormCreate.
    explicit TMainDlg(TMainDlg_Options options = {});
    // FormDestroy, when it did not run yet.
    ~TMainDlg() override;

    // The main window of the program, while it exists.
    static TMainDlg *Instance();

    // The start-up: splash, core object, application object, the core's
    // start-up and the application's start, then the actions are wired.
    // False when a step failed (its message was shown): the program ends.
    bool FormCreate();
    bool IsStarted() const { return m_started; }
    // The shut-down: the application object saves and logs and frees its
    // dialogs, the core shuts down; then, with the restart flag, the program
    // is started again. Runs once.
    void FormDestroy();
    // Shows the window as config.ini placed it (normal or maximised).
    void ShowAsPlaced();
    // Runs what the start put off until the window is painted (the check
    // of the database files, loading the persons) now, unless it ran. False
    // when the files were found damaged: the window then closes.
    bool FinishPendingStart();
    // The window closed because the database files were found damaged.
    bool EndedOnDamagedFiles() const { return m_endingDamaged; }

    // Binds every action to its entry point, hides actDataSyncUp and puts
    // the language texts on menus and entries.
    void WireActions();
    // The name of the loaded event; with none the caption is "Tavolen".
    void SetEventCaption(const QString &eventName) override;
    QString EventName() const { return m_eventName; }
    void DisableWindow();
    void EnableWindow();
    // The actions' state from the race configuration, the settings file and
    // the race manager; run whenever the program is idle.
    void UpdateActions();

    // The application's hook for every event before delivery: F1 opens the
    // help of the active dialog (or of the main window), and every key-up is
    // handed to the open dialogs. Never marks an event as handled.
    void AppMessage(QObject *receiver, QEvent *event);
    // An exception that reached the event loop (the application's error
    // report while the program runs): an error line of the System log with
    // its cause and where it came from, and an error system message with the
    // cause.
    void ReportUnexpectedError(const QString &cause, const QString &where);

    // ---- status bar
    // Panel 0 shows red while its text says "Offline", panel 6 while it says
    // "Listening" or "Connecting"; other panels and texts the button colour.
    void SetStatusPanelText(int panel, const QString &text);
    QString StatusPanelText(int panel) const;
    QColor StatusPanelColor(int panel) const;
    QLabel *StatusPanel(int panel) const;
    // A double click on panel 1 to 4 opens the network monitor, on panel 5
    // the database monitor.
    void StatusPanelDoubleClick(int panel);
    // A right-button press on the status bar, x pixels from the window's
    // left edge: from 9 to 139 the decoder pop-up opens at the point. True
    // when it opened.
    bool StatusBarRightClick(int xFromWindowLeft, const QPoint &globalPos);

    // ---- for the dialogs and the software update
    QMdiArea *MdiArea() const { return m_mdiArea; }
    TMainMessageDispatcher &Dispatcher() { return m_dispatcher; }
    void SetRestart(bool restart) { m_restart = restart; }
    bool Restart() const { return m_restart; }
    TCore *Core() const { return m_core.get(); }
    TApp *App() const { return m_app.get(); }

    // Actions by name (act...), menu entries and menus by name (dxBb...,
    // dxBsi...: for a menu its menu action), pop-up menus (pmDecoder,
    // pmFtpSync); none for an unknown name.
    QAction *Action(const QString &name) const;
    QAction *MenuEntry(const QString &name) const;
    QMenu *PopupMenu(const QString &name) const;
    // The Windows menu, rebuilt each time it opens.
    QMenu *WindowsMenu() const { return m_windowsMenu; }
    void RebuildWindowsMenu();

    // ---- ICore_SecurityHost
    void SetMenuEnabled(TCore_MainMenu menu, bool enabled) override;
    void SetActionEnabled(TCore_MainAction action, bool enabled) override;
    void SetActionVisible(TCore_MainAction action, bool visible) override;
    QString GetEventName() const override;
    void ResetEvent() override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A menu entry and the action it stands for.
    struct TEntryLink {
        QAction *Entry = nullptr;
        QAction *Action = nullptr;
        bool Hidden = false;
    };

    void BuildActions();
    void BuildMenus();
    void BuildPanels();
    void BuildStatusBar();
    void BuildPopupMenus();
    void FormShow();
    // Hides every sub-menu without a visible entry.
    void HideEmptySubMenus();
    void SyncEntry(const TEntryLink &link);
    void SetEntryTextId(const QString &entry, int textId);
    void ApplyLanguage();
    TCore_Environment CoreEnvironment();
    TApp_Host AppHost();

    // IMainMessageTargets
    TRaceState RaceState() const override;
    void CloseDialog(int32_t dialogId) override;
    void CloseMainWindow() override;
    void RestartDecoder() override;
    void RemovePreview(int64_t preview) override;
    void FreeLapListWindow(int32_t id) override;
    void ToggleTransponderLog() override;
    void RefreshRaceDisplay() override;
    void StoreDecoderOffset() override;
    void CloseEvent() override;
    void HandleWindowCommand(int32_t code, bool registerCode) override;
    void UnregisterWindowCommand(int32_t code) override;

    // IDecoder_StatusDisplay: the decoder panel.
    void ShowDecoderStatus(const QString &text) override;

    TMainDlg_Options m_options;
    TMainMessageDispatcher m_dispatcher;
    QString m_eventName;
    bool m_shown = false;
    // The start put the quick check of the database and loading the persons
    // off until the window is painted (TApp::FinishStart); a window that is
    // not painted soon (started minimised) finishes after a short wait.
    bool m_pendingLoadQueued = false;
    // The database files were found damaged: the window closes without a
    // question.
    bool m_endingDamaged = false;
    // FinishPendingStart ran.
    bool m_pendingStartDone = false;
    QTimer *m_pendingLoadTimer = nullptr;
    void QueuePendingLoad();
    bool m_restart = false;
    bool m_started = false;
    bool m_destroyed = false;
    bool m_startMaximized = false;

    QMdiArea *m_mdiArea = nullptr;
    QWidget *m_printPanel = nullptr;
    QWidget *m_eventTools = nullptr;
    QWidget *m_splitter = nullptr;
    QLabel *m_panels[StatusPanelCount] = {};
    QMenu *m_windowsMenu = nullptr;
    std::vector<QAction *> m_windowButtons;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QAction *> m_menuItems;
    QHash<QString, QMenu *> m_popups;
    std::vector<TEntryLink> m_links;
    QTimer *m_updateTimer = nullptr;
    TObserver m_languageObserver;

    std::unique_ptr<IMainSplash> m_splash;
    std::unique_ptr<TCore> m_core;
    std::unique_ptr<TApp> m_app;
};
