#pragma once
// A lap-list window of a race window. The core keeps the open ones under the
// ids it gives them; the window reports its id to the main window when it is
// closed, and the core then frees it.
//
// For now no race window opens one; the lap list comes with the race
// operation dialogs.

#include "core/Flow.h"

#include <cstdint>

class TFlow_LapList : public TFlow_Handle {
public:
    int32_t LapListId() const { return m_lapListId; }
    void SetLapListId(int32_t id) { m_lapListId = id; }

private:
    int32_t m_lapListId = 0;
};
