// Closing and removing events on a real program folder.
//
// Removing, driven headless by the dialog's control names: the open event
// is never removed (button, double click, several rows), an archived event
// goes without an archive job, an event not archived is archived first, a
// filtered selection removes exactly the rows chosen, and an event whose
// archive cannot be written is kept.
//
// Closing: No changes nothing, no close during a heat, and the close clears
// the in-use marks and resets the race manager; the menus and the bus hear
// of it only when the reset succeeded.

#include "BoxAnswers.h"
#include "DialogControls.h"
#include "GridClicks.h"
#include "EnglishFormsFixture.h"
#include "MasterDataProgram.h"
#include "ReadOnlyFiles.h"

#include "core/MainWindowEvents.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/CloseRace.h"
#include "gui/race/RemoveRace.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Host.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "platform/EventBus.h"
#include "race/RaceManager.h"
#include "gui/reports/RaceOverview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

class TRemovalBusRecorder : public ICore_BusListener {
public:
    void OnBusEvent(int32_t sender, uint8_t kind, int32_t object) override { heard.push_back({sender, kind, object}); }
    std::vector<std::tuple<int32_t, int, int32_t>> heard;
};

class RemoveRaceTest : public TEnglishFormsFixture, protected TMasterDataProgram {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_ArchiveManager> archive;
    std::unique_ptr<TFlow_RemoveRace> flow;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Database")));
        ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("Archiv")));
        engine = std::make_unique<TNexus_ServerEngine>(Root());
        engine->Open(true);
        env.Engine = engine.get();
    }
    void TearDown() override
    {
        flow.reset();
        archive.reset();
        FreeMasterDataProgram();
        if (engine)
            engine->Close(true);
    }

    uint32_t StoreEvent(const QString &name, bool isArchived)
    {
        const uint32_t key = StoreEventRow(*engine, name, isArchived);
        EXPECT_NE(key, 0u);
        return key;
    }
    // A row of race data in the live event database.
    void StoreRaceRow()
    {
        TQOR_Group group(*engine);
        group.SetName(QStringLiteral("Gruppe 1"));
        EXPECT_NE(group.Insert(), 0u);
    }
    // The stored events, the race manager over them and the archive.
    void LoadProgram()
    {
        archive.reset();
        LoadMasterDataProgram(*engine, Root(), env);
        archive = std::make_unique<TCore_ArchiveManager>(Root(), *engine, masterData->Events());
    }
    void OpenEvent(uint32_t key) { OpenStoredEvent(key); }

    void Open()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.ArchiveManager = archive.get();
        flow = std::make_unique<TFlow_RemoveRace>(env, context);
        flow->Show();
    }
    QTableView *Grid() { return ControlOf<QTableView>(*flow->Form(), "cxEventTable"); }
    QPushButton *Remove() { return ControlOf<QPushButton>(*flow->Form(), "btnRemove"); }
    int RowOf(uint32_t key)
    {
        QTableView *grid = Grid();
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            if (grid->model()->index(row, TFlow_RemoveRace::ColKey).data().toString() == QString::number(key))
                return row;
        }
        ADD_FAILURE() << "no row of event " << key;
        return -1;
    }
    // Makes the event's row current and the only one selected.
    void Choose(uint32_t key)
    {
        QTableView *grid = Grid();
        grid->selectionModel()->setCurrentIndex(grid->model()->index(RowOf(key), TFlow_RemoveRace::ColEvent),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Adds the event's row to the selection; the current row stays.
    void AlsoSelect(uint32_t key)
    {
        QTableView *grid = Grid();
        grid->selectionModel()->select(grid->model()->index(RowOf(key), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void DoubleClick(uint32_t key)
    {
        Choose(key);
        QTableView *grid = Grid();
        emit grid->doubleClicked(grid->model()->index(RowOf(key), TFlow_RemoveRace::ColEvent));
    }
    bool Stored(uint32_t key)
    {
        TSqliteStatement query =
                engine->GetDatabase().Prepare(QStringLiteral(R"(SELECT count(*) FROM "main"."events" WHERE "key" = ?1)"));
        query.BindInt(1, key);
        return query.Step() && query.ColumnInt(0) == 1;
    }
    bool Listed(uint32_t key) { return masterData->Events().FindByKey(key) != nullptr; }
    int64_t LiveGroups()
    {
        return engine->GetDatabase().QueryInt(QStringLiteral(R"(SELECT count(*) FROM "event"."groups")"));
    }
    int ArchiveFiles() { return int(QDir(Root() + QStringLiteral("Archiv")).entryList(QDir::Files).size()); }
};

TEST_F(RemoveRaceTest, TheOpenEventIsGreenAndNeverRemoved)
{
    const uint32_t open = StoreEvent(QStringLiteral("Sommerlauf"), false);
    const uint32_t old1 = StoreEvent(QStringLiteral("Altlauf"), true);
    const uint32_t old2 = StoreEvent(QStringLiteral("Winterpokal"), true);
    StoreRaceRow();
    LoadProgram();
    OpenEvent(open);
    TCore_EventHandle bus;
    TRemovalBusRecorder recorder;
    bus.Register(&recorder);
    env.EventBus = &bus;
    Open();
    EXPECT_EQ(flow->Form()->windowTitle(), QStringLiteral("Remove event"));
    QTableView *grid = Grid();
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(grid->isColumnHidden(TFlow_RemoveRace::ColFlag));
    EXPECT_TRUE(grid->isColumnHidden(TFlow_RemoveRace::ColInfo));
    EXPECT_EQ(grid->model()->headerData(TFlow_RemoveRace::ColEvent, Qt::Horizontal).toString(), QStringLiteral("Event"));
    // Nothing chosen yet: Remove is off.
    EXPECT_FALSE(Remove()->isEnabled());
    const QColor green(0x00, 0xFF, 0x00);
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        EXPECT_EQ(grid->model()->index(RowOf(open), column).data(Qt::BackgroundRole).value<QColor>(), green) << column;
    EXPECT_NE(grid->model()->index(RowOf(old1), TFlow_RemoveRace::ColEvent).data(Qt::BackgroundRole).value<QColor>(),
              green);

    TMessageBoxAnswers answers;
    // Focused: Remove stays off; a double click asks nothing and removes
    // nothing; neither does the removal itself.
    Choose(open);
    EXPECT_EQ(flow->ChosenEvent(), masterData->Events().FindByKey(open));
    EXPECT_FALSE(Remove()->isEnabled());
    DoubleClick(open);
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_FALSE(flow->RemoveEvent(*masterData->Events().FindByKey(open)));

    // Among several selected rows it is left out; the others go.
    Choose(old1);
    EXPECT_TRUE(Remove()->isEnabled());
    AlsoSelect(open);
    AlsoSelect(old2);
    answers.Next = {mrYes};
    Remove()->click();
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Do you really want to delete the selected records?"));
    EXPECT_TRUE(Stored(open));
    EXPECT_TRUE(Listed(open));
    EXPECT_FALSE(Stored(old1) || Listed(old1));
    EXPECT_FALSE(Stored(old2) || Listed(old2));
    EXPECT_EQ(ColumnTexts(grid, TFlow_RemoveRace::ColEvent), QStringList{QStringLiteral("Sommerlauf")});
    EXPECT_FALSE(Remove()->isEnabled());
    EXPECT_TRUE(flow->Form()->isEnabled());
    // Each removal was published, in the grid's order.
    EXPECT_EQ(recorder.heard, (std::vector<std::tuple<int32_t, int, int32_t>>{{21, 1, int32_t(old1)},
                                                                             {21, 1, int32_t(old2)}}));
    // The open event's race data were not touched.
    EXPECT_EQ(LiveGroups(), 1);
    EXPECT_EQ(ArchiveFiles(), 0);
    // The dialog goes before the bus it listens on.
    flow.reset();
    bus.Unregister(&recorder);
}

// Remove takes exactly the highlighted events, as they were highlighted
// when the operator was asked; the current row that a Ctrl+click leaves on
// a row it takes out is no choice. Checked by key on the stored events.
TEST_F(RemoveRaceTest, RemoveTakesTheHighlightedRowsNotTheCurrentOne)
{
    const uint32_t open = StoreEvent(QStringLiteral("Sommerlauf"), false);
    const uint32_t a = StoreEvent(QStringLiteral("Altlauf"), true);
    const uint32_t b = StoreEvent(QStringLiteral("Winterpokal"), true);
    const uint32_t c = StoreEvent(QStringLiteral("Herbstlauf"), true);
    const uint32_t d = StoreEvent(QStringLiteral("Frühjahrslauf"), true);
    LoadProgram();
    OpenEvent(open);
    Open();
    flow->Form()->show();
    const auto click = [&](uint32_t key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ClickRow(Grid(), RowOf(key), TFlow_RemoveRace::ColEvent, modifiers);
    };
    TMessageBoxAnswers answers;

    // Ctrl+click in and out again: a alone is highlighted, the current row
    // stays on b.
    click(a);
    click(b, Qt::ControlModifier);
    click(b, Qt::ControlModifier);
    ASSERT_EQ(Grid()->currentIndex().row(), RowOf(b));
    EXPECT_EQ(flow->ChosenEvent(), masterData->Events().FindByKey(a));
    ASSERT_TRUE(Remove()->isEnabled());
    answers.Next = {mrYes};
    Remove()->click();
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Do you really want to delete the selected record?"));
    EXPECT_FALSE(Stored(a) || Listed(a));
    EXPECT_TRUE(Stored(b) && Listed(b));

    // The only highlighted row Ctrl+clicked out: Remove is off.
    click(b);
    EXPECT_TRUE(Remove()->isEnabled());
    click(b, Qt::ControlModifier);
    EXPECT_FALSE(Remove()->isEnabled());
    EXPECT_EQ(flow->ChosenEvent(), nullptr);

    // A Shift range: every event in it goes but the open one.
    const int from = std::min(RowOf(b), RowOf(c)), to = std::max(RowOf(b), RowOf(c));
    std::vector<uint32_t> inRange;
    for (uint32_t key : {open, b, c, d}) {
        if (RowOf(key) >= from && RowOf(key) <= to)
            inRange.push_back(key);
    }
    ClickRow(Grid(), from, TFlow_RemoveRace::ColEvent);
    ClickRow(Grid(), to, TFlow_RemoveRace::ColEvent, Qt::ShiftModifier);
    answers.Next = {mrYes};
    Remove()->click();
    for (uint32_t key : {open, b, c, d}) {
        const bool gone = key != open && std::find(inRange.begin(), inRange.end(), key) != inRange.end();
        EXPECT_EQ(!Stored(key) && !Listed(key), gone) << key;
    }
}

TEST_F(RemoveRaceTest, AnArchivedEventGoesWithoutArchiveJobAndNoKeepsIt)
{
    const uint32_t open = StoreEvent(QStringLiteral("Sommerlauf"), false);
    const uint32_t old = StoreEvent(QStringLiteral("Altlauf"), true);
    StoreRaceRow();
    LoadProgram();
    OpenEvent(open);
    Open();
    TMessageBoxAnswers answers;

    // No: nothing changes.
    Choose(old);
    answers.Next = {mrNo};
    Remove()->click();
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Do you really want to delete the selected record?"));
    EXPECT_TRUE(Stored(old));
    EXPECT_TRUE(Listed(old));

    // Yes: the row goes with its audit line; no archive is written and the
    // live event tables keep the open event's data.
    Choose(old);
    answers.Next = {mrYes};
    Remove()->click();
    EXPECT_FALSE(Stored(old));
    EXPECT_FALSE(Listed(old));
    EXPECT_EQ(ArchiveFiles(), 0);
    EXPECT_EQ(LiveGroups(), 1);
    EXPECT_EQ(engine->GetDatabase().QueryInt(
                      QStringLiteral(R"(SELECT count(*) FROM "main"."message" WHERE "msg" LIKE 'Deleted Event%')")),
              1);
}

TEST_F(RemoveRaceTest, AFilteredSelectionOfThreeRowsRemovesExactlyThose)
{
    const uint32_t open = StoreEvent(QStringLiteral("Sommerlauf 2026"), false);
    const uint32_t a = StoreEvent(QStringLiteral("Sommerlauf 2023"), true);
    const uint32_t b = StoreEvent(QStringLiteral("Sommerlauf 2024"), true);
    const uint32_t c = StoreEvent(QStringLiteral("Sommerlauf 2025"), true);
    const uint32_t d = StoreEvent(QStringLiteral("Sommerlauf 2022"), true);
    const uint32_t other = StoreEvent(QStringLiteral("Winterpokal 2024"), true);
    LoadProgram();
    OpenEvent(open);
    Open();
    auto *filter = ControlOf<QLineEdit>(*flow->Form(), "edtTools");
    filter->setText(QStringLiteral("sommer"));
    ASSERT_EQ(Grid()->model()->rowCount(), 5);

    Choose(b);
    AlsoSelect(a);
    AlsoSelect(c);
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    Remove()->click();
    for (uint32_t gone : {a, b, c})
        EXPECT_FALSE(Stored(gone) || Listed(gone)) << gone;
    for (uint32_t kept : {open, d, other})
        EXPECT_TRUE(Stored(kept) && Listed(kept)) << kept;
    // The filter still holds.
    EXPECT_EQ(ColumnTexts(Grid(), TFlow_RemoveRace::ColEvent).size(), 2);
}

TEST_F(RemoveRaceTest, AnEventNotArchivedIsArchivedFirstAlsoByDoubleClick)
{
    // No event open: the closed event's race data still live in the event
    // database.
    const uint32_t closed = StoreEvent(QStringLiteral("Sommerlauf"), false);
    StoreRaceRow();
    LoadProgram();
    const QString archivePath =
            Root() + QStringLiteral("Archiv/") + masterData->Events().FindByKey(closed)->GetFKeyText();
    Open();
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    DoubleClick(closed);
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text,
              QStringLiteral("Do you really want to remove the event? Its race data are archived first."));
    EXPECT_FALSE(Stored(closed));
    EXPECT_FALSE(Listed(closed));
    EXPECT_TRUE(QFile::exists(archivePath));
    EXPECT_EQ(LiveGroups(), 0);
    EXPECT_TRUE(flow->KeptEvents().isEmpty());
    EXPECT_EQ(Grid()->model()->rowCount(), 0);
}

TEST_F(RemoveRaceTest, AnEventWhoseArchiveFailsIsKeptAndTheOthersGo)
{
    const uint32_t closed = StoreEvent(QStringLiteral("Sommerlauf"), false);
    const uint32_t old = StoreEvent(QStringLiteral("Altlauf"), true);
    StoreRaceRow();
    LoadProgram();
    TReadOnlyFolder readOnly;
    if (!readOnly.Set(Root() + QStringLiteral("Archiv")))
        GTEST_SKIP() << readOnly.Why().toStdString();
    Open();
    Choose(closed);
    AlsoSelect(old);
    TMessageBoxAnswers answers;
    answers.Next = {mrYes, mrOk};
    Remove()->click();
    readOnly.Release();

    // The event and its race data stay where they were, and the operator
    // hears of it.
    EXPECT_TRUE(Stored(closed));
    EXPECT_TRUE(Listed(closed));
    EXPECT_FALSE(masterData->Events().FindByKey(closed)->IsArchived());
    EXPECT_EQ(LiveGroups(), 1);
    EXPECT_EQ(flow->KeptEvents(), QStringList{QStringLiteral("Sommerlauf")});
    ASSERT_EQ(answers.Shown.size(), 2u);
    EXPECT_EQ(answers.Shown[1].Text, QStringLiteral("Not removed, since their race data could not be archived: Sommerlauf"));
    // The archived one went all the same.
    EXPECT_FALSE(Stored(old));
    EXPECT_FALSE(Listed(old));
    EXPECT_EQ(ColumnTexts(Grid(), TFlow_RemoveRace::ColEvent), QStringList{QStringLiteral("Sommerlauf")});
    EXPECT_TRUE(flow->Form()->isEnabled());

    // Once the archive can be written, it goes.
    Choose(closed);
    answers.Next = {mrYes};
    Remove()->click();
    EXPECT_FALSE(Stored(closed));
    EXPECT_FALSE(Listed(closed));
}

TEST_F(RemoveRaceTest, EventsChangedElsewhereAreShownAnew)
{
    StoreEvent(QStringLiteral("Altlauf"), true);
    LoadProgram();
    TCore_EventHandle bus;
    env.EventBus = &bus;
    Open();
    auto added = std::make_unique<TQOR_Event>(*engine);
    added->SetEventName(QStringLiteral("Neujahrslauf"));
    added->SetArchived(true);
    added->Insert();
    masterData->Events().Add(std::move(added));
    EXPECT_EQ(Grid()->model()->rowCount(), 1);
    // The event administration saved an event.
    bus.Broadcast(34, 13, 0);
    EXPECT_EQ(Grid()->model()->rowCount(), 2);
    // The dialog goes before the bus it listens on.
    flow.reset();
}

TEST_F(RemoveRaceTest, CancelClosesTheDialog)
{
    StoreEvent(QStringLiteral("Altlauf"), true);
    LoadProgram();
    Open();
    ControlOf<QPushButton>(*flow->Form(), "btnCancel")->click();
    QCoreApplication::sendPostedEvents(&receiver);
    ASSERT_EQ(receiver.Messages.size(), 1);
    EXPECT_EQ(receiver.Messages[0].first, MainWindowMessage::DialogClosed);
    EXPECT_EQ(receiver.Messages[0].second, 21);
}

// ---- Closing the open event ---------------------------------------------------

class CloseRaceTest : public RemoveRaceTest {
protected:
    uint32_t event = 0, section = 0, host = 0;
    TCore_EventHandle bus;
    TRemovalBusRecorder recorder;
    QWidget panel;
    std::unique_ptr<TRace_Overview> overview;
    int asked = 0, closed = 0, setsCleared = 0;
    bool answer = true;

    void SetUp() override
    {
        RemoveRaceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        event = StoreEvent(QStringLiteral("Sommerlauf"), false);
        TQOR_Host organiser(*engine);
        organiser.SetName(QStringLiteral("MSC Seeblick"));
        host = organiser.Insert();
        TQOR_Section buggy(*engine);
        buggy.SetName(QStringLiteral("Buggy"));
        section = buggy.Insert();
        LoadProgram();
        OpenEvent(event);
        masterData->Sections().FindByKey(section)->SetInUse(true);
        masterData->Hosts().FindByKey(host)->SetInUse(true);
        bus.Register(&recorder);
        env.EventBus = &bus;
        env.Race.SetActiveTransponderSet = [this](TQOR_TransponderSet *set) { setsCleared += set == nullptr; };
        overview = std::make_unique<TRace_Overview>(&panel);
        overview->ShowPanel();
    }
    void TearDown() override
    {
        bus.Unregister(&recorder);
        RemoveRaceTest::TearDown();
    }

    bool Close()
    {
        TRaceDialogContext context;
        context.RaceManager = raceManager.get();
        context.MasterData = masterData.get();
        context.Overview = overview.get();
        context.EventClosed = [this] { ++closed; };
        TFlow_CloseRace close(env, context, [this] {
            ++asked;
            return answer;
        });
        return close.CloseEvent();
    }
    int64_t AuditLines()
    {
        return engine->GetDatabase().QueryInt(QStringLiteral(
                R"(SELECT count(*) FROM "main"."message" WHERE "msg" LIKE 'Closing Event%' AND "msg_type" = 1 AND "msg_source" = 8)"));
    }
    // Nothing of the close happened.
    void ExpectUnchanged()
    {
        EXPECT_EQ(raceManager->GetCurrentEvent().GetKey(), event);
        EXPECT_TRUE(masterData->Sections().FindByKey(section)->GetInUse());
        EXPECT_TRUE(masterData->Hosts().FindByKey(host)->GetInUse());
        EXPECT_EQ(setsCleared, 0);
        EXPECT_TRUE(overview->IsPanelVisible());
        EXPECT_EQ(AuditLines(), 0);
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(recorder.heard.empty());
    }
};

TEST_F(CloseRaceTest, NoChangesNothing)
{
    answer = false;
    EXPECT_FALSE(Close());
    EXPECT_EQ(asked, 1);
    ExpectUnchanged();
}

TEST_F(CloseRaceTest, NoCloseWhileAHeatIsStartedInterruptedOrOver)
{
    for (TRaceState state : {TRaceState::rsStarted, TRaceState::rsInterrupted, TRaceState::rsRaceOver}) {
        SCOPED_TRACE(int(state));
        raceManager->SetRaceState(state);
        EXPECT_FALSE(Close());
        EXPECT_EQ(asked, 0);
        ExpectUnchanged();
    }
    // A heat that started while the question was open stops the close too.
    raceManager->SetRaceState(TRaceState::rsIdle);
    TRaceDialogContext context;
    context.RaceManager = raceManager.get();
    context.MasterData = masterData.get();
    context.Overview = overview.get();
    TFlow_CloseRace close(env, context, [this] {
        raceManager->SetRaceState(TRaceState::rsStarted);
        return true;
    });
    EXPECT_FALSE(close.CloseEvent());
    ExpectUnchanged();
}

TEST_F(CloseRaceTest, TheCloseClearsTheMarksResetsAndTellsTheBus)
{
    raceManager->SetRaceState(TRaceState::rsFinalized);
    EXPECT_TRUE(Close());
    EXPECT_FALSE(raceManager->IsEventLoaded());
    EXPECT_FALSE(masterData->Sections().FindByKey(section)->GetInUse());
    EXPECT_FALSE(masterData->Hosts().FindByKey(host)->GetInUse());
    EXPECT_EQ(setsCleared, 1);
    EXPECT_FALSE(overview->IsPanelVisible());
    EXPECT_EQ(AuditLines(), 1);
    EXPECT_EQ(engine->GetDatabase().QueryInt(QStringLiteral(
                      R"(SELECT count(*) FROM "main"."message" WHERE "msg" = 'Closing Event "Sommerlauf" [Key: %1]')")
                                                    .arg(event)),
              1);
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0], std::make_tuple(80, 7, 0));
    // The event stays stored.
    EXPECT_TRUE(Stored(event));
}

TEST_F(CloseRaceTest, AFailedResetLeavesTheMenusAndTheBusAlone)
{
    raceManager->SetOnCloseRaceDialogs([] { throw std::runtime_error("a race window would not close"); });
    EXPECT_FALSE(Close());
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(recorder.heard.empty());
    raceManager->SetOnCloseRaceDialogs({});
}

} // namespace
