#pragma once
// The race-control settings: the switches and values of the race
// configuration (TCore_RaceConfig) that steer timing and the race window:
// the medium and lost marks, the lock-time message, the frequency check,
// lap-signal monitoring, the countdown panel, automatic confirmation and
// heat start, ranking and report options and the LED colours.
//
// Most values live in Config/Race/RaceConfig.ini; some only in memory for
// the running program, and a few switches are only shown (they start off
// and nothing in the program changes them). Save writes the controls into
// the race configuration in memory, saves RaceConfig.ini and then tells the
// race window over the event bus (74, 15), which applies its LED settings
// again. A file that cannot be saved is named in a message box, the dialog
// stays modified, the file keeps what it held and nothing is announced.
//
// A control the user left as it was shown leaves its stored value as it is:
// a value the control cannot show exactly (3500 ms in a seconds box, a
// flag of two characters, a timeout of a day or more, a value out of the
// control's range, bits of AutoStartingMode without a box) survives a save
// of the other settings.
//
// The four per-race-type boxes of the automatic heat start are always
// disabled; their checked state is kept and saved.
//
// Built on the settings-dialog base (clean and modified states, close
// refused while modified). Dialog group 3, dialog id 74. Main thread only.

#include "core/BaseForm.h"
#include "gui/admin/SettingsDialog.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTreeWidget;
class QAction;

// What the dialog needs beyond its environment; every member may be unset.
struct TMeasurementServices {
    // The colour dialog, preset with the colour; true when confirmed, with
    // the chosen colour in place. Default: QColorDialog.
    std::function<bool(QWidget *owner, QColor &color)> ChooseColor;
    // The print wizard in its configuration mode. Unset: the link does
    // nothing.
    std::function<void(QWidget *owner)> ConfigurePrinting;
};

class TGUI_MeasurementDlg : public TGUI_BaseFormDlg {
public:
    // The pages of cxPageControl; each page widget is named cxTabSheet<n>
    // after its sheet number.
    enum TPage {
        pgLogo,        // cxTabSheet0: the page of the group nodes
        pgTiming,      // cxTabSheet11: marks, finish mode, lap signals
        pgStart,       // cxTabSheet10: start modes, timeout, countdown
        pgRaceWindow,  // cxTabSheet16: checks, race grid, LED display
        pgAutomation,  // cxTabSheet2: automatic heat handling and printing
        pgReports,     // cxTabSheet12: report and ranking options
        pgDisplay,     // cxTabSheet8: teams, pilot numbers, announcements
        pgCount
    };
    // The sheet number of each page.
    static int SheetNumber(TPage page);

    explicit TGUI_MeasurementDlg(const TDialogEnvironment &env);

    QTreeWidget *tvOptions;
    QStackedWidget *cxPageControl;
    QPushButton *btnSave;
    QPushButton *btnClose;
    QPushButton *btnCancel;

    // Timing.
    QLabel *lMissTime;
    QSpinBox *sedtMediumTime;
    QLabel *lMissFlag;
    QLineEdit *edtMissFlag;
    QLabel *lLostTime;
    QSpinBox *sedtLostTime;
    QLabel *lLostFlag;
    QLineEdit *edtLostFlag;
    QCheckBox *cbFinishMode;
    QCheckBox *cbTransponderLookup;
    QCheckBox *cbLapMonitoring;
    QCheckBox *cbHitsMonitoring;
    QLabel *lHitsLevel;
    QSpinBox *sedtHitsLevel;
    QCheckBox *cbBatteryMonitoring;
    QLabel *lBatteryLevel;
    QSpinBox *sedtBatteryLevel;

    // Start.
    QRadioButton *rbSingleStartMode1;
    QRadioButton *rbSingleStartMode2;
    QCheckBox *cbConsiderAfterTimeSingleStart;
    QCheckBox *cbConsiderAfterTimeGroupStart;
    QLabel *lTimeout;
    QTimeEdit *tedtTimeout;
    QCheckBox *cbStartCountDown;
    QCheckBox *cbHideCountdown;

    // Race window.
    QCheckBox *cbOfftimeMessage;
    QCheckBox *cbFrequencyCheck;
    QCheckBox *cbSortyByForecast;
    QCheckBox *cbCorrectionPanels;
    QLabel *lLedContracst;
    QSpinBox *sedtLEDContrast;
    QLabel *lLedColor;
    TButtonEdit *bedtLEDColor;
    QLabel *lLedBackground;
    TButtonEdit *bedtLEDBackground;

    // Automation.
    QCheckBox *cbAutoConfirmHeat;
    QCheckBox *cbAutoStartHeat;
    QCheckBox *cbAutoStartHeatPractice;
    QCheckBox *cbAutoStartHeatTraining;
    QCheckBox *cbAutoStartHeatQualy;
    QCheckBox *cbAutoStartHeatFinal;
    QCheckBox *cbDisplayDivergence;
    QCheckBox *cbScheduleIntegration;
    QCheckBox *cbAutoFinalizeHeat;
    QLabel *lMaxDelayTime;
    QSpinBox *sedtDelayTime;
    QLabel *lSecondsDelay;
    QCheckBox *cbUseDelayTime;
    QCheckBox *cbAutoCountdown;
    QLabel *lCountdown;
    QSpinBox *sedtCountdown;
    QLabel *lSecondsCountdown;
    QCheckBox *cbAutoSelectHeat;
    QRadioButton *rbAfterPrint;
    QRadioButton *rbAfterConfirmation;
    QLabel *lSelectDelay;
    QSpinBox *sedtHeatSelectDelay;
    QLabel *lSelectDelaySeconds;
    QCheckBox *cbAutoConfirmBestTimes;
    QRadioButton *rbSkipBestTimes;
    QRadioButton *rbConfirmBestTimes;
    QCheckBox *cbAutoResultPrinting;
    QRadioButton *rbSkipPrinting;
    QRadioButton *rbDoPrinting;
    QLabel *iPrintConfig;
    QPushButton *aslPrintConfig;
    QCheckBox *cbAutoRankingPrinting;
    QCheckBox *cbPrintInBackground;
    QRadioButton *rbSeriePerEvent;
    QRadioButton *rbSeriePerSection;

    // Reports.
    QCheckBox *cbUseTimeScheduleOrder;
    QCheckBox *cbShowInfoMessage;
    QCheckBox *cbLapListOrder;
    QCheckBox *cbPrintLapPosition;
    QLabel *lTop10;
    QSpinBox *sedtTop10;
    QCheckBox *cbWetRating;
    QRadioButton *rbCompareByPointsMode1;
    QRadioButton *rbCompareByPointsMode2;
    QCheckBox *cbIncAllPilotsToPRankList;
    QCheckBox *cbIncAllPilotsToTRankList;
    QCheckBox *cbIncAllPilotsToQRankList;
    QCheckBox *cbUsePilotName;
    QCheckBox *cbHideCarNumber;

    // Display.
    QCheckBox *cbTeamPrintMenu;
    QCheckBox *cbTeamSummery;
    QCheckBox *cbTeamDataInterface;
    QCheckBox *cbUsePilotNumbers;
    QCheckBox *cbCheckPilotNumbers;
    QCheckBox *cbDisplayMessage;
    QLabel *lPilotAnnouncement1;
    QRadioButton *rbName;
    QRadioButton *rbPrename;
    QRadioButton *rbNamePrename;
    QRadioButton *rbPrenameName;
    QLabel *lPilotAnnouncement2;
    QRadioButton *rbLapFormat10;
    QRadioButton *rbLapFormat100;
    QRadioButton *rbLapFormat1000;

private:
    QWidget *AddPage(TPage page);
};

class TFlow_Measurement : public TFlow_SettingsDialog {
public:
    static constexpr int32_t BusKindSettingsSaved = 15;

    explicit TFlow_Measurement(const TDialogEnvironment &env, TMeasurementServices services = {});
    ~TFlow_Measurement() override;

    void Show() override;

    TGUI_MeasurementDlg *Form() const { return m_form.get(); }

    // Fills every control from the race configuration, then the enabling
    // rules (at show and after Cancel).
    void LoadValues();
    // The colour buttons of the LED edits, as the user presses them.
    void ChooseLedColor();
    void ChooseLedBackground();
    // The print configuration link.
    void ConfigurePrinting();

    // The working LED colours as "#RRGGBB" texts (as stored until chosen).
    const QString &LedColor() const { return m_ledColor; }
    const QString &LedBackground() const { return m_ledBackground; }

protected:
    void BuildTree() override;
    bool SaveSettings() override;
    void RevertSettings() override;
    int CancelQuestionTextId() const override;
    void AfterModified(QObject *sender) override;

private:
    // One control (or group of controls) and its value in the race
    // configuration: Load fills the control, Shown tells what it shows, Store
    // writes it back (none: shown only).
    struct TBinding {
        std::function<void()> Load;
        std::function<QVariant()> Shown;
        std::function<void()> Store;
    };

    void BuildBindings();
    void ApplyEnablingRules();
    void ShowLedColors();
    void ChooseColorOf(QString &working, TButtonEdit *edit);

    TOwnedForm<TGUI_MeasurementDlg> m_form;
    TMeasurementServices m_services;
    std::vector<TBinding> m_bindings;
    // The controls of values that are shown but not saved.
    std::vector<QWidget *> m_shownOnly;
    // What each binding showed right after loading.
    std::vector<QVariant> m_loaded;
    QString m_ledColor;
    QString m_ledBackground;
};
