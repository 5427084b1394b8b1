/*
 * Keeps one USB device handle for a decoder and moves bytes through it with bounded waits.
 * OpenDevice takes the ids and endpoints from the settings and remembers them, so that
 * SettingsChanged can later compare the open device with the entry. The handle and those
 * remembered values share one mutex. It is not recursive, so a method that holds it must not call
 * CloseDevice or report a lost link before letting go.
 */
#include "decoders/USBDecoder.h"

#include "decoders/DecoderConfig.h"
#include "platform/LogFile.h"

TBase_USBDecoder::TBase_USBDecoder(const TDecoder_Services &services, const TDecoder &settings, int nameTextId,
                                   int16_t sourceCode, std::unique_ptr<IUsbBus> bus)
    : TBase_Decoder(services, nameTextId, sourceCode), m_bus(bus ? std::move(bus) : std::make_unique<TLibusbBus>())
{
    SetSettings(settings);
}

TBase_USBDecoder::~TBase_USBDecoder() {
    Stop();
    CloseDevice();
}

bool TBase_USBDecoder::OpenDevice() {
    // Closes before taking the lock below, as CloseDevice takes the same one. It also means that a
    // failed opening leaves no device and zeroed ids behind.
    CloseDevice();
    const int vendorId = Settings().UsbVendorId;
    const int productId = Settings().UsbProductId;
    DebugLine(QStringLiteral("> USB device %1:%2")
                  .arg(QString::number(vendorId, 16).rightJustified(4, u'0'),
                       QString::number(productId, 16).rightJustified(4, u'0')));
    // Zero counts as not configured. This also keeps negative ids from reaching the uint16_t
    // casts, where -1 would turn into 65535.
    if (vendorId <= 0 || productId <= 0) {
        DebugLine(QStringLiteral("< no USB device configured"));
        return false;
    }

    std::lock_guard guard(m_deviceLock);
    // The bus reports its steps through DebugLine while m_deviceLock is held, so DebugLine must
    // not touch the device or its lock.
    m_device = m_bus->Open(uint16_t(vendorId), uint16_t(productId), Settings().UsbReadEndpoint(),
                           Settings().UsbWriteEndpoint(), [this](const QString &line) { DebugLine(line); });
    if (!m_device)
        return false;
    m_openVendorId = vendorId;
    m_openProductId = productId;
    m_openEndpoint = Settings().UsbEndpoint;
    DebugLine(QStringLiteral("> DeviceHandle: open"));
    return true;
}

void TBase_USBDecoder::CloseDevice() {
    std::lock_guard guard(m_deviceLock);
    m_device.reset();
    m_openVendorId = m_openProductId = m_openEndpoint = 0;
}

bool TBase_USBDecoder::SettingsChanged() {
    const TDecoder entry = Settings();
    std::lock_guard guard(m_deviceLock);
    return !m_device || m_openVendorId != entry.UsbVendorId || m_openProductId != entry.UsbProductId ||
           m_openEndpoint != entry.UsbEndpoint;
}

bool TBase_USBDecoder::IsDeviceOpen() const {
    std::lock_guard guard(m_deviceLock);
    return m_device != nullptr;
}

QByteArray TBase_USBDecoder::ReadDevice() {
    QByteArray bytes(ReadSize, '\0');
    // Stays -1 when no device is open; the open flag then tells that case from a failed read,
    // which gives -1 too.
    int moved = -1;
    bool open = false;
    {
        std::lock_guard guard(m_deviceLock);
        open = m_device != nullptr;
        if (open)
            moved = m_device->Read(reinterpret_cast<uint8_t *>(bytes.data()), ReadSize, ReadTimeoutMs);
    }
    // Reported only after the guard's block has ended: losing the link closes the device, and
    // CloseDevice locks m_deviceLock itself.
    if (open && moved < 0) {
        LinkLost(QStringLiteral("the USB device failed to read: it was unplugged"));
        return {};
    }
    if (moved < 0) {
        // No device: the round waits on its own.
        WaitForStop(IdleRoundMs);
        return {};
    }
    bytes.truncate(moved);
    if (!bytes.isEmpty()) {
        NoteBytesRead();
        LogCommunication(bytes, lkReceived, false);
    }
    return bytes;
}

bool TBase_USBDecoder::WriteDevice(const QByteArray &text) {
    int moved = 0;
    {
        std::lock_guard guard(m_deviceLock);
        if (!m_device)
            return false;
        moved = m_device->Write(reinterpret_cast<const uint8_t *>(text.constData()), int(text.size()), WriteTimeoutMs);
    }
    if (moved < 0)
        LinkLost(QStringLiteral("the USB device failed to write: it was unplugged"));
    if (moved > 0)
        LogCommunication(text.left(moved), lkSent, false);
    // A partial write is logged with the bytes that went out but still returns false: 3 of 5 bytes
    // moved is a failure without a lost link.
    return moved == text.size();
}

void TBase_USBDecoder::DebugLine(const QString &text) const {
    if (Services().LogManager)
        Services().LogManager->WriteLog(TCore_LogManager::DebugLogId, text, lkInfo);
}
