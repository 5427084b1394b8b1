#pragma once
// The administration of the sections (racing classes, table sections): the
// list of every section of the master data with its number of registrations,
// and the editors of one section on four inner pages (section data, age
// groups, voice profiles, online portal). New, Save, Cancel and Delete as
// every administration dialog has them (gui/admin/AdminDialog.h), with these
// differences:
//
// - Save checks first: code, type, scale, name and rule must be given (each
//   missing one turns red, warning 16483), and the code, stored without
//   blanks at its ends, must be free (warning 16535). A stored section is
//   announced on the event bus as (14, 3, its key); the master list and the
//   race engine's sections are put in order again.
// - The code editor takes 1 to 20 letters, digits, blanks and - + _ : . /.
// - A section that takes part in the loaded event (marked in use) cannot be
//   deleted: Remove stays off for it and Delete skips it. Deleting a section
//   deletes its registrations first, in the same transaction as the section
//   row: the rows of table user_adds, and after the commit the registrations
//   the persons hold in memory. Each deleted section is announced as (14, 3,
//   its key).
// - The voice file and the voice profiles are shown but not chosen here; a
//   save keeps what the section has stored.
// - Grid rows of sections in use are green unless selected; an empty code or
//   rule cell is red, also in a selected row.
//
// Bus messages heard: (7, 6) event loaded, (80, 7) event closed, (63, 3)
// sections of the loaded event changed refill the list (page, mode and
// editors stay); (8, 0) and (8, 5) master data imported again: the dialog
// lets go of every record it borrowed and finds them again by key.
//
// Main thread only.

#include "gui/admin/AdminDialog.h"
#include "gui/admin/BusMessages.h"
#include "model/Section.h"

#include <QColor>
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class ITextSource;
class TBalloonControl;
class TButtonEdit;

class TGUI_SectionAdministrationDlg : public TGUI_AdminDialogDlg {
public:
    explicit TGUI_SectionAdministrationDlg(const TDialogEnvironment &env);
    ~TGUI_SectionAdministrationDlg() override;

    // The pages of cxPageControl1.
    static constexpr int SectionDataPage = 0;
    static constexpr int AgeGroupPage = 1;
    static constexpr int VoiceProfilePage = 2;
    static constexpr int OnlinePortalPage = 3;

    // What the code editor takes.
    static const QString &CodePattern();

    QTabWidget *cxPageControl1;
    QWidget *cxTabSheet3;  // section data (288)
    QWidget *cxTabSheet6;  // age groups (17856)
    QWidget *cxTabSheet4;  // voice profiles (295)
    QWidget *cxTabSheet5;  // online portal (303)

    QLabel *lCode;
    QLineEdit *edtCode;
    // The info mark beside the code: the balloon with texts 19000 and 19002
    // when the mouse moves over it.
    QLabel *iCodelInfo;
    QLabel *lName;
    QLineEdit *edtName;
    QLabel *lType;
    QComboBox *cbType;
    QLabel *lScale;
    QComboBox *cbScale;
    QLabel *lRule;
    TButtonEdit *edtRule;        // read-only; its button opens the rule chooser
    QAction *actChooseRule;
    QLabel *lVoiceFile;
    TButtonEdit *edtVoiceFile;   // read-only; its button does nothing
    QAction *actChooseVoiceFile;
    QCheckBox *cbEFRASection;
    QCheckBox *cbLicenceRequired;

    QLabel *lJunior;
    QSpinBox *sedtJunior;
    QLabel *lYouth;
    QSpinBox *sedtYouth;
    QLabel *lSenior;
    QSpinBox *sedtSenior;

    // Read-only; the buttons do nothing. The second button shows while the
    // profile number is above 1.
    QLabel *lPracticeProfile;
    TButtonEdit *edtPracticeProfile;
    QLabel *lTrainingProfile;
    TButtonEdit *edtTrainingProfile;
    QLabel *lQualyProfile;
    TButtonEdit *edtQualyProfile;
    QLabel *lFinalProfile;
    TButtonEdit *edtFinalProfile;
    // The second button of each profile edit, in the order practice,
    // training, qualifying, final.
    QAction *actProfileExtra[4];

    QCheckBox *cbTransponderMandatory;
    QCheckBox *cbLicenseMandatory;
    QCheckBox *cbBirthdayMandatory;

    TBalloonControl *Balloon() const { return m_balloon; }
    // The form's texts in the user-interface language.
    const ITextSource &Texts() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TBalloonControl *m_balloon;
};

class TFlow_SectionAdministration : public TFlow_AdminDialogOf<TQOR_Section>, public TMasterDataBusMessages {
public:
    // What the dialog says on the event bus (what it hears: the base).
    static constexpr uint8_t KindSectionChanged = 3;       // (14, 3, section key)

    // The editors' backgrounds: required, and required but missing.
    static const QColor RequiredColor;
    static const QColor MissingColor;
    // Rows of sections in use.
    static const QColor InUseColor;

    explicit TFlow_SectionAdministration(const TDialogEnvironment &env);

    TGUI_SectionAdministrationDlg *Form() const { return m_form; }

    // The grid's columns, by logical index.
    enum TColumn {
        colLocked,   // hidden: 1 for a section in use
        colFlag,     // hidden, empty
        colID,
        colName,
        colCode,
        colRule,
        colType,     // the rule's kind
        colEFRA,
        colLinkUp,   // the number of registrations
        colProfilePractice,
        colProfileTraining,
        colProfileQualy,
        colProfileFinal,
    };

    // The reset, then the section of that key shown on the detail page and
    // focused in the list; an unknown key leaves the dialog as the reset
    // made it.
    void ShowSection(uint32_t sectionKey);
    // The rule chooser over every rule; a confirmed rule is shown and
    // counts as a change. The form is disabled while it waits.
    void ChooseRule();
    // The rule Save will bind: the one chosen since the section was shown,
    // else the section's own; none when there is neither.
    TQOR_Rule *RuleToStore() const;

    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

protected:
    QWidget *FirstEditor() const override;
    void ShowRecord(TQOR_Section *section) override;
    void ReadRecord(TQOR_Section &section) override;
    bool ValidateRecord() override;
    void TakeOver(TQOR_Section &section, const TQOR_Section &stored) override;
    TQOR_Section *AddToMasterData(std::unique_ptr<TQOR_Section> section) override;
    bool CanDelete(const TQOR_Section &section) const override { return !section.GetInUse(); }
    void DeleteRecord(TQOR_Section &section) override;
    void RemoveFromMasterData(TQOR_Section *section) override;
    void AfterSave(TQOR_Section &section, bool wasNew) override;
    void AfterDelete(const std::vector<uint32_t> &keys) override;
    void FillGrid() override;
    void FocusedRowChanged(int row) override;

private:
    // The master data were loaded anew: every borrowed record is found again
    // by its key.
    void MasterDataReloaded();
    // Code, type, scale, name and rule back to the required background.
    void ResetRequiredColours();
    // Whether the required editor (code, type, scale, name or rule) holds a
    // value.
    bool HoldsValue(const QWidget *editor) const;
    // The registrations stored for each section key, read in one query for
    // the whole grid.
    void CountRegistrations();
    QString RegistrationCountText(const TQOR_Section &section) const;
    // Remembers the current section's key, which outlives a reload.
    void KeepCurrentKey() { m_currentKey = Current() ? Current()->GetKey() : 0; }
    void Announce(uint32_t sectionKey);

    TGUI_SectionAdministrationDlg *m_form;  // borrowed; the base owns it
    // The rule chosen since the section was shown (0: none), by key: the
    // chooser's wait may see the master data loaded anew.
    uint32_t m_chosenRuleKey = 0;
    uint32_t m_currentKey = 0;
    QHash<uint32_t, uint32_t> m_registrationCounts;
    bool m_countsKnown = false;
    // Cleared when the controller goes: a modal wait finds out whether it
    // is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
