#pragma once
// The race window's form: TGUI_BaseRaceDlg holds what every race window
// shows (the live race grid, the LED time displays, the record boxes, the
// finished-cars line, the correction-panel strip, the countdown panel and
// the report-progress line); TGUI_RaceDlg adds the heat tree, the section
// choice, the race settings, the track condition, the tool bar buttons, the
// actions and the popup menus of the qualifying and final race windows.
//
// The forms hold layout, cell colouring, resizing and the text ids; the
// controllers (TFlow_BaseRace and its descendants) hold every piece of
// logic and wire the controls' signals themselves.
//
// The live grid cxRaceTable shows a race-type manager's TRace_RaceGridModel
// (SetGridModel; the form never owns it) through a thin proxy that adds the
// column captions: rows and columns are the model's, one to one. Without a
// model the grid shows an empty model of its own, so its columns (and their
// saved layout, Config/GridRegistration/MainRace.ini) exist from the start.
// The form never resets the model nor sizes columns to their contents.
//
// The window position is kept under dialog id 3 (both heat race windows
// share it). Closing the form stores the grid layout, the width of the
// navigation panel ([FormSetup] NavPanelWidth of the race configuration)
// and the position once; a form freed without being closed stores them
// when it goes.
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/race/RaceGridColors.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QIdentityProxyModel;
class QLabel;
class QLCDNumber;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTableView;
class QTimeEdit;
class TCore_RaceConfig;
class QTimer;
class QToolButton;
class QTreeWidget;
class TGridLayoutKeeper;
class TRace_RaceGridModel;

// ---- Cell colours of the live grid -----------------------------------------

// How one cell of the live grid is drawn.
struct TRaceCellStyle {
    // The cell's background; invalid: the view's own (selection highlight).
    QColor Background;
    // True: the cell is drawn as not selected even in a selected row.
    bool IgnoreSelection = false;
    // The text colour; invalid: the view's own.
    QColor Text;
    bool Bold = false;
};

// The drawing rules of one cell: column (logical, as TGridColumn), the row's
// display state (Index column) and record mark (Record column), whether the
// row is selected, its row index (even rows take Line1, odd Line2).
TRaceCellStyle RaceCellStyle(int column, int displayState, int recordMark, bool selected, int row,
                             const TRaceGridColors &colors, const TTableLineColors &lines);

// The trend mark of the model (symbol-font codes 0xE8 steady, 0xE9 faster,
// 0xEA slower) as an arrow: "→", "↑", "↓"; any other text stays as it is.
QString RaceTrendArrow(const QString &mark);

// Draws the live grid's cells by RaceCellStyle and the trend as arrows.
class TRaceGridDelegate : public QStyledItemDelegate {
public:
    TRaceGridDelegate(QObject *parent, TTableLineColorsProvider lines);
    void SetColors(TRaceGridColorsProvider colors) { m_colors = std::move(colors); }

    // Background and one line of text, straight onto the painter: the
    // style's general item layout costs more than the grid's cells need.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    TTableLineColorsProvider m_lines;
    TRaceGridColorsProvider m_colors;
};

// ---- Small widgets -----------------------------------------------------------

// The busy animation of the report-progress line: a rotating arc, animated
// only while running and shown.
class TGUI_ProgressSpinner : public QWidget {
public:
    explicit TGUI_ProgressSpinner(QWidget *parent = nullptr);
    void SetRunning(bool running);
    bool IsRunning() const { return m_running; }
    // True while the animation timer ticks (running and shown).
    bool IsAnimating() const;
    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void UpdateTimer();
    QTimer *m_timer;
    bool m_running = false;
    int m_angle = 0;
};

// ---- The forms ---------------------------------------------------------------

class TGUI_BaseRaceDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    explicit TGUI_BaseRaceDlg(const TDialogEnvironment &env);
    ~TGUI_BaseRaceDlg() override;

    // ---- operations for the controllers and the race manager
    // Report progress on: the spinner runs and the up-to-date mark hides;
    // off: the spinner stops, the mark shows and the step reads text 12506.
    // Labels only: nothing here pumps events.
    void ShowReportProgress(bool state);
    // The step line of the report progress.
    void SetReportProgressStep(const QString &text);
    // The remaining-time LED: mode 0 in the LED colour, 1 in red.
    void SetRemainingTimeMode(int mode);
    // Seconds as "hh:mm:ss" on an LED display.
    static void ShowSeconds(QLCDNumber *lcd, int64_t seconds);
    // "hh:mm:ss" of the seconds (hours may exceed 24; negative as 0).
    static QString ClockText(int64_t seconds);
    // The schedule divergence ("+hh:mm:ss" or "-hh:mm:ss") on
    // lcdTimeDivergence; the LED shows the digits, a minus sign stays.
    void ShowDivergence(const QString &text);
    // The countdown label lCountdownValue: seconds as "mm:ss" (minutes
    // counted on past 59: 3600 s is "60:00").
    void ShowCountdownValue(int seconds);
    static QString CountdownText(int seconds);
    // The four LED displays: contrast 0 (unlit segments clearly seen) to 9
    // (hardly seen), the colour of the lit segments and the background.
    void ApplyLedSettings(int contrast, const QColor &colour, const QColor &background);
    QColor LedColor() const { return m_ledColor; }
    QColor LedBackground() const { return m_ledBackground; }
    int LedContrast() const { return m_ledContrast; }
    // The same from the race configuration's [LED] settings (an empty
    // colour: black segments on white).
    void ApplyLedSettings(const TCore_RaceConfig &config);
    // The colour of the unlit segments for the settings.
    static QColor UnlitSegmentColor(int contrast, const QColor &colour, const QColor &background);
    // Runs a modal step (a dialog, a message box) with the form disabled;
    // enabled again afterwards, also when the step throws. The windows the
    // form owns (the step's dialog among them) stay enabled meanwhile.
    void RunDisabled(const std::function<void()> &run);
    // A yes/no question of the form, asked with the form disabled; true for
    // yes.
    bool AskYesNo(const QString &text);

protected:
    // The settings' lock-time field sedtOffTime (0.5 to 50 s in steps of
    // 0.1 s, changed by its spin buttons only) and race-time field
    // tedtRaceTime ("HH:mm:ss").
    static QDoubleSpinBox *NewLockTimeEdit(QWidget *parent);
    static QTimeEdit *NewRaceTimeEdit(QWidget *parent);

public:
    // Shows that model in cxRaceTable (nullptr: the form's own empty model);
    // not owned, it must outlive the form or be replaced first. Column
    // order, widths and visibility stay as they are.
    void SetGridModel(TRace_RaceGridModel *model);
    TRace_RaceGridModel *GridModel() const;
    // The colours of the display states; unset: the defaults.
    void SetGridColors(TRaceGridColorsProvider colors);
    // Stores the grid layout, the navigation panel width and the position
    // now, unless it was done already since creation (close and destroy
    // call it).
    void SaveLayoutOnce();
    // True until the layout was stored.
    bool LayoutSavePending() const { return m_savePending; }
    // The grid layout file: <program folder>Config/GridRegistration/MainRace.ini.
    QString GridLayoutFile() const { return m_gridLayoutFile; }

    // ---- tool bar
    QWidget *pnlToolBar;

    // ---- race area
    QWidget *pnlRace;
    QWidget *pnlTime;
    QGroupBox *gbRaceTime;
    QGroupBox *gbRemainingTime;
    QGroupBox *gbCurrentTime;
    QWidget *pnlTimeSchedule;
    QGroupBox *gbTimeSchedule;
    QLCDNumber *lcdRaceTime;
    QLCDNumber *lcdRemainingTime;
    QLCDNumber *lcdCurrentTime;
    QLCDNumber *lcdTimeDivergence;

    // ---- the correction-panel strip (Panel4) with record boxes and car line
    QWidget *Panel4;
    QWidget *pnlMessage;
    QGroupBox *pnlRecord1Text;   // track heat record
    QLabel *pnlTrackHeatRecord;
    QLabel *pnlPilot1;
    QGroupBox *pnlRecord2Text;   // track lap record
    QLabel *pnlTrackLapRecord;
    QLabel *pnlPilot2;
    QGroupBox *pnlRecord3Text;   // day heat record
    QLabel *pnlDayHeatRecord;
    QLabel *pnlPilot3;
    QGroupBox *pnlRecord4Text;   // day lap record
    QLabel *pnlDayLapRecord;
    QLabel *pnlPilot4;
    QWidget *pnlRejectRecord;    // hidden
    QPushButton *btnRejectRecord;
    QWidget *pnlCarInfo;
    QLabel *pnlHeader8;
    QLabel *pnlCarNumbers;       // the finished-cars line
    QWidget *cxGroupBox5;
    QWidget *pnlCorrenction;     // host of the correction panels (TRace_PanelManager)
    QPushButton *btnPanelSelection;

    // ---- the grid
    QWidget *Panel5;
    QWidget *pnlRaceHeader;
    QLabel *pnlHeader6;
    QToolButton *btnFieldSelection; // column chooser
    QWidget *cxGridRace;
    QTableView *cxRaceTable;

    // ---- the navigation panel
    QSplitter *cxSplitter;
    QWidget *pnlSettings;
    QWidget *pnlTop;
    QWidget *pnlButtom;
    QGroupBox *pnlHeader2;
    QWidget *pnlRaceSettings;
    QGroupBox *pnlHeader5;       // report progress
    QLabel *pnlProgressStep;
    QLabel *iUptodate;
    TGUI_ProgressSpinner *aProgress; // hidden until reports are built
    QWidget *pnlExtended;        // hidden
    QWidget *pnlCountdown;       // hidden; btnCountdown toggles it
    QGroupBox *pnlHeader4;
    QLabel *lCountdown;
    QLabel *lCountdownValue;
    QLabel *lCountdownTime;
    QSpinBox *sedtCountdown;     // 1-3600 s
    QPushButton *btnStartCountdown;
    QPushButton *btnStopCountdown;
    QPushButton *btnInterruptCountdown;

    // ---- resizing rules (run by the panels' resize events; public for
    // the controllers that change what the panels show)
    // The three time boxes (and the three record boxes) share pnlTime by
    // quarters, by thirds while pnlTimeSchedule is hidden.
    void pnlTimeResize();
    // The three countdown buttons share pnlCountdown by thirds.
    void pnlCountdownResize();

protected:
    // The language text ids of the base's controls and the grid columns.
    void ApplyLanguageTags() override;
    // Called by the most-derived constructor after its controls exist:
    // FormCreate, position (id 3, 1007 x 633), the navigation panel width
    // and the grid layout.
    void FinishCreate();
    void AfterFormClosed() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Resize handlers of the descendants' panels: returns true when the
    // watched object's resize was handled.
    virtual bool HandlePanelResize(QObject *watched) { return false; }

private:
    void BuildBase();
    void ColorLed(QLCDNumber *lcd, const QColor &lit);

    std::unique_ptr<TRace_RaceGridModel> m_emptyModel;
    QPointer<TRace_RaceGridModel> m_model;
    QIdentityProxyModel *m_gridProxy = nullptr;
    TRaceGridDelegate *m_delegate = nullptr;
    TGridLayoutKeeper *m_layoutKeeper = nullptr;
    QString m_gridLayoutFile;
    bool m_savePending = true;
    bool m_created = false;
    int m_ledContrast = 8;
    QColor m_ledColor = Qt::black;
    QColor m_ledBackground = Qt::white;
    bool m_remainingRed = false;
};

class TGUI_RaceDlg : public TGUI_BaseRaceDlg {
    Q_OBJECT
public:
    explicit TGUI_RaceDlg(const TDialogEnvironment &env);
    ~TGUI_RaceDlg() override;

    // ---- tool bar buttons
    QPushButton *btnClearRace;
    QPushButton *btnTools;       // pops up pmTools (the controller does)
    QPushButton *btnInterruptRace;
    QPushButton *btnAbortRace;
    QPushButton *btnStartRace;
    QPushButton *btnRaceDone;
    QPushButton *btnCountdown;   // shows and hides pnlCountdown

    // ---- heat tree and section choice (pnlTop)
    QLabel *pnlHeader1;
    QTreeWidget *tvRaceOverview;
    QWidget *pnlSection;
    QLabel *Label1;
    QComboBox *cbActiveSection;

    // ---- race settings (pnlRaceSettings)
    QLabel *Label4;
    QLabel *lRaceMode;           // "-" until a heat is shown
    QLabel *Label6;
    QLabel *lRatingScheme;       // "-" until a heat is shown
    QLabel *Label8;
    QDoubleSpinBox *sedtOffTime; // lock time in s, 0.5-50, spin buttons only
    QLabel *Label9;
    QTimeEdit *tedtRaceTime;

    // ---- track condition
    QGroupBox *pnlHeader3;
    QWidget *pnlTrackCondition;
    QWidget *pnlConditionDry;
    QRadioButton *rbConditionDry;
    QRadioButton *rbConditionWet;

    // ---- actions (the controllers connect their triggered signals)
    QAction *actStartRace;       // F5, disabled at creation
    QAction *actStopRace;        // F6, disabled at creation
    QAction *actConfirmHeat;
    QAction *actUnconfirmHeat;
    QAction *actRestoreHeat;
    QAction *actForceMoveUp;
    QAction *actSetStartedFlag;
    QAction *actCancelHeat;
    QAction *actCountHeat;
    QAction *actRebuildReport;
    QAction *actHeatComment;
    QAction *actLoadDummyPilots;
    QAction *actPrintPreview;
    QAction *actResultCorrection;
    QAction *actShowLaps;
    QAction *actLapStatistic;
    QAction *actSetToZero;
    QAction *actFinalizeTime;
    QAction *actRestorePunishment;
    QAction *actLapCorrections;
    QAction *actRecoverHeatByDatabase;
    QAction *actRecoverHeatByDecoder;
    QAction *actTimeout;
    QAction *actExportHeat;
    QAction *actImportHeat;
    QAction *actExportResult;
    QAction *actImportResult;
    QAction *actTransferResultToMaster;
    QAction *actTransferHeatToMaster;
    QAction *actEditTransponder;
    QAction *actEditFrequency;
    QAction *actPunishment;
    QAction *actAdjustLockTime;
    QAction *actUnassignTransponder;

    // ---- popup menus and their items
    QMenu *pmRaceTools;          // the grid's driver menu
    QMenu *pmHeatTools;          // a started heat in the tree
    QMenu *pmMoveUp;             // a final level in the tree
    QMenu *pmRecovery;           // a heat not started in the tree
    QMenu *pmTools;              // btnTools
    QAction *miCorrections;      // submenu of pmRaceTools
    QAction *miOnlinePunishment; // submenu of pmRaceTools
    QAction *miHeatRecovery;     // recovery submenu of pmHeatTools
    QAction *miHeatRecovery1;    // recovery submenu of pmRecovery
    QAction *miPrintPreview;
    QAction *miEventOverview;
    QAction *miTimeSchedule;
    QAction *miVoiceManager;
    QAction *miTickerMessages;
    QAction *miTeamResult;

    // ---- resizing rules of the navigation panel
    void pnlRaceSettingsResize();
    void pnlSectionResize();
    void pnlTrackConditionResize();

protected:
    void ApplyLanguageTags() override;
    // After the base's show: the time boxes are laid out and the grid takes
    // the focus.
    void showEvent(QShowEvent *event) override;
    bool HandlePanelResize(QObject *watched) override;

private:
    void BuildRaceControls();
    QAction *MakeAction(const char *name, int textId);
};
