#include "race/FinalRaceManager.h"

#include "model/FinalLetters.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"
#include "race/TableManager.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// The final modes of the final scheme.
constexpr uint8_t kLevelFinals = 0;   // main final, 1/2, 1/4 ... finals
constexpr uint8_t kAbcMixFinals = 1;  // the same levels, ABC mix
constexpr uint8_t kLetterFinals = 2;  // final heats by letter: finals, then mix finals
constexpr uint8_t kNoFinals = 3;

bool ByLevel(uint8_t finalMode) { return finalMode == kLevelFinals || finalMode == kAbcMixFinals; }

// Whether the group of that letter is a mix final of the final heats: its
// letter comes after the last final letter (an empty one counts as "A").
bool IsMixFinal(const TQOR_F_Scheme &scheme, uint8_t letterIndex)
{
    const QString &last = scheme.GetUntilMixFinal();
    const uint8_t lastCode = last.isEmpty() ? uint8_t('A') : uint8_t(last.at(0).unicode() & 0xFF);
    return lastCode < IndexToLetterCode(letterIndex);
}

// The after time of the heats of the final mode, the one the race clock
// runs too: the final heats have their own, and without finals there is
// none.
uint32_t AfterSeconds(const TQOR_F_Scheme &scheme)
{
    const uint8_t mode = scheme.GetFinalMode();
    if (mode == kNoFinals)
        return 0;
    const int seconds =
        mode == kLetterFinals ? DurationSeconds(scheme.GetExtAfterTime()) : scheme.GetAfterTimeSeconds();
    return static_cast<uint32_t>(std::max(0, seconds));
}

} // namespace

TRace_FinalRaceManager::TRace_FinalRaceManager(TCore_RaceManager &raceManager)
    : TRace_HeatRaceManager(raceManager, TGroupType::gtFinal)
{
}

TQOR_F_Scheme *TRace_FinalRaceManager::FinalScheme() const
{
    const TQOR_Section *section = GetSection();
    const TQOR_Rule *rule = section != nullptr ? section->GetRule() : nullptr;
    return rule != nullptr ? rule->GetFinalScheme() : nullptr;
}

uint16_t TRace_FinalRaceManager::LapLimit(const TQOR_Group &group) const
{
    const TQOR_F_Scheme *scheme = FinalScheme();
    if (scheme == nullptr)
        return 0;
    const uint8_t mode = scheme->GetFinalMode();
    if (ByLevel(mode))
        return scheme->GetMaxLaps(group.GetFinalLevel());
    if (mode == kLetterFinals)
        return scheme->GetExtMaxLaps(group.GetLetterIndex());
    return 0;
}

TRace_HeatRaceManager::TPhaseSettings TRace_FinalRaceManager::PhaseSettings() const
{
    TPhaseSettings settings;
    const TQOR_F_Scheme *scheme = FinalScheme();
    if (scheme == nullptr)
        return settings;
    settings.startMode = static_cast<uint8_t>(scheme->GetStartMode());
    settings.endMode = scheme->GetEndMode();
    // A final has no delay time: a delay start's other drivers start at the
    // end of the start phase.
    settings.delaySeconds = 0;
    settings.afterSeconds = AfterSeconds(*scheme);
    if (const TQOR_Group *group = CurrentGroup())
        settings.lapLimit = LapLimit(*group);
    // No best-N laps: the finals rank by laps and time.
    settings.bestLapsMode = 0;
    settings.startOrder = scheme->GetFinalMode() == kLetterFinals ? scheme->GetExtStartOrder() : 0;
    return settings;
}

uint32_t TRace_FinalRaceManager::PilotKeyOf(const TQOR_UserAdds &driver, const TQOR_Group &group) const
{
    return driver.GetPilotKeyFull(group.GetFinalLevel(), group.GetLetterIndex(), TGroupType::gtFinal);
}

void TRace_FinalRaceManager::EnsureDriverHeats(TQOR_UserAdds &driver, const TQOR_Group &group) const
{
    if (const TQOR_Section *section = GetSection())
        section->CreateFinalHeatsForPilot(group, driver);
    driver.SelectFinalHeat(group.GetKey(), group.GetCurrentHeat());
}

void TRace_FinalRaceManager::AssignPilotKey(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t key) const
{
    driver.SetPilotKey(0, TGroupType::gtFinal);
    driver.SetPilotKeyFull(key, group.GetFinalLevel(), TGroupType::gtFinal, group.GetLetterIndex());
}

// ---- Heat start ----

void TRace_FinalRaceManager::IntervalStart()
{
    if (GetSection() != nullptr)
        m_intervalArmed = true;
}

// ---- The grid ----

TRace_GridOptions TRace_FinalRaceManager::GridOptions() const
{
    TRace_GridOptions options;
    const TQOR_F_Scheme *scheme = FinalScheme();
    const TQOR_Group *group = CurrentGroup();
    if (scheme == nullptr || group == nullptr || scheme->GetFinalMode() == kNoFinals)
        return options;
    // The warm-up of a main final may list only its direct qualifiers.
    const TQOR_Heat *heat = group->GetCurrentHeat();
    options.maxRows = group->GetListedCount(heat == nullptr || !heat->IsWarmUp());
    return options;
}

void TRace_FinalRaceManager::OrderGrid(TQOR_Group &group, TRaceState raceState)
{
    const TQOR_F_Scheme *scheme = FinalScheme();
    const uint8_t mode = scheme != nullptr ? scheme->GetFinalMode() : kNoFinals;
    if (mode == kNoFinals) {
        // Without finals there is no heat whose order or listed count could
        // be taken: the grid shows every driver of the group by start
        // position.
        group.SortPilots(RankingSort::kStartPosition, true);
        return;
    }
    if (ByLevel(mode) && !IsRunning(raceState))
        group.RenumberPositions();
    TRace_HeatRaceManager::OrderGrid(group, raceState);
}

void TRace_FinalRaceManager::ApplyStartOrder(TQOR_Group &group, const TPhaseSettings &settings)
{
    // Only the final heats by letter have a start order (see PhaseSettings).
    const TQOR_Heat *heat = group.GetCurrentHeat();
    if (heat == nullptr || heat->GetHeatNumber() < 2)
        return;
    switch (settings.startOrder) {
    case 1: OrderByPreviousHeat(group); break;
    case 2:
        if (TQOR_Section *section = GetSection()) {
            RaceManager().TableManager().BuildFinalTable(section);
            OrderByList(group, section->FinalClassification());
        }
        break;
    default: break;
    }
}

void TRace_FinalRaceManager::OrderByPreviousHeat(TQOR_Group &group) const
{
    const TQOR_Heat *heat = group.GetCurrentHeat();
    const int number = static_cast<int>(heat->GetHeatNumber());
    const int kind = heat->IsWarmUp() ? HeatKind::kWarmUp : HeatKind::kRace;
    // The group and its drivers look at the previous heat for the sort, and
    // at the current one again afterwards, whatever happens in between.
    group.SelectFinalHeat(number - 1, kind);
    const auto restore = qScopeGuard([&group, number, kind] { group.SelectFinalHeat(number, kind); });
    if (IsStarted(group.GetCurrentHeat()))
        SortStartedHeat(group, 0);
}

// ---- End of the heat ----

uint8_t TRace_FinalRaceManager::StoredBestNCount(const TQOR_F_Scheme &scheme, const TQOR_Group &group) const
{
    if (scheme.GetFinalMode() != kLetterFinals)
        return 0;
    // The final heats keep the counted heats of a final or of a mix final.
    const uint32_t count = IsMixFinal(scheme, group.GetLetterIndex()) ? scheme.GetExtMixCountedHeats()
                                                                      : scheme.GetExtFinalCountedHeats();
    return static_cast<uint8_t>(count);
}

bool TRace_FinalRaceManager::ResultsKeyOf(const TQOR_Group &group, TResultsKey &key) const
{
    const TQOR_F_Scheme *scheme = FinalScheme();
    if (scheme == nullptr || scheme->GetFinalMode() == kNoFinals)
        return false;
    const TQOR_Heat *heat = group.GetCurrentHeat();
    key.heatNumber = heat != nullptr ? heat->GetHeatNumber() : 0;
    key.training = heat != nullptr && heat->IsWarmUp();
    key.bestNCount = StoredBestNCount(*scheme, group);
    key.bestNMode = 0;
    return true;
}
