#pragma once
// The club transponder manager: the active club transponder set and the car
// numbers it gives transponders.
//
// For now it starts, as at creation, without an active set; looking up car
// numbers comes with the race engine.

class TCore_TxManager {
public:
    TCore_TxManager() = default;
    TCore_TxManager(const TCore_TxManager &) = delete;
    TCore_TxManager &operator=(const TCore_TxManager &) = delete;
};
