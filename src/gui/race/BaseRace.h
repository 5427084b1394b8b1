#pragma once
// The base of the race windows (qualifying and final), by which the
// application object tells whether a race window is open.
//
// For now a race window is an empty placeholder; the live race window comes
// with the race operation dialogs.

#include "gui/PlaceholderDialog.h"

class TFlow_BaseRace : public TFlow_Placeholder {
public:
    using TFlow_Placeholder::TFlow_Placeholder;
};
