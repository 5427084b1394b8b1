/*
 * Holds the live race grid as a Qt table model and the shared frame the race-type managers use to
 * fill it and to store passings. A refresh runs from a manager's RefreshDisplay into RefreshGrid,
 * which orders the group, sizes the model's rows and lets FillRow write one row per driver; the
 * view is told of the changed rows at the end. EnterStored wraps the counting of one passing in a
 * database transaction and puts results, clocks and lap key back when anything throws. Refreshes
 * share m_shownGroup, m_shownDrivers, m_changedRows and m_passingDriver, while storing shares
 * m_storing and m_clockStarts, so both rely on running on one thread.
 */
#include "race/BaseRaceManager.h"

#include "database/SqliteDb.h"
#include "model/Club.h"
#include "model/Lap.h"
#include "model/Group.h"
#include "model/RaceServices.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>
#include <exception>
#include <limits>

int TRace_RaceGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children, so they report zero
    // rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TRace_RaceGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kGridColumnCount; }

QVariant TRace_RaceGridModel::data(const QModelIndex &index, int role) const
{
    // Roles other than display, such as alignment or colour, get an empty variant, which leaves
    // the view to its defaults.
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= RowCount())
        return {};
    return m_rows[static_cast<size_t>(index.row())].values[static_cast<size_t>(index.column())];
}

void TRace_RaceGridModel::SetRows(std::vector<TRace_GridRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void TRace_RaceGridModel::SwapRows(std::vector<TRace_GridRow> &rows)
{
    // Both counts are taken before the swap, because the begin calls must name the affected rows
    // while the model still holds the old ones. The last row is inclusive: going from 3 to 5 rows
    // inserts rows 3 to 4, then reports the kept rows 0 to 2 as changed.
    const int before = RowCount();
    const int after = static_cast<int>(rows.size());
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        m_rows.swap(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        m_rows.swap(rows);
        endRemoveRows();
    } else {
        m_rows.swap(rows);
    }
    if (const int kept = std::min(before, after); kept > 0)
        RowsChanged(0, kept - 1);
}

// A negative count is taken as 0, and an equal count sends no signal at all. The returned
// reference is the model's own storage, so writes through it reach the view only by a later
// RowsChanged.
std::vector<TRace_GridRow> &TRace_RaceGridModel::ResizeRows(int count)
{
    const int before = RowCount();
    count = std::max(count, 0);
    if (count > before) {
        beginInsertRows(QModelIndex(), before, count - 1);
        m_rows.resize(static_cast<size_t>(count));
        endInsertRows();
    } else if (count < before) {
        beginRemoveRows(QModelIndex(), count, before - 1);
        m_rows.resize(static_cast<size_t>(count));
        endRemoveRows();
    }
    return m_rows;
}

std::vector<TRace_GridRow> &TRace_RaceGridModel::ResetRows(int count)
{
    beginResetModel();
    m_rows.resize(static_cast<size_t>(std::max(count, 0)));
    // Without driver and sources FillRow treats the row as unknown and reads every column, even in
    // a refresh after a passing. The cell values themselves stay until they are overwritten.
    for (TRace_GridRow &row : m_rows) {
        row.driver = nullptr;
        row.hasSources = false;
    }
    endResetModel();
    return m_rows;
}

void TRace_RaceGridModel::RowsChanged(int first, int last)
{
    // The range is cut to the existing rows. In an empty grid last becomes -1, so first is greater
    // and no signal goes out.
    first = std::max(first, 0);
    last = std::min(last, RowCount() - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, kGridColumnCount - 1), {Qt::DisplayRole});
}

// The results noted by NoteClockStart, in the order noted, each with its snapshot from before its
// clock started. The result pointers are not owned; the snapshots are shared with the race
// manager, which receives the same ones.
struct TRace_BaseRaceManager::TClockStarts {
    std::vector<std::pair<TCore_RaceResults *, std::shared_ptr<const TCore_RaceResults::TSnapshot>>> before;
};

TRace_BaseRaceManager::TRace_BaseRaceManager(TCore_RaceManager &raceManager)
    : m_raceManager(raceManager), m_clockStarts(std::make_unique<TClockStarts>())
{
    // Both timers must exist before Init, which sets them up through their pointers. Their
    // callbacks end in virtual methods, so the race type decides what happens when one fires.
    m_startPhaseTimer = raceManager.GetClock().CreateTimer([this] { OnStartPhaseEnd(); });
    m_delayTimer = raceManager.GetClock().CreateTimer([this] { OnDelayEnd(); });
    Init();
}

// Defaulted here and not in the header, since destroying the unique_ptr members needs the full
// types of TClockStarts and the timers, which the header only declares.
TRace_BaseRaceManager::~TRace_BaseRaceManager() = default;

void TRace_BaseRaceManager::Init()
{
    m_clocksStartTime = QDateTime();
    m_clocksStartTick = 0;
    m_clockOffsetMs = 0;
    m_active = m_delayArmed = m_intervalArmed = false;
    m_section = nullptr;
    m_startPhaseTimer->SetEnabled(false);
    m_startPhaseTimer->SetInterval(120000);
    m_delayTimer->SetEnabled(false);
    m_delayTimer->SetInterval(30000);
}

TCore_RaceResults *TRace_BaseRaceManager::ResultOf(const TQOR_UserAdds &driver)
{
    // Gives null both when the driver has no current result and when that result is of another
    // live type, so callers have to test it.
    return dynamic_cast<TCore_RaceResults *>(driver.GetCurrentResult());
}

void TRace_BaseRaceManager::ForEachResult(const TQOR_Group &group,
                                          const std::function<void(TQOR_UserAdds &, TCore_RaceResults &)> &work)
{
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        TQOR_UserAdds *driver = group.GetParticipant(i);
        if (TCore_RaceResults *result = driver != nullptr ? ResultOf(*driver) : nullptr)
            work(*driver, *result);
    }
}

TRace_BaseRaceManager::TClockState TRace_BaseRaceManager::SaveClockState() const
{
    // The values fill TClockState by position, so their order must match its members. A new member
    // there needs its value at the same place here and a line in RestoreClockState.
    return {m_clocksStartTime,
            m_clocksStartTick,
            m_clockOffsetMs,
            m_active,
            m_delayArmed,
            m_intervalArmed,
            m_startPhaseTimer->IsEnabled(),
            m_delayTimer->IsEnabled(),
            m_delayTimer->GetInterval()};
}

void TRace_BaseRaceManager::RestoreClockState(const TClockState &state)
{
    m_clocksStartTime = state.clocksStartTime;
    m_clocksStartTick = state.clocksStartTick;
    m_clockOffsetMs = state.clockOffsetMs;
    m_active = state.active;
    m_delayArmed = state.delayArmed;
    m_intervalArmed = state.intervalArmed;
    // Only the delay timer's interval belongs to the saved state; the start-phase timer gets back
    // just its on or off state.
    if (m_delayTimer->GetInterval() != state.delayInterval)
        m_delayTimer->SetInterval(state.delayInterval);
    m_delayTimer->SetEnabled(state.delayOn);
    m_startPhaseTimer->SetEnabled(state.startPhaseOn);
}

// Has to be called before the result's clock is started, as the snapshot taken here is what a
// failed passing returns to. Outside EnterStored it does nothing.
void TRace_BaseRaceManager::NoteClockStart(TCore_RaceResults &result)
{
    if (!m_storing)
        return;
    const std::shared_ptr<const TCore_RaceResults::TSnapshot> before = result.TakeSnapshot();
    // EnterStored walks this list backwards, so a result noted twice ends with its earliest
    // snapshot.
    m_clockStarts->before.emplace_back(&result, before);
    RaceManager().NoteResultBefore(result, before);
}

void TRace_BaseRaceManager::EnterStored(TCore_RaceResults &result, TQOR_Lap &lap, TRaceState raceState,
                                        const std::function<void()> &enter)
{
    const std::shared_ptr<const TCore_RaceResults::TSnapshot> before = result.TakeSnapshot();
    RaceManager().NoteResultBefore(result, before);
    // Saved before enter runs, since enter may start the group's clocks and arm or switch the
    // timers.
    const TClockState clocks = SaveClockState();
    m_clockStarts->before.clear();
    try {
        // Declared outside the transaction and inside the try block: NoteClockStart records
        // through enter and commit, and the flag is already back to its former value when the
        // catch block refreshes the grid.
        const QScopedValueRollback<bool> storing(m_storing, true);
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        enter();
        transaction.Commit();
    } catch (...) {
        // Nothing of the passing counts: its driver's result, the clocks it
        // started and the group's clock fields are as they were.
        for (auto it = m_clockStarts->before.rbegin(); it != m_clockStarts->before.rend(); ++it)
            it->first->RestoreSnapshot(*it->second);
        m_clockStarts->before.clear();
        RestoreClockState(clocks);
        // Restored after the noted clock starts, so that the passing driver's own result ends at
        // the snapshot taken before enter, even if it was noted again during it.
        result.RestoreSnapshot(*before);
        // Key 0 stands for a lap without a stored row; the success path below tests for the same
        // value.
        lap.SetKey(0);
        RaceManager().NotePassingNotStored(std::current_exception());
        // Comes after the restoring steps, so the rows are built from the values put back and not
        // from the failed passing.
        RefreshDisplay(raceState, true);
        throw;
    }
    m_clockStarts->before.clear();
    // A lap whose key is still 0 after the commit is not reported as stored, though enter went
    // through without an error.
    if (lap.GetKey() != 0)
        RaceManager().NotePassingStored();
}

void TRace_BaseRaceManager::SetActive(bool active)
{
    // Switching on changes only the flag; starting a timer is left to other code.
    m_active = active;
    if (!active) {
        m_startPhaseTimer->SetEnabled(false);
        m_delayTimer->SetEnabled(false);
    }
}

int TRace_BaseRaceManager::IndexInGrid(const TQOR_UserAdds *driver, const TQOR_Group &group)
{
    // Searches the ranking view, the same list RefreshGrid builds its rows from. The result is
    // zero-based.
    return driver != nullptr ? static_cast<int>(group.GetRankingView().indexOf(driver)) : -1;
}

void TRace_BaseRaceManager::RefreshGrid(TQOR_Group *group, bool post,
                                        const TRace_GridOptions &options,
                                        const std::function<void(TQOR_Group &)> &order)
{
    // A refresh reached from inside a refresh (a handler run while the rows
    // are built) is skipped: the running one shows the newest values anyway.
    if (m_refreshing || m_section == nullptr)
        return;
    // Cleared only at the end of the method. Both catch blocks swallow the error and nothing
    // returns in between; an early return added here would block every later refresh.
    m_refreshing = true;
    try {
        if (group == nullptr) {
            m_grid.Clear();
            // With no group remembered, the next group shown takes the reset path.
            m_shownGroup = nullptr;
        } else {
            if (order)
                order(*group);
            // Runs after the ordering, since gaps depend on who is ahead of whom, and before the
            // rows, which show them.
            group->CalculateGaps();
            const QList<TQOR_UserAdds *> &ranking = group->GetRankingView();
            int count = static_cast<int>(ranking.size());
            if (options.maxRows >= 0 && count > options.maxRows)
                count = options.maxRows;
            // Null entries are skipped after the limit is applied, so the grid may hold fewer rows
            // than allowed: 10 ranked drivers, a limit of 8 and one null among the first 8 give 7
            // rows. Row indexes count the drivers kept here.
            m_shownDrivers.clear();
            for (int i = 0; i < count; ++i)
                if (TQOR_UserAdds *driver = ranking.at(i))
                    m_shownDrivers.push_back(driver);
            const int rowCount = static_cast<int>(m_shownDrivers.size());

            // Another group: its rows replace the old ones wholesale. The
            // same group: the rows are brought up to date in place, and the
            // view hears only of the rows that changed.
            const bool sameGroup = group == m_shownGroup && group->GetKey() == m_shownGroupKey;
            // The key is compared too, because the same object can come to stand for another
            // group. Both calls return the model's own rows, sized to rowCount.
            std::vector<TRace_GridRow> &rows = sameGroup ? m_grid.ResizeRows(rowCount) : m_grid.ResetRows(rowCount);
            m_shownGroup = group;
            m_shownGroupKey = group->GetKey();
            // One flag per row, all cleared, so marks of the previous refresh cannot be reported
            // again.
            m_changedRows.assign(rows.size(), 0);
            // Whatever happens while the rows are written, the view hears of
            // those written so far.
            const auto report = qScopeGuard([this] {
                const int rowsNow = std::min(static_cast<int>(m_changedRows.size()), m_grid.RowCount());
                // Joins neighbouring changed rows into one signal: flags 1, 1, 0, 1 give
                // RowsChanged(0, 1) and RowsChanged(3, 3).
                for (int first = 0; first < rowsNow;) {
                    if (!m_changedRows[static_cast<size_t>(first)]) {
                        ++first;
                        continue;
                    }
                    int last = first;
                    while (last + 1 < rowsNow && m_changedRows[static_cast<size_t>(last + 1)])
                        ++last;
                    m_grid.RowsChanged(first, last);
                    first = last + 1;
                }
            });
            for (int i = 0; i < rowCount; ++i) {
                TQOR_UserAdds &driver = *m_shownDrivers[static_cast<size_t>(i)];
                TRace_GridRow &row = rows[static_cast<size_t>(i)];
                // After a passing only its driver's row and the rows whose
                // driver changed read the driver's own columns again.
                const bool identity = m_passingDriver == nullptr || m_passingDriver == &driver;
                if (FillRow(row, driver, *group, i, options, identity))
                    m_changedRows[static_cast<size_t>(i)] = 1;
            }
            // Posted after the loop, because FillRow also writes each shown driver's position into
            // his result. The guard above reports to the view after this, when the block ends.
            if (post)
                m_raceManager.Dispatcher().PostGroupResults(*group);
        }
    } catch (const std::exception &error) {
        m_raceManager.LogInfo(QStringLiteral("Race grid refresh failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        m_raceManager.LogInfo(QStringLiteral("Race grid refresh failed"));
    }
    m_refreshing = false;
}

void TRace_BaseRaceManager::RefreshAfterPassing(TRaceState raceState, const TQOR_UserAdds &driver)
{
    // The former value is kept and put back, also on an exception, so that a later full refresh
    // does not take this driver for the one who just passed.
    const TQOR_UserAdds *const outer = m_passingDriver;
    m_passingDriver = &driver;
    const auto restore = qScopeGuard([this, outer] { m_passingDriver = outer; });
    RefreshDisplay(raceState, true);
}

namespace {

// A source no value gives: the cell is empty.
constexpr int64_t kNoSource = std::numeric_limits<int64_t>::min();

// A time with a small number beside it (laps, a mode) as one source.
int64_t Source(uint32_t ms, int64_t extra = 0) { return int64_t((uint64_t(extra) << 32) | ms); }

// Writes the value unless the cell holds the same value of the same type;
// true when it wrote.
template <class T>
bool Put(QVariant &cell, const T &value)
{
    // The type is tested first, since reading the stored data as T is valid only then. An empty
    // cell has no type and is therefore written; an int and a uint32_t of equal value count as
    // different.
    if (cell.metaType() == QMetaType::fromType<T>() && *static_cast<const T *>(cell.constData()) == value)
        return false;
    // setValue writes a value of the same type in place, without a new
    // variant for every cell.
    cell.setValue(value);
    return true;
}

// The transponder the driver drives in the heat shown: the one he drives
// with now, else the one his result of the heat was counted (and stored)
// with. The race window lets go of a group's current transponders when it
// takes another heat, and a heat read back from the database has none.
QString TransponderDriven(const TQOR_UserAdds &driver)
{
    if (driver.IsCurrentTransponderSet())
        return driver.GetCurrentTransponder();
    const TQOR_LiveResult *result = driver.GetCurrentResult();
    return result != nullptr ? result->GetTransponder() : QString();
}

} // namespace

bool TRace_BaseRaceManager::FillRow(TRace_GridRow &row, TQOR_UserAdds &driver, const TQOR_Group &group, int rowIndex,
                                    const TRace_GridOptions &options, bool identity) const
{
    bool changed = false;
    // Read once at the start, because the flag is set only when the row is finished. A new row
    // whose filling breaks off stays unknown and is read whole next time.
    const bool known = row.hasSources;
    const auto put = [&row, &changed](TGridColumn column, const auto &value) {
        if (Put(row[column], value))
            changed = true;
    };
    // A text made from source: formatted only when the source differs from
    // the one the cell shows.
    const auto text = [&row, &changed, known](TGridColumn column, int64_t source, const auto &format) {
        int64_t &shown = row.sources[static_cast<size_t>(column)];
        // An emptied cell is formatted even when the source matches. The driver plays no part in
        // the test: if the row passes to another driver with the same last lap time, the text
        // already there still fits.
        if (known && shown == source && row[column].isValid())
            return;
        shown = source;
        if (Put(row[column], QString(format())))
            changed = true;
    };
    // Forgets the source along with the value, and counts as a change only where a cell held
    // something.
    const auto clear = [&row, &changed](std::initializer_list<TGridColumn> columns) {
        for (const TGridColumn column : columns) {
            row.sources[static_cast<size_t>(column)] = kNoSource;
            if (row[column].isValid()) {
                row[column] = QVariant();
                changed = true;
            }
        }
    };

    // Overrides the caller's identity: when a passing moves a car from row 4 to row 3, both rows
    // now hold other drivers and are read whole, although only one of them passed.
    if (row.driver != &driver || !known) {
        identity = true;
        changed = changed || row.driver != &driver;
        row.driver = &driver;
    }
    put(TGridColumn::Number, rowIndex + 1);
    if (identity) {
        const TQOR_User *person = driver.GetUser();
        put(TGridColumn::VehicleNr, static_cast<int>(group.GetGridNumber(driver)));
        put(TGridColumn::Driver, person != nullptr ? person->GetDisplayName() : QString());
        put(TGridColumn::Transponder, TransponderDriven(driver));
        put(TGridColumn::Club, driver.GetClub() != nullptr ? driver.GetClub()->GetName() : QString());
        put(TGridColumn::Country, person != nullptr ? person->GetCountry() : QString());
        put(TGridColumn::PilotNumber, static_cast<uint32_t>(driver.GetPilotNr()));
        put(TGridColumn::Team, RaceServices().GetTeamName(driver.GetTeamId()));
        put(TGridColumn::Section, m_section != nullptr ? m_section->GetPilotSectionCode(driver) : QString());
    }

    auto *result = dynamic_cast<TCore_RaceResults *>(driver.GetCurrentResult());
    // Without a live result only the columns fed from it are emptied; the driver's own columns
    // keep what was written above.
    if (result == nullptr) {
        clear({TGridColumn::Index, TGridColumn::Record, TGridColumn::Progress, TGridColumn::Info, TGridColumn::Trend,
               TGridColumn::BestN, TGridColumn::Rounds, TGridColumn::RoundTime, TGridColumn::AbsolutTime,
               TGridColumn::BestTime, TGridColumn::MediumTime, TGridColumn::Forecast, TGridColumn::Deviation,
               TGridColumn::DelayFirst, TGridColumn::DelayNext, TGridColumn::Speed, TGridColumn::Voltage,
               TGridColumn::Temperatur});
        row.hasSources = true;
        return changed;
    }
    // The method is const for the manager only: the driver's result is changed here and takes its
    // place from the row, so row index 0 becomes position 1.
    result->SetPosition(static_cast<uint32_t>(rowIndex + 1));
    put(TGridColumn::Index, static_cast<int>(result->GetDisplayState()));
    put(TGridColumn::Record, static_cast<int>(result->GetMarker()));
    put(TGridColumn::Progress, result->ProgressPercent());
    put(TGridColumn::Info, result->GetStateMark());
    if (!identity) {
        // Another driver passed and this one kept the place: of its values
        // only the gaps to the drivers ahead can have moved; the others follow
        // its own passings and the display's next round.
        text(TGridColumn::DelayFirst, Source(result->GapToLeader().GetMilliseconds(), result->GetLapsToLeader()),
             [result] { return result->GetGapToLeaderText(); });
        text(TGridColumn::DelayNext, Source(result->GapToPrevious().GetMilliseconds(), result->GetLapsToPrevious()),
             [result] { return result->GetGapToPreviousText(); });
        // hasSources needs no setting on this path, as identity stays false only for a row that
        // already had it.
        return changed;
    }
    text(TGridColumn::Trend, result->GetTrend(), [result] { return result->GetTrendMark(); });
    if (!options.online) {
        // The mode goes into the source beside the time, so switching modes formats the text anew
        // even at equal milliseconds: 15000 ms gives 4294982296 as an average and 15000 as a time.
        if (options.bestNCalculation == 1)
            text(TGridColumn::BestN, Source(result->BestNAverage().GetMilliseconds(), 1),
                 [result] { return result->BestNAverage().ToShortText(); });
        else
            text(TGridColumn::BestN, Source(result->BestNTime().GetMilliseconds()),
                 [result] { return result->BestNTime().ToShortText(); });
    } else {
        // Needed because rows are reused: a cell filled under other options would otherwise keep
        // its old text.
        clear({TGridColumn::BestN});
    }
    put(TGridColumn::Rounds, result->GetLaps());
    text(TGridColumn::RoundTime, Source(result->LastLapTime().GetMilliseconds()),
         [result] { return result->LastLapTime().ToShortText(); });
    text(TGridColumn::AbsolutTime, Source(result->EndTime().GetMilliseconds()),
         [result] { return result->EndTime().ToShortHourText(); });
    text(TGridColumn::BestTime, Source(result->BestTime().GetMilliseconds()),
         [result] { return result->BestTime().ToShortText(); });
    text(TGridColumn::MediumTime, Source(result->MediumTime().GetMilliseconds()),
         [result] { return result->MediumTime().ToShortText(); });
    // The forecast moves on with the time since the last passing, and the
    // deviation follows new laps: both brought up to date first, as the
    // forecast's text would.
    result->UpdateForecast();
    result->UpdateStandardDeviation();
    // The forecast value is packed beside the time, so a change in either one renews the text.
    text(TGridColumn::Forecast,
         Source(result->ForecastTime().GetMilliseconds(), int64_t(result->GetForecast())),
         [result] { return result->GetForecastText(); });
    text(TGridColumn::Deviation, Source(result->StandardDeviation().GetMilliseconds()),
         [result] { return result->StandardDeviation().ToShortText(); });
    // Laps go into the upper 32 bits and milliseconds into the lower: 2 laps and 5000 ms give
    // 8589939592. A gap that changes only in laps therefore still counts as a new source.
    text(TGridColumn::DelayFirst, Source(result->GapToLeader().GetMilliseconds(), result->GetLapsToLeader()),
         [result] { return result->GetGapToLeaderText(); });
    text(TGridColumn::DelayNext, Source(result->GapToPrevious().GetMilliseconds(), result->GetLapsToPrevious()),
         [result] { return result->GetGapToPreviousText(); });
    // The speed text is kept by the result for the speed it shows.
    put(TGridColumn::Speed, result->GetSpeedText());
    if (!options.online) {
        put(TGridColumn::Voltage, result->GetVoltageText());
        put(TGridColumn::Temperatur, result->GetTemperatureText());
    } else {
        clear({TGridColumn::Voltage, TGridColumn::Temperatur});
    }
    // Set last, once each text column has either a source or been cleared; from now on a refresh
    // may skip unchanged texts and, after another driver's passing, the driver's own columns.
    row.hasSources = true;
    return changed;
}
