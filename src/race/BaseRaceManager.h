#pragma once
// The base of the race-type managers (free race, practice, training,
// qualifying, final), the live race grid they fill, and the race controller
// with the running order of the qualifying heats of all sections.
//
// Main thread only.

#include "model/CommonTypes.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TCore_RaceManager;
class TCore_RaceResults;
class TQOR_Group;
class TQOR_Heat;
class TQOR_Lap;
class TQOR_Section;
class TQOR_UserAdds;
class TRace_Timer;

// The columns of the race grid, in the order of the row's values.
enum class TGridColumn : int {
    Index = 0,       // the result's display state
    Record,          // the result's record mark
    Number,          // row position 1, 2, ...
    VehicleNr,       // car number in the group
    Driver,          // display name
    Progress,        // lap progress in per cent
    Info,            // state mark
    Trend,           // trend mark
    BestN,           // best-N time or average (not in the free race)
    Rounds,          // counted laps
    RoundTime,       // last lap
    AbsolutTime,     // race time so far
    BestTime,        // best lap
    MediumTime,      // medium lap
    Forecast,        // forecast text
    Deviation,       // standard deviation
    Transponder,     // current transponder
    Club,            // club name
    Country,         // the person's country
    PilotNumber,     // pilot number
    DelayFirst,      // gap to the leader
    DelayNext,       // gap to the car ahead
    Speed,           // speed text
    Team,            // team name
    Section,         // the driver's section code
    Voltage,         // voltage text (not in the free race)
    Temperatur,      // temperature text (not in the free race)
    Count
};
constexpr int kGridColumnCount = static_cast<int>(TGridColumn::Count);

// One row of the race grid: the values as the grid shows them (numbers as
// numbers, times and marks as their texts).
struct TRace_GridRow {
    std::array<QVariant, kGridColumnCount> values;
    QVariant &operator[](TGridColumn column) { return values[static_cast<size_t>(column)]; }
    const QVariant &operator[](TGridColumn column) const { return values[static_cast<size_t>(column)]; }
    // The driver the row shows; not owned.
    TQOR_UserAdds *driver = nullptr;
    // What each text of the row was made from (times in ms with their lap
    // counts and modes), so that a refresh formats only the texts whose
    // values changed. Meaningful only while hasSources is set; the race-type
    // managers keep them.
    std::array<int64_t, kGridColumnCount> sources{};
    bool hasSources = false;
};

// The rows of the race grid as a table model, which the race window shows.
// The race-type managers refresh the rows in place: while the rows stay,
// the view hears which rows changed and keeps its current row; only rows
// replaced wholesale (another group, Clear) reset the model.
class TRace_RaceGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TRace_RaceGridModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces the rows wholesale: the model is reset.
    void SetRows(std::vector<TRace_GridRow> rows);
    // Takes the rows and gives back the ones shown so far, so that the next
    // refresh can fill them again in place. The view is not reset: rows
    // beyond the old count are inserted, rows beyond the new count removed,
    // and the rows both hold are reported changed.
    void SwapRows(std::vector<TRace_GridRow> &rows);
    void Clear() { SetRows({}); }
    const std::vector<TRace_GridRow> &Rows() const { return m_rows; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    const TRace_GridRow &Row(int index) const { return m_rows.at(static_cast<size_t>(index)); }

    // ---- Refresh in place ----
    // Brings the grid to count rows, rows added empty at the end or taken
    // off the end (the view told of either; the rows kept stay as they
    // are), and gives the rows to be written. Every row written must then be
    // reported with RowsChanged.
    std::vector<TRace_GridRow> &ResizeRows(int count);
    // The same after a reset: every row is forgotten (no driver, no
    // sources; the storage of the texts is kept), as for another group.
    std::vector<TRace_GridRow> &ResetRows(int count);
    // Tells the view that rows first to last (every column) changed.
    void RowsChanged(int first, int last);

private:
    std::vector<TRace_GridRow> m_rows;
};

// What the grid shows beyond the common columns.
struct TRace_GridOptions {
    bool online = false;      // the free race: no best-N, voltage, temperature
    int bestNCalculation = 0; // 0 the best-N time, 1 the best-N average
    int maxRows = -1;         // at most that many rows; -1 all
};

// The base of the race-type managers: the race manager they work for, the
// active section, two start-phase timers and the live grid.
class TRace_BaseRaceManager {
public:
    explicit TRace_BaseRaceManager(TCore_RaceManager &raceManager);
    virtual ~TRace_BaseRaceManager();
    TRace_BaseRaceManager(const TRace_BaseRaceManager &) = delete;
    TRace_BaseRaceManager &operator=(const TRace_BaseRaceManager &) = delete;

    // Clears the clock fields and flags and the section; both timers off,
    // the start-phase timer 120000 ms, the delay timer 30000 ms.
    void Init();
    void SetSection(TQOR_Section *section) { m_section = section; }
    TQOR_Section *GetSection() const { return m_section; }
    // False also stops both timers (before every heat start and abort).
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // The group this manager runs now (the section's current group of its
    // race type); none without section or group.
    virtual TQOR_Group *CurrentGroup() const = 0;
    // Position of the driver in the group's grid order; -1 when absent.
    static int IndexInGrid(const TQOR_UserAdds *driver, const TQOR_Group &group);

    // The live grid of the group this manager runs.
    TRace_RaceGridModel &Grid() { return m_grid; }
    const TRace_RaceGridModel &Grid() const { return m_grid; }

    // Orders and fills the grid of the group this manager runs; with post
    // the group goes to the dispatcher too.
    virtual void RefreshDisplay(TRaceState raceState, bool post) = 0;
    // Enters one passing into the driver's result (enter does the counting)
    // in one transaction: the laps row and what goes with it cost one
    // commit. Should anything in it fail, the commit included, the result
    // gets its values and laps back (the lap is not counted), the grid shows
    // that, and the error goes on to the caller.
    void EnterStored(TCore_RaceResults &result, TQOR_Lap &lap, TRaceState raceState,
                     const std::function<void()> &enter);

    // The two start-phase timers' work.
    virtual void OnStartPhaseEnd() = 0;
    virtual void OnDelayEnd() = 0;

    TRace_Timer &StartPhaseTimer() { return *m_startPhaseTimer; }
    TRace_Timer &DelayTimer() { return *m_delayTimer; }
    QDateTime GetClocksStartTime() const { return m_clocksStartTime; }
    int32_t GetClockOffsetMs() const { return m_clockOffsetMs; }

    // The group's clocks as a passing leaves them (started, armed, the two
    // timers): a passing or a batch of waiting passings that is not stored
    // gives them back as they were.
    struct TClockState {
        QDateTime clocksStartTime;
        uint64_t clocksStartTick = 0;
        int32_t clockOffsetMs = 0;
        bool active = false;
        bool delayArmed = false;
        bool intervalArmed = false;
        bool startPhaseOn = false;
        bool delayOn = false;
        uint32_t delayInterval = 0;
    };
    TClockState SaveClockState() const;
    void RestoreClockState(const TClockState &state);

protected:
    TCore_RaceManager &RaceManager() const { return m_raceManager; }
    // The driver's current live result; none without.
    static TCore_RaceResults *ResultOf(const TQOR_UserAdds &driver);
    // The work for every driver of the group that has a live result, in
    // start order.
    static void ForEachResult(const TQOR_Group &group,
                              const std::function<void(TQOR_UserAdds &, TCore_RaceResults &)> &work);
    // The common frame of every grid refresh: nothing without section; an
    // empty grid without group; otherwise order (the manager's own order),
    // gaps, one row per driver, and with post the group to the dispatcher.
    // The rows are refreshed in place (see FillRow); another group than the
    // one shown replaces them wholesale. Errors inside are caught and
    // logged; a refresh that arrives while one runs is skipped.
    void RefreshGrid(TQOR_Group *group, bool post, const TRace_GridOptions &options,
                     const std::function<void(TQOR_Group &)> &order);
    // RefreshDisplay after a passing of the driver: its row, and the rows
    // whose driver changed place, are brought up to date whole; the other
    // rows only in their number, state, marks, progress and gaps (the rest
    // changes with their own passings, and the display's timer refreshes
    // every row whole).
    void RefreshAfterPassing(TRaceState raceState, const TQOR_UserAdds &driver);
    // The grid row of one driver at the row index, written into a row that
    // may hold an older row's values: every column is set, those not shown
    // emptied. A text is formatted only when what it is made from differs
    // from the row's sources; the columns of the driver itself (names,
    // club, team, transponder, numbers) and its own values are read again
    // when identity is set or the row showed another driver; otherwise only
    // what another driver's passing changes. True when any value changed.
    // The car number is the driver's seat in the group: a driver moved up
    // holds one in each final he drives.
    bool FillRow(TRace_GridRow &row, TQOR_UserAdds &driver, const TQOR_Group &group, int rowIndex,
                 const TRace_GridOptions &options, bool identity = true) const;

    // The drivers' clocks started as the group's clocks start: while a
    // passing is being stored, the results as they were before (the
    // passing's own driver's is kept anyway).
    void NoteClockStart(TCore_RaceResults &result);

    QDateTime m_clocksStartTime;
    // The same moment on the race clock's monotonic ticks, which measure
    // how long the clocks have run.
    uint64_t m_clocksStartTick = 0;
    int32_t m_clockOffsetMs = 0;
    bool m_active = false;
    bool m_delayArmed = false;
    bool m_intervalArmed = false;

private:
    TCore_RaceManager &m_raceManager;
    TQOR_Section *m_section = nullptr;
    std::unique_ptr<TRace_Timer> m_startPhaseTimer;
    std::unique_ptr<TRace_Timer> m_delayTimer;
    TRace_RaceGridModel m_grid;
    // The group the rows show (compared by object and key): another one
    // replaces the rows wholesale.
    const TQOR_Group *m_shownGroup = nullptr;
    uint32_t m_shownGroupKey = 0;
    // The driver whose passing asked for the running refresh; none for a
    // full refresh.
    const TQOR_UserAdds *m_passingDriver = nullptr;
    // Scratch of every refresh (a refresh runs at every passing).
    std::vector<TQOR_UserAdds *> m_shownDrivers;
    std::vector<char> m_changedRows;
    bool m_refreshing = false;
    // While EnterStored runs: the results whose clocks its passing started,
    // as they were before.
    bool m_storing = false;
    struct TClockStarts;
    std::unique_ptr<TClockStarts> m_clockStarts;
};
