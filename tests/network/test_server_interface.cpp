// The interface server as its owner sees it: listening and its limits,
// reconfiguring, the status bar, the queue of latest items, a port that
// cannot be bound, stopping under load, and the interface manager.

#include "NetFixture.h"
#include "NetItems.h"
#include "network/DataDispatcher.h"
#include "support/HangGuard.h"
#include "support/NetTestClient.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace {

using Kind = TNet_InterfaceKind;

// A socket listening on a free port of 127.0.0.1, closed with the object.
class TOccupiedPort {
public:
    TOccupiedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(m_fd, 1) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~TOccupiedPort() { Release(); }
    void Release() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class ServerInterfaceTest : public TServerTestFixture {
protected:
    // The messages up to the echo of a ping.
    static std::vector<TNetTestClient::TMessage> MessagesUntilPing(TNetTestClient &client) {
        std::vector<TNetTestClient::TMessage> messages;
        if (!client.SendText(QStringLiteral("@MessageId=1|Command=PING|Tag=end|\r\n")))
            return messages;
        while (auto message = client.ReadMessage(HangGuardMs)) {
            if (message->Command() == QLatin1String("ECHO"))
                break;
            messages.push_back(*message);
        }
        return messages;
    }
};

// ---- connection limits ----

TEST_F(ServerInterfaceTest, MaxConnectionsOneTakesTheSecondClientOnlyWhenTheFirstLeaves) {
    auto server = Start(Kind::Board, 1);
    auto first = Join(*server);
    TNetTestClient second;
    ASSERT_TRUE(second.Connect("127.0.0.1", uint16_t(server->PortInUse()))); // waits in the backlog
    ASSERT_TRUE(second.SendFrame(NetTest::Packet::Hello, QByteArray::fromHex("470002000000")));
    EXPECT_TRUE(Ping(*first));
    EXPECT_FALSE(second.ReadFrame(300).has_value());
    EXPECT_EQ(server->ClientCount(), 1);

    ASSERT_TRUE(first->Goodbye());
    ASSERT_TRUE(first->IsClosedByPeer(HangGuardMs));
    const auto answer = second.ReadFrame(HangGuardMs);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, NetTest::Packet::Accept);
}

TEST_F(ServerInterfaceTest, MaxConnectionsZeroAcceptsNobody) {
    auto server = Start(Kind::Board, 0);
    TNetTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(client.SendFrame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000")));
    EXPECT_FALSE(client.ReadFrame(300).has_value());
    EXPECT_EQ(server->ClientCount(), 0);
}

TEST_F(ServerInterfaceTest, RaisingMaxConnectionsTakesEffectWithoutRestart) {
    auto server = Start(Kind::Board, 1);
    auto first = Join(*server);
    TNetTestClient second;
    ASSERT_TRUE(second.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(second.SendFrame(NetTest::Packet::Hello, QByteArray::fromHex("470002000000")));
    const int port = server->PortInUse();

    net.Parameter.BoardInterface.MaxConnections = 2;
    server->ApplySettings();
    const auto answer = second.ReadFrame(HangGuardMs);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, NetTest::Packet::Accept);
    EXPECT_EQ(server->PortInUse(), port);
    // The first session was not told goodbye.
    EXPECT_TRUE(Ping(*first));
    EXPECT_TRUE(first->OtherFrames().empty());
}

TEST_F(ServerInterfaceTest, PortChangeSaysGoodbyeAndListensOnTheNewPort) {
    auto server = Start(Kind::Board);
    auto client = Join(*server);
    TOccupiedPort probe;
    const int newPort = probe.Port();
    ASSERT_GT(newPort, 0);
    probe.Release();

    net.Parameter.BoardInterface.ListenerPort = newPort;
    server->ApplySettings();
    EXPECT_TRUE(server->IsListening());
    EXPECT_EQ(server->PortInUse(), newPort);
    const auto frame = client->ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, NetTest::Packet::GoodbyeReply);
    EXPECT_EQ(frame->payload.toHex(), QByteArray("0100"));
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));

    auto again = Join(*server);
    EXPECT_TRUE(Ping(*again));
}

TEST_F(ServerInterfaceTest, DeactivatingStopsAndShowsZero) {
    auto server = Start(Kind::Publisher);
    auto client = Join(*server, 50);
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return net.LastStatus(1) == QLatin1String(" Publishers: 1"); }));
    net.Parameter.PublisherInterface.Activated = false;
    server->ApplySettings();
    EXPECT_FALSE(server->IsListening());
    EXPECT_EQ(server->PortInUse(), 0);
    EXPECT_EQ(server->ClientCount(), 0);
    EXPECT_EQ(net.LastStatus(1), QStringLiteral(" Publishers: 0"));
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));
}

// ---- status bar ----

TEST_F(ServerInterfaceTest, StatusTextsCountTheSessions) {
    auto publishers = Start(Kind::Publisher);
    auto a = Join(*publishers, 50);
    auto b = Join(*publishers, 131);
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return net.LastStatus(1) == QLatin1String(" Publishers: 2"); }));

    // An interface that does not listen shows 0 the same way.
    TServerTestInterface voices(Kind::Voice, net.Services, net.Ports);
    voices.SetParameters(&net.Parameter);
    EXPECT_FALSE(voices.Start());
    EXPECT_EQ(net.LastStatus(4), QStringLiteral(" Voices: 0"));
}

// ---- the queue ----

TEST_F(ServerInterfaceTest, ALateJoinerGetsTheLatestItemOfEachCodeOnce) {
    auto server = Start();
    server->QueueItem(*ValueItem(300, QStringLiteral("old")));
    server->QueueItem(*ValueItem(301, QStringLiteral("5")));
    server->QueueItem(*ValueItem(300, QStringLiteral("new")));
    server->QueueItem(*ValueItem(400, QStringLiteral("rsStarted")));
    auto early = Join(*server);

    auto client = Join(*server, 71);
    std::vector<TNetTestClient::TMessage> messages = MessagesUntilPing(*client);
    ASSERT_EQ(messages.size(), 3u);
    // In the order the codes were last replaced.
    EXPECT_EQ(messages[0].Command(), QStringLiteral("COUNTDOWN"));
    EXPECT_EQ(messages[0].Get(QStringLiteral("Value")), QStringLiteral("5"));
    EXPECT_EQ(messages[1].Command(), QStringLiteral("ITEM"));
    EXPECT_EQ(messages[1].Get(QStringLiteral("Value")), QStringLiteral("new"));
    EXPECT_EQ(messages[2].Command(), QStringLiteral("RACESTATE"));
    EXPECT_EQ(messages[2].Get(QStringLiteral("State")), QStringLiteral("1"));

    // A new item: only its message, once (the early client had the three
    // before).
    server->QueueItem(*ValueItem(301, QStringLiteral("4")));
    const auto countdown = client->WaitForCommand(QStringLiteral("COUNTDOWN"), HangGuardMs);
    ASSERT_TRUE(countdown.has_value());
    EXPECT_EQ(countdown->Get(QStringLiteral("Value")), QStringLiteral("4"));
    EXPECT_EQ(client->SkippedMessages(), 0);
    EXPECT_TRUE(MessagesUntilPing(*client).empty());
    EXPECT_EQ(MessagesUntilPing(*early).size(), 4u);
    // Another client's arrival sends nothing again to those that had it.
    auto third = Join(*server, 70);
    EXPECT_EQ(MessagesUntilPing(*third).size(), 3u);
    EXPECT_TRUE(MessagesUntilPing(*client).empty());
}

TEST_F(ServerInterfaceTest, AnItemHeldBackGoesOutWhenItsRetryFallsDue) {
    auto server = Start();
    auto client = Join(*server);
    server->QueueItem(*ValueItem(TServerTestInterface::HeldBackCode, QStringLiteral("later")));
    server->QueueItem(*ValueItem(300, QStringLiteral("now")));
    const auto now = client->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->Get(QStringLiteral("Value")), QStringLiteral("now"));
    EXPECT_TRUE(MessagesUntilPing(*client).empty());

    // No new item comes: the retry alone brings it.
    net.Clock.Advance(TServerTestInterface::HeldBackMs);
    server->Wake();
    const auto held = client->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs);
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->Get(QStringLiteral("Value")), QStringLiteral("later"));
    EXPECT_TRUE(MessagesUntilPing(*client).empty());
}

TEST_F(ServerInterfaceTest, CompressibleMessagesFollowEachSessionsOption) {
    auto server = Start(Kind::Publisher);
    auto plain = Join(*server, 50);
    auto packed = Join(*server, 50);
    auto none = Join(*server, 50);
    ASSERT_TRUE(packed->Options(1));
    ASSERT_TRUE(none->Options(2));
    ASSERT_TRUE(Ping(*packed));
    ASSERT_TRUE(Ping(*none));
    server->QueueItem(*ValueItem(TServerTestInterface::CompressibleCode, QStringLiteral("grid")));
    server->QueueItem(*ValueItem(300, QStringLiteral("after")));

    const auto a = plain->ReadMessage(HangGuardMs);
    ASSERT_TRUE(a.has_value());
    EXPECT_FALSE(a->compressed);
    EXPECT_EQ(a->Get(QStringLiteral("Value")), QStringLiteral("grid"));
    const auto b = packed->ReadMessage(HangGuardMs);
    ASSERT_TRUE(b.has_value()) << packed->Error().toStdString();
    EXPECT_TRUE(b->compressed);
    EXPECT_EQ(b->Get(QStringLiteral("Value")), QStringLiteral("grid"));
    EXPECT_EQ(b->text, a->text);
    // No grid at all for another option; the next message comes.
    const auto c = none->ReadMessage(HangGuardMs);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Get(QStringLiteral("Value")), QStringLiteral("after"));
}

TEST_F(ServerInterfaceTest, ConfigurationCarriesTheSnapshotsLanguage) {
    auto server = Start();
    auto a = Join(*server);
    auto b = Join(*server, 71);
    TNet_Snapshot snapshot;
    snapshot.LanguageIndex = 3;
    net.State.Set(snapshot);
    server->QueueItem(TDispatcherItem(dcConfiguration));
    for (TNetTestClient *client : {a.get(), b.get()}) {
        const auto message = client->WaitForCommand(QStringLiteral("CONFIG_UPDATE"), HangGuardMs);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->Get(QStringLiteral("Language")), QStringLiteral("3"));
    }
}

// ---- failures ----

TEST_F(ServerInterfaceTest, APortThatCannotBeBoundLeavesTheInterfaceIdleWithAWarning) {
    TOccupiedPort taken;
    ASSERT_GT(taken.Port(), 0);
    net.Configure(Kind::Signal, true, 1);
    net.Parameter.HornInterface.ListenerPort = taken.Port();
    TServerTestInterface server(Kind::Signal, net.Services, net.Ports);
    server.SetParameters(&net.Parameter);
    EXPECT_FALSE(server.Start());
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.ClientCount(), 0);
    EXPECT_EQ(net.LastStatus(2), QStringLiteral(" Signals: 0"));

    const auto posts = net.Messages.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Kind, smWarning);
    EXPECT_EQ(posts[0].Title, QStringLiteral("Horn Interface"));
    EXPECT_TRUE(posts[0].Text.contains(QStringLiteral("127.0.0.1"))) << posts[0].Text.toStdString();
    EXPECT_TRUE(posts[0].Text.contains(QString::number(taken.Port()))) << posts[0].Text.toStdString();
    EXPECT_TRUE(net.SystemLogText().contains(QString::number(taken.Port())));

    // Once the port is free, the next start listens.
    taken.Release();
    EXPECT_TRUE(server.Start());
}

TEST_F(ServerInterfaceTest, AcceptFailsForWantOfDescriptorsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer opens a pipe to check that an
    // object's type table can be read; without a free descriptor it
    // takes every virtual call for a call on a bad object.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    auto server = Start();
    auto bystander = Join(*server, 71);
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(raw, 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // The lowest free descriptor number becomes the limit: no new one.
    const int lowest = ::dup(0);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit low = before;
    low.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server->PortInUse()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(raw, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // The server cannot take the connection, and goes on serving the others.
    const bool served = Ping(*bystander, QStringLiteral("low"));
    const int count = server->ClientCount();
    ::setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(connected, 0);
    EXPECT_TRUE(served);
    EXPECT_EQ(count, 1);

    // Descriptors again: the waiting connection is taken and answered.
    const QByteArray hello = NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000"));
    ASSERT_EQ(::send(raw, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL), hello.size());
    pollfd readable{raw, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, HangGuardMs), 1);
    char answer[8] = {};
    ASSERT_EQ(::recv(raw, answer, sizeof answer, MSG_WAITALL), 8);
    EXPECT_EQ(QByteArray(answer, 8).toHex(), QByteArray("a0a2020000000000"));
    ::close(raw);
}

// The descriptor limit of the process, lowered for a while; restored when
// the object goes, also when an assertion failed.
class TLoweredDescriptorLimit {
public:
    TLoweredDescriptorLimit() { m_saved = ::getrlimit(RLIMIT_NOFILE, &m_before) == 0; }
    ~TLoweredDescriptorLimit() { Restore(); }
    // No descriptor free from now on: the lowest free number becomes the
    // limit.
    bool LowerToNoneFree() {
        const int lowest = ::dup(0);
        if (!m_saved || lowest < 0)
            return false;
        ::close(lowest);
        rlimit low = m_before;
        low.rlim_cur = rlim_t(lowest);
        return ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    // One descriptor more than now.
    bool FreeOne() {
        rlimit now{};
        if (::getrlimit(RLIMIT_NOFILE, &now) != 0)
            return false;
        now.rlim_cur += 1;
        return ::setrlimit(RLIMIT_NOFILE, &now) == 0;
    }
    void Restore() {
        if (m_saved)
            ::setrlimit(RLIMIT_NOFILE, &m_before);
    }

private:
    rlimit m_before{};
    bool m_saved = false;
};

// The lines of the system log that hold the text.
QStringList SystemLogLinesWith(const TNetFixture &net, const QString &text) {
    QStringList lines;
    for (const QString &line : net.SystemLogText().split(QStringLiteral("\r\n")))
        if (line.contains(text))
            lines.push_back(line);
    return lines;
}

// A flood out of descriptors: the accepts fail and work by turns. The
// failure is written to the system log once a descriptor is free for its
// file, and the episode ends only once the accepts were quiet for a while,
// with one line of information that gives its count of failed accepts.
TEST_F(ServerInterfaceTest, AnEpisodeOfFailingAcceptsIsLoggedWholeOnceDescriptorsAreBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    auto server = Start();
    auto bystander = Join(*server, 71);
    constexpr int Turns = 3;
    std::vector<int> raws;
    for (int i = 0; i < Turns; ++i) {
        raws.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(raws.back(), 0);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server->PortInUse()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QString failure = QStringLiteral("Board Interface cannot accept a connection");
    const QString again = QStringLiteral("Board Interface accepts connections again");
    {
        TLoweredDescriptorLimit limit;
        ASSERT_TRUE(limit.LowerToNoneFree());
        for (int turn = 0; turn < Turns; ++turn) {
            SCOPED_TRACE(turn);
            const int clientsBefore = server->ClientCount();
            ASSERT_EQ(::connect(raws[size_t(turn)], reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            // The accept fails (the first turn tells it on screen), and
            // fails again after each pause.
            if (turn == 0)
                ASSERT_TRUE(TNetFixture::WaitUntil([&] { return !net.Messages.Posts().empty(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            EXPECT_EQ(server->ClientCount(), clientsBefore);
            // One descriptor: the waiting connection takes it.
            ASSERT_TRUE(limit.FreeOne());
            ASSERT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == clientsBefore + 1; }));
        }
    }
    // Descriptors again: the failure's line comes, and after the quiet spell
    // the episode's end with its count.
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return !SystemLogLinesWith(net, again).isEmpty(); }));
    const QStringList failures = SystemLogLinesWith(net, failure);
    const QStringList ends = SystemLogLinesWith(net, again);
    ASSERT_EQ(failures.size(), 1) << net.SystemLogText().toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral(" [E] "))) << failures[0].toStdString();
    ASSERT_EQ(ends.size(), 1) << net.SystemLogText().toStdString();
    EXPECT_TRUE(ends[0].contains(QStringLiteral(" [I] "))) << ends[0].toStdString();
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("after (\\d+) failed accepts")).match(ends[0]);
    ASSERT_TRUE(count.hasMatch()) << ends[0].toStdString();
    EXPECT_GE(count.captured(1).toInt(), Turns);
    // On screen: the failure once, its end once, in its place.
    const auto posts = net.Messages.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].Kind, smError);
    EXPECT_EQ(posts[1].Kind, smInformation);
    EXPECT_EQ(posts[1].Key, posts[0].Key);
    for (const int raw : raws)
        ::close(raw);
    EXPECT_TRUE(Ping(*bystander, QStringLiteral("end")));
}

// Out of descriptors the log cannot open its file either: the operator
// hears of it through one system message an episode, however often the
// accept fails, and once more, in its place, when a connection is taken
// again; the log gets a line then with the count of failed accepts.
TEST_F(ServerInterfaceTest, AcceptsFailingForWantOfDescriptorsAreToldOnceAnEpisodeAndTheirEndToo) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    auto server = Start();
    auto bystander = Join(*server, 71);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server->PortInUse()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::vector<int> raws;
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE(episode);
        const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(raw, 0);
        raws.push_back(raw);
        // The lowest free descriptor number becomes the limit: no new one.
        const int lowest = ::dup(0);
        ASSERT_GE(lowest, 0);
        ::close(lowest);
        rlimit low = before;
        low.rlim_cur = rlim_t(lowest);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        const int connected = ::connect(raw, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Several cycles, each past the pause after a failed accept: the
        // accept fails again and again.
        bool served = true;
        for (int cycle = 0; cycle < 4 && served; ++cycle) {
            served = Ping(*bystander, QStringLiteral("low%1").arg(cycle));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        const auto whileLow = net.Messages.Posts();
        const int countWhileLow = server->ClientCount();
        ::setrlimit(RLIMIT_NOFILE, &before);
        ASSERT_EQ(connected, 0);
        ASSERT_TRUE(served);
        EXPECT_EQ(countWhileLow, 1);
        ASSERT_EQ(whileLow.size(), size_t(2 * episode - 1));
        const auto &failing = whileLow.back();
        EXPECT_EQ(failing.Kind, smError);
        EXPECT_EQ(failing.Title, QStringLiteral("Board Interface"));
        EXPECT_TRUE(failing.Text.contains(QStringLiteral("cannot accept a connection"))) << failing.Text.toStdString();
        EXPECT_FALSE(failing.Key.isEmpty());
        EXPECT_EQ(failing.LifetimeMs, 0);

        // Descriptors again: the waiting connection is taken, and that is told
        // in place of the failure.
        ASSERT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 2; }));
        ASSERT_TRUE(TNetFixture::WaitUntil([&] { return net.Messages.Posts().size() == size_t(2 * episode); }));
        const auto works = net.Messages.Posts().back();
        EXPECT_EQ(works.Kind, smInformation);
        EXPECT_EQ(works.Title, QStringLiteral("Board Interface"));
        EXPECT_EQ(works.Text, QStringLiteral("Board Interface accepts connections again."));
        EXPECT_EQ(works.Key, failing.Key);
        EXPECT_GT(works.LifetimeMs, 0);
        EXPECT_TRUE(net.SystemLogText().contains(QStringLiteral("accepts connections again")));
        ::close(raw);
        ASSERT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }));
    }
    EXPECT_TRUE(Ping(*bystander, QStringLiteral("end")));
}

TEST_F(ServerInterfaceTest, StopEndsWhileAClientFloods) {
    auto server = Start();
    auto bystander = Join(*server, 71);
    auto flooder = Join(*server);
    std::atomic<bool> done{false};
    const int fd = flooder->Fd();
    TScopedThread flood(
        [&] {
            QByteArray burst;
            for (int i = 0; i < 2000; ++i)
                burst += NetTest::Frame(NetTest::Packet::KeepAlive, QByteArray());
            burst += NetTest::Frame(NetTest::Packet::Text, QByteArray(60000, 'a'));
            while (!done) {
                if (::send(fd, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL) < 0)
                    break;
            }
        },
        [&] { done = true; });
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return server->LoopStampMs() != 0; }));
    EXPECT_TRUE(Ping(*bystander));
    {
        THangWatchdog watchdog("Stop while a client floods");
        server->Stop();
    }
    done = true;
    flood.Join();
    EXPECT_FALSE(server->IsListening());
    EXPECT_EQ(server->ClientCount(), 0);
    // The quiet client was told goodbye with 1.
    QByteArray goodbye;
    bool told = false;
    while (auto frame = bystander->ReadFrame(HangGuardMs)) {
        if (frame->type == NetTest::Packet::GoodbyeReply) {
            goodbye = frame->payload;
            told = true;
            break;
        }
    }
    ASSERT_TRUE(told);
    EXPECT_EQ(goodbye.toHex(), QByteArray("0100"));
}

// ---- the manager ----

TEST(InterfaceManagerTest, StartsTheActivatedKindsAndPostsTheConfigurationOncePerListener) {
    TNetFixture net;
    TCore_DataDispatcher dispatcher;
    auto manager = net.StartManager({});
    ASSERT_EQ(manager->Count(), 4);
    EXPECT_EQ(manager->GetInterface(4), nullptr);
    EXPECT_EQ(manager->Interface(Kind::Publisher)->Kind(), Kind::Publisher);
    EXPECT_EQ(manager->Interface(Kind::Voice)->Kind(), Kind::Voice);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(manager->GetInterface(i)->IsListening());
    EXPECT_EQ(manager->ConfigurationsSent(), 1);
    EXPECT_EQ(net.LastStatus(4), QStringLiteral(" Voices: 0"));
    EXPECT_EQ(net.LastStatus(1), QStringLiteral(" Publishers: 0"));

    // Activate two kinds; SendConfiguration posts 603 once per listener.
    net.Configure(Kind::Board, true, 1);
    net.Configure(Kind::Publisher, true, 10);
    manager->ApplySettings();
    EXPECT_TRUE(manager->Interface(Kind::Board)->IsListening());
    EXPECT_TRUE(manager->Interface(Kind::Publisher)->IsListening());
    EXPECT_FALSE(manager->Interface(Kind::Signal)->IsListening());

    std::vector<int32_t> posted;
    struct TRecorder final : INet_ItemTarget {
        std::mutex Lock;
        std::vector<int32_t> Codes;
        void QueueItem(const TDispatcherItem &item) override {
            std::lock_guard<std::mutex> guard(Lock);
            Codes.push_back(item.Code());
        }
    } recorder;
    dispatcher.SetTargets({&recorder});
    manager->SetDispatcher(&dispatcher);
    manager->SendConfiguration();
    EXPECT_EQ(manager->ConfigurationsSent(), 2);
    EXPECT_TRUE(TNetFixture::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(recorder.Lock);
        return recorder.Codes.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> guard(recorder.Lock);
        EXPECT_EQ(recorder.Codes, (std::vector<int32_t>{dcConfiguration, dcConfiguration}));
    }
    dispatcher.SetTargets({});
    manager->Stop();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(manager->GetInterface(i)->IsListening());
}

TEST(InterfaceManagerTest, LanguageSwitchReachesEveryAcceptedSession) {
    TNetFixture net;
    auto manager = net.StartManager({Kind::Board, Kind::Publisher});
    TCore_DataDispatcher dispatcher;
    dispatcher.SetTargets(manager->Targets());
    manager->SetDispatcher(&dispatcher);

    TNetTestClient board, publisher;
    ASSERT_TRUE(board.Connect("127.0.0.1", uint16_t(manager->Interface(Kind::Board)->PortInUse())));
    ASSERT_TRUE(publisher.Connect("127.0.0.1", uint16_t(manager->Interface(Kind::Publisher)->PortInUse())));
    ASSERT_TRUE(board.Hello(70).value_or(NetTest::THelloAnswer()).Accepted());
    ASSERT_TRUE(publisher.Hello(50).value_or(NetTest::THelloAnswer()).Accepted());

    TNet_Snapshot snapshot;
    snapshot.LanguageIndex = 2;
    net.State.Set(snapshot);
    manager->SendConfiguration();
    for (TNetTestClient *client : {&board, &publisher}) {
        std::optional<TNetTestClient::TMessage> message;
        // An earlier CONFIG_UPDATE of the start may come first.
        do
            message = client->WaitForCommand(QStringLiteral("CONFIG_UPDATE"), HangGuardMs);
        while (message && message->Get(QStringLiteral("Language")) != QLatin1String("2"));
        ASSERT_TRUE(message.has_value());
    }
    dispatcher.SetTargets({});
    dispatcher.Stop();
}

TEST(InterfaceManagerTest, WatchdogLogsASilentLoopOnce) {
    TNetFixture net;
    auto manager = net.StartManager({Kind::Voice});
    TBase_Interface *voice = manager->Interface(Kind::Voice);
    ASSERT_TRUE(voice->IsListening());
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return voice->LoopStampMs() == net.Clock.NowMs(); }));
    manager->Watchdog();
    EXPECT_FALSE(net.SystemLogText().contains(QStringLiteral("Voice Interface")));
    // The clock jumps; the loop has not woken since (should it wake in
    // between, it is not silent: jump again).
    for (int i = 0; i < 10 && !net.SystemLogText().contains(QStringLiteral("Voice Interface")); ++i) {
        net.Clock.Advance(5001);
        manager->Watchdog();
    }
    manager->Watchdog();
    manager->Watchdog();
    const QString log = net.SystemLogText();
    EXPECT_EQ(log.count(QStringLiteral("Voice Interface")), 1) << log.toStdString();
}

} // namespace
