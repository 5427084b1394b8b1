// A heat started in the program's own main window, headless: the started
// program with a stored event of ten drivers (qualifying in group start)
// and an AMBrc3 decoder on loopback TCP, a simulated device answering the
// time requests. The event is loaded through the event loader dialog, the
// qualifying window is opened and its heat started by its Start button.
// What the decoder and the race engine hand to the main window is handled
// by the window itself, as in the running program: the decoder's time of
// the race start lands in the heat's row of the event database, and the
// transponder log counts the heat from that start.

#include "HangGuard.h"
#include "StoredEvent.h"
#include "TcpDecoderEntry.h"
#include "WalkRaceKit.h"

#include "app/MainWindow.h"
#include "gui/TxLogDlg.h"
#include "gui/race/LoadRace.h"
#include "gui/race/QualyRace.h"
#include "model/MasterData.h"
#include "model/phases/GroupManager.h"

#include <QDir>
#include <QTableView>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace {

class HeatStartInMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.IsValid());
        ASSERT_TRUE(QDir().mkpath(procRoot.path() + "/proc"));
        TMainDlg_Options options;
        options.ProgramFolder = folder.Path();
        options.ExecutablePath = QCoreApplication::applicationFilePath();
        options.InstanceScan.ProcRoot = procRoot.path() + "/proc";
        options.ShowError = [](const QString &text) { ADD_FAILURE() << text.toStdString(); };
        options.AskCloseConfirmation = [](QWidget *) { return 1; };
        options.Restart = [] {};
        options.DecoderClock = &deviceClock;
        window = std::make_unique<TMainDlg>(options);
        ASSERT_TRUE(window->FormCreate());
        window->resize(1000, 700);
        window->show();
        QCoreApplication::processEvents();
        core = window->Core();
        app = window->App();
        ASSERT_NE(core, nullptr);
        ASSERT_NE(app, nullptr);

        TStoredEventOptions event;
        event.drivers = 10;
        event.qualyStartMode = 1;
        event.offTimeMs = 500;
        ASSERT_NO_THROW(keys = StoreEvent(*core->Engine(), event));
        core->MasterData()->LoadAll();

        // The AMBrc3 entry on TCP becomes the active decoder.
        device = std::make_unique<TWalkRaceDevice>(*core, deviceClock);
        ASSERT_GT(device->Port(), 0);
        ASSERT_NO_FATAL_FAILURE(UseAmbRc3OnTcp(*core, device->Port()));
        TCore_DecoderManager &decoders = *core->DecoderManager();
        ASSERT_TRUE(PumpUntil([&] { return device->Device().Connections() >= 1; })) << "the decoder never connected";
        ASSERT_TRUE(PumpUntil([&] { return decoders.ActiveDecoder() && decoders.ActiveDecoder()->IsOnline(); }));

        walk.core = core;
        walk.app = app;
        walk.folder = folder.Path();
    }

    void TearDown() override {
        // The decoder goes before the device, the window (and its core) last.
        device.reset();
        if (window)
            window->close();
        window.reset();
    }

    // Loads the stored event through the event loader dialog.
    void LoadEvent() {
        app->ShowLoadRace();
        auto *loader = dynamic_cast<TFlow_LoadRace *>(app->FindDialog(typeid(TFlow_LoadRace)));
        ASSERT_NE(loader, nullptr);
        QTableView *grid = ControlOf<QTableView>(*loader->Form(), "cxEventTable");
        ASSERT_NE(grid, nullptr);
        bool found = false;
        for (int row = 0; row < grid->model()->rowCount() && !found; ++row) {
            if (grid->model()->index(row, TFlow_LoadRace::ColKey).data().toString() == QString::number(keys.event)) {
                grid->selectionModel()->setCurrentIndex(grid->model()->index(row, TFlow_LoadRace::ColEvent),
                                                        QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
                found = true;
            }
        }
        ASSERT_TRUE(found) << "the event is not in the loader's grid";
        auto *load = ControlOf<QPushButton>(*loader->Form(), "btnLoad");
        ASSERT_NE(load, nullptr);
        load->click();
        // The main window frees the loader when its close message arrives.
        ASSERT_TRUE(PumpUntil([&] { return app->FindDialog(typeid(TFlow_LoadRace)) == nullptr; }));
        ASSERT_TRUE(core->RaceManager()->IsEventLoaded());
    }

    // The event loaded, the qualifying window open on heat 1 of the group
    // and the heat started with the device's clock at the race start.
    void StartQualifyingHeat() {
        ASSERT_NO_FATAL_FAILURE(LoadEvent());
        TQOR_Section *section = core->RaceManager()->GetSectionManager().GetSection(0);
        ASSERT_NE(section, nullptr);
        TQOR_Group *group = section->GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->GetKey(), keys.qualyGroup);
        app->ShowQualyRace();
        auto *qualy = dynamic_cast<TFlow_QualyRace *>(app->FindDialog(typeid(TFlow_QualyRace)));
        ASSERT_NE(qualy, nullptr);
        race = std::make_unique<TWalkRaceWindow>(walk, *qualy, *device);
        ASSERT_NO_FATAL_FAILURE(race->PickSectionAndHeat(keys.section, group->GetQualyHeats().Get(0)));
        ASSERT_NO_FATAL_FAILURE(race->Start());
    }

    // The heats of the qualifying group, "h_nr running decodertime" each: as
    // the program reads them, and from event.db by a connection of its own
    // (the program keeps its files locked while it runs).
    static constexpr const char *kHeatsSql =
        "SELECT h_nr, running, decodertime FROM heat_data WHERE group_id = %1 ORDER BY h_nr";
    std::vector<std::string> ProgramHeats() const {
        std::vector<std::string> heats;
        for (const auto &row : QueryRows(*core->Engine(), QString::fromLatin1(kHeatsSql).arg(keys.qualyGroup)))
            heats.push_back(QStringList(row.begin(), row.end()).join(u' ').toStdString());
        return heats;
    }
    std::vector<std::string> FileHeats() const {
        std::vector<std::string> heats;
        sqlite3 *db = nullptr;
        const QByteArray path = QString(folder.Path() + QStringLiteral("Database/event.db")).toUtf8();
        const QByteArray sql = QString::fromLatin1(kHeatsSql).arg(keys.qualyGroup).toUtf8();
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
                while (sqlite3_step(statement) == SQLITE_ROW)
                    heats.push_back(std::to_string(sqlite3_column_int64(statement, 0)) + ' '
                                    + std::to_string(sqlite3_column_int64(statement, 1)) + ' '
                                    + std::to_string(sqlite3_column_int64(statement, 2)));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return heats;
    }
    static std::string Text(const std::vector<std::string> &heats) {
        std::string text = heats.empty() ? "no row" : "";
        for (const std::string &heat : heats)
            text += (text.empty() ? "" : " / ") + heat;
        return text;
    }

    TTestProgramFolder folder;
    QTemporaryDir procRoot;
    TDeviceLinkedClock deviceClock;
    std::unique_ptr<TMainDlg> window;
    TCore *core = nullptr;
    TApp *app = nullptr;
    TWalk walk;
    TStoredEventKeys keys;
    std::unique_ptr<TWalkRaceDevice> device;
    std::unique_ptr<TWalkRaceWindow> race;
};

// The device answers the heat start with its clock, 100 s; the running heat's
// row in event.db keeps that time.
TEST_F(HeatStartInMainWindowTest, TheDecoderTimeOfTheRaceStartIsStoredWithTheHeat) {
    ASSERT_NO_FATAL_FAILURE(StartQualifyingHeat());
    const int64_t start = TWalkRaceDevice::kStartMicros / 1000;
    // Heat 1 runs and keeps the decoder's time of its start; heat 2 has not
    // run.
    const std::vector<std::string> expected = {"1 1 " + std::to_string(start), "2 0 0"};
    std::vector<std::string> stored;
    EXPECT_TRUE(PumpUntil([&] {
        stored = ProgramHeats();
        return stored == expected;
    })) << "heat_data of the group (h_nr running decodertime): " << Text(stored);

    // In the file, once the program has ended.
    race.reset();
    device.reset();
    window->close();
    window.reset();
    EXPECT_EQ(Text(FileHeats()), Text(expected));
}

// Group start: every car's lap count starts with the race, not with its
// first crossing. A car first crossing 8 s after the start shows 8 s since
// its lap start and no lap yet; its next crossing 20 s later a lap of 20 s,
// 28 s since the start.
TEST_F(HeatStartInMainWindowTest, TheTransponderLogCountsAGroupStartFromTheRaceStart) {
    core->RaceManager()->ShowTransponderLog(true);
    ASSERT_TRUE(core->RaceManager()->IsTransponderLogShown());
    ASSERT_NO_FATAL_FAILURE(StartQualifyingHeat());
    auto *log = window->findChild<TGUI_TxLogFileDlg *>();
    if (!log)
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *form = qobject_cast<TGUI_TxLogFileDlg *>(widget))
                log = form;
    ASSERT_NE(log, nullptr);
    QAbstractItemModel *rows = log->lpTxLog->findChild<QTableView *>("grdTxLog")->model();
    ASSERT_NE(rows, nullptr);
    const QString transponder = keys.transponders[0];
    const auto cell = [&](int row, int column) { return rows->index(row, column).data().toString(); };

    const int64_t start = TWalkRaceDevice::kStartMicros;
    ASSERT_TRUE(device->Pass(transponder, start + 8'000'000));
    ASSERT_TRUE(PumpUntil([&] { return rows->rowCount() == 1; })) << "the passing is not in the log";
    EXPECT_EQ(cell(0, TFlow_TxLogFile::colTransponder), transponder);
    EXPECT_EQ(cell(0, TFlow_TxLogFile::colDecoderTime), QString::number((start + 8'000'000) / 1000));
    EXPECT_EQ(cell(0, TFlow_TxLogFile::colLaps), QStringLiteral("0"));
    EXPECT_EQ(cell(0, TFlow_TxLogFile::colLapTime), QStringLiteral("0.000"));
    EXPECT_EQ(cell(0, TFlow_TxLogFile::colAbsoluteTime), QStringLiteral("0:08.000"));

    ASSERT_TRUE(device->Pass(transponder, start + 28'000'000));
    ASSERT_TRUE(PumpUntil([&] { return rows->rowCount() == 2; })) << "the second passing is not in the log";
    EXPECT_EQ(cell(1, TFlow_TxLogFile::colLaps), QStringLiteral("1"));
    EXPECT_EQ(cell(1, TFlow_TxLogFile::colLapTime), QStringLiteral("20.000"));
    EXPECT_EQ(cell(1, TFlow_TxLogFile::colAbsoluteTime), QStringLiteral("0:28.000"));
}

} // namespace
