#pragma once
// An in-memory HID-to-UART bridge for the tests of the bridge link and the
// devices behind it: the bus that finds it, the device the decoder opens, and
// the bridge state (UART configuration, data reports in both directions)
// that the test reads and fills.

#include "decoders/HidBridge.h"

#include <QByteArray>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// An in-memory bridge: the UART state the reports change and the data
// reports in both directions. Shared by the bus, its devices and the test.
struct TFakeBridge {
    std::mutex lock;
    int attached = 1;
    bool enabled = false;
    int configWrites = 0;
    std::vector<uint8_t> purges;
    THidUartConfig config{9600, 2, 2, 1, 1};
    std::deque<std::vector<uint8_t>> inputReports;
    QByteArray uartOut;
    std::vector<int> outputReportSizes;
    // How often the bridge was opened.
    int opens = 0;
    // Counts the unplugs: a device opened before the last one has failed.
    int plugging = 0;
    // Hears every block the decoder sent to the UART, outside the lock (it
    // may answer with Receive); set before the decoder runs.
    std::function<void(const QByteArray &bytes)> onUartOut;

    // The bridge is pulled out: it is no longer found, and an open device
    // fails from now on. PlugIn puts it back (a new device to open).
    void Unplug() {
        std::lock_guard guard(lock);
        attached = 0;
        ++plugging;
        inputReports.clear();
    }
    void PlugIn() {
        std::lock_guard guard(lock);
        attached = 1;
    }

    // What the decoder is to receive, in data reports of the given sizes.
    void Receive(const QByteArray &bytes, const std::vector<int> &reportSizes) {
        std::lock_guard guard(lock);
        int from = 0;
        for (size_t i = 0; from < bytes.size(); ++i) {
            const int count = std::min<int>(reportSizes[i % reportSizes.size()], int(bytes.size()) - from);
            std::vector<uint8_t> report(64, 0);
            report[0] = uint8_t(count);
            std::memcpy(report.data() + 1, bytes.constData() + from, size_t(count));
            inputReports.push_back(report);
            from += count;
        }
    }
};

class TFakeHidDevice final : public IHidDevice {
public:
    // Main thread or the bus's caller: the bridge's lock is held.
    explicit TFakeHidDevice(std::shared_ptr<TFakeBridge> bridge)
        : m_bridge(std::move(bridge)), m_plugging(m_bridge->plugging) {}
    int Write(const uint8_t *report, size_t size) override {
        const QByteArray bytes(reinterpret_cast<const char *>(report + 1), qsizetype(size > 0 ? size - 1 : 0));
        {
            std::lock_guard guard(m_bridge->lock);
            if (Gone() || size < 2 || report[0] != size - 1 || report[0] > 63)
                return -1;
            m_bridge->uartOut.append(bytes);
            m_bridge->outputReportSizes.push_back(report[0]);
        }
        if (m_bridge->onUartOut)
            m_bridge->onUartOut(bytes);
        return int(size);
    }
    int Read(uint8_t *report, size_t size, int timeoutMs) override {
        {
            std::lock_guard guard(m_bridge->lock);
            if (Gone())
                return -1;
            if (!m_bridge->inputReports.empty()) {
                const std::vector<uint8_t> next = m_bridge->inputReports.front();
                m_bridge->inputReports.pop_front();
                const size_t n = std::min(size, next.size());
                std::memcpy(report, next.data(), n);
                return int(n);
            }
        }
        QThread::msleep(uint32_t(std::max(timeoutMs, 0)));
        return 0;
    }
    int SendFeature(const uint8_t *report, size_t size) override {
        std::lock_guard guard(m_bridge->lock);
        if (report[0] == THidUart::ReportUartEnable && size == 2)
            m_bridge->enabled = report[1] != 0;
        else if (report[0] == THidUart::ReportPurgeFifos && size == 2)
            m_bridge->purges.push_back(report[1]);
        else if (report[0] == THidUart::ReportUartConfig && size == 9) {
            const uint32_t rate =
                uint32_t(report[1]) << 24 | uint32_t(report[2]) << 16 | uint32_t(report[3]) << 8 | report[4];
            m_bridge->config = {rate, report[7], report[5], report[8], report[6]};
            ++m_bridge->configWrites;
        } else
            return -1;
        return int(size);
    }
    int GetFeature(uint8_t *report, size_t size) override {
        std::lock_guard guard(m_bridge->lock);
        if (report[0] != THidUart::ReportUartConfig || size < 9)
            return -1;
        const THidUartConfig &c = m_bridge->config;
        const uint8_t bytes[9] = {THidUart::ReportUartConfig, uint8_t(c.BaudRate >> 24), uint8_t(c.BaudRate >> 16),
                                  uint8_t(c.BaudRate >> 8), uint8_t(c.BaudRate), c.Parity, c.FlowControl, c.DataBits,
                                  c.StopBits};
        std::memcpy(report, bytes, sizeof bytes);
        return 9;
    }

private:
    // The bridge's lock is held.
    bool Gone() const { return m_bridge->plugging != m_plugging; }

    std::shared_ptr<TFakeBridge> m_bridge;
    const int m_plugging;
};

class TFakeHidBus final : public IHidBus {
public:
    explicit TFakeHidBus(std::shared_ptr<TFakeBridge> bridge) : m_bridge(std::move(bridge)) {}
    int CountDevices(uint16_t vendorId, uint16_t productId) override {
        std::lock_guard guard(m_bridge->lock);
        return vendorId == THidUart::VendorId && productId == THidUart::ProductId ? m_bridge->attached : 0;
    }
    std::unique_ptr<IHidDevice> Open(uint16_t vendorId, uint16_t productId, int index) override {
        if (index >= CountDevices(vendorId, productId))
            return nullptr;
        std::lock_guard guard(m_bridge->lock);
        ++m_bridge->opens;
        return std::make_unique<TFakeHidDevice>(m_bridge);
    }

private:
    std::shared_ptr<TFakeBridge> m_bridge;
};
