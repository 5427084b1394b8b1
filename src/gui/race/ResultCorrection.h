#pragma once
// The result correction of one driver in one heat: the race director sets the
// lap count, the end time, the best time and the best-N time by hand (the
// best times either typed, for a result without stored laps, or derived from
// the laps through the lap list), next to the values from before any
// correction. Every corrected value gets an automatic jury line; a free jury
// text can be typed or taken from the prepared texts of
// Config/Race/CorrectionText.ini (gui/race/TextTemplates.h). Restore puts the
// uncorrected values back.
//
// The race window runs it for the selected driver and refreshes its grid
// when it returns true:
//
//   TFlow_ResultCorrection dialog(Environment(), form);
//   if (dialog.ExecuteFor(group, participant, heat))
//       UnconfirmHeat();
//
// The dialog edits a working copy of the result. Save writes the copy's row
// (an update, or an insert with the group key, the heat number and the pilot
// key of the race type for a result never stored) in one transaction and
// only after the commit takes the values into the driver's result; should
// the write fail, nothing in memory changes and the dialog stays open with
// the reason. Cancel leaves the driver's result as it was at opening. After
// a lap-list edit the laps are already stored, so Cancel is off and the
// close box refused: only Save ends the dialog then.
//
// Main thread only.

#include "common/Containers.h"
#include "core/BaseForm.h"
#include "model/LapTime.h"

#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TQOR_Group;
class TQOR_Heat;
class TQOR_LiveResult;
class TQOR_UserAdds;
class TTextTemplateManager;

// The form: controls only.
class TGUI_RaceResultDlg : public TGUI_BaseFormDlg {
public:
    // owner: the race window's form; the dialog stays on top of it.
    TGUI_RaceResultDlg(const TDialogEnvironment &env, QWidget *owner);

    QGroupBox *gbResult;         // the outer box
    QGroupBox *gbCorrected;      // the values now
    QLabel *lLaps;
    QSpinBox *sedtLaps;          // 0 .. 100000
    QLabel *lEndTime;
    QLineEdit *medtEndTime;      // "hh:mm:ss.zzz"
    QLabel *lBestTime;
    TButtonEdit *bedtBestTime;   // "mm:ss.zzz"; ellipsis: the lap list
    QLabel *lBestNTime;
    TButtonEdit *bedtBestNTime;  // "mm:ss.zzz"; ellipsis: the lap list
    QAction *actBestTimeLaps;    // the ellipsis buttons
    QAction *actBestNTimeLaps;
    QGroupBox *gbOriginal;       // the values before any correction, disabled
    QLabel *lLapsOri;
    QSpinBox *sedtLapsOri;
    QLabel *lEndTimeOri;
    QLineEdit *medtEndTimeOri;
    QLabel *lBestTimeOri;
    QLineEdit *medtBestTimeOri;
    QLabel *lBestNTimeOri;
    QLineEdit *medtBestNTimeOri;
    QGroupBox *gbJuryAuto;
    QPlainTextEdit *memJuryAuto;  // read-only
    QGroupBox *gbJuryText;
    QPlainTextEdit *memJuryText;  // at most 255 characters
    QPushButton *btnTemplates;
    QLabel *lCorrections;         // the names of the corrections made
    QPushButton *btnRestore;
    QPushButton *btnSave;
    QPushButton *btnCancel;
    QMenu *pmTemplates;           // the templates above a separator and Manager
    QAction *miManager;           // disabled; templates are kept in the file
};

class TFlow_ResultCorrection {
public:
    // Most characters each jury memo keeps.
    static constexpr int MaxJuryTextLength = 255;

    // owner: the race window's form. Loads nothing yet.
    TFlow_ResultCorrection(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_ResultCorrection();
    TFlow_ResultCorrection(const TFlow_ResultCorrection &) = delete;
    TFlow_ResultCorrection &operator=(const TFlow_ResultCorrection &) = delete;

    // Execute with the participant's current result; false without one.
    bool ExecuteFor(TQOR_Group *group, TQOR_UserAdds *participant, TQOR_Heat *heat);
    // Shows the result and waits (QDialog::exec) until Save, Cancel or the
    // close box; true when the result was changed and saved.
    bool Execute(TQOR_Group *group, TQOR_UserAdds *participant, TQOR_LiveResult *result, TQOR_Heat *heat);

    // ---- What the form's controls run (tests call them too)
    void LapsChanged();
    void EndTimeEdited();
    void BestTimeEdited();
    void BestNTimeEdited();
    void JuryTextChanged();
    // The ellipsis of a best-time field: the lap list in its correction
    // mode; its derived values come into the working copy.
    void EditLaps();
    void Restore();
    // Writes the working copy; false (the dialog stays open, the reason
    // shown) when the write failed.
    bool Save();
    void Cancel();
    // Fills the template menu anew (it pops up at the Templates button).
    void FillTemplateMenu();
    // Appends the text of the template at that index to the free jury text.
    void TemplateChosen(int index);

    TGUI_RaceResultDlg *Form() const { return m_form.get(); }
    bool IsChanged() const { return m_changed; }
    // The values the dialog works on (Save takes them into the result).
    const TQOR_LiveResult *WorkingResult() const { return m_work.get(); }
    const TTextTemplateManager &Templates() const { return *m_templates; }
    // The reason the last Save failed; empty after a good one.
    const QString &SaveError() const { return m_saveError; }

private:
    // The values Cancel would leave; the working copy starts from them.
    struct TSnapshot {
        bool corrected = false;
        uint16_t correctionBits = 0;
        uint32_t laps = 0;
        TQOR_LapTime endTime;
        TQOR_LapTime bestTime;
        TQOR_LapTime bestNTime;
        TQOR_LapTime bestNAverage;
        QString juryText;
        QString juryAuto;
    };

    void ShowResult();
    void MarkChanged();
    void AddJuryLine(int kind, const QString &newValue);
    QString JuryLabel(int kind) const;
    QString GuiText(int id) const;
    QString ReportText(int id) const;
    uint8_t BestLapsCalculation() const;
    // Takes the saved values of the working copy into the driver's result.
    void TakeIntoResult();

    TDialogEnvironment m_env;
    TOwnedForm<TGUI_RaceResultDlg> m_form;
    std::unique_ptr<TTextTemplateManager> m_templates;
    TQOR_Group *m_group = nullptr;
    TQOR_UserAdds *m_participant = nullptr;
    TQOR_LiveResult *m_result = nullptr;
    TQOR_Heat *m_heat = nullptr;
    std::unique_ptr<TQOR_LiveResult> m_work;
    TSnapshot m_snapshot;
    TTextList m_juryLines;
    uint8_t m_bestLapsCalculation = 0;
    bool m_loading = false;
    bool m_changed = false;
    bool m_lapsEdited = false;
    QString m_saveError;
};
