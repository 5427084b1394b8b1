/*
 * Takes the passings of a heat for one race type, counts them in the drivers' results, starts the
 * heat clocks, orders the grid and stores the results. PrepareHeat comes first: it clears the
 * clock flags and refused transponders and prepares each driver's result. A passing then goes from
 * AddPassing through FindDriver, or AddParticipantOnTheFly for an unknown transponder, to
 * CountPassing and EnterPassing, which picks the clock start by the group's start mode. The end of
 * the start phase or of a delay comes in through OnStartPhaseEnd and OnDelayEnd, and both share
 * StartWaitingClocks with the passings. StoreHeat writes the results in one transaction and clears
 * the clock flags once it is committed.
 */
#include "race/HeatRaceManager.h"

#include "common/Placeholders.h"
#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/phases/FinalManager.h"
#include "model/Group.h"
#include "model/phases/GroupManager.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/StartOrder.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "platform/SystemMessages.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"
#include "race/TableManager.h"
#include "race/TxManager.h"

#include <QScopeGuard>

#include <climits>
#include <exception>

namespace {

QString ErrorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

// The start modes of the phase schemes.
constexpr uint8_t kSingleStartMode = 0;
// Here a result's clock hangs on the race start set in PrepareDriver, so a passing in this mode
// starts no other driver's clock.
constexpr uint8_t kGroupStartMode = 1;
// The first driver to complete one lap arms a single delay for the group; the waiting clocks start
// when the delay timer ends.
constexpr uint8_t kDelayStartMode = 2;
// Also the upper bound AddManualLap tests before it puts a lap on the heat clock. The first
// passing arms this mode once per heat.
constexpr uint8_t kIntervalStartMode = 3;

// Without a current heat the number is 0, which the start orders treat like a first heat: there is
// no previous heat to order by.
uint32_t HeatNumberOf(const TQOR_Group &group)
{
    return group.GetCurrentHeat() != nullptr ? group.GetCurrentHeat()->GetHeatNumber() : 0;
}

} // namespace

TRace_HeatRaceManager::TRace_HeatRaceManager(TCore_RaceManager &raceManager, TGroupType raceType)
    : TRace_BaseRaceManager(raceManager), m_raceType(raceType)
{
}

// The persons in m_temporaryDrivers own the drivers made on the fly, and they are freed right
// after this body ends. Groups and classification lists hold plain pointers to these drivers, so
// the pointers have to be taken out here first.
TRace_HeatRaceManager::~TRace_HeatRaceManager()
{
    if (m_temporaryDrivers.empty())
        return;
    // The groups and lists of the sections the race manager still holds
    // must not keep a driver that is freed here.
    const TRace_SectionManager &sections = RaceManager().GetSectionManager();
    for (int s = 0; s < sections.GetSectionCount(); ++s) {
        TQOR_Section *section = sections.GetSection(s);
        if (section == nullptr)
            continue;
        // The final manager is reached through a reference and the others through a pointer, so
        // the cast gives both branches one type. The pointer may be null and is tested in the
        // loop.
        TRace_PhaseManager *phase = m_raceType == TGroupType::gtFinal
                                        ? static_cast<TRace_PhaseManager *>(&section->GetFinalManager())
                                        : section->GetGroupManager(m_raceType);
        TQOR_UserAddsList *classification = section->Classification(m_raceType);
        for (const auto &person : m_temporaryDrivers)
            for (int p = 0; p < person->GetPilotCount(); ++p) {
                TQOR_UserAdds *driver = person->GetPilot(p);
                if (phase != nullptr)
                    for (int g = 0; g < phase->GetGroupCount(); ++g)
                        if (TQOR_Group *group = phase->GetGroup(g); group != nullptr && group->ContainsParticipant(driver))
                            group->RemoveParticipant(driver, false);
                // A table build may have listed the driver while the heat ran, so the
                // classification is searched as well as the groups.
                if (classification != nullptr && classification->IndexOf(driver) >= 0)
                    classification->Remove(driver);
            }
    }
}

// Finals keep their groups in the section's final manager, the other race types in a group manager
// per type. A group comes back only with a section set, so callers that got one may use
// GetSection() without a further test.
TQOR_Group *TRace_HeatRaceManager::CurrentGroup() const
{
    TQOR_Section *section = GetSection();
    if (section == nullptr)
        return nullptr;
    if (m_raceType == TGroupType::gtFinal)
        return section->GetFinalManager().GetCurrentGroup();
    TRace_GroupManager *groups = section->GetGroupManager(m_raceType);
    return groups != nullptr ? groups->GetCurrentGroup() : nullptr;
}

QString TRace_HeatRaceManager::MessageTitle() const
{
    switch (m_raceType) {
    case TGroupType::gtPractice: return QStringLiteral("Practice Race Manager");
    case TGroupType::gtTraining: return QStringLiteral("Training Race Manager");
    case TGroupType::gtQualy: return QStringLiteral("Qualy Race Manager");
    case TGroupType::gtFinal: return QStringLiteral("Final Race Manager");
    default: return QStringLiteral("Race Manager");
    }
}

TQOR_PhaseScheme *TRace_HeatRaceManager::Scheme() const
{
    return PhaseSchemeOf(GetSection(), m_raceType);
}

// Read from the scheme anew at each call, so a changed scheme takes effect within a running heat.
// Without a scheme the struct's defaults come back.
TRace_HeatRaceManager::TPhaseSettings TRace_HeatRaceManager::PhaseSettings() const
{
    TPhaseSettings settings;
    const TQOR_PhaseScheme *scheme = Scheme();
    if (scheme == nullptr)
        return settings;
    settings.startMode = static_cast<uint8_t>(scheme->GetStartMode());
    settings.endMode = scheme->GetEndMode();
    // Clamped before the cast: a delay of -1 would otherwise become 4294967295 seconds.
    settings.delaySeconds = static_cast<uint32_t>(std::max(0, scheme->GetDelayTimeSeconds()));
    settings.afterSeconds = static_cast<uint32_t>(std::max(0, scheme->GetAfterTimeSeconds()));
    settings.lapLimit = static_cast<uint16_t>(scheme->GetMaxLaps());
    settings.bestLapsMode = static_cast<uint8_t>(scheme->GetBestLapsMode());
    settings.bestLapsCount = static_cast<uint8_t>(scheme->GetBestLapsCount());
    settings.bestLapsConsecutive = scheme->GetBestLapsConsecutive();
    settings.bestNCalculation = scheme->GetBestLapsCalculation();
    settings.heatCount = scheme->GetHeatCount();
    settings.startOrder = scheme->GetStartOrder();
    return settings;
}

// Laps and results are stored under this key. CountPassing, AddManualLap and StoreHeat all ask
// here, which keeps a lap and its result under the same driver key.
uint32_t TRace_HeatRaceManager::PilotKeyOf(const TQOR_UserAdds &driver, const TQOR_Group &) const
{
    return driver.GetPilotKey(m_raceType);
}

TRace_GridOptions TRace_HeatRaceManager::GridOptions() const
{
    TRace_GridOptions options;
    options.bestNCalculation = PhaseSettings().bestNCalculation;
    return options;
}

void TRace_HeatRaceManager::PostWarning(int textId, const QString &fallback, const QVariantList &values,
                                        int lifetimeMs) const
{
    ICore_SystemMessages *messages = RaceManager().SystemMessages();
    if (messages == nullptr)
        return;
    // The text is filled in now and captured by value, so later changes to the driver or the
    // transponder do not alter a warning that waits for the storing.
    const QString text = FillPlaceholders(TextOr(RaceServices().GuiTexts(), textId, fallback), values);
    // Told once the passing that gives it is stored.
    RaceManager().AfterStored([messages, title = MessageTitle(), text, lifetimeMs] {
        if (lifetimeMs > 0)
            messages->PostTimedText(smWarning, title, text, lifetimeMs);
        else
            messages->PostText(smWarning, title, text);
    });
}

// ---- Heat start ----

void TRace_HeatRaceManager::PrepareDriver(TQOR_UserAdds &driver, const TQOR_Group &group, uint32_t raceSeconds,
                                          uint8_t startMode, uint8_t endMode, bool allPilotNumbers,
                                          const QDateTime &startTime)
{
    // A driver without a result, or a start mode above 3, is left as it is.
    TCore_RaceResults *result = ResultOf(driver);
    if (result == nullptr || startMode > 3)
        return;
    const TPhaseSettings settings = PhaseSettings();
    result->SetContext(&RaceManager());
    // The driver's own number is handed on only when the whole group has numbers, otherwise 0 for
    // each driver, so one group does not mix both kinds.
    result->PrepareHeat(raceSeconds, settings.delaySeconds, settings.afterSeconds, static_cast<uint8_t>(m_raceType),
                        startMode, endMode, settings.lapLimit, group.GetGridNumber(driver),
                        allPilotNumbers ? driver.GetPilotNr() : 0, startMode == 1, startTime);
    // The race's own start: its clock runs from the tick read with it (the
    // heat was stored in between, which may take a while).
    if (startMode == 1 && startTime == RaceManager().GetStartTime())
        result->SetStartTime(startTime, static_cast<int64_t>(RaceManager().GetStartTick()));
}

// Sets the heat up anew: flags and refused transponders, then the drivers, then the start phase
// timer. The flags are cleared even without a group. If m_active stayed set from the last heat,
// StartClocks would return at once and the first passing would start no clocks.
void TRace_HeatRaceManager::PrepareHeat(uint32_t resultRaceSeconds, uint8_t startMode, uint8_t endMode,
                                        const QDateTime &startTime)
{
    m_active = m_delayArmed = m_intervalArmed = false;
    m_refusedTransponders.clear();
    TQOR_Group *group = CurrentGroup();
    if (group == nullptr)
        return;
    const bool allPilotNumbers = group->AllHavePilotNumbers(true);
    // Lives until the function returns, so preparing many drivers does not refresh the display for
    // each of them.
    const TCore_RaceManager::TRefreshPause refreshOnceAtTheEnd(RaceManager());
    for (int i = 0; i < group->GetParticipantCount(); ++i) {
        TQOR_UserAdds *driver = group->GetParticipant(i);
        if (driver == nullptr || startMode > 3)
            continue;
        PrepareDriver(*driver, *group, resultRaceSeconds, startMode, endMode, allPilotNumbers, startTime);
        const TQOR_Participant *record = driver->GetParticipant();
        if (TCore_RaceResults *result = ResultOf(*driver); result != nullptr && record != nullptr &&
                                                            record->HasPunishment(6)) {
            // Set after PrepareDriver, so the marks land on a result that is already prepared for
            // this heat.
            result->SetOutOfRace(true, true);
            result->SetPunishmentFlag(true, 6);
        }
    }
    // These two modes wait for a first passing. The track's start delay limits that wait: when the
    // timer ends, OnStartPhaseEnd starts the clocks still waiting. The group's own track goes
    // before the section's.
    if (startMode == 0 || startMode == 2) {
        const TQOR_Track *track = group->GetTrack() != nullptr ? group->GetTrack() : GetSection()->GetTrack();
        const TQOR_G_Scheme *trackScheme = track != nullptr ? track->GetGScheme() : nullptr;
        const int seconds = trackScheme != nullptr ? DurationSeconds(trackScheme->GetStartDelay()) : 0;
        // Seconds to milliseconds: a start delay of 30 gives 30000. With 0, or without a track
        // scheme, the timer stays off and the clocks wait for a passing.
        StartPhaseTimer().SetInterval(static_cast<uint32_t>(std::max(0, seconds)) * 1000);
        StartPhaseTimer().SetEnabled(seconds > 0);
    }
}

// ---- Passings ----

TQOR_UserAdds *TRace_HeatRaceManager::FindDriver(TQOR_Group &group, const TQOR_Lap &lap, int32_t &clubNumber)
{
    // Looks for the transponder among the group's drivers first and falls back to the club
    // transponder number, which stands for a place in the group. The order matters: a driver's own
    // transponder wins over a club number that would point to another place.
    const QString &tx = lap.GetTxNr();
    TQOR_UserAdds *driver = group.FindParticipantByTransponder(tx, static_cast<uint16_t>(lap.GetCarId()));
    const bool clubTx = RaceManager().RaceConfig().ClubTxEnabled;
    if (driver != nullptr) {
        if (!tx.isEmpty() && driver->GetTempTransponder() == tx) {
            // -1 tells the caller that the driver was found by the temporary transponder and not
            // by a club number.
            clubNumber = -1;
            if (clubTx) {
                const TQOR_User *person = driver->GetUser();
                PostWarning(TextId(0x2B02),
                            QStringLiteral("Attention:\nYour ClubTransponder Set is set to active and Pilot %s is "
                                           "counting with his temporary Transponder (%s)!"),
                            {person != nullptr ? person->GetDisplayName() : QString(), tx}, 10000);
            }
        }
        return driver;
    }
    // A transponder refused once in this heat is not looked up again; PrepareHeat empties the set
    // for the next heat.
    if (!clubTx || m_refusedTransponders.contains(tx))
        return nullptr;
    const TCore_TxManager *txManager = RaceManager().GetTxManager();
    clubNumber = txManager != nullptr ? txManager->FindTransponderNumber(tx) : 0;
    if (clubNumber <= 0)
        return nullptr;
    // Club numbers count from 1 and places from 0: club transponder 3 belongs to the driver at
    // index 2.
    driver = group.GetParticipant(clubNumber - 1);
    if (driver == nullptr) {
        PostWarning(TextId(0x520E), QStringLiteral("The club transponder %s has no driver in this group."), {tx}, 0);
        return nullptr;
    }
    // Two different transponders have now led to the same driver. The driver is warned, yet the
    // passing still counts and the new transponder becomes the current one.
    if (!driver->GetCurrentTransponder().isEmpty() && driver->GetCurrentTransponder() != tx) {
        const TQOR_User *person = driver->GetUser();
        PostWarning(TextId(0x2B01), QStringLiteral("%s has 2 active Transponders:\n\nTX1: %s\nTX2: %s"),
                    {person != nullptr ? person->GetDisplayName() : QString(), driver->GetCurrentTransponder(), tx},
                    5000);
    }
    driver->SetCurrentTransponder(tx);
    return driver;
}

// The entry for a passing from the timing side. It lets no exception out: a failure is logged and
// answered with null, the same answer as for a passing without a driver. clubNumber is set by
// FindDriver.
TQOR_UserAdds *TRace_HeatRaceManager::AddPassing(TQOR_Lap &lap, TRaceState raceState, int32_t &clubNumber)
{
    try {
        TQOR_Group *group = CurrentGroup();
        if (GetSection() == nullptr || group == nullptr)
            return nullptr;
        const uint8_t groupStartMode = group->GetStartMode();
        // Group and heat are written to the lap before the driver is looked up, so a passing that
        // finds no driver carries them too.
        lap.SetGroupId(group->GetKey());
        if (const TQOR_Heat *heat = group->GetCurrentHeat()) {
            lap.SetHeatNr(heat->GetHeatNumber());
            lap.SetTraining(heat->IsWarmUp());
        }
        TQOR_UserAdds *driver = FindDriver(*group, lap, clubNumber);
        // A new driver may still join while the race is prepared, but not when it is idle or over,
        // where a stray transponder would add a participant to a heat nobody is driving.
        if (driver == nullptr && raceState != TRaceState::rsRaceOver && raceState != TRaceState::rsIdle &&
            RaceManager().MayAddDriver())
            driver = AddParticipantOnTheFly(*group, lap.GetTxNr(), lap.GetCarId(), PhaseSettings().startMode);
        if (driver == nullptr)
            return nullptr;
        CountPassing(*driver, *group, lap, raceState, groupStartMode);
        return driver;
    } catch (const std::exception &error) {
        RaceManager().LogInfo(MessageTitle() + QStringLiteral(": passing not taken: ") + ErrorText(error));
    } catch (...) {
        RaceManager().LogInfo(MessageTitle() + QStringLiteral(": passing not taken"));
    }
    return nullptr;
}

// Tells the loop event before anything else, so it is reported even for a driver without a result.
// The counting itself runs as a callback of EnterStored.
void TRace_HeatRaceManager::CountPassing(TQOR_UserAdds &driver, TQOR_Group &group, TQOR_Lap &lap,
                                         TRaceState raceState, uint8_t groupStartMode)
{
    RaceManager().Dispatcher().PostLoopPassed();
    lap.SetPilotId(PilotKeyOf(driver, group));
    TCore_RaceResults *result = ResultOf(driver);
    if (result == nullptr)
        return;
    if (!IsStarted(group.GetCurrentHeat()) && raceState == TRaceState::rsPrepared)
        result->SetDisplayState(TCore_RaceResults::dsManager);

    // The laps row and its grid position go in together: one commit per
    // passing.
    EnterStored(*result, lap, raceState,
                [&] { EnterPassing(driver, group, *result, lap, raceState, groupStartMode); });
}

// Counts the lap by the group's start mode, then updates what is shown. AddLap must come before
// StartClocks and DelayStart, since both test for a lap count of exactly 1 and take the time of
// the passing just entered.
void TRace_HeatRaceManager::EnterPassing(TQOR_UserAdds &driver, TQOR_Group &group, TCore_RaceResults &result,
                                         TQOR_Lap &lap, TRaceState raceState, uint8_t groupStartMode)
{
    // A passing off its device's clock is stored uncounted and starts no
    // clock, delay or interval.
    switch (lap.IsOffClock() ? uint8_t(255) : groupStartMode) {
    // 255 lies outside the start modes 0 to 3, so an off-clock passing shares no branch with them.
    case 255: result.AddLap(lap); break;
    case 0:
        result.AddLap(lap);
        StartClocks(driver);
        break;
    case 1: result.AddGroupStartLap(lap, static_cast<uint8_t>(m_raceType)); break;
    case 2:
        result.AddLap(lap);
        DelayStart(driver);
        break;
    case 3:
        result.AddLap(lap);
        IntervalStart();
        break;
    default: break;
    }
    // The lap is stored and counted now: a failing display must not undo
    // it.
    try {
        // The order matters: a grid sorted by the best-N time needs the new time before the
        // refresh, and the lap's position is read after the refresh has ordered the grid.
        UpdateBestLapsTime(driver, group);
        RefreshAfterPassing(raceState, driver);
        lap.SetLapPosition(result.GetPosition());
    } catch (const std::exception &error) {
        RaceManager().LogInfo(MessageTitle() + QStringLiteral(": after the passing: ") + ErrorText(error));
    }
}

// Enters a lap by hand for the driver at a place of the running group. It returns the driver when
// the lap was taken and null when there is no such driver or a step threw; a failure is logged
// with the car number.
TQOR_UserAdds *TRace_HeatRaceManager::AddManualLap(int number, TQOR_Lap &lap, TRaceState raceState)
{
    try {
        TQOR_Group *group = RaceManager().GetRunningGroup(m_raceType);
        // Car numbers count from 1: car 1 is the participant at index 0.
        TQOR_UserAdds *driver = group != nullptr ? group->GetParticipant(number - 1) : nullptr;
        TCore_RaceResults *result = driver != nullptr ? ResultOf(*driver) : nullptr;
        if (result == nullptr)
            return nullptr;
        lap.SetManualLap(true);
        lap.SetPilotId(PilotKeyOf(*driver, *group));
        lap.SetGroupId(group->GetKey());
        if (const TQOR_Heat *heat = group->GetCurrentHeat()) {
            lap.SetHeatNr(heat->GetHeatNumber());
            lap.SetTraining(heat->IsWarmUp());
        }
        const uint8_t startMode = group->GetStartMode();
        // In a final a hand-entered lap arms neither the delay nor the interval; it is counted and
        // nothing more. A single start does start the clocks, in a final too.
        const bool final = m_raceType == TGroupType::gtFinal;
        const auto raceType = static_cast<uint8_t>(m_raceType);
        // The laps row and its position are stored in one transaction; a
        // commit that fails takes the counted lap back.
        EnterStored(*result, lap, raceState, [&] {
            // The hand-entered passing on the heat clock, as of the press.
            if (startMode <= kIntervalStartMode)
                lap.SetLapTime(result->CurrentRaceTime(startMode));
            switch (startMode) {
            case kSingleStartMode:
                result->AddManualLap(lap);
                StartClocks(*driver);
                break;
            case kGroupStartMode: result->AddGroupStartManualLap(lap, raceType); break;
            case kDelayStartMode:
                result->AddManualLap(lap);
                if (!final)
                    DelayStart(*driver);
                break;
            case kIntervalStartMode:
                result->AddManualLap(lap);
                if (!final)
                    IntervalStart();
                break;
            default:
                // A final without start mode counts nothing.
                break;
            }
            // Refreshed inside the stored step, so the position read next belongs to the new order
            // and goes into the same transaction as the lap.
            RaceManager().RefreshRaceDisplay(true);
            lap.SetLapPosition(result->GetPosition());
        });
        return driver;
    } catch (const std::exception &error) {
        RaceManager().LogInfo(QStringLiteral("Manual lap for car %1 not taken: %2").arg(number).arg(ErrorText(error)));
    } catch (...) {
        RaceManager().LogInfo(QStringLiteral("Manual lap for car %1 not taken").arg(number));
    }
    return nullptr;
}

// Recomputes the best-N time from the laps in the result, so these must be loaded when it is
// called. It works in best-laps mode 1 and from the first valid lap on.
void TRace_HeatRaceManager::UpdateBestLapsTime(TQOR_UserAdds &driver, TQOR_Group &group)
{
    TCore_RaceResults *result = ResultOf(driver);
    const TPhaseSettings settings = PhaseSettings();
    if (result == nullptr || settings.bestLapsMode != 1 || result->CountValidLaps() == 0)
        return;
    const uint32_t time = RaceServices().ComputeBestLapsTime(*result, group.GetTrack(), m_raceType,
                                                             group.GetStartMode(), settings.bestLapsCount,
                                                             settings.bestLapsConsecutive);
    result->BestNTime().SetMilliseconds(time);
}

// ---- Clocks ----

bool TRace_HeatRaceManager::StartWaitingClocks(int32_t offsetMs)
{
    // Starts the clocks that are not running yet and leaves the others alone, so repeated calls do
    // no harm. True means that at least one was started; callers restart the race clock on that
    // answer alone.
    TQOR_Group *group = CurrentGroup();
    if (group == nullptr)
        return false;
    bool any = false;
    for (int i = 0; i < group->GetParticipantCount(); ++i) {
        TCore_RaceResults *result = group->GetParticipant(i) ? ResultOf(*group->GetParticipant(i)) : nullptr;
        if (result != nullptr && !result->IsClockStarted()) {
            NoteClockStart(*result);
            result->StartClock(offsetMs);
            any = true;
        }
    }
    return any;
}

// The first driver with one lap starts the clocks of the whole group. m_active keeps the first
// laps of later drivers from doing so again, and a lap count other than 1 is ignored.
void TRace_HeatRaceManager::StartClocks(TQOR_UserAdds &driver)
{
    const TCore_RaceResults *result = ResultOf(driver);
    if (m_active || result == nullptr || result->GetLaps() != 1)
        return;
    // The passing came before the start phase ended, so the timer must not fire any more.
    StartPhaseTimer().SetEnabled(false);
    m_active = true;
    // (As of the passing, should it have waited to be stored.)
    m_clocksStartTime = RaceManager().Clock()->Now();
    m_clocksStartTick = RaceManager().Clock()->NowTick();
    // The others' clocks start at the first driver's passing time. The offset and the start tick
    // are kept for drivers made on the fly later, whose clocks must line up with the group's.
    m_clockOffsetMs = static_cast<int32_t>(result->LastPassingTime());
    // After OnStartPhaseEnd there may be no clock left waiting; the race clock then runs on
    // undisturbed.
    if (StartWaitingClocks(m_clockOffsetMs))
        RaceManager().RestartRaceClock();
}

// The first driver with one lap arms the delay; m_delayArmed makes later first laps pass without
// effect. The clocks themselves are started by OnDelayEnd.
void TRace_HeatRaceManager::DelayStart(TQOR_UserAdds &driver)
{
    const TCore_RaceResults *result = ResultOf(driver);
    if (GetSection() == nullptr || m_delayArmed || result == nullptr || result->GetLaps() != 1)
        return;
    m_delayArmed = true;
    const uint32_t delay = PhaseSettings().delaySeconds;
    // Start time and offset are fixed now, as of the passing, not when the timer ends. With a
    // passing at 2000 ms and a delay of 5 s, the start tick lies 5000 ms ahead and the offset is
    // 7000 ms.
    m_clocksStartTime = RaceManager().Clock()->Now().addSecs(delay);
    m_clocksStartTick = RaceManager().Clock()->NowTick() + uint64_t(delay) * 1000;
    m_clockOffsetMs = static_cast<int32_t>(result->LastPassingTime() + delay * 1000);
    // Started once the passing is stored. A delay of 0 never ends: the
    // timer is not started at all.
    RaceManager().AfterStored([this, delay] {
        DelayTimer().SetInterval(delay * 1000);
        DelayTimer().SetEnabled(delay > 0);
    });
}

// Arms once per heat, whichever driver comes first and whatever the lap count. It starts no
// waiting clocks; it restarts the race clock, and that just for end modes 0 and 2.
void TRace_HeatRaceManager::IntervalStart()
{
    if (GetSection() == nullptr || m_intervalArmed)
        return;
    m_intervalArmed = true;
    const uint8_t endMode = PhaseSettings().endMode;
    if (endMode == 0 || endMode == 2)
        RaceManager().RestartRaceClock();
}

// Nobody has started the clocks by a passing in time, so the waiting ones start with offset 0. The
// timer is switched off first, so it ends once per heat.
void TRace_HeatRaceManager::OnStartPhaseEnd()
{
    StartPhaseTimer().SetEnabled(false);
    if (StartWaitingClocks(0)) {
        RaceManager().RestartRaceClock();
        RefreshDisplay(TRaceState::rsStarted, true);
    }
}

void TRace_HeatRaceManager::OnDelayEnd()
{
    DelayTimer().SetEnabled(false);
    // From here on a driver made on the fly gets a running clock at once, see
    // AddParticipantOnTheFly.
    m_active = true;
    if (StartWaitingClocks(m_clockOffsetMs))
        RaceManager().RestartRaceClock();
}

// ---- Drivers made on the fly ----

void TRace_HeatRaceManager::EnsureDriverHeats(TQOR_UserAdds &driver, const TQOR_Group &group) const
{
    // The driver needs a heat for each number up to the group's current one. With 3 heats in the
    // scheme and the group in heat 4, 4 are made; then the driver is set to the group's heat so
    // that both look at the same one.
    const uint32_t number = HeatNumberOf(group);
    const int count = static_cast<int>(std::max(PhaseSettings().heatCount, number));
    switch (m_raceType) {
    case TGroupType::gtPractice:
        driver.EnsurePracticeHeats(count);
        driver.SelectPracticeHeat(number);
        break;
    case TGroupType::gtTraining:
        driver.EnsureTrainingHeats(count);
        driver.SelectTrainingHeat(number);
        break;
    case TGroupType::gtQualy:
        driver.EnsureQualyHeats(count);
        driver.SelectQualyHeat(number);
        break;
    default: break;
    }
}

// Writes the key that PilotKeyOf reads for this race type; the two have to stay a pair.
void TRace_HeatRaceManager::AssignPilotKey(TQOR_UserAdds &driver, const TQOR_Group &, uint32_t key) const
{
    driver.SetPilotKey(key, m_raceType);
}

// Makes a person and a registration for an unknown transponder and puts the driver into the
// running heat. It returns null, with nothing left behind, for a refused transponder or when the
// group does not take the driver. The driver's heats are created before the result is asked for
// and prepared.
TQOR_UserAdds *TRace_HeatRaceManager::AddParticipantOnTheFly(TQOR_Group &group, const QString &transponder,
                                                             uint32_t carId, uint8_t startMode)
{
    if (m_refusedTransponders.contains(transponder))
        return nullptr;
    // A full group takes no further driver: refused once for the heat,
    // without a dummy key or a driver made for nothing.
    if (group.GetParticipantCount() >= TQOR_Group::kMaxDrivers) {
        m_refusedTransponders.insert(transponder);
        PostWarning(TextId(0x2B1F),
                    QStringLiteral("Transponder %s is not counted in this heat: the group is full (%d drivers)."),
                    {transponder, TQOR_Group::kMaxDrivers}, 0);
        return nullptr;
    }
    TNexus_ServerEngine &engine = RaceManager().Engine();
    auto person = std::make_unique<TQOR_User>(engine);
    person->SetLastName(QStringLiteral("%1/%2").arg(transponder).arg(carId));
    auto registration = std::make_unique<TQOR_UserAdds>(engine);
    registration->SetParticipant(std::make_unique<TQOR_Participant>(engine));
    if (GetSection() != nullptr)
        registration->SetSectionId(GetSection()->GetKey());
    // The registration moves into the person in the next step; this plain pointer stays valid
    // because the object itself does not move.
    TQOR_UserAdds *driver = registration.get();
    person->AddPilot(std::move(registration));
    EnsureDriverHeats(*driver, group);
    driver->SetTransponder1(transponder);
    driver->SetCarId(1, static_cast<uint16_t>(carId));
    driver->SetPlaceholder(true);
    if (group.AppendParticipant(driver, false) < 0)
        return nullptr; // the person and its registration are freed here
    // Taken after the group has accepted the driver, so a failed attempt uses up no dummy key.
    const auto key = static_cast<uint32_t>(RaceManager().RaceConfig().NextDummyPilotKey());
    driver->SetKey(key);
    AssignPilotKey(*driver, group, key);
    // The manager owns the person from now on. The group holds a plain pointer only, which the
    // destructor takes out again.
    m_temporaryDrivers.push_back(std::move(person));

    const TPhaseSettings settings = PhaseSettings();
    if (TCore_RaceResults *result = ResultOf(*driver); result != nullptr && startMode <= 3) {
        result->SetContext(&RaceManager());
        // Pilot number 0, no group start and no start time here; for start mode 1 the race's start
        // is set further down.
        result->PrepareHeat(RaceManager().GetClockSeconds(), settings.delaySeconds, settings.afterSeconds,
                            static_cast<uint8_t>(m_raceType), startMode, settings.endMode, settings.lapLimit,
                            group.GetGridNumber(*driver), 0, false, QDateTime());
        if (m_active) {
            // How long the clocks have run, on the monotonic clock (before
            // a delay start's end: negative).
            const int64_t since =
                static_cast<int64_t>(RaceManager().GetClock().NowTick()) - static_cast<int64_t>(m_clocksStartTick);
            // The rest of the race time for a driver who joins late: 300 s on the clock and clocks
            // running for 20 s give 280000 ms. When more time has passed than the race has, the
            // result is negative and is raised to 0 before the unsigned cast.
            const int64_t raceTime = int64_t(RaceManager().GetClockSeconds()) * 1000 - since;
            result->StartClockWithTime(m_clockOffsetMs, static_cast<uint32_t>(std::max<int64_t>(0, raceTime)));
        }
        if (startMode == 1)
            result->SetStartTime(RaceManager().GetStartTime(), static_cast<int64_t>(RaceManager().GetStartTick()));
    }
    // The main window adds the driver's correction panel.
    RaceManager().Dispatcher().PostParticipantAdded(group.GetGridNumber(*driver));
    return driver;
}

// ---- The grid ----

void TRace_HeatRaceManager::RefreshDisplay(TRaceState raceState, bool post)
{
    RefreshGrid(CurrentGroup(), post, GridOptions(),
                [this, raceState](TQOR_Group &group) { OrderGrid(group, raceState); });
}

bool TRace_HeatRaceManager::IsStarted(const TQOR_Heat *heat)
{
    return heat != nullptr && heat->GetHeatData() != nullptr && heat->GetHeatData()->IsStarted();
}

// A race that is over still counts as running here, so OrderGrid keeps a ranking on the grid and
// does not fall back to the start order.
bool TRace_HeatRaceManager::IsRunning(TRaceState raceState)
{
    return raceState == TRaceState::rsStarted || raceState == TRaceState::rsInterrupted ||
           raceState == TRaceState::rsRaceOver;
}

// Shared by the live grid and OrderByPreviousHeat, so a previous heat is ranked by the same
// measure as it was while it ran. Mode 1 sorts by the time UpdateBestLapsTime keeps.
void TRace_HeatRaceManager::SortStartedHeat(TQOR_Group &group, uint8_t bestLapsMode)
{
    if (bestLapsMode == 1)
        group.SortPilots(RankingSort::kBestN, false);
    else
        group.SortPilots(RankingSort::kResult, true);
}

// Three cases: the current heat has started and is ranked by its results; the race runs but this
// heat has no start yet, where mode 0 takes the configured ranking; otherwise the start grid is
// shown.
void TRace_HeatRaceManager::OrderGrid(TQOR_Group &group, TRaceState raceState)
{
    const TPhaseSettings settings = PhaseSettings();
    if (IsStarted(group.GetCurrentHeat())) {
        SortStartedHeat(group, settings.bestLapsMode);
    } else if (IsRunning(raceState)) {
        switch (settings.bestLapsMode) {
        case 0: group.SortByConfiguredRanking(); break;
        case 1: group.SortPilots(RankingSort::kBestN, true); break;
        default: group.SortPilots(RankingSort::kResult, true); break;
        }
    } else {
        // The start positions are the base order. ApplyStartOrder may change nothing, for example
        // with order 1 in heat 1, and this order then stands.
        group.SortPilots(RankingSort::kStartPosition, true);
        ApplyStartOrder(group, settings);
    }
}

// Orders 1 and 2 take the previous heat, 2 reversed; 3 takes the classification; these three need
// a heat before, hence number 2 or higher. Order 4 follows the start order list, and 5 works in
// qualifying alone, its first heat included.
void TRace_HeatRaceManager::ApplyStartOrder(TQOR_Group &group, const TPhaseSettings &settings)
{
    const uint32_t heatNumber = HeatNumberOf(group);
    const bool qualy = m_raceType == TGroupType::gtQualy;
    switch (settings.startOrder) {
    case 1:
    case 2:
        if (heatNumber >= 2)
            OrderByPreviousHeat(group, settings, settings.startOrder == 2);
        break;
    case 3:
        if (heatNumber >= 2)
            OrderByClassification(group, settings);
        break;
    case 4: OrderByStartOrderList(group); break;
    case 5:
        if (qualy)
            OrderByClassification(group, settings);
        break;
    default: break;
    }
}

void TRace_HeatRaceManager::SelectGroupHeat(TQOR_Group &group, int number) const
{
    switch (m_raceType) {
    case TGroupType::gtPractice: group.SelectPracticeHeat(number); break;
    case TGroupType::gtTraining: group.SelectTrainingHeat(number); break;
    case TGroupType::gtQualy: group.SelectQualyHeat(number); break;
    default: break;
    }
}

void TRace_HeatRaceManager::OrderByPreviousHeat(TQOR_Group &group, const TPhaseSettings &settings, bool reversed)
{
    // Read before the heat is switched; afterwards HeatNumberOf would give the previous heat and
    // the guard would restore the wrong one.
    const int number = static_cast<int>(HeatNumberOf(group));
    // The group and its drivers look at the previous heat for the sort, and
    // at the current one again afterwards, whatever happens in between.
    SelectGroupHeat(group, number - 1);
    const auto restore = qScopeGuard([this, &group, number] { SelectGroupHeat(group, number); });
    // A previous heat that was not started has no ranking to offer, so the start positions stay.
    // In heat 3 this looks at heat 2 and goes no further back.
    if (!IsStarted(group.GetCurrentHeat()))
        return;
    SortStartedHeat(group, settings.bestLapsMode);
    if (reversed)
        group.ReverseRanking();
}

// Drivers missing from the list get the rank INT_MAX and go behind the listed ones. Two missing
// drivers compare as equal, so neither asks to pass the other.
void TRace_HeatRaceManager::OrderByList(TQOR_Group &group, const TQOR_UserAddsList &list)
{
    auto rank = [&list](const TQOR_UserAdds *driver) {
        const int index = list.IndexOf(driver);
        return index >= 0 ? index : INT_MAX;
    };
    group.ReorderRanking([&rank](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
        return rank(later) < rank(earlier);
    });
}

// The table is built before its list is read, as the list holds the state of the last build.
// Finals have no case here and keep their order.
void TRace_HeatRaceManager::OrderByClassification(TQOR_Group &group, const TPhaseSettings &settings)
{
    TQOR_Section *section = GetSection();
    if (section == nullptr)
        return;
    TRace_TableManager &tables = RaceManager().TableManager();
    switch (m_raceType) {
    case TGroupType::gtPractice:
        tables.BuildPracticeTable(section);
        OrderByList(group, section->PracticeClassification());
        return;
    case TGroupType::gtTraining:
        tables.BuildTrainingTable(section);
        OrderByList(group, section->TrainingClassification());
        return;
    case TGroupType::gtQualy: break;
    default: return;
    }
    // The first qualifying heat has no qualifying results yet, so order 5 takes the training
    // classification. With 3 training heats in the scheme the build gets kind 2 and 3 heats,
    // without a training scheme 0 and 0.
    if (settings.startOrder == 5 && HeatNumberOf(group) <= 1) {
        const TQOR_Rule *rule = section->GetRule();
        const TQOR_T_Scheme *training = rule != nullptr ? rule->GetTrainingScheme() : nullptr;
        const auto heats = static_cast<uint8_t>(training != nullptr ? training->GetHeatCount() : 0);
        tables.BuildTrainingTable(section, heats > 0 ? 2 : 0, heats);
        OrderByList(group, section->TrainingClassification());
        return;
    }
    // The qualifying classification of another rule may order the heats;
    // the section gets its own rule back even when the build fails.
    TQOR_Rule *own = section->GetRule();
    TQOR_Rule *ranking = own != nullptr ? own->FindRankingListRule() : nullptr;
    if (ranking != nullptr) {
        section->SetRule(ranking);
        const auto restore = qScopeGuard([section, own] { section->SetRule(own); });
        tables.BuildQualyTable(section);
    } else {
        tables.BuildQualyTable(section);
    }
    // The section has its own rule back by now, but the list still holds the order built under the
    // ranking rule.
    OrderByList(group, section->QualyClassification());
}

// Works on a copy of the ranking and hands the finished order to the group at the end. Without an
// active list for this heat the start positions stay.
void TRace_HeatRaceManager::OrderByStartOrderList(TQOR_Group &group)
{
    const TQOR_StartOrder *order = RaceManager().StartOrders().FindActiveByHeatIndex(static_cast<int>(HeatNumberOf(group)));
    if (order == nullptr)
        return;
    QList<TQOR_UserAdds *> rows = group.GetRankingView();
    const int count = static_cast<int>(rows.size());
    // Each move puts one driver into its slot; a list that names a slot
    // twice could move drivers back and forth, so the passes are capped.
    for (int pass = 0; pass <= count * count; ++pass) {
        bool moved = false;
        for (int i = 0; i < count && !moved; ++i) {
            // Slots count from 0, and one outside the group is ignored. With A, B, C and the slots
            // 2, 0, 1, A moves to the end, which gives B, C, A; the next pass finds everybody in
            // place and stops. Three drivers get at most 10 passes.
            const int slot = order->GetSlotOfPosition(group.GetGridNumber(*rows.at(i)), count);
            if (slot >= 0 && slot != i && slot < count) {
                rows.move(i, slot);
                moved = true;
            }
        }
        if (!moved)
            break;
    }
    group.ReorderRanking([&rows](const TQOR_UserAdds *earlier, const TQOR_UserAdds *later) {
        return rows.indexOf(later) < rows.indexOf(earlier);
    });
}

// ---- End of the heat ----

void TRace_HeatRaceManager::MarkFinished()
{
    TQOR_Group *group = CurrentGroup();
    if (group == nullptr)
        return;
    for (int i = 0; i < group->GetParticipantCount(); ++i)
        if (TCore_RaceResults *result = group->GetParticipant(i) ? ResultOf(*group->GetParticipant(i)) : nullptr)
            result->MarkClosed();
}

// Turns a failed storing into false and a log entry, so the caller has to look at the answer.
// After a failure the clock flags are still set, because StoreHeat clears them behind its commit.
bool TRace_HeatRaceManager::SaveHeat()
{
    try {
        StoreHeat();
        return true;
    } catch (const std::exception &error) {
        RaceManager().LogInfo(MessageTitle() + QStringLiteral(": results not stored: ") + ErrorText(error));
    } catch (...) {
        RaceManager().LogInfo(MessageTitle() + QStringLiteral(": results not stored"));
    }
    return false;
}

// Gives StoreHeat the heat number and best-N settings to store with the results. False would make
// StoreHeat skip the results and run just the additional step.
bool TRace_HeatRaceManager::ResultsKeyOf(const TQOR_Group &group, TResultsKey &key) const
{
    const TPhaseSettings settings = PhaseSettings();
    key.heatNumber = HeatNumberOf(group);
    key.training = false;
    key.bestNCount = settings.bestLapsCount;
    key.bestNMode = settings.bestLapsConsecutive;
    return true;
}

void TRace_HeatRaceManager::StoreHeat(const std::function<void()> &alongside)
{
    TQOR_Group *group = CurrentGroup();
    TResultsKey key;
    const bool withResults = group != nullptr && ResultsKeyOf(*group, key);
    // All results of the heat or none: a result stored new by a transaction
    // that is rolled back gets its key taken back.
    std::vector<TCore_RaceResults *> inserted;
    try {
        // Declared inside the try block, so it is gone before the handler runs: the keys are taken
        // back after the transaction has ended.
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        if (withResults) {
            ForEachResult(*group, [&](TQOR_UserAdds &driver, TCore_RaceResults &result) {
                // Key 0 means not stored yet. This must be read before SaveResult, which gives a
                // new result its key.
                const bool isNew = result.GetKey() == 0;
                result.SaveResult(group->GetKey(), PilotKeyOf(driver, *group), key.heatNumber, key.training,
                                  key.bestNCount, key.bestNMode);
                if (isNew)
                    inserted.push_back(&result);
            });
        }
        // Runs in the same transaction: when this step throws, the results are not stored either.
        if (alongside)
            alongside();
        transaction.Commit();
    } catch (...) {
        // A key left over from a transaction that did not commit would pass the result off as
        // stored, and the next attempt would not treat it as new.
        for (TCore_RaceResults *result : inserted)
            result->SetKey(0);
        throw;
    }
    // Reached after a successful commit alone; the clock steps are then ready for the next heat.
    m_active = m_delayArmed = m_intervalArmed = false;
}

// Judges the counted laps again after the race settings have changed. The lock time is applied
// first because the laps are then checked against it, and the grid is refreshed once at the end,
// if some result changed.
void TRace_HeatRaceManager::ApplyRaceChange()
{
    TQOR_Group *group = CurrentGroup();
    if (group == nullptr)
        return;
    bool any = false;
    ForEachResult(*group, [&](TQOR_UserAdds &driver, TCore_RaceResults &result) {
        result.ApplyLockTime();
        if (result.RevalidateLaps(RaceManager().GetClockSeconds())) {
            UpdateBestLapsTime(driver, *group);
            any = true;
        }
    });
    if (any)
        RefreshDisplay(RaceManager().GetRaceState(), true);
}

void TRace_HeatRaceManager::SetLockTime(uint32_t lockTimeMs)
{
    TQOR_Group *group = CurrentGroup();
    if (group == nullptr)
        return;
    bool any = false;
    ForEachResult(*group, [&](TQOR_UserAdds &driver, TCore_RaceResults &resultOfDriver) {
        TCore_RaceResults *result = &resultOfDriver;
        // During the heat the result's lap list holds every passing of the
        // heat (each was stored before it was counted) and the best-N time,
        // the expected lap time and the corrections go on reading it: it is
        // judged as it is and kept. Otherwise the stored laps are read for
        // the revalidation and freed afterwards.
        const bool live = result->GetLapList().Count() > 0;
        // Set up before the laps are loaded, so they are freed again even when loading or judging
        // them throws.
        const auto clear = qScopeGuard([result, live] {
            if (!live)
                result->ClearLaps();
        });
        if (!live)
            result->LoadLaps(false);
        if (result->RevalidateLapsWithLockTime(RaceManager().GetClockSeconds(), lockTimeMs)) {
            // Needs the laps, so it must run before the guard frees them at the end of this
            // callback.
            UpdateBestLapsTime(driver, *group);
            // A result not stored yet is stored when its heat closes.
            if (result->GetKey() != 0)
                result->Update();
            any = true;
        }
    });
    if (any)
        RefreshDisplay(RaceManager().GetRaceState(), true);
}
