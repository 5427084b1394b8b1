#include "race/BaseRaceManager.h"

#include "race/RaceManager.h"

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

int TRace_BaseRaceManager::IndexInGrid(const TQOR_UserAdds *, const TQOR_Group &) { return -1; }

void TRace_BaseRaceManager::RefreshGrid(TQOR_Group *, TGroupType, bool, const TRace_GridOptions &,
                                        const std::function<void(TQOR_Group &)> &)
{
}

TRace_GridRow TRace_BaseRaceManager::BuildRow(TQOR_UserAdds &driver, TQOR_Group &, TGroupType, int,
                                              const TRace_GridOptions &) const
{
    TRace_GridRow row;
    row.driver = &driver;
    return row;
}
