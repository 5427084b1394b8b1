/*
 * Turns the bytes of a serial port into passings stamped with the program's own tick count; the
 * parser keeps an unpaired byte between calls, so a number split over two reads still comes out
 * whole.
 */
#include "decoders/RfLapCounterDecoder.h"

#include "common/TextSource.h"

TRfLapCounter_ComDecoder::TRfLapCounter_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_SerialDevice(services, settings, TextId(1215), 9, false, false) {}

TRfLapCounter_ComDecoder::~TRfLapCounter_ComDecoder() {
    Stop();
}

bool TRfLapCounter_ComDecoder::Initialize() {
    if (!Resume())
        return false;
    DataReceived();
    NotifyStatus();
    return true;
}

bool TRfLapCounter_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    return TakeTickCountAsRaceStart();
}

void TRfLapCounter_ComDecoder::Receive(const QByteArray &bytes) {
    // Taken once before the loop: numbers that arrive in one chunk share one time.
    const int64_t arrival = TickCountMs();
    for (const uint16_t number : m_parser.Feed(bytes)) {
        if (StopRequested())
            return;
        // A passing is proof of life, as any data is.
        DataReceived();
        HandOverNewPassing(TRfLapCounter_Parser::TransponderText(number), arrival);
    }
}
