// The core and the client network: the race engine's items reach the
// interfaces through the data dispatcher, a finished car also reaches the
// main window (once), and an activated interface listens once the
// application has started and shows its clients in the status bar.

#include "app/App.h"
#include "app/Core.h"
#include "common/IniFile.h"
#include "core/MainWindowEvents.h"
#include "network/DataDispatcher.h"
#include "network/InterfaceManager.h"
#include "race/RaceManager.h"

#include "CoreFixture.h"
#include "MessageReceiver.h"
#include "NetTestClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The main window as the core posts to it: the notices it got, as (message,
// first parameter).
using TNoticeWindow = TMessageReceiverOf<QWidget>;

// Keeps each item as its code and its car number in a pair of values, so a check made later does
// not depend on the item still existing. Both methods take the lock, because the test polls
// Items() while items may still be arriving.
class TRecordingTarget final : public INet_ItemTarget {
public:
    void QueueItem(const TDispatcherItem &item) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.push_back({item.Code(), item.GetText(QStringLiteral("CarNumber"))});
    }
    // Returns a copy, so the caller can walk the list after the lock is released.
    std::vector<std::pair<int, QString>> Items() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<int, QString>> m_items;
};

// Runs the main thread's events until the condition holds; false after 30 s.
template <class F>
bool WaitFor(F condition) {
    QDeadlineTimer deadline(30000);
    // The condition is tested before the deadline: one that already holds returns at once, and one
    // that comes true in the last round still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // No event loop runs in the test, so events posted to the main thread are handled only
        // here. The call returns as soon as nothing is pending, and the sleep after it keeps the
        // loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

TEST_F(CoreTest, AFinishedCarReachesTheClientsAndTheMainWindowOnce) {
    TNoticeWindow mainWindow;
    TCore_Environment env = Environment();
    env.MainWindow = &mainWindow;
    TCore core(env);
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    ASSERT_TRUE(app.Start(core));

    TRecordingTarget clients;
    core.DataDispatcher()->SetTargets({&clients});
    // The 7 must come back twice: as the item's CarNumber text and as the first parameter of the
    // window's notice.
    core.RaceManager()->Dispatcher().PostRaceFinished(7, 12);
    ASSERT_TRUE(WaitFor([&] { return !clients.Items().empty(); }));
    // Let anything else that might come arrive.
    QCoreApplication::processEvents();
    // The pause gives other threads time to post a second item or notice, which the next
    // processEvents would deliver and the counts below would catch.
    QThread::msleep(100);
    QCoreApplication::processEvents();

    const auto items = clients.Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].first, 401);
    EXPECT_EQ(items[0].second, QStringLiteral("7"));
    int finished = 0;
    // The window may get other notices too, so only CarFinished is counted.
    for (const auto &message : mainWindow.Messages)
        if (message.first == int(MainWindowMessage::CarFinished)) {
            ++finished;
            EXPECT_EQ(message.second, 7);
        }
    EXPECT_EQ(finished, 1);

    // The dispatcher holds a pointer to clients, which is destroyed before core, so it is taken
    // out first.
    core.DataDispatcher()->SetTargets({});
    app.SaveAndLogShutdown();
    core.Shutdown();
}

TEST_F(CoreTest, AnActivatedInterfaceListensAfterTheStartAndCountsItsClients) {
    {
        TIniFile parameters(folder.File("Config/parameter.ini"));
        parameters.WriteBool(QStringLiteral("Voice Interface"), QStringLiteral("Activated"), true);
        // Port 0 lets the system pick a free port, so the client below has to ask PortInUse() for
        // the real one.
        parameters.WriteInteger(QStringLiteral("Voice Interface"), QStringLiteral("ListenerPort"), 0);
        ASSERT_TRUE(parameters.UpdateFile());
    }
    // Each panel keeps every text it was given, so a count shown only briefly can still be found.
    QStringList panels[11];
    TApp_Host host = Host();
    host.SetStatusPanel = [&](int panel, const QString &text) {
        if (panel >= 0 && panel < 11)
            panels[panel] << text;
    };
    TCore core(Environment());
    TApp app(&splash, host);
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    ASSERT_TRUE(app.Start(core));

    TBase_Interface *voice = core.InterfaceManager()->Interface(TNet_InterfaceKind::Voice);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->IsListening());
    EXPECT_FALSE(core.InterfaceManager()->Interface(TNet_InterfaceKind::Publisher)->IsListening());
    {
        TNetTestClient client;
        ASSERT_TRUE(client.Connect(voice->AddressInUse().toLatin1().constData(), uint16_t(voice->PortInUse())));
        const auto answer = client.Hello(100, 2);
        ASSERT_TRUE(answer && answer->Accepted());
        ASSERT_TRUE(WaitFor([&] { return panels[4].contains(QStringLiteral(" Voices: 1")); }))
            << panels[4].join('|').toStdString();
    }
    // Only the last text counts here: " Voices: 0" may already have been shown before the client
    // connected. The client ended with the block above.
    ASSERT_TRUE(WaitFor([&] { return !panels[4].isEmpty() && panels[4].last() == QStringLiteral(" Voices: 0"); }))
        << panels[4].join('|').toStdString();

    app.SaveAndLogShutdown();
    core.Shutdown();
}

} // namespace
