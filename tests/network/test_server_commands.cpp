// The commands the interfaces share, built from dispatcher items, and the
// small rules of the interface server that need no connection.

#include "NetFixture.h"
#include "NetItems.h"
#include "network/TextMessage.h"

#include <gtest/gtest.h>

namespace {

using Kind = TNet_InterfaceKind;

// The pairs after @MessageId, as "key=value|..." text.
QString PairsAfterId(const TNet_TextMessage &message) {
    // The id is left out so that the expected texts can be constants. The order of the pairs is
    // kept and values are copied as they are, without escaping: an id followed by Command=PING
    // gives "Command=PING|", and a message holding nothing but the id gives an empty text.
    QString text;
    for (int i = 0; i < message.Count(); ++i)
        if (message.Key(i) != QLatin1String("@MessageId"))
            text += message.Key(i) + QLatin1Char('=') + message.Value(i) + QLatin1Char('|');
    return text;
}

// Six states carry a number from 0 to 5. An aborted, undefined, unknown or empty state drops the
// State pair altogether instead of sending a default, because 0 already means rsIdle to a client.
TEST(NetCommandsTest, RaceStateNumbersAndTheStatesWithoutOne) {
    const struct {
        const char *Value;
        const char *Pairs;
    } cases[] = {
        {"rsIdle", "Command=RACESTATE|State=0|"},
        {"rsStarted", "Command=RACESTATE|State=1|"},
        {"rsPrepared", "Command=RACESTATE|State=2|"},
        {"rsInterrupted", "Command=RACESTATE|State=3|"},
        {"rsRaceOver", "Command=RACESTATE|State=4|"},
        {"rsFinalized", "Command=RACESTATE|State=5|"},
        {"rsAborted", "Command=RACESTATE|"},
        {"rsUndefined", "Command=RACESTATE|"},
        {"rsBogus", "Command=RACESTATE|"},
        {"", "Command=RACESTATE|"},
    };
    for (const auto &c : cases) {
        // The checks in the loop do not stop the test, so a failing row is told by its value and
        // the remaining rows still run.
        SCOPED_TRACE(c.Value);
        // The second argument becomes the value of Command, so the same builder serves RACESTATE
        // here and STATE_UPDATE below.
        const TNet_TextMessage message = NetCommands::RaceState(*ValueItem(dcRaceState, QLatin1String(c.Value)),
                                                                QStringLiteral("RACESTATE"));
        // PairsAfterId skips the id wherever it stands, so its place at the front needs a check of
        // its own.
        EXPECT_EQ(message.Key(0), QStringLiteral("@MessageId"));
        EXPECT_EQ(PairsAfterId(message), QLatin1String(c.Pairs));
    }
    // No Value at all counts as rsUndefined.
    EXPECT_EQ(PairsAfterId(NetCommands::RaceState(TDispatcherItem(dcRaceState), QStringLiteral("STATE_UPDATE"))),
              QStringLiteral("Command=STATE_UPDATE|"));
}

// Group start alone gives Mode=1; the other three start modes share 0. rsStarted has a number as a
// race state but is no start mode, so its Mode pair is missing.
TEST(NetCommandsTest, RaceModeOnlyForTheFourStartModes) {
    const struct {
        const char *Value;
        const char *Pairs;
    } cases[] = {
        {"rsSingleStart", "Command=RACE_MODE|Mode=0|"},
        {"rsGroupStart", "Command=RACE_MODE|Mode=1|"},
        {"rsDelayStart", "Command=RACE_MODE|Mode=0|"},
        {"rsIntervalStart", "Command=RACE_MODE|Mode=0|"},
        {"rsNone", "Command=RACE_MODE|"},
        {"rsStarted", "Command=RACE_MODE|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(PairsAfterId(NetCommands::RaceMode(*ValueItem(dcRaceMode, QLatin1String(c.Value)))),
                  QLatin1String(c.Pairs));
    }
    // Byte for byte as a client reads it.
    const TNet_TextMessage message = NetCommands::RaceMode(*ValueItem(dcRaceMode, QStringLiteral("rsGroupStart")));
    // The last pair is closed by a bar too, and the line ends in CR LF. The id is read back from
    // the message, so the test does not depend on its value.
    EXPECT_EQ(message.ToText(),
              QStringLiteral("@MessageId=%1|Command=RACE_MODE|Mode=1|\r\n").arg(message.MessageId()));
}

TEST(NetCommandsTest, LapDataCountdownAndConfiguration) {
    TDispatcherItem lap(dcLapData);
    lap.AddInteger(QStringLiteral("CarNumber"), 7);
    lap.AddInteger(QStringLiteral("LapNumber"), 12);
    lap.AddInteger(QStringLiteral("LapTime"), 23456);
    lap.AddInteger(QStringLiteral("AbsoluteTime"), 345678);
    // The bar inside the name must come through Value unchanged. PairsAfterId joins the pairs
    // itself, so this tells nothing about how ToText writes such a name.
    lap.AddText(QStringLiteral("Name"), QStringLiteral("Meier|Ost"));
    lap.AddText(QStringLiteral("Prename"), QStringLiteral("Jörg"));
    EXPECT_EQ(PairsAfterId(NetCommands::LapData(lap)),
              QStringLiteral("Command=LAPDATA|CarNumber=7|LapNumber=12|LapTime=23456|AbsoluteTime=345678|"
                             "Name=Meier|Ost|Prename=Jörg|"));
    // Missing keys: integers 0, texts empty.
    EXPECT_EQ(PairsAfterId(NetCommands::LapData(TDispatcherItem(dcLapData))),
              QStringLiteral("Command=LAPDATA|CarNumber=0|LapNumber=0|LapTime=0|AbsoluteTime=0|Name=|Prename=|"));
    EXPECT_EQ(PairsAfterId(NetCommands::Countdown(*ValueItem(dcCountdown, QStringLiteral("-3")))),
              QStringLiteral("Command=COUNTDOWN|Value=-3|"));
    // A value that is no number becomes 0 and the pair stays, unlike an unknown race state, which
    // loses its pair.
    EXPECT_EQ(PairsAfterId(NetCommands::Countdown(*ValueItem(dcCountdown, QStringLiteral("x")))),
              QStringLiteral("Command=COUNTDOWN|Value=0|"));
    // A negative index is passed on as it is, neither clamped nor left out.
    EXPECT_EQ(PairsAfterId(NetCommands::Configuration(-1)), QStringLiteral("Command=CONFIG_UPDATE|Language=-1|"));
    EXPECT_EQ(PairsAfterId(NetCommands::Configuration(4)), QStringLiteral("Command=CONFIG_UPDATE|Language=4|"));
}

TEST(ListenerPortsTest, ThePortOfTheInterfaceThatServesTheClientType) {
    TNet_ListenerPorts ports;
    ports.Publisher = 1000;
    ports.Board = 1001;
    ports.Signal = 1002;
    ports.Voice = 1003;
    // Each pair is a client type code and the port expected for it. Codes without an interface of
    // their own, such as 52 or 130, give 0.
    const std::pair<int, int> cases[] = {{50, 1000}, {51, 1000}, {60, 1002}, {61, 1002},  {70, 1001}, {71, 1001},
                                         {100, 1003}, {101, 1003}, {130, 0}, {131, 0}, {0, 0},     {52, 0}};
    for (const auto &[code, port] : cases)
        EXPECT_EQ(ports.ForClientType(code), port) << code;
}

TEST(InterfaceServerTest, EffectiveAddressRule) {
    TNetFixture net;
    QStringList addresses{QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5")};
    // The list is captured by reference, so clearing it further down reaches the server already
    // built: the addresses have to be asked for at each call, not kept from construction.
    net.Services.LocalAddresses = [&] { return addresses; };
    TServerTestInterface server(Kind::Board, net.Services, net.Ports);
    EXPECT_EQ(server.EffectiveAddress(QStringLiteral("10.0.0.5")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(server.EffectiveAddress(QStringLiteral("10.0.0.6")), QStringLiteral("192.168.1.20"));
    // Loopback gets no special treatment: it is not in the list, so the first local address
    // replaces it. It is the answer only when the list is empty.
    EXPECT_EQ(server.EffectiveAddress(QStringLiteral("127.0.0.1")), QStringLiteral("192.168.1.20"));
    addresses.clear();
    EXPECT_EQ(server.EffectiveAddress(QStringLiteral("10.0.0.5")), QStringLiteral("127.0.0.1"));
}

TEST(InterfaceServerTest, QueueKeepsTheLatestItemOfEachCode) {
    TNetFixture net;
    TServerTestInterface server(Kind::Voice, net.Services, net.Ports);
    server.QueueItem(*ValueItem(300, QStringLiteral("1")));
    server.QueueItem(*ValueItem(400, QStringLiteral("rsStarted")));
    server.QueueItem(*ValueItem(300, QStringLiteral("2")));
    // Three items under two codes leave two entries, since the second 300 replaces the first. The
    // server was never started, so queueing does not depend on listening.
    EXPECT_EQ(server.QueuedCount(), 2);
}

// The panel numbers do not follow the order of the rows: Board has 3 and Signal 2. Signal also
// takes its section name from the horn, not from its kind.
TEST(InterfaceServerTest, KindsNameTheirSectionAndPanel) {
    TNetFixture net;
    const struct {
        Kind K;
        const char *Section;
        const char *Status;
        int Panel;
    } cases[] = {
        {Kind::Publisher, "Publisher Interface", "Publishers", 1},
        {Kind::Board, "Board Interface", "Boards", 3},
        {Kind::Signal, "Horn Interface", "Signals", 2},
        {Kind::Voice, "Voice Interface", "Voices", 4},
    };
    for (const auto &c : cases) {
        TServerTestInterface server(c.K, net.Services, net.Ports);
        EXPECT_EQ(server.SectionName(), QLatin1String(c.Section));
        // This is the bare label; the text shown in the status bar adds a leading space and the
        // session count, as in " Boards: 0".
        EXPECT_EQ(server.StatusText(), QLatin1String(c.Status));
        EXPECT_EQ(server.StatusPanel(), c.Panel);
    }
}

} // namespace
