#pragma once
// What the client-network tests share: a clock stepped by hand, a temporary
// program folder with its settings object, recorders of the status bar, the
// notices, the system messages and the log, and helpers that start one
// interface (or the whole manager) listening on 127.0.0.1 at a free port.
//
//     TNetFixture net;
//     auto board = net.StartInterface<TBoard_Interface>(TNet_InterfaceKind::Board);
//     TNetTestClient client;
//     ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(board->PortInUse())));
//
// A test that steps the clock calls Wake() on the interface afterwards, so
// that the server thread looks at its timers again. JoinAccepted connects a
// client and says hello; TNetDispatchedManager runs the whole manager behind
// a real data dispatcher, as the program does.
//
// TServerTestInterface (at the end) is a small interface kind for tests of
// the shared server alone; TServerTestFixture starts it and joins clients.

#include "common/Clock.h"
#include "model/Parameter.h"
#include "network/DataDispatcher.h"
#include "network/InterfaceManager.h"
#include "network/ClientSession.h"
#include "network/InterfaceServer.h"
#include "network/NetServices.h"
#include "network/TextMessage.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"
#include "support/HangGuard.h"
#include "support/NetTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

// A monotonic clock that only moves when the test moves it; any thread may
// read it.
class TNetManualClock final : public IMonotonicClock {
public:
    explicit TNetManualClock(int64_t startMs = 1000000) : m_now(startMs) {}
    int64_t NowMs() const override { return m_now.load(); }
    void Advance(int64_t ms) { m_now += ms; }
    void Set(int64_t ms) { m_now = ms; }

private:
    std::atomic<int64_t> m_now;
};

// System messages as posted, from any thread.
class TNetRecordedMessages final : public ICore_SystemMessages {
public:
    struct TPost {
        int Kind = 0;
        QString Title;
        QString Text;
        int TextId = 0;
        // A message in place of the one of the same key; empty for none.
        QString Key = QString();
        int LifetimeMs = 0;
    };
    void PostText(int kind, const QString &title, const QString &text) override { Add({kind, title, text, 0}); }
    void PostKeyedText(const QString &key, int kind, const QString &title, const QString &text,
                       int lifetimeMs) override {
        Add({kind, title, text, 0, key, lifetimeMs});
    }
    void PostTextId(int kind, const QString &title, int textId) override { Add({kind, title, QString(), textId}); }
    void PostTimedText(int kind, const QString &title, const QString &text, int) override { Add({kind, title, text, 0}); }
    void PostTimedTextId(int kind, const QString &title, int textId, int) override {
        Add({kind, title, QString(), textId});
    }
    std::vector<TPost> Posts() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posts;
    }

private:
    void Add(TPost post) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.push_back(std::move(post));
    }
    mutable std::mutex m_lock;
    std::vector<TPost> m_posts;
};

// A settings section listening on 127.0.0.1 at the port (0: any free one).
inline void ConfigureLoopback(TCore_InterfaceSettings &settings, bool activated, int port, int maxConnections) {
    settings.Activated = activated;
    settings.ListenerAddress = QStringLiteral("127.0.0.1");
    settings.ListenerPort = port;
    settings.MaxConnections = maxConnections;
}

class TNetFixture {
public:
    struct TStatus {
        int Panel = 0;
        QString Text;
    };
    struct TNotice {
        int Kind = 0;
        QString Title;
        int TextId = 0;
        QVariantList Values;
    };

    TNetFixture()
        : Folder(), Parameter(Folder.path()), Log(Folder.path() + QLatin1Char('/')) {
        Services.Platform.LogManager = &Log;
        Services.Platform.SystemMessages = &Messages;
        Services.Clock = &Clock;
        Services.LocalAddresses = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
        Services.ShowStatus = [this](int panel, const QString &text) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_statuses.push_back({panel, text});
        };
        Services.PostNotice = [this](int kind, const QString &title, int textId, const QVariantList &values) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_notices.push_back({kind, title, textId, values});
        };
        Services.State = &State;
        // Ports a reject names; the listeners themselves take free ports.
        Ports.Publisher = 30000;
        Ports.Board = 30001;
        Ports.Signal = 30002;
        Ports.Voice = 30003;
        for (TNet_InterfaceKind kind : {TNet_InterfaceKind::Voice, TNet_InterfaceKind::Board,
                                        TNet_InterfaceKind::Signal, TNet_InterfaceKind::Publisher})
            Configure(kind, false);
    }

    // The settings section of a kind.
    TCore_InterfaceSettings &Settings(TNet_InterfaceKind kind) { return InterfaceSettingsOf(Parameter, kind); }

    // The section on 127.0.0.1, port 0 (any free one).
    void Configure(TNet_InterfaceKind kind, bool activated, int maxConnections = 10) {
        ConfigureLoopback(Settings(kind), activated, 0, maxConnections);
    }

    // An interface of that class, activated and started; a bind failure is
    // left for the test to see (IsListening false).
    template <class Interface, class... Extra>
    std::unique_ptr<Interface> StartInterface(TNet_InterfaceKind kind, int maxConnections = 10, Extra &&...extra) {
        Configure(kind, true, maxConnections);
        auto result = std::make_unique<Interface>(std::forward<Extra>(extra)..., Services, Ports);
        result->SetParameters(&Parameter);
        result->Start();
        return result;
    }

    // The manager with the given kinds activated (on free ports), started.
    std::unique_ptr<TCore_InterfaceManager> StartManager(std::initializer_list<TNet_InterfaceKind> activated,
                                                         int maxConnections = 10) {
        for (TNet_InterfaceKind kind : activated)
            Configure(kind, true, maxConnections);
        auto manager = std::make_unique<TCore_InterfaceManager>(Services);
        manager->SetParameters(&Parameter);
        manager->Start();
        return manager;
    }

    // The status texts shown so far, in order.
    std::vector<TStatus> Statuses() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_statuses;
    }
    // The last text shown on the panel; empty when none was.
    QString LastStatus(int panel) const {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_statuses.rbegin(); it != m_statuses.rend(); ++it)
            if (it->Panel == panel)
                return it->Text;
        return {};
    }
    std::vector<TNotice> Notices() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_notices;
    }

    // Everything written to the system log so far.
    QString SystemLogText() const {
        QString text;
        const QDir folder(Folder.path() + QLatin1Char('/') + TCore_LogManager::GetFolder(TCore_LogManager::SystemLogId));
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(file.readAll());
        }
        return text;
    }

    // Waits until the condition holds, at most timeoutMs (real time).
    static bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    QTemporaryDir Folder;
    TCore_Parameter Parameter;
    TCore_LogManager Log;
    TNetRecordedMessages Messages;
    TNetManualClock Clock;
    TNet_SharedState State;
    TNet_ListenerPorts Ports;
    TNet_Services Services;

private:
    mutable std::mutex m_lock;
    std::vector<TStatus> m_statuses;
    std::vector<TNotice> m_notices;
};

// The whole manager fed by a real data dispatcher, as the program runs it:
// every kind activated on 127.0.0.1, with the program's own services.
//
//     void SetUp() override { ASSERT_NO_FATAL_FAILURE(net.Start(4, FreePort)); }
//     void TearDown() override { net.Stop(); }
class TNetDispatchedManager {
public:
    TNetDispatchedManager() = default;
    TNetDispatchedManager(const TNetDispatchedManager &) = delete;
    TNetDispatchedManager &operator=(const TNetDispatchedManager &) = delete;
    ~TNetDispatchedManager() { Stop(); }

    // Each kind takes the port listenerPort() gives (0: any free one) and
    // at most maxConnections clients; every kind must be listening.
    void Start(int maxConnections, const std::function<int()> &listenerPort) {
        ASSERT_TRUE(m_folder.isValid());
        m_parameters = std::make_unique<TCore_Parameter>(m_folder.path());
        for (TCore_InterfaceSettings *s : {&m_parameters->PublisherInterface, &m_parameters->BoardInterface,
                                           &m_parameters->HornInterface, &m_parameters->VoiceInterface})
            ConfigureLoopback(*s, true, listenerPort(), maxConnections);
        TNet_Services services;
        services.LocalAddresses = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
        m_manager = std::make_unique<TCore_InterfaceManager>(services);
        m_manager->SetParameters(m_parameters.get());
        m_manager->SetDispatcher(&Dispatcher);
        Dispatcher.SetTargets(m_manager->Targets());
        m_manager->Start();
        for (int i = 0; i < m_manager->Count(); ++i)
            ASSERT_TRUE(m_manager->GetInterface(i)->IsListening()) << i;
    }

    void Stop() {
        Dispatcher.SetTargets({});
        if (m_manager)
            m_manager->Stop();
    }

    int Port(TNet_InterfaceKind kind) const { return m_manager->Interface(kind)->PortInUse(); }

    // Where the test posts its items (it outlives the manager).
    TCore_DataDispatcher Dispatcher;

private:
    QTemporaryDir m_folder;
    std::unique_ptr<TCore_Parameter> m_parameters;
    std::unique_ptr<TCore_InterfaceManager> m_manager;
};

// A client connected to the interface whose hello (as client type `code`,
// text format `format`) was accepted.
inline std::unique_ptr<TNetTestClient> JoinAccepted(const TBase_Interface &server, uint16_t code,
                                                    int16_t format = 2) {
    auto client = std::make_unique<TNetTestClient>();
    EXPECT_TRUE(client->Connect("127.0.0.1", uint16_t(server.PortInUse())));
    const auto answer = client->Hello(code, format);
    EXPECT_TRUE(answer && answer->Accepted());
    return client;
}

// ---- a small interface kind for the tests of the shared server ----
//
// Its sessions accept the client types of the kind, take client options and
// answer a text with Command=PING by an ECHO with the same Tag (a test knows
// then that everything it sent before was handled). HandleItem turns the
// common codes into the common commands and every other code into "ITEM"
// with Code and Value.

class TServerTestSession final : public TBase_Client {
public:
    TServerTestSession(TBase_Interface &owner, int socket, std::set<uint16_t> codes)
        : TBase_Client(owner, socket), m_codes(std::move(codes)) {}
    bool AcceptsClientType(uint16_t code) const override { return m_codes.count(code) != 0; }

protected:
    void HandleText(const TNet_TextMessage &message) override {
        if (message.GetText(QStringLiteral("Command")) != QLatin1String("PING"))
            return;
        TNet_TextMessage echo;
        echo.AddText(QStringLiteral("Command"), QStringLiteral("ECHO"));
        echo.AddText(QStringLiteral("Tag"), message.GetText(QStringLiteral("Tag")));
        SendText(echo.ToText());
    }
    bool TakesText() const override { return true; }
    bool TakesClientOptions() const override { return true; }

private:
    std::set<uint16_t> m_codes;
};

class TServerTestInterface final : public TBase_Interface {
public:
    // The client types of the kind: the board's by default.
    TServerTestInterface(TNet_InterfaceKind kind, const TNet_Services &services, const TNet_ListenerPorts &ports)
        : TBase_Interface(kind, services, ports) {
        switch (kind) {
        case TNet_InterfaceKind::Publisher:
            m_codes = {50, 51, 130, 131};
            break;
        case TNet_InterfaceKind::Signal:
            m_codes = {60, 61};
            break;
        case TNet_InterfaceKind::Voice:
            m_codes = {100, 101};
            break;
        case TNet_InterfaceKind::Board:
            m_codes = {70, 71};
            break;
        }
    }
    ~TServerTestInterface() override {
        // A server thread still held goes on, so that Stop can end it.
        m_released = std::numeric_limits<int>::max();
        Stop();
    }

    // Items whose message is sent compressible (the publisher's grid).
    static constexpr int32_t CompressibleCode = 200;
    // Items of this code are held back for a while (a rate limit).
    static constexpr int32_t HeldBackCode = 7;
    static constexpr int64_t HeldBackMs = 500;
    // A new item of this code holds the server thread inside its handling
    // until ReleaseHeld (then it goes out as the other codes).
    static constexpr int32_t HoldingCode = 9;
    // The most bytes a session had waiting when the queue was last handled.
    std::atomic<int64_t> LargestPending{0};
    // How often the server thread was held so far.
    std::atomic<int> HeldCount{0};
    // Lets every hold so far go on.
    void ReleaseHeld() { m_released = HeldCount.load(); }

protected:
    std::unique_ptr<TBase_Client> NewSession(int socket) override {
        return std::make_unique<TServerTestSession>(*this, socket, m_codes);
    }
    void HandleItem(const TDispatcherItem &item) override {
        int64_t largest = 0;
        for (int i = 0; i < SessionCount(); ++i)
            largest = std::max(largest, GetClient(i)->PendingOutput());
        LargestPending = largest;
        switch (item.Code()) {
        case dcRaceState:
            SendRaceState(item, QStringLiteral("RACESTATE"));
            return;
        case dcCountdown:
            SendCountdown(item);
            return;
        case dcLapData:
            SendLapData(item);
            return;
        case dcRaceMode:
            SendRaceMode(item);
            return;
        case dcConfiguration:
            SendConfiguration(item);
            return;
        case HeldBackCode:
            // Goes out HeldBackMs after it first came.
            if (item.Stamp() != m_heldStamp) {
                m_heldStamp = item.Stamp();
                m_heldUntilMs = Clock().NowMs() + HeldBackMs;
            }
            if (Clock().NowMs() < m_heldUntilMs) {
                RetryIn(m_heldUntilMs - Clock().NowMs());
                return;
            }
            break;
        case HoldingCode:
            if (item.Stamp() != m_holdingStamp) {
                m_holdingStamp = item.Stamp();
                const int hold = ++HeldCount;
                SpinUntil([&] { return m_released.load() >= hold; });
            }
            break;
        default:
            break;
        }
        TNet_TextMessage message;
        message.AddText(QStringLiteral("Command"), QStringLiteral("ITEM"));
        message.AddInteger(QStringLiteral("Code"), item.Code());
        message.AddText(QStringLiteral("Value"), item.GetText(QStringLiteral("Value")));
        message.SetCompressible(item.Code() == CompressibleCode);
        Broadcast(message, QString::number(item.Code()), item.Stamp());
    }

private:
    std::set<uint16_t> m_codes;
    uint64_t m_heldStamp = 0;
    int64_t m_heldUntilMs = 0;
    uint64_t m_holdingStamp = 0;
    std::atomic<int> m_released{0};
};

// The tests of the shared server: the fixture, a started test interface and
// clients joined to it (a board client unless told).
class TServerTestFixture : public ::testing::Test {
protected:
    std::unique_ptr<TServerTestInterface> Start(TNet_InterfaceKind kind = TNet_InterfaceKind::Board,
                                                int maxConnections = 10) {
        auto result = net.StartInterface<TServerTestInterface>(kind, maxConnections, kind);
        EXPECT_TRUE(result->IsListening());
        return result;
    }

    static std::unique_ptr<TNetTestClient> Join(const TBase_Interface &server, uint16_t code = 70,
                                                int16_t format = 2) {
        return JoinAccepted(server, code, format);
    }

    // True when the server handled everything the client sent before.
    static bool Ping(TNetTestClient &client, const QString &tag = QStringLiteral("p")) {
        if (!client.SendText(QStringLiteral("@MessageId=1|Command=PING|Tag=%1|\r\n").arg(tag)))
            return false;
        const auto echo = client.WaitForCommand(QStringLiteral("ECHO"), HangGuardMs);
        return echo && echo->Get(QStringLiteral("Tag")) == tag;
    }

    TNetFixture net;
};
