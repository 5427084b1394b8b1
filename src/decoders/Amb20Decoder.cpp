/*
 * Turns the bytes of a serial decoder into passings: Receive feeds them to m_parser, which holds
 * back an unfinished line until more bytes arrive, and hands each parsed passing to the base
 * class. Keep-alives only report that data came. The second class reuses all of this with another
 * name text and source code 10 instead of 0.
 */
#include "decoders/Amb20Decoder.h"

#include "common/TextSource.h"

TAmb20_Decoder::TAmb20_Decoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmb20_Decoder(services, settings, TextId(1189), 0) {}

TAmb20_Decoder::TAmb20_Decoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                               int16_t sourceCode)
    : TBase_SerialDevice(services, settings, nameTextId, sourceCode, false, true) {}

TAmb20_Decoder::~TAmb20_Decoder() {
    // Stops while m_parser and this class's Receive still exist; both are gone once the base
    // destructor runs.
    Stop();
}

bool TAmb20_Decoder::Initialize() {
    try {
        if (!Resume())
            return false;
        SendCommand(TAmb20_Parser::StartCommand(Settings().DecoderID));
        RaiseControlLines();
        return true;
    } catch (...) {
        return false;
    }
}

bool TAmb20_Decoder::Disconnect() {
    SendCommand(TAmb20_Parser::StopCommand(GetDecoderId()));
    LowerControlLines();
    Delay(StopGraceMs);
    return TBase_SerialDevice::Disconnect();
}

bool TAmb20_Decoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    LowerControlLines();
    Delay(ClockResetPulseMs);
    RaiseControlLines();
    // The pulse has just reset the device's clock, so an earlier offset no longer applies.
    SetDecoderOffset(0);
    return true;
}

void TAmb20_Decoder::Receive(const QByteArray &bytes) {
    for (const TAmb20_Line &line : m_parser.Feed(bytes)) {
        // Feed has already consumed these lines, so those left here are dropped on a stop.
        if (StopRequested())
            return;
        // Any line shows the device is there, a passing as well as a
        // keep-alive.
        DataReceived();
        if (line.KeepAlive)
            continue;
        TDecoder_Passing passing;
        passing.TxNr = line.TxNr;
        passing.DecoderTime = line.DecoderTime;
        passing.HitNr = line.HitNr;
        HandOverPassing(std::move(passing));
    }
}

TSPRacing_ComDecoder::TSPRacing_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TAmb20_Decoder(services, settings, TextId(1216), 10) {}

TSPRacing_ComDecoder::~TSPRacing_ComDecoder() {
    Stop();
}
