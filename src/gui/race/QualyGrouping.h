#pragma once
// What the qualifying heat classification (QualyHeatClassification.h) and
// the new-event wizard's group page (RaceWizardGroups.h) share beside the
// classification grids: the warnings of the seeding, the section box, the
// counters box, the numbering page with its steps and the state of its
// buttons, the conflict list.
//
// The classification stores every change of the groups, the wizard keeps
// them in memory; what differs stays with each of them.
//
// Main thread only.

#include "gui/race/ClassificationGrids.h"

#include <QString>

#include <functional>
#include <memory>

class ITextSource;
class QComboBox;
class QObject;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
class TConflictGrid;
class TCore_MasterData;
class TFlow_GroupTree;
class TNexus_ServerEngine;
class TQOR_ErrorMsgList;
class TQOR_Group;
class TQOR_Section;
class TRace_GroupManager;
class TRace_SectionManager;

// ---- Texts --------------------------------------------------------------------

// The warning when the groups have fewer places than participants: the
// lines of texts 12355 to 12360 with the participant count and
// "<groups> * <drivers> = <places>".
QString TooFewPlacesText(const ITextSource &texts, int participants, int groupCount, int driversPerGroup);
// The warning of missing championship data: text 11014 with year and
// section name; an English text of the same sense when 11014 does not take
// a number and a text in that order.
QString ChampionshipMissingText(const ITextSource &texts, int year, const QString &sectionName);
// Why the group manager built no groups: for the championship seeding
// (arrangement mode 6: last year's table, 7: this year's points) the
// missing championship data of that year, else text 17871.
QString GroupsNotBuiltText(const ITextSource &texts, int arrangementMode, int currentYear,
                           const QString &sectionName);
// The question before a group is removed: text 12361 and the group's
// caption.
QString RemoveGroupQuestion(const ITextSource &texts, const TQOR_Group &group);

// ---- Form ---------------------------------------------------------------------

// Box `boxName` (2969): lblParticipants (2970) with lParticipants, the
// candidate count, and lblErrorMessages (2971) with lErrorMessages, the
// conflict count, and the error icon iError (hidden).
struct TGroupCounterControls {
    QGroupBox *gbCounters = nullptr;
    QLabel *lParticipants = nullptr;
    QLabel *lErrorMessages = nullptr;
    QLabel *iError = nullptr;
};
TGroupCounterControls BuildGroupCounterControls(QWidget *parent, const char *boxName);

struct TNumberingPageTexts {
    TPilotNumberTexts Pilots;
    int GroupBoxTextId = 2551;                      // gbGroupNumbers
    const char *GroupInnerName = "gbGroupNumbersInner";
    int GroupInnerTextId = 2547;
    int CreateGroupTextId = 2544;                   // btnCreateGroupNumber
    int ResetGroupTextId = 2545;                    // btnResetGroupNumber
};

// The numbering page: the pilot-number boxes (BuildPilotNumberControls),
// below them box gbGroupNumbers around the inner box with
// btnCreateGroupNumber and btnResetGroupNumber. The page gets its layout
// here.
struct TNumberingControls {
    TPilotNumberControls Pilots;
    QPushButton *btnCreateGroupNumber = nullptr;
    QPushButton *btnResetGroupNumber = nullptr;
};
TNumberingControls BuildNumberingPage(QWidget *page, const TNumberingPageTexts &texts);

// ---- Controller ---------------------------------------------------------------

// The sections that take part in qualifying listed in the box (its signals
// blocked meanwhile), named as the master data's settings say (none: the
// default settings); the first of them, none for an empty box.
TQOR_Section *FillQualySectionBox(QComboBox *box, const TRace_SectionManager &sections,
                                  const TCore_MasterData *masterData);

// The numbering buttons for the section's qualifying groups (manager none:
// no section): create with groups, reset once every driver has a number
// (in the section / in all sections), reset group numbers once there are
// some; btnCreateGroupNumber by canNumberGroups.
void EnableNumberingButtons(const TPilotNumberControls &pilots, QPushButton *createGroupNumber,
                            QPushButton *resetGroupNumber, const TRace_GroupManager *manager, bool canNumberGroups);

// The conflicts of the groups built anew into `conflicts` (none without
// manager) and shown in the grid (when there is one); the grid lets go of
// the old list first.
void FillConflictList(TConflictGrid *grid, std::unique_ptr<TQOR_ErrorMsgList> &conflicts,
                      const TRace_GroupManager *manager);

// The six steps of the numbering page for the section's qualifying groups
// (the group manager numbers): each asks first where numbers would be
// given anew (and always before taking them back), runs under the busy
// cursor, fills the group tree again and sets the buttons it changed.
class TQualyNumbering {
public:
    struct TSetup {
        const TPilotNumberControls *Pilots = nullptr;
        QPushButton *CreateGroupNumber = nullptr;
        QPushButton *ResetGroupNumber = nullptr;
        const ITextSource *Texts = nullptr;
        // The section's qualifying group manager; none: no step does
        // anything.
        std::function<TRace_GroupManager *()> Manager;
        // Yes to the question.
        std::function<bool(const QString &question)> Confirm;
        // The group tree; none: nothing to fill.
        std::function<TFlow_GroupTree *()> Tree;
        // The countries the numbering across sections orders by: the master
        // data's; without, none (an empty list of the engine); without
        // either, no numbering across sections.
        const TCore_MasterData *MasterData = nullptr;
        TNexus_ServerEngine *Engine = nullptr;
        // Group numbers written to the event database.
        bool StoreGroupNumbers = false;
        // Every numbering button anew (after numbers were given).
        std::function<void()> SetButtons;
        // After a step on pilot numbers / on group numbers.
        std::function<void()> PilotNumbersChanged;
        std::function<void()> GroupNumbersChanged;
    };

    explicit TQualyNumbering(TSetup setup) : m_setup(std::move(setup)) {}
    // The six buttons run the steps (connections in the receiver's
    // lifetime).
    void ConnectButtons(QObject *receiver);

    void CreatePilotNumber();
    void ResetPilotNumber();
    void CreateCrossPilotNr();
    void ResetCrossPilotNr();
    void CreateGroupNumber();
    void ResetGroupNumber();

private:
    TRace_GroupManager *Manager() const;
    // Yes to the question of text `textId`.
    bool Confirmed(int textId) const;
    void Refill() const;
    static void Run(const std::function<void()> &hook);

    TSetup m_setup;
};
