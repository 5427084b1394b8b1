#include "race/BaseRaceManager.h"

#include "model/Club.h"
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
            std::vector<TRace_GridRow> rows;
            rows.reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                if (TQOR_UserAdds *driver = ranking.at(i))
                    rows.push_back(BuildRow(*driver, *group, raceType, static_cast<int>(rows.size()), options));
            m_grid.SetRows(std::move(rows));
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

TRace_GridRow TRace_BaseRaceManager::BuildRow(TQOR_UserAdds &driver, TQOR_Group &, TGroupType raceType, int rowIndex,
                                              const TRace_GridOptions &options) const
{
    TRace_GridRow row;
    row.driver = &driver;
    const TQOR_User *person = driver.GetUser();
    row[TGridColumn::Number] = rowIndex + 1;
    row[TGridColumn::VehicleNr] = static_cast<int>(driver.GetPosition(raceType));
    row[TGridColumn::Driver] = person != nullptr ? person->GetDisplayName() : QString();
    row[TGridColumn::Transponder] = driver.IsCurrentTransponderSet() ? driver.GetCurrentTransponder() : QString();
    row[TGridColumn::Club] = driver.GetClub() != nullptr ? driver.GetClub()->GetName() : QString();
    row[TGridColumn::Country] = person != nullptr ? person->GetCountry() : QString();
    row[TGridColumn::PilotNumber] = static_cast<uint32_t>(driver.GetPilotNr());
    row[TGridColumn::Team] = RaceServices().GetTeamName(driver.GetTeamId());
    row[TGridColumn::Section] = m_section != nullptr ? m_section->GetPilotSectionCode(driver) : QString();

    auto *result = dynamic_cast<TCore_RaceResults *>(driver.GetCurrentResult());
    if (result == nullptr)
        return row;
    result->SetPosition(static_cast<uint32_t>(rowIndex + 1));
    row[TGridColumn::Index] = static_cast<int>(result->GetDisplayState());
    row[TGridColumn::Record] = static_cast<int>(result->GetMarker());
    row[TGridColumn::Progress] = result->ProgressPercent();
    row[TGridColumn::Info] = result->GetStateMark();
    row[TGridColumn::Trend] = result->GetTrendMark();
    if (!options.online)
        row[TGridColumn::BestN] = options.bestNCalculation == 1 ? result->BestNAverage().ToShortText()
                                                                : result->BestNTime().ToShortText();
    row[TGridColumn::Rounds] = result->GetLaps();
    row[TGridColumn::RoundTime] = result->LastLapTime().ToShortText();
    row[TGridColumn::AbsolutTime] = result->EndTime().ToShortHourText();
    row[TGridColumn::BestTime] = result->BestTime().ToShortText();
    row[TGridColumn::MediumTime] = result->MediumTime().ToShortText();
    row[TGridColumn::Forecast] = result->GetForecastText();
    row[TGridColumn::Deviation] = result->StandardDeviation().ToShortText();
    row[TGridColumn::DelayFirst] = result->GetGapToLeaderText();
    row[TGridColumn::DelayNext] = result->GetGapToPreviousText();
    row[TGridColumn::Speed] = result->GetSpeedText();
    if (!options.online) {
        row[TGridColumn::Voltage] = result->GetVoltageText();
        row[TGridColumn::Temperatur] = result->GetTemperatureText();
    }
    return row;
}
