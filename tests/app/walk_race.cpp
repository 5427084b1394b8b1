// The race stages of the walk: the qualifying heats run from the passings of
// an AMBrc3 device on loopback TCP, then the finals built, run with a
// move-up, the final ranking printed and the live race received by a
// publisher and a board client.

#include "WalkRaceKit.h"

#include "WalkRacePrint.h"
#include "NetTestClient.h"

#include "gui/race/FinalHeatClassification.h"
#include "gui/race/FinalRace.h"
#include "gui/race/QualyRace.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "network/InterfaceManager.h"
#include "network/InterfaceServer.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QListWidget>
#include <QProcess>

#include <mutex>
#include <set>

namespace {

// Ports free on loopback now, each another (the servers' port boxes take
// no 0): the probes hold theirs until all are drawn, so that no two are one.
std::vector<int> FreePorts(int count) {
    // The probes live until the function returns; their destructors then close the sockets, which
    // frees the drawn ports for the servers to bind.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    std::vector<int> ports;
    for (int i = 0; i < count; ++i) {
        auto probe = std::make_unique<QTcpServer>();
        // Listening on port 0 lets the system choose a free port. A probe that cannot listen
        // contributes 0, so the result still has count entries.
        ports.push_back(probe->listen(QHostAddress::LocalHost, 0) ? probe->serverPort() : 0);
        probes.push_back(std::move(probe));
    }
    return ports;
}

// The interface settings as the organiser fills them: the AMBrc3 entry
// active on TCP at the device's port, its watchdog off; with clients also
// the publisher and the board server activated on loopback (any free port).
void SetUpInterfaces(TWalk &walk, int devicePort, bool clients) {
    // Works the real settings dialog as a user would and returns at the first fatal check. Since
    // an ASSERT only leaves this function, callers wrap the call in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    TApp &app = *walk.app;
    app.ShowInterfaces();
    auto *flow = dynamic_cast<TFlow_Interfaces *>(app.FindDialog(typeid(TFlow_Interfaces)));
    ASSERT_NE(flow, nullptr) << "the interface settings did not open";
    TGUI_InterfacesDlg &form = *flow->Form();
    QTreeWidgetItem *node = nullptr;
    // The decoder kind counts only on a node of the decoder page, as the data of other pages'
    // nodes may hold the same number.
    for (QTreeWidgetItemIterator it(form.tvOptions); *it; ++it)
        if (TFlow_SettingsDialog::PageOf(*it) == TGUI_InterfacesDlg::pgDecoder
            && TFlow_SettingsDialog::DataOf(*it).toInt() == DecoderKind::kAMBrc3)
            node = *it;
    ASSERT_NE(node, nullptr) << "no AMBrc3 node";
    form.tvOptions->setCurrentItem(node);
    ASSERT_NE(flow->ShownDecoder(), nullptr);
    ASSERT_TRUE(form.tsDecoder->isEnabled()) << "the decoder page cannot be changed";
    // A click toggles the box, so it is made only when the entry is not active yet; a second click
    // would switch the decoder off again.
    if (!form.cbDecoderActivated->isChecked())
        form.cbDecoderActivated->click();
    ASSERT_TRUE(form.rbTcpIpInterface->isEnabled()) << "the AMBrc3 is not offered on TCP";
    // click() emits clicked() as a user's press does, which setChecked() would not, so handlers
    // bound to that signal run too.
    form.rbTcpIpInterface->click();
    form.edtDecoderAddress->setText(QStringLiteral("127.0.0.1"));
    form.sedtDecoderPort->setValue(devicePort);
    form.cbWatchDog->setChecked(false);
    if (clients) {
        // The reports go to the office printer.
        bool office = false;
        for (int i = 0; i < form.clbPrinters->count(); ++i) {
            if (form.clbPrinters->item(i)->text() == QStringLiteral("Office")) {
                form.clbPrinters->item(i)->setCheckState(Qt::Checked);
                office = true;
            }
        }
        EXPECT_TRUE(office) << "the printer list does not offer the Office printer";
        // Both ports are drawn in one call, which keeps them different: two separate calls could
        // hand out the same port twice.
        const std::vector<int> ports = FreePorts(2);
        int next = 0;
        // The publisher takes ports[0] and the board ports[1].
        for (TGUI_InterfacesDlg::TServer server : {TGUI_InterfacesDlg::svPublisher, TGUI_InterfacesDlg::svBoard}) {
            TServerPageControls &page = form.Servers[server];
            page.cbActivated->setChecked(true);
            page.cbbAddress->setEditText(QStringLiteral("127.0.0.1"));
            page.sedtPort->setValue(ports[size_t(next++)]);
        }
    }
    walk.Grab(clients ? QStringLiteral("interfaces-decoder-and-clients") : QStringLiteral("interfaces-decoder"),
              form.FormWindow());
    ASSERT_TRUE(form.btnSave->isEnabled());
    form.btnSave->click();
    // A Save button that is disabled again is taken as the sign that the input was accepted; the
    // entry's values are then read back from the decoder itself, not from the form's fields.
    ASSERT_FALSE(form.btnSave->isEnabled()) << "Save failed";
    const TDecoder *entry = flow->ShownDecoder();
    EXPECT_TRUE(entry->Active());
    EXPECT_EQ(entry->InterfaceType, DecoderLink::kTcp);
    EXPECT_EQ(entry->Port, devicePort);
    form.btnClose->click();
    // Each poll first delivers the events posted to the receiver, then looks whether the
    // application still knows the dialog. The next step starts only when it is gone.
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(&(*walk.receiver));
        return app.FindDialog(typeid(TFlow_Interfaces)) == nullptr;
    })) << "the interface settings did not close";
}

// The device reached by the program's decoder.
void WaitForDecoder(TCore &core, TWalkRaceDevice &device) {
    // The connection is checked from both ends: first the device must have counted a connection,
    // then the program must itself regard its decoder as online. The two messages tell which half
    // failed.
    ASSERT_TRUE(PumpUntil([&] { return device.Device().Connections() >= 1; })) << "the decoder never connected";
    ASSERT_TRUE(PumpUntil([&] {
        auto *decoder = core.DecoderManager()->ActiveDecoder();
        // There may be no active decoder at the moment of a poll, so the pointer is tested each
        // time and a null one just means waiting on.
        return decoder && decoder->IsOnline();
    })) << "the decoder is not online";
}

// Null when the walk has noted no section or the loaded event does not hold the first one.
// CheckLoadedEvent asserts that it is not null, which is why the stages use the result without a
// test of their own.
TQOR_Section *WalkSection(TWalk &walk) {
    TCore &core = *walk.core;
    if (walk.sectionKeys.empty())
        return nullptr;
    return core.RaceManager()->GetSectionManager().FindByKey(uint32_t(walk.sectionKeys.front()));
}

// The show method and the window type must belong together, such as TApp::ShowFinalRace with
// TFlow_FinalRace, because the opened window is looked up by its type. Null when no such window is
// found or it has no form, so the caller has one thing to assert.
template <class Window>
Window *OpenRaceWindow(TWalk &walk, void (TApp::*show)()) {
    TApp &app = *walk.app;
    (app.*show)();
    auto *window = dynamic_cast<Window *>(app.FindDialog(typeid(Window)));
    if (!window || !window->Form())
        return nullptr;
    return window;
}

// Closes the form and waits until the application no longer finds a window of this type. Callers
// make no use of the window after this call.
template <class Window>
void CloseRaceWindow(TWalk &walk, Window &window) {
    TApp &app = *walk.app;
    window.Form()->FormWindow()->close();
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(&(*walk.receiver));
        return app.FindDialog(typeid(Window)) == nullptr;
    })) << "the race window did not close";
}

// Runs one heat in the window: picked, started, driven by `rounds` passings
// of each driver, finished and confirmed; then the grid, the stored laps,
// results and heat flags are checked.
void RunHeat(TWalk &walk, TFlow_BaseRace &window, TWalkRaceDevice &device, uint32_t sectionKey, TQOR_Group &group,
             TQOR_Heat &heat, int heatNumber, const QString &step) {
    TCore &core = *walk.core;
    TWalkRaceWindow race(walk, window, device);
    ASSERT_NO_FATAL_FAILURE(race.PickSectionAndHeat(sectionKey, &heat));
    const QStringList transponders = WalkRaceTransponders(group);
    // An empty list would let the wait for the grid succeed at once and would leave front() below
    // without an element.
    ASSERT_FALSE(transponders.isEmpty());
    // Counts the laps the group has stored before this heat, over all its heats. When the only
    // group runs its second heat, the rows of the first are already there: 10 drivers with 3
    // passings each give 30. It must be read before the start, so that Drive can tell new rows
    // from old ones.
    const int before = WalkRaceRows(core, QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1")
                                              .arg(group.GetKey()))[0][0]
                           .toInt();
    ASSERT_NO_FATAL_FAILURE(race.Start());
    constexpr int kRounds = 3;
    ASSERT_NO_FATAL_FAILURE(race.Drive(group.GetKey(), transponders, kRounds, before));
    // Every driver shows at least the laps after his first crossing.
    std::map<QString, int> grid;
    // The grid is read anew on each poll, and the last reading is kept for the comparison with the
    // stored results. With 3 rounds a driver needs at least 2 laps, since his first crossing only
    // starts the count. The count() test comes first so that a driver not yet shown is not looked
    // up as an entry.
    const bool filled = PumpUntil([&] {
        grid = race.GridLaps();
        return std::all_of(transponders.begin(), transponders.end(),
                           [&](const QString &t) { return grid.count(t) && grid[t] >= kRounds - 1; });
    });
    // Not fatal: the heat is still finished and confirmed and its stored rows compared, which
    // tells more about what went wrong.
    EXPECT_TRUE(filled) << "the grid never showed every driver's laps";
    walk.Grab(step + QStringLiteral("-running"), window.Form()->FormWindow());
    // The heat is ended first and confirmed after that; the queries below rely on both having
    // happened.
    ASSERT_NO_FATAL_FAILURE(race.Done());
    ASSERT_NO_FATAL_FAILURE(race.Confirm(&heat));
    walk.Grab(step + QStringLiteral("-confirmed"), window.Form()->FormWindow());

    // Stored: each passing a lap of this heat of the group.
    const auto laps = WalkRaceRows(core, QStringLiteral("SELECT tx_nr, count(*) FROM laps WHERE group_id = %1 AND "
                                                        "h_nr = %2 GROUP BY tx_nr")
                                             .arg(group.GetKey())
                                             .arg(heatNumber));
    // Keyed by the trimmed transponder number, so that blanks around a stored number do not keep
    // it from matching the list.
    std::map<QString, int> stored;
    for (const auto &row : laps)
        stored[row[0].trimmed()] = row[1].toInt();
    // A driver without any row reads as 0 here and fails against 3. The first crossing is stored
    // as well, so the rows are as many as the passings, while the grid may show one lap less.
    for (const QString &t : transponders)
        EXPECT_EQ(stored[t], kRounds) << "stored passings of " << t.toStdString();
    // One result per driver with the laps the grid showed.
    const auto results = WalkRaceRows(core, QStringLiteral("SELECT count(*), min(r_laps), max(r_laps) FROM results "
                                                           "WHERE group_id = %1 AND h_nr = %2 AND is_training = 0")
                                                .arg(group.GetKey())
                                                .arg(heatNumber));
    // One row per participant of the group; training rows are kept out by the query.
    EXPECT_EQ(results[0][0].toInt(), group.GetParticipantCount()) << "results stored";
    // Smallest and largest lap count are both held against the first driver's grid value, so
    // together they prove that all results have the same laps. Results of 2, 2 and 1 would fail on
    // the minimum.
    EXPECT_EQ(results[0][1].toInt(), grid[transponders.front()]) << "laps stored";
    EXPECT_EQ(results[0][2].toInt(), grid[transponders.front()]) << "laps stored";
    const auto flags = WalkRaceRows(core, QStringLiteral("SELECT started, confirmed, running FROM heat_data "
                                                         "WHERE group_id = %1 AND h_nr = %2 AND is_training = 0")
                                              .arg(group.GetKey())
                                              .arg(heatNumber));
    ASSERT_EQ(flags.size(), 1u);
    // In the order of the query: started, confirmed and no longer running.
    EXPECT_EQ(flags[0], (std::vector<QString>{"1", "1", "0"})) << "heat flags stored";
    // The heat object in memory must agree with the row just read from the database.
    EXPECT_TRUE(heat.GetHeatData()->IsConfirmed());
}

// The event of the earlier stages is the loaded one.
void CheckLoadedEvent(TWalk &walk) {
    // Both stages run this first, so that they fail here with a clear message and not later on a
    // missing event or section.
    TCore &core = *walk.core;
    ASSERT_TRUE(core.RaceManager()->IsEventLoaded()) << "no event is loaded";
    ASSERT_EQ(int32_t(core.RaceManager()->GetCurrentEvent().GetKey()), walk.eventKey);
    ASSERT_NE(WalkSection(walk), nullptr) << "the first section is not in the loaded event";
}

} // namespace

// Sets up the decoder through the settings dialog, then runs two heats one after the other in the
// same qualifying window. Each step depends on the one before it, so nearly all checks are fatal.
void WalkQualifying(TWalk &walk) {
    ASSERT_NE(walk.core, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckLoadedEvent(walk));
    TCore &core = *walk.core;
    // Has to exist before the settings are saved: it counts the restart requests that Save causes,
    // and the check after SetUpInterfaces reads that count.
    TWalkDecoderRestarter restarter((*walk.receiver), core);
    TWalkRaceDevice device(core, *walk.deviceClock);
    ASSERT_GT(device.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpInterfaces(walk, device.Port(), false));
    EXPECT_GE(restarter.Restarts(), 1) << "Save did not ask the main window to restart the decoder";
    ASSERT_NO_FATAL_FAILURE(WaitForDecoder(core, device));

    TQOR_Section *section = WalkSection(walk);
    TRace_GroupManager *groups = section->GetGroupManager(TGroupType::gtQualy);
    ASSERT_NE(groups, nullptr);
    ASSERT_GE(groups->GetGroupCount(), 1) << "the qualifying groups are not seeded";
    // Two heats: heat 1 of the first two groups, or heats 1 and 2 of the
    // only group.
    std::vector<std::pair<TQOR_Group *, int>> heats;
    // The second number is the heat's index from 0. RunHeat gets it plus 1, as the database
    // numbers heats from 1: the pair of group 0 and index 1 fetches Get(1) and looks for h_nr 2.
    if (groups->GetGroupCount() >= 2) {
        heats = {{groups->GetGroup(0), 0}, {groups->GetGroup(1), 0}};
    } else {
        heats = {{groups->GetGroup(0), 0}, {groups->GetGroup(0), 1}};
    }
    auto *window = OpenRaceWindow<TFlow_QualyRace>(walk, &TApp::ShowQualyRace);
    ASSERT_NE(window, nullptr) << "the qualifying window did not open";
    walk.Grab(QStringLiteral("qualifying-window"), window->Form()->FormWindow());
    for (size_t i = 0; i < heats.size(); ++i) {
        TQOR_Group &group = *heats[i].first;
        // The count must exceed the index: index 1 needs at least two heats.
        ASSERT_GT(group.GetQualyHeats().Count(), heats[i].second) << "the group has too few heats";
        TQOR_Heat &heat = *group.GetQualyHeats().Get(heats[i].second);
        SCOPED_TRACE(QStringLiteral("qualifying group %1 heat %2").arg(group.GetName()).arg(heats[i].second + 1)
                         .toStdString());
        ASSERT_NO_FATAL_FAILURE(RunHeat(walk, *window, device, section->GetKey(), group, heat, heats[i].second + 1,
                                        QStringLiteral("qualifying-heat-%1").arg(i + 1)));
    }
    ASSERT_NO_FATAL_FAILURE(CloseRaceWindow(walk, *window));
}

namespace {

// A client of the client network on its own thread: connects, says hello
// with its client type and keeps every message until it is stopped.
class TWalkLiveClient {
public:
    // Connects and says hello on the caller's thread, so Accepted() is final once the object
    // exists. The reader thread starts only after the server has accepted; after either failure
    // there is no thread and the message list stays empty.
    TWalkLiveClient(const QString &address, int port, uint16_t clientType) {
        m_connected = m_client.Connect(address.toLatin1().constData(), uint16_t(port));
        if (!m_connected)
            return;
        const auto answer = m_client.Hello(clientType, 2);
        m_accepted = answer && answer->Accepted();
        if (!m_accepted)
            return;
        m_client.SetAutoKeepAlive(1000);
        m_thread = std::make_unique<TScopedThread>(
            [this] {
                // A read that brings nothing on a healthy connection just goes round again, which
                // is how the stop flag gets noticed. A lost connection or an error ends the loop.
                // The lock is taken only to store a message, not while waiting for one, so the
                // test can look at the list meanwhile.
                while (!m_stop) {
                    if (auto m = m_client.ReadMessage(100)) {
                        std::lock_guard<std::mutex> guard(m_lock);
                        m_messages.push_back(std::move(*m));
                    } else if (!m_client.IsConnected() || !m_client.Error().isEmpty()) {
                        break;
                    }
                }
            },
            [this] { m_stop = true; });
    }
    ~TWalkLiveClient() { Stop(); }
    // The flag is set before the thread object is destroyed, so the loop is already told to end. A
    // second call, as from the destructor, finds no thread and does nothing more. The messages
    // received stay readable.
    void Stop() {
        m_stop = true;
        m_thread.reset();
    }
    bool Accepted() const { return m_connected && m_accepted; }
    // Returns a copy made under the lock, since the reader may append while the caller goes
    // through the list.
    std::vector<NetTest::TMessage> Messages() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    bool Has(const QString &command) const {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::any_of(m_messages.begin(), m_messages.end(),
                           [&](const NetTest::TMessage &m) { return m.Command() == command; });
    }
    // Every value of every message received, for a name search.
    QString AllText() const {
        // The bar after each value keeps a name from being found across two values: "Mei" followed
        // by "er" must not read as "Meier".
        std::lock_guard<std::mutex> guard(m_lock);
        QString all;
        for (const auto &m : m_messages)
            for (const auto &pair : m.pairs)
                all += pair.second + QLatin1Char('|');
        return all;
    }

private:
    TNetTestClient m_client;
    bool m_connected = false;
    bool m_accepted = false;
    // Set by the test's thread and polled by the reader, hence atomic.
    std::atomic<bool> m_stop{false};
    // Guards m_messages; mutable so that the const readers can lock it. It is not recursive, so no
    // method may call another locking one while holding it.
    mutable std::mutex m_lock;
    std::vector<NetTest::TMessage> m_messages;
    // Declared last and so destroyed first, before the client, the lock and the list that the
    // thread's loop uses.
    std::unique_ptr<TScopedThread> m_thread;
};

QString DriverName(const TQOR_UserAdds &registration) {
    return registration.GetUser() ? registration.GetUser()->GetLastName() : QString();
}
// As the ranking shows him.
QString FullName(const TQOR_UserAdds &registration) {
    // Last name, blank, first name: the ranking's text is searched for exactly this string.
    return registration.GetUser()
               ? registration.GetUser()->GetLastName() + QLatin1Char(' ') + registration.GetUser()->GetFirstName()
               : QString();
}

// Builds the finals of the section in the final heat classification.
void BuildFinals(TWalk &walk, TQOR_Section &section) {
    // Selects the section in the dialog, presses the build button and waits until the dialog is
    // gone, so that the caller finds the finals in the section's final manager.
    TApp &app = *walk.app;
    app.ShowFinalHeatClassification();
    auto *flow = dynamic_cast<TFlow_FinalHeatClassification *>(app.FindDialog(typeid(TFlow_FinalHeatClassification)));
    ASSERT_NE(flow, nullptr) << "the final heat classification did not open";
    TGUI_FinalHeatClassificationDlg &form = *flow->Form();
    int index = -1;
    // The section is found by the key kept in the item's user data, not by its caption.
    for (int i = 0; i < form.cbSectionSelection->count(); ++i)
        if (form.cbSectionSelection->itemData(i, Qt::UserRole).toUInt() == section.GetKey())
            index = i;
    ASSERT_GE(index, 0) << "the section is not offered";
    form.cbSectionSelection->setCurrentIndex(index);
    walk.Grab(QStringLiteral("final-classification-before"), form.FormWindow());
    ASSERT_TRUE(form.btnBuildClassification->isEnabled()) << "the finals cannot be built";
    form.btnBuildClassification->click();
    // Once built, the finals can only be deleted, not built a second time; the two buttons
    // changing over shows that the build took effect.
    EXPECT_FALSE(form.btnBuildClassification->isEnabled());
    EXPECT_TRUE(form.btnDeleteClassification->isEnabled());
    walk.Grab(QStringLiteral("final-classification-built"), form.FormWindow());
    form.FormWindow()->close();
    ASSERT_TRUE(PumpUntil([&] {
        QCoreApplication::sendPostedEvents(&(*walk.receiver));
        return app.FindDialog(typeid(TFlow_FinalHeatClassification)) == nullptr;
    })) << "the final heat classification did not close";
}

} // namespace

// Builds the finals, brings up the decoder and both servers, connects the clients, then runs the
// lower final before the main one, because confirming the lower final is what adds drivers to the
// main. The ranking is printed last, from the confirmed heats.
void WalkFinals(TWalk &walk) {
    ASSERT_NE(walk.core, nullptr);
    ASSERT_NO_FATAL_FAILURE(CheckLoadedEvent(walk));
    TCore &core = *walk.core;
    TQOR_Section *section = WalkSection(walk);

    // ---- The finals built -----------------------------------------------------
    ASSERT_NO_FATAL_FAILURE(BuildFinals(walk, *section));
    TRace_FinalManager &finals = section->GetFinalManager();
    ASSERT_GE(finals.GetGroupCount(), 2) << "the finals have no lower final";
    // The main final (the highest level, level 1) and the lowest final
    // before it.
    TQOR_Group *mainGroup = nullptr;
    TQOR_Group *lowerGroup = nullptr;
    // A larger level number means a lower final: of levels 1, 2 and 3 this picks 1 as the main
    // final and 3 as the lower one. The order of the groups does not matter.
    for (int g = 0; g < finals.GetGroupCount(); ++g) {
        TQOR_Group *group = finals.GetGroup(g);
        if (group->GetFinalLevel() == 1)
            mainGroup = group;
        else if (!lowerGroup || group->GetFinalLevel() > lowerGroup->GetFinalLevel())
            lowerGroup = group;
    }
    ASSERT_NE(mainGroup, nullptr) << "no main final";
    ASSERT_NE(lowerGroup, nullptr) << "no lower final";
    ASSERT_GE(lowerGroup->GetFinalHeats().Count(), 1);
    ASSERT_GE(mainGroup->GetFinalHeats().Count(), 1);
    ASSERT_NE(section->GetRule()->GetFinalScheme(), nullptr);
    // Taken from the section's rule and not fixed here, so the checks below follow whatever rule
    // the event uses. At least 1 is needed, or the move-up checks would prove nothing.
    const int moveUps = int(section->GetRule()->GetFinalScheme()->GetMoveUpCount(lowerGroup->GetFinalLevel()));
    ASSERT_GE(moveUps, 1) << "the rule moves nobody up out of the lower final";
    // Read before the lower final runs, as the base for the comparison after the move-up.
    const int mainBefore = mainGroup->GetParticipantCount();
    for (const auto &row : WalkRaceRows(core, QStringLiteral("SELECT count(*) FROM pilot WHERE group_id = %1")
                                                  .arg(lowerGroup->GetKey())))
        EXPECT_EQ(row[0].toInt(), lowerGroup->GetParticipantCount()) << "the lower final's drivers stored";

    // ---- The decoder, and the publisher and board servers ---------------------
    TWalkDecoderRestarter restarter((*walk.receiver), core);
    TWalkRaceDevice device(core, *walk.deviceClock);
    ASSERT_NO_FATAL_FAILURE(SetUpInterfaces(walk, device.Port(), true));
    ASSERT_NO_FATAL_FAILURE(WaitForDecoder(core, device));
    TBase_Interface *publisher = core.InterfaceManager()->Interface(TNet_InterfaceKind::Publisher);
    TBase_Interface *board = core.InterfaceManager()->Interface(TNet_InterfaceKind::Board);
    ASSERT_TRUE(publisher && board);
    // The address and port in use are read only after both servers listen; the clients connect
    // with them. Connecting before the first heat lets them follow the finals from the start.
    ASSERT_TRUE(PumpUntil([&] { return publisher->IsListening() && board->IsListening(); }))
        << "the publisher and board servers do not listen";
    TWalkLiveClient publisherClient(publisher->AddressInUse(), publisher->PortInUse(), 50);
    TWalkLiveClient boardClient(board->AddressInUse(), board->PortInUse(), 70);
    ASSERT_TRUE(publisherClient.Accepted()) << "the publisher did not take its client";
    ASSERT_TRUE(boardClient.Accepted()) << "the board server did not take its client";

    // ---- The lower final, and the move-up ---------------------------------
    auto *window = OpenRaceWindow<TFlow_FinalRace>(walk, &TApp::ShowFinalRace);
    ASSERT_NE(window, nullptr) << "the final window did not open";
    // The lower final's drivers in list order, noted before the heat, so that the later check does
    // not depend on what the move-up does to the group.
    std::vector<const TQOR_UserAdds *> lowerDrivers;
    for (int i = 0; i < lowerGroup->GetParticipantCount(); ++i)
        lowerDrivers.push_back(lowerGroup->GetParticipant(i));
    {
        SCOPED_TRACE("lower final");
        ASSERT_NO_FATAL_FAILURE(RunHeat(walk, *window, device, section->GetKey(), *lowerGroup,
                                        *lowerGroup->GetFinalHeats().Get(0), 1, QStringLiteral("lower-final")));
    }
    // The lower final's best drivers now drive the main final too.
    const int mainAfter = mainGroup->GetParticipantCount();
    EXPECT_EQ(mainAfter, mainBefore + moveUps) << "the move-up did not fill the main final";
    // Keys of the main final in memory, compared as sets with the stored ones, so the order of the
    // rows plays no part.
    std::set<uint32_t> inMain;
    for (int i = 0; i < mainGroup->GetParticipantCount(); ++i)
        inMain.insert(mainGroup->GetParticipant(i)->GetKey());
    std::set<uint32_t> storedMain;
    for (const auto &row : WalkRaceRows(core, QStringLiteral("SELECT pilot_id FROM pilot WHERE group_id = %1")
                                                  .arg(mainGroup->GetKey())))
        storedMain.insert(row[0].toUInt());
    EXPECT_EQ(storedMain, inMain) << "the main final's stored drivers";
    // The best of the lower final are the ones that moved up: all drove the
    // same laps, and the last of the group's list finished first.
    {
        const int count = int(lowerDrivers.size());
        // With 10 drivers and 2 moving up, indexes 8 and 9 must be in the main final and 0 to 7
        // must not. Checking both sides also catches a driver who moved up without having earned
        // it.
        for (int i = 0; i < count; ++i) {
            const TQOR_UserAdds *driver = lowerDrivers[size_t(i)];
            EXPECT_EQ(inMain.count(driver->GetKey()), i >= count - moveUps ? 1u : 0u)
                << DriverName(*driver).toStdString() << (i >= count - moveUps ? " did not move up" : " moved up");
        }
    }

    // ---- The main final, received live ---------------------------------------
    std::vector<QString> mainNames;
    // Collected after the move-up, so the drivers who came from the lower final are included, and
    // in start list order, which the ranking check walks backwards.
    for (int i = 0; i < mainGroup->GetParticipantCount(); ++i)
        mainNames.push_back(FullName(*mainGroup->GetParticipant(i)));
    {
        SCOPED_TRACE("main final");
        ASSERT_NO_FATAL_FAILURE(RunHeat(walk, *window, device, section->GetKey(), *mainGroup,
                                        *mainGroup->GetFinalHeats().Get(0), 1, QStringLiteral("main-final")));
    }
    const QString leader = DriverName(*mainGroup->GetParticipant(0));
    // Polled, because the messages arrive on the clients' own threads some time after the heat.
    // The board must have had a RACEDATA message and the name in its values; for the publisher the
    // name alone counts.
    EXPECT_TRUE(PumpUntil([&] {
        return boardClient.Has(QStringLiteral("RACEDATA")) && boardClient.AllText().contains(leader)
               && publisherClient.AllText().contains(leader);
    })) << "the live race did not reach both clients; board: "
        << boardClient.Messages().size() << " messages, publisher: " << publisherClient.Messages().size();
    EXPECT_TRUE(boardClient.Has(QStringLiteral("RACESTATE")));
    publisherClient.Stop();
    boardClient.Stop();
    ASSERT_NO_FATAL_FAILURE(CloseRaceWindow(walk, *window));

    // ---- The final ranking printed ------------------------------------------
    ASSERT_NO_FATAL_FAILURE(WalkPrintFinalRanking(walk, *section));
    ASSERT_FALSE(walk.rankingPdf.isEmpty());
    ASSERT_TRUE(QFile::exists(walk.rankingPdf)) << walk.rankingPdf.toStdString();
    // Kept beside the pictures, to be looked at with them.
    QFile::remove(walk.pictures + QStringLiteral("/final-ranking.pdf"));
    // QFile::copy does not overwrite an existing file, so a ranking left by an earlier run is
    // removed first.
    QFile::copy(walk.rankingPdf, walk.pictures + QStringLiteral("/final-ranking.pdf"));
    QProcess text;
    // The "-" sends the text to standard output, where it is read below; -layout keeps the words
    // of a printed row together.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), walk.rankingPdf, QStringLiteral("-")});
    // False when pdftotext cannot be started, for instance because it is not installed; the weaker
    // check in the else branch then applies.
    if (text.waitForStarted(30000)) {
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString content = QString::fromUtf8(text.readAllStandardOutput());
        // Every driver of the main final, ranked as he finished: the last of
        // the start list crossed the line first.
        qsizetype previous = -1;
        // For a start list A, B, C the text must hold C, then B, then A at rising positions. A
        // missing name gives -1, which is never greater than previous, not even at its starting
        // value of -1.
        for (auto name = mainNames.rbegin(); name != mainNames.rend(); ++name) {
            const qsizetype at = content.indexOf(*name);
            EXPECT_GT(at, previous) << "the ranking lacks " << name->toStdString() << " or has him out of order";
            // The maximum keeps a missing or misplaced name from lowering the mark for the names
            // after it.
            previous = std::max(previous, at);
        }
    } else {
        // Without pdftotext the file is at least a PDF with pages.
        QFile pdf(walk.rankingPdf);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-");
    }
}
