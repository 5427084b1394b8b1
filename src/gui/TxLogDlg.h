#pragma once
// The transponder log: the race director's live view of the timing line.
//
// Every passing the race manager accepts becomes one row: the transponder,
// the matched driver, the lap count and lap time that the log works out per
// transponder itself, and the raw values the decoder reported (hits, battery,
// voltage, temperature, record number, decoder time). Hits and battery cells
// are painted red, yellow or green, so that badly read transponders show at
// a glance; the transponder of the focused row can be copied to the
// clipboard.
//
// TFlow_TxLogFile lives as long as the race manager and counts laps also
// while its window is closed, so that opening the window later continues the
// counts; the window (TGUI_TxLogFileDlg) exists only while the log is shown.
// The main window's menu toggles the log; closing the window posts
// TFlow_TxLogFile::ClosedMessage to the main window, which toggles it off.
//
// The log knows nothing of the race engine's classes: the race manager hands
// each passing over as plain values (TTxLogPassing, TTxLogParticipant), and
// the log asks the race state it needs through a provider (TTxLogRaceState).
//
// Main thread only: passings arrive from the race manager's passing entry,
// which runs on the main thread.

#include "core/BaseForm.h"
#include "core/ListPage.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class TLapTime;
// How the cars start a heat (model/CommonTypes.h).
enum class TRaceStart : uint8_t;

// One passing as the race manager counted it (the values of its lap record).
struct TTxLogPassing {
    QString TxNr;             // transponder number
    uint32_t CarId = 0;       // car identifier sent with the transponder
    int32_t BatteryLoop = 0;  // battery value of the decoder
    int32_t HitNr = 0;        // number of hits
    QString VoltageText;      // the lap's voltage text ("n/a", "4.8 V")
    QString TemperatureText;  // the lap's temperature text ("n/a", "25 °C")
    uint32_t SeqNr = 0;       // record number of the passing
    int64_t DecoderTime = 0;  // the decoder's time stamp, in milliseconds
    QDateTime ReceivingTime;  // when the program received the passing
    uint32_t LapTime = 0;     // the lap's time in ms (l_time)
    int32_t LapNr = 0;        // number among the valid laps, 0 for an invalid lap
    bool Valid = false;       // the lap counts
};

// The participant the passing was matched to.
struct TTxLogParticipant {
    QString DisplayName;        // the person's display name
    uint32_t PilotNr = 0;       // start number
    int32_t GroupPosition = 0;  // position in its group for the active section's race type
};

// What the log needs of the race manager at each passing.
struct TTxLogRaceState {
    bool HeatLoaded = false;
    bool HasActiveSection = false;
    // Race type of the active section: 0 online, 1 practice, 2 training,
    // 3 qualifying, 4 final.
    int RaceType = 0;
    // The first-lap switches of the active section's track scheme: for
    // practice, training and qualifying, and for finals.
    bool CountFirstLapQualy = false;
    bool CountFirstLapFinal = false;
    // The race manager's start mode, and whether the heat runs: in a group
    // start every lap count starts with the race.
    // (Value-initialised it is a single start: only a group start counts
    // otherwise.)
    TRaceStart StartMode{};
    bool RaceStarted = false;
};
using TTxLogRaceStateProvider = std::function<TTxLogRaceState()>;

// One row of the log: the passing and what the log made of it.
struct TTxLogRow {
    TTxLogPassing Passing;
    int Index = 0;  // the grid's row count after adding the row
    QString TxType;
    int CarNumber = 0;
    QString PilotNumber;
    QString Driver;
    int32_t Laps = 0;
    int64_t LapTime = 0;       // ms
    int64_t AbsoluteTime = 0;  // ms since the transponder's lap start
};

// The window: the grid, and below it the label inviting to copy, the
// transponder box with its copy button, and the clear button. Controls only.
class TGUI_TxLogFileDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 527;
    static constexpr int DefaultHeight = 283;

    explicit TGUI_TxLogFileDlg(const TDialogEnvironment &env);

    TListPage *lpTxLog;  // the grid grdTxLog, without filter box
    QLabel *lblCopy;
    TButtonEdit *edtTransponder;
    QAction *actCopy;  // the box's ellipsis button
    QPushButton *btnClear;

    // Called when the user closes the window (its close button, Escape).
    std::function<void()> OnClosed;

protected:
    void AfterFormClosed() override;
};

class TFlow_TxLogFile {
public:
    // Columns in display order; the first two hold the colour codes and are
    // hidden.
    enum TColumn {
        colBatteryCode, colHitsCode, colIndex, colTxType, colCarNumber, colPilotNumber, colDriver, colLaps,
        colLapTime, colAbsoluteTime, colTransponder, colCarId, colBattery, colHits, colVoltage, colTemperature,
        colRecordNumber, colDecoderTime, colTimeStamp
    };
    // The main-window message posted when the user closes the window
    // (user message 12): the main window toggles the log off.
    static constexpr int ClosedMessage = 12;
    // The grid holds at most this many rows; the next passing starts it anew.
    static constexpr int MaxRows = 5000;

    // The window opens in the context's program folder and colours. Without
    // a race state provider no heat counts as loaded.
    TFlow_TxLogFile(const TDialogEnvironment &env, TTxLogRaceStateProvider raceState);
    ~TFlow_TxLogFile();
    TFlow_TxLogFile(const TFlow_TxLogFile &) = delete;
    TFlow_TxLogFile &operator=(const TFlow_TxLogFile &) = delete;

    // Counts the passing into its transponder's lap state and, while the
    // window is shown, adds its row and focuses it. transponderKind: above 0
    // the number the active club transponder set gives the transponder, -1
    // when the participant drove its temporary transponder, 0 otherwise. Any
    // error is swallowed: the passing is then missing from the log only.
    void AddPassing(const TTxLogPassing &lap, const TTxLogParticipant *participant, int transponderKind);

    bool IsVisible() const { return m_shown; }
    // true: creates and shows the window when there is none; false: frees it.
    void SetVisible(bool flag);
    // Forgets every lap state and, while shown, empties the grid. The race
    // manager calls it when a heat starts, the race windows when a heat is
    // chosen, and the clear button does.
    void Clear();

    // Copies the transponder box's text to the clipboard.
    void CopyTransponder();

    TGUI_TxLogFileDlg *Form() const { return m_form.get(); }
    // The window's rows; none while it is not shown.
    const TListModel<TTxLogRow> *Model() const { return m_model; }
    // The transponder of the row last focused.
    const QString &SelectedTransponder() const { return m_selectedTransponder; }
    int LapStateCount() const;

private:
    // The lap timer of the transponder since the last clearing; a new one
    // for a transponder not seen since.
    TLapTime &LapStateOf(const QString &transponder);
    void ShowRow(TTxLogRow row);

    const TDialogEnvironment m_env;
    TTxLogRaceStateProvider m_raceState;
    // One lap timer per transponder, in order of first appearance.
    std::vector<TLapTime> m_lapStates;
    // The window's rows, before the window, which shows them until it goes.
    // A deque: a row stays where it is while others are added.
    std::deque<TTxLogRow> m_rows;
    TOwnedForm<TGUI_TxLogFileDlg> m_form;
    QPointer<TListModel<TTxLogRow>> m_model;  // the window's
    QString m_selectedTransponder;
    bool m_shown = false;
};
