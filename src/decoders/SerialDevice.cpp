/*
 * Ties a small serial device's receive path and its start-up wait together: each receive event
 * becomes one block of bytes for the device's own parser, and a test can replace the wait's
 * time-out.
 */
#include "decoders/SerialDevice.h"

TBase_SerialDevice::TBase_SerialDevice(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                       int16_t sourceCode, bool runsWatchdog, bool logsReceived)
    : TBase_ComDecoder(services, settings, nameTextId, sourceCode), m_runsWatchdog(runsWatchdog),
      m_logsReceived(logsReceived) {}

TBase_SerialDevice::~TBase_SerialDevice() {
    Stop();
}

bool TBase_SerialDevice::WaitForAnswer(const std::function<bool()> &answered, int timeoutMs) {
    // The limit replaces the caller's time in both directions: with 500 passed in, a limit of 50
    // waits 50 ms and a limit of 0 waits the full 500.
    const int limit = m_answerLimitMs.load();
    return AwaitAnswer(answered, limit > 0 ? limit : timeoutMs);
}

void TBase_SerialDevice::DataReceived(int count) {
    // An empty read ends here, so a parser's Receive gets at least one byte.
    const QByteArray bytes = ReadReceived(count, m_logsReceived);
    if (!bytes.isEmpty())
        Receive(bytes);
}
