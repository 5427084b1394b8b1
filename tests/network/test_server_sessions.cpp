// The shared interface server and its sessions over loopback: hello and
// reject, goodbye, frame order, broken frames, time-outs, keep-alives and
// the limits that protect the server from a bad client.

#include "NetFixture.h"
#include "NetItems.h"
#include "network/ClientFrame.h"
#include "network/LockList.h"
#include "support/HangGuard.h"
#include "support/NetTestClient.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Kind = TNet_InterfaceKind;

class ServerSessionTest : public TServerTestFixture {
protected:
    // Steps the clock and lets the server look at its timers.
    void Step(TBase_Interface &server, int64_t ms) {
        net.Clock.Advance(ms);
        server.Wake();
    }
};

// ---- hello ----

struct THelloCase {
    Kind ServerKind;
    uint16_t Code;
    bool Accepted;
    uint32_t Port; // of the reject
};

TEST_F(ServerSessionTest, HelloIsAcceptedOrRejectedWithThePortOfTheRightInterface) {
    const THelloCase cases[] = {
        {Kind::Publisher, 70, false, 30001},  // a board at the publisher port
        {Kind::Publisher, 100, false, 30003}, // a voice client
        {Kind::Board, 130, false, 0},         // a publisher code without a port of its own
        {Kind::Board, 50, false, 30000},
        {Kind::Voice, 61, false, 30002},
        {Kind::Board, 999, false, 0},
        {Kind::Board, 71, true, 0},
        {Kind::Publisher, 131, true, 0},
    };
    for (const THelloCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.ServerKind) << " code " << c.Code);
        auto server = Start(c.ServerKind);
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
        const auto answer = client.Hello(c.Code);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->Accepted(), c.Accepted);
        if (c.Accepted) {
            EXPECT_TRUE(Ping(client));
            continue;
        }
        EXPECT_EQ(answer->type, NetTest::Packet::Reject);
        EXPECT_EQ(answer->reason, 0);
        EXPECT_EQ(answer->constant, 2);
        EXPECT_EQ(answer->port, c.Port);
        EXPECT_TRUE(client.IsClosedByPeer(HangGuardMs));
    }
}

TEST_F(ServerSessionTest, RejectOfABoardAtThePublisherPortIsByteForByte) {
    auto server = Start(Kind::Publisher);
    TNetTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(client.SendRaw(NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000"))));
    const auto frame = client.ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value()) << client.Error().toStdString();
    // With its header: A0 A2 03 00 08 00 00 00 | 00 00 02 00 31 75 00 00.
    EXPECT_EQ(frame->type, 3);
    EXPECT_EQ(frame->payload.toHex(' '), QByteArray("00 00 02 00 31 75 00 00"));
    EXPECT_TRUE(client.IsClosedByPeer(HangGuardMs));
}

TEST_F(ServerSessionTest, LockedAddressIsRejectedWithReasonTwoEvenForTheRightType) {
    const QString lockFile = net.Folder.filePath(QStringLiteral("Board.ini"));
    QFile file(lockFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Locked]\r\nAddress=127.0.0.1\r\nActive=1\r\n");
    file.close();
    TCore_LockList locks;
    locks.LoadFromFile(lockFile);
    ASSERT_TRUE(locks.IsLocked(QStringLiteral("127.0.0.1")));
    net.Services.LockLists[int(Kind::Board)] = &locks;

    auto server = Start(Kind::Board);
    TNetTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    const auto answer = client.Hello(70);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->type, NetTest::Packet::Reject);
    EXPECT_EQ(answer->reason, 2);
    EXPECT_EQ(answer->constant, 2);
    EXPECT_EQ(answer->port, 0u);
    EXPECT_TRUE(client.IsClosedByPeer(HangGuardMs));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 0; }));
}

TEST_F(ServerSessionTest, TextFormatThreeIsAcceptedButGetsNoTextOnlyKeepAlives) {
    auto server = Start();
    auto silent = Join(*server, 70, 3);
    auto plain = Join(*server, 71, 2);
    server->QueueItem(*ValueItem(300, QStringLiteral("12")));
    ASSERT_TRUE(plain->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs).has_value());

    // The text went to both sessions in the same pass; the keep-alive that
    // follows is the first thing the silent client gets.
    Step(*server, TBase_Client::KeepAliveSendMs + 1);
    const auto frame = silent->ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, NetTest::Packet::KeepAlive);
}

TEST_F(ServerSessionTest, GoodbyeIsAnsweredWithZeroAndTheConnectionEnds) {
    auto server = Start();
    auto client = Join(*server);
    ASSERT_TRUE(client->Goodbye());
    const auto frame = client->ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, NetTest::Packet::GoodbyeReply);
    EXPECT_EQ(frame->payload.toHex(), QByteArray("0000"));
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 0; }));
}

TEST_F(ServerSessionTest, FramesOfOneSegmentAreHandledInOrder) {
    auto server = Start();
    {
        // Hello, text, goodbye: accept, echo, goodbye reply.
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
        const QByteArray segment =
            NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000")) +
            NetTest::Frame(NetTest::Packet::Text,
                           NetTest::EncodeUtf16Le(QStringLiteral("@MessageId=1|Command=PING|Tag=a|\r\n"))) +
            NetTest::Frame(NetTest::Packet::Goodbye, QByteArray());
        ASSERT_TRUE(client.SendRaw(segment));
        std::vector<int16_t> types;
        while (auto frame = client.ReadFrame(HangGuardMs))
            types.push_back(frame->type);
        EXPECT_EQ(types, (std::vector<int16_t>{NetTest::Packet::Accept, NetTest::Packet::Text,
                                                NetTest::Packet::GoodbyeReply}));
        EXPECT_TRUE(client.ClosedByPeer());
    }
    {
        // A goodbye first ends the session before the hello.
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
        ASSERT_TRUE(client.SendRaw(NetTest::Frame(NetTest::Packet::Goodbye, QByteArray()) +
                                   NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000"))));
        std::vector<int16_t> types;
        while (auto frame = client.ReadFrame(HangGuardMs))
            types.push_back(frame->type);
        EXPECT_EQ(types, (std::vector<int16_t>{NetTest::Packet::GoodbyeReply}));
        EXPECT_TRUE(client.ClosedByPeer());
    }
}

TEST_F(ServerSessionTest, ManyFramesInOneSegmentAreAllHandled) {
    // More frames than one service handles: the rest follow in later passes.
    auto server = Start();
    auto client = Join(*server);
    QByteArray segment;
    for (int i = 0; i < 40; ++i)
        segment += NetTest::Frame(NetTest::Packet::Text,
                                  NetTest::EncodeUtf16Le(QStringLiteral("@MessageId=1|Command=PING|Tag=%1|\r\n").arg(i)));
    ASSERT_TRUE(client->SendRaw(segment));
    for (int i = 0; i < 40; ++i) {
        const auto echo = client->WaitForCommand(QStringLiteral("ECHO"), HangGuardMs);
        ASSERT_TRUE(echo.has_value()) << i;
        EXPECT_EQ(echo->Get(QStringLiteral("Tag")), QString::number(i));
    }
}

// ---- broken input ends the session, never the server ----

TEST_F(ServerSessionTest, BrokenFramesEndTheSession) {
    struct TCase {
        const char *Name;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"length -1", NetTest::FrameHeader(NetTest::Packet::Text, -1)},
        {"length 2^31-1", NetTest::FrameHeader(NetTest::Packet::Text, 0x7FFFFFFF)},
        {"length past the cap", NetTest::FrameHeader(NetTest::Packet::Text, MaxFramePayload + 1)},
        {"hello of 4 bytes", NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("46000200"))},
        {"options of 9 bytes", NetTest::Frame(NetTest::Packet::ClientOptions, QByteArray(9, '\1'))},
    };
    auto server = Start();
    auto bystander = Join(*server);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
        ASSERT_TRUE(client.SendRaw(c.Bytes));
        EXPECT_TRUE(client.IsClosedByPeer(HangGuardMs));
    }
    EXPECT_TRUE(Ping(*bystander));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }));
}

// Before its hello a connection is nobody: it may send the frames of the
// protocol's start up to a small bound (a hello, even one longer than its
// six bytes, options, keep-alive, a goodbye with a payload, a short text,
// which is not listened to yet), but a frame beyond the bound ends it at
// its header, before its payload is read or parsed.
TEST_F(ServerSessionTest, BeforeTheHelloFramesUpToTheBoundAreTakenLargerOnesEndTheSession) {
    enum class TOutcome {
        Refused,         // the connection ends, its hello unanswered
        HelloAccepted,   // a hello after these bytes is accepted
        TheyAreAccepted, // the bytes are the hello, and it is accepted
        GoodbyeAnswered, // a goodbye reply with 0, then the connection ends
    };
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        TOutcome Outcome;
    };
    const int32_t bound = TBase_Client::MaxCommandPayload;
    QByteArray bars;
    for (int i = 0; i < MaxFramePayload / 6; ++i)
        bars += NetTest::EncodeUtf16Le(QStringLiteral("a=|"));
    const QByteArray hello = QByteArray::fromHex("460002000000");
    // A PING before the hello gets no echo: the first answer is the accept.
    const QByteArray ping = NetTest::EncodeUtf16Le(QStringLiteral("@MessageId=1|Command=PING|Tag=early|\r\n"));
    const QByteArray logoRequest = NetTest::EncodeUtf16Le(QStringLiteral("Command=RequestLogo|Size=1234|\r\n"));
    const TCase cases[] = {
        {"text of a megabyte of a=|", NetTest::Frame(NetTest::Packet::Text, bars), TOutcome::Refused},
        {"its header alone", NetTest::FrameHeader(NetTest::Packet::Text, int32_t(bars.size())), TOutcome::Refused},
        {"text past the bound", NetTest::FrameHeader(NetTest::Packet::Text, bound + 2), TOutcome::Refused},
        {"unknown type past the bound", NetTest::Frame(77, QByteArray(bound + 1, 'x')), TOutcome::Refused},
        {"goodbye past the bound", NetTest::FrameHeader(NetTest::Packet::Goodbye, bound + 1), TOutcome::Refused},
        {"hello past the bound", NetTest::FrameHeader(NetTest::Packet::Hello, bound + 1) + hello, TOutcome::Refused},
        {"keep-alive", NetTest::Frame(NetTest::Packet::KeepAlive, QByteArray()), TOutcome::HelloAccepted},
        {"options of 10 bytes", NetTest::Frame(NetTest::Packet::ClientOptions, QByteArray(10, '\0')),
         TOutcome::HelloAccepted},
        {"unknown type of 17 bytes", NetTest::Frame(77, QByteArray(17, 'x')), TOutcome::HelloAccepted},
        {"unknown type at the bound", NetTest::Frame(77, QByteArray(bound, 'x')), TOutcome::HelloAccepted},
        {"RequestLogo", NetTest::Frame(NetTest::Packet::Text, logoRequest), TOutcome::HelloAccepted},
        {"PING", NetTest::Frame(NetTest::Packet::Text, ping), TOutcome::HelloAccepted},
        {"text of 18 bytes", NetTest::Frame(NetTest::Packet::Text, NetTest::EncodeUtf16Le(QStringLiteral("Command=R"))),
         TOutcome::HelloAccepted},
        {"text at the bound", NetTest::Frame(NetTest::Packet::Text, QByteArray(bound, 'a')), TOutcome::HelloAccepted},
        {"hello of 20 bytes", NetTest::Frame(NetTest::Packet::Hello, hello + QByteArray(14, '\7')),
         TOutcome::TheyAreAccepted},
        {"hello at the bound", NetTest::Frame(NetTest::Packet::Hello, hello + QByteArray(bound - 6, '\7')),
         TOutcome::TheyAreAccepted},
        {"goodbye with 32 bytes", NetTest::Frame(NetTest::Packet::Goodbye, QByteArray(32, 'g')),
         TOutcome::GoodbyeAnswered},
        {"goodbye at the bound", NetTest::Frame(NetTest::Packet::Goodbye, QByteArray(bound, 'g')),
         TOutcome::GoodbyeAnswered},
    };
    for (const Kind kind : {Kind::Board, Kind::Publisher}) {
        auto server = Start(kind);
        const uint16_t code = kind == Kind::Board ? 70 : 50;
        auto bystander = Join(*server, code);
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", " << c.Name);
            TNetTestClient client;
            ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(server->PortInUse())));
            QByteArray bytes = c.Bytes;
            if (c.Outcome == TOutcome::TheyAreAccepted)
                bytes.replace(8, 2, NetTest::Le16(code));
            EXPECT_TRUE(client.SendRaw(bytes) || c.Outcome == TOutcome::Refused);
            switch (c.Outcome) {
            case TOutcome::Refused: {
                const auto answer = client.Hello(code, 2, HangGuardMs);
                EXPECT_FALSE(answer && answer->Accepted());
                EXPECT_TRUE(client.ClosedByPeer() || client.IsClosedByPeer(HangGuardMs));
                break;
            }
            case TOutcome::HelloAccepted:
            case TOutcome::TheyAreAccepted: {
                if (c.Outcome == TOutcome::HelloAccepted)
                    client.SendRaw(NetTest::Frame(NetTest::Packet::Hello, NetTest::Le16(code) + hello.mid(2)));
                const auto answer = client.ReadFrame(HangGuardMs);
                EXPECT_TRUE(answer && answer->type == NetTest::Packet::Accept) << "no accept";
                if (answer) {
                    EXPECT_TRUE(Ping(client));
                }
                break;
            }
            case TOutcome::GoodbyeAnswered: {
                const auto reply = client.ReadFrame(HangGuardMs);
                EXPECT_TRUE(reply && reply->type == NetTest::Packet::GoodbyeReply &&
                            reply->payload.toHex() == QByteArray("0000"))
                    << "no goodbye reply with 0";
                EXPECT_TRUE(client.ClosedByPeer() || client.IsClosedByPeer(HangGuardMs));
                break;
            }
            }
        }
        EXPECT_TRUE(Ping(*bystander));
    }
}

// The sockets this process has open.
int OpenSockets() {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = fds.filePath(fd).toLocal8Bit();
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++count;
    }
    return count;
}

// A connection whose frame header is refused is closed a moment later, its
// socket held unread meanwhile: a flooder that connects again as soon as it
// is cut off cannot keep the server thread accepting and closing. The
// clients are served while strangers are held, a newcomer is accepted, and
// the held sockets go with the interface.
TEST_F(ServerSessionTest, AConnectionRefusedAtItsHeaderIsClosedAMomentLater) {
    const int socketsBefore = OpenSockets();
    {
        auto server = Start(Kind::Publisher);
        auto bystander = Join(*server, 50);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            TNetTestClient stranger;
            ASSERT_TRUE(stranger.Connect("127.0.0.1", uint16_t(server->PortInUse())));
            const auto sent = std::chrono::steady_clock::now();
            ASSERT_TRUE(stranger.SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, MaxFramePayload)));
            ASSERT_TRUE(stranger.IsClosedByPeer(HangGuardMs));
            EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(250))
                << "closed at once";
        }
        std::vector<std::unique_ptr<TNetTestClient>> strangers;
        for (int i = 0; i < 100; ++i) {
            auto stranger = std::make_unique<TNetTestClient>();
            ASSERT_TRUE(stranger->Connect("127.0.0.1", uint16_t(server->PortInUse())));
            ASSERT_TRUE(stranger->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, MaxFramePayload)));
            strangers.push_back(std::move(stranger));
        }
        auto newcomer = Join(*server, 50);
        EXPECT_TRUE(Ping(*newcomer));
        EXPECT_TRUE(Ping(*bystander));
        EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 2; }));
    }
    EXPECT_EQ(OpenSockets(), socketsBefore);
}

// Many strangers refused at their header at about the same time: each is
// held its while, not closed early to make room for the next ones (so that
// they cannot come back faster the more of them there are), and a newcomer
// and a client are served meanwhile.
TEST_F(ServerSessionTest, ManyConnectionsRefusedAtTheirHeaderAreEachHeldTheirWhile) {
    constexpr int Strangers = 150;
    using TClock = std::chrono::steady_clock;
    auto server = Start(Kind::Publisher);
    auto bystander = Join(*server, 50);
    std::vector<std::unique_ptr<TNetTestClient>> strangers;
    std::vector<TClock::time_point> sent;
    // Each one's end as poll sees it, in milliseconds since its header was
    // sent; looked at between the sends, so that none closes unseen.
    std::vector<int64_t> closedAfterMs;
    int open = 0;
    const auto look = [&](int timeoutMs) {
        std::vector<pollfd> fds;
        for (size_t i = 0; i < strangers.size(); ++i)
            fds.push_back({closedAfterMs[i] < 0 ? strangers[i]->Fd() : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
            return;
        const auto now = TClock::now();
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char byte = 0;
            const ssize_t got = ::recv(fds[i].fd, &byte, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                closedAfterMs[i] = std::chrono::duration_cast<std::chrono::milliseconds>(now - sent[i]).count();
                --open;
            }
        }
    };
    for (int i = 0; i < Strangers; ++i) {
        auto stranger = std::make_unique<TNetTestClient>();
        ASSERT_TRUE(stranger->Connect("127.0.0.1", uint16_t(server->PortInUse())));
        sent.push_back(TClock::now());
        ASSERT_TRUE(stranger->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, MaxFramePayload)));
        strangers.push_back(std::move(stranger));
        closedAfterMs.push_back(-1);
        ++open;
        look(0);
    }
    for (const auto until = TClock::now() + std::chrono::milliseconds(100); TClock::now() < until;)
        look(10);
    auto newcomer = Join(*server, 50);
    EXPECT_TRUE(Ping(*newcomer));
    EXPECT_TRUE(Ping(*bystander));
    for (const auto guard = TClock::now() + std::chrono::milliseconds(HangGuardMs); open > 0 && TClock::now() < guard;)
        look(100);
    ASSERT_EQ(open, 0) << "strangers never closed";
    int early = 0;
    for (const int64_t ms : closedAfterMs)
        early += ms < 250 ? 1 : 0;
    EXPECT_EQ(early, 0) << "of " << Strangers << " strangers closed within 250 ms of their header";
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 2; }));
}

// After the hello a text carries a short command: one up to the bound is
// heard, a larger one ends the session at its header while the others go on.
// Frames of other types may still be up to MaxFramePayload (see below).
TEST_F(ServerSessionTest, TextsOfAnAcceptedClientAreBounded) {
    const int32_t bound = TBase_Client::MaxCommandPayload;
    auto server = Start();
    auto bystander = Join(*server);
    auto client = Join(*server, 71);

    // A PING of exactly the bound is answered.
    const QString head = QStringLiteral("@MessageId=1|Command=PING|Tag=full|Pad=");
    const QString tail = QStringLiteral("|\r\n");
    const QString full = head + QString(bound / 2 - head.size() - tail.size(), u'a') + tail;
    const QByteArray payload = NetTest::EncodeUtf16Le(full);
    ASSERT_EQ(payload.size(), bound);
    ASSERT_TRUE(client->SendRaw(NetTest::Frame(NetTest::Packet::Text, payload)));
    const auto echo = client->WaitForCommand(QStringLiteral("ECHO"), HangGuardMs);
    ASSERT_TRUE(echo.has_value()) << client->Error().toStdString();
    EXPECT_EQ(echo->Get(QStringLiteral("Tag")), QStringLiteral("full"));

    // One character more ends the session, whether its payload follows or not.
    ASSERT_TRUE(client->SendRaw(NetTest::FrameHeader(NetTest::Packet::Text, bound + 2)));
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));
    auto other = Join(*server, 71);
    other->SendRaw(NetTest::Frame(NetTest::Packet::Text, payload + NetTest::EncodeUtf16Le(QStringLiteral("b"))));
    EXPECT_TRUE(other->ClosedByPeer() || other->IsClosedByPeer(HangGuardMs));

    EXPECT_TRUE(Ping(*bystander));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }));
}

// One cycle hands on one frame: frames that came together are handled in
// consecutive cycles, so one busy client cannot hold up the others, and a
// service reads no further than the frame it hands on.
TEST_F(ServerSessionTest, OneCycleHandlesOneFrame) {
    TNetManualClock cycles;
    net.Services.CycleClock = &cycles;
    auto server = std::make_unique<TServerTestInterface>(Kind::Board, net.Services, net.Ports);
    // A TCP connection on 127.0.0.1 whose server end the test services.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    TNetTestClient client;
    const bool connected = client.Connect("127.0.0.1", ntohs(address.sin_port));
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_TRUE(connected);
    ASSERT_GE(socket, 0);
    TServerTestSession session(*server, socket, {70});

    QByteArray segment = NetTest::Frame(NetTest::Packet::Hello, QByteArray::fromHex("460002000000"));
    for (int i = 0; i < 3; ++i)
        segment += NetTest::Frame(NetTest::Packet::Text,
                                  NetTest::EncodeUtf16Le(QStringLiteral("@MessageId=1|Command=PING|Tag=%1|\r\n").arg(i)));
    ASSERT_TRUE(client.SendRaw(segment));
    pollfd readable{socket, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, HangGuardMs), 1);

    // What a service sends is written before it returns: the frames are
    // at the client at once.
    session.Service();
    auto frame = client.ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, NetTest::Packet::Accept);
    EXPECT_FALSE(client.ReadFrame(0).has_value()) << "more than one frame handled in one service";
    EXPECT_EQ(session.BufferedInput(), 0) << "read beyond the frame handled";
    // A second service in the same cycle hands on nothing.
    session.Service();
    EXPECT_FALSE(client.ReadFrame(0).has_value()) << "a second frame handled in the same cycle";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        cycles.Advance(server->CycleMs());
        session.Service();
        const auto echo = client.ReadMessage(HangGuardMs);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->Command(), QStringLiteral("ECHO"));
        EXPECT_EQ(echo->Get(QStringLiteral("Tag")), QString::number(i));
        EXPECT_EQ(session.BufferedInput(), 0) << "read beyond the frame handled";
        session.Service();
        EXPECT_FALSE(client.ReadFrame(0).has_value()) << "more than one frame handled in one cycle";
    }
    EXPECT_FALSE(session.IsDead());
}

// A client that sends faster than a frame a cycle is served a frame a cycle,
// and what it sends beyond that waits in TCP, not in the server: with the
// cycles held, its pings fill the socket buffers until its sends are held
// back, while the other clients are served; then each cycle answers one
// ping, and another client's hello is handled in the same cycle.
TEST_F(ServerSessionTest, AClientSendingFastIsServedAFrameACycleAndHeldBackByTcp) {
    TNetManualClock cycles;
    net.Services.CycleClock = &cycles;
    auto server = Start();
    auto fast = Join(*server, 70);

    // Pings at the bound of a text, numbered from 0, written without waiting
    // until the socket has taken nothing for a second.
    const auto ping = [](int tag) {
        const QString head = QStringLiteral("@MessageId=1|Command=PING|Tag=%1|Pad=").arg(tag);
        const QString tail = QStringLiteral("|\r\n");
        const int pad = TBase_Client::MaxCommandPayload / 2 - int(head.size() + tail.size());
        return NetTest::Frame(NetTest::Packet::Text, NetTest::EncodeUtf16Le(head + QString(pad, u'a') + tail));
    };
    constexpr int64_t MostBytes = int64_t(256) << 20;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangGuardMs);
    bool held = false;
    bool failed = false;
    int64_t sent = 0;
    for (int tag = 0; !held && !failed && sent < MostBytes && std::chrono::steady_clock::now() < guard; ++tag) {
        const QByteArray frame = ping(tag);
        qsizetype done = 0;
        while (done < frame.size()) {
            const ssize_t n = ::send(fast->Fd(), frame.constData() + done, size_t(frame.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += n;
                sent += n;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd writable{fast->Fd(), POLLOUT, 0};
                if (::poll(&writable, 1, 1000) == 0) {
                    held = true;
                    break;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            failed = true;
            break;
        }
    }
    ASSERT_TRUE(held) << sent << " bytes sent without being held back" << (failed ? ", then cut off" : "");

    // Meanwhile another client is served, and the fast one had no answer.
    auto other = Join(*server, 71);
    EXPECT_FALSE(fast->ReadFrame(0).has_value()) << "served before its next cycle";

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        cycles.Advance(server->CycleMs());
        server->Wake();
        const auto echo = fast->ReadMessage(HangGuardMs);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->Command(), QStringLiteral("ECHO"));
        EXPECT_EQ(echo->Get(QStringLiteral("Tag")), QString::number(i));
        auto newcomer = Join(*server, 71);
        EXPECT_FALSE(fast->ReadFrame(0).has_value()) << "more than one frame handled in one cycle";
    }
    EXPECT_FALSE(fast->ClosedByPeer());
}

TEST_F(ServerSessionTest, AFrameAtTheCapIsTakenWhole) {
    auto server = Start();
    auto client = Join(*server);
    // An unknown packet type of the largest payload, sent in pieces, then a
    // ping: the session reads it whole and goes on.
    QByteArray big = NetTest::Frame(77, QByteArray(MaxFramePayload, 'x'));
    ASSERT_TRUE(client->SendRaw(big.left(1000)));
    ASSERT_TRUE(client->SendRaw(big.mid(1000)));
    EXPECT_TRUE(Ping(*client));
}

TEST_F(ServerSessionTest, PeerCloseIsNoticedAndTheCountFalls) {
    auto server = Start(Kind::Board);
    auto first = Join(*server);
    auto second = Join(*server, 71);
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return net.LastStatus(3) == QLatin1String(" Boards: 2"); }));
    first->Close();
    second->Abort();
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 0; }));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return net.LastStatus(3) == QLatin1String(" Boards: 0"); }));
}

// ---- time-outs (the clock is stepped by hand) ----

// A connection that sends nothing is closed after ten seconds (idle
// sockets); one that sends keep-alives keeps its session until 30 s of
// keep-alive silence, hello or not.
TEST_F(ServerSessionTest, AClientThatSendsNothingIsClosedAfterTenSeconds) {
    auto server = Start();
    TNetTestClient silent, alive, late;
    ASSERT_TRUE(silent.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(alive.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(late.Connect("127.0.0.1", uint16_t(server->PortInUse())));
    ASSERT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 3; }));
    ASSERT_TRUE(alive.KeepAlive());
    Step(*server, TBase_Client::HelloTimeoutMs);
    // Exactly ten seconds: still there, a hello is accepted.
    const auto answer = late.Hello(70);
    ASSERT_TRUE(answer && answer->Accepted());
    Step(*server, 1);
    EXPECT_TRUE(silent.IsClosedByPeer(HangGuardMs));
    EXPECT_TRUE(Ping(late));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 2; }));

    // The keep-alives keep the one without a hello until they stop for
    // more than 30 s (each one is read before the next step's check).
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(alive.KeepAlive());
        ASSERT_TRUE(late.KeepAlive());
        Step(*server, 25000);
    }
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 2; }));
    EXPECT_FALSE(alive.IsClosedByPeer(100));
    Step(*server, TBase_Client::KeepAliveTimeoutMs + 1);
    // The server reads a client's frames one a cycle: a keep-alive it read
    // only after that step restarted the watch, and the session ends after
    // the next silence.
    if (!alive.IsClosedByPeer(3000))
        Step(*server, TBase_Client::KeepAliveTimeoutMs + 1);
    EXPECT_TRUE(alive.IsClosedByPeer(HangGuardMs));
}

TEST_F(ServerSessionTest, KeepAlivesEvery25SecondsKeepTheSessionA35SecondGapEndsIt) {
    auto server = Start();
    auto client = Join(*server);
    for (int i = 0; i < 3; ++i) {
        Step(*server, 25000);
        ASSERT_TRUE(client->KeepAlive());
        ASSERT_TRUE(Ping(*client, QString::number(i))) << "dropped after keep-alive " << i;
    }
    Step(*server, 35000);
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 0; }));
}

TEST_F(ServerSessionTest, TextDoesNotCountAsASignOfLife) {
    auto server = Start();
    auto client = Join(*server);
    Step(*server, 20000);
    ASSERT_TRUE(Ping(*client, QStringLiteral("a")));
    Step(*server, 10001);
    EXPECT_TRUE(client->IsClosedByPeer(HangGuardMs));
}

TEST_F(ServerSessionTest, TheServerSendsAKeepAliveAfterTwentySeconds) {
    auto server = Start();
    auto client = Join(*server);
    Step(*server, TBase_Client::KeepAliveSendMs);
    ASSERT_TRUE(Ping(*client));
    EXPECT_EQ(client->KeepAlivesSeen(), 0);
    Step(*server, 1);
    const auto frame = client->ReadFrame(HangGuardMs);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->type, NetTest::Packet::KeepAlive);
    // The next one twenty seconds later.
    ASSERT_TRUE(client->KeepAlive());
    ASSERT_TRUE(Ping(*client, QStringLiteral("b")));
    Step(*server, TBase_Client::KeepAliveSendMs + 1);
    const auto next = client->ReadFrame(HangGuardMs);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->type, NetTest::Packet::KeepAlive);
}

// ---- a client that does not read ----

TEST_F(ServerSessionTest, AReaderThatNeverReadsIsDroppedWithoutHarmingOthers) {
    auto server = Start();
    auto stuck = Join(*server, 70);
    auto reader = Join(*server, 71);
    const QString big(200000, QLatin1Char('z'));
    // Loopback takes megabytes into its buffers: post until the send queue
    // of the stuck session passes its limit.
    for (int i = 0; i < 400 && server->ClientCount() == 2; ++i) {
        server->QueueItem(*ValueItem(1000, big));
        ASSERT_TRUE(reader->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs).has_value()) << i;
    }
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }));
    EXPECT_TRUE(Ping(*reader));
}

TEST_F(ServerSessionTest, ASendQueueThatDoesNotDrainForTenSecondsEndsTheSession) {
    auto server = Start();
    auto stuck = Join(*server, 70);
    auto reader = Join(*server, 71);
    const QString chunk(150000, QLatin1Char('z'));
    // Fill the stuck client's socket until the server keeps a good part of
    // a megabyte waiting (the kernel may still take some later), below the
    // queue limit: it grows by one message of 300 KB at a time.
    for (int i = 0; i < 400 && server->LargestPending < 400000; ++i) {
        server->QueueItem(*ValueItem(2000, chunk));
        ASSERT_TRUE(reader->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs).has_value());
        // A small item: its pass looks at what the last flush left.
        server->QueueItem(*ValueItem(1, QString::number(i)));
        ASSERT_TRUE(reader->WaitForCommand(QStringLiteral("ITEM"), HangGuardMs).has_value());
    }
    ASSERT_GE(server->LargestPending.load(), 400000);
    ASSERT_EQ(server->ClientCount(), 2);
    Step(*server, TBase_Client::SendStallMs);
    ASSERT_TRUE(Ping(*reader, QStringLiteral("a")));
    EXPECT_EQ(server->ClientCount(), 2);
    Step(*server, 1);
    // The kernel may still have taken a few bytes after the first step,
    // which restarts the watch: then it ends ten seconds later (still
    // within the keep-alive time).
    if (!TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }, 3000))
        Step(*server, TBase_Client::SendStallMs + 1);
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return server->ClientCount() == 1; }));
    EXPECT_TRUE(Ping(*reader, QStringLiteral("b")));
}

} // namespace
