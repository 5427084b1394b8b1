#pragma once
// Two small modal dialogs that edit the radio and timing equipment of one
// registration (TQOR_UserAdds) from the race windows, the heat
// classification dialogs and the race wizard, and store it directly:
//
// - the frequency settings: four radio frequencies with their channels, the
//   active one (or the spectrum), the synthesizer flag and, when asked, an
//   entry in the section's frequency history;
// - the transponder settings: four transponders with car ids and the
//   temporary club transponder.
//
// A caller creates the controller with its own form as owner, runs one
// Execute and frees it:
//
//   TFlow_FrequencySettings dialog(env, form, channels, &raceManager);
//   const bool saved = dialog.Execute(group, registration);
//
//   TFlow_TXSettings dialog(env, form);
//   if (dialog.Execute(registration, true)) raceManager.RefreshRaceDisplay(true);
//
// Frequencies are whole kHz (27145 is 27.145 MHz, see model/FrequencyFormat.h).
// A field the operator did not change keeps the registration's stored value
// on OK, also a value the five-digit field cannot show.
//
// Main thread only.

#include "core/BaseForm.h"

#include <QString>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TCore_ChannelManager;
class TCore_RaceManager;
class TQOR_Group;
class TQOR_UserAdds;

// ---- Frequency settings ----------------------------------------------------

class TGUI_FrequencySettingsDlg : public TGUI_BaseFormDlg {
public:
    TGUI_FrequencySettingsDlg(const TDialogEnvironment &env, QWidget *owner);

    // Per frequency 1 to 4 (index 0 to 3): edtFrequency1..4 ("00.000"),
    // sedtChannel1..4 (0-1000), rbFrequency1..4 (active), imgOk1..4 and
    // imgNotOk1..4 (the conflict marks), with their labels.
    std::array<QLabel *, 4> lFrequency{};
    std::array<QLineEdit *, 4> edtFrequency{};
    std::array<QSpinBox *, 4> sedtChannel{};
    std::array<QLabel *, 4> lChannel{};
    std::array<QLabel *, 4> lMHz{};
    std::array<QRadioButton *, 4> rbFrequency{};
    std::array<QLabel *, 4> imgOk{};
    std::array<QLabel *, 4> imgNotOk{};
    QLabel *lFrequency5;
    QRadioButton *rbFrequency5;   // the spectrum (no fixed frequency)
    QCheckBox *cbLogFrequency;    // log the change in the frequency history
    QCheckBox *cbSynthesizer;
    QPushButton *btnOk;
    QPushButton *btnCancel;
};

class TFlow_FrequencySettings {
public:
    // channels: the race engine's frequency look-up (none: every channel
    // shows 0 and a channel picks no frequency). race: the loaded event and
    // its sections for the history entry (none: no entry is written).
    TFlow_FrequencySettings(const TDialogEnvironment &env, QWidget *owner, TCore_ChannelManager *channels,
                            TCore_RaceManager *race);
    ~TFlow_FrequencySettings();
    TFlow_FrequencySettings(const TFlow_FrequencySettings &) = delete;
    TFlow_FrequencySettings &operator=(const TFlow_FrequencySettings &) = delete;

    // Shows the registration's frequencies (conflict marks against the
    // group, which may be none) and waits; true when OK stored them, false
    // after Cancel, the close box or a failed store (which is told).
    bool Execute(TQOR_Group *group, TQOR_UserAdds *registration);

    // ---- What the form's controls run
    // A frequency field was edited: its text normalised ("40.68" gives
    // "40.068") and its channel looked up.
    void FrequencyEdited(int index);
    // A channel field changed: its frequency field shows the master
    // frequency of that channel, or "00.000".
    void ChannelChanged(int index);
    void SynthesizerClicked();
    void Ok();
    void Cancel();

    TGUI_FrequencySettingsDlg *Form() const { return m_form.get(); }
    bool IsSaved() const { return m_saved; }

private:
    // The channel of the master frequency with that display text; 0 none.
    int ChannelOfText(const QString &text) const;
    void SetChannelQuietly(int index, int channel);
    bool Store();

    TDialogEnvironment m_env;
    TCore_ChannelManager *m_channels;
    TCore_RaceManager *m_race;
    TOwnedForm<TGUI_FrequencySettingsDlg> m_form;
    TQOR_Group *m_group = nullptr;
    TQOR_UserAdds *m_registration = nullptr;
    bool m_saved = false;
    bool m_quiet = false;
    // What the registration held at opening.
    uint8_t m_oldActive = 0;
    uint32_t m_oldActiveValue = 0;
    bool m_oldSynthesizer = false;
    std::array<uint32_t, 4> m_oldValues{};
    // Whether the operator touched the field (text or channel) since
    // opening; an untouched field keeps its stored value.
    std::array<bool, 4> m_touched{};
};

// ---- Transponder settings ----------------------------------------------------

class TGUI_TXSettingsDlg : public TGUI_BaseFormDlg {
public:
    TGUI_TXSettingsDlg(const TDialogEnvironment &env, QWidget *owner);

    // Per transponder 1 to 4 (index 0 to 3): edtTransponder1..4 (hex
    // digits), sedtCarId1..4 (0-7), lTransponder1..4. Transponders 2 to 4
    // and the swap buttons are disabled: only transponder 1 and the
    // temporary transponder are edited here.
    std::array<QLabel *, 4> lTransponder{};
    std::array<QLineEdit *, 4> edtTransponder{};
    std::array<QSpinBox *, 4> sedtCarId{};
    QLabel *lTempTransponder;
    QLineEdit *edtTempTransponder;   // letters and digits
    QToolButton *btnTempTransponder; // hidden ellipsis button
    QSpinBox *sedtTempCarId;
    QPushButton *btnSwap2;           // 2-1
    QPushButton *btnSwap3;           // 3-1
    QPushButton *btnSwap4;           // 4-1
    QLabel *lLookUp;                 // empty
    QLabel *imgLookUp;               // hidden
    QPushButton *btnOk;              // disabled until a change
    QPushButton *btnCancel;
};

class TFlow_TXSettings {
public:
    TFlow_TXSettings(const TDialogEnvironment &env, QWidget *owner);
    ~TFlow_TXSettings();
    TFlow_TXSettings(const TFlow_TXSettings &) = delete;
    TFlow_TXSettings &operator=(const TFlow_TXSettings &) = delete;

    // Shows the registration's transponders and waits. OK stores them;
    // with clearCurrent the transponder the participant drives with now is
    // forgotten and its live result counts normally again, so the next
    // passing is matched against the new numbers. True when any field was
    // changed while the dialog was open, whichever button ended it.
    bool Execute(TQOR_UserAdds *registration, bool clearCurrent);

    // ---- What the form's controls run
    void FieldChanged();
    // Exchanges transponder 1 and its car id with transponder 2, 3 or 4.
    void Swap(int other);
    void Ok();
    void Cancel();

    TGUI_TXSettingsDlg *Form() const { return m_form.get(); }
    bool IsChanged() const { return m_changed; }

private:
    bool Store();

    TDialogEnvironment m_env;
    TOwnedForm<TGUI_TXSettingsDlg> m_form;
    TQOR_UserAdds *m_registration = nullptr;
    bool m_clearCurrent = false;
    bool m_changed = false;
    bool m_quiet = false;
};
