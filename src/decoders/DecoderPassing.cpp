/*
 * Copies a passing's plain values into a new lap record made for the given engine; the caller owns
 * the result.
 */
#include "decoders/DecoderPassing.h"

#include "model/Lap.h"

std::unique_ptr<TQOR_Lap> TDecoder_Passing::MakeLap(TNexus_ServerEngine &engine) const {
    auto lap = std::make_unique<TQOR_Lap>(engine);
    lap->SetAMBIDSource(Source);
    lap->SetSeqNr(SeqNr.value_or(0));
    lap->SetTxNr(TxNr);
    lap->SetDecoderTime(DecoderTime);
    lap->SetLapTime(LapTime);
    // An invalid time is not passed on, so the record keeps whatever receiving time it was made
    // with.
    if (ReceivingTime.isValid())
        lap->SetReceivingTime(ReceivingTime);
    lap->SetHitNr(HitNr);
    lap->SetStrengthNr(StrengthNr);
    lap->SetBatteryLoop(BatteryLoop);
    lap->SetVoltage(Voltage);
    lap->SetTemperatur(Temperatur);
    lap->SetCarId(CarId);
    lap->SetOffClock(OffClock);
    lap->SetTimedBeforeHeat(BeforeHeat);
    return lap;
}
