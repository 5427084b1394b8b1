// The publisher interface over loopback TCP: its command table end to end,
// the compression options, the grid's rate limit on a clock stepped by hand,
// and the report logo as a file.

#include "NetFixture.h"
#include "NetTestClient.h"

#include "network/ClientFrame.h"
#include "network/DispatcherItem.h"
#include "network/PublisherInterface.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

using TLiteralPairs = std::initializer_list<std::pair<const char *, const char *>>;

constexpr int WaitMs = 30000;

class PublisherLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        Publisher = Net.StartInterface<TPublisher_Interface>(TNet_InterfaceKind::Publisher);
        ASSERT_TRUE(Publisher->IsListening());
    }

    // Connects and says hello as publisher code 50; with a compression option
    // the options go first, so that they hold for the first message.
    void Join(TNetTestClient &client, int compression = -1, int16_t format = 2)
    {
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(Publisher->PortInUse())));
        if (compression >= 0) {
            ASSERT_TRUE(client.Options(uint8_t(compression)));
        }
        const auto answer = client.Hello(50, format, WaitMs);
        ASSERT_TRUE(answer.has_value());
        ASSERT_TRUE(answer->Accepted());
    }

    void Queue(int32_t code, TLiteralPairs pairs = {})
    {
        TDispatcherItem item(code);
        for (const auto &[key, value] : pairs)
            item.AddText(QString::fromUtf8(key), QString::fromUtf8(value));
        Publisher->QueueItem(item);
    }

    void QueueGrid(const char *driver)
    {
        TDispatcherItem item(dcGroupResults);
        item.AddInteger(QStringLiteral("Count"), 1);
        item.AddInteger(QStringLiteral("A1"), 1);
        item.AddInteger(QStringLiteral("B1"), 1);
        item.AddText(QStringLiteral("D1"), QString::fromUtf8(driver));
        item.AddInteger(QStringLiteral("G1"), 12);
        Publisher->QueueItem(item);
    }

    // Queues an AFTERTIME with a fresh value; every message queued before it
    // has gone out when it arrives.
    QString QueueMarker()
    {
        const QString value = QString::number(++m_marker);
        TDispatcherItem item(dcAfterTime);
        item.AddText(QStringLiteral("Value"), value);
        Publisher->QueueItem(item);
        return value;
    }

    // The next message is the marker: nothing else came before it.
    static void ExpectMarkerNext(TNetTestClient &client, const QString &marker)
    {
        const auto message = client.ReadMessage(WaitMs);
        ASSERT_TRUE(message.has_value()) << client.Error().toStdString();
        EXPECT_EQ(message->Command(), QStringLiteral("AFTERTIME"));
        EXPECT_EQ(message->Get(QStringLiteral("Value")), marker);
        EXPECT_TRUE(client.OtherFrames().empty());
    }

    // Reads BINARY_METADATA and the binary packet after it.
    static std::pair<NetTest::TMessage, QByteArray> ReadLogo(TNetTestClient &client)
    {
        auto metadata = client.WaitForCommand(QStringLiteral("BINARY_METADATA"), WaitMs);
        EXPECT_TRUE(metadata.has_value()) << client.Error().toStdString();
        if (!metadata)
            return {};
        // The file follows the announcement at once.
        auto frame = client.ReadFrame(WaitMs);
        EXPECT_TRUE(frame.has_value());
        if (!frame)
            return {*metadata, {}};
        EXPECT_EQ(frame->type, NetTest::Packet::Binary);
        return {*metadata, frame->payload};
    }

    QString WriteLogo(const QString &name, qsizetype size, quint32 seed = 1)
    {
        QByteArray bytes(size, '\0');
        QRandomGenerator random(seed);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(random.generate() & 0xFF);
        const QString path = Net.Folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), size);
        return path;
    }

    QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void SetLogo(const QString &path, const QString &eventLogo = QString())
    {
        TNet_Snapshot snapshot = Net.State.Get();
        snapshot.LogoFile = path;
        snapshot.EventLogoFile = eventLogo;
        Net.State.Set(snapshot);
    }

    // The interface again, reading its logo through a reader that counts
    // the reads of the file.
    void RestartCountingLogoReads()
    {
        Publisher.reset();
        auto reads = LogoReads;
        TPublisher_Interface::TLogoReader reader = [reads](const QString &path, int64_t maxBytes,
                                                           QByteArray &bytes, QString &error) {
            ++*reads;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                error = file.errorString();
                return false;
            }
            bytes = file.read(maxBytes);
            return true;
        };
        Publisher = Net.StartInterface<TPublisher_Interface>(TNet_InterfaceKind::Publisher, 10, std::move(reader));
        ASSERT_TRUE(Publisher->IsListening());
    }

    // Sets the file's modification time back by that many seconds.
    static void Backdate(const QString &path, int seconds)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                                     QFileDevice::FileModificationTime));
    }

    // Sends a goodbye and expects its reply as the very next frame: nothing
    // was sent to the client before.
    static void ExpectNothingBeforeGoodbye(TNetTestClient &client)
    {
        ASSERT_TRUE(client.Goodbye());
        const auto reply = client.ReadFrame(WaitMs);
        ASSERT_TRUE(reply.has_value()) << client.Error().toStdString();
        EXPECT_EQ(reply->type, NetTest::Packet::GoodbyeReply);
    }

    std::shared_ptr<std::atomic<int>> LogoReads = std::make_shared<std::atomic<int>>(0);

    // Flooders that send text frames of a megabyte (strangers that never say
    // hello, or clients whose hello was accepted) are cut off at their first
    // header: meanwhile the clients there get every lap, and a new client is
    // accepted and served.
    void ExpectFloodersCutOffWhileLapsAndHellosGoOn(bool sayHello)
    {
        TNetTestClient watcher;
        Join(watcher);

        QByteArray bars;
        for (int i = 0; i < MaxFramePayload / 6; ++i)
            bars += NetTest::EncodeUtf16Le(QStringLiteral("a=|"));
        const QByteArray flood = NetTest::Frame(NetTest::Packet::Text, bars);
        const uint16_t port = uint16_t(Publisher->PortInUse());
        std::atomic<bool> stop{false};
        std::atomic<int> cutOff{0};
        std::vector<std::unique_ptr<TScopedThread>> flooders;
        for (int i = 0; i < 3; ++i) {
            flooders.push_back(std::make_unique<TScopedThread>(
                [&] {
                    while (!stop) {
                        TNetTestClient flooder;
                        if (!flooder.Connect("127.0.0.1", port, 1000))
                            continue;
                        if (sayHello) {
                            const auto answer = flooder.Hello(50, 2, 1000);
                            if (!answer || !answer->Accepted())
                                continue;
                        }
                        while (!stop && flooder.SendRaw(flood, 1000)) {
                        }
                        while (!stop && !flooder.IsClosedByPeer(100)) {
                        }
                        if (!stop)
                            ++cutOff;
                    }
                },
                [&] { stop = true; }));
        }
        ASSERT_TRUE(TNetFixture::WaitUntil([&] { return cutOff >= 6; }, HangGuardMs))
            << "the flooders were not cut off";

        for (int lap = 1; lap <= 20; ++lap) {
            Queue(dcLapData, {{"LapNumber", QByteArray::number(lap).constData()}});
            const auto message = watcher.WaitForCommand(QStringLiteral("LAPDATA"), WaitMs);
            ASSERT_TRUE(message.has_value()) << "lap " << lap;
            EXPECT_EQ(message->GetInt(QStringLiteral("LapNumber")), lap);
        }
        TNetTestClient newcomer;
        Join(newcomer);
        Queue(dcLapData, {{"LapNumber", "21"}});
        for (TNetTestClient *client : {&watcher, &newcomer}) {
            std::optional<NetTest::TMessage> message;
            do
                message = client->WaitForCommand(QStringLiteral("LAPDATA"), WaitMs);
            while (message && message->GetInt(QStringLiteral("LapNumber")) != 21);
            EXPECT_TRUE(message.has_value());
        }
        const int cutOffDuringLaps = cutOff;
        EXPECT_TRUE(TNetFixture::WaitUntil([&] { return cutOff > cutOffDuringLaps; }, HangGuardMs));
        stop = true;
        flooders.clear();
    }

    // Two sessions get the logo; refreshes and requests for the unchanged
    // file follow; then the file changes (to changedSize bytes, its time set
    // back again when backdated) and is sent anew. Each version of the file
    // is read at least once and at most readsPerVersion times.
    void ExpectReadsPerLogoVersion(bool backdated, qsizetype changedSize, int readsPerVersion)
    {
        RestartCountingLogoReads();
        const QString path = WriteLogo(QStringLiteral("logo.png"), 2000, 1);
        if (backdated)
            Backdate(path, 3600);
        SetLogo(path);
        TNetTestClient first, second;
        Join(first);
        Join(second);
        const auto expectReads = [&](int versions) {
            EXPECT_GE(LogoReads->load(), versions);
            EXPECT_LE(LogoReads->load(), versions * readsPerVersion);
        };

        // Both sessions get the file, read for both.
        Queue(dcLogoRefresh);
        EXPECT_EQ(ReadLogo(first).second, ReadFile(path));
        EXPECT_EQ(ReadLogo(second).second, ReadFile(path));
        expectReads(1);

        // Refreshes and requests for the unchanged file read it no more.
        Queue(dcLogoRefresh);
        const QString marker = QueueMarker();
        ExpectMarkerNext(first, marker);
        ExpectMarkerNext(second, marker);
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(first.SendText(QStringLiteral("Command=RequestLogo|Size=%1|\r\n").arg(i)));
        ExpectNothingBeforeGoodbye(first);
        expectReads(1);

        // A changed file is read and sent anew, and again not for every
        // request.
        WriteLogo(QStringLiteral("logo.png"), changedSize, 2);
        if (backdated)
            Backdate(path, 1800);
        Queue(dcLogoRefresh);
        EXPECT_EQ(ReadLogo(second).second, ReadFile(path));
        expectReads(2);
        ExpectMarkerNext(second, QueueMarker());
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(second.SendText(QStringLiteral("Command=RequestLogo|Size=%1|\r\n").arg(i)));
        ExpectNothingBeforeGoodbye(second);
        expectReads(2);
    }

    int NoticesWithText(int textId) const
    {
        int count = 0;
        for (const auto &notice : Net.Notices())
            if (notice.TextId == textId) {
                EXPECT_EQ(notice.Kind, smInformation);
                EXPECT_EQ(notice.Title, QStringLiteral("Publisher Interface"));
                ++count;
            }
        return count;
    }

    TNetFixture Net;
    std::unique_ptr<TPublisher_Interface> Publisher;

private:
    int m_marker = 0;
};

TEST_F(PublisherLoopback, SessionReceivesEveryCommandOfTheTable)
{
    TNetTestClient client;
    Join(client);
    TNet_Snapshot snapshot;
    snapshot.LanguageIndex = 3;
    Net.State.Set(snapshot);

    Queue(dcEventData, {{"Value", "4711"}});
    QueueGrid("Ann Lee");
    Queue(dcGroupInfo, {{"GroupType", "gtFinal"},
                        {"Section", "Touring"},
                        {"Group", "Final A"},
                        {"BestNField", "-1"},
                        {"NrOfBestLaps", "3"},
                        {"EventName", "Spring Cup"},
                        {"EventDate", "13.06.2026"}});
    Queue(dcRecordInfo, {{"Name", "Ann Lee"}, {"Time", "17.345"}, {"Laps", "31"}, {"Type", "1"}});
    Queue(dcRaceTime, {{"RaceTime", "300"}, {"CurrentTime", "20"}, {"RemainingTime", "280"}});
    Queue(dcCountdown, {{"Value", "5"}});
    Queue(dcScheduleDivergence, {{"Value", "90"}, {"State", "ssBehind"}});
    Queue(dcRaceState, {{"Value", "rsStarted"}});
    Queue(dcLapData, {{"CarNumber", "7"},
                      {"LapNumber", "3"},
                      {"LapTime", "17345"},
                      {"AbsoluteTime", "52000"},
                      {"Name", "Lee"},
                      {"Prename", "Ann"}});
    Queue(dcTickerData, {{"Type", "1"}, {"Msg", "Final|A=next"}, {"Active", "-1"}, {"BackgroundColor", "clRed"}});
    Queue(dcConfiguration);
    // Codes of the other interfaces: nothing goes out for them.
    Queue(dcRaceFinished, {{"CarNumber", "7"}, {"PilotNumber", "12"}});
    Queue(dcRaceMode, {{"Value", "rsGroupStart"}});
    Queue(dcLoopPassed);
    Queue(dcOffTime, {{"Value", "10"}});
    const QString marker = QueueMarker();

    const std::vector<std::pair<QString, QStringList>> expected = {
        {"EVENT_DATA", {"IdentKey=4711"}},
        {"GRID_UPDATE", {"RecordCount=1", "A1=1", "B1=1", "C1=0", "D1=Ann Lee", "E1=", "F1=", "G1=12"}},
        {"GROUP_INFO",
         {"Name=Spring Cup", "Date=13.06.2026", "Section=Touring", "Group=Final A", "BestNField=1", "NrOfBestLaps=3"}},
        {"RECORD_INFO", {"Name=Ann Lee", "Time=17.345", "Laps=31", "Type=1"}},
        {"CLOCK_UPDATE", {"A=300", "B=280", "C=20"}},
        {"COUNTDOWN", {"Value=5"}},
        {"DIVERGENCE", {"Value=90", "State=-"}},
        {"STATE_UPDATE", {"State=1"}},
        {"LAPDATA",
         {"CarNumber=7", "LapNumber=3", "LapTime=17345", "AbsoluteTime=52000", "Name=Lee", "Prename=Ann"}},
        {"TICKER_DATA",
         {"Type=1", "Msg=Final|A=next", "Timeout=0", "Active=1", "Delay=0", "Speed=0", "TextColor=",
          "Background=clRed"}},
        {"CONFIG_UPDATE", {"Language=3"}},
    };
    uint32_t lastId = 0;
    for (const auto &[command, pairs] : expected) {
        const auto message = client.ReadMessage(WaitMs);
        ASSERT_TRUE(message.has_value()) << "waiting for " << command.toStdString();
        ASSERT_EQ(message->Command(), command);
        EXPECT_FALSE(message->compressed);
        ASSERT_GE(message->pairs.size(), size_t(2));
        EXPECT_EQ(message->pairs[0].first, QStringLiteral("@MessageId"));
        EXPECT_GT(message->Id(), lastId);
        lastId = message->Id();
        QStringList got;
        for (size_t i = 2; i < message->pairs.size() && got.size() < pairs.size(); ++i)
            got << message->pairs[i].first + QLatin1Char('=') + message->pairs[i].second;
        EXPECT_EQ(got, pairs) << command.toStdString();
    }
    ExpectMarkerNext(client, marker);
}

TEST_F(PublisherLoopback, CompressionOptionsChooseHowTheGridTravels)
{
    TNetTestClient plain, compressed, noGrid, ansiCompressed;
    Join(plain, 0);
    Join(compressed, 1);
    Join(noGrid, 2);
    Join(ansiCompressed, 1, 1);

    QueueGrid("Jörg Müller");
    Queue(dcRaceTime, {{"RaceTime", "300"}, {"CurrentTime", "1"}, {"RemainingTime", "299"}});

    const auto plainGrid = plain.ReadMessage(WaitMs);
    const auto zippedGrid = compressed.ReadMessage(WaitMs);
    ASSERT_TRUE(plainGrid && zippedGrid) << compressed.Error().toStdString();
    EXPECT_EQ(plainGrid->Command(), QStringLiteral("GRID_UPDATE"));
    EXPECT_FALSE(plainGrid->compressed);
    EXPECT_TRUE(zippedGrid->compressed);
    // The stream inflates to the very text the plain session got.
    EXPECT_EQ(zippedGrid->text, plainGrid->text);
    EXPECT_EQ(zippedGrid->Get(QStringLiteral("D1")), QString::fromUtf8("Jörg Müller"));
    // An 8-bit session asking for compression gets the same stream.
    const auto ansiGrid = ansiCompressed.ReadMessage(WaitMs);
    ASSERT_TRUE(ansiGrid.has_value()) << ansiCompressed.Error().toStdString();
    EXPECT_TRUE(ansiGrid->compressed);
    EXPECT_EQ(ansiGrid->text, plainGrid->text);

    // Every other message stays plain, and option 2 gets no grid at all.
    for (TNetTestClient *client : {&plain, &compressed, &noGrid, &ansiCompressed}) {
        const auto clock = client->ReadMessage(WaitMs);
        ASSERT_TRUE(clock.has_value());
        EXPECT_EQ(clock->Command(), QStringLiteral("CLOCK_UPDATE"));
        EXPECT_FALSE(clock->compressed);
    }
}

TEST_F(PublisherLoopback, GridGoesOutAtMostOnceInTheIntervalWithTheLatestRows)
{
    TNetTestClient client;
    Join(client);

    QueueGrid("first");
    auto grid = client.ReadMessage(WaitMs);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->Get(QStringLiteral("D1")), QStringLiteral("first"));

    // Two grids 100 ms apart within the interval: neither goes out yet.
    Net.Clock.Advance(50);
    QueueGrid("second");
    ExpectMarkerNext(client, QueueMarker());
    Net.Clock.Advance(100);
    QueueGrid("third");
    ExpectMarkerNext(client, QueueMarker());

    // 250 ms after the first grid it still waits.
    Net.Clock.Advance(100);
    Publisher->Wake();
    ExpectMarkerNext(client, QueueMarker());

    // Past the interval the latest grid goes out, once.
    Net.Clock.Advance(1);
    Publisher->Wake();
    grid = client.ReadMessage(WaitMs);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->Command(), QStringLiteral("GRID_UPDATE"));
    EXPECT_EQ(grid->Get(QStringLiteral("D1")), QStringLiteral("third"));
    ExpectMarkerNext(client, QueueMarker());

    // A session that joins now gets the current grid at once, and the first
    // session does not get it again.
    TNetTestClient late;
    Join(late);
    grid = late.ReadMessage(WaitMs);
    ASSERT_TRUE(grid.has_value());
    EXPECT_EQ(grid->Command(), QStringLiteral("GRID_UPDATE"));
    EXPECT_EQ(grid->Get(QStringLiteral("D1")), QStringLiteral("third"));
    ExpectMarkerNext(client, QueueMarker());
}

TEST_F(PublisherLoopback, EventDataAndLogoReachEverySessionOnce)
{
    const QString path = WriteLogo(QStringLiteral("logo.gif"), 999999);
    SetLogo(path);
    TNetTestClient first, second;
    Join(first);
    Join(second);

    // What PostEventData queues: the event, then the logo refresh.
    Queue(dcEventData, {{"Value", "77"}});
    Queue(dcLogoRefresh);
    const QString marker = QueueMarker();

    const QByteArray bytes = ReadFile(path);
    for (TNetTestClient *client : {&first, &second}) {
        const auto event = client->ReadMessage(WaitMs);
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->Command(), QStringLiteral("EVENT_DATA"));
        EXPECT_EQ(event->Get(QStringLiteral("IdentKey")), QStringLiteral("77"));
        const auto [metadata, payload] = ReadLogo(*client);
        EXPECT_EQ(metadata.Get(QStringLiteral("FileName")), QStringLiteral("logo.gif"));
        EXPECT_EQ(metadata.GetInt(QStringLiteral("FileSize")), 999999);
        EXPECT_TRUE(payload == bytes);
        ExpectMarkerNext(*client, marker);
    }

    // A late joiner gets the event and the logo too, each once.
    TNetTestClient late;
    Join(late);
    const auto event = late.ReadMessage(WaitMs);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->Command(), QStringLiteral("EVENT_DATA"));
    EXPECT_TRUE(ReadLogo(late).second == bytes);
    ExpectMarkerNext(late, marker);
    const QString next = QueueMarker();
    for (TNetTestClient *client : {&first, &second, &late})
        ExpectMarkerNext(*client, next);
    EXPECT_TRUE(Net.Notices().empty());
}

TEST_F(PublisherLoopback, LogoOfAMillionBytesIsRefusedWithANotice)
{
    SetLogo(WriteLogo(QStringLiteral("big.gif"), 1000000));
    TNetTestClient client;
    Join(client);

    Queue(dcLogoRefresh);
    ExpectMarkerNext(client, QueueMarker());
    ASSERT_EQ(NoticesWithText(21016), 1);
    const auto notice = Net.Notices().front();
    EXPECT_EQ(notice.Values, (QVariantList{qlonglong(1000000), 1000}));

    // The client asking for it is not reported again for the same file.
    ASSERT_TRUE(client.SendText(QStringLiteral("Command=RequestLogo|Size=5|\r\n")));
    ExpectMarkerNext(client, QueueMarker());
    EXPECT_EQ(NoticesWithText(21016), 1);
}

TEST_F(PublisherLoopback, UnchangedLogoIsNotSentAgainAChangedOneIs)
{
    const QString path = WriteLogo(QStringLiteral("logo.png"), 2000, 1);
    SetLogo(path);
    TNetTestClient client;
    Join(client);

    Queue(dcLogoRefresh);
    EXPECT_EQ(ReadLogo(client).second.size(), 2000);
    ExpectMarkerNext(client, QueueMarker());

    // A new refresh with the same file sends nothing.
    Queue(dcLogoRefresh);
    ExpectMarkerNext(client, QueueMarker());

    // A request naming another size: the file did not change since it was
    // sent, so nothing either.
    ASSERT_TRUE(client.SendText(QStringLiteral("Command=RequestLogo|Size=1|\r\n")));
    ASSERT_TRUE(client.Goodbye());
    const auto reply = client.ReadFrame(WaitMs);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, NetTest::Packet::GoodbyeReply);

    // A new session gets the logo with the latest refresh when it joins; a
    // changed file of the same size goes to the session that had the old one.
    TNetTestClient other;
    Join(other);
    EXPECT_EQ(ReadLogo(other).second, ReadFile(path));
    WriteLogo(QStringLiteral("logo.png"), 2000, 2);
    Queue(dcLogoRefresh);
    EXPECT_EQ(ReadLogo(other).second, ReadFile(path));
    ExpectMarkerNext(other, QueueMarker());
}

TEST_F(PublisherLoopback, RequestLogoSendsOnlyWhenTheClientsSizeDiffers)
{
    const QString path = WriteLogo(QStringLiteral("logo.gif"), 1234);
    SetLogo(path);

    // The client holds a logo of the current size: nothing comes before the
    // answer to its goodbye.
    TNetTestClient same;
    Join(same);
    ASSERT_TRUE(same.SendText(QStringLiteral("Command=RequestLogo|Size=1234|\r\n")));
    ASSERT_TRUE(same.Goodbye());
    const auto reply = same.ReadFrame(WaitMs);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, NetTest::Packet::GoodbyeReply);

    // Another size (the command in any letter case) brings the logo.
    TNetTestClient other;
    Join(other);
    ASSERT_TRUE(other.SendText(QStringLiteral("Command=requestlogo|Size=99|\r\n")));
    const auto [metadata, payload] = ReadLogo(other);
    EXPECT_EQ(metadata.GetInt(QStringLiteral("FileSize")), 1234);
    EXPECT_EQ(payload, ReadFile(path));
}

TEST_F(PublisherLoopback, LogoRequestsAreAnsweredOnlyAfterAHello)
{
    RestartCountingLogoReads();
    const QString path = WriteLogo(QStringLiteral("logo.gif"), 1234);
    SetLogo(path);

    // A request before the hello is not listened to (the lock list has not
    // been passed yet), but it ends nothing: the hello that follows is
    // accepted, nothing is sent for the request, and the file is not even
    // read.
    TNetTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(Publisher->PortInUse())));
    ASSERT_TRUE(client.SendText(QStringLiteral("Command=RequestLogo|Size=1|\r\n")));
    const auto answer = client.Hello(50, 2, WaitMs);
    ASSERT_TRUE(answer.has_value()) << client.Error().toStdString();
    EXPECT_TRUE(answer->Accepted());
    ExpectMarkerNext(client, QueueMarker());
    EXPECT_EQ(LogoReads->load(), 0);

    // The same request after the hello brings the logo.
    ASSERT_TRUE(client.SendText(QStringLiteral("Command=RequestLogo|Size=1|\r\n")));
    const auto [metadata, payload] = ReadLogo(client);
    EXPECT_EQ(metadata.GetInt(QStringLiteral("FileSize")), 1234);
    EXPECT_EQ(payload, ReadFile(path));
    EXPECT_EQ(LogoReads->load(), 1);
}

// A client's text is a short command: a logo request as large as the bound
// allows is heard; one character more ends that session at its header, and
// the others go on.
TEST_F(PublisherLoopback, ALogoRequestUpToTheBoundIsHeardALargerTextEndsTheSession)
{
    const QString path = WriteLogo(QStringLiteral("logo.gif"), 1234);
    SetLogo(path);
    const auto request = [](int bytes) {
        const QString head = QStringLiteral("@MessageId=5|Command=RequestLogo|Size=1|Note=");
        const QString tail = QStringLiteral("|\r\n");
        return NetTest::EncodeUtf16Le(head + QString(bytes / 2 - head.size() - tail.size(), u'n') + tail);
    };
    const int32_t bound = TBase_Client::MaxCommandPayload;

    TNetTestClient client;
    Join(client);
    const QByteArray full = request(bound);
    ASSERT_EQ(full.size(), bound);
    ASSERT_TRUE(client.SendRaw(NetTest::Frame(NetTest::Packet::Text, full)));
    const auto [metadata, payload] = ReadLogo(client);
    EXPECT_EQ(metadata.GetInt(QStringLiteral("FileSize")), 1234);
    EXPECT_EQ(payload, ReadFile(path));

    TNetTestClient large;
    Join(large);
    large.SendRaw(NetTest::Frame(NetTest::Packet::Text, request(bound + 2)));
    EXPECT_TRUE(large.ClosedByPeer() || large.IsClosedByPeer(WaitMs));
    EXPECT_FALSE(large.WaitForCommand(QStringLiteral("BINARY_METADATA"), 0).has_value());
    ExpectMarkerNext(client, QueueMarker());
}

TEST_F(PublisherLoopback, LogoFileIsReadOnceUntilItChanges)
{
    // Its times set back: every version is read once.
    ExpectReadsPerLogoVersion(true, 2000, 1);
}

// A file just written may still change within the resolution of its time
// stamps, yet it is not read again for every refresh and request: at most
// once more, when it has aged past that resolution.
TEST_F(PublisherLoopback, AFreshLogoFileIsNotReadAgainForEveryRequest)
{
    ExpectReadsPerLogoVersion(false, 2100, 2);
}

TEST_F(PublisherLoopback, EventLogoTakesThePlaceOfTheConfiguredOne)
{
    const QString configured = WriteLogo(QStringLiteral("logo.gif"), 100, 1);
    const QString eventLogo = WriteLogo(QStringLiteral("event.jpg"), 300, 2);
    SetLogo(configured, eventLogo);
    TNetTestClient client;
    Join(client);

    Queue(dcLogoRefresh);
    const auto [metadata, payload] = ReadLogo(client);
    EXPECT_EQ(metadata.Get(QStringLiteral("FileName")), QStringLiteral("event.jpg"));
    EXPECT_EQ(payload, ReadFile(eventLogo));
}

TEST_F(PublisherLoopback, MissingLogoGivesOneNoticePerSessionAndRefresh)
{
    const QString path = Net.Folder.filePath(QStringLiteral("missing.gif"));
    SetLogo(path);
    TNetTestClient first, second;
    Join(first);
    Join(second);

    Queue(dcLogoRefresh);
    // The queue is handled again for every new item; the refresh is not
    // reported again for it.
    for (int round = 0; round < 2; ++round) {
        const QString marker = QueueMarker();
        ExpectMarkerNext(first, marker);
        ExpectMarkerNext(second, marker);
    }
    EXPECT_EQ(NoticesWithText(21017), 2);
    EXPECT_EQ(Net.Notices().front().Values, QVariantList{path});

    // Requests do not repeat it until the next refresh.
    ASSERT_TRUE(first.SendText(QStringLiteral("Command=RequestLogo|Size=7|\r\n")));
    ASSERT_TRUE(first.SendText(QStringLiteral("Command=RequestLogo|Size=8|\r\n")));
    ASSERT_TRUE(first.Goodbye());
    ASSERT_TRUE(first.ReadFrame(WaitMs).has_value());
    EXPECT_EQ(NoticesWithText(21017), 2);

    Queue(dcLogoRefresh);
    ExpectMarkerNext(second, QueueMarker());
    EXPECT_EQ(NoticesWithText(21017), 3);
}

TEST_F(PublisherLoopback, UnreadableLogoSendsNothingAndIsSentOnceReadable)
{
    // A file that exists but whose bytes cannot be read.
    if (!QFileInfo(QStringLiteral("/proc/self/mem")).isFile())
        GTEST_SKIP() << "no /proc/self/mem";
    SetLogo(QStringLiteral("/proc/self/mem"));
    TNetTestClient client;
    Join(client);

    Queue(dcLogoRefresh);
    ExpectMarkerNext(client, QueueMarker());
    EXPECT_TRUE(Net.SystemLogText().contains(QStringLiteral("could not be read")));

    // Nothing was remembered: the next refresh sends the readable logo.
    const QString path = WriteLogo(QStringLiteral("logo.gif"), 10);
    SetLogo(path);
    Queue(dcLogoRefresh);
    EXPECT_EQ(ReadLogo(client).second, ReadFile(path));
}

TEST_F(PublisherLoopback, SessionWithoutTextFormatGetsNoLogo)
{
    SetLogo(WriteLogo(QStringLiteral("logo.gif"), 500));
    Queue(dcLogoRefresh);
    // Format 3 takes no text: the file could not be announced to it, so
    // neither the announcement nor the file goes out.
    TNetTestClient client;
    Join(client, -1, 3);
    ASSERT_TRUE(client.Goodbye());
    const auto reply = client.ReadFrame(WaitMs);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, NetTest::Packet::GoodbyeReply);
}

TEST_F(PublisherLoopback, AcceptsPublisherCodesAndNamesThePortForOthers)
{
    for (uint16_t code : {50, 51, 130, 131}) {
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(Publisher->PortInUse())));
        const auto answer = client.Hello(code, 2, WaitMs);
        ASSERT_TRUE(answer.has_value()) << code;
        EXPECT_TRUE(answer->Accepted()) << code;
    }
    for (const auto &[code, port] : std::vector<std::pair<uint16_t, uint32_t>>{{70, 30001}, {60, 30002}, {101, 30003}}) {
        TNetTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", uint16_t(Publisher->PortInUse())));
        const auto answer = client.Hello(code, 2, WaitMs);
        ASSERT_TRUE(answer.has_value()) << code;
        EXPECT_EQ(answer->type, NetTest::Packet::Reject) << code;
        EXPECT_EQ(answer->reason, 0) << code;
        EXPECT_EQ(answer->port, port) << code;
        EXPECT_TRUE(client.IsClosedByPeer(WaitMs)) << code;
    }
}

TEST_F(PublisherLoopback, StrangersFloodingBigFramesStallNeitherLapsNorHellos)
{
    ExpectFloodersCutOffWhileLapsAndHellosGoOn(false);
}

TEST_F(PublisherLoopback, ClientsFloodingBigTextsAfterTheirHelloAreEndedAndStallNoOne)
{
    ExpectFloodersCutOffWhileLapsAndHellosGoOn(true);
}

TEST_F(PublisherLoopback, StatusBarCountsPublishers)
{
    TNetTestClient first, second;
    Join(first);
    Join(second);
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return Net.LastStatus(1) == QStringLiteral(" Publishers: 2"); }));
    first.Close();
    EXPECT_TRUE(TNetFixture::WaitUntil([&] { return Net.LastStatus(1) == QStringLiteral(" Publishers: 1"); }));
}

} // namespace
