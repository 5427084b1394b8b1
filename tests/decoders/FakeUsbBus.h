#pragma once
// An in-memory USB bus with one device for the tests of the USB decoders:
// the test plays the bytes the device sends and reads what the decoder wrote;
// a responder may answer every write, as the device would.

#include "decoders/UsbBus.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// What the bus, its device and the test share.
struct TFakeUsbState {
    // Bytes the device has sent that the decoder has not read yet.
    void Play(const QByteArray &bytes) {
        {
            std::lock_guard guard(lock);
            incoming += bytes;
        }
        arrived.notify_all();
    }
    QByteArray Written() const {
        std::lock_guard guard(lock);
        return written;
    }
    void SetAttached(bool value) {
        std::lock_guard guard(lock);
        attached = value;
    }
    // The device is pulled out: it is no longer found, and an open device
    // fails from now on. PlugIn puts it back (a new device to open).
    void Unplug() {
        {
            std::lock_guard guard(lock);
            attached = false;
            ++plugging;
            incoming.clear();
        }
        arrived.notify_all();
    }
    void PlugIn() {
        std::lock_guard guard(lock);
        attached = true;
    }
    // Sees each block the decoder writes; returns the device's answer.
    void SetResponder(std::function<QByteArray(const QByteArray &written)> responder) {
        std::lock_guard guard(lock);
        respond = std::move(responder);
    }

    mutable std::mutex lock;
    std::condition_variable arrived;
    QByteArray incoming;
    QByteArray written;
    bool attached = true;
    bool unplugged = false;
    int opens = 0;
    // Counts the unplugs: a device opened before the last one has failed.
    int plugging = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t readEndpoint = 0;
    uint8_t writeEndpoint = 0;
    std::function<QByteArray(const QByteArray &)> respond;
};

class TFakeUsbDevice final : public IUsbDevice {
public:
    // The state's lock is held.
    explicit TFakeUsbDevice(std::shared_ptr<TFakeUsbState> state)
        : m_state(std::move(state)), m_plugging(m_state->plugging) {}

    int Read(uint8_t *bytes, int size, int timeoutMs) override {
        std::unique_lock guard(m_state->lock);
        m_state->arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !m_state->incoming.isEmpty() || Gone(); });
        if (Gone())
            return -1;
        const int n = std::min<int>(size, int(m_state->incoming.size()));
        std::copy_n(m_state->incoming.constData(), n, reinterpret_cast<char *>(bytes));
        m_state->incoming.remove(0, n);
        return n;
    }

    int Write(const uint8_t *bytes, int size, int timeoutMs) override {
        (void)timeoutMs;
        const QByteArray block(reinterpret_cast<const char *>(bytes), size);
        QByteArray reply;
        {
            std::lock_guard guard(m_state->lock);
            if (Gone())
                return -1;
            m_state->written += block;
            if (m_state->respond)
                reply = m_state->respond(block);
        }
        if (!reply.isEmpty())
            m_state->Play(reply);
        return size;
    }

private:
    // The state's lock is held.
    bool Gone() const { return m_state->unplugged || m_state->plugging != m_plugging; }

    const std::shared_ptr<TFakeUsbState> m_state;
    const int m_plugging;
};

class TFakeUsbBus final : public IUsbBus {
public:
    explicit TFakeUsbBus(std::shared_ptr<TFakeUsbState> state) : m_state(std::move(state)) {}

    std::unique_ptr<IUsbDevice> Open(uint16_t vendorId, uint16_t productId, uint8_t readEndpoint,
                                     uint8_t writeEndpoint, const TDebugLine &debugLine) override {
        std::lock_guard guard(m_state->lock);
        if (debugLine)
            debugLine(QStringLiteral("< fake device -> %1").arg(m_state->attached ? "OK" : "failed"));
        if (!m_state->attached)
            return nullptr;
        ++m_state->opens;
        m_state->vendorId = vendorId;
        m_state->productId = productId;
        m_state->readEndpoint = readEndpoint;
        m_state->writeEndpoint = writeEndpoint;
        return std::make_unique<TFakeUsbDevice>(m_state);
    }

private:
    const std::shared_ptr<TFakeUsbState> m_state;
};
