/*
 * Opens a USB device through libusb and moves bytes over its two endpoints. Open starts the
 * library on first use, finds the device by its ids, looks up in its descriptors how each endpoint
 * transfers, claims the interface of the read endpoint and hands the handle to a TLibusbDevice.
 * From then on that object owns the handle and gives it back when freed. The library context
 * belongs to the bus and is shared by the devices it opens, so it has to outlive them.
 */
#include "decoders/UsbBus.h"

#include <libusb.h>

#include <algorithm>

namespace {

// The interface that holds the endpoint, and whether the endpoint is an
// interrupt one; false when the active configuration has no such endpoint.
bool FindEndpoint(libusb_device *device, uint8_t address, int &interfaceNumber, bool &interrupt) {
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || !config)
        return false;
    bool found = false;
    // The found flag stands in all three loop conditions, so the first match ends the whole
    // search. Without a match the two output arguments keep what the caller put in, which Open
    // relies on for the write endpoint.
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface &iface = config->interface[i];
        for (int a = 0; a < iface.num_altsetting && !found; ++a) {
            const libusb_interface_descriptor &alt = iface.altsetting[a];
            for (int e = 0; e < alt.bNumEndpoints && !found; ++e) {
                const libusb_endpoint_descriptor &ep = alt.endpoint[e];
                if (ep.bEndpointAddress != address)
                    continue;
                found = true;
                interfaceNumber = alt.bInterfaceNumber;
                // The low two bits of bmAttributes hold the transfer type, and the higher bits
                // carry other details. The mask makes the comparison work whatever those are.
                interrupt = (ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
            }
        }
    }
    // The descriptor was allocated by libusb and must be freed by it. The search leaves its loops
    // through the flag and not by a return, so this line is reached on a match as well.
    libusb_free_config_descriptor(config);
    return found;
}

QString Outcome(bool ok) {
    return ok ? QStringLiteral("OK") : QStringLiteral("failed");
}

class TLibusbDevice final : public IUsbDevice {
public:
    TLibusbDevice(libusb_device_handle *handle, int interfaceNumber, uint8_t readEndpoint, bool interruptRead,
                  uint8_t writeEndpoint, bool interruptWrite)
        : m_handle(handle), m_interface(interfaceNumber), m_readEndpoint(readEndpoint),
          m_interruptRead(interruptRead), m_writeEndpoint(writeEndpoint), m_interruptWrite(interruptWrite) {}
    // The interface is released while the handle is still open; after libusb_close the handle may
    // no longer be used.
    ~TLibusbDevice() override {
        libusb_release_interface(m_handle, m_interface);
        libusb_close(m_handle);
    }

    int Read(uint8_t *bytes, int size, int timeoutMs) override {
        int moved = 0;
        const int result = Transfer(m_readEndpoint, m_interruptRead, bytes, size, moved, timeoutMs);
        // A time-out may still have brought bytes.
        if (result != 0 && result != LIBUSB_ERROR_TIMEOUT)
            return -1;
        return moved;
    }

    // A time-out is no failure here: it returns the count moved so far, which may be 0. After
    // another error the count is held below size: if 8 of 8 bytes moved but the transfer failed, 7
    // is returned, so a caller that compares with the full size sees the failure.
    int Write(const uint8_t *bytes, int size, int timeoutMs) override {
        int moved = 0;
        // libusb takes the buffer as writable; it does not change an OUT buffer.
        const int result = Transfer(m_writeEndpoint, m_interruptWrite, const_cast<uint8_t *>(bytes), size, moved,
                                    timeoutMs);
        // A failure never counts as all written.
        if (result != 0 && result != LIBUSB_ERROR_TIMEOUT)
            return moved > 0 ? std::min(moved, size - 1) : -1;
        return moved;
    }

private:
    // libusb has a separate call for each transfer type, chosen here by what the descriptor said.
    // The count is cleared first, so a call that fails early reports 0 bytes.
    int Transfer(uint8_t endpoint, bool interrupt, uint8_t *data, int size, int &moved, int timeoutMs) {
        moved = 0;
        return interrupt ? libusb_interrupt_transfer(m_handle, endpoint, data, size, &moved, unsigned(timeoutMs))
                         : libusb_bulk_transfer(m_handle, endpoint, data, size, &moved, unsigned(timeoutMs));
    }

    libusb_device_handle *const m_handle;
    const int m_interface;
    const uint8_t m_readEndpoint;
    const bool m_interruptRead;
    const uint8_t m_writeEndpoint;
    const bool m_interruptWrite;
};

} // namespace

TLibusbBus::~TLibusbBus() {
    if (m_context)
        libusb_exit(m_context);
}

std::unique_ptr<IUsbDevice> TLibusbBus::Open(uint16_t vendorId, uint16_t productId, uint8_t readEndpoint,
                                             uint8_t writeEndpoint, const TDebugLine &debugLine) {
    const auto debug = [&debugLine](const QString &line) {
        if (debugLine)
            debugLine(line);
    };
    // The context is created by the first opening and kept for later ones. After a failure it is
    // null again, so the next call tries anew and the destructor has nothing to free.
    if (!m_context && libusb_init(&m_context) != 0) {
        m_context = nullptr;
        debug(QStringLiteral("< libusb_init -> failed"));
        return nullptr;
    }
    libusb_device_handle *handle = libusb_open_device_with_vid_pid(m_context, vendorId, productId);
    debug(QStringLiteral("< libusb_open_device_with_vid_pid -> ") + Outcome(handle != nullptr));
    if (!handle)
        return nullptr;
    int interfaceNumber = 0;
    bool interruptRead = false;
    bool interruptWrite = false;
    const bool hasRead = FindEndpoint(libusb_get_device(handle), readEndpoint, interfaceNumber, interruptRead);
    int writeInterface = interfaceNumber;
    // A missing write endpoint does not stop the opening: the device can still be read, and writes
    // then use the transfer type of the read endpoint.
    if (!FindEndpoint(libusb_get_device(handle), writeEndpoint, writeInterface, interruptWrite))
        interruptWrite = interruptRead;
    debug(QStringLiteral("< endpoint %1 -> %2").arg(QString::number(readEndpoint, 16), Outcome(hasRead)));
    if (!hasRead) {
        // Until TLibusbDevice takes the handle over, each early return has to close it here, or
        // the device would stay open.
        libusb_close(handle);
        return nullptr;
    }
    // Must come before the claim: libusb then detaches a kernel driver while claiming and attaches
    // it again on release. The result is not checked, since not every platform supports this and
    // the claim itself shows whether the device can be used.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, interfaceNumber);
    debug(QStringLiteral("< libusb_claim_interface %1 -> %2")
              .arg(QString::number(interfaceNumber), QString::fromLatin1(libusb_error_name(claimed))));
    if (claimed != 0) {
        libusb_close(handle);
        return nullptr;
    }
    return std::make_unique<TLibusbDevice>(handle, interfaceNumber, readEndpoint, interruptRead, writeEndpoint,
                                           interruptWrite);
}
