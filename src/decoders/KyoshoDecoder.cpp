/*
 * Runs two serial decoders by joining the base class's link handling to a protocol parser.
 * Received bytes enter Receive, the parser cuts them into frames or events, and these become signs
 * of life and passings; commands go out as byte strings the parser classes supply. The LapZ start
 * is finished by StartUp, which waits for the device to be on line, while the IC-Tag start waits
 * for no answer.
 */
#include "decoders/KyoshoDecoder.h"

#include "common/TextSource.h"

// ---- LapZ ---------------------------------------------------------------------------------

TKyoshoLapZ_ComDecoder::TKyoshoLapZ_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_SerialDevice(services, settings, TextId(1211), 7, true, true) {}

// Stops here and not only in the base class: once this destructor is through, m_parser is gone and
// a virtual call no longer reaches this class's Receive.
TKyoshoLapZ_ComDecoder::~TKyoshoLapZ_ComDecoder() {
    Stop();
}

bool TKyoshoLapZ_ComDecoder::Initialize() {
    try {
        SendCommand(TLapZ_Parser::StartCommand());
        return RequestStartUp();
    } catch (...) {
        return false;
    }
}

bool TKyoshoLapZ_ComDecoder::StartUp() {
    WaitForAnswer([this] { return IsOnline(); }, StartWaitMs);
    NotifyStatus();
    return IsOnline();
}

bool TKyoshoLapZ_ComDecoder::Disconnect() {
    SendCommand(TLapZ_Parser::StopCommand());
    return TBase_SerialDevice::Disconnect();
}

bool TKyoshoLapZ_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    // The offset goes to 0 together with the device's clock, so passing times count from this
    // reset whatever the start mode.
    SendCommand(TLapZ_Parser::ClockResetCommand());
    SetDecoderOffset(0);
    return true;
}

bool TKyoshoLapZ_ComDecoder::Restart() {
    SendCommand(TLapZ_Parser::StopCommand());
    Delay(RestartPauseMs);
    SendCommand(TLapZ_Parser::ClockResetCommand());
    SetDecoderOffset(0);
    return true;
}

void TKyoshoLapZ_ComDecoder::Receive(const QByteArray &bytes) {
    for (const TLapZ_Frame &frame : m_parser.Feed(bytes)) {
        // The parser has already given these frames up, so the ones not yet handled are dropped on
        // a stop.
        if (StopRequested())
            return;
        switch (frame.Kind) {
        case 'P': {
            DataReceived();
            // A transponder of 0 has counted as a sign of life just above and must not become a
            // passing.
            if (frame.Transponder > 0)
                HandOverNewPassing(QString::number(frame.Transponder), frame.DecoderTime);
            break;
        }
        case 'U':
        case 'H':
        case 'J': DataReceived(); break;
        default: break;
        }
    }
}

// ---- IC-Tag -------------------------------------------------------------------------------

TKyoshoIcTag_ComDecoder::TKyoshoIcTag_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_SerialDevice(services, settings, TextId(1212), 5, false, false) {}

TKyoshoIcTag_ComDecoder::~TKyoshoIcTag_ComDecoder() {
    Stop();
}

bool TKyoshoIcTag_ComDecoder::Initialize() {
    try {
        if (!Resume())
            return false;
        const QByteArray start = TIcTag_Parser::StartCommand();
        WriteBytes(start.constData(), start.size());
        return true;
    } catch (...) {
        return false;
    }
}

bool TKyoshoIcTag_ComDecoder::Disconnect() {
    const QByteArray stop = TIcTag_Parser::StopCommand();
    WriteBytes(stop.constData(), stop.size());
    return TBase_SerialDevice::Disconnect();
}

bool TKyoshoIcTag_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    return TakeTickCountAsRaceStart();
}

void TKyoshoIcTag_ComDecoder::Receive(const QByteArray &bytes) {
    // Taken once, before parsing: three records arriving in one block all get this same time.
    const int64_t arrival = TickCountMs();
    for (const TIcTag_Event &event : m_parser.Feed(bytes, IsOnline())) {
        if (StopRequested())
            return;
        // The device's answer and its records alike show that it is there.
        DataReceived();
        if (event.Kind == TIcTag_Event::Present)
            continue;
        HandOverNewPassing(TIcTag_Parser::TransponderText(event.Transponder), arrival);
    }
}
