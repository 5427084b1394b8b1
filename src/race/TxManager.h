#pragma once
// The club transponder manager: the active club transponder set and the car
// numbers it gives transponders.

#include "model/Transponder.h"

#include <QString>

#include <cstdint>

class TCore_TxManager {
public:
    TCore_TxManager() = default;
    TCore_TxManager(const TCore_TxManager &) = delete;
    TCore_TxManager &operator=(const TCore_TxManager &) = delete;

    // The active club set (owned by the master data), none to have none.
    void SetTransponderSet(TQOR_TransponderSet *set) { m_set = set; }
    TQOR_TransponderSet *GetTransponderSet() const { return m_set; }
    // The active set's key; 0 without one.
    uint32_t GetTransponderSetKey() const { return m_set ? m_set->GetKey() : 0; }
    // The number the active set gives the transponder code: series by
    // series, the first transponder whose code equals it exactly (letter
    // case and blanks count) and that has a number; a match without number
    // lets the search go on. 0 without an active set or when none matches.
    uint16_t FindTransponderNumber(const QString &code) const { return m_set ? m_set->FindCarNumber(code) : 0; }

private:
    TQOR_TransponderSet *m_set = nullptr;
};
