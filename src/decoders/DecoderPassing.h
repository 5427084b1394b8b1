#pragma once
// A transponder passing as a decoder thread hands it over, and the race
// engine as the decoders see it.
//
// The decoder thread builds a TDecoder_Passing (plain values, no database
// object) and hands it to the main thread, where the race engine turns it
// into a lap record (MakeLap) for its lap entry.

#include "model/CommonTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class TNexus_ServerEngine;
class TQOR_Lap;

struct TDecoder_Passing {
    // The decoder kind (the lap's AMBID_Source): the decoder class's source
    // code; the hand-over fills it.
    uint16_t Source = 0;
    // The device's own passing number; without one the hand-over numbers the
    // passing from the decoder's running counter.
    std::optional<uint32_t> SeqNr;
    QString TxNr;
    // The decoder's time of the passing (or the PC's tick count for decoders
    // without a clock), milliseconds.
    int64_t DecoderTime = 0;
    // Race time: the decoder time against the race-start offset; the
    // hand-over fills it (0 when it cannot be computed).
    uint32_t LapTime = 0;
    // When the passing was received; the hand-over fills it.
    QDateTime ReceivingTime;
    int32_t HitNr = 0;
    uint32_t StrengthNr = 0;
    int32_t BatteryLoop = 0;
    int32_t Voltage = 0;     // tenths of a volt
    int32_t Temperatur = 0;
    uint32_t CarId = 0;
    // Its time lies off the device's clock (a damaged time, a stale
    // passing): the race stores it uncounted; LapTime is the race time of
    // its arrival.
    bool OffClock = false;
    // Timed while no heat ran (its race time counts from the passing before
    // it); should a heat have started before it reaches the race, it
    // crossed the line before the start: the race stores it uncounted.
    bool BeforeHeat = false;

    // Main thread: the lap record of the passing for the lap entry.
    std::unique_ptr<TQOR_Lap> MakeLap(TNexus_ServerEngine &engine) const;
};

// What the decoders need of the race engine. The race engine implements it
// and outlives every decoder.
class IDecoder_PassingSink {
public:
    virtual ~IDecoder_PassingSink() = default;

    // Any thread: the race manager's race state (a decoder thread reads it
    // for every passing, so the implementation keeps it readable without the
    // main thread).
    virtual TRaceState GetRaceState() const = 0;
    // Main thread: the lap entry of one passing. An exception reaches the
    // decoder, which reports the passing as lost.
    virtual void AddPassing(const TDecoder_Passing &passing) = 0;
    // Main thread: the active decoder took a new race-start offset; while a
    // heat runs it is stored with the heat.
    virtual void DecoderOffsetChanged(int64_t decoderOffset) { (void)decoderOffset; }
};
