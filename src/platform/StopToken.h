#pragma once
// Waits and reads that a stop request ends.
//
// A worker thread is asked to stop through its stop token (TCore_WorkerThread
// hands out its own). Everything a worker blocks in takes that token: the
// waits below, the main-thread port's CallAndWait, and a
// std::condition_variable_any waited on with the token. Each returns within a
// fraction of a second after the stop request, so an owner can join its
// workers with a deadline.
//
// The token is the standard one: a default-made token belongs to no stop
// source and is never stopped.

#include <cstddef>
#include <stop_token>

using TStopToken = std::stop_token;

// Sleeps ms milliseconds, or until stop is requested, whichever comes first;
// a negative ms sleeps until stop is requested. True when stop was requested
// (also before the call). With a token that can never be stopped an unlimited
// wait returns false at once instead of blocking forever.
bool WaitForStop(const TStopToken &stop, int ms);

// How a read ended.
enum class TReadState {
    Data,      // Size bytes were read
    TimedOut,  // nothing arrived within the time-out
    Stopped,   // stop was requested (before or during the read)
    Closed,    // the other end closed the stream or line
    Failed,    // the read failed; Error holds errno
};

struct TReadResult {
    TReadState State = TReadState::Failed;
    std::size_t Size = 0;
    int Error = 0;
};

// How often a blocked read looks at its stop token.
constexpr int StopPollSliceMs = 50;

// Reads what is there, up to size bytes, from a file descriptor (socket,
// pipe, serial line, pseudo-terminal), waiting up to timeoutMs for the first
// byte (negative: until data, end or stop). The wait polls the descriptor in
// slices of StopPollSliceMs, so a stop request ends it within that time. The
// descriptor may be blocking or not.
TReadResult ReadOrStop(int fd, void *buffer, std::size_t size, int timeoutMs, const TStopToken &stop);
