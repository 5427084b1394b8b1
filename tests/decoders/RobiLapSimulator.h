#pragma once
// A simulated RobiLap decoder: the frames it sends, and a device that
// answers the program's commands as the real one does. It plugs into the
// pseudo-terminal simulator (as a responder) and into the in-memory
// HID-to-UART bridge (on the bridge's output).
//
// Time: the decoder pauses after its start steps (commands 0 and 100); with
// a stepped clock the device lets that time pass on receiving them, as if it
// took its time before the next command. The quiet line at the start needs
// time without bytes: TQuietLineClock lets it pass while the decoder is not
// yet line-quiet.

#include "DecoderTestKit.h"

#include "decoders/RobiLapProtocol.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace RobiLapFrames {

// A frame of the given body (from the code on) with its length and checksum.
inline QByteArray Frame(const QByteArray &body) {
    QByteArray frame;
    frame.append(char(body.size() + 2));
    frame.append('\0');
    frame.append(body);
    frame[1] = char(RobiLap::Checksum(frame));
    return frame;
}

inline QByteArray LittleEndian(uint32_t value, int width) {
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

inline QByteArray Answer(uint8_t code, uint8_t status = 0) {
    return Frame(QByteArray() + char(code) + char(status));
}

// A status frame with the decoder's number at offset 7 (the device sends
// its clock at offset 3).
inline QByteArray Status(uint16_t decoderId) {
    return Frame(QByteArray(1, char(RobiLap::StatusCode)) + QByteArray(4, '\x01') + LittleEndian(decoderId, 2) +
                 QByteArray(2, '\0'));
}

// A passing; the device's transponders have numbers up to
// RobiLap::MaxTransponder.
inline QByteArray Passing(uint32_t transponder, uint32_t decoderTime, uint8_t hits, uint8_t strength) {
    return Frame(QByteArray(1, char(RobiLap::PassingCode)) + LittleEndian(transponder, 4) +
                 LittleEndian(decoderTime, 4) + char(hits) + char(strength));
}

// The counter record, the answer to command 101.
inline QByteArray Counter(uint32_t value) {
    return Frame(QByteArray(1, '\xE5') + LittleEndian(value, 4) + QByteArray(28, '\x5A'));
}

} // namespace RobiLapFrames

// The device's side of the handshake and of the clock reset.
class TRobiLapDevice {
public:
    explicit TRobiLapDevice(TSteppedClock *clock = nullptr) : m_clock(clock) {}

    // How the device behaves; change any time.
    std::atomic<bool> answerHello = true;
    std::atomic<uint8_t> helloStatus = 0;
    // 0: the counter record does not come.
    std::atomic<uint32_t> counterValue = 0x01020304;
    std::atomic<uint8_t> clockResetStatus = 0;
    // Sent right after the counter record; set before the decoder runs.
    QByteArray alsoWithCounter;

    // Takes the command frames from the front of pending (any thread) and
    // returns the answers. Bytes that start no command frame are skipped.
    QByteArray Respond(QByteArray &pending) {
        QByteArray out;
        while (!pending.isEmpty()) {
            if (pending[0] != '\x03') {
                pending.remove(0, 1);
                continue;
            }
            if (pending.size() < 3)
                break;
            const auto command = uint8_t(pending[2]);
            pending.remove(0, 3);
            {
                std::lock_guard guard(m_lock);
                m_commands.push_back(command);
            }
            out += Answer(command);
        }
        return out;
    }
    // The same for bytes that arrive one block at a time (the bridge).
    QByteArray Take(const QByteArray &bytes) {
        std::lock_guard guard(m_pendingLock);
        m_pending += bytes;
        return Respond(m_pending);
    }

    std::vector<uint8_t> Commands() const {
        std::lock_guard guard(m_lock);
        return m_commands;
    }
    int CountOf(uint8_t command) const {
        int count = 0;
        for (uint8_t c : Commands())
            count += c == command ? 1 : 0;
        return count;
    }

private:
    QByteArray Answer(uint8_t command) {
        switch (command) {
        case RobiLap::CmdHello:
            return answerHello ? RobiLapFrames::Answer(RobiLap::AnswerHello, helloStatus) : QByteArray();
        case RobiLap::CmdCounter:
            return (counterValue ? RobiLapFrames::Counter(counterValue) : QByteArray()) + alsoWithCounter;
        case RobiLap::CmdClockReset:
            return RobiLapFrames::Answer(RobiLap::AnswerClockReset, clockResetStatus);
        case RobiLap::CmdStart:
        case RobiLap::CmdStartDone:
            if (m_clock)
                m_clock->Advance(TRobiLap_Session::StepPauseMs);
            return QByteArray();
        default:
            return QByteArray();
        }
    }

    TSteppedClock *const m_clock;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_commands;  // guarded by m_lock
    std::mutex m_pendingLock;
    QByteArray m_pending;  // guarded by m_pendingLock
};

// Lets the stepped clock run (StepMs every millisecond) while quiet() is
// false, so that a decoder finds its line quiet; stands still otherwise.
class TQuietLineClock {
public:
    static constexpr int StepMs = 25;

    TQuietLineClock(TSteppedClock &clock, std::function<bool()> quiet)
        : m_thread([this, &clock, quiet = std::move(quiet)] {
              while (!m_stop) {
                  if (!quiet())
                      clock.Advance(StepMs);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~TQuietLineClock() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
