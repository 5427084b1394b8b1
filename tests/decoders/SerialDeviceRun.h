#pragma once
// One serial decoder of device class T against a simulated device on a
// pseudo-terminal: the test sets up the simulator's answers and the entry,
// Start connects and initialises the decoder and waits for the outcome of
// its start-up, and the passings arrive in the kit's recording sink on the
// main thread.

#include "DecoderTestKit.h"
#include "SimulatorKit.h"

#include "decoders/DecoderConfig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

template <class T>
class TSerialDeviceRun : public ::testing::Test {
protected:
    TSerialDeviceRun() { entry.PortName = simulator.SlavePath(); }
    ~TSerialDeviceRun() override { Finish(); }

    // Builds the decoder for the entry, connects and initialises it, and
    // tells whether its start-up succeeded; with answerLimitMs above 0 the
    // start-up waits no longer than that.
    bool Start(int answerLimitMs = 0) {
        if (!simulator.IsOpen())
            return false;
        decoder = std::make_unique<T>(kit.Services(), entry);
        decoder->SetWatchdogEnabled(entry.WatchDog);
        decoder->SetLogCommunication(entry.LogCommunication);
        decoder->SetAnswerLimitMs(answerLimitMs);
        decoder->SetOnStatus([this](TBase_Decoder &, bool online) { statuses.push_back(online); });
        return decoder->Connect() && InitializeAndAwaitStartUp(*decoder);
    }
    // Stops the thread and disconnects, as the manager frees a decoder.
    void Finish() {
        if (!decoder)
            return;
        EXPECT_TRUE(decoder->Stop(HangGuardMs));
        decoder->Disconnect();
        decoder.reset();
    }

    bool WaitForPassings(size_t count, int timeoutMs = HangGuardMs) {
        return TDecoderTestServices::PumpUntil([&] { return kit.sink.passings.size() >= count; }, timeoutMs);
    }
    // Waits until the last status the decoder reported is online.
    bool StatusShown(bool online) {
        return TDecoderTestServices::PumpUntil([&] { return !statuses.empty() && statuses.back() == online; });
    }
    // Lets the decoder read what the simulator played and settle.
    void Settle(int ms = 100) {
        TDecoderTestServices::PumpUntil([] { return false; }, ms);
    }

    TDecoderTestServices kit;
    TPtySimulator simulator;
    TDecoder entry;
    std::unique_ptr<T> decoder;
    std::vector<bool> statuses;  // main thread
};
