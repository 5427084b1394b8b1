// The four client ports as an outside program sees them: client_check.py, a
// plain Python socket client, connects to each kind while a heat's items are
// posted through the data dispatcher.

#include "model/CommonTypes.h"
#include "network/DataDispatcher.h"
#include "network/DispatcherItem.h"

#include "NetFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

// A port nobody listens on at the moment (the interfaces are configured with
// real ports here, so that a reject names the port the script connects to).
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

QString ScriptPath()
{
    return QDir(QStringLiteral(QOR_SOURCE_DIR)).absoluteFilePath(QStringLiteral("../tests/network/client_check.py"));
}

class ClientScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (m_python.isEmpty())
            GTEST_SKIP() << "python3 is not installed";
        ASSERT_NO_FATAL_FAILURE(m_net.Start(4, FreePort));
    }

    void TearDown() override { m_net.Stop(); }

    int Port(TNet_InterfaceKind kind) const { return m_net.Port(kind); }

    // A heat under way: the items of the race engine and of the race window.
    void PostHeat()
    {
        m_net.Dispatcher.PostRaceMode(static_cast<uint8_t>(TRaceStart::rsGroupStart));
        m_net.Dispatcher.PostRaceState(TRaceState::rsStarted);
        m_net.Dispatcher.PostCountdown(5);
        m_net.Dispatcher.PostRaceTime(300, 10, 290);
        m_net.Dispatcher.PostLapData(QStringLiteral("Müller"), QStringLiteral("Jörg|=/"), 7, 12345, 2345, 3);
        m_net.Dispatcher.PostRaceFinished(7, 12);
        auto grid = std::make_unique<TDispatcherItem>(dcGroupResults);
        grid->AddInteger(QStringLiteral("Count"), 2);
        grid->AddText(QStringLiteral("D1"), QStringLiteral("Müller"));
        grid->AddInteger(QStringLiteral("G1"), 3);
        grid->AddText(QStringLiteral("D2"), QStringLiteral("Dupont €"));
        grid->AddInteger(QStringLiteral("G2"), 2);
        m_net.Dispatcher.Enqueue(std::move(grid));
    }

    // Runs the script with these arguments, calling whileRunning (when
    // given) every few milliseconds until it ends; false when it did not end
    // in time.
    bool RunScript(const QStringList &extra, int &exitCode, QString &output,
                   const std::function<void()> &whileRunning = {})
    {
        QStringList args{ScriptPath(),
                         QStringLiteral("--publisher"), QString::number(Port(TNet_InterfaceKind::Publisher)),
                         QStringLiteral("--board"), QString::number(Port(TNet_InterfaceKind::Board)),
                         QStringLiteral("--signal"), QString::number(Port(TNet_InterfaceKind::Signal)),
                         QStringLiteral("--voice"), QString::number(Port(TNet_InterfaceKind::Voice))};
        args += extra;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(m_python, args);
        bool finished = false;
        if (whileRunning) {
            const QDeadlineTimer deadline(60000);
            while (!finished && !deadline.hasExpired()) {
                whileRunning();
                finished = process.waitForFinished(50);
            }
        } else {
            finished = process.waitForFinished(60000);
        }
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        output = QString::fromUtf8(process.readAll());
        exitCode = process.exitCode();
        return finished && process.exitStatus() == QProcess::NormalExit;
    }

    QString m_python;
    TNetDispatchedManager m_net;
};

TEST_F(ClientScriptTest, EveryKindIsServedRefusesOtherKindsAndAnswersGoodbye)
{
    ASSERT_TRUE(QFileInfo::exists(ScriptPath()));
    PostHeat();
    int exitCode = -1;
    QString output;
    // A lap goes only to the clients served when it is made: the heat goes
    // on while the script's clients come and go.
    int lap = 3;
    const auto nextLap = [&] {
        ++lap;
        m_net.Dispatcher.PostLapData(QStringLiteral("Müller"), QStringLiteral("Jörg|=/"), 7, uint32_t(lap * 12345),
                                     2345, lap);
    };
    ASSERT_TRUE(RunScript({QStringLiteral("--expect"),
                           QStringLiteral("publisher=STATE_UPDATE,CLOCK_UPDATE,COUNTDOWN,LAPDATA,GRID_UPDATE,CONFIG_UPDATE"),
                           QStringLiteral("--expect"),
                           QStringLiteral("board=RACE_MODE,RACESTATE,COUNTDOWN,RACETIME,LAPDATA,RACEFINISHED,RACEDATA,CONFIG_UPDATE"),
                           QStringLiteral("--expect"),
                           QStringLiteral("signal=RACE_MODE,RACE_STATE,COUNTDOWN,RACETIME,RACE_FINISHED,CONFIG_UPDATE"),
                           QStringLiteral("--expect"),
                           QStringLiteral("voice=RACESTATE,COUNTDOWN,LAPDATA,RACEFINISHED,CONFIG_UPDATE")},
                          exitCode, output, nextLap))
        << qPrintable(output);
    EXPECT_EQ(exitCode, 0) << qPrintable(output);
    for (const char *kind : {"publisher", "board", "signal", "voice"}) {
        EXPECT_TRUE(output.contains(QStringLiteral("OK %1: accepted").arg(QLatin1String(kind)))) << qPrintable(output);
        EXPECT_TRUE(output.contains(QStringLiteral("OK %1: code").arg(QLatin1String(kind)))) << qPrintable(output);
    }
    EXPECT_TRUE(output.contains(QStringLiteral("ALL OK"))) << qPrintable(output);
}

// The script is no rubber stamp: a command that never comes fails it with a
// message saying what is missing. The script waits its whole time-out for
// it, so the time-out is short; the verdict holds under any load.
TEST_F(ClientScriptTest, ScriptFailsWhenACommandNeverComes)
{
    PostHeat();
    int exitCode = -1;
    QString output;
    ASSERT_TRUE(RunScript({QStringLiteral("--expect"), QStringLiteral("publisher=NO_SUCH_COMMAND"),
                           QStringLiteral("--timeout"), QStringLiteral("1")},
                          exitCode, output))
        << qPrintable(output);
    EXPECT_EQ(exitCode, 1) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("FAIL"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("still waiting for NO_SUCH_COMMAND"))) << qPrintable(output);
}

} // namespace
