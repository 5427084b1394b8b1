// The lap list of a driver's heat and the lap editor, over a real event
// database: five stored laps of the first driver in qualifying heat 1,
// edited, merged, counted and not counted through the controls, then saved
// and read back from the laps and results tables.

#include "DialogControls.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "RaceWindowFixture.h"

#include "gui/race/LapList.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/Result.h"
#include "model/Section.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Lap times of the five laps, oldest first, and their absolute times.
const std::vector<uint32_t> kLapTimes = {21000, 20500, 22000, 20800, 21500};

// Runs the step every few milliseconds while an event loop runs (a modal
// dialog's), until it returns true. A dialog still open after the hang
// guard is closed, so that a failing test cannot hang.
class TWhileOpen {
public:
    explicit TWhileOpen(std::function<bool()> step) : m_step(std::move(step)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_done)
                return;
            if (m_deadline.hasExpired()) {
                m_done = true;
                ADD_FAILURE() << "a dialog stayed open";
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            m_done = m_step();
        });
        m_timer.start(5);
    }
    bool Done() const { return m_done; }

private:
    std::function<bool()> m_step;
    QTimer m_timer;
    QDeadlineTimer m_deadline{HangGuardMs};
    bool m_done = false;
};

// A heat's laps as the race stored them, oldest first: each counted one
// timed from the counted passing before it, one not counted from the later
// of the counted and the not counted passing before it (two passings in the
// off time, passings after the finish).
struct TRaceLap {
    uint32_t absolute;
    bool counted;
};

struct TStoredLap {
    uint32_t time = 0;
    uint32_t absolute = 0;
    bool valid = false;
    uint8_t history = 0;  // bit k: history kind k
};

} // namespace

class LapListTest : public TRaceWindowFixture {
protected:
    void SetUp() override {
        TRaceWindowFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        env_.ReportLanguage = language_.get();
        driver_ = drivers_[0];
        heat_ = group_->GetCurrentHeat();
        ASSERT_NE(heat_, nullptr);
        result_ = driver_->GetCurrentResult();
        ASSERT_NE(result_, nullptr);
        keys_.clear();
        uint32_t absolute = 0;
        for (uint32_t time : kLapTimes) {
            absolute += time;
            keys_.push_back(StoreLap(time, absolute, true));
        }
        // Another driver's lap of the same heat never shows.
        StoreLap(30000, 30000, true, drivers_[1]->GetPilotKey(TGroupType::gtQualy));
        result_->SetGroupId(group_->GetKey());
        result_->SetPilotId(driver_->GetPilotKey(TGroupType::gtQualy));
        result_->SetHeatNumber(heat_->GetHeatNumber());
        result_->SetLaps(5);
        result_->EndTime().SetMilliseconds(absolute);
        result_->BestTime().SetMilliseconds(20500);
        result_->SetJuryAuto(QString());
        ASSERT_NE(result_->Insert(), 0u);
    }

    uint32_t StoreLap(uint32_t time, uint32_t absolute, bool valid, uint32_t pilot = 0) {
        TQOR_Lap lap(*engine_);
        lap.SetGroupId(group_->GetKey());
        lap.SetPilotId(pilot ? pilot : driver_->GetPilotKey(TGroupType::gtQualy));
        lap.SetHeatNr(heat_->GetHeatNumber());
        lap.SetTraining(heat_->IsWarmUp());
        lap.SetValidLap(valid ? 1 : 0);
        lap.SetLapTime(time);
        lap.SetLapTimeAbs(absolute);
        lap.SetTxNr(QStringLiteral("1001"));
        return lap.Insert();
    }

    // Stores the laps of the driver's heat anew (the fixture's five go),
    // timed as the race times them, and sets the result to them. Gives the
    // keys, oldest first.
    std::vector<uint32_t> StoreRaceLaps(const std::vector<TRaceLap> &laps) {
        for (uint32_t key : keys_) {
            TQOR_Lap lap(*engine_);
            lap.SetKey(key);
            EXPECT_TRUE(lap.Delete());
        }
        keys_.clear();
        uint32_t counted = 0, passing = 0, laps_ = 0, best = 0;
        for (const TRaceLap &lap : laps) {
            const uint32_t from = lap.counted ? counted : std::max(counted, passing);
            const uint32_t time = lap.absolute - from;
            keys_.push_back(StoreLap(time, lap.absolute, lap.counted));
            passing = lap.absolute;
            if (lap.counted) {
                counted = lap.absolute;
                ++laps_;
                best = best == 0 ? time : std::min(best, time);
            }
        }
        result_->SetLaps(laps_);
        result_->EndTime().SetMilliseconds(counted);
        result_->BestTime().SetMilliseconds(best);
        EXPECT_TRUE(result_->Update());
        return keys_;
    }

    // One heat run through the race's own lap entry (counted passings,
    // passings in the off time, laps entered by hand, passings after the
    // finish), then corrected in two sittings of the lap list (the second on
    // laps corrected already), each checked against the generator's record.
    void CorrectLapsTheRaceStored(uint32_t seed);

    // The driver's laps as stored, by key.
    std::map<uint32_t, TStoredLap> StoredLaps() {
        TQOR_LapList laps(*engine_);
        laps.Load(group_->GetTrack(), 1, false, heat_->IsWarmUp(), driver_->GetPilotKey(TGroupType::gtQualy),
                  heat_->GetHeatNumber(), group_->GetKey(), TGroupType::gtQualy);
        std::map<uint32_t, TStoredLap> stored;
        for (int i = 0; i < laps.Count(); ++i) {
            const TQOR_Lap &lap = *laps.GetItem(i);
            uint8_t history = 0;
            for (int kind = LapHistory::kTimeChanged; kind <= LapHistory::kPunishedExcluded; ++kind)
                history |= lap.HasHistoryFlag(kind) ? uint8_t(1u << kind) : uint8_t(0);
            stored[lap.GetKey()] = {lap.GetLapTime(), lap.GetLapTimeAbs(), lap.IsValid(), history};
        }
        return stored;
    }
    // The driver's stored result row.
    std::unique_ptr<TQOR_Result> StoredResult() {
        auto stored = std::make_unique<TQOR_Result>(*engine_);
        EXPECT_TRUE(stored->LoadByHeat(group_->GetKey(), driver_->GetPilotKey(TGroupType::gtQualy),
                                       heat_->GetHeatNumber()));
        return stored;
    }

    static QTableView *Grid(TFlow_LapList &list) { return ControlOf<QTableView>(*list.Form(), "grdLaps"); }
    static TQOR_Lap *LapOf(TFlow_LapList &list, uint32_t key) { return list.Laps()->FindByKey(key); }
    // Makes the lap's row the focused and only selected one.
    static void Focus(TFlow_LapList &list, uint32_t key) {
        QTableView *grid = Grid(list);
        const int row = list.Model()->RowOf(LapOf(list, key));
        ASSERT_GE(row, 0);
        grid->selectionModel()->setCurrentIndex(list.Model()->index(row, 1),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_EQ(list.FocusedLap(), LapOf(list, key));
    }
    static void Select(TFlow_LapList &list, const std::vector<uint32_t> &keys) {
        QTableView *grid = Grid(list);
        grid->clearSelection();
        for (uint32_t key : keys) {
            const int row = list.Model()->RowOf(LapOf(list, key));
            grid->selectionModel()->select(list.Model()->index(row, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // A grid column's texts by lap key.
    static std::map<uint32_t, QString> Cells(TFlow_LapList &list, int column) {
        std::map<uint32_t, QString> cells;
        const QAbstractItemModel *model = Grid(list)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            cells[model->data(model->index(row, 1)).toString().toUInt()] =
                model->data(model->index(row, column)).toString();
        return cells;
    }
    static void Click(TGUI_BaseFormDlg &form, const char *name) {
        QPushButton *button = ControlOf<QPushButton>(form, name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
        button->click();
    }
    static void Trigger(TFlow_LapList &list, const char *name) {
        QAction *action = list.Form()->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    // Runs the list modal with the flags; actions run inside its loop and
    // end it (Save, Cancel ...). Gives what Execute returned.
    bool RunModal(TFlow_LapList &list, uint8_t flags, std::function<void()> actions) {
        bool ran = false;
        TWhileOpen inside([&] {
            if (!list.Form()->isVisible())
                return false;
            ran = true;
            actions();
            return true;
        });
        const bool changed = list.Execute(group_, heat_, flags, result_, driver_);
        EXPECT_TRUE(ran);
        return changed;
    }
    // Answers the lap editor when it opens: the step gets it and presses
    // its buttons.
    std::unique_ptr<TWhileOpen> AnswerEditor(TFlow_LapList &list, std::function<void(TFlow_EditLap &)> step) {
        return std::make_unique<TWhileOpen>([&list, step] {
            TFlow_EditLap *editor = list.Editor();
            if (!editor || !editor->Form()->isVisible())
                return false;
            step(*editor);
            return true;
        });
    }

    static constexpr uint8_t kCorrection = TFlow_LapList::kFlagCancel | TFlow_LapList::kFlagCorrection;
    static constexpr int kColAbsolute = 6;
    static constexpr int kColLapTime = 5;
    static constexpr int kColCounted = 13;
    static constexpr int kColHistory = 14;

    TQOR_UserAdds *driver_ = nullptr;
    TQOR_Heat *heat_ = nullptr;
    TQOR_LiveResult *result_ = nullptr;
    std::vector<uint32_t> keys_;  // oldest first
};

namespace {

// One passing of the driver as the generator made it, and what became of it.
struct TMadePassing {
    int64_t at = 0;        // its time on the driver's clock (the lap's absolute time)
    bool hand = false;     // entered by hand
    bool counted = false;  // counted now (by the race, then by the corrections)
    // The race stored it not counted, timed from the passing just before it,
    // which it did not count either (two in the off time, after the finish):
    // the index of that passing; -1 otherwise.
    int timedFrom = -1;
    bool present = true;   // not merged away
    uint32_t key = 0;
};

} // namespace

void LapListTest::CorrectLapsTheRaceStored(uint32_t seed) {
    std::mt19937 random(seed);
    constexpr int64_t kOffTime = 3000;
    constexpr int64_t kRaceTime = 60000;
    scheme_->SetOffTime(uint16_t(kOffTime));
    busServices_.lockTime = uint16_t(kOffTime);
    // The fixture's laps go: the race stores this heat's.
    for (uint32_t key : keys_) {
        TQOR_Lap lap(*engine_);
        lap.SetKey(key);
        ASSERT_TRUE(lap.Delete());
    }
    keys_.clear();
    // A heat not run yet: its result holds nothing.
    result_->SetLaps(0);
    result_->EndTime().SetMilliseconds(0);
    result_->BestTime().SetMilliseconds(0);
    ASSERT_TRUE(result_->Update());

    // Group start, the first crossing counted from the start signal.
    const uint64_t start = clock_.NowTick();
    StartQualifyingHeat(uint32_t(kRaceTime / 1000), 600);
    std::vector<TMadePassing> made;
    std::string record;
    int64_t at = 0;
    int64_t lastCounted = 0;   // the start signal first
    int lastUncounted = -1;    // index of the newest passing not counted
    bool finished = false;
    const int count = 6 + int(random() % 12);
    while (int(made.size()) < count) {
        const unsigned kind = random() % 20;
        TMadePassing passing;
        if (finished) {
            passing.at = at + 200 + int64_t(random() % 9000);
        } else if (kind < 6 && !made.empty()) {
            // In the off time after the last counted passing.
            passing.at = at + 150 + int64_t(random() % 700);
            if (passing.at >= lastCounted + kOffTime - 300)
                continue;
        } else if (kind < 9) {
            passing.hand = true;  // counted whatever the off time
            passing.at = at + 300 + int64_t(random() % 15000);
        } else {
            passing.at = std::max(at + 150, lastCounted + kOffTime + 300) + int64_t(random() % 15000);
        }
        // Clear of the moment the race time runs out.
        if (std::abs(passing.at - kRaceTime) < 500)
            passing.at += 1000;
        passing.counted = !finished && (passing.hand || passing.at - lastCounted >= kOffTime);
        if (!passing.counted && lastUncounted >= 0 && made[size_t(lastUncounted)].at > lastCounted)
            passing.timedFrom = lastUncounted;
        clock_.Advance(start + uint64_t(passing.at) - clock_.NowTick());
        if (passing.hand)
            race_->AddHandLap(1);
        else
            race_->AddPassing(Passing(1, uint32_t(passing.at)));
        if (passing.counted) {
            lastCounted = passing.at;
            finished = passing.at > kRaceTime;
        } else {
            lastUncounted = int(made.size());
        }
        record += " " + std::to_string(passing.at) + (passing.hand ? "h" : "") + (passing.counted ? "" : "x");
        at = passing.at;
        made.push_back(passing);
    }
    SCOPED_TRACE("passings:" + record);

    // The laps as the race stored them, in their order.
    std::map<uint32_t, TStoredLap> stored = StoredLaps();
    ASSERT_EQ(stored.size(), made.size());
    {
        size_t i = 0;
        for (const auto &entry : stored)
            made[i++].key = entry.first;
    }

    // Every lap against the record: a counted one runs from the counted
    // passing before it (the start signal for the first). So does one not
    // counted, but for one the race timed from the passing not counted just
    // before it, which may keep that time while that passing is still there,
    // not counted, and no earlier than the counted one before: the span the
    // race measured from it.
    const auto check = [&](const char *when, bool saved) {
        SCOPED_TRACE(when);
        stored = StoredLaps();
        int64_t from = 0;
        uint32_t laps = 0;
        std::vector<uint32_t> countedTimes;
        const TMadePassing *before = nullptr;
        for (size_t i = 0; i < made.size(); ++i) {
            const TMadePassing &passing = made[i];
            if (!passing.present) {
                EXPECT_EQ(stored.count(passing.key), 0u) << "passing " << i + 1 << " merged away";
                continue;
            }
            ASSERT_EQ(stored.count(passing.key), 1u) << "passing " << i + 1;
            const TStoredLap &lap = stored.at(passing.key);
            EXPECT_EQ(int64_t(lap.absolute), passing.at) << "passing " << i + 1;
            EXPECT_EQ(lap.valid, passing.counted) << "passing " << i + 1;
            const bool excused = !passing.counted && passing.timedFrom >= 0 && before == &made[size_t(passing.timedFrom)] &&
                                 !before->counted && before->at >= from && int64_t(lap.time) == passing.at - before->at;
            if (!excused)
                EXPECT_EQ(int64_t(lap.time), passing.at - from) << "passing " << i + 1;
            if (passing.counted) {
                from = passing.at;
                ++laps;
                countedTimes.push_back(lap.time);
            }
            before = &passing;
        }
        // The result in memory, and once a sitting saved it, its row.
        std::vector<const TQOR_Result *> results{result_};
        std::unique_ptr<TQOR_Result> row;
        if (saved) {
            row = StoredResult();
            results.push_back(row.get());
        }
        for (const TQOR_Result *result : results) {
            EXPECT_EQ(result->GetLaps(), laps);
            EXPECT_EQ(int64_t(result->EndTime().GetMilliseconds()), from);
            // The best lap is one the driver drove.
            const uint32_t best = result->BestTime().GetMilliseconds();
            EXPECT_TRUE(best == 0 || best == 99999999 ||
                        std::find(countedTimes.begin(), countedTimes.end(), best) != countedTimes.end())
                << "best " << best;
        }
    };
    check("as the race stored them", false);

    std::string done;
    for (int sitting = 0; sitting < 2 && !HasFailure(); ++sitting) {
        TFlow_LapList list(env_, mainWindow_.get(), true);
        std::vector<std::unique_ptr<TWhileOpen>> editors;
        RunModal(list, kCorrection, [&] {
            const int steps = 1 + int(random() % 4);
            for (int step = 0; step < steps; ++step) {
                std::vector<size_t> present;
                for (size_t i = 0; i < made.size(); ++i)
                    if (made[i].present)
                        present.push_back(i);
                const size_t pick = random() % present.size();
                const size_t lap = present[pick];
                const unsigned action = random() % 6;
                if (action == 0 && pick + 1 < present.size()) {
                    // Merge it with the next one or two.
                    const size_t last = std::min(present.size() - 1, pick + 1 + random() % 2);
                    std::vector<uint32_t> keys;
                    for (size_t k = pick; k <= last; ++k)
                        keys.push_back(made[present[k]].key);
                    Select(list, keys);
                    Trigger(list, "actMergeLaps");
                    for (size_t k = pick; k < last; ++k)
                        made[present[k]].present = false;
                    made[present[last]].counted = true;
                    done += " merge " + std::to_string(lap + 1) + "-" + std::to_string(present[last] + 1) + ";";
                    continue;
                }
                Focus(list, made[lap].key);
                const int64_t gap = made[lap].at - (pick > 0 ? made[present[pick - 1]].at : 0);
                if (action == 1 && gap > 2) {
                    // Within the span to the passing before: the passings
                    // keep their order and no lap time goes below 0.
                    const int64_t size = 1 + int64_t(random() % uint32_t(std::min<int64_t>(999, gap - 1)));
                    const int correction = int((random() % 2 ? 1 : -1) * size);
                    editors.push_back(AnswerEditor(list, [correction](TFlow_EditLap &e) {
                        e.Form()->sedtCorrection->setValue(correction);
                        e.Form()->btnOK->click();
                    }));
                    Trigger(list, "actEditLap");
                    for (size_t later = pick; later < present.size(); ++later)
                        made[present[later]].at += correction;
                    done += " edit " + std::to_string(lap + 1) + " by " + std::to_string(correction) + ";";
                } else if (made[lap].counted) {
                    Trigger(list, "actNotCountLap");
                    made[lap].counted = false;
                    done += " take out " + std::to_string(lap + 1) + ";";
                } else {
                    Trigger(list, "actCountLap");
                    made[lap].counted = true;
                    done += " count " + std::to_string(lap + 1) + ";";
                }
            }
            Click(*list.Form(), "btnSave");
        });
        SCOPED_TRACE("corrections:" + done);
        check(sitting == 0 ? "after the first sitting" : "after the second sitting", true);
    }
}

TEST_F(LapListTest, ShowsTheDriversLapsNewestFirstWithTheirColumns) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    RunModal(list, kCorrection, [&] {
        QTableView *grid = Grid(list);
        EXPECT_EQ(ColumnTexts(grid, 1), QStringList({QString::number(keys_[4]), QString::number(keys_[3]),
                                                     QString::number(keys_[2]), QString::number(keys_[1]),
                                                     QString::number(keys_[0])}));
        EXPECT_EQ(ColumnTexts(grid, 3), QStringList({"5", "4", "3", "2", "1"}));
        EXPECT_TRUE(grid->isColumnHidden(0));
        EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Save off until a change, Cancel and Save shown, no Update in the
        // correction mode.
        EXPECT_FALSE(ControlOf<QPushButton>(*list.Form(), "btnSave")->isEnabled());
        EXPECT_TRUE(ControlOf<QPushButton>(*list.Form(), "btnCancel")->isVisible());
        EXPECT_FALSE(ControlOf<QPushButton>(*list.Form(), "btnUpdate")->isVisible());
        EXPECT_FALSE(ControlOf<QCheckBox>(*list.Form(), "cbAutoUpdate")->isVisible());
        EXPECT_TRUE(ControlOf<QLabel>(*list.Form(), "lblHeader")->text().contains(QStringLiteral("Racer 1")));
        Click(*list.Form(), "btnCancel");
    });
}

TEST_F(LapListTest, EditingALapShiftsLaterLapsAndSaveWritesEveryShiftedLap) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    const uint32_t edited = keys_[2];
    std::unique_ptr<TWhileOpen> editor;
    std::map<uint32_t, QString> before, after;
    const bool changed = RunModal(list, kCorrection, [&] {
        before = Cells(list, kColAbsolute);
        Focus(list, edited);
        editor = AnswerEditor(list, [](TFlow_EditLap &e) {
            e.Form()->sedtCorrection->setValue(500);
            EXPECT_EQ(e.Form()->medtNewTime->text(), QStringLiteral("00:22.500"));
            EXPECT_EQ(e.Form()->lblCorrection->text(), QStringLiteral("+ 0.500"));
            e.Form()->btnOK->click();
        });
        Trigger(list, "actEditLap");
        after = Cells(list, kColAbsolute);
        Click(*list.Form(), "btnSave");
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(after[keys_[0]], before[keys_[0]]);
    EXPECT_EQ(after[keys_[1]], before[keys_[1]]);
    EXPECT_NE(after[keys_[2]], before[keys_[2]]);

    const auto stored = StoredLaps();
    const uint32_t absolutes[] = {21000, 41500, 63500 + 500, 84300 + 500, 105800 + 500};
    for (size_t i = 0; i < keys_.size(); ++i)
        EXPECT_EQ(stored.at(keys_[i]).absolute, absolutes[i]) << "lap " << i + 1;
    EXPECT_EQ(stored.at(edited).time, 22500u);
    EXPECT_TRUE(stored.at(edited).history & (1u << LapHistory::kTimeChanged));
    EXPECT_FALSE(stored.at(keys_[3]).history & (1u << LapHistory::kTimeChanged));

    // The end time follows in memory and in the stored row, with its line.
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 106300u);
    EXPECT_EQ(StoredResult()->EndTime().GetMilliseconds(), 106300u);
    EXPECT_EQ(result_->GetLaps(), 5u);
    EXPECT_EQ(result_->GetJuryAuto(), QStringLiteral("End time corrected: 1:45.800 > 1:46.300"));
    EXPECT_EQ(StoredResult()->GetJuryAuto(), result_->GetJuryAuto());
    EXPECT_EQ(result_->GetCorrectionBits(), 1u << CorrectionKind::kEndTime);
}

// A lap not counted that is edited moves the passings after it, as any
// edit does; the counted lap behind it runs from the passing before it, which
// stays, so that lap's time grows or shrinks by the correction. Checked on
// the stored laps: every counted lap's time is the span from the counted
// passing before it, and the counted times add up to the end time.
TEST_F(LapListTest, EditingALapNotCountedKeepsTheCountedTimesAddingUpToTheEnd) {
    struct TCase {
        const char *what;
        std::vector<int> notCounted; // indexes, oldest first, taken out in this order
        int edited;
        int correction;
    };
    const TCase cases[] = {
        {"a middle lap, longer", {2}, 2, 500},
        {"a middle lap, shorter", {2}, 2, -700},
        {"the first lap", {0}, 0, 300},
        {"the newest lap", {4}, 4, 400},
        {"the first of two laps not counted", {1, 2}, 1, 600},
        {"the second of two laps not counted", {1, 2}, 2, -400},
        {"a counted lap behind one not counted", {1}, 3, 250},
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false))
            Renew();
        TFlow_LapList list(env_, mainWindow_.get(), true);
        std::unique_ptr<TWhileOpen> editor;
        RunModal(list, kCorrection, [&] {
            for (int index : c.notCounted) {
                Focus(list, keys_[size_t(index)]);
                Trigger(list, "actNotCountLap");
            }
            Focus(list, keys_[size_t(c.edited)]);
            editor = AnswerEditor(list, [&](TFlow_EditLap &e) {
                e.Form()->sedtCorrection->setValue(c.correction);
                e.Form()->btnOK->click();
            });
            Trigger(list, "actEditLap");
            Click(*list.Form(), "btnSave");
        });
        const auto stored = StoredLaps();
        uint32_t previousCounted = 0;
        uint32_t sum = 0;
        for (size_t i = 0; i < keys_.size(); ++i) {
            const TStoredLap &lap = stored.at(keys_[i]);
            const bool out = std::find(c.notCounted.begin(), c.notCounted.end(), int(i)) != c.notCounted.end();
            EXPECT_EQ(lap.valid, !out) << "lap " << i + 1;
            // Every passing from the edited one on moved by the correction.
            uint32_t absolute = 0;
            for (size_t j = 0; j <= i; ++j)
                absolute += kLapTimes[j];
            if (int(i) >= c.edited)
                absolute = uint32_t(int64_t(absolute) + c.correction);
            EXPECT_EQ(lap.absolute, absolute) << "lap " << i + 1;
            if (!lap.valid)
                continue;
            EXPECT_EQ(lap.time, lap.absolute - previousCounted) << "lap " << i + 1;
            previousCounted = lap.absolute;
            sum += lap.time;
        }
        EXPECT_EQ(sum, previousCounted);
        EXPECT_EQ(result_->EndTime().GetMilliseconds(), previousCounted);
    }
}

// Laps taken out, counted again and edited in any order: every lap runs from
// the counted passing before it (the start for the first), so the counted
// times always add up to the end time. The truth is the generator's own
// record of the passings it made and of what it did to them.
TEST_F(LapListTest, AnyMixOfCountingAndEditingKeepsEveryLapRunningFromTheCountedPassingBeforeIt) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 30; ++round) {
        if (round > 0)
            Renew();
        std::vector<int64_t> passings;
        int64_t at = 0;
        for (uint32_t time : kLapTimes)
            passings.push_back(at += time);
        std::vector<bool> counted(kLapTimes.size(), true);
        std::string done;
        TFlow_LapList list(env_, mainWindow_.get(), true);
        std::vector<std::unique_ptr<TWhileOpen>> editors;
        RunModal(list, kCorrection, [&] {
            const int steps = 1 + int(random() % 4);
            for (int step = 0; step < steps; ++step) {
                const size_t lap = random() % kLapTimes.size();
                Focus(list, keys_[lap]);
                if (random() % 3 == 0) {
                    const int correction = (random() % 2 ? 1 : -1) * int(100 + random() % 900);
                    editors.push_back(AnswerEditor(list, [correction](TFlow_EditLap &e) {
                        e.Form()->sedtCorrection->setValue(correction);
                        e.Form()->btnOK->click();
                    }));
                    Trigger(list, "actEditLap");
                    for (size_t later = lap; later < passings.size(); ++later)
                        passings[later] += correction;
                    done += " edit " + std::to_string(lap + 1) + " by " + std::to_string(correction) + ";";
                } else if (counted[lap]) {
                    Trigger(list, "actNotCountLap");
                    counted[lap] = false;
                    done += " take out " + std::to_string(lap + 1) + ";";
                } else {
                    Trigger(list, "actCountLap");
                    counted[lap] = true;
                    done += " count " + std::to_string(lap + 1) + ";";
                }
            }
            Click(*list.Form(), "btnSave");
        });
        SCOPED_TRACE(done);
        const auto stored = StoredLaps();
        int64_t from = 0;
        for (size_t i = 0; i < keys_.size(); ++i) {
            const TStoredLap &lap = stored.at(keys_[i]);
            EXPECT_EQ(lap.valid, counted[i]) << "lap " << i + 1;
            EXPECT_EQ(int64_t(lap.absolute), passings[i]) << "lap " << i + 1;
            EXPECT_EQ(int64_t(lap.time), passings[i] - from) << "lap " << i + 1;
            if (counted[i])
                from = passings[i];
        }
        if (HasFailure())
            return;
    }
    // Then heats whose laps the race itself stored, through its lap entry.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "heat " << round);
        Renew();
        CorrectLapsTheRaceStored(20261217u + uint32_t(round));
        if (HasFailure())
            return;
    }
}

// Counting again a passing that the race stored after another one not
// counted (two in the off time, two after the finish) times it from the
// counted passing before it, not from the passing it was stored after; the
// laps stay so when read back, and the short span never becomes the best lap.
TEST_F(LapListTest, CountingAPassingStoredAfterAnotherNotCountedTimesItFromTheCountedPassingBefore) {
    struct TCase {
        const char *what;
        std::vector<TRaceLap> laps;
        std::vector<int> counted;        // indexes counted again, in this order
        std::vector<uint32_t> times;     // every lap's time afterwards
        uint32_t best;
    };
    const TCase cases[] = {
        {"the second of two passings in the off time",
         {{21000, true}, {41500, true}, {41900, false}, {42400, false}, {63500, true}, {84300, true}},
         {3},
         {21000, 20500, 400, 900, 21100, 20800},
         20500},
        {"the second of two passings after the finish",
         {{21000, true}, {41500, true}, {63500, true}, {84300, true}, {105800, true}, {134644, false}, {136645, false}},
         {6},
         {21000, 20500, 22000, 20800, 21500, 28844, 30845},
         20500},
        {"the last of three after the finish, then the first",
         {{21000, true}, {41500, true}, {63500, true}, {84300, true}, {105800, true}, {110800, false},
          {113800, false}, {136645, false}},
         {7, 5},
         {21000, 20500, 22000, 20800, 21500, 5000, 3000, 25845},
         5000},
        {"the middle of three after the finish",
         {{21000, true}, {41500, true}, {63500, true}, {84300, true}, {105800, true}, {110800, false},
          {113800, false}, {117800, false}},
         {6},
         {21000, 20500, 22000, 20800, 21500, 5000, 8000, 4000},
         8000},
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false))
            Renew();
        // The best lap is longer than the off time, as in the race.
        busServices_.lockTime = 1000;
        const std::vector<uint32_t> keys = StoreRaceLaps(c.laps);
        {
            TFlow_LapList list(env_, mainWindow_.get(), true);
            RunModal(list, kCorrection, [&] {
                for (int index : c.counted) {
                    Focus(list, keys[size_t(index)]);
                    Trigger(list, "actCountLap");
                }
                Click(*list.Form(), "btnSave");
            });
        }
        // Read back, as a later lap list (or the heat's confirmation) reads
        // them.
        const auto stored = StoredLaps();
        uint32_t end = 0;
        uint32_t counted = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            const TStoredLap &lap = stored.at(keys[i]);
            const bool valid = c.laps[i].counted ||
                               std::find(c.counted.begin(), c.counted.end(), int(i)) != c.counted.end();
            EXPECT_EQ(lap.valid, valid) << "lap " << i + 1;
            EXPECT_EQ(lap.absolute, c.laps[i].absolute) << "lap " << i + 1;
            EXPECT_EQ(lap.time, c.times[i]) << "lap " << i + 1;
            if (valid) {
                end = lap.absolute;
                ++counted;
            }
        }
        const std::unique_ptr<TQOR_Result> result = StoredResult();
        EXPECT_EQ(result->GetLaps(), counted);
        EXPECT_EQ(result->EndTime().GetMilliseconds(), end);
        EXPECT_EQ(result->BestTime().GetMilliseconds(), c.best);
        EXPECT_EQ(result_->BestTime().GetMilliseconds(), c.best);
    }
}

// Merging laps of which one is not counted adds the span between the
// passings once: the lap kept runs from the counted passing before the laps
// merged, and a later lap that ran from a passing merged away, or across the
// kept one, runs from the counted passing before it.
TEST_F(LapListTest, MergingALapNotCountedAddsItsSpanOnce) {
    struct TCase {
        const char *what;
        std::vector<TRaceLap> laps;
        int takenOut;                    // index taken out first; -1 none
        std::vector<int> merged;         // indexes selected
        std::vector<uint32_t> times;     // the laps left, oldest first
        std::vector<bool> valid;
    };
    const std::vector<TRaceLap> five = {{21000, true}, {41500, true}, {63500, true}, {84300, true}, {105800, true}};
    const TCase cases[] = {
        {"taken out, with the counted lap after it", five, 2, {2, 3}, {21000, 20500, 42800, 21500},
         {true, true, true, true}},
        {"taken out, with the counted lap before it", five, 2, {1, 2}, {21000, 42500, 20800, 21500},
         {true, true, true, true}},
        {"stored in the off time, with the counted lap after it",
         {{21000, true}, {41500, true}, {42100, false}, {63500, true}, {84300, true}}, -1, {2, 3},
         {21000, 20500, 22000, 20800}, {true, true, true, true}},
        {"two stored after the finish", 
         {{21000, true}, {41500, true}, {63500, true}, {84300, true}, {105800, true}, {134644, false},
          {136645, false}},
         -1, {5, 6}, {21000, 20500, 22000, 20800, 21500, 30845}, {true, true, true, true, true, true}},
        {"all counted, as before", five, -1, {1, 2, 3}, {21000, 63300, 21500}, {true, true, true}},
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::exchange(first, false))
            Renew();
        const std::vector<uint32_t> keys = StoreRaceLaps(c.laps);
        TFlow_LapList list(env_, mainWindow_.get(), true);
        RunModal(list, kCorrection, [&] {
            if (c.takenOut >= 0) {
                Focus(list, keys[size_t(c.takenOut)]);
                Trigger(list, "actNotCountLap");
            }
            std::vector<uint32_t> selected;
            for (int index : c.merged)
                selected.push_back(keys[size_t(index)]);
            Select(list, selected);
            Trigger(list, "actMergeLaps");
            Click(*list.Form(), "btnSave");
        });
        const auto stored = StoredLaps();
        ASSERT_EQ(stored.size(), c.times.size());
        size_t i = 0;
        uint32_t sum = 0;
        uint32_t end = 0;
        for (const auto &[key, lap] : stored) {
            EXPECT_EQ(lap.time, c.times[i]) << "lap left " << i + 1;
            EXPECT_EQ(lap.valid, bool(c.valid[i])) << "lap left " << i + 1;
            if (lap.valid) {
                sum += lap.time;
                end = lap.absolute;
            }
            ++i;
        }
        EXPECT_EQ(sum, end) << "the counted laps add up to the end time";
        EXPECT_EQ(StoredResult()->EndTime().GetMilliseconds(), end);
    }
}

TEST_F(LapListTest, MergingLapsAddsTheOlderLapTimesToTheNewestAndDeletesThemOnSave) {
    struct TCase {
        std::vector<int> selected;  // indexes into the laps, oldest first
        int kept;
        uint32_t keptTime;
        int rowsLeft;
    };
    const TCase cases[] = {
        {{3}, -1, 0, 5},                      // one row: nothing
        {{1, 2, 3}, 3, 20500 + 22000 + 20800, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected.size() << " selected");
        TFlow_LapList list(env_, mainWindow_.get(), true);
        RunModal(list, kCorrection, [&] {
            std::vector<uint32_t> keys;
            for (int index : c.selected)
                keys.push_back(keys_[size_t(index)]);
            Select(list, keys);
            Trigger(list, "actMergeLaps");
            EXPECT_EQ(Grid(list)->model()->rowCount(), c.rowsLeft);
            if (c.kept < 0) {
                EXPECT_FALSE(list.IsChanged());
                Click(*list.Form(), "btnCancel");
                return;
            }
            Click(*list.Form(), "btnSave");
        });
        const auto stored = StoredLaps();
        EXPECT_EQ(int(stored.size()), c.rowsLeft);
        if (c.kept < 0) {
            EXPECT_EQ(stored.at(keys_[3]).time, kLapTimes[3]);
            continue;
        }
        const uint32_t kept = keys_[size_t(c.kept)];
        EXPECT_EQ(stored.at(kept).time, c.keptTime);
        EXPECT_EQ(stored.at(kept).absolute, 84300u);  // keeps its own absolute time
        EXPECT_TRUE(stored.at(kept).valid);
        EXPECT_EQ(stored.count(keys_[1]) + stored.count(keys_[2]), 0u);
        EXPECT_EQ(result_->GetLaps(), 3u);
        EXPECT_EQ(StoredResult()->GetLaps(), 3u);
        EXPECT_TRUE(result_->GetJuryAuto().startsWith(QStringLiteral("Laps corrected: 5 > 3")));
    }
}

TEST_F(LapListTest, NotCountingAndCountingAgainMovesOnlyTheNextLap) {
    struct TCase {
        int lap;                  // index, oldest first
        uint32_t nextWhileOut;    // the next lap's time while the lap is out; 0: no next lap
    };
    const TCase cases[] = {
        {4, 0},                           // the newest: no other lap changes
        {2, 22000 + 20800},               // the middle: the next runs from the lap before
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "lap " << c.lap + 1);
        if (!std::exchange(first, false))
            Renew();
        TFlow_LapList list(env_, mainWindow_.get(), true);
        const uint32_t key = keys_[size_t(c.lap)];
        std::map<uint32_t, QString> timesOut, timesBack, counted, history;
        RunModal(list, kCorrection, [&] {
            const auto timesBefore = Cells(list, kColLapTime);
            Focus(list, key);
            list.PrepareLapMenu();
            EXPECT_TRUE(list.Form()->actNotCountLap->isEnabled());
            EXPECT_FALSE(list.Form()->actCountLap->isEnabled());
            Trigger(list, "actNotCountLap");
            EXPECT_FALSE(LapOf(list, key)->IsValid());
            counted = Cells(list, kColCounted);
            history = Cells(list, kColHistory);
            timesOut = Cells(list, kColLapTime);
            if (c.nextWhileOut) {
                EXPECT_EQ(LapOf(list, keys_[size_t(c.lap) + 1])->GetLapTime(), c.nextWhileOut);
            } else {
                EXPECT_EQ(timesOut, timesBefore);
            }
            Focus(list, key);
            list.PrepareLapMenu();
            EXPECT_FALSE(list.Form()->actNotCountLap->isEnabled());
            EXPECT_TRUE(list.Form()->actCountLap->isEnabled());
            Trigger(list, "actCountLap");
            timesBack = Cells(list, kColLapTime);
            EXPECT_EQ(timesBack, timesBefore);
            Click(*list.Form(), "btnSave");
        });
        EXPECT_EQ(counted[key], QStringLiteral("NOK"));
        EXPECT_FALSE(history[key].isEmpty());
        const auto stored = StoredLaps();
        uint32_t absolute = 0;
        for (size_t i = 0; i < keys_.size(); ++i) {
            absolute += kLapTimes[i];
            EXPECT_EQ(stored.at(keys_[i]).time, kLapTimes[i]);
            EXPECT_EQ(stored.at(keys_[i]).absolute, absolute);
            EXPECT_TRUE(stored.at(keys_[i]).valid);
        }
        // Counted by hand, no longer "not counted by hand".
        EXPECT_EQ(stored.at(key).history, 1u << LapHistory::kMadeValid);
        EXPECT_EQ(result_->GetLaps(), 5u);
        EXPECT_EQ(result_->GetJuryAuto(), QString());
    }
}

// The lap menu, opened by the Menu key, acts on the highlighted lap: a
// Ctrl+click that takes a lap out leaves the current row on it, unmarked,
// and that lap is no choice. Checked by key on the stored laps.
TEST_F(LapListTest, TheLapMenuActsOnTheHighlightedLapNotTheCurrentRow) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    const uint32_t chosen = keys_[1];
    const uint32_t current = keys_[3];
    RunModal(list, kCorrection, [&] {
        QTableView *grid = Grid(list);
        const auto row = [&](uint32_t key) { return list.Model()->RowOf(LapOf(list, key)); };
        grid->setFocus();
        ClickRow(grid, row(chosen));
        ClickRow(grid, row(current), -1, Qt::ControlModifier);
        ClickRow(grid, row(current), -1, Qt::ControlModifier);
        ASSERT_EQ(grid->currentIndex().row(), row(current));
        ASSERT_EQ(SelectedRowsOf(grid), QList<int>{row(chosen)});
        PressMenuKey(grid);
        EXPECT_TRUE(list.Form()->pmLap->isVisible());
        EXPECT_EQ(list.FocusedLap(), LapOf(list, chosen));
        // It opens at the lap it acts on, not beside the unmarked current row.
        const QRect chosenRow = grid->visualRect(list.Model()->index(row(chosen), 1));
        const int menuTop = grid->viewport()->mapFromGlobal(list.Form()->pmLap->pos()).y();
        EXPECT_GE(menuTop, chosenRow.top());
        EXPECT_LE(menuTop, chosenRow.bottom() + 1);
        list.Form()->pmLap->hide();
        Trigger(list, "actNotCountLap");
        Click(*list.Form(), "btnSave");
    });
    const auto stored = StoredLaps();
    for (uint32_t key : keys_)
        EXPECT_EQ(stored.at(key).valid, key != chosen) << "lap " << key;
}

TEST_F(LapListTest, NotCountingWithoutEditingStillUpdatesTheResultOnSave) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    RunModal(list, kCorrection, [&] {
        Focus(list, keys_[4]);
        Trigger(list, "actNotCountLap");
        Click(*list.Form(), "btnSave");
    });
    EXPECT_FALSE(StoredLaps().at(keys_[4]).valid);
    EXPECT_EQ(result_->GetLaps(), 4u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 84300u);
    EXPECT_EQ(StoredResult()->GetLaps(), 4u);
    EXPECT_EQ(StoredResult()->EndTime().GetMilliseconds(), 84300u);
}

TEST_F(LapListTest, BestNTimeIsDerivedWithoutDroppingTheLapsNotCountedFromTheList) {
    // Best 2 laps: deriving the best-N time frees the invalid laps of the
    // list it works on, so it must not work on the list shown and saved.
    QualyScheme().SetRatingCode(1);
    QualyScheme().SetBestLapsCount(2);
    QualyScheme().SetBestLapsConsecutive(0);
    TFlow_LapList list(env_, mainWindow_.get(), true);
    RunModal(list, kCorrection, [&] {
        Focus(list, keys_[3]);
        Trigger(list, "actNotCountLap");
        list.ApplyToResult();
        EXPECT_EQ(list.Laps()->Count(), 5);
        EXPECT_EQ(Grid(list)->model()->rowCount(), 5);
        EXPECT_EQ(Cells(list, kColCounted)[keys_[3]], QStringLiteral("NOK"));
        Click(*list.Form(), "btnSave");
    });
    const auto stored = StoredLaps();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_FALSE(stored.at(keys_[3]).valid);
    EXPECT_GT(result_->BestNTime().GetMilliseconds(), 2 * 20000u);
    EXPECT_EQ(result_->BestNAverage().GetMilliseconds(), result_->BestNTime().GetMilliseconds() / 2);
    EXPECT_EQ(StoredResult()->BestNTime().GetMilliseconds(), result_->BestNTime().GetMilliseconds());
}

TEST_F(LapListTest, ResetHistoryClearsTheHandMarksButKeepsTheCountedState) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    RunModal(list, kCorrection, [&] {
        Focus(list, keys_[1]);
        Trigger(list, "actNotCountLap");
        Focus(list, keys_[1]);
        Trigger(list, "actResetHistory");
        EXPECT_EQ(Cells(list, kColHistory)[keys_[1]], QString());
        EXPECT_TRUE(ControlOf<QPushButton>(*list.Form(), "btnSave")->isEnabled());
        Click(*list.Form(), "btnSave");
    });
    const auto stored = StoredLaps();
    EXPECT_FALSE(stored.at(keys_[1]).valid);
    EXPECT_EQ(stored.at(keys_[1]).history, 0u);
}

TEST_F(LapListTest, ApplyToResultWritesEachDifferingValueWithItsKindAndLine) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    // Opening values: 5 laps, end 1:45.800, best 0:20.500; best-N 7.000.
    result_->BestNTime().SetMilliseconds(7000);
    result_->SetJuryAuto(QStringLiteral("Best lap corrected: 0:19.000 > 0:20.500"));
    RunModal(list, kCorrection, [&] {
        // The newest lap out: laps and end time change, best time stays.
        Focus(list, keys_[4]);
        Trigger(list, "actNotCountLap");
        list.ApplyToResult();
        EXPECT_EQ(result_->GetJuryAuto(),
                  QStringLiteral("Best lap corrected: 0:19.000 > 0:20.500\r\n"
                                 "Laps corrected: 5 > 4\r\n"
                                 "End time corrected: 1:45.800 > 1:24.300\r\n"
                                 "Best laps time corrected: 7.000 > 0.000"));
        EXPECT_EQ(result_->GetCorrectionBits(), 0x1u | 0x2u | 0x8u);
        EXPECT_EQ(result_->BestTime().GetMilliseconds(), 20500u);
        // A second change of the laps replaces its line, the old value stays
        // the one at opening.
        Focus(list, keys_[3]);
        Trigger(list, "actNotCountLap");
        list.ApplyToResult();
        EXPECT_EQ(result_->GetJuryAuto(),
                  QStringLiteral("Best lap corrected: 0:19.000 > 0:20.500\r\n"
                                 "Best laps time corrected: 7.000 > 0.000\r\n"
                                 "Laps corrected: 5 > 3\r\n"
                                 "End time corrected: 1:45.800 > 1:03.500"));
        EXPECT_EQ(result_->GetLaps(), 3u);
        Click(*list.Form(), "btnCancel");
    });
    // Cancel writes no lap.
    EXPECT_TRUE(StoredLaps().at(keys_[4]).valid);
}

TEST_F(LapListTest, CancelAndTheCloseBoxWriteNothingAndReportNoChange) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        TFlow_LapList list(env_, mainWindow_.get(), true);
        const bool changed = RunModal(list, kCorrection, [&] {
            Focus(list, keys_[4]);
            Trigger(list, "actNotCountLap");
            if (closeBox)
                list.Form()->close();
            else
                Click(*list.Form(), "btnCancel");
        });
        EXPECT_FALSE(changed);
        EXPECT_TRUE(StoredLaps().at(keys_[4]).valid);
        EXPECT_EQ(result_->GetLaps(), 5u);
        EXPECT_EQ(StoredResult()->GetLaps(), 5u);
    }
}

TEST_F(LapListTest, AFailedSaveWritesNothingAndKeepsTheDialogOpenWithTheReason) {
    TFlow_LapList list(env_, mainWindow_.get(), true);
    TMessageBoxAnswers boxes;
    bool openAfterFailure = false;
    std::unique_ptr<TWhileOpen> editor;
    RunModal(list, kCorrection, [&] {
        Focus(list, keys_[1]);
        editor = AnswerEditor(list, [](TFlow_EditLap &e) {
            e.Form()->sedtCorrection->setValue(-300);
            e.Form()->btnOK->click();
        });
        Trigger(list, "actEditLap");
        // The newest lap's row goes meanwhile: the edit cannot be written whole.
        TQOR_Lap gone(*engine_);
        gone.SetKey(keys_[4]);
        ASSERT_TRUE(gone.Delete());
        EXPECT_FALSE(list.Save());
        openAfterFailure = list.Form()->isVisible();
        EXPECT_FALSE(list.SaveError().isEmpty());
        Click(*list.Form(), "btnCancel");
    });
    EXPECT_TRUE(openAfterFailure);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_TRUE(boxes.Shown[0].Text.contains(list.SaveError()));
    const auto stored = StoredLaps();
    EXPECT_EQ(stored.at(keys_[1]).time, kLapTimes[1]);
    EXPECT_EQ(stored.at(keys_[2]).absolute, 63500u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 105800u);
    EXPECT_EQ(StoredResult()->EndTime().GetMilliseconds(), 105800u);
}

TEST_F(LapListTest, EditorEnablesOkOnlyForAChangedCompleteTime) {
    struct TCase {
        const char *text;
        bool ok;
        int correction;
        const char *label;
    };
    // The lap is 0:20.500.
    const TCase cases[] = {
        {"00:20.500", false, 0, "00:00.000"},   // unchanged
        {"00:2", false, 0, "-"},                // incomplete
        {"00:21.000", true, 500, "+ 0.500"},
        {"00:19.750", true, -750, "- 0.750"},
        {"01:20.500", true, 60000, "+ 1:00.000"},
        {"00:75.000", false, 0, "-"},           // seconds above 59
    };
    TFlow_LapList list(env_, mainWindow_.get(), true);
    RunModal(list, kCorrection, [&] {
        for (const TCase &c : cases) {
            SCOPED_TRACE(c.text);
            Focus(list, keys_[1]);
            std::unique_ptr<TWhileOpen> editor = AnswerEditor(list, [&](TFlow_EditLap &e) {
                EXPECT_EQ(e.Form()->lblLapTime->text(), QStringLiteral("00:20.500"));
                EXPECT_FALSE(e.Form()->btnOK->isEnabled());
                e.NewTimeChanged(QString::fromLatin1(c.text));
                EXPECT_EQ(e.Form()->btnOK->isEnabled(), c.ok);
                EXPECT_EQ(e.Form()->sedtCorrection->value(), c.correction);
                EXPECT_EQ(e.Form()->lblCorrection->text(), QString::fromLatin1(c.label));
                e.Form()->btnCancel->click();
            });
            Trigger(list, "actEditLap");
            EXPECT_TRUE(editor->Done());
        }
        // A minus correction in the spin field gives the shorter time.
        std::unique_ptr<TWhileOpen> editor = AnswerEditor(list, [&](TFlow_EditLap &e) {
            e.Form()->sedtCorrection->setValue(-1500);
            EXPECT_EQ(e.Form()->medtNewTime->text(), QStringLiteral("00:19.000"));
            EXPECT_EQ(e.Sign(), 1);
            EXPECT_EQ(e.Correction(), 1500u);
            EXPECT_EQ(e.Form()->sedtCorrection->minimum(), -20500);
            // Back to no correction: the lap keeps its time, OK is off.
            e.Form()->sedtCorrection->setValue(0);
            EXPECT_EQ(e.Form()->medtNewTime->text(), QStringLiteral("00:20.500"));
            EXPECT_EQ(e.NewLapTime(), 20500u);
            EXPECT_FALSE(e.Form()->btnOK->isEnabled());
            e.Form()->btnCancel->click();
        });
        Trigger(list, "actEditLap");
        EXPECT_FALSE(list.IsChanged());
        Click(*list.Form(), "btnCancel");
    });
}

TEST_F(LapListTest, TheNewTimeFieldTakesOnlyDigitsOfAClockTime) {
    TFlow_EditLap editor(env_, nullptr);
    QLineEdit *field = editor.Form()->medtNewTime;
    field->setFocus();
    field->setText(QStringLiteral("00:20.500"));
    field->setCursorPosition(3);
    // A seconds' tens digit of 7 is refused; 4 is taken.
    for (const char *key : {"7", "4"}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromLatin1(key));
        QApplication::sendEvent(field, &press);
    }
    EXPECT_EQ(field->text(), QStringLiteral("00:40.500"));
    uint32_t ms = 0;
    EXPECT_TRUE(TFlow_EditLap::ParseLapTimeText(QStringLiteral("59:59.999"), ms));
    EXPECT_EQ(ms, 3599999u);
    EXPECT_FALSE(TFlow_EditLap::ParseLapTimeText(QStringLiteral("1:02.345"), ms));
    EXPECT_FALSE(TFlow_EditLap::ParseLapTimeText(QStringLiteral("00:60.000"), ms));
}

TEST_F(LapListTest, HeatTitlesFollowRaceTypeAndFinalMode) {
    TQOR_Heat heat(*engine_);
    heat.SetHeatNumber(2);
    const ITextSource &texts = *language_;
    struct TPhase {
        TGroupType type;
    };
    for (TGroupType type : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
        TQOR_Group group(*engine_);
        group.SetRaceType(type);
        group.SetNumber(1);
        group.SetSection(&Section());
        EXPECT_EQ(TFlow_LapList::HeatTitle(&group, &heat, texts), group.GetDisplayName(texts) + " - Heat 2");
    }
    struct TFinal {
        uint8_t modeCode;  // stored f_finalmode
        bool empty;
        QString suffix;
    };
    const TFinal finals[] = {
        {0, false, QString()},          // subfinals and main final: " <final>"
        {1, false, " / Final 2"},       // final heats
        {2, true, QString()},           // ABC mix
        {3, true, QString()},           // no finals
    };
    for (const TFinal &f : finals) {
        SCOPED_TRACE(int(f.modeCode));
        Rule().GetFinalScheme()->SetFinalModeCode(f.modeCode);
        TQOR_Group group(*engine_);
        group.SetRaceType(TGroupType::gtFinal);
        group.SetFinalLevel(1);
        group.SetLetterIndex(0);
        group.SetSection(&Section());
        const QString title = TFlow_LapList::HeatTitle(&group, &heat, texts);
        if (f.empty)
            EXPECT_EQ(title, QString());
        else if (f.modeCode == 0)
            EXPECT_EQ(title, " " + group.GetFinalName(texts));
        else
            EXPECT_EQ(title, group.GetFinalName(texts) + f.suffix);
    }
    TQOR_Group online(*engine_);
    online.SetRaceType(TGroupType::gtOnline);
    EXPECT_EQ(TFlow_LapList::HeatTitle(&online, &heat, texts), QString());
}

TEST_F(LapListTest, FreeStandingReturnsAtOnceAndReportsItsIdWhenClosed) {
    auto list = std::make_unique<TFlow_LapList>(env_, mainWindow_.get(), false);
    list->SetLapListId(7);
    EXPECT_FALSE(list->ExecuteFor(group_, heat_, TFlow_LapList::kFlagAutoUpdate | TFlow_LapList::kFlagClose, driver_));
    EXPECT_TRUE(list->Form()->isVisible());
    EXPECT_NE(list->Form()->SubWindow(), nullptr);
    EXPECT_EQ(Grid(*list)->model()->rowCount(), 5);
    EXPECT_TRUE(ControlOf<QPushButton>(*list->Form(), "btnUpdate")->isVisible());
    EXPECT_TRUE(ControlOf<QCheckBox>(*list->Form(), "cbAutoUpdate")->isVisible());
    EXPECT_FALSE(ControlOf<QPushButton>(*list->Form(), "btnSave")->isVisible());
    // Update reads the laps again.
    StoreLap(20000, 125800, true);
    Click(*list->Form(), "btnUpdate");
    EXPECT_EQ(Grid(*list)->model()->rowCount(), 6);
    // No menu pops up in a view.
    Focus(*list, keys_[0]);
    list->ShowContextMenu(QPoint(10, 10));
    EXPECT_FALSE(list->Form()->pmLap->isVisible());

    Click(*list->Form(), "btnClose");
    ASSERT_TRUE(PumpUntil([&] { return !receiver_.Messages.isEmpty(); }));
    EXPECT_EQ(receiver_.Messages.first(), qMakePair(int(MainWindowMessage::LapListClosed), int64_t(7)));
    list.reset();
}

TEST_F(LapListTest, AutoUpdateReadsTheLapsAgainWhenTheResultGainedALap) {
    auto list = std::make_unique<TFlow_LapList>(env_, mainWindow_.get(), false);
    list->ExecuteFor(group_, heat_, TFlow_LapList::kFlagAutoUpdate | TFlow_LapList::kFlagClose, driver_);
    QCheckBox *autoUpdate = ControlOf<QCheckBox>(*list->Form(), "cbAutoUpdate");
    QPushButton *update = ControlOf<QPushButton>(*list->Form(), "btnUpdate");
    autoUpdate->setChecked(true);
    EXPECT_FALSE(update->isEnabled());
    // The first tick sees the result's lap count for the first time.
    list->AutoUpdateTick();
    EXPECT_EQ(Grid(*list)->model()->rowCount(), 5);
    // The race engine counts a passing: stored, and in the result's laps.
    StoreLap(20000, 125800, true);
    result_->AppendLap(std::make_unique<TQOR_Lap>(*engine_));
    list->AutoUpdateTick();
    EXPECT_EQ(Grid(*list)->model()->rowCount(), 6);
    autoUpdate->setChecked(false);
    EXPECT_TRUE(update->isEnabled());
    list.reset();
}

TEST_F(LapListTest, FreeStandingCorrectionKeepsTheJuryLinesAndOpeningValues) {
    result_->SetJuryAuto(QStringLiteral("Best lap corrected: 0:19.000 > 0:20.500"));
    auto list = std::make_unique<TFlow_LapList>(env_, mainWindow_.get(), false);
    EXPECT_FALSE(list->ExecuteFor(group_, heat_, kCorrection, driver_));
    EXPECT_TRUE(ControlOf<QPushButton>(*list->Form(), "btnSave")->isVisible());
    Focus(*list, keys_[4]);
    list->DoNotCountLap();
    Click(*list->Form(), "btnSave");
    EXPECT_EQ(result_->GetJuryAuto(), QStringLiteral("Best lap corrected: 0:19.000 > 0:20.500\r\n"
                                                     "Laps corrected: 5 > 4\r\n"
                                                     "End time corrected: 1:45.800 > 1:24.300"));
    EXPECT_EQ(StoredResult()->GetJuryAuto(), result_->GetJuryAuto());
    list.reset();
}

TEST_F(LapListTest, AModalListMakesItsDialogsFreeStandingOnlyWhileItLives) {
    ASSERT_FALSE(setup_->ForceFreeStanding());
    {
        TFlow_LapList list(env_, mainWindow_.get(), true);
        EXPECT_TRUE(setup_->ForceFreeStanding());
        EXPECT_TRUE(setup_->IsAnyChildMaximized(area_));
    }
    EXPECT_FALSE(setup_->ForceFreeStanding());
}

TEST_F(LapListTest, AControllerWithoutEnvironmentHasNoFormAndNoLaps) {
    TFlow_LapList bare;
    EXPECT_EQ(bare.Form(), nullptr);
    EXPECT_EQ(bare.Laps(), nullptr);
    EXPECT_FALSE(bare.ExecuteFor(group_, heat_, kCorrection, driver_));
}
