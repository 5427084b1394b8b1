// A heat followed by good clients of every kind while a thousand abusive
// connections hit the same four ports: garbage, half frames, impossible
// lengths, short hellos, readers that never read, connect/close storms.
// The good clients must get every code's latest item once and in order and
// must never be dropped; the abusers must not grow the server's memory
// without bound; posting must never wait for the network.

#include "model/CommonTypes.h"
#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"

#include "NetFixture.h"

#include "HangGuard.h"
#include "NetTestClient.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kLaps = 300;
constexpr int kAbusers = 1000;

// Resident memory of this process in KiB.
long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// One well-behaved client that reads everything on its own thread.
struct TGoodClient {
    const char *name;
    TNet_InterfaceKind kind;
    uint16_t code;
    int16_t format;
    int compression; // -1: no options sent
    TNetTestClient client;
    std::vector<NetTest::TMessage> messages;
    std::atomic<bool> done{false};

    // True once the heat's last items arrived: the last lap (where the kind
    // gets laps) and the finalized state.
    bool HasSeenEnd() const
    {
        bool lastLap = kind == TNet_InterfaceKind::Signal;
        bool finalized = false;
        for (const auto &m : messages) {
            if (m.Command() == QLatin1String("LAPDATA") && m.GetInt(QStringLiteral("LapNumber")) == kLaps)
                lastLap = true;
            if (IsStateCommand(m.Command()) && StateOf(m) == FinalizedValue())
                finalized = true;
        }
        return lastLap && finalized;
    }
    static bool IsStateCommand(const QString &c)
    {
        return c == QLatin1String("STATE_UPDATE") || c == QLatin1String("RACESTATE") || c == QLatin1String("RACE_STATE");
    }
    // The State pair; "none" when the message has none.
    static QString StateOf(const NetTest::TMessage &m) { return m.Get(QStringLiteral("State"), QStringLiteral("none")); }
    // How each kind writes rsRaceOver and rsFinalized.
    QString RaceOverValue() const { return kind == TNet_InterfaceKind::Voice ? QStringLiteral("2") : QStringLiteral("4"); }
    QString FinalizedValue() const { return kind == TNet_InterfaceKind::Voice ? QStringLiteral("none") : QStringLiteral("5"); }
};

class SoakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both ends of every connection live in this process.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 && limit.rlim_max >= 4096) {
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Any free ports, with room for every abuser at once besides the
        // good clients.
        ASSERT_NO_FATAL_FAILURE(m_net.Start(kAbusers + 10, [] { return 0; }));
    }

    void TearDown() override { m_net.Stop(); }

    uint16_t Port(TNet_InterfaceKind kind) const { return static_cast<uint16_t>(m_net.Port(kind)); }

    TNetDispatchedManager m_net;
};

// One abusive connection of the given sort; those worth watching to the end
// are kept in `kept`.
void Abuse(int sort, uint16_t port, std::mt19937 &random, std::vector<std::unique_ptr<TNetTestClient>> &kept,
           std::vector<std::unique_ptr<TNetTestClient>> &mustClose)
{
    auto c = std::make_unique<TNetTestClient>();
    if (sort == 5) {
        // A reader that never reads: a tiny receive buffer, set before the
        // connection exists.
        if (!c->Connect("127.0.0.1", port, 5000))
            return;
        const int small = 1024;
        ::setsockopt(c->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    } else if (!c->Connect("127.0.0.1", port, 5000)) {
        return;
    }
    switch (sort) {
    case 0: { // garbage
        QByteArray junk(int(random() % 4096) + 1, '\0');
        for (char &ch : junk)
            ch = static_cast<char>(random());
        c->SendRaw(junk, 1000);
        break;
    }
    case 1: // half a frame, left hanging
        c->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, 200) + QByteArray(100, 'x'), 1000);
        kept.push_back(std::move(c));
        return;
    case 2: // length -1
        c->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, -1) + QByteArray(64, 'y'), 1000);
        mustClose.push_back(std::move(c));
        return;
    case 3: // length 2^31-1, then a stream of bytes
        c->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, 0x7FFFFFFF) + QByteArray(65536, 'z'), 1000);
        mustClose.push_back(std::move(c));
        return;
    case 4: // a hello two bytes short
        c->SendRaw(NetTest::Frame(NetTest::Packet::Hello, NetTest::Le16(50)), 1000);
        mustClose.push_back(std::move(c));
        return;
    case 5: // says hello as every kind would, then never reads
        for (uint16_t code : {50, 70, 60, 100})
            c->SendFrame(NetTest::Packet::Hello, NetTest::Le16(code) + NetTest::Le16(2) + NetTest::Le16(0));
        kept.push_back(std::move(c));
        return;
    case 6: // connect and reset at once
        c->Abort();
        return;
    case 7: // a flood of keep-alives and client texts
        for (int i = 0; i < 200; ++i)
            c->SendRaw(NetTest::Frame(NetTest::Packet::KeepAlive, {}) +
                           NetTest::Frame(NetTest::Packet::Text, NetTest::EncodeUtf16Le(QStringLiteral("Command=RequestLogo|Size=x|"))),
                       1000);
        break;
    default: // connect and close
        break;
    }
    c->Close();
}

TEST_F(SoakTest, GoodClientsFollowAHeatWhileAbusersHammerEveryPort)
{
    std::vector<std::unique_ptr<TGoodClient>> good;
    auto add = [&](const char *name, TNet_InterfaceKind kind, uint16_t code, int16_t format, int compression) {
        auto g = std::make_unique<TGoodClient>();
        g->name = name;
        g->kind = kind;
        g->code = code;
        g->format = format;
        g->compression = compression;
        good.push_back(std::move(g));
    };
    add("publisher plain", TNet_InterfaceKind::Publisher, 50, 2, 0);
    add("publisher compressed", TNet_InterfaceKind::Publisher, 51, 2, 1);
    add("publisher format 1", TNet_InterfaceKind::Publisher, 130, 1, -1);
    add("board", TNet_InterfaceKind::Board, 70, 1, -1);
    add("horn", TNet_InterfaceKind::Signal, 60, 2, -1);
    add("voice", TNet_InterfaceKind::Voice, 100, 2, -1);

    // The race before the heat: the good clients connect first.
    m_net.Dispatcher.PostRaceMode(static_cast<uint8_t>(TRaceStart::rsGroupStart));
    m_net.Dispatcher.PostRaceState(TRaceState::rsPrepared);
    for (auto &g : good) {
        ASSERT_TRUE(g->client.Connect("127.0.0.1", Port(g->kind))) << g->name;
        if (g->compression >= 0) {
            ASSERT_TRUE(g->client.Options(static_cast<uint8_t>(g->compression)));
        }
        const auto answer = g->client.Hello(g->code, g->format);
        ASSERT_TRUE(answer && answer->Accepted()) << g->name << " " << qPrintable(g->client.Error());
        g->client.SetAutoKeepAlive(5000);
    }

    const long rssBefore = ResidentKiB();
    std::atomic<bool> stop{false};
    std::vector<TScopedThread> readers;
    for (auto &g : good) {
        TGoodClient *c = g.get();
        readers.emplace_back(
            [c, &stop] {
                const auto started = std::chrono::steady_clock::now();
                while (!stop && std::chrono::steady_clock::now() - started < std::chrono::seconds(45)) {
                    if (auto m = c->client.ReadMessage(200))
                        c->messages.push_back(std::move(*m));
                    else if (!c->client.Error().isEmpty() || c->client.ClosedByPeer())
                        break;
                    if (c->HasSeenEnd())
                        break;
                }
                c->done = true;
            },
            [&stop] { stop = true; });
    }

    // The abusers, on a thread of their own, spread over the four ports.
    std::vector<std::unique_ptr<TNetTestClient>> kept, mustClose;
    std::atomic<int> abused{0};
    const uint16_t ports[4] = {Port(TNet_InterfaceKind::Publisher), Port(TNet_InterfaceKind::Board),
                               Port(TNet_InterfaceKind::Signal), Port(TNet_InterfaceKind::Voice)};
    TScopedThread abuser(
        [&] {
            std::mt19937 random(35);
            for (int i = 0; i < kAbusers && !stop; ++i) {
                Abuse(i % 9, ports[(i / 9) % 4], random, kept, mustClose);
                ++abused;
                // Spread over the heat rather than all in its first second.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        },
        [&stop] { stop = true; });

    // The heat, posted from this thread; no post may wait for the network.
    {
        THangWatchdog watchdog("posting a heat");
        for (int count = 3; count > 0; --count)
            m_net.Dispatcher.PostCountdown(count);
        m_net.Dispatcher.PostRaceState(TRaceState::rsStarted);
        for (int lap = 1; lap <= kLaps; ++lap) {
            m_net.Dispatcher.PostLapData(QStringLiteral("Pilot %1").arg(lap % 10), QStringLiteral("Jörg|=/"),
                                     uint32_t(1 + lap % 10), uint32_t(lap * 1000), 2345, lap);
            if (lap % 3 == 0)
                m_net.Dispatcher.PostLoopPassed();
            if (lap % 5 == 0)
                m_net.Dispatcher.PostRaceTime(300, uint32_t(lap), uint32_t(100000 - lap));
            if (lap % 10 == 0) {
                auto grid = std::make_unique<TDispatcherItem>(dcGroupResults);
                grid->AddInteger(QStringLiteral("Count"), 1);
                grid->AddText(QStringLiteral("D1"), QStringLiteral("Row %1").arg(lap));
                grid->AddInteger(QStringLiteral("G1"), lap);
                m_net.Dispatcher.Enqueue(std::move(grid));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_net.Dispatcher.PostRaceState(TRaceState::rsRaceOver);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_net.Dispatcher.PostRaceState(TRaceState::rsFinalized);
    }

    abuser.Join();
    for (auto &r : readers)
        r.Join();
    EXPECT_EQ(abused.load(), kAbusers);

    // Every connection with an impossible frame is ended by the server.
    for (auto &c : mustClose)
        EXPECT_TRUE(c->IsClosedByPeer(HangGuardMs)) << "an abuser with a broken frame stays connected";

    for (auto &g : good) {
        SCOPED_TRACE(g->name);
        TNetTestClient &c = g->client;
        EXPECT_TRUE(c.Error().isEmpty()) << qPrintable(c.Error());
        EXPECT_FALSE(c.ClosedByPeer()) << "dropped";
        EXPECT_TRUE(g->HasSeenEnd());

        // In order and each item once: ids grow, laps and clocks grow
        // strictly, states follow the posting order without repeats.
        uint32_t lastId = 0;
        std::map<QString, qint64> last;
        QStringList states;
        bool raceOver = false;
        int loopsPassed = 0;
        for (const auto &m : g->messages) {
            EXPECT_GT(m.Id(), lastId) << qPrintable(m.text);
            lastId = m.Id();
            const QString cmd = m.Command();
            qint64 value = -1;
            if (cmd == QLatin1String("LAPDATA")) {
                value = m.GetInt(QStringLiteral("LapNumber"));
                EXPECT_EQ(m.Get(QStringLiteral("Prename")), QStringLiteral("Jörg|=/"));
            } else if (cmd == QLatin1String("CLOCK_UPDATE")) {
                value = 100000 - m.GetInt(QStringLiteral("B"));
            } else if (cmd == QLatin1String("RACETIME")) {
                value = 100000 - m.GetInt(QStringLiteral("RemainingTime"));
                EXPECT_FALSE(g->kind == TNet_InterfaceKind::Signal && raceOver) << "horn clock after the race";
            } else if (cmd == QLatin1String("COUNTDOWN")) {
                value = 100 - m.GetInt(QStringLiteral("Value"));
            } else if (cmd == QLatin1String("REMAINING-MIN")) {
                value = 100000 - m.GetInt(QStringLiteral("Value"));
            } else if (cmd == QLatin1String("LOOP_PASSED")) {
                ++loopsPassed;
            } else if (cmd == QLatin1String("GRID_UPDATE")) {
                value = m.GetInt(QStringLiteral("G1"));
                EXPECT_EQ(m.compressed, g->compression == 1);
            } else if (TGoodClient::IsStateCommand(cmd)) {
                states << TGoodClient::StateOf(m);
                if (states.last() == g->RaceOverValue())
                    raceOver = true;
            }
            if (value >= 0) {
                EXPECT_GT(value, last[cmd]) << qPrintable(cmd) << " repeated or out of order";
                last[cmd] = value;
            }
        }
        if (g->kind != TNet_InterfaceKind::Signal) {
            EXPECT_EQ(last[QStringLiteral("LAPDATA")], kLaps);
        }
        // The latest item of every code arrived.
        EXPECT_EQ(last[QStringLiteral("COUNTDOWN")], 99);
        switch (g->kind) {
        case TNet_InterfaceKind::Publisher:
            EXPECT_EQ(last[QStringLiteral("GRID_UPDATE")], kLaps);
            EXPECT_EQ(last[QStringLiteral("CLOCK_UPDATE")], kLaps);
            break;
        case TNet_InterfaceKind::Board:
            EXPECT_EQ(last[QStringLiteral("RACETIME")], kLaps);
            break;
        case TNet_InterfaceKind::Signal:
            EXPECT_EQ(last[QStringLiteral("RACETIME")], kLaps);
            // Passings close together are merged, never multiplied.
            EXPECT_GE(loopsPassed, 1);
            EXPECT_LE(loopsPassed, kLaps / 3);
            break;
        case TNet_InterfaceKind::Voice:
            // Whole minutes left went out at laps 40, 100 ... 280.
            EXPECT_EQ(last[QStringLiteral("REMAINING-MIN")], 100000 - (100000 - 280) / 60);
            break;
        }
        // The states the kind shows, in posting order: the race-over state
        // and the finalized one both arrive, neither twice.
        ASSERT_GE(states.size(), 2) << qPrintable(states.join(u','));
        EXPECT_EQ(states.at(states.size() - 2), g->RaceOverValue()) << qPrintable(states.join(u','));
        EXPECT_EQ(states.last(), g->FinalizedValue()) << qPrintable(states.join(u','));
        EXPECT_EQ(states.count(g->RaceOverValue()), 1) << qPrintable(states.join(u','));

        // Still served: the goodbye is answered with 0.
        ASSERT_TRUE(c.Goodbye());
        std::optional<NetTest::TFrame> reply;
        while ((reply = c.ReadFrame(HangGuardMs)) && reply->type != NetTest::Packet::GoodbyeReply) {
        }
        ASSERT_TRUE(reply.has_value()) << "no goodbye reply";
        ASSERT_GE(reply->payload.size(), 2);
        EXPECT_EQ(NetTest::ReadLe16(reply->payload, 0), 0);
    }

    kept.clear();
    mustClose.clear();
    const long rssAfter = ResidentKiB();
    EXPECT_LT(rssAfter - rssBefore, 200L * 1024) << "resident memory grew from " << rssBefore << " to " << rssAfter
                                                 << " KiB";
}

} // namespace
