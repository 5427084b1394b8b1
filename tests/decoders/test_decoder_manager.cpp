// The decoder manager with a fake decoder factory: starting the active entry's
// decoder and its failures, Restart after the settings were saved (nothing
// changed, a setting the link does not compare, a pair without a device
// class, a failed start), the status panel texts, the heat-start requests and
// freeing the decoder.

#include "decoders/DecoderManager.h"

#include "common/IniFile.h"

#include "DecoderTestKit.h"
#include "SimulatorKit.h"


#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// What the test says the fake devices do, and what they were asked. A device
// that tries its link again calls Connect on its own thread: the calls are
// kept under a lock.
struct TFakeScript {
    // Back to the start: every device succeeds, nothing was asked.
    void Reset() {
        connectResult = initializeResult = syncResult = true;
        ClearCalls();
        created = freed = 0;
    }
    void Add(std::string call) {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }
    // Every call of every fake device, in order ("Connect", "Sync4", "Free" ...).
    std::vector<std::string> Calls() const {
        std::lock_guard guard(lock);
        return calls;
    }
    void ClearCalls() {
        std::lock_guard guard(lock);
        calls.clear();
    }

    std::atomic<bool> connectResult = true;
    bool initializeResult = true;
    bool syncResult = true;
    int created = 0;
    int freed = 0;

private:
    mutable std::mutex lock;
    std::vector<std::string> calls;  // guarded by lock
};

// A device that compares its open link as a link base does: the port, the
// baud rate, data and stop bits, the address and the TCP port, not the parity
// or the flow flags.
class TFakeDevice final : public TBase_Decoder {
public:
    static constexpr int NameTextId = 1191;

    TFakeDevice(const TDecoder_Services &services, TFakeScript &script)
        : TBase_Decoder(services, NameTextId, 3), m_script(script) {
        ++m_script.created;
    }
    ~TFakeDevice() override {
        Stop();
        ++m_script.freed;
        m_script.Add("Free");
    }

    bool SettingsChanged() override {
        const TDecoder now = Settings();
        return now.SerialPortName() != m_open.SerialPortName() || now.BaudRate != m_open.BaudRate ||
               now.GetDataBits() != m_open.GetDataBits() || now.GetStopBits() != m_open.GetStopBits() ||
               now.Address() != m_open.Address() || now.Port != m_open.Port;
    }
    bool Connect() override {
        m_script.Add("Connect");
        m_open = Settings();
        SetConnected(m_script.connectResult);
        return m_script.connectResult;
    }
    bool Disconnect() override {
        m_script.Add("Disconnect");
        SetConnected(false);
        return true;
    }
    bool Initialize() override {
        m_script.Add("Initialize");
        return m_script.initializeResult;
    }
    bool PrepareHeatStart() override {
        m_script.Add("PrepareHeatStart");
        return true;
    }
    bool SyncDecoderTime(TRaceStart mode) override {
        m_script.Add("Sync" + std::to_string(int(mode)));
        return m_script.syncResult;
    }

    using TBase_Decoder::LinkLost;

private:
    TFakeScript &m_script;
    TDecoder m_open;
};

// Makes fake devices for the pairs that have a device class.
class TFakeFactory final : public IDecoder_Factory {
public:
    explicit TFakeFactory(TFakeScript &script) : m_script(script) {}

    std::unique_ptr<TBase_Decoder> CreateDecoder(uint8_t interfaceType, uint8_t decoderType,
                                                 const TDecoder_Services &services) override {
        // (interface, type) pairs of AMBrc3, RobiLap and Ha-VIS RFID.
        static const std::set<std::pair<uint8_t, uint8_t>> kClasses = {
            {DecoderLink::kSerial, DecoderKind::kAMBrc3}, {DecoderLink::kTcp, DecoderKind::kAMBrc3},
            {DecoderLink::kSerial, DecoderKind::kRobiLap}, {DecoderLink::kUsbHid, DecoderKind::kRobiLap},
            {DecoderLink::kTcp, DecoderKind::kHaVisRFID}};
        if (!kClasses.count({interfaceType, decoderType}))
            return nullptr;
        return std::make_unique<TFakeDevice>(services, m_script);
    }

private:
    TFakeScript &m_script;
};

class TRecordingStatus final : public IDecoder_StatusDisplay {
public:
    void ShowDecoderStatus(const QString &text) override { texts.push_back(text); }
    QString Last() const { return texts.empty() ? QString() : texts.back(); }
    std::vector<QString> texts;
};

// A manager on the default decoder list of a temporary program folder.
class DecoderManagerTest : public ::testing::Test {
protected:
    DecoderManagerTest()
        : texts({{TFakeDevice::NameTextId, QStringLiteral("AMBrc3")},
                 {11033, QStringLiteral("Could not start '%s'")},
                 {TBase_Decoder::LinkLostTextId, QStringLiteral("Link to '%s' lost")},
                 {TBase_Decoder::LinkBackTextId, QStringLiteral("Link to '%s' back")}}) {
        NewManager();
    }

    // A fresh manager on the saved list, with a fresh script.
    void NewManager() {
        manager.reset();
        script.Reset();
        kit.messages.posts.clear();
        status.texts.clear();
        TDecoder_Services services = kit.Services();
        services.Texts = &texts;
        manager = std::make_unique<TCore_DecoderManager>(kit.folder.path(), services, &status,
                                                         std::make_unique<TFakeFactory>(script));
    }

    // Makes the first entry of the type the only active one, on that link,
    // as the settings dialog would; the manager is not told.
    TDecoder &Use(uint8_t decoderType, uint8_t link) {
        manager->Decoders().SetActiveType(decoderType);
        TDecoder *entry = manager->Decoders().FindByType(decoderType);
        EXPECT_NE(entry, nullptr);
        entry->InterfaceType = link;
        entry->PortName = QStringLiteral("/dev/ttyFAKE0");
        return *entry;
    }

    // Runs the start-up with a serial AMBrc3 that starts completely.
    TDecoder &Started() {
        TDecoder &entry = Use(DecoderKind::kAMBrc3, DecoderLink::kSerial);
        manager->CreateDecoder();
        EXPECT_EQ(manager->CreatedType(), DecoderKind::kAMBrc3);
        script.ClearCalls();
        kit.messages.posts.clear();
        status.texts.clear();
        return entry;
    }

    void ExpectPair(uint8_t decoderType, uint8_t link) const {
        EXPECT_EQ(manager->CreatedType(), decoderType);
        EXPECT_EQ(manager->CreatedInterface(), link);
    }

    void ExpectOneError(const QString &text) const {
        ASSERT_EQ(kit.messages.posts.size(), 1u);
        const auto &post = kit.messages.posts.front();
        EXPECT_EQ(post.kind, smError);
        EXPECT_EQ(post.title, QStringLiteral("DecoderManager"));
        EXPECT_EQ(post.lifetimeMs, 10000);
        EXPECT_EQ(post.text, text);
    }

    std::vector<QString> Posted() const {
        std::vector<QString> texts;
        for (const auto &post : kit.messages.posts)
            texts.push_back(post.text);
        return texts;
    }

    using TCalls = std::vector<std::string>;

    TDecoderTestServices kit;
    TMapTexts texts;
    TFakeScript script;
    TRecordingStatus status;
    std::unique_ptr<TCore_DecoderManager> manager;
};

TEST_F(DecoderManagerTest, StartsTheActiveEntrysDecoderWithAnOfflinePanel) {
    TDecoder &entry = Use(DecoderKind::kAMBrc3, DecoderLink::kSerial);
    entry.WatchDog = false;
    entry.LogCommunication = true;
    manager->CreateDecoder();

    EXPECT_EQ(script.Calls(), (TCalls{"Connect", "Initialize", "Sync4"}));
    ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kSerial);
    ASSERT_NE(manager->ActiveDecoder(), nullptr);
    EXPECT_TRUE(manager->HasDecoder());
    // The decoder works on its own copy of the entry, with its switches.
    EXPECT_EQ(manager->ActiveDecoder()->Settings().SerialPortName(), QStringLiteral("/dev/ttyFAKE0"));
    EXPECT_FALSE(manager->ActiveDecoder()->IsWatchdogEnabled());
    EXPECT_TRUE(manager->ActiveDecoder()->IsLogCommunication());
    // Two leading blanks at creation.
    EXPECT_EQ(status.texts, (std::vector<QString>{QStringLiteral("  AMBrc3 : Offline")}));
    EXPECT_TRUE(kit.messages.posts.empty());

    // A second start with the same pair leaves the running decoder alone.
    manager->CreateDecoder();
    EXPECT_EQ(script.created, 1);
    EXPECT_EQ(script.Calls().size(), 3u);
}

// The status callback: one leading blank, on the main thread also when the
// decoder's own thread notices the change.
TEST_F(DecoderManagerTest, StatusPanelFollowsTheDecoder) {
    Started();
    TBase_Decoder &decoder = *manager->ActiveDecoder();
    decoder.SetWatchdogEnabled(true);

    decoder.DataReceived();
    EXPECT_EQ(status.Last(), QStringLiteral(" AMBrc3 : Online"));
    kit.clock.Advance(TBase_Decoder::WatchdogSilenceMs + 1);
    decoder.CheckWatchdog();
    EXPECT_EQ(status.Last(), QStringLiteral(" AMBrc3 : Offline"));

    // From another thread the text arrives through the main thread.
    status.texts.clear();
    std::thread worker([&decoder] { decoder.DataReceived(); });
    worker.join();
    EXPECT_TRUE(status.texts.empty());
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([this] { return !status.texts.empty(); }));
    EXPECT_EQ(status.Last(), QStringLiteral(" AMBrc3 : Online"));

    // Without a decoder the panel says so.
    TFakeScript otherScript;
    TFakeDevice stray(kit.Services(), otherScript);
    manager->FreeDecoder();
    manager->DecoderStatusChanged(stray, true);
    EXPECT_EQ(status.Last(), QStringLiteral(" Undefined : Offline"));
}

// Restart after the settings dialog saved: the same pair reconnects only when
// a compared transport setting changed, and the object stays.
TEST_F(DecoderManagerTest, RestartWithTheSamePairReconnectsOnlyForTransportChanges) {
    struct TCase {
        const char *what;
        std::function<void(TDecoder &)> edit;
        bool reconnects;
    };
    const std::vector<TCase> cases = {
        {"nothing", [](TDecoder &) {}, false},
        {"parity", [](TDecoder &e) { e.SetParity(3); }, false},
        {"flow flags", [](TDecoder &e) { e.SWFlow = true; e.WFlow = true; }, false},
        {"baud rate", [](TDecoder &e) { e.BaudRate = 19200; }, true},
        {"port", [](TDecoder &e) { e.PortName = QStringLiteral("/dev/ttyUSB3"); }, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        NewManager();
        TDecoder &entry = Started();
        TBase_Decoder *before = manager->ActiveDecoder();

        c.edit(entry);
        manager->Restart();

        EXPECT_EQ(manager->ActiveDecoder(), before);
        EXPECT_EQ(script.created, 1);
        if (c.reconnects) {
            EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Connect", "Initialize"}));
        } else {
            EXPECT_TRUE(script.Calls().empty());
        }
        EXPECT_TRUE(kit.messages.posts.empty());
        ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kSerial);
        // Nothing visible without a reconnect.
        if (!c.reconnects) {
            EXPECT_TRUE(status.texts.empty());
        }
    }
}

// Ha-VIS RFID has no serial device: the old decoder goes, none comes, nothing
// is said and the panel keeps the old decoder's text. Switching back then
// builds the old decoder anew instead of "reconnecting" one that is gone.
TEST_F(DecoderManagerTest, PairWithoutDeviceClassFreesTheOldDecoderAndForgetsItsPair) {
    Started();
    manager->DecoderStatusChanged(*manager->ActiveDecoder(), true);
    status.texts.clear();

    Use(DecoderKind::kHaVisRFID, DecoderLink::kSerial);
    manager->Restart();

    EXPECT_EQ(manager->ActiveDecoder(), nullptr);
    EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Free"}));
    ExpectPair(DecoderKind::kNone, DecoderLink::kNone);
    EXPECT_TRUE(kit.messages.posts.empty());
    EXPECT_TRUE(status.texts.empty());

    script.ClearCalls();
    Use(DecoderKind::kAMBrc3, DecoderLink::kSerial);
    manager->Restart();
    ASSERT_NE(manager->ActiveDecoder(), nullptr);
    EXPECT_EQ(script.created, 2);
    EXPECT_EQ(script.Calls(), (TCalls{"Connect", "Initialize", "Sync4"}));
    ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kSerial);
}

TEST_F(DecoderManagerTest, ChangingThePairReplacesTheDecoder) {
    Started();
    Use(DecoderKind::kAMBrc3, DecoderLink::kTcp);
    manager->Restart();
    EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Free", "Connect", "Initialize", "Sync4"}));
    EXPECT_EQ(script.created, 2);
    ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kTcp);
}

// A failed start: the message of the step, the pair forgotten, the object
// kept, and the next Restart builds the decoder again although nothing
// changed.
TEST_F(DecoderManagerTest, FailedStartIsReportedAndRebuiltByTheNextRestart) {
    struct TCase {
        const char *what;
        uint8_t type;
        uint8_t link;
        bool connect, initialize, sync;
        QString message;
        TCalls calls;
    };
    const QString startFailed = QStringLiteral("Could not start 'AMBrc3'");
    const std::vector<TCase> cases = {
        {"serial connect", DecoderKind::kAMBrc3, DecoderLink::kSerial, false, true, true, QStringLiteral("#11017"),
         {"Connect"}},
        {"USB connect", DecoderKind::kRobiLap, DecoderLink::kUsbHid, false, true, true, QStringLiteral("#11031"),
         {"Connect"}},
        {"TCP connect", DecoderKind::kAMBrc3, DecoderLink::kTcp, false, true, true, QStringLiteral("#11032"),
         {"Connect"}},
        {"initialize", DecoderKind::kAMBrc3, DecoderLink::kSerial, true, false, true, startFailed,
         {"Connect", "Initialize"}},
        {"first sync", DecoderKind::kAMBrc3, DecoderLink::kTcp, true, true, false, startFailed,
         {"Connect", "Initialize", "Sync4"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        NewManager();
        Use(c.type, c.link);
        script.connectResult = c.connect;
        script.initializeResult = c.initialize;
        script.syncResult = c.sync;
        manager->CreateDecoder();

        EXPECT_EQ(script.Calls(), c.calls);
        ExpectOneError(c.message);
        ExpectPair(DecoderKind::kNone, DecoderLink::kNone);
        EXPECT_NE(manager->ActiveDecoder(), nullptr);

        script.connectResult = true;
        script.initializeResult = script.syncResult = true;
        script.ClearCalls();
        manager->Restart();
        EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Free", "Connect", "Initialize", "Sync4"}));
        EXPECT_EQ(script.created, 2);
        ExpectPair(c.type, c.link);
    }
}

// A start that failed (no device behind the link, or one that did not start)
// is shown once; the decoder then keeps trying on its own thread, silently
// while the device stays away, and once its link is open and its start-up
// ran through it has started: the same object, the created pair set, and a
// message that it is back.
TEST_F(DecoderManagerTest, FailedStartIsTriedAgainUntilTheDeviceStarts) {
    struct TCase {
        const char *what;
        uint8_t link;
        bool connect, initialize;
        QString message;
    };
    const std::vector<TCase> cases = {
        {"no device at the TCP port", DecoderLink::kTcp, false, true, QStringLiteral("#11032")},
        {"no device at the serial port", DecoderLink::kSerial, false, true, QStringLiteral("#11017")},
        {"device did not start", DecoderLink::kSerial, true, false, QStringLiteral("Could not start 'AMBrc3'")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        NewManager();
        Use(DecoderKind::kAMBrc3, c.link);
        script.connectResult = c.connect;
        script.initializeResult = c.initialize;
        const int64_t start = kit.clock.NowMs();
        manager->CreateDecoder();
        ExpectOneError(c.message);
        ExpectPair(DecoderKind::kNone, DecoderLink::kNone);
        TBase_Decoder *decoder = manager->ActiveDecoder();
        ASSERT_NE(decoder, nullptr);
        EXPECT_TRUE(decoder->IsLinkDown());

        // Still away at the first try; the next comes after twice the pause.
        script.connectResult = false;
        script.ClearCalls();
        kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
        ASSERT_TRUE(TDecoderTestServices::PumpUntil(
            [&] { return decoder->NextLinkTryMs() == start + 3 * TBase_Decoder::FirstRetryPauseMs; }));
        EXPECT_EQ(script.Calls(), TCalls{"Connect"});
        EXPECT_EQ(kit.messages.posts.size(), 1u);

        // There at the next.
        script.connectResult = true;
        script.initializeResult = true;
        script.ClearCalls();
        kit.clock.Advance(2 * TBase_Decoder::FirstRetryPauseMs);
        ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return manager->CreatedType() == DecoderKind::kAMBrc3; }));
        EXPECT_EQ(script.Calls(), (TCalls{"Connect", "Initialize", "Sync4"}));
        ExpectPair(DecoderKind::kAMBrc3, c.link);
        EXPECT_EQ(manager->ActiveDecoder(), decoder);
        EXPECT_EQ(script.created, 1);
        EXPECT_EQ(Posted(), (std::vector<QString>{c.message, QStringLiteral("Link to 'AMBrc3' back")}));
        EXPECT_EQ(kit.messages.posts[1].kind, smInformation);
    }
}

// A decoder that started and loses its link stays the created one: the panel
// says off line at once, one message says why, saving the settings unchanged
// does nothing, heat starts are not passed on, and its own thread connects it
// again and runs its start-up.
TEST_F(DecoderManagerTest, LostLinkKeepsTheDecoderUntilItIsBack) {
    Started();
    auto &decoder = static_cast<TFakeDevice &>(*manager->ActiveDecoder());
    decoder.DataReceived();
    ASSERT_EQ(status.Last(), QStringLiteral(" AMBrc3 : Online"));

    decoder.LinkLost(QStringLiteral("the peer closed the connection"));
    EXPECT_EQ(status.Last(), QStringLiteral(" AMBrc3 : Offline"));
    ASSERT_EQ(kit.messages.posts.size(), 1u);
    EXPECT_EQ(kit.messages.posts[0].kind, smError);
    EXPECT_EQ(kit.messages.posts[0].title, QStringLiteral("Decoder Manager"));
    EXPECT_EQ(kit.messages.posts[0].text, QStringLiteral("Link to 'AMBrc3' lost"));
    ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kSerial);

    manager->Restart();
    manager->PrepareHeatStart();
    manager->SyncDecoderTime(TRaceStart::rsSingleStart);
    EXPECT_TRUE(script.Calls().empty());
    EXPECT_EQ(manager->ActiveDecoder(), &decoder);

    decoder.Resume();
    kit.clock.Advance(TBase_Decoder::FirstRetryPauseMs);
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return kit.messages.posts.size() == 2; }));
    EXPECT_EQ(kit.messages.posts[1].text, QStringLiteral("Link to 'AMBrc3' back"));
    EXPECT_EQ(script.Calls(), (TCalls{"Connect", "Initialize", "Sync4"}));
    ExpectPair(DecoderKind::kAMBrc3, DecoderLink::kSerial);
    EXPECT_EQ(script.created, 1);
    decoder.DataReceived();
    ASSERT_TRUE(TDecoderTestServices::PumpUntil([&] { return status.Last() == QStringLiteral(" AMBrc3 : Online"); }));
}

TEST_F(DecoderManagerTest, NoActiveEntryIsReported) {
    for (int i = 0; i < manager->Decoders().Count(); ++i)
        manager->Decoders().Get(i)->SetActive(false);
    manager->CreateDecoder();
    ExpectOneError(QStringLiteral("#11016"));
    EXPECT_EQ(script.created, 0);

    // Restart without an active entry does nothing, not even report.
    kit.messages.posts.clear();
    manager->Restart();
    EXPECT_TRUE(kit.messages.posts.empty());
    EXPECT_EQ(script.created, 0);
}

// The first start writes the default list with no entry chosen (RobiLap is
// only preselected). Neither that start nor the next one, with no device
// attached, starts a decoder or says anything. Once the user has chosen an
// entry, its absent device is reported once per start, with the decoder
// off line in the status bar.
TEST_F(DecoderManagerTest, OnlyTheEntryTheUserChoseIsStarted) {
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start == 1 ? "first start" : "second start");
        if (start == 2)
            NewManager();
        ASSERT_NE(manager->Decoders().GetActiveDecoder(), nullptr);
        EXPECT_EQ(manager->Decoders().GetActiveDecoder()->DecoderType, DecoderKind::kRobiLap);
        script.connectResult = true;
        script.initializeResult = false;  // no device answers
        manager->CreateDecoder();
        manager->Restart();
        EXPECT_EQ(script.created, 0);
        EXPECT_FALSE(manager->HasDecoder());
        EXPECT_TRUE(Posted().empty());
        EXPECT_TRUE(status.texts.empty());
        // The preselection stays out of the file.
        const TIniFile file(manager->Decoders().FileName());
        ASSERT_FALSE(file.ReadSections().isEmpty());
        for (const QString &section : file.ReadSections())
            EXPECT_FALSE(file.ReadBool(section, QStringLiteral("Active"), true)) << section.toStdString();
    }

    // The user chooses the serial RobiLap and saves, as the settings dialog does.
    manager->Decoders().SetActiveType(DecoderKind::kRobiLap);
    TDecoder &entry = *manager->Decoders().GetActiveDecoder();
    entry.InterfaceType = DecoderLink::kSerial;
    entry.PortName = QStringLiteral("/dev/ttyFAKE0");
    ASSERT_TRUE(manager->Decoders().SaveAll());
    for (int start = 3; start <= 4; ++start) {
        SCOPED_TRACE(start);
        NewManager();
        script.initializeResult = false;
        manager->CreateDecoder();
        EXPECT_EQ(script.created, 1);
        ExpectOneError(QStringLiteral("Could not start 'AMBrc3'"));
        EXPECT_EQ(status.texts, (std::vector<QString>{QStringLiteral("  AMBrc3 : Offline")}));
    }
}

TEST_F(DecoderManagerTest, HeatStartRequestsReachOnlyAConnectedDecoder) {
    Started();
    manager->PrepareHeatStart();
    manager->SyncDecoderTime(TRaceStart::rsGroupStart);
    EXPECT_EQ(script.Calls(), (TCalls{"PrepareHeatStart", "Sync1"}));

    manager->FreeDecoder();
    script.ClearCalls();
    manager->PrepareHeatStart();
    manager->SyncDecoderTime(TRaceStart::rsGroupStart);
    EXPECT_TRUE(script.Calls().empty());

    // A decoder that did not connect stays held but hears nothing.
    script.connectResult = false;
    manager->CreateDecoder();
    script.ClearCalls();
    manager->PrepareHeatStart();
    manager->SyncDecoderTime(TRaceStart::rsSingleStart);
    EXPECT_TRUE(script.Calls().empty());
}

// FreeDecoder stops a running decoder thread, disconnects and frees it; the
// manager's destructor does the same.
TEST_F(DecoderManagerTest, FreeDecoderStopsTheThreadAndFreesTheObject) {
    Started();
    manager->ActiveDecoder()->Resume();
    ASSERT_TRUE(manager->ActiveDecoder()->IsRunning());

    {
        THangWatchdog watchdog("FreeDecoder");
        manager->FreeDecoder();
    }
    EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Free"}));
    EXPECT_FALSE(manager->HasDecoder());
    EXPECT_EQ(manager->GetDecoderOffset(), 0);
    ExpectPair(DecoderKind::kNone, DecoderLink::kNone);

    // The next start builds a new decoder.
    manager->CreateDecoder();
    EXPECT_EQ(script.created, 2);
    manager->ActiveDecoder()->Resume();
    script.ClearCalls();
    manager.reset();
    EXPECT_EQ(script.Calls(), (TCalls{"Disconnect", "Free"}));
    EXPECT_EQ(script.freed, 2);
}

// The program's factory behind the manager: the default list's active entry
// (RobiLap) gets its device class, which starts without holding up the main
// thread and is freed in the middle of its start-up at once.
TEST(DecoderDefaultFactory, TheManagerBuildsTheDefaultListsActiveDevice) {
    TDecoderTestServices kit;
    TPtySimulator silentDevice;
    ASSERT_TRUE(silentDevice.IsOpen());
    TCore_DecoderManager manager(kit.folder.path(), kit.Services(), nullptr);
    TDecoder *entry = manager.Decoders().GetActiveDecoder();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->DecoderType, DecoderKind::kRobiLap);
    manager.Decoders().SetActiveType(DecoderKind::kRobiLap);  // the user takes the preselection
    entry->InterfaceType = DecoderLink::kSerial;
    entry->PortName = silentDevice.SlavePath();

    // The silent device's start-up never ends on its own (the decoder's
    // clock stands still): the start and the free return all the same.
    {
        THangWatchdog watchdog("starting and freeing a silent device");
        manager.CreateDecoder();
        ASSERT_TRUE(manager.HasDecoder());
        EXPECT_EQ(manager.ActiveDecoder()->GetSourceCode(), 2);
        EXPECT_TRUE(manager.IsStarting());
        manager.FreeDecoder();
    }
    EXPECT_FALSE(manager.HasDecoder());
    EXPECT_TRUE(kit.messages.posts.empty());
}

} // namespace
