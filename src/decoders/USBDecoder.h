#pragma once
// The USB link of the decoders: a device found by the vendor and product id
// of its entry (libusb-1.0 through IUsbBus, UsbBus.h), read from the entry's
// endpoint and written to the same endpoint number in the other direction.
//
// Every read waits at most ReadTimeoutMs, so a device that never answers
// cannot keep the decoder thread from stopping. Each step of OpenDevice
// writes a line into the Debug log. Both directions are logged as text while
// LogCommunication is on.
//
// The device class implements Connect, Disconnect and Initialize with these
// and its thread rounds (RunRound) with ReadDevice.
//
// A read or write of an open device that fails (it was unplugged) loses the
// link (DecoderBase.h): the device is closed, the decoder goes off line at
// once and the decoder thread opens it again (Connect) once it is back.
//
// Threads: the handle is guarded against closing while in use; a read holds
// the guard for at most ReadTimeoutMs.

#include "decoders/DecoderBase.h"
#include "decoders/UsbBus.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <mutex>

class TDecoder;

class TBase_USBDecoder : public TBase_Decoder {
public:
    static constexpr int ReadTimeoutMs = 100;
    static constexpr int WriteTimeoutMs = 1000;
    static constexpr int ReadSize = 1024;

    // settings: the configured entry; the decoder keeps its own copy
    // (Settings), which the decoder manager refreshes on a restart. bus:
    // where the device is looked for; none takes libusb.
    TBase_USBDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId = -1,
                     int16_t sourceCode = -1, std::unique_ptr<IUsbBus> bus = nullptr);
    ~TBase_USBDecoder() override;

    // The open device differs from the entry in its vendor id, product id or
    // endpoint (or no device is open).
    bool SettingsChanged() override;

    // Opens the first device with the entry's ids and claims its interface;
    // false when none is configured, attached or accessible.
    bool OpenDevice();
    void CloseDevice();
    bool IsDeviceOpen() const;
    // Decoder thread: what arrived within ReadTimeoutMs (empty when nothing
    // or no device), as 8-bit text.
    QByteArray ReadDevice();
    bool WriteDevice(const QByteArray &text);

protected:
    void CloseLink() override { CloseDevice(); }

private:
    void DebugLine(const QString &text) const;

    const std::unique_ptr<IUsbBus> m_bus;
    mutable std::mutex m_deviceLock;
    std::unique_ptr<IUsbDevice> m_device;  // guarded by m_deviceLock; none: closed
    // What the open device was opened with (0 while closed); guarded by
    // m_deviceLock.
    int m_openVendorId = 0;
    int m_openProductId = 0;
    int m_openEndpoint = 0;
};
