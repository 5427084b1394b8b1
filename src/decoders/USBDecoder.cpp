#include "decoders/USBDecoder.h"

#include "decoders/DecoderConfig.h"
#include "platform/LogFile.h"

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
                interrupt = (ep.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_INTERRUPT;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

QString Outcome(bool ok) {
    return ok ? QStringLiteral("OK") : QStringLiteral("failed");
}

int Transfer(libusb_device_handle *handle, uint8_t endpoint, bool interrupt, uint8_t *data, int size, int &moved,
             int timeoutMs) {
    moved = 0;
    return interrupt ? libusb_interrupt_transfer(handle, endpoint, data, size, &moved, unsigned(timeoutMs))
                     : libusb_bulk_transfer(handle, endpoint, data, size, &moved, unsigned(timeoutMs));
}

} // namespace

TBase_USBDecoder::TBase_USBDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                   int16_t sourceCode)
    : TBase_Decoder(services, nameTextId, sourceCode)
{
    SetSettings(settings);
}

TBase_USBDecoder::~TBase_USBDecoder() {
    Stop();
    CloseDevice();
    if (m_context)
        libusb_exit(m_context);
}

bool TBase_USBDecoder::OpenDevice() {
    CloseDevice();
    const int vendorId = Settings().UsbVendorId;
    const int productId = Settings().UsbProductId;
    const uint8_t readEndpoint = Settings().UsbReadEndpoint();
    const uint8_t writeEndpoint = Settings().UsbWriteEndpoint();
    DebugLine(QStringLiteral("> USB device %1:%2")
                  .arg(QString::number(vendorId, 16).rightJustified(4, u'0'),
                       QString::number(productId, 16).rightJustified(4, u'0')));
    if (vendorId <= 0 || productId <= 0) {
        DebugLine(QStringLiteral("< no USB device configured"));
        return false;
    }

    std::lock_guard guard(m_deviceLock);
    if (!m_context && libusb_init(&m_context) != 0) {
        m_context = nullptr;
        DebugLine(QStringLiteral("< libusb_init -> failed"));
        return false;
    }
    libusb_device_handle *handle =
        libusb_open_device_with_vid_pid(m_context, uint16_t(vendorId), uint16_t(productId));
    DebugLine(QStringLiteral("< libusb_open_device_with_vid_pid -> ") + Outcome(handle != nullptr));
    if (!handle)
        return false;
    int interfaceNumber = 0;
    bool interruptRead = false;
    bool interruptWrite = false;
    const bool hasRead = FindEndpoint(libusb_get_device(handle), readEndpoint, interfaceNumber, interruptRead);
    int writeInterface = interfaceNumber;
    if (!FindEndpoint(libusb_get_device(handle), writeEndpoint, writeInterface, interruptWrite))
        interruptWrite = interruptRead;
    DebugLine(QStringLiteral("< endpoint %1 -> %2").arg(QString::number(readEndpoint, 16), Outcome(hasRead)));
    if (!hasRead) {
        libusb_close(handle);
        return false;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, interfaceNumber);
    DebugLine(QStringLiteral("< libusb_claim_interface %1 -> %2")
                  .arg(QString::number(interfaceNumber), QString::fromLatin1(libusb_error_name(claimed))));
    if (claimed != 0) {
        libusb_close(handle);
        return false;
    }
    m_handle = handle;
    m_interface = interfaceNumber;
    m_readEndpoint = readEndpoint;
    m_writeEndpoint = writeEndpoint;
    m_interruptRead = interruptRead;
    m_interruptWrite = interruptWrite;
    DebugLine(QStringLiteral("> DeviceHandle: open"));
    return true;
}

void TBase_USBDecoder::CloseDevice() {
    std::lock_guard guard(m_deviceLock);
    if (!m_handle)
        return;
    libusb_release_interface(m_handle, m_interface);
    libusb_close(m_handle);
    m_handle = nullptr;
}

bool TBase_USBDecoder::IsDeviceOpen() const {
    std::lock_guard guard(m_deviceLock);
    return m_handle != nullptr;
}

QByteArray TBase_USBDecoder::ReadDevice() {
    QByteArray bytes(ReadSize, '\0');
    int moved = -1;
    {
        std::lock_guard guard(m_deviceLock);
        if (m_handle) {
            const int result = Transfer(m_handle, m_readEndpoint, m_interruptRead,
                                        reinterpret_cast<uint8_t *>(bytes.data()), ReadSize, moved, ReadTimeoutMs);
            // A time-out may still have brought bytes.
            if (result != 0 && result != LIBUSB_ERROR_TIMEOUT)
                moved = -1;
        }
    }
    if (moved < 0) {
        // No device, or it failed (unplugged): the round waits on its own.
        WaitForStop(IdleRoundMs);
        return {};
    }
    bytes.truncate(moved);
    if (!bytes.isEmpty())
        LogCommunication(bytes, lkReceived, false);
    return bytes;
}

bool TBase_USBDecoder::WriteDevice(const QByteArray &text) {
    int moved = 0;
    {
        std::lock_guard guard(m_deviceLock);
        if (!m_handle)
            return false;
        QByteArray copy = text;
        const int result = Transfer(m_handle, m_writeEndpoint, m_interruptWrite,
                                    reinterpret_cast<uint8_t *>(copy.data()), int(copy.size()), moved, WriteTimeoutMs);
        if (result != 0)
            moved = std::min<int>(moved, int(text.size()) - 1);
    }
    if (moved > 0)
        LogCommunication(text.left(moved), lkSent, false);
    return moved == text.size();
}

void TBase_USBDecoder::DebugLine(const QString &text) const {
    if (Services().LogManager)
        Services().LogManager->WriteLog(TCore_LogManager::DebugLogId, text, lkInfo);
}
