#pragma once
// The link of the decoders behind the HID-to-UART bridge (HidBridge.h).
//
// OpenDevice takes the bridge only when exactly one is attached, enables its
// UART and sets it to 38400 baud (the other UART settings stay as the bridge
// has them; the entry's serial settings play no part). ReadDevice reads up to
// ReadChunk bytes, waiting at most IdleRoundMs, into the receive buffer and
// lets the device parse it (ParseBuffer); WriteDevice sends a block. Both
// directions are logged in hexadecimal while LogCommunication is on.
//
// The device class implements Connect, Disconnect and Initialize with these
// and its thread rounds (RunRound) with ReadDevice.
//
// A read or write of an open bridge that fails (the bridge was unplugged)
// loses the link (DecoderBase.h): the bridge is closed, the decoder goes off
// line at once and the decoder thread opens it again (Connect) once it is
// back.
//
// Threads: the bridge is guarded, so the main thread may write while the
// decoder thread reads; the receive buffer belongs to the decoder thread.

#include "decoders/ByteBuffers.h"
#include "decoders/DecoderBase.h"
#include "decoders/HidBridge.h"

#include <memory>
#include <mutex>

class TBase_HidDecoder : public TBase_Decoder {
public:
    static constexpr uint32_t BaudRate = 38400;
    // Bytes asked for per read.
    static constexpr int ReadChunk = 4;

    // bus: where the bridge is looked for; none takes hidapi.
    TBase_HidDecoder(const TDecoder_Services &services, std::unique_ptr<IHidBus> bus = nullptr, int nameTextId = -1,
                     int16_t sourceCode = -1);
    ~TBase_HidDecoder() override;

    bool OpenDevice();
    bool CloseDevice();
    bool IsDeviceOpen() const;
    // Decoder thread.
    void ReadDevice();
    bool WriteDevice(const uint8_t *bytes, int n);

    // The UART settings as the bridge reported them at opening.
    const THidUartConfig &UartConfig() const { return m_uartConfig; }

protected:
    // Decoder thread: parse ReceiveBuffer and consume what was dealt with.
    virtual void ParseBuffer() = 0;
    void CloseLink() override { CloseDevice(); }

    TByteBuffer &ReceiveBuffer() { return m_receiveBuffer; }

private:
    const std::unique_ptr<IHidBus> m_bus;
    THidUartConfig m_uartConfig;

    mutable std::mutex m_deviceLock;
    std::unique_ptr<THidUart> m_uart;  // guarded by m_deviceLock; none: closed

    TByteBuffer m_receiveBuffer;
};
