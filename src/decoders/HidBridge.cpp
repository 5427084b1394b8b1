/*
 * Reaches a UART through HID reports, using hidapi. The bus lists the devices with the wanted ids
 * and opens one by its position in that list; the opened device passes its calls straight on to
 * hidapi. THidUart owns such a device and turns settings and byte streams into reports. Input
 * bytes beyond what a caller asked for wait in m_pending, which the next read empties before it
 * touches the device.
 */
#include "decoders/HidBridge.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>

namespace {

// Owns the handle, which must not be null: Open builds one only after hidapi returned a handle,
// and the destructor closes it.
class THidapiDevice final : public IHidDevice {
public:
    explicit THidapiDevice(hid_device *handle) : m_handle(handle) {}
    ~THidapiDevice() override { hid_close(m_handle); }
    int Write(const uint8_t *report, size_t size) override { return hid_write(m_handle, report, size); }
    int Read(uint8_t *report, size_t size, int timeoutMs) override {
        return hid_read_timeout(m_handle, report, size, timeoutMs);
    }
    int SendFeature(const uint8_t *report, size_t size) override {
        return hid_send_feature_report(m_handle, report, size);
    }
    int GetFeature(uint8_t *report, size_t size) override { return hid_get_feature_report(m_handle, report, size); }

private:
    hid_device *m_handle;
};

} // namespace

// hid_init returns 0 on success; after a failure CountDevices gives -1 and Open gives none.
THidapiBus::THidapiBus() : m_initialised(hid_init() == 0) {}

THidapiBus::~THidapiBus() {
    // hid_exit would pull the library from under other users in the process:
    // it stays initialised.
}

int THidapiBus::CountDevices(uint16_t vendorId, uint16_t productId) {
    if (!m_initialised)
        return -1;
    hid_device_info *devices = hid_enumerate(vendorId, productId);
    int count = 0;
    for (hid_device_info *d = devices; d; d = d->next)
        ++count;
    hid_free_enumeration(devices);
    return count;
}

std::unique_ptr<IHidDevice> THidapiBus::Open(uint16_t vendorId, uint16_t productId, int index) {
    if (!m_initialised || index < 0)
        return nullptr;
    hid_device_info *devices = hid_enumerate(vendorId, productId);
    hid_device *handle = nullptr;
    int i = 0;
    for (hid_device_info *d = devices; d; d = d->next, ++i) {
        if (i == index) {
            // The path belongs to the enumeration, so the device is opened before the list is
            // freed; the handle outlives it.
            handle = hid_open_path(d->path);
            break;
        }
    }
    hid_free_enumeration(devices);
    if (!handle)
        return nullptr;
    return std::make_unique<THidapiDevice>(handle);
}

THidUart::THidUart(std::unique_ptr<IHidDevice> device) : m_device(std::move(device)) {}

bool THidUart::SetUartEnabled(bool enabled) {
    const uint8_t report[] = {ReportUartEnable, uint8_t(enabled ? 1 : 0)};
    return m_device && m_device->SendFeature(report, sizeof report) == int(sizeof report);
}

bool THidUart::PurgeFifos(uint8_t which) {
    const uint8_t report[] = {ReportPurgeFifos, which};
    if (!m_device || m_device->SendFeature(report, sizeof report) != int(sizeof report))
        return false;
    // Bit 1 selects the receive side, so 2 and 3 also drop the bytes already fetched from the
    // bridge, while 1 keeps them.
    if (which & 2)
        m_pending.clear();
    return true;
}

bool THidUart::GetUartConfig(THidUartConfig &config) {
    uint8_t report[9] = {ReportUartConfig};
    if (!m_device || m_device->GetFeature(report, sizeof report) < int(sizeof report))
        return false;
    // Big-endian: 38400 is 0x9600 and arrives as 00 00 96 00. A failed or short report returned
    // earlier, so config is then left as it was.
    config.BaudRate = uint32_t(report[1]) << 24 | uint32_t(report[2]) << 16 | uint32_t(report[3]) << 8 | report[4];
    config.Parity = report[5];
    config.FlowControl = report[6];
    config.DataBits = report[7];
    config.StopBits = report[8];
    return true;
}

bool THidUart::SetUartConfig(const THidUartConfig &config) {
    const uint8_t report[9] = {ReportUartConfig,
                               uint8_t(config.BaudRate >> 24),
                               uint8_t(config.BaudRate >> 16),
                               uint8_t(config.BaudRate >> 8),
                               uint8_t(config.BaudRate),
                               config.Parity,
                               config.FlowControl,
                               config.DataBits,
                               config.StopBits};
    return m_device && m_device->SendFeature(report, sizeof report) == int(sizeof report);
}

int THidUart::Read(uint8_t *bytes, int wanted, int timeoutMs) {
    if (!m_device || !bytes || wanted <= 0)
        return m_device ? 0 : -1;
    // Kept bytes are handed out without waiting, even when there are fewer than wanted; one call
    // reads at most one report.
    if (m_pending.empty()) {
        uint8_t report[64];
        const int size = m_device->Read(report, sizeof report, timeoutMs);
        if (size < 0)
            return -1;
        // Other input reports (none but data reports are expected) carry no
        // UART bytes.
        if (size > 1 && report[0] >= 1 && report[0] <= MaxDataPerReport) {
            // A report may be shorter than its id announces, so the bytes really read set the
            // limit. With 10 data bytes and wanted 4, three calls return 4, 4 and 2.
            const int count = std::min<int>(report[0], size - 1);
            m_pending.assign(report + 1, report + 1 + count);
        }
    }
    const int count = std::min<int>(wanted, int(m_pending.size()));
    if (count == 0)
        return 0;
    std::memcpy(bytes, m_pending.data(), size_t(count));
    m_pending.erase(m_pending.begin(), m_pending.begin() + count);
    return count;
}

// Splits the block into reports of at most 63 data bytes: 100 bytes go out as 63 and 37, each
// behind its count as report id. If a later report fails, the result is the count sent before it;
// -1 means that nothing was sent.
int THidUart::Write(const uint8_t *bytes, int n) {
    if (!m_device || (!bytes && n > 0))
        return -1;
    int written = 0;
    while (written < n) {
        const int count = std::min(MaxDataPerReport, n - written);
        uint8_t report[64];
        report[0] = uint8_t(count);
        std::memcpy(report + 1, bytes + written, size_t(count));
        if (m_device->Write(report, size_t(count) + 1) != count + 1)
            return written > 0 ? written : -1;
        written += count;
    }
    return written;
}
