#pragma once
// The part of libusb the USB decoder link needs, behind a small interface so
// that tests run a device protocol against an in-memory device; TLibusbBus is
// the real one.
//
// A device is found by its vendor and product id; it is read from one
// endpoint (IN) and written to another (OUT), bulk or interrupt as the
// device's descriptor says.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct libusb_context;

// One opened device; closed when freed.
class IUsbDevice {
public:
    virtual ~IUsbDevice() = default;
    // Up to size bytes from the read endpoint, waiting at most timeoutMs: the
    // count read, 0 when nothing came, -1 when the device failed (unplugged).
    virtual int Read(uint8_t *bytes, int size, int timeoutMs) = 0;
    // The count written to the write endpoint within timeoutMs; -1 when the
    // device failed.
    virtual int Write(const uint8_t *bytes, int size, int timeoutMs) = 0;
};

class IUsbBus {
public:
    // Hears each step of the opening, for the Debug log.
    using TDebugLine = std::function<void(const QString &line)>;

    virtual ~IUsbBus() = default;
    // The first attached device with these ids, its interface claimed; none
    // when it is not attached, not accessible or has no such read endpoint.
    virtual std::unique_ptr<IUsbDevice> Open(uint16_t vendorId, uint16_t productId, uint8_t readEndpoint,
                                             uint8_t writeEndpoint, const TDebugLine &debugLine) = 0;
};

// libusb-1.0.
class TLibusbBus final : public IUsbBus {
public:
    TLibusbBus() = default;
    ~TLibusbBus() override;
    TLibusbBus(const TLibusbBus &) = delete;
    TLibusbBus &operator=(const TLibusbBus &) = delete;

    // The devices it opened must be freed before the bus.
    std::unique_ptr<IUsbDevice> Open(uint16_t vendorId, uint16_t productId, uint8_t readEndpoint,
                                     uint8_t writeEndpoint, const TDebugLine &debugLine) override;

private:
    libusb_context *m_context = nullptr;
};
