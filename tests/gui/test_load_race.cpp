// The event loader dialog, driven headless by its controls' names: the
// grid of the events (the open one green), the filter box, the buttons in
// each race state (no load while a heat is started, interrupted or over),
// and a load through the button, after which the dialog closes.

#include "EnglishFormsFixture.h"
#include "DialogControls.h"
#include "MasterDataProgram.h"

#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "gui/race/LoadRace.h"
#include "model/Event.h"
#include "model/MasterData.h"
#include "race/RaceManager.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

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

} // namespace
