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

#include <exception>

int TRace_RaceGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TRace_RaceGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kGridColumnCount; }

QVariant TRace_RaceGridModel::data(const QModelIndex &index, int role) const
{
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
    beginResetModel();
    m_rows.swap(rows);
    endResetModel();
}

TRace_BaseRaceManager::TRace_BaseRaceManager(TCore_RaceManager &raceManager) : m_raceManager(raceManager)
{
    m_startPhaseTimer = raceManager.GetClock().CreateTimer([this] { OnStartPhaseEnd(); });
    m_delayTimer = raceManager.GetClock().CreateTimer([this] { OnDelayEnd(); });
    Init();
}

TRace_BaseRaceManager::~TRace_BaseRaceManager() = default;

void TRace_BaseRaceManager::Init()
{
    m_clocksStartTime = QDateTime();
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

void TRace_BaseRaceManager::EnterStored(TCore_RaceResults &result, TQOR_Lap &lap, TRaceState raceState,
                                        const std::function<void()> &enter)
{
    const std::shared_ptr<const TCore_RaceResults::TSnapshot> before = result.TakeSnapshot();
    try {
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        enter();
        transaction.Commit();
    } catch (...) {
        result.RestoreSnapshot(*before);
        lap.SetKey(0);
        RaceManager().NotePassingNotStored(std::current_exception());
        RefreshDisplay(raceState, true);
        throw;
    }
    if (lap.GetKey() != 0)
        RaceManager().NotePassingStored();
}

void TRace_BaseRaceManager::SetActive(bool active)
{
    m_active = active;
    if (!active) {
        m_startPhaseTimer->SetEnabled(false);
        m_delayTimer->SetEnabled(false);
    }
}

int TRace_BaseRaceManager::IndexInGrid(const TQOR_UserAdds *driver, const TQOR_Group &group)
{
    return driver != nullptr ? static_cast<int>(group.GetRankingView().indexOf(driver)) : -1;
}

void TRace_BaseRaceManager::RefreshGrid(TQOR_Group *group, TGroupType raceType, bool post,
                                        const TRace_GridOptions &options,
                                        const std::function<void(TQOR_Group &)> &order)
{
    // A refresh reached from inside a refresh (a handler run while the rows
    // are built) is skipped: the running one shows the newest values anyway.
    if (m_refreshing || m_section == nullptr)
        return;
    m_refreshing = true;
    try {
        if (group == nullptr) {
            m_grid.Clear();
        } else {
            if (order)
                order(*group);
            group->CalculateGaps();
            const QList<TQOR_UserAdds *> &ranking = group->GetRankingView();
            int count = static_cast<int>(ranking.size());
            if (options.maxRows >= 0 && count > options.maxRows)
                count = options.maxRows;
            std::vector<TRace_GridRow> &rows = m_spareRows;
            size_t filled = 0;
            for (int i = 0; i < count; ++i) {
                if (TQOR_UserAdds *driver = ranking.at(i)) {
                    if (filled == rows.size())
                        rows.emplace_back();
                    FillRow(rows[filled], *driver, raceType, static_cast<int>(filled), options);
                    ++filled;
                }
            }
            rows.resize(filled);
            m_grid.SwapRows(rows);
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

void TRace_BaseRaceManager::FillRow(TRace_GridRow &row, TQOR_UserAdds &driver, TGroupType raceType, int rowIndex,
                                    const TRace_GridOptions &options) const
{
    // setValue writes a value of the same type in place, without a new
    // variant for every cell.
    const auto set = [&row](TGridColumn column, auto &&value) {
        row[column].setValue(std::forward<decltype(value)>(value));
    };
    const auto clear = [&row](std::initializer_list<TGridColumn> columns) {
        for (const TGridColumn column : columns)
            row[column] = QVariant();
    };
    row.driver = &driver;
    const TQOR_User *person = driver.GetUser();
    set(TGridColumn::Number, rowIndex + 1);
    set(TGridColumn::VehicleNr, static_cast<int>(driver.GetPosition(raceType)));
    set(TGridColumn::Driver, person != nullptr ? person->GetDisplayName() : QString());
    set(TGridColumn::Transponder, driver.IsCurrentTransponderSet() ? driver.GetCurrentTransponder() : QString());
    set(TGridColumn::Club, driver.GetClub() != nullptr ? driver.GetClub()->GetName() : QString());
    set(TGridColumn::Country, person != nullptr ? person->GetCountry() : QString());
    set(TGridColumn::PilotNumber, static_cast<uint32_t>(driver.GetPilotNr()));
    set(TGridColumn::Team, RaceServices().GetTeamName(driver.GetTeamId()));
    set(TGridColumn::Section, m_section != nullptr ? m_section->GetPilotSectionCode(driver) : QString());

    auto *result = dynamic_cast<TCore_RaceResults *>(driver.GetCurrentResult());
    if (result == nullptr) {
        clear({TGridColumn::Index, TGridColumn::Record, TGridColumn::Progress, TGridColumn::Info, TGridColumn::Trend,
               TGridColumn::BestN, TGridColumn::Rounds, TGridColumn::RoundTime, TGridColumn::AbsolutTime,
               TGridColumn::BestTime, TGridColumn::MediumTime, TGridColumn::Forecast, TGridColumn::Deviation,
               TGridColumn::DelayFirst, TGridColumn::DelayNext, TGridColumn::Speed, TGridColumn::Voltage,
               TGridColumn::Temperatur});
        return;
    }
    result->SetPosition(static_cast<uint32_t>(rowIndex + 1));
    set(TGridColumn::Index, static_cast<int>(result->GetDisplayState()));
    set(TGridColumn::Record, static_cast<int>(result->GetMarker()));
    set(TGridColumn::Progress, result->ProgressPercent());
    set(TGridColumn::Info, result->GetStateMark());
    set(TGridColumn::Trend, result->GetTrendMark());
    if (!options.online)
        set(TGridColumn::BestN, options.bestNCalculation == 1 ? result->BestNAverage().ToShortText()
                                                              : result->BestNTime().ToShortText());
    else
        clear({TGridColumn::BestN});
    set(TGridColumn::Rounds, result->GetLaps());
    set(TGridColumn::RoundTime, result->LastLapTime().ToShortText());
    set(TGridColumn::AbsolutTime, result->EndTime().ToShortHourText());
    set(TGridColumn::BestTime, result->BestTime().ToShortText());
    set(TGridColumn::MediumTime, result->MediumTime().ToShortText());
    set(TGridColumn::Forecast, result->GetForecastText());
    set(TGridColumn::Deviation, result->StandardDeviation().ToShortText());
    set(TGridColumn::DelayFirst, result->GetGapToLeaderText());
    set(TGridColumn::DelayNext, result->GetGapToPreviousText());
    set(TGridColumn::Speed, result->GetSpeedText());
    if (!options.online) {
        set(TGridColumn::Voltage, result->GetVoltageText());
        set(TGridColumn::Temperatur, result->GetTemperatureText());
    } else {
        clear({TGridColumn::Voltage, TGridColumn::Temperatur});
    }
}
