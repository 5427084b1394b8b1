#pragma once
// What the two heat classification dialogs (qualifying groups and finals)
// share beside the group tree, and what the race wizard reuses:
//
//   TCandidateGrid      the grid of drivers still to be placed, under the
//                       filter box edtTools, with its saved layout
//                       (Config/GridRegistration/RaceManagerUser_<Q|F>.ini);
//                       the final dialog's four fixed leading columns (#,
//                       the hidden qualified mark, the red/green flag, the
//                       qualified text) come with the qualified-mark option
//   TConflictGrid       the grid of the conflicts inside the groups, with its
//                       saved layout (RaceManagerMsg_<Q|F>.ini), and the
//                       conflict counter with its error icon
//   TSeedingControls    the seven seeding radio buttons and the four seeding
//                       options: codes of the race configuration against the
//                       group manager's arrangement modes, the defaults a
//                       section imposes, the arrangement handed to seeding
//   TGroupSizeCoupling  drivers per group against group count
//   TPilotNumberControls the pilot-number boxes (section and all sections)
//
// The form creates the controls (the New... and Build... functions below
// name them); the controller makes the grids and the coupling over them.
// Main thread only.

#include "core/ListPage.h"

#include <QLabel>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class ITextSource;
class QCheckBox;
class QGroupBox;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QWidget;
class TCore_MasterData;
class TQOR_Arrangement;
class TQOR_ErrorMsg;
class TQOR_ErrorMsgList;
class TQOR_Section;
class TQOR_UserAdds;
struct TRace_ArrangementSettings;

// ---- What the grids read besides their rows -----------------------------------

struct TClassificationGridSource {
    // Language texts of the program (frequency, age group, kind captions);
    // as a rule the form.
    const ITextSource *Texts = nullptr;
    // Mechanic and team names, blocks, country names; none: those columns
    // stay empty.
    const TCore_MasterData *MasterData = nullptr;
    // The dialog's current section (the section column, the track of the
    // frequency distance); none: empty.
    std::function<const TQOR_Section *()> Section;
};

// ---- Candidate grid -----------------------------------------------------------

// The candidate page: the filter box edtTools above the grid
// "cxParticipantTable" (sortable, a drag source and a drop target through
// the hooks of TCandidateGrid). Made by the form.
TListPage *NewCandidatePage(QWidget *parent);

struct TCandidateGridOptions {
    // "Q" or "F": the layout file RaceManagerUser_<suffix>.ini.
    QString Suffix = QStringLiteral("Q");
    // The caption of the frequency column (qualifying 2519, final 1512).
    int FrequencyTextId = 2519;
    // Set: the final dialog's grid. Behind `#` come the hidden mark column
    // (the value, 0 or 1), a flag column 10 pixels wide painted #FF0000 for
    // 0 and #00FF00 for 1, and the qualified column (1529: text 105 for 0,
    // text 104 for 1); these four stay the first four columns whatever the
    // saved layout says.
    std::function<int(const TQOR_UserAdds &)> QualifiedMark;
};

// Drag and drop between the grid and the group tree; the dialog fills them
// from its group tree. Unset hooks: no drag, no drop.
struct TCandidateDragHooks {
    // The data of a drag of that candidate out of the grid; nullptr: no drag.
    std::function<QMimeData *(TQOR_UserAdds *candidate)> StartDrag;
    // Whether the grid takes the drop (a driver dragged out of a group).
    std::function<bool(const QMimeData *data)> CanDrop;
    // Takes the drop; true when something changed.
    std::function<bool(const QMimeData *data)> Drop;
    // A drag out of the grid is over; dropped: it ended on a target that
    // took it (false for Escape or a drop nowhere).
    std::function<void(bool dropped)> DragEnded;
};

// The controller owns the grid (it has no Qt parent) and frees it before
// the form; freed after the form, it does nothing any more.
class TCandidateGrid : public QObject {
    Q_OBJECT
public:
    // Gives the page its columns (the layout is restored here, then the
    // leading columns are put back in front) and the filter of names.
    TCandidateGrid(TListPage *page, const TDialogEnvironment &env, TClassificationGridSource source,
                   TCandidateGridOptions options = {});
    ~TCandidateGrid() override;

    // The candidates (the list the dialog owns, not the registrations);
    // those that pass the filter text are shown, in list order unless the
    // grid is sorted.
    void SetCandidates(const std::vector<TQOR_UserAdds *> &candidates);
    const std::vector<TQOR_UserAdds *> &Candidates() const;
    // The shown rows (the view list).
    const std::vector<TQOR_UserAdds *> &ShownCandidates() const;
    // The candidate of the current row; nullptr without one.
    TQOR_UserAdds *CurrentCandidate() const;
    // Shows every row anew (after a frequency or number changed).
    void Repaint();

    // Whether the registration passes the filter text: the text found,
    // case-insensitively, in the driver's last or first name; an empty
    // filter passes everyone.
    static bool MatchesFilter(const TQOR_UserAdds &candidate, const QString &filterText);
    // "RaceManagerUser_<suffix>.ini".
    static QString LayoutFile(const QString &suffix);
    // The columns that stay in front: 1, or 4 with the qualified mark.
    int LeadingColumnCount() const;

    void SetDragHooks(TCandidateDragHooks hooks);

    TListPage *Page() const { return m_page.data(); }
    QTableView *Grid() const;
    // nullptr once the page is gone.
    TListModel<TQOR_UserAdds> *Model() const { return m_page ? m_model : nullptr; }

signals:
    // The current candidate changed (nullptr: none).
    void CandidateFocused(TQOR_UserAdds *candidate);
    // Enter or a double click on a candidate.
    void CandidateActivated(TQOR_UserAdds *candidate);
    // The filter text after each change, once the rows are filtered.
    void FilterChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void PinLeadingColumns();

    QPointer<TListPage> m_page;
    TListModel<TQOR_UserAdds> *m_model = nullptr;
    TClassificationGridSource m_source;
    TCandidateGridOptions m_options;
    TCandidateDragHooks m_hooks;
    std::vector<TQOR_UserAdds *> m_candidates;
    QPoint m_pressPos;
    bool m_pressed = false;
};

// ---- Conflict grid ------------------------------------------------------------

// The conflict page: the grid "cxMessageTable" alone. Made by the form.
TListPage *NewConflictPage(QWidget *parent);

struct TConflictGridOptions {
    QString Suffix = QStringLiteral("Q");     // RaceManagerMsg_<suffix>.ini
    int KindTextId = 2527;                      // final: 1520
    int MessageTextId = 2528;                   // final: 1521
};

// Owned by the controller, like the candidate grid.
class TConflictGrid : public QObject {
    Q_OBJECT
public:
    // count / icon: the conflict counter label and the error icon shown
    // while there are conflicts; either may be nullptr.
    TConflictGrid(TListPage *page, const TDialogEnvironment &env, TClassificationGridSource source,
                  QLabel *count, QWidget *icon, TConflictGridOptions options = {});
    ~TConflictGrid() override;

    // Shows the conflicts of the list (not owned; nullptr: none): one row
    // each, numbered from 1, the counter and the icon set.
    void SetConflicts(const TQOR_ErrorMsgList *conflicts);
    int Count() const;

    // "RaceManagerMsg_<suffix>.ini".
    static QString LayoutFile(const QString &suffix);

    TListPage *Page() const { return m_page.data(); }
    TListModel<TQOR_ErrorMsg> *Model() const { return m_page ? m_model : nullptr; }

signals:
    // The focused conflict changed (nullptr: none).
    void ConflictFocused(TQOR_ErrorMsg *conflict);

private:
    QPointer<TListPage> m_page;
    TListModel<TQOR_ErrorMsg> *m_model = nullptr;
    TClassificationGridSource m_source;
    QPointer<QLabel> m_count;
    QPointer<QWidget> m_icon;
    std::vector<TQOR_ErrorMsg *> m_rows;
};

// ---- Seeding controls ---------------------------------------------------------

// The code kept in the race configuration ([...Arrangement] Arrangement) of
// each seeding choice, and the arrangement mode the group manager seeds by.
namespace SeedingCode {
constexpr int kTrainingGroups = 0;        // mode 1
constexpr int kTrainingClassification = 1; // mode 3
constexpr int kStrengthClass = 2;          // mode 5
constexpr int kRandomize = 3;              // mode 8
constexpr int kPreviousYearTable = 4;      // mode 6
constexpr int kChampionshipPoints = 5;     // mode 7
constexpr int kPracticeGroups = 6;         // mode 0
constexpr int kCount = 7;
} // namespace SeedingCode

// Code 0..6 -> arrangement mode; -1 for any other code.
int ArrangementModeOfCode(int code);
// Arrangement mode -> code; -1 for the modes no button chooses (2, 4, ...).
int CodeOfArrangementMode(int mode);

// The race wizard offers four of the choices and keeps them under codes of
// its own ([RaceWizard] Arrangement).
namespace WizardSeedingCode {
constexpr int kStrengthClass = 0;       // mode 5
constexpr int kPreviousYearTable = 1;   // mode 6
constexpr int kChampionshipPoints = 2;  // mode 7
constexpr int kRandomize = 3;           // mode 8
constexpr int kCount = 4;
} // namespace WizardSeedingCode

// Wizard code 0..3 -> the code of the same choice (SeedingCode); -1 for any
// other wizard code.
int SeedingCodeOfWizardCode(int wizardCode);
// SeedingCode -> wizard code; -1 for the choices the wizard does not offer.
int WizardCodeOfSeedingCode(int code);

// What decides the seeding defaults of a section (see FromSection).
struct TSeedingFacts {
    bool Derived = false;           // a Top or Plus section (auxiliary 1 or 2 with a parent)
    bool HasParent = false;
    int16_t Auxiliary = 0;
    bool HasParticipants = false;
    bool HasTrainingGroups = false;
    uint8_t TrainingUseForSeeding = 0; // t_useforseats of the rule
    uint8_t QualyReseedingMode = 0;    // h_reseedingmode of the rule

    static TSeedingFacts FromSection(const TQOR_Section &section);
};

// The seven radio buttons (box 2959) and the four options (box 2960, with
// cbIncAllPilots for the qualifying dialog). Built by BuildSeedingControls;
// the controls are children of the boxes.
struct TSeedingControls {
    QGroupBox *gbArrangement = nullptr;      // 2959
    QRadioButton *rbTrainingGroups = nullptr;
    QRadioButton *rbTrainingClassification = nullptr;
    QRadioButton *rbStrengthClass = nullptr;
    QRadioButton *rbRandomize = nullptr;
    QRadioButton *rbPreviousYearTable = nullptr;
    QRadioButton *rbChampionshipPoints = nullptr;
    QRadioButton *rbPracticeGroups = nullptr;
    QGroupBox *gbOptions = nullptr;          // 2960
    QCheckBox *cbMechanic = nullptr;
    QCheckBox *cbFrequency = nullptr;
    QCheckBox *cbBestPilotLastGroup = nullptr;
    QCheckBox *cbMixedArrangement = nullptr;
    QCheckBox *cbIncAllPilots = nullptr;     // only with withIncludeAll

    // The button of a code; nullptr for another code.
    QRadioButton *RadioOfCode(int code) const;
    // The code of the checked button; -1 when none is checked.
    int SelectedCode() const;
    // Checks the button of the code; a code without button unchecks all.
    void SelectCode(int code) const;

    // Radio and option boxes from the settings / into them. wizardCodes:
    // the settings keep the choice under its wizard code
    // (WizardSeedingCode).
    void Load(const TRace_ArrangementSettings &settings, bool wizardCodes = false) const;
    void Store(TRace_ArrangementSettings &settings, bool wizardCodes = false) const;
    // Mode of the checked button (kept when none is), the four options, the
    // drivers per group (block size) and the group count.
    void WriteArrangement(TQOR_Arrangement &arrangement, int driversPerGroup, int groupCount) const;
    // The choice the section imposes (after Load, on every section change):
    // strength class first; a derived or combined-member section seeds by
    // the training result, without the copy buttons; a section of its own
    // offers the practice groups with participants and the training
    // buttons with training groups (t_useforseats 1: by training result);
    // h_reseedingmode 2 allows only the training result.
    void ApplyModeDefaults(const TSeedingFacts &facts) const;
};
TSeedingControls BuildSeedingControls(QWidget *parent, bool withIncludeAll);
// The race wizard's controls: box 2959 with rbStrengthClass,
// rbPreviousYearTable, rbChampionshipPoints and rbRandomize only (the other
// buttons none), box 2960 with the four options, cbMixedArrangement
// disabled. ApplyModeDefaults is not for them.
TSeedingControls BuildWizardSeedingControls(QWidget *parent);

// ---- Group size ---------------------------------------------------------------

// ceil(participants / divisor); 0 for a divisor of 0 or less.
int DivideRoundingUp(int participants, int divisor);

// Drivers per group against group count: changing one sets the other for
// the participant count, without the programmatic change re-entering
// (QSignalBlocker). A group count that would need more than 30 drivers per
// group (or the maximum set) steps up by one until it fits (or reaches the
// spin edit's maximum).
class TGroupSizeCoupling : public QObject {
    Q_OBJECT
public:
    // participants: N, asked on each change.
    TGroupSizeCoupling(QSpinBox *driversPerGroup, QSpinBox *groupCount, std::function<int()> participants,
                       QObject *parent = nullptr);
    // The most drivers a group may get from a group count (30 unless set).
    void SetMaxDriversPerGroup(int drivers) { m_maxDrivers = drivers; }

    // Drivers per group := maxDrivers, then the group count as on a change
    // of the drivers per group.
    void Reset(int maxDrivers);
    void DriversPerGroupChanged();
    void GroupCountChanged();

    static constexpr int kMaxDriversPerGroup = 30;

private:
    QSpinBox *m_drivers;
    QSpinBox *m_groups;
    std::function<int()> m_participants;
    int m_maxDrivers = kMaxDriversPerGroup;
};

// ---- Pilot numbers ------------------------------------------------------------

struct TPilotNumberTexts {
    int CreateTextId = 2535;        // btnCreatePilotNumber (final: 1536)
    int ConsecutiveTextId = 2549;   // cbConsecutivelyNr (final: 1539)
    // The race wizard names the boxes and the other buttons otherwise.
    int NumbersBoxTextId = 2550;    // gbNumbers
    int SectionBoxTextId = 2548;    // gbSection
    int ResetTextId = 2543;         // btnResetPilotNumber
    int CrossBoxTextId = 2552;      // gbAllSections
    int CrossCreateTextId = 2535;   // btnCreateCrossPilotNr
    int CrossResetTextId = 2543;    // btnResetCrossPilotNr
};

// Box 2550 with box 2548 (btnCreatePilotNumber, btnResetPilotNumber,
// cbConsecutivelyNr, lOffset, sedtOffset) and box 2552 (btnCreateCrossPilotNr,
// btnResetCrossPilotNr, cbEfraCrossPilotNr).
struct TPilotNumberControls {
    QGroupBox *gbNumbers = nullptr;
    QGroupBox *gbSection = nullptr;
    QPushButton *btnCreatePilotNumber = nullptr;
    QPushButton *btnResetPilotNumber = nullptr;
    QCheckBox *cbConsecutivelyNr = nullptr;
    QLabel *lOffset = nullptr;
    QSpinBox *sedtOffset = nullptr;
    QGroupBox *gbAllSections = nullptr;
    QPushButton *btnCreateCrossPilotNr = nullptr;
    QPushButton *btnResetCrossPilotNr = nullptr;
    QCheckBox *cbEfraCrossPilotNr = nullptr;

    // lOffset and sedtOffset enabled while cbConsecutivelyNr is checked.
    void EnableOffset() const;
};
TPilotNumberControls BuildPilotNumberControls(QWidget *parent, TPilotNumberTexts texts = {});
