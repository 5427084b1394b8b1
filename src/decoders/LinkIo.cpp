/*
 * Waits on descriptors and writes whole blocks under one overall time limit, with a stop request
 * able to end either early. WriteAllOrStop writes first and calls WaitForFd only when the
 * descriptor takes nothing more, handing it the time that is left.
 */
#include "decoders/LinkIo.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

TFdWait WaitForFd(int fd, short events, int timeoutMs, const TStopToken &stop) {
    if (fd < 0)
        return TFdWait::Broken;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (stop.stop_requested())
            return TFdWait::Stopped;
        // Worked out anew each round, so neither a finished slice nor a signal (EINTR) stretches
        // the time-out.
        const int left = std::max<int64_t>(0, timeoutMs - timer.elapsed());
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, std::min(left, StopPollSliceMs));
        if (ready < 0 && errno != EINTR)
            return TFdWait::Broken;
        if (ready > 0) {
            // Readiness goes before a hang-up reported with it, so that data received before the
            // peer left can still be read.
            if (watch.revents & events)
                return TFdWait::Ready;
            return TFdWait::Broken;  // POLLERR, POLLHUP or POLLNVAL alone
        }
        // The time left was measured before the poll, so a time-out is reported only after a last
        // look that did not wait. With a time-out of 0 that is the first one.
        if (left == 0)
            return stop.stop_requested() ? TFdWait::Stopped : TFdWait::TimedOut;
    }
}

int64_t WriteAllOrStop(int fd, const void *bytes, int64_t n, int timeoutMs, const TStopToken &stop, int &error) {
    error = 0;
    if (fd < 0 || !bytes || n <= 0)
        return 0;
    struct stat info {};
    // MSG_NOSIGNAL and MSG_DONTWAIT exist only for send, which works only on sockets; other
    // descriptors, such as a serial port, go through write and must be non-blocking themselves.
    const bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    const auto *data = static_cast<const uint8_t *>(bytes);
    QElapsedTimer timer;
    timer.start();
    int64_t written = 0;
    while (written < n) {
        // A peer that is gone must not raise SIGPIPE in the program.
        const ssize_t result = socket ? ::send(fd, data + written, size_t(n - written), MSG_NOSIGNAL | MSG_DONTWAIT)
                                      : ::write(fd, data + written, size_t(n - written));
        if (result > 0) {
            written += result;
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        const int left = int(std::max<int64_t>(0, timeoutMs - timer.elapsed()));
        const TFdWait wait = WaitForFd(fd, POLLOUT, left, stop);
        if (wait == TFdWait::Broken) {
            // Let the next write tell what went wrong.
            const ssize_t probe = socket ? ::send(fd, data + written, size_t(n - written), MSG_NOSIGNAL | MSG_DONTWAIT)
                                         : ::write(fd, data + written, size_t(n - written));
            if (probe > 0) {
                written += probe;
                continue;
            }
            // A wait that reported a broken descriptor must end with an error set, so EPIPE stands
            // in when the probe names none.
            error = probe < 0 && errno != EAGAIN ? errno : EPIPE;
            break;
        }
        // A time-out or a stop leaves error at 0; the caller knows it by the short count alone.
        if (wait != TFdWait::Ready)
            break;
    }
    return written;
}
