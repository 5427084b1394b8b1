#pragma once
// The live result of a driver heat: the result the race engine keeps up to
// date while a heat runs. The data model holds it with the in-memory values
// it reads; the race engine's result derives from it.

#include "model/Result.h"

#include <cstdint>

class TQOR_Track;

class TQOR_LiveResult : public TQOR_Result {
public:
    explicit TQOR_LiveResult(TNexus_ServerEngine &engine) : TQOR_Result(engine) {}

    // The predicted time: the result's further value.
    TQOR_LapTime &PredictedTime() { return FurtherTime(); }
    const TQOR_LapTime &PredictedTime() const { return FurtherTime(); }

    uint8_t GetFocusMark() const { return m_focusMark; }
    void SetFocusMark(uint8_t mark) { m_focusMark = mark; }

    // The track of the heat; not owned.
    TQOR_Track *GetTrack() const { return m_track; }
    virtual void SetTrack(TQOR_Track *track) { m_track = track; }

private:
    uint8_t m_focusMark = 0;
    TQOR_Track *m_track = nullptr;
};
