#pragma once
// Closing the open event. After the operator confirmed, the closing is
// written to the message log, the race engine lets go of the transponder
// set, the master data's persons, registrations, sections, rules, tracks
// and organisers are marked not in use, the report overview is emptied and
// the race manager is reset. Only when the reset succeeded do the menus
// return to the state without an event and the other dialogs hear of it on
// the event bus (sender 80, kind 7); a failed reset leaves both untouched.
// Nothing is deleted: the event stays stored and can be loaded again.
//
// Refused while a heat is started, interrupted or over (EventChangeAllowed
// in LoadRace.h): the reset frees the race windows and the heat would be
// lost.
//
// Run once by the application object (Show) and freed at once. Main thread
// only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"

#include <functional>

class TFlow_CloseRace : public TFlow_Handle {
public:
    // Event-bus sender id and kind of "the event was closed".
    static constexpr int SenderId = 80;
    static constexpr int KindEventClosed = 7;

    // confirm asks the operator and answers true to go on; unset: the
    // confirmation box (text 16527) on the main window. The context's
    // EventClosed returns the menus and caption to the state without an
    // event.
    TFlow_CloseRace(const TDialogEnvironment &env, const TRaceDialogContext &context,
                    std::function<bool()> confirm = {});

    // Closes the event (CloseEvent).
    void Show() override;
    // The close; true when the event was closed. False when the race state
    // forbids it, the operator said No, or the reset failed.
    bool CloseEvent();
    // Whether the race manager's state lets the event be closed now.
    bool CloseAllowed() const;
    // The transponder set of the race engine let go, and every person with
    // its registrations, every section with its rule and track, and every
    // organiser of the master data marked not in use.
    void ClearInUse();

private:
    bool Confirm() const;

    TDialogEnvironment m_env;
    TRaceDialogContext m_context;
    std::function<bool()> m_confirm;
};
