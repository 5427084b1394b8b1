#pragma once
// What the pages of the new-event wizard share with the wizard
// (TFlow_RaceWizard in RaceWizard.h).
//
// The wizard's form is a stack of six pages: 0 event data, 1 sections,
// 2 participants, 3 qualifying groups, 4 online registration, 5 section
// limits and entry fees. Pages 0 and 4 belong to the wizard itself; the
// others are components of their own, each building its controls into the
// page widget the form hands it and keeping its logic:
//
//   TRaceWizardSectionsPage      pages 1 and 5 (RaceWizardSections.h)
//   TRaceWizardParticipantsPage  page 2 (RaceWizardParticipants.h)
//   TRaceWizardGroupsPage        page 3 (RaceWizardGroups.h)
//
// Saving is TRaceWizardStore's (RaceWizardStore.h).
//
// While the wizard runs, the sections, participants and groups of the new
// event live in the race manager's section manager exactly as after loading
// an event; nothing is stored before Save, except a registration made for a
// person without one (the participants page stores it when it is added).
//
// Main thread only.

#include "core/BaseForm.h"
#include "gui/race/RaceDialogContext.h"

#include <QString>

#include <cstdint>
#include <functional>

class TQOR_Event;
class TQOR_Section;

// The state of the online registration page (page 4) the other pages read.
struct TRaceWizardOnline {
    bool Upload = false;           // cbZoVOVUpload (event data page)
    bool Registration = false;     // cbZoVOVRegistration
    bool WaitingList = false;      // cbZoVOVWaitingList
    bool ParticipantLimit = false; // cbParticipantLimit
    bool PayPal = false;           // cbPaypal
    bool SectionEntryFee = false;  // cbSectionEntryFee
    QString Currency;              // cbCurrency's text
};

// Handed by the wizard to every page; lives as long as the wizard.
struct TRaceWizardShared {
    // Race-dialog bases of the wizard: the engine, the folders, the bus,
    // the race manager (its section manager holds the new event's sections)
    // and the master data.
    TDialogEnvironment Env;
    TRaceDialogContext Context;
    // The wizard's form: owner of message boxes and choosers (disabled while
    // one is open) and the source of the language texts. Set before the
    // pages are made.
    TGUI_BaseFormDlg *Form = nullptr;
    // The new event, not stored yet: its name (root of the section tree) and
    // its organiser, whose tracks the sections take.
    TQOR_Event *Event = nullptr;
    // The online registration page's boxes now.
    std::function<TRaceWizardOnline()> Online;
    // Page 5's participant-limit spin shows the section's limit (the
    // participants page calls it when its section changes); may be unset.
    std::function<void(const TQOR_Section *section)> ShowParticipantLimit;
};

// Sender id the wizard publishes under on the event bus; messages from it
// are not taken as changes made elsewhere.
inline constexpr int32_t RaceWizardSenderId = 5;
