// Starting a decoder never holds up the main thread: for a silent device of
// every family the manager's CreateDecoder returns without waiting for the
// device's answer, and so does freeing it in the middle of its start-up. A
// device whose start waits for an answer fails later, on the main thread,
// with the manager's start failure (text 11033 with the decoder's name), and
// the next Restart builds it again; a device that needs no answer has
// started at once. Freeing a decoder in the middle of its start-up hears
// nothing more of it.

#include "decoders/AmbRcDecoder.h"
#include "decoders/DecoderManager.h"
#include "decoders/RobiLapDecoder.h"
#include "decoders/SerialDevice.h"

#include "DecoderTestKit.h"
#include "FakeHidBridge.h"
#include "FakeUsbBus.h"
#include "RobiLapSimulator.h"
#include "SimulatorKit.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// The start-up waits of the serial and USB devices, shortened for the
// failures; and far beyond the hang guard, so that a call that waited for
// the device could not return within it.
constexpr int AnswerLimitMs = 1500;
constexpr int EndlessAnswerMs = 10 * HangGuardMs;

// The program's device classes, with silent fakes behind the USB and HID
// links, the answer time given and the stack size given to their threads
// (0: the system's).
class TSilentFactory final : public IDecoder_Factory {
public:
    explicit TSilentFactory(int answerLimitMs, unsigned stackSize = 0)
        : m_answerLimitMs(answerLimitMs), m_stackSize(stackSize) {}

    std::unique_ptr<TBase_Decoder> CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                 const TDecoder_Services &services) override {
        std::unique_ptr<TBase_Decoder> decoder = Create(interfaceType, decoderType, services);
        if (decoder)
            decoder->SetStackSize(m_stackSize);
        return decoder;
    }

    std::shared_ptr<TFakeUsbState> usbDevice = std::make_shared<TFakeUsbState>();
    std::shared_ptr<TFakeBridge> bridge = std::make_shared<TFakeBridge>();

private:
    std::unique_ptr<TBase_Decoder> Create(uint8_t interfaceType, uint8_t decoderType,
                                          const TDecoder_Services &services) {
        if (interfaceType == DecoderLink::kUsbHid && decoderType == DecoderKind::kAMBrc) {
            auto decoder = std::make_unique<TAmbRC_USBDecoder>(services, TDecoder(),
                                                               std::make_unique<TFakeUsbBus>(usbDevice));
            decoder->SetIdentifyTimeoutMs(m_answerLimitMs);
            return decoder;
        }
        if (interfaceType == DecoderLink::kUsbHid && decoderType == DecoderKind::kRobiLap)
            return std::make_unique<TRobiLap_HidDecoder>(services, std::make_unique<TFakeHidBus>(bridge));
        std::unique_ptr<TBase_Decoder> decoder = TDecoder_DefaultFactory().CreateDecoder(interfaceType, decoderType,
                                                                                          services);
        if (auto *serial = dynamic_cast<TBase_SerialDevice *>(decoder.get()))
            serial->SetAnswerLimitMs(m_answerLimitMs);
        if (auto *ambrc = dynamic_cast<TAmbRC_ComDecoder *>(decoder.get()))
            ambrc->SetIdentifyTimeoutMs(m_answerLimitMs);
        return decoder;
    }

    const int m_answerLimitMs;
    const unsigned m_stackSize;
};

struct TSilentCase {
    const char *name;
    uint8_t decoderType;
    uint8_t link;
    // Whether the start waits for the device's answer (and so fails).
    bool waitsForAnswer;
};

void PrintTo(const TSilentCase &c, std::ostream *out) {
    *out << c.name;
}

class SilentDeviceStart : public ::testing::TestWithParam<TSilentCase> {
protected:
    SilentDeviceStart()
        : texts({{11033, QStringLiteral("Could not start '%s'")},
                 {TAmbRC_ComDecoder::NameTextId, QStringLiteral("AMBrc")},
                 {TRobiLap_ComDecoder::NameTextId, QStringLiteral("RobiLap")}}) {}
    ~SilentDeviceStart() override { manager.reset(); }

    // A manager whose active entry is the case's device, with the answer
    // time given.
    void NewManager(int answerLimitMs, unsigned stackSize = 0) {
        manager.reset();
        kit.messages.posts.clear();
        TDecoder_Services services = kit.Services();
        services.Texts = &texts;
        manager = std::make_unique<TCore_DecoderManager>(kit.folder.path(), services, nullptr,
                                                         std::make_unique<TSilentFactory>(answerLimitMs, stackSize));
        const TSilentCase &c = GetParam();
        manager->Decoders().SetActiveType(DecoderKind::kRobiLap);  // chosen by the user
        TDecoder *entry = manager->Decoders().GetActiveDecoder();
        ASSERT_NE(entry, nullptr);
        entry->DecoderType = c.decoderType;
        entry->InterfaceType = c.link;
        entry->PortName = simulator.SlavePath();
        entry->UsbVendorId = 0x1234;
        entry->UsbProductId = 0x5678;
        entry->UsbEndpoint = 0x81;
    }

    // Runs a call and tells whether it came back before the hang guard:
    // well before any device's answer time here.
    template <class F>
    static bool Returns(F call) {
        QElapsedTimer timer;
        timer.start();
        call();
        return timer.elapsed() < HangGuardMs;
    }

    int StartFailures() const {
        int count = 0;
        for (const auto &post : kit.messages.posts)
            count += post.text.startsWith(QStringLiteral("Could not start '")) ? 1 : 0;
        return count;
    }

    TDecoderTestServices kit;
    TMapTexts texts;
    // A device that never says anything.
    TPtySimulator simulator;
    std::unique_ptr<TCore_DecoderManager> manager;
};

// The device would take longer than the hang guard to give up (and the
// decoder's clock stands still): a start or a free that waited for it would
// not return in time.
TEST_P(SilentDeviceStart, NeverHoldsUpTheMainThread) {
    const TSilentCase &c = GetParam();
    ASSERT_TRUE(simulator.IsOpen());
    NewManager(EndlessAnswerMs);

    ASSERT_TRUE(Returns([&] { manager->CreateDecoder(); }));
    ASSERT_TRUE(manager->HasDecoder());
    EXPECT_EQ(manager->IsStarting(), c.waitsForAnswer);
    EXPECT_EQ(manager->CreatedType(), c.waitsForAnswer ? DecoderKind::kNone : c.decoderType);
    // Asked again while it starts, the manager lets the start go on.
    const TBase_Decoder *starting = manager->ActiveDecoder();
    ASSERT_TRUE(Returns([&] { manager->CreateDecoder(); }));
    EXPECT_EQ(manager->ActiveDecoder(), starting);

    ASSERT_TRUE(Returns([&] { manager->FreeDecoder(); }));
    EXPECT_FALSE(manager->HasDecoder());
    EXPECT_FALSE(manager->IsStarting());
    EXPECT_EQ(StartFailures(), 0);
}

TEST_P(SilentDeviceStart, FailsLaterOnTheMainThreadAndIsBuiltAgainByARestart) {
    const TSilentCase &c = GetParam();
    ASSERT_TRUE(simulator.IsOpen());
    NewManager(AnswerLimitMs);
    // The clock of the RobiLap start-up runs throughout.
    TQuietLineClock time(kit.clock, [] { return false; });

    manager->CreateDecoder();
    ASSERT_TRUE(manager->HasDecoder());
    if (!c.waitsForAnswer) {
        EXPECT_FALSE(manager->IsStarting());
        EXPECT_EQ(manager->CreatedType(), c.decoderType);
        EXPECT_EQ(StartFailures(), 0);
        return;
    }
    EXPECT_TRUE(manager->IsStarting());
    EXPECT_EQ(manager->StartingType(), c.decoderType);
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kNone);

    // The failure arrives later, on the main thread, as a failed start.
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return StartFailures() > 0; }));
    // A silent device may also be reported offline meanwhile: the failure
    // is the post that says so.
    const auto failed = std::find_if(kit.messages.posts.begin(), kit.messages.posts.end(), [](const auto &post) {
        return post.text.startsWith(QStringLiteral("Could not start '"));
    });
    ASSERT_NE(failed, kit.messages.posts.end());
    const auto &failure = *failed;
    EXPECT_EQ(failure.title, QStringLiteral("DecoderManager"));
    EXPECT_EQ(failure.text, QStringLiteral("Could not start '%1'").arg(manager->ActiveDecoder()->GetName()));
    EXPECT_FALSE(manager->IsStarting());
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kNone);

    // The pair was forgotten: a restart builds the decoder again, and
    // freeing it in the middle of its start-up is final. The decoder that
    // failed kept trying meanwhile without a word.
    manager->Restart();
    EXPECT_TRUE(manager->IsStarting());
    EXPECT_NE(manager->ActiveDecoder(), nullptr);
    ASSERT_TRUE(Returns([&] { manager->FreeDecoder(); }));
    EXPECT_FALSE(manager->HasDecoder());
    EXPECT_FALSE(manager->IsStarting());
    TDecoderTestServices::PumpUntil([] { return false; }, AnswerLimitMs + 200);
    EXPECT_EQ(StartFailures(), 1);
}

// A decoder whose thread the system cannot create (here: a stack below the
// least a thread takes) has failed its start at once, told as any start
// that fails: the manager's start failure, or for the USB link the failure
// of its link.
TEST_P(SilentDeviceStart, ADecoderWhoseThreadCannotStartHasFailedItsStart) {
    const TSilentCase &c = GetParam();
    ASSERT_TRUE(simulator.IsOpen());
    NewManager(EndlessAnswerMs, 1);

    ASSERT_TRUE(Returns([&] { manager->CreateDecoder(); }));
    ASSERT_TRUE(manager->HasDecoder());
    EXPECT_FALSE(manager->IsStarting());
    EXPECT_EQ(manager->CreatedType(), DecoderKind::kNone);
    EXPECT_FALSE(manager->ActiveDecoder()->IsRunning());
    const QString told = c.decoderType == DecoderKind::kAMBrc && c.link == DecoderLink::kUsbHid
                             ? QStringLiteral("#11031")
                             : QStringLiteral("Could not start '%1'").arg(manager->ActiveDecoder()->GetName());
    int failures = 0;
    for (const auto &post : kit.messages.posts) {
        if (post.kind == smError && post.title == QStringLiteral("DecoderManager") && post.text == told)
            ++failures;
    }
    EXPECT_EQ(failures, 1);
    ASSERT_TRUE(Returns([&] { manager->FreeDecoder(); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, SilentDeviceStart,
    ::testing::Values(TSilentCase{"AMBrcSerial", DecoderKind::kAMBrc, DecoderLink::kSerial, true},
                      TSilentCase{"AMBrcUsb", DecoderKind::kAMBrc, DecoderLink::kUsbHid, true},
                      TSilentCase{"AMBrc3Serial", DecoderKind::kAMBrc3, DecoderLink::kSerial, false},
                      TSilentCase{"AMB20", DecoderKind::kAMB20, DecoderLink::kSerial, false},
                      TSilentCase{"ILap", DecoderKind::kILap, DecoderLink::kSerial, true},
                      TSilentCase{"KyoshoLapZ", DecoderKind::kKyoshoLapZ, DecoderLink::kSerial, true},
                      TSilentCase{"KyoshoICTag", DecoderKind::kKyoshoICTag, DecoderLink::kSerial, false},
                      TSilentCase{"RfLapCounter", DecoderKind::kRfLapCounter, DecoderLink::kSerial, false},
                      TSilentCase{"RobiLapSerial", DecoderKind::kRobiLap, DecoderLink::kSerial, true},
                      TSilentCase{"RobiLapBridge", DecoderKind::kRobiLap, DecoderLink::kUsbHid, true},
                      TSilentCase{"GiroZ", DecoderKind::kGiroZ, DecoderLink::kSerial, false}),
    [](const ::testing::TestParamInfo<TSilentCase> &info) { return std::string(info.param.name); });

// A device whose start-up on the decoder thread answers as the test says.
class TScriptedStartUp final : public TBase_Decoder {
public:
    explicit TScriptedStartUp(const TDecoder_Services &services) : TBase_Decoder(services) {}
    ~TScriptedStartUp() override { Stop(); }

    bool SettingsChanged() override { return true; }
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool Initialize() override {
        RequestStartUp();
        return true;
    }
    bool SyncDecoderTime(TRaceStart) override { return true; }

    std::atomic<bool> answers = true;

protected:
    bool StartUp() override { return answers.load(); }
};

// A reconnect's start-up that fails later says so with the reconnect's own
// text; one that succeeds says nothing.
TEST(DecoderStartUp, AReconnectsFailedStartUpIsReportedWhenItEnds) {
    TDecoderTestServices kit;
    TScriptedStartUp decoder(kit.Services());
    std::vector<bool> outcomes;
    decoder.SetOnStartUp([&](TBase_Decoder &, bool started) { outcomes.push_back(started); });
    ASSERT_TRUE(InitializeAndAwaitStartUp(decoder));

    decoder.answers = false;
    ASSERT_TRUE(decoder.Reconnect());
    EXPECT_TRUE(decoder.IsStartingUp());
    EXPECT_TRUE(kit.messages.posts.empty());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsStartingUp(); }));
    EXPECT_FALSE(decoder.LastStartUpSucceeded());
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("#11016"));
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));

    decoder.answers = true;
    ASSERT_TRUE(decoder.Reconnect());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return !decoder.IsStartingUp(); }));
    EXPECT_TRUE(decoder.LastStartUpSucceeded());
    EXPECT_EQ(kit.messages.posts.size(), 1u);
    ExpectStopsPromptly(decoder);
}

} // namespace
