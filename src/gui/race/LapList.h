#pragma once
// The lap list of one participant in one heat, and the lap editor.
//
// The grid shows every passing of the participant in the heat, counted or
// not, newest first. In the correction mode (flag bit 3) the race director
// edits a lap time (by a correction in milliseconds or by typing the new
// time), counts a lap or takes it out of the count, merges laps and clears
// the manual history marks; Save writes the changed laps, deletes the laps
// merged away and derives the participant's heat values (laps, end time,
// best time, best-N time) from the corrected laps into the result, with one
// jury line per changed value ("Laps corrected: 12 > 11"); the last lap,
// medium time and standard deviation follow the counted laps too, and the
// forecast the lap count.
//
// Two modes, chosen at creation:
//  - free-standing (modal false): a child window of the main window. The
//    caller hands the controller to the core, which gives it its lap-list id
//    (SetLapListId) and keeps it; closing the window posts
//    MainWindowMessage::LapListClosed with that id, and the core frees it.
//  - modal (modal true): Execute runs the form with QDialog::exec() and
//    returns when it is closed; the caller frees the controller.
//
//   TFlow_LapList laps(Environment(), form, true);
//   if (laps.ExecuteFor(group, heat, TFlow_LapList::kFlagCancel | TFlow_LapList::kFlagCorrection, participant))
//       ...store the participant's current result...
//
// Save is whole or nothing: the changed laps, the deleted laps and the
// participant's stored result row (when it has one) are written in one
// transaction, and the result in memory changes only after the commit. When
// the database refuses, the window stays open and says why.
//
// Every lap whose absolute time a lap edit shifts is written on Save (the
// stored end time depends on them), and the values at opening and the jury
// lines are read from the result whenever the correction mode is on, in
// either mode.
//
// Main thread only.

#include "common/Containers.h"
#include "core/BaseForm.h"
#include "core/Flow.h"
#include "core/ListPage.h"
#include "model/LapTime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Lap;
class TQOR_LapList;
class TQOR_LiveResult;
class TQOR_Result;
class TQOR_UserAdds;

// ---- The grid form ----------------------------------------------------------

class TGUI_RaceLapsDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    // stayOnTop: a free-standing window above the others with the dialog
    // border, centred on its owner (the modal mode, or a maximised child
    // window of the main window); otherwise a child window.
    TGUI_RaceLapsDlg(const TDialogEnvironment &env, QWidget *owner, bool stayOnTop);

    QLabel *lblHeader;
    QToolButton *btnColumns;  // the column chooser
    TListPage *lpLaps;        // grid "grdLaps", no filter box
    QCheckBox *cbAutoUpdate;
    QPushButton *btnUpdate;
    QPushButton *btnPrint;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QPushButton *btnClose;
    // The lap menu and the laps menu.
    QMenu *pmLap;
    QAction *actEditLap;
    QAction *actCountLap;
    QAction *actNotCountLap;
    QAction *actResetHistory;
    QMenu *pmLaps;
    QAction *actMergeLaps;

protected:
    void AfterFormClosed() override;

signals:
    // The form went off screen (any way of closing it).
    void FormClosed();
};

// ---- The lap editor ---------------------------------------------------------

class TGUI_EditLapDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_EditLapDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lblLapTime;      // the current lap time
    QLabel *lblCorrection;   // the correction against the lap time
    QSpinBox *sedtCorrection;  // correction in ms, plus or minus
    QLineEdit *medtNewTime;  // "mm:ss.zzz", mask "99:99.999" and a validator
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// The lap editor's logic: Execute shows the lap and returns true when OK was
// pressed; then NewLapTime, Correction and Sign tell what was chosen.
class TFlow_EditLap {
public:
    TFlow_EditLap(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_EditLap();
    TFlow_EditLap(const TFlow_EditLap &) = delete;
    TFlow_EditLap &operator=(const TFlow_EditLap &) = delete;

    bool Execute(const TQOR_Lap &lap);

    // The lap time typed or derived from the correction.
    uint32_t NewLapTime() const { return m_newTime.GetMilliseconds(); }
    // The magnitude of the change in ms.
    uint32_t Correction() const { return m_correction.GetMilliseconds(); }
    // 0 plus (the lap got longer), 1 minus.
    int Sign() const { return m_sign; }

    // ---- What the controls run
    void CorrectionChanged(int value);
    void NewTimeChanged(const QString &text);

    // "mm:ss.zzz" of the milliseconds, minutes beyond 99 cut to two digits
    // as the lap time label shows them.
    static QString LapTimeText(uint32_t milliseconds);
    // Milliseconds of a complete "mm:ss.zzz" text; false for anything else
    // (wrong length, digits missing, seconds above 59).
    static bool ParseLapTimeText(const QString &text, uint32_t &milliseconds);

    TGUI_EditLapDlg *Form() const { return m_form.get(); }

private:
    TOwnedForm<TGUI_EditLapDlg> m_form;
    uint32_t m_lapTime = 0;
    TQOR_LapTime m_newTime;
    TQOR_LapTime m_correction;
    int m_sign = 0;
    bool m_quiet = false;
};

// ---- The controller ---------------------------------------------------------

// The values the lap list gives the result. A lap not counted adds to none
// of them.
struct TLapListValues {
    uint32_t laps = 0;
    uint32_t endTime = 0;
    uint32_t bestTime = 0;
    uint32_t bestNTime = 0;
    uint32_t bestNAverage = 0;
    uint32_t lastLapTime = 0;
    uint32_t mediumTime = 0;
    uint32_t standardDeviation = 0;
};

class TFlow_LapList : public TFlow_EventHandle {
public:
    // Bits of the flags of Execute.
    static constexpr uint8_t kFlagAutoUpdate = 0x01;  // Auto Update box and Update button
    static constexpr uint8_t kFlagClose = 0x02;       // Close button
    static constexpr uint8_t kFlagCancel = 0x04;      // Cancel button
    static constexpr uint8_t kFlagCorrection = 0x08;  // Save, jury lines, double click edits

    // The jury line kinds (and result correction kinds).
    enum TJuryKind { jkLaps = 0, jkEndTime = 1, jkBestTime = 2, jkBestNTime = 3 };

    // owner: the form the lap list was opened from (the race window's).
    // The form is created here; the modal flag also sets the form setup's
    // force flag.
    TFlow_LapList(const TDialogEnvironment &env, QWidget *owner, bool modal);
    // A free-standing controller without environment: no form and no laps;
    // it only takes part in the core's bookkeeping of lap-list windows.
    TFlow_LapList();
    ~TFlow_LapList() override;

    // The id the core gave the free-standing window; 0 until then.
    int32_t LapListId() const { return m_lapListId; }
    void SetLapListId(int32_t id) { m_lapListId = id; }
    bool IsModal() const { return m_modal; }

    // Execute with the participant's current result.
    bool ExecuteFor(TQOR_Group *group, TQOR_Heat *heat, uint8_t flags, TQOR_UserAdds *participant);
    // Shows the laps. Free-standing: returns false at once and the window
    // stays open. Modal: returns when the form was closed, true when a Save
    // went through with changes (edits closed without Save are dropped and
    // leave the result alone). Save stores the result row with the laps only
    // when it was stored before; otherwise the caller stores the result.
    bool Execute(TQOR_Group *group, TQOR_Heat *heat, uint8_t flags, TQOR_LiveResult *result,
                 TQOR_UserAdds *participant);

    // Writes every value the lap list derives that differs from the result
    // into the result, with its correction kind and jury line (laps, end
    // time, best time, best-N time), then the jury lines into r_jury_auto.
    // The values worked out from these follow without a jury line: the last
    // lap, medium time and standard deviation from the counted laps, and the
    // forecast by as many laps as the count changed.
    void ApplyToResult();
    void ApplyToResult(TQOR_Result &result);
    // The values derived from the laps now (worked out on a copy: the list
    // shown keeps its invalid laps).
    TLapListValues DeriveValues() const;

    // The heat title of the group's heat in the language of the texts:
    // "Group 1 - Heat 2", " A-Final", "A-Final / Heat 2" or empty.
    static QString HeatTitle(const TQOR_Group *group, const TQOR_Heat *heat, const ITextSource &texts);
    // The jury line of the kind into the lines: the first line holding the
    // label and ":" goes, the new line is appended.
    static void AddJuryLine(TTextList &lines, const QString &label, const QString &oldValue,
                            const QString &newValue);

    // ---- What the form's controls run
    void LoadLaps();
    void FocusedRowChanged(int row);
    void EditLap();
    void MergeLaps();
    void DoNotCountLap();
    void CountLap();
    // Where a lap ran from: its passing less its lap time.
    static int64_t LapStart(const TQOR_Lap &lap);
    // Where the lap runs from when it counts: the passing of the newest
    // counted lap before it; for a lap with none before it, where the first
    // counted lap runs from.
    int64_t CountedPassingBefore(const TQOR_Lap &lap) const;
    // Walks the laps from the key on, oldest first, from the counted passing
    // `from`: the retimed lap, and every lap that ran from a passing gone
    // from the count (`gone`) or across a counted passing, runs from the
    // counted passing before it now. A lap not counted that ran from the
    // passing not counted before it keeps its time.
    void RetimeFrom(uint32_t firstKey, int64_t from, TQOR_Lap *retimed, const std::vector<int64_t> &gone);
    void ResetHistory();
    // False when the database refused (the form stays open with the reason).
    bool Save();
    void CloseWindow();
    void Cancel();
    void Print();
    void AutoUpdateToggled(bool on);
    void AutoUpdateTick();
    // Pops up the lap or laps menu as the right mouse button does.
    void ShowContextMenu(const QPoint &globalPos);
    // Enables the lap menu's entries for the focused lap.
    void PrepareLapMenu();

    // Printing the driver's detailed lap list: the report maker writes the
    // page (title, driver name, laps) and gives the file name; the printer
    // runs the print dialog on it. Unset report maker: the notification
    // "Report Manager" of text 12350.
    std::function<QString(const QString &title, const QString &driverName, const TQOR_LapList &laps)>
        MakeDetailLapList;
    std::function<void(QWidget *owner, const QString &fileName)> PrintDetailLapList;

    // ---- State, for the caller and tests
    TGUI_RaceLapsDlg *Form() const { return m_form.get(); }
    TListModel<TQOR_Lap> *Model() const { return m_model; }
    // The laps shown; none for a controller made without environment.
    TQOR_LapList *Laps() const { return m_laps.get(); }
    const std::vector<std::unique_ptr<TQOR_Lap>> &RemovedLaps() const { return m_removed; }
    TQOR_Lap *FocusedLap() const { return m_focused; }
    const TTextList &JuryLines() const { return m_juryLines; }
    bool IsChanged() const { return m_changed; }
    bool LapsChanged() const { return m_lapsChanged; }
    uint8_t Flags() const { return m_flags; }
    TQOR_LiveResult *Result() const { return m_result; }
    // The reason the last Save failed; empty after a good one.
    const QString &SaveError() const { return m_saveError; }
    // The lap editor while it runs (tests answer it).
    TFlow_EditLap *Editor() const { return m_editor; }

private:
    void Prepare();
    void ShowButtons();
    void ReadOpeningValues();
    // Every row shown anew, no reload.
    void Redisplay();
    void FillGrid();
    QString GuiText(int id) const;
    QString ReportText(int id) const;
    void ApplyToResult(TQOR_Result &result, TTextList &lines) const;

    const bool m_modal;
    int32_t m_lapListId = 0;
    uint8_t m_flags = 0;
    TQOR_Group *m_group = nullptr;
    TQOR_Heat *m_heat = nullptr;
    TQOR_UserAdds *m_participant = nullptr;
    TQOR_LiveResult *m_result = nullptr;
    std::unique_ptr<TQOR_LapList> m_laps;
    std::vector<std::unique_ptr<TQOR_Lap>> m_removed;
    TQOR_Lap *m_focused = nullptr;
    TTextList m_juryLines;
    uint32_t m_openLaps = 0;
    TQOR_LapTime m_openEndTime;
    TQOR_LapTime m_openBestTime;
    TQOR_LapTime m_openBestNTime;
    TQOR_LapTime m_openBestNAverage;
    std::unique_ptr<QTimer> m_timer;
    int m_seenLapCount = 0;
    TQOR_LiveResult *m_seenResult = nullptr;
    bool m_done = false;
    bool m_changed = false;
    bool m_lapsChanged = false;
    bool m_closing = false;
    // A Save went through since Execute.
    bool m_saved = false;
    // The form setup's force flag before this lap list set it.
    bool m_previousForce = false;
    QString m_saveError;
    TFlow_EditLap *m_editor = nullptr;
    TOwnedForm<TGUI_RaceLapsDlg> m_form;
    TListModel<TQOR_Lap> *m_model = nullptr;
};
