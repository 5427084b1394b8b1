#pragma once
// The HID-to-UART bridge (Silicon Labs CP2110, vendor 0x10C4, product 0x86B9)
// that the RobiLap decoder is attached through.
//
// The bridge is a HID device that carries a UART:
// - data reports in both directions: the report id is the count of data
//   bytes that follow (1 to 63);
// - feature reports: UART enable (0x41, one byte), purge of the FIFOs (0x43:
//   1 transmit, 2 receive, 3 both) and the UART configuration (0x50: baud
//   rate as 4 bytes big-endian, parity, flow control, data bits as 0-3 for 5
//   to 8, stop bits as 0 short, 1 long).
//
// IHidBus and IHidDevice are the small part of hidapi the bridge needs, so
// that tests run the protocol against an in-memory bridge; THidapiBus is the
// real one (hidraw). THidUart speaks the report protocol over a device.
//
// On Linux the user needs access to the hidraw node; the README gives the
// udev rule.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One opened HID device; every call returns the count of bytes moved, 0 for
// a read that timed out, -1 on failure. Reports start with their report id.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    virtual int Write(const uint8_t *report, size_t size) = 0;
    virtual int Read(uint8_t *report, size_t size, int timeoutMs) = 0;
    virtual int SendFeature(const uint8_t *report, size_t size) = 0;
    // report[0] holds the id of the feature report wanted.
    virtual int GetFeature(uint8_t *report, size_t size) = 0;
};

class IHidBus {
public:
    virtual ~IHidBus() = default;
    // The count of attached devices with these ids; -1 when the bus cannot
    // be searched.
    virtual int CountDevices(uint16_t vendorId, uint16_t productId) = 0;
    // The index-th of them (0 first), or none.
    virtual std::unique_ptr<IHidDevice> Open(uint16_t vendorId, uint16_t productId, int index) = 0;
};

// hidapi over hidraw.
class THidapiBus final : public IHidBus {
public:
    THidapiBus();
    ~THidapiBus() override;
    int CountDevices(uint16_t vendorId, uint16_t productId) override;
    std::unique_ptr<IHidDevice> Open(uint16_t vendorId, uint16_t productId, int index) override;

private:
    bool m_initialised = false;
};

struct THidUartConfig {
    uint32_t BaudRate = 0;
    uint8_t DataBits = 3;     // 0-3: 5 to 8 bits
    uint8_t Parity = 0;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0;     // 0 short (one), 1 long
    uint8_t FlowControl = 0;  // 0 none, 1 hardware
};

// The report protocol of the bridge over one opened device.
class THidUart {
public:
    static constexpr uint16_t VendorId = 0x10C4;
    static constexpr uint16_t ProductId = 0x86B9;
    static constexpr uint8_t ReportUartEnable = 0x41;
    static constexpr uint8_t ReportPurgeFifos = 0x43;
    static constexpr uint8_t ReportUartConfig = 0x50;
    static constexpr int MaxDataPerReport = 63;

    explicit THidUart(std::unique_ptr<IHidDevice> device);

    bool SetUartEnabled(bool enabled);
    // which: 1 transmit, 2 receive, 3 both.
    bool PurgeFifos(uint8_t which);
    bool GetUartConfig(THidUartConfig &config);
    bool SetUartConfig(const THidUartConfig &config);
    // Up to wanted bytes of what the bridge received, waiting up to
    // timeoutMs for a report; bytes of a report beyond wanted are kept for
    // the next read. -1 on failure.
    int Read(uint8_t *bytes, int wanted, int timeoutMs);
    // Sends n bytes in data reports; the count written (-1 on failure).
    int Write(const uint8_t *bytes, int n);

private:
    std::unique_ptr<IHidDevice> m_device;
    std::vector<uint8_t> m_pending;  // read from a report, not yet handed out
};
