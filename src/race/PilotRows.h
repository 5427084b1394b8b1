#pragma once
// The race engine's routines for pilot rows, link-ups and the stored laps
// and results of heats: creating, finding, seating, unlinking, deleting and
// moving a driver's pilot rows, storing a group's link-up, and counting,
// reassigning and deleting a heat's laps and results.
//
// They need only the database and the data model, whose race-service
// defaults call them as well, so they live with the data model; this header
// is where the race engine takes them from.

#include "model/phases/PilotRecords.h"
