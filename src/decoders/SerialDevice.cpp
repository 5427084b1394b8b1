#include "decoders/SerialDevice.h"

#include "platform/LogFile.h"

#include <algorithm>

TBase_SerialDevice::TBase_SerialDevice(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                       int16_t sourceCode, bool runsWatchdog, bool logsReceived)
    : TBase_ComDecoder(services, settings, nameTextId, sourceCode), m_runsWatchdog(runsWatchdog),
      m_logsReceived(logsReceived) {}

TBase_SerialDevice::~TBase_SerialDevice() {
    Stop();
}

bool TBase_SerialDevice::WaitForAnswer(const std::function<bool()> &answered, int timeoutMs) {
    const int limit = m_answerLimitMs.load();
    if (limit > 0)
        timeoutMs = std::min(timeoutMs, limit);
    return AwaitAnswer(answered, timeoutMs);
}

bool TBase_SerialDevice::HandOverUnlessRepeat(const QString &transponder, int64_t decoderTime) {
    if (!IsNewPassing(transponder))
        return false;
    TDecoder_Passing passing;
    passing.TxNr = transponder;
    passing.DecoderTime = decoderTime;
    return HandOverPassing(std::move(passing));
}

bool TBase_SerialDevice::TakeTickCountAsRaceStart() {
    SetDecoderOffset(TickCountMs());
    return true;
}

void TBase_SerialDevice::DataReceived(int count) {
    QByteArray bytes(count, '\0');
    const int64_t n = ReadBytes(bytes.data(), count);
    if (n <= 0)
        return;
    bytes.truncate(n);
    if (m_logsReceived)
        LogCommunication(bytes, lkReceived, false);
    Receive(bytes);
}
