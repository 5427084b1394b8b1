/*
 * Blocks the calling thread for a time or on a descriptor, yet lets a stop request end the block
 * early. The sleep is woken through the token itself; poll knows nothing of tokens, so the read
 * waits in short slices and looks at the token between them.
 */
#include "platform/StopToken.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

bool WaitForStop(const TStopToken &stop, int ms) {
    if (stop.stop_requested())
        return true;
    if (ms < 0 && !stop.stop_possible())
        return false;
    // The wait registers a stop callback that wakes this condition variable;
    // nothing else ever notifies it.
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    // Always false, so a spurious wake-up goes back to waiting; only a stop or the time-out ends
    // it.
    const auto never = [] { return false; };
    if (ms < 0)
        wake.wait(guard, stop, never);
    else
        wake.wait_for(guard, stop, std::chrono::milliseconds(ms), never);
    return stop.stop_requested();
}

TReadResult ReadOrStop(int fd, void *buffer, std::size_t size, int timeoutMs, const TStopToken &stop) {
    if (size == 0)
        return {TReadState::Failed, 0, EINVAL};
    // poll() skips a negative descriptor silently: it would only time out.
    if (fd < 0)
        return {TReadState::Failed, 0, EBADF};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsedMs = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    for (;;) {
        if (stop.stop_requested())
            return {TReadState::Stopped};
        int slice = StopPollSliceMs;
        // With 120 ms allowed the slices are about 50, 50 and 20. The lower bound of 0 matters
        // after an overrun: poll takes a negative time-out as no limit.
        if (timeoutMs >= 0)
            slice = int(std::clamp<long long>(timeoutMs - elapsedMs(), 0, slice));

        pollfd watch{fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, slice);
        if (ready < 0 && errno != EINTR)
            return {TReadState::Failed, 0, errno};
        if (ready > 0) {
            if (watch.revents & POLLNVAL)
                return {TReadState::Failed, 0, EBADF};
            // A hang-up or error without data also gets here; the read's result tells them apart.
            const ssize_t count = ::read(fd, buffer, size);
            if (count > 0)
                return {TReadState::Data, std::size_t(count)};
            if (count == 0)
                return {TReadState::Closed};
            // A pseudo-terminal whose other side was closed reads EIO.
            if (errno == EIO)
                return {TReadState::Closed, 0, errno};
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return {TReadState::Failed, 0, errno};
        }
        // Checked after the poll, so a time-out of 0 still looks once for data.
        if (timeoutMs >= 0 && elapsedMs() >= timeoutMs)
            return stop.stop_requested() ? TReadResult{TReadState::Stopped} : TReadResult{TReadState::TimedOut};
    }
}
