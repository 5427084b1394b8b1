// The event loader dialog, driven headless by its controls' names: the
// grid of the events (the open one green), the filter box, the rows chosen
// with the mouse or the keys, the buttons in each race state (no load while
// a heat is started, interrupted or over), and a load through the button,
// a double click or Enter, after which the dialog closes.
//
// Then loading an archived event, on real database files in a program
// folder of the test's own: a club event with its heats run is archived as
// a free race archives it, another event is open, and the club event is
// loaded again through the dialog and by its key. It must come back with
// every heat, lap and result, the other event going to its archive and
// coming back as well; and a restore that cannot be done leaves both events
// as they were and says so.

#include "DialogControls.h"
#include "EnglishFormsFixture.h"
#include "GeneratedEvent.h"
#include "GridClicks.h"
#include "KeyPresses.h"
#include "LoadedEventFixture.h"
#include "MasterDataProgram.h"
#include "QueryRows.h"
#include "ReadOnlyFiles.h"
#include "TestFiles.h"

#include "core/MainWindowEvents.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/LoadRace.h"
#include "gui/race/RaceDialogContext.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "model/phases/GroupManager.h"
#include "race/RaceManager.h"
#include "race/SectionManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

class LoadRaceTest : public TEnglishFormsFixture, protected TMasterDataProgram {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TFlow_LoadRace> flow;
    uint32_t summer = 0, winter = 0, archived = 0;
    int opened = 0;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        summer = StoreEvent(QStringLiteral("Sommerlauf"), false);
        winter = StoreEvent(QStringLiteral("Winterpokal"), false);
        archived = StoreEvent(QStringLiteral("Altlauf"), true);
        LoadMasterDataProgram(*engine, Root(), env);
    }
    void TearDown() override
    {
        flow.reset();
        FreeMasterDataProgram();
    }

    uint32_t StoreEvent(const QString &name, bool isArchived) { return StoreEventRow(*engine, name, isArchived); }

    void Open()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.EventOpened = [this] { ++opened; };
        flow = std::make_unique<TFlow_LoadRace>(env, context);
        flow->Show();
    }
    QTableView *Grid() { return ControlOf<QTableView>(*flow->Form(), "cxEventTable"); }
    QPushButton *Button(const char *name) { return ControlOf<QPushButton>(*flow->Form(), name); }
    // Makes the event's row current.
    void Choose(uint32_t key)
    {
        QTableView *grid = Grid();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            if (grid->model()->index(row, TFlow_LoadRace::ColKey).data().toString() == QString::number(key)) {
                grid->selectionModel()->setCurrentIndex(grid->model()->index(row, TFlow_LoadRace::ColEvent),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                return;
            }
        }
        ADD_FAILURE() << "no row of event " << key;
    }
    int RowOf(uint32_t key)
    {
        QTableView *grid = Grid();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            if (grid->model()->index(row, TFlow_LoadRace::ColKey).data().toString() == QString::number(key))
                return row;
        }
        ADD_FAILURE() << "no row of event " << key;
        return 0;
    }
    // The mouse on the event's row, as the window system delivers it: a
    // press (the row made current, then selected) and a release, with a
    // double click and its release after them when asked; Control held
    // where asked.
    void Click(uint32_t key, bool twice = false, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTableView *grid = Grid();
        QWidget *viewport = grid->viewport();
        const QPoint at = grid->visualRect(grid->model()->index(RowOf(key), TFlow_LoadRace::ColEvent)).center();
        const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
            QApplication::sendEvent(viewport, &event);
        };
        mouse(QEvent::MouseButtonPress, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    }
    // The highlighted row, the chosen event and the buttons name one
    // record, or none at all.
    void ExpectOneRecord(uint32_t expectedKey)
    {
        QTableView *grid = Grid();
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        if (expectedKey == 0) {
            EXPECT_TRUE(selected.isEmpty());
            EXPECT_EQ(flow->ChosenEvent(), nullptr);
            EXPECT_FALSE(Button("btnLoad")->isEnabled());
            EXPECT_FALSE(Button("btnReload")->isEnabled());
            return;
        }
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].row(), RowOf(expectedKey));
        ASSERT_NE(flow->ChosenEvent(), nullptr);
        EXPECT_EQ(flow->ChosenEvent()->GetKey(), expectedKey);
        const bool isOpen = raceManager->IsEventLoaded() && raceManager->GetCurrentEvent().GetKey() == expectedKey;
        EXPECT_EQ(Button("btnLoad")->isEnabled(), !isOpen);
        EXPECT_EQ(Button("btnReload")->isEnabled(), isOpen);
    }
    int ClosedMessages()
    {
        QCoreApplication::sendPostedEvents(&receiver);
        int closed = 0;
        for (const auto &message : receiver.Messages)
            closed += message.first == MainWindowMessage::DialogClosed && message.second == 7;
        return closed;
    }
};

TEST_F(LoadRaceTest, ListsTheEventsTheOpenOneGreenAndFilters)
{
    TQOR_Event &open = *masterData->Events().FindByKey(winter);
    raceManager->GetCurrentEvent().Assign(open);
    Open();
    QTableView *grid = Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(flow->Form()->windowTitle(), QStringLiteral("Load event"));
    // Archived events first (the grid sorts on Active), the first active
    // one focused.
    EXPECT_EQ(ColumnTexts(grid, TFlow_LoadRace::ColEvent),
              QStringList({QStringLiteral("Altlauf"), QStringLiteral("Sommerlauf"), QStringLiteral("Winterpokal")}));
    EXPECT_TRUE(grid->isColumnHidden(TFlow_LoadRace::ColFlag));
    EXPECT_TRUE(grid->isColumnHidden(TFlow_LoadRace::ColInfo));
    ASSERT_EQ(flow->ChosenEvent(), masterData->Events().FindByKey(summer));
    EXPECT_TRUE(Button("btnLoad")->isEnabled());
    EXPECT_FALSE(Button("btnReload")->isEnabled());
    const QColor green(0x00, 0xFF, 0x00);
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        EXPECT_EQ(grid->model()->index(2, column).data(Qt::BackgroundRole).value<QColor>(), green) << column;
    EXPECT_NE(grid->model()->index(1, TFlow_LoadRace::ColEvent).data(Qt::BackgroundRole).value<QColor>(), green);

    // The open event can only be reloaded.
    Choose(winter);
    EXPECT_FALSE(Button("btnLoad")->isEnabled());
    EXPECT_TRUE(Button("btnReload")->isEnabled());

    // A filter that matches nothing empties the grid and disables both;
    // Escape in the box empties it again.
    auto *filter = ControlOf<QLineEdit>(*flow->Form(), "edtTools");
    filter->setFocus();
    filter->setText(QStringLiteral("zzz"));
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_FALSE(Button("btnLoad")->isEnabled());
    EXPECT_FALSE(Button("btnReload")->isEnabled());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(filter, &escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(grid->model()->rowCount(), 3);
    filter->setText(QStringLiteral("winter"));
    EXPECT_EQ(ColumnTexts(grid, TFlow_LoadRace::ColEvent), QStringList({QStringLiteral("Winterpokal")}));
}


// A free race works on a copy of its "Online Event", which the next free
// race archived: the event loader shows the event as it is stored, archived,
// and not in the open event's green.
TEST_F(LoadRaceTest, TheFreeRacesOnlineEventStoredAsArchivedIsNotShownOpen)
{
    TQOR_Event *online = masterData->Events().GetOrCreateOnlineEvent(1);
    ASSERT_NE(online, nullptr);
    online->SetArchived(true);
    online->Update();
    raceManager->GetCurrentEvent().Assign(*online);
    ASSERT_TRUE(raceManager->IsEventLoaded());
    Open();
    QTableView *grid = Grid();
    const int row = RowOf(online->GetKey());
    const QColor green(0x00, 0xFF, 0x00);
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        EXPECT_NE(grid->model()->index(row, column).data(Qt::BackgroundRole).value<QColor>(), green) << column;
    EXPECT_EQ(grid->model()->index(row, TFlow_LoadRace::ColFlag).data().toString(), QStringLiteral("1"));
    EXPECT_EQ(grid->model()->index(row, TFlow_LoadRace::ColActive).data().toString(),
              grid->model()->index(RowOf(archived), TFlow_LoadRace::ColActive).data().toString());
    // No other row is green either.
    for (int other = 0; other < grid->model()->rowCount(); ++other)
        EXPECT_NE(grid->model()->index(other, TFlow_LoadRace::ColEvent).data(Qt::BackgroundRole).value<QColor>(), green)
            << other;
}
TEST_F(LoadRaceTest, NoLoadWhileAHeatIsStartedInterruptedOrOver)
{
    struct TCase {
        TRaceState state;
        bool allowed;
    };
    for (const TCase &c : {TCase{TRaceState::rsStarted, false}, TCase{TRaceState::rsInterrupted, false},
                           TCase{TRaceState::rsRaceOver, false}, TCase{TRaceState::rsAborted, true},
                           TCase{TRaceState::rsFinalized, true}, TCase{TRaceState::rsIdle, true}}) {
        SCOPED_TRACE(int(c.state));
        receiver.Messages.clear();
        raceManager->SetRaceState(c.state);
        Open();
        Choose(summer);
        EXPECT_EQ(Button("btnLoad")->isEnabled(), c.allowed);
        EXPECT_EQ(flow->LoadAllowed(), c.allowed);
        // The request itself is checked as well.
        flow->RequestLoad();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_EQ(raceManager->IsEventLoaded(), c.allowed);
        EXPECT_EQ(ClosedMessages(), c.allowed ? 1 : 0);
        EXPECT_EQ(flow->Form() != nullptr, !c.allowed);
        EXPECT_FALSE(flow->LoadEventByKey(winter) && !c.allowed);
        flow.reset();
        raceManager->Reset();
    }
}

TEST_F(LoadRaceTest, TheRowOfTheMouseOrTheKeysIsTheChosenEvent)
{
    Open();
    QTableView *grid = Grid();
    ASSERT_NE(grid, nullptr);
    grid->setFocus();
    // What the mouse and the keys did last names the record, whatever came
    // before.
    ExpectOneRecord(summer);
    Click(winter);
    ExpectOneRecord(winter);
    PressKey(grid, Qt::Key_Up);
    ExpectOneRecord(summer);
    Click(archived);
    ExpectOneRecord(archived);
    PressKey(grid, Qt::Key_Down);
    ExpectOneRecord(summer);
    Click(winter);
    ExpectOneRecord(winter);
    // Control and a click on the highlighted row takes the highlight away:
    // then nothing is chosen.
    Click(winter, false, Qt::ControlModifier);
    ExpectOneRecord(0);
    Click(summer);
    ExpectOneRecord(summer);
}

// Load takes the event highlighted alone, never the current row instead: a
// Ctrl+click that takes the row out leaves the current row on it, unmarked,
// and then Load, Reload and Enter do nothing. Checked by the key of the
// event the race manager opened.
TEST_F(LoadRaceTest, LoadTakesTheHighlightedEventOnlyAndNothingWithNone)
{
    Open();
    QTableView *grid = Grid();
    grid->setFocus();
    struct TStep {
        const char *what;
        uint32_t key;
        Qt::KeyboardModifiers modifiers;
        bool chosen;
    };
    const TStep steps[] = {
        {"click Sommerlauf", summer, Qt::NoModifier, true},
        {"Ctrl+click Sommerlauf out", summer, Qt::ControlModifier, false},
        {"Ctrl+click Winterpokal in", winter, Qt::ControlModifier, true},
        {"Ctrl+click Winterpokal out", winter, Qt::ControlModifier, false},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.what);
        Click(step.key, false, step.modifiers);
        ASSERT_EQ(grid->currentIndex().row(), RowOf(step.key));
        ExpectOneRecord(step.chosen ? step.key : 0);
    }

    // None highlighted, the current row on Winterpokal.
    PressKey(grid, Qt::Key_Return);
    flow->RequestLoad();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(raceManager->IsEventLoaded()) << "an event nobody highlighted was loaded";
    ASSERT_NE(flow->Form(), nullptr);
    EXPECT_EQ(ClosedMessages(), 0);

    // The grid highlights one row at most, and a click or an arrow key
    // highlights the row it makes current: the current row parts from the
    // highlight only where it stays on a row nobody highlighted. In either
    // way of leaving it there, neither Enter nor the buttons load anything,
    // whether the row left is an event that is open or not.
    for (const uint32_t open : {uint32_t(0), winter}) {
        SCOPED_TRACE(open ? "Winterpokal open" : "no event open");
        if (open)
            raceManager->GetCurrentEvent().Assign(*masterData->Events().FindByKey(open));
        ForEachUnmarkedCurrentRow(grid, RowOf(summer), RowOf(winter), TFlow_LoadRace::ColEvent, [&] {
            ExpectOneRecord(0);
            PressKey(grid, Qt::Key_Return);
            Button("btnLoad")->click();
            Button("btnReload")->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            EXPECT_EQ(raceManager->IsEventLoaded(), open != 0) << "an event nobody highlighted was loaded";
            if (open)
                EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), open);
            ASSERT_NE(flow->Form(), nullptr);
            EXPECT_EQ(ClosedMessages(), 0);
        });
        if (open)
            raceManager->Reset();
    }

    // Sommerlauf highlighted again with Ctrl, the current row having stood
    // on Winterpokal, nobody's: Enter loads it.
    ClickRow(grid, RowOf(winter), TFlow_LoadRace::ColEvent, Qt::ControlModifier);
    ClickRow(grid, RowOf(winter), TFlow_LoadRace::ColEvent, Qt::ControlModifier);
    ExpectOneRecord(0);
    Click(summer, false, Qt::ControlModifier);
    ExpectOneRecord(summer);
    PressKey(grid, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    ASSERT_TRUE(raceManager->IsEventLoaded());
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), summer);
    EXPECT_EQ(ClosedMessages(), 1);
}

TEST_F(LoadRaceTest, ARowChosenWithTheMouseLoadsByButtonDoubleClickAndEnter)
{
    enum TWay { kButton, kDoubleClick, kEnter };
    for (const TWay way : {kButton, kDoubleClick, kEnter}) {
        SCOPED_TRACE(int(way));
        receiver.Messages.clear();
        raceManager->Reset();
        Open();
        Grid()->setFocus();
        // The first active row is focused at first: the mouse takes the
        // other one.
        Click(winter, way == kDoubleClick);
        if (way == kButton) {
            ASSERT_TRUE(Button("btnLoad")->isEnabled());
            Button("btnLoad")->click();
        } else if (way == kEnter) {
            PressKey(Grid(), Qt::Key_Return);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_TRUE(raceManager->IsEventLoaded());
        EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), winter);
        EXPECT_EQ(flow->Form(), nullptr);
        EXPECT_EQ(ClosedMessages(), 1);
        flow.reset();
    }

    // The open event's row, chosen with the mouse, reloads.
    receiver.Messages.clear();
    Open();
    Click(summer);
    Click(winter);
    EXPECT_FALSE(Button("btnLoad")->isEnabled());
    ASSERT_TRUE(Button("btnReload")->isEnabled());
    Button("btnReload")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), winter);
    EXPECT_EQ(ClosedMessages(), 1);
}

TEST_F(LoadRaceTest, LoadThroughTheButtonLoadsTheEventAndClosesTheDialog)
{
    Open();
    Choose(summer);
    Button("btnLoad")->click();
    // Queued: nothing happened within the click.
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_NE(flow->Form(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), summer);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(flow->Form(), nullptr);
    EXPECT_EQ(ClosedMessages(), 1);

    // A load that fails (the event database lost a table) closes the dialog
    // all the same.
    receiver.Messages.clear();
    Open();
    Choose(winter);
    engine->GetDatabase().Exec(QStringLiteral("DROP TABLE event.section_data"));
    Button("btnLoad")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_EQ(ClosedMessages(), 1);
}

// Every row of the ten event tables, each column as text.
using TEventTables = std::map<QString, std::vector<std::vector<QString>>>;

class LoadArchivedEventTest : public TEnglishFormsFixture, protected TLoadedEventProgram {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_ArchiveManager> archive;
    std::unique_ptr<TFlow_LoadRace> flow;
    uint32_t club = 0, freeRace = 0;
    TEventTables clubTables, freeTables;
    QStringList clubLoaded, freeLoaded;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);

        // The club event: one class, five qualifying heats and a final run.
        TGeneratedEventSize clubSize;
        clubSize.sections = 1;
        clubSize.driversPerSection = 6;
        clubSize.driversPerGroup = 6;
        clubSize.practiceHeats = 0;
        clubSize.trainingHeats = 0;
        clubSize.qualyHeats = 5;
        clubSize.laps = 4;
        clubSize.eventName = QStringLiteral("Club Cup");
        club = StoreGeneratedEvent(*engine, clubSize).event;
        Start();
        ASSERT_TRUE(LoadEvent(club)) << loader->LastError().toStdString();
        clubTables = EventTables();
        clubLoaded = LoadedHeats();
        ASSERT_FALSE(clubLoaded.isEmpty());

        // A free race archives the open event and empties the event tables;
        // then another event has race data of its own.
        ASSERT_TRUE(archive->Process(nullptr, ArchiveMode::kArchiveOpenEvent));
        ASSERT_EQ(EventTables()[QStringLiteral("laps")].size(), 0u);
        TGeneratedEventSize otherSize;
        otherSize.sections = 1;
        otherSize.driversPerSection = 3;
        otherSize.driversPerGroup = 3;
        otherSize.practiceHeats = 0;
        otherSize.trainingHeats = 0;
        otherSize.qualyHeats = 1;
        otherSize.finals = 0;
        otherSize.laps = 7;
        otherSize.timeSchedule = false;
        otherSize.eventName = QStringLiteral("Free Practice");
        freeRace = StoreGeneratedEvent(*engine, otherSize).event;
        Start();
        ASSERT_TRUE(LoadEvent(freeRace)) << loader->LastError().toStdString();
        freeTables = EventTables();
        freeLoaded = LoadedHeats();
        ASSERT_NE(freeTables, clubTables);
        ASSERT_TRUE(Event(club).IsArchived());
        ASSERT_FALSE(Event(freeRace).IsArchived());
    }
    void TearDown() override
    {
        flow.reset();
        archive.reset();
        StopProgram();
    }

    // The program parts over the master data as stored now, and the event
    // archive over their event list.
    void Start()
    {
        archive.reset();
        StartProgram(*engine, Root());
        env.Engine = engine.get();
        env.MasterData = masterData.get();
        archive = std::make_unique<TCore_ArchiveManager>(Root(), *engine, masterData->Events());
    }
    TRaceDialogContext Context()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.ArchiveManager = archive.get();
        context.SystemMessages = &messages;
        return context;
    }
    void Open()
    {
        receiver.Messages.clear();
        flow = std::make_unique<TFlow_LoadRace>(env, Context());
        flow->Show();
    }
    TQOR_Event &Event(uint32_t key) { return *masterData->Events().FindByKey(key); }
    QString StoredArchived(uint32_t key)
    {
        const auto rows =
            QueryRows(*engine, QStringLiteral("SELECT archived FROM events WHERE key = %1").arg(key));
        return rows.empty() ? QStringLiteral("<no row>") : rows[0][0];
    }
    TEventTables EventTables()
    {
        TEventTables tables;
        for (const QString &table : Schema::EventTableNames())
            tables[table] = QueryRows(*engine, QStringLiteral("SELECT * FROM event.\"%1\" ORDER BY key").arg(table));
        return tables;
    }
    // What the race manager holds of the open event: per section, qualifying
    // group and driver, each heat's state and laps.
    QStringList LoadedHeats()
    {
        QStringList lines;
        if (!raceManager->IsEventLoaded())
            return lines;
        lines << QStringLiteral("event %1").arg(raceManager->GetCurrentEvent().GetKey());
        TRace_SectionManager &sections = raceManager->GetSectionManager();
        for (int s = 0; s < sections.GetSectionCount(); ++s) {
            TQOR_Section *section = sections.GetSection(s);
            TRace_GroupManager *qualy = section->GetGroupManager(TGroupType::gtQualy);
            for (int g = 0; qualy && g < qualy->GetGroupCount(); ++g) {
                TQOR_Group *group = qualy->GetGroup(g);
                for (int p = 0; p < group->GetParticipantCount(); ++p) {
                    TQOR_UserAdds *driver = group->GetParticipant(p);
                    QString line = QStringLiteral("%1/%2/%3:").arg(section->GetName()).arg(g).arg(driver->GetKey());
                    for (int h = 0; h < driver->GetQualyHeatCount(); ++h) {
                        TQOR_Heat *heat = driver->GetQualyHeat(h);
                        line += QStringLiteral(" %1,%2").arg(heat->GetStarted()).arg(
                            heat->GetLiveResult() ? int(heat->GetLiveResult()->GetLaps()) : -1);
                    }
                    lines << line;
                }
            }
        }
        return lines;
    }
    QTableView *Grid() { return ControlOf<QTableView>(*flow->Form(), "cxEventTable"); }
    QPushButton *Button(const char *name) { return ControlOf<QPushButton>(*flow->Form(), name); }
    // A mouse click (twice: a double click) on the event's row.
    void Click(uint32_t key, bool twice = false)
    {
        QTableView *grid = Grid();
        int row = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            if (grid->model()->index(r, TFlow_LoadRace::ColKey).data().toString() == QString::number(key))
                row = r;
        }
        ASSERT_GE(row, 0) << "no row of event " << key;
        QWidget *viewport = grid->viewport();
        const QPoint at = grid->visualRect(grid->model()->index(row, TFlow_LoadRace::ColEvent)).center();
        const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        mouse(QEvent::MouseButtonPress, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
            mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    }
    void RunQueued() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
    int ClosedMessages()
    {
        QCoreApplication::sendPostedEvents(&receiver);
        int closed = 0;
        for (const auto &message : receiver.Messages)
            closed += message.first == MainWindowMessage::DialogClosed && message.second == 7;
        return closed;
    }
    // The loader's messages that an event did not come back from its
    // archive.
    QStringList NotRestoredMessages()
    {
        QStringList texts;
        for (const auto &post : messages.posts) {
            if (post.kind == smError && post.title == QStringLiteral("Event Loader")
                && post.text.contains(QStringLiteral("could not be brought back from its archive")))
                texts << post.text;
        }
        return texts;
    }
    // That event open, its heats and tables as they were; the other one
    // archived.
    void ExpectOpenAsItWas(uint32_t open, uint32_t other)
    {
        EXPECT_TRUE(raceManager->IsEventLoaded());
        EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), open);
        EXPECT_EQ(LoadedHeats(), open == club ? clubLoaded : freeLoaded);
        EXPECT_EQ(EventTables(), open == club ? clubTables : freeTables);
        EXPECT_FALSE(Event(open).IsArchived());
        EXPECT_EQ(StoredArchived(open), QStringLiteral("0"));
        EXPECT_TRUE(Event(other).IsArchived());
        EXPECT_EQ(StoredArchived(other), QStringLiteral("1"));
    }
    // The open event as it was, the chosen one archived as it was.
    void ExpectFreeRaceOpenAsItWas() { ExpectOpenAsItWas(freeRace, club); }
    void ExpectClubBackWhole() { ExpectOpenAsItWas(club, freeRace); }
};

TEST_F(LoadArchivedEventTest, AnArchivedEventComesBackWholeByTheDialogAndByItsKey)
{
    // Chosen with the mouse, loaded with the button.
    Open();
    Click(club);
    ASSERT_TRUE(Button("btnLoad")->isEnabled());
    Button("btnLoad")->click();
    RunQueued();
    EXPECT_EQ(ClosedMessages(), 1);
    ExpectClubBackWhole();
    EXPECT_TRUE(NotRestoredMessages().isEmpty());
    flow.reset();

    // The other event by its key, as the import and the export load.
    {
        TFlow_LoadRace byKey(env, Context());
        EXPECT_TRUE(byKey.LoadEventByKey(freeRace));
    }
    ExpectFreeRaceOpenAsItWas();

    // And the club event again, with a double click.
    Open();
    Click(club, true);
    RunQueued();
    EXPECT_EQ(ClosedMessages(), 1);
    ExpectClubBackWhole();
    EXPECT_TRUE(NotRestoredMessages().isEmpty());
}

// A free race window still open when an archived event is loaded: as it
// closes it deletes its group's pilot, link-up and group rows by the
// group's key. The race windows close before the archive puts the chosen
// event into the event tables, so that those deletes meet the rows of the
// event they belong to and never the same keys of the event coming back.
TEST_F(LoadArchivedEventTest, RaceWindowsCloseBeforeTheArchivedEventComesBack)
{
    const auto groupKeys = [this] {
        QStringList keys;
        for (const auto &row : QueryRows(*engine, QStringLiteral("SELECT key FROM event.\"groups\" ORDER BY key")))
            keys << row[0];
        return keys;
    };
    const QStringList openGroups = groupKeys();
    ASSERT_FALSE(openGroups.isEmpty());
    // The club event's groups have the same keys as the open event's, as the
    // free race's group had that of the club event's qualifying group.
    for (const QString &key : openGroups)
        ASSERT_TRUE(clubTables[QStringLiteral("groups")].end()
                    != std::find_if(clubTables[QStringLiteral("groups")].begin(),
                                    clubTables[QStringLiteral("groups")].end(),
                                    [&key](const std::vector<QString> &row) { return row[0] == key; }))
            << "the club event has no group " << key.toStdString();

    int closed = 0;
    QStringList groupsWhenClosed;
    raceManager->SetOnCloseRaceDialogs([&] {
        // Once only: the window is gone after its first close.
        if (closed++ > 0)
            return;
        groupsWhenClosed = groupKeys();
        for (const QString &key : openGroups) {
            for (const char *sql : {R"sql(DELETE FROM event."pilot" WHERE group_id = %1)sql",
                                    R"sql(DELETE FROM event."linkup" WHERE group_id = %1)sql",
                                    R"sql(DELETE FROM event."groups" WHERE key = %1)sql"})
                engine->GetDatabase().Exec(QString::fromLatin1(sql).arg(key));
        }
    });
    Open();
    Click(club);
    ASSERT_TRUE(Button("btnLoad")->isEnabled());
    Button("btnLoad")->click();
    RunQueued();
    raceManager->SetOnCloseRaceDialogs({});
    EXPECT_GE(closed, 1);
    // The window closed over the open event's tables, and the club event
    // came back whole.
    EXPECT_EQ(groupsWhenClosed, openGroups);
    ExpectClubBackWhole();
}

TEST_F(LoadArchivedEventTest, ARestoreThatCannotBeDoneLeavesBothEventsAsTheyWereAndSaysSo)
{
    const QString clubArchive = archive->GetArchivePath(Event(club).GetFKeyText());
    const QByteArray genuine = TestFiles::ReadAll(clubArchive);
    ASSERT_FALSE(genuine.isEmpty());
    struct TCase {
        const char *name;
        // Spoils the archive or its folder; empty when done, else why not.
        std::function<QString(TReadOnlyFolder &)> spoil;
        bool byKey;
    };
    const TCase cases[] = {
        {"archive missing, by the dialog",
         [&](TReadOnlyFolder &) { return QFile::remove(clubArchive) ? QString() : QStringLiteral("not removed"); }, false},
        {"archive damaged, by its key",
         [&](TReadOnlyFolder &) {
             return TestFiles::WriteAll(clubArchive, genuine.left(genuine.size() / 2)) ? QString()
                                                                                      : QStringLiteral("not written");
         },
         true},
        {"Archiv read-only, by the dialog",
         [&](TReadOnlyFolder &readOnly) {
             return readOnly.Set(Root() + QStringLiteral("Archiv")) ? QString() : readOnly.Why();
         },
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        messages.posts.clear();
        {
            TReadOnlyFolder readOnly;
            if (const QString why = c.spoil(readOnly); !why.isEmpty())
                GTEST_SKIP() << why.toStdString();
            if (c.byKey) {
                TFlow_LoadRace byKey(env, Context());
                EXPECT_FALSE(byKey.LoadEventByKey(club));
            } else {
                Open();
                Click(club);
                ASSERT_TRUE(Button("btnLoad")->isEnabled());
                Button("btnLoad")->click();
                RunQueued();
                // The dialog closes, as after any load that failed.
                EXPECT_EQ(ClosedMessages(), 1);
                flow.reset();
            }
            ExpectFreeRaceOpenAsItWas();
            const QStringList said = NotRestoredMessages();
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].contains(QStringLiteral("\"Club Cup\""))) << said[0].toStdString();
        }
        // Mended, the archive brings the club event back, and the free race
        // goes back again.
        ASSERT_TRUE(TestFiles::WriteAll(clubArchive, genuine));
        {
            TFlow_LoadRace byKey(env, Context());
            EXPECT_TRUE(byKey.LoadEventByKey(club));
        }
        ExpectClubBackWhole();
        {
            TFlow_LoadRace byKey(env, Context());
            EXPECT_TRUE(byKey.LoadEventByKey(freeRace));
        }
        ExpectFreeRaceOpenAsItWas();
    }
}

} // namespace
