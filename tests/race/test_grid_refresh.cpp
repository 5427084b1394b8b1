// The live grid refreshed in place. A passing formats again only what it
// changed, yet after any run of passings (seeded, with drivers made on the
// fly among them) every row equals a row filled afresh from the same
// results, for qualifying and final heats, with and without a view on the
// grid. While the rows stay the model tells the view which rows changed,
// so the view keeps its current row; rows added or taken off are inserted
// or removed, and only another group or a cleared grid resets the model.

#include "model/FinalScheme.h"
#include "model/phases/FinalManager.h"
#include "race/FinalRaceManager.h"

#include "RaceEngineFixture.h"
#include "RacePhases.h"

#include <QCoreApplication>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Rows filled afresh, as the first refresh of a group fills them.
class TFreshRows : public TRace_BaseRaceManager {
public:
    explicit TFreshRows(TCore_RaceManager &raceManager, TQOR_Section &section) : TRace_BaseRaceManager(raceManager)
    {
        SetSection(&section);
    }
    TQOR_Group *CurrentGroup() const override { return nullptr; }
    void RefreshDisplay(TRaceState, bool) override {}
    void OnStartPhaseEnd() override {}
    void OnDelayEnd() override {}

    TRace_GridRow Fill(TQOR_UserAdds &driver, const TQOR_Group &group, int rowIndex, const TRace_GridOptions &options)
    {
        TRace_GridRow row;
        FillRow(row, driver, group, rowIndex, options);
        return row;
    }
};

// What the grid's model told its views.
struct TModelNotes {
    QObject watching; // the connections go with the notes
    int resets = 0;
    int inserted = 0;
    int removed = 0;
    int changes = 0;
    void Watch(TRace_RaceGridModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &watching, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &watching,
                         [this](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &watching,
                         [this](const QModelIndex &, int first, int last) { removed += last - first + 1; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &watching, [this] { ++changes; });
    }
};

class GridRefreshTest : public TRaceEngineFixture {
protected:
    TQOR_F_Scheme &Final() const { return *Rule().GetFinalScheme(); }

    // The main final (level finals, letter A) of the drivers, race heat 1,
    // run by the final manager.
    TQOR_Group &RunFinal(const std::vector<TQOR_UserAdds *> &drivers)
    {
        Final().SetFinalModeCode(0);
        Final().SetUntilWhichFinal(0);
        Final().SetMaxLapCounts({200, 200, 200, 200, 200});
        Final().SetHeatCounts({3, 3, 3, 3, 3});
        Final().SetTrainingFlags({false, false, false, false, false});
        auto made = std::make_unique<TQOR_Group>(*engine_);
        made->SetRaceType(kFinal);
        made->SetFinalLevel(1);
        made->SetLetterIndex(0);
        made->SetKey(900);
        TRace_FinalManager &finals = Section().GetFinalManager();
        TQOR_Group &group = *finals.AddLoadedGroup(std::move(made));
        group.SetSection(&Section());
        group.SetTrack(track_.get());
        for (TQOR_UserAdds *driver : drivers) {
            group.AppendParticipant(driver, true);
            driver->SetPilotKeyFull(7000 + driver->GetKey(), 1, kFinal, 0);
        }
        Section().CreateFinalHeatsOfGroup(group);
        group.SelectFinalHeat(1, HeatKind::kRace);
        Section().SelectRaceType(kFinal);
        finals.SetCurrentGroup(&group);
        if (raceManager_->GetSectionManager().IndexOf(&Section()) < 0)
            raceManager_->GetSectionManager().AddSection(&Section());
        raceManager_->GetSectionManager().SetActiveSection(Section().GetKey());
        raceManager_->FinalManager().SetSection(&Section());
        return group;
    }

    void StartFinal(uint8_t startMode, uint32_t raceSeconds)
    {
        Final().SetStartModeCode(startMode);
        Final().SetEndModeCode(0);
        raceManager_->SetStartMode(startMode);
        raceManager_->SetRaceTimes(raceSeconds, raceSeconds, 0);
        raceManager_->SetRaceState(TRaceState::rsStarted);
        raceManager_->FinalManager().SetActive(false);
        raceManager_->FinalManager().PrepareHeat(raceSeconds, startMode, 0, clock_.Now());
    }

    TRace_HeatRaceManager &ManagerOf(TGroupType raceType) const
    {
        return raceType == kFinal ? static_cast<TRace_HeatRaceManager &>(raceManager_->FinalManager())
                                  : HeatManager(raceType);
    }

    void PassAny(TGroupType raceType, const QString &transponder, uint32_t ms)
    {
        TQOR_Lap lap(*engine_);
        lap.SetTxNr(transponder);
        lap.SetLapTime(ms);
        int32_t clubNumber = 0;
        ManagerOf(raceType).AddPassing(lap, raceManager_->GetRaceState(), clubNumber);
    }

    // Every row of the grid against a row filled afresh from the driver the
    // ranking puts there; gives the number of rows that differ (each one
    // reported).
    // Rows that differ from rows filled afresh. With afterPassing the
    // forecasts are not compared: they move on with the time since each
    // driver's last passing, and only the display's round (a refresh without
    // passing) brings those of the other drivers up to date.
    int CountStaleRows(TGroupType raceType, const TQOR_Group &group, uint8_t bestNCalculation,
                       const std::string &where, bool afterPassing = false)
    {
        const TRace_RaceGridModel &grid = ManagerOf(raceType).Grid();
        const QList<TQOR_UserAdds *> &ranking = group.GetRankingView();
        EXPECT_EQ(grid.RowCount(), int(ranking.size())) << where;
        TFreshRows fresh(*raceManager_, Section());
        TRace_GridOptions options;
        options.bestNCalculation = bestNCalculation;
        int stale = 0;
        for (int i = 0; i < grid.RowCount() && i < int(ranking.size()); ++i) {
            const TRace_GridRow &shown = grid.Row(i);
            const TRace_GridRow expected = fresh.Fill(*ranking.at(i), group, i, options);
            bool same = shown.driver == ranking.at(i);
            for (int c = 0; c < kGridColumnCount; ++c) {
                if (afterPassing && c == int(TGridColumn::Forecast))
                    continue;
                const QVariant &value = shown.values[size_t(c)];
                const QVariant &wanted = expected.values[size_t(c)];
                if (value != wanted || value.metaType() != wanted.metaType()) {
                    ADD_FAILURE() << where << ": row " << i << " column " << c << " shows "
                                  << value.toString().toStdString() << ", afresh "
                                  << wanted.toString().toStdString();
                    same = false;
                }
                // The model gives what the row holds.
                EXPECT_EQ(grid.data(grid.index(i, c)), value) << where;
            }
            if (!same)
                ++stale;
        }
        return stale;
    }
};

struct TRun {
    const char *name;
    TGroupType raceType;
    uint8_t startMode;
    uint8_t rating;       // 0 laps and time, 1 best N laps, 2 laps only (finals: 0)
    uint8_t bestNCalculation;
    bool withView;
};

TEST_F(GridRefreshTest, AfterAnyRunOfPassingsEveryRowEqualsARowFilledAfresh)
{
    const TRun runs[] = {
        {"qualifying, single start", kQualy, 0, 0, 0, false},
        {"qualifying, single start, view", kQualy, 0, 0, 0, true},
        {"qualifying, group start, best 3 laps", kQualy, 1, 1, 1, false},
        {"qualifying, group start, best 3 laps, view", kQualy, 1, 1, 1, true},
        {"qualifying, laps only, view", kQualy, 0, 2, 0, true},
        {"final, group start", kFinal, 1, 0, 0, false},
        {"final, group start, view", kFinal, 1, 0, 0, true},
    };
    constexpr int kDrivers = 8;
    constexpr int kPassings = 260;
    uint32_t seed = 28;
    for (const TRun &run : runs) {
        SCOPED_TRACE(run.name);
        raceManager_->FinalManager().SetSection(nullptr);
        RestartSection();
        scheme_->SetOffTime(1000);
        std::vector<TQOR_UserAdds *> drivers = Racers(kDrivers);
        TQOR_Group *group = nullptr;
        if (run.raceType == kFinal) {
            group = &RunFinal(drivers);
            StartFinal(run.startMode, 3600);
        } else {
            Scheme(kQualy).SetRatingCode(run.rating);
            Scheme(kQualy).SetBestLapsCount(3);
            Scheme(kQualy).SetBestLapsCalculation(run.bestNCalculation);
            group = &RaceGroups(kQualy, {drivers});
            StartHeat(kQualy, run.startMode, 3600);
        }
        const uint8_t bestN = run.raceType == kFinal ? 0 : run.bestNCalculation;
        TRace_HeatRaceManager &manager = ManagerOf(run.raceType);
        manager.RefreshDisplay(TRaceState::rsStarted, false);

        std::unique_ptr<QTableView> view;
        if (run.withView) {
            view = std::make_unique<QTableView>();
            view->setModel(&manager.Grid());
            view->resize(900, 400);
            view->show();
            view->setCurrentIndex(manager.Grid().index(2, 4));
        }
        TModelNotes notes;
        notes.Watch(manager.Grid());

        std::mt19937 random(seed++);
        std::uniform_int_distribution<int> pick(0, kDrivers - 1);
        std::uniform_int_distribution<uint32_t> step(120, 2600);
        std::uniform_int_distribution<int> percent(0, 99);
        uint32_t at = 1000;
        int madeOnTheFly = 0;
        int stale = 0;
        for (int n = 0; n < kPassings; ++n) {
            const uint32_t next = at + step(random);
            clock_.Advance(next - at);
            at = next;
            // Now and then a transponder nobody carries: a driver made on
            // the fly, whose row is inserted.
            if (percent(random) < 2 && madeOnTheFly < 3) {
                PassAny(run.raceType, QString::number(9000 + madeOnTheFly), at);
                ++madeOnTheFly;
            } else {
                PassAny(run.raceType, drivers[size_t(pick(random))]->GetTransponder1(), at);
            }
            stale += CountStaleRows(run.raceType, *group, bestN, "passing " + std::to_string(n), true);
            if (n % 8 == 7) {
                // The display's round: every row whole.
                manager.RefreshDisplay(TRaceState::rsStarted, false);
                stale += CountStaleRows(run.raceType, *group, bestN, "round after passing " + std::to_string(n));
            }
            if (view && n % 16 == 0)
                QCoreApplication::processEvents(); // the view paints now and then
            if (stale > 3)
                break;
        }
        EXPECT_EQ(stale, 0);
        EXPECT_EQ(notes.resets, 0);
        EXPECT_EQ(notes.removed, 0);
        EXPECT_EQ(notes.inserted, manager.Grid().RowCount() - kDrivers);
        EXPECT_GT(notes.changes, 0);
        EXPECT_GE(manager.Grid().RowCount(), kDrivers);
        // Laps were counted for (nearly) everyone.
        int counting = 0;
        for (TQOR_UserAdds *driver : drivers)
            counting += ResultOf(driver).GetLaps() > 5 ? 1 : 0;
        EXPECT_GE(counting, kDrivers - 1);
        if (view) {
            // The view kept its current row through every refresh.
            EXPECT_EQ(view->currentIndex().row(), 2);
            EXPECT_EQ(view->currentIndex().column(), 4);
        }
        raceManager_->SetRaceState(TRaceState::rsIdle);
    }
}

TEST_F(GridRefreshTest, ARefreshOfTheSameGroupKeepsTheViewsCurrentRowAnotherGroupResetsIt)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(5);
    RaceGroups(kQualy, {{drivers[0], drivers[1], drivers[2]}, {drivers[3], drivers[4]}});
    StartHeat(kQualy, 0);
    TRace_HeatRaceManager &manager = HeatManager(kQualy);
    manager.RefreshDisplay(TRaceState::rsStarted, false);
    QTableView view;
    view.setModel(&manager.Grid());
    view.setCurrentIndex(manager.Grid().index(1, 3));
    TModelNotes notes;
    notes.Watch(manager.Grid());

    // The order changes: the rows are written again, not reset.
    Pass(kQualy, Transponder(3), 5000);
    clock_.Advance(3000);
    Pass(kQualy, Transponder(3), 8000);
    manager.RefreshDisplay(TRaceState::rsStarted, true);

    EXPECT_EQ(notes.resets, 0);
    EXPECT_GT(notes.changes, 0);
    EXPECT_EQ(view.currentIndex(), manager.Grid().index(1, 3));
    EXPECT_EQ(manager.Grid().Row(0).driver, drivers[2]);

    // Another group replaces the rows wholesale.
    Manager(kQualy).SetCurrentGroup(Manager(kQualy).GetGroup(1));
    manager.RefreshDisplay(TRaceState::rsStarted, false);
    EXPECT_EQ(notes.resets, 1);
    ASSERT_EQ(manager.Grid().RowCount(), 2);
    EXPECT_EQ(manager.Grid().Row(1).driver, drivers[4]);
    EXPECT_FALSE(view.currentIndex().isValid());

    // No group: an empty grid, reset.
    Manager(kQualy).SetCurrentGroup(nullptr);
    manager.RefreshDisplay(TRaceState::rsStarted, false);
    EXPECT_EQ(notes.resets, 2);
    EXPECT_EQ(manager.Grid().RowCount(), 0);
}

TEST(RaceGridModelTest, SwappedRowsAreReportedAsChangedInsertedOrRemovedNotReset)
{
    const auto rows = [](int count, int first) {
        std::vector<TRace_GridRow> made(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            made[size_t(i)][TGridColumn::Number] = first + i;
        return made;
    };
    TRace_RaceGridModel model;
    model.SetRows(rows(3, 1));
    QTableView view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(1, 2));
    TModelNotes notes;
    notes.Watch(model);

    std::vector<TRace_GridRow> next = rows(3, 10);
    model.SwapRows(next);
    EXPECT_EQ(next[0][TGridColumn::Number].toInt(), 1); // the old rows come back for reuse
    EXPECT_EQ(model.data(model.index(2, int(TGridColumn::Number))).toInt(), 12);
    next = rows(5, 20);
    model.SwapRows(next);
    EXPECT_EQ(model.RowCount(), 5);
    next = rows(2, 30);
    model.SwapRows(next);
    EXPECT_EQ(model.data(model.index(1, int(TGridColumn::Number))).toInt(), 31);

    EXPECT_EQ(notes.resets, 0);
    EXPECT_EQ(notes.inserted, 2);
    EXPECT_EQ(notes.removed, 3);
    EXPECT_EQ(notes.changes, 3);
    EXPECT_EQ(view.currentIndex(), model.index(1, 2));

    model.Clear();
    EXPECT_EQ(notes.resets, 1);
    EXPECT_EQ(model.RowCount(), 0);
}

} // namespace
