#pragma once
// A registration's pilot rows (table `pilot`: its seat in a group), the
// link-ups of groups (table `linkup`) and the stored laps and results of a
// heat.
//
// A pilot row holds the registration key in its `pilot_id`; the laps and
// results of a driver hold the key of the pilot row in theirs. A
// registration remembers the key of its pilot row per race type, for finals
// per final level and letter (TQOR_UserAdds::SetPilotKeyFull). The stored
// group type of a row follows PilotRowGroupType: practice 3, training 0,
// qualifying and online 1, final 2.
//
// Finding a driver's pilot row for an operation: the key the registration
// remembers for the race type (finals: the group's level and letter); when
// there is none, the stored row (for a group: FindPilotRecordKey with the
// group key); when there is none either, a new row where the operation
// creates one. The key found or created is remembered. When no key can be
// had, system message 21001 (error, "Race Manager") is posted and the
// operation reports false.
//
// The operations that report success catch database errors and report
// false; each runs in one transaction, so a failed one leaves the stored
// rows and the registration's remembered key as they were. The look-ups,
// the counts, the row creation and the lap moves (ReassignLaps,
// ReassignHeatLaps, ReassignGroupLaps) let database errors reach the caller.
//
// Main thread only.

#include "model/CommonTypes.h"

#include <cstdint>

class TNexus_ServerEngine;
class TQOR_Group;
class TQOR_UserAdds;

// ---- Creating pilot rows ----

// Stores a pilot row of the registration without group (position 0, the
// registration's mechanic, the race type's group type), remembers its key
// (finals under the level and letter) and gives it; 0 for race types other
// than online to final.
uint32_t CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                           TGroupType raceType);
// The same seated in the group: the group's key and the registration's
// position in the group for the group's own race type. The stored group type
// and the remembered key follow the race type given (finals: the group's
// level and letter).
uint32_t CreatePilotRecordForGroup(const TQOR_Group &group, TQOR_UserAdds &registration, TGroupType raceType);
// Pilot rows without group for practice, training and qualifying, all or
// none.
bool CreatePilotRecordsForHeats(TQOR_UserAdds &registration);

// ---- Finding pilot rows ----

// The registration's first pilot row of the race type's group type; 0 when
// there is none or the race type has no pilot rows. Knows no group: for
// finals the first final row of whatever final, for qualifying possibly the
// row of an online group (both have group type 1). Where the group is known,
// use the form with the group key.
uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType);
// The registration's pilot row of the race type for the group: for finals
// only the row seated in that very group. For the other race types the row
// of that group, else a row without group, else the row seated in another
// group of the same race type (the row a move between groups takes along);
// never a row of a group of another race type that shares the group type.
// 0 when there is none.
uint32_t FindPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, TGroupType raceType,
                            uint32_t groupKey);
// The registration's final pilot row seated in a final of that level and
// letter; 0 when there is none.
uint32_t FindFinalPilotRecordKey(TNexus_ServerEngine &engine, uint32_t registrationKey, uint32_t finalLevel,
                                 uint8_t letterIndex);

// ---- Seats ----

// Writes the seat into the registration's pilot row for the group (created
// when missing): the group key, the race type's group type, the
// registration's position in the group for the group's race type and its
// mechanic.
bool SavePilotGroupLink(const TQOR_Group &group, TQOR_UserAdds &registration, TGroupType raceType);
// Takes the registration's pilot row for the group (created when missing)
// out of any group: group 0, position 0.
bool UnlinkPilotFromGroup(TQOR_UserAdds &registration, const TQOR_Group &group);
// Deletes the registration's pilot row of the race type (finals: of that
// level and letter, found among the finals of that level and letter when
// the registration remembers none) and forgets its key. Creates nothing: a
// registration without such a row gets message 21001 and false.
bool DeletePilotRecord(TQOR_UserAdds &registration, TGroupType raceType, uint32_t finalLevel, uint8_t letterIndex);
// The same for the registration's pilot row for the group (its race type,
// level and letter).
bool DeletePilotRecordOfGroup(TQOR_UserAdds &registration, const TQOR_Group &group);
// Moves the registration's pilot row for the group (created when missing)
// into the group and its stored results and laps with it: for a final those
// of the group's heats that have been started (race and warm-up heats
// apart), for the other race types all of them. Only that one row moves: a
// driver seated in two finals keeps the other seat. Groups of race types
// other than practice to final move nothing and report true.
bool MovePilotToGroup(const TQOR_Group &group, TQOR_UserAdds &registration);

// ---- Link-ups ----

// Stores a link-up row of the group with the event, section and race type.
bool CreateLinkup(TNexus_ServerEngine &engine, uint32_t eventKey, uint32_t sectionKey, uint32_t groupKey,
                  TGroupType raceType);

// ---- Stored heat data ----

// Whether the group holds results of that pilot row.
bool HasResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t pilotRowKey);
// Whether the group holds laps of that heat: race laps, or with training
// the warm-up laps.
bool CountHeatLaps(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training);
// Gives the laps of one pilot row to another: every lap of the row, of all
// groups and heats. To hand over the laps of one heat, use ReassignHeatLaps.
void ReassignLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey);
// Gives the laps one pilot row holds in one heat of one group to another
// row: the race laps of the heat number, or with warmUp its warm-up laps.
// Laps of other heats, of the other kind of heat and of other groups stay
// with their row (a transponder handed over in heat 2 must not take the
// laps of heat 1 along). Gives the number of laps moved.
int ReassignHeatLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey, uint32_t groupKey,
                     uint32_t heatNumber, bool warmUp);
// The same for the free race, whose group is its only heat: every lap the
// row holds in that group, whatever its heat number. Gives the number moved.
int ReassignGroupLaps(TNexus_ServerEngine &engine, uint32_t fromPilotKey, uint32_t toPilotKey, uint32_t groupKey);
// Deletes the group's laps or results of the heat: race heat, or with
// training the warm-up heat.
bool DeleteHeatLaps(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training);
bool DeleteHeatResults(TNexus_ServerEngine &engine, uint32_t groupKey, uint32_t heatNumber, bool training);
