/*
 * Keeps the bridge open for a decoder and moves bytes between it and the receive buffer.
 * OpenDevice sets up the bridge and publishes it in m_uart; reads and writes then use it under
 * m_deviceLock. Failures are reported to LinkLost only after the lock is released.
 */
#include "decoders/HidDecoder.h"

#include "platform/LogFile.h"

#include <QByteArray>

TBase_HidDecoder::TBase_HidDecoder(const TDecoder_Services &services, std::unique_ptr<IHidBus> bus, int nameTextId,
                                   int16_t sourceCode)
    : TBase_Decoder(services, nameTextId, sourceCode), m_bus(bus ? std::move(bus) : std::make_unique<THidapiBus>()) {}

TBase_HidDecoder::~TBase_HidDecoder() {
    Stop();
    CloseDevice();
}

bool TBase_HidDecoder::OpenDevice() {
    CloseDevice();
    // Two bridges of the same ids: which one is the decoder cannot be told.
    if (m_bus->CountDevices(THidUart::VendorId, THidUart::ProductId) != 1)
        return false;
    std::unique_ptr<IHidDevice> device = m_bus->Open(THidUart::VendorId, THidUart::ProductId, 0);
    if (!device)
        return false;
    // Set up in a local without the lock: each early return destroys it and so closes the device,
    // and other threads see only a bridge that is ready.
    auto uart = std::make_unique<THidUart>(std::move(device));
    THidUartConfig config;
    if (!uart->SetUartEnabled(true) || !uart->GetUartConfig(config))
        return false;
    m_uartConfig = config;
    if (config.BaudRate != BaudRate) {
        config.BaudRate = BaudRate;
        if (!uart->SetUartConfig(config))
            return false;
    }
    uart->PurgeFifos(3);
    std::lock_guard guard(m_deviceLock);
    m_uart = std::move(uart);
    return true;
}

bool TBase_HidDecoder::CloseDevice() {
    std::lock_guard guard(m_deviceLock);
    // Waits for a read or write in progress, then closes the device along with its owner.
    m_uart.reset();
    return true;
}

bool TBase_HidDecoder::IsDeviceOpen() const {
    std::lock_guard guard(m_deviceLock);
    return m_uart != nullptr;
}

void TBase_HidDecoder::ReadDevice() {
    uint8_t scratch[512];
    int count = -1;
    bool open = false;
    {
        std::lock_guard guard(m_deviceLock);
        // Noted under the same lock as the read, so that -1 from a failed read differs from -1 for
        // no bridge.
        open = m_uart != nullptr;
        if (open)
            count = m_uart->Read(scratch, ReadChunk, IdleRoundMs);
    }
    // Outside the lock, since CloseLink takes it again and std::mutex is not recursive.
    if (open && count < 0) {
        LinkLost(QStringLiteral("the HID-to-UART bridge failed to read: it was unplugged"));
        return;
    }
    if (count < 0) {
        // No bridge: the round waits on its own.
        WaitForStop(IdleRoundMs);
        return;
    }
    if (count == 0)
        return;
    NoteBytesRead();
    m_receiveBuffer.Append(scratch, count);
    LogCommunication(QByteArray(reinterpret_cast<const char *>(scratch), count), lkReceived, true);
    ParseBuffer();
}

bool TBase_HidDecoder::WriteDevice(const uint8_t *bytes, int n) {
    int written = -1;
    {
        std::lock_guard guard(m_deviceLock);
        if (!m_uart)
            return false;
        written = m_uart->Write(bytes, n);
    }
    if (written < 0)
        LinkLost(QStringLiteral("the HID-to-UART bridge failed to write: it was unplugged"));
    if (written > 0)
        LogCommunication(QByteArray(reinterpret_cast<const char *>(bytes), written), lkSent, true);
    // A short write is logged with the bytes that went out, but counts as failed.
    return written == n;
}
