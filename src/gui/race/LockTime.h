#pragma once
// The lock-time dialog: the lock time of the running heat in seconds, in a
// spin edit that steps by a tenth (a second with the page keys) between 0.5
// and 50 s and takes no typing. A small modal window run by the race window
// for one change and freed by it afterwards:
//
//   TFlow_AdjustLockTime dialog(Environment(), form);
//   const uint16_t lockTime = dialog.Execute(raceConfig.GetLockTime()) ? dialog.GetLockTime() : 0;
//
// Save is enabled once the value was changed; Cancel reports no change.
// Closing the window (close box, Escape) ends it like Save: a changed value
// is reported. A lock time outside the range is shown at the nearer end of
// it, which by itself is no change.
//
// Main thread only.

#include "core/BaseForm.h"

#include <cstdint>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

class TGUI_AdjustLockTimeDlg : public TGUI_BaseFormDlg {
public:
    // owner: the race window's form, on which the dialog is centred.
    TGUI_AdjustLockTimeDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lLockTime;
    QDoubleSpinBox *sedtOffTime;  // seconds, whole tenths
    QPushButton *btnSave;         // the default button, off until a change
    QPushButton *btnCancel;
};

class TFlow_AdjustLockTime {
public:
    // The range of the lock time in milliseconds.
    static constexpr uint16_t MinLockTime = 500;
    static constexpr uint16_t MaxLockTime = 50000;

    TFlow_AdjustLockTime(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_AdjustLockTime();
    TFlow_AdjustLockTime(const TFlow_AdjustLockTime &) = delete;
    TFlow_AdjustLockTime &operator=(const TFlow_AdjustLockTime &) = delete;

    // Shows the lock time in seconds and waits; true when the operator
    // changed it and did not cancel.
    bool Execute(uint16_t lockTimeMs);
    // The value shown, in milliseconds rounded to tenths of a second:
    // between MinLockTime and MaxLockTime.
    uint16_t GetLockTime() const;

    // ---- What the form's controls run
    void ValueChanged();
    void Save();
    void Cancel();

    TGUI_AdjustLockTimeDlg *Form() const { return m_form.get(); }
    bool IsChanged() const { return m_changed; }

private:
    TDialogEnvironment m_env;
    TOwnedForm<TGUI_AdjustLockTimeDlg> m_form;
    bool m_changed = false;
    // True while Execute puts the value in: that is no change.
    bool m_quiet = false;
};
