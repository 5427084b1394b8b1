#pragma once
// The best-N time of a live result: the sum of its N fastest valid laps, or
// its fastest run of N consecutive valid laps. The race-type managers compute
// it at the passings of a phase rated by its best laps, the classification
// tables when they rank; both reach it through the race services, whose
// default calls this one.
//
// Main thread only.

#include "model/CommonTypes.h"

#include <cstdint>

class TQOR_LiveResult;
class TQOR_Result;
class TQOR_Track;

// The best-N time in ms of the result's valid laps, for the N and mode given
// (mode 0 the N fastest, mode 1 the fastest N in a row). Works on the
// result's lap view and leaves it reordered: the valid laps first, by lap
// time in mode 0, in order of arrival in mode 1; the invalid laps behind
// them in order of arrival. The laps themselves are not changed.
//
// The first lap is left out (FirstLapSkipCount) under group start where the
// track's general scheme says so for the race type: in mode 0 the fastest
// lap, in mode 1 the first lap of arrival.
//
// Mode 1 looks at the first r_laps valid laps only, the laps the result
// counts (a lap that a correction has just made valid but the result has
// not counted yet stays out); where the view holds fewer valid laps than
// r_laps, at those. Windows of N laps start at the skipped position and end
// inside these laps; with no more than N of them, the result is the sum of
// them all from the skipped position on. Without counted laps (r_laps 0)
// the message 11038 is posted (error, "Race Manager") and the result is 0.
//
// Without valid laps, for N = 0, for a mode other than 0 and 1 and on any
// failure the result is 0; it never throws.
uint32_t ComputeBestLapsTime(TQOR_LiveResult &result, const TQOR_Track *track, TGroupType raceType,
                             uint8_t startMode, uint8_t n, uint8_t mode);

// The best-N average: the best-N time over N, or over the laps that hold it
// where there are fewer; one lap less where the first lap is left out
// (skip 1). 0 where the time or that count is 0.
uint32_t BestNAverageTime(uint32_t time, uint32_t laps, uint32_t n, int skip);

// The order of two results by best N laps, as a neighbour swap: whether b
// goes before a. A result with at least `threshold` laps (N, plus the first
// lap where it is left out) goes before one with fewer; two such results by
// the smaller best-N time; below the threshold a result with laps before
// one without, more laps first, equal laps by the smaller best-N time.
bool BestNLaterGoesFirst(const TQOR_Result &a, const TQOR_Result &b, uint32_t threshold);
