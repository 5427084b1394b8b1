// Laps are events, not states: every lap posted goes to every client that
// was served when it was posted, once and in posting order, however close
// together the laps come; a client that joins later gets the latest lap once,
// none of the older ones, and the state items as the latest of each code. A
// backlog that the server thread cannot hand on in time is bounded, and its
// overflow is logged once per spell.

#include "model/CommonTypes.h"
#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"
#include "network/InterfaceServer.h"

#include "NetFixture.h"
#include "NetItems.h"

#include "HangGuard.h"
#include "NetTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 50;
constexpr int kBurst = 50;
constexpr int kBursts = 2;

// The remaining time posted with lap n (it falls as the laps come).
uint32_t RemainingAt(int lap) { return uint32_t(100000 - lap); }

struct TLapClient {
    const char *kind;
    TNet_InterfaceKind interfaceKind;
    uint16_t code;
    // The clock command of the kind (the voice gets none).
    QString clockCommand;
    // The pair of the clock command that carries the remaining time.
    QString remainingKey;
    std::unique_ptr<TNetTestClient> client;
    bool accepted = false;
};

class LapEventsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(m_net.Start(kClients + 10, [] { return 0; })); }
    void TearDown() override { m_net.Stop(); }

    // A client of the kind, accepted.
    TLapClient Join(const char *kind, TNet_InterfaceKind interfaceKind, uint16_t code, const char *clockCommand,
                    const char *remainingKey)
    {
        TLapClient joined{kind, interfaceKind, code, QLatin1String(clockCommand), QLatin1String(remainingKey),
                          std::make_unique<TNetTestClient>()};
        if (joined.client->Connect("127.0.0.1", uint16_t(m_net.Port(interfaceKind)))) {
            const auto answer = joined.client->Hello(code);
            joined.accepted = answer && answer->Accepted();
        }
        joined.client->SetAutoKeepAlive(5000);
        return joined;
    }

    void PostLap(int lap)
    {
        m_net.Dispatcher.PostLapData(QStringLiteral("Pilot %1").arg(lap % 7), QStringLiteral("Anna|=/"),
                                     uint32_t(1 + lap % 7), uint32_t(lap * 1000), 15000, lap);
    }

    TNetDispatchedManager m_net;
};

// Reads until the lap `last` came (or the connection ends or HangGuardMs
// passes); the messages read, in order.
std::vector<NetTest::TMessage> ReadUntilLap(TNetTestClient &client, int last)
{
    std::vector<NetTest::TMessage> messages;
    const QDeadlineTimer deadline(HangGuardMs);
    while (!deadline.hasExpired()) {
        auto message = client.ReadMessage(int(std::max<qint64>(1, deadline.remainingTime())));
        if (!message)
            break;
        messages.push_back(std::move(*message));
        const NetTest::TMessage &m = messages.back();
        if (m.Command() == QLatin1String("LAPDATA") && m.GetInt(QStringLiteral("LapNumber")) >= last)
            break;
    }
    return messages;
}

std::vector<int> LapNumbers(const std::vector<NetTest::TMessage> &messages)
{
    std::vector<int> laps;
    for (const auto &m : messages)
        if (m.Command() == QLatin1String("LAPDATA"))
            laps.push_back(int(m.GetInt(QStringLiteral("LapNumber"))));
    return laps;
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

TEST_F(LapEventsTest, BurstsOfLapsReachEveryClientOnceInOrderAndALaterClientGetsTheLatest)
{
    // Fifty clients of the three kinds that get laps.
    std::vector<TLapClient> clients;
    for (int i = 0; i < kClients; ++i) {
        if (i % 5 < 3)
            clients.push_back(Join("publisher", TNet_InterfaceKind::Publisher, 50, "CLOCK_UPDATE", "B"));
        else if (i % 5 == 3)
            clients.push_back(Join("board", TNet_InterfaceKind::Board, 70, "RACETIME", "RemainingTime"));
        else
            clients.push_back(Join("voice", TNet_InterfaceKind::Voice, 100, "", ""));
        ASSERT_TRUE(clients.back().accepted) << "client " << i;
    }

    // Each burst in one turn of this thread, a race time after every lap:
    // the laps must all arrive, the clock only as its latest value.
    m_net.Dispatcher.PostRaceState(TRaceState::rsStarted);
    int lap = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kBurst; ++i) {
            PostLap(++lap);
            m_net.Dispatcher.PostRaceTime(300, uint32_t(lap), RemainingAt(lap));
        }
    }
    const int lastLap = lap;

    for (size_t i = 0; i < clients.size(); ++i) {
        TLapClient &c = clients[i];
        SCOPED_TRACE(::testing::Message() << "client " << i << " (" << c.kind << ")");
        const auto messages = ReadUntilLap(*c.client, lastLap);
        EXPECT_TRUE(c.client->Error().isEmpty()) << qPrintable(c.client->Error());
        EXPECT_EQ(LapNumbers(messages), Range(1, lastLap));
        for (const auto &m : messages) {
            if (m.Command() == QLatin1String("LAPDATA")) {
                EXPECT_EQ(m.Get(QStringLiteral("Prename")), QStringLiteral("Anna|=/"));
                EXPECT_EQ(m.GetInt(QStringLiteral("AbsoluteTime")), m.GetInt(QStringLiteral("LapNumber")) * 1000);
            }
        }
        // The clock never goes back and its latest value comes (after the
        // last lap at the latest).
        if (c.clockCommand.isEmpty())
            continue;
        std::vector<NetTest::TMessage> clocks;
        for (const auto &m : messages)
            if (m.Command() == c.clockCommand)
                clocks.push_back(m);
        if (clocks.empty() || clocks.back().GetInt(c.remainingKey) != RemainingAt(lastLap)) {
            const auto latest = c.client->WaitForCommand(c.clockCommand, HangGuardMs);
            ASSERT_TRUE(latest.has_value());
            clocks.push_back(*latest);
        }
        for (size_t k = 1; k < clocks.size(); ++k)
            EXPECT_LT(clocks[k].GetInt(c.remainingKey), clocks[k - 1].GetInt(c.remainingKey));
        EXPECT_EQ(clocks.back().GetInt(c.remainingKey), RemainingAt(lastLap));
        EXPECT_LE(clocks.size(), size_t(lastLap));
    }

    // Clients that join after the laps: the latest state of every code and
    // the latest lap at once, each once, but none of the older laps; the next
    // lap reaches them and everyone else.
    std::vector<TLapClient> late;
    late.push_back(Join("late publisher", TNet_InterfaceKind::Publisher, 51, "CLOCK_UPDATE", "B"));
    late.push_back(Join("late board", TNet_InterfaceKind::Board, 71, "RACETIME", "RemainingTime"));
    late.push_back(Join("late voice", TNet_InterfaceKind::Voice, 101, "", ""));
    std::vector<std::vector<NetTest::TMessage>> joined(late.size());
    for (size_t i = 0; i < late.size(); ++i) {
        TLapClient &c = late[i];
        ASSERT_TRUE(c.accepted) << c.kind;
        // The latest clock comes at once, the one value only (the latest
        // lap, posted before it, comes first). A client without a clock is
        // waited for up to the latest lap: a lap posted before that came
        // would itself be the latest one it gets.
        if (c.clockCommand.isEmpty()) {
            for (auto &m : ReadUntilLap(*c.client, lastLap))
                joined[i].push_back(std::move(m));
            continue;
        }
        while (joined[i].empty() || joined[i].back().Command() != c.clockCommand) {
            auto message = c.client->ReadMessage(HangGuardMs);
            ASSERT_TRUE(message.has_value()) << c.kind;
            joined[i].push_back(std::move(*message));
        }
        EXPECT_EQ(joined[i].back().GetInt(c.remainingKey), RemainingAt(lastLap)) << c.kind;
    }
    PostLap(lastLap + 1);
    for (size_t i = 0; i < late.size(); ++i) {
        TLapClient &c = late[i];
        SCOPED_TRACE(c.kind);
        std::vector<NetTest::TMessage> messages = std::move(joined[i]);
        for (auto &m : ReadUntilLap(*c.client, lastLap + 1))
            messages.push_back(std::move(m));
        EXPECT_EQ(LapNumbers(messages), (std::vector<int>{lastLap, lastLap + 1}));
        if (c.clockCommand.isEmpty())
            continue;
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const NetTest::TMessage &m) { return m.Command() == c.clockCommand; }),
                  1)
            << "the clock came more than once";
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "client " << i << " (" << clients[i].kind << ")");
        const auto next = clients[i].client->WaitForCommand(QStringLiteral("LAPDATA"), HangGuardMs);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(next->GetInt(QStringLiteral("LapNumber")), lastLap + 1);
    }
}

// A client that joins mid-heat gets the latest lap at once, once, even when
// it was made while no client was there; the clients that had it do not get
// it again, and the next lap reaches everyone once.
class LatestLapTest : public TServerTestFixture {
protected:
    static void QueueLap(TBase_Interface &server, int lap)
    {
        server.QueueItem(*Item(dcLapData, {{"LapNumber", QString::number(lap)}}));
    }

    // The next message is the lap.
    static void ExpectLapNext(TNetTestClient &client, int lap)
    {
        const auto message = client.ReadMessage(HangGuardMs);
        ASSERT_TRUE(message.has_value()) << qPrintable(client.Error());
        EXPECT_EQ(message->Command(), QStringLiteral("LAPDATA"));
        EXPECT_EQ(message->GetInt(QStringLiteral("LapNumber")), lap);
    }
};

TEST_F(LatestLapTest, AClientThatJoinsMidHeatGetsTheLatestLapOnce)
{
    auto server = Start();
    // Laps while no client is there.
    QueueLap(*server, 1);
    QueueLap(*server, 2);
    auto first = Join(*server, 70);
    ASSERT_NO_FATAL_FAILURE(ExpectLapNext(*first, 2));
    ASSERT_TRUE(Ping(*first, QStringLiteral("a")));

    QueueLap(*server, 3);
    ASSERT_NO_FATAL_FAILURE(ExpectLapNext(*first, 3));
    auto second = Join(*server, 71);
    ASSERT_NO_FATAL_FAILURE(ExpectLapNext(*second, 3));
    // Nothing else before the answers to a ping.
    for (TNetTestClient *client : {first.get(), second.get()}) {
        ASSERT_TRUE(Ping(*client, QStringLiteral("b")));
        EXPECT_EQ(client->SkippedMessages(), 0);
    }

    QueueLap(*server, 4);
    for (TNetTestClient *client : {first.get(), second.get()}) {
        ASSERT_NO_FATAL_FAILURE(ExpectLapNext(*client, 4));
        ASSERT_TRUE(Ping(*client, QStringLiteral("c")));
        EXPECT_EQ(client->SkippedMessages(), 0);
    }
}

// A server thread held up while laps keep coming: the backlog stays within
// its bound, the oldest laps give way, one log line tells of each spell, and
// the laps kept reach the client in order once the thread goes on.
class LapBacklogTest : public TServerTestFixture {
protected:
    static int OverflowLines(const QString &log)
    {
        return int(log.count(QStringLiteral("laps are waiting for the clients")));
    }

    // Holds the server thread inside the handling of a new item until the
    // test lets it go.
    void HoldServer(TServerTestInterface &server)
    {
        const int before = server.HeldCount;
        server.QueueItem(*ValueItem(TServerTestInterface::HoldingCode, QString::number(before)));
        ASSERT_TRUE(SpinUntil([&] { return server.HeldCount > before; }));
    }

    void QueueLaps(TServerTestInterface &server, int first, int last)
    {
        for (int lap = first; lap <= last; ++lap)
            server.QueueItem(*Item(dcLapData, {{"LapNumber", QString::number(lap)}}));
    }
};

TEST_F(LapBacklogTest, OverflowDropsTheOldestLapsAndIsLoggedOncePerSpell)
{
    constexpr int bound = TBase_Interface::MaxWaitingLaps;
    constexpr int extra = 300;

    // Laps for an interface that does not listen wait for nobody.
    {
        auto idle = std::make_unique<TServerTestInterface>(TNet_InterfaceKind::Board, net.Services, net.Ports);
        QueueLaps(*idle, 1, bound + extra);
        EXPECT_LE(idle->QueuedCount(), 1);
    }

    auto server = Start();
    auto client = Join(*server);
    ASSERT_TRUE(Ping(*client));

    ASSERT_NO_FATAL_FAILURE(HoldServer(*server));
    QueueLaps(*server, 1, bound + extra);
    EXPECT_LE(server->QueuedCount(), bound + 1) << "the waiting laps grow without bound";
    EXPECT_EQ(OverflowLines(net.SystemLogText()), 1) << qPrintable(net.SystemLogText());
    server->ReleaseHeld();

    // The newest `bound` laps, in order, and nothing of the oldest.
    std::vector<int> laps;
    while (laps.empty() || laps.back() < bound + extra) {
        const auto message = client->WaitForCommand(QStringLiteral("LAPDATA"), HangGuardMs);
        ASSERT_TRUE(message.has_value()) << "after lap " << (laps.empty() ? 0 : laps.back());
        laps.push_back(int(message->GetInt(QStringLiteral("LapNumber"))));
    }
    EXPECT_EQ(laps, Range(extra + 1, bound + extra));

    // A second spell is logged again, once; its first lap kept is the one
    // `bound` before its last.
    ASSERT_NO_FATAL_FAILURE(HoldServer(*server));
    const int first = bound + extra + 1;
    const int last = first + bound + 10;
    QueueLaps(*server, first, last);
    EXPECT_LE(server->QueuedCount(), bound + 1);
    EXPECT_EQ(OverflowLines(net.SystemLogText()), 2) << qPrintable(net.SystemLogText());
    server->ReleaseHeld();
    const auto kept = client->WaitForCommand(QStringLiteral("LAPDATA"), HangGuardMs);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->GetInt(QStringLiteral("LapNumber")), last - bound + 1);
}

} // namespace
