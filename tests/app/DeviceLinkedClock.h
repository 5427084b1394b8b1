#pragma once
// A clock for the decoders of a program under test whose simulated device
// keeps a clock the test sets by hand.

#include "common/Clock.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The decoders' clock beside a simulated device whose clock the test moves
// by hand: where the device's clock moved further than real time since it
// was last read, this clock moves on as far, so the device's clock runs
// with the decoders' as a real device's does (the program judges each
// passing's time against where the device's clock should stand).
class TDeviceLinkedClock final : public IMonotonicClock {
public:
    int64_t NowMs() const override { return SystemClock().NowMs() + skewMs_.load(); }
    // The device's clock reads deviceMicros now.
    void DeviceReads(int64_t deviceMicros)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t deviceMs = deviceMicros / 1000;
        if (read_ && deviceMs > lastDeviceMs_) {
            const int64_t due = lastReadMs_ + (deviceMs - lastDeviceMs_);
            const int64_t now = NowMs();
            if (due > now)
                skewMs_ += due - now;
        }
        read_ = true;
        lastDeviceMs_ = deviceMs;
        lastReadMs_ = NowMs();
    }

private:
    std::atomic<int64_t> skewMs_{0};
    std::mutex mutex_;
    bool read_ = false;
    int64_t lastDeviceMs_ = 0;
    int64_t lastReadMs_ = 0;
};
