#pragma once
// What a section keeps for the race engine while an event is loaded: its
// participants, its free-race group, the groups of practice, training and
// qualifying, and its final groups.
//
// These are the parts of the race engine's managers that the section
// creates, wires and clears; seeding, finals building and racing build on
// them in the race engine. Every section owns one participant manager, one
// online manager, three group managers (practice, training, qualifying) and
// one final manager.
//
// Ownership: registrations belong to their persons (the master data); the
// participant list and the ranking and qualified lists only refer to them.
// The group lists own their groups: clearing a manager frees the groups it
// held, so that no group outlives its phase unowned.
//
// Main thread only.

#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/OnlineManager.h"
#include "model/phases/ParticipantManager.h"

class TQOR_Section;

// Whether the registration is in any practice, training, qualifying or final
// group of the section or, when the section's event data name a parent
// section that the race engine holds, of that parent (not of the parent's
// own parent). False for none.
bool IsParticipantInGroups(const TQOR_UserAdds *registration, const TQOR_Section *section);
