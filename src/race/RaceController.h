#pragma once
// The race controller, which drives start, end and after-time of a heat.
//
// For now the core only creates and frees it; the control comes with the
// race engine.

class TCore_RaceController {
public:
    TCore_RaceController() = default;
    TCore_RaceController(const TCore_RaceController &) = delete;
    TCore_RaceController &operator=(const TCore_RaceController &) = delete;
};
