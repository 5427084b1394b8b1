#pragma once
// File-descriptor helpers the link bases share: waiting for a descriptor to
// become readable or writable without outliving a stop request, and writing
// a whole block to a non-blocking descriptor.

#include "platform/StopToken.h"

#include <cstdint>

// How a wait for a descriptor ended.
enum class TFdWait {
    Ready,     // the descriptor is ready for what was asked
    TimedOut,  // not ready within the time-out
    Stopped,   // stop was requested
    Broken,    // the descriptor reports an error or a hang-up, or is none
};

// Waits up to timeoutMs (0: just looks) until fd is ready for events (POLLIN
// or POLLOUT), in slices that look at the stop token.
TFdWait WaitForFd(int fd, short events, int timeoutMs, const TStopToken &stop);

// Writes n bytes to a non-blocking descriptor, waiting up to timeoutMs in
// all for it to take them. Returns the count written; fewer than n when the
// time ran out, stop was requested or the write failed (error then holds
// errno, else 0).
int64_t WriteAllOrStop(int fd, const void *bytes, int64_t n, int timeoutMs, const TStopToken &stop, int &error);
