#include "decoders/ILapDecoder.h"

#include "common/TextSource.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"

#include <algorithm>

TILapRC_ComDecoder::TILapRC_ComDecoder(const TDecoder_Services &services, const TDecoder &settings)
    : TBase_SerialDevice(services, settings, TextId(1217), 11, true, true) {}

TILapRC_ComDecoder::~TILapRC_ComDecoder() {
    Stop();
}

bool TILapRC_ComDecoder::Initialize() {
    try {
        m_running = false;
        LowerRequestToSend();
        SendCommand(TILap_Parser::StartCommand());
        return RequestStartUp();
    } catch (...) {
        return false;
    }
}

bool TILapRC_ComDecoder::StartUp() {
    WaitForAnswer([this] { return GetDecoderId() != 0; }, StartWaitMs);
    if (GetDecoderId() < TILap_Parser::MinimumAnswer)
        return false;
    m_running = true;
    DataReceived();
    NotifyStatus();
    return true;
}

bool TILapRC_ComDecoder::SyncDecoderTime(TRaceStart mode) {
    (void)mode;
    SendCommand(TILap_Parser::StartCommand());
    SetDecoderOffset(0);
    return true;
}

void TILapRC_ComDecoder::Receive(const QByteArray &bytes) {
    for (const TILap_Line &line : m_parser.Feed(bytes)) {
        if (StopRequested())
            return;
        if (!m_running) {
            // The start-up waits for the answer; nothing else counts yet.
            if (line.Kind == TILap_Line::Answer)
                SetDecoderId(uint16_t(std::clamp(line.Value, 0, 0xFFFF)));
            continue;
        }
        switch (line.Kind) {
        case TILap_Line::Answer:
            DataReceived();
            break;
        case TILap_Line::Passing: {
            DataReceived();
            TDecoder_Passing passing;
            passing.TxNr = line.TxNr;
            passing.DecoderTime = line.DecoderTime;
            HandOverPassing(std::move(passing));
            break;
        }
        case TILap_Line::BadPassing:
            BadLine(line.Text);
            break;
        }
    }
}

void TILapRC_ComDecoder::BadLine(const QString &text) {
    // The device sends no such line, so it is noise on the line. It is
    // counted and, with the communication log on, written there as
    // printable text (made printable only where it goes out: a flood of
    // noise costs no more than counting it). The message about it comes once
    // a minute at the most and shows none of the noise: the bytes of the
    // line are no text for a message.
    const int64_t count = ++m_badLines;
    if (IsLogCommunication())
        LogCommunication(QStringLiteral("Not a passing line (%1 so far): %2")
                             .arg(count)
                             .arg(TILap_Parser::PrintableText(text))
                             .toUtf8(),
                         lkError, false);
    const int64_t now = TickCountMs();
    if (m_badLineMessageMs && now - *m_badLineMessageMs < BadLineMessageGapMs)
        return;
    m_badLineMessageMs = now;
    PostMessage(smError, TextId(21020), {QString()});
}
